// State switching through the OpenGL ES device against the same GL calls made
// raw on the same Mesa context. A pre-generated sequence of draws, each
// setting blend, depth, stencil and raster state as the render loop does;
// a given share of those sets repeats the state already set. The raw peer
// sends every set in full as an uncached renderer would, the device sends
// only what changes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"

namespace
{
// One draw's states: bit k set picks variant 1 of state kind k
// (0 blend, 1 depth, 2 stencil, 3 raster).
typedef uint8_t Op;

const size_t kDrawCount = 1 << 14;

// Flips each state kind with a chance of 100 - redundantPercent. At 80, rolls 80 to 99 flip, so
// about four sets in five repeat; at 0 every roll flips and the values alternate 15, 0, 15. The
// fixed seed gives both benchmarks the same sequence for the same argument.
std::vector<Op> MakeOps(int redundantPercent)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> percent(0, 99);
    uint8_t current = 0;
    std::vector<Op> ops(kDrawCount);
    for (Op& op : ops)
    {
        for (int kind = 0; kind < 4; ++kind)
            if (percent(rng) >= redundantPercent)
                current ^= uint8_t(1u << kind);
        op = current;
    }
    return ops;
}

// Index 0 and 1 are the two variants a bit of Op chooses between. The descriptions are the input
// from which the device makes the objects below them.
struct States
{
    GfxBlendState blend[2];
    GfxDepthState depth[2];
    GfxStencilState stencil[2];
    GfxRasterState raster[2];
    const DeviceBlendState* blendObject[2];
    const DeviceDepthState* depthObject[2];
    const DeviceStencilState* stencilObject[2];
    const DeviceRasterState* rasterObject[2];
};

// Created once, on the first call. The result may be null, so callers test it before GetStates,
// which uses the device without a check.
GfxDeviceGLES* Device()
{
    static GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
    return device;
}

States& GetStates()
{
    // Variant 0 keeps the descriptions' default values and variant 1 changes some of them. The
    // descriptions are finished before the loop creates the device objects from them.
    static States s = [] {
        States s;
        s.blend[1].targets[0].srcBlend = s.blend[1].targets[0].srcBlendAlpha = 5;
        s.blend[1].targets[0].dstBlend = s.blend[1].targets[0].dstBlendAlpha = 10;
        s.depth[1].depthWrite = 0;
        s.depth[1].depthFunc = 2;
        s.stencil[1].stencilEnable = 1;
        s.stencil[1].stencilFuncFront = s.stencil[1].stencilFuncBack = 3;
        s.raster[1].cullMode = 1;
        s.raster[1].depthBias = 2;
        GfxDeviceGLES* device = Device();
        for (int i = 0; i < 2; ++i)
        {
            s.blendObject[i] = device->CreateBlendState(s.blend[i]);
            s.depthObject[i] = device->CreateDepthState(s.depth[i]);
            s.stencilObject[i] = device->CreateStencilState(s.stencil[i]);
            s.rasterObject[i] = device->CreateRasterState(s.raster[i]);
        }
        return s;
    }();
    return s;
}

void BM_DeviceStateSets(benchmark::State& state)
{
    GfxDeviceGLES* device = Device();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    States& s = GetStates();
    // The sequence is prepared before the timed loop, so random number generation is not measured.
    const std::vector<Op> ops = MakeOps(int(state.range(0)));
    for (auto _ : state)
    {
        for (const Op op : ops)
        {
            // One bit per kind picks the variant. For example op = 10, binary 1010, takes blend 0,
            // depth 1, stencil 0 and raster 1.
            device->SetBlendState(s.blendObject[op & 1]);
            device->SetDepthState(s.depthObject[(op >> 1) & 1]);
            device->SetStencilState(s.stencilObject[(op >> 2) & 1], 1);
            device->SetRasterState(s.rasterObject[(op >> 3) & 1]);
        }
    }
    // Items are single state sets, four per draw, which makes the two benchmarks' rates
    // comparable.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ops.size()) * 4);
}

void BM_RawGLStateSets(benchmark::State& state)
{
    GfxDeviceGLES* device = Device();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    States& s = GetStates();
    // Calling through the function table goes past the device's own state setting, so nothing is
    // filtered out.
    const GLFunctionTable& gl = device->Api().Functions();
    const std::vector<Op> ops = MakeOps(int(state.range(0)));
    for (auto _ : state)
    {
        for (const Op op : ops)
        {
            {
                // The state objects already hold translated GL values, so the raw loop pays for
                // the GL calls and not for translating descriptions.
                const DeviceBlendState* b = s.blendObject[op & 1];
                const uint32_t m = b->key.writeMask;
                // Mask bits 8, 4, 2 and 1 are red, green, blue and alpha. GL takes any nonzero
                // value as true, so the bits need no shifting.
                gl.glColorMask(m & 8, m & 4, m & 2, m & 1);
                if (b->IsPassThrough())
                    gl.glDisable(GL_BLEND);
                else
                {
                    gl.glEnable(GL_BLEND);
                    gl.glBlendFuncSeparate(b->srcColorGL, b->dstColorGL, b->srcAlphaGL, b->dstAlphaGL);
                    gl.glBlendEquationSeparate(b->colorOpGL, b->alphaOpGL);
                }
                gl.glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
            }
            {
                const DeviceDepthState* d = s.depthObject[(op >> 1) & 1];
                // A depthFunc of 0 turns the test off and needs no compare function. The write
                // mask is sent in either case.
                if (d->desc.depthFunc != 0)
                {
                    gl.glEnable(GL_DEPTH_TEST);
                    gl.glDepthFunc(d->funcGL);
                }
                else
                    gl.glDisable(GL_DEPTH_TEST);
                gl.glDepthMask(d->desc.depthWrite);
            }
            {
                const DeviceStencilState* st = s.stencilObject[(op >> 2) & 1];
                st->desc.stencilEnable ? gl.glEnable(GL_STENCIL_TEST) : gl.glDisable(GL_STENCIL_TEST);
                // Functions, operations and masks are sent even when the test is disabled, to keep
                // this a full set. The reference value 1 is the one the device benchmark passes to
                // SetStencilState.
                gl.glStencilFuncSeparate(GL_FRONT, st->funcFrontGL, 1, st->desc.readMask);
                gl.glStencilOpSeparate(GL_FRONT, st->failFrontGL, st->zfailFrontGL, st->passFrontGL);
                gl.glStencilFuncSeparate(GL_BACK, st->funcBackGL, 1, st->desc.readMask);
                gl.glStencilOpSeparate(GL_BACK, st->failBackGL, st->zfailBackGL, st->passBackGL);
                gl.glStencilMask(st->desc.writeMask);
            }
            {
                const DeviceRasterState* r = s.rasterObject[(op >> 3) & 1];
                gl.glEnable(GL_CULL_FACE);
                // Culling is enabled on every draw; variant 1's cullMode of 1 selects front faces,
                // other values back faces.
                gl.glCullFace(r->desc.cullMode == 1 ? GL_FRONT : GL_BACK);
                gl.glPolygonOffset(r->desc.slopeScaledDepthBias, float(r->desc.depthBias));
                // The offset values are sent regardless, but the enable depends on depthBias
                // alone. Variant 1, with a bias of 2, turns it on.
                r->desc.depthBias != 0 ? gl.glEnable(GL_POLYGON_OFFSET_FILL) : gl.glDisable(GL_POLYGON_OFFSET_FILL);
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ops.size()) * 4);
}
}

// Run with 80 percent repeated sets and with none, where each set is a real change and skipping
// repeats can save nothing. Both benchmarks need the same arguments to be compared.
BENCHMARK(BM_DeviceStateSets)->Arg(80)->Arg(0);
BENCHMARK(BM_RawGLStateSets)->Arg(80)->Arg(0);
