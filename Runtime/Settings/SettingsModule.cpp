/*
 * Keeps the one table of service functions that the settings classes share, reads integer
 * preferences through it, and registers four settings classes with their callbacks. Owners fill
 * the table through the reference from GetSettingsServices, and a null entry for the integer
 * reader leads to parsing the text preference instead. The field renames are set up in the class
 * callback of the player settings, so they must have run before an older file is read.
 */
#include "Runtime/Settings/SettingsServices.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Settings/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Utilities/RuntimeUtilities.h"

namespace
{
SettingsServices s_Services = {};

// Files that use the former names still load through the type-checked reader.
void InitializePlayerSettingsClass()
{
    // The stored name comes first, the current field second: a file's defaultWebScreenWidth lands
    // in defaultScreenWidthWeb.
    RegisterFieldRename("PlayerSettings", "defaultWebScreenWidth", "defaultScreenWidthWeb");
    RegisterFieldRename("PlayerSettings", "defaultWebScreenHeight", "defaultScreenHeightWeb");
    RegisterFieldRename("PlayerSettings", "iPhoneBundleIdentifier", "bundleIdentifier");
    RegisterFieldRename("PlayerSettings", "iPhoneBundleVersion", "bundleVersion");
    RegisterFieldRename("PlayerSettings", "enableHWStatistics", "submitAnalytics");
}

void GraphicsInitializePlayerSettingsClass()
{
    // Settings loaded before there was a graphics device could not set their cursor, so it is
    // applied now; without a settings object there is nothing to do.
    if (PlayerSettings* settings = GetPlayerSettingsPtr())
        settings->ApplyDefaultCursor();
}
}

SettingsServices& GetSettingsServices()
{
    return s_Services;
}

int GetSettingsIntPreference(const char* key, int defaultValue)
{
    if (s_Services.getIntPreference != nullptr)
        return s_Services.getIntPreference(key, defaultValue);
    // Only a whole decimal number in the 32-bit range counts; anything else
    // (a missing key included) is not an integer preference.
    const core_string text = GetPlayerPrefString(key);
    if (text.empty())
        return defaultValue;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would make a good number
    // look bad.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // "12" is accepted; "12px" stops at the p, "abc" consumes nothing, and "3000000000" fails the
    // INT_MAX test where long has 64 bits or sets errno where it has 32.
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return defaultValue;
    return static_cast<int>(value);
}

void RegisterSettingsClassCallbacks()
{
    RegisterClassCallbacks(QualitySettings::kClassID, &RegisterObjectClass<QualitySettings>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(PlayerSettings::kClassID, &RegisterObjectClass<PlayerSettings>, &InitializePlayerSettingsClass,
                           &GraphicsInitializePlayerSettingsClass, nullptr);
    RegisterClassCallbacks(BuildSettings::kClassID, &RegisterObjectClass<BuildSettings>, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(RuntimeInitializeOnLoadManager::kClassID, &RegisterObjectClass<RuntimeInitializeOnLoadManager>,
                           &InitializeRuntimeInitializeOnLoadManagerClass, nullptr,
                           &CleanupRuntimeInitializeOnLoadManagerClass);
}
