// 10,000 global vector commands run through the command-buffer interpreter,
// against the same 10,000 SetVector calls on the global property sheet, on
// the recording fake device:
//   build/bench/CommandBufferBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/RenderLoops/RenderingCommandBuffer.h"
#include "Runtime/RenderLoops/Tests/Support/CommandBufferTestWriter.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Commands recorded in the buffer and direct calls made per iteration. Both benchmarks report this
// many items per pass, so their items per second compare directly.
const int kCommandCount = 10000;
// Names are reused in turn: 10,000 is 156 rounds of 64 plus 16, so the first 16 names are set 157
// times a pass and the rest 156.
const int kNameCount = 64;

struct Setup
{
    Setup()
    {
        PrepareRenderLoopTestProcess();
        device = std::make_unique<ScopedFakeGfxDevice>();
        for (int i = 0; i < kNameCount; ++i)
            names.push_back(FastPropertyName::IndexOf(("_BenchVector" + std::to_string(i)).c_str()));
        CommandBufferTestWriter writer;
        for (int i = 0; i < kCommandCount; ++i)
            writer.SetGlobalVector(names[size_t(i % kNameCount)], float(i), 1.0f, 2.0f, 3.0f);
        buffer = new RenderingCommandBuffer("Bench");
        buffer->SetData(writer.bytes.data(), writer.bytes.size());
    }
    std::unique_ptr<ScopedFakeGfxDevice> device;
    std::vector<int32_t> names;
    RenderingCommandBuffer* buffer = nullptr;
};

Setup& GetSetup()
{
    // Built by whichever benchmark runs first, before its timed loop starts, and then shared, so
    // recording the commands is never measured.
    static Setup setup;
    return setup;
}

void BM_CommandBufferSetGlobalVector(benchmark::State& state)
{
    Setup& setup = GetSetup();
    ShaderPassContext& context = GetShaderPassContext();
    for (auto _ : state)
    {
        setup.buffer->Execute(context);
        // Makes the compiler treat memory as read here, so the property writes of this pass can't
        // be dropped or merged with those of the next.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCommandCount);
}
BENCHMARK(BM_CommandBufferSetGlobalVector);

void BM_DirectSetVector(benchmark::State& state)
{
    Setup& setup = GetSetup();
    ShaderPassContext& context = GetShaderPassContext();
    for (auto _ : state)
    {
        // Repeats the recorded sequence exactly, with the same name order and the same values, so
        // the two runs differ in how the calls are issued and not in the data.
        for (int i = 0; i < kCommandCount; ++i)
            context.properties.SetVector(setup.names[size_t(i % kNameCount)], Vector4f(float(i), 1.0f, 2.0f, 3.0f),
                                         false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCommandCount);
}
BENCHMARK(BM_DirectSetVector);
} // namespace
