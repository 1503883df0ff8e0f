// The hair's per-frame work against what it cannot avoid, in one run:
// - UpdateStrandShapes (factor 0.5) over 300 dirty strands of 18 points
//   against a plain script loop doing the same arithmetic (four lerps, the
//   table sums, the tint, 36 vertices with a root per segment) on flat
//   arrays: goal at most 1.5x;
// - UploadChangedArrays with every group changed against the same four
//   array sets and three renderer assignments called directly: goal at most
//   1.1x;
// - one frame of the hair while a tool works (300 strands dirtied, a tick,
//   the frame's update with its 500 dots, the upload), against the 16.7 ms
//   of a frame;
// - UpdateDots with 500 attached dots against a plain loop computing the same
//   corners into the same array with the same upload: goal at most 1.5x;
// - the dot quad's Upload with every array changed against the same array
//   sets and RecalculateBounds called directly: goal at most 1.1x.
// Every row reports the bytes the script heap handed out per pass (goal 0).
// Compare medians of interleaved repetitions:
//   HairBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <cstdlib>

#include "bench/ScriptProbeLoops.h"
#include "Runtime/Player/ScriptTimeBindings.h"

namespace
{
const int kStrands = 300;

ScriptProbeLoops& GetLoops()
{
    static ScriptProbeLoops* loops = [] {
        auto* made = new ScriptProbeLoops("HairBench",
                                          {VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.UI.dll", HAIR_BENCH_GAME_ASSEMBLY,
                                           HAIR_BENCH_PROBE_ASSEMBLY},
                                          "HairBenchProbe.dll", "HairLoop");
        // The upload reads the frame count (0 here: there is no time manager).
        RegisterScriptTimeBindings();
        made->Setup();
        if (made->made != kStrands)
            std::abort();
        return made;
    }();
    return *loops;
}

void RunLoop(benchmark::State& state, const char* name, int perPass) { GetLoops().Run(state, name, perPass); }

void BM_UpdateStrandShapes300(benchmark::State& state) { RunLoop(state, "Shapes", kStrands); }
void BM_ShapesFloorPlainLoop300(benchmark::State& state) { RunLoop(state, "ShapesFloor", kStrands); }
void BM_UploadChangedArrays(benchmark::State& state) { RunLoop(state, "Upload", 1); }
void BM_UploadFloorDirectCalls(benchmark::State& state) { RunLoop(state, "UploadFloor", 1); }
void BM_HairFrame300(benchmark::State& state) { RunLoop(state, "Frame", 1); }
void BM_UpdateDots500(benchmark::State& state) { RunLoop(state, "Dots", 500); }
void BM_DotsFloorPlainLoop500(benchmark::State& state) { RunLoop(state, "DotsFloor", 500); }
void BM_DotQuadUpload(benchmark::State& state) { RunLoop(state, "QuadUpload", 1); }
void BM_DotQuadUploadFloorDirectCalls(benchmark::State& state) { RunLoop(state, "QuadUploadFloor", 1); }

BENCHMARK(BM_UpdateStrandShapes300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapesFloorPlainLoop300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadChangedArrays)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadFloorDirectCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HairFrame300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateDots500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DotsFloorPlainLoop500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DotQuadUpload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DotQuadUploadFloorDirectCalls)->Unit(benchmark::kMicrosecond);
}
