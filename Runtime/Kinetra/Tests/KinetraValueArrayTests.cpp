// Value arrays: creation from a constant, masks and weights, copies (plain,
// masked, mapped), the mixer's weighted blend and the layer operations.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Kinetra/Tests/KinetraTestSupport.h"
#include "Runtime/Kinetra/ValueArray.h"
#include "Runtime/Logging/LogCapture.h"

using namespace kinetra;

namespace
{
float4 F4(float x, float y, float z, float w)
{
    return MakeFloat4(x, y, z, w);
}

// The four lanes must not all be zero, since they are divided by their length.
float4 Unit(float x, float y, float z, float w)
{
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    return F4(x / n, y / n, z / n, w / n);
}

void ExpectNear(const float4& a, const float4& b, float tolerance, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
    EXPECT_NEAR(a.w, b.w, tolerance) << what;
}

// Compares the bits, so 0 and -0 differ while a NaN equals the same NaN. Both matter for tests
// that demand identical results from two code paths.
bool SameBytes(const float4& a, const float4& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Records made through the runtime's own create operations over one
// constant: types float, int, bool, position, quaternion, trigger, scale,
// float, quaternion, int, and 2 (no storage). IDs are 100 + entry.
class ValueArrayTest : public testing::Test
{
protected:
    // Most types appear twice, so each test can touch one value of a slot and check that its
    // neighbour stays as it was.
    static constexpr uint32_t kTypes[] = {1, 3, 4, 6, 7, 9, 8, 1, 7, 3, 2};

    void SetUp() override { MakeConstant(std::vector<uint32_t>(std::begin(kTypes), std::end(kTypes))); }
    // Numbers the entries of each type in turn. Entries 0 and 7 are both floats and get indices 0
    // and 1 in the float array.
    void MakeConstant(const std::vector<uint32_t>& types)
    {
        constant = CreateValueArrayConstant(0, uint32_t(types.size()), allocator);
        uint32_t next[10] = {};
        for (uint32_t i = 0; i < types.size(); ++i)
        {
            ValueConstant& c = constant->m_ValueArray[i];
            c.m_ID = 100 + i;
            c.m_Type = types[i];
            // Triggers are stored among the bools and must share their counter: entry 2 takes bool
            // 0 and the trigger at entry 5 takes bool 1.
            const uint32_t slot = types[i] == 9 ? 4 : types[i];
            c.m_Index = next[slot]++;
        }
    }
    // Frees all records handed out by the helpers below, so tests destroy only what they create
    // themselves. The allocator then reports anything left when the fixture goes away.
    void TearDown() override
    {
        for (ValueArray* v : arrays)
            DestroyValueArray(v, allocator);
        for (ValueArrayMask* m : masks)
            DestroyValueArrayMask(m, allocator);
        for (ValueArrayWeight* w : weights)
            DestroyValueArrayWeight(w, allocator);
        DestroyValueArrayConstant(constant, allocator);
    }

    // Each record is its own allocation and the vector stores just the pointer, so references
    // returned earlier stay valid as the vector grows.
    ValueArray& NewArray() { return *arrays.emplace_back(CreateValueArray(*constant, allocator)); }
    ValueArrayMask& NewMask(bool flag)
    {
        ValueArrayMask& m = *masks.emplace_back(CreateValueArrayMask(*constant, allocator));
        // The flags are set explicitly here, so a test states its starting state and does not lean
        // on what creation leaves behind.
        ValueArrayMaskSet(m, flag);
        return m;
    }
    ValueArrayWeight& NewWeight() { return *weights.emplace_back(CreateValueArrayWeight(*constant, allocator)); }

    CheckingAllocator allocator;
    ValueArrayConstant* constant = nullptr;
    std::vector<ValueArray*> arrays;
    std::vector<ValueArrayMask*> masks;
    std::vector<ValueArrayWeight*> weights;
};

TEST_F(ValueArrayTest, CreateCountsEachTypeAndSetsNeutralValues)
{
    ValueArray& v = NewArray();
    // Types 4 and 9 are bools; type 2 takes no storage.
    EXPECT_EQ(2u, v.m_BoolCount);
    EXPECT_EQ(2u, v.m_IntCount);
    EXPECT_EQ(2u, v.m_FloatCount);
    EXPECT_EQ(1u, v.m_PositionCount);
    EXPECT_EQ(2u, v.m_QuaternionCount);
    EXPECT_EQ(1u, v.m_ScaleCount);
    // Neutral means false, 0 and zero position, but the identity quaternion and a scale of 1, so
    // an array nobody has written yet describes no change.
    EXPECT_FALSE(v.m_BoolValues[1]);
    EXPECT_EQ(0, v.m_IntValues[1]);
    ExpectNear(F4(0, 0, 0, 0), v.m_PositionValues[0], 0);
    ExpectNear(F4(0, 0, 0, 1), v.m_QuaternionValues[1], 0);
    ExpectNear(F4(1, 1, 1, 1), v.m_ScaleValues[0], 0);
    for (const float4* p : {v.m_PositionValues.Get(), v.m_QuaternionValues.Get(), v.m_ScaleValues.Get()})
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);

    ValueArrayMask& m = NewMask(false);
    // Masks and weights have no bool slot, which is why masked copies and blends cannot carry
    // bools.
    EXPECT_EQ(0u, m.m_BoolCount);
    EXPECT_TRUE(m.m_BoolValues.IsNull());
    EXPECT_EQ(2u, m.m_QuaternionCount);
    ValueArrayWeight& w = NewWeight();
    EXPECT_EQ(0u, w.m_BoolCount);
    EXPECT_EQ(0.0f, w.m_FloatValues[1]);
    ValueArrayWeightSet(w, 0.5f);
    EXPECT_EQ(0.5f, w.m_ScaleValues[0]);

    // An empty constant gives empty slots with null arrays.
    ValueArrayConstant* empty = CreateValueArrayConstant(1, 0, allocator);
    EXPECT_TRUE(empty->m_ValueArray.IsNull());
    ValueArray* none = CreateValueArray(*empty, allocator);
    EXPECT_TRUE(none->m_FloatValues.IsNull());
    EXPECT_EQ(0u, none->m_FloatCount);
    // Source and destination share no entries here, so the copy must do nothing and must not touch
    // the null arrays.
    ValueArrayCopy(v, *none);
    DestroyValueArray(none, allocator);
    DestroyValueArrayConstant(empty, allocator);
    // Each destroy function accepts null and does nothing with it.
    DestroyValueArray(nullptr, allocator);
    DestroyValueArrayMask(nullptr, allocator);
    DestroyValueArrayWeight(nullptr, allocator);
    DestroyValueArrayConstant(nullptr, allocator);
}

TEST_F(ValueArrayTest, ConstantsAreBuiltCopiedAndSearched)
{
    ValueArrayConstant* made = CreateValueArrayConstant(7, 3, allocator);
    // All entries get the type passed in and the indices run 0, 1, 2, while the IDs stay 0 for the
    // caller to fill in.
    EXPECT_EQ(7u, made->m_ValueArray[2].m_Type);
    EXPECT_EQ(2u, made->m_ValueArray[2].m_Index);
    EXPECT_EQ(0u, made->m_ValueArray[2].m_ID);
    // A count below the source's copies just the leading entries.
    ValueArrayConstant* copy = CopyValueArrayConstant(*constant, 4, allocator);
    ASSERT_EQ(4u, copy->m_Count);
    EXPECT_EQ(0, std::memcmp(constant->m_ValueArray.Get(), copy->m_ValueArray.Get(), 4 * sizeof(ValueConstant)));

    EXPECT_EQ(3, FindValueIndex(constant, 103));
    EXPECT_EQ(-1, FindValueIndex(constant, 99));
    // A missing constant behaves like an empty one: the search returns -1.
    EXPECT_EQ(-1, FindValueIndex(nullptr, 100));
    ValueArrayConstant* empty = CreateValueArrayConstant(1, 0, allocator);
    EXPECT_EQ(-1, FindValueIndex(empty, 0));
    DestroyValueArrayConstant(empty, allocator);
    DestroyValueArrayConstant(made, allocator);
    DestroyValueArrayConstant(copy, allocator);
}

TEST_F(ValueArrayTest, MaskOperations)
{
    ValueArrayMask& a = NewMask(true);
    ValueArrayMask& b = NewMask(false);
    b.m_FloatValues[1] = 1;
    b.m_QuaternionValues[0] = 1;
    // The result goes into the first mask. A flag stays set only where both have it, which here
    // leaves the two flags set in b.
    ValueArrayMaskAnd(a, b);
    EXPECT_EQ(0, a.m_FloatValues[0]);
    EXPECT_EQ(1, a.m_FloatValues[1]);
    EXPECT_EQ(1, a.m_QuaternionValues[0]);
    EXPECT_EQ(0, a.m_IntValues[0]);
    ValueArrayMaskInvert(a);
    EXPECT_EQ(1, a.m_FloatValues[0]);
    EXPECT_EQ(0, a.m_FloatValues[1]);
    ValueArrayMask& c = NewMask(false);
    // The destination comes first in this call, unlike ValueArrayCopy, which takes the source
    // first.
    ValueArrayMaskCopy(c, a);
    EXPECT_EQ(0, std::memcmp(a.m_IntValues.Get(), c.m_IntValues.Get(), 2));
    // The scale flag was set in a, cleared by the And with b and set again by the inversion, so
    // the copy must carry 1.
    EXPECT_EQ(1, c.m_ScaleValues[0]);
    ValueArrayMaskClear(c);
    EXPECT_EQ(0, c.m_ScaleValues[0]);
}

TEST_F(ValueArrayTest, PlainAndMaskedCopies)
{
    ValueArray& source = NewArray();
    ValueArray& destination = NewArray();
    source.m_BoolValues[1] = true;
    source.m_IntValues[0] = 5;
    source.m_FloatValues[1] = 2.5f;
    source.m_QuaternionValues[1] = F4(1, 0, 0, 0);
    ValueArrayMask& mask = NewMask(false);
    mask.m_FloatValues[1] = 1;
    // Float 1 is the one flag set, so the integer and the quaternion, though different in the
    // source, must not arrive.
    ValueArrayCopyMasked(source, destination, mask);
    EXPECT_EQ(2.5f, destination.m_FloatValues[1]);
    EXPECT_EQ(0, destination.m_IntValues[0]);
    EXPECT_FALSE(destination.m_BoolValues[1]); // masks carry no bool flags
    ExpectNear(F4(0, 0, 0, 1), destination.m_QuaternionValues[1], 0);

    // The other way round: what the mask leaves clear, the mask untouched.
    ValueArray& unwritten = NewArray();
    // A marker that differs from both the source's 2.5 and the neutral 0, so either kind of
    // overwrite would show.
    unwritten.m_FloatValues[1] = -1.0f;
    ValueArrayCopyUnmasked(source, unwritten, mask);
    EXPECT_EQ(-1.0f, unwritten.m_FloatValues[1]) << "a masked value is kept";
    EXPECT_EQ(5, unwritten.m_IntValues[0]);
    // Bools have no flag to be clear, so this direction leaves them out as well.
    EXPECT_FALSE(unwritten.m_BoolValues[1]);
    ExpectNear(F4(1, 0, 0, 0), unwritten.m_QuaternionValues[1], 0);
    EXPECT_EQ(1, mask.m_FloatValues[1]);
    EXPECT_EQ(0, mask.m_FloatValues[0]);

    // The plain copy takes no mask and is the one of the three that carries bools.
    ValueArrayCopy(source, destination);
    EXPECT_TRUE(destination.m_BoolValues[1]);
    EXPECT_EQ(5, destination.m_IntValues[0]);
    ExpectNear(F4(1, 0, 0, 0), destination.m_QuaternionValues[1], 0);

    // Different sizes: only the common prefix of each slot.
    ValueArrayConstant* small = CreateValueArrayConstant(1, 1, allocator);
    ValueArray* one = CreateValueArray(*small, allocator);
    one->m_FloatValues[0] = 9.0f;
    // The one-float array shares just float 0 with the destination, so float 1 keeps its 2.5.
    ValueArrayCopy(*one, destination);
    EXPECT_EQ(9.0f, destination.m_FloatValues[0]);
    EXPECT_EQ(2.5f, destination.m_FloatValues[1]);
    ValueArrayCopy(source, *one);
    // The 9 has been replaced by the source's first float, which was still 0.
    EXPECT_EQ(0.0f, one->m_FloatValues[0]);
    DestroyValueArray(one, allocator);
    DestroyValueArrayConstant(small, allocator);
}

TEST_F(ValueArrayTest, MappedCopiesFollowTheMapAndSkipMismatches)
{
    ValueArray& source = NewArray();
    source.m_FloatValues[0] = 1.5f;  // entry 0
    source.m_IntValues[0] = 7;       // entry 1
    source.m_BoolValues[1] = true;   // entry 5 (trigger)
    source.m_FloatValues[1] = -3.0f; // entry 7
    ValueArray& destination = NewArray();
    // Entry 0 takes entry 7 (float), entry 7 takes entry 1 (int: skipped),
    // entry 2 (bool) takes entry 5 (trigger: another type, skipped),
    // entry 1 takes entry 1, -1 elsewhere.
    std::vector<int32_t> map(std::size(kTypes), -1);
    // The map is indexed by destination entry and holds the source entry to read from.
    map[0] = 7;
    map[7] = 1;
    map[2] = 5;
    map[1] = 1;
    ValueArrayCopyMapped(*constant, source, *constant, destination, map.data());
    // Entry 7 is the second float of the source, so its -3 has to be found through the entry's
    // index and not by its position in the layout.
    EXPECT_EQ(-3.0f, destination.m_FloatValues[0]);
    EXPECT_EQ(0.0f, destination.m_FloatValues[1]);
    EXPECT_EQ(7, destination.m_IntValues[0]);
    // Bool and trigger share one array, yet their types differ, so the copy is refused even though
    // the storage would fit.
    EXPECT_FALSE(destination.m_BoolValues[0]);

    // The reverse: source entry i goes to destination entry map[i].
    ValueArray& reverse = NewArray();
    ValueArrayReverseCopyMapped(*constant, source, *constant, reverse, map.data());
    EXPECT_EQ(1.5f, reverse.m_FloatValues[1]); // source 0 -> destination 7
    EXPECT_EQ(7, reverse.m_IntValues[0]);
    // Source entry 7 is a float and its target, entry 1, an integer. The pair is skipped and
    // nothing else is aimed at float 0.
    EXPECT_EQ(0.0f, reverse.m_FloatValues[0]);
}

TEST_F(ValueArrayTest, MappedCopyIndicesOutsideTheArraysAreSkippedWithOneError)
{
    ValueArray& source = NewArray();
    source.m_FloatValues[0] = 4.0f;
    ValueArray& destination = NewArray();
    // Stored data with a float index past the float array, and a map entry
    // past the source constant.
    ValueArrayConstant* bad = CopyValueArrayConstant(*constant, constant->m_Count, allocator);
    // Entry 7 still claims to be a float, but its index lies far beyond the two floats the arrays
    // hold.
    bad->m_ValueArray[7].m_Index = 1000;
    std::vector<int32_t> map(std::size(kTypes), -1);
    map[0] = 0;   // valid
    map[7] = 7;   // source index 1000: skipped
    map[1] = 500; // no such source entry: skipped
    LogCapture log;
    ValueArrayCopyMapped(*bad, source, *constant, destination, map.data());
    EXPECT_EQ(4.0f, destination.m_FloatValues[0]);
    EXPECT_EQ(0.0f, destination.m_FloatValues[1]);
    // Skipped values are counted over the whole call and reported together, so a badly broken map
    // does not flood the log. Entries of -1 are ordinary and are not counted.
    EXPECT_EQ(1u, log.GetCount());
    EXPECT_EQ(1u, log.CountContaining("ValueArrayCopyMapped: skipped 2 value(s)"));
    // Written past the destination: skipped as well.
    log.Clear();
    // Now the faulty index is on the side that is written: entry 7 is refused before the write,
    // and the 500 in the map is refused again, which makes two.
    ValueArrayCopyMapped(*constant, source, *bad, destination, map.data());
    EXPECT_EQ(1u, log.CountContaining("skipped 2 value(s)"));
    DestroyValueArrayConstant(bad, allocator);
}

// The mixer: clear the touched mask, add each input, finish.
class ValueArrayBlendTest : public ValueArrayTest
{
protected:
    void SetUp() override
    {
        // The base must run first, because the records made next take their sizes from the
        // constant it builds.
        ValueArrayTest::SetUp();
        acc = &NewArray();
        sums = &NewWeight();
        touched = &NewMask(false);
        all = &NewMask(true);
    }
    ValueArray* acc = nullptr;
    ValueArrayWeight* sums = nullptr;
    ValueArrayMask* touched = nullptr;
    ValueArrayMask* all = nullptr;
};

TEST_F(ValueArrayBlendTest, WeightedMixOfInputs)
{
    const float4 q = Unit(0.1f, 0.5f, -0.3f, 0.8f);
    ValueArray& a = NewArray();
    ValueArray& b = NewArray();
    a.m_QuaternionValues[0] = q;
    // The same rotation with opposite sign. Added lane by lane at equal weight the two would
    // cancel to zero, so the mixer has to bring them into one hemisphere first.
    b.m_QuaternionValues[0] = F4(-q.x, -q.y, -q.z, -q.w);
    a.m_PositionValues[0] = F4(2, 0, 0, 0);
    b.m_PositionValues[0] = F4(0, 4, 0, 0);
    a.m_FloatValues[0] = 1.0f;
    b.m_FloatValues[0] = 3.0f;
    a.m_IntValues[0] = 10;
    b.m_IntValues[0] = 20;
    a.m_IntValues[1] = 30;
    b.m_IntValues[1] = 40;
    ValueArrayMask& onlyFirstInt = NewMask(false);
    onlyFirstInt.m_IntValues[0] = 1;

    // Each add puts weight times value into the accumulators. Over the two calls the position
    // becomes 0.5 * (2, 0, 0) + 0.5 * (0, 4, 0) = (1, 2, 0) and the float 0.5 * 1 + 0.5 * 3 = 2.
    ValueArrayBlendAdd(*acc, *sums, *touched, a, *all, 0.5f);
    ValueArrayBlendAdd(*acc, *sums, *touched, b, *all, 0.5f);
    ValueArrayBlendFinish(*acc, *touched, *sums, nullptr);
    ExpectNear(q, acc->m_QuaternionValues[0], 1e-6f, "q and -q give q");
    ExpectNear(F4(1, 2, 0, 0), acc->m_PositionValues[0], 1e-6f);
    EXPECT_FLOAT_EQ(2.0f, acc->m_FloatValues[0]);
    EXPECT_EQ(10, acc->m_IntValues[0]); // a tie: the first input keeps it

    // The heaviest input wins, whatever the order.
    ValueArrayMaskClear(*touched);
    ValueArrayBlendAdd(*acc, *sums, *touched, a, *all, 0.3f);
    ValueArrayBlendAdd(*acc, *sums, *touched, b, *all, 0.7f);
    // This input carries just the first integer. At 0.6 it beats the earlier 0.3 but not the 0.7
    // of b, and the two weights of a are not added up to 0.9, so integer 0 stays at 20.
    ValueArrayBlendAdd(*acc, *sums, *touched, a, onlyFirstInt, 0.6f);
    ValueArrayBlendFinish(*acc, *touched, *sums, nullptr);
    EXPECT_EQ(20, acc->m_IntValues[0]);
    EXPECT_EQ(40, acc->m_IntValues[1]);
    // A value no input touched is left alone and not normalised.
    ValueArrayMaskClear(*touched);
    // Length 2 makes an unwanted normalisation visible, because it would change w to 1.
    acc->m_QuaternionValues[1] = F4(0, 0, 0, 2);
    ValueArrayBlendAdd(*acc, *sums, *touched, a, onlyFirstInt, 1.0f);
    ValueArrayBlendFinish(*acc, *touched, *sums, nullptr);
    ExpectNear(F4(0, 0, 0, 2), acc->m_QuaternionValues[1], 0);
}

TEST_F(ValueArrayBlendTest, DefaultsFillWeightsBelowOne)
{
    ValueArray& in = NewArray();
    ValueArray& defaults = NewArray();
    in.m_FloatValues[0] = 8.0f;
    defaults.m_FloatValues[0] = 4.0f;
    in.m_ScaleValues[0] = F4(2, 2, 2, 2);
    defaults.m_ScaleValues[0] = F4(1, 1, 1, 1);
    const float4 q = Unit(0, 1, 0, 1);
    in.m_QuaternionValues[0] = q;
    defaults.m_QuaternionValues[0] = F4(0, 0, 0, -1); // the identity, other hemisphere
    in.m_IntValues[0] = 3;
    defaults.m_IntValues[0] = 9;

    ValueArrayBlendAdd(*acc, *sums, *touched, in, *all, 0.25f);
    // The weights sum to 0.25, so the remaining 0.75 is taken from the defaults.
    ValueArrayBlendFinish(*acc, *touched, *sums, &defaults);
    // That is 2 + 3 = 5 for the float; the scale below works out as 0.25 * 2 + 0.75 * 1 = 1.25 in
    // the same way.
    EXPECT_FLOAT_EQ(0.25f * 8.0f + 0.75f * 4.0f, acc->m_FloatValues[0]);
    ExpectNear(F4(1.25f, 1.25f, 1.25f, 1.25f), acc->m_ScaleValues[0], 1e-6f);
    // The default has w -1, but it is flipped into the hemisphere of the sum first, so it adds
    // +0.75 to w.
    ExpectNear(Unit(0.25f * q.x, 0.25f * q.y, 0.25f * q.z, 0.25f * q.w + 0.75f), acc->m_QuaternionValues[0], 1e-6f);
    // Integers cannot be mixed, so the input wins here although the defaults make up three
    // quarters of the weight.
    EXPECT_EQ(3, acc->m_IntValues[0]);

    // Weight sums of 1 or more keep the sum.
    ValueArrayMaskClear(*touched);
    ValueArrayBlendAdd(*acc, *sums, *touched, in, *all, 1.0f);
    ValueArrayBlendFinish(*acc, *touched, *sums, &defaults);
    EXPECT_EQ(8.0f, acc->m_FloatValues[0]);

    // Inputs that cancel leave no rotation: the identity, not NaN.
    ValueArrayMaskClear(*touched);
    ValueArray& opposite = NewArray();
    in.m_QuaternionValues[0] = F4(0, 0, 0, 1);
    opposite.m_QuaternionValues[0] = F4(0, 0, 0, 1);
    ValueArrayBlendAdd(*acc, *sums, *touched, in, *all, 1.0f);
    ValueArrayBlendAdd(*acc, *sums, *touched, opposite, *all, -1.0f);
    ValueArrayBlendFinish(*acc, *touched, *sums, nullptr);
    ExpectNear(F4(0, 0, 0, 1), acc->m_QuaternionValues[0], 0);
}

TEST_F(ValueArrayTest, LayerBlend)
{
    ValueArray& defaults = NewArray();
    ValueArray& source = NewArray();
    ValueArray& output = NewArray();
    // The layer's source mask says which values take part; the untouched mask says which output
    // values no layer has written yet.
    ValueArrayMask& sourceMask = NewMask(true);
    ValueArrayMask& untouched = NewMask(true);
    const float4 q = Unit(0.2f, 0.4f, 0.1f, 0.9f);
    source.m_QuaternionValues[0] = q;
    // Neither 1/3 nor 0.1 is exact in binary, so arithmetic on the way could change their last
    // bits and the byte comparison below would catch it.
    source.m_PositionValues[0] = F4(1.0f / 3.0f, 7, 0.1f, 0);
    source.m_FloatValues[0] = 0.3f;
    source.m_IntValues[0] = 5;
    defaults.m_FloatValues[0] = 10.0f;
    defaults.m_IntValues[0] = 1;
    output.m_FloatValues[0] = 99.0f; // not read while untouched

    // Weight 1 writes the source exactly.
    BlendValueArrayLayer(defaults, source, sourceMask, false, output, untouched, 1.0f);
    EXPECT_TRUE(SameBytes(q, output.m_QuaternionValues[0]));
    EXPECT_TRUE(SameBytes(source.m_PositionValues[0], output.m_PositionValues[0]));
    EXPECT_EQ(0.3f, output.m_FloatValues[0]);
    EXPECT_EQ(5, output.m_IntValues[0]);
    // Writing a value clears its flag, so the next layer blends on top of this result and no
    // longer on the default.
    EXPECT_EQ(0, untouched.m_FloatValues[0]);

    // Integers: 0.5 keeps the base, 0.51 takes the source.
    source.m_IntValues[0] = 6;
    BlendValueArrayLayer(defaults, source, sourceMask, false, output, untouched, 0.5f);
    // The source must weigh strictly more than one half to replace an integer.
    EXPECT_EQ(5, output.m_IntValues[0]);
    BlendValueArrayLayer(defaults, source, sourceMask, false, output, untouched, 0.51f);
    EXPECT_EQ(6, output.m_IntValues[0]);

    // q against -q at 0.5 stays q.
    output.m_QuaternionValues[0] = F4(-q.x, -q.y, -q.z, -q.w);
    BlendValueArrayLayer(defaults, source, sourceMask, false, output, untouched, 0.5f);
    // The result stays in the hemisphere of the base, so the sign is that of the output and not of
    // the source.
    ExpectNear(F4(-q.x, -q.y, -q.z, -q.w), output.m_QuaternionValues[0], 1e-6f);

    // The first write of an entry blends against its default.
    ValueArrayMaskSet(untouched, true);
    BlendValueArrayLayer(defaults, source, sourceMask, false, output, untouched, 0.5f);
    // The base is the default 10 and not the 0.3 left in the output: 0.15 + 5 = 5.15.
    EXPECT_FLOAT_EQ(0.5f * 0.3f + 0.5f * 10.0f, output.m_FloatValues[0]);

    // A clear source bit: not written, not marked touched.
    ValueArrayMaskSet(untouched, true);
    sourceMask.m_FloatValues[1] = 0;
    output.m_FloatValues[1] = 42.0f;
    source.m_FloatValues[1] = 1.0f;
    BlendValueArrayLayer(defaults, source, sourceMask, false, output, untouched, 1.0f);
    EXPECT_EQ(42.0f, output.m_FloatValues[1]);
    // The flag stays set, so a later layer that does carry this value still starts from its
    // default.
    EXPECT_EQ(1, untouched.m_FloatValues[1]);
}

TEST_F(ValueArrayTest, AdditiveLayerAndReferenceDifferences)
{
    ValueArray& defaults = NewArray();
    ValueArray& source = NewArray();
    ValueArray& output = NewArray();
    ValueArrayMask& mask = NewMask(true);
    // With all flags clear each value counts as already written, so the layer adds to the output
    // and not to the defaults.
    ValueArrayMask& untouched = NewMask(false);
    // Additive quaternions are not renormalised: a base of length 2 stays 2.
    output.m_QuaternionValues[0] = F4(0, 0, 0, 2);
    const float4 q = Unit(1, 0, 0, 1);
    source.m_QuaternionValues[0] = q;
    source.m_PositionValues[0] = F4(1, 2, 3, 0);
    output.m_PositionValues[0] = F4(10, 10, 10, 0);
    source.m_FloatValues[0] = 2.0f;
    output.m_FloatValues[0] = 1.0f;
    BlendValueArrayLayer(defaults, source, mask, true, output, untouched, 1.0f);
    // Twice the identity composed with q is 2q; a result of unit length would mean that a
    // normalisation had slipped in.
    ExpectNear(F4(2 * q.x, 0, 0, 2 * q.w), output.m_QuaternionValues[0], 1e-6f);
    // Positions and floats add weight times source to what is there, so 10 + 1, 10 + 2 and 10 + 3.
    ExpectNear(F4(11, 12, 13, 0), output.m_PositionValues[0], 0);
    EXPECT_EQ(3.0f, output.m_FloatValues[0]);

    // values - reference, then + 1 x (values - reference) onto the reference.
    ValueArray& reference = NewArray();
    ValueArray& values = NewArray();
    reference.m_PositionValues[0] = F4(1, 1, 1, 0);
    reference.m_QuaternionValues[0] = Unit(0, 1, 0, 2);
    values.m_PositionValues[0] = F4(3, 2, 1, 0);
    values.m_QuaternionValues[0] = Unit(1, 1, 0, 2);
    values.m_FloatValues[0] = 5.0f;
    reference.m_FloatValues[0] = 2.0f;
    values.m_IntValues[0] = 8;
    reference.m_IntValues[0] = 3;
    ValueArray& original = NewArray();
    // The subtraction below overwrites `values`, so a copy is kept to compare the rebuilt values
    // against.
    ValueArrayCopy(values, original);
    SubtractValueArray(reference, values, mask);
    ExpectNear(F4(2, 1, 0, 0), values.m_PositionValues[0], 0);
    EXPECT_EQ(3.0f, values.m_FloatValues[0]);
    // Integers have no meaningful difference here and keep the value 8, not 8 - 3.
    EXPECT_EQ(8, values.m_IntValues[0]);

    ValueArray& rebuilt = NewArray();
    ValueArrayCopy(reference, rebuilt);
    ValueArray& zero = NewArray(); // neutral values: a difference of the diff itself
    // What is added is `values` minus `zero`, and as `zero` is neutral that is the difference
    // itself, at weight 1 on top of the reference.
    AddValueArrayDifference(values, zero, rebuilt, mask, 1.0f);
    ExpectNear(original.m_PositionValues[0], rebuilt.m_PositionValues[0], 1e-6f);
    ExpectNear(original.m_QuaternionValues[0], rebuilt.m_QuaternionValues[0], 1e-6f);
    EXPECT_FLOAT_EQ(5.0f, rebuilt.m_FloatValues[0]);
    // The integer comes from the copied reference, because adding a difference leaves integers
    // alone too.
    EXPECT_EQ(3, rebuilt.m_IntValues[0]);
}

// The dense forms against the per-value ones, over a layout long enough for
// the four-lane loops and their tails: 7 floats, 2 integers, 2 positions,
// 3 quaternions, 1 scale. Inputs differ per value; quaternions alternate
// hemispheres between inputs.
class DenseBlendTest : public ValueArrayTest
{
protected:
    // Replaces the base layout and does not call the base SetUp, so the constant is built just
    // once. Seven floats make one group of four and a tail of three.
    void SetUp() override { MakeConstant({1, 1, 1, 1, 1, 1, 1, 3, 3, 6, 6, 7, 7, 7, 8}); }
    // Input k: values that differ per value and per input.
    ValueArray& Input(int k)
    {
        // Each call makes a new array, so two calls with the same number give equal but separate
        // values.
        ValueArray& v = NewArray();
        const float s = float(k + 1);
        for (uint32_t i = 0; i < v.m_FloatCount; ++i)
            v.m_FloatValues[i] = s * 0.37f * float(i + 1) - 1.25f;
        // The tens tell the input apart and the units the value: input 0 holds 10 and 11, input 1
        // holds 20 and 21. A wrong winner can thus be read off the failure message.
        for (uint32_t i = 0; i < v.m_IntCount; ++i)
            v.m_IntValues[i] = 10 * (k + 1) + int32_t(i);
        for (uint32_t i = 0; i < v.m_PositionCount; ++i)
            v.m_PositionValues[i] = F4(s, -0.5f * float(i), 0.1f * s, 0);
        for (uint32_t i = 0; i < v.m_ScaleCount; ++i)
            v.m_ScaleValues[i] = F4(s, 2, 0.5f, 1);
        for (uint32_t i = 0; i < v.m_QuaternionCount; ++i)
        {
            const float4 q = Unit(0.1f * s, 0.3f + 0.2f * float(i), -0.2f * s, 0.9f);
            // The sign depends on input and value together: input 0 has +, -, + and input 1 has -,
            // +, -. Neighbouring lanes of a group then need different flips within the same step.
            const float sign = (k + int(i)) % 2 == 0 ? 1.0f : -1.0f;
            v.m_QuaternionValues[i] = F4(sign * q.x, sign * q.y, sign * q.z, sign * q.w);
        }
        return v;
    }
    ValueArray& Defaults()
    {
        ValueArray& d = Input(7);
        // The identity with negative sign, so that filling up from the defaults has to flip
        // hemispheres as well.
        d.m_QuaternionValues[0] = F4(0, 0, 0, -1);
        return d;
    }
    // Every value, bit for bit.
    static void ExpectSame(const ValueArray& expected, const ValueArray& actual, const std::string& what)
    {
        // The dense forms must give the same bits as the per-value ones, so callers can switch
        // between them without a visible jump. A tolerance would hide a change in the order of
        // operations.
        for (uint32_t i = 0; i < expected.m_FloatCount; ++i)
            EXPECT_EQ(0, std::memcmp(&expected.m_FloatValues[i], &actual.m_FloatValues[i], sizeof(float)))
                << what << ": float " << i << " " << expected.m_FloatValues[i] << " vs " << actual.m_FloatValues[i];
        for (uint32_t i = 0; i < expected.m_IntCount; ++i)
            EXPECT_EQ(expected.m_IntValues[i], actual.m_IntValues[i]) << what << ": integer " << i;
        for (uint32_t i = 0; i < expected.m_PositionCount; ++i)
            EXPECT_TRUE(SameBytes(expected.m_PositionValues[i], actual.m_PositionValues[i])) << what << ": position " << i;
        for (uint32_t i = 0; i < expected.m_QuaternionCount; ++i)
            EXPECT_TRUE(SameBytes(expected.m_QuaternionValues[i], actual.m_QuaternionValues[i])) << what << ": quaternion " << i;
        for (uint32_t i = 0; i < expected.m_ScaleCount; ++i)
            EXPECT_TRUE(SameBytes(expected.m_ScaleValues[i], actual.m_ScaleValues[i])) << what << ": scale " << i;
    }
};

TEST_F(DenseBlendTest, DenseSumsMatchThePerValueMixer)
{
    struct Case
    {
        const char* name;
        std::vector<float> weights;
        bool defaults;
    };
    const Case cases[] = {
        {"weights summing to 1", {0.7f, 0.3f}, true},
        {"a sum below 1 fills from defaults", {0.2f, 0.3f}, true},
        {"a sum below 1 without defaults", {0.2f, 0.3f}, false},
        {"a sum above 1", {0.6f, 0.9f}, true},
        {"one input", {0.45f}, true},
        {"the later input heavier", {0.1f, 0.5f, 0.25f}, true},
        {"equal weights keep the first integers", {0.25f, 0.25f, 0.25f}, true},
        {"a weight no integer outweighs", {-1.5f}, true},
    };
    ValueArray& defaults = Defaults();
    ValueArrayMask& full = NewMask(true);
    for (const Case& c : cases)
    {
        ValueArray& expected = NewArray();
        ValueArrayWeight& sums = NewWeight();
        ValueArrayMask& touched = NewMask(false);
        ValueArray& actual = NewArray();
        // What the accumulators and weight sums held before (a mixer's last
        // evaluation) counts for nothing.
        ValueArrayCopy(Input(5), expected);
        // Both sides start from the same old contents, so a difference at the end can come only
        // from the mixing.
        ValueArrayCopy(expected, actual);
        // Weights of 5 would upset the result if the first add built on them; the clear touched
        // mask is what makes it start afresh.
        ValueArrayWeightSet(sums, 5.0f);
        // Carries the state of the dense mix between calls, in the place of the weight sums and
        // the touched mask, and starts fresh for each case.
        DenseBlendSum dense;
        for (size_t k = 0; k < c.weights.size(); ++k)
        {
            const ValueArray& in = Input(int(k));
            ValueArrayBlendAdd(expected, sums, touched, in, full, c.weights[k]);
            // The mask is full, so a refusal would mean that the dense path is not taken where it
            // should be.
            ASSERT_TRUE(ValueArrayDenseBlendAdd(actual, dense, in, full, c.weights[k])) << c.name;
        }
        ValueArrayBlendFinish(expected, touched, sums, c.defaults ? &defaults : nullptr);
        // Neither sums nor mask are passed, since with full inputs one weight total holds for all
        // values.
        ValueArrayDenseBlendFinish(actual, dense, c.defaults ? &defaults : nullptr);
        ExpectSame(expected, actual, c.name);
    }
}

TEST_F(DenseBlendTest, AnInputWithoutEveryValueTurnsTheSumPerValue)
{
    // Two full inputs, then one missing a float (in the four-lane part), a
    // quaternion and an integer, then a full one again.
    ValueArray& defaults = Defaults();
    ValueArrayMask& full = NewMask(true);
    ValueArrayMask& partial = NewMask(true);
    partial.m_FloatValues[2] = 0;
    partial.m_QuaternionValues[1] = 0;
    partial.m_IntValues[1] = 0;
    // The four weights add up to 0.85, and to 0.45 for the values the third input lacks. Both stay
    // below 1, so the defaults fill a different share in each group.
    const float w[4] = {0.2f, 0.15f, 0.4f, 0.1f};
    const ValueArrayMask* inputMasks[4] = {&full, &full, &partial, &full};

    ValueArray& expected = NewArray();
    ValueArrayWeight& expectedSums = NewWeight();
    ValueArrayMask& expectedTouched = NewMask(false);
    ValueArray& actual = NewArray();
    ValueArrayWeight& sums = NewWeight();
    ValueArrayMask& touched = NewMask(false);
    DenseBlendSum dense;
    bool perValue = false;
    for (int k = 0; k < 4; ++k)
    {
        const ValueArray& in = Input(k);
        ValueArrayBlendAdd(expected, expectedSums, expectedTouched, in, *inputMasks[k], w[k]);
        if (!perValue)
        {
            const ValueArray before = actual;
            // True means the input has been added and the loop can move on; what follows runs for
            // the refused input alone.
            if (ValueArrayDenseBlendAdd(actual, dense, in, *inputMasks[k], w[k]))
                continue;
            EXPECT_EQ(2, k) << "only the partial input is refused";
            EXPECT_EQ(0, std::memcmp(&before.m_FloatValues[0], &actual.m_FloatValues[0], sizeof(float))) << "a refusal changes nothing";
            // Writes the weights gathered so far into the per-value sums and marks the values as
            // touched. It has to come before the first per-value add, which would otherwise start
            // the accumulators afresh and drop inputs 0 and 1.
            ValueArrayDenseToPerValue(dense, sums, touched);
            perValue = true;
        }
        // Adds the input that was just refused as well as those after it, so no input is lost at
        // the switch.
        ValueArrayBlendAdd(actual, sums, touched, in, *inputMasks[k], w[k]);
    }
    ASSERT_TRUE(perValue);
    // The weights must be exact too, because they decide how much the defaults contribute when the
    // mix is finished.
    for (uint32_t i = 0; i < expectedSums.m_FloatCount; ++i)
        EXPECT_EQ(expectedSums.m_FloatValues[i], sums.m_FloatValues[i]) << "float weight " << i;
    for (uint32_t i = 0; i < expectedSums.m_IntCount; ++i)
        EXPECT_EQ(expectedSums.m_IntValues[i], sums.m_IntValues[i]) << "integer weight " << i;
    ValueArrayBlendFinish(expected, expectedTouched, expectedSums, &defaults);
    ValueArrayBlendFinish(actual, touched, sums, &defaults);
    ExpectSame(expected, actual, "mixed inputs");

    // A mask shorter than the layout, or one clear flag, is not full.
    EXPECT_TRUE(ValueArrayMaskCoversAll(full, actual));
    EXPECT_FALSE(ValueArrayMaskCoversAll(partial, actual));
    ValueArrayMask& lastScale = NewMask(true);
    // The scale is the last value of the layout, so a check that stops early would miss this flag.
    lastScale.m_ScaleValues[0] = 0;
    EXPECT_FALSE(ValueArrayMaskCoversAll(lastScale, actual));
    ValueArrayMask shorter = full;
    // Shortened in a copy so that `full` stays usable. Six flags say nothing about the seventh
    // float, so the mask cannot count as covering it.
    shorter.m_FloatCount = 6;
    EXPECT_FALSE(ValueArrayMaskCoversAll(shorter, actual));
}

TEST_F(DenseBlendTest, DenseLayersMatchTheMaskedLayerBlend)
{
    struct Case
    {
        const char* name;
        bool additive;
        float weight;
        bool untouched; // the output's values not yet written: blended against the defaults
    };
    const Case cases[] = {
        {"override at 1 over defaults", false, 1.0f, true},   {"override at 1 over a layer", false, 1.0f, false},
        {"partial over defaults", false, 0.4f, true},         {"partial over a layer", false, 0.4f, false},
        {"integers stay at 0.5", false, 0.5f, false},         {"additive over defaults", true, 0.6f, true},
        {"additive over a layer", true, 0.6f, false},
    };
    ValueArray& defaults = Defaults();
    const ValueArray& source = Input(1);
    ValueArrayMask& full = NewMask(true);
    for (const Case& c : cases)
    {
        ValueArray& expected = NewArray();
        ValueArray& actual = NewArray();
        // The output starts with values of its own, which matter when a layer is blended over them
        // and must be ignored when the base is the defaults.
        ValueArrayCopy(Input(2), expected);
        ValueArrayCopy(expected, actual);
        ValueArrayMask& untouched = NewMask(c.untouched);
        // The masked form picks the base value by value: the default where the untouched flag is
        // set, the output elsewhere.
        BlendValueArrayLayer(defaults, source, full, c.additive, expected, untouched, c.weight);
        // The dense form is handed one base for all values. When that base is the output itself
        // the blend runs in place, so it must read each value before writing it.
        BlendDenseValueArrayLayerOver(defaults, c.untouched ? defaults : actual, source, c.additive, actual, c.weight);
        ExpectSame(expected, actual, c.name);
    }
}

// Runs of quaternions long enough for the four-at-a-time loops and their
// tail (nine: two groups of four and one more), holding the awkward values:
// zero, denormal and too-short lengths, a NaN lane, an overflowing length,
// negative zeros, and signs that flip between inputs.
class QuaternionRunTest : public DenseBlendTest
{
protected:
    // One slot of nine quaternions and nothing else, so the comparisons of floats, integers,
    // positions and scales run over empty ranges.
    void SetUp() override { MakeConstant(std::vector<uint32_t>(9, 7)); }
    ValueArray& Awkward(int k)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Odd inputs flip the sign of several values and s varies others, so consecutive inputs
        // meet in opposite hemispheres.
        const float sign = k % 2 == 0 ? 1.0f : -1.0f, s = float(k + 1);
        // Squares push these values out of range: 3e19 squared is 9e38, beyond the largest float
        // of about 3.4e38, and 1e-20 squared is a denormal. The third value is exactly opposite in
        // consecutive inputs, and the NaN is present in input 0 alone.
        const float4 values[9] = {
            F4(0, 0, 0, 0),
            F4(1e-39f, 0, -1e-39f, 0),
            F4(sign * 0.5f, sign * 0.5f, sign * 0.5f, sign * 0.5f),
            k == 0 ? F4(nan, 0, 0, 1) : Unit(0.2f, -0.1f, 0.3f, 0.9f),
            Unit(0.1f * s, 0.3f, -0.2f * s, sign * 0.9f),
            F4(3e19f, 0, 0, sign * 4e19f),
            F4(-0.0f, 0, -0.0f, -sign),
            F4(1e-20f * s, 0, 0, 1e-20f),
            Unit(-0.6f, 0.2f * s, 0.1f, sign * 0.7f),
        };
        ValueArray& v = NewArray();
        for (uint32_t i = 0; i < v.m_QuaternionCount; ++i)
            v.m_QuaternionValues[i] = values[i];
        return v;
    }
};

// Mixes of runs of awkward quaternions: the weights of the inputs in turn.
struct RunMixCase
{
    // The name labels failures, `weights` gives one weight per input in order, and `defaults` says
    // whether the finish may fill from the default values.
    const char* name;
    std::vector<float> weights;
    bool defaults;
};
const RunMixCase kRunMixCases[] = {
    {"weights summing to 1", {0.7f, 0.3f}, true},
    {"a sum below 1 fills from defaults", {0.2f, 0.3f}, true},
    {"a sum below 1 without defaults", {0.2f, 0.3f}, false},
    {"zero weights", {0.0f, 0.0f}, true},
    {"opposite inputs of equal weight", {0.5f, 0.5f, 0.25f}, true},
};

TEST_F(QuaternionRunTest, DenseFinishOfARunMatchesThePerValueFinish)
{
    const auto& cases = kRunMixCases;
    // Input 3 has no NaN, so a NaN in a result stems from the inputs and not from the fill.
    ValueArray& defaults = Awkward(3);
    ValueArrayMask& full = NewMask(true);
    for (const RunMixCase& c : cases)
    {
        ValueArray& expected = NewArray();
        ValueArrayWeight& sums = NewWeight();
        ValueArrayMask& touched = NewMask(false);
        ValueArray& actual = NewArray();
        DenseBlendSum dense;
        for (size_t k = 0; k < c.weights.size(); ++k)
        {
            const ValueArray& in = Awkward(int(k));
            ValueArrayBlendAdd(expected, sums, touched, in, full, c.weights[k]);
            ASSERT_TRUE(ValueArrayDenseBlendAdd(actual, dense, in, full, c.weights[k])) << c.name;
        }
        ValueArrayBlendFinish(expected, touched, sums, c.defaults ? &defaults : nullptr);
        ValueArrayDenseBlendFinish(actual, dense, c.defaults ? &defaults : nullptr);
        // A NaN does not equal itself as a float, so the value mixed from the NaN lane can be
        // checked just by its bytes.
        ExpectSame(expected, actual, c.name);
    }
}

TEST_F(QuaternionRunTest, DenseLayersOfARunMatchTheMaskedLayerBlend)
{
    struct Case
    {
        const char* name;
        bool additive;
        float weight;
        bool untouched;
    };
    const Case cases[] = {
        {"partial over defaults", false, 0.4f, true}, {"partial over a layer", false, 0.4f, false},
        {"partial at 0", false, 0.0f, false},         {"partial just below 1", false, 0.999f, false},
        {"override at 1", false, 1.0f, false},        {"additive over a layer", true, 0.6f, false},
    };
    ValueArray& defaults = Awkward(2);
    const ValueArray& source = Awkward(1);
    ValueArrayMask& full = NewMask(true);
    for (const Case& c : cases)
    {
        ValueArray& expected = NewArray();
        ValueArray& actual = NewArray();
        // The base is the input that contains the NaN lane, so the layers blended over the output
        // meet it too.
        ValueArrayCopy(Awkward(0), expected);
        ValueArrayCopy(expected, actual);
        ValueArrayMask& untouched = NewMask(c.untouched);
        BlendValueArrayLayer(defaults, source, full, c.additive, expected, untouched, c.weight);
        BlendDenseValueArrayLayerOver(defaults, c.untouched ? defaults : actual, source, c.additive, actual, c.weight);
        ExpectSame(expected, actual, c.name);
        // Over a base apart from the output: the output's old values count for nothing.
        ValueArray& over = NewArray();
        // Deliberately filled with other values than the base; any of them showing in the result
        // would mean that the output was read.
        ValueArrayCopy(Awkward(3), over);
        // The base is a new array equal to what `actual` held before its blend, because `actual`
        // has been overwritten by now.
        BlendDenseValueArrayLayerOver(defaults, c.untouched ? defaults : Awkward(0), source, c.additive, over, c.weight);
        ExpectSame(expected, over, std::string(c.name) + ", over a separate base");
    }
}

// The mixer and the layer blend take whole slots at once when every flag of
// a slot agrees; a mask with a hole in every group of four keeps them on the
// value-by-value walk. The values both carry must come out bit for bit the
// same, awkward quaternions included; the held-out values stay as they were.
class FlagPatternTest : public QuaternionRunTest
{
protected:
    // For nine values the holes are at 1 and 5, one in each full group of four, while value 8 in
    // the tail stays flagged.
    ValueArrayMask& Holed()
    {
        ValueArrayMask& m = NewMask(true);
        for (uint32_t i = 1; i < m.m_QuaternionCount; i += 4)
            m.m_QuaternionValues[i] = 0;
        return m;
    }
    static void ExpectSameUnderMask(const ValueArray& expected, const ValueArray& actual, const ValueArray& before,
                                    const ValueArrayMask& mask, const std::string& what)
    {
        for (uint32_t i = 0; i < expected.m_QuaternionCount; ++i)
        {
            // Flagged values must match the whole-slot result and held-out ones what the array
            // contained before the call.
            const float4& want = mask.m_QuaternionValues[i] ? expected.m_QuaternionValues[i] : before.m_QuaternionValues[i];
            EXPECT_TRUE(SameBytes(want, actual.m_QuaternionValues[i])) << what << ": quaternion " << i;
        }
    }
};

TEST_F(FlagPatternTest, WholeSlotMixesMatchTheValueByValueMix)
{
    const auto& cases = kRunMixCases;
    ValueArray& defaults = Awkward(3);
    ValueArrayMask& full = NewMask(true);
    ValueArrayMask& holed = Holed();
    // From the first input on, a NaN lane is in every sum; from the second, none is.
    for (int firstInput : {0, 1})
    for (const RunMixCase& c : cases)
    {
        SCOPED_TRACE(firstInput);
        // The expected side runs with the full mask and the actual side with the holed one, so the
        // same function is compared with itself along its two ways through a slot.
        ValueArray& expected = NewArray();
        ValueArrayWeight& expectedSums = NewWeight();
        ValueArrayMask& expectedTouched = NewMask(false);
        ValueArray& actual = NewArray();
        ValueArrayWeight& sums = NewWeight();
        ValueArrayMask& touched = NewMask(false);
        ValueArrayCopy(Awkward(2), expected);
        ValueArrayCopy(expected, actual);
        // A separate copy of the starting contents, needed because both results are overwritten by
        // the mix.
        const ValueArray& before = Awkward(2);
        for (size_t k = 0; k < c.weights.size(); ++k)
        {
            // Starting at 1 leaves out input 0 and with it the NaN, so the fourth value is also
            // checked with ordinary numbers.
            const ValueArray& in = Awkward(firstInput + int(k));
            ValueArrayBlendAdd(expected, expectedSums, expectedTouched, in, full, c.weights[k]);
            ValueArrayBlendAdd(actual, sums, touched, in, holed, c.weights[k]);
        }
        for (uint32_t i = 0; i < sums.m_QuaternionCount; ++i)
        {
            EXPECT_EQ(1, expectedTouched.m_QuaternionValues[i]) << c.name << ": touched " << i;
            // An add must mark exactly the values its mask carries. A held-out value marked by
            // mistake would later be normalised or filled by the finish.
            EXPECT_EQ(holed.m_QuaternionValues[i], touched.m_QuaternionValues[i]) << c.name << ": touched " << i;
            // The weight of a held-out value is not compared, since no input contributed to it.
            if (holed.m_QuaternionValues[i])
            {
                EXPECT_EQ(0, std::memcmp(&expectedSums.m_QuaternionValues[i], &sums.m_QuaternionValues[i], sizeof(float)))
                    << c.name << ": weight sum " << i;
            }
        }
        ValueArrayBlendFinish(expected, expectedTouched, expectedSums, c.defaults ? &defaults : nullptr);
        ValueArrayBlendFinish(actual, touched, sums, c.defaults ? &defaults : nullptr);
        ExpectSameUnderMask(expected, actual, before, holed, c.name);
    }
}

TEST_F(FlagPatternTest, WholeSlotLayersMatchTheValueByValueLayer)
{
    struct Case
    {
        const char* name;
        bool additive;
        float weight;
        bool untouched;
    };
    const Case cases[] = {
        {"partial over defaults", false, 0.4f, true}, {"partial over a layer", false, 0.4f, false},
        {"partial at 0", false, 0.0f, false},         {"override at 1", false, 1.0f, true},
        {"additive over defaults", true, 0.6f, true}, {"additive over a layer", true, 0.6f, false},
    };
    ValueArray& defaults = Awkward(2);
    const ValueArray& source = Awkward(1);
    ValueArrayMask& full = NewMask(true);
    ValueArrayMask& holed = Holed();
    // Serves both as the starting contents of the two outputs and as the expected result for
    // held-out values, so it must not be written.
    const ValueArray& before = Awkward(0);
    for (const Case& c : cases)
    {
        ValueArray& expected = NewArray();
        ValueArray& actual = NewArray();
        ValueArrayCopy(before, expected);
        ValueArrayCopy(before, actual);
        // Each run needs its own untouched mask, because the blend clears the flags of the values
        // it writes.
        ValueArrayMask& expectedUntouched = NewMask(c.untouched);
        ValueArrayMask& untouched = NewMask(c.untouched);
        BlendValueArrayLayer(defaults, source, full, c.additive, expected, expectedUntouched, c.weight);
        BlendValueArrayLayer(defaults, source, holed, c.additive, actual, untouched, c.weight);
        ExpectSameUnderMask(expected, actual, before, holed, c.name);
        for (uint32_t i = 0; i < untouched.m_QuaternionCount; ++i)
        {
            EXPECT_EQ(0, expectedUntouched.m_QuaternionValues[i]) << c.name << ": untouched " << i;
            // A held-out value keeps whatever flag the case started with, 1 over defaults and 0
            // over a layer.
            EXPECT_EQ(holed.m_QuaternionValues[i] ? 0 : int(c.untouched), untouched.m_QuaternionValues[i])
                << c.name << ": untouched " << i;
        }
    }
}

// The masked copies against a plain loop over slots of lengths around the
// eight- and four-flag steps, with flag patterns that leave runs whole,
// break them at each kind of position, or hold flags other than 1.
TEST_F(ValueArrayTest, MaskedCopiesOfLongSlotsCopyExactlyTheFlaggedValues)
{
    // The flag is worked out from the index and the slot's length, so one pattern can aim at the
    // first, the last or a middle position for any length.
    struct Pattern
    {
        const char* name;
        uint8_t (*flag)(uint32_t i, uint32_t n);
    };
    // The pattern for the four after the eights clears index 10 for lengths 12 and 13 and index 18
    // for 21. At length 8 that index does not exist and all flags stay set. Values such as 0x80
    // and 2 check that any nonzero byte counts as set.
    const Pattern patterns[] = {
        {"all set", [](uint32_t, uint32_t) -> uint8_t { return 1; }},
        {"all clear", [](uint32_t, uint32_t) -> uint8_t { return 0; }},
        {"one clear in the first eight", [](uint32_t i, uint32_t) -> uint8_t { return i == 5 ? 0 : 1; }},
        {"one set in the first eight", [](uint32_t i, uint32_t) -> uint8_t { return i == 7 ? 1 : 0; }},
        {"the last clear", [](uint32_t i, uint32_t n) -> uint8_t { return i + 1 == n ? 0 : 1; }},
        {"the last set", [](uint32_t i, uint32_t n) -> uint8_t { return i + 1 == n ? 1 : 0; }},
        {"one clear in the four after the eights",
         [](uint32_t i, uint32_t n) -> uint8_t { return i == (n / 8) * 8 + 2 ? 0 : 1; }},
        {"alternating", [](uint32_t i, uint32_t) -> uint8_t { return uint8_t(i % 2); }},
        {"flags other than 1", [](uint32_t i, uint32_t) -> uint8_t { return i % 3 == 0 ? 0x80 : (i % 3 == 1 ? 0xFF : 2); }},
        {"other flags, one clear", [](uint32_t i, uint32_t) -> uint8_t { return i == 9 ? 0 : 0x81; }},
    };
    // Length 3 is shorter than either step, 4 and 8 fit one step exactly, 12 is eight and four, 13
    // leaves one over, and 21 is two eights, a four and one more.
    for (uint32_t n : {3u, 4u, 8u, 12u, 13u, 21u})
        for (uint32_t type : {uint32_t(kFloatType), uint32_t(kQuaternionType)})
        {
            ValueArrayConstant* layout = CreateValueArrayConstant(type, n, allocator);
            ValueArray* source = CreateValueArray(*layout, allocator);
            ValueArray* destination = CreateValueArray(*layout, allocator);
            ValueArrayMask* mask = CreateValueArrayMask(*layout, allocator);
            for (const Pattern& p : patterns)
                for (bool masked : {true, false})
                {
                    // Just one slot of this layout has entries, so the flags written are those of
                    // the type under test.
                    uint8_t* flags = type == kFloatType ? mask->m_FloatValues.Get() : mask->m_QuaternionValues.Get();
                    for (uint32_t i = 0; i < n; ++i)
                    {
                        // Source and destination are reset along with the flags, because the
                        // previous round has already copied into the same arrays.
                        flags[i] = p.flag(i, n);
                        if (type == kFloatType)
                            source->m_FloatValues[i] = float(i + 1), destination->m_FloatValues[i] = -1.0f;
                        else
                            source->m_QuaternionValues[i] = F4(float(i + 1), 0, 0, 1),
                            destination->m_QuaternionValues[i] = F4(-1, 0, 0, 0);
                    }
                    if (masked)
                        ValueArrayCopyMasked(*source, *destination, *mask);
                    else
                        ValueArrayCopyUnmasked(*source, *destination, *mask);
                    for (uint32_t i = 0; i < n; ++i)
                    {
                        // The masked copy takes values with a nonzero flag and the unmasked copy
                        // those with a zero flag, so each value moves in exactly one of the two.
                        const bool copied = (flags[i] != 0) == masked;
                        // The x lane alone carries the number of the value, 1 upwards in the
                        // source and -1 in the destination.
                        const float got =
                            type == kFloatType ? destination->m_FloatValues[i] : destination->m_QuaternionValues[i].x;
                        EXPECT_EQ(copied ? float(i + 1) : -1.0f, got)
                            << p.name << (masked ? ", masked" : ", unmasked") << ", " << n << " values of type " << type
                            << ", value " << i;
                    }
                }
            // These records are not in the fixture's lists, so they are freed here for each length
            // and type.
            DestroyValueArrayMask(mask, allocator);
            DestroyValueArray(destination, allocator);
            DestroyValueArray(source, allocator);
            DestroyValueArrayConstant(layout, allocator);
        }
}
}
