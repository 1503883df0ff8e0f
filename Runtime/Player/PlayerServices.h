#pragma once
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

// The installed services; all null until set.
PlayerServices& GetPlayerServices();
