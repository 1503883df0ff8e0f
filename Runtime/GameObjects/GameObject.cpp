/*
 * Implements a scene node: its component list, its active state within the hierarchy, message
 * delivery to its components and the repair of damaged lists. A change of activity walks down the
 * child transforms, recomputes each cached state from the parent's, and wakes the queued
 * components once the walk is over. AddComponentInternal and RemoveComponentAtIndex end by
 * rebuilding the notification mask, so that it matches what the listed components ask for. The
 * active lists hang on two global sentinel heads, so CreateActiveLists has to run before an active
 * game object can be linked.
 */
#include "Runtime/GameObjects/GameObject.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ConstantStringTransfer.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/ComponentRequirements.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Loading/AwakeQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
enum : uint8_t
{
    // Lies outside the computed values 0 and 1, so one byte holds both the answer and whether it
    // has been worked out.
    kActiveCacheUnknown = 255,
};

// Both heads are null until CreateActiveLists runs and again after DestroyActiveLists;
// UpdateActiveListNode links nothing in that state.
GameObjectListNode* gTaggedActiveList = nullptr;
GameObjectListNode* gUntaggedActiveList = nullptr;

// An empty list is a head that points at itself, so AppendNode and UnlinkActiveListNode need no
// special case for a missing neighbour.
GameObjectListNode* MakeSentinel()
{
    GameObjectListNode* head = VELMO_NEW(GameObjectListNode, kMemBaseObject)();
    head->next = head;
    head->previous = head;
    return head;
}

// Takes the pointer by reference so that the global itself becomes null, which makes a second call
// return at once.
void FreeSentinel(GameObjectListNode*& head)
{
    if (head == nullptr)
        return;
    // Whatever is still listed keeps no links into freed memory.
    for (GameObjectListNode* node = head->next; node != head;)
    {
        // Read before the node's links are cleared, because the walk continues from it.
        GameObjectListNode* next = node->next;
        node->next = nullptr;
        node->previous = nullptr;
        node = next;
    }
    VELMO_DELETE(head, kMemBaseObject);
    head = nullptr;
}

// Inserts in front of the head, which in a circular list is the tail. The node must be unlinked
// beforehand, since its old links are simply overwritten.
void AppendNode(GameObjectListNode& head, GameObjectListNode& node)
{
    node.previous = head.previous;
    node.next = &head;
    // The old tail is still reached through head.previous here, so head.previous may change only
    // after this.
    head.previous->next = &node;
    head.previous = &node;
}

bool IsTransformClass(ClassID classID)
{
    return classID == kClassTransform || classID == kClassRectTransform;
}
}

GameObject::GameObject(MemoryLabel label)
    : EditorExtension(label)
    , m_Component(Container::allocator_type(label))
    , m_Layer(0)
    , m_Tag(0)
    , m_IsActive(false)
    , m_ActiveCache(kActiveCacheUnknown)
    , m_IsDestroying(0)
    , m_IsActivating(0)
    , m_NotificationMask(0)
{
    // Leads from a list node back to its game object. Sentinel heads keep a null owner, which sets
    // them apart during a walk.
    m_ActiveNode.owner = this;
}

GameObject::~GameObject()
{
}

// ---- Component list -----------------------------------------------------------

Component* GameObject::FindComponentExactClassID(ClassID classID) const
{
    // The first entry with a matching class ID decides. If its component does not resolve, the
    // result is null and later entries are not tried.
    for (const ComponentPair& entry : m_Component)
    {
        if (entry.first == classID)
            return entry.second.Get();
    }
    return nullptr;
}

Component* GameObject::FindComponentDerivedFrom(ClassID classID) const
{
    for (const ComponentPair& entry : m_Component)
    {
        if (IsDerivedFrom(entry.first, classID))
            return entry.second.Get();
    }
    return nullptr;
}

Component* GameObject::FindComponentExactInSelfOrParents(ClassID classID) const
{
    // The nearest match wins: this object first, then its parent, then the parent's parent.
    if (Component* found = FindComponentExactClassID(classID))
        return found;
    const Transform* transform = GetTransformComponent();
    for (const Transform* ancestor = transform != nullptr ? transform->GetParent() : nullptr; ancestor != nullptr;
         ancestor = ancestor->GetParent())
    {
        // An ancestor transform without a game object is passed over, and the search goes on above
        // it.
        if (const GameObject* gameObject = ancestor->GetGameObjectPtr())
        {
            if (Component* found = gameObject->FindComponentExactClassID(classID))
                return found;
        }
    }
    return nullptr;
}

int GameObject::CountComponentsDerivedFrom(ClassID classID) const
{
    int count = 0;
    // Counts entries by their stored class ID, so an entry whose component does not resolve is
    // counted too.
    for (const ComponentPair& entry : m_Component)
        count += IsDerivedFrom(entry.first, classID) ? 1 : 0;
    return count;
}

Component* GameObject::FindConflictingComponent(ClassID classID) const
{
    const ComponentClassList& conflicts = GetConflictingComponents(classID);
    if (conflicts.empty())
        return nullptr;
    // List order decides which conflict is reported, not the order of the conflict list. With
    // components [A, B] and conflicts [B, A], the result is A.
    for (const ComponentPair& entry : m_Component)
    {
        for (ClassID conflict : conflicts)
        {
            if (IsDerivedFrom(entry.first, conflict))
                return entry.second.Get();
        }
    }
    return nullptr;
}

int GameObject::GetComponentIndex(const Component* component) const
{
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (m_Component[i].second.Get() == component)
            return static_cast<int>(i);
    }
    return -1;
}

Transform* GameObject::GetTransformComponent() const
{
    for (const ComponentPair& entry : m_Component)
    {
        // The cast relies on the stored class ID alone, so that ID has to agree with the
        // component. CheckConsistency brings the two back in line.
        if (IsTransformClass(entry.first))
            return static_cast<Transform*>(entry.second.Get());
    }
    return nullptr;
}

void GameObject::AddComponentInternal(Component* component)
{
    // The component is listed and attached before it is woken, so its wake-up code can already
    // reach this game object and its other components. The mask comes last, when the component is
    // ready to state its bits.
    AddComponentRaw(component);
    component->SetHideFlags(GetHideFlags());
    component->InitializeAfterLoad(IsActiveInHierarchy() ? kAwakeActivated : kAwakeDefault);
    RefreshNotificationMask();
}

void GameObject::AddComponentRaw(Component* component)
{
    m_Component.push_back(ComponentPair(component->GetClassID(), component));
    component->SetGameObjectInternal(this);
}

void GameObject::RemoveComponentAtIndex(int index)
{
    VELMO_ASSERT(index >= 0 && index < GetComponentCount());
    // Fetched before the erase, which destroys the entry and shifts the later ones down by one.
    Component* component = m_Component[index].second.Get();
    m_Component.erase(m_Component.begin() + index);
    if (component != nullptr)
    {
        // The component is already off the list and detached when the message goes out, so only
        // the remaining components receive it, with the removed one as its data. Nothing is
        // destroyed here; EnsureUniqueTransform, for one, does that itself afterwards.
        component->SetGameObjectInternal(nullptr);
        MessageData data = MessageData::FromObject(component, kClassComponent);
        SendEngineMessage(kOnDidRemoveComponent, data);
    }
    RefreshNotificationMask();
}

void GameObject::MoveComponentToFront(int index)
{
    VELMO_ASSERT(index >= 0 && index < GetComponentCount());
    if (index <= 0 || index >= GetComponentCount())
        return;
    // Rotates only the range up to index, so the other entries keep their relative order: [A, B,
    // C, D] with index 2 becomes [C, A, B, D].
    std::rotate(m_Component.begin(), m_Component.begin() + index, m_Component.begin() + index + 1);
}

// ---- Activity ---------------------------------------------------------------------

bool GameObject::IsActiveInHierarchy()
{
    // The cache is trusted without a check. A change that can alter the result, be it the own flag
    // or the parent, therefore has to go through ActivateAwakeRecursivelyInternal, which drops the
    // cached value first.
    if (m_ActiveCache != kActiveCacheUnknown)
        return m_ActiveCache != 0;

    // A persistent game object (a prefab) is never active.
    bool active = m_IsActive && !IsPersistent();
    // The own state is stored first and the parent is asked only if that state is active. With the
    // own flag on and the parent off, the cache holds 1 for a moment and then 0. The recursion
    // also fills unknown caches further up.
    m_ActiveCache = active ? 1 : 0;
    const Transform* transform = GetTransformComponent();
    const Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
    if (parent != nullptr && parent->GetGameObjectPtr() != nullptr && active)
    {
        active = parent->GetGameObject().IsActiveInHierarchy();
        m_ActiveCache = active ? 1 : 0;
    }
    return active;
}

void GameObject::SetActive(bool active)
{
    if (active)
        Activate();
    else
        Deactivate(kDeactivateGameObject);
}

void GameObject::Activate()
{
    // Changing the own flag while this object's activation runs would leave
    // it out of line with the state the run settles on.
    VELMO_CHECK_OBJECT_OR_RETURN_VOID(!m_IsActivating, GetInstanceID(), "GameObject is already being activated or deactivated.");
    if (IsActiveInHierarchy())
        return;
    // Under an inactive parent only the flag changes: the run below finds 0 before and 0 after and
    // wakes nothing. The components wake later, when the parent is activated and the walk reaches
    // this object.
    m_IsActive = true;
    ActivateAwakeRecursively(kDeactivateGameObject);
}

void GameObject::Deactivate(DeactivateMode deactivateMode)
{
    VELMO_CHECK_OBJECT_OR_RETURN_VOID(!m_IsActivating, GetInstanceID(), "GameObject is already being activated or deactivated.");
    // An object that is already inactive through its parent needs only the flag cleared. Its
    // cached 0 stays right, no component has to be called, and it will stay off when the parent is
    // turned on again.
    if (IsActiveInHierarchy())
    {
        m_IsActive = false;
        ActivateAwakeRecursively(deactivateMode);
    }
    else
        m_IsActive = false;
}

void GameObject::ActivateAwakeRecursively(DeactivateMode deactivateMode)
{
    AwakeQueue queue(kMemTempAlloc);
    ActivateAwakeRecursivelyInternal(deactivateMode, queue);
    // Woken only now: every object of the hierarchy is in its final state.
    queue.AwakeFromLoad(kAwakeActivated, false);
}

void GameObject::ActivateAwakeRecursivelyInternal(DeactivateMode deactivateMode, AwakeQueue& queue)
{
    VELMO_CHECK_OBJECT_OR_RETURN_VOID(!m_IsActivating, GetInstanceID(), "GameObject is already being activated or deactivated.");
    m_IsActivating = 1;

    // Kept for the comparison below, because the next line drops the cached value to force a fresh
    // computation. This object has to be recomputed before its children, as they read its cache.
    const uint8_t oldCache = m_ActiveCache;
    m_ActiveCache = kActiveCacheUnknown;
    const bool active = IsActiveInHierarchy();
    // An unknown old state counts as a change, so a first evaluation that ends inactive still
    // calls Deactivate on the components. Old 1 and now inactive is a change; old 0 and still
    // inactive leaves the components alone.
    const bool changed = oldCache == kActiveCacheUnknown || (oldCache != 0) != active;

    if (Transform* transform = GetTransformComponent())
    {
        // Children are visited even if this object did not change, and the count is read again on
        // each pass because component callbacks may alter the hierarchy.
        for (int i = 0; i < transform->GetChildCount(); ++i)
        {
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                child->ActivateAwakeRecursivelyInternal(deactivateMode, queue);
        }
    }

    if (changed)
    {
        // Runs after the children, which gives deactivation its deepest-first order. Active
        // components are only queued here, while inactive ones are called on the spot.
        for (int i = 0; i < GetComponentCount(); ++i)
        {
            Component* component = GetComponentPtrAtIndex(i);
            if (component == nullptr)
                continue;
            if (active)
            {
                component->SetGameObjectInternal(this);
                queue.Add(*component);
            }
            else
                component->Deactivate(deactivateMode);
        }
        // The list follows the components, so a component that is being deactivated still finds
        // its game object's node linked.
        if (active)
            UpdateActiveListNode();
        else
            UnlinkActiveListNode();
    }

    // The queue is run after the walk, when this flag is clear again, so a woken component may
    // call SetActive on its own game object. The same call made from a component's Deactivate is
    // refused.
    m_IsActivating = 0;
}

void GameObject::TransformParentHasChanged()
{
    // With an unknown cache nobody has relied on the old answer, and the next query computes it
    // from the new parent anyway.
    if (m_ActiveCache != kActiveCacheUnknown)
        ActivateAwakeRecursively(kDeactivateGameObject);
}

void GameObject::WillDestroyGameObject()
{
    // Set before the components are told, so a mask refresh that happens during their teardown
    // already leaves the mask at 0.
    m_IsDestroying = 1;
    for (int i = 0; i < GetComponentCount(); ++i)
    {
        if (Component* component = GetComponentPtrAtIndex(i))
            component->WillDestroyComponent();
    }
}

void GameObject::UnlinkActiveListNode()
{
    // Null links mark an unlinked node, so repeated calls do nothing. Without this test the lines
    // below would follow null pointers.
    if (!m_ActiveNode.IsLinked())
        return;
    m_ActiveNode.previous->next = m_ActiveNode.next;
    m_ActiveNode.next->previous = m_ActiveNode.previous;
    m_ActiveNode.next = nullptr;
    m_ActiveNode.previous = nullptr;
}

void GameObject::UpdateActiveListNode()
{
    // Unlinking comes first in any case, since the node may sit in the list of its former tag.
    // Going from tag 0 to tag 5 takes it out of the untagged list and puts it at the tail of the
    // tagged one.
    UnlinkActiveListNode();
    if (!IsActiveInHierarchy())
        return;
    GameObjectListNode* head = m_Tag != 0 ? gTaggedActiveList : gUntaggedActiveList;
    if (head != nullptr)
        AppendNode(*head, m_ActiveNode);
}

GameObjectListNode* GameObject::GetActiveList(bool tagged)
{
    return tagged ? gTaggedActiveList : gUntaggedActiveList;
}

void GameObject::CreateActiveLists()
{
    // Each head is tested on its own, so calling this again keeps existing lists and their
    // members.
    if (gTaggedActiveList == nullptr)
        gTaggedActiveList = MakeSentinel();
    if (gUntaggedActiveList == nullptr)
        gUntaggedActiveList = MakeSentinel();
}

void GameObject::DestroyActiveLists()
{
    FreeSentinel(gTaggedActiveList);
    FreeSentinel(gUntaggedActiveList);
}

// ---- Attributes --------------------------------------------------------------------

void GameObject::SetLayer(uint32_t layer)
{
    VELMO_CHECK_OR_RETURN_VOID(layer < 32, "A game object can only be in one layer. The layer needs to be in the range [0...31]");
    m_Layer = layer;
    MessageData data;
    SendEngineMessage(kOnLayersChanged, data);
}

void GameObject::SetTag(uint16_t tag)
{
    m_Tag = tag;
    // Must follow the assignment, because the list is chosen from m_Tag. An inactive object ends
    // up in neither list.
    UpdateActiveListNode();
    MessageData data;
    SendEngineMessage(kOnLayersChanged, data);
}

void GameObject::SetName(const char* name)
{
    m_Name.Assign(name, GetMemoryLabel());
}

void GameObject::SetHideFlags(int flags)
{
    Super::SetHideFlags(flags);
    // Keeps the components' flags equal to the game object's; AddComponentInternal does the same
    // for components that arrive later.
    for (int i = 0; i < GetComponentCount(); ++i)
    {
        if (Component* component = GetComponentPtrAtIndex(i))
            component->SetHideFlags(flags);
    }
}

void GameObject::RefreshNotificationMask()
{
    const uint32_t oldMask = m_NotificationMask;
    // Cleared before the destroying test, so a dying object drops the bits it had instead of
    // keeping stale ones.
    m_NotificationMask = 0;
    // A dying game object keeps mask 0.
    if (m_IsDestroying)
        return;
    uint32_t mask = 0;
    for (int i = 0; i < GetComponentCount(); ++i)
    {
        if (Component* component = GetComponentPtrAtIndex(i))
            mask |= component->GetNotificationMask();
    }
    m_NotificationMask = mask;
    // Components are called only when the combined bits differ. Claims of 8 and 16 give 24; if the
    // only component claiming 16 goes, the mask becomes 8 and the rest are told. If another one
    // still claims 16, it stays 24 and nothing is sent.
    if (mask == oldMask)
        return;
    for (int i = 0; i < GetComponentCount(); ++i)
    {
        if (Component* component = GetComponentPtrAtIndex(i))
            component->ApplyNotificationMask(mask);
    }
}

// Copies plain values only; the component list of the target is left as it is. The cache is not
// copied because the target's activity depends on its own parent.
void GameObject::CopyFieldsForClone(GameObject& target) const
{
    target.m_Layer = m_Layer;
    target.m_Tag = m_Tag;
    target.m_IsActive = m_IsActive;
    target.m_ActiveCache = kActiveCacheUnknown;
    target.SetName(m_Name.c_str());
}

// ---- Messages ---------------------------------------------------------------------

void GameObject::SendEngineMessage(const EngineMessage& message, MessageData& data)
{
    // The count is re-read: a handler may add or remove components.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        // Taken as a copy, since a handler that adds or removes components could move or overwrite
        // the stored entry during the dispatch.
        const ComponentPair entry = m_Component[i];
        if (Component* component = entry.second.Get())
            DispatchEngineMessage(component, entry.first, message, data);
    }
}

bool GameObject::WillHandleMessage(const EngineMessage& message)
{
    for (const ComponentPair& entry : m_Component)
    {
        if (Component* component = entry.second.Get())
        {
            if (ClassWillHandleMessage(component, entry.first, message))
                return true;
        }
    }
    return false;
}

// ---- Transform uniqueness and repair --------------------------------------------------

bool GameObject::EnsureUniqueTransform(bool preferTransform, bool allowPersistent, int* foundCount)
{
    // Counts the transforms met, including those merged away, so the return value tells whether
    // the list was right on entry. Two transforms merged into one give found 2 and false.
    int found = 0;
    int keptIndex = -1;
    bool mergedDifferentClasses = false;
    for (int i = 0; i < GetComponentCount(); ++i)
    {
        const ClassID classID = m_Component[i].first;
        if (!IsTransformClass(classID) || m_Component[i].second.Get() == nullptr)
            continue;
        ++found;
        if (keptIndex < 0)
        {
            keptIndex = i;
            continue;
        }
        // Stops at the second transform with the list unchanged, so the count reported for a
        // persistent object here is 2 even if more follow.
        if (!allowPersistent && IsPersistent())
        {
            if (foundCount != nullptr)
                *foundCount = found;
            return false;
        }

        Transform* kept = static_cast<Transform*>(m_Component[keptIndex].second.Get());
        Transform* current = static_cast<Transform*>(m_Component[i].second.Get());
        const ClassID keptClassID = m_Component[keptIndex].first;
        const bool sameClass = keptClassID == classID;
        bool currentStays = false;
        // Only the first meeting of two different classes can replace the kept transform; later
        // ones are merged into it. With preferTransform false the RectTransform survives that
        // meeting in either order.
        if (!sameClass && !mergedDifferentClasses)
        {
            mergedDifferentClasses = true;
            currentStays = !(keptClassID == kClassRectTransform && !preferTransform);
        }

        if (currentStays)
        {
            // The surplus transform has to be merged while it is still alive, then taken off the
            // list, and destroyed last.
            current->MergeSurplusTransform(*kept, true);
            RemoveComponentAtIndex(keptIndex);
            DestroySingleObject(kept);
            // Removing the earlier entry shifts this one down. With the kept transform at 0 and
            // the current one at 2, the current one lands at 1 and the next entry to look at is
            // again at 2.
            keptIndex = i - 1;
        }
        else
        {
            kept->MergeSurplusTransform(*current, !sameClass);
            RemoveComponentAtIndex(i);
            DestroySingleObject(current);
        }
        // Either way the entry after the current one now sits at index i.
        --i;
    }

    if (keptIndex > 0)
        MoveComponentToFront(keptIndex);

    if (found == 0)
    {
        ErrorStringObject("Transform component could not be found on game object. Adding one!", GetInstanceID());
        Component* added = AttachNewComponent(*this, kClassTransform, nullptr, nullptr, nullptr);
        // A new component is appended at the end, so it still has to be moved to the front. The
        // function returns false even when the addition succeeds, because none was found.
        const int index = added != nullptr ? GetComponentIndex(added) : -1;
        if (index > 0)
            MoveComponentToFront(index);
    }

    if (foundCount != nullptr)
        *foundCount = found;
    return found == 1;
}

void GameObject::CheckConsistency()
{
    Super::CheckConsistency();

    // Duplicated entries.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        const InstanceID id = m_Component[i].second.GetInstanceID();
        // The first entry of a component stays and later ones go: [A, B, A, A] becomes [A, B].
        // After an erase j stays put, since the next entry has moved into its place.
        for (size_t j = i + 1; j < m_Component.size();)
        {
            if (m_Component[j].second.GetInstanceID() != id)
            {
                ++j;
                continue;
            }
            core_string message = FormatString("Object %s (named '%s') has multiple entries of the same %s component. Removing it!",
                                               GetClassName(), GetName(), GetClassNameByID(m_Component[j].first));
            ErrorStringObject(message.c_str(), GetInstanceID());
            m_Component.erase(m_Component.begin() + j);
        }
    }

    // Components that cannot be loaded.
    for (size_t i = 0; i < m_Component.size();)
    {
        // Saved up front, because the entry is erased before its object is unloaded by this ID.
        const InstanceID id = m_Component[i].second.GetInstanceID();
        if (m_Component[i].first == kClassRetiredComponent)
        {
            // A retired class: its objects are dropped without a word.
            m_Component.erase(m_Component.begin() + i);
            UnloadObjectByInstanceID(id);
            continue;
        }
        if (!IsObjectAvailable(id))
        {
            core_string message = FormatString("Component %s could not be loaded when loading game object. Cleaning up!",
                                               GetClassNameByID(m_Component[i].first));
            ErrorStringObject(message.c_str(), GetInstanceID());
            m_Component.erase(m_Component.begin() + i);
            continue;
        }
        ++i;
    }

    // Class IDs follow the components.
    for (ComponentPair& entry : m_Component)
    {
        // The finders and EnsureUniqueTransform go by the stored ID, so it is corrected before the
        // transform check at the end. Entries without a component are left to the next pass.
        if (Component* component = entry.second.Get())
            entry.first = component->GetClassID();
    }

    // Ownership.
    for (size_t i = 0; i < m_Component.size();)
    {
        Component* component = m_Component[i].second.Get();
        if (component == nullptr)
        {
            core_string message = FormatString("Failed to load component (%s)! Removing it!", GetClassNameByID(m_Component[i].first));
            ErrorStringObject(message.c_str(), GetInstanceID());
            m_Component.erase(m_Component.begin() + i);
            continue;
        }
        // A component owned by another game object loses its entry here and keeps its owner. One
        // without an owner is adopted, and one that already points here is left alone.
        GameObject* owner = component->GetGameObjectPtr();
        if (owner != nullptr && owner != this)
        {
            core_string message = FormatString("Failed to load component (%s)! Removing it!", component->GetClassName());
            ErrorStringObject(message.c_str(), GetInstanceID());
            component->SetHideFlags(kHideAndDontSave);
            m_Component.erase(m_Component.begin() + i);
            continue;
        }
        if (owner == nullptr)
        {
            core_string message = FormatString("Component (%s) has a broken GameObject reference. Fixing!", component->GetClassName());
            ErrorStringObject(message.c_str(), GetInstanceID());
            component->SetGameObjectInternal(this);
        }
        ++i;
    }

    int found = 0;
    // Runs last, on entries that are resolved, owned and correctly typed. A count of 0 needs no
    // message here, because EnsureUniqueTransform has already logged it.
    if (!EnsureUniqueTransform(false, false, &found) && found >= 2)
    {
        if (IsPersistent())
            ErrorStringObject("Prefab has multiple Transform components! Removing them automatically would not be safe.", GetInstanceID());
        else
            ErrorStringObject("GameObject has multiple Transform components! Merged into single one.", GetInstanceID());
    }
}

// ---- Object operations ------------------------------------------------------------

void GameObject::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // The mask and the list node are not part of Transfer, so both are rebuilt from the loaded
    // components, tag and activity.
    RefreshNotificationMask();
    UpdateActiveListNode();
}

void GameObject::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Layer = 0;
    m_Tag = 0;
}

void GameObject::CleanupBeforeDestroy()
{
    // Destruction deactivates first; a game object deleted without that must
    // still not leave its node in an active list.
    UnlinkActiveListNode();
    Super::CleanupBeforeDestroy();
}

template<class TransferFunction>
void GameObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(4);
    // An in-memory copy leaves out only the component list; layer, name, tag and the active flag
    // below still go through.
    if ((transfer.GetFlags() & SkipHierarchyLinksOption) == 0)
        transfer.Transfer(m_Component, "m_Component", kHierarchyLinkFieldFlags);
    TRANSFER(m_Layer);
    TransferConstantString(transfer, m_Name, "m_Name", GetMemoryLabel());
    TRANSFER(m_Tag);
    TRANSFER(m_IsActive);
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Before version 4 a persistent game object was always active.
        if (transfer.IsVersionSmallerOrEqual(3) && IsPersistent())
            m_IsActive = true;
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(GameObject)
