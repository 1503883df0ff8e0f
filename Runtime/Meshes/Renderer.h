#pragma once
// Renderer (class 25): the abstract component behind everything a game object
// draws. It adds to BaseRenderer the material list with the static-batching
// subset indices, the rule that keeps it registered in the renderer scene
// exactly while it should draw (additions deferred to UpdatePendingRenderers,
// removals immediate), the transform that places it, the sorting layer and
// order, and the visibility notifications to scripts.
//
// Main thread only; the pending-update lists and the identity root are
// process-wide.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/GameObjects/Component.h"

class Transform;
class ShaderPropertySheet;
struct MessageData;

// A stored reference to a transform ("PPtr<Transform>") around an instance ID.
struct TransformReference
{
    InstanceID id;
    static const char* GetTypeString() { return "PPtr<Transform>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(id);
    }
};

// A renderer's material IDs. Up to two sit in the list itself: the node a
// visible renderer adds every frame then reads no separate allocation for
// them. New entries are 0.
class RendererMaterialIDs
{
public:
    RendererMaterialIDs() : m_Heap(nullptr) {}
    ~RendererMaterialIDs() { resize(0); }
    RendererMaterialIDs(const RendererMaterialIDs&) = delete;
    RendererMaterialIDs& operator=(const RendererMaterialIDs&) = delete;

    size_t size() const { return m_Size; }
    InstanceID* data() { return m_Size > kInPlace ? m_Heap : m_InPlace; }
    const InstanceID* data() const { return m_Size > kInPlace ? m_Heap : m_InPlace; }
    InstanceID& operator[](size_t index) { return data()[index]; }
    const InstanceID& operator[](size_t index) const { return data()[index]; }
    void resize(size_t count);

private:
    enum { kInPlace = 2 };
    uint32_t m_Size = 0;
    union
    {
        InstanceID m_InPlace[kInPlace];
        InstanceID* m_Heap; // exactly m_Size entries
    };
};

class Renderer : public Component, public BaseRenderer
{
    VELMO_OBJECT_CLASS(Renderer, Component, kClassRenderer, true);

    Renderer(MemoryLabel label, RendererType type);
    ~Renderer() override;

    // --- Object and component operations.
    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    // One empty material slot.
    void Reset() override;
    // Transform changes must reach the renderer.
    uint32_t GetNotificationMask() override;
    void ApplyNotificationMask(uint32_t mask) override;
    void Deactivate(DeactivateMode mode) override;

    // --- BaseRenderer side.
    void RendererBecameVisible() override;
    void RendererBecameInvisible() override;
    int GetLayer() const override;
    void UpdateTransformInfo() override;
    // Asks for every line of this renderer a render node copies, so their
    // misses overlap instead of following one another through the copy.
    void PrefetchNodeFields() const
    {
        const char* first = reinterpret_cast<const char*>(&m_RendererType);
        const char* last = reinterpret_cast<const char*>(&m_SubsetIndices + 1) - 1;
        for (const char* line = first; line <= last; line += 64)
            __builtin_prefetch(line);
        __builtin_prefetch(last);
    }
    // The node reads the material and subset arrays directly; the getters
    // below are final so no subclass answers otherwise.
    int AddAsRenderNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag) override
    {
        return AddNodeWithMaterials(queue, sceneListIndex, indexInList, passTag, m_Materials.data(),
                                    int(m_Materials.size()), m_SubsetIndices.empty() ? nullptr : m_SubsetIndices.data());
    }
    int GetMaterialCount() const final { return int(m_Materials.size()); }
    InstanceID GetMaterial(int index) const final { return m_Materials[size_t(index)]; }
    int GetSubsetIndex(int index) const final
    {
        return m_SubsetIndices.empty() ? index : int(m_SubsetIndices[size_t(index)]);
    }

    // --- Operations the concrete renderers build on.
    // Recomputes the local bounds (concrete classes supply it).
    virtual void UpdateLocalAABB() {}
    // The world matrix and transform type of the transform; identity and 0
    // without one.
    void SetWorldMatrixFrom(const Transform* transform);
    // The first half of UpdateTransformInfo: the world matrix when the
    // transform changed, the local bounds when they did. Returns the render
    // transform.
    Transform* UpdateMatrixAndLocalBounds();
    // Removes when it should not draw; else adds and writes its scene node.
    virtual void RefreshSceneRegistration();
    void AddToScene();
    void RemoveFromScene();

    void SetEnabled(bool enabled);
    // Told after SetEnabled changed the flag.
    virtual void EnabledChanged() {}
    bool GetEnabled() const { return m_Enabled != 0; }
    void SetRenderable(bool renderable);
    bool GetRenderable() const { return m_Renderable != 0; }
    bool ShouldBeInScene() const;
    void SetPendingUpdate(bool pending);
    bool IsPendingUpdate() const { return m_PendingLink.IsLinked(); }
    void SetDirty();
    void SetTransformDirty();
    // The transform moved: the world matrix and bounds follow, the local
    // bounds stay.
    void SetTransformMoved();
    int GetSceneHandle() const override { return m_SceneHandle; }
    void SetSceneHandle(int handle) override { m_SceneHandle = handle; }
    Component* GetRendererComponent() override { return this; }

    // --- Materials and subset indices.
    void SetMaterialCount(int count);
    // An index past the material count is refused with an error (give the
    // renderer its slots with SetMaterialCount first).
    void SetMaterialInstanceIDAt(int index, InstanceID material);
    // The renderer's own instance of material index (default material past
    // the end), stored at index.
    InstanceID GetAndAssignInstantiatedMaterial(int index, bool allowInEditMode);
    void SetSubsetIndex(int index, uint32_t subset);
    void ClearSubsetIndices();
    void SyncSubsetIndexCount();
    size_t GetSubsetIndexCount() const { return m_SubsetIndices.size(); }

    // --- Custom properties.
    void SetPropertyBlock(const ShaderPropertySheet& sheet);
    void ClearPropertyBlock();
    ShaderPropertySheet& GetWritablePropertySheet();

    // --- Sorting.
    int32_t GetSortingLayerID() const { return m_SortingLayerID; }
    int16_t GetSortingOrder() const { return m_SortingOrder; }
    void SetSortingOrderField(int16_t order) { m_SortingOrder = order; }
    int16_t GetSortingLayerValue() const { return m_SortingLayerValue; }
    void RecomputeSortingKey() { m_SortingKey = MakeSortingKey(m_SortingLayerValue, m_SortingOrder); }

    // The transform whose matrix places the renderer (the static batch root
    // or the identity root for a statically batched renderer).
    Transform* GetRenderTransform() const;

    // --- Writing into the scene node (only while registered).
    void UpdateSceneNode();
    void UpdateLODInfoInScene();
    void UpdateLayerInScene();

    // Registers the pending renderers; with includeDeferred also those queued
    // during an earlier walk.
    static void UpdatePendingRenderers(bool includeDeferred);
    // The hidden identity transform (class set-up makes it).
    static Transform* GetIdentityRoot();

    // Messages ("OnTransformChanged", "OnLayersChanged", "OnDidRemoveComponent").
    static void OnTransformChanged(Object* receiver, int messageIndex, MessageData& data);
    static void OnLayersChanged(Object* receiver, int messageIndex, MessageData& data);
    static void OnComponentRemoved(Object* receiver, int messageIndex, MessageData& data);

    struct PendingLink
    {
        PendingLink* prev = nullptr;
        PendingLink* next = nullptr;
        Renderer* owner = nullptr;
        bool IsLinked() const { return next != nullptr; }
    };

protected:
    // Read for every node, right behind the node fields of BaseRenderer.
    RendererMaterialIDs m_Materials;
    dynamic_array<uint32_t, kMemRenderer> m_SubsetIndices;
    int32_t m_SceneHandle = -1;
    InstanceID m_StaticBatchRoot = 0;
    void* m_LODGroup = nullptr;
    PendingLink m_PendingLink;
    uint8_t m_Enabled = 1;
    uint8_t m_Renderable = 1;
    int32_t m_SortingLayerID = 0;
    int16_t m_SortingOrder = 0;
    int16_t m_SortingLayerValue = 0;
};

// Class registration and the process-wide state (identity root, messages).
void RegisterRendererClassCallbacks();
