/*
 * Turns a culled camera's visible renderers into draw work and runs the passes over it.
 * DoRenderLoop drives a frame: PrepareRenderLoop resets the RenderLoop record,
 * BuildRenderLoopNodeQueues fills its opaque and transparent queues, and the passes then take
 * those queues together with the same record. The record outlives the frame, but its pointers to
 * the cull results and the shadow cache are set only for the length of a run. Cameras reach these
 * functions through the table from GetForwardRenderLoopHooks, while sky, command buffers and
 * colour space come in through s_Services. Temporary targets go back in a separate call,
 * ReleaseRenderLoopTemporaryTargets.
 */
#include "Runtime/RenderLoops/RenderLoop.h"

#include <cstring>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/RenderLoops/DepthPass.h"
#include "Runtime/RenderLoops/DeferredShading.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/RenderLoops/RenderingCommandBuffer.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/GrabPass.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Shaders/RuntimeShader.h"

namespace
{
// Zero-initialised, so an entry nobody installed is null; the code below tests each entry before
// calling it.
RenderLoopServices s_Services = {};

enum
{
    kTransformMirrored = 1u << 2, // odd number of negative scale axes
};

// Restores the device's wireframe flag on every exit of a run.
class WireframeRestorer
{
public:
    // m_Has must stay declared before m_Wire: members initialise in declaration order, and m_Wire
    // reads m_Has so that no device is asked for when there is none.
    WireframeRestorer() : m_Has(HasMainThreadGfxDevice()), m_Wire(m_Has && GetGfxDevice().GetWireframe()) {}
    ~WireframeRestorer()
    {
        if (m_Has)
            GetGfxDevice().SetWireframe(m_Wire);
    }
    // Not copyable, because a copy would write the saved flag back a second time when it is
    // destroyed.
    WireframeRestorer(const WireframeRestorer&) = delete;
    WireframeRestorer& operator=(const WireframeRestorer&) = delete;

private:
    bool m_Has;
    bool m_Wire;
};

void RunHook(Camera& camera, int hookPoint)
{
    if (s_Services.executeCameraHook != nullptr)
        s_Services.executeCameraHook(camera, hookPoint);
}

}

// A negative tag means none was asked for, so subshader 0 serves every material. Otherwise the
// first replacement subshader with an equal value is taken: if the material has no value, its
// shader says 7 and the subshaders carry 5, 7 and 7, the answer is 1. On -1,
// BuildRenderLoopNodeQueues drops that material from the frame.
int ChooseReplacementSubShader(const Prismal::RuntimeShader& replacement, ShaderTagID tag, const Material& material,
                               const Prismal::RuntimeShader* own)
{
    if (tag < 0)
        return 0;
    ShaderTagID value = material.GetTag(tag);
    if (value < 0 && own != nullptr)
        value = own->GetTag(tag, true);
    // Leaving here keeps a negative "missing" value out of the comparison below.
    if (value < 0)
        return -1;
    for (int i = 0; i < replacement.GetSubShaderCount(); ++i)
    {
        if (Prismal::FindShaderTag(replacement.GetSubShader(i).GetTags(), tag) == value)
            return i;
    }
    return -1;
}

// Paths 2 and 3: the deferred pass, then its left-overs forward. False when
// the path is not deferred or could not run this frame (the opaque queue then
// goes forward whole).
bool RenderDeferredOpaquePass(RenderLoop& loop, int renderingPath, CullResults& results)
{
    if (renderingPath != 2 && renderingPath != 3)
        return false;
    RenderLoopNodeQueue leftOvers;
    DeferredPassOutput output;
    if (renderingPath == 3)
        RenderDeferredShading(loop, loop.opaqueQueue, leftOvers, results.activeLights, output);
    else
        RenderLightPrePass(loop, loop.opaqueQueue, leftOvers, results.activeLights, output);
    // The left-overs gathered so far are dropped with the local queue; the caller draws the whole
    // opaque queue forward, so drawing them here too would draw them twice.
    if (output.fallBackToForward)
        return false;
    if (!leftOvers.empty())
    {
        // Deferred shading fogs in its own passes: the forward left-overs go unfogged.
        RenderSettings* settings = renderingPath == 3 ? GetRenderSettingsPtr() : nullptr;
        const bool fog = settings != nullptr && settings->GetFog();
        // SetFogEnabled changes the stored setting itself, so it is touched only when fog was on
        // and is put back right after the pass. A scene with fog off therefore never has it
        // switched on here.
        if (fog)
            settings->SetFogEnabled(false);
        RenderForwardPass(loop, leftOvers, true, true, false, 128);
        if (fog)
            settings->SetFogEnabled(true);
    }
    return true;
}

namespace
{
// RenderLoopHooks adapters.
RenderLoop* HookCreate(Camera& camera)
{
    return CreateRenderLoop(camera);
}
void HookDestroy(RenderLoop* loop)
{
    DeleteRenderLoop(loop);
}
// The reference points into the record, so it is valid only until HookDestroy.
ImageFilters& HookGetImageFilters(RenderLoop& loop)
{
    return loop.imageFilters;
}
}

RenderLoopServices& GetRenderLoopServices()
{
    return s_Services;
}

// The run-scoped pointers and all target slots start null, so the slots can be read or released
// before the first run.
RenderLoop::RenderLoop(Camera& owner)
    : camera(&owner), cullResults(nullptr), shadowCullData(nullptr), shadowCache(nullptr), sortByDepth(0),
      skipCustomRenderables(0), replacementActive(0), builtinTargets()
{
    worldToCamera.SetIdentity();
    cameraPosition = Vector3f(0.0f, 0.0f, 0.0f);
}

RenderLoop* CreateRenderLoop(Camera& camera)
{
    return VELMO_NEW(RenderLoop, kMemRenderer)(camera);
}

// Accepts null. The command-buffer lists belong to the record and are made on first use, so they
// may be absent; when present they release their contents before they and then the record are
// freed.
void DeleteRenderLoop(RenderLoop* loop)
{
    if (loop == nullptr)
        return;
    if (loop->commandBuffers != nullptr)
    {
        loop->commandBuffers->Release();
        VELMO_DELETE(loop->commandBuffers, kMemRenderer);
    }
    VELMO_DELETE(loop, kMemRenderer);
}

void PrepareRenderLoop(RenderLoop& loop, bool skipCustomRenderables, bool replacementActive)
{
    Camera& camera = *loop.camera;
    loop.worldToCamera = camera.GetWorldToViewMatrix();
    loop.cameraPosition = camera.GetPosition();
    const int mode = camera.GetTransparencySortMode();
    // Mode 2 forces sorting by depth and mode 0 leaves the choice to the projection: an
    // orthographic camera sorts by depth, a perspective one by distance. Any other mode sorts by
    // distance.
    loop.sortByDepth = (mode == 2 || (mode == 0 && camera.GetOrthographic())) ? 1 : 0;
    loop.skipCustomRenderables = skipCustomRenderables ? 1 : 0;
    loop.replacementActive = replacementActive ? 1 : 0;
    loop.opaqueQueue.clear();
    loop.transparentQueue.clear();
    // This only forgets the pointers. Textures still held in the slots must have gone back through
    // ReleaseRenderLoopTemporaryTargets before the next run gets here.
    std::memset(loop.builtinTargets, 0, sizeof(loop.builtinTargets));
}

// Makes one node per renderer and material slot. Values that depend on the renderer alone are
// worked out once, outside the material loop, and copied into each of its nodes. The queues are
// appended to, not cleared, so PrepareRenderLoop must run first; it also supplies the matrix,
// position and sort mode used here.
void BuildRenderLoopNodeQueues(RenderLoop& loop, CullResults& results)
{
    Shader* replacementShader = ObjectCast<Shader>(results.replacementShader);
    const Prismal::RuntimeShader* replacement =
        replacementShader != nullptr ? replacementShader->GetRuntimeShader() : nullptr;
    // A replacement without a runtime shader counts as no replacement, so the materials keep their
    // own shaders and queues.
    if (replacement == nullptr)
        replacementShader = nullptr;

    for (size_t v = 0; v < results.nodes.size(); ++v)
    {
        const VisibleNode& visible = results.nodes[v];
        BaseRenderer* renderer = visible.renderer;
        if (renderer == nullptr || renderer->GetShadowCastingMode() == kShadowCastingShadowsOnly)
            continue;

        const Vector3f center = visible.worldAABB.m_Center;
        const float cameraZ = loop.worldToCamera.MultiplyPoint3(center).z;
        const float fudge = renderer->GetSortingFudge();
        // Both forms grow towards the camera, since view space looks down negative z. A centre 3
        // units straight ahead gives -3 by depth or -9 by squared distance; a fudge of 1 makes
        // that -4 or -10, which sorts as farther away.
        const float sortDistance =
            (loop.sortByDepth ? cameraZ : -SqrMagnitude(center - loop.cameraPosition)) - fudge;
        const int materialCount = renderer->GetMaterialCount();
        const int32_t batchKey = renderer->GetStaticBatchMeshID();
        const uint32_t lightmapIndices =
            uint32_t(renderer->GetLightmapIndex()) | uint32_t(renderer->GetDynamicLightmapIndex()) << 16;
        const uint16_t meshKey = uint16_t(renderer->GetMeshBatchID());
        const uint32_t sortingKey = renderer->GetSortingKey();
        // Mirroring flips triangle winding, so the bit travels with each node's subshader index.
        const uint16_t mirror = (visible.transformType & kTransformMirrored) != 0 ? kSubShaderMirrorBit : 0;

        for (int i = 0; i < materialCount; ++i)
        {
            Material* material = ObjectCast<Material>(DereferenceInstanceID(renderer->GetMaterial(i)));
            if (material == nullptr)
                material = GetDefaultMaterial();
            // Reached only when the slot has no material and there is no default one either; the
            // slot is then not drawn.
            if (material == nullptr)
                continue;
            Shader* shader = material->GetShader();
            int subShader = kSubShaderUnchosen;
            // A negative custom queue means the material sets none. The queue then comes from the
            // chosen replacement subshader, or from the material when nothing is replaced.
            int queue = material->GetCustomRenderQueue();
            if (replacementShader != nullptr)
            {
                const Prismal::RuntimeShader* own = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
                subShader = ChooseReplacementSubShader(*replacement, results.replacementTag, *material, own);
                if (subShader < 0)
                    continue;
                if (queue < 0)
                    queue = replacement->GetSubShaderQueue(subShader);
                shader = replacementShader;
            }
            else if (queue < 0)
                queue = material->GetActualRenderQueue();

            RenderLoopNode node;
            node.material = material;
            node.renderQueue = int16_t(queue);
            node.subsetIndex = int16_t(renderer->GetSubsetIndex(i));
            // Without a replacement the index stays 0x7FFF, and a mirrored renderer stores 0xFFFF.
            // Readers must mask off bit 15 before comparing with kSubShaderUnchosen.
            node.subShader = uint16_t(subShader) | mirror;
            node.materialIndex = uint16_t(i);
            node.lightmapIndices = lightmapIndices;
            node.batchKey = batchKey;
            node.sortDistance = sortDistance;
            node.viewDepth = -cameraZ;
            // Points into results.nodes, so that array must not be resized or freed while the
            // queues are in use.
            node.visibleRenderer = &visible;
            node.shader = shader;
            node.meshKey = meshKey;
            node.sortingKey = sortingKey;
            // Queue 2500 is still opaque; 2501 is the first transparent one.
            if (queue <= kRenderQueueOpaqueLast)
                loop.opaqueQueue.push_back(node);
            else
                loop.transparentQueue.push_back(node);
        }
    }
}

// The hook points fire even when no filter runs. DoRenderLoop calls this for the opaque stage
// only; the final stage is reached through the hooks table. The final stage always calls Run, even
// with no filters, because the camera's picture may still sit in an intermediate texture.
void RenderLoopRenderImageEffects(RenderLoop& loop, RenderTexture* cameraTarget, bool opaqueStage)
{
    Camera& camera = *loop.camera;
    RunHook(camera, opaqueStage ? kCameraHookOpaqueEffectsBegin : kCameraHookImageEffectsBegin);
    ImageFilters& filters = loop.imageFilters;
    if (!opaqueStage || !filters.GetOpaqueFilters().empty())
    {
        // A camera drawing into the filters' intermediate texture (the
        // deferred paths always do) is copied to its target at the end.
        RenderTexture* current = camera.GetCurrentTargetTexture();
        const bool intermediate =
            current != nullptr && (current == filters.GetFirstTemporary() || current == filters.GetSecondTemporary());
        filters.Run(cameraTarget, intermediate, opaqueStage, false, camera.IsUsingHDRThisFrame());
        // Without a copy the later passes draw into the filters' texture.
        if (opaqueStage && filters.GetSecondTemporary() != nullptr && !filters.GetFilters().empty())
        {
            // The camera's record and the device's bound target are changed together, so that the
            // transparent pass and anything asking the camera agree on where drawing goes.
            camera.SetCurrentTargetTexture(filters.GetSecondTemporary());
            RenderTexture::MakeCurrentTarget(filters.GetSecondTemporary());
        }
    }
    RunHook(camera, opaqueStage ? kCameraHookOpaqueEffectsEnd : kCameraHookImageEffectsEnd);
}

void DoRenderLoop(RenderLoop& loop, int renderingPath, CullResults& results, CameraShadowMapCache* shadowCache,
                  bool skipCustomRenderables)
{
    Camera& camera = *loop.camera;
    loop.cullResults = &results;
    loop.shadowCullData = nullptr;
    loop.shadowCache = shadowCache;
    {
        // The inner block makes the wireframe flag return to its old value before the run-scoped
        // pointers are cleared below.
        WireframeRestorer wireframe;
        PrepareRenderLoop(loop, skipCustomRenderables, results.replacementShader != nullptr);
        BuildRenderLoopNodeQueues(loop, results);

        // Without the service the colour space counts as gamma, so sRGB writes are turned off.
        if (HasMainThreadGfxDevice())
            GetGfxDevice().SetSRGBWrite(s_Services.isLinearColorSpace != nullptr && s_Services.isLinearColorSpace());

        // Deferred paths make their own depth; forward cameras make the
        // depth textures their depth-texture mode asks for.
        if (!RenderDeferredOpaquePass(loop, renderingPath, results))
        {
            RenderCameraDepthTextures(loop, results);
            RenderForwardPass(loop, loop.opaqueQueue, true, false, true, 0);
        }

        // The sky is drawn after the opaque geometry and before the transparent pass, so
        // transparent surfaces blend over it. Its two hook points fire only when a skybox material
        // was found.
        if (camera.GetClearFlags() == kCameraClearSkybox && s_Services.findSkyboxMaterial != nullptr)
        {
            if (Material* skybox = s_Services.findSkyboxMaterial(camera))
            {
                RunHook(camera, kCameraHookSkyboxBegin);
                if (s_Services.drawSkybox != nullptr)
                    s_Services.drawSkybox(camera, *skybox);
                RunHook(camera, kCameraHookSkyboxEnd);
            }
        }

        RenderLoopRenderImageEffects(loop, camera.GetCurrentTargetTexture(), true);
        // Transparent geometry comes after the opaque-stage filters, so those filters do not
        // affect it.
        RenderForwardPass(loop, loop.transparentQueue, false, false, false, 0);
        // Depth-texture completion: the forward path hands back no depth
        // texture, so there is nothing to complete.
    }
    // The results belong to the caller and may be gone after this call, so no pointer to them is
    // kept in the record.
    loop.cullResults = nullptr;
    loop.shadowCullData = nullptr;
    loop.shadowCache = nullptr;
}

// The current-target slot is tested first because it is answered by the device and not by the
// array.
RenderTexture* GetRenderLoopBuiltinTarget(RenderLoop& loop, int slot)
{
    if (slot == kBuiltinTargetCurrent)
        return RenderTexture::GetActive(0);
    if (slot < 0 || slot >= kRenderLoopTargetSlotCount)
        return nullptr;
    return loop.builtinTargets[slot];
}

void SetRenderLoopBuiltinTarget(RenderLoop& loop, int slot, RenderTexture* texture)
{
    // Slots 0, 1, 3 and 9 are never stored.
    if (slot < 0 || slot >= kRenderLoopTargetSlotCount || slot == 0 || slot == kBuiltinTargetCurrent || slot == 3 ||
        slot == 9)
        return;
    loop.builtinTargets[slot] = texture;
}

// Call it once the camera has finished with its targets. A slot is emptied even when the texture
// manager no longer exists, so a second call finds nothing to give back twice.
void ReleaseRenderLoopTemporaryTargets(RenderLoop& loop)
{
    // Iterating by reference is what lets the assignment below clear the slot itself.
    for (RenderTexture*& texture : loop.builtinTargets)
    {
        if (texture != nullptr && GetTempRenderTextureManagerPtr() != nullptr)
            GetTempRenderTextureManager().ReleaseTempBuffer(texture);
        texture = nullptr;
    }
    ReleaseCameraDepthTextures(loop);
    if (loop.commandBuffers != nullptr)
        loop.commandBuffers->ReleaseTemporaries();
    // These last two calls take no loop: they release state that is not held in this record.
    ReleaseLightCommandBufferTemporaries();
    ReleaseGrabTextures();
}

// The entries are positional and must follow the member order of RenderLoopHooks. The table is
// built on the first call and lives until the program ends.
const RenderLoopHooks& GetForwardRenderLoopHooks()
{
    static const RenderLoopHooks hooks = {
        &HookCreate,
        &HookDestroy,
        &DoRenderLoop,
        &RenderLoopRenderImageEffects,
        &HookGetImageFilters,
        &GetRenderLoopBuiltinTarget,
        &ReleaseRenderLoopTemporaryTargets,
    };
    return hooks;
}
