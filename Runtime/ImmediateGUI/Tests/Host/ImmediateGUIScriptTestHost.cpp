// Runs the immediate-mode GUI's script-side tests inside the embedded runtime:
//   ImmediateGUIScriptTestHost <assembly folder> <test assembly>
// The engine starts without graphics with the GUI's internal calls and module
// as the shell registers them; VelmoEngineTests.GUINative queues events and
// reports what the native GUI states read.
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/Tests/Host/ScriptTestAssemblyRun.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextRenderingModule.h"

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

int RunTests(const char* folder, const char* testAssembly)
{
    RegisterScriptBindings();
    RegisterIMGUIBindings();
    scripting::RegisterInternalCall("VelmoEngineTests.GUINative::PushEvent", reinterpret_cast<const void*>(&PushEvent));
    scripting::RegisterInternalCall("VelmoEngineTests.GUINative::QueuedCount", reinterpret_cast<const void*>(&QueuedCount));
    scripting::RegisterInternalCall("VelmoEngineTests.GUINative::CurrentRecordDisplay", reinterpret_cast<const void*>(&CurrentRecordDisplay));
    scripting::RegisterInternalCall("VelmoEngineTests.GUINative::SameRecord", reinterpret_cast<const void*>(&SameRecord));
    scripting::RegisterInternalCall("VelmoEngineTests.GUIStyleNative::MakeFont", reinterpret_cast<const void*>(&MakeFont));
    CreateIMGUIModule();
    if (!InitializeScriptHost(folder))
        return 1;
    const int status = RunScriptTestAssembly("ImmediateGUIScriptTestHost", folder, testAssembly);
    GetGUIEventQueue().Clear();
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
