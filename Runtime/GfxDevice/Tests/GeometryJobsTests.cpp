// Geometry jobs over the job system and the recording fake: memory handed
// to each job from named buffers or one shared dynamic-VBO chunk, and
// committed when the job is ended.
#include "Runtime/GfxDevice/GeometryJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Jobs/Jobs.h"

namespace
{
// Gives no memory for one chosen buffer.
class RefusingDevice : public FakeGfxDevice
{
public:
    // With refused left null, only a null buffer is turned away; every other buffer still goes
    // through the fake, which records the write.
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override
    {
        return buffer == refused ? nullptr : FakeGfxDevice::BeginBufferWrite(buffer, offset, size);
    }
    GfxBuffer* refused = nullptr;
};

struct Seen
{
    void* vertices;
    uint16_t* indices;
    uint32_t vertexCount;
    uint32_t indexCount;
};

// Fills its vertices with its own byte value and its indices with 0..n-1,
// and notes what it was given.
void FillJob(GeometryJobData* data)
{
    // The byte value travels in the pointer itself, so userData is never dereferenced here.
    const uint8_t value = uint8_t(reinterpret_cast<uintptr_t>(data->userData));
    GeometryJobOutput& out = *data->output;
    // Buffer jobs state their size in vertexBytes. Chunk jobs leave it at 0 and give stride and
    // count instead, as 12 * 5 = 60 bytes. Memory that was refused or never asked for arrives as
    // null and is skipped.
    if (out.vertices != nullptr)
        std::memset(out.vertices, value, data->vertexBytes != 0 ? data->vertexBytes
                                                                : data->vertexStride * data->vertexCount);
    // Numbering restarts at 0 in each job, so an index value tells its place within the job and
    // not within the shared chunk.
    if (out.indices != nullptr)
        for (uint32_t i = 0; i < data->indexCount; ++i)
            out.indices[i] = uint16_t(i);
}

class GeometryJobsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetGraphicsCapabilities();
        CreateJobQueue("Velmo Job System", "Worker Thread");
        device.SetGenericDynamicVBO(true);
        AdvanceDynamicVBOFrameCounter();
    }
    void TearDown() override
    {
        // Ending the frame finishes the jobs still live while the workers and the device both
        // exist; the queue may only go after that.
        device.EndGeometryJobFrame();
        DestroyJobQueue();
    }
    RefusingDevice device;
};
}

// The common stride lets one chunk be addressed in whole vertices of either size. A stride of 0 on
// either side gives 0.
TEST(GeometryJobStride, CommonStrideIsTheLeastCommonMultiple)
{
    struct Case
    {
        uint32_t a, b, common;
    };
    for (const Case& c : {Case{12, 16, 48}, Case{4, 6, 12}, Case{24, 24, 24}, Case{0, 16, 0}, Case{16, 0, 0}})
        EXPECT_EQ(CommonVertexStride(c.a, c.b), c.common) << c.a << ", " << c.b;
}

// Job 0 fills bytes 0 to 59. Job 1 needs a start divisible by its stride of 16, so 60 is padded to
// 64, and its 3 * 16 bytes end at 112. Indices are packed without padding: 3, then 6, then none.
TEST_F(GeometryJobsTest, JobsShareOneChunkAtTheirOwnStrides)
{
    GeometryJobOutput outputs[3];
    GeometryJobData jobs[3];
    jobs[0].handle = 5;
    jobs[0].vertexStride = 12;
    jobs[0].vertexCount = 5; // 60 bytes
    jobs[0].indexCount = 3;
    jobs[1].handle = 6;
    jobs[1].vertexStride = 16;
    jobs[1].vertexCount = 3;
    jobs[1].indexCount = 6;
    jobs[2].handle = 7;
    jobs[2].vertexStride = 16; // no vertices: a null pointer, the stride still counts
    jobs[2].indexCount = 0;
    for (int i = 0; i < 3; ++i)
    {
        jobs[i].output = &outputs[i];
        jobs[i].userData = reinterpret_cast<void*>(uintptr_t(0x10 + i));
    }
    DynamicVBOChunkHandle chunk;
    device.ScheduleDynamicVBOGeometryJobs(&FillJob, jobs, 3, kPrimitiveTriangles, &chunk);
    ASSERT_NE(chunk.vbPtr, nullptr);
    EXPECT_EQ(outputs[0].vertices, chunk.vbPtr);
    EXPECT_EQ(static_cast<uint8_t*>(outputs[1].vertices) - static_cast<uint8_t*>(chunk.vbPtr), 64)
        << "the first multiple of 16 after 60 bytes";
    EXPECT_EQ(outputs[2].vertices, nullptr);
    // The pointer is uint16_t, so + 3 skips the three indices of job 0, not three bytes.
    EXPECT_EQ(outputs[1].indices, static_cast<uint16_t*>(chunk.ibPtr) + 3);
    EXPECT_EQ(outputs[2].indices, nullptr);

    // Only the first handle is ended, yet the bytes of job 1 are read below. Ending one job of a
    // chunk therefore has to finish all the jobs that share it before the chunk is committed.
    device.EndGeometryJob(5);
    DynamicVBO& vbo = device.GetDynamicVBO();
    const DynamicVBOChunk* record = vbo.FindChunk(chunk, false);
    ASSERT_NE(record, nullptr);
    // 48 is the least common multiple of 12 and 16; the third job's 16 leaves it unchanged. 112 /
    // 48 is a little over 2, so 3 vertices are needed to cover the last bytes.
    EXPECT_EQ(record->stride, 48u);
    EXPECT_EQ(record->vertexCount, 3u) << "112 bytes in 48-byte vertices, rounded up";
    EXPECT_EQ(record->indexCount, 9u);
    const auto* bytes = static_cast<const uint8_t*>(chunk.vbPtr);
    // These are the last byte of job 0 and the first and last bytes of job 1. Bytes 60 to 63 are
    // padding that no job writes, so nothing is expected of them.
    EXPECT_EQ(bytes[59], 0x10);
    EXPECT_EQ(bytes[64], 0x11);
    EXPECT_EQ(bytes[111], 0x11);
    EXPECT_EQ(static_cast<const uint16_t*>(chunk.ibPtr)[3 + 5], 5);

    const int ends = device.CountCalls("EndBufferWrite");
    device.EndGeometryJob(5);
    EXPECT_EQ(device.CountCalls("EndBufferWrite"), ends) << "ended once";
}

// Takes its time, then marks that it ran.
void SlowMarkingJob(GeometryJobData* data)
{
    // The delay makes it very likely that the job is still running when the test ends it, so an
    // end that failed to wait would read ran as 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    static_cast<std::atomic<int>*>(data->userData)->store(1);
}

TEST_F(GeometryJobsTest, EmptyJobsRequestNoChunk)
{
    GeometryJobOutput output;
    GeometryJobData job;
    std::atomic<int> ran{0};
    // Only the stride is set; with no vertex or index count there are no bytes to request, but the
    // job must still run.
    job.handle = 2;
    job.output = &output;
    job.vertexStride = 24;
    job.userData = &ran;
    DynamicVBOChunkHandle chunk;
    device.ScheduleDynamicVBOGeometryJobs(&SlowMarkingJob, &job, 1, kPrimitiveTriangles, &chunk);
    EXPECT_EQ(chunk.id, -1) << "no chunk asked for";
    EXPECT_EQ(device.CountCalls("CreateVertexBuffer"), 0);
    device.EndGeometryJob(2);
    EXPECT_EQ(ran.load(), 1) << "ending waits for a job that got no memory: it reads the caller's record";
    device.EndGeometryJobFrame();
    EXPECT_EQ(device.CountCalls("EndBufferWrite"), 0);
}

// One job writes bytes 32 to 95 of a vertex buffer and is refused its index memory. The refusal
// must neither stop the job nor lead to a commit for the index buffer.
TEST_F(GeometryJobsTest, BufferJobsGetTheirRangesAndCommitOnEnd)
{
    VertexBuffer* vertices = device.CreateVertexBuffer();
    IndexBuffer* indices = device.CreateIndexBuffer();
    // The buffer needs its 256 bytes before scheduling, because the job's range ends at 32 + 64 =
    // 96.
    device.UpdateBuffer(vertices, 0, 1, 256, nullptr, 0);
    device.refused = indices;
    GeometryJobOutput output;
    GeometryJobData job;
    job.handle = 300; // the table grows past its first reservation
    job.output = &output;
    job.userData = reinterpret_cast<void*>(uintptr_t(0x7A));
    job.vertexBuffer = vertices;
    job.vertexOffset = 32;
    job.vertexBytes = 64;
    job.indexBuffer = indices;
    job.indexBytes = 12;
    device.ScheduleGeometryJobs(&FillJob, &job, 1);
    // The outputs are read before the job is ended, so they must be filled in by the time
    // scheduling returns. For a buffer job the counts carry byte sizes: 64 and 12.
    EXPECT_EQ(output.vertexCount, 64u);
    EXPECT_EQ(output.indices, nullptr) << "no memory for the index buffer";
    EXPECT_EQ(output.indexCount, 12u) << "but the job still sees its size";
    device.EndGeometryJobFrame();
    // The contents may be read only now, once ending the frame has waited for the job. Bytes 31
    // and 32 check the start of the range, byte 95 its end.
    const std::vector<uint8_t>& data = static_cast<FakeVertexBuffer*>(vertices)->data;
    EXPECT_EQ(data[31], 0);
    EXPECT_EQ(data[32], 0x7A);
    EXPECT_EQ(data[95], 0x7A);
    EXPECT_EQ(device.CountCalls("EndBufferWrite"), 1) << "only the vertex buffer was written";
    EXPECT_EQ(device.FindLastCall("EndBufferWrite")->args[0], 64.0);
    // The job was already ended with the previous frame, so a second frame end has nothing left to
    // commit.
    device.EndGeometryJobFrame();
    EXPECT_EQ(device.CountCalls("EndBufferWrite"), 1);
    device.DeleteBuffer(vertices);
    device.DeleteBuffer(indices);
}

namespace
{
// Workers and the test thread both touch these flags, so they are atomic. They are globals because
// the job functions are plain function pointers without captures.
std::atomic<bool> g_ReleaseDependency{false};
std::atomic<bool> g_DependencyDone{false};
std::atomic<int> g_GeometryRuns{0};
std::atomic<bool> g_SawDependencyDone{false};

void HeldDependency(void*)
{
    while (!g_ReleaseDependency.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_DependencyDone = true;
}

void NoteDependencyJob(GeometryJobData*)
{
    // The dependency's state is noted before the run is counted, so it shows what held when the
    // job started.
    g_SawDependencyDone = g_DependencyDone.load();
    ++g_GeometryRuns;
}
}

// A job scheduled behind a fence starts only when the fence's work is done,
// so it never holds a worker while waiting for it.
TEST_F(GeometryJobsTest, BufferJobStartsAfterItsDependency)
{
    // The held dependency needs a thread other than this one, which has to go on and set the
    // release flag.
    if (GetJobQueueThreadCount() == 0)
        GTEST_SKIP() << "no workers";
    // Globals keep their values when the test is repeated in one process, so they are reset before
    // anything is scheduled.
    g_ReleaseDependency = false;
    g_DependencyDone = false;
    g_GeometryRuns = 0;
    g_SawDependencyDone = false;
    JobFence dependency;
    ScheduleJob(dependency, &HeldDependency, nullptr);

    VertexBuffer* vertices = device.CreateVertexBuffer();
    device.UpdateBuffer(vertices, 0, 1, 64, nullptr, 0);
    GeometryJobOutput output;
    GeometryJobData job;
    job.handle = device.AllocateGeometryJobHandle();
    job.output = &output;
    job.vertexBuffer = vertices;
    job.vertexBytes = 64;
    job.dependsOn = dependency;
    device.ScheduleGeometryJobs(&NoteDependencyJob, &job, 1);
    // This gives a job that ignores its dependency time to start and be caught. A correct one
    // cannot fail here however long the sleep takes, since the dependency is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_GeometryRuns.load(), 0) << "started before its dependency ended";

    // The release has to come before the end call: that call waits for the job, the job waits for
    // the dependency, and the dependency waits for this flag.
    g_ReleaseDependency = true;
    device.EndGeometryJob(job.handle);
    EXPECT_EQ(g_GeometryRuns.load(), 1);
    EXPECT_TRUE(g_SawDependencyDone.load());
    SyncFence(dependency);
    device.DeleteBuffer(vertices);
}
