/*
 * Runs one frame as a fixed table of phases that share one Frame record, and holds the render,
 * present and frame-rate functions those phases use. PlayerLoop walks the table in order and stops
 * at the first phase that returns false. The engine's subsystems are reached through tables of
 * hooks and services, and a service that is not set has its step skipped. File-level variables
 * carry what outlives a frame: the recursion guard, whether a rendered image still waits to be
 * shown, and the timings. They are unlocked, so the frame has to stay on one thread.
 */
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
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/ParticleSystem/ParticlesModule.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/Threads/Clock.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/WWW/WWW.h"

namespace
{
// Set by EnterFrame and cleared by RecursionGuardRelease.
bool s_InsidePlayerLoop = false;
bool s_BackgroundJobQueueStarted = false;
// True from the end of PlayerRender until the image is presented or a resolution change drops it.
// A device that presents late shows such an image at the start of the next frame.
bool s_RenderedNotPresented = false;
// False until the first pass through PresentFrameIfNeeded, and again after a resolution change.
// While false, even a device that presents late gets its image shown in the frame that rendered
// it.
bool s_Presented = false;
// As the scripts set it; zero or less means no limit of their own, which CalculateTargetFrameRate
// turns into 1000.
int s_TargetFrameRate = -1;
uint32_t s_RenderFrame = 0;
PlayerPresentHook s_PresentHook = nullptr;
// The times add up until PlayerPresentFrame clears them; the fixed step count is overwritten by
// each frame's RunFixedSteps.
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
    // Adding rather than assigning lets several scopes share a field: behaviourTime gets both the
    // update and the late update, animationTime each fixed step and the frame's own update.
    explicit TimedStep(uint64_t& field) : m_Field(field), m_Start(GetCurrentTicks()) {}
    ~TimedStep() { m_Field += GetCurrentTicks() - m_Start; }

private:
    // Stays valid across the clearing in PlayerPresentFrame, which assigns to the same object.
    uint64_t& m_Field;
    uint64_t m_Start;
};

PlayerServices& Services()
{
    return GetPlayerServices();
}

bool HasDevice()
{
    // The device's service slots are emptied before it is destroyed, so a filled slot stands for
    // an existing device.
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
    // The recovery's own answer is taken here; PlayerRender asks the device again before it draws.
    return Services().recoverDevice != nullptr && Services().recoverDevice();
}

void RunDelayedCalls(int mode)
{
    TimedStep timed(s_FrameTimings.delayedCallTime);
    if (Services().runDelayedCalls != nullptr)
        Services().runDelayedCalls(mode);
}

void CallLoopService(void (*service)())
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
    // Without a pointer position the window keeps the state it was last told.
    if (!services.getPointerPosition(&x, &y))
        return;
    const float width = services.getScreenWidth != nullptr ? float(services.getScreenWidth()) : 0.0f;
    const float height = services.getScreenHeight != nullptr ? float(services.getScreenHeight()) : 0.0f;
    // The edges count as inside: on an 800 by 600 screen (800, 600) is inside and (801, 600) is
    // not. A missing size service gives 0, which leaves only the origin inside.
    services.setCursorInsideWindow(x >= 0.0f && y >= 0.0f && x <= width && y <= height);
}

void FrameUpdateNetworkManagers()
{
    for (int slot : {kNetworkManagerSlot, kMasterServerInterfaceSlot})
    {
        // A slot that holds no game manager is passed over.
        if (GameManager* manager = ObjectCast<GameManager>(GetManagerFromContext(slot)))
            manager->FrameUpdate();
    }
}

void ObserveFrame(PlayerLoopFrameObserver* frameObserver)
{
    // Called twice in a full frame, before skinning and after the update manager, and the observer
    // is optional.
    if (frameObserver != nullptr)
        frameObserver->OnFrameStep();
}

// What the phases of one frame share. Values the frame reads once are read
// by the phase where the frame has always read them.
struct Frame
{
    // PlayerLoop fills this record by position, so adding or moving a member means changing the
    // initialiser there too.
    bool batchMode;
    bool performRendering;
    PlayerLoopFrameObserver* frameObserver;
    // References to the live tables, so a hook or service changed by one phase is seen by the
    // phases after it.
    PlayerLoopCallbacks& hooks;
    PlayerServices& services;
    // True only in the frame that set s_InsidePlayerLoop, which keeps a refused nested frame from
    // clearing the outer frame's guard.
    bool holdsRecursionGuard;
    // Valid from CheckDevice on; earlier phases must not read it.
    bool presentsImmediately;
    // Read once in TrackPointerAndPresentPending, so play starting or stopping in mid-frame cannot
    // run only half of the playing work.
    bool playing;
    // Null until NotifyTimeScaleZero reads it, and after that too when there is no time manager;
    // RunFixedSteps then takes no step.
    TimeManager* timeManager;
    bool inputResetBefore;
};

// A phase of the frame; false ends the frame there.
typedef bool (*FramePhase)(Frame& frame);

bool UpdateTime(Frame&)
{
    // This phase and the next two come before EnterFrame and CheckDevice, so time, uploads and the
    // begin hooks also run in a frame that is then refused or skipped.
    UpdateTargetFrameRate();
    return true;
}

// One slice of asynchronous texture and mesh uploading.
bool UploadAssetsTimeSlice(Frame&)
{
    if (GetLoadingHooks().asyncUploadTimeSlice != nullptr)
        GetLoadingHooks().asyncUploadTimeSlice();
    return true;
}

bool BeginFrameHooks(Frame& frame)
{
    CallPlayerLoopHook(frame.hooks.frameBeginFirst);
    CallPlayerLoopHook(frame.hooks.frameBeginSecond);
    return true;
}

// A nested frame would run every subsystem inside a half-done one.
bool EnterFrame(Frame& frame)
{
    if (s_InsidePlayerLoop)
    {
        ErrorString("An abnormal situation has occurred: the PlayerLoop internal function has been called recursively. "
                    "Please contact Customer Support with a sample project so that we can reproduce the problem and "
                    "troubleshoot it.");
        // holdsRecursionGuard is still false here, so leaving the nested frame does not release
        // the outer one.
        return false;
    }
    s_InsidePlayerLoop = true;
    frame.holdsRecursionGuard = true;
    CallPlayerLoopHook(frame.hooks.afterRecursionGuard);
    return true;
}

// A lost device that cannot recover skips the frame.
bool CheckDevice(Frame& frame)
{
    // Returning false drops all that follows, scripts and input included, and not just the
    // rendering. A player without a device passes this check.
    if (!EnsureDeviceForFrame())
    {
        WarningString("Skipped frame because GfxDevice is in invalid state (device lost)");
        return false;
    }
    // A missing service counts as presenting immediately.
    frame.presentsImmediately =
        frame.services.devicePresentsImmediately == nullptr || frame.services.devicePresentsImmediately();
    CallPlayerLoopHook(frame.hooks.afterDeviceCheckFirst);
    CallPlayerLoopHook(frame.hooks.afterDeviceCheckSecond);
    return true;
}

// The first frame makes the background worker queue.
bool RunBackgroundMainThreadJobs(Frame&)
{
    GetBackgroundJobQueue().ExecuteMainThreadJobs();
    s_BackgroundJobQueueStarted = true;
    return true;
}

// A device that presents late shows the frame rendered last time now.
bool TrackPointerAndPresentPending(Frame& frame)
{
    if (!frame.batchMode)
        CheckPointerInsideScreen();
    frame.playing = IsGamePlaying();
    if (!frame.presentsImmediately)
    {
        // Presenting has to come before this frame renders, or the waiting image would be drawn
        // over without being shown.
        if (!frame.batchMode && s_RenderedNotPresented)
            PlayerPresentFrame();
        // Late-presenting devices start their statistics here, after the present; the others do so
        // in the frame's last phase.
        CallLoopService(frame.services.resetDeviceFrameStats);
    }
    return true;
}

bool UpdateStreamingAndPreloading(Frame& frame)
{
    CallLoopService(frame.services.updateAssetBundleStreams);
    GetPreloadManager().Update();
    return true;
}

bool AgeRendererVisibility(Frame& frame)
{
    if (frame.performRendering)
        CallLoopService(frame.services.ageRendererVisibility);
    return true;
}

bool ReleaseRenderTexturesAndFitCanvases(Frame& frame)
{
    if (frame.services.releaseUnusedTemporaryRenderTextures != nullptr)
        frame.services.releaseUnusedTemporaryRenderTextures(kTemporaryRenderTextureUnusedFrames);
    CallPlayerLoopHook(frame.hooks.textCacheUpdate);
    CallPlayerLoopHook(frame.hooks.canvasFitToScreens);
    return true;
}

bool BeginInputFrame(Frame& frame)
{
    if (frame.playing)
        CallLoopService(frame.services.inputBeginFrame);
    return true;
}

bool RunStartupDelayedCalls(Frame&)
{
    // There is no first-frame test: calls queued in this mode get their turn here in every frame.
    RunDelayedCalls(kRunStartupFrame);
    return true;
}

// The time manager is read here for the rest of the frame.
bool NotifyTimeScaleZero(Frame& frame)
{
    frame.timeManager = GetTimeManagerPtr();
    // The tolerance catches a scale that is almost zero from arithmetic: 0.0000005 counts as
    // stopped, a slow motion of 0.01 does not.
    if (frame.timeManager != nullptr && std::fabs(frame.timeManager->GetTimeScale()) <= 0.000001f)
        CallPlayerLoopHook(frame.hooks.timeScaleZero);
    return true;
}

bool DeliverPlatformEventsAndReads(Frame& frame)
{
    CallLoopService(frame.services.deliverPendingPlatformEvents);
    CallLoopService(frame.services.executeAsyncReadCallbacks);
    return true;
}

bool BeginDirectorFrame(Frame& frame)
{
    CallPlayerLoopHook(frame.hooks.directorBeginFrame);
    return true;
}

// Every due fixed step; the work runs only while playing, the steps are counted always.
bool RunFixedSteps(Frame& frame)
{
    PlayerLoopCallbacks& hooks = frame.hooks;
    int fixedSteps = 0;
    // A frame may take no step or several. Stepping goes on while not playing, so due steps are
    // used up instead of piling up until play resumes.
    while (frame.timeManager != nullptr && frame.timeManager->StepFixedTime())
    {
        if (frame.playing)
        {
            CallPlayerLoopHook(hooks.directorFixedStep);
            // The poses are fetched once, ahead of the frame's first step; later steps in the same
            // frame skip it.
            if (fixedSteps == 0)
                CallPlayerLoopHook(hooks.physicsFetchPoses);
            if (IAudio* audio = GetIAudio())
                audio->FixedUpdate();
            {
                // Behaviours and animation run ahead of the physics step, so what they change is
                // in place when this same step is simulated.
                TimedStep timed(s_FrameTimings.fixedBehaviourTime);
                CallLoopService(frame.services.fixedBehaviourUpdate);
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
            // Last in the step, so calls waiting for a fixed step find the physics already done.
            RunDelayedCalls(kRunFixedFrameRate);
        }
        ++fixedSteps;
    }
    s_FrameTimings.fixedUpdateCount = fixedSteps;
    return true;
}

bool InterpolatePhysics(Frame& frame)
{
    // Runs even when no fixed step was due, because bodies must keep moving smoothly in frames
    // that fall between two steps.
    if (frame.playing)
    {
        CallPlayerLoopHook(frame.hooks.physicsInterpolate);
        CallPlayerLoopHook(frame.hooks.physics2DInterpolate);
    }
    return true;
}

// The input reset request is sampled before the frame's input is handled, so
// a request made during the frame resets the input at its end.
bool DispatchInputEvents(Frame& frame)
{
    // EndInputFrame compares this sample with the request's state at the end of the frame.
    frame.inputResetBefore = frame.services.getInputResetRequest != nullptr && frame.services.getInputResetRequest();
    CallPlayerLoopHook(frame.hooks.guiInputEvents);
    if (frame.playing && frame.services.usesOnMouseEvents != nullptr && frame.services.usesOnMouseEvents())
        CallLoopService(frame.services.sendMouseEvents);
    CallPlayerLoopHook(frame.hooks.afterMouseEvents);
    return true;
}

bool UpdateWind(Frame& frame)
{
    CallPlayerLoopHook(frame.hooks.windUpdate);
    return true;
}

bool UpdateBehaviours(Frame& frame)
{
    TimedStep timed(s_FrameTimings.behaviourTime);
    // Not tied to frame.playing, unlike the fixed update and the animation; the service is called
    // in every frame that gets here.
    CallLoopService(frame.services.behaviourUpdate);
    CallPlayerLoopHook(frame.hooks.directorAfterUpdate);
    return true;
}

bool RunDelayedCallsAfterUpdate(Frame& frame)
{
    // The same mode runs again after the late update, so calls that became due in between need not
    // wait for the next frame.
    RunDelayedCalls(kRunDynamicFrameRate);
    CallPlayerLoopHook(frame.hooks.afterUpdateDelayedCalls);
    return true;
}

// Continuations waiting for web requests (coroutines, the statistics report)
// run on the main thread once their request is done.
bool DeliverWebRequestResults(Frame&)
{
    RunWWWDoneCalls();
    return true;
}

bool UpdateAnimationAndNetwork(Frame& frame)
{
    if (!frame.playing)
        return true;
    {
        TimedStep timed(s_FrameTimings.animationTime);
        CallPlayerLoopHook(frame.hooks.directorBeforeAnimation);
        // The same hook as in the fixed steps: while playing, a frame with 3 fixed steps calls it
        // 4 times.
        CallPlayerLoopHook(frame.hooks.legacyAnimationUpdate);
        CallPlayerLoopHook(frame.hooks.directorAfterAnimation);
    }
    FrameUpdateNetworkManagers();
    CallPlayerLoopHook(frame.hooks.afterNetworkUpdate);
    return true;
}

bool UpdateParticles(Frame& frame)
{
    CallPlayerLoopHook(frame.hooks.particlesUpdate);
    return true;
}

bool UpdateLateBehaviours(Frame& frame)
{
    TimedStep timed(s_FrameTimings.behaviourTime);
    CallLoopService(frame.services.lateBehaviourUpdate);
    CallPlayerLoopHook(frame.hooks.lateUpdateFirst);
    CallPlayerLoopHook(frame.hooks.lateUpdateSecond);
    CallPlayerLoopHook(frame.hooks.directorAfterLateUpdate);
    return true;
}

bool RunDelayedCallsAfterLateUpdate(Frame&)
{
    RunDelayedCalls(kRunDynamicFrameRate);
    return true;
}

bool PrepareCanvases(Frame& frame)
{
    // Fitted a second time in the frame, now that the update and late update scripts have run and
    // may have changed cameras or canvases.
    CallPlayerLoopHook(frame.hooks.canvasFitToScreens);
    CallPlayerLoopHook(frame.hooks.canvasPlaceCameraSpace);
    CallPlayerLoopHook(frame.hooks.canvasWillRender);
    return true;
}

bool UpdateAudio(Frame& frame)
{
    if (IAudio* audio = GetIAudio())
        audio->Update();
    CallPlayerLoopHook(frame.hooks.afterAudioUpdate);
    return true;
}

// Cloth needs a usable device; late particles run regardless.
bool UpdateClothAndLateParticles(Frame& frame)
{
    // Validity is asked anew in each phase that needs it, since the device can be lost in the
    // middle of a frame.
    if (frame.performRendering && IsDeviceUsable())
        CallPlayerLoopHook(frame.hooks.physicsClothUpdate);
    CallPlayerLoopHook(frame.hooks.particlesLateUpdate);
    return true;
}

bool UpdateProceduralMaterials(Frame& frame)
{
    CallLoopService(frame.services.updateProceduralMaterials);
    return true;
}

bool CompleteParticlesAndRendererTransforms(Frame& frame)
{
    // Particle work is finished before the renderer transforms are updated and before anything is
    // drawn.
    if (IParticleSystem* particles = GetIParticleSystem())
        particles->FrameCompletion();
    CallLoopService(frame.services.updateRendererTransforms);
    CallPlayerLoopHook(frame.hooks.giUpdate);
    return true;
}

bool ObserveBeforeSkinning(Frame& frame)
{
    ObserveFrame(frame.frameObserver);
    return true;
}

bool UpdateSkinnedMeshes(Frame& frame)
{
    TimedStep timed(s_FrameTimings.skinningTime);
    if (frame.performRendering && IsDeviceUsable())
        CallLoopService(frame.services.updateSkinnedMeshes);
    return true;
}

bool DeliverMessagesAndUpdateManager(Frame& frame)
{
    CallLoopService(frame.services.deliverQueuedSendMessages);
    CallLoopService(frame.services.updateManagerUpdate);
    ObserveFrame(frame.frameObserver);
    return true;
}

bool PrepareRender(Frame& frame)
{
    // Audio and director work tied to rendering is left out when nothing will be drawn.
    if (frame.performRendering && IsDeviceUsable())
    {
        if (IAudio* audio = GetIAudio())
            audio->AfterSkinning();
        CallPlayerLoopHook(frame.hooks.directorBeforeRender);
    }
    return true;
}

bool UpdateCanvasesAndMainThreadJobs(Frame& frame)
{
    CallPlayerLoopHook(frame.hooks.canvasWorldSpace);
    ExecuteOneMainThreadJobGroup();
    CallPlayerLoopHook(frame.hooks.canvasCameraSpace);
    return true;
}

// Batch mode renders nothing and presents nothing; it only drops the
// cameras' temporary renderers.
bool RenderAndPresent(Frame& frame)
{
    // Leaving here also skips PlayerEndOfFrame, so calls that wait for the end of the frame do not
    // run in a frame without rendering.
    if (!frame.performRendering)
        return true;
    TimedStep timed(s_FrameTimings.renderTime);
    if (frame.batchMode)
        CallLoopService(frame.services.camerasDropTemporaryRenderers);
    else
        PlayerRender(false);
    // Comes between rendering and presenting, so end-of-frame calls still find the finished image
    // in the back buffer. Their time counts in both delayedCallTime and renderTime.
    PlayerEndOfFrame();
    if (!frame.batchMode)
    {
        // The device frame opened in PlayerRender is closed before the image is presented.
        if (HasDevice())
            CallLoopService(frame.services.endDeviceFrame);
        PresentFrameIfNeeded(frame.presentsImmediately ? 1 : 0);
    }
    return true;
}

// A resolution change means nothing was rendered or presented at the new size.
bool ApplyRequestedResolution(Frame& frame)
{
    CallLoopService(frame.services.dropTemporaryRenderers);
    if (frame.services.applyRequestedResolution != nullptr && frame.services.applyRequestedResolution())
    {
        // An image of the old size must not be shown at the next frame's start, and clearing
        // s_Presented makes the next rendered frame appear at once.
        s_RenderedNotPresented = false;
        s_Presented = false;
    }
    return true;
}

bool EndInputFrame(Frame& frame)
{
    CallLoopService(frame.services.inputEndFrame);
    CallLoopService(frame.services.clearGUIInputEvents);
    CallLoopService(frame.services.shaderPendingListsUpdate);
    // Only a request that appeared since the sample resets the input: false then and true now
    // does, true at both times does not.
    if (!frame.inputResetBefore && frame.services.getInputResetRequest != nullptr && frame.services.getInputResetRequest())
        CallLoopService(frame.services.resetInputState);
    return true;
}

bool FrameMaintenance(Frame& frame)
{
    MemoryManager::FrameMaintenance(false);
    CallLoopService(frame.services.dispatchQueuedGameCenterCallback);
    // Counted up before use, so the first frame passes 1. The counter is unsigned and wraps to 0
    // after its largest value.
    ++s_RenderFrame;
    if (frame.services.beginDynamicGeometryFrame != nullptr)
        frame.services.beginDynamicGeometryFrame(s_RenderFrame);
    return true;
}

bool ResetDeviceFrameStats(Frame& frame)
{
    // The counterpart of the reset in TrackPointerAndPresentPending; depending on the device, one
    // of the two runs in a complete frame.
    if (frame.presentsImmediately)
        CallLoopService(frame.services.resetDeviceFrameStats);
    return true;
}

// The frame, in order. Hooks and services keep their places within it; the
// player tests pin the resulting call order.
const FramePhase kFramePhases[] = {
    &UpdateTime,
    &UploadAssetsTimeSlice,
    &BeginFrameHooks,
    &EnterFrame,
    &CheckDevice,
    &RunBackgroundMainThreadJobs,
    &TrackPointerAndPresentPending,
    &UpdateStreamingAndPreloading,
    &AgeRendererVisibility,
    &ReleaseRenderTexturesAndFitCanvases,
    &BeginInputFrame,
    &RunStartupDelayedCalls,
    &NotifyTimeScaleZero,
    &DeliverPlatformEventsAndReads,
    &BeginDirectorFrame,
    &RunFixedSteps,
    &InterpolatePhysics,
    &DispatchInputEvents,
    &UpdateWind,
    &UpdateBehaviours,
    &RunDelayedCallsAfterUpdate,
    &DeliverWebRequestResults,
    &UpdateAnimationAndNetwork,
    &UpdateParticles,
    &UpdateLateBehaviours,
    &RunDelayedCallsAfterLateUpdate,
    &PrepareCanvases,
    &UpdateAudio,
    &UpdateClothAndLateParticles,
    &UpdateProceduralMaterials,
    &CompleteParticlesAndRendererTransforms,
    &ObserveBeforeSkinning,
    &UpdateSkinnedMeshes,
    &DeliverMessagesAndUpdateManager,
    &PrepareRender,
    &UpdateCanvasesAndMainThreadJobs,
    &RenderAndPresent,
    &ApplyRequestedResolution,
    &EndInputFrame,
    &FrameMaintenance,
    &ResetDeviceFrameStats,
};

// Clears the recursion guard on every way out of a frame that took it.
class RecursionGuardRelease
{
public:
    explicit RecursionGuardRelease(const Frame& frame) : m_Frame(frame) {}
    ~RecursionGuardRelease()
    {
        // Without this test, a refused nested frame would open the guard while the outer frame is
        // still running.
        if (m_Frame.holdsRecursionGuard)
            s_InsidePlayerLoop = false;
    }

private:
    const Frame& m_Frame;
};
}

void PlayerLoop(bool batchMode, bool performRendering, PlayerLoopFrameObserver* frameObserver)
{
    Frame frame{batchMode, performRendering, frameObserver, GetPlayerLoopCallbacks(), Services(), false, false, false,
                nullptr, false};
    // Declared after frame, so it is destroyed first and can still read it on each way out, early
    // returns included.
    RecursionGuardRelease release(frame);
    for (FramePhase phase : kFramePhases)
    {
        if (!phase(frame))
            return;
    }
}

namespace
{
const int kMaxDeviceRecoveriesPerRender = 3;
// Reported once while the device stays stuck; a valid device re-arms it.
bool s_StuckDeviceReported = false;
}

// Draws the main display and leaves the image in the back buffer. The frame loop passes false and
// presents later; with true the image is shown before returning.
void PlayerRender(bool presentNow)
{
    PlayerServices& services = Services();
    // Without a device there is nothing to draw into.
    if (!HasDevice())
        return;
    // A device that answers "recovered" but stays invalid is not retried for ever.
    for (int attempt = 0; !services.isDeviceValid(); ++attempt)
    {
        // A recovery that fails ends the attempt at once and warns each time; only the stuck case
        // below warns once.
        if (services.recoverDevice == nullptr || !services.recoverDevice())
        {
            WarningString("Skipped rendering frame because GfxDevice is in invalid state (device lost)");
            return;
        }
        // With a limit of 3, attempts 0, 1 and 2 each recover the device; if it is still invalid
        // after the third, the frame is given up.
        if (attempt + 1 >= kMaxDeviceRecoveriesPerRender && !services.isDeviceValid())
        {
            if (!s_StuckDeviceReported)
                WarningString("Skipped rendering frame because GfxDevice stays in invalid state after recovering");
            s_StuckDeviceReported = true;
            return;
        }
    }
    s_StuckDeviceReported = false;

    CallLoopService(services.renderOffscreenCameras);
    CallLoopService(services.makeBackBufferCurrent);
    // The offscreen cameras above may have opened the device frame already, and it must not be
    // opened twice. Without the query it counts as not open.
    if (services.isDeviceInsideFrame == nullptr || !services.isDeviceInsideFrame())
        CallLoopService(services.beginDeviceFrame);

    // A count of 0 draws no display, while the steps around the loop still run; a count of 3 draws
    // display 0 alone.
    const int displayCount = services.getDisplayCount != nullptr ? services.getDisplayCount() : 1;
    // Only the main display renders.
    for (int display = 0; display < displayCount && display == 0; ++display)
    {
        if (services.selectDisplay != nullptr)
            services.selectDisplay(display);
        if (services.setDeviceDisplay != nullptr)
            services.setDeviceDisplay(display);
        PlayerRenderDisplayContent(display);
    }

    CallLoopService(services.deviceEndOfRender);
    // Again, since the cameras may have left another render target current.
    CallLoopService(services.makeBackBufferCurrent);
    s_RenderedNotPresented = true;

    if (presentNow)
    {
        // This path bypasses PlayerPresentFrame: the present hook is not called and the frame
        // timings are not cleared.
        CallLoopService(services.endDeviceFrame);
        CallLoopService(services.clearProjectionFlip);
        CallLoopService(services.presentDeviceFrame);
        s_RenderedNotPresented = false;
    }
    // Code that runs after rendering finds the main display selected.
    if (services.selectDisplay != nullptr)
        services.selectDisplay(0);
}

void PlayerRenderDisplayContent(int display)
{
    PlayerServices& services = Services();
    if (services.renderCameras != nullptr)
        services.renderCameras(display);
    // The order is the stacking: overlay canvases cover the cameras' image, and the GUI covers
    // both.
    CallPlayerLoopHook(GetPlayerLoopCallbacks().canvasRenderOverlays, display);
    if (services.isStereoOutput != nullptr && services.isStereoOutput() && services.setStereoEye != nullptr)
    {
        // Only the GUI is repeated for each eye; the cameras and overlays above are called once.
        // Eye 0 is selected again afterwards, so later drawing does not stay on the second eye.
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

void PlayerRenderGUI(int displayIndex)
{
    PlayerServices& services = Services();
    const bool srgbWrite = services.getSRGBWrite != nullptr && services.getSRGBWrite();
    // The GUI is drawn with sRGB conversion off, and the state read above is put back so that
    // later drawing is not affected. If that state cannot be read, false is put back.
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
    // The hook brackets the present, 1 before and 0 after, and is called even without a device.
    if (s_PresentHook != nullptr)
        s_PresentHook(1);
    if (HasDevice())
    {
        CallLoopService(services.clearProjectionFlip);
        CallLoopService(services.presentDeviceFrame);
    }
    s_RenderedNotPresented = false;
    if (s_PresentHook != nullptr)
        s_PresentHook(0);
    // Cleared after the hook's second call, which can therefore still read the timings gathered
    // since the last present.
    s_FrameTimings = PlayerFrameTimings{};
}

void PresentFrameIfNeeded(int presentsImmediately)
{
    // With 0, the first frame presents at once because s_Presented is false. The second frame's
    // image is kept and shown at the start of the third. With 1, each call presents; other values
    // present nothing.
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
    // The time manager holds whole frames: 75 Hz with a vSync count of 2 gives 37.5, stored as 37.
    // Without vSync the field is 0.
    timeManager->SetTargetFrameRateField(vSyncCount >= 1 ? int(rate) : 0);
    // Comes after the rate is set, so this frame's time update already uses it.
    timeManager->Update();
}

float CalculateTargetFrameRate(int vSyncCount)
{
    float rate;
    if (vSyncCount >= 1)
    {
        PlayerServices& services = Services();
        int refreshRate = services.getScreenRefreshRate != nullptr ? services.getScreenRefreshRate() : 0;
        // Some screens report no refresh rate; 60 stands in for it.
        if (refreshRate <= 0)
            refreshRate = 60;
        rate = float(refreshRate) / float(vSyncCount);
    }
    else
        rate = float(s_TargetFrameRate);
    // Keeps the result above 0 and at most 1000: the default of -1 gives 1000, as does 2000, while
    // 60 Hz at a vSync count of 2 stays 30.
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
    // Stored unchecked, and the callback gets the same raw number, negative ones included; the
    // range is applied when the rate is calculated.
    s_TargetFrameRate = rate;
    if (GetPlayerServices().setTargetFrameRateCallback != nullptr)
        GetPlayerServices().setTargetFrameRateCallback(rate);
}

const PlayerFrameTimings& GetPlayerFrameTimings()
{
    // Refers to the live record, so a caller that wants to keep the values past the next present
    // has to copy them.
    return s_FrameTimings;
}

void SetPlayerPresentHook(PlayerPresentHook hook)
{
    // There is one hook: a new one replaces the old, and null removes it.
    s_PresentHook = hook;
}

bool WasBackgroundJobQueueStarted()
{
    // Once true it stays true, as nothing here sets it back.
    return s_BackgroundJobQueueStarted;
}
