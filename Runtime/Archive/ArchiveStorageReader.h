#pragma once
// Reader of one archive in any supported format: keeps header, blocks and
// directory in memory and serves reads of the uncompressed data stream at any
// offset, from any thread. Compressed blocks are decoded on demand into a
// shared cache; streamed blocks are decoded in 128 KiB windows with a decoder
// state kept between reads. A "VelmoWeb" stream's directory is learned from
// the first bytes read out of it.
//
// Reference counted: create with MakeRefCounted<ArchiveStorageReader>(kMemFile).
// Reads happen between AcquireFile and ReleaseFile; the holders of the file
// guarantee that no read is in progress when the last ReleaseFile empties the
// cache.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/Archive/ArchiveStorageFormat.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystemHandler.h"

class IFile;
struct ArchiveCachedBlock;

class ArchiveStorageReader : public RefCounted
{
public:
    ArchiveStorageReader();
    ArchiveStorageReader(const ArchiveStorageReader&) = delete;
    ArchiveStorageReader& operator=(const ArchiveStorageReader&) = delete;

    // kArchiveOK (the file stays acquired once; let go with ReleaseFile),
    // kArchiveBytesMissing (bytes missing or unreadable) or kArchiveNotSupported.
    ArchiveResult Open(const char* path);
    ArchiveResult Open(const FileSystemEntry& entry);

    // Reads from the uncompressed data stream. True with the count delivered,
    // which is short when a streamed block's stored bytes have not all arrived;
    // false at or beyond the end of the stream, before a successful Open, or on
    // a read or decode error.
    bool Read(uint64_t offset, uint64_t size, void* buffer, uint64_t* outRead);

    // Opens the file when the count goes from 0 to 1. Only a successful call
    // counts and must be paired with ReleaseFile; a failed one logs an error
    // and leaves the count unchanged, so a later call tries again.
    bool AcquireFile();
    // Closes the file and empties the cache when the count reaches 0.
    void ReleaseFile();
    int GetOpenCount();

    bool HasStreamedCompressedBlocks() const;

    const ArchiveHeader& GetHeader() const { return m_Header; }
    const ArchiveBlocksInfo& GetBlocksInfo() const { return m_BlocksInfo; }
    // Valid once IsDirectoryRead; a "VelmoWeb" directory appears during reads.
    const ArchiveNodes& GetNodes() const { return m_Nodes; }
    bool IsDirectoryRead() const { return m_DirectoryRead.load(std::memory_order_acquire); }
    // Size of the uncompressed data stream (0 without blocks).
    uint64_t GetUncompressedDataSize() const;
    uint64_t GetDataOffset() const { return m_DataOffset; }
    // File offset of the first stored byte that a read at this uncompressed
    // offset may still need: the block's start for a whole compressed block,
    // the byte itself in an uncompressed block; all ones for a streamed
    // compressed block (its decoder keeps what it has read) and past the end.
    // Lets a caller feeding the file as it arrives drop what lies before.
    uint64_t GetFirstNeededFileOffset(uint64_t uncompressedOffset) const;
    const char* GetPath() const { return m_Entry.GetPath(); }

    // Placed in front of node paths by the archive file system.
    const core_string& GetNodePrefix() const { return m_NodePrefix; }
    void SetNodePrefix(const char* prefix) { m_NodePrefix = prefix != nullptr ? prefix : ""; }

    // Cache slots currently allocated (tests and diagnostics).
    size_t GetCachedBlockCount();

private:
    ~ArchiveStorageReader() override;

    ArchiveResult ReadHeaderAndDirectory();
    ArchiveResult ReadFSBlocksInfoAndDirectory();
    // False when a block claims more than the archive or its stored bytes can hold.
    bool HasPlausibleBlockSizes();
    // Whether the file holds stored bytes [offset, offset + size) of the data yet.
    bool StoredBytesPresent(uint64_t offset, uint64_t size);
    bool ReadStoredBytes(uint64_t offset, uint64_t size, void* buffer, uint64_t* outRead);
    // The stored bytes in place when the file is mapped and holds them all;
    // null otherwise (read them instead).
    const uint8_t* MappedStoredBytes(uint64_t offset, uint64_t size) const;
    bool ReadFromBlock(uint32_t blockIndex, uint32_t offsetInBlock, uint32_t size, uint8_t* buffer, uint32_t* outRead);

    // Both expect the cache mutex held exactly once by the caller.
    ArchiveCachedBlock* FindCachedBlock(uint32_t blockIndex, uint32_t offsetInBlock, bool* outRetry);
    ArchiveCachedBlock* PickIdleCachedBlock();
    // What decoding a block or window reports; the negative ones are failures.
    enum BlockDecodeResult : int32_t
    {
        kBlockDecoded = 0,
        kBlockBytesPending = 1, // the stored bytes have not all arrived yet
        kBlockDamaged = -1,     // undecodable, implausible or out of memory
        kBlockReadFailed = -2,
    };
    // A slot holding the block (shared, or decoded now), or null with the
    // decode result.
    ArchiveCachedBlock* AcquireCachedBlock(uint32_t blockIndex, uint32_t offsetInBlock, BlockDecodeResult* outResult);
    void ResetCachedBlock(ArchiveCachedBlock* slot, uint32_t blockIndex);
    BlockDecodeResult DecodeWholeBlock(ArchiveCachedBlock* slot);
    BlockDecodeResult DecodeStreamedWindow(ArchiveCachedBlock* slot);
    void ReleaseCachedBlock(ArchiveCachedBlock* slot);
    void DestroyCachedBlock(ArchiveCachedBlock* slot);
    void DestroyAllCachedBlocks();
    IDecompressor* GetDecompressor(uint32_t type);

    void DiscoverLegacyDirectory(uint64_t offset, const uint8_t* data, uint64_t size);
    ArchiveResult ParseLegacyDirectory(FileSystemEntry& entry, ArchiveNodes& nodes);

    ArchiveHeader m_Header;
    ArchiveBlocksInfo m_BlocksInfo;
    ArchiveNodes m_Nodes;
    dynamic_array<uint64_t, kMemDynamicArray> m_UncompressedOffsets; // blocks + 1 entries
    dynamic_array<uint64_t, kMemDynamicArray> m_StoredOffsets;       // relative to the data offset
    uint64_t m_DataOffset;
    std::atomic<bool> m_DirectoryRead;
    bool m_SkipLegacyLength; // "VelmoWeb": the 8-byte length after the LZMA properties is skipped

    FileSystemEntry m_Entry;
    FileAccessor m_File;
    int m_OpenCount;
    Mutex m_FileMutex; // open count, opening and closing, every read from the file
    // The whole file, where the handler can map it: checked or made when the
    // file opens (under m_FileMutex), kept until it changes or the reader
    // goes; readers use it only between AcquireFile and ReleaseFile.
    FileMapping m_Mapping;

    core_string m_NodePrefix;

    // Collects the first bytes of a "VelmoWeb" stream until its node list parses.
    Mutex m_DirectoryMutex;
    UniqueLabelledPtr<IFile> m_LegacyCollection;
    bool m_LegacyDiscoveryFailed;

    dynamic_array<ArchiveCachedBlock*, kMemDynamicArray> m_Cache;
    Mutex m_CacheMutex;
    uint32_t m_UseCounter;

    enum { kDecompressorSlots = 5 };
    UniqueLabelledPtr<IDecompressor> m_Decompressors[kDecompressorSlots];
};
