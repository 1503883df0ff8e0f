// BatchRenderer::Add over 10,000 batchable instances whose pass changes every
// 64, then Flush, on the recording fake device, against a plain loop that
// appends the same entries to a std::vector and hands each run of one pass to
// the same batched draw. Both draw through one registered batched draw that
// only counts entries, so the difference is the collecting.
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/RenderLoops/BatchRenderer.h"

namespace
{
// Feeds the same instance sequence to BatchRenderer and to a hand-kept vector. Each benchmark
// builds its own Scene, which installs the fake device and registers CountBatch for mesh renderers
// until it is destroyed. Both loops choose the pass by (i / kRun) % kPasses, giving 157 runs, the
// last of only 16 instances.
const int kInstances = 10000;
const int kRun = 64;
const int kPasses = 4;

// Never reset: it grows across iterations and benchmarks, and serves only as a visible result.
int64_t g_Drawn = 0;

void CountBatch(const BatchDrawRequest& request, const ChannelAssigns&)
{
    g_Drawn += request.count;
}

class BenchRenderer : public BaseRenderer
{
public:
    BenchRenderer() : BaseRenderer(kRendererTypeMesh) {}
    // Counts one, so an instance drawn singly would still be tallied.
    void Render(int, const ChannelAssigns&) override { ++g_Drawn; }
    bool SupportsRenderMultiple() const override { return true; }
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    InstanceID GetMaterial(int) const override { return 0; }
    void UpdateTransformInfo() override {}
};

struct Scene
{
    ScopedFakeGfxDevice device;
    ChannelAssigns channels[kPasses];
    AppliedPass passes[kPasses];
    std::vector<BenchRenderer> renderers;
    Scene() : renderers(kInstances)
    {
        // Each pass points into this Scene's own channels array, so a copied Scene would still
        // refer to the original.
        for (int i = 0; i < kPasses; ++i)
            passes[i] = AppliedPass{&channels[i], kAppliedPassAllowsBatching};
        SetBatchedDrawFunction(kRendererTypeMesh, &CountBatch);
    }
    ~Scene() { SetBatchedDrawFunction(kRendererTypeMesh, nullptr); }
};

void BM_BatchRendererAdd(benchmark::State& state)
{
    Scene scene;
    BatchRenderer batch;
    for (auto _ : state)
    {
        for (int i = 0; i < kInstances; ++i)
        {
            BenchRenderer& r = scene.renderers[size_t(i)];
            batch.Add(&r, r.GetWorldMatrix(), r.GetTransformType(), 0, scene.passes[(i / kRun) % kPasses]);
        }
        batch.Flush();
    }
    benchmark::DoNotOptimize(g_Drawn);
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_PlainVectorRuns(benchmark::State& state)
{
    Scene scene;
    std::vector<BatchEntry> entries;
    // Twice the run length, so push_back never reallocates.
    entries.reserve(128);
    for (auto _ : state)
    {
        const AppliedPass* current = nullptr;
        auto flush = [&]() {
            // The test also guards the first pass change, when current is still null.
            if (!entries.empty())
                CountBatch(BatchDrawRequest{entries.data(), int32_t(entries.size()), true, nullptr}, *current->channels);
            entries.clear();
        };
        for (int i = 0; i < kInstances; ++i)
        {
            const AppliedPass& pass = scene.passes[(i / kRun) % kPasses];
            if (&pass != current)
            {
                // Must come before current changes, because flush reads the channels of the run
                // being closed.
                flush();
                current = &pass;
            }
            BenchRenderer& r = scene.renderers[size_t(i)];
            entries.push_back(BatchEntry{r.GetWorldMatrix(), &r, -1, 0, r.GetTransformType()});
        }
        // Draws the final run, which no pass change closes.
        flush();
    }
    benchmark::DoNotOptimize(g_Drawn);
    state.SetItemsProcessed(state.iterations() * kInstances);
}
} // namespace

BENCHMARK(BM_BatchRendererAdd);
BENCHMARK(BM_PlainVectorRuns);
