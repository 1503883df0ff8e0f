/*
 * Serves memory blocks through the cache interfaces in both directions. A reader maps positions
 * onto a table of block pointers and copies across block borders, and its contiguous variant
 * builds that table over a single buffer. The writer allocates blocks as they are locked, then
 * FinishWriting fixes the size that GetLength and CopyTo rely on.
 */
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"

#include <algorithm>
#include <cstring>

MemoryCacherReadBlocks::MemoryCacherReadBlocks(uint8_t** blocks, int32_t length, uint64_t blockSize)
    : m_Blocks(blocks), m_Length(length), m_BlockSize(blockSize)
{
}

void MemoryCacherReadBlocks::LockBlock(int32_t index, uint8_t** outBegin, uint8_t** outEnd)
{
    // Widened to 64 bits before multiplying, so a large index cannot overflow. With length 10000
    // and block size 7168, block 1 starts at 7168 and its window holds the remaining 2832 bytes.
    int64_t blockStart = static_cast<int64_t>(index) * static_cast<int64_t>(m_BlockSize);
    if (index < 0 || m_Blocks == nullptr || blockStart >= m_Length)
    {
        // Past the data: an empty window, nothing outside the data becomes readable.
        static uint8_t empty;
        *outBegin = *outEnd = &empty;
        return;
    }
    *outBegin = m_Blocks[index];
    *outEnd = *outBegin + std::min<int64_t>(static_cast<int64_t>(m_BlockSize), m_Length - blockStart);
}

void MemoryCacherReadBlocks::ReadUncached(void* buffer, uint64_t position, uint64_t size)
{
    // Without this exit, size 0 at position 0 would wrap position + size - 1 below.
    if (size == 0)
        return;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int32_t firstBlock = static_cast<int32_t>(position / m_BlockSize);
    int32_t lastBlock = static_cast<int32_t>((position + size - 1) / m_BlockSize);
    for (int32_t i = firstBlock; i <= lastBlock; ++i)
    {
        uint8_t* begin;
        uint8_t* end;
        LockBlock(i, &begin, &end);
        uint64_t blockStart = static_cast<uint64_t>(i) * m_BlockSize;
        // Clips the request to this block. Reading 400 bytes at 7000 with block size 7168 copies
        // 168 bytes from block 0 and 232 from block 1. Bytes past the data are not written to the
        // buffer.
        uint64_t from = std::max(position, blockStart);
        uint64_t to = std::min(position + size, blockStart + static_cast<uint64_t>(end - begin));
        if (to > from)
            std::memcpy(out + (from - position), begin + (from - blockStart), static_cast<size_t>(to - from));
        UnlockBlock(i);
    }
}

uint8_t** MemoryCacherReadContiguous::MakeTable(const void* data, int32_t length, uint64_t blockSize)
{
    // Rounds up, so 10000 bytes in blocks of 7168 need 2 entries. An empty buffer still gets one,
    // because GetAddressOfMemory reads entry 0.
    size_t count = length > 0 ? static_cast<size_t>((static_cast<uint64_t>(length) + blockSize - 1) / blockSize) : 1;
    uint8_t** table = static_cast<uint8_t**>(VELMO_MALLOC(kMemSerialization, count * sizeof(uint8_t*)));
    uint8_t* base = const_cast<uint8_t*>(static_cast<const uint8_t*>(data));
    for (size_t i = 0; i < count; ++i)
        table[i] = base + i * blockSize;
    return table;
}

MemoryCacherReadContiguous::MemoryCacherReadContiguous(const void* data, int32_t length, uint64_t blockSize)
    : MemoryCacherReadBlocks(MakeTable(data, length, blockSize), length, blockSize)
{
}

MemoryCacherReadContiguous::~MemoryCacherReadContiguous()
{
    VELMO_FREE(kMemSerialization, m_Blocks);
}

BlockMemoryCacheWriter::BlockMemoryCacheWriter(MemoryLabel label)
    : m_Label(label), m_Blocks(stl_allocator<uint8_t*, kMemSerialization>(label))
{
    m_Blocks.reserve(256);
}

BlockMemoryCacheWriter::~BlockMemoryCacheWriter()
{
    ResizeBlocks(0);
}

void BlockMemoryCacheWriter::ResizeBlocks(size_t count)
{
    while (m_Blocks.size() > count)
    {
        VELMO_FREE(m_Label, m_Blocks.back());
        m_Blocks.pop_back();
    }
    // Growth may move the pointer table but not the blocks, so windows already handed out stay
    // valid while a pointer from GetBlocks may not.
    while (m_Blocks.size() < count)
        m_Blocks.push_back(static_cast<uint8_t*>(MallocWithLabel(kBlockSize, 16, m_Label, kAllocateDefault, "", __LINE__)));
}

bool BlockMemoryCacheWriter::FinishWriting(uint64_t size)
{
    m_Size = size;
    // 600 bytes keep 3 blocks, 512 also keep 3, and 0 keeps 1, so the table is never empty
    // afterwards.
    ResizeBlocks(static_cast<size_t>(size / kBlockSize + 1));
    return true;
}

void BlockMemoryCacheWriter::LockBlock(int32_t index, uint8_t** outBegin, uint8_t** outEnd)
{
    if (m_Blocks.size() < static_cast<size_t>(index) + 1)
        ResizeBlocks(static_cast<size_t>(index) + 1);
    ++m_LockCount;
    *outBegin = m_Blocks[index];
    *outEnd = *outBegin + kBlockSize;
}

void BlockMemoryCacheWriter::CopyTo(void* destination) const
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    // Depends on the size set by FinishWriting; before that nothing is copied. 600 bytes go out as
    // 256, 256 and 88.
    for (uint64_t done = 0, i = 0; done < m_Size; ++i)
    {
        uint64_t piece = std::min<uint64_t>(kBlockSize, m_Size - done);
        std::memcpy(out + done, m_Blocks[i], static_cast<size_t>(piece));
        done += piece;
    }
}
