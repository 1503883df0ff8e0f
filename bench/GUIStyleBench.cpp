// A repaint of 200 GUIStyle.Draw calls from script code (background and a
// cached one-word text each) against its floor in the same run: the same
// texture quads and text-mesh draws, issued natively from the rectangles the
// first scripted pass recorded. Both run on the recording fake device.
//
// A third row adds to the floor what a style cannot precompute: the
// background and font looked up by ID and the text request matched in the
// generator cache.
// Goal: the scripted repaint at most 1.5x its floor. Compare medians of
// interleaved repetitions:
//   GUIStyleBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/BenchFont.h"
#include "bench/GUIScriptBenchEngine.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/ImmediateGUI/GUIClipStack.h"
#include "Runtime/ImmediateGUI/GUIDrawing.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/ImmediateGUI/GUIStyle.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/FontFacesInternal.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
void RecordDraw(const GUIDrawRecord& record, void* draws)
{
    static_cast<std::vector<GUIDrawRecord>*>(draws)->push_back(record);
}

struct Engine
{
    ScopedFakeGfxDevice device;
    ScriptingMethod* repaint = nullptr;
    std::vector<GUIDrawRecord> draws;
    Texture2D* background = nullptr;
    GUIStyle floorStyle; // the font the floor's text draws take
    TextRenderingPrivate::TextMeshGenerator* generator = nullptr;

    Engine()
    {
        StartGUIScriptBenchEngine("GUIStyleBench", {IMMEDIATE_GUI_PROBE_ASSEMBLY});
        background = MakeBenchObject<Texture2D>();
        if (!background->InitTexture(16, 16, kTexFormatARGB32, 0))
            std::abort();
        auto* font = MakeBenchFont(VELMO_DEJAVU_DIR "/DejaVuSans.ttf", "DejaVu Sans", 16);
        floorStyle.m_Font = font->GetInstanceID();

        ScriptingClass* draws = FindManagedClass("ImmediateGUIProbe.dll", "VelmoGUIProbe", "StyleDraws");
        if (draws == nullptr)
            std::abort();
        repaint = scripting::GetMethodByName(draws, "Repaint", 0);
        ScriptingInvocation setup(scripting::GetMethodByName(draws, "Setup", 2));
        setup.Arguments().AddObject(GetManagedWrapper(background));
        setup.Arguments().AddObject(GetManagedWrapper(font));
        setup.Invoke();
        if (repaint == nullptr || setup.exception != nullptr)
            std::abort();

        // The first pass, recorded: what the floor replays.
        SetGUIDrawRecorder(&RecordDraw, &this->draws);
        Repaint();
        SetGUIDrawRecorder(nullptr, nullptr);
        if (this->draws.size() != 400 || GetGUITextureClipMaterial() == nullptr || GetGUITextClipMaterial() == nullptr)
            std::abort();
        GUIContentRecord content;
        content.text = UTF16String("Salon");
        generator = floorStyle.GetTextGenerator(GetGUIState(0), Rectf(0, 0, 80, 24), content, ColorRGBAf(1, 1, 1, 1));
        if (generator == nullptr)
            std::abort();
    }

    void BeginRepaint()
    {
        GUIState& state = GetGUIState(0);
        InputEvent& event = state.CurrentEvent();
        event = InputEvent::Cleared(0);
        event.type = kGUIEventRepaint;
        state.clip.Begin(event);
    }

    void Repaint()
    {
        BeginRepaint();
        ScriptingInvocationNoArgs call(repaint);
        call.Invoke();
        ClearFakeGfxDeviceCalls(device.Get());
    }

    void Floor()
    {
        BeginRepaint();
        const Rectf& visible = GetGUIState(0).clip.GetVisibleRect();
        const ColorRGBAf white(1, 1, 1, 1);
        for (const GUIDrawRecord& d : draws)
        {
            SetGUIClipRect(visible);
            if (d.text)
                DrawGUIText(floorStyle, d.rect, *generator, white);
            else
                DrawGUITextureWithBorders(d.rect, background, white, d.left, d.right, d.top, d.bottom);
        }
        ClearFakeGfxDeviceCalls(device.Get());
    }

    // The floor plus what a style cannot precompute: the background and font
    // looked up by instance ID and the text request matched in the cache.
    void FloorWithLookups()
    {
        BeginRepaint();
        GUIState& state = GetGUIState(0);
        const Rectf& visible = state.clip.GetVisibleRect();
        const ColorRGBAf white(1, 1, 1, 1);
        const InstanceID backgroundID = background->GetInstanceID();
        GUIContentRecord content;
        content.text = UTF16String("Salon");
        for (const GUIDrawRecord& d : draws)
        {
            SetGUIClipRect(visible);
            if (d.text)
            {
                TextRenderingPrivate::TextMeshGenerator* g =
                    floorStyle.GetTextGenerator(state, Rectf(0, 0, 80, 24), content, white);
                DrawGUIText(floorStyle, d.rect, *g, white);
            }
            else
                DrawGUITextureWithBorders(d.rect, ObjectCast<Texture>(DereferenceInstanceID(backgroundID)), white,
                                          d.left, d.right, d.top, d.bottom);
        }
        ClearFakeGfxDeviceCalls(device.Get());
    }
};

Engine& GetEngine()
{
    static Engine* engine = new Engine();
    return *engine;
}

void BM_StyleDrawsFromScript(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
        engine.Repaint();
    state.counters["draws"] = double(engine.draws.size());
}
BENCHMARK(BM_StyleDrawsFromScript);

void BM_StyleDrawsFloor(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
        engine.Floor();
    state.counters["draws"] = double(engine.draws.size());
}
BENCHMARK(BM_StyleDrawsFloor);

void BM_StyleDrawsFloorWithLookups(benchmark::State& state)
{
    Engine& engine = GetEngine();
    for (auto _ : state)
        engine.FloorWithLookups();
    state.counters["draws"] = double(engine.draws.size());
}
BENCHMARK(BM_StyleDrawsFloorWithLookups);
}
