/*
 * Gives scripts their application, system information and player preference calls. Each function
 * converts between managed and native values and gets its answer from the engine, a constant or
 * the host's table of service functions. Services that return a value go through Ask, which
 * supplies a neutral answer when the host has none. The table of names at the end ties script
 * methods to these functions, and RegisterApplicationBindings hands it to the binding system.
 */
#include "Runtime/ScriptBindings/ScriptBindings.h"

#include "Runtime/Files/ApplicationPaths.h"
#include "Runtime/GameObjects/GameObjectsTypes.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/SerializedFile/SerializedFileFormat.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// Borrowed from the host and null until SetScriptPlatformServices is called.
const ScriptPlatformServices* g_Services = nullptr;

// Calls one service through a pointer to its table entry. A missing table and a missing entry both
// give neutral, so a host may fill in only the services it has. With no processorCount entry, for
// example, the script reads 0.
template<class Result, class... Args>
Result Ask(Result (*const ScriptPlatformServices::*entry)(Args...), Result neutral, Args... args)
{
    return g_Services != nullptr && g_Services->*entry != nullptr ? (g_Services->*entry)(args...) : neutral;
}

// Turns null into an empty string, so a service that returns no text still gives the script a
// string object.
ScriptingObject* NewString(const char* text)
{
    return scripting::NewManagedString(text != nullptr ? text : "");
}

// --- VelmoEngine.Application

void Application_Quit()
{
    // Only raises a flag on the input manager, so the calling script carries on after Quit
    // returns. Without an input manager the request is dropped.
    if (InputManager* input = GetInputManagerPtr())
        input->SetQuitRequested(true);
}

ScriptingBool Application_GetIsPlaying() { return IsGamePlaying(); }
ScriptingBool Application_GetIsEditor() { return 0; }
ScriptingObject* Application_GetDataPath() { return NewString(GetAppDataPath().c_str()); }
ScriptingObject* Application_GetStreamingAssetsPath() { return NewString(GetStreamingAssetsPath().c_str()); }
ScriptingObject* Application_GetVelmoVersion() { return NewString(VELMO_SERIALIZED_ENGINE_VERSION); }

// The host's frame loop keeps the rate and paces the display link by it.
void Application_SetTargetFrameRate(int32_t frameRate)
{
    // The rate is passed on unchecked, negative values included, and is not remembered here. A
    // call made before the host sets its services has no later effect.
    if (g_Services != nullptr && g_Services->frameRateChanged != nullptr)
        g_Services->frameRateChanged(frameRate);
}

int32_t Application_GetInternetReachability() { return Ask(&ScriptPlatformServices::internetReachability, 0); }

// --- VelmoEngine.SystemInfo

int32_t SystemInfo_GetProcessorCount() { return Ask(&ScriptPlatformServices::processorCount, 0); }
// An absent service and a service that returns null both end as an empty string.
ScriptingObject* SystemInfo_GetDeviceName() { return NewString(Ask<const char*>(&ScriptPlatformServices::deviceName, "")); }
ScriptingObject* SystemInfo_GetDeviceModel() { return NewString(Ask<const char*>(&ScriptPlatformServices::deviceModel, "")); }
ScriptingBool SystemInfo_GetSupportsGyroscope() { return Ask(&ScriptPlatformServices::gyroAvailable, false); }
ScriptingBool SystemInfo_GetSupportsVibration() { return Ask(&ScriptPlatformServices::vibrationSupported, false); }
int32_t SystemInfo_GetDeviceType() { return 1; } // handheld

// --- VelmoEngine.PlayerPrefs (a null key or text reads as "")

ScriptingBool PlayerPrefs_TrySetInt(ScriptingObject* key, int32_t value)
{
    // The temporary key string lives until the end of this statement, so the pointer is valid
    // during the call only; a service that keeps the key has to copy it. A missing service reads
    // as false, the same as a failed write.
    return Ask<bool, const char*, int>(&ScriptPlatformServices::prefsSetInt, false, ManagedStringArg{key}.ToStringCopy().c_str(), value);
}

ScriptingBool PlayerPrefs_TrySetString(ScriptingObject* key, ScriptingObject* value)
{
    return Ask<bool, const char*, const char*>(&ScriptPlatformServices::prefsSetString, false, ManagedStringArg{key}.ToStringCopy().c_str(),
                                               ManagedStringArg{value}.ToStringCopy().c_str());
}

int32_t PlayerPrefs_GetInt(ScriptingObject* key, int32_t defaultValue)
{
    // The default goes in twice: as Ask's answer when there is no service, and as an argument for
    // the service itself.
    return Ask<int, const char*, int>(&ScriptPlatformServices::prefsGetInt, defaultValue, ManagedStringArg{key}.ToStringCopy().c_str(), defaultValue);
}

ScriptingObject* PlayerPrefs_GetString(ScriptingObject* key, ScriptingObject* defaultValue)
{
    // Held in a named string because it is used twice below, as the neutral answer and as the text
    // passed to the service.
    const core_string fallback = ManagedStringArg{defaultValue}.ToStringCopy();
    const core_string text = Ask<core_string, const char*, const char*>(&ScriptPlatformServices::prefsGetString, fallback,
                                                                        ManagedStringArg{key}.ToStringCopy().c_str(), fallback.c_str());
    // Built from pointer and length, so a zero byte inside the text does not cut it short.
    return scripting::NewManagedStringFromBytes(text.data(), text.size());
}

ScriptingBool PlayerPrefs_HasKey(ScriptingObject* key)
{
    return Ask<bool, const char*>(&ScriptPlatformServices::prefsHasKey, false, ManagedStringArg{key}.ToStringCopy().c_str());
}

void PlayerPrefs_Save()
{
    // The result is dropped: a script cannot tell a failed save from a successful one, or from a
    // host without the service.
    Ask(&ScriptPlatformServices::prefsSave, false);
}

// A row pairs the full script name with its native function. Names are plain text that the
// compiler cannot check against the script side, so renaming a method there means changing its row
// too.
const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.Application::Quit", Application_Quit),
    VELMO_SCRIPT_BINDING("VelmoEngine.Application::get_isPlaying", Application_GetIsPlaying),
    VELMO_SCRIPT_BINDING("VelmoEngine.Application::get_isEditor", Application_GetIsEditor),
    VELMO_SCRIPT_BINDING("VelmoEngine.Application::get_dataPath", Application_GetDataPath),
    VELMO_SCRIPT_BINDING("VelmoEngine.Application::get_streamingAssetsPath", Application_GetStreamingAssetsPath),
    VELMO_SCRIPT_BINDING("VelmoEngine.Application::get_velmoVersion", Application_GetVelmoVersion),
    VELMO_SCRIPT_BINDING("VelmoEngine.Application::set_targetFrameRate", Application_SetTargetFrameRate),
    VELMO_SCRIPT_BINDING("VelmoEngine.Application::get_internetReachability", Application_GetInternetReachability),
    VELMO_SCRIPT_BINDING("VelmoEngine.SystemInfo::get_processorCount", SystemInfo_GetProcessorCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.SystemInfo::get_deviceName", SystemInfo_GetDeviceName),
    VELMO_SCRIPT_BINDING("VelmoEngine.SystemInfo::get_deviceModel", SystemInfo_GetDeviceModel),
    VELMO_SCRIPT_BINDING("VelmoEngine.SystemInfo::get_supportsGyroscope", SystemInfo_GetSupportsGyroscope),
    VELMO_SCRIPT_BINDING("VelmoEngine.SystemInfo::get_supportsVibration", SystemInfo_GetSupportsVibration),
    VELMO_SCRIPT_BINDING("VelmoEngine.SystemInfo::get_deviceType", SystemInfo_GetDeviceType),
    VELMO_SCRIPT_BINDING("VelmoEngine.PlayerPrefs::TrySetInt", PlayerPrefs_TrySetInt),
    VELMO_SCRIPT_BINDING("VelmoEngine.PlayerPrefs::TrySetSetString", PlayerPrefs_TrySetString),
    VELMO_SCRIPT_BINDING("VelmoEngine.PlayerPrefs::GetInt", PlayerPrefs_GetInt),
    VELMO_SCRIPT_BINDING("VelmoEngine.PlayerPrefs::GetString", PlayerPrefs_GetString),
    VELMO_SCRIPT_BINDING("VelmoEngine.PlayerPrefs::HasKey", PlayerPrefs_HasKey),
    VELMO_SCRIPT_BINDING("VelmoEngine.PlayerPrefs::Save", PlayerPrefs_Save),
};
}

void SetScriptPlatformServices(const ScriptPlatformServices* services)
{
    // Keeps the pointer, not a copy, so the table must outlive its use. It is read again on each
    // call: a replacement takes effect at once, and null brings back the neutral answers.
    g_Services = services;
}

const ScriptPlatformServices* GetScriptPlatformServices()
{
    return g_Services;
}

// May run before the services are set, since the functions look them up when called and not when
// registered.
void RegisterApplicationBindings()
{
    RegisterScriptBindingTable(kBindings);
}
