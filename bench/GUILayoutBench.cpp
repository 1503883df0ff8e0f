// GUILayoutUtility.RunLayout over a column of 25 rows of 20 items, from
// script code, against its floor in the same run: a script loop over the same
// items in plain arrays doing the same measuring and placing arithmetic, with
// the same style and offset internal calls in the same numbers. The numbers
// are counted, not claimed: a child process wraps each of those calls in a
// counting body, runs one pass of each and stops the benchmark unless every
// count agrees (the timed runs here are unwrapped). The probe's set-up also
// stops unless the floor places every row and item where RunLayout does.
//
// Also one frame of 20 behaviours with 50 GUILayout.Button each
// (GUIManager::RepaintDisplay: a layout event and a repaint per behaviour) on
// the fake device, with the script heap's bytes per frame.
// Goal: RunLayout at most 1.5x its floor. Compare medians of interleaved
// repetitions:
//   GUILayoutBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/BenchScreen.h"
#include "bench/CountedInternalCalls.h"
#include "bench/GUIScriptBenchEngine.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/ImmediateGUI/GUIDrawing.h"
#include "Runtime/ImmediateGUI/GUIManager.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
const int kItems = 25 * 20;
const int kPassesPerIteration = 4;
const int kBehaviours = 20;
const int kButtons = 50;
const char kProbe[] = "GUILayoutBenchProbe.dll";

// Every style and offset call the layout can make, and the screen's scale.
void CountLayoutCalls()
{
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectOffset::get_left", int32_t, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectOffset::get_right", int32_t, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectOffset::get_top", int32_t, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectOffset::get_bottom", int32_t, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectOffset::get_horizontal", int32_t, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectOffset::get_vertical", int32_t, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectOffset::set_left", void, ScriptingObject*, int32_t);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectOffset::set_right", void, ScriptingObject*, int32_t);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectOffset::set_top", void, ScriptingObject*, int32_t);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectOffset::set_bottom", void, ScriptingObject*, int32_t);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectOffset::Init", void, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.GUIStyle::GetRectOffsetPtr", void*, ScriptingObject*, int32_t);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.GUIStyle::get_fixedWidth", float, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.GUIStyle::get_fixedHeight", float, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.GUIStyle::get_stretchWidth", ScriptingBool, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.GUIStyle::get_stretchHeight", ScriptingBool, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.GUIStyle::set_stretchWidth", void, ScriptingObject*, ScriptingBool);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.GUIStyle::get_wordWrap", ScriptingBool, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.GUIUtility::Internal_GetPixelsPerPoint", float);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.Screen::get_width", int32_t);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.Screen::get_height", int32_t);
}

void RecordDraw(const GUIDrawRecord& record, void* draws)
{
    static_cast<std::vector<GUIDrawRecord>*>(draws)->push_back(record);
}

struct Loop
{
    ScriptingMethod* layout = nullptr;
    ScriptingMethod* floor = nullptr;
};

Loop StartEngine(bool counted)
{
    SetScreenManagerFactory(&MakeBenchScreen);
    CreateScreenManager();
    StartGUIScriptBenchEngine("GUILayoutBench", {GUI_LAYOUT_BENCH_PROBE_ASSEMBLY},
                              counted ? std::function<void()>(&CountLayoutCalls) : std::function<void()>());
    ScriptingClass* loop = FindManagedClass(kProbe, "VelmoBench", "GUILayoutLoop");
    if (loop == nullptr)
        std::abort();
    ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 0));
    setup.Invoke();
    Loop methods{scripting::GetMethodByName(loop, "RunLayoutPass", 1), scripting::GetMethodByName(loop, "Floor", 1)};
    if (setup.exception != nullptr || methods.layout == nullptr || methods.floor == nullptr)
        std::abort();
    return methods;
}

bool FloorMakesTheRunsCalls()
{
    const Loop loop = StartEngine(true);
    return RunAndFloorMakeTheSameCalls("GUILayoutBench", loop.layout, loop.floor, kItems);
}

struct CountCheck
{
    CountCheck() { RunCheckInChildProcess("GUILayoutBench", &FloorMakesTheRunsCalls); }
};

struct Engine
{
    CountCheck check; // first: the child starts its runtime before this process does
    ScopedFakeGfxDevice device;
    Loop loop;
    std::vector<GUIDrawRecord> draws;

    Engine()
    {
        loop = StartEngine(false);
        ScriptingClass* buttons = FindManagedClass(kProbe, "VelmoBench", "FiftyLayoutButtons");
        if (buttons == nullptr)
            std::abort();
        for (int i = 0; i < kBehaviours; ++i)
        {
            GameObject* gameObject = CreateGameObjectWithHideFlags("GUI", true, 0, "Transform", nullptr);
            if (AddComponentWithRules(*gameObject, kClassScriptBehaviour, buttons, nullptr) == nullptr)
                std::abort();
        }
        // The first frame runs the behaviours' Start; recorded, its draws
        // show every button drawn, each behaviour's column laid out downwards.
        SetGUIDrawRecorder(&RecordDraw, &draws);
        GUIManager::RepaintDisplay(0);
        SetGUIDrawRecorder(nullptr, nullptr);
        if (draws.size() < size_t(kBehaviours * kButtons) || !(draws[draws.size() / kBehaviours - 1].rect.y > draws[0].rect.y))
            std::abort();
        GUIManager::RepaintDisplay(0);
        if (device->GetCalls().empty())
            std::abort();
        ClearFakeGfxDeviceCalls(device.Get());
    }
};

Engine& GetEngine()
{
    static Engine* engine = new Engine();
    return *engine;
}

void Run(benchmark::State& state, ScriptingMethod* method)
{
    double bytes = 0;
    for (auto _ : state)
        bytes = RunCountingScriptLoop(method, kPassesPerIteration, kItems);
    state.counters["bytes_per_call"] = bytes;
    state.SetItemsProcessed(state.iterations() * kPassesPerIteration);
}

void BM_RunLayout(benchmark::State& state)
{
    Run(state, GetEngine().loop.layout);
}
BENCHMARK(BM_RunLayout)->Unit(benchmark::kMicrosecond);

void BM_RunLayoutFloor(benchmark::State& state)
{
    Run(state, GetEngine().loop.floor);
}
BENCHMARK(BM_RunLayoutFloor)->Unit(benchmark::kMicrosecond);

void BM_FrameOfLayoutButtons(benchmark::State& state)
{
    Engine& engine = GetEngine();
    size_t bytes = 0;
    for (auto _ : state)
    {
        const size_t before = GC_get_total_bytes();
        GUIManager::RepaintDisplay(0);
        bytes += GC_get_total_bytes() - before;
        ClearFakeGfxDeviceCalls(engine.device.Get());
    }
    state.counters["bytes_per_frame"] = double(bytes) / double(state.iterations());
    state.counters["buttons"] = kBehaviours * kButtons;
}
BENCHMARK(BM_FrameOfLayoutButtons)->Unit(benchmark::kMicrosecond);
}
