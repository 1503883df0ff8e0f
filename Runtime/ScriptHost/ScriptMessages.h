#pragma once
// Calling script methods by name with at most one argument (the send-message
// family, coroutines started by name), engine messages delivered to script
// behaviours through their class's catch-all, and the method look-ups by name
// other modules use. Main thread only.
#include "Runtime/Scripting/ScriptingTypes.h"

class GameObject;
class ScriptBehaviour;
struct Coroutine;

// The method's one parameter receives the argument, converted between the
// number types; what cannot be passed directly goes through the script
// method "SetupCoroutine.InvokeMember". Exceptions are not logged here: they
// come back in *exception.
ScriptingObject* CallMethodWithArgument(ScriptBehaviour& behaviour, ScriptingMethod* method, ScriptingObject* argument,
                                        ScriptingObject** exception);
// The same, logging an exception; a returned enumerator starts a coroutine
// (its record, or null).
Coroutine* CallMethodOrCoroutine(ScriptBehaviour& behaviour, ScriptingMethod* method, ScriptingObject* argument);
// A coroutine when the method is declared to return exactly IEnumerator.
Coroutine* StartCoroutineIfEnumerator(ScriptBehaviour& behaviour, ScriptingMethod* method, ScriptingObject* result);

// True when some behaviour had the method. Disabled behaviours receive the
// call too; nothing reaches a game object inactive in the hierarchy.
bool SendMessageToGameObject(GameObject& gameObject, const char* methodName, ScriptingObject* argument);
// The game object, then each ancestor, nearest first.
bool SendMessageUpwards(GameObject& gameObject, const char* methodName, ScriptingObject* argument);
// The game object, then its children depth first in child order.
bool BroadcastMessageToHierarchy(GameObject& gameObject, const char* methodName, ScriptingObject* argument);

// Each class alone from klass upward; the stop class is not searched.
ScriptingMethod* FindMethodUpTo(const char* name, ScriptingClass* klass, ScriptingClass* stop);
// The component types the class requires (script array of types), or null.
ScriptingObject* GetRequiredComponentTypes(ScriptingClass* klass);

// The catch-all message handler of class 114 (class post-initialisation).
void RegisterScriptBehaviourMessageHandler();
// "VelmoEngine.GameObject::SendMessage" and the component forms.
void RegisterScriptMessageInternalCalls();
