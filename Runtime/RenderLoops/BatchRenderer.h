#pragma once
// BatchRenderer: collects the objects a geometry pass draws while the applied
// pass and the renderer type stay the same, and draws them together: one
// object through its renderer's own draw, two or more through the batched
// draw registered for its type or, for a type without one, through the first
// renderer's RenderMultiple.
// (Node-list entries go the same way, with the list in the request.)
// It is a property sheet itself: values set on it go to the device before the
// next object is added or drawn. Lives on the stack for one pass; main thread.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

class ChannelAssigns;
class GfxDevice;
class RenderNodeQueue;
struct BuiltinShaderParamValues;

enum AppliedPassFlags : uint32_t
{
    kAppliedPassAllowsBatching = 1u << 0,
};

// The pass a caller has applied: the vertex inputs its programs read (the
// identity of the pass for batching) and its flags.
struct AppliedPass
{
    const ChannelAssigns* channels = nullptr;
    uint32_t flags = 0;
};

// One collected instance.
struct BatchEntry
{
    // Spelled out so entries are built in place by every C++20 compiler.
    BatchEntry() = default;
    BatchEntry(const Matrix4x4f& matrix, BaseRenderer* renderer_, int32_t nodeIndex_, int32_t subsetIndex_, uint32_t transformType_)
        : worldMatrix(matrix), renderer(renderer_), nodeIndex(nodeIndex_), subsetIndex(subsetIndex_), transformType(transformType_) {}

    Matrix4x4f worldMatrix;
    BaseRenderer* renderer;
    int32_t nodeIndex;     // -1 for an instance added by Add
    int32_t subsetIndex;
    uint32_t transformType; // bit 2: mirrored
};

// What a batched draw receives.
struct BatchDrawRequest
{
    const BatchEntry* entries;
    int32_t count;
    bool dynamicBatching;
    const RenderNodeQueue* nodes; // the list node entries index; null for entries of Add
};

// The batched draw of a renderer type; a type without one has its runs
// drawn by the first renderer's RenderMultiple.
typedef void (*BatchedDrawFunction)(const BatchDrawRequest& request, const ChannelAssigns& channels);
void SetBatchedDrawFunction(RendererType type, BatchedDrawFunction function);

class BatchRenderer : public ShaderPropertySheet
{
public:
    // perObjectStorage: what the creating pass keeps per object (opaque here).
    explicit BatchRenderer(void* perObjectStorage = nullptr);
    ~BatchRenderer();
    BatchRenderer(const BatchRenderer&) = delete;
    BatchRenderer& operator=(const BatchRenderer&) = delete;

    void Add(BaseRenderer* renderer, const Matrix4x4f& worldMatrix, uint32_t transformType, int subsetIndex,
             const AppliedPass& pass)
    {
        // The common case inline: one more instance of the run being collected.
        if (GetPropertyCount() == 0 && (pass.flags & kAppliedPassAllowsBatching) != 0 &&
            IsCurrentRun(pass, renderer->GetRendererType()) && renderer->CanRenderMultiple())
        {
            // Built in place: a temporary entry made the matrix go through the stack.
            m_Entries.emplace_back(worldMatrix, renderer, -1, subsetIndex, transformType);
            return;
        }
        // The other common case: an instance that never batches, with nothing
        // collected or pending, is drawn straight away.
        if (m_Entries.empty() && GetPropertyCount() == 0 && !renderer->CanRenderMultiple())
        {
            DrawAlone(renderer, worldMatrix, transformType, subsetIndex, pass);
            return;
        }
        AddInstance(renderer, worldMatrix, transformType, subsetIndex, pass);
    }
    // Entries of the render-node list; nothing without a list.
    void AddNode(int nodeIndex, int subsetIndex, const AppliedPass& pass);
    void Flush();
    // Draw at once; what is collected stays collected.
    void RenderSingle(BaseRenderer* renderer, const Matrix4x4f& worldMatrix, uint32_t transformType,
                      int subsetIndex, const AppliedPass& pass);
    void RenderNodeNow(int nodeIndex, int subsetIndex, const AppliedPass& pass);
    // Sends the sheet's values to the device and empties it.
    void ApplyPendingProperties();

    void SetRenderNodeList(const RenderNodeQueue* nodes) { m_Nodes = nodes; }
    void SetDynamicBatchingAllowed(bool allowed) { m_DynamicBatchingAllowed = allowed; }
    GfxDevice& GetDevice() const { return *m_Device; }
    int GetEntryCount() const { return int(m_Entries.size()); }
    size_t GetEntryCapacity() const { return m_Entries.capacity(); }

private:
    bool IsCurrentRun(const AppliedPass& pass, uint32_t key) const
    {
        return m_HasCurrentPass && pass.channels == m_CurrentPass.channels && pass.flags == m_CurrentPass.flags &&
               key == m_CurrentKey;
    }
    void AddInstance(BaseRenderer* renderer, const Matrix4x4f& worldMatrix, uint32_t transformType, int subsetIndex,
                     const AppliedPass& pass);
    // AddInstance of an unbatchable instance when nothing is collected or pending.
    void DrawAlone(BaseRenderer* renderer, const Matrix4x4f& worldMatrix, uint32_t transformType, int subsetIndex,
                   const AppliedPass& pass);
    // Flushes on a change of pass or key, or for an unbatchable instance.
    void BeginInstance(const AppliedPass& pass, uint32_t key, bool batchable);
    void DrawNode(int nodeIndex, int subsetIndex, const ChannelAssigns& channels);
    void DrawEntry(const BatchEntry& entry, const ChannelAssigns& channels);
    // A run of a type without a registered batched draw.
    void DrawRunThroughRenderers(const ChannelAssigns& channels);
    // Entries [begin, end) of one source in one RenderMultiple call.
    void RenderMultipleOf(BaseRenderer& renderer, size_t begin, size_t end, bool fromList,
                          const ChannelAssigns& channels);
    BaseRenderer* RendererOf(const BatchEntry& entry) const
    {
        return entry.nodeIndex >= 0 ? m_Nodes->GetNode(size_t(entry.nodeIndex)).renderer : entry.renderer;
    }

    GfxDevice* m_Device;
    BuiltinShaderParamValues* m_Builtins;
    dynamic_array<BatchEntry> m_Entries;
    AppliedPass m_CurrentPass;
    bool m_HasCurrentPass = false;
    uint32_t m_CurrentKey = 0;
    bool m_DynamicBatchingAllowed = true;
    void* m_PerObjectStorage;
    const RenderNodeQueue* m_Nodes = nullptr;
    // What a RenderMultiple call reads: nodes made for instances of Add, and
    // the node indices of the call (both reused across flushes).
    RenderNodeQueue m_RunNodes;
    dynamic_array<uint32_t, kMemRenderer> m_RunIndices;
};

// The device's LOD fade (|fade|) and the two LOD fade keywords of the global
// keyword set: "LOD_FADE_CROSSFADE" above 0, "LOD_FADE_PERCENTAGE" below.
void SetLODFadeState(GfxDevice& device, ShaderPassContext& context, float fade);
// w of the built-in velmo_WorldTransformParams: -1 mirrored, else 1.
void SetMirroredTransformSign(GfxDevice& device, bool mirrored);
