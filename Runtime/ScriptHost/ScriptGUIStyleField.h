#pragma once
// Script fields of the GUI's style class. The script host stores them with
// its other field kinds but knows neither the class nor the native record a
// script style owns: the GUI module, a higher layer, hands both over through
// these hooks when it registers its internal calls. Without hooks a style
// field is not serialized.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Scripting/ScriptingTypes.h"

// The stored members of one style, in stored order; the defaults are those
// a new native style has.
struct ScriptGUIStyleValue
{
    struct State
    {
        InstanceID background = 0; // a texture
        float textColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    };
    struct Offset
    {
        int32_t left = 0, right = 0, top = 0, bottom = 0;
    };

    core_string name;
    State states[8]; // normal, hover, active, focused, then the four "on" states
    Offset offsets[4]; // border, margin, padding, overflow
    InstanceID font = 0;
    int32_t fontSize = 0, fontStyle = 0, alignment = 0;
    bool wordWrap = false, richText = true;
    int32_t textClipping = 0, imagePosition = 0;
    float contentOffset[2] = {0.0f, 0.0f};
    float clipOffset[2] = {0.0f, 0.0f}; // never stored; reading a style sets it to 0
    float fixedWidth = 0.0f, fixedHeight = 0.0f;
    bool stretchWidth = true, stretchHeight = false;
};

struct ScriptGUIStyleHooks
{
    // The script class of styles; null while no script runtime runs.
    ScriptingClass* (*styleClass)();
    // Copy a script style's native record (its first field) out and in.
    void (*recordToValue)(const void* record, ScriptGUIStyleValue& value);
    void (*valueToRecord)(const ScriptGUIStyleValue& value, void* record);
};

// The immediate-mode GUI's bindings install them; without them stored
// GUIStyle fields are skipped.
VELMO_SERVICE_RECORD(ScriptGUIStyleHooks,
                     VELMO_SLOT(ScriptGUIStyleHooks, styleClass, kSlotOptional), // no GUI module: styles not stored
                     VELMO_SLOT(ScriptGUIStyleHooks, recordToValue, kSlotOptional), // no GUI module: styles not stored
                     VELMO_SLOT(ScriptGUIStyleHooks, valueToRecord, kSlotOptional)); // no GUI module: styles not stored
// Not owned; null removes them.
void SetScriptGUIStyleHooks(const ScriptGUIStyleHooks* hooks);
const ScriptGUIStyleHooks* GetScriptGUIStyleHooks();
