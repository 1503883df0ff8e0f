/*
 * Collects log messages in a process-wide list through two global hooks and keeps the blocks a
 * writer fills in heap memory. A capture installs both hooks when constructed and removes them
 * when destroyed, clearing the list both times, so messages are readable only during its life. The
 * write cache grows on LockBlock and joins its blocks again in Bytes, which relies on the size
 * given to FinishWriting.
 */
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
std::mutex s_LogMutex;
std::vector<std::string> s_Messages;

// Captured messages are not also printed: corrupt-file tests log thousands.
bool QuietConsole(int, const char*, va_list)
{
    return false;
}

void CaptureHook(const char* message, LogHookString&, LogHookString&, int, LogHookString&, int&, int, int)
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    s_Messages.emplace_back(message != nullptr ? message : "");
}
}

SerializeLogCapture::SerializeLogCapture()
{
    s_Messages.clear();
    SetLogMessageHook(&CaptureHook);
    SetConsoleOutputHook(&QuietConsole);
}

SerializeLogCapture::~SerializeLogCapture()
{
    SetLogMessageHook(nullptr);
    SetConsoleOutputHook(nullptr);
    s_Messages.clear();
}

const std::vector<std::string>& SerializeLogCapture::Messages() const
{
    return s_Messages;
}

bool SerializeLogCapture::Contains(const std::string& text) const
{
    return Count(text) > 0;
}

size_t SerializeLogCapture::Count(const std::string& text) const
{
    return static_cast<size_t>(std::count_if(s_Messages.begin(), s_Messages.end(),
                                             [&](const std::string& message) { return message.find(text) != std::string::npos; }));
}

TestWriteCache::~TestWriteCache()
{
    for (uint8_t* block : m_Blocks)
        delete[] block;
}

void TestWriteCache::LockBlock(int32_t index, uint8_t** outBegin, uint8_t** outEnd)
{
    ++locks;
    // Blocks up to index are created on demand; the 0xCD fill makes bytes the writer skipped
    // differ from written zeros.
    while (m_Blocks.size() <= static_cast<size_t>(index))
    {
        m_Blocks.push_back(new uint8_t[m_BlockSize]);
        std::memset(m_Blocks.back(), 0xCD, m_BlockSize);
    }
    *outBegin = m_Blocks[index];
    *outEnd = m_Blocks[index] + m_BlockSize;
}

std::vector<uint8_t> TestWriteCache::Bytes() const
{
    std::vector<uint8_t> out(m_Size);
    // The last piece may be partial: 10 bytes in blocks of 4 copy as 4, 4 and 2.
    for (uint64_t done = 0, i = 0; done < m_Size; ++i)
    {
        uint64_t piece = std::min(m_BlockSize, m_Size - done);
        std::memcpy(out.data() + done, m_Blocks[i], piece);
        done += piece;
    }
    return out;
}
