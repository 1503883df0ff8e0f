/*
 * Carries out what scripts ask of engine objects: destroying them, creating scriptable objects,
 * finding objects by type, and calling methods after a delay. The internal calls at the end turn
 * script objects and strings into engine ones and pass them to the public functions above.
 * Creation makes a bare ScriptBehaviour, attaches a script and wakes it, checking by instance ID
 * that it still exists. Delayed calls live in the delayed call manager, where the behaviour's ID,
 * the shared callback and a copied method name identify them for cancelling and queries.
 */
#include "Runtime/ScriptHost/ScriptObjectOperations.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
// An exclusive lower bound for repeat rates other than 0.
const float kMinimumRepeatRate = 0.00001f;

// Components that are not behaviours have no enabled state and fall out at the cast.
void DisableBehavioursOf(GameObject& gameObject)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (Behaviour* behaviour = ObjectCast<Behaviour>(gameObject.GetComponentPtrAtIndex(i)))
            behaviour->SetEnabled(false);
}

// The result has no script yet; each creator attaches a class or a script asset before waking it.
ScriptBehaviour* NewScriptBehaviour()
{
    return static_cast<ScriptBehaviour*>(ProduceObject(kClassScriptBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
}

// The cast holds because ScheduleInvoke queues this callback with the ID of a ScriptBehaviour, and
// userData is the name copied there. The function's address also marks a queued call as an Invoke,
// so scheduling, cancelling and queries must all use this same function.
void InvokeDelayedMethodCallback(Object* object, void* userData)
{
    ScriptBehaviour* behaviour = static_cast<ScriptBehaviour*>(object);
    if (behaviour->GetScriptObject() != nullptr)
        behaviour->CallMethodByName(static_cast<const char*>(userData));
}

// Counterpart of the malloc in ScheduleInvoke; the two must change together.
void FreeInvokeMethodName(void* userData)
{
    std::free(userData);
}

// Compares the whole name, case included. The first argument is the name stored with the queued
// call, the second the one being looked for.
bool InvokeNameEquals(void* callUserData, void* matchData)
{
    return std::strcmp(static_cast<const char*>(callUserData), static_cast<const char*>(matchData)) == 0;
}

bool IsActiveGameObject(GameObject* gameObject)
{
    return gameObject != nullptr && gameObject->IsActiveInHierarchy();
}

// Mode 1 keeps only what is in a scene and active.
bool KeptInSceneMode(Object& object)
{
    // Persistent objects go first, whatever their class. Script behaviours are tested before
    // components in general because a scriptable object is kept without a game object, which the
    // component test would reject.
    if (object.IsPersistent())
        return false;
    if (GameObject* gameObject = ObjectCast<GameObject>(&object))
        return gameObject->IsActiveInHierarchy();
    if (ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(&object))
        return behaviour->GetScriptKind() == kScriptKindScriptableObject || IsActiveGameObject(behaviour->GetGameObjectPtr());
    if (Component* component = ObjectCast<Component>(&object))
        return IsActiveGameObject(component->GetGameObjectPtr());
    // An object that is neither a game object nor a component has no active state, so not being
    // persistent is enough to keep it.
    return true;
}
}

// Works only while the game is playing; in edit mode it logs an error and destroys nothing. An ID
// that leads to no object is ignored without a message.
void DestroyObjectFromScript(InstanceID instanceID, float delay)
{
    if (!IsGamePlaying())
    {
        ErrorString("Destroy may not be called from edit mode! Use DestroyImmediate instead.\nAlso think twice if you really want to destroy "
                    "something in edit mode. Since this will destroy objects permanently.");
        return;
    }
    Object* object = DereferenceInstanceID(instanceID);
    if (object == nullptr)
        return;
    // With no delay the behaviours are switched off now, ahead of the destruction requested below.
    // A positive delay skips this, so the object keeps working while it waits.
    if (delay <= 0.0f)
    {
        // A behaviour as target is disabled alone, and the rest of its game object stays as it is.
        // A game object as target has its own behaviours and those of its direct children
        // disabled.
        if (Behaviour* behaviour = ObjectCast<Behaviour>(object))
            behaviour->SetEnabled(false);
        else if (GameObject* gameObject = ObjectCast<GameObject>(object))
        {
            DisableBehavioursOf(*gameObject);
            if (Transform* transform = gameObject->GetTransformComponent())
                for (int i = 0; i < transform->GetChildCount(); ++i)
                    if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                        DisableBehavioursOf(*child);
        }
    }
    DestroyObjectDelayed(object, delay);
}

// Walks from the class towards its bases and returns the first engine class that matches by name
// and by family. A script class unknown to the engine thus ends up at the engine class it is built
// on. The result is -1 for a class outside the engine's object hierarchy.
ClassID GetClassIDForScriptClass(ScriptingClass* klass)
{
    const CommonScriptingClasses& common = GetCommonScriptingClasses();
    if (common.object == nullptr)
        return -1;
    for (ScriptingClass* current = klass; current != nullptr && scripting::ClassIsSubclassOf(current, common.object);
         current = scripting::GetClassParent(current))
    {
        const char* name = scripting::GetClassName(current);
        // Scriptable objects are ScriptBehaviour objects on the engine side, so the name is
        // replaced before the lookup. The namespace is checked so that a script's own class called
        // ScriptableObject is not taken for it.
        if (std::strcmp(name, "ScriptableObject") == 0 && std::strcmp(scripting::GetClassNamespace(current), "VelmoEngine") == 0)
            name = "ScriptBehaviour";
        const ClassID classID = FindClassIDByName(name);
        if (classID < 0)
            continue;
        // Guards against chance name matches. A script class named Mesh that derives from
        // ScriptBehaviour would find the engine's Mesh; one side is script-derived and the other
        // is not, so the match is refused and the walk goes on to the base class.
        const bool scriptDerives = (common.scriptBehaviour != nullptr && scripting::ClassIsSubclassOf(current, common.scriptBehaviour)) ||
                                   (common.scriptableObject != nullptr && scripting::ClassIsSubclassOf(current, common.scriptableObject));
        if (scriptDerives == IsDerivedFrom(classID, kClassScriptBehaviour))
            return classID;
    }
    return -1;
}

// With awake false the object is returned before its reset and awake step, which is then left to
// the caller.
ScriptingObject* CreateScriptableObjectFromType(ScriptingObject* typeObject, bool awake)
{
    ScriptingClass* klass = scripting::GetClassFromTypeObject(typeObject);
    if (klass == nullptr)
        return nullptr;
    ScriptBehaviour* behaviour = NewScriptBehaviour();
    if (behaviour == nullptr)
        return nullptr;
    // The ID outlives the object. After each step that can run script code, the pointer is
    // compared with a fresh lookup and used only if they agree, so an object destroyed on the way
    // gives null.
    const InstanceID id = behaviour->GetInstanceID();
    behaviour->SetScriptFromClass(klass, nullptr);
    if (awake && FindObjectInMap(id) == behaviour)
        ResetAndAwakeObject(*behaviour, true);
    return FindObjectInMap(id) == behaviour ? behaviour->GetScriptObject() : nullptr;
}

// The script asset is checked in order for existence, kind and a usable class, each with its own
// error, before any object is made. A failure therefore leaves nothing to clean up.
ScriptingObject* CreateScriptableObjectByName(const char* className)
{
    ScriptAsset* script = FindScriptByClassName(className);
    if (script == nullptr)
    {
        ErrorStringFormat("Instance of %s couldn't be created because there is no script with that name.", className);
        return nullptr;
    }
    if (script->GetScriptKind() != kScriptKindScriptableObject)
    {
        ErrorStringFormat("Instance of %s couldn't be created. The the script class needs to derive from ScriptableObject.", className);
        return nullptr;
    }
    if (script->GetClass() == nullptr)
    {
        ErrorStringFormat("Instance of %s couldn't be created. All script needs to successfully compile first!", className);
        return nullptr;
    }
    ScriptBehaviour* behaviour = NewScriptBehaviour();
    if (behaviour == nullptr)
        return nullptr;
    const InstanceID id = behaviour->GetInstanceID();
    // Attaches the script by its asset's ID, unlike the creation from a type, which has only a
    // class to go by.
    behaviour->SetScript(script->GetInstanceID(), nullptr);
    if (FindObjectInMap(id) == behaviour)
        ResetAndAwakeObject(*behaviour, true);
    return FindObjectInMap(id) == behaviour ? behaviour->GetScriptObject() : nullptr;
}

// Handles a scriptable object made with new: it warns, then builds the engine side around the
// existing script object.
void CreateScriptableObjectForNew(ScriptingObject* scriptObject)
{
    // A non-zero instance ID means the script object already belongs to an engine object; going on
    // would give it a second one.
    if (scriptObject == nullptr || GetInstanceIDFromScriptingObject(scriptObject) != 0)
        return;
    ScriptingClass* klass = scripting::GetObjectClass(scriptObject);
    const char* nameSpace = scripting::GetClassNamespace(klass);
    const char* name = scripting::GetClassName(klass);
    // The dot is printed only for a class inside a namespace.
    WarningStringFormat("%s%s%s must be instantiated using the ScriptableObject.CreateInstance method instead of new %s.", nameSpace,
                        nameSpace[0] != '\0' ? "." : "", name, name);
    ScriptBehaviour* behaviour = NewScriptBehaviour();
    if (behaviour == nullptr)
        return;
    const InstanceID id = behaviour->GetInstanceID();
    // Passes the existing script object, where the other creators pass null.
    behaviour->SetScriptFromClass(klass, scriptObject);
    if (FindObjectInMap(id) == behaviour)
        ResetAndAwakeObject(*behaviour, true);
}

// Searches in two stages: first all objects of the matching engine class, then those whose script
// class fits the requested type. Mode 1 also applies KeptInSceneMode. An invalid type logs an
// error and returns null, while a search without matches returns an array of length 0.
ScriptingObject* FindAllObjectsOfType(ScriptingObject* typeObject, int mode)
{
    ScriptingClass* klass = scripting::GetClassFromTypeObject(typeObject);
    if (klass == nullptr)
    {
        ErrorString("FindAllObjectsOfType: Invalid Type");
        return nullptr;
    }
    const ClassID classID = GetClassIDForScriptClass(klass);
    if (classID < 0 || LookupClassRecord(classID) == nullptr)
    {
        ErrorString((core_string("FindAllObjectsOfType: The type has to be derived from VelmoEngine.Object. Type is ") +
                     scripting::GetClassName(klass) + ".")
                        .c_str());
        return nullptr;
    }
    dynamic_array<Object*> objects;
    FindObjectsOfClassID(classID, objects, true);
    dynamic_array<ScriptingObject*> kept;
    for (Object* object : objects)
    {
        // Objects with this hide flag are left out in both modes.
        if ((object->GetHideFlags() & 4) != 0)
            continue;
        if (mode == 1 && !KeptInSceneMode(*object))
            continue;
        ScriptingObject* wrapper = GetManagedWrapper(object);
        // Needed because script classes share one engine class: a search for a script type Enemy
        // first yields all script behaviours, and this test keeps the Enemy ones.
        if (wrapper != nullptr && scripting::ClassIsSubclassOf(scripting::GetObjectClass(wrapper), klass))
            kept.push_back(wrapper);
    }
    // Created after the filtering because a managed array has a fixed length.
    ScriptingObject* array = scripting::NewManagedArray(klass, kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        scripting::SetManagedArrayReference(array, i, kept[i]);
    return array;
}

// A rate of 0 means a single call. Other rates must exceed the minimum, and the negated comparison
// also turns away negative rates and NaN: 0.00001f itself is refused, 0.5f is accepted.
void ScheduleInvoke(ScriptBehaviour& behaviour, const char* methodName, float delay, float repeatRate)
{
    // Checked before the name is copied: the raise hands control to the script.
    if (repeatRate != 0.0f && !(repeatRate > kMinimumRepeatRate))
    {
        RaiseEngineException("Invoke repeat rate has to be larger than 0.00001F)");
        return;
    }
    // The name is copied, terminator included, because the callers here pass the text of a
    // temporary string that is gone long before the call falls due.
    const size_t length = std::strlen(methodName);
    char* name = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(name, methodName, length + 1);
    // The copy is handed over together with FreeInvokeMethodName, so it must not be freed or used
    // here afterwards.
    ScheduleDelayedCall(&InvokeDelayedMethodCallback, behaviour.GetInstanceID(), name, &FreeInvokeMethodName, kDelayedCallInvokeFlags, delay,
                        repeatRate);
}

// Removes the calls that agree in behaviour, callback and name, so the same method scheduled twice
// is cancelled twice. The const_cast only fits the parameter type; InvokeNameEquals does not write
// to the name.
void CancelInvoke(ScriptBehaviour& behaviour, const char* methodName)
{
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->CancelCalls(behaviour.GetInstanceID(), &InvokeDelayedMethodCallback, &InvokeNameEquals, const_cast<char*>(methodName));
}

// Without a name comparison the behaviour and the callback decide, which leaves delayed calls with
// other callbacks in the queue.
void CancelAllInvokes(ScriptBehaviour& behaviour)
{
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->CancelCalls(behaviour.GetInstanceID(), &InvokeDelayedMethodCallback);
}

// Without a delayed call manager nothing can be pending, so the answer is false.
bool IsInvoking(ScriptBehaviour& behaviour, const char* methodName)
{
    DelayedCallManager* calls = GetDelayedCallManagerPtr();
    return calls != nullptr &&
           calls->HasDelayedCall(behaviour.GetInstanceID(), &InvokeDelayedMethodCallback, &InvokeNameEquals, const_cast<char*>(methodName));
}

bool IsInvokingAny(ScriptBehaviour& behaviour)
{
    DelayedCallManager* calls = GetDelayedCallManagerPtr();
    return calls != nullptr && calls->HasDelayedCall(behaviour.GetInstanceID(), &InvokeDelayedMethodCallback);
}

namespace
{
// A null result has already raised the exception for the script; the callers then do nothing or
// return false.
ScriptBehaviour* BehaviourOf(ScriptingObject* self)
{
    ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(GetCachedPtrFromScriptingObject(self));
    if (behaviour == nullptr)
        RaiseNullObjectException(self);
    return behaviour;
}

// Null and destroyed objects are ignored (instance ID 0).
void Object_Destroy(ScriptingObject* object, float delay)
{
    DestroyObjectFromScript(GetInstanceIDFromScriptingObject(object), delay);
}

// The assets flag is taken and not used: the player has no asset database.
void Object_DestroyImmediate(ScriptingObject* object, ScriptingBool)
{
    DestroyObjectImmediateFromScript(GetCachedPtrFromScriptingObject(object), false);
}

// Mode 1 limits the search to active objects that are not persistent.
ScriptingObject* Object_FindObjectsOfType(ScriptingObject* type)
{
    return FindAllObjectsOfType(type, 1);
}

// Mode 0 skips that filter, so persistent and inactive objects are returned as well.
ScriptingObject* Object_FindObjectsOfTypeIncludingAssets(ScriptingObject* type)
{
    return FindAllObjectsOfType(type, 0);
}

void ScriptableObject_CreateScriptableObject(ScriptingObject* self)
{
    CreateScriptableObjectForNew(self);
}

ScriptingObject* ScriptableObject_CreateInstance(ScriptingObject* className)
{
    return CreateScriptableObjectByName(scripting::ManagedStringToString(className).c_str());
}

ScriptingObject* ScriptableObject_CreateInstanceFromType(ScriptingObject* type)
{
    return CreateScriptableObjectFromType(type, true);
}

void ScriptBehaviour_Invoke(ScriptingObject* self, ScriptingObject* methodName, float delay)
{
    if (ScriptBehaviour* behaviour = BehaviourOf(self))
        ScheduleInvoke(*behaviour, scripting::ManagedStringToString(methodName).c_str(), delay, 0.0f);
}

// A rate of exactly 0 passes the check in ScheduleInvoke and is queued just as
// ScriptBehaviour_Invoke would do it.
void ScriptBehaviour_InvokeRepeating(ScriptingObject* self, ScriptingObject* methodName, float delay, float repeatRate)
{
    if (ScriptBehaviour* behaviour = BehaviourOf(self))
        ScheduleInvoke(*behaviour, scripting::ManagedStringToString(methodName).c_str(), delay, repeatRate);
}

void ScriptBehaviour_CancelInvoke(ScriptingObject* self, ScriptingObject* methodName)
{
    if (ScriptBehaviour* behaviour = BehaviourOf(self))
        CancelInvoke(*behaviour, scripting::ManagedStringToString(methodName).c_str());
}

void ScriptBehaviour_CancelInvokeAll(ScriptingObject* self)
{
    if (ScriptBehaviour* behaviour = BehaviourOf(self))
        CancelAllInvokes(*behaviour);
}

ScriptingBool ScriptBehaviour_IsInvoking(ScriptingObject* self, ScriptingObject* methodName)
{
    ScriptBehaviour* behaviour = BehaviourOf(self);
    return behaviour != nullptr && IsInvoking(*behaviour, scripting::ManagedStringToString(methodName).c_str());
}

ScriptingBool ScriptBehaviour_IsInvokingAll(ScriptingObject* self)
{
    ScriptBehaviour* behaviour = BehaviourOf(self);
    return behaviour != nullptr && IsInvokingAny(*behaviour);
}
}

void RegisterScriptObjectInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* function;
    };
    // Some script methods share a function: Destroy with DestroyObject, and FindObjectsOfType with
    // FindSceneObjectsOfType. A change to such a function affects both names. The casts hide the
    // signatures, so parameters must be kept in step with the script declarations by hand.
    static const Entry kCalls[] = {
        {"VelmoEngine.Object::Destroy", reinterpret_cast<const void*>(&Object_Destroy)},
        {"VelmoEngine.Object::DestroyObject", reinterpret_cast<const void*>(&Object_Destroy)},
        {"VelmoEngine.Object::DestroyImmediate", reinterpret_cast<const void*>(&Object_DestroyImmediate)},
        {"VelmoEngine.Object::FindObjectsOfType", reinterpret_cast<const void*>(&Object_FindObjectsOfType)},
        {"VelmoEngine.Object::FindSceneObjectsOfType", reinterpret_cast<const void*>(&Object_FindObjectsOfType)},
        {"VelmoEngine.Object::FindObjectsOfTypeIncludingAssets", reinterpret_cast<const void*>(&Object_FindObjectsOfTypeIncludingAssets)},
        {"VelmoEngine.ScriptableObject::Internal_CreateScriptableObject", reinterpret_cast<const void*>(&ScriptableObject_CreateScriptableObject)},
        {"VelmoEngine.ScriptableObject::CreateInstance", reinterpret_cast<const void*>(&ScriptableObject_CreateInstance)},
        {"VelmoEngine.ScriptableObject::CreateInstanceFromType", reinterpret_cast<const void*>(&ScriptableObject_CreateInstanceFromType)},
        {"VelmoEngine.ScriptBehaviour::Invoke", reinterpret_cast<const void*>(&ScriptBehaviour_Invoke)},
        {"VelmoEngine.ScriptBehaviour::InvokeRepeating", reinterpret_cast<const void*>(&ScriptBehaviour_InvokeRepeating)},
        {"VelmoEngine.ScriptBehaviour::CancelInvoke", reinterpret_cast<const void*>(&ScriptBehaviour_CancelInvoke)},
        {"VelmoEngine.ScriptBehaviour::Internal_CancelInvokeAll", reinterpret_cast<const void*>(&ScriptBehaviour_CancelInvokeAll)},
        {"VelmoEngine.ScriptBehaviour::IsInvoking", reinterpret_cast<const void*>(&ScriptBehaviour_IsInvoking)},
        {"VelmoEngine.ScriptBehaviour::Internal_IsInvokingAll", reinterpret_cast<const void*>(&ScriptBehaviour_IsInvokingAll)},
    };
    for (const Entry& entry : kCalls)
        scripting::RegisterInternalCall(entry.name, entry.function);
}
