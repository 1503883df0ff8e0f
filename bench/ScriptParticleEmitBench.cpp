// ParticleSystem.Emit (EmitParams, 1) from script against the engine's
// explicit emission called natively with the same record, in the same run:
// 1000 single-particle emissions a pass, the system emptied natively before
// each pass (outside the timing). The script row also reports the bytes its
// heap handed out per call (0 expected). Compare medians of interleaved
// repetitions:
//   ScriptParticleEmitBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

// A failed set-up stops the run, naming the step.
#define VELMO_BENCH_REQUIRE(condition)                                                  \
    do                                                                                  \
    {                                                                                   \
        if (!(condition))                                                               \
        {                                                                               \
            std::fprintf(stderr, "ScriptParticleEmitBench: %s failed\n", #condition);  \
            std::abort();                                                               \
        }                                                                               \
    } while (false)

namespace
{
const int kCallsPerPass = 1000;

struct Engine
{
    ParticleSystem* system = nullptr;
    ScriptingMethod* emit = nullptr;
    ParticleEmitParams params;

    Engine()
    {
        ScriptManager* manager = StartScriptHostBenchEngine("ScriptParticleEmitBench");
        SetManagerInContext(kScriptManagerSlot, manager);
        GameObject* gameObject = CreateGameObject("Emitter", "Transform", "ParticleSystem", nullptr);
        VELMO_BENCH_REQUIRE(gameObject != nullptr);
        system = static_cast<ParticleSystem*>(gameObject->FindComponentExactClassID(kClassParticleSystem));
        VELMO_BENCH_REQUIRE(system != nullptr);
        system->GetInitialModule().maxNumParticles = kCallsPerPass;

        ScriptingClass* loop = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "ParticleEmitLoop");
        VELMO_BENCH_REQUIRE(loop != nullptr);
        ScriptingInvocation prepare(scripting::GetMethodByName(loop, "Prepare", 1));
        prepare.arguments.AddObject(GetManagedWrapper(system));
        prepare.Invoke();
        VELMO_BENCH_REQUIRE(prepare.exception == nullptr);
        emit = scripting::GetMethodByName(loop, "Emit", 1);
        VELMO_BENCH_REQUIRE(emit != nullptr);

        // The record the script's loop hands over.
        std::memset(&params, 0, sizeof(params));
        params.position = Vector3f(1, 2, 3);
        params.positionSet = true;
        params.startColor = ColorRGBA32(200, 120, 90, 255).GetUInt32();
        params.startColorSet = true;
        params.startLifetime = params.remainingLifetime = 5.0f;
        params.startLifetimeSet = true;
    }

    void Empty()
    {
        system->Clear(false, true);
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

void BM_ScriptEmitParamsOne(benchmark::State& state)
{
    Engine& engine = GetEngine();
    double bytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.Empty();
        state.ResumeTiming();
        bytes = RunCountingScriptLoop(engine.emit, kCallsPerPass, 1);
    }
    VELMO_BENCH_REQUIRE(engine.system->GetParticleCount() == size_t(kCallsPerPass));
    state.counters["bytes_per_call"] = bytes; // the loop counts one call a pass
    state.SetItemsProcessed(state.iterations() * kCallsPerPass);
}

// The body's own work: jobs finished (none run here), then the emission.
void BM_NativeEmitWithParamsOne(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.Empty();
        state.ResumeTiming();
        for (int i = 0; i < kCallsPerPass; ++i)
        {
            ParticleSystem::SyncJobs();
            engine.system->EmitWithParams(engine.params, 1);
        }
    }
    VELMO_BENCH_REQUIRE(engine.system->GetParticleCount() == size_t(kCallsPerPass));
    state.SetItemsProcessed(state.iterations() * kCallsPerPass);
}
} // namespace

BENCHMARK(BM_ScriptEmitParamsOne);
BENCHMARK(BM_NativeEmitWithParamsOne);
BENCHMARK_MAIN();
