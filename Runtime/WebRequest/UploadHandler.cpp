#include "Runtime/WebRequest/UploadHandler.h"

#include <cstring>

UploadHandlerRaw::UploadHandlerRaw(const void* data, uint64_t length)
{
    if (data != nullptr && length != 0)
    {
        m_Data = static_cast<uint8_t*>(VELMO_MALLOC(kMemWebRequest, length));
        std::memcpy(m_Data, data, length);
        m_Length = length;
    }
}

UploadHandlerRaw::~UploadHandlerRaw()
{
    if (m_Data != nullptr)
        VELMO_FREE(kMemWebRequest, m_Data);
}

uint32_t UploadHandlerRaw::Read(void* destination, size_t elementSize, size_t count)
{
    if (m_Data == nullptr || m_Length == 0)
        return kNoBody;
    if (m_Position >= m_Length)
        return 0;
    uint64_t bytes = uint64_t(elementSize) * uint64_t(count);
    if (bytes > m_Length - m_Position)
        bytes = m_Length - m_Position;
    // One read never answers kNoBody for a real count.
    if (bytes >= kNoBody)
        bytes = kNoBody - 1;
    std::memcpy(destination, m_Data + m_Position, size_t(bytes));
    m_Position += bytes;
    return uint32_t(bytes);
}

float UploadHandlerRaw::GetProgress() const
{
    return m_Length == 0 ? 1.0f : float(m_Position) / float(m_Length);
}
