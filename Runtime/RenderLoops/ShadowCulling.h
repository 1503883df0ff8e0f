#pragma once
// Shadow caster culling: the per-camera data every shadow of a camera
// shares (shadow planes, cull sphere, shadow distance), the caster planes of
// one light (the view volume plus its silhouette as seen from the light),
// and the caster test chain over one renderer list.
#include <cstddef>
#include <cstdint>

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Vector3.h"

struct QualitySetting;

enum
{
    kMaxShadowCasterPlanes = 10,
    kMinRenderersPerShadowCullingJob = 4096,
};

enum ShadowLightType
{
    kShadowLightSpot = 0,
    kShadowLightDirectional = 1,
    kShadowLightPoint = 2,
    kShadowLightArea = 3,
};

// What shadow culling reads of a camera.
struct ShadowCameraValues
{
    Matrix4x4f worldToClip = Matrix4x4f::identity;
    Matrix4x4f worldToCamera = Matrix4x4f::identity;
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f cameraToWorldAxisZ = Vector3f(0.0f, 0.0f, 1.0f); // the view looks along its negation
    bool orthographic = false;
    float fieldOfView = 60.0f;
    float aspect = 1.0f;
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    float projectionNear = 0.3f;
    float projectionFar = 1000.0f;
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    float layerCullDistances[32] = {};
    bool layerCullSpherical = false;
};

struct ShadowCullData
{
    Matrix4x4f clipToWorld;
    Matrix4x4f shadowWorldToClip;
    Matrix4x4f cameraWorldToClip;
    Vector3f eyePosition;
    Vector3f viewDirection;
    float viewportWidth, viewportHeight;
    float layerCullDistances[32];
    bool layerCullSpherical;
    float farPlaneBase;
    Plane cameraPlanes[6];
    Plane shadowPlanes[6];
    Vector3f cullSphereCenter;
    float cullSphereRadius, cullSphereRadiusSq;
    bool useCullSphere;
    float shadowDistance;
    float projectionNear, projectionFar;
    float farPlaneScale;
    bool orthographic;
    float fieldOfView, aspect, nearClip, farClip;
    bool rebuiltProjection; // the camera's projection was oblique or off-centre
};

// f of the cull sphere: 0.4 for orthographic, else 0.4 x clamp(1 - fov / 180, 0, 1).
float GetShadowSphereOffsetFactor(bool orthographic, float fieldOfView);
// Moves center along the view and sets distance to the sphere radius when
// the stable fit is on (shadowProjection != 0); answers whether it applies.
bool ComputeStableShadowSphere(const ShadowCameraValues& camera, int shadowProjection, Vector3f& center,
                               float& distance);
void SetupShadowCullData(const ShadowCameraValues& camera, const QualitySetting& quality, ShadowCullData& out);

// Up to 10 caster planes of the 6 input planes (left, right, bottom, top,
// near, far) seen from a light: lightVector is the direction of a
// directional light, else the light's position. Answers the plane count.
int BuildShadowCasterPlanes(bool orthographic, const Plane input[6], const Matrix4x4f& clipToWorld,
                            const Vector3f& eye, int lightType, const Vector3f& lightVector,
                            Plane out[kMaxShadowCasterPlanes], const bool disabled[6], float nearFactor,
                            float farFactor);

// One light of the caster culling.
struct ShadowCasterLight
{
    int type = kShadowLightDirectional;
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f direction = Vector3f(0.0f, 0.0f, 1.0f);
    float range = 10.0f;
    float cotanHalfSpotAngle = 1.0f;
    Matrix4x4f worldToLight = Matrix4x4f::identity;
    uint32_t cullingMask = ~0u;
    bool bakedAndRealtime = false;
};

// One light's casters over the camera's visible-or-not renderer lists.
struct ShadowCasterLists
{
    VisibleIndices lists[kCullListCount];
    SceneCullingParameters lightParameters; // holds the first six caster planes
    Plane casterPlanes[kMaxShadowCasterPlanes];
    int casterPlaneCount = 0;
    int jobCount = 0; // range jobs the culling used (for inspection)
};

// Fills the light's parameters (caster planes, camera matrix and eye).
void PrepareLightCasterCulling(const ShadowCasterLight& light, const ShadowCullData& cullData,
                               const SceneCullingParameters& camera, ShadowCasterLists& out);
// Culls the casters of every non-empty renderer list of camera into
// out.lists (indices allocated to each list's size; the caller frees them
// with FreeShadowCasterLists). Ranges of at least 4096 renderers run as
// jobs; the call returns when they are done.
void CullLightShadowCasters(const ShadowCasterLight& light, const ShadowCullData& cullData,
                            const SceneCullingParameters& camera, ShadowCasterLists& out);
void FreeShadowCasterLists(ShadowCasterLists& lists);
