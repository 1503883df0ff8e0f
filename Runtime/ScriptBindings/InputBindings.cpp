#include "Runtime/ScriptBindings/ScriptBindings.h"

#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// --- VelmoEngine.Input (neutral answers without an input manager; range
// errors raise first)

const int kLastKeyCode = 569;
const int kMouseButtonCount = 7;

bool MouseButtonInRange(int32_t button)
{
    if (static_cast<uint32_t>(button) < static_cast<uint32_t>(kMouseButtonCount))
        return true;
    RaiseArgumentException("Invalid mouse button index.");
    return false;
}

ScriptingBool Input_GetKeyDownInt(int32_t key)
{
    if (key == 0)
        return 0;
    if (key < 0 || key > kLastKeyCode)
    {
        RaiseArgumentException("Invalid KeyCode enum.");
        return 0;
    }
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetKeyDown(key);
}

ScriptingBool Input_GetMouseButton(int32_t button)
{
    const InputManager* input = MouseButtonInRange(button) ? GetInputManagerPtr() : nullptr;
    return input != nullptr && input->GetMouseButton(button);
}

ScriptingBool Input_GetMouseButtonDown(int32_t button)
{
    const InputManager* input = MouseButtonInRange(button) ? GetInputManagerPtr() : nullptr;
    return input != nullptr && input->GetMouseButtonDown(button);
}

ScriptingBool Input_GetMouseButtonUp(int32_t button)
{
    const InputManager* input = MouseButtonInRange(button) ? GetInputManagerPtr() : nullptr;
    return input != nullptr && input->GetMouseButtonUp(button);
}

float Input_GetAxisRaw(ScriptingObject* name)
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr ? input->GetAxisRaw(ManagedStringArg{name}.ToString().c_str()) : 0.0f;
}

ScriptingBool Input_GetButtonDown(ScriptingObject* name)
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetButtonDown(ManagedStringArg{name}.ToString().c_str());
}

void Input_GetMousePosition(Vector3f* position)
{
    const InputManager* input = GetInputManagerPtr();
    const Vector2f mouse = input != nullptr ? input->GetMousePosition() : Vector2f(0.0f, 0.0f);
    *position = Vector3f(mouse.x, mouse.y, 0.0f);
}

void Input_GetMouseScrollDelta(Vector2f* delta)
{
    const InputManager* input = GetInputManagerPtr();
    *delta = input != nullptr ? input->GetScrollDelta() : Vector2f(0.0f, 0.0f);
}

ScriptingBool Input_GetMousePresent()
{
    return IsMousePresent();
}

int32_t Input_GetTouchCount()
{
    return static_cast<int32_t>(GetTouchCount());
}

// The record crosses by value, as the platform's calling convention returns it.
Touch Input_GetTouch(int32_t index)
{
    Touch result = {};
    if (index < 0 || static_cast<uint32_t>(index) >= GetTouchCount())
        RaiseArgumentException("Index out of bounds.");
    else if (!GetTouch(static_cast<uint32_t>(index), result))
        RaiseEngineException("Internal error.");
    return result;
}

void Input_SetIMECompositionMode(int32_t mode)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetIMECompositionMode(mode);
}

ScriptingObject* Input_GetCompositionString()
{
    const InputManager* input = GetInputManagerPtr();
    return scripting::NewManagedString(input != nullptr ? input->GetCompositionString().c_str() : "");
}

void Input_SetCompositionCursorPos(const Vector2f* position)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetCompositionCursorPos(*position);
}

const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::GetKeyDownInt", Input_GetKeyDownInt),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::GetMouseButton", Input_GetMouseButton),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::GetMouseButtonDown", Input_GetMouseButtonDown),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::GetMouseButtonUp", Input_GetMouseButtonUp),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::GetAxisRaw", Input_GetAxisRaw),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::GetButtonDown", Input_GetButtonDown),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::INTERNAL_get_mousePosition", Input_GetMousePosition),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::INTERNAL_get_mouseScrollDelta", Input_GetMouseScrollDelta),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::get_mousePresent", Input_GetMousePresent),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::get_touchCount", Input_GetTouchCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::GetTouch", Input_GetTouch),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::set_imeCompositionMode", Input_SetIMECompositionMode),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::get_compositionString", Input_GetCompositionString),
    VELMO_SCRIPT_BINDING("VelmoEngine.Input::INTERNAL_set_compositionCursorPos", Input_SetCompositionCursorPos),
};
}

void RegisterInputBindings()
{
    RegisterScriptBindingTable(kBindings);
}
