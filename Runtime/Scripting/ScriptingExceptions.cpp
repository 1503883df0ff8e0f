#include "Runtime/Scripting/ScriptingExceptions.h"

#include <cstdio>
#include <cstring>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/object.h>

#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
const char* const kRuntimeName = "Mono";
// Stands in for the project folder the stack-trace utility strips from paths.
const char* const kProjectFolderPlaceholder = "/velmo/project/folder";
static_assert(sizeof("/velmo/project/folder") - 1 == 21, "the placeholder has 21 characters");

// Sets the exception pending on the calling thread: the runtime throws it
// into the script once the internal call returns, and C++ unwinds normally.
void RaisePending(MonoException* exception)
{
    if (exception != nullptr)
        mono_runtime_set_pending_exception(exception, true);
}

void RaiseFormatted(const char* nameSpace, const char* className, const char* format, va_list args)
{
    char message[kScriptExceptionMessageBufferSize];
    std::vsnprintf(message, sizeof(message), format, args);
    RaisePending(mono_exception_from_name_msg(mono_get_corlib(), nameSpace, className, message));
}

void ScriptStackTraceLogHook(const char* message, LogHookString& stackTrace, LogHookString& consoleStackTrace, int,
                             LogHookString& file, int& line, int mode, int)
{
    (void)message;
    if (!IsMainThread() || !scripting::IsScriptRuntimeInitialized() || scripting::GetCurrentScriptThread() == nullptr ||
        (mode & 0x40000) != 0)
        return;
    ScriptingClass* utility = FindClassInLoadedAssemblies("VelmoEngine.dll", "VelmoEngine", "StackTraceUtility");
    ScriptingMethod* extract = utility != nullptr ? scripting::GetMethodByName(utility, "ExtractStackTrace", 0) : nullptr;
    if (extract == nullptr)
        return;
    ScriptingObject* thrown = nullptr;
    ScriptingObject* result = scripting::InvokeManagedMethod(extract, nullptr, nullptr, &thrown);
    if (thrown != nullptr)
    {
        PrintfConsole("Failed to extract %s stacktrace from Log message\n", kRuntimeName);
        return;
    }
    core_string trace = scripting::ManagedStringToString(result);
    if (trace.empty())
        return;
    if ((mode & 0x4000) == 0)
    {
        char suffix[64];
        std::snprintf(suffix, sizeof(suffix), " line %d]", line);
        trace = trace + "\n[" + file.c_str() + suffix;
    }
    core_string stripped;
    PostprocessScriptStackTrace(trace, stripped);
    consoleStackTrace.assign(trace.c_str(), trace.size());
    stackTrace.assign(stripped.c_str(), stripped.size());
}
}

void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RaiseFormatted(nameSpace, className, format, args);
    va_end(args);
}

#define VELMO_RAISE_CORE(function, nameSpace, className)   \
    void function(const char* format, ...)                 \
    {                                                      \
        va_list args;                                      \
        va_start(args, format);                            \
        RaiseFormatted(nameSpace, className, format, args); \
        va_end(args);                                      \
    }
VELMO_RAISE_CORE(RaiseNullReferenceException, "System", "NullReferenceException")
VELMO_RAISE_CORE(RaiseArgumentException, "System", "ArgumentException")
VELMO_RAISE_CORE(RaiseInvalidOperationException, "System", "InvalidOperationException")
VELMO_RAISE_CORE(RaiseSecurityException, "System.Security", "SecurityException")
#undef VELMO_RAISE_CORE

void RaiseArgumentNullException(const char* parameterName)
{
    RaisePending(mono_get_exception_argument_null(parameterName));
}

void RaiseNullObjectException(ScriptingObject*)
{
    RaisePending(mono_exception_from_name_msg(mono_get_corlib(), "System", "NullReferenceException", ""));
}

void RaiseEngineException(const char* format, ...)
{
    char message[kScriptExceptionMessageBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // The engine assembly is listed first.
    const dynamic_array<ScriptingImage*>& images = GetLoadedScriptImages();
    MonoImage* image = images.empty() ? nullptr : reinterpret_cast<MonoImage*>(images[0]);
    if (image == nullptr || scripting::FindClassInImage(images[0], "VelmoEngine", "VelmoException") == nullptr)
    {
        RaisePending(mono_exception_from_name_msg(mono_get_corlib(), "System", "Exception", message));
        return;
    }
    RaisePending(mono_exception_from_name_msg(image, "VelmoEngine", "VelmoException", message));
}

void* RequireNonNullPointer(void* pointer)
{
    if (pointer == nullptr)
        RaiseNullReferenceException("(null)");
    return pointer;
}

void ExtractScriptExceptionInfo(ScriptingObject* exception, ScriptExceptionInfo& info)
{
    ScriptingMethod* extract = GetCommonScriptingClasses().extractStringFromExceptionInternal;
    if (extract == nullptr)
        return;
    ScriptingObject* message = nullptr;
    ScriptingObject* trace = nullptr;
    void* arguments[3] = {exception, &message, &trace};
    MonoObject* thrown = nullptr;
    mono_runtime_invoke(reinterpret_cast<MonoMethod*>(extract), nullptr, arguments, &thrown);
    if (thrown != nullptr)
    {
        LogMessageFormat("", 0, kLogModeError, 0,
                         "Couldn't extract exception string from exception (another exception of class '%s' was thrown "
                         "while processing the stack trace)",
                         scripting::GetClassName(scripting::GetObjectClass(reinterpret_cast<ScriptingObject*>(thrown))));
        return;
    }
    if (message != nullptr)
        info.message = scripting::ManagedStringToString(message);
    core_string stackTrace;
    if (trace != nullptr)
        stackTrace = scripting::ManagedStringToString(trace);
    PostprocessScriptStackTrace(stackTrace, info.strippedStackTrace);
    info.stackTrace = stackTrace;
    info.errorNum = 0;
    info.file = core_string("currently not available on ") + kRuntimeName;
    info.line = -1;
}

void LogManagedException(ScriptingObject* exception, int32_t contextInstanceID, const char* prefix)
{
    ScriptExceptionInfo info = {};
    ExtractScriptExceptionInfo(exception, info);
    if (prefix != nullptr && prefix[0] != '\0')
        info.message = core_string(prefix) + info.message;
    WriteLogEntry(info.message.c_str(), info.strippedStackTrace.c_str(), info.stackTrace.c_str(), info.errorNum,
                  info.file.c_str(), info.line, 0x20104, contextInstanceID);
}

void PostprocessScriptStackTrace(const core_string& stackTrace, core_string& result)
{
    result = stackTrace;
    const CommonScriptingClasses& common = GetCommonScriptingClasses();
    static bool s_ProjectFolderSet = false;
    if (!s_ProjectFolderSet)
    {
        s_ProjectFolderSet = true;
        if (common.setProjectFolder != nullptr)
        {
            ScriptingInvocation setFolder(common.setProjectFolder);
            setFolder.logException = false;
            setFolder.arguments.AddString(kProjectFolderPlaceholder);
            ScriptingObject* thrown = nullptr;
            setFolder.Invoke(&thrown);
            if (thrown != nullptr)
                LogManagedException(thrown, 0, "");
        }
    }
    if (common.postprocessStacktrace == nullptr)
        return;
    ScriptingArguments arguments;
    arguments.AddString(stackTrace.c_str());
    arguments.AddBoolean(true);
    ScriptingObject* thrown = nullptr;
    ScriptingObject* processed = scripting::InvokeManagedMethod(common.postprocessStacktrace, nullptr, &arguments, &thrown);
    if (thrown != nullptr)
    {
        PrintfConsole("Failed to postprocess stacktrace\n");
        return;
    }
    result = scripting::ManagedStringToString(processed);
}

void InstallScriptStackTraceLogHook()
{
    SetLogMessageHook(&ScriptStackTraceLogHook);
}

void RemoveScriptStackTraceLogHook()
{
    SetLogMessageHook(nullptr);
}
