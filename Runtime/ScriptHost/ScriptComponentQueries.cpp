/*
 * Finds components by script type and answers their script objects. The internal calls at the end
 * mostly fill a ComponentQuery and pass it through RunQuery to FindComponentsForScript, which
 * turns the type into a search key, walks one game object, its children or its parents, and shapes
 * the matches as one object, an array or a list. FindComponentFastPath avoids the match array for
 * engine classes, and GetComponentByTypeName starts from a name instead of a type.
 */
#include "Runtime/ScriptHost/ScriptComponentQueries.h"

#include <cstring>

#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
typedef dynamic_array<Component*, kMemTempAlloc> Matches;

// A script behaviour answers the class of its own script, which may be null; an engine component's
// class is looked up by class ID in the script manager's table. The range test keeps a negative or
// too large ID from reaching that table: with 300 entries, ID 300 answers null.
ScriptingClass* ClassOfComponent(GameObject& gameObject, int index)
{
    const ClassID classID = gameObject.GetComponentClassIDAtIndex(index);
    if (classID == kClassScriptBehaviour)
        return static_cast<ScriptBehaviour*>(gameObject.GetComponentPtrAtIndex(index))->GetClass();
    ScriptManager* manager = GetScriptManagerPtr();
    if (manager == nullptr || classID < 0 || static_cast<size_t>(classID) >= manager->GetClassTableSize())
        return nullptr;
    return manager->GetManagedClassForClassID(classID);
}

bool IsMatch(GameObject& gameObject, int index, const ComponentSearchKey& key)
{
    const ClassID classID = gameObject.GetComponentClassIDAtIndex(index);
    switch (key.kind)
    {
        case ComponentSearchKey::kEngineClass:
            return IsDerivedFrom(classID, key.classID);
        case ComponentSearchKey::kScriptClass:
        {
            // Engine components never match a script class, and this test is also what makes the
            // cast below valid.
            if (classID != kClassScriptBehaviour)
                return false;
            ScriptingClass* klass = static_cast<ScriptBehaviour*>(gameObject.GetComponentPtrAtIndex(index))->GetClass();
            return klass != nullptr && scripting::ClassHasParent(klass, key.klass);
        }
        case ComponentSearchKey::kInterface:
        {
            // An engine component can implement the interface too, so the class is taken through
            // ClassOfComponent and not from script behaviours alone.
            ScriptingClass* klass = ClassOfComponent(gameObject, index);
            return klass != nullptr && scripting::ClassIsSubclassOf(klass, key.klass);
        }
    }
    return false;
}

// True when the walk may stop (first match found).
bool SearchGameObject(GameObject& gameObject, const ComponentSearchKey& key, bool firstOnly, Matches& out)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (IsMatch(gameObject, i, key))
        {
            // Storage is reserved at the first match, so a search that finds nothing reserves
            // none.
            if (out.capacity() == 0)
                out.reserve(10);
            out.push_back(gameObject.GetComponentPtrAtIndex(i));
            if (firstOnly)
                return true;
        }
    return false;
}

// Depth first: the object's own components come before those of its children, and children are
// taken in index order. The start object is searched even when it is inactive; only the children
// are filtered. A true result travels back up through every level and ends the walk.
bool SearchChildren(GameObject& gameObject, const ComponentSearchKey& key, const ComponentQuery& query, Matches& out)
{
    if (SearchGameObject(gameObject, key, query.firstOnly, out))
        return true;
    Transform* transform = gameObject.GetTransformComponent();
    if (transform == nullptr)
        return false;
    for (int i = 0; i < transform->GetChildCount(); ++i)
    {
        GameObject* child = transform->GetChild(i).GetGameObjectPtr();
        // The child's own flag is enough, because an inactive child cuts off its whole subtree.
        // With inactive objects excluded and A > B > C where only B is off, A is searched but
        // neither B nor C.
        if (child != nullptr && (query.includeInactive || child->IsActive()) && SearchChildren(*child, key, query, out))
            return true;
    }
    return false;
}

// An inactive object is passed over but the walk goes on above it, unlike in SearchChildren. With
// inactive objects excluded and C off under an active B, C is skipped and B is searched.
void SearchParents(GameObject& gameObject, const ComponentSearchKey& key, const ComponentQuery& query, Matches& out)
{
    for (GameObject* current = &gameObject; current != nullptr;)
    {
        if ((query.includeInactive || current->IsActiveInHierarchy()) && SearchGameObject(*current, key, query.firstOnly, out))
            return;
        Transform* transform = current->GetTransformComponent();
        Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        current = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
    }
}

ScriptingObject* ScriptObjectOf(Component* component)
{
    return GetManagedWrapper(component);
}

template<class T>
T& ListField(ScriptingObject* list, int offset)
{
    // Offsets count from the start of the object, header included. The caller must name the
    // field's real type, since nothing checks the cast.
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(list) + offset);
}

// Where this runtime's List<T> keeps its fields: the class library may order
// them differently from the declared layout, so they are looked up by name.
struct ListLayout
{
    int items = kScriptListItemsOffset;
    int size = kScriptListSizeOffset;
    int version = kScriptListVersionOffset;
};
ListLayout GetListLayout(ScriptingClass* listClass)
{
    ListLayout layout;
    const struct
    {
        const char* name;
        int* offset;
    } fields[] = {{"_items", &layout.items}, {"_size", &layout.size}, {"_version", &layout.version}};
    // Each field is looked up on its own: one that is not found keeps its default offset while the
    // others take the runtime's.
    for (const auto& field : fields)
        if (ScriptingField* found = scripting::GetFieldByName(listClass, field.name))
            *field.offset = scripting::GetFieldOffset(found);
    return layout;
}

ScriptingClass* ResultElementClass(const ComponentQuery& query)
{
    // A typed result has the searched type as its element class; otherwise it is Component, looked
    // up by name when the common classes do not have it.
    if (query.typedArray)
        return scripting::GetClassFromTypeObject(query.type);
    ScriptingClass* component = GetCommonScriptingClasses().component;
    return component != nullptr ? component : FindEngineManagedClassByName("Component");
}
}

ComponentSearchKey ClassifyComponentSearchType(ScriptingObject* type)
{
    ComponentSearchKey key;
    ScriptingClass* klass = scripting::GetClassFromTypeObject(type);
    ScriptManager* manager = GetScriptManagerPtr();
    // -1 means that the type is no engine class. It is also the result without a script manager,
    // in which case an engine type is searched as a script class or interface.
    const ClassID classID = manager != nullptr ? manager->GetClassIDForManagedClass(klass) : -1;
    if (classID >= 0)
    {
        key.kind = ComponentSearchKey::kEngineClass;
        key.classID = classID;
        return key;
    }
    key.kind = scripting::ClassIsInterface(klass) ? ComponentSearchKey::kInterface : ComponentSearchKey::kScriptClass;
    key.klass = klass;
    return key;
}

// The early exits differ: a missing type raises an exception, while a missing game object just
// answers null. The direction is read only for recursive queries, and any value other than 1 means
// the children.
ScriptingObject* FindComponentsForScript(const ComponentQuery& query)
{
    if (query.type == nullptr)
    {
        RaiseArgumentException("Type cannot be null.");
        return nullptr;
    }
    if (query.gameObject == nullptr)
        return nullptr;
    const ComponentSearchKey key = ClassifyComponentSearchType(query.type);
    Matches matches;
    if (!query.recursive)
        SearchGameObject(*query.gameObject, key, query.firstOnly, matches);
    else if (query.direction == 1)
        SearchParents(*query.gameObject, key, query, matches);
    else
        SearchChildren(*query.gameObject, key, query, matches);

    // Comes before the list test, so a first-only query ignores resultList.
    if (query.firstOnly)
        return matches.empty() ? nullptr : ScriptObjectOf(matches[0]);

    if (query.resultList == nullptr)
    {
        ScriptingObject* array = scripting::NewManagedArray(ResultElementClass(query), matches.size());
        for (size_t i = 0; i < matches.size(); ++i)
            scripting::SetManagedArrayReference(array, i, ScriptObjectOf(matches[i]));
        return array;
    }

    ScriptingObject* list = query.resultList;
    const ListLayout layout = GetListLayout(scripting::GetObjectClass(list));
    ScriptingObject* items = ListField<ScriptingObject*>(list, layout.items);
    const size_t length = scripting::GetManagedArrayLength(items);
    // Three matches fit a backing array of 8, which is kept; an array of 2 is replaced by one of
    // exactly 3.
    if (items == nullptr || length < matches.size())
    {
        items = scripting::NewManagedArray(ResultElementClass(query), matches.size());
        scripting::SetManagedFieldReference(list, layout.items, items);
    }
    const size_t capacity = scripting::GetManagedArrayLength(items);
    // The loop runs over the whole array, not just the matches: with 3 matches in 8 slots, slots 3
    // to 7 are set to null so that they stop holding on to earlier objects.
    for (size_t i = 0; i < capacity; ++i)
        scripting::SetManagedArrayReference(items, i, i < matches.size() ? ScriptObjectOf(matches[i]) : nullptr);
    ListField<int32_t>(list, layout.size) = static_cast<int32_t>(matches.size());
    // A List<T> enumerator compares this number, so a script that is enumerating the list notices
    // the change.
    ++ListField<int32_t>(list, layout.version);
    return nullptr;
}

// An engine class is answered straight from the game object, without a match array. Everything
// else goes through the general query, whose defaults already mean first match on this object
// only.
ScriptingObject* FindComponentFastPath(GameObject& gameObject, ScriptingObject* type)
{
    ScriptingClass* klass = scripting::GetClassFromTypeObject(type);
    ScriptManager* manager = GetScriptManagerPtr();
    const ClassID classID = manager != nullptr && klass != nullptr ? manager->GetClassIDForManagedClass(klass) : -1;
    if (classID >= 0)
        return ScriptObjectOf(gameObject.FindComponentDerivedFrom(classID));
    ComponentQuery query;
    query.gameObject = &gameObject;
    query.type = type;
    return FindComponentsForScript(query);
}

// Engine class names win over script names. A script asset found by name is taken next, and only
// without one are the full class names of the object's own behaviours compared. An asset that has
// no class ends the search with null rather than moving on to the full names.
ScriptingObject* GetComponentByTypeName(GameObject& gameObject, const char* name)
{
    const ClassID classID = FindClassIDByName(name);
    if (classID >= 0 && IsDerivedFrom(classID, kClassComponent))
        return ScriptObjectOf(gameObject.FindComponentDerivedFrom(classID));

    ScriptAsset* script = FindScriptByClassName(name);
    ScriptingClass* klass = script != nullptr ? script->GetClass() : nullptr;
    if (script == nullptr)
    {
        if (name[0] == '\0')
            return nullptr;
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            if (gameObject.GetComponentClassIDAtIndex(i) == kClassScriptBehaviour)
            {
                ScriptBehaviour* behaviour = static_cast<ScriptBehaviour*>(gameObject.GetComponentPtrAtIndex(i));
                // The loop does not stop at a match, so with several the last behaviour's class is
                // used.
                if (behaviour->HasScriptFullClassName(name))
                    klass = behaviour->GetClass();
            }
    }
    if (klass == nullptr)
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (gameObject.GetComponentClassIDAtIndex(i) == kClassScriptBehaviour)
        {
            ScriptBehaviour* behaviour = static_cast<ScriptBehaviour*>(gameObject.GetComponentPtrAtIndex(i));
            // Subclasses match as well: the first behaviour in component order whose class is
            // klass or derives from it answers. One without a script object is passed over.
            if (behaviour->GetScriptObject() != nullptr && behaviour->GetClass() != nullptr &&
                scripting::ClassIsSubclassOf(behaviour->GetClass(), klass))
                return behaviour->GetScriptObject();
        }
    return nullptr;
}

// --- Internal calls

namespace
{
GameObject* SelfGameObject(ScriptingObject* self)
{
    GameObject* gameObject = ObjectCast<GameObject>(GetCachedPtrFromScriptingObject(self));
    if (gameObject == nullptr)
        RaiseNullObjectException(self);
    return gameObject;
}

// A dead component and a component without a game object both raise the exception. Null still
// comes back afterwards, so callers have to stop on it.
GameObject* ComponentGameObject(ScriptingObject* self)
{
    Component* component = ObjectCast<Component>(GetCachedPtrFromScriptingObject(self));
    GameObject* gameObject = component != nullptr ? component->GetGameObjectPtr() : nullptr;
    if (gameObject == nullptr)
        RaiseNullObjectException(self);
    return gameObject;
}

ScriptingObject* RunQuery(GameObject* gameObject, ComponentQuery& query)
{
    // Null means that the look-up of the calling object has already raised its exception, so the
    // query ends quietly.
    if (gameObject == nullptr)
        return nullptr;
    query.gameObject = gameObject;
    return FindComponentsForScript(query);
}

ScriptingObject* GameObject_GetComponent(ScriptingObject* self, ScriptingObject* type)
{
    ComponentQuery query;
    query.type = type;
    return RunQuery(SelfGameObject(self), query);
}

ScriptingObject* GameObject_GetComponentInChildren(ScriptingObject* self, ScriptingObject* type, ScriptingBool includeInactive)
{
    ComponentQuery query;
    query.type = type;
    query.recursive = true;
    query.includeInactive = includeInactive != 0;
    return RunQuery(SelfGameObject(self), query);
}

// Takes no includeInactive argument: objects inactive in the hierarchy are always left out, the
// start object included.
ScriptingObject* GameObject_GetComponentInParent(ScriptingObject* self, ScriptingObject* type)
{
    ComponentQuery query;
    query.type = type;
    query.recursive = true;
    query.includeInactive = false;
    query.direction = 1;
    return RunQuery(SelfGameObject(self), query);
}

ScriptingObject* GameObject_GetComponentsInternal(ScriptingObject* self, ScriptingObject* type, ScriptingBool typedArray,
                                                  ScriptingBool recursive, ScriptingBool includeInactive, ScriptingBool reverse,
                                                  ScriptingObject* resultList)
{
    ComponentQuery query;
    query.type = type;
    query.firstOnly = false;
    query.typedArray = typedArray != 0;
    query.recursive = recursive != 0;
    query.includeInactive = includeInactive != 0;
    query.direction = reverse != 0 ? 1 : 0;
    query.resultList = resultList;
    return RunQuery(SelfGameObject(self), query);
}

void Component_GetComponentsForListInternal(ScriptingObject* self, ScriptingObject* type, ScriptingObject* resultList)
{
    ComponentQuery query;
    query.type = type;
    query.firstOnly = false;
    query.typedArray = false;
    query.resultList = resultList;
    RunQuery(ComponentGameObject(self), query);
}

ScriptingObject* Component_GetComponentByName(ScriptingObject* self, ScriptingObject* name)
{
    GameObject* gameObject = ComponentGameObject(self);
    if (gameObject == nullptr)
        return nullptr;
    // A named local, so the converted text outlives the call that reads its pointer.
    const scripting::ManagedStringUTF8 typeName(name);
    return GetComponentByTypeName(*gameObject, typeName.c_str());
}
}

void RegisterComponentQueryInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* function;
    };
    // The casts drop the signatures, so the compiler cannot tell when a body and its script
    // declaration disagree.
    static const Entry kCalls[] = {
        {"VelmoEngine.GameObject::GetComponent", reinterpret_cast<const void*>(&GameObject_GetComponent)},
        {"VelmoEngine.GameObject::GetComponentInChildren", reinterpret_cast<const void*>(&GameObject_GetComponentInChildren)},
        {"VelmoEngine.GameObject::GetComponentInParent", reinterpret_cast<const void*>(&GameObject_GetComponentInParent)},
        {"VelmoEngine.GameObject::GetComponentsInternal", reinterpret_cast<const void*>(&GameObject_GetComponentsInternal)},
        {"VelmoEngine.Component::GetComponentsForListInternal", reinterpret_cast<const void*>(&Component_GetComponentsForListInternal)},
        {"VelmoEngine.Component::GetComponent", reinterpret_cast<const void*>(&Component_GetComponentByName)},
    };
    for (const Entry& entry : kCalls)
        scripting::RegisterInternalCall(entry.name, entry.function);
}
