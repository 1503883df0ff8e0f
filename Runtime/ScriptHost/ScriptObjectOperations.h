#pragma once
// The native side of the script calls that create, destroy and find engine
// objects and schedule delayed method calls (Object.Destroy,
// ScriptableObject.CreateInstance, Object.FindObjectsOfType,
// ScriptBehaviour.Invoke and friends). Main thread.
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class ScriptBehaviour;

void DestroyObjectFromScript(InstanceID instanceID, float delay);
ScriptingObject* CreateScriptableObjectFromType(ScriptingObject* typeObject, bool awake);
ScriptingObject* CreateScriptableObjectByName(const char* className);
void CreateScriptableObjectForNew(ScriptingObject* scriptObject);
// Mode 1 leaves out assets and what is inactive; mode 0 keeps them.
ScriptingObject* FindAllObjectsOfType(ScriptingObject* typeObject, int mode);
// -1 when the class stands for no engine class.
ClassID GetClassIDForScriptClass(ScriptingClass* klass);

// A repeat rate other than 0 must be larger than 0.00001; otherwise an engine
// exception is raised into the calling script and nothing is scheduled.
void ScheduleInvoke(ScriptBehaviour& behaviour, const char* methodName, float delay, float repeatRate);
void CancelInvoke(ScriptBehaviour& behaviour, const char* methodName);
void CancelAllInvokes(ScriptBehaviour& behaviour);
bool IsInvoking(ScriptBehaviour& behaviour, const char* methodName);
bool IsInvokingAny(ScriptBehaviour& behaviour);

// The internal calls of the script API for the operations above.
void RegisterScriptObjectInternalCalls();
