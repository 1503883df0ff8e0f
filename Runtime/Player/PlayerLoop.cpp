#include "Runtime/Player/PlayerLoop.h"

#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GameObjects/GameObjectsTypes.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Threads/Clock.h"
#include "Runtime/Threads/Thread.h"

namespace
{
bool s_InsidePlayerLoop = false;
bool s_BackgroundJobQueueStarted = false;
bool s_RenderedNotPresented = false;
bool s_Presented = false;
int s_TargetFrameRate = -1;
uint32_t s_RenderFrame = 0;
PlayerPresentHook s_PresentHook = nullptr;
PlayerFrameTimings s_FrameTimings = {};

// Delayed-call modes of the frame.
enum
{
    kRunFixedFrameRate = 1,
    kRunDynamicFrameRate = 2,
    kRunStartupFrame = 4,
    kEndOfFrame = 32,
};

const int kTemporaryRenderTextureUnusedFrames = 15;

// Adds the ticks spent in its scope to one frame-timing field.
class TimedStep
{
public:
    explicit TimedStep(uint64_t& field) : m_Field(field), m_Start(GetCurrentTicks()) {}
    ~TimedStep() { m_Field += GetCurrentTicks() - m_Start; }

private:
    uint64_t& m_Field;
    uint64_t m_Start;
};

// Clears the recursion guard on every return of the frame.
class RecursionGuardScope
{
public:
    RecursionGuardScope() { s_InsidePlayerLoop = true; }
    ~RecursionGuardScope() { s_InsidePlayerLoop = false; }
};

PlayerServices& Services()
{
    return GetPlayerServices();
}

bool HasDevice()
{
    return Services().isDeviceValid != nullptr;
}

// A device that exists and answers valid. Without a device nothing renders.
bool IsDeviceUsable()
{
    return HasDevice() && Services().isDeviceValid();
}

// The frame goes on unless a device exists, is invalid and cannot recover.
bool EnsureDeviceForFrame()
{
    if (!HasDevice() || Services().isDeviceValid())
        return true;
    return Services().recoverDevice != nullptr && Services().recoverDevice();
}

void RunDelayedCalls(int mode)
{
    TimedStep timed(s_FrameTimings.delayedCallTime);
    if (Services().runDelayedCalls != nullptr)
        Services().runDelayedCalls(mode);
}

void CallService(void (*service)())
{
    if (service != nullptr)
        service();
}

void CheckPointerInsideScreen()
{
    PlayerServices& services = Services();
    if (services.setCursorInsideWindow == nullptr || services.getPointerPosition == nullptr)
        return;
    float x = 0.0f, y = 0.0f;
    if (!services.getPointerPosition(&x, &y))
        return;
    const float width = services.getScreenWidth != nullptr ? float(services.getScreenWidth()) : 0.0f;
    const float height = services.getScreenHeight != nullptr ? float(services.getScreenHeight()) : 0.0f;
    services.setCursorInsideWindow(x >= 0.0f && y >= 0.0f && x <= width && y <= height);
}

void FrameUpdateNetworkManagers()
{
    for (int slot : {kNetworkManagerSlot, kMasterServerInterfaceSlot})
    {
        if (GameManager* manager = ObjectCast<GameManager>(GetManagerFromContext(slot)))
            manager->FrameUpdate();
    }
}

void ObserveFrame(PlayerLoopFrameObserver* frameObserver)
{
    if (frameObserver != nullptr)
        frameObserver->OnFrameStep();
}
}

void PlayerLoop(bool batchMode, bool performRendering, PlayerLoopFrameObserver* frameObserver)
{
    PlayerLoopCallbacks& hooks = GetPlayerLoopCallbacks();
    PlayerServices& services = Services();

    // 1. Time. The optional frame-rate module may decline the update.
    OptionalModuleD* frameRateModule = GetOptionalModuleD();
    if (frameRateModule == nullptr || frameRateModule->WantsTimeUpdate() || frameRateModule->WantsFrameRateUpdate())
        UpdateTargetFrameRate();

    // 2. One slice of asynchronous texture and mesh uploading.
    if (GetLoadingHooks().asyncUploadTimeSlice != nullptr)
        GetLoadingHooks().asyncUploadTimeSlice();

    // 3.
    CallPlayerLoopHook(hooks.frameBeginFirst);
    CallPlayerLoopHook(hooks.frameBeginSecond);

    // 4. A nested frame would run every subsystem inside a half-done one.
    if (s_InsidePlayerLoop)
    {
        ErrorString("An abnormal situation has occurred: the PlayerLoop internal function has been called recursively. "
                    "Please contact Customer Support with a sample project so that we can reproduce the problem and "
                    "troubleshoot it.");
        return;
    }
    RecursionGuardScope guard;

    // 5.
    CallPlayerLoopHook(hooks.afterRecursionGuard);

    // 6.
    if (!EnsureDeviceForFrame())
    {
        WarningString("Skipped frame because GfxDevice is in invalid state (device lost)");
        return;
    }

    // 7.
    const bool presentsImmediately =
        services.devicePresentsImmediately == nullptr || services.devicePresentsImmediately();

    // 8.
    CallPlayerLoopHook(hooks.afterDeviceCheckFirst);
    CallPlayerLoopHook(hooks.afterDeviceCheckSecond);

    // 9. The first frame makes the background worker queue.
    GetBackgroundJobQueue().ExecuteMainThreadJobs();
    s_BackgroundJobQueueStarted = true;

    // 10.
    if (!batchMode)
        CheckPointerInsideScreen();
    const bool playing = IsGamePlaying();
    if (!presentsImmediately)
    {
        if (!batchMode && s_RenderedNotPresented)
            PlayerPresentFrame();
        CallService(services.resetDeviceFrameStats);
    }

    // 11.
    CallService(services.updateAssetBundleStreams);
    GetPreloadManager().Update();

    // 12.
    if (performRendering)
        CallService(services.ageRendererVisibility);

    // 13.
    if (services.releaseUnusedTemporaryRenderTextures != nullptr)
        services.releaseUnusedTemporaryRenderTextures(kTemporaryRenderTextureUnusedFrames);
    CallPlayerLoopHook(hooks.textCacheUpdate);
    CallPlayerLoopHook(hooks.canvasFitToScreens);

    // 14.
    if (playing)
        CallService(services.inputBeginFrame);

    // 15.
    RunDelayedCalls(kRunStartupFrame);

    // 16.
    TimeManager* timeManager = GetTimeManagerPtr();
    if (timeManager != nullptr && std::fabs(timeManager->GetTimeScale()) <= 0.000001f)
        CallPlayerLoopHook(hooks.timeScaleZero);

    // 17, 18.
    CallService(services.deliverPendingPlatformEvents);
    CallService(services.executeAsyncReadCallbacks);

    // 19.
    CallPlayerLoopHook(hooks.directorBeginFrame);

    // 20. Fixed steps.
    int fixedSteps = 0;
    while (timeManager != nullptr && timeManager->StepFixedTime())
    {
        if (playing)
        {
            CallPlayerLoopHook(hooks.directorFixedStep);
            if (fixedSteps == 0)
                CallPlayerLoopHook(hooks.physicsFetchPoses);
            if (IAudio* audio = GetIAudio())
                audio->FixedUpdate();
            {
                TimedStep timed(s_FrameTimings.fixedBehaviourTime);
                CallService(services.fixedBehaviourUpdate);
                CallPlayerLoopHook(hooks.directorAfterFixedBehaviour);
            }
            {
                TimedStep timed(s_FrameTimings.animationTime);
                CallPlayerLoopHook(hooks.legacyAnimationUpdate);
            }
            CallPlayerLoopHook(hooks.afterFixedAnimation);
            {
                TimedStep timed(s_FrameTimings.fixedPhysicsTime);
                CallPlayerLoopHook(hooks.physicsFixedStep);
                CallPlayerLoopHook(hooks.physics2DFixedStep);
            }
            CallPlayerLoopHook(hooks.directorAfterFixedPhysics);
            RunDelayedCalls(kRunFixedFrameRate);
        }
        ++fixedSteps;
    }

    // 21.
    s_FrameTimings.fixedUpdateCount = fixedSteps;
    if (playing)
    {
        CallPlayerLoopHook(hooks.physicsInterpolate);
        CallPlayerLoopHook(hooks.physics2DInterpolate);
    }

    // 22.
    const bool inputResetBefore = services.getInputResetRequest != nullptr && services.getInputResetRequest();

    // 23-25.
    CallPlayerLoopHook(hooks.guiInputEvents);
    if (playing && services.usesOnMouseEvents != nullptr && services.usesOnMouseEvents())
        CallService(services.sendMouseEvents);
    CallPlayerLoopHook(hooks.afterMouseEvents);
    CallPlayerLoopHook(hooks.windUpdate);

    // 26.
    {
        TimedStep timed(s_FrameTimings.behaviourTime);
        CallService(services.behaviourUpdate);
        CallPlayerLoopHook(hooks.directorAfterUpdate);
    }

    // 27.
    RunDelayedCalls(kRunDynamicFrameRate);
    CallPlayerLoopHook(hooks.afterUpdateDelayedCalls);

    // 28.
    if (playing)
    {
        {
            TimedStep timed(s_FrameTimings.animationTime);
            CallPlayerLoopHook(hooks.directorBeforeAnimation);
            CallPlayerLoopHook(hooks.legacyAnimationUpdate);
            CallPlayerLoopHook(hooks.directorAfterAnimation);
        }
        FrameUpdateNetworkManagers();
        CallPlayerLoopHook(hooks.afterNetworkUpdate);
    }

    // 29.
    CallPlayerLoopHook(hooks.particlesUpdate);

    // 30.
    {
        TimedStep timed(s_FrameTimings.behaviourTime);
        CallService(services.lateBehaviourUpdate);
        CallPlayerLoopHook(hooks.lateUpdateFirst);
        CallPlayerLoopHook(hooks.lateUpdateSecond);
        CallPlayerLoopHook(hooks.directorAfterLateUpdate);
    }

    // 31.
    RunDelayedCalls(kRunDynamicFrameRate);

    // 32.
    CallPlayerLoopHook(hooks.canvasFitToScreens);
    CallPlayerLoopHook(hooks.canvasPlaceCameraSpace);
    CallPlayerLoopHook(hooks.canvasWillRender);

    // 33.
    if (IAudio* audio = GetIAudio())
        audio->Update();
    CallPlayerLoopHook(hooks.afterAudioUpdate);

    // 34, 35.
    if (performRendering && IsDeviceUsable())
        CallPlayerLoopHook(hooks.physicsClothUpdate);
    CallPlayerLoopHook(hooks.particlesLateUpdate);

    // 36.
    CallService(services.updateProceduralMaterials);

    // 37.
    if (IParticleSystem* particles = GetIParticleSystem())
        particles->FrameCompletion();
    CallService(services.updateRendererTransforms);
    CallPlayerLoopHook(hooks.giUpdate);

    // 38.
    ObserveFrame(frameObserver);

    // 39.
    {
        TimedStep timed(s_FrameTimings.skinningTime);
        if (performRendering && IsDeviceUsable())
            CallService(services.updateSkinnedMeshes);
    }

    // 40, 41.
    CallService(services.deliverQueuedSendMessages);
    CallService(services.updateManagerUpdate);
    ObserveFrame(frameObserver);

    // 42.
    if (performRendering && IsDeviceUsable())
    {
        if (IAudio* audio = GetIAudio())
            audio->AfterSkinning();
        CallPlayerLoopHook(hooks.directorBeforeRender);
    }

    // 43.
    CallPlayerLoopHook(hooks.canvasWorldSpace);
    ExecuteOneMainThreadJobGroup();
    CallPlayerLoopHook(hooks.canvasCameraSpace);

    // 44.
    if (performRendering)
    {
        TimedStep timed(s_FrameTimings.renderTime);
        if (batchMode)
            CallService(services.camerasDropTemporaryRenderers);
        else
            PlayerRender(false);
        PlayerEndOfFrame();
        if (!batchMode)
        {
            if (HasDevice())
                CallService(services.endDeviceFrame);
            PresentFrameIfNeeded(presentsImmediately ? 1 : 0);
        }
    }

    // 45.
    CallService(services.dropTemporaryRenderers);
    if (services.applyRequestedResolution != nullptr && services.applyRequestedResolution())
    {
        s_RenderedNotPresented = false;
        s_Presented = false;
    }

    // 46, 47.
    CallService(services.inputEndFrame);
    CallService(services.clearGUIInputEvents);
    CallService(services.shaderPendingListsUpdate);
    if (!inputResetBefore && services.getInputResetRequest != nullptr && services.getInputResetRequest())
        CallService(services.resetInputState);

    // 48-50.
    MemoryManager::FrameMaintenance(false);
    CallService(services.dispatchQueuedGameCenterCallback);
    ++s_RenderFrame;
    if (services.beginDynamicGeometryFrame != nullptr)
        services.beginDynamicGeometryFrame(s_RenderFrame);

    // 51.
    if (presentsImmediately)
        CallService(services.resetDeviceFrameStats);
}

void PlayerRender(bool presentNow)
{
    PlayerServices& services = Services();
    // Without a device there is nothing to draw into.
    if (!HasDevice())
        return;
    while (!services.isDeviceValid())
    {
        if (services.recoverDevice == nullptr || !services.recoverDevice())
        {
            WarningString("Skipped rendering frame because GfxDevice is in invalid state (device lost)");
            return;
        }
    }

    CallService(services.renderOffscreenCameras);
    CallService(services.makeBackBufferCurrent);
    if (services.isDeviceInsideFrame == nullptr || !services.isDeviceInsideFrame())
        CallService(services.beginDeviceFrame);

    const int displayCount = services.getDisplayCount != nullptr ? services.getDisplayCount() : 1;
    // Only the main display renders.
    for (int display = 0; display < displayCount && display == 0; ++display)
    {
        if (services.selectDisplay != nullptr)
            services.selectDisplay(display);
        if (services.setDeviceDisplay != nullptr)
            services.setDeviceDisplay(display);
        if (services.renderCameras != nullptr)
            services.renderCameras(display);
        CallPlayerLoopHook(GetPlayerLoopCallbacks().canvasRenderOverlays, display);
        if (services.isStereoOutput != nullptr && services.isStereoOutput() && services.setStereoEye != nullptr)
        {
            for (int eye = 0; eye < 2; ++eye)
            {
                services.setStereoEye(eye);
                PlayerRenderGUI(display);
            }
            services.setStereoEye(0);
        }
        else
            PlayerRenderGUI(display);
    }

    CallService(services.deviceEndOfRender);
    CallService(services.makeBackBufferCurrent);
    s_RenderedNotPresented = true;

    if (presentNow)
    {
        CallService(services.endDeviceFrame);
        CallService(services.clearProjectionFlip);
        CallService(services.presentDeviceFrame);
        s_RenderedNotPresented = false;
    }
    if (services.selectDisplay != nullptr)
        services.selectDisplay(0);
}

void PlayerRenderGUI(int displayIndex)
{
    PlayerServices& services = Services();
    const bool srgbWrite = services.getSRGBWrite != nullptr && services.getSRGBWrite();
    if (services.setSRGBWrite != nullptr)
        services.setSRGBWrite(false);
    CallPlayerLoopHook(GetPlayerLoopCallbacks().guiRepaint, displayIndex);
    if (services.setSRGBWrite != nullptr)
        services.setSRGBWrite(srgbWrite);
}

void PlayerEndOfFrame()
{
    RunDelayedCalls(kEndOfFrame);
    CallPlayerLoopHook(GetPlayerLoopCallbacks().endOfFrame);
}

void PlayerPresentFrame()
{
    PlayerServices& services = Services();
    if (s_PresentHook != nullptr)
        s_PresentHook(1);
    if (HasDevice())
    {
        CallService(services.clearProjectionFlip);
        CallService(services.presentDeviceFrame);
    }
    s_RenderedNotPresented = false;
    if (s_PresentHook != nullptr)
        s_PresentHook(0);
    s_FrameTimings = PlayerFrameTimings{};
}

void PresentFrameIfNeeded(int presentsImmediately)
{
    if (presentsImmediately == 1 || (presentsImmediately == 0 && !s_Presented))
        PlayerPresentFrame();
    s_Presented = true;
}

void UpdateTargetFrameRate()
{
    PlayerServices& services = Services();
    const int vSyncCount = services.getVSyncCount != nullptr ? services.getVSyncCount() : 0;
    const float rate = CalculateTargetFrameRate(vSyncCount);
    TimeManager* timeManager = GetTimeManagerPtr();
    if (timeManager == nullptr)
        return;
    timeManager->SetTargetFrameRateField(vSyncCount >= 1 ? int(rate) : 0);
    timeManager->Update();
}

float CalculateTargetFrameRate(int vSyncCount)
{
    float rate;
    if (vSyncCount >= 1)
    {
        PlayerServices& services = Services();
        int refreshRate = services.getScreenRefreshRate != nullptr ? services.getScreenRefreshRate() : 0;
        if (refreshRate <= 0)
            refreshRate = 60;
        rate = float(refreshRate) / float(vSyncCount);
    }
    else
        rate = float(s_TargetFrameRate);
    if (rate <= 0.0f || rate > 1000.0f)
        rate = 1000.0f;
    return rate;
}

int GetTargetFrameRate()
{
    return s_TargetFrameRate;
}

void SetTargetFrameRate(int rate)
{
    s_TargetFrameRate = rate;
    if (GetPlayerServices().setTargetFrameRateCallback != nullptr)
        GetPlayerServices().setTargetFrameRateCallback(rate);
}

void SleepFrameTick()
{
    Thread::Sleep(0.01);
}

const PlayerFrameTimings& GetPlayerFrameTimings()
{
    return s_FrameTimings;
}

void SetPlayerPresentHook(PlayerPresentHook hook)
{
    s_PresentHook = hook;
}

uint32_t GetPlayerRenderFrameCount()
{
    return s_RenderFrame;
}

bool WasBackgroundJobQueueStarted()
{
    return s_BackgroundJobQueueStarted;
}
