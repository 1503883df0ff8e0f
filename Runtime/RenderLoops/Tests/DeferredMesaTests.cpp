// The deferred stencil states on Mesa's OpenGL ES: OpenGL ES cannot read
// stencil back, so a colouring pass paints the pixels whose stencil passes
// a test, and the picture is read instead.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Meshes/Tests/MeshMesaDevice.h"
#include "Runtime/RenderLoops/DeferredCommon.h"
#include "Runtime/RenderLoops/LightPass.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/TargetClearing.h"

namespace
{
// Draws flat shapes straight in clip space to give depth and stencil known contents, then sets the
// stencil test under examination and paints white over the whole target. A pixel's red channel is
// then 255 where the test passed and 0 where it did not. Each test opens a MeshMesaDevice, begins
// a draw with this white program, and builds a DeferredMesaTarget inside that draw. The order is
// fixed: scene, optional volume marking, stencil state, painting, and only then reading.
const char* const kWhite = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
out vec4 color;
void main() { color = vec4(1.0); }
#endif
)";

// A 64 by 64 colour and depth-stencil target that is bound and cleared for as long as the object
// lives. Its lifetime must lie inside that of the device, because the destructor still makes
// device calls.
class DeferredMesaTarget
{
public:
    DeferredMesaTarget()
    {
        GfxDevice& device = GetGfxDevice();
        m_Texture = device.CreateTextureID();
        m_Color = device.CreateRenderColorSurface(m_Texture, 64, 64, 1, 1, TextureDimension(2), RenderTextureFormat(0), 0);
        m_Depth = device.CreateRenderDepthSurface(0, 64, 64, 1, TextureDimension(2), DepthBufferFormat(2), 0);
        RenderSurfaceBase* colors[1] = {m_Color};
        SetRenderTargetsWithSurfaceActions(device, 1, colors, m_Depth, 0, -1, 0);
        device.SetViewport(RectInt{0, 0, 64, 64});
        // Stencil starts at 0 and colour at black, so a pixel no scene quad covers counts as
        // background, and an unpainted pixel reads 0.
        device.Clear(kGfxClearColor | kGfxClearDepth | kGfxClearStencil, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    }
    ~DeferredMesaTarget()
    {
        GfxDevice& device = GetGfxDevice();
        // The back buffer is bound again first, so that the surfaces are no longer the current
        // target when they are destroyed.
        RenderSurfaceBase* colors[1] = {device.GetBackBufferColorSurface()};
        SetRenderTargetsWithSurfaceActions(device, 1, colors, device.GetBackBufferDepthSurface(), 0, -1, 0);
        device.DestroyRenderSurface(m_Depth);
        device.DestroyRenderSurface(m_Color);
        device.DeleteTexture(m_Texture);
    }
    // Red channel at (x, y), origin bottom-left.
    int Red(int x, int y)
    {
        // The picture is fetched once, on the first call, and kept. Drawing done after that call
        // does not show in later answers, so finish painting before reading.
        if (!m_Read)
        {
            EXPECT_TRUE(GetGfxDevice().ReadbackImage(m_Image, 0, 0, 64, 64, 0, 0));
            m_Read = true;
        }
        // Four bytes a pixel and 64 pixels a row: (10, 32) is byte (32 * 64 + 10) * 4 = 8232.
        return m_Image.GetImageData()[(size_t(y) * 64 + size_t(x)) * 4];
    }

private:
    TextureID m_Texture = 0;
    RenderSurface* m_Color = nullptr;
    RenderSurface* m_Depth = nullptr;
    Image m_Image = Image(64, 64, 4);
    bool m_Read = false;
};

// An axis-aligned quad in clip space (identity matrices) at depth z.
void DrawQuad(const MeshMesaDevice& gl, float x0, float x1, float y0, float y1, float z)
{
    GfxDevice& device = GetGfxDevice();
    device.ImmediateBegin(kPrimitiveQuads, &gl.GetChannels());
    device.ImmediateVertex(x0, y0, z);
    device.ImmediateVertex(x0, y1, z);
    device.ImmediateVertex(x1, y1, z);
    device.ImmediateVertex(x1, y0, z);
    device.ImmediateEnd();
}

// A closed box: both its front and back faces.
void DrawBox(const MeshMesaDevice& gl, float x0, float x1, float y0, float y1, float z0, float z1)
{
    // Opposite faces are given in the same vertex order, so winding does not tell the near one
    // from the far one.
    DrawQuad(gl, x0, x1, y0, y1, z0);
    DrawQuad(gl, x0, x1, y0, y1, z1);
    GfxDevice& device = GetGfxDevice();
    device.ImmediateBegin(kPrimitiveQuads, &gl.GetChannels());
    const float xs[2] = {x0, x1}, ys[2] = {y0, y1};
    for (float x : xs)
    {
        device.ImmediateVertex(x, y0, z0);
        device.ImmediateVertex(x, y1, z0);
        device.ImmediateVertex(x, y1, z1);
        device.ImmediateVertex(x, y0, z1);
    }
    for (float y : ys)
    {
        device.ImmediateVertex(x0, y, z0);
        device.ImmediateVertex(x1, y, z0);
        device.ImmediateVertex(x1, y, z1);
        device.ImmediateVertex(x0, y, z1);
    }
    device.ImmediateEnd();
}

// Scene geometry as a geometry pass writes it: depth, and the stencil code.
void DrawScene(const MeshMesaDevice& gl, float x0, float x1, float z, uint32_t code)
{
    GfxDevice& device = GetGfxDevice();
    GfxDepthState depth;
    depth.depthWrite = 1;
    depth.depthFunc = 4;
    device.SetDepthState(device.CreateDepthState(depth));
    GfxRasterState raster;
    raster.cullMode = 0;
    device.SetRasterState(device.CreateRasterState(raster));
    GfxBlendState blend;
    // Colour writes are off, so scene geometry leaves the target black and only the later painting
    // can turn a pixel white.
    blend.targets[0].writeMask = 0;
    device.SetBlendState(device.CreateBlendState(blend));
    device.SetStencilState(CreateGBufferStencil(device), int(code));
    DrawQuad(gl, x0, x1, -1.0f, 1.0f, z);
}

// Paints the whole target red where the current stencil state passes.
void ColourWhereStencilPasses(const MeshMesaDevice& gl)
{
    GfxDevice& device = GetGfxDevice();
    // DrawScene left colour writes masked, so the blend state is replaced before painting. The
    // stencil state is left alone: it is the caller's, and is what gets tested.
    SetBlendOneZero(device);
    SetRasterAndDepth(device, 0, 8);
    DrawQuad(gl, -1.0f, 1.0f, -1.0f, 1.0f, 0.0f);
}

TEST(DeferredMesa, VolumeMarkingSetsBitFourWhereTheSceneIsInsideTheVolume)
{
    MeshMesaDevice gl;
    ASSERT_TRUE(gl.IsOpen()) << gl.GetError();
    ASSERT_TRUE(gl.BeginDraw(kWhite));
    {
        // The inner scope destroys the target, and binds the back buffer again, before EndDraw and
        // before the device goes.
        DeferredMesaTarget target;
        GfxDevice& device = GetGfxDevice();
        // Three bands of scene: in front of the volume, inside it, behind it.
        DrawScene(gl, -1.0f, -0.34f, -0.6f, 192);
        DrawScene(gl, -0.34f, 0.34f, 0.0f, 192);
        DrawScene(gl, 0.34f, 1.0f, 0.6f, 192);
        // The volume spans the middle half of the height, depth -0.3..0.3.
        SetupLightVolumeMark(device, 0, 192);
        // Only the middle band, at depth 0, lies between the box's faces at -0.3 and 0.3; the
        // others, at -0.6 and 0.6, are wholly outside it.
        DrawBox(gl, -1.0f, 1.0f, -0.5f, 0.5f, -0.3f, 0.3f);
        // The light's test of a marked light: read 0x90, reference 0x90.
        SetLightPassStencil(device, 0, 0, true, 0);
        ColourWhereStencilPasses(gl);
        struct Probe
        {
            int x, y;
            bool lit;
        };
        // Pixel centres in clip space: x 10 is about -0.67 (front band), 32 about 0.02 (inside),
        // 54 about 0.70 (behind). Rows 5 and 58 are about -0.83 and 0.83, beyond the box's half
        // height of 0.5.
        const Probe probes[] = {{32, 32, true}, {10, 32, false}, {54, 32, false}, {32, 5, false}, {32, 58, false}};
        for (const Probe& p : probes)
            EXPECT_EQ(p.lit ? 255 : 0, target.Red(p.x, p.y)) << p.x << ", " << p.y;
    }
    gl.EndDraw();
    EXPECT_EQ(0, gl.GetGLErrorCount());
}

TEST(DeferredMesa, LightPassSkipsExcludedLayersBackgroundAndLightmappedPixels)
{
    MeshMesaDevice gl;
    ASSERT_TRUE(gl.IsOpen()) << gl.GetError();
    ASSERT_TRUE(gl.BeginDraw(kWhite));
    struct Case
    {
        const char* name;
        int bakeMode;
        uint32_t layerBits;
        bool lit[4]; // bands: plain, excluded layer (bit 3), lightmapped, background
    };
    const Case cases[] = {
        {"realtime", 0, 0, {true, true, true, false}},
        {"realtime excluding layer bit 3", 0, 1u << 3, {true, false, true, false}},
        {"baked mode 1", 1, 0, {true, true, false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new target for each case clears the stencil, so no codes carry over from the case
        // before.
        DeferredMesaTarget target;
        GfxDevice& device = GetGfxDevice();
        DrawScene(gl, -1.0f, -0.5f, 0.0f, 192);
        // The code is 192 + 8 = 200: the plain band's bits plus bit 3, which is the bit the second
        // case excludes.
        DrawScene(gl, -0.5f, 0.0f, 0.0f, 192 | 8);
        DrawScene(gl, 0.0f, 0.5f, 0.0f, 128);
        // The lightmapped band's code, 128, lacks the 64 that the plain band's 192 has. With bake
        // mode 0 the last argument is 0 and that band is still lit; with mode 1 it is 64 and the
        // band drops out.
        SetLightPassStencil(device, c.bakeMode, c.layerBits, false, c.bakeMode == 0 ? 0 : 64);
        ColourWhereStencilPasses(gl);
        // Bands are 16 pixels wide and sampled at columns 8, 24, 40 and 56, away from their edges.
        // Nothing is drawn in the fourth, so its stencil is still 0.
        for (int band = 0; band < 4; ++band)
            EXPECT_EQ(c.lit[band] ? 255 : 0, target.Red(8 + 16 * band, 32)) << band;
    }
    gl.EndDraw();
    EXPECT_EQ(0, gl.GetGLErrorCount());
}
} // namespace
