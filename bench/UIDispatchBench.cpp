// EventDispatch.Execute of a click on an object of six components, two of
// them receiving, against a plain script loop making the engine calls any
// delivery needs (the object's active test, the component query into a
// reused list, each receiver's active-and-enabled test) and calling both
// handlers: the floor. A second floor adds every other step delivery takes
// (the pooled handler and component lists, the engine null test, the
// conversion and the entry call in their failure guards), written for the
// one kind without the generic dispatch. Also ExecuteUpChain from a leaf
// with ten ancestors, the top one receiving. Each row reports the bytes the script heap handed
// out per call (bytes_per_call, the collector's running total). Compare
// medians of interleaved repetitions:
//   taskset -c 2,3 UIDispatchBench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
const int kCallsPerIteration = 1000;

struct Engine
{
    ScriptingMethod* execute = nullptr;
    ScriptingMethod* floor = nullptr;
    ScriptingMethod* stepsFloor = nullptr;
    ScriptingMethod* upChain = nullptr;

    Engine()
    {
        SetManagerInContext(kScriptManagerSlot,
                            StartScriptHostBenchEngine("UIDispatchBench", {VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.UI.dll",
                                                                           UI_DISPATCH_BENCH_PROBE_ASSEMBLY}));
        ScriptingClass* loop = FindManagedClass("UIDispatchBenchProbe.dll", "VelmoBench", "UIDispatchLoop");
        if (loop == nullptr)
            std::abort();
        execute = scripting::GetMethodByName(loop, "Execute", 1);
        floor = scripting::GetMethodByName(loop, "Floor", 1);
        stepsFloor = scripting::GetMethodByName(loop, "StepsFloor", 1);
        upChain = scripting::GetMethodByName(loop, "UpChain", 1);
        ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 0));
        setup.Invoke();
        if (setup.exception != nullptr || execute == nullptr || floor == nullptr || stepsFloor == nullptr || upChain == nullptr)
            std::abort();
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

// Runs one probe loop per iteration; aborts unless every pass reached the
// expected number of receivers. Reports the bytes handed out per pass.
void RunLoop(benchmark::State& state, ScriptingMethod* Engine::*method, int receiversPerPass)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = RunCountingScriptLoop(engine.*method, kCallsPerIteration, receiversPerPass);
    state.counters["bytes_per_call"] = bytes;
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_UIExecuteClick(benchmark::State& state)
{
    RunLoop(state, &Engine::execute, 2);
}

void BM_PlainLoopFloor(benchmark::State& state)
{
    RunLoop(state, &Engine::floor, 2);
}

void BM_DeliveryStepsFloor(benchmark::State& state)
{
    RunLoop(state, &Engine::stepsFloor, 2);
}

void BM_UIExecuteUpChainTenAncestors(benchmark::State& state)
{
    RunLoop(state, &Engine::upChain, 1);
}

BENCHMARK(BM_UIExecuteClick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoopFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeliveryStepsFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UIExecuteUpChainTenAncestors)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
