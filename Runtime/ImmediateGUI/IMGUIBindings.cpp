// The native bodies of the GUI's Event, GUIUtility and GUIClip internal calls.
// Script objects that own an event keep its address in m_Ptr, the first field
// after the object header.
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/ImmediateGUI/GUIManager.h"
#include "Runtime/ImmediateGUI/GUIRecords.h"
#include "Runtime/ImmediateGUI/GUIState.h"
#include "Runtime/ImmediateGUI/GUIStyleBindings.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Utilities/RuntimeUtilities.h"

namespace
{
InputEvent*& EventSlot(ScriptingObject* self)
{
    return *reinterpret_cast<InputEvent**>(reinterpret_cast<char*>(self) + kScriptObjectHeaderSize);
}

InputEvent* GetEventOrThrow(ScriptingObject* self)
{
    InputEvent* event = self != nullptr ? EventSlot(self) : nullptr;
    if (event == nullptr)
        RaiseNullReferenceException("GetRef");
    return event;
}

bool CheckDisplay(int display)
{
    if (IsValidGUIDisplay(display))
        return true;
    RaiseManagedException("System", "ArgumentOutOfRangeException", "displayIndex %d: displays are 0 to %d", display,
                          kGUIDisplayCount - 1);
    return false;
}

// --- Event

void FreeEventRecord(void* record)
{
    auto* event = static_cast<InputEvent*>(record);
    // A state reading this record goes back to its own.
    if (HaveGUIStates())
        for (int d = 0; d < kGUIDisplayCount; ++d)
            GetGUIState(d).ForgetEvent(event);
    VELMO_DELETE(event, kMemEditorGui);
}

void Event_Init(ScriptingObject* self, int32_t display)
{
    if (self == nullptr || !CheckDisplay(display))
        return;
    InputEvent* event = VELMO_NEW(InputEvent, kMemEditorGui)(InputEvent::Cleared(display));
    EventSlot(self) = event;
    TrackGUIRecord(event, self, &FreeEventRecord);
}

void Event_Cleanup(ScriptingObject* self)
{
    if (self == nullptr || EventSlot(self) == nullptr)
        return;
    InputEvent* event = EventSlot(self);
    EventSlot(self) = nullptr;
    // A record not on the list was freed with the module already.
    if (UntrackGUIRecord(event))
        FreeEventRecord(event);
}

int32_t Event_get_rawType(ScriptingObject* self)
{
    const InputEvent* event = GetEventOrThrow(self);
    return event != nullptr ? event->type : 0;
}

int32_t Event_get_type(ScriptingObject* self)
{
    const InputEvent* event = GetEventOrThrow(self);
    return event != nullptr ? GetEventType(GetGUIState(event->displayIndex), *event) : 0;
}

int32_t Event_GetTypeForControl(ScriptingObject* self, int32_t id)
{
    const InputEvent* event = GetEventOrThrow(self);
    return event != nullptr ? GetEventTypeForControl(GetGUIState(event->displayIndex), *event, id) : 0;
}

void Event_Internal_GetMousePosition(ScriptingObject* self, Vector2f* out)
{
    if (const InputEvent* event = GetEventOrThrow(self))
        *out = event->mousePosition;
}

void Event_Internal_GetMouseDelta(ScriptingObject* self, Vector2f* out)
{
    if (const InputEvent* event = GetEventOrThrow(self))
        *out = event->delta;
}

int32_t Event_get_modifiers(ScriptingObject* self)
{
    const InputEvent* event = GetEventOrThrow(self);
    return event != nullptr ? event->modifiers : 0;
}

uint16_t Event_get_character(ScriptingObject* self)
{
    const InputEvent* event = GetEventOrThrow(self);
    return event != nullptr ? event->character : 0;
}

int32_t Event_get_keyCode(ScriptingObject* self)
{
    const InputEvent* event = GetEventOrThrow(self);
    return event != nullptr ? event->keyCode : 0;
}

ScriptingObject* Event_get_commandName(ScriptingObject* self)
{
    const InputEvent* event = GetEventOrThrow(self);
    return scripting::NewManagedString(event != nullptr ? event->commandName.c_str() : "");
}

void Event_Internal_SetNativeEvent(void* pointer)
{
    auto* record = static_cast<InputEvent*>(pointer);
    if (record == nullptr || !IsValidGUIDisplay(record->displayIndex))
        return;
    GetGUIState(record->displayIndex).SetEvent(record);
}

void Event_set_displayIndex(ScriptingObject* self, int32_t display)
{
    InputEvent* event = GetEventOrThrow(self);
    if (event != nullptr && CheckDisplay(display))
        event->displayIndex = display;
}

void Event_Use(ScriptingObject* self)
{
    if (InputEvent* event = GetEventOrThrow(self))
        event->type = kGUIEventUsed;
}

ScriptingBool Event_PopEvent(ScriptingObject* target)
{
    InputEvent* record = GetEventOrThrow(target);
    if (record == nullptr)
        return 0;
    return GetGUIEventQueue().Pop(*record) ? 1 : 0;
}

// --- GUIUtility (on the current display's state)

float GUIUtility_Internal_GetPixelsPerPoint()
{
    return GetCurrentGUIState().pixelsPerPoint;
}

int32_t GUIUtility_GetControlID(int32_t hint, int32_t focus)
{
    return GetCurrentGUIState().GetControlID(hint, focus, nullptr);
}

int32_t GUIUtility_Internal_GetNextControlID2(int32_t hint, int32_t focus, const Rectf* rect)
{
    return GetCurrentGUIState().GetControlID(hint, focus, rect);
}

int32_t GUIUtility_Internal_GetHotControl()
{
    return GetSharedGUIState().hotControl;
}

void GUIUtility_Internal_SetHotControl(int32_t id)
{
    GetSharedGUIState().hotControl = id;
}

int32_t GUIUtility_get_keyboardControl()
{
    return GetCurrentGUIState().keyboardControl;
}

ScriptingObject* GUIUtility_get_systemCopyBuffer()
{
    return scripting::NewManagedString(GetSystemCopyBuffer().c_str());
}

void GUIUtility_set_systemCopyBuffer(ScriptingObject* text)
{
    SetSystemCopyBuffer(ManagedStringArg{text}.ToString().c_str());
}

void GUIUtility_Internal_ExitGUI() {}

int32_t GUIUtility_Internal_GetGUIDepth()
{
    return GetCurrentGUIState().guiDepth;
}

void GUIUtility_set_mouseUsed(ScriptingBool used)
{
    GetCurrentGUIState().mouseUsed = used != 0 ? 1 : 0;
}

// --- GUIClip

void GUIClip_Push(const Rectf* rect, const Vector2f* scrollOffset, const Vector2f* renderOffset, ScriptingBool resetOffset)
{
    GUIState& state = GetCurrentGUIState();
    state.clip.Push(state.CurrentEvent(), *rect, *scrollOffset, *renderOffset, resetOffset != 0);
}

void GUIClip_Pop()
{
    GUIState& state = GetCurrentGUIState();
    state.clip.Pop(state.CurrentEvent());
}
}

void RegisterIMGUIBindings()
{
    static const ScriptBinding kBindings[] = {
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::Init", Event_Init),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::Cleanup", Event_Cleanup),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::get_rawType", Event_get_rawType),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::get_type", Event_get_type),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::GetTypeForControl", Event_GetTypeForControl),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::Internal_GetMousePosition", Event_Internal_GetMousePosition),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::Internal_GetMouseDelta", Event_Internal_GetMouseDelta),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::get_modifiers", Event_get_modifiers),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::get_character", Event_get_character),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::get_commandName", Event_get_commandName),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::get_keyCode", Event_get_keyCode),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::Internal_SetNativeEvent", Event_Internal_SetNativeEvent),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::set_displayIndex", Event_set_displayIndex),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::Use", Event_Use),
        VELMO_SCRIPT_BINDING("VelmoEngine.Event::PopEvent", Event_PopEvent),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIUtility::Internal_GetPixelsPerPoint", GUIUtility_Internal_GetPixelsPerPoint),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIUtility::GetControlID", GUIUtility_GetControlID),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIUtility::INTERNAL_CALL_Internal_GetNextControlID2", GUIUtility_Internal_GetNextControlID2),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIUtility::Internal_GetHotControl", GUIUtility_Internal_GetHotControl),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIUtility::Internal_SetHotControl", GUIUtility_Internal_SetHotControl),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIUtility::get_keyboardControl", GUIUtility_get_keyboardControl),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIUtility::get_systemCopyBuffer", GUIUtility_get_systemCopyBuffer),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIUtility::set_systemCopyBuffer", GUIUtility_set_systemCopyBuffer),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIUtility::Internal_ExitGUI", GUIUtility_Internal_ExitGUI),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIUtility::Internal_GetGUIDepth", GUIUtility_Internal_GetGUIDepth),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIUtility::set_mouseUsed", GUIUtility_set_mouseUsed),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIClip::INTERNAL_CALL_Push", GUIClip_Push),
        VELMO_SCRIPT_BINDING("VelmoEngine.GUIClip::Pop", GUIClip_Pop),
    };
    RegisterScriptBindingTable(kBindings);
    RegisterGUIStyleBindings();
}
