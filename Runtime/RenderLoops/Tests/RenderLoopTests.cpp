/*
 * Checks how cull results become draw queues and what a whole camera run does around the drawing.
 * The queue tests stop after Build and read the nodes in the opaque and transparent queues
 * directly. The others mostly call Run and look at what it leaves behind: hook numbers in m_Hooks,
 * the names of the renderers drawn and the state of the device. Both kinds use the loop, camera
 * and results of the base fixture. Hook numbers pile up over runs, so a test that runs again
 * clears them first.
 */
#include <gtest/gtest.h>

#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/ShaderTags.h"

namespace
{
class RenderLoopQueueTest : public RenderLoopTest
{
protected:
    // Takes the loop as far as its queues without drawing. Whether a replacement shader is in use
    // is read here, so a test has to set it before calling. The results are filled anew each time,
    // so calling twice does not double the nodes.
    void Build()
    {
        FillCullResults();
        PrepareRenderLoop(*m_Loop, false, m_Results->replacementShader != nullptr);
        BuildRenderLoopNodeQueues(*m_Loop, *m_Results);
    }
};

// The limit itself still counts as opaque: 2500 goes to the first queue and 2501 to the second.
TEST_F(RenderLoopQueueTest, QueuesSplitAtTwentyFiveHundred)
{
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    AddRenderer("edge", Vector3f(0, 0, 5), {MakeMaterial(shader, 2500)});
    AddRenderer("over", Vector3f(0, 0, 5), {MakeMaterial(shader, 2501)});
    AddRenderer("far", Vector3f(0, 0, 5), {MakeMaterial(shader, 4999)});
    AddRenderer("shader", Vector3f(0, 0, 5), {MakeMaterial(shader)});
    Build();

    ASSERT_EQ(2u, m_Loop->opaqueQueue.size());
    // The nodes stand in the order they were added, 2500 before 2000: building the queues does not
    // sort them.
    EXPECT_EQ(2500, m_Loop->opaqueQueue[0].renderQueue);
    EXPECT_EQ(2000, m_Loop->opaqueQueue[1].renderQueue); // the shader's own queue
    ASSERT_EQ(2u, m_Loop->transparentQueue.size());
    EXPECT_EQ(2501, m_Loop->transparentQueue[0].renderQueue);
    EXPECT_EQ(4999, m_Loop->transparentQueue[1].renderQueue);
}

TEST_F(RenderLoopQueueTest, ThreeMaterialsGiveThreeNodesWithTheRenderersSubsets)
{
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    RenderLoopTestRenderer& renderer = AddRenderer("three", Vector3f(0, 0, 5),
                                         {MakeMaterial(shader), MakeMaterial(shader), nullptr});
    // Values unlike the material indices 0, 1 and 2, so that mixing up the two fields would show.
    renderer.subsets = {4, 7, 9};
    // This renderer has a material but must add no node, which is why three are expected and not
    // four.
    RenderLoopTestRenderer& shadowsOnly = AddRenderer("shadowsOnly", Vector3f(0, 0, 5), {MakeMaterial(shader)});
    shadowsOnly.SetShadowCastingMode(kShadowCastingShadowsOnly);
    Build();

    ASSERT_EQ(3u, m_Loop->opaqueQueue.size());
    for (uint16_t i = 0; i < 3; ++i)
    {
        const RenderLoopNode& node = m_Loop->opaqueQueue[i];
        EXPECT_EQ(i, node.materialIndex);
        EXPECT_EQ(renderer.subsets[i], node.subsetIndex);
        EXPECT_EQ(&m_Results->nodes[0], node.visibleRenderer);
        // Without a replacement shader the choice of subshader is left open at this stage; the
        // next test shows it being made.
        EXPECT_EQ(kSubShaderUnchosen, node.subShader);
    }
    // An empty reference draws with the default material.
    EXPECT_EQ(GetDefaultMaterial(), m_Loop->opaqueQueue[2].material);
}

// The RenderType tag of a material's shader picks the replacement subshader with the same value.
// The untagged shader matches neither, so its renderer gets no node.
TEST_F(RenderLoopQueueTest, ReplacementShaderChoosesByTagAndKeepsCustomQueues)
{
    Shader* own = MakeShaderWithPasses(TestPassSource("ForwardBase"), "\"RenderType\" = \"Opaque\"");
    Shader* other = MakeShaderWithPasses(TestPassSource("ForwardBase"), "\"RenderType\" = \"Cutout\"");
    Shader* untagged = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    // Cutout is subshader 0 and Opaque is subshader 1, each with a queue of its own that differs
    // from that of the replaced shaders.
    Shader* replacement = MakeShader(
        "Shader \"Test/Replacement\" { SubShader { Tags { \"RenderType\" = \"Cutout\" \"Queue\" = \"Transparent\" } " +
            TestPassSource(nullptr) + "} SubShader { Tags { \"RenderType\" = \"Opaque\" \"Queue\" = \"Overlay\" } " +
            TestPassSource(nullptr) + "} }",
        "Replacement");
    AddRenderer("custom", Vector3f(0, 0, 5), {MakeMaterial(own, 1500)});
    AddRenderer("byShader", Vector3f(0, 0, 5), {MakeMaterial(other)});
    AddRenderer("unmatched", Vector3f(0, 0, 5), {MakeMaterial(untagged)});
    m_Results->replacementShader = replacement;
    m_Results->replacementTag = GetShaderTagID("RenderType");
    Build();

    ASSERT_EQ(1u, m_Loop->opaqueQueue.size());
    const RenderLoopNode& custom = m_Loop->opaqueQueue[0];
    // The material's own 1500 wins over the Overlay queue of the matched subshader, which would
    // have made the node transparent.
    EXPECT_EQ(1500, custom.renderQueue);
    EXPECT_EQ(1, custom.subShader);
    EXPECT_EQ(replacement, custom.shader);
    ASSERT_EQ(1u, m_Loop->transparentQueue.size());
    // With no queue on the material, the matched subshader's Transparent queue, 3000, applies.
    EXPECT_EQ(3000, m_Loop->transparentQueue[0].renderQueue);
    EXPECT_EQ(0, m_Loop->transparentQueue[0].subShader);
}

TEST_F(RenderLoopQueueTest, SortDistanceByDepthOrBySquaredDistance)
{
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    AddRenderer("front", Vector3f(0, 3, 5), {MakeMaterial(shader)});

    Build(); // perspective: distance ordering
    ASSERT_EQ(1u, m_Loop->opaqueQueue.size());
    // The squared distance is 0 + 3 * 3 + 5 * 5 = 34, stored negated. The depth along the view is
    // 5 and does not depend on the ordering.
    EXPECT_FLOAT_EQ(-34.0f, m_Loop->opaqueQueue[0].sortDistance);
    EXPECT_FLOAT_EQ(5.0f, m_Loop->opaqueQueue[0].viewDepth);

    m_Camera->SetOrthographic(true); // sort mode 0 + orthographic: depth ordering
    Build();
    EXPECT_EQ(1, m_Loop->sortByDepth);
    // Only the depth counts now, so the sideways offset of 3 drops out and 34 becomes 5.
    EXPECT_FLOAT_EQ(-5.0f, m_Loop->opaqueQueue[0].sortDistance);
    EXPECT_FLOAT_EQ(5.0f, m_Loop->opaqueQueue[0].viewDepth);
}

TEST_F(RenderLoopQueueTest, QueuesKeepTheirStorageBetweenRuns)
{
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    for (int i = 0; i < 9; ++i)
        AddRenderer("r", Vector3f(0, 0, 5), {MakeMaterial(shader)});
    Build();
    // Only the address is kept for comparison: the same one after the second build means the queue
    // was refilled without a new allocation.
    const RenderLoopNode* storage = m_Loop->opaqueQueue.data();
    Build();
    EXPECT_EQ(9u, m_Loop->opaqueQueue.size());
    EXPECT_EQ(storage, m_Loop->opaqueQueue.data());
}

TEST_F(RenderLoopTest, ForwardCameraRunsItsHookPointsInOrder)
{
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    AddRenderer("opaque", Vector3f(0, 0, 5), {MakeMaterial(shader)});
    AddRenderer("transparent", Vector3f(0, 0, 6), {MakeMaterial(shader, 3000)});
    m_Camera->SetClearFlags(kCameraClearSolidColor);
    Run();
    EXPECT_EQ((std::vector<int>{10, 11, 12, 13, 16, 17}), m_Hooks);
    EXPECT_EQ((std::vector<std::string>{"opaque", "transparent"}), DrawnNames());

    // With a skybox material its hook points surround the drawing.
    static Material* s_Skybox = nullptr;
    static int s_SkyboxDraws = 0;
    s_Skybox = MakeMaterial(shader);
    s_SkyboxDraws = 0;
    GetRenderLoopServices().findSkyboxMaterial = [](Camera&) { return s_Skybox; };
    GetRenderLoopServices().drawSkybox = [](Camera&, Material& material) {
        EXPECT_EQ(s_Skybox, &material);
        ++s_SkyboxDraws;
    };
    m_Hooks.clear();
    Run();
    EXPECT_EQ((std::vector<int>{10, 11, 12, 13, 16, 17}), m_Hooks); // solid colour: no skybox
    m_Camera->SetClearFlags(kCameraClearSkybox);
    m_Hooks.clear();
    Run();
    // The skybox adds hooks 14 and 15 between 11 and 12; the other hooks keep their order.
    EXPECT_EQ((std::vector<int>{10, 11, 14, 15, 12, 13, 16, 17}), m_Hooks);
    EXPECT_EQ(1, s_SkyboxDraws);
}

TEST_F(RenderLoopTest, DeviceSettingsComeBackAfterARun)
{
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    AddRenderer("opaque", Vector3f(0, 0, 5), {MakeMaterial(shader)});
    GfxDevice& device = GetGfxDevice();
    device.SetWireframe(true);
    const RectInt scissor = {3, 4, 50, 60};
    device.SetScissorRect(scissor);
    // A command buffer in the middle of the run changes the wireframe flag.
    GetRenderLoopServices().executeCameraHook = [](Camera&, int hookPoint) {
        if (hookPoint == kCameraHookOpaqueEffectsBegin)
            GetGfxDevice().SetWireframe(false);
    };
    Run();
    EXPECT_TRUE(device.GetWireframe());
    EXPECT_TRUE(device.IsScissorEnabled());
    const RectInt after = device.GetScissorRect();
    EXPECT_EQ(scissor.x, after.x);
    EXPECT_EQ(scissor.width, after.width);
    // The loop must not hold on to the results or the shadow cache, which belong to one run.
    EXPECT_EQ(nullptr, m_Loop->cullResults);
    EXPECT_EQ(nullptr, m_Loop->shadowCache);
}

TEST_F(RenderLoopTest, EmptyResultsStillRunEveryStep)
{
    Run();
    // The same six hooks as with renderers in view, so code attached to them can rely on being
    // called.
    EXPECT_EQ((std::vector<int>{10, 11, 12, 13, 16, 17}), m_Hooks);
    EXPECT_TRUE(g_LoggedDraws.empty());
}

TEST_F(RenderLoopTest, DeferredShadingWithoutItsShaderDrawsNoOpaqueNodes)
{
    // No graphics settings name a deferred shading shader: the path draws
    // nothing and hands nothing to the forward pass; transparent nodes still draw.
    Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase"));
    AddRenderer("opaque", Vector3f(0, 0, 5), {MakeMaterial(shader)});
    AddRenderer("transparent", Vector3f(0, 0, 5), {MakeMaterial(shader, 3000)});
    Run(kRenderPathDeferredShading);
    EXPECT_EQ((std::vector<std::string>{"transparent"}), DrawnNames());
}

TEST_F(RenderLoopTest, BuiltinTargetSlots)
{
    // The tests on the slots only compare this pointer.
    RenderTexture* texture = reinterpret_cast<RenderTexture*>(MakeRenderTexture());
    // These slots refuse the texture and keep reading as null. Slot 9 lies between the accepted 4
    // and 14, so a plain range check would not be enough.
    for (int slot : {0, 3, 9, 15, -1})
    {
        SetRenderLoopBuiltinTarget(*m_Loop, slot, texture);
        EXPECT_EQ(nullptr, GetRenderLoopBuiltinTarget(*m_Loop, slot)) << slot;
    }
    SetRenderLoopBuiltinTarget(*m_Loop, 4, texture);
    SetRenderLoopBuiltinTarget(*m_Loop, 14, texture);
    EXPECT_EQ(texture, GetRenderLoopBuiltinTarget(*m_Loop, 14));
    // Releasing empties both slots, so no pointer to a released target can be read from them.
    ReleaseRenderLoopTemporaryTargets(*m_Loop);
    EXPECT_EQ(nullptr, GetRenderLoopBuiltinTarget(*m_Loop, 4));
    EXPECT_EQ(nullptr, GetRenderLoopBuiltinTarget(*m_Loop, 14));
}
}
