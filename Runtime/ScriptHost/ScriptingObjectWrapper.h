#pragma once
// The script object (wrapper) of an engine object: instance ID at byte 16 and
// the engine object's address at byte 24, both cleared when the engine object
// is destroyed. The engine object keeps its wrapper alive with a pinned GC
// handle. A wrapper is made lazily, the first time the engine object is handed
// to a script, and tied under the instance-ID map lock, so racing threads all
// get the same one.
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class Object;

inline Object* GetCachedPtrFromScriptingObject(ScriptingObject* wrapper)
{
    return wrapper != nullptr ? *reinterpret_cast<Object**>(reinterpret_cast<char*>(wrapper) + kWrapperCachedPtrOffset) : nullptr;
}
inline InstanceID GetInstanceIDFromScriptingObject(ScriptingObject* wrapper)
{
    return wrapper != nullptr ? *reinterpret_cast<InstanceID*>(reinterpret_cast<char*>(wrapper) + kWrapperInstanceIDOffset) : 0;
}
inline void SetCachedPtrOnScriptingObject(ScriptingObject* wrapper, Object* object)
{
    *reinterpret_cast<Object**>(reinterpret_cast<char*>(wrapper) + kWrapperCachedPtrOffset) = object;
}
inline void SetInstanceIDOnScriptingObject(ScriptingObject* wrapper, InstanceID id)
{
    *reinterpret_cast<InstanceID*>(reinterpret_cast<char*>(wrapper) + kWrapperInstanceIDOffset) = id;
}

// The wrapper, made when missing; null for null, for a script behaviour
// (its own creation code makes it) and when no script class wraps the class.
ScriptingObject* GetManagedWrapper(Object* object);
// 0 gives null; otherwise the object is dereferenced (loaded when needed).
ScriptingObject* GetManagedWrapperFromInstanceID(InstanceID id);
// A new unbound wrapper of the class table entry of the ID or its nearest
// base with one; no constructor runs. Null when none.
ScriptingObject* NewManagedWrapperForClassID(ClassID classID);
// Ties a new wrapper to the object unless another thread tied one first;
// returns the wrapper in force.
ScriptingObject* BindManagedWrapper(ScriptingObject* wrapper, Object* object);

// A native record that is not an engine object, shown to scripts: its first
// field is a GC handle on its script object, which keeps the record's address
// at byte 16.
struct TrackedReferenceRecord
{
    ScriptingGCHandle handle;
};
ScriptingObject* GetManagedWrapperViaHandle(TrackedReferenceRecord* record, ScriptingClass* klass);

// A static method with one argument, the engine object's wrapper.
void InvokeStaticWithEngineObject(ScriptingMethod* method, Object* object);

// Installs the object core's script hooks (handles, clearing wrappers).
void InstallObjectScriptingHooks();
void RemoveObjectScriptingHooks();
