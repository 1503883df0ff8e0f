// The render-time modules (colour and size by age and speed, sheet
// animation) on a small storage, their stored forms and repairs, and the
// render pass that runs them in order.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/Tests/ParticleTestSupport.h"

namespace
{
// Builds a curve that runs straight from one value at time 0 to the other at time 1, so a test can
// work out any point by hand.
MinMaxCurve Linear(float from, float to)
{
    MinMaxCurve c;
    c.maxCurve.m_Curve.clear();
    Keyframe a(0.0f, from), b(1.0f, to);
    // Equal slopes at both keys, matching the rise over a time of 1, turn the cubic between them
    // into a line: from 1 to 0 the slope is -1 and the value at 0.25 is 0.75.
    a.inSlope = a.outSlope = b.inSlope = b.outSlope = to - from;
    c.maxCurve.m_Curve.push_back(a);
    c.maxCurve.m_Curve.push_back(b);
    // The keys were pushed straight into the array, so whatever the curve had cached has to be
    // dropped.
    c.maxCurve.InvalidateCache();
    c.scalar = 1.0f;
    c.minMaxState = kMinMaxCurveCurve;
    // Comes last, since the fast form is built from the keys, the scalar and the state set above.
    // A scalar of 1 leaves the key values as they are.
    c.RebuildFastCurves();
    return c;
}

MinMaxCurve Constant(float v)
{
    MinMaxCurve c;
    c.scalar = v;
    c.minMaxState = kMinMaxCurveConstant;
    c.RebuildFastCurves();
    return c;
}

// One particle of the given age and speed.
struct OneParticle
{
    // Age is a percentage of the lifetime, 0 to 100, as in the particle storage.
    explicit OneParticle(float age = 0.0f, float speed = 0.0f, uint32_t seed = 1)
    {
        ps.Resize(1);
        ps.position[0] = Vector3f(0, 0, 0);
        // All of the speed lies on x and the animated velocity is zero, so the length a module
        // measures is exactly the speed passed in.
        ps.velocity[0] = Vector3f(speed, 0, 0);
        ps.animatedVelocity[0] = Vector3f(0, 0, 0);
        ps.rotation[0] = 0;
        // Only the render pass test uses this size; the single-module cases hand in a size of
        // their own.
        ps.size[0] = 2.0f;
        ps.color[0] = 0xFFFFFFFFu;
        ps.randomSeed[0] = seed;
        ps.relativeAge[0] = age;
        ps.invStartLifetime[0] = 1;
    }
    ParticleSystemParticles ps;
};
} // namespace

TEST(RenderModuleTest, ModuleValuesForOneParticle)
{
    struct Case
    {
        const char* name;
        float age, speed;
        // Each function runs one module on a local output value and returns it as a float, so
        // colours, sizes and sheet frames share one table.
        float (*run)(const ParticleSystemParticles&);
        float expected;
    };
    const Case cases[] = {
        {"black colour gradient", 30, 0,
         [](const ParticleSystemParticles& ps) {
             ColorModule m;
             m.gradient.minMaxState = kMinMaxGradientColor;
             m.gradient.maxColor = 0;
             // Starts as white, so a module that did nothing would return a huge number instead of
             // 0.
             uint32_t c = 0xFFFFFFFFu;
             m.Apply(ps, &c, 0, 1);
             return float(c);
         },
         0.0f},
        {"size by speed, range (0, 10) at speed 5", 0, 5,
         [](const ParticleSystemParticles& ps) {
             SizeBySpeedModule m;
             m.curve = Linear(0, 1);
             // Speed 5 lies halfway through 0 to 10, so the curve is read at 0.5 and the size
             // becomes 1 * 0.5.
             m.range = Vector2f(0, 10);
             float s = 1.0f;
             m.Apply(ps, &s, 0, 1);
             return s;
         },
         0.5f},
        {"size by speed at speed 20 clamps to the end", 0, 20,
         [](const ParticleSystemParticles& ps) {
             SizeBySpeedModule m;
             m.curve = Linear(0, 1);
             // Speed 20 would map to 2; it is held at 1, the end of the curve.
             m.range = Vector2f(0, 10);
             float s = 1.0f;
             m.Apply(ps, &s, 0, 1);
             return s;
         },
         1.0f},
        {"size constant -2", 40, 0,
         [](const ParticleSystemParticles& ps) {
             SizeModule m;
             // 3 * -2 would be a negative size, and the result stops at 0 instead.
             m.curve = Constant(-2.0f);
             float s = 3.0f;
             m.Apply(ps, &s, 0, 1);
             return s;
         },
         0.0f},
        {"size from 1 to 0 at age 50", 50, 0,
         [](const ParticleSystemParticles& ps) {
             SizeModule m;
             // Halfway through life the curve gives 0.5, so 4 becomes 2.
             m.curve = Linear(1, 0);
             float s = 4.0f;
             m.Apply(ps, &s, 0, 1);
             return s;
         },
         2.0f},
        {"4x4 linear sheet at age 50", 50, 0,
         [](const ParticleSystemParticles& ps) {
             UVModule m;
             m.tilesX = m.tilesY = 4;
             // The result is a fraction of the whole sheet and not a frame number: half of the 16
             // tiles is 0.5, not 8.
             m.frameOverTime = Linear(0, 1);
             float f = -1;
             m.Apply(ps, &f, 0, 1);
             return f;
         },
         0.5f},
        {"two cycles at age 75", 75, 0,
         [](const ParticleSystemParticles& ps) {
             UVModule m;
             m.tilesX = m.tilesY = 4;
             // 0.75 of the life times 2 cycles is 1.5, and only the part after the last full cycle
             // counts: 0.5.
             m.cycles = 2;
             m.frameOverTime = Linear(0, 1);
             float f = -1;
             m.Apply(ps, &f, 0, 1);
             return f;
         },
         0.5f},
        {"default sheet module", 63, 0,
         [](const ParticleSystemParticles& ps) {
             UVModule m;
             // -1 is outside the range of results, so the expected 0 shows that the module wrote a
             // value.
             float f = -1;
             m.Apply(ps, &f, 0, 1);
             return f;
         },
         0.0f},
        {"single row 2 of 4 at the start of a cycle", 0, 0,
         [](const ParticleSystemParticles& ps) {
             UVModule m;
             m.tilesX = m.tilesY = 4;
             m.animationType = 1;
             m.randomRow = false;
             // Row 2 of 4 begins at 2 / 4 = 0.5 of the sheet, and at age 0 the curve adds nothing.
             // The row index counts here because the random row is off.
             m.rowIndex = 2;
             m.frameOverTime = Linear(0, 1);
             float f = -1;
             m.Apply(ps, &f, 0, 1);
             return f;
         },
         0.5f},
    };
    for (const Case& c : cases)
    {
        OneParticle one(c.age, c.speed);
        EXPECT_NEAR(c.run(one.ps), c.expected, 1e-5f) << c.name;
    }
}

TEST(RenderModuleTest, ColourBySpeedTakesTheGradientAtTheMappedSpeed)
{
    ColorBySpeedModule m;
    m.gradient.minMaxState = kMinMaxGradientGradient;
    GradientColorKey keys[2] = {{ColorRGBAf(0, 0, 0, 1), 0.0f}, {ColorRGBAf(1, 1, 1, 1), 1.0f}};
    GradientAlphaKey alphas[1] = {{1.0f, 0.0f}};
    m.gradient.maxGradient.SetKeys(keys, 2, alphas, 1);
    m.range = Vector2f(0, 10);
    for (float speed : {0.0f, 5.0f, 20.0f})
    {
        OneParticle one(0, speed);
        // White leaves the gradient's own colour as the product.
        uint32_t c = 0xFFFFFFFFu;
        m.Apply(one.ps, &c, 0, 1);
        // Red is the lowest byte of the packed colour. Speed 5 maps to 0.5, or 127.5 of 255, so a
        // difference of 1 is allowed for rounding; speed 20 stays at the white end.
        const int red = int(c & 0xFF);
        const int expected = speed == 0.0f ? 0 : (speed == 5.0f ? 128 : 255);
        EXPECT_NEAR(red, expected, 1) << "speed " << speed;
    }
}

TEST(RenderModuleTest, StoredSettingsAreRepairedAfterLoading)
{
    UVModule stored;
    stored.tilesX = 0;
    stored.tilesY = 4;
    stored.rowIndex = 7;
    stored.cycles = 0.0f;
    UVModule uv;
    ReadRecordBytes(uv, WriteRecordBytes(stored, "UVModule"), "UVModule");
    // Repairs are made by this separate call after the read. Row 7 drops to 3, the last of 4 rows,
    // while zero cycles and zero tiles each become 1.
    uv.CheckConsistency();
    EXPECT_EQ(uv.rowIndex, 3);
    EXPECT_EQ(uv.cycles, 1.0f);
    EXPECT_EQ(uv.tilesX, 1);

    SizeBySpeedModule sizeStored;
    // Equal ends leave no width to map a speed onto; the repair moves the lower end down by 0.001
    // and keeps the upper one.
    sizeStored.range = Vector2f(3, 3);
    SizeBySpeedModule size;
    ReadRecordBytes(size, WriteRecordBytes(sizeStored, "SizeBySpeedModule"), "SizeBySpeedModule");
    size.CheckConsistency();
    EXPECT_FLOAT_EQ(size.range.x, 2.999f);
    EXPECT_EQ(size.range.y, 3.0f);

    ColorBySpeedModule colorStored;
    colorStored.range = Vector2f(3, 3);
    // Set to show that the flag survives the round trip and the repair.
    colorStored.enabled = true;
    ColorBySpeedModule color;
    ReadRecordBytes(color, WriteRecordBytes(colorStored, "ColorBySpeedModule"), "ColorBySpeedModule");
    color.CheckConsistency();
    EXPECT_TRUE(color.enabled);
    EXPECT_FLOAT_EQ(color.range.x, 2.999f);
}

TEST(RenderModuleTest, TheRenderPassCopiesThenRunsTheEnabledModules)
{
    InitialModule initial;
    SizeModule size;
    RotationModule rotation;
    ColorModule color;
    UVModule uv;
    SizeBySpeedModule sizeBySpeed;
    RotationBySpeedModule rotationBySpeed;
    ColorBySpeedModule colorBySpeed;
    // Holds pointers to the locals above. All eight are filled in, and each module's enabled flag
    // decides whether it runs.
    ParticleRenderModules modules = {&initial, &size, &rotation, &color, &uv, &sizeBySpeed, &rotationBySpeed,
                                     &colorBySpeed};
    OneParticle one(50, 5);
    size.enabled = true;
    size.curve = Constant(0.5f);
    sizeBySpeed.enabled = true;
    sizeBySpeed.curve = Linear(0, 1);
    sizeBySpeed.range = Vector2f(0, 10);
    uint32_t c = 0;
    // The starting values differ from the expected ones, so each output must have been written by
    // the pass.
    float s = 0, f = 7;
    ParticleRenderOutputs outputs = {&c, &s, &f};
    ParticleSystem::UpdateRenderModules(modules, one.ps, outputs, 0, 1);
    EXPECT_EQ(c, 0xFFFFFFFFu) << "colour copied, no colour module on";
    // The stored size 2 is halved by the constant and halved again by speed 5 in the range 0 to
    // 10, which gives 0.5.
    EXPECT_FLOAT_EQ(s, 2.0f * 0.5f * 0.5f) << "both size factors combine";
    EXPECT_EQ(f, 0.0f) << "sheet off: frame 0";
    // The factors go into the outputs alone. If they reached the storage, the size would shrink
    // again with each rendered frame.
    EXPECT_EQ(one.ps.size[0], 2.0f) << "the storage is untouched";
}
