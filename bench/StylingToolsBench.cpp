// One application of the styling tools with the finger on the crown of a
// 300-strand hair, in one run:
// - the comb's OnApply (a stroke back and forth over the crown) against a
//   plain script loop doing the same arithmetic (the two points taken into
//   each strand, the four distances, the weights, the comb curve at the new
//   phase, the push with its velocities, the clamp, the reshape draw) on flat
//   arrays: goal at most 1.5x;
// - the colour tool's OnApply against a plain loop doing its arithmetic (the
//   point taken into each strand, the control-vector passes
//   over the points with their gradient and falloff calls, the blend, the
//   length limit, the strand tint and the alpha rewrite): goal at most 1.5x.
// Every row reports the bytes the script heap handed out per application (goal 0).
// Compare medians of interleaved repetitions:
//   StylingToolsBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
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
        auto* made = new ScriptProbeLoops("StylingToolsBench",
                                          {VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.UI.dll", STYLING_BENCH_GAME_ASSEMBLY,
                                           STYLING_BENCH_PROBE_ASSEMBLY},
                                          "StylingToolsBenchProbe.dll", "StylingLoop");
        RegisterScriptTimeBindings();
        made->Setup();
        if (made->made != kStrands)
            std::abort();
        return made;
    }();
    return *loops;
}

void RunLoop(benchmark::State& state, const char* name) { GetLoops().Run(state, name, 1); }

void BM_CombApply300(benchmark::State& state) { RunLoop(state, "Comb"); }
void BM_CombFloorPlainLoop300(benchmark::State& state) { RunLoop(state, "CombFloor"); }
void BM_ColourApply300(benchmark::State& state) { RunLoop(state, "Colour"); }
void BM_ColourFloorPlainLoop300(benchmark::State& state) { RunLoop(state, "ColourFloor"); }

BENCHMARK(BM_CombApply300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CombFloorPlainLoop300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColourApply300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColourFloorPlainLoop300)->Unit(benchmark::kMicrosecond);
}
