// WorldToScreenPoint of a camera that does not move against a plain loop over
// a precomputed world-to-clip matrix and viewport, in one run: the camera's
// matrices stay cached, so the engine call should cost little more.
//   build/bench/CameraBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/BenchScreen.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraModule.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"

namespace
{
// Both benchmarks project the same points through one camera, held in a World that is built on
// first use and shared. The engine loop calls WorldToScreenPoint for each point, while the peer
// fetches matrices and viewport once and does the arithmetic inline. The peer's copies hold only
// while the camera and screen stay unchanged.
const int kPointCount = 100000;

struct World
{
    std::vector<Vector3f> points;
    Camera* camera = nullptr;

    World()
    {
        // A fixed seed gives both loops and repeated runs the same points.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-50.0f, 50.0f);
        // Shifts z from [-50, 50) to about -150 to -50.
        for (int i = 0; i < kPointCount; ++i)
            points.push_back(Vector3f(u(rng), u(rng), u(rng) - 100.0f));
        InitializeObjectModelStatics();
        RegisterCameraClassCallbacks();
        InitializeAllClasses();
        // The factory has to be in place before CreateScreenManager so that the 1024x768 screen is
        // the one created.
        SetScreenManagerFactory(&MakeBenchScreen);
        CreateScreenManager();
        camera = static_cast<Camera*>(ProduceObject(kClassCamera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->ResetToDefaults();
        camera->ResetAspect();
    }
};

World& GetWorld()
{
    static World world;
    return world;
}

void BM_CameraWorldToScreenPoint(benchmark::State& state)
{
    World& world = GetWorld();
    const Camera& camera = *world.camera;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const Vector3f& p : world.points)
        {
            const Vector3f s = camera.WorldToScreenPoint(p);
            // Summing all three components keeps each of them needed; DoNotOptimize then keeps the
            // sum itself from being dropped.
            sum += s.x + s.y + s.z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}

// The peer: the same projection with everything precomputed once.
void BM_PrecomputedWorldToClipLoop(benchmark::State& state)
{
    World& world = GetWorld();
    const Matrix4x4f worldToClip = world.camera->GetWorldToClipMatrix();
    const Matrix4x4f cameraToWorld = world.camera->GetCameraToWorldMatrix();
    const RectInt v = world.camera->GetScreenViewportRect();
    const Vector3f axisZ = cameraToWorld.GetAxisZ();
    const Vector3f position = cameraToWorld.GetPosition();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const Vector3f& p : world.points)
        {
            const Vector4f clip = worldToClip.MultiplyVector4(Vector4f(p.x, p.y, p.z, 1.0f));
            // Skips points whose w is too near zero to divide by; written as a negated test, it
            // also skips NaN.
            if (!(std::fabs(clip.w) > 0.0000001f))
                continue;
            // Maps -1..1 to the viewport: with x 0 and width 1024, -1 gives 0, 0 gives 512 and 1
            // gives 1024.
            const float x = float(v.x) + (clip.x / clip.w + 1.0f) * float(v.width) * 0.5f;
            const float y = float(v.y) + (clip.y / clip.w + 1.0f) * float(v.height) * 0.5f;
            // Depth is the distance against the camera's Z axis: with the camera at the origin and
            // axis (0, 0, 1), a point at z = -100 gives 100.
            const float z = -Dot(p - position, axisZ);
            sum += x + y + z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
}

BENCHMARK(BM_CameraWorldToScreenPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrecomputedWorldToClipLoop)->Unit(benchmark::kMicrosecond);
