/*
 * Runs script methods on behalf of scripts and of the engine. Calls by name go from a script
 * through SendFromScript to one of three senders, which pick the game objects;
 * SendMessageToGameObject then finds the method on each script behaviour and CallMethodOrCoroutine
 * runs it. Engine messages take another path: the registered catch-all hands them to
 * HandleNotification, which finds the method by message index in the script's cache. Both paths
 * end in StartCoroutineIfEnumerator. Since a receiver may destroy objects, the senders keep
 * instance IDs across calls and look them up again.
 */
#include "Runtime/ScriptHost/ScriptMessages.h"

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptCoroutines.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
// ECMA-335 element-type codes.
enum : int
{
    // CallMethodWithArgument tests the codes from kTypeBoolean to kTypeDouble as one range, so the
    // codes in between count as plain values too, although they have no name here.
    kTypeBoolean = 2,
    kTypeInt32 = 8,
    kTypeSingle = 12,
    kTypeDouble = 13,
    kTypeString = 14,
    kTypeValueType = 17,
    kTypeClass = 18,
    kTypeObject = 28,
};

// Goes through the class's own type, so that an argument's kind can be compared with a parameter's
// kind.
int KindOfClass(ScriptingClass* klass)
{
    return scripting::GetTypeKind(scripting::GetClassType(klass));
}

// The behaviour's ID goes with the message so that the log entry refers to the object. The flag
// only chooses between the two wordings; both end with the number of parameters the method
// declares.
void LogParameterCountError(ScriptBehaviour& behaviour, ScriptingMethod* method, bool withArgument, int parameters)
{
    const char* name = scripting::GetMethodName(method);
    const core_string className = behaviour.GetScriptClassName();
    if (withArgument)
        ErrorStringObjectFormat(behaviour.GetInstanceID(),
                                "Failed to call function %s of class %s\nCalling function %s with 1 parameter but the function requires %d.", name,
                                className.c_str(), name, parameters);
    else
        ErrorStringObjectFormat(behaviour.GetInstanceID(),
                                "Failed to call function %s of class %s\nCalling function %s with no parameters but the function requires %d.",
                                name, className.c_str(), name, parameters);
}

// Number conversions the send-message call makes itself; anything else goes
// through "InvokeMember".
union NumberValue
{
    // The members share one address, so a pointer to the union serves as a pointer to whichever
    // number was written. Only the member of the target kind may be read afterwards.
    double d;
    float f;
    int32_t i;
};
// Covers the six pairs between int, float and double; equal kinds are the caller's business. An
// int 3 for a float parameter gives 3.0f, and a double 2.9 for an int parameter is cut to 2. On
// false, out has not been written.
bool ConvertNumber(int to, int from, void* value, NumberValue& out)
{
    if (to == kTypeDouble && from == kTypeSingle)
        out.d = *static_cast<float*>(value);
    else if (to == kTypeDouble && from == kTypeInt32)
        out.d = *static_cast<int32_t*>(value);
    else if (to == kTypeSingle && from == kTypeDouble)
        out.f = static_cast<float>(*static_cast<double*>(value));
    else if (to == kTypeSingle && from == kTypeInt32)
        out.f = static_cast<float>(*static_cast<int32_t*>(value));
    else if (to == kTypeInt32 && from == kTypeDouble)
        out.i = static_cast<int32_t>(*static_cast<double*>(value));
    else if (to == kTypeInt32 && from == kTypeSingle)
        out.i = static_cast<int32_t>(*static_cast<float*>(value));
    else
        return false;
    return true;
}
}

// Settles the parameter count first, then tries to pass the argument directly by the kind of the
// parameter, and falls back to reflection when no branch accepted it. A count error is logged and
// returns null with *exception still null, so the caller cannot tell it from a method that
// returned nothing.
ScriptingObject* CallMethodWithArgument(ScriptBehaviour& behaviour, ScriptingMethod* method, ScriptingObject* argument,
                                        ScriptingObject** exception)
{
    *exception = nullptr;
    const int parameters = scripting::GetMethodParameterCount(method);
    ScriptingInvocation invocation(method);
    invocation.object = behaviour.GetScriptObject();
    invocation.objectInstanceIDContextForException = behaviour.GetInstanceID();
    // The exception goes back to the caller, and CallMethodOrCoroutine logs it. Logging here as
    // well would report it twice.
    invocation.logException = false;
    // A method without parameters runs even when an argument was sent; the argument is dropped.
    if (parameters == 0)
        return invocation.Invoke(exception);
    // A null argument counts as no argument at all, so a method with one parameter is reported as
    // an error and is not called with null.
    if (argument == nullptr)
    {
        LogParameterCountError(behaviour, method, false, parameters);
        return nullptr;
    }
    if (parameters > 1)
    {
        LogParameterCountError(behaviour, method, true, parameters);
        return nullptr;
    }

    ScriptingType* parameterType = scripting::GetMethodParameterType(method, 0);
    const int p = scripting::GetTypeKind(parameterType);
    ScriptingClass* parameterClass = scripting::GetClassFromType(parameterType);
    ScriptingClass* argumentClass = scripting::GetObjectClass(argument);
    const int a = KindOfClass(argumentClass);
    // Declared outside the branches because the invocation holds a pointer to it until Invoke has
    // run.
    NumberValue converted;
    if (p >= kTypeBoolean && p <= kTypeDouble)
    {
        // Equal kinds pass a pointer to the boxed value itself. ConvertNumber has no pair for a
        // boolean, so a bool parameter takes only a bool here.
        if (a == p)
            invocation.arguments.AddValuePointer(scripting::UnboxValue(argument));
        else if (ConvertNumber(p, a, scripting::UnboxValue(argument), converted))
            invocation.arguments.AddValuePointer(&converted);
    }
    else if (p == kTypeString)
    {
        if (a == kTypeString)
            invocation.arguments.AddObject(argument);
    }
    else if (p == kTypeValueType)
    {
        // A struct is passed as a pointer to its raw data, so the classes have to be identical; a
        // matching kind alone would not give the same layout.
        if (argumentClass == parameterClass)
            invocation.arguments.AddValuePointer(scripting::UnboxValue(argument));
    }
    else if (p == kTypeClass)
    {
        if (scripting::ClassIsSubclassOf(argumentClass, parameterClass))
            invocation.arguments.AddObject(argument);
    }
    else if (p == kTypeObject)
        invocation.arguments.AddObject(argument);

    // The argument count doubles as the success mark: 1 when a branch accepted the argument, 0
    // when none did. An int sent to a string parameter has kinds 14 and 8, adds nothing, and so
    // goes on to the reflection call.
    if (invocation.arguments.Count() == 1)
        return invocation.Invoke(exception);

    // The target becomes an ordinary argument here and the method travels by name, so the order of
    // object, name and argument must match the script method. If that helper was not found, the
    // call ends quietly with null.
    ScriptingInvocation byReflection(GetCommonScriptingClasses().invokeMember);
    if (byReflection.method == nullptr)
        return nullptr;
    byReflection.logException = false;
    byReflection.objectInstanceIDContextForException = behaviour.GetInstanceID();
    byReflection.arguments.AddObject(behaviour.GetScriptObject());
    byReflection.arguments.AddString(scripting::GetMethodName(method));
    byReflection.arguments.AddObject(argument);
    return byReflection.Invoke(exception);
}

// Null has several meanings: an exception, no result, or a result that is no coroutine. It
// therefore does not show whether the method ran.
Coroutine* CallMethodOrCoroutine(ScriptBehaviour& behaviour, ScriptingMethod* method, ScriptingObject* argument)
{
    ScriptingObject* exception = nullptr;
    ScriptingObject* result = CallMethodWithArgument(behaviour, method, argument, &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception, GetInstanceIDFromScriptingObject(behaviour.GetScriptObject()));
        return nullptr;
    }
    return result != nullptr ? StartCoroutineIfEnumerator(behaviour, method, result) : nullptr;
}

// The declared return type decides, not the class of the returned object. A method declared to
// return object starts nothing even if it hands back an enumerator.
Coroutine* StartCoroutineIfEnumerator(ScriptBehaviour& behaviour, ScriptingMethod* method, ScriptingObject* result)
{
    ScriptingClass* enumerator = GetCoroutineEnumeratorClass();
    ScriptingType* returnType = scripting::GetMethodReturnType(method);
    if (enumerator == nullptr || returnType == nullptr || scripting::GetClassFromType(returnType) != enumerator)
        return nullptr;
    return behaviour.CreateCoroutine(result, method);
}

bool SendMessageToGameObject(GameObject& gameObject, const char* methodName, ScriptingObject* argument)
{
    if (!gameObject.IsActiveInHierarchy())
        return false;
    // Taken before any receiver runs, because afterwards the reference may point to a destroyed
    // game object and only the ID can still be used.
    const InstanceID gameObjectID = gameObject.GetInstanceID();
    bool found = false;
    // The count is read at every step: a receiver may add or remove components.
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        // The exact class ID is checked before the pointer is fetched, which is what makes the
        // static cast below valid.
        if (gameObject.GetComponentClassIDAtIndex(i) != kClassScriptBehaviour)
            continue;
        ScriptBehaviour* behaviour = static_cast<ScriptBehaviour*>(gameObject.GetComponentPtrAtIndex(i));
        if (behaviour == nullptr || behaviour->GetScriptObject() == nullptr)
            continue;
        ScriptingMethod* method = behaviour->FindMethodByName(methodName);
        if (method == nullptr)
            continue;
        CallMethodOrCoroutine(*behaviour, method, argument);
        // Having the method is enough: the result is true even if the call threw or failed on its
        // parameter count.
        found = true;
        // Leaves before the loop condition touches the game object again, since this receiver may
        // have destroyed it.
        if (FindObjectInMap(gameObjectID) == nullptr)
            return true;
    }
    return found;
}

// The result is true when at least one level had the method. An ancestor that is gone by its turn
// is skipped, and the levels above it still receive the call.
bool SendMessageUpwards(GameObject& gameObject, const char* methodName, ScriptingObject* argument)
{
    // The chain is taken before any receiver runs: a receiver may destroy an
    // ancestor, so each is looked up again by its ID when its turn comes.
    dynamic_array<InstanceID, kMemTempAlloc> chain;
    chain.push_back(gameObject.GetInstanceID());
    for (Transform* transform = gameObject.GetTransformComponent(); transform != nullptr;)
    {
        transform = transform->GetParent();
        if (transform != nullptr)
            if (GameObject* ancestor = transform->GetGameObjectPtr())
                chain.push_back(ancestor->GetInstanceID());
    }
    bool found = false;
    // The results are joined with |=, which does not short-circuit, so a receiver found lower down
    // does not stop the message from climbing.
    for (InstanceID id : chain)
        if (GameObject* target = ObjectCast<GameObject>(FindObjectInMap(id)))
            found |= SendMessageToGameObject(*target, methodName, argument);
    return found;
}

// Calls itself for each child, so with children A and B, where A has a child A1, the order is
// root, A, A1, B.
bool BroadcastMessageToHierarchy(GameObject& gameObject, const char* methodName, ScriptingObject* argument)
{
    const InstanceID id = gameObject.GetInstanceID();
    bool found = SendMessageToGameObject(gameObject, methodName, argument);
    // The lookup must give this very object before its transform is read, as the receivers just
    // called may have destroyed it.
    if (FindObjectInMap(id) != &gameObject)
        return found;
    Transform* transform = gameObject.GetTransformComponent();
    if (transform == nullptr)
        return found;
    // The child IDs of this level are collected before any child is called. Children added
    // meanwhile are not visited, and destroyed ones drop out at the lookup.
    dynamic_array<InstanceID, kMemTempAlloc> children;
    for (int i = 0; i < transform->GetChildCount(); ++i)
        if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
            children.push_back(child->GetInstanceID());
    for (InstanceID childID : children)
        if (GameObject* child = ObjectCast<GameObject>(FindObjectInMap(childID)))
            found |= BroadcastMessageToHierarchy(*child, methodName, argument);
    return found;
}

// Because each step searches one class, the most derived declaration wins. A null stop searches up
// to the root class, and a stop equal to klass finds nothing.
ScriptingMethod* FindMethodUpTo(const char* name, ScriptingClass* klass, ScriptingClass* stop)
{
    for (; klass != nullptr && klass != stop; klass = scripting::GetClassParent(klass))
        if (ScriptingMethod* method = scripting::FindMethodWithFlags(klass, name, -1, kSearchThisClassOnly))
            return method;
    return nullptr;
}

// The answer comes from a script method that receives the class as a type object. Null also
// results when that method is not available.
ScriptingObject* GetRequiredComponentTypes(ScriptingClass* klass)
{
    ScriptingInvocation invocation(GetCommonScriptingClasses().getRequiredComponents);
    if (invocation.method == nullptr)
        return nullptr;
    invocation.arguments.AddObject(scripting::GetTypeObjectOfClass(klass));
    return invocation.Invoke();
}

// --- Engine messages

namespace
{
// The cache keeps its fixed method slots first and then one slot per message index, so message 5
// is read from slot kFixedMethodSlotCount + 5. Null means there is no cache, no script object or
// no such method.
ScriptingMethod* MessageMethod(const ScriptBehaviour& behaviour, int messageIndex)
{
    ScriptAssetCache* cache = behaviour.GetCache();
    return cache != nullptr && behaviour.GetScriptObject() != nullptr ? cache->GetMethod(kFixedMethodSlotCount + messageIndex) : nullptr;
}

// The unchecked cast relies on the handler being registered for kClassScriptBehaviour alone; the
// same holds for the query function below.
void HandleScriptBehaviourMessage(Object* receiver, int messageIndex, MessageData& data)
{
    static_cast<ScriptBehaviour*>(receiver)->HandleNotification(messageIndex, data);
}

bool ScriptBehaviourWillHandle(Object* receiver, int messageIndex, MessageData&)
{
    return static_cast<ScriptBehaviour*>(receiver)->CanHandleNotification(messageIndex);
}

// One bit stands for up to three messages, and unused name places are null.
struct NotificationGroup
{
    uint32_t bit;
    const char* names[3];
};
// One method of a group is enough to set its bit: a script with just OnCollisionExit gets 0x2.
const NotificationGroup kNotificationGroups[] = {
    {0x1, {"OnCollisionStay", nullptr, nullptr}},
    {0x2, {"OnCollisionEnter", "OnCollisionExit", nullptr}},
    {0x10, {"OnWillRenderObject", nullptr, nullptr}},
    {0x40, {"OnAnimatorMove", nullptr, nullptr}},
    {0x80, {"OnAnimatorIK", nullptr, nullptr}},
    {0x100, {"OnCollisionEnter2D", "OnCollisionExit2D", "OnCollisionStay2D"}},
    {0x200, {"OnTriggerStay", nullptr, nullptr}},
};
}

// Looks only at whether the method exists. A disabled behaviour still answers true, as the enabled
// state is tested on delivery.
bool ScriptBehaviour::CanHandleNotification(int messageIndex) const
{
    return MessageMethod(*this, messageIndex) != nullptr;
}

// Builds the argument from the message's type code, calls the cached method and starts a coroutine
// if it returns one. The tests at the top drop the message silently.
void ScriptBehaviour::HandleNotification(int messageIndex, MessageData& data)
{
    ScriptingMethod* method = MessageMethod(*this, messageIndex);
    if (method == nullptr || !IsRunnable())
        return;
    // Disabled behaviours do receive engine messages, except those whose registry entry carries
    // the skip option.
    if (!GetEnabled() && (GetMessageRegistry().GetMessageEntry(messageIndex).options & kMessageSkipDisabledScripts) != 0)
        return;
    ScriptingInvocation invocation(method);
    invocation.object = GetScriptObject();
    invocation.objectInstanceIDContextForException = GetInstanceID();
    ScriptingArguments& arguments = invocation.arguments;
    switch (data.type)
    {
        case kMessageParamNone:
            break;
        case kMessageParamInt:
            arguments.AddInt(data.intValue);
            break;
        case kMessageParamBool:
            arguments.AddBoolean(data.intValue != 0);
            break;
        case kMessageParamFloat:
            arguments.AddFloat(data.floatValue);
            break;
        case kMessageParamControllerColliderHit:
            // The argument's class is compared with the declared parameter before the call, and a
            // mismatch is logged instead of invoked. A method without parameters has nothing to
            // compare and goes on.
            if (data.scriptObject != nullptr && scripting::GetMethodParameterCount(method) > 0)
            {
                ScriptingClass* expected = scripting::GetClassFromType(scripting::GetMethodParameterType(method, 0));
                ScriptingClass* actual = scripting::GetObjectClass(data.scriptObject);
                if (!scripting::ClassIsSubclassOf(actual, expected))
                {
                    ErrorStringObjectFormat(GetInstanceID(), "%s couldn't be called because the expected parameter %s doesn't match %s.",
                                            scripting::GetMethodName(method), scripting::GetClassName(expected),
                                            scripting::GetClassName(actual));
                    return;
                }
            }
            arguments.AddObject(data.scriptObject);
            break;
        // The physics modules make the collision's script object before sending.
        case kMessageParamCollision:
        case kMessageParamCollision2D:
            arguments.AddObject(data.scriptObject);
            break;
        default:
            // Type codes from 1 to 99999 carry an engine object, which the script receives as its
            // wrapper. A code that no branch covers adds no argument, and the method is still
            // invoked.
            if ((data.type > 0 && data.type < 100000) || data.type == kMessageParamVelocityPointer || data.type == kMessageParamRootMotion)
                arguments.AddObject(GetManagedWrapper(data.object));
            break;
    }
    // Has to stand between the switch and Invoke, because it works on the arguments gathered
    // above.
    invocation.TrimArguments();
    ScriptingObject* result = invocation.Invoke();
    if (result != nullptr && invocation.exception == nullptr)
        StartCoroutineIfEnumerator(*this, method, result);
}

// Asks for each listed message whether the script has a method for it. A script with
// OnCollisionEnter and OnTriggerStay gives 0x2 | 0x200 = 0x202, and a behaviour without a script
// object gives 0.
uint32_t ScriptBehaviour::GetNotificationMask()
{
    if (GetScriptObject() == nullptr)
        return 0;
    uint32_t mask = 0;
    const MessageRegistry& registry = GetMessageRegistry();
    for (const NotificationGroup& group : kNotificationGroups)
        for (const char* name : group.names)
            if (name != nullptr && CanHandleNotification(registry.FindMessageIndex(name)))
                mask |= group.bit;
    return mask;
}

void RegisterScriptBehaviourMessageHandler()
{
    RegisterCatchAllMessageHandler(kClassScriptBehaviour, &HandleScriptBehaviourMessage, &ScriptBehaviourWillHandle);
}

// --- Internal calls

// The options value is taken and not used: a missing receiver is never an error.
namespace
{
// Accepts a game object or a component, which lets both script classes share the same senders. A
// component without a game object raises the exception just like a destroyed object.
GameObject* GameObjectOf(ScriptingObject* self)
{
    Object* object = GetCachedPtrFromScriptingObject(self);
    if (GameObject* gameObject = ObjectCast<GameObject>(object))
        return gameObject;
    if (Component* component = ObjectCast<Component>(object))
        if (GameObject* gameObject = component->GetGameObjectPtr())
            return gameObject;
    RaiseNullObjectException(self);
    return nullptr;
}

typedef bool (*Sender)(GameObject&, const char*, ScriptingObject*);
// The sender is a template argument because an internal call is a bare function address with no
// room for extra data; each sender thus gets a function of its own. The converted name is a
// temporary that lives until send returns.
template<Sender send>
void SendFromScript(ScriptingObject* self, ScriptingObject* methodName, ScriptingObject* value, int32_t)
{
    if (GameObject* gameObject = GameObjectOf(self))
        send(*gameObject, scripting::ManagedStringToString(methodName).c_str(), value);
}
}

void RegisterScriptMessageInternalCalls()
{
    scripting::RegisterInternalCall("VelmoEngine.GameObject::SendMessage", reinterpret_cast<const void*>(&SendFromScript<&SendMessageToGameObject>));
    scripting::RegisterInternalCall("VelmoEngine.Component::SendMessage", reinterpret_cast<const void*>(&SendFromScript<&SendMessageToGameObject>));
    scripting::RegisterInternalCall("VelmoEngine.Component::SendMessageUpwards", reinterpret_cast<const void*>(&SendFromScript<&SendMessageUpwards>));
    scripting::RegisterInternalCall("VelmoEngine.Component::BroadcastMessage",
                                    reinterpret_cast<const void*>(&SendFromScript<&BroadcastMessageToHierarchy>));
}
