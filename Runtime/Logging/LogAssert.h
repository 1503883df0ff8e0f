#pragma once
// The single log entry of the engine. Every error, warning, assertion and
// ordinary log line goes through LogMessageToFile.
#include <cstdint>

enum LogMessageMode : int32_t
{
    kLogModeError = 0x1,
    kLogModeAssert = 0x2,
    kLogModeLog = 0x4,
    kLogModeFatal = 0x10,
    kLogModeAssetImportError = 0x40,
    kLogModeAssetImportWarning = 0x80,
    kLogModeScriptingError = 0x100,
    kLogModeScriptingWarning = 0x200,
    kLogModeScriptingLog = 0x400,
    kLogModeScriptCompileError = 0x800,
    kLogModeScriptCompileWarning = 0x1000,
    kLogModeStickyError = 0x2000,
    kLogModeMayIgnoreLineNumber = 0x4000,
    kLogModeReportBug = 0x8000,
    kLogModeDisplayPreviousErrorInStatusBar = 0x10000,
    kLogModeScriptingException = 0x20000,
    kLogModeDontExtractStacktrace = 0x40000,
    kLogModeShouldClearOnPlay = 0x80000,
    kLogModeGraphicsCompileError = 0x100000,
    kLogModeScriptingAssertion = 0x200000,
};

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
