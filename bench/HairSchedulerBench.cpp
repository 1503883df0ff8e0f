// The salon customer's hair step (120 strands) through the hair update
// scheduler, in one run:
// - posted to the game's worker pool and awaited, against the same step
//   inline plus the floor, an empty job's round trip through the same pool:
//   goal at most inline + 1.2x that floor; and the floor of awaiting a job
//   as long as the step (a busy job of the inline step's length, counter
//   job_ns), whose round trip includes the waiting thread's sleep and wake;
// - the main thread's time per frame on each path: inline it is the whole
//   step; posted it is the time inside the scheduler while the frame does
//   1 ms of other work (counter main_ns_per_frame); a main thread that
//   waits runs the step's ranges no worker has begun (counter main_share,
//   thousandths of the ranges it ran);
// - the step and the upload alone, the step also timed on a worker, and the
//   posted path's parts handed over one after the other without the
//   scheduler (the upload of the array the worker writes, then the bare step
//   posted and awaited): the scheduler instead sends a copy the worker
//   staged, while the worker wakes and steps.
// Every row reports the bytes the script heap handed out per pass.
// Compare medians of interleaved repetitions:
//   HairSchedulerBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <cstdlib>
#include <cstring>

#include "bench/ScriptProbeLoops.h"
#include "Runtime/Player/ScriptTimeBindings.h"

namespace
{
const int kStrands = 120;

ScriptProbeLoops& GetLoops()
{
    static ScriptProbeLoops* loops = [] {
        auto* made = new ScriptProbeLoops("HairSchedulerBench",
                                          {VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.UI.dll",
                                           HAIR_SCHEDULER_BENCH_GAME_ASSEMBLY, HAIR_SCHEDULER_BENCH_PROBE_ASSEMBLY},
                                          "HairSchedulerBenchProbe.dll", "SchedulerLoop");
        RegisterScriptTimeBindings();
        made->Setup();
        if (made->made != kStrands)
            std::abort();
        return made;
    }();
    return *loops;
}

int ReadCount(const char* method)
{
    ScriptingInvocation read(GetLoops().Method(method));
    read.arguments.AddInt(0);
    ScriptingObject* result = read.Invoke();
    if (read.exception != nullptr || result == nullptr)
        std::abort();
    int32_t nanos = 0;
    std::memcpy(&nanos, scripting::UnboxValue(result), sizeof(nanos));
    return nanos;
}

// Inline, the main thread spends the whole row on the step.
void BM_HairStepInline120(benchmark::State& state) { GetLoops().Run(state, "Inline", 1); }
// The main thread posts, then waits: it runs the ranges no worker has begun
// (counter main_share, thousandths of the ranges) and is busy the whole row.
void BM_HairStepPostedAwaited120(benchmark::State& state)
{
    ReadCount("MainThreadShare");
    GetLoops().Run(state, "PostedAwaited", 1);
    state.counters["main_share"] = ReadCount("MainThreadShare");
}
void BM_EmptyJobRoundTripFloor(benchmark::State& state) { GetLoops().Run(state, "EmptyJobRoundTrip", 1); }
// The floor of awaiting a job as long as the step: the job's own length
// (counter job_ns) is in the row's time, the rest is the round trip.
void BM_StepLongJobRoundTripFloor(benchmark::State& state)
{
    const int length = ReadCount("MeasureStepLength");
    GetLoops().Run(state, "StepLongJobRoundTrip", 1);
    state.counters["job_ns"] = length;
}
void BM_HairFramePostedMainThread120(benchmark::State& state)
{
    ReadCount("MainThreadNanos");
    ReadCount("MainThreadShare");
    GetLoops().Run(state, "PostedMainThread", 1);
    state.counters["main_ns_per_frame"] = ReadCount("MainThreadNanos");
    state.counters["main_share"] = ReadCount("MainThreadShare");
}

// The two halves of a frame's work: the step alone (on the main thread, and
// as a job timed on its worker, counter worker_ns_per_step) and the upload.
void BM_StepAlone120(benchmark::State& state) { GetLoops().Run(state, "StepOnly", 1); }
void BM_StepAloneOnWorker120(benchmark::State& state)
{
    ReadCount("WorkerStepNanos");
    GetLoops().Run(state, "StepOnWorker", 1);
    state.counters["worker_ns_per_step"] = ReadCount("WorkerStepNanos");
}
void BM_UploadAlone120(benchmark::State& state) { GetLoops().Run(state, "UploadOnly", 1); }
// The posted path's parts without the scheduler, one after the other: the
// upload of the last step's mesh from the array the worker writes, then the
// bare step posted and awaited.
void BM_UploadThenStepOnWorker120(benchmark::State& state)
{
    ReadCount("WorkerStepNanos");
    GetLoops().Run(state, "UploadThenStepOnWorker", 1);
    state.counters["worker_ns_per_step"] = ReadCount("WorkerStepNanos");
}
BENCHMARK(BM_StepAlone120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepAloneOnWorker120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadAlone120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadThenStepOnWorker120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HairStepInline120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HairStepPostedAwaited120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyJobRoundTripFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepLongJobRoundTripFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HairFramePostedMainThread120)->Unit(benchmark::kMicrosecond);
}
