#pragma once
// Shadow-map set-up: cascade splits, the map's size and format under the
// capability limits and the video-memory budget, and the light matrices
// (spot, the six point faces, directional cascades in an atlas).
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct QualitySetting;
struct ShadowCullData;

enum
{
    kMaxShadowCascades = 4,
    kShadowMapNoFormat = -1,
};

struct ShadowSplits
{
    int cascadeCount = 1;
    float distances[kMaxShadowCascades + 1] = {};
    float fractions[kMaxShadowCascades + 1] = {};
};
// directionalPerspective: a directional light seen by a perspective camera;
// screenSpace: the graphics settings' screen-space shadows switch.
ShadowSplits ComputeShadowSplits(const QualitySetting& quality, bool directionalPerspective, bool screenSpace,
                                 float nearClip, float shadowDistance);

// The light's own resolution, or the quality level's when it is -1.
int GetLightShadowResolution(int lightResolution, const QualitySetting& quality);

// What the size and format depend on.
struct ShadowMapSizeInput
{
    int lightType = 1;        // 0 spot, 1 directional, 2 point
    float viewportWidth = 0.0f, viewportHeight = 0.0f;
    float rectWidth = 1.0f, rectHeight = 1.0f; // the light's screen rectangle, fractions
    int resolution = 3;       // 0-3
    int cascadeCount = 1;
    float videoMemoryMB = 0.0f; // 0: unknown
    int64_t usedMemoryBytes = 0; // textures and render textures the device accounts
    int maxTextureSize = 4096;
    int maxCubeMapSize = 2048;
    bool hasRenderToCubemap = true;
    bool hasNativeShadowMap = false;
    const bool* renderableFormats = nullptr; // indexed by render-texture format; null: all
};
struct ShadowMapSize
{
    int width = 0, height = 0;
    int format = kShadowMapNoFormat;
    bool cube = false;
};
// False (no shadow) when no format fits or the budget leaves less than 5x5.
// An unknown video memory (0 MB) budgets from 256 MB and warns once.
bool ComputeShadowMapSize(const ShadowMapSizeInput& input, ShadowMapSize& out);

// Maps clip x, y, z from -1..1 to 0..1.
Matrix4x4f GetShadowTextureMatrix();
// Spot: near = max(light's shadow near plane, min(range x 0.01, 0.1)).
float GetLocalShadowNearPlane(float lightNearPlane, float range);
void ComputeSpotShadowMatrices(const Matrix4x4f& worldToLight, float cotanHalfAngle, float nearPlane, float range,
                               Matrix4x4f& view, Matrix4x4f& projection, Matrix4x4f& worldToShadow);
// Face k of a point light's cube: view, projection and its look direction.
void ComputePointFaceMatrices(int face, const Vector3f& position, float nearPlane, float range, Matrix4x4f& view,
                              Matrix4x4f& projection, Vector3f& direction);

// One directional cascade.
struct ShadowCascadeRecord
{
    bool valid = false;
    Matrix4x4f view = Matrix4x4f::identity;
    Matrix4x4f projection = Matrix4x4f::identity;
    Matrix4x4f worldToShadow = Matrix4x4f::identity; // before the atlas placement
    float texelSizeX = 0.0f, texelSizeY = 0.0f;
    Vector3f sphereCenter = Vector3f(0.0f, 0.0f, 0.0f);
    float sphereRadius = -1e9f;
};
struct DirectionalShadowInput
{
    Vector3f right, up, direction;   // the light's axes
    Vector3f casterMin, casterMax;   // empty when min > max
    Vector3f receiverMin, receiverMax;
    int shadowProjection = 1;        // 0 close fit, 1 stable fit
    float nearPlaneOffset = 2.0f;
    int width = 0, height = 0;       // the whole map
};
// Tile layout of n cascades: 4 -> 2x2, 2 -> 2x1, else 1x1.
void GetCascadeLayout(int cascadeCount, int& columns, int& rows);
void ComputeDirectionalCascades(const DirectionalShadowInput& input, const ShadowCullData& cullData,
                                const ShadowSplits& splits, ShadowCascadeRecord cascades[kMaxShadowCascades]);
// The atlas placement into out[4]; slots without a valid cascade take the
// lowest valid one's matrix (slot 3's when none below 3 is valid).
void PlaceShadowCascades(const ShadowCascadeRecord cascades[kMaxShadowCascades], int cascadeCount,
                         Matrix4x4f out[kMaxShadowCascades]);
