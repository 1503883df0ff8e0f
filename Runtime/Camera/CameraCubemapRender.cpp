// Renders that do not follow a camera's one view: the six faces of a cube
// map, and the eyes of a head-mounted display.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
// Rows of each face's view rotation, faces +X, -X, +Y, -Y, +Z, -Z.
const float kFaceRows[6][3][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

// Only the pointer is kept, so the display must outlive its use here or be replaced through the
// setter first.
StereoDisplayInterface* s_Stereo = nullptr;
}

void SetStereoDisplayInterface(StereoDisplayInterface* display)
{
    s_Stereo = display;
}

const StereoDisplayInterface* GetStereoDisplayInterface()
{
    return s_Stereo;
}

// The face is not checked and must be 0 to 5, as it indexes the rotation table directly.
Matrix4x4f GetCubemapFaceViewMatrix(int face, const Vector3f& position)
{
    Matrix4x4f view = Matrix4x4f::identity;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            view.Get(row, column) = kFaceRows[face][row][column];
    Matrix4x4f translate = Matrix4x4f::identity;
    translate.SetPosition(Vector3f(-position.x, -position.y, -position.z));
    // The translation applies first, so the rotation turns about the given position. For face 4 at
    // (0, 0, 5), the point (0, 0, 8) moves to (0, 0, 3) and the last row makes its z -3: three
    // units ahead, since views look down -z.
    return view * translate;
}

// Draws each chosen face into one square temporary render texture and copies it into the cube
// before the next face overwrites it. The camera's own settings are borrowed for this and put back
// at the end; the failure returns all come before the first of them is changed.
bool Camera::RenderToCubemap(Texture* texture, int faceMask)
{
    RenderTextureFormat format = HasMainThreadGfxDevice() ? GetGfxDevice().GetDefaultRTFormat() : kRTFormatARGB32;
    // A null texture fails both casts and so ends in the last error branch, before anything
    // dereferences it.
    Cubemap* cubemap = dynamic_cast<Cubemap*>(texture);
    RenderTexture* cubeTarget = dynamic_cast<RenderTexture*>(texture);
    int antiAliasing = 1;
    if (cubemap != nullptr)
    {
        if (!cubemap->IsReadable())
        {
            ErrorStringObject("Unable to render to cubemap, make sure it's marked as'Readable'", 0);
            return false;
        }
        const TextureFormat stored = cubemap->GetTextureFormat();
        if (stored != -1 && stored != kTexFormatARGB32 && stored != kTexFormatRGB24)
        {
            ErrorStringObject("Unsupported cubemap format - needs to be ARGB32 or RGB24", GetInstanceID());
            return false;
        }
    }
    else if (cubeTarget != nullptr)
    {
        if (cubeTarget->GetDimension() != 4)
        {
            ErrorStringObject("Render texture must be a cubemap", GetInstanceID());
            return false;
        }
        format = cubeTarget->GetColorFormat();
        antiAliasing = cubeTarget->GetAntiAliasing();
    }
    else
    {
        ErrorStringObject("A valid Cubemap texture or render texture must be provided", GetInstanceID());
        return false;
    }
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    if (!HasMainThreadGfxDevice() || !caps.supportsRenderTextures || !caps.hasRenderToCubemap)
        return false;
    GfxDevice& device = GetGfxDevice();
    // Remembers whether the frame was opened here, because only then may the exits below end it; a
    // caller's open frame is left running.
    const bool beganFrame = !device.IsInsideFrame();
    if (beganFrame)
    {
        device.BeginFrame();
        if (!device.IsValidState())
        {
            device.EndFrame();
            return false;
        }
    }
    RenderManager& manager = GetRenderManager();
    manager.UpdateAllRenderers();
    const int size = texture->GetDataWidth();
    RenderTexture* temporary = GetTempRenderTextureManager().GetTempBuffer(size, size, kDepthFormat24, format, 0,
                                                                          kRTReadWriteDefault, antiAliasing);
    if (temporary == nullptr)
    {
        ErrorString("Error while rendering to cubemap - failed to get temporary render texture");
        if (beganFrame)
            device.EndFrame();
        return false;
    }
    const InstanceID savedCurrent = manager.GetCurrentCameraID();
    RenderTexture* savedActive = RenderTexture::GetActive(0);
    manager.SetCurrentCamera(GetInstanceID());

    const int savedPath = m_RenderingPath;
    const float savedFov = m_FieldOfView;
    const float savedAspect = m_Aspect;
    const bool savedImplicitAspect = m_ImplicitAspect;
    const InstanceID savedTarget = m_TargetTexture;
    // At 90 degrees and aspect 1 a perspective view reaches as far sideways as ahead (tan 45 = 1),
    // so six faces meet at their edges without gaps. The field is written directly, hence the
    // explicit dirty marking below.
    m_FieldOfView = 90.0f;
    SetAspect(1.0f);
    SetTargetTexture(temporary);
    MarkProjectionDirty();
    // Tests the resolved path, not the stored one, so a camera that takes the player setting's
    // path is also brought down to forward.
    if (GetRenderingPath() > kRenderPathForward)
        m_RenderingPath = kRenderPathForward;
    device.SetUserBackfaceMode(true);
    for (int face = 0; face < 6; ++face)
    {
        // A mask of 5 (binary 101) renders faces 0 and 2. A mask of 0 renders none, yet the call
        // still returns true.
        if ((faceMask & (1 << face)) == 0)
            continue;
        RenderTexture::MakeCurrentTarget(temporary);
        SetWorldToViewMatrix(GetCubemapFaceViewMatrix(face, GetPosition()));
        // Each face's render drops the intermediate renderers the steps add.
        RunStandaloneRenderSteps();
        CullResults results;
        CullWithReplacement(nullptr, "", results);
        Render(results, GetShaderPassContext(), kRenderFlagExplicit | kRenderFlagSetTarget);
        // A cubemap takes the pixels through a read-back, while a cube render texture is filled by
        // a blit into the face. Without a blit material that face is left uncopied.
        if (cubemap != nullptr)
            cubemap->ReadPixels(face, 0, 0, size, size, 0, 0, device.GetProjectionFlipY(), false);
        else if (Object* material = GetBlitMaterial())
            Graphics::Blit(temporary, cubeTarget, material, -1, true, face, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
        // The results die at the end of this iteration, so jobs still using them must finish
        // first.
        results.WaitForJobs();
    }
    m_RenderingPath = savedPath;
    m_FieldOfView = savedFov;
    m_Aspect = savedAspect;
    m_ImplicitAspect = savedImplicitAspect;
    m_TargetTexture = savedTarget;
    // The faces left an explicit view matrix, which would never be rebuilt; making it implicit and
    // dirty lets the camera's view be derived again.
    m_ImplicitWorldToCamera = true;
    m_DirtyWorldToCamera = true;
    MarkProjectionDirty();
    manager.SetCurrentCamera(savedCurrent);
    RenderTexture::MakeCurrentTarget(savedActive);
    device.SetUserBackfaceMode(false);
    // Released only once neither the camera's target nor the active render texture refers to it.
    GetTempRenderTextureManager().ReleaseTempBuffer(temporary);
    if (cubemap != nullptr)
    {
        cubemap->SetColorSpace(1);
        // Done once after the loop, so the mipmaps are rebuilt from all the faces read rather than
        // once per face.
        cubemap->ApplyRebuildingMipmaps();
    }
    if (beganFrame)
        device.EndFrame();
    return true;
}

bool Camera::IsStereoEnabled() const
{
    if (m_TargetTexture != 0)
        return false;
    if (s_Stereo != nullptr && m_TargetEye != 0)
        return true;
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr && screen->IsStereoscopic();
}

// Works in two passes: every eye is culled first, then every eye is rendered. The caller's results
// stay unused because each eye culls into its own set.
void Camera::StereoRender(CullResults& results, ShaderPassContext& passContext, int renderFlags)
{
    (void)results;
    StereoDisplayInterface* display = s_Stereo;
    if (display == nullptr)
        return;
    CameraMatrixState saved;
    GetMatrixState(saved);
    const Rectf savedViewport = m_NormalizedViewPortRect;
    if (display->beginCamera != nullptr)
        display->beginCamera(*this);
    int eyes[2];
    int eyeCount = 0;
    // Mirror mode renders eye 0 alone, whatever the eye mask says. Otherwise bit 0 selects eye 0
    // and bit 1 eye 1, so a mask of 3 gives both, in that order.
    if (m_StereoMirrorMode)
        eyes[eyeCount++] = 0;
    else
    {
        if ((m_TargetEye & 1) != 0)
            eyes[eyeCount++] = 0;
        if ((m_TargetEye & 2) != 0)
            eyes[eyeCount++] = 1;
    }
    CullResults eyeResults[2];
    for (int e = 0; e < eyeCount; ++e)
    {
        // Without this entry the eye matrices already stored in the camera are used.
        if (display->getEyeMatrices != nullptr)
        {
            Matrix4x4f view, projection;
            display->getEyeMatrices(eyes[e], view, projection);
            SetStereoViewMatrix(eyes[e], view);
            SetStereoProjectionMatrix(eyes[e], projection);
        }
        SetWorldToViewMatrix(GetStereoViewMatrix(eyes[e]));
        SetProjectionMatrix(GetStereoProjectionMatrix(eyes[e]));
        Cull(eyeResults[e]);
    }
    for (int e = 0; e < eyeCount; ++e)
    {
        if (display->selectEye != nullptr)
            display->selectEye(eyes[e]);
        // The culling pass left the last eye's matrices in the camera, so each eye's own must be
        // installed again before it renders.
        const CameraRenderingParams params = SetupStereoEye(eyes[e]);
        // Both eyes share the intermediate renderers, so all but the last eye keep them. With two
        // eyes the first gets the flag and the second does not; a single eye never gets it.
        const int flags = renderFlags | (e + 1 < eyeCount ? kRenderFlagKeepIntermediateRenderers : 0);
        RenderWithParams(eyeResults[e], passContext, &params, flags);
        eyeResults[e].WaitForJobs();
        if (display->endEye != nullptr)
            display->endEye(eyes[e]);
        // Undoes any viewport change made during this eye, so that the next eye starts from the
        // same rectangle; an automatic aspect then follows it.
        m_NormalizedViewPortRect = savedViewport;
        ResetAspectIfAutomatic();
    }
    if (display->selectEye != nullptr)
        display->selectEye(0);
    if (display->endCamera != nullptr)
        display->endCamera(*this);
    // Set before the activation below, which binds the current target; null here stands for the
    // back buffer.
    m_CurrentTargetTexture = dynamic_cast<RenderTexture*>(GetTargetTexture());
    if (HasMainThreadGfxDevice())
        ActivateTarget();
    CleanupAfterRendering();
    SetMatrixState(saved);
    // Implicit matrices are rebuilt on their next use instead of keeping values from an eye;
    // explicit ones stay as restored.
    m_DirtyWorldToCamera = m_DirtyProjection = m_DirtyWorldToClip = m_DirtyNonJitteredProjection = true;
}
