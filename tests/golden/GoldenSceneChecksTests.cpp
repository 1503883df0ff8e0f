// Checks of the golden scene's committed references, so a wrong reference
// cannot hide a fault: each frame run is compared with these within a small
// tolerance, so what holds here holds for the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/GoldenCompare/GoldenCompare.h"

namespace
{
struct GoldenSceneColor
{
    int r, g, b;
};

GoldenImage LoadReference(const char* name)
{
    GoldenImage image;
    std::string error;
    EXPECT_TRUE(ReadGoldenPNG(std::string(GOLDEN_REFERENCE_DIR) + "/" + name, image, error)) << error;
    return image;
}

GoldenSceneColor At(const GoldenImage& image, int x, int y)
{
    const size_t at = (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]};
}

double Distance(const GoldenSceneColor& a, const GoldenSceneColor& b)
{
    const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// The scene's sky tints (front: +Z, the face the camera looks at; up: +Y)
// and fog colour, as the data builder writes them.
const GoldenSceneColor kFrontTint = {120, 170, 255};
const GoldenSceneColor kUpTint = {90, 130, 255};
const GoldenSceneColor kFogColor = {191, 199, 217};

bool HasTint(const GoldenSceneColor& c, const GoldenSceneColor& tint)
{
    // A face texel is the tint scaled by one factor: the ratios to blue stay.
    const double tolerance = 0.04;
    return c.b > 100 && std::fabs(double(c.r) / c.b - double(tint.r) / tint.b) < tolerance &&
           std::fabs(double(c.g) / c.b - double(tint.g) / tint.b) < tolerance;
}
} // namespace

TEST(GoldenSceneChecks, TopRowIsTheSkyFaceTheCameraLooksAt)
{
    for (const char* name : {"golden-2.png", "golden-nofog-2.png"})
    {
        const GoldenImage image = LoadReference(name);
        ASSERT_EQ(image.width, 320);
        ASSERT_EQ(image.height, 240);
        for (int x = 0; x < image.width; x += 8)
        {
            const GoldenSceneColor c = At(image, x, 0);
            EXPECT_TRUE(HasTint(c, kFrontTint)) << name << " x " << x << ": " << c.r << " " << c.g << " " << c.b;
            EXPECT_FALSE(HasTint(c, kUpTint)) << name << " x " << x;
        }
    }
}

TEST(GoldenSceneChecks, FogMovesThePlanesFarEdgeTowardsTheFogColour)
{
    const GoldenImage fog = LoadReference("golden-2.png");
    const GoldenImage clear = LoadReference("golden-nofog-2.png");
    ASSERT_EQ(fog.rgba.size(), clear.rgba.size());
    ASSERT_FALSE(fog.rgba.empty());
    // Just below the plane's far edge, between the cube and the sphere.
    for (int x = 150; x <= 170; x += 5)
    {
        const GoldenSceneColor fogged = At(fog, x, 114), plain = At(clear, x, 114);
        EXPECT_LT(Distance(fogged, kFogColor), 0.6 * Distance(plain, kFogColor))
            << "x " << x << ": fog " << fogged.r << " " << fogged.g << " " << fogged.b << ", none " << plain.r << " "
            << plain.g << " " << plain.b;
    }
    // The near edge lies before the fog starts.
    for (int x = 40; x <= 280; x += 60)
        EXPECT_LE(Distance(At(fog, x, 239), At(clear, x, 239)), 4.0) << "x " << x;
}

TEST(GoldenSceneChecks, TheGlassQuadTintsTheCubeBehindIt)
{
    for (const char* name : {"golden-2.png", "golden-nofog-2.png"})
    {
        const GoldenImage image = LoadReference(name);
        ASSERT_EQ(image.width, 320);
        // The cube's front, seen through the half-transparent green quad: green
        // leads; the plane beside it, outside the quad, stays grey-blue.
        const GoldenSceneColor glass = At(image, 130, 130), open = At(image, 100, 130);
        EXPECT_GT(glass.g, glass.r + 30) << name;
        EXPECT_GT(glass.g, glass.b + 30) << name;
        EXPECT_LT(open.g, open.b) << name;
    }
}

TEST(GoldenSceneChecks, ThePlaneUnderTheCubeIsDarkerThanInTheOpenByTheShadowStrength)
{
    // The sun (colour (1, 0.95, 0.85), intensity 1, 55 degrees high, hard
    // shadows at strength 1) lights the plane's light checker squares
    // (230, 230, 220) by cos(90 - 55); under the cube its shadow takes
    // strength x that light away. Both points lie on one light square
    // left of the cube: (-1.9, 0, 0.5) in the shadow, (-2.6, 0, 0.5) beside it.
    const double strength = 1.0, sunHeight = std::sin(55.0 * 3.14159265358979 / 180.0);
    const double texel[3] = {230, 230, 220}, sun[3] = {1.0, 0.95, 0.85};
    const GoldenImage image = LoadReference("golden-nofog-2.png");
    ASSERT_EQ(image.width, 320);
    const GoldenSceneColor shadowed = At(image, 107, 139), open = At(image, 92, 139);
    const int darker[3] = {open.r - shadowed.r, open.g - shadowed.g, open.b - shadowed.b};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(strength * texel[c] * sun[c] * sunHeight, double(darker[c]), 4.0)
            << "channel " << c << ": open " << open.r << " " << open.g << " " << open.b << ", shadowed " << shadowed.r
            << " " << shadowed.g << " " << shadowed.b;
}

TEST(GoldenSceneChecks, TheShadowedPlaneKeepsTheAmbientLight)
{
    // In the cube's shadow the light square (230, 230, 220) is lit by the
    // flat ambient colour (0.45, 0.45, 0.5) alone, linearised as the
    // harmonics carry it (the frame without fog: fog would tint it).
    auto linear = [](double c) { return std::pow((c + 0.055) / 1.055, 2.4); };
    const double texel[3] = {230, 230, 220}, ambient[3] = {linear(0.45), linear(0.45), linear(0.5)};
    const GoldenImage image = LoadReference("golden-nofog-2.png");
    ASSERT_EQ(image.width, 320);
    const GoldenSceneColor shadowed = At(image, 107, 139);
    const int channels[3] = {shadowed.r, shadowed.g, shadowed.b};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(texel[c] * ambient[c], double(channels[c]), 4.0) << "channel " << c;
}

TEST(GoldenSceneChecks, TheGlassQuadChangesOnlyTheCubesFront)
{
    // The same scene without and with the transparent quad: the pixels that
    // differ form one small rectangle over the cube's front, where the glass
    // turns the red cube green; the sky, the sphere and the plane around stay.
    const GoldenImage opaque = LoadReference("golden-opaque-2.png");
    const GoldenImage glass = LoadReference("golden-2.png");
    ASSERT_EQ(opaque.width, 320);
    ASSERT_EQ(opaque.rgba.size(), glass.rgba.size());
    int left = opaque.width, right = -1, top = opaque.height, bottom = -1;
    for (int y = 0; y < opaque.height; ++y)
        for (int x = 0; x < opaque.width; ++x)
            if (Distance(At(opaque, x, y), At(glass, x, y)) > 2.0)
            {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "the glass changes nothing";
    EXPECT_TRUE(left <= 130 && 130 <= right && top <= 130 && 130 <= bottom)
        << "changed rectangle " << left << "," << top << " to " << right << "," << bottom;
    EXPECT_LE(right - left, 64) << "changed rectangle " << left << " to " << right;
    EXPECT_LE(bottom - top, 64) << "changed rectangle " << top << " to " << bottom;
    const GoldenSceneColor cube = At(opaque, 130, 130), tinted = At(glass, 130, 130);
    EXPECT_GT(cube.r, cube.g + 30) << "the cube is red";
    EXPECT_GT(tinted.g, cube.g + 30) << "the glass adds green";
}
