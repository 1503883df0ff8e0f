// The canvas batching jobs alone (instruction build in ranges, depth and
// sort, batch build, geometry fill into job memory) for 1,000, 10,000 and
// 100,000 quads of one material and ten textures on a grid, on the engine's
// job queue. No device: the geometry job writes nothing and gives its mesh
// references back, so the figure is the batching work itself. A floor row
// reads the entries and writes the geometry records in one plain pass.
//   build/bench/CanvasBatchingBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/UI/CanvasBatchData.h"

namespace
{
struct Scene
{
    GameObject* materialStandIn = nullptr;
    SharedMeshData* quad = nullptr;

    Scene()
    {
        // The process statics the player starts first, the shader property
        // names' registry among them (the batch asks it for names).
        RunStaticInitializers();
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterGameObjectsClassCallbacks();
        RegisterTransformClassCallbacks();
        RegisterBehavioursClassCallbacks();
        InitializeAllClasses();
        InitializeMessageRegistry();
        PostInitializeAllClasses();
        BuildMessageHandlerTables();
        CreateJobQueue("Velmo Job System", "Worker Thread");
        // The instruction build only asks whether the material's ID names a
        // loaded object; any loaded object answers that.
        materialStandIn = CreateGameObject("Material", nullptr);

        quad = VELMO_NEW(SharedMeshData, kMemVertexData)();
        const ShaderChannelMask position = ChannelBit(ShaderChannel::Position);
        quad->m_VertexData.Resize(4, position, 0, kSingleStreamArrangement, kDefaultVertexChannelFormats);
        float* p = reinterpret_cast<float*>(quad->m_VertexData.GetChannelDataPtr(ShaderChannel::Position));
        const float corners[12] = {0, 0, 0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
        for (int i = 0; i < 12; ++i)
            p[i] = corners[i];
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        quad->m_IndexBuffer.resize(12);
        std::memcpy(quad->m_IndexBuffer.data(), indices, 12);
        SubMesh submesh;
        submesh.indexCount = 6;
        submesh.vertexCount = 4;
        quad->m_SubMeshes.push_back(submesh);
    }

    std::vector<UI::CanvasRenderEntry> Entries(int count) const
    {
        std::vector<UI::CanvasRenderEntry> entries(static_cast<size_t>(count));
        const int columns = 100;
        for (int i = 0; i < count; ++i)
        {
            UI::CanvasRenderEntry& e = entries[size_t(i)];
            e.instructionCount = 1;
            e.materials[0] = materialStandIn->GetInstanceID();
            e.submeshes[0] = quad->m_SubMeshes[0];
            e.meshData = quad;
            e.texture = TextureID(1 + i % 10);
            const float x = float(i % columns) * 12.0f, y = float(i / columns) * 12.0f;
            e.matrix.SetTranslate(Vector3f(x, y, 0));
            e.canvasBounds = MinMaxAABB(Vector3f(x, y, 0), Vector3f(x + 10, y + 10, 0));
        }
        return entries;
    }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

void BM_CanvasBatchingJobs(benchmark::State& state)
{
    Scene& scene = GetScene();
    const int count = int(state.range(0));
    const std::vector<UI::CanvasRenderEntry> entries = scene.Entries(count);
    UI::CanvasBatchData data;
    UI::CanvasBatchSettings settings;
    for (auto _ : state)
    {
        data.Build(count, entries.data(), count * 4, count * 6, settings, 1.0f);
        data.Sync();
        benchmark::DoNotOptimize(data.GetBatchesUsed());
    }
    data.Release();
    state.SetItemsProcessed(state.iterations() * count);
}

// The floor: one plain pass doing the reads and writes the batching cannot
// avoid, on the main thread alone: every field of an entry that reaches the
// drawn geometry is read, and one geometry record per quad is written.
void BM_CanvasBatchingFloor(benchmark::State& state)
{
    Scene& scene = GetScene();
    const int count = int(state.range(0));
    const std::vector<UI::CanvasRenderEntry> entries = scene.Entries(count);
    UI::CanvasGeometryArray records(static_cast<size_t>(count));
    for (auto _ : state)
    {
        MinMaxAABB bounds;
        int32_t vertices = 0;
        for (int i = 0; i < count; ++i)
        {
            const UI::CanvasRenderEntry& e = entries[size_t(i)];
            UI::CanvasGeometryRecord& out = records[size_t(i)];
            out.meshData = e.meshData;
            out.firstVertex = int32_t(e.submeshes[0].firstVertex);
            out.vertexCount = int32_t(e.submeshes[0].vertexCount);
            out.firstIndexByte = int32_t(e.submeshes[0].firstByte);
            out.indexCount = int32_t(e.submeshes[0].indexCount);
            out.matrix = e.matrix;
            out.color[0] = e.color.r * float(e.texture != 0);
            out.color[1] = e.color.g * float(e.materials[0] != 0);
            out.color[2] = e.color.b * (e.textureInfo[0] + 1.0f);
            out.color[3] = e.color.a * e.inheritedAlpha * float(!e.cull && !e.rectClipping && e.flat);
            out.baseVertex = vertices;
            out.valid = true;
            vertices += out.vertexCount;
            bounds.Encapsulate(e.canvasBounds.m_Min);
            bounds.Encapsulate(e.canvasBounds.m_Max);
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::DoNotOptimize(bounds);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_CanvasBatchingJobs)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CanvasBatchingFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
}
