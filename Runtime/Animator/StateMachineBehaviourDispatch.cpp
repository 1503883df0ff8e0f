/*
 * Delivers one animator message to the script behaviours stored for a state or state machine on a
 * layer. The two send functions pack their arguments and a lookup key, then share a single
 * dispatcher, which turns the key into a range of indices, each index into a behaviour, and the
 * message kind into a method-cache slot. One table ties kinds, names and slots together, so the
 * finders must be registered from it before the method caches can hold these hooks. The finders
 * check parameter classes at lookup time, and the dispatcher then goes by the parameter count
 * alone.
 */
#include "Runtime/Animator/StateMachineBehaviourDispatch.h"

#include <algorithm>

#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/AnimatorControllerPlayable.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptMessages.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
struct MessageSlot
{
    uint32_t kind;
    const char* name;
    bool stateForm;
};
// Row order fixes the slot: row i is slot 21 + i, so OnStateIK in row 4 gets slot 25. Registration
// and lookup both count rows here, and a new row in the middle would shift the later slots.
const MessageSlot kMessageSlots[] = {
    {kOnStateEnter, "OnStateEnter", true},         {kOnStateExit, "OnStateExit", true},
    {kOnStateUpdate, "OnStateUpdate", true},       {kOnStateMove, "OnStateMove", true},
    {kOnStateIK, "OnStateIK", true},               {kOnStateMachineEnter, "OnStateMachineEnter", false},
    {kOnStateMachineExit, "OnStateMachineExit", false},
};

// A null result never passes the caller's check, because the expected class is tested for null
// first.
ScriptingClass* ParameterClass(ScriptingMethod* method, int index)
{
    ScriptingType* type = scripting::GetMethodParameterType(method, index);
    return type != nullptr ? scripting::GetClassFromType(type) : nullptr;
}

// The leading parameters must be exactly these classes; a method of another
// count is kept as found (the dispatcher only calls matching counts).
ScriptingMethod* CheckParameters(ScriptingMethod* method, const char* const* names, int baseCount)
{
    const int count = scripting::GetMethodParameterCount(method);
    if (count != baseCount && count != baseCount + 1)
        return method;
    ScriptManager* scripts = GetScriptManagerPtr();
    for (int i = 0; i < count; ++i)
    {
        // The one parameter past the base list must be the playable: in the state form with four
        // parameters, index 3 takes this name. A leading '#' marks the core int class, which comes
        // from the script manager instead of the lookup by name.
        const char* name = i < baseCount ? names[i] : "AnimatorControllerPlayable";
        ScriptingClass* expected = nullptr;
        if (name[0] == '#')
            expected = scripts != nullptr ? scripts->GetCoreClasses().int32 : nullptr;
        else
            expected = FindEngineManagedClassByName(name);
        // Classes are compared by identity, so a parameter declared as a base class such as object
        // is rejected. An expected class that can't be resolved rejects the method too.
        if (expected == nullptr || ParameterClass(method, i) != expected)
            return nullptr;
    }
    return method;
}

// The hook as the behaviour's own classes declare it: the empty bodies of
// StateMachineBehaviour itself are no hook to call.
ScriptingMethod* FindOwnHook(ScriptingMethod* found, ScriptingClass* klass)
{
    return FindMethodUpTo(scripting::GetMethodName(found), klass, FindEngineManagedClassByName("StateMachineBehaviour"));
}

ScriptingMethod* FindStateBehaviourMethod(ScriptingMethod* found, ScriptingClass* klass, Object*)
{
    static const char* const kNames[] = {"Animator", "AnimatorStateInfo", "#int"};
    ScriptingMethod* method = FindOwnHook(found, klass);
    return method != nullptr ? CheckParameters(method, kNames, 3) : nullptr;
}

ScriptingMethod* FindStateMachineBehaviourMethod(ScriptingMethod* found, ScriptingClass* klass, Object*)
{
    static const char* const kNames[] = {"Animator", "#int"};
    ScriptingMethod* method = FindOwnHook(found, klass);
    return method != nullptr ? CheckParameters(method, kNames, 2) : nullptr;
}

struct MessageArguments
{
    bool stateForm = true;
    ScriptingObject* animator = nullptr;
    AnimatorStateInfo state{};
    // Read only when stateForm is false; the state form passes layer to the script instead.
    int32_t id = 0; // layer (state form) or state machine id
    int32_t layer = 0;
};

bool DispatchBehaviourMessage(const BehaviourTarget& target, const MessageArguments& arguments, uint32_t keyID,
                              int32_t keyLayer, uint32_t kind)
{
    IStateMachineBehaviourSender* sender = target.m_Sender;
    if (sender == nullptr)
        return false;
    const StateMachineBehaviourVectorDescription* description = sender->GetBehaviourVectorDescription();
    if (description == nullptr)
        return false;
    const std::vector<InstanceID>& instances = sender->GetBehaviourInstances();
    const auto [start, count] = FindBehaviourRange(*description, keyID, keyLayer);
    if (count == 0)
        return false;
    const uint32_t indexCount = uint32_t(description->m_StateMachineBehaviourIndices.size());
    // Summed in 64 bits so that a large stored start can't wrap: 0xFFFFFFFF + 2 would become 1 in
    // 32 bits and slip under the limit check.
    uint64_t end = uint64_t(start) + count;
    if (end > indexCount)
    {
        // Stored ranges are not trusted: the part past the indices is cut off.
        const RuntimeAnimatorController* controller = target.m_Playable != nullptr ? target.m_Playable->GetController() : nullptr;
        ErrorStringObjectFormat(controller != nullptr ? controller->GetInstanceID() : 0,
                                "Animator controller '%s': a behaviour range (%u, %u) reaches past its %u behaviour indices.",
                                controller != nullptr ? controller->GetName() : "", start, count, indexCount);
        // With 7 indices, start 5 and count 4, end drops from 9 to 7 and entries 5 and 6 still
        // run. A start at or past 7 leaves the loop with nothing to do.
        end = indexCount;
    }
    const int slot = StateMachineBehaviourSlot(kind);
    const InstanceID animatorID = target.m_Animator != nullptr ? target.m_Animator->GetInstanceID() : 0;
    bool delivered = false;
    for (uint64_t i = start; i < end; ++i)
    {
        // Asked again before each behaviour, since the script called in the previous round may
        // have unbound the controller. The result so far is still reported.
        if (!sender->IsControllerBound())
            return delivered;
        const uint32_t n = description->m_StateMachineBehaviourIndices[size_t(i)];
        if (n >= instances.size())
            continue;
        ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(DereferenceInstanceID(instances[n]));
        if (behaviour == nullptr || behaviour->GetInstance() == nullptr || !behaviour->GetEnabled())
            continue;
        // Tested inside the loop, so an unknown kind warns once per live, enabled behaviour and
        // stays silent when there is none.
        if (slot < 0)
        {
            WarningStringObjectFormat(animatorID, "Unknow Message ID: %x", kind);
            continue;
        }
        ScriptAssetCache* cache = behaviour->GetCache();
        ScriptingMethod* method = cache != nullptr ? cache->GetMethod(slot) : nullptr;
        if (method == nullptr)
            continue;
        const int parameters = scripting::GetMethodParameterCount(method);
        ScriptingInvocation invocation(method);
        invocation.object = behaviour->GetInstance();
        invocation.objectInstanceIDContextForException = behaviour->GetInstanceID();
        invocation.arguments.AddObject(arguments.animator);
        // A fresh copy for each behaviour; its address goes into the argument list, so it has to
        // outlive the Invoke call below.
        AnimatorStateInfo state = arguments.state;
        if (arguments.stateForm)
        {
            invocation.arguments.AddValuePointer(&state);
            invocation.arguments.AddInt(arguments.layer);
        }
        else
            invocation.arguments.AddInt(arguments.id);
        // The playable is an optional last parameter: 3 + 1 for the state form, 2 + 1 for the
        // state machine form. Without a playable the script receives null.
        if ((parameters == 4 && arguments.stateForm) || (parameters == 3 && !arguments.stateForm))
            invocation.arguments.AddObject(target.m_Playable != nullptr ? target.m_Playable->GetScriptObject() : nullptr);
        invocation.Invoke();
        // An exception only keeps this call from counting as delivered; the remaining behaviours
        // still get the message.
        if (invocation.exception == nullptr)
            delivered = true;
    }
    return delivered;
}
}

int StateMachineBehaviourSlot(uint32_t kind)
{
    // Kinds are matched by equality, so a value combining several kinds finds no row.
    for (size_t i = 0; i < std::size(kMessageSlots); ++i)
        if (kMessageSlots[i].kind == kind)
            return kFirstStateMachineBehaviourSlot + int(i);
    return -1;
}

void RegisterStateMachineBehaviourMessageSlots()
{
    for (size_t i = 0; i < std::size(kMessageSlots); ++i)
        RegisterScriptMessageSlot(kFirstStateMachineBehaviourSlot + int(i),
                                  kMessageSlots[i].stateForm ? &FindStateBehaviourMethod : &FindStateMachineBehaviourMethod,
                                  kMessageSlots[i].name);
}

std::pair<uint32_t, uint32_t> FindBehaviourRange(const StateMachineBehaviourVectorDescription& description, uint32_t stateID,
                                                 int32_t layer)
{
    const StateKey key{stateID, layer};
    const auto found = description.m_StateMachineBehaviourRanges.lower_bound(key);
    // lower_bound gives the first key not less than the one sought, which may be a different key:
    // with only state 20 stored on layer 0, a search for 15 lands on 20. Both fields are therefore
    // compared before the range is used.
    if (found == description.m_StateMachineBehaviourRanges.end() || found->first.m_StateID != stateID ||
        found->first.m_LayerIndex != layer)
        return {0, 0};
    return {found->second.m_StartIndex, found->second.m_Count};
}

bool SendStateBehaviourMessage(const BehaviourTarget& target, const AnimatorStateInfo& state, int32_t layer, uint32_t kind)
{
    MessageArguments arguments;
    arguments.stateForm = true;
    arguments.animator = target.m_Animator != nullptr ? GetManagedWrapper(target.m_Animator) : nullptr;
    arguments.state = state;
    arguments.layer = layer;
    // Behaviours are looked up by the state's full path hash together with the layer.
    return DispatchBehaviourMessage(target, arguments, uint32_t(state.fullPathHash), layer, kind);
}

bool SendStateMachineBehaviourMessage(const BehaviourTarget& target, uint32_t stateMachineID, int32_t layer, uint32_t kind)
{
    MessageArguments arguments;
    arguments.stateForm = false;
    arguments.animator = target.m_Animator != nullptr ? GetManagedWrapper(target.m_Animator) : nullptr;
    // The script sees the id as a signed int, so 0xFFFFFFFE arrives as -2, while the lookup key
    // below stays unsigned.
    arguments.id = int32_t(stateMachineID);
    arguments.layer = layer;
    return DispatchBehaviourMessage(target, arguments, stateMachineID, layer, kind);
}
