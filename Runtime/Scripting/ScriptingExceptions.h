#pragma once
// Script exceptions in both directions. Raising: native code called from a
// script reports misuse by setting a pending exception on the calling thread
// and returning normally, so C++ destructors run; the runtime throws it into
// the script as the native call returns. Messages are formatted into 5120
// bytes (cut to 5119 characters). Logging: a caught exception becomes one
// exception entry with its message and stack trace.
#include <cstdarg>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Scripting/ScriptingTypes.h"

enum { kScriptExceptionMessageBufferSize = 5120 };

void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void RaiseNullReferenceException(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RaiseArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RaiseInvalidOperationException(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RaiseSecurityException(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RaiseArgumentNullException(const char* parameterName);
// An empty message; the argument is not used.
void RaiseNullObjectException(ScriptingObject* object);
// VelmoEngine.VelmoException, from the first loaded assembly.
void RaiseEngineException(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The pointer; for null, raises NullReferenceException "(null)" and returns null.
void* RequireNonNullPointer(void* pointer);

struct ScriptExceptionInfo
{
    core_string message;
    core_string strippedStackTrace;
    core_string stackTrace;
    int errorNum;
    core_string file;
    int line;
};

void ExtractScriptExceptionInfo(ScriptingObject* exception, ScriptExceptionInfo& info);
// Logs one exception entry (mode 0x20104); a non-empty prefix goes right
// before the message.
void LogManagedException(ScriptingObject* exception, int32_t contextInstanceID = 0, const char* prefix = "");
void PostprocessScriptStackTrace(const core_string& stackTrace, core_string& result);
// The log hook that adds script stack traces to main-thread messages;
// installed with SetLogMessageHook once the assemblies have loaded.
void InstallScriptStackTraceLogHook();
void RemoveScriptStackTraceLogHook();
