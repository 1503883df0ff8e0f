#pragma once
// The project's player options (context slot 0): application identity,
// start-up screen options, display-buffer and rendering options, the default
// cursor, assets kept loaded, and per-platform options that are stored and
// carried through unchanged. Read once at start-up; read-only afterwards.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector2.h"

// A reference to a texture; the texture classes sit above this layer.
struct TextureReference
{
    InstanceID instanceID = 0;

    static const char* GetTypeString();
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferPPtr(instanceID); }
};

// The aspect ratios the player offers. In memory indexed by kind; stored in
// the order 4:3, 5:4, 16:10, 16:9, Others.
struct AspectRatios
{
    enum Kind
    {
        kOthers = 0,
        k4by3 = 1,
        k5by4 = 2,
        k16by10 = 3,
        k16by9 = 4,
        kKindCount = 5,
    };
    bool enabled[kKindCount] = {true, true, true, true, true};

    static constexpr bool kMightContainPPtr = false;
    DECLARE_SERIALIZE(AspectRatios)
};

// The stored fields, in stored order, with the defaults of a fresh object;
// read directly by their users.
struct PlayerSettingsFields
{
    bool AndroidProfiler = false;
    int defaultScreenOrientation = 4;
    int targetDevice = 2;
    bool useOnDemandResources = false;
    int accelerometerFrequency = 60;
    core_string companyName;
    core_string productName;
    TextureReference defaultCursor;
    Vector2f cursorHotspot = Vector2f(0.0f, 0.0f);
    TextureReference m_VirtualRealitySplashScreen;
    int defaultScreenWidth = 1024;
    int defaultScreenHeight = 768;
    int defaultScreenWidthWeb = 960;
    int defaultScreenHeightWeb = 600;
    int m_RenderingPath = 1;
    int m_MobileRenderingPath = 1;
    int m_ActiveColorSpace = 0;
    bool m_MTRendering = true;
    bool m_MobileMTRendering = false;
    bool m_Stereoscopic3D = false;
    int iosShowActivityIndicatorOnLoading = -1;
    int androidShowActivityIndicatorOnLoading = -1;
    int iosAppInBackgroundBehavior = 0;
    int displayResolutionDialog = 1;
    bool iosAllowHTTPDownload = true;
    bool allowedAutorotateToPortrait = true;
    bool allowedAutorotateToPortraitUpsideDown = true;
    bool allowedAutorotateToLandscapeRight = true;
    bool allowedAutorotateToLandscapeLeft = true;
    bool useOSAutorotation = true;
    bool use32BitDisplayBuffer = true;
    bool disableDepthAndStencilBuffers = false;
    bool defaultIsFullScreen = true;
    bool defaultIsNativeResolution = true;
    bool runInBackground = false;
    bool captureSingleScreen = false;
    bool overrideIPodMusic = false;       // stored as "Override IPod Music"
    bool prepareIOSForRecording = false;  // stored as "Prepare IOS For Recording"
    bool submitAnalytics = true;
    bool usePlayerLog = true;
    bool bakeCollisionMeshes = false;
    bool forceSingleInstance = false;
    bool resizableWindow = false;
    bool gpuSkinning = false;
    bool xboxPIXTextureCapture = false;
    bool xboxEnableAvatar = false;
    bool xboxEnableKinect = false;
    bool xboxEnableKinectAutoTracking = false;
    bool xboxEnableFitness = false;
    bool visibleInBackground = false;
    bool allowFullscreenSwitch = true;
    int macFullscreenMode = 2;
    int d3d9FullscreenMode = 1;
    int d3d11FullscreenMode = 1;
    uint32_t xboxSpeechDB = 0;
    bool xboxEnableHeadOrientation = false;
    bool xboxEnableGuest = false;
    bool xboxEnablePIXSampling = false;
    bool n3dsDisableStereoscopicView = false;
    bool n3dsEnableSharedListOpt = true;
    bool n3dsEnableVSync = false;
    bool uiUse16BitDepthBuffer = false;
    bool ignoreAlphaClear = false;
    int xboxOneResolution = 0;
    TextureReference ps3SplashScreen;
    int videoMemoryForVertexBuffers = 0;
    int psp2PowerMode = 0;
    bool psp2AcquireBGM = true;
    int wiiUTVResolution = 0;
    int wiiUGamePadMSAA = 1;
    bool wiiUSupportsNunchuk = false;
    bool wiiUSupportsClassicController = false;
    bool wiiUSupportsBalanceBoard = false;
    bool wiiUSupportsMotionPlus = false;
    bool wiiUSupportsProController = false;
    bool wiiUAllowScreenCapture = true;
    int wiiUControllerCount = 0;
    AspectRatios m_SupportedAspectRatios;
    core_string bundleIdentifier = "com.Company.ProductName";
    core_string bundleVersion = "1.0";
    dynamic_array<PPtr<Object>, kMemBaseObject> preloadedAssets;
    bool metroEnableIndependentInputSource = false;
    bool metroEnableLowLatencyPresentationAPI = false;
    bool xboxOneDisableKinectGpuReservation = false;
    bool virtualRealitySupported = false;
    core_string cloudProjectId;
    core_string projectName;
    core_string organizationId;
    bool cloudEnabled = false;

    // Indices of GetAutoRotationAllowed.
    enum AutoRotation
    {
        kAutorotateToPortrait = 0,
        kAutorotateToPortraitUpsideDown = 1,
        kAutorotateToLandscapeRight = 2,
        kAutorotateToLandscapeLeft = 3,
    };
    // The flag of an auto-rotation index 0-3; any other index logs
    // "orientation out of range" and answers false.
    bool GetAutoRotationAllowed(int index) const;
};

class PlayerSettings : public GlobalGameManager, public PlayerSettingsFields
{
    VELMO_OBJECT_CLASS(PlayerSettings, GlobalGameManager, kClassPlayerSettings, false);

    explicit PlayerSettings(MemoryLabel label);

    // Every field to its default; names, cloud texts and the asset list empty.
    void ResetToDefaults() override;
    // m_RenderingPath into 0..3 and m_ActiveColorSpace into 0..1.
    void CheckConsistency() override;
    // Repairs the loaded values; with a graphics device sets the default cursor.
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;

    // m_ActiveColorSpace when linear colour is supported, else 0 (gamma).
    int GetDesiredColorSpace() const;
    // Hands defaultCursor and cursorHotspot to the cursor code.
    void ApplyDefaultCursor() const;

};

// The manager in context slot 0; the Ptr form answers null when none is loaded.
PlayerSettings& GetPlayerSettings();
PlayerSettings* GetPlayerSettingsPtr();
