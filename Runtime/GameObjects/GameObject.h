#pragma once
// GameObject: a named scene node owning an ordered list of components. The
// first entry is its only Transform (or RectTransform); a game object's place
// in the hierarchy is that of its transform.
//
// Activity has three layers: m_IsActive (serialized), a cached
// active-in-hierarchy value (255 unknown) and membership in one of the two
// active lists (tagged or untagged) exactly while active in the hierarchy.
// Activation wakes the components of a whole hierarchy through an awake queue
// after every game object was visited; deactivation calls each component at
// once, deepest children first. Main thread only.
#include "Runtime/Base/Assert.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/Utilities/ConstantString.h"

#include <utility>

class Transform;
class AwakeQueue;
class GarbageCollectorMarker;

// Node of the active lists: circular, doubly linked, with a sentinel head per
// list. A game object's node links it into at most one list.
struct GameObjectListNode
{
    GameObjectListNode* previous = nullptr;
    GameObjectListNode* next = nullptr;
    GameObject* owner = nullptr;

    bool IsLinked() const { return next != nullptr; }
};

class GameObject : public EditorExtension
{
    VELMO_OBJECT_CLASS(GameObject, EditorExtension, kClassGameObject, false);

    // One component list entry {class ID, component}: the class ID is a copy
    // of the component's, so finders never touch the component.
    typedef std::pair<ClassID, ImmediatePtr<Component>> ComponentPair;
    typedef dynamic_array<ComponentPair, kMemBaseObject> Container;

    explicit GameObject(MemoryLabel label);
    ~GameObject() override;

    // Component list. Indices shift when entries are removed.
    int GetComponentCount() const { return static_cast<int>(m_Component.size()); }
    Component& GetComponentAtIndex(int index) const { return *GetComponentPtrAtIndex(index); }
    Component* GetComponentPtrAtIndex(int index) const
    {
        VELMO_ASSERT(index >= 0 && index < GetComponentCount());
        return m_Component[index].second.Get();
    }
    ClassID GetComponentClassIDAtIndex(int index) const
    {
        VELMO_ASSERT(index >= 0 && index < GetComponentCount());
        return m_Component[index].first;
    }
    const Container& GetComponentContainerInternal() const { return m_Component; }
    Container& GetComponentContainerInternal() { return m_Component; }

    // Finders: walk the list from the front comparing entry class IDs; null when none.
    Component* FindComponentExactClassID(ClassID classID) const;
    Component* FindComponentDerivedFrom(ClassID classID) const;
    // This game object, then the game object of each ancestor transform.
    Component* FindComponentExactInSelfOrParents(ClassID classID) const;
    int CountComponentsDerivedFrom(ClassID classID) const;
    // First component deriving from any class in classID's conflict list.
    Component* FindConflictingComponent(ClassID classID) const;
    // -1 when the component is not listed.
    int GetComponentIndex(const Component* component) const;
    // Unused-asset collection: a persistent game object reports each of its
    // components; a scene game object reports nothing (its components are roots).
    void MarkComponentsReachable(GarbageCollectorMarker& marker) const;
    // First component of class Transform or RectTransform, or null.
    Transform* GetTransformComponent() const;

    // List changes. AddComponentInternal appends, attaches, copies the hide
    // flags, wakes the component (8 when active, else 0) and refreshes the
    // notification mask; AddComponentRaw only appends and attaches.
    void AddComponentInternal(Component* component);
    void AddComponentRaw(Component* component);
    // Detaches, sends "OnDidRemoveComponent" and refreshes the mask. The
    // index must be in the list (asserted), here and below.
    void RemoveComponentAtIndex(int index);
    // Moves the entry at index to the front of the list.
    void MoveComponentToFront(int index);

    // Activity.
    bool IsActive() const { return m_IsActive; }
    bool IsActiveInHierarchy();
    void SetActive(bool active);
    void Activate();
    void Deactivate(DeactivateMode deactivateMode);
    void ActivateAwakeRecursively(DeactivateMode deactivateMode);
    // A transform's parent changed: re-evaluates activity when it was ever computed.
    void TransformParentHasChanged();
    // Sets the being-destroyed flag and tells every component.
    void WillDestroyGameObject();
    bool IsDestroying() const { return m_IsDestroying != 0; }
    bool IsActivating() const { return m_IsActivating != 0; }
    // 255 while unknown, else 0 or 1.
    uint8_t GetActiveInHierarchyCache() const { return m_ActiveCache; }
    // Relinks the active-list node after a change of activity or tag.
    void UpdateActiveListNode();
    const GameObjectListNode& GetActiveListNode() const { return m_ActiveNode; }

    // Attributes.
    uint32_t GetLayer() const { return m_Layer; }
    // Refused with an error for 32 and above.
    void SetLayer(uint32_t layer);
    uint16_t GetTag() const { return m_Tag; }
    void SetTag(uint16_t tag);
    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;
    void SetHideFlags(int flags) override;
    uint32_t GetNotificationMask() const { return m_NotificationMask; }
    void RefreshNotificationMask();
    // Copies layer, tag, m_IsActive and name; the target's activity cache becomes unknown.
    void CopyFieldsForClone(GameObject& target) const;

    // Messages, delivered in list order to components whose class handles them.
    void SendEngineMessage(const EngineMessage& message, MessageData& data);
    bool WillHandleMessage(const EngineMessage& message);

    // Keeps the transform first and unique: a surplus transform is merged into
    // the kept one and destroyed; a missing one is added. True when exactly
    // one transform was found; foundCount receives how many were.
    bool EnsureUniqueTransform(bool preferTransform, bool allowPersistent, int* foundCount = nullptr);

    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void ResetToDefaults() override;
    void CleanupBeforeDestroy() override;

    // The two process-wide active lists (sentinel heads); null outside the
    // GameObject class's initialise/clean-up window.
    static GameObjectListNode* GetActiveList(bool tagged);
    static void CreateActiveLists();
    static void DestroyActiveLists();

private:
    void ActivateAwakeRecursivelyInternal(DeactivateMode deactivateMode, AwakeQueue& queue);
    void UnlinkActiveListNode();

    Container m_Component;
    uint32_t m_Layer;
    uint16_t m_Tag;
    bool m_IsActive;
    uint8_t m_ActiveCache;
    uint8_t m_IsDestroying;
    uint8_t m_IsActivating;
    uint32_t m_NotificationMask;
    ConstantString m_Name;
    GameObjectListNode m_ActiveNode;
};
