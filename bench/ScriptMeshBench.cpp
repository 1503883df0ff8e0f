// Mesh.vertices read and Mesh.SetVertices(List<Vector3>) of 10,000 vertices
// from script code, against memcpy of the same 120,000 bytes natively, in the
// same run. The script runs report the bytes the script heap handed out per
// call (bytes_per_call, the collector's running total): one array per read,
// nothing per set; the read also reports the collections it set off per call.
// The two floor rows price what the script runtime does for every new
// pointer-free array whatever the binding does: it zeroes the array, on
// memory its collector hands back cache-cold. Compare medians of
// interleaved repetitions:
//   taskset -c 2,3 ScriptMeshBench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

// The collector's count of bytes allocated since start.
extern "C" size_t GC_get_total_bytes(void);
extern "C" int mono_gc_collection_count(int generation);

namespace
{
const int kVertices = 10000;
const int kCallsPerIteration = 100;
const size_t kVertexBytes = kVertices * sizeof(Vector3f);
// Buffers the collector-ring floor cycles through: about as many vertex
// arrays as the script heap hands out between two collections, so a buffer
// comes back as cold as a recycled array does.
const int kCollectorRingBuffers = 32;

struct Engine
{
    Mesh* mesh = nullptr;
    ScriptingMethod* read = nullptr;
    ScriptingMethod* set = nullptr;
    ScriptingObject* list = nullptr;
    ScriptingGCHandle listHandle = 0;
    std::vector<Vector3f> source, destination;

    Engine()
    {
        ScriptManager* manager = StartScriptHostBenchEngine("ScriptMeshBench");
        SetManagerInContext(kScriptManagerSlot, manager);
        mesh = static_cast<Mesh*>(ProduceObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        if (mesh == nullptr)
            std::abort();
        mesh->Reset();
        mesh->InitializeAfterLoad(kAwakeCreated);
        source.resize(kVertices);
        destination.resize(kVertices);
        for (int i = 0; i < kVertices; ++i)
            source[i] = Vector3f(float(i), 1.0f, 2.0f);
        mesh->SetVertices(source.data(), kVertices);
        ScriptingClass* loop = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "MeshVertexLoop");
        if (loop == nullptr)
            std::abort();
        read = scripting::GetMethodByName(loop, "Read", 2);
        set = scripting::GetMethodByName(loop, "Set", 3);
        ScriptingInvocation make(scripting::GetMethodByName(loop, "MakeList", 1));
        make.arguments.AddInt(kVertices);
        list = make.Invoke();
        if (read == nullptr || set == nullptr || list == nullptr)
            std::abort();
        listHandle = scripting::NewGCHandle(list);
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

struct PerCall
{
    double bytes = 0;
    double collections = 0;
};

PerCall Run(ScriptingMethod* method, Engine& engine, bool withList)
{
    ScriptingInvocation run(method);
    run.arguments.AddObject(GetManagedWrapper(engine.mesh));
    if (withList)
        run.arguments.AddObject(engine.list);
    run.arguments.AddInt(kCallsPerIteration);
    const int collectionsBefore = mono_gc_collection_count(0);
    const size_t before = GC_get_total_bytes();
    ScriptingObject* result = run.Invoke();
    const size_t after = GC_get_total_bytes();
    const int collectionsAfter = mono_gc_collection_count(0);
    if (run.exception != nullptr)
        std::abort();
    if (!withList)
    {
        int32_t total = 0;
        if (result != nullptr)
            std::memcpy(&total, scripting::UnboxValue(result), sizeof(total));
        if (total != kVertices * kCallsPerIteration)
            std::abort();
    }
    return PerCall{double(after - before) / kCallsPerIteration, double(collectionsAfter - collectionsBefore) / kCallsPerIteration};
}

void BM_ScriptReadVertices(benchmark::State& state)
{
    Engine& engine = GetEngine();
    PerCall grown;
    double collections = 0;
    for (auto _ : state)
    {
        grown = Run(engine.read, engine, false);
        collections += grown.collections;
    }
    state.counters["bytes_per_call"] = grown.bytes;
    state.counters["collections_per_call"] = collections / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_ScriptSetVertices(benchmark::State& state)
{
    Engine& engine = GetEngine();
    PerCall grown;
    for (auto _ : state)
        grown = Run(engine.set, engine, true);
    state.counters["bytes_per_call"] = grown.bytes;
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_NativeMemcpy(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerIteration; ++i)
        {
            std::memcpy(engine.destination.data(), engine.source.data(), kVertexBytes);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

// The zeroing and copy are kept apart (the compiler would otherwise drop the
// zeroing the copy overwrites), as they are in the runtime.
void ClearThenCopy(void* buffer, const Engine& engine)
{
    std::memset(buffer, 0, kVertexBytes);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
    std::memcpy(buffer, engine.source.data(), kVertexBytes);
    benchmark::ClobberMemory();
}

// A fresh heap block per call, zeroed then filled: the runtime's work for a
// new array on warm memory (the C allocator hands the same block back).
void BM_NativeAllocateClearCopy(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerIteration; ++i)
        {
            void* buffer = std::malloc(kVertexBytes);
            if (buffer == nullptr)
                std::abort();
            ClearThenCopy(buffer, engine);
            std::free(buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

// The next buffer of a ring per call, zeroed then filled: the runtime's work
// for a new array on memory its collector recycled.
void BM_NativeClearCopyCollectorRing(benchmark::State& state)
{
    Engine& engine = GetEngine();
    std::vector<std::vector<unsigned char>> ring(kCollectorRingBuffers, std::vector<unsigned char>(kVertexBytes));
    size_t next = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerIteration; ++i)
        {
            ClearThenCopy(ring[next].data(), engine);
            next = (next + 1) % ring.size();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

BENCHMARK(BM_ScriptReadVertices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptSetVertices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NativeMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NativeAllocateClearCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NativeClearCopyCollectorRing)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
