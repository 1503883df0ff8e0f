/*
 * Tests the functions that read and write the archive's structures one by one: signature, header,
 * blocks info and directory. Byte arrays are wrapped in an in-memory file, read in the order
 * signature, then header, and the result code and derived offsets are compared. The result codes
 * matter as much as the values: 0 is success, 1 means that bytes are still missing, and -1 means
 * that the data can never be a supported archive. Hand-computed sizes tie the offset calculations
 * to the bytes actually written.
 */
#include <gtest/gtest.h>

#include "Runtime/Archive/ArchiveStorageFormat.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Archive/Tests/ArchiveTestUtilities.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/MemoryFileSystem.h"

namespace
{
// An accessor reading (or writing) a copy of the bytes in memory.
struct MemoryAccessor
{
    // Members are initialized in this order: entry is built from bytes, and file then opens entry.
    // Moving bytes below entry would pass an unconstructed vector.
    Bytes bytes;
    FileSystemEntry entry;
    FileAccessor file;

    // An empty vector is passed as a null pointer with size 0. With a writable mode such an entry
    // grows as data is written, which the round trip test relies on.
    explicit MemoryAccessor(const Bytes& data, FilePermission mode = kReadPermission)
        : bytes(data)
        , entry(CreateMemoryFileEntry(kMemTempAlloc, mode, bytes.empty() ? nullptr : bytes.data(), bytes.size(), false))
    {
        EXPECT_TRUE(file.Open(entry, mode));
    }
};

// size must not exceed the size of bytes, or the range would run past its end.
Bytes Truncate(const Bytes& bytes, size_t size)
{
    return Bytes(bytes.begin(), bytes.begin() + size);
}

// The header is read from where the signature reader stopped, so the order is fixed, and it is
// skipped when the signature fails. The first failure is what the caller gets.
ArchiveResult ReadSignatureAndHeader(const Bytes& bytes, ArchiveHeader& header)
{
    MemoryAccessor in(bytes);
    ArchiveResult result = ReadArchiveSignature(in.file, header);
    if (result == kArchiveOK)
        result = ReadArchiveHeader(in.file, header);
    return result;
}
}

TEST(ArchiveFormat, HeaderTable)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        int expected;
    };
    // The arguments are version, archive size, compressed and uncompressed blocks info size, and
    // flags. The flags 0xC0 place the blocks info at the end.
    const Bytes valid = MakeFSHeaderBytes(6, 1000, 50, 50, 0xC0);
    // The cuts follow the field positions: signature with its zero at 0 to 7, version at 8 to 11,
    // two zero-ended texts of 5 characters from 12 and 18, the size at 24 to 31, and the flags as
    // the last field. So 10 ends in the version, 15 in the first text and 25 in the size. In the
    // case with size 60, 50 bytes of blocks info cannot fit behind a header of 44.
    const Case cases[] = {
        { "version 6", valid, 0 },
        { "version 0", MakeFSHeaderBytes(0, 1000, 50, 50, 0x40), 0 },
        { "version 7", MakeFSHeaderBytes(7, 1000, 50, 50, 0x40), -1 },
        { "flags 0x1FF", MakeFSHeaderBytes(6, 1000, 50, 50, 0x1FF), 0 },
        { "flags 0x200", MakeFSHeaderBytes(6, 1000, 50, 50, 0x200), -1 },
        { "compressed info 10 > uncompressed 9", MakeFSHeaderBytes(6, 1000, 10, 9, 0x40), -1 },
        { "compressed info 9 == uncompressed 9", MakeFSHeaderBytes(6, 1000, 9, 9, 0x40), 0 },
        { "blocks info at the end does not fit", MakeFSHeaderBytes(6, 60, 50, 50, 0xC0), -1 },
        { "signature with one more letter", MakeFSHeaderBytes(6, 1000, 50, 50, 0x40, "VelmoFSx"), -1 },
        { "signature in lower case", MakeFSHeaderBytes(6, 1000, 50, 50, 0x40, "velmofs"), -1 },
        { "no signature at all", Bytes(40, 'A'), -1 },
        { "empty file", Bytes(), -1 },
        { "truncated in the version", Truncate(valid, 10), 1 },
        { "truncated in a version text", Truncate(valid, 15), 1 },
        { "truncated in the size", Truncate(valid, 25), 1 },
        { "truncated in the flags", Truncate(valid, valid.size() - 1), 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArchiveHeader header;
        EXPECT_EQ(c.expected, ReadSignatureAndHeader(c.bytes, header));
    }

    ArchiveHeader header;
    ASSERT_EQ(0, ReadSignatureAndHeader(valid, header));
    EXPECT_EQ(1000u, header.size);
    EXPECT_EQ(0xC0u, header.flags);
    EXPECT_EQ(valid.size(), header.GetHeaderSize());
    // At the end means the last 50 of 1000 bytes, from 950. The data then starts right behind the
    // header, and the directory is not known until the whole file is there.
    EXPECT_EQ(1000u - 50u, header.GetBlocksInfoOffset());
    EXPECT_EQ(header.GetHeaderSize(), header.GetDataOffset());
    EXPECT_EQ(1000u, header.GetBytesNeededForDirectory());
}

TEST(ArchiveFormat, WebSignatureSettlesTheFormat)
{
    // "VelmoWeb" followed by version 6 is a web-compatible "VelmoFS" header
    // whose size counts one spare byte after the fields.
    const Bytes web = MakeFSHeaderBytes(6, 2000, 30, 30, 0x40, "VelmoWeb", true);
    ArchiveHeader header;
    ASSERT_EQ(0, ReadSignatureAndHeader(web, header));
    // The signature is normalized to "VelmoFS" although the bytes say "VelmoWeb"; the web origin
    // survives only in the flag.
    EXPECT_TRUE(header.HasSignature(kArchiveSignatureFS));
    EXPECT_TRUE(header.IsWebCompatible());
    EXPECT_EQ(web.size(), header.GetHeaderSize());
    EXPECT_EQ(web.size(), header.GetBlocksInfoOffset());
    // Here the blocks info follows the header, so the data starts 30 bytes after it.
    EXPECT_EQ(web.size() + 30, header.GetDataOffset());

    // Any other version makes it a legacy stream; the position is back after the signature.
    for (uint32_t version : { 2u, 3u, 5u, 7u })
    {
        SCOPED_TRACE(version);
        MemoryAccessor in(MakeVelmoWebFile(MakeSampleNodes(), version));
        ArchiveHeader legacy;
        ASSERT_EQ(0, ReadArchiveSignature(in.file, legacy));
        EXPECT_TRUE(legacy.HasSignature(kArchiveSignatureWeb));
        EXPECT_FALSE(legacy.IsWebCompatible());
        // That is 8 letters plus the ending zero. The version had to be read to settle the format,
        // so the reader must go back for ReadLegacyStreamHeader to find it again.
        EXPECT_EQ(9u, in.file.Position());
        ArchiveBlocksInfo blocks;
        ASSERT_EQ(0, ReadLegacyStreamHeader(in.file, legacy, blocks));
        ASSERT_EQ(1u, blocks.blocks.size());
        EXPECT_EQ(uint16_t(uint32_t(kCompressionLzma) | BlockFlagStreamed), blocks.blocks[0].flags);
        // A legacy file is described as one streamed LZMA block that covers the whole stream, so
        // the same block code can serve it.
        EXPECT_EQ(MakeLegacyStream(MakeSampleNodes()).size(), blocks.blocks[0].uncompressedSize);
        // For a legacy header, compressedBlocksInfoSize holds the offset at which the data starts.
        EXPECT_EQ(legacy.compressedBlocksInfoSize, legacy.GetDataOffset());
        EXPECT_EQ(version >= 2 ? in.bytes.size() : 0u, legacy.size);
    }
}

TEST(ArchiveFormat, WebCompatibleHeaderAnswersTheLayoutItIsWrittenWith)
{
    // The writer's header (signature "VelmoWeb" in memory) and the one read
    // back from its bytes (signature "VelmoFS" with the flag) place the
    // blocks info and the data alike, for both places of the blocks info.
    for (uint32_t placement : { 0u, uint32_t(kArchiveBlocksInfoAtTheEnd) })
    {
        SCOPED_TRACE(placement);
        ArchiveHeader written;
        written.version = kArchiveFormatVersion;
        written.playerVersion = "1.x.x";
        written.engineVersion = "1.0.0";
        // SetWebCompatible comes first and the placement is added with |=, so the web flag it sets
        // is kept.
        written.SetWebCompatible();
        written.flags |= placement | kArchiveDirectoryFollowsBlocksInfo;
        written.size = 5000;
        written.compressedBlocksInfoSize = written.uncompressedBlocksInfoSize = 30;

        ArchiveHeader read;
        ASSERT_EQ(0, ReadSignatureAndHeader(MakeFSHeaderBytes(6, 5000, 30, 30, written.flags, "VelmoWeb", true), read));
        // In memory this header also has the signature "VelmoWeb", so the signature alone must not
        // make it a legacy stream.
        EXPECT_FALSE(written.IsLegacyStream());
        EXPECT_EQ(read.GetHeaderSize(), written.GetHeaderSize());
        EXPECT_EQ(read.GetBlocksInfoOffset(), written.GetBlocksInfoOffset());
        EXPECT_EQ(read.GetDataOffset(), written.GetDataOffset());
        EXPECT_EQ(read.GetBytesNeededForDirectory(), written.GetBytesNeededForDirectory());
    }
}

TEST(ArchiveFormat, WrittenStructuresReadBack)
{
    ArchiveHeader header;
    header.SetWebCompatible();
    header.flags |= kArchiveBlocksInfoAtTheEnd | kArchiveDirectoryFollowsBlocksInfo;
    // Larger than 32 bits can hold, so a size cut to 32 bits on the way would be noticed. The node
    // offset of 1 << 40 below does the same for the directory.
    header.size = 123456789012ull;
    header.compressedBlocksInfoSize = 77;
    header.uncompressedBlocksInfoSize = 99;

    ArchiveBlocksInfo blocks;
    for (uint16_t i = 0; i < 3; ++i)
        blocks.blocks.push_back({ 0x20000u + i, 0x10000u + i, uint16_t(i | BlockFlagStreamed) });
    ArchiveNodes nodes(2);
    nodes[0].path = "a";
    nodes[0].offset = 0;
    nodes[0].size = 5;
    nodes[1].path = "bc";
    nodes[1].offset = 1ull << 40;
    nodes[1].size = 7;
    nodes[1].flags = NodeFlagSerializedFile | NodeFlagDirectory;

    // Sizes of the worked examples: 3 blocks, 2 nodes with 1- and 2-character paths.
    EXPECT_EQ(50u, GetBlocksInfoSize(blocks));
    EXPECT_EQ(4u + 22u + 23u, GetDirectorySize(nodes));

    MemoryAccessor out(Bytes(), kReadWritePermission);
    ASSERT_TRUE(WriteArchiveHeader(out.file, header));
    EXPECT_EQ(header.GetHeaderSize(), out.file.Size());
    ASSERT_TRUE(WriteBlocksInfo(out.file, blocks));
    ASSERT_TRUE(WriteDirectory(out.file, nodes));
    EXPECT_EQ(header.GetHeaderSize() + 50 + 49, out.file.Size());

    ASSERT_TRUE(out.file.Seek(0, kFileOriginBegin));
    ArchiveHeader readHeader;
    ASSERT_EQ(0, ReadArchiveSignature(out.file, readHeader));
    ASSERT_EQ(0, ReadArchiveHeader(out.file, readHeader));
    EXPECT_TRUE(readHeader.IsWebCompatible());
    EXPECT_EQ(header.size, readHeader.size);
    EXPECT_EQ(header.flags, readHeader.flags);
    EXPECT_EQ(77u, readHeader.compressedBlocksInfoSize);
    EXPECT_EQ(99u, readHeader.uncompressedBlocksInfoSize);

    // The flags say that the blocks info is at the end, but this test wrote it directly after the
    // header, so it seeks by the header size and not by GetBlocksInfoOffset.
    ASSERT_TRUE(out.file.Seek(int64_t(header.GetHeaderSize()), kFileOriginBegin));
    ArchiveBlocksInfo readBlocks;
    ASSERT_EQ(0, ReadBlocksInfo(out.file, readBlocks));
    ASSERT_EQ(3u, readBlocks.blocks.size());
    EXPECT_EQ(0x20002u, readBlocks.blocks[2].uncompressedSize);
    EXPECT_EQ(0x10002u, readBlocks.blocks[2].compressedSize);
    EXPECT_EQ(uint16_t(2 | BlockFlagStreamed), readBlocks.blocks[2].flags);

    ArchiveNodes readNodes;
    // The directory is read from where ReadBlocksInfo stopped, so the two calls must stay in this
    // order.
    ASSERT_EQ(0, ReadDirectory(out.file, readHeader, readNodes));
    ASSERT_EQ(2u, readNodes.size());
    EXPECT_EQ("bc", readNodes[1].path);
    EXPECT_EQ(1ull << 40, readNodes[1].offset);
    EXPECT_EQ(7u, readNodes[1].size);
    // Both flags survive: 4 for a serialized file and 1 for a directory.
    EXPECT_EQ(5u, readNodes[1].flags);
}

TEST(ArchiveFormat, CountsAndTextsAreBoundedByTheData)
{
    // A count the remaining bytes cannot hold fails as "bytes missing" before
    // anything is allocated for it; an endless text is refused outright.
    // 16-byte hash, block count 0xFFFFFFFF, then room for 3 blocks only.
    Bytes hugeBlocks(16 + 4 + 30, 0);
    std::fill(hugeBlocks.begin() + 16, hugeBlocks.begin() + 20, 0xFF);
    {
        MemoryAccessor in(hugeBlocks);
        ArchiveBlocksInfo blocks;
        EXPECT_EQ(1, ReadBlocksInfo(in.file, blocks));
        EXPECT_TRUE(blocks.blocks.empty());
    }

    // The big-endian count is 0x10000000, more than 268 million nodes, with only two bytes behind
    // it.
    const Bytes hugeNodes = { 0x10, 0, 0, 0, 'x', 0 };
    ArchiveHeader fs;
    ArchiveNodes nodes;
    {
        MemoryAccessor in(hugeNodes);
        EXPECT_EQ(1, ReadDirectory(in.file, fs, nodes));
    }
    {
        MemoryAccessor in(hugeNodes);
        EXPECT_EQ(1, ReadLegacyDirectory(in.file, nodes));
    }

    // A count of one node, 20 bytes for its fixed fields, then a path one character over the
    // limit. It does end in a zero, so the length alone must cause the refusal, and the result is
    // -1 because more bytes would not help.
    Bytes longPath = { 0, 0, 0, 1 };
    longPath.resize(longPath.size() + 20, 0);
    longPath.insert(longPath.end(), kMaxArchiveTextLength + 1, 'p');
    longPath.push_back(0);
    {
        MemoryAccessor in(longPath);
        EXPECT_EQ(-1, ReadDirectory(in.file, fs, nodes));
    }

    Bytes longVersion = MakeFSHeaderBytes(6, 0, 0, 0, 0);
    // Offset 12 is the start of the first version text, after 8 bytes of signature and 4 of
    // version.
    longVersion.insert(longVersion.begin() + 12, kMaxArchiveTextLength + 10, 'v');
    ArchiveHeader header;
    EXPECT_EQ(-1, ReadSignatureAndHeader(longVersion, header));

    {
        // No zero ever ends this text. The check has to give up after at most 16 bytes instead of
        // scanning the whole file.
        MemoryAccessor in(Bytes(100000, 'A'));
        EXPECT_FALSE(IsArchiveSignature(in.file));
        EXPECT_LE(in.file.Position(), 16u);
    }
}

TEST(ArchiveFormat, SignatureRecognition)
{
    struct Case { const char* text; bool zeroEnded; bool expected; };
    // The whole text has to match, including its case: one letter less or more is refused. The end
    // of the data may stand in for the ending zero.
    const Case cases[] = {
        { "VelmoFS", true, true }, { "VelmoWeb", true, true }, { "VelmoRaw", true, true }, { "VelmoArchive", true, true },
        { "VelmoFS", false, true }, { "VelmoF", true, false }, { "VelmoArchives", true, false }, { "VELMOFS", true, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Bytes bytes(c.text, c.text + std::strlen(c.text) + (c.zeroEnded ? 1 : 0));
        MemoryAccessor in(bytes);
        EXPECT_EQ(c.expected, IsArchiveSignature(in.file));
    }
}

TEST(ArchiveFormat, LegacyNodesMarkSerializedFiles)
{
    struct Case { const char* path; bool serialized; };
    // What counts is the part after the last '.' of the file name. None at all, an empty one,
    // "assets" and "sharedAssets" mark a serialized file, and the comparison respects case, so
    // "x.ASSETS" does not. The dot in "dir.v1/level1" belongs to a directory and is ignored.
    const Case cases[] = {
        { "level0", true }, { "mainData", true }, { "x.assets", true }, { "sharedassets0.sharedAssets", true },
        { "dir.v1/level1", true }, { "trailing.", true }, { "x.resource", false }, { "x.ASSETS", false }, { "a.b/c.resS", false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.serialized, IsLegacySerializedFileNodePath(c.path));
    }
}

TEST(ArchiveFormat, DerivedOffsets)
{
    ArchiveHeader header;
    header.flags = kArchiveBlocksInfoAtTheEnd;
    header.compressedBlocksInfoSize = 40;
    // The size is not known yet: no blocks-info offset, no answer on the bytes needed.
    EXPECT_EQ(~uint64_t(0), header.GetBlocksInfoOffset());
    EXPECT_EQ(0u, header.GetBytesNeededForDirectory());

    header.flags = 0;
    // The fixed 34 bytes are 8 for the signature, 4 for the version, 2 zeros that end the texts, 8
    // for the size and 3 fields of 4; the two texts add 5 characters each, 44 in all.
    EXPECT_EQ(34u + 5 + 5, header.GetHeaderSize());
    EXPECT_EQ(header.GetHeaderSize(), header.GetBlocksInfoOffset());
    EXPECT_EQ(header.GetHeaderSize() + 40, header.GetDataOffset());
    EXPECT_EQ(header.GetHeaderSize() + 40, header.GetBytesNeededForDirectory());

    header.SetWebCompatible();
    // Two bytes more: "VelmoWeb" is one letter longer than "VelmoFS", and a spare byte follows the
    // fields.
    EXPECT_EQ(36u + 5 + 5, header.GetHeaderSize());

    ArchiveHeader archive;
    archive.signature = kArchiveSignatureArchive;
    archive.compressedBlocksInfoSize = 4096;
    // With this signature the field itself is the data offset; no header size is added to it.
    EXPECT_EQ(4096u, archive.GetDataOffset());
}
