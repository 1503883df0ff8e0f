// GL buffers on Mesa: the pool's reuse, fence window and trimming, data
// buffers, vertex and index buffers borrowing from the pool, the uniform-block
// set and the device's dynamic VBO.
#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GraphicsBackends/OpenGLES/DataBufferGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/DrawBufferGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/Tests/ResourceTestSupport.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// The GL store's bytes, read through a mapping.
std::vector<uint8_t> ReadBuffer(ApiWrapperGLES& api, uint32_t buffer, size_t offset, size_t size)
{
    // The vector starts as zeros and is filled only when the mapping succeeds. A failed mapping
    // therefore records a test failure but still returns `size` bytes, and callers can index the
    // result without a check of their own.
    std::vector<uint8_t> bytes(size);
    const void* mapped = api.MapBufferGL(buffer, kBufferTargetCopyRead, offset, size, GL_MAP_READ_BIT);
    EXPECT_NE(mapped, nullptr);
    if (mapped != nullptr)
        memcpy(bytes.data(), mapped, size);
    api.UnmapBufferGL(buffer, kBufferTargetCopyRead);
    return bytes;
}

void AdvanceTo(BufferPoolGLES& pool, uint32_t frame)
{
    // The frames are stepped one by one, so the pool does its per-frame work for each frame on the
    // way. Nothing happens when the pool is already at or past the asked frame.
    while (pool.GetCurrentFrame() < frame)
        pool.AdvanceFrame();
}
}

// The limit is the ask times one and a half, itself excluded. For 1000 bytes the free buffer must
// hold at least 1000 and less than 1500: 800 is too small, 1400 fits, and 1500 and 2000 are too
// large.
TEST_F(MesaResourceTest, PoolHandsOutTheSmallestFreeBufferBelowOneAndAHalfTimes)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> free;
        uint32_t ask;
        int takenIndex; // index into free, -1 for a new buffer
    };
    const Case cases[] = {
        {"smallest that fits", {800, 1400, 2000}, 1000, 1},
        {"1500 is not below 1500", {1500}, 1000, -1},
        {"exact size", {1000, 1200}, 1000, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BufferPoolGLES pool;
        std::vector<DataBufferGLES*> made;
        // The buffers are taken before the first one goes back, so no request here can be met by
        // an earlier buffer of the list, and made[i] stays the buffer for free[i].
        for (uint32_t size : c.free)
            made.push_back(pool.Acquire(size, kDataBufferDynamicVertex, false));
        for (DataBufferGLES* buffer : made)
            pool.Release(buffer);
        // None of these buffers was marked used, so release puts them straight into the free set
        // instead of the pending list.
        ASSERT_EQ(pool.GetFreeCount(kDataBufferDynamicVertex), c.free.size());
        DataBufferGLES* taken = pool.Acquire(c.ask, kDataBufferDynamicVertex, false);
        if (c.takenIndex >= 0)
        {
            EXPECT_EQ(taken, made[size_t(c.takenIndex)]);
            EXPECT_EQ(pool.GetFreeCount(kDataBufferDynamicVertex), c.free.size() - 1);
        }
        else
        {
            // A miss makes a buffer of exactly the asked size, without rounding up, and leaves the
            // free set as it was.
            EXPECT_EQ(std::find(made.begin(), made.end(), taken), made.end());
            EXPECT_EQ(taken->GetSize(), c.ask);
            EXPECT_EQ(pool.GetFreeCount(kDataBufferDynamicVertex), c.free.size());
        }
        // The third case gives this check its force: the 1000-byte buffer is taken, but the
        // 1200-byte one is still free and within the limit. A stream request must pass it over
        // because it belongs to another usage.
        DataBufferGLES* stream = pool.Acquire(c.ask, kDataBufferStreamVertex, false);
        EXPECT_EQ(stream->GetUsage(), kDataBufferStreamVertex) << "other usages have their own free sets";
        EXPECT_EQ(std::find(made.begin(), made.end(), stream), made.end());
        pool.Release(stream);
        pool.Release(taken);
    }
}

TEST_F(MesaResourceTest, PoolWithoutFencesAssumesFourFramesInFlight)
{
    GetGraphicsCapsGLES().hasFences = false;
    BufferPoolGLES pool;
    AdvanceTo(pool, 10);
    DataBufferGLES* buffer = pool.Acquire(64, kDataBufferDynamicVertex, false);
    // The mark is made in frame 10 and counts for four frames, so the buffer is in flight during
    // 10, 11, 12 and 13 and idle from 14 on. The loop checks before it advances, which is why it
    // stops below 14.
    buffer->MarkUsed();
    for (uint32_t frame = 10; frame < 14; ++frame)
    {
        EXPECT_TRUE(buffer->IsInFlight()) << frame;
        pool.AdvanceFrame();
    }
    EXPECT_EQ(pool.GetCurrentFrame(), 14u);
    EXPECT_FALSE(buffer->IsInFlight());
    // By now the buffer is idle, so release makes it free at once, with no further AdvanceFrame.
    pool.Release(buffer);
    EXPECT_EQ(pool.GetFreeCount(kDataBufferDynamicVertex), 1u);
}

TEST_F(MesaResourceTest, PoolTrimsBigIdleBuffersFirst)
{
    GetGraphicsCapsGLES().hasFences = false;
    BufferPoolGLES pool;
    AdvanceTo(pool, 20);
    // The two buffers have different usages so that their free counts can be watched apart. Both
    // are last used and released in frame 20, which is the frame the trim ages below count from.
    DataBufferGLES* big = pool.Acquire(600000, kDataBufferDynamicVertex, false);
    DataBufferGLES* small = pool.Acquire(60, kDataBufferStreamVertex, false);
    big->MarkUsed();
    small->MarkUsed();
    pool.Release(big);
    pool.Release(small);
    EXPECT_EQ(pool.GetPendingCount(), 2u) << "both are in flight when released";
    // Four frames after the mark the pool treats the buffers as idle and moves them from pending
    // to free. Trimming takes buffers from the free sets, so this state has to be reached first.
    AdvanceTo(pool, 24);
    ASSERT_EQ(pool.GetFreeCount(kDataBufferDynamicVertex), 1u) << "idle once the GPU is past frame 20";
    ASSERT_EQ(pool.GetFreeCount(kDataBufferStreamVertex), 1u);
    uint32_t bigGone = 0, smallGone = 0;
    // The loop notes the first frame in which each free set is empty, and runs past the later
    // expected frame so that a late trim shows as a wrong number. The big buffer goes at 30, ten
    // frames after its last use, and the small one at 80, sixty frames after.
    while (pool.GetCurrentFrame() < 90)
    {
        pool.AdvanceFrame();
        if (bigGone == 0 && pool.GetFreeCount(kDataBufferDynamicVertex) == 0)
            bigGone = pool.GetCurrentFrame();
        if (smallGone == 0 && pool.GetFreeCount(kDataBufferStreamVertex) == 0)
            smallGone = pool.GetCurrentFrame();
    }
    EXPECT_EQ(bigGone, 30u);
    EXPECT_EQ(smallGone, 80u);
}

TEST_F(MesaResourceTest, PoolFencesFollowTheGPU)
{
    BufferPoolGLES pool;
    DataBufferGLES* buffer = pool.Acquire(64, kDataBufferDynamicVertex, false);
    buffer->MarkUsed();
    pool.Release(buffer);
    EXPECT_EQ(pool.GetPendingCount(), 1u);
    // Ending the frame leaves one fence behind for the work of that frame. The buffer stays
    // pending until that fence is seen to have signalled.
    pool.AdvanceFrame();
    EXPECT_EQ(pool.GetFenceCount(), 1u);
    // Waiting for the GPU here makes the result certain: without it the next AdvanceFrame might
    // find the fence still unsignalled and the buffer still pending.
    device->FinishRendering();
    pool.AdvanceFrame();
    EXPECT_EQ(pool.GetLastCompletedFrame(), 4u) << "the first frame's fence has signalled";
    EXPECT_EQ(pool.GetPendingCount(), 0u);
    EXPECT_EQ(pool.GetFreeCount(kDataBufferDynamicVertex), 1u);
}

TEST_F(MesaResourceTest, DataBufferUsageAndZeroing)
{
    LogCapture log;
    BufferPoolGLES pool;
    {
        // The buffer is built directly rather than through Acquire, to reach the constructor with
        // a usage outside the known range. It logs an error and falls back to the dynamic hint.
        // The inner scope destroys it while the pool is still alive.
        DataBufferGLES invalid(pool, 16, 11, false);
        EXPECT_EQ(invalid.GetUsageHint(), uint32_t(GL_DYNAMIC_DRAW));
    }
    EXPECT_NE(std::string(log.GetConsoleText().c_str()).find("ERROR: Invalid DataBufferGLES usage: 11"),
              std::string::npos);

    // A reused buffer asked cleared comes back zeroed.
    DataBufferGLES* buffer = pool.Acquire(64, kDataBufferStaticGeneral, false);
    // The pattern is non-zero so that old contents would show. Getting the same object back below
    // proves that the zeroes were written into reused storage and did not come with a fresh
    // buffer.
    std::vector<uint8_t> ones(64, 0xAB);
    buffer->Upload(0, 64, ones.data());
    pool.Release(buffer);
    DataBufferGLES* again = pool.Acquire(64, kDataBufferStaticGeneral, true);
    ASSERT_EQ(again, buffer);
    EXPECT_EQ(ReadBuffer(device->Api(), again->GetBuffer(), 0, 64), std::vector<uint8_t>(64, 0));
    pool.Release(again);
}

TEST_F(MesaResourceTest, DeletingTheElementArrayBufferDirtiesTheMatrices)
{
    ApiWrapperGLES& api = device->Api();
    uint32_t* const deviceBits = api.GetMatrixDirtyBits();
    uint32_t bits = 0;
    // The wrapper reports through a pointer, so the test points it at a local word to see the bits
    // alone. The device's own pointer must be put back before the test returns, because the local
    // word ends with it.
    api.SetMatrixDirtyBits(&bits);
    uint32_t buffer = api.CreateBufferGL(kBufferTargetArray, 16, nullptr, GL_STATIC_DRAW);
    uint32_t other = api.CreateBufferGL(kBufferTargetArray, 16, nullptr, GL_STATIC_DRAW);
    api.BindElementArrayBufferGL(buffer);
    EXPECT_EQ(bits, 7u);
    // Binding has already raised the three low bits (1 + 2 + 4 = 7). They are cleared so that what
    // follows can come only from the deletions.
    bits = 0;
    api.DeleteBufferGL(other);
    EXPECT_EQ(bits, 0u) << "a buffer not bound as element array";
    api.DeleteBufferGL(buffer);
    EXPECT_EQ(bits, 7u);
    // DeleteBufferGL also overwrites the caller's variable with ~0u, so the old name cannot be
    // used again by mistake, and the tracked element array binding falls back to 0.
    EXPECT_EQ(buffer, ~0u);
    EXPECT_EQ(api.GetBoundBuffer(kBufferTargetElementArray), 0u);
    api.SetMatrixDirtyBits(deviceBits);
}

TEST_F(MesaResourceTest, UniformBlockSetUploadsOnlyChanges)
{
    ConstantBufferSetGLES set;
    set.Add(5, 16);
    set.Add(5, 16);
    EXPECT_EQ(set.Count(), 1u) << "a key is added once";
    // The last argument is the uniform binding point. The entry remembers it, and UploadAndBind
    // later binds the block there, as the check on indexed binding 2 shows.
    const int entry = set.Find(5, 16, 2);
    ASSERT_EQ(entry, 0);
    // The size is part of the key: id 5 exists with 16 bytes, so asking for 32 finds nothing and
    // returns -1.
    EXPECT_EQ(set.Find(5, 32, -1), -1);
    const uint32_t value = 0x3F800000u;
    set.SetData(entry, 4, &value, 4);
    set.UploadAndBind();
    EXPECT_FALSE(set.IsDirty(entry));
    EXPECT_EQ(device->Api().GetBoundIndexedBuffer(kBufferTargetUniform, 2), set.GetBuffer(entry)->GetBuffer());
    // SetData compares with the stored bytes before it marks the entry. Writing the same value at
    // offset 4 leaves it clean and saves an upload; writing 7 there makes it dirty again.
    set.SetData(entry, 4, &value, 4);
    EXPECT_FALSE(set.IsDirty(entry)) << "the same four bytes again";
    const uint32_t other = 7;
    set.SetData(entry, 4, &other, 4);
    EXPECT_TRUE(set.IsDirty(entry));
    set.UploadAndBind();
    const std::vector<uint8_t> stored = ReadBuffer(device->Api(), set.GetBuffer(entry)->GetBuffer(), 4, 4);
    EXPECT_EQ(memcmp(stored.data(), &other, 4), 0);
    set.Clear();
}

TEST_F(MesaResourceTest, VertexBufferUsageChangeReleasesItsDataBuffer)
{
    BufferPoolGLES& pool = BufferPoolGLES::Get();
    VertexBufferGLES* buffer = static_cast<VertexBufferGLES*>(device->CreateVertexBuffer());
    std::vector<uint8_t> data(256, 1);
    device->UpdateBuffer(buffer, 0, 0, data.size(), data.data(), 0);
    EXPECT_EQ(buffer->GetDataBufferUsage(), kDataBufferStaticVertex);
    DataBufferGLES* first = buffer->GetDataBuffer();
    // The count is taken after the first upload, so the increase by one can come only from the
    // static data buffer being given back when the mode changes.
    const size_t freeStatic = pool.GetFreeCount(kDataBufferStaticVertex);
    device->UpdateBuffer(buffer, 1, 0, data.size(), data.data(), 0);
    EXPECT_EQ(pool.GetFreeCount(kDataBufferStaticVertex), freeStatic + 1) << "the static data buffer went back";
    EXPECT_NE(buffer->GetDataBuffer(), first);
    EXPECT_EQ(buffer->GetDataBufferUsage(), kDataBufferDynamicVertex);
    EXPECT_EQ(buffer->GetDataBuffer()->GetUsage(), kDataBufferDynamicVertex);
    IndexBufferGLES* indices = static_cast<IndexBufferGLES*>(device->CreateIndexBuffer());
    EXPECT_EQ(indices->GetDataBufferUsage(), kDataBufferStaticIndex);
    // Mode 0 selected static storage above and mode 1 dynamic. For an index buffer, which starts
    // out static, mode 3 also ends in the dynamic index usage.
    device->UpdateBuffer(indices, 3, 0, 12, data.data(), 0);
    EXPECT_EQ(indices->GetDataBufferUsage(), kDataBufferDynamicIndex);
    device->DeleteBuffer(indices);
    device->DeleteBuffer(buffer);
}

TEST_F(MesaResourceTest, UpdatingABufferInFlightTakesAnotherGLBuffer)
{
    VertexBufferGLES* buffer = static_cast<VertexBufferGLES*>(device->CreateVertexBuffer());
    std::vector<uint8_t> data(1024, 2);
    device->UpdateBuffer(buffer, 1, 0, data.size(), data.data(), 0);
    const uint32_t idle = buffer->GetGLBuffer();
    device->UpdateBuffer(buffer, 1, 0, data.size(), data.data(), 0);
    EXPECT_EQ(buffer->GetGLBuffer(), idle) << "nothing reads it: written in place";
    // This mark stands in for a draw that reads the buffer in the current frame. Writing in place
    // could now change data the GPU has yet to read, so the next update has to move to another GL
    // buffer.
    buffer->MarkUsed();
    device->UpdateBuffer(buffer, 1, 0, data.size(), data.data(), 0);
    EXPECT_NE(buffer->GetGLBuffer(), idle);
    EXPECT_NE(buffer->GetGLBuffer(), 0u);
    EXPECT_EQ(ReadBuffer(device->Api(), buffer->GetGLBuffer(), 0, 4), std::vector<uint8_t>(4, 2));
    device->DeleteBuffer(buffer);
}

TEST_F(MesaResourceTest, WritesWithoutMappingAreStagedAndUploadedAtTheirOffset)
{
    VertexBufferGLES* buffer = static_cast<VertexBufferGLES*>(device->CreateVertexBuffer());
    std::vector<uint8_t> zeros(256, 0);
    device->UpdateBuffer(buffer, 1, 0, zeros.size(), zeros.data(), 0);
    // The capability is off just for the write, which forces the staging path. It has to be on
    // again before ReadBuffer, which maps the buffer.
    GetGraphicsCapsGLES().hasMapBufferRange = false;
    uint8_t* at = static_cast<uint8_t*>(device->BeginBufferWrite(buffer, 64, 16));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(buffer->GetStagingSize(), 256u) << "the staging array holds the whole buffer";
    for (int i = 0; i < 16; ++i)
        at[i] = uint8_t(0xC0 + i);
    device->EndBufferWrite(buffer, 16);
    GetGraphicsCapsGLES().hasMapBufferRange = true;
    // The window starts four bytes before the written range and ends four bytes after it, so a
    // shifted or oversized upload shows. Index 4 is byte 64 and holds 0xC0, index 19 is byte 79
    // and holds 0xCF, and the rest must still be zero.
    const std::vector<uint8_t> stored = ReadBuffer(device->Api(), buffer->GetGLBuffer(), 60, 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(stored[size_t(i)], (i >= 4 && i < 20) ? uint8_t(0xC0 + i - 4) : 0) << "byte " << 60 + i;
    // Mapped writes: static buffers are written with UpdateBuffer only.
    device->UpdateBuffer(buffer, 0, 0, zeros.size(), zeros.data(), 0);
    EXPECT_EQ(device->BeginBufferWrite(buffer, 0, 16), nullptr);
    device->DeleteBuffer(buffer);
}

TEST_F(MesaResourceTest, DynamicVBOChunksOfAFrameShareOneGLBuffer)
{
    GenericDynamicVBO* vbo = dynamic_cast<GenericDynamicVBO*>(&device->GetDynamicVBO());
    ASSERT_NE(vbo, nullptr);
    EXPECT_EQ(vbo->GetBufferMode(), 2);
    EXPECT_EQ(vbo->GetMinVertexBufferBytes(), 0x100000u);
    EXPECT_EQ(vbo->GetMinIndexBufferBytes(), 0x10000u);

    DynamicVBOChunkHandle first, second;
    // Four vertices of 16 bytes take 64 bytes and six 16-bit indices take 12. These are the
    // offsets at which the second chunk must start when both share one vertex and one index
    // buffer.
    ASSERT_TRUE(vbo->GetChunk(16, 4, 6, kPrimitiveTriangles, first));
    memset(first.vbPtr, 0x11, 64);
    vbo->ReleaseChunk(first, 4, 6);
    ASSERT_TRUE(vbo->GetChunk(16, 4, 6, kPrimitiveTriangles, second));
    memset(second.vbPtr, 0x22, 64);
    vbo->ReleaseChunk(second, 4, 6);
    const DynamicVBOChunk* a = vbo->FindChunk(first, false);
    const DynamicVBOChunk* b = vbo->FindChunk(second, false);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(a->vertexBuffer, b->vertexBuffer);
    EXPECT_EQ(a->vertexByteOffset, 0u);
    EXPECT_EQ(b->vertexByteOffset, 64u);
    EXPECT_EQ(b->indexByteOffset, 12u);
    const uint32_t name = static_cast<VertexBufferGLES*>(a->vertexBuffer)->GetGLBuffer();
    EXPECT_NE(name, 0u);
    EXPECT_EQ(static_cast<VertexBufferGLES*>(a->vertexBuffer)->GetSize(), 0x100000u);
    // The eight bytes from 60 to 67 lie across the border at 64, so one read shows the end of the
    // first chunk and the start of the second, and that neither write spilled into the other.
    const std::vector<uint8_t> stored = ReadBuffer(device->Api(), name, 60, 8);
    EXPECT_EQ(stored, (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}));
}

TEST(StubResources, DynamicVBOWithoutMappingTakesABufferPerChunk)
{
    DriverProfile profile;
    profile.version = "OpenGL ES 2.0 Stub";
    StubResourceDevice stub(profile);
    ASSERT_NE(stub.device, nullptr);
    // The ES 2.0 version string alone leaves buffer mapping unavailable. That is what moves the
    // dynamic VBO from mode 2 to mode 1 and drops the minimum sizes to zero, since chunks no
    // longer share a large buffer.
    ASSERT_FALSE(GetGraphicsCapsGLES().hasMapBufferRange);
    GenericDynamicVBO* vbo = dynamic_cast<GenericDynamicVBO*>(&stub.device->GetDynamicVBO());
    ASSERT_NE(vbo, nullptr);
    EXPECT_EQ(vbo->GetBufferMode(), 1);
    EXPECT_EQ(vbo->GetMinVertexBufferBytes(), 0u);
    EXPECT_EQ(vbo->GetMinIndexBufferBytes(), 0u);
    DynamicVBOChunkHandle first, second;
    ASSERT_TRUE(vbo->GetChunk(12, 3, 0, kPrimitiveTriangles, first));
    vbo->ReleaseChunk(first, 3, 0);
    ASSERT_TRUE(vbo->GetChunk(12, 3, 0, kPrimitiveTriangles, second));
    vbo->ReleaseChunk(second, 3, 0);
    EXPECT_NE(vbo->FindChunk(first, false)->vertexBuffer, vbo->FindChunk(second, false)->vertexBuffer);
    EXPECT_EQ(vbo->GetVertexBufferCount(), 2u);
    EXPECT_EQ(stub.stub.Count("glMapBufferRange"), 0) << "staged, uploaded with sub-data";
    // Two chunks with vertices and no indices give two uploads, one for each vertex buffer.
    EXPECT_EQ(stub.stub.Count("glBufferSubData"), 2);
}
