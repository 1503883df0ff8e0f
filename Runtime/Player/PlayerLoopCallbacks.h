#pragma once
// The frame hooks of modules that are optional at build time. One static
// record of 44 function pointers, all null at load. A module writes its
// entries once during its start-up; nothing clears them. Callers read an
// entry, test it for null and call it, so an absent module costs one test.
// Main thread only.

typedef void (*PlayerLoopHook)();
typedef void (*PlayerLoopDisplayHook)(int displayIndex);

struct PlayerLoopCallbacks
{
    // In table order; the comment says who fills the entry in this engine.
    PlayerLoopHook afterMouseEvents;            // 1  nobody
    PlayerLoopHook afterUpdateDelayedCalls;     // 2  nobody
    PlayerLoopHook physicsFixedStep;            // 3  3D physics
    PlayerLoopHook physicsInterpolate;          // 4  3D physics
    PlayerLoopHook timeScaleZero;               // 5  3D physics
    PlayerLoopHook physicsClothUpdate;          // 6  3D physics
    PlayerLoopHook physicsFetchPoses;           // 7  3D physics, first fixed step only
    PlayerLoopHook physics2DInterpolate;        // 8  2D physics
    PlayerLoopHook physics2DFixedStep;          // 9  2D physics
    PlayerLoopHook legacyAnimationUnused;       // 10 legacy animation; never called
    PlayerLoopHook legacyAnimationUpdate;       // 11 legacy animation
    PlayerLoopHook canvasWorldSpace;            // 12 canvases
    PlayerLoopHook canvasCameraSpace;           // 13 canvases
    PlayerLoopDisplayHook canvasRenderOverlays; // 14 canvases, per display
    PlayerLoopHook canvasFitToScreens;          // 15 canvases
    PlayerLoopHook canvasPlaceCameraSpace;      // 16 canvases
    PlayerLoopHook canvasWillRender;            // 17 canvases
    PlayerLoopHook frameBeginSecond;            // 18 nobody
    PlayerLoopHook frameBeginFirst;             // 19 nobody
    PlayerLoopHook textCacheUpdate;             // 20 text rendering
    PlayerLoopHook particlesUpdate;             // 21 particles
    PlayerLoopHook particlesLateUpdate;         // 22 particles
    PlayerLoopHook afterAudioUpdate;            // 23 nobody
    PlayerLoopHook directorAfterUpdate;         // 24 director stage 2
    PlayerLoopHook directorAfterLateUpdate;     // 25 director stage 5
    PlayerLoopHook directorAfterFixedBehaviour; // 26 director stage 0
    PlayerLoopHook directorBeforeAnimation;     // 27 director stage 3
    PlayerLoopHook directorAfterAnimation;      // 28 director stage 4
    PlayerLoopHook directorAfterFixedPhysics;   // 29 director stage 1
    PlayerLoopHook directorBeforeRender;        // 30 director stage 6
    PlayerLoopHook directorBeginFrame;          // 31 director
    PlayerLoopHook directorFixedStep;           // 32 director
    PlayerLoopHook windUpdate;                  // 33 tree wind
    PlayerLoopHook giUpdate;                    // 34 realtime GI
    PlayerLoopHook afterDeviceCheckFirst;       // 35 nobody
    PlayerLoopHook afterDeviceCheckSecond;      // 36 nobody
    PlayerLoopHook afterNetworkUpdate;          // 37 nobody
    PlayerLoopHook afterFixedAnimation;         // 38 nobody
    PlayerLoopHook lateUpdateFirst;             // 39 nobody
    PlayerLoopHook afterRecursionGuard;         // 40 nobody
    PlayerLoopHook lateUpdateSecond;            // 41 nobody
    PlayerLoopHook endOfFrame;                  // 42 nobody
    PlayerLoopDisplayHook guiRepaint;           // 43 immediate-mode GUI, per display
    PlayerLoopHook guiInputEvents;              // 44 immediate-mode GUI
};

enum { kPlayerLoopCallbackCount = 44 };
static_assert(sizeof(PlayerLoopCallbacks) == kPlayerLoopCallbackCount * sizeof(PlayerLoopHook),
              "PlayerLoopCallbacks must hold exactly the 44 hooks");

// Constant-initialised (all null) before any static constructor runs.
inline constinit PlayerLoopCallbacks g_PlayerLoopCallbacks = {};

inline PlayerLoopCallbacks& GetPlayerLoopCallbacks()
{
    return g_PlayerLoopCallbacks;
}

// Calls a hook when it is set.
inline void CallPlayerLoopHook(PlayerLoopHook hook)
{
    if (hook != nullptr)
        hook();
}
inline void CallPlayerLoopHook(PlayerLoopDisplayHook hook, int displayIndex)
{
    if (hook != nullptr)
        hook(displayIndex);
}
