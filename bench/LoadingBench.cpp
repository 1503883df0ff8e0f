// Loading 100,000 small objects of one serialized file in a single batch
// through the persistent manager (identity, loading table, production,
// reading, integration into the instance-ID map and after-load steps),
// against reading the same objects' bytes with the native read back end
// alone (the file opened the same way, objects made beforehand).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileFormat.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

class BenchItem : public EditorExtension
{
    VELMO_OBJECT_CLASS(BenchItem, EditorExtension, 315, false);
    explicit BenchItem(MemoryLabel label) : EditorExtension(label) {}
    int32_t m_A = 0;
    int32_t m_B = 0;
    float m_C = 0.0f;
    PPtr<Object> m_Next;
};
template<class TransferFunction>
void BenchItem::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_A);
    TRANSFER(m_B);
    TRANSFER(m_C);
    TRANSFER(m_Next);
}
VELMO_IMPLEMENT_OBJECT_TRANSFERS(BenchItem)

namespace
{
const int kObjectCount = 100000;

// Writes references as (0, path ID): the instance ID a test puts in is the path ID.
class SameFileResolver : public PersistentReferenceResolver
{
public:
    InstanceID FileReferenceToInstanceID(int32_t, LocalIdentifierInFileType pathID) override { return static_cast<InstanceID>(pathID); }
    FileReference InstanceIDToFileReference(InstanceID id) override
    {
        FileReference reference;
        reference.pathID = id;
        return reference;
    }
};

struct World
{
    std::string path;

    World()
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterLoadingClassCallbacks();
        RegisterClassCallbacks(BenchItem::kClassID, &RegisterObjectClass<BenchItem>, nullptr, nullptr, nullptr);
        InitializeAllClasses();
        CreateFileSystem();
        char folder[] = "/tmp/velmo_loading_bench_XXXXXX";
        path = std::string(mkdtemp(folder)) + "/objects.assets";

        SerializedFileWriter writer;
        SameFileResolver resolver;
        writer.SetReferenceResolver(&resolver);
        BenchItem* item = static_cast<BenchItem*>(ProduceObject(BenchItem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        for (int i = 1; i <= kObjectCount; ++i)
        {
            item->m_A = i;
            item->m_B = i * 3;
            item->m_C = static_cast<float>(i) * 0.5f;
            item->m_Next.SetInstanceID(i % kObjectCount + 1);
            writer.AddObject(i, *item);
        }
        DeleteObject(item);
        writer.WriteToFile(path.c_str());
        InitPersistentManager();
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

// The persistent manager: one batch of every object of the file, integrated.
void BM_PersistentManagerLoadWholeFile(benchmark::State& state)
{
    World& world = GetWorld();
    PersistentManager& manager = GetPersistentManager();
    for (auto _ : state)
    {
        const LoadFileResult result = manager.LoadWholeFile(world.path.c_str());
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        DeleteLoadedObjects();
        manager.CloseStream(world.path.c_str(), true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(GetFileLength(world.path.c_str())));
}
BENCHMARK(BM_PersistentManagerLoadWholeFile)->Unit(benchmark::kMillisecond);

// The same batch read into the loading table only (no integration).
void BM_PersistentManagerLoadObjectsOnly(benchmark::State& state)
{
    World& world = GetWorld();
    PersistentManager& manager = GetPersistentManager();
    std::vector<InstanceID> ids;
    for (int i = 1; i <= kObjectCount; ++i)
        ids.push_back(manager.GetInstanceIDForPath(world.path.c_str(), i));
    for (auto _ : state)
    {
        LoadProgress progress;
        progress.total = static_cast<float>(ids.size());
        manager.LoadObjects(ids.data(), ids.size(), progress);
        state.PauseTiming();
        manager.IntegrateAllLoadedObjects();
        DeleteLoadedObjects();
        manager.CloseStream(world.path.c_str(), true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_PersistentManagerLoadObjectsOnly)->Unit(benchmark::kMillisecond);

// For the breakdown: producing the objects alone (allocation and
// construction, as the manager does before reading each one).
void BM_ProduceObjectsAlone(benchmark::State& state)
{
    std::vector<Object*> objects(kObjectCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kObjectCount; ++i)
            objects[i] = ProduceObject(BenchItem::kClassID, 2 * (i + 1), kMemBaseObject, kCreateObjectFromNonMainThread);
        state.PauseTiming();
        for (Object* object : objects)
            DestroyObjectMemory(object);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}
BENCHMARK(BM_ProduceObjectsAlone)->Unit(benchmark::kMillisecond);

// Peer: the file opened the same way and every object's bytes read by the
// native back end into objects made beforehand.
void BM_NativeReadBackEndAlone(benchmark::State& state)
{
    World& world = GetWorld();
    std::vector<BenchItem*> items;
    for (int i = 0; i < kObjectCount; ++i)
        items.push_back(static_cast<BenchItem*>(ProduceObject(BenchItem::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
    for (auto _ : state)
    {
        RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
        file->InitializeRead(world.path.c_str(), ResourceImageGroup(), kSerializedFileCacheBlockSize, kNoTransferOptions);
        for (int i = 0; i < kObjectCount; ++i)
            file->ReadObject(i + 1, true, nullptr, nullptr, *items[i]);
    }
    benchmark::DoNotOptimize(items[kObjectCount - 1]->m_A);
    for (BenchItem* item : items)
        DeleteObject(item);
    state.SetItemsProcessed(state.iterations() * kObjectCount);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(GetFileLength(world.path.c_str())));
}
BENCHMARK(BM_NativeReadBackEndAlone)->Unit(benchmark::kMillisecond);
}
