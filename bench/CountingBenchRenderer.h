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
