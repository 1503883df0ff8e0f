#pragma once
// Writes a "VelmoFS" archive: the caller begins a block, pours uncompressed
// bytes into it (possibly beginning further blocks with other settings), lists
// the nodes with their offsets in the uncompressed data stream and finishes.
// Chunked blocks become one storage block per chunk, each compressed only when
// that makes it smaller; streamed blocks go through the compressor's stream
// mode (only uncompressed streams exist in this engine).
//
// Order of calls: Create, BeginBlock before the first AddData, any number of
// further BeginBlock/AddData, AddNode any time before Finish, Finish once.
// Every failure is logged as an error and answered false; a partial output
// file is left as it is. One thread at a time.
#include <cstdint>

#include "Runtime/Archive/ArchiveInternal.h"
#include "Runtime/Archive/ArchiveStorageFormat.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Files/FileAccessor.h"

class ArchiveStorageWriter
{
public:
    ArchiveStorageWriter();
    ~ArchiveStorageWriter();
    ArchiveStorageWriter(const ArchiveStorageWriter&) = delete;
    ArchiveStorageWriter& operator=(const ArchiveStorageWriter&) = delete;

    // Blocks info at the end of the file unless directoryInFront, in which case
    // the data goes to path + ".tmp" until Finish. webCompatible starts the
    // file with "VelmoWeb".
    bool Create(const char* path, bool directoryInFront, bool webCompatible);

    // Chunked block: the data is cut into chunks of chunkSize bytes (not 0).
    bool BeginBlock(uint32_t compressionType, uint32_t level, uint32_t chunkSize);
    // Streamed block: one storage block of less than 4 GiB; more data carries
    // on in a new streamed block of the same kind.
    bool BeginBlock(uint32_t compressionType, uint32_t level);

    bool AddData(const void* data, uint64_t size);
    // Refuses a path already added and a range overlapping an added node's.
    bool AddNode(const char* path, uint32_t flags, uint64_t offset, uint64_t size);

    // Completes and closes the archive; outCrc receives the CRC-32 (IEEE) of
    // every uncompressed byte added.
    bool Finish(uint32_t* outCrc = nullptr);

    const ArchiveHeader& GetHeader() const { return m_Header; }
    const ArchiveBlocksInfo& GetBlocksInfo() const { return m_BlocksInfo; }
    const ArchiveNodes& GetNodes() const { return m_Nodes; }

    enum : uint32_t { kStreamedChunkSize = 0xFFFFFFFFu };

private:
    bool BeginBlock(uint32_t compressionType, uint32_t level, uint32_t chunkSize, bool streamed);
    bool EndBlock(bool finishing);
    bool WriteChunk(const uint8_t* data, uint32_t size);
    bool WriteStreamedData(const uint8_t* data, uint64_t size, bool finishing);
    bool WriteStreamedSlice(const uint8_t* data, uint64_t size, bool finishing);
    bool WriteBlocksInfoAndDirectory();
    bool ReserveHeader();
    bool WriteAll(const void* data, uint64_t size);
    void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool IsStreamedBlock() const { return m_ChunkSize == kStreamedChunkSize; }
    core_string GetTemporaryPath() const;

    core_string m_Path;
    FileAccessor m_File;
    bool m_DirectoryInFront;
    core_map<core_string, uint32_t, kMemFile> m_NodeNames;

    ArchiveHeader m_Header;
    ArchiveBlocksInfo m_BlocksInfo;
    ArchiveNodes m_Nodes;
    uint64_t m_TotalStored;
    uint32_t m_Crc;

    uint32_t m_Level;
    uint32_t m_ChunkSize;
    UniqueLabelledPtr<ICompressor> m_Compressor;
    CompressionStream m_Stream;
    ArchiveBuffer m_Input;  // bytes waiting to form a chunk
    ArchiveBuffer m_Output; // compressed chunk or stream output

    ArchiveStorageBlock m_CurrentBlock;
    bool m_BlockBegun;
    // A node the reader could not read back was refused: Finish produces no archive.
    bool m_NodeUnreadable = false;
};
