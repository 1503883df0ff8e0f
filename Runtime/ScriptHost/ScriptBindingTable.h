#pragma once
// What the native bodies of the script API share, whichever module keeps
// them: the registration table of a module's internal calls and the look-ups
// of a body's calling script object. The conventions are ScriptBindings.h's.
#include <cstddef>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

// One entry of a registration table: the internal-call name and its body.
struct ScriptBinding
{
    const char* name;
    const void* function;
};
#define VELMO_SCRIPT_BINDING(name, function) ScriptBinding{name, reinterpret_cast<const void*>(&function)}
void RegisterScriptBindingTable(const ScriptBinding* bindings, size_t count);
template<size_t Count>
void RegisterScriptBindingTable(const ScriptBinding (&bindings)[Count])
{
    RegisterScriptBindingTable(bindings, Count);
}

// The engine object of the calling script object; a null or dead proxy
// raises NullReferenceException and answers null.
template<class T>
T* GetNativeObjectOrThrow(ScriptingObject* self)
{
    T* object = ObjectCast<T>(GetCachedPtrFromScriptingObject(self));
    if (object == nullptr)
        RaiseNullObjectException(self);
    return object;
}

// Handle objects: the script object's first field is the native record.
inline void** HandleSlot(ScriptingObject* self)
{
    return reinterpret_cast<void**>(reinterpret_cast<char*>(self) + kScriptObjectHeaderSize);
}

// The record of a handle object; a null object or handle raises "GetRef".
template<class T>
T* GetRef(ScriptingObject* self)
{
    T* record = self != nullptr ? static_cast<T*>(*HandleSlot(self)) : nullptr;
    if (record == nullptr)
        RaiseNullReferenceException("GetRef");
    return record;
}
