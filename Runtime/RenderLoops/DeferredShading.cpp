/*
 * Draws a camera's opaque objects into geometry buffers and then lights them on screen.
 * RenderDeferredShading runs the frame in a fixed order: sort, take buffers, draw geometry,
 * complete the depth, add reflections, add lights and, without HDR, copy the result to the camera
 * target. DrawDeferredGeometryNodes draws the nodes that have a deferred subshader and hands the
 * others back as left-overs for the caller. The helpers share one global property sheet and the
 * device state, so queued objects must be flushed before either changes. Small caches of the last
 * values sent keep those flushes rare.
 */
#include "Runtime/RenderLoops/DeferredShading.h"

#include <cstring>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/RenderLoops/DeferredGeometry.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/LightPass.h"
#include "Runtime/RenderLoops/ObjectGlobals.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/RenderLoops/ShadowState.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TargetClearing.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
// The setup values are bits combined into the flags word for SetRenderTargetsWithSurfaceActions.
// The lightmap value is a limit: indices from 0xFFFE upwards mean the object has no lightmap.
enum
{
    kDeferredLightmapIndexUnlit = 0xFFFE,
    kSetupFlagHDR = 1,
    kSetupColorLoad = 4,
    kSetupDepthLoad = 8,
};

// On a null input the old contents of out remain, so the caller must go by the return value and
// not by the channels.
bool ChannelsFromInputs(const ProgramVertexInputs* inputs, ChannelAssigns& out)
{
    if (inputs == nullptr)
        return false;
    static_cast<ProgramVertexInputs&>(out) = *inputs;
    return true;
}

// Two opposite corners are enough, because an axis-aligned box that contains both contains the
// whole box.
void GrowBounds(MinMaxAABB& bounds, const AABB& box)
{
    bounds.Encapsulate(box.GetMin());
    bounds.Encapsulate(box.GetMax());
}

// Used when reflections have a pass of their own. Black cubes keep the geometry shaders from
// adding a probe reflection that the later pass would add again.
void SetGBufferProbeDefaults(ShaderPropertySheet& globals)
{
    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    const TextureID black = GetBuiltinBlackCubeTextureID();
    SetObjectGlobalCube(globals, n.specCube0, black);
    SetObjectGlobalCube(globals, n.specCube1, black);
    SetObjectGlobalVector(globals, n.specCube0HDR, Vector4f(0, 0, 0, 0));
    SetObjectGlobalVector(globals, n.specCube1HDR, Vector4f(0, 0, 0, 0));
}

// Only the low 16 bits count here. An index word of 0x00010002 gives 2 and is lightmapped, while
// 0x0001FFFF gives 0xFFFF and is not.
bool IsLightmapped(const RenderLoopNode& node)
{
    return (node.lightmapIndices & 0xFFFFu) < kDeferredLightmapIndexUnlit;
}

// Copies the light buffer to the camera target with the material's second pass. HDR frames do not
// come here, because their lights are drawn straight into that target.
void RenderDeferredFinalPass(RenderLoop& loop, RenderTexture* lightingBuffer, Material& material)
{
    GfxDevice& device = GetGfxDevice();
    Camera& camera = *loop.camera;
    device.SetUserBackfaceMode(false);
    RenderTexture::MakeCurrentTarget(camera.GetCurrentTargetTexture(), 0, -1, 0);
    // Wireframe would draw only the edges of the screen quad, so it is off for this pass and put
    // back at the end.
    const bool wire = device.GetWireframe();
    device.SetWireframe(false);
    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    ShaderPropertySheet& globals = GetShaderPassContext().properties;
    globals.SetFloat(n.stencilNonBackground, false, 128.0f);
    // Clears the target that was just bound, so it has to stand after the bind and before the
    // quad.
    camera.Clear(true);
    if (lightingBuffer != nullptr)
        globals.SetTextureWithScaleAndOffset(n.lightBuffer, lightingBuffer, Vector2f(1, 1), Vector2f(0, 0));
    else
        globals.SetTextureWithScaleAndOffset(n.lightBuffer, GetBuiltinWhiteTexture(), Vector2f(1, 1), Vector2f(0, 0));
    RunDeferredHook(camera, kCameraHookFinalPassBegin);
    // The matrices are saved because drawing the quad may replace them, and code that follows
    // relies on the camera's own.
    const Matrix4x4f view = device.GetViewMatrix(), projection = device.GetProjectionMatrix();
    const Matrix4x4f world = device.GetWorldMatrix();
    device.SetWorldMatrix(Matrix4x4f::identity);
    // The quad lies just behind the near plane so that rounding does not clip it: a near distance
    // of 0.3 puts it at 0.3003. If the pass cannot be applied the draw is skipped, but the state
    // is still restored.
    if (const ProgramVertexInputs* channels = ApplyMaterialPass(material, 1))
        DrawLightScreenQuad(loop, channels, 0.0f, 1.0f, 0.0f, 1.0f, camera.GetNear() * 1.001f);
    device.SetWorldMatrix(world);
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
    RunDeferredHook(camera, kCameraHookFinalPassEnd);
    device.SetWireframe(wire);
}

// Takes the three or four geometry buffers; false (with every buffer taken
// so far given back) when the pool fails.
bool TakeGeometryBuffers(RenderLoop& loop, bool hdr, RenderTexture* buffers[4])
{
    const int format8 = DeferredFormat8OrDefault();
    const int formats[4] = {0, 0, format8, format8};
    const int readWrite[4] = {0, 0, 1, 1};
    // HDR needs one pool buffer less, because the camera target itself serves as the fourth buffer
    // and gathers the light.
    const int count = hdr ? 3 : 4;
    for (int i = 0; i < count; ++i)
    {
        buffers[i] = TakeDeferredTarget("Deferred GBuffer", -1, -1, 0, formats[i], 0, readWrite[i], 1);
        if (buffers[i] == nullptr)
            return false;
        SetRenderLoopBuiltinTarget(loop, kTargetSlotGBuffer0 + i, buffers[i]);
    }
    if (hdr)
        buffers[3] = loop.camera->GetCurrentTargetTexture();
    return buffers[3] != nullptr;
}
}

// Objects already queued must be drawn with the old probe values, since the sheet is shared and
// not stored per object. An empty batch has nothing to draw.
void SetReflectionProbeProperties(BatchRenderer& batch, const ReflectionProbeData& data)
{
    if (batch.GetEntryCount() > 0)
        batch.Flush();
    SetReflectionProbeValues(GetShaderPassContext().properties, data);
}

// Turns centre and extents into box corners: centre (0, 1, 0) with extents (5, 2, 5) gives (-5,
// -1, -5) and (5, 3, 5). The blend weight between the two probes travels in the w component of the
// first probe's minimum.
void SetReflectionProbeValues(ShaderPropertySheet& sheet, const ReflectionProbeData& data)
{
    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    const ReflectionProbeData::Probe& a = data.probes[0];
    const ReflectionProbeData::Probe& b = data.probes[1];
    const Vector3f aMin = a.center - a.extents, aMax = a.center + a.extents;
    const Vector3f bMin = b.center - b.extents, bMax = b.center + b.extents;
    SetObjectGlobalCube(sheet, n.specCube0, TextureID(a.texture));
    SetObjectGlobalVector(sheet, n.specCube0HDR, a.hdr);
    SetObjectGlobalVector(sheet, n.specCube0BoxMin, Vector4f(aMin.x, aMin.y, aMin.z, data.blend));
    SetObjectGlobalVector(sheet, n.specCube0BoxMax, Vector4f(aMax.x, aMax.y, aMax.z, 1.0f));
    SetObjectGlobalVector(sheet, n.specCube0ProbePosition, a.position);
    SetObjectGlobalCube(sheet, n.specCube1, TextureID(b.texture));
    SetObjectGlobalVector(sheet, n.specCube1HDR, b.hdr);
    SetObjectGlobalVector(sheet, n.specCube1BoxMax, Vector4f(bMax.x, bMax.y, bMax.z, 1.0f));
    SetObjectGlobalVector(sheet, n.specCube1BoxMin, Vector4f(bMin.x, bMin.y, bMin.z, 1.0f));
    SetObjectGlobalVector(sheet, n.specCube1ProbePosition, b.position);
}

// Gathers what does not depend on the object, so that the walk looks it up once and not for each
// node. An installed service takes precedence over the render settings; with neither, the ambient
// coefficients stay zero.
ObjectSHSource GetObjectSHSource()
{
    ObjectSHSource source = {};
    const ForwardLightServices& lights = GetForwardLightServices();
    if (lights.getAmbientSH != nullptr)
        lights.getAmbientSH(source.ambient);
    else if (RenderSettings* settings = GetRenderSettingsPtr())
        std::memcpy(source.ambient, settings->GetAmbientProbe().sh, sizeof(source.ambient));
    if (const LightmapSettings* lightmaps = GetLightmapSettingsPtr())
    {
        source.probes = lightmaps->HasLightProbes();
        source.probeCells = lightmaps->HasLightProbeTetrahedra();
    }
    return source;
}

void GetObjectSphericalHarmonics(const VisibleNode& node, const ObjectSHSource& source, float out[kSHCoefficientCount])
{
    // The forward base pass's rule: blending (usage 1) needs the probes'
    // cells, a chosen probe (usage 2) the probes; lightmapped objects do not
    // sample them.
    if (node.renderer == nullptr ||
        !RendererUsesLightProbes(*node.renderer, source.probes && source.probeCells, source.probes))
    {
        std::memcpy(out, source.ambient, sizeof(source.ambient));
        return;
    }
    SphericalHarmonicsL2 zero, probes;
    zero.SetZero();
    GetRendererLightProbeSHOrDefault(*node.renderer, node.worldAABB.m_Center, zero, true, probes);
    // Guards the copy below, which would read or write past an array if the coefficient counts
    // ever differed.
    static_assert(sizeof(probes.sh) == sizeof(float) * kSHCoefficientCount, "");
    std::memcpy(out, probes.sh, sizeof(probes.sh));
}

// Sends the coefficients only when they differ from the last ones sent. True tells the caller that
// the sheet changed and the pass must be applied again.
bool SendObjectSH(SHPropertyCache& cache, BatchRenderer& batch, ShaderPropertySheet& globals,
                  const ObjectSHSource& source, const VisibleNode& node)
{
    float sh[kSHCoefficientCount];
    GetObjectSphericalHarmonics(node, source, sh);
    if (!cache.NeedsSend(sh))
        return false;
    batch.Flush();
    cache.Set(sh, globals);
    return true;
}

// Compares the node with the last drawn state and does nothing if they match. LOD fade and
// mirroring apply to a whole draw, so the queue is flushed before they are set. True makes the
// caller apply the pass again.
bool UpdateGBufferDrawState(BatchRenderer& batch, GBufferDrawState& last, const RenderLoopNode& node)
{
    const GBufferDrawState state = GBufferDrawState::FromNode(node);
    if (!GBufferDrawState::Differs(state, last))
        return false;
    batch.Flush();
    last = state;
    GfxDevice& device = GetGfxDevice();
    SetLODFadeState(device, GetShaderPassContext(), node.visibleRenderer->lodFade);
    SetMirroredTransformSign(device, (node.subShader & kSubShaderMirrorBit) != 0);
    return true;
}

// The pass these channels belong to must already be applied, since the batch only queues geometry.
// The flag allows the object to be merged with its neighbours.
void AddDeferredNode(BatchRenderer& batch, const RenderLoopNode& node, const ChannelAssigns& channels)
{
    const VisibleNode& visible = *node.visibleRenderer;
    const AppliedPass applied = {&channels, uint32_t(kAppliedPassAllowsBatching)};
    batch.Add(visible.renderer, visible.worldMatrix, visible.transformType, node.subsetIndex, applied);
}

// Sets the per-frame globals and returns the fade values in an array, because the caller sends
// them in two forms: one for the geometry pass and one for the lights.
void PrepareDeferredFrame(RenderLoop& loop, float fade[4])
{
    Camera& camera = *loop.camera;
    ShaderPassContext& context = GetShaderPassContext();
    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    const float distance = GetCurrentShadowDistance();
    const Vector4f values = GetShadowFadeParameters(camera.GetFar(), 1.0f, distance, distance);
    fade[0] = values.x;
    fade[1] = values.y;
    fade[2] = values.z;
    fade[3] = values.w;
    const Vector3f center = loop.cameraPosition;
    context.properties.SetVector(n.shadowFadeCenterAndType, Vector4f(center.x, center.y, center.z, 0.0f), false);
    // Black with full alpha stands in when there are no render settings.
    ColorRGBAf ambient(0, 0, 0, 1);
    if (RenderSettings* settings = GetRenderSettingsPtr())
        ambient = settings->GetAmbientSkyColor();
    const RenderLoopServices& services = GetRenderLoopServices();
    // A missing service counts as gamma space. Only the colour is converted; alpha is not a colour
    // value and stays as it is.
    if (services.isLinearColorSpace != nullptr && services.isLinearColorSpace())
    {
        ambient.r = DeferredGammaToLinear(ambient.r);
        ambient.g = DeferredGammaToLinear(ambient.g);
        ambient.b = DeferredGammaToLinear(ambient.b);
    }
    context.properties.SetVector(n.ambient, Vector4f(ambient.r, ambient.g, ambient.b, ambient.a), false);
}

// Walks the sorted queue once. A node without a usable subshader goes to the left-overs; for the
// others, the changed flag collects every reason to apply the pass again, and objects that cause
// no change join the current batch.
void DrawDeferredGeometryNodes(RenderLoop& loop, RenderLoopNodeQueue& queue, DeferredGeometryWalk& walk)
{
    GfxDevice& device = GetGfxDevice();
    ShaderPassContext& context = GetShaderPassContext();
    const ForwardLightServices& lights = GetForwardLightServices();
    const DeviceStencilState* stencil = CreateGBufferStencil(device);
    LightmapSettings* lightmaps = GetLightmapSettingsPtr();
    const bool hasProbes = lightmaps != nullptr && lightmaps->GetLightProbes() != nullptr;

    BatchRenderer batch;
    SHPropertyCache shCache;
    const ObjectSHSource shSource = GetObjectSHSource();
    LightmapScaleOffsetCache lightmapCache;
    ReflectionProbeData lastProbes = {};
    // Sends the zero block that lastProbes holds, so the sheet and the comparison below start out
    // equal. Otherwise a first object with a zero block would match and be drawn with values from
    // earlier rendering.
    if (walk.sendProbeData)
        SetReflectionProbeProperties(batch, lastProbes);
    GBufferDrawState last;
    // No pass has index -1, so the first object drawn always applies its pass and fills channels.
    int lastPass = -1;
    uint32_t lastReference = 0xFFFFFFFFu;
    ChannelAssigns channels;
    bool haveChannels = false;
    // Reserves room for one node in sixteen, so a queue of 1600 makes space for 100 more
    // left-overs. The list still grows if there are more.
    walk.leftOvers->reserve(walk.leftOvers->size() + queue.size() / 16);
    // Raised only by left-over receivers. Receivers drawn here extend receiverBounds but leave
    // this flag alone.
    walk.receivesShadows = false;

    for (RenderLoopNode& node : queue)
    {
        const VisibleNode& visible = *node.visibleRenderer;
        BaseRenderer& renderer = *visible.renderer;
        Prismal::RuntimeShader* runtime = node.shader != nullptr ? node.shader->GetRuntimeShader() : nullptr;
        // The mirror bit shares the field with the index, so it is taken off for the lookup and
        // merged back in when the choice is stored.
        int subShader = node.subShader & ~kSubShaderMirrorBit;
        if (subShader == kSubShaderUnchosen)
            subShader = runtime != nullptr ? runtime->GetRenderPathSubShader(walk.renderPath) : -1;
        // An index past the shader's last subshader is treated like no match, so the node becomes
        // a left-over and GetSubShader is not called with it.
        if (runtime != nullptr && subShader >= runtime->GetSubShaderCount())
            subShader = -1;

        const bool beyond = IsBeyondShadowDistance(walk.shadowDistance, node, loop.worldToCamera);
        const bool receiver = !beyond && renderer.GetReceiveShadows();
        if (subShader < 0)
        {
            // Left-overs are not drawn here but still receive shadows later, so the shadow maps
            // must cover them too.
            if (receiver)
            {
                GrowBounds(walk.receiverBounds, visible.worldAABB);
                walk.receivesShadows = true;
            }
            // The copy is made before the chosen index is written to the node, so the left-over
            // keeps the subshader value it came with.
            walk.leftOvers->push_back(node);
            continue;
        }
        node.subShader = uint16_t(subShader) | (node.subShader & kSubShaderMirrorBit);

        bool changed = UpdateGBufferDrawState(batch, last, node);
        // Such shaders must not have neighbouring objects merged. When the state changed, the
        // update above has already flushed.
        if (!changed && runtime->GetBatchingMode() == Prismal::kShaderBatchingDisabledForLODFading)
            batch.Flush();

        // Programs take built-in values when their pass is applied: a change
        // of the object's values applies the pass again.
        if (walk.sendLightmapsAndSH)
        {
            if (lightmapCache.NeedsSend(node))
            {
                batch.Flush();
                lightmapCache.Set(node, context.properties);
                changed = true;
            }
            // The call stands on the left of the or so that it runs even when changed is already
            // true; the other way round, the coefficients of such objects would not be sent.
            changed = SendObjectSH(shCache, batch, context.properties, shSource, visible) || changed;
        }
        if (walk.sendProbeData)
        {
            // Starts at zero so that a missing service gives a defined block and the byte
            // comparison does not see leftover memory.
            ReflectionProbeData probes = {};
            if (GetDeferredProbeServices().getObjectProbeData != nullptr)
                GetDeferredProbeServices().getObjectProbeData(visible, probes);
            if (std::memcmp(&probes, &lastProbes, sizeof(probes)) != 0)
            {
                SetReflectionProbeProperties(batch, probes);
                lastProbes = probes;
                changed = true;
            }
        }

        // The stencil value records per object what the light passes need to know, such as its
        // layer and whether it is lightmapped, so they can reject pixels without reading the
        // object again.
        StencilCodeInput code;
        code.lightmapped = IsLightmapped(node);
        code.usesLightProbes = RendererUsesLightProbes(renderer.GetLightProbeUsage(), hasProbes, hasProbes);
        code.beyondShadowDistance = beyond;
        code.layer = renderer.GetLayer();
        const uint32_t reference = ComputeDeferredStencilCode(code, *walk.layers);

        const Prismal::SubShader& sub = runtime->GetSubShader(subShader);
        for (int p = 0; p < sub.GetPassCount(); ++p)
        {
            Prismal::Pass* pass = sub.GetPass(p);
            if (pass->GetLightMode() != walk.lightMode)
                continue;
            // The stencil reference is device state, so objects queued under another value must be
            // drawn first. With two matching passes 0 and 2, each object switches from 0 to 2 and
            // the next one back to 0, so nothing is merged between them.
            if (p != lastPass || reference != lastReference)
            {
                batch.Flush();
                changed = true;
            }
            if (changed)
            {
                // Has to come before ApplyPass, which is when the programs pick up these values.
                if (walk.sendLightmapsAndSH && lights.setupLightmaps != nullptr)
                    lights.setupLightmaps(node, context);
                // The result holds for all following nodes until the pass is applied again. If the
                // pass yields no inputs, those nodes are not drawn.
                haveChannels = ChannelsFromInputs(node.material->ApplyPass(pass, context, node.shader, p), channels);
                device.SetStencilState(stencil, int(reference));
                lastPass = p;
                lastReference = reference;
                changed = false;
            }
            if (receiver)
                GrowBounds(walk.receiverBounds, visible.worldAABB);
            if (haveChannels)
                AddDeferredNode(batch, node, channels);
        }
    }
    // The last batch must go out before the mirror sign is reset, or mirrored objects in it would
    // be drawn with the wrong facing.
    batch.Flush();
    SetMirroredTransformSign(device, false);
}

// Without a shading material it returns an empty output and draws nothing. When the buffers cannot
// be taken it sets fallBackToForward instead. Otherwise leftOvers receives the nodes that still
// need drawing.
void RenderDeferredShading(RenderLoop& loop, RenderLoopNodeQueue& queue, RenderLoopNodeQueue& leftOvers,
                           const ActiveLights& lights, DeferredPassOutput& out)
{
    out = DeferredPassOutput();
    Material* material = GetDeferredShadingMaterial();
    if (material == nullptr)
        return;
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    ShaderPassContext& context = GetShaderPassContext();
    ShaderPropertySheet& globals = context.properties;
    const DeferredPropertyNames& n = GetDeferredPropertyNames();

    JobFence sortFence;
    // The sort runs in jobs while the set-up below proceeds. Nothing may touch the queue until
    // SyncFence has returned.
    SortRenderNodesParallel(sortFence, queue, true, DeferredOpaqueOrdering(camera));
    float fade[4];
    PrepareDeferredFrame(loop, fade);
    RenderTexture* cameraTarget = RenderTexture::CreateIfNeeded(camera.GetCurrentTargetTexture());
    LayerStencilBits layers;
    BuildLayerStencilBits(layers, GetLayersExcludedByLights());
    Material* reflections = GetDeferredReflectionsMaterial();
    // The geometry pass gets 1 in the last two components. The full fade values replace them
    // before the lights are drawn.
    globals.SetVector(n.lightmapFade, Vector4f(fade[0], fade[1], 1.0f, 1.0f), false);
    SyncFence(sortFence);

    // Geometry buffers: a pool failure skips the path for this frame.
    const bool hdr = camera.IsUsingHDRThisFrame();
    RenderTexture* buffers[4] = {};
    if (cameraTarget == nullptr || !TakeGeometryBuffers(loop, hdr, buffers))
    {
        out.fallBackToForward = true;
        for (int i = 0; i < 4; ++i)
            SetRenderLoopBuiltinTarget(loop, kTargetSlotGBuffer0 + i, nullptr);
        // Gives back the buffers taken before the failure. With HDR the loop stops at three,
        // because the fourth slot is the camera's own target and not a pool buffer.
        for (int i = 0; i < (hdr ? 3 : 4); ++i)
        {
            if (buffers[i] != nullptr)
                GetTempRenderTextureManager().ReleaseTempBuffer(buffers[i]);
        }
        return;
    }

    // Geometry pass.
    device.SetUserBackfaceMode(false);
    // The geometry pass writes the camera target's own depth, so left-overs and lights can test
    // against the same surface afterwards.
    RenderSurface* depthSurface = cameraTarget->GetDepthSurface();
    // With HDR the camera target is also the fourth buffer. It gets the camera's background here,
    // on its own, since the other buffers are cleared to zero.
    if (hdr)
    {
        RenderTexture::MakeCurrentTarget(cameraTarget, 0, -1, 0);
        camera.Clear(true);
    }
    // A camera that clears nothing draws over existing content, so its depth has to survive and
    // only the colours are cleared.
    const bool keepDepth = camera.GetClearFlags() == kCameraClearNothing;
    uint32_t flags = uint32_t(kSetupColorLoad) | (keepDepth ? 0u : uint32_t(kSetupDepthLoad)) | (hdr ? uint32_t(kSetupFlagHDR) : 0u);
    RenderSurfaceBase* colors[4];
    for (int i = 0; i < 4; ++i)
        colors[i] = buffers[i]->GetColorSurface();
    SetRenderTargetsWithSurfaceActions(device, hdr ? 3 : 4, colors, depthSurface, 0, -1, flags);
    GraphicsClear(keepDepth ? kGfxClearColor : kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0, nullptr);
    // The camera target joins only after the clear; bound earlier, it would lose the background
    // drawn above.
    if (hdr)
        SetRenderTargetsWithSurfaceActions(device, 4, colors, depthSurface, 0, -1, flags);
    device.SetViewMatrix(loop.worldToCamera);
    RunDeferredHook(camera, kCameraHookGBufferBegin);
    if (reflections != nullptr)
        SetGBufferProbeDefaults(globals);

    DeferredGeometryWalk walk;
    walk.renderPath = kRenderPathCount - 1; // "Deferred"
    walk.lightMode = 10;                    // "DEFERRED"
    walk.layers = &layers;
    walk.shadowDistance = GetCurrentShadowDistance();
    walk.leftOvers = &leftOvers;
    // Probes are sent per object only when no separate reflection pass will add them.
    walk.sendProbeData = reflections == nullptr;
    DrawDeferredGeometryNodes(loop, queue, walk);
    RunDeferredHook(camera, kCameraHookGBufferEnd);
    out.depthTexture = buffers[0];

    // Left-over depth, depth copy and the depth textures.
    const bool depthTextures = caps.supportsRenderTextureFormat[1];
    // The main light is the first in the list, so the list must be known to hold an entry before
    // it is read.
    const bool shadowedMain = lights.hasMainLight && !lights.lights.empty() && lights.lights[0].lightData != nullptr &&
                              lights.lights[0].lightData->shadowType != 0;
    // Left-overs were not drawn in the geometry pass and are missing from the depth. They are
    // added when the camera wants a depth texture or the main light casts shadows.
    if (depthTextures && ((camera.GetDepthTextureMode() & 1) != 0 || shadowedMain))
    {
        RenderLeftoverDepth(loop, cameraTarget, &leftOvers, buffers[0]->GetColorSurface(), depthSurface,
                            (camera.GetDepthTextureMode() & 1) != 0);
        // The left-over pass was given the first buffer as its colour surface, so HDR binds the
        // camera's colour again.
        if (hdr)
        {
            RenderSurfaceBase* target[1] = {cameraTarget->GetColorSurface()};
            SetRenderTargetsWithSurfaceActions(device, 1, target, depthSurface, 0, -1, 0);
        }
    }
    TextureID depthID = cameraTarget->GetSecondaryTextureID();
    ResolveDeferredDepth(device, loop, int(cameraTarget->GetDepthFormat()), out.depthTexture, depthID, out.ownDepth);
    if (depthTextures)
    {
        const int w = cameraTarget->GetWidth(), h = cameraTarget->GetHeight();
        // Texel sizes are the reciprocals of the dimensions, such as 1/1920 for a width of 1920. A
        // zero size gives 1 and avoids the division.
        const float tw = w > 0 ? 1.0f / float(w) : 1.0f, th = h > 0 ? 1.0f / float(h) : 1.0f;
        globals.SetTextureWithExplicitSize(n.cameraDepthTexture, depthID, w, h, tw, th);
        globals.SetTextureWithExplicitSize(n.lastCameraDepthTexture, depthID, w, h, tw, th);
    }
    for (int i = 0; i < 4; ++i)
        globals.SetTexture(n.gbuffer[i], buffers[i]);

    // Reflections read the geometry textures set just above and are added to the light buffer
    // before any light.
    if (reflections != nullptr)
    {
        RenderTexture* reflectionsBuffer = nullptr;
        RenderDeferredReflections(loop, cameraTarget, reflectionsBuffer);
        ComposeDeferredReflections(loop, reflectionsBuffer, buffers[3]);
    }

    // Lights.
    globals.SetVector(n.lightmapFade, Vector4f(fade[0], fade[1], fade[2], fade[3]), false);
    if (buffers[2] != nullptr)
    {
        globals.SetTexture(n.cameraNormalsTexture, buffers[2]);
        globals.SetTexture(n.lastCameraNormalsTexture, buffers[2]);
    }
    DeferredLightingSetup setup;
    setup.material = material;
    setup.materialPass = 0;
    setup.setBlend = true;
    setup.hdr = hdr;
    setup.lightingBuffer = buffers[3];
    setup.cameraTarget = cameraTarget;
    setup.depthSurface = depthSurface;
    std::memcpy(setup.fade, fade, sizeof(fade));
    setup.layers = &layers;
    // Carries over what the geometry walk found, so the walk must be complete before this point.
    setup.receivesShadows = walk.receivesShadows;
    setup.receiverBounds = walk.receiverBounds;
    QualitySettings* quality = GetQualitySettingsPtr();
    // Without quality settings the shadow level is 0.
    setup.qualityShadows = quality != nullptr ? quality->GetCurrent().shadows : 0;
    RenderDeferredLights(loop, lights, setup);

    // HDR light is already in the camera target, so there is nothing to copy. The hooks still run,
    // so work attached to them happens in both modes.
    if (hdr)
    {
        RunDeferredHook(camera, kCameraHookFinalPassBegin);
        RunDeferredHook(camera, kCameraHookFinalPassEnd);
    }
    else
        RenderDeferredFinalPass(loop, buffers[3], *material);

    // The mode is a set of bits: 1 asks for depth and 2 for combined depth and normals, so a mode
    // of 3 produces both.
    if ((camera.GetDepthTextureMode() & 2) != 0)
        out.depthNormalsTexture = RenderCombinedDepthNormals(loop);
    // The light and final passes change the target, view and facing, so they are set back to the
    // camera's for whatever draws next.
    RenderTexture::MakeCurrentTarget(camera.GetCurrentTargetTexture(), 0, -1, 0);
    device.SetViewMatrix(loop.worldToCamera);
    device.SetUserBackfaceMode(false);
    SetMirroredTransformSign(device, false);
}
