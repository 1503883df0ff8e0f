/*
 * Checks the shadow map code on the CPU with hand-worked numbers: how the view range is split into
 * cascades, how large a map a light gets and in which format, and which matrices take world points
 * into the map. The checks follow the order in which a shadow map is prepared, from splits and
 * size to face, spot and cascade matrices. Helpers in unnamed namespaces build the inputs, so each
 * case states only the values it varies. The directional tests share one helper that chains cull
 * data, splits and cascade fitting, since each step consumes the result of the one before.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/RenderLoops/ShadowCulling.h"
#include "Runtime/RenderLoops/ShadowMaps.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Textures/TextureFormat.h"

TEST(ShadowSplits, CascadeDistances)
{
    QualitySetting quality;
    quality.shadowCascades = 4;
    quality.shadowCascade4Split = Vector3f(0.1f, 0.25f, 0.5f);
    const float nearClip = 0.5f, distance = 40.5f;
    ShadowSplits splits = ComputeShadowSplits(quality, true, true, nearClip, distance);
    ASSERT_EQ(splits.cascadeCount, 4);
    const float expected[5] = {0.5f, 0.5f + 40.0f * 0.1f, 0.5f + 40.0f * 0.25f, 0.5f + 40.0f * 0.5f, 40.5f};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(splits.distances[k], expected[k], 1e-4f) << k;

    // Without screen-space shadows, and for an orthographic camera (or any
    // other light), one cascade; the rest continue by 1.01.
    for (bool directionalPerspective : {true, false})
    {
        // The two flags are passed as opposites, so each pass sets just one of them. Neither alone
        // may yield several cascades, even though the quality setting still asks for four.
        splits = ComputeShadowSplits(quality, directionalPerspective, !directionalPerspective, nearClip, distance);
        ASSERT_EQ(splits.cascadeCount, 1);
        EXPECT_FLOAT_EQ(splits.distances[1], distance);
        // Entries past the last cascade must keep growing: 40.5 is followed by about 40.905,
        // 41.314 and 41.727. The last has a looser tolerance because rounding builds up over the
        // repeated products.
        EXPECT_NEAR(splits.distances[2], distance * 1.01f, 1e-4f);
        EXPECT_NEAR(splits.distances[3], distance * 1.01f * 1.01f, 1e-4f);
        EXPECT_NEAR(splits.distances[4], distance * 1.01f * 1.01f * 1.01f, 1e-3f);
    }
    quality.shadowCascades = 2;
    quality.shadowCascade2Split = 0.25f;
    splits = ComputeShadowSplits(quality, true, true, nearClip, distance);
    EXPECT_EQ(splits.cascadeCount, 2);
    // A quarter of the 40 unit range past the near clip: 0.5 + 40 * 0.25 = 10.5.
    EXPECT_NEAR(splits.distances[1], 10.5f, 1e-4f);
}

namespace
{
// Fills in a square viewport and texture limits of 8192, above every size expected here, so that
// memory, resolution and light type decide the result. Fields not set here keep the defaults of
// ShadowMapSizeInput, and tests that need others change them afterwards.
ShadowMapSizeInput MakeShadowSizeInput(int type, float viewport, int resolution, int cascades, float vram)
{
    ShadowMapSizeInput input;
    input.lightType = type;
    input.viewportWidth = input.viewportHeight = viewport;
    input.resolution = resolution;
    input.cascadeCount = cascades;
    input.videoMemoryMB = vram;
    input.maxTextureSize = 8192;
    input.maxCubeMapSize = 8192;
    return input;
}
}

TEST(ShadowMapSize, SizeTable)
{
    struct Case
    {
        const char* name;
        int type;
        float viewport;
        int resolution, cascades;
        float vram;
        int width, height;
    };
    // Rows differ in few inputs so that one rule shows at a time. A 256 viewport gives 1024 at
    // resolution 3, and 1024 >> 3 = 128 at resolution 0. With 256 MB the cap halves from
    // directional (2048) to spot (1024) to point (512). The 8 pixel viewport ends up at the
    // minimum for its light type.
    const Case cases[] = {
        {"2 cascades halve the height", kShadowLightDirectional, 1024, 3, 2, 1024, 4096, 2048},
        {"2 cascades, small memory", kShadowLightDirectional, 1024, 3, 2, 256, 2048, 1024},
        {"directional capped by small memory", kShadowLightDirectional, 2048, 3, 1, 256, 2048, 2048},
        {"spot capped by small memory", kShadowLightSpot, 2048, 3, 1, 256, 1024, 1024},
        {"point capped by small memory", kShadowLightPoint, 2048, 3, 1, 256, 512, 512},
        {"resolution 0 shifts by 3", kShadowLightDirectional, 256, 0, 1, 1024, 128, 128},
        {"resolution 3 does not shift", kShadowLightDirectional, 256, 3, 1, 1024, 1024, 1024},
        {"directional minimum 32", kShadowLightDirectional, 8, 0, 1, 1024, 32, 32},
        {"spot minimum 16", kShadowLightSpot, 8, 0, 1, 1024, 16, 16},
        {"point minimum 16", kShadowLightPoint, 8, 0, 1, 1024, 16, 16},
        {"area 128", kShadowLightArea, 2048, 3, 1, 1024, 128, 128},
    };
    for (const Case& c : cases)
    {
        ShadowMapSize size;
        // Asserted rather than expected, because the size is only worth comparing after a
        // successful call.
        ASSERT_TRUE(ComputeShadowMapSize(MakeShadowSizeInput(c.type, c.viewport, c.resolution, c.cascades, c.vram), size))
            << c.name;
        EXPECT_EQ(size.width, c.width) << c.name;
        EXPECT_EQ(size.height, c.height) << c.name;
        EXPECT_EQ(size.cube, c.type == kShadowLightPoint) << c.name;
    }
    int columns, rows;
    GetCascadeLayout(2, columns, rows);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 1); // 2048 x 1024 into two 1024 tiles
}

TEST(ShadowMapSize, FormatsAndBudget)
{
    ShadowMapSize size;
    ShadowMapSizeInput input = MakeShadowSizeInput(kShadowLightPoint, 512, 3, 1, 1024);
    input.hasRenderToCubemap = false;
    EXPECT_FALSE(ComputeShadowMapSize(input, size));
    input.hasRenderToCubemap = true;
    // With a format table supplied but no entry set, there is nothing to render into and the call
    // must fail. The input refers to this local array, so the entries switched on below take
    // effect without assigning it again.
    bool renderable[kRenderTextureFormatCount] = {};
    input.renderableFormats = renderable;
    EXPECT_FALSE(ComputeShadowMapSize(input, size));
    // Both entries are usable, so the result also pins the preference: 12 wins over 15.
    renderable[12] = renderable[15] = true;
    ASSERT_TRUE(ComputeShadowMapSize(input, size));
    EXPECT_EQ(size.format, 12);

    // A fresh input drops the format table and cube map settings of the point light case above.
    input = MakeShadowSizeInput(kShadowLightDirectional, 512, 3, 1, 1024);
    input.hasNativeShadowMap = true;
    ASSERT_TRUE(ComputeShadowMapSize(input, size));
    EXPECT_EQ(size.format, kRTFormatShadowMap);
    input.hasNativeShadowMap = false;
    ASSERT_TRUE(ComputeShadowMapSize(input, size));
    EXPECT_EQ(size.format, kRTFormatDepth);

    // A budget of 30 % of 16 MB halves a 2048 map; nothing left: no shadow.
    input = MakeShadowSizeInput(kShadowLightDirectional, 1024, 3, 1, 16);
    // The budget is 4.8 MB, about 5.0 million bytes. A 2048 x 2048 map has about 4.2 million
    // texels, so at two bytes or more per texel it does not fit.
    ASSERT_TRUE(ComputeShadowMapSize(input, size));
    EXPECT_LT(size.width, 2048);
    EXPECT_EQ(size.width, size.height);
    input.usedMemoryBytes = int64_t(16) * 1024 * 1024;
    EXPECT_FALSE(ComputeShadowMapSize(input, size));
}

TEST(ShadowMapSize, UnknownVideoMemoryStillGivesAMap)
{
    // Created before the first call so that it sees the message. Zero video memory stands for an
    // unknown size: both calls must still succeed, but the warning may appear only once.
    LogCapture log;
    ShadowMapSize size;
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(ComputeShadowMapSize(MakeShadowSizeInput(kShadowLightDirectional, 1024, 3, 1, 0.0f), size));
        EXPECT_EQ(size.width, 2048);
    }
    EXPECT_EQ(log.CountContaining("Video memory size is unknown"), 1u);
}

namespace
{
// Compares the length of the difference, not each component, so the tolerance bounds the total
// distance.
bool NearVector(const Vector3f& a, const Vector3f& b, float tolerance = 1e-4f)
{
    return Magnitude(a - b) <= tolerance;
}
}

TEST(ShadowMatrices, PointFacesLookAlongTheirAxes)
{
    const Vector3f position(1, 2, 3);
    const Vector3f looks[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                               Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    for (int face = 0; face < 6; ++face)
    {
        Matrix4x4f view, projection;
        Vector3f direction;
        ComputePointFaceMatrices(face, position, 0.1f, 10.0f, view, projection, direction);
        // Faces are numbered +x, -x, +y, -y, +z, -z. View space looks down -z, so a point 5 units
        // ahead must land on (0, 0, -5) for each face.
        EXPECT_TRUE(NearVector(direction, looks[face])) << face;
        // A point ahead of the face lands in the middle of its view.
        const Vector3f ahead = view.MultiplyPoint3(position + looks[face] * 5.0f);
        EXPECT_TRUE(NearVector(ahead, Vector3f(0, 0, -5))) << face;
        const Vector4f clip = projection.MultiplyVector4(Vector4f(ahead.x, ahead.y, ahead.z, 1.0f));
        EXPECT_LT(std::fabs(clip.z / clip.w), 1.0f) << face;
    }
    // The results fit a floor of one hundredth of the range, itself capped at 0.1. Range 100 gives
    // 0.1 rather than 1, which replaces 0.05. Range 3 gives 0.03, so 0.05 and 0.2 stand and only
    // the zero near plane is raised.
    EXPECT_FLOAT_EQ(GetLocalShadowNearPlane(0.05f, 100.0f), 0.1f);
    EXPECT_FLOAT_EQ(GetLocalShadowNearPlane(0.05f, 3.0f), 0.05f);
    EXPECT_FLOAT_EQ(GetLocalShadowNearPlane(0.2f, 3.0f), 0.2f);
    EXPECT_FLOAT_EQ(GetLocalShadowNearPlane(0.0f, 3.0f), 0.03f);
}

TEST(ShadowMatrices, SpotMapsItsAxisToTheMapCentre)
{
    Matrix4x4f worldToLight;
    worldToLight.SetTranslate(Vector3f(0, -5, 0)); // light at (0, 5, 0) looking along +z
    Matrix4x4f view, projection, worldToShadow;
    ComputeSpotShadowMatrices(worldToLight, 1.0f, 0.1f, 20.0f, view, projection, worldToShadow);
    // The matrix is projective, so x and y mean nothing until divided by w. In light space this
    // point is (0, 0, 10), on the axis, and maps to 0.5.
    const Vector4f p = worldToShadow.MultiplyVector4(Vector4f(0, 5, 10, 1));
    EXPECT_NEAR(p.x / p.w, 0.5f, 1e-4f);
    EXPECT_NEAR(p.y / p.w, 0.5f, 1e-4f);
    // In light space this is (10, 0, 10). Its x to z ratio of 1 is the cone's edge, which the map
    // puts at 1 * 0.5 + 0.5 = 1.
    const Vector4f edge = worldToShadow.MultiplyVector4(Vector4f(10, 5, 10, 1)); // 45 degrees off axis
    EXPECT_NEAR(edge.x / edge.w, 1.0f, 1e-4f);
}

TEST(ShadowMatrices, AtlasPlacementAndInvalidCascades)
{
    ShadowCascadeRecord cascades[kMaxShadowCascades];
    for (int c = 0; c < kMaxShadowCascades; ++c)
    {
        cascades[c].valid = c != 0 && c != 2;
        cascades[c].worldToShadow = Matrix4x4f::identity;
        // Placement in the atlas scales and shifts x and y only, so this z offset survives and
        // shows which cascade a placed matrix came from.
        cascades[c].worldToShadow.Get(2, 3) = float(c); // tells the cascades apart
    }
    Matrix4x4f placed[kMaxShadowCascades];
    PlaceShadowCascades(cascades, 4, placed);
    // Cell (1, 0) of 2 x 2: half scale, x offset by one half.
    EXPECT_FLOAT_EQ(placed[1].Get(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(placed[1].Get(1, 1), 0.5f);
    EXPECT_FLOAT_EQ(placed[1].Get(0, 3), 0.5f);
    EXPECT_FLOAT_EQ(placed[1].Get(1, 3), 0.0f);
    // Slot 3 is cell (1, 1), so it is shifted in y as well.
    EXPECT_FLOAT_EQ(placed[3].Get(1, 3), 0.5f);
    // Invalid cascades 0 and 2 take the lowest valid cascade's (1) matrix.
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(placed[0][i], placed[1][i]);
        EXPECT_FLOAT_EQ(placed[2][i], placed[1][i]);
    }
    // None valid below 3: slot 3's.
    cascades[1].valid = false;
    PlaceShadowCascades(cascades, 4, placed);
    EXPECT_FLOAT_EQ(placed[0].Get(2, 3), 3.0f);
}

namespace
{
const float kTestShadowDistance = 20.0f;

// One cascade of a 60 degree camera at the origin looking down -z with
// shadows to 20, and a light shining down -y on a caster box around
// (0, 1, -10), receivers in the given box.
void ComputeTestCascade(int fit, const Vector3f& receiverMin, const Vector3f& receiverMax,
                        ShadowCascadeRecord cascades[kMaxShadowCascades])
{
    ShadowCameraValues camera;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    // The camera sits at the origin without rotation, so its view matrix is the identity and the
    // projection alone takes world to clip space.
    camera.worldToClip = projection;
    camera.fieldOfView = 60.0f;
    camera.nearClip = camera.projectionNear = 0.3f;
    camera.farClip = camera.projectionFar = 100.0f;
    QualitySetting quality;
    quality.shadowDistance = kTestShadowDistance;
    quality.shadowProjection = fit;
    ShadowCullData data;
    SetupShadowCullData(camera, quality, data);
    DirectionalShadowInput input;
    // The axes are perpendicular, and right cross up is (0, 1, 0), the opposite of the light
    // direction. Map x thus follows world x and map y follows world -z.
    input.right = Vector3f(1, 0, 0);
    input.up = Vector3f(0, 0, -1);
    input.direction = Vector3f(0, -1, 0);
    input.casterMin = Vector3f(-1, 0, -11);
    input.casterMax = Vector3f(1, 2, -9);
    input.receiverMin = receiverMin;
    input.receiverMax = receiverMax;
    input.shadowProjection = fit;
    input.width = input.height = 1024;
    // The false flag forces a single cascade whatever the quality setting holds, so only
    // cascades[0] can be valid and its slice runs from 0.3 to the shadow distance.
    const ShadowSplits splits = ComputeShadowSplits(quality, true, false, 0.3f, data.shadowDistance);
    ComputeDirectionalCascades(input, data, splits, cascades);
}
}

TEST(ShadowMatrices, DirectionalCascadeCoversTheSliceAndCasters)
{
    for (int fit : {0, 1})
    {
        ShadowCascadeRecord cascades[kMaxShadowCascades];
        ComputeTestCascade(fit, Vector3f(-20, -1, -25), Vector3f(20, 0, 0), cascades);
        ASSERT_TRUE(cascades[0].valid) << fit;
        EXPECT_FALSE(cascades[1].valid);
        // The stable fit's sphere holds the view up to the shadow distance,
        // not the whole frustum (the far corner is a homogeneous point).
        if (fit == 1)
        {
            // The smallest sphere around the slice's eight corners has a radius of about 16.6,
            // inside these bounds. The frustum out to 100 would need far more than 20.
            EXPECT_GT(cascades[0].sphereRadius, 0.5f * kTestShadowDistance);
            EXPECT_LE(cascades[0].sphereRadius, kTestShadowDistance);
            EXPECT_LE(cascades[0].texelSizeX, 2.0f * kTestShadowDistance / 1024.0f);
        }
        // The caster and a receiver point in view both land inside the map.
        for (const Vector3f& p : {Vector3f(0, 2, -10), Vector3f(0, 0, -10), Vector3f(2, 0, -5)})
        {
            const Vector3f uv = cascades[0].worldToShadow.MultiplyPoint3(p);
            EXPECT_GT(uv.x, 0.0f) << fit;
            EXPECT_LT(uv.x, 1.0f) << fit;
            EXPECT_GT(uv.y, 0.0f) << fit;
            EXPECT_LT(uv.y, 1.0f) << fit;
            // Depth allows its end values, since the caster's top at y = 2 is also the top of the
            // caster box and can lie exactly on the map's near plane.
            EXPECT_GE(uv.z, 0.0f) << fit;
            EXPECT_LE(uv.z, 1.0f) << fit;
        }
        // The caster's top is nearer the light than the ground under it.
        EXPECT_LT(cascades[0].worldToShadow.MultiplyPoint3(Vector3f(0, 2, -10)).z,
                  cascades[0].worldToShadow.MultiplyPoint3(Vector3f(0, 0, -10)).z);
    }
}

// The close fit frames only the part of the view slice inside the receivers'
// box; a box the slice misses leaves the cascade invalid. The stable fit
// keeps its sphere whatever the box.
TEST(ShadowMatrices, CloseFitFramesTheSliceInsideTheReceiverBox)
{
    // In the second case the box is wider than the view, so the view sets the width at the far
    // side of the box: 2 * 10 * tan(30 degrees), about 11.55. The height is the box's depth, from
    // -10 to -5. The last two cases use the same box behind the camera and differ only in the fit.
    struct Case
    {
        const char* name;
        int fit;
        Vector3f receiverMin, receiverMax;
        bool valid;
        float width, height; // the map's extent along right (x) and up (-z)
    } cases[] = {
        // The slice reaches from 0.3 to 20 along -z; a strip 2 wide holds
        // all of that depth.
        {"a strip along the view", 0, Vector3f(-1, -1, -25), Vector3f(1, 0, 0), true, 2.0f, 19.7f},
        {"a box across the view", 0, Vector3f(-20, -1, -10), Vector3f(20, 0, -5), true,
         2.0f * 10.0f * std::tan(3.14159265f / 6.0f), 5.0f},
        {"a box behind the camera", 0, Vector3f(-5, -1, 1), Vector3f(5, 0, 5), false, 0, 0},
        {"the stable fit ignores the box", 1, Vector3f(-5, -1, 1), Vector3f(5, 0, 5), true, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShadowCascadeRecord cascades[kMaxShadowCascades];
        ComputeTestCascade(c.fit, c.receiverMin, c.receiverMax, cascades);
        ASSERT_EQ(cascades[0].valid, c.valid);
        // Invalid cascades have no extent to check, and the stable case lists zeros that are not
        // expected values.
        if (!c.valid || c.fit != 0)
            continue;
        // Texel size times the map's 1024 texels gives back the world extent that was framed.
        EXPECT_NEAR(cascades[0].texelSizeX * 1024.0f, c.width, 1e-3f);
        EXPECT_NEAR(cascades[0].texelSizeY * 1024.0f, c.height, 1e-3f);
    }
}
