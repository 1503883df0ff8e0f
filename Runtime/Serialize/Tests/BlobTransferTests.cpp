/*
 * Checks how a blob root with offset-pointer arrays is written, read back and described by a type
 * tree. Fill puts arrays into a Root, WriteRoot turns it into bytes, and ReadRoot reads bytes into
 * another Root through a chosen reader, taking the arrays from a RecordingAllocator whose lists
 * show what was allocated and released. Bytes builds expected or deliberately wrong streams by
 * hand. The arrays belong to their allocator, which therefore has to outlive any use of them
 * through the Root.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Serialize/BlobTransfers.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
// Records every allocation and release and frees through the labelled heap.
class RecordingAllocator : public kinetra::memory::Allocator
{
public:
    void* Allocate(size_t size, size_t alignment) override
    {
        void* p = inner.Allocate(size, alignment);
        allocations.push_back({p, size});
        return p;
    }
    void Deallocate(void* pointer) override
    {
        released.push_back(pointer);
        inner.Deallocate(pointer);
    }
    // Frees the recorded allocations that are neither in released nor in keep. The list is then
    // cleared, so a kept pointer is no longer tracked and its owner has to free it.
    void FreeAll(std::initializer_list<void*> keep = {})
    {
        for (const auto& a : allocations)
        {
            bool live = std::find(released.begin(), released.end(), a.first) == released.end();
            for (void* k : keep)
                live = live && k != a.first;
            if (live)
                inner.Deallocate(a.first);
        }
        allocations.clear();
    }
    ~RecordingAllocator() override { FreeAll(); }

    kinetra::memory::KinetraAllocator inner{kMemDefault};
    std::vector<std::pair<void*, size_t>> allocations;
    std::vector<void*> released;
};

struct Pair
{
    uint32_t a = 7;
    float b = 0.5f;
    static const char* GetTypeString() { return "Pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(a);
        TRANSFER(b);
    }
};

// A small blob root: two independent arrays, two sharing one count, a
// fixed-capacity array and a field after them that shows the stream kept step.
struct Root
{
    uint32_t wordCount = 0;
    OffsetPtr<uint32_t> words;
    uint32_t pairCount = 0;
    OffsetPtr<Pair> pairs;
    uint32_t groupCount = 0;
    OffsetPtr<float> groupA;
    OffsetPtr<float> groupB;
    // -1 marks elements a read did not touch, as when the stream holds fewer than 3.
    int32_t fixed[3] = {-1, -1, -1};
    uint32_t tail = 0;
    static const char* GetTypeString() { return "Root"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order here is the stored order. groupA has to come before groupB, because it brings
        // in the count that groupB's own stored count must agree with.
        TRANSFER_OFFSET_ARRAY(words, wordCount);
        TRANSFER_OFFSET_ARRAY(pairs, pairCount);
        TRANSFER_OFFSET_ARRAY(groupA, groupCount);
        TRANSFER_SHARED_OFFSET_ARRAY(groupB, groupCount);
        TRANSFER_STATIC_VECTOR(fixed);
        TRANSFER(tail);
    }
};

struct Bytes
{
    std::vector<uint8_t> data;
    // Appends in the host's byte order and returns the object, so a whole stream can be written as
    // one chain.
    Bytes& u32(uint32_t v)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        data.insert(data.end(), p, p + 4);
        return *this;
    }
    Bytes& f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // Reverses each group of 4 bytes in place, which fits because Root stores nothing but 4-byte
    // values. The tests call it on a copy to keep the native bytes.
    Bytes& swapped()
    {
        for (size_t i = 0; i + 4 <= data.size(); i += 4)
            std::reverse(data.begin() + long(i), data.begin() + long(i) + 4);
        return *this;
    }
};

// Copies the values into memory from the allocator and points the array at it. The caller's count
// is overwritten with the number of values, which matters where two arrays share one count.
template<class T>
void Fill(OffsetPtr<T>& array, uint32_t& count, RecordingAllocator& allocator, std::initializer_list<T> values)
{
    T* p = static_cast<T*>(allocator.Allocate(sizeof(T) * values.size(), alignof(T)));
    std::copy(values.begin(), values.end(), p);
    array.Set(p);
    count = uint32_t(values.size());
}

template<class Reader>
bool ReadRoot(const std::vector<uint8_t>& bytes, Root& root, RecordingAllocator& allocator)
{
    MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 256);
    Reader transfer(kNoTransferOptions);
    // Set before the transfer, since the root's arrays are allocated while its fields are read.
    transfer.SetAllocator(&allocator);
    transfer.Begin(cache, 0, bytes.size());
    transfer.Transfer(root, "root");
    const bool error = transfer.GetCachedReader().HasError();
    transfer.End();
    return error;
}

std::vector<uint8_t> WriteRoot(Root& root, TransferOptions options = kNoTransferOptions)
{
    return WriteBytes(root, options);
}
}

// The stored form, written by hand: each vector is its count then its
// elements; the shared count is stored with each of its vectors; the
// fixed array stores its capacity.
TEST(BlobTransfer, WritesCountsThenElementsAndReadsBackInEveryByteOrder)
{
    RecordingAllocator source;
    Root root;
    Fill(root.words, root.wordCount, source, {1u, 2u});
    Fill(root.pairs, root.pairCount, source, {Pair{3, 1.5f}});
    Fill(root.groupA, root.groupCount, source, {0.25f});
    // groupB's length goes into a separate variable so that groupCount keeps the value groupA gave
    // it; both are 1, as the shared count demands.
    uint32_t shared = 0;
    Fill(root.groupB, shared, source, {0.75f});
    root.fixed[0] = 4, root.fixed[1] = 5, root.fixed[2] = 6;
    root.tail = 99;

    Bytes expected;
    // 15 words: words (2: 1, 2), pairs (1: 3, 1.5), groupA (1: 0.25), groupB (1: 0.75), fixed (3:
    // 4, 5, 6) and tail 99.
    expected.u32(2).u32(1).u32(2).u32(1).u32(3).f32(1.5f).u32(1).f32(0.25f).u32(1).f32(0.75f).u32(3).u32(4).u32(5).u32(6).u32(99);
    EXPECT_EQ(expected.data, WriteRoot(root));
    std::vector<uint8_t> swappedBytes = WriteRoot(root, SwappedByteOrderOption);
    EXPECT_EQ(Bytes(expected).swapped().data, swappedBytes);

    for (int swapped = 0; swapped < 2; ++swapped)
    {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        RecordingAllocator target;
        Root back;
        const bool error = swapped ? ReadRoot<ReadSwappedTransfer>(swappedBytes, back, target) : ReadRoot<ReadTransfer>(expected.data, back, target);
        EXPECT_FALSE(error);
        ASSERT_EQ(2u, back.wordCount);
        EXPECT_EQ(2u, back.words[1]);
        ASSERT_EQ(1u, back.pairCount);
        EXPECT_EQ(3u, back.pairs[0].a);
        EXPECT_EQ(1.5f, back.pairs[0].b);
        ASSERT_EQ(1u, back.groupCount);
        EXPECT_EQ(0.25f, back.groupA[0]);
        EXPECT_EQ(0.75f, back.groupB[0]);
        EXPECT_EQ(6, back.fixed[2]);
        EXPECT_EQ(99u, back.tail);
    }

    // The type-checked reader against the tree of the same layout.
    TypeTree tree;
    BuildTypeTree(root, tree, "Root");
    RecordingAllocator target;
    Root back;
    const std::vector<uint8_t> fields = WriteFields(root);
    MemoryCacherReadContiguous cache(fields.data(), int32_t(fields.size()), 256);
    SafeReadTransfer transfer(kNoTransferOptions);
    transfer.SetAllocator(&target);
    transfer.Begin(cache, tree, 0, fields.size());
    transfer.TransferRoot(back, "Root");
    transfer.End();
    ASSERT_EQ(1u, back.pairCount);
    EXPECT_EQ(1.5f, back.pairs[0].b);
    EXPECT_EQ(0.75f, back.groupB[0]);
    EXPECT_EQ(5, back.fixed[1]);
    EXPECT_EQ(99u, back.tail);
}

TEST(BlobTransfer, TypeTreeDescribesVectorsAndStaticVectors)
{
    Root root;
    TypeTree tree;
    BuildTypeTree(root, tree, "Root");
    // Node 0 is the root. Its first child is words, not wordCount: the counts are not fields of
    // their own but size nodes inside the arrays.
    const int words = tree.FirstChild(0);
    EXPECT_STREQ("words", tree.FieldName(words));
    EXPECT_STREQ("vector", tree.TypeName(words));
    const int array = tree.FirstChild(words);
    EXPECT_STREQ("Array", tree.TypeName(array));
    EXPECT_EQ(1, tree.NodeAt(array).m_IsArray);
    EXPECT_EQ(-1, tree.NodeAt(words).m_ByteSize);
    const int size = tree.FirstChild(array);
    EXPECT_STREQ("size", tree.FieldName(size));
    EXPECT_STREQ("unsigned int", tree.TypeName(tree.NextSibling(size)));
    int fixed = words;
    // Four steps lead from words over pairs, groupA and groupB to fixed.
    for (int i = 0; i < 4; ++i)
        fixed = tree.NextSibling(fixed);
    EXPECT_STREQ("fixed", tree.FieldName(fixed));
    EXPECT_STREQ("staticvector", tree.TypeName(fixed));
}

TEST(BlobTransfer, EmptyVectorReadsAsNullWithoutAllocating)
{
    Root root;
    const std::vector<uint8_t> bytes = WriteRoot(root);
    RecordingAllocator target;
    Root back;
    EXPECT_FALSE(ReadRoot<ReadTransfer>(bytes, back, target));
    EXPECT_TRUE(back.words.IsNull());
    EXPECT_TRUE(back.pairs.IsNull());
    EXPECT_TRUE(target.allocations.empty());
}

// Counts that cannot fit the bytes left are refused before any allocation;
// stored counts of arrays that share one count must agree.
TEST(BlobTransfer, RefusesCountsBeyondTheDataAndDisagreeingSharedCounts)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // 0x40000000 elements of 4 bytes make 2^32 bytes, which is 0 in 32 bits, so a check on a
    // 32-bit product would let the count through. In the second stream groupA stores 2 values and
    // groupB 1, followed by a well-formed fixed array and tail.
    const Case cases[] = {
        {"count beyond the bytes", Bytes().u32(0x40000000).u32(1)},
        {"shared counts differ", Bytes().u32(0).u32(0).u32(2).f32(1).f32(2).u32(1).f32(3).u32(3).u32(0).u32(0).u32(0).u32(5)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SerializeLogCapture log;
        RecordingAllocator target;
        Root back;
        EXPECT_TRUE(ReadRoot<ReadTransfer>(c.bytes.data, back, target));
        // The second case may allocate groupA before the mismatch is seen, so sizes are bounded by
        // the stream's length instead of expecting no allocation at all.
        for (const auto& a : target.allocations)
            EXPECT_LE(a.second, c.bytes.data.size());
        // In the second case the mismatch drops the count to 0 although groupA's 2 was read first,
        // so the count cannot be used to index the missing groupB.
        EXPECT_EQ(back.groupCount == 0, true);
        EXPECT_TRUE(back.groupB.IsNull());
    }
}

// Reading over an existing array hands the old one back to the allocator.
TEST(BlobTransfer, ResizeReleasesTheReplacedArray)
{
    RecordingAllocator allocator;
    Root root;
    // Taken from the allocator the read will use, because the read hands the old array back to
    // that one.
    Fill(root.words, root.wordCount, allocator, {1u, 2u, 3u});
    uint32_t* old = root.words.Get();
    Root source;
    RecordingAllocator sourceAllocator;
    Fill(source.words, source.wordCount, sourceAllocator, {9u});
    EXPECT_FALSE(ReadRoot<ReadTransfer>(WriteRoot(source), root, allocator));
    ASSERT_EQ(1u, root.wordCount);
    EXPECT_EQ(9u, root.words[0]);
    EXPECT_EQ(1u, std::count(allocator.released.begin(), allocator.released.end(), static_cast<void*>(old)));
}

// A fixed array stored with more elements than its capacity: every reader
// keeps the capacity's worth and still finds the field after it.
TEST(BlobTransfer, StaticVectorBeyondCapacityKeepsStepInEveryReader)
{
    Bytes stored;
    // Five stored values for a capacity of 3: 10, 11 and 12 are kept, 13 and 14 are passed over,
    // and 77 still lands in tail.
    stored.u32(0).u32(0).u32(0).u32(0).u32(5).u32(10).u32(11).u32(12).u32(13).u32(14).u32(77);
    Bytes shorter;
    shorter.u32(0).u32(0).u32(0).u32(0).u32(1).u32(10).u32(77);
    for (int swapped = 0; swapped < 2; ++swapped)
    {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        RecordingAllocator target;
        Root back;
        const bool error = swapped ? ReadRoot<ReadSwappedTransfer>(Bytes(stored).swapped().data, back, target) : ReadRoot<ReadTransfer>(stored.data, back, target);
        EXPECT_FALSE(error);
        EXPECT_EQ(12, back.fixed[2]);
        EXPECT_EQ(77u, back.tail);

        Root partial;
        swapped ? ReadRoot<ReadSwappedTransfer>(Bytes(shorter).swapped().data, partial, target) : ReadRoot<ReadTransfer>(shorter.data, partial, target);
        EXPECT_EQ(10, partial.fixed[0]);
        // One value was stored, so the other elements keep what they held.
        EXPECT_EQ(-1, partial.fixed[1]);
        EXPECT_EQ(77u, partial.tail);
    }
}

// A blob laid out in one block keeps working after a byte copy.
TEST(BlobTransfer, BytewiseCopyResolvesToTheCopysArrays)
{
    kinetra::memory::ChainedAllocator chain;
    // The root goes into the same chain that its arrays will come from, so one byte range covers
    // them all.
    Root* root = new (chain.Allocate(sizeof(Root), 16)) Root();
    Root source;
    RecordingAllocator sourceAllocator;
    Fill(source.words, source.wordCount, sourceAllocator, {5u, 6u});
    Fill(source.pairs, source.pairCount, sourceAllocator, {Pair{1, 2.0f}});
    {
        const std::vector<uint8_t> bytes = WriteRoot(source);
        MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 256);
        ReadTransfer transfer(kNoTransferOptions);
        transfer.SetAllocator(&chain);
        transfer.Begin(cache, 0, bytes.size());
        transfer.Transfer(*root, "root");
        transfer.End();
    }
    const uint8_t* begin = chain.GetHead()->dataStart;
    const size_t used = size_t(chain.GetCursor() - begin);
    // 16 spare bytes leave room for rounding the start up: an address ending in hex 8 moves on by
    // 8, and none moves by more than 15.
    std::vector<uint8_t> copy(used + 16);
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(copy.data()) + 15) & ~uintptr_t(15));
    std::memcpy(aligned, begin, used);
    Root* moved = reinterpret_cast<Root*>(aligned + (reinterpret_cast<const uint8_t*>(root) - begin));
    // The original block is still alive, so a pointer that led back to it would read correct
    // values; the range checks catch that.
    EXPECT_GE(reinterpret_cast<uint8_t*>(moved->words.Get()), aligned);
    EXPECT_LT(reinterpret_cast<uint8_t*>(moved->words.Get()), aligned + used);
    EXPECT_EQ(6u, moved->words[1]);
    EXPECT_EQ(2.0f, moved->pairs[0].b);
}
