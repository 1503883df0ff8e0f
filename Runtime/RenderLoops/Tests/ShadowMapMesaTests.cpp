// A single-cascade shadow map drawn on Mesa's OpenGL ES: the casters go
// through the caster drawing (keys, runs, depth bias) into a sampleable
// depth surface, which is then copied into colour and read back.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cmath>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/RenderLoops/ShadowMaps.h"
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

// A receiver darkened by _LightShadowData.x where the map holds a nearer caster.
const char* const kReceiver = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
uniform mat4 _World2Shadow;
out vec4 shadowCoord;
void main()
{
    gl_Position = glstate_matrix_mvp * in_POSITION0;
    shadowCoord = _World2Shadow * (_Object2World * in_POSITION0);
}
#endif
#ifdef FRAGMENT
precision highp float;
uniform sampler2D _ShadowMapTexture;
uniform vec4 _LightShadowData;
in vec4 shadowCoord;
out vec4 color;
void main()
{
    vec3 c = shadowCoord.xyz / shadowCoord.w;
    float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? _LightShadowData.x : 1.0;
    color = vec4(lit, lit, lit, 1.0);
}
#endif
)";

// The harness binds programs without a material, so the shadow values go
// straight to the bound program.
void SetReceiverUniforms(const Matrix4x4f& worldToShadow, const Matrix4x4f& objectToWorld, float strength)
{
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    ASSERT_NE(0, program);
    glUniformMatrix4fv(glGetUniformLocation(GLuint(program), "_World2Shadow"), 1, GL_FALSE, worldToShadow.GetPtr());
    glUniformMatrix4fv(glGetUniformLocation(GLuint(program), "_Object2World"), 1, GL_FALSE, objectToWorld.GetPtr());
    glUniform4f(glGetUniformLocation(GLuint(program), "_LightShadowData"), 1.0f - strength, 0, 0, 1);
    glUniform1i(glGetUniformLocation(GLuint(program), "_ShadowMapTexture"), 0);
}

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
        world.SetTRS(entry.bounds->m_Center, Quaternionf::identity, entry.bounds->m_Extent);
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

class ShadowMapMesaTest : public testing::Test
{
protected:
    // A 64 x 64 sampleable depth map, cleared to 1, as the target.
    void SetUp() override
    {
        ASSERT_TRUE(gl.IsOpen()) << gl.GetError();
        ASSERT_TRUE(gl.BeginDraw(kDepthOnly));
        GfxDevice& device = GetGfxDevice();
        GfxDepthState depthState;
        depthState.depthWrite = 1;
        device.SetDepthState(device.CreateDepthState(depthState));
        mapTexture = device.CreateTextureID();
        map = device.CreateRenderDepthSurface(mapTexture, 64, 64, 1, kTexDim2D, kDepthFormat16, 0);
        ASSERT_NE(nullptr, map);
        RenderTargetSetup target;
        target.depth = map;
        device.SetRenderTargets(target);
        device.Clear(kGfxClearAll, ColorRGBAf(1, 1, 1, 1), 1.0f, 0);
    }
    void TearDown() override
    {
        if (!gl.IsOpen())
            return;
        GfxDevice& device = GetGfxDevice();
        if (map != nullptr)
            device.DestroyRenderSurface(map);
        device.DeleteTexture(mapTexture);
        ReleaseSkyboxBuffers();
        EXPECT_EQ(0, gl.GetGLErrorCount());
    }
    // The caster through the caster drawing, from the light's view.
    void DrawCaster(const Matrix4x4f& projection, const Matrix4x4f& view, const RectInt& viewport, const AABB& caster)
    {
        GfxDevice& device = GetGfxDevice();
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(view);
        device.SetViewport(viewport);
        ShadowCasterPass pass;
        ShadowCasterEntry entry;
        entry.bounds = &caster;
        entry.endPass = 1;
        ShadowMesaCubeDrawer drawer(gl);
        DrawShadowCasters(device, 0, projection * view, &entry, 1, &pass, drawer);
        EXPECT_EQ(1, drawer.draws);
    }
    // The floor on the back buffer, sampling the map; read back.
    void DrawReceiver(const Matrix4x4f& worldToShadow, float strength, const AABB& floor,
                      const Matrix4x4f& cameraProjection, const Matrix4x4f& cameraView)
    {
        GfxDevice& device = GetGfxDevice();
        RenderTargetSetup back;
        back.color[0] = device.GetBackBufferColorSurface();
        back.colorCount = 1;
        device.SetRenderTargets(back);
        ASSERT_TRUE(gl.BeginDraw(kReceiver));
        Matrix4x4f floorWorld;
        floorWorld.SetTRS(floor.m_Center, Quaternionf::identity, floor.m_Extent);
        SetReceiverUniforms(worldToShadow, floorWorld, strength);
        GfxTextureBinding binding;
        binding.texture = mapTexture;
        device.SetTextures(kShaderFragment, 1, &binding);
        device.SetProjectionMatrix(cameraProjection);
        device.SetViewMatrix(cameraView);
        ShadowCasterEntry floorEntry;
        floorEntry.bounds = &floor;
        ShadowCasterPass pass;
        ShadowMesaCubeDrawer drawer(gl);
        drawer.Draw(floorEntry, pass);
        gl.ReadBack();
    }

    MeshMesaDevice gl;
    TextureID mapTexture = 0;
    RenderSurface* map = nullptr;
};
}

TEST_F(ShadowMapMesaTest, SingleCascadeMapKeepsItsBorderClearAndHoldsTheCasterDepth)
{
    // A light looking down -z from z = 10 over a 2 x 2 area; a cube whose
    // top is at z = 1 (map depth 0.45) fills the whole tile.
    Matrix4x4f projection;
    projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 20.0f);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -10));
    DrawCaster(projection, view, GetShadowCascadeViewport(0, 0, 64, 64, 1), AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));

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
}

TEST_F(ShadowMapMesaTest, HardShadowDarkensTheReceiverUnderTheCasterByTheStrength)
{
    // The light looks down -z from z = 10 over an 8 x 8 area; the caster is a
    // 2 x 2 x 2 cube at z = 2 over a floor at z = 0 that only receives.
    Matrix4x4f projection;
    projection.SetOrtho(-4.0f, 4.0f, -4.0f, 4.0f, 0.0f, 20.0f);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -10));
    DrawCaster(projection, view, GetShadowCascadeViewport(0, 0, 64, 64, 1), AABB(Vector3f(0, 0, 2), Vector3f(1, 1, 1)));

    // The floor seen from the light.
    const float strength = 0.6f;
    DrawReceiver(GetShadowTextureMatrix() * projection * view, strength, AABB(Vector3f(0, 0, 0), Vector3f(4, 4, 0.01f)),
                 projection, view);
    const float shadowed = float(gl.Pixel(32, 32)[0]), lit = float(gl.Pixel(4, 4)[0]);
    EXPECT_NEAR(255.0f, lit, 2.0f);
    EXPECT_NEAR(strength * 255.0f, lit - shadowed, 2.0f) << "shadowed " << shadowed << ", lit " << lit;
    EXPECT_NEAR(lit, float(gl.Pixel(60, 32)[0]), 2.0f) << "beside the caster";
}

TEST_F(ShadowMapMesaTest, SpotShadowLandsWhereTheLightProjectsTheCaster)
{
    // A 120 degree spot at z = 10 shining down -z; the caster cube spans
    // x 1..3, z 1..3, so its shadow on the floor (z = 0) spans x 1.1..4.3.
    Matrix4x4f lightToWorld = Matrix4x4f::identity;
    lightToWorld.Get(1, 1) = -1.0f;
    lightToWorld.Get(2, 2) = -1.0f;
    lightToWorld.SetPosition(Vector3f(0, 0, 10));
    Matrix4x4f worldToLight;
    ASSERT_TRUE(InvertMatrix4x4(lightToWorld, worldToLight));
    Matrix4x4f view, projection, worldToShadow;
    const float cotanHalfAngle = 1.0f / std::tan(60.0f * 3.14159265f / 180.0f);
    ComputeSpotShadowMatrices(worldToLight, cotanHalfAngle, GetLocalShadowNearPlane(0.2f, 20.0f), 20.0f, view,
                              projection, worldToShadow);
    DrawCaster(projection, view, RectInt{0, 0, 64, 64}, AABB(Vector3f(2, 0, 2), Vector3f(1, 1, 1)));

    // The floor seen from straight above over x, y in -8..8 (4 pixels a unit).
    Matrix4x4f cameraProjection, cameraView;
    cameraProjection.SetOrtho(-8.0f, 8.0f, -8.0f, 8.0f, 0.0f, 40.0f);
    cameraView.SetTranslate(Vector3f(0, 0, -20));
    DrawReceiver(worldToShadow, 1.0f, AABB(Vector3f(0, 0, 0), Vector3f(8, 8, 0.01f)), cameraProjection, cameraView);

    // x = 2.5 (pixel 42) is in the shadow; under the light (x = 0) and the
    // mirror place x = -2.5 are lit; beyond the shadow's far edge (x = 5.5) too.
    EXPECT_NEAR(0.0f, float(gl.Pixel(42, 32)[0]), 2.0f);
    EXPECT_NEAR(255.0f, float(gl.Pixel(32, 32)[0]), 2.0f);
    EXPECT_NEAR(255.0f, float(gl.Pixel(22, 32)[0]), 2.0f);
    EXPECT_NEAR(255.0f, float(gl.Pixel(54, 32)[0]), 2.0f);
}
