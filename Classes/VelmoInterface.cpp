#include "Classes/VelmoInterface.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Classes/GameCenter.h"
#include "Classes/PlatformScriptBridge.h"
#include "Classes/ScriptPlatformBridge.h"
#include "Classes/ScriptPlatformHost.h"
#include "Classes/AssetCatalogFileSystemHandler.h"
#include "Classes/DeviceInfo.h"
#include "Classes/NativeMessageQueue.h"
#include "Classes/PlatformImageDecoding.h"
#include "Classes/UI/WebPageLoading.h"
#include "Classes/ScriptMessageDelivery.h"
#include "Classes/PlayerPrefs.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/TouchInput.h"
#include "Classes/UI/Keyboard.h"
#include "Classes/Velmo/DisplayManager.h"
#include "Classes/VelmoAppController.h"
#include "Classes/iPhone_Sensors.h"
#include "Platform/AssetsLibrary/AssetsLibrary.h"
#include "Platform/FontLookup/FontLookup.h"
#include "Platform/ImageCache/ImageCache.h"
#include "Platform/UIKit/NSBundle.h"
#include "Runtime/ScriptBindings/PlatformServiceBindings.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Platform/UIKit/TouchScript.h"
#include "Platform/UIKit/UITextInput.h"
#include "Platform/UIKit/UIView.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Files/ApplicationFolders.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Physics2D/Physics2DModule.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerGfxDevice.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/ServiceWiring.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Player/PlayerModules.h"
#include "Runtime/TextRendering/TextRenderingModule.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/Utilities/CommandLine.h"

namespace
{
// Answers of the platform's screen manager; the main screen's until it exists.
int TouchScreenWidth()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetWidth() : int(UIScreen::MainScreen().Bounds().width * UIScreen::MainScreen().Scale());
}

int TouchScreenHeight()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetHeight() : int(UIScreen::MainScreen().Bounds().height * UIScreen::MainScreen().Scale());
}

int TouchContentOrientation()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr && screen->GetScreenOrientation() != 0 ? screen->GetScreenOrientation() : 1;
}

// The engine's keyboard when it is open, else a platform text field that has
// the focus (through its delegate, as a person's typing would).
void TypeScriptedText(const char* utf8Text)
{
    if (!KeyboardTypeText(utf8Text) && !TypeIntoFirstResponder(utf8Text))
        std::printf("Touch script: typed text \"%s\" ignored (no on-screen keyboard open)\n", utf8Text);
}

// The platform events shell callbacks leave for the next frame, in delivery order.
enum PendingEvent
{
    kDisplaysUpdated,
    kBannerWasClicked,
    kBannerWasLoaded,
    kBannerFailedToLoad,
    kInterstitialWasLoaded,
    kInterstitialWasViewed,
    kApplicationPause,
    kApplicationResume,
    kPendingEventCount,
};
bool gPendingEvents[kPendingEventCount];
bool gKeyboardShowPending = false;
bool gEngineStarted = false;
bool gRuntimeCleanupDeferred = false;
std::string gDataFolderOverride;
AssetCatalogFileSystemHandler* gAssetCatalogHandler = nullptr;

// Without build settings this build prefers OpenGL ES 3 (Mesa has it).
const int kDefaultGraphicsAPIs[] = {11};

[[noreturn]] void FailStartup(const char* message)
{
    std::printf("   %s\n", message);
    std::fflush(stdout);
    std::exit(1);
}

// -firstScene past the build's scenes would load nothing and play a black
// screen to the end: the player stops as for a refused command line (status
// 2), naming the scenes the build holds, before anything is drawn.
void RefuseFirstSceneOutsideTheBuild()
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    const int firstScene = GetFirstLevelBuildIndex();
    if (settings == nullptr || firstScene < settings->GetSceneCount())
        return;
    const int count = settings->GetSceneCount();
    std::string held = count == 0 ? "no scene" : count == 1 ? "scene" : "scenes";
    for (int i = 0; i < count; ++i)
        held += (i == 0 ? " " : ", ") + std::to_string(i) + " (" + settings->scenes[i].c_str() + ")";
    std::fflush(stdout);
    std::fprintf(stderr, "VelmoPlayer: -firstScene %d refused: the build holds %s\n", firstScene, held.c_str());
    std::exit(2);
}

// The engine's line for a data folder without the global managers names no
// folder: the person who started the player learns where it looked and how to
// point it elsewhere.
void ReportMissingPlayerData(const char* dataFolder)
{
    const std::string managers = std::string(dataFolder) + "/globalgamemanagers";
    if (FileExists(managers.c_str()))
        return; // start-up failed for another reason, which the engine named
    if (DirectoryExists(dataFolder) && access(dataFolder, R_OK | X_OK) != 0)
        return; // the engine's line names the unreadable folder
    std::printf("Looked in \"%s\", which %s; -dataFolder <folder> sets the player data folder.\n", dataFolder,
                DirectoryExists(dataFolder) ? "holds no \"globalgamemanagers\"" : "does not exist");
}

void SendPauseMessage(bool paused)
{
    PlayerServices& services = GetPlayerServices();
    if (services.sendApplicationMessage != nullptr)
        services.sendApplicationMessage("OnApplicationPause", true, paused);
}

void SavePlayerPrefs()
{
    PlayerPrefsSave();
}

void DispatchGameCenterCallback()
{
    DispatchQueuedGameCenterCallback();
}

void DeliverSendMessages()
{
    DeliverQueuedSendMessages(GetNativeMessageQueue(), GetScriptMessageReceiver());
}

// The screen manager's answers to the player.
int ScreenWidth()
{
    return GetScreenManager().GetWidth();
}

int ScreenHeight()
{
    return GetScreenManager().GetHeight();
}

int ScreenRefreshRate()
{
    return GetScreenManager().QueryCurrentResolution().refreshRate;
}

void SelectDisplay(int index)
{
    GetScreenManager().SelectDisplay(index);
}

bool ApplyRequestedResolution()
{
    return GetScreenManager().ApplyRequestedResolution();
}

bool IsStereo()
{
    return GetScreenManager().IsStereoscopic();
}

void SetCursorInsideWindow(bool inside)
{
    GetScreenManager().SetCursorInsideWindow(inside);
}

void SetCursorLockAllowed(bool allowed)
{
    GetScreenManager().SetCursorLockAllowed(allowed);
}

void SetCursorShown(bool shown)
{
    GetScreenManager().SetCursorShown(shown);
}

void SetCursorLocked(bool locked)
{
    GetScreenManager().SetCursorLocked(locked);
}

// The connected displays, as the display manager holds them.
int DisplayCount()
{
    return int(VelmoGetDisplayCount());
}

// The rendering size of a connected display (index 0 to 7, in the order the
// display manager registered them), making its surface when it has none yet.
bool DisplayRenderingSize(int display, int& width, int& height)
{
    if (display < 0 || display >= 8)
        return false;
    DisplayConnection* connection = DisplayManager::Instance().DisplayAt(unsigned(display));
    if (connection == nullptr)
        return false;
    VelmoGetDisplaySize(connection->Screen(), &width, &height);
    return true;
}

// A script's target frame rate goes to the frame loop, which keeps it (the
// display link's rate at its creation) and tells the link of every change.
const ScriptPlatformServices kScriptPlatformServices = {
    &VelmoGetProcessorCount, &VelmoGetDeviceName, &VelmoGetDeviceModel, &VelmoIsGyroAvailable, &DeviceSupportsVibration,
    &GetInternetReachability, &SetTargetFrameRate, &PlayerPrefsSetInt, &PlayerPrefsSetString, &PlayerPrefsGetInt,
    &PlayerPrefsGetString, &PlayerPrefsHasKey, &PlayerPrefsSave,
};

// The shell's side of the player: every host slot (kSlotHost) the frame,
// the settings, the scripts and shutdown call back.
void InstallShellServices()
{
    WireHostServices();
    InstallPlatformImageDecoder();
    InstallWebPageLoader();
    SetPlatformScriptBridge(&GetScriptHostPlatformBridge());
    InstallScriptMessageReceiver();
    InstallScreenServices();
    // Touches convert with the screen manager's size and the sensors read
    // its orientation; typed text of a touch script goes to the keyboard.
    SetTouchScreenSize(&TouchScreenWidth, &TouchScreenHeight);
    SetContentOrientationSource(&TouchContentOrientation);
    SetTouchScriptTypedTextHandler(&TypeScriptedText);
    InstallHardwareStatsSource();
}

void SetUpPlayerPrefs()
{
    const NSBundle& bundle = NSBundle::MainBundle();
    if (!bundle.InfoPlistError().empty())
    {
        // The preferences file is named by the bundle identifier: under any
        // other name the player's own preferences would go unread and a second
        // file would start beside them.
        ErrorStringFormat("The bundle's Info.plist is unusable: %s; going on without it. Without its bundle identifier the "
                          "saved preferences are not read, and this run's are not saved",
                          bundle.InfoPlistError().c_str());
        InstallPlayerPrefs("");
        return;
    }
    std::string identifier;
    bundle.StringForInfoKey("CFBundleIdentifier", identifier);
    const char* library = VelmoGetLibraryPath();
    if (library == nullptr)
    {
        InstallPlayerPrefs(""); // no home folder: this run's preferences only
        return;
    }
    mkdir((std::string(library) + "/Preferences").c_str(), 0700);
    InstallPlayerPrefs(PlayerPrefsFilePath(library, identifier.c_str()).c_str());
}

// The album lives in the app's library folder; setting it removes what
// saves killed midway left there. Pictures fetched from web addresses are
// kept in the app's caches folder, which the system may purge.
void SetUpPhotoLibrary()
{
    if (const char* library = VelmoGetLibraryPath())
        ALAssetsLibrary::SetLibraryFolder(library);
    if (const char* caches = VelmoGetCachesPath())
        ImageCache::SetCacheFolder(std::string(caches) + "/ImageCache");
}

class FlatShellEngine final : public ShellEngine
{
public:
    void InitApplicationNoGraphics(const char* bundlePath) override { VelmoInitApplicationNoGraphics(bundlePath); }
    void InitApplicationGraphics() override { VelmoInitApplicationGraphics(); }
    void UpdateDisplayList() override { VelmoUpdateDisplayList(); }
    void LoadApplication() override { VelmoLoadApplication(); }
    void ShowPendingKeyboard() override { VelmoShowPendingKeyboard(); }
    void RenderFrame() override
    {
        VelmoProcessInput();
        DisplayConnection* main = DisplayManager::Instance().MainDisplay();
        VelmoDisplaySurfaceBase* surface = main != nullptr ? main->Surface() : nullptr;
        VelmoStartFrame(surface != nullptr ? surface->engineColorBuffer : nullptr,
                        surface != nullptr ? surface->engineDepthBuffer : nullptr);
        VelmoPlayerLoop();
        if (GetSelectedRenderingAPI() == apiMetal)
        {
            // The drawable and the frame's command buffer are what the
            // device's present uses: with the threaded device the worker
            // has presented before they go.
            DisplayGfxOwnershipScope ownership;
            DisplayManager::Instance().EndFrameRendering();
            VelmoEndFrame();
            return;
        }
        DisplayManager::Instance().EndFrameRendering();
        VelmoEndFrame();
    }
    void Cleanup() override { VelmoCleanup(); }
    void SetPlayerFocus(bool focused) override { VelmoSetPlayerFocus(focused ? 1 : 0); }
    void Pause(bool pause) override { VelmoPause(pause ? 1 : 0); }
    bool IsPaused() override { return VelmoIsPaused() != 0; }
    void QueueApplicationPause() override { VelmoQueueApplicationPause(); }
    void QueueApplicationResume() override { VelmoQueueApplicationResume(); }
    int GetResignActiveBehavior() override { return ::GetResignActiveBehavior(); }
    int GetTargetFrameRate() override { return VelmoGetTargetFrameRate(); }
    int GetRenderingAPIs(int capacity, int* outAPIs) override { return VelmoGetRenderingAPIs(capacity, outAPIs); }
};
}

void WireHostServices()
{
    PlayerServices& services = GetPlayerServices();
    services.deliverPendingPlatformEvents = &DeliverPendingPlatformEvents;
    services.deliverQueuedSendMessages = &DeliverSendMessages;
    services.dispatchQueuedGameCenterCallback = &DispatchGameCenterCallback;
    services.playerPrefsSave = &SavePlayerPrefs;
    services.setTargetFrameRateCallback = &VelmoFramerateChangeCallback;
    services.hideOnScreenKeyboard = &VelmoHideKeyboard;
    services.createScreenManager = &CreateScreenManager;
    services.destroyScreenManager = &DestroyScreenManager;
    services.getScreenWidth = &ScreenWidth;
    services.getScreenHeight = &ScreenHeight;
    services.getScreenRefreshRate = &ScreenRefreshRate;
    services.isStereoOutput = &IsStereo;
    services.selectDisplay = &SelectDisplay;
    services.applyRequestedResolution = &ApplyRequestedResolution;
    services.setCursorInsideWindow = &SetCursorInsideWindow;
    services.setCursorLockAllowed = &SetCursorLockAllowed;
    services.setCursorShown = &SetCursorShown;
    services.setCursorLocked = &SetCursorLocked;
    services.getDisplayCount = &DisplayCount;
    CameraDisplayServices& displays = GetCameraDisplayServices();
    displays.getDisplayCount = &DisplayCount;
    displays.getRenderingSize = &DisplayRenderingSize;
    // The quality level's preference override reads integers stored in the
    // preferences.
    GetSettingsServices().getIntPreference = &PlayerPrefsGetInt;
    SetScriptPlatformServices(&kScriptPlatformServices);
    InstallScriptPlatformHost();
}

ShellEngine::~ShellEngine() = default;

ShellEngine& GetShellEngine()
{
    static FlatShellEngine engine;
    return engine;
}

// --- Life cycle

void VelmoInitRuntime(int argc, const char** argv)
{
    RuntimeInitialize();
    SetupCommandLine(argc, argv);
    // Audio runs headless: the null output, or the WAV sink mixed by the
    // frame clock when "-audiowav <file>" is given. A capture frame rate pins
    // the null output to the frame clock too, so what follows the audio
    // clock repeats.
    RegisterAudioModule();
    const core_string wavPath = GetFirstCommandLineValue("audiowav");
    const core_string captureRate = GetFirstCommandLineValue("captureFramerate");
    if (!wavPath.empty())
        AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_WAVWRITER_NRT, wavPath.c_str());
    else if (std::atoi(captureRate.c_str()) > 0)
        AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_NOSOUND_NRT, nullptr);
    else
        AudioManager::SetHeadlessOutput(AudioKit::OUTPUTTYPE_NOSOUND, nullptr);
}

void VelmoInitApplicationNoGraphics(const char* bundlePath)
{
    const std::string bundle = bundlePath != nullptr ? bundlePath : "";
    const std::string data = gDataFolderOverride.empty() ? bundle + "/Data" : gDataFolderOverride;
    VelmoInitApplicationNoGraphicsWithData(bundle.c_str(), data.c_str());
}

void VelmoSetDataFolderOverride(const char* dataFolder)
{
    gDataFolderOverride = dataFolder != nullptr ? dataFolder : "";
}

void VelmoInitApplicationNoGraphicsWithData(const char* bundlePath, const char* dataFolder)
{
    NSBundle::MainBundle().SetBundlePath(bundlePath);
    VelmoSetBundlePath(bundlePath);
    InstallShellServices();
    // Text: the font class and the text module; system fonts come from the
    // bundle and the system's font folders, fallback families from the shell.
    SetBundleFontFolder(bundlePath);
    SetFallbackFontNamesSource(&VelmoGetFallbackFontNames);
    RegisterTextRenderingModule();
    CheckServiceSlots(kSlotHost);
    // The 2D physics sits above the player: its classes, bindings and module
    // object join the engine's start-up from here.
    RegisterPhysics2DModule();
    // The immediate-mode GUI likewise: its internal calls and module object.
    RegisterIMGUIModule();
    SetUpPlayerPrefs();
    SetUpPhotoLibrary();
    if (!PlayerInitScriptRuntime(dataFolder))
        FailStartup("Ruvex intialization failed");

    gAssetCatalogHandler = new AssetCatalogFileSystemHandler("res:", (std::string(bundlePath) + "/DataAssets").c_str());
    GetFileSystem().Mount(gAssetCatalogHandler);

    if (!PlayerInitEngineNoGraphics(dataFolder, bundlePath))
    {
        ReportMissingPlayerData(dataFolder);
        FailStartup("engine intialization failed");
    }
    gEngineStarted = true;
    RefuseFirstSceneOutsideTheBuild();
    RequestLaunchOrientation();
}

namespace
{
// The device's present hands the frame to the shell's display surfaces with
// the timings the device was given for it (it may run on the graphics
// worker) and its draw statistics.
void PresentMainDisplay()
{
    VelmoFrameStats stats;
    FillPresentFrameStats(stats);
    VelmoPresentCallback(&stats);
}
}

void VelmoInitApplicationGraphics()
{
    // The device presents through the display surfaces.
    GLESHost host = {};
    host.presentMainDisplay = &PresentMainDisplay;
    SetGLESHost(&host);
    if (GetSelectedRenderingAPI() == apiMetal)
    {
        InstallMetalShellHost();
        CheckServiceSlots(kSlotMetal);
        // Its recording device keeps no pixels: a picture read from it is black, no photo.
        ALAssetsLibrary::RefuseWrites("the second GPU API's recording device holds no pixels");
    }
    DisplayManager::Instance();
    if (!PlayerInitGfxDevice())
        FailStartup("gfx device intialization failed");
    // The device is made: the shell sets up the main display before the
    // engine's graphics start on it.
    VelmoGfxInitedCallback();
    if (!PlayerInitEngineGraphics())
        FailStartup("gfx intialization failed");
    VelmoInitInput();
}

void VelmoLoadApplication()
{
    PlayerLoadFirstScene();
}

void VelmoPlayerLoop()
{
    RunPlayerLoopAndCheckQuit(false);
}

void RunPlayerLoopAndCheckQuit(bool batchMode)
{
    PlayerLoop(batchMode, !batchMode, nullptr);
    if (IsQuitRequested())
    {
        VelmoCleanup();
        VelmoQuitHandler();
    }
}

namespace
{
std::string gCameraListing;

// What the render manager lists, before the scene goes.
void RecordCameraListing()
{
    gCameraListing.clear();
    if (!HasRenderManager())
        return;
    dynamic_array<Camera*, kMemRenderer> cameras;
    GetRenderManager().GetAllCameras(cameras);
    for (Camera* camera : cameras)
    {
        const ColorRGBAf& color = camera->GetBackgroundColor();
        const Rectf& viewport = camera->GetNormalizedViewportRect();
        char line[256];
        std::snprintf(line, sizeof(line),
                      "camera \"%s\": depth %g, clear flags %u, background (%.3f, %.3f, %.3f, %.3f), "
                      "viewport (%g, %g, %g, %g), aspect %.4f, rendered %d times\n",
                      camera->GetName(), camera->GetDepth(), camera->GetClearFlags(), color.r, color.g, color.b, color.a,
                      viewport.x, viewport.y, viewport.width, viewport.height, camera->GetAspect(),
                      camera->GetRenderCallCount());
        gCameraListing += line;
    }
}
}

const char* VelmoGetCameraListing()
{
    return gCameraListing.c_str();
}

void VelmoCleanup()
{
    if (gAssetCatalogHandler != nullptr)
    {
        if (IsRuntimeInitialized())
            GetFileSystem().Unmount(gAssetCatalogHandler);
        delete gAssetCatalogHandler;
        gAssetCatalogHandler = nullptr;
    }
    if (!IsRuntimeInitialized())
        return;
    if (gEngineStarted)
    {
        RecordCameraListing();
        // The display surfaces go while the device and its context still exist.
        AcquireDisplayDeviceContext();
        DisplayManager::Destroy();
        PlayerCleanup(true);
    }
    gEngineStarted = false;
    if (!gRuntimeCleanupDeferred)
        RuntimeCleanup();
}

void VelmoDeferRuntimeCleanup()
{
    gRuntimeCleanupDeferred = true;
}

void VelmoSetPlayerFocus(int focused)
{
    SendApplicationFocus(focused != 0);
}

void VelmoPause(int pause)
{
    SetPlayerPause(pause != 0 ? kPlayerSuspended : kPlayerRunning, true);
    PlayerPrefsSave();
}

int VelmoIsPaused()
{
    return GetPlayerPauseState() == kPlayerSuspended ? 1 : 0;
}

void VelmoQueueApplicationPause()
{
    gPendingEvents[kApplicationPause] = true;
}

void VelmoQueueApplicationResume()
{
    gPendingEvents[kApplicationResume] = true;
}

void VelmoSetAudioSessionActive(int active)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return;
    if (active != 0)
        manager->ReloadFMOD();
    else
        manager->CloseFMOD();
}

// --- Per frame

void VelmoShowPendingKeyboard()
{
    if (!gKeyboardShowPending)
        return;
    VelmoShowKeyboard();
    gKeyboardShowPending = false;
}

void VelmoShowKeyboardDeferred()
{
    gKeyboardShowPending = true;
}

void VelmoProcessInput()
{
    // Nothing while paused: touches wait in the table.
    if (GetPlayerPauseState() != kPlayerRunning)
        return;
    VelmoAdvanceInput();
}

void VelmoStartFrame(void* colorSurface, void* depthSurface)
{
    if (GetSelectedRenderingAPI() != apiMetal)
    {
        SetDisplayBackBuffer(static_cast<RenderSurfaceBase*>(colorSurface), static_cast<RenderSurfaceBase*>(depthSurface));
        VelmoStartFrameRendering();
        return;
    }
    // The drawable's records and the device's frame start are the device's
    // state: with the threaded device the worker is done with the last
    // frame before they change.
    DisplayGfxOwnershipScope ownership;
    VelmoStartFrameRendering();
    // The drawable of this frame exists now; the device starts its frame on it.
    if (GetGfxDeviceMetal() != nullptr)
        StartMetalFrameFromShell();
}

void VelmoEndFrame()
{
    if (GetSelectedRenderingAPI() == apiMetal)
        VelmoCommitMetalCommandBuffer();
}

int GetDisplayAntiAliasing(int defaultValue)
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    const int value = quality != nullptr ? quality->GetCurrent().antiAliasing : defaultValue;
    return value < 0 ? 0 : value > 4 ? 4 : value;
}

void DeliverPendingPlatformEvents()
{
    // Keyboards, notifications and ads their finalisers gave up.
    ReleaseQueuedPlatformObjects();
    // Script methods without arguments, called once the script bridge exists.
    static const char* const kScriptMethods[] = {
        "Display.FireDisplaysUpdated",
        "VelmoEngine.iOS.ADBannerView.FireBannerWasClicked",
        "VelmoEngine.iOS.ADBannerView.FireBannerWasLoaded",
        "VelmoEngine.iOS.ADBannerView.FireBannerFailedToLoad",
        "VelmoEngine.iOS.ADInterstitialAd.FireInterstitialWasLoaded",
        "VelmoEngine.iOS.ADInterstitialAd.FireInterstitialWasViewed",
    };
    for (int event = 0; event < kPendingEventCount; ++event)
    {
        if (!gPendingEvents[event])
            continue;
        gPendingEvents[event] = false;
        if (event == kApplicationPause || event == kApplicationResume)
            SendPauseMessage(event == kApplicationPause);
        else
            GetScriptMessageReceiver().CallCachedScriptMethod(kScriptMethods[event]);
    }
}

void VelmoUpdateDisplayList()
{
    gPendingEvents[kDisplaysUpdated] = true;
    // The connected screens that have a display, in screen order.
    std::vector<void*> displays;
    for (UIScreen* screen : UIScreen::Screens())
        if (DisplayConnection* display = DisplayManager::Instance().Display(screen))
            displays.push_back(display);
    GetScriptMessageReceiver().RecreateDisplayList(displays.data(), int32_t(displays.size()));
}

void VelmoBannerActionFinished()
{
    gPendingEvents[kBannerWasClicked] = true;
}

void VelmoBannerDidLoad()
{
    gPendingEvents[kBannerWasLoaded] = true;
}

void VelmoBannerDidFail()
{
    gPendingEvents[kBannerFailedToLoad] = true;
}

void VelmoInterstitialDidLoad()
{
    gPendingEvents[kInterstitialWasLoaded] = true;
}

void VelmoInterstitialActionBegins()
{
    gPendingEvents[kInterstitialWasViewed] = true;
}

// --- Rendering API and settings

int VelmoRenderingAPIsFromGraphicsAPIs(const int* graphicsAPIs, int count, int capacity, int* outAPIs)
{
    if (capacity <= 0 || outAPIs == nullptr)
        return 0;
    int written = 0;
    for (int i = 0; i < count && i < capacity; ++i)
    {
        switch (graphicsAPIs[i])
        {
            case 16: outAPIs[written++] = apiMetal; break;
            case 11: outAPIs[written++] = apiOpenGLES3; break;
            case 8: outAPIs[written++] = apiOpenGLES2; break;
            default: break;
        }
    }
    if (written == 0)
        outAPIs[written++] = apiOpenGLES2;
    return written;
}

int VelmoGetRenderingAPIs(int capacity, int* outAPIs)
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    if (settings != nullptr && !settings->GetGraphicsAPIs().empty())
        return VelmoRenderingAPIsFromGraphicsAPIs(settings->GetGraphicsAPIs().data(), int(settings->GetGraphicsAPIs().size()),
                                                  capacity, outAPIs);
    return VelmoRenderingAPIsFromGraphicsAPIs(kDefaultGraphicsAPIs, int(sizeof(kDefaultGraphicsAPIs) / sizeof(int)),
                                              capacity, outAPIs);
}

int GetSelectedRenderingAPI()
{
    return VelmoSelectedRenderingAPI();
}

int VelmoClampTargetFrameRate(int rate)
{
    if (rate <= 0)
        return 30;
    return rate > 60 ? 60 : rate;
}

int VelmoGetTargetFrameRate()
{
    return VelmoClampTargetFrameRate(GetTargetFrameRate());
}

int GetResignActiveBehavior()
{
    // The player setting's default until player settings are loaded.
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->iosAppInBackgroundBehavior : 0;
}

const char* GetLaunchStoryboardName()
{
    static bool read = false;
    static std::string name;
    static bool present = false;
    if (!read)
    {
        read = true;
        present = NSBundle::MainBundle().StringForInfoKey("UILaunchStoryboardName", name);
    }
    return present ? name.c_str() : nullptr;
}
