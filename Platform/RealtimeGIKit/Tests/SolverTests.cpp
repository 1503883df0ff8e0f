/*
 * Builds small scenes, solves them on the CPU and compares the light with values worked out by
 * hand or with what geometry demands. The order is fixed: add triangles, precompute, construct a
 * system on the result, set its albedo if bounces matter, then solve. Bounced light comes from the
 * previous solve, so tests that need it solve more than once. Results are read either as RGBM
 * bytes from a recording texture or as floats from the system. A scene is declared before its
 * system, so the data it owns outlives the system.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "Platform/RealtimeGIKit/Tests/KitTestScenes.h"

using namespace Enlighten;
using namespace kittest;

namespace
{

// A system with a recording output texture.
class OutputTexture : public IGpuTexture, public IGpuTextureUpdater
{
public:
    // The pixels start at zero, so a texel that the solver never writes decodes as unlit. One
    // object acts as texture and updater, and Release does nothing because the owner holds it by
    // value.
    OutputTexture(int w, int h) : width(w), pixels(size_t(w) * h * 4, 0) {}
    void Release() override {}
    IGpuTextureUpdater* GetUpdater() override { return this; }
    void* GetPixelMemory() override { return pixels.data(); }
    int32_t GetRowPitch() override { return width * 4; }
    bool IsKind(int32_t) override { return true; }
    int width;
    std::vector<uint8_t> pixels;
};

// Captures what the solver outputs. The base gets a pointer to the texture member, and the kind it
// asked for and the number of finished updates are kept for the test to check.
class TexturedSystem : public CpuSystem
{
public:
    using CpuSystem::CpuSystem;
    // The texture is a member, gone before the base releases its outputs.
    ~TexturedSystem() override
    {
        for (IGpuTexture*& output : outputTextures)
            output = nullptr;
    }
    // The requested size is ignored, so the texture has to match the precomputed output
    // beforehand.
    IGpuTexture* CreateOutputTexture(int32_t, int32_t outputKind) override
    {
        requestedKind = outputKind;
        return &texture;
    }
    void AfterUpdate() override { ++afterUpdates; }
    // Matches the default size in Scene::Precompute. A test with another size must replace it
    // before the first solve.
    OutputTexture texture{16, 16};
    int requestedKind = -1;
    int afterUpdates = 0;
};

struct Scene
{
    std::vector<PrecomputeTriangle> triangles;
    PrecomputedSystem data;
    ~Scene() { data.Release(); }
    // Call it once the triangles are in place; the result is released with the scene.
    void Precompute(int size = 16, int texelsPerPoint = 2)
    {
        PrecomputeSettings settings;
        settings.outputWidth = settings.outputHeight = size;
        settings.texelsPerPoint = texelsPerPoint;
        ASSERT_TRUE(PrecomputeSystem(Geo::GeoGuid{1, 2}, triangles, settings, data));
    }
};

// The direction is the way the light travels: 0 degrees gives (0, -1, 0), straight down, and 60
// gives (0.866, -0.5, 0). Negative angles tilt it towards -x, onto a wall facing +x.
DirectionalLight LightAtAngleFromNormal(float degrees, float intensity)
{
    float r = degrees * 3.14159265f / 180.0f;
    DirectionalLight light{};
    light.guid = {9, 9};
    for (float& c : light.colour)
        c = intensity;
    light.direction[0] = std::sin(r);
    light.direction[1] = -std::cos(r);
    return light;
}

// Rows are packed without padding: texel (5, 10) of a 16-wide texture starts at byte (10 * 16 + 5)
// * 4 = 660.
void Decode(const TexturedSystem& system, int x, int y, float rgb[3])
{
    DecodeRGBM(&system.texture.pixels[(size_t(y) * system.texture.width + x) * 4], rgb);
}
} // namespace

TEST(GISolver, PlaneUnderDirectionalLightGetsLambertIrradianceInRGBM)
{
    Scene scene;
    AddFloor(scene.triangles, 4, kWholeUv, kWhite);
    scene.Precompute();
    TexturedSystem system(scene.data.core, scene.data.input, scene.data.visibility);
    system.SetAlbedoData(AlbedoFromWorkspace(scene.data.albedo, scene.data.input->PointCount()));
    DirectionalLight light = LightAtAngleFromNormal(60, 1.5f);
    SolveLights lights;
    lights.directional = &light;
    lights.directionalCount = 1;
    for (int pass = 0; pass < 2; ++pass) // the second bounces the first
        SolveSystem(system, lights);
    // Both values are set by the overridden hooks: the output kind the solver asked for, and one
    // AfterUpdate for each of the two solves.
    EXPECT_EQ(system.requestedKind, kOutputIrradiance);
    EXPECT_EQ(system.afterUpdates, 2);
    for (int y = 0; y < 16; y += 5)
        for (int x = 0; x < 16; x += 5)
        {
            // Expects 1.5 * cos 60 = 0.75 after both passes. A flat floor cannot see itself, so
            // the bounce in the second pass must add nothing even though it is white. Steps of 5
            // reach texels 0 and 15, the edges included.
            float rgb[3];
            Decode(system, x, y, rgb);
            for (float c : rgb)
                EXPECT_NEAR(c, 1.5f * 0.5f, 0.01f) << x << "," << y;
        }
}

TEST(GISolver, RedWallReddensNearFloorTexelsMoreThanFarOnes)
{
    Scene scene;
    // The floor takes the left half of the output and the wall the right half, so in a 32-wide
    // texture column 8 lies in the middle of the floor.
    const float floorUv[4] = {0, 0, 0.5f, 1}, wallUv[4] = {0.5f, 0, 1, 1};
    AddFloor(scene.triangles, 4, floorUv, kGrey);
    AddWall(scene.triangles, 4, wallUv, kRed);
    scene.Precompute(32, 2);
    TexturedSystem system(scene.data.core, scene.data.input, scene.data.visibility);
    system.texture = OutputTexture(32, 32);
    system.SetAlbedoData(AlbedoFromWorkspace(scene.data.albedo, scene.data.input->PointCount()));
    DirectionalLight light{};
    light.colour[0] = light.colour[1] = light.colour[2] = 1;
    // The light falls at 45 degrees on both surfaces, so each receives 0.7071 directly.
    light.direction[0] = -0.70710678f;
    light.direction[1] = -0.70710678f;
    SolveLights lights;
    lights.directional = &light;
    lights.directionalCount = 1;
    SolveSystem(system, lights);
    // The first solve lights the wall; this one carries its red on to the floor.
    SolveSystem(system, lights);
    // Floor uv u runs along z, v along x: texel rows (y) move away from the wall.
    auto redness = [&](int y) {
        // The white direct light is equal in red and green and cancels out, which leaves the light
        // reflected by the wall.
        float rgb[3];
        Decode(system, 8, y, rgb);
        return rgb[0] - rgb[1];
    };
    // On a floor of size 4, row 1 lies at x = 1.5 / 32 * 4 = 0.19 and row 30 at 3.81.
    float nearWall = redness(1), farFromWall = redness(30);
    EXPECT_GT(nearWall, 0.02f);
    EXPECT_GT(nearWall, farFromWall * 2);
    float rgb[3];
    Decode(system, 8, 30, rgb);
    EXPECT_NEAR(rgb[1], 0.7071f, 0.02f); // green is direct light alone
}

TEST(GISolver, TwoRunsGiveIdenticalBytes)
{
    std::vector<uint8_t> results[2];
    for (auto& result : results)
    {
        // Scene and system are built anew in each run, so the comparison covers the precompute as
        // well as three solves.
        Scene scene;
        const float floorUv[4] = {0, 0, 0.5f, 1}, wallUv[4] = {0.5f, 0, 1, 1};
        AddFloor(scene.triangles, 3, floorUv, kGrey);
        AddWall(scene.triangles, 3, wallUv, kRed);
        scene.Precompute();
        TexturedSystem system(scene.data.core, scene.data.input, scene.data.visibility);
        system.SetAlbedoData(AlbedoFromWorkspace(scene.data.albedo, scene.data.input->PointCount()));
        DirectionalLight light = LightAtAngleFromNormal(-30, 2);
        SolveLights lights;
        lights.directional = &light;
        lights.directionalCount = 1;
        for (int i = 0; i < 3; ++i)
            SolveSystem(system, lights);
        result = system.texture.pixels;
    }
    EXPECT_EQ(results[0], results[1]);
    // Counts texels with a non-zero alpha, the RGBM multiplier. There are 1024 bytes, so more than
    // 128 of the 256 texels must be lit; two black textures would otherwise count as a match.
    size_t lit = 0;
    for (size_t i = 3; i < results[0].size(); i += 4)
        lit += results[0][i] != 0;
    EXPECT_GT(lit, results[0].size() / 8);
}

TEST(GISolver, SpotAndPointLightsFallOffWithDistanceAndCone)
{
    Scene scene;
    AddFloor(scene.triangles, 8, kWholeUv, kWhite);
    scene.Precompute();
    CpuSystem system(scene.data.core, scene.data.input, scene.data.visibility);
    PointLight point{};
    point.colour[0] = point.colour[1] = point.colour[2] = 1;
    point.position[0] = 1;
    point.position[1] = 1;
    point.position[2] = 1;
    point.range = 6;
    SolveLights lights;
    lights.point = &point;
    lights.pointCount = 1;
    SolveSystem(system, lights);
    // Texel (x, y) lies at world (x, z) = ((y + .5) / 2, (x + .5) / 2).
    auto at = [&](int x, int y) { return system.texelIrradiance[(size_t(y) * 16 + x) * 3]; };
    // The light is at (1, 1, 1). Texel (2, 2) is at 1.25 on both axes, (8, 8) is about 4.7 away
    // and inside the range of 6, and (15, 15) is about 9.6 away.
    EXPECT_GT(at(2, 2), at(8, 8));
    EXPECT_GT(at(8, 8), 0.0f);
    EXPECT_EQ(at(15, 15), 0.0f); // beyond the range

    Spotlight spot{};
    spot.colour[0] = spot.colour[1] = spot.colour[2] = 1;
    spot.position[0] = 4;
    spot.position[1] = 2;
    spot.position[2] = 4;
    spot.direction[1] = -1;
    spot.range = 10;
    spot.cosOuter = std::cos(0.5f);
    spot.cosInner = std::cos(0.3f);
    SolveLights spotLights;
    spotLights.spot = &spot;
    spotLights.spotCount = 1;
    // The point light is left out of this solve. The lambda reads the system by reference, so it
    // now sees the new values.
    SolveSystem(system, spotLights);
    // Texel (7, 7) is 0.35 off the axis at a depth of 2, an angle of 0.17, inside the inner 0.3.
    // Texel (0, 0) is at about 1.21, beyond the outer 0.5, yet only 5.7 away, so the cone and not
    // the range must darken it. It was also near the point light, so light left from the first
    // solve would show.
    EXPECT_GT(at(7, 7), 0.1f);  // under the cone
    EXPECT_EQ(at(0, 0), 0.0f);  // outside it
}

TEST(GISolver, ProbeAboveTheFloorSeesMoreLightFromAbove)
{
    Scene scene;
    AddFloor(scene.triangles, 4, kWholeUv, kGrey);
    scene.Precompute();
    // One probe at height 1 over the centre of the 4 x 4 floor.
    std::vector<float> probe = {2, 1, 2, 0};
    RadProbeSetCore* core = PrecomputeProbeSet(Geo::GeoGuid{5, 5}, probe, scene.data, scene.triangles);
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->SystemGuid() == scene.data.input->guid);

    // Sky: bright +Y face, dim elsewhere.
    const int res = 2;
    std::vector<float> env(6 * res * res * 4, 0.05f);
    // Faces follow one another with res * res texels of 4 floats, and +Y is face 2. Its colours
    // therefore start at float 2 * 4 * 4 = 32.
    for (int i = 0; i < res * res; ++i)
        for (int c = 0; c < 3; ++c)
            env[(2 * res * res + i) * 4 + c] = 1.0f;
    SolveLights lights;
    lights.environment = env.data();
    lights.environmentResolution = res;
    CpuSystem system(scene.data.core, scene.data.input, scene.data.visibility);
    system.SetAlbedoData(AlbedoFromWorkspace(scene.data.albedo, scene.data.input->PointCount()));
    // The system is solved before the probes because its lit floor is what the probes receive from
    // below.
    SolveSystem(system, lights);
    float output[12] = {};
    BaseProbeSet probeSet(core, probe.data(), 4, output);
    SolveProbeSet(probeSet, &system, lights);
    // Asking also clears the flag, so the second call must answer false.
    EXPECT_TRUE(probeSet.HasOutputChanged());
    EXPECT_FALSE(probeSet.HasOutputChanged());
    // L1 coefficients: constant, x, y, z per channel.
    float up = output[0] * 0.282095f + output[6] * 0.488603f;
    // The factors are the constant and linear spherical harmonic basis values. Adding the y term
    // evaluates the light from straight above, subtracting it gives straight below.
    float down = output[0] * 0.282095f - output[6] * 0.488603f;
    EXPECT_GT(up, down);
    EXPECT_GT(output[0], 0.0f);
    // The floor hides the dim sky below, so what comes from below is the floor's light.
    float floorOnly[12] = {};
    BaseProbeSet withoutBounce(core, probe.data(), 4, floorOnly);
    // Without a system the probe gets no light from the floor, so its constant term must be lower
    // than with one.
    SolveProbeSet(withoutBounce, nullptr, lights);
    EXPECT_GT(output[0], floorOnly[0]);
    FreeRadProbeSetCore(core);
}

TEST(GISolver, RGBMRoundTripsWithinItsPrecision)
{
    const float values[][3] = {{0, 0, 0}, {0.5f, 0.25f, 0.125f}, {1, 1, 1}, {7.5f, 0.01f, 3}, {20, 0, 0}};
    for (const auto& v : values)
    {
        uint8_t encoded[4];
        EncodeRGBM(v, encoded);
        float decoded[3];
        DecodeRGBM(encoded, decoded);
        // The channels share one multiplier, so the error grows with the brightest one: a peak of
        // 7.5 allows 0.0375, enough for the 0.01 beside it to vanish. Values above 8 are expected
        // to come back as 8, as with 20.
        float peak = std::max({v[0], v[1], v[2]});
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(decoded[c], std::min(v[c], 8.0f), std::max(0.004f, std::min(peak, 8.0f) / 200)) << v[0];
    }
}
