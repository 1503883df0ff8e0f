#include "Runtime/Archive/ArchiveStorageWriter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "Runtime/Files/FileSystemEntry.h"
#include "Runtime/Files/MemoryFileSystem.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
const uint32_t kStreamOutputSize = 0x20000;
const uint64_t kCopyPieceSize = 0x8000;
const uint64_t kMaxBlockSize = 0xFFFFFFFFu;
}

ArchiveStorageWriter::ArchiveStorageWriter()
    : m_DirectoryInFront(false)
    , m_TotalStored(0)
    , m_Crc(CRC32Begin())
    , m_Level(5)
    , m_ChunkSize(0)
    , m_Stream(nullptr)
    , m_CurrentBlock { 0, 0, 0 }
    , m_BlockBegun(false)
{
}

ArchiveStorageWriter::~ArchiveStorageWriter()
{
    if (m_Compressor != nullptr && m_Stream != nullptr)
        m_Compressor->DestroyStream(m_Stream);
    m_File.Close();
}

void ArchiveStorageWriter::LogError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogMessageFormatV("", __LINE__, kLogModeError, 0, format, args);
    va_end(args);
}

core_string ArchiveStorageWriter::GetTemporaryPath() const
{
    return m_Path + ".tmp";
}

bool ArchiveStorageWriter::WriteAll(const void* data, uint64_t size)
{
    uint64_t written = 0;
    return m_File.Write(size, data, &written) && written == size;
}

bool ArchiveStorageWriter::ReserveHeader()
{
    return m_File.SetLength(m_Header.GetHeaderSize()) && m_File.Seek(0, kFileOriginEnd);
}

// --- Create ---------------------------------------------------------------------------

bool ArchiveStorageWriter::Create(const char* path, bool directoryInFront, bool webCompatible)
{
    m_Path = path;
    m_NodeNames.clear();
    m_NodeUnreadable = false;
    m_DirectoryInFront = directoryInFront;
    m_Header = ArchiveHeader();
    m_Header.flags = directoryInFront ? 0u : uint32_t(kArchiveBlocksInfoAtTheEnd);
    if (webCompatible)
        m_Header.SetWebCompatible();

    m_BlocksInfo = ArchiveBlocksInfo();
    m_Nodes.clear();
    m_TotalStored = 0;
    m_Crc = CRC32Begin();

    const core_string openPath = directoryInFront ? GetTemporaryPath() : m_Path;
    if (!m_File.Open(openPath.c_str(), kWritePermission))
    {
        LogError("Unable to open archive file for writing: '%s'", openPath.c_str());
        return false;
    }
    // With the directory in front the temporary file holds block data only.
    if (!directoryInFront && !ReserveHeader())
    {
        LogError("Unable to reserve header in the archive file: '%s'", m_Path.c_str());
        return false;
    }
    return true;
}

// --- Blocks ---------------------------------------------------------------------------

bool ArchiveStorageWriter::BeginBlock(uint32_t compressionType, uint32_t level, uint32_t chunkSize)
{
    if (chunkSize == 0 || chunkSize == kStreamedChunkSize)
    {
        LogError("BeginBlock: invalid chunk size for the archive '%s'", m_Path.c_str());
        return false;
    }
    return BeginBlock(compressionType, level, chunkSize, false);
}

bool ArchiveStorageWriter::BeginBlock(uint32_t compressionType, uint32_t level)
{
    return BeginBlock(compressionType, level, kStreamedChunkSize, true);
}

bool ArchiveStorageWriter::BeginBlock(uint32_t compressionType, uint32_t level, uint32_t chunkSize, bool streamed)
{
    if (m_BlockBegun && !EndBlock(true))
        return false;

    // Keep the compressor while the type stays; renew its stream for a streamed block.
    bool keep = m_Compressor != nullptr && m_Compressor->GetCompressionType() == compressionType;
    bool renewed = keep && streamed && m_Compressor->CreateStream(&m_Stream, level);
    if (!keep || (streamed && !renewed))
    {
        if (m_Compressor != nullptr && m_Stream != nullptr)
        {
            m_Compressor->DestroyStream(m_Stream);
            m_Stream = nullptr;
        }
        if (!keep)
            m_Compressor.Reset();
    }

    m_ChunkSize = chunkSize;
    m_Level = level;

    if (compressionType != kCompressionNone && m_Compressor == nullptr)
    {
        m_Compressor = CreateCompressor(compressionType, kMemFile);
        if (m_Compressor == nullptr)
            return false;
    }
    if (streamed && m_Compressor != nullptr && m_Stream == nullptr && !m_Compressor->CreateStream(&m_Stream, level))
        return false;

    m_CurrentBlock.uncompressedSize = 0;
    m_CurrentBlock.compressedSize = 0;
    m_CurrentBlock.flags = uint16_t((compressionType & BlockFlagCompressionMask) | (streamed ? uint32_t(BlockFlagStreamed) : 0u));
    m_BlockBegun = true;
    return true;
}

bool ArchiveStorageWriter::EndBlock(bool finishing)
{
    if (!m_BlockBegun)
    {
        LogError("BeginBlock must be called before adding any data to the archive '%s'!", m_Path.c_str());
        return false;
    }
    if (!IsStreamedBlock())
        return WriteChunk(m_Input.Data(), uint32_t(m_Input.Size()));
    // Streamed bytes are written as they are added; only the finish remains.
    return WriteStreamedSlice(nullptr, 0, finishing);
}

// --- Data -----------------------------------------------------------------------------

bool ArchiveStorageWriter::AddData(const void* data, uint64_t size)
{
    if (!m_BlockBegun)
    {
        LogError("BeginBlock must be called before adding any data to the archive '%s'!", m_Path.c_str());
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (IsStreamedBlock())
    {
        if (m_Input.Size() != 0)
        {
            LogError("Compression buffer must not be used for the streamed block!");
            return false;
        }
        return WriteStreamedData(bytes, size, false);
    }

    while (size > 0)
    {
        const uint64_t room = m_ChunkSize - m_Input.Size();
        const uint32_t piece = uint32_t(std::min<uint64_t>(size, room));
        if (m_Input.Size() == 0 && piece == m_ChunkSize)
        {
            // A whole chunk while nothing waits: compress from the caller's memory.
            if (!WriteChunk(bytes, piece))
                return false;
        }
        else
        {
            const size_t waiting = m_Input.Size();
            if (!m_Input.Resize(waiting + piece))
                return false;
            std::memcpy(m_Input.Data() + waiting, bytes, piece);
            if (m_Input.Size() == m_ChunkSize && !WriteChunk(m_Input.Data(), uint32_t(m_Input.Size())))
                return false;
        }
        bytes += piece;
        size -= piece;
    }
    return true;
}

bool ArchiveStorageWriter::WriteChunk(const uint8_t* data, uint32_t size)
{
    if (size == 0)
        return true;
    m_Crc = CRC32Feed(m_Crc, data, size);

    const uint8_t* stored = data;
    uint32_t storedSize = size;
    uint32_t usedType = kCompressionNone;
    if (m_Compressor != nullptr && m_Output.Resize(size))
    {
        // Room for no more than the input: a chunk that does not shrink fails
        // to compress and is stored as it is.
        size_t compressedSize = size;
        if (m_Compressor->Compress(data, size, m_Output.Data(), &compressedSize, m_Level) && compressedSize < size)
        {
            stored = m_Output.Data();
            storedSize = uint32_t(compressedSize);
            usedType = m_CurrentBlock.flags & BlockFlagCompressionMask;
        }
    }
    if (!WriteAll(stored, storedSize))
    {
        LogError("Failed to write compressed chunk to the archive '%s'!", m_Path.c_str());
        return false;
    }

    m_TotalStored += storedSize;
    ArchiveStorageBlock block;
    block.uncompressedSize = size;
    block.compressedSize = storedSize;
    block.flags = uint16_t((m_CurrentBlock.flags & ~BlockFlagCompressionMask) | usedType);
    m_BlocksInfo.blocks.push_back(block);
    m_CurrentBlock.uncompressedSize = 0;
    m_CurrentBlock.compressedSize = 0;
    m_Input.Clear();
    return true;
}

bool ArchiveStorageWriter::WriteStreamedData(const uint8_t* data, uint64_t size, bool finishing)
{
    // A storage block holds less than 4 GiB: bytes that would carry the
    // current streamed block past that end it and go on in a fresh one.
    while (size > kMaxBlockSize - m_CurrentBlock.uncompressedSize)
    {
        const uint64_t fits = kMaxBlockSize - m_CurrentBlock.uncompressedSize;
        if (!WriteStreamedSlice(data, fits, true))
            return false;
        if (m_Compressor != nullptr && !m_Compressor->CreateStream(&m_Stream, m_Level))
            return false;
        data += fits;
        size -= fits;
    }
    return WriteStreamedSlice(data, size, finishing);
}

bool ArchiveStorageWriter::WriteStreamedSlice(const uint8_t* data, uint64_t size, bool finishing)
{
    uint64_t consumed = 0;
    uint64_t written = 0;
    if (size > 0 || finishing)
    {
        m_Crc = CRC32Feed(m_Crc, data, size_t(size));
        for (;;)
        {
            const uint64_t left = size - consumed;
            if (m_Compressor != nullptr)
            {
                if (!m_Output.Resize(kStreamOutputSize))
                    return false;
                size_t sourceSize = size_t(left);
                size_t producedSize = kStreamOutputSize;
                if (!m_Compressor->CompressStream(m_Stream, left > 0 ? data + consumed : nullptr, &sourceSize,
                                                  m_Output.Data(), &producedSize, left == 0))
                {
                    LogError("Failed to compress stream when creating archive '%s'!", m_Path.c_str());
                    return false;
                }
                consumed += sourceSize;
                if (producedSize == 0)
                {
                    if (sourceSize == 0)
                        break;
                    continue;
                }
                if (!WriteAll(m_Output.Data(), producedSize))
                {
                    LogError("Failed to write compressed stream to the archive '%s'!", m_Path.c_str());
                    return false;
                }
                written += producedSize;
            }
            else
            {
                if (left == 0)
                    break;
                if (!WriteAll(data + consumed, left))
                {
                    LogError("Failed to write compressed stream to the archive '%s'!", m_Path.c_str());
                    return false;
                }
                consumed += left;
                written += left;
            }
            if (consumed >= size && !finishing)
                break;
        }
    }

    m_TotalStored += written;
    m_CurrentBlock.uncompressedSize += uint32_t(size);
    m_CurrentBlock.compressedSize += uint32_t(written);
    if (finishing && m_CurrentBlock.uncompressedSize != 0)
    {
        m_BlocksInfo.blocks.push_back(m_CurrentBlock);
        m_CurrentBlock.uncompressedSize = 0;
        m_CurrentBlock.compressedSize = 0;
    }
    return true;
}

// --- Nodes ----------------------------------------------------------------------------

bool ArchiveStorageWriter::AddNode(const char* path, uint32_t flags, uint64_t offset, uint64_t size)
{
    const size_t pathLength = std::strlen(path);
    if (pathLength > kMaxArchiveTextLength)
    {
        ErrorStringFormat("Node path of %zu bytes is longer than an archive can hold (%d bytes): '%.64s...'", pathLength,
                          int(kMaxArchiveTextLength), path);
        m_NodeUnreadable = true;
        return false;
    }
    if (!m_NodeNames.emplace(core_string(path), uint32_t(m_Nodes.size())).second)
    {
        ErrorStringFormat("Node '%s' already exists in the archive", path);
        return false;
    }
    const uint64_t end = size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
    if (size > 0)
    {
        for (const ArchiveNode& node : m_Nodes)
        {
            if (node.size == 0)
                continue;
            const uint64_t nodeEnd = node.size > UINT64_MAX - node.offset ? UINT64_MAX : node.offset + node.size;
            if (end > node.offset && nodeEnd > offset)
            {
                ErrorStringFormat("Node '%s' overlaps with existing node '%s' in the archive", path, node.path.c_str());
                return false;
            }
        }
    }
    ArchiveNode node;
    node.offset = offset;
    node.size = size;
    node.flags = flags;
    node.path = path;
    m_Nodes.push_back(node);
    return true;
}

// --- Finish ---------------------------------------------------------------------------

bool ArchiveStorageWriter::WriteBlocksInfoAndDirectory()
{
    const uint64_t unitSize = GetBlocksInfoSize(m_BlocksInfo) + GetDirectorySize(m_Nodes);
    if (unitSize > 0xFFFFFFFFu)
        return false;
    ArchiveBuffer unit(kMemTempAlloc);
    if (!unit.Resize(size_t(unitSize)))
        return false;
    {
        FileSystemEntry entry = CreateMemoryFileEntry(kMemTempAlloc, kReadWritePermission, unit.Data(), unitSize, false);
        FileAccessor file;
        bool ok = file.Open(entry, kReadWritePermission) && file.SetLength(0) && WriteBlocksInfo(file, m_BlocksInfo) &&
            WriteDirectory(file, m_Nodes) && file.Position() == unitSize;
        file.Close();
        if (!ok)
            return false;
    }

    const uint8_t* stored = unit.Data();
    uint64_t storedSize = unitSize;
    bool compressed = false;
    ArchiveBuffer packed(kMemTempAlloc);
    // No high-compression LZ4 encoder exists here, so in practice the unit is
    // stored uncompressed.
    if (UniqueLabelledPtr<ICompressor> compressor = CreateCompressor(kCompressionLz4HC, kMemTempAlloc))
    {
        size_t packedSize = size_t(unitSize);
        if (packed.Resize(packedSize) && compressor->Compress(unit.Data(), size_t(unitSize), packed.Data(), &packedSize, 5) &&
            packedSize < unitSize)
        {
            stored = packed.Data();
            storedSize = packedSize;
            compressed = true;
        }
    }
    if (!WriteAll(stored, storedSize))
        return false;

    m_Header.flags = (m_Header.flags & (kArchiveBlocksInfoAtTheEnd | kArchiveWebCompatible)) |
        (compressed ? uint32_t(kArchiveDirectoryFollowsBlocksInfo) | uint32_t(kCompressionLz4HC) : uint32_t(kArchiveDirectoryFollowsBlocksInfo));
    m_Header.compressedBlocksInfoSize = uint32_t(storedSize);
    m_Header.uncompressedBlocksInfoSize = uint32_t(unitSize);
    m_Header.size = storedSize + m_Header.GetHeaderSize() + m_TotalStored;
    return true;
}

bool ArchiveStorageWriter::Finish(uint32_t* outCrc)
{
    if (m_NodeUnreadable)
    {
        LogError("Unable to finish archive file '%s': a node was refused", m_Path.c_str());
        m_File.Close();
        FileSystemEntry::DeletePath(m_DirectoryInFront ? GetTemporaryPath().c_str() : m_Path.c_str(), false);
        return false;
    }
    if (!EndBlock(true))
    {
        LogError("Unable to process final block of to archive file: '%s'", m_Path.c_str());
        return false;
    }

    if (m_DirectoryInFront)
    {
        if (!m_File.Close())
        {
            LogError("Failed to close temporary archive file: '%s'", m_Path.c_str());
            return false;
        }
        if (!m_File.Open(m_Path.c_str(), kWritePermission))
        {
            LogError("Unable to open final archive file for writing: %s", m_Path.c_str());
            return false;
        }
        if (!ReserveHeader())
        {
            LogError("Unable to reserve header in the archive file: '%s'", m_Path.c_str());
            return false;
        }
    }

    const uint32_t crc = CRC32Done(m_Crc);

    if (!WriteBlocksInfoAndDirectory())
    {
        LogError("Unable to write directory to archive file: '%s'", m_Path.c_str());
        return false;
    }

    if (m_DirectoryInFront)
    {
        const core_string temporaryPath = GetTemporaryPath();
        FileAccessor temporary;
        if (!temporary.Open(temporaryPath.c_str(), kReadPermission))
        {
            LogError("Unable to open temporary archive file for reading: '%s'", temporaryPath.c_str());
            return false;
        }
        ArchiveBuffer piece(kMemTempAlloc);
        uint64_t copied = 0;
        if (piece.Resize(kCopyPieceSize))
        {
            for (;;)
            {
                uint64_t read = 0;
                if (!temporary.Read(kCopyPieceSize, piece.Data(), &read) || read == 0)
                    break;
                uint64_t written = 0;
                if (!m_File.Write(read, piece.Data(), &written))
                    break;
                copied += written;
                if (written != read)
                    break;
            }
        }
        if (copied != m_TotalStored)
        {
            LogError("Copying data failed when creating archive file: '%s'", m_Path.c_str());
            return false;
        }
        temporary.Close();
        FileSystemEntry::DeletePath(temporaryPath.c_str(), false);
    }

    if (!m_File.Seek(0, kFileOriginBegin))
    {
        LogError("Unable to seek archive file: '%s'", m_Path.c_str());
        return false;
    }
    if (!WriteArchiveHeader(m_File, m_Header))
    {
        LogError("Unable to write header to archive file: '%s'", m_Path.c_str());
        return false;
    }

    const uint64_t expected = m_Header.GetHeaderSize() + m_TotalStored + m_Header.compressedBlocksInfoSize;
    const uint64_t actual = m_File.Size();
    if (actual != expected)
    {
        ErrorStringFormat("Mismatching archive size: '%s'. Expected %llu, got %llu", m_Path.c_str(),
                          (unsigned long long)expected, (unsigned long long)actual);
        return false;
    }
    if (!m_File.Close())
    {
        LogError("Failed to close archive file: '%s'", m_Path.c_str());
        return false;
    }
    if (outCrc != nullptr)
        *outCrc = crc;
    return true;
}
