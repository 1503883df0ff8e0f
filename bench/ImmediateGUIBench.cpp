// One repaint of 20 OnGUI behaviours without layout, each asking for 50
// control IDs, against its floor in the same run: the script invocations and
// internal calls that pass makes, made as empty ones.
//
// The pass makes 61 invocations from native code (the master event made
// current once; per behaviour BeginGUI, OnGUI and EndGUI) and 1022 internal
// calls from script code (2 when the master event becomes current; per
// behaviour 50 GetControlID and EndGUI's Internal_ExitGUI). The floor makes
// the same: per behaviour one empty method, one method calling an empty
// internal call 50 times and one calling it once, plus one calling it twice.
// Goal: the pass at most 1.5x its floor. Compare medians of interleaved
// repetitions:
//   ImmediateGUIBench --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/ImmediateGUI/GUIManager.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
const int kBehaviours = 20;
const int kIDsPerBehaviour = 50;
const int kInvocations = 1 + 3 * kBehaviours;
const int kInternalCalls = 2 + (kIDsPerBehaviour + 1) * kBehaviours;

void EmptyCall() {}

struct Engine
{
    ScriptingMethod* empty = nullptr;
    ScriptingMethod* calls = nullptr;

    Engine()
    {
        StartScriptHostBenchEngine("ImmediateGUIBench", {IMMEDIATE_GUI_PROBE_ASSEMBLY}, [](const std::filesystem::path&) {
            RegisterIMGUIBindings();
            scripting::RegisterInternalCall("VelmoGUIProbe.Floor::EmptyCall", reinterpret_cast<const void*>(&EmptyCall));
        });
        CreateIMGUIModule();

        ScriptingClass* fifty = FindManagedClass("ImmediateGUIProbe.dll", "VelmoGUIProbe", "FiftyControls");
        ScriptingClass* floor = FindManagedClass("ImmediateGUIProbe.dll", "VelmoGUIProbe", "Floor");
        if (fifty == nullptr || floor == nullptr)
            std::abort();
        empty = scripting::GetMethodByName(floor, "Empty", 0);
        calls = scripting::GetMethodByName(floor, "Calls", 1);
        for (int i = 0; i < kBehaviours; ++i)
        {
            GameObject* gameObject = CreateGameObjectWithHideFlags("GUI", true, 0, "Transform", nullptr);
            if (AddComponentWithRules(*gameObject, kClassScriptBehaviour, fifty, nullptr) == nullptr)
                std::abort();
        }
        // The first pass runs the behaviours' Start and hands out every ID.
        GUIManager::RepaintDisplay(0);
        if (GetSharedGUIState().nextControlID != 1 + kBehaviours * kIDsPerBehaviour)
            std::abort();
    }

    void Call(int count)
    {
        ScriptingInvocation invocation(calls);
        invocation.Arguments().AddInt(count);
        invocation.Invoke();
    }
};

Engine& GetEngine()
{
    static Engine* engine = new Engine();
    return *engine;
}

void Count(benchmark::State& state)
{
    state.counters["invocations"] = kInvocations;
    state.counters["internal_calls"] = kInternalCalls;
}

void BM_RepaintPass(benchmark::State& state)
{
    GetEngine();
    for (auto _ : state)
        GUIManager::RepaintDisplay(0);
    Count(state);
}
BENCHMARK(BM_RepaintPass);

void BM_RepaintFloor(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
    {
        engine.Call(2);
        for (int i = 0; i < kBehaviours; ++i)
        {
            ScriptingInvocationNoArgs begin(engine.empty);
            begin.Invoke();
            engine.Call(kIDsPerBehaviour);
            engine.Call(1);
        }
    }
    Count(state);
}
BENCHMARK(BM_RepaintFloor);
}
