// Camera culling: the entry points with their guards, the pre-cull
// callbacks, the culling values derived from the camera and the rendering
// path it resolves to.
#include <cmath>

#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Frustum.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/Shaders/ShaderTags.h"

// The table is zero-initialised on first use, so each callback slot starts null and CustomCull
// tests a slot before it calls through it.
CameraScriptServices& GetCameraScriptServices()
{
    static CameraScriptServices services = {};
    return services;
}

void Camera::ClearIntermediateRenderers()
{
    ClearCameraIntermediateRendererList(*this);
}

// Reads exactly 32 entries, one for each layer, so a shorter array must not be passed. The values
// are kept as given; CalculateCullingParameters decides what a zero means.
void Camera::SetLayerCullDistances(const float distances[32])
{
    for (int i = 0; i < 32; ++i)
        m_LayerCullDistances[i] = distances[i];
}

// Culls with a replacement shader that applies to this cull alone, as nothing is stored on the
// camera. The force flag lets a disabled or inactive camera through the activity test in
// CustomCull.
void Camera::CullWithReplacement(Object* replacementShader, const char* replacementTag, CullResults& results)
{
    CullingParameters parameters;
    parameters.camera = this;
    parameters.replacementShader = replacementShader;
    // A null or empty tag becomes -1, the same value CustomCull uses when there is no replacement
    // shader.
    parameters.replacementTag =
        replacementTag != nullptr && replacementTag[0] != '\0' ? GetShaderTagID(replacementTag) : -1;
    parameters.cullFlags = kCullFlagForceEvenIfCameraIsNotActive | kCullFlagNeedsShadowCasters |
                           (m_OcclusionCulling ? uint32_t(kCullFlagOcclusionCull) : 0u);
    CustomCull(parameters, results);
}

// Resolves the path in two steps. A stored -1 defers to the player settings, or to 1 when there
// are none; then paths 2 and 3 fall back to 1 unless the device and the projection allow them.
// Other values are returned unchecked.
int Camera::GetRenderingPath() const
{
    int path = m_RenderingPath;
    if (path == -1)
    {
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        path = settings != nullptr ? settings->m_RenderingPath : 1;
    }
    if (path != 2 && path != 3)
        return path;
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    const bool pathSupported = path == 2 ? caps.supportsRenderingPath2 : caps.supportsRenderingPath3;
    const Matrix4x4f& projection = GetProjectionMatrix();
    // Both deferred paths draw through render textures and need a projection
    // without off-centre terms.
    if (!pathSupported || m_Orthographic || !caps.supportsRenderTextures || projection[2] != 0.0f ||
        projection[6] != 0.0f)
        return 1;
    return path;
}

// Derives the view-dependent values only. CustomCull fills in the flags, the rendering path and
// the renderer lists afterwards.
void Camera::CalculateCullingParameters(SceneCullingParameters& parameters) const
{
    const Matrix4x4f& worldToClip = GetWorldToClipMatrix();
    parameters.worldToClip = worldToClip;
    parameters.position = GetPosition();
    Plane planes[6];
    ExtractProjectionPlanes(worldToClip, planes);
    float baseDistance;
    // With a view taken from the transform, near and far planes are rebuilt from the clip
    // distances, so a custom projection matrix does not move them. With an explicit view matrix,
    // the planes extracted from the clip matrix are kept.
    if (m_ImplicitWorldToCamera)
    {
        const Matrix4x4f& cameraToWorld = GetCameraToWorldMatrix();
        const Vector3f position = cameraToWorld.GetPosition();
        Vector3f z = cameraToWorld.GetAxisZ();
        const float length = Magnitude(z);
        z = length > 0.00001f ? z / length : Vector3f(0.0f, 0.0f, 0.0f);
        // The view's z axis points backwards. A camera at z = 10 looking along +Z has z = (0, 0,
        // -1) and along = -10; near 0.3 and far 1000 give plane distances of -10.3 and 1010, and
        // baseDistance is 10.
        const float along = Dot(position, z);
        planes[4] = Plane(-z, along - m_NearClip);
        planes[5] = Plane(z, -along + m_FarClip);
        baseDistance = -along;
    }
    else
        baseDistance = planes[5].distance - m_FarClip;

    parameters.orthographic = m_Orthographic;
    parameters.fieldOfView = GetFov();
    parameters.orthographicSize = m_OrthographicSize;
    parameters.pixelHeight = int(GetPixelRect().height);
    SetCullingPlanes(parameters, planes, 6);
    parameters.cullingMask = m_CullingMask;
    if (m_LayerCullSpherical)
    {
        // Spherical culling gets the raw distances, so a zero reaches the culling code as zero.
        for (int i = 0; i < 32; ++i)
            parameters.layerFarDistances[i] = m_LayerCullDistances[i];
        parameters.layerCull = kLayerCullSpherical;
    }
    else
    {
        // Planar distances are on the scale of the far plane's distance term. With a baseDistance
        // of 10, a layer distance of 50 becomes 60, and a layer left at 0 uses the far clip.
        for (int i = 0; i < 32; ++i)
            parameters.layerFarDistances[i] =
                baseDistance + (m_LayerCullDistances[i] == 0.0f ? m_FarClip : m_LayerCullDistances[i]);
        parameters.layerCull = kLayerCullPlanar;
    }
}

namespace
{
// Stores pointers to the caller's arrays and copies no elements, so those arrays must stay in
// place until culling has finished with them.
RendererCullData ListOf(SceneNode* nodes, AABB* bounds, size_t count)
{
    RendererCullData data;
    data.nodes = nodes;
    data.bounds = bounds;
    data.count = count;
    return data;
}
}

// Runs one whole cull: guards, pre-cull callbacks, derived values, renderer lists, buffers, then
// the cull itself. An early return does not set results.isComplete, which RenderWithParams checks
// before it draws.
void Camera::CustomCull(const CullingParameters& parameters, CullResults& results)
{
    if (m_IsCulling)
    {
        ErrorStringObject("Recursive culling with the same camera is not possible.", GetInstanceID());
        return;
    }
    if (!IsValidToRender())
        return;

    MessageData noData;
    if (GetGameObjectPtr() != nullptr)
        GetGameObject().SendEngineMessage(kOnPreCull, noData);
    if (GetCameraScriptServices().fireOnPreCull != nullptr)
        GetCameraScriptServices().fireOnPreCull(*this);

    // After the callbacks: a pre-cull script that disables the camera stops it.
    const bool active = GetGameObjectPtr() != nullptr && GetGameObject().IsActiveInHierarchy() && GetEnabled();
    if (!active && (parameters.cullFlags & kCullFlagForceEvenIfCameraIsNotActive) == 0)
        return;

    // No path returns between here and the reset at the end; an early return added in between
    // would leave the camera refusing every later cull.
    m_IsCulling = true;
    results.cullingParameters = parameters;
    SceneCullingParameters& values = results.sceneCullParameters;
    const bool hasScene = HasRendererScene();
    // Occlusion data is asked for only when a scene exists and the flag is set; a null result
    // turns occlusion culling off for this cull.
    const RendererSceneOcclusionData* occlusion =
        hasScene && (parameters.cullFlags & kCullFlagOcclusionCull) != 0 ? GetRendererScene().GetBoundOcclusionData()
                                                                         : nullptr;
    // Runs after the pre-cull callbacks, so a camera they moved or reconfigured is culled from its
    // new state.
    CalculateCullingParameters(values);
    values.useOcclusionCulling = occlusion != nullptr;
    values.isMainCamera = true;
    values.cullShadowCasters = (parameters.cullFlags & kCullFlagNeedsShadowCasters) != 0;
    values.renderingPath = GetRenderingPath();
    // DoRender reads the path from the results, so drawing uses the path that was culled for even
    // if the setting changes in between.
    results.renderingPath = values.renderingPath;

    // The script culling groups of this camera come first.
    if (GetSceneCullingHooks().cullCullingGroups != nullptr)
        GetSceneCullingHooks().cullCullingGroups(results, *this);

    // Registrations and moved bounds before the scene is read.
    if (GetRenderManagerHooks().updatePendingRenderers != nullptr)
        GetRenderManagerHooks().updatePendingRenderers(false);
    if (hasScene)
    {
        RendererScene& scene = GetRendererScene();
        // Must come before the node and bounds pointers are taken, so that the lists describe the
        // updated bounds.
        scene.UpdateDirtyBounds();
        values.renderers[kCullListStatic] = ListOf(scene.GetNodes(), scene.GetBounds(), size_t(scene.GetStaticNodeCount()));
        values.renderers[kCullListDynamic] =
            ListOf(scene.GetDynamicNodes(), scene.GetDynamicBounds(), size_t(scene.GetDynamicNodeCount()));
        IntermediateRendererList& sceneList = scene.GetIntermediateRenderers();
        values.renderers[kCullListSceneIntermediate] =
            ListOf(sceneList.GetNodes(), sceneList.GetBounds(), sceneList.GetCount());
    }
    // The camera's own one-frame renderers are listed even when there is no renderer scene.
    IntermediateRendererList& ownList = GetCameraIntermediateRenderers(*this);
    values.renderers[kCullListCameraIntermediate] = ListOf(ownList.GetNodes(), ownList.GetBounds(), ownList.GetCount());
    values.renderers[kCullListModule] = RendererCullData();
    // Gets nothing but the results to work from, so every list above has to be in place first.
    AllocateVisibleBuffers(results);
    if (GetSceneCullingHooks().prepareLODArrays != nullptr)
        GetSceneCullingHooks().prepareLODArrays(results, *this);

    if (parameters.replacementShader != nullptr)
    {
        results.replacementShader = parameters.replacementShader;
        results.replacementTag = parameters.replacementTag;
    }
    else
    {
        // The camera's own replacement shader is held by instance ID. If it no longer resolves to
        // an object, the tag is dropped too and culling goes on without replacement.
        results.replacementShader = DereferenceInstanceID(m_ReplacementShader);
        results.replacementTag = results.replacementShader != nullptr ? m_ReplacementTag : -1;
    }

    CompleteCulling(results, *this);
    results.isComplete = true;
    m_IsCulling = false;
}
