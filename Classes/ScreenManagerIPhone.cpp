/*
 * Keeps one record of surface, screen and requested sizes and of orientation, and connects it to
 * the engine's screen manager. Requests from the engine are written into the record, and the view
 * later reports its pixel size and orientation through UpdateSurfaceSize. That call settles the
 * orientation, turns the requested size to match and sends the resulting screen size to the live
 * manager. The manager registers itself on construction, so sizes set earlier are picked up then
 * and later ones are pushed to it.
 */
#include "Classes/ScreenManagerIPhone.h"

#include <utility>

#include "Classes/DeviceInfo.h"
#include "Classes/UI/VelmoView.h"
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Settings/PlayerSettings.h"

namespace
{
IOSScreenState gState;
ScreenManagerIPhone* gManager = nullptr; // the live manager, told of every size change

// Writes the record before telling the manager. With no manager alive the size simply waits in the
// record until a constructor reads it.
void SetStateScreenSize(int width, int height)
{
    gState.screenWidth = width;
    gState.screenHeight = height;
    if (gManager != nullptr)
        gManager->SetSize(width, height);
}

ScreenManager* MakeScreenManager()
{
    return new ScreenManagerIPhone;
}
}

IOSScreenState& GetIOSScreenState()
{
    return gState;
}

void ResetIOSScreenState()
{
    gState = IOSScreenState();
    // Pushes the cleared 0 x 0 size to a live manager too, so its size does not drift from the
    // record.
    SetStateScreenSize(gState.screenWidth, gState.screenHeight);
}

ScreenManagerIPhone::ScreenManagerIPhone()
{
    // Catches up with sizes reported before this manager existed; later ones arrive through
    // gManager.
    SetSize(gState.screenWidth, gState.screenHeight);
    gManager = this;
}

ScreenManagerIPhone::~ScreenManagerIPhone()
{
    // A newer manager may have registered since. Clearing the pointer unconditionally would cut
    // that one off from size changes.
    if (gManager == this)
        gManager = nullptr;
}

void ScreenManagerIPhone::RequestResolution(int width, int height, int fullScreen, int refreshRate)
{
    ScreenManager::RequestResolution(width, height, fullScreen, refreshRate);
    gState.requestedWidth = width;
    gState.requestedHeight = height;
    // Runs after both numbers are stored, since it swaps them in place: 960 x 640 requested in
    // portrait is kept as 640 x 960.
    FitRequestedSizeToOrientation(GetRequestedOrientation());
}

// The surface follows the requested size through the view.
bool ScreenManagerIPhone::SetResolutionNow(int, int, bool, int)
{
    return true;
}

Resolution ScreenManagerIPhone::QueryCurrentResolution() const
{
    return Resolution{gState.screenWidth, gState.screenHeight, 60};
}

float ScreenManagerIPhone::GetDPI() const
{
    return VelmoGetScreenDPI();
}

void ScreenManagerIPhone::RequestOrientation(int orientation)
{
    ScreenManager::RequestOrientation(orientation);
    gState.requestedOrientation = orientation;
    // Auto-rotation is neither portrait nor landscape, so passing it on would leave the size
    // unfitted; the orientation last reported by the view stands in for it.
    FitRequestedSizeToOrientation(orientation == kAutoRotation ? gState.contentOrientation : orientation);
}

int ScreenManagerIPhone::GetScreenOrientation() const
{
    return gState.contentOrientation;
}

int GetRequestedOrientation()
{
    return gState.requestedOrientation == kAutoRotation ? gState.contentOrientation : gState.requestedOrientation;
}

bool IsAutorotating()
{
    return gState.requestedOrientation == kAutoRotation;
}

void FitRequestedSizeToOrientation(int orientation)
{
    // References into the record, so the swap below changes the stored request itself.
    int& width = gState.requestedWidth;
    int& height = gState.requestedHeight;
    // Without a full request there is nothing to turn. Square sizes and unknown orientations also
    // pass through unchanged.
    if (width < 1 || height < 1)
        return;
    const bool portrait = orientation == kPortrait || orientation == kPortraitUpsideDown;
    const bool landscape = orientation == kLandscapeRight || orientation == kLandscapeLeft;
    if ((portrait && height < width) || (landscape && width < height))
        std::swap(width, height);
}

int UpdateSurfaceSize(unsigned width, unsigned height, int orientation)
{
    gState.surfaceWidth = int(width);
    gState.surfaceHeight = int(height);
    gState.contentOrientation = orientation;
    if (orientation == kOrientationUnknown)
        return kOrientationUnknown;
    // The size outranks the reported orientation: 1024 x 768 reported as kPortrait becomes
    // kLandscapeRight. A square surface keeps what was reported.
    if (height < width)
    {
        if (orientation == kPortrait)
            gState.contentOrientation = kLandscapeRight;
        else if (orientation == kPortraitUpsideDown)
            gState.contentOrientation = kLandscapeLeft;
    }
    else if (width < height)
    {
        if (orientation == kLandscapeRight)
            gState.contentOrientation = kPortraitUpsideDown;
        else if (orientation == kLandscapeLeft)
            gState.contentOrientation = kPortrait;
    }
    // Must come before the screen size is chosen below, which reads the possibly swapped request.
    FitRequestedSizeToOrientation(gState.contentOrientation);
    // A fixed request takes on the settled orientation, while auto-rotation must stay marked as
    // such or IsAutorotating would turn false.
    if (gState.requestedOrientation != kAutoRotation)
        gState.requestedOrientation = gState.contentOrientation;
    // A request wins over the surface: 480 x 320 requested on a 640 x 960 portrait surface gives a
    // 320 x 480 screen.
    SetStateScreenSize(gState.requestedWidth > 0 ? gState.requestedWidth : gState.surfaceWidth,
                       gState.requestedHeight > 0 ? gState.requestedHeight : gState.surfaceHeight);
    return gState.contentOrientation;
}

int VelmoUpdateSurfaceSize(unsigned width, unsigned height, int orientation)
{
    return UpdateSurfaceSize(width, height, orientation);
}

// Cameras with an automatic aspect follow once the render manager exists.
void SetScreenSize(int width, int height)
{
    SetStateScreenSize(width, height);
}

void GetRequestedRenderingSize(int* outWidth, int* outHeight)
{
    // Either pointer may be null when the caller wants one value. Without a request the answer is
    // the screen size, not the surface size.
    if (outWidth != nullptr)
        *outWidth = gState.requestedWidth > 0 ? gState.requestedWidth : gState.screenWidth;
    if (outHeight != nullptr)
        *outHeight = gState.requestedHeight > 0 ? gState.requestedHeight : gState.screenHeight;
}

int IsAutorotationAllowed(int orientation)
{
    const ScreenManager* manager = GetScreenManagerPtr();
    // The range check keeps the shift between 0 and 3. Orientation 3 tests bit 2, so a mask of 5
    // (binary 0101) answers 1.
    if (manager == nullptr || orientation < 1 || orientation > 4)
        return 0;
    return (manager->GetAutorotationMask() >> (orientation - 1)) & 1;
}

std::string GetOperatingSystemDescription()
{
    const char* name = VelmoGetSystemName();
    const char* version = VelmoGetSystemVersion();
    // A null pointer must not reach std::string, so a missing name or version becomes empty text.
    return std::string(name != nullptr ? name : "") + " " + (version != nullptr ? version : "");
}

void InstallScreenServices()
{
    SetScreenManagerFactory(&MakeScreenManager);
    SetAttemptRotationCallback(&VelmoAttemptRotationToDeviceOrientation);
}

void RequestLaunchOrientation()
{
    ScreenManager* manager = GetScreenManagerPtr();
    if (manager == nullptr)
        return;
    manager->InitAutorotationFromPlayerSettings();
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Before player settings exist, the default of a freshly built PlayerSettingsFields decides.
    const int setting = settings != nullptr ? settings->defaultScreenOrientation : PlayerSettingsFields().defaultScreenOrientation;
    if (setting == 4)
        manager->RequestOrientation(kAutoRotation);
    else
        manager->RequestDefaultOrientation(setting);
}
