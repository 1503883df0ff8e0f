// The device facts of the hardware statistics report, and where it goes: the
// system through the device-information layer, the graphics capabilities, the
// screen manager and the player and build settings.
#include <string>

#include "Classes/DeviceInfo.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/NSBundle.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/HardwareStats/HardwareStats.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Settings/PlayerSettings.h"

namespace
{
const char kHardwareStatsURLKey[] = "HardwareStatsServerURL";

const char* OrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

bool SupportsTextureFormat(int format)
{
    return format >= 0 && format < kTextureFormatCount && GetGraphicsCapabilities().supportsTextureFormat[format];
}

bool SupportsRenderTextureFormat(int format)
{
    return format >= 0 && format < kRenderTextureFormatCount &&
           GetGraphicsCapabilities().supportsRenderTextureFormat[format];
}

// The graphics part. The stand-in back ends' record has no entries for
// compute shaders, sparse textures, the third vertex format or timer queries
// (reported as absent); the entries both back ends always set stand for a
// device being there.
void CollectGraphics(HardwareStatsInfo& info)
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    info.gfxName = caps.rendererString;
    info.gfxVendor = caps.vendorString;
    info.gfxVersion = caps.versionString;
    info.gfxDriver = caps.driverVersionString;
    info.shaderLevel = caps.shaderLevel;
    info.hasMainThreadDevice = HasMainThreadGfxDevice();
    info.rendererType = info.hasMainThreadDevice ? GraphicsDeviceForMainThread().GetRenderer() : 0;
    info.supportsTextureFormat = &SupportsTextureFormat;
    info.supportsRenderTextureFormat = &SupportsRenderTextureFormat;
    info.npotFull = caps.npotSupport == 2;
    info.instancing = caps.hasInstancing;
    info.shadowSetupCapability = info.hasMainThreadDevice;
    info.shadowComparison = caps.hasNativeShadowMap;
    info.halfVertexData = caps.has16BitFloatVertex;
    info.linearColorSpace = info.rendererType == kGfxRendererMetal;
    info.backEndCapability = info.hasMainThreadDevice;
    info.defaultCapability = true;
    info.textures3D = caps.has3DTextures;
    info.depthTextures = caps.canSampleRenderTextureDepth;
    info.nativeShadowMaps = caps.hasNativeShadowMap;
    info.vramMegabytes = caps.videoMemoryMB;
}

// False before the player settings are loaded: nothing to report yet.
bool CollectPlayerHardwareStats(HardwareStatsInfo& info)
{
    const PlayerSettings* player = GetPlayerSettingsPtr();
    if (player == nullptr)
        return false;
    info.submitAnalytics = player->submitAnalytics;
    info.bundleIdentifier = player->bundleIdentifier;
    info.cloudProjectId = player->cloudProjectId;
    if (const BuildSettings* build = GetBuildSettingsPtr())
        info.buildVersion = build->GetVersion();
    info.os = GetOperatingSystemDescription().c_str();
    info.cpuArchitecture = OrEmpty(GetProcessorArchitecture());
    info.cpuFrequencyMHz = GetProcessorFrequencyMHz();
    info.cpuCount = VelmoGetProcessorCount();
    info.ramMegabytes = GetPhysicalMemoryMB();
    info.deviceUniqueIdentifier = OrEmpty(VelmoGetUniqueDeviceId());
    info.deviceModel = OrEmpty(VelmoGetDeviceModel());
    CollectGraphics(info);
    if (const ScreenManager* screen = GetScreenManagerPtr())
    {
        info.hasScreenManager = true;
        info.screenWidth = unsigned(screen->GetWidth());
        info.screenHeight = unsigned(screen->GetHeight());
        info.dpi = screen->GetDPI();
    }
    return true;
}
}

void InstallHardwareStatsSource()
{
    // The service's address is the product's own, from its Info.plist;
    // without one nothing is posted (test and development runs included).
    std::string url;
    NSBundle::MainBundle().StringForInfoKey(kHardwareStatsURLKey, url);
    SetHardwareStatsSettings(HardwareStatsSettings{url.c_str(), GetHardwareStatsSettings().salt});
    SetHardwareStatsInfoSource(&CollectPlayerHardwareStats);
}
