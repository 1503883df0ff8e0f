// DrawBuffers through the device of the second GPU API (state unchanged, one
// constant block per draw: built-in matrix written, both stages bound, the
// block copied forward) against the same encoder calls made straight on the
// recording stand-in. The "commitBytes/draw" counter is what Commit copies.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"

namespace
{
// Times one unchanged draw two ways and reports both as items per second. A scene object builds
// the device, a 64x64 colour target, two tiny programs with a shared parameter list and a
// three-vertex buffer, then opens a pass. Each benchmark makes its own scene and draws in a loop,
// renewing its encoder after every kDrawsPerPass draws. That renewal happens inside the timed loop
// in both, so its cost is spread over 1024 draws on either side.
const char kVertex[] = "vertex float4 xlatMtlMain(uint id [[vertex_id]]) { return float4(0); }\n";
const char kFragment[] = "fragment half4 xlatMtlMain() { return half4(1); }\n";
// Encoders are swapped for fresh ones this often so their records stay small.
const int kDrawsPerPass = 1024;

struct MetalBenchScene
{
    GfxDeviceMetal* device = nullptr;
    RenderSurface* color = nullptr;
    GpuProgramMetal vertex, fragment;
    GpuProgramParameterList params;
    VertexBuffer* buffer = nullptr;
    VertexDeclaration* declaration = nullptr;
    ChannelAssigns channels;

    MetalBenchScene()
    {
        // The map is created only when absent, because each benchmark run builds another scene and
        // the destructor leaves the map in place.
        if (GetTextureIDMap() == nullptr)
            CreateTextureIDMap();
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal());
        SetMainThreadGfxDevice(device);
        SetExecutingGfxDevice(device);
        color = device->CreateRenderColorSurface(0, 64, 64, 1, 1, kTexDim2D, 7, 0);
        vertex.CreateFromSource(23, kVertex, sizeof(kVertex));
        fragment.CreateFromSource(24, kFragment, sizeof(kFragment));
        params.AddConstantBuffer("cb", 128, 0);
        // The 4x4 matrix fills bytes 0 to 63, so the vector starts at 64 and ends at 80, within
        // the block's 128 bytes.
        params.AddMatrixParam(0, 0, "glstate_matrix_mvp", 4, 4, 0, nullptr);
        params.AddVectorParam(64, 0, 4, "_Color", 0, nullptr);
        params.PrepareForUse();
        buffer = device->CreateVertexBuffer();
        const float positions[9] = {};
        device->UpdateBuffer(buffer, 0, 0, sizeof(positions), positions, 0);
        VertexChannelsLayout layout;
        layout.channels[0] = ChannelInfo{0, 0, 0, 3};
        declaration = device->GetVertexDeclaration(layout);
        channels.Add(0, 12);
        // Comes last because the pass uses the colour surface, both programs and the prepared
        // parameters.
        NewPass();
    }
    ~MetalBenchScene()
    {
        // The pass is ended before its command buffer is dropped, and both go before the buffer
        // and surface they used. The device is deleted last, once neither global device pointer
        // refers to it.
        EndRenderPassMTL();
        GetMetalContext().commandBuffer = nullptr;
        device->DeleteBuffer(buffer);
        device->DestroyRenderSurface(color);
        SetExecutingGfxDevice(nullptr);
        SetMainThreadGfxDevice(nullptr);
        VELMO_DELETE(device, kMemGfxDevice);
    }
    void NewPass()
    {
        GetMetalContext().commandBuffer = nullptr;
        EnsureCommandBufferMTL();
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        // Flips the load action against the current pass, 0 to 1 and anything else to 0, so two
        // successive setups differ even though the colour surface is the same.
        setup.colorLoadAction[0] = GetMetalContext().pass.setup.colorLoadAction[0] == 0 ? 1 : 0;
        device->SetRenderTargets(setup);
        device->Ring().NextFrame();
        GpuProgramsOfPass pass;
        // The pass holds pointers to this scene's members, so the scene must stay in place while
        // the device draws with them.
        pass.programs[kShaderVertex] = &vertex;
        pass.programs[kShaderFragment] = &fragment;
        pass.parameters[kShaderVertex] = &params;
        pass.parameters[kShaderFragment] = &params;
        device->SetShadersThreadable(pass);
    }
};

void BM_DrawBuffersThroughDevice(benchmark::State& state)
{
    MetalBenchScene scene;
    VertexStreamSource stream;
    stream.buffer = scene.buffer;
    stream.stride = 12;
    DrawBuffersRange range;
    range.vertexCount = 3;
    int draws = 0;
    // Discards what was counted before the loop, so the counter covers timed draws only.
    scene.device->Ring().TakeCopiedBytes();
    uint64_t copied = 0;
    for (auto _ : state)
    {
        scene.device->DrawBuffers(nullptr, &stream, 1, &range, 1, scene.declaration, scene.channels);
        if (++draws % kDrawsPerPass == 0)
        {
            // Taken before NewPass moves the ring to its next frame. With 2500 draws, this runs
            // after draws 1024 and 2048, and the take after the loop adds the last 452.
            copied += scene.device->Ring().TakeCopiedBytes();
            scene.NewPass();
        }
    }
    copied += scene.device->Ring().TakeCopiedBytes();
    state.counters["commitBytes/draw"] = draws > 0 ? double(copied) / draws : 0.0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawBuffersThroughDevice);

// The calls the device makes per unchanged draw, on the stand-in directly:
// both stages' constant block bound at a moving offset, then the draw.
void BM_SameEncoderCallsDirect(benchmark::State& state)
{
    MetalBenchScene scene;
    MTLDeviceRef device = MTLCreateSystemDefaultDevice();
    MTLBufferRef constants = device->NewBuffer(kMetalConstantBufferSize);
    MTLBufferRef vertices = device->NewBuffer(36);
    // The device's own pipeline state (one draw makes it).
    VertexStreamSource stream;
    stream.buffer = scene.buffer;
    stream.stride = 12;
    DrawBuffersRange range;
    range.vertexCount = 3;
    scene.device->DrawBuffers(nullptr, &stream, 1, &range, 1, scene.declaration, scene.channels);
    MTLRenderPipelineStateRef pipeline = scene.device->CurrentPipeline();
    int draws = 0;
    size_t offset = 0;
    MTLCommandBufferRef buffer = device->NewCommandQueue()->NewCommandBuffer();
    MTLRenderCommandEncoderRef encoder;
    auto begin = [&] {
        // The first call finds no encoder yet; later calls must end the old one before its command
        // buffer is replaced.
        if (encoder != nullptr)
            encoder->EndEncoding();
        buffer = device->NewCommandQueue()->NewCommandBuffer();
        encoder = buffer->RenderCommandEncoderWithDescriptor(MTLRenderPassDescriptor());
        // A new encoder starts without state, so the pipeline and vertex buffer are set again for
        // each one.
        encoder->SetRenderPipelineState(pipeline);
        encoder->SetVertexBuffer(vertices, 0, 1);
    };
    begin();
    for (auto _ : state)
    {
        encoder->SetVertexBuffer(constants, offset, 0);
        encoder->SetFragmentBuffer(constants, offset + 256, 0);
        encoder->DrawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
        // Each draw uses two 256-byte slots, vertex then fragment, so offsets run 0, 512, 1024.
        // The modulus keeps the offset below size - 512, so the fragment slot, ending at offset +
        // 512, stays inside the buffer.
        offset = (offset + 512) % (kMetalConstantBufferSize - 512);
        if (++draws % kDrawsPerPass == 0)
            begin();
    }
    encoder->EndEncoding();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SameEncoderCallsDirect);
}
