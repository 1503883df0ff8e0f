/*
 * Moves bytes through one buffer with separate write and read positions, so what was appended can
 * be read back from the start without a rewind. The constructor's buffer argument settles
 * ownership for good: only an owned buffer is written to, replaced by a larger one or freed.
 */
#include "Runtime/Physics/MemoryStream.h"

#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"

namespace
{
constexpr uint32_t kAlignment = 16;
constexpr uint32_t kMinGrowth = 4096;
}

MemoryStream::MemoryStream(void* buffer, uint32_t size)
    : m_OwnsBuffer(buffer == nullptr)
    , m_Capacity(size)
    , m_Buffer(static_cast<uint8_t*>(buffer))
{
    if (m_OwnsBuffer)
        m_Buffer = size != 0 ? static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemFile, size, kAlignment)) : nullptr;
    else
        m_Length = size; // wrapped bytes are all there to be read
}

MemoryStream::~MemoryStream()
{
    if (m_OwnsBuffer && m_Buffer != nullptr)
        VELMO_FREE(kMemFile, m_Buffer);
}

uint32_t MemoryStream::write(const void* source, uint32_t count)
{
    if (!m_OwnsBuffer || count == 0)
        return 0;
    // A write that exactly fills the buffer grows it too, so there is always
    // room past the last byte.
    if (uint64_t(m_Length) + count >= m_Capacity)
    {
        // Small writes add 4096 bytes, larger ones twice their size: 5000 bytes into an empty
        // stream of capacity 0 give a capacity of 10000.
        const uint32_t increment = count <= kMinGrowth ? kMinGrowth : 2 * count;
        uint8_t* grown = static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemFile, m_Capacity + increment, kAlignment));
        if (m_Length != 0)
            std::memcpy(grown, m_Buffer, m_Length);
        if (m_Buffer != nullptr)
            VELMO_FREE(kMemFile, m_Buffer);
        m_Buffer = grown;
        m_Capacity += increment;
    }
    std::memcpy(m_Buffer + m_Length, source, count);
    m_Length += count;
    return count;
}

uint32_t MemoryStream::read(void* destination, uint32_t count)
{
    const uint32_t left = m_Length - m_ReadPosition;
    // A request past the end is cut short: with 10 bytes left, asking for 16 copies 10 and returns
    // 10, and the next read returns 0.
    if (count > left)
        count = left;
    if (count != 0)
        std::memcpy(destination, m_Buffer + m_ReadPosition, count);
    m_ReadPosition += count;
    return count;
}
