/*
 * Fills one locked cache block at a time and moves to the next as soon as the current one is full.
 * The inline writes demand more room than they use, so a write that exactly fills the block also
 * comes through WriteAcrossBlocks and AdvanceTo. Begin must come first, and Finish hands the cache
 * the final position.
 */
#include "Runtime/Serialize/CachedWriter.h"

#include <algorithm>

void CachedWriter::Begin(CacheWriterBase& cacher)
{
    m_Cacher = &cacher;
    m_BlockIndex = 0;
    m_Cacher->LockBlock(0, &m_WindowBegin, &m_WindowEnd);
    m_Cursor = m_WindowBegin;
}

bool CachedWriter::Finish()
{
    m_Cacher->UnlockBlock(m_BlockIndex);
    return m_Cacher->FinishWriting(GetPosition());
}

uint64_t CachedWriter::GetPosition() const
{
    if (m_Cacher == nullptr)
        return 0;
    return static_cast<uint64_t>(m_Cursor - m_WindowBegin) + static_cast<uint64_t>(m_BlockIndex) * m_Cacher->GetBlockSize();
}

void CachedWriter::AdvanceTo(uint64_t position)
{
    uint64_t blockSize = m_Cacher->GetBlockSize();
    int32_t index = static_cast<int32_t>(position / blockSize);
    // With 8-byte blocks, 2 bytes written at position 6 reach position 8, which is index 1: the
    // full block is unlocked and the cursor starts the next.
    if (index == m_BlockIndex + 1)
    {
        m_Cacher->UnlockBlock(m_BlockIndex);
        m_BlockIndex = index;
        m_Cacher->LockBlock(index, &m_WindowBegin, &m_WindowEnd);
    }
    else if (index != m_BlockIndex)
        return; // the writer only moves forward one block at a time
    m_Cursor = m_WindowBegin + (position - static_cast<uint64_t>(index) * blockSize);
}

void CachedWriter::WriteAcrossBlocks(const void* data, size_t n)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t blockSize = m_Cacher->GetBlockSize();
    if (n > blockSize)
    {
        // Never drop bytes: a write wider than a block goes in block-sized pieces.
        for (size_t done = 0; done < n;)
        {
            size_t piece = static_cast<size_t>(std::min<uint64_t>(blockSize, n - done));
            WriteAcrossBlocks(in + done, piece);
            done += piece;
        }
        return;
    }
    uint64_t position = GetPosition();
    size_t first = std::min(n, static_cast<size_t>(m_WindowEnd - m_Cursor));
    // Copied before AdvanceTo, which unlocks this block and replaces the window.
    std::memcpy(m_Cursor, in, first);
    AdvanceTo(position + n);
    if (first < n)
    {
        // The cursor already stands past the remainder: 5 bytes at position 6 of 8-byte blocks
        // leave it at offset 3, the 3 bytes still to copy.
        size_t inWindow = static_cast<size_t>(m_Cursor - m_WindowBegin);
        std::memcpy(m_WindowBegin, in + first, std::min(n - first, inWindow));
    }
}

void CachedWriter::Write(const void* data, size_t size)
{
    if (m_WindowEnd - m_Cursor > static_cast<ptrdiff_t>(size))
    {
        std::memcpy(m_Cursor, data, size);
        m_Cursor += size;
        return;
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t blockSize = m_Cacher->GetBlockSize();
    while (size > 0)
    {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(blockSize, size));
        WriteAcrossBlocks(in, piece);
        in += piece;
        size -= piece;
    }
}

void CachedWriter::AlignTo4()
{
    uint32_t offset = static_cast<uint32_t>(m_Cursor - m_WindowBegin);
    // Offset 5 gives 3 zero bytes, offset 8 none.
    uint32_t pad = ((offset + 3u) & ~3u) - offset;
    for (uint32_t i = 0; i < pad; ++i)
        WriteUInt8(0);
}
