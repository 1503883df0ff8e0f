#pragma once
// The native bodies of the core script API (objects, components, game objects,
// behaviours, logging) and their registration.
//
// Conventions (see also RegisterInternalCall in ScriptingApi.h):
// - One body per internal-call name "VelmoEngine.<Class>::<member>"; the C#
//   member with the same name forwards to it.
// - An instance body takes the calling script object first and finds its
//   engine object with GetNativeObjectOrThrow: a null or dead proxy raises
//   NullReferenceException with an empty message and the body returns the
//   neutral value. Engine objects as arguments are read null-safe.
// - Booleans cross as ScriptingBool (one byte); value types as pointers.
// - Raising sets a pending exception and returns; the body then returns at
//   once (no C++ exceptions, destructors run).
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

// Registers every body here; call once before the script host starts.
void RegisterScriptBindings();

template<class T>
T* GetNativeObjectOrThrow(ScriptingObject* self)
{
    T* object = ObjectCast<T>(GetCachedPtrFromScriptingObject(self));
    if (object == nullptr)
        RaiseNullObjectException(self);
    return object;
}

// The engine log mode of a script log type (0 error ... 4 exception; any
// other value counts as an assert).
int ScriptLogTypeToLogMode(int logType);

// The forwarder of engine log messages to Application.CallLogCallback; true
// adds it once, false removes it.
void SetScriptLogCallbackDefined(bool defined);
bool IsScriptLogCallbackDefined();

void RegisterObjectBindings();
void RegisterLogBindings();
