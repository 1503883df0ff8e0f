// One layout pass (LayoutRebuildJob.RebuildImmediately) of a vertical group
// of 100 horizontal groups of 10 children with layout elements, against its
// floor: a plain script loop making the same engine calls in the same number
// (component queries, active tests, child reads, padding reads, rectangle
// reads and writes; listed in the probe's Floor) around the same arithmetic
// inline. Also that arithmetic alone, without an engine call. Each row
// reports the bytes the script heap handed out per pass (bytes_per_call).
// Compare medians of interleaved repetitions:
//   UILayoutBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include "bench/UIScriptBench.h"

namespace
{
const int kCallsPerIteration = 4;
const int kCells = 1000;

struct Engine
{
    ScriptingMethod* rebuild = nullptr;
    ScriptingMethod* floor = nullptr;
    ScriptingMethod* arithmetic = nullptr;

    Engine()
    {
        ScriptingClass* loop = StartUIScriptBenchEngine("UILayoutBench", UI_LAYOUT_BENCH_PROBE_ASSEMBLY,
                                                        "UILayoutBenchProbe.dll", "UILayoutLoop");
        rebuild = UIScriptBenchMethod(loop, "RebuildPass");
        floor = UIScriptBenchMethod(loop, "Floor");
        arithmetic = UIScriptBenchMethod(loop, "Arithmetic");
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

void Run(benchmark::State& state, ScriptingMethod* method)
{
    double bytes = 0;
    for (auto _ : state)
        bytes = RunUIScriptBenchLoop(method, kCallsPerIteration, kCells);
    ReportUIScriptBench(state, bytes, kCallsPerIteration);
}

void BM_LayoutPass(benchmark::State& state)
{
    Run(state, GetEngine().rebuild);
}

void BM_LayoutFloor(benchmark::State& state)
{
    Run(state, GetEngine().floor);
}

void BM_LayoutArithmetic(benchmark::State& state)
{
    Run(state, GetEngine().arithmetic);
}

BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutArithmetic)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
