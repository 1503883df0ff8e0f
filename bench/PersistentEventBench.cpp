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

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/Scripting/ScriptingLookup.h"

// The collector's heap size.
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
        SetManagerInContext(kScriptManagerSlot,
                            StartScriptHostBenchEngine("PersistentEventBench", {PERSISTENT_EVENT_BENCH_PROBE_ASSEMBLY}));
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

// Every pass calls all ten listeners.
double Run(ScriptingMethod* method, int passes)
{
    return RunCountingScriptLoop(method, passes, kListeners);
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
