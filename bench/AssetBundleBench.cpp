// Loading every object of a 10,000-object bundle from its download-cache
// entry (the entry's LZ4 archive opened, mounted, its serialized file read
// and every object loaded and integrated through the persistent manager),
// against loading the same serialized file straight from disk through the
// persistent manager. Both measure a first load: every round ends by
// dropping the objects and their identities (the bundle by unloading it with
// its objects). Compare medians of interleaved repetitions:
//   AssetBundleBench --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Runtime/AssetBundles/AssetBundle.h"
#include "Runtime/AssetBundles/AssetBundleDownloadStream.h"
#include "Runtime/AssetBundles/AssetBundleLoadFromStreamAsyncOperation.h"
#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "tools/DataBuilder/AssetBundleWriter.h"

class BundleBenchItem : public EditorExtension
{
    VELMO_OBJECT_CLASS(BundleBenchItem, EditorExtension, 316, false);
    explicit BundleBenchItem(MemoryLabel label) : EditorExtension(label) {}
    int32_t m_A = 0;
    int32_t m_B = 0;
    float m_C = 0.0f;
    PPtr<Object> m_Next;
};
template<class TransferFunction>
void BundleBenchItem::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_A);
    TRANSFER(m_B);
    TRANSFER(m_C);
    TRANSFER(m_Next);
}
VELMO_IMPLEMENT_OBJECT_TRANSFERS(BundleBenchItem)

namespace
{
const int kObjectCount = 10000;
const char* const kUrl = "http://bench/objects.bundle";
const char* const kBundleFile = "archive:/CAB-bench/CAB-bench";

struct World
{
    std::string folder;
    std::string diskPath;

    World()
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterLoadingClassCallbacks();
        RegisterAssetBundlesClassCallbacks();
        RegisterClassCallbacks(BundleBenchItem::kClassID, &RegisterObjectClass<BundleBenchItem>, nullptr, nullptr, nullptr);
        InitializeAllClasses();
        CreateFileSystem();
        InitPersistentManager();
        char folderTemplate[] = "/tmp/velmo_bundle_bench_XXXXXX";
        folder = mkdtemp(folderTemplate);
        diskPath = folder + "/objects.assets";
        SetCachingRootPath((folder + "/cache").c_str());
        CreateCachingManager();
        GetCachingManager().GetCurrentCache()->WaitForIndex();

        // The bundle object (path ID 1) and the items (path IDs 2..).
        dynamic_array<AssetBundleWriterObject> objects;
        AssetBundle* bundle = static_cast<AssetBundle*>(ProduceObject(kClassAssetBundle, 0, kMemBaseObject, kCreateObjectDefault));
        objects.push_back({1, bundle});
        for (int i = 0; i < kObjectCount; ++i)
        {
            BundleBenchItem* item =
                static_cast<BundleBenchItem*>(ProduceObject(BundleBenchItem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            item->m_A = i;
            item->m_B = i * 3;
            item->m_C = float(i) * 0.5f;
            objects.push_back({2 + i, item});
        }
        for (int i = 0; i < kObjectCount; ++i)
            static_cast<BundleBenchItem*>(objects[1 + i].object)->m_Next = PPtr<Object>(objects[1 + (i + 1) % kObjectCount].object);
        dynamic_array<uint8_t, kMemSerialization> bytes;
        if (!WriteBundleSerializedFile(objects, bytes))
            std::abort();
        for (const AssetBundleWriterObject& entry : objects)
            DeleteObject(entry.object);
        // The same serialized file on disk, and as a downloaded bundle in the cache.
        if (!WriteBytesToFile(bytes.data(), bytes.size(), diskPath.c_str()))
            std::abort();
        const std::string archive = folder + "/objects.bundle";
        if (!WriteBundleArchive(archive.c_str(), "CAB-bench", bytes.data(), bytes.size(), kCompressionNone))
            std::abort();
        dynamic_array<uint8_t> archiveBytes(GetFileLength(archive.c_str()));
        ReadFromFile(archive.c_str(), archiveBytes.data(), 0, archiveBytes.size());
        AssetBundleLoadFromStreamAsyncOperation* download =
            VELMO_NEW(AssetBundleLoadFromStreamAsyncOperation, kMemResource)(kUrl);
        download->SetCacheEntryName(Cache::GetEntryName(kUrl, Hash128()).c_str());
        if (!download->FeedData(archiveBytes.data(), archiveBytes.size()) || !download->FinishStream())
            std::abort();
        ReleaseAssetBundleLoad(download); // the entry stays, unlocked
    }
};

World& GetWorld()
{
    static World world;
    return world;
}

void DeleteLoadedObjects()
{
    dynamic_array<Object*> objects;
    GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) { objects.push_back(object); });
    for (Object* object : objects)
        DeleteObject(object);
}

// The committed entry's archive, opened and integrated as a finished download
// is (nothing evicts it here, so the entry is not locked).
AssetBundleLoadFromAsyncOperation* OpenCachedBundle()
{
    Cache* cache = GetCachingManager().GetCurrentCache();
    const core_string entry = AppendPathName(cache->GetCachePath("", false), Cache::GetEntryName(kUrl, Hash128()));
    AssetBundleLoadFromAsyncOperation* operation = VELMO_NEW(AssetBundleLoadFromAsyncOperation, kMemResource)(kUrl);
    if (operation->OpenArchive(AppendPathName(entry, "__data").c_str()) == 0)
        operation->IntegrateMainThread();
    return operation;
}

// From the cache entry: open, check, mount and register the bundle, then
// every object of its file.
void BM_LoadAllObjectsFromCachedBundle(benchmark::State& state)
{
    GetWorld();
    PersistentManager& manager = GetPersistentManager();
    for (auto _ : state)
    {
        AssetBundleLoadFromAsyncOperation* operation = OpenCachedBundle();
        if (operation->GetResultBundle() == 0)
        {
            ReleaseAssetBundleLoad(operation);
            state.SkipWithError("the cached bundle did not load");
            break;
        }
        const LoadFileResult result = manager.LoadWholeFile(kBundleFile);
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        UnloadAssetBundle(ObjectCast<AssetBundle>(FindObjectInMap(operation->GetResultBundle())), true);
        ReleaseAssetBundleLoad(operation);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_LoadAllObjectsFromCachedBundle)->Unit(benchmark::kMillisecond);

// Peer: the same serialized file read from disk by the persistent manager.
void BM_LoadAllObjectsFromDiskFile(benchmark::State& state)
{
    World& world = GetWorld();
    PersistentManager& manager = GetPersistentManager();
    for (auto _ : state)
    {
        const LoadFileResult result = manager.LoadWholeFile(world.diskPath.c_str());
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        DeleteLoadedObjects();
        // As a bundle's unload does: the next load is a first load again,
        // with new identities for the file's objects.
        manager.ForgetFileObjects(world.diskPath.c_str());
        manager.CloseStream(world.diskPath.c_str(), true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_LoadAllObjectsFromDiskFile)->Unit(benchmark::kMillisecond);
}
