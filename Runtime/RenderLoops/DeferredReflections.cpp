/*
 * Builds the screen's specular reflections in a temporary target and then blends them into the
 * lighting buffer. RenderDeferredReflections first covers the target with the default cubemap,
 * then draws the sorted probes' boxes over it, testing against the camera's depth and stencil.
 * ComposeDeferredReflections takes the resulting texture afterwards and draws it with the second
 * pass of the same kept material. Both steps hand their values to the shader through that
 * material's blend floats and the global property sheet, so these must be set before each pass is
 * applied. Probe data comes in through a process-wide record of callbacks.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/RenderLoops/DeferredShading.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/RenderLoops/ObjectGlobals.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TargetClearing.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
// Either callback may be null: without getDefaultReflection the black cube with HDR values (1, 1,
// 0, 0) is used, and without collectProbes only the default reflection is drawn.
DeferredProbeServices s_ProbeServices;

// Draws nothing without a mesh or vertex inputs, so a missing cube costs the boxes but not the
// full-screen quads.
void DrawBox(Mesh* cube, const ProgramVertexInputs* channels, const Matrix4x4f& matrix)
{
    if (cube == nullptr || channels == nullptr)
        return;
    ChannelAssigns assigns;
    static_cast<ProgramVertexInputs&>(assigns) = *channels;
    DrawMeshNow(assigns, *cube, matrix, -1, 0);
}
}

DeferredProbeServices& GetDeferredProbeServices()
{
    return s_ProbeServices;
}

// Half the box size per axis, made positive so that a negative size cannot swap the box's minimum
// and maximum: (-4, 2, 6) gives (2, 1, 3).
Vector3f DeferredReflectionProbe::GetExtents() const
{
    return Vector3f(std::fabs(boxSize.x) * 0.5f, std::fabs(boxSize.y) * 0.5f, std::fabs(boxSize.z) * 0.5f);
}

// Draw order: later probes blend over earlier ones, so higher importance goes last and, at equal
// importance, the larger box goes first. Extents (5, 5, 5) give 75 and (1, 1, 1) give 3, so the
// small box ends up on top. Full ties return false both ways, as std::sort requires. A null probe
// counts as importance 1 with no size.
bool CompareReflectionProbes(const DeferredReflectionProbe* a, const DeferredReflectionProbe* b)
{
    const int ia = a != nullptr ? a->importance : 1;
    const int ib = b != nullptr ? b->importance : 1;
    if (ia != ib)
        return ia < ib;
    const float sa = a != nullptr ? SqrMagnitude(a->GetExtents()) : 0.0f;
    const float sb = b != nullptr ? SqrMagnitude(b->GetExtents()) : 0.0f;
    return sa > sb;
}

// The end pointer is one past the last entry. Probes that tie may come out in either order, since
// std::sort is not stable.
void SortReflectionProbes(const DeferredReflectionProbe** first, const DeferredReflectionProbe** end)
{
    std::sort(first, end, &CompareReflectionProbes);
}

// The out reference is written only once a buffer exists; the early returns leave it as the caller
// set it and run neither camera hook.
void RenderDeferredReflections(RenderLoop& loop, RenderTexture* cameraTarget, RenderTexture*& out)
{
    Material* material = GetDeferredReflectionsMaterial();
    if (material == nullptr || cameraTarget == nullptr)
        return;
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    int format = DeferredFormat8OrDefault();
    if (camera.IsUsingHDRThisFrame() && caps.supportsRenderTextureFormat[2])
        format = 2;
    RenderTexture* buffer = GetTempRenderTextureManagerPtr() != nullptr
                                ? GetTempRenderTextureManager().GetTempBuffer(-1, -1, DepthBufferFormat(0),
                                                                              RenderTextureFormat(format), 0,
                                                                              RenderTextureReadWrite(0), 1)
                                : nullptr;
    if (buffer == nullptr)
    {
        ErrorStringFormat("Failed to create RenderTexture with format %d", format);
        return;
    }
    buffer->SetName("Deferred Reflections");
    buffer->SetFilterMode(0);
    buffer->Create();
    out = buffer;
    SetRenderLoopBuiltinTarget(loop, kTargetSlotReflections, buffer);

    RenderSurfaceBase* colors[1] = {buffer->GetColorSurface()};
    SetRenderTargetsWithSurfaceActions(device, 1, colors, cameraTarget->GetDepthSurface(), 0, -1, 0);
    // Only colour is cleared: the depth surface is the camera's, and the stencil codes of the
    // geometry passes are still needed to select pixels.
    GraphicsClear(kGfxClearColor, ColorRGBAf(0, 0, 0, 0), 1.0f, 0, nullptr);
    device.SetUserBackfaceMode(false);
    RunDeferredHook(camera, kCameraHookReflectionsBegin);

    const float nearPlane = camera.GetNear(), farPlane = camera.GetFar();
    const Matrix4x4f& cameraToWorld = camera.GetCameraToWorldMatrix();
    // The camera looks down its negative z axis, hence the negated third column. It is normalised
    // so that the dot products below are distances in world units.
    Vector3f view(-cameraToWorld[8], -cameraToWorld[9], -cameraToWorld[10]);
    const float length = Magnitude(view);
    view = length > 1e-5f ? view / length : Vector3f(0, 0, 0);
    GfxRasterState frontCull;
    frontCull.cullMode = 1;
    const DeviceRasterState* rasterFront = device.CreateRasterState(frontCull);
    GfxDepthState greater;
    greater.depthWrite = 0;
    greater.depthFunc = 5;
    const DeviceDepthState* depthGreater = device.CreateDepthState(greater);
    GfxDepthState always;
    always.depthWrite = 0;
    always.depthFunc = 8;
    const DeviceDepthState* depthAlways = device.CreateDepthState(always);
    SetStencilOff(device);

    Mesh* cube = ObjectCast<Mesh>(FindDeferredBuiltin(kClassMesh, "Cube.fbx"));
    if (cube == nullptr)
        LogMessageOnce("The mesh \"Cube.fbx\" is missing; reflection probe boxes are not drawn.", kLogModeError);

    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    ShaderPropertySheet& globals = GetShaderPassContext().properties;
    TextureID defaultCube = GetBuiltinBlackCubeTextureID();
    Vector4f defaultHDR(1, 1, 0, 0);
    if (s_ProbeServices.getDefaultReflection != nullptr)
        s_ProbeServices.getDefaultReflection(defaultCube, defaultHDR);
    // An infinite box puts every surface inside the default reflection's bounds.
    const float inf = std::numeric_limits<float>::infinity();
    SetObjectGlobalCube(globals, n.specCube0, defaultCube);
    SetObjectGlobalVector(globals, n.specCube0HDR, defaultHDR);
    SetObjectGlobalVector(globals, n.specCube0BoxMin, Vector4f(-inf, -inf, -inf, 1));
    SetObjectGlobalVector(globals, n.specCube0BoxMax, Vector4f(inf, inf, inf, 1));
    SetObjectGlobalVector(globals, n.specCube0ProbePosition, Vector4f(0, 0, 0, 0));
    SetObjectGlobalVector(globals, n.specCube1ProbePosition, Vector4f(0, 0, 0, 1));
    globals.SetFloat(n.lightAsQuad, false, 1.0f);
    material->SetFloat(n.srcBlend, 1.0f);
    material->SetFloat(n.dstBlend, 0.0f);
    const Matrix4x4f world = device.GetWorldMatrix();
    device.SetWorldMatrix(Matrix4x4f::identity);
    const ProgramVertexInputs* channels = ApplyMaterialPass(*material, 0);
    device.SetDepthState(depthAlways);
    // The quad lies slightly beyond the near plane so that rounding does not clip it.
    DrawLightScreenQuad(loop, channels, 0.0f, 1.0f, 0.0f, 1.0f, nearPlane * 1.001f);

    dynamic_array<DeferredReflectionProbe, kMemTempAlloc> probes;
    if (s_ProbeServices.collectProbes != nullptr)
        s_ProbeServices.collectProbes(probes);
    // Holds pointers into probes, so that array must not grow or move until the loop has finished.
    dynamic_array<const DeferredReflectionProbe*, kMemTempAlloc> sorted;
    for (const DeferredReflectionProbe& probe : probes)
        sorted.push_back(&probe);
    SortReflectionProbes(sorted.data(), sorted.data() + sorted.size());
    material->SetFloat(n.srcBlend, 5.0f);
    material->SetFloat(n.dstBlend, 10.0f);

    for (const DeferredReflectionProbe* probe : sorted)
    {
        const Vector3f c = probe->GetCenter();
        const Vector3f e = probe->GetExtents();
        const float b = probe->blendDistance;
        // The drawn box is widened by the blend distance, while the shader receives the original
        // bounds. With size 10 and blend distance 1, the cube is scaled to 12 but the bounds stay
        // at the centre plus and minus 5.
        const Vector3f grown = e + Vector3f(b, b, b);
        Matrix4x4f translate, scale;
        translate.SetTranslate(c);
        scale.SetScale(grown * 2.0f);
        const Matrix4x4f box = translate * scale;
        SetObjectGlobalCube(globals, n.specCube0, probe->texture);
        SetObjectGlobalVector(globals, n.specCube0HDR, probe->hdr);
        SetObjectGlobalVector(globals, n.specCube0BoxMin, Vector4f(c.x - e.x, c.y - e.y, c.z - e.z, 1));
        SetObjectGlobalVector(globals, n.specCube0BoxMax, Vector4f(c.x + e.x, c.y + e.y, c.z + e.z, 1));
        SetObjectGlobalVector(globals, n.specCube0ProbePosition,
                              Vector4f(probe->position.x, probe->position.y, probe->position.z,
                                       probe->boxProjection ? 1.0f : 0.0f));
        SetObjectGlobalVector(globals, n.specCube1ProbePosition, Vector4f(0, 0, 0, std::max(b, 0.001f)));

        // Tests the bounding sphere of the grown box against both planes. With near 0.3 and grown
        // extents (6, 6, 6), r is about 10.39: a centre 10 ahead gives s - r = -0.39 and hits the
        // near plane, one 20 ahead gives 9.61 and does not.
        const float s = Dot(c, view) - Dot(loop.cameraPosition, view);
        const float r = Magnitude(grown);
        const bool nearHit = nearPlane * 1.001f >= s - r;
        const bool farHit = farPlane * 0.999f <= s + r;
        globals.SetFloat(n.lightAsQuad, false, nearHit && farHit ? 1.0f : 0.0f);
        // Marking counts depth failures by inverting a bit, which is reliable only while neither
        // plane can clip the box.
        const bool marked = !nearHit && !farHit;
        if (marked)
        {
            DrawBox(cube, SetupLightVolumeMark(device, 0, 128), box);
            SetBlendOneZero(device);
        }
        // Marking applied a different material, so the reflection pass is applied again here,
        // after this probe's globals have been set.
        channels = ApplyMaterialPass(*material, 0);
        // Every draw sets its own raster, depth and stencil states: a marked
        // probe's zeroing stencil must not leak into the next one.
        if (nearHit && farHit)
        {
            SetRasterAndDepth(device, 2, 4);
            device.SetStencilState(CreateStencil(device, true, 0x80, 0xFF, 3, 0, 0, 0), 0x80);
            DrawLightScreenQuad(loop, channels, 0.0f, 1.0f, 0.0f, 1.0f, nearPlane * 1.001f);
            continue;
        }
        if (nearHit)
        {
            // The camera may be inside this box, where its front faces are clipped, so the back
            // faces are drawn wherever the scene lies in front of them.
            device.SetRasterState(rasterFront);
            device.SetDepthState(depthGreater);
        }
        else
            // A marked box too draws front faces only: with culling off, a back
            // face behind the scene would zero the mark before the front face
            // over it is drawn, and the probe would draw nothing there.
            SetRasterAndDepth(device, 2, 4);
        if (marked)
            device.SetStencilState(CreateStencil(device, true, 0x90, 0x10, 3, 1, 1, 1), 0x90);
        else
            device.SetStencilState(CreateStencil(device, true, 0x80, 0xFF, 3, 0, 0, 0), 0x80);
        DrawBox(cube, channels, box);
    }
    device.SetWorldMatrix(world);
    SetStencilOff(device);
    RunDeferredHook(camera, kCameraHookReflectionsEnd);
}

// Must follow RenderDeferredReflections; a null reflections texture makes it do nothing. The
// material needs a second pass, as pass 1 does the composing.
void ComposeDeferredReflections(RenderLoop& loop, RenderTexture* reflections, RenderTexture* lightingBuffer)
{
    Material* material = GetDeferredReflectionsMaterial();
    if (material == nullptr || material->GetPassCount() < 2 || reflections == nullptr || lightingBuffer == nullptr)
        return;
    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    const bool hdr = loop.camera->IsUsingHDRThisFrame();
    // The probe loop's factors 5 and 10 are still in the shared material, so they are replaced
    // before pass 1 is applied.
    material->SetFloat(n.srcBlend, hdr ? 1.0f : 2.0f);
    material->SetFloat(n.dstBlend, hdr ? 1.0f : 0.0f);
    ShaderPropertySheet& globals = GetShaderPassContext().properties;
    globals.SetTexture(n.cameraReflectionsTexture, reflections);
    globals.SetFloat(n.lightAsQuad, false, 1.0f);
    RenderTexture::MakeCurrentTarget(lightingBuffer, 0, -1, 0);
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f world = device.GetWorldMatrix();
    device.SetWorldMatrix(Matrix4x4f::identity);
    DrawLightScreenQuad(loop, ApplyMaterialPass(*material, 1), 0.0f, 1.0f, 0.0f, 1.0f, loop.camera->GetNear() * 1.001f);
    device.SetWorldMatrix(world);
}
