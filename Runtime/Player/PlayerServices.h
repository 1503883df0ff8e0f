#pragma once

#include "Runtime/Base/ServiceSlots.h"

// What the player's start-up, frame and shutdown need from subsystems that
// sit above or beside it (graphics device, rendering, input, screen, script
// updates, delayed calls, scene management, platform layer). Each owner
// installs its functions at start-up; engine initialisation fills the entries
// of the engine's own subsystems (behaviour updates, delayed calls, scenes,
// destruction, batch deletion) that are still empty. Every entry may stay
// null, and the player then behaves as if that subsystem were absent: the
// step is skipped, and queries answer the neutral value written beside them.
//
// Services that exist in the core (time manager, background workers, job
// queue, memory manager, file system, persistent manager) are called
// directly, not through this table.
#include <cstdint>

class AsyncOperation;
class Object;

struct PlayerServices
{
    // --- Graphics device of the main thread. Without isDeviceValid there is
    // no device: the device checks pass and every rendering step is skipped.
    bool (*isDeviceValid)();
    bool (*recoverDevice)();               // true when usable again; null: false
    bool (*devicePresentsImmediately)();   // null: true
    void (*resetDeviceFrameStats)();
    bool (*isDeviceInsideFrame)();         // null: false
    void (*beginDeviceFrame)();
    void (*endDeviceFrame)();
    void (*presentDeviceFrame)();          // reaches the shell's present callback
    void (*clearProjectionFlip)();
    void (*deviceEndOfRender)();           // deferred releases, handle free list
    void (*makeBackBufferCurrent)();
    void (*setDeviceDisplay)(int displayIndex);
    void (*setStereoEye)(int eye);
    bool (*getSRGBWrite)();                // null: false
    void (*setSRGBWrite)(bool enabled);
    void (*beginDynamicGeometryFrame)(uint32_t renderFrame);
    void (*shaderPendingListsUpdate)();
    void (*setDeviceCleanupCode)(int code);

    // --- Rendering.
    void (*ageRendererVisibility)();
    void (*releaseUnusedTemporaryRenderTextures)(int unusedFrames);
    void (*renderOffscreenCameras)();
    void (*renderCameras)(int displayIndex);
    void (*camerasDropTemporaryRenderers)();   // batch mode: instead of rendering
    void (*dropTemporaryRenderers)();          // the renderer scene's, every frame
    void (*updateRendererTransforms)();        // pending transform changes
    void (*updateSkinnedMeshes)();
    void (*updateProceduralMaterials)();
    int (*getDisplayCount)();                  // null: 1

    // --- Script updates and delayed calls.
    void (*fixedBehaviourUpdate)();
    void (*behaviourUpdate)();
    void (*lateBehaviourUpdate)();
    void (*updateManagerUpdate)();             // the fourth behaviour list
    void (*runDelayedCalls)(int mode);         // modes 1, 2, 4, 32
    bool (*usesOnMouseEvents)();               // null: false
    void (*sendMouseEvents)();
    // "OnApplicationFocus" (bool) / "OnApplicationQuit" (isBool false) to
    // every active game object.
    void (*sendApplicationMessage)(const char* messageName, bool hasBool, bool value);

    // --- Input and screen.
    void (*inputBeginFrame)();
    void (*inputEndFrame)();
    bool (*getInputResetRequest)();            // null: false
    void (*resetInputState)();
    // The input manager's quit-requested flag. Without them the player keeps
    // the flag itself.
    bool (*getQuitRequested)();
    void (*setQuitRequested)(bool requested);
    bool (*getPointerPosition)(float* x, float* y); // null or false: unknown
    void (*clearGUIInputEvents)();
    int (*getScreenWidth)();
    int (*getScreenHeight)();
    int (*getScreenRefreshRate)();             // null: 0 (taken as 60)
    bool (*isStereoOutput)();                  // null: false
    void (*selectDisplay)(int displayIndex);
    bool (*applyRequestedResolution)();        // null: false
    void (*setCursorInsideWindow)(bool inside);
    void (*setCursorLockAllowed)(bool allowed);
    void (*setCursorShown)(bool shown);
    void (*setCursorLocked)(bool locked);

    // --- Settings managers (engine initialisation installs the loaded ones').
    int (*getVSyncCount)();                    // null: 0 (no quality settings)
    uint32_t (*getBuildSettingsEngineVersion)(); // version number; null: 0
    int (*getDesiredColorSpace)();             // null: -1

    // --- Loading and scenes.
    void (*updateAssetBundleStreams)();
    void (*executeAsyncReadCallbacks)();
    void (*clearLoadedScenes)();
    // A replacing scene load closes the on-screen keyboard first; null: none.
    void (*hideOnScreenKeyboard)();
    // Loads "level0" with "sharedassets0.assets", load mode 2; answers the
    // queued operation when asynchronous, else null after it finished.
    AsyncOperation* (*loadFirstScene)(const char* scenePath, bool asynchronous);
    const char* (*getFirstScenePath)();        // null or "": no scene path
    // Scene objects at shutdown, through the normal destroy path (scripts are
    // told); null: the object is destroyed directly.
    void (*destroyObjectChecked)(Object* object);
    void (*startBatchDeleteThread)();
    void (*stopBatchDeleteThread)();
    void (*createTemporaryRenderTexturePool)();
    void (*destroyTemporaryRenderTexturePool)();
    void (*waitForScreenshotStore)();
    void (*resetMaterialShaderCaches)();
    void (*collectScriptGarbage)();
    void (*createScreenManager)();
    void (*destroyScreenManager)();

    // --- Platform layer.
    void (*deliverPendingPlatformEvents)();
    void (*deliverQueuedSendMessages)();
    void (*dispatchQueuedGameCenterCallback)();
    void (*sendHardwareStatsReport)();
    void (*releaseHardwareStatsRequest)();
    void (*playerPrefsSave)();
    void (*shutdownInputPlatform)();
    void (*shutdownScriptRuntime)();
    void (*setTargetFrameRateCallback)(int rate); // the shell's display-link interval
    void (*platformPauseHook)();
    void (*platformFocusLostHook)();
};

VELMO_SERVICE_RECORD(PlayerServices,
                     VELMO_SLOT(PlayerServices, isDeviceValid, kSlotDevice),
                     VELMO_SLOT(PlayerServices, recoverDevice, kSlotDevice),
                     VELMO_SLOT(PlayerServices, devicePresentsImmediately, kSlotDevice),
                     VELMO_SLOT(PlayerServices, resetDeviceFrameStats, kSlotDevice),
                     VELMO_SLOT(PlayerServices, isDeviceInsideFrame, kSlotDevice),
                     VELMO_SLOT(PlayerServices, beginDeviceFrame, kSlotDevice),
                     VELMO_SLOT(PlayerServices, endDeviceFrame, kSlotDevice),
                     VELMO_SLOT(PlayerServices, presentDeviceFrame, kSlotDevice),
                     VELMO_SLOT(PlayerServices, clearProjectionFlip, kSlotDevice),
                     VELMO_SLOT(PlayerServices, deviceEndOfRender, kSlotDevice),
                     VELMO_SLOT(PlayerServices, makeBackBufferCurrent, kSlotDevice),
                     VELMO_SLOT(PlayerServices, setDeviceDisplay, kSlotDevice),
                     VELMO_SLOT(PlayerServices, setStereoEye, kSlotDevice),
                     VELMO_SLOT(PlayerServices, getSRGBWrite, kSlotDevice),
                     VELMO_SLOT(PlayerServices, setSRGBWrite, kSlotDevice),
                     VELMO_SLOT(PlayerServices, beginDynamicGeometryFrame, kSlotDevice),
                     VELMO_SLOT(PlayerServices, shaderPendingListsUpdate, kSlotEngine),
                     VELMO_SLOT(PlayerServices, setDeviceCleanupCode, kSlotDevice),
                     VELMO_SLOT(PlayerServices, ageRendererVisibility, kSlotEngine),
                     VELMO_SLOT(PlayerServices, releaseUnusedTemporaryRenderTextures, kSlotEngine),
                     VELMO_SLOT(PlayerServices, renderOffscreenCameras, kSlotEngine),
                     VELMO_SLOT(PlayerServices, renderCameras, kSlotEngine),
                     VELMO_SLOT(PlayerServices, camerasDropTemporaryRenderers, kSlotEngine),
                     VELMO_SLOT(PlayerServices, dropTemporaryRenderers, kSlotEngine),
                     VELMO_SLOT(PlayerServices, updateRendererTransforms, kSlotOptional), // not built yet
                     VELMO_SLOT(PlayerServices, updateSkinnedMeshes, kSlotEngine),
                     VELMO_SLOT(PlayerServices, updateProceduralMaterials, kSlotOptional), // no procedural-material runtime in this build
                     VELMO_SLOT(PlayerServices, getDisplayCount, kSlotOptional), // empty: one display
                     VELMO_SLOT(PlayerServices, fixedBehaviourUpdate, kSlotEngine),
                     VELMO_SLOT(PlayerServices, behaviourUpdate, kSlotEngine),
                     VELMO_SLOT(PlayerServices, lateBehaviourUpdate, kSlotEngine),
                     VELMO_SLOT(PlayerServices, updateManagerUpdate, kSlotEngine),
                     VELMO_SLOT(PlayerServices, runDelayedCalls, kSlotEngine),
                     VELMO_SLOT(PlayerServices, usesOnMouseEvents, kSlotEngine),
                     VELMO_SLOT(PlayerServices, sendMouseEvents, kSlotEngine),
                     VELMO_SLOT(PlayerServices, sendApplicationMessage, kSlotEngine),
                     VELMO_SLOT(PlayerServices, inputBeginFrame, kSlotEngine),
                     VELMO_SLOT(PlayerServices, inputEndFrame, kSlotEngine),
                     VELMO_SLOT(PlayerServices, getInputResetRequest, kSlotEngine),
                     VELMO_SLOT(PlayerServices, resetInputState, kSlotEngine),
                     VELMO_SLOT(PlayerServices, getQuitRequested, kSlotEngine),
                     VELMO_SLOT(PlayerServices, setQuitRequested, kSlotEngine),
                     VELMO_SLOT(PlayerServices, getPointerPosition, kSlotOptional), // no pointer on a touch screen: the cursor stays inside
                     VELMO_SLOT(PlayerServices, clearGUIInputEvents, kSlotEngine),
                     VELMO_SLOT(PlayerServices, getScreenWidth, kSlotHost),
                     VELMO_SLOT(PlayerServices, getScreenHeight, kSlotHost),
                     VELMO_SLOT(PlayerServices, getScreenRefreshRate, kSlotHost),
                     VELMO_SLOT(PlayerServices, isStereoOutput, kSlotHost),
                     VELMO_SLOT(PlayerServices, selectDisplay, kSlotHost),
                     VELMO_SLOT(PlayerServices, applyRequestedResolution, kSlotHost),
                     VELMO_SLOT(PlayerServices, setCursorInsideWindow, kSlotHost),
                     VELMO_SLOT(PlayerServices, setCursorLockAllowed, kSlotHost),
                     VELMO_SLOT(PlayerServices, setCursorShown, kSlotHost),
                     VELMO_SLOT(PlayerServices, setCursorLocked, kSlotHost),
                     VELMO_SLOT(PlayerServices, getVSyncCount, kSlotEngine),
                     VELMO_SLOT(PlayerServices, getBuildSettingsEngineVersion, kSlotEngine),
                     VELMO_SLOT(PlayerServices, getDesiredColorSpace, kSlotEngine),
                     VELMO_SLOT(PlayerServices, updateAssetBundleStreams, kSlotEngine),
                     VELMO_SLOT(PlayerServices, executeAsyncReadCallbacks, kSlotOptional), // not built yet
                     VELMO_SLOT(PlayerServices, clearLoadedScenes, kSlotEngine),
                     VELMO_SLOT(PlayerServices, hideOnScreenKeyboard, kSlotHost),
                     VELMO_SLOT(PlayerServices, loadFirstScene, kSlotEngine),
                     VELMO_SLOT(PlayerServices, getFirstScenePath, kSlotEngine),
                     VELMO_SLOT(PlayerServices, destroyObjectChecked, kSlotEngine),
                     VELMO_SLOT(PlayerServices, startBatchDeleteThread, kSlotEngine),
                     VELMO_SLOT(PlayerServices, stopBatchDeleteThread, kSlotEngine),
                     VELMO_SLOT(PlayerServices, createTemporaryRenderTexturePool, kSlotEngine),
                     VELMO_SLOT(PlayerServices, destroyTemporaryRenderTexturePool, kSlotEngine),
                     VELMO_SLOT(PlayerServices, waitForScreenshotStore, kSlotEngine),
                     VELMO_SLOT(PlayerServices, resetMaterialShaderCaches, kSlotOptional), // not built yet
                     VELMO_SLOT(PlayerServices, collectScriptGarbage, kSlotEngine),
                     VELMO_SLOT(PlayerServices, createScreenManager, kSlotHost),
                     VELMO_SLOT(PlayerServices, destroyScreenManager, kSlotHost),
                     VELMO_SLOT(PlayerServices, deliverPendingPlatformEvents, kSlotHost),
                     VELMO_SLOT(PlayerServices, deliverQueuedSendMessages, kSlotHost),
                     VELMO_SLOT(PlayerServices, dispatchQueuedGameCenterCallback, kSlotHost),
                     VELMO_SLOT(PlayerServices, sendHardwareStatsReport, kSlotEngine),
                     VELMO_SLOT(PlayerServices, releaseHardwareStatsRequest, kSlotEngine),
                     VELMO_SLOT(PlayerServices, playerPrefsSave, kSlotHost),
                     VELMO_SLOT(PlayerServices, shutdownInputPlatform, kSlotEngine),
                     VELMO_SLOT(PlayerServices, shutdownScriptRuntime, kSlotEngine),
                     VELMO_SLOT(PlayerServices, setTargetFrameRateCallback, kSlotHost),
                     VELMO_SLOT(PlayerServices, platformPauseHook, kSlotOptional), // not built yet
                     VELMO_SLOT(PlayerServices, platformFocusLostHook, kSlotOptional)); // nothing of the platform follows focus

// The installed services; all null until set.
PlayerServices& GetPlayerServices();
