// Streaming 1 MiB of vertices per frame through a dynamic vertex buffer of
// the OpenGL ES device (UpdateBuffer with usage 1, data buffers from the
// pool, one fence per frame) against orphaning one GL buffer with
// glBufferData every frame, on the same Mesa context. Each frame draws 1024
// points from the buffer so the GPU really reads what was written.
// Counter "new_buffers": GL buffers the device path first used after its
// fifth frame (the pool should have settled by then).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GraphicsBackends/OpenGLES/DataBufferGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/DrawBufferGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"

namespace
{
const size_t kFrameBytes = 1 << 20;

GfxDeviceGLES* Device()
{
    static GfxDeviceGLES* device = [] {
        GfxDeviceGLES* made = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
        if (made != nullptr)
            made->BeginFrame();
        return made;
    }();
    return device;
}

uint32_t PointProgram(ApiWrapperGLES& api)
{
    static uint32_t program = [&api] {
        const char* vs = "#version 300 es\nin vec4 position;\nvoid main() { gl_Position = position; gl_PointSize = 1.0; }\n";
        const char* fs = "#version 300 es\nprecision mediump float;\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n";
        uint32_t v = api.CompileShaderGL(GL_VERTEX_SHADER, vs, nullptr);
        uint32_t f = api.CompileShaderGL(GL_FRAGMENT_SHADER, fs, nullptr);
        const uint32_t linked = api.LinkProgramGL(v, f, "position", nullptr);
        api.DeleteShaderGL(v);
        api.DeleteShaderGL(f);
        return linked;
    }();
    return program;
}

std::vector<float>& Vertices()
{
    static std::vector<float> vertices = [] {
        std::vector<float> v(kFrameBytes / sizeof(float));
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = float(i % 7) * 0.1f - 0.3f;
        return v;
    }();
    return vertices;
}

void DrawPoints(GfxDeviceGLES& device, uint32_t buffer)
{
    ApiWrapperGLES& api = device.Api();
    device.RenderTargets().ApplyPendingRenderTarget();
    api.UseProgramGL(PointProgram(api));
    api.VertexAttribPointerGL(0, buffer, 4, GL_FLOAT, false, 16, 0);
    api.DrawArraysGL(kPrimitivePoints, 0, 1024, 1);
}

void BM_PooledDynamicBuffer(benchmark::State& state)
{
    GfxDeviceGLES* device = Device();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    VertexBufferGLES* buffer = static_cast<VertexBufferGLES*>(device->CreateVertexBuffer());
    const std::vector<float>& data = Vertices();
    std::set<uint32_t> settled, late;
    int64_t frame = 0;
    for (auto _ : state)
    {
        device->UpdateBuffer(buffer, 1, 0, kFrameBytes, data.data(), 0);
        buffer->MarkUsed();
        DrawPoints(*device, buffer->GetGLBuffer());
        device->Api().SubmitGL(0);
        BufferPoolGLES::Get().AdvanceFrame();
        if (frame++ < 5)
            settled.insert(buffer->GetGLBuffer());
        else if (settled.count(buffer->GetGLBuffer()) == 0)
            late.insert(buffer->GetGLBuffer());
    }
    device->Api().SubmitGL(1);
    state.counters["new_buffers"] = double(late.size());
    state.counters["buffers"] = double(settled.size() + late.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
    device->DeleteBuffer(buffer);
}

void BM_OrphanedGLBuffer(benchmark::State& state)
{
    GfxDeviceGLES* device = Device();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    ApiWrapperGLES& api = device->Api();
    const std::vector<float>& data = Vertices();
    uint32_t buffer = api.GenBufferGL();
    for (auto _ : state)
    {
        api.BindBufferGL(1, buffer);
        GLES_CALL(api, glBufferData, GLenum(GL_ARRAY_BUFFER), GLsizeiptr(kFrameBytes), data.data(), GLenum(GL_DYNAMIC_DRAW));
        DrawPoints(*device, buffer);
        GLES_CALL(api, glFlush);
    }
    api.SubmitGL(1);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
    api.DeleteBufferGL(buffer);
}
}

// Run with --benchmark_enable_random_interleaving=true and compare the medians.
BENCHMARK(BM_PooledDynamicBuffer)->Repetitions(9);
BENCHMARK(BM_OrphanedGLBuffer)->Repetitions(9);
