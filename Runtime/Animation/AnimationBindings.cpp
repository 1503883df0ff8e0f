// The legacy animation component, its states and clips, as scripts reach them.
#include "Runtime/Animation/AnimationBindings.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/ScriptHost/ScriptBindingTable.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// A state's script object carries the state's address in its first field; a
// null object or a cleared address raises "GetRef".
AnimationState* GetStateOrThrow(ScriptingObject* self)
{
    // A null result can follow the raised exception, so control comes back here either way; each
    // user of this helper tests the returned state before touching it.
    TrackedReferenceRecord* record = GetRef<TrackedReferenceRecord>(self);
    // The object's first field is read as a TrackedReferenceRecord, not as a state, and
    // FromScriptRecord makes the step from one to the other. Casting the record pointer directly
    // would tie this code to the state's memory layout.
    return record != nullptr ? AnimationState::FromScriptRecord(record) : nullptr;
}

// The state's script twin, made on first need; null for no state.
ScriptingObject* StateObject(AnimationState* state)
{
    // Null passes straight through, so the callers below can hand over a lookup's result untested
    // and the script receives null without an exception.
    if (state == nullptr)
        return nullptr;
    // The class table itself can be absent, in which case the script gets null even though the
    // state exists.
    const AnimationModuleScriptClasses* classes = GetAnimationModuleScriptClasses();
    return classes != nullptr ? state->GetScriptObject(classes->animationState) : nullptr;
}

// --- VelmoEngine.AnimationClip

float AnimationClip_GetLength(ScriptingObject* self)
{
    // The pattern of the accessors below: fetching the native object raises for a bad self, and
    // the neutral value returned afterwards (0, false or null) just gives the call something to
    // return. GetLength may also compute and store the clip's time range, so this read can change
    // the clip.
    AnimationClip* clip = GetNativeObjectOrThrow<AnimationClip>(self);
    return clip != nullptr ? clip->GetLength() : 0.0f;
}

// The mode travels as its plain number; 0 also stands in after a failed fetch of the clip.
int32_t AnimationClip_GetWrapMode(ScriptingObject* self)
{
    AnimationClip* clip = GetNativeObjectOrThrow<AnimationClip>(self);
    return clip != nullptr ? clip->GetWrapMode() : 0;
}

// --- VelmoEngine.Animation

void Animation_Stop(ScriptingObject* self)
{
    if (Animation* animation = GetNativeObjectOrThrow<Animation>(self))
        animation->Stop();
}

// The string made by ToString is a temporary that lives until the end of the full expression. The
// pointer from c_str is therefore good for the whole native call but not after it, so a callee
// that needs the name later has to copy it. The same holds for each name passed below.
void Animation_StopByName(ScriptingObject* self, ManagedStringArg name)
{
    if (Animation* animation = GetNativeObjectOrThrow<Animation>(self))
        animation->StopByName(name.ToString().c_str());
}

// False covers both a component that plays nothing and one that could not be fetched; the second
// case has raised an exception as well.
ScriptingBool Animation_GetIsPlaying(ScriptingObject* self)
{
    Animation* animation = GetNativeObjectOrThrow<Animation>(self);
    return animation != nullptr && animation->IsPlayingAny();
}

// The && stops before the name is converted when the component is missing.
ScriptingBool Animation_IsPlaying(ScriptingObject* self, ManagedStringArg name)
{
    Animation* animation = GetNativeObjectOrThrow<Animation>(self);
    return animation != nullptr && animation->IsPlaying(name.ToString().c_str());
}

// The mode goes to the component as the script's number. False can mean that Play itself returned
// false or, with an exception raised, that there was no component to ask.
ScriptingBool Animation_Play(ScriptingObject* self, ManagedStringArg name, int32_t mode)
{
    Animation* animation = GetNativeObjectOrThrow<Animation>(self);
    return animation != nullptr && animation->Play(name.ToString().c_str(), mode);
}

// Unlike Play this reports nothing back, so a script sees a failure here just for a bad component
// object.
void Animation_CrossFade(ScriptingObject* self, ManagedStringArg name, float fadeLength, int32_t mode)
{
    if (Animation* animation = GetNativeObjectOrThrow<Animation>(self))
        animation->CrossFade(name.ToString().c_str(), fadeLength, mode);
}

// The script receives the twin of whichever state the component returns for the queued fade, so it
// can adjust that state; a null state becomes a null object.
ScriptingObject* Animation_CrossFadeQueued(ScriptingObject* self, ManagedStringArg name, float fadeLength, int32_t queueMode,
                                           int32_t playMode)
{
    Animation* animation = GetNativeObjectOrThrow<Animation>(self);
    if (animation == nullptr)
        return nullptr;
    return StateObject(animation->CrossFadeQueued(name.ToString().c_str(), fadeLength, queueMode, playMode));
}

// Queued play is a queued cross-fade of length 0 and shares its native path, so a change to
// CrossFadeQueued changes this call too.
ScriptingObject* Animation_PlayQueued(ScriptingObject* self, ManagedStringArg name, int32_t queueMode, int32_t playMode)
{
    Animation* animation = GetNativeObjectOrThrow<Animation>(self);
    if (animation == nullptr)
        return nullptr;
    return StateObject(animation->CrossFadeQueued(name.ToString().c_str(), 0.0f, queueMode, playMode));
}

// A null state from the lookup reaches the script as null, not as an exception, in contrast to the
// index lookup below.
ScriptingObject* Animation_GetState(ScriptingObject* self, ManagedStringArg name)
{
    Animation* animation = GetNativeObjectOrThrow<Animation>(self);
    return animation != nullptr ? StateObject(animation->GetState(name.ToString().c_str())) : nullptr;
}

// Serves enumeration together with Animation_GetStateCount; an index holds good just as long as
// the component's states stay as they were when counted.
ScriptingObject* Animation_GetStateAtIndex(ScriptingObject* self, int32_t index)
{
    Animation* animation = GetNativeObjectOrThrow<Animation>(self);
    if (animation == nullptr)
        return nullptr;
    // With three states, indices 0 to 2 pass, while -1 and 3 raise.
    if (index < 0 || index >= animation->GetStateCount())
    {
        // The return is needed as well as the exception, or the bad index would go on to the
        // native lookup.
        RaiseEngineException("Animation State out of bounds!");
        return nullptr;
    }
    return StateObject(animation->GetStateAtIndex(index));
}

int32_t Animation_GetStateCount(ScriptingObject* self)
{
    Animation* animation = GetNativeObjectOrThrow<Animation>(self);
    return animation != nullptr ? animation->GetStateCount() : 0;
}

// --- VelmoEngine.AnimationState

void AnimationState_SetEnabled(ScriptingObject* self, ScriptingBool enabled)
{
    // SetEnabled takes the current animation time beside the flag, so it cannot go through
    // AnimationStateWrite, whose setters take a single value.
    if (AnimationState* state = GetStateOrThrow(self))
        state->SetEnabled(IsScriptingTrue(enabled), GetAnimationTime());
}

// The plain accessors: a float read, or a value stored through the state's
// setter (a new layer marks the state for the component's re-sort).
template<float (AnimationState::*Get)() const>
float AnimationState_Read(ScriptingObject* self)
{
    // The getter is a template argument, not a run-time one, so each use is a separate function
    // with a plain address that fits a table row.
    AnimationState* state = GetStateOrThrow(self);
    return state != nullptr ? (state->*Get)() : 0.0f;
}

// Declared without a body: a setter that is not a void member function with one parameter matches
// no specialization, and its table row fails to compile.
template<auto Set>
struct AnimationStateWrite;
// Value is deduced from the setter, so one taking a float yields Call(self, float). Changing a
// setter's parameter type therefore silently changes the signature the script side calls.
template<class Value, void (AnimationState::*Set)(Value)>
struct AnimationStateWrite<Set>
{
    static void Call(ScriptingObject* self, Value value)
    {
        if (AnimationState* state = GetStateOrThrow(self))
            (state->*Set)(value);
    }
};

// A clip is an engine object with a general managed wrapper, so it does not go through StateObject
// as states do.
ScriptingObject* AnimationState_GetClip(ScriptingObject* self)
{
    AnimationState* state = GetStateOrThrow(self);
    return state != nullptr ? GetManagedWrapper(state->GetClip()) : nullptr;
}

// Each read builds a new managed string from the state's name; later changes to the name do not
// reach strings already handed out.
ScriptingObject* AnimationState_GetName(ScriptingObject* self)
{
    AnimationState* state = GetStateOrThrow(self);
    return state != nullptr ? scripting::NewManagedString(state->GetName().c_str()) : nullptr;
}

// The state is checked first, so when both objects are bad the transform is never looked at and
// the state's exception is the one raised.
void AnimationState_AddMixingTransform(ScriptingObject* self, ScriptingObject* mix, ScriptingBool recursive)
{
    AnimationState* state = GetStateOrThrow(self);
    if (state == nullptr)
        return;
    if (Transform* transform = GetNativeObjectOrThrow<Transform>(mix))
        state->AddMixingTransform(*transform, IsScriptingTrue(recursive));
}

// Each row ties a full script method name to the function serving it. After self, the function's
// parameters follow those of the script method in order, so a signature has to change on both
// sides together. The array has static lifetime and stays in place after registration.
const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationClip::get_length", AnimationClip_GetLength),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationClip::get_wrapMode", AnimationClip_GetWrapMode),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animation::INTERNAL_CALL_Stop", Animation_Stop),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animation::Internal_StopByName", Animation_StopByName),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animation::get_isPlaying", Animation_GetIsPlaying),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animation::IsPlaying", Animation_IsPlaying),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animation::Play", Animation_Play),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animation::CrossFade", Animation_CrossFade),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animation::CrossFadeQueued", Animation_CrossFadeQueued),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animation::PlayQueued", Animation_PlayQueued),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animation::GetState", Animation_GetState),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animation::GetStateAtIndex", Animation_GetStateAtIndex),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animation::GetStateCount", Animation_GetStateCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::set_enabled", AnimationState_SetEnabled),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::set_weight", AnimationStateWrite<&AnimationState::SetWeight>::Call),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::set_wrapMode", AnimationStateWrite<&AnimationState::SetWrapMode>::Call),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::get_time", AnimationState_Read<&AnimationState::GetTime>),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::set_time", AnimationStateWrite<&AnimationState::SetTime>::Call),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::get_normalizedTime", AnimationState_Read<&AnimationState::GetNormalizedTime>),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::set_normalizedTime", AnimationStateWrite<&AnimationState::SetNormalizedTime>::Call),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::get_speed", AnimationState_Read<&AnimationState::GetSpeed>),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::set_speed", AnimationStateWrite<&AnimationState::SetSpeed>::Call),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::get_length", AnimationState_Read<&AnimationState::GetLength>),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::set_layer", AnimationStateWrite<&AnimationState::SetLayer>::Call),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::get_clip", AnimationState_GetClip),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::get_name", AnimationState_GetName),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::set_blendMode", AnimationStateWrite<&AnimationState::SetBlendMode>::Call),
    VELMO_SCRIPT_BINDING("VelmoEngine.AnimationState::AddMixingTransform", AnimationState_AddMixingTransform),
};
} // namespace

void RegisterAnimationBindings()
{
    RegisterScriptBindingTable(kBindings);
}
