// 200 UI texts of 40 characters whose strings change every pass, set from
// script and rebuilt by the canvas pass (Canvas.ForceUpdateCanvases), against
// their floor in the same run: a plain script loop doing for each label
// TextGenerator.Populate and GetVertices of the same strings, the quads
// copied into a vertex helper, with the engine calls a text's rebuild makes
// (listed in the probe's Floor). The calls are counted, not claimed: a child
// process wraps them in counting bodies, runs one pass of each and stops the
// benchmark unless every count agrees (the timed runs here are unwrapped);
// the probe's set-up stops unless the floor builds a label's vertices as its
// text does. Each row reports the script heap's bytes per pass
// (bytes_per_call; the strings are made once).
// Goal: the text rebuild within 1.3x its floor. Compare medians of
// interleaved repetitions:
//   UITextBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include "bench/BenchFont.h"
#include "bench/BenchScreen.h"
#include "bench/CountedInternalCalls.h"
#include "bench/UIScriptBench.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/UI/CanvasManagerImpl.h"

namespace
{
const int kPassesPerIteration = 4;
const int kLabels = 200;

// The engine calls of a label's rebuild, but for Populate (one a label on
// both sides: the probe checks the vertices it leaves) and the component
// queries (the script host registers them as it starts, past the wrapping).
void CountTextCalls()
{
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.Behaviour::get_isActiveAndEnabled", ScriptingBool, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.Transform::get_parentInternal", ScriptingObject*, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.CanvasRenderer::get_cull", ScriptingBool, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectTransform::INTERNAL_get_rect", void, ScriptingObject*, Rectf*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.RectTransform::INTERNAL_get_pivot", void, ScriptingObject*, Vector2f*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.Font::get_dynamic", ScriptingBool, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.Canvas::get_scaleFactor", float, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.Canvas::get_pixelPerfect", ScriptingBool, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.TextGenerator::GetVerticesInternal", void, ScriptingObject*, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.Mesh::Clear", void, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.Mesh::SetVerticesInternal", void, ScriptingObject*, ScriptingObject*);
    VELMO_COUNT_INTERNAL_CALL("VelmoEngine.CanvasRenderer::SetMesh", void, ScriptingObject*, ScriptingObject*);
}

struct Loop
{
    ScriptingMethod* rebuild = nullptr;
    ScriptingMethod* floor = nullptr;
};

Loop StartEngine(bool counted)
{
    RegisterTextRenderingModule();
    ScriptingClass* loop = StartUIScriptBenchEngine("UITextBench", UI_TEXT_BENCH_PROBE_ASSEMBLY, "UITextBenchProbe.dll", "UITextLoop",
                                                    [counted](const std::filesystem::path&) {
                                                        if (counted)
                                                            CountTextCalls();
                                                    });
    SetScreenManagerFactory(&MakeBenchScreen);
    CreateScreenManager();
    UI::InitializeCanvasManager();
    TextRenderingPrivate::Font* font = MakeBenchFont(VELMO_DEJAVU_DIR "/DejaVuSans.ttf", "DejaVu Sans", 16);
    ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 1));
    setup.Arguments().AddObject(GetManagedWrapper(font));
    setup.Invoke();
    if (setup.exception != nullptr)
        std::abort();
    return Loop{UIScriptBenchMethod(loop, "RebuildPass"), UIScriptBenchMethod(loop, "Floor")};
}

bool FloorMakesTheRebuildsCalls()
{
    const Loop loop = StartEngine(true);
    return RunAndFloorMakeTheSameCalls("UITextBench", loop.rebuild, loop.floor, kLabels);
}

struct Engine
{
    Loop loop;

    Engine()
    {
        RunCheckInChildProcess("UITextBench", &FloorMakesTheRebuildsCalls);
        loop = StartEngine(false);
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
        bytes = RunUIScriptBenchLoop(method, kPassesPerIteration, kLabels);
    ReportUIScriptBench(state, bytes, kPassesPerIteration);
}

void BM_TextRebuild(benchmark::State& state)
{
    Run(state, GetEngine().loop.rebuild);
}

void BM_TextRebuildFloor(benchmark::State& state)
{
    Run(state, GetEngine().loop.floor);
}

BENCHMARK(BM_TextRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextRebuildFloor)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
