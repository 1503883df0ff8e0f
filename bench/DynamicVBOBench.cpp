// A frame of 10,000 quads through the dynamic VBO (GetChunk, write four
// 24-byte vertices, ReleaseChunk turning the quad into two triangles,
// DrawChunk on the recording fake device) against a plain loop writing the
// same vertices and triangle indices into preallocated arrays; and, for
// scale, the fake's share: its five calls per quad alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"

namespace
{
const int kQuads = 10000;

struct Vertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(Vertex) == 24, "24-byte vertices");

inline void WriteQuad(Vertex* out, int quad)
{
    const float x = float(quad % 100), y = float(quad / 100);
    out[0] = Vertex{x, y, 0, 0xFFFFFFFFu, 0, 0};
    out[1] = Vertex{x, y + 1, 0, 0xFFFFFFFFu, 0, 1};
    out[2] = Vertex{x + 1, y + 1, 0, 0xFFFFFFFFu, 1, 1};
    out[3] = Vertex{x + 1, y, 0, 0xFFFFFFFFu, 1, 0};
}

void DynamicVBOQuads(benchmark::State& state)
{
    ResetGraphicsCapabilities();
    GetGraphicsCapabilities().hasNativeQuads = false;
    FakeGfxDevice device;
    GenericDynamicVBO vbo(device, 2, 0x100000, 0x10000);
    ChannelAssigns channels;
    for (auto _ : state)
    {
        vbo.NewFrame(AdvanceDynamicVBOFrameCounter());
        for (int quad = 0; quad < kQuads; ++quad)
        {
            DynamicVBOChunkHandle handle;
            if (!vbo.GetChunk(sizeof(Vertex), 4, 0, kPrimitiveQuads, handle))
                continue;
            WriteQuad(static_cast<Vertex*>(handle.vbPtr), quad);
            vbo.ReleaseChunk(handle, 4, 0);
            vbo.DrawChunk(handle, channels, 0x1Du, nullptr, nullptr);
        }
        benchmark::DoNotOptimize(device.GetLastDrawRanges().data());
        state.PauseTiming();
        device.ClearCalls();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
    ResetGraphicsCapabilities();
}

// For scale: the five device calls a quad chunk makes (two buffer maps, two
// unmaps, one draw), made straight on the recording fake with nothing around them.
void FakeDeviceCallsOnly(benchmark::State& state)
{
    FakeGfxDevice device;
    VertexBuffer* vertexBuffer = device.CreateVertexBuffer();
    IndexBuffer* indexBuffer = device.CreateIndexBuffer();
    device.UpdateBuffer(vertexBuffer, 2, 1, size_t(kQuads) * 4 * sizeof(Vertex), nullptr, 0);
    device.UpdateBuffer(indexBuffer, 2, 1, size_t(kQuads) * 12, nullptr, 0);
    ChannelAssigns channels;
    VertexStreamSource stream;
    stream.buffer = vertexBuffer;
    stream.stride = sizeof(Vertex);
    for (auto _ : state)
    {
        for (int quad = 0; quad < kQuads; ++quad)
        {
            benchmark::DoNotOptimize(device.BeginBufferWrite(vertexBuffer, size_t(quad) * 96, 96));
            benchmark::DoNotOptimize(device.BeginBufferWrite(indexBuffer, size_t(quad) * 12, 12));
            device.EndBufferWrite(vertexBuffer, 96);
            device.EndBufferWrite(indexBuffer, 12);
            DrawBuffersRange range;
            range.topology = kPrimitiveTriangles;
            range.firstIndexByte = quad * 12;
            range.indexCount = 6;
            range.baseVertex = quad * 4;
            range.vertexCount = 4;
            device.DrawBuffers(indexBuffer, &stream, 1, &range, 1, nullptr, channels);
        }
        state.PauseTiming();
        device.ClearCalls();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}

void PlainQuads(benchmark::State& state)
{
    std::vector<Vertex> vertices(size_t(kQuads) * 4);
    std::vector<uint16_t> indices(size_t(kQuads) * 6);
    for (auto _ : state)
    {
        for (int quad = 0; quad < kQuads; ++quad)
        {
            WriteQuad(&vertices[size_t(quad) * 4], quad);
            uint16_t* out = &indices[size_t(quad) * 6];
            const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
            std::memcpy(out, triangles, sizeof(triangles));
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
}

BENCHMARK(DynamicVBOQuads)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainQuads)->Unit(benchmark::kMicrosecond);
BENCHMARK(FakeDeviceCallsOnly)->Unit(benchmark::kMicrosecond);
