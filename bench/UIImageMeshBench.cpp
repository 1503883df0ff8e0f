// The meshes of 1,000 sliced images (nine quads each) and 100 tiled ones
// (25 tiles each), built through the image's mesh code into the shared
// vertex helper, against their floor: a plain script loop adding the same
// vertices and triangles to a vertex helper, and that loop with the engine
// reads each mesh cannot avoid. Each row reports the bytes the
// script heap handed out per pass (bytes_per_call). Compare medians of
// interleaved repetitions:
//   UIImageMeshBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <cstring>

#include "bench/BenchScreen.h"
#include "bench/UIScriptBench.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Meshes/Sprite.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/UI/CanvasManagerImpl.h"

namespace
{
const int kCallsPerIteration = 4;

// A sprite of a whole `size` x `size` texture with the border on every side.
Sprite* MakeSprite(int size, float border)
{
    Texture2D* texture = ObjectCast<Texture2D>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    Sprite* sprite = ObjectCast<Sprite>(ProduceObject(kClassSprite, 0, kMemBaseObject, kCreateObjectDefault));
    if (texture == nullptr || sprite == nullptr)
        std::abort();
    texture->ResetToDefaults();
    texture->InitTexture(size, size, kTexFormatRGBA32, 0);
    sprite->SetRect(Rectf(0, 0, float(size), float(size)));
    sprite->SetBorder(Vector4f(border, border, border, border));
    sprite->SetPixelsToUnits(100);
    sprite->GetRD().texture = PPtr<Texture2D>(texture);
    sprite->GetRD().textureRect = Rectf(0, 0, float(size), float(size));
    return sprite;
}

struct Engine
{
    ScriptingMethod* build = nullptr;
    ScriptingMethod* floor = nullptr;
    ScriptingMethod* floorWithReads = nullptr;
    int verticesPerPass = 0;

    Engine()
    {
        ScriptingClass* loop = StartUIScriptBenchEngine("UIImageMeshBench", UI_IMAGE_MESH_BENCH_PROBE_ASSEMBLY,
                                                        "UIImageMeshBenchProbe.dll", "UIImageMeshLoop");
        SetScreenManagerFactory(&MakeBenchScreen);
        CreateScreenManager();
        UI::InitializeCanvasManager();
        build = UIScriptBenchMethod(loop, "Build");
        floor = UIScriptBenchMethod(loop, "Floor");
        floorWithReads = UIScriptBenchMethod(loop, "FloorWithReads");
        ScriptingInvocation setup(scripting::GetMethodByName(loop, "Setup", 2));
        // Sliced: 32 pixels with 8-pixel borders; tiled: 10 pixels, no border.
        setup.arguments.AddObject(GetManagedWrapper(MakeSprite(32, 8)));
        setup.arguments.AddObject(GetManagedWrapper(MakeSprite(10, 0)));
        setup.Invoke();
        if (setup.exception != nullptr)
            std::abort();
        ScriptingInvocation count(UIScriptBenchMethod(loop, "VerticesPerPass"));
        count.arguments.AddInt(0);
        ScriptingObject* result = count.Invoke();
        if (count.exception != nullptr || result == nullptr)
            std::abort();
        std::memcpy(&verticesPerPass, scripting::UnboxValue(result), sizeof(verticesPerPass));
    }
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

void Run(benchmark::State& state, ScriptingMethod* method)
{
    double bytes = 0;
    for (auto _ : state)
        bytes = RunUIScriptBenchLoop(method, kCallsPerIteration, GetEngine().verticesPerPass);
    ReportUIScriptBench(state, bytes, kCallsPerIteration);
}

void BM_ImageMeshes(benchmark::State& state)
{
    Run(state, GetEngine().build);
}

void BM_ImageMeshFloor(benchmark::State& state)
{
    Run(state, GetEngine().floor);
}

// The floor plus the engine reads of sprite, canvas and rectangle each mesh
// makes: what the meshes cost at the least through the script API.
void BM_ImageMeshFloorWithReads(benchmark::State& state)
{
    Run(state, GetEngine().floorWithReads);
}

BENCHMARK(BM_ImageMeshes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageMeshFloorWithReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageMeshFloor)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
