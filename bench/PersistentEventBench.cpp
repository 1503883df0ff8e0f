// PersistentEvent<float>.Invoke with ten run-time listeners against the floor
// the pass forces: a script loop over ten call objects making, for each, one
// virtual call, the length and type checks, the unbox and the delegate call
// (the value boxed into the shared argument array once a pass, as Invoke
// does). Also a multicast Action<float> of the same ten methods, and the
// collector's heap size before and after 100,000 invokes. Each row reports
// the bytes the script heap handed out per pass (bytes_per_call). The goal:
// at most 1.5x the floor. Compare medians of interleaved repetitions:
//   PersistentEventBench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

// The collector's count of bytes allocated since start, and its heap size.
extern "C" size_t GC_get_total_bytes(void);
extern "C" size_t GC_get_heap_size(void);

namespace
{
const int kPassesPerIteration = 1000;
const int kListeners = 10;

struct Engine
{
    ScriptingMethod* invoke = nullptr;
    ScriptingMethod* floor = nullptr;
    ScriptingMethod* multicast = nullptr;

    Engine()
    {
        RuntimeInitialize();
        RegisterAllClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "PersistentEventBench";
        std::filesystem::create_directories(folder);
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", folder / "VelmoEngine.dll", overwrite);
        std::filesystem::copy_file(PERSISTENT_EVENT_BENCH_PROBE_ASSEMBLY, folder / "PersistentEventBenchProbe.dll", overwrite);
        RegisterScriptBindings();
        if (!InitializeScriptHost(folder.c_str()))
            std::abort();
        ScriptManager* manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
        dynamic_array<core_string> names;
        names.push_back("VelmoEngine.dll");
        names.push_back("PersistentEventBenchProbe.dll");
        manager->SetAssemblyNames(names);
        manager->InitializeAfterLoad(kAwakeDefault);
        SetManagerInContext(kScriptManagerSlot, manager);

        ScriptingClass* loop = FindManagedClass("PersistentEventBenchProbe.dll", "VelmoBench", "PersistentEventLoop");
        if (loop == nullptr)
            std::abort();
        invoke = scripting::GetMethodByName(loop, "Invoke", 1);
        floor = scripting::GetMethodByName(loop, "Floor", 1);
        multicast = scripting::GetMethodByName(loop, "Multicast", 1);
        ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 0));
        setup.Invoke();
        if (setup.exception != nullptr || invoke == nullptr || floor == nullptr || multicast == nullptr)
            std::abort();
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

// Runs passes of the loop; aborts unless every pass called all ten
// listeners. Returns the bytes handed out per pass.
double Run(ScriptingMethod* method, int passes)
{
    ScriptingInvocation run(method);
    run.arguments.AddInt(passes);
    const size_t before = GC_get_total_bytes();
    ScriptingObject* result = run.Invoke();
    const size_t after = GC_get_total_bytes();
    int32_t calls = 0;
    if (run.exception != nullptr || result == nullptr)
        std::abort();
    std::memcpy(&calls, scripting::UnboxValue(result), sizeof(calls));
    if (calls != kListeners * passes)
        std::abort();
    return double(after - before) / passes;
}

void RunRow(benchmark::State& state, ScriptingMethod* method)
{
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(method, kPassesPerIteration);
    state.counters["bytes_per_call"] = bytes;
    state.SetItemsProcessed(state.iterations() * kPassesPerIteration);
}

void BM_PersistentEventInvokeTenListeners(benchmark::State& state)
{
    RunRow(state, GetEngine().invoke);
}

void BM_FloorTenCallObjects(benchmark::State& state)
{
    RunRow(state, GetEngine().floor);
}

void BM_MulticastActionTenMethods(benchmark::State& state)
{
    RunRow(state, GetEngine().multicast);
}

// The heap the collector holds before and after 100,000 invokes: the pass
// keeps nothing, so the heap does not grow.
void BM_HeapSizeAcross100000Invokes(benchmark::State& state)
{
    Engine& engine = GetEngine();
    size_t before = 0, after = 0;
    for (auto _ : state)
    {
        before = GC_get_heap_size();
        Run(engine.invoke, 100000);
        after = GC_get_heap_size();
    }
    state.counters["heap_before"] = double(before);
    state.counters["heap_after"] = double(after);
}

BENCHMARK(BM_PersistentEventInvokeTenListeners)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorTenCallObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MulticastActionTenMethods)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeapSizeAcross100000Invokes)->Unit(benchmark::kMillisecond)->Iterations(1);
}
