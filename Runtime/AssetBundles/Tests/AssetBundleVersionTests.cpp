// Bundle objects stored by older builds read through their stored type trees.
#include <map>
#include <string>
#include <vector>

#include "Runtime/Archive/Tests/ArchiveTestUtilities.h"
#include "Runtime/AssetBundles/Tests/AssetBundleTestSupport.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// Version 1: the container maps names straight to objects.
struct BundleV1
{
    std::string name = "old";
    std::multimap<std::string, PPtr<Object>> container;
    PPtr<Object> mainAsset;
    template<class T>
    void Transfer(T& transfer)
    {
        // The version goes into the stored type tree, and by it the loader tells this layout from
        // the later one. Transfer runs twice in WriteOld, once for the tree and once for the data,
        // so both passes must visit the same fields in the same order.
        transfer.SetVersion(1);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(container, "m_Container");
        transfer.Transfer(mainAsset, "m_MainAsset");
    }
};

// Version 2: the present layout, whatever its compatibility field says.
struct BundleV2
{
    std::string name = "old";
    std::vector<PPtr<Object>> preload;
    std::multimap<std::string, AssetInfo> container;
    AssetInfo mainAsset;
    uint32_t runtimeCompatibility = 1;
    std::string bundleName = "second";
    std::vector<std::string> dependencies{"first"};
    bool streamed = false;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(preload, "m_PreloadTable");
        transfer.Transfer(container, "m_Container");
        transfer.Transfer(mainAsset, "m_MainAsset");
        transfer.Transfer(runtimeCompatibility, "m_RuntimeCompatibility");
        transfer.Transfer(bundleName, "m_AssetBundleName");
        transfer.Transfer(dependencies, "m_Dependencies");
        transfer.Transfer(streamed, "m_IsStreamedSceneAssetBundle");
        // Pads the stream after the one-byte bool. The tree pass makes the same call, which keeps
        // the described layout and the written bytes in step.
        transfer.Align();
    }
};

// Pointers written as (0, the ID): a test puts the path ID in as the ID.
class SameFileResolver : public PersistentReferenceResolver
{
public:
    // The file index is ignored and the path ID is taken unchanged as the instance ID, so the
    // mapping is its own inverse: 2 becomes 2 both ways.
    InstanceID FileReferenceToInstanceID(int32_t, LocalIdentifierInFileType pathID) override { return InstanceID(pathID); }
    FileReference InstanceIDToFileReference(InstanceID id) override
    {
        FileReference reference;
        reference.pathID = id;
        return reference;
    }
};

// The result holds a path ID dressed as an instance ID. It has meaning only when written through
// SameFileResolver and must not be followed in the running process, where that ID could belong to
// another object.
PPtr<Object> PathPointer(LocalIdentifierInFileType pathID)
{
    PPtr<Object> pointer;
    pointer.SetInstanceID(InstanceID(pathID));
    return pointer;
}

// Tests fill an old bundle struct, store it with WriteOld, then load the file either with the
// fixture's Load, which keeps the compatibility check, or with LoadUnchecked, which turns it off.
class VersionTest : public AssetBundleTest
{
protected:
    // An archive whose file holds the old bundle object (path ID 1) and a
    // probe of value 100 (path ID 2); references are stored as path IDs.
    template<class OldBundle>
    std::string WriteOld(OldBundle& old, const char* name)
    {
        // First pass: the old struct describes itself into a type tree, under a root field of type
        // AssetBundle, so the file claims the real class but carries the old layout.
        TypeTree tree;
        {
            TypeTreeTransfer transfer(tree, kNoTransferOptions);
            transfer.BeginField("Base", "AssetBundle", nullptr, kNoFieldFlags);
            old.Transfer(transfer);
            transfer.EndField();
        }
        BlockMemoryCacheWriter cache(kMemTempAlloc);
        SameFileResolver resolver;
        // Second pass: the same struct writes its values. With this option the pointers go through
        // the resolver, so PathPointer(2) ends up as file 0, path ID 2.
        WriteTransfer write(ResolveReferencesOption);
        write.SetReferenceResolver(&resolver);
        write.Begin(cache);
        old.Transfer(write);
        write.End();
        std::vector<uint8_t> data(static_cast<size_t>(cache.GetLength()));
        cache.CopyTo(data.data());

        SerializedFileWriter writer;
        // Storing the old tree with the class is what makes the loader read the object field by
        // field from the stored description instead of assuming the present layout.
        writer.AddType(kClassAssetBundle, &tree);
        writer.AddObjectData(1, kClassAssetBundle, kClassAssetBundle, data.data(), static_cast<uint32_t>(data.size()));
        BundleProbe* probe = static_cast<BundleProbe*>(ProduceObject(BundleProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        probe->m_Value = 100;
        writer.AddObject(2, *probe);
        // The probe is gone before WriteToMemory runs, so this relies on AddObject having taken
        // its data already.
        DeleteObject(probe);
        dynamic_array<uint8_t, kMemSerialization> bytes;
        EXPECT_TRUE(writer.WriteToMemory(bytes));
        TestNode node{"CAB-old", Bytes(bytes.begin(), bytes.end()), NodeFlagSerializedFile};
        const std::string path = PathOf(name);
        // EXPECT rather than ASSERT, since a fatal assertion can only return from a void function
        // and this one answers the path.
        EXPECT_TRUE(WriteArchiveWithWriter(path, {node}, Layout::kDirectoryAtEnd, kCompressionNone, 4096));
        return path;
    }

    AssetBundle* LoadUnchecked(const std::string& path)
    {
        AssetBundleLoadFromAsyncOperation* operation = VELMO_NEW(AssetBundleLoadFromAsyncOperation, kMemResource)(path.c_str());
        // Handed to the fixture before loading, so that tear-down releases the operation even when
        // an expectation below fails.
        m_Operations.push_back(operation);
        operation->SetCompatibilityChecks(false);
        LoadArchiveNow(*operation, path.c_str());
        EXPECT_EQ(operation->GetResult(), 0) << operation->GetErrorText().c_str();
        return BundleOf(operation);
    }
};
}

TEST_F(VersionTest, VersionOneContainerBecomesAssetInfosWithEmptySlices)
{
    BundleV1 old;
    // Two keys share one object and go in out of order. The multimap sorts them, so a.asset is the
    // first entry after loading.
    old.container.emplace("Assets/b.asset", PathPointer(2));
    old.container.emplace("Assets/a.asset", PathPointer(2));
    old.mainAsset = PathPointer(2);
    AssetBundle* bundle = LoadUnchecked(WriteOld(old, "v1.bundle"));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->m_RuntimeCompatibility, 0u);
    EXPECT_TRUE(bundle->GetPreloadTable().empty());
    ASSERT_EQ(bundle->GetContainer().size(), 2u);
    for (const auto& entry : bundle->GetContainer())
    {
        EXPECT_EQ(entry.second.preloadIndex, 0);
        EXPECT_EQ(entry.second.preloadSize, 0);
        BundleProbe* probe = ObjectCast<BundleProbe>(entry.second.asset.GetObjectUnchecked());
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe->m_Value, 100);
    }
    // All three stored pointers name path ID 2, so the main asset equals whichever entry comes
    // first.
    EXPECT_EQ(bundle->GetMainAsset().asset, bundle->GetContainer().begin()->second.asset);
    // The short name is the key without folder and extension: "Assets/a.asset" is found as "a".
    EXPECT_EQ(bundle->GetShortNameIndex().count(core_string("a")), 1u);
}

TEST_F(VersionTest, VersionTwoLeavesCompatibilityAtZero)
{
    // The struct stores a compatibility of 1, yet the loaded bundle must show 0: the stored
    // version decides, not the field.
    BundleV2 old;
    AssetInfo info;
    // A slice of one entry, which matches the single pointer pushed into the preload table below.
    info.preloadSize = 1;
    info.asset = PathPointer(2);
    old.preload.push_back(PathPointer(2));
    old.container.emplace("Assets/p.asset", info);
    old.mainAsset = info;
    const std::string path = WriteOld(old, "v2.bundle");
    {
        LogCapture log;
        AssetBundleLoadFromAsyncOperation* checked = Load(path);
        EXPECT_EQ(checked->GetResult(), kAssetBundleLoadIncompatible) << "a stored version 2 never counts as compatible";
    }
    // The same file loads once the check is off, which shows that the refusal above came from
    // compatibility alone and not from damaged data.
    AssetBundle* bundle = LoadUnchecked(path);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->m_RuntimeCompatibility, 0u);
    EXPECT_STREQ(bundle->m_AssetBundleName.c_str(), "second");
    ASSERT_EQ(bundle->m_Dependencies.size(), 1u);
    EXPECT_STREQ(bundle->m_Dependencies[0].c_str(), "first");
    ASSERT_EQ(bundle->GetPreloadTable().size(), 1u);
    dynamic_array<InstanceID> preload;
    // Follows the main asset's slice through the preload table. It must give the live instance ID
    // of the probe, not the stored path ID 2.
    EXPECT_TRUE(bundle->CollectPreloadForAsset(bundle->GetMainAsset().asset.GetInstanceID(), preload));
    ASSERT_EQ(preload.size(), 1u);
    BundleProbe* probe = ObjectCast<BundleProbe>(bundle->GetMainAsset().asset.GetObjectUnchecked());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->m_Value, 100);
    EXPECT_EQ(preload[0], probe->GetInstanceID());
}
