// The math, random and gradient bodies called as the runtime calls them:
// through the registry, by their internal-call names.
#include <climits>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptBindings/Tests/ScriptBindingsTestSupport.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Threads/RandomState.h"

namespace
{
// Gives each test the same seeded global random state and puts the previous one back afterwards,
// so draws are repeatable and do not leak into other tests.
class RandomBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the seeding on the next line, which overwrites the state in place.
        m_Saved = GetGlobalRandomState();
        GetGlobalRandomState() = MakeRandomState(12345);
    }
    void TearDown() override { GetGlobalRandomState() = m_Saved; }
    RandomState m_Saved;
};

TEST_F(RandomBindings, RangeIntStaysInRangeWithoutOverflow)
{
    auto* rangeInt = Body<int32_t(int32_t, int32_t)>("VelmoEngine.Random::RandomRangeInt");
    const RandomState before = GetGlobalRandomState();
    EXPECT_EQ(rangeInt(5, 5), 5);
    // Compares the raw bytes of the state, so even a draw whose result was thrown away would show
    // up here.
    EXPECT_EQ(std::memcmp(&before, &GetGlobalRandomState(), sizeof(RandomState)), 0) << "equal bounds leave the state";

    // Covers reversed and ordinary bounds, both directions of the full int range, and a range
    // across zero. INT_MIN to INT_MAX spans 4294967295, which does not fit in a signed 32-bit int.
    struct Case
    {
        int32_t min, max;
    } cases[] = {{10, 0}, {0, 10}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, {-3, 3}};
    for (const Case& c : cases)
    {
        for (int i = 0; i < 200; ++i)
        {
            // Advancing a copy reveals the number the body is about to draw. The copy has to be
            // taken before the call, because the call moves the global state on.
            RandomState copy = GetGlobalRandomState();
            const uint32_t w = AdvanceRandomState(copy);
            // The span in 64-bit arithmetic: what the unsigned 32-bit form must give.
            const int64_t span = static_cast<int64_t>(c.max) - c.min;
            // The remainder counts from min towards max. With w % 10 equal to 3, bounds 0 and 10
            // give 3, and bounds 10 and 0 give 10 - 3 = 7.
            const int64_t expected = span > 0 ? c.min + static_cast<int64_t>(w % static_cast<uint64_t>(span))
                                              : c.min - static_cast<int64_t>(w % static_cast<uint64_t>(-span));
            const int32_t value = rangeInt(c.min, c.max);
            ASSERT_EQ(value, expected) << c.min << ".." << c.max;
            // min is included and max excluded in both directions, so bounds 10 and 0 yield 10
            // down to 1.
            if (c.min > c.max)
                ASSERT_TRUE(value > c.max && value <= c.min) << value;
            else
                ASSERT_TRUE(value >= c.min && value < c.max) << value;
        }
    }
}

TEST_F(RandomBindings, FloatsComeFromTheTwentyThreeBitFraction)
{
    auto* value = Body<float()>("VelmoEngine.Random::get_value");
    auto* range = Body<float(float, float)>("VelmoEngine.Random::Range");
    for (int i = 0; i < 1000; ++i)
    {
        RandomState copy = GetGlobalRandomState();
        // Keeps the low 23 bits and scales them by 2^-23. The largest, 8388607, gives just under
        // 1, so 1 itself is not produced.
        const float v = static_cast<float>(AdvanceRandomState(copy) & 0x7FFFFFu) * 1.1920930e-7f;
        const float r = i % 2 == 0 ? value() : range(2.0f, 4.0f);
        // The draw weights the first bound, not the second: v = 0.25 gives 0.25 * 2 + 0.75 * 4 =
        // 3.5, and v = 0 gives exactly 4, so the upper bound can occur. The comparison is exact,
        // so the body's arithmetic has to round the same way as this expression.
        ASSERT_EQ(r, i % 2 == 0 ? v : v * 2.0f + (1.0f - v) * 4.0f);
        ASSERT_TRUE(r >= 0.0f && r <= 4.0f);
    }
}

TEST(QuaternionBindings, LookRotationOfZeroLogsAndGivesTheIdentity)
{
    auto* look = Body<void(const Vector3f*, const Vector3f*, Quaternionf*)>("VelmoEngine.Quaternion::INTERNAL_CALL_LookRotation");
    LogCapture log;
    const Vector3f zero(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    // Starts as something other than the identity, so the result must have been written by the
    // body.
    Quaternionf q(1.0f, 2.0f, 3.0f, 4.0f);
    look(&zero, &up, &q);
    EXPECT_EQ(q, Quaternionf::identity);
    // An assertion that ends the test, since the next line indexes the first entry.
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_EQ(log.GetEntries()[0].message, core_string("Look rotation viewing vector is zero"));
}

TEST(QuaternionBindings, EulerReadBackIsNotWrappedAndLerpTakesTheShortWay)
{
    auto* fromEuler = Body<void(const Vector3f*, Quaternionf*)>("VelmoEngine.Quaternion::INTERNAL_CALL_Internal_FromEulerRad");
    auto* toEuler = Body<void(const Quaternionf*, Vector3f*)>("VelmoEngine.Quaternion::INTERNAL_CALL_Internal_ToEulerRad");
    auto* lerp = Body<void(const Quaternionf*, const Quaternionf*, float, Quaternionf*)>("VelmoEngine.Quaternion::INTERNAL_CALL_Lerp");
    auto* inverse = Body<void(const Quaternionf*, Quaternionf*)>("VelmoEngine.Quaternion::INTERNAL_CALL_Inverse");

    const Vector3f turned(0.0f, 270.0f * 0.0174532924f, 0.0f);
    Quaternionf q;
    fromEuler(&turned, &q);
    Vector3f euler;
    toEuler(&q, &euler);
    // 270 degrees is about 4.712 radians and comes back as 4.712 - 6.283 = -1.571, the same turn
    // expressed as -90 degrees.
    EXPECT_NEAR(euler.y, -1.5707964f, 1e-5f);
    const Quaternionf tiny(0.0f, 0.0f, 0.0f, 1e-7f);
    toEuler(&tiny, &euler);
    EXPECT_EQ(euler, Vector3f(0.0f, 0.0f, 0.0f)) << "a near-zero quaternion reads as the identity";

    // The negated quaternion describes the same rotation. A plain halfway blend of q and -q would
    // cancel to zero; flipping one side first gives q back.
    const Quaternionf minus(-q.x, -q.y, -q.z, -q.w);
    Quaternionf half;
    lerp(&q, &minus, 0.5f, &half);
    EXPECT_TRUE(CompareApproximately(half, q, 1e-6f));

    // Its squared length is 8, so a full inverse would be (0, -0.25, 0, 0.25). The expected value
    // shows that the body only negates x, y and z and does not divide, which is an inverse for
    // unit quaternions only.
    const Quaternionf big(0.0f, 2.0f, 0.0f, 2.0f);
    Quaternionf conjugate;
    inverse(&big, &conjugate);
    EXPECT_EQ(conjugate, Quaternionf(-0.0f, -2.0f, -0.0f, 2.0f));
    // Negative zero compares equal to zero, so the equality check above cannot see this sign.
    EXPECT_TRUE(std::signbit(conjugate.x)) << "the sign bit flips even for zero";
}

TEST(GradientBindings, EvaluationClampsTimeAndOneColourKeyIsWhite)
{
    auto* evaluate = Body<void(ScriptingObject*, float, ColorRGBAf*)>("VelmoEngine.Gradient::INTERNAL_CALL_Evaluate");
    Gradient gradient;
    const GradientColorKey keys[] = {{ColorRGBAf(1.0f, 0.0f, 0.0f), 0.0f}, {ColorRGBAf(0.0f, 0.0f, 1.0f), 1.0f}};
    gradient.SetColorKeys(keys, 2);
    // The record is the gradient on the stack, so this handle must not be passed to the Cleanup
    // body.
    FakeHandleObject handle(&gradient);
    ColorRGBAf start, before, end, after;
    evaluate(handle.Get(), 0.0f, &start);
    evaluate(handle.Get(), -1.0f, &before);
    evaluate(handle.Get(), 1.0f, &end);
    evaluate(handle.Get(), 2.0f, &after);
    // Times -1 and 2 give the same colours as the end keys at 0 and 1.
    EXPECT_EQ(start, before);
    EXPECT_EQ(end, after);
    EXPECT_EQ(start, ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));

    // A stored gradient may hold a single colour key: it evaluates white.
    gradient.m_NumColorKeys = 1;
    ColorRGBAf single;
    evaluate(handle.Get(), 0.5f, &single);
    // The remaining key is still red, so green and blue at 1 show that its colour is not used.
    EXPECT_EQ(single.r, 1.0f);
    EXPECT_EQ(single.g, 1.0f);
    EXPECT_EQ(single.b, 1.0f);
}

TEST(HandleBindings, CleanupClearsTheHandleSoASecondOneIsHarmless)
{
    auto* init = Body<void(ScriptingObject*)>("VelmoEngine.RectOffset::Init");
    auto* cleanup = Body<void(ScriptingObject*)>("VelmoEngine.RectOffset::Cleanup");
    auto* setLeft = Body<void(ScriptingObject*, int32_t)>("VelmoEngine.RectOffset::set_left");
    auto* setRight = Body<void(ScriptingObject*, int32_t)>("VelmoEngine.RectOffset::set_right");
    auto* horizontal = Body<int32_t(ScriptingObject*)>("VelmoEngine.RectOffset::get_horizontal");
    // Init fills in the null record and Cleanup resets it, so the handle itself tells whether a
    // native object is attached.
    FakeHandleObject handle(nullptr);
    init(handle.Get());
    ASSERT_NE(handle.Record(), nullptr);
    setLeft(handle.Get(), 3);
    setRight(handle.Get(), 4);
    // The horizontal value is the sum of left and right: 3 + 4.
    EXPECT_EQ(horizontal(handle.Get()), 7);
    cleanup(handle.Get());
    EXPECT_EQ(handle.Record(), nullptr);
    // The record is null by now, so this call has nothing left to free.
    cleanup(handle.Get());
    EXPECT_EQ(handle.Record(), nullptr);

    auto* gradientInit = Body<void(ScriptingObject*)>("VelmoEngine.Gradient::Init");
    auto* gradientCleanup = Body<void(ScriptingObject*)>("VelmoEngine.Gradient::Cleanup");
    FakeHandleObject gradient(nullptr);
    gradientInit(gradient.Get());
    const Gradient* record = static_cast<const Gradient*>(gradient.Record());
    ASSERT_NE(record, nullptr);
    // A newly created gradient already has two colour keys, unlike the single-key one set up by
    // hand in the evaluation test.
    EXPECT_EQ(record->m_NumColorKeys, 2);
    gradientCleanup(gradient.Get());
    gradientCleanup(gradient.Get());
    EXPECT_EQ(gradient.Record(), nullptr);
}
}
