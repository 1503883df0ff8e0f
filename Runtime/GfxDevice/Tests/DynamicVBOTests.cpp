// The generic dynamic VBO over the recording fake device: chunk handles and
// their frames, buffer sharing and growth, quads turned into triangles and
// draw ranges turned into positions in the device buffers.
#include "Runtime/GfxDevice/DynamicVBO.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// DrawBuffers only passes the channel assignment on; the fake never reads it.
const ChannelAssigns& NoChannels()
{
    // Static, so the returned reference stays valid, and aligned so that it can pass for the real
    // type. Only its address travels through DrawChunk.
    alignas(16) static const unsigned char storage[64] = {};
    return reinterpret_cast<const ChannelAssigns&>(storage);
}

struct DynamicVBOTest : ::testing::Test
{
    // The capabilities belong to the whole process and some tests switch native quads off, so they
    // are reset on both sides of each test.
    void SetUp() override { ResetGraphicsCapabilities(); }
    void TearDown() override { ResetGraphicsCapabilities(); }
    FakeGfxDevice device;
};
}

TEST_F(DynamicVBOTest, HandlesAreNumberedPerFrame)
{
    GenericDynamicVBO vbo(device, 2, 0, 0);
    // Handles carry the returned counter value plus one. The mask in the check below drops the top
    // bit, so the stored frame is never negative.
    const uint32_t frame = AdvanceDynamicVBOFrameCounter() + 1;
    DynamicVBOChunkHandle a = DynamicVBO::NewChunkHandle(vbo);
    DynamicVBOChunkHandle b = DynamicVBO::NewChunkHandle(vbo);
    DynamicVBOChunkHandle c = DynamicVBO::NewChunkHandle(vbo);
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(b.id, 1);
    EXPECT_EQ(c.id, 2);
    EXPECT_EQ(a.frame, int32_t(frame & 0x7FFFFFFF));
    EXPECT_EQ(c.frame, a.frame);
    EXPECT_TRUE(IsDynamicVBOChunkHandleValid(vbo, a));

    // A handle of the previous frame given to GetChunk is replaced.
    ASSERT_TRUE(vbo.GetChunk(8, 4, 0, kPrimitiveTriangles, c));
    AdvanceDynamicVBOFrameCounter();
    EXPECT_FALSE(IsDynamicVBOChunkHandleValid(vbo, c));
    // Works on a copy, because GetChunk overwrites the handle it is given and c is still needed
    // for the comparison.
    DynamicVBOChunkHandle stale = c;
    ASSERT_TRUE(vbo.GetChunk(8, 4, 0, kPrimitiveTriangles, stale));
    // The new frame had no handles yet, so the replacement is its first.
    EXPECT_EQ(stale.id, 0);
    EXPECT_NE(stale.frame, c.frame);
    EXPECT_FALSE(IsDynamicVBOChunkHandleValid(vbo, DynamicVBOChunkHandle())) << "id -1 is no handle";
}

// Handles made on several threads in one frame never share an id, and a
// new frame numbers the main thread's handles from 0 again.
TEST_F(DynamicVBOTest, HandlesOfSeveralThreadsAreUniqueWithinAFrame)
{
    GenericDynamicVBO vbo(device, 2, 0, 0);
    AdvanceDynamicVBOFrameCounter();
    std::vector<int32_t> ids;
    // These three are made before any thread starts, so they are certain to be 0, 1 and 2, as
    // checked at the end.
    for (int i = 0; i < 3; ++i)
        ids.push_back(DynamicVBO::NewChunkHandle(vbo).id);
    // Each thread fills its own list, so the lists need no lock; they are read only after both
    // threads have been joined.
    std::vector<int32_t> jobIds[2];
    std::thread jobs[2];
    for (int t = 0; t < 2; ++t)
        jobs[t] = std::thread([&vbo, &out = jobIds[t]] {
            for (int i = 0; i < 40; ++i)
                out.push_back(DynamicVBO::NewChunkHandle(vbo).id);
        });
    // The main thread goes on making handles while the others may still be running. In all, 3 + 40
    // + 2 * 40 = 123 ids are made.
    for (int i = 0; i < 40; ++i)
        ids.push_back(DynamicVBO::NewChunkHandle(vbo).id);
    for (std::thread& job : jobs)
        job.join();
    for (const std::vector<int32_t>& more : jobIds)
        ids.insert(ids.end(), more.begin(), more.end());
    // A set drops duplicates, so equal sizes mean that no id was given out twice.
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[2], 2);
    AdvanceDynamicVBOFrameCounter();
    EXPECT_EQ(DynamicVBO::NewChunkHandle(vbo).id, 0);
}

TEST_F(DynamicVBOTest, EmptyChunkTakesNoSpaceAndDrawsNothing)
{
    GenericDynamicVBO vbo(device, 2, 0x100000, 0x10000);
    DynamicVBOChunkHandle handle;
    // Asking for no vertices and no indices succeeds and gives a usable handle, so callers need no
    // special case for empty geometry; no device buffer is created although default sizes are set.
    ASSERT_TRUE(vbo.GetChunk(16, 0, 0, kPrimitiveTriangles, handle));
    EXPECT_EQ(device.CountCalls("CreateVertexBuffer"), 0);
    vbo.ReleaseChunk(handle, 0, 0);
    vbo.DrawChunk(handle, NoChannels(), 0, nullptr, nullptr);
    EXPECT_EQ(device.CountCalls("DrawBuffers"), 0);
}

TEST_F(DynamicVBOTest, SharedBuffersGrowToPowersOfTwoAndFillUp)
{
    struct Case
    {
        uint32_t bytes;
        double size;
    };
    // The buffer is the smallest power of two that holds the request, but no smaller than the
    // default of 0x100000 = 1,048,576 bytes: 1,500,000 bytes need 2,097,152, while 100 bytes get
    // the default.
    for (const Case& c : {Case{1500000, 2097152}, Case{1000000, 1048576}, Case{100, 1048576}})
    {
        FakeGfxDevice fresh;
        GenericDynamicVBO vbo(fresh, 2, 0x100000, 0x10000);
        DynamicVBOChunkHandle handle;
        // With a stride of 4, a quarter of the bytes is the vertex count: 1,500,000 bytes are
        // 375,000 vertices.
        ASSERT_TRUE(vbo.GetChunk(4, c.bytes / 4, 0, kPrimitiveTriangles, handle));
        const FakeGfxCall* update = fresh.FindLastCall("UpdateBuffer");
        ASSERT_NE(update, nullptr);
        EXPECT_EQ(update->args[0], 2.0) << "usage is the buffer mode";
        EXPECT_EQ(update->args[2], c.size) << c.bytes;
    }

    // A chunk that exactly fills the rest of the buffer moves on to the next.
    GenericDynamicVBO vbo(device, 2, 1024, 0);
    // The first chunk takes 128 * 4 = 512 bytes and the second 400 more, up to 912. The third
    // would end exactly at 1024, but a chunk must end before the end of the buffer to share it.
    DynamicVBOChunkHandle first, second, third;
    ASSERT_TRUE(vbo.GetChunk(4, 128, 0, kPrimitiveTriangles, first));
    vbo.ReleaseChunk(first, 128, 0);
    ASSERT_TRUE(vbo.GetChunk(4, 100, 0, kPrimitiveTriangles, second));
    vbo.ReleaseChunk(second, 100, 0);
    EXPECT_EQ(vbo.FindChunk(first, false)->vertexBuffer, vbo.FindChunk(second, false)->vertexBuffer);
    EXPECT_EQ(vbo.FindChunk(second, false)->vertexByteOffset, 512u);
    ASSERT_TRUE(vbo.GetChunk(4, 28, 0, kPrimitiveTriangles, third)); // 912 + 112 = 1024 bytes
    EXPECT_NE(vbo.FindChunk(third, false)->vertexBuffer, vbo.FindChunk(first, false)->vertexBuffer);
    EXPECT_EQ(vbo.GetVertexBufferCount(), 2u);
    vbo.ReleaseChunk(third, 28, 0);

    // A new frame rewinds to the first buffer.
    vbo.NewFrame(AdvanceDynamicVBOFrameCounter());
    DynamicVBOChunkHandle next;
    ASSERT_TRUE(vbo.GetChunk(4, 10, 0, kPrimitiveTriangles, next));
    // The first buffer is used again although two exist, so the number of buffers follows the
    // busiest frame and does not grow with each new one.
    EXPECT_EQ(vbo.FindChunk(next, false)->vertexBuffer, vbo.GetVertexBuffer(0));
    vbo.ReleaseChunk(next, 10, 0);
}

TEST_F(DynamicVBOTest, QuadsBecomeTrianglesWithoutNativeQuads)
{
    // Set before the chunk is requested, since the conversion has to reserve room for more indices
    // than the caller asked for.
    GetGraphicsCapabilities().hasNativeQuads = false;
    GenericDynamicVBO vbo(device, 2, 0, 0);
    DynamicVBOChunkHandle handle;
    // No indices are requested, so the vertices are taken as quads in order. 6 / 4 = 1 whole quad,
    // which needs 6 triangle indices.
    ASSERT_TRUE(vbo.GetChunk(12, 6, 0, kPrimitiveQuads, handle));
    vbo.ReleaseChunk(handle, 6, 0);
    const DynamicVBOChunk* chunk = vbo.FindChunk(handle, false);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->topology, kPrimitiveTriangles);
    EXPECT_EQ(chunk->indexCount, 6u) << "one whole quad; the two extra vertices are ignored";
    ASSERT_NE(handle.ibPtr, nullptr);
    // Quad 0 1 2 3 is split along the diagonal from corner 0 to corner 2, and both triangles keep
    // its direction of turning.
    const uint16_t expected[6] = {0, 1, 2, 0, 2, 3};
    EXPECT_EQ(memcmp(handle.ibPtr, expected, sizeof(expected)), 0);
    vbo.DrawChunk(handle, NoChannels(), 0, nullptr, nullptr);
    ASSERT_EQ(device.GetLastDrawRanges().size(), 1u);
    EXPECT_EQ(device.GetLastDrawRanges()[0].indexCount, 6);
    EXPECT_EQ(device.GetLastDrawRanges()[0].topology, kPrimitiveTriangles);
}

// Chunks in a row of one frame: each quad chunk's caller-written indices turn
// into its own triangles (the scratch array is reused, never read stale), and
// every chunk starts at a multiple of its stride whatever came before.
TEST_F(DynamicVBOTest, ChunksInARowKeepTheirOwnQuadsAndStrideAlignment)
{
    GetGraphicsCapabilities().hasNativeQuads = false;
    GenericDynamicVBO vbo(device, 2, 1024, 1024);
    struct Case
    {
        uint32_t stride, vertices;
        std::vector<uint16_t> quads; // empty: a triangle list of no indices
        uint32_t vertexByteOffset;
        std::vector<uint16_t> triangles;
    };
    // Offsets follow from the bytes before: the first two chunks take 48 each, up to 96. Stride 20
    // raises that to 100, and 60 bytes more reach 160. Stride 12 raises that to 168, and 48 more
    // give 216. All of them fit in the 1024-byte buffer, so each offset depends on its
    // predecessors. In the first case the quad 3 2 1 0 becomes 3 2 1 and 3 1 0.
    const Case cases[] = {
        {12, 4, {0, 1, 2, 3, 3, 2, 1, 0}, 0, {0, 1, 2, 0, 2, 3, 3, 2, 1, 3, 1, 0}},
        {12, 4, {1, 2, 3, 0}, 48, {1, 2, 3, 1, 3, 0}},
        {20, 3, {}, 100, {}},  // 96 raised to a multiple of 20
        {12, 4, {2, 3, 0, 1}, 168, {2, 3, 0, 2, 0, 1}}, // 160 raised to a multiple of 12
        {12, 4, {}, 216, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vertexByteOffset);
        DynamicVBOChunkHandle handle;
        const uint32_t indexCount = uint32_t(c.quads.size());
        ASSERT_TRUE(vbo.GetChunk(c.stride, c.vertices, indexCount,
                                 indexCount != 0 ? kPrimitiveQuads : kPrimitiveTriangles, handle));
        // The caller writes plain quad indices of two bytes each; they are turned into triangles
        // by the time the chunk has been released.
        if (indexCount != 0)
            std::memcpy(handle.ibPtr, c.quads.data(), 2 * indexCount);
        vbo.ReleaseChunk(handle, c.vertices, indexCount);
        const DynamicVBOChunk* chunk = vbo.FindChunk(handle, false);
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->vertexByteOffset, c.vertexByteOffset);
        // Four quad indices become six, so the 8 of the first case give 12.
        ASSERT_EQ(chunk->indexCount, c.triangles.size());
        if (indexCount == 0)
            continue;
        const auto* indices = static_cast<const FakeIndexBuffer*>(chunk->indexBuffer);
        std::vector<uint16_t> written(c.triangles.size());
        // Reads the device's index buffer and not the caller's memory, so this is what a draw
        // would use.
        std::memcpy(written.data(), indices->data.data() + chunk->indexByteOffset, 2 * written.size());
        EXPECT_EQ(written, c.triangles);
    }
}

TEST_F(DynamicVBOTest, DrawRangesBecomeWholeVertexPositions)
{
    GenericDynamicVBO vbo(device, 2, 1024, 1024);
    DynamicVBOChunkHandle before, handle;
    // A first chunk of 10 bytes leaves the next one off the 8-byte grid.
    ASSERT_TRUE(vbo.GetChunk(2, 5, 0, kPrimitiveTriangles, before));
    vbo.ReleaseChunk(before, 5, 0);
    // The 10 bytes before it are raised to 16, which is vertex 2 at a stride of 8. Without this
    // the chunk could not be addressed by a whole base vertex.
    ASSERT_TRUE(vbo.GetChunk(8, 16, 24, kPrimitiveTriangles, handle));
    vbo.ReleaseChunk(handle, 16, 24);
    const DynamicVBOChunk* chunk = vbo.FindChunk(handle, false);
    EXPECT_EQ(chunk->vertexByteOffset, 16u) << "raised to the next multiple of the stride";
    // 24 bytes into the chunk at a stride of 8 is its vertex 3; with the 2 vertices in front of
    // the chunk, the base vertex is 5.
    const DynamicVBODrawRange range = {8, 3 * 8, 6, 12, 6};
    vbo.DrawChunk(handle, NoChannels(), 0, nullptr, &range);
    ASSERT_EQ(device.GetLastDrawRanges().size(), 1u);
    const DrawBuffersRange& drawn = device.GetLastDrawRanges()[0];
    EXPECT_EQ(drawn.baseVertex, 2 + 3) << "the chunk's third vertex plus three";
    // The first chunk had no indices, so this chunk's indices start at byte 0 of the index buffer
    // and byte 12 is index 6 at two bytes each.
    EXPECT_EQ(drawn.firstIndexByte, 12) << "the seventh index of the chunk";
    EXPECT_EQ(drawn.indexCount, 6);
}

TEST_F(DynamicVBOTest, ChunksOfExactModesTakeABufferEach)
{
    // These two modes do not pack chunks together: two small chunks give two buffers, each
    // starting at 0.
    for (int mode : {1, 4})
    {
        FakeGfxDevice fresh;
        GenericDynamicVBO vbo(fresh, mode, 0, 0);
        DynamicVBOChunkHandle a, b;
        ASSERT_TRUE(vbo.GetChunk(4, 10, 0, kPrimitiveTriangles, a));
        vbo.ReleaseChunk(a, 10, 0);
        ASSERT_TRUE(vbo.GetChunk(4, 10, 0, kPrimitiveTriangles, b));
        vbo.ReleaseChunk(b, 10, 0);
        EXPECT_EQ(vbo.GetVertexBufferCount(), 2u) << mode;
        EXPECT_EQ(vbo.FindChunk(b, false)->vertexByteOffset, 0u) << mode;
        // 10 vertices of 4 bytes are 40, with no rounding up to a power of two or a minimum size,
        // unlike the shared buffers of mode 2.
        EXPECT_EQ(fresh.FindLastCall("UpdateBuffer")->args[2], 40.0) << "sized exactly, mode " << mode;
    }
}

// A stride of 0 with vertices cannot be turned into vertex positions.
TEST_F(DynamicVBOTest, StrideZeroChunkDrawsNothing)
{
    GenericDynamicVBO vbo(device, 2, 0, 0);
    DynamicVBOChunkHandle handle;
    // The request itself succeeds and the release is accepted; the zero stride matters only at the
    // draw, where a byte offset would have to be divided by it.
    ASSERT_TRUE(vbo.GetChunk(0, 4, 6, kPrimitiveTriangles, handle));
    vbo.ReleaseChunk(handle, 4, 6);
    vbo.DrawChunk(handle, NoChannels(), 0, nullptr, nullptr);
    EXPECT_EQ(device.CountCalls("DrawBuffers"), 0);
}

TEST_F(DynamicVBOTest, ReleasingMoreThanAskedIsClampedAndLogged)
{
    GenericDynamicVBO vbo(device, 2, 0, 0);
    DynamicVBOChunkHandle handle;
    ASSERT_TRUE(vbo.GetChunk(8, 4, 6, kPrimitiveTriangles, handle));
    // Capturing starts after GetChunk, so only messages from the release and what follows are
    // counted.
    LogCapture log;
    // Claims ten times what was requested. Both counts are cut back to 4 and 6, so neither the
    // commit nor the draw goes past the space reserved for the chunk.
    vbo.ReleaseChunk(handle, 40, 60);
    EXPECT_EQ(log.CountContaining("more than the 4 and 6 it was asked for"), 1u);
    const DynamicVBOChunk* chunk = vbo.FindChunk(handle, false);
    EXPECT_EQ(chunk->vertexCount, 4u);
    EXPECT_EQ(chunk->indexCount, 6u);
    const FakeGfxCall* end = device.FindLastCall("EndBufferWrite");
    ASSERT_NE(end, nullptr);
    // 6 indices of two bytes. The last write to end is the index buffer's; the vertices alone
    // would be 4 * 8 = 32 bytes.
    EXPECT_EQ(end->args[0], 12.0) << "only the mapped index bytes are committed";
    vbo.DrawChunk(handle, NoChannels(), 0, nullptr, nullptr);
    ASSERT_EQ(device.GetLastDrawRanges().size(), 1u);
    EXPECT_EQ(device.GetLastDrawRanges()[0].indexCount, 6);
}

TEST(TriangulateStripsAndQuads, AppendsTrianglesAndRepointsSubMeshes)
{
    // A local type is enough, because the function works on whatever sub-mesh type has these three
    // members.
    struct SubMesh
    {
        int32_t topology;
        uint32_t firstByte;
        uint32_t indexCount;
    };
    // The strip takes bytes 0 to 9, the quads 10 to 19 and the list 20 to 25, so new indices begin
    // at byte 26, which is index 13.
    std::vector<uint16_t> indices = {0, 1, 2, 2, 3, /* quads */ 4, 5, 6, 7, 8, /* list */ 9, 10, 11};
    std::vector<SubMesh> subMeshes = {{kPrimitiveTriangleStrip, 0, 5}, {kPrimitiveQuads, 10, 5},
                                      {kPrimitiveTriangles, 20, 3}, {kPrimitiveTriangleStrip, 0, 2}};
    TriangulateStripsAndQuads(subMeshes, indices);
    EXPECT_EQ(subMeshes[0].firstByte, 26u);
    // The strip 0 1 2 2 3 has three positions: 0 1 2 is a triangle, while 1 2 2 and 2 2 3 repeat
    // an index and are dropped.
    EXPECT_EQ(subMeshes[0].indexCount, 3u) << "degenerate positions give no triangle";
    // The strip's 3 new indices take 6 bytes, so the quad's triangles follow at 26 + 6 = 32.
    EXPECT_EQ(subMeshes[1].firstByte, 32u);
    EXPECT_EQ(subMeshes[1].indexCount, 6u) << "one whole quad";
    // A triangle list needs no conversion and keeps pointing at its old indices.
    EXPECT_EQ(subMeshes[2].firstByte, 20u);
    EXPECT_EQ(subMeshes[3].indexCount, 2u) << "a strip of 2 is left alone";
    const std::vector<uint16_t> appended(indices.begin() + 13, indices.end());
    EXPECT_EQ(appended, (std::vector<uint16_t>{0, 1, 2, 4, 5, 6, 4, 6, 7}));

    // Odd strip positions swap their first two indices.
    std::vector<uint16_t> strip = {0, 1, 2, 3};
    std::vector<SubMesh> one = {{kPrimitiveTriangleStrip, 0, 4}};
    TriangulateStripsAndQuads(one, strip);
    // The second triangle, 1 2 3, is written as 2 1 3, so it faces the same way as the first. The
    // original four indices stay at the front, which is why the comparison starts at index 4.
    EXPECT_EQ(std::vector<uint16_t>(strip.begin() + 4, strip.end()), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
}
