/*
 * Destroys engine objects on the spot and answers queries over game objects by tag, path,
 * component and message. DestroyObjectChecked picks a path by class ID. The component path runs
 * its refusal checks, then the deactivation and will-destroy callbacks, then unlinks and deletes;
 * the game object path checks and passes on to DestroyGameObjectHierarchy, which deactivates,
 * tells, detaches and batches the deletion. Callbacks may re-enter these functions, so object
 * state is looked up again after they have run. The hook record gScriptHooks is the state shared
 * here, and its entries are tested for null before each call.
 */
#include "Runtime/GameObjectUtility/GameObjectUtility.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjectUtility/BatchDelete.h"
#include "Runtime/GameObjects/ComponentRequirements.h"
#include "Runtime/GameObjects/ComponentScriptServices.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
const char kDestroyedMultipleTimes[] =
    "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";
const char kGameObjectActivating[] = "Cannot destroy GameObject while it is being activated or deactivated.";

enum : uint16_t
{
    // FindMainCamera compares this number with GetTag() directly and does not look the name up in
    // the TagManager.
    kMainCameraTag = 5,
};

// Zero-initialized, so the hooks are null until the script host fills the record through
// GetGameObjectUtilityScriptHooks.
GameObjectUtilityScriptHooks gScriptHooks = {};

// The class test comes first, so the hook sees script behaviours only. With no hook installed the
// answer is false and destruction goes on to the remaining checks.
bool IsScriptBehaviourBeingDestroyed(Component& component)
{
    return IsDerivedFrom(component.GetClassID(), kClassScriptBehaviour) && gScriptHooks.isBehaviourBeingDestroyed != nullptr &&
           gScriptHooks.isBehaviourBeingDestroyed(component);
}

// Null when no script services are installed, as well as when they return no class, so callers
// have to handle null.
ScriptingClass* GetScriptClass(Component& component)
{
    ComponentScriptServices* services = GetComponentScriptServices();
    return services != nullptr ? services->GetBehaviourClass(component) : nullptr;
}

// The match is exact: a class derived from a listed one does not count as listed.
bool ClassListContains(const ComponentClassList& list, ClassID classID)
{
    return std::find(list.begin(), list.end(), classID) != list.end();
}

// Every refusal returns before the first callback, so a refused component is left as it was.
// forceDestroy skips the CanRemoveComponent step alone; the guard, the dying and activating tests
// and the RectTransform rule hold with force too.
void DestroyComponentChecked(Component& component, bool forceDestroy)
{
    if (IsScriptBehaviourBeingDestroyed(component))
    {
        ErrorString(kDestroyedMultipleTimes);
        return;
    }
    GameObject* gameObject = component.GetGameObjectPtr();
    // Without a game object there is no component list to leave and nothing to deactivate, so the
    // component is told and deleted at once, ahead of the guard below.
    if (gameObject == nullptr)
    {
        component.WillDestroyComponent();
        DestroySingleObject(&component);
        return;
    }
    if (IsImmediateDestructionDisallowed())
    {
        ErrorStringObject("Destroying components immediately is not permitted during physics trigger/contact, animation "
                          "event callbacks or OnValidate. You must use Destroy instead.",
                          component.GetInstanceID());
        return;
    }
    // A will-destroy callback that destroys a sibling component ends here: the hierarchy
    // destruction already under way will delete that component itself.
    if (gameObject->IsDestroying())
    {
        ErrorString(kDestroyedMultipleTimes);
        return;
    }
    if (gameObject->IsActivating())
    {
        ErrorStringObject("Cannot destroy Component while GameObject is being activated or deactivated.",
                          gameObject->GetInstanceID());
        return;
    }
    // A Transform is refused inside this block and a RectTransform by the test after it, so force
    // lets the first go but not the second. An unforced RectTransform that a Canvas requires gets
    // the dependency text here and never reaches the later message.
    if (!forceDestroy)
    {
        core_string error;
        if (!CanRemoveComponent(component, &error))
        {
            // A component its game object does not list is refused without a text.
            if (!error.empty())
                ErrorStringObject(error.c_str(), component.GetInstanceID());
            return;
        }
    }
    if (component.GetClassID() == kClassRectTransform)
    {
        core_string message = FormatString(
            "Can't destroy RectTransform component of '%s'. If you want to destroy the game object, please call "
            "'Destroy' on the game object instead. Destroying the RectTransform component is not allowed.",
            gameObject->GetName());
        ErrorStringObject(message.c_str(), component.GetInstanceID());
        return;
    }

    // The callbacks below may destroy the component themselves: the saved ID
    // tells.
    const InstanceID id = component.GetInstanceID();
    if (gameObject->IsActiveInHierarchy())
    {
        component.Deactivate(kDeactivateRemoveComponent);
        // Only the address is compared, which works even when the callback has freed the
        // component. A mismatch means a nested call finished the destruction; going on would use
        // freed memory and report an internal failure.
        if (FindObjectInMap(id) != &component)
            return;
    }
    component.WillDestroyComponent();
    if (FindObjectInMap(id) != &component)
        return;

    // Read again because callbacks have run since the first read. The entry must leave the list
    // before the deletion, or the game object would keep a pointer to a freed component. An index
    // of -1 stands for both no game object and not listed; that is logged, and the component is
    // still deleted.
    gameObject = component.GetGameObjectPtr();
    const int index = gameObject != nullptr ? gameObject->GetComponentIndex(&component) : -1;
    if (index < 0)
        ErrorString("Component Removing internal failure");
    else
        gameObject->RemoveComponentAtIndex(index);
    DestroySingleObject(&component);
}

void DestroyGameObjectChecked(GameObject& gameObject)
{
    if (IsImmediateDestructionDisallowed())
    {
        ErrorStringObject("Destroying GameObjects immediately is not permitted during physics trigger/contact, animation "
                          "event callbacks or OnValidate. You must use Destroy instead.",
                          gameObject.GetInstanceID());
        return;
    }
    if (gameObject.IsDestroying())
    {
        ErrorString(kDestroyedMultipleTimes);
        return;
    }
    // The parent's flag counts as well, because destruction takes this game object out of the
    // parent's child list while the parent is still being switched.
    const Transform* transform = gameObject.GetTransformComponent();
    const Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
    const GameObject* parentObject = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
    if (gameObject.IsActivating() || (parentObject != nullptr && parentObject->IsActivating()))
    {
        ErrorStringObject(kGameObjectActivating, gameObject.GetInstanceID());
        return;
    }
    DestroyGameObjectHierarchy(gameObject);
}

// Parents before children: the being-destroyed flags and WillDestroyComponent.
void TellHierarchy(GameObject& gameObject, size_t& total)
{
    // Skips the whole subtree and adds nothing to total. The being-destroyed flag is not set here,
    // which is how CollectHierarchy later knows to keep this game object alive.
    if (gameObject.IsActivating())
    {
        ErrorStringObject(kGameObjectActivating, gameObject.GetInstanceID());
        return;
    }
    gameObject.WillDestroyGameObject();
    // One for the game object plus its components, so a game object with three components adds 4.
    // Counted after its will-destroy callbacks have run.
    total += static_cast<size_t>(gameObject.GetComponentCount()) + 1;
    if (Transform* transform = gameObject.GetTransformComponent())
    {
        // The child count is read again on each pass, since callbacks may change the list during
        // the walk.
        for (int i = 0; i < transform->GetChildCount(); ++i)
        {
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                TellHierarchy(*child, total);
        }
    }
}

// Children before parents, each game object after its components.
void CollectHierarchy(GameObject& gameObject, DeleteBatch& batch, bool isRoot)
{
    Transform* transform = gameObject.GetTransformComponent();
    // A game object that is being activated now (or was never told) stays
    // alive with its subtree; it leaves its dying parent first, so no link
    // into freed memory is left behind.
    if (gameObject.IsActivating() || !gameObject.IsDestroying())
    {
        // The root is left out because DestroyGameObjectHierarchy has already cut its parent link.
        if (!isRoot && transform != nullptr && transform->GetParent() != nullptr)
        {
            transform->RemoveFromParent(true);
            transform->SetParentRaw(nullptr);
        }
        // A game object that was never told is kept without a message; the error is for the
        // activating case.
        if (gameObject.IsActivating())
            ErrorStringObject(kGameObjectActivating, gameObject.GetInstanceID());
        return;
    }
    if (transform != nullptr)
    {
        // A child kept alive leaves the list: walk a copy.
        dynamic_array<GameObject*, kMemTempAlloc> children;
        for (int i = 0; i < transform->GetChildCount(); ++i)
            children.push_back(transform->GetChild(i).GetGameObjectPtr());
        for (GameObject* child : children)
        {
            if (child != nullptr)
                CollectHierarchy(*child, batch, false);
        }
    }
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (Component* component = gameObject.GetComponentPtrAtIndex(i))
            batch.Add(*component);
    }
    batch.Add(gameObject);
}

void RunDelayedDestruction(Object* object, void*)
{
    // The object may be null, for instance when null was scheduled; DestroyObjectChecked then
    // returns at once. Force is off, so dependency rules apply at the time the call runs.
    DestroyObjectChecked(object, false);
}
}

GameObjectUtilityScriptHooks& GetGameObjectUtilityScriptHooks()
{
    return gScriptHooks;
}

// The class ID decides the cast, and IsDerivedFrom sends subclasses down the same path as their
// base. forceDestroy matters to components alone. Objects that are neither components, game
// objects nor asset bundles go straight to DestroySingleObject.
void DestroyObjectChecked(Object* object, bool forceDestroy)
{
    if (object == nullptr)
        return;
    const ClassID classID = object->GetClassID();
    if (IsDerivedFrom(classID, kClassComponent))
        DestroyComponentChecked(*static_cast<Component*>(object), forceDestroy);
    else if (IsDerivedFrom(classID, kClassGameObject))
        DestroyGameObjectChecked(*static_cast<GameObject*>(object));
    else if (IsDerivedFrom(classID, kClassAssetBundle))
        ErrorStringObject("Destroying AssetBundle directly is not permitted.\nUse AssetBundle.UnloadBundle to destroy an AssetBundle.",
                          object->GetInstanceID());
    else
        DestroySingleObject(object);
}

void DestroyObjectDelayed(Object* object, float delaySeconds)
{
    // The call is keyed by instance ID instead of a pointer, so nothing here dangles if the object
    // dies before the delay has passed. Null is scheduled as ID 0.
    const InstanceID id = object != nullptr ? object->GetInstanceID() : 0;
    ScheduleDelayedCall(&RunDelayedDestruction, id, nullptr, nullptr, kDelayedCallDestroyFlags, delaySeconds, 0.0f);
}

// One walk over the component list gathers the entries that require this class and counts the
// entries of the same kind. Removal is refused when there is a dependent and this is the last of
// its kind.
bool CanRemoveComponent(Component& component, core_string* error)
{
    // This refusal leaves the error string as the caller passed it, so a caller must not take an
    // empty text for success.
    GameObject* gameObject = component.GetGameObjectPtr();
    if (gameObject == nullptr || gameObject->GetComponentIndex(&component) < 0)
        return false;
    const ClassID classID = component.GetClassID();
    if (classID == kClassTransform)
    {
        if (error != nullptr)
            *error = FormatString("Can't destroy Transform component of '%s'. If you want to destroy the game object, "
                                  "please call 'Destroy' on the game object instead. Destroying the transform component "
                                  "is not allowed.",
                                  gameObject->GetName());
        return false;
    }

    // Script behaviours share one class ID, so their kind is told apart by script class instead.
    const bool isScript = classID == kClassScriptBehaviour;
    ScriptingClass* script = isScript ? GetScriptClass(component) : nullptr;
    bool hasDependent = false;
    core_string dependents;
    int sameKind = 0;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        const ClassID entryClass = gameObject->GetComponentClassIDAtIndex(i);
        if (ClassListContains(GetRequiredComponents(entryClass), classID))
        {
            hasDependent = true;
            // The names are gathered only when the caller wants a text. A dependent is named once
            // per list entry, so two GUILayers give "GUILayer, GUILayer".
            if (error != nullptr)
            {
                if (!dependents.empty())
                    dependents += ", ";
                dependents += GetClassNameByID(entryClass);
            }
        }
        if (isScript)
        {
            Component* entry = gameObject->GetComponentPtrAtIndex(i);
            ScriptingClass* entryScript = entryClass == kClassScriptBehaviour && entry != nullptr ? GetScriptClass(*entry) : nullptr;
            // With no script class known, nothing is counted, not even the component itself.
            // sameKind then stays 0 and a single dependent is enough to refuse.
            sameKind += script != nullptr && entryScript == script ? 1 : 0;
        }
        else
            sameKind += entryClass == classID ? 1 : 0;
    }

    // The count includes the component itself. One Camera beside a GUILayer gives sameKind 1 and a
    // dependent, so it is refused; with a second Camera sameKind is 2 and the GUILayer still has
    // one left.
    if (sameKind < 2 && hasDependent)
    {
        if (error != nullptr)
        {
            core_string name;
            ComponentScriptServices* services = GetComponentScriptServices();
            if (isScript && script != nullptr && services != nullptr)
                name = core_string(services->GetClassName(script)) + " (Script)";
            else
                name = component.GetClassName();
            *error = FormatString("Can't remove %s because %s depends on it", name.c_str(), dependents.c_str());
        }
        return false;
    }
    if (error != nullptr)
        error->clear();
    return true;
}

// Makes no refusal checks of its own; DestroyGameObjectChecked does that first. Deactivation and
// telling run while the hierarchy is still attached to its parent, so their callbacks can see the
// full path.
void DestroyGameObjectHierarchy(GameObject& root)
{
    root.Deactivate(kDeactivateDestroyGameObject);

    size_t total = 0;
    TellHierarchy(root, total);

    if (Transform* transform = root.GetTransformComponent())
    {
        // Must come before the deletion, or a surviving parent would go on listing a freed child.
        if (transform->GetParent() != nullptr)
        {
            transform->RemoveFromParent(true);
            transform->SetParentRaw(nullptr);
        }
    }

    // The total is 0 when the root was activating and so was not told.
    if (total == 0)
        return;
    // Sized by what the telling phase counted: 75 game objects with 3 components each give 75 * 4
    // = 300.
    DeleteBatch batch(total);
    CollectHierarchy(root, batch, true);
    batch.Submit();
}

core_string GetObjectDescription(Object* object)
{
    if (object == nullptr)
        return core_string("null");
    core_string type;
    if (object->GetClassID() == kClassScriptBehaviour)
    {
        ComponentScriptServices* services = GetComponentScriptServices();
        ScriptingClass* script = GetScriptClass(*static_cast<Component*>(object));
        if (services != nullptr && script != nullptr)
        {
            const char* nameSpace = services->GetClassNamespace(script);
            // A class Door in namespace Game gives "Game.Door"; with a null or empty namespace it
            // is just "Door".
            type = nameSpace != nullptr && nameSpace[0] != '\0' ? FormatString("%s.%s", nameSpace, services->GetClassName(script))
                                                                : core_string(services->GetClassName(script));
        }
    }
    // Also the fallback for a script behaviour whose script class cannot be found.
    if (type.empty())
        type = FormatString("VelmoEngine.%s", object->GetClassName());
    return FormatString("%s (%s)", object->GetName(), type.c_str());
}

int TagFromName(const char* name)
{
    if (name == nullptr)
    {
        if (gScriptHooks.raiseNullReferenceException != nullptr)
            gScriptHooks.raiseNullReferenceException("Tag: tag name is null.");
        // Reached when no hook is installed or the hook returns.
        return -1;
    }
    const TagManager* tags = GetTagManager();
    const int tag = tags != nullptr ? tags->StringToTag(name) : -1;
    if (tag == -1)
    {
        core_string message = FormatString("Tag: %s is not defined.", name);
        if (gScriptHooks.raiseEngineException != nullptr)
            gScriptHooks.raiseEngineException(message.c_str());
    }
    return tag;
}

Behaviour* FindMainCamera()
{
    GameObjectListNode* head = GameObject::GetActiveList(true);
    if (head == nullptr)
        return nullptr;
    dynamic_array<GameObject*, kMemTempAlloc> tagged;
    // The list is circular and its head is a sentinel without a game object, so the walk starts at
    // head->next and ends on meeting head again.
    for (GameObjectListNode* node = head->next; node != head; node = node->next)
    {
        if (node->owner->GetTag() == kMainCameraTag)
            tagged.push_back(node->owner);
    }
    for (GameObject* gameObject : tagged)
    {
        Behaviour* camera = static_cast<Behaviour*>(gameObject->FindComponentExactClassID(kClassCamera));
        // A tagged game object with a disabled camera, or none, does not end the search; the next
        // one in list order gets its turn.
        if (camera != nullptr && camera->GetEnabled())
            return camera;
    }
    return nullptr;
}

core_string GetHierarchyPath(Object* object)
{
    GameObject* gameObject = nullptr;
    if (GameObject* asGameObject = ObjectCast<GameObject>(object))
        gameObject = asGameObject;
    else if (Component* component = ObjectCast<Component>(object))
        gameObject = component->GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    // Without a transform there is no chain to climb, so the result is the game object's own name,
    // or empty when there is no game object.
    if (transform == nullptr)
        return core_string(gameObject != nullptr ? gameObject->GetName() : "");

    core_string path;
    // Climbs from the object to the root and puts each name in front. For Child under Root, path
    // is "Child" first, then "Root/" goes in at position 0 and gives "Root/Child". The slash is
    // added only when something follows it.
    for (const Transform* node = transform; node != nullptr; node = node->GetParent())
    {
        core_string prefix(node->GetName());
        if (!path.empty())
            prefix += "/";
        path.insert(0, prefix);
    }
    return path;
}

core_string GetHierarchyPathForMessage(Object* object)
{
    core_string path = GetHierarchyPath(object);
    if (path.empty())
        return path;
    return FormatString("Scene hierarchy path \"%s\"", path.c_str());
}

Component* GetComponentByClassOrScript(GameObject& gameObject, ClassID classID, ScriptingClass* scriptClass)
{
    // Other classes are matched by class ID with derived classes included; scriptClass is ignored
    // for them.
    if (classID != kClassScriptBehaviour)
        return gameObject.FindComponentDerivedFrom(classID);
    ComponentScriptServices* services = GetComponentScriptServices();
    if (scriptClass == nullptr || services == nullptr)
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentPtrAtIndex(i);
        if (component == nullptr || !IsDerivedFrom(gameObject.GetComponentClassIDAtIndex(i), kClassScriptBehaviour))
            continue;
        ScriptingClass* script = services->GetBehaviourClass(*component);
        if (script != nullptr && services->ClassIsSubclassOf(script, scriptClass))
            return component;
    }
    return nullptr;
}

void SendMessageToAllActiveGameObjects(const EngineMessage& message, MessageData& data)
{
    // IDs are kept instead of pointers because a handler may destroy game objects further down the
    // list; a stale ID just finds nothing in the map.
    dynamic_array<InstanceID> ids;
    FindObjectsOfClassID(kClassGameObject, ids, false);
    for (InstanceID id : ids)
    {
        GameObject* gameObject = ObjectCast<GameObject>(FindObjectInMap(id));
        // Activity is tested right before sending, so a game object that an earlier handler
        // deactivated gets no message.
        if (gameObject != nullptr && gameObject->IsActiveInHierarchy())
            gameObject->SendEngineMessage(message, data);
    }
}
