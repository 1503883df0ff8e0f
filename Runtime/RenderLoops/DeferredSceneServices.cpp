/*
 * Fills the deferred renderer's function slots with versions that talk to the shadow code, the
 * depth pass and the reflection probe manager. InstallDeferredSceneServices connects them, and the
 * renderer then reaches them through the slots. A light's shadow comes from the camera's cache
 * when an entry exists; otherwise a job is prepared, rendered and deleted within the same call,
 * and its result may be stored in the cache. The probe functions copy manager data into plain
 * structures for the shaders.
 */
#include "Runtime/RenderLoops/DeferredSceneServices.h"

#include <cstring>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/RenderLoops/DepthPass.h"
#include "Runtime/RenderLoops/ForwardShadows.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/ShadowMapSetup.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
void RenderDepthForLeftOvers(RenderLoop&, const RenderLoopNodeQueue& queue)
{
    RenderDepthPassForQueue(queue, DepthPassReplacement(), 0, GetShaderPassContext());
}

// The box projection value travels in the w component of the position, so the shader block needs
// no separate field for it.
void CopyProbeEntry(const ReflectionProbeBlendEntry& from, ReflectionProbeData::Probe& to)
{
    to.center = from.boxCenter;
    to.extents = from.boxExtent;
    to.texture = int32_t(from.texture);
    to.hdr = from.decode;
    to.position = Vector4f(from.position.x, from.position.y, from.position.z, from.boxProjection);
}

// Counts as off when there is no settings object, which keeps directional maps out of the cache in
// RenderDeferredLightShadow.
bool ScreenSpaceShadowsOn()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr && settings->GetUseScreenSpaceShadows();
}
}

// True means that out.texture holds a usable shadow. False means the light has no data, no job
// could be prepared or the map was not rendered.
bool RenderDeferredLightShadow(RenderLoop& loop, const ActiveLight& light, const MinMaxAABB& receivers,
                               bool receivesShadows, DeferredLightShadow& out)
{
    if (light.lightData == nullptr || light.shadowedLight == nullptr)
        return false;
    const SharedLightData& data = *light.lightData;
    const ShadowMapData* cached =
        loop.shadowCache != nullptr ? loop.shadowCache->Find(data.instanceID) : nullptr;
    if (cached != nullptr && cached->shadowMap != nullptr)
    {
        RenderTexture* map = static_cast<RenderTexture*>(cached->shadowMap);
        out.texture = map;
        out.width = map->GetWidth();
        out.height = map->GetHeight();
        // A cache hit supplies one matrix and one cascade. Split distances and spheres are not
        // written on this path and keep the caller's values.
        out.worldToShadow[0] = cached->shadowMatrix;
        out.cascadeCount = 1;
        out.fromCache = true;
        // The cache can hold a collected screen-space texture that an earlier call stored below,
        // and such a texture is sampled differently from a depth map.
        out.screenSpace = IsScreenSpaceCameraShadow(*cached);
        return true;
    }
    ShadowMapJobHeader* job = PrepareLightShadowJob(loop, light, receivers);
    if (job == nullptr)
        return false;
    RenderTexture* map = RenderLightShadowJob(loop, data, *job);
    if (map != nullptr)
    {
        out.texture = map;
        out.width = map->GetWidth();
        out.height = map->GetHeight();
        // The byte counts come from the destination arrays, so the job's arrays must have at least
        // the same size.
        std::memcpy(out.worldToShadow, job->worldToShadow, sizeof(out.worldToShadow));
        out.cascadeCount = job->splits.cascadeCount;
        std::memcpy(out.splitDistances, job->splits.distances, sizeof(out.splitDistances));
        // Copies all cascade slots, whatever cascadeCount says. The w component holds the squared
        // radius, so a squared distance can be compared with it without a square root: a radius of
        // 5 is stored as 25.
        for (int c = 0; c < kMaxShadowCascades; ++c)
        {
            const ShadowCascadeRecord& cascade = job->cascades[c];
            out.splitSpheres[c] = Vector4f(cascade.sphereCenter.x, cascade.sphereCenter.y, cascade.sphereCenter.z,
                                           cascade.sphereRadius * cascade.sphereRadius);
        }
        // Left-over objects drawn forward find the shadow in the camera's
        // cache: a directional light's collected texture (the map goes back),
        // which they draw with as it is; a directional map without
        // screen-space shadows is not reusable there.
        const bool directional = data.type == kLightDirectional;
        RenderTexture* collected = directional ? CollectLightShadowJob(loop, light, *job, map, false) : nullptr;
        if (collected != nullptr)
        {
            out.texture = collected;
            out.width = collected->GetWidth();
            out.height = collected->GetHeight();
            out.screenSpace = true;
        }
        // The tests run from left to right, so nothing is stored without a receiver or for a
        // directional light while screen-space shadows are off. The texture stored is the
        // collected one if the step above replaced the map.
        out.fromCache = receivesShadows && !(directional && !ScreenSpaceShadowsOn()) &&
                        StoreCachedShadow(loop, data, static_cast<RenderTexture*>(out.texture), job->worldToShadow[0],
                                          out.screenSpace);
    }
    // Deleted after the matrices have been copied and stored, and also when rendering gave no map,
    // so a prepared job does not outlive this call.
    VELMO_DELETE(job, kMemTempAlloc);
    return map != nullptr;
}

void ReleaseDeferredLightShadow(RenderLoop&, DeferredLightShadow& shadow)
{
    // The cast gives null for an empty shadow or a texture of another type, and then nothing is
    // released. The pointer is cleared in either case, so a second call has no effect.
    RenderTexture* texture = dynamic_cast<RenderTexture*>(shadow.texture);
    if (texture != nullptr && GetTempRenderTextureManagerPtr() != nullptr)
        GetTempRenderTextureManager().ReleaseTempBuffer(texture);
    shadow.texture = nullptr;
}

void GetObjectReflectionProbeData(const VisibleNode& node, ReflectionProbeData& out)
{
    // Clearing first makes the early return below yield an all-zero block. It also zeroes any
    // padding, which matters because DrawDeferredGeometryNodes compares whole blocks byte by byte.
    std::memset(&out, 0, sizeof(out));
    const ReflectionProbes* probes = GetReflectionProbesPtr();
    if (probes == nullptr || node.renderer == nullptr)
        return;
    ReflectionProbeBlendInfo info;
    GetRendererReflectionProbes(*node.renderer, node.worldAABB, probes->GetDefaultBlendInfo(), info);
    CopyProbeEntry(info.entries[0], out.probes[0]);
    CopyProbeEntry(info.entries[1], out.probes[1]);
    out.blend = info.weight;
}

// Appends to the list without clearing it, and adds nothing when there is no probe manager.
void CollectDeferredReflectionProbes(dynamic_array<DeferredReflectionProbe, kMemTempAlloc>& out)
{
    const ReflectionProbes* probes = GetReflectionProbesPtr();
    if (probes == nullptr)
        return;
    const TextureID black = GetBuiltinBlackCubeTextureID();
    for (const ReflectionProbe* probe : probes->GetProbes())
    {
        // Null entries and probes of other types are skipped, so the output can be shorter than
        // the manager's list.
        if (probe == nullptr || probe->type != kReflectionProbeCube)
            continue;
        DeferredReflectionProbe entry;
        entry.importance = probe->importance;
        entry.boxSize = probe->boxSize;
        entry.boxOffset = probe->boxOffset;
        entry.position = probe->position;
        entry.blendDistance = probe->blendDistance;
        entry.boxProjection = probe->boxProjection;
        const Texture* texture = probes->GetProbeTexture(*probe);
        // A probe without a texture still gets an entry, with the black cube in its place.
        entry.texture = texture != nullptr ? texture->GetTextureID() : black;
        entry.hdr = probes->GetProbeDecodeValues(*probe);
        out.push_back(entry);
    }
}

// Leaves both arguments untouched when there is no probe manager, so the caller must give them
// starting values.
void GetDeferredDefaultReflection(TextureID& texture, Vector4f& hdr)
{
    const ReflectionProbes* probes = GetReflectionProbesPtr();
    if (probes == nullptr)
        return;
    const ReflectionProbeBlendEntry& entry = probes->GetDefaultBlendInfo().entries[0];
    texture = entry.texture;
    hdr = entry.decode;
}

void InstallDeferredSceneServices()
{
    DeferredShadowServices& shadows = GetDeferredShadowServices();
    FillEmptySlot(shadows.renderLightShadow, &RenderDeferredLightShadow);
    FillEmptySlot(shadows.releaseLightShadow, &ReleaseDeferredLightShadow);
    FillEmptySlot(GetDeferredServices().renderDepthForQueue, &RenderDepthForLeftOvers);
    DeferredProbeServices& probes = GetDeferredProbeServices();
    FillEmptySlot(probes.getObjectProbeData, &GetObjectReflectionProbeData);
    FillEmptySlot(probes.collectProbes, &CollectDeferredReflectionProbes);
    FillEmptySlot(probes.getDefaultReflection, &GetDeferredDefaultReflection);
}
