/*
 * Tests the archive reader from opening to decoding: each layout and coding is written, opened and
 * compared with the original nodes. A reader starts with one acquisition of its file after Open;
 * reads decode blocks into a cache, and the last release closes the file and empties that cache,
 * while the header and nodes stay for a later acquisition. Legacy streams differ in that their
 * node list may only become known through reads. The later tests feed hand-built, cut and damaged
 * files, where result code, logged message and memory use have to stay within fixed rules.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <latch>
#include <random>
#include <thread>
#include <unistd.h>

#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/Archive/ArchiveStorageWriter.h"
#include "Runtime/Archive/Tests/ArchiveTestUtilities.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Files/MemoryFileSystem.h"

namespace
{
// A reader with one reference, released at the end of the scope.
struct ReaderHandle
{
    RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    ArchiveStorageReader* operator->() const { return reader.Get(); }
};

// Opens an archive held in memory (the reader keeps the entry open).
ArchiveResult OpenFromMemory(ArchiveStorageReader& reader, Bytes& bytes)
{
    return reader.Open(CreateMemoryFileEntry(kMemFile, kReadPermission, bytes.data(), bytes.size(), false));
}

// The assertions here leave only this helper, so a caller carries on after a mismatch, with the
// failure recorded.
void ExpectNodesMatch(ArchiveStorageReader& reader, const std::vector<TestNode>& nodes)
{
    ASSERT_TRUE(reader.IsDirectoryRead());
    const ArchiveNodes& read = reader.GetNodes();
    ASSERT_EQ(nodes.size(), read.size());
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        SCOPED_TRACE(nodes[i].path);
        EXPECT_EQ(nodes[i].path, read[i].path.c_str());
        EXPECT_EQ(nodes[i].data.size(), read[i].size);
        // Empty nodes are not read: one that lies at the end of the data has an offset at which
        // Read answers false, although nothing is wrong.
        if (!nodes[i].data.empty())
        {
            EXPECT_TRUE(ReadRange(reader, read[i].offset, read[i].size) == nodes[i].data);
        }
    }
}

// Combines a compression with the way the data is cut. Chunked and Blocks mean pieces that can be
// decoded one by one; Streamed means data written without such cuts.
enum class Coding
{
    kNoneChunked,
    kNoneStreamed,
    kLz4Chunked,
    kLzmaBlocks,
    kLzmaStreamed,
};

const char* CodingName(Coding coding)
{
    switch (coding)
    {
        case Coding::kNoneChunked: return "NoneChunked";
        case Coding::kNoneStreamed: return "NoneStreamed";
        case Coding::kLz4Chunked: return "Lz4Chunked";
        case Coding::kLzmaBlocks: return "LzmaBlocks";
        case Coding::kLzmaStreamed: return "LzmaStreamed";
    }
    return "?";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Coding. Without it, failures would show the parameter as raw bytes.
void PrintTo(Coding coding, std::ostream* os)
{
    *os << CodingName(coding);
}

// The archive writer produces the uncompressed and LZ4 forms, where a chunk size of 0 asks for a
// stream. The LZMA forms come from a test helper instead, with blocks of 0x10000 (65536) bytes or
// as one stream.
bool WriteSample(const std::string& path, const std::vector<TestNode>& nodes, Layout layout, Coding coding)
{
    switch (coding)
    {
        case Coding::kNoneChunked: return WriteArchiveWithWriter(path, nodes, layout, kCompressionNone, 0x8000);
        case Coding::kNoneStreamed: return WriteArchiveWithWriter(path, nodes, layout, kCompressionNone, 0);
        case Coding::kLz4Chunked: return WriteArchiveWithWriter(path, nodes, layout, kCompressionLz4, 0x8000);
        case Coding::kLzmaBlocks: return WriteLzmaArchive(path, nodes, layout, false, 0x10000);
        case Coding::kLzmaStreamed: return WriteLzmaArchive(path, nodes, layout, true);
    }
    return false;
}
}

class ArchiveRoundTrip : public testing::TestWithParam<std::tuple<Layout, Coding>>
{
};

TEST_P(ArchiveRoundTrip, NodeBytesComeBackIdentical)
{
    const Layout layout = std::get<0>(GetParam());
    const Coding coding = std::get<1>(GetParam());
    TempDir dir;
    const std::string path = dir.Path("sample.velmo3d");
    const std::vector<TestNode> nodes = MakeSampleNodes();
    ASSERT_TRUE(WriteSample(path, nodes, layout, coding));

    ReaderHandle reader;
    ASSERT_EQ(0, reader->Open(path.c_str()));
    EXPECT_EQ(layout == Layout::kWebCompatible, reader->GetHeader().IsWebCompatible());
    // Only streamed LZMA counts here. Streamed data without compression can be read from any
    // position, so it must not be reported.
    EXPECT_EQ(coding == Coding::kLzmaStreamed, reader->HasStreamedCompressedBlocks());
    const Bytes all = Concatenate(nodes);
    EXPECT_EQ(all.size(), reader->GetUncompressedDataSize());
    ExpectNodesMatch(*reader.reader, nodes);

    // Odd-sized pieces in order, crossing every block boundary.
    Bytes pieces;
    // The step is no divisor of the block sizes, so pieces straddle boundaries: the fifth covers
    // 31108 to 38884 and crosses the one at 32768. The last piece is shortened to what is left.
    for (uint64_t offset = 0; offset < all.size(); offset += 7777)
    {
        Bytes piece = ReadRange(*reader.reader, offset, std::min<uint64_t>(7777, all.size() - offset));
        pieces.insert(pieces.end(), piece.begin(), piece.end());
    }
    EXPECT_TRUE(pieces == all);
    reader->ReleaseFile();
}

// Three layouts and five codings give 15 tests. The name generator joins the two with '_' because
// GoogleTest accepts only letters, digits and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(AllLayouts, ArchiveRoundTrip,
    testing::Combine(testing::Values(Layout::kDirectoryAtEnd, Layout::kDirectoryInFront, Layout::kWebCompatible),
                     testing::Values(Coding::kNoneChunked, Coding::kNoneStreamed, Coding::kLz4Chunked, Coding::kLzmaBlocks, Coding::kLzmaStreamed)),
    [](const testing::TestParamInfo<std::tuple<Layout, Coding>>& info) {
        return std::string(LayoutName(std::get<0>(info.param))) + "_" + CodingName(std::get<1>(info.param));
    });

TEST(ArchiveReader, ReadBoundaries)
{
    TempDir dir;
    const std::string path = dir.Path("blocks.velmo3d");
    const std::vector<TestNode> nodes = { { "text", MakeText(20000), 0 } };
    ASSERT_TRUE(WriteArchiveWithWriter(path, nodes, Layout::kDirectoryAtEnd, kCompressionLz4, 4096));

    ReaderHandle reader;
    ASSERT_EQ(0, reader->Open(path.c_str()));
    // 20000 bytes in blocks of 4096 give four full blocks and a last one of 3616.
    ASSERT_EQ(5u, reader->GetBlocksInfo().blocks.size());

    // One read spanning three blocks (4000..8999) delivers everything.
    uint8_t buffer[5000];
    uint64_t read = 0;
    // The pieces are 96 bytes from the first block, 4096 from the second and 808 from the third,
    // 5000 together.
    ASSERT_TRUE(reader->Read(4000, sizeof(buffer), buffer, &read));
    EXPECT_EQ(sizeof(buffer), read);
    EXPECT_EQ(0, std::memcmp(buffer, nodes[0].data.data() + 4000, sizeof(buffer)));

    // 0 bytes inside the data: true with count 0; at or past the end: false.
    EXPECT_TRUE(reader->Read(100, 0, buffer, &read));
    EXPECT_EQ(0u, read);
    EXPECT_FALSE(reader->Read(20000, 1, buffer, &read));
    EXPECT_FALSE(reader->Read(1u << 30, 1, buffer, &read));
    // A request past the end is cut at the end.
    ASSERT_TRUE(reader->Read(19990, 100, buffer, &read));
    // Only 20000 - 19990 = 10 bytes are left of the 100 asked for, and the call still succeeds.
    EXPECT_EQ(10u, read);
    reader->ReleaseFile();

    // An archive without blocks answers false to every read.
    const std::string emptyPath = dir.Path("empty.velmo3d");
    {
        ArchiveStorageWriter writer;
        ASSERT_TRUE(writer.Create(emptyPath.c_str(), false, false));
        // A block is begun but given no data, so Finish produces an archive that opens normally
        // yet has neither blocks nor nodes.
        ASSERT_TRUE(writer.BeginBlock(kCompressionLz4, 1, 4096));
        ASSERT_TRUE(writer.Finish());
    }
    ReaderHandle empty;
    ASSERT_EQ(0, empty->Open(emptyPath.c_str()));
    EXPECT_TRUE(empty->GetNodes().empty());
    // Even a request for 0 bytes fails here, because offset 0 is already the end of the data.
    EXPECT_FALSE(empty->Read(0, 0, buffer, &read));
    EXPECT_FALSE(empty->Read(0, 10, buffer, &read));
    empty->ReleaseFile();
}

TEST(ArchiveReader, TwoThreadsReadingOneBlockDecodeItOnce)
{
    TempDir dir;
    const std::string path = dir.Path("big.velmo3d");
    const std::vector<TestNode> nodes = { { "text", MakeText(4 << 20), 0 } };
    // The block size equals the node size of 4 MiB, so both threads need the same block. Decoding
    // one this large also leaves time for the second thread to arrive while the first is still at
    // work.
    ASSERT_TRUE(WriteArchiveWithWriter(path, nodes, Layout::kDirectoryAtEnd, kCompressionLz4, 4 << 20));

    // The outcome depends on timing, so it is tried several times, each with a new reader whose
    // cache is empty.
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE(round);
        ReaderHandle reader;
        ASSERT_EQ(0, reader->Open(path.c_str()));
        // Both threads wait here until the other has arrived, so that their reads begin as close
        // together as possible.
        std::latch start(2);
        Bytes results[2];
        std::thread threads[2];
        for (int t = 0; t < 2; ++t)
        {
            // t is captured by value because the loop goes on changing it. The rest is captured by
            // reference, which holds because both threads are joined before this round's variables
            // end.
            threads[t] = std::thread([&, t] {
                start.arrive_and_wait();
                results[t] = ReadRange(*reader.reader, 1000 + t, 100000);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // The ranges are shifted by one byte, 1000 to 100999 and 1001 to 101000, so a result that
        // went to the wrong thread would not match.
        for (int t = 0; t < 2; ++t)
            EXPECT_TRUE(results[t] == Bytes(nodes[0].data.begin() + 1000 + t, nodes[0].data.begin() + 101000 + t));
        // The second reader waited for the first one's slot instead of decoding again.
        EXPECT_EQ(1u, reader->GetCachedBlockCount());
        reader->ReleaseFile();
    }
}

TEST(ArchiveReader, Lz4BlocksDecodeTheSameFromAMappedFileAndFromMemory)
{
    TempDir dir;
    const std::string path = dir.Path("mapped.velmo3d");
    const std::vector<TestNode> nodes = { { "text", MakeText(1 << 20), 0 }, { "noise", MakeNoise(100000), 0 } };
    ASSERT_TRUE(WriteArchiveWithWriter(path, nodes, Layout::kDirectoryAtEnd, kCompressionLz4, 0x8000));
    const Bytes all = Concatenate(nodes);

    // A local file is mapped; a memory entry cannot be and is read instead.
    ReaderHandle local;
    ASSERT_EQ(0, local->Open(path.c_str()));
    Bytes bytes = ReadWholeFile(path);
    ReaderHandle memory;
    ASSERT_EQ(0, OpenFromMemory(*memory.reader, bytes));
    for (ArchiveStorageReader* reader : { local.reader.Get(), memory.reader.Get() })
    {
        EXPECT_TRUE(ReadRange(*reader, 0, all.size()) == all);
        // Starts inside block 1 and ends inside block 3 of 32768 bytes each, so partial and whole
        // blocks are copied in both ways of reading.
        EXPECT_TRUE(ReadRange(*reader, 40000, 70000) == Bytes(all.begin() + 40000, all.begin() + 110000));
    }
    // Released and acquired again, the local file maps anew.
    local->ReleaseFile();
    ASSERT_TRUE(local->AcquireFile());
    EXPECT_TRUE(ReadRange(*local.reader, all.size() - 5000, 5000) == Bytes(all.end() - 5000, all.end()));
    local->ReleaseFile();
    memory->ReleaseFile();

    // Shortened while closed: the kept view is dropped, not read past the new
    // end, and blocks that are gone deliver nothing.
    ASSERT_EQ(0, truncate(path.c_str(), off_t(local->GetDataOffset() + 100)));
    ASSERT_TRUE(local->AcquireFile());
    uint8_t buffer[1000];
    // Starts as 1, so the 0 expected below must have been written by Read.
    uint64_t read = 1;
    // The offset still lies within the sizes the reader knows, so this is not the "past the end"
    // case that returns false: the call succeeds and delivers nothing.
    EXPECT_TRUE(local->Read(all.size() - 1000, 1000, buffer, &read));
    EXPECT_EQ(0u, read);
    local->ReleaseFile();
}

// A streamed LZMA block can only be decoded forwards, so the reader keeps a decoder position
// between calls. The three reads below depend on their order: each starts from the state the one
// before left behind.
TEST(ArchiveReader, StreamedLzmaReadsBackwardsAndFarAhead)
{
    TempDir dir;
    const std::string path = dir.Path("stream.velmo3d");
    const std::vector<TestNode> nodes = { { "text", MakeText(600000), 0 } };
    ASSERT_TRUE(WriteLzmaArchive(path, nodes, Layout::kDirectoryAtEnd, true));
    const Bytes& data = nodes[0].data;

    ReaderHandle reader;
    ASSERT_EQ(0, reader->Open(path.c_str()));
    ASSERT_TRUE(reader->HasStreamedCompressedBlocks());
    // Far ahead: the windows in between are decoded and dropped.
    EXPECT_TRUE(ReadRange(*reader.reader, 450000, 5000) == Bytes(data.begin() + 450000, data.begin() + 455000));
    // Backwards: decoding restarts from the block's start.
    EXPECT_TRUE(ReadRange(*reader.reader, 1000, 300000) == Bytes(data.begin() + 1000, data.begin() + 301000));
    // Forward again from where the last read stopped, across a window end.
    EXPECT_TRUE(ReadRange(*reader.reader, 301000, 299000) == Bytes(data.begin() + 301000, data.end()));
    reader->ReleaseFile();
}

TEST(ArchiveReader, VelmoWebDirectoryIsLearnedFromReads)
{
    const std::vector<TestNode> nodes = MakeSampleNodes();
    // Receives the length of the node list at the head of the uncompressed stream, which the reads
    // below are measured against.
    uint32_t directorySize = 0;
    const Bytes stream = MakeLegacyStream(nodes, &directorySize);
    Bytes file = MakeVelmoWebFile(nodes, 3);

    // The whole node list in the first read.
    {
        ReaderHandle reader;
        ASSERT_EQ(0, OpenFromMemory(*reader.reader, file));
        // The node list is inside the compressed data, so opening alone cannot know it; the reader
        // picks it out of the bytes that callers read.
        EXPECT_FALSE(reader->IsDirectoryRead());
        EXPECT_TRUE(reader->GetNodes().empty());
        ASSERT_EQ(1u, reader->GetBlocksInfo().blocks.size());
        // The 8-byte length after the LZMA properties is not part of the block.
        const uint64_t storedInFile = file.size() - reader->GetDataOffset();
        EXPECT_EQ(storedInFile - 8, reader->GetBlocksInfo().blocks[0].compressedSize);
        // Ten bytes more than the node list, so the list is complete within this one read and the
        // caller still gets the plain stream bytes, list included.
        EXPECT_TRUE(ReadRange(*reader.reader, 0, directorySize + 10) == Bytes(stream.begin(), stream.begin() + directorySize + 10));
        ASSERT_TRUE(reader->IsDirectoryRead());
        ASSERT_EQ(nodes.size(), reader->GetNodes().size());
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            SCOPED_TRACE(nodes[i].path);
            const ArchiveNode& node = reader->GetNodes()[i];
            EXPECT_EQ(nodes[i].path, node.path.c_str());
            // Serialized-file flags come from the path for legacy nodes.
            EXPECT_EQ(IsLegacySerializedFileNodePath(nodes[i].path.c_str()) ? 4u : 0u, node.flags);
            if (!nodes[i].data.empty())
            {
                EXPECT_TRUE(ReadRange(*reader.reader, node.offset, node.size) == nodes[i].data);
            }
        }
    }

    // The node list split across two reads becomes known after the second.
    {
        ReaderHandle reader;
        ASSERT_EQ(0, OpenFromMemory(*reader.reader, file));
        EXPECT_TRUE(ReadRange(*reader.reader, 0, 20).size() == 20);
        // Twenty bytes hold only a part of the list. The reader has to keep them and must not
        // report a partial directory.
        EXPECT_FALSE(reader->IsDirectoryRead());
        // Continues at 20 without a gap. A length of directorySize is more than enough for the
        // rest, since 20 bytes are already known.
        EXPECT_TRUE(ReadRange(*reader.reader, 20, directorySize).size() == directorySize);
        EXPECT_TRUE(reader->IsDirectoryRead());
        EXPECT_EQ(nodes.size(), reader->GetNodes().size());
    }
}

TEST(ArchiveReader, LegacyFixtures)
{
    struct Node { const char* path; uint32_t size; uint32_t flags; };
    // Path, size and flags that the three fixtures share, in the order in which their nodes are
    // stored. The empty "readme.resource" covers a node without data.
    const Node expected[] = {
        { "mainData", 3000, 4 }, { "level0", 20000, 4 }, { "sharedassets0.assets", 700, 4 }, { "readme.resource", 0, 0 }, { "x.resource", 129, 0 },
    };
    for (const char* name : { "legacy.velmoweb", "legacy.velmoraw", "legacy.velmoarchive" })
    {
        SCOPED_TRACE(name);
        ReaderHandle reader;
        ASSERT_EQ(0, reader->Open(FixturePath(name).c_str()));
        // Where the node list sits in the stream, a first read from its start makes it known; 200
        // bytes are enough for these five nodes.
        if (!reader->IsDirectoryRead())
            ReadRange(*reader.reader, 0, 200);
        ASSERT_TRUE(reader->IsDirectoryRead());
        const ArchiveNodes& nodes = reader->GetNodes();
        ASSERT_EQ(5u, nodes.size());
        for (uint32_t k = 0; k < 5; ++k)
        {
            SCOPED_TRACE(expected[k].path);
            EXPECT_EQ(expected[k].path, nodes[k].path);
            EXPECT_EQ(expected[k].size, nodes[k].size);
            EXPECT_EQ(expected[k].flags, nodes[k].flags);
            if (expected[k].size > 0)
            {
                // The expected bytes are generated from the node's index and size, so the order of
                // the table above matters for more than the names.
                EXPECT_TRUE(ReadRange(*reader.reader, nodes[k].offset, nodes[k].size) == LegacyFixtureContent(k, expected[k].size));
            }
        }
        reader->ReleaseFile();
    }
}

TEST(ArchiveReader, HandBuiltBlocksAndUnits)
{
    const std::vector<TestNode> nodes = { { "a", MakeText(3000, 1), 0 }, { "b", MakeText(5000, 2), 0 } };
    const Bytes all = Concatenate(nodes);

    // Blocks info and directory stored as one LZ4 block.
    {
        // Each block is given as its stored bytes, its uncompressed size and its flags. The last
        // argument is the compression of the blocks info, separate from that of the data.
        Bytes file = BuildFSArchive({ { all, uint32_t(all.size()), 0 } }, nodes, Layout::kDirectoryInFront, kCompressionLz4);
        ReaderHandle reader;
        ASSERT_EQ(0, OpenFromMemory(*reader.reader, file));
        EXPECT_EQ(uint32_t(kCompressionLz4), reader->GetHeader().flags & kArchiveCompressionTypeMask);
        ExpectNodesMatch(*reader.reader, nodes);
    }
    // A blocks-info type without a decompressor is not a supported archive.
    {
        Bytes file = BuildFSArchive({ { all, uint32_t(all.size()), 0 } }, nodes, Layout::kDirectoryAtEnd, 4);
        ReaderHandle reader;
        // Without its blocks info the reader knows neither blocks nor nodes, so the open itself
        // has to fail.
        std::string log = CaptureLog([&] { EXPECT_EQ(-1, OpenFromMemory(*reader.reader, file)); });
        EXPECT_NE(std::string::npos, log.find("Unable to read header from archive file: "));
    }
    // A block whose stored size equals its size is read as stored, whatever its flags name.
    {
        // The flags name LZ4, but 8000 bytes are stored for a size of 8000. Handing them to the
        // LZ4 decoder would fail, so equal sizes take precedence over the flags.
        Bytes file = BuildFSArchive({ { all, uint32_t(all.size()), kCompressionLz4 } }, nodes, Layout::kDirectoryAtEnd);
        ReaderHandle reader;
        ASSERT_EQ(0, OpenFromMemory(*reader.reader, file));
        ExpectNodesMatch(*reader.reader, nodes);
    }
    // A block type with no decompressor fails its reads.
    {
        // 100 stored bytes stand for 8000, so the block cannot pass as stored and needs a
        // decompressor.
        Bytes packed(all.begin(), all.begin() + 100);
        Bytes file = BuildFSArchive({ { packed, uint32_t(all.size()), 5 } }, nodes, Layout::kDirectoryAtEnd);
        ReaderHandle reader;
        // The open succeeds: the types of data blocks do not matter until a read needs one of
        // them.
        ASSERT_EQ(0, OpenFromMemory(*reader.reader, file));
        uint8_t byte;
        uint64_t read = 0;
        EXPECT_FALSE(reader->Read(0, 1, &byte, &read));
    }
}

TEST(ArchiveReader, FileAcquisition)
{
    TempDir dir;
    const std::string path = dir.Path("acquire.velmo3d");
    const std::vector<TestNode> nodes = MakeSampleNodes();
    ASSERT_TRUE(WriteArchiveWithWriter(path, nodes, Layout::kDirectoryAtEnd, kCompressionLz4, 0x8000));

    ReaderHandle reader;
    ASSERT_EQ(0, reader->Open(path.c_str()));
    // Open counts as the first acquisition, so it needs its own ReleaseFile.
    EXPECT_EQ(1, reader->GetOpenCount());
    // This read fills the cache, so that the release below has something to empty.
    ASSERT_EQ(1000u, ReadRange(*reader.reader, 0, 1000).size());
    EXPECT_GE(reader->GetCachedBlockCount(), 1u);

    // The last release closes the file and empties the cache.
    reader->ReleaseFile();
    EXPECT_EQ(0, reader->GetOpenCount());
    EXPECT_EQ(0u, reader->GetCachedBlockCount());

    // An acquisition that cannot open the file is reported and not counted...
    ASSERT_EQ(0, std::rename(path.c_str(), (path + ".away").c_str()));
    std::string log = CaptureLog([&] { EXPECT_FALSE(reader->AcquireFile()); });
    EXPECT_NE(std::string::npos, log.find("Unable to open archive file: " + path));
    EXPECT_EQ(0, reader->GetOpenCount());

    // ...so once the file is back, the next acquisition opens it again.
    ASSERT_EQ(0, std::rename((path + ".away").c_str(), path.c_str()));
    ASSERT_TRUE(reader->AcquireFile());
    EXPECT_EQ(1, reader->GetOpenCount());
    // Nodes and data are right without a second Open, because the reader kept the directory while
    // its file was closed.
    ExpectNodesMatch(*reader.reader, nodes);
    reader->ReleaseFile();

    // A missing archive cannot be opened at all.
    ReaderHandle missing;
    CaptureLog([&] { EXPECT_EQ(-1, missing->Open(dir.Path("missing.velmo3d").c_str())); });
}

TEST(ArchiveReader, OpenReportsEachFailureByItsCause)
{
    // A download still arriving must read as "bytes missing" (try again
    // later, nothing logged); a file that can never be an archive as "not
    // supported", with the header error.
    const std::vector<TestNode> nodes = { { "a", MakeText(3000, 1), 0 }, { "b", MakeText(5000, 2), 0 } };
    const Bytes all = Concatenate(nodes);
    const Bytes atEnd = BuildFSArchive({ { all, uint32_t(all.size()), 0 } }, nodes, Layout::kDirectoryAtEnd, kCompressionLz4);
    // Takes the bytes by value and returns the changed copy, so the intact archive stays usable
    // for the other cases.
    auto patched = [](Bytes bytes, size_t offset, uint8_t value) {
        bytes[offset] = value;
        return bytes;
    };
    struct Case
    {
        const char* name;
        Bytes bytes;
        ArchiveResult expected;
    };
    // The version occupies bytes 8 to 11, highest byte first: a cut at 10 splits it, one at 14
    // ends in the text behind it, and patching byte 11 to 7 makes it version 7. Cutting 8 bytes
    // off the end leaves the header whole but the blocks info short.
    const Case cases[] = {
        { "intact", atEnd, kArchiveOK },
        { "cut inside the version", Bytes(atEnd.begin(), atEnd.begin() + 10), kArchiveBytesMissing },
        { "cut inside the version texts", Bytes(atEnd.begin(), atEnd.begin() + 14), kArchiveBytesMissing },
        { "cut before the blocks info at the end", Bytes(atEnd.begin(), atEnd.end() - 8), kArchiveBytesMissing },
        { "unknown signature", patched(atEnd, 0, 'X'), kArchiveNotSupported },
        { "version above 6", patched(atEnd, 11, 7), kArchiveNotSupported },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A local copy is needed because the cases are const and OpenFromMemory takes a buffer it
        // can change.
        Bytes bytes = c.bytes;
        ReaderHandle reader;
        ArchiveResult result = kArchiveOK;
        const std::string log = CaptureLog([&] { result = OpenFromMemory(*reader.reader, bytes); });
        EXPECT_EQ(c.expected, result);
        // Both sides are compared as booleans: the message must appear for an unsupported file and
        // must be absent for success and for missing bytes.
        EXPECT_EQ(c.expected == kArchiveNotSupported, log.find("Unable to read header from archive file: ") != std::string::npos) << log;
    }
}

TEST(ArchiveReader, DamagedArchivesFailWithoutCrashing)
{
    // Small archives of every kind, damaged by flipping bytes and by cutting
    // them short; the reader must fail cleanly or read garbage, never crash.
    const std::vector<TestNode> nodes = { { "level0", MakeText(9000, 3), 4 }, { "x.resource", MakeNoise(3000, 9), 0 }, { "d/e", MakeText(100, 5), 0 } };
    const Bytes all = Concatenate(nodes);
    std::vector<Bytes> sources;
    TempDir dir;
    for (Layout layout : { Layout::kDirectoryAtEnd, Layout::kDirectoryInFront })
    {
        // The same file is written again for the second layout, so its bytes have to be read back
        // before the next pass.
        ASSERT_TRUE(WriteArchiveWithWriter(dir.Path("lz4"), nodes, layout, kCompressionLz4, 2048));
        sources.push_back(ReadWholeFile(dir.Path("lz4")));
    }
    sources.push_back(BuildFSArchive(MakeLzmaBlocks(all, true, 0), nodes, Layout::kDirectoryAtEnd));
    sources.push_back(BuildFSArchive(MakeLzmaBlocks(all, false, 4096), nodes, Layout::kDirectoryInFront, kCompressionLz4));
    sources.push_back(MakeVelmoWebFile(nodes, 4));
    sources.push_back(ReadWholeFile(FixturePath("legacy.velmoarchive")));

    // A fixed seed repeats the same damage in each run, so a failure can be reproduced. Adding or
    // reordering sources shifts the sequence for those that follow.
    std::mt19937 random(1234);
    // Returns whether the damaged bytes opened; reads must stay inside the buffer.
    auto exercise = [&](Bytes bytes) {
        ReaderHandle reader;
        if (OpenFromMemory(*reader.reader, bytes) != 0)
            return false;
        // The nodes hold 9000 + 3000 + 100 = 12100 bytes. The 64 more make the first read ask for
        // more than an intact archive has.
        Bytes buffer(all.size() + 64);
        uint64_t read = 0;
        reader->Read(0, buffer.size(), buffer.data(), &read);
        EXPECT_LE(read, buffer.size());
        if (reader->IsDirectoryRead())
        {
            for (const ArchiveNode& node : reader->GetNodes())
            {
                // A damaged node size can be arbitrarily large, so it is limited to the buffer
                // before it is used as a length. The offset is passed on as it is, because the
                // reader has to cope with it.
                const uint64_t wanted = std::min<uint64_t>(node.size, buffer.size());
                reader->Read(node.offset, wanted, buffer.data(), &read);
                EXPECT_LE(read, wanted);
            }
        }
        return true;
    };
    int refusedTruncations = 0;
    std::string log = CaptureLog([&] {
        for (const Bytes& source : sources)
        {
            for (int i = 0; i < 120; ++i)
            {
                Bytes damaged = source;
                const int flips = 1 + int(random() % 3);
                // XOR with a value from 1 to 255 changes the chosen byte on every flip. Whether
                // the archive still opens is not checked, since damage to block data alone does
                // not show until it is read.
                for (int f = 0; f < flips; ++f)
                    damaged[random() % damaged.size()] ^= uint8_t(1 + random() % 255);
                exercise(damaged);
            }
            // An empty or header-only prefix can never open.
            EXPECT_FALSE(exercise(Bytes()));
            EXPECT_FALSE(exercise(Bytes(source.begin(), source.begin() + 8)));
            // The step grows with the file, which limits this to at most 60 cuts: a source of 6000
            // bytes is cut at 0, 101, 202 and so on up to 5959.
            for (size_t cut = 0; cut < source.size(); cut += 1 + source.size() / 60)
            {
                // Refusals are counted, not demanded for each cut, because a file that has lost
                // only block data may still open.
                if (!exercise(Bytes(source.begin(), source.begin() + cut)))
                    ++refusedTruncations;
            }
        }
    });
    // Refusals are reported, not silent.
    EXPECT_GT(refusedTruncations, 0);
    EXPECT_FALSE(log.empty());
}

TEST(ArchiveReader, SizesBeyondWhatTheFileHoldsAreRefusedInBoundedMemory)
{
    // A small "VelmoWeb" file (version 4) whose header fields are rewritten:
    // stored end at 61, uncompressed end at 65, declared file size at 69, the
    // LZMA properties' dictionary size at 78 (little-endian).
    const std::vector<TestNode> nodes = { { "a", MakeText(40, 1), 0 } };
    const Bytes original = MakeVelmoWebFile(nodes, 4);
    auto readBE = [&](size_t at) { return uint32_t(original[at]) << 24 | uint32_t(original[at + 1]) << 16 | uint32_t(original[at + 2]) << 8 | original[at + 3]; };
    // These two checks tie the offsets to their fields. If the file builder changed its layout,
    // the test would stop here instead of patching unrelated bytes.
    ASSERT_EQ(MakeLegacyStream(nodes).size(), readBE(65));
    ASSERT_EQ(original.size(), readBE(69));
    // Writes the highest byte first, as the header stores its numbers: 0xE0000000 becomes E0 00 00
    // 00.
    auto putBE = [](Bytes& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (24 - 8 * i));
    };

    struct Case
    {
        const char* name;
        uint32_t storedEnd, uncompressedEnd, declaredSize, dictionary;
        bool opens;
        const char* logged;
    };
    const uint32_t stored = readBE(61);
    const uint32_t fileSize = uint32_t(original.size());
    // Each case gets past the check that stops the one before. The first claims 0xE0000000 bytes
    // of output, over 3.7 billion, from the true stored size. The second raises the stored end to
    // 0xF0000000, which exceeds the declared file size. The third raises the declared size to
    // 0xFFFFFFF0 as well, so the file opens and only the dictionary size of 0xFFFFFFFF is left to
    // be refused when a read starts decoding.
    const Case cases[] = {
        { "more output than its stored bytes can give", stored, 0xE0000000u, fileSize, 1u << 16, false, "Unable to read header" },
        { "stored bytes beyond the declared size", 0xF0000000u, 0xE0000000u, fileSize, 1u << 16, false, "Unable to read header" },
        // The declared size lies too: only the dictionary ceiling is left.
        { "a dictionary beyond the ceiling", 0xF0000000u, 0xE0000000u, 0xFFFFFFF0u, 0xFFFFFFFFu, true, "LZMA dictionary" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes damaged = original;
        putBE(damaged, 61, c.storedEnd);
        putBE(damaged, 65, c.uncompressedEnd);
        putBE(damaged, 69, c.declaredSize);
        // The dictionary size is stored lowest byte first, unlike the header fields: 1 << 16
        // becomes 00 00 01 00.
        for (int i = 0; i < 4; ++i)
            damaged[78 + i] = uint8_t(c.dictionary >> (8 * i));
        ReaderHandle reader;
        const std::string log = CaptureLog([&] {
            const int opened = OpenFromMemory(*reader.reader, damaged);
            EXPECT_EQ(c.opens, opened == 0);
            if (opened == 0)
            {
                Bytes buffer(4096);
                uint64_t read = 0;
                reader->Read(0, buffer.size(), buffer.data(), &read);
                // The count decides here, not the return value: nothing may be delivered once the
                // dictionary has been refused.
                EXPECT_EQ(0u, read);
                reader->ReleaseFile();
            }
        });
        EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    }

    // The unchanged file still reads.
    Bytes good = original;
    ReaderHandle reader;
    ASSERT_EQ(0, OpenFromMemory(*reader.reader, good));
    EXPECT_TRUE(ReadRange(*reader.reader, 0, MakeLegacyStream(nodes).size()) == MakeLegacyStream(nodes));
    reader->ReleaseFile();
}
