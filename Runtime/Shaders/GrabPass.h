#pragma once
// Grab passes copy what the current camera rendered so far into a temporary
// render texture and publish it as a global shader texture. Unnamed grabs
// copy every time; named ones once per camera rendering.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Rect.h"

class Texture;
struct ShaderPassContext;

namespace Prismal
{
class Pass;
}

// The camera rendering now, as a grab sees it.
struct GrabPassCamera
{
    Rectf pixelRect;   // GetPixelRect
    RectInt grabRect;  // viewport in pixels, rounded and adjusted for the device
    bool hdr = false;
};

// The camera and texture services a grab uses; installed by the camera and
// render-texture code.
class GrabPassHost
{
public:
    virtual ~GrabPassHost() = default;
    // False outside camera rendering.
    virtual bool GetCurrentCamera(GrabPassCamera& camera) = 0;
    // True with the size when a render texture is the active colour target.
    virtual bool GetActiveRenderTextureSize(int& width, int& height) = 0;
    // A temporary render texture of the pool, or null.
    virtual Texture* GetTempBuffer(int width, int height, int depth, int format, uint32_t flags, int colorSpace,
                                   int antiAliasing) = 0;
    virtual void ReleaseTempBuffer(Texture* texture) = 0;
    virtual void SetTextureName(Texture* texture, const char* name) = 0;
    // Copies the rectangle of the current target into the texture.
    virtual void GrabPixels(Texture* texture, int x, int y, int width, int height) = 0;
    virtual void CorrectVerticalTexelSize(Texture* texture, bool flipped) = 0;
};

// Null removes the host (grabs then do nothing).
void SetGrabPassHost(GrabPassHost* host);
GrabPassHost* GetGrabPassHost();

void ExecuteGrabPass(const Prismal::Pass& pass, ShaderPassContext& context);
// End of a camera rendering: every grab texture back to the pool.
void ReleaseGrabTextures();
// Engine clean-up: forget them without returning anything.
void ForgetGrabTextures();
