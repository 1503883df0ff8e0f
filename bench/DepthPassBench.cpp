// The depth pass over a render-loop queue of 5,000 nodes of 20 materials
// (records with snapshots, parallel sort, execution on the device's
// asynchronous entry), against std::sort of the same keys and a plain loop
// that applies the caster pass when the material changes and draws, on the
// recording fake device:
//   build/bench/DepthPassBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "bench/CountingBenchRenderer.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/RenderLoops/DepthPass.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// The benchmarks share one scene, built by the first GetScene call and kept for the whole process.
// Build fills the render-loop queue and makes a sort key for each queued node, so the plain loop
// starts from ready keys while the depth pass makes its own records in each run. RunPass and
// RunPeer are the two frames to compare, and the diagnostic runs time the part of each that comes
// before drawing.
const int kNodeCount = 5000;
const int kMaterialCount = 20;

struct PeerRecord
{
    uint32_t key;
    int32_t node;
};

// Borrows the test fixture's camera, loop and cull results outside a test runner, so Build calls
// SetUp by hand and TestBody is there just to make the class concrete.
class DepthScene : public RenderLoopTest
{
public:
    void TestBody() override {}

    void Build()
    {
        PrepareRenderLoopTestProcess();
        SetUp();
        GetRenderLoopServices().executeCameraHook = nullptr;
        InstallRenderNodeMaterialServices();
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        shader = MakeShaderWithPasses(TestPassSource(nullptr) + TestPassSource("SHADOWCASTER", "Front"));
        for (int m = 0; m < kMaterialCount; ++m)
            materials.push_back(MakeMaterial(shader));
        std::mt19937 random(5);
        std::uniform_real_distribution<float> spread(-20.0f, 20.0f);
        for (int i = 0; i < kNodeCount; ++i)
        {
            renderers.push_back(std::make_unique<CountingBenchRenderer>());
            // Materials go round in turn: nodes 0, 20 and 40 share the first one, which gives 250
            // nodes a material and no two neighbours alike before sorting.
            renderers.back()->material = materials[size_t(i % kMaterialCount)]->GetInstanceID();
            VisibleNode node;
            node.worldMatrix.SetIdentity();
            node.worldMatrix.SetPosition(Vector3f(spread(random), spread(random), 30.0f + spread(random)));
            node.worldAABB = AABB(node.worldMatrix.GetPosition(), Vector3f(0.5f, 0.5f, 0.5f));
            node.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
            node.transformType = 0;
            // The node keeps a raw pointer, which stays valid while the vector grows because each
            // renderer has its own heap allocation.
            node.renderer = renderers.back().get();
            node.lodFade = 0.0f;
            m_Results->nodes.push_back(node);
        }
        PrepareRenderLoop(*m_Loop, false, false);
        BuildRenderLoopNodeQueues(*m_Loop, *m_Results);
        int passIndex = 0;
        casterPass = shader->GetShadowCasterPassForSubShader(0, passIndex);
        for (size_t i = 0; i < m_Loop->opaqueQueue.size(); ++i)
        {
            const RenderLoopNode& node = m_Loop->opaqueQueue[i];
            // The index is right only while opaqueQueue keeps its present order, so the keys must
            // be made after the queue and made again if it changes.
            keys.push_back(PeerRecord{MakeDepthPassRecordKey(0, 0, node.sortDistance, node.material->GetInstanceID()),
                                      int32_t(i)});
        }
    }

    void RunPass() { RenderDepthPassForQueue(m_Loop->opaqueQueue, DepthPassReplacement(), 0, GetShaderPassContext()); }

    // Diagnostics: the block's building (snapshots or live objects, records,
    // sort) and its release without drawing; the peer's sort alone.
    void RunBuildOnly()
    {
        // Nothing executes this block, so it is released here by hand, after its records have been
        // read.
        DepthPass* block = BuildDepthPass(nullptr, 0, &m_Loop->opaqueQueue, DepthPassReplacement(), 0,
                                          GetShaderPassContext());
        benchmark::DoNotOptimize(block->records.data());
        GetGfxDevice().ReleaseAsyncCommandArg(block);
    }
    void RunLiveBuildOnly()
    {
        DepthPass* block = BuildDepthPass(nullptr, 0, &m_Loop->opaqueQueue, DepthPassReplacement(), 0,
                                          GetShaderPassContext(), true);
        benchmark::DoNotOptimize(block->records.data());
        GetGfxDevice().ReleaseAsyncCommandArg(block);
    }
    void RunPeerSortOnly()
    {
        // std::sort works in place, so each run needs a fresh copy; without it, later runs would
        // sort records already in order. The copy is part of the measured time.
        records = keys;
        std::sort(records.begin(), records.end(),
                  [](const PeerRecord& a, const PeerRecord& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(records.data());
    }

    void RunPeer()
    {
        records = keys;
        std::sort(records.begin(), records.end(),
                  [](const PeerRecord& a, const PeerRecord& b) { return a.key < b.key; });
        GfxDevice& device = GetGfxDevice();
        ShaderPassContext& context = GetShaderPassContext();
        device.SetViewMatrix(m_Camera->GetWorldToViewMatrix());
        ChannelAssigns channels;
        // Starting from null makes the first record apply its pass. After that only a change of
        // material does: records with materials A, A, B, A apply three times and draw four.
        Material* current = nullptr;
        for (const PeerRecord& record : records)
        {
            const RenderLoopNode& node = m_Loop->opaqueQueue[size_t(record.node)];
            if (node.material != current)
            {
                // Only the ProgramVertexInputs part of channels is overwritten, and it serves the
                // following nodes of the same material too, so channels must live outside the
                // loop.
                static_cast<ProgramVertexInputs&>(channels) = *node.material->ApplyPass(casterPass, context, shader, 1);
                current = node.material;
            }
            const VisibleNode& visible = *node.visibleRenderer;
            device.SetWorldMatrixAndType(visible.worldMatrix, visible.transformType);
            visible.renderer->Render(node.subsetIndex, channels);
        }
    }

    Shader* shader = nullptr;
    Prismal::Pass* casterPass = nullptr;
    std::vector<Material*> materials;
    std::vector<std::unique_ptr<CountingBenchRenderer>> renderers;
    std::vector<PeerRecord> keys;
    std::vector<PeerRecord> records;
};

DepthScene& GetScene()
{
    // Set once, by the first caller; the scene is never deleted, so its destructor does not run at
    // process exit.
    static DepthScene* scene = [] {
        DepthScene* made = new DepthScene();
        made->Build();
        return made;
    }();
    return *scene;
}

void BM_RenderDepthPassForQueue(benchmark::State& state)
{
    DepthScene& scene = GetScene();
    RunCountedFrames(state, "draws", [&] { scene.RunPass(); });
}
BENCHMARK(BM_RenderDepthPassForQueue)->Unit(benchmark::kMicrosecond);

void BM_StdSortAndPlainDrawLoop(benchmark::State& state)
{
    DepthScene& scene = GetScene();
    RunCountedFrames(state, "draws", [&] { scene.RunPeer(); });
}
BENCHMARK(BM_StdSortAndPlainDrawLoop)->Unit(benchmark::kMicrosecond);

void BM_DiagnosticDepthPassBuildOnly(benchmark::State& state)
{
    DepthScene& scene = GetScene();
    for (auto _ : state)
        scene.RunBuildOnly();
}
BENCHMARK(BM_DiagnosticDepthPassBuildOnly)->Unit(benchmark::kMicrosecond);

void BM_DiagnosticDepthPassLiveBuildOnly(benchmark::State& state)
{
    DepthScene& scene = GetScene();
    for (auto _ : state)
        scene.RunLiveBuildOnly();
}
BENCHMARK(BM_DiagnosticDepthPassLiveBuildOnly)->Unit(benchmark::kMicrosecond);

// Times the copy of the keys as well as the sort, as RunPeer does, so what RunPeer takes beyond
// this is state setting and draws.
void BM_DiagnosticPeerSortOnly(benchmark::State& state)
{
    DepthScene& scene = GetScene();
    for (auto _ : state)
        scene.RunPeerSortOnly();
}
BENCHMARK(BM_DiagnosticPeerSortOnly)->Unit(benchmark::kMicrosecond);
} // namespace
