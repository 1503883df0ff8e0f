/*
 * Checks the binary writers and readers against exact stored bytes, round trips and damaged input,
 * and checks how the remapping back end visits pointers. The sample structs describe their fields
 * in a Transfer template that several back ends run. WriteBytes and ReadBytesInto carry the
 * single-value cases; tests that work on bare fields or on flags drive a transfer directly, and a
 * binary reader then needs Begin before the fields and End after them. The reference tests depend
 * on one global resolver, which has to be unset again.
 */
#include <map>

#include "Runtime/Serialize/StreamingInfo.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
// Holds a persistent pointer the way the object model's PPtr does.
struct TestRef
{
    InstanceID id = 0;
    static const char* GetTypeString() { return "PPtr<Object>"; }
    // Passing the ID to TransferPPtr, not to Transfer, is what makes back ends treat it as a
    // reference: the binary form takes 12 bytes and the remapper hands the ID to its functor.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferPPtr(id); }
    bool operator==(const TestRef& other) const { return id == other.id; }
    bool operator<(const TestRef& other) const { return id < other.id; }
};

struct Inner
{
    DECLARE_SERIALIZE(Inner)
    int16_t small = 0;
    double precise = 0;
    TestRef ref;
    bool operator==(const Inner& other) const { return small == other.small && precise == other.precise && ref == other.ref; }
};

template<class TransferFunction>
void Inner::Transfer(TransferFunction& transfer)
{
    TRANSFER(small);
    TRANSFER(precise);
    // The strong flag is passed explicitly here so that the remap test can tell this pointer from
    // Everything::weak, which goes through without one.
    transfer.Transfer(ref, "ref", StrongReferenceFlag);
}

enum class Mode : int32_t
{
    kA = 1,
    kB = 7,
};

// Every field kind the back ends know.
struct Everything
{
    DECLARE_SERIALIZE(Everything)
    bool flag = false;
    uint8_t byte = 0;
    int32_t number = 0;
    uint64_t big = 0;
    float ratio = 0;
    Mode mode = Mode::kA;
    core_string name;
    dynamic_array<core_string> names;
    dynamic_array<uint8_t> bytes;
    dynamic_array<float> floats;
    std::map<core_string, int32_t> table;
    Inner inner;
    dynamic_array<Inner> inners;
    StreamingInfo streamed;
    TestRef weak;

    bool operator==(const Everything& o) const
    {
        return flag == o.flag && byte == o.byte && number == o.number && big == o.big && ratio == o.ratio && mode == o.mode &&
               name == o.name && names == o.names && bytes == o.bytes && floats == o.floats && table == o.table &&
               inner == o.inner && inners == o.inners && streamed.offset == o.streamed.offset && streamed.size == o.streamed.size &&
               streamed.path == o.streamed.path && weak == o.weak;
    }
};

template<class TransferFunction>
void Everything::Transfer(TransferFunction& transfer)
{
    TRANSFER(flag);
    TRANSFER(byte);
    // Two single bytes come before this, so two bytes of padding bring number to offset 4.
    transfer.Align();
    TRANSFER(number);
    TRANSFER(big);
    TRANSFER(ratio);
    TRANSFER(mode);
    TRANSFER(name);
    TRANSFER(names);
    TRANSFER(bytes);
    transfer.Align();
    TRANSFER(floats);
    TRANSFER(table);
    TRANSFER(inner);
    TRANSFER(inners);
    TRANSFER(streamed);
    TRANSFER(weak);
}

// The values make mistakes visible: big has eight different bytes, so a partial swap shows; names
// has strings of length 0, 1 and 5, which need 0, 3 and 3 bytes of padding; inners[0] stays at its
// defaults and supplies a null reference ahead of a set one.
Everything MakeEverything()
{
    Everything e;
    e.flag = true;
    e.byte = 200;
    e.number = -123456;
    e.big = 0x0102030405060708ull;
    e.ratio = 0.25f;
    e.mode = Mode::kB;
    e.name = "hello";
    e.names = {"", "a", "abcde"};
    e.bytes = {1, 2, 3, 4, 5};
    e.floats = {1.5f, -2.0f};
    e.table = {{"one", 1}, {"two", 2}};
    e.inner.small = -3;
    e.inner.precise = 3.25;
    e.inner.ref.id = 42;
    e.inners.resize(2);
    e.inners[1].small = 9;
    e.inners[1].ref.id = 44;
    e.streamed.offset = 16;
    e.streamed.size = 300;
    e.streamed.path = "sharedassets0.resS";
    e.weak.id = 46;
    return e;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// A count followed by untyped bytes. With skipOnRead the reader gets a null destination, so data
// stays as it was while the stream position still advances.
struct RawBlock
{
    DECLARE_SERIALIZE(RawBlock)
    std::vector<uint8_t> data;
    bool skipOnRead = false;
};

template<class TransferFunction>
void RawBlock::Transfer(TransferFunction& transfer)
{
    uint32_t count = static_cast<uint32_t>(data.size());
    transfer.TransferTypeless(&count, "m_Data");
    // On reading, count now holds the stored value, and data has to be resized before data.data()
    // is taken below; a pointer taken earlier would have no room for the bytes.
    if (transfer.IsReading() && !skipOnRead)
        data.resize(count);
    transfer.TransferTypelessData(count, skipOnRead ? nullptr : data.data());
}
}

// Stored forms of the shared primitives, byte by byte.
TEST(BinaryPrimitives, StoredFormsAreExact)
{
    {
        core_string empty;
        EXPECT_EQ(Bytes({0, 0, 0, 0}), WriteBytes(empty));
    }
    {
        core_string abc("abc");
        EXPECT_EQ(Bytes({3, 0, 0, 0, 'a', 'b', 'c', 0}), WriteBytes(abc)) << "7 bytes and 1 byte of padding";
    }
    {
        RawBlock block;
        block.data = {1, 2, 3, 4, 5};
        EXPECT_EQ(Bytes({5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}), WriteBytes(block));
        RawBlock empty;
        EXPECT_EQ(Bytes({0, 0, 0, 0}), WriteBytes(empty));
    }
    {
        // Instance ID 0 as a file reference is (0, 0), with or without a resolver.
        TestRef null;
        EXPECT_EQ(std::vector<uint8_t>(12, 0), WriteBytes(null, ResolveReferencesOption));
        // Without reference resolution the ID itself goes into m_FileID.
        TestRef direct;
        direct.id = 42;
        EXPECT_EQ(Bytes({42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), WriteBytes(direct));
    }
    {
        uint32_t count = 42;
        EXPECT_EQ(Bytes({0, 0, 0, 42}), WriteBytes(count, SwappedByteOrderOption));
    }
}

TEST(BinaryPrimitives, ReadersDecodeTheStoredForms)
{
    {
        // (file ID 42, path ID 7) without resolution reads as instance ID 42.
        TestRef ref;
        EXPECT_EQ(12u, ReadBytesInto<ReadTransfer>(Bytes({42, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}), ref));
        EXPECT_EQ(42, ref.id);
    }
    {
        uint32_t count = 0;
        ReadBytesInto<ReadSwappedTransfer>(Bytes({0, 0, 0, 0x2A}), count);
        EXPECT_EQ(42u, count);
        uint64_t wide = 0;
        ReadBytesInto<ReadSwappedTransfer>(Bytes({1, 2, 3, 4, 5, 6, 7, 8}), wide);
        EXPECT_EQ(0x0102030405060708ull, wide);
    }
    {
        // A raw block read without a destination still moves past all 12 bytes.
        RawBlock block;
        block.skipOnRead = true;
        EXPECT_EQ(12u, ReadBytesInto<ReadTransfer>(Bytes({5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}), block));
        RawBlock empty;
        // Four trailing bytes are left over: a count of zero ends the block at offset 4, so the 9s
        // must not be consumed as data or padding.
        EXPECT_EQ(4u, ReadBytesInto<ReadTransfer>(Bytes({0, 0, 0, 0, 9, 9, 9, 9}), empty));
        EXPECT_TRUE(empty.data.empty());
    }
}

namespace
{
// A raw block between fields that are not 4-aligned: the block is padded
// after its bytes even when it holds none.
struct FlagBlockNumber
{
    DECLARE_SERIALIZE(FlagBlockNumber)
    bool flag = false;
    RawBlock block;
    int32_t number = 0;
};

template<class TransferFunction>
void FlagBlockNumber::Transfer(TransferFunction& transfer)
{
    TRANSFER(flag);
    TRANSFER(block);
    TRANSFER(number);
}
}

TEST(BinaryPrimitives, RawBlocksOfEveryLengthAreFollowedByPadding)
{
    // Lengths 1 and 3 leave a partial word, while 0 and 4 do not and so separate an empty block
    // from a full word.
    for (size_t length : { 0u, 1u, 3u, 4u })
    {
        SCOPED_TRACE(length);
        FlagBlockNumber original;
        original.flag = true;
        original.block.data.assign(length, 0xAB);
        original.number = 0x11223344;
        for (TransferOptions options : { TransferOptions(kNoTransferOptions), TransferOptions(SwappedByteOrderOption) })
        {
            SCOPED_TRACE(options);
            const std::vector<uint8_t> bytes = WriteFields(original, options);
            EXPECT_EQ(0u, bytes.size() % 4);
            FlagBlockNumber read;
            // Byte order on reading is chosen by the reader class, not by an option, hence two
            // branches that otherwise do the same.
            if (options == kNoTransferOptions)
            {
                MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 256);
                ReadTransfer transfer;
                transfer.Begin(cache, 0, bytes.size());
                read.Transfer(transfer);
                // Ending at the size written shows that the padding was consumed too; the number
                // after the block would otherwise be read from the wrong offset.
                EXPECT_EQ(bytes.size(), transfer.End());
            }
            else
            {
                MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 256);
                ReadSwappedTransfer transfer;
                transfer.Begin(cache, 0, bytes.size());
                read.Transfer(transfer);
                EXPECT_EQ(bytes.size(), transfer.End());
            }
            EXPECT_TRUE(read.flag);
            EXPECT_EQ(original.block.data, read.block.data);
            EXPECT_EQ(0x11223344, read.number);
        }

        // The type-checked reader walks the stored tree to the same place.
        TypeTree tree;
        BuildTypeTree(original, tree, "FlagBlockNumber");
        FlagBlockNumber safe;
        SafeReadFields(WriteFields(original), tree, safe, "FlagBlockNumber");
        EXPECT_TRUE(safe.flag);
        EXPECT_EQ(original.block.data, safe.block.data);
        EXPECT_EQ(0x11223344, safe.number);
    }
}

// Everything survives write + read in both byte orders and across block edges.
class BinaryRoundTripTest : public testing::TestWithParam<uint64_t>
{
};

TEST_P(BinaryRoundTripTest, EverythingSurvivesBothByteOrders)
{
    Everything original = MakeEverything();
    std::vector<uint8_t> native = WriteBytes(original, kNoTransferOptions, GetParam());
    std::vector<uint8_t> swapped = WriteBytes(original, SwappedByteOrderOption, GetParam());
    ASSERT_EQ(native.size(), swapped.size());
    // Equal streams would mean the swap option had no effect, and the swapped half of the test
    // would prove nothing.
    EXPECT_NE(native, swapped);
    EXPECT_EQ(0u, native.size() % 4) << "the stream ends aligned after the last string";

    Everything fromNative;
    // Starting from true makes the check below fail if the reader's state is not copied out.
    bool error = true;
    EXPECT_EQ(native.size(), ReadBytesInto<ReadTransfer>(native, fromNative, kNoTransferOptions, GetParam(), &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(fromNative == original);

    Everything fromSwapped;
    EXPECT_EQ(swapped.size(), ReadBytesInto<ReadSwappedTransfer>(swapped, fromSwapped, kNoTransferOptions, GetParam(), &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(fromSwapped == original);
}

// With blocks of 4 bytes an 8-byte value has to span at least two blocks; 12 is no power of two,
// so finding a block by shifting or masking would fail; 256 is the memory writer's own size.
INSTANTIATE_TEST_SUITE_P(BlockSizes, BinaryRoundTripTest, testing::Values(4, 12, 256));

// A stored count or length the remaining bytes cannot hold is refused before allocating.
TEST(BinaryPrimitives, ImpossibleCountsAreRefusedWithoutAllocating)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Read as signed numbers, the first two lengths are 2147483647 and -1, and the third asks for
    // 9 bytes where 4 remain.
    const Case cases[] = {
        {"huge string", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'})},
        {"negative string", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'})},
        {"string longer than the rest", Bytes({9, 0, 0, 0, 'a', 'b', 'c', 'd'})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SerializeLogCapture log;
        core_string text("unchanged");
        bool error = false;
        ReadBytesInto<ReadTransfer>(c.bytes, text, kNoTransferOptions, 256, &error);
        EXPECT_TRUE(text.empty());
        EXPECT_TRUE(error);
        EXPECT_TRUE(log.Contains("is corrupted!"));
    }

    SerializeLogCapture log;
    dynamic_array<double> values;
    bool error = false;
    ReadBytesInto<ReadTransfer>(Bytes({3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}), values, kNoTransferOptions, 256, &error);
    EXPECT_TRUE(values.empty()) << "3 doubles need 24 bytes, 8 are left";
    EXPECT_TRUE(error);
}

namespace
{
// Notes each ID with the flags in force and answers the ID plus 1000, so a pointer that was
// written back can be told from an untouched one: 42 becomes 1042.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    InstanceID GenerateInstanceID(InstanceID id, FieldMetaFlags flags) override
    {
        seen.push_back({id, flags});
        return id + 1000;
    }
    std::vector<std::pair<InstanceID, FieldMetaFlags>> seen;
};
}

TEST(RemapTransfer, VisitsEveryPointerWithItsFieldFlags)
{
    Everything e = MakeEverything();
    RecordingFunctor functor;
    {
        RemapTransfer remap(kNoTransferOptions, functor, false);
        remap.Transfer(e, "e");
        EXPECT_EQ(kNoFieldFlags, remap.GetCurrentFlags()) << "the flags stack is balanced";
    }
    // The order is that of the fields: inner.ref, the two elements of inners, then weak. The null
    // reference of inners[0] is reported as well, with ID 0.
    std::vector<std::pair<InstanceID, FieldMetaFlags>> expected = {
        {42, StrongReferenceFlag}, {0, StrongReferenceFlag}, {44, StrongReferenceFlag}, {46, kNoFieldFlags}};
    EXPECT_EQ(expected, functor.seen);
    EXPECT_EQ(42, e.inner.ref.id) << "without write-back nothing changes";

    RemapTransfer writeBack(kNoTransferOptions, functor, true);
    writeBack.Transfer(e, "e");
    EXPECT_EQ(1042, e.inner.ref.id);
    EXPECT_EQ(1044, e.inners[1].ref.id);
    EXPECT_EQ(1046, e.weak.id);
}

TEST(RemapTransfer, PushedFlagsCombineWithTheEnclosingOnes)
{
    RecordingFunctor functor;
    RemapTransfer remap(kNoTransferOptions, functor, true);
    // GetCurrentFlags gives the union of the pushed flags, and a pop takes away just the last
    // push. Three pops answer two pushes here.
    remap.PushFlags(DebugOnlyFieldFlag);
    remap.PushFlags(StrongReferenceFlag);
    EXPECT_EQ(DebugOnlyFieldFlag | StrongReferenceFlag, remap.GetCurrentFlags());
    remap.PopFlags();
    EXPECT_EQ(DebugOnlyFieldFlag, remap.GetCurrentFlags());
    remap.PopFlags();
    remap.PopFlags(); // an extra pop keeps the bottom entry
    EXPECT_EQ(kNoFieldFlags, remap.GetCurrentFlags());
}

namespace
{
// An invertible mapping for small values: file 2 and path 7 give 2 * 1000 + 7 * 2 = 2014, and back
// 2014 / 1000 = 2 and 14 / 2 = 7. It holds for path IDs from 1 to 499; at 500 the doubled path
// would carry into the file part.
class MapResolver : public PersistentReferenceResolver
{
public:
    InstanceID FileReferenceToInstanceID(int32_t fileID, LocalIdentifierInFileType pathID) override
    {
        // Path ID 0 marks the null reference whatever the file ID, so it maps to instance ID 0.
        return pathID == 0 ? 0 : static_cast<InstanceID>(fileID * 1000 + pathID * 2);
    }
    FileReference InstanceIDToFileReference(InstanceID id) override
    {
        FileReference reference;
        reference.fileID = id / 1000;
        reference.pathID = (id % 1000) / 2;
        return reference;
    }
};
}

TEST(BinaryPrimitives, FileReferencesGoThroughTheResolver)
{
    MapResolver resolver;
    SetDefaultReferenceResolver(&resolver);
    TestRef ref;
    ref.id = 2014; // file 2, path 7
    std::vector<uint8_t> bytes = WriteBytes(ref, ResolveReferencesOption);
    EXPECT_EQ(Bytes({2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}), bytes);
    TestRef back;
    ReadBytesInto<ReadTransfer>(bytes, back, ResolveReferencesOption);
    EXPECT_EQ(2014, back.id);
    // The resolver is a local object behind a global pointer, so it has to be unregistered before
    // the function returns; the check below also depends on its absence.
    SetDefaultReferenceResolver(nullptr);

    // Without a resolver every stored reference reads as 0.
    TestRef unresolved;
    ReadBytesInto<ReadTransfer>(bytes, unresolved, ResolveReferencesOption);
    EXPECT_EQ(0, unresolved.id);
}
