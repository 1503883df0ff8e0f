#include "Runtime/Archive/ArchiveStorageReader.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Archive/ArchiveInternal.h"
#include "Runtime/Files/IFile.h"
#include "Runtime/Files/MemoryFileSystem.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Clock.h"
#include "Runtime/Threads/Thread.h"

namespace
{
const uint32_t kNoBlock = ~uint32_t(0);
const uint32_t kStreamWindowSize = 0x20000;
const uint32_t kLzmaPropsSize = 5;
// The LZMA stream of a "VelmoWeb" file carries an 8-byte length after its
// properties, which the decoder does not expect.
const uint64_t kLegacyLengthFieldOffset = 5;
const uint64_t kLegacyLengthFieldSize = 8;
const uint32_t kLzmaMinDictionary = 4096;

// The streamed LZMA decoder allocates the dictionary size its properties
// name, up to 4 GiB, whatever the block holds. A dictionary as large as the
// block's output decodes it identically (the decoder never wraps around and
// checks distances against what it produced), so the stored properties are
// lowered to that before the first call.
// Answers false for a dictionary beyond the reader's ceiling.
bool LimitLzmaDictionary(uint8_t* props, uint32_t uncompressedSize)
{
    const uint32_t declared = uint32_t(props[1]) | (uint32_t(props[2]) << 8) | (uint32_t(props[3]) << 16) | (uint32_t(props[4]) << 24);
    const uint32_t needed = std::max(uncompressedSize, kLzmaMinDictionary);
    if (declared > needed)
    {
        for (int i = 0; i < 4; ++i)
            props[1 + i] = uint8_t(needed >> (8 * i));
    }
    if (std::min(declared, needed) <= kMaxLzmaDictionarySize)
        return true;
    ErrorString("The LZMA dictionary of an archive block is larger than 256 MB; the block is not decoded");
    return false;
}
}

// One cache slot. users and lock are atomic; everything else changes under the
// cache mutex or while the slot's lock is held.
struct ArchiveCachedBlock
{
    uint32_t blockIndex = kNoBlock;
    uint32_t windowStart = ~uint32_t(0);
    ArchiveBuffer decoded;
    std::atomic<int> users { 0 };
    std::atomic<int> lock { 0 };
    uint32_t stamp = 0;

    // Streamed blocks: decoder state (ended by the decompressor that made it)
    // and the stored bytes read ahead of the decoder.
    CompressionStream stream = nullptr;
    IDecompressor* streamOwner = nullptr;
    uint32_t streamType = 0;
    ArchiveBuffer storedInput;
    uint32_t inputConsumed = 0;
    uint32_t storedRead = 0;

    bool TryLock()
    {
        int expected = 0;
        return lock.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }
    void Unlock() { lock.store(0, std::memory_order_release); }
};

ArchiveStorageReader::ArchiveStorageReader()
    : m_DataOffset(0)
    , m_DirectoryRead(false)
    , m_SkipLegacyLength(false)
    , m_OpenCount(0)
    , m_LegacyDiscoveryFailed(false)
    , m_UseCounter(0)
{
}

ArchiveStorageReader::~ArchiveStorageReader()
{
    m_LegacyCollection.Reset();
    DestroyAllCachedBlocks();
    FileAccessor::Unmap(m_Mapping);
    // The cached blocks' stream states end through m_Decompressors, which outlive this body.
    m_File.Close();
}

// --- Opening --------------------------------------------------------------------

ArchiveResult ArchiveStorageReader::Open(const char* path)
{
    FileSystemEntry entry(path);
    return Open(entry);
}

ArchiveResult ArchiveStorageReader::Open(const FileSystemEntry& entry)
{
    m_Entry = entry;
    if (!AcquireFile())
        return kArchiveNotSupported;
    ArchiveResult result = ReadHeaderAndDirectory();
    if (result == kArchiveNotSupported)
    {
        ErrorStringFormat("Unable to read header from archive file: %s", m_Entry.GetPath());
    }
    if (result != kArchiveOK)
    {
        ReleaseFile();
        return result;
    }

    const size_t blockCount = m_BlocksInfo.blocks.size();
    m_UncompressedOffsets.resize(blockCount + 1);
    m_StoredOffsets.resize(blockCount + 1);
    m_UncompressedOffsets[0] = 0;
    m_StoredOffsets[0] = 0;
    for (size_t i = 0; i < blockCount; ++i)
    {
        m_UncompressedOffsets[i + 1] = m_UncompressedOffsets[i] + m_BlocksInfo.blocks[i].uncompressedSize;
        m_StoredOffsets[i + 1] = m_StoredOffsets[i] + m_BlocksInfo.blocks[i].compressedSize;
    }
    return kArchiveOK;
}

ArchiveResult ArchiveStorageReader::ReadHeaderAndDirectory()
{
    if (!m_File.Seek(0, kFileOriginBegin))
        return kArchiveBytesMissing;
    if (ReadArchiveSignature(m_File, m_Header) != kArchiveOK)
        return kArchiveNotSupported;

    ArchiveResult result;
    bool directoryRead = false;
    if (m_Header.HasSignature(kArchiveSignatureArchive) || m_Header.HasSignature(kArchiveSignatureRaw))
    {
        result = ReadUncompressedLegacyArchive(m_File, m_Header, m_BlocksInfo, m_Nodes);
        directoryRead = result == kArchiveOK;
    }
    else if (m_Header.HasSignature(kArchiveSignatureWeb))
    {
        result = ReadLegacyStreamHeader(m_File, m_Header, m_BlocksInfo);
    }
    else
    {
        result = ReadArchiveHeader(m_File, m_Header);
        if (result != kArchiveOK)
            return result;
        result = ReadFSBlocksInfoAndDirectory();
        directoryRead = result == kArchiveOK;
    }
    if (result != kArchiveOK)
        return result;

    m_DataOffset = m_Header.GetDataOffset();
    if (m_DataOffset > uint64_t(INT64_MAX) || !m_File.Seek(int64_t(m_DataOffset), kFileOriginBegin))
        return kArchiveBytesMissing;

    if (m_Header.HasSignature(kArchiveSignatureWeb) && !m_BlocksInfo.blocks.empty() &&
        m_BlocksInfo.blocks[0].compressedSize >= kLegacyLengthFieldOffset + 4)
    {
        m_SkipLegacyLength = true;
        m_BlocksInfo.blocks[0].compressedSize -= uint32_t(kLegacyLengthFieldSize);
    }
    if (!HasPlausibleBlockSizes())
        return kArchiveNotSupported;
    m_DirectoryRead.store(directoryRead, std::memory_order_release);
    return kArchiveOK;
}

bool ArchiveStorageReader::HasPlausibleBlockSizes()
{
    // The stored blocks lie inside the archive: its declared size, or the
    // file as it stands when the header declares none. Each block decodes to
    // no more than its stored bytes can.
    const uint64_t archiveSize = m_Header.size != 0 ? m_Header.size : m_File.Size();
    uint64_t storedEnd = m_DataOffset + (m_SkipLegacyLength ? kLegacyLengthFieldSize : 0);
    for (const ArchiveStorageBlock& block : m_BlocksInfo.blocks)
    {
        storedEnd += block.compressedSize;
        if (!IsPlausibleBlockSize(block.GetCompressionType(), block.compressedSize, block.uncompressedSize))
            return false;
    }
    return storedEnd <= archiveSize;
}

bool ArchiveStorageReader::StoredBytesPresent(uint64_t offset, uint64_t size)
{
    Mutex::AutoLock lock(m_FileMutex);
    const uint64_t start = m_DataOffset + offset + (m_SkipLegacyLength && offset + size > kLegacyLengthFieldOffset ? kLegacyLengthFieldSize : 0);
    const uint64_t fileSize = m_File.Size();
    return start <= fileSize && size <= fileSize - start;
}

ArchiveResult ArchiveStorageReader::ReadFSBlocksInfoAndDirectory()
{
    const uint64_t offset = m_Header.GetBlocksInfoOffset();
    if (offset > uint64_t(INT64_MAX) || !m_File.Seek(int64_t(offset), kFileOriginBegin))
        return kArchiveBytesMissing;

    const bool hasDirectory = (m_Header.flags & kArchiveDirectoryFollowsBlocksInfo) != 0;
    const uint32_t type = m_Header.flags & kArchiveCompressionTypeMask;
    if (type == kCompressionNone)
    {
        ArchiveResult result = ReadBlocksInfo(m_File, m_BlocksInfo);
        if (result == kArchiveOK && hasDirectory)
            result = ReadDirectory(m_File, m_Header, m_Nodes);
        return result;
    }

    UniqueLabelledPtr<IDecompressor> decompressor = CreateDecompressor(type, kMemTempAlloc);
    if (decompressor == nullptr)
        return kArchiveNotSupported;

    const uint32_t storedSize = m_Header.compressedBlocksInfoSize;
    const uint32_t unitSize = m_Header.uncompressedBlocksInfoSize;
    ArchiveResult result = kArchiveOK;
    ArchiveBuffer stored(kMemTempAlloc);
    ArchiveBuffer unit(kMemTempAlloc);
    uint64_t read = 0;
    // The stored unit must be present before its size is allocated.
    const uint64_t fileSize = m_File.Size();
    if (fileSize < offset || fileSize - offset < storedSize || storedSize == 0)
        result = kArchiveBytesMissing;
    else if (!IsPlausibleBlockSize(type, storedSize, unitSize))
        result = kArchiveNotSupported;
    else if (!stored.Resize(storedSize) || !unit.Resize(unitSize))
        result = kArchiveBytesMissing;
    else if (!m_File.Read(storedSize, stored.Data(), &read) || read != storedSize)
        result = kArchiveBytesMissing;
    else
    {
        size_t sourceSize = storedSize;
        size_t producedSize = unitSize;
        if (!decompressor->Decompress(stored.Data(), &sourceSize, unit.Data(), &producedSize) || producedSize != unitSize)
            result = kArchiveBytesMissing;
    }
    decompressor.Reset();
    stored.Free();

    if (result == kArchiveOK)
    {
        FileSystemEntry unitEntry = CreateMemoryFileEntry(kMemTempAlloc, kReadPermission, unit.Data(), unitSize, false);
        FileAccessor unitFile;
        if (!unitFile.Open(unitEntry, kReadPermission))
            result = kArchiveBytesMissing;
        else
        {
            result = ReadBlocksInfo(unitFile, m_BlocksInfo);
            if (result == kArchiveOK && hasDirectory)
                result = ReadDirectory(unitFile, m_Header, m_Nodes);
            // The unit is all there is: a count or text it cannot hold is damage,
            // not missing bytes.
            if (result == kArchiveBytesMissing)
                result = kArchiveNotSupported;
        }
        unitFile.Close();
    }
    return result;
}

// --- File acquisition --------------------------------------------------------------

bool ArchiveStorageReader::AcquireFile()
{
    Mutex::AutoLock lock(m_FileMutex);
    if (m_OpenCount == 0 && !(m_File.IsOpened() && m_Entry.GetHandler() == nullptr))
    {
        if (!m_File.Open(m_Entry, kReadPermission))
        {
            m_File.Close();
            ErrorStringFormat("Unable to open archive file: %s", m_Entry.GetPath());
            return false;
        }
        // Whole blocks decode straight from the mapping, skipping the copy a
        // read makes; a file that cannot be mapped is read as before. The
        // view outlives closing the file, since mapping afresh costs a page
        // fault per page; it is replaced once the file changes.
        if (m_Mapping.data == nullptr || !m_File.IsMappingCurrent(m_Mapping))
        {
            FileAccessor::Unmap(m_Mapping);
            const uint64_t size = m_File.Size();
            if (size > 0)
                m_File.Map(0, size, m_Mapping);
        }
    }
    ++m_OpenCount;
    return true;
}

void ArchiveStorageReader::ReleaseFile()
{
    Mutex::AutoLock lock(m_FileMutex);
    if (m_OpenCount <= 0)
    {
        AssertString("ArchiveStorageReader::ReleaseFile without a matching AcquireFile");
        return;
    }
    if (--m_OpenCount == 0)
    {
        // An entry served by a file adapter (no resolving handler) can be
        // opened only once: it stays open until the reader goes.
        if (m_Entry.GetHandler() != nullptr)
            m_File.Close();
        DestroyAllCachedBlocks();
    }
}

int ArchiveStorageReader::GetOpenCount()
{
    Mutex::AutoLock lock(m_FileMutex);
    return m_OpenCount;
}

// --- Queries -----------------------------------------------------------------------

bool ArchiveStorageReader::HasStreamedCompressedBlocks() const
{
    for (const ArchiveStorageBlock& block : m_BlocksInfo.blocks)
    {
        if (block.GetCompressionType() != kCompressionNone && block.IsStreamed())
            return true;
    }
    return false;
}

uint64_t ArchiveStorageReader::GetUncompressedDataSize() const
{
    return m_UncompressedOffsets.empty() ? 0 : m_UncompressedOffsets.back();
}

uint64_t ArchiveStorageReader::GetFirstNeededFileOffset(uint64_t uncompressedOffset) const
{
    if (m_UncompressedOffsets.empty() || uncompressedOffset >= m_UncompressedOffsets.back())
        return ~uint64_t(0);
    auto next = std::upper_bound(m_UncompressedOffsets.begin(), m_UncompressedOffsets.end(), uncompressedOffset);
    const size_t blockIndex = size_t(next - m_UncompressedOffsets.begin()) - 1;
    const ArchiveStorageBlock& block = m_BlocksInfo.blocks[blockIndex];
    const uint64_t blockStart = m_DataOffset + m_StoredOffsets[blockIndex];
    if (block.GetCompressionType() == kCompressionNone)
        return blockStart + (uncompressedOffset - m_UncompressedOffsets[blockIndex]);
    if (block.IsStreamed())
        return ~uint64_t(0);
    return blockStart;
}

size_t ArchiveStorageReader::GetCachedBlockCount()
{
    Mutex::AutoLock lock(m_CacheMutex);
    return m_Cache.size();
}

// --- Reading -------------------------------------------------------------------------

bool ArchiveStorageReader::Read(uint64_t offset, uint64_t size, void* buffer, uint64_t* outRead)
{
    if (outRead != nullptr)
        *outRead = 0;
    if (m_UncompressedOffsets.empty() || offset >= m_UncompressedOffsets.back())
        return false;

    // The block holding the offset: the one before the first start beyond it.
    auto next = std::upper_bound(m_UncompressedOffsets.begin(), m_UncompressedOffsets.end(), offset);
    uint32_t blockIndex = uint32_t(next - m_UncompressedOffsets.begin()) - 1;
    const uint32_t blockCount = uint32_t(m_BlocksInfo.blocks.size());

    uint8_t* destination = static_cast<uint8_t*>(buffer);
    uint64_t remaining = size;
    uint64_t total = 0;
    for (; remaining > 0 && blockIndex < blockCount; ++blockIndex)
    {
        const uint64_t blockStart = m_UncompressedOffsets[blockIndex];
        const uint32_t offsetInBlock = total == 0 ? uint32_t(offset - blockStart) : 0;
        const uint32_t restOfBlock = m_BlocksInfo.blocks[blockIndex].uncompressedSize - offsetInBlock;
        const uint32_t piece = uint32_t(std::min<uint64_t>(remaining, restOfBlock));
        uint32_t delivered = 0;
        if (!ReadFromBlock(blockIndex, offsetInBlock, piece, destination + total, &delivered))
            return false;
        total += delivered;
        remaining -= delivered;
        // A block that delivers less than asked (its bytes have not arrived)
        // ends the read: going on would leave a gap in the output.
        if (delivered < piece)
            break;
    }

    if (total > 0 && !IsDirectoryRead())
        DiscoverLegacyDirectory(offset, static_cast<const uint8_t*>(buffer), total);
    if (outRead != nullptr)
        *outRead = total;
    return true;
}

bool ArchiveStorageReader::ReadStoredBytes(uint64_t offset, uint64_t size, void* buffer, uint64_t* outRead)
{
    Mutex::AutoLock lock(m_FileMutex);
    uint8_t* destination = static_cast<uint8_t*>(buffer);
    uint64_t total = 0;
    if (m_SkipLegacyLength)
    {
        if (offset < kLegacyLengthFieldOffset)
        {
            const uint64_t head = std::min<uint64_t>(size, kLegacyLengthFieldOffset - offset);
            uint64_t read = 0;
            if (!m_File.ReadAt(m_DataOffset + offset, head, destination, &read))
                return false;
            total += read;
            if (read < head)
            {
                *outRead = total;
                return true;
            }
            offset += read;
            destination += read;
            size -= read;
        }
        offset += kLegacyLengthFieldSize;
    }
    if (size > 0)
    {
        uint64_t read = 0;
        if (!m_File.ReadAt(m_DataOffset + offset, size, destination, &read))
            return false;
        total += read;
    }
    *outRead = total;
    return true;
}

const uint8_t* ArchiveStorageReader::MappedStoredBytes(uint64_t offset, uint64_t size) const
{
    // A "VelmoWeb" stream's stored offsets skip a field of the file.
    if (m_Mapping.data == nullptr || m_SkipLegacyLength || m_DataOffset > m_Mapping.size)
        return nullptr;
    const uint64_t available = m_Mapping.size - m_DataOffset;
    if (offset > available || size > available - offset)
        return nullptr;
    return m_Mapping.data + m_DataOffset + offset;
}

bool ArchiveStorageReader::ReadFromBlock(uint32_t blockIndex, uint32_t offsetInBlock, uint32_t size, uint8_t* buffer, uint32_t* outRead)
{
    *outRead = 0;
    const ArchiveStorageBlock& block = m_BlocksInfo.blocks[blockIndex];
    if (block.GetCompressionType() == kCompressionNone)
    {
        // Uncompressed blocks bypass the cache.
        uint64_t read = 0;
        if (!ReadStoredBytes(m_StoredOffsets[blockIndex] + offsetInBlock, size, buffer, &read))
            return false;
        *outRead = uint32_t(read);
        return true;
    }

    BlockDecodeResult result = kBlockDecoded;
    ArchiveCachedBlock* slot = AcquireCachedBlock(blockIndex, offsetInBlock, &result);
    if (slot == nullptr)
        return result >= 0;

    uint32_t copied = 0;
    while (copied < size)
    {
        const uint32_t position = offsetInBlock + copied;
        const uint32_t windowEnd = slot->windowStart + uint32_t(slot->decoded.Size());
        if (position >= slot->windowStart && position < windowEnd)
        {
            const uint32_t piece = std::min(size - copied, windowEnd - position);
            std::memcpy(buffer + copied, slot->decoded.Data() + (position - slot->windowStart), piece);
            copied += piece;
            continue;
        }
        // Past the window of a streamed block: decode the next one, unless the
        // last decode already ran out of stored bytes.
        if (!block.IsStreamed() || position < windowEnd || result != kBlockDecoded)
            break;
        result = DecodeStreamedWindow(slot);
        if (result < 0 || slot->decoded.Size() == 0)
            break;
    }
    ReleaseCachedBlock(slot);
    *outRead = copied;
    return result >= 0;
}

// --- Block cache -----------------------------------------------------------------

ArchiveCachedBlock* ArchiveStorageReader::FindCachedBlock(uint32_t blockIndex, uint32_t offsetInBlock, bool* outRetry)
{
    *outRetry = false;
    const bool streamed = m_BlocksInfo.blocks[blockIndex].IsStreamed();
    for (ArchiveCachedBlock* slot : m_Cache)
    {
        if (slot->blockIndex != blockIndex)
            continue;
        if (!streamed)
        {
            // Count ourselves as a user before letting go of the cache mutex,
            // so the slot cannot be handed to another block meanwhile; then
            // wait for the thread that decodes it.
            slot->users.fetch_add(1);
            m_CacheMutex.Unlock();
            while (slot->lock.load(std::memory_order_acquire) != 0)
                Thread::Sleep(0.01);
            m_CacheMutex.Lock();
            if (slot->blockIndex != blockIndex)
            {
                // Its decode failed; the list may have changed meanwhile.
                slot->users.fetch_sub(1);
                *outRetry = true;
                return nullptr;
            }
            slot->stamp = ++m_UseCounter;
            return slot;
        }
        if (slot->TryLock())
        {
            const uint64_t windowEnd = uint64_t(slot->windowStart) + slot->decoded.Size();
            if (offsetInBlock >= slot->windowStart && offsetInBlock <= windowEnd)
            {
                slot->users.fetch_add(1);
                slot->stamp = ++m_UseCounter;
                return slot;
            }
            slot->Unlock();
        }
    }
    return nullptr;
}

ArchiveCachedBlock* ArchiveStorageReader::PickIdleCachedBlock()
{
    // The idle slot released longest ago; the first found wins a tie.
    ArchiveCachedBlock* slot = nullptr;
    for (ArchiveCachedBlock* candidate : m_Cache)
    {
        if (!candidate->TryLock())
            continue;
        if (candidate->users.load() == 0 && (slot == nullptr || candidate->stamp < slot->stamp))
        {
            if (slot != nullptr)
                slot->Unlock();
            slot = candidate;
        }
        else
        {
            candidate->Unlock();
        }
    }
    return slot;
}

ArchiveCachedBlock* ArchiveStorageReader::AcquireCachedBlock(uint32_t blockIndex, uint32_t offsetInBlock, BlockDecodeResult* outResult)
{
    *outResult = kBlockDecoded;
    ArchiveCachedBlock* slot = nullptr;
    // Looking for the block and claiming a slot for it happen under one hold
    // of the cache mutex, so two readers of a whole block never both decode it.
    m_CacheMutex.Lock();
    for (;;)
    {
        bool retry = false;
        slot = FindCachedBlock(blockIndex, offsetInBlock, &retry);
        if (slot != nullptr)
        {
            m_CacheMutex.Unlock();
            return slot;
        }
        if (!retry)
            break;
    }
    slot = PickIdleCachedBlock();
    if (slot == nullptr)
    {
        // Every slot is busy: the cache grows by one.
        slot = VELMO_NEW(ArchiveCachedBlock, kMemFile)();
        slot->lock.store(1);
        slot->stamp = ++m_UseCounter;
        m_Cache.push_back(slot);
    }
    ResetCachedBlock(slot, blockIndex);
    slot->users.store(1);
    m_CacheMutex.Unlock();

    const bool streamed = m_BlocksInfo.blocks[blockIndex].IsStreamed();
    BlockDecodeResult result = streamed ? DecodeStreamedWindow(slot) : DecodeWholeBlock(slot);
    *outResult = result;
    if (result < 0 || (result == kBlockBytesPending && !streamed))
    {
        Mutex::AutoLock lock(m_CacheMutex);
        slot->blockIndex = kNoBlock;
        slot->users.fetch_sub(1);
        slot->Unlock();
        return nullptr;
    }
    // A whole block is shared read-only from now on; a streamed slot stays
    // locked for its one reader.
    if (!streamed)
        slot->Unlock();
    return slot;
}

void ArchiveStorageReader::ResetCachedBlock(ArchiveCachedBlock* slot, uint32_t blockIndex)
{
    const ArchiveStorageBlock& block = m_BlocksInfo.blocks[blockIndex];
    const uint32_t type = block.GetCompressionType();
    const bool streamed = block.IsStreamed() && type != kCompressionNone;
    if (slot->stream != nullptr && (!streamed || type != slot->streamType))
    {
        slot->streamOwner->DestroyStream(slot->stream);
        slot->stream = nullptr;
        slot->streamOwner = nullptr;
    }
    slot->blockIndex = blockIndex;
    slot->windowStart = 0;
    slot->decoded.Clear();
    slot->storedInput.Clear();
    slot->inputConsumed = 0;
    slot->storedRead = 0;
    slot->stamp = ++m_UseCounter;
    if (streamed)
    {
        IDecompressor* decompressor = GetDecompressor(type);
        if (decompressor != nullptr && decompressor->CreateStream(&slot->stream))
        {
            slot->streamOwner = decompressor;
            slot->streamType = type;
        }
    }
}

ArchiveStorageReader::BlockDecodeResult ArchiveStorageReader::DecodeWholeBlock(ArchiveCachedBlock* slot)
{
    const ArchiveStorageBlock& block = m_BlocksInfo.blocks[slot->blockIndex];
    const uint32_t type = block.GetCompressionType();
    IDecompressor* decompressor = GetDecompressor(type);
    if (decompressor == nullptr)
        return kBlockDamaged;
    const uint64_t storedOffset = m_StoredOffsets[slot->blockIndex];

    // Open refused implausible sizes; nothing is allocated for a block whose
    // stored bytes have not all arrived (a mapping that holds them has).
    const uint8_t* mapped = MappedStoredBytes(storedOffset, block.compressedSize);
    if (mapped == nullptr && !StoredBytesPresent(storedOffset, block.compressedSize))
        return kBlockBytesPending;
    if (!slot->decoded.Resize(block.uncompressedSize))
        return kBlockDamaged;

    uint64_t read = 0;
    if (block.compressedSize == block.uncompressedSize)
    {
        // Stored as is, whatever type the flags name.
        if (!ReadStoredBytes(storedOffset, block.compressedSize, slot->decoded.Data(), &read))
            return kBlockReadFailed;
        if (read != block.compressedSize)
            return kBlockBytesPending;
    }
    else
    {
        const uint8_t* source = mapped;
        if (source == nullptr)
        {
            if (!slot->storedInput.Resize(block.compressedSize))
                return kBlockDamaged;
            if (!ReadStoredBytes(storedOffset, block.compressedSize, slot->storedInput.Data(), &read))
                return kBlockReadFailed;
            if (read != block.compressedSize)
                return kBlockBytesPending;
            source = slot->storedInput.Data();
        }
        size_t sourceSize = block.compressedSize;
        size_t producedSize = block.uncompressedSize;
        if (!decompressor->Decompress(source, &sourceSize, slot->decoded.Data(), &producedSize) ||
            producedSize != block.uncompressedSize)
            return kBlockDamaged;
    }
    slot->windowStart = 0;
    return kBlockDecoded;
}

ArchiveStorageReader::BlockDecodeResult ArchiveStorageReader::DecodeStreamedWindow(ArchiveCachedBlock* slot)
{
    const ArchiveStorageBlock& block = m_BlocksInfo.blocks[slot->blockIndex];
    IDecompressor* decompressor = GetDecompressor(block.GetCompressionType());
    if (decompressor == nullptr || slot->stream == nullptr)
        return kBlockDamaged;
    const uint64_t storedOffset = m_StoredOffsets[slot->blockIndex];

    slot->windowStart += uint32_t(slot->decoded.Size());
    const uint32_t window = std::min(kStreamWindowSize, block.uncompressedSize - slot->windowStart);
    if (!slot->decoded.Resize(window))
        return kBlockDamaged;
    if (window == 0)
        return kBlockDecoded;

    const bool lzma = block.GetCompressionType() == kCompressionLzma;
    BlockDecodeResult result = kBlockDecoded;
    uint32_t produced = 0;
    while (produced < window)
    {
        // Nothing has been consumed while every stored byte read is still
        // waiting; a fresh LZMA state needs its 5 property bytes in one call.
        uint32_t available = uint32_t(slot->storedInput.Size()) - slot->inputConsumed;
        bool starving = available == 0 || (lzma && slot->storedRead == available && available < kLzmaPropsSize);
        if (starving && slot->storedRead < block.compressedSize)
        {
            const uint32_t piece = std::min(kStreamWindowSize, block.compressedSize - slot->storedRead);
            if (available > 0 && slot->inputConsumed > 0)
                std::memmove(slot->storedInput.Data(), slot->storedInput.Data() + slot->inputConsumed, available);
            slot->inputConsumed = 0;
            if (!slot->storedInput.Resize(size_t(available) + piece))
                return kBlockDamaged;
            uint64_t read = 0;
            if (!ReadStoredBytes(storedOffset + slot->storedRead, piece, slot->storedInput.Data() + available, &read))
            {
                slot->storedInput.Resize(available);
                return kBlockReadFailed;
            }
            slot->storedInput.Resize(available + size_t(read));
            slot->storedRead += uint32_t(read);
            available += uint32_t(read);
        }

        const bool allStoredRead = slot->storedRead >= block.compressedSize;
        starving = available == 0 || (lzma && slot->storedRead == available && available < kLzmaPropsSize && !allStoredRead);
        // Once everything is consumed and the window reaches the block's end,
        // one call without input lets the decoder finish.
        const bool lastPiece = allStoredRead && available == 0 && uint64_t(slot->windowStart) + window >= block.uncompressedSize;
        if (starving && !lastPiece)
        {
            result = kBlockBytesPending; // the stored bytes have not arrived yet
            break;
        }

        if (lzma && slot->storedRead == available && available >= kLzmaPropsSize &&
            !LimitLzmaDictionary(slot->storedInput.Data() + slot->inputConsumed, block.uncompressedSize))
        {
            result = kBlockDamaged;
            break;
        }

        size_t sourceSize = available;
        size_t producedSize = window - produced;
        const uint8_t* source = available > 0 ? slot->storedInput.Data() + slot->inputConsumed : nullptr;
        if (!decompressor->DecompressStream(slot->stream, source, &sourceSize, slot->decoded.Data() + produced, &producedSize, lastPiece))
        {
            result = kBlockDamaged;
            break;
        }
        if (sourceSize == 0 && producedSize == 0)
        {
            result = kBlockBytesPending;
            break;
        }
        slot->inputConsumed += uint32_t(sourceSize);
        produced += uint32_t(producedSize);
    }
    slot->decoded.Resize(produced);
    return result;
}

void ArchiveStorageReader::ReleaseCachedBlock(ArchiveCachedBlock* slot)
{
    Mutex::AutoLock lock(m_CacheMutex);
    // Idle slots carry their release time, so the least recently released
    // one is reused first.
    slot->stamp = uint32_t(GetTimeSinceStartup());
    const bool streamed = slot->blockIndex != kNoBlock && m_BlocksInfo.blocks[slot->blockIndex].IsStreamed();
    slot->users.fetch_sub(1);
    if (streamed)
        slot->Unlock();
}

void ArchiveStorageReader::DestroyCachedBlock(ArchiveCachedBlock* slot)
{
    if (slot->stream != nullptr)
        slot->streamOwner->DestroyStream(slot->stream);
    VELMO_DELETE(slot, kMemFile);
}

void ArchiveStorageReader::DestroyAllCachedBlocks()
{
    Mutex::AutoLock lock(m_CacheMutex);
    for (ArchiveCachedBlock* slot : m_Cache)
        DestroyCachedBlock(slot);
    m_Cache.clear();
}

IDecompressor* ArchiveStorageReader::GetDecompressor(uint32_t type)
{
    if (type >= kDecompressorSlots)
        return nullptr;
    Mutex::AutoLock lock(m_CacheMutex);
    if (m_Decompressors[type] == nullptr)
        m_Decompressors[type] = CreateDecompressor(type, kMemFile);
    return m_Decompressors[type].Get();
}

// --- Legacy directory ---------------------------------------------------------------

ArchiveResult ArchiveStorageReader::ParseLegacyDirectory(FileSystemEntry& entry, ArchiveNodes& nodes)
{
    FileAccessor file;
    ArchiveResult result = kArchiveBytesMissing;
    if (file.Open(entry, kReadPermission) && file.Seek(0, kFileOriginBegin))
        result = ReadDirectory(file, m_Header, nodes);
    file.Close();
    return result;
}

void ArchiveStorageReader::DiscoverLegacyDirectory(uint64_t offset, const uint8_t* data, uint64_t size)
{
    Mutex::AutoLock lock(m_DirectoryMutex);
    if (IsDirectoryRead() || m_LegacyDiscoveryFailed || !m_Header.IsLegacyStream())
        return;

    ArchiveNodes nodes;
    if (offset == 0 && m_LegacyCollection == nullptr)
    {
        // Most streams deliver the whole node list with their first read.
        FileSystemEntry entry = CreateMemoryFileEntry(kMemTempAlloc, kReadPermission, const_cast<uint8_t*>(data), size, false);
        ArchiveResult result = ParseLegacyDirectory(entry, nodes);
        if (result == kArchiveOK)
        {
            m_Nodes.swap(nodes);
            m_DirectoryRead.store(true, std::memory_order_release);
            return;
        }
        if (result == kArchiveNotSupported)
        {
            m_LegacyDiscoveryFailed = true;
            return;
        }
    }

    if (m_LegacyCollection == nullptr)
    {
        MultiBlocksMemoryFileData* contents = VELMO_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, 8192);
        m_LegacyCollection = MakeUniqueLabelled<MemoryFile>(kMemFile, kMemFile, contents, kReadWritePermission);
        contents->Release();
    }

    // Only bytes that continue the collected ones are taken: a gap would be
    // parsed as zeros.
    const uint64_t collected = m_LegacyCollection->Size();
    if (offset != collected)
        return;
    uint64_t written = 0;
    if (!m_LegacyCollection->WriteAt(offset, size, data, &written) || written != size)
    {
        m_LegacyDiscoveryFailed = true;
        return;
    }
    FileSystemEntry entry = CreateFileAdapterEntry(m_LegacyCollection.Get(), kMemTempAlloc, false);
    ArchiveResult result = ParseLegacyDirectory(entry, nodes);
    const bool wholeStreamCollected = m_LegacyCollection->Size() >= GetUncompressedDataSize();
    if (result == kArchiveOK)
    {
        m_Nodes.swap(nodes);
        m_DirectoryRead.store(true, std::memory_order_release);
    }
    else if (result == kArchiveNotSupported || wholeStreamCollected)
    {
        // The node list can never parse: stop collecting the stream.
        m_LegacyDiscoveryFailed = true;
    }
    if (result == kArchiveOK || m_LegacyDiscoveryFailed)
    {
        m_LegacyCollection.Reset();
    }
}
