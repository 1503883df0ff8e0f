// Collections on the main thread while the loading thread reads objects and
// the main thread integrates them: nothing referenced is lost, and an
// unloaded asset comes back from its file.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/GameObjectUtility/BatchDelete.h"
#include "Runtime/GarbageCollector/GarbageCollector.h"
#include "Runtime/GarbageCollector/Tests/CollectorTestSupport.h"
#include "Runtime/Loading/LoadOperation.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

namespace
{
// Adds a file system, a persistent manager and a temporary folder to the collector fixture, so
// that assets can be written to a real file and loaded back.
class LoadingRaceTest : public CollectorTest
{
public:
    void SetUp() override
    {
        CollectorTest::SetUp();
        CreateFileSystem();
        InitPersistentManager();
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a string literal.
        char folderTemplate[] = "/tmp/velmo_collector_XXXXXX";
        const char* folder = mkdtemp(folderTemplate);
        ASSERT_NE(folder, nullptr);
        m_Folder = folder;
    }
    void TearDown() override
    {
        // The threads' work ends before the objects go, and the objects go before the persistent
        // manager and the file system. The base TearDown comes last because it cleans up the
        // classes that all of these use.
        StopBatchDeleteThread();
        DestroyPreloadManager();
        DeleteAllObjects();
        CleanupPersistentManager();
        DestroyFileSystem();
        // Takes out the collection hook that a test may have installed.
        GetLoadingHooks() = LoadingHooks{};
        CollectorTest::TearDown();
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    // count textures named "asset<path ID>" at path IDs 1..count.
    std::string WriteTextures(int count)
    {
        SerializedFileWriter writer;
        for (int i = 1; i <= count; ++i)
        {
            // Each texture lives only long enough to be added to the writer, so afterwards the
            // assets exist in the file and not in memory.
            CollectorTexture* texture = Make<CollectorTexture>(("asset" + std::to_string(i)).c_str());
            writer.AddObject(i, *texture);
            DeleteObject(texture);
        }
        const std::string path = m_Folder + "/assets";
        EXPECT_TRUE(writer.WriteToFile(path.c_str()));
        // Deleting the textures above logged one "free" each; clearing them lets a test count from
        // zero.
        DeletionEvents().clear();
        return path;
    }

    std::string m_Folder;
};

// Interleaves one collection with one preload update per frame until all the work is done. The
// material is the lasting holder of the assets, so each of them must survive, while every "junk"
// texture must be freed.
TEST_F(LoadingRaceTest, CollectionsWhileTheLoadingThreadReadsAndIntegratesLoseNothing)
{
    const int kCount = 20000;
    const std::string path = WriteTextures(kCount);
    InstallUnusedAssetCollection();

    // A scene renderer's material references every asset before any is loaded.
    CollectorMaterial* material = Make<CollectorMaterial>("M");
    MakeSceneRenderer("Hair")->m_Materials.push_back(material);
    LoadOperation* load = VELMO_NEW(LoadOperation, kMemManager)(kMemManager);
    for (int i = 1; i <= kCount; ++i)
    {
        // Gives the asset an ID without loading it, so the material can refer to objects that are
        // not in the map yet.
        const InstanceID id = GetPersistentManager().GetInstanceIDForPath(path.c_str(), i);
        material->m_Textures.push_back(PPtr<Object>::FromInstanceID(id));
        load->GetInstanceIDs().push_back(id);
    }
    // Freed memory goes through the delete thread, a third thread in the race.
    StartBatchDeleteThread();
    PreloadManager& preload = GetPreloadManager();
    preload.Enqueue(load);
    ReleaseAsyncOperation(QueueUnloadUnusedAssets(true));

    LogCapture quiet;
    int junk = 0;
    int collectionsDuringLoad = 0;
    // The frame limit keeps a stalled load from hanging the test; the IsDone check after the loop
    // then fails instead.
    for (int frame = 0; frame < 100000 && preload.HasWork(); ++frame)
    {
        // Unreferenced run-time objects made meanwhile: each collection frees them.
        Make<CollectorTexture>("junk");
        ++junk;
        // Counts the collections that really overlapped the load. Without at least one, the test
        // would pass without having tried the race.
        if (!load->IsDone())
            ++collectionsDuringLoad;
        const UnusedAssetsResult result = UnloadUnusedAssets(true);
        ASSERT_FALSE(result.deletionSkipped) << "the loading thread never registers objects itself";
        preload.Update();
    }
    ASSERT_TRUE(load->IsDone());
    ReleaseAsyncOperation(load);
    // The load operation has been released, so this collection shows that the material alone is
    // enough to keep the assets.
    UnloadUnusedAssets(true);
    StopBatchDeleteThread(); // joined: every batch handed over is freed

    EXPECT_GE(collectionsDuringLoad, 1);
    EXPECT_EQ(quiet.CountContaining("incorrect caused some assets to load"), 0u);
    for (int i = 1; i <= kCount; ++i)
    {
        Object* texture = FindObjectInMap(material->m_Textures[i - 1].GetInstanceID());
        ASSERT_NE(texture, nullptr) << "asset " << i << " was lost";
        ASSERT_EQ(std::string(texture->GetName()), "asset" + std::to_string(i));
    }
    // The events are read only after the delete thread has been joined, because destructors that
    // run there add to the same list. A lost asset would also log "free" and push the count above
    // junk.
    size_t freed = 0;
    for (const std::string& event : DeletionEvents())
        freed += event == "free" ? 1 : 0;
    EXPECT_EQ(freed, static_cast<size_t>(junk)) << "only the junk was freed";
}

TEST_F(LoadingRaceTest, AnUnloadedAssetIsLoadedAgainFromItsFileUnderItsID)
{
    const std::string path = WriteTextures(3);
    const InstanceID id = GetPersistentManager().GetInstanceIDForPath(path.c_str(), 2);
    // Dereferencing loads the asset on demand. Nothing refers to it afterwards, so the next
    // collection unloads exactly this one.
    ASSERT_NE(DereferenceInstanceID(id), nullptr);

    LogCapture quiet;
    EXPECT_EQ(UnloadUnusedAssets(true).unloaded, 1);
    EXPECT_EQ(FindObjectInMap(id), nullptr);
    // The same ID loads a new object from the file, which is what makes unloading a persistent
    // asset reversible.
    Object* again = DereferenceInstanceID(id);
    ASSERT_NE(again, nullptr) << "the asset keeps its identity when unloaded";
    EXPECT_STREQ(again->GetName(), "asset2");
    EXPECT_TRUE(again->IsPersistent());
}
}
