// A render asked for by script code: the camera renders on demand, even when
// disabled, and the device state the frame was using comes back afterwards.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// What a script render may change and the frame still needs.
struct RenderStateBackup
{
    RectInt viewport;
    // The camera and texture are kept as instance IDs, not pointers, so Restore looks them up
    // again instead of trusting an address from before the render. 0 stands for none.
    InstanceID currentCamera = 0;
    InstanceID activeTexture = 0;
    bool userBackfaceMode = false;
    Matrix4x4f world, view, projection;

    void Save(GfxDevice& device)
    {
        viewport = device.GetViewport();
        currentCamera = GetRenderManager().GetCurrentCameraID();
        RenderTexture* active = RenderTexture::GetActive(0);
        activeTexture = active != nullptr ? active->GetInstanceID() : 0;
        userBackfaceMode = device.GetUserBackface();
        world = device.GetWorldMatrix();
        view = device.GetViewMatrix();
        projection = device.GetProjectionMatrix();
    }

    void Restore(GfxDevice& device)
    {
        // A camera that no longer resolves is treated like no camera at all, and the current
        // camera becomes 0.
        Camera* previous = currentCamera != 0 ? ObjectCast<Camera>(DereferenceInstanceID(currentCamera)) : nullptr;
        GetRenderManager().SetCurrentCamera(previous != nullptr ? currentCamera : 0);
        // The previous camera's set-up runs before the saved target, viewport and matrices are
        // written, so the saved values have the last word.
        if (previous != nullptr)
            previous->SetupRenderWithOwnParams(GetShaderPassContext(), 0);
        RenderTexture::MakeCurrentTarget(activeTexture != 0 ? ObjectCast<RenderTexture>(DereferenceInstanceID(activeTexture)) : nullptr);
        device.SetViewport(viewport);
        device.SetUserBackfaceMode(userBackfaceMode);
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(view);
        device.SetWorldMatrix(world);
        // Comes last because the clip planes have to match the matrices just put back.
        UpdateDeviceClipPlanes(device);
    }
};
}

// The canvas steps run first so that cameraRender listeners are called after them. The listeners
// are invoked even when there is no canvas entry.
void Camera::RunStandaloneRenderSteps()
{
    if (void (*canvasSteps)() = GetCameraRenderingServices().runCanvasSteps)
        canvasSteps();
    GetGlobalEventCallbacks().cameraRender.Invoke(*this);
}

// Culls and renders this camera at once, wrapped in a state backup unless kRenderFlagDontRestore
// is given.
void Camera::RenderFromScript(int renderFlags, Object* replacementShader, const char* replacementTag)
{
    GetRenderManager().UpdateAllRenderers();
    GfxDevice& device = GetGfxDevice();
    const bool restore = (renderFlags & kRenderFlagDontRestore) == 0;
    RenderStateBackup backup;
    // Has to precede SetCurrentCamera below, or the backup would record this camera as the
    // previous one.
    if (restore)
        backup.Save(device);
    GetRenderManager().SetCurrentCamera(GetInstanceID());
    ResetAspectIfAutomatic();

    RunStandaloneRenderSteps();
    CullResults results;
    CullWithReplacement(replacementShader, replacementTag != nullptr ? replacementTag : "", results);
    // Only the call that opens the frame closes it. A render asked for in the middle of a frame
    // leaves that frame open for its owner.
    const bool beganFrame = !device.IsInsideFrame();
    if (beganFrame)
        device.BeginFrame();
    if (!device.IsValidState())
    {
        results.WaitForJobs();
        if (beganFrame)
            device.EndFrame();
        return;
    }
    // The explicit bit is added whatever the caller passed. With renderFlags 0 and a replacement
    // shader, the result is 0x1 | 0x20 = 0x21.
    int flags = renderFlags | kRenderFlagExplicit;
    if (replacementShader != nullptr)
        flags |= kRenderFlagExplicit | kRenderFlagReplacement;
    Render(results, GetShaderPassContext(), flags);
    if (restore)
        backup.Restore(device);
    // The results live on this stack frame, so their jobs have to finish before the function
    // returns.
    results.WaitForJobs();
    if (beganFrame)
        device.EndFrame();
}
