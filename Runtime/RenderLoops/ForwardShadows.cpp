/*
 * Renders the shadow maps of the lights that opaque objects receive, and puts them into the shader
 * state when those objects are drawn. The steps build on each other: Begin reads the camera's
 * shadow culling data, AddReceiver gathers lights and grows their receiver boxes, Prepare finds a
 * cached map or a job for each light, Render draws the jobs, the Setup methods feed the draws, and
 * End frees what remains. A directional map may be collected into a screen-sized texture, which
 * receivers then sample instead. Keywords and properties live in the one global shader pass
 * context, so each step must leave them right for the next.
 */
#include "Runtime/RenderLoops/ForwardShadows.h"

#include <algorithm>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Math/Color.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/ShadowMapSetup.h"
#include "Runtime/RenderLoops/ShadowMapTarget.h"
#include "Runtime/RenderLoops/ShadowState.h"
#include "Runtime/RenderLoops/ShadowedLights.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
enum
{
    // Compared with job.size.format in RenderLightShadowJob, so it has to stay equal to the value
    // the shadow map set-up uses there.
    kShadowMapFormatNative = 3,
    kCollectionHideFlags = 61,
};

// Held by ID: the material can be destroyed (by an unload or a reset) while
// this still names it.
PPtr<Material> s_CollectionMaterial;

const QualitySetting* CurrentQuality()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? &quality->GetCurrent() : nullptr;
}

// Without graphics settings the answer is false, and receivers then sample the shadow maps
// directly.
bool UseScreenSpaceShadows()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr && settings->GetUseScreenSpaceShadows();
}

// A shader known to the script mapper wins over the built-in resource. The result can be null,
// which CollectLightShadowJob takes as "no collection".
Shader* FindCollectionShader()
{
    ScriptMapper* mapper = GetScriptMapper();
    if (Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Internal-PrePassCollectShadows") : nullptr)
        return shader;
    return GetBuiltinResource<Shader>("Internal-PrePassCollectShadows.shader");
}

// The collection reads the camera's depth texture; without one the
// receivers sample the map itself.
bool CameraDepthTextureAvailable()
{
    // The name is looked up once and kept for later calls. A negative offset means the property
    // was never set; a texture ID of 0 means it is set but names no texture. Both count as
    // unavailable.
    static const int32_t name = FastPropertyName::IndexOf("_CameraDepthTexture");
    const ShaderPropertySheet& properties = GetShaderPassContext().properties;
    const int offset = properties.FindTexture(name);
    return offset >= 0 && properties.GetTextureRecord(offset).textureID != 0;
}

Material* GetCollectionMaterial()
{
    // Creates the material on first use and again whenever the ID no longer resolves, so callers
    // should fetch it each time and not hold the pointer.
    if (Material* material = s_CollectionMaterial.Get())
        return material;
    Shader* shader = FindCollectionShader();
    Material* material = Material::CreateMaterial(shader != nullptr ? shader : GetErrorShader(), kCollectionHideFlags);
    s_CollectionMaterial = PPtr<Material>(material);
    return material;
}

ShadowKeywordContext KeywordContext()
{
    ShadowKeywordContext context;
    if (const QualitySetting* quality = CurrentQuality())
        context.shadowProjection = quality->shadowProjection;
    // The device test comes first, so the capabilities are not read when there is no device;
    // native shadow maps are then reported as off.
    context.nativeShadowMaps = HasMainThreadGfxDevice() && GetGraphicsCapabilities().hasNativeShadowMap;
    context.useScreenSpaceShadows = UseScreenSpaceShadows();
    return context;
}

// Needs both a quality level and soft shadow support. The shadow type of the single light is not
// looked at here, so callers that care test shadowType == 2 themselves.
bool SoftShadows()
{
    const QualitySetting* quality = CurrentQuality();
    return quality != nullptr && SoftShadowsAvailable(GetShadowAvailability(), *quality);
}

// A point on the camera's far plane at a viewport position, in view space
// with the camera looking along +z.
Vector3f FarPlanePoint(const Matrix4x4f& inverseProjection, float x, float y)
{
    // Viewport 0..1 becomes clip space -1..1, with z = 1 for the far plane: x = 0 gives -1, x =
    // 0.5 gives 0 and x = 1 gives 1.
    const Vector4f p = inverseProjection.MultiplyVector4(Vector4f(2.0f * x - 1.0f, 2.0f * y - 1.0f, 1.0f, 1.0f));
    const float w = p.w != 0.0f ? p.w : 1.0f;
    // The perspective divide, with w replaced by 1 when it is zero. The sign of z is turned
    // because the projection's view space looks along -z.
    return Vector3f(p.x / w, p.y / w, -p.z / w);
}
}

// True when the camera has at least one shadowed directional light and screen-space shadows are
// on. It has to be known early: CollectLightShadowJob gives up when no depth texture is bound by
// the time it runs. A rebuilt projection rules it out, as it does in ForwardShadows::Begin.
bool ScreenSpaceShadowsNeedDepthTexture(const CullResults& results)
{
    const ShadowedLightSet* set = GetCameraShadowedLights(results);
    if (!UseScreenSpaceShadows() || set == nullptr || set->GetCullData().rebuiltProjection)
        return false;
    for (int i = 0; i < set->GetCount(); ++i)
        if (set->Get(i).light.type == kShadowLightDirectional)
            return true;
    return false;
}

// Draws one full-screen quad that resolves a directional shadow map into a screen-sized texture.
// The result comes from the temporary pool and belongs to the caller. A null result means nothing
// was drawn and shadowMap has not been released, so the caller still owns it.
RenderTexture* CollectScreenSpaceShadows(Camera& camera, const ActiveLight& light, RenderTexture* shadowMap,
                                         int shadowType, bool keepMap)
{
    if (GetTempRenderTextureManagerPtr() == nullptr || light.lightData == nullptr)
        return nullptr;
    Material* material = GetCollectionMaterial();
    ShaderPassContext& context = GetShaderPassContext();
    const ShadowKeywordContext keywords = KeywordContext();
    // The screen-space keyword is off here because this pass samples the shadow map itself; it is
    // switched on at the end for the receivers.
    SetShadowKeywords(context.keywords, kShadowLightDirectional, shadowType, false, false, keywords);

    const Rectf rect = camera.GetPixelRect();
    TempRenderTextureManager& pool = GetTempRenderTextureManager();
    // A pixel rectangle narrower than one pixel truncates to 0, so each side is raised to at least
    // 1. No depth buffer is requested, since only a single quad is drawn.
    RenderTexture* target = pool.GetTempBuffer(std::max(1, int(rect.width)), std::max(1, int(rect.height)),
                                               kDepthFormatNone, RenderTextureFormat(0), 0u, kRTReadWriteDefault, 1);
    if (target == nullptr)
        return nullptr;
    target->SetName("Screenspace ShadowMap");
    GfxDevice& device = GetGfxDevice();
    RenderTexture::MakeCurrentTarget(target);
    device.SetViewport(RectInt{0, 0, target->GetWidth(), target->GetHeight()});
    device.Clear(kGfxClearColor, ColorRGBAf(1.0f, 0.0f, 1.0f, 0.0f), 1.0f, 0);
    LoadFullScreenOrthoMatrix(0, -1.0f, 100.0f);
    static const int32_t shadowMapName = FastPropertyName::IndexOf("_ShadowMapTexture");
    if (material != nullptr)
        material->SetTexture(shadowMapName, shadowMap);
    // Runs once the target is bound and cleared but before the quad is drawn, so whatever the
    // event does applies to this target. Its counterpart runs after the quad, just before
    // returning.
    RunShadowLightEvent(light.lightData->instanceID, 2);

    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (runtime != nullptr && runtime->GetSubShaderCount() > 0)
    {
        // Subshader 0 is the default. Soft lights on shader level 30 or more take the first
        // subshader tagged PCF_5x5, and stay with 0 when there is none.
        int subShader = 0;
        if (shadowType == 2 && SoftShadows() && GetGraphicsCapabilities().shaderLevel >= 30)
        {
            const ShaderTagID tag = GetShaderTagID("ShadowmapFilter"), value = GetShaderTagID("PCF_5x5");
            for (int i = 0; i < runtime->GetSubShaderCount(); ++i)
                if (Prismal::FindShaderTag(runtime->GetSubShader(i).GetTags(), tag) == value)
                {
                    subShader = i;
                    break;
                }
        }
        Prismal::SubShader& chosen = runtime->GetSubShader(subShader);
        if (chosen.GetPassCount() > 0)
        {
            // A non-null runtime implies a non-null material, so material needs no test here. The
            // pass is applied before ImmediateBegin because that call needs the vertex inputs it
            // returns.
            const ProgramVertexInputs* inputs = material->ApplyPass(chosen.GetPass(0), context, shader, 0);
            Matrix4x4f inverse;
            InvertMatrix4x4(camera.GetProjectionMatrix(), inverse);
            static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            device.ImmediateBegin(kPrimitiveQuads, inputs);
            for (const auto& corner : corners)
            {
                const Vector3f ray = FarPlanePoint(inverse, corner[0], corner[1]);
                // The normal slot carries the view ray to the far plane. Interpolated over the
                // quad, it gives each pixel its own ray, while the texture coordinate carries the
                // viewport position.
                device.ImmediateNormal(ray.x, ray.y, ray.z);
                device.ImmediateTexCoordAll(corner[0], corner[1], 0.0f);
                device.ImmediateVertex(corner[0], corner[1], 0.1f);
            }
            device.ImmediateEnd();
        }
    }
    // Must follow the draw, which still samples the map. After this the caller may not use
    // shadowMap unless it passed keepMap.
    if (!keepMap)
        pool.ReleaseTempBuffer(shadowMap);
    SetShadowKeywords(context.keywords, kShadowLightDirectional, shadowType, true, true, keywords);
    RunShadowLightEvent(light.lightData->instanceID, 3);
    return target;
}

void ForwardShadows::Begin(RenderLoop& loop, bool opaque)
{
    // Frees jobs and textures of an earlier run, so Begin can be called again without a separate
    // End.
    End();
    // Only the pointer is kept. Prepare, Render and SetupLight read the camera and caches through
    // it, so the loop has to outlive them.
    m_Loop = &loop;
    m_Possible = false;
    m_MainLight = nullptr;
    const ShadowedLightSet* set = loop.cullResults != nullptr ? GetCameraShadowedLights(*loop.cullResults) : nullptr;
    // Leaving here keeps m_Possible false: AddReceiver then ignores every node, the light list
    // stays empty, and Prepare and Render have no light to work on.
    if (!opaque || set == nullptr || set->GetCount() == 0 || set->GetCullData().rebuiltProjection)
        return;
    const ShadowCullData& cullData = set->GetCullData();
    m_Range.useCullSphere = cullData.useCullSphere;
    m_Range.cullSphere = Sphere(cullData.cullSphereCenter, cullData.cullSphereRadius);
    m_Range.farPlane = cullData.shadowPlanes[5];
    m_ShadowDistance = cullData.shadowDistance;
    // Fading ends at the cull sphere's radius when there is a sphere, otherwise at the shadow
    // distance. The vector below follows the same choice: w = 1 with the sphere's centre, w = 0
    // with the eye position.
    m_FadeEnd = cullData.useCullSphere ? cullData.cullSphereRadius : cullData.shadowDistance;
    m_FadeCenterAndType = cullData.useCullSphere ? Vector4f(cullData.cullSphereCenter.x, cullData.cullSphereCenter.y,
                                                            cullData.cullSphereCenter.z, 1.0f)
                                                 : Vector4f(cullData.eyePosition.x, cullData.eyePosition.y,
                                                            cullData.eyePosition.z, 0.0f);
    const BuildSettings* build = GetBuildSettingsPtr();
    // Missing build settings count as allowing local light shadows.
    m_LocalLightShadows = build == nullptr || build->hasLocalLightShadows;
    m_Possible = true;
}

// Compares light addresses, not contents. The returned pointer refers into m_Lights and is stale
// once a record is added or the list is resized.
ForwardShadowedLight* ForwardShadows::Find(const ActiveLight* light)
{
    for (ForwardShadowedLight& record : m_Lights)
        if (record.light == light)
            return &record;
    return nullptr;
}

const ForwardShadowedLight* ForwardShadows::Find(const ActiveLight* light) const
{
    for (const ForwardShadowedLight& record : m_Lights)
        if (record.light == light)
            return &record;
    return nullptr;
}

// Called per node before Prepare. An object counts only if it receives shadows and lies within the
// shadow range; its bounds then widen the box of each shadowed light that reaches it.
void ForwardShadows::AddReceiver(const RenderLoopNode& node, const ForwardLightsBlock& block,
                                 bool addPassHandlesShadows)
{
    if (!m_Possible)
        return;
    const VisibleNode& visible = *node.visibleRenderer;
    if (visible.renderer == nullptr || !visible.renderer->GetReceiveShadows() ||
        !IsInShadowRange(visible.worldAABB, m_Range))
        return;
    const ActiveLight* main = block.mainLight;
    if (main != nullptr && main->shadowedLight != nullptr && main->lightData != nullptr)
    {
        // The first shadowed main light met stays m_MainLight until End; later nodes with another
        // main light still add theirs to the list.
        if (m_MainLight == nullptr)
            m_MainLight = main;
        ExtendShadowedLight(main, visible.worldAABB);
    }
    // Additive lights matter only when the build keeps local light shadows and the node's additive
    // pass can use them; otherwise their maps would be rendered for nothing.
    if (!m_LocalLightShadows || !addPassHandlesShadows)
        return;
    for (int i = 0; i < block.addLightCount; ++i)
    {
        const ActiveLight* light = block.GetAddLights()[i];
        if (light != m_MainLight && light->shadowedLight != nullptr && light->lightData != nullptr)
            ExtendShadowedLight(light, visible.worldAABB);
    }
}

void ForwardShadows::ExtendShadowedLight(const ActiveLight* light, const AABB& bounds)
{
    if (ForwardShadowedLight* record = Find(light))
    {
        // For an axis-aligned box the two opposite corners are enough to take in the whole box.
        record->receiverBounds.Encapsulate(bounds.GetMin());
        record->receiverBounds.Encapsulate(bounds.GetMax());
        return;
    }
    // A local light wholly beyond the shadow distance casts nothing here.
    if (light->type != kLightDirectional)
    {
        const Vector3f viewPosition = m_Loop->worldToCamera.MultiplyPoint3(light->position);
        // View space looks along -z, so -z is the depth and depth minus range is the light's
        // nearest reach. With a shadow distance of 40, a light at depth 60 with range 10 starts at
        // 50 and is dropped; with range 25 it starts at 35 and stays.
        if (-viewPosition.z - light->range > m_ShadowDistance)
            return;
    }
    ForwardShadowedLight record;
    // The address serves as the key for Find and as the way to lightData later, so the active
    // lights may not move or be freed until drawing is over.
    record.light = light;
    record.receiverBounds.Init();
    record.receiverBounds.Encapsulate(bounds.GetMin());
    record.receiverBounds.Encapsulate(bounds.GetMax());
    m_Lights.push_back(record);
}

// Runs after the last AddReceiver, since jobs are built from the final receiver boxes. Lights with
// neither a cached map nor a job are dropped, which lets RenderLight dereference job for every
// record that is not cached.
void ForwardShadows::Prepare()
{
    if (m_Lights.empty())
        return;
    size_t kept = 0;
    for (size_t i = 0; i < m_Lights.size(); ++i)
    {
        ForwardShadowedLight record = m_Lights[i];
        const SharedLightData& data = *record.light->lightData;
        const ShadowMapData* cached =
            m_Loop->shadowCache != nullptr ? m_Loop->shadowCache->Find(data.instanceID) : nullptr;
        // An entry without a texture is treated like no entry, and a job is prepared instead.
        if (cached != nullptr && cached->shadowMap != nullptr)
        {
            RenderTexture* map = static_cast<RenderTexture*>(cached->shadowMap);
            record.cached = true;
            record.shadowTexture = map;
            record.shadowMatrix = cached->shadowMatrix;
            record.width = map->GetWidth();
            record.height = map->GetHeight();
            record.screenSpace = IsScreenSpaceCameraShadow(*cached);
        }
        else
            record.job = PrepareLightShadowJob(*m_Loop, *record.light, record.receiverBounds);
        // Packs the list in place, keeping its order; kept never passes i, so no unread record is
        // overwritten. If the second of three lights fails, the third moves to slot 1 and the list
        // shrinks to 2. A dropped record holds no job, so nothing leaks.
        if (record.cached || record.job != nullptr)
            m_Lights[kept++] = record;
    }
    m_Lights.resize(kept);
}

// Returns null when the light needs no map or data is missing. Otherwise the caller owns the job
// and must delete it with kMemTempAlloc; ForwardShadows does so in End.
ShadowMapJobHeader* PrepareLightShadowJob(RenderLoop& loop, const ActiveLight& light, const MinMaxAABB& receivers)
{
    const QualitySetting* quality = CurrentQuality();
    const ShadowedLightSet* set = loop.cullResults != nullptr ? GetCameraShadowedLights(*loop.cullResults) : nullptr;
    if (quality == nullptr || set == nullptr || light.shadowedLight == nullptr || light.lightData == nullptr ||
        !receivers.IsValid())
        return nullptr;
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    // Gives flat receivers some thickness: a ground plane with y from 0 to 0 becomes -0.01 to
    // 0.01.
    const Vector3f widen(0.01f, 0.01f, 0.01f);
    ShadowMapRequest request;
    request.receiverBounds.m_Min = receivers.m_Min - widen;
    request.receiverBounds.m_Max = receivers.m_Max + widen;
    request.useScreenSpaceShadows = UseScreenSpaceShadows();
    request.capabilities.videoMemoryMB = caps.videoMemoryMB;
    request.capabilities.maxTextureSize = caps.maxTextureSize;
    request.capabilities.maxCubeMapSize = caps.maxCubeMapSize;
    request.capabilities.hasRenderToCubemap = caps.hasRenderToCubemap;
    request.capabilities.hasNativeShadowMap = caps.hasNativeShadowMap;
    request.capabilities.renderableFormats = caps.supportsRenderTextureFormat;
    ShadowMapJobHeader* job = VELMO_NEW(ShadowMapJobHeader, kMemTempAlloc)();
    if (PrepareShadowMap(*light.shadowedLight, *light.lightData, set->GetCullData(),
                         loop.cullResults->sceneCullParameters, *quality, request, *job))
        return job;
    VELMO_DELETE(job, kMemTempAlloc);
    return nullptr;
}

RenderTexture* RenderLightShadowJob(RenderLoop& loop, const SharedLightData& data, ShadowMapJobHeader& job)
{
    ShaderPassContext& context = GetShaderPassContext();
    const ShadowKeywordContext keywordContext = KeywordContext();
    const bool soft = SoftShadows();
    // Set before drawing so that the casters get the keywords of this light's type. The
    // screen-space flag is false because the map itself is being rendered.
    SetShadowKeywords(context.keywords, data.type, data.shadowType, false, soft, keywordContext);
    GfxDevice& device = GetGfxDevice();
    device.SetViewMatrix(loop.worldToCamera);

    ShadowMapViewOptions options;
    // Apart from the screen-space setting, these are the conditions under which
    // CollectScreenSpaceShadows looks for its PCF_5x5 subshader; keep the two in step.
    options.softNormalBias = data.shadowType == 2 && GetGraphicsCapabilities().shaderLevel >= 30 &&
                             keywordContext.useScreenSpaceShadows && soft;
    const bool filtered = job.size.format == kShadowMapFormatNative && GetGraphicsCapabilities().hasNativeShadowMap &&
                          (keywordContext.useScreenSpaceShadows || data.shadowType == 2);
    BatchRenderer batch;
    MaterialShadowCasterDrawer drawer(batch);
    return RenderShadowMap(job, data, drawer, options, filtered);
}

// Null tells the caller that receivers must sample map directly. It applies to non-directional
// lights, to screen-space shadows being off, and to a missing collection shader or depth texture;
// map is then still the caller's.
RenderTexture* CollectLightShadowJob(RenderLoop& loop, const ActiveLight& light, const ShadowMapJobHeader& job,
                                     RenderTexture* map, bool keepMap)
{
    const SharedLightData& data = *light.lightData;
    const ShadowedLightSet* set = loop.cullResults != nullptr ? GetCameraShadowedLights(*loop.cullResults) : nullptr;
    if (data.type != kLightDirectional || set == nullptr || !UseScreenSpaceShadows() || FindCollectionShader() == nullptr ||
        !CameraDepthTextureAvailable())
        return nullptr;
    const ShadowCullData& cullData = set->GetCullData();
    const float fadeEnd = cullData.useCullSphere ? cullData.cullSphereRadius : cullData.shadowDistance;
    ShaderPassContext& context = GetShaderPassContext();
    Camera& camera = *loop.camera;
    // Brings back the camera's own parameters after the light's view. The flags leave out
    // kRenderFlagSetTarget because the collection binds its own target.
    camera.SetupRenderWithOwnParams(context, 0);
    SetupShadowMapProperties(context, job.worldToShadow[0], map, map->GetWidth(), map->GetHeight());
    Vector4f spheres[kMaxShadowCascades];
    for (int c = 0; c < kMaxShadowCascades; ++c)
    {
        const ShadowCascadeRecord& cascade = job.cascades[c];
        // w holds the squared radius, so a radius of 5 is sent as 25 and can be compared with a
        // squared distance.
        spheres[c] = Vector4f(cascade.sphereCenter.x, cascade.sphereCenter.y, cascade.sphereCenter.z,
                              cascade.sphereRadius * cascade.sphereRadius);
    }
    SetCascadeShaderProperties(context.properties, job.worldToShadow, job.splits.cascadeCount, job.splits.distances,
                               spheres, context.keywords);
    const Vector4f fade = GetShadowFadeParameters(camera.GetFar(), data.shadowStrength, cullData.shadowDistance, fadeEnd);
    SetShadowGlobalVector(context.properties, "_LightShadowData", fade);
    SetShadowGlobalVector(context.properties, "velmo_LightmapFade", fade);
    SetupForwardAddLight(data, context, 1.0f);
    return CollectScreenSpaceShadows(camera, light, map, data.shadowType, keepMap);
}

namespace
{
// Beside the light type in a cache entry's value.
const uint32_t kCachedScreenSpaceBit = 0x100u;
}

// The result says whether the cache took the entry. On false the texture stays with the caller,
// who has to release it.
bool StoreCachedShadow(RenderLoop& loop, const SharedLightData& data, RenderTexture* texture, const Matrix4x4f& matrix,
                       bool screenSpace)
{
    if (loop.shadowCache == nullptr)
        return false;
    ShadowMapData entry;
    entry.shadowMap = texture;
    entry.shadowMatrix = matrix;
    // The light type sits below the flag bit: a type value of 1 with a screen-space texture is
    // stored as 0x101, without one as 0x001.
    entry.value = uint32_t(data.type) | (screenSpace ? kCachedScreenSpaceBit : 0u);
    return loop.shadowCache->Insert(data.instanceID, entry);
}

bool IsScreenSpaceCameraShadow(const ShadowMapData& record)
{
    return (record.value & kCachedScreenSpaceBit) != 0;
}

void ForwardShadows::RenderLight(ForwardShadowedLight& record)
{
    if (record.cached)
        return;
    const SharedLightData& data = *record.light->lightData;
    ShadowMapJobHeader& job = *record.job;
    ShaderPassContext& context = GetShaderPassContext();
    RenderTexture* map = RenderLightShadowJob(*m_Loop, data, job);
    // shadowTexture is not set in this case, and SetupLight answers false for a record without
    // one, so the light is drawn unshadowed.
    if (map == nullptr)
        return;
    // Matrix and size are copied now because the collection below may hand map back to the pool.
    record.shadowMatrix = job.worldToShadow[0];
    record.width = map->GetWidth();
    record.height = map->GetHeight();
    record.shadowTexture = map;
    // A collected map goes back to the pool; the camera's cache keeps what
    // the receivers draw with, so a later pass of the camera draws the same.
    RenderTexture* collected = CollectLightShadowJob(*m_Loop, *record.light, job, map, false);
    if (collected != nullptr)
    {
        record.shadowTexture = collected;
        record.screenSpace = true;
    }
    else
        DisableShadowKeywords(context.keywords);
    RenderTexture* texture = collected != nullptr ? collected : map;
    if (!StoreCachedShadow(*m_Loop, data, texture, record.shadowMatrix, record.screenSpace))
        record.collected = texture; // nobody else gives it back
}

void ForwardShadows::Render()
{
    ShaderPassContext& context = GetShaderPassContext();
    // Sent even when no light was gathered, as the fade centre depends only on the camera's shadow
    // data.
    if (m_Possible)
        SetShadowGlobalVector(context.properties, "velmo_ShadowFadeCenterAndType", m_FadeCenterAndType);
    if (m_Lights.empty())
        return;
    DisableShadowKeywords(context.keywords);
    for (ForwardShadowedLight& record : m_Lights)
        RenderLight(record);
    // The shadow maps left other targets and matrices bound; this returns to the camera's target
    // before the objects are drawn. The keywords are cleared as well, so that objects without
    // shadows do not inherit those of the last light.
    m_Loop->camera->SetupRenderWithOwnParams(context, kRenderFlagSetTarget);
    DisableShadowKeywords(context.keywords);
}

// Repeats the object tests of AddReceiver, so a node is a receiver here exactly when it could add
// lights there.
bool ForwardShadows::Receives(const RenderLoopNode& node) const
{
    if (m_Lights.empty())
        return false;
    const VisibleNode& visible = *node.visibleRenderer;
    return visible.renderer != nullptr && visible.renderer->GetReceiveShadows() &&
           IsInShadowRange(visible.worldAABB, m_Range);
}

// False means that no shadow state was set, for instance because the light was never gathered or
// Prepare dropped it. The caller then draws without this light's shadow.
bool ForwardShadows::SetupMainLight(const ForwardLightsBlock* block, ShaderPassContext& context) const
{
    if (block == nullptr || block->mainLight == nullptr)
        return false;
    const ForwardShadowedLight* record = Find(block->mainLight);
    return record != nullptr && SetupLight(*record, context);
}

bool ForwardShadows::SetupAddLight(const ActiveLight& light, ShaderPassContext& context) const
{
    const ForwardShadowedLight* record = Find(&light);
    return record != nullptr && SetupLight(*record, context);
}

bool ForwardShadows::SetupLight(const ForwardShadowedLight& record, ShaderPassContext& context) const
{
    if (record.shadowTexture == nullptr)
        return false;
    const SharedLightData& data = *record.light->lightData;
    SetupShadowMapProperties(context, record.shadowMatrix, record.shadowTexture, record.width, record.height);
    // A point light's cube holds distances over the range.
    if (data.type == kLightPoint)
        SetShadowGlobalVector(context.properties, "_LightPositionRange",
                              Vector4f(data.position.x, data.position.y, data.position.z,
                                       data.range > 0.0f ? 1.0f / data.range : 0.0f));
    const Vector4f fade =
        GetShadowFadeParameters(m_Loop->camera->GetFar(), data.shadowStrength, m_ShadowDistance, m_FadeEnd);
    SetShadowGlobalVector(context.properties, "_LightShadowData", fade);
    SetShadowGlobalVector(context.properties, "velmo_LightmapFade", fade);
    // screenSpace has to match the texture bound above, since a collected texture and a raw shadow
    // map are sampled differently.
    SetShadowKeywords(context.keywords, data.type, data.shadowType, record.screenSpace, SoftShadows(),
                      KeywordContext());
    return true;
}

void ForwardShadows::End()
{
    for (ForwardShadowedLight& record : m_Lights)
    {
        // collected is set only when the cache refused the texture, so cached textures are left to
        // the cache. The pool itself may already be gone, hence the pointer test.
        if (record.collected != nullptr && GetTempRenderTextureManagerPtr() != nullptr)
            GetTempRenderTextureManager().ReleaseTempBuffer(record.collected);
        if (record.job != nullptr)
            VELMO_DELETE(record.job, kMemTempAlloc);
    }
    m_Lights.clear();
    m_Possible = false;
    m_MainLight = nullptr;
}
