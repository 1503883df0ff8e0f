// EventSystem.RaycastAll over 20 test raycasters of 50 prebuilt hits each
// (one sorting layer) against its floor: a script loop appending the same
// hits and sorting them with List.Sort and a comparison reading the same
// keys, the engine inequality of the raycasters included. Also one
// StandaloneInputModule frame of ten held touches, each raycast through the
// same raycasters (reported, no peer). Each row reports the bytes the script
// heap handed out per call (bytes_per_call). Compare medians of interleaved
// repetitions:
//   taskset -c 2,3 UIRaycastBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include "bench/UIScriptBench.h"

namespace
{
const int kCallsPerIteration = 20;
const int kHitsPerPass = 20 * 50;

struct Engine
{
    ScriptingMethod* raycastAll = nullptr;
    ScriptingMethod* floor = nullptr;
    ScriptingMethod* touchFrames = nullptr;

    Engine()
    {
        ScriptingClass* loop = StartUIScriptBenchEngine("UIRaycastBench", UI_RAYCAST_BENCH_PROBE_ASSEMBLY,
                                                        "UIRaycastBenchProbe.dll", "UIRaycastLoop");
        raycastAll = UIScriptBenchMethod(loop, "RaycastAll");
        floor = UIScriptBenchMethod(loop, "Floor");
        touchFrames = UIScriptBenchMethod(loop, "TouchFrames");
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

// Aborts unless every pass gave the expected count.
double Run(ScriptingMethod* method, int countPerPass)
{
    return RunUIScriptBenchLoop(method, kCallsPerIteration, countPerPass);
}

void Report(benchmark::State& state, double bytes)
{
    ReportUIScriptBench(state, bytes, kCallsPerIteration);
}

void BM_EventSystemRaycastAll(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(engine.raycastAll, kHitsPerPass);
    Report(state, bytes);
}

void BM_AppendAndSortFloor(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(engine.floor, kHitsPerPass);
    Report(state, bytes);
}

void BM_StandaloneFrameTenTouches(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = Run(engine.touchFrames, 10);
    Report(state, bytes);
}

BENCHMARK(BM_EventSystemRaycastAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendAndSortFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandaloneFrameTenTouches)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
