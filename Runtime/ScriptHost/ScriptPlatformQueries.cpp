// Constant platform queries of the script API: the player always runs as the
// handheld platform with motion and location services.
#include "Runtime/ScriptHost/ScriptPlatformQueries.h"

#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
int32_t Application_Get_Platform()
{
    return kScriptRuntimePlatform;
}

bool SystemInfo_Get_SupportsAccelerometer()
{
    return true;
}

bool SystemInfo_Get_SupportsLocationService()
{
    return true;
}
}

void RegisterScriptPlatformInternalCalls()
{
    scripting::RegisterInternalCall("VelmoEngine.Application::get_platform", reinterpret_cast<const void*>(&Application_Get_Platform));
    scripting::RegisterInternalCall("VelmoEngine.SystemInfo::get_supportsAccelerometer",
                                    reinterpret_cast<const void*>(&SystemInfo_Get_SupportsAccelerometer));
    scripting::RegisterInternalCall("VelmoEngine.SystemInfo::get_supportsLocationService",
                                    reinterpret_cast<const void*>(&SystemInfo_Get_SupportsLocationService));
}
