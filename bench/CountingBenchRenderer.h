#pragma once
// A renderer of one material that only counts its draws, for the render-loop
// benchmarks run on the recording device.
#include "Runtime/Camera/BaseRenderer.h"

// Draws of every counting renderer since the count was last reset.
inline int g_BenchDraws = 0;

class CountingBenchRenderer : public BaseRenderer
{
public:
    CountingBenchRenderer() : BaseRenderer(kRendererTypeDefault) {}
    void Render(int, const ChannelAssigns&) override { ++g_BenchDraws; }
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    InstanceID GetMaterial(int) const override { return material; }
    void UpdateTransformInfo() override {}
    InstanceID material = 0;
};

#include <benchmark/benchmark.h>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"

// One frame per iteration on the recording device, whose recorded calls are
// dropped after each; the draws of the last frame go into the counter named.
template<class Frame>
void RunCountedFrames(benchmark::State& state, const char* counter, Frame frame)
{
    for (auto _ : state)
    {
        g_BenchDraws = 0;
        frame();
        static_cast<FakeGfxDevice&>(GetGfxDevice()).ClearCalls();
    }
    state.counters[counter] = g_BenchDraws;
}
