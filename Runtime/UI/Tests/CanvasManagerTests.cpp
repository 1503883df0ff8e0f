// The engine's canvas manager: list order, dirty sets, the frame hooks and
// the submission of canvases to cameras as intermediate renderers.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/UI/CanvasManagerImpl.h"
#include "Runtime/UI/Tests/CanvasTestFixture.h"

class CanvasManagerTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        SetCanvasManager(&m_Engine);
        // Batching on worker threads, as in the player.
        if (GetJobQueue() == nullptr)
        {
            CreateJobQueue("Velmo Job System", "Worker Thread");
            m_OwnQueue = true;
        }
        if (!HasRendererScene())
        {
            InitializeRendererScene();
            m_OwnScene = true;
        }
        m_Material = MakeMaterial(MakeShader(""));
    }
    void TearDown() override
    {
        if (m_OwnScene)
        {
            GetRendererScene().GetIntermediateRenderers().Clear(0);
            CleanupRendererScene();
        }
        CanvasTest::TearDown();
        if (m_OwnQueue)
            DestroyJobQueue();
    }

    // A root canvas of mode with one renderer per material (each its own record).
    UI::Canvas* MakeDrawnCanvas(const char* name, int mode, int records = 1)
    {
        UI::Canvas* canvas = MakeCanvas(name, nullptr, mode);
        for (int i = 0; i < records; ++i)
        {
            UI::CanvasRenderer* renderer = MakeRenderer("Element", ObjectOf(canvas));
            renderer->SetMaterial(i == 0 ? m_Material : MakeMaterial(MakeShader("")), 0);
        }
        return canvas;
    }
    static float GUIZTestMode()
    {
        const ShaderPropertySheet& globals = GetShaderPassContext().properties;
        const int offset = globals.FindFloat(FastPropertyName::IndexOf("velmo_GUIZTestMode"));
        return offset >= 0 ? globals.GetFloatValue(offset) : -1.0f;
    }
    static bool IsIdentity(const Matrix4x4f& matrix)
    {
        return std::memcmp(matrix.GetPtr(), Matrix4x4f::identity.GetPtr(), sizeof(float) * 16) == 0;
    }
    static size_t SceneCount() { return GetRendererScene().GetIntermediateRenderers().GetCount(); }

    UI::CanvasManagerImpl m_Engine;
    Material* m_Material = nullptr;
    bool m_OwnScene = false;
    bool m_OwnQueue = false;
};

TEST_F(CanvasManagerTest, OverlayOrderKeepsInsertionAmongEqualOrders)
{
    UI::Canvas* a = MakeCanvas("A");
    UI::Canvas* b = MakeCanvas("B");
    GameObject* object = MakeUI("C", nullptr);
    object->SetActive(false);
    UI::Canvas* c = static_cast<UI::Canvas*>(AddComponentByClassName(*object, "Canvas"));
    c->SetStoredRenderMode(UI::kRenderModeOverlay);
    c->SetSortingOrder(-1);
    object->SetActive(true);
    EXPECT_EQ(m_Engine.GetCanvases(), (std::vector<UI::Canvas*>{c, a, b}));
    m_Engine.SortCanvases();
    EXPECT_EQ(m_Engine.GetCanvases(), (std::vector<UI::Canvas*>{c, a, b}));
    a->SetSortingOrder(5);
    EXPECT_EQ(m_Engine.GetCanvases(), (std::vector<UI::Canvas*>{c, b, a}));
    EXPECT_EQ(a->GetRenderOrder(), 2);
}

TEST_F(CanvasManagerTest, DirtySetsFollowActivityAndEmptyOnSync)
{
    UI::Canvas* canvas = MakeDrawnCanvas("Canvas", UI::kRenderModeOverlay);
    m_Engine.WillRenderCanvases();
    EXPECT_EQ(m_Engine.GetDirtyCount(*canvas), 0u);
    UI::CanvasRenderer* renderer = RendererOf(ObjectOf(canvas)->GetTransformComponent()->GetChild(0).GetGameObjectPtr());
    renderer->SetColor(ColorRGBAf(1, 0, 0, 1));
    EXPECT_EQ(m_Engine.GetDirtyCount(*canvas), 1u);
    m_Engine.SyncDirtyRenderers(*canvas);
    EXPECT_EQ(m_Engine.GetDirtyCount(*canvas), 0u);
    EXPECT_EQ(canvas->GetRenderData().GetEntries()[0].color, ColorRGBAf(1, 0, 0, 1));

    ObjectOf(canvas)->SetActive(false);
    m_Engine.MarkRendererDirty(canvas, *renderer);
    EXPECT_EQ(m_Engine.GetDirtyCount(*canvas), 0u) << "an inactive canvas takes no renderer";
}

// Removing from the middle of a dirty set, moving a renderer to another
// canvas's set and marking again during the same frame: each renderer is
// synced once, by its own canvas, and a removed one not at all.
TEST_F(CanvasManagerTest, DirtySetRemovalsAndMovesKeepEachRendererOnce)
{
    UI::Canvas* canvas = MakeDrawnCanvas("Canvas", UI::kRenderModeOverlay, 4);
    UI::Canvas* other = MakeDrawnCanvas("Other", UI::kRenderModeOverlay);
    m_Engine.WillRenderCanvases();
    std::vector<UI::CanvasRenderer*> renderers;
    for (int i = 0; i < 4; ++i)
        renderers.push_back(RendererOf(ObjectOf(canvas)->GetTransformComponent()->GetChild(i).GetGameObjectPtr()));
    for (int i = 0; i < 4; ++i)
        renderers[size_t(i)]->SetColor(ColorRGBAf(0.1f * float(i + 1), 0, 0, 1));
    renderers[0]->SetColor(ColorRGBAf(0.5f, 0.5f, 0, 1));
    EXPECT_EQ(m_Engine.GetDirtyCount(*canvas), 4u) << "marked again, listed once";

    m_Engine.UnmarkRendererDirty(canvas, *renderers[1]);
    m_Engine.MarkRendererDirty(other, *renderers[2]);
    m_Engine.UnmarkRendererDirty(canvas, *renderers[2]);
    EXPECT_EQ(m_Engine.GetDirtyCount(*canvas), 2u);
    EXPECT_EQ(m_Engine.GetDirtyCount(*other), 1u);
    m_Engine.UnmarkRendererDirty(canvas, *renderers[3]);
    m_Engine.MarkRendererDirty(canvas, *renderers[3]);
    EXPECT_EQ(m_Engine.GetDirtyCount(*canvas), 2u);

    m_Engine.SyncDirtyRenderers(*canvas);
    EXPECT_EQ(m_Engine.GetDirtyCount(*canvas), 0u);
    const auto& entries = canvas->GetRenderData().GetEntries();
    EXPECT_EQ(entries[0].color, ColorRGBAf(0.5f, 0.5f, 0, 1));
    EXPECT_EQ(entries[1].color, ColorRGBAf(1, 1, 1, 1)) << "removed: not synced";
    EXPECT_EQ(entries[2].color, ColorRGBAf(1, 1, 1, 1)) << "moved to the other canvas's set";
    EXPECT_EQ(entries[3].color, ColorRGBAf(0.4f, 0, 0, 1));
    EXPECT_EQ(renderers[1]->GetDirtyBits() & UI::kDirtyColor, UI::kDirtyColor) << "its bits wait for a later sync";
    for (UI::CanvasRenderer* renderer : renderers)
        EXPECT_EQ(renderer->GetDirtySetCanvas(), renderer == renderers[2] ? other : nullptr);

    // Its own setter moves a renderer listed in another canvas's set into
    // its canvas's set.
    renderers[2]->SetColor(ColorRGBAf(0, 0.3f, 0, 1));
    EXPECT_EQ(renderers[2]->GetDirtySetCanvas(), canvas);
    EXPECT_EQ(m_Engine.GetDirtyCount(*other), 0u);
    m_Engine.SyncDirtyRenderers(*canvas);
    EXPECT_EQ(entries[2].color, ColorRGBAf(0, 0.3f, 0, 1));
}

// Object deletion holds the instance-ID map's lock while a deleted canvas
// waits for its batch jobs: the jobs must not need that lock.
TEST_F(CanvasManagerTest, BatchJobsFinishWhileTheObjectMapLockIsHeld)
{
    if (GetJobQueueThreadCount() == 0)
        GTEST_SKIP() << "needs worker threads";
    UI::Canvas* canvas = MakeDrawnCanvas("Canvas", UI::kRenderModeOverlay, 4);
    std::atomic<bool> synced{false};
    // A hang here would otherwise last until the test run's time-out.
    std::thread watchdog([&synced] {
        for (int i = 0; i < 600 && !synced.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!synced.load())
        {
            std::fprintf(stderr, "canvas batch jobs are waiting for the object map lock\n");
            std::abort();
        }
    });
    {
        ObjectMapAutoLock lock;
        m_Engine.WillRenderCanvases();
        canvas->GetBatchData().Sync();
        synced.store(true);
    }
    watchdog.join();
    EXPECT_EQ(canvas->GetBatchData().GetDrawRecords().size(), 4u) << "the loaded materials were still seen";
}

TEST_F(CanvasManagerTest, SubmissionToCameras)
{
    Camera* own = MakeCamera("Own");
    Camera* other = MakeCamera("Other");
    UI::Canvas* world = MakeDrawnCanvas("World", UI::kRenderModeWorld, 2);
    UI::Canvas* inCamera = MakeDrawnCanvas("InCamera", UI::kRenderModeCamera);
    inCamera->SetCameraField(own);
    ASSERT_EQ(inCamera->GetRenderMode(), UI::kRenderModeCamera);
    MakeDrawnCanvas("Overlay", UI::kRenderModeOverlay);
    m_Engine.WillRenderCanvases();
    world->GetBatchData().Sync();
    ASSERT_EQ(world->GetBatchData().GetDrawRecords().size(), 2u);

    // World space: one renderer per record for every camera, numbered in order.
    const size_t before = SceneCount();
    m_Engine.AddWorldSpaceCanvases();
    EXPECT_EQ(GUIZTestMode(), 4.0f);
    ASSERT_EQ(SceneCount(), before + 2);
    SceneNode* nodes = GetRendererScene().GetIntermediateRenderers().GetNodes();
    for (size_t i = 0; i < 2; ++i)
    {
        const BaseRenderer* renderer = nodes[before + i].renderer;
        EXPECT_EQ(renderer->GetCustomBatchKey(), int32_t(i + 1));
        EXPECT_EQ(renderer->GetSortingKey(), 0x80008000u) << "layer 0, order 0";
    }

    // Camera space: its own camera only, and nothing while it is disabled.
    m_Engine.AddCameraSpaceCanvases();
    EXPECT_EQ(GetCameraIntermediateRenderers(*own).GetCount(), 1u);
    EXPECT_EQ(GetCameraIntermediateRenderers(*other).GetCount(), 0u);
    own->SetEnabled(false);
    m_Engine.AddCameraSpaceCanvases();
    EXPECT_EQ(GetCameraIntermediateRenderers(*own).GetCount(), 1u);

    // The camera's own render submits anyway: its canvas and the world canvas.
    m_Engine.AddCanvasesForCamera(*own);
    EXPECT_EQ(GetCameraIntermediateRenderers(*own).GetCount(), 4u);
    EXPECT_EQ(GetCameraIntermediateRenderers(*other).GetCount(), 0u);
    ClearCameraIntermediateRendererList(*own);
}

// The engine manager, made by the canvas set-up, is on the camera-render
// list: a camera rendering by itself gets its canvas, also while disabled;
// after the clean-up the list gives it nothing.
TEST_F(CanvasManagerTest, EngineManagerSubmitsThroughTheCameraRenderList)
{
    SetCanvasManager(nullptr);
    UI::InitializeCanvasManager();
    UI::CanvasManagerImpl* engine = UI::GetCanvasManagerImpl();
    ASSERT_NE(engine, nullptr);
    Camera* camera = MakeCamera("Own");
    UI::Canvas* inCamera = MakeDrawnCanvas("InCamera", UI::kRenderModeCamera);
    inCamera->SetCameraField(camera);
    engine->WillRenderCanvases();
    camera->SetEnabled(false);
    GetGlobalEventCallbacks().cameraRender.Invoke(*camera);
    EXPECT_EQ(GetCameraIntermediateRenderers(*camera).GetCount(), 1u);
    ClearCameraIntermediateRendererList(*camera);

    UI::CleanupCanvasManager();
    EXPECT_EQ(UI::GetCanvasManagerImpl(), nullptr);
    GetGlobalEventCallbacks().cameraRender.Invoke(*camera);
    EXPECT_EQ(GetCameraIntermediateRenderers(*camera).GetCount(), 0u);
}

// An overlay of display 1: the pass of display 0 sets up the screen and the
// depth test but draws nothing (its projection stays); that of display 1 draws it.
TEST_F(CanvasManagerTest, OverlaysSetTheirDepthTestAndSkipOtherDisplays)
{
    UI::Canvas* canvas = MakeDrawnCanvas("Overlay", UI::kRenderModeOverlay);
    canvas->SetTargetDisplayField(1);
    m_Engine.WillRenderCanvases();
    m_Engine.AddWorldSpaceCanvases();
    EXPECT_EQ(GUIZTestMode(), 4.0f);
    GfxDevice& device = GraphicsDeviceForMainThread();
    device.SetProjectionMatrix(Matrix4x4f::identity);
    device.SetViewport(RectInt{1, 2, 3, 4});
    m_Engine.RenderOverlays(0);
    EXPECT_EQ(GUIZTestMode(), 8.0f);
    EXPECT_EQ(device.GetViewport(), (RectInt{0, 0, 800, 600}));
    EXPECT_TRUE(IsIdentity(device.GetProjectionMatrix())) << "display 1's overlay is not drawn on display 0";
    m_Engine.RenderOverlays(1);
    EXPECT_FALSE(IsIdentity(device.GetProjectionMatrix())) << "display 1's pass draws it";
}

// With no canvas listed each hook still sets its depth-test mode, and the
// overlay pass still sets the screen viewport.
TEST_F(CanvasManagerTest, HooksSetTheirModesWithoutCanvases)
{
    ASSERT_TRUE(m_Engine.GetCanvases().empty());
    struct Case
    {
        const char* hook;
        void (*run)(UI::CanvasManagerImpl& manager);
        float mode;
    };
    const Case cases[] = {
        {"world space", [](UI::CanvasManagerImpl& manager) { manager.AddWorldSpaceCanvases(); }, 4.0f},
        {"overlays", [](UI::CanvasManagerImpl& manager) { manager.RenderOverlays(0); }, 8.0f},
        {"camera space", [](UI::CanvasManagerImpl& manager) { manager.AddCameraSpaceCanvases(); }, 4.0f},
    };
    GfxDevice& device = GraphicsDeviceForMainThread();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hook);
        GetShaderPassContext().properties.SetFloat(FastPropertyName::IndexOf("velmo_GUIZTestMode"), false, 0.0f);
        device.SetViewport(RectInt{1, 2, 3, 4});
        c.run(m_Engine);
        EXPECT_EQ(GUIZTestMode(), c.mode);
        if (c.mode == 8.0f)
        {
            EXPECT_EQ(device.GetViewport(), (RectInt{0, 0, 800, 600}));
        }
    }
}

TEST_F(CanvasManagerTest, EmptyCanvasSubmitsNothing)
{
    MakeCanvas("Empty", nullptr, UI::kRenderModeWorld);
    m_Engine.WillRenderCanvases();
    const size_t before = SceneCount();
    m_Engine.AddWorldSpaceCanvases();
    EXPECT_EQ(SceneCount(), before);
}
