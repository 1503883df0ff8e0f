// Canvas render data against plain copies, in one run: 10,000 canvas
// renderers under one canvas (100 groups of 100) change colour every frame.
// The engine road is SetColor on each (dirty bits and the manager's dirty
// set), then the sync of the dirty set into the render entries; the peer
// copies the same colours straight into an array of render entries. The
// floor row does only what the engine road cannot avoid: per renderer it
// reads the renderer (its slot), its game object's activity and writes the
// canvas's entry (three scattered objects where the peer has one
// array). A last benchmark reports a full rebuild of the render data
// (hierarchy walk, attach, sync of everything).
//   build/bench/CanvasRenderDataBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/Behaviours/BehavioursModule.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/GameObjectsModule.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformModule.h"
#include "Runtime/UI/Canvas.h"
#include "Runtime/UI/CanvasManagerImpl.h"
#include "Runtime/UI/CanvasRenderer.h"
#include "Runtime/UI/UIModule.h"

namespace
{
const int kGroups = 100;
const int kPerGroup = 100;
const int kCount = kGroups * kPerGroup;

struct Scene
{
    UI::CanvasManagerImpl manager;
    UI::Canvas* canvas = nullptr;
    std::vector<UI::CanvasRenderer*> renderers;
    std::vector<ColorRGBAf> colors;

    Scene()
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterGameObjectsClassCallbacks();
        RegisterTransformClassCallbacks();
        RegisterBehavioursClassCallbacks();
        RegisterUIClassCallbacks();
        InitializeAllClasses();
        InitializeMessageRegistry();
        PostInitializeAllClasses();
        BuildMessageHandlerTables();
        SetCanvasManager(&manager);

        GameObject* root = CreateGameObject("Canvas", "RectTransform", "Canvas", nullptr);
        canvas = static_cast<UI::Canvas*>(root->FindComponentExactClassID(kClassCanvas));
        for (int g = 0; g < kGroups; ++g)
        {
            GameObject* group = CreateGameObject("Group", "RectTransform", nullptr);
            group->GetTransformComponent()->SetParent(root->GetTransformComponent(), kLocalPositionStays);
            for (int i = 0; i < kPerGroup; ++i)
            {
                GameObject* element = CreateGameObject("Element", "RectTransform", "CanvasRenderer", nullptr);
                element->GetTransformComponent()->SetParent(group->GetTransformComponent(), kLocalPositionStays);
                renderers.push_back(static_cast<UI::CanvasRenderer*>(element->FindComponentExactClassID(kClassCanvasRenderer)));
            }
        }
        for (int i = 0; i < kCount; ++i)
            colors.push_back(ColorRGBAf(float(i % 7) / 7.0f, float(i % 11) / 11.0f, float(i % 13) / 13.0f, 1.0f));
        canvas->UpdateBatches(false);
    }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

inline ColorRGBAf Shifted(const ColorRGBAf& color, int iteration)
{
    const float d = 0.001f * float(iteration & 255);
    return ColorRGBAf(color.r + d, color.g, color.b, color.a);
}

void BM_CanvasSetColorThenSync(benchmark::State& state)
{
    Scene& scene = GetScene();
    int iteration = 0;
    for (auto _ : state)
    {
        ++iteration;
        for (int i = 0; i < kCount; ++i)
            scene.renderers[size_t(i)]->SetColor(Shifted(scene.colors[size_t(i)], iteration));
        scene.manager.SyncDirtyRenderers(*scene.canvas);
        benchmark::DoNotOptimize(scene.canvas->GetRenderData().GetEntries().data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The peer: the same colours copied into an entry array of the same layout.
void BM_PlainColorCopyIntoEntries(benchmark::State& state)
{
    Scene& scene = GetScene();
    std::vector<UI::CanvasRenderEntry> entries(kCount);
    int iteration = 0;
    for (auto _ : state)
    {
        ++iteration;
        for (int i = 0; i < kCount; ++i)
            entries[size_t(i)].color = Shifted(scene.colors[size_t(i)], iteration);
        benchmark::DoNotOptimize(entries.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The floor of the engine road: the three objects each renderer's change
// must touch, with no dirty bits, set or branches.
void BM_FloorRendererGameObjectEntry(benchmark::State& state)
{
    Scene& scene = GetScene();
    UI::CanvasRenderEntry* entries = scene.canvas->GetRenderData().GetEntries().data();
    int iteration = 0;
    for (auto _ : state)
    {
        ++iteration;
        for (int i = 0; i < kCount; ++i)
        {
            UI::CanvasRenderer& renderer = *scene.renderers[size_t(i)];
            const ColorRGBAf color = Shifted(scene.colors[size_t(i)], iteration);
            if (renderer.GetGameObjectPtr()->IsActiveInHierarchy())
                entries[renderer.GetMainSlot().entryIndex].color = color;
        }
        benchmark::DoNotOptimize(entries);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_CanvasFullRebuild(benchmark::State& state)
{
    Scene& scene = GetScene();
    for (auto _ : state)
    {
        scene.canvas->SetCanvasFlags(UI::kCanvasRenderDataDirty);
        scene.canvas->RebuildRenderData();
        scene.manager.SyncDirtyRenderers(*scene.canvas);
        benchmark::DoNotOptimize(scene.canvas->GetRenderData().GetEntries().data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_CanvasSetColorThenSync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainColorCopyIntoEntries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorRendererGameObjectEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasFullRebuild)->Unit(benchmark::kMicrosecond);
}
