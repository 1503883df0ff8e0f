#pragma once
// Private helpers of the archive module.
#include <cstdint>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Compression/Compression.h"

// A growable byte buffer whose growth may fail: sizes come from archive
// headers, so a size that cannot be had is reported instead of ending the
// process. Shrinking keeps the capacity.
class ArchiveBuffer
{
public:
    explicit ArchiveBuffer(MemoryLabel label = kMemDynamicArray) : m_Label(label) {}
    ~ArchiveBuffer() { Free(); }
    ArchiveBuffer(const ArchiveBuffer&) = delete;
    ArchiveBuffer& operator=(const ArchiveBuffer&) = delete;

    bool Resize(size_t size)
    {
        if (size > m_Capacity)
        {
            // Appending piece by piece grows by half again, so filling a
            // buffer costs amortised constant copying per byte.
            size_t capacity = m_Capacity != 0 && size < m_Capacity + m_Capacity / 2 ? m_Capacity + m_Capacity / 2 : size;
            void* grown = MallocWithLabel(capacity, kDefaultMemoryAlignment, m_Label, kAllowNullResult, "", __LINE__);
            if (grown == nullptr && capacity != size)
            {
                capacity = size;
                grown = MallocWithLabel(capacity, kDefaultMemoryAlignment, m_Label, kAllowNullResult, "", __LINE__);
            }
            if (grown == nullptr)
                return false;
            if (m_Size != 0)
                std::memcpy(grown, m_Data, m_Size);
            if (m_Data != nullptr)
                FreeWithLabel(m_Data, m_Label);
            m_Data = static_cast<uint8_t*>(grown);
            m_Capacity = capacity;
        }
        m_Size = size;
        return true;
    }
    void Clear() { m_Size = 0; }
    void Free()
    {
        if (m_Data != nullptr)
            FreeWithLabel(m_Data, m_Label);
        m_Data = nullptr;
        m_Size = m_Capacity = 0;
    }

    uint8_t* Data() { return m_Data; }
    const uint8_t* Data() const { return m_Data; }
    size_t Size() const { return m_Size; }

private:
    uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
    size_t m_Capacity = 0;
    MemoryLabel m_Label;
};

// What a stored block can decode to at most. An LZ4 block spends at least a
// byte per 255 output bytes. LZMA's range coder spends at least 0.022 bits on
// a decision it expects, and its longest match (273 bytes) takes 14 of them,
// so a stream cannot grow much beyond 7,000 times; 8,192 leaves room. Sizes
// beyond these come from damaged headers and are refused before anything of
// that size is allocated.
inline uint64_t MaxDecodedBlockSize(uint32_t compressionType, uint64_t storedSize)
{
    switch (compressionType)
    {
    case kCompressionNone: return storedSize;
    case kCompressionLzma: return storedSize * 8192 + 0x10000;
    case kCompressionLz4:
    case kCompressionLz4HC: return storedSize * 255 + 64;
    default: return ~uint64_t(0); // refused when the block is decoded
    }
}

inline bool IsPlausibleBlockSize(uint32_t compressionType, uint64_t storedSize, uint64_t uncompressedSize)
{
    // A block stored as is, whatever type it names, holds its own size.
    return uncompressedSize == storedSize || uncompressedSize <= MaxDecodedBlockSize(compressionType, storedSize);
}

// The largest LZMA dictionary a reader sets up. The decoder allocates the
// whole dictionary at once; a larger one is refused rather than attempted.
const uint32_t kMaxLzmaDictionarySize = 256u << 20;
