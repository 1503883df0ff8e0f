// Runs the immediate-mode GUI's script-side tests inside the embedded runtime:
//   ImmediateGUIScriptTestHost <assembly folder> <test assembly>
// The engine starts without graphics with the GUI's internal calls and module
// as the shell registers them; VelmoEngineTests.GUINative queues events and
// reports what the native GUI states read.
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/ImmediateGUI/GUIDrawing.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/Tests/Host/ScriptTestAssemblyRun.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/Utilities/RuntimeUtilities.h"

namespace
{
void PushEvent(int32_t type, int32_t keyCode, int32_t character, int32_t modifiers)
{
    InputEvent event = InputEvent::Cleared(0);
    event.type = type;
    event.keyCode = uint16_t(keyCode);
    event.character = uint16_t(character);
    event.modifiers = modifiers;
    GetGUIEventQueue().Push(event);
}

int32_t QueuedCount()
{
    return GetGUIEventQueue().GetCount();
}

int32_t CurrentRecordDisplay(int32_t display)
{
    return IsValidGUIDisplay(display) ? GetGUIState(display).CurrentEvent().displayIndex : -1;
}

ScriptingBool SameRecord(int32_t a, int32_t b)
{
    if (!IsValidGUIDisplay(a) || !IsValidGUIDisplay(b))
        return 0;
    return &GetGUIState(a).CurrentEvent() == &GetGUIState(b).CurrentEvent() ? 1 : 0;
}

// One OnGUI pass on display 0 run by the test itself: the event of the type
// with the mouse at (x, y) and the delta becomes the current record, the
// depth and control IDs are those of a behaviour's pass, draws are recorded.
ControlIDList s_PassIDs;
dynamic_array<GUIDrawRecord> s_Draws;

void RecordDraw(const GUIDrawRecord& record, void*)
{
    s_Draws.push_back(record);
}

void BeginPass(int32_t type, float x, float y, float dx, float dy)
{
    GUIState& state = GetGUIState(0);
    InputEvent event = InputEvent::Cleared(0);
    event.type = type;
    event.mousePosition = Vector2f(x, y);
    event.delta = Vector2f(dx, dy);
    state.AssignCurrentEvent(event);
    state.clip.Begin(state.CurrentEvent());
    state.BeginOnGUI(s_PassIDs);
    s_Draws.clear();
    SetGUIDrawRecorder(&RecordDraw, nullptr);
}

void EndPass()
{
    GUIState& state = GetGUIState(0);
    state.EndOnGUI();
    state.clip.End(state.CurrentEvent());
    SetGUIDrawRecorder(nullptr, nullptr);
}

int32_t CurrentType()
{
    return GetGUIState(0).CurrentEvent().type;
}

int32_t MouseUsed()
{
    return GetGUIState(0).mouseUsed;
}

int32_t DrawCount()
{
    return int32_t(s_Draws.size());
}

// The texture of draw i (0 for text, -1 past the end).
int32_t DrawTexture(int32_t i)
{
    return i >= 0 && size_t(i) < s_Draws.size() ? s_Draws[size_t(i)].texture : -1;
}

// The colour of draw i as 0xRRGGBBAA (0 past the end).
uint32_t DrawColor(int32_t i)
{
    if (i < 0 || size_t(i) >= s_Draws.size())
        return 0;
    const ColorRGBA32& c = s_Draws[size_t(i)].color;
    return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | uint32_t(c.a);
}

void DrawRect(int32_t i, Rectf* out)
{
    *out = i >= 0 && size_t(i) < s_Draws.size() ? s_Draws[size_t(i)].rect : Rectf(0, 0, 0, 0);
}

// The screen rectangle of the innermost clip; the clip count is returned.
int32_t TopClip(Rectf* out)
{
    const GUIClipStack& clip = GetGUIState(0).clip;
    *out = clip.GetRecordCount() > 0 ? clip.GetTop().screenRect : Rectf(0, 0, 0, 0);
    return clip.GetRecordCount();
}

// A font of that line spacing and size (no glyphs), for line heights.
ScriptingObject* MakeFont(float lineSpacing, int32_t size)
{
    auto* font = static_cast<TextRenderingPrivate::Font*>(
        ProduceObject(TextRenderingPrivate::Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (font == nullptr)
        return nullptr;
    font->ResetToDefaults();
    font->SetLineSpacing(lineSpacing);
    font->SetFontSize(size);
    return GetManagedWrapper(font);
}

// The engine's copy buffer, seen from outside the GUI.
ScriptingObject* EngineCopyBuffer()
{
    return scripting::NewManagedString(GetSystemCopyBuffer().c_str());
}

void SetEngineCopyBuffer(ScriptingObject* text)
{
    SetSystemCopyBuffer(scripting::ManagedStringToString(text).c_str());
}

int RunTests(const char* folder, const char* testAssembly)
{
    RegisterScriptBindings();
    RegisterIMGUIBindings();
    scripting::RegisterInternalCall("VelmoEngineTests.GUINative::PushEvent", reinterpret_cast<const void*>(&PushEvent));
    scripting::RegisterInternalCall("VelmoEngineTests.GUINative::QueuedCount", reinterpret_cast<const void*>(&QueuedCount));
    scripting::RegisterInternalCall("VelmoEngineTests.GUINative::CurrentRecordDisplay", reinterpret_cast<const void*>(&CurrentRecordDisplay));
    scripting::RegisterInternalCall("VelmoEngineTests.GUINative::SameRecord", reinterpret_cast<const void*>(&SameRecord));
    scripting::RegisterInternalCall("VelmoEngineTests.GUINative::EngineCopyBuffer", reinterpret_cast<const void*>(&EngineCopyBuffer));
    scripting::RegisterInternalCall("VelmoEngineTests.GUINative::SetEngineCopyBuffer", reinterpret_cast<const void*>(&SetEngineCopyBuffer));
    scripting::RegisterInternalCall("VelmoEngineTests.GUIStyleNative::MakeFont", reinterpret_cast<const void*>(&MakeFont));
    const struct
    {
        const char* name;
        const void* function;
    } kPassCalls[] = {
        {"VelmoEngineTests.GUIPass::Begin", reinterpret_cast<const void*>(&BeginPass)},
        {"VelmoEngineTests.GUIPass::End", reinterpret_cast<const void*>(&EndPass)},
        {"VelmoEngineTests.GUIPass::CurrentType", reinterpret_cast<const void*>(&CurrentType)},
        {"VelmoEngineTests.GUIPass::MouseUsed", reinterpret_cast<const void*>(&MouseUsed)},
        {"VelmoEngineTests.GUIPass::DrawCount", reinterpret_cast<const void*>(&DrawCount)},
        {"VelmoEngineTests.GUIPass::DrawTexture", reinterpret_cast<const void*>(&DrawTexture)},
        {"VelmoEngineTests.GUIPass::DrawRect", reinterpret_cast<const void*>(&DrawRect)},
        {"VelmoEngineTests.GUIPass::DrawColor", reinterpret_cast<const void*>(&DrawColor)},
        {"VelmoEngineTests.GUIPass::TopClip", reinterpret_cast<const void*>(&TopClip)},
    };
    for (const auto& call : kPassCalls)
        scripting::RegisterInternalCall(call.name, call.function);
    CreateIMGUIModule();
    if (!InitializeScriptHost(folder))
        return 1;
    const int status = RunScriptTestAssembly("ImmediateGUIScriptTestHost", folder, testAssembly);
    GetGUIEventQueue().Clear();
    s_Draws = dynamic_array<GUIDrawRecord>();
    s_PassIDs = ControlIDList();
    DestroyIMGUIModule();
    std::fflush(stdout);
    ShutdownScriptHost();
    return status;
}
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return ScriptTestHostMain(argc, argv, &RunTests);
    // As ScriptTestHostMain, with the font class for the style tests.
    RuntimeInitialize();
    RegisterTextRenderingModule();
    RegisterAllClassCallbacks();
    InitializeAllClasses();
    InitializeManagerContextClassIDs();
    const int status = RunTests(argv[1], argv[2]);
    RuntimeCleanup();
    return status;
}
