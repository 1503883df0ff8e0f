#pragma once
// RenderNode and RenderNodeQueue: the per-camera array of plain records, one
// per visible renderer, that the render loops sort and draw from. Variable
// parts (material entries, subset indices, per-type data) live in one shared
// side buffer addressed by byte offsets, so a frame's queue grows by
// amortised appends with no allocation per node.
//
// Each node holds one counted reference per material entry and, when set, one
// on its custom property sheet; Cleanup releases exactly those.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class BaseRenderer;
class ChannelAssigns;
class RenderNodeQueue;
class ShaderPropertySheet;
class ThreadSharedObject;

// Per-type callbacks a renderer type may install into its nodes.
typedef void (*RenderNodeDrawCallback)(const RenderNodeQueue& queue, uint32_t nodeIndex,
                                       const ChannelAssigns& channels, int subsetIndex);
typedef void (*RenderNodePrepareCallback)(const RenderNodeQueue& queue, uint32_t nodeIndex);
typedef void (*RenderNodeCleanupCallback)(RenderNodeQueue& queue, uint32_t nodeIndex);

enum RenderNodeFlags : uint8_t
{
    kRenderNodeSupportsRenderMultiple = 1 << 0,
    kRenderNodeTwoSidedShadows = 1 << 1, // cast-shadows mode 2
    kRenderNodeReceiveShadows = 1 << 2,
};

// One material of a node: its shared data (a counted reference) and the
// material's value of the pass tag, -1 when the material lacks the tag.
struct RenderNodeMaterial
{
    ThreadSharedObject* sharedMaterialData;
    int32_t tagValue;
};
static_assert(sizeof(RenderNodeMaterial) == 16, "material entries are 16 bytes");

struct RenderNode
{
    int32_t sceneListIndex; // -1 outside the renderer scene
    int32_t indexInList;    // -1 outside the renderer scene
    Matrix4x4f worldMatrix;
    uint32_t transformType;
    int32_t materialCount;
    uint32_t customPropertiesHash; // 0 without a sheet
    uint32_t meshBatchID;
    uint32_t staticBatchMeshID;
    Vector4f lightmapScaleOffset;
    Vector4f dynamicLightmapScaleOffset;
    uint16_t lightmapIndex;
    uint16_t dynamicLightmapIndex;
    int32_t reflectionProbeUsage;
    int64_t forcedReflectionProbe; // -1 when none
    int32_t forcedReflectionProbeImportance; // -1 when none
    AABB worldBounds;
    uint32_t materialsOffset;
    uint32_t subsetIndicesOffset;
    uint32_t customDataOffset; // 0xFFFFFFFF: none
    RenderNodeDrawCallback drawCallback;
    RenderNodePrepareCallback prepareCallback;
    RenderNodeCleanupCallback cleanupCallback;
    uint8_t flags; // RenderNodeFlags
    uint32_t rendererType;
    uint32_t reserved;
    BaseRenderer* renderer;
    ShaderPropertySheet* customProperties; // counted reference, may be null
};

class RenderNodeQueue
{
public:
    explicit RenderNodeQueue(MemoryLabel label = kMemRenderer) : m_Label(label) {}
    ~RenderNodeQueue();
    RenderNodeQueue(const RenderNodeQueue&) = delete;
    RenderNodeQueue& operator=(const RenderNodeQueue&) = delete;

    // Raises the count by one and returns the new last node; the capacity
    // doubles (from 1) when it is exceeded.
    RenderNode& PushNode()
    {
        if (m_NodeCount == m_NodeCapacity)
            GrowNodes();
        return m_Nodes[m_NodeCount++];
    }
    // Room for at least count nodes without growing (a caller that knows its
    // node count up front avoids the doublings).
    void ReserveNodes(size_t count);
    // Offset of n new side-buffer bytes; the capacity grows to the larger of
    // twice itself and the new size.
    uint32_t ReserveSideBytes(uint32_t n)
    {
        const size_t offset = m_SideSize;
        if (offset + n > m_SideCapacity)
            GrowSide(offset + n);
        m_SideSize = offset + n;
        return static_cast<uint32_t>(offset);
    }
    // The same for a record that must start on alignment (a power of two up
    // to the side buffer's own 8): padding goes in front of it.
    uint32_t ReserveAlignedSideBytes(uint32_t n, uint32_t alignment)
    {
        const uint32_t padding = uint32_t(-m_SideSize) & (alignment - 1);
        return ReserveSideBytes(padding + n) + padding;
    }

    // Every node: its clean-up callback, then one release per material entry
    // and per custom sheet; both sizes 0. The arrays keep their capacity
    // (freed with the queue).
    void Cleanup();

    // Counted references that per-type node records take and drop, one per
    // call, in record field slots. Consecutive calls for one object in a slot
    // share one atomic change: the first retain of a run takes a real
    // reference (the object cannot go away early), the rest are added when
    // the run ends or Cleanup starts; releases are dropped together when
    // their run ends or Cleanup ends. Nulls are skipped.
    enum { kSharedRunSlots = 4 };
    void RetainForNode(int slot, ThreadSharedObject* object)
    {
        if (object == m_RetainRuns[slot].object)
            m_RetainRuns[slot].count += object != nullptr ? 1 : 0;
        else if (object != nullptr)
            StartRetainRun(m_RetainRuns[slot], object);
    }
    void ReleaseForNode(int slot, ThreadSharedObject* object, MemoryLabel label)
    {
        if (object == m_ReleaseRuns[slot].object)
            m_ReleaseRuns[slot].count += object != nullptr ? 1 : 0;
        else if (object != nullptr)
            StartReleaseRun(m_ReleaseRuns[slot], object, label);
    }

    size_t GetNodeCount() const { return m_NodeCount; }
    size_t GetNodeCapacity() const { return m_NodeCapacity; }
    RenderNode& GetNode(size_t index) { return m_Nodes[index]; }
    const RenderNode& GetNode(size_t index) const { return m_Nodes[index]; }
    size_t GetSideBufferSize() const { return m_SideSize; }
    size_t GetSideBufferCapacity() const { return m_SideCapacity; }
    uint8_t* GetSideBuffer() { return m_Side; }
    const uint8_t* GetSideBuffer() const { return m_Side; }

    template<class T>
    T* GetSideData(uint32_t offset)
    {
        return reinterpret_cast<T*>(m_Side + offset);
    }
    template<class T>
    const T* GetSideData(uint32_t offset) const
    {
        return reinterpret_cast<const T*>(m_Side + offset);
    }
    const RenderNodeMaterial* GetMaterials(const RenderNode& node) const
    {
        return GetSideData<RenderNodeMaterial>(node.materialsOffset);
    }
    const uint32_t* GetSubsetIndices(const RenderNode& node) const
    {
        return GetSideData<uint32_t>(node.subsetIndicesOffset);
    }

private:
    struct SharedRun
    {
        ThreadSharedObject* object = nullptr;
        int32_t count = 0;
        MemoryLabel label = 0;
    };
    void GrowNodes();
    void GrowSide(size_t needed);
    void StartRetainRun(SharedRun& run, ThreadSharedObject* object);
    void StartReleaseRun(SharedRun& run, ThreadSharedObject* object, MemoryLabel label);
    void FlushRetainRuns();
    void FlushReleaseRuns();

    RenderNode* m_Nodes = nullptr;
    size_t m_NodeCount = 0;
    size_t m_NodeCapacity = 0;
    uint8_t* m_Side = nullptr;
    size_t m_SideSize = 0;
    size_t m_SideCapacity = 0;
    MemoryLabel m_Label;
    SharedRun m_RetainRuns[kSharedRunSlots]; // count: references still to add
    SharedRun m_ReleaseRuns[kSharedRunSlots]; // count: references still to drop
};
