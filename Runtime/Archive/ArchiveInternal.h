#pragma once
// Private helpers of the archive module.
#include <cstdint>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"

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

// An LZ4 block cannot decode to more than about 255 bytes per stored byte; a
// block claiming more is damaged, and is refused before its size is allocated.
inline bool IsPlausibleLz4Size(uint64_t storedSize, uint64_t uncompressedSize)
{
    return uncompressedSize <= storedSize * 255 + 64;
}
