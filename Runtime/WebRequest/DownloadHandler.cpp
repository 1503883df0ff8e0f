/*
 * Collects a response body in one contiguous block that grows as bytes arrive or is sized ahead by
 * Reserve. Both paths go through GrowTo, which relies on the caller holding m_Lock; the mutex is
 * not recursive, so GrowTo must not take it.
 */
#include "Runtime/WebRequest/DownloadHandler.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace
{
const uintptr_t kHugePageBytes = 2u * 1024u * 1024u;

// A large body is written once from start to end; huge pages spare most of
// the page faults of touching it for the first time.
void AdviseHugePages(void* block, uint64_t size)
{
    // Rounds inward to whole huge pages inside the block: 5 MiB starting at address 1 MiB gives
    // the range 2 to 6 MiB.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + uintptr_t(size)) & ~(kHugePageBytes - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
}

DownloadHandlerBuffer::~DownloadHandlerBuffer()
{
    if (m_Data != nullptr)
        VELMO_FREE(kMemWebRequest, m_Data);
}

void DownloadHandlerBuffer::GrowTo(uint64_t capacity)
{
    // May move the block, so pointers taken earlier become stale.
    m_Data = static_cast<uint8_t*>(VELMO_REALLOC(kMemWebRequest, m_Data, size_t(capacity)));
    m_Capacity = capacity;
    // From 4 MiB up, a block holds at least one aligned huge page wherever it starts.
    if (capacity >= 2 * kHugePageBytes)
        AdviseHugePages(m_Data, capacity);
}

uint32_t DownloadHandlerBuffer::ReceiveData(const void* bytes, uint32_t length)
{
    NonRecursiveMutex::AutoLock lock(m_Lock);
    const uint64_t needed = m_Length + length;
    if (needed > m_Capacity)
    {
        const uint64_t doubled = m_Capacity * 2;
        // Doubling limits repeated copying: 10 bytes into an empty buffer allocate 10, and 5 more
        // allocate 20.
        GrowTo(needed > doubled ? needed : doubled);
    }
    // m_Data may still be null here, and memcpy must not get a null pointer even for zero bytes.
    if (length != 0)
        std::memcpy(m_Data + m_Length, bytes, length);
    m_Length = needed;
    m_TotalReceived += length;
    return length;
}

void DownloadHandlerBuffer::Reserve(uint64_t expectedLength)
{
    NonRecursiveMutex::AutoLock lock(m_Lock);
    if (expectedLength > m_Capacity)
        GrowTo(expectedLength);
}

uint64_t DownloadHandlerBuffer::GetExpectedLength() const
{
    NonRecursiveMutex::AutoLock lock(m_Lock);
    return m_Capacity;
}

uint64_t DownloadHandlerBuffer::GetDataLength() const
{
    NonRecursiveMutex::AutoLock lock(m_Lock);
    return m_Length;
}

float DownloadHandlerBuffer::GetProgress() const
{
    if (IsComplete())
        return 1.0f;
    NonRecursiveMutex::AutoLock lock(m_Lock);
    if (m_Capacity != 0)
        return float(double(m_Length) / double(m_Capacity));
    return 0.5f;
}
