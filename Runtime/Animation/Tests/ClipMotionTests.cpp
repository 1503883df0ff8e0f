// Root motion of built clips (motion and root curves, loops, reverse play,
// the ground reduction and loop blends), clip times from normalized times,
// the previous pose, and the MotionResult algebra of mixers.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animation/HumanCurveTable.h"
#include "Runtime/Kinetra/Tests/KinetraTestSupport.h"
#include "Runtime/Kinetra/ClipMotion.h"
#include "Runtime/Utilities/Hashes.h"

using namespace kinetra;

namespace
{
constexpr float kPi = 3.14159265358979f;

// Compares component by component, so q and -q count as different although they are the same
// rotation. A tolerance of 0 asks for equal values.
void ExpectNear(const float4& expected, const float4& actual, float tolerance, const std::string& what = "")
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
    EXPECT_NEAR(expected.w, actual.w, tolerance) << what;
}

float4 YTurn(float degrees)
{
    // A quaternion holds the sine and cosine of half the angle, hence 360 rather than 180:
    // YTurn(90) has half = pi / 4 and gives (0, 0.707, 0, 0.707).
    const float half = degrees * kPi / 360.0f;
    return MakeFloat4(0, std::sin(half), 0, std::cos(half));
}

// Linear keys through (time, value) points.
std::vector<ClipBuilderKey> Linear(const std::vector<std::pair<float, float>>& points)
{
    std::vector<ClipBuilderKey> keys;
    for (size_t i = 0; i < points.size(); ++i)
    {
        // The last point has no next one, so it pairs with the one before; both differences change
        // sign and the slope stays the same. For {0, 0}, {2, 4} the keys get 4 / 2 = 2 and -4 / -2
        // = 2. This needs two points or more, at distinct times.
        const size_t j = i + 1 < points.size() ? i + 1 : i - 1;
        const float slope = (points[j].second - points[i].second) / (points[j].first - points[i].first);
        keys.push_back({points[i].first, points[i].second, slope, slope});
    }
    return keys;
}

// Keeps what a test creates until the test ends. Build and Memory register their objects
// themselves; a clip made directly with a ClipBuilder has to be pushed into `clips` by the test to
// be freed here.
class ClipMotionTest : public testing::Test
{
protected:
    CheckingAllocator allocator;
    std::vector<ClipMuscleConstant*> clips;
    std::vector<ClipMemory*> memories;

    // The body runs before the members are destroyed, so the allocator still exists for both
    // loops. Memories go before the clips they were created from.
    ~ClipMotionTest() override
    {
        for (ClipMemory* m : memories)
            DestroyClipMemory(m, allocator);
        for (ClipMuscleConstant* c : clips)
            DestroyBuiltClip(c, allocator);
    }

    // Seven curves per group name prefix ("Motion", "Root"): x moves from
    // 0 to `distance` over [0, 1]; the rotation is `q` at 0 and `q1` at 1
    // (as constants when equal).
    ClipMuscleConstant* Build(const char* prefix, float distance, float4 q0 = MakeFloat4(0, 0, 0, 1),
                              float4 q1 = MakeFloat4(0, 0, 0, 1))
    {
        ClipBuilder builder;
        const std::string p = prefix;
        builder.SetHumanCurve((p + "T.x").c_str(), builder.AddStreamedCurve(Linear({{0, 0}, {1, distance}})));
        builder.SetHumanCurve((p + "T.y").c_str(), builder.AddConstantCurve(0.25f));
        builder.SetHumanCurve((p + "T.z").c_str(), builder.AddConstantCurve(0.0f));
        const float a[4] = {q0.x, q0.y, q0.z, q0.w}, b[4] = {q1.x, q1.y, q1.z, q1.w};
        const char* axes[4] = {"Q.x", "Q.y", "Q.z", "Q.w"};
        for (int i = 0; i < 4; ++i)
        {
            // Decided per component: from YTurn(0) to YTurn(90) x and z become constants while y
            // and w are streamed. These run in straight lines, so the raw quaternion is shorter
            // than 1 between the ends, about 0.92 halfway.
            const ClipCurveHandle h =
                a[i] == b[i] ? builder.AddConstantCurve(a[i]) : builder.AddStreamedCurve(Linear({{0, a[i]}, {1, b[i]}}));
            builder.SetHumanCurve((p + axes[i]).c_str(), h);
        }
        builder.SetTimeRange(0.0f, 1.0f);
        ClipMuscleConstant* c = builder.Build(allocator);
        clips.push_back(c);
        return c;
    }

    // Creates a new memory on each call, so no sampling state carries over from an earlier case.
    // The vector holds pointers, so a returned reference stays valid when the vector grows.
    ClipMemory& Memory(const ClipMuscleConstant& c)
    {
        memories.push_back(CreateClipMemory(*c.m_Clip, int32_t(ClipCurveCount(c)), allocator));
        return *memories.back();
    }

    static ClipMuscleInput Input(float previous, float current, float speed = 1.0f)
    {
        ClipMuscleInput input;
        input.m_PreviousTime = previous;
        input.m_Time = current;
        input.m_Speed = speed;
        return input;
    }
};

TEST_F(ClipMotionTest, AClipWithoutMotionOrRootCurvesLeavesZeroVelocitiesAndTheTimeStep)
{
    ClipBuilder builder;
    builder.AddStreamedCurve(Linear({{0, 0}, {1, 5}}));
    ClipMuscleConstant* c = builder.Build(allocator);
    clips.push_back(c);
    MotionResult result;
    // Stale values go in first, so the zeros and identities below prove a write. The time step is
    // the exception: it stays 0.7 instead of becoming 0.4 - 0.2 = 0.2.
    result.m_TimeStep = 0.7f;
    result.m_Velocity = MakeFloat4(1, 2, 3, 0);
    result.m_AngularVelocity = MakeFloat4(1, 0, 0, 0);
    result.m_MotionX.t = MakeFloat4(4, 4, 4, 0);
    ComputeClipMotion(*c, Input(0.2f, 0.4f), result, Memory(*c));
    ExpectNear(float4(), result.m_Velocity, 0.0f);
    ExpectNear(float4(), result.m_AngularVelocity, 0.0f);
    ExpectNear(xform().t, result.m_MotionX.t, 0.0f);
    ExpectNear(xform().q, result.m_MotionX.q, 0.0f);
    EXPECT_EQ(0.7f, result.m_TimeStep);
}

TEST_F(ClipMotionTest, LoopBoundariesCarryTheMotionOnInsteadOfJumpingBack)
{
    ClipMuscleConstant* c = Build("Motion", 1.0f);
    c->m_LoopTime = true;
    struct Case
    {
        float previous, current, speed;
        float delta; // along x
        float timeStep;
    };
    // From 0.9 to 2.1 the path is 0.1 to the end, one whole cycle of 1 and 0.1 into the next, 1.2
    // in total. From 0.9 to 4.1 three whole cycles lie between, giving 3.2, and double speed makes
    // the step 3.2 / 2 = 1.6.
    const Case cases[] = {
        {0.2f, 0.5f, 1.0f, 0.3f, 0.3f},   // inside one cycle
        {0.9f, 1.1f, 1.0f, 0.2f, 0.2f},   // one boundary
        {0.9f, 2.1f, 1.0f, 1.2f, 1.2f},   // two: one whole cycle between
        {0.9f, 4.1f, 2.0f, 3.2f, 1.6f},   // four, at double speed
        {0.5f, 0.5f, 1.0f, 0.0f, 0.0f},   // no time passed
    };
    for (const Case& k : cases)
    {
        MotionResult result;
        ComputeClipMotion(*c, Input(k.previous, k.current, k.speed), result, Memory(*c));
        const std::string what = std::to_string(k.previous) + " -> " + std::to_string(k.current);
        EXPECT_NEAR(k.timeStep, result.m_TimeStep, 1e-5f) << what;
        // The delta is the stored velocity times the time step, so this also checks that the two
        // fit together: 2 per second over 1.6 s is 3.2 again.
        EXPECT_NEAR(k.delta, MotionDeltaTranslation(result).x, 1e-4f) << what;
        EXPECT_NEAR(0.0f, MotionDeltaTranslation(result).y, 1e-5f) << what;
        ExpectNear(MakeFloat4(0, 0, 0, 1), MotionDeltaRotation(result), 1e-6f, what);
        // The motion transform is the current pose within the cycle.
        EXPECT_NEAR(k.current - std::trunc(k.current), result.m_MotionX.t.x, 1e-4f) << what;
        EXPECT_NEAR(1.0f, result.m_MotionStopX.t.x, 1e-6f) << what;
        EXPECT_NEAR(0.0f, result.m_MotionStartX.t.x, 1e-6f) << what;
    }
}

TEST_F(ClipMotionTest, ReversePlayMirrorsTheTimesAndStepsByTheSpeedsMagnitude)
{
    ClipMuscleConstant* c = Build("Motion", 2.0f);
    MotionResult result;
    ComputeClipMotion(*c, Input(0.3f, 0.2f, -2.0f), result, Memory(*c));
    // Reversal maps 0.3 to 0.7 and 0.2 to 0.8, so x goes from 1.4 to 1.6. The step keeps the sign
    // of 0.2 - 0.3, so the velocity that yields +0.2 over -0.05 s is about -4.
    EXPECT_NEAR(-0.05f, result.m_TimeStep, 1e-6f) << "(0.2 - 0.3) x 1 / |-2|";
    EXPECT_NEAR(1.6f, result.m_MotionX.t.x, 1e-5f) << "sampled at 1 - 0.2";
    // Delta from 1 - 0.3 to 1 - 0.2 of a clip moving 2.
    EXPECT_NEAR(0.2f, MotionDeltaTranslation(result).x, 1e-5f);

    // Equal times outside a loop: an identity delta, zero velocities.
    ComputeClipMotion(*c, Input(0.4f, 0.4f, 1.0f), result, Memory(*c));
    // The result object is reused, so these zeros have to replace the nonzero step and velocity of
    // the previous call.
    EXPECT_EQ(0.0f, result.m_TimeStep);
    ExpectNear(float4(), result.m_Velocity, 0.0f);
    ExpectNear(float4(), result.m_AngularVelocity, 0.0f);

    // Speed 0: no time step, no velocity.
    ComputeClipMotion(*c, Input(0.1f, 0.4f, 0.0f), result, Memory(*c));
    // The times differ by 0.3, but dividing that by a speed of 0 has no finite answer, so the step
    // becomes 0.
    EXPECT_EQ(0.0f, result.m_TimeStep);
    ExpectNear(float4(), result.m_Velocity, 0.0f);
}

TEST_F(ClipMotionTest, RootCurvesMoveOnTheGroundOnly)
{
    const float4 tilt = MakeFloat4(std::sin(0.4f), 0, 0, std::cos(0.4f));
    struct Case
    {
        const char* what;
        float4 q0, q1;
        // When set, the turn is left out of the motion: the third case expects a yaw rate of 0
        // with the same curves as the second.
        bool loopBlendOrientation;
        float yawRate; // radians per second
    };
    const Case cases[] = {
        {"a turn about x gives no tilt", MakeFloat4(0, 0, 0, 1), tilt, false, 0.0f},
        {"a turn about y", YTurn(0), YTurn(90), false, kPi / 2},
        {"loop-blended orientation", YTurn(0), YTurn(90), true, 0.0f},
    };
    for (const Case& k : cases)
    {
        // The clip has Root curves and no Motion curves, so the motion is derived from the root
        // and reduced to a position and a yaw about y.
        ClipMuscleConstant* c = Build("Root", 1.0f, k.q0, k.q1);
        c->m_LoopBlendOrientation = k.loopBlendOrientation;
        c->m_KeepOriginalPositionY = false;
        c->m_Level = 0.5f;
        MotionResult result;
        ComputeClipMotion(*c, Input(0.0f, 1.0f), result, Memory(*c));
        EXPECT_NEAR(0.0f, result.m_AngularVelocity.x, 1e-6f) << k.what;
        EXPECT_NEAR(0.0f, result.m_AngularVelocity.z, 1e-6f) << k.what;
        EXPECT_NEAR(k.yawRate, result.m_AngularVelocity.y, 2e-3f) << k.what;
        // At time 1 the tilt case's curve holds q.x = sin(0.4), about 0.39, so a 0 here shows that
        // the pose itself lost the tilt, not just the velocity.
        EXPECT_NEAR(0.0f, result.m_MotionX.q.x, 1e-6f) << k.what;
        EXPECT_NEAR(0.75f, result.m_MotionX.t.y, 1e-6f) << k.what << ": height + level";
        EXPECT_NEAR(1.0f, result.m_Velocity.x, 1e-4f) << k.what;
    }

    // Keeping the original height takes the start's height off; an
    // orientation offset turns every pose.
    ClipMuscleConstant* c = Build("Root", 1.0f);
    c->m_KeepOriginalPositionY = true;
    c->m_OrientationOffsetY = 90.0f;
    MotionResult result;
    ComputeClipMotion(*c, Input(0.0f, 0.5f), result, Memory(*c));
    EXPECT_NEAR(0.0f, result.m_MotionX.t.y, 1e-6f);
    ExpectNear(YTurn(90), result.m_MotionX.q, 2e-4f);
    // The start pose is turned by the same offset as the current one, so the offset adds no turn
    // to the delta between them.
    ExpectNear(YTurn(90), result.m_MotionStartX.q, 2e-4f);
}

TEST_F(ClipMotionTest, ThePreviousPoseIsSampledAtThePreviousTime)
{
    ClipBuilder builder;
    builder.SetHumanCurve("MotionT.x", builder.AddStreamedCurve(Linear({{0, 0}, {2, 4}})));
    builder.SetHumanCurve("RootT.y", builder.AddStreamedCurve(Linear({{0, 1}, {2, 3}})));
    builder.SetHumanCurve("LeftFootT.z", builder.AddStreamedCurve(Linear({{0, 0}, {2, -2}})));
    builder.SetHumanCurve("RightFootQ.y", builder.AddConstantCurve(0.6f));
    builder.SetHumanCurve("RightFootQ.w", builder.AddConstantCurve(0.8f));
    // Two seconds keep normalized time and seconds apart: the previous time 0.25 is 0.5 s, where
    // the curves give 1, 1.5 and -0.5. Sampling at the current time 0.75, or 1.5 s, would give 3,
    // 2.5 and -1.5.
    builder.SetTimeRange(0.0f, 2.0f);
    ClipMuscleConstant* c = builder.Build(allocator);
    clips.push_back(c);
    MotionResult result;
    SamplePreviousMotionPose(*c, Input(0.25f, 0.75f), result, Memory(*c));
    EXPECT_NEAR(1.0f, result.m_PrevMotionX.t.x, 1e-5f);
    EXPECT_NEAR(1.5f, result.m_PrevRootX.t.y, 1e-5f);
    EXPECT_NEAR(-0.5f, result.m_PrevLeftFootX.t.z, 1e-5f);
    ExpectNear(MakeFloat4(0, 0.6f, 0, 0.8f), result.m_PrevRightFootX.q, 1e-6f);
    ExpectNear(MakeFloat4(0, 0, 0, 1), result.m_PrevLeftFootX.q, 0.0f, "missing curves: identity");
}

TEST(ClipTimeTest, NormalizedTimesWrapClampAndReverse)
{
    struct Case
    {
        bool loop, negative;
        float normalized, cycleOffset, speed;
        // The time is 1 + n x 2. Looping splits 1.25 into 1 and 0.25, so 1.5 s; 0.75 with an
        // offset of 0.5 lands on the same point. Looping -0.25 wraps to 0.75 with a whole part of
        // 0, not -1. Without a loop 1.5 clamps to 1 and -0.5 to 0. Reverse turns 0.25 into 0.75,
        // so 2.5 s.
        float time, n, integral;
    };
    // Clip from 1 s to 3 s.
    const Case cases[] = {
        {true, false, 1.25f, 0.0f, 1.0f, 1.5f, 0.25f, 1.0f},
        {true, false, 0.75f, 0.5f, 1.0f, 1.5f, 0.25f, 1.0f},
        {true, true, -0.25f, 0.0f, 1.0f, 2.5f, 0.75f, 0.0f},
        {false, false, 1.5f, 0.0f, 1.0f, 3.0f, 1.0f, 1.0f},
        {false, false, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        {true, false, 0.25f, 0.0f, -1.0f, 2.5f, 0.75f, 0.0f},
        {false, false, 0.25f, 0.0f, -0.0f, 2.5f, 0.75f, 0.0f}, // -0 counts as reverse
    };
    for (const Case& k : cases)
    {
        // No row expects -1, so an output left unwritten fails the checks.
        float n = -1, integral = -1;
        const ClipTime t = ClipTimeFromNormalizedTime(k.loop, n, integral, k.negative, k.normalized, 1.0f, 3.0f,
                                                      k.cycleOffset, k.speed);
        EXPECT_FLOAT_EQ(k.time, t.time) << k.normalized;
        EXPECT_FLOAT_EQ(k.n, n) << k.normalized;
        EXPECT_EQ(k.integral, integral) << k.normalized;
        EXPECT_EQ(2.0f, t.length);
    }
}

TEST(MotionResultTest, AngularVelocityAndDeltaRotationRoundTrip)
{
    MotionResult r;
    r.m_TimeStep = 1.0f;
    SetMotionAngularVelocityFromDelta(r, YTurn(90));
    ExpectNear(MakeFloat4(0, kPi / 2, 0, 0), r.m_AngularVelocity, 2e-3f);
    ExpectNear(YTurn(90), MotionDeltaRotation(r), 2e-3f);

    // Half turns, whose axis length may round past 1, stay finite.
    for (const float4& half : {MakeFloat4(0, 1, 0, 0), MakeFloat4(-0.900093079f, 0.0812010765f, -0.171641469f, 0),
                              MakeFloat4(0.791772485f, -0.286936581f, -0.460144222f, 0)})
    {
        SetMotionAngularVelocityFromDelta(r, half);
        // Compares the length and not the direction, since a half turn about an axis equals one
        // about its opposite. NaN fails here too, because no comparison with it holds.
        EXPECT_NEAR(kPi, std::sqrt(r.m_AngularVelocity.x * r.m_AngularVelocity.x +
                                   r.m_AngularVelocity.y * r.m_AngularVelocity.y +
                                   r.m_AngularVelocity.z * r.m_AngularVelocity.z),
                    2e-3f);
    }

    // The delta is divided by the step, 1 / 0.5 = 2 and -2 / 0.5 = -4, and multiplied back below.
    // 0.5 is a power of two, so both ways are exact and a tolerance of 0 works.
    r.m_TimeStep = 0.5f;
    SetMotionVelocitiesFromDeltaX(r, [] {
        xform x;
        x.t = MakeFloat4(1, 0, -2, 0);
        x.q = MakeFloat4(0, 0, 0, 1);
        return x;
    }());
    ExpectNear(MakeFloat4(2, 0, -4, 0), r.m_Velocity, 0.0f);
    ExpectNear(float4(), r.m_AngularVelocity, 0.0f);
    const xform delta = MotionDeltaX(r);
    ExpectNear(MakeFloat4(1, 0, -2, 0), delta.t, 0.0f);
    ExpectNear(MakeFloat4(0, 0, 0, 1), delta.q, 0.0f);

    // With a zero step the velocity is set to 0 instead of being divided, replacing the (2, 0, -4)
    // stored above.
    r.m_TimeStep = 0.0f;
    SetMotionVelocityFromDelta(r, MakeFloat4(1, 1, 1, 0));
    ExpectNear(float4(), r.m_Velocity, 0.0f);
}

// Spreads v over the velocities, weights, transforms and foot speeds, so a single number tells
// which source a group came from. The time step is 9 whatever v is, which shows whether an
// operation leaves it alone.
MotionResult Filled(float v, const float4& q)
{
    MotionResult r;
    r.m_TimeStep = 9.0f;
    r.m_Velocity = MakeFloat4(v, 0, 0, 0);
    r.m_AngularVelocity = MakeFloat4(0, v, 0, 0);
    r.m_GravityWeight = v;
    r.m_HorizontalMotion = v;
    for (xform* x : {&r.m_MotionX, &r.m_MotionStartX, &r.m_MotionStopX, &r.m_PrevRootX, &r.m_PrevLeftFootX,
                     &r.m_PrevRightFootX, &r.m_TargetX, &r.m_PrevMotionX})
    {
        x->t = MakeFloat4(v, v, v, 0);
        x->q = q;
    }
    r.m_LeftFootSpeedT = r.m_LeftFootSpeedQ = r.m_RightFootSpeedT = r.m_RightFootSpeedQ = v;
    return r;
}

TEST(MotionResultTest, CopySelectsGroupsByTheFlagsAndMask)
{
    HumanPoseMask rootOnly, leftFoot;
    rootOnly.Set(HumanPoseMask::kRoot, true);
    leftFoot.Set(HumanPoseMask::kFirstGoal, true);
    struct Case
    {
        const char* what;
        bool rootMotion, human;
        HumanPoseMask mask;
        // Here `velocity` also covers the gravity weight, and `root` the target transform.
        // Velocities are copied for root motion or for the human root; the left foot alone brings
        // its own transform and the scalars.
        bool velocity, motion, root, left, right, scalars;
    };
    const Case cases[] = {
        {"root motion", true, false, FullHumanPoseMask(), true, true, false, false, false, false},
        {"human root", false, true, rootOnly, true, false, true, false, false, true},
        {"human left foot", false, true, leftFoot, false, false, false, true, false, true},
        {"neither", false, false, FullHumanPoseMask(), false, false, false, false, false, false},
    };
    for (const Case& k : cases)
    {
        MotionResult to = Filled(1.0f, MakeFloat4(0, 0, 0, 1));
        const MotionResult from = Filled(2.0f, YTurn(30));
        CopyMotionResult(to, from, k.rootMotion, k.human, k.mask);
        const auto copied = [](float v) { return v == 2.0f; };
        EXPECT_EQ(k.velocity, copied(to.m_Velocity.x)) << k.what;
        EXPECT_EQ(k.velocity, copied(to.m_GravityWeight)) << k.what;
        EXPECT_EQ(k.motion, copied(to.m_MotionX.t.x) && copied(to.m_MotionStopX.t.x)) << k.what;
        EXPECT_EQ(k.root, copied(to.m_PrevRootX.t.x) && copied(to.m_TargetX.t.x)) << k.what;
        EXPECT_EQ(k.left, copied(to.m_PrevLeftFootX.t.x)) << k.what;
        EXPECT_EQ(k.right, copied(to.m_PrevRightFootX.t.x)) << k.what;
        EXPECT_EQ(k.scalars, copied(to.m_HorizontalMotion) && copied(to.m_RightFootSpeedQ)) << k.what;
        EXPECT_EQ(1.0f, to.m_PrevMotionX.t.x) << k.what << ": never copied";
        EXPECT_EQ(9.0f, to.m_TimeStep) << k.what;
    }
}

TEST(MotionResultTest, SumsBringQuaternionsIntoOneHemisphereAndFillMissingWeight)
{
    const float4 q = YTurn(60);
    const float4 minusQ = MakeFloat4(-q.x, -q.y, -q.z, -q.w);
    MotionResult sum = Filled(5.0f, q);
    // Clearing prepares for adding: quaternions become zero, w included, so weighted terms can be
    // summed into them, while scales become 1 and the time step is kept.
    ClearMotionResultForSum(sum);
    EXPECT_EQ(9.0f, sum.m_TimeStep);
    ExpectNear(float4(), sum.m_MotionX.q, 0.0f);
    ExpectNear(MakeFloat4(1, 1, 1, 1), sum.m_MotionX.s, 0.0f);
    // A sum is cleared, accumulated once per input and finished with the total weight. Here 0.5 x
    // 1 + 0.5 x 3 = 2. Adding 0.5 q and -0.5 q as they are would give a zero quaternion with no
    // rotation left, so the second is first brought to the sign of the first.
    AccumulateMotionResult(sum, Filled(1.0f, q), true, false, HumanPoseMask(), 0.5f);
    AccumulateMotionResult(sum, Filled(3.0f, minusQ), true, false, HumanPoseMask(), 0.5f);
    FinishMotionResultSum(sum, true, false, HumanPoseMask(), 1.0f);
    ExpectNear(q, sum.m_MotionX.q, 1e-6f, "q and -q give q");
    EXPECT_FLOAT_EQ(2.0f, sum.m_Velocity.x);
    EXPECT_FLOAT_EQ(2.0f, sum.m_MotionX.t.x);
    EXPECT_FLOAT_EQ(2.0f, sum.m_GravityWeight);

    // A weight sum of 0.25 leaves 0.75 to the identity.
    MotionResult partial = Filled(0.0f, q);
    ClearMotionResultForSum(partial);
    AccumulateMotionResult(partial, Filled(4.0f, q), true, false, HumanPoseMask(), 0.25f);
    FinishMotionResultSum(partial, true, false, HumanPoseMask(), 0.25f);
    // The rotation is 0.25 q plus 0.75 of the identity, normalized: (0.125, 0.966) has length
    // 0.975 and becomes about (0.128, 0.992). The gravity weight is divided by the weight sum,
    // 0.25 x 4 / 0.25 = 4, while the velocity stays at 0.25 x 4 = 1.
    const float qy = 0.25f * q.y, qw = 0.25f * q.w + 0.75f, n = std::sqrt(qy * qy + qw * qw);
    ExpectNear(MakeFloat4(0, qy / n, 0, qw / n), partial.m_MotionStartX.q, 1e-6f);
    EXPECT_FLOAT_EQ(4.0f, partial.m_GravityWeight);
    EXPECT_FLOAT_EQ(1.0f, partial.m_Velocity.x) << "velocities are not divided";

    // Human sums take the larger foot speed.
    MotionResult feet = Filled(0.0f, q);
    ClearMotionResultForSum(feet);
    AccumulateMotionResult(feet, Filled(3.0f, q), false, true, FullHumanPoseMask(), 0.5f);
    AccumulateMotionResult(feet, Filled(1.0f, q), false, true, FullHumanPoseMask(), 0.5f);
    FinishMotionResultSum(feet, false, true, FullHumanPoseMask(), 1.0f);
    // The maximum is taken over unweighted speeds, max(3, 1) = 3; with its weight the larger would
    // be 1.5. Horizontal motion is averaged: 1.5 + 0.5 = 2.
    EXPECT_EQ(3.0f, feet.m_LeftFootSpeedT);
    EXPECT_FLOAT_EQ(2.0f, feet.m_HorizontalMotion);
    ExpectNear(q, feet.m_PrevLeftFootX.q, 1e-6f);
}

TEST(MotionResultTest, BlendsMoveTowardsTheSecondResult)
{
    MotionResult a = Filled(1.0f, YTurn(0));
    // Interpolated members give 1 + 0.5 x (3 - 1) = 2, and halfway between 0 and 90 degrees is 45.
    // Foot speeds take the larger value, as in a sum, and the previous motion transform is left
    // alone.
    BlendMotionResults(a, Filled(3.0f, YTurn(90)), true, true, FullHumanPoseMask(), 0.5f);
    EXPECT_FLOAT_EQ(2.0f, a.m_Velocity.x);
    EXPECT_FLOAT_EQ(2.0f, a.m_MotionX.t.x);
    EXPECT_FLOAT_EQ(2.0f, a.m_PrevRightFootX.t.x);
    EXPECT_FLOAT_EQ(2.0f, a.m_HorizontalMotion);
    EXPECT_EQ(3.0f, a.m_LeftFootSpeedQ);
    ExpectNear(YTurn(45), a.m_MotionX.q, 1e-5f);
    EXPECT_EQ(1.0f, a.m_PrevMotionX.t.x);

    MotionResult b = Filled(1.0f, YTurn(0));
    BlendMotionResults(b, Filled(3.0f, YTurn(90)), true, false, HumanPoseMask(), 1.0f);
    EXPECT_EQ(3.0f, b.m_Velocity.x) << "a full weight copies";
    EXPECT_EQ(1.0f, b.m_PrevRootX.t.x);
}

TEST(MotionResultTest, ResetKeepsThePreviousMotionAndTheFootSpeeds)
{
    MotionResult r = Filled(2.0f, YTurn(30));
    ResetMotionResult(r);
    EXPECT_EQ(0.0f, r.m_TimeStep);
    ExpectNear(float4(), r.m_Velocity, 0.0f);
    ExpectNear(MakeFloat4(0, 0, 0, 1), r.m_TargetX.q, 0.0f);
    ExpectNear(float4(), r.m_MotionStopX.t, 0.0f);
    EXPECT_EQ(0.0f, r.m_GravityWeight);
    // A reset does not bring back a newly constructed result: these values survive it, so code
    // that needs them fresh has to write them.
    EXPECT_EQ(2.0f, r.m_PrevMotionX.t.x);
    EXPECT_EQ(2.0f, r.m_LeftFootSpeedT);
}

TEST(LoopedDeltaTest, WholeCyclesChainBetweenTheStopAndThePartialCycle)
{
    xform start, stop, cycle;
    stop.t = MakeFloat4(1, 0, 0.5f, 0);
    stop.q = YTurn(90);
    cycle = DeltaX(start, stop);
    // The count is of boundaries crossed, and m boundaries enclose m - 1 whole cycles. Both 1 and
    // a negative count give the identity.
    ExpectNear(xform().t, RepeatCycleX(cycle, 1).t, 0.0f, "one boundary: no whole cycle");
    ExpectNear(xform().q, RepeatCycleX(cycle, -3).q, 0.0f);
    ExpectNear(cycle.t, RepeatCycleX(cycle, 2).t, 0.0f);
    xform chained = cycle; // m - 1 cycles
    for (int m = 2; m <= 9; ++m)
    {
        // Four quarter turns close a square, so at m = 5 the position is back near 0. The
        // quaternion's w is then -1, and as ExpectNear sees signs, the result has to follow the
        // chain's sign as well.
        const xform p = RepeatCycleX(cycle, m);
        ExpectNear(chained.t, p.t, 1e-5f, "m = " + std::to_string(m));
        ExpectNear(chained.q, p.q, 1e-5f, "m = " + std::to_string(m));
        chained = ChainX(chained, cycle);
        EXPECT_NEAR(1.0f, p.s.x, 0.0f);
    }

    xform previous, current;
    previous.t = MakeFloat4(0.8f, 0, 0, 0);
    current.t = MakeFloat4(0.3f, 0, 0, 0);
    // Three boundaries mean from the previous pose to the stop, two whole cycles, then from the
    // start to the current pose. LoopedDeltaX takes current before previous, the reverse of
    // DeltaX.
    const xform expected = DeltaX(previous, ChainX(stop, ChainX(cycle, ChainX(cycle, DeltaX(start, current)))));
    const xform looped = LoopedDeltaX(current, previous, start, stop, 3);
    ExpectNear(expected.t, looped.t, 1e-5f);
    ExpectNear(expected.q, looped.q, 1e-5f);
    ExpectNear(DeltaX(previous, current).t, LoopedDeltaX(current, previous, start, stop, 0).t, 0.0f);
}

TEST(HumanCurveIdTest, IdsFindTheirTableEntries)
{
    struct Case
    {
        const char* name;
        int index;
    };
    for (const Case& k : {Case{"MotionT.x", 0}, Case{"LeftFootT.x", 14}, Case{"LeftHand.Thumb.1 Stretched", 94},
                          Case{"SpineTDOF.x", 134}, Case{"RightShoulderTDOF.z", 154}, Case{"MotionT.w", -1},
                          Case{"", -1}})
    {
        // An id is the CRC-32 of the name's characters without the terminating zero. A name that
        // is not in the table, such as MotionT.w, gives -1 and has no entry to compare.
        const uint32_t id = CRC32Done(CRC32Feed(CRC32Begin(), k.name, std::strlen(k.name)));
        EXPECT_EQ(k.index, HumanCurveIndexFromId(id)) << k.name;
        if (k.index >= 0)
        {
            EXPECT_STREQ(k.name, GetHumanCurveName(k.index));
        }
    }
}
}
