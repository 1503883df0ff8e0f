/*
 * Makes repeatable sample nodes and turns them into archive bytes by two routes:
 * ArchiveStorageWriter driven call by call, or manual assembly from stored blocks, a blocks-info
 * unit and a header. Both routes rely on the same convention: nodes lie back to back in list
 * order, so a node's offset is the sum of the sizes before it. The legacy builders share no format
 * code with either route and write their fields through the byte helpers. The memory files used
 * for assembly need the file system that the global environment sets up before the first test.
 */
#include "Runtime/Archive/Tests/ArchiveTestUtilities.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/Archive/ArchiveStorageWriter.h"
#include "Runtime/Compression/Tests/LzmaTestEncoder.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/MemoryFileSystem.h"

#include <lz4.h>

namespace
{
// Every archive test needs the process-wide file system.
class FileSystemEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // Creation is conditional because the file system is process-wide and may already exist;
        // the memory file system is acquired either way.
        if (!IsFileSystemCreated())
            CreateFileSystem();
        GetFileSystem().AcquireMemoryFileSystem();
    }
};
// The initializer registers the environment during static initialization, before the tests run.
// GoogleTest takes ownership of the object, so it must not be deleted here.
testing::Environment* const g_FileSystemEnvironment = testing::AddGlobalTestEnvironment(new FileSystemEnvironment);

// Appends the low byteCount bytes of value, most significant first; higher bits are dropped. For
// example, 0x0102 with byteCount 4 gives 00 00 01 02.
void PutBE(Bytes& out, uint64_t value, int byteCount)
{
    for (int i = byteCount - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The + 1 copies the terminating zero too, which is what ends the string in the file.
void PutText(Bytes& out, const char* text)
{
    out.insert(out.end(), text, text + std::strlen(text) + 1);
}

// Blocks info and directory as WriteBlocksInfo and WriteDirectory lay them out.
Bytes WriteUnit(const ArchiveBlocksInfo& blocksInfo, const ArchiveNodes& nodes)
{
    // The format routines write to a FileAccessor, so the bytes are collected in a memory file and
    // copied out before it is closed.
    FileSystemEntry entry = CreateMemoryFileEntry(kMemTempAlloc, kReadWritePermission, nullptr, 0, true);
    FileAccessor file;
    EXPECT_TRUE(file.Open(entry, kReadWritePermission));
    EXPECT_TRUE(WriteBlocksInfo(file, blocksInfo));
    // The directory must come second: BuildFSArchive sets kArchiveDirectoryFollowsBlocksInfo for
    // this unit.
    EXPECT_TRUE(WriteDirectory(file, nodes));
    Bytes unit(file.Size());
    uint64_t read = 0;
    EXPECT_TRUE(file.ReadAt(0, unit.size(), unit.data(), &read));
    file.Close();
    return unit;
}

Bytes WriteHeader(const ArchiveHeader& header)
{
    FileSystemEntry entry = CreateMemoryFileEntry(kMemTempAlloc, kReadWritePermission, nullptr, 0, true);
    FileAccessor file;
    EXPECT_TRUE(file.Open(entry, kReadWritePermission));
    EXPECT_TRUE(WriteArchiveHeader(file, header));
    Bytes bytes(file.Size());
    uint64_t read = 0;
    EXPECT_TRUE(file.ReadAt(0, bytes.size(), bytes.data(), &read));
    file.Close();
    return bytes;
}

// Offsets count uncompressed bytes from the start of the joined data, not positions in the archive
// file. MakeSampleNodes gives 0, 70000, 270000, 270000 and 360000: the empty node shares its
// offset with the node after it.
ArchiveNodes ToArchiveNodes(const std::vector<TestNode>& nodes)
{
    ArchiveNodes out;
    uint64_t offset = 0;
    for (const TestNode& node : nodes)
    {
        ArchiveNode n;
        n.offset = offset;
        n.size = node.data.size();
        n.flags = node.flags;
        n.path = node.path.c_str();
        out.push_back(n);
        offset += node.data.size();
    }
    return out;
}
}

TempDir::TempDir()
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/velmo-archive-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_Path = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir()
{
    // The error_code overload reports file system failures here instead of throwing from the
    // destructor.
    std::error_code error;
    std::filesystem::remove_all(m_Path, error);
}

// The same size and seed give the same bytes on each run, and the few repeated words make them
// compress well.
Bytes MakeText(size_t size, uint32_t seed)
{
    static const char* const kWords[] = { "hair ", "salon ", "chair ", "strand ", "braid ", "colour ", "spray ", "\n" };
    std::mt19937 random(seed);
    Bytes out;
    // The longest word has 7 characters, so the loop overshoots size by at most 6 bytes and the
    // buffer does not reallocate.
    out.reserve(size + 16);
    while (out.size() < size)
    {
        const char* word = kWords[random() % 8];
        out.insert(out.end(), word, word + std::strlen(word));
    }
    out.resize(size);
    return out;
}

// Repeatable like MakeText, but close to incompressible.
Bytes MakeNoise(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (uint8_t& b : out)
        b = uint8_t(random());
    return out;
}

// The mix covers compressible and noisy data, a zero-length node between two others, and a path
// with folders. The data adds up to 360033 bytes.
std::vector<TestNode> MakeSampleNodes()
{
    std::vector<TestNode> nodes;
    nodes.push_back({ "globalgamemanagers", MakeText(70000, 1), NodeFlagSerializedFile });
    nodes.push_back({ "level0", MakeText(200000, 2), NodeFlagSerializedFile });
    nodes.push_back({ "empty.resource", Bytes(), 0 });
    nodes.push_back({ "sharedassets0.resource", MakeNoise(90000, 5), 0 });
    nodes.push_back({ "a/b/c.txt", MakeText(33, 4), 0 });
    return nodes;
}

Bytes Concatenate(const std::vector<TestNode>& nodes)
{
    Bytes all;
    for (const TestNode& node : nodes)
        all.insert(all.end(), node.data.begin(), node.data.end());
    return all;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

bool PathExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

const char* LayoutName(Layout layout)
{
    switch (layout)
    {
        case Layout::kDirectoryAtEnd: return "AtEnd";
        case Layout::kDirectoryInFront: return "InFront";
        case Layout::kWebCompatible: return "WebCompatible";
    }
    return "?";
}

// Follows the writer's call order: create, begin a block, add data and nodes, finish. After the
// first failure ok stays false, so the remaining writer calls, Finish included, are skipped.
bool WriteArchiveWithWriter(const std::string& path, const std::vector<TestNode>& nodes, Layout layout,
                            uint32_t type, uint32_t chunkSize, uint32_t* outCrc)
{
    ArchiveStorageWriter writer;
    if (!writer.Create(path.c_str(), layout == Layout::kDirectoryInFront, layout == Layout::kWebCompatible))
        return false;
    bool ok = chunkSize == 0 ? writer.BeginBlock(type, 1) : writer.BeginBlock(type, 1, chunkSize);
    uint64_t offset = 0;
    for (const TestNode& node : nodes)
    {
        ok = ok && writer.AddData(node.data.data(), node.data.size());
        ok = ok && writer.AddNode(node.path.c_str(), node.flags, offset, node.data.size());
        offset += node.data.size();
    }
    return ok && writer.Finish(outCrc);
}

// With 360033 bytes and a chunkSize of 131072 the blocks hold 131072, 131072 and 97889 bytes. When
// streamed, chunkSize is ignored and one block takes everything; otherwise it must not be zero, or
// offset would not advance. Empty data gives no blocks in both modes.
std::vector<StoredBlock> MakeLzmaBlocks(const Bytes& all, bool streamed, uint32_t chunkSize)
{
    std::vector<StoredBlock> blocks;
    const size_t chunk = streamed ? all.size() : chunkSize;
    for (size_t offset = 0; offset < all.size(); offset += chunk)
    {
        const size_t size = std::min(chunk, all.size() - offset);
        StoredBlock block;
        block.stored = EncodeLzmaWithProps(all.data() + offset, size);
        block.uncompressedSize = uint32_t(size);
        block.flags = uint16_t(kCompressionLzma | (streamed ? BlockFlagStreamed : 0));
        blocks.push_back(block);
    }
    return blocks;
}

Bytes BuildFSArchive(const std::vector<StoredBlock>& blocks, const std::vector<TestNode>& nodes, Layout layout, uint32_t unitType)
{
    ArchiveBlocksInfo blocksInfo;
    Bytes data;
    for (const StoredBlock& block : blocks)
    {
        // Block records carry sizes but no offsets, so they must be listed in the order their
        // bytes are appended to data.
        blocksInfo.blocks.push_back({ block.uncompressedSize, uint32_t(block.stored.size()), block.flags });
        data.insert(data.end(), block.stored.begin(), block.stored.end());
    }
    const Bytes plainUnit = WriteUnit(blocksInfo, ToArchiveNodes(nodes));
    Bytes unit = plainUnit;
    if (unitType == kCompressionLz4)
    {
        // LZ4_compressBound is the worst-case size, so the output has room even if the unit does
        // not shrink; the buffer is cut to the packed length afterwards.
        unit.resize(LZ4_compressBound(int(plainUnit.size())));
        int packed = LZ4_compress_default(reinterpret_cast<const char*>(plainUnit.data()), reinterpret_cast<char*>(unit.data()),
                                          int(plainUnit.size()), int(unit.size()));
        unit.resize(size_t(packed));
    }

    ArchiveHeader header;
    header.flags = kArchiveDirectoryFollowsBlocksInfo | unitType |
        (layout == Layout::kDirectoryInFront ? 0u : uint32_t(kArchiveBlocksInfoAtTheEnd));
    // Must precede the size calculation and WriteHeader, which both read the header's state.
    if (layout == Layout::kWebCompatible)
        header.SetWebCompatible();
    header.compressedBlocksInfoSize = uint32_t(unit.size());
    header.uncompressedBlocksInfoSize = uint32_t(plainUnit.size());
    header.size = header.GetHeaderSize() + unit.size() + data.size();

    Bytes file = WriteHeader(header);
    if (layout == Layout::kDirectoryInFront)
    {
        file.insert(file.end(), unit.begin(), unit.end());
        file.insert(file.end(), data.begin(), data.end());
    }
    else
    {
        file.insert(file.end(), data.begin(), data.end());
        file.insert(file.end(), unit.begin(), unit.end());
    }
    // Checks the size predicted through GetHeaderSize against the bytes really written. A mismatch
    // fails the test, but the file is still returned.
    EXPECT_EQ(header.size, file.size());
    return file;
}

bool WriteLzmaArchive(const std::string& path, const std::vector<TestNode>& nodes, Layout layout, bool streamed, uint32_t chunkSize)
{
    WriteWholeFile(path, BuildFSArchive(MakeLzmaBlocks(Concatenate(nodes), streamed, chunkSize), nodes, layout));
    return PathExists(path);
}

// 7 and 251 share no factor, so each run of 251 bytes holds every value from 0 to 250 once. With k
// = 3, byte 36 is 255 % 251 = 4.
Bytes LegacyFixtureContent(uint32_t k, size_t size)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = uint8_t((i * 7 + k) % 251);
    return out;
}

std::string FixturePath(const char* name)
{
    // Appended in place: GCC 12 takes the temporary of "a + b + c" for an
    // out-of-bounds copy once this is inlined into a larger unit.
    std::string path(ARCHIVE_FIXTURE_DIR);
    path += '/';
    path += name;
    return path;
}

Bytes MakeLegacyStream(const std::vector<TestNode>& nodes, uint32_t* outDirectorySize)
{
    // The directory size is needed first, because node offsets count from the start of the stream.
    // It is 4 bytes for the count, then per node the path, its zero and two 4-byte fields. A
    // single node "a" with 3 bytes gives 4 + 2 + 8 = 14, so its data starts at 14 and the stream
    // is 17 bytes long.
    uint32_t directorySize = 4;
    for (const TestNode& node : nodes)
        directorySize += uint32_t(node.path.size() + 1 + 8);
    Bytes stream;
    PutBE(stream, nodes.size(), 4);
    uint32_t offset = directorySize;
    for (const TestNode& node : nodes)
    {
        PutText(stream, node.path.c_str());
        PutBE(stream, offset, 4);
        PutBE(stream, node.data.size(), 4);
        offset += uint32_t(node.data.size());
    }
    for (const TestNode& node : nodes)
        stream.insert(stream.end(), node.data.begin(), node.data.end());
    if (outDirectorySize != nullptr)
        *outDirectorySize = directorySize;
    return stream;
}

// The version decides which optional fields exist: 2 adds the file size, 3 one more field that
// stays zero, and 4 a run of 20 filler bytes. Sizes known only at the end are written as zero and
// overwritten later, which leaves the header length unchanged.
Bytes MakeVelmoWebFile(const std::vector<TestNode>& nodes, uint32_t version)
{
    const Bytes stream = MakeLegacyStream(nodes);
    Bytes packed = EncodeLzmaWithProps(stream.data(), stream.size());
    // Properties, then the 8-byte little-endian length, then the raw data.
    Bytes lzma(packed.begin(), packed.begin() + 5);
    // Least significant byte first, unlike the big-endian header fields.
    for (int i = 0; i < 8; ++i)
        lzma.push_back(uint8_t(uint64_t(stream.size()) >> (8 * i)));
    lzma.insert(lzma.end(), packed.begin() + 5, packed.end());

    Bytes header;
    PutText(header, "VelmoWeb");
    PutBE(header, version, 4);
    PutText(header, "1.x.x");
    PutText(header, "1.0.0");
    if (version >= 4)
        header.insert(header.end(), 20, 0xEE);
    PutBE(header, 0, 4);
    const size_t headerSizeField = header.size();
    PutBE(header, 0, 4); // header size, patched below
    PutBE(header, 1, 4);
    PutBE(header, 1, 4);
    PutBE(header, lzma.size(), 4);
    PutBE(header, stream.size(), 4);
    const size_t fileSizeField = header.size();
    if (version >= 2)
        PutBE(header, 0, 4);
    if (version >= 3)
        PutBE(header, 0, 4);
    // Taken once every field is in place. For version 3 the header is 57 bytes, so the field at
    // offset 29 becomes 00 00 00 39.
    const uint32_t headerSize = uint32_t(header.size());
    for (int i = 0; i < 4; ++i)
        header[headerSizeField + i] = uint8_t(headerSize >> (24 - 8 * i));
    const uint32_t fileSize = uint32_t(header.size() + lzma.size());
    // Below version 2 the field does not exist, and fileSizeField would point past the end of the
    // header.
    if (version >= 2)
    {
        for (int i = 0; i < 4; ++i)
            header[fileSizeField + i] = uint8_t(fileSize >> (24 - 8 * i));
    }
    header.insert(header.end(), lzma.begin(), lzma.end());
    return header;
}

// Values are written as given, without checks against each other, so a test can build inconsistent
// headers. With the default signature the result is 44 bytes, or 45 with the spare byte.
Bytes MakeFSHeaderBytes(uint32_t version, uint64_t size, uint32_t compressedInfo, uint32_t uncompressedInfo, uint32_t flags,
                        const char* signature, bool spareByte)
{
    Bytes out;
    PutText(out, signature);
    PutBE(out, version, 4);
    PutText(out, "1.x.x");
    PutText(out, "1.0.0");
    PutBE(out, size, 8);
    PutBE(out, compressedInfo, 4);
    PutBE(out, uncompressedInfo, 4);
    PutBE(out, flags, 4);
    if (spareByte)
        out.push_back(0);
    return out;
}

// A failed read returns an empty buffer, just as a successful read of zero bytes does; a short
// read returns only the bytes reported in read.
Bytes ReadRange(ArchiveStorageReader& reader, uint64_t offset, uint64_t size)
{
    Bytes out(size);
    uint64_t read = 0;
    if (!reader.Read(offset, size, out.data(), &read))
        return Bytes();
    out.resize(read);
    return out;
}
