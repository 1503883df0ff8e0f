/*
 * Writes small bundles to disk, loads them, and checks the result code, the error text, the log
 * and what is left in the bundle registry, the archive file system and the persistent manager. A
 * TestBundleSpec says how a bundle is written; the fixture's helpers load it and fetch its probes.
 * The tests look for the archive under one path, archive:/CAB-0123, so a load or unload that
 * failed to let go of it would disturb the next one, and several tests check for that.
 */
#include <string>
#include <vector>

#include "Runtime/AssetBundles/AssetBundleManager.h"
#include "Runtime/AssetBundles/Tests/AssetBundleTestSupport.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
class BundleCodingTest : public AssetBundleTest, public testing::WithParamInterface<BundleCoding>
{
};
}

TEST_P(BundleCodingTest, LoadsRegistersAndResolvesItsAssets)
{
    TestBundleSpec spec;
    spec.bundleName = "probes";
    spec.coding = GetParam();
    const std::string path = PathOf("probes.bundle");
    WriteBundle(path, spec);
    AssetBundleLoadFromAsyncOperation* operation = Load(path);
    ASSERT_EQ(operation->GetResult(), 0) << operation->GetErrorText().c_str();
    ASSERT_TRUE(operation->IsDone());
    AssetBundle* bundle = BundleOf(operation);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(GetAssetBundleManager().FindBundleByName("probes"), bundle);
    // A finished load leaves the archive mounted and its serialized file open, since the probes
    // below are read from it on demand.
    EXPECT_TRUE(FileExists("archive:/CAB-0123/CAB-0123"));
    EXPECT_TRUE(GetPersistentManager().IsStreamOpen("archive:/CAB-0123/CAB-0123"));

    for (int i = 0; i < spec.probeCount; ++i)
    {
        BundleProbe* probe = Probe(bundle, "Assets/Probe" + std::to_string(i) + ".asset");
        ASSERT_NE(probe, nullptr) << i;
        EXPECT_EQ(probe->m_Value, 100 + i);
        BundleProbe* next = ObjectCast<BundleProbe>(probe->m_Ref.GetObjectUnchecked());
        ASSERT_NE(next, nullptr);
        // The probes refer to each other in a ring, so each reference has a known target: with
        // three probes, probe 2 refers to probe 0 and its value 100, since (2 + 1) % 3 is 0.
        EXPECT_EQ(next->m_Value, 100 + (i + 1) % spec.probeCount);
    }
    EXPECT_EQ(bundle->GetShortNameIndex().count(core_string("Probe1")), 1u);
    dynamic_array<InstanceID> preload;
    EXPECT_TRUE(bundle->CollectPreloadForAsset(bundle->GetMainAsset().asset.GetInstanceID(), preload));
    EXPECT_EQ(preload.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Codings, BundleCodingTest,
                         testing::Values(BundleCoding::kNone, BundleCoding::kLz4, BundleCoding::kLzma),
                         [](const testing::TestParamInfo<BundleCoding>& info) {
                             std::string name = BundleCodingName(info.param);
                             // googletest accepts only letters, digits and underscores in
                             // parameter names, so "a-b" has to become "a_b".
                             for (char& c : name)
                                 c = c == '-' ? '_' : c;
                             return name;
                         });

TEST_F(AssetBundleTest, StreamedLzmaArchiveIsRefusedFromFile)
{
    TestBundleSpec spec;
    spec.coding = BundleCoding::kLzmaStreamed;
    const std::string path = PathOf("streamed.bundle");
    WriteBundle(path, spec);
    LogCapture log;
    AssetBundleLoadFromAsyncOperation* operation = Load(path);
    EXPECT_EQ(operation->GetResult(), kAssetBundleLoadNotValid);
    // No bundle may be left for a caller to pick up beside the error code.
    EXPECT_EQ(operation->GetResultBundle(), 0);
}

TEST_F(AssetBundleTest, LoadingTheSameBundleTwiceGivesCode7)
{
    TestBundleSpec spec;
    const std::string path = PathOf("twice.bundle");
    WriteBundle(path, spec);
    AssetBundle* first = BundleOf(Load(path));
    ASSERT_NE(first, nullptr);
    LogCapture log;
    AssetBundleLoadFromAsyncOperation* second = Load(path);
    EXPECT_EQ(second->GetResult(), kAssetBundleLoadAlreadyLoaded);
    const std::string expected = "The AssetBundle '" + path +
                                 "' can't be loaded because another AssetBundle with the same files is already loaded.";
    EXPECT_EQ(std::string(second->GetErrorText().c_str()), expected);
    EXPECT_EQ(log.CountMessage(expected.c_str()), 1u);
    // The first bundle is untouched.
    EXPECT_EQ(BundleOf(m_Operations[0]), first);
    // Both loads use the same mount path, so a refused load that cleaned up by path would take the
    // archive away from the first bundle. Reading a probe now shows that it did not.
    EXPECT_NE(Probe(first, "Assets/Probe2.asset"), nullptr);
    EXPECT_TRUE(FileExists("archive:/CAB-0123/CAB-0123"));
}

TEST_F(AssetBundleTest, CrcMismatchMessageNamesBothValues)
{
    TestBundleSpec spec;
    const std::string path = PathOf("crc.bundle");
    uint32_t crc = 0;
    WriteBundle(path, spec, &crc);
    // The variable starts at 0, so a nonzero value shows that WriteBundle filled it in and that
    // the comparison below uses a real checksum.
    ASSERT_NE(crc, 0u);
    {
        LogCapture log;
        AssetBundleLoadFromAsyncOperation* wrong = Load(path, 0xabc);
        EXPECT_EQ(wrong->GetResult(), kAssetBundleLoadInvalidCRC);
        char expected[256];
        std::snprintf(expected, sizeof(expected), "CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle '%s'",
                      0xabcu, crc, path.c_str());
        EXPECT_EQ(std::string(wrong->GetErrorText().c_str()), expected);
        EXPECT_EQ(log.CountMessage(expected), 1u);
    }
    // The same file loads with the right value, so the refusal has left nothing behind that blocks
    // it.
    AssetBundleLoadFromAsyncOperation* right = Load(path, crc);
    EXPECT_EQ(right->GetResult(), 0);
    EXPECT_NE(BundleOf(right), nullptr);
}

// No file is read here: SetResult alone turns a code into its text and puts in the operation's
// name, 'b'. It also takes a text of its own, as FirstResultWins shows.
TEST_F(AssetBundleTest, ResultCodesCarryTheirMessages)
{
    struct Case
    {
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {1, "Cancelled loading AssetBundle 'b'."},
        {2, "AssetBundle 'b' has invalid crc!"},
        {3, "Failed to initialize cache for the AssetBundle 'b'."},
        {4, "The 'b' file is not a valid AssetBundle."},
        {5, "The AssetBundle 'b' can't be loaded because it doesn't have serialized data."},
        {6, "The AssetBundle 'b' can't be loaded because it was not built with the right version or build target."},
        {7, "The AssetBundle 'b' can't be loaded because another AssetBundle with the same files is already loaded."},
        {8, "Failed to read data for the AssetBundle 'b'."},
        {9, "Failed to decompress data for the AssetBundle 'b'."},
        {10, "The AssetBundle 'b' can't be loaded because of internal error."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        AssetBundleLoadFromAsyncOperation* operation = VELMO_NEW(AssetBundleLoadFromAsyncOperation, kMemResource)("b");
        m_Operations.push_back(operation);
        EXPECT_EQ(operation->GetReferenceCount(), 2);
        LogCapture log;
        operation->SetResult(c.code);
        EXPECT_EQ(operation->GetResult(), c.code);
        EXPECT_EQ(std::string(operation->GetErrorText().c_str()), c.message);
        // A cancel is not an error worth a log line.
        EXPECT_EQ(log.CountMessage(c.message), c.code == 1 ? 0u : 1u);
    }
}

// The load of a missing file sets the first result. A later SetResult may change neither the code
// nor the text, or a caller that had already read the error could see it replaced.
TEST_F(AssetBundleTest, FirstResultWins)
{
    AssetBundleLoadFromAsyncOperation* operation = Load(PathOf("missing.bundle"));
    EXPECT_EQ(operation->GetResult(), kAssetBundleLoadNotValid);
    const core_string text = operation->GetErrorText();
    operation->SetResult(kAssetBundleLoadReadFailed, "other");
    EXPECT_EQ(operation->GetResult(), kAssetBundleLoadNotValid);
    EXPECT_EQ(operation->GetErrorText(), text);
}

TEST_F(AssetBundleTest, MissingBundleObjectFailsCompatibilityUnlessChecksAreOff)
{
    TestBundleSpec spec;
    spec.withoutBundleObject = true;
    const std::string path = PathOf("nobundle.bundle");
    WriteBundle(path, spec);
    {
        LogCapture log;
        AssetBundleLoadFromAsyncOperation* operation = Load(path);
        EXPECT_EQ(operation->GetResult(), kAssetBundleLoadIncompatible);
        EXPECT_EQ(std::string(operation->GetErrorText().c_str()),
                  "The AssetBundle '" + path +
                      "' could not be loaded because it is not compatible with this newer version of the Velmo runtime. Rebuild the "
                      "AssetBundle to fix this error.");
        // The load below uses the same file, so the refused one must have closed its stream.
        EXPECT_FALSE(GetPersistentManager().IsStreamOpen("archive:/CAB-0123/CAB-0123"));
    }
    // Built by hand instead of with Load, because the checks have to be off before the loading
    // starts.
    AssetBundleLoadFromAsyncOperation* unchecked = VELMO_NEW(AssetBundleLoadFromAsyncOperation, kMemResource)(path.c_str());
    m_Operations.push_back(unchecked);
    unchecked->SetCompatibilityChecks(false);
    LoadArchiveNow(*unchecked, path.c_str());
    EXPECT_EQ(unchecked->GetResult(), 0);
    AssetBundle* bundle = BundleOf(unchecked);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->m_RuntimeCompatibility, 0u);
}

TEST_F(AssetBundleTest, PreloadSlicesOutsideTheTableRefuseTheBundle)
{
    struct Case
    {
        int32_t firstIndex;
        bool valid;
    };
    // Only the start of the slice varies: 1 pushes its end past the table, -1 starts before it,
    // and 2147483647, the largest 32-bit value, would overflow a 32-bit sum of start and size.
    const Case cases[] = {{0, true}, {1, false}, {-1, false}, {2147483647, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.firstIndex);
        TestBundleSpec spec;
        spec.firstPreloadIndex = c.firstIndex;
        const std::string path = PathOf("slice" + std::to_string(c.firstIndex) + ".bundle");
        WriteBundle(path, spec);
        LogCapture log;
        AssetBundleLoadFromAsyncOperation* operation = Load(path);
        if (c.valid)
        {
            EXPECT_EQ(operation->GetResult(), 0);
            // The next case mounts the same archive path, so the good bundle has to go first.
            UnloadAssetBundle(BundleOf(operation), true);
            continue;
        }
        EXPECT_EQ(operation->GetResult(), kAssetBundleLoadNotValid);
        EXPECT_EQ(log.CountContaining("preload range"), 1u);
        // The preload table has to be read out of the archive before it can be checked, so the
        // refusal must take back both the open stream and the mount.
        EXPECT_FALSE(GetPersistentManager().IsStreamOpen("archive:/CAB-0123/CAB-0123"));
        EXPECT_FALSE(FileExists("archive:/CAB-0123/CAB-0123"));
    }
}

TEST_F(AssetBundleTest, UnloadKeepsOrDestroysLoadedObjects)
{
    TestBundleSpec spec;
    const std::string path = PathOf("unload.bundle");
    WriteBundle(path, spec);
    // The same file is loaded in both rounds, so the second one also shows that the first unload
    // released the archive.
    for (bool unloadAll : {false, true})
    {
        SCOPED_TRACE(unloadAll);
        AssetBundleLoadFromAsyncOperation* operation = Load(path);
        AssetBundle* bundle = BundleOf(operation);
        ASSERT_NE(bundle, nullptr);
        // The IDs are taken while the objects exist. After the unload the pointers may dangle, but
        // the map can still be asked by ID.
        const InstanceID bundleID = bundle->GetInstanceID();
        BundleProbe* probe = Probe(bundle, "Assets/Probe0.asset");
        ASSERT_NE(probe, nullptr);
        const InstanceID probeID = probe->GetInstanceID();
        UnloadAssetBundle(bundle, unloadAll);
        EXPECT_EQ(FindObjectInMap(bundleID), nullptr);
        EXPECT_FALSE(FileExists("archive:/CAB-0123/CAB-0123"));
        EXPECT_FALSE(GetPersistentManager().IsStreamOpen("archive:/CAB-0123/CAB-0123"));
        Object* survivor = FindObjectInMap(probeID);
        if (unloadAll)
            EXPECT_EQ(survivor, nullptr);
        else
        {
            // The kept probe is the same object with its value intact, but it no longer belongs to
            // a file. The bundle is gone and won't remove it, so the test does.
            ASSERT_EQ(survivor, probe);
            EXPECT_EQ(probe->m_Value, 100);
            EXPECT_FALSE(probe->IsPersistent());
            DeleteObject(probe);
        }
    }
}

// The bundle is made in memory and has no archive behind it. The unload logs that, takes the name
// out of the registry and leaves the object alone, although true asks for everything to go.
TEST_F(AssetBundleTest, UnloadWithoutArchiveOnlyUnregisters)
{
    AssetBundle* bundle = static_cast<AssetBundle*>(ProduceObject(kClassAssetBundle, 0, kMemBaseObject, kCreateObjectDefault));
    bundle->m_AssetBundleName.Assign("lonely", kMemString);
    GetAssetBundleManager().RegisterAssetBundle(bundle);
    LogCapture log;
    UnloadAssetBundle(bundle, true);
    EXPECT_EQ(log.CountMessage("Resource file has already been unloaded."), 1u);
    EXPECT_EQ(GetAssetBundleManager().FindBundleByName("lonely"), nullptr);
    EXPECT_EQ(FindObjectInMap(bundle->GetInstanceID()), bundle);
}

TEST_F(AssetBundleTest, MountFoldersAndSerializedFileNames)
{
    struct Mount
    {
        const char* firstNode;
        const char* folder;
    };
    // The first node's name picks the folder. Here names with a CAB-, CustomAssetBundle- or
    // BuildPlayer- prefix get a folder of their own, "BuildPlayer-Level1.sharedAssets" without its
    // extension. The plain name, the one that climbs with ".." and the one that starts with a
    // slash get "" and mount at "archive:/" itself.
    const Mount mounts[] = {
        {"CAB-0123", "CAB-0123/"},
        {"CustomAssetBundle-1", "CustomAssetBundle-1/"},
        {"BuildPlayer-Level1.sharedAssets", "BuildPlayer-Level1/"},
        {"data.bin", ""},
        {"CAB-../../x", ""},
        {"/CAB-abs", ""},
    };
    for (const Mount& m : mounts)
    {
        SCOPED_TRACE(m.firstNode);
        EXPECT_EQ(std::string(GetArchiveMountFolder(m.firstNode).c_str()), m.folder);
        EXPECT_EQ(std::string(GetArchiveMountPath(m.firstNode).c_str()), std::string("archive:/") + m.folder);
    }
    // Covers parent steps, absolute paths, backslashes, empty and "." components, a colon and the
    // empty string.
    for (const char* unsafe : {"..", "a/../../b", "/etc/passwd", "a\\b", "a//b", "./a", "c:x", ""})
        EXPECT_FALSE(IsSafeArchiveNodePath(unsafe)) << unsafe;
    // "..a" and "a..b" contain two dots without being the component "..", so a plain search for
    // ".." would wrongly refuse them.
    for (const char* safe : {"CAB-0123", "a/b.c", "..a", "a..b"})
        EXPECT_TRUE(IsSafeArchiveNodePath(safe)) << safe;
}

TEST_F(AssetBundleTest, ByteFlippedBundlesFailCleanly)
{
    TestBundleSpec spec;
    spec.coding = BundleCoding::kLz4;
    const std::string good = PathOf("good.bundle");
    const std::vector<uint8_t> bytes = WriteBundle(good, spec);
    // More than 64 bytes are enough for the count at the end: the loop visits 25 positions up to
    // offset 32 alone.
    ASSERT_GT(bytes.size(), 64u);
    const std::string path = PathOf("flipped.bundle");
    int loaded = 0;
    int failed = 0;
    LogCapture log;
    // The step grows with the offset: 0 to 16 are visited one by one, then 18, 20 and so on to 32,
    // then 35. The start of the file is covered densely and the rest sampled, which keeps the
    // number of loads small.
    for (size_t position = 0; position < bytes.size(); position += 1 + position / 16)
    {
        std::vector<uint8_t> flipped = bytes;
        flipped[position] ^= 0x5a;
        WriteFileBytes(path, flipped);
        AssetBundleLoadFromAsyncOperation* operation = LoadBundleFile(path.c_str());
        if (AssetBundle* bundle = BundleOf(operation))
        {
            ++loaded;
            // The assets are resolved but not checked: a changed byte may spoil them, and the
            // point is that reading them does not crash.
            for (const auto& entry : bundle->GetContainer())
                entry.second.asset.GetObjectUnchecked();
            UnloadAssetBundle(bundle, true);
        }
        else
        {
            ++failed;
            EXPECT_NE(operation->GetResult(), 0);
            EXPECT_FALSE(operation->GetErrorText().empty());
        }
        ReleaseAssetBundleLoad(operation);
        // An archive stream left open would make later rounds fail for the wrong reason, so each
        // round is checked, with its position in the message.
        EXPECT_FALSE(GetPersistentManager().IsStreamOpen("archive:/CAB-0123/CAB-0123")) << position;
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(loaded + failed, 20);
}

TEST_F(AssetBundleTest, FuzzSeedBundlesLoadOrFailWithAnError)
{
    const std::string folder = ARCHIVE_FUZZ_SEED_DIR;
    LogCapture log;
    for (const char* name : {"Bundle-sample", "Bundle-sample-flipped-header", "Bundle-sample-flipped-blocks",
                             "Bundle-sample-flipped-directory", "Bundle-sample-flipped-data"})
    {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        // Without this a missing seed would also fail to load with an error text, and the flipped
        // cases would pass without testing anything.
        ASSERT_TRUE(FileExists(path.c_str()));
        AssetBundleLoadFromAsyncOperation* operation = Load(path);
        AssetBundle* bundle = BundleOf(operation);
        // Only the intact seed has to load. A flipped one may do either, as long as a failure
        // comes with a text.
        if (std::string(name) == "Bundle-sample")
        {
            ASSERT_NE(bundle, nullptr) << operation->GetErrorText().c_str();
            EXPECT_STREQ(bundle->m_AssetBundleName.c_str(), "sample");
        }
        if (bundle != nullptr)
            UnloadAssetBundle(bundle, true);
        else
            EXPECT_FALSE(operation->GetErrorText().empty());
    }
}
