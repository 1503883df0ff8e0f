/*
 * The tests drive ArchiveStorageWriter through its normal sequence of Create, BeginBlock, AddData,
 * AddNode and Finish, then check what it produced. The block and node lists come from the writer
 * itself, while headers and contents are read back through ArchiveStorageReader or compared with
 * the raw file bytes. Expected checksums are computed over the uncompressed input, and refusals
 * are checked by their return value and in most cases by the captured log text. Each test works in
 * its own temporary folder, so files left by one cannot affect another.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/Archive/ArchiveStorageWriter.h"
#include "Runtime/Archive/Tests/ArchiveTestUtilities.h"
#include "Runtime/Compression/Compression.h"

namespace
{
// The expected value comes straight from zlib, not from the writer under test. The inner call with
// a null buffer returns zlib's starting value, and the length is narrowed to uInt, so inputs must
// stay below 4 GiB.
uint32_t WriterZlibCrc(const Bytes& data)
{
    return uint32_t(crc32(crc32(0, nullptr, 0), data.data(), uInt(data.size())));
}

// An archive that does not open yields a default-constructed header, not a test failure here; the
// mismatch then shows in the caller's expectations. The header is copied out before the reader
// lets go of the file.
ArchiveHeader ReadHeaderOf(const std::string& path)
{
    RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    ArchiveHeader header;
    if (reader->Open(path.c_str()) == 0)
    {
        header = reader->GetHeader();
        reader->ReleaseFile();
    }
    return header;
}
}

TEST(ArchiveWriter, ChunksOfTextBecomeLz4Blocks)
{
    TempDir dir;
    const std::string path = dir.Path("chunks.velmo3d");
    // The chunk size below is 0x20000 = 131072 bytes, so 300000 bytes fill two chunks and leave
    // 300000 - 262144 = 37856 bytes for a last, shorter one.
    const Bytes text = MakeText(300000);
    ArchiveStorageWriter writer;
    ASSERT_TRUE(writer.Create(path.c_str(), false, false));
    ASSERT_TRUE(writer.BeginBlock(kCompressionLz4, 1, 0x20000));
    ASSERT_TRUE(writer.AddData(text.data(), text.size()));
    ASSERT_TRUE(writer.AddNode("text", 0, 0, text.size()));
    uint32_t crc = 0;
    ASSERT_TRUE(writer.Finish(&crc));
    // The checksum reported by Finish covers the data as it was passed in, not the compressed
    // bytes in the file.
    EXPECT_EQ(WriterZlibCrc(text), crc);

    const ArchiveStorageBlocks& blocks = writer.GetBlocksInfo().blocks;
    ASSERT_EQ(3u, blocks.size());
    const uint32_t sizes[] = { 131072, 131072, 37856 };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(sizes[i], blocks[i].uncompressedSize);
        // Text shrinks, so every chunk is stored as LZ4.
        EXPECT_EQ(uint16_t(kCompressionLz4), blocks[i].flags);
        EXPECT_LT(blocks[i].compressedSize, blocks[i].uncompressedSize);
    }

    // Header, data, blocks info; the size field is the file's size.
    const Bytes file = ReadWholeFile(path);
    const ArchiveHeader header = ReadHeaderOf(path);
    EXPECT_EQ(file.size(), header.size);
    EXPECT_EQ(uint32_t(kArchiveBlocksInfoAtTheEnd | kArchiveDirectoryFollowsBlocksInfo), header.flags);
    // With the directory placed right behind the blocks info, the header's single size field spans
    // both, so it must equal the sum of the two.
    EXPECT_EQ(GetBlocksInfoSize(writer.GetBlocksInfo()) + GetDirectorySize(writer.GetNodes()), header.compressedBlocksInfoSize);
    // Both tables are the last thing in this layout, so their offset is the file size minus their
    // size.
    EXPECT_EQ(file.size() - header.compressedBlocksInfoSize, header.GetBlocksInfoOffset());
    // Eight bytes are compared: the seven letters and the terminating zero, which is part of the
    // signature on disk.
    EXPECT_EQ(0, std::memcmp(file.data(), "VelmoFS", 8));
}

TEST(ArchiveWriter, ChunkThatDoesNotShrinkIsStoredAsIs)
{
    TempDir dir;
    const std::string path = dir.Path("mixed.velmo3d");
    // Noise does not compress, whereas the text does. Both are 0x10000 bytes, exactly one chunk,
    // so each input gets a block of its own and the two outcomes can be told apart.
    const Bytes noise = MakeNoise(0x10000);
    const Bytes text = MakeText(0x10000);
    ArchiveStorageWriter writer;
    ASSERT_TRUE(writer.Create(path.c_str(), false, false));
    ASSERT_TRUE(writer.BeginBlock(kCompressionLz4, 1, 0x10000));
    // Piecemeal and whole-chunk additions both end up in chunk-sized blocks.
    ASSERT_TRUE(writer.AddData(noise.data(), 1000));
    // 1000 + 64536 = 65536 bytes complete the first chunk across two calls; the text then fills
    // the second chunk in a single call.
    ASSERT_TRUE(writer.AddData(noise.data() + 1000, noise.size() - 1000));
    ASSERT_TRUE(writer.AddData(text.data(), text.size()));
    ASSERT_TRUE(writer.AddNode("noise", 0, 0, noise.size()));
    ASSERT_TRUE(writer.AddNode("text", 0, noise.size(), text.size()));
    ASSERT_TRUE(writer.Finish());

    const ArchiveStorageBlocks& blocks = writer.GetBlocksInfo().blocks;
    ASSERT_EQ(2u, blocks.size());
    // A chunk that LZ4 cannot shrink is kept raw and flagged as uncompressed, although the block
    // was begun as LZ4. The flag belongs to the individual storage block, so a reader must look at
    // each one.
    EXPECT_EQ(uint16_t(kCompressionNone), blocks[0].flags);
    EXPECT_EQ(blocks[0].uncompressedSize, blocks[0].compressedSize);
    EXPECT_EQ(uint16_t(kCompressionLz4), blocks[1].flags);

    RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(0, reader->Open(path.c_str()));
    // Read offsets count uncompressed bytes. Offset 65536 is therefore the start of the text,
    // whatever size the first block takes in the file.
    EXPECT_TRUE(ReadRange(*reader, 0, noise.size()) == noise);
    EXPECT_TRUE(ReadRange(*reader, noise.size(), text.size()) == text);
    reader->ReleaseFile();
}

TEST(ArchiveWriter, CrcDoesNotDependOnTheArrangement)
{
    TempDir dir;
    const std::vector<TestNode> nodes = MakeSampleNodes();
    // All cases store the same nodes, so one checksum over their concatenated data serves for
    // every layout, compression type and chunk size.
    const uint32_t expected = WriterZlibCrc(Concatenate(nodes));
    struct Case { Layout layout; uint32_t type; uint32_t chunk; };
    // The chunk sizes include 1000, which is not a power of two, so the result must not depend on
    // aligned chunk boundaries either.
    const Case cases[] = {
        { Layout::kDirectoryAtEnd, kCompressionLz4, 0x20000 },
        { Layout::kDirectoryAtEnd, kCompressionLz4, 1000 },
        { Layout::kDirectoryInFront, kCompressionNone, 0x8000 },
        { Layout::kWebCompatible, kCompressionNone, 0 },
        { Layout::kDirectoryInFront, kCompressionNone, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(LayoutName(c.layout)) + " type " + std::to_string(c.type) + " chunk " + std::to_string(c.chunk));
        uint32_t crc = 0;
        // The file name is the same in each pass, so later passes also write over the archive left
        // by the one before.
        ASSERT_TRUE(WriteArchiveWithWriter(dir.Path("crc.velmo3d"), nodes, c.layout, c.type, c.chunk, &crc));
        EXPECT_EQ(expected, crc);
    }
}

TEST(ArchiveWriter, NodeRules)
{
    TempDir dir;
    ArchiveStorageWriter writer;
    ASSERT_TRUE(writer.Create(dir.Path("nodes.velmo3d").c_str(), false, false));

    // No block is begun and no data is added here, which shows that AddNode checks nodes against
    // each other and not against the data written so far. Ranges are half-open: a node at offset 0
    // with size 10 covers bytes 0 to 9.
    std::string log = CaptureLog([&] {
        EXPECT_TRUE(writer.AddNode("a", 0, 0, 10));
        EXPECT_TRUE(writer.AddNode("b", 0, 10, 10));   // [10, 20) touches [0, 10)
        EXPECT_FALSE(writer.AddNode("c", 0, 9, 11));   // [9, 20) overlaps
        EXPECT_FALSE(writer.AddNode("c", 0, 100, 1));  // the refused path stays recorded
        EXPECT_FALSE(writer.AddNode("a", 0, 50, 1));
        EXPECT_TRUE(writer.AddNode("empty", 0, 5, 0)); // size 0 overlaps nothing
        // The largest 64-bit size from offset 0 ends at 2^64 - 1 without wrapping around, so the
        // overlap with 'a' and 'b' must still be noticed.
        EXPECT_FALSE(writer.AddNode("wide", 0, 0, ~uint64_t(0)));
    });
    // [9, 20) shares byte 9 with 'a' and bytes 10 to 19 with 'b'; the message names 'a'.
    EXPECT_NE(std::string::npos, log.find("Node 'c' overlaps with existing node 'a' in the archive"));
    EXPECT_NE(std::string::npos, log.find("Node 'c' already exists in the archive"));
    EXPECT_NE(std::string::npos, log.find("Node 'a' already exists in the archive"));
    // Only 'a', 'b' and 'empty' are listed. The refused path 'c' blocks its own reuse but never
    // becomes a node.
    EXPECT_EQ(3u, writer.GetNodes().size());
}

TEST(ArchiveWriter, CallOrderAndEmptyBlocks)
{
    TempDir dir;
    const std::string path = dir.Path("order.velmo3d");
    ArchiveStorageWriter writer;
    ASSERT_TRUE(writer.Create(path.c_str(), false, false));
    uint8_t byte = 1;
    // The early AddData is refused without spoiling the writer: the same object goes on to begin
    // blocks and finish below.
    std::string log = CaptureLog([&] { EXPECT_FALSE(writer.AddData(&byte, 1)); });
    EXPECT_NE(std::string::npos, log.find("BeginBlock must be called before adding any data to the archive '" + path + "'!"));

    // Empty chunked and streamed blocks add no storage block.
    ASSERT_TRUE(writer.BeginBlock(kCompressionLz4, 1, 4096));
    ASSERT_TRUE(writer.BeginBlock(kCompressionNone, 1));
    ASSERT_TRUE(writer.BeginBlock(kCompressionNone, 1, 4096));
    // Three blocks have been begun, but only the last one receives data. Its single byte makes the
    // one storage block counted after Finish.
    ASSERT_TRUE(writer.AddData(&byte, 1));
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(1u, writer.GetBlocksInfo().blocks.size());

    // No stream mode for LZ4, no encoder for LZMA.
    ArchiveStorageWriter other;
    ASSERT_TRUE(other.Create(dir.Path("other.velmo3d").c_str(), false, false));
    EXPECT_FALSE(other.BeginBlock(kCompressionLz4, 1));
    EXPECT_FALSE(other.BeginBlock(kCompressionLzma, 1, 4096));
    // A chunk size of 0 passed explicitly is refused, whereas leaving the argument out selects the
    // streamed mode that worked above. The capture keeps the log output away from the test run;
    // its text is not checked.
    CaptureLog([&] { EXPECT_FALSE(other.BeginBlock(kCompressionNone, 1, 0)); });

    // An output that cannot be opened is reported with the path tried.
    ArchiveStorageWriter broken;
    // The parent folders do not exist and Create does not make them, so opening the output fails.
    const std::string badPath = dir.Path("no/such/folder/x.velmo3d");
    log = CaptureLog([&] { EXPECT_FALSE(broken.Create(badPath.c_str(), false, false)); });
    EXPECT_NE(std::string::npos, log.find("Unable to open archive file for writing: '" + badPath + "'"));
}

TEST(ArchiveWriter, LayoutsOnDisk)
{
    TempDir dir;
    const std::vector<TestNode> nodes = MakeSampleNodes();

    // Directory in front: the data waits in "<path>.tmp" until Finish removes it.
    const std::string front = dir.Path("front.velmo3d");
    {
        // The inner scope destroys the writer before the file is read back.
        ArchiveStorageWriter writer;
        ASSERT_TRUE(writer.Create(front.c_str(), true, false));
        ASSERT_TRUE(writer.BeginBlock(kCompressionLz4, 1, 0x8000));
        const Bytes all = Concatenate(nodes);
        ASSERT_TRUE(writer.AddData(all.data(), all.size()));
        EXPECT_TRUE(PathExists(front + ".tmp"));
        ASSERT_TRUE(writer.AddNode("all", 0, 0, all.size()));
        ASSERT_TRUE(writer.Finish());
        EXPECT_FALSE(PathExists(front + ".tmp"));
    }
    const ArchiveHeader frontHeader = ReadHeaderOf(front);
    // The flag for tables at the end must be absent here, since that is what tells a reader to
    // look for them behind the header.
    EXPECT_EQ(uint32_t(kArchiveDirectoryFollowsBlocksInfo), frontHeader.flags);
    EXPECT_EQ(ReadWholeFile(front).size(), frontHeader.size);
    // The blocks info begins at the first byte after the header, with no gap.
    EXPECT_EQ(frontHeader.GetHeaderSize(), frontHeader.GetBlocksInfoOffset());

    // Web-compatible: starts "VelmoWeb", one spare byte after the header fields.
    const std::string web = dir.Path("web.velmo3d");
    ASSERT_TRUE(WriteArchiveWithWriter(web, nodes, Layout::kWebCompatible, kCompressionLz4, 0x8000));
    const Bytes webFile = ReadWholeFile(web);
    // Nine bytes are compared: eight letters and the terminating zero.
    EXPECT_EQ(0, std::memcmp(webFile.data(), "VelmoWeb", 9));
    const ArchiveHeader webHeader = ReadHeaderOf(web);
    EXPECT_TRUE(webHeader.IsWebCompatible());
    // The sum is 46 bytes. It starts with the 9-byte signature and ends with the spare byte;
    // dropping that byte would shift everything stored behind the header.
    EXPECT_EQ(9u + 4 + 6 + 6 + 8 + 12 + 1, webHeader.GetHeaderSize());
    EXPECT_EQ(webFile.size(), webHeader.size);
}

TEST(ArchiveWriter, RefusesNodePathsItsReaderWouldRefuse)
{
    // The reader takes node paths of up to 4096 bytes: that one round-trips,
    // one byte more is refused and no archive is left behind.
    for (Layout layout : { Layout::kDirectoryAtEnd, Layout::kDirectoryInFront })
    {
        // Both layouts run the same checks, so the trace tells which one a failure belongs to.
        SCOPED_TRACE(int(layout));
        TempDir dir;
        // The limit counts the path's characters without a terminator: 4096 pass here, and 4097
        // are refused further down.
        const std::vector<TestNode> longest = { { std::string(kMaxArchiveTextLength, 'p'), MakeText(100), 0 } };
        ASSERT_TRUE(WriteArchiveWithWriter(dir.Path("longest"), longest, layout, kCompressionLz4, 0x1000));
        RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
        ASSERT_EQ(0, reader->Open(dir.Path("longest").c_str()));
        ASSERT_EQ(1u, reader->GetNodes().size());
        EXPECT_EQ(longest[0].path, reader->GetNodes()[0].path.c_str());
        reader->ReleaseFile();

        const std::string path = dir.Path("too-long");
        const Bytes data = MakeText(100);
        ArchiveStorageWriter writer;
        ASSERT_TRUE(writer.Create(path.c_str(), layout == Layout::kDirectoryInFront, false));
        ASSERT_TRUE(writer.BeginBlock(kCompressionLz4, 1, 0x1000));
        ASSERT_TRUE(writer.AddData(data.data(), data.size()));
        // A refused node is remembered. The valid node added after it is still accepted, but
        // Finish fails, so an archive with a missing entry is never completed.
        std::string log = CaptureLog([&] {
            EXPECT_FALSE(writer.AddNode(std::string(kMaxArchiveTextLength + 1, 'p').c_str(), 0, 0, data.size()));
            EXPECT_TRUE(writer.AddNode("short", 0, 0, data.size()));
            EXPECT_FALSE(writer.Finish(nullptr));
        });
        EXPECT_NE(std::string::npos, log.find("Node path of 4097 bytes is longer than an archive can hold (4096 bytes)")) << log;
        EXPECT_NE(std::string::npos, log.find("Unable to finish archive file '" + path + "': a node was refused")) << log;
        // access returns 0 for an existing path, so a nonzero result shows that the failed Finish
        // removed both the archive and the temporary data file.
        EXPECT_NE(0, access(path.c_str(), F_OK));
        EXPECT_NE(0, access((path + ".tmp").c_str(), F_OK));
    }
}
