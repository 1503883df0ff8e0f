// The device over the recording stand-in, read through what the stand-in
// recorded: state caches, draws, the constant ring, buffers, textures,
// passes and a whole frame with its completion on the completion thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"
#include "Runtime/GraphicsBackends/Metal/Tests/MetalTestFrameContext.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/TargetClearing.h"

namespace
{
// Drives the Metal device through its own calls, then reads back the encoders, descriptors and
// buffers those calls left behind. The fixture installs host callbacks that answer from the
// globals here, creates a device with a 64x64 colour and depth surface, and leaves those as the
// pending target. A pass opens only when programs are bound or a clear arrives, so a test binds
// first and inspects the current encoder afterwards. GetMetalContext() is shared state: its frame
// counters decide which buffers count as still in use, and tests set them by hand. TearDown fails
// the test on any validation error collected on the way.
int g_MemoryMB = 1024;
// Answered to the device through System81(). The stencil test turns it off, and TearDown turns it
// back on so the next test starts from the newer system.
bool g_System81 = true;
// The host services take plain function pointers, so these callbacks can't carry state of their
// own and read the globals instead.
int Memory() { return g_MemoryMB; }
bool System81() { return g_System81; }
int g_Presents = 0;
VelmoFrameStats g_PresentedStats;
// Keeps the count and only the latest statistics. The fixture doesn't reset the count, so a test
// that checks it must zero it first.
void CountPresent(const VelmoFrameStats& stats)
{
    ++g_Presents;
    g_PresentedStats = stats;
}

// The entry point name matters: the library test at the end looks up xlatMtlMain in this source
// and expects any other name to give null.
const char kVertexSource[] = "vertex float4 xlatMtlMain(uint id [[vertex_id]]) { return float4(0); }\n";
const char kFragmentSource[] = "fragment half4 xlatMtlMain() { return half4(1); }\n";

class MetalDeviceTest : public ::testing::Test
{
protected:
    // The order counts: host services before the device, which reads them while it is created,
    // then the surfaces, then the target, and the command buffer last. Nothing here opens a pass,
    // so each test starts with its target still pending.
    void SetUp() override
    {
        // Drops errors left by an earlier test, so that what TearDown finds belongs to this one.
        MTLTakeValidationErrors();
        MetalHostServices host = {};
        host.getPhysicalMemoryMB = &Memory;
        host.isSystemVersion81OrLater = &System81;
        host.presentCallback = &CountPresent;
        SetMetalHostServices(&host);
        // The map is shared by the whole process and made once; TearDown leaves it in place for
        // the tests that follow.
        if (GetTextureIDMap() == nullptr)
            CreateTextureIDMap();
        MetalContext& context = GetMetalContext();
        // The context outlives the device. Equal counters mean no frame is outstanding; values
        // left from an earlier test could make fresh buffers look as if they were still in flight.
        context.frameNumber = 0;
        context.lastCompletedFrame = 0;
        context.commandBuffer = nullptr;
        // The factory hands out the base type. The tests need the Metal class for calls such as
        // Ring() and GetPipelineCacheSize().
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal());
        ASSERT_NE(device, nullptr);
        SetMainThreadGfxDevice(device);
        SetExecutingGfxDevice(device);
        color = device->CreateRenderColorSurface(device->CreateTextureID(), 64, 64, 1, 1, kTexDim2D, 7, 0);
        depth = device->CreateRenderDepthSurface(0, 64, 64, 1, kTexDim2D, 2, 0);
        Target(color, depth);
        EnsureCommandBufferMTL();
        // sizeof counts the terminating zero as well as the text.
        vertex.CreateFromSource(23, kVertexSource, sizeof(kVertexSource));
        fragment.CreateFromSource(24, kFragmentSource, sizeof(kFragmentSource));
    }
    // Everything made from the device goes before the device itself, and both current-device
    // pointers are cleared before it is deleted, so neither is left pointing at freed memory.
    void TearDown() override
    {
        EndMetalTestFrameContext();
        for (GfxBuffer* buffer : buffers)
            device->DeleteBuffer(buffer);
        device->DestroyRenderSurface(color);
        device->DestroyRenderSurface(depth);
        SetExecutingGfxDevice(nullptr);
        SetMainThreadGfxDevice(nullptr);
        VELMO_DELETE(device, kMemGfxDevice);
        SetMetalHostServices(nullptr);
        // Capabilities are global and were filled in when this device was created; the next device
        // must not start from them.
        ResetGraphicsCapabilities();
        g_System81 = true;
        // Taken after the deletions, so errors raised while surfaces, buffers or the device are
        // torn down fail the test too.
        const std::vector<std::string> errors = MTLTakeValidationErrors();
        // front() is evaluated only when the expectation fails, that is when there is at least one
        // error, so an empty list is never read.
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    // Only asks for the targets: the pass that uses them opens with the next BindPrograms or
    // Clear. A pass already open on other targets ends here. The load argument applies to the
    // colour attachment alone, 0 to load and 2 for don't care; depth may be null.
    void Target(RenderSurface* c, RenderSurface* d, int load = 0)
    {
        RenderTargetSetup setup;
        setup.color[0] = c;
        setup.depth = d;
        setup.colorCount = 1;
        setup.colorLoadAction[0] = load;
        device->SetRenderTargets(setup);
    }
    // Binding does more than select programs: it opens the pending pass, so tests call it before
    // they use Encoder(), and again after each change of targets. A null list falls back to the
    // fixture's empty one.
    void BindPrograms(const GpuProgramParameterList* vertexParams = nullptr,
                      const GpuProgramParameterList* fragmentParams = nullptr)
    {
        if (vertexParams == nullptr)
            vertexParams = &noParams;
        if (fragmentParams == nullptr)
            fragmentParams = &noParams;
        GpuProgramsOfPass pass;
        pass.programs[kShaderVertex] = &vertex;
        pass.programs[kShaderFragment] = &fragment;
        pass.parameters[kShaderVertex] = vertexParams;
        pass.parameters[kShaderFragment] = fragmentParams;
        device->SetShadersThreadable(pass);
    }
    // Makes a zero-filled vertex buffer and hands it to the buffers list, which TearDown deletes;
    // callers must not delete it themselves.
    VertexBuffer* Triangle()
    {
        VertexBuffer* vb = device->CreateVertexBuffer();
        buffers.push_back(vb);
        // 128 vertices of 12 bytes are 1536 bytes. The largest draw starts at base vertex 100 and
        // reads vertices 100 to 102, so it stays inside.
        const float positions[128 * 3] = {};
        device->UpdateBuffer(vb, 0, 0, sizeof(positions), positions, 0);
        return vb;
    }
    // Position in slot 12; channels listed in `extra` read input slots 13 and up.
    void Draw(const std::vector<int>& rangesBaseVertex = {0}, std::vector<int> extra = {})
    {
        // The mesh supplies channel 0 and nothing else. A channel named in extra therefore has no
        // data in any stream, which is how a test asks for the default attribute.
        VertexChannelsLayout layout;
        layout.channels[0] = ChannelInfo{0, 0, 0, 3};
        VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
        ChannelAssigns channels;
        channels.Add(0, 12);
        // The first extra channel goes to slot 13, the second to slot 14, in the order the caller
        // lists them.
        for (size_t i = 0; i < extra.size(); ++i)
            channels.Add(extra[i], int(13 + i));
        VertexStreamSource stream;
        // Made on the first draw and kept, so later draws in the same test use the same buffer and
        // differ only in state or offset.
        stream.buffer = triangle != nullptr ? triangle : (triangle = Triangle());
        stream.stride = 12;
        // One range per base vertex, all passed in a single DrawBuffers call: {0, 0, 100} asks for
        // three draws of three vertices.
        std::vector<DrawBuffersRange> ranges;
        for (int base : rangesBaseVertex)
        {
            DrawBuffersRange range;
            range.vertexCount = 3;
            range.baseVertex = base;
            ranges.push_back(range);
        }
        device->DrawBuffers(nullptr, &stream, 1, ranges.data(), int(ranges.size()), declaration, channels);
    }
    // Valid only while the context holds an encoder, so after BindPrograms or a Clear. After a
    // change of targets and a new bind it names another encoder, which has recorded only its own
    // commands.
    MTLRenderCommandEncoder& Encoder() { return *GetMetalContext().encoder; }
    // Returns the pipeline in force, whichever draw set it, or null if this encoder has none yet.
    // The command that recorded it holds the object, so the pointer is for reading only.
    const MTLRenderPipelineState* LastPipeline()
    {
        auto set = Encoder().Commands(MTLRenderCommand::kSetPipeline);
        return set.empty() ? nullptr : static_cast<const MTLRenderPipelineState*>(set.back()->object.get());
    }

    GfxDeviceMetal* device = nullptr;
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    GpuProgramMetal vertex, fragment;
    GpuProgramParameterList noParams;
    // Not a second owner: the same pointer is in buffers, and it is deleted from there.
    VertexBuffer* triangle = nullptr;
    std::vector<GfxBuffer*> buffers;
};

// A quarter of 1500 is 375, which goes up to 512; a quarter of 1000 is 250, which goes up to 256;
// a quarter of 1024 is exactly 256 and stays. Each case needs a device of its own, since the
// figure is worked out during creation.
TEST(MetalDeviceStartUp, VideoMemoryIsAQuarterOfPhysicalMemoryRoundedUp)
{
    struct Case
    {
        int physical;
        float video;
    } cases[] = {{1024, 256.0f}, {1500, 512.0f}, {1000, 256.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.physical);
        // Must be set before CreateGfxDeviceMetal, which asks the host for it.
        g_MemoryMB = c.physical;
        MetalHostServices host = {};
        host.getPhysicalMemoryMB = &Memory;
        SetMetalHostServices(&host);
        // The capture has to exist before the device does, because the message it looks for is
        // logged during creation.
        LogCapture log;
        GfxDevice* device = CreateGfxDeviceMetal();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(GetGraphicsCapabilities().videoMemoryMB, c.video);
        EXPECT_NE(log.GetConsoleText().find("Initializing Metal device caps\n"), core_string::npos);
        EXPECT_FALSE(device->GetWireframe());
        EXPECT_FALSE(device->GetSRGBWrite());
        EXPECT_FALSE(device->IsScissorEnabled());
        VELMO_DELETE(device, kMemGfxDevice);
        SetMetalHostServices(nullptr);
        ResetGraphicsCapabilities();
    }
    // Put back for the tests that follow; this case has no fixture to do it.
    g_MemoryMB = 1024;
}

// The programs are bound once before the loop. A new blend state is picked up by the next draw,
// which sets a pipeline built for it, so LastPipeline() answers for the case just drawn.
TEST_F(MetalDeviceTest, BlendingFollowsFactorsOperationsAndWriteMask)
{
    struct Case
    {
        uint8_t src, dst, srcA, dstA, op, mask;
        bool blending;
    } cases[] = {
        {1, 0, 1, 0, 0, 15, false}, // opaque with every channel: no blending
        {1, 0, 1, 0, 0, 7, true},   // the write mask alone needs a pass-through blend
        {5, 10, 1, 0, 0, 15, true},
    };
    BindPrograms();
    for (const Case& c : cases)
    {
        GfxBlendState desc;
        desc.targets[0].srcBlend = c.src;
        desc.targets[0].dstBlend = c.dst;
        desc.targets[0].srcBlendAlpha = c.srcA;
        desc.targets[0].dstBlendAlpha = c.dstA;
        desc.targets[0].blendOp = c.op;
        desc.targets[0].writeMask = c.mask;
        device->SetBlendState(device->CreateBlendState(desc));
        Draw();
        const MTLRenderPipelineState* pipeline = LastPipeline();
        ASSERT_NE(pipeline, nullptr);
        const MTLRenderPipelineColorAttachmentDescriptor& attachment = pipeline->descriptor.colorAttachments[0];
        EXPECT_EQ(attachment.blendingEnabled, c.blending) << int(c.mask);
        EXPECT_EQ(attachment.writeMask, c.blending ? c.mask : 15u);
        // Checks the translation of factors on the one case that really mixes: 5 becomes source
        // alpha and 10 becomes one minus source alpha.
        if (c.src == 5)
        {
            EXPECT_EQ(attachment.sourceRGBBlendFactor, MTLBlendFactorSourceAlpha);
            EXPECT_EQ(attachment.destinationRGBBlendFactor, MTLBlendFactorOneMinusSourceAlpha);
        }
    }
}

// The depth write setting is part of the pipeline key. The third draw goes back to the first state
// and finds the first pipeline again, so three draws leave two entries in the cache.
TEST_F(MetalDeviceTest, DepthWriteBytesGiveTwoPipelinesAndEqualKeysShareOne)
{
    BindPrograms();
    GfxDepthState writes, keeps;
    keeps.depthWrite = 0;
    device->SetDepthState(device->CreateDepthState(writes));
    Draw();
    device->SetDepthState(device->CreateDepthState(keeps));
    Draw();
    device->SetDepthState(device->CreateDepthState(writes));
    Draw();
    EXPECT_EQ(device->GetPipelineCacheSize(), 2u);
    EXPECT_EQ(Encoder().DrawCount(), 3);
    // Compares pointers, not contents: two requests with equal descriptions must return the very
    // same object, which lets callers tell states apart by address.
    EXPECT_EQ(device->CreateDepthState(writes), device->CreateDepthState(writes)) << "interned by bytes";
}

// Channel 2 is assigned to slot 13 and appears as attribute 1, next to the position at attribute
// 0. It has no stream, so it must point to buffer 5, whose constant step function gives each
// vertex the same value.
TEST_F(MetalDeviceTest, MissingAttributeReadsTheDefaultBufferAtIndexFive)
{
    BindPrograms();
    Draw({0}, {2}); // the colour channel, which the mesh lacks
    const MTLRenderPipelineState* pipeline = LastPipeline();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->descriptor.vertexDescriptor.attributes[1].bufferIndex, 5);
    EXPECT_EQ(pipeline->descriptor.vertexDescriptor.attributes[1].format, MTLVertexFormatFloat4);
    EXPECT_EQ(pipeline->descriptor.vertexDescriptor.layouts[5].stepFunction, MTLVertexStepFunctionConstant);
    // Without this flag the loop would pass when no buffer was bound at index 5 at all.
    bool bound = false;
    for (const MTLRenderCommand* c : Encoder().Commands(MTLRenderCommand::kSetVertexBuffer))
        if (c->index == 5)
        {
            bound = true;
            const MTLBuffer* buffer = static_cast<const MTLBuffer*>(c->object.get());
            float values[4];
            std::memcpy(values, buffer->bytes.data(), 16);
            // The first 16 bytes are the default value; four floats of 1, which is white, add up
            // to 4.
            EXPECT_EQ(values[0] + values[1] + values[2] + values[3], 4.0f);
        }
    EXPECT_TRUE(bound);
}

// With a stride of 12, base vertex 100 becomes byte offset 100 * 12 = 1200. The second range
// repeats offset 0 and so needs no new binding: three draws, two offsets.
TEST_F(MetalDeviceTest, BaseVerticesBecomeBufferOffsetsBoundOnlyOnChange)
{
    BindPrograms();
    Draw({0, 0, 100});
    std::vector<int64_t> offsets;
    // The mesh stream is bound at index 1. Other indices, such as the defaults at 5, are skipped
    // so they don't count as offsets.
    for (const MTLRenderCommand* c : Encoder().Commands(MTLRenderCommand::kSetVertexBuffer))
        if (c->index == 1)
            offsets.push_back(c->value);
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 1200);
    EXPECT_EQ(Encoder().DrawCount(), 3);
}

// A face whose compare function is 0 gets no descriptor, so here only the back settings produce
// one. It lands on the back face, except on an old system with a flipped projection, where the two
// faces trade places and it turns up at the front.
TEST_F(MetalDeviceTest, StencilFacesFollowCompareFunctionsAndOldSystemsSwapThemWhenFlipped)
{
    struct Case
    {
        bool system81, flipped;
        bool front, back;
    } cases[] = {{true, false, false, true}, {true, true, false, true}, {false, true, true, false}};
    BindPrograms();
    uint8_t readMask = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.system81) + std::to_string(c.flipped));
        g_System81 = c.system81;
        device->SetProjectionFlipY(c.flipped);
        GfxStencilState desc;
        desc.stencilEnable = 1;
        desc.stencilFuncFront = 0;
        desc.stencilFuncBack = 3;
        desc.stencilPassOpBack = 2;
        desc.readMask = readMask++; // a state of its own: the system version is not part of the key
        device->SetStencilState(device->CreateStencilState(desc), 1);
        Draw();
        // Earlier iterations drew into the same encoder, so the last command is the one that
        // belongs to this case.
        auto sets = Encoder().Commands(MTLRenderCommand::kSetDepthStencil);
        ASSERT_FALSE(sets.empty());
        const auto* state = static_cast<const MTLDepthStencilState*>(sets.back()->object.get());
        EXPECT_EQ(state->descriptor.frontFaceStencil != nullptr, c.front);
        EXPECT_EQ(state->descriptor.backFaceStencil != nullptr, c.back);
        // One face is expected per case, and whichever it is must carry the settings given for the
        // back: function 3 is Equal and operation 2 is Replace.
        const auto& used = c.front ? state->descriptor.frontFaceStencil : state->descriptor.backFaceStencil;
        EXPECT_EQ(used->stencilCompareFunction, MTLCompareFunctionEqual);
        EXPECT_EQ(used->depthStencilPassOperation, MTLStencilOperationReplace);
        device->SetStencilState(nullptr, 0);
    }
}

// Stages start on 256-byte boundaries and the block is rounded the same way. Stage 1 takes 100
// bytes at 0, stage 2 takes 20 bytes at 256, and the end at 276 goes up to 512.
TEST_F(MetalDeviceTest, RingLaysOutStagesOnBoundariesAndMovesPastTheEnd)
{
    ConstantBufferRingMetal& ring = device->Ring();
    ring.BeginLayout();
    ring.AddStage(1, 100);
    ring.AddStage(2, 20);
    ring.EndLayout();
    EXPECT_EQ(ring.GetStageOffset(1), 0u);
    EXPECT_EQ(ring.GetStageOffset(2), 256u);
    EXPECT_EQ(ring.GetBlockSize(), 512u);

    // Frame 7 is under way (frame 3 completed last): a block that would end
    // past the buffer moves to offset 0 of a new one.
    GetMetalContext().frameNumber = 7;
    GetMetalContext().lastCompletedFrame = 3;
    ring.NextFrame();
    ring.BeginLayout();
    ring.AddStage(1, 512);
    ring.EndLayout();
    const MTLBuffer* first = ring.CurrentBuffer().get();
    ring.BeginLayout();
    // At frame offset f the block is buffer size - f + 100 bytes, so it ends 100 bytes past the
    // end wherever f stands. The 512-byte block before it has moved f forward, which keeps this
    // size within one buffer; otherwise it would be refused and not moved.
    ring.AddStage(1, kMetalConstantBufferSize - ring.GetFrameOffset() + 100);
    ring.EndLayout();
    EXPECT_EQ(ring.GetFrameOffset(), 0u);
    EXPECT_NE(ring.CurrentBuffer().get(), first);
    // The label carries the number of the frame in which the buffer was made, here 7.
    EXPECT_EQ(ring.CurrentBuffer()->label, "ConstBuffer_7");

    LogCapture log;
    // A refused stage returns false, has size 0 and logs one line, so a caller can skip it without
    // ending up with a partial block.
    ring.BeginLayout();
    EXPECT_FALSE(ring.AddStage(1, kMetalConstantBufferSize + 16)) << "a block larger than a buffer is refused";
    EXPECT_EQ(ring.GetStageSize(1), 0u);
    EXPECT_EQ(log.CountContaining("does not fit"), 1u);
}

// The ring has four slots and NextFrame steps to the next. A slot's buffer may be written again
// only once the frame that last used it has completed; until then the GPU could still be reading
// it, so the slot gets a new buffer.
TEST_F(MetalDeviceTest, RingReusesASlotOnlyWhenItsFrameCompleted)
{
    ConstantBufferRingMetal& ring = device->Ring();
    MetalContext& context = GetMetalContext();
    std::vector<const MTLBuffer*> seen;
    context.frameNumber = 1;
    for (int i = 0; i < 4; ++i)
    {
        ring.NextFrame();
        seen.push_back(ring.CurrentBuffer().get());
    }
    // Frame 1 used every slot and has not completed: a new buffer.
    context.frameNumber = 2;
    ring.NextFrame();
    EXPECT_NE(ring.CurrentBuffer().get(), seen[ring.GetSlot()]);
    const MTLBuffer* replaced = ring.CurrentBuffer().get();
    // Frames 1 and 2 are now both complete. Four steps on a ring of four slots lead back to the
    // slot replaced above, and its buffer must still be there.
    context.lastCompletedFrame = 2;
    context.frameNumber = 3;
    for (int i = 0; i < 4; ++i)
        ring.NextFrame();
    EXPECT_EQ(ring.CurrentBuffer().get(), replaced) << "completed: reused";
}

// Input arrives as floats, and each value is stored in the type its parameter declares. The test
// builds the value stream by hand, applies it, and reads the raw bytes of the vertex stage's block
// in the ring.
TEST_F(MetalDeviceTest, ValuesAreWrittenInTheirElementTypes)
{
    GpuProgramParameterList params;
    params.AddConstantBuffer("cb", 256, 0);
    params.AddVectorParam(0, 2, 4, "_Flags", 0, nullptr);   // boolean vector
    params.AddVectorParam(16, 4, 1, "_Short", 0, nullptr);  // 16-bit integer
    params.AddMatrixParam(32, 4, "_ShortMatrix", 4, 4, 0, nullptr);
    params.AddVectorParam(64, 3, 4, "_Half", 0, nullptr);
    params.PrepareForUse();
    BindPrograms(&params);
    // Read after PrepareForUse. The loop below recognises values by their location, so the test
    // doesn't depend on the order in which the list keeps them.
    const auto& values = params.GetConstantBuffers()[0].values;
    std::vector<uint8_t> stream;
    auto put = [&](const void* p, size_t n) { stream.insert(stream.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    const int32_t end = -1, none = 0;
    // Layout of the stream: an end marker of -1, then an index followed by its data for each
    // value, another -1, and a count of zero. A missing marker would make the reader take the
    // following bytes for an index.
    put(&end, 4);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const int32_t index = int32_t(i);
        put(&index, 4);
        float data[16] = {};
        if (values[i].location == 0)
        {
            const float flags[4] = {1, 0, 2.5f, 0};
            std::memcpy(data, flags, 16);
        }
        else if (values[i].location == 64)
        {
            // Halves keep the truncated mantissa: none of these rounds up.
            const float halves[4] = {1.0f + std::ldexp(1.0f, -11), -2.0f, 65520.0f, std::ldexp(1.0f, -20)};
            std::memcpy(data, halves, 16);
        }
        else
            for (float& f : data)
                f = -3.0f;
        // A matrix takes 16 floats and a vector always takes four, even _Short with its single
        // component. With three vectors and one matrix the stream is 4 + 3 * 20 + 68 + 8 = 140
        // bytes.
        put(data, values[i].isMatrix ? 64 : 16);
    }
    put(&end, 4);
    put(&none, 4);
    // Comes after BindPrograms(&params), which binds this parameter list for the vertex stage
    // whose block is read next.
    vertex.ApplyGpuProgram(params, stream.data());
    const uint8_t* block = device->Ring().StageData(kShaderVertex);
    // A boolean takes one byte and any nonzero input becomes 1: 1, 0, 2.5, 0 is stored as 1, 0, 1,
    // 0.
    EXPECT_EQ(std::vector<uint8_t>(block, block + 4), (std::vector<uint8_t>{1, 0, 1, 0}));
    int16_t vectorValue;
    std::memcpy(&vectorValue, block + 16, 2);
    EXPECT_EQ(vectorValue, -3);
    uint16_t matrixValue;
    std::memcpy(&matrixValue, block + 32, 2);
    // Each input element was -3, yet the matrix reads 0, whereas the vector of the same 16-bit
    // type reads -3: integer conversion applies to vectors, not to matrices.
    EXPECT_EQ(matrixValue, 0);
    uint16_t halves[4];
    std::memcpy(halves, block + 64, 8);
    // 1 + 2^-11 lies half a step above 1 and drops to 0x3C00. 65520 would round to infinity but is
    // cut to 0x7BFF, the largest finite half, 65504. 2^-20 is below the normal range and becomes
    // 16 steps of 2^-24, which is 0x0010.
    EXPECT_EQ(std::vector<uint16_t>(halves, halves + 4), (std::vector<uint16_t>{0x3C00, 0xC000, 0x7BFF, 0x0010}));
}

// The second argument of UpdateBuffer is the mode. Mode 0 keeps its data in slot 0, while the
// other modes use the remaining slots, and the frame counters decide whether a slot may be written
// in place.
TEST_F(MetalDeviceTest, BufferModesDecideSlotsAndInFlightSlotsGetNewBuffers)
{
    VertexBuffer* vb = device->CreateVertexBuffer();
    buffers.push_back(vb);
    const uint8_t bytes[64] = {1};
    BufferStorageMetal& storage = StorageOf(vb);
    device->UpdateBuffer(vb, 0, 0, 64, bytes, 0);
    const MTLBuffer* first = storage.slots[0].buffer.get();
    device->UpdateBuffer(vb, 0, 0, 64, bytes, 0);
    EXPECT_NE(storage.slots[0].buffer.get(), first) << "mode 0 makes a buffer each time";

    device->UpdateBuffer(vb, 1, 0, 64, bytes, 0);
    const MTLBuffer* dynamicFirst = storage.slots[2].buffer.get();
    device->UpdateBuffer(vb, 1, 0, 64, bytes, 0);
    EXPECT_EQ(storage.slots[2].buffer.get(), dynamicFirst) << "same mode and size: written in place";

    // A frame in flight may read the slots: they get buffers of their own.
    GetMetalContext().frameNumber = 5;
    GetMetalContext().lastCompletedFrame = 4;
    // Two updates, after which slot 2 must no longer hold the buffer it had before frame 5 began.
    device->UpdateBuffer(vb, 1, 0, 64, bytes, 0);
    device->UpdateBuffer(vb, 1, 0, 64, bytes, 0);
    EXPECT_NE(storage.slots[2].buffer.get(), dynamicFirst);

    // Going back to mode 0 releases the other three slots and makes slot 0 current, so no stale
    // dynamic data stays behind.
    device->UpdateBuffer(vb, 0, 0, 64, bytes, 0);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(storage.slots[i].buffer, nullptr) << i;
    EXPECT_EQ(storage.current, 0);

    // Null data only sets the mode and the size; the contents come from the writes below.
    device->UpdateBuffer(vb, 2, 0, 64, nullptr, 0);
    GetMetalContext().frameNumber = 6;
    // Each BeginBufferWrite returns a pointer to the requested offset and must be closed by
    // EndBufferWrite before the next. Offsets 0 and 16 in one buffer give pointers 16 bytes apart.
    uint8_t* a = static_cast<uint8_t*>(device->BeginBufferWrite(vb, 0, 16));
    device->EndBufferWrite(vb, 16);
    uint8_t* b = static_cast<uint8_t*>(device->BeginBufferWrite(vb, 16, 16));
    EXPECT_EQ(b, a + 16) << "two writes in a frame share a buffer";
    device->EndBufferWrite(vb, 16);
    // -1 says that no write is open.
    EXPECT_EQ(storage.slots[storage.current].mappedOffset, -1);
}

// Four uploads in turn: compressed data used as it is, compressed data that has to be unpacked,
// 24-bit colour that has to be widened, and a rectangle written into one level of an existing
// texture.
TEST_F(MetalDeviceTest, TextureUploadsPickFormatsLevelsAndStrides)
{
    LogCapture log;
    // PVRTC 4-bit cube map of 10 levels: minimum 16, so 6 levels, strides 0.
    const TextureID cube = device->CreateTextureID();
    std::vector<uint8_t> data(6 * 1024 * 1024, 0);
    // A 512 cube with 10 levels would go down to 1. Stopping at 16 leaves 512, 256, 128, 64, 32
    // and 16, six levels. The fourth argument is the size of one face, a sixth of the data.
    device->UploadTextureCube(cube, data.data(), data.size(), int(data.size() / 6), 512, 32, 10, 0, 0);
    MTLTexture* texture = GetNativeTextureMTL(cube);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->descriptor.mipmapLevelCount, 6);
    EXPECT_EQ(texture->descriptor.textureType, MTLTextureTypeCube);
    EXPECT_EQ(texture->lastBytesPerRow, 0u);
    EXPECT_EQ(texture->lastBytesPerImage, 0u);

    // ASTC is not usable: decompressed to RGBA8 with the warning.
    const TextureID astc = device->CreateTextureID();
    // An ASTC block is 16 bytes; four of them cover 8x8 texels at 4x4 texels a block.
    std::vector<uint8_t> block(16 * 4, 0);
    device->UploadTexture2D(astc, kTexDim2D, block.data(), block.size(), 8, 8, 48, 1, 0, 0, 0);
    ASSERT_NE(GetNativeTextureMTL(astc), nullptr);
    EXPECT_EQ(GetNativeTextureMTL(astc)->descriptor.pixelFormat, MTLPixelFormatRGBA8Unorm);
    EXPECT_NE(log.GetConsoleText().find("WARNING: ASTC texture format is not supported, decompressing texture\n"),
              core_string::npos);

    // RGB24 is converted to RGBA8; a re-upload of another size makes a new texture.
    const TextureID rgb = device->CreateTextureID();
    const uint8_t pixels[2 * 2 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    device->UploadTexture2D(rgb, kTexDim2D, pixels, sizeof(pixels), 2, 2, 3, 1, 0, 0, 1);
    MTLTexture* first = GetNativeTextureMTL(rgb);
    EXPECT_EQ(first->descriptor.pixelFormat, MTLPixelFormatRGBA8Unorm_sRGB);
    // The three colour bytes are copied and the missing alpha is filled with 255, which is opaque.
    EXPECT_EQ(std::vector<uint8_t>(first->LevelBytes(0, 0), first->LevelBytes(0, 0) + 4),
              (std::vector<uint8_t>{10, 20, 30, 255}));
    const uint8_t bigger[4 * 4 * 3] = {};
    device->UploadTexture2D(rgb, kTexDim2D, bigger, sizeof(bigger), 4, 4, 3, 1, 0, 0, 1);
    // Looked up again by id, because the upload put another texture behind it. The pointer in
    // first belongs to the old one and must not be read from here on.
    EXPECT_EQ(GetNativeTextureMTL(rgb)->descriptor.width, 4);

    // A rectangle goes to its level and is converted like the whole texture.
    std::vector<uint8_t> mips(4 * 4 * 3 + 2 * 2 * 3 + 3, 0);
    device->UploadTexture2D(rgb, kTexDim2D, mips.data(), mips.size(), 4, 4, 3, 3, 0, 0, 0);
    const uint8_t rect[3] = {7, 8, 9};
    device->UploadTextureSubData2D(rgb, rect, sizeof(rect), 1, 1, 1, 1, 1, 3, 0);
    const uint8_t* level1 = GetNativeTextureMTL(rgb)->LevelBytes(1, 0);
    // Level 1 is two texels wide, four bytes each once converted. Texel (1, 1) therefore starts at
    // 2 * 4 + 4 = byte 12.
    EXPECT_EQ(std::vector<uint8_t>(level1 + 2 * 4 + 4, level1 + 2 * 4 + 8), (std::vector<uint8_t>{7, 8, 9, 255}));
    // One RGB24 texel needs three bytes and only two are given, so the call logs and leaves the
    // texture alone instead of reading past the data.
    device->UploadTextureSubData2D(rgb, rect, 2, 0, 0, 0, 1, 1, 3, 0);
    EXPECT_EQ(log.CountContaining("UploadTextureSubData2D got 2 bytes"), 1u) << "short data is refused";
    for (TextureID id : {cube, astc, rgb})
        device->DeleteTexture(id);
}

// Eight samples are brought down to four. A multisampled surface also has a second, single-sample
// texture, which receives the resolved image.
TEST_F(MetalDeviceTest, SurfacesClampSamplesAndReportFailure)
{
    RenderSurface* many = device->CreateRenderColorSurface(0, 16, 16, 8, 1, kTexDim2D, 0, 0);
    RenderSurfaceMetal* metal = static_cast<RenderSurfaceMetal*>(many);
    ASSERT_NE(metal->texture, nullptr);
    EXPECT_EQ(metal->texture->descriptor.sampleCount, 4);
    EXPECT_EQ(metal->texture->descriptor.textureType, MTLTextureType2DMultisample);
    ASSERT_NE(metal->secondTexture, nullptr);
    EXPECT_EQ(metal->secondTexture->descriptor.sampleCount, 1);
    device->DestroyRenderSurface(many);

    // A format without a pixel format makes no texture: creation fails.
    RenderSurface* invalid = device->CreateRenderColorSurface(0, 16, 16, 1, 1, kTexDim2D, 1, 0);
    // Failure is reported by a flag on the surface and not by a null pointer, so callers must test
    // the flag and still destroy the surface.
    EXPECT_NE(invalid->flags & kSurfaceCreateFailed, 0u);
    device->DestroyRenderSurface(invalid);
}

// Records come from a pool in blocks of 255, so the 256th needs a second block. Each registration
// also retains the texture once and each unregistration releases it, which the retain list shows
// directly.
TEST(MetalTextureRecords, TwoHundredFiftySixRecordsTakeTwoBlocks)
{
    if (GetTextureIDMap() == nullptr)
        CreateTextureIDMap();
    const int before = GetTextureRecordPoolBlockCountMTL();
    auto texture = MTLCreateSystemDefaultDevice()->NewTexture(MTLTextureDescriptor());
    for (TextureID id = 900000; id < 900000 + 256; ++id)
        RegisterTextureMTL(id, texture.get());
    // Records of earlier tests were freed, their blocks kept: 256 records
    // need a second block of 255.
    EXPECT_EQ(GetTextureRecordPoolBlockCountMTL(), before > 2 ? before : 2);
    EXPECT_EQ(texture->retains.size(), 256u);
    for (TextureID id = 900000; id < 900000 + 256; ++id)
        UnregisterTextureMTL(id);
    EXPECT_TRUE(texture->retains.empty());
}

// Unit 32 lies outside the table and is logged. A texture id nobody registered is a different
// matter: its unit reads back as 0 and nothing is logged.
TEST_F(MetalDeviceTest, SetTexturesRejectsEntriesOutsideTheTable)
{
    const TextureID id = device->CreateTextureID();
    const uint8_t pixel[4] = {};
    device->UploadTexture2D(id, kTexDim2D, pixel, 4, 1, 1, 4, 1, 0, 0, 0);
    LogCapture log;
    GfxTextureBinding bindings[3];
    bindings[0].textureUnit = 3;
    bindings[0].texture = id;
    bindings[1].textureUnit = 32;
    bindings[1].texture = id;
    bindings[2].textureUnit = 4;
    bindings[2].texture = 12345; // not registered
    device->SetTextures(kShaderFragment, 3, bindings);
    EXPECT_EQ(device->GetBoundTexture(kShaderFragment, 3), id);
    EXPECT_EQ(device->GetBoundTexture(kShaderFragment, 4), 0u);
    EXPECT_EQ(log.CountContaining("SetTextures entry outside the table"), 1u);
    // The single entry passed here was accepted above, so the second log line can only come from
    // the stage number.
    device->SetTextures(ShaderType(6), 1, bindings);
    EXPECT_EQ(log.CountContaining("SetTextures entry outside the table"), 2u);
    device->DeleteTexture(id);
}

// SetUp left the target pending, so the clear can be folded into the load actions of the pass it
// opens. Stencil wasn't asked for, and its contents must be loaded, not cleared along with depth.
TEST_F(MetalDeviceTest, ClearWhilePendingBecomesTheLoadActionsOfOnePass)
{
    device->Clear(kGfxClearColor | kGfxClearDepth, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    MTLCommandBuffer& buffer = *GetMetalContext().commandBuffer;
    ASSERT_EQ(buffer.RenderEncoders().size(), 1u);
    const MTLRenderPassDescriptor& pass = buffer.RenderEncoders()[0]->pass;
    EXPECT_EQ(pass.colorAttachments[0].loadAction, MTLLoadActionClear);
    EXPECT_EQ(pass.depthAttachment.loadAction, MTLLoadActionClear);
    EXPECT_EQ(pass.stencilAttachment.loadAction, MTLLoadActionLoad);
    EXPECT_EQ(pass.colorAttachments[0].clearColor[0], 1.0);
    EXPECT_EQ(Encoder().DrawCount(), 0) << "no quad";
}

// The surfaces are the same both times and only the load action differs. A load action takes
// effect when a pass begins, so the open pass can't be kept.
TEST_F(MetalDeviceTest, TargetsWithAnotherLoadActionStartAnotherPass)
{
    BindPrograms();
    Draw();
    Target(color, depth, 2);
    BindPrograms();
    Draw();
    MTLCommandBuffer& buffer = *GetMetalContext().commandBuffer;
    ASSERT_EQ(buffer.RenderEncoders().size(), 2u);
    EXPECT_EQ(buffer.RenderEncoders()[1]->pass.colorAttachments[0].loadAction, MTLLoadActionDontCare);
}

// Callers count y from the bottom, Metal from the top: 100 - 10 - 20 = 70. GetViewport() must go
// on returning the caller's rectangle, so the flip is applied only to what goes to the encoder.
TEST_F(MetalDeviceTest, BackBufferViewportsAreFlippedWithinItsHeight)
{
    RenderSurface* back = device->GetBackBufferColorSurface();
    // The flip uses the surface's own height, so the test gives the back buffer a size first.
    back->width = 100;
    back->height = 100;
    Target(back, nullptr);
    device->SetViewport(RectInt{0, 10, 50, 20});
    EXPECT_EQ(device->GetViewport(), (RectInt{0, 10, 50, 20}));
    BindPrograms();
    auto viewports = Encoder().Commands(MTLRenderCommand::kSetViewport);
    ASSERT_FALSE(viewports.empty());
    EXPECT_EQ(viewports.back()->viewport.originY, 70.0);
    EXPECT_EQ(viewports.back()->viewport.height, 20.0);
}

// The first byte of each texture row holds its row number, so the output tells which row it came
// from. Row 63 is the bottom one and comes first; the next output row starts 4 * 4 = 16 bytes
// later and holds 62.
TEST_F(MetalDeviceTest, ReadbackGivesRowsBottomFirstAndTheNextPassLoads)
{
    RenderSurfaceMetal* target = static_cast<RenderSurfaceMetal*>(color);
    std::vector<uint8_t> rows(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        rows[size_t(y) * 64 * 4] = uint8_t(y); // texture row y, top-down
    target->texture->ReplaceRegion(MTLRegionMake2D(0, 0, 64, 64), 0, 0, rows.data(), 64 * 4, 0);
    // CaptureScreenshot reads the back buffer, so the fixture's surface is put in its place.
    device->SetBackBufferColorDepthSurface(color, depth);
    BindPrograms();
    std::vector<uint8_t> pixels(4 * 2 * 4);
    ASSERT_TRUE(device->CaptureScreenshot(0, 0, 4, 2, pixels.data()));
    EXPECT_EQ(pixels[0], 63) << "bottom row first";
    EXPECT_EQ(pixels[4 * 4], 62);
    // 60 + 8 = 68 goes past the width of 64; the request fails and isn't cut to fit.
    EXPECT_FALSE(device->CaptureScreenshot(60, 0, 8, 2, pixels.data())) << "outside the surface";

    ImageReference small(2, 2, 8, 4, pixels.data());
    // A 2x2 block placed at (1, 1) would need a 3x3 image. Writing it would run past the caller's
    // memory, so it is refused.
    EXPECT_FALSE(device->ReadbackImage(small, 0, 0, 2, 2, 1, 1)) << "outside the caller's image";
    EXPECT_TRUE(device->ReadbackImage(small, 0, 0, 2, 2, 0, 0));
    // The readback interrupted the pass. The one that follows must load, or what had been drawn
    // before the capture would be lost.
    Target(color, depth);
    BindPrograms();
    EXPECT_EQ(GetMetalContext().commandBuffer->RenderEncoders().back()->pass.colorAttachments[0].loadAction,
              MTLLoadActionLoad);
}

// Follows one frame through its fixed order: StartFrameMTL, BeginFrame, drawing, EndFrame,
// PresentFrame, EndFrameMTL, and then the commit, which is left to the caller.
TEST_F(MetalDeviceTest, AFrameIsPresentedCommittedAndCompletedOnItsOwnThread)
{
    // Drops the buffer made in SetUp, so the frame starts with one of its own.
    GetMetalContext().commandBuffer = nullptr;
    StartFrameMTL(color, depth);
    const int32_t frame = GetMetalContext().frameNumber;
    device->BeginFrame();
    BindPrograms();
    Draw();
    device->EndFrame();
    g_Presents = 0;
    // Held by reference here because EndFrameMTL clears the frame's command buffer; it must return
    // this same object.
    MTLCommandBufferRef presentedOn = GetMetalFrameCommandBuffer();
    presentedOn->PresentDrawable(std::make_shared<MTLDrawable>());
    PlayerFrameTimings timings = {};
    timings.behaviourTime = 1234;
    timings.renderTime = 5678;
    timings.fixedUpdateCount = 3;
    device->SetPresentFrameTimings(timings);
    device->GetFrameStats().AddDrawCall(1, 3, 0);
    device->PresentFrame();
    EXPECT_EQ(g_Presents, 1);
    // The shell's present gets the frame's timings and this device's draws.
    EXPECT_EQ(g_PresentedStats.timings.behaviourTime, 1234u);
    EXPECT_EQ(g_PresentedStats.timings.renderTime, 5678u);
    EXPECT_EQ(g_PresentedStats.timings.fixedUpdateCount, 3);
    EXPECT_EQ(g_PresentedStats.device.GetDrawCalls().count, device->GetFrameStats().GetDrawCalls().count);
    EXPECT_GE(g_PresentedStats.device.GetDrawCalls().count, 1);
    MTLCommandBufferRef buffer = EndFrameMTL();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer, presentedOn);
    EXPECT_EQ(GetMetalFrameCommandBuffer(), nullptr);
    EXPECT_EQ(buffer->presentedDrawables.size(), 1u);
    buffer->Commit();
    // Completion is reported on another thread, so lastCompletedFrame may be read only after this
    // wait. Without it the check would depend on timing.
    buffer->WaitUntilCompleted();
    EXPECT_EQ(GetMetalContext().lastCompletedFrame.load(), frame);
    EXPECT_EQ(buffer->RenderEncoders().front()->DrawCount(), 1);
}

// The clear shader as the quad clear reaches it: each pass binds the
// fixture's programs and reads the position from input slot 12.
class MetalTestClearShader : public ClearShaderPasses
{
public:
    // Must be set before a clear reaches ApplyPass: calling an empty std::function throws.
    std::function<void()> bind;
    ChannelAssigns inputs;
    int applied = 0;
    int lastPass = -1;
    // The pass number is the mask of clear flags itself, as the test below checks, so eight passes
    // cover the masks 0 to 7.
    int GetActivePassCount() const override { return 8; }
    // Hands out the address of a member, so the shader must live for as long as the clear reads
    // its inputs.
    const ProgramVertexInputs* ApplyPass(int pass, const ShaderPropertySheet*) override
    {
        ++applied;
        lastPass = pass;
        bind();
        return &inputs;
    }
};

// Once something has been drawn, a load action would come too late, and a new pass would be needed
// for it. The clear is drawn as a quad instead, using the shader pass for its flags.
TEST_F(MetalDeviceTest, ClearAfterADrawIsAQuadInTheSamePass)
{
    MetalTestClearShader shader;
    shader.bind = [this] { BindPrograms(); };
    shader.inputs.Add(0, 12);
    SetClearShaderPasses(&shader);
    BindPrograms();
    Draw();
    device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
    // The registered shader is a local variable; it has to be withdrawn before the test returns.
    SetClearShaderPasses(nullptr);
    EXPECT_EQ(shader.applied, 1);
    EXPECT_EQ(shader.lastPass, int(kGfxClearColor));
    EXPECT_EQ(GetMetalContext().commandBuffer->RenderEncoders().size(), 1u) << "the pass stays open";
    EXPECT_EQ(Encoder().DrawCount(), 2) << "the draw, then the quad";
}

// Two passes run in turn, and each is closed by the next change of targets. The second closes at
// the last Target call, without any further bind, and that is when its mip levels are generated.
TEST_F(MetalDeviceTest, MultisampledTargetsResolveAndAutomaticMipsAreMadeWhenThePassEnds)
{
    RenderSurface* msaa = device->CreateRenderColorSurface(0, 16, 16, 4, 1, kTexDim2D, 0, 0);
    RenderSurface* mipped = device->CreateRenderColorSurface(0, 16, 16, 1, 1, kTexDim2D, 0,
                                                             kSurfaceMetalMipmapped | kSurfaceMetalAutoMips);
    RenderTargetSetup setup;
    setup.color[0] = msaa;
    setup.colorCount = 1;
    setup.colorStoreAction[0] = 1; // contents not needed: still resolved
    device->SetRenderTargets(setup);
    BindPrograms();
    Target(mipped, nullptr);
    BindPrograms();
    Target(color, depth);
    MTLCommandBuffer& buffer = *GetMetalContext().commandBuffer;
    const auto passes = buffer.RenderEncoders();
    ASSERT_GE(passes.size(), 2u);
    // The last encoder drew to the mipped surface, so the one before it is the multisampled pass.
    const MTLRenderPassColorAttachmentDescriptor& resolved = passes[passes.size() - 2]->pass.colorAttachments[0];
    EXPECT_EQ(resolved.storeAction, MTLStoreActionMultisampleResolve);
    EXPECT_EQ(resolved.resolveTexture.get(), static_cast<RenderSurfaceMetal*>(msaa)->secondTexture);
    EXPECT_EQ(static_cast<RenderSurfaceMetal*>(mipped)->texture->mipmapsGenerated, 1);
    // 16, 8, 4, 2 and 1 make five levels.
    EXPECT_EQ(static_cast<RenderSurfaceMetal*>(mipped)->texture->descriptor.mipmapLevelCount, 5);
    device->DestroyRenderSurface(msaa);
    device->DestroyRenderSurface(mipped);
}

TEST_F(MetalDeviceTest, TransformsKeepTheProjectionAsGivenAndAFreshWorldPerView)
{
    Matrix4x4f world, view, projection;
    world.SetIdentity();
    world.m_Data[12] = 5.0f;
    view.SetIdentity();
    view.m_Data[13] = 2.0f;
    projection.SetIdentity();
    projection.m_Data[10] = -1.0f;
    projection.m_Data[14] = -0.2f;
    device->SetWorldMatrix(world);
    // Setting the view resets the world matrix, so callers must set the view first and the world
    // after it. Here the order is reversed on purpose of the check, and the translation of 5 is
    // gone.
    device->SetViewMatrix(view);
    EXPECT_EQ(device->GetWorldMatrix().m_Data[12], 0.0f) << "a new view starts from an identity world";
    EXPECT_EQ(device->GetWorldViewMatrix().m_Data[13], 2.0f);
    device->SetProjectionMatrix(projection);
    EXPECT_EQ(device->GetProjectionMatrix().m_Data[10], -1.0f);
    // Clip depth -1..1 becomes 0..1: z' = 0.5 z + 0.5 w.
    EXPECT_FLOAT_EQ(device->GetDeviceProjectionMatrix().m_Data[10], -0.5f);
    // Translation column: 0.5 * -0.2 + 0.5 * 1 = 0.4, where the 1 is the identity's last element.
    // The matrix returned to callers keeps the -1..1 form.
    EXPECT_FLOAT_EQ(device->GetDeviceProjectionMatrix().m_Data[14], 0.4f);

    device->SetRasterState(device->CreateRasterState(GfxRasterState()));
    BindPrograms();
    // The draw applies the pending state and so clears the dirty flags; without it the checks
    // below would prove nothing.
    Draw();
    EXPECT_FALSE(device->IsRasterDirty());
    device->SetProjectionFlipY(false); // unchanged: nothing dirty
    EXPECT_FALSE(device->IsRasterDirty());
    // A flip reverses the winding of triangles, which affects culling as well as the choice of
    // stencil face, so both states have to be applied again.
    device->SetProjectionFlipY(true);
    EXPECT_TRUE(device->IsRasterDirty());
    EXPECT_TRUE(device->IsDepthStencilDirty());
}

// Anisotropy is held between 1 and 16: 0 becomes 1, 32 becomes 16, and 4 stays. Filter 1 is linear
// within a level but picks the nearest level; filter 2 blends between levels too.
TEST_F(MetalDeviceTest, SamplersAreMadeOncePerSettingWithAnisotropyClamped)
{
    struct Case
    {
        uint8_t filter, wrap, anisotropy;
        int minFilter, mipFilter, address, maxAnisotropy;
        const char* label;
    } cases[] = {
        {0, 0, 0, MTLSamplerMinMagFilterNearest, MTLSamplerMipFilterNearest, MTLSamplerAddressModeRepeat, 1,
         "Sampler_flt0_wrap0"},
        {2, 1, 32, MTLSamplerMinMagFilterLinear, MTLSamplerMipFilterLinear, MTLSamplerAddressModeClampToEdge, 16,
         "Sampler_flt2_wrap1"},
        {1, 0, 4, MTLSamplerMinMagFilterLinear, MTLSamplerMipFilterNearest, MTLSamplerAddressModeRepeat, 4,
         "Sampler_flt1_wrap0"},
    };
    for (const Case& c : cases)
    {
        SamplerSettingsMetal settings;
        settings.filter = c.filter;
        settings.wrap = c.wrap;
        settings.anisotropy = c.anisotropy;
        MTLSamplerStateRef sampler = device->GetSamplerStateMTL(settings);
        ASSERT_NE(sampler, nullptr);
        EXPECT_EQ(sampler->descriptor.minFilter, c.minFilter);
        EXPECT_EQ(sampler->descriptor.mipFilter, c.mipFilter);
        EXPECT_EQ(sampler->descriptor.tAddressMode, c.address);
        EXPECT_EQ(sampler->descriptor.maxAnisotropy, c.maxAnisotropy);
        EXPECT_EQ(sampler->label, c.label);
        // Returns the same object, not an equal one, so asking for a sampler again creates
        // nothing.
        EXPECT_EQ(device->GetSamplerStateMTL(settings), sampler) << "cached";
    }
}

TEST_F(MetalDeviceTest, DescriptorsComeFromTheClassesLookedUpByName)
{
    MTLClass* pipelineClass = MTLFrameworkBundle()->ClassNamed("MTLRenderPipelineDescriptor");
    MTLClass* depthClass = MTLFrameworkBundle()->ClassNamed("MTLDepthStencilDescriptor");
    ASSERT_NE(pipelineClass, nullptr);
    EXPECT_EQ(MTLFrameworkBundle()->ClassNamed("MTLNoSuchDescriptor"), nullptr);
    // The counters belong to the classes and keep growing from test to test, so only the
    // difference is meaningful.
    const int pipelinesBefore = pipelineClass->instancesMade;
    const int depthBefore = depthClass->instancesMade;
    BindPrograms();
    Draw();
    Draw();
    EXPECT_EQ(pipelineClass->instancesMade - pipelinesBefore, 1) << "one key, one descriptor";
    EXPECT_EQ(depthClass->instancesMade - depthBefore, 1);
    auto sets = Encoder().Commands(MTLRenderCommand::kSetDepthStencil);
    // The second draw changes no state, so it neither makes nor binds another depth state.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->object->label, "DepthState_#0");
}

// The blit keeps its pipeline between calls and rebuilds nothing while the target's pixel format
// is the same. Drawing opens a pass of its own on the target and ends it before returning, so the
// caller has no encoder to close.
TEST_F(MetalDeviceTest, FinalBlitDrawsTheSourceIntoTheTargetWithItsOwnPipeline)
{
    const TextureID source = device->CreateTextureID();
    const uint8_t pixel[4] = {1, 2, 3, 4};
    device->UploadTexture2D(source, kTexDim2D, pixel, 4, 1, 1, 4, 1, 0, 0, 0);
    FinalBlitMetal blit;
    RenderSurfaceMetal* target = static_cast<RenderSurfaceMetal*>(color);
    MTLDevice& mtl = *GetMetalContext().device;
    ASSERT_TRUE(PrepareFinalBlitMTL(blit, mtl, target));
    ASSERT_NE(blit.pipeline, nullptr);
    EXPECT_EQ(blit.pipeline->label, "Final Blit");
    const MTLRenderPipelineState* first = blit.pipeline.get();
    EXPECT_TRUE(PrepareFinalBlitMTL(blit, mtl, target));
    EXPECT_EQ(blit.pipeline.get(), first) << "same pixel format: kept";
    DrawFinalBlitMTL(blit, mtl, source);
    MTLCommandBuffer& buffer = *GetMetalContext().commandBuffer;
    MTLRenderCommandEncoder* encoder = buffer.RenderEncoders().back();
    EXPECT_TRUE(encoder->ended);
    EXPECT_EQ(encoder->pass.colorAttachments[0].texture.get(), target->texture);
    EXPECT_EQ(encoder->pass.colorAttachments[0].loadAction, MTLLoadActionDontCare);
    auto draws = encoder->Commands(MTLRenderCommand::kDrawIndexed);
    ASSERT_EQ(draws.size(), 1u);
    // Six indices, the two triangles of a quad.
    EXPECT_EQ(draws[0]->value, 6);
    auto textures = encoder->Commands(MTLRenderCommand::kSetFragmentTexture);
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0]->object.get(), GetNativeTextureMTL(source));
    device->DeleteTexture(source);
}

// A display surface starts as a placeholder without storage and with one sample, whatever the
// description asks for. Once a drawable is registered, the same record is filled in: it takes the
// texture id, the clamped sample count, and loses the no-storage flag.
TEST_F(MetalDeviceTest, DisplayTexturesAreWrappedAsRecordsAndRegistered)
{
    DisplaySurfaceDescMetal desc;
    desc.width = 320;
    desc.height = 240;
    desc.samples = 8;
    desc.backBuffer = true;
    RenderSurface* placeholder = ResetDisplaySurfaceMTL(true, desc);
    EXPECT_EQ(placeholder->flags, uint32_t(kSurfaceMetalNoStorage));
    EXPECT_EQ(placeholder->samples, 1);
    EXPECT_TRUE(placeholder->backBuffer);

    MTLTextureDescriptor descriptor;
    descriptor.width = 320;
    descriptor.height = 240;
    MTLTextureRef drawable = GetMetalContext().device->NewTexture(descriptor);
    const TextureID id = RegisterDisplayTextureMTL(nullptr, drawable);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(GetNativeTextureMTL(id), drawable.get());
    RenderSurface* record = InitDisplaySurfaceRecordMTL(placeholder, true, kTexDim2D, id, 0, desc);
    // The record is reused and not replaced, so pointers held elsewhere stay valid and a single
    // dealloc at the end frees it.
    EXPECT_EQ(record, placeholder);
    EXPECT_EQ(record->textureID, id);
    EXPECT_EQ(record->samples, 4) << "clamped to 1..4";
    EXPECT_EQ(record->flags, 0u);
    UnregisterTextureMTL(id);
    EXPECT_EQ(GetNativeTextureMTL(id), nullptr);
    device->DeallocRenderSurface(placeholder);
}

// Runs two frames because the second is the one that matters: if the pass state of the first
// carried over, its clear would find a pass already begun and turn into a quad.
TEST_F(MetalDeviceTest, TheNextFramesClearOpensAClearingPassAgain)
{
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        StartFrameMTL(color, depth);
        device->BeginFrame();
        device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
        MTLCommandBufferRef buffer = GetMetalFrameCommandBuffer();
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->RenderEncoders().size(), 1u);
        EXPECT_EQ(buffer->RenderEncoders()[0]->pass.colorAttachments[0].loadAction, MTLLoadActionClear);
        EXPECT_EQ(buffer->RenderEncoders()[0]->DrawCount(), 0) << "a load action, not a quad";
        device->EndFrame();
        device->PresentFrame();
        EndFrameMTL();
    }
}

// Makes four mistakes on purpose and expects one error for each, in the order they were made: a
// draw without a pipeline, a call after endEncoding, a region past the edge, and a second commit.
TEST(MetalStandIn, RefusesWhatTheRealInterfaceRefuses)
{
    MTLTakeValidationErrors();
    MTLDeviceRef device = MTLCreateSystemDefaultDevice();
    MTLCommandBufferRef buffer = device->NewCommandQueue()->NewCommandBuffer();
    MTLRenderCommandEncoderRef encoder = buffer->RenderCommandEncoderWithDescriptor(MTLRenderPassDescriptor());
    encoder->DrawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    encoder->EndEncoding();
    encoder->SetCullMode(MTLCullModeBack);
    MTLTextureDescriptor descriptor;
    descriptor.width = descriptor.height = 4;
    MTLTextureRef texture = device->NewTexture(descriptor);
    const uint8_t bytes[64] = {};
    // The region starts at 2 and is 4 wide, so it ends at 6 in a texture of 4. The data itself is
    // large enough, 4 rows of 16 bytes, so only the region can be at fault.
    EXPECT_FALSE(texture->ReplaceRegion(MTLRegionMake2D(2, 2, 4, 4), 0, 0, bytes, 16, 0));
    buffer->Commit();
    buffer->Commit();
    // Taking the errors also empties the list, so these don't reach a later test.
    const std::vector<std::string> errors = MTLTakeValidationErrors();
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_NE(errors[0].find("no render pipeline"), std::string::npos);
    EXPECT_NE(errors[1].find("after endEncoding"), std::string::npos);
    EXPECT_NE(errors[2].find("outside the texture"), std::string::npos);
    EXPECT_NE(errors[3].find("already committed"), std::string::npos);
    // Lets the completion thread finish with the buffer before the test gives up its references.
    buffer->WaitUntilCompleted();
}

// Source containing an #error line fails to compile: the library is null and the error describes
// why. A program built from such source stays usable as an object but reports that it isn't
// supported.
TEST(MetalStandIn, LibrariesNameTheirFunctionsAndMarkersFail)
{
    MTLDeviceRef device = MTLCreateSystemDefaultDevice();
    std::shared_ptr<MTLError> error;
    MTLLibraryRef library = device->NewLibraryWithSource(kVertexSource, &error);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(error, nullptr);
    EXPECT_NE(library->NewFunction("xlatMtlMain"), nullptr);
    EXPECT_EQ(library->NewFunction("vprog"), nullptr);
    EXPECT_EQ(device->NewLibraryWithSource("#error broken\n", &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->localizedDescription.find("broken"), std::string::npos);

    LogCapture log;
    GpuProgramMetal program;
    // The 22 bytes end right after "two", which leaves out the last line break and the terminator,
    // so the text looked for in the log is still covered.
    program.CreateFromSource(23, "#error broken\nline two\n", 22);
    EXPECT_FALSE(program.IsSupported());
    EXPECT_NE(log.GetConsoleText().find("line two"), core_string::npos) << "the source follows the error";
}
}
