// The animator component as scripts reach it: the parameter name hash, the
// triggers by name, play and cross-fade by state and the controller.
#include "Runtime/Animator/AnimatorScriptBindings.h"

#include "Runtime/Animator/Animator.h"
#include "Runtime/Animator/AnimatorControllerPlayable.h"
#include "Runtime/ScriptHost/ScriptBindingTable.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
// The CRC-32 of the name's UTF-8 bytes; null hashes as no bytes, to 0.
uint32_t NameHash(const core_string& text)
{
    return CRC32Done(CRC32Feed(CRC32Begin(), text.data(), text.size()));
}

int32_t Animator_StringToHash(ManagedStringArg name)
{
    return int32_t(NameHash(name.ToString()));
}

// SetTrigger or ResetTrigger by name; a failure is logged as a warning.
template<int32_t (Animator::*Operation)(uint32_t)>
void Animator_TriggerString(ScriptingObject* self, ManagedStringArg name)
{
    if (Animator* animator = GetNativeObjectOrThrow<Animator>(self))
    {
        const core_string text = name.ToString();
        const int32_t result = (animator->*Operation)(NameHash(text));
        if (result != kParameterSucceeded)
            animator->ReportParameterError(result, text.c_str());
    }
}

void Animator_CrossFade(ScriptingObject* self, int32_t stateID, float transitionDuration, int32_t layer, float normalizedTime)
{
    if (Animator* animator = GetNativeObjectOrThrow<Animator>(self))
        animator->GotoState(layer, uint32_t(stateID), normalizedTime, transitionDuration, 0.0f);
}

void Animator_Play(ScriptingObject* self, int32_t stateID, int32_t layer, float normalizedTime)
{
    if (Animator* animator = GetNativeObjectOrThrow<Animator>(self))
        animator->GotoState(layer, uint32_t(stateID), normalizedTime, 0.0f, 0.0f);
}

ScriptingObject* Animator_GetRuntimeAnimatorController(ScriptingObject* self)
{
    Animator* animator = GetNativeObjectOrThrow<Animator>(self);
    return animator != nullptr ? GetManagedWrapper(animator->GetRuntimeAnimatorController()) : nullptr;
}

const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.Animator::StringToHash", Animator_StringToHash),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animator::SetTriggerString", Animator_TriggerString<&Animator::SetTrigger>),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animator::ResetTriggerString", Animator_TriggerString<&Animator::ResetTrigger>),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animator::CrossFade", Animator_CrossFade),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animator::Play", Animator_Play),
    VELMO_SCRIPT_BINDING("VelmoEngine.Animator::get_runtimeAnimatorController", Animator_GetRuntimeAnimatorController),
};
} // namespace

void RegisterAnimatorScriptBindings()
{
    RegisterScriptBindingTable(kBindings);
}
