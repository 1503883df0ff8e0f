// The game's services against the work they cannot avoid, in one run:
// - the ribbons of 200 strands of 18 points (WriteRibbonVertices) against a
//   plain script loop doing the same two roots and two stores per point into
//   the same arrays: goal at most 1.3x, nothing allocated;
// - a path's closest-parameter search against 50 plain GetPoint calls: goal
//   at most 1.2x;
// - a 1024x1024 into 512x512 scale and a blended 256x256 paste against the
//   engine calls they make (GetPixels32, SetPixels32, Apply of the same
//   sizes): goals at most 2x and 1.5x.
// Every row reports the bytes the script heap handed out per pass. Compare
// medians of interleaved repetitions:
//   GameServicesBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include "bench/ScriptProbeLoops.h"

namespace
{
const int kStrands = 200;

ScriptProbeLoops& GetLoops()
{
    static ScriptProbeLoops* loops = [] {
        auto* made = new ScriptProbeLoops("GameServicesBench", {SERVICES_BENCH_GAME_ASSEMBLY, SERVICES_BENCH_PROBE_ASSEMBLY},
                                          "GameServicesBenchProbe.dll", "ServicesLoop");
        made->Setup();
        return made;
    }();
    return *loops;
}

void RunLoop(benchmark::State& state, const char* name, int perPass) { GetLoops().Run(state, name, perPass); }

void BM_RibbonsOf200Strands(benchmark::State& state) { RunLoop(state, "Ribbons", kStrands); }
void BM_RibbonFloorOf200Strands(benchmark::State& state) { RunLoop(state, "RibbonFloor", kStrands); }
void BM_FindClosestParameter(benchmark::State& state) { RunLoop(state, "Closest", 1); }
void BM_FiftyGetPointCalls(benchmark::State& state) { RunLoop(state, "FiftyPoints", 1); }
void BM_Scale1024Into512(benchmark::State& state) { RunLoop(state, "Scale", 1); }
void BM_ScaleFloorEngineCalls(benchmark::State& state) { RunLoop(state, "ScaleFloor", 1); }
void BM_BlendedPaste256(benchmark::State& state) { RunLoop(state, "Paste", 1); }
void BM_PasteFloorEngineCalls(benchmark::State& state) { RunLoop(state, "PasteFloor", 1); }

BENCHMARK(BM_RibbonsOf200Strands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RibbonFloorOf200Strands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindClosestParameter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FiftyGetPointCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scale1024Into512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleFloorEngineCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendedPaste256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PasteFloorEngineCalls)->Unit(benchmark::kMicrosecond);
}
