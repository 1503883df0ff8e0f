/*
 * Clears render targets, draws unit quads into them and binds them, all through calls on the
 * graphics device. GraphicsClear chooses between the device's own clear and ClearWithQuad, which
 * relies on the one piece of shared state here, the pointer set by SetClearShaderPasses.
 * ClearWithQuad loads its own projection before it draws, while DrawFullScreenQuad draws under
 * whatever matrices and pass its caller has set. Binding is separate from both: it empties the
 * surfaces' pending actions into a set-up and hands that to the device.
 */
#include "Runtime/Textures/TargetClearing.h"

#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Color.h"

namespace
{
// Not owned: nothing here deletes it, so whoever installs a shader keeps it alive until another
// pointer or null replaces it.
ClearShaderPasses* gClearShader = nullptr;

enum
{
    // ClearWithQuad indexes the passes with flags & 7, so eight are needed for the indices 0 to 7.
    kClearShaderPassCount = 8,
};

// A null surface leaves both outputs as the caller had them. Zeroing the surface's fields makes
// the actions one-shot: a second bind without new actions passes 0 for both.
void MoveSurfaceActions(RenderSurfaceBase* surface, int32_t& loadAction, int32_t& storeAction)
{
    if (surface == nullptr)
        return;
    loadAction = surface->loadAction;
    storeAction = surface->storeAction;
    surface->loadAction = 0;
    surface->storeAction = 0;
}
}

void SetClearShaderPasses(ClearShaderPasses* shader)
{
    gClearShader = shader;
}

ClearShaderPasses* GetClearShaderPasses()
{
    return gClearShader;
}

void GraphicsClear(uint32_t flags, const ColorRGBAf& color, float depth, uint32_t stencil,
                   const ShaderPropertySheet* properties)
{
    GfxDevice& device = GetGfxDevice();
    const RectInt viewport = device.GetViewport();
    RectInt whole;
    whole.width = device.GetCurrentTargetWidth();
    whole.height = device.GetCurrentTargetHeight();
    // An API clear such as glClear is not bounded by the viewport but a drawn quad is, so a
    // 512x512 viewport on a 1024x1024 target takes the quad path unless the capability overrides
    // it.
    if (GetGraphicsCapabilities().clearThroughDevice || viewport == whole)
        device.Clear(flags, color, depth, stencil);
    else
        ClearWithQuad(flags, color, properties);
}

void ClearWithQuad(uint32_t flags, const ColorRGBAf& color, const ShaderPropertySheet* properties)
{
    // Returns before any device state is touched; a shader with another pass count is treated like
    // none.
    if (gClearShader == nullptr || gClearShader->GetActivePassCount() != kClearShaderPassCount)
        return;
    // Masking keeps the index in range: flags 13 selects pass 5.
    const ProgramVertexInputs* channels = gClearShader->ApplyPass(int(flags & 7), properties);

    GfxDevice& device = GetGfxDevice();
    const bool wireframe = device.GetWireframe();
    // In wireframe the quad would cover only its edges and leave the interior uncleared. The
    // caller's setting is put back after drawing.
    device.SetWireframe(false);
    {
        DeviceMVPMatricesState savedMatrices(device);
        LoadFullScreenOrthoMatrix(0, -1.0f, 100.0f);
        device.ImmediateBegin(kPrimitiveQuads, channels);
        device.ImmediateColor(color.r, color.g, color.b, color.a);
        device.ImmediateVertex(0.0f, 0.0f, -100.0f);
        device.ImmediateVertex(0.0f, 1.0f, -100.0f);
        device.ImmediateVertex(1.0f, 1.0f, -100.0f);
        device.ImmediateVertex(1.0f, 0.0f, -100.0f);
        device.ImmediateEnd();
    }
    device.SetWireframe(wireframe);
}

void DrawFullScreenQuad(GfxDevice& device, const ProgramVertexInputs* channels, bool flip, float u, float v)
{
    // Only v is flipped. With flip and v = 0.5, the corners at y = 0 get 0.5 and those at y = 1
    // get 0.
    const float t0 = flip ? v : 0.0f;
    const float t1 = flip ? 0.0f : v;
    device.ImmediateBegin(kPrimitiveQuads, channels);
    device.ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
    device.ImmediateTexCoordAll(0.0f, t0, 0.0f);
    device.ImmediateVertex(0.0f, 0.0f, 0.1f);
    device.ImmediateTexCoordAll(0.0f, t1, 0.0f);
    device.ImmediateVertex(0.0f, 1.0f, 0.1f);
    device.ImmediateTexCoordAll(u, t1, 0.0f);
    device.ImmediateVertex(1.0f, 1.0f, 0.1f);
    device.ImmediateTexCoordAll(u, t0, 0.0f);
    device.ImmediateVertex(1.0f, 0.0f, 0.1f);
    device.ImmediateEnd();
}

void SetRenderTargetsWithSurfaceActions(GfxDevice& device, int colorCount, RenderSurfaceBase* const* colorSurfaces,
                                        RenderSurfaceBase* depthSurface, int mipLevel, int cubemapFace, uint32_t flags)
{
    RenderTargetSetup setup;
    setup.colorCount = colorCount;
    // Surfaces from index kMaxColorTargets on are not copied and keep their pending actions.
    for (int i = 0; i < colorCount && i < kMaxColorTargets; ++i)
    {
        setup.color[i] = colorSurfaces[i];
        MoveSurfaceActions(colorSurfaces[i], setup.colorLoadAction[i], setup.colorStoreAction[i]);
    }
    setup.depth = depthSurface;
    MoveSurfaceActions(depthSurface, setup.depthLoadAction, setup.depthStoreAction);
    setup.mipLevel = mipLevel;
    setup.cubemapFace = cubemapFace;
    setup.flags = flags;
    device.SetRenderTargets(setup);
}
