/*
 * Implements a default render loop behind the RenderLoopHooks table and keeps the table currently
 * in force. Each record made by the create hook leaves here as an opaque RenderLoop pointer, and
 * the other hooks cast it back to reach the camera, filters and target slots. A draw turns the
 * culling results into a list of queue, node and material entries, sorts it, and draws it in two
 * parts with the opaque-stage filters between them. Queues and passes come from the shared
 * CameraRenderingServices, so no setPass entry means no draws.
 */
#include "Runtime/Camera/CameraRenderLoop.h"

#include <algorithm>
#include <vector>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
// The stand-in's record: the filters and target slots a loop keeps.
struct StandInRenderLoop
{
    // Borrowed, not owned: destroying the record leaves the camera alone, so the camera has to
    // outlive every hook call on it.
    Camera* camera = nullptr;
    ImageFilters filters;
    RenderTexture* targets[kBuiltinTargetSlotCount] = {};
};

StandInRenderLoop& AsStandIn(RenderLoop& loop)
{
    // Valid only for a record that StandInCreate allocated. A record made by other hooks has a
    // different layout and would be misread here.
    return reinterpret_cast<StandInRenderLoop&>(loop);
}

RenderLoop* StandInCreate(Camera& camera)
{
    StandInRenderLoop* loop = new StandInRenderLoop();
    loop->camera = &camera;
    return reinterpret_cast<RenderLoop*>(loop);
}

void StandInDestroy(RenderLoop* loop)
{
    // Casting back to the allocated type lets delete run the destructor of the filters.
    delete reinterpret_cast<StandInRenderLoop*>(loop);
}

// One draw: a renderer's material at its queue. The node is an index into results.nodes, so the
// list holds only while that array keeps its order.
struct StandInItem
{
    int queue;
    size_t node;
    int materialIndex;
};

// Draws the half-open range [begin, end), which lets both halves of one sorted list share a
// boundary without drawing an item twice.
void DrawItems(const CullResults& results, const std::vector<StandInItem>& items, size_t begin, size_t end)
{
    CameraRenderingServices& services = GetCameraRenderingServices();
    if (services.setPass == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    ShaderPassContext& context = GetShaderPassContext();
    for (size_t i = begin; i < end; ++i)
    {
        const VisibleNode& node = results.nodes[items[i].node];
        BaseRenderer& renderer = *node.renderer;
        ChannelAssigns channels;
        // The pass goes first because it fills the channels that Render needs. A refusal skips
        // this item alone, and the loop carries on.
        if (!services.setPass(renderer.GetMaterial(items[i].materialIndex), 0, context, channels))
            continue;
        device.SetWorldMatrix(node.worldMatrix);
        renderer.Render(renderer.GetSubsetIndex(items[i].materialIndex), channels);
    }
}

void StandInRenderImageEffects(RenderLoop& loop, RenderTexture* cameraTarget, bool opaqueStage)
{
    StandInRenderLoop& record = AsStandIn(loop);
    Camera& camera = *record.camera;
    ImageFilters& filters = record.filters;
    if (opaqueStage && filters.GetOpaqueFilters().empty())
        return;
    filters.Run(cameraTarget, false, opaqueStage, false, camera.IsUsingHDRThisFrame());
    // When final filters are still to run, the camera and the device both move to the second
    // temporary, so the draws that follow this call land there.
    if (opaqueStage && filters.GetSecondTemporary() != nullptr && !filters.GetFilters().empty())
    {
        camera.SetCurrentTargetTexture(filters.GetSecondTemporary());
        RenderTexture::MakeCurrentTarget(filters.GetSecondTemporary());
    }
}

// Clears, then draws every visible renderer with pass 0 of each material in
// render-queue order (stable among equals); the opaque-stage filters run
// between queue 2500 and the rest.
void StandInDoRenderLoop(RenderLoop& loop, int, CullResults& results, CameraShadowMapCache*, bool)
{
    StandInRenderLoop& record = AsStandIn(loop);
    Camera& camera = *record.camera;
    camera.Clear();
    CameraRenderingServices& services = GetCameraRenderingServices();
    std::vector<StandInItem> items;
    for (size_t n = 0; n < results.nodes.size(); ++n)
    {
        BaseRenderer* renderer = results.nodes[n].renderer;
        if (renderer == nullptr || renderer->GetShadowCastingMode() == kShadowCastingShadowsOnly)
            continue;
        // Each material gets its own item, so a renderer with materials at queues 2000 and 3000 is
        // drawn once on each side of the filters.
        for (int m = 0; m < renderer->GetMaterialCount(); ++m)
        {
            // Without the service every item gets 2000: all fall in the first part and keep node
            // order.
            const int queue = services.getRenderQueue != nullptr ? services.getRenderQueue(renderer->GetMaterial(m)) : 2000;
            items.push_back(StandInItem{queue, n, m});
        }
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const StandInItem& a, const StandInItem& b) { return a.queue < b.queue; });
    // Finds the first item above 2500, which relies on the sort just done. Queues 2000, 2500, 2501
    // and 3000 give a split of 2; with nothing above 2500 the second draw is empty.
    const size_t split = size_t(std::upper_bound(items.begin(), items.end(), 2500,
                                                 [](int queue, const StandInItem& item) { return queue < item.queue; }) -
                                items.begin());
    DrawItems(results, items, 0, split);
    StandInRenderImageEffects(loop, camera.GetCurrentTargetTexture(), true);
    DrawItems(results, items, split, items.size());
}

ImageFilters& StandInGetImageFilters(RenderLoop& loop)
{
    return AsStandIn(loop).filters;
}

RenderTexture* StandInGetBuiltinTarget(RenderLoop& loop, int slot)
{
    // This slot is answered from the active texture, not from the record's array.
    if (slot == kBuiltinTargetCurrent)
        return RenderTexture::GetActive(0);
    return slot >= 0 && slot < kBuiltinTargetSlotCount ? AsStandIn(loop).targets[slot] : nullptr;
}

void StandInReleaseTemporaryTargets(RenderLoop& loop)
{
    for (RenderTexture*& target : AsStandIn(loop).targets)
    {
        // Without a manager the slot is only emptied. The loop variable is a reference, so the
        // null below is written into the record itself.
        if (target != nullptr && GetTempRenderTextureManagerPtr() != nullptr)
            GetTempRenderTextureManager().ReleaseTempBuffer(target);
        target = nullptr;
    }
}

const RenderLoopHooks kStandInHooks = {&StandInCreate,          &StandInDestroy,         &StandInDoRenderLoop,
                                       &StandInRenderImageEffects, &StandInGetImageFilters, &StandInGetBuiltinTarget,
                                       &StandInReleaseTemporaryTargets};
RenderLoopHooks s_Hooks = kStandInHooks;
}

void SetRenderLoopHooks(const RenderLoopHooks* hooks)
{
    // Copied by value, so the caller's table need not outlive the call, and references from
    // GetRenderLoopHooks see the new entries.
    s_Hooks = hooks != nullptr ? *hooks : kStandInHooks;
}

const RenderLoopHooks& GetRenderLoopHooks()
{
    return s_Hooks;
}

const RenderLoopHooks& GetStandInRenderLoopHooks()
{
    return kStandInHooks;
}
