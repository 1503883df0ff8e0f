/*
 * Keeps a renderer's place in the renderer scene in step with its enabled, renderable and active
 * state, and serialises its materials, subset indices, lightmap and sorting fields. Removal from
 * the scene happens at once, while SetRenderable and InitializeAfterLoad only link the renderer
 * into a process-wide pending list. UpdatePendingRenderers later walks that list and calls
 * RefreshSceneRegistration, which tests ShouldBeInScene again before it adds the renderer and
 * writes its scene node. A scene handle of -1 means unregistered, and the code that touches a node
 * checks for it first. Transform and layer messages reach the renderer through handlers set at
 * class start-up.
 */
#include "Runtime/Meshes/Renderer.h"

#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/RendererAnimationBinding.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Circular lists; empty when the head points to itself.
Renderer::PendingLink s_PendingHead;
// Renderers linked while UpdatePendingRenderers was walking; they wait here until a call with
// includeDeferred true.
Renderer::PendingLink s_DeferredHead;
// Kept as an ID, not a pointer, so each use looks the object up again and GetIdentityRoot can
// replace a root that no longer resolves.
InstanceID s_IdentityRoot = 0;

// The static heads start with null links, so the list helpers call this before they follow next or
// prev. A head already in use is left as it is.
void InitHead(Renderer::PendingLink& head)
{
    if (head.next == nullptr)
        head.prev = head.next = &head;
}

bool IsEmpty(Renderer::PendingLink& head)
{
    InitHead(head);
    return head.next == &head;
}

// The newest link sits at head.next and the oldest at head.prev; AppendList relies on this to take
// the oldest first.
void LinkFront(Renderer::PendingLink& head, Renderer::PendingLink& link)
{
    InitHead(head);
    link.prev = &head;
    link.next = head.next;
    head.next->prev = &link;
    head.next = &link;
}

// Needs no list head: the neighbours are enough, so a link can leave the pending, the deferred or
// a walk's local list alike. Calling it on an unlinked link does nothing.
void Unlink(Renderer::PendingLink& link)
{
    if (!link.IsLinked())
        return;
    link.prev->next = link.next;
    link.next->prev = link.prev;
    // Null links are what IsLinked tests, so without this line the renderer could never be queued
    // again.
    link.prev = link.next = nullptr;
}

// Moves every link of from behind those of to (to's walk starts at its
// front, the most recently linked).
void AppendList(Renderer::PendingLink& to, Renderer::PendingLink& from)
{
    InitHead(to);
    while (!IsEmpty(from))
    {
        // With B linked after A, from reads B, A from its front. Taking from.prev each time puts A
        // and then B at the tail of to, so a walk from the front meets them in the order they were
        // linked.
        Renderer::PendingLink* link = from.prev; // the oldest first keeps their order
        Unlink(*link);
        link->next = &to;
        link->prev = to.prev;
        to.prev->next = link;
        to.prev = link;
    }
}

// Wraps a bare instance ID so that each element of the stored material array carries the reference
// type name and goes through TransferPPtr.
struct MaterialReference
{
    InstanceID id;
    static const char* GetTypeString() { return "PPtr<Material>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(id);
    }
};

// The return converts to the BaseRenderer base, which is a different subobject from the Component
// one, so the typed cast to Renderer has to come first.
BaseRenderer* FindRendererComponent(InstanceID id)
{
    return ObjectCast<Renderer>(DereferenceInstanceID(id));
}

void InitializeRendererClass()
{
    RegisterObjectClass<Renderer>();
    GetRendererSceneServices().findRenderer = &FindRendererComponent;
    RegisterRendererAnimationBindings();
}

void PostInitializeRendererClass()
{
    RegisterMessageHandler(kClassRenderer, kOnTransformChanged, &Renderer::OnTransformChanged, kMessageParamInt);
    RegisterMessageHandler(kClassRenderer, kOnLayersChanged, &Renderer::OnLayersChanged, kMessageParamNone);
    RegisterMessageHandler(kClassRenderer, kOnDidRemoveComponent, &Renderer::OnComponentRemoved, kClassComponent);
}

void CleanupRendererClass()
{
    s_IdentityRoot = 0;
    GetRendererSceneServices().findRenderer = nullptr;
}
}

Renderer::Renderer(MemoryLabel label, RendererType type) : Component(label), BaseRenderer(type)
{
    // The lists hold links, not renderers; owner is the way back from a link to its renderer
    // during the walk.
    m_PendingLink.owner = this;
    m_LightProbeUsage = 1;
    m_ReflectionProbeUsage = 1;
}

Renderer::~Renderer()
{
    // Gives back this renderer's reference to the property sheet, which other holders may still
    // share.
    ClearPropertyBlock();
}

// One routine serves reading, writing and reference remapping. References and the probe flag go
// through local copies that are written back at the end, so a read or a remap reaches the members
// and a write puts the same IDs back.
template<class TransferFunction>
void Renderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    std::vector<MaterialReference> materials(m_Materials.size());
    for (size_t i = 0; i < m_Materials.size(); ++i)
        materials[i].id = m_Materials[i];
    TransformReference batchRoot = {m_StaticBatchRoot};
    TransformReference anchor = {m_ProbeAnchor};
    // Stored as a bool: usage 1 or not.
    bool useLightProbes = m_LightProbeUsage == 1;
    // A remap pass needs the references, so the plain values are left out of it, apart from the
    // probe flag.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(materials, "m_Materials");
        transfer.Transfer(batchRoot, "m_StaticBatchRoot", 1);
        transfer.Transfer(useLightProbes, "m_UseLightProbes");
        transfer.Transfer(anchor, "m_ProbeAnchor");
    }
    else
    {
        // The order of these calls and the Align calls between them set the stored layout; moving
        // one changes how existing data is read.
        std::vector<uint32_t> subsets(m_SubsetIndices.begin(), m_SubsetIndices.end());
        transfer.Transfer(m_Enabled, "m_Enabled", 1);
        transfer.Transfer(m_CastShadows, "m_CastShadows");
        transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows");
        transfer.Align();
        transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", 0x800001);
        transfer.Transfer(m_DynamicLightmapIndex, "m_LightmapIndexDynamic", 0x800001);
        transfer.Transfer(m_LightmapScaleOffset, "m_LightmapTilingOffset", 0x800001);
        transfer.Transfer(m_DynamicLightmapScaleOffset, "m_LightmapTilingOffsetDynamic", 0x800001);
        transfer.Transfer(materials, "m_Materials");
        transfer.Transfer(subsets, "m_SubsetIndices", 1);
        transfer.Transfer(batchRoot, "m_StaticBatchRoot", 1);
        transfer.Transfer(useLightProbes, "m_UseLightProbes");
        transfer.Align();
        transfer.Transfer(m_ReflectionProbeUsage, "m_ReflectionProbeUsage");
        transfer.Transfer(anchor, "m_ProbeAnchor");
        transfer.Align();
        transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 1);
        transfer.Transfer(m_SortingOrder, "m_SortingOrder", 1);
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
        {
            m_SubsetIndices.assign(subsets.begin(), subsets.end());
        }
    }
    // The stored count replaces the current one. The subset list is not matched to it here;
    // CheckConsistency does that through SyncSubsetIndexCount.
    m_Materials.resize(materials.size());
    for (size_t i = 0; i < materials.size(); ++i)
        m_Materials[i] = materials[i].id;
    m_StaticBatchRoot = batchRoot.id;
    m_ProbeAnchor = anchor.id;
    m_LightProbeUsage = useLightProbes ? 1 : 0;
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Renderer)

void Renderer::CleanupBeforeDestroy()
{
    // A renderer destroyed while still registered must not stay in the scene
    // (no notifications: the object is going).
    if (m_SceneHandle != -1 && HasRendererScene())
        GetRendererScene().RemoveRenderer(m_SceneHandle);
    m_SceneHandle = -1;
    // The link is a member of this object, so leaving it in a list would leave the neighbours
    // pointing at freed memory.
    SetPendingUpdate(false);
    m_LODGroup = nullptr;
    Super::CleanupBeforeDestroy();
}

void Renderer::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // Passing the current value changes no flag; it makes SetRenderable compare the wanted state
    // with the registered one.
    if ((mode & 1) == 0)
        SetRenderable(m_Renderable != 0);
    if ((mode & (1 | 4 | 8)) != 0)
    {
        TagManager* tags = GetTagManager();
        // The stored layer ID is turned into the layer's current value, 0 without a tag manager.
        // RecomputeSortingKey below reads this value, so it must run afterwards.
        m_SortingLayerValue = int16_t(tags != nullptr ? tags->GetSortingLayerValue(uint32_t(m_SortingLayerID)) : 0);
    }
    GameObject* gameObject = GetGameObjectPtr();
    // An active renderer is queued even if it is already registered: the refresh then skips the
    // add and rewrites its scene node from the loaded values.
    SetPendingUpdate(gameObject != nullptr && gameObject->IsActiveInHierarchy());
    RecomputeSortingKey();
}

void Renderer::CheckConsistency()
{
    Super::CheckConsistency();
    SyncSubsetIndexCount();
}

void Renderer::Reset()
{
    Super::Reset();
    SetMaterialCount(1);
}

uint32_t Renderer::GetNotificationMask()
{
    return kTransformChangedNotification;
}

void Renderer::ApplyNotificationMask(uint32_t mask)
{
    if (m_SceneHandle != -1 && HasRendererScene())
        GetRendererScene().GetNode(m_SceneHandle).needsWillRenderObject = (mask >> 4) & 1;
}

// A renderer can be registered, queued or both, so both states are undone.
void Renderer::Deactivate(DeactivateMode mode)
{
    Super::Deactivate(mode);
    RemoveFromScene();
    SetPendingUpdate(false);
}

void Renderer::RendererBecameVisible()
{
    // The flag is set before the callbacks and the message, so handlers that look at it see the
    // new state.
    m_Visible = 1;
    Object::InvokeEventCallbacks(this, 0);
    MessageData data;
    SendEngineMessage(kOnBecameVisible, data);
}

void Renderer::RendererBecameInvisible()
{
    m_Visible = 0;
    MessageData data;
    SendEngineMessage(kOnBecameInvisible, data);
    Object::InvokeEventCallbacks(this, 1);
}

int Renderer::GetLayer() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? int(gameObject->GetLayer()) : 0;
}

// Without subset indices the renderer follows its own game object. With them it counts as
// statically batched and follows the batch root, or the shared identity transform when that root
// does not resolve.
Transform* Renderer::GetRenderTransform() const
{
    if (m_SubsetIndices.empty())
    {
        GameObject* gameObject = GetGameObjectPtr();
        return gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    }
    if (Transform* root = ObjectCast<Transform>(DereferenceInstanceID(m_StaticBatchRoot)))
        return root;
    return GetIdentityRoot();
}

void Renderer::SetWorldMatrixFrom(const Transform* transform)
{
    if (transform != nullptr)
        m_TransformType = uint32_t(transform->GetLocalToWorldMatrix(m_WorldMatrix));
    else
    {
        m_WorldMatrix = Matrix4x4f::identity;
        m_TransformType = 0;
    }
}

Transform* Renderer::UpdateMatrixAndLocalBounds()
{
    Transform* transform = GetRenderTransform();
    if (m_TransformDirty)
        SetWorldMatrixFrom(transform);
    if (m_BoundsDirty)
        UpdateLocalAABB();
    return transform;
}

void Renderer::UpdateTransformInfo()
{
    Transform* transform = UpdateMatrixAndLocalBounds();
    // Recomputed on each call from the local bounds and the matrix, so both must be brought up to
    // date by the call above first.
    m_WorldAABB = TransformAABB(m_LocalAABB, m_WorldMatrix);
    // A batched renderer follows the shared root: the main thread's.
    m_MovedTransform = m_SubsetIndices.empty() ? transform : nullptr;
}

bool Renderer::ShouldBeInScene() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return m_Enabled && m_Renderable && gameObject != nullptr && gameObject->IsActiveInHierarchy();
}

void Renderer::SetEnabled(bool enabled)
{
    const uint8_t before = m_Enabled;
    m_Enabled = enabled ? 1 : 0;
    // Applies the new enabled flag to the scene; EnabledChanged is called after that, and only if
    // the flag differs from before.
    SetRenderable(m_Renderable != 0);
    if (m_Enabled != before)
        EnabledChanged();
}

void Renderer::SetRenderable(bool renderable)
{
    m_Renderable = renderable ? 1 : 0;
    const bool should = ShouldBeInScene();
    const bool registered = m_SceneHandle != -1;
    // Also taken by a renderer that is queued but not yet registered and should no longer draw. It
    // may stay in the list, because RefreshSceneRegistration tests ShouldBeInScene again before
    // adding.
    if (should == registered)
        return;
    if (!should)
    {
        RemoveFromScene();
        SetPendingUpdate(false);
        Object::InvokeEventCallbacks(this, 1);
    }
    else if (!m_PendingLink.IsLinked())
        SetPendingUpdate(true);
}

void Renderer::SetPendingUpdate(bool pending)
{
    if (pending)
    {
        if (!m_PendingLink.IsLinked())
            LinkFront(s_PendingHead, m_PendingLink);
    }
    else
        Unlink(m_PendingLink);
}

void Renderer::SetDirty()
{
    m_BoundsDirty = 1;
    if (m_SceneHandle != -1 && HasRendererScene())
        GetRendererScene().MarkBoundsDirty(m_SceneHandle);
}

void Renderer::SetTransformDirty()
{
    m_TransformDirty = 1;
    SetDirty();
}

// Unlike SetTransformDirty this leaves m_BoundsDirty alone, so a move does not cause
// UpdateLocalAABB to run again.
void Renderer::SetTransformMoved()
{
    m_TransformDirty = 1;
    if (m_SceneHandle != -1 && HasRendererScene())
        GetRendererScene().MarkBoundsDirty(m_SceneHandle);
}

void Renderer::AddToScene()
{
    // The handle test keeps a registered renderer from being added a second time.
    if (m_SceneHandle == -1 && HasRendererScene())
        m_SceneHandle = GetRendererScene().AddRenderer(this);
}

void Renderer::RemoveFromScene()
{
    if (m_SceneHandle == -1)
        return;
    // The handle is cleared before the notification goes out, so a handler that removes the
    // renderer again returns at the first test.
    const bool wasVisible = m_Visible != 0;
    if (HasRendererScene())
        GetRendererScene().RemoveRenderer(m_SceneHandle);
    m_SceneHandle = -1;
    if (wasVisible)
        RendererBecameInvisible();
}

void Renderer::RefreshSceneRegistration()
{
    if (!ShouldBeInScene())
    {
        RemoveFromScene();
        return;
    }
    AddToScene();
    UpdateSceneNode();
}

void Renderer::UpdateSceneNode()
{
    if (m_SceneHandle == -1 || !HasRendererScene())
        return;
    RendererScene& scene = GetRendererScene();
    // Writes straight into the scene's bounds slot for this handle; the dirty mark is cleared only
    // after that.
    GetWorldAABB(scene.GetBounds()[m_SceneHandle]);
    SceneNode& node = scene.GetNode(m_SceneHandle);
    node.boundsDirty = 0;
    GameObject* gameObject = GetGameObjectPtr();
    // Bit 4 of the mask, the same bit ApplyNotificationMask uses: a mask of 0x10 gives 1, a mask
    // of 0x0F gives 0.
    node.needsWillRenderObject = gameObject != nullptr ? uint8_t((gameObject->GetNotificationMask() >> 4) & 1) : 0;
    node.layer = uint32_t(GetLayer());
    UpdateLODInfoInScene();
}

void Renderer::UpdateLODInfoInScene()
{
    if (m_SceneHandle == -1 || !HasRendererScene())
        return;
    // No LOD group records exist yet: a renderer belongs to none.
    SceneNode& node = GetRendererScene().GetNode(m_SceneHandle);
    node.lodManagerIndex = 0;
    node.lodGroupIndex = 0;
    node.lodMask = 0;
}

void Renderer::UpdateLayerInScene()
{
    if (m_SceneHandle != -1 && HasRendererScene())
        GetRendererScene().GetNode(m_SceneHandle).layer = uint32_t(GetLayer());
}

void Renderer::UpdatePendingRenderers(bool includeDeferred)
{
    InitHead(s_PendingHead);
    InitHead(s_DeferredHead);
    // Deferred links go behind the pending ones and the next step takes from the tail, so they are
    // refreshed first. With C, D deferred and A, B pending, the walk runs C, D, A, B.
    if (includeDeferred)
        AppendList(s_PendingHead, s_DeferredHead);
    // Take the current list; renderers linked during the walk land in a
    // fresh one and are deferred.
    PendingLink walk;
    walk.prev = walk.next = &walk;
    AppendList(walk, s_PendingHead);
    while (walk.next != &walk)
    {
        PendingLink* link = walk.next;
        // Unlinked before the refresh so that the renderer can queue itself again from inside it.
        // Reading walk.next afresh each round also allows a refresh to unlink other renderers
        // still waiting.
        Unlink(*link);
        link->owner->RefreshSceneRegistration();
    }
    // What was linked during the walk waits in the deferred list, so renderers that requeue
    // themselves cannot keep this call running for ever.
    AppendList(s_DeferredHead, s_PendingHead);
}

Transform* Renderer::GetIdentityRoot()
{
    if (Transform* root = ObjectCast<Transform>(DereferenceInstanceID(s_IdentityRoot)))
        return root;
    GameObject* gameObject = CreateGameObjectWithHideFlags("", true, 61, "Transform", nullptr);
    Transform* root = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    // If creation fails the ID stays 0 and the caller gets null; a later call tries again.
    s_IdentityRoot = root != nullptr ? root->GetInstanceID() : 0;
    return root;
}

void Renderer::OnTransformChanged(Object* receiver, int, MessageData&)
{
    static_cast<Renderer*>(receiver)->SetTransformMoved();
}

void Renderer::OnComponentRemoved(Object* receiver, int, MessageData& data)
{
    // A transform taken off the game object may be destroyed next: the
    // moved-bounds refresh must not read it (the next refresh on the main
    // thread records the current one).
    Renderer& renderer = *static_cast<Renderer*>(receiver);
    if (renderer.m_MovedTransform != nullptr && data.object == static_cast<const Object*>(renderer.m_MovedTransform))
        renderer.m_MovedTransform = nullptr;
}

void Renderer::OnLayersChanged(Object* receiver, int, MessageData&)
{
    static_cast<Renderer*>(receiver)->UpdateLayerInScene();
}

void RendererMaterialIDs::resize(size_t count)
{
    if (count == m_Size)
        return;
    // The in-place slots and the heap pointer share a union, so entries shrinking from the heap
    // are gathered here before the slots overwrite the pointer. The zeros also fill new in-place
    // slots: growing from 1 to 2 leaves slot 1 at 0.
    InstanceID kept[kInPlace] = {};
    InstanceID* from = data();
    const size_t common = count < m_Size ? count : m_Size;
    InstanceID* to = kept;
    if (count > kInPlace)
    {
        to = static_cast<InstanceID*>(
            MallocWithLabel(count * sizeof(InstanceID), alignof(InstanceID), kMemRenderer, kAllocateDefault, "", __LINE__));
        for (size_t i = common; i < count; ++i)
            to[i] = 0;
    }
    for (size_t i = 0; i < common; ++i)
        to[i] = from[i];
    // m_Size still holds the old count here and tells whether the old entries were on the heap.
    // Growing from 2 to 3 frees nothing; going from 3 to 1 frees the block once its first entry
    // has been copied.
    if (m_Size > kInPlace)
        FreeWithLabel(m_Heap, kMemRenderer);
    if (count > kInPlace)
        m_Heap = to;
    else
        for (size_t i = 0; i < kInPlace; ++i)
            m_InPlace[i] = kept[i];
    m_Size = uint32_t(count);
}

void Renderer::SetMaterialInstanceIDAt(int index, InstanceID material)
{
    if (index < 0 || size_t(index) >= m_Materials.size())
    {
        ErrorStringObjectFormat(GetInstanceID(), "SetMaterialInstanceIDAt: index %d is past the renderer's %d materials",
                                index, int(m_Materials.size()));
        return;
    }
    m_Materials[size_t(index)] = material;
}

// The count must not be negative, since it is converted to size_t. New slots hold 0 until a
// material is set.
void Renderer::SetMaterialCount(int count)
{
    if (count == int(m_Materials.size()))
        return;
    const size_t old = m_Materials.size();
    m_Materials.resize(size_t(count));
    for (size_t i = old; i < size_t(count); ++i)
        m_Materials[i] = 0;
    SyncSubsetIndexCount();
    SetDirty();
}

// An empty list means slot i draws subset i and stays empty. Otherwise added slots get their own
// index: {5, 6} with four materials becomes {5, 6, 2, 3}. With no materials left the list empties,
// and GetRenderTransform returns to the renderer's own transform.
void Renderer::SyncSubsetIndexCount()
{
    if (m_SubsetIndices.empty() || m_SubsetIndices.size() == m_Materials.size())
        return;
    const size_t old = m_SubsetIndices.size();
    m_SubsetIndices.resize(m_Materials.size());
    for (size_t k = old; k < m_SubsetIndices.size(); ++k)
        m_SubsetIndices[k] = uint32_t(k);
    SetDirty();
}

void Renderer::SetSubsetIndex(int index, uint32_t subset)
{
    // The first call builds the whole list, even for an index out of range, which is otherwise
    // ignored. With three materials, setting index 1 to 7 gives {0, 7, 2}.
    if (m_SubsetIndices.empty())
    {
        m_SubsetIndices.resize(m_Materials.size());
        for (size_t k = 0; k < m_SubsetIndices.size(); ++k)
            m_SubsetIndices[k] = uint32_t(k);
    }
    if (index >= 0 && size_t(index) < m_SubsetIndices.size())
        m_SubsetIndices[size_t(index)] = subset;
    SetDirty();
}

void Renderer::ClearSubsetIndices()
{
    m_SubsetIndices.clear();
    m_SubsetIndices.shrink_to_fit();
    SetDirty();
}

// The index must not be negative. Without the service the stored ID is returned unchanged, or 0
// past the end.
InstanceID Renderer::GetAndAssignInstantiatedMaterial(int index, bool allowInEditMode)
{
    const RendererMaterialServices& services = GetRendererMaterialServices();
    if (services.getInstantiatedMaterial == nullptr)
        return index < GetMaterialCount() ? m_Materials[size_t(index)] : 0;
    InstanceID instance;
    if (index < GetMaterialCount())
    {
        const InstanceID source = m_Materials[size_t(index)];
        instance = services.getInstantiatedMaterial(source, GetInstanceID(), allowInEditMode);
        if (instance == source)
            return instance;
    }
    else
        instance = services.getInstantiatedMaterial(0, GetInstanceID(), allowInEditMode);
    // Only an index past the end grows the list: with one material, index 2 makes three slots,
    // slot 1 stays 0 and slot 2 takes the instance.
    if (GetMaterialCount() < index + 1)
        SetMaterialCount(index + 1);
    m_Materials[size_t(index)] = instance;
    return instance;
}

// Copy on write: a sheet that others also hold is replaced by a private copy, so changes made
// through the returned reference do not reach them.
ShaderPropertySheet& Renderer::GetWritablePropertySheet()
{
    if (m_CustomProperties == nullptr)
        m_CustomProperties = VELMO_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    else if (m_CustomProperties->GetRefCount() > 1)
    {
        ShaderPropertySheet* copy = VELMO_NEW(ShaderPropertySheet, kMemShader)(kMemShader, *m_CustomProperties);
        ThreadSharedObject::Release(m_CustomProperties, kMemShader);
        m_CustomProperties = copy;
    }
    return *m_CustomProperties;
}

void Renderer::SetPropertyBlock(const ShaderPropertySheet& sheet)
{
    // Equal hashes are taken as equal contents, which saves the copy when the same block is set
    // repeatedly.
    if (m_CustomProperties != nullptr && m_CustomProperties->GetHash() == sheet.GetHash())
        return;
    ShaderPropertySheet& writable = GetWritablePropertySheet();
    writable.CopyFrom(sheet);
}

void Renderer::ClearPropertyBlock()
{
    if (m_CustomProperties != nullptr)
        ThreadSharedObject::Release(m_CustomProperties, kMemShader);
    // Null makes the next GetWritablePropertySheet start a new sheet instead of using the released
    // one.
    m_CustomProperties = nullptr;
}

void RegisterRendererClassCallbacks()
{
    RegisterClassCallbacks(Renderer::kClassID, &InitializeRendererClass, &PostInitializeRendererClass, nullptr,
                           &CleanupRendererClass);
}
