#pragma once
// Intermediate renderers: renderers that live for one frame, so code that is
// no renderer component (the canvas batches) can put geometry into the
// ordinary culling and render loops. They are held in lists (one in the
// renderer scene, drawn by every camera, and one per camera) and end only when
// their list is cleared. Main thread only.
#include <cstdint>
#include <map>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/AABB.h"

class Camera;
class IndexBuffer;
class VertexBuffer;
class VertexDeclaration;
class ShaderPropertySheet;

// A node of the renderer scene or of an intermediate list.
struct SceneNode
{
    BaseRenderer* renderer; // null: a placeholder slot
    uint32_t layer;
    int32_t targetSlot; // -1 except while occlusion data is bound
    uint16_t lodManagerIndex; // whose LOD arrays hold its group
    uint16_t lodGroupIndex;
    uint32_t lodMask;
    uint8_t needsWillRenderObject;
    uint8_t boundsDirty;
    uint8_t pendingRemoval;
};

class IntermediateRenderer : public BaseRenderer
{
public:
    IntermediateRenderer();
    ~IntermediateRenderer() override;
    // Instances come from pools: the list deletes through this.
    virtual void Delete();

    void Initialize(const Matrix4x4f& matrix, const AABB& localBounds, InstanceID material, int layer,
                    uint8_t castShadows, bool receiveShadows);

    int GetLayer() const override { return m_Layer; }
    int GetMaterialCount() const override { return 1; }
    InstanceID GetMaterial(int) const override { return m_Material; }
    // Set once at set-up.
    void UpdateTransformInfo() override {}
    uint32_t GetLayerMask() const { return 1u << (uint32_t(m_Layer) & 31u); }

protected:
    InstanceID m_Material;
    ShaderPropertySheet* m_Properties;
    int32_t m_Layer;
};

// One draw of a canvas batch.
struct CanvasSubBatch
{
    DrawBuffersRange range;
    ShaderPropertySheet* properties; // may be null
};

class CanvasBatchIntermediateRenderer : public IntermediateRenderer
{
public:
    CanvasBatchIntermediateRenderer();
    ~CanvasBatchIntermediateRenderer() override;
    void Delete() override;

    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    int32_t GetCustomBatchKey() const override { return m_CustomBatchKey; }

    void AddSubBatch(const DrawBuffersRange& range, ShaderPropertySheet* properties);
    // The canvas sets its own (sorting layer and order of its sorting root).
    void SetSortingKey(uint32_t key) { m_SortingKey = key; }

private:
    friend CanvasBatchIntermediateRenderer* CreateCanvasBatchIntermediateRenderer(
        VertexBuffer*, VertexDeclaration*, int, IndexBuffer*, const Matrix4x4f&, int32_t, const AABB&, InstanceID, int,
        uint8_t, bool, Camera*);
    void FreeSubBatches();

    int32_t m_CustomBatchKey = 0;
    VertexBuffer* m_VertexBuffer = nullptr;
    IndexBuffer* m_IndexBuffer = nullptr;
    int32_t m_VertexStride = 0;
    VertexDeclaration* m_VertexDeclaration = nullptr;
    CanvasSubBatch* m_SubBatches = nullptr;
    size_t m_SubBatchCount = 0;
    size_t m_SubBatchCapacity = 0;
};

// Takes a pool block, sets the renderer up and adds it to the camera's list
// (the renderer scene's without a camera).
CanvasBatchIntermediateRenderer* CreateCanvasBatchIntermediateRenderer(
    VertexBuffer* vertexBuffer, VertexDeclaration* vertexDeclaration, int vertexStride, IndexBuffer* indexBuffer,
    const Matrix4x4f& matrix, int32_t customBatchKey, const AABB& localBounds, InstanceID material, int layer,
    uint8_t castShadows, bool receiveShadows, Camera* camera);

class IntermediateRendererList
{
public:
    IntermediateRendererList() = default;
    ~IntermediateRendererList() { Clear(0); }
    IntermediateRendererList(const IntermediateRendererList&) = delete;
    IntermediateRendererList& operator=(const IntermediateRendererList&) = delete;

    void Add(IntermediateRenderer* renderer);
    // Deletes every renderer from first on; both arrays keep first entries.
    void Clear(size_t first);
    size_t GetCount() const { return m_Nodes.size(); }
    SceneNode* GetNodes() { return m_Nodes.data(); }
    AABB* GetBounds() { return m_Bounds.data(); }

private:
    dynamic_array<SceneNode, kMemDynamicArray> m_Nodes;
    dynamic_array<AABB, kMemDynamicArray> m_Bounds;
};

// The per-camera lists, kept beside the cameras (by instance ID).
IntermediateRendererList& GetCameraIntermediateRenderers(const Camera& camera);
void ClearCameraIntermediateRendererList(const Camera& camera);
// A destroyed camera's list goes with it.
void DestroyCameraIntermediateRendererList(InstanceID camera);
// Pools of the two kinds (start-up / shutdown).
void InitializeIntermediateRendererPools();
void CleanupIntermediateRendererPools();
