/*
 * Draws one render-loop queue, opaque or transparent, with forward or vertex lighting.
 * RenderForwardPass waits for light culling, then PrepareNode gives each drawable node a
 * subshader, a light block in one shared byte buffer and a record per accepted pass. The records
 * are sorted by jobs while shadows render and the camera clears; DrawForwardPassRecords waits for
 * that sort, then walks them and flushes the batch before state or per-object values change.
 * Replaceable light services and settings are shared by all passes, and small caches avoid sending
 * equal harmonics and lightmap placements twice.
 */
#include "Runtime/RenderLoops/ForwardPass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/RenderLoops/DeferredShading.h"
#include "Runtime/RenderLoops/ForwardShadows.h"
#include "Runtime/RenderLoops/ShadowState.h"
#include "Runtime/RenderLoops/IntroSort.h"
#include "Runtime/RenderLoops/ObjectGlobals.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// All entries start null. A null entry selects this file's default, or leaves the step out where
// there is none, as with setupLightmaps; a null getAmbientSH leaves the ambient at zero.
ForwardLightServices s_LightServices = {};
ForwardPassSettings s_Settings;

enum
{
    kForwardLightmapIndexUnlit = 0xFFFE, // static indices from here on mean "not lightmapped"
    kLightBlockReservePerNode = 160,
    kDrawPrefetchDistance = 4, // records
    kQueueTransparentFirst = kRenderQueueOpaqueLast + 1,
};

struct PropertyNames
{
    // Property indices are looked up once and kept, so sending values for an object needs no
    // string lookup.
    int32_t shA[3], shB[3], shC;
    int32_t lightmapST, dynamicLightmapST;
    int32_t shadowMapTexture;

    PropertyNames()
    {
        const char* const channels = "rgb";
        for (int c = 0; c < 3; ++c)
        {
            // The longest name built here, such as "velmo_SHAr", takes 10 characters and a
            // terminator, so 16 bytes hold it.
            char name[16];
            std::snprintf(name, sizeof(name), "velmo_SHA%c", channels[c]);
            shA[c] = FastPropertyName::IndexOf(name);
            std::snprintf(name, sizeof(name), "velmo_SHB%c", channels[c]);
            shB[c] = FastPropertyName::IndexOf(name);
        }
        shC = FastPropertyName::IndexOf("velmo_SHC");
        lightmapST = FastPropertyName::IndexOf("velmo_LightmapST");
        dynamicLightmapST = FastPropertyName::IndexOf("velmo_DynamicLightmapST");
        shadowMapTexture = FastPropertyName::IndexOf("_ShadowMapTexture");
    }
};

const PropertyNames& Names()
{
    // Built on the first call, not at program start, so the property name table is not touched
    // during static initialisation.
    static const PropertyNames names;
    return names;
}

bool IsLightmapped(const RenderLoopNode& node)
{
    // The low 16 bits are the static lightmap index and the high 16 the realtime one, which is not
    // looked at here. Static indices 0xFFFE and 0xFFFF both count as not lightmapped.
    return (node.lightmapIndices & 0xFFFFu) < kForwardLightmapIndexUnlit;
}

// Null when the node has no shader; callers test the result before using it.
Prismal::RuntimeShader* RuntimeOfNode(const RenderLoopNode& node)
{
    return node.shader != nullptr ? node.shader->GetRuntimeShader() : nullptr;
}

uint32_t DistanceBucket(float distance)
{
    uint32_t bits;
    std::memcpy(&bits, &distance, sizeof(bits));
    // The top byte is the sign and the upper seven exponent bits, so one bucket spans a factor of
    // four: -2 up to just short of -8 gives 0xC0, and -8 gives 0xC1. For negative distances the
    // bucket grows with the magnitude, so ascending buckets put the smaller magnitude first.
    return bits >> 24;
}

// The opaque orders' middle keys: the coarse front-to-back bucket (when
// ordering is on), lightmap indices ascending, static batch key descending.
// Negative when a goes first, 0 when they tie.
int CompareBucketLightmapBatch(const RenderLoopNode& a, const RenderLoopNode& b, bool opaqueOrdering)
{
    if (opaqueOrdering)
    {
        const uint32_t bucketA = DistanceBucket(a.sortDistance), bucketB = DistanceBucket(b.sortDistance);
        if (bucketA != bucketB)
            return bucketA < bucketB ? -1 : 1;
    }
    if (a.lightmapIndices != b.lightmapIndices)
        return a.lightmapIndices < b.lightmapIndices ? -1 : 1;
    // Descending order puts nodes with a positive static batch key ahead of those with key 0,
    // which belong to no static batch.
    if (a.batchKey != b.batchKey)
        return a.batchKey > b.batchKey ? -1 : 1;
    return 0;
}

// Sorting uses instance IDs because pointer order would depend on where the objects were
// allocated. A missing shader counts as ID 0.
InstanceID ShaderID(const RenderLoopNode& node)
{
    return node.shader != nullptr ? node.shader->GetInstanceID() : 0;
}

InstanceID MaterialID(const RenderLoopNode& node)
{
    return node.material != nullptr ? node.material->GetInstanceID() : 0;
}

// Every prepared node has its own block, so equal lighting has to be found by content. The
// harmonics are left out on purpose of this test: SHPropertyCache compares them separately and
// flushes the batch itself.
bool LightBlocksEqual(const ForwardLightsBlock* a, const ForwardLightsBlock* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    if (a->mainLight != b->mainLight || a->addLightCount != b->addLightCount ||
        a->vertexLightCount != b->vertexLightCount)
        return false;
    // The blends are computed floats, so differences up to 0.000001 count as equal and do not
    // break a batch.
    if (std::fabs(a->lastAddLightBlend - b->lastAddLightBlend) > 1e-6f ||
        std::fabs(a->lastVertexLightBlend - b->lastVertexLightBlend) > 1e-6f)
        return false;
    // Additive light pointers and vertex light pointers lie in one array, so a single comparison
    // covers both. The same lights in another order count as different.
    const int count = a->addLightCount + a->vertexLightCount;
    return std::memcmp(a->GetLights(), b->GetLights(), sizeof(ActiveLight*) * size_t(count)) == 0;
}

// What consecutive records compare to skip state set-up.
struct ForwardDrawState
{
    const Material* material = nullptr;
    const Shader* shader = nullptr;
    // Hash of the renderer's own property sheet, 0 when it has none; objects whose overrides hash
    // differently do not share state.
    uint32_t propertiesHash = 0;
    uint16_t subShader = 0;
    uint32_t lightmapIndices = 0;
    const Prismal::Pass* pass = nullptr;
    const ForwardLightsBlock* lights = nullptr;
    bool receivesShadows = false;
    // False before the first record and after an additive one. Equals fails when either side is
    // invalid, which forces a full set-up.
    bool valid = false;

    bool Equals(const ForwardDrawState& other) const
    {
        return valid && other.valid && material == other.material && shader == other.shader &&
               propertiesHash == other.propertiesHash && subShader == other.subShader &&
               lightmapIndices == other.lightmapIndices && pass == other.pass &&
               receivesShadows == other.receivesShadows && LightBlocksEqual(lights, other.lights);
    }
};

// Joins a record's object to the batch (or draws it at once).
void AddToBatch(BatchRenderer& batch, const RenderLoopNode& node, const ChannelAssigns& channels, bool now)
{
    const VisibleNode& visible = *node.visibleRenderer;
    // An object drawn at once is also marked as not batchable through its pass flags.
    const AppliedPass pass = {&channels, now ? 0u : uint32_t(kAppliedPassAllowsBatching)};
    if (now)
        batch.RenderSingle(visible.renderer, visible.worldMatrix, visible.transformType, node.subsetIndex, pass);
    else
        batch.Add(visible.renderer, visible.worldMatrix, visible.transformType, node.subsetIndex, pass);
}

// Draws the camera renderables in [minimum, maximum] once each, in queue order.
class CustomRenderableCursor
{
public:
    CustomRenderableCursor(Camera& camera, const CullResults& results, bool skip, int minimum)
        : m_Camera(camera), m_Results(results), m_Skip(skip)
    {
        if (m_Skip || !HasRenderManager())
            return;
        // The list has to be ordered by ascending queue: the cursor stops at the first entry that
        // reaches the minimum and does not look behind it again.
        const auto& entries = GetRenderManager().GetCameraRenderables();
        while (m_Next < entries.size() && entries[m_Next].queue < minimum)
            ++m_Next;
    }
    // Draws every remaining renderable whose queue is at most limit (below it when exclusive).
    void DrawUpTo(int limit, bool exclusive)
    {
        if (m_Skip || !HasRenderManager())
            return;
        const auto& entries = GetRenderManager().GetCameraRenderables();
        // With renderables at queues 1500, 2000 and 2450, an inclusive limit of 2000 draws the
        // first two and leaves the cursor on the third. An exclusive limit of 2000 would draw only
        // the first.
        while (m_Next < entries.size() &&
               (exclusive ? entries[m_Next].queue < limit : entries[m_Next].queue <= limit))
        {
            entries[m_Next].renderable->RenderRenderable(m_Camera, m_Results);
            ++m_Next;
        }
    }

private:
    Camera& m_Camera;
    const CullResults& m_Results;
    bool m_Skip;
    // Moves forward only, which is what keeps a renderable from being drawn twice in one pass.
    size_t m_Next = 0;
};

// Null inputs mean the pass could not be applied, and the caller then draws nothing with it.
// Otherwise the inputs are copied, so they can serve later records that share the state.
bool ChannelsFrom(const ProgramVertexInputs* inputs, ChannelAssigns& out)
{
    if (inputs == nullptr)
        return false;
    static_cast<ProgramVertexInputs&>(out) = *inputs;
    return true;
}

// A local light's additive pass draws only inside its screen rectangle.
bool SetLightScissor(const ActiveLight& light, Camera& camera, GfxDevice& device)
{
    // A directional light reaches the whole view, so it gets no rectangle; false tells the caller
    // there is no scissor to restore.
    if (light.type == kLightDirectional)
        return false;
    SetScissorToLightRect(light.screenRect, camera.GetPixelRect(), 0, device);
    return true;
}

// Working data of one pass. The sort jobs use the records and the opaque keys, so this object must
// outlive the fence wait in DrawForwardPassRecords.
struct ForwardPassContext
{
    RenderLoop* loop;
    RenderLoopNodeQueue* queue;
    dynamic_array<int32_t, kMemTempJobAlloc> lightOffsets; // one per node, -1 when skipped
    // Light blocks of varying size, one after another. Nodes keep offsets and not pointers,
    // because the buffer may move when it grows during preparation.
    ForwardLightStorage lightStorage;
    dynamic_array<ForwardPassRecord, kMemTempJobAlloc> records;
    dynamic_array<ForwardOpaqueSortKey, kMemTempJobAlloc> opaqueKeys; // one per node, read by the sort jobs
    ForwardShadows* shadows = nullptr;

    const ForwardLightsBlock* GetBlock(int nodeIndex) const
    {
        // The returned pointer holds only while nothing is appended to the storage, which is the
        // case for the whole drawing phase.
        const int32_t offset = lightOffsets[size_t(nodeIndex)];
        return offset >= 0 ? reinterpret_cast<const ForwardLightsBlock*>(lightStorage.data() + offset) : nullptr;
    }
};

struct LightProbePresence
{
    bool probes = false;
    bool cells = false;
};

// Settles the node's subshader, its light block and its pass records.
void PrepareNode(ForwardPassContext& ctx, int nodeIndex, bool vertexLitMode, const float* ambientSH,
                 const LightProbePresence& probes)
{
    RenderLoopNode& node = (*ctx.queue)[size_t(nodeIndex)];
    // Marked as skipped first, so each early return below leaves a node with neither light block
    // nor records.
    ctx.lightOffsets[size_t(nodeIndex)] = -1;
    Prismal::RuntimeShader* runtime = RuntimeOfNode(node);
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
    {
        return;
    }
    const bool lightmapped = IsLightmapped(node);
    // The mirror bit shares this field with the index and has to be masked off before the index is
    // compared or used.
    int subShaderIndex = node.subShader & ~kSubShaderMirrorBit;
    if (subShaderIndex == kSubShaderUnchosen)
    {
        // An unchosen subshader is searched in the order forward, vertex with lightmap
        // (lightmapped nodes only), plain vertex. Vertex-lit mode starts at the second step, and a
        // node for which all fail is not drawn.
        subShaderIndex = vertexLitMode ? -1 : runtime->GetRenderPathSubShader(kShaderPathForward);
        if (subShaderIndex < 0)
        {
            if (lightmapped)
                subShaderIndex = runtime->GetRenderPathSubShader(kShaderPathVertexLM);
            if (subShaderIndex < 0)
                subShaderIndex = runtime->GetRenderPathSubShader(kShaderPathVertex);
        }
        if (subShaderIndex < 0)
        {
            return;
        }
        // The choice is written back into the queue with the mirror bit kept; drawing later
        // compares this field when it looks for equal state.
        node.subShader = uint16_t(subShaderIndex) | (node.subShader & kSubShaderMirrorBit);
    }
    // Also covers an index that was already in the node and does not fit the shader it now has.
    if (subShaderIndex >= runtime->GetSubShaderCount())
    {
        return;
    }
    const Prismal::SubShader& subShader = runtime->GetSubShader(subShaderIndex);
    // A subshader without a forward path is lit per vertex even when the camera renders forward,
    // so one queue can mix both kinds.
    const bool nodeVertexLit = vertexLitMode || (subShader.GetRenderPathMask() & (1u << kShaderPathForward)) == 0;

    ForwardLightSelectionInput input;
    input.results = ctx.loop->cullResults;
    input.node = node.visibleRenderer;
    input.ambientSH = ambientSH;
    input.pixelLightCount = nodeVertexLit ? 0 : s_Settings.pixelLightCount;
    input.vertexLit = nodeVertexLit;
    input.allowAdditive = !nodeVertexLit && subShader.HasForwardAddPass();
    input.lightProbes = probes.probes;
    input.lightProbeCells = probes.cells;
    // The selector appends its block at the current end of the storage, so the offset must be read
    // before the call.
    const size_t offset = ctx.lightStorage.size();
    ctx.lightOffsets[size_t(nodeIndex)] = int32_t(offset);
    (s_LightServices.selectLights != nullptr ? s_LightServices.selectLights : &SelectForwardLightsFromActiveLights)(
        input, ctx.lightStorage);
    // This reference is good only until the next node appends its block, so it is not kept in the
    // context.
    const ForwardLightsBlock& block = *reinterpret_cast<const ForwardLightsBlock*>(ctx.lightStorage.data() + offset);
    const bool hasAdditive = block.addLightCount > 0;
    // Receivers are registered while nodes are prepared, since the shadows need the full set
    // before Prepare runs.
    if (ctx.shadows != nullptr && ctx.shadows->IsActive())
        ctx.shadows->AddReceiver(node, block, subShader.ForwardAddSupportsShadows());

    // A first walk counts the accepted passes and stops at two, because the first record must
    // already know whether others follow. The second walk then emits a record for every accepted
    // pass.
    int acceptedCount = 0;
    for (int p = 0; p < subShader.GetPassCount() && acceptedCount < 2; ++p)
    {
        const Prismal::Pass* pass = subShader.GetPass(p);
        if (ForwardPassFilter(s_Settings.softVegetation, pass->RequiresSoftVegetation(), pass->GetLightMode(),
                              lightmapped, s_Settings.rgbmCapable, nodeVertexLit, hasAdditive))
            ++acceptedCount;
    }
    bool first = true;
    for (int p = 0; p < subShader.GetPassCount() && acceptedCount > 0; ++p)
    {
        Prismal::Pass* pass = subShader.GetPass(p);
        if (!ForwardPassFilter(s_Settings.softVegetation, pass->RequiresSoftVegetation(), pass->GetLightMode(),
                               lightmapped, s_Settings.rgbmCapable, nodeVertexLit, hasAdditive))
            continue;
        ForwardPassRecord record;
        record.pass = pass;
        record.nodeIndex = nodeIndex;
        // The pass index sits in the low bits and the light mode above it, so sorting and drawing
        // can read both without touching the pass.
        record.flags = uint32_t(p) | uint32_t(pass->GetLightMode()) << kForwardRecordLightModeShift;
        if (first)
            record.flags |= kForwardRecordFirstPass;
        if (acceptedCount >= 2)
            record.flags |= kForwardRecordMultiPass;
        first = false;
        ctx.records.push_back(record);
    }
}

bool OpaqueOrderingOn(const Camera& camera)
{
    // Mode 1 forces front-to-back ordering on and mode 2 forces it off; any other value follows
    // the global setting.
    switch (camera.GetOpaqueSortMode())
    {
        case 1: return true;
        case 2: return false;
        default: return !s_Settings.opaqueOrderingDisabledByDefault;
    }
}

void DrawForwardPassRecords(ForwardPassContext& ctx, JobFence& sortFence, bool leftOver, bool clearFirst, bool opaque)
{
    RenderLoop& loop = *ctx.loop;
    Camera& camera = *loop.camera;
    const RenderLoopNodeQueue& queue = *ctx.queue;
    GfxDevice& device = GetGfxDevice();
    ShaderPassContext& context = GetShaderPassContext();
    const RenderLoopServices& services = GetRenderLoopServices();

    // Shadow keywords are off by default during the draw and go on only around the set-up of a
    // pass that uses a shadow map.
    DisableShadowKeywords(context.keywords);
    // Local additive lights change the scissor, so the caller's rectangle is saved to be put back
    // after each of them and at the end.
    const bool scissorWasOn = device.IsScissorEnabled();
    const RectInt savedScissor = device.GetScissorRect();
    ForwardShadows& shadows = *ctx.shadows;
    // Shadow maps are drawn before the view matrix is set and the camera clears, so the records
    // start from the camera's view whatever the shadow drawing used.
    shadows.Render();

    device.SetViewMatrix(loop.worldToCamera);
    if (clearFirst)
        camera.Clear();
    if (RenderSettings* settings = GetRenderSettingsPtr())
        settings->ApplyAmbientToDevice();

    if (services.executeCameraHook != nullptr)
        services.executeCameraHook(camera, opaque ? kCameraHookForwardOpaqueBegin : kCameraHookForwardTransparentBegin);
    // The records may be read only from here on. Shadows, the clear and the begin hook ran while
    // the sort jobs were still moving them.
    SyncFence(sortFence);

    // The opaque pass covers queues from 0 and the transparent pass those from
    // kQueueTransparentFirst. The maximum is exclusive in both, so a renderable on the border is
    // drawn by one pass only.
    const int minimumQueue = opaque ? 0 : int(kQueueTransparentFirst);
    const int maximumQueue = opaque ? int(kQueueTransparentFirst) : int(kRenderQueueTransparentEnd);
    CustomRenderableCursor renderables(camera, *loop.cullResults, loop.skipCustomRenderables != 0, minimumQueue);
    int lastQueue = minimumQueue;

    BatchRenderer batch;
    ForwardDrawState previous;
    SHPropertyCache shCache;
    LightmapScaleOffsetCache lightmapCache;
    ChannelAssigns channels;
    bool haveChannels = false;
    // Static, so its address stays the same and consecutive records without harmonics pass the
    // pointer test below.
    static const float kZeroSH[kSHCoefficientCount] = {};
    const float* lastSH = nullptr;
    const DeferredProbeServices& probeServices = GetDeferredProbeServices();
    ReflectionProbeData lastProbes;
    bool probesSent = false;
    Matrix4x4f identity;
    identity.SetIdentity();

    const size_t recordCount = ctx.records.size();
    for (size_t r = 0; r < recordCount; ++r)
    {
        // The sorted records visit nodes, their visible records and renderers
        // out of memory order: each is fetched a few records ahead, the
        // pointer read once the record holding it has arrived.
        auto nodeAhead = [&](size_t steps) -> const RenderLoopNode& {
            // With a distance of 4, while record 20 is drawn the node of record 32, the visible
            // record of 28 and the renderer and light block of 24 are being fetched.
            return queue[size_t(ctx.records[r + steps * kDrawPrefetchDistance].nodeIndex)];
        };
        if (r + 3 * kDrawPrefetchDistance < recordCount)
            __builtin_prefetch(&nodeAhead(3));
        if (r + 2 * kDrawPrefetchDistance < recordCount)
            __builtin_prefetch(nodeAhead(2).visibleRenderer);
        if (r + kDrawPrefetchDistance < recordCount)
        {
            const int32_t aheadIndex = ctx.records[r + kDrawPrefetchDistance].nodeIndex;
            __builtin_prefetch(queue[size_t(aheadIndex)].visibleRenderer->renderer);
            // Its light block: the counts and fades after the harmonics, and the light pointers.
            if (const ForwardLightsBlock* aheadBlock = ctx.GetBlock(aheadIndex))
            {
                __builtin_prefetch(&aheadBlock->mainLight);
                __builtin_prefetch(aheadBlock->GetLights());
            }
        }
        const ForwardPassRecord& record = ctx.records[r];
        const RenderLoopNode& node = queue[size_t(record.nodeIndex)];
        const ForwardLightsBlock* block = ctx.GetBlock(record.nodeIndex);
        if (node.renderQueue > lastQueue)
        {
            // Collected objects belong to earlier queues, so they are drawn before the
            // renderables; those of this record's own queue then come before its objects.
            batch.Flush();
            renderables.DrawUpTo(node.renderQueue, false);
            lastQueue = node.renderQueue;
        }

        const int lightMode = record.GetLightMode();
        const bool receivesShadows = shadows.Receives(node);
        // Objects with several passes, and all objects of a left-over pass, are drawn singly, but
        // only when they have no static batch key.
        const bool noBatch = node.batchKey == 0 && ((record.flags & kForwardRecordMultiPass) != 0 || leftOver);
        bool stateChanged = true;
        if (lightMode == kLightModeForwardAdd)
        {
            // Additive records always set their state up, and the record
            // after one does too: no state is kept to compare with.
            batch.Flush();
            previous.valid = false;
        }
        else
        {
            ForwardDrawState state;
            state.material = node.material;
            state.shader = node.shader;
            const ShaderPropertySheet* custom = node.visibleRenderer->renderer->GetCustomProperties();
            state.propertiesHash = custom != nullptr ? custom->GetHash() : 0;
            // The raw field is compared, mirror bit included, so a mirrored object does not share
            // state with an unmirrored one and the transform sign is set again between them.
            state.subShader = node.subShader;
            state.lightmapIndices = node.lightmapIndices;
            state.pass = record.pass;
            state.lights = block;
            state.receivesShadows = receivesShadows;
            state.valid = true;
            if (state.Equals(previous))
            {
                const Prismal::RuntimeShader* runtime = RuntimeOfNode(node);
                const bool perObjectLODFade =
                    runtime != nullptr && runtime->GetBatchingMode() == Prismal::kShaderBatchingDisabledForLODFading;
                if (noBatch || perObjectLODFade)
                    batch.Flush();
                // The pass applied for an earlier record is still in place, so the channels kept
                // from it serve this one too.
                stateChanged = false;
            }
            else
            {
                // The batch must be drawn before the set-up below replaces the state its objects
                // were collected under.
                batch.Flush();
                previous = state;
            }
        }
        if (stateChanged)
        {
            SetLODFadeState(device, context, node.visibleRenderer->lodFade);
            SetMirroredTransformSign(device, (node.subShader & kSubShaderMirrorBit) != 0);
        }

        // Global per-object values: the batch draws with the values it was
        // collected under, so it is flushed before they change. Programs take
        // built-in values when their pass is applied, so a change applies the
        // pass again even when the state is the same.
        bool objectValuesSent = false;
        if (lightmapCache.NeedsSend(node))
        {
            batch.Flush();
            lightmapCache.Set(node, context.properties);
            objectValuesSent = true;
        }
        // The light blocks stay put while drawing: the values at the pointer
        // last compared are still the ones the cache holds.
        const float* sh = lightMode == kLightModeForwardBase && block != nullptr ? block->sh.sh : kZeroSH;
        // Consecutive passes of one node point at the same harmonics, so the cheap pointer test
        // often spares comparing all coefficients.
        if (sh != lastSH && shCache.NeedsSend(sh))
        {
            batch.Flush();
            shCache.Set(sh, context.properties);
            objectValuesSent = true;
        }
        lastSH = sh;
        if (probeServices.getObjectProbeData != nullptr)
        {
            ReflectionProbeData probes;
            probeServices.getObjectProbeData(*node.visibleRenderer, probes);
            // The flag is needed besides the comparison: before the first send, lastProbes holds
            // values the shaders have not been given.
            if (!probesSent || std::memcmp(&probes, &lastProbes, sizeof(probes)) != 0)
            {
                batch.Flush();
                SetReflectionProbeValues(context.properties, probes);
                lastProbes = probes;
                probesSent = true;
                objectValuesSent = true;
            }
        }
        stateChanged = stateChanged || objectValuesSent;

        if (lightMode == kLightModeForwardAdd)
        {
            // The kept channels belong to another pass. The next non-additive record finds no
            // valid state to compare with and applies its own pass again.
            haveChannels = false;
            const int count = block != nullptr ? block->addLightCount : 0;
            for (int i = 0; i < count; ++i)
            {
                const ActiveLight& light = *block->GetAddLights()[i];
                // Only the last additive light is faded: with three lights, the first two draw at
                // 1 and the third at the block's blend.
                const float fade = i == count - 1 ? block->lastAddLightBlend : 1.0f;
                if (s_LightServices.setupAddLight != nullptr)
                    s_LightServices.setupAddLight(light, fade, context);
                else if (light.lightData != nullptr)
                    SetupForwardAddLight(*light.lightData, context, fade);
                const bool local = s_LightServices.setLightScissor != nullptr
                                       ? s_LightServices.setLightScissor(light, camera)
                                       : SetLightScissor(light, camera, device);
                const bool shadowed = receivesShadows && shadows.SetupAddLight(light, context);
                ChannelAssigns addChannels;
                // Applied once per light, after the light values and shadow keywords are in place,
                // because the pass picks these up when it is applied. Each light is then drawn at
                // once, before the next one overwrites them.
                if (ChannelsFrom(node.material->ApplyPass(record.pass, context, node.shader, record.GetPassIndex()),
                                 addChannels))
                    AddToBatch(batch, node, addChannels, true);
                // Turned off right away, or a following light without shadows would select the
                // shadowed variant.
                if (shadowed)
                    DisableShadowKeywords(context.keywords);
                if (local)
                    RestoreScissor(scissorWasOn, savedScissor, device);
            }
            continue;
        }

        if (stateChanged)
        {
            if (lightMode == kLightModeVertex || lightMode == kLightModeVertexLM || lightMode == kLightModeVertexLMRGBM)
            {
                // Clears the world matrix of the last drawn object before the vertex lights are
                // set up.
                device.SetWorldMatrix(identity);
                if (s_LightServices.setupLightmaps != nullptr)
                    s_LightServices.setupLightmaps(node, context);
                if (block != nullptr)
                {
                    // A block may list more vertex lights than vertex-lit passes take; the surplus
                    // at the end of the list is ignored.
                    const int count = std::min<int>(block->vertexLightCount, kMaxVertexLitLights);
                    if (s_LightServices.setupVertexLights != nullptr)
                        s_LightServices.setupVertexLights(block->GetVertexLights(), count, context);
                    else
                        SetupVertexLightsFromActiveLights(count, block->GetVertexLights(), context);
                }
            }
            else if (lightMode == kLightModeForwardBase)
            {
                if (block != nullptr)
                {
                    if (s_LightServices.setupBaseLights != nullptr)
                        s_LightServices.setupBaseLights(*block, context);
                    else
                        SetupForwardBaseLights(*block, context);
                }
                if (s_LightServices.setupLightmaps != nullptr)
                    s_LightServices.setupLightmaps(node, context);
                // The main light's shadow map and keywords must be set before ApplyPass. They are
                // needed only until it has run, and are switched off just after.
                if (receivesShadows)
                    shadows.SetupMainLight(block, context);
            }
            else if (s_LightServices.setupLightmaps != nullptr)
                s_LightServices.setupLightmaps(node, context);
            // A pass that cannot be applied leaves haveChannels false, so following records with
            // the same state are passed over as well.
            haveChannels = ChannelsFrom(
                node.material->ApplyPass(record.pass, context, node.shader, record.GetPassIndex()), channels);
            if (receivesShadows && lightMode == kLightModeForwardBase)
                DisableShadowKeywords(context.keywords);
        }
        if (haveChannels)
        {
            AddToBatch(batch, node, channels, noBatch);
        }
    }
    // The last batch is still pending here and must be drawn before keywords, scissor and
    // transform sign are reset.
    batch.Flush();
    DisableShadowKeywords(context.keywords);
    RestoreScissor(scissorWasOn, savedScissor, device);
    SetMirroredTransformSign(device, false);

    // Draws the renderables behind the last record's queue, or all in the range when there were no
    // records.
    renderables.DrawUpTo(maximumQueue, true);

    // Set again for the end hook, since the custom renderables run their own drawing code in
    // between.
    device.SetViewMatrix(loop.worldToCamera);
    if (services.executeCameraHook != nullptr)
        services.executeCameraHook(camera, opaque ? kCameraHookForwardOpaqueEnd : kCameraHookForwardTransparentEnd);
}
}

// Hands out the live table: what a caller writes here is used by the next read, with no copy per
// pass.
ForwardLightServices& GetForwardLightServices()
{
    return s_LightServices;
}

ForwardPassSettings& GetForwardPassSettings()
{
    return s_Settings;
}

void AppendAmbientOnlyLightBlock(const ForwardLightSelectionInput& input, ForwardLightStorage& storage)
{
    ForwardLightsBlock block;
    if (input.ambientSH != nullptr)
        std::memcpy(block.sh.sh, input.ambientSH, sizeof(block.sh.sh));
    else
        block.sh.SetZero();
    block.mainLight = nullptr;
    block.addLightCount = 0;
    block.vertexLightCount = 0;
    block.lastAddLightBlend = 1.0f;
    block.lastVertexLightBlend = 1.0f;
    // With both counts at zero no light pointers follow the block, so its own bytes are the whole
    // entry.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&block);
    storage.insert(storage.end(), bytes, bytes + sizeof(block));
}

void SelectForwardLightsFromActiveLights(const ForwardLightSelectionInput& input, ForwardLightStorage& storage)
{
    // Without culling results or a renderer there is nothing to score lights against, yet the
    // caller still needs a block at the offset it noted.
    if (input.results == nullptr || input.node == nullptr || input.node->renderer == nullptr)
    {
        AppendAmbientOnlyLightBlock(input, storage);
        return;
    }
    const ActiveLights& active = input.results->activeLights;
    const VisibleNode& node = *input.node;
    const BaseRenderer& renderer = *node.renderer;
    dynamic_array<ForwardLightEntry, kMemTempAlloc> entries;
    entries.reserve(active.lights.size());
    // Each entry keeps the light's index in the active list, so sorting moves small pairs and not
    // the lights. The score is taken at the centre of the object's bounds.
    for (size_t i = 0; i < active.lights.size(); ++i)
        entries.push_back(ForwardLightEntry{uint32_t(i), ComputeLightScore(active.lights[i], node.worldAABB.m_Center)});
    // Highest score first, and equal scores keep the order of the active list: scores 2, 5, 5 give
    // the lights 1, 2, 0.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ForwardLightEntry& a, const ForwardLightEntry& b) { return a.score > b.score; });

    ForwardLightObject object;
    object.layer = renderer.GetLayer();
    object.lightProbeUsage = renderer.GetLightProbeUsage();
    object.lightmapIndex = renderer.GetLightmapIndex();
    object.dynamicLightmapIndex = renderer.GetDynamicLightmapIndex();
    object.worldBounds = node.worldAABB;
    object.hasOffscreenLights = active.numOffScreenSpotLights + active.numOffScreenPointLights > 0;
    object.renderer = node.renderer;
    ForwardLightParameters parameters;
    // This flag needs both probes and cells; probes without cells set only the plain probe flag
    // below.
    if (input.lightProbes && input.lightProbeCells)
        parameters.flags |= kForwardLightProbesAndCells;
    if (input.lightProbes)
        parameters.flags |= kForwardLightProbes;
    if (renderer.GetLightmapIndex() < kForwardLightmapIndexUnlit)
        parameters.flags |= kForwardLightLightmapped;
    if (input.vertexLit)
        parameters.flags |= kForwardLightVertexLitOnly;
    if (!input.allowAdditive)
        parameters.flags |= kForwardLightNoAddPass;
    parameters.pixelLightCount = input.pixelLightCount;
    if (input.ambientSH != nullptr)
        std::memcpy(parameters.ambientSH.sh, input.ambientSH, sizeof(parameters.ambientSH.sh));
    ComputeForwardLightsForObject(storage, entries.data(), int(entries.size()), active, object, parameters);
}

// Decides which passes become records. Vertex-lit and forward nodes accept separate sets of light
// modes, with only kLightModeAlways in common, and a pass that needs soft vegetation is dropped
// first when that setting is off.
bool ForwardPassFilter(bool softVegetation, bool passRequiresSoftVegetation, int lightMode, bool lightmapped,
                       bool rgbmCapable, bool vertexLitMode, bool hasAdditiveLights)
{
    if (passRequiresSoftVegetation && !softVegetation)
        return false;
    if (vertexLitMode)
    {
        switch (lightMode)
        {
            case kLightModeAlways: return true;
            // Exactly one of the three vertex modes fits a node: a lightmapped one takes the RGBM
            // pass when that is supported and the plain lightmap pass otherwise, and an
            // unlightmapped one takes the vertex pass.
            case kLightModeVertex: return !lightmapped;
            case kLightModeVertexLM: return lightmapped && !rgbmCapable;
            case kLightModeVertexLMRGBM: return lightmapped && rgbmCapable;
            default: return false;
        }
    }
    switch (lightMode)
    {
        case kLightModeAlways:
        case kLightModeForwardBase: return true;
        // Without additive lights the pass would draw nothing, and its record would still mark the
        // node as multi-pass and keep it out of batches.
        case kLightModeForwardAdd: return hasAdditiveLights;
        default: return false;
    }
}

namespace
{
// A signed value's bits in an order that compares as unsigned.
uint32_t SignedAscending(int32_t value)
{
    // Flipping the sign bit moves negatives below positives: -1 becomes 0x7FFFFFFF, 0 becomes
    // 0x80000000 and 1 becomes 0x80000001.
    return uint32_t(value) ^ 0x80000000u;
}

// A float's bits in an order that compares as unsigned (both zeros alike).
uint32_t FloatAscending(float value)
{
    // Not without effect: negative zero compares equal to zero, so this replaces it with positive
    // zero and both get the same bits.
    if (value == 0.0f)
        value = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    // Negatives are inverted because their bits grow with the magnitude; the rest get the top bit.
    // So -2 gives 0x3FFFFFFF, -1 gives 0x407FFFFF and 1 gives 0xBF800000, in ascending order.
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}
}

// Packs the opaque order into four words, the more important field in the higher bits, so that
// several fields are settled by one integer comparison. Change it together with
// CompareRenderNodesOpaque, which has the same criteria except for the shader.
ForwardOpaqueSortKey MakeForwardOpaqueSortKey(const RenderLoopNode& node, bool opaqueOrdering)
{
    ForwardOpaqueSortKey key;
    // Flipping the top bit makes signed queues compare as unsigned: 2000 (0x07D0) becomes 0x87D0
    // and -1 becomes 0x7FFF, which sorts before it.
    const uint32_t queue = uint32_t(uint16_t(node.renderQueue)) ^ 0x8000u;
    // With ordering off all nodes share bucket 0, and the lightmap and batch keys decide next.
    const uint32_t bucket = opaqueOrdering ? DistanceBucket(node.sortDistance) : 0u;
    key.layerQueueBucket = uint64_t(node.sortingKey) << 32 | uint64_t(queue) << 16 | bucket;
    // The inversion makes the batch key descend: 7 gives 0x7FFFFFF8 and sorts before 0, which
    // gives 0x7FFFFFFF.
    key.lightmapBatch = uint64_t(node.lightmapIndices) << 32 | ~SignedAscending(node.batchKey);
    key.shaderMaterial = uint64_t(SignedAscending(ShaderID(node))) << 32 | SignedAscending(MaterialID(node));
    // Distance descends in bits 24 to 55 and the mesh key in bits 8 to 23; the low eight bits stay
    // zero.
    key.distanceMesh = uint64_t(~FloatAscending(node.sortDistance)) << 24 | uint64_t(0xFFFFu - node.meshKey) << 8;
    return key;
}

bool CompareForwardTransparent::operator()(const ForwardPassRecord& ra, const ForwardPassRecord& rb) const
{
    const RenderLoopNode& a = context.nodes[ra.nodeIndex];
    const RenderLoopNode& b = context.nodes[rb.nodeIndex];
    if (a.sortingKey != b.sortingKey)
        return a.sortingKey < b.sortingKey;
    if (a.renderQueue != b.renderQueue)
        return a.renderQueue < b.renderQueue;
    // Ascending here, where the opaque order descends: for negative distances the larger magnitude
    // is drawn first, so -8 comes before -1.
    if (a.sortDistance != b.sortDistance)
        return a.sortDistance < b.sortDistance;
    if (a.meshKey != b.meshKey)
        return a.meshKey < b.meshKey;
    if (a.materialIndex != b.materialIndex)
        return a.materialIndex < b.materialIndex;
    const bool firstA = (ra.flags & kForwardRecordFirstPass) != 0;
    const bool firstB = (rb.flags & kForwardRecordFirstPass) != 0;
    // Among records equal so far, the nodes' first passes go before their later ones.
    if (firstA != firstB)
        return firstA;
    if (a.lightmapIndices != b.lightmapIndices)
        return a.lightmapIndices < b.lightmapIndices;
    if (a.batchKey != b.batchKey)
        return a.batchKey > b.batchKey;
    if (a.shader != b.shader)
        return ShaderID(a) < ShaderID(b);
    if (a.material != b.material)
        return MaterialID(a) < MaterialID(b);
    if (ra.GetPassIndex() != rb.GetPassIndex())
        return ra.GetPassIndex() < rb.GetPassIndex();
    // Records of one node differ in pass index and all others in node index, so no two records
    // tie. The result therefore does not depend on how an unstable sort splits its work.
    return ra.nodeIndex < rb.nodeIndex;
}

bool CompareRenderNodesOpaque(const RenderLoopNode& a, const RenderLoopNode& b, bool opaqueOrdering)
{
    if (a.sortingKey != b.sortingKey)
        return a.sortingKey < b.sortingKey;
    if (a.renderQueue != b.renderQueue)
        return a.renderQueue < b.renderQueue;
    if (const int order = CompareBucketLightmapBatch(a, b, opaqueOrdering))
        return order < 0;
    if (a.material != b.material)
        return MaterialID(a) < MaterialID(b);
    if (a.sortDistance != b.sortDistance)
        return a.sortDistance > b.sortDistance;
    // Nodes equal in every criterion answer false both ways, as a strict ordering requires.
    return a.meshKey > b.meshKey;
}

bool SHPropertyCache::NeedsSend(const float sh[kSHCoefficientCount]) const
{
    // Compares bits, not values: 0 and -0 count as different, which costs only one extra send.
    return !m_Valid || std::memcmp(m_Last, sh, sizeof(m_Last)) != 0;
}

bool SHPropertyCache::Set(const float sh[kSHCoefficientCount], ShaderPropertySheet& properties)
{
    if (!NeedsSend(sh))
        return false;
    std::memcpy(m_Last, sh, sizeof(m_Last));
    m_Valid = true;
    SetSHProperties(sh, properties);
    // True tells the caller that the properties were written; an equal set returns false above and
    // leaves them alone.
    return true;
}

void SetSHProperties(const float sh[kSHCoefficientCount], ShaderPropertySheet& properties)
{
    const PropertyNames& names = Names();
    for (int c = 0; c < 3; ++c)
    {
        // Nine coefficients per channel, so red starts at 0, green at 9 and blue at 18.
        const float* k = sh + 9 * c;
        // The term k[6] * (3z² - 1) is split: its constant part joins k[0] here and 3 * k[6] goes
        // with z² in the next vector. With k[0] = 1 and k[6] = 0.2, w is 0.8 and the z² factor
        // 0.6.
        SetObjectGlobalVector(properties, names.shA[c], Vector4f(k[3], k[1], k[2], k[0] - k[6]));
        SetObjectGlobalVector(properties, names.shB[c], Vector4f(k[4], k[5], 3.0f * k[6], k[7]));
    }
    // The ninth coefficient of each channel, gathered into one vector as red, green and blue.
    SetObjectGlobalVector(properties, names.shC, Vector4f(sh[8], sh[17], sh[26], 1.0f));
}

bool LightmapScaleOffsetCache::HasOwnPlacement(const RenderLoopNode& node)
{
    const uint32_t staticIndex = node.lightmapIndices & 0xFFFFu;
    const uint32_t realtimeIndex = node.lightmapIndices >> 16;
    // Own scale and offset apply when either the static or the realtime index is a real lightmap.
    // Objects with a static batch key use the identity placement, which lets them stay in one
    // batch.
    return node.batchKey == 0 && (staticIndex < kForwardLightmapIndexUnlit || realtimeIndex < kForwardLightmapIndexUnlit);
}

bool LightmapScaleOffsetCache::NeedsSend(const RenderLoopNode& node) const
{
    // An own placement is sent every time without comparing it with the last one; the identity
    // only when something else was sent since.
    return HasOwnPlacement(node) || !m_HoldsDefault;
}

bool LightmapScaleOffsetCache::Set(const RenderLoopNode& node, ShaderPropertySheet& properties)
{
    const PropertyNames& names = Names();
    if (HasOwnPlacement(node))
    {
        const BaseRenderer& renderer = *node.visibleRenderer->renderer;
        SetObjectGlobalVector(properties, names.lightmapST, renderer.GetLightmapScaleOffset());
        SetObjectGlobalVector(properties, names.dynamicLightmapST, renderer.GetDynamicLightmapScaleOffset());
        // Makes the next object without its own placement send the identity again, or it would be
        // drawn with this renderer's values.
        m_HoldsDefault = false;
        return true;
    }
    if (m_HoldsDefault)
        return false;
    // Scale 1 and offset 0 leave lightmap coordinates unchanged.
    const Vector4f identity(1.0f, 1.0f, 0.0f, 0.0f);
    SetObjectGlobalVector(properties, names.lightmapST, identity);
    SetObjectGlobalVector(properties, names.dynamicLightmapST, identity);
    m_HoldsDefault = true;
    return true;
}

void SetupShadowMapProperties(ShaderPassContext& context, const Matrix4x4f& worldToShadow, const Texture* shadowMap,
                              int width, int height)
{
    const PropertyNames& names = Names();
    SetShadowGlobalMatrix(context.properties, "_World2Shadow", worldToShadow);
    context.properties.SetTexture(names.shadowMapTexture, shadowMap);
    const float w = float(width);
    const float h = float(height);
    // Half a texel in each direction, so the four offsets lie on the corners around a sample: a
    // width of 1024 gives 0.00048828125. Width and height must not be zero.
    const float sx = 0.5f / w, sy = 0.5f / h;
    SetShadowGlobalVector(context.properties, "_ShadowOffsets0", Vector4f(-sx, -sy, 0.0f, 0.0f));
    SetShadowGlobalVector(context.properties, "_ShadowOffsets1", Vector4f(sx, -sy, 0.0f, 0.0f));
    SetShadowGlobalVector(context.properties, "_ShadowOffsets2", Vector4f(-sx, sy, 0.0f, 0.0f));
    SetShadowGlobalVector(context.properties, "_ShadowOffsets3", Vector4f(sx, sy, 0.0f, 0.0f));
}

void RenderForwardPass(RenderLoop& loop, RenderLoopNodeQueue& queue, bool opaque, bool leftOver, bool clearFirst,
                       int cameraSetupFlags)
{
    (void)cameraSetupFlags;
    // Leaves before anything happens: no clear, no hooks and no custom renderables.
    if (!HasMainThreadGfxDevice() || loop.cullResults == nullptr)
        return;
    CullResults& results = *loop.cullResults;
    const bool vertexLitMode = results.renderingPath == 0;
    float ambientSH[kSHCoefficientCount] = {};
    if (s_LightServices.getAmbientSH != nullptr)
        s_LightServices.getAmbientSH(ambientSH);
    // The per-renderer light lists must be complete before they are read.
    SyncFence(results.lightCullJobs);

    ForwardShadows shadows;
    // Shadows are asked for only in the opaque pass of a forward-lit camera; the object itself is
    // made either way, since drawing uses it without a null test.
    shadows.Begin(loop, opaque && !vertexLitMode);
    ForwardPassContext ctx;
    ctx.loop = &loop;
    ctx.queue = &queue;
    ctx.shadows = &shadows;
    ctx.lightOffsets.resize(queue.size());
    // An estimate to avoid regrowth; a longer light list just makes the buffer grow, which the
    // offsets allow.
    ctx.lightStorage.reserve(queue.size() * kLightBlockReservePerNode);
    ctx.records.reserve(queue.size() * 2);
    LightProbePresence probes;
    if (const LightmapSettings* lightmaps = GetLightmapSettingsPtr())
    {
        probes.probes = lightmaps->HasLightProbes();
        probes.cells = lightmaps->HasLightProbeTetrahedra();
    }
    for (size_t i = 0; i < queue.size(); ++i)
        PrepareNode(ctx, int(i), vertexLitMode, ambientSH, probes);
    // Runs once all nodes have been registered as receivers.
    shadows.Prepare();

    JobFence sortFence;
    IntroSortStats stats;
    // One record or none needs no sort, and the fence then has no jobs to wait for.
    if (ctx.records.size() > 1)
    {
        const ForwardSortContext sortContext = {queue.data(), OpaqueOrderingOn(*loop.camera)};
        // The draw below waits for the sort on this thread, which then runs the join itself.
        const int joinMode = IsMainThread() ? kJobModeMainThread : kJobModeQueued;
        if (opaque)
        {
            // Keys are built once per node and looked up by node index, so the jobs move small
            // records and do not read the nodes. They must all be written before the sort starts.
            ctx.opaqueKeys.resize(queue.size());
            for (size_t i = 0; i < queue.size(); ++i)
                ctx.opaqueKeys[i] = MakeForwardOpaqueSortKey(queue[i], sortContext.opaqueOrdering);
            ParallelIntroSort(sortFence, ctx.records.data(), ctx.records.size(),
                              CompareForwardOpaque{ctx.opaqueKeys.data()}, kIntroSortNintherThreshold, &stats,
                              joinMode);
        }
        else
            ParallelIntroSort(sortFence, ctx.records.data(), ctx.records.size(),
                              CompareForwardTransparent{sortContext}, kIntroSortNintherThreshold, &stats, joinMode);
    }
    // Called even with no records, because the clear, the hooks and the custom renderables happen
    // in there. It also waits for the sort before the context goes out of scope.
    DrawForwardPassRecords(ctx, sortFence, leftOver, clearFirst, opaque);
}
