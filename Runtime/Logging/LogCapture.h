#pragma once
// Test helper: records every message that reaches the log-message callback
// list while in scope, with the mode it was logged with, and the console text
// written meanwhile. Captures may nest; each sees every message. By default
// the console copy on stdout is suppressed while capturing.
#include <cstddef>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Logging/LogAssert.h"

class LogCapture
{
public:
    struct Entry
    {
        core_string message;
        core_string stackTrace;
        int mode;
        int instanceID;
        LogType logType;
        bool isMainThread;
    };

    explicit LogCapture(bool echoToStdout = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Copies, safe while other threads log.
    dynamic_array<Entry> GetEntries() const;
    core_string GetConsoleText() const;
    size_t GetCount() const;
    // Number of entries whose message equals `message` exactly.
    size_t CountMessage(const char* message) const;
    // Number of entries whose message contains `text`.
    size_t CountContaining(const char* text) const;
    void Clear();

private:
    static void OnLogMessage(const char* message, const char* stackTrace, int logType, bool isMainThread);
    static bool OnConsoleOutput(int level, const char* format, va_list args);

    bool m_Echo;
    LogCapture* m_Previous;
    ConsoleOutputHook m_PreviousHook;
    void* m_Lock; // Mutex, kept out of this header
    dynamic_array<Entry> m_Entries;
    core_string m_Console;
};

// Mode of the message the calling thread is handing to the log callbacks, or 0
// outside a callback. Lets callbacks tell apart modes of one log type.
int GetCurrentLogMessageMode();
// Instance ID of that message, or 0.
int GetCurrentLogMessageInstanceID();
