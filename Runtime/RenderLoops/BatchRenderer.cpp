/*
 * Gathers consecutive draws that share a pass and a renderer type into a run, then draws the run
 * with as few calls as it can. AddInstance and AddNode either append an entry or, for objects that
 * cannot batch, flush the run and draw at once, which keeps the submission order. Flush picks the
 * path: a lone entry is drawn directly, a run goes to the function registered for its type, or
 * else to the renderers' own RenderMultiple. Entries refer to renderers and node indices, and the
 * run to its pass's channels, so all of these must stay valid until Flush.
 */
#include "Runtime/RenderLoops/BatchRenderer.h"

#include <cmath>

#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
enum { kInitialEntryCapacity = 128, kRendererTypeSlots = 256 };

// Shared by every BatchRenderer and indexed by renderer type. A null slot sends runs of that type
// through DrawRunThroughRenderers.
BatchedDrawFunction s_BatchedDraw[kRendererTypeSlots] = {};

bool BuildAllowsDynamicBatching()
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    // Without build settings, batching counts as allowed.
    return settings == nullptr || settings->enableDynamicBatching;
}
} // namespace

void SetBatchedDrawFunction(RendererType type, BatchedDrawFunction function)
{
    s_BatchedDraw[type] = function;
}

// m_Builtins is fetched through m_Device, so the class must declare m_Device first.
BatchRenderer::BatchRenderer(void* perObjectStorage)
    : ShaderPropertySheet(kMemRenderer)
    , m_Device(&GetGfxDevice())
    , m_Builtins(&m_Device->GetBuiltinParamValues())
    , m_PerObjectStorage(perObjectStorage)
{
    m_Entries.reserve(kInitialEntryCapacity);
}

// Does not flush: entries still gathered at this point are discarded undrawn.
BatchRenderer::~BatchRenderer() = default;

void BatchRenderer::ApplyPendingProperties()
{
    if (GetPropertyCount() == 0)
        return;
    m_Device->SetShaderPropertiesCopied(*this);
    // Emptied so that the next draw does not send the same values again.
    Clear(true);
}

void BatchRenderer::BeginInstance(const AppliedPass& pass, uint32_t key, bool batchable)
{
    if (!IsCurrentRun(pass, key) || !batchable)
    {
        // Must come before the pass and key are replaced, because Flush takes the old run's
        // channels and draw function from them. An object that cannot batch gets here even when
        // pass and key match, so everything gathered before it is drawn before it.
        Flush();
        m_CurrentPass = pass;
        m_HasCurrentPass = true;
        m_CurrentKey = key;
    }
}

void BatchRenderer::AddInstance(BaseRenderer* renderer, const Matrix4x4f& worldMatrix, uint32_t transformType,
                                int subsetIndex, const AppliedPass& pass)
{
    ApplyPendingProperties();
    const bool batchable = (pass.flags & kAppliedPassAllowsBatching) != 0 && renderer->CanRenderMultiple();
    BeginInstance(pass, renderer->GetRendererType(), batchable);
    if (!batchable)
    {
        // Drawn from the caller's matrix: no entry copy on the way.
        m_Device->SetWorldMatrixAndType(worldMatrix, transformType);
        renderer->Render(subsetIndex, *pass.channels);
    }
    else
        m_Entries.emplace_back(worldMatrix, renderer, -1, subsetIndex, transformType); // doubles its storage when full
}

// Expects no gathered entries: it replaces the current pass and key without a flush, so a waiting
// run would later be drawn with this pass's channels. Pending properties are not applied here
// either.
void BatchRenderer::DrawAlone(BaseRenderer* renderer, const Matrix4x4f& worldMatrix, uint32_t transformType,
                              int subsetIndex, const AppliedPass& pass)
{
    m_CurrentPass = pass;
    m_HasCurrentPass = true;
    m_CurrentKey = renderer->GetRendererType();
    m_Device->SetWorldMatrixAndType(worldMatrix, transformType);
    renderer->Render(subsetIndex, *pass.channels);
}

void BatchRenderer::DrawNode(int nodeIndex, int subsetIndex, const ChannelAssigns& channels)
{
    const RenderNode& node = m_Nodes->GetNode(size_t(nodeIndex));
    m_Device->SetWorldMatrixAndType(node.worldMatrix, node.transformType);
    // A callback takes precedence over the renderer. A node with neither draws nothing, though its
    // matrix has been set.
    if (node.drawCallback != nullptr)
        node.drawCallback(*m_Nodes, uint32_t(nodeIndex), channels, subsetIndex);
    else if (node.renderer != nullptr)
        node.renderer->Render(subsetIndex, channels);
}

void BatchRenderer::DrawEntry(const BatchEntry& entry, const ChannelAssigns& channels)
{
    // Entries from AddInstance carry -1 here and hold their own matrix; for the others the node is
    // looked up again in m_Nodes, so the list must not change between AddNode and Flush.
    if (entry.nodeIndex >= 0)
        DrawNode(entry.nodeIndex, entry.subsetIndex, channels);
    else
    {
        m_Device->SetWorldMatrixAndType(entry.worldMatrix, entry.transformType);
        entry.renderer->Render(entry.subsetIndex, channels);
    }
}

void BatchRenderer::AddNode(int nodeIndex, int subsetIndex, const AppliedPass& pass)
{
    if (m_Nodes == nullptr)
        return;
    ApplyPendingProperties();
    const RenderNode& node = m_Nodes->GetNode(size_t(nodeIndex));
    // Reads the node's flag where AddInstance asks the renderer, so a node that has only a
    // callback can be judged too.
    const bool batchable =
        (pass.flags & kAppliedPassAllowsBatching) != 0 && (node.flags & kRenderNodeSupportsRenderMultiple) != 0;
    BeginInstance(pass, node.rendererType, batchable);
    if (!batchable)
    {
        DrawNode(nodeIndex, subsetIndex, *pass.channels);
        return;
    }
    m_Entries.emplace_back(node.worldMatrix, node.renderer, nodeIndex, subsetIndex, node.transformType);
}

// Leaves the current run and its pass alone, so entries gathered earlier are still waiting and
// will be drawn after this object.
void BatchRenderer::RenderSingle(BaseRenderer* renderer, const Matrix4x4f& worldMatrix, uint32_t transformType,
                                 int subsetIndex, const AppliedPass& pass)
{
    ApplyPendingProperties();
    // Drawn from the caller's matrix, as DrawEntry draws an instance of Add.
    m_Device->SetWorldMatrixAndType(worldMatrix, transformType);
    renderer->Render(subsetIndex, *pass.channels);
}

void BatchRenderer::RenderNodeNow(int nodeIndex, int subsetIndex, const AppliedPass& pass)
{
    if (m_Nodes == nullptr)
        return;
    ApplyPendingProperties();
    DrawNode(nodeIndex, subsetIndex, *pass.channels);
}

void BatchRenderer::Flush()
{
    const size_t count = m_Entries.size();
    // Also keeps the channels pointer below from being followed before any pass has been stored.
    if (count == 0)
        return;
    const ChannelAssigns& channels = *m_CurrentPass.channels;
    const BatchEntry& first = m_Entries[0];
    // The bounds check covers types outside the table: a key of 300 gets no draw function and
    // takes the renderer path.
    BatchedDrawFunction draw = m_CurrentKey < kRendererTypeSlots ? s_BatchedDraw[m_CurrentKey] : nullptr;
    if (count == 1)
        DrawEntry(first, channels);
    else if (draw == nullptr)
        DrawRunThroughRenderers(channels);
    else
    {
        // The request borrows the entries' storage, which is cleared once the draw function
        // returns, so that function must not hold on to it.
        const BatchDrawRequest request{m_Entries.data(), int32_t(count),
                                       m_DynamicBatchingAllowed && BuildAllowsDynamicBatching(),
                                       first.nodeIndex >= 0 ? m_Nodes : nullptr};
        draw(request, channels);
    }
    m_Entries.clear();
}

void BatchRenderer::DrawRunThroughRenderers(const ChannelAssigns& channels)
{
    // Stretches of one source (list nodes or instances of Add) go to one
    // call each. Only first subsets are batched: RenderMultiple draws a
    // renderer's one geometry, and what a further subset means (a sprite
    // draws nothing for it) is its own draw's business, so such an entry is
    // drawn alone, in its place in the run.
    const size_t count = m_Entries.size();
    size_t begin = 0;
    while (begin < count)
    {
        const BatchEntry& first = m_Entries[begin];
        const bool fromList = first.nodeIndex >= 0;
        // An entry without a renderer, such as a node with only a callback, never joins and so
        // reaches DrawNode by way of DrawEntry. For list nodes with renderers and subsets 0, 0, 1,
        // 0, the first two share one call and the other two are drawn alone, in order.
        auto joins = [&](const BatchEntry& entry) {
            return entry.subsetIndex == 0 && (entry.nodeIndex >= 0) == fromList && RendererOf(entry) != nullptr;
        };
        size_t end = begin + 1;
        if (joins(first))
            while (end < count && joins(m_Entries[end]))
                ++end;
        if (end - begin == 1)
            DrawEntry(first, channels);
        else
            RenderMultipleOf(*RendererOf(first), begin, end, fromList, channels);
        begin = end;
    }
}

// The first entry's renderer draws the whole stretch. Subset indices are not passed on, which
// works because only entries with subset 0 join a stretch.
void BatchRenderer::RenderMultipleOf(BaseRenderer& renderer, size_t begin, size_t end, bool fromList,
                                     const ChannelAssigns& channels)
{
    const int count = int(end - begin);
    m_RunIndices.resize(size_t(count));
    if (fromList)
    {
        for (int i = 0; i < count; ++i)
            m_RunIndices[size_t(i)] = uint32_t(m_Entries[begin + size_t(i)].nodeIndex);
        renderer.RenderMultiple(*m_Nodes, m_RunIndices.data(), count, channels);
        return;
    }
    // The nodes hold no references: no materials, no sheet, no side record
    // (a type's RenderMultiple reads its renderer's own state instead).
    m_RunNodes.ReserveNodes(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        const BatchEntry& entry = m_Entries[begin + size_t(i)];
        RenderNode& node = m_RunNodes.PushNode();
        // Gives every field not set below its default value.
        node = RenderNode();
        node.sceneListIndex = -1;
        node.indexInList = -1;
        node.worldMatrix = entry.worldMatrix;
        node.transformType = entry.transformType;
        node.forcedReflectionProbe = -1;
        node.forcedReflectionProbeImportance = -1;
        node.customDataOffset = 0xFFFFFFFFu;
        node.flags = kRenderNodeSupportsRenderMultiple;
        node.rendererType = entry.renderer->GetRendererType();
        node.renderer = entry.renderer;
        // Indices count from 0, so m_RunNodes has to be empty on entry; the Cleanup after the draw
        // sees to that for the next stretch.
        m_RunIndices[size_t(i)] = uint32_t(i);
    }
    renderer.RenderMultiple(m_RunNodes, m_RunIndices.data(), count, channels);
    m_RunNodes.Cleanup();
}

// The device gets only the size of the fade, and the keyword carries its sign: 0.3 and -0.3 both
// set 0.3, but the first enables crossfade and the second percentage. Both keywords are cleared
// first so that they are never on together, and a fade of 0 leaves both off.
void SetLODFadeState(GfxDevice& device, ShaderPassContext& context, float fade)
{
    static const int kPercentage = GetOrCreateShaderKeyword("LOD_FADE_PERCENTAGE");
    static const int kCrossfade = GetOrCreateShaderKeyword("LOD_FADE_CROSSFADE");
    device.SetLODFade(std::fabs(fade));
    context.keywords.Disable(kPercentage);
    context.keywords.Disable(kCrossfade);
    if (fade > 0.0f)
        context.keywords.Enable(kCrossfade);
    else if (fade < 0.0f)
        context.keywords.Enable(kPercentage);
}

void SetMirroredTransformSign(GfxDevice& device, bool mirrored)
{
    static int s_Index = -1;
    if (s_Index < 0)
        FindBuiltinVectorParam("velmo_WorldTransformParams", s_Index);
    // Only w is written, so the vector's other components keep their values. The index is looked
    // up by name once and then reused.
    device.GetBuiltinParamValues().vectors[s_Index].w = mirrored ? -1.0f : 1.0f;
}
