// The game's update spine: one frame of 1,000 managed components driven by
// their root (its update, late update and tick entries, each invoked as the
// engine invokes them, walking the listeners with their guard and empty
// hooks) against the floor the guard forces: a plain script loop over the
// same components making the same calls (`enabled`, `gameObject.activeSelf`,
// an empty virtual hook) three times, in one invocation. Also the same number
// of components on the engine's own Update and LateUpdate messages (one
// update and one late-update pass). Every row reports the bytes the script
// heap handed out per frame (bytes_per_frame). The goal: at most 1.3x the
// floor, nothing allocated per frame. Compare medians of interleaved repetitions:
//   SpineBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Behaviours/BehaviourManager.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/Player/ScriptTimeBindings.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
const int kComponents = 1000;
const int kPhases = 3;

DelayedCallTime g_Clock;
DelayedCallTime ReadClock()
{
    return g_Clock;
}

ScriptingMethod* FindInClassOrParents(ScriptingClass* klass, const char* name)
{
    for (ScriptingClass* current = klass; current != nullptr; current = scripting::GetClassParent(current))
        if (ScriptingMethod* method = scripting::GetMethodByName(current, name, 0))
            return method;
    return nullptr;
}

struct Engine
{
    ScriptingObject* root = nullptr;
    ScriptingMethod* entries[kPhases] = {};
    ScriptingMethod* floor = nullptr;

    Engine()
    {
        SetManagerInContext(kScriptManagerSlot,
                            StartScriptHostBenchEngine("SpineBench", {SPINE_BENCH_GAME_ASSEMBLY, SPINE_BENCH_PROBE_ASSEMBLY}));
        GetDelayedCallTimeServices().clocks = &ReadClock;
        // The game's root reads Time.frameCount each frame, as in the player.
        RegisterScriptTimeBindings();
        ScriptingClass* loop = FindManagedClass("SpineBenchProbe.dll", "VelmoBench", "SpineLoop");
        ScriptingClass* rootClass = FindManagedClass("SpineBenchProbe.dll", "VelmoBench", "BenchRoot");
        if (loop == nullptr || rootClass == nullptr)
            std::abort();
        ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 1));
        setup.arguments.AddInt(kComponents);
        root = setup.Invoke();
        if (setup.exception != nullptr || root == nullptr)
            std::abort();
        ScriptingInvocation count(scripting::GetMethodByName(loop, "ListenerCount", 0));
        ScriptingObject* listeners = count.Invoke();
        if (listeners == nullptr || *static_cast<int32_t*>(scripting::UnboxValue(listeners)) != kComponents)
            std::abort();
        const char* names[kPhases] = {"Update", "LateUpdate", "FixedTick"};
        for (int i = 0; i < kPhases; ++i)
            if ((entries[i] = FindInClassOrParents(rootClass, names[i])) == nullptr)
                std::abort();
        floor = scripting::GetMethodByName(loop, "Floor", 1);
        if (floor == nullptr)
            std::abort();
        // The engine's own passes register their components on the first one.
        CallBehaviourUpdate();
        CallLateBehaviourUpdate();
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

void BM_SpineFrameOf1000Components(benchmark::State& state)
{
    Engine& engine = GetEngine();
    size_t bytes = 0;
    for (auto _ : state)
    {
        const size_t before = GC_get_total_bytes();
        for (ScriptingMethod* entry : engine.entries)
        {
            ScriptingInvocation invocation(entry);
            invocation.object = engine.root;
            invocation.Invoke();
            if (invocation.exception != nullptr)
                std::abort();
        }
        bytes += GC_get_total_bytes() - before;
    }
    state.counters["bytes_per_frame"] = double(bytes) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kComponents);
}

void BM_FloorFrameOf1000Components(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
        bytes = RunCountingScriptLoop(engine.floor, 1, kPhases * kComponents);
    state.counters["bytes_per_frame"] = bytes;
    state.SetItemsProcessed(state.iterations() * kComponents);
}

void BM_EngineMessagesFrameOf1000Components(benchmark::State& state)
{
    GetEngine();
    size_t bytes = 0;
    for (auto _ : state)
    {
        const size_t before = GC_get_total_bytes();
        CallBehaviourUpdate();
        CallLateBehaviourUpdate();
        bytes += GC_get_total_bytes() - before;
    }
    state.counters["bytes_per_frame"] = double(bytes) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kComponents);
}

BENCHMARK(BM_SpineFrameOf1000Components)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorFrameOf1000Components)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineMessagesFrameOf1000Components)->Unit(benchmark::kMicrosecond);
}
