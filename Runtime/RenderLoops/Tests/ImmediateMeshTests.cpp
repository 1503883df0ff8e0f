/*
 * Checks which index ranges the immediate mesh draws issue, using a recording device instead of
 * pixels. The fixture builds a two-submesh mesh, uploads it and clears the record, so a test sees
 * only its own draws. The tests then go through three entries, by subset, by render node and by
 * matrix, and compare the recorded ranges. Out-of-range subsets, meshes without submeshes and the
 * device matrices left after a draw are the cases that matter.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/RenderLoops/Tests/ImmediateMeshTestDevice.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
class ImmediateMeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterMeshesClassCallbacks();
        InitializeAllClasses();
        device = new ImmediateMeshTestDevice;
        // Submesh 0 a strip of 6 indices, submesh 1 a quad list of 4.
        mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        BuildStripAndQuadsMesh(*mesh);
        mesh->UploadMeshData(false);
        // Cleared last, so that nothing recorded during the upload counts as a draw of the test.
        device->ClearDraws();
    }
    void TearDown() override
    {
        // The mesh is deleted while the device it was uploaded to still exists; the class registry
        // goes after both.
        DeleteObject(mesh);
        delete device;
        CleanupRenderManager();
        CleanupAllClasses();
        CleanupObjectModelStatics();
    }
    // Index counts of the recorded draws, oldest first. An empty result means that nothing was
    // drawn.
    std::vector<int> IndexCounts() const
    {
        std::vector<int> counts;
        for (const MeshDrawRange& r : device->DrawRanges())
            counts.push_back(r.indexCount);
        return counts;
    }

    ImmediateMeshTestDevice* device = nullptr;
    Mesh* mesh = nullptr;
};

TEST_F(ImmediateMeshTest, SubsetIndexIsCutToTheLastAndNegativeDrawsNothing)
{
    struct Case
    {
        int subset;
        std::vector<int> indexCounts;
        int topology; // of the one draw: 0 triangles, 1 strip
    };
    // The quad submesh goes through its triangle list (6 indices): no
    // tessellation stage is bound. The strip stays a strip.
    const Case cases[] = {{0, {6}, 1}, {1, {6}, 0}, {7, {6}, 0}, {-1, {}, 0}};
    // Subset 7 is past the last submesh, 1, and is cut to it; -1 is not cut to 0 but draws
    // nothing. The topology given for -1 is never compared.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.subset);
        device->ClearDraws();
        DrawMeshSubset(device->PositionChannels(), *mesh, c.subset);
        EXPECT_EQ(c.indexCounts, IndexCounts());
        if (!c.indexCounts.empty())
        {
            // Both submeshes draw 6 indices: the strip has 6 of its own, and the quad's 4 corners
            // become two triangles of 3. Only the topology tells which one was drawn.
            EXPECT_EQ(c.topology, device->DrawRanges()[0].topology);
        }
    }
    // Past the last and the last are the same range.
    device->ClearDraws();
    DrawMeshSubset(device->PositionChannels(), *mesh, 1);
    DrawMeshSubset(device->PositionChannels(), *mesh, 99);
    const std::vector<MeshDrawRange> ranges = device->DrawRanges();
    ASSERT_EQ(2u, ranges.size());
    // The same first byte shows that 99 reached the very range of submesh 1, not just one of equal
    // length.
    EXPECT_EQ(ranges[0].firstByte, ranges[1].firstByte);
}

TEST_F(ImmediateMeshTest, MeshWithoutSubmeshesDrawsNothing)
{
    Mesh* bare = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    const Vector3f points[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    bare->SetVertices(points, 3);
    // The mesh keeps its three vertices but has no submesh, so there is no last one to cut subset
    // 0 to.
    bare->SetSubMeshCount(0, false);
    bare->UploadMeshData(false);
    device->ClearDraws();
    DrawMeshSubset(device->PositionChannels(), *bare, 0);
    EXPECT_TRUE(device->DrawRanges().empty());
    DeleteObject(bare);
}

// A render node whose record holds the mesh's data, as a mesh renderer queues it.
uint32_t AddMeshNode(RenderNodeQueue& queue, Mesh& mesh)
{
    RenderNode& node = queue.PushNode();
    node = RenderNode();
    node.worldMatrix = Matrix4x4f::identity;
    // The record is constructed in place in the queue's byte buffer, so its offset must be a
    // multiple of its alignment. With 20 bytes used and an alignment of 8, the remainder is 4, 4
    // bytes are padded and the record starts at 24.
    const uint32_t misalignment = uint32_t(queue.GetSideBufferSize() % alignof(MeshRenderingRecord));
    if (misalignment != 0)
        queue.ReserveSideBytes(uint32_t(alignof(MeshRenderingRecord)) - misalignment);
    const uint32_t offset = queue.ReserveSideBytes(sizeof(MeshRenderingRecord));
    MeshRenderingRecord* record = new (queue.GetSideData<MeshRenderingRecord>(offset)) MeshRenderingRecord();
    record->meshData = mesh.AcquireSharedMeshData();
    record->meshRendering = mesh.AcquireSharedMeshRenderingData();
    RenderNode& added = queue.GetNode(queue.GetNodeCount() - 1);
    added.customDataOffset = offset;
    // Set once the record is filled, because the node now holds mesh data acquired above that has
    // to be released when the queue is cleaned up.
    added.cleanupCallback = &MeshNodeRelease;
    return uint32_t(queue.GetNodeCount() - 1);
}

TEST_F(ImmediateMeshTest, NodeDrawCutsTheSubsetAndDrawsNothingWithoutSubmeshes)
{
    Mesh* bare = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    const Vector3f points[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    bare->SetVertices(points, 3);
    bare->SetSubMeshCount(0, false);
    bare->UploadMeshData(false);
    RenderNodeQueue queue;
    const uint32_t withSubmeshes = AddMeshNode(queue, *mesh);
    const uint32_t without = AddMeshNode(queue, *bare);
    device->ClearDraws();
    MeshNodeDraw(queue, without, device->PositionChannels(), 0);
    MeshNodeDraw(queue, withSubmeshes, device->PositionChannels(), -1);
    // Covers both calls above: subset 0 of a mesh without submeshes, and subset -1 of a mesh that
    // has two.
    EXPECT_TRUE(device->DrawRanges().empty());
    MeshNodeDraw(queue, withSubmeshes, device->PositionChannels(), 9);
    ASSERT_EQ(1u, device->DrawRanges().size());
    EXPECT_EQ(0, device->DrawRanges()[0].topology) << "the quad submesh as triangles";
    EXPECT_EQ(6, device->DrawRanges()[0].indexCount);
    // The queue is cleaned up while both meshes still exist, since its records hold data acquired
    // from them.
    queue.Cleanup();
    DeleteObject(bare);
}

TEST_F(ImmediateMeshTest, DrawMeshNowWithoutCameraKeepsTheViewAndRestoresTheWorld)
{
    Matrix4x4f view;
    view.SetTranslate(Vector3f(1, 2, 3));
    device->SetViewMatrix(view);
    // A copy, taken before the draw, so the expected value can't change along with the device. The
    // draw's own matrix moves by 5 in x, so a world matrix left behind by it would show up in the
    // comparison.
    const Matrix4x4f world = device->WorldMatrix();
    Matrix4x4f at;
    at.SetTranslate(Vector3f(5, 0, 0));
    DrawMeshNow(device->PositionChannels(), *mesh, at, -1, 0);
    // Here -1 means the whole mesh, strip and quads, unlike in DrawMeshSubset, where it draws
    // nothing.
    EXPECT_EQ((std::vector<int>{6, 6}), IndexCounts());
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(view[i], device->ViewMatrix()[i]) << i;
        EXPECT_EQ(world[i], device->WorldMatrix()[i]) << i;
    }
}
} // namespace
