// A single-cascade shadow map drawn on Mesa's OpenGL ES: the casters go
// through the caster drawing (keys, runs, depth bias) into a sampleable
// depth surface, which is then copied into colour and read back.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/Tests/MeshMesaDevice.h"
#include "Runtime/RenderLoops/ShadowMapRendering.h"
#include "Runtime/RenderLoops/ShadowMapTarget.h"
#include "Runtime/RenderLoops/SkyboxMeshes.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
const char* const kDepthOnly = R"(#version 300 es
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

// Draws the sky cube (half size 1) at each caster's bounds centre.
class ShadowMesaCubeDrawer : public ShadowCasterDrawer
{
public:
    explicit ShadowMesaCubeDrawer(MeshMesaDevice& gl) : m_GL(gl) {}
    bool ApplyPass(const ShadowCasterPass&) override { return true; }
    void Draw(const ShadowCasterEntry& entry, const ShadowCasterPass&) override
    {
        GfxDevice& device = GetGfxDevice();
        Matrix4x4f world;
        world.SetTranslate(entry.bounds->m_Center);
        device.SetWorldMatrix(world);
        VertexStreamSource stream;
        stream.buffer = GetSkyboxCubeBuffer();
        stream.stride = sizeof(SkyboxCubeVertex);
        DrawBuffersRange range;
        range.vertexCount = kSkyboxCubeVertexCount;
        device.DrawBuffers(nullptr, &stream, 1, &range, 1, device.GetVertexDeclaration(GetSkyboxCubeVertexFormat()),
                           m_GL.GetChannels());
        ++draws;
    }
    void Flush() override {}
    int draws = 0;

private:
    MeshMesaDevice& m_GL;
};
}

TEST(ShadowMapMesa, SingleCascadeMapKeepsItsBorderClearAndHoldsTheCasterDepth)
{
    MeshMesaDevice gl;
    ASSERT_TRUE(gl.IsOpen()) << gl.GetError();
    ASSERT_TRUE(gl.BeginDraw(kDepthOnly));
    GfxDevice& device = GetGfxDevice();
    GfxDepthState depthState;
    depthState.depthWrite = 1;
    depthState.depthFunc = 4; // less or equal
    device.SetDepthState(device.CreateDepthState(depthState));

    const TextureID mapTexture = device.CreateTextureID();
    RenderSurface* map = device.CreateRenderDepthSurface(mapTexture, 64, 64, 1, kTexDim2D, kDepthFormat16, 0);
    ASSERT_NE(nullptr, map);
    RenderTargetSetup target;
    target.depth = map;
    device.SetRenderTargets(target);
    device.Clear(kGfxClearAll, ColorRGBAf(1, 1, 1, 1), 1.0f, 0);

    // A light looking down -z from z = 10 over a 20 x 20 area; a cube whose
    // top is at z = 1 (map depth 0.45) fills the whole tile.
    Matrix4x4f projection;
    projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 20.0f);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -10));
    const RectInt viewport = GetShadowCascadeViewport(0, 0, 64, 64, 1);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.SetViewport(viewport);
    const AABB caster(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    ShadowCasterPass pass;
    ShadowCasterEntry entry;
    entry.bounds = &caster;
    entry.firstPass = 0;
    entry.endPass = 1;
    ShadowMesaCubeDrawer drawer(gl);
    DrawShadowCasters(device, 0, projection * view, &entry, 1, &pass, drawer);
    EXPECT_EQ(1, drawer.draws);

    // Copy the depth into colour on the back buffer.
    gl.BlitToBackBuffer(mapTexture);
    gl.ReadBack();

    // The one-texel border keeps the clear depth 1.0; inside, the cube's near
    // face at 0.45 (the depth bias pushes it back by a hair only).
    for (int i = 0; i < 64; i += 9)
        for (const auto& at : {std::make_pair(0, i), std::make_pair(63, i), std::make_pair(i, 0), std::make_pair(i, 63)})
            EXPECT_EQ(255, gl.Pixel(at.first, at.second)[0]) << at.first << "," << at.second;
    for (const auto& at : {std::make_pair(1, 1), std::make_pair(32, 32), std::make_pair(62, 62)})
        EXPECT_NEAR(0.45f * 255.0f, float(gl.Pixel(at.first, at.second)[0]), 3.0f) << at.first << "," << at.second;

    device.DestroyRenderSurface(map);
    device.DeleteTexture(mapTexture);
    ReleaseSkyboxBuffers();
    EXPECT_EQ(0, gl.GetGLErrorCount());
}
