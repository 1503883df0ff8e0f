// Draw submission through the OpenGL ES device against a hand-written GL loop
// on the same Mesa context: 10,000 indexed draws of one program, alternating
// between two vertex layouts, with the world matrix changing every draw. The
// device sets attributes from the declaration, uploads the built-in matrices
// and draws; the peer makes the same attribute, uniform and draw calls itself.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GraphicsBackends/OpenGLES/BufferBindingGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GlslGpuProgramGLES.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"

namespace
{
// Both benchmarks draw from one scene, built on first use, that holds the device, the program, one
// vertex and one index buffer, two layouts and a world matrix per draw. Even draws use the first
// layout and odd draws the second, so the vertex attributes change with every draw as well as the
// matrix. A pass ends by finishing the GL work, so both rows include the completion of what they
// submitted. The raw row shares the device's GL context and therefore has the device drop its
// cached state before and after.
const int kDraws = 10000;

// One string holds both stages, separated by the VERTEX and FRAGMENT macros. The vertex stage
// reads both matrices, which keeps both uniforms active in the linked program.
const char* const kSource = "#version 300 es\n#ifdef VERTEX\nin vec4 in_POSITION0;\nin vec4 in_COLOR0;\n"
                            "uniform mat4 glstate_matrix_mvp;\nuniform mat4 glstate_matrix_modelview0;\nout vec4 c;\n"
                            "void main() { c = in_COLOR0 + glstate_matrix_modelview0[0]; gl_Position = "
                            "glstate_matrix_mvp * in_POSITION0; }\n#endif\n#ifdef FRAGMENT\nprecision mediump "
                            "float;\nin vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n#endif\n";

// Gives a plain GL buffer the interface the device draws from, with Base as VertexBuffer or
// IndexBuffer. The contents are uploaded once, in the constructor, and start at offset 0.
template<class Base>
class RawBuffer : public Base, public BufferBindingGLES
{
public:
    // target is 1 for the vertex buffer and 0 for the index buffer, as GetScene passes them.
    RawBuffer(ApiWrapperGLES& api, int target, const void* data, size_t size)
    {
        m_Name = api.GenBufferGL();
        api.BufferDataGL(target, m_Name, size, data, GL_STATIC_DRAW);
    }
    uint32_t GetGLBufferName() const override { return m_Name; }
    intptr_t GetGLBufferOffset() const override { return 0; }
    // Nothing to do, because the constructor has already allocated the storage.
    void EnsureGLStorage(size_t) override {}

private:
    uint32_t m_Name = 0;
};

// A null device marks a scene without a GL context. The other members then keep their defaults, so
// the benchmarks test device before using them.
struct Scene
{
    GfxDeviceGLES* device = nullptr;
    GpuProgramParameterList list;
    ProgramVertexInputs inputs;
    GlslGpuProgramGLES* program = nullptr;
    RawBuffer<VertexBuffer>* vertices = nullptr;
    RawBuffer<IndexBuffer>* indices = nullptr;
    VertexDeclaration* declarations[2] = {};
    VertexChannelsLayout layouts[2];
    std::vector<Matrix4x4f> worlds;
    int mvpLocation = -1, modelViewLocation = -1;
};

Scene* GetScene()
{
    static Scene* scene = [] {
        Scene* s = new Scene();
        if (!IsFastPropertyNameRegistryCreated())
            InitializeFastPropertyNameRegistry();
        s->device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
        // Returns the scene rather than null, so callers can read device and skip the run.
        if (s->device == nullptr)
            return s;
        GfxDeviceGLES& d = *s->device;
        // With an 8x8 viewport, a quad 0.02 wide in clip space covers 0.08 of a pixel, so there is
        // almost no fragment work beside the submission cost.
        d.SetViewport(RectInt{0, 0, 8, 8});
        s->program = new GlslGpuProgramGLES(d, kSource, "Bench", s->list, s->inputs);
        // Two layouts of one buffer: colour after the position, or at the end.
        std::vector<float> data(4 * 8, 0.0f);
        const float quad[4][2] = {{-0.01f, -0.01f}, {0.01f, -0.01f}, {0.01f, 0.01f}, {-0.01f, 0.01f}};
        // A vertex takes eight floats: x, y, a zero z, w = 1, and four colour floats that stay
        // zero.
        for (int v = 0; v < 4; ++v)
        {
            data[size_t(v) * 8] = quad[v][0];
            data[size_t(v) * 8 + 1] = quad[v][1];
            data[size_t(v) * 8 + 3] = 1.0f;
        }
        s->vertices = new RawBuffer<VertexBuffer>(d.Api(), 1, data.data(), data.size() * 4);
        const uint16_t index[6] = {0, 1, 2, 0, 2, 3};
        s->indices = new RawBuffer<IndexBuffer>(d.Api(), 0, index, sizeof(index));
        // Four position floats, then the colour at byte 16, which makes the stride 32.
        s->layouts[0].channels[0] = {0, 0, 0, 4};
        s->layouts[0].channels[2] = {0, 16, 0, 4};
        // Three position floats, then the colour at byte 12, for a stride of 28. Four such
        // vertices take 112 bytes and stay inside the 128-byte buffer.
        s->layouts[1].channels[0] = {0, 0, 0, 3};
        s->layouts[1].channels[2] = {0, 12, 0, 4};
        for (int i = 0; i < 2; ++i)
            s->declarations[i] = d.GetVertexDeclaration(s->layouts[i]);
        for (int i = 0; i < kDraws; ++i)
        {
            Matrix4x4f m;
            // Neighbouring draws get different translations, so a matrix upload is due each time.
            // For example i = 257 moves by 0.07 in x and -0.48 in y.
            m.SetTranslate(Vector3f(float(i % 100) * 0.01f - 0.5f, float(i / 100) * 0.01f - 0.5f, 0.0f));
            s->worlds.push_back(m);
        }
        const uint32_t name = s->program->GetGLName();
        // Looked up once here for the raw loop, which sets both uniforms itself.
        s->mvpLocation = GLES_CALL(d.Api(), glGetUniformLocation, GLuint(name), "glstate_matrix_mvp");
        s->modelViewLocation = GLES_CALL(d.Api(), glGetUniformLocation, GLuint(name), "glstate_matrix_modelview0");
        return s;
    }();
    return scene;
}

void BM_DeviceDrawBuffers(benchmark::State& state)
{
    Scene* s = GetScene();
    if (s->device == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    GfxDeviceGLES& d = *s->device;
    GpuProgramsOfPass pass;
    // The program goes into the vertex slot alone; its source contains both stages.
    pass.programs[kShaderVertex] = s->program;
    pass.parameters[kShaderVertex] = &s->list;
    ChannelAssigns channels;
    static_cast<ProgramVertexInputs&>(channels) = s->inputs;
    VertexStreamSource streams[2];
    // The strides belong to the declarations of the same index, so streams and declarations must
    // be picked with the same i & 1.
    streams[0] = {s->vertices, 32};
    streams[1] = {s->vertices, 28};
    DrawBuffersRange range;
    range.indexCount = 6;
    range.vertexCount = 4;
    // View and projection stay identity and are set once, leaving the world matrix as the one that
    // changes per draw.
    d.SetProjectionMatrix(Matrix4x4f::identity);
    d.SetViewMatrix(Matrix4x4f::identity);
    d.SetShadersThreadable(pass);
    for (auto _ : state)
    {
        for (int i = 0; i < kDraws; ++i)
        {
            d.SetWorldMatrix(s->worlds[size_t(i)]);
            d.DrawBuffers(s->indices, &streams[i & 1], 1, &range, 1, s->declarations[i & 1], channels);
        }
        d.FinishRendering();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

void BM_RawGLDrawElements(benchmark::State& state)
{
    Scene* s = GetScene();
    if (s->device == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    GfxDeviceGLES& d = *s->device;
    const GLFunctionTable& gl = d.Api().Functions();
    d.InvalidateState();
    // Has the device bind its pending render target, since the raw draws below do not pass through
    // the code that would do it.
    d.RenderTargets().ApplyPendingRenderTarget();
    gl.glUseProgram(s->program->GetGLName());
    gl.glBindBuffer(GL_ARRAY_BUFFER, s->vertices->GetGLBufferName());
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s->indices->GetGLBufferName());
    // Position is fed to attribute 0 and colour to attribute 1, so the program's two inputs have
    // to be at those locations.
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    const Matrix4x4f projection = Matrix4x4f::identity;
    for (auto _ : state)
    {
        for (int i = 0; i < kDraws; ++i)
        {
            // The layout of this draw, as a renderer without a cache sets it.
            const VertexChannelsLayout& layout = s->layouts[i & 1];
            const GLsizei stride = (i & 1) ? 28 : 32;
            // The dimension is 4 or 3; with 3, GL supplies w = 1. The null pointer means offset 0
            // in the bound array buffer.
            gl.glVertexAttribPointer(0, layout.channels[0].dimension, GL_FLOAT, GL_FALSE, stride, nullptr);
            gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_TRUE, stride,
                                     reinterpret_cast<const void*>(uintptr_t(layout.channels[2].offset)));
            const Matrix4x4f& world = s->worlds[size_t(i)];
            // Projection is identity, so the product equals world, but the multiplication is still
            // paid for on each draw. The view is identity too, which is why world serves as the
            // model-view matrix.
            const Matrix4x4f mvp = projection * world;
            gl.glUniformMatrix4fv(s->mvpLocation, 1, GL_FALSE, mvp.m_Data);
            gl.glUniformMatrix4fv(s->modelViewLocation, 1, GL_FALSE, world.m_Data);
            // The null pointer makes GL read the six 16-bit indices from the start of the bound
            // element buffer.
            gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        gl.glFinish();
    }
    // The raw calls changed program, buffer and attribute state without the device's knowledge, so
    // its cache must be dropped before it draws again, as it does when repetitions are
    // interleaved.
    d.InvalidateState();
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
}

// Interleaved: run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true.
BENCHMARK(BM_DeviceDrawBuffers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGLDrawElements)->Unit(benchmark::kMillisecond);
