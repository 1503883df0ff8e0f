// A run of 10,000 four-vertex sprites drawn by SpriteRenderer::RenderMultiple
// on the recording device (dynamic buffer over CPU memory), its fill jobs on
// two workers, against a single-threaded loop writing the same vertices
// (position transformed, colour, uv: 24 bytes) and offset indices into a
// preallocated array, in the same run. Target: at most 1.0x.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/SceneRootList.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/SpriteRenderer.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
// Times the engine's batched sprite drawing, with workers and without, against a plain loop that
// writes the same geometry. A single world, built on first use, supplies the sprites, render nodes
// and recording device to all rows. Engine rows start a new device frame in each iteration, draw
// the whole run with one call and drop the recorded calls. The one-thread row removes the job
// queue for its duration and must put it back for the others.
const int kSprites = 10000;

// Minimal scene with one root list. The SceneRecord pointer is only this object's address under
// another type; GetRootList ignores it, and nothing may read through it as a real SceneRecord.
struct RootScene : TransformSceneServices
{
    TransformRootList roots;
    SceneRecord* GetActiveOrLoadingScene() override { return reinterpret_cast<SceneRecord*>(this); }
    SceneRecord* GetLoadingOrActiveScene() override { return reinterpret_cast<SceneRecord*>(this); }
    TransformRootList* GetRootList(SceneRecord*) override { return &roots; }
};

// What the rows share. Entry i of nodes belongs to renderer i, and all renderers use the same
// sprite.
struct SpriteRun
{
    FakeGfxDevice device;
    Sprite* sprite = nullptr;
    std::vector<SpriteRenderer*> renderers;
    RenderNodeQueue queue;
    std::vector<uint32_t> nodes;
    ChannelAssigns channels;
};

// Sets up the object system, device and sprites on the first call; later calls return the same
// run, which lives until the process ends. Setup happens before the caller's timed loop.
SpriteRun& GetRun()
{
    static SpriteRun* run = nullptr;
    if (run != nullptr)
        return *run;
    // Order matters: class callbacks are registered before InitializeAllClasses, and the message
    // registry exists before the handler tables are built.
    InitializeObjectModelStatics();
    RegisterBaseClassesClassCallbacks();
    RegisterGameObjectsClassCallbacks();
    RegisterTransformClassCallbacks();
    RegisterRendererClassCallbacks();
    RegisterSpriteRendererClassCallbacks();
    InitializeAllClasses();
    InitializeMessageRegistry();
    PostInitializeAllClasses();
    BuildMessageHandlerTables();
    static RootScene scene;
    // Set before any GameObject is created, so that new transforms have a scene root list to join.
    // The scene is static and so outlives them.
    SetTransformSceneServices(&scene);
    ResetGraphicsCapabilities();
    // Has to precede CreateJobQueue, so that the forced count is in place when the queue is made.
    SetForcedProcessorCount(3); // two workers
    CreateJobQueue("Velmo Job System", "Worker Thread");

    run = new SpriteRun;
    run->device.SetGenericDynamicVBO(true);
    SetMainThreadGfxDevice(&run->device);
    run->sprite = static_cast<Sprite*>(ProduceObject(kClassSprite, 0, kMemBaseObject, kCreateObjectDefault));
    const SpriteVertex vertices[4] = {{Vector3f(0, 0, 0), Vector2f(0, 0)}, {Vector3f(1, 0, 0), Vector2f(1, 0)},
                                      {Vector3f(1, 1, 0), Vector2f(1, 1)}, {Vector3f(0, 1, 0), Vector2f(0, 1)}};
    // Two triangles that share the diagonal from corner 0 to corner 2 of a unit square.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    run->sprite->SetMesh(vertices, 4, indices, 6);
    for (int i = 0; i < kSprites; ++i)
    {
        GameObject* gameObject = CreateGameObject("sprite", "Transform", "SpriteRenderer", nullptr);
        // Rows of 100: sprite 250 stands at x = 50, y = 2.
        gameObject->GetTransformComponent()->SetPosition(Vector3f(float(i % 100), float(i / 100), 0));
        // Components are listed in the order they were named above: Transform is 0 and
        // SpriteRenderer is 1. The cast is unchecked, so changing that order breaks this line.
        auto* renderer = static_cast<SpriteRenderer*>(gameObject->GetComponentPtrAtIndex(1));
        renderer->SetSprite(run->sprite->GetInstanceID());
        run->renderers.push_back(renderer);
        run->nodes.push_back(uint32_t(renderer->AddAsRenderNode(run->queue, -1, -1, 0)));
    }
    run->channels.Add(0, 0);
    run->channels.Add(2, 1);
    run->channels.Add(3, 2);
    return *run;
}

// Closes the geometry jobs of the previous frame before the dynamic buffer moves on to the next
// one. Engine rows call it inside the timed loop, so its cost counts.
void NewFrame(GfxDevice& device)
{
    device.EndGeometryJobFrame();
    device.AdvanceDynamicVBOFrame(uint16_t(AdvanceDynamicVBOFrameCounter()));
}

void BM_SpriteRenderMultiple_Engine(benchmark::State& state)
{
    SpriteRun& run = GetRun();
    for (auto _ : state)
    {
        NewFrame(run.device);
        // The first renderer is only the object the call goes through; the node list decides which
        // sprites are drawn.
        run.renderers[0]->RenderMultiple(run.queue, run.nodes.data(), kSprites, run.channels);
        // The device records its calls, so without this the record would grow with each iteration.
        run.device.ClearCalls();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
}

// Diagnostic: the engine's path with no workers, jobs run in turn on the
// calling thread: the serial cost per sprite against the plain loop's.
void BM_SpriteRenderMultiple_EngineOneThread(benchmark::State& state)
{
    SpriteRun& run = GetRun();
    // Ends the last frame's jobs while the queue still exists; only then is it destroyed.
    NewFrame(run.device);
    DestroyJobQueue();
    for (auto _ : state)
    {
        NewFrame(run.device);
        run.renderers[0]->RenderMultiple(run.queue, run.nodes.data(), kSprites, run.channels);
        run.device.ClearCalls();
    }
    NewFrame(run.device);
    // Repetitions may be interleaved with the other rows, which expect the workers to be back.
    CreateJobQueue("Velmo Job System", "Worker Thread");
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
}

// The same vertices and indices written on one thread into one array.
void BM_SpriteRenderMultiple_PlainLoop(benchmark::State& state)
{
    SpriteRun& run = GetRun();
    std::vector<Matrix4x4f> matrices;
    // World matrices are gathered before timing, so the loop below measures only transforming and
    // writing.
    for (SpriteRenderer* renderer : run.renderers)
        matrices.push_back(renderer->GetWorldMatrix());
    const SharedSpriteRenderData& mesh = run.sprite->GetRenderData();
    // 4 vertices of 24 bytes for each sprite, 960,000 bytes in all, allocated once and overwritten
    // in each iteration.
    std::vector<uint8_t> vertices(size_t(kSprites) * 4 * 24);
    std::vector<uint16_t> indices(size_t(kSprites) * 6);
    const uint32_t white = 0xFFFFFFFFu;
    for (auto _ : state)
    {
        uint8_t* out = vertices.data();
        uint16_t* index = indices.data();
        uint32_t base = 0;
        for (int s = 0; s < kSprites; ++s)
        {
            const Matrix4x4f& m = matrices[size_t(s)];
            // Keeps indices within 15 bits. The last base used is 32,760, so a draw holds 8,191
            // sprites and the remaining 1,809 start again from 0. Only the base restarts; the
            // output pointers run on.
            if (base + 4 > 0x7FFF)
                base = 0; // a new draw, as the engine starts one
            for (const SpriteVertex& v : mesh.vertices)
            {
                const Vector3f p = m.MultiplyPoint3(v.pos);
                std::memcpy(out, &p, 12);
                std::memcpy(out + 12, &white, 4);
                std::memcpy(out + 16, &v.uv, 8);
                out += 24;
            }
            // Shifts the sprite's own indices to its place in the draw: with base 4, 0 1 2 0 2 3
            // becomes 4 5 6 4 6 7.
            for (uint16_t i : mesh.indices)
                *index++ = uint16_t(i + base);
            // Relies on the sprite having exactly four vertices, as do the array sizes above.
            base += 4;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        // Together with the two lines above, this makes the compiler treat both arrays as read, so
        // it cannot drop the writes.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
}

BENCHMARK(BM_SpriteRenderMultiple_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpriteRenderMultiple_PlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpriteRenderMultiple_EngineOneThread)->Unit(benchmark::kMicrosecond);
} // namespace
