// Sprites and a trail drawn on Mesa's OpenGL ES through the renderers' own
// draws into the device's dynamic buffer; pixels read back where the
// geometry lies. The device's matrices are the identity, so world x and y
// are clip coordinates: the 64 x 64 target maps -1..1 to pixels 0..63.
#include <memory>

#include <gtest/gtest.h>

#include "Runtime/Camera/RenderNode.h"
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
    static bool IsColor(const uint8_t* pixel, int r, int g, int b)
    {
        return pixel[0] == r && pixel[1] == g && pixel[2] == b;
    }

    std::unique_ptr<MeshMesaDevice> gl;
};
} // namespace

TEST_F(SpriteMesaTest, ASpriteAloneCoversItsRectangle)
{
    // A quad over x and y -0.5..0.5: pixels 16..47.
    SpriteRenderer* renderer = NewSpriteRenderer(NewSprite(1, -0.5f, -0.5f, 0.5f, 0.5f));
    renderer->SetColor(ColorRGBAf(1, 0, 0, 1));
    ASSERT_TRUE(gl->BeginDraw(kVertexColors));
    renderer->Render(0, gl->GetChannels());
    gl->ReadBack();
    gl->EndDraw();
    for (int xy : {18, 32, 45})
        EXPECT_TRUE(IsColor(gl->Pixel(xy, xy), 255, 0, 0)) << xy;
    for (int xy : {4, 60})
        EXPECT_TRUE(IsColor(gl->Pixel(xy, xy), 0, 0, 0)) << "outside " << xy;
}

TEST_F(SpriteMesaTest, ThreeSpritesDrawAsOneBatchAtTheirWorldPlaces)
{
    // Quads of 0.3 around x = -0.6, 0 and 0.6: pixel columns about 8, 32 and 56.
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
    first->RenderMultiple(queue, nodes, 3, gl->GetChannels());
    gl->ReadBack();
    gl->EndDraw();
    queue.Cleanup();
    EXPECT_TRUE(IsColor(gl->Pixel(13, 32), 255, 0, 0));
    EXPECT_TRUE(IsColor(gl->Pixel(32, 32), 0, 255, 0));
    EXPECT_TRUE(IsColor(gl->Pixel(51, 32), 0, 0, 255));
    EXPECT_TRUE(IsColor(gl->Pixel(22, 32), 0, 0, 0)) << "between the first two";
    EXPECT_TRUE(IsColor(gl->Pixel(32, 50), 0, 0, 0)) << "above the middle one";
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
    // A camera at the origin looking down -z: the strip faces it.
    GameObject* cameraObject = Make({"Camera"});
    Object* camera = Find<Object>(cameraObject, kClassCamera);
    ASSERT_TRUE(gl->BeginDraw(kVertexColors));
    InvokeTrailCallbacks(trail, *camera);
    RenderNodeQueue queue;
    const uint32_t node = uint32_t(trail->AddAsRenderNode(queue, -1, -1, 0));
    trail->RenderMultiple(queue, &node, 1, gl->GetChannels());
    gl->ReadBack();
    gl->EndDraw();
    queue.Cleanup();
    // The band spans x -0.8..0.8 (pixels 6..57) and y -0.25..0.25 (24..39).
    for (int x : {10, 32, 54})
        EXPECT_TRUE(IsColor(gl->Pixel(x, 32), 0, 255, 255)) << x;
    EXPECT_TRUE(IsColor(gl->Pixel(32, 44), 0, 0, 0)) << "above the band";
    EXPECT_TRUE(IsColor(gl->Pixel(2, 32), 0, 0, 0)) << "past the tail";
}
