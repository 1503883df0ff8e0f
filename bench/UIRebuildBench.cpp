// The canvas rebuild pass (Canvas.ForceUpdateCanvases) over 1,000 quad
// graphics, each marked dirty in geometry and material, against its floor:
// a plain script loop making the engine calls each graphic's rebuild cannot
// avoid around the same quads (listed in the probe's Floor). Also the
// graphic raycaster over the same quads on their canvas (reported, no peer).
// Each row reports the bytes the script heap handed out per pass
// (bytes_per_call). Compare medians of interleaved repetitions:
//   UIRebuildBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include "bench/BenchScreen.h"
#include "bench/UIScriptBench.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/UI/CanvasManagerImpl.h"

namespace
{
const int kCallsPerIteration = 4;
const int kGraphics = 1000;

struct Engine
{
    ScriptingMethod* rebuild = nullptr;
    ScriptingMethod* floor = nullptr;
    ScriptingMethod* raycast = nullptr;

    Engine()
    {
        ScriptingClass* loop = StartUIScriptBenchEngine("UIRebuildBench", UI_REBUILD_BENCH_PROBE_ASSEMBLY,
                                                        "UIRebuildBenchProbe.dll", "UIRebuildLoop");
        SetScreenManagerFactory(&MakeBenchScreen);
        CreateScreenManager();
        // The canvases batch on the job queue, as in the player.
        CreateJobQueue("Velmo Job System", "Worker Thread");
        UI::InitializeCanvasManager();
        rebuild = UIScriptBenchMethod(loop, "RebuildPass");
        floor = UIScriptBenchMethod(loop, "Floor");
        raycast = UIScriptBenchMethod(loop, "Raycast");
        ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 0));
        setup.Invoke();
        if (setup.exception != nullptr)
            std::abort();
        // One batching gives the quads their depths, so the raycast tests them.
        UI::WillRenderCanvases();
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
        bytes = RunUIScriptBenchLoop(method, kCallsPerIteration, kGraphics);
    ReportUIScriptBench(state, bytes, kCallsPerIteration);
}

void BM_RebuildPass(benchmark::State& state)
{
    Run(state, GetEngine().rebuild);
}

void BM_RebuildFloor(benchmark::State& state)
{
    Run(state, GetEngine().floor);
}

void BM_GraphicRaycast(benchmark::State& state)
{
    Run(state, GetEngine().raycast);
}

BENCHMARK(BM_RebuildPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphicRaycast)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
