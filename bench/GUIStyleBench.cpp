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
#include <filesystem>
#include <string>
#include <fstream>
#include <iterator>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/ImmediateGUI/GUIClipStack.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/ImmediateGUI/GUIDrawing.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/ImmediateGUI/GUIStyle.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/FontFacesInternal.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/Textures/Texture2D.h"
#include "tools/DataBuilder/BuiltinResourcesWriter.h"

namespace
{
template<class T>
T* NewObject()
{
    T* object = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    object->ResetToDefaults();
    return object;
}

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
        RuntimeInitialize();
        RegisterTextRenderingModule();
        RegisterAllClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "GUIStyleBench";
        std::filesystem::create_directories(folder);
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll", folder / "VelmoEngine.dll", overwrite);
        std::filesystem::copy_file(IMMEDIATE_GUI_PROBE_ASSEMBLY, folder / "ImmediateGUIProbe.dll", overwrite);
        // The built-in resources as the player has them: the clip shaders, and
        // the GUI texture shader every texture draw asks for.
        const std::string resources = (folder / "velmo default resources").string();
        core_string error;
        if (GetPersistentManagerPtr() == nullptr)
            InitPersistentManager();
        if (!WriteBuiltinResourcesFile(resources.c_str(), error))
            std::abort();
        GetPersistentManager().SetPathRemap(kBuiltinResourcesPath, resources.c_str());
        InitializeBuiltinResources();
        RegisterScriptBindings();
        RegisterIMGUIBindings();
        if (!InitializeScriptHost(folder.c_str()))
            std::abort();
        auto* manager = static_cast<ScriptManager*>(ProduceObject(kClassScriptManager, 0, kMemScriptManager, kCreateObjectDefault));
        dynamic_array<core_string> names;
        names.push_back("VelmoEngine.dll");
        names.push_back("ImmediateGUIProbe.dll");
        manager->SetAssemblyNames(names);
        manager->InitializeAfterLoad(kAwakeDefault);
        CreateIMGUIModule();
        TextRenderingPrivate::CreateTextRenderingModule();

        background = NewObject<Texture2D>();
        if (!background->InitTexture(16, 16, kTexFormatARGB32, 0))
            std::abort();
        auto* font = NewObject<TextRenderingPrivate::Font>();
        font->SetConvertCase(TextRenderingPrivate::kDynamicFontConvertCase);
        font->SetFontSize(16);
        font->GetFontNames().push_back("DejaVu Sans");
        std::ifstream in(VELMO_DEJAVU_DIR "/DejaVuSans.ttf", std::ios::binary);
        const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        font->GetFontData().assign(data.begin(), data.end());
        font->SetTexturePPtr(PPtr<Texture>(NewObject<Texture2D>()));
        font->InitializeAfterLoad(kAwakeFromLoad);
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
