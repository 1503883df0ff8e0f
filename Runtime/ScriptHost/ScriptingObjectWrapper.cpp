/*
 * Makes the script-side wrapper of an engine object on demand and ties the two together.
 * GetManagedWrapper returns the wrapper already tied, or allocates one through the script
 * manager's class table and lets BindManagedWrapper settle which one counts. The installed hooks
 * give the object core its way to create handles and clear wrappers. Records that are not engine
 * objects take a separate path, with a GC handle kept in the record itself.
 */
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
uint32_t CreateHandle(ScriptingObject* wrapper)
{
    return scripting::NewGCHandle(wrapper);
}

void FreeHandle(uint32_t handle)
{
    scripting::FreeGCHandle(handle);
}

// Clears the address alone; the instance ID is written through its own hook.
void ClearCachedPtr(ScriptingObject* wrapper)
{
    SetCachedPtrOnScriptingObject(wrapper, nullptr);
}

void SetInstanceID(ScriptingObject* wrapper, InstanceID id)
{
    SetInstanceIDOnScriptingObject(wrapper, id);
}
}

ScriptingObject* NewManagedWrapperForClassID(ClassID classID)
{
    ScriptManager* manager = GetScriptManagerPtr();
    if (manager == nullptr)
        return nullptr;
    // Climbs the base classes until a table entry is set: with bases 30, 20, 10 and no entry for
    // 30, the class for 20 is used. An ID outside the table ends the search.
    for (ClassID id = classID; id > 0 && static_cast<size_t>(id) < manager->GetClassTableSize(); id = GetBaseClassID(id))
    {
        if (ScriptingClass* klass = manager->GetManagedClassForClassID(id))
            return scripting::NewManagedObject(klass);
    }
    return nullptr;
}

ScriptingObject* BindManagedWrapper(ScriptingObject* wrapper, Object* object)
{
    ObjectMapAutoLock lock;
    // Another thread may have tied one meanwhile; the new wrapper is left to
    // the collector.
    if (ScriptingObject* existing = object->GetScriptObject())
        return existing;
    // Both fields are filled before the object shows the wrapper, because GetManagedWrapper reads
    // it without taking this lock itself.
    SetCachedPtrOnScriptingObject(wrapper, object);
    SetInstanceIDOnScriptingObject(wrapper, object->GetInstanceID());
    object->SetScriptObject(wrapper);
    return wrapper;
}

ScriptingObject* GetManagedWrapper(Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (ScriptingObject* cached = object->GetScriptObject())
        return cached;
    const ClassID classID = object->GetClassID();
    // Tested after the cached wrapper, so a behaviour whose script object is already tied still
    // returns it.
    if (classID == kClassScriptBehaviour)
        return nullptr;
    ScriptingObject* wrapper = NewManagedWrapperForClassID(classID);
    if (wrapper == nullptr)
        return nullptr;
    // The wrapper returned may differ from the one just made, so callers must use the result.
    return BindManagedWrapper(wrapper, object);
}

ScriptingObject* GetManagedWrapperFromInstanceID(InstanceID id)
{
    if (id == 0)
        return nullptr;
    return GetManagedWrapper(DereferenceInstanceID(id));
}

// Handle 0 means no script object yet. A handle whose target is gone is freed and zeroed before a
// new object is made, so a failed allocation leaves 0 and the next call tries again.
ScriptingObject* GetManagedWrapperViaHandle(TrackedReferenceRecord* record, ScriptingClass* klass)
{
    if (record == nullptr)
        return nullptr;
    if (record->handle != 0)
    {
        if (ScriptingObject* target = scripting::GetGCHandleTarget(record->handle))
            return target;
        scripting::FreeGCHandle(record->handle);
        record->handle = 0;
    }
    ScriptingObject* object = scripting::NewManagedObject(klass);
    if (object == nullptr)
        return nullptr;
    record->handle = scripting::NewGCHandle(object);
    *reinterpret_cast<TrackedReferenceRecord**>(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize) = record;
    return object;
}

// A null method does nothing; a null object still makes the call, with a null argument and 0 as
// the exception context.
void InvokeStaticWithEngineObject(ScriptingMethod* method, Object* object)
{
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.arguments.AddObject(GetManagedWrapper(object));
    invocation.objectInstanceIDContextForException = object != nullptr ? object->GetInstanceID() : 0;
    invocation.Invoke();
}

void InstallObjectScriptingHooks()
{
    ObjectScriptingHooks hooks = {};
    hooks.createHandle = &CreateHandle;
    hooks.freeHandle = &FreeHandle;
    hooks.clearCachedPtr = &ClearCachedPtr;
    hooks.setInstanceID = &SetInstanceID;
    SetObjectScriptingHooks(hooks);
}

void RemoveObjectScriptingHooks()
{
    // An empty table replaces the hooks, so the object core no longer calls into the functions
    // above.
    SetObjectScriptingHooks(ObjectScriptingHooks{});
}
