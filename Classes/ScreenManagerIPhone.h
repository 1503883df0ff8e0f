#pragma once
// The engine's screen manager on this platform: the view decides the screen
// size and orientation and reports them (UpdateSurfaceSize); the engine's
// orientation request becomes state the shell polls every repaint; a
// requested rendering size is fitted to the orientation; the sleep timeout is
// the application's idle timer. One process-wide record. Main thread only.
#include <string>

#include "Runtime/Screen/ScreenManager.h"

struct IOSScreenState
{
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    int requestedWidth = -1; // 0 or less: none
    int requestedHeight = -1;
    int contentOrientation = 0;
    int requestedOrientation = 0; // 5: auto-rotation
};

class ScreenManagerIPhone final : public ScreenManager
{
public:
    // Takes the record's screen size and follows it from then on.
    ScreenManagerIPhone();
    ~ScreenManagerIPhone() override;
    void RequestResolution(int width, int height, int fullScreen, int refreshRate) override;
    bool SetResolutionNow(int width, int height, bool fullScreen, int refreshRate) override;
    Resolution QueryCurrentResolution() const override;
    float GetDPI() const override;
    void RequestOrientation(int orientation) override;
    int GetScreenOrientation() const override;
};

// The record (tests read and reset it).
IOSScreenState& GetIOSScreenState();
void ResetIOSScreenState();

// The resolved orientation while auto-rotating, else the requested one.
int GetRequestedOrientation();
bool IsAutorotating();
// The view's pixel size and orientation; answers the orientation that fits
// the size (0 for an unknown orientation, which changes nothing else).
int UpdateSurfaceSize(unsigned width, unsigned height, int orientation);
void SetScreenSize(int width, int height);
void GetRequestedRenderingSize(int* outWidth, int* outHeight);
// Bit (orientation - 1) of the screen manager's autorotation mask.
int IsAutorotationAllowed(int orientation);
void FitRequestedSizeToOrientation(int orientation);
// "<system name> <system version>".
std::string GetOperatingSystemDescription();

// The shell-side name of UpdateSurfaceSize.
int VelmoUpdateSurfaceSize(unsigned width, unsigned height, int orientation);

// Installs this manager as the engine's screen manager (its answers to the
// player are wired with the shell's services, VelmoInterface.cpp).
void InstallScreenServices();
// Launch: the autorotation mask from the player settings, then auto-rotation
// (defaultScreenOrientation 4) or the default orientation.
void RequestLaunchOrientation();
