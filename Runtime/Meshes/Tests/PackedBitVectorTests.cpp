/*
 * Packs floats, integers and quaternions into bit streams and checks both the stored bytes and the
 * values read back. Expected results come from hand-worked bytes, a bit-by-bit reader or a
 * restated decode formula, so the library's readers are held to an independent answer as well as
 * to each other. Packing records the item count, bit size and, for floats, the range and start;
 * unpacking depends on those fields, which is why some tests fill them in directly. The last tests
 * run rotation curves through a compressed record whose times, values and slopes are themselves
 * such vectors. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Meshes/CompressedAnimationCurve.h"
#include "Runtime/Meshes/CompressedMesh.h"
#include "Runtime/Meshes/PackedBitVector.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
// Copies the bytes into a std::vector so that they can be compared with a brace-built list,
// whatever container m_Data is.
std::vector<uint8_t> DataOf(const PackedBitVector& v)
{
    return std::vector<uint8_t>(v.m_Data.begin(), v.m_Data.end());
}
}

TEST(PackedBitVector, FloatsAtEightBitsQuantiseToBytes)
{
    const float values[] = {0.0f, 0.5f, 1.0f};
    PackedBitVector v;
    v.PackFloats(values, 1, 4, 3, 8, false);
    EXPECT_EQ(1.0f, v.m_Range);
    EXPECT_EQ(0.0f, v.m_Start);
    EXPECT_EQ(8, v.m_BitSize);
    // Each code is (value - start) / range * 255, rounded to nearest: 0.5 gives 127.5, which goes
    // up to 128, or 0x80. That is why 0.5 comes back as 128 / 255, about 0.502, and not exactly.
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x80, 0xFF}), DataOf(v));
    float out[3] = {};
    ASSERT_TRUE(v.UnpackFloats(out, 1, 4, 0, -1));
    EXPECT_EQ(0.0f, out[0]);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, out[1]);
    EXPECT_FLOAT_EQ(1.0f, out[2]);
}

TEST(PackedBitVector, EqualValuesTakeNoBits)
{
    const float values[] = {5.0f, 5.0f, 5.0f};
    PackedBitVector v;
    v.PackFloats(values, 1, 4, 3, 16, true);
    EXPECT_EQ(0, v.m_BitSize);
    EXPECT_TRUE(v.m_Data.empty());
    float out[3] = {};
    ASSERT_TRUE(v.UnpackFloats(out, 1, 4, 0, -1));
    for (float f : out)
        EXPECT_EQ(5.0f, f);
}

// Range adaptation adds ceil(log2(range)) bits; the result stays within 1-32.
TEST(PackedBitVector, RangeAdaptationIsClampedToOneToThirtyTwoBits)
{
    struct Case
    {
        float range;
        int bits;
        // Range 4 has log2 2, so 16 + 2 = 18 bits; 0.25 has log2 -2, so 14. For 1e-12 the
        // rounded-up log2 is -39 and 8 - 39 is raised to 1; for 2^32, 20 + 32 = 52 is cut to 32.
        int expected;
    } cases[] = {{4.0f, 16, 18}, {0.25f, 16, 14}, {1e-12f, 8, 1}, {65536.0f * 65536.0f, 20, 32}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.range);
        const float values[] = {0.0f, c.range * 0.5f, c.range};
        PackedBitVector v;
        v.PackFloats(values, 1, 4, 3, c.bits, true);
        EXPECT_EQ(c.expected, v.m_BitSize);
        float out[3] = {};
        ASSERT_TRUE(v.UnpackFloats(out, 1, 4, 0, -1));
        // The tolerance scales with the range because the cases run from 1e-12 to about 4e9. Just
        // the two ends are checked: they take the lowest and highest codes, which are exact even
        // at one bit, while the midpoint is not.
        EXPECT_NEAR(c.range, out[2], c.range * 1e-6f);
        EXPECT_EQ(0.0f, out[0]);
    }
}

// At 32 bits the largest code is 2^32 - 1: no overflow, the maximum comes back.
TEST(PackedBitVector, ThirtyTwoBitCodesKeepTheirRange)
{
    const float values[] = {-3.0f, 0.0f, 7.0f};
    PackedBitVector v;
    v.PackFloats(values, 1, 4, 3, 32, false);
    ASSERT_EQ(32, v.m_BitSize);
    // At 32 bits a value takes four bytes, so the maximum, the third value, starts at byte 8. A
    // float cannot hold 2^32 - 1 and rounds it to 2^32, which no longer fits uint32_t; scaling in
    // plain float would therefore spoil this code.
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), std::vector<uint8_t>(v.m_Data.begin() + 8, v.m_Data.end()));
    float out[3] = {};
    ASSERT_TRUE(v.UnpackFloats(out, 1, 4, 0, -1));
    EXPECT_FLOAT_EQ(-3.0f, out[0]);
    EXPECT_NEAR(0.0f, out[1], 1e-6f);
    EXPECT_FLOAT_EQ(7.0f, out[2]);
}

// The whole-byte and windowed readers agree with value-by-value reading at
// every bit size, from any first value.
TEST(PackedBitVector, EveryBitSizeReadsTheSameInEveryLayout)
{
    std::vector<float> values(67);
    // 7919 is 41 modulo 101, so the 67 values are distinct and out of order. They reach both ends,
    // -50 at i = 0 and 50 at i = 32, which makes the range exactly 100.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float((i * 7919) % 101) - 50.0f;
    for (int bits = 1; bits <= 32; ++bits)
    {
        SCOPED_TRACE(bits);
        PackedBitVector v;
        v.PackFloats(values.data(), 1, 4, uint32_t(values.size()), bits, false);
        ASSERT_EQ(bits, v.m_BitSize);
        // Starting at value 3 puts the first bit inside a byte unless the bit size is a multiple
        // of 8: with 5 bits it is bit 15.
        for (uint32_t first : {0u, 3u})
        {
            const int count = int(values.size() - first);
            std::vector<float> contiguous(values.size(), -1.0f);
            ASSERT_TRUE(v.UnpackFloats(contiguous.data(), 1, 4, first, count));
            // Every second float of a strided destination: the value-by-value reader.
            std::vector<float> strided(values.size() * 2, -1.0f);
            ASSERT_TRUE(v.UnpackFloats(strided.data(), 1, 8, first, count));
            for (int i = 0; i < count; ++i)
            {
                // Exact equality is intended: the two readers must do the same float arithmetic,
                // not merely come close.
                EXPECT_EQ(strided[size_t(i) * 2], contiguous[size_t(i)]) << i;
                // The allowed error is one whole code step, 100 / (2^bits - 1), plus a little for
                // float rounding. The shift is done in 64 bits because bits reaches 32.
                EXPECT_NEAR(values[first + size_t(i)], contiguous[size_t(i)], 100.0f / float((1ull << bits) - 1) + 1e-4f);
            }
        }
        // The count passed for triples is in items of three values, so 67 values give 22 items and
        // the last value is left unread. Each item takes 16 bytes, leaving the fourth float of
        // every group as a gap.
        std::vector<float> triples(values.size() / 3 * 4);
        ASSERT_TRUE(v.UnpackFloats(triples.data(), 3, 16, 0, int(values.size() / 3)));
        std::vector<float> flat(values.size());
        ASSERT_TRUE(v.UnpackFloats(flat.data(), 1, 4, 0, -1));
        for (size_t k = 0; k < values.size() / 3; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(flat[k * 3 + c], triples[k * 4 + c]);
    }
}

namespace
{
// The value whose code takes bits [index * bits, index * bits + bits) of the
// stream, read bit by bit.
float ReferenceValue(const PackedBitVector& v, uint64_t index)
{
    uint64_t code = 0;
    for (int b = 0; b < v.m_BitSize; ++b)
    {
        const uint64_t at = index * v.m_BitSize + uint64_t(b);
        code |= uint64_t((v.m_Data[size_t(at / 8)] >> (at % 8)) & 1) << b;
    }
    // The quotient is taken in double and narrowed to float once, then the rest is float
    // arithmetic. The long-run test compares with exact equality, so a change of precision or
    // order here can make it fail.
    const float scale = float(double(v.m_Range) / double((uint64_t(1) << v.m_BitSize) - 1));
    return scale * float(code) + v.m_Start;
}
}

// Long runs go through the readers of whole groups of eight codes: every bit
// size, item width and destination stride must give the bit-by-bit values,
// from a first value on or off a byte boundary, up to the stream's last byte.
TEST(PackedBitVector, LongRunsReadEveryCodeAtEveryBitSize)
{
    const uint32_t kItems = 203; // several groups of 64 items and a tail
    for (int bits = 1; bits <= 31; ++bits)
    {
        for (int components = 1; components <= 4; ++components)
        {
            std::vector<float> values(size_t(kItems) * components);
            // The product is formed in size_t and the remainder stays below 2^24, so each value is
            // an exact float and neighbouring values differ widely, which exposes a code read from
            // the wrong place.
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = float((i * 2654435761u) % 1000003u);
            PackedBitVector v;
            v.PackFloats(values.data(), 1, 4, uint32_t(values.size()), bits, false);
            ASSERT_EQ(bits, v.m_BitSize);
            for (uint32_t padding : {0u, 8u})
            {
                // Eight whole items in, the start is bit 8 * components * bits, a byte boundary at
                // every bit size. Starting at value 1 is off the boundary unless the bit size is a
                // multiple of 8.
                for (uint32_t first : {0u, 8u * uint32_t(components), 1u})
                {
                    SCOPED_TRACE(testing::Message() << bits << " bits, " << components << " components, stride +" << padding
                                                    << ", first " << first);
                    const uint32_t stride = uint32_t(components) * 4 + padding;
                    // The start counts single values while the item count is in groups of
                    // components. With 3 components and a start of 1, 608 values remain, giving
                    // 202 items and two values left over.
                    const uint32_t items = (uint32_t(values.size()) - first) / uint32_t(components);
                    // The 0xAB fill and the 16 spare bytes show stray writes: a reader that stores
                    // more than an item's width would change the padding between items or the
                    // bytes after the last one.
                    std::vector<uint8_t> out(size_t(items) * stride + 16, 0xAB);
                    ASSERT_TRUE(v.UnpackFloats(reinterpret_cast<float*>(out.data()), components, stride, first, int(items)));
                    for (uint32_t k = 0; k < items; ++k)
                    {
                        float item[4];
                        std::memcpy(item, out.data() + size_t(k) * stride, size_t(components) * 4);
                        for (int c = 0; c < components; ++c)
                            ASSERT_EQ(ReferenceValue(v, first + uint64_t(k) * components + uint64_t(c)), item[c]) << k << "." << c;
                        for (uint32_t p = uint32_t(components) * 4; p < stride; ++p)
                            ASSERT_EQ(0xAB, out[size_t(k) * stride + p]) << "padding of item " << k;
                    }
                    for (size_t p = size_t(items) * stride; p < out.size(); ++p)
                        ASSERT_EQ(0xAB, out[p]) << "past the last item";
                }
            }
        }
    }
}

TEST(PackedBitVector, IntsUseTheBitsOfTheLargestValue)
{
    const uint32_t values[] = {3, 0, 5};
    PackedBitVector v(PackedBitVectorForm::Int);
    v.PackInts(values, 3);
    EXPECT_EQ(3, v.m_BitSize);
    // The largest value, 5, needs three bits, and value i starts at bit 3 * i: 3 + (0 << 3) + (5
    // << 6) = 0x143, stored low byte first. Nine bits take two bytes.
    EXPECT_EQ((std::vector<uint8_t>{0x43, 0x01}), DataOf(v));
    uint16_t out[3] = {};
    ASSERT_TRUE(v.UnpackInts(out));
    EXPECT_EQ(3, out[0]);
    EXPECT_EQ(0, out[1]);
    EXPECT_EQ(5, out[2]);

    // Five-bit values: value 3 starts at bit 15, the last bit of byte 1.
    const uint16_t fives[] = {0, 0, 0, 31, 17};
    // Packs again into the same vector, so the old 3-bit size and bytes must be replaced. The
    // source is now 16 bits wide and the destination 32, the reverse of the first round.
    v.PackInts(fives, 5);
    ASSERT_EQ(5, v.m_BitSize);
    // The lowest bit of 31 fills bit 7 of byte 1 and its other four bits go to byte 2; the three
    // zeros before it leave the rest of byte 1 clear.
    EXPECT_EQ(0x80, v.m_Data[1]);
    uint32_t wide[5] = {};
    ASSERT_TRUE(v.UnpackInts(wide));
    EXPECT_EQ(31u, wide[3]);
    EXPECT_EQ(17u, wide[4]);

    const uint32_t zeros[] = {0, 0};
    // A largest value of 0 needs no bits, so the bytes of the previous packing must go and the
    // item count alone describes the data.
    v.PackInts(zeros, 2);
    EXPECT_EQ(0, v.m_BitSize);
    EXPECT_TRUE(v.m_Data.empty());
    ASSERT_TRUE(v.UnpackInts(wide));
    EXPECT_EQ(0u, wide[1]);
}

// Every bit size and length (whole groups of eight, the tail, the end of
// the data) reads back what was packed, in full or as a leading count.
TEST(PackedBitVector, IntRunsReadBackAtEveryBitSizeAndLength)
{
    for (int bits = 1; bits <= 32; ++bits)
        for (uint32_t count : {1u, 7u, 8u, 9u, 17u, 64u, 67u})
        {
            std::vector<uint32_t> values(count);
            // Works in 64 bits because the mask for 32 bits needs 1 << 32, which a 32-bit shift
            // cannot form.
            for (uint32_t i = 0; i < count; ++i)
                values[i] = uint32_t((uint64_t(i) * 2654435761u + 12345u) & ((uint64_t(1) << bits) - 1));
            values[0] = uint32_t((uint64_t(1) << bits) - 1); // the largest sets the bit size
            PackedBitVector v(PackedBitVectorForm::Int);
            v.PackInts(values.data(), count);
            ASSERT_EQ(bits, v.m_BitSize);
            // The extra element is a sentinel: a reader that writes whole groups of eight past a
            // shorter tail would overwrite it.
            std::vector<uint32_t> back(count + 1, 0xDEADBEEFu);
            ASSERT_TRUE(v.UnpackInts(back.data()));
            EXPECT_EQ(0xDEADBEEFu, back[count]);
            back.resize(count);
            EXPECT_EQ(values, back) << bits << " bits, " << count << " values";
            std::vector<uint32_t> prefix(count, 0u);
            // With count 1 this asks for zero values, which must succeed and write nothing rather
            // than mean "all of them"; values[0] is never 0, so a stray write would show below.
            ASSERT_TRUE(v.UnpackInts(prefix.data(), count - 1));
            EXPECT_TRUE(std::equal(values.begin(), values.end() - 1, prefix.begin()));
            EXPECT_EQ(0u, prefix[count - 1]);
            EXPECT_FALSE(v.UnpackInts(prefix.data(), count + 1));
        }
}

TEST(PackedBitVector, QuaternionStoresTheLargestComponentsIndexAndSign)
{
    // The first quaternion has one clear largest component, w, and it is negative, so the sign bit
    // is needed. In the second all four magnitudes tie, so its values must come back whichever
    // component is left out.
    const Quaternionf q[] = {Quaternionf(0, 0, 0, -1), Quaternionf(0.5f, -0.5f, 0.5f, 0.5f)};
    PackedBitVector v(PackedBitVectorForm::Quaternion);
    v.PackQuaternions(q, 2);
    ASSERT_EQ(8u, v.m_Data.size());
    const uint32_t word = uint32_t(v.m_Data[0]) | uint32_t(v.m_Data[1]) << 8 | uint32_t(v.m_Data[2]) << 16 | uint32_t(v.m_Data[3]) << 24;
    // L = 3 with the sign bit; x (index (L + 1) % 4) in 9 bits, y and z in 10.
    EXPECT_EQ(7u, word & 7u);
    // A component of 0 lies halfway along its scale: (0 + 1) * 255.5 = 255.5 is stored as 255, and
    // with 10 bits 511.5 is stored as 511.
    EXPECT_EQ(255u, (word >> 3) & 511u);
    EXPECT_EQ(511u, (word >> 12) & 1023u);
    EXPECT_EQ(511u, (word >> 22) & 1023u);
    Quaternionf out[2];
    ASSERT_TRUE(v.UnpackQuaternions(out));
    // The largest component is rebuilt from unit length. Here x decodes to about -0.00196 and y
    // and z to -0.00098, so w is -sqrt(1 - 5.7e-6), within 3e-6 of -1. The others may be off by
    // about one 9-bit step, 1 / 255.5.
    EXPECT_NEAR(-1.0f, out[0].w, 1e-5f);
    EXPECT_NEAR(0.0f, out[0].x, 0.004f);
    EXPECT_NEAR(0.5f, out[1].x, 0.004f);
    EXPECT_NEAR(-0.5f, out[1].y, 0.004f);
    EXPECT_NEAR(0.5f, out[1].w, 0.004f);
}

// The decode takes each component as code / (max / 2) - 1 with max 511 or
// 1023; every code of every slot, for each largest index and sign, reads
// bit for bit as that formula gives, also through a stride and a count.
TEST(PackedBitVector, QuaternionCodesDecodeExactlyAsTheirFormula)
{
    std::vector<uint32_t> words;
    // The header's low two bits are the largest component's index and the third is its sign.
    // Rotating the three codes lets each slot in turn take the plain counter, so each one sees its
    // full set of codes; 8 * 1024 * 3 gives 24576 words.
    for (uint32_t header = 0; header < 8; ++header)
        for (uint32_t code = 0; code < 1024; ++code)
            for (uint32_t rotate = 0; rotate < 3; ++rotate)
            {
                const uint32_t codes[3] = {code, (code * 7 + 3) & 1023, (code * 13 + 5) & 1023};
                uint32_t word = header;
                const uint32_t largest = header & 3;
                int shift = 3;
                for (uint32_t c = 0, j = 0; c < 4; ++c)
                {
                    if (c == largest)
                        continue;
                    // Slots follow component order, so the 9-bit one moves with the largest index.
                    // For largest 1 the order is x, z, w with 10, 9 and 10 bits at shifts 3, 13
                    // and 22; the total is always 3 + 29 = 32.
                    const int bits = c == (largest + 1) % 4 ? 9 : 10;
                    word |= (codes[(j++ + rotate) % 3] & ((1u << bits) - 1)) << shift;
                    shift += bits;
                }
                words.push_back(word);
            }
    PackedBitVector v(PackedBitVectorForm::Quaternion);
    // Fills the vector by hand, lowest byte first, because packing real rotations would not reach
    // every code.
    v.m_NumItems = uint32_t(words.size());
    v.m_Data.resize(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            v.m_Data[i * 4 + size_t(b)] = uint8_t(words[i] >> (8 * b));

    std::vector<Quaternionf> out(words.size());
    ASSERT_TRUE(v.UnpackQuaternions(out.data()));
    // The value sits between other fields, as in a keyframe, so that a wrong stride or an
    // oversized write damages time or the next value.
    struct Strided
    {
        float time;
        Quaternionf value;
        float pad[3];
    };
    // One element shorter than the stream, so a partial count is read. The two calls below split
    // it five from the end, which checks a start other than 0 and a join without gap or overlap.
    std::vector<Strided> strided(words.size() - 1, Strided{-7.0f, Quaternionf(9, 9, 9, 9), {}});
    ASSERT_TRUE(v.UnpackQuaternions(&strided[0].value, sizeof(Strided), 0, uint32_t(strided.size()) - 5));
    ASSERT_TRUE(v.UnpackQuaternions(&strided[strided.size() - 5].value, sizeof(Strided), uint32_t(strided.size()) - 5, 5));
    // Both requests reach one item past the end, the second through its start: 2 + (size - 1) =
    // size + 1.
    EXPECT_FALSE(v.UnpackQuaternions(out.data(), sizeof(Quaternionf), 0, uint32_t(words.size()) + 1));
    EXPECT_FALSE(v.UnpackQuaternions(out.data(), sizeof(Quaternionf), 2, uint32_t(words.size()) - 1));
    for (size_t i = 0; i < words.size(); ++i)
    {
        const uint32_t word = words[i];
        const int largest = int(word & 3);
        float q[4];
        float sum = 0.0f;
        int shift = 3;
        for (int c = 0; c < 4; ++c)
        {
            if (c == largest)
                continue;
            const int bits = c == (largest + 1) % 4 ? 9 : 10;
            const uint32_t max = (1u << bits) - 1;
            // The steps must stay in this order to match bit for bit: divide by half the maximum,
            // then subtract 1. Code 0 gives -1 and the top code, such as 511 / 255.5 - 1, gives 1.
            // The sum is also order-dependent, since float addition is not associative.
            q[c] = float((word >> shift) & max) / (float(max) / 2.0f) - 1.0f;
            sum += q[c] * q[c];
            shift += bits;
        }
        // Many of these words describe no unit quaternion: the three squares can add up to 3, and
        // without the clamp the square root would be NaN.
        q[largest] = std::sqrt(std::max(0.0f, 1.0f - sum));
        if ((word & 4) != 0)
            q[largest] = -q[largest];
        const float got[4] = {out[i].x, out[i].y, out[i].z, out[i].w};
        // Comparing bytes is stricter than comparing floats: when the clamp gives 0 and the sign
        // bit is set, the result is -0.0f, which == would accept as 0.0f.
        ASSERT_EQ(0, std::memcmp(q, got, sizeof(q))) << "word " << word;
        if (i < strided.size())
        {
            ASSERT_EQ(0, std::memcmp(&out[i], &strided[i].value, sizeof(Quaternionf))) << "word " << word;
            ASSERT_EQ(-7.0f, strided[i].time);
        }
    }
}

// Stored counts that the bytes cannot hold, or bit sizes above 32, are refused
// before anything is written.
TEST(PackedBitVector, UnpackRefusesDataShorterThanItsCounts)
{
    // Each row breaks one rule. Nine 8-bit items need 9 bytes but have 8; 33 and 255 bits would
    // fit the bytes given, so the size itself must be refused; start 2 plus 3 passes 4 items. For
    // the huge count, rounding bits up to bytes in 32 bits would wrap: 0xFFFFFFFF + 7 is 6, or
    // zero bytes.
    struct Case
    {
        const char* name;
        uint32_t items;
        uint8_t bits;
        size_t bytes;
        uint32_t first;
        int count;
    } cases[] = {
        {"items beyond the data", 9, 8, 8, 0, -1},
        {"bit size 33", 1, 33, 8, 0, -1},
        {"bit size 255", 1, 255, 64, 0, -1},
        {"range past the last value", 4, 8, 4, 2, 3},
        {"huge count", 0xFFFFFFFFu, 1, 4, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PackedBitVector v;
        v.m_NumItems = c.items;
        v.m_BitSize = c.bits;
        v.m_Range = 1.0f;
        v.m_Data.assign(c.bytes, 0xAB);
        std::vector<float> out(8, -7.0f);
        EXPECT_FALSE(v.UnpackFloats(out.data(), 1, 4, c.first, c.count));
        for (float f : out)
            EXPECT_EQ(-7.0f, f);
    }
    PackedBitVector quaternions(PackedBitVectorForm::Quaternion);
    quaternions.m_NumItems = 3;
    // Three quaternions need 12 bytes, so 11 falls short by one.
    quaternions.m_Data.assign(11, 0);
    Quaternionf q[3];
    EXPECT_FALSE(quaternions.UnpackQuaternions(q));
}

// Stored forms: 20 bytes for an empty float vector, 12 for an integer one,
// padding before m_BitSize; the swapped stream reverses words but not bits.
TEST(PackedBitVector, StreamFormsPadTheDataAndKeepBitsInEitherByteOrder)
{
    PackedBitVector empty;
    // The float form is 8 bytes longer than the integer form, the size of its two extra floats,
    // m_Range and m_Start.
    EXPECT_EQ(20u, WriteBytes(empty).size());
    PackedBitVector emptyInts(PackedBitVectorForm::Int);
    EXPECT_EQ(12u, WriteBytes(emptyInts).size());
    CompressedMesh emptyMesh;
    EXPECT_EQ(164u, WriteBytes(emptyMesh).size());

    const uint32_t values[] = {255, 1, 2, 3, 4};
    PackedBitVector five(PackedBitVectorForm::Int);
    five.PackInts(values, 5);
    ASSERT_EQ(5u, five.m_Data.size());
    const std::vector<uint8_t> bytes = WriteBytes(five);
    ASSERT_EQ(20u, bytes.size());
    // In order: item count, byte count, five data bytes, three of padding up to a multiple of
    // four, then the bit size and its own three bytes of padding.
    EXPECT_EQ((std::vector<uint8_t>{5, 0, 0, 0, 5, 0, 0, 0, 255, 1, 2, 3, 4, 0, 0, 0, 8, 0, 0, 0}), bytes);

    const uint32_t eight[] = {1, 2, 3, 4, 5, 6, 7, 200};
    PackedBitVector noFill(PackedBitVectorForm::Int);
    noFill.PackInts(eight, 8);
    // The eight values take 8 bits each because of the 200, so the data already ends on a multiple
    // of four and gets no padding.
    EXPECT_EQ(12u + 8u, WriteBytes(noFill).size());

    const std::vector<uint8_t> swapped = WriteBytes(five, SwappedByteOrderOption);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 5, 0, 0, 0, 5, 255, 1, 2, 3, 4, 0, 0, 0, 8, 0, 0, 0}), swapped);
    PackedBitVector back(PackedBitVectorForm::Int);
    ReadBytesInto<ReadSwappedTransfer>(swapped, back);
    EXPECT_EQ(5u, back.m_NumItems);
    EXPECT_EQ(DataOf(five), DataOf(back));
    // Reading must allocate exactly what the stream holds, with no spare capacity.
    EXPECT_EQ(back.m_Data.size(), back.m_Data.capacity());
}

// Key times, quaternion values and 6-bit slopes of rotation curves.
TEST(CompressedAnimationCurve, TimesValuesAndSlopesRoundTrip)
{
    // Times are stored as differences in whole hundredths, cut down and not rounded: 0.018 comes
    // back as 0.01. A negative first time is stored as 0, so the curve starting at -1 comes back
    // one second later, as 0, 1, 2.
    struct Case
    {
        std::vector<float> times;
        std::vector<uint32_t> stored;
        std::vector<float> back;
    } cases[] = {
        {{0.0f, 0.5f, 1.25f}, {0, 50, 75}, {0.0f, 0.5f, 1.25f}},
        {{0.003f, 0.018f}, {0, 1}, {0.0f, 0.01f}},
        {{-1.0f, 0.0f, 1.0f}, {0, 100, 100}, {0.0f, 1.0f, 2.0f}},
    };
    for (const Case& c : cases)
    {
        QuaternionCurve curve;
        curve.m_Path = "Root/Arm";
        for (float t : c.times)
            curve.m_Curve.m_Curve.push_back(KeyframeQuaternion(t, Quaternionf(0, 0, 0, 1)));
        CompressedAnimationCurve compressed;
        compressed.CompressQuaternionCurve(curve);
        std::vector<uint32_t> stored(compressed.m_Times.m_NumItems);
        ASSERT_TRUE(compressed.m_Times.UnpackInts(stored.data()));
        EXPECT_EQ(c.stored, stored);
        QuaternionCurve back;
        compressed.DecompressQuaternionCurve(back);
        ASSERT_EQ(c.back.size(), back.m_Curve.m_Curve.size());
        for (size_t i = 0; i < c.back.size(); ++i)
            EXPECT_NEAR(c.back[i], back.m_Curve.m_Curve[i].time, 1e-5f);
        EXPECT_EQ("Root/Arm", std::string(back.m_Path.c_str()));
    }

    QuaternionCurve curve;
    KeyframeQuaternion a(0.0f, Quaternionf(0, 0, 0, 1));
    KeyframeQuaternion b(1.0f, Quaternionf(0, 0.6f, 0, 0.8f));
    a.inSlope = a.outSlope = Quaternionf(0, 0, 0, 1);
    b.inSlope = b.outSlope = Quaternionf(0.5f, 0, 1, 0);
    curve.m_Curve.m_Curve = {a, b};
    CompressedAnimationCurve equalSlopes;
    equalSlopes.CompressQuaternionCurve(curve);
    // In and out slopes are equal in both keys, so one set serves for both: 2 keys * 4 components
    // = 8 values.
    EXPECT_EQ(8u, equalSlopes.m_Slopes.m_NumItems);
    QuaternionCurve back;
    equalSlopes.DecompressQuaternionCurve(back);
    ASSERT_EQ(2u, back.m_Curve.m_Curve.size());
    const KeyframeQuaternion& key = back.m_Curve.m_Curve[1];
    EXPECT_NEAR(0.6f, key.value.y, 0.004f);
    EXPECT_NEAR(0.8f, key.value.w, 0.004f);
    // Slopes over [0, 1] in 6 bits: multiples of 1/63.
    EXPECT_NEAR(32.0f / 63.0f, key.inSlope.x, 1e-6f);
    EXPECT_EQ(key.inSlope.x, key.outSlope.x);

    // NaN must count as a difference. A test such as abs(a - b) > tolerance is false for NaN and
    // would drop the out slopes; stored apart, they make 2 keys * 2 slopes * 4 components = 16.
    curve.m_Curve.m_Curve[0].outSlope.y = std::nanf("");
    CompressedAnimationCurve nanSlope;
    nanSlope.CompressQuaternionCurve(curve);
    EXPECT_EQ(16u, nanSlope.m_Slopes.m_NumItems);
}

// Long curves, with in and out slopes stored apart, decode key for key as the
// record's own unpacked runs say: times summed from the differences, values
// and both slopes of the right key.
TEST(CompressedAnimationCurve, KeysMatchTheRecordsRunsWhateverTheLength)
{
    for (int keyCount : {1, 60, 300})
    {
        QuaternionCurve curve;
        curve.m_Path = "Spine";
        for (int k = 0; k < keyCount; ++k)
        {
            const float angle = 0.05f * float(k);
            // A thirtieth of a second is no whole number of hundredths, so the expected times
            // below are taken from the stored differences, not from this curve.
            KeyframeQuaternion key(float(k) / 30.0f, Quaternionf(0.0f, std::sin(angle), 0.0f, std::cos(angle)));
            key.inSlope = Quaternionf(0.0f, std::cos(angle), 0.0f, -std::sin(angle));
            key.outSlope = Quaternionf(0.5f, -std::cos(angle), 0.25f, std::sin(angle));
            curve.m_Curve.m_Curve.push_back(key);
        }
        CompressedAnimationCurve compressed;
        compressed.CompressQuaternionCurve(curve);
        ASSERT_EQ(8u * uint32_t(keyCount), compressed.m_Slopes.m_NumItems);
        const size_t count = size_t(keyCount);
        std::vector<uint32_t> differences(count);
        std::vector<Quaternionf> values(count);
        std::vector<float> slopes(count * 8);
        ASSERT_TRUE(compressed.m_Times.UnpackInts(differences.data()));
        ASSERT_TRUE(compressed.m_Values.UnpackQuaternions(values.data()));
        ASSERT_TRUE(compressed.m_Slopes.UnpackFloats(slopes.data(), 1, 4, 0, -1));

        QuaternionCurve back;
        // Starts with three stale keys: the decode must shrink the list for one key and grow it
        // for 60 or 300, not append.
        back.m_Curve.m_Curve.resize(3);
        compressed.DecompressQuaternionCurve(back);
        ASSERT_EQ(size_t(keyCount), back.m_Curve.m_Curve.size());
        uint32_t hundredths = 0;
        for (size_t i = 0; i < size_t(keyCount); ++i)
        {
            const KeyframeQuaternion& key = back.m_Curve.m_Curve[i];
            hundredths += differences[i];
            // The sum is kept in whole hundredths and scaled once per key; adding float steps
            // would gather rounding errors and miss this exact match.
            EXPECT_EQ(float(hundredths) * 0.01f, key.time);
            EXPECT_EQ(0, std::memcmp(&values[i], &key.value, sizeof(Quaternionf)));
            EXPECT_EQ(0, std::memcmp(&slopes[4 * i], &key.inSlope, sizeof(Quaternionf)));
            // The in slopes of all keys come first, then the out slopes. With 60 keys, the out
            // slope of key 2 starts at 4 * 60 + 8 = 248.
            EXPECT_EQ(0, std::memcmp(&slopes[4 * size_t(keyCount) + 4 * i], &key.outSlope, sizeof(Quaternionf)));
            // The slopes span -1 to 1 in 63 steps of about 0.032, so 0.05 allows for the rounding
            // but not for a slope taken from a wrong component.
            EXPECT_NEAR(curve.m_Curve.m_Curve[i].outSlope.x, key.outSlope.x, 0.05f);
        }
    }
}

// Unequal time and value counts, or slope counts that are neither 4n nor 8n,
// log an error naming the path and read only what fits.
TEST(CompressedAnimationCurve, DamagedRecordsReadTheKeysThatFit)
{
    QuaternionCurve curve;
    curve.m_Path = "Hips/Tail";
    for (float t : {0.0f, 1.0f, 2.0f})
        curve.m_Curve.m_Curve.push_back(KeyframeQuaternion(t, Quaternionf(0, 0, 0, 1)));
    CompressedAnimationCurve compressed;
    compressed.CompressQuaternionCurve(curve);

    CompressedAnimationCurve fewerValues = compressed;
    const Quaternionf two[] = {Quaternionf(0, 0, 0, 1), Quaternionf(0, 0, 0, 1)};
    // Leaves three times against two values, so the shorter run decides how many keys are read.
    fewerValues.m_Values.PackQuaternions(two, 2);
    {
        SerializeLogCapture log;
        QuaternionCurve back;
        fewerValues.DecompressQuaternionCurve(back);
        EXPECT_EQ(2u, back.m_Curve.m_Curve.size());
        // Its 12 slope values fit neither 4 nor 8 per key of the 2 read: still one error.
        ASSERT_EQ(1u, log.Messages().size());
        EXPECT_NE(std::string::npos, log.Messages()[0].find("Hips/Tail"));
    }
    // Zero-bit time differences claim no bytes, whatever their count: only
    // the keys the values hold are read, without sizing anything by the count.
    CompressedAnimationCurve endlessTimes = compressed;
    endlessTimes.m_Times.m_NumItems = 0xFFFFFFF0u;
    endlessTimes.m_Times.m_BitSize = 0;
    endlessTimes.m_Times.m_Data.clear();
    {
        SerializeLogCapture log;
        QuaternionCurve back;
        endlessTimes.DecompressQuaternionCurve(back);
        ASSERT_EQ(3u, back.m_Curve.m_Curve.size());
        // Differences of zero bits all read as 0, so the last key lands at time 0 instead of 2.
        EXPECT_EQ(0.0f, back.m_Curve.m_Curve[2].time);
        EXPECT_EQ(1u, log.Count("Hips/Tail"));
    }
    CompressedAnimationCurve oddSlopes = compressed;
    const float five[] = {0, 1, 2, 3, 4};
    // Three keys call for 12 or 24 slope values, and five match neither. The keys are still read,
    // with their slopes left at zero.
    oddSlopes.m_Slopes.PackFloats(five, 1, 4, 5, 6, false);
    {
        SerializeLogCapture log;
        QuaternionCurve back;
        oddSlopes.DecompressQuaternionCurve(back);
        ASSERT_EQ(3u, back.m_Curve.m_Curve.size());
        EXPECT_EQ(0.0f, back.m_Curve.m_Curve[2].outSlope.w);
        EXPECT_EQ(1u, log.Count("Hips/Tail"));
    }
}
