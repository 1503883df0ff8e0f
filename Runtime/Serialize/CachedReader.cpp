/*
 * Moves a cursor through one locked block of a cache at a time, and takes over where the header's
 * inline reads find too few bytes in the window. The absolute position is always worked out from
 * the cursor and the start of the locked block, so the cursor may lie outside the window until
 * SetPosition locks the block it points into. Slow reads check their range first, then copy from
 * the window, lock further blocks or read whole blocks straight from the cache. A failed check
 * sets an error flag that later checks keep.
 */
#include "Runtime/Serialize/CachedReader.h"

#include <algorithm>

#include "Runtime/Logging/LogAssert.h"

const void* CacheReaderBase::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheReaderBase which does not support it");
    return nullptr;
}

void* CacheWriterBase::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheWriterBase which does not support it");
    return nullptr;
}

// Overwrites the held index without unlocking it, so callers release the old block first.
void CachedReader::LockWindow(int32_t index)
{
    m_BlockIndex = index;
    m_Cacher->LockBlock(index, &m_WindowBegin, &m_WindowEnd);
    m_BlockEnd = m_WindowEnd;
    m_BlockStart = static_cast<uint64_t>(index) * m_BlockSize;
}

void CachedReader::BeginNextSlow(CacheReaderBase& cacher, uint64_t position, uint64_t size)
{
    m_Error = false;
    if (m_Cacher != &cacher)
    {
        // Must precede Begin, which replaces m_Cacher: the block has to go back to the cache that
        // lent it.
        UnlockWindow();
        Begin(cacher, position, size);
        return;
    }
    const int32_t index = BlockOf(position);
    // After Finish or ReleaseBlock the index is -1, so this also locks a block when none is held.
    if (index != m_BlockIndex)
    {
        UnlockWindow();
        LockWindow(index);
    }
    else
        m_WindowEnd = m_BlockEnd; // the last range's clamp
    BeginRange(position, size);
}

void CachedReader::Begin(CacheReaderBase& cacher, uint64_t position, uint64_t size)
{
    m_Cacher = &cacher;
    m_BlockSize = cacher.GetBlockSize();
    m_Length = cacher.GetLength();
    LockWindow(BlockOf(position));
    BeginRange(position, size);
}

// With 7168-byte blocks, position 7200 and size 100 give block 1, starting at 7168. The range ends
// at 7300, so the window is cut to 132 bytes and the cursor starts at offset 32.
void CachedReader::BeginRange(uint64_t position, uint64_t size)
{
    m_RangeBegin = position;
    m_RangeEnd = position + size;
    // Only the first window is clamped to the range end.
    const uint64_t blockStart = static_cast<uint64_t>(m_BlockIndex) * m_BlockSize;
    // The first test keeps the subtraction from wrapping when position + size overflowed to a
    // value before this block.
    if (m_RangeEnd >= blockStart && static_cast<uint64_t>(m_WindowEnd - m_WindowBegin) > m_RangeEnd - blockStart)
        m_WindowEnd = m_WindowBegin + (m_RangeEnd - blockStart);
    m_Cursor = m_WindowBegin;
    // The window already holds the position: no second look-up.
    CheckRange(position, 0);
    if (!m_Error)
        m_Cursor = m_WindowBegin + (position - blockStart);
}

uint64_t CachedReader::Finish()
{
    uint64_t position = GetPosition();
    // AlignTo4 moves the cursor without a check, so an overrun of the range can first show up
    // here.
    CheckRange(position, 0);
    UnlockWindow();
    return position;
}

void CachedReader::UnlockWindow()
{
    // Index -1 means no block is held, which makes a repeated unlock do nothing.
    if (m_Cacher != nullptr && m_BlockIndex >= 0)
        m_Cacher->UnlockBlock(m_BlockIndex);
    m_BlockIndex = -1;
}

void CachedReader::ReportCorruption()
{
    core_string message("The file '");
    message += m_Cacher != nullptr ? m_Cacher->GetPath() : core_string();
    message += "' is corrupted! Remove it and launch velmo again!\n[Position out of bounds!]";
    ErrorString(message.c_str());
    m_Error = true;
}

void CachedReader::CheckRangeSlow(uint64_t position, uint64_t size)
{
    // Once the flag is set, further bad accesses stay silent.
    if (m_Error)
        return;
    if (m_Cacher == nullptr)
    {
        m_Error = true;
        return;
    }
    // Each failing test reports on its own, so one access may log up to three times.
    uint64_t end = position + size;
    // end < position catches a size that wraps past 64 bits. Position 100 with size 20, against a
    // length of 110 and a range end of 105, fails this test and the next, giving two messages.
    if (end < position || end > m_Length)
        ReportCorruption();
    if (end < position || end > m_RangeEnd)
        ReportCorruption();
    if (position < m_RangeBegin)
        ReportCorruption();
}

void CachedReader::SetPosition(uint64_t position)
{
    // Size 0 lets the position stand exactly at the range end. On failure the cursor and the
    // locked block stay as they were.
    CheckRange(position, 0);
    if (m_Error)
        return;
    const int32_t index = BlockOf(position);
    if (index != m_BlockIndex)
    {
        if (m_BlockIndex >= 0)
            m_Cacher->UnlockBlock(m_BlockIndex);
        LockWindow(index);
    }
    m_Cursor = m_WindowBegin + (position - static_cast<uint64_t>(m_BlockIndex) * m_BlockSize);
}

// Joins the tail of one block to the head of the next. With 8-byte blocks, 4 bytes at position 6
// take 2 from block 0; moving to position 10 locks block 1 with the cursor at offset 2, and those
// 2 bytes complete the value.
void CachedReader::ReadAcrossBlocks(void* buffer, size_t n)
{
    if (n > m_BlockSize && m_BlockSize != 0)
    {
        // Wider than a block (tiny test caches): the bulk road splits it.
        Read(buffer, n);
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t position = GetPosition();
    CheckRange(position, n);
    if (m_Error)
    {
        std::memset(out, 0, n);
        return;
    }
    // A bulk read or a positioned read can leave the cursor outside the window; this locks the
    // block that holds the position before anything is copied.
    SetPosition(position);

    size_t available = m_WindowEnd > m_Cursor ? static_cast<size_t>(m_WindowEnd - m_Cursor) : 0;
    size_t first = std::min(n, available);
    std::memcpy(out, m_Cursor, first);
    if (first == n)
    {
        m_Cursor += n;
        return;
    }

    // The rest lies in the next block.
    SetPosition(position + n);
    // The cursor now stands just after the last wanted byte, so its offset in the window is the
    // number of bytes this block supplies.
    uint64_t windowStart = static_cast<uint64_t>(m_BlockIndex) * m_BlockSize;
    uint64_t skipped = windowStart > position ? windowStart - position : 0;
    if (skipped > first)
        std::memset(out + first, 0, static_cast<size_t>(skipped - first)); // a cache that gave a short block
    if (skipped < n)
    {
        size_t rest = n - static_cast<size_t>(skipped);
        size_t inWindow = static_cast<size_t>(m_Cursor - m_WindowBegin);
        std::memcpy(out + skipped, m_WindowBegin, std::min(rest, inWindow));
    }
}

void CachedReader::ReadAtSlow(void* buffer, size_t n, uint64_t position)
{
    if (m_BlockIndex < 0)
    {
        // No block locked (not begun, or finished): nothing may be read.
        CheckRange(position, n);
        m_Error = true;
        std::memset(buffer, 0, n);
        return;
    }
    // The offset may be negative: from block 2 of 7168 bytes, position 7200 gives -7136.
    // GetPosition's unsigned sum still comes back to 7200, and ReadAcrossBlocks then locks the
    // right block.
    m_Cursor = m_WindowBegin + (static_cast<int64_t>(position) - static_cast<int64_t>(m_BlockIndex) * static_cast<int64_t>(m_BlockSize));
    ReadAcrossBlocks(buffer, n);
}

// Reads up to a block boundary, then whole blocks directly into the buffer, then the remainder.
// With 8-byte blocks, 21 bytes at position 6 split into 2, 16 and 3.
void CachedReader::ReadBulkSlow(void* buffer, size_t size)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t position = GetPosition();
    CheckRange(position, size);
    // Has to come before the modulo below: a reader that was never begun has block size 0, and the
    // check has put it in error.
    if (m_Error)
    {
        std::memset(out, 0, size);
        return;
    }

    if (position % m_BlockSize != 0)
    {
        size_t head = static_cast<size_t>(std::min<uint64_t>(m_BlockSize - position % m_BlockSize, size));
        ReadAcrossBlocks(out, head);
        out += head;
        position += head;
        size -= head;
    }

    uint64_t count = (std::min<uint64_t>(m_Cacher->GetLength(), position + size) - position) / m_BlockSize;
    if (count > 0)
    {
        uint64_t bytes = count * m_BlockSize;
        m_Cacher->ReadUncached(out, position, bytes);
        // The cursor now lies beyond the window; the position stays right.
        m_Cursor += bytes;
        out += bytes;
        size -= static_cast<size_t>(bytes);
    }

    while (size > 0)
    {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(m_BlockSize, size));
        ReadAcrossBlocks(out, piece);
        out += piece;
        size -= piece;
    }
}

void CachedReader::Skip(size_t n)
{
    if (m_WindowEnd - m_Cursor >= static_cast<ptrdiff_t>(n))
    {
        m_Cursor += n;
        return;
    }
    // Also locks the block at the new position, so the next inline read can succeed.
    SetPosition(GetPosition() + n);
    if (m_Error)
        m_Cursor += n; // keep the position honest for Finish
}

void CachedReader::ReadBytesAt(void* buffer, size_t n, uint64_t position)
{
    // ReadAt's slow path handles at most one block, so wider reads seek first and use the bulk
    // read.
    if (n <= m_BlockSize)
    {
        ReadAt(buffer, n, position);
        return;
    }
    SetPosition(position);
    if (m_Error)
    {
        std::memset(buffer, 0, n);
        return;
    }
    Read(buffer, n);
}
