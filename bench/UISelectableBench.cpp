// Selectable.FindNeighbour from one control among 500 enabled selectables
// in a grid (a linear scan with one score per candidate), reported on its
// own. Each row reports the bytes the script heap handed out per search
// (bytes_per_call). Compare medians of interleaved repetitions:
//   UISelectableBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include "bench/UIScriptBench.h"

namespace
{
const int kCallsPerIteration = 100;

struct Engine
{
    ScriptingMethod* search = nullptr;

    Engine()
    {
        ScriptingClass* loop = StartUIScriptBenchEngine("UISelectableBench", UI_SELECTABLE_BENCH_PROBE_ASSEMBLY,
                                                        "UISelectableBenchProbe.dll", "UISelectableLoop");
        search = UIScriptBenchMethod(loop, "FindNeighbours");
        ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 0));
        setup.Invoke();
        if (setup.exception != nullptr)
            std::abort();
    }
};

void BM_FindNeighbour500(benchmark::State& state)
{
    static Engine engine;
    double bytes = 0;
    for (auto _ : state)
        bytes = RunUIScriptBenchLoop(engine.search, kCallsPerIteration, 1);
    ReportUIScriptBench(state, bytes, kCallsPerIteration);
}

BENCHMARK(BM_FindNeighbour500)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
