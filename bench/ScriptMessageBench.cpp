// Send-message and coroutine costs of the script host, each against its peer
// in the same run:
// - "Ping" sent by name to 1,000 game objects with one receiver each
//   (method look-up by name, argument rules, invocation) against calling the
//   same methods directly through the invocation layer;
// - one frame's resumption pass of 10,000 live coroutines that yield null,
//   against the same 10,000 "MoveNext" + "get_Current" calls made directly;
// - component look-up on a game object with 8 components (the Transform, six
//   other behaviours, the wanted one last) from script code, generic, by type
//   and by name, against the native look-up called directly; the script
//   loops report the managed bytes they left allocated ("bytes_per_call").
// Compare medians of interleaved repetitions:
//   ScriptMessageBench --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptCoroutines.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptMessages.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
// Each script-host operation is timed against a more direct route to the same work, on objects
// that one Engine sets up and all benchmarks share. GetEngine builds it on first use, before the
// timed loop, so start-up is not measured. Time stands still unless NextFrame moves the
// hand-driven clock, which the coroutine benchmark does before each resumption pass. Each
// benchmark reports its items per iteration, so that rows with the same unit of work can be
// compared per item.
const int kReceivers = 1000;
const int kCoroutines = 10000;
const int kLookups = 1000;

DelayedCallTime g_Clock;
DelayedCallTime ReadClock()
{
    return g_Clock;
}

// Advances one frame at 60 frames a second and keeps the three times equal, so a delayed call sees
// the same time whichever of them it is measured by. Sixty calls add 60 frames and about one
// second.
void NextFrame()
{
    g_Clock.frameCount += 1;
    g_Clock.frameTime += 1.0 / 60.0;
    g_Clock.fixedTime = g_Clock.activeTime = g_Clock.frameTime;
}

struct Engine
{
    std::vector<GameObject*> receivers;
    std::vector<ScriptBehaviour*> behaviours;
    ScriptingMethod* ping = nullptr;
    ScriptBehaviour* looper = nullptr;
    GameObject* crowded = nullptr;
    ScriptingClass* marker = nullptr;

    Engine()
    {
        StartScriptHostBenchEngine("ScriptMessageBench");
        // Installed before any coroutine starts, so that the scheduling done from here on reads
        // the benchmark's clock.
        GetDelayedCallTimeServices().clocks = &ReadClock;

        ScriptingClass* emptyPing = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "EmptyPing");
        ScriptingClass* looperClass = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "Looper");
        if (emptyPing == nullptr || looperClass == nullptr)
            std::abort();
        ping = scripting::FindMethodWithFlags(emptyPing, "Ping", 0, kSearchInstanceOnly);
        for (int i = 0; i < kReceivers; ++i)
        {
            GameObject* gameObject = CreateGameObjectWithHideFlags("Receiver", true, 0, "Transform", nullptr);
            core_string error;
            // behaviours[i] sits on receivers[i], which lets the direct benchmark reach the same
            // script objects in the same order as the message benchmark.
            behaviours.push_back(static_cast<ScriptBehaviour*>(AddComponentWithRules(*gameObject, kClassScriptBehaviour, emptyPing, &error)));
            receivers.push_back(gameObject);
        }
        GameObject* host = CreateGameObjectWithHideFlags("Looper", true, 0, "Transform", nullptr);
        core_string error;
        looper = static_cast<ScriptBehaviour*>(AddComponentWithRules(*host, kClassScriptBehaviour, looperClass, &error));
        ScriptingInvocation start(scripting::GetMethodByName(looperClass, "StartLoops", 1));
        start.object = looper->GetScriptObject();
        start.arguments.AddInt(kCoroutines);
        start.Invoke();
        // This proves only that at least one coroutine is alive after the start, not that all
        // 10,000 are.
        if (looper->GetActiveCoroutines().IsEmpty())
            std::abort();

        crowded = CreateGameObjectWithHideFlags("Crowded", true, 0, "Transform", nullptr);
        ScriptingClass* empty = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "EmptyBehaviour");
        marker = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "Marker");
        for (int i = 0; i < 6; ++i)
            AddComponentWithRules(*crowded, kClassScriptBehaviour, empty, &error);
        AddComponentWithRules(*crowded, kClassScriptBehaviour, marker, &error);
        // One Transform, six empty behaviours and the marker make 8. The marker is added last, so
        // a search in component order passes seven others first; a failed add would shorten that
        // search and is caught here.
        if (crowded->GetComponentCount() != 8)
            std::abort();
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

void BM_SendMessageTo1000Receivers(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
        for (GameObject* gameObject : engine.receivers)
            benchmark::DoNotOptimize(SendMessageToGameObject(*gameObject, "Ping", nullptr));
    state.SetItemsProcessed(state.iterations() * kReceivers);
}

void BM_DirectInvocationOf1000Receivers(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
        for (ScriptBehaviour* behaviour : engine.behaviours)
        {
            // A new invocation is built for each call, so its set-up is part of the measured cost.
            ScriptingInvocation invocation(engine.ping);
            invocation.object = behaviour->GetScriptObject();
            invocation.objectInstanceIDContextForException = behaviour->GetInstanceID();
            benchmark::DoNotOptimize(invocation.Invoke());
        }
    state.SetItemsProcessed(state.iterations() * kReceivers);
}

void BM_ResumeFrameOf10000Coroutines(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
    {
        NextFrame();
        CallDelayedCalls(kDelayedCallAfterUpdate);
    }
    // Had every coroutine ended, the loop would have timed empty passes. The check comes after the
    // loop to keep it out of the measurement.
    if (engine.looper->GetActiveCoroutines().IsEmpty())
        state.SkipWithError("the coroutines ended");
    state.SetItemsProcessed(state.iterations() * kCoroutines);
}

// The two script calls of each step alone, on the same enumerators.
void BM_DirectStepsOf10000Enumerators(benchmark::State& state)
{
    Engine& engine = GetEngine();
    std::vector<Coroutine*> records;
    // The records are gathered before timing, so walking the linked list costs the loop nothing.
    // The raw pointers stay usable because the loop calls the enumerators directly and runs no
    // delayed calls that could finish a coroutine.
    for (Coroutine* c = engine.looper->GetActiveCoroutines().first; c != nullptr; c = c->next)
        records.push_back(c);
    for (auto _ : state)
        for (Coroutine* c : records)
        {
            // MoveNext comes first because an enumerator's current value is defined only after a
            // step. The pair counts as one item, matching one resumed coroutine in the benchmark
            // above.
            ScriptingInvocation moveNext(c->moveNext);
            moveNext.object = c->enumerator;
            benchmark::DoNotOptimize(moveNext.InvokeBoolean());
            ScriptingInvocation current(c->current);
            current.object = c->enumerator;
            benchmark::DoNotOptimize(current.Invoke());
        }
    state.SetItemsProcessed(state.iterations() * kCoroutines);
}

// One script call runs the whole loop of look-ups.
void RunLookupLoop(benchmark::State& state, const char* loop, bool onComponent)
{
    Engine& engine = GetEngine();
    ScriptingMethod* method = FindManagedMethod("ScriptHostProbe.dll", "VelmoProbe", "LookupLoops", loop);
    // Both choices lead to the same crowded game object: either the object itself or its Transform
    // is handed to the script loop, according to what that loop takes. The cast gives the two
    // branches a common pointer type.
    Object* receiver = onComponent ? static_cast<Object*>(engine.crowded->GetTransformComponent()) : engine.crowded;
    int64_t bytes = 0;
    for (auto _ : state)
    {
        ScriptingInvocation invocation(method);
        invocation.arguments.AddObject(GetManagedWrapper(receiver));
        invocation.arguments.AddInt(kLookups);
        ScriptingObject* result = invocation.Invoke();
        // A null result has no byte count to unbox, so the run is marked as failed and left before
        // any counter is set.
        if (result == nullptr)
        {
            state.SkipWithError("the look-up loop failed");
            return;
        }
        bytes += *static_cast<int64_t*>(scripting::UnboxValue(result));
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    // Each script call returns the bytes for its whole loop, so the sum is divided by iterations
    // times look-ups: 5 iterations of 40,000 bytes each give 200,000 / 5,000 = 40 bytes per
    // look-up.
    state.counters["bytes_per_call"] = static_cast<double>(bytes) / static_cast<double>(state.iterations() * kLookups);
}

void BM_ScriptGetComponentGeneric(benchmark::State& state) { RunLookupLoop(state, "Generic", false); }
void BM_ScriptGetComponentByType(benchmark::State& state) { RunLookupLoop(state, "ByType", false); }
void BM_ScriptGetComponentByName(benchmark::State& state) { RunLookupLoop(state, "ByName", true); }

// The native look-up the script calls end in, called directly.
void BM_NativeComponentLookup(benchmark::State& state)
{
    // Searches the same crowded object for the same marker class, with as many look-ups per
    // iteration as the script loops, so the difference per item is the cost of going through
    // script.
    Engine& engine = GetEngine();
    for (auto _ : state)
        for (int i = 0; i < kLookups; ++i)
            benchmark::DoNotOptimize(GetComponentByClassOrScript(*engine.crowded, kClassScriptBehaviour, engine.marker));
    state.SetItemsProcessed(state.iterations() * kLookups);
}
}

// The order of registration does not matter for set-up, since whichever benchmark runs first
// builds the shared Engine.
BENCHMARK(BM_SendMessageTo1000Receivers);
BENCHMARK(BM_DirectInvocationOf1000Receivers);
BENCHMARK(BM_ResumeFrameOf10000Coroutines);
BENCHMARK(BM_DirectStepsOf10000Enumerators);
BENCHMARK(BM_ScriptGetComponentGeneric);
BENCHMARK(BM_ScriptGetComponentByType);
BENCHMARK(BM_ScriptGetComponentByName);
BENCHMARK(BM_NativeComponentLookup);
