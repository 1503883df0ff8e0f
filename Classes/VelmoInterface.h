#pragma once
// The shell-to-engine interface: flat functions (ints, booleans as int, UTF-8
// texts) through which the app shell drives the engine's start-up stages,
// frames, pause, focus and shutdown, and the per-frame delivery of events the
// shell's callbacks leave for the scripts. Main thread only.
//
// ShellEngine is the same interface as one object, so the application
// delegate can be run against a recording stand-in in tests; the flat
// functions are its real implementation (GetShellEngine).

// Rendering APIs as the shell numbers them.
enum
{
    apiNone = 0,
    apiOpenGLES2 = 2,
    apiOpenGLES3 = 3,
    apiMetal = 4,
};

class ShellEngine
{
public:
    virtual ~ShellEngine();
    virtual void InitApplicationNoGraphics(const char* bundlePath) = 0; // exits with status 1 on failure
    virtual void InitApplicationGraphics() = 0;                         // exits with status 1 on failure
    virtual void UpdateDisplayList() = 0;
    virtual void LoadApplication() = 0;
    virtual void ShowPendingKeyboard() = 0;
    virtual void RenderFrame() = 0; // input, frame start, one player-loop pass, frame end
    virtual void Cleanup() = 0;
    virtual void SetPlayerFocus(bool focused) = 0;
    virtual void Pause(bool pause) = 0;
    virtual bool IsPaused() = 0;
    virtual void QueueApplicationPause() = 0;
    virtual void QueueApplicationResume() = 0;
    virtual int GetResignActiveBehavior() = 0;
    virtual int GetTargetFrameRate() = 0;
    virtual int GetRenderingAPIs(int capacity, int* outAPIs) = 0;
};

// The engine itself, through the functions below.
ShellEngine& GetShellEngine();

// Fills every slot the shell owns (kSlotHost): the player's platform, screen
// and preference services, the settings' integer preferences and the
// script API's platform answers. Launch calls it and checks them.
void WireHostServices();
// The hardware statistics report's source of device facts, and its address
// (the Info.plist's "HardwareStatsServerURL"; none: no report is posted).
void InstallHardwareStatsSource();

// --- Life cycle
void VelmoInitRuntime(int argc, const char** argv);
// Data folder "<bundle>/Data".
void VelmoInitApplicationNoGraphics(const char* bundlePath);
// The same with the data folder given (a player run over another data folder).
void VelmoInitApplicationNoGraphicsWithData(const char* bundlePath, const char* dataFolder);
// Makes VelmoInitApplicationNoGraphics use this data folder; null or "": "<bundle>/Data".
void VelmoSetDataFolderOverride(const char* dataFolder);
void VelmoInitApplicationGraphics();
void VelmoLoadApplication();
void VelmoPlayerLoop();
void RunPlayerLoopAndCheckQuit(bool batchMode);
// The "res:" handler, the engine (PlayerCleanup) and then the runtime
// (RuntimeCleanup). Safe to call twice: the second call finds nothing to clean.
void VelmoCleanup();
// The cameras the render manager listed when the engine was cleaned up, one
// "camera ..." line each (empty before the first clean-up).
const char* VelmoGetCameraListing();
// Leaves RuntimeCleanup to the program entry, which runs it after releasing
// its own objects: memory freed after the runtime's clean-up is never returned.
void VelmoDeferRuntimeCleanup();
void VelmoSetPlayerFocus(int focused);
void VelmoPause(int pause);
int VelmoIsPaused();
void VelmoQueueApplicationPause();
void VelmoQueueApplicationResume();
// The app's audio session: 0 shuts the engine's audio down; otherwise it is
// shut down and started again, clips reloaded and sources re-applied.
void VelmoSetAudioSessionActive(int active);

// --- Per frame
void VelmoShowPendingKeyboard();
void VelmoProcessInput();
void VelmoStartFrame(void* colorSurface, void* depthSurface);
void VelmoEndFrame();
// The pending platform events, each delivered once, in table order.
void DeliverPendingPlatformEvents();

// --- Platform events set by shell callbacks
void VelmoUpdateDisplayList();
void VelmoBannerActionFinished();
void VelmoBannerDidLoad();
void VelmoBannerDidFail();
void VelmoInterstitialDidLoad();
void VelmoInterstitialActionBegins();

// --- Rendering API and settings read by the shell
// The engine renderer numbers (16 Metal, 11 OpenGL ES 3, 8 OpenGL ES 2) in
// order, at most `capacity` looked at, as shell APIs; unknown numbers are
// skipped, and with none left the answer is one apiOpenGLES2.
int VelmoRenderingAPIsFromGraphicsAPIs(const int* graphicsAPIs, int count, int capacity, int* outAPIs);
// The build's preferred list. Without build settings this build prefers
// OpenGL ES 3 (renderer 11), which Mesa provides.
int VelmoGetRenderingAPIs(int capacity, int* outAPIs);
int GetSelectedRenderingAPI();
// The script target frame rate: 30 when 0 or less, 60 above 60.
int VelmoGetTargetFrameRate();
int VelmoClampTargetFrameRate(int rate);
// The player setting iosAppInBackgroundBehavior (0 without player settings).
int GetResignActiveBehavior();
// The current quality level's anti-aliasing (defaultValue without quality
// settings), clamped to 0..4.
int GetDisplayAntiAliasing(int defaultValue);
// The main bundle's Info.plist value "UILaunchStoryboardName", read once; null when absent.
const char* GetLaunchStoryboardName();
