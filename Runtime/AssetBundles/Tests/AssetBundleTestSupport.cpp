/*
 * Provides the fixture and helpers behind the bundle tests: it starts the object model, file
 * system and cache for each test, writes bundles from a spec, and loads them synchronously.
 * Writing builds live objects, serializes them, deletes them and packs the bytes into an archive,
 * so a later load has to create the objects anew. Operations started through the fixture are kept
 * in m_Operations and released at tear-down. Tear-down takes things apart roughly in reverse, from
 * streams and operations through objects to the managers and the folder.
 */
#include "Runtime/AssetBundles/Tests/AssetBundleTestSupport.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "Runtime/Archive/AssetBundleFileSystem.h"
#include "Runtime/Archive/Tests/ArchiveTestUtilities.h"
#include "Runtime/AssetBundles/AssetBundleDownloadStream.h"
#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Utilities/Hashes.h"
#include "tools/DataBuilder/AssetBundleWriter.h"

VELMO_IMPLEMENT_OBJECT_TRANSFERS(BundleProbe)
VELMO_IMPLEMENT_OBJECT_TRANSFERS(TestScriptAsset)

const char* BundleCodingName(BundleCoding coding)
{
    switch (coding)
    {
        case BundleCoding::kNone: return "none";
        case BundleCoding::kLz4: return "lz4";
        case BundleCoding::kLzma: return "lzma";
        case BundleCoding::kLzmaStreamed: return "lzma-streamed";
    }
    return "?";
}

// A file that can't be opened gives an empty vector and no error.
std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces existing contents. The parent folder must exist, since opening the file doesn't create
// it.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void AssetBundleTest::SetUp()
{
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterLoadingClassCallbacks();
    RegisterAssetBundlesClassCallbacks();
    // The two test classes are registered along with the engine's own, before InitializeAllClasses
    // runs over them.
    RegisterClassCallbacks(BundleProbe::kClassID, &RegisterObjectClass<BundleProbe>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(TestScriptAsset::kClassID, &RegisterObjectClass<TestScriptAsset>, nullptr, nullptr, nullptr);
    InitializeAllClasses();
    CreateFileSystem();
    InitPersistentManager();
    // Test name and process ID keep parallel runs apart, and mkdtemp replaces the six X characters
    // with a unique ending.
    std::string folderTemplate = std::string("/tmp/velmo_bundles_") + testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 "_" + std::to_string(getpid()) + "_XXXXXX";
    // Cuts off the five characters of "/tmp/" first, so that only slashes within the test name
    // become underscores. Parameterized tests have such slashes, as in "Loads/0", and they would
    // otherwise name a folder that doesn't exist.
    for (char& c : folderTemplate.replace(0, 5, ""))
        c = c == '/' ? '_' : c;
    folderTemplate = "/tmp/" + folderTemplate;
    const char* folder = mkdtemp(folderTemplate.data());
    ASSERT_NE(folder, nullptr);
    m_Folder = folder;
    // The root has to be set before the manager is created, so that the cache lies in the test's
    // own folder.
    SetCachingRootPath(PathOf("cache").c_str());
    CreateCachingManager();
    // Waits for the cache index so that tests start from a settled cache when they check sizes and
    // entries.
    GetCachingManager().GetCurrentCache()->WaitForIndex();
    InstallAssetBundleStreams();
}

void AssetBundleTest::TearDown()
{
    // Streams and operations go first, while the bundles, managers and file systems they work with
    // still exist.
    UninstallAssetBundleStreams();
    for (AssetBundleLoadFromAsyncOperation* operation : m_Operations)
        ReleaseAssetBundleLoad(operation);
    m_Operations.clear();
    UnloadAllAssetBundles();
    // The pointers are collected first so that the map isn't being walked while its objects are
    // deleted.
    dynamic_array<Object*> remaining;
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
    for (Object* object : remaining)
        DeleteObject(object);
    CleanupPersistentManager();
    DestroyCachingManager();
    SetCachingRootPath(nullptr);
    DestroyAssetBundleFileSystem();
    DestroyFileSystem();
    // Resets the global hooks so that none set during one test reaches the next.
    GetLoadingHooks() = LoadingHooks{};
    CleanupAllClasses();
    CleanupObjectModelStatics();
    // With an error code, remove_all reports a failure here and doesn't throw out of tear-down.
    std::error_code ignored;
    std::filesystem::remove_all(m_Folder, ignored);
}

// The file at the path and the returned bytes are the same, so a test can load the one or feed the
// other to a stream. The bundle object gets local ID 1 and the probes start at 2, even if the
// bundle object is left out.
std::vector<uint8_t> AssetBundleTest::WriteBundle(const std::string& path, const TestBundleSpec& spec, uint32_t* outCrc)
{
    dynamic_array<AssetBundleWriterObject> objects;
    std::vector<Object*> made;
    AssetBundle* bundle = nullptr;
    if (!spec.withoutBundleObject)
    {
        bundle = static_cast<AssetBundle*>(ProduceObject(kClassAssetBundle, 0, kMemBaseObject, kCreateObjectDefault));
        bundle->SetName(spec.bundleName.c_str());
        bundle->m_AssetBundleName.Assign(spec.bundleName.c_str(), kMemString);
        bundle->m_RuntimeCompatibility = spec.runtimeCompatibility;
        bundle->m_IsStreamedSceneAssetBundle = spec.sceneBundle;
        for (const std::string& dependency : spec.dependencies)
            bundle->m_Dependencies.push_back(ConstantString(dependency.c_str(), kMemString));
        // Scene keys get an empty entry, since only the key matters for registering a scene.
        for (const std::string& key : spec.sceneKeys)
            bundle->GetContainer().emplace(key.c_str(), AssetInfo());
        objects.push_back({1, bundle});
        made.push_back(bundle);
    }
    for (int i = 0; i < spec.probeCount; ++i)
    {
        BundleProbe* probe = static_cast<BundleProbe*>(ProduceObject(BundleProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        probe->SetName(("Probe" + std::to_string(i)).c_str());
        probe->m_Value = 100 + i;
        objects.push_back({2 + i, probe});
        made.push_back(probe);
        if (bundle != nullptr)
        {
            bundle->GetPreloadTable().push_back(PPtr<Object>(probe));
            AssetInfo info;
            // With a first index of 0, probe i owns table entry i. Other values push the slices
            // away from the table on purpose. The sum is done in 64 bits and capped, so a first
            // index of INT32_MAX plus 1 stays at INT32_MAX and doesn't overflow.
            info.preloadIndex = int32_t(std::min<int64_t>(INT32_MAX, int64_t(spec.firstPreloadIndex) + i));
            info.preloadSize = 1;
            info.asset = PPtr<Object>(probe);
            bundle->GetContainer().emplace(("Assets/Probe" + std::to_string(i) + ".asset").c_str(), info);
            if (i == 0)
                bundle->GetMainAsset() = info;
        }
    }
    // Each probe refers to the next (the last to the first).
    for (int i = 0; i < spec.probeCount; ++i)
        static_cast<BundleProbe*>(objects[objects.size() - spec.probeCount + i].object)->m_Ref =
            PPtr<Object>(objects[objects.size() - spec.probeCount + (i + 1) % spec.probeCount].object);

    dynamic_array<uint8_t, kMemSerialization> bytes;
    EXPECT_TRUE(WriteBundleSerializedFile(objects, bytes));
    // Only after serializing, because the writer reads the objects through these pointers.
    for (Object* object : made)
        DeleteObject(object);

    TestNode node;
    node.path = spec.serializedNodePath.empty() ? spec.nodeName : spec.serializedNodePath;
    node.data.assign(bytes.begin(), bytes.end());
    node.flags = NodeFlagSerializedFile;
    std::vector<TestNode> nodes{node};
    if (!spec.extraNode.empty())
        nodes.push_back({spec.extraNode, MakeText(100), 0});
    bool written = false;
    switch (spec.coding)
    {
        case BundleCoding::kNone:
            written = WriteArchiveWithWriter(path, nodes, spec.directoryInFront ? Layout::kDirectoryInFront : Layout::kDirectoryAtEnd, kCompressionNone, spec.chunkSize, outCrc);
            break;
        case BundleCoding::kLz4:
            written = WriteArchiveWithWriter(path, nodes, spec.directoryInFront ? Layout::kDirectoryInFront : Layout::kDirectoryAtEnd, kCompressionLz4, spec.chunkSize, outCrc);
            break;
        // LZMA archives get their directory in front whatever the spec says about its place.
        case BundleCoding::kLzma:
        case BundleCoding::kLzmaStreamed:
            written = WriteLzmaArchive(path, nodes, Layout::kDirectoryInFront, spec.coding == BundleCoding::kLzmaStreamed, spec.chunkSize);
            if (outCrc != nullptr)
            {
                // WriteLzmaArchive returns no checksum, so it is computed here over the
                // uncompressed nodes, joined in the order they are stored.
                const Bytes all = Concatenate(nodes);
                *outCrc = CRC32Done(CRC32Feed(CRC32Begin(), all.data(), all.size()));
            }
            break;
    }
    EXPECT_TRUE(written) << path;
    return ReadFileBytes(path);
}

// Runs opening and integration one after the other on the calling thread. The operation ends up
// done after a failed open too, so callers have to look at its result.
void LoadArchiveNow(AssetBundleLoadFromAsyncOperation& operation, const char* path)
{
    // A CRC mismatch has set its own result already.
    if (operation.OpenArchive(path) != 0)
        operation.SetResult(kAssetBundleLoadNotValid);
    operation.IntegrateMainThread();
    operation.SetState(PreloadManagerOperation::kDone);
}

// The caller owns the operation and has to pass it to ReleaseAssetBundleLoad.
// AssetBundleTest::Load leaves that to tear-down.
AssetBundleLoadFromAsyncOperation* LoadBundleFile(const char* path, uint32_t expectedCRC)
{
    AssetBundleLoadFromAsyncOperation* operation = VELMO_NEW(AssetBundleLoadFromAsyncOperation, kMemResource)(path, kMemResource);
    operation->SetExpectedCRC(expectedCRC);
    LoadArchiveNow(*operation, path);
    return operation;
}

AssetBundleLoadFromAsyncOperation* AssetBundleTest::Load(const std::string& path, uint32_t crc)
{
    AssetBundleLoadFromAsyncOperation* operation = LoadBundleFile(path.c_str(), crc);
    m_Operations.push_back(operation);
    return operation;
}

// Tests take a null return to mean that the load produced no bundle, so they check it before use.
AssetBundle* AssetBundleTest::BundleOf(AssetBundleLoadFromAsyncOperation* operation)
{
    return ObjectCast<AssetBundle>(FindObjectInMap(operation->GetResultBundle()));
}

// Looks up the full container key, not the short name, and returns null if the key is missing.
BundleProbe* AssetBundleTest::Probe(AssetBundle* bundle, const std::string& key)
{
    auto found = bundle->GetContainer().find(core_string(key.c_str()));
    if (found == bundle->GetContainer().end())
        return nullptr;
    return ObjectCast<BundleProbe>(found->second.asset.GetObjectUnchecked());
}
