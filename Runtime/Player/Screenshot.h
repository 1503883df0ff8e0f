#pragma once
// Screen shots of the main display: a pending request (path and super-size
// factor) is captured during the next present, after the frame is resolved,
// from the device's current target; the PNG is written on a worker thread so
// the frame never waits for encoding or file output.
#include <vector>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"

class Image;
class ImageReference;

// Replaces a pending request. factor below 2 captures at screen size.
void RequestScreenshot(const char* path, int superSize);
bool IsScreenshotRequested();
// Captures the pending request (nothing without one) and clears it.
void CaptureRequestedScreenshot();
// Hands an RGBA32 image (owned from here on) to the store thread, after the
// store before it has ended.
void StoreScreenshotImage(const char* path, Image* image);
// Returns once a store in progress has written its file; at once when none runs.
void WaitForScreenshotStore();

// The PNG writer the store thread uses (image, path) -> written; null
// restores the engine's PNG file writer. Tests install doubles.
typedef bool (*ScreenshotPNGWriter)(const ImageReference& image, const char* path);
void SetScreenshotPNGWriter(ScreenshotPNGWriter writer);

// What a super-sampled capture needs of the loaded textures: they keep full
// detail (lower mip bias, full anisotropy) while the tiles render. Installed
// by the texture code; without it textures are left alone.
struct ScreenshotTextureState
{
    InstanceID instanceID;
    float mipMapBias;
    bool hasMipChain2D; // two-dimensional with more than one mip level
};
struct ScreenshotTextureHooks
{
    void (*collectLoadedTextures)(std::vector<ScreenshotTextureState>& out);
    // Sets the bias and re-applies the sampler settings; false when the
    // texture no longer exists.
    bool (*setMipMapBias)(InstanceID texture, float bias);
    void (*getAnisoLimits)(int& minimum, int& maximum);
    void (*setAnisoLimits)(int minimum, int maximum);
};

VELMO_SERVICE_RECORD(ScreenshotTextureHooks,
                     VELMO_SLOT(ScreenshotTextureHooks, collectLoadedTextures, kSlotOptional), // empty: super-size shots keep texture sampling as it is
                     VELMO_SLOT(ScreenshotTextureHooks, setMipMapBias, kSlotOptional), // empty: super-size shots keep texture sampling as it is
                     VELMO_SLOT(ScreenshotTextureHooks, getAnisoLimits, kSlotOptional), // empty: super-size shots keep texture sampling as it is
                     VELMO_SLOT(ScreenshotTextureHooks, setAnisoLimits, kSlotOptional)); // empty: super-size shots keep texture sampling as it is
void SetScreenshotTextureHooks(const ScreenshotTextureHooks* hooks);
const ScreenshotTextureHooks& GetScreenshotTextureHooks();
