#pragma once
// The hardware statistics report: once per installation, right after the
// graphics device started, one form post about the device and its graphics
// capabilities to the statistics service. Main thread only. The preference
// "StatsDone" becomes "yes" only when the service answered with a 2xx status,
// so a report lost on its way is sent again on a later start.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

class WWW;

// What the report tells, collected by the player from the system, the
// graphics capabilities, the screen manager and the settings managers.
struct HardwareStatsInfo
{
    bool submitAnalytics = false; // the player settings' switch
    core_string os;              // "<system name> <system version>"
    core_string cpuArchitecture; // "" reports "UNKNOWN"
    int cpuFrequencyMHz = 0;
    core_string gfxName;
    core_string gfxVendor;
    core_string gfxVersion;
    core_string gfxDriver;
    int shaderLevel = 0;
    bool hasMainThreadDevice = false;
    int rendererType = 0;
    // Texture and render-texture formats by the engine's numbers; null: none.
    bool (*supportsTextureFormat)(int format) = nullptr;
    bool (*supportsRenderTextureFormat)(int format) = nullptr;
    // Graphics features, bits 1 to 13 of "gfxflags" in order.
    bool npotFull = false;
    bool computeShaders = false;
    bool instancing = false;
    bool shadowSetupCapability = false;
    bool shadowComparison = false;
    bool sparseTextures = false;
    bool halfVertexData = false;
    bool vertexFormat3 = false;
    bool linearColorSpace = false;
    bool backEndCapability = false;
    bool defaultCapability = false;
    bool timerQueries = false;
    bool textures3D = false;
    // Player flags.
    bool depthTextures = false;
    bool nativeShadowMaps = false;
    int cpuCount = 0;
    int ramMegabytes = 0;
    float vramMegabytes = 0.0f;
    bool hasScreenManager = false;
    unsigned screenWidth = 0;
    unsigned screenHeight = 0;
    float dpi = 0.0f;
    core_string bundleIdentifier;
    core_string deviceUniqueIdentifier;
    core_string deviceModel;
    core_string buildVersion;
    core_string cloudProjectId;
};

// Where the report goes and the salt of its check value. Defaults: no
// address (nothing is sent until the product sets its own) and the
// 28-character salt the service expects.
struct HardwareStatsSettings
{
    core_string url;
    core_string salt;
};
const HardwareStatsSettings& GetHardwareStatsSettings();
void SetHardwareStatsSettings(const HardwareStatsSettings& settings);

// The report's download object, or nothing; kept until shutdown.
struct HardwareStatsReport
{
    WWW* request = nullptr;
};

// Sends the report when an address is set, the session is interactive (no
// -batchmode, no -automated), info.submitAnalytics is set, "StatsDone" is
// not "yes" and the slot is empty; otherwise does nothing.
void SendHardwareStatsReport(HardwareStatsReport& report, const HardwareStatsInfo& info);
// Drops the slot's reference to its request (shutdown).
void ReleaseHardwareStatsRequest(HardwareStatsReport& report);

// The player's report, in one process-wide slot. The values come from a
// source the platform layer installs (system, graphics capabilities, screen
// and settings); without one nothing is sent.
typedef bool (*HardwareStatsInfoSource)(HardwareStatsInfo& outInfo); // false: nothing to report
void SetHardwareStatsInfoSource(HardwareStatsInfoSource source);
void SendPlayerHardwareStatsReport();
void ReleasePlayerHardwareStatsRequest();

// The form body, fields in the service's order.
core_string ComposeHardwareStatsForm(const HardwareStatsInfo& info, const HardwareStatsSettings& settings);
// Byte by byte: blank to "+", control and non-ASCII bytes and the reserved
// characters @&;:<>=?"'/\!#%+ to "%xx" (lower-case hex), the rest as is.
core_string EscapeFormValue(const char* text);
// The graphics version text without the driver text and the one character
// before it, when the driver text is found at position 2 or later.
core_string CutDriverFromVersion(const core_string& version, const core_string& driver);
