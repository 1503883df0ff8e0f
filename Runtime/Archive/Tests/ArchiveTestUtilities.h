#pragma once
// Shared helpers of the archive tests: temporary folders, sample data,
// archives built with the engine's own writers (and, for LZMA blocks, which
// the engine cannot write, with the format routines over a test encoder).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Archive/ArchiveStorageFormat.h"

typedef std::vector<uint8_t> Bytes;

struct TestNode
{
    std::string path;
    Bytes data;
    uint32_t flags = 0;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    std::string Path(const std::string& name) const { return m_Path + "/" + name; }
    const std::string& Root() const { return m_Path; }

private:
    std::string m_Path;
};

Bytes MakeText(size_t size, uint32_t seed = 7);
Bytes MakeNoise(size_t size, uint32_t seed = 3);
std::vector<TestNode> MakeSampleNodes();
Bytes Concatenate(const std::vector<TestNode>& nodes);

Bytes ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const Bytes& data);
bool PathExists(const std::string& path);

enum class Layout
{
    kDirectoryAtEnd,
    kDirectoryInFront,
    kWebCompatible,
};
const char* LayoutName(Layout layout);
inline void PrintTo(Layout layout, std::ostream* os)
{
    *os << LayoutName(layout);
}

// Writes the nodes back to back with ArchiveStorageWriter: chunked blocks of
// the type (none or LZ4), or one streamed uncompressed block when chunkSize is 0.
bool WriteArchiveWithWriter(const std::string& path, const std::vector<TestNode>& nodes, Layout layout,
                            uint32_t type, uint32_t chunkSize, uint32_t* outCrc = nullptr);

// A "VelmoFS" archive with LZMA blocks, through the format routines: chunks of
// chunkSize, each a whole block, or one streamed block when streamed.
bool WriteLzmaArchive(const std::string& path, const std::vector<TestNode>& nodes, Layout layout, bool streamed,
                      uint32_t chunkSize = 0x20000);

// A hand-built "VelmoFS" archive: the given stored blocks, the nodes laid
// out back to back, and the blocks-info unit stored with unitType (0 plain,
// 2 LZ4; other numbers are written into the flags with a plain unit).
struct StoredBlock
{
    Bytes stored;
    uint32_t uncompressedSize;
    uint16_t flags;
};
Bytes BuildFSArchive(const std::vector<StoredBlock>& blocks, const std::vector<TestNode>& nodes, Layout layout,
                     uint32_t unitType = 0);
// Chunks of the data, each an LZMA block (streamed: one block).
std::vector<StoredBlock> MakeLzmaBlocks(const Bytes& data, bool streamed, uint32_t chunkSize);

// Node k of the legacy fixtures: byte i is (i * 7 + k) % 251.
Bytes LegacyFixtureContent(uint32_t k, size_t size);
std::string FixturePath(const char* name);

// A legacy "VelmoWeb" download: header, then the LZMA stream (properties,
// 8-byte length, data) of the legacy directory followed by the node bytes.
Bytes MakeVelmoWebFile(const std::vector<TestNode>& nodes, uint32_t version = 3);
// The uncompressed stream a legacy file carries (its directory and the data).
Bytes MakeLegacyStream(const std::vector<TestNode>& nodes, uint32_t* outDirectorySize = nullptr);

// Builds a "VelmoFS" header by hand for the header tests.
Bytes MakeFSHeaderBytes(uint32_t version, uint64_t size, uint32_t compressedInfo, uint32_t uncompressedInfo, uint32_t flags,
                        const char* signature = "VelmoFS", bool spareByte = false);

// Runs a test body with stdout captured; returns what was printed (the log).
template<typename F>
std::string CaptureLog(F&& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// Reads a whole node through the reader.
Bytes ReadRange(class ArchiveStorageReader& reader, uint64_t offset, uint64_t size);
