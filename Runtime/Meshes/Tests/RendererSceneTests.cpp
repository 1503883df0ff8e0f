/*
 * Drives the renderer scene and camera culling with small test renderers and checks slots,
 * notifications and cull results. Enabled renderers enter the scene and get a handle, which is
 * their index in the node list; a cull then picks the visible nodes and sends visibility messages.
 * Probes record these messages, and ProbeAction lets a test act from inside one, while the scene
 * is locked. The scene, graphics capabilities and event callbacks are global, so tests that change
 * them also put them back.
 */
#include <gtest/gtest.h>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Meshes/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// A camera at the origin with no rotation looks along world +Z.
const Vector3f kSeen(0.0f, 0.0f, 10.0f);
// The mirror image of kSeen through the camera's position, so moving a renderer here takes it out
// of view without changing its distance.
const Vector3f kBehind(0.0f, 0.0f, -10.0f);

// s_Occlusion keeps a pointer to this array, so both have static lifetime and can be read whenever
// the scene asks for the data.
InstanceID s_StaticIDs[4];
RendererSceneOcclusionData s_Occlusion;
const RendererSceneOcclusionData* GetTestOcclusion()
{
    return &s_Occlusion;
}

// Counts across culls; the test that uses it sets it to 0 first.
int s_TypeCallbacks = 0;
void CountTypeCallback(BaseRenderer**, int, Camera&)
{
    ++s_TypeCallbacks;
}
}

class RendererSceneTest : public RendererTest
{
protected:
    RendererScene& Scene() { return GetRendererScene(); }
};

TEST_F(RendererSceneTest, RemovingAMiddleDynamicNodeMovesTheLastOneIn)
{
    TestRenderer* a = MakeRenderer("A", kSeen);
    TestRenderer* b = MakeRenderer("B", kSeen);
    TestRenderer* c = MakeRenderer("C", kBehind);
    // Handles are given in order of creation, A 0, B 1 and C 2. The test depends on B being in the
    // middle.
    ASSERT_EQ(b->GetSceneHandle(), 1);
    ASSERT_EQ(c->GetSceneHandle(), 2);
    // Disabling removes the node at once. The last node fills the gap, which avoids shifting the
    // rest, and its renderer has to be told its new handle, or C would go on using slot 2.
    b->SetEnabled(false);
    EXPECT_EQ(Scene().GetNodeCount(), 2u);
    EXPECT_EQ(c->GetSceneHandle(), 1);
    EXPECT_EQ(Scene().GetNode(1).renderer, static_cast<BaseRenderer*>(c));
    // Bounds live in an array parallel to the nodes and must move along with them. The z of -10 is
    // C's; B's would be 10.
    EXPECT_FLOAT_EQ(Scene().GetBounds()[1].m_Center.z, -10.0f);
    // The last node only drops.
    c->SetEnabled(false);
    EXPECT_EQ(Scene().GetNodeCount(), 1u);
    EXPECT_EQ(a->GetSceneHandle(), 0);
}

TEST_F(RendererSceneTest, InvalidHandleIsReportedAndChangesNothing)
{
    MakeRenderer("A", kSeen);
    SerializeLogCapture log;
    // One handle past the end and one negative: both return null, log one message each and leave
    // the node in place.
    EXPECT_EQ(Scene().RemoveRenderer(5), nullptr);
    EXPECT_EQ(Scene().RemoveRenderer(-1), nullptr);
    EXPECT_EQ(log.Count("Invalid SceneHandle"), 2u);
    EXPECT_EQ(Scene().GetNodeCount(), 1u);
}

TEST_F(RendererSceneTest, AdditionWhileLockedIsRefusedAndRetriedLater)
{
    Scene().SetPreventAddRemove(true);
    TestRenderer* late = MakeRenderer("Late", kSeen);
    // A handle of -1 means the renderer is not in the scene. The refused addition leaves it there
    // until a later update registers it.
    EXPECT_EQ(late->GetSceneHandle(), -1);
    Scene().SetPreventAddRemove(false);
    // Marking it pending puts it into the next UpdatePendingRenderers pass, which registers it now
    // that the lock is off.
    late->SetPendingUpdate(true);
    Renderer::UpdatePendingRenderers(false);
    EXPECT_EQ(late->GetSceneHandle(), 0);
}

TEST_F(RendererSceneTest, StaticRemovalLeavesAPlaceholderAndBindingOrdersStaticSlots)
{
    TestRenderer* a = MakeRenderer("A", kSeen);
    TestRenderer* b = MakeRenderer("B", kSeen);
    TestRenderer* c = MakeRenderer("C", kSeen);
    // The baked data names C, a destroyed renderer, then A.
    s_StaticIDs[0] = c->GetInstanceID();
    s_StaticIDs[1] = 123456;
    s_StaticIDs[2] = a->GetInstanceID();
    s_Occlusion = {3, s_StaticIDs, 3};
    GetRendererSceneServices().getOcclusionData = &GetTestOcclusion;
    // The new data takes effect in two steps: it is marked dirty, then applied. Applying reorders
    // the nodes, so handles read before this point are out of date.
    Scene().SetOcclusionDataDirty();
    Scene().ApplyPendingOcclusionData();
    // The three baked entries take slots 0 to 2 in their baked order, even the one without a
    // renderer, because the data refers to them by position. B isn't named there, so it follows as
    // the first dynamic node in slot 3.
    EXPECT_EQ(Scene().GetStaticNodeCount(), 3);
    EXPECT_EQ(c->GetSceneHandle(), 0);
    EXPECT_EQ(Scene().GetNode(1).renderer, nullptr) << "placeholder for the destroyed renderer";
    EXPECT_EQ(a->GetSceneHandle(), 2);
    EXPECT_EQ(b->GetSceneHandle(), 3);

    // Unlike a dynamic node, a static one is only emptied. Filling slot 0 with another node would
    // break the match with the baked order, so code that walks the nodes must expect null
    // renderers.
    c->SetEnabled(false);
    EXPECT_EQ(Scene().GetNodeCount(), 4u) << "a static slot stays";
    EXPECT_EQ(Scene().GetNode(0).renderer, nullptr);
    EXPECT_EQ(b->GetSceneHandle(), 3);
    GetRendererSceneServices().getOcclusionData = nullptr;
}

TEST_F(RendererSceneTest, FramesTableNotifiesOncePerChange)
{
    Camera* camera = MakeCamera("Cam");
    Camera* second = MakeCamera("Second", 1.0f);
    TestRenderer* renderer = MakeRenderer("R", kSeen);
    AddProbe(*renderer);
    Transform* transform = renderer->GetGameObject().GetTransformComponent();

    CullFrame({camera, second}); // frame 1: two cameras, one notification
    EXPECT_EQ(ProbeMessages(), std::vector<std::string>{"OnBecameVisible R"});
    CullFrame({camera}); // frame 2: still seen
    // Last seen in frame 2 and missed in frame 3, the renderer is reported at the start of frame
    // 4. The delay lets every camera of a frame have its turn before the renderer counts as
    // invisible.
    transform->SetPosition(kBehind);
    CullFrame({camera}); // frame 3: not seen, nothing yet
    EXPECT_EQ(ProbeMessages(), std::vector<std::string>{"OnBecameVisible R"});
    CullFrame({camera}); // frame 4 starts with the became-invisible
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(ProbeMessages(), (std::vector<std::string>{"OnBecameVisible R", "OnBecameInvisible R"}));
    EXPECT_FALSE(renderer->IsVisibleInScene());
}

TEST_F(RendererSceneTest, ManyRenderersAgeTogetherAndOnlyTheOnesLeavingAreNotified)
{
    // Twenty renderers (the ageing walks eight at a time): two of them, in
    // different groups of eight, leave the view; the rest stay seen.
    Camera* camera = MakeCamera("Cam");
    // Slot 9 falls in the second group of eight (8 to 15) and slot 17 in the incomplete third (16
    // to 19), so both a full group and the remainder are covered. Depths run from 10 to 29, which
    // keeps the twenty in view at first.
    std::vector<TestRenderer*> renderers;
    for (int i = 0; i < 20; ++i)
        renderers.push_back(MakeRenderer(i == 9 ? "Nine" : i == 17 ? "Seventeen" : "Other",
                                         kSeen + Vector3f(0.0f, 0.0f, float(i))));
    AddProbe(*renderers[9]);
    AddProbe(*renderers[17]);
    CullFrame({camera});
    CullFrame({camera});
    // Seventeen is moved before Nine, yet the messages are expected in the opposite order: they
    // follow the slots, not the order of the moves.
    renderers[17]->GetGameObject().GetTransformComponent()->SetPosition(kBehind);
    renderers[9]->GetGameObject().GetTransformComponent()->SetPosition(kBehind);
    CullFrame({camera});
    CullFrame({camera});
    EXPECT_EQ(ProbeMessages(), (std::vector<std::string>{"OnBecameVisible Nine", "OnBecameVisible Seventeen",
                                                         "OnBecameInvisible Nine", "OnBecameInvisible Seventeen"}));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(renderers[size_t(i)]->IsVisibleInScene(), i != 9 && i != 17) << i;
}

TEST_F(RendererSceneTest, RemovalsFromOnBecameVisibleApplyAfterTheCameraHighestFirst)
{
    Camera* camera = MakeCamera("Cam");
    TestRenderer* a = MakeRenderer("A", kSeen);
    TestRenderer* b = MakeRenderer("B", kSeen);
    TestRenderer* c = MakeRenderer("C", kSeen);
    TestRenderer* d = MakeRenderer("D", kBehind);
    AddProbe(*a);
    // Runs inside the camera's cull, while nodes can't be added or removed. Removals are queued,
    // whereas the addition is refused outright and leaves the handle at -1.
    ProbeAction() = [&](const char* message, MessageProbe&) {
        if (std::string(message) != "OnBecameVisible")
            return;
        b->SetEnabled(false);
        c->SetEnabled(false);
        TestRenderer* late = MakeRenderer("Late", kSeen, false);
        late->RefreshSceneRegistration();
        EXPECT_EQ(late->GetSceneHandle(), -1) << "refused while notifying";
    };
    // The test runs the steps of a frame itself, so it can look at the queue before
    // ApplyPendingRemovals runs.
    GetRendererScene().NotifyInvisible();
    CullResults results;
    camera->Cull(results);
    // The action captures this test's locals by reference and would act again on a later message,
    // so it is dropped as soon as the cull is over.
    ProbeAction() = nullptr;
    EXPECT_EQ(Scene().GetNodeCount(), 4u) << "queued while locked";
    EXPECT_EQ(Scene().GetPendingRemovals().size(), 2u);
    // Working from the highest slot down keeps the lower queued slots valid, because gaps are
    // filled from the end. With slots 1 and 3 queued, taking 1 first would move node 3 into it and
    // leave 3 pointing past the end.
    Scene().ApplyPendingRemovals();
    // C (2) went first, D moved into it, then B (1) took D again.
    ASSERT_EQ(Scene().GetNodeCount(), 2u);
    EXPECT_EQ(a->GetSceneHandle(), 0);
    EXPECT_EQ(d->GetSceneHandle(), 1);
    EXPECT_EQ(Scene().GetNode(1).renderer, static_cast<BaseRenderer*>(d));
}

TEST_F(RendererSceneTest, RecursiveCullingOfTheSameCameraIsRefused)
{
    Camera* camera = MakeCamera("Cam");
    TestRenderer* renderer = MakeRenderer("R", kSeen);
    AddProbe(*renderer, true);
    SerializeLogCapture log;
    int inner = 0;
    // OnWillRenderObject arrives while the outer cull is still running, so culling the same camera
    // here is a true recursion. The nested call must give up with an incomplete result and leave
    // the outer one to finish normally.
    ProbeAction() = [&](const char* message, MessageProbe&) {
        if (std::string(message) != "OnWillRenderObject")
            return;
        CullResults nested;
        camera->Cull(nested);
        EXPECT_FALSE(nested.isComplete);
        ++inner;
    };
    CullResults results;
    camera->Cull(results);
    // Shows that the action ran, without which the checks inside it would prove nothing, and that
    // the refused cull sent no second message.
    EXPECT_EQ(inner, 1);
    EXPECT_TRUE(results.isComplete);
    EXPECT_EQ(log.Count("Recursive culling with the same camera is not possible."), 1u);
}

TEST_F(RendererSceneTest, CameraDisabledByItsPreCullIsNotCulledUnlessForced)
{
    Camera* camera = MakeCamera("Cam");
    MakeRenderer("R", kSeen);
    AddProbe(*camera);
    // The camera is enabled when the cull begins and disabled by its own message, so the enabled
    // state has to be checked again after OnPreCull.
    ProbeAction() = [&](const char* message, MessageProbe&) {
        if (std::string(message) == "OnPreCull")
            camera->SetEnabled(false);
    };
    CullResults results;
    camera->Cull(results);
    EXPECT_EQ(CountProbeMessages("OnPreCull Cam"), 1u);
    EXPECT_FALSE(results.isComplete);
    EXPECT_TRUE(results.nodes.empty());

    CullResults forced;
    // The camera is still disabled at this point. The replacement cull goes ahead regardless and
    // finds the one visible renderer.
    camera->CullWithReplacement(nullptr, "", forced);
    EXPECT_TRUE(forced.isComplete);
    EXPECT_EQ(forced.nodes.size(), 1u);
    EXPECT_EQ(forced.replacementTag, -1);
}

TEST_F(RendererSceneTest, RenderingPathFallsBackWhereDeferredCannotRun)
{
    Camera* camera = MakeCamera("Cam");
    GraphicsCapabilities& caps = GetGraphicsCapabilities();
    // A copy, while caps is a reference to the global capabilities; the last line of the test
    // writes the copy back.
    const GraphicsCapabilities saved = caps;
    caps.supportsRenderingPath3 = true;
    caps.supportsRenderingPath2 = false;
    caps.supportsRenderTextures = true;
    camera->SetRenderingPath(3);
    EXPECT_EQ(camera->GetRenderingPath(), 3);
    camera->SetOrthographic(true);
    EXPECT_EQ(camera->GetRenderingPath(), 1);
    // Back to perspective first, so that the next fallback can only come from the missing
    // capability.
    camera->SetOrthographic(false);
    camera->SetRenderingPath(2);
    EXPECT_EQ(camera->GetRenderingPath(), 1) << "no capability for path 2";
    camera->SetRenderingPath(0);
    EXPECT_EQ(camera->GetRenderingPath(), 0);
    caps = saved;
}

TEST_F(RendererSceneTest, LayerDistancesEndAtTheFarPlaneOrPassThroughSpherical)
{
    Camera* camera = MakeCamera("Cam");
    // Away from the origin, a plane's distance and the distance from the camera differ, so mixing
    // them up would show.
    camera->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(0, 0, 5));
    float distances[32] = {};
    distances[3] = 40.0f;
    camera->SetLayerCullDistances(distances);
    SceneCullingParameters planar;
    camera->CalculateCullingParameters(planar);
    EXPECT_EQ(planar.layerCull, kLayerCullPlanar);
    // Layer 0 has no distance of its own (0) and uses the far plane. Layer 3 moves that plane to
    // 40 in front of the camera: with a far distance of 1000, say, and the camera at z = 5, the
    // plane distance 1005 becomes 1005 - 1000 + 40 = 45.
    EXPECT_FLOAT_EQ(planar.layerFarDistances[0], planar.planes[5].distance);
    EXPECT_FLOAT_EQ(planar.layerFarDistances[3], planar.planes[5].distance - camera->GetFar() + 40.0f);

    camera->SetLayerCullSpherical(true);
    SceneCullingParameters spherical;
    camera->CalculateCullingParameters(spherical);
    EXPECT_EQ(spherical.layerCull, kLayerCullSpherical);
    // Spherical distances are measured from the camera, so they pass through unconverted, and a 0
    // stays 0 rather than turning into the far distance.
    EXPECT_EQ(spherical.layerFarDistances[0], 0.0f);
    EXPECT_EQ(spherical.layerFarDistances[3], 40.0f);
}

TEST_F(RendererSceneTest, LayerDistanceAndMaskCullTheStandIn)
{
    Camera* camera = MakeCamera("Cam");
    TestRenderer* near = MakeRenderer("Near", Vector3f(0, 0, 10));
    TestRenderer* far = MakeRenderer("Far", Vector3f(0, 0, 100));
    TestRenderer* hidden = MakeRenderer("Hidden", Vector3f(0, 0, 10));
    MakeRenderer("Behind", kBehind);
    // Past the first four (culled four at a time): the rest one by one.
    TestRenderer* fifth = MakeRenderer("Fifth", Vector3f(1, 0, 20));
    near->GetGameObject().SetLayer(3);
    far->GetGameObject().SetLayer(3);
    hidden->GetGameObject().SetLayer(4);
    fifth->GetGameObject().SetLayer(3);
    float distances[32] = {};
    distances[3] = 50.0f;
    camera->SetLayerCullDistances(distances);
    // Clears bit 4 only, so Hidden drops out by its layer although it stands where Near does. Far
    // fails the limit of 50 on layer 3 with its depth of 100, and Behind is outside the view.
    camera->SetCullingMask(~(1u << 4));
    CullResults results;
    camera->Cull(results);
    // Near (10) and Fifth (20) are left, in scene order. Fifth passes the same layer test as Near,
    // but by way of the one-by-one remainder.
    ASSERT_EQ(results.nodes.size(), 2u);
    EXPECT_EQ(results.nodes[0].renderer, static_cast<BaseRenderer*>(near));
    EXPECT_EQ(results.nodes[1].renderer, static_cast<BaseRenderer*>(fifth));
}

TEST_F(RendererSceneTest, NothingVisibleRunsNoRangeJobAndNoTypeCallback)
{
    Camera* camera = MakeCamera("Cam");
    MakeRenderer("R", kBehind);
    s_TypeCallbacks = 0;
    GetGlobalEventCallbacks().visibleRenderers[kRendererTypeMesh].Register(&CountTypeCallback);
    CullResults results;
    camera->Cull(results);
    EXPECT_TRUE(results.nodes.empty());
    // With nothing visible the merge has no range to work on, so neither a job nor a callback for
    // the renderer type runs. One visible renderer brings both counts to 1.
    EXPECT_EQ(results.mergeRangeJobCount, 0);
    EXPECT_EQ(s_TypeCallbacks, 0);

    MakeRenderer("Seen", kSeen);
    CullResults seen;
    camera->Cull(seen);
    EXPECT_EQ(seen.mergeRangeJobCount, 1);
    EXPECT_EQ(s_TypeCallbacks, 1);
    ASSERT_EQ(seen.rendererTypes[kRendererTypeMesh].size(), 1u);
    // The callback list is global and would go on calling the counter in later tests.
    GetGlobalEventCallbacks().visibleRenderers[kRendererTypeMesh].Unregister(&CountTypeCallback);
}

TEST_F(RendererSceneTest, TwoCamerasSendOnWillRenderObjectTwice)
{
    Camera* camera = MakeCamera("Cam");
    Camera* second = MakeCamera("Second", 1.0f);
    TestRenderer* renderer = MakeRenderer("R", kSeen);
    AddProbe(*renderer, true);
    Renderer::UpdatePendingRenderers(true);
    renderer->UpdateSceneNode();
    CullFrame({camera, second});
    // OnWillRenderObject is sent for each camera that sees the renderer, OnBecameVisible once for
    // the change, however many cameras share the frame.
    EXPECT_EQ(CountProbeMessages("OnWillRenderObject R"), 2u);
    EXPECT_EQ(CountProbeMessages("OnBecameVisible R"), 1u);
}

TEST_F(RendererSceneTest, VisibleNodesCarryFreshTransformInfo)
{
    Camera* camera = MakeCamera("Cam");
    TestRenderer* renderer = MakeRenderer("R", kSeen);
    // Moved after registration, so the scene's stored matrix and bounds are stale when the cull
    // starts. The cull has to refresh them before filling its nodes.
    renderer->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(1, 0, 10));
    CullResults results;
    camera->Cull(results);
    ASSERT_EQ(results.nodes.size(), 1u);
    // Element 12 is the x translation of a column-major matrix.
    EXPECT_FLOAT_EQ(results.nodes[0].worldMatrix[12], 1.0f);
    EXPECT_FLOAT_EQ(results.nodes[0].worldAABB.m_Center.x, 1.0f);
    // The refresh also clears the dirty flag, so the same move isn't processed again.
    EXPECT_FALSE(renderer->IsTransformDirty());
}

TEST(CameraShadowMapCacheTest, ASecondRecordForALightKeepsTheFirst)
{
    CameraShadowMapCache cache;
    ShadowMapData first;
    first.value = 1;
    ShadowMapData second;
    second.value = 2;
    EXPECT_TRUE(cache.Insert(7, first));
    // A second insert under the same light returns false and leaves the stored record alone, so
    // callers have to look at the result to know whether theirs was kept.
    EXPECT_FALSE(cache.Insert(7, second));
    ASSERT_NE(cache.Find(7), nullptr);
    EXPECT_EQ(cache.Find(7)->value, 1u);
    EXPECT_EQ(cache.Find(8), nullptr);
    cache.Clear(nullptr);
    EXPECT_EQ(cache.GetCount(), 0u);
}

TEST_F(RendererSceneTest, CameraIntermediateRenderersAreCulledByTheirCameraOnly)
{
    Camera* camera = MakeCamera("Cam");
    Camera* other = MakeCamera("Other", 1.0f);
    Matrix4x4f matrix = Matrix4x4f::identity;
    matrix.SetPosition(kSeen);
    // The box is centred on its own origin and the matrix carries it to kSeen, into view. The last
    // argument ties the renderer to this camera; the other camera's list stays empty.
    CreateCanvasBatchIntermediateRenderer(nullptr, nullptr, 0, nullptr, matrix, 0,
                                          AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), 0, 0, 0, false, camera);
    CullResults mine;
    camera->Cull(mine);
    EXPECT_EQ(mine.visible[kCullListCameraIntermediate].count, 1u);
    CullResults theirs;
    other->Cull(theirs);
    EXPECT_EQ(theirs.visible[kCullListCameraIntermediate].count, 0u);
    camera->ClearIntermediateRenderers();
    EXPECT_EQ(GetCameraIntermediateRenderers(*camera).GetCount(), 0u);
}

TEST_F(RendererSceneTest, ARenderEndsTheCamerasIntermediateRenderersUnlessKept)
{
    Camera* camera = MakeCamera("Cam");
    // The first pass has bit 0x40 set and keeps its renderer. The second adds another, making two,
    // and renders without the bit, which ends both.
    for (int flags : {0x40 | 2, 2})
    {
        CreateCanvasBatchIntermediateRenderer(nullptr, nullptr, 0, nullptr, Matrix4x4f::identity, 0, AABB(), 0, 0, 0,
                                              false, camera);
        CullResults results;
        camera->Cull(results);
        camera->Render(results, GetShaderPassContext(), flags);
    }
    EXPECT_EQ(GetCameraIntermediateRenderers(*camera).GetCount(), 0u) << "the second render ended both";
    CreateCanvasBatchIntermediateRenderer(nullptr, nullptr, 0, nullptr, Matrix4x4f::identity, 0, AABB(), 0, 0, 0,
                                          false, camera);
    CullResults results;
    // Bit 0x40 alone is enough to keep the renderer, and the results need no cull beforehand for
    // this check.
    camera->Render(results, GetShaderPassContext(), 0x40);
    EXPECT_EQ(GetCameraIntermediateRenderers(*camera).GetCount(), 1u);
}
