#pragma once
// The single log entry of the engine. Every error, warning, assertion and
// ordinary log line goes through LogMessageToFile.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/LogModes.h"

template<typename T, MemoryLabel DefaultLabel>
class stl_allocator;

// Log types as the script side numbers them.
enum LogType : int32_t
{
    kLogTypeError = 0,
    kLogTypeAssert = 1,
    kLogTypeWarning = 2,
    kLogTypeLog = 3,
    kLogTypeException = 4,
};

void LogMessageToFile(const char* message, int errorNum, const char* file, int line, int mode,
                      int instanceID = 0, int identifier = 0, uint64_t extra = 0);

// Writes an entry with its stack traces as given, past the log hook (script
// exceptions carry their own traces).
void WriteLogEntry(const char* message, const char* stackTrace, const char* consoleStackTrace, int errorNum,
                   const char* file, int line, int mode, int instanceID);

// printf-style LogMessageToFile (error number 0). The text is never cut: a
// long message is formatted into a block under label Log.
void LogMessageFormat(const char* file, int line, int mode, int instanceID, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void LogMessageFormatV(const char* file, int line, int mode, int instanceID, const char* format, va_list args)
    __attribute__((format(printf, 5, 0)));

// Logs (message, mode, instanceID) only the first time that key is seen.
void LogMessageOnce(const char* message, int mode, int instanceID = 0);

// Engine call sites pass an empty file text and their own line.
#define ErrorString(msg) LogMessageToFile((msg), 0, "", __LINE__, kLogModeError)
#define ErrorStringObject(msg, instanceID) LogMessageToFile((msg), 0, "", __LINE__, kLogModeError, (instanceID))
#define WarningString(msg) LogMessageToFile((msg), 0, "", __LINE__, kLogModeScriptingWarning)
#define WarningStringObject(msg, instanceID) LogMessageToFile((msg), 0, "", __LINE__, kLogModeScriptingWarning, (instanceID))
#define LogString(msg) LogMessageToFile((msg), 0, "", __LINE__, kLogModeLog)
#define LogStringObject(msg, instanceID) LogMessageToFile((msg), 0, "", __LINE__, kLogModeLog, (instanceID))
#define AssertString(msg) LogMessageToFile((msg), 0, __FILE__, __LINE__, kLogModeAssert)
#define FatalErrorString(msg) LogMessageToFile((msg), 0, "", __LINE__, kLogModeError | kLogModeFatal)

// The same, printf-style: ErrorStringFormat("Bad size %d", size). The object
// forms take the instance ID first, before the format.
#define ErrorStringFormat(...) LogMessageFormat("", __LINE__, kLogModeError, 0, __VA_ARGS__)
#define ErrorStringObjectFormat(instanceID, ...) LogMessageFormat("", __LINE__, kLogModeError, (instanceID), __VA_ARGS__)
#define WarningStringFormat(...) LogMessageFormat("", __LINE__, kLogModeScriptingWarning, 0, __VA_ARGS__)
#define WarningStringObjectFormat(instanceID, ...) LogMessageFormat("", __LINE__, kLogModeScriptingWarning, (instanceID), __VA_ARGS__)
#define LogStringFormat(...) LogMessageFormat("", __LINE__, kLogModeLog, 0, __VA_ARGS__)
#define LogStringObjectFormat(instanceID, ...) LogMessageFormat("", __LINE__, kLogModeLog, (instanceID), __VA_ARGS__)
#define AssertStringFormat(...) LogMessageFormat(__FILE__, __LINE__, kLogModeAssert, 0, __VA_ARGS__)
#define FatalErrorStringFormat(...) LogMessageFormat("", __LINE__, kLogModeError | kLogModeFatal, 0, __VA_ARGS__)

// Log type and console level a mode gives (first matching bit group wins).
LogType LogModeToLogType(int mode);
int LogModeToConsoleLevel(int mode); // 0-3; 5 is plain console output

// Stack traces attached to log messages: 0 "None", 1 "ScriptOnly" (initial), 2 "Full".
enum StackTraceLogType : int32_t
{
    kStackTraceLogNone = 0,
    kStackTraceLogScriptOnly = 1,
    kStackTraceLogFull = 2,
};
void SetStackTraceLogType(int type);
int GetStackTraceLogType();

// The engine string (core_string) without pulling in the container headers.
typedef std::basic_string<char, std::char_traits<char>, stl_allocator<char, kMemString>> LogHookString;

// Called first by LogMessageToFile with copies of the message and file; fills
// the stack trace for the log callbacks and the text appended to the console
// line, and may rewrite file and line. Installed by the script host.
typedef void (*LogMessageHook)(const char* message, LogHookString& stackTrace, LogHookString& consoleStackTrace,
                               int errorNum, LogHookString& file, int& line, int mode, int instanceID);
// Offered every console write; answers whether it should also go to stdout.
// The argument list is the hook's to consume.
typedef bool (*ConsoleOutputHook)(int level, const char* format, va_list args);

// Null removes the hook. Hooks are read without a lock: install them at
// start-up and remove them at shutdown.
void SetLogMessageHook(LogMessageHook hook);
void SetConsoleOutputHook(ConsoleOutputHook hook);
ConsoleOutputHook GetConsoleOutputHook();

// Console output. Level 5 is plain output; the log printers use 0-3.
void PrintfConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintfConsoleAtLevel(int level, const char* format, va_list args);
// Prints a multi-line text line by line, skipping empty lines; lines longer
// than maxLineLength (-1: 1023) are cut and continue on the next line.
void PrintConsoleLines(const char* text, int maxLineLength = -1);

// Forgets every key LogMessageOnce has seen.
void ClearLogMessageOnceHistory();
