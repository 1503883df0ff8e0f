/*
 * Holds the arithmetic behind shadow maps: cascade split distances, map size within a memory
 * budget, and the view, projection and texture matrices for each light type. Directional lights
 * take the longest path: the splits cut the camera frustum into slices, ComputeDirectionalCascades
 * fits an orthographic box to each, and PlaceShadowCascades moves the results into their atlas
 * tiles. GetCascadeLayout defines the tile grid for both steps, so fit and placement agree. Apart
 * from a flag that limits one warning to a single time, results depend on the arguments and the
 * device queries alone.
 */
#include "Runtime/RenderLoops/ShadowMaps.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Frustum.h"
#include "Runtime/RenderLoops/ShadowCulling.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TextureFormat.h"

// More than one cascade needs a directional light, a perspective camera and screen-space shadows
// together. Distances run linearly between the near clip and the shadow distance: near 0.3,
// distance 100 and fraction 0.25 give 25.225.
ShadowSplits ComputeShadowSplits(const QualitySetting& quality, bool directionalPerspective, bool screenSpace,
                                 float nearClip, float shadowDistance)
{
    ShadowSplits splits;
    int n = directionalPerspective && screenSpace ? quality.shadowCascades : 1;
    // The quality settings clamp the count to 1, 2 or 4.
    if (n != 1 && n != 2 && n != 4)
        AssertString("Shadow cascade count other than 1, 2 or 4");
    // Rounds an unexpected count down to a supported one, with 1 as the floor: 3 becomes 2, 7
    // becomes 4 and 0 becomes 1.
    n = n >= 4 ? 4 : (n >= 2 ? 2 : 1);
    splits.cascadeCount = n;
    splits.fractions[0] = 0.0f;
    splits.fractions[n] = 1.0f;
    if (n == 4)
    {
        splits.fractions[1] = quality.shadowCascade4Split.x;
        splits.fractions[2] = quality.shadowCascade4Split.y;
        splits.fractions[3] = quality.shadowCascade4Split.z;
    }
    else if (n == 2)
        splits.fractions[1] = quality.shadowCascade2Split;
    for (int k = 0; k <= n; ++k)
        splits.distances[k] = nearClip + (shadowDistance - nearClip) * splits.fractions[k];
    // Slots past the last cascade keep growing by 1%, so the distances stay in rising order: one
    // cascade ending at 100 is followed by 101 and 102.01.
    for (int k = n + 1; k <= kMaxShadowCascades; ++k)
    {
        splits.distances[k] = splits.distances[k - 1] * 1.01f;
        splits.fractions[k] = splits.fractions[k - 1] * 1.01f;
    }
    return splits;
}

int GetLightShadowResolution(int lightResolution, const QualitySetting& quality)
{
    // -1 on the light means that it follows the quality setting.
    return lightResolution == -1 ? quality.shadowResolution : lightResolution;
}

namespace
{
// Rounds up and leaves exact powers alone: 1000 and 1024 both give 1024, and anything below 2
// gives 1. The cap at 1 << 30 stops the shift before it overflows.
int NextPowerOfTwo(int value)
{
    int p = 1;
    while (p < value && p < (1 << 30))
        p <<= 1;
    return p;
}

bool Renderable(const ShadowMapSizeInput& input, int format)
{
    // A null table means that every format counts as renderable.
    return input.renderableFormats == nullptr || input.renderableFormats[format];
}

const float kUnknownVideoMemoryMB = 256.0f;
std::atomic<bool> s_WarnedUnknownMemory(false);
}

// Picks a power-of-two size from the screen area, lowers it by the resolution level, clamps it to
// the device, then halves it until it fits the memory budget. False means no map: cube maps
// unsupported, no cube format, or a result of 4 texels or fewer on a side.
bool ComputeShadowMapSize(const ShadowMapSizeInput& input, ShadowMapSize& out)
{
    const bool large = input.videoMemoryMB >= 480.0f;
    // Resolution 3 keeps the full size and each level below halves it, down to an eighth at 0.
    const int shift = 3 - input.resolution;
    int s;
    if (input.lightType == kShadowLightDirectional)
    {
        const int limit = std::min(large ? 4096 : 2048, input.maxTextureSize);
        // A 1920-wide viewport gives about 7296, rounded up to 8192; resolution 2 halves that to
        // 4096, which the smaller limit cuts to 2048.
        s = NextPowerOfTwo(int(int(std::max(input.viewportWidth, input.viewportHeight)) * 3.8f)) >> shift;
        s = s < 32 ? 32 : std::min(limit, s);
    }
    else if (input.lightType == kShadowLightSpot || input.lightType == kShadowLightPoint)
    {
        const bool spot = input.lightType == kShadowLightSpot;
        const int limit = spot ? std::min(large ? 2048 : 1024, input.maxTextureSize)
                               : std::min(large ? 1024 : 512, input.maxCubeMapSize);
        // The rect is the light's share of the viewport. A share of 960 pixels asks for 1920, so
        // 2048, on a spot light, but 1024 per cube face on a point light, before the resolution
        // shift.
        const float extent =
            std::max(input.rectWidth * input.viewportWidth, input.rectHeight * input.viewportHeight) * (spot ? 2.0f : 1.0f);
        s = NextPowerOfTwo(int(extent)) >> shift;
        s = s < 16 ? 16 : std::min(limit, s);
    }
    else
        s = 128;
    out = ShadowMapSize();
    out.width = out.height = s;

    if (input.lightType == kShadowLightPoint)
    {
        if (!input.hasRenderToCubemap)
            return false;
        out.cube = true;
        const int candidates[3] = {14, 12, 15};
        // The order is the preference: the first renderable format wins, and with none the light
        // gets no map.
        for (int format : candidates)
            if (Renderable(input, format))
            {
                out.format = format;
                break;
            }
        if (out.format == kShadowMapNoFormat)
            return false;
    }
    else
    {
        // Two cascades lie side by side, so half the height keeps their tiles square.
        if (input.cascadeCount == 2)
            out.height /= 2;
        out.format = input.hasNativeShadowMap ? kRTFormatShadowMap : kRTFormatDepth;
    }

    float memoryMB = input.videoMemoryMB;
    if (memoryMB <= 0.0f)
    {
        // An unreadable video memory would halve every map away.
        memoryMB = kUnknownVideoMemoryMB;
        if (!s_WarnedUnknownMemory.exchange(true))
            WarningString("Video memory size is unknown; shadow maps are budgeted for 256 MB.");
    }
    // In kilobytes, 30% of the memory not yet in use: 1024 MB with 200 MB used leaves about 253132
    // KB. It turns negative when more is used than the device reports.
    const int budget = int((int(memoryMB * 1024.0f) - int(input.usedMemoryBytes / 1024)) * 0.3f);
    // Counts colour and depth together, six times over for a cube. The 64-bit product keeps large
    // cubes from overflowing before the division.
    auto sizeKB = [&](int w, int h) {
        const int64_t bytes =
            int64_t(RenderTexture::GetMemorySize(w, h, 1, out.format, kDepthFormat16, 2, false));
        return int((out.cube ? bytes * 6 : bytes) / 1024);
    };
    // A budget of zero or less cannot be met, so the loop also needs the size test to end. That
    // exit leaves a side of 4 or less, which the return rejects: 64 goes through 32, 16 and 8 to
    // 4.
    while (sizeKB(out.width, out.height) >= budget)
    {
        const int previousWidth = out.width, previousHeight = out.height;
        out.width /= 2;
        out.height /= 2;
        if (previousHeight < 10 || previousWidth <= 9)
            break;
    }
    return !(out.width < 5 || out.height <= 4);
}

// Maps clip space from -1..1 to texture space 0..1 as 0.5 * v + 0.5 on x, y and depth; -1 becomes
// 0 and 0 becomes 0.5.
Matrix4x4f GetShadowTextureMatrix()
{
    Matrix4x4f t = Matrix4x4f::identity;
    for (int i = 0; i < 3; ++i)
    {
        t.Get(i, i) = 0.5f;
        t.Get(i, 3) = 0.5f;
    }
    return t;
}

float GetLocalShadowNearPlane(float lightNearPlane, float range)
{
    // Keeps the near plane off zero, which a perspective projection cannot take. The floor is 1%
    // of the range up to 0.1: range 5 gives 0.05, range 50 gives 0.1.
    return std::max(lightNearPlane, std::min(range * 0.01f, 0.1f));
}

void ComputeSpotShadowMatrices(const Matrix4x4f& worldToLight, float cotanHalfAngle, float nearPlane, float range,
                               Matrix4x4f& view, Matrix4x4f& projection, Matrix4x4f& worldToShadow)
{
    // The light shines along +z in its own space while the projection looks along -z, so z is
    // negated between the two.
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    view = flip * worldToLight;
    projection.SetPerspectiveCotan(cotanHalfAngle, nearPlane, range);
    worldToShadow = GetShadowTextureMatrix() * projection * view;
}

// The face must be 0 to 5, as it indexes the table unchecked. Six square 90-degree views meet at
// their edges and cover every direction around the light.
void ComputePointFaceMatrices(int face, const Vector3f& position, float nearPlane, float range, Matrix4x4f& view,
                              Matrix4x4f& projection, Vector3f& direction)
{
    // Each row of nine is a rotation: right, up and back. The viewing direction is minus the last
    // three, so face 0 with (-1, 0, 0) looks along +x; the order is +x, -x, +y, -y, +z, -z.
    static const float axes[6][9] = {
        {0, 0, -1, 0, -1, 0, -1, 0, 0}, {0, 0, 1, 0, -1, 0, 1, 0, 0},  {1, 0, 0, 0, 0, 1, 0, -1, 0},
        {1, 0, 0, 0, 0, -1, 0, 1, 0},   {1, 0, 0, 0, -1, 0, 0, 0, -1}, {-1, 0, 0, 0, -1, 0, 0, 0, 1},
    };
    const float* a = axes[face];
    Matrix4x4f rotation = Matrix4x4f::identity;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            rotation.Get(row, column) = a[row * 3 + column];
    Matrix4x4f translation;
    translation.SetTranslate(-position);
    view = rotation * translation;
    direction = -Vector3f(a[6], a[7], a[8]);
    // The far plane lies 1% beyond the range, so casters right at the range are not clipped.
    projection.SetPerspective(90.0f, 1.0f, nearPlane, range * 1.01f);
}

void GetCascadeLayout(int cascadeCount, int& columns, int& rows)
{
    columns = cascadeCount == 4 || cascadeCount == 2 ? 2 : 1;
    rows = cascadeCount == 4 ? 2 : 1;
}

namespace
{
// Gives a skipped cascade a harmless orthographic projection, so its matrices can still be used in
// arithmetic.
void MarkInvalid(ShadowCascadeRecord& cascade)
{
    cascade = ShadowCascadeRecord();
    cascade.projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
}
}

// For each slice: find its footprint across the light, find the depth range along the light, snap
// the centre, then build the matrices. The stable fit takes a sphere around the slice, while the
// close fit takes the points clipped to the receivers. Right, up and direction must be unit
// vectors at right angles, since dot products with them serve as coordinates.
void ComputeDirectionalCascades(const DirectionalShadowInput& input, const ShadowCullData& cullData,
                                const ShadowSplits& splits, ShadowCascadeRecord cascades[kMaxShadowCascades])
{
    int columns, rows;
    GetCascadeLayout(splits.cascadeCount, columns, rows);
    const int tileWidth = input.width / columns, tileHeight = input.height / rows;
    // An empty box has its minimum above its maximum; one axis is enough to tell.
    const bool casterEmpty = input.casterMin.x > input.casterMax.x;
    const bool stable = input.shadowProjection != 0;
    const float nearDistance = cullData.projectionNear, farDistance = cullData.projectionFar;

    Vector3f corners[8];
    float sigma = 1.0f;
    if (stable)
    {
        Matrix4x4f projection, inverse;
        projection.SetPerspective(cullData.fieldOfView, cullData.aspect, nearDistance, farDistance);
        InvertMatrix4x4(projection, inverse);
        // The far corner is a homogeneous point: divide by w.
        const Vector4f farCorner = inverse.MultiplyVector4(Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
        const Vector3f corner = Vector3f(farCorner.x, farCorner.y, farCorner.z) / farCorner.w;
        const float k = Magnitude(corner) / farDistance;
        const float f = GetShadowSphereOffsetFactor(cullData.orthographic, cullData.fieldOfView);
        // Solves for where a frustum corner ray leaves a sphere centred at f times the shadow
        // distance with radius 1 - f times it. k is the corner ray's length per unit of depth.
        // With f = 0.5 and k = 1.2 sigma is 0.694, so slices end at 69.4 for a distance of 100 and
        // their corners stay within the sphere.
        sigma = (f + std::sqrt(f * f + k * k * (1.0f - f) * (1.0f - f) - k * k * f * f)) / (k * k);
    }
    GetFrustumCorners(cullData.clipToWorld, corners);

    // Turns the shadow distance into a share of the near-to-far range, the unit in which the
    // corners are interpolated: near 0.3, far 1000, distance 100 and sigma 1 give about 0.0997.
    const float r = (cullData.shadowDistance * sigma - nearDistance) / (farDistance - nearDistance);
    for (int c = 0; c < kMaxShadowCascades; ++c)
        MarkInvalid(cascades[c]);
    for (int c = 0; c < splits.cascadeCount; ++c)
    {
        ShadowCascadeRecord& cascade = cascades[c];
        // Without casters, or with a range ending at the near plane, the cascade stays marked
        // invalid.
        if (casterEmpty || r <= 1e-5f)
            continue;
        Vector3f slice[8];
        InterpolateFrustumCorners(corners, r * splits.fractions[c], r * splits.fractions[c + 1], slice);
        // The close fit covers only the part of the slice inside the
        // receivers' box; a slice that misses the box casts into nothing.
        dynamic_array<Vector3f, kMemShadow> clipped;
        if (!stable)
        {
            CalculateBoxClippedExtrudedPoints(slice, input.direction, MinMaxAABB(input.receiverMin, input.receiverMax),
                                              clipped);
            if (clipped.empty())
                continue;
        }

        // Depth has to cover casters and receivers alike, so the two boxes are merged.
        Vector3f boundsMin = input.casterMin, boundsMax = input.casterMax;
        boundsMin = Vector3f(std::min(boundsMin.x, input.receiverMin.x), std::min(boundsMin.y, input.receiverMin.y),
                             std::min(boundsMin.z, input.receiverMin.z));
        boundsMax = Vector3f(std::max(boundsMax.x, input.receiverMax.x), std::max(boundsMax.y, input.receiverMax.y),
                             std::max(boundsMax.z, input.receiverMax.z));
        const Vector3f casterCenter = (input.casterMin + input.casterMax) * 0.5f;
        // A temporary origin, 0.6 of the casters' diagonal back along the light. The final eye is
        // placed from the measured depths further down.
        const Vector3f eye0 =
            casterCenter - input.direction * (Magnitude(input.casterMax - input.casterMin) * 0.5f * 1.2f);
        float depthMin = 1e30f, depthMax = -1e30f;
        for (int i = 0; i < 8; ++i)
        {
            // The bits of i choose the corner: i = 5 takes maximum x, minimum y and maximum z.
            const Vector3f p((i & 1) ? boundsMax.x : boundsMin.x, (i & 2) ? boundsMax.y : boundsMin.y,
                             (i & 4) ? boundsMax.z : boundsMin.z);
            const float d = Dot(p - eye0, input.direction);
            depthMin = std::min(depthMin, d);
            depthMax = std::max(depthMax, d);
        }
        const float depthMid = (depthMin + depthMax) * 0.5f, h = (depthMax - depthMin) * 0.5f;

        float xMin, xMax, yMin, yMax;
        if (stable)
        {
            // The sphere keeps its size as the camera turns, so the texel size stays constant and
            // snapping can hold the map still.
            const Sphere sphere = CalculateFrustumBoundingSphere(slice);
            const Vector3f local = sphere.center - eye0;
            const float cx = Dot(local, input.right), cy = Dot(local, input.up);
            const float radius = sphere.radius;
            xMin = cx - radius;
            xMax = cx + radius;
            yMin = cy - radius;
            yMax = cy + radius;
            cascade.sphereCenter = sphere.center;
            cascade.sphereRadius = radius;
        }
        else
        {
            xMin = yMin = 1e30f;
            xMax = yMax = -1e30f;
            for (const Vector3f& p : clipped)
            {
                const float x = Dot(p - eye0, input.right), y = Dot(p - eye0, input.up);
                xMin = std::min(xMin, x);
                xMax = std::max(xMax, x);
                yMin = std::min(yMin, y);
                yMax = std::max(yMax, y);
            }
            // The close fit has no sphere, and CullCascadeCasters skips its sphere test in this
            // mode.
            cascade.sphereCenter = Vector3f(0.0f, 0.0f, 0.0f);
            cascade.sphereRadius = -1e9f;
        }
        float width = xMax - xMin, height = yMax - yMin;
        if (splits.cascadeCount >= 2)
        {
            // Adds ten texels per axis, five on each side, to keep the slice clear of the
            // neighbouring tiles: 20 units over 1024 texels become about 20.2.
            width += width / float(tileWidth) * 10.0f;
            height += height / float(tileHeight) * 10.0f;
        }
        cascade.texelSizeX = width / float(tileWidth);
        cascade.texelSizeY = height / float(tileHeight);

        Vector3f center = eye0 + input.right * ((xMin + xMax) * 0.5f) + input.up * ((yMin + yMax) * 0.5f) +
                          input.direction * depthMid;
        // Snap to whole texels so the map does not swim as the camera moves.
        const double snapX = std::fmod(double(Dot(center, input.right)), double(cascade.texelSizeX));
        const double snapY = std::fmod(double(Dot(center, input.up)), double(cascade.texelSizeY));
        // Removing the remainder moves the centre by less than a texel: 10.6 with a texel of 0.25
        // becomes 10.5. Depth along the light is unaffected.
        center = center - input.right * float(snapX) - input.up * float(snapY);
        const Vector3f eye = center - input.direction * (h * 1.1f);

        // The eye sits 1.1 h before the middle, so the contents span 0.1 h to 2.1 h, within the
        // far plane at 2.2 h. For h = 50 that is 5 to 105 between planes at 5 and 110. A positive
        // offset pulls the near plane towards the light to take in more casters.
        const float nearPlane = h * 0.1f - std::max(input.nearPlaneOffset, 0.0f);
        const float farPlane = h * 2.2f;
        cascade.projection.SetOrtho(-width * 0.5f, width * 0.5f, -height * 0.5f, height * 0.5f, nearPlane, farPlane);
        // World to light: rows right, up, -direction, then the eye.
        Matrix4x4f rotation = Matrix4x4f::identity;
        const Vector3f back = -input.direction;
        for (int column = 0; column < 3; ++column)
        {
            rotation.Get(0, column) = (&input.right.x)[column];
            rotation.Get(1, column) = (&input.up.x)[column];
            rotation.Get(2, column) = (&back.x)[column];
        }
        Matrix4x4f translation;
        translation.SetTranslate(-eye);
        cascade.view = rotation * translation;
        cascade.worldToShadow = GetShadowTextureMatrix() * cascade.projection * cascade.view;
        cascade.valid = true;
    }
}

// Shrinks each valid cascade's 0..1 texture space into its tile. Every slot ends up filled, so a
// lookup in an unused one still reads a defined matrix.
void PlaceShadowCascades(const ShadowCascadeRecord cascades[kMaxShadowCascades], int cascadeCount,
                         Matrix4x4f out[kMaxShadowCascades])
{
    int columns, rows;
    GetCascadeLayout(cascadeCount, columns, rows);
    // Stays at 3 when no cascade is valid; slot 3 is then zero and so are all the copies taken
    // from it.
    int lowest = 3;
    for (int c = 0; c < kMaxShadowCascades; ++c)
    {
        const bool valid = c < cascadeCount && cascades[c].valid;
        if (!valid)
        {
            for (int i = 0; i < 16; ++i)
                out[c][i] = 0.0f;
            continue;
        }
        if (c < lowest)
            lowest = c;
        Matrix4x4f atlas = Matrix4x4f::identity;
        atlas.Get(0, 0) = 1.0f / float(columns);
        atlas.Get(1, 1) = 1.0f / float(rows);
        // Cascade 3 of four is column 1, row 1: scale 0.5 and offset 0.5, so u = 0.5 lands at
        // 0.75.
        atlas.Get(0, 3) = float(c % columns) / float(columns);
        atlas.Get(1, 3) = float(c / columns) / float(rows);
        out[c] = atlas * cascades[c].worldToShadow;
    }
    // A second pass, because the lowest valid cascade is known only after the first. If just 1 and
    // 2 are valid, slots 0 and 3 receive cascade 1's matrix.
    for (int c = 0; c < kMaxShadowCascades; ++c)
        if (!(c < cascadeCount && cascades[c].valid))
            out[c] = out[lowest];
}
