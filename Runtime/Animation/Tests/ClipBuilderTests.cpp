// The clip builder: keyed curves become streamed frames that sample back to
// the keys and their Hermite segments, dense and constant groups, the
// humanoid index array and the start and stop values; and the clip's stored
// values in value arrays.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animation/HumanCurveTable.h"
#include "Runtime/Kinetra/Tests/KinetraTestSupport.h"
#include "Runtime/Kinetra/ClipSampling.h"
#include "Runtime/Kinetra/ClipValues.h"
#include "Runtime/Logging/LogCapture.h"

using namespace kinetra;

namespace
{
// The Hermite value between two keys, in double.
double Hermite(const ClipBuilderKey& k0, const ClipBuilderKey& k1, double t)
{
    // Slopes are per unit of time, so h10 and h11 are scaled by dt. k1 must lie later than k0, as
    // equal times would divide by zero.
    const double dt = double(k1.time) - k0.time;
    const double s = (t - k0.time) / dt;
    // Halfway, s = 0.5 gives weights 0.5, 0.125, 0.5 and -0.125. For the first walk segment at t =
    // 0.2 that is 0.5 + 0.1 - 1.5 - 0.075 = -0.975.
    const double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
    const double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
    return h00 * k0.value + h10 * dt * k0.outSlope + h01 * k1.value + h11 * dt * k1.inSlope;
}

// Shares an allocator and two key sets. What a test creates through the allocator it must also
// destroy through it; the fixture has no teardown to do so.
class ClipBuilderTest : public testing::Test
{
protected:
    CheckingAllocator allocator;
    // Each key is time, value, in slope, out slope. The key at 0.4 has different slopes on its two
    // sides, so swapping them would show in the segment checks.
    const std::vector<ClipBuilderKey> walk = {{0.0f, 1.0f, 0.0f, 2.0f}, {0.4f, -3.0f, 1.5f, -0.5f},
                                              {1.3f, 2.25f, 4.0f, 4.0f}, {2.0f, 0.5f, 0.0f, 0.0f}};
    // Starts at 0.4 rather than 0, which leaves a stretch before its first key to test, and ends
    // before walk does.
    const std::vector<ClipBuilderKey> turn = {{0.4f, 7.0f, 0.0f, 0.0f}, {1.0f, 8.0f, 1.0f, 1.0f}};
};

TEST_F(ClipBuilderTest, StreamedCurvesSampleBackToTheirKeysAndSegments)
{
    ClipBuilder builder;
    const ClipCurveHandle a = builder.AddStreamedCurve(walk);
    const ClipCurveHandle b = builder.AddStreamedCurve(turn);
    // The infinite out slope of the first key and in slope of the second mark one segment as a
    // step from 5 to 6.
    const ClipCurveHandle step = builder.AddStreamedCurve(
        {{0.0f, 5.0f, 0.0f, INFINITY}, {1.0f, 6.0f, INFINITY, 0.0f}});
    ClipMuscleConstant* constant = builder.Build(allocator);
    const Clip& clip = *constant->m_Clip;
    // An assert, not an expect: the code below indexes three curves and would read wrong entries
    // if the count differed.
    ASSERT_EQ(3u, clip.m_StreamedClip.curveCount);

    LogCapture log;
    // The memory keeps a read position between evaluations, so the order of sampled times matters.
    // One memory serves nearly all the checks, to cover jumps both ways.
    ClipMemory* memory = CreateClipMemory(clip, 3, allocator);
    ClipOutput* output = CreateClipOutput(clip, allocator);
    // Forward, then backward over every key time.
    for (bool backward : {false, true})
    {
        // With four keys the backward pass visits indices 3, 2, 1, 0, so each sample after the
        // first must find an earlier segment than the one last read.
        for (size_t n = 0; n < walk.size(); ++n)
        {
            const ClipBuilderKey& key = walk[backward ? walk.size() - 1 - n : n];
            EvaluateClip(clip, key.time, *memory, *output);
            EXPECT_NEAR(key.value, output->m_Values[builder.CurveIndex(a)], 1e-6f) << key.time;
        }
        // This runs in ascending order in both passes. After the forward pass the memory stands at
        // 2.0, so the first key here, 0.4, is itself a jump back.
        for (const ClipBuilderKey& key : turn)
            EXPECT_NEAR(key.value, EvaluateClipCurve(clip, key.time, *memory, builder.CurveIndex(b)), 1e-6f);
    }
    // Between keys, the Hermite segment; after the last key, its value.
    for (double t = 0.0; t < 2.0; t += 0.05)
    {
        // Finds the last key at or before t, stopping at the last segment. For t = 0.5 the key at
        // 0.4 is passed and the one at 1.3 is not, giving segment 1. Rounding of t near a key does
        // little harm, since neighbouring segments meet there.
        size_t segment = 0;
        while (segment + 2 < walk.size() && walk[segment + 1].time <= t)
            ++segment;
        // Index 0 is walk, the first streamed curve added. The tolerance is wider than at the keys
        // because a double reference is compared with a sample taken at a float time.
        EXPECT_NEAR(Hermite(walk[segment], walk[segment + 1], t), EvaluateClipCurve(clip, float(t), *memory, 0), 2e-4)
            << t;
    }
    EXPECT_NEAR(0.5f, EvaluateClipCurve(clip, 50.0f, *memory, 0), 1e-6f);
    // A new memory has not yet read the frame at 0.4, so curve 1 must give exactly 0 here, not its
    // first key's 7.
    ClipMemory* fresh = CreateClipMemory(clip, 3, allocator);
    EXPECT_EQ(0.0f, EvaluateClipCurve(clip, 0.2f, *fresh, 1)) << "before its first key";
    DestroyClipMemory(fresh, allocator);
    // A non-finite slope steps.
    EXPECT_EQ(5.0f, EvaluateClipCurve(clip, 0.99f, *memory, builder.CurveIndex(step)));
    EXPECT_EQ(6.0f, EvaluateClipCurve(clip, 1.5f, *memory, builder.CurveIndex(step)));
    // The stream ends with a frame no sampled time reaches.
    EvaluateClip(clip, 1e30f, *memory, *output);
    // The factor 4 brings the data size to the unit of the read offset. Strictly less means that
    // even a time of 1e30 leaves the closing frame unread.
    EXPECT_LT(memory->m_ReadOffset, clip.m_StreamedClip.dataSize * 4u);
    // Counts messages since the capture was made, so this also covers creating the memory and
    // output and the sampling at a huge time.
    EXPECT_EQ(0u, log.GetCount());

    DestroyClipOutput(output, allocator);
    DestroyClipMemory(memory, allocator);
    DestroyBuiltClip(constant, allocator);
}

TEST_F(ClipBuilderTest, GroupsIndicesAndStartStopValuesFollowTheCurves)
{
    // Curves are added in a different order from their final indices: the constant goes in first
    // and ends up at 3. Use CurveIndex, not the order of adding, to find a curve.
    ClipBuilder builder;
    const ClipCurveHandle constant7 = builder.AddConstantCurve(7.0f);
    const ClipCurveHandle dense = builder.AddDenseCurve({0.0f, 10.0f, 20.0f, 30.0f});
    const ClipCurveHandle shortDense = builder.AddDenseCurve({1.0f, 2.0f});
    const ClipCurveHandle streamed = builder.AddStreamedCurve(walk);
    // Ten samples a second from 0.5 puts the four dense samples at 0.5, 0.6, 0.7 and 0.8.
    builder.SetDenseSampling(10.0f, 0.5f);
    builder.SetTimeRange(0.4f, 0.7f);
    EXPECT_TRUE(builder.SetHumanCurve("RootT.y", streamed));
    EXPECT_TRUE(builder.SetHumanCurve(42, dense));
    // Both refused calls pass the streamed curve, index 0, so if either wrote a slot, the loop
    // over the index array would find a 0 outside slot 8.
    EXPECT_FALSE(builder.SetHumanCurve("RootT.w", streamed));
    EXPECT_FALSE(builder.SetHumanCurve(155, streamed));
    // Streamed, then dense, then constant.
    EXPECT_EQ(0u, builder.CurveIndex(streamed));
    EXPECT_EQ(1u, builder.CurveIndex(dense));
    EXPECT_EQ(2u, builder.CurveIndex(shortDense));
    EXPECT_EQ(3u, builder.CurveIndex(constant7));

    ClipMuscleConstant* c = builder.Build(allocator);
    const Clip& clip = *c->m_Clip;
    EXPECT_EQ(4u, ClipCurveCount(*c));
    EXPECT_EQ(4, clip.m_DenseClip.m_FrameCount);
    // Two dense curves times four frames: the shorter curve takes up as many frames as the
    // longest.
    EXPECT_EQ(8u, clip.m_DenseClip.m_SampleArraySize);
    EXPECT_EQ(0.4f, c->m_StartTime);
    EXPECT_EQ(0.7f, c->m_StopTime);
    for (int i = 0; i < int(ClipMuscleConstant::kIndexArrayCount); ++i)
        EXPECT_EQ(i == 8 ? 0 : i == 42 ? 1 : -1, c->m_IndexArray[i]) << GetHumanCurveName(i);

    ClipMemory* memory = CreateClipMemory(clip, 4, allocator);
    ASSERT_EQ(4u, c->m_ValueArrayDeltaCount);
    for (uint32_t curve = 0; curve < 4; ++curve)
    {
        // Compared exactly, because the stored start and stop must be what sampling the clip
        // itself returns.
        EXPECT_EQ(EvaluateClipCurve(clip, 0.4f, *memory, curve), c->m_ValueArrayDelta[curve].m_Start) << curve;
        EXPECT_EQ(EvaluateClipCurve(clip, 0.7f, *memory, curve), c->m_ValueArrayDelta[curve].m_Stop) << curve;
    }
    // The start time 0.4 falls on walk's second key, whose value is -3.
    EXPECT_NEAR(-3.0f, c->m_ValueArrayDelta[0].m_Start, 1e-6f);
    // (0.7 - 0.5) * 10 is sample 2, value 20; the tolerance is there because 0.7 has no exact
    // float form.
    EXPECT_NEAR(20.0f, c->m_ValueArrayDelta[1].m_Stop, 1e-4f);
    EXPECT_EQ(2.0f, c->m_ValueArrayDelta[2].m_Stop) << "a shorter dense curve holds its last sample";
    EXPECT_EQ(7.0f, c->m_ValueArrayDelta[3].m_Start);
    DestroyClipMemory(memory, allocator);
    DestroyBuiltClip(c, allocator);
}

// Start, stop and reference values into value arrays.
class ClipDeltaValuesTest : public ClipBuilderTest
{
protected:
    // Plain pointers with no destructor: Make fills them and the test must call Free once.
    struct Arrays
    {
        ValueArrayConstant* constant;
        ValueArray* start;
        ValueArray* stop;
        ValueArray* reference;
        ValueArrayMask* mask;
    };

    // positions 2, quaternions 2, scale 1, floats 2
    Arrays Make()
    {
        const uint32_t types[] = {6, 6, 7, 7, 8, 1, 1};
        Arrays a;
        a.constant = CreateValueArrayConstant(0, std::size(types), allocator);
        // One counter per type number gives each type its own indices from 0, here 0, 1, 0, 1, 0,
        // 0, 1. A type of 10 or more would run past the array.
        uint32_t next[10] = {};
        for (uint32_t i = 0; i < std::size(types); ++i)
        {
            a.constant->m_ValueArray[i].m_Type = types[i];
            a.constant->m_ValueArray[i].m_Index = next[types[i]]++;
        }
        // The layout must be complete first, since the arrays and the mask are created from it.
        a.start = CreateValueArray(*a.constant, allocator);
        a.stop = CreateValueArray(*a.constant, allocator);
        a.reference = CreateValueArray(*a.constant, allocator);
        a.mask = CreateValueArrayMask(*a.constant, allocator);
        ValueArrayMaskSet(*a.mask, true);
        return a;
    }
    void Free(Arrays& a)
    {
        // The layout goes last, after everything created from it. The pointers keep their old
        // values, so the struct must not be used again.
        DestroyValueArrayMask(a.mask, allocator);
        for (ValueArray* v : {a.start, a.stop, a.reference})
            DestroyValueArray(v, allocator);
        DestroyValueArrayConstant(a.constant, allocator);
    }

    // Curves 0-2 a position, 3-5 Euler angles (0, 90, 0) to (0, 0, 0),
    // 6-9 a quaternion, 10 a float: constants for the start, streamed pairs
    // for the stop.
    ClipMuscleConstant* Build()
    {
        ClipBuilder builder;
        const float start[11] = {1, 2, 3, 0, 90, 0, 0, 0, 0.6f, 0.8f, 5};
        const float stop[11] = {4, 5, 6, 0, 0, 0, 0.6f, 0, 0, 0.8f, 6};
        // All curves are streamed, so curve i keeps index i. Its keys lie at the ends of the time
        // range, which makes the stored start and stop values these two arrays.
        for (int i = 0; i < 11; ++i)
            builder.AddStreamedCurve({{0.0f, start[i], 0.0f, 0.0f}, {1.0f, stop[i], 0.0f, 0.0f}});
        builder.SetTimeRange(0.0f, 1.0f);
        return builder.Build(allocator);
    }

    // An entry is the first curve of its value and -1 means unbound: position 0 reads curves 0 to
    // 2, position 1 has none.
    const int16_t position[2] = {0, -1};
    // Quaternion 0 is unbound here but bound in the Euler table, and quaternion 1 the reverse, so
    // both sources are tested on one value array.
    const int16_t quaternion[2] = {-1, 6};
    const int16_t euler[2] = {3, -1};
    const int16_t order[2] = {0, 0};
    // Scale reads the same curves as position 0, which is why its expected start is also 1, 2, 3.
    const int16_t scale[1] = {0};
    const int16_t floats[2] = {10, -1};

    // The tables refer to the fixture's own arrays, so they are valid only while the fixture
    // lives. Each array needs one entry per value of its type in Make's layout.
    ClipCurveBindingTables Tables() const
    {
        ClipCurveBindingTables t;
        t.m_PositionCurveIndex = position;
        t.m_QuaternionCurveIndex = quaternion;
        t.m_EulerCurveIndex = euler;
        t.m_EulerRotationOrder = order;
        t.m_ScaleCurveIndex = scale;
        t.m_FloatCurveIndex = floats;
        return t;
    }
};

// Compares lane by lane, so a quaternion and its negation count as different although they are the
// same rotation. A tolerance of 0 demands equal values.
void ExpectNear(const float4& expected, const float4& actual, float tolerance, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
    EXPECT_NEAR(expected.w, actual.w, tolerance) << what;
}

TEST_F(ClipDeltaValuesTest, StartStopAndAnEmptyReferencePoseGiveTheStartValues)
{
    ClipMuscleConstant* c = Build();
    Arrays a = Make();
    a.mask->m_PositionValues[1] = 0;
    // A marker no curve produces, so any write to this slot would show. Its table entry is also
    // -1.
    a.start->m_PositionValues[1] = MakeFloat4(-9, -9, -9, 0);
    ClipDeltaValues(*c, Tables(), *a.mask, *a.start, *a.stop, *a.reference);

    ExpectNear(MakeFloat4(1, 2, 3, 0), a.start->m_PositionValues[0], 1e-6f, "position start");
    ExpectNear(MakeFloat4(4, 5, 6, 0), a.stop->m_PositionValues[0], 1e-6f, "position stop");
    ExpectNear(MakeFloat4(1, 2, 3, 0), a.reference->m_PositionValues[0], 1e-6f, "no reference pose: the start");
    ExpectNear(MakeFloat4(-9, -9, -9, 0), a.start->m_PositionValues[1], 0.0f, "masked off");
    // Euler start (0, 90, 0), as the sampled conversion gives it.
    ExpectNear(MakeFloat4(0, 0.70710678f, 0, 0.70710678f), a.start->m_QuaternionValues[0], 4e-4f, "Euler start");
    ExpectNear(EulerToQuaternion(0, 90, 0, 0), a.start->m_QuaternionValues[0], 0.0f, "same as sampling");
    ExpectNear(MakeFloat4(0, 0, 0, 1), a.stop->m_QuaternionValues[0], 4e-4f, "Euler stop");
    ExpectNear(MakeFloat4(0, 0, 0.6f, 0.8f), a.start->m_QuaternionValues[1], 1e-6f, "quaternion start");
    ExpectNear(MakeFloat4(0.6f, 0, 0, 0.8f), a.stop->m_QuaternionValues[1], 1e-6f, "quaternion stop");
    ExpectNear(MakeFloat4(1, 2, 3, 1), a.start->m_ScaleValues[0], 1e-6f, "scale: fourth lane 1");
    EXPECT_NEAR(5.0f, a.start->m_FloatValues[0], 1e-6f);
    EXPECT_NEAR(6.0f, a.stop->m_FloatValues[0], 1e-6f);
    EXPECT_NEAR(5.0f, a.reference->m_FloatValues[0], 1e-6f);
    Free(a);
    DestroyBuiltClip(c, allocator);
}

TEST_F(ClipDeltaValuesTest, AReferencePoseFillsTheReferenceValues)
{
    ClipMuscleConstant* c = Build();
    // Laid out by curve index like the clip: 0 to 2 position, 3 to 5 Euler, 6 to 9 quaternion, 10
    // the float. The clip only points at this local array, so it must outlive the calls below.
    float pose[11] = {7, 8, 9, 0, 0, 90, 0, 1, 0, 0, 3};
    c->m_ValueArrayReferencePose = pose;
    c->m_ValueArrayReferencePoseCount = 11;
    Arrays a = Make();
    ClipDeltaValues(*c, Tables(), *a.mask, *a.start, *a.stop, *a.reference);
    ExpectNear(MakeFloat4(7, 8, 9, 0), a.reference->m_PositionValues[0], 0.0f, "position");
    ExpectNear(EulerToQuaternion(0, 0, 90, 0), a.reference->m_QuaternionValues[0], 0.0f, "Euler");
    ExpectNear(MakeFloat4(0, 1, 0, 0), a.reference->m_QuaternionValues[1], 0.0f, "quaternion");
    EXPECT_EQ(3.0f, a.reference->m_FloatValues[0]);

    // Stored counts shorter than the bound curves: skipped, or the start.
    c->m_ValueArrayReferencePoseCount = 5;
    // The quaternion needs curves 6 to 9, thus ten deltas, and with nine the whole value is
    // skipped. Five pose values likewise cover position 0 to 2 but not Euler 3 to 5, which falls
    // back to the start.
    c->m_ValueArrayDeltaCount = 9;
    // Replaces the result of the first call, so the check can tell a skipped value from one
    // written again.
    a.start->m_QuaternionValues[1] = MakeFloat4(0, 0, 0, -1);
    ClipDeltaValues(*c, Tables(), *a.mask, *a.start, *a.stop, *a.reference);
    ExpectNear(MakeFloat4(0, 0, 0, -1), a.start->m_QuaternionValues[1], 0.0f, "curves 6-9 past 9 deltas");
    ExpectNear(a.start->m_QuaternionValues[0], a.reference->m_QuaternionValues[0], 0.0f, "Euler 3-5 past 5 poses");
    ExpectNear(MakeFloat4(7, 8, 9, 0), a.reference->m_PositionValues[0], 0.0f, "position 0-2 within");
    Free(a);
    DestroyBuiltClip(c, allocator);
}

TEST_F(ClipDeltaValuesTest, BuiltClipSamplesFillValuesThroughTheTables)
{
    ClipMuscleConstant* c = Build();
    Arrays a = Make();
    ClipMemory* memory = CreateClipMemory(*c->m_Clip, 11, allocator);
    ClipOutput* output = CreateClipOutput(*c->m_Clip, allocator);
    EvaluateClip(*c->m_Clip, 0.0f, *memory, *output);
    ValueArray* sampled = CreateValueArray(*a.constant, allocator);
    CurveSamplesToValues(*a.stop, output->m_Values, Tables(), 4, *sampled, *a.mask, 0);
    // Sampled at the start time, the values equal the stored start values.
    ClipDeltaValues(*c, Tables(), *a.mask, *a.start, *a.stop, *a.reference);
    // No tolerance: playback and the stored start values must go through the same arithmetic, or a
    // pose taken relative to the start would not cancel at the start time.
    ExpectNear(a.start->m_PositionValues[0], sampled->m_PositionValues[0], 0.0f, "position");
    ExpectNear(a.start->m_QuaternionValues[0], sampled->m_QuaternionValues[0], 0.0f, "Euler");
    ExpectNear(a.start->m_QuaternionValues[1], sampled->m_QuaternionValues[1], 0.0f, "quaternion");
    EXPECT_EQ(a.start->m_FloatValues[0], sampled->m_FloatValues[0]);
    // Make turned this mark on, and float 1 has table entry -1, so it must have been cleared
    // since.
    EXPECT_EQ(0, a.mask->m_FloatValues[1]) << "an unbound float takes the default mark";
    DestroyValueArray(sampled, allocator);
    DestroyClipOutput(output, allocator);
    DestroyClipMemory(memory, allocator);
    Free(a);
    DestroyBuiltClip(c, allocator);
}
}
