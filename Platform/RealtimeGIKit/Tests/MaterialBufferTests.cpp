// The light falloff table and the albedo and emissive buffers made from
// textures in the output layout, with dynamic instance emission.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/RealtimeGIKit/Tests/KitTestScenes.h"

using namespace Enlighten;
using namespace kittest;

// Distances are fractions of the light's range, and higher entries lie nearer the light.
TEST(GILightFalloffTable, SamplesItsEntriesAtTheirDistancesAndNothingAtTheRange)
{
    LightFalloffTable table;
    // Each entry holds its own index, so a sample tells directly which entry, or which point
    // between two entries, was used.
    for (int i = 0; i < LightFalloffTable::kEntries; ++i)
        table.values[i] = float(i);
    struct Case
    {
        float distance;
        float expected;
    } cases[] = {
        {0.0f, 15.0f},                                  // the light's position: the last entry
        {LightFalloffTable::EntryDistance(8), 8.0f},    // exactly an entry
        {LightFalloffTable::EntryDistance(2), 2.0f},
        {0.999999f, 1.0f},                              // just inside the range: entry 1
        {1.0f, 0.0f},                                   // the range
        {5.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {-0.0f, 15.0f},
    };
    // NaN is expected to give 0 like a distance out of range, and negative zero to give the same
    // as zero. The tolerance allows for rounding in EntryDistance and in the interpolation.
    for (const Case& c : cases)
        EXPECT_NEAR(table.Sample(c.distance), c.expected, 1e-3f) << "at " << c.distance;
    // Between two entries: linear in the entry index.
    const float a = LightFalloffTable::EntryDistance(5), b = LightFalloffTable::EntryDistance(6);
    // Takes the middle by distance, which need not be the middle by index, so the result is only
    // required to lie strictly between 5 and 6.
    const float between = table.Sample(0.5f * (a + b));
    EXPECT_GT(between, 5.0f);
    EXPECT_LT(between, 6.0f);
}

TEST(GILightFalloffTable, APointLightFollowsItsTable)
{
    std::vector<PrecomputeTriangle> triangles;
    // An 8 x 8 floor with the light one unit above its centre. The farthest corner is sqrt(16 + 16
    // + 1), about 5.7 away, well inside the range of 20, so the range does not darken any point.
    AddFloor(triangles, 8, kWholeUv, kWhite);
    PrecomputedSystem data;
    PrecomputeSettings settings;
    ASSERT_TRUE(PrecomputeSystem(Geo::GeoGuid{1, 2}, triangles, settings, data));
    CpuSystem system(data.core, data.input, data.visibility);
    // The falloff table is not filled here, so the first solve runs on the values a new PointLight
    // comes with, and they must give some light.
    PointLight point{};
    point.colour[0] = point.colour[1] = point.colour[2] = 1;
    point.position[0] = point.position[2] = 4;
    point.position[1] = 1;
    point.range = 20;
    SolveLights lights;
    lights.point = &point;
    lights.pointCount = 1;
    SolveSystem(system, lights);
    float lit = 0;
    for (float v : system.pointIrradiance)
        lit += v;
    EXPECT_GT(lit, 0.0f);
    for (float& v : point.falloff.values)
        v = 0.0f; // a table of zeros lights nothing
    // The same system is solved again. Exact zeros show both that the table scales the light and
    // that a solve replaces the previous point irradiance instead of adding to it.
    SolveSystem(system, lights);
    for (float v : system.pointIrradiance)
        ASSERT_EQ(v, 0.0f);
    data.Release();
}

namespace
{
// A 4 x 4 floor of two instances (left 1, right 2), its buffers and working memory.
struct MaterialScene
{
    MaterialScene()
    {
        AddFloor(triangles, 4, kWholeUv, kWhite);
        // Done before the precompute, because the instance hashes are read back from its result.
        // The mean u of the corners decides: corners at 0, 0, 1 give 0.33 and instance 1, corners
        // at 0, 1, 1 give 0.67 and instance 2.
        for (PrecomputeTriangle& t : triangles)
            t.instanceHash = (t.uv[0][0] + t.uv[1][0] + t.uv[2][0]) / 3 < 0.5f ? 1 : 2;
        PrecomputeSettings settings;
        settings.outputWidth = settings.outputHeight = 4;
        settings.texelsPerPoint = 1;
        // A gtest ASSERT cannot be used in a constructor, so the result is kept in ok. Tests must
        // check it first: on failure the buffers below stay empty.
        ok = PrecomputeSystem(Geo::GeoGuid{3, 4}, triangles, settings, data);
        if (!ok)
            return;
        // The sizes are in bytes and the vectors hold 4-byte elements. The extra element covers a
        // size that is not a multiple of 4: 10 bytes would give 2 + 1 floats, or 12 bytes.
        workspace.resize(CalcDynamicMaterialWorkspaceSize(data.albedo) / 4 + 1);
        // Sets up the raw memory that the later texture and emission calls are handed as their
        // workspace, so it has to come before them.
        CreateDynamicMaterialWorkspace(data.albedo, workspace.data());
        albedo.resize(CalcAlbedoBufferSize(data.input) / 4);
        emission.resize(CalcEmissiveBufferSize(data.input) / 4);
        lookup.resize(CalcMaterialGuidsLookupWorkspaceSize(data.input) / 4);
    }
    ~MaterialScene() { data.Release(); }
    uint32_t Points() const { return data.input->PointCount(); }

    std::vector<PrecomputeTriangle> triangles;
    PrecomputedSystem data;
    bool ok = false;
    std::vector<float> workspace, albedo, emission;
    std::vector<uint32_t> lookup;
};
} // namespace

TEST(GIMaterialBuffers, PointsTakeTheirTexelsAndDynamicInstancesTheirColour)
{
    MaterialScene scene;
    ASSERT_TRUE(scene.ok);
    // Texel x, y holds (x * 50, y * 50, 10, 255).
    std::vector<uint8_t> pixels(4 * 4 * 4);
    // Each texel stores its own coordinates, so a point's colour shows which texel it was read
    // from. The largest value is 3 * 50 = 150 and fits in a byte.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            uint8_t* p = &pixels[size_t(y * 4 + x) * 4];
            p[0] = uint8_t(x * 50);
            p[1] = uint8_t(y * 50);
            p[2] = 10;
            p[3] = 255;
        }
    // The last value is the row pitch in bytes: 4 texels of 4 bytes.
    AlbedoTexture texture{pixels.data(), 4, 4, 16};
    ASSERT_TRUE(InitialiseAlbedoBufferFromTexture(scene.workspace.data(), scene.data.albedo, scene.data.input, texture, scene.albedo.data()));
    ASSERT_TRUE(InitialiseEmissiveBufferFromTexture(scene.workspace.data(), scene.data.albedo, scene.data.input, texture, scene.emission.data(), 2.0f));
    // Two values per point, x then y. A point at texel (3, 2) must have red 150 / 255 = 0.588 and
    // green 100 / 255 = 0.392.
    const uint16_t* texels = scene.data.input->AlbedoTexels();
    const float* area = scene.data.albedo->blocks[1].As<float>();
    for (uint32_t i = 0; i < scene.Points(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(scene.albedo[i * 4 + 0], texels[i * 2] * 50 / 255.0f);
        EXPECT_FLOAT_EQ(scene.albedo[i * 4 + 1], texels[i * 2 + 1] * 50 / 255.0f);
        EXPECT_FLOAT_EQ(scene.albedo[i * 4 + 3], 1.0f);
        EXPECT_FLOAT_EQ(scene.emission[i * 4 + 2], 10 / 255.0f * 2.0f); // RGBM: x alpha x range
        // The fourth emission value is not a colour: it has to match the fourth value stored for
        // the point in the albedo data, while the albedo buffer has 1 there.
        EXPECT_EQ(scene.emission[i * 4 + 3], area[i * 4 + 3]);
    }

    // The values differ per channel and exceed 1, so swapped channels or clamping to the 0 to 1
    // range would show up.
    const float glow[3] = {3.0f, 2.0f, 1.0f};
    // No triangle carries instance 9, so making it dynamic must fail.
    EXPECT_FALSE(InitialiseMaterialEmissiveAsDynamic(scene.workspace.data(), scene.data.albedo, scene.data.input, 9, scene.lookup.data()));
    ASSERT_TRUE(InitialiseMaterialEmissiveAsDynamic(scene.workspace.data(), scene.data.albedo, scene.data.input, 2, scene.lookup.data()));
    // Instance 2 has been made dynamic by the call before. This call is not given the emission
    // buffer, and the buffer is checked only after the texture has been read again.
    ASSERT_TRUE(SetMaterialEmissiveColour(scene.workspace.data(), scene.data.albedo, scene.data.input, 2, glow, scene.lookup.data()));
    // A texture re-read keeps the dynamic instance's colour.
    ASSERT_TRUE(InitialiseEmissiveBufferFromTexture(scene.workspace.data(), scene.data.albedo, scene.data.input, texture, scene.emission.data(), 2.0f));
    const uint64_t* instances = scene.data.input->InstanceHashes();
    // Counts the points of instance 2; without the check at the end, the loop would pass even if
    // no point belonged to it.
    int dynamic = 0;
    for (uint32_t i = 0; i < scene.Points(); ++i)
    {
        SCOPED_TRACE(i);
        // The dynamic colour must come back exactly and unscaled, although the re-read used a
        // range of 2. Points of instance 1 still take the texture's blue, 10 / 255 * 2 = 0.078.
        if (instances[i] == 2)
        {
            ++dynamic;
            EXPECT_EQ(scene.emission[i * 4 + 0], 3.0f);
            EXPECT_EQ(scene.emission[i * 4 + 2], 1.0f);
        }
        else
            EXPECT_FLOAT_EQ(scene.emission[i * 4 + 2], 10 / 255.0f * 2.0f);
    }
    EXPECT_GT(dynamic, 0);
}

TEST(GIMaterialBuffers, TexturesThatMissPointsOrPiecesAreRefused)
{
    MaterialScene scene;
    ASSERT_TRUE(scene.ok);
    // 64 bytes, enough for the sizes and pitches claimed by the cases below.
    std::vector<uint8_t> pixels(4 * 4 * 4, 255);
    // Each case breaks one condition and leaves the others sound. The 2-wide texture has a correct
    // pitch of 8 but lacks columns 2 and 3; the last one claims 8 bytes for rows of 4 * 4 = 16.
    struct Case
    {
        const char* what;
        AlbedoTexture texture;
    } cases[] = {
        {"too narrow for the points' texels", AlbedoTexture{pixels.data(), 2, 4, 8}},
        {"too short", AlbedoTexture{pixels.data(), 4, 1, 16}},
        {"no pixels", AlbedoTexture{nullptr, 4, 4, 16}},
        {"a pitch below its width", AlbedoTexture{pixels.data(), 4, 4, 8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(InitialiseAlbedoBufferFromTexture(scene.workspace.data(), scene.data.albedo, scene.data.input, c.texture, scene.albedo.data()));
        EXPECT_FALSE(
            InitialiseEmissiveBufferFromTexture(scene.workspace.data(), scene.data.albedo, scene.data.input, c.texture, scene.emission.data(), 1.0f));
    }
    // A valid texture, so the refusals below can only come from the null argument in each call.
    const AlbedoTexture whole{pixels.data(), 4, 4, 16};
    EXPECT_FALSE(InitialiseAlbedoBufferFromTexture(nullptr, scene.data.albedo, scene.data.input, whole, scene.albedo.data())) << "no workspace";
    EXPECT_FALSE(InitialiseAlbedoBufferFromTexture(scene.workspace.data(), nullptr, scene.data.input, whole, scene.albedo.data())) << "no albedo data";
    EXPECT_FALSE(InitialiseEmissiveBufferFromTexture(scene.workspace.data(), scene.data.albedo, scene.data.input, whole, nullptr, 1.0f)) << "no buffer";
}
