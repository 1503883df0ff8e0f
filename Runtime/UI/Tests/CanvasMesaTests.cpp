// Overlay canvases drawn on Mesa's OpenGL ES with the UI shader: batches,
// overlap order, clipping, group alpha and the release of the batch buffers.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopMesaSupport.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/UI/CanvasManagerImpl.h"
#include "Runtime/UI/Tests/CanvasTestFixture.h"

namespace
{
constexpr int kSize = 128;

// The UI shader as the player data carries it (texture plus sample-add,
// times the vertex colour, cut to the clip rectangle).
const char* const kUIProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
out vec4 tint;
out vec2 uv;
out vec2 canvasPosition;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; tint = in_COLOR0; uv = in_TEXCOORD0; canvasPosition = in_POSITION0.xy; }
#endif
#ifdef FRAGMENT
precision highp float;
uniform sampler2D _MainTex;
uniform vec4 _TextureSampleAdd;
uniform vec4 _ClipRect;
in vec4 tint;
in vec2 uv;
in vec2 canvasPosition;
out vec4 color;
void main()
{
    vec4 c = (texture(_MainTex, uv) + _TextureSampleAdd) * tint;
    vec2 inside = step(_ClipRect.xy, canvasPosition) * step(canvasPosition, _ClipRect.zw);
    c.a *= inside.x * inside.y;
    color = c;
}
#endif
)";

const char* const kUIShader =
    "Shader \"UI/Default\" { Properties { _MainTex (\"Sprite Texture\", 2D) = \"white\" {} "
    "_ClipRect (\"Clip Rect\", Vector) = (-32767, -32767, 32767, 32767) } "
    "SubShader { Tags { \"Queue\" = \"Transparent\" \"RenderType\" = \"Transparent\" } "
    "Pass { Cull Off ZWrite Off ZTest [velmo_GUIZTestMode] Blend SrcAlpha OneMinusSrcAlpha "
    "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } } }";
}

class CanvasMesaTest : public CanvasTest
{
protected:
    bool UsesRenderTextureStandIn() const override { return false; }
    void SetUp() override
    {
        CanvasTest::SetUp();
        SetCanvasManager(&m_Engine);
        if (!m_Mesa.Open(kSize))
            return;
        SetScreenSize(kSize, kSize);
        m_Material = MakeMaterial(MakeShaderWithPrograms(kUIShader, "UI/Default", {TestShaderProgram{kUIProgram, {}, "_MainTex"}}));
        m_Red = MakeTexture(ColorRGBA32(255, 0, 0, 255));
        m_Green = MakeTexture(ColorRGBA32(0, 255, 0, 255));
        m_Target = RenderLoopMesaDevice::MakeTarget(kSize);
    }
    void TearDown() override
    {
        if (m_Mesa.gles != nullptr)
        {
            UI::ReleaseAllCanvasGraphicsResources();
            RenderTexture::MakeCurrentTarget(nullptr);
            m_Camera->CleanupAfterRendering();
            ProcessPendingShaderFallbacks();
            SetCanvasManager(nullptr);
            dynamic_array<Object*> remaining;
            GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
            for (Object* object : remaining)
                DeleteObject(object);
            m_Camera = nullptr;
        }
        ReleaseDefaultShader();
        m_Mesa.Close();
        CanvasTest::TearDown();
    }

    Texture2D* MakeTexture(const ColorRGBA32& color)
    {
        auto* texture = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        texture->InitTexture(2, 2, kTexFormatRGBA32, 0);
        const ColorRGBA32 pixels[4] = {color, color, color, color};
        texture->SetPixels32(0, pixels, 4);
        texture->SetFilterMode(0);
        texture->Apply(false, false);
        return texture;
    }
    // An element whose quad covers [x0, x0 + size) x [y0, y0 + size) of the
    // root canvas (its pixels on screen, the root at the screen's centre).
    UI::CanvasRenderer* AddQuad(UI::Canvas* canvas, const char* name, float x0, float y0, float size, Texture* texture)
    {
        GameObject* object = MakeUI(name, ObjectOf(canvas), {"CanvasRenderer"});
        Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        const float h = kSize * 0.5f;
        const Vector3f positions[4] = {{x0 - h, y0 - h, 0}, {x0 - h, y0 + size - h, 0},
                                       {x0 + size - h, y0 + size - h, 0}, {x0 + size - h, y0 - h, 0}};
        mesh->SetVertices(positions, 4);
        const float uvs[8] = {0, 0, 0, 1, 1, 1, 1, 0};
        mesh->SetUVs(0, uvs, 2, 4);
        mesh->SetSubMeshCount(1, false);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetIndices(indices, 6, 0, 0, true);
        mesh->RecalculateBounds();
        UI::CanvasRenderer* renderer = RendererOf(object);
        renderer->SetMesh(mesh);
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(m_Material, 0);
        renderer->SetTexture(texture);
        return renderer;
    }
    // One frame's canvas steps and the overlays of display 0, read back.
    std::vector<uint8_t> Frame()
    {
        m_Engine.UpdateCanvasRects();
        m_Engine.PlaceCameraCanvases();
        m_Engine.WillRenderCanvases();
        RenderTexture::MakeCurrentTarget(m_Target);
        GetGfxDevice().SetViewport(RectInt{0, 0, kSize, kSize});
        GetGfxDevice().Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        m_Engine.RenderOverlays(0);
        return m_Mesa.ReadPixels(m_Target);
    }
    static std::string At(const std::vector<uint8_t>& pixels, int x, int y)
    {
        const uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
    static bool Near(const std::vector<uint8_t>& pixels, int x, int y, int r, int g, int b)
    {
        const uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
        return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
    }

    UI::CanvasManagerImpl m_Engine;
    RenderLoopMesaDevice m_Mesa;
    Material* m_Material = nullptr;
    Texture2D* m_Red = nullptr;
    Texture2D* m_Green = nullptr;
    RenderTexture* m_Target = nullptr;
};

// A red quad, a green one over it and a clipped red one over the green:
// the later quad is on top and nothing shows outside the clip. Released
// buffers come back at the next batching with the same pixels.
TEST_F(CanvasMesaTest, OverlayDrawsInOrderWithClipping)
{
    if (m_Mesa.gles == nullptr)
        GTEST_SKIP() << "no OpenGL ES context";
    UI::Canvas* canvas = MakeCanvas("Overlay");
    AddQuad(canvas, "A", 24, 24, 40, m_Red);
    AddQuad(canvas, "B", 44, 44, 40, m_Green);
    UI::CanvasRenderer* c = AddQuad(canvas, "C", 74, 74, 40, m_Red);
    c->EnableRectClipping(Rectf(74 - 64, 74 - 64, 20, 20));

    const std::vector<uint8_t> pixels = Frame();
    EXPECT_EQ(At(pixels, 30, 30), "255,0,0") << "A alone";
    EXPECT_EQ(At(pixels, 60, 60), "0,255,0") << "B over A";
    EXPECT_EQ(At(pixels, 80, 80), "255,0,0") << "C over B, inside the clip";
    EXPECT_EQ(At(pixels, 90, 90), "255,0,0") << "C inside the clip";
    EXPECT_EQ(At(pixels, 100, 100), "0,0,0") << "C outside the clip";
    EXPECT_EQ(At(pixels, 5, 5), "0,0,0");
    canvas->GetBatchData().Sync();
    EXPECT_EQ(canvas->GetBatchData().GetBatchesUsed(), 3);

    UI::ReleaseAllCanvasGraphicsResources();
    EXPECT_EQ(canvas->GetBatchData().GetVertexBuffer(), nullptr);
    EXPECT_EQ(canvas->GetBatchData().GetBatchesUsed(), 0);
    EXPECT_EQ(Frame(), pixels) << "the next frame draws the same pixels";
}

TEST_F(CanvasMesaTest, GroupAlphaHalvesTheBlendAndOtherDisplaysAreSkipped)
{
    if (m_Mesa.gles == nullptr)
        GTEST_SKIP() << "no OpenGL ES context";
    UI::Canvas* canvas = MakeCanvas("Overlay");
    AddQuad(canvas, "A", 24, 24, 40, m_Red);
    UI::CanvasRenderer* b = AddQuad(canvas, "B", 44, 44, 40, m_Green);
    static_cast<UI::CanvasGroup*>(AddComponentByClassName(b->GetGameObject(), "CanvasGroup"))->SetAlpha(0.5f);

    std::vector<uint8_t> pixels = Frame();
    EXPECT_TRUE(Near(pixels, 60, 60, 128, 128, 0)) << At(pixels, 60, 60);
    EXPECT_TRUE(Near(pixels, 80, 50, 0, 128, 0)) << At(pixels, 80, 50);
    EXPECT_EQ(At(pixels, 30, 30), "255,0,0");

    canvas->SetTargetDisplayField(1);
    pixels = Frame();
    EXPECT_EQ(At(pixels, 30, 30), "0,0,0") << "display 1's canvas is not drawn on display 0";
}
