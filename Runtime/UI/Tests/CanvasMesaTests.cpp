// Overlay canvases drawn on Mesa's OpenGL ES with the UI shader: batches,
// overlap order, clipping, group alpha and the release of the batch buffers.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopMesaSupport.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/UI/CanvasManagerImpl.h"
#include "Runtime/UI/Tests/CanvasTestFixture.h"
#include "Runtime/UI/Tests/Support/UIShaderSource.h"

namespace
{
constexpr int kSize = 128;

// The manager a camera's own render submits to in these tests.
UI::CanvasManagerImpl* g_CameraRenderManager = nullptr;
void SubmitToRenderingCamera(Camera& camera)
{
    if (g_CameraRenderManager != nullptr)
        g_CameraRenderManager->AddCanvasesForCamera(camera);
}

}

class CanvasMesaTest : public CanvasTest
{
protected:
    // One rasteriser thread: the pixels do not depend on the split, and the
    // leak check at exit does not meet Mesa's workers mid-frame.
    static void SetUpTestSuite() { setenv("LP_NUM_THREADS", "1", 1); }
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
    // A red quad, a green one over it and a red one over the green, clipped
    // to its lower left corner.
    void AddOverlappingQuads(UI::Canvas* canvas)
    {
        AddQuad(canvas, "A", 24, 24, 40, m_Red);
        AddQuad(canvas, "B", 44, 44, 40, m_Green);
        UI::CanvasRenderer* c = AddQuad(canvas, "C", 74, 74, 40, m_Red);
        c->EnableRectClipping(Rectf(74 - 64, 74 - 64, 20, 20));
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
    AddOverlappingQuads(canvas);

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

// The overlay's picture again from a camera-space canvas before an
// orthographic camera of one unit per pixel, rendered by the camera itself
// through the render loop (the canvas goes in through the camera-render
// list as intermediate renderers): every pixel within 2 of 255.
TEST_F(CanvasMesaTest, CameraSpaceBeforeAnOrthographicCameraMatchesTheOverlay)
{
    if (m_Mesa.gles == nullptr)
        GTEST_SKIP() << "no OpenGL ES context";
    UI::Canvas* canvas = MakeCanvas("Canvas");
    AddOverlappingQuads(canvas);
    const std::vector<uint8_t> overlay = Frame();
    ASSERT_EQ(At(overlay, 60, 60), "0,255,0");

    m_Camera->SetOrthographic(true);
    m_Camera->SetOrthographicSize(kSize * 0.5f);
    m_Camera->SetNear(0.3f);
    m_Camera->SetFar(100.0f);
    m_Camera->SetClearFlags(kCameraClearSolidColor);
    m_Camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
    m_Camera->SetTargetTexture(m_Target);
    canvas->SetCameraField(m_Camera);
    canvas->SetStoredRenderMode(UI::kRenderModeCamera);
    canvas->SetPlaneDistance(10.0f);
    ASSERT_EQ(canvas->GetRenderMode(), UI::kRenderModeCamera);
    m_Engine.UpdateCanvasRects();
    m_Engine.PlaceCameraCanvases();
    m_Engine.WillRenderCanvases();
    // The forward loop draws the camera's intermediate renderers.
    SetRenderLoopHooks(&GetForwardRenderLoopHooks());
    GetRenderLoopServices().executeCameraHook = nullptr;
    g_CameraRenderManager = &m_Engine;
    GetGlobalEventCallbacks().cameraRender.Register(&SubmitToRenderingCamera);
    m_Camera->RenderFromScript(kRenderFlagSetTarget, nullptr, "");
    GetGlobalEventCallbacks().cameraRender.Unregister(&SubmitToRenderingCamera);
    g_CameraRenderManager = nullptr;
    SetRenderLoopHooks(nullptr);
    m_Camera->SetTargetTexture(nullptr);
    const std::vector<uint8_t> camera = m_Mesa.ReadPixels(m_Target);

    ASSERT_EQ(camera.size(), overlay.size());
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < camera.size(); ++i)
    {
        const int difference = std::abs(int(camera[i]) - int(overlay[i]));
        if (difference > worst)
        {
            worst = difference;
            worstAt = i / 4;
        }
    }
    EXPECT_LE(worst, 2) << "at (" << worstAt % kSize << ", " << worstAt / kSize << "): camera "
                        << At(camera, int(worstAt % kSize), int(worstAt / kSize)) << ", overlay "
                        << At(overlay, int(worstAt % kSize), int(worstAt / kSize));
    EXPECT_EQ(At(camera, 60, 60), "0,255,0") << "the picture is there, not just the clear colour";
}
