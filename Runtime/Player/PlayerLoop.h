#pragma once
// One engine frame on the main thread: time, fixed steps, script updates,
// animation, audio, particles, canvases, rendering, presentation and the
// end-of-frame housekeeping. Optional modules join through the hooks of
// PlayerLoopCallbacks; subsystems outside the core through PlayerServices.
// Both are skipped when empty.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceStats.h" // PlayerFrameTimings

// Called twice per frame when given to PlayerLoop.
class PlayerLoopFrameObserver
{
public:
    virtual ~PlayerLoopFrameObserver() {}
    virtual void OnFrameStep() = 0;
};

// One frame. The shell passes (false, true, null).
void PlayerLoop(bool batchMode, bool performRendering, PlayerLoopFrameObserver* frameObserver);

// Renders the cameras and GUI of the main display.
void PlayerRender(bool presentNow);
// One display's cameras, canvas overlays and GUI, as the render step draws
// them (screen-shot tiles draw the same).
void PlayerRenderDisplayContent(int display);
void PlayerRenderGUI(int displayIndex);
// End-of-frame delayed calls (mode 32) and hook.
void PlayerEndOfFrame();
// Presents through the device and clears the frame timings.
void PlayerPresentFrame();
// 1 presents; 0 presents only when nothing was presented since the last
// resolution change; other values present nothing.
void PresentFrameIfNeeded(int presentsImmediately);

// Frame rate for the time manager, then the time manager's update.
void UpdateTargetFrameRate();
// vSyncCount >= 1: screen refresh rate (60 when unknown) / vSyncCount; else
// the target frame rate. 0 or less, or above 1000, gives 1000.
float CalculateTargetFrameRate(int vSyncCount);
int GetTargetFrameRate();
// Also tells the shell, so its display-link interval follows.
void SetTargetFrameRate(int rate);

const PlayerFrameTimings& GetPlayerFrameTimings();

// Called with 1 before and 0 after each present; unset in the player.
typedef void (*PlayerPresentHook)(int beforePresent);
void SetPlayerPresentHook(PlayerPresentHook hook);
