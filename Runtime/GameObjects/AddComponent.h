#pragma once
// Creating game objects and adding components under the engine's rules: the
// game object must not be dying, the class must be a concrete component
// class, it must not conflict with what is there or on its way, it may be
// present once unless its class allows several, scripts must be usable; what
// it requires is added before it (recursively). Every rule is checked before
// anything is attached. Refusals are messages in exact words, never
// exceptions: with an error text the caller receives it, without one the
// checks stop at the first refusal and only the null result tells.
// Main thread only.
#include <cstdarg>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"

class GameObject;
class Component;
struct ScriptingClass;

struct ComponentAddEntry
{
    ClassID classID;
    ScriptingClass* scriptClass; // null for engine classes
};
typedef dynamic_array<ComponentAddEntry, kMemTempAlloc> ComponentAddList;

// A new active game object with a run-time ID, named, with the listed
// components added by name. The argument list ends with a null pointer.
GameObject* CreateGameObject(const char* name, ...) __attribute__((sentinel));
// Active only when activate is set; the hide flags are set right after the ID.
GameObject* CreateGameObjectWithHideFlags(const char* name, bool activate, int hideFlags, ...) __attribute__((sentinel));
// With one Transform; named "New Game Object" when name is null.
GameObject* CreateGameObjectWithTransform(const char* name);

// Adds each named class in order; each refusal is logged as an error. The
// names end with a null pointer.
void AddComponentsByName(GameObject* gameObject, const char* firstName, ...);
void AddComponentsByNameV(GameObject& gameObject, const char* firstName, va_list names);
// An engine class name (a leading "VelmoEngine." is ignored) or a script
// class name. Null when refused.
Component* AddComponentByClassName(GameObject& gameObject, const char* className, core_string* error = nullptr);
// The component asked for, or null.
Component* AddComponentWithRules(GameObject& gameObject, ClassID classID, ScriptingClass* scriptClass,
                                 core_string* error = nullptr);
// Fills the attach list (what to attach, requirements first) and the
// processing list (every class looked at); false when refused.
bool CanAddComponent(GameObject& gameObject, ClassID classID, ScriptingClass* scriptClass, ComponentAddList& attachList,
                     ComponentAddList& processingList, core_string* error);
// Produces, attaches and initialises one component, without the rules.
Component* AttachNewComponent(GameObject& gameObject, ClassID classID, ScriptingClass* scriptClass,
                              Object* scriptAsset, core_string* error);
// The script-side AddComponent: the new component's script object, or null
// (failures are logged).
ScriptingObject* AddComponentByScriptType(GameObject& gameObject, ScriptingObject* scriptType);
