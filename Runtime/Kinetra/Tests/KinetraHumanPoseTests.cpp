// The human pose algebra: orders and names, the part mask, and the whole-pose
// operations the mixers and clips use.
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "Runtime/Kinetra/HandNames.h"
#include "Runtime/Kinetra/HumanPoseOps.h"

using namespace kinetra;

namespace
{
float4 F4(float x, float y, float z, float w)
{
    return MakeFloat4(x, y, z, w);
}

float4 Unit(float x, float y, float z, float w)
{
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    return F4(x / n, y / n, z / n, w / n);
}

// Compares storage, not values: 0 and -0 differ here, and equal NaN bits match. It suits parts
// that must be copied or left alone exactly.
bool SameBytes(const auto& a, const auto& b)
{
    static_assert(sizeof(a) == sizeof(b));
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Compares w as well and does not treat q and -q as equal, so a rotation must come back with its
// sign. A tolerance of 0 asks for equal values but, unlike SameBytes, accepts -0 for 0.
void ExpectNear(const float4& a, const float4& b, float tolerance, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
    EXPECT_NEAR(a.w, b.w, tolerance) << what;
}

// A pose with every part set to something distinct.
HumanPose RandomPose(uint32_t seed)
{
    // A seed gives the same pose again within one build. The tests compare poses with each other
    // and do not rely on particular values.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto randomX = [&] {
        xform x;
        x.t = F4(u(rng), u(rng), u(rng), 0);
        x.q = Unit(u(rng), u(rng), u(rng), u(rng));
        // Unit scale is needed where poses are diffed and composed again, since that round trip is
        // checked for unit scales.
        x.s = F4(1, 1, 1, 1);
        return x;
    };
    HumanPose pose;
    // Gives whatever is not drawn below a known value before whole poses are compared by their
    // bytes.
    InitHumanPose(pose);
    pose.m_RootX = randomX();
    pose.m_LookAtPosition = F4(u(rng), u(rng), u(rng), 0);
    pose.m_LookAtWeight = F4(u(rng), u(rng), u(rng), u(rng));
    for (HumanGoal& goal : pose.m_GoalArray)
    {
        goal.m_X = randomX();
        goal.m_WeightT = u(rng);
        goal.m_WeightR = u(rng);
        goal.m_HintT = F4(u(rng), u(rng), u(rng), 0);
        goal.m_HintWeightT = u(rng);
    }
    for (HandPose* hand : {&pose.m_LeftHandPose, &pose.m_RightHandPose})
    {
        hand->m_GrabX = randomX();
        for (float& f : hand->m_DoFArray)
            f = u(rng);
        hand->m_Override = u(rng);
        hand->m_Grab = u(rng);
    }
    for (float& f : pose.m_DoFArray)
        f = u(rng);
    for (float4& t : pose.m_TDoFArray)
        t = F4(u(rng), u(rng), u(rng), 0);
    return pose;
}

// The name checks sit where the muscle groups begin: the left leg at 18, the right leg 8 later at
// 26, the left arm at 34. Muscle 51 is the last of 52.
TEST(KinetraHumanPose, OrdersNamesAndMask)
{
    EXPECT_STREQ("Hips", HumanBoneName(kHips));
    EXPECT_STREQ("Jaw", HumanBoneName(kJaw));
    EXPECT_STREQ("Left Upper Leg Front-Back", MuscleName(18));
    EXPECT_STREQ("Right Upper Leg Front-Back", MuscleName(26));
    EXPECT_STREQ("Left Shoulder Down-Up", MuscleName(34));
    EXPECT_STREQ("Right Hand In-Out", MuscleName(51));
    EXPECT_STREQ("Little", FingerName(4));
    EXPECT_STREQ("Distal", PhalangeName(2));
    EXPECT_STREQ("3 Stretched", FingerDoFName(3));
    // Outside their tables the names are empty.
    for (auto name : {HumanBoneName(24), HumanBoneName(-1), MuscleName(52), FingerName(5), PhalangeName(3),
                      FingerDoFName(-4), FingerDoFName(4)})
        EXPECT_STREQ("", name);

    // The two arrays pair up by position. Offsets 0 to 6 each belong to a bone; 7 and -1 lie
    // outside the table and must give -1.
    const int32_t tdofBones[] = {kSpine, kChest, kNeck, kLeftUpperLeg, kRightUpperLeg, kLeftShoulder, kRightShoulder,
                                 -1, -1};
    const int32_t tdofs[] = {0, 1, 2, 3, 4, 5, 6, 7, -1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(tdofBones[i], TranslationDoFBone(tdofs[i])) << tdofs[i];

    const HumanPoseMask full = FullHumanPoseMask();
    // The mask has 66 bits, 32 + 32 + 2, so the last word is 3. Bit 0 is the root, 1 to 52 the
    // muscles, 53 to 56 the goals, 57 and 58 the left and right hand, and 59 to 65 the translation
    // offsets.
    EXPECT_EQ(0xFFFFFFFFu, full.word0);
    EXPECT_EQ(0xFFFFFFFFu, full.word1);
    EXPECT_EQ(3u, full.word2);
    for (uint32_t bit = 0; bit < HumanPoseMask::kBitCount; ++bit)
        EXPECT_TRUE(full.Test(bit)) << bit;
    HumanPoseMask feet;
    feet.Set(53, true);
    EXPECT_TRUE(MaskHasLeftFootGoal(feet));
    EXPECT_FALSE(MaskHasRightFootGoal(feet));
    // Bit 54 lands in the second word at 54 - 32 = 22. Clearing bit 53 afterwards must not disturb
    // its neighbour.
    feet.Set(54, true);
    feet.Set(53, false);
    EXPECT_EQ(1u << 22, feet.word1);

    // Compared as bits, so a constant that is off by a single float step fails where a tolerance
    // would let it pass.
    EXPECT_EQ(0x3F3504F7u, std::bit_cast<uint32_t>(GoalAxisRotation(kLeftHandGoal).x));
    EXPECT_EQ(0x3F3504F7u, std::bit_cast<uint32_t>(GoalAxisRotation(kRightHandGoal).w));
    ExpectNear(F4(0.5f, -0.5f, 0.5f, 0.5f), GoalAxisRotation(kRightFootGoal), 0);
}

TEST(KinetraHumanPose, HandDisplayNames)
{
    struct Case
    {
        bool muscle;
        int32_t index;
        bool left;
        const char* expected;
    };
    // A finger has 4 muscles and 3 bones. Muscle 6 is 1 * 4 + 2, the index finger's third muscle,
    // named 2 Stretched; bone 14 is 4 * 3 + 2, the little finger's distal bone. An index outside
    // 0..19 or 0..14 leaves just the side with its trailing space.
    const Case cases[] = {
        {true, 6, true, "Left Index 2 Stretched"},   {true, 0, false, "Right Thumb 1 Stretched"},
        {false, 0, false, "Right Thumb Proximal"},   {true, 19, true, "Left Little 3 Stretched"},
        {false, 14, false, "Right Little Distal"},   {false, 4, true, "Left Index Intermediate"},
        {true, 20, true, "Left "},                   {false, 15, false, "Right "},
        {true, -1, false, "Right "},                 {false, -1, true, "Left "},
    };
    for (const Case& c : cases)
    {
        const core_string name = c.muscle ? FingerMuscleDisplayName(c.index, c.left) : FingerBoneDisplayName(c.index, c.left);
        EXPECT_STREQ(c.expected, name.c_str()) << c.index;
    }
}

// Three ways to empty a pose: Reset clears the values but keeps weights and hints,
// ClearHumanPoseForSum prepares a weighted sum, and Init also clears the weights and hand scalars
// that Reset keeps.
TEST(KinetraHumanPose, InitResetAndClearTouchTheirParts)
{
    HumanPose pose = RandomPose(1);
    const HumanPose before = pose;
    ResetHumanPose(pose);
    EXPECT_TRUE(SameBytes(xform(), pose.m_RootX));
    EXPECT_TRUE(SameBytes(xform(), pose.m_GoalArray[3].m_X));
    // Index 51, like 19 and 6 below, is the last of its array, so a loop that ends early shows up.
    EXPECT_EQ(0.0f, pose.m_DoFArray[51]);
    EXPECT_EQ(0.0f, pose.m_RightHandPose.m_DoFArray[19]);
    ExpectNear(F4(0, 0, 0, 0), pose.m_TDoFArray[6], 0);
    // Look-at, goal weights, hints, grab X and hand scalars stay.
    EXPECT_TRUE(SameBytes(before.m_LookAtWeight, pose.m_LookAtWeight));
    EXPECT_EQ(before.m_GoalArray[2].m_WeightR, pose.m_GoalArray[2].m_WeightR);
    EXPECT_TRUE(SameBytes(before.m_LeftHandPose.m_GrabX, pose.m_LeftHandPose.m_GrabX));
    EXPECT_EQ(before.m_LeftHandPose.m_Grab, pose.m_LeftHandPose.m_Grab);

    ClearHumanPoseForSum(pose);
    // A sum must start from a zero quaternion; an identity here would count as an extra input. The
    // scale starts at 1 instead.
    ExpectNear(F4(0, 0, 0, 0), pose.m_RootX.q, 0);
    ExpectNear(F4(1, 1, 1, 1), pose.m_GoalArray[0].m_X.s, 0);

    InitHumanPose(pose);
    EXPECT_EQ(0.0f, pose.m_GoalArray[1].m_WeightT);
    EXPECT_EQ(0.0f, pose.m_LeftHandPose.m_Grab);
    EXPECT_TRUE(SameBytes(xform(), pose.m_LeftHandPose.m_GrabX));
}

// A masked copy resets the parts that the mask leaves out, unlike the override blend, which leaves
// them as they were.
TEST(KinetraHumanPose, MaskedCopiesAndMasks)
{
    const HumanPose from = RandomPose(2);
    HumanPose to = RandomPose(3);
    const HumanPose before = to;
    CopyHumanPoseMasked(to, from, FullHumanPoseMask());
    HumanPose copied = before;
    // With false as the last argument the look-at and the goal weights stay behind, which makes
    // this the same as a masked copy with the full mask.
    CopyHumanPose(copied, from, false);
    EXPECT_TRUE(SameBytes(copied, to));
    EXPECT_TRUE(SameBytes(before.m_LookAtPosition, to.m_LookAtPosition));
    EXPECT_EQ(before.m_GoalArray[0].m_WeightT, to.m_GoalArray[0].m_WeightT);

    // Muscle 4 (bit 5), goal 2 (bit 55), right hand (58), offset 6 (65).
    HumanPoseMask mask;
    for (uint32_t bit : {5u, 55u, 58u, 65u})
        mask.Set(bit, true);
    // The copy above has overwritten every maskable part, so the target is restored first.
    // Otherwise a part that was not copied now could still hold the right value.
    to = before;
    CopyHumanPoseMasked(to, from, mask);
    EXPECT_EQ(from.m_DoFArray[4], to.m_DoFArray[4]);
    // Muscle 3 is next to the chosen one and must be zero, not its old value; this also catches a
    // mask read one bit off.
    EXPECT_EQ(0.0f, to.m_DoFArray[3]);
    EXPECT_TRUE(SameBytes(from.m_GoalArray[2].m_X, to.m_GoalArray[2].m_X));
    EXPECT_TRUE(SameBytes(xform(), to.m_GoalArray[1].m_X));
    EXPECT_TRUE(SameBytes(xform(), to.m_RootX));
    EXPECT_TRUE(SameBytes(from.m_RightHandPose.m_DoFArray, to.m_RightHandPose.m_DoFArray));
    EXPECT_EQ(0.0f, to.m_LeftHandPose.m_DoFArray[7]);
    EXPECT_TRUE(SameBytes(from.m_TDoFArray[6], to.m_TDoFArray[6]));
    ExpectNear(F4(0, 0, 0, 0), to.m_TDoFArray[5], 0);

    // The same rule within a single pose: chosen parts keep their values, the rest go to identity
    // or zero.
    HumanPose masked = before;
    ApplyHumanPoseMask(masked, mask);
    EXPECT_EQ(before.m_DoFArray[4], masked.m_DoFArray[4]);
    EXPECT_EQ(0.0f, masked.m_DoFArray[0]);
    EXPECT_TRUE(SameBytes(before.m_GoalArray[2].m_X, masked.m_GoalArray[2].m_X));
    EXPECT_TRUE(SameBytes(xform(), masked.m_RootX));
}

TEST(KinetraHumanPose, OverrideBlendWeights)
{
    const HumanPose in = RandomPose(4);
    HumanPoseMask mask;
    // These bits choose the root, muscle 0, goal 1, the left hand and translation offset 1.
    for (uint32_t bit : {0u, 1u, 54u, 57u, 60u})
        mask.Set(bit, true);

    HumanPose pose = RandomPose(5);
    const HumanPose before = pose;
    // Weight 0 must return before any arithmetic shows, as even a renormalized rotation could
    // change bits.
    BlendHumanPoseOverride(pose, in, FullHumanPoseMask(), 0.0f);
    EXPECT_TRUE(SameBytes(before, pose));

    // A weight above 1 acts as 1. The checks ask for exact equality, so the result has to be the
    // input itself, with no extrapolation or rounding.
    BlendHumanPoseOverride(pose, in, mask, 1.5f);
    EXPECT_TRUE(SameBytes(in.m_RootX, pose.m_RootX));
    EXPECT_EQ(in.m_DoFArray[0], pose.m_DoFArray[0]);
    EXPECT_TRUE(SameBytes(in.m_GoalArray[1].m_X, pose.m_GoalArray[1].m_X));
    EXPECT_TRUE(SameBytes(in.m_LeftHandPose.m_DoFArray, pose.m_LeftHandPose.m_DoFArray));
    EXPECT_TRUE(SameBytes(in.m_TDoFArray[1], pose.m_TDoFArray[1]));
    // Unmasked parts are untouched.
    EXPECT_EQ(before.m_DoFArray[1], pose.m_DoFArray[1]);
    EXPECT_TRUE(SameBytes(before.m_GoalArray[0].m_X, pose.m_GoalArray[0].m_X));
    EXPECT_TRUE(SameBytes(before.m_RightHandPose.m_DoFArray, pose.m_RightHandPose.m_DoFArray));

    // Half way: values lerp, rotations take the short way.
    pose = before;
    // The input's root is the same rotation with the opposite sign. A plain blend would give 0.5 *
    // q - 0.5 * q = 0, so the blend has to align the signs first.
    HumanPose flipped = in;
    const float4 q = in.m_RootX.q;
    flipped.m_RootX.q = F4(-q.x, -q.y, -q.z, -q.w);
    pose.m_RootX.q = q;
    BlendHumanPoseOverride(pose, flipped, mask, 0.5f);
    ExpectNear(q, pose.m_RootX.q, 1e-6f);
    EXPECT_FLOAT_EQ(0.5f * before.m_DoFArray[0] + 0.5f * in.m_DoFArray[0], pose.m_DoFArray[0]);
}

// A sum whose weights fall short of 1 is completed with the identity: for rotations that adds the
// missing weight to w, while muscles need nothing, as their neutral value is 0.
TEST(KinetraHumanPose, AccumulateAndFinishFillUpWithIdentity)
{
    const float4 q = Unit(0.3f, -0.2f, 0.5f, 0.6f);
    HumanPose in;
    InitHumanPose(in);
    in.m_RootX.q = q;
    in.m_GoalArray[3].m_X.q = q;
    in.m_DoFArray[7] = 2.0f;

    HumanPose sum;
    ClearHumanPoseForSum(sum);
    AccumulateHumanPose(sum, in, 0.25f);
    // 2 * 0.25 is exact in binary, so no tolerance is needed.
    EXPECT_EQ(0.5f, sum.m_DoFArray[7]);
    FinishHumanPoseSum(sum, 0.25f);
    // The input has weight 0.25, so the missing 0.75 goes to w before the result is normalized.
    const float4 expected = Unit(0.25f * q.x, 0.25f * q.y, 0.25f * q.z, 0.25f * q.w + 0.75f);
    ExpectNear(expected, sum.m_RootX.q, 1e-6f, "root");
    ExpectNear(expected, sum.m_GoalArray[3].m_X.q, 1e-6f, "goal");
    // Goals whose inputs were identity stay identity.
    ExpectNear(F4(0, 0, 0, 1), sum.m_GoalArray[0].m_X.q, 1e-6f, "identity goal");

    // A sum of 1 adds nothing; q and -q at equal weights give q.
    ClearHumanPoseForSum(sum);
    AccumulateHumanPose(sum, in, 0.5f);
    HumanPose negated = in;
    // Added without a sign check, 0.5 * q and 0.5 * -q would cancel to zero and the root's
    // rotation would be lost.
    negated.m_RootX.q = F4(-q.x, -q.y, -q.z, -q.w);
    AccumulateHumanPose(sum, negated, 0.5f);
    FinishHumanPoseSum(sum, 1.0f);
    ExpectNear(q, sum.m_RootX.q, 1e-6f, "hemisphere");

    // Nothing accumulated (a zero sum) finishes as the identity, not NaN.
    ClearHumanPoseForSum(sum);
    // Telling it that the weights sum to 1 rules out the identity fill, so a zero quaternion
    // reaches the normalization and has to be caught there.
    FinishHumanPoseSum(sum, 1.0f);
    ExpectNear(F4(0, 0, 0, 1), sum.m_RootX.q, 0, "empty sum");
}

// Swaps and sign changes are exact, so most parts must come back bit for bit after two mirrors.
// Goal rotations are also multiplied by a fixed rotation, which rounds, so they get a tolerance.
TEST(KinetraHumanPose, MirrorTwiceRestoresThePose)
{
    const HumanPose original = RandomPose(6);
    HumanPose pose = original;
    MirrorHumanPose(pose);
    // Left and right change places, with signs on the body muscles.
    EXPECT_EQ(-original.m_DoFArray[1], pose.m_DoFArray[1]);
    // Left arm muscles start at 34 and right arm ones 9 later at 43; the legs are 8 apart, at 18
    // and 26.
    EXPECT_EQ(original.m_DoFArray[34], pose.m_DoFArray[43]);
    EXPECT_EQ(original.m_DoFArray[18], pose.m_DoFArray[26]);
    EXPECT_TRUE(SameBytes(original.m_LeftHandPose.m_DoFArray, pose.m_RightHandPose.m_DoFArray));
    // The mirror plane is x = 0: the left foot's goal goes to the right foot with x negated. The
    // goal weights do not change places, as the next check shows.
    EXPECT_EQ(-original.m_GoalArray[0].m_X.t.x, pose.m_GoalArray[1].m_X.t.x);
    EXPECT_EQ(original.m_GoalArray[0].m_WeightT, pose.m_GoalArray[0].m_WeightT);
    // Offsets 3 and 4 belong to the left and right upper leg, so they swap with x negated.
    EXPECT_EQ(-original.m_TDoFArray[3].x, pose.m_TDoFArray[4].x);

    MirrorHumanPose(pose);
    EXPECT_TRUE(SameBytes(original.m_DoFArray, pose.m_DoFArray));
    EXPECT_TRUE(SameBytes(original.m_LeftHandPose.m_DoFArray, pose.m_LeftHandPose.m_DoFArray));
    EXPECT_TRUE(SameBytes(original.m_RightHandPose.m_DoFArray, pose.m_RightHandPose.m_DoFArray));
    EXPECT_TRUE(SameBytes(original.m_TDoFArray, pose.m_TDoFArray));
    EXPECT_TRUE(SameBytes(original.m_RootX, pose.m_RootX));
    for (int g = 0; g < kHumanGoalCount; ++g)
    {
        // Names the goal in the output if a check in this round fails.
        SCOPED_TRACE(g);
        EXPECT_TRUE(SameBytes(original.m_GoalArray[g].m_X.t, pose.m_GoalArray[g].m_X.t));
        // The reflection maps the fixed axis a to -a, so (q -a) a = q: the
        // rotation comes back with its sign.
        ExpectNear(original.m_GoalArray[g].m_X.q, pose.m_GoalArray[g].m_X.q, 1e-6f);
    }
}

TEST(KinetraHumanPose, ComposeDiffScaleAndAdditive)
{
    const HumanPose a = RandomPose(7), b = RandomPose(8);
    // compose(b, diff(a, b)) = a for unit scales.
    HumanPose diff, back;
    // The difference is what must be applied on top of b to reach a, so b comes first when
    // composing. For muscles this is b + (a - b), equal to a up to rounding.
    DiffHumanPoses(diff, a, b);
    ComposeHumanPoses(back, b, diff);
    ExpectNear(a.m_RootX.t, back.m_RootX.t, 1e-5f, "root t");
    ExpectNear(a.m_RootX.q, back.m_RootX.q, 1e-5f, "root q");
    ExpectNear(a.m_GoalArray[2].m_X.q, back.m_GoalArray[2].m_X.q, 1e-5f, "goal q");
    EXPECT_NEAR(a.m_DoFArray[9], back.m_DoFArray[9], 1e-6f);
    EXPECT_NEAR(a.m_RightHandPose.m_DoFArray[3], back.m_RightHandPose.m_DoFArray[3], 1e-6f);

    // Scaling by 1 keeps the pose, by 0 gives identities and zeros.
    HumanPose scaled;
    ScaleHumanPose(scaled, a, 1.0f);
    ExpectNear(a.m_RootX.q, scaled.m_RootX.q, 1e-6f);
    EXPECT_EQ(a.m_DoFArray[0], scaled.m_DoFArray[0]);
    ScaleHumanPose(scaled, a, 0.0f);
    // Scaling by 0 must give the identity rotation, not a zero quaternion, so that the pose can
    // still be composed.
    ExpectNear(F4(0, 0, 0, 1), scaled.m_GoalArray[1].m_X.q, 1e-6f);
    ExpectNear(F4(0, 0, 0, 0), scaled.m_GoalArray[1].m_X.t, 0);

    // Additive at weight 1 onto the identity pose is the input; the scale stays.
    HumanPose pose;
    InitHumanPose(pose);
    // A root scale of 2 shows that the added translation passes through the pose's own scale: 0.5
    // along x arrives as 1. The scale itself stays 2, because the input's scale is 1.
    pose.m_RootX.s = F4(2, 2, 2, 1);
    BlendHumanPoseAdditive(pose, a, FullHumanPoseMask(), 1.0f);
    ExpectNear(F4(2 * a.m_RootX.t.x, 2 * a.m_RootX.t.y, 2 * a.m_RootX.t.z, 0), pose.m_RootX.t, 1e-6f, "t");
    ExpectNear(a.m_RootX.q, pose.m_RootX.q, 1e-6f, "q");
    ExpectNear(F4(2, 2, 2, 1), pose.m_RootX.s, 0, "s");
    EXPECT_FLOAT_EQ(a.m_DoFArray[12], pose.m_DoFArray[12]);
    // At weight 0 the pose must keep its exact bits, which a multiplication by the identity would
    // not promise.
    const HumanPose unchanged = pose;
    BlendHumanPoseAdditive(pose, a, FullHumanPoseMask(), 0.0f);
    EXPECT_TRUE(SameBytes(unchanged, pose));
}
}
