// ScheduleRendererCulling over 10,000 renderers (half inside six planes)
// with one and with two job workers, against a plain single-threaded
// TestAABBPlanes loop over the same arrays, in one run; and the per-renderer
// light lists of 1,000 renderers and 32 point lights on two workers:
//   build/bench/SceneCullingBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/RenderLoops/LightCulling.h"
#include "Runtime/RenderLoops/SceneCulling.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
// Both culling benchmarks share one Scene, which GetScene builds on first use: they test the same
// bounds against the same planes, write visible indices into the same array and expect half of the
// renderers, 5,000, to pass. The light-list benchmark builds its own nodes and lights instead. The
// benchmarks that schedule jobs call WithWorkers before their timed loop and NoWorkers after it,
// and within the loop they wait on the fence before they read a result.
const int kRendererCount = 10000;

// The least that makes BaseRenderer concrete: layer 0, no materials and an empty Render, since the
// benchmarks only need renderers for nodes to point at.
class BenchRenderer : public BaseRenderer
{
public:
    BenchRenderer() : BaseRenderer(kRendererTypeDefault) {}
    void Render(int, const ChannelAssigns&) override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    InstanceID GetMaterial(int) const override { return 0; }
    void UpdateTransformInfo() override {}
};

struct Scene
{
    Scene()
    {
        // Together the planes enclose the cube from -100 to 100 on each axis. Inside centres reach
        // at most 90 and the boxes extend 1 further, so they end at 91 and never straddle a face.
        const Plane box[6] = {Plane(1, 0, 0, 100), Plane(-1, 0, 0, 100), Plane(0, 1, 0, 100),
                              Plane(0, -1, 0, 100), Plane(0, 0, 1, 100), Plane(0, 0, -1, 100)};
        for (int i = 0; i < 6; ++i)
            planes[i] = box[i];
        SetCullingPlanes(parameters, planes, 6);
        parameters.cullingMask = ~0u;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> inside(-90.0f, 90.0f), outside(120.0f, 400.0f);
        for (int i = 0; i < kRendererCount; ++i)
        {
            SceneNode node = {};
            node.renderer = &renderer;
            nodes.push_back(node);
            // Every other renderer inside, the rest beyond a random face.
            Vector3f c(inside(random), inside(random), inside(random));
            // Odd renderers cycle through the six faces: i = 1, 3, 5 go beyond +x, +y, +z and i =
            // 7, 9, 11 beyond -x, -y, -z. The pushed coordinate is at least 120 from the centre,
            // so even the near side of the box, at 119, is past the face at 100.
            if (i % 2 == 1)
                c[i / 2 % 3] = (i / 6 % 2 == 0 ? 1.0f : -1.0f) * outside(random);
            bounds.push_back(AABB(c, Vector3f(1, 1, 1)));
        }
        // The pointers are taken only after both vectors are full, because a later push_back could
        // reallocate them. They also point into this object, so a copied Scene would still refer
        // to the first one's arrays.
        parameters.renderers[kCullListDynamic] = {nodes.data(), bounds.data(), nodes.size()};
        indices.resize(nodes.size());
    }
    BenchRenderer renderer;
    Plane planes[6];
    SceneCullingParameters parameters;
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    std::vector<uint32_t> indices;
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

void WithWorkers(int workers)
{
    // The forced count includes the calling thread, so two workers need a count of 3. It is set
    // before the queue is created.
    SetForcedProcessorCount(workers + 1);
    CreateJobQueue("Bench Jobs", "Bench Worker");
}

void NoWorkers()
{
    DestroyJobQueue();
    SetForcedProcessorCount(0);
}

void BM_ScheduleRendererCulling(benchmark::State& state)
{
    Scene& scene = GetScene();
    WithWorkers(int(state.range(0)));
    VisibleIndices visible[kCullListCount];
    visible[kCullListDynamic].indices = scene.indices.data();
    visible[kCullListDynamic].capacity = scene.indices.size();
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleRendererCulling(fence, JobFence(), scene.parameters, visible, false);
        // The jobs fill visible, so its count may be read only once the fence is done.
        SyncFence(fence);
        benchmark::DoNotOptimize(visible[kCullListDynamic].count);
    }
    NoWorkers();
    if (visible[kCullListDynamic].count != size_t(kRendererCount / 2))
        state.SkipWithError("wrong visible count");
}
// Real time is measured because the work runs on job threads, which the CPU time of the
// benchmark's own thread would leave out.
BENCHMARK(BM_ScheduleRendererCulling)->Arg(1)->Arg(2)->ArgName("workers")->UseRealTime();

// The peer: one thread, one box at a time against the six planes.
void BM_PlainTestAABBPlanesLoop(benchmark::State& state)
{
    Scene& scene = GetScene();
    for (auto _ : state)
    {
        size_t count = 0;
        for (size_t i = 0; i < scene.bounds.size(); ++i)
            if (IntersectAABBPlanes(scene.bounds[i], scene.planes, 6))
                scene.indices[count++] = uint32_t(i);
        benchmark::DoNotOptimize(count);
        if (count != size_t(kRendererCount / 2))
            state.SkipWithError("wrong visible count");
    }
}
BENCHMARK(BM_PlainTestAABBPlanesLoop)->UseRealTime();

void BM_RendererLightLists(benchmark::State& state)
{
    WithWorkers(2);
    static BenchRenderer renderers[1000];
    std::vector<VisibleNode> nodes(1000);
    for (int i = 0; i < 1000; ++i)
    {
        VisibleNode& node = nodes[size_t(i)];
        node = VisibleNode();
        node.worldMatrix = Matrix4x4f::identity;
        // Nodes fill a grid 32 wide, so node 33 stands at (1, 0, 1), right on light 1. The lights
        // follow the diagonal with range 6, which leaves corners such as node 31 at (31, 0, 0)
        // without a light in reach.
        node.worldMatrix.SetTranslate(Vector3f(float(i % 32), 0.0f, float(i / 32)));
        node.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
        node.worldAABB = AABB(node.worldMatrix.GetPosition(), Vector3f(0.5f, 0.5f, 0.5f));
        node.renderer = &renderers[i];
    }
    std::vector<RendererLightSource> lights(32);
    for (int l = 0; l < 32; ++l)
    {
        RendererLightSource& light = lights[size_t(l)];
        light.position = Vector3f(float(l), 0.0f, float(l));
        light.range = 6.0f;
        light.boundingSphere = Sphere(light.position, light.range);
        light.worldBounds = AABB(light.position, Vector3f(6, 6, 6));
        light.weight = 1.0f;
    }
    RendererLightSources sources;
    sources.lights = lights.data();
    // Must equal the number of lights in the array, all of which are point lights.
    sources.sectionSizes[kLightSectionPoint] = 32;
    dynamic_array<RendererLightEntry, kMemTempJobAlloc> entries;
    dynamic_array<int32_t, kMemTempJobAlloc> offsets;
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleRendererLightAssignment(fence, 1, nodes.data(), nodes.size(), sources, entries, offsets);
        SyncFence(fence);
        benchmark::DoNotOptimize(entries.size());
    }
    NoWorkers();
}
BENCHMARK(BM_RendererLightLists)->UseRealTime();
}
