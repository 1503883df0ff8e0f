/*
 * Carries a log message from its caller to the log callbacks and the console. LogMessageToFile
 * replaces null texts, lets the log hook supply stack traces and change file and line, then hands
 * over to LogWriter; WriteLogEntry goes to LogWriter directly. LogWriter invokes the callbacks
 * first and then prints through PrintfConsoleAtLevel, where the console hook decides whether
 * stdout gets the text as well. A per-thread flag drops messages logged on the way. Static
 * initialisers point the base log and console sinks here and register the log-once set.
 */
#include "Runtime/Logging/LogAssert.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <tuple>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/BaseConsole.h"
#include "Runtime/Base/BaseLog.h"
#include "Runtime/Base/FormattedText.h"
#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Base/Mutex.h"

namespace
{
std::atomic<int> g_StackTraceLogType{kStackTraceLogScriptOnly};
std::atomic<LogMessageHook> g_LogMessageHook{nullptr};
std::atomic<ConsoleOutputHook> g_ConsoleOutputHook{nullptr};

// Set while this thread is inside the log writer: a message logged from a
// callback or the console hook would otherwise recurse.
thread_local bool t_InsideLogWriter = false;
// Mode and instance ID of the message this thread is handing to the callbacks. The callback
// signature has no room for them, so LogWriter publishes them here around the call.
thread_local int t_CurrentMode = 0;
thread_local int t_CurrentInstanceID = 0;

enum { kConsoleLevelPlain = 5, kDefaultMaxConsoleLine = 1023 };

// Log-once set: keyed (instance ID, mode, text), label Utility.
typedef basic_core_string<kMemUtility> OnceText;
struct LogOnceKey
{
    int instanceID;
    int mode;
    OnceText text;
    bool operator<(const LogOnceKey& o) const
    {
        // Ordered by instance ID, then mode, then text, so the texts are compared only when both
        // numbers match. Two keys are duplicates when neither sorts before the other, that is when
        // all three parts are equal.
        if (instanceID != o.instanceID)
            return instanceID < o.instanceID;
        if (mode != o.mode)
            return mode < o.mode;
        return text < o.text;
    }
};
typedef core_set<LogOnceKey, kMemUtility> LogOnceSet;

struct LogMessages
{
    Mutex mutex;
    LogOnceSet keys;
};

// The static object "LogMessages": header and nodes under label Utility,
// created by the static initialisers and destroyed by the clean-ups; outside
// that span every LogMessageOnce logs.
// The lower layers log through the base sink; from here on their lines take
// the engine's road (hooks, callbacks, console).
void ForwardBaseLog(const char* message, const char* file, int line, int mode, int instanceID)
{
    LogMessageToFile(message, 0, file, line, mode, instanceID);
}
// The comma expression installs the sink during static initialisation; the 0 it yields is just a
// value for the constant.
const int g_BaseLogSinkInstalled = (SetBaseLogSink(&ForwardBaseLog), 0);
void ForwardBaseConsole(const char* text)
{
    // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    PrintfConsole("%s", text);
}
const int g_BaseConsoleSinkInstalled = (SetBaseConsoleSink(&ForwardBaseConsole), 0);

// constinit makes the holder itself ready before any dynamic initialiser runs, so LogMessageOnce
// can call Get() on it that early and test for null.
constinit StaticObjectHolder<LogMessages> g_LogMessages(kMemUtility, 16);
const int g_LogMessagesRegistered =
    (RegisterStaticObject(g_LogMessages, "LogAssert", "LogMessages", StaticObjectHolderBase::kCreateOnInitialize, 0), 0);

void WriteLogToConsole(const char* message, const char* consoleStackTrace, int errorNum, const char* file,
                       int line, int mode)
{
    const int level = LogModeToConsoleLevel(mode);
    // The console text is the message, a line break and the stack trace;
    // printing the parts directly spares building it.
    const bool hasStackTrace = consoleStackTrace != nullptr;
    const bool hasLineBreak = hasStackTrace || std::strchr(message, '\n') != nullptr;
    const char* trace = hasStackTrace ? consoleStackTrace : "";
    const char* nl = hasStackTrace ? "\n" : "";
    // Consulted only when the error number is 0, since a non-zero number prints the location in
    // any case. With stack traces off, script errors and warnings still keep their file and line.
    const bool withFileAndLine = g_StackTraceLogType.load() != kStackTraceLogNone ||
                                 (mode & (kLogModeScriptingError | kLogModeScriptingWarning)) != 0;

    auto print = [level](const char* format, ...) {
        va_list args;
        va_start(args, format);
        PrintfConsoleAtLevel(level, format, args);
        va_end(args);
    };
    if (errorNum != 0)
    {
        if (hasLineBreak)
            print("%s%s%s \n(Error: %i Filename: %s Line: %i)\n\n", message, nl, trace, errorNum, file, line);
        else
            print("%s%s%s (Error: %i Filename: %s Line: %i)\n", message, nl, trace, errorNum, file, line);
    }
    else if (withFileAndLine)
    {
        if (hasLineBreak)
            print("%s%s%s \n(Filename: %s Line: %i)\n\n", message, nl, trace, file, line);
        else
            print("%s%s%s (Filename: %s Line: %i)\n", message, nl, trace, file, line);
    }
    else
    {
        print("%s\n", message);
    }
}

void LogWriter(const char* message, const char* stackTrace, const char* consoleStackTrace, int errorNum,
               const char* file, int line, int mode, int instanceID)
{
    // Covers WriteLogEntry, which does not test the flag itself.
    if (t_InsideLogWriter)
        return;
    t_InsideLogWriter = true;

    const int previousMode = t_CurrentMode;
    const int previousInstanceID = t_CurrentInstanceID;
    t_CurrentMode = mode;
    t_CurrentInstanceID = instanceID;
    const LogType type = LogModeToLogType(mode);
    GetGlobalEventCallbacks().logMessage.Invoke(message, stackTrace, static_cast<int>(type), IsMainThread());
    // Restored before the console write, so a console hook that asks for the current mode does not
    // get this message's mode; only the callbacks do.
    t_CurrentMode = previousMode;
    t_CurrentInstanceID = previousInstanceID;

    WriteLogToConsole(message, consoleStackTrace, errorNum, file, line, mode);
    t_InsideLogWriter = false;
}
}

LogType LogModeToLogType(int mode)
{
    // The groups are tested from the top and the first match wins: exception plus error bits give
    // an exception, and error plus assert bits give an error. A mode with none of these bits, 0
    // included, is an ordinary log.
    if (mode & kLogModeScriptingException)
        return kLogTypeException;
    if (mode & (kLogModeError | kLogModeFatal | kLogModeAssetImportError | kLogModeScriptingError |
                kLogModeScriptCompileError | kLogModeStickyError | kLogModeGraphicsCompileError))
        return kLogTypeError;
    if (mode & (kLogModeAssert | kLogModeScriptingAssertion))
        return kLogTypeAssert;
    if (mode & (kLogModeAssetImportWarning | kLogModeScriptingWarning | kLogModeScriptCompileWarning))
        return kLogTypeWarning;
    return kLogTypeLog;
}

int LogModeToConsoleLevel(int mode)
{
    // The order differs from LogModeToLogType: the log bits come first here. Mode 0x804 is thus an
    // error for the callbacks but prints at level 3. kLogModeScriptCompileWarning is in none of
    // these groups, so it falls through to 0 although its log type is warning.
    if (mode & (kLogModeLog | kLogModeScriptingLog))
        return 3;
    if (mode & (kLogModeAssetImportWarning | kLogModeScriptingWarning))
        return 2;
    if (mode & (kLogModeAssert | kLogModeScriptingAssertion))
        return 1;
    return 0;
}

void SetStackTraceLogType(int type) { g_StackTraceLogType = type; }
int GetStackTraceLogType() { return g_StackTraceLogType; }
void SetLogMessageHook(LogMessageHook hook) { g_LogMessageHook = hook; }
void SetConsoleOutputHook(ConsoleOutputHook hook) { g_ConsoleOutputHook = hook; }
ConsoleOutputHook GetConsoleOutputHook() { return g_ConsoleOutputHook; }
int GetCurrentLogMessageMode() { return t_CurrentMode; }
int GetCurrentLogMessageInstanceID() { return t_CurrentInstanceID; }

void LogMessageToFile(const char* message, int errorNum, const char* file, int line, int mode, int instanceID,
                      int, uint64_t)
{
    if (message == nullptr)
        message = "";
    if (file == nullptr)
        file = "";
    // A message raised inside the writer (a callback, the console hook or the
    // log hook logging again) is dropped before any work.
    if (t_InsideLogWriter)
        return;

    // Read once into a local, so the null test and the call below use the same pointer even if
    // another thread changes the hook in between.
    LogMessageHook hook = g_LogMessageHook;
    if (hook == nullptr)
    {
        LogWriter(message, "", "", errorNum, file, line, mode, instanceID);
        return;
    }

    LogHookString messageCopy(message);
    LogHookString stackTrace;
    LogHookString consoleStackTrace;
    LogHookString fileCopy(file);
    // The hook is outside the writer, so guard it here as well.
    t_InsideLogWriter = true;
    hook(messageCopy.c_str(), stackTrace, consoleStackTrace, errorNum, fileCopy, line, mode, instanceID);
    // Must be cleared before LogWriter is called, because LogWriter returns at once while the flag
    // is set.
    t_InsideLogWriter = false;
    // The hook has run even with stack traces off, so its changes to file and line stay; only the
    // two traces are emptied.
    if (g_StackTraceLogType.load() == kStackTraceLogNone)
    {
        stackTrace.clear();
        consoleStackTrace.clear();
    }
    // The writer gets the caller's message, not the copy shown to the hook, but the hook's version
    // of file and line.
    LogWriter(message, stackTrace.c_str(), consoleStackTrace.c_str(), errorNum, fileCopy.c_str(), line, mode, instanceID);
}

void WriteLogEntry(const char* message, const char* stackTrace, const char* consoleStackTrace, int errorNum,
                   const char* file, int line, int mode, int instanceID)
{
    // Nulls become empty strings because the writer searches and prints these texts without
    // testing them. A null console trace thereby counts as an empty one and still adds its line
    // break.
    LogWriter(message != nullptr ? message : "", stackTrace != nullptr ? stackTrace : "",
              consoleStackTrace != nullptr ? consoleStackTrace : "", errorNum, file != nullptr ? file : "", line, mode,
              instanceID);
}

namespace
{
// The pair FormattedText uses for its block; both sides must name the same label.
void* AllocateLogText(size_t size) { return VELMO_MALLOC_NULL(kMemLog, size); }
void FreeLogText(void* block) { VELMO_FREE(kMemLog, block); }
}

void LogMessageFormat(const char* file, int line, int mode, int instanceID, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogMessageFormatV(file, line, mode, instanceID, format, args);
    va_end(args);
}

void LogMessageFormatV(const char* file, int line, int mode, int instanceID, const char* format, va_list args)
{
    // Owns the formatted text until the end of this function, so the pointer stays valid for the
    // hook, the callbacks and the console write.
    FormattedText text(format, args, &AllocateLogText, &FreeLogText);
    LogMessageToFile(text.c_str(), 0, file, line, mode, instanceID);
}

void LogMessageOnce(const char* message, int mode, int instanceID)
{
    if (message == nullptr)
        message = "";
    // Null before the set is created and after it is destroyed; the message is then logged without
    // a check for repeats.
    if (LogMessages* messages = g_LogMessages.Get())
    {
        Mutex::AutoLock lock(messages->mutex);
        LogOnceKey key{instanceID, mode, OnceText(message)};
        // insert reports false in second when an equal key is already there, which marks a repeat.
        // The lock ends with this block, so the message below is logged without holding it.
        if (!messages->keys.insert(std::move(key)).second)
            return;
    }
    LogMessageToFile(message, 0, "", 0, mode, instanceID, 0, 0);
}

void ClearLogMessageOnceHistory()
{
    if (LogMessages* messages = g_LogMessages.Get())
    {
        Mutex::AutoLock lock(messages->mutex);
        messages->keys.clear();
    }
}

void PrintfConsoleAtLevel(int level, const char* format, va_list args)
{
    if (ConsoleOutputHook hook = g_ConsoleOutputHook)
    {
        // The hook consumes a copy, because args is still needed for vfprintf when the hook
        // answers true.
        va_list hookArgs;
        va_copy(hookArgs, args);
        const bool toStdout = hook(level, format, hookArgs);
        va_end(hookArgs);
        if (!toStdout)
            return;
    }
    if (stdout == nullptr)
        return;
    std::vfprintf(stdout, format, args);
    std::fflush(stdout);
}

void PrintfConsole(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintfConsoleAtLevel(kConsoleLevelPlain, format, args);
    va_end(args);
}

void PrintConsoleLines(const char* text, int maxLineLength)
{
    if (text == nullptr)
        return;
    const size_t maxLength = maxLineLength <= 0 ? size_t(kDefaultMaxConsoleLine) : size_t(maxLineLength);
    auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    // Leading breaks are skipped here and later ones after each line, so a text made only of
    // breaks prints nothing.
    while (isBreak(*text))
        ++text;
    while (*text != 0)
    {
        size_t length = 0;
        while (text[length] != 0 && !isBreak(text[length]))
            ++length;
        // Decided before the length is cut: true only if the whole rest of the line fits and a
        // break follows. With a limit of 1023, a line of 1024 characters prints 1023, then 1 on
        // the next pass, and only that second pass skips the break.
        const bool endsAtBreak = length <= maxLength && isBreak(text[length]);
        if (length > maxLength)
            length = maxLength;
        PrintfConsole("%.*s\n", int(length), text);
        text += length;
        if (endsAtBreak)
            while (isBreak(*text))
                ++text;
    }
}
