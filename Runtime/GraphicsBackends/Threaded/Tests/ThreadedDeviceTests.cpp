// The device client over the recording fake: creation, the same calls
// direct and through client and worker, the client's own answers, the
// worker's command handling, proxies, display lists and dynamic chunks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.h"
#include "Runtime/GraphicsBackends/Threaded/Tests/ThreadedTestRig.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDynamicVBO.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedStreamIO.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Threads/CommandStreamBuffer.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// With these flags the client writes commands into its ring, but no thread reads them: they run
// inside rig.Sync() or another wait of the client for the worker. Tests can therefore look at
// stream positions and at the fake between recording and execution without a race.
const uint32_t kThreadedNoThread = kGfxCreateThreaded | kGfxCreateNoWorkerThread;

// Sixteen consecutive values, so a matrix that arrives shifted, transposed or cut short differs
// from the one sent: base 30 gives 30 to 45. Tests that tell two matrices apart pass bases far
// enough from each other, such as 50 and 70.
Matrix4x4f MatrixWithValue(float base)
{
    Matrix4x4f m = Matrix4x4f::identity;
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = base + float(i);
    return m;
}

// Byte i is seed + 7 * i modulo 256, so Pattern(64, 9) begins 9, 16, 23. As 7 is odd, 256 bytes in
// a row are all different before the sequence repeats, and a lost or doubled byte shifts
// everything after it.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

// --- Creation.

TEST(ThreadedDeviceCreation, ThreadedClientStartsTheWorkerThreadThatOwnsTheDevice)
{
    // The capture has to exist before the rig, because the line looked for below is logged while
    // the rig creates its device.
    LogCapture log;
    ThreadedTestRig rig(kGfxCreateThreaded);
    ASSERT_NE(rig.client, nullptr);
    ASSERT_NE(rig.fake, nullptr);
    EXPECT_NE(log.GetConsoleText().find("GfxDevice: creating device client; threaded=1\n"), std::string::npos);
    Thread* thread = rig.client->GetWorker()->GetThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_STREQ(thread->GetName(), "VelmoGfxDeviceWorker");
    EXPECT_TRUE(thread->IsRunning());
    // The client answers with the renderer of the device behind it, so code that branches on the
    // renderer sees no difference between the two.
    EXPECT_EQ(rig.client->GetRenderer(), kGfxRendererOpenGLES3x);
    // The worker thread, not this one, holds the real device.
    EXPECT_FALSE(IsExecutingGfxDeviceThread());
    // The device installed for execution is the fake itself and not the client, and it can be
    // looked up from this thread although this thread does not hold it.
    EXPECT_EQ(&GraphicsDeviceForExecution(), static_cast<GfxDevice*>(rig.fake));
    // Ownership is taken on the other side, so the question below is asked after the worker has
    // answered a Sync and has certainly started.
    rig.Sync();
    EXPECT_TRUE(rig.client->GetWorker()->OwnsDevice());
}

TEST(ThreadedDeviceCreation, UnthreadedClientCallsTheRealDeviceStraightAway)
{
    LogCapture log;
    ThreadedTestRig rig(0);
    ASSERT_NE(rig.client, nullptr);
    EXPECT_NE(log.GetConsoleText().find("GfxDevice: creating device client; threaded=0\n"), std::string::npos);
    EXPECT_EQ(rig.client->GetWorker()->GetThread(), nullptr);
    // Drops what creation itself called on the fake, so the viewport found below comes from the
    // line after this one. No Sync stands between that call and the lookup: the fake must have it
    // by the time SetViewport returns.
    rig.fake->ClearCalls();
    rig.client->SetViewport(RectInt{1, 2, 3, 4});
    const FakeGfxCall* call = rig.fake->FindLastCall("SetViewport");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->args, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(rig.client->GetMainStream().GetWrittenSize(), 0u);
}

TEST(ThreadedDeviceCreation, ClientOnlyHasNoRealDeviceAndReportsRendererZero)
{
    ThreadedTestRig rig(kGfxCreateClientOnly);
    ASSERT_NE(rig.client, nullptr);
    EXPECT_EQ(rig.fake, nullptr);
    EXPECT_EQ(rig.client->GetRenderer(), 0);
    EXPECT_EQ(rig.client->GetDeviceParameter(), 1);
    EXPECT_EQ(rig.client->GetWorker(), nullptr);
    EXPECT_EQ(rig.client->GetRealDevice(), nullptr);
    // What the client answers alone still works.
    rig.client->SetStencilRefExtraBits(3);
    EXPECT_EQ(rig.client->GetStencilRefExtraBits(), 3);
}

TEST(ThreadedDeviceCreation, RefusedOrFailedCreationsLeaveNothing)
{
    struct Case
    {
        const char* name;
        int renderer;
        uint32_t flags;
        // Null where the case expects no particular message; then just the absence of a device is
        // checked.
        const char* error;
    };
    const Case cases[] = {
        {"unknown API, threaded", 99, kGfxCreateThreaded, nullptr},
        {"unknown API, no thread", 99, 0, nullptr},
        {"no wait without client only", kGfxRendererOpenGLES3x, kGfxCreateThreaded | kGfxCreateNoWait,
         "needs no real device"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        // The flags and the renderer vary by case while the ring stays at 4096 bytes. The rig has
        // to survive a refused creation, leaving device and fake null.
        ThreadedTestRig rig(c.flags, 4096, c.renderer);
        EXPECT_EQ(rig.device, nullptr) << c.name;
        EXPECT_EQ(rig.fake, nullptr) << c.name;
        // No executing device is left installed.
        EXPECT_TRUE(IsExecutingGfxDeviceThread()) << c.name;
        if (c.error != nullptr)
        {
            EXPECT_EQ(log.CountContaining(c.error), 1u) << c.name;
        }
    }
}

// With the direct flag rig.device is the fake and rig.client stays null, so a test that also runs
// in this mode has to make its calls through rig.device.
TEST(ThreadedDeviceCreation, DirectFlagReturnsTheRealDeviceWithoutLogLine)
{
    LogCapture log;
    ThreadedTestRig rig(kGfxCreateDirect);
    ASSERT_NE(rig.device, nullptr);
    EXPECT_EQ(rig.client, nullptr);
    EXPECT_EQ(rig.device, static_cast<GfxDevice*>(rig.fake));
    EXPECT_EQ(log.GetConsoleText().find("creating device client"), std::string::npos);
}

// --- One script, direct and through client and worker.

struct ScriptResult
{
    // These are copies, since the fake, its buffers and its textures do not outlive the rig while
    // the results of two rigs are compared afterwards.
    std::vector<FakeGfxCall> calls;
    std::vector<uint8_t> vertexBytes;
    std::vector<uint8_t> textureBytes;
    Matrix4x4f world;
    std::vector<DrawBuffersRange> ranges;
};

// Plays one fixed sequence on either kind of device; a null client means the direct one. The
// result goes out through a parameter because the ASSERT macros return from the function and so
// need it to be void. After such an early return, out is still empty and the caller's checks fail
// too.
void RunCallScript(GfxDevice& d, GfxDeviceClient* client, FakeGfxDevice& fake, ScriptResult& out)
{
    // Both logs have to start at BeginFrame: the calls made while a device is being created need
    // not be the same in the two modes.
    fake.ClearCalls();
    d.BeginFrame();
    d.SetViewport(RectInt{1, 2, 300, 200});
    d.SetScissorRect(RectInt{3, 4, 50, 60});
    d.DisableScissor();
    GfxBlendState blend;
    blend.targets[0].srcBlend = 5;
    d.SetBlendState(d.CreateBlendState(blend));
    d.SetDepthState(d.CreateDepthState(GfxDepthState{0, 3}));
    GfxStencilState stencil;
    stencil.stencilEnable = 1;
    d.SetStencilState(d.CreateStencilState(stencil), 7);
    GfxRasterState raster;
    raster.cullMode = 1;
    raster.depthBias = 2;
    d.SetRasterState(d.CreateRasterState(raster));
    d.SetViewMatrix(MatrixWithValue(10));
    d.SetProjectionMatrix(MatrixWithValue(20));
    // The world matrix goes last of the three. On the client, setting the view puts the world back
    // to identity, as TransformsAreAnsweredFromTheCaches shows, and the values 30 to 45 compared
    // through out.world would be lost.
    d.SetWorldMatrix(MatrixWithValue(30));
    d.Clear(kGfxClearAll, ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f), 1.0f, 5);

    // Buffers, with a block above half of a 4 KiB ring (it travels in pieces).
    VertexBuffer* vb = d.CreateVertexBuffer();
    const std::vector<uint8_t> vertices = Pattern(3000, 1);
    d.UpdateBuffer(vb, 0, 1, vertices.size(), vertices.data(), 0);
    IndexBuffer* ib = d.CreateIndexBuffer();
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    d.UpdateBuffer(ib, 0, 1, sizeof(indices), indices, 0);
    // Begin hands out memory for bytes 100 to 115 and End commits them; on the client that memory
    // is staging, copied to the device later. Byte 100 of the pattern was 1 + 700 modulo 256,
    // which is 0xBD, so finding 0xAB there later proves that the write arrived.
    void* mapped = d.BeginBufferWrite(vb, 100, 16);
    ASSERT_NE(mapped, nullptr);
    std::memset(mapped, 0xAB, 16);
    d.EndBufferWrite(vb, 16);

    const std::vector<uint8_t> pixels = Pattern(3000, 9);
    // 25 x 30 pixels of four bytes make exactly the 3000 bytes passed as the size.
    d.UploadTexture2D(42, kTexDim2D, pixels.data(), pixels.size(), 25, 30, 4, 1, 0, 0, 0);

    VertexChannelsLayout layout;
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    VertexDeclaration* declaration = d.GetVertexDeclaration(layout);
    const VertexStreamSource streams[1] = {{vb, 12}};
    const DrawBuffersRange range = {kPrimitiveTriangles, 0, 6, 0, 0, 4, 1};
    ChannelAssigns channels;
    channels.Add(0, 0);
    d.DrawBuffers(ib, streams, 1, &range, 1, declaration, channels);

    // A display list: recorded once, played twice (inline on the direct device).
    if (client != nullptr)
    {
        // Until EndRecordingDisplayList the client's calls go into the list and not to the main
        // stream, so the viewport and the clear reach the device through the two plays alone.
        client->BeginRecordingDisplayList();
        client->SetViewport(RectInt{5, 6, 7, 8});
        client->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
        ThreadedDisplayList* list = nullptr;
        ASSERT_TRUE(client->EndRecordingDisplayList(list));
        client->CallDisplayList(*list, nullptr);
        client->CallDisplayList(*list, nullptr);
        // The creator's reference goes while both plays may still be waiting in the ring, so the
        // script also relies on a queued play keeping its list alive.
        ThreadSharedObject::Release(list, kMemGfxDevice);
    }
    else
    {
        // The direct device records no lists, so the same two calls are made twice by hand. Both
        // logs then read SetViewport, Clear, SetViewport, Clear at this point.
        for (int play = 0; play < 2; ++play)
        {
            d.SetViewport(RectInt{5, 6, 7, 8});
            d.Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
        }
    }

    // Dynamic geometry.
    DynamicVBO& vbo = d.GetDynamicVBO();
    DynamicVBOChunkHandle chunk;
    ASSERT_TRUE(vbo.GetChunk(12, 4, 6, kPrimitiveTriangles, chunk));
    // 48 bytes are the 4 vertices of stride 12 asked for above; more would run past the chunk.
    std::memcpy(chunk.vbPtr, vertices.data(), 48);
    std::memcpy(chunk.ibPtr, indices, sizeof(indices));
    // The release comes before the draw because on the client it is the step that sends the staged
    // bytes. Its counts say how much was really written, which may be less than GetChunk reserved.
    vbo.ReleaseChunk(chunk, 4, 6);
    vbo.DrawChunk(chunk, channels, 1, declaration, nullptr);

    const uint32_t fence = d.InsertCPUFence();
    d.WaitOnCPUFence(fence);
    d.EndFrame();
    d.PresentFrame();
    // Everything below reads the fake from this thread, which is correct because the worker has
    // run the whole queue by the time this call returns.
    d.FinishRendering();

    out.calls = fake.GetCalls();
    out.world = fake.GetWorldMatrix();
    out.ranges = fake.GetAllDrawRanges();
    // The client gives out a proxy, and the cast on the next line holds just for the device's own
    // buffer. RealBuffer has that buffer once the worker has executed the creation.
    GfxBuffer* realVB = client != nullptr ? RealBuffer(vb) : vb;
    out.vertexBytes = static_cast<FakeVertexBuffer*>(realVB)->data;
    if (const FakeTexture* texture = fake.FindTexture(42))
        out.textureBytes = texture->data;
    // Deleted after the bytes were copied out, and after the call log was taken, so the deletions
    // are not part of what is compared.
    d.DeleteBuffer(vb);
    d.DeleteBuffer(ib);
}

// Turns a log into text so that a mismatch prints readable calls, such as
// "SetViewport(1.000000,2.000000,300.000000,200.000000,) ". Six decimals are kept, so arguments
// differing by less than about a millionth look equal here.
std::string Describe(const std::vector<FakeGfxCall>& calls)
{
    std::string text;
    for (const FakeGfxCall& call : calls)
    {
        text += std::string(call.name) + "(";
        for (double arg : call.args)
            text += std::to_string(arg) + ",";
        text += ") ";
    }
    return text;
}

TEST(ThreadedDeviceScript, SameCallsDirectAndThroughClientAndWorkerOnASmallRing)
{
    ScriptResult direct;
    {
        ThreadedTestRig rig(kGfxCreateDirect);
        ASSERT_NE(rig.fake, nullptr);
        RunCallScript(*rig.device, nullptr, *rig.fake, direct);
    }
    ScriptResult threaded;
    {
        ThreadedTestRig rig(kGfxCreateThreaded, 4096);
        ASSERT_NE(rig.client, nullptr);
        RunCallScript(*rig.device, rig.client, *rig.fake, threaded);
        // The commands went round the 4 KiB ring several times.
        EXPECT_GT(rig.client->GetMainStream().GetBufferSize(), 0u);
    }
    // Two empty logs would compare equal, so the direct run has to prove first that the script got
    // through.
    ASSERT_FALSE(direct.calls.empty());
    EXPECT_EQ(Describe(threaded.calls), Describe(direct.calls));
    EXPECT_EQ(threaded.vertexBytes, direct.vertexBytes);
    // A texture that is not found leaves its byte list empty, and two empty lists would match on
    // the next line. The explicit 3000 rules that out.
    EXPECT_EQ(threaded.textureBytes.size(), 3000u);
    EXPECT_EQ(threaded.textureBytes, direct.textureBytes);
    EXPECT_EQ(std::memcmp(&threaded.world, &direct.world, sizeof(Matrix4x4f)), 0);
    // Has to be an ASSERT: the memcmp below reads direct.ranges.size() elements from both arrays.
    ASSERT_EQ(threaded.ranges.size(), direct.ranges.size());
    EXPECT_EQ(std::memcmp(threaded.ranges.data(), direct.ranges.data(), direct.ranges.size() * sizeof(DrawBuffersRange)), 0);
    // Pins one byte of the mapped write to its value, because the comparison above would also hold
    // if both runs had lost that write.
    EXPECT_EQ(uint8_t(direct.vertexBytes[100]), 0xAB);
}

// --- The client's own answers.

TEST(ThreadedClient, EqualStencilDescriptionsAreCreatedOnce)
{
    ThreadedTestRig rig(kThreadedNoThread);
    CommandStreamBuffer& stream = rig.client->GetMainStream();
    GfxStencilState stencil;
    stencil.stencilEnable = 1;
    stencil.readMask = 0x0F;
    // Without a worker thread nobody moves the ring between these lines, so the write position
    // alone tells whether a call produced a command.
    const uint32_t before = stream.GetWritePosition();
    const DeviceStencilState* first = rig.client->CreateStencilState(stencil);
    const uint32_t afterFirst = stream.GetWritePosition();
    const DeviceStencilState* second = rig.client->CreateStencilState(stencil);
    EXPECT_EQ(first, second);
    EXPECT_GT(afterFirst, before);
    EXPECT_EQ(stream.GetWritePosition(), afterFirst);
    // Reads the first word of the new command straight from the ring without consuming it, so the
    // Sync below still finds and executes the command. Each command starts with its 32-bit id.
    const uint32_t id = *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(stream.GetBuffer()) + before);
    EXPECT_EQ(id, uint32_t(kGfxCmd_CreateStencilState));
    // Taken just before the Sync as a baseline, because the fake may already have made states
    // during creation. Two requests must raise it by one.
    const int created = rig.fake->GetCreatedStateCount();
    rig.Sync();
    EXPECT_EQ(rig.fake->GetCreatedStateCount(), created + 1);
    // The pointer given out is the client's own record, usable at once. Its real field is the
    // device's state, there after the worker has run the creation.
    EXPECT_NE(reinterpret_cast<const ClientStencilState*>(first)->real, nullptr);
}

TEST(ThreadedClient, DefaultStatesAreThePredefinedRecordsAndWriteNothing)
{
    ThreadedTestRig rig(kThreadedNoThread);
    const uint32_t before = rig.client->GetMainStream().GetWritePosition();
    // All sixteen values of a four-bit write mask, with the rest of the description left at its
    // default.
    for (int mask = 0; mask < 16; ++mask)
    {
        GfxBlendState blend;
        blend.targets[0].writeMask = uint8_t(mask);
        EXPECT_EQ(rig.client->CreateBlendState(blend), rig.client->CreateBlendState(blend));
        // No Sync has happened since the rig was made, so the device's state behind the record
        // must have been there from creation. A record created on demand would still wait for the
        // worker here.
        EXPECT_NE(reinterpret_cast<const ClientBlendState*>(rig.client->CreateBlendState(blend))->real, nullptr);
    }
    EXPECT_EQ(rig.client->GetMainStream().GetWritePosition(), before);
}

TEST(ThreadedClient, FencesAndTheirErrors)
{
    ThreadedTestRig rig(kThreadedNoThread);
    LogCapture log;
    // The call has to log and come back. Nothing in the queue would pass this fence, so a real
    // wait would not end.
    rig.client->WaitOnCPUFence(1); // the next fence, not inserted yet
    EXPECT_EQ(log.CountMessage("CPU fence is invalid or very old!"), 1u);
    const uint32_t first = rig.client->InsertCPUFence();
    const uint32_t second = rig.client->InsertCPUFence();
    EXPECT_EQ(second, first + 1);
    rig.Sync();
    // The worker counts the fences it has passed, and the refused wait above must not have added
    // to them.
    EXPECT_EQ(rig.client->GetWorker()->GetFencesPassed(), 2);
    rig.client->WaitOnCPUFence(first); // passed: returns at once
    EXPECT_EQ(log.CountMessage("CPU fence is invalid or very old!"), 1u);

    ThreadedTestRig unthreaded(0);
    // With threading off there is no queue to wait for, so every fence is number 0. Waiting for a
    // number that was not handed out, here 5, is no error either: the count below stays at the 1
    // from the first rig.
    EXPECT_EQ(unthreaded.client->InsertCPUFence(), 0u);
    unthreaded.client->WaitOnCPUFence(5);
    EXPECT_EQ(log.CountMessage("CPU fence is invalid or very old!"), 1u);
}

TEST(ThreadedClient, MismatchedTargetSizesAreLoggedAndStillBound)
{
    ThreadedTestRig rig(kThreadedNoThread);
    // The sizes 64 and 32 differ on purpose. The client compares them itself, so the message is
    // expected before any Sync.
    RenderSurface* color = rig.client->CreateRenderColorSurface(0, 64, 64, 1, 1, kTexDim2D, 0, 0);
    RenderSurface* depth = rig.client->CreateRenderDepthSurface(0, 32, 32, 1, kTexDim2D, 1, 0);
    LogCapture log;
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.colorCount = 1;
    setup.depth = depth;
    rig.client->SetRenderTargets(setup);
    EXPECT_EQ(log.CountMessage("Dimensions of color surface does not match dimensions of depth surface"), 1u);
    // Asked before the Sync, so the client answers from its own record and with its own proxy, not
    // with the device's surface.
    EXPECT_EQ(rig.client->GetActiveRenderColorSurface(0), color);
    rig.Sync();
    // The worker translates both proxies, so the device sees its real surfaces in spite of the
    // logged mismatch.
    EXPECT_EQ(rig.fake->GetRenderTargets().color[0], RealSurface(color));
    EXPECT_EQ(rig.fake->GetRenderTargets().depth, RealSurface(depth));
    rig.client->DestroyRenderSurface(color);
    rig.client->DestroyRenderSurface(depth);
    rig.Sync();
}

TEST(ThreadedClient, TransformsAreAnsweredFromTheCaches)
{
    ThreadedTestRig rig(kThreadedNoThread);
    rig.client->SetWorldMatrix(MatrixWithValue(1));
    // The order matters: setting the view resets the cached world matrix to identity. The next
    // line therefore gets identity back and not the values 1 to 16 set just before.
    rig.client->SetViewMatrix(MatrixWithValue(2));
    EXPECT_EQ(std::memcmp(&rig.client->GetWorldMatrix(), &Matrix4x4f::identity, sizeof(Matrix4x4f)), 0);
    const uint32_t before = rig.client->GetMainStream().GetWritePosition();
    // Setting the flip to the value it already has must not cost a command, so the write position
    // stays where it was.
    rig.client->SetProjectionFlipY(rig.client->GetProjectionFlipY());
    EXPECT_EQ(rig.client->GetMainStream().GetWritePosition(), before);
}

TEST(ThreadedClient, ListWithAnUnrecordableOperationIsDiscarded)
{
    ThreadedTestRig rig(kThreadedNoThread);
    const std::vector<uint8_t> pixels = Pattern(64, 3);
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything; the pixels come
        // in as an argument instead.
        void (*record)(GfxDeviceClient&, const std::vector<uint8_t>&);
        bool kept;
    };
    const Case cases[] = {
        {"texture upload",
         [](GfxDeviceClient& c, const std::vector<uint8_t>& p) {
             c.UploadTexture2D(7, kTexDim2D, p.data(), p.size(), 4, 4, 4, 1, 0, 0, 0);
         },
         false},
        {"texture name", [](GfxDeviceClient& c, const std::vector<uint8_t>&) { c.SetTextureName(7, "x"); }, false},
        {"viewport only", [](GfxDeviceClient& c, const std::vector<uint8_t>&) { c.SetViewport(RectInt{0, 0, 1, 1}); },
         true},
    };
    for (const Case& c : cases)
    {
        rig.client->BeginRecordingDisplayList();
        c.record(*rig.client, pixels);
        // Starts as null, so that a refused recording can be told from one that hands out a list:
        // the result and the pointer have to agree.
        ThreadedDisplayList* list = nullptr;
        EXPECT_EQ(rig.client->EndRecordingDisplayList(list), c.kept) << c.name;
        EXPECT_EQ(list != nullptr, c.kept) << c.name;
        EXPECT_TRUE(rig.client->IsRecording()) << c.name; // back on the main stream
        if (list != nullptr)
            ThreadSharedObject::Release(list, kMemGfxDevice);
    }
}

// --- Texture calls from another thread.

const int kFormatRGBA32 = 4; // four bytes a pixel

// Ends the process when the rounds take far too long: a second writer that
// tears the ring can leave the worker waiting for bytes that never come.
class Watchdog
{
public:
    // The thread starts during construction and sleeps until it is told to stop or the seconds run
    // out. The predicate makes the order harmless: if m_Done is set before the wait begins, the
    // wait returns at once, and a spurious wake-up does not end it early.
    explicit Watchdog(int seconds)
        : m_Thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_Lock);
            if (!m_Woken.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_Done; }))
            {
                std::fprintf(stderr, "Watchdog: no progress after %d s\n", seconds);
                // Leaves without running destructors or exit handlers, since those could wait for
                // the very threads that are stuck.
                std::_Exit(1);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            // The flag changes under the lock, so the thread cannot check it, miss the
            // notification and then sleep out its full time.
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Done = true;
        }
        m_Woken.notify_all();
        // Required before the member is destroyed: a std::thread that is still joinable at that
        // point terminates the process.
        m_Thread.join();
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Woken;
    bool m_Done = false;
    // Has to stay the last member. Members are built in the order of declaration, and the thread
    // uses the lock, the condition and the flag as soon as it starts.
    std::thread m_Thread;
};

// A texture made on another thread (the GI solver makes its atlases on its
// own) uploads, names and releases while this thread records: every call of
// both threads reaches the device whole and in its thread's order. Sizes
// alternate between inline and chunked data on a ring that wraps often.
TEST(ThreadedClientOtherThread, TextureCallsWhileTheOwnerRecordsArriveWhole)
{
    ThreadedTestRig rig(kGfxCreateThreaded, 4096);
    ASSERT_NE(rig.client->GetWorker()->GetThread(), nullptr);
    // Declared after the rig and so destroyed before it: the time limit covers the rounds and the
    // checks, but not the rig's own shutdown.
    Watchdog watchdog(60);
    const int kRounds = 400;
    // Keeps the ids of the two threads apart: the owner uses 1 to 400, the other thread 1000 to
    // 1399. The log can then be split by id alone.
    const TextureID kFirstOther = 1000;
    // A side of 4 gives 64 bytes, which fit in the ring with room to spare. Every fourth round,
    // such as round 3, has a side of 48 and 9216 bytes, more than the whole 4096-byte ring, so the
    // data must travel while the worker is reading.
    auto sizeOf = [](int round) { return round % 4 == 3 ? 48 : 4; }; // 48 x 48 x 4 bytes is above half the ring
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i)
        {
            const int side = sizeOf(i);
            std::vector<uint8_t> pixels = Pattern(size_t(side * side * 4), uint8_t(i));
            rig.device->UploadTexture2D(kFirstOther + i, kTexDim2D, pixels.data(), pixels.size(), side, side,
                                        kFormatRGBA32, 1, 0, 0, 0);
            // What a queued call holds must not be the caller's memory.
            std::fill(pixels.begin(), pixels.end(), 0xEE);
            // The string is a temporary that dies at the end of this statement, so a queued call
            // has to keep its own copy of the name.
            rig.device->SetTextureName(kFirstOther + i, ("other " + std::to_string(i)).c_str());
            rig.device->SetTextureParams(kFirstOther + i, kTexDim2D, 0, 1, 1, false, 0, 0.0f);
        }
    });
    // The owner keeps its main stream busy meanwhile; calls queued by the other thread enter the
    // stream ahead of the owner's commands. The owner's own uploads show that its data is not torn
    // by them.
    for (int i = 0; i < kRounds; ++i)
    {
        rig.device->SetViewport(RectInt{i, 1, 2, 3});
        const std::vector<uint8_t> pixels = Pattern(64, uint8_t(200 + i));
        rig.device->UploadTexture2D(TextureID(1 + i), kTexDim2D, pixels.data(), pixels.size(), 4, 4,
                                    kFormatRGBA32, 1, 0, 0, 0);
    }
    // Joined before the Sync, so that all calls of the other thread have been made before anything
    // is counted.
    other.join();
    rig.Sync();

    std::vector<int> viewports, owned, others;
    // Sorts the log into three lists, an upload of id 1003 going to others and one of id 4 to
    // owned. The order is checked within each list and not between them, because the interleaving
    // of the two threads changes from run to run.
    for (const FakeGfxCall& call : rig.fake->GetCalls())
        if (call.name == "SetViewport")
            viewports.push_back(int(call.args.at(0)));
        else if (call.name == "UploadTexture2D")
            (call.args.at(0) >= kFirstOther ? others : owned).push_back(int(call.args.at(0)));
    std::vector<int> expectedViewports, expectedOwned, expectedOthers;
    for (int i = 0; i < kRounds; ++i)
    {
        expectedViewports.push_back(i);
        expectedOwned.push_back(1 + i);
        expectedOthers.push_back(int(kFirstOther) + i);
    }
    EXPECT_EQ(viewports, expectedViewports);
    EXPECT_EQ(owned, expectedOwned);
    EXPECT_EQ(others, expectedOthers);
    for (int i = 0; i < kRounds; ++i)
    {
        const FakeTexture* texture = rig.fake->FindTexture(kFirstOther + i);
        ASSERT_NE(texture, nullptr) << i;
        const int side = sizeOf(i);
        EXPECT_EQ(texture->width, side) << i;
        // The caller overwrote its pixels with 0xEE right after the upload returned. Finding the
        // pattern here proves that the bytes were taken before that.
        EXPECT_EQ(texture->data, Pattern(size_t(side * side * 4), uint8_t(i))) << i;
        EXPECT_EQ(texture->name, "other " + std::to_string(i)) << i;
    }
}

// The queued call goes in just before the owner's next command on the main
// stream, never into a display list the owner is recording.
TEST(ThreadedClientOtherThread, QueuedCallWaitsForTheOwnersNextMainStreamCommand)
{
    ThreadedTestRig rig(kThreadedNoThread);
    const std::vector<uint8_t> pixels = Pattern(64, 9);
    // The owner is in the middle of a list when the other thread uploads. An upload cannot be
    // recorded, so if it slipped into the list, EndRecordingDisplayList would return false below.
    rig.client->BeginRecordingDisplayList();
    std::thread([&] {
        rig.device->UploadTexture2D(7, kTexDim2D, pixels.data(), pixels.size(), 4, 4, kFormatRGBA32, 1, 0, 0, 0);
    }).join();
    rig.client->SetViewport(RectInt{0, 0, 1, 1});
    ThreadedDisplayList* list = nullptr;
    EXPECT_TRUE(rig.client->EndRecordingDisplayList(list)); // the upload is not in it
    if (list != nullptr)
        ThreadSharedObject::Release(list, kMemGfxDevice);
    rig.Sync();
    // Neither recording into the list nor this Sync has brought the upload over; it is still
    // waiting for a command of the owner on the main stream.
    EXPECT_EQ(rig.fake->FindTexture(7), nullptr);

    rig.fake->ClearCalls();
    rig.client->SetViewport(RectInt{5, 6, 7, 8});
    rig.Sync();
    // One viewport was called, yet the upload comes out ahead of it: the waiting call is written
    // first and the owner's command after it.
    EXPECT_EQ(rig.fake->CallNames(), "UploadTexture2D,SetViewport");
    const FakeTexture* texture = rig.fake->FindTexture(7);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->data, pixels);
}

// Without threading the client forwards at once, from whichever thread.
TEST(ThreadedClientOtherThread, UnthreadedClientForwardsAtOnce)
{
    ThreadedTestRig rig(0);
    const std::vector<uint8_t> pixels = Pattern(64, 5);
    std::thread([&] {
        rig.device->UploadTexture2D(7, kTexDim2D, pixels.data(), pixels.size(), 4, 4, kFormatRGBA32, 1, 0, 0, 0);
        rig.device->SetTextureName(7, "direct");
    }).join();
    // No Sync comes before this lookup. The join alone makes the other thread's work visible here,
    // so the calls must have reached the fake on that thread.
    const FakeTexture* texture = rig.fake->FindTexture(7);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->data, pixels);
    EXPECT_EQ(texture->name, "direct");
}

// --- The worker.

TEST(ThreadedWorkerDeathTest, UnknownCommandIsAFatalError)
{
    // In this style the child process runs the test binary afresh and does not continue a forked
    // copy, which matters when earlier tests have started threads. EXPECT_DEATH matches its
    // pattern against the child's standard error, hence the redirection inside the block.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            dup2(2, 1); // the engine's log goes to standard output
            ThreadedTestRig rig(kThreadedNoThread);
            rig.client->InvalidateState();
            rig.Sync();
            ThreadedStream::Put<uint32_t>(rig.client->GetMainStream(), 10002);
            ThreadedStream::Put<uint32_t>(rig.client->GetMainStream(), uint32_t(kGfxCmd_InvalidateState));
            rig.Sync();
        },
        "Gfx command not handled: 10002 \\(Last command: 10001\\)");
}

TEST(ThreadedWorker, BufferWritesOutsideTheBufferAreRefused)
{
    struct Case
    {
        const char* name;
        uint64_t offset;
        size_t size;
        bool refused;
    };
    // The buffer has 16 bytes. 8 + 8 ends exactly at its end and is allowed, 12 + 8 is 20 and is
    // not. In the last case the offset is 2^64 - 4, and adding 8 wraps round to 4, which would
    // pass a check that simply adds the two.
    const Case cases[] = {
        {"inside", 8, 8, false},
        {"past the end", 12, 8, true},
        {"wrapping sum", std::numeric_limits<uint64_t>::max() - 3, 8, true},
    };
    for (const Case& c : cases)
    {
        ThreadedTestRig rig(kThreadedNoThread);
        VertexBuffer* buffer = rig.client->CreateVertexBuffer();
        const std::vector<uint8_t> zeros(16, 0);
        rig.client->UpdateBuffer(buffer, 0, 1, zeros.size(), zeros.data(), 0);
        // The client hands out staging memory even for an offset outside the buffer, so the memset
        // below touches nothing but staging. The range is judged when the write is executed.
        void* staging = rig.client->BeginBufferWrite(buffer, size_t(c.offset), c.size);
        ASSERT_NE(staging, nullptr) << c.name;
        std::memset(staging, 0x5A, c.size);
        LogCapture log;
        rig.client->EndBufferWrite(buffer, c.size);
        rig.Sync();
        EXPECT_EQ(log.CountMessage("Illegal offset/size in BeginBufferWrite()"), c.refused ? 1u : 0u) << c.name;
        const std::vector<uint8_t>& data = static_cast<FakeVertexBuffer*>(RealBuffer(buffer))->data;
        ASSERT_EQ(data.size(), 16u) << c.name;
        // The accepted write covers bytes 8 to 15. After a refused one all 16 bytes must still be
        // zero, so no part of it may have been copied.
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(data[i], !c.refused && i >= 8 ? 0x5A : 0) << c.name << " byte " << i;
        rig.client->DeleteBuffer(buffer);
        rig.Sync();
    }
}

namespace
{
// Tells a record that is still in place from one whose frame has gone; the function below
// overwrites it with 0 before it returns.
const uint32_t kFrameRecordMark = 0x51A7C0DEu;
// Plain integers, although the job may run on the worker's thread: the tests read them after a
// wait for the worker and not while a job can still run.
int gIntactJobRuns = 0, gStaleJobRuns = 0;

void CountFrameRecordJob(GeometryJobData* job)
{
    // Read through a volatile pointer, so the value is fetched from the record at the moment the
    // job runs.
    const uint32_t mark = *static_cast<const volatile uint32_t*>(job->userData);
    ++(mark == kFrameRecordMark ? gIntactJobRuns : gStaleJobRuns);
}

// Schedules one job whose data and output live in this function's frame, as
// the sprite, halo and flare renderers' temporary arrays do, ends it as they
// do, and spoils the data before the frame goes.
__attribute__((noinline)) void ScheduleAndEndAJobOfThisFrame(GfxDevice& device)
{
    // Volatile, so that the compiler keeps the final store of 0, which nothing in this function
    // reads again. Keeping the function out of line makes its frame really end when it returns.
    volatile uint32_t record = kFrameRecordMark;
    GeometryJobOutput output;
    GeometryJobData job;
    job.handle = device.AllocateGeometryJobHandle();
    job.output = &output;
    job.userData = const_cast<uint32_t*>(&record);
    job.vertexStride = 16;
    job.vertexCount = 4;
    DynamicVBOChunkHandle chunk;
    device.ScheduleDynamicVBOGeometryJobs(&CountFrameRecordJob, &job, 1, kPrimitiveTriangles, &chunk);
    // The wait happens here. The job, its output and the record all live in this frame, so none of
    // them may be needed by the worker once this call has returned.
    EndGeometryJobOfThisFrame(device, job.handle);
    record = 0;
}
}

TEST(ThreadedWorker, AJobOfTheCallersFrameHasRunWhenItsEndReturns)
{
    // Without a worker thread the worker runs only when the client waits for
    // it; with one, the end must wait all the same.
    for (const uint32_t flags : {kThreadedNoThread, uint32_t(kGfxCreateThreaded)})
    {
        SCOPED_TRACE(flags == kThreadedNoThread ? "no worker thread" : "worker thread");
        ThreadedTestRig rig(flags);
        gIntactJobRuns = gStaleJobRuns = 0;
        ScheduleAndEndAJobOfThisFrame(*rig.client);
        // Checked before any Sync, so the run can have happened only inside the function that
        // scheduled the job.
        EXPECT_EQ(gIntactJobRuns, 1);
        rig.Sync();
        rig.client->EndGeometryJobFrame();
        rig.Sync();
        // Ending the job frame and syncing once more must not run the job a second time.
        EXPECT_EQ(gIntactJobRuns, 1);
        EXPECT_EQ(gStaleJobRuns, 0);
    }
}

TEST(ThreadedWorker, AJobEndedPlainlyRunsInOrderOnTheWorker)
{
    // Jobs that own what they read end without a wait: the worker runs them
    // when it reaches them.
    ThreadedTestRig rig(kThreadedNoThread);
    // Static, so it belongs to no frame and stays readable however late the worker comes to the
    // job.
    static uint32_t record = kFrameRecordMark;
    GeometryJobOutput output;
    GeometryJobData job;
    job.handle = rig.client->AllocateGeometryJobHandle();
    job.output = &output;
    job.userData = &record;
    job.vertexStride = 16;
    job.vertexCount = 4;
    gIntactJobRuns = gStaleJobRuns = 0;
    DynamicVBOChunkHandle chunk;
    rig.client->ScheduleDynamicVBOGeometryJobs(&CountFrameRecordJob, &job, 1, kPrimitiveTriangles, &chunk);
    rig.client->EndGeometryJob(job.handle);
    // Zero is certain because there is no worker thread: the job waits in the ring until the Sync
    // below. With a thread this line would be a race.
    EXPECT_EQ(gIntactJobRuns, 0);
    rig.Sync();
    EXPECT_EQ(gIntactJobRuns, 1);
    rig.client->EndGeometryJobFrame();
    rig.Sync();
}

TEST(ThreadedWorker, MoreBytesThanStagedAreRefusedByTheClient)
{
    ThreadedTestRig rig(kThreadedNoThread);
    VertexBuffer* buffer = rig.client->CreateVertexBuffer();
    rig.client->UpdateBuffer(buffer, 0, 1, 64, nullptr, 0);
    // The buffer has 64 bytes, so ending with 32 would fit the buffer. Only 8 bytes were staged,
    // however, and copying 32 would read past the staging memory.
    ASSERT_NE(rig.client->BeginBufferWrite(buffer, 0, 8), nullptr);
    const uint32_t before = rig.client->GetMainStream().GetWritePosition();
    LogCapture log;
    rig.client->EndBufferWrite(buffer, 32);
    EXPECT_EQ(log.CountContaining("only 8 were staged"), 1u);
    // The refusal comes from the client, before anything is written, so the worker does not hear
    // of this write at all.
    EXPECT_EQ(rig.client->GetMainStream().GetWritePosition(), before);
    // A refused end still finishes the write: the staging memory is given up and the buffer is
    // ready for another Begin.
    EXPECT_EQ(GetThreadedBufferState(buffer)->staging, nullptr);
    rig.client->DeleteBuffer(buffer);
}

TEST(ThreadedWorker, QuitStopsTheLoopBeforeTheCommandsAfterIt)
{
    ThreadedTestRig rig(kThreadedNoThread);
    rig.Sync();
    rig.fake->ClearCalls();
    CommandStreamBuffer& stream = rig.client->GetMainStream();
    // Written by hand so that another command follows the quit in the stream.
    ThreadedStream::Put<uint32_t>(stream, uint32_t(kGfxCmd_Quit));
    ThreadedStream::Put<uint32_t>(stream, uint32_t(kGfxCmd_InvalidateState));
    // Hands the two words to the reading side, which runs next on this same thread.
    stream.SubmitWrite();
    // Called directly, as the rig has no thread to do it. It comes back because the quit ends its
    // loop; the command behind it stays unread, as the count below shows.
    rig.client->GetWorker()->Run();
    EXPECT_TRUE(rig.client->GetWorker()->HasQuit());
    EXPECT_EQ(rig.fake->CountCalls("InvalidateState"), 0);
    rig.client->GetWorker()->WaitForSignal(); // the quit's acknowledgement
}

TEST(ThreadedWorker, PresentSignalsOnlyWhenAsked)
{
    ThreadedTestRig rig(kThreadedNoThread);
    rig.client->BeginFrame();
    rig.client->EndFrame();
    rig.client->PresentFrame();
    rig.client->BeginFrame(); // waits for the first present
    rig.client->EndFrame();
    rig.client->PresentFrame();
    rig.client->PresentFrame(); // a present was pending: not signalled
    rig.Sync();
    // All three presents are counted, whether or not they were signalled.
    EXPECT_EQ(rig.client->GetWorker()->GetLastPresented(), 3);
    EXPECT_EQ(rig.fake->CountCalls("PresentFrame"), 3);
}

// The real device presents with the timings the main thread set when it
// queued the present, although the frame loop clears its record right
// after: the client passes them on at once, or the present command carries
// a copy to the worker (without a thread the worker only runs the present
// when the next frame begins).
TEST(ThreadedWorker, PresentCarriesTheTimingsItWasQueuedWith)
{
    const struct
    {
        const char* name;
        uint32_t flags;
    } kinds[] = {{"unthreaded client", 0}, {"worker without thread", kThreadedNoThread},
                 {"worker thread", kGfxCreateThreaded}};
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.name);
        ThreadedTestRig rig(kind.flags);
        ASSERT_NE(rig.client, nullptr);
        for (int frame = 1; frame <= 3; ++frame)
        {
            // Each frame and field gets its own number. Frame 2 sets 20, 200, 2000 and a count of
            // 2, which the fake reports as {20, 0, 200, 0, 0, 0, 2000, 2}. Timings taken from
            // another frame, swapped fields or a record already cleared would all show.
            PlayerFrameTimings timings = {};
            timings.fixedBehaviourTime = 10u * unsigned(frame);
            timings.behaviourTime = 100u * unsigned(frame);
            timings.renderTime = 1000u * unsigned(frame);
            timings.fixedUpdateCount = frame;
            rig.client->BeginFrame();
            rig.client->EndFrame();
            rig.client->SetPresentFrameTimings(timings);
            rig.client->PresentFrame();
            rig.client->SetPresentFrameTimings(PlayerFrameTimings{});
        }
        // Without a worker thread the last present is still in the ring at this point, because no
        // further frame begins to wait for it.
        rig.Sync();
        std::vector<std::vector<double>> presented;
        for (const FakeGfxCall& call : rig.fake->GetCalls())
            if (call.name == "PresentFrame")
                presented.push_back(call.args);
        ASSERT_EQ(presented.size(), 3u);
        for (int frame = 1; frame <= 3; ++frame)
            EXPECT_EQ(presented[size_t(frame - 1)],
                      (std::vector<double>{10.0 * frame, 0, 100.0 * frame, 0, 0, 0, 1000.0 * frame, double(frame)}))
                << "frame " << frame;
    }
}

// --- Proxies, lists, chunks.

TEST(ThreadedProxies, OneLayoutAskedTwiceIsCreatedOnce)
{
    ThreadedTestRig rig(kThreadedNoThread);
    VertexChannelsLayout layout;
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    CommandStreamBuffer& stream = rig.client->GetMainStream();
    const uint32_t before = stream.GetWritePosition();
    VertexDeclaration* first = rig.client->GetVertexDeclaration(layout);
    const uint32_t afterFirst = stream.GetWritePosition();
    VertexDeclaration* second = rig.client->GetVertexDeclaration(layout);
    // The second request returns the same proxy while the first creation is still waiting in the
    // ring, so the layout is recognised on the client's side.
    EXPECT_EQ(first, second);
    EXPECT_GT(afterFirst, before);
    EXPECT_EQ(stream.GetWritePosition(), afterFirst);
    rig.Sync();
    EXPECT_EQ(rig.fake->GetDeclarationCreateCount(), 1);
    EXPECT_NE(RealVertexDeclaration(first), nullptr);
}

TEST(ThreadedProxies, PoseBufferKnowsItsBoneCountBeforeTheWorker)
{
    ThreadedTestRig rig(kThreadedNoThread);
    GPUSkinPoseBuffer pose = rig.client->CreateGPUSkinningPoseBuffer();
    const Matrix4x4f poses[3] = {Matrix4x4f::identity, Matrix4x4f::identity, Matrix4x4f::identity};
    rig.client->UpdateSkinPoseBuffer(pose, poses, 3);
    // No Sync stands between the update and this question: the proxy keeps the count itself, for
    // callers that need it while the bones are still on their way.
    EXPECT_EQ(static_cast<ThreadedGPUSkinPoseBuffer*>(pose)->GetBoneCount(), 3u);
    rig.client->DeleteGPUSkinningPoseBuffer(pose);
    rig.Sync();
}

TEST(ThreadedDisplayLists, PatchedMatrixComesFromTheSheetOrIsIdentity)
{
    const int32_t kName = 4242;
    const Matrix4x4f recorded = MatrixWithValue(50);
    const Matrix4x4f fromSheet = MatrixWithValue(70);
    struct Case
    {
        const char* name;
        bool sheetHasMatrix;
    };
    const Case cases[] = {{"missing name plays identity", false}, {"sheet value", true}};
    for (const Case& c : cases)
    {
        ThreadedTestRig rig(kThreadedNoThread);
        rig.client->BeginRecordingDisplayList();
        rig.client->SetWorldMatrix(recorded);
        PatchRecord patch;
        patch.name = kName;
        // Offsets count from the start of the recorded data. The list begins with the 4-byte id of
        // the world matrix command, so its matrix starts at byte 4. The patch has to be added
        // before the recording ends.
        patch.dataOffset = 4; // the matrix right after the command id
        rig.client->AddDisplayListPatch(kPatchMatrix, patch);
        ThreadedDisplayList* list = nullptr;
        ASSERT_TRUE(rig.client->EndRecordingDisplayList(list));
        ShaderPropertySheet sheet(kMemShader);
        if (c.sheetHasMatrix)
            sheet.SetMatrix(kName, fromSheet);
        rig.client->CallDisplayList(*list, &sheet);
        rig.Sync();
        // In neither case may the recorded values 50 to 65 reach the device: a patched place takes
        // the sheet's value, or identity when the sheet lacks the name.
        const Matrix4x4f& expected = c.sheetHasMatrix ? fromSheet : Matrix4x4f::identity;
        EXPECT_EQ(std::memcmp(&rig.fake->GetWorldMatrix(), &expected, sizeof(Matrix4x4f)), 0) << c.name;
        // The worker counts how deep it is inside lists, and each play has to bring that count
        // back to zero.
        EXPECT_EQ(rig.client->GetWorker()->GetDepth(), 0) << c.name;
        // The reference taken for the play has been given back after the Sync, leaving the
        // creator's own.
        EXPECT_EQ(list->GetRefCount(), 1) << c.name;
        ThreadSharedObject::Release(list, kMemGfxDevice);
    }
}

TEST(ThreadedDisplayLists, InnerListLivesAsLongAsTheOuterAndPlaysEveryTime)
{
    ThreadedTestRig rig(kThreadedNoThread);
    rig.client->BeginRecordingDisplayList();
    rig.client->SetViewport(RectInt{1, 1, 2, 2});
    ThreadedDisplayList* inner = nullptr;
    ASSERT_TRUE(rig.client->EndRecordingDisplayList(inner));
    rig.client->BeginRecordingDisplayList();
    rig.client->CallDisplayList(*inner, nullptr);
    ThreadedDisplayList* outer = nullptr;
    ASSERT_TRUE(rig.client->EndRecordingDisplayList(outer));
    // The creator lets the inner list go: the outer one keeps it.
    ThreadSharedObject::Release(inner, kMemGfxDevice);
    // Reading inner after its release is valid because the outer list still holds the one
    // remaining reference.
    EXPECT_EQ(inner->GetRefCount(), 1);
    rig.fake->ClearCalls();
    for (int play = 0; play < 3; ++play)
        rig.client->CallDisplayList(*outer, nullptr);
    rig.Sync();
    EXPECT_EQ(rig.fake->CountCalls("SetViewport"), 3);
    // Playing must leave the counts balanced: three plays of the outer list neither add a
    // reference to the inner one nor use up the one that keeps it alive.
    EXPECT_EQ(inner->GetRefCount(), 1);
    EXPECT_EQ(outer->GetRefCount(), 1);
    // The inner list goes together with the outer one, so neither pointer may be used after this
    // line.
    ThreadSharedObject::Release(outer, kMemGfxDevice);
}

TEST(ThreadedDisplayLists, NestingPastTheWorkersDepthIsRefused)
{
    ThreadedTestRig rig(kThreadedNoThread);
    rig.client->BeginRecordingDisplayList();
    rig.client->SetViewport(RectInt{1, 1, 2, 2});
    ThreadedDisplayList* level = nullptr;
    ASSERT_TRUE(rig.client->EndRecordingDisplayList(level));
    // Five levels: the innermost one is past the four the worker plays.
    for (int depth = 1; depth < 5; ++depth)
    {
        rig.client->BeginRecordingDisplayList();
        rig.client->CallDisplayList(*level, nullptr);
        ThreadedDisplayList* next = nullptr;
        ASSERT_TRUE(rig.client->EndRecordingDisplayList(next));
        // The new outer list holds its own reference to the one just wrapped, so the creator's can
        // go at each step. In the end, releasing the outermost list releases the whole chain.
        ThreadSharedObject::Release(level, kMemGfxDevice);
        level = next;
    }
    rig.fake->ClearCalls();
    LogCapture log;
    rig.client->CallDisplayList(*level, nullptr);
    rig.client->SetScissorRect(RectInt{0, 0, 1, 1});
    rig.Sync();
    EXPECT_EQ(log.CountContaining("nested deeper than 4 levels"), 1u);
    // The viewport is recorded in the innermost list alone, so a count of zero means that the
    // fifth level was not played.
    EXPECT_EQ(rig.fake->CountCalls("SetViewport"), 0);
    // The stream goes on after the refused call.
    EXPECT_EQ(rig.fake->CountCalls("SetScissorRect"), 1);
    // The refusal happens inside four open levels, and each of them still has to be left properly,
    // or later plays would start too deep.
    EXPECT_EQ(rig.client->GetWorker()->GetDepth(), 0);
    ThreadSharedObject::Release(level, kMemGfxDevice);
}

TEST(ThreadedDynamicVBOTest, ReleaseSendsGeometryOnlyWhenComplete)
{
    struct Case
    {
        const char* name;
        uint32_t askedIndices;
        uint32_t vertices;
        bool sends;
    };
    // The release below reports 0 indices in each case. That is incomplete where 6 were asked for
    // and complete where none were. Without vertices there is nothing to draw, whatever the
    // indices.
    const Case cases[] = {
        {"indices asked, none written", 6, 10, false},
        {"no indices asked", 0, 10, true},
        {"no vertices", 0, 0, false},
    };
    for (const Case& c : cases)
    {
        ThreadedTestRig rig(kThreadedNoThread);
        DynamicVBO& vbo = rig.client->GetDynamicVBO();
        DynamicVBOChunkHandle chunk;
        ASSERT_TRUE(vbo.GetChunk(12, 10, c.askedIndices, kPrimitiveTriangles, chunk)) << c.name;
        std::memset(chunk.vbPtr, 1, 120);
        CommandStreamBuffer& stream = rig.client->GetMainStream();
        // Empties the stream, so that the release is the next thing at the read position and can
        // be read by hand below.
        rig.Sync();
        const uint32_t before = stream.GetWritePosition();
        vbo.ReleaseChunk(chunk, c.vertices, 0);
        if (!c.sends)
        {
            EXPECT_EQ(stream.GetWritePosition(), before) << c.name;
            continue;
        }
        // One command with one block: id, header, the 120 vertex bytes in pieces.
        EXPECT_EQ(ThreadedStream::Get<uint32_t>(stream), uint32_t(kGfxCmd_DynamicVBOReleaseChunk)) << c.name;
        // The test takes the worker's place and reads in the order of writing: id, header, then
        // the block. When the read position meets the write position at the end, the command held
        // nothing more than these.
        const ThreadedChunkRelease header = ThreadedStream::GetA8<ThreadedChunkRelease>(stream);
        EXPECT_EQ(header.vertexCount, 10u);
        EXPECT_EQ(header.indexCount, 0u);
        std::vector<uint8_t> bytes(120);
        // 10 vertices of stride 12 make 120 bytes. The piece size has to be the one used for
        // writing, because both sides split the block in the same way.
        EXPECT_TRUE(stream.ReadChunked(bytes.data(), 120, 4, ThreadedStream::kChunkSize));
        EXPECT_EQ(bytes, std::vector<uint8_t>(120, 1));
        EXPECT_EQ(stream.GetReadPosition(), stream.GetWritePosition()) << c.name;
    }
}

// The staging memory belongs to the chunk of the last GetChunk until it is
// released: a release with any other handle (an earlier chunk, one released
// already) sends nothing and leaves the current chunk to its owner.
TEST(ThreadedDynamicVBOTest, OnlyTheCurrentChunkReleasesTheStagedGeometry)
{
    ThreadedTestRig rig(kThreadedNoThread);
    DynamicVBO& vbo = rig.client->GetDynamicVBO();
    CommandStreamBuffer& stream = rig.client->GetMainStream();
    DynamicVBOChunkHandle first;
    ASSERT_TRUE(vbo.GetChunk(12, 10, 0, kPrimitiveTriangles, first));
    // The first chunk is filled with ones and the second with twos, so the bytes that arrive later
    // tell whose geometry was sent.
    std::memset(first.vbPtr, 1, 120);
    vbo.ReleaseChunk(first, 10, 0);
    DynamicVBOChunkHandle second;
    ASSERT_TRUE(vbo.GetChunk(12, 10, 0, kPrimitiveTriangles, second));
    std::memset(second.vbPtr, 2, 120);
    // Consumes the first release, leaving the second chunk staged and the stream empty. Any
    // movement of the write position from here on comes from the releases below.
    rig.Sync();

    const uint32_t before = stream.GetWritePosition();
    LogCapture log;
    {
        SCOPED_TRACE("a chunk released a second time");
        DynamicVBOChunkHandle stale = first;
        vbo.ReleaseChunk(stale, 10, 0);
        EXPECT_EQ(stream.GetWritePosition(), before);
    }
    {
        SCOPED_TRACE("a handle that never had the memory");
        DynamicVBOChunkHandle stranger = DynamicVBO::NewChunkHandle(vbo);
        vbo.ReleaseChunk(stranger, 10, 0);
        EXPECT_EQ(stream.GetWritePosition(), before);
    }
    // One message for each of the two refused handles.
    EXPECT_EQ(log.CountContaining("does not hold the staged chunk"), 2u);

    // The owner still sends its own bytes under its own handle.
    vbo.ReleaseChunk(second, 10, 0);
    ASSERT_NE(stream.GetWritePosition(), before);
    EXPECT_EQ(ThreadedStream::Get<uint32_t>(stream), uint32_t(kGfxCmd_DynamicVBOReleaseChunk));
    const ThreadedChunkRelease header = ThreadedStream::GetA8<ThreadedChunkRelease>(stream);
    // The id and the frame name the chunk together, and the worker has to receive both exactly as
    // the owner holds them.
    EXPECT_EQ(header.chunk.id, second.id);
    EXPECT_EQ(header.chunk.frame, second.frame);
    EXPECT_EQ(header.vertexCount, 10u);
    std::vector<uint8_t> bytes(120);
    EXPECT_TRUE(stream.ReadChunked(bytes.data(), 120, 4, ThreadedStream::kChunkSize));
    // All twos: the two refused releases neither sent nor disturbed the staged bytes.
    EXPECT_EQ(bytes, std::vector<uint8_t>(120, 2));
    EXPECT_EQ(stream.GetReadPosition(), stream.GetWritePosition());
}

TEST(ThreadedDynamicVBOTest, GetChunkWithoutSizesSucceedsWithoutMemory)
{
    ThreadedTestRig rig(kThreadedNoThread);
    DynamicVBOChunkHandle chunk;
    // Asking for nothing is not an error, so a true result does not promise memory. Callers have
    // to go by the sizes they asked for before they write through the pointers.
    EXPECT_TRUE(rig.client->GetDynamicVBO().GetChunk(12, 0, 0, kPrimitiveTriangles, chunk));
    EXPECT_EQ(chunk.vbPtr, nullptr);
    EXPECT_EQ(chunk.ibPtr, nullptr);
}
}

namespace
{
TEST(ThreadedWorker, ComputeListsLongerThanSixteenAreRefusedAndConsumed)
{
    ThreadedTestRig rig(kThreadedNoThread);
    rig.Sync();
    rig.fake->ClearCalls();
    // One more than the sixteen entries that the lists of a compute command may have.
    const int count = 17;
    std::vector<ConstantBufferHandle> buffers(count, nullptr);
    std::vector<uint32_t> sizes(count, 4), offsets(count);
    std::vector<int> bindPoints(count);
    for (int i = 0; i < count; ++i)
    {
        offsets[size_t(i)] = uint32_t(i) * 4;
        bindPoints[size_t(i)] = i;
    }
    const std::vector<uint8_t> data = Pattern(size_t(count) * 4, 2);
    LogCapture log;
    // The client writes the whole command in spite of its length. The worker refuses it but still
    // has to read past all of its arrays and its 68 data bytes, or it would take some of them for
    // the id of the next command.
    rig.client->UpdateComputeConstantBuffers(count, buffers.data(), 0xFFFFFFFFu, data.data(), sizes.data(),
                                             offsets.data(), bindPoints.data());
    rig.client->SetViewport(RectInt{9, 9, 9, 9});
    rig.Sync();
    EXPECT_EQ(log.CountContaining("Compute command with 17 entries refused"), 1u);
    // What follows the refused command still runs.
    EXPECT_EQ(rig.fake->CountCalls("SetViewport"), 1);
    // The client refuses to make more cells than the lists hold.
    std::vector<ConstantBufferHandle> made(count, reinterpret_cast<ConstantBufferHandle>(1));
    // The handles start out non-null, so the null checked below shows that a refused creation
    // clears what the caller passed in. No Sync is needed, as the client refuses on its own.
    rig.client->CreateComputeConstantBuffers(count, sizes.data(), made.data());
    EXPECT_EQ(log.CountContaining("CreateComputeConstantBuffers: 17 buffers"), 1u);
    EXPECT_EQ(made[0], nullptr);
}
}

// --- Compute resources and frame statistics.

namespace
{
// Records what the compute calls receive; programs are distinct non-null handles.
class ThreadedComputeFake : public FakeGfxDevice
{
public:
    using FakeGfxDevice::FakeGfxDevice;

    // Passed to the rig as its way of making the device; this is what makes the later casts of
    // rig.fake to this class valid.
    static FakeGfxDevice* Make(int renderer) { return VELMO_NEW(ThreadedComputeFake, kMemGfxDevice)(renderer); }

    ComputeProgramHandle CreateComputeProgram(const uint8_t*, size_t size) override
    {
        // The handle is a number and not an address, and must not be dereferenced. 24 bytes of
        // code give 0x1018, so a test can work out the real handle without asking the fake.
        return reinterpret_cast<ComputeProgramHandle>(uintptr_t(0x1000 + size));
    }
    void DestroyComputeProgram(ComputeProgramHandle& program) override { program = nullptr; }
    void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeProgramResources& resources,
                                        bool preResolved) override
    {
        // The answer is built from the arguments: the location repeats the program handle and the
        // type repeats the flag. The caller can thus see from its own resources which program and
        // flag reached the device.
        resolved.push_back(program);
        ComputeKernelUniform uniform;
        uniform.location = int32_t(uintptr_t(program));
        uniform.type = preResolved ? 1 : 0;
        resources.uniforms.push_back(uniform);
    }
    void UpdateComputeResources(const ComputeResourceBindings& b) override
    {
        // The lists are copied because the binding structure just points at them, and they need
        // not outlast the call.
        textures.assign(b.textures, b.textures + b.textureCount);
        buffers.assign(b.buffers, b.buffers + b.bufferCount);
        targets.assign(b.targets, b.targets + b.targetCount);
        ++updates;
    }
    void DispatchComputeProgram(ComputeProgramHandle program, int, int, int) override { dispatched.push_back(program); }

    std::vector<ComputeProgramHandle> resolved, dispatched;
    std::vector<ComputeTextureBinding> textures;
    std::vector<ComputeBufferBinding> buffers;
    std::vector<ComputeTargetBinding> targets;
    int updates = 0;
};

TEST(ThreadedCompute, ResourcesResolveAndBindAlikeDirectAndThroughTheWorker)
{
    const ComputeTextureBinding textures[2] = {{7, 1, 2}, {8, 3, 4}};
    const ComputeBufferBinding buffers[1] = {{11, 5, -1, 0}};
    // A negative binding names an image unit; the counter fields must survive whole.
    const ComputeTargetBinding targets[2] = {{21, int32_t(0x80000002u), -1, 0}, {22, 6, 7, 0x7FFFFFF0}};
    struct Case
    {
        const char* name;
        uint32_t flags;
    } const cases[] = {
        {"direct", kGfxCreateDirect},
        {"worker thread", kGfxCreateThreaded},
        {"worker without thread", kThreadedNoThread},
        {"client forwarding", 0u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ThreadedTestRig rig(c.flags, 4096, kGfxRendererOpenGLES3x, &ThreadedComputeFake::Make);
        ASSERT_NE(rig.fake, nullptr);
        ThreadedComputeFake& fake = static_cast<ThreadedComputeFake&>(*rig.fake);
        GfxDevice& d = *rig.device;
        const uint8_t code[24] = {};
        ComputeProgramHandle kernel = d.CreateComputeProgram(code, sizeof(code));
        const ComputeProgramHandle real = reinterpret_cast<ComputeProgramHandle>(uintptr_t(0x1000 + sizeof(code)));
        // The answer is there when the call returns (the client waits for it).
        ComputeProgramResources resources;
        d.ResolveComputeProgramResources(kernel, resources, true);
        ASSERT_EQ(resources.uniforms.size(), 1u);
        EXPECT_EQ(resources.uniforms[0].location, int32_t(uintptr_t(real)));
        EXPECT_EQ(resources.uniforms[0].type, 1);

        ComputeResourceBindings bindings;
        bindings.textures = textures;
        bindings.textureCount = 2;
        bindings.buffers = buffers;
        bindings.bufferCount = 1;
        bindings.targets = targets;
        bindings.targetCount = 2;
        d.UpdateComputeResources(bindings);
        d.DispatchComputeProgram(kernel, 1, 1, 1);
        rig.Sync();
        ASSERT_EQ(fake.updates, 1);
        ASSERT_EQ(fake.textures.size(), 2u);
        EXPECT_EQ(std::memcmp(fake.textures.data(), textures, sizeof(textures)), 0);
        ASSERT_EQ(fake.buffers.size(), 1u);
        EXPECT_EQ(std::memcmp(fake.buffers.data(), buffers, sizeof(buffers)), 0);
        ASSERT_EQ(fake.targets.size(), 2u);
        EXPECT_EQ(std::memcmp(fake.targets.data(), targets, sizeof(targets)), 0);
        // The dispatch names the program by the caller's handle, and the device must receive its
        // own.
        EXPECT_EQ(fake.dispatched, std::vector<ComputeProgramHandle>{real});
        d.DestroyComputeProgram(kernel);
        // Runs the destruction while the rig and its fake are still there.
        rig.Sync();
    }
}

TEST(ThreadedCompute, BindingListsLongerThanSixteenAreRefusedAndConsumed)
{
    ThreadedTestRig rig(kThreadedNoThread, 4096, kGfxRendererOpenGLES3x, &ThreadedComputeFake::Make);
    ThreadedComputeFake& fake = static_cast<ThreadedComputeFake&>(*rig.fake);
    // One list that is too long spoils the whole command: the three valid buffers are not bound
    // either, which is why updates stays at 0. Their bytes must be skipped as well for the
    // viewport to be found.
    std::vector<ComputeTargetBinding> targets(17);
    std::vector<ComputeBufferBinding> buffers(3);
    ComputeResourceBindings bindings;
    bindings.buffers = buffers.data();
    bindings.bufferCount = 3;
    bindings.targets = targets.data();
    bindings.targetCount = 17;
    LogCapture log;
    rig.client->UpdateComputeResources(bindings);
    rig.client->SetViewport(RectInt{9, 9, 9, 9});
    rig.Sync();
    EXPECT_EQ(log.CountContaining("Compute command with 17 entries refused"), 1u);
    EXPECT_EQ(fake.updates, 0);
    EXPECT_EQ(rig.fake->CountCalls("SetViewport"), 1);
}

void SleepingDeviceCallback(int milliseconds)
{
    // Converts milliseconds to the microseconds usleep takes; 120 becomes 120000.
    usleep(useconds_t(milliseconds) * 1000u);
}

// Time one side spends waiting for the other is no frame work: the worker
// leaves out its waits for commands, the client its waits for ring space.
TEST(ThreadedStats, FrameTimesLeaveOutWaitsForTheOtherThread)
{
    ThreadedTestRig rig(kGfxCreateThreaded, 4096);
    ASSERT_NE(rig.client, nullptr);
    GfxDevice& d = *rig.device;
    // Seconds. The limits below leave room for the scheduler: left-out waiting must keep a time
    // under 0.06, and counted work must bring it to at least 0.108.
    const double kIdle = 0.12;

    // The worker idles while the main thread does something else.
    d.BeginFrameStats();
    // Makes sure the worker has begun its own measurement before the idle time starts; otherwise
    // the idle time could fall before it and prove nothing.
    rig.Sync();
    usleep(useconds_t(kIdle * 1e6));
    d.EndFrameStats();
    rig.Sync();
    EXPECT_LT(rig.fake->GetFrameStats().GetFrameTime(), kIdle / 2);
    // For the main thread the sleep is time of its own and not a wait for the worker, so here it
    // has to be counted.
    EXPECT_GE(d.GetFrameStats().GetFrameTime(), kIdle * 0.9);

    // The main thread waits on a full ring behind a slow device call.
    d.ResetFrameStats();
    rig.Sync();
    d.BeginFrameStats();
    // Runs on the device's side and holds the worker for 120 ms, so the commands that follow pile
    // up in the ring.
    d.InsertPluginEventCallback(&SleepingDeviceCallback, int(kIdle * 1000));
    for (int i = 0; i < 200; ++i) // 200 x 68 bytes: more than the 4 KiB ring holds
        d.SetWorldMatrix(MatrixWithValue(float(i)));
    d.EndFrameStats();
    // Read before the Sync, since the client's figure is complete when EndFrameStats returns. The
    // device's figure exists after the worker has reached that command, hence the Sync before the
    // last check.
    EXPECT_LT(d.GetFrameStats().GetFrameTime(), kIdle / 2);
    rig.Sync();
    EXPECT_GE(rig.fake->GetFrameStats().GetFrameTime(), kIdle * 0.9);
}
}

// --- Dynamic batching.

namespace
{
// Writes, per vertex, its index, the first vertex, the mesh's x offset and
// the channel mask; refuses (and counts) use after the caller dropped it.
class ThreadedBatchSource : public DynamicBatchVertexSource
{
public:
    ~ThreadedBatchSource() override { alive = false; }
    // Writes 16 bytes for each vertex, so the stride has to be at least 16. The first value counts
    // from 0 within the call and not from firstVertex, which is stored separately in the second.
    void TransformVertices(const Matrix4x4f& world, uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask,
                           uint32_t, uint8_t* destination, uint32_t stride) const override
    {
        if (!alive)
        {
            ++lateUses;
            return;
        }
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            const float values[4] = {float(v), float(firstVertex), world.m_Data[12], float(channelMask)};
            std::memcpy(destination + size_t(v) * stride, values, sizeof(values));
        }
    }
    bool alive = true;
    // Static, so that the count outlasts the sources, which live for one mesh each. It also lets
    // the const method above change it. Each case sets it back to 0.
    static int lateUses;
};
int ThreadedBatchSource::lateUses = 0;

// The real device's side of a batch: the vertex bytes and indices each mesh adds.
class ThreadedBatchFake : public FakeGfxDevice
{
public:
    using FakeGfxDevice::FakeGfxDevice;
    static FakeGfxDevice* Make(int renderer) { return VELMO_NEW(ThreadedBatchFake, kMemGfxDevice)(renderer); }

    void BeginDynamicBatching(const ChannelAssigns&, uint32_t channelMask, uint32_t stride, VertexDeclaration*, int,
                              int, GfxPrimitiveType) override
    {
        // Kept for the meshes that follow: DynamicBatchMesh sizes its output by this stride, so a
        // batch has to be begun first.
        m_Mask = channelMask;
        m_Stride = stride;
    }
    void DynamicBatchMesh(const Matrix4x4f& world, const DynamicBatchVertexSource& source, uint32_t firstVertex,
                          uint32_t vertexCount, const uint16_t* indexData, uint32_t indexCount, uint32_t flags) override
    {
        // Each mesh is added behind the earlier ones. Three vertices of 16 bytes fill bytes 0 to
        // 47, and the next mesh starts at 48. The destination pointer is taken after the resize,
        // which may move the storage.
        const size_t at = vertices.size();
        vertices.resize(at + size_t(vertexCount) * m_Stride);
        source.TransformVertices(world, firstVertex, vertexCount, m_Mask, flags, vertices.data() + at, m_Stride);
        // The indices are stored as they came, without adding the vertices already present, so
        // each mesh still counts from its own first vertex.
        indices.insert(indices.end(), indexData, indexData + indexCount);
    }
    void EndDynamicBatching(uint32_t) override {}

    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;

private:
    uint32_t m_Mask = 0, m_Stride = 0;
};

TEST(ThreadedDynamicBatching, MeshesReachTheDeviceAfterTheirSourceIsGone)
{
    const uint32_t kStride = 16, kMask = 0x81;
    struct Case
    {
        const char* name;
        uint32_t flags;
    } const cases[] = {{"direct", kGfxCreateDirect}, {"worker thread", kGfxCreateThreaded}};
    // Filled by the direct case, which has to stay first in the list; the threaded case is then
    // compared with it.
    std::vector<uint8_t> expectedVertices;
    std::vector<uint16_t> expectedIndices;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ThreadedTestRig rig(c.flags, 4096, kGfxRendererOpenGLES3x, &ThreadedBatchFake::Make);
        ThreadedBatchFake& fake = static_cast<ThreadedBatchFake&>(*rig.fake);
        GfxDevice& d = *rig.device;
        ThreadedBatchSource::lateUses = 0;
        VertexChannelsLayout layout;
        layout.channels[0] = ChannelInfo{0, 0, 0, 4};
        d.BeginDynamicBatching(ChannelAssigns(), kMask, kStride, d.GetVertexDeclaration(layout), 300, 600,
                               kPrimitiveTriangles);
        // Meshes of 3 and of 200 vertices (the second above half the 4 KiB ring).
        for (uint32_t count : {3u, 200u})
        {
            // A new source for each mesh, destroyed at the end of the round. The client therefore
            // has to transform the vertices and copy the indices before DynamicBatchMesh returns.
            ThreadedBatchSource source;
            Matrix4x4f world = Matrix4x4f::identity;
            world.m_Data[12] = float(count);
            std::vector<uint16_t> indices(count);
            // Descending indices: 2, 1, 0 for the first mesh and 199 down to 0 for the second.
            // That is why the first stored index is 2 and the last one, at 202, is 0.
            for (uint32_t i = 0; i < count; ++i)
                indices[i] = uint16_t(count - 1 - i);
            d.DynamicBatchMesh(world, source, 5, count, indices.data(), count, 0);
            // The source and the index array die here, before the worker may run.
            std::fill(indices.begin(), indices.end(), 0xDEAD);
        }
        d.EndDynamicBatching(0);
        rig.Sync();
        EXPECT_EQ(ThreadedBatchSource::lateUses, 0);
        ASSERT_EQ(fake.vertices.size(), size_t(203) * kStride);
        // Vertex 202 is the last of the second mesh, after the 3 of the first, so it must read
        // 199, 5, 200 and 129: its index in the mesh, the first vertex, the offset from the world
        // matrix and the mask 0x81.
        float last[4];
        std::memcpy(last, fake.vertices.data() + size_t(202) * kStride, sizeof(last));
        EXPECT_EQ(last[0], 199.0f);
        EXPECT_EQ(last[1], 5.0f);
        EXPECT_EQ(last[2], 200.0f);
        EXPECT_EQ(last[3], float(kMask));
        // True in the first case alone, where the comparison below then holds by itself; the fixed
        // values checked around it are what test that case.
        if (expectedVertices.empty())
        {
            expectedVertices = fake.vertices;
            expectedIndices = fake.indices;
        }
        EXPECT_EQ(fake.vertices, expectedVertices);
        EXPECT_EQ(fake.indices, expectedIndices);
        ASSERT_EQ(fake.indices.size(), 203u);
        EXPECT_EQ(fake.indices[0], 2u);
        EXPECT_EQ(fake.indices[202], 0u);
    }
}
}
