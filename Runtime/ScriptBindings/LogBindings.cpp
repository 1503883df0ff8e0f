#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptBindings/PlatformServiceBindings.h"

#include <cstdlib>

#include "Runtime/Animation/AnimationBindings.h"
#include "Runtime/Animator/AnimatorScriptBindings.h"
#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Base/LogModes.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Networking/NetworkingBindings.h"
#include "Runtime/ParticleSystem/ParticleSystemBindings.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/ScriptThreads.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/UI/CanvasBindings.h"

namespace
{
// Looked up once per assembly load instead of by name for every message.
ScriptingMethod* g_CallLogCallback = nullptr;

void FindLogCallback()
{
    g_CallLogCallback = TryFindManagedMethod("VelmoEngine.dll", "VelmoEngine", "Application", "CallLogCallback");
}

void ForgetLogCallback()
{
    g_CallLogCallback = nullptr;
}

// Runs on whichever thread logged. The logging core drops messages logged
// while this runs on the same thread, so a handler that logs does not recurse.
void ForwardLogMessageToScripts(const char* message, const char* stackTrace, int logType, bool isMainThread)
{
    if (GetScriptManagerPtr() == nullptr || !scripting::IsScriptRuntimeInitialized() || g_CallLogCallback == nullptr)
        return;
    // A worker thread must be known to the runtime before it runs script code.
    ScriptThreadAttachScope attach;
    if (!attach.CanCallScripts())
        return;
    ScriptingInvocation invocation(g_CallLogCallback);
    invocation.logException = false;
    invocation.arguments.AddString(message);
    invocation.arguments.AddString(stackTrace);
    invocation.arguments.AddEnum(logType);
    invocation.arguments.AddBoolean(isMainThread);
    invocation.Invoke();
}

void Application_SetLogCallbackDefined(ScriptingBool defined)
{
    SetScriptLogCallbackDefined(IsScriptingTrue(defined));
}

void Debug_DrawLine(const void*, const void*, const void*, float, ScriptingBool)
{
}

ScriptingBool Debug_GetIsDebugBuild()
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr && settings->isDebugBuild;
}

void DebugLogHandler_Log(int32_t logType, ScriptingObject* message, ScriptingObject* context)
{
    LogMessageToFile(ManagedStringArg{message}.ToString().c_str(), 0, "VelmoEngineDebugBindings", 37,
                     ScriptLogTypeToLogMode(logType), GetInstanceIDFromScriptingObject(context));
}

void DebugLogHandler_LogException(ScriptingObject* exception, ScriptingObject* context)
{
    LogManagedException(exception, GetInstanceIDFromScriptingObject(context), "");
}

// An exception nobody caught on the main thread stops the process (its chain
// is logged already); on another thread the thread's own ending is enough.
void UnhandledExceptionHandler_Native()
{
    if (IsMainThread())
        std::abort();
}

const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.Application::SetLogCallbackDefined", Application_SetLogCallbackDefined),
    VELMO_SCRIPT_BINDING("VelmoEngine.Debug::INTERNAL_CALL_DrawLine", Debug_DrawLine),
    VELMO_SCRIPT_BINDING("VelmoEngine.Debug::get_isDebugBuild", Debug_GetIsDebugBuild),
    VELMO_SCRIPT_BINDING("VelmoEngine.DebugLogHandler::Internal_Log", DebugLogHandler_Log),
    VELMO_SCRIPT_BINDING("VelmoEngine.DebugLogHandler::Internal_LogException", DebugLogHandler_LogException),
    VELMO_SCRIPT_BINDING("VelmoEngine.UnhandledExceptionHandler::NativeUnhandledExceptionHandler", UnhandledExceptionHandler_Native),
};
}

int ScriptLogTypeToLogMode(int logType)
{
    switch (logType)
    {
        case 0: return 0x4100;
        case 2: return 0x4200;
        case 3: return 0x4400;
        case 4: return 0x24000;
        default: return 0x204000;
    }
}

void SetScriptLogCallbackDefined(bool defined)
{
    auto& list = GetGlobalEventCallbacks().logMessage;
    if (!defined)
        list.Unregister(&ForwardLogMessageToScripts);
    else if (!list.IsRegistered(&ForwardLogMessageToScripts))
        list.Register(&ForwardLogMessageToScripts);
}

bool IsScriptLogCallbackDefined()
{
    return GetGlobalEventCallbacks().logMessage.IsRegistered(&ForwardLogMessageToScripts);
}

void RegisterLogBindings()
{
    static bool s_LookupsRegistered = false;
    if (!s_LookupsRegistered)
    {
        RegisterScriptingClassCallbacks(&FindLogCallback, &ForgetLogCallback);
        s_LookupsRegistered = true;
    }
    RegisterScriptBindingTable(kBindings);
}

void RegisterScriptBindings()
{
    RegisterObjectBindings();
    RegisterLogBindings();
    RegisterApplicationBindings();
    RegisterApplicationServiceBindings();
    RegisterMathBindings();
    RegisterTransformBindings();
    RegisterCurveBindings();
    RegisterRenderingBindings();
    RegisterCameraBindings();
    RegisterCanvasBindings();
    RegisterParticleSystemBindings();
    RegisterPlayableBindings();
    RegisterAnimationBindings();
    RegisterAnimatorScriptBindings();
    RegisterMeshBindings();
    RegisterJsonBindings();
    RegisterInputBindings();
    RegisterWWWBindings();
    RegisterNetworkingBindings();
    RegisterPlatformServiceBindings();
}
