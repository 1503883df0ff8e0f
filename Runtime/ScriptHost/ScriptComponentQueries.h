#pragma once
// Component look-ups by type from scripts: one query names a game object, a
// script type and a shape (first match or all, the object only or down the
// children or up the parents, inactive objects or not) and answers script
// objects. Engine types are matched by class ID, script classes along the
// inheritance chain, interfaces by implementation. Main thread only (the
// hierarchy is not locked).
#include <cstdint>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class GameObject;

struct ComponentQuery
{
    GameObject* gameObject = nullptr;
    ScriptingObject* type = nullptr;       // must not be null
    ScriptingObject* resultList = nullptr; // a script List<T>: all matches go there
    bool recursive = false;
    bool firstOnly = true;
    bool includeInactive = true;
    int32_t direction = 0; // 0 towards the children, 1 towards the parents
    bool typedArray = true; // array element class: the type, else Component
};

struct ComponentSearchKey
{
    enum Kind
    {
        kEngineClass,
        kScriptClass,
        kInterface,
    };
    Kind kind = kEngineClass;
    ClassID classID = -1;            // kEngineClass
    ScriptingClass* klass = nullptr; // kScriptClass, kInterface
};

// First only: the match's script object or null. All without a list: a new
// script array. All into the list: null (the list holds the matches; its
// backing array is reused when long enough, later slots cleared, its version
// bumped). A null type raises ArgumentException "Type cannot be null.".
ScriptingObject* FindComponentsForScript(const ComponentQuery& query);
ScriptingObject* FindComponentFastPath(GameObject& gameObject, ScriptingObject* type);
ComponentSearchKey ClassifyComponentSearchType(ScriptingObject* type);
ScriptingObject* GetComponentByTypeName(GameObject& gameObject, const char* name);

// The script List<T> layout the engine writes when the runtime's list class
// does not name its fields "_items", "_size" and "_version".
enum : int
{
    kScriptListItemsOffset = 16,
    kScriptListSizeOffset = 24,
    kScriptListVersionOffset = 28,
};

// "VelmoEngine.GameObject::GetComponent..." and "VelmoEngine.Component::GetComponent...".
void RegisterComponentQueryInternalCalls();
