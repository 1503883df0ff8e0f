// Batching a run of mesh nodes over a fake mesh side and the recording fake
// device: who may join a dynamic batch, where groups end, strips joined into
// one strip, and static batches drawn as one multi-range call.
#include "Runtime/GfxDevice/BatchRendering.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// Writes each vertex as its source index (first float) and the x translation
// of the world matrix (second float).
class FakeVertexSource : public DynamicBatchVertexSource
{
public:
    void TransformVertices(const Matrix4x4f& world, uint32_t firstVertex, uint32_t vertexCount, uint32_t,
                           uint32_t, uint8_t* destination, uint32_t stride) const override
    {
        // Writes two floats, 8 bytes, for each vertex, which is exactly the stride GetBatchLayout
        // returns. The source index restarts for each node, since a node passes its own first
        // vertex.
        for (uint32_t i = 0; i < vertexCount; ++i)
        {
            const float values[2] = {float(firstVertex + i), world.Get(0, 3)};
            std::memcpy(destination + size_t(i) * stride, values, sizeof(values));
        }
    }
};

// The defaults describe a node that may join a dynamic batch: few vertices, no flags, no custom
// properties and no static batch. A test changes only the field it is about.
struct FakeNode
{
    int vertexCount = 4;
    int topology = kPrimitiveTriangles;
    std::vector<uint16_t> indices = {0, 1, 2};
    uint32_t flags = 0;
    uint32_t staticBatch = 0;
    bool customProperties = false;
    uint32_t channels = 0x7F;
    // Used for its address alone: nodes of one static batch share the same value, and nothing is
    // read through it.
    const void* vertexBuffer = nullptr;
    Matrix4x4f world = Matrix4x4f::identity;
};

// Plays the mesh side of DrawBatchedMeshes and records what it is asked, so tests can see which
// nodes were left out of batches and whether vertex data was given back.
class FakeNodes : public BatchedMeshNodes
{
public:
    int GetNodeCount() const override { return int(nodes.size()); }
    const Matrix4x4f& GetWorldMatrix(int node) const override { return nodes[node].world; }
    uint32_t GetTransformType(int) const override { return 0; }
    uint32_t GetFlags(int node) const override { return nodes[node].flags; }
    uint32_t GetStaticBatchID(int node) const override { return nodes[node].staticBatch; }
    bool HasCustomProperties(int node) const override { return nodes[node].customProperties; }
    bool GetMesh(int node, uint32_t, BatchNodeMesh& out) override
    {
        const FakeNode& n = nodes[node];
        out = BatchNodeMesh();
        out.channels = n.channels;
        out.hasVertexData = true;
        out.vertexBuffer = n.vertexBuffer;
        out.range.topology = n.topology;
        // Invented positions, different for each node and for each of the two index copies, so a
        // recorded range shows where it came from: node 2 has 200 in its own indices and 1200 in
        // the triangle list.
        out.range.firstIndexByte = 100 * node;
        out.range.indexCount = int32_t(n.indices.size());
        out.range.vertexCount = n.vertexCount;
        out.triangulatedFirstByte = 1000 + 100 * uint32_t(node);
        // The division comes first, so only whole quads count: 4 indices give 6, while the default
        // 3 give 0.
        out.triangulatedIndexCount = uint32_t(n.indices.size()) / 4 * 6;
        out.indices = n.indices.data();
        out.vertices = &source;
        return true;
    }
    void GetMeshBuffers(int, IndexBuffer*& indexBuffer, VertexStreamSource* streams, int& streamCount,
                        VertexDeclaration*& declaration) override
    {
        indexBuffer = nullptr;
        streams[0] = VertexStreamSource();
        streamCount = 1;
        declaration = nullptr;
    }
    uint32_t GetBatchLayout(int, uint32_t, VertexChannelsLayout& layout) override
    {
        layout = VertexChannelsLayout();
        layout.channels[0] = {0, 0, 0, 2};
        // The bytes per vertex: two floats, matching what FakeVertexSource writes.
        return 8;
    }
    // Every retain needs a release; a test expects this count to be back at 0 after the run.
    void RetainVertexData(int) override { ++retained; }
    void ReleaseVertexData(int) override { --retained; }
    // Nothing reaches the device from here, so the device's statistics show the batches alone.
    void DrawNode(int node) override { drawnAlone.push_back(node); }

    std::vector<FakeNode> nodes;
    std::vector<int> drawnAlone;
    int retained = 0;
    FakeVertexSource source;
};

class BatchRenderingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetGraphicsCapabilities();
        device.SetGenericDynamicVBO(true);
        // The frame counter is shared by the whole process, so a new frame keeps this test apart
        // from chunks an earlier test made.
        AdvanceDynamicVBOFrameCounter();
    }
    void TearDown() override { ResetGraphicsCapabilities(); }
    void Draw(uint32_t passChannels = 0x7)
    {
        DrawBatchedMeshes(device, nodes, channels, passChannels, true);
    }
    // groups[0] counts the dynamic batches; its extra field, read by other tests, holds the nodes
    // that went into them.
    int Batches() { return device.GetFrameStats().groups[0].count; }

    FakeGfxDevice device;
    FakeNodes nodes;
    ChannelAssigns channels;
};
}

TEST(BatchRenderingRules, ChannelMaskAndEligibility)
{
    // The input 0x25 has bits 0, 2 and 5 set. The gap between bits 2 and 5 is filled, while bit 1
    // stays clear, giving 0x3D. With nothing above bit 1, as in the next line, the mask comes back
    // as it was.
    EXPECT_EQ(BatchChannelMask(0x1u | 0x4u | 0x20u), 0x1u | 0x3Cu) << "colour to texture coordinate 2 filled";
    EXPECT_EQ(BatchChannelMask(0x3u), 0x3u);
    struct Case
    {
        uint32_t vertices, mask;
        bool eligible;
    };
    // 300 vertices pass with three channels, which is 900 vertex values, and fail with four, which
    // is 1200. A single vertex passes even with seven channels.
    for (const Case& c : {Case{301, 0x7, false}, Case{300, 0xF, false}, Case{300, 0x7, true}, Case{1, 0x7F, true}})
        EXPECT_EQ(IsDynamicBatchEligible(c.vertices, c.mask), c.eligible) << c.vertices << " " << c.mask;
}

TEST_F(BatchRenderingTest, EligibleNeighboursShareOneDrawAndOthersDrawAlone)
{
    struct Case
    {
        int vertices;
        uint32_t passChannels;
        int batches;
        size_t alone;
    };
    // The third case uses one channel, so 301 vertices are refused for the vertex count itself and
    // not for the number of values. A fresh device for each case makes the counters start at zero.
    for (const Case& c : {Case{300, 0x7, 1, 0}, Case{300, 0xF, 0, 2}, Case{301, 0x1, 0, 2}})
    {
        FakeGfxDevice fresh;
        fresh.SetGenericDynamicVBO(true);
        FakeNodes run;
        run.nodes.resize(2);
        for (FakeNode& n : run.nodes)
            n.vertexCount = c.vertices;
        DrawBatchedMeshes(fresh, run, channels, c.passChannels, true);
        EXPECT_EQ(fresh.GetFrameStats().groups[0].count, c.batches) << c.vertices << " " << c.passChannels;
        EXPECT_EQ(run.drawnAlone.size(), c.alone) << c.vertices << " " << c.passChannels;
        EXPECT_EQ(run.retained, 0);
    }

    // One node is drawn by itself, not as a batch.
    nodes.nodes.resize(1);
    Draw();
    EXPECT_EQ(Batches(), 0);
    EXPECT_EQ(nodes.drawnAlone, std::vector<int>{0});
}

TEST_F(BatchRenderingTest, NeverBatchFlagEndsTheGroup)
{
    nodes.nodes.resize(5);
    // A node that may not be batched ends the group before it and is drawn in its place, so the
    // draw order is kept: 0+1, then 2, then 3+4.
    nodes.nodes[2].flags = kBatchNodeNeverDynamic;
    nodes.nodes[1].world.Get(0, 3) = 7.0f;
    Draw();
    EXPECT_EQ(Batches(), 2) << "0+1, then 3+4";
    EXPECT_EQ(nodes.drawnAlone, std::vector<int>{2});
    EXPECT_EQ(device.GetFrameStats().groups[0].extra, 4) << "meshes in batches";

    // The last batch's vertices went through each node's world matrix.
    const auto* buffer = static_cast<const FakeVertexBuffer*>(device.GetLastDrawStream().buffer);
    ASSERT_NE(buffer, nullptr);
    const DrawBuffersRange& range = device.GetLastDrawRanges()[0];
    // Nodes 3 and 4 bring three indices each.
    EXPECT_EQ(range.indexCount, 6);
    float first[2];
    // The batch shares its buffer with earlier chunks, so its first vertex lies baseVertex strides
    // of 8 bytes in.
    std::memcpy(first, buffer->data.data() + size_t(range.baseVertex) * 8, sizeof(first));
    EXPECT_EQ(first[0], 0.0f);
}

TEST_F(BatchRenderingTest, VertexTotalsAboveTheLimitSplit)
{
    // 218 x 300 = 65,400 vertices; a last node of 135 reaches 65,535, one of 136 would make 65,536.
    for (int last : {135, 136})
    {
        FakeGfxDevice fresh;
        fresh.SetGenericDynamicVBO(true);
        FakeNodes run;
        run.nodes.resize(219);
        for (FakeNode& n : run.nodes)
            n.vertexCount = 300;
        run.nodes.back().vertexCount = last;
        DrawBatchedMeshes(fresh, run, channels, 0x3, true);
        EXPECT_EQ(fresh.GetFrameStats().groups[0].count, 1) << last;
        // 65,400 + 135 = 65,535 still fits in one batch. With 136 the last node starts a new
        // group, and as a group of one it is drawn alone instead of as a batch.
        EXPECT_EQ(fresh.GetFrameStats().groups[0].extra, last == 135 ? 219 : 218) << last;
        EXPECT_EQ(run.drawnAlone.size(), last == 135 ? 0u : 1u) << last;
    }
}

TEST_F(BatchRenderingTest, StripsJoinIntoOneStrip)
{
    nodes.nodes.resize(2);
    for (FakeNode& n : nodes.nodes)
    {
        n.topology = kPrimitiveTriangleStrip;
        // The second strip's indices are raised by the 4 vertices of the first and become 4 to 7.
        // The strips are joined by repeating the last index of one and the first of the next, here
        // 3 and 4, which makes triangles without area. The second strip then starts at position 6,
        // an even one, so its triangles keep their facing.
        n.indices = {0, 1, 2, 3};
    }
    Draw();
    ASSERT_EQ(Batches(), 1);
    const DrawBuffersRange& range = device.GetLastDrawRanges()[0];
    EXPECT_EQ(range.topology, kPrimitiveTriangleStrip);
    ASSERT_EQ(range.indexCount, 10) << "4 + 2 + 4";
    const auto* indexBuffer = static_cast<const FakeIndexBuffer*>(device.GetLastDrawIndexBuffer());
    ASSERT_NE(indexBuffer, nullptr);
    std::vector<uint16_t> written(10);
    std::memcpy(written.data(), indexBuffer->data.data() + range.firstIndexByte, 20);
    EXPECT_EQ(written, (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7}));
    // A strip of 10 indices has 10 - 2 = 8 triangles, and the ones without area at the join are
    // counted too.
    EXPECT_EQ(device.GetFrameStats().groups[0].primitives, 8);
}

TEST_F(BatchRenderingTest, StaticBatchDrawsOneCallWithARangePerNode)
{
    // Only its address matters: it gives the nodes one common vertex buffer to be compared by.
    int marker = 0;
    nodes.nodes.resize(4);
    for (int i = 0; i < 3; ++i)
    {
        nodes.nodes[i].staticBatch = 9;
        nodes.nodes[i].topology = kPrimitiveQuads;
        nodes.nodes[i].indices = {0, 1, 2, 3};
        nodes.nodes[i].vertexBuffer = &marker;
    }
    nodes.nodes[3].staticBatch = 10; // another batch: drawn on its own call
    nodes.nodes[3].vertexBuffer = &marker;
    Draw();
    // Nodes 0 to 2 share a single call with three ranges; node 3 has another batch number and
    // needs its own.
    EXPECT_EQ(device.CountCalls("DrawBuffers"), 2);
    const std::vector<DrawBuffersRange>& all = device.GetAllDrawRanges();
    ASSERT_EQ(all.size(), 4u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(all[i].topology, kPrimitiveTriangles) << "quads drawn from the triangle-list copy";
        // Separate strips or quads could not be drawn as a triangle list as they stand, so the
        // ranges point at 1000, 1100 and 1200, where the triangulated copies start.
        EXPECT_EQ(all[i].firstIndexByte, 1000 + 100 * i);
        EXPECT_EQ(all[i].indexCount, 6);
    }
    // A static batch of one node is counted as a batch and does not go through DrawNode, unlike a
    // dynamic group of one.
    EXPECT_EQ(device.GetFrameStats().batches.count, 2);
    EXPECT_EQ(device.GetFrameStats().batches.extra, 4) << "nodes in static batches";
    EXPECT_TRUE(nodes.drawnAlone.empty());
}
