// Sprites and a trail drawn on Mesa's OpenGL ES through the renderers' own
// draws into the device's dynamic buffer, seen by a camera; pixels read back
// where the geometry lies. The camera is orthographic (size 1, aspect 1) at
// x = 0.25, five units before the plane z = 0 looking along +z: world x maps
// to pixel (x - 0.25) * 32 + 32 and world y to y * 32 + 32 of the 64 x 64
// target, a quarter unit (8 pixels) away from where identity matrices would
// put it.
#include <memory>

#include <gtest/gtest.h>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Meshes/Tests/MeshMesaDevice.h"
#include "Runtime/Meshes/Tests/SpriteTestSupport.h"

namespace
{
// Colour = the vertex colour.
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

class SpriteMesaTest : public SpriteSceneTest
{
protected:
    void SetUp() override
    {
        SpriteSceneTest::SetUp();
        gl.reset(new MeshMesaDevice());
        ASSERT_TRUE(gl->IsOpen()) << gl->GetError();
    }
    void AfterObjectsDeleted() override
    {
        if (gl != nullptr)
        {
            EXPECT_EQ(gl->GetGLErrorCount(), 0);
        }
        gl.reset();
        SpriteSceneTest::AfterObjectsDeleted();
    }
    // The camera described at the top; its matrices become the device's.
    Camera* LookThroughCamera()
    {
        GameObject* gameObject = Make({"Camera"});
        gameObject->GetTransformComponent()->SetPosition(Vector3f(0.25f, 0.0f, -5.0f));
        Camera* camera = Find<Camera>(gameObject, kClassCamera);
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(1.0f);
        camera->SetAspect(1.0f);
        GetGfxDevice().SetProjectionMatrix(camera->GetProjectionMatrix());
        GetGfxDevice().SetViewMatrix(camera->GetWorldToViewMatrix());
        return camera;
    }
    static bool IsColor(const uint8_t* pixel, int r, int g, int b)
    {
        return pixel[0] == r && pixel[1] == g && pixel[2] == b;
    }

    std::unique_ptr<MeshMesaDevice> gl;
};
} // namespace

TEST_F(SpriteMesaTest, ASpriteAloneCoversItsRectangle)
{
    // A quad over x and y -0.5..0.5: pixel columns 8..39, rows 16..47.
    SpriteRenderer* renderer = NewSpriteRenderer(NewSprite(1, -0.5f, -0.5f, 0.5f, 0.5f));
    renderer->SetColor(ColorRGBAf(1, 0, 0, 1));
    ASSERT_TRUE(gl->BeginDraw(kVertexColors));
    LookThroughCamera();
    renderer->Render(0, gl->GetChannels());
    gl->ReadBack();
    gl->EndDraw();
    for (int x : {10, 24, 37})
        for (int y : {18, 32, 45})
            EXPECT_TRUE(IsColor(gl->Pixel(x, y), 255, 0, 0)) << x << "," << y;
    const int outside[][2] = {{6, 32}, {43, 32}, {24, 13}, {24, 50}};
    for (const auto& at : outside)
        EXPECT_TRUE(IsColor(gl->Pixel(at[0], at[1]), 0, 0, 0)) << "outside " << at[0] << "," << at[1];
}

TEST_F(SpriteMesaTest, ThreeSpritesDrawAsOneBatchAtTheirWorldPlaces)
{
    // Quads of 0.3 around x = -0.6, 0 and 0.6: pixel columns about 5, 24 and
    // 43, rows about 27..36.
    Sprite* sprite = NewSprite(1, -0.15f, -0.15f, 0.15f, 0.15f);
    const float xs[3] = {-0.6f, 0.0f, 0.6f};
    const ColorRGBAf tints[3] = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 1, 0, 1), ColorRGBAf(0, 0, 1, 1)};
    RenderNodeQueue queue;
    uint32_t nodes[3];
    SpriteRenderer* first = nullptr;
    for (int i = 0; i < 3; ++i)
    {
        SpriteRenderer* renderer = NewSpriteRenderer(sprite, Vector3f(xs[i], 0, 0));
        renderer->SetColor(tints[i]);
        nodes[i] = uint32_t(renderer->AddAsRenderNode(queue, -1, -1, 0));
        first = first != nullptr ? first : renderer;
    }
    ASSERT_TRUE(gl->BeginDraw(kVertexColors));
    LookThroughCamera();
    first->RenderMultiple(queue, nodes, 3, gl->GetChannels());
    gl->ReadBack();
    gl->EndDraw();
    queue.Cleanup();
    EXPECT_TRUE(IsColor(gl->Pixel(5, 32), 255, 0, 0));
    EXPECT_TRUE(IsColor(gl->Pixel(24, 32), 0, 255, 0));
    EXPECT_TRUE(IsColor(gl->Pixel(43, 32), 0, 0, 255));
    EXPECT_TRUE(IsColor(gl->Pixel(14, 32), 0, 0, 0)) << "between the first two";
    EXPECT_TRUE(IsColor(gl->Pixel(52, 32), 0, 0, 0)) << "right of the last one";
    EXPECT_TRUE(IsColor(gl->Pixel(24, 42), 0, 0, 0)) << "above the middle one";
}

TEST_F(SpriteMesaTest, ATrailStripCoversTheBandBetweenItsPoints)
{
    GameObject* gameObject = Make({"TrailRenderer"});
    TrailRenderer* trail = Find<TrailRenderer>(gameObject, kClassTrailRenderer);
    trail->SetMinVertexDistance(0.1f);
    trail->SetTime(100);
    trail->SetStartWidth(0.5f);
    trail->SetEndWidth(0.5f);
    for (int i = 0; i < 5; ++i)
        trail->SetColor(i, ColorRGBA32(0, 255, 255, 255));
    for (float x : {-0.8f, 0.0f, 0.8f})
    {
        gameObject->GetTransformComponent()->SetPosition(Vector3f(x, 0, -0.5f));
        trail->RefreshSceneRegistration();
    }
    ASSERT_EQ(trail->GetPointCount(), 3);
    // The strip faces the camera it is drawn for.
    ASSERT_TRUE(gl->BeginDraw(kVertexColors));
    Camera* camera = LookThroughCamera();
    InvokeTrailCallbacks(trail, *camera);
    RenderNodeQueue queue;
    const uint32_t node = uint32_t(trail->AddAsRenderNode(queue, -1, -1, 0));
    trail->RenderMultiple(queue, &node, 1, gl->GetChannels());
    gl->ReadBack();
    gl->EndDraw();
    queue.Cleanup();
    // The band spans x -0.8..0.8 (pixels 0..49, its far end off the left
    // edge) and y -0.25..0.25 (rows 24..39).
    for (int x : {2, 24, 47})
        EXPECT_TRUE(IsColor(gl->Pixel(x, 32), 0, 255, 255)) << x;
    EXPECT_TRUE(IsColor(gl->Pixel(24, 44), 0, 0, 0)) << "above the band";
    EXPECT_TRUE(IsColor(gl->Pixel(56, 32), 0, 0, 0)) << "past the newest point";
}
