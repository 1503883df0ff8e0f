#pragma once
// Archive file formats: "VelmoFS" (version 6, read and written) and the
// read-only "VelmoWeb" and "VelmoRaw" legacy streams and "VelmoArchive"
// (version 5). Every multi-byte integer is big-endian; texts end with one
// zero byte.
//
// Readers report an ArchiveResult. They read at the accessor's current
// position and move it forward.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

class FileAccessor;

extern const char* const kArchiveSignatureFS;      // "VelmoFS"
extern const char* const kArchiveSignatureWeb;     // "VelmoWeb"
extern const char* const kArchiveSignatureRaw;     // "VelmoRaw"
extern const char* const kArchiveSignatureArchive; // "VelmoArchive"

enum
{
    kArchiveFormatVersion = 6,       // written; versions 0-6 are read alike
    kArchiveLegacyArchiveVersion = 5, // the only "VelmoArchive" version
    // Longest text accepted from an archive (version texts, node paths). Texts
    // come from downloads, so they are bounded before anything is allocated.
    kMaxArchiveTextLength = 4096,
};

// What the archive readers report.
enum ArchiveResult : int32_t
{
    kArchiveOK = 0,
    kArchiveBytesMissing = 1,  // read error or end of data: the data may be incomplete
    kArchiveNotSupported = -1, // not a supported archive
};

// The header's flags word.
enum ArchiveFlags : uint32_t
{
    kArchiveCompressionTypeMask = 0x3F,       // CompressionType of the blocks-info unit
    kArchiveDirectoryFollowsBlocksInfo = 0x40, // without it the archive has no nodes
    kArchiveBlocksInfoAtTheEnd = 0x80,
    kArchiveWebCompatible = 0x100,             // header starts "VelmoWeb", one spare byte after the flags
    kArchiveMaxFlags = 0x1FF,                  // anything above is refused
};

// Block flags: bits 0-5 CompressionType, bit 6 streamed.
enum ArchiveBlockFlags : uint16_t
{
    BlockFlagCompressionMask = 0x3F,
    BlockFlagStreamed = 0x40, // decoded piece by piece with a state that lives on between reads
};

enum ArchiveNodeFlags : uint32_t
{
    NodeFlagDirectory = 1,
    NodeFlagSerializedFile = 4,
};

struct ArchiveHeader
{
    core_string signature;
    uint32_t version;
    core_string playerVersion;
    core_string engineVersion;
    uint64_t size; // whole archive file; 0 while unknown
    uint32_t compressedBlocksInfoSize;
    uint32_t uncompressedBlocksInfoSize;
    uint32_t flags;

    // Signature "VelmoFS", version 6, this engine's version texts, sizes 0, flags 0.
    ArchiveHeader();

    bool IsWebCompatible() const { return (flags & kArchiveWebCompatible) != 0; }
    bool IsLegacyStream() const; // "VelmoWeb" or "VelmoRaw"
    bool HasSignature(const char* text) const;

    // Signature becomes "VelmoWeb" and kArchiveWebCompatible is set.
    void SetWebCompatible();

    uint64_t GetHeaderSize() const;
    // All ones when the blocks info lies at the end and the size cannot place it.
    uint64_t GetBlocksInfoOffset() const;
    uint64_t GetDataOffset() const;
    // Leading bytes that must be present before blocks info and directory can
    // be read; 0 while that is not known yet.
    uint64_t GetBytesNeededForDirectory() const;
};

struct ArchiveStorageBlock
{
    uint32_t uncompressedSize;
    uint32_t compressedSize;
    uint16_t flags;

    uint32_t GetCompressionType() const { return flags & BlockFlagCompressionMask; }
    bool IsStreamed() const { return (flags & BlockFlagStreamed) != 0; }
};

typedef dynamic_array<ArchiveStorageBlock, kMemDynamicArray> ArchiveStorageBlocks;

struct ArchiveBlocksInfo
{
    uint8_t hash[16] = {}; // not checked by readers; written as zeros
    ArchiveStorageBlocks blocks;
};

struct ArchiveNode
{
    uint64_t offset = 0; // in the uncompressed data stream
    uint64_t size = 0;
    uint32_t flags = 0;  // ArchiveNodeFlags
    core_string path;    // '/' between components
};

typedef dynamic_array<ArchiveNode, kMemDynamicArray> ArchiveNodes;

// 20 + 10 per block.
uint64_t GetBlocksInfoSize(const ArchiveBlocksInfo& blocksInfo);
// 4 + (21 + path length) per node.
uint64_t GetDirectorySize(const ArchiveNodes& nodes);

bool ReadBigEndianU32(FileAccessor& file, uint32_t& value);
bool ReadBigEndianU64(FileAccessor& file, uint64_t& value);
bool WriteZeroTerminatedString(FileAccessor& file, const core_string& text);

// Settles the format from the signature text (kArchiveOK or kArchiveNotSupported). A "VelmoWeb" file
// whose version is 6 is a web-compatible "VelmoFS" archive.
ArchiveResult ReadArchiveSignature(FileAccessor& file, ArchiveHeader& header);
// The "VelmoFS" fields after the signature.
ArchiveResult ReadArchiveHeader(FileAccessor& file, ArchiveHeader& header);
bool WriteArchiveHeader(FileAccessor& file, const ArchiveHeader& header);

ArchiveResult ReadBlocksInfo(FileAccessor& file, ArchiveBlocksInfo& blocksInfo);
bool WriteBlocksInfo(FileAccessor& file, const ArchiveBlocksInfo& blocksInfo);

// "VelmoFS" node list, or the legacy list for "VelmoWeb"/"VelmoRaw"; kArchiveNotSupported for "VelmoArchive".
ArchiveResult ReadDirectory(FileAccessor& file, const ArchiveHeader& header, ArchiveNodes& nodes);
ArchiveResult ReadLegacyDirectory(FileAccessor& file, ArchiveNodes& nodes);
bool WriteDirectory(FileAccessor& file, const ArchiveNodes& nodes);

// The "VelmoWeb"/"VelmoRaw" header after the signature, making its one streamed block.
ArchiveResult ReadLegacyStreamHeader(FileAccessor& file, ArchiveHeader& header, ArchiveBlocksInfo& blocksInfo);
// "VelmoRaw": legacy header and node list; "VelmoArchive": its whole trailer.
ArchiveResult ReadUncompressedLegacyArchive(FileAccessor& file, ArchiveHeader& header, ArchiveBlocksInfo& blocksInfo, ArchiveNodes& nodes);

// Whether the file starts with exactly one of the four signature texts.
bool IsArchiveSignature(FileAccessor& file);

// Legacy nodes with no extension, "assets" or "sharedAssets" hold serialized files.
bool IsLegacySerializedFileNodePath(const char* path);
