// A frame of 10,000 quads through the dynamic VBO (GetChunk, write four
// 24-byte vertices, ReleaseChunk turning the quad into two triangles,
// DrawChunk on the recording fake device) against a plain loop writing the
// same vertices and triangle indices into preallocated arrays; and, for
// scale, the fake's share: its five calls per quad alone, and the same
// dynamic VBO path over a device whose five calls do nothing at all (the
// floor of the chunk bookkeeping plus five virtual calls), and the floor
// of the calls alone: the plain loop plus the eight calls a quad chunk
// cannot avoid (the dynamic VBO's three entry points and the device's five)
// made through pointers the compiler cannot see through, each doing nothing.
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

// One frame of quad chunks: get, write, release as two triangles, draw.
void DrawQuadFrame(GenericDynamicVBO& vbo, const ChannelAssigns& channels)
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
        DrawQuadFrame(vbo, channels);
        benchmark::DoNotOptimize(device.GetLastDrawRanges().data());
        state.PauseTiming();
        device.ClearCalls();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
    ResetGraphicsCapabilities();
}

// Maps buffers into preallocated memory and records nothing: what is left of
// a quad chunk is the dynamic VBO's own work and the virtual calls.
class NullQuadsDevice : public FakeGfxDevice
{
public:
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override
    {
        for (Mapping& mapping : m_Mappings)
            if (mapping.buffer == buffer)
                return offset + size <= mapping.bytes.size() ? mapping.bytes.data() + offset : nullptr;
        m_Mappings.push_back(Mapping{buffer, std::vector<uint8_t>(size_t(4) << 20)});
        return BeginBufferWrite(buffer, offset, size);
    }
    void EndBufferWrite(GfxBuffer*, size_t) override {}
    void DrawBuffers(IndexBuffer*, const VertexStreamSource*, int, const DrawBuffersRange*, int,
                     VertexDeclaration*, const ChannelAssigns&) override
    {
        ++m_Draws;
    }
    int GetDraws() const { return m_Draws; }

private:
    struct Mapping
    {
        GfxBuffer* buffer;
        std::vector<uint8_t> bytes;
    };
    std::vector<Mapping> m_Mappings;
    int m_Draws = 0;
};

void DynamicVBOQuadsNullDevice(benchmark::State& state)
{
    ResetGraphicsCapabilities();
    GetGraphicsCapabilities().hasNativeQuads = false;
    NullQuadsDevice device;
    GenericDynamicVBO vbo(device, 2, 0x100000, 0x10000);
    ChannelAssigns channels;
    for (auto _ : state)
    {
        DrawQuadFrame(vbo, channels);
        benchmark::DoNotOptimize(device.GetDraws());
    }
    if (device.GetDraws() != int(state.iterations()) * kQuads)
        state.SkipWithError("a quad was not drawn");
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
// Empty out-of-line calls standing for the three dynamic VBO entry points
// and the five device calls of a quad chunk.
struct QuadCallFloor
{
    void* (*map)(void*, size_t, size_t);
    void (*unmap)(void*, size_t);
    void (*step)(void*, int);
};

__attribute__((noinline)) void* FloorMap(void* base, size_t offset, size_t)
{
    return static_cast<char*>(base) + offset;
}

__attribute__((noinline)) void FloorUnmap(void* base, size_t bytes)
{
    benchmark::DoNotOptimize(base);
    benchmark::DoNotOptimize(bytes);
}

__attribute__((noinline)) void FloorStep(void* base, int quad)
{
    benchmark::DoNotOptimize(base);
    benchmark::DoNotOptimize(quad);
}

void PlainQuadsWithCallFloor(benchmark::State& state)
{
    std::vector<Vertex> vertices(size_t(kQuads) * 4);
    std::vector<uint16_t> indices(size_t(kQuads) * 6);
    QuadCallFloor calls{FloorMap, FloorUnmap, FloorStep};
    QuadCallFloor* volatile hidden = &calls;
    for (auto _ : state)
    {
        const QuadCallFloor& table = *hidden;
        for (int quad = 0; quad < kQuads; ++quad)
        {
            table.step(vertices.data(), quad); // GetChunk
            Vertex* v = static_cast<Vertex*>(table.map(vertices.data(), size_t(quad) * 4 * sizeof(Vertex), 96));
            WriteQuad(v, quad);
            table.step(vertices.data(), quad); // ReleaseChunk
            uint16_t* out = static_cast<uint16_t*>(table.map(indices.data(), size_t(quad) * 12, 12));
            const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
            std::memcpy(out, triangles, sizeof(triangles));
            table.unmap(v, 96);
            table.unmap(out, 12);
            table.step(vertices.data(), quad); // DrawChunk
            table.step(indices.data(), quad);  // DrawBuffers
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
BENCHMARK(PlainQuadsWithCallFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(DynamicVBOQuadsNullDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK(FakeDeviceCallsOnly)->Unit(benchmark::kMicrosecond);
