#pragma once
// The modules that call script behaviours outside the update managers: the
// immediate-mode GUI ("OnGUI"), the render manager ("OnRenderObject"), the
// camera's image-effect pass ("OnRenderImage") and the audio mixer
// ("OnAudioFilterRead"). Each module installs its side here when it starts;
// while a slot is empty its hooks do nothing (the GUI slot prints one console
// line per registration of a behaviour with "OnGUI"). Main thread only; the
// audio module runs the filter's DSP on its own thread.
#include <cstdint>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class Component;
class Object;
class ScriptBehaviour;
struct BehaviourListNode;

class ScriptGUIModule
{
public:
    virtual ~ScriptGUIModule() {}
    // The display mask of a script class (null: no class).
    virtual int GetGUIModeForClass(ScriptingClass* klass) = 0;
    // Appends the node to the GUI list (unlinking it first).
    virtual void AddGUIListNode(BehaviourListNode& node) = 0;
    // Runs "OnGUI"; the arguments and the state block are the module's.
    virtual int CallOnGUI(int third, void* guiState, int first, int second, ScriptingMethod* method, uint8_t methodFlags,
                          InstanceID behaviourID) = 0;
};

// What the camera keeps per image filter.
struct ScriptImageFilter
{
    ScriptBehaviour* behaviour;
    void (*callback)(Object* behaviour, Object* source, Object* destination);
    uint8_t transformsToLDR;
    uint8_t afterOpaque;
};

class ScriptRenderModule
{
public:
    virtual ~ScriptRenderModule() {}
    // Appends the node to the render manager's render-object list.
    virtual void AddRenderObjectNode(BehaviourListNode& node) = 0;
    // The camera component (class 20) of the behaviour's game object.
    virtual void AddImageFilter(Component& camera, const ScriptImageFilter& filter) = 0;
    // Removes the filter with the same behaviour and callback.
    virtual void RemoveImageFilter(Component& camera, const ScriptImageFilter& filter) = 0;
};

class ScriptAudioModule
{
public:
    virtual ~ScriptAudioModule() {}
    virtual void* CreateScriptFilter(ScriptBehaviour& behaviour) = 0;
    virtual void ReleaseScriptFilter(void* filter) = 0;
    virtual void* GetFilterDSP(void* filter) = 0;
    virtual void* GetFilterDSPSide(void* filter) = 0;
    virtual void SetDSPBypass(void* dsp, bool bypass) = 0;
};

// Not owned; null empties the slot.
void SetScriptGUIModule(ScriptGUIModule* module);
ScriptGUIModule* GetScriptGUIModule();
void SetScriptRenderModule(ScriptRenderModule* module);
ScriptRenderModule* GetScriptRenderModule();
void SetScriptAudioModule(ScriptAudioModule* module);
ScriptAudioModule* GetScriptAudioModule();

// A behaviour's GUI state block (ScriptBehaviour::GetGUIState): zeroed
// storage the GUI module builds its per-behaviour state in, and the release
// the module sets once it has, so the state's own memory goes with the block.
struct ScriptGUIStateBlock
{
    void (*release)(ScriptGUIStateBlock& block) = nullptr;
    alignas(16) unsigned char storage[240] = {};
};

// The behaviour's destructor frees its GUI state block here: the module's
// release first, when set.
void FreeScriptGUIState(void* state);

enum : ClassID
{
    kClassCameraForImageFilters = 20,
};
