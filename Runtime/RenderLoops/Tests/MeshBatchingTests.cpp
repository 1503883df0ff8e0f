// Runs of mesh renderers through the forward path on the recording fake:
// small meshes merge into one dynamic batch with world-space vertices, large
// ones and ones with their own properties draw alone, statically batched
// submeshes of one mesh go out as one multi-range draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/RenderLoops/MeshBatching.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// Adds meshes, mesh renderers and one shared material to the render loop fixture. A test builds a
// mesh with MakeMesh, places renderers of it with AddMeshRenderer, and RunForward hands the
// collected nodes to the loop, after which the fake's calls and statistics can be read. Since the
// renderers share m_Material, the tests vary mesh size, property sheets and subset instead.
class MeshBatchingTest : public RenderLoopTest
{
protected:
    // ProduceObject makes the Mesh and MeshRenderer objects below by class id, so these classes
    // have to be registered on top of the base fixture's own.
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterMeshesClassCallbacks();
        RegisterRendererClassCallbacks();
        RegisterMeshComponentClassCallbacks();
    }
    // The base goes first: Fake() casts the current device, so the fake has to be in place before
    // the lines that use it.
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        Fake().SetGenericDynamicVBO(true);
        AdvanceDynamicVBOFrameCounter();
        InstallMeshRendererDrawServices();
        m_Material = MakeMaterial(MakeShaderWithPasses(TestPassSource("ForwardBase")));
    }
    // The batched draw function and the draw services are global and would carry over into the
    // next test, so both are put back to empty. The nodes hold raw renderer pointers and are
    // dropped before the base tears down.
    void TearDown() override
    {
        SetBatchedDrawFunction(kRendererTypeMesh, nullptr);
        GetMeshRendererDrawServices() = MeshRendererDrawServices{};
        m_Nodes.clear();
        RenderLoopTest::TearDown();
    }
    // The cast is unchecked: it holds only while the recording fake is the current device.
    FakeGfxDevice& Fake() { return static_cast<FakeGfxDevice&>(GetGfxDevice()); }

    // The builder is a plain function pointer, so a test can pass BuildQuadMesh itself or a lambda
    // without captures that fixes the sphere's parameters. The mesh is uploaded only after it has
    // been filled.
    Mesh* MakeMesh(void (*build)(Mesh&))
    {
        Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        build(*mesh);
        mesh->UploadMeshData(false);
        return mesh;
    }
    // A subset of 0 or more is set as the renderer's subset index for material 0. The default of
    // -1 leaves the index as the renderer was created, which is what the dynamic batching tests
    // use.
    MeshRenderer* AddMeshRenderer(Mesh& mesh, const Vector3f& position, int subset = -1)
    {
        MeshRenderer* renderer =
            static_cast<MeshRenderer*>(ProduceObject(kClassMeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        renderer->SetSharedMesh(mesh.GetInstanceID());
        renderer->SetMaterialCount(1);
        renderer->SetMaterialInstanceIDAt(0, m_Material->GetInstanceID());
        if (subset >= 0)
            renderer->SetSubsetIndex(0, uint32_t(subset));
        // The node is filled by hand in place of culling. Its matrix only translates, so a batched
        // vertex should end up at its local position plus this one.
        VisibleNode node;
        node.worldMatrix.SetIdentity();
        node.worldMatrix.SetPosition(position);
        node.worldAABB = AABB(position, Vector3f(1, 1, 1));
        node.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
        node.transformType = 0;
        node.renderer = renderer;
        node.lodFade = 0.0f;
        m_Nodes.push_back(node);
        return renderer;
    }
    // Copies the nodes afresh on each call, so a test can change its renderers and run again. The
    // calls and statistics are cleared just before the loop, so later counts cover this run alone.
    void RunForward()
    {
        m_Results->nodes.clear();
        for (const VisibleNode& node : m_Nodes)
            m_Results->nodes.push_back(node);
        m_Results->renderingPath = 1;
        Fake().ClearCalls();
        Fake().ResetFrameStats();
        DoRenderLoop(*m_Loop, 1, *m_Results, nullptr, false);
    }
    // Counts merged batches and not draws: three renderers that draw alone give 0 here but three
    // draw ranges.
    int Batches() { return Fake().GetFrameStats().groups[0].count; }

    Material* m_Material = nullptr;
    std::vector<VisibleNode> m_Nodes;
};

TEST_F(MeshBatchingTest, ForwardRunsOfMeshRenderersDrawTogetherWhereTheyMay)
{
    struct Case
    {
        const char* what;
        void (*build)(Mesh&);
        // Bit i stands for renderer i: 2 is binary 010, the middle one, and 7 is 111, all three.
        unsigned customMask; // renderers with a property sheet of their own (equal sheets)
        int batches;
        // With a sheet on the middle renderer this is 2: one range for the batch of the outer
        // quads and one for the quad between them.
        size_t draws; // range draws in all, the batch's included
    };
    const Case cases[] = {
        {"three quads", &BuildQuadMesh, 0u, 1, 1},
        {"past the dynamic vertex limit", [](Mesh& m) { BuildSphereMesh(m, 24, 24); }, 0u, 0, 3},
        // The sheet changes the draw state: the two plain quads still meet.
        {"own properties on one", &BuildQuadMesh, 2u, 1, 2},
        // One draw state, but each needs its sheet applied: no merging.
        {"own properties on all", &BuildQuadMesh, 7u, 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Drops the pointers to the renderers that the previous case deleted at its end, before
        // the loop could visit them.
        m_Nodes.clear();
        Mesh* mesh = MakeMesh(c.build);
        std::vector<MeshRenderer*> renderers;
        // Gives x positions -3, 0 and 3, all at depth 6.
        for (int i = 0; i < 3; ++i)
            renderers.push_back(AddMeshRenderer(*mesh, Vector3f(float(i * 3 - 3), 0, 6)));
        ShaderPropertySheet sheet(kMemRenderer);
        FastPropertyName tint;
        tint.SetFromString("_Tint");
        sheet.SetFloat(tint.index, false, 1.0f);
        for (size_t i = 0; i < renderers.size(); ++i)
            if ((c.customMask & (1u << i)) != 0)
                renderers[i]->SetPropertyBlock(sheet);
        RunForward();
        EXPECT_EQ(c.batches, Batches());
        EXPECT_EQ(c.draws, Fake().GetAllDrawRanges().size());
        for (MeshRenderer* r : renderers)
            DeleteObject(r);
        DeleteObject(mesh);
    }
}
TEST_F(MeshBatchingTest, BatchedQuadsAreWrittenInWorldSpace)
{
    Mesh* mesh = MakeMesh(&BuildQuadMesh);
    for (int i = 0; i < 3; ++i)
        AddMeshRenderer(*mesh, Vector3f(float(i * 3 - 3), 0, 6));
    RunForward();
    ASSERT_EQ(1, Batches());
    const auto* buffer = static_cast<const FakeVertexBuffer*>(Fake().GetLastDrawStream().buffer);
    ASSERT_NE(nullptr, buffer);
    const uint32_t stride = Fake().GetLastDrawStream().stride;
    const DrawBuffersRange& range = Fake().GetLastDrawRanges()[0];
    // Each quad has 4 vertices and 6 indices, so three merged quads make 12 and 18.
    ASSERT_EQ(12, range.vertexCount);
    ASSERT_EQ(18, range.indexCount);
    float low = 1e9f, high = -1e9f;
    for (int v = 0; v < range.vertexCount; ++v)
    {
        float position[3];
        // The position is read as the first three floats of a vertex. The range's base and first
        // vertex are added because the batch need not start at the beginning of the buffer.
        std::memcpy(position, buffer->data.data() + size_t(range.baseVertex + range.firstVertex + v) * stride,
                    sizeof(position));
        low = std::min(low, position[0]);
        high = std::max(high, position[0]);
        EXPECT_EQ(6.0f, position[2]);
    }
    // The quad reaches 0.5 to each side of its centre, so the outer ones end at -3 - 0.5 and 3 +
    // 0.5. Untransformed vertices would give only -0.5 and 0.5.
    EXPECT_EQ(-3.5f, low);
    EXPECT_EQ(3.5f, high);
}

TEST_F(MeshBatchingTest, StaticallyBatchedRenderersOfOneMeshShareOneMultiRangeDraw)
{
    // Large enough that dynamic batching would refuse them.
    Mesh* mesh = MakeMesh([](Mesh& m) { BuildSphereMesh(m, 24, 24); });
    // The explicit subset 0 is what sets these renderers apart from the sphere case above, where
    // the same mesh gives three separate draws.
    for (int i = 0; i < 3; ++i)
        AddMeshRenderer(*mesh, Vector3f(float(i * 3 - 3), 0, 6), 0);
    RunForward();
    EXPECT_EQ(1, Fake().CountCalls("DrawBuffers"));
    ASSERT_EQ(3u, Fake().GetAllDrawRanges().size());
    for (const DrawBuffersRange& range : Fake().GetAllDrawRanges())
        EXPECT_EQ(int32_t(mesh->GetSubMesh(0).indexCount), range.indexCount);

    // With one property sheet on all of them (one draw state), each draws
    // alone with its sheet applied.
    ShaderPropertySheet sheet(kMemRenderer);
    FastPropertyName tint;
    tint.SetFromString("_Tint");
    sheet.SetFloat(tint.index, false, 2.0f);
    for (const VisibleNode& node : m_Nodes)
        static_cast<MeshRenderer*>(static_cast<Renderer*>(node.renderer))->SetPropertyBlock(sheet);
    // The second run starts with cleared calls, so the three draws counted below do not include
    // the earlier multi-range one.
    RunForward();
    EXPECT_EQ(3, Fake().CountCalls("DrawBuffers"));
    EXPECT_EQ(3, Fake().CountCalls("SetShaderPropertiesCopied"));
}

TEST_F(MeshBatchingTest, MeshNodeEntriesMergeAndANegativeSubmeshDrawsNothing)
{
    Mesh* mesh = MakeMesh(&BuildQuadMesh);
    RenderNodeQueue queue;
    for (int i = 0; i < 4; ++i)
    {
        RenderNode& node = queue.PushNode();
        // Starts from a default node, so that the fields not set below have known values.
        node = RenderNode();
        node.worldMatrix.SetTranslate(Vector3f(float(i), 0, 6));
        node.flags = kRenderNodeSupportsRenderMultiple;
        node.customDataOffset = 0xFFFFFFFFu;
        AttachMeshNodeRecord(queue, i, *mesh, nullptr, 0, nullptr, kRendererTypeMesh);
    }
    ChannelAssigns channels;
    channels.channelMask = 1;
    const AppliedPass pass{&channels, kAppliedPassAllowsBatching};
    Fake().ClearCalls();
    Fake().ResetFrameStats();
    {
        // The batch renderer keeps a pointer to the queue, so its scope ends before the queue is
        // cleaned up.
        BatchRenderer batch;
        batch.SetRenderNodeList(&queue);
        const int subsets[4] = {0, 0, -1, 0};
        for (int i = 0; i < 4; ++i)
            batch.AddNode(i, subsets[i], pass);
        // Sends out what is still pending; without it node 3, the last one added, would not be
        // drawn before the checks.
        batch.Flush();
    }
    // Nodes 0 and 1 as one batch; node 2 has nothing to draw and ends the
    // group, so node 3 draws by itself.
    EXPECT_EQ(1, Batches());
    // Two nodes went into the one batch; node 3 is not counted here.
    EXPECT_EQ(2, Fake().GetFrameStats().groups[0].extra);
    ASSERT_EQ(2u, Fake().GetAllDrawRanges().size());
    // The last range is node 3 alone, 6 indices; the batch before it holds two quads.
    EXPECT_EQ(6, Fake().GetLastDrawRanges()[0].indexCount);
    queue.Cleanup();
}
} // namespace
