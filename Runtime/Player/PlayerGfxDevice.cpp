#include "Runtime/Player/PlayerGfxDevice.h"

#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLESFactory.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDeviceCreation.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Textures/RingTextureUploader.h"
#include "Runtime/Utilities/CommandLine.h"

namespace
{
core_string s_UnsupportedMessage;

GfxDevice& Device()
{
    return GetGfxDevice();
}

bool IsDeviceValid() { return Device().IsValidState(); }
bool RecoverDevice() { return Device().HandleInvalidState(); }
bool PresentsImmediately() { return Device().ShouldSkipPresentAtFrameStart(); }
void ResetDeviceFrameStats() { Device().ResetFrameStats(); }
bool IsDeviceInsideFrame() { return Device().IsInsideFrame(); }
void BeginDeviceFrame() { Device().BeginFrame(); }
void EndDeviceFrame() { Device().EndFrame(); }
void PresentDeviceFrame() { Device().PresentFrameWithParams(nullptr); }
void ClearProjectionFlip() { Device().SetProjectionFlipY(false); }
void DeviceEndOfRender() { Device().EndGeometryJobFrame(); }
void SetDeviceDisplay(int display) { Device().SetActiveDisplay(display); }
void SetStereoEye(int eye) { Device().SetStereoTarget(eye); }
bool GetSRGBWrite() { return Device().GetSRGBWrite(); }
void SetSRGBWrite(bool enabled) { Device().SetSRGBWrite(enabled); }
// The dynamic VBO forgets the chunks of the frame that ended (numbered by its
// own counter, which also restarts the chunk numbering).
void BeginDynamicGeometryFrame(uint32_t) { Device().AdvanceDynamicVBOFrame(uint16_t(AdvanceDynamicVBOFrameCounter())); }
bool IsTextureUploadComplete(void* command, uint32_t fence)
{
    return IsAsyncUploadComplete(static_cast<AsyncUploadRequest*>(command), fence);
}
void SetDeviceCleanupCode(int code) { Device().SetDeviceParameter(code); }

// The render-texture code installs the real road; until then the back
// buffer's own surfaces become the targets.
void MakeBackBufferCurrent()
{
    if (GetGfxDeviceHooks().makeBackBufferCurrent != nullptr)
    {
        GetGfxDeviceHooks().makeBackBufferCurrent();
        return;
    }
    GfxDevice& device = Device();
    RenderTargetSetup setup;
    setup.color[0] = device.GetBackBufferColorSurface();
    setup.depth = device.GetBackBufferDepthSurface();
    if (setup.color[0] == nullptr)
        return;
    setup.colorCount = 1;
    device.SetRenderTargets(setup);
}

void StereoNotifyFirst(int value)
{
    if (OptionalModuleE* module = GetOptionalModuleE())
        module->StereoNotifyFirst(value);
}
void StereoNotifySecond(int value)
{
    if (OptionalModuleE* module = GetOptionalModuleE())
        module->StereoNotifySecond(value);
}
void StereoNotifyThird(int value)
{
    if (OptionalModuleE* module = GetOptionalModuleE())
        module->StereoNotifyThird(value);
}
}

static int UploadBufferSizeMB()
{
    QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrent().asyncUploadBufferSize : 4;
}

void UploadAsyncResourcesForQuality()
{
    if (!HasMainThreadGfxDevice())
        return;
    // The quality defaults until the settings are loaded.
    int timeSliceMs = 2, bufferSizeMB = 4;
    if (QualitySettings* quality = GetQualitySettingsPtr())
    {
        timeSliceMs = quality->GetCurrent().asyncUploadTimeSlice;
        bufferSizeMB = quality->GetCurrent().asyncUploadBufferSize;
    }
    Device().AsyncResourceUpload(timeSliceMs, bufferSizeMB);
}

bool PlayerInitGfxDevice()
{
    if (HasMainThreadGfxDevice())
        return true;
    // The OpenGL ES back end serves renderers 8, 11 and 17 unless another
    // factory was registered for them first.
    RegisterGfxDeviceGLESFactories();
    RegisterGfxDeviceMetalFactory();
    const int renderer = RendererForRenderingAPI(GetGfxHostServices().getSelectedRenderingAPI());
    if (!HasGfxDeviceFactory(renderer))
        return true;
    // "-threadedGfxDevice": the device client records the calls and the
    // graphics worker thread runs them on the real device.
    uint32_t flags = 0;
    if (HasCommandLineArgument("threadedGfxDevice"))
    {
        RegisterThreadedGfxDeviceCreator();
        flags |= kGfxCreateWithClient;
    }
    if (CreateGfxDevice(flags) == nullptr)
    {
        PrintfConsole("gfx device intialization failed\n");
        return false;
    }
    return true;
}

const char* GetGfxDeviceUnsupportedMessage()
{
    s_UnsupportedMessage.clear();
    if (HasMainThreadGfxDevice())
        s_UnsupportedMessage = CheckRequiredGraphicsAPI(GetGraphicsCapabilities());
    return s_UnsupportedMessage.c_str();
}

void InstallGfxDevicePlayerServices()
{
    if (!HasMainThreadGfxDevice())
        return;
    PlayerServices& services = GetPlayerServices();
    services.isDeviceValid = &IsDeviceValid;
    services.recoverDevice = &RecoverDevice;
    services.devicePresentsImmediately = &PresentsImmediately;
    services.resetDeviceFrameStats = &ResetDeviceFrameStats;
    services.isDeviceInsideFrame = &IsDeviceInsideFrame;
    services.beginDeviceFrame = &BeginDeviceFrame;
    services.endDeviceFrame = &EndDeviceFrame;
    services.presentDeviceFrame = &PresentDeviceFrame;
    services.clearProjectionFlip = &ClearProjectionFlip;
    services.deviceEndOfRender = &DeviceEndOfRender;
    services.makeBackBufferCurrent = &MakeBackBufferCurrent;
    services.setDeviceDisplay = &SetDeviceDisplay;
    services.setStereoEye = &SetStereoEye;
    services.getSRGBWrite = &GetSRGBWrite;
    services.setSRGBWrite = &SetSRGBWrite;
    services.beginDynamicGeometryFrame = &BeginDynamicGeometryFrame;
    services.setDeviceCleanupCode = &SetDeviceCleanupCode;

    LoadingHooks& loading = GetLoadingHooks();
    loading.asyncUploadTimeSlice = &UploadAsyncResourcesForQuality;
    loading.isUploadComplete = &IsTextureUploadComplete;
    // Streamed texture pixels go through the device's upload ring.
    InstallRingTextureUploader(&UploadBufferSizeMB);
    loading.getPendingTextureUpload = &GetPendingRingTextureUpload;

    GfxDeviceHooks& hooks = GetGfxDeviceHooks();
    hooks.stereoNotifyFirst = &StereoNotifyFirst;
    hooks.stereoNotifySecond = &StereoNotifySecond;
    hooks.stereoNotifyThird = &StereoNotifyThird;
}

void PlayerCleanupGfxDevice()
{
    PlayerServices& services = GetPlayerServices();
    if (services.isDeviceValid == &IsDeviceValid)
    {
        services.isDeviceValid = nullptr;
        services.recoverDevice = nullptr;
        services.devicePresentsImmediately = nullptr;
        services.resetDeviceFrameStats = nullptr;
        services.isDeviceInsideFrame = nullptr;
        services.beginDeviceFrame = nullptr;
        services.endDeviceFrame = nullptr;
        services.presentDeviceFrame = nullptr;
        services.clearProjectionFlip = nullptr;
        services.deviceEndOfRender = nullptr;
        services.makeBackBufferCurrent = nullptr;
        services.setDeviceDisplay = nullptr;
        services.setStereoEye = nullptr;
        services.getSRGBWrite = nullptr;
        services.setSRGBWrite = nullptr;
        services.beginDynamicGeometryFrame = nullptr;
        services.setDeviceCleanupCode = nullptr;
    }
    LoadingHooks& loading = GetLoadingHooks();
    if (loading.asyncUploadTimeSlice == &UploadAsyncResourcesForQuality)
    {
        loading.asyncUploadTimeSlice = nullptr;
        loading.isUploadComplete = nullptr;
    }
    if (loading.getPendingTextureUpload == &GetPendingRingTextureUpload)
        loading.getPendingTextureUpload = nullptr;
    UninstallRingTextureUploader();
    GfxDeviceHooks& hooks = GetGfxDeviceHooks();
    if (hooks.stereoNotifyFirst == &StereoNotifyFirst)
    {
        hooks.stereoNotifyFirst = nullptr;
        hooks.stereoNotifySecond = nullptr;
        hooks.stereoNotifyThird = nullptr;
    }
    DestroyMainThreadGfxDevice();
    s_UnsupportedMessage = core_string();
}
