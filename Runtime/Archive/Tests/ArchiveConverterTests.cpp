#include <gtest/gtest.h>
#include <zlib.h>

#include "Runtime/Archive/ArchiveStorageConverter.h"
#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/Archive/Tests/ArchiveTestUtilities.h"
#include "Runtime/Compression/Compression.h"

namespace
{
uint32_t ZlibCrc(const Bytes& data)
{
    return uint32_t(crc32(crc32(0, nullptr, 0), data.data(), uInt(data.size())));
}

// Opens the output the way the download code does and records what it saw.
class TestListener : public IArchiveStorageConverterListener
{
public:
    TestListener(std::string path, uint32_t type, uint32_t chunkSize) : m_Path(std::move(path)), m_Type(type), m_ChunkSize(chunkSize) {}

    bool OnHeaderRead(ArchiveStorageConverter& converter, ArchiveStorageReader&) override
    {
        ++headerReports;
        requiredOutputSize = converter.GetRequiredOutputSize();
        opened = converter.OpenOutput(m_Path.c_str(), m_Type, m_ChunkSize);
        secondOpen = converter.OpenOutput(m_Path.c_str(), m_Type, m_ChunkSize);
        return opened;
    }
    bool OnDirectoryRead(ArchiveStorageConverter& converter, ArchiveStorageReader& source) override
    {
        ++directoryReports;
        nodesSeen = converter.GetSourceNodes() != nullptr ? converter.GetSourceNodes()->size() : 0;
        return source.IsDirectoryRead();
    }

    int headerReports = 0;
    int directoryReports = 0;
    size_t nodesSeen = 0;
    uint64_t requiredOutputSize = 0;
    bool opened = false;
    bool secondOpen = true;

private:
    std::string m_Path;
    uint32_t m_Type;
    uint32_t m_ChunkSize;
};

// Feeds the source in pieces; answers the result of the last AddInput.
ArchiveConversionResult Feed(ArchiveStorageConverter& converter, const Bytes& source, size_t pieceSize, size_t end = SIZE_MAX)
{
    ArchiveConversionResult result = kConversionNeedsInput;
    end = std::min(end, source.size());
    for (size_t offset = 0; offset < end && result != kConversionFailed; offset += pieceSize)
        result = converter.AddInput(source.data() + offset, std::min(pieceSize, end - offset));
    return result;
}

void ExpectArchiveHolds(const std::string& path, const std::vector<TestNode>& nodes)
{
    RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(0, reader->Open(path.c_str()));
    ASSERT_TRUE(reader->IsDirectoryRead());
    ASSERT_EQ(nodes.size(), reader->GetNodes().size());
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        SCOPED_TRACE(nodes[i].path);
        const ArchiveNode& node = reader->GetNodes()[i];
        EXPECT_EQ(nodes[i].path, node.path.c_str());
        EXPECT_EQ(nodes[i].data.size(), node.size);
        EXPECT_TRUE(ReadRange(*reader, node.offset, node.size) == nodes[i].data || nodes[i].data.empty());
    }
    reader->ReleaseFile();
}

std::vector<TestNode> LargeNodes()
{
    std::vector<TestNode> nodes = MakeSampleNodes();
    nodes.push_back({ "sharedassets1.assets", MakeText(400000, 11), 4 });
    return nodes;
}
}

class ArchiveConverterThreading : public testing::TestWithParam<bool>
{
};

TEST_P(ArchiveConverterThreading, VelmoWebDownloadBecomesRandomAccessLz4)
{
    const bool threaded = GetParam();
    TempDir dir;
    const std::vector<TestNode> nodes = LargeNodes();
    const Bytes source = MakeVelmoWebFile(nodes, 3);
    const Bytes stream = MakeLegacyStream(nodes);
    const std::string output = dir.Path("__data");

    TestListener listener(output, kCompressionLz4, 0x20000);
    ArchiveStorageConverter converter(&listener, threaded);
    EXPECT_EQ(0.0f, converter.GetProgress());
    EXPECT_EQ(0u, converter.GetRequiredOutputSize());
    EXPECT_EQ(nullptr, converter.GetSourceNodes());
    ASSERT_NE(-1, Feed(converter, source, 1000));
    uint32_t crc = 0;
    ASSERT_TRUE(converter.Finish(&crc));
    EXPECT_EQ(ZlibCrc(stream), crc);
    EXPECT_FLOAT_EQ(1.0f, converter.GetProgress());
    EXPECT_EQ(source.size(), converter.GetSourceSize());

    EXPECT_EQ(1, listener.headerReports);
    EXPECT_EQ(1, listener.directoryReports);
    EXPECT_EQ(nodes.size(), listener.nodesSeen);
    EXPECT_TRUE(listener.opened);
    EXPECT_FALSE(listener.secondOpen); // a second output is refused
    EXPECT_GE(listener.requiredOutputSize, stream.size());

    // A "VelmoFS" archive with its blocks info at the end, one LZ4-or-plain
    // block per 128 KiB of the stream.
    RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(0, reader->Open(output.c_str()));
    EXPECT_TRUE(reader->GetHeader().HasSignature(kArchiveSignatureFS));
    EXPECT_TRUE(reader->GetHeader().flags & kArchiveBlocksInfoAtTheEnd);
    const ArchiveStorageBlocks& blocks = reader->GetBlocksInfo().blocks;
    ASSERT_EQ((stream.size() + 0x1FFFF) / 0x20000, blocks.size());
    for (const ArchiveStorageBlock& block : blocks)
    {
        EXPECT_LE(block.uncompressedSize, 0x20000u);
        EXPECT_TRUE(block.flags == kCompressionLz4 || block.flags == kCompressionNone);
    }
    EXPECT_TRUE(ReadRange(*reader, 0, stream.size()) == stream);
    reader->ReleaseFile();

    // The nodes keep their offsets in the stream, which starts with the old directory.
    std::vector<TestNode> expected = nodes;
    ExpectArchiveHolds(output, expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, ArchiveConverterThreading, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "Unthreaded"; });

TEST(ArchiveConverter, Lz4SourceIsCopiedWithItsCrc)
{
    TempDir dir;
    const std::vector<TestNode> nodes = MakeSampleNodes();
    for (Layout layout : { Layout::kDirectoryAtEnd, Layout::kDirectoryInFront })
    {
        SCOPED_TRACE(LayoutName(layout));
        const std::string sourcePath = dir.Path("source");
        uint32_t writerCrc = 0;
        ASSERT_TRUE(WriteArchiveWithWriter(sourcePath, nodes, layout, kCompressionLz4, 0x8000, &writerCrc));
        const Bytes source = ReadWholeFile(sourcePath);

        const std::string output = dir.Path("copy");
        TestListener listener(output, kCompressionLz4, 0x20000);
        ArchiveStorageConverter converter(&listener, false);
        EXPECT_NE(-1, Feed(converter, source, 777));
        uint32_t crc = 0;
        ASSERT_TRUE(converter.Finish(&crc));
        EXPECT_TRUE(ReadWholeFile(output) == source);
        // The copy is checked like a rewrite: the CRC of the uncompressed data.
        EXPECT_EQ(writerCrc, crc);
        EXPECT_FLOAT_EQ(1.0f, converter.GetProgress());
    }
}

TEST(ArchiveConverter, UncompressedLegacySourceOfUnknownSizeIsCopiedWhole)
{
    TempDir dir;
    const Bytes source = ReadWholeFile(FixturePath("legacy.velmoraw"));
    const std::string output = dir.Path("raw");
    TestListener listener(output, kCompressionLz4, 0x20000);
    ArchiveStorageConverter converter(&listener, false);
    EXPECT_NE(-1, Feed(converter, source, 4096));
    ASSERT_TRUE(converter.Finish());
    EXPECT_TRUE(ReadWholeFile(output) == source);
}

TEST(ArchiveConverter, RecompressesToAnotherType)
{
    // An LZ4 source asked for as uncompressed is decoded and written as one streamed plain block.
    TempDir dir;
    const std::vector<TestNode> nodes = MakeSampleNodes();
    ASSERT_TRUE(WriteArchiveWithWriter(dir.Path("source"), nodes, Layout::kDirectoryInFront, kCompressionLz4, 0x8000));
    const std::string output = dir.Path("plain");
    TestListener listener(output, kCompressionNone, 0x20000);
    ArchiveStorageConverter converter(&listener, false);
    EXPECT_NE(-1, Feed(converter, ReadWholeFile(dir.Path("source")), 777));
    uint32_t crc = 0;
    ASSERT_TRUE(converter.Finish(&crc));
    EXPECT_EQ(ZlibCrc(Concatenate(nodes)), crc);
    ExpectArchiveHolds(output, nodes);
}

TEST(ArchiveConverter, BadAndIncompleteSources)
{
    TempDir dir;
    // Not an archive: refused once 13 bytes have arrived.
    {
        TestListener listener(dir.Path("x"), kCompressionLz4, 0x20000);
        ArchiveStorageConverter converter(&listener, false);
        const Bytes junk = MakeText(100);
        EXPECT_EQ(1, converter.AddInput(junk.data(), 12));
        EXPECT_EQ(-1, converter.AddInput(junk.data() + 12, 1));
        EXPECT_EQ(0, listener.headerReports);
    }
    // Finishing before the whole source arrived fails.
    {
        const Bytes source = MakeVelmoWebFile(LargeNodes(), 3);
        TestListener listener(dir.Path("partial"), kCompressionLz4, 0x20000);
        ArchiveStorageConverter converter(&listener, false);
        EXPECT_EQ(1, Feed(converter, source, 1000, source.size() / 2));
        EXPECT_GT(converter.GetProgress(), 0.0f);
        EXPECT_LT(converter.GetProgress(), 1.0f);
        EXPECT_FALSE(converter.Finish());
    }
    // A listener that refuses the header stops the conversion.
    {
        struct Refuse : IArchiveStorageConverterListener
        {
            bool OnHeaderRead(ArchiveStorageConverter&, ArchiveStorageReader&) override { return false; }
            bool OnDirectoryRead(ArchiveStorageConverter&, ArchiveStorageReader&) override { return true; }
        } refuse;
        ArchiveStorageConverter converter(&refuse, false);
        EXPECT_EQ(-1, Feed(converter, MakeVelmoWebFile(MakeSampleNodes(), 3), 1000));
    }
    // An output that cannot be opened is reported.
    {
        const std::string badPath = dir.Path("no/folder/__data");
        TempDir sources;
        ASSERT_TRUE(WriteArchiveWithWriter(sources.Path("s"), MakeSampleNodes(), Layout::kDirectoryAtEnd, kCompressionLz4, 0x8000));
        TestListener listener(badPath, kCompressionLz4, 0x20000);
        ArchiveStorageConverter converter(&listener, false);
        std::string log = CaptureLog([&] { EXPECT_EQ(-1, Feed(converter, ReadWholeFile(sources.Path("s")), 100000)); });
        EXPECT_NE(std::string::npos, log.find("Unable to open archive file for writing: '" + badPath + "'"));
    }
}

TEST(ArchiveConverter, UnthreadedPieceLargerThanTheInputRingDoesNotWait)
{
    // Once the header is parsed, a single piece of several ring blocks must
    // go through: nobody else would make room for it.
    TempDir dir;
    std::vector<TestNode> nodes = { { "level0", MakeNoise(640 << 10, 17), 4 } };
    const Bytes source = MakeVelmoWebFile(nodes, 3);
    TestListener listener(dir.Path("__data"), kCompressionLz4, 0x20000);
    ArchiveStorageConverter converter(&listener, false);
    EXPECT_EQ(1, converter.AddInput(source.data(), 1000));
    EXPECT_EQ(1, listener.headerReports);
    EXPECT_EQ(0, converter.AddInput(source.data() + 1000, source.size() - 1000));
    uint32_t crc = 0;
    ASSERT_TRUE(converter.Finish(&crc));
    EXPECT_EQ(ZlibCrc(MakeLegacyStream(nodes)), crc);
    ExpectArchiveHolds(dir.Path("__data"), nodes);
}
