#pragma once
// One shadowed light's shadow map for one camera: size and format, splits,
// the caster entries and their shadow passes, the caster bounds and the
// light matrices (spot, six cube faces or the directional cascades with
// their atlas placement and cascade masks).
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/RenderLoops/ShadowMapRendering.h"
#include "Runtime/RenderLoops/ShadowMaps.h"

struct QualitySetting;
struct SceneCullingParameters;
struct ShadowCullData;
struct ShadowedLight;
struct SharedLightData;

struct ShadowMapJobHeader
{
    int lightType = 1;
    ShadowSplits splits;
    ShadowMapSize size;
    dynamic_array<ShadowCasterEntry> entries;
    dynamic_array<ShadowCasterPass> passes;
    MinMaxAABB casterBounds;
    ShadowCascadeRecord cascades[kMaxShadowCascades];
    Matrix4x4f worldToShadow[kMaxShadowCascades];
    Matrix4x4f spotView, spotProjection;
    Matrix4x4f faceViews[6], faceProjections[6];
};

struct ShadowMapRequest
{
    MinMaxAABB receiverBounds;            // the visible receivers of the light
    bool useScreenSpaceShadows = false;   // the graphics settings' switch
    ShadowMapSizeInput capabilities;      // viewport, rect, resolution and cascades are filled here
};

// False (no shadow for the light) for empty receiver bounds, no casters
// with a shadow pass, or no map size (see ComputeShadowMapSize).
bool PrepareShadowMap(const ShadowedLight& light, const SharedLightData& lightData, const ShadowCullData& cullData,
                      const SceneCullingParameters& camera, const QualitySetting& quality,
                      const ShadowMapRequest& request, ShadowMapJobHeader& out);
