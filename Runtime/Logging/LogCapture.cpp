/*
 * Records log messages and console output for as long as a LogCapture object lives. Active
 * captures form a chain from the innermost outwards, and the outermost one installs a single log
 * callback and a single console hook for all of them. Both static handlers walk the chain and
 * append to each capture. The list lock guards the chain and is taken before a capture's own lock,
 * which guards its entries and text; new code must keep that order.
 */
#include "Runtime/Logging/LogCapture.h"

#include <cstdio>
#include <cstring>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Base/Mutex.h"

namespace
{
// Innermost active capture; each links to the one it replaced. Guarded by
// g_CaptureListLock so threads logging meanwhile see a consistent chain.
Mutex g_CaptureListLock;
LogCapture* g_Innermost = nullptr;

Mutex& LockOf(void* lock) { return *static_cast<Mutex*>(lock); }
}

LogCapture::LogCapture(bool echoToStdout)
    : m_Echo(echoToStdout)
    , m_Previous(nullptr)
    , m_PreviousHook(nullptr)
    , m_Lock(VELMO_NEW(Mutex, kMemUtility)())
{
    Mutex::AutoLock lock(g_CaptureListLock);
    m_Previous = g_Innermost;
    g_Innermost = this;
    // Nested captures register nothing: the handlers already walk the chain, and a second
    // registration would record messages twice.
    if (m_Previous == nullptr)
    {
        // The outermost capture owns the callback and the console hook.
        m_PreviousHook = GetConsoleOutputHook();
        SetConsoleOutputHook(&LogCapture::OnConsoleOutput);
        GetGlobalEventCallbacks().logMessage.Register(&LogCapture::OnLogMessage);
    }
}

LogCapture::~LogCapture()
{
    {
        Mutex::AutoLock lock(g_CaptureListLock);
        // Captures are scoped, so this is the innermost one.
        g_Innermost = m_Previous;
        if (m_Previous == nullptr)
        {
            GetGlobalEventCallbacks().logMessage.Unregister(&LogCapture::OnLogMessage);
            SetConsoleOutputHook(m_PreviousHook);
        }
    }
    // Deleted after unlinking under the list lock. The handlers hold that lock for their whole
    // walk, so none of them can still be using this mutex.
    VELMO_DELETE(static_cast<Mutex*>(m_Lock), kMemUtility);
}

void LogCapture::OnLogMessage(const char* message, const char* stackTrace, int logType, bool isMainThread)
{
    // Read from the logging thread's own state, which holds this message's values only while the
    // callbacks run.
    const int mode = GetCurrentLogMessageMode();
    const int instanceID = GetCurrentLogMessageInstanceID();
    Mutex::AutoLock listLock(g_CaptureListLock);
    for (LogCapture* capture = g_Innermost; capture != nullptr; capture = capture->m_Previous)
    {
        Mutex::AutoLock lock(LockOf(capture->m_Lock));
        capture->m_Entries.push_back(Entry{core_string(message), core_string(stackTrace), mode, instanceID,
                                           static_cast<LogType>(logType), isMainThread});
    }
}

bool LogCapture::OnConsoleOutput(int level, const char* format, va_list args)
{
    // The arguments are formatted twice here and perhaps again by the previous hook, so each pass
    // works on its own copy and args stays unread.
    va_list sizeArgs;
    va_copy(sizeArgs, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizeArgs);
    va_end(sizeArgs);
    core_string text;
    if (length > 0)
    {
        text.resize(size_t(length));
        va_list writeArgs;
        va_copy(writeArgs, args);
        // The size includes the terminating zero, which lands on the string's own terminator just
        // past its last character.
        std::vsnprintf(text.data(), size_t(length) + 1, format, writeArgs);
        va_end(writeArgs);
    }

    Mutex::AutoLock listLock(g_CaptureListLock);
    bool echo = false;
    LogCapture* outermost = nullptr;
    for (LogCapture* capture = g_Innermost; capture != nullptr; capture = capture->m_Previous)
    {
        Mutex::AutoLock lock(LockOf(capture->m_Lock));
        capture->m_Console += text;
        // One capture that wants an echo is enough to let the text through for the whole chain.
        echo = echo || capture->m_Echo;
        outermost = capture;
    }
    if (!echo)
        return false;
    // Only the outermost capture saved a hook. If there was one, it gets the untouched arguments
    // and its answer decides about stdout.
    if (outermost != nullptr && outermost->m_PreviousHook != nullptr)
        return outermost->m_PreviousHook(level, format, args);
    return true;
}

dynamic_array<LogCapture::Entry> LogCapture::GetEntries() const
{
    Mutex::AutoLock lock(LockOf(m_Lock));
    // The copy is made while the lock is held, so the caller can read it while other threads go on
    // logging.
    return m_Entries;
}

core_string LogCapture::GetConsoleText() const
{
    Mutex::AutoLock lock(LockOf(m_Lock));
    return m_Console;
}

size_t LogCapture::GetCount() const
{
    Mutex::AutoLock lock(LockOf(m_Lock));
    return m_Entries.size();
}

size_t LogCapture::CountMessage(const char* message) const
{
    Mutex::AutoLock lock(LockOf(m_Lock));
    size_t count = 0;
    for (const Entry& entry : m_Entries)
        count += entry.message == message ? 1 : 0;
    return count;
}

size_t LogCapture::CountContaining(const char* text) const
{
    Mutex::AutoLock lock(LockOf(m_Lock));
    size_t count = 0;
    for (const Entry& entry : m_Entries)
        count += entry.message.find(text) != core_string::npos ? 1 : 0;
    return count;
}

void LogCapture::Clear()
{
    Mutex::AutoLock lock(LockOf(m_Lock));
    m_Entries.clear();
    m_Console.clear();
}
