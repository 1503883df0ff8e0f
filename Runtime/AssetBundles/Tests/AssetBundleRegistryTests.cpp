/*
 * Checks bundle bookkeeping without a download: short asset names, preload slices, name and scene
 * registration, and the order in which assets are queued for loading. The small helpers build
 * bundles directly in memory, while the scene test writes and loads a real archive through the
 * fixture. An asset entry stores an index and a size into its bundle's shared preload table, so
 * entries and table have to grow together. Registration goes through the manager returned by
 * GetAssetBundleManager, and the tests that register bundles take them out again before they end.
 */
#include <string>

#include "Runtime/AssetBundles/AssetBundleManager.h"
#include "Runtime/AssetBundles/Tests/AssetBundleTestSupport.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Logging/LogCapture.h"
#include "tools/DataBuilder/AssetBundleWriter.h"

namespace
{
// The bundle has only its name set and is neither registered nor released here. Tests don't delete
// it either; the fixture's tear-down deletes the objects still found in the instance ID map.
AssetBundle* MakeBundle(const char* name)
{
    AssetBundle* bundle = static_cast<AssetBundle*>(ProduceObject(kClassAssetBundle, 0, kMemBaseObject, kCreateObjectDefault));
    bundle->m_AssetBundleName.Assign(name, kMemString);
    return bundle;
}

// Appends the preload list to the end of the bundle's table and adds an entry for that slice, so
// slices follow call order and don't overlap. Lists {1, 2}, {3} and {4} give index and size pairs
// (0, 2), (2, 1) and (3, 1).
void AddAsset(AssetBundle& bundle, const char* key, InstanceID asset, const std::vector<InstanceID>& preload)
{
    AssetInfo info;
    // The table size has to be read before the pushes below, because it is the start of the new
    // slice.
    info.preloadIndex = int32_t(bundle.GetPreloadTable().size());
    info.preloadSize = int32_t(preload.size());
    info.asset.SetInstanceID(asset);
    for (InstanceID id : preload)
    {
        PPtr<Object> pointer;
        pointer.SetInstanceID(id);
        bundle.GetPreloadTable().push_back(pointer);
    }
    bundle.GetContainer().emplace(key, info);
    // Rebuilding on each call lets a test query short names straight after adding, without a step
    // of its own.
    bundle.RebuildShortNameIndex();
}
}

TEST_F(AssetBundleTest, ShortNamesDropFolderAndExtension)
{
    // The edge cases are a dot in a folder name, which doesn't start an extension, and a file name
    // starting with a dot, which leaves an empty short name.
    const char* cases[][2] = {
        {"a/b/Hero.prefab", "Hero"}, {"c/Hero.mat", "Hero"}, {"Plain", "Plain"}, {"data.old/file", "file"}, {"x/.hidden", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(GetAssetBundleShortName(c[0]).c_str()), c[1]) << c[0];
    AssetBundle* bundle = MakeBundle("");
    AddAsset(*bundle, "a/b/Hero.prefab", 10, {});
    AddAsset(*bundle, "c/Hero.mat", 11, {});
    // Both keys shorten to "Hero", so the index has to keep duplicates. They come back as 10 then
    // 11, which is both the order of adding and the order of the full keys.
    auto range = bundle->GetShortNameIndex().equal_range(core_string("Hero"));
    ASSERT_EQ(std::distance(range.first, range.second), 2);
    EXPECT_EQ(range.first->second.asset.GetInstanceID(), 10);
    EXPECT_EQ(std::next(range.first)->second.asset.GetInstanceID(), 11);
}

TEST_F(AssetBundleTest, PreloadOfAnAssetListedTwiceAppendsBothSlices)
{
    AssetBundle* bundle = MakeBundle("");
    AddAsset(*bundle, "a", 10, {1, 2});
    AddAsset(*bundle, "b", 10, {3});
    AddAsset(*bundle, "c", 11, {4});
    dynamic_array<InstanceID> ids;
    // Asset 10 sits under keys "a" and "b", so slices (0, 2) and (2, 1) are joined to 1, 2, 3.
    // Entry 4 belongs to asset 11 and stays out.
    EXPECT_TRUE(bundle->CollectPreloadForAsset(10, ids));
    EXPECT_EQ(std::vector<InstanceID>(ids.begin(), ids.end()), (std::vector<InstanceID>{1, 2, 3}));
    ids.clear();
    // An asset without an entry returns false and leaves the output untouched.
    EXPECT_FALSE(bundle->CollectPreloadForAsset(99, ids));
    EXPECT_TRUE(ids.empty());
    // A slice leaving the table is skipped, never read.
    bundle->GetContainer().begin()->second.preloadSize = 1000;
    // The table holds four pointers, so a slice of 1000 starting at 0 runs past its end.
    EXPECT_FALSE(bundle->HasValidPreloadSlices());
    // The result is still true because asset 10 is listed; only the slice of "b" contributes an
    // ID.
    EXPECT_TRUE(bundle->CollectPreloadForAsset(10, ids));
    EXPECT_EQ(std::vector<InstanceID>(ids.begin(), ids.end()), (std::vector<InstanceID>{3}));
}

TEST_F(AssetBundleTest, UnloadingOneOfTwoSameNamedBundlesKeepsTheOthersEntry)
{
    AssetBundle* first = MakeBundle("shared");
    AssetBundle* second = MakeBundle("shared");
    AssetBundleManager& registry = GetAssetBundleManager();
    registry.RegisterAssetBundle(first);
    registry.RegisterAssetBundle(second);
    // With equal names the later registration answers the lookup. Removing the first bundle must
    // then compare the bundle and not just the name, or it would drop the second one's entry.
    EXPECT_EQ(registry.FindBundleByName("shared"), second);
    registry.UnregisterAssetBundle(first);
    EXPECT_EQ(registry.FindBundleByName("shared"), second);
    registry.UnregisterAssetBundle(second);
    EXPECT_EQ(registry.FindBundleByName("shared"), nullptr);
    EXPECT_EQ(registry.GetNameCount(), 0u);
}

TEST_F(AssetBundleTest, ScenesRegisterOnceAndResolveInsideTheArchive)
{
    TestBundleSpec spec;
    spec.sceneBundle = true;
    spec.probeCount = 0;
    spec.sceneKeys = {"Assets/Scenes/Level1.velmo"};
    spec.serializedNodePath = "CAB-0123";
    const std::string path = PathOf("scenes.bundle");
    WriteBundle(path, spec);
    AssetBundle* first = BundleOf(Load(path));
    ASSERT_NE(first, nullptr);
    AssetBundleManager& registry = GetAssetBundleManager();
    // The path joins the archive node name from the spec with "BuildPlayer-" and the short name of
    // the scene key.
    EXPECT_EQ(std::string(registry.GetScenePath("Level1").c_str()), "archive:/CAB-0123/BuildPlayer-Level1");
    // Scene lookup is case sensitive, and an unknown name gives an empty path.
    EXPECT_TRUE(registry.GetScenePath("level1").empty());

    AssetBundle* other = MakeBundle("");
    other->m_IsStreamedSceneAssetBundle = true;
    // A different folder, but the short name is again "Level1", so registering this bundle
    // collides with the loaded one.
    AddAsset(*other, "x/Level1.velmo", 0, {});
    {
        LogCapture log;
        registry.RegisterAssetBundle(other);
        EXPECT_EQ(log.CountMessage("Level 'Level1' is already registered with another AssetBundle"), 1u);
    }
    // This bundle never got the scene name, so removing it must leave the first bundle's entry in
    // place.
    registry.UnregisterAssetBundle(other);
    EXPECT_FALSE(registry.GetScenePath("Level1").empty());
    UnloadAssetBundle(first, true);
    EXPECT_TRUE(registry.GetScenePath("Level1").empty());
    EXPECT_EQ(registry.GetSceneCount(), 0u);
}

TEST_F(AssetBundleTest, CollectAssetsToLoadOrdersScriptsThenFileThenLocalID)
{
    // A file holding a script asset (path ID 9) and a probe (path ID 1).
    const std::string scripts = PathOf("c.assets");
    {
        Object* script = ProduceObject(kClassScriptAsset, 0, kMemBaseObject, kCreateObjectDefault);
        Object* probe = ProduceObject(BundleProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
        dynamic_array<AssetBundleWriterObject> objects;
        objects.push_back({9, script});
        objects.push_back({1, probe});
        dynamic_array<uint8_t, kMemSerialization> bytes;
        ASSERT_TRUE(WriteBundleSerializedFile(objects, bytes));
        WriteFileBytes(scripts, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        DeleteObject(script);
        DeleteObject(probe);
    }
    PersistentManager& manager = GetPersistentManager();
    // The file with the script is asked for first. Its probe c1 later sorts ahead of the a and b
    // assets, so files are ordered by their index and not by name.
    const InstanceID c1 = manager.GetInstanceIDForPath(scripts.c_str(), 1);
    const InstanceID c9 = manager.GetInstanceIDForPath(scripts.c_str(), 9);
    // This test writes no a.assets or b.assets; only the IDs handed out for these paths are
    // needed.
    const InstanceID a7 = manager.GetInstanceIDForPath("a.assets", 7);
    const InstanceID b2 = manager.GetInstanceIDForPath("b.assets", 2);
    const InstanceID a3 = manager.GetInstanceIDForPath("a.assets", 3);
    const InstanceID b1 = manager.GetInstanceIDForPath("b.assets", 1);
    int32_t aIndex = 0;
    int32_t bIndex = 0;
    LocalIdentifierInFileType ignored = 0;
    ASSERT_TRUE(manager.InstanceIDToFileAndPathID(a7, &aIndex, &ignored));
    ASSERT_TRUE(manager.InstanceIDToFileAndPathID(b2, &bIndex, &ignored));
    // The expected lists below put a before b, which holds only if a.assets got the lower file
    // index.
    ASSERT_LT(aIndex, bIndex);

    {
        SCOPED_TRACE("no dependencies: repeats stay");
        // Script c9 leads although its local ID is higher than that of c1. The rest goes by file
        // and then local ID, and a7 appears twice because it was passed twice.
        dynamic_array<InstanceID> ids{b2, a7, c1, b1, c9, a3, a7};
        GetAssetBundleManager().CollectAssetsToLoad({}, false, ids);
        EXPECT_EQ(std::vector<InstanceID>(ids.begin(), ids.end()), (std::vector<InstanceID>{c9, c1, a3, a7, a7, b1, b2}));
        // With the flag set to true the list is cut down to script assets, so b2 and a3 drop out.
        dynamic_array<InstanceID> scriptsOnly{b2, c9, a3};
        GetAssetBundleManager().CollectAssetsToLoad({}, true, scriptsOnly);
        EXPECT_EQ(std::vector<InstanceID>(scriptsOnly.begin(), scriptsOnly.end()), (std::vector<InstanceID>{c9}));
    }
    {
        SCOPED_TRACE("dependencies: expanded through preload slices, each once, cycles end");
        AssetBundle* one = MakeBundle("one");
        AssetBundle* two = MakeBundle("two");
        // The two bundles name each other, so a walk over dependencies that didn't remember
        // visited bundles would not end.
        one->m_Dependencies.push_back(ConstantString("two", kMemString));
        two->m_Dependencies.push_back(ConstantString("one", kMemString));
        AddAsset(*one, "a7", a7, {b1, a7});
        AddAsset(*two, "b1", b1, {a3, a7});
        GetAssetBundleManager().RegisterAssetBundle(one);
        GetAssetBundleManager().RegisterAssetBundle(two);
        dynamic_array<ConstantString, kMemBaseObject> dependencies;
        // No bundle of this name is registered. It comes first to show that a failed lookup
        // doesn't stop the walk before "one".
        dependencies.push_back(ConstantString("missing", kMemString));
        dependencies.push_back(ConstantString("one", kMemString));
        // a7 brings in b1 and itself through "one", b1 brings in a3 and a7 through "two", and b2
        // has no entry but stays. Without repeats and sorted, that is a3, a7, b1, b2.
        dynamic_array<InstanceID> ids{a7, b2};
        GetAssetBundleManager().CollectAssetsToLoad(dependencies, false, ids);
        EXPECT_EQ(std::vector<InstanceID>(ids.begin(), ids.end()), (std::vector<InstanceID>{a3, a7, b1, b2}));
        GetAssetBundleManager().UnregisterAssetBundle(one);
        GetAssetBundleManager().UnregisterAssetBundle(two);
    }
}
