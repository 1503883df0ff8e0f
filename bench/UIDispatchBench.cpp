// EventDispatch.Execute of a click on an object of six components, two of
// them receiving, against a plain script loop making the engine calls any
// delivery needs (the object's active test, the component query into a
// reused list, each receiver's active-and-enabled test) and calling both
// handlers: the floor. Also ExecuteUpChain from a leaf with ten ancestors,
// the top one receiving. Each row reports the bytes the script heap handed
// out per call (bytes_per_call, the collector's running total). Compare
// medians of interleaved repetitions:
//   taskset -c 2,3 UIDispatchBench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include "bench/UIScriptBench.h"

namespace
{
const int kCallsPerIteration = 1000;

struct Engine
{
    ScriptingMethod* execute = nullptr;
    ScriptingMethod* floor = nullptr;
    ScriptingMethod* upChain = nullptr;

    Engine()
    {
        ScriptingClass* loop = StartUIScriptBenchEngine("UIDispatchBench", UI_DISPATCH_BENCH_PROBE_ASSEMBLY,
                                                        "UIDispatchBenchProbe.dll", "UIDispatchLoop");
        execute = UIScriptBenchMethod(loop, "Execute");
        floor = UIScriptBenchMethod(loop, "Floor");
        upChain = UIScriptBenchMethod(loop, "UpChain");
        ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 0));
        setup.Invoke();
        if (setup.exception != nullptr)
            std::abort();
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

// Aborts unless every pass reached the expected number of receivers.
double Run(ScriptingMethod* method, int receiversPerPass)
{
    return RunUIScriptBenchLoop(method, kCallsPerIteration, receiversPerPass);
}

void Report(benchmark::State& state, double bytes)
{
    ReportUIScriptBench(state, bytes, kCallsPerIteration);
}

void BM_UIExecuteClick(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(engine.execute, 2);
    Report(state, bytes);
}

void BM_PlainLoopFloor(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(engine.floor, 2);
    Report(state, bytes);
}

void BM_UIExecuteUpChainTenAncestors(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(engine.upChain, 1);
    Report(state, bytes);
}

BENCHMARK(BM_UIExecuteClick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoopFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UIExecuteUpChainTenAncestors)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
