/*
 * Connects the render loop's service entries to the active render settings and lightmap settings.
 * InstallRenderLoopSceneServices fills the entries; the functions above it are then called during
 * rendering and look the settings up afresh each time, so a change of active scene needs no new
 * installation.
 */
#include "Runtime/RenderLoops/RenderLoopSceneServices.h"

#include <cstring>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/RenderLoops/DeferredSceneServices.h"
#include "Runtime/RenderLoops/DepthPass.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/RenderLoops/SkyboxDrawing.h"

namespace
{
void DrawCameraSkybox(Camera& camera, Material& material)
{
    DrawSkybox(&material, camera);
}
}

// Guards the copy in GetRenderSettingsAmbientSH, which moves the whole probe as one block of
// floats.
static_assert(sizeof(SphericalHarmonicsL2::sh) == sizeof(float) * kSHCoefficientCount,
              "the forward path's ambient block is one probe");

// The camera is ignored: every camera gets the same sky.
Material* FindRenderSettingsSkybox(Camera&)
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    return settings != nullptr ? settings->GetSkyboxMaterial() : nullptr;
}

void GetRenderSettingsAmbientSH(float out[kSHCoefficientCount])
{
    if (const RenderSettings* settings = GetRenderSettingsPtr())
        std::memcpy(out, settings->GetRenderingAmbientProbe().sh, sizeof(float) * kSHCoefficientCount);
    else
        std::memset(out, 0, sizeof(float) * kSHCoefficientCount);
}

// The node's baked and realtime lightmap keywords, textures and decode values.
static void SetupNodeLightmaps(const RenderLoopNode& node, ShaderPassContext& context)
{
    // Without lightmap settings the context is left as it was.
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return;
    // Undoes the packing done in BuildRenderLoopNodeQueues: 0x00020005 gives static index 5 and
    // realtime index 2.
    SetupRendererLightmaps(*settings, uint16_t(node.lightmapIndices & 0xFFFFu), uint16_t(node.lightmapIndices >> 16), context);
    SetLightmapDecodeProperties(*settings, context);
}

// Entries that already hold a function keep it, so an override has to be installed before this
// runs.
void InstallRenderLoopSceneServices()
{
    RenderLoopServices& loop = GetRenderLoopServices();
    FillEmptySlot(loop.findSkyboxMaterial, &FindRenderSettingsSkybox);
    FillEmptySlot(loop.drawSkybox, &DrawCameraSkybox);
    FillEmptySlot(GetForwardLightServices().getAmbientSH, &GetRenderSettingsAmbientSH);
    FillEmptySlot(GetForwardLightServices().setupLightmaps, &SetupNodeLightmaps);
    InstallRenderNodeMaterialServices();
    InstallDeferredSceneServices();
}
