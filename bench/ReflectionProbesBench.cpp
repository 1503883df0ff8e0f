// Reflection-probe choice per renderer against a plain two-largest-overlaps
// loop, and the halo vertex fill on job workers against one thread.
//
// Run: build/bench/ReflectionProbesBench --benchmark_repetitions=9
//      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <algorithm>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
// Compares the engine's probe choice and halo fill with plain single-threaded loops over the same
// inputs. The scenes are drawn from generators with fixed seeds, so repeated runs of one build
// measure the same boxes and halos. Both probe cases share one static scene, and the plain one
// takes its probe boxes from the manager itself. The worker case also sets up and takes down
// global state, the job queue and the forced processor count, around its loop.
constexpr int kRendererCount = 10000;
constexpr int kProbeCount = 64;
constexpr int kHaloCount = 4096;

// Probes and renderers spread over a wide, flat area: x and z reach 100 either way, y only 10. The
// probes are declared before the manager, which is given their addresses, so the manager is
// destroyed first.
struct ProbeScene
{
    ProbeScene()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> position(-100.0f, 100.0f);
        std::uniform_real_distribution<float> size(10.0f, 60.0f);
        std::uniform_real_distribution<float> small(0.5f, 4.0f);
        // Sized before any address is handed out; growing the vector later would move the probes
        // and leave those addresses dangling.
        probes.resize(kProbeCount);
        for (ReflectionProbe& probe : probes)
        {
            probe.position = Vector3f(position(random), position(random) * 0.1f, position(random));
            probe.boxSize = Vector3f(size(random), size(random), size(random));
            manager.AddProbe(&probe);
        }
        // Comes after all probes are added and before either case queries the manager.
        manager.RebuildProbeData();
        for (int i = 0; i < kRendererCount; ++i)
            boxes.push_back(AABB(Vector3f(position(random), position(random) * 0.1f, position(random)),
                                 Vector3f(small(random), small(random), small(random))));
    }
    std::vector<ReflectionProbe> probes;
    ReflectionProbes manager;
    std::vector<AABB> boxes;
};

ProbeScene& GetProbeScene()
{
    static ProbeScene scene;
    return scene;
}

void BM_GetBlendInfo(benchmark::State& state)
{
    ProbeScene& scene = GetProbeScene();
    ReflectionProbeBlendInfo info;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const AABB& box : scene.boxes)
        {
            scene.manager.GetBlendInfo(box, nullptr, 1, info);
            // Adding up the weights gives each query a result that is used, so the compiler can't
            // discard the work.
            sum += info.weight;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_GetBlendInfo)->UseRealTime();

// The peer: every probe box against the renderer box, keeping the two
// largest overlaps.
void BM_PlainTwoLargestOverlaps(benchmark::State& state)
{
    ProbeScene& scene = GetProbeScene();
    const dynamic_array<AABB>& probeBoxes = scene.manager.GetCubeBounds();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const AABB& box : scene.boxes)
        {
            const Vector3f bMin = box.GetMin(), bMax = box.GetMax();
            // -1 lies below any real volume, so boxes that only touch, with volume 0, still count
            // as overlapping.
            float best[2] = {-1.0f, -1.0f};
            int index[2] = {-1, -1};
            for (size_t p = 0; p < probeBoxes.size(); ++p)
            {
                const Vector3f pMin = probeBoxes[p].GetMin(), pMax = probeBoxes[p].GetMax();
                float volume = 1.0f;
                // Multiplies the overlap lengths of the three axes and stops at the first gap.
                // Lengths 2, 3 and 4 give 24; with 2 and -1 the volume becomes -1, which beats
                // neither starting value, so the probe is passed over.
                for (int axis = 0; axis < 3 && volume >= 0.0f; ++axis)
                {
                    const float size = std::min(bMax[axis], pMax[axis]) - std::max(bMin[axis], pMin[axis]);
                    volume = size < 0.0f ? -1.0f : volume * size;
                }
                if (volume > best[0])
                {
                    // The old largest has to move to second place before it is overwritten. On a
                    // tie the earlier probe stays first.
                    best[1] = best[0], index[1] = index[0];
                    best[0] = volume, index[0] = int(p);
                }
                else if (volume > best[1])
                    best[1] = volume, index[1] = int(p);
            }
            if (index[0] >= 0)
                sum += index[1] >= 0 ? best[0] / (best[0] + best[1]) : 1.0f;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainTwoLargestOverlaps)->UseRealTime();

struct HaloScene
{
    HaloScene()
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> position(-50.0f, 50.0f);
        for (int i = 0; i < kHaloCount; ++i)
        {
            Halo halo = {};
            // z runs from -1 to -51, so the halos all lie on the negative side, at least one unit
            // from the origin.
            halo.viewPosition = Vector3f(position(random), position(random), -1.0f - std::abs(position(random)));
            halo.size = 1.5f;
            halo.color = ColorRGBA32(255, 200, 100, 255);
            halos.push_back(halo);
        }
        // Room for all the vertices, allocated ahead so that the single-thread fill times no
        // allocation.
        vertices.resize(size_t(kHaloCount) * kHaloVerticesPerHalo * kHaloVertexSize);
    }
    std::vector<Halo> halos;
    std::vector<uint8_t> vertices;
};

HaloScene& GetHaloScene()
{
    static HaloScene scene;
    return scene;
}

// The halo manager's fill: geometry jobs of 64 halos on the device, grouped
// in one lane per thread, into the dynamic buffer (over CPU memory here).
void BM_HaloFillOnWorkers(benchmark::State& state)
{
    HaloScene& scene = GetHaloScene();
    ResetGraphicsCapabilities();
    // Set before the job queue is created, so that the queue can take it into account. One
    // processor is added for the calling thread: 2 workers need a count of 3.
    SetForcedProcessorCount(int(state.range(0)) + 1);
    CreateJobQueue("Bench Jobs", "Bench Worker");
    {
        // The inner scope destroys the device while the job queue still exists.
        FakeGfxDevice device;
        device.SetGenericDynamicVBO(true);
        for (auto _ : state)
        {
            DynamicVBOChunkHandle chunk;
            FillHalosOnGeometryJobs(device, scene.halos.data(), kHaloCount, true, chunk);
            benchmark::DoNotOptimize(chunk.vbPtr);
            // Ends the job frame and then moves the dynamic buffer on, once per fill, so each pass
            // stands for one rendered frame.
            device.EndGeometryJobFrame();
            device.AdvanceDynamicVBOFrame(uint16_t(AdvanceDynamicVBOFrameCounter()));
        }
    }
    DestroyJobQueue();
    // Takes the forced count back, so it doesn't carry over into later benchmarks.
    SetForcedProcessorCount(0);
}
// Measured in wall time, since the calling thread's CPU time would leave out the work done on the
// workers.
BENCHMARK(BM_HaloFillOnWorkers)->Arg(2)->ArgName("workers")->UseRealTime();

// The peer: the same vertices filled on one thread.
void BM_HaloFillSingleThread(benchmark::State& state)
{
    HaloScene& scene = GetHaloScene();
    for (auto _ : state)
    {
        FillHaloVertices(scene.halos.data(), kHaloCount, true, scene.vertices.data());
        benchmark::DoNotOptimize(scene.vertices.data());
    }
}
BENCHMARK(BM_HaloFillSingleThread)->UseRealTime();
} // namespace
