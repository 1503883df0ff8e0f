/*
 * Writes small object graphs through BlobWriteTransfer and checks the resulting bytes, either at
 * exact positions or by casting an aligned copy back to the record type and following its
 * references. Each record lists its fields in Transfer, and the same body serves both BlobSize,
 * which measures a block, and the writer, which fills it. Most tests go through WriteBlob, which
 * picks the flags, the platform, de-duplication and one of two writing paths that must agree byte
 * for byte. The expected numbers rest on the field order and alignment of the records declared
 * here, so changing a record means working its positions out again.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Serialize/BlobWriteTransfer.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
// Scalars only (blob size 16: records align to 8).
struct Leaf
{
    // The fields land at 0, 4, 8 and 9, so 10 bytes are used and the blob block rounds up to 16.
    // The C++ struct takes only 12. The tests reach a Leaf in a blob through a reference of its
    // own, so this difference in size shifts nothing when it is read in place.
    int32_t a = 0;
    float b = 0.0f;
    uint8_t c = 0;
    bool d = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(a);
        TRANSFER(b);
        TRANSFER(c);
        TRANSFER(d);
    }
};

// A record that holds references: a vector, an int array and a leaf.
struct Node
{
    // With 8-byte offsets the fields sit at 0 (v), 16 (count), 24 (values) and 32 (leaf). They end
    // at 40, and the 16-byte alignment of the vector rounds the block up to 48.
    Float4 v;
    uint32_t count = 0;
    OffsetPtr<int32_t> values;
    OffsetPtr<Leaf> leaf;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order of these calls decides the order in the blob, so it has to match the order in
        // which the members are declared. Swapping two calls would still write a blob, but casting
        // it back to Node would read the wrong fields.
        TRANSFER(v);
        TRANSFER(count);
        // The array carries no length of its own: count says how many elements are written, and a
        // reader needs the same number to know where to stop. The two must be set together.
        TRANSFER_OFFSET_ARRAY(values, count);
        TRANSFER(leaf);
    }
};

// With 8-byte offsets the references are at 24, 32, 48 and 64, and the counts at 40 and 56. With
// 4-byte offsets they are at 24, 32, 40 and 48, and the counts at 36 and 44. The position checks
// in the tests below use these numbers directly.
struct Root
{
    Float4 position;
    int32_t id = 0;
    OffsetPtr<Node> first;
    OffsetPtr<Leaf> second;
    uint32_t nodeCount = 0;
    OffsetPtr<OffsetPtr<Node>> nodes;
    uint32_t byteCount = 0;
    OffsetPtr<uint8_t> bytes;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(position);
        TRANSFER(id);
        TRANSFER(first);
        TRANSFER(second);
        TRANSFER(nodeCount);
        TRANSFER_OFFSET_ARRAY(nodes, nodeCount);
        TRANSFER(byteCount);
        TRANSFER_OFFSET_ARRAY(bytes, byteCount);
    }
};
// The blob of a record on a 64-bit target mirrors its memory layout, which
// reading a blob back in place relies on.
static_assert(sizeof(Node) == 48 && sizeof(Root) == 80, "test records must keep the blob layout");

// The finished bytes are copied out of the destination together with the writer's error state, so
// a test can inspect both after the writer and its destination are gone.
struct Blob
{
    std::vector<uint8_t> bytes;
    bool error = false;
};

// TransferRoot, or the general body walk that Transfer on a fresh writer
// runs (the path de-duplication takes).
enum class BlobWritePath
{
    kRoot,
    kWalk,
};

// Runs one complete write into a destination supplied by the caller, which lets a test prepare its
// contents or its storage first. The result holds the whole destination, so any bytes that were
// there before the write are part of it too.
template<class T>
Blob WriteBlobInto(BlobWriteTransfer::Destination& destination, T& root, TransferOptions flags, int32_t platform,
                   bool deduplicate, BlobWritePath path)
{
    BlobWriteTransfer writer(destination, flags, platform);
    // De-duplication is set before the first field is transferred, so the setting covers the whole
    // blob rather than a part of it.
    writer.SetDeduplicate(deduplicate);
    if (path == BlobWritePath::kRoot)
        writer.TransferRoot(root);
    else
        writer.Transfer(root);
    // Each block that was opened must be closed by the time the root is done, including after a
    // refused write. A non-fatal check is used because gtest's ASSERT macros need a function that
    // returns void.
    EXPECT_EQ(0u, writer.OpenBlockCount());
    return Blob{std::vector<uint8_t>(destination.begin(), destination.end()), writer.HadError()};
}

// Starts from a destination holding only the prefix, which is empty by default. The default
// platform -2 uses 8-byte offsets, which is what the tests that cast a blob back to a record
// depend on.
template<class T>
Blob WriteBlob(T& root, TransferOptions flags = kNoTransferOptions, int32_t platform = -2, bool deduplicate = false,
               BlobWritePath path = BlobWritePath::kRoot, std::vector<uint8_t> prefix = {})
{
    BlobWriteTransfer::Destination destination(prefix.begin(), prefix.end());
    return WriteBlobInto(destination, root, flags, platform, deduplicate, path);
}

// Returns the stored distance, not a position: the target is at `position` plus the result. A
// 4-byte offset is widened with its sign. The bytes are taken in the host's order, so this suits
// blobs written without swapping; the byte order test compares raw bytes instead.
int64_t ReadOffset(const std::vector<uint8_t>& bytes, size_t position, int width)
{
    if (width == 8)
    {
        int64_t value;
        std::memcpy(&value, bytes.data() + position, 8);
        return value;
    }
    int32_t value;
    std::memcpy(&value, bytes.data() + position, 4);
    return value;
}

// Copies the value out instead of casting the address, because the vector's storage promises no
// alignment beyond that of its allocation, and a cast would also break the aliasing rules. The
// caller must keep position + sizeof(T) within the blob.
template<class T>
T ReadAt(const std::vector<uint8_t>& bytes, size_t position)
{
    T value;
    std::memcpy(&value, bytes.data() + position, sizeof(T));
    return value;
}

// A full graph whose records stay put while pointers refer to them.
struct Graph
{
    // The references lead to sibling members of this object, and a copied OffsetPtr keeps its
    // target. A copy of a Graph would therefore still refer to the members of the one it was
    // copied from, so tests build one and use it where it stands.
    Root root;
    Node first, other;
    Leaf firstLeaf, secondLeaf, otherLeaf;
    // The odd lengths force padding. Three ints take 12 bytes and five take 20, so in both cases 4
    // bytes must be skipped before the 8-aligned leaf that follows in the blob.
    int32_t firstValues[3] = {10, 20, 30};
    int32_t otherValues[5] = {-1, -2, -3, -4, -5};
    OffsetPtr<Node> nodeRefs[2];
    uint8_t byteValues[3] = {7, 8, 9};

    Graph()
    {
        root.position = Float4{1.0f, 2.0f, 3.0f, 4.0f};
        root.id = 42;
        first.v = Float4{5.0f, 6.0f, 7.0f, 8.0f};
        first.count = 3;
        first.values.Set(firstValues);
        firstLeaf = Leaf{11, 1.5f, 200, true};
        first.leaf.Set(&firstLeaf);
        secondLeaf = Leaf{22, -2.5f, 3, false};
        other.v = Float4{-1.0f, -2.0f, -3.0f, -4.0f};
        other.count = 5;
        other.values.Set(otherValues);
        otherLeaf = Leaf{33, 0.25f, 9, true};
        other.leaf.Set(&otherLeaf);

        root.first.Set(&first);
        root.second.Set(&secondLeaf);
        // The first node is already the target of root.first and is named again here as the second
        // element. Without de-duplication the writer has to emit it twice, which the depth-first
        // test checks.
        nodeRefs[0].Set(&other);
        nodeRefs[1].Set(&first);
        root.nodeCount = 2;
        root.nodes.Set(nodeRefs);
        root.byteCount = 3;
        root.bytes.Set(byteValues);
    }
};

// Two null references count as equal, and a null never equals a leaf. Floats are compared exactly
// since the writer is expected to carry their bits over unchanged.
bool SameLeaf(const Leaf* a, const Leaf* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return a->a == b->a && a->b == b->b && a->c == b->c && a->d == b->d;
}

bool SameFloat4(const Float4& a, const Float4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Follows the leaf reference and the values of both nodes. The counts are compared before the
// loop, so neither array is read past its end, and a node with count 0 may have a null values
// reference because the loop never touches it.
bool SameNode(const Node* a, const Node* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    if (!SameFloat4(a->v, b->v) || a->count != b->count || !SameLeaf(a->leaf.Get(), b->leaf.Get()))
        return false;
    for (uint32_t i = 0; i < a->count; ++i)
    {
        if (a->values[i] != b->values[i])
            return false;
    }
    return true;
}

// Compares by following the references of both graphs.
void ExpectSameGraph(const Root& expected, const Root& actual)
{
    EXPECT_TRUE(SameFloat4(expected.position, actual.position));
    EXPECT_EQ(expected.id, actual.id);
    EXPECT_TRUE(SameNode(expected.first.Get(), actual.first.Get()));
    EXPECT_TRUE(SameLeaf(expected.second.Get(), actual.second.Get()));
    // The counts are fatal checks because the loops below index both graphs by the expected count.
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(expected.nodeCount, actual.nodeCount);
    for (uint32_t i = 0; i < expected.nodeCount; ++i)
        EXPECT_TRUE(SameNode(expected.nodes[i].Get(), actual.nodes[i].Get())) << "node " << i;
    ASSERT_EQ(expected.byteCount, actual.byteCount);
    for (uint32_t i = 0; i < expected.byteCount; ++i)
        EXPECT_EQ(expected.bytes[i], actual.bytes[i]);
}

// A 16-aligned copy of a blob, as the blob's user allocates it.
struct AlignedCopy
{
    // `shift` moves the blob to another address within the allocation and must be a multiple of 16
    // to keep records with vectors aligned. The size is rounded up because std::aligned_alloc is
    // specified for multiples of the alignment: 371 bytes with shift 0 give 384, plus 16 spare, so
    // 400.
    explicit AlignedCopy(const std::vector<uint8_t>& bytes, size_t shift = 0)
    {
        memory = static_cast<uint8_t*>(std::aligned_alloc(16, (bytes.size() + shift + 15) / 16 * 16 + 16));
        std::memcpy(memory + shift, bytes.data(), bytes.size());
        data = memory + shift;
    }
    // Frees the start of the allocation, not `data`, which lies `shift` bytes further in.
    // References read from the copy are distances within it, so they must not be used after this.
    ~AlignedCopy() { std::free(memory); }
    uint8_t* memory;
    uint8_t* data;
};
}

// The platform number alone selects the offset width. Neighbouring values are in the table on both
// sides, such as 19 and 20 or 25 and 26, so a range test in place of the exact choice would show
// up. The writer must agree with the free function.
TEST(BlobWrite, PlatformsWithEightByteOffsets)
{
    const struct
    {
        int32_t platform;
        bool is64;
    } cases[] = {{-2, true}, {19, true}, {24, true}, {25, true}, {9, false}, {0, false}, {-1, false}, {20, false}, {26, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.platform);
        EXPECT_EQ(c.is64, IsPlatform64Bit(c.platform));
        BlobWriteTransfer::Destination destination;
        BlobWriteTransfer writer(destination, kNoTransferOptions, c.platform);
        EXPECT_EQ(c.is64, writer.Uses64BitOffsets());
        EXPECT_FALSE(writer.HasOffsetPtrExtraWord());
    }
}

// Measures records without writing them. Alignment does not depend on the offset width, but size
// can: a lone reference is 8 or 4 bytes wide and 8-aligned either way, which is where the gaps in
// the narrow layouts come from.
TEST(BlobWrite, MeasuredSizesFollowTheLayoutRules)
{
    Leaf leaf;
    Node node;
    Root root;
    const struct
    {
        const char* what;
        BlobLayout wide, narrow; // 8-byte and 4-byte offsets
        // A plain function pointer is enough because the lambdas capture nothing. Each takes all
        // three records and uses the one it needs, so a single table can measure records of
        // different types.
        BlobLayout (*measure)(Leaf&, Node&, Root&, bool);
    } cases[] = {
        {"scalars only: aligned to 8", {16, 8}, {16, 8}, [](Leaf& l, Node&, Root&, bool wide) { return BlobSize::Measure(l, wide, false); }},
        {"with a vector: aligned to 16", {48, 16}, {48, 16}, [](Leaf&, Node& n, Root&, bool wide) { return BlobSize::Measure(n, wide, false); }},
        {"root", {80, 16}, {64, 16}, [](Leaf&, Node&, Root& r, bool wide) { return BlobSize::Measure(r, wide, false); }},
        {"a vector alone", {16, 16}, {16, 16}, [](Leaf&, Node& n, Root&, bool wide) { return BlobSize::Measure(n.v, wide, false); }},
        {"a reference alone", {8, 8}, {4, 8}, [](Leaf&, Node& n, Root&, bool wide) { return BlobSize::Measure(n.leaf, wide, false); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        BlobLayout wide = c.measure(leaf, node, root, true);
        BlobLayout narrow = c.measure(leaf, node, root, false);
        EXPECT_EQ(c.wide.size, wide.size);
        EXPECT_EQ(c.wide.alignment, wide.alignment);
        EXPECT_EQ(c.narrow.size, narrow.size);
        EXPECT_EQ(c.narrow.alignment, narrow.alignment);
    }
}

// Null references add no blocks, so the blob consists of the root block alone, 80 or 64 bytes
// including its tail padding. The size check is fatal since the reads below use fixed positions
// inside that block.
TEST(BlobWrite, RootWithoutReferencesIsExactlyItsMeasuredSize)
{
    for (int32_t platform : {-2, 9})
    {
        SCOPED_TRACE(platform);
        Root root;
        root.id = 7;
        Blob blob = WriteBlob(root, kNoTransferOptions, platform);
        EXPECT_FALSE(blob.error);
        const bool wide = platform == -2;
        ASSERT_EQ(BlobSize::Measure(root, wide, false).size, blob.bytes.size());
        EXPECT_EQ(7, ReadAt<int32_t>(blob.bytes, 16));
        // first, second, nodeCount + nodes, byteCount + bytes: counts 0 and offsets 0.
        const int width = wide ? 8 : 4;
        const size_t offsets[] = {24, 32, 48, 64};
        // The id ends at 20, so the first reference aligns to 24 and fills 4 bytes. The second
        // aligns from 28 to 32 and ends at 36, where nodeCount fits at once. Then come nodes at
        // 40, byteCount at 44 and bytes at 48.
        const size_t narrowOffsets[] = {24, 32, 40, 48};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(0, ReadOffset(blob.bytes, wide ? offsets[i] : narrowOffsets[i], width)) << i;
        EXPECT_EQ(0u, ReadAt<uint32_t>(blob.bytes, wide ? 40 : 36));
        EXPECT_EQ(0u, ReadAt<uint32_t>(blob.bytes, wide ? 56 : 44));
    }
}

// Fixes the order of the blocks: a target and everything it refers to are written before the next
// field of the referring record. Each expected offset is the target's position minus the position
// of the reference itself, so the first node gives 80 - 24 = 56.
TEST(BlobWrite, PointeesFollowDepthFirst)
{
    Graph graph;
    Blob blob = WriteBlob(graph.root);
    ASSERT_FALSE(blob.error);
    const auto& b = blob.bytes;

    // Root [0, 80); its first pointee, a Node (alignment 16), at 80.
    EXPECT_EQ(80 - 24, ReadOffset(b, 24, 8));
    // The node's own pointees come next: its 3 ints at 128, its leaf at 144 (8-aligned).
    EXPECT_EQ(128 - (80 + 24), ReadOffset(b, 80 + 24, 8));
    EXPECT_EQ(20, ReadAt<int32_t>(b, 132));
    EXPECT_EQ(144 - (80 + 32), ReadOffset(b, 80 + 32, 8));
    EXPECT_EQ(11, ReadAt<int32_t>(b, 144));
    // Only then the root's second pointee, the leaf after them.
    EXPECT_EQ(160 - 32, ReadOffset(b, 32, 8));
    EXPECT_EQ(22, ReadAt<int32_t>(b, 160));
    // The array of references, then each reference's pointee in order.
    EXPECT_EQ(176 - 48, ReadOffset(b, 48, 8));
    EXPECT_EQ(192 - 176, ReadOffset(b, 176, 8));
    EXPECT_FLOAT_EQ(-1.0f, ReadAt<float>(b, 192));
    // The second reference names the first node again: it gets its own copy.
    const int64_t secondNode = 184 + ReadOffset(b, 184, 8);
    EXPECT_GT(secondNode, 192);
    EXPECT_EQ(0, secondNode % 16);
    EXPECT_FLOAT_EQ(5.0f, ReadAt<float>(b, size_t(secondNode)));
    // The byte array is the last block; nothing follows it.
    const int64_t bytesAt = 64 + ReadOffset(b, 64, 8);
    // A 3-byte array ends the blob without any tail padding, so the total size need not be a
    // multiple of 8. With the blocks above it starts at 368, which gives 371 bytes.
    EXPECT_EQ(size_t(bytesAt) + 3, b.size());
    EXPECT_EQ(9, b.back());
}

// The same graph with 4-byte offsets. Records shrink only where narrower references let fields
// move up: the root drops from 80 to 64 bytes, while a node stays at 48 because its references
// remain 8-aligned.
TEST(BlobWrite, FourByteOffsetsKeepEightByteSlots)
{
    Graph graph;
    Blob blob = WriteBlob(graph.root, kNoTransferOptions, 9);
    ASSERT_FALSE(blob.error);
    const auto& b = blob.bytes;
    // Root [0, 64); its node [64, 112) with 3 ints at 112 and its leaf at 128.
    EXPECT_EQ(64 - 24, ReadOffset(b, 24, 4));
    EXPECT_EQ(112 - (64 + 24), ReadOffset(b, 64 + 24, 4));
    EXPECT_EQ(128 - (64 + 32), ReadOffset(b, 64 + 32, 4));
    EXPECT_EQ(144 - 32, ReadOffset(b, 32, 4));
    // The array of two references takes 8 bytes per element even though each
    // offset is 4 wide: [160, 176), elements at 160 and 168.
    EXPECT_EQ(160 - 40, ReadOffset(b, 40, 4));
    EXPECT_EQ(176 - 160, ReadOffset(b, 160, 4));
    // The unused upper half of the element's slot must read as zero.
    EXPECT_EQ(0, ReadOffset(b, 164, 4));
    // The other node takes [176, 224), its ints end at 244, and its leaf fills [248, 264).
    // Aligning to 16 puts the copy of the first node at 272. The offset is taken from the second
    // element at 168, not from the start of the array.
    EXPECT_EQ(272 - 168, ReadOffset(b, 168, 4));
    EXPECT_FLOAT_EQ(5.0f, ReadAt<float>(b, 272));
}

TEST(BlobWrite, BlobReadsBackInPlaceAtAnyAlignedAddress)
{
    Graph graph;
    Blob first = WriteBlob(graph.root);
    Blob second = WriteBlob(graph.root);
    ASSERT_FALSE(first.error);
    // Two writes of one graph must match byte for byte, so the output may not depend on where the
    // destination happened to be allocated or on what was written before.
    EXPECT_EQ(first.bytes, second.bytes);
    for (size_t shift : {0, 16, 48})
    {
        SCOPED_TRACE(shift);
        AlignedCopy copy(first.bytes, shift);
        // The cast works because the default platform writes 8-byte offsets, the blob layout
        // equals the C++ layout of these records, and the address is 16-aligned. References are
        // distances from their own position, so no fix-up pass is needed after the blob is moved.
        const Root& back = *reinterpret_cast<const Root*>(copy.data);
        ExpectSameGraph(graph.root, back);
        // Every reference leads inside the copy.
        EXPECT_GE(reinterpret_cast<uint8_t*>(back.nodes[1].Get()), copy.data);
        EXPECT_LT(reinterpret_cast<uint8_t*>(back.nodes[1].Get()), copy.data + first.bytes.size());
    }
}

namespace
{
// A reference at 0 whose target lands 0x28 (8-byte offsets) or 0x20 (4-byte)
// past it, with a 32-bit 1 right after the reference.
struct SwapProbe
{
    // With 8-byte offsets the reference and seven ints take 36 bytes, rounded up to 40, which is
    // 0x28. With 4-byte offsets they take exactly 32, which is 0x20. The target follows the block
    // directly, so the offset from position 0 equals the block size.
    OffsetPtr<Leaf> leaf;
    int32_t one = 1, two = 2, three = 3, four = 4, five = 5, six = 6, seven = 7;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(leaf);
        TRANSFER(one);
        TRANSFER(two);
        TRANSFER(three);
        TRANSFER(four);
        TRANSFER(five);
        TRANSFER(six);
        TRANSFER(seven);
    }
};
}

// Compares single bytes, so the expected values hold the result for a little-endian host. Offsets,
// integers and floats are reversed over their own width, 8 or 4 bytes, while one-byte fields stay
// as they are.
TEST(BlobWrite, ByteOrderFollowsFlagBit9)
{
    const struct
    {
        int32_t platform;
        TransferOptions flags;
        std::vector<uint8_t> offset;
        size_t onePosition;
        std::vector<uint8_t> one;
    } cases[] = {
        {-2, SwappedByteOrderOption, {0, 0, 0, 0, 0, 0, 0, 0x28}, 8, {0, 0, 0, 1}},
        {-2, kNoTransferOptions, {0x28, 0, 0, 0, 0, 0, 0, 0}, 8, {1, 0, 0, 0}},
        {9, SwappedByteOrderOption, {0, 0, 0, 0x20}, 4, {0, 0, 0, 1}},
        {9, kNoTransferOptions, {0x20, 0, 0, 0}, 4, {1, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "platform " << c.platform << " flags " << c.flags);
        Leaf leaf{0x01020304, 1.0f, 0xAB, true};
        SwapProbe probe;
        probe.leaf.Set(&leaf);
        Blob blob = WriteBlob(probe, c.flags, c.platform);
        ASSERT_FALSE(blob.error);
        const auto& b = blob.bytes;
        EXPECT_EQ(c.offset, std::vector<uint8_t>(b.begin(), b.begin() + long(c.offset.size())));
        EXPECT_EQ(c.one, std::vector<uint8_t>(b.begin() + long(c.onePosition), b.begin() + long(c.onePosition) + 4));
        // The leaf: a 32-bit integer and a float reversed together, bytes as they are.
        const size_t at = c.offset.back() == 0 ? c.offset.front() : c.offset.back();
        const bool swapped = c.flags != kNoTransferOptions;
        const std::vector<uint8_t> a = swapped ? std::vector<uint8_t>{1, 2, 3, 4} : std::vector<uint8_t>{4, 3, 2, 1};
        const std::vector<uint8_t> f = swapped ? std::vector<uint8_t>{0x3F, 0x80, 0, 0} : std::vector<uint8_t>{0, 0, 0x80, 0x3F};
        EXPECT_EQ(a, std::vector<uint8_t>(b.begin() + long(at), b.begin() + long(at) + 4));
        EXPECT_EQ(f, std::vector<uint8_t>(b.begin() + long(at) + 4, b.begin() + long(at) + 8));
        EXPECT_EQ(0xAB, b[at + 8]);
        EXPECT_EQ(1, b[at + 9]);
        EXPECT_EQ(at + 16, b.size());
    }
}

namespace
{
// Two independent arrays in one record give de-duplication an earlier block to match. On the
// 8-byte platforms the references are at 8 and 24 and the block is 32 bytes long.
struct TwoArrays
{
    uint32_t countA = 0;
    OffsetPtr<int32_t> a;
    uint32_t countB = 0;
    OffsetPtr<int32_t> b;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(countA);
        TRANSFER_OFFSET_ARRAY(a, countA);
        TRANSFER(countB);
        TRANSFER_OFFSET_ARRAY(b, countB);
    }
};
}

// The second array may reuse bytes already in the blob, even from the middle of an earlier block:
// {3, 4} matches at 32 + 8 = 40. The blob then ends at 48, because the duplicate takes no room.
// Without a match the array starts at 48 and the blob grows to 64.
TEST(BlobWrite, DeduplicationPointsAtAnEarlierEqualStretch)
{
    int32_t first[4] = {1, 2, 3, 4};
    int32_t same[4] = {1, 2, 3, 4};
    int32_t tail[2] = {3, 4}; // equal to the end of `first`
    int32_t other[4] = {1, 2, 3, 5};
    const struct
    {
        const char* what;
        int32_t* second;
        uint32_t count;
        bool deduplicate;
        size_t size;       // of the blob
        int64_t secondAt;  // where the second array's reference leads
    } cases[] = {
        // Root [0, 32): countA, a at 8, countB, b at 24; the first array at 32.
        {"equal array", same, 4, true, 48, 32},
        {"equal to an aligned stretch inside", tail, 2, true, 48, 40},
        {"different array", other, 4, true, 64, 48},
        {"de-duplication off", same, 4, false, 64, 48},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TwoArrays root;
        root.countA = 4;
        root.a.Set(first);
        root.countB = c.count;
        root.b.Set(c.second);
        Blob blob = WriteBlob(root, kNoTransferOptions, -2, c.deduplicate);
        ASSERT_FALSE(blob.error);
        EXPECT_EQ(c.size, blob.bytes.size());
        EXPECT_EQ(c.secondAt, 24 + ReadOffset(blob.bytes, 24, 8));
        AlignedCopy copy(blob.bytes);
        const TwoArrays& back = *reinterpret_cast<const TwoArrays*>(copy.data);
        for (uint32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(c.second[i], back.b[i]);
    }
}

// Drives the writer by hand: open a 16-byte block, write an int, align to 8, then write a
// reference without a target. Push and Pop must be paired, since the block stays open between
// them.
TEST(BlobWrite, ReferenceWithoutTargetIsLeftAlone)
{
    BlobWriteTransfer::Destination destination;
    BlobWriteTransfer writer(destination, kNoTransferOptions, -2);
    writer.SetDeduplicate(true);
    writer.Push(16, nullptr, 8);
    writer.TransferBasicData(int32_t(0));
    writer.Align(8);
    // The record starts with values that differ from the marker, so the checks below prove that
    // WriteOffsetPtr filled in all three fields. De-duplicating such a record must then change
    // nothing in the destination.
    BlobPointerRecord record{1, 2, 3};
    ASSERT_TRUE(writer.WriteOffsetPtr(false, &record, 8));
    EXPECT_EQ(kBlobNoTarget, 1048575u);
    EXPECT_EQ(kBlobNoTarget, record.pointerPosition);
    EXPECT_EQ(kBlobNoTarget, record.targetPosition);
    EXPECT_EQ(kBlobNoTarget, record.sizeBefore);
    const std::vector<uint8_t> before(destination.begin(), destination.end());
    writer.DeduplicateTarget(record, 8);
    EXPECT_EQ(before, std::vector<uint8_t>(destination.begin(), destination.end()));
    writer.Pop();
    EXPECT_EQ(16u, destination.size());
    EXPECT_FALSE(writer.HadError());
}

namespace
{
// Transfer bodies that write more than they let the size measurer count
// (every writer sees the extra field, the measurer does not).
template<int Extra>
struct Overrunning
{
    // The measured body is the reference at 0 and the ints at 8 and 12, which makes a 16-byte
    // block. Either extra field would start at 16, exactly where the child leaf has already been
    // written by the time the extra field is reached.
    OffsetPtr<Leaf> child;
    int32_t a = 5, b = 6;
    int32_t extraInt = 0x7E7E7E7E;
    Float4 extraVector{9.0f, 9.0f, 9.0f, 9.0f};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(child);
        TRANSFER(a);
        TRANSFER(b);
        // The template argument tells the two passes apart, since BlobSize runs the same body to
        // size the block. Overrunning<0> adds nothing in either pass and serves as the yardstick
        // for the other two.
        if constexpr (!std::is_same_v<TransferFunction, BlobSize>)
        {
            if constexpr (Extra == 1)
                TRANSFER(extraInt);
            if constexpr (Extra == 2)
                TRANSFER(extraVector);
        }
    }
};

// The vector's alignment alone moves the cursor past the block.
struct MisalignedVector
{
    // One int gives an 8-byte block. Aligning for the vector would move the cursor from 4 to 16,
    // past the end, before any byte of the vector is written.
    int32_t a = 5;
    Float4 extraVector{9.0f, 9.0f, 9.0f, 9.0f};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(a);
        if constexpr (!std::is_same_v<TransferFunction, BlobSize>)
            TRANSFER(extraVector);
    }
};
}

// A refused write must set the error, report it and leave all other bytes alone. The honest blob
// is 32 bytes, a 16-byte root and a 16-byte leaf, and had an extra field been written at 16 it
// would have replaced the start of that leaf.
TEST(BlobWrite, WritesPastTheBlockAreRefused)
{
    Leaf leaf{0x11223344, 2.0f, 1, true};
    Overrunning<0> honest;
    honest.child.Set(&leaf);
    const Blob expected = WriteBlob(honest);
    ASSERT_FALSE(expected.error);

    const struct
    {
        const char* what;
        Blob (*write)(Leaf&, BlobWritePath);
        const char* message;
    } cases[] = {
        {"one integer too many", [](Leaf& l, BlobWritePath p) { Overrunning<1> r; r.child.Set(&l); return WriteBlob(r, kNoTransferOptions, -2, false, p); }, "overruns its 16-byte block"},
        {"a vector too many", [](Leaf& l, BlobWritePath p) { Overrunning<2> r; r.child.Set(&l); return WriteBlob(r, kNoTransferOptions, -2, false, p); }, "overruns its 16-byte block"},
    };
    for (BlobWritePath path : {BlobWritePath::kRoot, BlobWritePath::kWalk})
    {
        SCOPED_TRACE(path == BlobWritePath::kRoot ? "root writer" : "body walk");
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            // A fresh capture for each case keeps a message from an earlier case from satisfying
            // the check.
            SerializeLogCapture log;
            Blob blob = c.write(leaf, path);
            EXPECT_TRUE(blob.error);
            EXPECT_TRUE(log.Contains(c.message));
            // The child block right after the root is untouched: same bytes as
            // the honest body's blob.
            EXPECT_EQ(expected.bytes, blob.bytes);
        }

        SerializeLogCapture log;
        MisalignedVector misaligned;
        Blob blob = WriteBlob(misaligned, kNoTransferOptions, -2, false, path);
        EXPECT_TRUE(blob.error);
        EXPECT_TRUE(log.Contains("alignment moves past the end of its 8-byte block"));
        EXPECT_EQ((std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0}), blob.bytes);
    }
}

// A count of 3 with a null array is reported as an error, yet the write still completes: the
// reference stays 0 and no element block is added, so the blob is just the 32-byte root.
TEST(BlobWrite, ArrayCountWithoutElementsIsWrittenEmpty)
{
    SerializeLogCapture log;
    TwoArrays root;
    root.countA = 3; // but no elements
    root.countB = 0;
    Blob blob = WriteBlob(root);
    EXPECT_TRUE(blob.error);
    EXPECT_TRUE(log.Contains("has no data"));
    ASSERT_EQ(32u, blob.bytes.size());
    EXPECT_EQ(0, ReadOffset(blob.bytes, 8, 8));
    EXPECT_EQ(0, ReadOffset(blob.bytes, 24, 8));
}

// An OffsetPtr stores a distance from its own address, so copying its raw bits would make the copy
// lead elsewhere. The copy has to work the distance out again, including when the vector moves its
// elements to new storage while growing from 3 to 100.
TEST(BlobWrite, OffsetPtrCopiesKeepTheirTarget)
{
    int32_t value = 3;
    OffsetPtr<int32_t> a;
    a.Set(&value);
    std::vector<OffsetPtr<int32_t>> copies(3, a);
    copies.resize(100, a); // moved by the reallocation
    for (const auto& copy : copies)
        EXPECT_EQ(&value, copy.Get());
    OffsetPtr<int32_t> none;
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(nullptr, none.Get());
}

namespace
{
// Every kind of field the writer handles: a record held by value (whose
// vector makes the outer record 16-aligned), arrays of records that hold
// references, of references, of vectors, of bools and of text bytes, a
// reference to a scalar and one to a reference, and a field after them.
struct BlobMixedInner
{
    uint8_t tag = 0;
    Float4 axis;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(tag);
        TRANSFER(axis);
    }
};

struct BlobMixed
{
    // With 8-byte offsets the lone bool is followed by 15 bytes of padding, since the inner record
    // is 16-aligned. That inner record repeats the pattern, with its tag at 0 and its axis at 16,
    // so the block has several gaps the writer must fill.
    bool enabled = false;
    BlobMixedInner inner;
    uint32_t nodeCount = 0;
    OffsetPtr<Node> nodes;
    uint32_t refCount = 0;
    OffsetPtr<OffsetPtr<Leaf>> refs;
    uint32_t axisCount = 0;
    OffsetPtr<Float4> axes;
    uint32_t flagCount = 0;
    OffsetPtr<bool> flags;
    uint32_t textLength = 0;
    OffsetPtr<char> text;
    OffsetPtr<int32_t> single;
    OffsetPtr<OffsetPtr<Leaf>> indirect;
    int32_t tail = 0; // written after the blob may have grown for a target
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(enabled);
        TRANSFER(inner);
        TRANSFER(nodeCount);
        TRANSFER_OFFSET_ARRAY(nodes, nodeCount);
        TRANSFER(refCount);
        TRANSFER_OFFSET_ARRAY(refs, refCount);
        TRANSFER(axisCount);
        TRANSFER_OFFSET_ARRAY(axes, axisCount);
        TRANSFER(flagCount);
        TRANSFER_OFFSET_ARRAY(flags, flagCount);
        TRANSFER(textLength);
        TRANSFER_OFFSET_ARRAY(text, textLength);
        TRANSFER(single);
        TRANSFER(indirect);
        TRANSFER(tail);
    }
};

// A BlobMixed whose targets stay put; `scale` sets how many nodes and how
// long a text, so graphs of different sizes can follow one another.
struct BlobMixedGraph
{
    BlobMixed root;
    // Both vectors get their final size in the constructor's initializer list and never grow
    // afterwards. That keeps the addresses handed to Set valid; appending later could move the
    // elements away from the references.
    std::vector<Node> nodes;
    std::vector<std::vector<int32_t>> values;
    Leaf leaves[3];
    OffsetPtr<Leaf> refs[3];
    Float4 axes[2];
    bool flags[5] = {true, false, true, true, false};
    std::string text;
    int32_t single = -7;
    OffsetPtr<Leaf> indirect;

    explicit BlobMixedGraph(int scale) : nodes(size_t(scale)), values(size_t(scale))
    {
        leaves[0] = Leaf{1, 0.5f, 2, true};
        leaves[1] = Leaf{3, -1.5f, 4, false};
        leaves[2] = Leaf{5, 2.5f, 6, true};
        for (int i = 0; i < scale; ++i)
        {
            Node& n = nodes[size_t(i)];
            n.v = Float4{float(i), -float(i), 0.5f, 2.0f};
            // Lengths cycle through 0, 1, 2 and 3, so node 3 holds three values of 103 and node 4
            // is empty again. Empty arrays are given a null reference explicitly, because data()
            // of an empty vector need not be null.
            values[size_t(i)].assign(size_t(i % 4), 100 + i); // node 0 has an empty array
            n.count = uint32_t(values[size_t(i)].size());
            n.values.Set(n.count != 0 ? values[size_t(i)].data() : nullptr);
            if (i % 3 != 2) // every third node without a leaf
                n.leaf.Set(&leaves[size_t(i) % 3]);
        }
        refs[0].Set(&leaves[2]);
        refs[2].Set(&leaves[0]); // refs[1] stays null
        axes[0] = Float4{1.0f, 2.0f, 3.0f, 4.0f};
        axes[1] = Float4{-1.0f, -2.0f, -3.0f, -4.0f};
        // The text is complete before root.text takes its address below, since appending may move
        // the characters. Scale 6 gives 30 characters, which run past 'z' and start again at 'a'.
        for (int i = 0; i < scale * 5; ++i)
            text += char('a' + i % 26);
        indirect.Set(&leaves[1]);

        root.enabled = true;
        root.inner.tag = 9;
        root.inner.axis = Float4{0.25f, 0.5f, 0.75f, 1.0f};
        root.nodeCount = uint32_t(scale);
        root.nodes.Set(nodes.data());
        root.refCount = 3;
        root.refs.Set(refs);
        root.axisCount = 2;
        root.axes.Set(axes);
        root.flagCount = 5;
        root.flags.Set(flags);
        root.textLength = uint32_t(text.size());
        root.text.Set(text.data());
        root.single.Set(&single);
        root.indirect.Set(&indirect);
        root.tail = 0x5A5A5A5A + scale;
    }
};
}

// The two writing paths must produce identical output, so the body walk serves as the reference
// for the root writer. Comparing whole blobs over a record with every kind of field covers padding
// and block order as well as values.
TEST(BlobWrite, RootWriterGivesTheBytesOfTheBodyWalk)
{
    const struct
    {
        const char* what;
        int32_t platform;
        TransferOptions flags;
        std::vector<uint8_t> prefix; // bytes already in the destination
    } cases[] = {
        {"8-byte offsets", -2, kNoTransferOptions, {}},
        {"4-byte offsets", 9, kNoTransferOptions, {}},
        {"8-byte offsets, swapped", 19, SwappedByteOrderOption, {}},
        {"4-byte offsets, swapped", 9, SwappedByteOrderOption, {}},
        {"after 5 bytes already there", -2, kNoTransferOptions, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int scale : {1, 6})
        {
            SCOPED_TRACE(scale);
            BlobMixedGraph graph(scale);
            const Blob walked = WriteBlob(graph.root, c.flags, c.platform, false, BlobWritePath::kWalk, c.prefix);
            const Blob written = WriteBlob(graph.root, c.flags, c.platform, false, BlobWritePath::kRoot, c.prefix);
            ASSERT_FALSE(walked.error);
            EXPECT_FALSE(written.error);
            EXPECT_EQ(walked.bytes, written.bytes);
            EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), written.bytes.begin()));
        }
    }

    // A count without elements: both report it and write the array empty.
    BlobMixedGraph graph(2);
    graph.root.axes.Set(nullptr);
    SerializeLogCapture log;
    const Blob walked = WriteBlob(graph.root, kNoTransferOptions, -2, false, BlobWritePath::kWalk);
    const Blob written = WriteBlob(graph.root, kNoTransferOptions, -2, false, BlobWritePath::kRoot);
    EXPECT_TRUE(walked.error);
    EXPECT_TRUE(written.error);
    // One report from each path: axisCount is still 2 while the array is null. The capture spans
    // both writes, so an extra or a missing report in either one changes the total.
    EXPECT_EQ(2u, log.Count("Blob array of 2 elements has no data"));
    EXPECT_EQ(walked.bytes, written.bytes);
}

namespace
{
// A link with a field after its reference: written once the rest of the
// chain is, by when the blob may have grown and moved.
struct BlobChainLink
{
    // The fields sit at 0, 8 and 16 and the block is 24 bytes. An address into the destination
    // taken before `next` is followed could be stale by the time `after` is written, so this field
    // catches a writer that does not find its place again.
    int32_t before = 0;
    OffsetPtr<BlobChainLink> next;
    int32_t after = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(before);
        TRANSFER(next);
        TRANSFER(after);
    }
};
}

// Sizes go up and down on purpose, so that a length carried over from the previous write would
// show as a wrong blob size or as different bytes. The body walk again gives the expected bytes.
TEST(BlobWrite, GraphsLargerAndSmallerThanTheLastReadBack)
{
    for (int length : {2, 300, 5, 1000})
    {
        SCOPED_TRACE(testing::Message() << "chain of " << length);
        std::vector<BlobChainLink> links(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i)
        {
            links[size_t(i)].before = i;
            links[size_t(i)].after = -i;
            if (i + 1 < length)
                links[size_t(i)].next.Set(&links[size_t(i) + 1]);
        }
        const Blob walked = WriteBlob(links[0], kNoTransferOptions, -2, false, BlobWritePath::kWalk);
        const Blob written = WriteBlob(links[0]);
        ASSERT_FALSE(written.error);
        EXPECT_EQ(walked.bytes, written.bytes);
        // The links are 24 bytes each and 8-aligned, so they follow one another without gaps: a
        // chain of 300 takes 7200 bytes.
        EXPECT_EQ(size_t(length) * 24, written.bytes.size());
        AlignedCopy copy(written.bytes);
        const BlobChainLink* link = reinterpret_cast<const BlobChainLink*>(copy.data);
        // Walks the blob through its own references. After the last link, whose reference was
        // null, `link` itself becomes null, which the check after the loop confirms.
        for (int i = 0; i < length; ++i, link = link->next.Get())
        {
            ASSERT_NE(nullptr, link);
            EXPECT_EQ(i, link->before);
            EXPECT_EQ(-i, link->after);
        }
        EXPECT_EQ(nullptr, link);
    }


    // The root writer sizes a blob from the previous one of its type: a
    // graph that outgrows it grows the blob while writing, a smaller one
    // leaves it at its own size.
    for (int scale : {2, 40, 3, 200, 1})
    {
        SCOPED_TRACE(scale);
        BlobMixedGraph graph(scale);
        const Blob walked = WriteBlob(graph.root, kNoTransferOptions, -2, false, BlobWritePath::kWalk);
        const Blob written = WriteBlob(graph.root);
        ASSERT_FALSE(written.error);
        EXPECT_EQ(walked.bytes, written.bytes);

        AlignedCopy copy(written.bytes);
        const BlobMixed& back = *reinterpret_cast<const BlobMixed*>(copy.data);
        ASSERT_EQ(uint32_t(scale), back.nodeCount);
        for (int i = 0; i < scale; ++i)
            EXPECT_TRUE(SameNode(&graph.nodes[size_t(i)], &back.nodes[i])) << "node " << i;
        EXPECT_EQ(graph.text, std::string(back.text.Get(), back.textLength));
        EXPECT_TRUE(SameLeaf(&graph.leaves[2], back.refs[0].Get()));
        EXPECT_TRUE(back.refs[1].IsNull());
        EXPECT_EQ(-7, *back.single);
        EXPECT_TRUE(SameLeaf(&graph.leaves[1], back.indirect->Get()));
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(graph.flags[i], back.flags[i]);
        EXPECT_TRUE(SameFloat4(graph.axes[1], back.axes[1]));
        EXPECT_TRUE(SameFloat4(graph.root.inner.axis, back.inner.axis));
        EXPECT_EQ(graph.root.tail, back.tail);
    }
}

namespace
{
// How a blob is written over a destination whose spare room (the bytes
// beyond its size, within its capacity) holds `fill`.
struct BlobSpareRoom
{
    uint8_t fill;
    size_t room;
    BlobWritePath path;
};

// Fills the storage by growing the destination to `room` bytes and then clears it, which resets
// the size but not the memory. The write then starts from an empty destination over known leftover
// bytes.
template<class T>
Blob WriteOverSpareRoom(T& root, const BlobSpareRoom& spare, TransferOptions flags = kNoTransferOptions,
                        int32_t platform = -2, bool deduplicate = false)
{
    BlobWriteTransfer::Destination destination;
    destination.resize(spare.room, spare.fill);
    destination.clear(); // the capacity and its bytes stay
    return WriteBlobInto(destination, root, flags, platform, deduplicate, spare.path);
}
}

// The writer lays padding, empty references and skipped bytes down as zero
// itself: whatever the destination's storage held before never shows.
TEST(BlobWrite, StaleBytesInTheDestinationNeverShow)
{
    Graph graph;
    BlobMixedGraph mixed(6);
    std::vector<BlobChainLink> links(5);
    // The last link keeps its null reference and its zero fields. They must be written as zero
    // too, rather than left to whatever the storage held.
    for (size_t i = 0; i + 1 < links.size(); ++i)
    {
        links[i].before = int32_t(i) + 1;
        links[i].next.Set(&links[i + 1]);
    }
    int32_t values[4] = {1, 2, 3, 4};
    int32_t other[4] = {1, 2, 3, 5};
    TwoArrays equal, different;
    equal.countA = different.countA = 4;
    equal.a.Set(values);
    different.a.Set(values);
    equal.countB = different.countB = 4;
    // Both references of `equal` lead to the same array, so with de-duplication the second one
    // should reuse the first block. `different` changes only the last int, so its arrays must stay
    // apart.
    equal.b.Set(values);
    different.b.Set(other);
    Leaf leaf{0x11223344, 2.0f, 1, true};
    Overrunning<1> overrunning;
    overrunning.child.Set(&leaf);
    MisalignedVector misaligned;

    const struct
    {
        const char* what;
        // std::function is needed here because the lambdas capture the records above by reference.
        // Those records have to outlive the table.
        std::function<Blob(const BlobSpareRoom&)> write;
    } cases[] = {
        {"graph", [&](const BlobSpareRoom& s) { return WriteOverSpareRoom(graph.root, s); }},
        {"graph, 4-byte offsets, swapped", [&](const BlobSpareRoom& s) { return WriteOverSpareRoom(graph.root, s, SwappedByteOrderOption, 9); }},
        {"mixed fields", [&](const BlobSpareRoom& s) { return WriteOverSpareRoom(mixed.root, s); }},
        {"mixed fields, 4-byte offsets", [&](const BlobSpareRoom& s) { return WriteOverSpareRoom(mixed.root, s, kNoTransferOptions, 9); }},
        {"chain with a null end", [&](const BlobSpareRoom& s) { return WriteOverSpareRoom(links[0], s); }},
        {"de-duplicated array", [&](const BlobSpareRoom& s) { return WriteOverSpareRoom(equal, s, kNoTransferOptions, -2, true); }},
        {"arrays kept apart", [&](const BlobSpareRoom& s) { return WriteOverSpareRoom(different, s, kNoTransferOptions, -2, true); }},
        {"refused write", [&](const BlobSpareRoom& s) { return WriteOverSpareRoom(overrunning, s); }},
        {"refused alignment", [&](const BlobSpareRoom& s) { return WriteOverSpareRoom(misaligned, s); }},
    };
    const size_t kRoom = 256 * 1024; // more than any blob here: nothing grows
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SerializeLogCapture log; // the refused writes report
        for (BlobWritePath path : {BlobWritePath::kRoot, BlobWritePath::kWalk})
        {
            SCOPED_TRACE(path == BlobWritePath::kRoot ? "root writer" : "body walk");
            // Zeroed spare room shows every byte that is not written as 0.
            const Blob expected = c.write({0x00, kRoom, path});
            ASSERT_FALSE(expected.bytes.empty());
            // The large room keeps the write inside the pre-filled storage, so a byte that was
            // skipped shows as 0xAA. The small rooms make the larger blobs outgrow their storage,
            // which checks that growing leaves no stray bytes either. The comparison stays within
            // one path, so a difference can come only from the fill or the room.
            for (const BlobSpareRoom& spare : {BlobSpareRoom{0xAA, kRoom, path}, BlobSpareRoom{0xAA, 8, path}, BlobSpareRoom{0xFF, 1, path}})
            {
                SCOPED_TRACE(testing::Message() << "fill " << int(spare.fill) << ", room " << spare.room);
                const Blob blob = c.write(spare);
                EXPECT_EQ(expected.error, blob.error);
                EXPECT_EQ(expected.bytes, blob.bytes);
            }
        }
    }
}
