/*
 * Buffers a byte stream over a FileAccessor through one window that serves both reads and gathered
 * writes. Seek only moves the position, so Read and Write decide on each call whether the window
 * still covers it. Read writes gathered bytes out before it looks at the file, and Write does so
 * before it moves the window. A request that fails or comes up short clears m_Ok, which nothing
 * sets again.
 */
#include "Runtime/RealtimeGI/VelmoGeoStream.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Files/FileAccessor.h"

VelmoGeoStream::~VelmoGeoStream()
{
    // Goes through m_File, so the file must outlive the stream. The result is dropped here; a
    // caller who needs it calls FlushWrites first.
    FlushWrites();
}

bool VelmoGeoStream::FlushWrites()
{
    if (!m_WindowDirty || m_WindowFill == 0)
        return true;
    uint64_t written = 0;
    m_WindowDirty = false;
    if (!m_File->WriteAt(m_WindowStart, m_WindowFill, m_Window, &written) || written != m_WindowFill)
    {
        m_Ok = false;
        return false;
    }
    return true;
}

size_t VelmoGeoStream::Read(void* destination, size_t elementSize, size_t count)
{
    const uint64_t len = uint64_t(elementSize) * count;
    if (len == 0)
        return 0;
    if (m_WindowDirty && !FlushWrites())
        return 0;
    const bool inWindow = m_Position >= m_WindowStart && m_Position + len <= m_WindowStart + m_WindowFill;
    // Windows for reading start at multiples of 4096. At position 5000, 100 bytes load the block
    // at 4096; at 8190, 4 bytes would cross 8192 and are read directly, leaving the window as it
    // was.
    const uint64_t blockStart = m_Position / kWindowSize * kWindowSize;
    if (!inWindow && m_Position + len <= blockStart + kWindowSize)
    {
        uint64_t got = 0;
        if (!m_File->ReadAt(blockStart, kWindowSize, m_Window, &got))
        {
            m_WindowStart = m_WindowFill = 0;
            m_Ok = false;
            return 0;
        }
        m_WindowStart = blockStart;
        m_WindowFill = got;
    }
    if (m_Position >= m_WindowStart && m_Position + len <= m_WindowStart + m_WindowFill)
    {
        std::memcpy(destination, m_Window + (m_Position - m_WindowStart), size_t(len));
    }
    else
    {
        uint64_t got = 0;
        bool ok = m_File->ReadAt(m_Position, len, destination, &got);
        if (!ok || got != len)
        {
            // Short: no position change; the whole elements that arrived count.
            m_Ok = false;
            // With 4-byte elements, 10 bytes received count as 2.
            return ok ? size_t(got / elementSize) : 0;
        }
    }
    m_Position += len;
    return count;
}

size_t VelmoGeoStream::Write(const void* source, size_t elementSize, size_t count)
{
    const uint64_t len = uint64_t(elementSize) * count;
    if (len == 0)
        return 0;
    // The last test keeps the window free of holes: with 50 bytes gathered from 100 on, a write at
    // 200 starts a new window instead of leaving 150 to 199 undefined.
    if (m_Position < m_WindowStart || m_Position + len > m_WindowStart + kWindowSize || m_Position > m_WindowStart + m_WindowFill)
    {
        if (!FlushWrites())
            return 0;
        m_WindowStart = m_Position;
        m_WindowFill = 0;
    }
    if (len <= kWindowSize && m_Position + len <= m_WindowStart + kWindowSize)
    {
        std::memcpy(m_Window + (m_Position - m_WindowStart), source, size_t(len));
        m_WindowFill = std::max(m_WindowFill, m_Position + len - m_WindowStart);
        m_WindowDirty = true;
    }
    else
    {
        uint64_t written = 0;
        if (!m_File->WriteAt(m_Position, len, source, &written) || written != len)
        {
            m_Ok = false;
            return 0;
        }
        // The window no longer mirrors the file here.
        m_WindowStart = m_Position + len;
        m_WindowFill = 0;
    }
    m_Position += len;
    return count;
}
