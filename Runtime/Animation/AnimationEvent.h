#pragma once
// One event of a clip: the script method to call at a clip time, with its
// parameters. The three context pointers are set only while it fires.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Serialize/SerializeTypes.h"

class AnimationState;
class Component;
struct AnimatorStateInfo;
struct AnimatorClipInfo;

struct AnimationEvent
{
    float time = 0.0f;
    core_string functionName;
    core_string data;
    PPtr<Object> objectReferenceParameter;
    float floatParameter = 0.0f;
    int32_t intParameter = 0;
    int32_t messageOptions = 0;

    AnimationState* stateSender = nullptr;
    const AnimatorStateInfo* animatorStateInfo = nullptr;
    const AnimatorClipInfo* animatorClipInfo = nullptr;

    DECLARE_SERIALIZE(AnimationEvent)
};

// The animator's records as the script side lays them out: 36 and 8 bytes.
struct AnimatorStateInfo
{
    int32_t shortNameHash;
    int32_t nameHash;
    int32_t fullPathHash;
    float normalizedTime;
    float length;
    float speed;
    float speedMultiplier;
    int32_t tagHash;
    int32_t loop;
};
struct AnimatorClipInfo
{
    int32_t words[2];
};
static_assert(sizeof(AnimatorStateInfo) == 36 && sizeof(AnimatorClipInfo) == 8, "the script records' sizes");

// Calls the event's method on every script behaviour of the component's game
// object (disabled ones too), with the one argument its parameter asks for.
// False when the game object is not active in the hierarchy (nothing is
// called). Immediate destruction is refused while a handler runs. The event
// is the caller's copy: handlers may change the clip's event list.
bool FireAnimationEvent(AnimationEvent& event, Component& component, AnimationState* state = nullptr,
                        const AnimatorStateInfo* stateInfo = nullptr, const AnimatorClipInfo* clipInfo = nullptr);

// The animation module's script classes, in the engine assembly's
// "VelmoEngine" namespace unless noted. The event class and the animator's
// state and transition records are required (a missing one is logged; the
// event's field layout is checked when it is found), the others optional
// (the script API defines no human or skeleton bone records yet, so those
// are looked up without an error). Null without a script runtime; made again
// when the assemblies reload, released when they unload.
struct AnimationModuleScriptClasses
{
    ScriptingClass* animationEvent = nullptr;
    ScriptingClass* animationState = nullptr;
    ScriptingClass* animator = nullptr;
    ScriptingClass* animatorClipInfo = nullptr;
    ScriptingClass* animatorStateInfo = nullptr;
    ScriptingClass* animatorTransitionInfo = nullptr;
    ScriptingClass* animatorControllerPlayable = nullptr; // "VelmoEngine.Experimental.Director"
    ScriptingClass* humanBone = nullptr;
    ScriptingClass* skeletonBone = nullptr;
    bool eventLayoutMatches = false;
};
const AnimationModuleScriptClasses* GetAnimationModuleScriptClasses();
