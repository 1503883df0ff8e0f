/*
 * Checks how sky and light settings become hashes and linear colours. The hash tests change one
 * field at a time and expect a new hash only when that field matters, while the empty Hash128()
 * means that there is no environment. The render tests start from a six-face float buffer of -1,
 * so that values left unwritten can be told apart. Expected colours are built with ToLinear and
 * ToGamma, which the first test checks against fixed numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Runtime/RealtimeGI/GILightInput.h"

namespace
{
GIEnvironmentInput FlatSky(float r, float g, float b, bool linear)
{
    GIEnvironmentInput environment;
    environment.mode = 3;
    environment.sky[0] = r;
    environment.sky[1] = g;
    environment.sky[2] = b;
    environment.linearColorSpace = linear;
    return environment;
}

// Sets the place twice, in matrix elements 12 to 14 and in position, so a hash that read either
// one would be caught.
GILightInput DirectionalAt(float x, float y, float z)
{
    GILightInput light;
    light.type = 1;
    light.worldMatrix[12] = x;
    light.worldMatrix[13] = y;
    light.worldMatrix[14] = z;
    light.position[0] = x;
    light.position[1] = y;
    light.position[2] = z;
    return light;
}

// A rotation of the light about x by the angle (radians).
void RotateAboutX(GILightInput& light, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // Only the y and z axes are written, as the columns (0, c, s) and (0, -s, c). The other
    // elements keep their values, so the matrix should hold no earlier rotation.
    light.worldMatrix[5] = c;
    light.worldMatrix[6] = s;
    light.worldMatrix[9] = -s;
    light.worldMatrix[10] = c;
}
} // namespace

TEST(GIColourCurves, LinearAndGammaMeetAtTheirKnotsAndRoundTrip)
{
    struct Case
    {
        // 0.04045 is the end of the straight part, where the linear value is a division by 12.92.
        // Between there and 1 the curve is not a plain power of 2.2: 0.5 gives 0.21404, while 0.5
        // to the power 2.2 would be about 0.2176. The case above 1 does use that power, so 2 gives
        // about 4.59.
        float gamma, linear;
    } cases[] = {{0.0f, 0.0f}, {0.04045f, 0.04045f / 12.92f}, {0.5f, 0.21404f}, {1.0f, 1.0f}, {2.0f, std::pow(2.0f, 2.2f)}};
    for (const Case& c : cases)
    {
        EXPECT_NEAR(ToLinear(c.gamma), c.linear, 1e-4f) << c.gamma;
        EXPECT_NEAR(ToGamma(c.linear), c.gamma, 1e-4f) << c.linear;
    }
    EXPECT_EQ(ToGamma(-1.0f), 0.0f);
}

TEST(GIEnvironmentHash, SkyChangesDecideWhatIsSent)
{
    const Hash128 grey = GIEnvironmentHash(FlatSky(0.5f, 0.5f, 0.5f, false));
    EXPECT_NE(grey, Hash128());
    // No intensity: no environment at all.
    GIEnvironmentInput dark = FlatSky(0.5f, 0.5f, 0.5f, false);
    dark.intensity = 0.0f;
    EXPECT_EQ(GIEnvironmentHash(dark), Hash128());
    // A black flat sky is no sky, in either colour space.
    EXPECT_EQ(GIEnvironmentHash(FlatSky(0, 0, 0, false)), GIEnvironmentHash(FlatSky(0, 0, 0, true)));
    EXPECT_EQ(GIEnvironmentHash(FlatSky(0, 0, 0, true)), Hash128());
    // The colour space is part of a lit sky's hash.
    EXPECT_NE(GIEnvironmentHash(FlatSky(0.5f, 0.5f, 0.5f, true)), grey);

    // Trilight: the equator alone changes the hash.
    GIEnvironmentInput trilight = FlatSky(0.5f, 0.5f, 0.5f, false);
    trilight.mode = 1;
    const Hash128 before = GIEnvironmentHash(trilight);
    trilight.equator[1] = 0.25f;
    EXPECT_NE(GIEnvironmentHash(trilight), before);
}

TEST(GIEnvironmentRender, FacesTakeTheSkyEquatorAndGround)
{
    const int r = 2;
    std::vector<float> buffer(size_t(6) * r * r * 4, -1.0f);
    // Red sky, green equator and blue ground. 0 and 1 are fixed points of the colour curve, so the
    // expected table needs no conversion.
    GIEnvironmentInput trilight = FlatSky(1.0f, 0.0f, 0.0f, false);
    trilight.mode = 1;
    trilight.equator[1] = 1.0f;
    trilight.ground[2] = 1.0f;
    ASSERT_TRUE(RenderGIEnvironment(trilight, r, buffer.data()));
    // Faces in order: +X, -X, +Y (sky), -Y (ground), +Z, -Z (equator for the four sides).
    const float expected[6][3] = {{0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < r * r; ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_FLOAT_EQ(buffer[(size_t(f) * r * r + i) * 4 + c], expected[f][c]) << "face " << f << " channel " << c;

    // Flat: every value the converted sky colour; alpha times the intensity.
    GIEnvironmentInput flat = FlatSky(0.5f, 0.5f, 0.5f, false);
    flat.intensity = 0.5f;
    ASSERT_TRUE(RenderGIEnvironment(flat, r, buffer.data()));
    // The intensity scales the gamma value first, 0.5 * 0.5 = 0.25, and the product is linearised.
    // Alpha gets the bare intensity without the curve.
    EXPECT_FLOAT_EQ(buffer[0], ToLinear(0.25f));
    EXPECT_FLOAT_EQ(buffer.back(), 0.5f);
    // A skybox material's sky needs its renderer.
    GIEnvironmentInput skybox = flat;
    skybox.mode = 0;
    skybox.hasSkyboxMaterial = true;
    EXPECT_FALSE(RenderGIEnvironment(skybox, r, buffer.data()));
}

namespace
{
// Six 2 x 2 faces: face f's pixels ARGB (255, 40 f, 100, 200) as bytes, or
// the same values / 255 as floats; face 5 left out.
class FakeSky : public IGISkyboxRenderer
{
public:
    explicit FakeSky(bool floats) : m_Floats(floats) {}
    // The faces point into this object's vectors, so they hold only until the next render or the
    // end of the object. The call reports success although face 5 is blank.
    bool RenderSkyboxFaces(int32_t resolution, GISkyFace faces[6]) override
    {
        ++renders;
        for (int f = 0; f < 5; ++f)
        {
            m_Bytes[f].clear();
            m_Values[f].clear();
            for (int i = 0; i < resolution * resolution; ++i)
            {
                const uint8_t argb[4] = {255, uint8_t(40 * f), 100, 200};
                for (uint8_t b : argb)
                {
                    m_Bytes[f].push_back(b);
                    m_Values[f].push_back(b / 255.0f);
                }
            }
            faces[f].bytes = m_Floats ? nullptr : m_Bytes[f].data();
            faces[f].floats = m_Floats ? m_Values[f].data() : nullptr;
        }
        faces[5] = GISkyFace();
        return true;
    }
    int renders = 0;

private:
    bool m_Floats;
    std::vector<uint8_t> m_Bytes[5];
    std::vector<float> m_Values[5];
};
} // namespace

// A skybox material's faces: bytes and gamma-space floats are linearised
// after the intensity; linear-space floats go through gamma first; a face
// that was not rendered keeps what the buffer held.
TEST(GIEnvironmentRender, SkyboxFacesAreConvertedByFormatAndColourSpace)
{
    const int r = 2;
    struct Case
    {
        const char* what;
        bool floats, linear;
    } cases[] = {{"8-bit", false, false}, {"float, gamma space", true, false}, {"float, linear space", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GIEnvironmentInput skybox;
        skybox.mode = 0;
        skybox.hasSkyboxMaterial = true;
        skybox.intensity = 0.5f;
        skybox.linearColorSpace = c.linear;
        FakeSky sky(c.floats);
        std::vector<float> buffer(size_t(6) * r * r * 4, -1.0f);
        ASSERT_TRUE(RenderGIEnvironment(skybox, r, buffer.data(), &sky));
        for (int f = 0; f < 5; ++f)
        {
            // Skips to the second pixel of the face, so the stride of four floats is checked too.
            // Face 1 starts at 16, its second pixel at 20.
            const float* value = &buffer[size_t(f) * r * r * 4 + 4];
            const float rgb[3] = {40.0f * f / 255.0f, 100 / 255.0f, 200 / 255.0f};
            for (int ch = 0; ch < 3; ++ch)
            {
                // With 100 / 255 = 0.392, gamma-space input gives ToLinear(0.196). Linear input is
                // brought to gamma, halved there and linearised again, so the intensity acts in
                // gamma space in both cases. The source order is ARGB, so bytes 1 to 3 become
                // channels 0 to 2.
                const float expected = c.linear ? ToLinear(0.5f * ToGamma(rgb[ch])) : ToLinear(0.5f * rgb[ch]);
                EXPECT_NEAR(value[ch], expected, 1e-5f) << "face " << f << " channel " << ch;
            }
            // Alpha stays at 1 here, unlike in the flat sky, where it takes the intensity.
            EXPECT_EQ(value[3], 1.0f);
        }
        EXPECT_EQ(buffer.back(), -1.0f) << "the face not rendered is untouched";
    }
}

TEST(GIEnvironmentHash, ASkyboxSkyFollowsItsMaterialSunColourSpaceAndIntensity)
{
    GIEnvironmentInput skybox;
    skybox.mode = 0;
    skybox.hasSkyboxMaterial = true;
    skybox.skyboxMaterialHash = Hash128(0x5c7, 0xb0c5);
    const Hash128 base = GIEnvironmentHash(skybox);
    EXPECT_NE(base, Hash128());
    const auto changed = [&](void (*change)(GIEnvironmentInput&)) {
        GIEnvironmentInput other = skybox;
        change(other);
        return GIEnvironmentHash(other);
    };
    EXPECT_NE(changed([](GIEnvironmentInput& e) { e.skyboxMaterialHash = Hash128(0x5c8, 0xb0c5); }), base);
    EXPECT_NE(changed([](GIEnvironmentInput& e) { e.sunDirection[1] = 0.01f; }), base);
    EXPECT_EQ(changed([](GIEnvironmentInput& e) { e.sunDirection[1] = 0.0001f; }), base) << "below a thousandth";
    EXPECT_NE(changed([](GIEnvironmentInput& e) { e.linearColorSpace = true; }), base);
    EXPECT_NE(changed([](GIEnvironmentInput& e) { e.intensity = 0.75f; }), base);
    EXPECT_EQ(changed([](GIEnvironmentInput& e) { e.sky[0] = 1.0f; }), base) << "the flat colours do not count";
    EXPECT_EQ(changed([](GIEnvironmentInput& e) { e.intensity = 0.0f; }), Hash128());
}

TEST(GILightHash, WhatMovesTheHash)
{
    const GILightInput sun = DirectionalAt(0, 0, 0);
    const Hash128 base = ComputeLightHash(sun);
    EXPECT_EQ(ComputeLightHash(DirectionalAt(5, -3, 100)), base) << "a directional light's position does not count";
    GILightInput rotated = sun;
    RotateAboutX(rotated, 0.3f);
    EXPECT_NE(ComputeLightHash(rotated), base);
    // Jitter below a thousandth keeps the hash.
    GILightInput jittered = rotated;
    // The element goes from about 0.95534 to 0.95535, and both are 955 in whole thousandths.
    jittered.worldMatrix[5] += 1e-5f;
    EXPECT_EQ(ComputeLightHash(jittered), ComputeLightHash(rotated));

    GILightInput point;
    const Hash128 pointHash = ComputeLightHash(point);
    GILightInput moved = point;
    // Only the matrix moves and position stays, so the hash has to read the matrix.
    moved.worldMatrix[12] = 1.0f;
    EXPECT_NE(ComputeLightHash(moved), pointHash) << "a point light's position counts";
    GILightInput brighter = point;
    brighter.intensity = 2.0f;
    EXPECT_NE(ComputeLightHash(brighter), pointHash);
}

TEST(GILightHash, QuantisingClampsValuesBeyondInt32)
{
    // Both beyond the int32 range after x 1000: clamped alike, not undefined.
    const float huge[2] = {1e20f, 3e30f};
    const float huger[2] = {2e20f, std::numeric_limits<float>::infinity()};
    EXPECT_EQ(QuantisedHash(huge, 2), QuantisedHash(huger, 2));
    const float negative[1] = {-1e20f}, lowest[1] = {-std::numeric_limits<float>::max()};
    EXPECT_EQ(QuantisedHash(negative, 1), QuantisedHash(lowest, 1));
    EXPECT_NE(QuantisedHash(huge, 1), QuantisedHash(negative, 1));
    // NaN compares false with both limits, so an ordinary clamp does not settle it; it has to hash
    // as 0.
    const float nan[1] = {std::numeric_limits<float>::quiet_NaN()}, zero[1] = {0.0f};
    EXPECT_EQ(QuantisedHash(nan, 1), QuantisedHash(zero, 1));
}

TEST(GILightSend, SpotConesAndLinearColour)
{
    double outer = 0, inner = 0;
    GISpotConeAngles(60.0f, outer, inner);
    // The outer cone is the full angle, 60 degrees = 1.0472. The inner one scales the tangent of
    // the half angle, 30 degrees = 0.5235988: 0.71875 * 0.57735 = 0.415, whose arctangent doubled
    // is about 0.787.
    EXPECT_NEAR(outer, 1.0472, 1e-4);
    EXPECT_NEAR(inner, 2.0 * std::atan(0.71875 * std::tan(0.5235988)), 1e-6);
    EXPECT_LT(inner, outer);

    GILightInput light;
    light.color[0] = 0.5f;
    light.color[3] = 0.5f;
    light.intensity = 2.0f;
    // Intensity and bounce cancel, 2 * 0.5 = 1, so channel 0 is the converted colour alone. Alpha
    // passes through without the curve, as ToLinear(0.5) would be about 0.214.
    light.bounceIntensity = 0.5f;
    float colour[4];
    GILinearLightColor(light, colour);
    EXPECT_FLOAT_EQ(colour[0], ToLinear(0.5f));
    EXPECT_FLOAT_EQ(colour[1], 1.0f);
    EXPECT_FLOAT_EQ(colour[3], 0.5f);
}
