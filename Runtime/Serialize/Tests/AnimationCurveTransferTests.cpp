/*
 * Checks how an AnimationCurve is stored and read back by the native, byte-swapped and
 * type-checked readers, and how a type tree describes it. Byte-stream tests write with WriteBytes,
 * compare against words spelled out by hand and read with ReadBytesInto. Type-checked tests wrap
 * the curve in Holder, build a tree from the object they write and pass tree and bytes to
 * SafeReadFields. StoredCurve and KeyWithoutOutSlope stand for older layouts, whose trees describe
 * fewer fields than the curve being filled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "Runtime/Serialize/AnimationCurveTransfer.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
// Makes the curve a named field of a root object, which gives it a type-tree node of its own. Real
// and StoredCurve holders share the field name "curve" and the root name "Holder", so a tree built
// from one can be matched against the other.
template<class Curve>
struct Holder
{
    Curve curve;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
    }
};
using CurveHolder = Holder<AnimationCurve>;

// A curve as an older writer stored it: keys of another layout, and the
// rotation order only when the writer had it.
template<class Key, bool kWithRotationOrder>
struct StoredCurve
{
    dynamic_array<Key, kMemAnimation> keys;
    // These differ from a fresh curve's 2, 2 and 4, so a read that yields 1, 0 or 1 took it from
    // the stream, and a rotation order of 4 means the field was left alone.
    int32_t pre = 1, post = 0, order = 1;
    static const char* GetTypeString() { return "AnimationCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(keys, "m_Curve", FieldMetaFlags(1));
        transfer.Transfer(pre, "m_PreInfinity", FieldMetaFlags(1));
        transfer.Transfer(post, "m_PostInfinity", FieldMetaFlags(1));
        if constexpr (kWithRotationOrder)
            transfer.Transfer(order, "m_RotationOrder", FieldMetaFlags(1));
    }
};

// A key as a writer stored it without its out-slope.
struct KeyWithoutOutSlope
{
    float time = 0, value = 0, inSlope = 0;
    static const char* GetTypeString() { return "Keyframe"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(time, "time");
        transfer.Transfer(value, "value");
        transfer.Transfer(inSlope, "inSlope");
    }
};

Keyframe Key(float time, float value, float in, float out)
{
    Keyframe key(time, value);
    key.inSlope = in;
    key.outSlope = out;
    return key;
}

AnimationCurve ThreeKeys()
{
    AnimationCurve curve;
    curve.m_Curve.push_back(Key(0.0f, 1.0f, 0.0f, -2.0f));
    curve.m_Curve.push_back(Key(0.5f, 0.25f, -1.0f, -1.0f));
    curve.m_Curve.push_back(Key(1.0f, 0.0f, 0.5f, 0.0f));
    curve.m_PreInfinity = 0;
    curve.m_PostInfinity = 1;
    curve.m_RotationOrder = 3;
    return curve;
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    // Emits the least significant byte first whatever the host's order: 0x01020304 becomes 04 03
    // 02 01.
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(word >> (8 * i)));
    return bytes;
}

uint32_t Bits(float value)
{
    uint32_t bits;
    // Copies the bit pattern, since a cast would convert the number: 0.25f gives 0x3E800000, where
    // uint32_t(0.25f) is 0.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

bool SameCurve(const AnimationCurve& a, const AnimationCurve& b)
{
    // The counts are compared first because the memcmp below takes its length from a alone and
    // would run past a shorter b.
    if (a.GetKeyCount() != b.GetKeyCount() || a.m_PreInfinity != b.m_PreInfinity ||
        a.m_PostInfinity != b.m_PostInfinity || a.m_RotationOrder != b.m_RotationOrder)
        return false;
    // Compares bits, not numbers, so 0.0f and -0.0f count as different.
    return std::memcmp(a.m_Curve.data(), b.m_Curve.data(), sizeof(Keyframe) * size_t(a.GetKeyCount())) == 0;
}
}

// The layout written out by hand: a round trip alone would hide a mistake
// the writer and the readers make the same way.
TEST(AnimationCurveTransfer, StoredBytesFollowTheLayout)
{
    AnimationCurve empty;
    EXPECT_EQ(WriteBytes(empty), Words({0, 2, 2, 4}));

    AnimationCurve three = ThreeKeys();
    const std::vector<uint8_t> bytes = WriteBytes(three);
    // 4 bytes of count, 3 keys of 16 bytes and 3 settings of 4 bytes: 4 + 48 + 12 = 64.
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes, Words({3, Bits(0.0f), Bits(1.0f), Bits(0.0f), Bits(-2.0f), Bits(0.5f), Bits(0.25f), Bits(-1.0f),
                            Bits(-1.0f), Bits(1.0f), Bits(0.0f), Bits(0.5f), Bits(0.0f), 0, 1, 3}));
}

TEST(AnimationCurveTransfer, NativeSwappedAndTypeCheckedReadsGiveTheSameCurve)
{
    AnimationCurve original = ThreeKeys();
    // A 16-byte key cannot lie within one 8-byte block, so the first size makes reads carry on
    // across block ends; 256 holds the whole 64-byte curve at once.
    for (uint64_t blockSize : {uint64_t(8), uint64_t(256)})
    {
        SCOPED_TRACE(blockSize);
        AnimationCurve native;
        // Starts true so that the check below passes only if the read reports success itself.
        bool error = true;
        EXPECT_EQ(ReadBytesInto<ReadTransfer>(WriteBytes(original, kNoTransferOptions, blockSize), native,
                                              kNoTransferOptions, blockSize, &error),
                  64u);
        EXPECT_FALSE(error);
        EXPECT_TRUE(SameCurve(native, original));

        AnimationCurve swapped;
        ReadBytesInto<ReadSwappedTransfer>(WriteBytes(original, SwappedByteOrderOption, blockSize), swapped,
                                           kNoTransferOptions, blockSize, &error);
        EXPECT_FALSE(error);
        EXPECT_TRUE(SameCurve(swapped, original));
    }

    CurveHolder holder{original};
    TypeTree tree;
    BuildTypeTree(holder, tree, "Holder");
    CurveHolder safe;
    SafeReadFields(WriteFields(holder), tree, safe, "Holder");
    EXPECT_TRUE(SameCurve(safe.curve, original));
}

// Every read ends with both caches empty, so the next evaluation sees the
// new keys and not the segment cached before.
TEST(AnimationCurveTransfer, ReadInvalidatesTheEvaluationCache)
{
    AnimationCurve curve;
    curve.m_Curve.push_back(Keyframe(0.0f, 5.0f));
    curve.m_Curve.push_back(Keyframe(1.0f, 5.0f));
    // Evaluating first fills the cache with a flat segment at 5; a read that left it in place
    // would make the second evaluation return 5 again.
    EXPECT_FLOAT_EQ(curve.Evaluate(0.5f), 5.0f);
    AnimationCurve source = ThreeKeys();
    ReadBytesInto<ReadTransfer>(WriteBytes(source), curve);
    // Time 0.5 falls on the middle key of ThreeKeys, so the result is that key's value.
    EXPECT_FLOAT_EQ(curve.Evaluate(0.5f), 0.25f);
}

// The curve's nodes as the type-tree back end lays them out under its owner.
TEST(AnimationCurveTransfer, TypeTreeNodesFollowTheLayout)
{
    CurveHolder holder;
    TypeTree tree;
    BuildTypeTree(holder, tree, "Holder");
    // Rows are in tree order, parents before children. A byte size of -1 goes with the array and
    // the nodes that enclose it, while a Keyframe is fixed at 4 floats * 4 bytes = 16.
    const struct
    {
        int level;
        const char* type;
        const char* name;
        int byteSize;
        int version;
        bool array;
        uint32_t metaFlag;
    } kNodes[] = {
        {1, "AnimationCurve", "curve", -1, 2, false, 0},
        {2, "vector", "m_Curve", -1, 1, false, 1},
        {3, "Array", "Array", -1, 1, true, 1},
        {4, "int", "size", 4, 1, false, 1},
        {4, "Keyframe", "data", 16, 1, false, 1},
        {5, "float", "time", 4, 1, false, 1},
        {5, "float", "value", 4, 1, false, 1},
        {5, "float", "inSlope", 4, 1, false, 1},
        {5, "float", "outSlope", 4, 1, false, 1},
        {2, "int", "m_PreInfinity", 4, 1, false, 1},
        {2, "int", "m_PostInfinity", 4, 1, false, 1},
        {2, "int", "m_RotationOrder", 4, 1, false, 1},
    };
    // Node 0 is the root Holder, which the table leaves out: 12 rows make 13 nodes. The assert
    // stops the test before the loop could index past a shorter tree.
    ASSERT_EQ(tree.NodeCount(), int(std::size(kNodes)) + 1);
    for (size_t i = 0; i < std::size(kNodes); ++i)
    {
        const int index = int(i) + 1;
        const TypeTreeNode& node = tree.NodeAt(index);
        SCOPED_TRACE(tree.FieldName(index));
        EXPECT_EQ(node.m_Level, kNodes[i].level);
        EXPECT_STREQ(tree.TypeName(index), kNodes[i].type);
        EXPECT_STREQ(tree.FieldName(index), kNodes[i].name);
        EXPECT_EQ(node.m_ByteSize, kNodes[i].byteSize);
        EXPECT_EQ(node.m_Version, kNodes[i].version);
        EXPECT_EQ(node.m_IsArray != 0, kNodes[i].array);
        EXPECT_EQ(node.m_MetaFlag, kNodes[i].metaFlag);
    }
}

// Fields missing from the stored form: the curve's fields keep their
// in-memory values, a key's fields stay 0 in the keys the read added.
TEST(AnimationCurveTransfer, FieldsMissingFromTheStoredFormKeepTheirValues)
{
    {
        SCOPED_TRACE("no rotation order");
        Holder<StoredCurve<Keyframe, false>> old;
        old.curve.keys.push_back(Keyframe(0.0f, 1.0f));
        old.curve.keys.push_back(Keyframe(2.0f, 3.0f));
        TypeTree tree;
        BuildTypeTree(old, tree, "Holder");
        CurveHolder read;
        SafeReadFields(WriteFields(old), tree, read, "Holder");
        EXPECT_EQ(read.curve.GetKeyCount(), 2);
        EXPECT_FLOAT_EQ(read.curve.GetKey(1).value, 3.0f);
        // 1 and 0 come from the stream and replace the defaults of 2; the rotation order has no
        // stored node and stays at 4.
        EXPECT_EQ(read.curve.m_PreInfinity, 1);
        EXPECT_EQ(read.curve.m_PostInfinity, 0);
        EXPECT_EQ(read.curve.m_RotationOrder, 4);
    }
    {
        SCOPED_TRACE("keys without an out-slope");
        Holder<StoredCurve<KeyWithoutOutSlope, true>> old;
        // Key i holds time i, value 1 + 2i and in-slope 2 + 2i, the formulas the loop below
        // checks.
        old.curve.keys.push_back({0.0f, 1.0f, 2.0f});
        old.curve.keys.push_back({1.0f, 3.0f, 4.0f});
        TypeTree tree;
        BuildTypeTree(old, tree, "Holder");
        CurveHolder read;
        read.curve.m_Curve.push_back(Key(9.0f, 9.0f, 9.0f, 9.0f)); // replaced by the read
        SafeReadFields(WriteFields(old), tree, read, "Holder");
        ASSERT_EQ(read.curve.GetKeyCount(), 2);
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(read.curve.GetKey(i).time, float(i));
            EXPECT_FLOAT_EQ(read.curve.GetKey(i).value, 1.0f + 2.0f * float(i));
            EXPECT_FLOAT_EQ(read.curve.GetKey(i).inSlope, 2.0f + 2.0f * float(i));
        }
        // The first key was there before and keeps its out-slope; the second
        // was added by the read and its missing field is 0.
        EXPECT_EQ(read.curve.GetKey(0).outSlope, 9.0f);
        EXPECT_EQ(read.curve.GetKey(1).outSlope, 0.0f);
        EXPECT_EQ(read.curve.m_RotationOrder, 1);
    }
}

// A key count past the bytes left (or negative) is refused with the reader's
// error instead of sizing the key array from it.
TEST(AnimationCurveTransfer, KeyCountBeyondTheDataIsRefused)
{
    // A million keys would need 16,000,000 bytes; 0x7FFFFFFF is the largest signed count and
    // 0xFFFFFFFF is -1 when signed; 2 keys need 32 bytes where 16 follow.
    for (uint32_t count : {uint32_t(1000000), uint32_t(0x7FFFFFFF), uint32_t(0xFFFFFFFF), uint32_t(2)})
    {
        SCOPED_TRACE(count);
        AnimationCurve curve = ThreeKeys();
        bool error = false;
        // One key's bytes follow: a count of 2 is short too.
        std::vector<uint8_t> bytes = Words({count, 0, 0, 0, 0});
        ReadBytesInto<ReadTransfer>(bytes, curve, kNoTransferOptions, 256, &error);
        EXPECT_TRUE(error);
        // The curve held three keys before the read, so a refused count also empties the array and
        // leaves no old keys behind.
        EXPECT_EQ(curve.GetKeyCount(), 0);

        AnimationCurve swapped = ThreeKeys();
        std::vector<uint8_t> swappedBytes = bytes;
        // Reverses each 4-byte word, so 1000000 goes from 40 42 0F 00 to 00 0F 42 40 and the
        // swapped reader sees the same count.
        for (size_t i = 0; i + 3 < swappedBytes.size(); i += 4)
            std::swap(swappedBytes[i], swappedBytes[i + 3]), std::swap(swappedBytes[i + 1], swappedBytes[i + 2]);
        // Cleared again, or the first read's error would satisfy the next check.
        error = false;
        ReadBytesInto<ReadSwappedTransfer>(swappedBytes, swapped, kNoTransferOptions, 256, &error);
        EXPECT_TRUE(error);
        EXPECT_LE(swapped.GetKeyCount(), 0);
    }
}
