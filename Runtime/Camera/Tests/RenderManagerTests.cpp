// The render manager: depth order, passes, changes queued while rendering,
// the current camera, displays, renderables and OnRenderObject behaviours.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GameObjects/GameObject.h"

namespace
{
// Trace shared by both recording hooks and by the canvas and camera-render recorders further down.
// SetUp empties it, and tests empty it again between passes so that an expectation covers one pass
// alone.
std::vector<std::string> gEvents;
std::function<void(Camera&)> gOnCull;
std::function<void(Camera&)> gOnRender;

// The entry is written before gOnCull runs, so a camera whose callback disables it still shows up
// as culled.
void RecordCull(Camera& camera, CullResults&)
{
    gEvents.push_back(std::string("cull ") + camera.GetName());
    if (gOnCull)
        gOnCull(camera);
}

// The flags are part of the text, which lets an expectation tell a pass of the manager ("render
// Main 2") from a script render ("render Probe 1").
void RecordRender(Camera& camera, CullResults&, ShaderPassContext&, int flags)
{
    gEvents.push_back(std::string("render ") + camera.GetName() + " " + std::to_string(flags));
    if (gOnRender)
        gOnRender(camera);
}

class RenderManagerTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        gEvents.clear();
        gOnCull = nullptr;
        gOnRender = nullptr;
        // Only the table's address is handed over, so it is static and still exists after SetUp
        // returns.
        static const CameraRenderingHooks hooks = {&RecordCull, &RecordRender};
        SetCameraRenderingHooks(&hooks);
    }
    void TearDown() override
    {
        // The callbacks may hold raw camera pointers captured in a test body, so they are dropped
        // before the base fixture tears down.
        gOnCull = nullptr;
        gOnRender = nullptr;
        CameraTest::TearDown();
    }

    // Turns a list of IDs into names. An ID that no longer resolves becomes "<gone>" rather than
    // being left out, so the length and order of the list stay visible.
    static std::vector<std::string> Names(const RenderManager::CameraList& list)
    {
        std::vector<std::string> names;
        for (InstanceID id : list)
        {
            Object* object = DereferenceInstanceID(id);
            names.push_back(object != nullptr ? object->GetName() : "<gone>");
        }
        return names;
    }
    typedef std::vector<std::string> Lines;
};
}

TEST_F(RenderManagerTest, CamerasAreOrderedByDepthEqualDepthsInArrivalOrder)
{
    MakeCamera("A", 0.0f);
    MakeCamera("B", -1.0f);
    MakeCamera("C", 0.0f);
    // B leads with -1. A and C tie at 0 and keep the order in which they were made.
    EXPECT_EQ(Names(GetRenderManager().GetOnscreenCameras()), (Lines{"B", "A", "C"}));

    // Re-adding moves a camera to its depth position; a target moves lists.
    Camera* a = MakeCamera("D", 5.0f);
    // Going from 5 to -2 puts D ahead of B at -1. The order is read only after AddCamera, which
    // must also not leave a second D behind.
    a->SetDepth(-2.0f);
    GetRenderManager().AddCamera(a);
    EXPECT_EQ(Names(GetRenderManager().GetOnscreenCameras()), (Lines{"D", "B", "A", "C"}));
    a->SetTargetTexture(MakeRenderTexture());
    EXPECT_EQ(Names(GetRenderManager().GetOnscreenCameras()), (Lines{"B", "A", "C"}));
    EXPECT_EQ(Names(GetRenderManager().GetOffscreenCameras()), (Lines{"D"}));
}

TEST_F(RenderManagerTest, PassesRenderTheirListsInOrder)
{
    MakeCamera("Main", 0.0f);
    MakeCamera("Overlay", 1.0f);
    Camera* offscreen = MakeCamera("Mirror", 3.0f);
    offscreen->SetTargetTexture(MakeRenderTexture());
    // Mirror has the highest depth of the three, yet it comes first in the trace: it sits in the
    // offscreen list, and depth orders cameras only within one list.
    GetRenderManager().RenderOffscreenCameras();
    GetRenderManager().RenderCameras(0);
    EXPECT_EQ(gEvents, (Lines{"cull Mirror", "render Mirror 2", "cull Main", "render Main 2", "cull Overlay",
                              "render Overlay 2"}));
    EXPECT_EQ(GetRenderManager().GetCurrentCamera()->GetName(), std::string("Overlay")) << "the last rendered stays current";
    EXPECT_FALSE(GetRenderManager().IsRendering());
}

namespace
{
std::vector<int> gEyes;
}

// With a display interface a camera with eyes to render culls and renders
// each eye itself; one without eyes and a disabled one render as before.
TEST_F(RenderManagerTest, OnscreenCamerasWithEyesRenderInStereoThroughADisplay)
{
    Camera* main = MakeCamera("Main", 0.0f);
    Camera* flat = MakeCamera("Flat", 1.0f);
    Camera* off = MakeCamera("Off", 2.0f);
    // With an eye value of 0 there is no eye to render, so this camera stays out of stereo even
    // while a display is set.
    flat->SetTargetEye(0);
    off->SetEnabled(false);
    StereoDisplayInterface display = {};
    display.selectEye = [](int eye) { gEyes.push_back(eye); };
    gEyes.clear();
    EXPECT_FALSE(main->IsStereoEnabled()) << "no display";
    // The manager side is given the address of a local, so each use of the display ends with a
    // reset to nullptr before the test returns.
    SetStereoDisplayInterface(&display);
    EXPECT_TRUE(main->IsStereoEnabled());
    EXPECT_FALSE(flat->IsStereoEnabled());
    GetRenderManager().RenderCameras(0);
    SetStereoDisplayInterface(nullptr);
    EXPECT_EQ(gEyes, (std::vector<int>{0, 1, 0})) << "both eyes, then eye 0 again";
    // Main culls once per eye and renders them itself; Flat takes the plain path.
    EXPECT_EQ(gEvents, (Lines{"cull Main", "cull Main", "cull Flat", "render Flat 2"}));
    // A camera with a target texture never renders in stereo.
    SetStereoDisplayInterface(&display);
    main->SetTargetTexture(MakeRenderTexture());
    EXPECT_FALSE(main->IsStereoEnabled());
    SetStereoDisplayInterface(nullptr);
}

TEST_F(RenderManagerTest, CameraDisabledInItsPreCullIsNotRenderedAndLeavesAfterThePass)
{
    MakeCamera("Main", 0.0f);
    Camera* shy = MakeCamera("Shy", 1.0f);
    // The change falls between Shy's cull and its render, so the trace ends with "cull Shy" and
    // has no "render Shy 2". Leaving the onscreen list is checked once the pass is over.
    gOnCull = [](Camera& camera) {
        if (camera.GetName() == std::string("Shy"))
            camera.SetEnabled(false);
    };
    GetRenderManager().RenderCameras(0);
    EXPECT_EQ(gEvents, (Lines{"cull Main", "render Main 2", "cull Shy"}));
    EXPECT_FALSE(shy->GetEnabled());
    EXPECT_EQ(Names(GetRenderManager().GetOnscreenCameras()), (Lines{"Main"}));
}

TEST_F(RenderManagerTest, CameraEnabledDuringThePassRendersNextFrame)
{
    MakeCamera("Main", 0.0f);
    Camera* late = MakeCamera("Late", 1.0f, false);
    // This runs inside Main's render, while the manager is walking its list. Late is listed when
    // the pass ends but has no entry in the trace until the second pass.
    gOnRender = [late](Camera&) { late->SetEnabled(true); };
    GetRenderManager().RenderCameras(0);
    EXPECT_EQ(gEvents, (Lines{"cull Main", "render Main 2"}));
    EXPECT_EQ(Names(GetRenderManager().GetOnscreenCameras()), (Lines{"Main", "Late"}));

    gOnRender = nullptr;
    gEvents.clear();
    GetRenderManager().RenderCameras(0);
    EXPECT_EQ(gEvents, (Lines{"cull Main", "render Main 2", "cull Late", "render Late 2"}));
}

TEST_F(RenderManagerTest, DisabledAndReenabledInOnePassStaysListedOnce)
{
    Camera* flicker = MakeCamera("Flicker", 0.0f);
    MakeCamera("Other", 1.0f);
    // Both the removal and the addition happen while Flicker itself is being rendered. The list
    // afterwards must hold it once, neither lost nor doubled, and still ahead of Other because 0
    // sorts before 1.
    gOnRender = [flicker](Camera& camera) {
        if (&camera == flicker)
        {
            flicker->SetEnabled(false);
            flicker->SetEnabled(true);
        }
    };
    GetRenderManager().RenderCameras(0);
    EXPECT_EQ(Names(GetRenderManager().GetOnscreenCameras()), (Lines{"Flicker", "Other"}));
}

static void RecordCanvasSteps()
{
    gEvents.push_back("canvas steps");
}

static void RecordCameraRenderList(Camera& camera)
{
    gEvents.push_back(std::string("camera render ") + camera.GetName());
}

// A camera rendered by itself (even while disabled) first lets the canvases
// place and rebuild, then runs the camera-render list, and only then
// renders.
TEST_F(RenderManagerTest, ScriptRenderRunsTheCanvasStepsAndTheCameraRenderListFirst)
{
    Camera* camera = MakeCamera("Probe", 0.0f);
    camera->SetEnabled(false);
    // The services are reached through a global accessor, so the previous function is kept and put
    // back for the tests that follow.
    void (*const savedSteps)() = GetCameraRenderingServices().runCanvasSteps;
    GetCameraRenderingServices().runCanvasSteps = &RecordCanvasSteps;
    GetGlobalEventCallbacks().cameraRender.Register(&RecordCameraRenderList);
    camera->RenderFromScript(0, nullptr, "");
    GetGlobalEventCallbacks().cameraRender.Unregister(&RecordCameraRenderList);
    GetCameraRenderingServices().runCanvasSteps = savedSteps;
    // Stops the test before the first three entries are indexed. Entries after those are allowed
    // and not compared.
    ASSERT_GE(gEvents.size(), 3u);
    // No cull entry stands before the render, and the flags are 1 here against 2 in the manager's
    // own pass.
    EXPECT_EQ((Lines{gEvents[0], gEvents[1], gEvents[2]}), (Lines{"canvas steps", "camera render Probe", "render Probe 1"}));

    // The frame's own passes run neither.
    gEvents.clear();
    camera->SetEnabled(true);
    // Both recorders are installed again, so their absence from the trace shows that RenderCameras
    // does not call them, not that nothing was registered.
    GetCameraRenderingServices().runCanvasSteps = &RecordCanvasSteps;
    GetGlobalEventCallbacks().cameraRender.Register(&RecordCameraRenderList);
    GetRenderManager().RenderCameras(0);
    GetGlobalEventCallbacks().cameraRender.Unregister(&RecordCameraRenderList);
    GetCameraRenderingServices().runCanvasSteps = savedSteps;
    EXPECT_EQ(gEvents, (Lines{"cull Probe", "render Probe 2"}));
}

TEST_F(RenderManagerTest, RemovingTheCurrentCameraMakesTheFirstOnscreenCurrent)
{
    Camera* first = MakeCamera("First", 0.0f);
    Camera* second = MakeCamera("Second", 1.0f);
    GetRenderManager().SetCurrentCamera(second->GetInstanceID());
    // Second is current when it is disabled, so the role passes to First. Once First goes too, no
    // onscreen camera is left and the current camera is null with ID 0.
    second->SetEnabled(false);
    EXPECT_EQ(GetRenderManager().GetCurrentCamera(), first);
    first->SetEnabled(false);
    EXPECT_EQ(GetRenderManager().GetCurrentCamera(), nullptr);
    EXPECT_EQ(GetRenderManager().GetCurrentCameraID(), 0);
}

TEST_F(RenderManagerTest, DisplayOneCamerasSkipDisplayZero)
{
    // Two displays are reported, and indices below 2 count as active, which makes 1 a usable
    // target.
    GetCameraDisplayServices().getDisplayCount = [] { return 2; };
    GetCameraDisplayServices().isDisplayActive = [](int display) { return display < 2; };
    MakeCamera("Main", 0.0f);
    // Side starts disabled so that its display is set before it joins a list. Its depth of -1
    // would put it ahead of Main, so only the display can keep it out of the first pass.
    Camera* side = MakeCamera("Side", -1.0f, false);
    side->SetTargetDisplay(1);
    side->SetEnabled(true);
    GetRenderManager().RenderCameras(0);
    EXPECT_EQ(gEvents, (Lines{"cull Main", "render Main 2"}));
    gEvents.clear();
    GetRenderManager().RenderCameras(1);
    EXPECT_EQ(gEvents, (Lines{"cull Side", "render Side 2"}));
}

TEST_F(RenderManagerTest, DestroyedCamerasAreSkipped)
{
    MakeCamera("Main", 0.0f);
    Camera* doomed = MakeCamera("Doomed", -1.0f);
    Camera* offscreen = MakeCamera("Offscreen", 0.0f);
    // This moves the camera to the other list, so that the offscreen and the onscreen pass each
    // meet an ID that no longer resolves.
    offscreen->SetTargetTexture(MakeRenderTexture());
    // Gone from the instance-ID map without being taken off the lists.
    GetInstanceIDMap()->Remove(doomed->GetInstanceID());
    GetInstanceIDMap()->Remove(offscreen->GetInstanceID());
    GetRenderManager().RenderOffscreenCameras();
    GetRenderManager().RenderCameras(0);
    EXPECT_EQ(gEvents, (Lines{"cull Main", "render Main 2"}));
    // The objects still exist, so they go back under their own IDs and the map is complete again
    // before the fixture tears down.
    GetInstanceIDMap()->Insert(doomed->GetInstanceID(), doomed);
    GetInstanceIDMap()->Insert(offscreen->GetInstanceID(), offscreen);
}

TEST_F(RenderManagerTest, RenderablesKeepQueueAndInsertionOrder)
{
    // The overrides do nothing because only the addresses of the markers matter to this test.
    struct Marker : Renderable
    {
        void AddAsRenderNode(RenderNodeQueue&, Camera&) override {}
        void RenderRenderable(Camera&, const CullResults&) override {}
    } a, b, c;
    RenderManager& manager = GetRenderManager();
    // The calls give b at 1000, then a, c and b again at 3000: the lower queue goes first, equal
    // queues keep insertion order, and the same renderable may be listed twice.
    manager.AddCameraRenderable(&a, 3000);
    manager.AddCameraRenderable(&b, 1000);
    manager.AddCameraRenderable(&c, 3000);
    manager.AddCameraRenderable(&b, 3000);
    ASSERT_EQ(manager.GetCameraRenderables().size(), 4u);
    EXPECT_EQ(manager.GetCameraRenderables()[0].renderable, &b);
    EXPECT_EQ(manager.GetCameraRenderables()[1].renderable, &a);
    EXPECT_EQ(manager.GetCameraRenderables()[2].renderable, &c);
    // One call takes out both entries of b, which brings the count from 4 to 2 and moves c to
    // index 1.
    manager.RemoveCameraRenderable(&b);
    ASSERT_EQ(manager.GetCameraRenderables().size(), 2u);
    EXPECT_EQ(manager.GetCameraRenderables()[1].renderable, &c);
}

// A behaviour that unlinks another not yet visited keeps it from being
// called; one linked during the walk waits for the next one.
TEST_F(RenderManagerTest, OnRenderObjectCallbacksSurviveListChanges)
{
    // These are static so that the captureless hook below can reach them. Their values outlast a
    // run, which is why the test resets each of them first.
    static BehaviourListNode nodes[4];
    static std::vector<std::string> calls;
    static bool armed;
    calls.clear();
    armed = true;
    for (int i = 0; i < 4; ++i)
    {
        nodes[i].Unlink();
        // Disabled cameras act as the behaviours here. Only their names are used, to record who
        // was called.
        nodes[i].behaviour = MakeCamera(("B" + std::to_string(i)).c_str(), 0.0f, false);
    }
    RenderManager& manager = GetRenderManager();
    // The fourth node is left out and is linked later, from inside the first callback.
    for (int i = 0; i < 3; ++i)
        manager.AddOnRenderObject(nodes[i]);
    RenderManagerHooks hooks = {};
    hooks.invokeOnRenderObject = [](Object& behaviour) {
        calls.push_back(behaviour.GetName());
        if (armed)
        {
            // Cleared at once so that the list is changed only in the first call and the second
            // walk runs over a stable list.
            armed = false;
            RenderManager::RemoveOnRenderObject(nodes[1]);
            GetRenderManager().AddOnRenderObject(nodes[3]);
        }
    };
    SetRenderManagerHooks(&hooks);
    // During B0's call B1 is unlinked and B3 linked, so this walk goes on straight to B2. In the
    // next walk B3 comes between B0 and B2, since it was linked after B0's turn and before B2's.
    manager.InvokeOnRenderObjectCallbacks();
    EXPECT_EQ(calls, (Lines{"B0", "B2"}));
    calls.clear();
    manager.InvokeOnRenderObjectCallbacks();
    EXPECT_EQ(calls, (Lines{"B0", "B3", "B2"}));
    // The nodes are static and would otherwise stay linked in the manager after the test has
    // ended.
    for (BehaviourListNode& node : nodes)
        RenderManager::RemoveOnRenderObject(node);
}
