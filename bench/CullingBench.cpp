// Camera::Cull of 10,000 renderers, 1,000 of them moved every frame (dirty
// bounds, the stand-in scene cull, the merge into visible nodes and the
// visibility notifications), against a plain single-threaded sphere-frustum
// loop over the same bounds, in one run, with the job system on 2 cores:
//   build/bench/CullingBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/BenchScreen.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraModule.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Frustum.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
const int kRendererCount = 10000;
const int kMovedPerFrame = 1000;
// The ID ties three places together: the registration, the virtual class query and the component
// lookup in World. It must not collide with the ID of a registered engine class.
const ClassID kClassBenchRenderer = 315;

// A renderer that draws nothing, so that only the culling side has a cost. Its local box has half
// extents of 0.5, and the plain loop derives its sphere radius from the same numbers; change them
// together.
class BenchRenderer final : public Renderer
{
public:
    static constexpr bool kIsAbstract = false;
    explicit BenchRenderer(MemoryLabel label) : Renderer(label, kRendererTypeMesh) {}
    ClassID GetClassIDVirtual() const override { return kClassBenchRenderer; }
    void Render(int, const ChannelAssigns&) override {}
    void UpdateLocalAABB() override { m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)); }
};

void InitializeBenchClasses()
{
    RegisterClass(kClassBenchRenderer, kClassRenderer, "BenchRenderer", int32_t(sizeof(BenchRenderer)),
                  &ProduceObjectOfClass<BenchRenderer>, false);
}

// Fits the static update function to the hook table in World, where it fills the second slot and
// the other slots stay null.
void UpdatePending(bool includeDeferred)
{
    Renderer::UpdatePendingRenderers(includeDeferred);
}

// The scene both benchmarks share. The constructor brings up the engine classes, managers and job
// queue in dependency order, then creates the camera and the renderers. It is meant to be built
// once per process, through GetWorld.
struct World
{
    std::vector<Transform*> transforms;
    std::vector<Vector3f> positions;
    Camera* camera = nullptr;
    // The fixed seed gives the same start positions and the same sequence of steps in every run.
    std::mt19937 rng{7};
    // Cursor of the round robin in MoveSome. It carries on between frames and between benchmarks:
    // with 1,000 moves a frame, frame one takes 0 to 999, frame two 1,000 to 1,999, and the
    // eleventh starts again at 0.
    size_t nextMoved = 0;

    World()
    {
        // Set ahead of CreateJobQueue, so the count is already in force when the queue is created.
        SetForcedProcessorCount(2);
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterGameObjectsClassCallbacks();
        RegisterTransformClassCallbacks();
        RegisterBehavioursClassCallbacks();
        RegisterRendererClassCallbacks();
        RegisterCameraClassCallbacks();
        // The bench class joins the engine classes before InitializeAllClasses, because
        // CreateGameObject below asks for it by the name that InitializeBenchClasses registers.
        RegisterClassCallbacks(kClassBenchRenderer, &InitializeBenchClasses, nullptr, nullptr, nullptr);
        InitializeAllClasses();
        InitializeMessageRegistry();
        PostInitializeAllClasses();
        BuildMessageHandlerTables();
        SetScreenManagerFactory(&MakeBenchScreen);
        CreateScreenManager();
        CreateJobQueue("Bench Jobs", "Worker Thread");
        InitializeIntermediateRendererPools();
        InitializeRendererScene();
        static const RenderManagerHooks hooks = {nullptr, &UpdatePending, nullptr, nullptr, nullptr, nullptr, nullptr};
        SetRenderManagerHooks(&hooks);

        GameObject* cameraObject = CreateGameObject("Camera", "Transform", "Camera", nullptr);
        camera = static_cast<Camera*>(cameraObject->FindComponentExactClassID(kClassCamera));
        camera->ResetToDefaults();
        camera->SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
        camera->ResetAspect();
        // Half of the renderers in front of the camera, half around it.
        std::uniform_real_distribution<float> u(-100.0f, 100.0f);
        for (int i = 0; i < kRendererCount; ++i)
        {
            GameObject* gameObject = CreateGameObject("R", "Transform", "BenchRenderer", nullptr);
            Transform* transform = gameObject->GetTransformComponent();
            const Vector3f position(u(rng), u(rng), u(rng));
            transform->SetPosition(position);
            static_cast<Renderer*>(gameObject->FindComponentExactClassID(kClassBenchRenderer))->InitializeAfterLoad(kAwakeCreated);
            // The two vectors run in parallel: positions[i] is the centre of the renderer on
            // transforms[i]. The plain loop reads only positions, so a move has to change both.
            transforms.push_back(transform);
            positions.push_back(position);
        }
        // Works off the updates queued by creating 10,000 renderers, so the first measured frame
        // doesn't pay for them.
        Renderer::UpdatePendingRenderers(true);
    }

    void MoveSome(int moved = kMovedPerFrame)
    {
        std::uniform_real_distribution<float> step(-1.0f, 1.0f);
        for (int i = 0; i < moved; ++i)
        {
            const size_t k = nextMoved++ % transforms.size();
            // Each step adds up to one unit per axis to the stored position, and the transform
            // then takes the result, which keeps the two copies equal.
            positions[k] = positions[k] + Vector3f(step(rng), step(rng), step(rng));
            transforms[k]->SetPosition(positions[k]);
        }
    }
};

World& GetWorld()
{
    static World world;
    return world;
}

void BM_CameraCull(benchmark::State& state)
{
    World& world = GetWorld();
    size_t visible = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The argument is 1,000 or 0. The moves happen with the clock stopped, but the bounds they
        // make dirty are brought up to date inside the timed Cull.
        world.MoveSome(int(state.range(0)));
        state.ResumeTiming();
        GetRendererScene().NotifyInvisible();
        // A fresh result for each frame, so nodes don't pile up. Its construction and destruction
        // count towards the measured time.
        CullResults results;
        world.camera->Cull(results);
        visible = results.nodes.size();
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = double(visible);
    // Counts every renderer tested, not just the moved or visible ones, as the plain loop does.
    state.SetItemsProcessed(state.iterations() * kRendererCount);
}

// The peer: bounding spheres against the same six planes, one thread.
void BM_PlainSphereFrustumLoop(benchmark::State& state)
{
    World& world = GetWorld();
    Plane planes[6];
    // Taken once before the loop, since nothing here moves the camera between iterations.
    ExtractProjectionPlanes(world.camera->GetWorldToClipMatrix(), planes);
    // Length of the half extents, about 0.866: the sphere through the corners of the box. It is a
    // little looser than the box, so the visible counts of the two benchmarks need not match.
    const float radius = Magnitude(Vector3f(0.5f, 0.5f, 0.5f));
    // Sized for the case where everything is visible, so out[count++] stays in range without a
    // check.
    std::vector<uint32_t> out(world.positions.size());
    size_t visible = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        world.MoveSome();
        state.ResumeTiming();
        size_t count = 0;
        for (size_t i = 0; i < world.positions.size(); ++i)
        {
            const Vector3f& c = world.positions[i];
            bool inside = true;
            // Tests all six planes without an early exit. A centre 0.5 behind a plane passes, as
            // -0.5 is above -0.866; one 1.0 behind fails and clears the flag for good.
            for (const Plane& plane : planes)
                inside &= Dot(plane.normal, c) + plane.distance > -radius;
            if (inside)
                out[count++] = uint32_t(i);
        }
        visible = count;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["visible"] = double(visible);
    state.SetItemsProcessed(state.iterations() * kRendererCount);
}
}

// The argument is the number of renderers moved per frame (0: culling alone).
BENCHMARK(BM_CameraCull)->Arg(kMovedPerFrame)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSphereFrustumLoop)->Unit(benchmark::kMicrosecond);
