/*
 * Fills the job header that drawing a light's map works from, and gives up early when there is
 * nothing to draw or no usable size. The cascade count feeds the map size; the size and the caster
 * bounds in turn feed the directional cascades. Cascade masks follow the cascades because they
 * test against the spheres found there, and atlas placement comes last. Entries refer to their
 * passes by index ranges into one shared array, so that array may grow while it is being filled.
 */
#include "Runtime/RenderLoops/ShadowMapSetup.h"

#include <algorithm>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/RenderLoops/ShadowCulling.h"
#include "Runtime/RenderLoops/ShadowedLights.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Shaders/Asset/Shader.h"

namespace
{
// Walks the light's cull lists in step with the camera's renderer lists: list l of the light holds
// indices into renderer list l of the camera. Each caster gets the half-open range [firstPass,
// endPass) of out.passes, one pass per material slot that has a shadow pass.
void CollectCasters(const ShadowedLight& light, const SceneCullingParameters& camera, ShadowMapJobHeader& out)
{
    for (int l = 0; l < kCullListCount; ++l)
    {
        const VisibleIndices& list = light.casters.lists[l];
        const RendererCullData& renderers = camera.renderers[l];
        for (size_t i = 0; i < list.count; ++i)
        {
            const uint32_t index = list.indices[i];
            BaseRenderer* renderer = renderers.nodes[index].renderer;
            if (renderer == nullptr)
                continue;
            ShadowCasterEntry entry;
            entry.renderer = renderer;
            // Points into the camera's cull data, so that data has to stay in place until the
            // header has been drawn.
            entry.bounds = &renderers.bounds[index];
            entry.twoSided = renderer->GetShadowCastingMode() == kShadowCastingTwoSided;
            entry.firstPass = int32_t(out.passes.size());
            for (int m = 0; m < renderer->GetMaterialCount(); ++m)
            {
                Material* material = ObjectCast<Material>(DereferenceInstanceID(renderer->GetMaterial(m)));
                Shader* shader = material != nullptr ? material->GetShader() : nullptr;
                if (shader == nullptr)
                    continue;
                const int subShader = shader->GetActiveSubShaderIndex();
                int passIndex = 0;
                if (shader->GetShadowCasterPassForSubShader(subShader, passIndex) == nullptr)
                    continue;
                ShadowCasterPass pass;
                pass.subMesh = m;
                pass.subShader = subShader;
                pass.shader = shader;
                pass.material = material;
                // Clearing the top bit makes negative instance IDs fit the key as well: -2 becomes
                // 0x7FFFFFFE.
                pass.materialID = uint32_t(material->GetInstanceID()) & 0x7FFFFFFFu;
                out.passes.push_back(pass);
            }
            entry.endPass = int32_t(out.passes.size());
            // A caster with no shadow pass in any material is dropped here, which is why an empty
            // entry list later means no shadow map.
            if (entry.endPass > entry.firstPass)
                out.entries.push_back(entry);
        }
    }
}

// A directional light first takes the casters that meet the camera's six planes, so that distant
// ones do not stretch the fit. If none does, the box is still invalid from Init and all casters
// are taken, as they are for the other light types.
void ComputeCasterBounds(const ShadowCullData& cullData, ShadowMapJobHeader& out)
{
    out.casterBounds.Init();
    if (out.lightType == kShadowLightDirectional)
        for (const ShadowCasterEntry& entry : out.entries)
            if (IntersectAABBPlanes(*entry.bounds, cullData.cameraPlanes, 6))
            {
                out.casterBounds.Encapsulate(entry.bounds->GetMin());
                out.casterBounds.Encapsulate(entry.bounds->GetMax());
            }
    if (!out.casterBounds.IsValid())
        for (const ShadowCasterEntry& entry : out.entries)
        {
            out.casterBounds.Encapsulate(entry.bounds->GetMin());
            out.casterBounds.Encapsulate(entry.bounds->GetMax());
        }
}

// Stable fit: a caster whose centre on the light plane is farther from a
// cascade's sphere than both radii together is not drawn into it.
void CullCascadeCasters(const SharedLightData& light, ShadowMapJobHeader& out, bool stable)
{
    // A single close-fitted cascade needs no test: entries start with mask 1, which is cascade 0.
    if (out.splits.cascadeCount == 1 && !stable)
        return;
    // One bit per cascade, so four cascades give binary 1111.
    const uint32_t all = (1u << out.splits.cascadeCount) - 1u;
    for (ShadowCasterEntry& entry : out.entries)
    {
        entry.cascadeMask = all;
        if (!stable)
            continue;
        const float cx = Dot(entry.bounds->m_Center, light.right), cy = Dot(entry.bounds->m_Center, light.up);
        // Half the box's diagonal, the radius of a sphere around the whole caster. Distance along
        // the light is left out, since a caster anywhere up the light's path can still shade the
        // cascade.
        const float extent = Magnitude(entry.bounds->m_Extent);
        for (int c = 0; c < out.splits.cascadeCount; ++c)
        {
            const ShadowCascadeRecord& cascade = out.cascades[c];
            // An invalid cascade keeps its bit, which has no effect because no view is built for
            // it.
            if (!cascade.valid)
                continue;
            const float sx = Dot(cascade.sphereCenter, light.right) - cx;
            const float sy = Dot(cascade.sphereCenter, light.up) - cy;
            const float reach = extent + cascade.sphereRadius;
            // Squares are compared to spare a root. With extent 3 and radius 10 the reach is 13:
            // an offset of (12, 6) gives 180 > 169 and the bit is cleared.
            if (sx * sx + sy * sy > reach * reach)
                entry.cascadeMask &= ~(1u << c);
        }
    }
}
}

bool PrepareShadowMap(const ShadowedLight& light, const SharedLightData& lightData, const ShadowCullData& cullData,
                      const SceneCullingParameters& camera, const QualitySetting& quality,
                      const ShadowMapRequest& request, ShadowMapJobHeader& out)
{
    if (!request.receiverBounds.IsValid())
        return false;
    out.lightType = lightData.type;
    const bool directionalPerspective = lightData.type == kShadowLightDirectional && !cullData.orthographic;
    out.splits = ComputeShadowSplits(quality, directionalPerspective, request.useScreenSpaceShadows,
                                     cullData.nearClip, cullData.shadowDistance);
    // The header may be reused, so the last light's casters must go before new ones are appended.
    out.entries.clear();
    out.passes.clear();
    CollectCasters(light, camera, out);
    if (out.entries.empty())
        return false;

    // Works on a copy of the device capabilities; the fields that depend on light and camera are
    // filled in below. The cascade count must be known by now, as two cascades halve the map's
    // height.
    ShadowMapSizeInput sizeInput = request.capabilities;
    sizeInput.lightType = lightData.type;
    sizeInput.viewportWidth = cullData.viewportWidth;
    sizeInput.viewportHeight = cullData.viewportHeight;
    sizeInput.resolution = GetLightShadowResolution(lightData.shadowResolution, quality);
    sizeInput.cascadeCount = out.splits.cascadeCount;
    if (!ComputeShadowMapSize(sizeInput, out.size))
        return false;

    ComputeCasterBounds(cullData, out);
    const float nearPlane = GetLocalShadowNearPlane(lightData.shadowNearPlane, lightData.range);
    // Spot lights replace slot 0 and directional lights replace the whole array; point lights
    // leave it at identity and use the face matrices.
    for (Matrix4x4f& m : out.worldToShadow)
        m = Matrix4x4f::identity;
    if (lightData.type == kShadowLightSpot)
        ComputeSpotShadowMatrices(lightData.worldToLight, lightData.cotanHalfSpotAngle, nearPlane, lightData.range,
                                  out.spotView, out.spotProjection, out.worldToShadow[0]);
    else if (lightData.type == kShadowLightPoint)
    {
        for (int face = 0; face < 6; ++face)
        {
            Vector3f direction;
            ComputePointFaceMatrices(face, lightData.position, nearPlane, lightData.range, out.faceViews[face],
                                     out.faceProjections[face], direction);
        }
    }
    else if (lightData.type == kShadowLightDirectional)
    {
        DirectionalShadowInput input;
        input.right = lightData.right;
        input.up = lightData.up;
        input.direction = lightData.forward;
        input.casterMin = out.casterBounds.m_Min;
        input.casterMax = out.casterBounds.m_Max;
        input.receiverMin = request.receiverBounds.m_Min;
        input.receiverMax = request.receiverBounds.m_Max;
        input.shadowProjection = quality.shadowProjection;
        input.nearPlaneOffset = quality.shadowNearPlaneOffset;
        input.width = out.size.width;
        input.height = out.size.height;
        ComputeDirectionalCascades(input, cullData, out.splits, out.cascades);
        // Needs the sphere centres and radii that ComputeDirectionalCascades has just stored; a
        // non-zero shadowProjection selects the stable fit.
        CullCascadeCasters(lightData, out, quality.shadowProjection != 0);
        PlaceShadowCascades(out.cascades, out.splits.cascadeCount, out.worldToShadow);
    }
    return true;
}
