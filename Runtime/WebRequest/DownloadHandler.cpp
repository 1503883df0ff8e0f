#include "Runtime/WebRequest/DownloadHandler.h"

#include <cstring>

uint32_t DownloadHandlerBuffer::ReceiveData(const void* bytes, uint32_t length)
{
    NonRecursiveMutex::AutoLock lock(m_Lock);
    const size_t needed = m_Data.size() + length;
    if (needed > m_Data.capacity())
    {
        const size_t doubled = m_Data.capacity() * 2;
        m_Data.reserve(needed > doubled ? needed : doubled);
    }
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    m_Data.insert(m_Data.end(), source, source + length);
    m_TotalReceived += length;
    return length;
}

void DownloadHandlerBuffer::Reserve(uint64_t expectedLength)
{
    NonRecursiveMutex::AutoLock lock(m_Lock);
    if (expectedLength > m_Data.capacity())
        m_Data.reserve(size_t(expectedLength));
}

uint64_t DownloadHandlerBuffer::GetExpectedLength() const
{
    NonRecursiveMutex::AutoLock lock(m_Lock);
    return m_Data.capacity();
}

uint64_t DownloadHandlerBuffer::GetDataLength() const
{
    NonRecursiveMutex::AutoLock lock(m_Lock);
    return m_Data.size();
}

float DownloadHandlerBuffer::GetProgress() const
{
    if (IsComplete())
        return 1.0f;
    NonRecursiveMutex::AutoLock lock(m_Lock);
    if (m_Data.capacity() != 0)
        return float(double(m_Data.size()) / double(m_Data.capacity()));
    return 0.5f;
}
