// The camera's depth and depth-normals textures.
#include "Runtime/RenderLoops/DepthPass.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/RenderLoops/ForwardShadows.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TargetClearing.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
// The mode values are bits that can be set together, while the hook values are plain indices
// passed to the camera hook service, so mode 3 asks for both textures.
enum
{
    kDepthTextureModeDepth = 1,
    kDepthTextureModeDepthNormals = 2,
    kCameraHookDepthTextureBegin = 0,
    kCameraHookDepthTextureEnd = 1,
    kCameraHookDepthNormalsBegin = 2,
    kCameraHookDepthNormalsEnd = 3,
    kPointFilter = 0,
};

// The hook service is optional: with no function installed, the depth passes run without hook
// points.
void RunHook(Camera& camera, int hookPoint)
{
    if (GetRenderLoopServices().executeCameraHook != nullptr)
        GetRenderLoopServices().executeCameraHook(camera, hookPoint);
}

// A temporary of the camera's pixel size, named, point-filtered, created and
// bound, cleared to far depth (and, with colour, to encoded "far").
RenderTexture* TakeTarget(const char* name, RenderTextureFormat format, const ColorRGBAf& clearColor)
{
    // A null answer from this function means nothing was bound, and the callers then skip the
    // whole pass, hooks included.
    if (GetTempRenderTextureManagerPtr() == nullptr)
        return nullptr;
    RenderTexture* texture =
        GetTempRenderTextureManager().GetTempBuffer(0, 0, kDepthFormat24, format, 0, kRTReadWriteLinear, 1);
    if (texture == nullptr)
        return nullptr;
    texture->SetName(name);
    texture->SetFilterMode(kPointFilter);
    if (!texture->Create())
    {
        // A texture that could not be created goes back to the pool here, because the caller gets
        // null and could not release it later.
        GetTempRenderTextureManager().ReleaseTempBuffer(texture);
        return nullptr;
    }
    // Binding comes before the viewport and the clear, since both act on the current target.
    RenderTexture::MakeCurrentTarget(texture);
    GetGfxDevice().SetViewport(RectInt{0, 0, texture->GetWidth(), texture->GetHeight()});
    GraphicsClear(kGfxClearAll, clearColor, 1.0f, 0, nullptr);
    return texture;
}

// Both names receive the same texture pointer; no copy of the image is made for the "last" one.
void SetGlobalTexturePair(ShaderPassContext& context, const char* current, const char* last, RenderTexture* texture)
{
    context.properties.SetTexture(FastPropertyName::IndexOf(current), texture);
    context.properties.SetTexture(FastPropertyName::IndexOf(last), texture);
}

// The pointer is taken by reference and nulled, so a second release does nothing and a later pass
// can take a new texture. Without a pool the pointer is just dropped.
void Release(RenderTexture*& texture)
{
    if (texture != nullptr && GetTempRenderTextureManagerPtr() != nullptr)
        GetTempRenderTextureManager().ReleaseTempBuffer(texture);
    texture = nullptr;
}
}

Shader* FindDepthNormalsShader()
{
    Shader* shader = nullptr;
    if (ScriptMapper* mapper = GetScriptMapper())
        shader = mapper->FindShader("Hidden/Camera-DepthNormalTexture");
    if (shader == nullptr)
        shader = GetBuiltinResource<Shader>("Camera-DepthNormalTexture.shader");
    // The support check applies to whichever shader was found first: an unsupported one from the
    // mapper gives null, without trying the built-in resource.
    return shader != nullptr && shader->IsSupported() ? shader : nullptr;
}

void RenderCameraDepthTextures(RenderLoop& loop, CullResults& results)
{
    Camera& camera = *loop.camera;
    int mode = camera.GetDepthTextureMode();
    // Screen-space shadows read the depth texture, so they switch its bit on even when the camera
    // did not ask for it.
    if (ScreenSpaceShadowsNeedDepthTexture(results))
        mode |= kDepthTextureModeDepth;
    // Other mode bits are masked out: a mode of 4 alone returns here.
    if ((mode & (kDepthTextureModeDepth | kDepthTextureModeDepthNormals)) == 0 || !HasMainThreadGfxDevice())
        return;
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    if (!caps.supportsRenderTextures)
        return;
    ShaderPassContext& context = GetShaderPassContext();
    bool drew = false;

    // A texture the loop already holds is kept, so a second call for the same loop does not draw
    // it again.
    if ((mode & kDepthTextureModeDepth) != 0 && caps.supportsRenderTextureFormat[kRTFormatDepth] &&
        loop.depthTexture == nullptr)
    {
        loop.depthTexture = TakeTarget("Camera DepthTexture", kRTFormatDepth, ColorRGBAf(0, 0, 0, 0));
        if (loop.depthTexture != nullptr)
        {
            // Set once TakeTarget has bound a new target; from then on the camera's own target
            // must be restored at the end.
            drew = true;
            RunHook(camera, kCameraHookDepthTextureBegin);
            DepthPassReplacement replacement;
            replacement.shader = ObjectCast<Shader>(results.replacementShader);
            replacement.tag = results.replacementTag;
            RenderDepthPass(results.nodes.data(), results.nodes.size(), replacement, 0, context);
            // The globals are set after the draw and before the end hook, so work attached to that
            // hook can already sample the finished texture.
            SetGlobalTexturePair(context, "_CameraDepthTexture", "_LastCameraDepthTexture", loop.depthTexture);
            RunHook(camera, kCameraHookDepthTextureEnd);
        }
    }

    if ((mode & kDepthTextureModeDepthNormals) != 0 && loop.depthNormalsTexture == nullptr)
    {
        // The shader is looked up before a target is taken, so a missing or unsupported shader
        // costs no temporary and leaves the binding alone.
        Shader* shader = FindDepthNormalsShader();
        // Cleared to "far, facing the camera" as the shader encodes it.
        if (shader != nullptr)
            loop.depthNormalsTexture =
                TakeTarget("Camera DepthNormalsTexture", kRTFormatARGB32, ColorRGBAf(0.5f, 0.5f, 1.0f, 1.0f));
        if (loop.depthNormalsTexture != nullptr)
        {
            drew = true;
            RunHook(camera, kCameraHookDepthNormalsBegin);
            RenderReplacementPass(results.nodes.data(), results.nodes.size(), shader, "RenderType", context);
            SetGlobalTexturePair(context, "_CameraDepthNormalsTexture", "_LastCameraDepthNormalsTexture",
                                 loop.depthNormalsTexture);
            RunHook(camera, kCameraHookDepthNormalsEnd);
        }
    }

    // Back to the camera's own target and matrices.
    if (drew)
        camera.SetupRenderWithOwnParams(context, kRenderFlagSetTarget | kRenderFlagNoTargetCopy);
}

// Null before the depth pass has run for this loop, after a release, or when the texture could not
// be made.
RenderTexture* GetCameraDepthTexture(const RenderLoop& loop)
{
    return loop.depthTexture;
}

void ReleaseCameraDepthTextures(RenderLoop& loop)
{
    Release(loop.depthTexture);
    Release(loop.depthNormalsTexture);
}
