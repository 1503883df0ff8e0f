/*
 * Fills in particle systems, a trail and the pixels of two textures with fixed settings for the
 * salon's tools. A particle system is matched by name against a table of recipes, and the matching
 * row is copied into its main, initial, emission and shape modules, with one shared fade added in
 * the colour module. The two pixel makers work out every pixel from its distance to a centre and
 * use nothing of the particle code. No call leaves state behind for another, so they may come in
 * any order.
 */
#include "tools/DataBuilder/GameToolEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Meshes/TrailRenderer.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
MinMaxCurve EffectConstant(float value)
{
    MinMaxCurve curve;
    curve.scalar = value;
    curve.minMaxState = kMinMaxCurveConstant;
    curve.RebuildFastCurves();
    return curve;
}

// Between two constants, a new value for every particle.
MinMaxCurve EffectBetween(float low, float high)
{
    MinMaxCurve curve;
    // Each curve is left with a single key at time 0, so it reads the same whenever it is sampled
    // and the pair only marks the ends of the random range: 0.5 and 0.8 seconds for the life of
    // the snipped bits. The key lists are edited directly, hence the InvalidateCache calls before
    // the fast curves are rebuilt.
    curve.maxCurve.m_Curve.clear();
    curve.minCurve.m_Curve.clear();
    curve.maxCurve.m_Curve.push_back(Keyframe(0.0f, high));
    curve.minCurve.m_Curve.push_back(Keyframe(0.0f, low));
    curve.maxCurve.InvalidateCache();
    curve.minCurve.InvalidateCache();
    curve.scalar = 1.0f;
    curve.minMaxState = kMinMaxCurveRandomConstants;
    curve.RebuildFastCurves();
    return curve;
}

uint32_t EffectColourBytes(const ColorRGBAf& c)
{
    // Adding 0.5 before the cast rounds to the nearest step, and the clamp keeps a value above 1
    // from spilling into the next channel's bits. Red sits in the lowest byte: (0.55, 0.35, 0.2,
    // 1) gives 140, 89, 51 and 255, packed as 0xFF33598C.
    auto byte = [](float v) { return uint32_t(std::min(255.0f, std::max(0.0f, v * 255.0f + 0.5f))); };
    return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16) | (byte(c.a) << 24);
}

// Opaque while young, then fading out.
void FadeToolParticles(ParticleSystem& system)
{
    ColorModule& color = system.GetColorModule();
    color.enabled = true;
    color.gradient.minMaxState = kMinMaxGradientGradient;
    // White keys leave the start colour's tint alone, as this gradient is multiplied with it. The
    // alpha reaches 0.9 at 60% of the life and 0 at its end, so it is 0.45 at 80%.
    const GradientColorKey colours[2] = {{ColorRGBAf(1, 1, 1, 1), 0.0f}, {ColorRGBAf(1, 1, 1, 1), 1.0f}};
    const GradientAlphaKey alphas[3] = {{1.0f, 0.0f}, {0.9f, 0.6f}, {0.0f, 1.0f}};
    color.gradient.maxGradient.SetKeys(colours, 2, alphas, 3);
}

struct ToolParticleRecipe
{
    const char* name;
    bool looping;
    float rate;     // a second while playing (0: only bursts)
    float lifeLow, lifeHigh;
    float speedLow, speedHigh;
    float sizeLow, sizeHigh;
    ColorRGBAf colour;
    int shape;      // ShapeType
    float angle;    // the cone's
    float radius;
    float gravity;
    uint32_t seed;
};

// The scissors' snipped bits fall; the grow brush sparkles about the finger;
// the spray's mist blows along its nozzle (the tool sets the rate); the
// colour spray takes the dye's colours from the tool.
const ToolParticleRecipe kToolParticleRecipes[] = {
    {"Snip Bits", false, 0, 0.5f, 0.8f, 0.2f, 0.5f, 0.015f, 0.03f, ColorRGBAf(0.55f, 0.35f, 0.2f, 1), kShapeSphereVolume, 0,
     0.02f, 0.25f, 20261201u},
    {"Grow Sparkles", true, 24, 0.35f, 0.6f, 0.1f, 0.35f, 0.02f, 0.045f, ColorRGBAf(1, 0.9f, 0.35f, 1), kShapeSphereVolume, 0,
     0.05f, -0.05f, 20261202u},
    {"Spray Mist", true, 8, 0.35f, 0.55f, 0.6f, 0.9f, 0.03f, 0.06f, ColorRGBAf(0.85f, 0.93f, 1, 0.85f), kShapeConeBase, 12,
     0.01f, 0, 20261203u},
    {"Colour Spray", true, 40, 0.25f, 0.4f, 0.15f, 0.35f, 0.02f, 0.04f, ColorRGBAf(1, 1, 1, 0.9f), kShapeSphereVolume, 0,
     0.03f, 0, 20261204u},
};
} // namespace

// These must match the recipe table letter for letter: for a name without a recipe
// ConfigureToolParticles returns false and leaves the system untouched.
const char* const kToolParticleNames[] = {"Snip Bits", "Grow Sparkles", "Spray Mist", "Colour Spray"};
const size_t kToolParticleCount = sizeof(kToolParticleNames) / sizeof(kToolParticleNames[0]);

bool ConfigureToolParticles(ParticleSystem& system, const char* name)
{
    for (const ToolParticleRecipe& recipe : kToolParticleRecipes)
    {
        if (std::strcmp(recipe.name, name) != 0)
            continue;
        ParticleSystemMainSettings& main = system.GetMainSettings();
        main.randomSeed = recipe.seed;
        main.looping = recipe.looping;
        main.playOnAwake = false;
        main.lengthInSec = 1.0f;
        // Particles stay where they were born while the emitter follows the finger.
        main.moveWithTransform = false;
        InitialModule& initial = system.GetInitialModule();
        initial.startLifetime = EffectBetween(recipe.lifeLow, recipe.lifeHigh);
        initial.startSpeed = EffectBetween(recipe.speedLow, recipe.speedHigh);
        initial.startSize = EffectBetween(recipe.sizeLow, recipe.sizeHigh);
        initial.startColor.minMaxState = kMinMaxGradientColor;
        initial.startColor.maxColor = EffectColourBytes(recipe.colour);
        // A factor on the world's gravity: 0.25 lets the snipped bits sink at a quarter of it, and
        // -0.05 makes the sparkles drift upwards.
        initial.gravityModifier = recipe.gravity;
        system.GetEmissionModule().rate = EffectConstant(recipe.rate);
        ShapeModule& shape = system.GetShapeModule();
        shape.type = ShapeType(recipe.shape);
        shape.angle = recipe.angle;
        shape.radius = recipe.radius;
        FadeToolParticles(system);
        return true;
    }
    return false;
}

void ConfigureToolTrail(TrailRenderer& trail)
{
    trail.SetTime(0.35f);
    trail.SetStartWidth(0.05f);
    trail.SetEndWidth(0.006f);
    trail.SetMinVertexDistance(0.01f);
    // The last alpha is 0 so that the ribbon fades out at its tail instead of ending in a hard
    // edge.
    const uint8_t alphas[5] = {235, 190, 130, 70, 0};
    for (int i = 0; i < 5; ++i)
        trail.SetColor(i, ColorRGBA32(255, 255, 255, alphas[i]));
}

dynamic_array<ColorRGBA32> SoftDotPixels(int side)
{
    dynamic_array<ColorRGBA32> pixels(size_t(side) * side);
    const float middle = 0.5f * float(side - 1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            // Distance from the middle in units of half the side; alpha stays 1 up to 0.5 and
            // falls to 0 at 1. With side 64 the pixel (0, 31) lies at about 0.98 and gets alpha 8,
            // and the corners come out clear.
            const float d = std::sqrt((x - middle) * (x - middle) + (y - middle) * (y - middle)) / (0.5f * float(side));
            const float alpha = std::min(1.0f, std::max(0.0f, (1.0f - d) * 2.0f));
            pixels[size_t(y) * side + x] = ColorRGBA32(255, 255, 255, uint8_t(alpha * 255.0f + 0.5f));
        }
    return pixels;
}

dynamic_array<ColorRGBA32> DotAtlasPixels(int side)
{
    // Sixteen bright colours, a tile each, row by row from the bottom.
    static const uint8_t kColours[16][3] = {
        {255, 90, 150}, {255, 200, 60}, {90, 200, 255}, {140, 230, 120}, {200, 120, 255}, {255, 140, 70},
        {255, 255, 255}, {255, 120, 200}, {120, 160, 255}, {255, 230, 120}, {100, 230, 200}, {255, 100, 100},
        {230, 180, 255}, {180, 255, 140}, {255, 170, 200}, {160, 220, 255}};
    dynamic_array<ColorRGBA32> pixels(size_t(side) * side);
    // The side has to be a multiple of 4. With 128 a tile is 32 and rows and columns run from 0 to
    // 3; a remainder would give a fifth row or column and break the colour index below.
    const int tile = side / 4;
    const float middle = 0.5f * float(tile - 1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const int index = (y / tile) * 4 + x / tile;
            const float dx = float(x % tile) - middle, dy = float(y % tile) - middle;
            // The dot's radius is 0.42 of a tile, so a 32 pixel tile keeps three clear pixels on
            // each side, which stops texture filtering from picking up the neighbouring dot.
            const float d = std::sqrt(dx * dx + dy * dy) / (0.42f * float(tile));
            const float alpha = std::min(1.0f, std::max(0.0f, (1.0f - d) * 4.0f));
            // A lighter spot up left on each dot.
            const float shine = std::max(0.0f, 1.0f - std::sqrt((dx + 0.2f * tile) * (dx + 0.2f * tile) +
                                                                (dy - 0.2f * tile) * (dy - 0.2f * tile)) /
                                                          (0.15f * float(tile)));
            // Moves the channel towards 255 by the shine: 90 at shine 0.5 becomes 172.
            auto channel = [&](int c) {
                return uint8_t(std::min(255.0f, float(kColours[index][c]) + (255.0f - float(kColours[index][c])) * shine));
            };
            pixels[size_t(y) * side + x] = ColorRGBA32(channel(0), channel(1), channel(2), uint8_t(alpha * 255.0f + 0.5f));
        }
    return pixels;
}
