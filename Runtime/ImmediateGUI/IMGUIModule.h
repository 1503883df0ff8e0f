#pragma once
// The immediate-mode GUI module object: one object in the player's IIMGUI
// slot and the script host's GUI seam, through which the script host
// registers OnGUI behaviours and their passes run; the script classes and
// methods the GUI calls by name; the registration that brings the module
// into a build. Main thread only.
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/ScriptHost/ScriptBehaviourHooks.h"

class IMGUIModule final : public IIMGUI, public ScriptGUIModule
{
public:
    // IIMGUI
    bool DoOnGUI(int displayIndex, ControlIDList& list, int layoutType, int skinMode, ScriptingMethod* onGUI,
                 uint8_t methodFlags, int32_t instanceID) override;
    void AddGUIListener(BehaviourListNode& node) override;
    ScriptingClass* GetGUIStyleClass() override;
    int GetGUITargetDisplayMask(ScriptingClass* klass) override;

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

// Creates the module object and the GUI manager and fills both slots; the
// engine's initialisation list runs it.
void CreateIMGUIModule();
// Empties both slots, frees the manager and the module.
void DestroyIMGUIModule();

// The GUI's internal calls (Event, GUIUtility, GUIClip), registered before
// the script runtime opens the engine assembly.
void RegisterIMGUIBindings();

// Everything a build with the immediate-mode GUI needs before the engine
// starts: the internal calls and the module's start-up and shutdown.
// Idempotent.
void RegisterIMGUIModule();
