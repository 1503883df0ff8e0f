/*
 * Checks animation curves and spherical-harmonics sums against values that can be worked out by
 * hand or by a second route. The curve tests build short key lists, compare cached, uncached and
 * clamping evaluation, and read the cache fields directly, so they fix the cache windows as well
 * as the returned values. Evaluate changes the cache, so the order of calls within a test matters.
 * Once a curve has been evaluated, InvalidateCache stands between a direct key edit and the next
 * Evaluate. The harmonics tests start from SetZero or explicit values, because the methods under
 * test accumulate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Tests/MathTestUtils.h"

namespace
{
const float kInf = std::numeric_limits<float>::infinity();

// Two keys, (0, 0) and (1, 1), relying on the key constructor for flat slopes. The curve is then
// 3s^2 - 2s^3 over a length of 1, which keeps wrapped times easy to work out by hand.
AnimationCurve SmoothStep(int pre = kCurveWrapClamp, int post = kCurveWrapClamp)
{
    AnimationCurve curve;
    curve.AddKey(Keyframe(0.0f, 0.0f));
    curve.AddKey(Keyframe(1.0f, 1.0f));
    curve.m_PreInfinity = pre;
    curve.m_PostInfinity = post;
    return curve;
}

// Closed form for s already wrapped into [0, 1]: 0.25 gives 0.0625 * 2.5 = 0.15625, and 0.75 gives
// 0.84375.
float SmoothStepValue(float s)
{
    return s * s * (3.0f - 2.0f * s);
}
}

// The three evaluation forms must agree inside the key range; EvaluateClamp must also hold the end
// values outside it.
TEST(AnimationCurve, SmoothStepValues)
{
    AnimationCurve curve = SmoothStep();
    EXPECT_FLOAT_EQ(0.5f, curve.Evaluate(0.5f));
    EXPECT_FLOAT_EQ(0.15625f, curve.Evaluate(0.25f));
    EXPECT_FLOAT_EQ(0.15625f, curve.EvaluateWithoutCache(0.25f));
    EXPECT_FLOAT_EQ(0.15625f, curve.EvaluateClamp(0.25f));
    EXPECT_FLOAT_EQ(1.0f, curve.EvaluateClamp(1.0f)); // exactly at the last key
    EXPECT_FLOAT_EQ(0.0f, curve.EvaluateClamp(-3.0f));
    EXPECT_FLOAT_EQ(1.0f, curve.EvaluateClamp(3.0f));
}

// Each row gives the mode on both sides, a time and the value at the wrapped time. With a length
// of 1, repeat takes 7.5 to 0.5 and -0.75 to 0.25, while ping-pong reflects odd repetitions,
// taking 1.25 to 0.75 and 2.25 back to 0.25.
TEST(AnimationCurve, WrapModes)
{
    struct Case
    {
        const char* name;
        int pre, post;
        float t;
        float expected;
    };
    const Case cases[] = {
        {"repeat after", kCurveWrapClamp, kCurveWrapRepeat, 1.25f, SmoothStepValue(0.25f)},
        {"repeat at the last key wraps to the first", kCurveWrapClamp, kCurveWrapRepeat, 1.0f, 0.0f},
        {"repeat several lengths on", kCurveWrapClamp, kCurveWrapRepeat, 7.5f, 0.5f},
        {"ping-pong after", kCurveWrapClamp, kCurveWrapPingPong, 1.25f, SmoothStepValue(0.75f)},
        {"ping-pong two lengths on", kCurveWrapClamp, kCurveWrapPingPong, 2.25f, SmoothStepValue(0.25f)},
        {"clamp after", kCurveWrapClamp, kCurveWrapClamp, 1.0f, 1.0f},
        {"clamp far after", kCurveWrapClamp, kCurveWrapClamp, 1e6f, 1.0f},
        {"repeat before", kCurveWrapRepeat, kCurveWrapClamp, -0.75f, SmoothStepValue(0.25f)},
        {"repeat before at a whole length", kCurveWrapRepeat, kCurveWrapClamp, -2.0f, 0.0f},
        {"ping-pong before", kCurveWrapPingPong, kCurveWrapClamp, -0.25f, SmoothStepValue(0.25f)},
        {"clamp before", kCurveWrapClamp, kCurveWrapClamp, -5.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new curve per row, so no cached segment carries over from the row before.
        AnimationCurve curve = SmoothStep(c.pre, c.post);
        EXPECT_NEAR(c.expected, curve.Evaluate(c.t), 1e-5f);
        // The uncached form takes a time exactly at the last key as it is,
        // not as the start of the next repetition.
        if (c.t != 1.0f)
        {
            EXPECT_NEAR(c.expected, curve.EvaluateWithoutCache(c.t), 1e-5f);
        }
        // Again, now possibly through the filled cache.
        EXPECT_NEAR(c.expected, curve.Evaluate(c.t), 1e-5f);
    }
}

// The uncached result serves as the reference, so this test finds differences between the two
// paths rather than errors they share.
TEST(AnimationCurve, CachedEvaluationMatchesUncached)
{
    // Random keys and slopes; every mode pair; times walked forwards, then
    // backwards, then at random, so the cache and the hint search are
    // exercised from every direction.
    std::mt19937 rng(42);
    // The fixed seed makes the sequence repeatable with a given standard library. Gaps of at least
    // 0.05 keep key times strictly rising, so AddKey should never meet a duplicate time.
    std::uniform_real_distribution<float> value(-5.0f, 5.0f);
    std::uniform_real_distribution<float> gap(0.05f, 1.0f);
    for (int pre = 0; pre < 3; ++pre)
    {
        for (int post = 0; post < 3; ++post)
        {
            AnimationCurve curve;
            float time = value(rng);
            for (int k = 0; k < 12; ++k)
            {
                Keyframe key(time, value(rng));
                key.inSlope = value(rng);
                key.outSlope = value(rng);
                if (k == 5)
                    key.outSlope = kInf; // one stepped segment
                ASSERT_GE(curve.AddKey(key), 0);
                time += gap(rng);
            }
            curve.m_PreInfinity = pre;
            curve.m_PostInfinity = post;
            std::pair<float, float> range = curve.GetRange();
            float span = range.second - range.first;
            std::uniform_real_distribution<float> anyTime(range.first - 2.5f * span, range.second + 2.5f * span);

            std::vector<float> times;
            // Steps of span / 80 from two lengths before the first key to three lengths past it,
            // so both wrap modes and the key range itself are crossed.
            for (int i = 0; i <= 400; ++i)
                times.push_back(range.first - 2.0f * span + i * (5.0f * span / 400.0f));
            for (int i = 400; i >= 0; --i)
                times.push_back(times[i]);
            // Random times reach half a length further on the early side and jump between distant
            // segments, unlike the steady walks above.
            for (int i = 0; i < 400; ++i)
                times.push_back(anyTime(rng));

            for (float t : times)
            {
                // A repeating curve jumps at every repetition seam, where the
                // rounding of the cached window and of the wrapped time may
                // pick different sides; compare away from the seams.
                float phase = std::fmod(t - range.first, span);
                // fmod keeps the sign of its first argument. With a span of 4, a time 1 before the
                // first key gives -1, moved here to 3.
                phase = phase < 0.0f ? phase + span : phase;
                // Distance to the closer seam, with a margin that grows with |t| because float
                // spacing does too.
                bool nearSeam = std::min(phase, span - phase) < 1e-4f * (1.0f + std::fabs(t));
                // Evaluated before the seam check, so that a skipped time still updates the cache
                // that later times run into.
                float cached = curve.Evaluate(t);
                if (nearSeam && (pre == kCurveWrapRepeat || post == kCurveWrapRepeat))
                    continue;
                float reference = curve.EvaluateWithoutCache(t);
                // The tolerance is relative with a floor of 0.002, since steep random slopes can
                // carry values well beyond the key values.
                ASSERT_NEAR(reference, cached, 2e-3f * (1.0f + std::fabs(reference)))
                    << "pre " << pre << " post " << post << " t " << t;
                float clamped = curve.EvaluateClamp(t);
                float clampedTime = std::min(std::max(t, range.first), range.second);
                // Modes are changed on a copy so that the curve under test keeps its own modes and
                // its cache for the next time. EvaluateClamp must give the value at the clamped
                // time whatever modes the curve has.
                AnimationCurve copy = curve;
                copy.m_PreInfinity = copy.m_PostInfinity = kCurveWrapClamp;
                ASSERT_NEAR(copy.EvaluateWithoutCache(clampedTime), clamped, 2e-3f * (1.0f + std::fabs(clamped))) << t;
            }
        }
    }
}

// Pins the constant windows stored outside the key range in clamp mode. Before the first key the
// window runs from 1000 below the requested time up to that key: -5 gives [-1005, 0]. After the
// last key it starts at that key and has no end.
TEST(AnimationCurve, ClampCacheWindowBeforeFirstKey)
{
    AnimationCurve curve = SmoothStep();
    EXPECT_EQ(0.0f, curve.Evaluate(-5.0f));
    EXPECT_EQ(-1005.0f, curve.m_Cache.time);
    EXPECT_EQ(0.0f, curve.m_Cache.timeEnd);
    // Inside the window: served from the cache without a change.
    EXPECT_EQ(0.0f, curve.Evaluate(-1000.0f));
    EXPECT_EQ(-1005.0f, curve.m_Cache.time);
    // Below it: a miss that stores a new window.
    EXPECT_EQ(0.0f, curve.Evaluate(-1006.0f));
    // -1006 lies just under the old start of -1005, so the new window starts at -1006 - 1000 =
    // -2006.
    EXPECT_EQ(-2006.0f, curve.m_Cache.time);

    EXPECT_EQ(1.0f, curve.Evaluate(2.0f));
    EXPECT_EQ(1.0f, curve.m_Cache.time);
    EXPECT_EQ(kInf, curve.m_Cache.timeEnd);

    curve.InvalidateCache();
    // A window starting at +infinity contains no finite time, which is how an empty cache looks.
    EXPECT_EQ(kInf, curve.m_Cache.time);
    EXPECT_EQ(0, curve.m_Cache.index);
    EXPECT_EQ(kInf, curve.m_ClampCache.time);
}

// The cached window is in unwrapped time: 3.25 falls in the fourth repetition, so it is [3, 4]
// rather than [0, 1]. With only two keys, one segment covers the whole repetition.
TEST(AnimationCurve, RepeatFillsCacheForTheWholeRepetition)
{
    AnimationCurve curve = SmoothStep(kCurveWrapClamp, kCurveWrapRepeat);
    curve.Evaluate(3.25f);
    EXPECT_FLOAT_EQ(3.0f, curve.m_Cache.time);
    EXPECT_FLOAT_EQ(4.0f, curve.m_Cache.timeEnd);
    // Ping-pong never caches.
    AnimationCurve pingPong = SmoothStep(kCurveWrapClamp, kCurveWrapPingPong);
    pingPong.Evaluate(1.5f);
    // The start time is still the empty marker after an evaluation.
    EXPECT_EQ(kInf, pingPong.m_Cache.time);
}

// An infinite slope on either side of a segment holds the left key's value until the right key's
// time, where the value jumps.
TEST(AnimationCurve, SteppedSegments)
{
    AnimationCurve curve;
    Keyframe a(0.0f, 2.0f);
    a.outSlope = kInf;
    curve.AddKey(a);
    curve.AddKey(Keyframe(1.0f, 5.0f));
    for (float t : {0.0f, 0.3f, 0.999f})
    {
        EXPECT_EQ(2.0f, curve.Evaluate(t)) << t;
        EXPECT_EQ(2.0f, curve.EvaluateWithoutCache(t)) << t;
    }
    EXPECT_EQ(5.0f, curve.Evaluate(1.0f));

    // The right key's in-slope steps the segment too.
    curve.m_Curve[0].outSlope = 0.0f;
    curve.m_Curve[1].inSlope = kInf;
    // Plain writes to m_Curve run no curve code, so the test has to drop the cached segment itself
    // before evaluating again.
    curve.InvalidateCache();
    EXPECT_EQ(2.0f, curve.Evaluate(0.7f));

    // Negative infinity is an ordinary (if extreme) slope.
    curve.m_Curve[1].inSlope = 0.0f;
    curve.m_Curve[0].outSlope = -kInf;
    curve.InvalidateCache();
    curve.Evaluate(0.5f);
    // coeff[2] is the linear term, the left key's out-slope. An infinite value there and a
    // non-zero quadratic term show that a cubic was built instead of a constant step.
    EXPECT_EQ(-kInf, curve.m_Cache.coeff[2]);
    EXPECT_NE(0.0f, curve.m_Cache.coeff[1]);
}

// Key spacing of 0.00001 is under the minimum segment length. Without the floor the quadratic
// coefficient would be 3e10 instead of 3e8, and the cubic one -2e15 instead of -2e12.
TEST(AnimationCurve, ShortSegmentUsesMinimumLength)
{
    AnimationCurve curve;
    curve.AddKey(Keyframe(0.0f, 0.0f));
    curve.AddKey(Keyframe(0.00001f, 1.0f));
    curve.Evaluate(0.0f);
    // b = 3 dv / dx^2 with dx raised to 0.0001.
    EXPECT_NEAR(3.0f / (0.0001f * 0.0001f), curve.m_Cache.coeff[1], 3e8f * 1e-5f);
    EXPECT_NEAR(-2.0f / (0.0001f * 0.0001f * 0.0001f), curve.m_Cache.coeff[0], 2e12f * 1e-5f);
}

// Walks one curve through its edits; each step depends on the keys left by the one before.
TEST(AnimationCurve, KeyEditing)
{
    AnimationCurve curve;
    EXPECT_EQ(0.0f, curve.Evaluate(1.0f));
    std::pair<float, float> range = curve.GetRange();
    // An empty curve reports an inverted range, the neutral start for a running minimum and
    // maximum.
    EXPECT_EQ(kInf, range.first);
    EXPECT_EQ(-kInf, range.second);

    EXPECT_EQ(0, curve.AddKey(Keyframe(1.0f, 10.0f)));
    EXPECT_EQ(10.0f, curve.Evaluate(-50.0f)); // one key: its value everywhere
    // AddKey returns the index at which the key lands in time order, so an earlier time goes in at
    // 0 and moves the existing key up.
    EXPECT_EQ(0, curve.AddKey(Keyframe(0.0f, 0.0f)));
    EXPECT_EQ(2, curve.AddKey(Keyframe(2.0f, 20.0f)));
    EXPECT_EQ(1, curve.AddKey(Keyframe(0.5f, 5.0f)));
    curve.Evaluate(0.75f);
    // A key at an existing time is refused with -1, and the old key keeps its value of 5.
    EXPECT_EQ(-1, curve.AddKey(Keyframe(0.5f, 99.0f)));
    ASSERT_EQ(4, curve.GetKeyCount());
    EXPECT_EQ(5.0f, curve.GetKey(1).value);

    // The end index is exclusive: of the times 0, 0.5, 1 and 2, the middle two go.
    curve.RemoveKeys(1, 3);
    ASSERT_EQ(2, curve.GetKeyCount());
    EXPECT_EQ(0.0f, curve.GetKey(0).time);
    EXPECT_EQ(2.0f, curve.GetKey(1).time);
    EXPECT_EQ(kInf, curve.m_Cache.time);

    curve.m_Curve[0].outSlope = 4.0f;
    curve.ScaleTime(0.5f);
    EXPECT_EQ(1.0f, curve.GetKey(1).time);
    // Halving the time axis doubles the slopes, because the same rise now takes half the time: 4
    // becomes 8.
    EXPECT_EQ(8.0f, curve.GetKey(0).outSlope);

    curve.AddKey(Keyframe(3.0f, std::numeric_limits<float>::quiet_NaN()));
    // Appended directly, bypassing AddKey, to place a key with an infinite time at the end. The
    // key before it has a finite time but a NaN value, so stripping must look at both members.
    curve.m_Curve.push_back(Keyframe(kInf, 1.0f));
    curve.StripInvalidKeys();
    ASSERT_EQ(2, curve.GetKeyCount());
    EXPECT_EQ(1.0f, curve.GetKey(1).time);
}

// Vector curves step per component, while rotation curves step as a whole.
TEST(AnimationCurve, VectorAndRotationCurvesClamp)
{
    AnimationCurveVector3 vectors;
    vectors.AddKey(KeyframeVector3(0.0f, Vector3f(0, 0, 0)));
    KeyframeVector3 last(1.0f, Vector3f(1, 2, 3));
    vectors.AddKey(last);
    vectors.m_Curve[0].outSlope.y = kInf; // steps y alone
    // x and z follow the smooth step, 0.15625 times 1 and 3. y would be 0.3125 but keeps the first
    // key's 0.
    EXPECT_TRUE(Vector3Near(Vector3f(0.15625f, 0.0f, 0.46875f), vectors.Evaluate(0.25f), 1e-6f));
    EXPECT_TRUE(Vector3Near(Vector3f(1, 2, 3), vectors.Evaluate(4.0f), 0.0f));
    EXPECT_TRUE(Vector3Near(Vector3f(0, 0, 0), vectors.Evaluate(-4.0f), 0.0f));

    AnimationCurveQuaternion rotations;
    rotations.AddKey(KeyframeQuaternion(0.0f, Quaternionf(0, 0, 0, 1)));
    rotations.AddKey(KeyframeQuaternion(1.0f, Quaternionf(0, 1, 0, 0)));
    Quaternionf mid = rotations.Evaluate(0.5f);
    // Components are interpolated separately, so halfway between two unit quaternions the length
    // is only about 0.707; a caller that needs a rotation has to normalise.
    EXPECT_TRUE(CompareApproximately(Quaternionf(0, 0.5f, 0, 0.5f), mid, 1e-6f)); // not normalised
    // Any infinite component steps the whole rotation.
    rotations.m_Curve[1].inSlope.z = kInf;
    rotations.InvalidateCache();
    EXPECT_EQ(Quaternionf(0, 0, 0, 1), rotations.Evaluate(0.5f));
    std::pair<float, float> range = rotations.GetRange();
    EXPECT_EQ(0.0f, range.first);
    EXPECT_EQ(1.0f, range.second);
}

// With x and y zero, the basis functions that contain either of them vanish, leaving the constant,
// z and z^2 terms.
TEST(SphericalHarmonicsL2, DirectionalLightAlongZ)
{
    SphericalHarmonicsL2 sh;
    sh.SetZero();
    sh.AddDirectionalLight(Vector3f(0, 0, 1), ColorRGBAf(1, 1, 1, 1));
    for (int ch = 0; ch < 3; ++ch)
    {
        for (int k = 0; k < 9; ++k)
        {
            SCOPED_TRACE(testing::Message() << "channel " << ch << " k " << k);
            if (k == 0 || k == 2 || k == 6)
            {
                EXPECT_NE(0.0f, sh.GetCoefficient(ch, k));
            }
            else
            {
                EXPECT_EQ(0.0f, sh.GetCoefficient(ch, k));
            }
        }
        // The factor 0.6667 is z^2 - 1/3 at z = 1; the product is about 0.1471, and coefficient 0
        // below is about 0.2353.
        EXPECT_FLOAT_EQ(2.95679307f * 0.946174681f * 0.666666657f * 0.0788478926f, sh.GetCoefficient(ch, 6));
        EXPECT_FLOAT_EQ(2.95679307f * 0.282094806f * 0.282094777f, sh.GetCoefficient(ch, 0));
    }
}

TEST(SphericalHarmonicsL2, DirectionalLightMatchesClosedForm)
{
    // The stored coefficients already carry the basis constants, so the
    // lighting towards n is the sum of sh[k] times plain polynomials
    // (1, y, z, x, xy, yz, 3z^2 - 1, xz, x^2 - y^2; the factor of k = 6 is
    // normalised for 3z^2 - 1). For one light of colour c from d that is the
    // cosine lobe cut to bands 0-2 and scaled to return c towards d itself:
    //   c * 16/17 * (1/4 + u/2 + 5/32 (3u^2 - 1)), u = n . d.
    auto shade = [](const SphericalHarmonicsL2& sh, int channel, const Vector3f& n) {
        // Same index order as the stored coefficients. The polynomials have no minus signs,
        // because those of the basis and of the convolution factors have cancelled.
        const float poly[9] = {1.0f, n.y, n.z, n.x, n.x * n.y, n.y * n.z, 3.0f * n.z * n.z - 1.0f, n.x * n.z, n.x * n.x - n.y * n.y};
        float sum = 0.0f;
        for (int k = 0; k < 9; ++k)
            sum += sh.GetCoefficient(channel, k) * poly[k];
        return sum;
    };
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0.0f, 1.0f);
    // Three different channel values, so that a mix-up between channels would show.
    const ColorRGBAf color(0.5f, 1.25f, 2.0f, 1.0f);
    for (int iteration = 0; iteration < 50; ++iteration)
    {
        SCOPED_TRACE(iteration);
        // Normalising three independent normal values gives directions spread evenly over the
        // sphere.
        Vector3f d = Normalize(Vector3f(g(rng), g(rng), g(rng)));
        SphericalHarmonicsL2 sh;
        sh.SetZero();
        sh.AddDirectionalLight(d, color);
        // Towards the light u is 1, and 16/17 * (1/4 + 1/2 + 5/16) = 1, so the light's own colour
        // must come back.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(color[ch], shade(sh, ch, d), 1e-5f);
        for (int j = 0; j < 5; ++j)
        {
            Vector3f n = Normalize(Vector3f(g(rng), g(rng), g(rng)));
            float u = Dot(n, d);
            // The three-band lobe is not zero behind the light: u = -1 gives 16/17 * (1/4 - 1/2 +
            // 5/16) = 1/17.
            float lobe = 16.0f / 17.0f * (0.25f + 0.5f * u + 5.0f / 32.0f * (3.0f * u * u - 1.0f));
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(color[ch] * lobe, shade(sh, ch, n), 1e-5f);
        }
    }
}

// The inputs are small integers and binary fractions that floats hold exactly, so exact comparison
// is right here.
TEST(SphericalHarmonicsL2, Accumulation)
{
    SphericalHarmonicsL2 a, b;
    for (int i = 0; i < 27; ++i)
    {
        a.sh[i] = (float)i;
        b.sh[i] = 1.0f;
    }
    SphericalHarmonicsL2 sum = a;
    sum.Add(b);
    // The last coefficient shows that the loops reach the end of the array: 26 + 1 = 27, then 27 -
    // 2 = 25.
    EXPECT_EQ(27.0f, sum.sh[26]);
    sum.AddWeighted(b, -2.0f);
    EXPECT_EQ(25.0f, sum.sh[26]);

    SphericalHarmonicsL2 ambient;
    ambient.SetZero();
    ambient.AddAmbient(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(0.25f, ambient.sh[0]);
    // The channels start nine coefficients apart, so green lands at 9 and blue at 18; index 1
    // checks that nothing else is touched.
    EXPECT_EQ(0.5f, ambient.sh[9]);
    EXPECT_EQ(0.75f, ambient.sh[18]);
    EXPECT_EQ(0.0f, ambient.sh[1]);

    const Vector4f probe[3] = {Vector4f(1, 2, 3, 4), Vector4f(0, 0, 0, 0), Vector4f(-1, 0, 0, 1)};
    SphericalHarmonicsL2 widened;
    widened.SetZero();
    widened.AddWeightedL1(probe, 0.5f);
    // The red row is constant 1, x 2, y 3, z 4. At weight 0.5 the doubled linear terms are 3, 4
    // and 2 in the stored order y, z, x, and the constant is 0.5 without doubling.
    const float red[9] = {0.5f, 3.0f, 4.0f, 2.0f, 0, 0, 0, 0, 0};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(red[k], widened.GetCoefficient(0, k)) << k;
    EXPECT_EQ(-0.5f, widened.GetCoefficient(2, 0));
    EXPECT_EQ(1.0f, widened.GetCoefficient(2, 2));
}
