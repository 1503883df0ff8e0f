/*
 * Checks the value types that the particle modules evaluate: the random generator, scalar curves
 * with a random range, a cubic solver and color gradients. Curves and gradients have a general
 * form and faster precomputed forms, and much of the testing compares the two or compares them
 * with plain numeric sampling. The precomputed forms are snapshots, so they have to be rebuilt
 * after keys, mode or scalar change; CurveOf does this as its last step. Serialization tests write
 * a record to bytes, read it back and check which derived data is restored.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Runtime/ParticleSystem/Modules/MinMaxCurve.h"
#include "Runtime/ParticleSystem/Modules/ParticleRandom.h"
#include "Runtime/ParticleSystem/Tests/ParticleTestSupport.h"

namespace
{
// With the default slopes of 0 the curve is flat at its keys and eases between them, so a segment
// is not a straight line.
Keyframe Key(float time, float value, float inSlope = 0.0f, float outSlope = 0.0f)
{
    Keyframe k(time, value);
    k.inSlope = inSlope;
    k.outSlope = outSlope;
    return k;
}

// Replaces the keys directly and then drops the cache, since a segment cached from the old keys
// could otherwise answer the next Evaluate. Nothing here sorts the keys, so they must be passed in
// ascending time.
void SetKeys(AnimationCurve& curve, std::initializer_list<Keyframe> keys)
{
    curve.m_Curve.assign(keys.begin(), keys.end());
    curve.InvalidateCache();
}

// Sets the max curve and leaves the min curve at its default. The rebuild comes last because the
// fast form depends on keys and mode and has the scalar multiplied in.
MinMaxCurve CurveOf(std::initializer_list<Keyframe> keys, float scalar = 1.0f, int16_t mode = kMinMaxCurveCurve)
{
    MinMaxCurve c;
    SetKeys(c.maxCurve, keys);
    c.scalar = scalar;
    c.minMaxState = mode;
    c.RebuildFastCurves();
    return c;
}

// Returns byte i counted from the lowest, with i from 0 to 3: channel 0 of 0x10203040 is 0x40.
uint8_t Channel(uint32_t c, int i)
{
    return uint8_t(c >> (8 * i));
}
} // namespace

// ---- Generator

TEST(XorShiftRandom, SeedsAndOutputsMatchTheTable)
{
    struct Case
    {
        uint32_t seed;
        uint32_t outputs[3];
    };
    const Case cases[] = {
        {0, {0x714AC516u, 0x714AC336u, 0x215638C0u}},
        {1, {0xDBFFF5AAu, 0x8BE31B0Au, 0xACD72A7Au}},
    };
    // A seed of 0 still fills three of the four state words with non-zero values. An xorshift
    // generator whose state is all zero would produce nothing but zeros.
    XorShiftRandom zero(0);
    EXPECT_EQ(zero.x, 0u);
    EXPECT_EQ(zero.y, 1u);
    EXPECT_EQ(zero.z, 0x6C078966u);
    EXPECT_EQ(zero.w, 0x714ACB3Fu);
    for (const Case& c : cases)
    {
        XorShiftRandom random(c.seed);
        for (uint32_t expected : c.outputs)
            EXPECT_EQ(random.Next(), expected) << "seed " << c.seed;
    }
}

TEST(XorShiftRandom, ClosedFormFirstOutputEqualsNext)
{
    uint32_t mismatches = 0;
    for (uint32_t i = 0; i < 1000000u; ++i)
    {
        // The unsigned product wraps around, which scatters the million seeds over the 32-bit
        // range instead of testing small numbers alone.
        uint32_t seed = i * 2654435761u + (i >> 3);
        XorShiftRandom random(seed);
        // Mismatches are counted and checked once after the loop, so a broken formula gives one
        // failure instead of up to a million.
        mismatches += random.Next() != FirstRandomOutput(seed) ? 1u : 0u;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(XorShiftRandom, FloatAndByteConversions)
{
    // The largest 23-bit value maps to exactly 1, so the range is [0, 1] with both ends included.
    // Code that uses the result to pick an index must allow for 1.
    EXPECT_EQ(RandomFloat01(0x7FFFFFu), 1.0f);
    EXPECT_EQ(RandomFloat01(0xFF800000u), 0.0f); // only the low 23 bits count
    EXPECT_LT(RandomFloat01(0x7FFFFEu), 1.0f);
    EXPECT_EQ(RandomByte(0x00FF8000u), 0xFFu);
    // The low 15 bits do not reach the byte, so a value with just those bits set gives 0.
    EXPECT_EQ(RandomByte(0x00007FFFu), 0u);
}

// ---- Curves

TEST(MinMaxCurve, DefaultIsOneEverywhere)
{
    MinMaxCurve c;
    // A new curve has no fast form yet still evaluates to 1, so it can be used before any rebuild.
    EXPECT_FALSE(c.hasFastCurves);
    for (float t : {0.0f, 0.3f, 1.0f})
        for (float r : {0.0f, 0.5f, 1.0f})
            EXPECT_EQ(c.Evaluate(t, r), 1.0f);
    EXPECT_EQ(c.EvaluateSlow(0.7f, 0.2f), 1.0f);
}

TEST(MinMaxCurve, ThreeKeysSplitAtTheMiddleKeyAndTheSplitTimeBelongsToPieceZero)
{
    // The first segment is stepped (holds 0) so the two pieces disagree at 0.5.
    const float inf = std::numeric_limits<float>::infinity();
    MinMaxCurve c = CurveOf({Key(0.0f, 0.0f, 0.0f, inf), Key(0.5f, 1.0f), Key(1.0f, 1.0f)}, 2.0f);
    ASSERT_TRUE(c.hasFastCurves);
    EXPECT_EQ(c.fastCurves[0].splitTime, 0.5f);
    // At exactly 0.5 the left piece answers with its held 0. Just past it the right piece gives
    // key value 1 times the scalar 2.
    EXPECT_EQ(c.EvaluateFast(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(c.EvaluateFast(0.5001f), 2.0f);
    EXPECT_FLOAT_EQ(c.EvaluateFast(1.0f), 2.0f);
}

TEST(MinMaxCurve, FormsAvailableByKeyLayout)
{
    // Expected availability of the two precomputed forms: fast stands for the two-piece form,
    // piecewise for the one with more segments.
    struct Case
    {
        const char* name;
        std::vector<Keyframe> keys;
        bool fast;
        bool piecewise;
    };
    // Ten keys leave nine segments between them, one more than the eight that the nine keys below
    // need and that still fit.
    std::vector<Keyframe> tenFromPointOne;
    for (int i = 0; i < 10; ++i)
        tenFromPointOne.push_back(Key(0.1f + 0.1f * float(i), float(i)));
    std::vector<Keyframe> eightFromZero;
    for (int i = 0; i < 9; ++i)
        eightFromZero.push_back(Key(float(i) / 8.0f, float(i)));
    const Case cases[] = {
        {"two keys spanning [0, 1]", {Key(0, 1), Key(1, 2)}, true, true},
        {"first key at 0.001", {Key(0.001f, 1), Key(0.5f, 3), Key(1, 2)}, false, true},
        {"first key within 1e-4", {Key(0.00005f, 1), Key(1, 2)}, true, true},
        {"four keys", {Key(0, 1), Key(0.3f, 2), Key(0.6f, 0), Key(1, 1)}, false, true},
        {"ten keys from 0.1 (nine segments)", tenFromPointOne, false, false},
        {"nine keys over [0, 1] (eight segments)", eightFromZero, false, true},
        {"single key", {Key(0.4f, 3)}, true, true},
    };
    for (const Case& c : cases)
    {
        MinMaxCurve curve;
        curve.maxCurve.m_Curve.assign(c.keys.begin(), c.keys.end());
        curve.minMaxState = kMinMaxCurveCurve;
        // The return value of the rebuild tells whether the fast form is available. Four keys are
        // too many for its two pieces, and a first key at 0.001 starts too late, while one at
        // 0.00005 is near enough to 0.
        EXPECT_EQ(curve.RebuildFastCurves(), c.fast) << c.name;
        EXPECT_EQ(curve.FitsPiecewiseCubic(), c.piecewise) << c.name;
    }
}

TEST(MinMaxCurve, WithoutFastFormEvaluatesTheCurveItself)
{
    MinMaxCurve c = CurveOf({Key(0.001f, 1), Key(0.5f, 3), Key(1, 2)}, 1.5f);
    ASSERT_FALSE(c.hasFastCurves);
    // The copied curve knows nothing of the scalar, so the expected value multiplies by 1.5. The
    // random argument 0.3 has no effect in this mode.
    AnimationCurve reference = c.maxCurve;
    for (float t : {0.0f, 0.25f, 0.5f, 0.8f})
        EXPECT_EQ(c.Evaluate(t, 0.3f), 1.5f * reference.Evaluate(t)) << t;
}

TEST(MinMaxCurve, FastFormMatchesTheCurve)
{
    MinMaxCurve c = CurveOf({Key(0, 1, 0, 2), Key(0.4f, 3, -1, -1), Key(1, 2, 0.5f, 0)}, 0.5f);
    ASSERT_TRUE(c.hasFastCurves);
    AnimationCurve reference = c.maxCurve;
    // The 21 samples include the split itself, as 8 / 20 = 0.4. The factor 0.5 is the scalar,
    // which EvaluateFast already contains.
    for (int i = 0; i <= 20; ++i)
    {
        float t = float(i) / 20.0f;
        EXPECT_NEAR(c.EvaluateFast(t), 0.5f * reference.Evaluate(t), 1e-5f) << t;
    }
}

TEST(MinMaxCurve, RandomConstantsUseTheFirstKeys)
{
    MinMaxCurve c;
    SetKeys(c.minCurve, {Key(0, 2), Key(1, 7)});
    SetKeys(c.maxCurve, {Key(0, 5), Key(1, 9)});
    c.scalar = 3.0f;
    c.minMaxState = kMinMaxCurveRandomConstants;
    c.RebuildFastCurves();
    // The time 0.7 plays no part. The first keys 2 and 5 times the scalar 3 give the ends 6 and
    // 15, and a random value of 0.5 gives the middle, 10.5.
    EXPECT_EQ(c.Evaluate(0.7f, 0.0f), 6.0f);
    EXPECT_EQ(c.Evaluate(0.7f, 1.0f), 15.0f);
    EXPECT_FLOAT_EQ(c.Evaluate(0.7f, 0.5f), 10.5f);

    // Loaded data may hold a curve without keys: it counts as 0.
    c.maxCurve.m_Curve.clear();
    c.minCurve.m_Curve.clear();
    EXPECT_EQ(c.Evaluate(0.2f, 0.4f), 0.0f);
}

TEST(MinMaxCurve, SlowFormOfAConstantReadsTheMaxCurve)
{
    MinMaxCurve c = CurveOf({Key(0, 0), Key(1, 4)}, 2.0f, kMinMaxCurveConstant);
    AnimationCurve reference = c.maxCurve;
    // In constant mode Evaluate returns the scalar alone and ignores the keys. EvaluateSlow still
    // multiplies by the max curve, which is 2 at half time, and so gives 4.
    EXPECT_EQ(c.Evaluate(0.5f, 0.5f), 2.0f);
    EXPECT_EQ(c.EvaluateSlow(0.5f, 0.5f), 2.0f * reference.Evaluate(0.5f));
    EXPECT_NE(c.EvaluateSlow(0.5f, 0.5f), 2.0f);
}

TEST(MinMaxCurve, RandomCurvesBlendMinAndMax)
{
    MinMaxCurve c;
    SetKeys(c.minCurve, {Key(0, 0), Key(1, 2)});
    SetKeys(c.maxCurve, {Key(0, 4), Key(1, 4)});
    c.minMaxState = kMinMaxCurveRandomCurves;
    ASSERT_TRUE(c.RebuildFastCurves());
    // The random value is the weight of the max curve: 0 selects the min curve and 1 the max
    // curve.
    float lo = c.Evaluate(1.0f, 0.0f);
    float hi = c.Evaluate(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(lo, 2.0f);
    EXPECT_FLOAT_EQ(hi, 4.0f);
    // With weight 0.25 at time 1 the blend is 0.25 * 4 + 0.75 * 2 = 2.5.
    EXPECT_FLOAT_EQ(c.EvaluateSlow(1.0f, 0.25f), 0.25f * 4.0f + 0.75f * 2.0f);
}

TEST(MinMaxCurve, ValueRangeKeepsItsOrderForNegativeScalars)
{
    MinMaxCurve c = CurveOf({Key(0, 1), Key(0.5f, 3), Key(1, 2)}, -2.0f);
    float lo, hi;
    c.ValueRange(lo, hi);
    // The range of the keys, 1 to 3, is multiplied by -2 without swapping the ends, giving -2 and
    // -6. Callers cannot rely on lo being the smaller one when the scalar is negative.
    EXPECT_GT(lo, hi);
    EXPECT_FLOAT_EQ(lo, -2.0f);
    EXPECT_FLOAT_EQ(hi, -6.0f);
}

TEST(MinMaxCurve, ValueRangeFindsAnOvershootBetweenKeys)
{
    // Steep slopes make the cubic overshoot the key values.
    MinMaxCurve c = CurveOf({Key(0, 0, 0, 8), Key(1, 0, 8, 0)});
    float lo, hi;
    // Both keys are 0, yet the cubic rises to about 0.77 near time 0.21 and falls to about -0.77
    // near 0.79. A range taken from key values alone would be empty.
    c.ValueRange(lo, hi);
    float sampledMax = 0.0f, sampledMin = 0.0f;
    for (int i = 0; i <= 1000; ++i)
    {
        float v = c.maxCurve.Evaluate(float(i) / 1000.0f);
        sampledMax = std::max(sampledMax, v);
        sampledMin = std::min(sampledMin, v);
    }
    EXPECT_NEAR(hi, sampledMax, 1e-3f);
    EXPECT_NEAR(lo, sampledMin, 1e-3f);
}

TEST(MinMaxCurve, DoubleIntegralRangeOfAConstant)
{
    const float c = 3.0f;
    MinMaxCurve curve = CurveOf({Key(0, 1), Key(1, 1)}, c);
    ASSERT_TRUE(curve.hasFastCurves);
    float lo, hi;
    curve.DoubleIntegralRange(lo, hi);
    EXPECT_EQ(lo, 0.0f);
    // Integrating the constant 3 twice gives 3 * t * t / 2, which is 1.5 at time 1 and a hair more
    // at the last sample.
    EXPECT_FLOAT_EQ(hi, c * 1.0000001f * 1.0000001f / 2.0f);
    // The last sample lies past 1.
    EXPECT_GT(hi, c / 2.0f);
}

TEST(MinMaxCurve, IntegralsOfBothFormsMatchNumericIntegration)
{
    MinMaxCurve curve = CurveOf({Key(0, 1, 0, -3), Key(0.5f, -1, 0, 0), Key(1, 2, 1, 0)}, 1.5f);
    ASSERT_TRUE(curve.hasFastCurves);
    // The conversions work in place, so each integral is made from its own copy and the curve
    // keeps its plain form. A copy must then be read with the method that matches its conversion.
    TwoPieceCubic fastIntegral = curve.fastCurves[0];
    fastIntegral.MakeIntegral();
    TwoPieceCubic fastDouble = curve.fastCurves[0];
    fastDouble.MakeDoubleIntegral();
    PiecewiseCubic pieceMax, pieceMin;
    // Both outputs are filled; the min one is not needed here because the curve is not random.
    curve.MakePiecewiseCubics(pieceMax, pieceMin);
    PiecewiseCubic pieceIntegral = pieceMax;
    pieceIntegral.MakeIntegral();
    PiecewiseCubic pieceDouble = pieceMax;
    pieceDouble.MakeDoubleIntegral();

    AnimationCurve reference = curve.maxCurve;
    const int steps = 4000;
    double integral = 0.0, doubleIntegral = 0.0;
    float lo = 0.0f, hi = 0.0f;
    for (int i = 1; i <= steps; ++i)
    {
        double t0 = double(i - 1) / steps, t1 = double(i) / steps;
        // One trapezoid: 1.5 is the scalar, which the reference curve lacks, and 0.5 averages the
        // values at the two ends of the step.
        double v = 1.5 * 0.5 * (reference.Evaluate(float(t0)) + reference.Evaluate(float(t1)));
        // The integral before the step is kept because the outer integration needs it at both ends
        // of the step.
        double before = integral;
        integral += v * (t1 - t0);
        doubleIntegral += 0.5 * (before + integral) * (t1 - t0);
        // The extremes start at 0, the value of the integral at time 0, and follow the running
        // integral. They are compared with IntegralRange at the end.
        lo = std::min(lo, float(integral));
        hi = std::max(hi, float(integral));
        // Comparing every 400th of 4000 steps gives ten checks, at times 0.1 to 1.0.
        if (i % 400 == 0)
        {
            float t = float(t1);
            EXPECT_NEAR(fastIntegral.EvaluateIntegral(t), integral, 1e-4) << t;
            EXPECT_NEAR(pieceIntegral.EvaluateIntegral(t), integral, 1e-4) << t;
            EXPECT_NEAR(fastDouble.EvaluateDoubleIntegral(t), doubleIntegral, 1e-4) << t;
            EXPECT_NEAR(pieceDouble.EvaluateDoubleIntegral(t), doubleIntegral, 1e-4) << t;
        }
    }
    float rangeLo, rangeHi;
    curve.IntegralRange(rangeLo, rangeHi);
    EXPECT_NEAR(rangeLo, lo, 1e-3f);
    EXPECT_NEAR(rangeHi, hi, 1e-3f);
}

TEST(MinMaxCurve, PiecewiseFormAddsLeadInAndLeadOut)
{
    MinMaxCurve curve = CurveOf({Key(0.2f, 2), Key(0.6f, 4)});
    PiecewiseCubic pieceMax, pieceMin;
    curve.MakePiecewiseCubics(pieceMax, pieceMin);
    // The keys at 0.2 and 0.6 give three segments: hold 2 up to 0.2, the cubic between the keys,
    // then hold 4.
    ASSERT_EQ(pieceMax.segmentCount, 3);
    EXPECT_EQ(pieceMax.endTimes[0], 0.2f);
    // The last segment ends past 1, so a lookup at time 1 still falls inside it.
    EXPECT_EQ(pieceMax.endTimes[2], 1.01f);
    EXPECT_EQ(pieceMax.Value(0.1f), 2.0f);
    EXPECT_FLOAT_EQ(pieceMax.Value(0.9f), 4.0f);
    AnimationCurve reference = curve.maxCurve;
    EXPECT_NEAR(pieceMax.Value(0.4f), reference.Evaluate(0.4f), 1e-5f);
}

TEST(SolveCubic, RootsByCase)
{
    struct Case
    {
        const char* name;
        float a, b, c, d;
        std::vector<float> roots;
    };
    // Negligible leading coefficients lower the degree: with a = 0.00001 the equation is solved as
    // x * x - 3x + 2, giving 1 and 2. A triple root is reported three times, and a constant has no
    // roots at all.
    const Case cases[] = {
        {"three real roots", 1, -6, 11, -6, {1, 2, 3}},
        {"one real root", 1, 0, 1, 0, {0}},
        {"triple root at zero", 1, 0, 0, 0, {0, 0, 0}},
        {"quadratic below the cubic threshold", 0.00001f, 1, -3, 2, {1, 2}},
        {"linear", 0, 0, 2, -1, {0.5f}},
        {"no roots", 0, 1, 0, 1, {}},
        {"constant", 0, 0, 0, 5, {}},
    };
    for (const Case& c : cases)
    {
        float roots[3];
        // The return value says how many entries of roots are filled; the entries beyond it are
        // not set.
        int count = SolveCubic(c.a, c.b, c.c, c.d, roots);
        ASSERT_EQ(count, int(c.roots.size())) << c.name;
        // The test does not depend on the order in which the solver returns the roots.
        std::vector<float> sorted(roots, roots + count);
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(sorted[size_t(i)], c.roots[size_t(i)], 1e-3f) << c.name;
    }
}

TEST(MinMaxCurve, ReadRebuildsFastCurvesWriteDoesNot)
{
    MinMaxCurve stored = CurveOf({Key(0, 1), Key(0.5f, 3), Key(1, 2)}, 2.0f, kMinMaxCurveRandomCurves);
    SetKeys(stored.minCurve, {Key(0, 0), Key(1, 1)});
    // The min curve was replaced after the rebuild in CurveOf. Clearing the flag lets the test see
    // that writing leaves it off and reading turns it on.
    stored.hasFastCurves = false;
    std::vector<uint8_t> bytes = WriteRecordBytes(stored, "MinMaxCurve");
    EXPECT_FALSE(stored.hasFastCurves);
    // A size that is a multiple of four keeps whatever follows the record aligned.
    EXPECT_EQ(bytes.size() % 4, 0u);

    MinMaxCurve read;
    ReadRecordBytes(read, bytes, "MinMaxCurve");
    EXPECT_EQ(read.scalar, 2.0f);
    EXPECT_EQ(read.minMaxState, kMinMaxCurveRandomCurves);
    ASSERT_EQ(read.maxCurve.GetKeyCount(), 3);
    EXPECT_TRUE(read.hasFastCurves);
    // At time 1 the last keys count: 1 * 2 for the min curve and 2 * 2 for the max curve.
    EXPECT_FLOAT_EQ(read.Evaluate(1.0f, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ(read.Evaluate(1.0f, 1.0f), 4.0f);

    MinMaxCurve converted;
    // Conversion from record to record must also end with the rebuild, although the source has no
    // fast curves.
    ConvertRecord(stored, converted, "MinMaxCurve");
    EXPECT_TRUE(converted.hasFastCurves);
    EXPECT_EQ(converted.minCurve.GetKeyCount(), 2);
}

// ---- Gradients

TEST(MinMaxGradient, RandomColorsInterpolateByTheRandomByte)
{
    MinMaxGradient g;
    g.minMaxState = kMinMaxGradientRandomColors;
    g.minColor = 0x10203040u;
    g.maxColor = 0xF0E0D0C0u;
    EXPECT_EQ(g.Evaluate(0.5f, 0), g.minColor);
    // The blend divides by 256 while the byte stops at 255, so the max color is never quite
    // reached: the lowest channel goes from 0x40 to 0xBF, not 0xC0.
    uint32_t top = g.Evaluate(0.5f, 255);
    for (int i = 0; i < 4; ++i)
    {
        // In these two colors hi is above lo in all four channels, so the unsigned subtraction
        // does not wrap.
        uint32_t lo = Channel(g.minColor, i), hi = Channel(g.maxColor, i);
        EXPECT_EQ(Channel(top, i), lo + (((hi - lo) * 255u) >> 8)) << "channel " << i;
    }
    EXPECT_NE(top, g.maxColor);
}

TEST(MinMaxGradient, ModulationByChannel)
{
    EXPECT_EQ(ModulateColor32(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(ModulateColor32(0xFFFFFFFFu, 0x00000000u), 0x00000000u);
    // The channels are independent: 0xFF keeps 0x80, 0x00 clears it, and 0x7F turns 128 into 64,
    // as 128 * 127 / 255 is about 63.7.
    EXPECT_EQ(ModulateColor32(0x80808080u, 0xFF00FF7Fu), 0x80008040u);
}

TEST(MinMaxGradient, FastTableAgreesWithTheGradientWithinOneStep)
{
    Gradient gradient;
    GradientColorKey colors[] = {{ColorRGBAf(1, 0, 0), 0.0f}, {ColorRGBAf(0, 1, 0.5f), 0.3f}, {ColorRGBAf(0.2f, 0.1f, 1), 1.0f}};
    GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {0.25f, 0.6f}, {0.9f, 0.8f}};
    gradient.SetKeys(colors, 3, alphas, 3);
    FastGradient table;
    table.Build(gradient);
    // The table has one entry per distinct key time. Colors at 0, 0.3 and 1 and alphas at 0, 0.6
    // and 0.8 share the 0, which leaves five.
    EXPECT_EQ(table.count, 5);
    int worst = 0;
    // The time is given as an integer from 0 to 65535 for the range 0 to 1; steps of 97 take
    // samples between the keys as well.
    for (uint32_t q = 0; q <= 65535u; q += 97)
    {
        uint32_t a = table.Evaluate(q), b = gradient.Evaluate(q).GetUInt32();
        // The channels are converted to int first, since a negative difference of unsigned bytes
        // held in uint32_t would wrap to a huge value.
        for (int i = 0; i < 4; ++i)
            worst = std::max(worst, std::abs(int(Channel(a, i)) - int(Channel(b, i))));
    }
    EXPECT_LE(worst, 1);

    MinMaxGradient g;
    g.minMaxState = kMinMaxGradientRandomGradients;
    g.maxGradient = gradient;
    FastGradient tables[2];
    // The tables are built from the gradients as they are now, so this has to follow the
    // assignment of maxGradient.
    g.PrepareFastGradients(tables);
    // The last two times lie outside [0, 1], where both forms still have to agree.
    for (float t : {0.0f, 0.2f, 0.45f, 0.7f, 1.0f, 1.5f, -1.0f})
    {
        uint32_t slow = g.EvaluateRandomGradients(200, t), fast = MinMaxGradient::EvaluateRandomFastGradients(tables, 200, t);
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(std::abs(int(Channel(slow, i)) - int(Channel(fast, i))), 1) << t;
    }
}

TEST(MinMaxGradient, TransferRoundTripKeepsColoursAndRepairsKeyCounts)
{
    MinMaxGradient stored;
    stored.minColor = 0x01020304u;
    stored.maxColor = 0xA0B0C0D0u;
    stored.minMaxState = kMinMaxGradientRandomColors;
    stored.maxGradient.m_NumColorKeys = 1; // repaired to 2 on read
    std::vector<uint8_t> bytes = WriteRecordBytes(stored, "MinMaxGradient");
    MinMaxGradient read;
    // Clears the default color, so the value checked below can have come from the bytes alone.
    read.minColor = 0;
    ReadRecordBytes(read, bytes, "MinMaxGradient");
    EXPECT_EQ(read.minColor, 0x01020304u);
    EXPECT_EQ(read.maxColor, 0xA0B0C0D0u);
    EXPECT_EQ(read.minMaxState, kMinMaxGradientRandomColors);
    EXPECT_EQ(read.maxGradient.m_NumColorKeys, 2);

    MinMaxGradient converted;
    ConvertRecord(stored, converted, "MinMaxGradient");
    EXPECT_EQ(converted.maxColor, 0xA0B0C0D0u);
}
