// A frame of 1,000 objects (10 materials, one directional and four point
// lights: a base pass and four additive passes each) through DoRenderLoop,
// against the same draws issued straight to the device (pass on material
// change, matrix, draw), on the recording fake device; against the floor of
// the stages the forward path cannot skip (node queues, light blocks and pass
// records, the parallel record sort, then those direct draws); and the parallel
// introsort of the pass records against std::sort, 1k to 100k records:
//   build/bench/RenderLoopBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/CountingBenchRenderer.h"
#include "Runtime/Base/CurrentThread.h"
#include "bench/ForwardBenchScene.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/IntroSort.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
const int kObjectCount = 1000;
const int kMaterialCount = 10;
const int kPointLights = 4;

ActiveLight g_Directional;
ActiveLight g_Points[kPointLights];

void SelectBenchLights(const ForwardLightSelectionInput& input, ForwardLightStorage& storage)
{
    AppendTestLightBlock(input, storage, &g_Directional, g_Points, kPointLights);
}

int32_t g_LightColor = -1;
void SetupBenchLight(const ActiveLight& light, float fade, ShaderPassContext& context)
{
    const float value = float(&light - g_Points) * fade;
    context.properties.SetVector(g_LightColor, Vector4f(value, value, value, 1.0f), false);
}

// The scene kit, set up once for the process.
class Scene : public RenderLoopTest
{
public:
    void TestBody() override {}

    void Build()
    {
        PrepareRenderLoopTestProcess();
        SetUp();
        g_LightColor = FastPropertyName::IndexOf("_LightColor0");
        GetRenderLoopServices().executeCameraHook = nullptr;
        InstallTestLightServices(&SelectBenchLights, [](const ForwardLightsBlock&, ShaderPassContext&) {},
                                 &SetupBenchLight);
        Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase") + TestPassSource("ForwardAdd", "Off"));
        for (int m = 0; m < kMaterialCount; ++m)
            materials.push_back(MakeMaterial(shader));
        AddForwardBenchObjects(*m_Results, renderers, materials, kObjectCount, 30.0f, 0.5f);
        peer.Build(*shader, kMaterialCount, kObjectCount);
    }

    void RunLoop() { DoRenderLoop(*m_Loop, 1, *m_Results, nullptr, false); }

    // The stages the forward path cannot skip, each made by its plain calls:
    // the node queues, one light block and the pass records per node, the
    // parallel sort of the records (on their packed keys), then the direct draws. Only the loop's
    // per-record state comparison and batching are left out.
    void RunStages()
    {
        PrepareRenderLoop(*m_Loop, false, false);
        BuildRenderLoopNodeQueues(*m_Loop, *m_Results);
        RenderLoopNodeQueue& queue = m_Loop->opaqueQueue;
        ForwardLightStorage storage;
        storage.reserve(queue.size() * 160);
        dynamic_array<int32_t, kMemTempJobAlloc> offsets(queue.size());
        dynamic_array<ForwardPassRecord, kMemTempJobAlloc> records;
        records.reserve(queue.size() * 2);
        const Prismal::SubShader& subShader = materials[0]->GetShader()->GetRuntimeShader()->GetSubShader(0);
        for (size_t i = 0; i < queue.size(); ++i)
        {
            ForwardLightSelectionInput input;
            input.results = m_Results.get();
            input.node = queue[i].visibleRenderer;
            input.ambientSH = nullptr;
            input.pixelLightCount = 4;
            input.vertexLit = false;
            input.allowAdditive = true;
            offsets[i] = int32_t(storage.size());
            SelectBenchLights(input, storage);
            for (int p = 0; p < 2; ++p)
            {
                Prismal::Pass* pass = subShader.GetPass(p);
                const uint32_t flags = uint32_t(p) | uint32_t(pass->GetLightMode()) << kForwardRecordLightModeShift |
                                       kForwardRecordMultiPass | (p == 0 ? kForwardRecordFirstPass : 0u);
                records.push_back(ForwardPassRecord{pass, int32_t(i), flags});
            }
        }
        dynamic_array<ForwardOpaqueSortKey, kMemTempJobAlloc> keys(queue.size());
        for (size_t i = 0; i < queue.size(); ++i)
            keys[i] = MakeForwardOpaqueSortKey(queue[i], true);
        JobFence fence;
        // Waited for right below on this thread, so the join runs in that wait.
        ParallelIntroSort(fence, records.data(), records.size(), CompareForwardOpaque{keys.data()},
                          kIntroSortNintherThreshold, nullptr, IsMainThread() ? kJobModeMainThread : kJobModeQueued);
        SyncFence(fence);
        RunDirect();
    }

    void RunDirect()
    {
        GetGfxDevice().SetViewMatrix(m_Camera->GetWorldToViewMatrix());
        peer.Issue(*m_Results, materials, g_Points, kPointLights, &SetupBenchLight);
    }

    std::vector<Material*> materials;
    std::vector<std::unique_ptr<CountingBenchRenderer>> renderers;
    ForwardBenchPeer peer;
};

Scene& GetScene()
{
    static Scene* scene = [] {
        Scene* made = new Scene();
        made->Build();
        return made;
    }();
    return *scene;
}

void BM_FrameThroughDoRenderLoop(benchmark::State& state)
{
    Scene& scene = GetScene();
    RunCountedFrames(state, "draws", [&] { scene.RunLoop(); });
}
BENCHMARK(BM_FrameThroughDoRenderLoop)->Unit(benchmark::kMicrosecond);

void BM_FrameDirectToDevice(benchmark::State& state)
{
    Scene& scene = GetScene();
    RunCountedFrames(state, "draws", [&] { scene.RunDirect(); });
}
BENCHMARK(BM_FrameDirectToDevice)->Unit(benchmark::kMicrosecond);

void BM_FrameStagesFloor(benchmark::State& state)
{
    Scene& scene = GetScene();
    RunCountedFrames(state, "draws", [&] { scene.RunStages(); });
}
BENCHMARK(BM_FrameStagesFloor)->Unit(benchmark::kMicrosecond);

struct SortRecord
{
    uint64_t key;
    uint64_t payload;
};
struct SortLess
{
    bool operator()(const SortRecord& a, const SortRecord& b) const { return a.key < b.key; }
};

std::vector<SortRecord> Shuffled(size_t count)
{
    std::vector<SortRecord> records(count);
    std::mt19937_64 random(count);
    for (size_t i = 0; i < count; ++i)
        records[i] = SortRecord{random(), i};
    return records;
}

void BM_ParallelIntroSort(benchmark::State& state)
{
    GetScene(); // the job queue
    const std::vector<SortRecord> source = Shuffled(size_t(state.range(0)));
    std::vector<SortRecord> records;
    for (auto _ : state)
    {
        state.PauseTiming();
        records = source;
        state.ResumeTiming();
        JobFence fence;
        ParallelIntroSort(fence, records.data(), records.size(), SortLess());
        SyncFence(fence);
    }
}
BENCHMARK(BM_ParallelIntroSort)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_StdSort(benchmark::State& state)
{
    const std::vector<SortRecord> source = Shuffled(size_t(state.range(0)));
    std::vector<SortRecord> records;
    for (auto _ : state)
    {
        state.PauseTiming();
        records = source;
        state.ResumeTiming();
        std::sort(records.begin(), records.end(), SortLess());
    }
}
BENCHMARK(BM_StdSort)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
}
