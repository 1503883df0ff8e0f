// Shadow caster culling of 10,000 renderers for a directional light: the
// caster lists built on two job workers against the same work on the
// calling thread (no job queue), in one run:
//   build/bench/ShadowCullingBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/RenderLoops/ShadowCulling.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
const int kRendererCount = 10000;

// The least a concrete renderer needs for culling: it draws nothing, has no materials and sits on
// layer 0, which the scene's all-ones culling mask includes.
class ShadowBenchRenderer : public BaseRenderer
{
public:
    ShadowBenchRenderer() : BaseRenderer(kRendererTypeDefault) {}
    void Render(int, const ChannelAssigns&) override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    InstanceID GetMaterial(int) const override { return 0; }
    void UpdateTransformInfo() override {}
};

struct ShadowBenchScene
{
    ShadowBenchScene()
    {
        renderer.SetShadowCastingMode(kShadowCastingOn);
        ShadowCameraValues camera;
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 1.0f, 0.3f, 200.0f);
        // No view matrix is multiplied in, so the camera sits at the world origin with no
        // rotation.
        camera.worldToClip = projection;
        camera.nearClip = camera.projectionNear = 0.3f;
        camera.farClip = camera.projectionFar = 200.0f;
        QualitySetting quality;
        quality.shadows = 2;
        quality.shadowDistance = 100.0f;
        quality.shadowProjection = 1;
        // Reads the camera and quality values, so it has to follow the assignments above.
        SetupShadowCullData(camera, quality, cullData);
        parameters.cullingMask = ~0u;
        // A fixed seed repeats the same layout from run to run with the same standard library.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> x(-150.0f, 150.0f), y(-20.0f, 60.0f), z(-250.0f, 50.0f);
        for (int i = 0; i < kRendererCount; ++i)
        {
            SceneNode node = {};
            // All nodes share one renderer and differ only in their bounds. They point at a member
            // of this object, so a copied scene would still refer to the original.
            node.renderer = &renderer;
            nodes.push_back(node);
            bounds.push_back(AABB(Vector3f(x(random), y(random), z(random)), Vector3f(1, 1, 1)));
        }
        // The pointers are taken after the loop because push_back may move the storage. Neither
        // vector may grow after this point.
        parameters.renderers[kCullListDynamic] = {nodes.data(), bounds.data(), nodes.size()};
        light.direction = Normalize(Vector3f(0.3f, -1.0f, 0.2f));
    }
    ShadowBenchRenderer renderer;
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    SceneCullingParameters parameters;
    ShadowCullData cullData;
    ShadowCasterLight light;
};

// One scene is built on first use, outside the timed loop, and reused for both worker settings.
ShadowBenchScene& GetShadowBenchScene()
{
    static ShadowBenchScene scene;
    return scene;
}

void BM_CullShadowCasters(benchmark::State& state)
{
    ShadowBenchScene& scene = GetShadowBenchScene();
    const int workers = int(state.range(0));
    if (workers > 0)
    {
        // One more than the worker count, so 2 workers force a count of 3. It is set before the
        // queue is created. With 0 workers this block is skipped and no queue exists.
        SetForcedProcessorCount(workers + 1);
        CreateJobQueue("Bench Jobs", "Bench Worker");
    }
    size_t casters = 0;
    for (auto _ : state)
    {
        ShadowCasterLists lists;
        CullLightShadowCasters(scene.light, scene.cullData, scene.parameters, lists);
        // The count is copied out before the lists are freed. Building and freeing are both timed.
        casters = lists.lists[kCullListDynamic].count;
        FreeShadowCasterLists(lists);
    }
    state.counters["casters"] = double(casters);
    if (workers > 0)
    {
        // Both runs share a process and may be interleaved, so the queue and the forced count must
        // be undone here; otherwise the run with 0 workers would no longer be free of a job queue.
        DestroyJobQueue();
        SetForcedProcessorCount(0);
    }
}
// Wall-clock time is used because the default CPU time covers the calling thread and would miss
// work done on the workers.
BENCHMARK(BM_CullShadowCasters)->Arg(0)->Arg(2)->ArgName("workers")->UseRealTime();
}
