// A frame of 5,000 draws with state changes on the OpenGL ES device on Mesa,
// made through the device client and its worker thread against direct calls,
// in the same run: per repetition one frame each way (a fresh device each,
// as one EGL context serves one of them at a time). Reported as medians:
// the main thread's time to issue the frame, and the whole frame until the
// device has finished it; the paired ratios are medians of each
// repetition's own threaded/direct ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLESFactory.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDeviceCreation.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/FastPropertyName.h"

namespace
{
const int kDraws = 5000;

// Both stages share one source and are told apart by the VERTEX and FRAGMENT macros. GLSL wants
// #version ahead of everything else, so a stage's define has to go after that line.
const char* const kSource = "#version 300 es\n#ifdef VERTEX\nin vec4 in_POSITION0;\nin vec4 in_COLOR0;\n"
                            "uniform mat4 glstate_matrix_mvp;\nout vec4 c;\n"
                            "void main() { c = in_COLOR0; gl_Position = glstate_matrix_mvp * in_POSITION0; }\n"
                            "#endif\n#ifdef FRAGMENT\nprecision mediump float;\nin vec4 c;\nout vec4 o;\n"
                            "void main() { o = c; }\n#endif\n";

int SelectedES3() { return 3; }

// Both times are in seconds and count from the same start, so whole includes mainThread.
struct FrameTimes
{
    double mainThread = 0.0;
    double whole = 0.0;
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Creates a device with the given flags, draws two frames and destroys it again. It returns false
// only when no device could be made, and then leaves out untouched.
bool RunFrames(uint32_t flags, FrameTimes& out)
{
    GfxDevice* device = CreateMainGfxDevice(kGfxRendererOpenGLES3x, flags);
    if (device == nullptr)
        return false;
    GfxDevice& d = *device;
    CreateGpuProgramOutput output;
    GpuProgram* program = d.CreateGpuProgram(4, kSource, std::char_traits<char>::length(kSource), output);
    VertexBuffer* vertices = d.CreateVertexBuffer();
    // Four vertices of eight floats, 32 bytes each: a four-float position, then a four-float
    // colour.
    std::vector<float> data(4 * 8, 0.0f);
    const float quad[4][2] = {{-0.01f, -0.01f}, {0.01f, -0.01f}, {0.01f, 0.01f}, {-0.01f, 0.01f}};
    for (int v = 0; v < 4; ++v)
    {
        data[size_t(v) * 8] = quad[v][0];
        data[size_t(v) * 8 + 1] = quad[v][1];
        // Index 3 is the position's w, which must be 1 for the translation in the world matrix to
        // take effect. Index 4 is red; z and the other colour channels stay 0.
        data[size_t(v) * 8 + 3] = 1.0f;
        data[size_t(v) * 8 + 4] = 1.0f;
    }
    d.UpdateBuffer(vertices, 0, 0, data.size() * 4, data.data(), 0);
    IndexBuffer* indices = d.CreateIndexBuffer();
    const uint16_t index[6] = {0, 1, 2, 0, 2, 3};
    d.UpdateBuffer(indices, 0, 0, sizeof(index), index, 0);
    VertexChannelsLayout layout;
    layout.channels[0] = {0, 0, 0, 4};
    // The colour starts 16 bytes into the vertex, right after the four position floats. This must
    // match the way data is filled above.
    layout.channels[2] = {0, 16, 0, 4};
    VertexDeclaration* declaration = d.GetVertexDeclaration(layout);
    GfxBlendState opaque, additive;
    additive.targets[0].dstBlend = 1;
    // The state objects are made before the frames, so the timed part only switches between them.
    const DeviceBlendState* blends[2] = {d.CreateBlendState(opaque), d.CreateBlendState(additive)};
    const DeviceDepthState* depths[2] = {d.CreateDepthState(GfxDepthState{1, 4}), d.CreateDepthState(GfxDepthState{0, 8})};
    GpuProgramsOfPass pass;
    pass.programs[kShaderVertex] = program;
    pass.parameters[kShaderVertex] = output.GetParameters();
    ChannelAssigns channels;
    // The program may report no vertex inputs; channels then keeps its default content.
    if (output.GetVertexInputs() != nullptr)
        static_cast<ProgramVertexInputs&>(channels) = *output.GetVertexInputs();
    std::vector<Matrix4x4f> worlds(kDraws);
    // Lays the quads out in 50 rows of 100, 0.01 apart. Draw 0 sits at (-0.5, -0.5) and draw 4999
    // at (0.49, -0.01). The matrices are computed ahead so that this arithmetic stays out of the
    // frame time.
    for (int i = 0; i < kDraws; ++i)
        worlds[size_t(i)].SetTranslate(Vector3f(float(i % 100) * 0.01f - 0.5f, float(i / 100) * 0.01f - 0.5f, 0.0f));
    const VertexStreamSource stream = {vertices, 32};
    DrawBuffersRange range;
    range.indexCount = 6;
    range.vertexCount = 4;
    // The cast is to a reference, so a device without this interface throws std::bad_cast instead
    // of giving null.
    GfxThreadableDevice& threadable = dynamic_cast<GfxThreadableDevice&>(d);

    // Both frames write to out, so the second one's times replace those of the warm-up.
    for (int frame = 0; frame < 2; ++frame) // the first one warms up
    {
        const auto start = std::chrono::steady_clock::now();
        d.BeginFrame();
        d.SetViewport(RectInt{0, 0, 64, 64});
        d.Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        d.SetProjectionMatrix(Matrix4x4f::identity);
        d.SetViewMatrix(Matrix4x4f::identity);
        threadable.SetShadersThreadable(pass);
        for (int i = 0; i < kDraws; ++i)
        {
            // The state is set every 8 draws, 625 times a frame. Blend alternates each time and
            // depth every second time: draw 8 uses blend 1 with depth 0, draw 16 blend 0 with
            // depth 1, draw 24 both 1, and draw 32 starts over.
            if ((i & 7) == 0)
            {
                d.SetBlendState(blends[(i >> 3) & 1]);
                d.SetDepthState(depths[(i >> 4) & 1]);
            }
            d.SetWorldMatrix(worlds[size_t(i)]);
            d.DrawBuffers(indices, &stream, 1, &range, 1, declaration, channels);
        }
        d.EndFrame();
        // Taken before FinishRendering, so it covers only issuing the calls. With the threaded
        // device, the worker may still be busy at this point.
        const auto issued = std::chrono::steady_clock::now();
        d.FinishRendering();
        const auto finished = std::chrono::steady_clock::now();
        out.mainThread = Seconds(start, issued);
        out.whole = Seconds(start, finished);
    }
    d.DeleteBuffer(vertices);
    d.DeleteBuffer(indices);
    d.DestroyGpuProgram(program);
    // The device must be gone before the function returns, because the next call creates another
    // one that needs the EGL context.
    VELMO_DELETE(device, kMemGfxDevice);
    return true;
}

// Takes the vector by value, so sorting leaves the caller's samples in order. With an even count
// it returns the upper of the two middle values; with none it returns 0.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_FrameOf5000DrawsThreadedVsDirect(benchmark::State& state)
{
    if (!IsFastPropertyNameRegistryCreated())
        InitializeFastPropertyNameRegistry();
    GfxHostServices services = {};
    // The host services, the display size and the factories are all set before RunFrames creates
    // the first device.
    services.getSelectedRenderingAPI = &SelectedES3;
    SetGfxHostServices(&services);
    SetGLESDisplaySize(64, 64);
    RegisterGfxDeviceGLESFactories();
    std::vector<double> directMain, directWhole, threadedMain, threadedWhole, pairedMain, pairedWhole;
    for (auto _ : state)
    {
        FrameTimes direct, threaded;
        // The direct frame runs first, and if its device cannot be made the threaded one is not
        // tried.
        if (!RunFrames(kGfxCreateDirect, direct) || !RunFrames(kGfxCreateThreaded, threaded))
        {
            state.SkipWithError("no OpenGL ES context");
            return;
        }
        directMain.push_back(direct.mainThread);
        directWhole.push_back(direct.whole);
        threadedMain.push_back(threaded.mainThread);
        threadedWhole.push_back(threaded.whole);
        // The two frames of one repetition ran back to back: their ratio
        // shares most of the machine's load of the moment.
        pairedMain.push_back(threaded.mainThread / direct.mainThread);
        pairedWhole.push_back(threaded.whole / direct.whole);
    }
    // A ratio of medians can differ from the median of paired ratios. With direct times 2, 4, 10
    // and threaded times 1, 4, 4, both medians are 4 and their ratio is 1, but the paired ratios
    // 0.5, 1, 0.4 have median 0.5.
    const double dm = Median(directMain), dw = Median(directWhole);
    const double tm = Median(threadedMain), tw = Median(threadedWhole);
    state.counters["direct_main_ms"] = dm * 1e3;
    state.counters["direct_frame_ms"] = dw * 1e3;
    state.counters["threaded_main_ms"] = tm * 1e3;
    state.counters["threaded_frame_ms"] = tw * 1e3;
    state.counters["main_ratio"] = dm > 0 ? tm / dm : 0.0;
    state.counters["frame_ratio"] = dw > 0 ? tw / dw : 0.0;
    state.counters["paired_main_ratio"] = Median(pairedMain);
    state.counters["paired_frame_ratio"] = Median(pairedWhole);
}
}

// The count is fixed because the timed loop also creates and destroys two devices per iteration,
// so the figures to read are the counters, not the benchmark's own time. An odd 21 gives each
// median a true middle sample, the 11th.
BENCHMARK(BM_FrameOf5000DrawsThreadedVsDirect)->Iterations(21)->Unit(benchmark::kMillisecond);
