// The sky's vertex buffers drawn on Mesa's OpenGL ES with the sky's infinite
// projection; pixels read back at known points.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Meshes/Tests/MeshMesaDevice.h"
#include "Runtime/RenderLoops/SkyboxDrawing.h"
#include "Runtime/RenderLoops/SkyboxMeshes.h"

namespace
{
// Red, green or blue after the axis the direction points along most: each
// cube face gets one flat colour.
const char* const kFaceColors = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
out vec3 direction;
uniform mat4 glstate_matrix_mvp;
void main() { direction = in_POSITION0.xyz; gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
in vec3 direction;
out vec4 color;
void main()
{
    vec3 a = abs(direction);
    color = a.x >= a.y && a.x >= a.z ? vec4(1, 0, 0, 1) : (a.y >= a.z ? vec4(0, 1, 0, 1) : vec4(0, 0, 1, 1));
}
#endif
)";

// White above the horizon, black below.
const char* const kHorizon = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
out float height;
uniform mat4 glstate_matrix_mvp;
void main() { height = in_POSITION0.y; gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
in float height;
out vec4 color;
void main() { color = height > 0.0 ? vec4(1.0) : vec4(0, 0, 0, 1); }
#endif
)";

// World to view for a camera at the origin looking along forward (y up).
Matrix4x4f LookAlong(const Vector3f& forward)
{
    const Vector3f up(0, 1, 0);
    const Vector3f right = Cross(forward, up);
    Matrix4x4f view = Matrix4x4f::identity;
    for (int c = 0; c < 3; ++c)
    {
        view.Get(0, c) = right[c];
        view.Get(1, c) = up[c];
        view.Get(2, c) = -forward[c];
    }
    return view;
}

// Sets the sky's matrices as the sky drawing does and draws count vertices.
void DrawSky(MeshMesaDevice& gl, const Matrix4x4f& view, VertexBuffer* buffer, uint32_t stride, int count,
             const VertexChannelsLayout& layout)
{
    GfxDevice& device = GetGfxDevice();
    Matrix4x4f camera;
    camera.SetPerspective(90.0f, 1.0f, 0.003f, 1000.0f);
    const SkyboxView sky{0.3f, 1000.0f, Vector3f(0, 0, 0), false, camera};
    Matrix4x4f world;
    world.SetScale(Vector3f(10000.0f, 10000.0f, 10000.0f));
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    device.SetProjectionMatrix(MakeSkyboxProjection(sky));
    VertexStreamSource stream;
    stream.buffer = buffer;
    stream.stride = stride;
    DrawBuffersRange range;
    range.vertexCount = count;
    device.DrawBuffers(nullptr, &stream, 1, &range, 1, device.GetVertexDeclaration(layout), gl.GetChannels());
    gl.ReadBack();
    gl.EndDraw();
}

TEST(SkyboxMesa, CubeShowsTheFaceTheCameraLooksAt)
{
    MeshMesaDevice gl;
    ASSERT_TRUE(gl.IsOpen()) << gl.GetError();
    struct Case
    {
        Vector3f forward;
        int channel; // lit at the centre
    };
    const Case cases[] = {{Vector3f(0, 0, 1), 2}, {Vector3f(1, 0, 0), 0}, {Vector3f(0, 0, -1), 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channel);
        ASSERT_TRUE(gl.BeginDraw(kFaceColors));
        DrawSky(gl, LookAlong(c.forward), GetSkyboxCubeBuffer(), sizeof(SkyboxCubeVertex), kSkyboxCubeVertexCount,
                GetSkyboxCubeVertexFormat());
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_EQ(channel == c.channel ? 255 : 0, gl.Pixel(32, 32)[channel]) << channel;
    }
    ReleaseSkyboxBuffers();
    EXPECT_EQ(0, gl.GetGLErrorCount());
}

TEST(SkyboxMesa, SphereHorizonIsTheMiddleRow)
{
    MeshMesaDevice gl;
    ASSERT_TRUE(gl.IsOpen()) << gl.GetError();
    ASSERT_TRUE(gl.BeginDraw(kHorizon));
    DrawSky(gl, LookAlong(Vector3f(0, 0, 1)), GetSkyboxSphereBuffer(), sizeof(SkyboxSphereVertex),
            GetSkyboxSphereVertexCount(), GetSkyboxSphereVertexFormat());
    for (int x : {2, 32, 61})
    {
        EXPECT_EQ(255, gl.Pixel(x, 33)[0]) << x;
        EXPECT_EQ(255, gl.Pixel(x, 60)[0]) << x;
        EXPECT_EQ(0, gl.Pixel(x, 30)[0]) << x;
        EXPECT_EQ(0, gl.Pixel(x, 3)[0]) << x;
    }
    ReleaseSkyboxBuffers();
    EXPECT_EQ(0, gl.GetGLErrorCount());
}
} // namespace
