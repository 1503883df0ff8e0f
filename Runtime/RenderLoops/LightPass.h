#pragma once
// The lighting pass both deferred paths share: every visible light is set up
// (keywords, light matrix, cookie, colour, shadow), optionally marks the
// pixels inside its volume in stencil bit 4, and is drawn with one or two
// stencil-tested passes as a screen quad or a volume mesh. Deferred shading
// adds lights into its lighting buffer with blend properties; the light
// pre-pass makes its light buffer on the first light. Main thread only.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/RenderLoops/DeferredCommon.h"

class Texture;

// A light's shadow as the shadow code hands it to a lighting pass.
struct DeferredLightShadow
{
    Texture* texture = nullptr;
    int width = 0, height = 0;
    Matrix4x4f worldToShadow[4];
    int cascadeCount = 1;
    float splitDistances[5] = {};
    Vector4f splitSpheres[4];
    bool fromCache = false;   // the camera's cache owns the texture
    bool screenSpace = false; // the texture is a collected screen-space shadow
};

// The seam to the shadow code: renders (or finds cached) the light's shadow
// map; false for none. release gives back a texture the cache did not take.
struct DeferredShadowServices
{
    // receivers: the bounds of the deferred objects that receive shadows;
    // receivesShadows: left-over objects receive them too (the map is kept).
    bool (*renderLightShadow)(RenderLoop& loop, const ActiveLight& light, const MinMaxAABB& receivers,
                              bool receivesShadows, DeferredLightShadow& out) = nullptr;
    void (*releaseLightShadow)(RenderLoop& loop, DeferredLightShadow& shadow) = nullptr;
};

VELMO_SERVICE_RECORD(DeferredShadowServices,
                     VELMO_SLOT(DeferredShadowServices, renderLightShadow, kSlotEngine),
                     VELMO_SLOT(DeferredShadowServices, releaseLightShadow, kSlotEngine));
DeferredShadowServices& GetDeferredShadowServices();

struct DeferredLightingSetup
{
    Material* material = nullptr;
    int materialPass = 0;
    bool setBlend = true;   // deferred shading: _SrcBlend/_DstBlend per light
    bool hdr = false;
    bool prePass = false;   // make the light buffer on the first light
    RenderTexture* lightingBuffer = nullptr; // in/out for the pre-pass
    RenderTexture* cameraTarget = nullptr;
    RenderSurface* depthSurface = nullptr;   // the camera target's depth
    float fade[4] = {0, 0, 0, 0};
    const LayerStencilBits* layers = nullptr;
    bool receivesShadows = false;
    MinMaxAABB receiverBounds; // empty: no receiver
    int qualityShadows = 2;
};

// A light pass's stencil test: deferred pixels (and for bake mode 1 those
// neither lightmapped nor probe-lit) not on the light's excluded layers;
// marked lights only inside their volume, clearing the mark.
void SetLightPassStencil(GfxDevice& device, int bakeMode, uint32_t layerBits, bool marked, uint32_t base);

// The lights of the culling output in order, the main light last.
void RenderDeferredLights(RenderLoop& loop, const ActiveLights& lights, DeferredLightingSetup& setup);
// The kept volume meshes; missing ones resolve to 0.
void LoadLightVolumeMeshes();
