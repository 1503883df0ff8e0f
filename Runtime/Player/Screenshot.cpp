/*
 * Captures the main display into an image and has a worker thread write it as a PNG.
 * RequestScreenshot leaves one pending path and factor in a file-wide request;
 * CaptureRequestedScreenshot reads the device's target into an RGBA32 image, either directly or
 * tile by tile through CaptureSuperSampled, and drops the request whatever the outcome.
 * StoreScreenshotImage then passes image and path as one heap job to the store thread, which owns
 * and frees both. The request is plain shared state without a lock, while the thread is waited for
 * before each new job.
 */
#include "Runtime/Player/Screenshot.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerLoopCallbacks.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDecoding.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// The path is a heap copy, made by strdup and released by free in ClearRequest. superSize has no
// meaning while path is null.
struct ScreenshotRequest
{
    char* path = nullptr; // null: nothing pending
    int superSize = 0;
};
ScreenshotRequest s_Request;

// Made by StoreScreenshotImage, deleted by StoreScreenshot. The path is a copy, so the request can
// be freed while the store still runs.
struct StoreJob
{
    std::string path;
    Image* image;
};

ScreenshotPNGWriter s_Writer = &EncodeImagePNGToFile;
ScreenshotTextureHooks s_TextureHooks = {};

// Made on first use and destroyed with the static objects at exit (which
// joins a store still running).
Thread& StoreThread()
{
    // Named once, as it is made: a store still running reads the name.
    static Thread& thread = [] () -> Thread& {
        static Thread made;
        made.SetName("ScreenshotStore");
        return made;
    }();
    return thread;
}

void* StoreScreenshot(void* userData)
{
    StoreJob* job = static_cast<StoreJob*>(userData);
    // The PNG carries no alpha.
    job->image->Resample(job->image->GetWidth(), job->image->GetHeight(), kTexFormatRGB24, kBlitCopy);
    if (s_Writer == nullptr || !s_Writer(*job->image, job->path.c_str()))
        ErrorString("Failed to store screen shot");
    // The job is the image's last owner, so a failed write must free it too.
    delete job->image;
    delete job;
    return nullptr;
}

void ClearRequest()
{
    std::free(s_Request.path);
    s_Request.path = nullptr;
}

// Cameras are looked up by ID at each use, because a tile's canvas hooks or rendering may destroy
// one.
Camera* FindCamera(InstanceID id)
{
    return id != 0 ? ObjectCast<Camera>(DereferenceInstanceID(id)) : nullptr;
}

struct RecordedCamera
{
    InstanceID id;
    Rectf viewport;
};

// Shifts the camera's projection by a sub-pixel offset (u, v of a pixel).
void ShiftProjection(Camera& camera, float u, float v)
{
    const Rectf pixels = camera.GetPixelRect();
    // A pixel spans 2 / width of clip space, so v = -0.5 on 800 pixels gives -0.5 / 400 =
    // -0.00125. v moves the image sideways and u up or down; an empty rect gives no shift.
    const float b = pixels.width > 0.0f ? v / (pixels.width * 0.5f) : 0.0f;
    const float c = pixels.height > 0.0f ? u / (pixels.height * 0.5f) : 0.0f;
    // Reset first, or each tile's shift would be added to the previous one's.
    camera.ResetProjectionMatrix();
    Matrix4x4f projection = camera.GetProjectionMatrix();
    if (camera.GetOrthographic())
    {
        projection.Get(0, 3) -= b;
        projection.Get(1, 3) -= c;
    }
    else
    {
        // Perspective divides by -z, which turns this added term into the same -b shift the
        // orthographic branch subtracts directly.
        projection.Get(0, 2) += b;
        projection.Get(1, 2) += c;
    }
    camera.SetProjectionMatrix(projection);
}

// Renders the frame n x n times with sub-pixel shifts and interleaves the
// tiles into the result.
bool CaptureSuperSampled(GfxDevice& device, Image& result, int w, int h, int n)
{
    Image tile(w, h, kTexFormatRGBA32);
    const bool srgbWrite = device.GetSRGBWrite();

    std::vector<RecordedCamera> cameras;
    for (InstanceID id : GetRenderManager().GetOnscreenCameras())
        if (Camera* camera = FindCamera(id))
            cameras.push_back({id, camera->GetNormalizedViewportRect()});

    std::vector<ScreenshotTextureState> textures;
    int anisoMin = 0, anisoMax = 0;
    const bool hooks = s_TextureHooks.collectLoadedTextures != nullptr && s_TextureHooks.setMipMapBias != nullptr;
    if (hooks)
    {
        s_TextureHooks.collectLoadedTextures(textures);
        if (s_TextureHooks.getAnisoLimits != nullptr)
            s_TextureHooks.getAnisoLimits(anisoMin, anisoMax);
        if (s_TextureHooks.setAnisoLimits != nullptr)
            s_TextureHooks.setAnisoLimits(16, 16);
        // n = 2 lowers the bias by 2 and n = 4 by 3. Textures without a 2D mip chain are set to
        // the bias they had.
        const float lower = 1.0f + std::log2(float(n));
        for (const ScreenshotTextureState& texture : textures)
            s_TextureHooks.setMipMapBias(texture.instanceID,
                                         texture.hasMipChain2D ? texture.mipMapBias - lower : texture.mipMapBias);
    }

    bool ok = true;
    const PlayerLoopCallbacks& callbacks = GetPlayerLoopCallbacks();
    for (int i = 0; i < n && ok; ++i)
    {
        for (int j = 0; j < n && ok; ++j)
        {
            // For n = 2 the offsets are -0.5 and 0; i steps the rows and j the columns of each
            // result block.
            const float u = float(i) / float(n) - 0.5f;
            const float v = float(j) / float(n) - 0.5f;
            for (const RecordedCamera& record : cameras)
                if (Camera* camera = FindCamera(record.id))
                    ShiftProjection(*camera, u, v);
            CallPlayerLoopHook(callbacks.canvasFitToScreens);
            CallPlayerLoopHook(callbacks.canvasPlaceCameraSpace);
            CallPlayerLoopHook(callbacks.canvasWillRender);
            PlayerRenderDisplayContent(0);
            ok = device.ReadbackImage(tile, 0, 0, w, h, 0, 0);
            const int pixel = 4;
            for (int k = 0; k < h && ok; ++k)
            {
                // Pixel (l, k) of tile (i, j) lands at column l * n + j, row k * n + i: with n =
                // 2, pixel (3, 1) of tile (1, 0) goes to column 6, row 3.
                const uint8_t* source = tile.GetRowPtr(k);
                uint8_t* destination = result.GetRowPtr(k * n + i);
                for (int l = 0; l < w; ++l)
                    std::memcpy(destination + (l * n + j) * pixel, source + l * pixel, pixel);
            }
        }
    }

    // Runs after a failed readback too, since the loops end through ok and not by returning.
    if (hooks)
    {
        if (s_TextureHooks.setAnisoLimits != nullptr)
            s_TextureHooks.setAnisoLimits(anisoMin, anisoMax);
        for (const ScreenshotTextureState& texture : textures)
            s_TextureHooks.setMipMapBias(texture.instanceID, texture.mipMapBias);
    }
    for (const RecordedCamera& record : cameras)
    {
        if (Camera* camera = FindCamera(record.id))
        {
            camera->SetNormalizedViewportRect(record.viewport);
            camera->ResetProjectionMatrix();
        }
    }
    device.SetSRGBWrite(srgbWrite);
    return ok;
}
}

void RequestScreenshot(const char* path, int superSize)
{
    // A null path thus cancels a pending request.
    ClearRequest();
    if (path == nullptr)
        return;
    s_Request.path = strdup(path);
    s_Request.superSize = superSize;
}

bool IsScreenshotRequested() { return s_Request.path != nullptr; }

void CaptureRequestedScreenshot()
{
    if (s_Request.path == nullptr)
        return;
    const int n = s_Request.superSize;
    ScreenManager* screen = GetScreenManagerPtr();
    const int w = screen != nullptr ? screen->GetWidth() : 0;
    const int h = screen != nullptr ? screen->GetHeight() : 0;
    Image* image = nullptr;
    if (w > 0 && h > 0 && HasMainThreadGfxDevice())
    {
        // Presents may run on the graphics worker, which reads the real device.
        GfxDevice& device = IsExecutingGfxDeviceThread() ? GraphicsDeviceForExecution() : GetGfxDevice();
        // Factors 0, 1 and negative ones all capture at screen size; 3 on 800 x 600 makes a 2400 x
        // 1800 image.
        const int factor = n < 2 ? 1 : n;
        image = new Image(w * factor, h * factor, kTexFormatRGBA32);
        const bool ok = factor == 1 ? device.ReadbackImage(*image, 0, 0, w, h, 0, 0)
                                    : CaptureSuperSampled(device, *image, w, h, factor);
        if (!ok || image->GetImageData() == nullptr)
        {
            delete image;
            image = nullptr;
        }
    }
    if (image != nullptr)
        StoreScreenshotImage(s_Request.path, image);
    else
        ErrorString("Failed to capture screen shot");
    ClearRequest();
}

void StoreScreenshotImage(const char* path, Image* image)
{
    StoreJob* job = new StoreJob{path, image};
    Thread& thread = StoreThread();
    // One store at a time: the previous one ends first.
    thread.WaitForExit(false);
    thread.Run(&StoreScreenshot, job, 0, -1);
}

void WaitForScreenshotStore() { StoreThread().WaitForExit(true); }

void SetScreenshotPNGWriter(ScreenshotPNGWriter writer) { s_Writer = writer != nullptr ? writer : &EncodeImagePNGToFile; }

void SetScreenshotTextureHooks(const ScreenshotTextureHooks* hooks)
{
    s_TextureHooks = hooks != nullptr ? *hooks : ScreenshotTextureHooks{};
}

const ScreenshotTextureHooks& GetScreenshotTextureHooks()
{
    return s_TextureHooks;
}
