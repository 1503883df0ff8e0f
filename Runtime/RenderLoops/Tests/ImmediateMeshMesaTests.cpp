// A mesh drawn at once on Mesa's OpenGL ES; pixels read back at known points.
#include <gtest/gtest.h>

#include <memory>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/Tests/MeshMesaDevice.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// One source serves both stages: the vertex or the fragment half is picked by whether VERTEX or
// FRAGMENT is defined. GLSL ES 3.00 wants the #version directive first, so the raw string begins
// with it and has no line break before it.
const char* const kImmediateWhite = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
out vec4 color;
void main() { color = vec4(1.0); }
#endif
)";

// A white-on-black pixel expectation.
struct CoveredPoint
{
    int x, y;
    bool covered;
};

// The object model with the mesh class, the Mesa device and a quad with x
// and y within +-0.5.
class ImmediateMeshMesa : public ::testing::Test
{
protected:
    // The class callbacks are registered before InitializeAllClasses, and the device is opened
    // before the mesh is made and uploaded. A failed ASSERT_TRUE leaves SetUp early, with quad
    // still null.
    void SetUp() override
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterMeshesClassCallbacks();
        InitializeAllClasses();
        gl = std::make_unique<MeshMesaDevice>();
        ASSERT_TRUE(gl->IsOpen()) << gl->GetError();
        quad = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        BuildQuadMesh(*quad);
        quad->UploadMeshData(false);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so quad can be null here.
        // The mesh goes before the device, and both go before the class cleanup.
        if (quad != nullptr)
            DeleteObject(quad);
        gl.reset();
        CleanupRenderManager();
        CleanupAllClasses();
        CleanupObjectModelStatics();
    }
    // Looks at the red channel alone and wants exactly 0 or 255, so a blended edge pixel would
    // fail: choose points clear of the quad's borders. Call it after ReadBack.
    void ExpectCoverage(std::initializer_list<CoveredPoint> points)
    {
        for (const CoveredPoint& p : points)
            EXPECT_EQ(p.covered ? 255 : 0, gl->Pixel(p.x, p.y)[0]) << p.x << "," << p.y;
        EXPECT_EQ(0, gl->GetGLErrorCount());
    }

    std::unique_ptr<MeshMesaDevice> gl;
    Mesh* quad = nullptr;
};

TEST_F(ImmediateMeshMesa, DrawMeshNowPutsTheQuadAtItsMatrix)
{
    ASSERT_TRUE(gl->BeginDraw(kImmediateWhite));
    Matrix4x4f at;
    at.SetTranslate(Vector3f(0.25f, 0.0f, 0.0f));
    DrawMeshNow(gl->GetChannels(), *quad, at, -1, 0);
    gl->ReadBack();
    gl->EndDraw();
    // Clip x -0.25..0.75 covers pixels 24-55, y -0.5..0.5 pixels 16-47.
    ExpectCoverage({{26, 32, true}, {40, 18, true}, {54, 46, true}, {20, 32, false},
                    {58, 32, false}, {40, 12, false}, {40, 52, false}});
}

TEST_F(ImmediateMeshMesa, BatchedMeshNodesDrawEachQuadAtItsMatrixInOneDraw)
{
    InstallMeshRendererDrawServices();
    RenderNodeQueue queue;
    // The quads span x -1..0 and 0.1..1.1. The gap between them is about pixels 32 to 34, and the
    // point at 33 probes it, which shows that each quad kept its own matrix inside the merged
    // draw.
    const float xs[2] = {-0.5f, 0.6f};
    for (int i = 0; i < 2; ++i)
    {
        RenderNode& node = queue.PushNode();
        node = RenderNode();
        node.worldMatrix.SetTranslate(Vector3f(xs[i], 0.0f, 0.0f));
        node.flags = kRenderNodeSupportsRenderMultiple;
        node.customDataOffset = 0xFFFFFFFFu;
        AttachMeshNodeRecord(queue, i, *quad, nullptr, 0, nullptr, kRendererTypeMesh);
    }
    ASSERT_TRUE(gl->BeginDraw(kImmediateWhite));
    GfxDevice& device = GetGfxDevice();
    // Reset here so that the count read after Flush belongs to this batch alone.
    device.ResetFrameStats();
    {
        BatchRenderer batch;
        batch.SetRenderNodeList(&queue);
        const AppliedPass pass{&gl->GetChannels(), kAppliedPassAllowsBatching};
        batch.AddNode(0, 0, pass);
        batch.AddNode(1, 0, pass);
        // Both nodes share one mesh and one pass that allows batching, so they can merge. The
        // count is read only after this flush.
        batch.Flush();
    }
    EXPECT_EQ(1, device.GetFrameStats().groups[0].count) << "one merged draw";
    gl->ReadBack();
    gl->EndDraw();
    queue.Cleanup();
    // The batched draw function and the draw services are global. They are put back to empty so
    // that later tests in the same process don't find them installed.
    SetBatchedDrawFunction(kRendererTypeMesh, nullptr);
    GetMeshRendererDrawServices() = MeshRendererDrawServices{};
    // Clip x -1..0 is pixels 0-31, 0.1..1.1 pixels 35-63; y -0.5..0.5 rows 16-47.
    ExpectCoverage({{4, 32, true}, {28, 20, true}, {38, 32, true}, {60, 44, true},
                    {33, 32, false}, {10, 10, false}, {50, 52, false}});
}
} // namespace
