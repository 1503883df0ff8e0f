// The light pre-pass: normals and specular with the stencil code, a light
// buffer, and every object again reading the light buffer.
#include <cstring>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/RenderLoops/DeferredGeometry.h"
#include "Runtime/RenderLoops/DeferredShading.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/RenderLoops/LightPass.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TargetClearing.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
enum
{
    kPrePassRenderPath = 3, // "Prepass" in the shader's path table
    kLightModePrePassBase = 6,
    kLightModePrePassFinal = 7,
    kSetupColorLoad = 4,
    kSetupDepthLoad = 8,
};

// The base-pass depth of devices whose target depth cannot be sampled.
RenderTexture* RenderBasePassDepth(RenderLoop& loop, RenderLoopNodeQueue& queue)
{
    // Draws the queue's base passes a second time, into a target of its own. Null means no target
    // could be had, and the caller then stays with the normals target; otherwise the texture is
    // handed on through the pass output.
    RenderTexture* texture = TakeDeferredTarget("Deferred BasePassDepth", -1, -1, 2, 1, 0, 1, 1);
    if (texture == nullptr)
        return nullptr;
    RenderTexture::MakeCurrentTarget(texture, 0, -1, 0);
    SetRenderLoopBuiltinTarget(loop, kTargetSlotBasePassDepth, texture);
    GraphicsClear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0, nullptr);
    GfxDevice& device = GetGfxDevice();
    device.SetViewMatrix(loop.worldToCamera);
    ShaderPassContext& context = GetShaderPassContext();
    for (const RenderLoopNode& node : queue)
    {
        Prismal::RuntimeShader* runtime = node.shader != nullptr ? node.shader->GetRuntimeShader() : nullptr;
        const int subShader = runtime != nullptr ? runtime->GetRenderPathSubShader(kPrePassRenderPath) : -1;
        if (subShader < 0)
            continue;
        const VisibleNode& visible = *node.visibleRenderer;
        // Nodes are drawn singly here, without a batch or a record of the last state, so fade and
        // mirror sign are set for each node that is drawn.
        SetLODFadeState(device, context, visible.lodFade);
        SetMirroredTransformSign(device, (visible.transformType & 4u) != 0);
        const Prismal::SubShader& sub = runtime->GetSubShader(subShader);
        for (int p = 0; p < sub.GetPassCount(); ++p)
        {
            Prismal::Pass* pass = sub.GetPass(p);
            if (pass->GetLightMode() != kLightModePrePassBase)
                continue;
            const ProgramVertexInputs* inputs = node.material->ApplyPass(pass, context, node.shader, p);
            if (inputs == nullptr)
                continue;
            ChannelAssigns channels;
            static_cast<ProgramVertexInputs&>(channels) = *inputs;
            device.SetWorldMatrixAndType(visible.worldMatrix, visible.transformType);
            visible.renderer->Render(node.subsetIndex, channels);
        }
    }
    // The sign is device state and would otherwise carry over from the last node into later draws.
    SetMirroredTransformSign(device, false);
    return texture;
}

// Returns to the camera's own target and draws the queue again, now reading the light buffer. The
// view matrix is set after the hook, so that one left behind by hooked work does not reach these
// draws.
void RenderPrePassFinalPass(RenderLoop& loop, RenderLoopNodeQueue& queue, RenderTexture* lightBuffer, bool hdr)
{
    GfxDevice& device = GetGfxDevice();
    Camera& camera = *loop.camera;
    device.SetUserBackfaceMode(false);
    RenderTexture::MakeCurrentTarget(camera.GetCurrentTargetTexture(), 0, -1, 0);
    camera.Clear(true);
    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    // Without a light buffer the texture has to read as no light: black with HDR, white without.
    // These match the start values 0 and 1 to which RenderLightPrePass clears its small buffer.
    Texture* fallback = hdr ? static_cast<Texture*>(GetBuiltinBlackTexture()) : GetBuiltinWhiteTexture();
    GetShaderPassContext().properties.SetTextureWithScaleAndOffset(
        n.lightBuffer, lightBuffer != nullptr ? static_cast<Texture*>(lightBuffer) : fallback, Vector2f(1, 1),
        Vector2f(0, 0));
    RunDeferredHook(camera, kCameraHookFinalPassBegin);
    device.SetViewMatrix(loop.worldToCamera);
    DrawPrePassFinalNodes(loop, queue);
    RunDeferredHook(camera, kCameraHookFinalPassEnd);
}
}

// Draws the final passes and batches runs of nodes that share their state. Shader values take
// effect when a pass is applied, so each change follows one order: flush what is queued, write the
// new value, then apply the pass again, which is what the changed flag asks for.
void DrawPrePassFinalNodes(RenderLoop& loop, RenderLoopNodeQueue& queue)
{
    (void)loop;
    GfxDevice& device = GetGfxDevice();
    ShaderPassContext& context = GetShaderPassContext();
    const ForwardLightServices& lights = GetForwardLightServices();
    BatchRenderer batch;
    LightmapScaleOffsetCache lightmapCache;
    SHPropertyCache shCache;
    const ObjectSHSource shSource = GetObjectSHSource();
    GBufferDrawState last;
    // Matches no pass index, so the first final pass met is applied.
    int lastPass = -1;
    ChannelAssigns channels;
    bool haveChannels = false;
    for (RenderLoopNode& node : queue)
    {
        Prismal::RuntimeShader* runtime = node.shader != nullptr ? node.shader->GetRuntimeShader() : nullptr;
        // The field holds the sub-shader index together with the mirror bit. The bit is stripped
        // for the lookup and put back when the index is stored in the node below.
        int subShader = node.subShader & ~kSubShaderMirrorBit;
        if (subShader == kSubShaderUnchosen)
            subShader = runtime != nullptr ? runtime->GetRenderPathSubShader(kPrePassRenderPath) : -1;
        if (runtime == nullptr || subShader < 0 || subShader >= runtime->GetSubShaderCount())
            continue;
        node.subShader = uint16_t(subShader) | (node.subShader & kSubShaderMirrorBit);
        bool changed = UpdateGBufferDrawState(batch, last, node);
        // Programs take built-in values when their pass is applied.
        if (lightmapCache.NeedsSend(node))
        {
            // Nodes already queued belong to the previous lightmap values and have to be drawn
            // before these are overwritten.
            batch.Flush();
            lightmapCache.Set(node, context.properties);
            changed = true;
        }
        // The call stands to the left of the || so that it runs for every node that gets here.
        // With changed first, a node that had already changed state would skip sending its own
        // harmonics.
        changed = SendObjectSH(shCache, batch, context.properties, shSource, *node.visibleRenderer) || changed;
        const Prismal::SubShader& sub = runtime->GetSubShader(subShader);
        for (int p = 0; p < sub.GetPassCount(); ++p)
        {
            Prismal::Pass* pass = sub.GetPass(p);
            if (pass->GetLightMode() != kLightModePrePassFinal)
                continue;
            // With one final pass, nodes of equal state stay in one batch. With two, say 1 and 2,
            // each node goes from 1 to 2 and the next one back to 1, so every step flushes and
            // applies again.
            if (p != lastPass)
            {
                batch.Flush();
                changed = true;
            }
            if (changed)
            {
                // Gets the same context that ApplyPass takes next, so it has to run first. The
                // service is optional.
                if (lights.setupLightmaps != nullptr)
                    lights.setupLightmaps(node, context);
                const ProgramVertexInputs* inputs = node.material->ApplyPass(pass, context, node.shader, p);
                haveChannels = inputs != nullptr;
                if (haveChannels)
                    static_cast<ProgramVertexInputs&>(channels) = *inputs;
                // Recorded even if the apply gave no inputs. The next node with the same state
                // then finds haveChannels false and is passed over without another attempt.
                lastPass = p;
                changed = false;
            }
            if (haveChannels)
                AddDeferredNode(batch, node, channels);
        }
    }
    // The last run is still queued when the loop ends and must be drawn before the mirror sign is
    // reset.
    batch.Flush();
    SetMirroredTransformSign(device, false);
}

// Runs the path in a fixed order: base passes into the normals target, depth for the left-over
// objects, lights into the light buffer, final passes into the camera target. Each stage reads
// results of earlier ones. If the normals target cannot be had, fallBackToForward is set and the
// function returns before drawing any geometry.
void RenderLightPrePass(RenderLoop& loop, RenderLoopNodeQueue& queue, RenderLoopNodeQueue& leftOvers,
                        const ActiveLights& lights, DeferredPassOutput& out)
{
    out = DeferredPassOutput();
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    ShaderPropertySheet& globals = GetShaderPassContext().properties;
    const DeferredPropertyNames& n = GetDeferredPropertyNames();

    JobFence sortFence;
    // The sort runs as a job while the frame is set up below. The queue must not be read or
    // changed before SyncFence.
    SortRenderNodesParallel(sortFence, queue, false, DeferredOpaqueOrdering(camera));
    float fade[4];
    PrepareDeferredFrame(loop, fade);
    globals.SetVector(n.lightmapFade, Vector4f(fade[0], fade[1], fade[2], fade[3]), false);
    RenderTexture* cameraTarget = RenderTexture::CreateIfNeeded(camera.GetCurrentTargetTexture());
    LayerStencilBits layers;
    // One set of bits serves both the geometry walk and the light setup, so the layer marks in the
    // stencil and the lights' tests against them agree.
    BuildLayerStencilBits(layers, GetLayersExcludedByLights());
    // Waits ahead of the early return below as well, because the caller's queue must be free of
    // the job when the function leaves.
    SyncFence(sortFence);

    // Normals and specular: a pool failure skips the path for this frame.
    RenderTexture* normals =
        cameraTarget != nullptr ? TakeDeferredTarget("Deferred NormalsSpec", -1, -1, 0, 0, 0, 1, 1) : nullptr;
    if (normals == nullptr)
    {
        out.fallBackToForward = true;
        return;
    }
    device.SetUserBackfaceMode(false);
    const bool keepDepth = camera.GetClearFlags() == kCameraClearNothing;
    // The normals are drawn against the camera target's own depth surface. The light setup
    // receives the same surface, so the lights can test the stencil written by the base passes.
    RenderSurface* depthSurface = cameraTarget->GetDepthSurface();
    RenderSurfaceBase* colors[1] = {normals->GetColorSurface()};
    // The depth flag is left out when the camera clears nothing: the depth already in its target
    // is kept, and the clear below then touches colour only.
    SetRenderTargetsWithSurfaceActions(device, 1, colors, depthSurface, 0, -1,
                                       kSetupColorLoad | (keepDepth ? 0u : uint32_t(kSetupDepthLoad)));
    SetRenderLoopBuiltinTarget(loop, kTargetSlotNormalsSpec, normals);
    GraphicsClear(keepDepth ? kGfxClearColor : kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0, nullptr);
    device.SetViewMatrix(loop.worldToCamera);
    RunDeferredHook(camera, kCameraHookGBufferBegin);
    // The walk also brings back receivesShadows and receiverBounds, which the light setup reads
    // further down, so it has to finish before the lights are set up.
    DeferredGeometryWalk walk;
    walk.renderPath = kPrePassRenderPath;
    walk.lightMode = kLightModePrePassBase;
    // Lightmaps and harmonics are sent by DrawPrePassFinalNodes instead.
    walk.sendLightmapsAndSH = false;
    walk.layers = &layers;
    walk.shadowDistance = GetCurrentShadowDistance();
    walk.leftOvers = &leftOvers;
    DrawDeferredGeometryNodes(loop, queue, walk);
    RunDeferredHook(camera, kCameraHookGBufferEnd);
    out.depthTexture = normals;

    // By default the left-over depth pass gets the normals colour surface and the camera's depth.
    // On OpenGL ES 2.0 the separate depth target replaces texture, ID and both surfaces together,
    // since they must describe the same target. If it cannot be had, the defaults stay in force.
    RenderSurface* leftColor = normals->GetColorSurface();
    RenderSurface* leftDepth = depthSurface;
    TextureID depthID = cameraTarget->GetSecondaryTextureID();
    if (device.GetRenderer() == kGfxRendererOpenGLES20)
    {
        if (RenderTexture* baseDepth = RenderBasePassDepth(loop, queue))
        {
            out.depthTexture = baseDepth;
            depthID = baseDepth->GetTextureID();
            leftColor = baseDepth->GetColorSurface();
            leftDepth = baseDepth->GetDepthSurface();
            out.ownDepth = true;
        }
    }
    // With hasMainLight set, the main light is taken from index 0. Its shadow is reason enough to
    // draw the left-over objects' depth, even if the camera asked for no depth texture.
    const bool shadowedMain = lights.hasMainLight && !lights.lights.empty() && lights.lights[0].lightData != nullptr &&
                              lights.lights[0].lightData->shadowType != 0;
    const bool depthTextures = caps.supportsRenderTextureFormat[1];
    if (depthTextures && (shadowedMain || (camera.GetDepthTextureMode() & 1) != 0))
        RenderLeftoverDepth(loop, cameraTarget, &leftOvers, leftColor, leftDepth,
                            (camera.GetDepthTextureMode() & 1) != 0);
    if (device.GetRenderer() != kGfxRendererOpenGLES20)
        ResolveDeferredDepth(device, loop, int(cameraTarget->GetDepthFormat()), out.depthTexture, depthID,
                             out.ownDepth);

    // Light buffer.
    const bool hdr = camera.IsUsingHDRThisFrame();
    // Stays null when there is no pre-pass material; the final pass then binds its fallback
    // texture.
    RenderTexture* lightBuffer = nullptr;
    if (Material* material = GetLightPrePassMaterial())
    {
        if (depthTextures)
        {
            const int w = normals->GetWidth(), h = normals->GetHeight();
            // The texel size follows the camera target, although w and h come from the normals
            // target. A width of 1920 gives about 0.00052; a width of zero gives 1 and avoids the
            // division.
            const float tw = cameraTarget->GetWidth() > 0 ? 1.0f / float(cameraTarget->GetWidth()) : 1.0f;
            const float th = cameraTarget->GetHeight() > 0 ? 1.0f / float(cameraTarget->GetHeight()) : 1.0f;
            globals.SetTextureWithExplicitSize(n.cameraDepthTexture, depthID, w, h, tw, th);
            globals.SetTextureWithExplicitSize(n.lastCameraDepthTexture, depthID, w, h, tw, th);
        }
        globals.SetTexture(n.cameraNormalsTexture, normals);
        globals.SetTexture(n.lastCameraNormalsTexture, normals);
        DeferredLightingSetup setup;
        setup.material = material;
        // HDR selects the material pass here, in place of the per-light blend properties that
        // setBlend turns off.
        setup.materialPass = hdr ? 1 : 0;
        setup.setBlend = false;
        setup.hdr = hdr;
        setup.prePass = true;
        setup.cameraTarget = cameraTarget;
        setup.depthSurface = depthSurface;
        std::memcpy(setup.fade, fade, sizeof(fade));
        setup.layers = &layers;
        setup.receivesShadows = walk.receivesShadows;
        setup.receiverBounds = walk.receiverBounds;
        QualitySettings* quality = GetQualitySettingsPtr();
        // Without quality settings this stores 0, replacing the setup's default of 2.
        setup.qualityShadows = quality != nullptr ? quality->GetCurrent().shadows : 0;
        // Saved before the lights and put back after the lighting hook, so the final pass draws in
        // the mode found here.
        const bool wire = device.GetWireframe();
        RenderDeferredLights(loop, lights, setup);
        lightBuffer = setup.lightingBuffer;
        // The buffer is made on the first light, so a view without lights arrives here with none.
        // A 16 by 16 target is enough because all its texels hold the same value. If that cannot
        // be had either, the final pass uses its fallback.
        if (lightBuffer == nullptr)
        {
            lightBuffer = TakeDeferredTarget("Fake Light Buffer", 16, 16, 0, 0, 0, 1, 1);
            if (lightBuffer != nullptr)
            {
                RenderTexture::MakeCurrentTarget(lightBuffer, 0, -1, 0);
                const float start = hdr ? 0.0f : 1.0f;
                GraphicsClear(kGfxClearColor, ColorRGBAf(start, start, start, start), 1.0f, 0, nullptr);
            }
        }
        // Registered before the hook runs, so that work attached there can refer to the light
        // buffer.
        SetRenderLoopBuiltinTarget(loop, kTargetSlotLightBuffer, lightBuffer);
        RunDeferredHook(camera, kCameraHookLightingEnd);
        device.SetWireframe(wire);
    }

    RenderPrePassFinalPass(loop, queue, lightBuffer, hdr);
    if ((camera.GetDepthTextureMode() & 2) != 0)
    {
        out.depthNormalsTexture = RenderCombinedDepthNormals(loop);
        // The combined texture is drawn into another target, so the camera's target is made
        // current again for whatever follows.
        RenderTexture::MakeCurrentTarget(camera.GetCurrentTargetTexture(), 0, -1, 0);
    }
    // Leaves the loop's view matrix and a cleared backface mode on the device, whatever the hooks
    // or the depth-normals draw set.
    device.SetViewMatrix(loop.worldToCamera);
    device.SetUserBackfaceMode(false);
}
