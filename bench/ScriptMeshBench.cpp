// Mesh.vertices read and Mesh.SetVertices(List<Vector3>) of 10,000 vertices
// from script code, against memcpy of the same 120,000 bytes natively, in the
// same run. The script runs report the bytes the script heap handed out per
// call (bytes_per_call, the collector's running total): one array per read,
// nothing per set. Compare medians of
// interleaved repetitions:
//   ScriptMeshBench --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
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

namespace
{
const int kVertices = 10000;
const int kCallsPerIteration = 100;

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

// Bytes allocated per call.
double Run(ScriptingMethod* method, Engine& engine, bool withList)
{
    ScriptingInvocation run(method);
    run.arguments.AddObject(GetManagedWrapper(engine.mesh));
    if (withList)
        run.arguments.AddObject(engine.list);
    run.arguments.AddInt(kCallsPerIteration);
    const size_t before = GC_get_total_bytes();
    ScriptingObject* result = run.Invoke();
    const size_t after = GC_get_total_bytes();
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
    return double(after - before) / kCallsPerIteration;
}

void BM_ScriptReadVertices(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double grown = 0;
    for (auto _ : state)
        grown = Run(engine.read, engine, false);
    state.counters["bytes_per_call"] = grown;
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_ScriptSetVertices(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double grown = 0;
    for (auto _ : state)
        grown = Run(engine.set, engine, true);
    state.counters["bytes_per_call"] = grown;
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_NativeMemcpy(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerIteration; ++i)
        {
            std::memcpy(engine.destination.data(), engine.source.data(), kVertices * sizeof(Vector3f));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

BENCHMARK(BM_ScriptReadVertices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptSetVertices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NativeMemcpy)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
