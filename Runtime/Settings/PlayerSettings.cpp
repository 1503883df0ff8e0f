/*
 * Loads, repairs and hands out the project's player options. Transfer moves the fields between the
 * object and stored data, and InitializeAfterLoad then clamps the values that have a fixed range
 * and may pass the default cursor on. Everything outside this layer is reached through the
 * function pointers in SettingsServices; each pointer is tested for null before the call, so an
 * unset hook skips the action or counts as a missing capability. The accessors at the end look the
 * object up in its context slot and hold no state of their own.
 */
#include "Runtime/Settings/PlayerSettings.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Settings/SettingsServices.h"

namespace
{
const int kPlayerSettingsVersion = 8;
const FieldMetaFlags kHotspotFlags = 0x200000;

// Values outside the range go to the nearer end: with 0 to 3, -1 gives 0 and 7 gives 3. The caller
// must pass low no greater than high.
int Clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}
}

// The name is built on the first call and kept in a static, so later calls return the same pointer
// without building it again.
const char* TextureReference::GetTypeString()
{
    static const char* const name = MakePPtrTypeName("Texture2D");
    return name;
}

// The stored order differs from the enum order: kOthers has index 0 in memory but is transferred
// last. Reordering these calls to match the enum would change the stored layout.
template<class TransferFunction>
void AspectRatios::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(enabled[k4by3], "4:3");
    transfer.Transfer(enabled[k5by4], "5:4");
    transfer.Transfer(enabled[k16by10], "16:10");
    transfer.Transfer(enabled[k16by9], "16:9");
    transfer.Transfer(enabled[kOthers], "Others");
    transfer.Align();
}

PlayerSettings::PlayerSettings(MemoryLabel label)
    : GlobalGameManager(label)
{
}

// Assigns just the PlayerSettingsFields part from a fresh temporary, so the GlobalGameManager part
// keeps its state. The initializers in the struct are the one source of defaults; a field added
// there is reset here without further code.
void PlayerSettings::ResetToDefaults()
{
    static_cast<PlayerSettingsFields&>(*this) = PlayerSettingsFields();
}

void PlayerSettings::CheckConsistency()
{
    m_RenderingPath = Clamp(m_RenderingPath, 0, 3);
    m_ActiveColorSpace = Clamp(m_ActiveColorSpace, 0, 1);
}

void PlayerSettings::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // The loader wakes global managers without a consistency pass.
    CheckConsistency();
    // The cursor is applied for a real load when a graphics device is reported. The null test must
    // come before the call in this condition, because the hook may be unset.
    const SettingsServices& services = GetSettingsServices();
    if (mode == kAwakeFromLoad && services.hasMainThreadGraphicsDevice != nullptr && services.hasMainThreadGraphicsDevice())
        ApplyDefaultCursor();
}

bool PlayerSettingsFields::GetAutoRotationAllowed(int index) const
{
    switch (index)
    {
        case kAutorotateToPortrait: return allowedAutorotateToPortrait;
        case kAutorotateToPortraitUpsideDown: return allowedAutorotateToPortraitUpsideDown;
        case kAutorotateToLandscapeRight: return allowedAutorotateToLandscapeRight;
        case kAutorotateToLandscapeLeft: return allowedAutorotateToLandscapeLeft;
        default:
            ErrorString("orientation out of range");
            return false;
    }
}

// An unset hook counts as no linear support, so a stored 1 is then answered as 0. The stored value
// itself stays unchanged.
int PlayerSettings::GetDesiredColorSpace() const
{
    const SettingsServices& services = GetSettingsServices();
    const bool linearSupported = services.supportsLinearColor != nullptr && services.supportsLinearColor();
    return linearSupported ? m_ActiveColorSpace : 0;
}

// Passes the texture on as an instance ID, so no texture class is needed here. An ID of 0, the
// default, is handed over like any other.
void PlayerSettings::ApplyDefaultCursor() const
{
    const SettingsServices& services = GetSettingsServices();
    if (services.setDefaultCursor != nullptr)
        services.setDefaultCursor(defaultCursor.instanceID, cursorHotspot);
}

// One function serves every transfer type, so the order of the calls and the Align calls between
// them are part of the stored layout. Adding, moving or removing one affects data that is already
// stored.
template<class TransferFunction>
void PlayerSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kPlayerSettingsVersion);
    TRANSFER(AndroidProfiler);
    transfer.Align();
    TRANSFER(defaultScreenOrientation);
    TRANSFER(targetDevice);
    TRANSFER(useOnDemandResources);
    transfer.Align();
    TRANSFER(accelerometerFrequency);
    transfer.Align();
    TRANSFER(companyName);
    TRANSFER(productName);
    TRANSFER(defaultCursor);
    transfer.Transfer(cursorHotspot, "cursorHotspot", kHotspotFlags);
    TRANSFER(m_VirtualRealitySplashScreen);
    TRANSFER(defaultScreenWidth);
    TRANSFER(defaultScreenHeight);
    TRANSFER(defaultScreenWidthWeb);
    TRANSFER(defaultScreenHeightWeb);
    TRANSFER(m_RenderingPath);
    TRANSFER(m_MobileRenderingPath);
    TRANSFER(m_ActiveColorSpace);
    TRANSFER(m_MTRendering);
    TRANSFER(m_MobileMTRendering);
    TRANSFER(m_Stereoscopic3D);
    transfer.Align();
    TRANSFER(iosShowActivityIndicatorOnLoading);
    TRANSFER(androidShowActivityIndicatorOnLoading);
    TRANSFER(iosAppInBackgroundBehavior);
    TRANSFER(displayResolutionDialog);
    TRANSFER(iosAllowHTTPDownload);
    TRANSFER(allowedAutorotateToPortrait);
    TRANSFER(allowedAutorotateToPortraitUpsideDown);
    TRANSFER(allowedAutorotateToLandscapeRight);
    TRANSFER(allowedAutorotateToLandscapeLeft);
    TRANSFER(useOSAutorotation);
    TRANSFER(use32BitDisplayBuffer);
    TRANSFER(disableDepthAndStencilBuffers);
    transfer.Align();
    TRANSFER(defaultIsFullScreen);
    TRANSFER(defaultIsNativeResolution);
    TRANSFER(runInBackground);
    TRANSFER(captureSingleScreen);
    // These two stored names contain spaces and so cannot be member names, which is why they are
    // spelled out.
    transfer.Transfer(overrideIPodMusic, "Override IPod Music");
    transfer.Transfer(prepareIOSForRecording, "Prepare IOS For Recording");
    TRANSFER(submitAnalytics);
    TRANSFER(usePlayerLog);
    TRANSFER(bakeCollisionMeshes);
    TRANSFER(forceSingleInstance);
    TRANSFER(resizableWindow);
    TRANSFER(gpuSkinning);
    TRANSFER(xboxPIXTextureCapture);
    TRANSFER(xboxEnableAvatar);
    TRANSFER(xboxEnableKinect);
    TRANSFER(xboxEnableKinectAutoTracking);
    TRANSFER(xboxEnableFitness);
    TRANSFER(visibleInBackground);
    TRANSFER(allowFullscreenSwitch);
    transfer.Align();
    TRANSFER(macFullscreenMode);
    TRANSFER(d3d9FullscreenMode);
    TRANSFER(d3d11FullscreenMode);
    transfer.Align();
    TRANSFER(xboxSpeechDB);
    TRANSFER(xboxEnableHeadOrientation);
    transfer.Align();
    TRANSFER(xboxEnableGuest);
    transfer.Align();
    TRANSFER(xboxEnablePIXSampling);
    transfer.Align();
    TRANSFER(n3dsDisableStereoscopicView);
    TRANSFER(n3dsEnableSharedListOpt);
    TRANSFER(n3dsEnableVSync);
    TRANSFER(uiUse16BitDepthBuffer);
    TRANSFER(ignoreAlphaClear);
    transfer.Align();
    TRANSFER(xboxOneResolution);
    TRANSFER(ps3SplashScreen);
    TRANSFER(videoMemoryForVertexBuffers);
    TRANSFER(psp2PowerMode);
    TRANSFER(psp2AcquireBGM);
    transfer.Align();
    TRANSFER(wiiUTVResolution);
    TRANSFER(wiiUGamePadMSAA);
    TRANSFER(wiiUSupportsNunchuk);
    TRANSFER(wiiUSupportsClassicController);
    TRANSFER(wiiUSupportsBalanceBoard);
    TRANSFER(wiiUSupportsMotionPlus);
    TRANSFER(wiiUSupportsProController);
    TRANSFER(wiiUAllowScreenCapture);
    transfer.Align();
    TRANSFER(wiiUControllerCount);
    TRANSFER(m_SupportedAspectRatios);
    TRANSFER(bundleIdentifier);
    TRANSFER(bundleVersion);
    TRANSFER(preloadedAssets);
    TRANSFER(metroEnableIndependentInputSource);
    TRANSFER(metroEnableLowLatencyPresentationAPI);
    TRANSFER(xboxOneDisableKinectGpuReservation);
    transfer.Align();
    TRANSFER(virtualRealitySupported);
    transfer.Align();
    TRANSFER(cloudProjectId);
    TRANSFER(projectName);
    TRANSFER(organizationId);
    TRANSFER(cloudEnabled);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(PlayerSettings)

PlayerSettings& GetPlayerSettings()
{
    // Dereferences without a test, so a manager must be loaded; callers that may run without one
    // use the Ptr form.
    return *GetPlayerSettingsPtr();
}

PlayerSettings* GetPlayerSettingsPtr()
{
    // The cast is unchecked and relies on this slot holding a PlayerSettings object.
    return static_cast<PlayerSettings*>(GetManagerFromContext(kPlayerSettingsSlot));
}
