/*
 * Turns a clip event into calls on script methods. FireAnimationEvent walks the game object's
 * script behaviours, looks the method up by name on each, and lets AddEventArgument choose the
 * argument from the class of the method's parameter. Only a method that takes the whole event
 * makes NewEventObject build a script-side copy, which is written by raw offset and so depends on
 * the layout check that FillClasses stored with the cached classes. The event's context pointers
 * carry the sender and the animator records to that copy.
 */
#include "Runtime/Animation/AnimationEvent.h"

#include <cstddef>
#include <cstring>

#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptMessages.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptClassCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Serialize/TransferFunctions.h"

// The three context pointers are not transferred: they belong to the step that is firing and would
// mean nothing in stored data.
template<class TransferFunction>
void AnimationEvent::Transfer(TransferFunction& transfer)
{
    TRANSFER(time);
    TRANSFER(functionName);
    TRANSFER(data);
    TRANSFER(objectReferenceParameter);
    TRANSFER(floatParameter);
    TRANSFER(intParameter);
    TRANSFER(messageOptions);
}

INSTANTIATE_TEMPLATE_TRANSFER(AnimationEvent)

namespace
{
// The field area of a VelmoEngine.AnimationEvent, in its declared order.
struct AnimationEventScriptData
{
    float time;
    ScriptingObject* functionName;
    ScriptingObject* stringParameter;
    ScriptingObject* objectReferenceParameter;
    // From here to source the members form one run of plain 4-byte values, which NewEventObject
    // copies as a block ending at stateSender. A reference placed inside the run would be stored
    // without the collector's setter.
    float floatParameter;
    int32_t intParameter;
    int32_t messageOptions;
    int32_t source;
    ScriptingObject* stateSender;
    // The two records must stay adjacent and in this order: one memcpy copies both, 36 + 8 = 44
    // bytes.
    AnimatorStateInfo animatorStateInfo;
    AnimatorClipInfo animatorClipInfo;
};

enum EventSource : int32_t
{
    kSourceNone = 0,
    kSourceLegacy = 1,
    kSourceAnimator = 2,
};

// A member added to AnimationEventScriptData needs a row here too, or its place is not compared
// with the script class.
const ScriptFieldPlacement kEventFields[] = {
    {"m_Time", offsetof(AnimationEventScriptData, time)},
    {"m_FunctionName", offsetof(AnimationEventScriptData, functionName)},
    {"m_StringParameter", offsetof(AnimationEventScriptData, stringParameter)},
    {"m_ObjectReferenceParameter", offsetof(AnimationEventScriptData, objectReferenceParameter)},
    {"m_FloatParameter", offsetof(AnimationEventScriptData, floatParameter)},
    {"m_IntParameter", offsetof(AnimationEventScriptData, intParameter)},
    {"m_MessageOptions", offsetof(AnimationEventScriptData, messageOptions)},
    {"m_Source", offsetof(AnimationEventScriptData, source)},
    {"m_StateSender", offsetof(AnimationEventScriptData, stateSender)},
    {"m_AnimatorStateInfo", offsetof(AnimationEventScriptData, animatorStateInfo)},
    {"m_AnimatorClipInfo", offsetof(AnimationEventScriptData, animatorClipInfo)},
};


// The engine writes the event's fields at these offsets: a script class laid
// out otherwise would have its fields overwritten with the wrong values.
bool EventLayoutMatches(ScriptingClass* klass)
{
    return ScriptFieldsLieAt(klass, kEventFields, sizeof(kEventFields) / sizeof(kEventFields[0]), "AnimationEvent",
                             "event record");
}

void FillClasses(AnimationModuleScriptClasses& c)
{
    const char* const assembly = "VelmoEngine.dll";
    c.animationEvent = RequireManagedClass(assembly, "VelmoEngine", "AnimationEvent");
    c.animationState = FindManagedClass(assembly, "VelmoEngine", "AnimationState");
    c.animator = FindManagedClass(assembly, "VelmoEngine", "Animator");
    c.animatorClipInfo = FindManagedClass(assembly, "VelmoEngine", "AnimatorClipInfo");
    c.animatorStateInfo = RequireManagedClass(assembly, "VelmoEngine", "AnimatorStateInfo");
    c.animatorTransitionInfo = RequireManagedClass(assembly, "VelmoEngine", "AnimatorTransitionInfo");
    c.animatorControllerPlayable = FindManagedClass(assembly, "VelmoEngine.Experimental.Director", "AnimatorControllerPlayable");
    c.humanBone = FindManagedClass(assembly, "VelmoEngine", "HumanBone");
    c.skeletonBone = FindManagedClass(assembly, "VelmoEngine", "SkeletonBone");
    // The null test comes first so that the layout check gets a real class. This one flag is what
    // NewEventObject tests before it allocates.
    c.eventLayoutMatches = c.animationEvent != nullptr && EventLayoutMatches(c.animationEvent);
}

// Builds the script-side copy of the event, with objectParameter as its object reference. Gives
// null without cached classes, when the layout differs or when the allocation fails;
// AddEventArgument then reports the method as one it cannot call.
ScriptingObject* NewEventObject(const AnimationEvent& event, ScriptingObject* objectParameter)
{
    const AnimationModuleScriptClasses* classes = GetAnimationModuleScriptClasses();
    if (classes == nullptr || !classes->eventLayoutMatches)
        return nullptr;
    ScriptingObject* object = scripting::NewManagedObject(classes->animationEvent);
    if (object == nullptr)
        return nullptr;
    // Zeroed first, so that a context record the event lacks reaches the script as zeros.
    AnimationEventScriptData values = {};
    values.time = event.time;
    values.floatParameter = event.floatParameter;
    values.intParameter = event.intParameter;
    values.messageOptions = event.messageOptions;
    // A state sender wins over clip info. FireEvents passes only the state, so its events get
    // kSourceLegacy (1); clip info without a state gives kSourceAnimator (2), and state info alone
    // gives kSourceNone (0).
    values.source = event.stateSender != nullptr ? kSourceLegacy : event.animatorClipInfo != nullptr ? kSourceAnimator : kSourceNone;
    if (event.animatorStateInfo != nullptr)
        values.animatorStateInfo = *event.animatorStateInfo;
    if (event.animatorClipInfo != nullptr)
        values.animatorClipInfo = *event.animatorClipInfo;
    // Plain values are copied whole; references go through the collector's
    // setter so that a collector that tracks stores sees them.
    char* fields = reinterpret_cast<char*>(object) + kScriptObjectHeaderSize;
    // Copies floatParameter, intParameter, messageOptions and source, 4 * 4 = 16 bytes.
    // stateSender, where the run ends, is a reference and is left to the loop below.
    std::memcpy(fields + offsetof(AnimationEventScriptData, floatParameter), &values.floatParameter,
                offsetof(AnimationEventScriptData, stateSender) - offsetof(AnimationEventScriptData, floatParameter));
    std::memcpy(fields, &values.time, sizeof(values.time));
    std::memcpy(fields + offsetof(AnimationEventScriptData, animatorStateInfo), &values.animatorStateInfo,
                sizeof(values.animatorStateInfo) + sizeof(values.animatorClipInfo));
    ScriptingObject* stateSender = nullptr;
    if (event.stateSender != nullptr && classes->animationState != nullptr)
        stateSender = event.stateSender->GetScriptObject(classes->animationState);
    const struct
    {
        // Counted from the start of the field area; the loop adds the header size to get an offset
        // from the start of the object.
        size_t offset;
        ScriptingObject* value;
    } references[] = {
        {offsetof(AnimationEventScriptData, functionName), scripting::NewManagedString(event.functionName.c_str())},
        {offsetof(AnimationEventScriptData, stringParameter), scripting::NewManagedString(event.data.c_str())},
        {offsetof(AnimationEventScriptData, objectReferenceParameter), objectParameter},
        {offsetof(AnimationEventScriptData, stateSender), stateSender},
    };
    for (const auto& reference : references)
        scripting::SetManagedFieldReference(object, int(reference.offset + kScriptObjectHeaderSize), reference.value);
    return object;
}

// The caller goes on to the next behaviour after this, so one bad method does not keep the event
// from the others.
void LogUnusableSignature(ScriptBehaviour& behaviour, ScriptingMethod* method)
{
    LogMessageFormat("", 0, kLogModeError, behaviour.GetInstanceID(),
                     "Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 or 1 parameters and the "
                     "parameter can only be: string, float, int, enum, Object and AnimationEvent.",
                     scripting::GetMethodName(method), behaviour.GetScriptClassName().c_str());
}

// Adds the argument the method's parameter asks for; false for a signature
// no event can call.
bool AddEventArgument(ScriptingInvocation& invocation, ScriptingMethod* method, const AnimationEvent& event)
{
    const int parameters = scripting::GetMethodParameterCount(method);
    if (parameters == 0)
        return true;
    if (parameters > 1)
        return false;
    ScriptManager* scripts = GetScriptManagerPtr();
    ScriptingType* type = scripting::GetMethodParameterType(method, 0);
    ScriptingClass* parameter = type != nullptr ? scripting::GetClassFromType(type) : nullptr;
    if (scripts == nullptr || parameter == nullptr)
        return false;
    const CoreScriptingClasses& core = scripts->GetCoreClasses();
    ScriptingArguments& arguments = invocation.arguments;
    // The first match decides. The built-in types and the event class are compared for identity,
    // engine objects by inheritance, and an enum, tested last, takes the event's int value.
    if (parameter == core.single)
        arguments.AddFloat(event.floatParameter);
    else if (parameter == core.int32)
        arguments.AddInt(event.intParameter);
    else if (parameter == core.string)
        arguments.AddString(event.data.c_str());
    else if (const AnimationModuleScriptClasses* classes = GetAnimationModuleScriptClasses();
             classes != nullptr && parameter == classes->animationEvent && parameter != nullptr)
    {
        ScriptingObject* wrapper = GetManagedWrapper(event.objectReferenceParameter.GetObjectUnchecked());
        ScriptingObject* object = NewEventObject(event, wrapper);
        if (object == nullptr)
            return false;
        arguments.AddObject(object);
    }
    else if (ScriptingClass* engineObject = FindEngineManagedClassByName("Object");
             engineObject != nullptr && scripting::ClassIsSubclassOf(parameter, engineObject))
    {
        // A referenced object of an unrelated class is not passed as null:
        // the method was written for another kind of object.
        ScriptingObject* wrapper = GetManagedWrapper(event.objectReferenceParameter.GetObjectUnchecked());
        // A null wrapper skips this test and is passed on, so the method is still called, with
        // null.
        if (wrapper != nullptr && !scripting::ClassIsSubclassOf(scripting::GetObjectClass(wrapper), parameter))
            return false;
        arguments.AddObject(wrapper);
    }
    else if (scripting::ClassIsEnum(parameter))
        arguments.AddEnum(event.intParameter);
    else
        return false;
    return true;
}

// Clears the run-time context on every way out.
struct EventContextScope
{
    AnimationEvent& event;
    ~EventContextScope()
    {
        event.stateSender = nullptr;
        event.animatorStateInfo = nullptr;
        event.animatorClipInfo = nullptr;
    }
};
} // namespace

const AnimationModuleScriptClasses* GetAnimationModuleScriptClasses()
{
    return ScriptClassCache<AnimationModuleScriptClasses, &FillClasses>::Get();
}

bool FireAnimationEvent(AnimationEvent& event, Component& component, AnimationState* state, const AnimatorStateInfo* stateInfo,
                        const AnimatorClipInfo* clipInfo)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActiveInHierarchy())
        return false;
    // The count is read at every step: a handler may add or remove components.
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        // Only this exact class ID gets through, which is what the static_cast below relies on.
        if (gameObject->GetComponentClassIDAtIndex(i) != kClassScriptBehaviour)
            continue;
        ScriptBehaviour* behaviour = static_cast<ScriptBehaviour*>(gameObject->GetComponentPtrAtIndex(i));
        ScriptingObject* instance = behaviour->GetInstance();
        if (instance == nullptr)
            continue;
        // A behaviour without the method is passed over with no message; only an unusable
        // signature is logged.
        ScriptingMethod* method = behaviour->FindMethodByName(event.functionName.c_str());
        if (method == nullptr)
            continue;
        // Set again for each behaviour, because the previous one's scope cleared them, and set
        // before AddEventArgument, because NewEventObject reads them.
        event.stateSender = state;
        event.animatorStateInfo = stateInfo;
        event.animatorClipInfo = clipInfo;
        EventContextScope context{event};
        ScriptingInvocation invocation(method);
        invocation.object = instance;
        invocation.objectInstanceIDContextForException = behaviour->GetInstanceID();
        if (!AddEventArgument(invocation, method, event))
        {
            LogUnusableSignature(*behaviour, method);
            continue;
        }
        // The old value is put back rather than 0: if a handler fires another event, the inner
        // call saves 1 and restores 1, and the outer handler stays covered. The behaviour is used
        // again after the call, so it must not be destroyed during it.
        const int previous = IsImmediateDestructionDisallowed();
        SetImmediateDestructionDisallowed(1);
        ScriptingObject* result = invocation.Invoke();
        SetImmediateDestructionDisallowed(previous);
        // After an exception the result is ignored; otherwise a returned enumerator goes on as a
        // coroutine of this behaviour.
        if (result != nullptr && invocation.exception == nullptr)
            StartCoroutineIfEnumerator(*behaviour, method, result);
    }
    // True tells that the walk was made, not that a method was found or could be called.
    return true;
}
