// Billboards for 100,000 camera-facing particles (unsorted) through the
// renderer's prepare step and geometry job on the recording device, against
// a plain loop writing the same 52-byte quads (corners around the particle
// along the camera's axes, colour, sheet coordinates, normals); and the
// particle sort (keys, sort, reordering of every array) against std::sort of
// the same key pairs alone.
// Run: ParticleRenderBench --benchmark_repetitions=9
//      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraModule.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/Renderer/ParticleSystemRenderer.h"
#include "bench/BenchScreen.h"

namespace
{
// Times billboard building and particle sorting, each against a plain counterpart. The billboard
// pair shares one lazily built World with a camera, a fake graphics device and a filled particle
// system; the engine side goes through the renderer's prepare step, while the plain side reads the
// same particles and camera and writes its own vertex array. The sort pair uses separate particle
// arrays but equal random seeds, so both sort the same sequences of ages. Nothing here steps the
// simulation, so the particle count stays at kParticles.
const size_t kParticles = 100000;

// Overwrites slots 0 to n - 1 with a repeatable cloud: the generator starts from the same seed on
// each call, so all callers in one build get the same particles.
void Fill(ParticleSystemParticles& ps, size_t n)
{
    ps.Resize(n);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-10.0f, 10.0f);
    for (size_t i = 0; i < n; ++i)
    {
        // Positions span -10 to 10 on x and y and 20 to 40 on z.
        ps.position[i] = Vector3f(u(rng), u(rng), u(rng) + 30.0f);
        ps.velocity[i] = Vector3f(0.0f, 1.0f, 0.0f);
        ps.animatedVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
        ps.rotation[i] = 0.0f;
        ps.size[i] = 0.5f;
        ps.color[i] = 0xFF8040FFu;
        ps.randomSeed[i] = uint32_t(i);
        ps.relativeAge[i] = float(i % 100);
        ps.invStartLifetime[i] = 1.0f;
    }
}

// Engine state for the billboard benchmarks. Construction runs from class registration through the
// screen manager and device to the objects, and the later steps use what the earlier ones set up.
struct World
{
    ScopedFakeGfxDevice* device = nullptr;
    Camera* camera = nullptr;
    ParticleSystem* system = nullptr;
    ParticleSystemRenderer* renderer = nullptr;

    World()
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterGameObjectsClassCallbacks();
        RegisterTransformClassCallbacks();
        RegisterBehavioursClassCallbacks();
        RegisterCameraClassCallbacks();
        RegisterMeshesClassCallbacks();
        RegisterRendererClassCallbacks();
        RegisterParticleSystemClassCallbacks();
        RegisterParticleSystemRendererClassCallbacks();
        // The Register calls all come before this one. A class needed by a new benchmark has to be
        // registered above, not after initialization.
        InitializeAllClasses();
        InitializeMessageRegistry();
        PostInitializeAllClasses();
        BuildMessageHandlerTables();
        // The factory has to be in place before CreateScreenManager runs on the next line.
        SetScreenManagerFactory(&MakeBenchScreen);
        CreateScreenManager();
        device = new ScopedFakeGfxDevice();
        device->Get().SetGenericDynamicVBO(true);
        camera = static_cast<Camera*>(ProduceObject(kClassCamera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->ResetToDefaults();
        camera->ResetAspect();
        // The component names form a list ended by nullptr. The renderer is not named, yet it is
        // fetched from this object below, so the setup relies on it arriving together with the
        // particle system.
        GameObject* gameObject = CreateGameObject("Particles", "Transform", "ParticleSystem", nullptr);
        system = static_cast<ParticleSystem*>(gameObject->FindComponentExactClassID(kClassParticleSystem));
        // Emission is off so that the particles written by Fill are the only ones.
        system->GetEmissionModule().enabled = false;
        renderer = static_cast<ParticleSystemRenderer*>(gameObject->FindComponentExactClassID(kClassParticleSystemRenderer));
        Fill(system->GetParticles(), kParticles);
    }
};

World& GetWorld()
{
    // Constructed on the first call, so the global registration runs once however many benchmarks
    // ask for the world.
    static World world;
    return world;
}

void BM_ParticleBillboardsThroughPrepareAndJob(benchmark::State& state)
{
    World& world = GetWorld();
    GfxDevice& device = world.device->Get();
    // PrepareRenderers takes an array and a count, so the single renderer is wrapped in a list of
    // one.
    BaseRenderer* list[1] = {world.renderer};
    for (auto _ : state)
    {
        // Each iteration is a frame of its own: the buffer frame advances, the renderer prepares,
        // and EndGeometryJobFrame closes it. All three are timed. The cast keeps the low 16 bits
        // of the counter, so 65536 becomes 0.
        device.AdvanceDynamicVBOFrame(uint16_t(AdvanceDynamicVBOFrameCounter()));
        ParticleSystemRenderer::PrepareRenderers(list, 1, *world.camera);
        benchmark::DoNotOptimize(world.renderer->GetChunkHandle().vbPtr);
        device.EndGeometryJobFrame();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kParticles));
}

// The members add up to 12 + 12 + 4 + 8 + 16 = 52 bytes. All of them consist of four-byte values,
// so no padding is expected, and the assertion below stops the build if a change alters the amount
// of memory written.
struct PlainVertex
{
    Vector3f position;
    Vector3f normal;
    uint32_t color;
    float uv[2];
    float tangent[4];
};
static_assert(sizeof(PlainVertex) == 52, "the same 52-byte vertex");

// The same quads by a plain loop: corners along the camera's right and up,
// the camera-facing normal, colour, whole-texture coordinates.
void BM_PlainBillboardLoop(benchmark::State& state)
{
    World& world = GetWorld();
    const ParticleSystemParticles& ps = world.system->GetParticles();
    const Matrix4x4f& c2w = world.camera->GetCameraToWorldMatrix();
    // Get takes row, then column, so each vector is one column of the matrix: the camera's x, y
    // and z axes in world space. They are the same for all particles and are read once, before the
    // timing.
    const Vector3f right(c2w.Get(0, 0), c2w.Get(1, 0), c2w.Get(2, 0));
    const Vector3f up(c2w.Get(0, 1), c2w.Get(1, 1), c2w.Get(2, 1));
    const Vector3f back(c2w.Get(0, 2), c2w.Get(1, 2), c2w.Get(2, 2));
    // Four vertices per particle, 20.8 million bytes in all, allocated before the loop so that
    // only the writes are timed.
    std::vector<PlainVertex> out(kParticles * 4);
    // The four tables are read with the same k and must stay in step. Corner 0 is (-1, 1) with
    // coordinates (0, 1), the upper left, and the others follow through upper right, lower right
    // and lower left.
    const float us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
    const float xs[4] = {-1, 1, 1, -1}, ys[4] = {1, 1, -1, -1};
    for (auto _ : state)
    {
        PlainVertex* v = out.data();
        for (size_t i = 0; i < kParticles; ++i)
        {
            // Half the edge length, since the corner factors run from -1 to 1: a size of 0.5 gives
            // corners 0.25 away along each axis.
            const float h = ps.size[i] * 0.5f;
            // v also advances here and is never reset inside a pass, so it ends exactly at the end
            // of the output array.
            for (int k = 0; k < 4; ++k, ++v)
            {
                v->position = ps.position[i] + right * (xs[k] * h) + up * (ys[k] * h);
                v->normal = back;
                v->color = ps.color[i];
                v->uv[0] = us[k];
                v->uv[1] = vs[k];
                v->tangent[0] = us[k];
                v->tangent[1] = vs[k];
                v->tangent[2] = 0.0f;
                v->tangent[3] = 0.0f;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kParticles));
}

// Ages shuffled anew before each sort (outside the timing).
void Shuffle(ParticleSystemParticles& ps, std::mt19937& rng)
{
    std::uniform_real_distribution<float> age(0.0f, 100.0f);
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
        ps.relativeAge[i] = age(rng);
}

void BM_ParticleSortYoungestInFront(benchmark::State& state)
{
    ParticleSystemParticles ps;
    Fill(ps, kParticles);
    std::mt19937 rng(5);
    const Matrix4x4f identity = Matrix4x4f::identity;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Without new ages the second pass would receive already sorted input. Ages are assigned
        // by slot, so the reordering done by the last sort does not change the sequence of keys.
        Shuffle(ps, rng);
        state.ResumeTiming();
        SortParticles(ps, identity, identity, kParticleSortYoungestInFront);
        benchmark::DoNotOptimize(ps.position.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kParticles));
}

void BM_StdSortOfTheSameKeys(benchmark::State& state)
{
    struct Key
    {
        uint32_t index;
        float key;
    };
    ParticleSystemParticles ps;
    Fill(ps, kParticles);
    // The same seed as in the engine sort, so iteration n sorts the same ages in both benchmarks.
    std::mt19937 rng(5);
    std::vector<Key> keys(kParticles);
    for (auto _ : state)
    {
        state.PauseTiming();
        Shuffle(ps, rng);
        state.ResumeTiming();
        // Collecting the keys is part of the timed work, but the particle arrays themselves are
        // never reordered here.
        for (size_t i = 0; i < kParticles; ++i)
            keys[i] = Key{uint32_t(i), ps.relativeAge[i]};
        // Descending by age, so ages 30, 80, 5 become 80, 30, 5 and the youngest comes last.
        // std::sort is not stable, so equal ages may end in either order.
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.key > b.key; });
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kParticles));
}
} // namespace

BENCHMARK(BM_ParticleBillboardsThroughPrepareAndJob)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainBillboardLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleSortYoungestInFront)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortOfTheSameKeys)->Unit(benchmark::kMicrosecond);
