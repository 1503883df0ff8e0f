#pragma once
// The engine-wide event lists. Raisers call a list's Invoke; subscribers
// register at start-up. The record is constant-initialised (every list empty),
// so static initialisers of any module may register before main runs.
#include <cstdint>

#include "Runtime/Base/CallbackArray.h"

class AwakeQueue;
class GarbageCollectorMarker;
class Camera;
class CullResults;
class CullingParameters;
class BaseRenderer;

enum { kRendererTypeCount = 11 };

struct GlobalEventCallbacks
{
    // Lists in their fixed index order (the number is the list index).
    CallbackArray<void()> didLoadScene;                                   // 0: a loaded scene has been integrated
    CallbackArray<void()> scriptDomainEvent;                              // 1: raised nowhere in this program
    CallbackArray<void(int sceneHandle)> sceneUnloaded;                   // 2
    CallbackArray<void()> didUnloadScene;                                 // 3: objects of unloaded scenes destroyed
    CallbackArray<void()> loadingThreadWokeUp;                            // 4: raised on the loading thread
    CallbackArray<void(int sceneHandle, AwakeQueue& loadedObjects, int loadMode)> beforeSceneAwake; // 5
    CallbackArray<void(int sceneHandle, AwakeQueue& loadedObjects, int loadMode)> afterSceneAwake;  // 6
    CallbackArray<void(GarbageCollectorMarker& marker)> collectUnusedAssetRoots;                        // 7
    CallbackArray<void()> beforeSingleSceneLoad;                          // 8
    CallbackArray<void()> unused9;                                        // 9
    CallbackArray<void()> globalManagersLoaded;                           // 10
    CallbackArray<void()> beforeGraphicsDeviceCreation;                   // 11
    CallbackArray<void()> engineGraphicsInitialized;                      // 12
    CallbackArray<void()> engineShutdown;                                 // 13
    CallbackArray<void()> unused14To17[4];                                // 14-17
    CallbackArray<void(bool paused)> pauseChanged;                        // 18
    CallbackArray<void()> playerShutdown;                                 // 19
    CallbackArray<void()> unused20To21[2];                                // 20-21
    CallbackArray<void()> exitPlayMode;                                   // 22: raised nowhere in this program
    CallbackArray<void(Camera& camera)> cameraWillRender;                 // 23
    CallbackArray<void(Camera& camera)> cameraWillCull;                   // 24
    CallbackArray<void(CullResults& results, const CullingParameters& parameters)> cullingFinished; // 25
    // 26-36: list 26 + k receives the visible renderers of renderer kind k.
    CallbackArray<void(BaseRenderer** renderers, int count, Camera& camera)> visibleRenderers[kRendererTypeCount];
    // 37: raised on whichever thread logs; see LogAssert.h for the log types.
    CallbackArray<void(const char* message, const char* stackTrace, int logType, bool isMainThread)> logMessage;
    CallbackArray<void(int previousSceneHandle, int newSceneHandle)> activeSceneChanged; // 38
    CallbackArray<void(int eventKind, int deviceType)> graphicsDeviceEvent;             // 39: kind 0 initialise, 1 shut down
    // A camera renders by itself outside the frame loop (a script's render
    // call, a reflection-probe capture), after the canvas placement and
    // will-render steps and before it culls; in registration order.
    CallbackArray<void(Camera& camera)> cameraRender;                                   // 40
};

enum { kGlobalEventListCount = 41 };
static_assert(sizeof(GlobalEventCallbacks) == kGlobalEventListCount * sizeof(CallbackArray<void()>),
              "GlobalEventCallbacks must hold exactly the 41 lists");

// One record for the whole program (an inline variable), constant-initialised
// with every list empty before any static constructor runs.
inline constinit GlobalEventCallbacks g_GlobalEventCallbacks;

inline GlobalEventCallbacks& GetGlobalEventCallbacks()
{
    return g_GlobalEventCallbacks;
}
