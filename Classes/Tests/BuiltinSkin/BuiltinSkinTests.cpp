// The built-in GUI skin of the sample data in a started engine: it loads as
// the engine's GUISkin with the data builder's styles, every GUI pass starts
// with it, and setting the skin to null selects it again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/ImmediateGUI/GUIDrawing.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptGUIStyleField.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/TextRendering/TextRenderingModule.h"

namespace
{
ScriptingClass* EngineClass(const char* name)
{
    return FindManagedClass("VelmoEngine.dll", "VelmoEngine", name);
}

// GUI.skin as OnGUI code reads it (the pass's depth is set by the caller).
ScriptingObject* CurrentSkin()
{
    // A static property: no object is set on the invocation, unlike the GetStyle call below.
    ScriptingInvocationNoArgs get(EngineClass("GUI"), "get_skin");
    return get.Invoke();
}

// A null skin is passed on as a null argument, which is how the last check selects the built-in
// skin.
void SetSkin(ScriptingObject* skin)
{
    ScriptingInvocation set(EngineClass("GUI"), "set_skin");
    set.Arguments().AddObject(skin);
    set.Invoke();
}

// Starts a pass on the script side. CheckBuiltinSkin calls it a second time after setting another
// skin to see the built-in one come back.
void BeginGUI()
{
    ScriptingInvocation begin(EngineClass("GUIUtility"), "BeginGUI");
    begin.Arguments().AddInt(0);
    begin.Arguments().AddInt(0);
    begin.Arguments().AddInt(0);
    begin.Invoke();
}

// The name of the texture a style's state draws, "" for none.
std::string BackgroundName(ScriptingObject* style, int state)
{
    // The style's native record pointer lies directly behind the script object header, so it is
    // copied out from there. A null style leaves it null and gives "".
    void* record = nullptr;
    if (style != nullptr)
        std::memcpy(&record, reinterpret_cast<char*>(style) + kScriptObjectHeaderSize, sizeof(record));
    const ScriptGUIStyleHooks* hooks = GetScriptGUIStyleHooks();
    if (record == nullptr || hooks == nullptr)
        return "";
    ScriptGUIStyleValue value;
    hooks->recordToValue(record, value);
    // The state holds an instance ID, not a pointer. An ID that leads to no named object makes the
    // cast null, which also ends as "".
    const NamedObject* texture = dynamic_cast<const NamedObject*>(DereferenceInstanceID(value.states[state].background));
    return texture != nullptr ? texture->GetName() : "";
}

// Returns 0 or 1 so that calls can be summed into a failure count. The line goes to stderr because
// that is the stream EXPECT_EXIT matches.
int Check(bool condition, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, condition ? "yes" : "NO");
    return condition ? 0 : 1;
}

// Meant for a process of its own, since it starts and cleans up the whole engine. The result is
// cut to 0 or 1 to serve as an exit code.
int CheckBuiltinSkin()
{
    RuntimeInitialize();
    RegisterTextRenderingModule();
    RegisterIMGUIModule();
    const std::filesystem::path data(VELMO_SAMPLE_DATA_PATH);
    // Starts at 1 so that an engine that does not start counts as a failure; the first check
    // overwrites it.
    int failures = 1;
    if (PlayerInitEngineNoGraphics(data.c_str(), data.parent_path().c_str()) && PlayerInitEngineGraphics())
    {
        Object* skin = GetDefaultGUISkin();
        ScriptBehaviour* behaviour = dynamic_cast<ScriptBehaviour*>(skin);
        ScriptingObject* skinObject = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
        failures = Check(skinObject != nullptr && scripting::GetObjectClass(skinObject) == EngineClass("GUISkin"),
                         "the built-in skin is a GUISkin");
        if (skinObject != nullptr)
        {
            ScriptingInvocation getStyle(scripting::GetObjectClass(skinObject), "GetStyle");
            getStyle.object = skinObject;
            getStyle.Arguments().AddString("Button");
            ScriptingObject* button = getStyle.Invoke();
            failures += Check(BackgroundName(button, 0) == "GameSkin/button.png" &&
                                  BackgroundName(button, 1) == "GameSkin/button hover.png",
                              "its button draws the built-in button backgrounds");

            GUIState& state = GetGUIState(0);
            // Has to outlive the pass, which runs until EndOnGUI.
            ControlIDList ids;
            state.BeginOnGUI(ids);
            BeginGUI();
            failures += Check(CurrentSkin() == skinObject, "a pass starts with the built-in skin");
            // Made with its constructor (which warns that it is no way to make one).
            ScriptingObject* other = scripting::NewManagedObject(EngineClass("GUISkin"));
            scripting::CallDefaultConstructorLogged(other);
            SetSkin(other);
            failures += Check(other != nullptr && CurrentSkin() == other, "a script sets another skin");
            BeginGUI();
            failures += Check(CurrentSkin() == skinObject, "the next pass starts with the built-in skin again");
            // Another skin is set first; otherwise the built-in one would already be current and
            // the null check would prove nothing.
            SetSkin(other);
            SetSkin(nullptr);
            failures += Check(CurrentSkin() == skinObject, "a null skin selects the built-in one");
            state.EndOnGUI();
        }
        PlayerCleanup(true);
    }
    RuntimeCleanup();
    return failures == 0 ? 0 : 1;
}

TEST(BuiltinSkin, LoadsStartsEveryPassAndNullSelectsIt)
{
    // This style runs the test binary anew for the child, so the engine starts in a fresh process
    // and not in a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two conditions: exit code 0 means no check failed, and the text, printed by the last check,
    // shows that the run got that far.
    EXPECT_EXIT(std::exit(CheckBuiltinSkin()), testing::ExitedWithCode(0), "a null skin selects the built-in one: yes");
}
}
