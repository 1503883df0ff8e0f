#pragma once
// RendererScene: the registry of renderers that culling walks. One node per
// registered renderer with its layer and flags, a parallel array of world
// bounds and one visibility byte per node (bit 0 visible this frame, bit 1
// visible last frame, bit 2 became-visible already sent this frame). A
// renderer's scene handle is its node index; the static slots (the objects of
// the bound occlusion data) come first.
//
// While the lock is raised (during visibility notifications and
// OnWillRenderObject) removals are queued and additions refused. Culling jobs
// read the arrays while the main thread waits for them; every change is made
// on the main thread, except the moved renderers' bounds, which job workers
// write (each its own nodes) while it waits.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Math/AABB.h"

class BaseRenderer;
class CullResults;
class CullingParameters;

enum RendererVisibilityBits : uint8_t
{
    kVisibleThisFrame = 1 << 0,
    kVisibleLastFrame = 1 << 1,
    kBecameVisibleSent = 1 << 2,
};

// The baked occlusion data the static slots follow: how many objects it has
// and, per object, the instance ID of its static renderer (0 when none).
// The occlusion-culling module supplies it; none is bound without one.
struct RendererSceneOcclusionData
{
    int objectCount;
    const InstanceID* staticRendererIDs; // objectCount entries
    int staticRendererIDCount;
};

struct RendererSceneServices
{
    // The current scene's baked data, or null.
    const RendererSceneOcclusionData* (*getOcclusionData)();
    // The live renderer component of an instance ID, or null.
    BaseRenderer* (*findRenderer)(InstanceID id);
};

VELMO_SERVICE_RECORD(RendererSceneServices,
                     VELMO_SLOT(RendererSceneServices, getOcclusionData, kSlotOptional), // no baked occlusion data
                     VELMO_SLOT(RendererSceneServices, findRenderer, kSlotEngine));
RendererSceneServices& GetRendererSceneServices();

class RendererScene
{
public:
    RendererScene();
    ~RendererScene();
    RendererScene(const RendererScene&) = delete;
    RendererScene& operator=(const RendererScene&) = delete;

    // New handle, or -1 while locked.
    int AddRenderer(BaseRenderer* renderer);
    // The removed node's renderer; null (logged) for an invalid handle.
    BaseRenderer* RemoveRenderer(int handle);
    void SetPreventAddRemove(bool prevent);

    void ApplyPendingRemovals();
    // Brings the bounds of the nodes marked dirty up to date: moved
    // renderers that allow it on the job workers (from this many on; fewer
    // are done sooner on the main thread than a worker wakes and finishes
    // its share), the others after them.
    static constexpr size_t kMinMovedBoundsForJobs = 2048;
    void UpdateDirtyBounds();
    // The world bounds of the listed nodes (live, each once) whose renderers
    // can refresh them off the main thread; their dirty marks cleared.
    void RefreshMovedBounds(const uint32_t* handles, size_t count);
    // Queues a bounds update of a registered node (once per node).
    void MarkBoundsDirty(int handle);
    // Early in a rendered frame: became-invisible for last frame's renderers.
    void NotifyInvisible();
    // After each culled camera: became-visible for the new ones.
    void NotifyVisible(const uint32_t* staticIndices, int staticCount, const uint32_t* dynamicIndices,
                       int dynamicCount);

    // Occlusion data binding (before each on-screen camera when dirty).
    void SetOcclusionDataDirty() { m_OcclusionDataDirty = true; }
    void ApplyPendingOcclusionData();
    const RendererSceneOcclusionData* GetBoundOcclusionData() const { return m_OcclusionData; }

    // --- Accessors for culling.
    size_t GetNodeCount() const { return m_Nodes.size(); }
    SceneNode* GetNodes() { return m_Nodes.data(); }
    const SceneNode* GetNodes() const { return m_Nodes.data(); }
    SceneNode& GetNode(int handle) { return m_Nodes[size_t(handle)]; }
    AABB* GetBounds() { return m_Bounds.data(); }
    const AABB* GetBounds() const { return m_Bounds.data(); }
    uint8_t* GetVisibility() { return m_Visibility.data(); }
    int GetStaticNodeCount() const { return m_StaticCount; }
    int GetDynamicNodeCount() const { return int(m_Nodes.size()) - m_StaticCount; }
    SceneNode* GetDynamicNodes() { return m_Nodes.data() + m_StaticCount; }
    AABB* GetDynamicBounds() { return m_Bounds.data() + m_StaticCount; }
    const dynamic_array<uint32_t, kMemDynamicArray>& GetPendingRemovals() const { return m_PendingRemovals; }

    // One-frame renderers drawn by every camera.
    IntermediateRendererList& GetIntermediateRenderers() { return m_IntermediateRenderers; }
    void ClearIntermediateRenderers(size_t first = 0) { m_IntermediateRenderers.Clear(first); }

private:
    void DropOcclusionData();
    void SwapNodes(size_t a, size_t b);

    IntermediateRendererList m_IntermediateRenderers;
    dynamic_array<uint32_t, kMemDynamicArray> m_PendingRemovals;
    dynamic_array<SceneNode, kMemDynamicArray> m_Nodes;
    dynamic_array<AABB, kMemDynamicArray> m_Bounds;
    dynamic_array<uint8_t, kMemDynamicArray> m_Visibility;
    dynamic_array<uint32_t, kMemDynamicArray> m_DirtyBounds;
    const RendererSceneOcclusionData* m_OcclusionData = nullptr;
    int m_StaticCount = 0;
    int32_t m_Lock = 0;
    bool m_OcclusionDataDirty = false;
};

// Created and destroyed with the start-up registry; null outside.
RendererScene& GetRendererScene();
bool HasRendererScene();
void InitializeRendererScene();
void CleanupRendererScene();
