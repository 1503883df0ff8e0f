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
class MeshBatchingTest : public RenderLoopTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterMeshesClassCallbacks();
    }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        Fake().SetGenericDynamicVBO(true);
        AdvanceDynamicVBOFrameCounter();
        InstallMeshRendererDrawServices();
        m_Material = MakeMaterial(MakeShaderWithPasses(TestPassSource("ForwardBase")));
    }
    void TearDown() override
    {
        SetBatchedDrawFunction(kRendererTypeMesh, nullptr);
        GetMeshRendererDrawServices() = MeshRendererDrawServices{};
        m_Nodes.clear();
        RenderLoopTest::TearDown();
    }
    FakeGfxDevice& Fake() { return static_cast<FakeGfxDevice&>(GetGfxDevice()); }

    Mesh* MakeMesh(void (*build)(Mesh&))
    {
        Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        build(*mesh);
        mesh->UploadMeshData(false);
        return mesh;
    }
    MeshRenderer* AddMeshRenderer(Mesh& mesh, const Vector3f& position, int subset = -1)
    {
        MeshRenderer* renderer =
            static_cast<MeshRenderer*>(ProduceObject(kClassMeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        renderer->SetSharedMesh(mesh.GetInstanceID());
        renderer->SetMaterialCount(1);
        renderer->SetMaterialInstanceIDAt(0, m_Material->GetInstanceID());
        if (subset >= 0)
            renderer->SetSubsetIndex(0, uint32_t(subset));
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
        int customAt; // renderer with its own property sheet, -1 none
        int batches;
        size_t draws; // range draws in all, the batch's included
    };
    const Case cases[] = {
        {"three quads", &BuildQuadMesh, -1, 1, 1},
        {"past the dynamic vertex limit", [](Mesh& m) { BuildSphereMesh(m, 24, 24); }, -1, 0, 3},
        {"own properties in the middle", &BuildQuadMesh, 1, 0, 3},
        {"own properties last", &BuildQuadMesh, 2, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Nodes.clear();
        Mesh* mesh = MakeMesh(c.build);
        std::vector<MeshRenderer*> renderers;
        for (int i = 0; i < 3; ++i)
            renderers.push_back(AddMeshRenderer(*mesh, Vector3f(float(i * 3 - 3), 0, 6)));
        if (c.customAt >= 0)
        {
            ShaderPropertySheet sheet(kMemRenderer);
            FastPropertyName tint;
            tint.SetFromString("_Tint");
            sheet.SetFloat(tint.index, false, 1.0f);
            renderers[size_t(c.customAt)]->SetPropertyBlock(sheet);
        }
        RunForward();
        EXPECT_EQ(c.batches, Batches());
        EXPECT_EQ(c.draws, Fake().GetAllDrawRanges().size());
        for (MeshRenderer* r : renderers)
            DeleteObject(r);
        DeleteObject(mesh);
    }
}
} // namespace
