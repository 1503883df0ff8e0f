// Value arrays filled from clip samples (every kind, defaults and the mask's
// default mark, Euler rotation orders, object references), the whole-turn
// sine and cosine, and skeleton poses to and from values through per-node
// bindings.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Kinetra/Tests/KinetraTestSupport.h"
#include "Runtime/Kinetra/ClipValues.h"
#include "Runtime/Kinetra/Vector4.h"
#include "Runtime/Logging/LogCapture.h"

using namespace kinetra;

namespace
{
// Used for the degree to radian step in AxisAngle, the reference the Euler tests measure against.
constexpr float kPi = 3.14159265358979f;

// The tolerance is absolute and applies to x, y, z and w separately. A quaternion and its negation
// count as different here, although they describe the same rotation, so callers must expect the
// right sign as well.
void ExpectNear(const float4& expected, const float4& actual, float tolerance, const std::string& what = "")
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
    EXPECT_NEAR(expected.w, actual.w, tolerance) << what;
}

// Compares bit patterns, w included. Unlike ==, it tells 0 from -0 and accepts a NaN with
// identical bits, so it suits values that must be copied or computed identically, not merely
// closely.
bool SameBytes(const float4& a, const float4& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The axis must have unit length, or the result is not a unit quaternion. Dividing by 360 instead
// of 180 folds in the halving of the angle: 90 degrees about y gives half = pi/4 and (0, 0.7071,
// 0, 0.7071).
float4 AxisAngle(float x, float y, float z, float degrees)
{
    const float half = degrees * kPi / 360.0f;
    return MakeFloat4(x * std::sin(half), y * std::sin(half), z * std::sin(half), std::cos(half));
}

// Hamilton product a * b. It does not commute, so the nesting order at the call site matters:
// rotating a vector as q v q^-1 applies b first and then a.
float4 Mul(const float4& a, const float4& b)
{
    return MakeFloat4(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                      a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// A value array over a constant of the given types (entry i = type, index
// within its kind).
struct Values
{
    // Held by reference and used again in the destructor, so the allocator has to outlive this
    // object. Fixtures and tests get this by declaring the allocator before their Values.
    CheckingAllocator& allocator;
    ValueArrayConstant* constant;
    ValueArray* values;
    ValueArrayMask* mask;

    // Builds the layout first, since both the value array and the mask are created from it. The
    // object owns all three raw pointers and frees them in its destructor, so a copy of it would
    // free them twice.
    Values(CheckingAllocator& a, const std::vector<uint32_t>& types) : allocator(a)
    {
        constant = CreateValueArrayConstant(0, uint32_t(types.size()), allocator);
        // One running count per type code, which makes a slot's index relative to its own kind.
        // Types {6, 6, 7, 1} get the indices 0, 1, 0, 0. A type code of 10 or more would write
        // past this array.
        uint32_t next[10] = {};
        for (uint32_t i = 0; i < types.size(); ++i)
        {
            constant->m_ValueArray[i].m_Type = types[i];
            constant->m_ValueArray[i].m_Index = next[types[i]]++;
        }
        values = CreateValueArray(*constant, allocator);
        mask = CreateValueArrayMask(*constant, allocator);
    }
    // Frees in the reverse order of creation, so the constant outlives the two objects that were
    // built from it.
    ~Values()
    {
        DestroyValueArrayMask(mask, allocator);
        DestroyValueArray(values, allocator);
        DestroyValueArrayConstant(constant, allocator);
    }
};

TEST(ClipValuesTest, WholeTurnSineAndCosineFollowTheLibrary)
{
    // About 73 steps to a turn over five whole turns, half of them negative, so the wrapping of
    // the argument is tested along with the polynomial. The reference angle is worked out in
    // double to keep its own rounding far below the tolerance.
    for (float turns = -2.5f; turns <= 2.5f; turns += 0.0137f)
    {
        float s, c;
        WholeTurnSinCos(turns, s, c);
        // The polynomial's own error peaks just below 3.9e-4.
        EXPECT_NEAR(std::sin(2.0 * M_PI * turns), s, 4e-4) << turns;
        EXPECT_NEAR(std::cos(2.0 * M_PI * turns), c, 4e-4) << turns;
    }
}

// Each rotation order is one of the six products of the three axis
// rotations, and no two orders are the same product.
TEST(ClipValuesTest, EachEulerOrderIsADistinctAxisProduct)
{
    // Three different nonzero angles are needed. With one of them zero, its rotation would be the
    // identity and several of the six products would coincide, so distinct orders could no longer
    // be told apart.
    const float ax = 31.0f, ay = -47.0f, az = 63.0f;
    const float4 qx = AxisAngle(1, 0, 0, ax), qy = AxisAngle(0, 1, 0, ay), qz = AxisAngle(0, 0, 1, az);
    const float4 products[6] = {Mul(Mul(qx, qy), qz), Mul(Mul(qx, qz), qy), Mul(Mul(qy, qx), qz),
                                Mul(Mul(qy, qz), qx), Mul(Mul(qz, qx), qy), Mul(Mul(qz, qy), qx)};
    // Collects the index of the product that each order matched. Six entries with no -1 among them
    // mean that all six products were hit. Which order number belongs to which product is not
    // pinned down here.
    std::set<int> matched;
    for (int32_t order = 0; order < kEulerRotationOrderCount; ++order)
    {
        const float4 q = EulerToQuaternion(ax, ay, az, order);
        int match = -1;
        for (int p = 0; p < 6; ++p)
        {
            const float4& e = products[p];
            // Products of three polynomial sines and cosines, each within 4e-4.
            const float tolerance = 1.5e-3f;
            // The comparison is signed, so EulerToQuaternion has to return the same one of q and
            // -q as the plain product does.
            if (std::fabs(e.x - q.x) < tolerance && std::fabs(e.y - q.y) < tolerance &&
                std::fabs(e.z - q.z) < tolerance && std::fabs(e.w - q.w) < tolerance)
                match = p;
        }
        EXPECT_NE(-1, match) << "order " << order;
        matched.insert(match);
    }
    EXPECT_EQ(6u, matched.size());
}

// One sample buffer and one set of tables that put sampled, defaulted and rejected slots side by
// side, so a single CurveSamplesToValues call exercises them together. Members are initialised in
// declaration order and destroyed in reverse, so the allocator must stay first.
class CurveSamplesToValuesTest : public testing::Test
{
protected:
    // positions 2, quaternions 3, scale 1, floats 2, integers 4, bool 1
    CheckingAllocator allocator;
    // In this layout 6 is a position, 7 a quaternion, 8 a scale, 1 a float, 3 an integer and 4 a
    // bool. The output below must use the same list, because slots are matched by their index
    // within a kind.
    Values defaults{allocator, {6, 6, 7, 7, 7, 8, 1, 1, 3, 3, 3, 3, 4}};
    Values out{allocator, {6, 6, 7, 7, 7, 8, 1, 1, 3, 3, 3, 3, 4}};

    // Has to be declared before samples, whose initialiser reads it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Packed by first sample index: 0 position, 3 quaternion, 7 Euler angles in degrees, 10 scale,
    // 13 float, 14 to 17 integers, and 18 for the one-entry table test. The binding arrays below
    // hold these offsets, so inserting a sample means shifting every later index.
    std::vector<float> samples = {1, 2, 3, 0.5f, 0.5f, 0.5f, 2, 0, 90, 0, 2, 3, 4, 5.5f, 2.7f, -1, nan, 3.0f, 0.99f};
    // An entry is the index of the value's first sample, and -1 means that no curve drives the
    // value. Position 0 reads samples 0 to 2, and position 1 falls back to its default.
    const int16_t position[2] = {0, -1};
    // Read together with euler: quaternion 0 takes four samples from 3, quaternion 1 has -1 here
    // but Euler angles from 7, and quaternion 2 has neither and so gets its default.
    const int16_t quaternion[3] = {3, -1, -1};
    const int16_t euler[3] = {-1, 7, -1};
    const int16_t order[3] = {0, 0, 0};
    const int16_t scale[1] = {10};
    const int16_t floats[2] = {13, -1};
    // These four samples are 2.7, -1, NaN and 3.0. They serve as indices into the reference table
    // below, whose -1 fillers would show up in the results if the stride between entries were
    // ignored.
    const int16_t integers[4] = {14, 15, 16, 17};
    // Instance IDs, 8 bytes apart.
    const int32_t references[6] = {100, -1, 200, -1, 300, -1};

    // The result holds pointers into the fixture's arrays, so it must not outlive the fixture. The
    // integer count is 3 because it counts table entries, not the six int32 values that store
    // them. No runs are set, so the tests using it take the value-by-value path.
    ClipCurveBindingTables Tables() const
    {
        ClipCurveBindingTables t;
        t.m_PositionCurveIndex = position;
        t.m_QuaternionCurveIndex = quaternion;
        t.m_EulerCurveIndex = euler;
        t.m_EulerRotationOrder = order;
        t.m_ScaleCurveIndex = scale;
        t.m_FloatCurveIndex = floats;
        t.m_IntegerCurveIndex = integers;
        t.m_IntegerValueTable = references;
        t.m_IntegerValueCount = 3;
        return t;
    }

    // Gives a recognisable default to the slots that are expected to fall back: position 1,
    // quaternion 2, float 1 and the integers, which become -5, -6, -7 and -8. The bool is set in
    // the output rather than in the defaults, so that any write of false to it would be noticed.
    void SetUp() override
    {
        ValueArray& d = *defaults.values;
        d.m_PositionValues[1] = MakeFloat4(9, 8, 7, 0);
        d.m_QuaternionValues[2] = MakeFloat4(0, 0, 0.6f, 0.8f);
        d.m_FloatValues[1] = 7.0f;
        for (uint32_t i = 0; i < 4; ++i)
            d.m_IntValues[i] = -5 - int32_t(i);
        out.values->m_BoolValues[0] = true;
    }
};

TEST_F(CurveSamplesToValuesTest, SampledValuesAndDefaultsCarryTheirMaskFlags)
{
    // The mark is the mask value given to slots that received a default. Sampled slots get 1
    // whichever mark is passed, so with mark 0 the mask tells the two apart and with mark 1 all of
    // these slots read as set.
    for (uint8_t mark : {uint8_t(0), uint8_t(1)})
    {
        // Created anew for each pass, so the count checked below covers one call.
        LogCapture log;
        // The 8 is the byte distance between entries of the integer reference table. Entry 2 is
        // therefore references[4], which is 300; a distance of 4 would have picked references[2],
        // which is 200.
        CurveSamplesToValues(*defaults.values, samples.data(), Tables(), 8, *out.values, *out.mask, mark);
        const ValueArray& v = *out.values;
        const ValueArrayMask& m = *out.mask;
        // The fourth component must be 0 and not the next sample in the buffer, which is 0.5. The
        // scale below is likewise completed with 1 and not with the 5.5 that follows it.
        EXPECT_TRUE(SameBytes(MakeFloat4(1, 2, 3, 0), v.m_PositionValues[0]));
        EXPECT_TRUE(SameBytes(MakeFloat4(9, 8, 7, 0), v.m_PositionValues[1]));
        EXPECT_EQ((std::vector<int>{1, mark}), (std::vector<int>{m.m_PositionValues[0], m.m_PositionValues[1]}));

        // The four samples have length sqrt(0.75 + 4), about 2.18, so any normalising step would
        // change the bytes.
        EXPECT_TRUE(SameBytes(MakeFloat4(0.5f, 0.5f, 0.5f, 2), v.m_QuaternionValues[0])) << "stays unnormalised";
        // Half of 90 degrees gives sine and cosine 0.7071. The tolerance is that of the polynomial
        // sine and cosine, which the Euler conversion goes through.
        ExpectNear(MakeFloat4(0, 0.70710678f, 0, 0.70710678f), v.m_QuaternionValues[1], 4e-4f, "Euler (0, 90, 0)");
        EXPECT_TRUE(SameBytes(MakeFloat4(0, 0, 0.6f, 0.8f), v.m_QuaternionValues[2]));
        EXPECT_EQ((std::vector<int>{1, 1, mark}),
                  (std::vector<int>{m.m_QuaternionValues[0], m.m_QuaternionValues[1], m.m_QuaternionValues[2]}));

        EXPECT_TRUE(SameBytes(MakeFloat4(2, 3, 4, 1), v.m_ScaleValues[0]));
        EXPECT_EQ(1, m.m_ScaleValues[0]);
        EXPECT_EQ(5.5f, v.m_FloatValues[0]);
        EXPECT_EQ(7.0f, v.m_FloatValues[1]);
        EXPECT_EQ((std::vector<int>{1, mark}), (std::vector<int>{m.m_FloatValues[0], m.m_FloatValues[1]}));

        // 2.7 truncates to entry 2; -1, NaN and 3 (past the three entries) keep their defaults.
        EXPECT_EQ((std::vector<int32_t>{300, -6, -7, -8}),
                  (std::vector<int32_t>{v.m_IntValues[0], v.m_IntValues[1], v.m_IntValues[2], v.m_IntValues[3]}));
        EXPECT_EQ((std::vector<int>{1, mark, mark, mark}),
                  (std::vector<int>{m.m_IntValues[0], m.m_IntValues[1], m.m_IntValues[2], m.m_IntValues[3]}));
        // Three integers are out of range in this call, yet the error is logged once for all of
        // them.
        EXPECT_EQ(1u, log.GetCount()) << "one error for the call";
        EXPECT_TRUE(v.m_BoolValues[0]) << "bools are not touched";
    }
}

// Truncating 0.99 gives 0, a valid entry in a table of one, so 100 is read and nothing is logged.
// Rounding to nearest would give 1, which lies past the end. The other three integers are unbound,
// which is a normal case and must not log either.
TEST_F(CurveSamplesToValuesTest, AnIntegerJustBelowTheTableEndReadsTheLastEntry)
{
    int16_t lastEntry[4] = {18, -1, -1, -1}; // sample 0.99 into a one-entry table
    ClipCurveBindingTables t = Tables();
    t.m_IntegerCurveIndex = lastEntry;
    t.m_IntegerValueCount = 1;
    LogCapture log;
    CurveSamplesToValues(*defaults.values, samples.data(), t, 8, *out.values, *out.mask, 0);
    EXPECT_EQ(100, out.values->m_IntValues[0]);
    EXPECT_EQ(0u, log.GetCount());
}

// Runs the same tables twice, first without runs as the reference and then with the runs that
// FindClipCurveRuns reports. Values and mask must agree, including at gaps inside or beside a run.
TEST(CurveSamplesToValuesRuns, BlockCopiesOfCurveRunsGiveTheValueByValueResult)
{
    struct Case
    {
        const char* what;
        std::vector<int16_t> floats;     // 12 values
        std::vector<int16_t> quaternions; // 8 values
        std::vector<int16_t> euler;      // 8 values
        // The number of runs expected from FindClipCurveRuns. Checking it ensures that the block
        // path is really taken in the cases meant for it.
        uint32_t floatRuns;              // 0: value by value
        uint32_t quaternionRuns;
    };
    // A run is a stretch of values whose curve indices rise by the value's width: 1 for floats, 4
    // for quaternions. In the second case floats 40 to 42 and 60 to 66 make two runs. In the
    // scattered case curves 42 and 43 are neighbours, yet no run is expected, so a lone pair does
    // not become one.
    const Case cases[] = {
        {"one run each", {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51}, {0, 4, 8, 12, 16, 20, 24, 28},
         {-1, -1, -1, -1, -1, -1, -1, -1}, 1, 1},
        {"gaps read defaults and Euler curves", {40, 41, 42, -1, -1, 60, 61, 62, 63, 64, 65, 66},
         {0, 4, 8, -1, 16, 20, 24, 28}, {-1, -1, -1, 32, -1, -1, -1, -1}, 2, 2},
        {"a run that ends past the values", {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, -1},
         {-1, -1, 0, 4, 8, 12, 16, 20}, {-1, 36, -1, -1, -1, -1, -1, -1}, 1, 1},
        {"scattered curves", {45, 40, 47, 41, 50, 42, 43, 60, 44, 49, 48, 46}, {0, 8, 4, 16, 12, 24, 20, 28},
         {-1, -1, -1, -1, -1, -1, -1, -1}, 0, 0},
    };
    CheckingAllocator allocator;
    std::vector<uint32_t> types(12, 1);
    types.insert(types.end(), 8, 7);
    Values defaults{allocator, types};
    Values plain{allocator, types};
    Values blocks{allocator, types};
    // The defaults are -1 to -12 while the samples are zero or more, so a default can't be
    // mistaken for a sampled float.
    for (uint32_t i = 0; i < 12; ++i)
        defaults.values->m_FloatValues[i] = -1.0f - float(i);
    for (uint32_t i = 0; i < 8; ++i)
        defaults.values->m_QuaternionValues[i] = MakeFloat4(0, 0, 0, 1.0f + float(i));
    // Quaternion and Euler curves use indices below 40 and float curves go up to 66, so 70 samples
    // cover every case. Multiples of 0.25 are exact in float, which allows the equality checks
    // below.
    std::vector<float> samples(70);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.25f * float(i);
    const std::vector<int16_t> order(8, 0);
    for (const Case& c : cases)
    {
        ClipCurveBindingTables tables;
        tables.m_FloatCurveIndex = c.floats.data();
        tables.m_QuaternionCurveIndex = c.quaternions.data();
        tables.m_EulerCurveIndex = c.euler.data();
        tables.m_EulerRotationOrder = order.data();
        // The run fields still have their initial state here, so this call yields the
        // value-by-value reference. The runs are added to the same tables afterwards.
        CurveSamplesToValues(*defaults.values, samples.data(), tables, 8, *plain.values, *plain.mask, 1);

        // A run covers at least one value, so an array as long as the value count can't overflow.
        ClipCurveRun floatRuns[12], quaternionRuns[8];
        tables.m_FloatRuns = floatRuns;
        // The index arrays stay in the tables next to the runs, because values outside a run still
        // need them to find a curve or to learn that they have none.
        tables.m_FloatRunCount = FindClipCurveRuns(c.floats.data(), 12, 1, floatRuns);
        tables.m_FloatRunValueCount = 12;
        tables.m_QuaternionRuns = quaternionRuns;
        tables.m_QuaternionRunCount = FindClipCurveRuns(c.quaternions.data(), 8, 4, quaternionRuns);
        tables.m_QuaternionRunValueCount = 8;
        EXPECT_EQ(c.floatRuns, tables.m_FloatRunCount) << c.what;
        EXPECT_EQ(c.quaternionRuns, tables.m_QuaternionRunCount) << c.what;
        CurveSamplesToValues(*defaults.values, samples.data(), tables, 8, *blocks.values, *blocks.mask, 1);

        for (uint32_t i = 0; i < 12; ++i)
        {
            EXPECT_EQ(plain.values->m_FloatValues[i], blocks.values->m_FloatValues[i]) << c.what << " float " << i;
            EXPECT_EQ(plain.mask->m_FloatValues[i], blocks.mask->m_FloatValues[i]) << c.what << " float " << i;
            // Works out the float independently of both paths, so an error common to the two would
            // still be caught. Curve 60 at value 5, for example, must give 15.
            const float expected = c.floats[i] < 0 ? -1.0f - float(i) : 0.25f * float(c.floats[i]);
            EXPECT_EQ(expected, blocks.values->m_FloatValues[i]) << c.what << " float " << i;
        }
        for (uint32_t i = 0; i < 8; ++i)
        {
            EXPECT_TRUE(SameBytes(plain.values->m_QuaternionValues[i], blocks.values->m_QuaternionValues[i]))
                << c.what << " quaternion " << i;
            EXPECT_EQ(plain.mask->m_QuaternionValues[i], blocks.mask->m_QuaternionValues[i]) << c.what << " quaternion " << i;
        }
    }
}

// Compares two roads to the same weighted sum: sampling into a value array and blending that, or
// adding the samples directly. The results must match bit for bit, so both roads have to do the
// same arithmetic in the same order.
TEST(CurveSamplesToValuesRuns, AddingSamplesStraightInSumsAsSamplingThenAddingDoes)
{
    // Positions 2, quaternions 3 (one from Euler curves), floats 9 (a run of
    // 8 and one unbound), over two weighted adds; the second clip's
    // quaternions lie in the other hemisphere.
    std::vector<uint32_t> types = {6, 6, 7, 7, 7};
    types.insert(types.end(), 9, 1);
    CheckingAllocator allocator;
    Values defaults{allocator, types};
    Values sampled{allocator, types};
    Values viaValues{allocator, types};
    Values straight{allocator, types};
    const int16_t position[2] = {0, -1};
    const int16_t quaternion[3] = {3, -1, 7};
    const int16_t euler[3] = {-1, 11, -1};
    const int16_t order[3] = {0, 2, 0};
    const int16_t floats[9] = {14, 15, 16, 17, 18, 19, 20, 21, -1};
    ClipCurveBindingTables tables;
    tables.m_PositionCurveIndex = position;
    tables.m_QuaternionCurveIndex = quaternion;
    tables.m_EulerCurveIndex = euler;
    tables.m_EulerRotationOrder = order;
    tables.m_FloatCurveIndex = floats;
    ClipCurveRun runs[9];
    tables.m_FloatRuns = runs;
    tables.m_FloatRunCount = FindClipCurveRuns(floats, 9, 1, runs);
    tables.m_FloatRunValueCount = 9;
    // Without a run the float block path of the straight add would go untested.
    ASSERT_EQ(1u, tables.m_FloatRunCount);

    ValueArrayWeight* sumsViaValues = CreateValueArrayWeight(*defaults.constant, allocator);
    ValueArrayWeight* sumsStraight = CreateValueArrayWeight(*defaults.constant, allocator);
    // The masks record which values the adds have touched, so both must start out empty for the
    // comparison at the end to mean anything.
    ValueArrayMaskClear(*viaValues.mask);
    ValueArrayMaskClear(*straight.mask);
    for (int clip = 0; clip < 2; ++clip)
    {
        std::vector<float> samples(22);
        // The factor changes sign between the clips. Quaternion 0 starts at sample 3, so its x is
        // 0.5 * 4 + 0.125 = 2.125 in the first clip and -2.875 in the second. The other components
        // flip too, which makes the dot product negative.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (clip == 0 ? 0.5f : -0.75f) * float(i + 1) + 0.125f;
        const float w = clip == 0 ? 0.3f : 0.7f;
        // Mark 0 matters: it keeps defaulted slots out of the blend that follows. The straight add
        // skips unbound values, so the two roads would not be adding the same set with mark 1.
        CurveSamplesToValues(*defaults.values, samples.data(), tables, 8, *sampled.values, *sampled.mask, 0);
        ValueArrayBlendAdd(*viaValues.values, *sumsViaValues, *viaValues.mask, *sampled.values, *sampled.mask, w);
        ASSERT_TRUE(BlendAddCurveSamples(samples.data(), tables, *straight.values, *sumsStraight, *straight.mask, w));
    }
    const ValueArray& a = *viaValues.values;
    const ValueArray& b = *straight.values;
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(SameBytes(a.m_PositionValues[i], b.m_PositionValues[i])) << "position " << i;
        EXPECT_EQ(viaValues.mask->m_PositionValues[i], straight.mask->m_PositionValues[i]) << "position " << i;
        // The weight sums are compared as well as the values, since the blended values are plain
        // weighted sums and whoever normalises them later depends on these totals.
        EXPECT_EQ(sumsViaValues->m_PositionValues[i], sumsStraight->m_PositionValues[i]) << "position " << i;
    }
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(SameBytes(a.m_QuaternionValues[i], b.m_QuaternionValues[i])) << "quaternion " << i;
        EXPECT_EQ(viaValues.mask->m_QuaternionValues[i], straight.mask->m_QuaternionValues[i]) << "quaternion " << i;
        EXPECT_EQ(sumsViaValues->m_QuaternionValues[i], sumsStraight->m_QuaternionValues[i]) << "quaternion " << i;
    }
    for (uint32_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ(a.m_FloatValues[i], b.m_FloatValues[i]) << "float " << i;
        EXPECT_EQ(viaValues.mask->m_FloatValues[i], straight.mask->m_FloatValues[i]) << "float " << i;
        EXPECT_EQ(sumsViaValues->m_FloatValues[i], sumsStraight->m_FloatValues[i]) << "float " << i;
    }
    EXPECT_EQ(0, straight.mask->m_FloatValues[8]) << "an unbound value is not touched";
    EXPECT_EQ(1, straight.mask->m_QuaternionValues[1]) << "Euler curves count";
    DestroyValueArrayWeight(sumsViaValues, allocator);
    DestroyValueArrayWeight(sumsStraight, allocator);

    // Integers are left to the value-by-value road.
    Values withIntegers{allocator, {3, 1}};
    ValueArrayWeight* sums = CreateValueArrayWeight(*withIntegers.constant, allocator);
    const float noSamples[1] = {0.0f};
    // The layout contains an integer, so the add is refused even though these tables bind no
    // curve. A caller has to check the result and, on false, sample into a value array and blend
    // that instead.
    EXPECT_FALSE(BlendAddCurveSamples(noSamples, ClipCurveBindingTables(), *withIntegers.values, *sums, *withIntegers.mask, 1.0f));
    DestroyValueArrayWeight(sums, allocator);
}

// The dense add takes neither a mask nor weight sums, so it is valid just for tables that give
// every value a curve. Here it must reproduce the bytes of the general add, once with a float run
// and once without.
TEST(CurveSamplesToValuesRuns, DenseAddsOfTablesBindingEveryValueSumAsThePerValueAddDoes)
{
    // Positions 2, quaternions 3 (one from Euler curves), a scale, floats 9;
    // every value bound. Three clips; the second's quaternions lie in the other
    // hemisphere. Floats as one run, and value by value.
    std::vector<uint32_t> types = {6, 6, 7, 7, 7, 8};
    types.insert(types.end(), 9, 1);
    CheckingAllocator allocator;
    // The curves fill samples 0 to 28 without gaps: positions at 0 and 3, quaternions at 6 and 10,
    // Euler angles at 14, the scale at 17 and the floats from 20.
    const int16_t position[2] = {0, 3};
    const int16_t quaternion[3] = {6, -1, 10};
    const int16_t euler[3] = {-1, 14, -1};
    const int16_t order[3] = {0, 4, 0};
    const int16_t scale[1] = {17};
    const int16_t floats[9] = {20, 21, 22, 23, 24, 25, 26, 27, 28};
    for (const bool withRuns : {true, false})
    {
        ClipCurveBindingTables tables;
        tables.m_PositionCurveIndex = position;
        tables.m_QuaternionCurveIndex = quaternion;
        tables.m_EulerCurveIndex = euler;
        tables.m_EulerRotationOrder = order;
        tables.m_ScaleCurveIndex = scale;
        tables.m_FloatCurveIndex = floats;
        ClipCurveRun runs[9];
        if (withRuns)
        {
            tables.m_FloatRuns = runs;
            tables.m_FloatRunCount = FindClipCurveRuns(floats, 9, 1, runs);
            tables.m_FloatRunValueCount = 9;
            ASSERT_EQ(1u, tables.m_FloatRunCount);
        }
        // The precondition of the dense add. The counts are positions, quaternions, scales and
        // floats, in that order; quaternion 1 passes through its Euler curve.
        ASSERT_TRUE(TablesBindEveryValue(tables, 2, 3, 1, 9));

        Values perValue{allocator, types};
        Values dense{allocator, types};
        ValueArrayWeight* sums = CreateValueArrayWeight(*perValue.constant, allocator);
        ValueArrayMaskClear(*perValue.mask);
        // What the sums held before the first add counts for nothing.
        for (ValueArray* v : {perValue.values, dense.values})
        {
            std::fill_n(v->m_FloatValues.Get(), 9, 99.0f);
            std::fill_n(v->m_PositionValues.Get(), 2, MakeFloat4(99, 99, 99, 99));
            std::fill_n(v->m_QuaternionValues.Get(), 3, MakeFloat4(1, 2, 3, 4));
            v->m_ScaleValues[0] = MakeFloat4(7, 7, 7, 7);
        }
        for (int clip = 0; clip < 3; ++clip)
        {
            std::vector<float> samples(29);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = (clip == 1 ? -0.75f : 0.5f + 0.25f * float(clip)) * float(i + 1) + 0.125f;
            // The weights 0.2, 0.35 and 0.5 add up to 1.05, so the test does not lean on a total
            // of 1.
            const float w = 0.2f + 0.15f * float(clip);
            ASSERT_TRUE(BlendAddCurveSamples(samples.data(), tables, *perValue.values, *sums, *perValue.mask, w));
            DenseBlendAddCurveSamples(samples.data(), tables, *dense.values, clip == 0, w);
        }
        const ValueArray& a = *perValue.values;
        const ValueArray& b = *dense.values;
        const std::string road = withRuns ? "runs: " : "value by value: ";
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_TRUE(SameBytes(a.m_PositionValues[i], b.m_PositionValues[i])) << road << "position " << i;
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(SameBytes(a.m_QuaternionValues[i], b.m_QuaternionValues[i])) << road << "quaternion " << i;
        EXPECT_TRUE(SameBytes(a.m_ScaleValues[0], b.m_ScaleValues[0])) << road << "scale";
        for (uint32_t i = 0; i < 9; ++i)
            EXPECT_EQ(a.m_FloatValues[i], b.m_FloatValues[i]) << road << "float " << i;
        DestroyValueArrayWeight(sums, allocator);
    }

    // One value without a curve, or tables shorter than the layout, bind not every value.
    const int16_t someFloats[3] = {0, -1, 2};
    // The other index tables are left unset. With a count of 1 just the first float is looked at,
    // so the check passes; with 3 it meets the -1. A kind whose count is 0 needs no table, but one
    // position without a table is enough to fail.
    ClipCurveBindingTables partial;
    partial.m_FloatCurveIndex = someFloats;
    EXPECT_TRUE(TablesBindEveryValue(partial, 0, 0, 0, 1));
    EXPECT_FALSE(TablesBindEveryValue(partial, 0, 0, 0, 3));
    EXPECT_FALSE(TablesBindEveryValue(partial, 1, 0, 0, 1)) << "positions without a table";
    const int16_t none[1] = {-1};
    // Either curve is enough to bind a quaternion, so both tables must hold -1 for this one to
    // count as unbound.
    partial.m_QuaternionCurveIndex = none;
    partial.m_EulerCurveIndex = none;
    EXPECT_FALSE(TablesBindEveryValue(partial, 0, 1, 0, 1)) << "a quaternion with neither curve";
}

// Nodes 0 <- 1 <- 2 in a chain skeleton mapped onto avatar nodes 2, 0, 1.
class PoseChainTest : public testing::Test
{
protected:
    CheckingAllocator allocator;
    Values values{allocator, {6, 6, 7, 8}};
    // The first number is the parent's index, with -1 at the root. The chain functions climb
    // through it from a start node.
    SkeletonNode nodes[3] = {{-1, -1}, {0, -1}, {1, -1}};
    Skeleton chain;
    alignas(16) xform defaults[3];
    alignas(16) xform poseX[3];
    SkeletonPose defaultPose;
    SkeletonPose pose;
    // Maps a chain node to its avatar node. The order is shuffled on purpose: bindings and default
    // poses are indexed by avatar node but poses by chain node, so mixing up the two would show.
    const int32_t nodeMap[3] = {2, 0, 1};
    // Avatar node 0: position 0 and the quaternion; node 1: scale only;
    // node 2: position 1.
    TransformValueBinding bindings[3] = {{0, 0, TransformValueBinding::kNone},
                                         {TransformValueBinding::kNone, TransformValueBinding::kNone, 0},
                                         {1, TransformValueBinding::kNone, TransformValueBinding::kNone}};

    void SetUp() override
    {
        chain.m_Count = 3;
        chain.m_Node = nodes;
        for (int i = 0; i < 3; ++i)
        {
            // Of the defaults, just the translation differs by node, so it alone can reveal a
            // default taken from the wrong node.
            defaults[i].t = MakeFloat4(float(i), 10, 0, 0);
            defaults[i].q = MakeFloat4(0, 0, 0.6f, 0.8f);
            defaults[i].s = MakeFloat4(2, 2, 2, 2);
            // A known starting translation, equal for all nodes, lets the tests see which nodes
            // were left unwritten.
            poseX[i].t = MakeFloat4(-1, -1, -1, -1);
        }
        defaultPose.m_Count = 3;
        defaultPose.m_X = defaults;
        pose.m_Count = 3;
        pose.m_X = poseX;
        ValueArray& v = *values.values;
        v.m_PositionValues[0] = MakeFloat4(1, 2, 3, 0);
        v.m_PositionValues[1] = MakeFloat4(4, 5, 6, 0);
        v.m_QuaternionValues[0] = MakeFloat4(0, 1, 0, 0);
        v.m_ScaleValues[0] = MakeFloat4(3, 3, 3, 1);
    }
};

TEST_F(PoseChainTest, ValuesFillTheChainFromTheNodeUpAndDefaultsFillTheRest)
{
    // The last two arguments are the node to start from and the node to stop at. With -1, the
    // root's parent, the climb covers nodes 2, 1 and 0.
    ValuesToPoseChain(chain, defaultPose, *values.values, bindings, nodeMap, pose, 2, -1);
    // Chain node 0 -> avatar node 2: position 1, rotation and scale from default 2.
    EXPECT_TRUE(SameBytes(MakeFloat4(4, 5, 6, 0), poseX[0].t));
    EXPECT_TRUE(SameBytes(defaults[2].q, poseX[0].q));
    EXPECT_TRUE(SameBytes(defaults[2].s, poseX[0].s));
    // Chain node 1 -> avatar node 0: position 0 and the quaternion.
    EXPECT_TRUE(SameBytes(MakeFloat4(1, 2, 3, 0), poseX[1].t));
    EXPECT_TRUE(SameBytes(MakeFloat4(0, 1, 0, 0), poseX[1].q));
    EXPECT_TRUE(SameBytes(defaults[0].s, poseX[1].s));
    // Chain node 2 -> avatar node 1: the scale.
    EXPECT_TRUE(SameBytes(defaults[1].t, poseX[2].t));
    EXPECT_TRUE(SameBytes(MakeFloat4(3, 3, 3, 1), poseX[2].s));
}

TEST_F(PoseChainTest, TheStopNodeAndWhatLiesAboveItAreLeftAlone)
{
    const xform before = poseX[0];
    ValuesToPoseChain(chain, defaultPose, *values.values, bindings, nodeMap, pose, 2, 2);
    for (const xform& x : poseX)
        EXPECT_TRUE(SameBytes(before.t, x.t)) << "node = stop changes nothing";

    // The stop node is excluded: with stop 0 the climb writes nodes 2 and 1 and leaves node 0
    // alone.
    ValuesToPoseChain(chain, defaultPose, *values.values, bindings, nodeMap, pose, 2, 0);
    EXPECT_TRUE(SameBytes(before.t, poseX[0].t));
    EXPECT_TRUE(SameBytes(MakeFloat4(1, 2, 3, 0), poseX[1].t));
    EXPECT_TRUE(SameBytes(MakeFloat4(3, 3, 3, 1), poseX[2].s));

    // The reverse direction likewise stops.
    const float4 kept = values.values->m_PositionValues[1];
    // Chain node 0 maps to avatar node 2, which is bound to position 1. The changed translation
    // would appear in that value if the climb went on to the stop node.
    poseX[0].t = MakeFloat4(7, 7, 7, 0);
    PoseChainToValues(chain, pose, bindings, nodeMap, *values.values, 2, 0);
    EXPECT_TRUE(SameBytes(kept, values.values->m_PositionValues[1]));
}

TEST_F(PoseChainTest, PosesGoBackIntoTheBoundValues)
{
    for (int i = 0; i < 3; ++i)
    {
        // The x values differ by node, 0, 10, 20 here and 5, 6, 7 for the scales, so a value
        // filled from the wrong node can't pass.
        poseX[i].t = MakeFloat4(float(10 * i), 1, 1, 0);
        poseX[i].q = MakeFloat4(0, 0, 0, 1);
        poseX[i].s = MakeFloat4(float(i + 5), 1, 1, 1);
    }
    PoseChainToValues(chain, pose, bindings, nodeMap, *values.values, 2, -1);
    const ValueArray& v = *values.values;
    EXPECT_TRUE(SameBytes(poseX[1].t, v.m_PositionValues[0])); // avatar 0 is chain node 1
    EXPECT_TRUE(SameBytes(poseX[0].t, v.m_PositionValues[1])); // avatar 2 is chain node 0
    EXPECT_TRUE(SameBytes(poseX[1].q, v.m_QuaternionValues[0]));
    EXPECT_TRUE(SameBytes(poseX[2].s, v.m_ScaleValues[0]));

    // The default pose by avatar node.
    DefaultPoseToValues(chain, defaultPose, bindings, *values.values);
    EXPECT_TRUE(SameBytes(defaults[0].t, v.m_PositionValues[0]));
    EXPECT_TRUE(SameBytes(defaults[2].t, v.m_PositionValues[1]));
    EXPECT_TRUE(SameBytes(defaults[0].q, v.m_QuaternionValues[0]));
    EXPECT_TRUE(SameBytes(defaults[1].s, v.m_ScaleValues[0]));
}

TEST_F(PoseChainTest, AChainNodeWithoutAnAvatarNodeIsLeftAsItIs)
{
    // Chain node 1 has no avatar node. It has to be skipped without ending the climb, which is why
    // node 0 above it is checked for its value too.
    const int32_t partial[3] = {2, -1, 1};
    const xform before = poseX[1];
    ValuesToPoseChain(chain, defaultPose, *values.values, bindings, partial, pose, 2, -1);
    EXPECT_TRUE(SameBytes(before.t, poseX[1].t));
    EXPECT_TRUE(SameBytes(MakeFloat4(4, 5, 6, 0), poseX[0].t));
    EXPECT_TRUE(SameBytes(MakeFloat4(3, 3, 3, 1), poseX[2].s));
}
}
