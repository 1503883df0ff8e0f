#pragma once
// The immediate-mode GUI module object: the script host's GUI seam, through
// which the script host registers OnGUI behaviours and their passes run; the
// script classes and methods the GUI calls by name; the internal calls. The
// player starts and stops the module. Main thread only.
#include <cstdint>

#include "Runtime/ScriptHost/ScriptBehaviourHooks.h"

struct ControlIDList;

class IMGUIModule final : public ScriptGUIModule
{
public:
    // One behaviour's OnGUI for the current event of the display: layoutType
    // 1 with the layout pass, 0 without; true when the event came back used.
    bool DoOnGUI(int displayIndex, ControlIDList& list, int layoutType, int skinMode, ScriptingMethod* onGUI,
                 uint8_t methodFlags, int32_t instanceID);
    // Appends the behaviour's GUI node to the listener list (unlinking it first).
    void AddGUIListener(BehaviourListNode& node);
    // Bit d: the class's OnGUI runs for display d; 1 without an answer.
    int GetGUITargetDisplayMask(ScriptingClass* klass);

    // ScriptGUIModule: the script host's side of the same operations.
    int GetGUIModeForClass(ScriptingClass* klass) override { return GetGUITargetDisplayMask(klass); }
    void AddGUIListNode(BehaviourListNode& node) override { AddGUIListener(node); }
    int CallOnGUI(int displayIndex, void* guiState, int layoutType, int skinMode, ScriptingMethod* method,
                  uint8_t methodFlags, InstanceID behaviourID) override;
};

// Looked up by name in "VelmoEngine.dll" after every assembly load; a missing
// one is reported by the look-up and left null.
struct IMGUIScriptClasses
{
    ScriptingMethod* makeMasterEventCurrent; // Event.Internal_MakeMasterEventCurrent
    ScriptingClass* guiSkin;
    ScriptingClass* guiStyle;
    ScriptingMethod* getGUITargetAttrValue; // GUITargetAttribute.GetGUITargetAttrValue
    ScriptingMethod* endGUIFromException;
    ScriptingMethod* beginGUI;
    ScriptingMethod* endGUI;
    ScriptingClass* sliderState;
    ScriptingClass* guiContent;
    int contentText, contentImage, contentTooltip; // field offsets, -1 when missing
    bool drawArgumentsMatch;
};
// Null while no script runtime runs.
const IMGUIScriptClasses* GetIMGUIScriptClasses();

// Creates the module object and the GUI manager and fills the script host's
// GUI slot; the engine's initialisation runs it.
void CreateIMGUIModule();
// Empties the slot, frees the manager and the module.
void DestroyIMGUIModule();

// The GUI's internal calls (Event, GUIUtility, GUIClip), registered before
// the script runtime opens the engine assembly.
void RegisterIMGUIBindings();
