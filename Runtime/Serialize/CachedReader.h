#pragma once
// The read cursor of every binary back end: reads a byte range of a block
// cache. Reads that fit the locked block are copied inline; anything else goes
// through the one slow path, ReadAcrossBlocks. A read outside the range logs
// the corruption message once per failed test, sets the error flag and yields
// zero bytes; reading never stops the program. A reader kept across ranges
// (BeginNext) keeps the block its last range stopped in locked, so
// neighbouring objects lock each block once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Serialize/CacheInterfaces.h"

class ResourceImage;

// The serialized file's side files of bulk data ("resG", "res", "resS"),
// handed to native-order object reads; the reader carries it, never reads it.
struct ResourceImageGroup
{
    ResourceImage* resourceImages[3] = {nullptr, nullptr, nullptr};
};

class CachedReader
{
public:
    CachedReader() = default;

    // Starts reading [position, position + size) of the cache.
    void Begin(CacheReaderBase& cacher, uint64_t position, uint64_t size);
    // Starts the next range of a reader kept across ranges: the block the
    // last range stopped in stays locked and is used again when it holds
    // position; any other block or cache is locked as Begin does. The error
    // flag is cleared: each range succeeds or fails on its own.
    void BeginNext(CacheReaderBase& cacher, uint64_t position, uint64_t size)
    {
        const uint64_t offset = position - m_BlockStart;
        const uint64_t blockBytes = static_cast<uint64_t>(m_BlockEnd - m_WindowBegin);
        if (__builtin_expect(m_Cacher == &cacher && m_BlockIndex >= 0 && offset < blockBytes && position + size >= position, 1))
        {
            m_Error = false;
            m_RangeBegin = position;
            m_RangeEnd = position + size;
            m_Cursor = m_WindowBegin + offset;
            // Only the first window is clamped to the range end.
            const uint64_t rangeInBlock = offset + size;
            m_WindowEnd = rangeInBlock < blockBytes ? m_WindowBegin + rangeInBlock : m_BlockEnd;
            return;
        }
        BeginNextSlow(cacher, position, size);
    }
    // Ends a range begun with BeginNext, keeping its block locked; answers
    // the absolute position reached.
    uint64_t FinishKeepingBlock()
    {
        const uint64_t position = GetPosition();
        CheckRange(position, 0);
        return position;
    }
    // Unlocks the block a reader kept.
    void ReleaseBlock() { UnlockWindow(); }
    // Unlocks the block and answers the absolute position reached.
    uint64_t Finish();

    // Inline fast path of n bytes (n at most one block size).
    void ReadBytes(void* buffer, size_t n)
    {
        if (m_WindowEnd - m_Cursor >= static_cast<ptrdiff_t>(n))
        {
            std::memcpy(buffer, m_Cursor, n);
            m_Cursor += n;
        }
        else
            ReadAcrossBlocks(buffer, n);
    }
    template<class T>
    void Read(T& value) { ReadBytes(&value, sizeof(T)); }
    // The same, answering the value: on the inline path nothing takes its
    // address, so it stays in registers.
    template<class T>
    T ReadValue()
    {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values are read by value");
        if (__builtin_expect(m_WindowEnd - m_Cursor >= static_cast<ptrdiff_t>(sizeof(T)), 1))
        {
            T value;
            std::memcpy(&value, m_Cursor, sizeof(T));
            m_Cursor += sizeof(T);
            return value;
        }
        return ReadValueAcrossBlocks<T>();
    }

    // Positioned reads at an absolute stream position, without swapping.
    void ReadUInt32At(uint32_t& value, uint64_t position) { ReadAt(&value, 4, position); }
    void ReadAt(void* buffer, size_t n, uint64_t position)
    {
        int64_t offset = static_cast<int64_t>(position) - static_cast<int64_t>(m_BlockIndex) * static_cast<int64_t>(m_BlockSize);
        if (offset >= 0 && m_BlockIndex >= 0 && offset <= m_WindowEnd - m_WindowBegin &&
            static_cast<size_t>(m_WindowEnd - m_WindowBegin - offset) >= n)
        {
            m_Cursor = m_WindowBegin + offset;
            std::memcpy(buffer, m_Cursor, n);
            m_Cursor += n;
        }
        else
            ReadAtSlow(buffer, n, position);
    }

    // Positioned read of any size; zeros once the reader is in error.
    void ReadBytesAt(void* buffer, size_t n, uint64_t position);

    // The single slow path; n at most one block size.
    void ReadAcrossBlocks(void* buffer, size_t n);
    // Bulk read of any size (raw byte arrays, string bytes).
    void Read(void* buffer, size_t size)
    {
        if (m_WindowEnd - m_Cursor >= static_cast<ptrdiff_t>(size))
        {
            std::memcpy(buffer, m_Cursor, size);
            m_Cursor += size;
        }
        else
            ReadBulkSlow(buffer, size);
    }
    void Skip(size_t n);
    // Rounds the absolute position up to a multiple of 4 (block sizes are multiples of 4).
    void AlignTo4()
    {
        uint32_t offset = static_cast<uint32_t>(m_Cursor - m_WindowBegin);
        m_Cursor += ((offset + 3u) & ~3u) - offset;
    }
    void SetPosition(uint64_t position);
    uint64_t GetPosition() const
    {
        return static_cast<uint64_t>(m_Cursor - m_WindowBegin) + m_BlockStart;
    }
    // Logs and sets the error flag when [position, position + size) leaves the range or the data.
    void CheckRange(uint64_t position, uint64_t size)
    {
        const uint64_t end = position + size;
        if (__builtin_expect(!m_Error && m_Cacher != nullptr && end >= position && end <= m_Length && end <= m_RangeEnd &&
                                 position >= m_RangeBegin,
                             1))
            return;
        CheckRangeSlow(position, size);
    }

    uint64_t GetRangeBegin() const { return m_RangeBegin; }
    uint64_t GetRangeEnd() const { return m_RangeEnd; }
    // Bytes from the cursor to the range end (0 when past it).
    uint64_t GetBytesLeft() const
    {
        uint64_t position = GetPosition();
        return position < m_RangeEnd ? m_RangeEnd - position : 0;
    }
    bool HasError() const { return m_Error; }
    // Marks the data as corrupt (a length or count that cannot fit) with the reader's message.
    void ReportCorruption();

    void SetContext(const ResourceImageGroup& context) { m_Context = context; }
    const ResourceImageGroup& GetContext() const { return m_Context; }

private:
    void LockWindow(int32_t index);
    void UnlockWindow();
    void BeginRange(uint64_t position, uint64_t size);
    void BeginNextSlow(CacheReaderBase& cacher, uint64_t position, uint64_t size);
    void CheckRangeSlow(uint64_t position, uint64_t size);
    // The block holding a position; a 32-bit division where both fit (most files).
    int32_t BlockOf(uint64_t position) const
    {
        if ((position | m_BlockSize) <= 0xFFFFFFFFu)
            return static_cast<int32_t>(static_cast<uint32_t>(position) / static_cast<uint32_t>(m_BlockSize));
        return static_cast<int32_t>(position / m_BlockSize);
    }
    void ReadAtSlow(void* buffer, size_t n, uint64_t position);
    template<class T>
    __attribute__((noinline)) T ReadValueAcrossBlocks()
    {
        T value;
        ReadAcrossBlocks(&value, sizeof(T));
        return value;
    }
    void ReadBulkSlow(void* buffer, size_t size);

    uint8_t* m_Cursor = nullptr;
    uint8_t* m_WindowBegin = nullptr;
    uint8_t* m_WindowEnd = nullptr;
    uint8_t* m_BlockEnd = nullptr; // the locked block's end; the first window may stop short of it
    uint64_t m_BlockStart = 0;     // the locked block's absolute position
    CacheReaderBase* m_Cacher = nullptr;
    int32_t m_BlockIndex = -1;
    uint64_t m_BlockSize = 0;
    uint64_t m_RangeBegin = 0;
    uint64_t m_RangeEnd = 0;
    uint64_t m_Length = 0; // the cacher's, taken at Begin: checks need no call
    bool m_Error = false;
    ResourceImageGroup m_Context;
};
