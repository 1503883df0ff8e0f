// Particles drawn on Mesa's OpenGL ES through the camera's after-culling
// list and the renderer's own draws, pixels read back. The camera is
// orthographic (size 1, aspect 1) at z = -5 looking along +z: world x maps to
// pixel x * 32 + 32 and world y to y * 32 + 32 of the 64 x 64 target.
#include <cstdlib>
#include <memory>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/Tests/MeshMesaDevice.h"
#include "Runtime/ParticleSystem/Renderer/Tests/ParticleRendererTestSupport.h"

namespace
{
// Colour = the vertex colour (the texture coordinate read but unused).
const char* const kVertexColors = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
out vec4 tint;
uniform mat4 glstate_matrix_mvp;
void main() { tint = in_COLOR0 + vec4(in_TEXCOORD0, 0.0, 0.0) * 0.0; gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
in vec4 tint;
out vec4 color;
void main() { color = tint; }
#endif
)";

// Colour = the texture coordinate (red u, green v).
const char* const kTexCoords = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
uniform mat4 glstate_matrix_mvp;
void main() { uv = in_TEXCOORD0; gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
in vec2 uv;
out vec4 color;
void main() { color = vec4(uv, 0.0, 1.0); }
#endif
)";

// Colour = the vertex colour, position only besides.
const char* const kMeshColors = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec4 in_COLOR0;
out vec4 tint;
uniform mat4 glstate_matrix_mvp;
void main() { tint = in_COLOR0; gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
in vec4 tint;
out vec4 color;
void main() { color = tint; }
#endif
)";

// Adds a real OpenGL ES device to the particle fixture. Tests build a system, call
// DrawThroughCamera once, then compare single pixels with Near and report misses with At.
class ParticleMesaTest : public ParticleRendererTest
{
protected:
    void SetUp() override
    {
        ParticleRendererTest::SetUp();
        gl.reset(new MeshMesaDevice());
        ASSERT_TRUE(gl->IsOpen()) << gl->GetError();
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped at a fatal failure, so the device may be missing
        // here.
        if (gl != nullptr)
        {
            EXPECT_EQ(gl->GetGLErrorCount(), 0);
        }
        // Destroyed before the base fixture is torn down, the reverse of the order in SetUp.
        gl.reset();
        ParticleRendererTest::TearDown();
    }
    // Prepares and draws the renderer through the camera described above.
    void DrawThroughCamera(ParticleSystemRenderer* renderer, const char* shader)
    {
        ASSERT_TRUE(gl->BeginDraw(shader));
        Camera* camera = MakeLookingCamera();
        GetGfxDevice().SetProjectionMatrix(camera->GetProjectionMatrix());
        GetGfxDevice().SetViewMatrix(camera->GetWorldToViewMatrix());
        Prepare({renderer}, *camera);
        // Passes the channels the current shader reads, so the vertex layout has to supply what
        // that shader declares.
        Draw({renderer}, gl->GetChannels());
        // Copies the pixels out while the target is still bound; Near and At work from this copy.
        gl->ReadBack();
        gl->EndDraw();
    }
    // Compares red, green and blue, not alpha. The tolerance absorbs 8-bit rounding and
    // interpolation.
    bool Near(int x, int y, int r, int g, int b, int tolerance = 3) const
    {
        const uint8_t* p = gl->Pixel(x, y);
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
    }
    std::string At(int x, int y) const
    {
        const uint8_t* p = gl->Pixel(x, y);
        return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p[0]) + " " +
               std::to_string(p[1]) + " " + std::to_string(p[2]);
    }

    std::unique_ptr<MeshMesaDevice> gl;
};

// A unit cube around the origin, with positions and indices but no texture coordinates.
Mesh* NewCube()
{
    auto* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    std::vector<Vector3f> corners;
    // The bits of i choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is (0.5,
    // -0.5, 0.5).
    for (int i = 0; i < 8; ++i)
        corners.push_back(Vector3f(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
    mesh->SetVertices(corners.data(), 8);
    // Corners are listed around the rim of a face, so that splitting along the first and third
    // gives two triangles that cover it: 6 * 2 * 3 = 36 indices in total.
    const uint16_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    std::vector<uint16_t> indices;
    for (const auto& f : faces)
        indices.insert(indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, true);
    // Centre and half size, matching the corners at 0.5 from the origin.
    mesh->SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)));
    return mesh;
}
} // namespace

TEST_F(ParticleMesaTest, ASizeOneParticleCoversItsSquare)
{
    ParticleSystem* system = MakeSystem();
    // Red sits in the lowest byte of the packed colour and alpha in the highest, so this is opaque
    // red.
    AddParticle(*system, Vector3f(0, 0, 0), 1.0f, 0.0f, 0xFF0000FFu);
    DrawThroughCamera(RendererOf(system), kVertexColors);
    // x and y -0.5..0.5: pixels 16..47.
    for (int x : {17, 32, 46})
        for (int y : {17, 32, 46})
            EXPECT_TRUE(Near(x, y, 255, 0, 0)) << At(x, y);
    // Samples stay a pixel or more clear of the edges at 16 and 48 on both sides, so the result
    // does not hang on how an edge pixel is rasterised.
    for (int at : {14, 49})
    {
        EXPECT_TRUE(Near(at, 32, 0, 0, 0)) << At(at, 32);
        EXPECT_TRUE(Near(32, at, 0, 0, 0)) << At(32, at);
    }
}

TEST_F(ParticleMesaTest, ColourOverLifeReadsRedAtBirthAndBlueNearDeath)
{
    ParticleSystem* system = MakeSystem();
    ColorModule& color = system->GetColorModule();
    color.enabled = true;
    color.gradient.minMaxState = kMinMaxGradientGradient;
    GradientColorKey keys[2] = {{ColorRGBAf(1, 0, 0, 1), 0.0f}, {ColorRGBAf(0, 0, 1, 1), 1.0f}};
    // A single key holds alpha at 1 for the whole life, so colour alone varies.
    GradientAlphaKey alpha[1] = {{1.0f, 0.0f}};
    color.gradient.maxGradient.SetKeys(keys, 2, alpha, 1);
    // Size 0.5 at x = -0.5 and 0.5 covers pixels 8 to 23 and 40 to 55, which leaves the centre
    // pixel black between them.
    AddParticle(*system, Vector3f(-0.5f, 0, 0), 0.5f, 0.0f);
    AddParticle(*system, Vector3f(0.5f, 0, 0), 0.5f, 99.0f);
    DrawThroughCamera(RendererOf(system), kVertexColors);
    EXPECT_TRUE(Near(16, 32, 255, 0, 0)) << At(16, 32);
    // The age argument is a percentage of the lifetime: at 99 the red left is 0.01 * 255, about 3,
    // and the blue 0.99 * 255, about 252.
    EXPECT_TRUE(Near(48, 32, 3, 0, 252, 4)) << At(48, 32);
    EXPECT_TRUE(Near(32, 32, 0, 0, 0)) << At(32, 32);
}

TEST_F(ParticleMesaTest, ATwoByTwoSheetShowsItsQuadrant)
{
    ParticleSystem* system = MakeSystem();
    UVModule& uv = system->GetUVModule();
    uv.enabled = true;
    uv.tilesX = uv.tilesY = 2;
    uv.frameOverTime.minMaxState = kMinMaxCurveConstant;
    uv.frameOverTime.scalar = 0.25f; // tile 1 of 4: the top right quadrant
    // Called once the fields are final, so that the module is consistent before it is used.
    uv.CheckConsistency();
    // The frame curve is constant, so the age of 10 does not change which tile is shown.
    AddParticle(*system, Vector3f(0, 0, 0), 1.0f, 10.0f);
    DrawThroughCamera(RendererOf(system), kTexCoords);
    // u 0.5..1 left to right, v 0.5..1 bottom to top.
    EXPECT_TRUE(Near(32, 32, 191, 191, 0, 6)) << At(32, 32);
    // The centre of pixel 17 lies 1.5 / 32 into the quad, so u = 0.5 + 0.5 * 0.047 = 0.523, or
    // about 133 of 255, within the tolerance of 6.
    EXPECT_TRUE(Near(17, 17, 135, 135, 0, 6)) << At(17, 17);
    EXPECT_TRUE(Near(46, 46, 247, 247, 0, 6)) << At(46, 46);
}

TEST_F(ParticleMesaTest, ACubeMeshParticleDrawsItsSilhouette)
{
    ParticleSystem* system = MakeSystem();
    system->SetUsesAxisOfRotation();
    // Opaque green in the same packing, distinct from the red used for billboards.
    AddParticle(*system, Vector3f(0, 0, 0), 1.0f, 0.0f, 0xFF00FF00u);
    ParticleSystemRenderer* renderer = RendererOf(system);
    renderer->SetRenderMode(kParticleRenderMesh);
    renderer->SetMeshReference(0, NewCube()->GetInstanceID());
    renderer->UpdateMeshCache();
    // This shader reads no texture coordinate, because the cube has none to supply.
    DrawThroughCamera(renderer, kMeshColors);
    // Seen along z by an orthographic camera, the unrotated cube fills the same pixels 16 to 47 as
    // a billboard of size 1, whatever its depth.
    for (int x : {17, 32, 46})
        for (int y : {17, 32, 46})
            EXPECT_TRUE(Near(x, y, 0, 255, 0)) << At(x, y);
    for (int at : {14, 49})
    {
        EXPECT_TRUE(Near(at, 32, 0, 0, 0)) << At(at, 32);
        EXPECT_TRUE(Near(32, at, 0, 0, 0)) << At(32, at);
    }
}
