/*
 * Writes vertex data in its stored form to a serialized file in memory, reads it into a probe
 * object and checks the channels, sizes and bytes that come out. WriteAndRead builds the file and
 * decides through the stored type tree which of two readers runs, so the same cases go through
 * both readers and both byte orders. The fixture sets up the object model before a probe can be
 * made and deletes the probes before taking it down. Further tests cover swapping the block's
 * bytes, a full round trip, the type tree and a missing block.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Meshes/VertexData.h"
#include "Runtime/Meshes/Tests/StoredVertexData.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "Runtime/SerializedFile/SerializedFileWriter.h"

// An object holding vertex data, as a mesh does.
class VertexDataProbe : public EditorExtension
{
    VELMO_OBJECT_CLASS(VertexDataProbe, EditorExtension, 317, false);

    explicit VertexDataProbe(MemoryLabel label) : EditorExtension(label) {}
    // StoredProbe uses the same field name, which is how the type-checked reader matches the two.
    VertexData m_VertexData;
};

template<class TransferFunction>
void VertexDataProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_VertexData);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(VertexDataProbe)

namespace
{
constexpr uint8_t kTransferF32 = static_cast<uint8_t>(VertexChannelFormat::Float32);
constexpr uint8_t kTransferU8 = static_cast<uint8_t>(VertexChannelFormat::UNorm8);

// The probe's stored form; with a leading field of an older layout its tree
// differs from the class's, so the type-checked reader runs.
struct StoredProbe
{
    // The same type name as the class, so that the file's tree describes the probe.
    static const char* GetTypeString() { return "VertexDataProbe"; }
    bool olderLayout = false;
    // The probe has no such field, so the reader must step over it. A reader that ignored the tree
    // would take these four bytes for the start of the vertex data.
    int32_t m_Retired = 5;
    StoredVertexData m_VertexData;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Written first, so everything after it moves by four bytes compared with the class's own
        // layout.
        if (olderLayout)
            TRANSFER(m_Retired);
        TRANSFER(m_VertexData);
    }
};

typedef dynamic_array<uint8_t, kMemSerialization> FileBytes;

class VertexDataFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        // The probe class is registered after the base classes and before InitializeAllClasses,
        // which works on the classes registered so far.
        RegisterClassCallbacks(VertexDataProbe::kClassID, &RegisterObjectClass<VertexDataProbe>, nullptr, nullptr, nullptr);
        InitializeAllClasses();
        RegisterAllConversions();
    }
    void TearDown() override
    {
        // Objects go first, while their classes still exist; the rest is then undone in the
        // reverse order of SetUp.
        for (Object* object : m_Objects)
            DeleteObject(object);
        ClearConversions();
        CleanupAllClasses();
        CleanupObjectModelStatics();
    }

    VertexDataProbe* NewProbe()
    {
        Object* object = ProduceObject(VertexDataProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
        // The fixture deletes each probe in TearDown, so tests must not do so themselves, and a
        // reference into a probe stays good until the test ends.
        m_Objects.push_back(object);
        return static_cast<VertexDataProbe*>(object);
    }

    // A file holding `stored` at path ID 1, written by the serialized-file
    // writer in either byte order; read back into a new probe. The type-checked
    // reader runs when olderLayout is set, otherwise the binary one.
    VertexDataProbe* WriteAndRead(StoredProbe& stored, bool bigEndian, bool* outSwapped)
    {
        SerializedFileWriter writer(kCurrentSerializedFileVersion, bigEndian);
        // The older layout gets a tree built from the stored struct. Otherwise a plain probe is
        // added at path ID 2 so that the file carries the class's own tree; the object under test
        // goes to path ID 1 in both cases.
        if (stored.olderLayout)
        {
            TypeTree tree;
            BuildTypeTree(stored, tree, "VertexDataProbe");
            writer.AddType(VertexDataProbe::kClassID, &tree);
        }
        else
            writer.AddObject(2, *NewProbe()); // the class's own tree
        // The fields are written in the file's byte order. The vertex block itself is plain bytes
        // and goes in as the test supplies it.
        const std::vector<uint8_t> data = WriteFields(stored, bigEndian ? SwappedByteOrderOption : 0u);
        writer.AddObjectData(1, VertexDataProbe::kClassID, VertexDataProbe::kClassID, data.data(), static_cast<uint32_t>(data.size()));
        FileBytes bytes;
        EXPECT_TRUE(writer.WriteToMemory(bytes));

        // Declared after bytes and so released before it, which matters because the reader works
        // on that memory.
        RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
        CacheReaderBase* cache =
            VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(bytes.data(), static_cast<int32_t>(bytes.size()), 4096);
        EXPECT_EQ(kSerializedFileSuccess, file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions));
        VertexDataProbe* probe = NewProbe();
        bool usedTypeTree = false;
        file->ReadObject(1, false, nullptr, &usedTypeTree, *probe);
        // Confirms that the intended reader ran; without this a test could pass through the other
        // one.
        EXPECT_EQ(stored.olderLayout, usedTypeTree);
        *outSwapped = file->IsSwapped();
        return probe;
    }

    std::vector<Object*> m_Objects;
};

ChannelInfo Record(uint8_t stream, uint8_t offset, uint8_t format, uint8_t dimension)
{
    return ChannelInfo{stream, offset, format, dimension};
}

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    // Since 13 is odd, 256 bytes in a row are all different, so a block copied with a shifted
    // start does not match.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    return bytes;
}

// Position, colour in stream 0, texture coordinate 0 in stream 1.
dynamic_array<ChannelInfo> EightChannels()
{
    dynamic_array<ChannelInfo> channels(8, ChannelInfo{});
    // Stream 0 holds 12 + 4 = 16 bytes for each vertex and stream 1 holds 8. Ten vertices take 160
    // + 80 = 240 bytes, the size the cases below use.
    channels[0] = Record(0, 0, kTransferF32, 3);
    channels[2] = Record(0, 12, kTransferU8, 4);
    channels[3] = Record(1, 0, kTransferF32, 2);
    return channels;
}

struct StoredCase
{
    const char* name;
    uint32_t storedMask;
    uint32_t vertexCount;
    dynamic_array<ChannelInfo> channels;
    size_t storedBytes;
    // Expected.
    uint32_t mask;
    // Differs from the stored count only where the count itself is refused. A bad channel record
    // clears the channels but keeps the count.
    uint32_t vertexCountRead;
    uint32_t dataSize;
    // Only the channels worth naming; those absent from the mask are all checked in the loop of
    // the test.
    std::vector<std::pair<int, ChannelInfo>> records;
    const char* error; // a logged error containing this, or null for none
};
}

TEST_F(VertexDataFileTest, StoredChannelRecordsAndSizesInEveryReaderAndByteOrder)
{
    // The older form with six records has the tangent at index 5, which moves to 7. A colour of
    // dimension 1 stands for four bytes, so the later offsets go from 25 to 28 and from 33 to 36,
    // and three vertices of 52 bytes take 156. The stored mask 0x27 lacks bit 3, yet 0x8F is
    // expected: the mask follows the records.
    dynamic_array<ChannelInfo> six = {Record(0, 0, kTransferF32, 3), Record(0, 12, kTransferF32, 3), Record(0, 24, kTransferU8, 1),
                                      Record(0, 25, kTransferF32, 2), ChannelInfo{},        Record(0, 33, kTransferF32, 4)};
    dynamic_array<ChannelInfo> badStream = EightChannels(), badFormat = EightChannels(), badDimension = EightChannels();
    // Each copy has one bad field in one record. That is enough to refuse the whole layout, not
    // just the channel concerned: the mask and the size become 0.
    badStream[3].stream = 4;
    badFormat[2].format = 4;
    badDimension[0].dimension = 5;
    const StoredCase cases[] = {
        {"eight channels", 0x0D, 10, EightChannels(), 240, 0x0D, 10, 240, {{0, Record(0, 0, kTransferF32, 3)}, {3, Record(1, 0, kTransferF32, 2)}}, nullptr},
        {"six channels: colour of dimension 1, tangent last", 0x27, 3, six, 156, 0x8F, 3, 156,
         {{2, Record(0, 24, kTransferU8, 4)}, {3, Record(0, 28, kTransferF32, 2)}, {5, ChannelInfo{}}, {6, ChannelInfo{}}, {7, Record(0, 36, kTransferF32, 4)}},
         nullptr},
        {"no channels: the old tangent bit", 0x23, 4, {}, 160, 0x83, 4, 160,
         {{0, Record(0, 0, kTransferF32, 3)}, {1, Record(0, 12, kTransferF32, 3)}, {7, Record(0, 24, kTransferF32, 4)}}, nullptr},
        {"seven channels", 0x0D, 10, dynamic_array<ChannelInfo>(7, ChannelInfo{}), 0, 0, 10, 0, {{0, ChannelInfo{}}},
         "Unknown shader channel count"},
        {"stream out of range", 0x0D, 10, badStream, 240, 0, 10, 0, {{0, ChannelInfo{}}, {3, ChannelInfo{}}}, "invalid record"},
        {"format out of range", 0x0D, 10, badFormat, 240, 0, 10, 0, {{2, ChannelInfo{}}}, "invalid record"},
        {"dimension out of range", 0x0D, 10, badDimension, 240, 0, 10, 0, {{0, ChannelInfo{}}}, "invalid record"},
        {"stored block too small", 0x0D, 10, EightChannels(), 200, 0x0D, 10, 240, {}, "holds 200 bytes but its layout needs 240"},
        {"stored block too large", 0x0D, 10, EightChannels(), 300, 0x0D, 10, 240, {}, "holds 300 bytes but its layout needs 240"},
        {"vertex count beyond 32-bit sizes", 0x0D, 0x7FFFFFFF, EightChannels(), 16, 0, 0, 0, {}, "too large"},
        {"vertex count beyond the stored object", 0x0D, 1000000, EightChannels(), 16, 0, 0, 0, {}, "more than the"},
    };
    for (const StoredCase& c : cases)
    {
        // Each case runs four times, through both readers in both byte orders, and must give the
        // same result each time.
        for (bool olderLayout : {false, true})
        {
            for (bool bigEndian : {false, true})
            {
                SCOPED_TRACE(std::string(c.name) + (olderLayout ? ", type-checked" : ", binary") + (bigEndian ? ", big-endian" : ""));
                StoredProbe stored;
                stored.olderLayout = olderLayout;
                stored.m_VertexData.currentChannels = c.storedMask;
                stored.m_VertexData.vertexCount = c.vertexCount;
                stored.m_VertexData.channels = c.channels;
                stored.m_VertexData.data = Pattern(c.storedBytes);

                // Starts before the file is written, so a case without an expected error also
                // proves that writing and opening the file log nothing.
                SerializeLogCapture log;
                bool swapped = false;
                VertexDataProbe* probe = WriteAndRead(stored, bigEndian, &swapped);
                EXPECT_EQ(bigEndian, swapped);
                const VertexData& vd = probe->m_VertexData;
                EXPECT_EQ(c.mask, vd.GetChannelMask());
                EXPECT_EQ(c.vertexCountRead, vd.GetVertexCount());
                EXPECT_EQ(c.dataSize, vd.GetDataSize());
                for (const auto& [channel, record] : c.records)
                    EXPECT_EQ(record, vd.GetChannel(channel)) << "channel " << channel;
                for (int ch = 0; ch < kShaderChannelCount; ++ch)
                {
                    if ((c.mask & (1u << ch)) == 0)
                    {
                        // A channel missing from the mask must have a cleared record, not merely
                        // an unused one.
                        EXPECT_EQ(ChannelInfo{}, vd.GetChannel(ch)) << "absent channel " << ch;
                    }
                }
                if (c.error == nullptr)
                {
                    // The text after the check is built only when it fails, and then there is a
                    // first message to show.
                    EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();
                }
                else
                {
                    EXPECT_TRUE(log.Contains(c.error)) << (log.Messages().empty() ? std::string("no message") : log.Messages().front());
                }

                // The block has the layout's size: stored bytes up to the smaller size, zeros after, 16 spare zeros.
                ASSERT_NE(nullptr, vd.GetDataPtr());
                // With 200 bytes stored for a layout of 240, bytes 200 to 255 must be zero. With
                // 300 stored, the first 240 are kept and the 16 spare bytes are still zero rather
                // than more of the input. A refused layout has size 0 but keeps the spare bytes.
                const size_t copied = std::min<size_t>(c.storedBytes, vd.GetDataSize());
                // An empty stored array may have no memory behind it, and memcmp must not be given
                // a null pointer.
                if (copied != 0)
                {
                    EXPECT_EQ(0, std::memcmp(stored.m_VertexData.data.data(), vd.GetDataPtr(), copied));
                }
                for (size_t i = copied; i < vd.GetDataSize() + 16; ++i)
                    ASSERT_EQ(0, vd.GetDataPtr()[i]) << "byte " << i;
            }
        }
    }
}

TEST_F(VertexDataFileTest, SwappedBlocksAreRestoredBySwapEndianness)
{
    // Positions 1, 2, 3 and a colour, stored big-endian; texture coordinates (0.5, -4).
    VertexData source;
    // Position and colour share stream 0 and the texture coordinate has stream 1, so swapping has
    // to work in both.
    const ShaderChannelMask streams[kMaxVertexStreams] = {0x05, 0x08, 0, 0};
    source.Resize(2, 0x0D, 0, streams, kDefaultVertexChannelFormats);
    for (int v = 0; v < 2; ++v)
    {
        const float p[3] = {1.0f + v, 2.0f, 3.0f}, uv[2] = {0.5f, -4.0f};
        std::memcpy(source.GetDataPtr() + 16 * v, p, 12);
        // Four single bytes, which must come out in this order however the floats around them are
        // swapped.
        std::memcpy(source.GetDataPtr() + 12 + 16 * v, "\x11\x22\x33\x44", 4);
        std::memcpy(source.GetDataPtr() + source.GetStream(1).offset + 8 * v, uv, 8);
    }
    StoredProbe stored;
    stored.m_VertexData.currentChannels = 0x0D;
    stored.m_VertexData.vertexCount = 2;
    stored.m_VertexData.channels.assign(source.GetChannels(), source.GetChannels() + 8);
    // Turns the source's block into the form a big-endian file holds. The records were taken
    // before this and are not part of the block.
    source.SwapEndianness();
    stored.m_VertexData.data.assign(source.GetDataPtr(), source.GetDataPtr() + source.GetDataSize());

    bool swapped = false;
    VertexDataProbe* probe = WriteAndRead(stored, true, &swapped);
    ASSERT_TRUE(swapped);
    // Reading swaps the fields but leaves the block as stored, so whoever reads a swapped file has
    // to make this call before using the vertices.
    probe->m_VertexData.SwapEndianness();
    const uint8_t* block = probe->m_VertexData.GetDataPtr();
    float p[3], uv[2];
    // Looks at the second vertex, 16 bytes into stream 0 and 8 into stream 1, so a swap that
    // handled only the first vertex would show. Its x is 1 + 1 = 2.
    std::memcpy(p, block + 16, 12);
    std::memcpy(uv, block + probe->m_VertexData.GetStream(1).offset + 8, 8);
    EXPECT_EQ(2.0f, p[0]);
    EXPECT_EQ(3.0f, p[2]);
    EXPECT_EQ(0, std::memcmp(block + 28, "\x11\x22\x33\x44", 4));
    EXPECT_EQ(0.5f, uv[0]);
    EXPECT_EQ(-4.0f, uv[1]);
}

TEST_F(VertexDataFileTest, WrittenVertexDataReadsBackWhole)
{
    VertexDataProbe* source = NewProbe();
    // Position, normal, texture coordinate 0 and tangent, arranged in several streams so that the
    // rebuilt streams below have something to get wrong.
    source->m_VertexData.Resize(9, 0x8B, 0, kSkinStreamArrangement, kDefaultVertexChannelFormats);
    for (uint32_t i = 0; i < source->m_VertexData.GetDataSize(); ++i)
        source->m_VertexData.GetDataPtr()[i] = static_cast<uint8_t>(i);
    SerializedFileWriter writer;
    writer.AddObject(1, *source);
    FileBytes bytes;
    ASSERT_TRUE(writer.WriteToMemory(bytes));
    RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
    CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(bytes.data(), static_cast<int32_t>(bytes.size()), 4096);
    ASSERT_EQ(kSerializedFileSuccess, file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions));
    VertexDataProbe* read = NewProbe();
    SerializeLogCapture log;
    file->ReadObject(1, false, nullptr, nullptr, *read);
    EXPECT_TRUE(log.Messages().empty());
    const VertexData& a = source->m_VertexData;
    const VertexData& b = read->m_VertexData;
    EXPECT_EQ(a.GetChannelMask(), b.GetChannelMask());
    for (int c = 0; c < kShaderChannelCount; ++c)
        EXPECT_EQ(a.GetChannel(c), b.GetChannel(c));
    // Streams are not among the stored fields; they are worked out again from the channel records
    // and the vertex count.
    for (int s = 0; s < kMaxVertexStreams; ++s)
        EXPECT_EQ(a.GetStream(s), b.GetStream(s)) << "streams are rebuilt";
    ASSERT_EQ(a.GetDataSize(), b.GetDataSize());
    // The 16 spare bytes behind the block are compared as well.
    EXPECT_EQ(0, std::memcmp(a.GetDataPtr(), b.GetDataPtr(), a.GetDataSize() + 16));
}

TEST(VertexDataTransfer, StoredFieldsAndEmptyBlocks)
{
    VertexData data;
    TypeTree tree;
    BuildTypeTree(data, tree, "VertexData");
    std::string layout;
    // Starts at node 1, leaving out the root, which is the vertex data itself.
    for (int n = 1; n < tree.NodeCount(); ++n)
        layout += std::to_string(tree.NodeAt(n).m_Level) + " " + tree.TypeName(n) + " " + tree.FieldName(n) + " " +
                  std::to_string(tree.NodeAt(n).m_MetaFlag & 1) + "\n";
    // Nodes inside a field inherit its meta flags.
    EXPECT_EQ("1 unsigned int m_CurrentChannels 1\n"
              "1 unsigned int m_VertexCount 1\n"
              "1 vector m_Channels 1\n"
              "2 Array Array 1\n"
              "3 int size 1\n"
              "3 ChannelInfo data 1\n"
              "4 UInt8 stream 1\n"
              "4 UInt8 offset 1\n"
              "4 UInt8 format 1\n"
              "4 UInt8 dimension 1\n"
              "1 TypelessData m_DataSize 1\n"
              "2 int size 1\n"
              "2 UInt8 data 1\n",
              layout);

    // Without a block: the eight records and a size of 0, no bytes.
    data.ComputeLayout(3, 0x01, 0, kSingleStreamArrangement, kDefaultVertexChannelFormats);
    const std::vector<uint8_t> bytes = WriteFields(data);
    // Mask, vertex count and number of records at 4 bytes each, eight records of 4 bytes, then the
    // block's size: 48 bytes. ComputeLayout sets up the channels but makes no block, so no data
    // follows.
    ASSERT_EQ(4u + 4u + 4u + 32u + 4u, bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(4, 0), std::vector<uint8_t>(bytes.end() - 4, bytes.end()));
    // The number of records starts at byte 8, behind the mask and the vertex count, with its low
    // byte first.
    EXPECT_EQ(8, bytes[8]);
}

TEST_F(VertexDataFileTest, AnAbsentBlockFieldLeavesAZeroBlockOfTheLayoutsSize)
{
    StoredProbe stored;
    // Only the type-checked reader can cope with a missing field, so the tree has to differ from
    // the class's.
    stored.olderLayout = true;
    stored.m_VertexData.currentChannels = 0x0D;
    stored.m_VertexData.vertexCount = 10;
    stored.m_VertexData.channels = EightChannels();
    // Leaves the block's field out altogether, unlike a stored size of 0, which the reader would
    // see.
    stored.m_VertexData.omitData = true;
    bool swapped = false;
    SerializeLogCapture log;
    VertexDataProbe* probe = WriteAndRead(stored, false, &swapped);
    const VertexData& vd = probe->m_VertexData;
    EXPECT_EQ(0x0Du, vd.GetChannelMask());
    ASSERT_EQ(240u, vd.GetDataSize());
    ASSERT_NE(nullptr, vd.GetDataPtr());
    // Covers the 240 bytes of the layout and the 16 spare ones.
    for (uint32_t i = 0; i < 240 + 16; ++i)
        ASSERT_EQ(0, vd.GetDataPtr()[i]) << "byte " << i;
    EXPECT_TRUE(log.Messages().empty());

    // Beyond the vertices a mesh may have, no block of zeros is made.
    stored.m_VertexData.vertexCount = 65536;
    SerializeLogCapture refusedLog;
    // The reference outlives the call because the fixture holds the probe.
    const VertexData& refused = WriteAndRead(stored, false, &swapped)->m_VertexData;
    EXPECT_EQ(0u, refused.GetChannelMask());
    EXPECT_EQ(0u, refused.GetDataSize());
    EXPECT_TRUE(refusedLog.Contains("more than the 65535 a mesh may have"));
}
