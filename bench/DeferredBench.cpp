// One frame of 1,000 objects (10 materials) lit by 32 point lights, drawn
// through DoRenderLoop on the recording fake device: deferred shading
// (geometry pass, then one stencil-tested volume per light) against the
// forward path (a base pass and up to four additive passes per object).
// Both sides are the CPU cost of the render loop; the fake device draws
// nothing.
//   build/bench/DeferredBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/CountingBenchRenderer.h"
#include "bench/DeferredBenchScene.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/RenderLoops/DeferredShading.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Textures/Texture.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
const int kObjectCount = 1000;
const int kMaterialCount = 10;
const int kPointLights = 32;


// Borrows the render-loop test fixture for its camera, loop and cull results, without running as a
// test. The empty TestBody is there only so that the class can be instantiated.
class DeferredBenchScene : public RenderLoopTest
{
public:
    void TestBody() override {}
    // Build produces Mesh and RenderTexture objects by class ID, so their modules have to be
    // registered on top of the fixture's own.
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
        RegisterMeshesClassCallbacks();
    }
    bool UsesRenderTextureStandIn() const override { return false; }

    // Call once, before Run. SetUp comes first because the later steps use the objects the fixture
    // creates.
    void Build()
    {
        PrepareRenderLoopTestProcess();
        SetUp();
        GetRenderLoopServices().executeCameraHook = nullptr;
        // The recording device has no real hardware behind it, so the capabilities that the
        // deferred path and its render textures depend on are switched on by hand.
        GraphicsCapabilities& caps = GetGraphicsCapabilities();
        caps.supportsRenderTextures = true;
        caps.maxRenderTextureSize = 4096;
        caps.npotRenderTextureLevel = 2;
        for (int format : {0, 1, 2})
            caps.supportsRenderTextureFormat[format] = true;
        caps.clearThroughDevice = true;
        caps.supportsRenderingPath3 = true;
        CreateTempRenderTextureManager();
        GetRenderTextureHooks().currentViewportSize = &DeferredBenchViewport;
        GraphicsSettings* settings = InstallTestGraphicsSettings();
        settings->GetBuiltinShaderSettings(kBuiltinShaderDeferred).m_Shader =
            MakeShaderWithPasses(TestPassSource(nullptr) + TestPassSource(nullptr, "Off"))->GetInstanceID();
        // FindDeferredBenchBuiltin compares these names with strcmp and returns null for any
        // other, so they must be spelled exactly as the deferred code requests them.
        for (const char* name : {"icosahedron.fbx", "icosphere.fbx", "pyramid.fbx"})
        {
            Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
            BuildBuiltinMesh(name, *mesh);
            mesh->SetName(name);
            g_DeferredBenchVolumeMeshes.push_back(mesh);
        }
        GetDeferredServices().findBuiltin = &FindDeferredBenchBuiltin;

        // One shader serving both paths: its deferred pass, or its forward ones.
        Shader* shader = MakeShaderWithPasses(TestPassSource("ForwardBase") + TestPassSource("ForwardAdd", "Off") +
                                              TestPassSource("Deferred"));
        // Must be filled before the scene is added, which takes the object index modulo the number
        // of materials. With 1,000 objects each material serves 100.
        for (int m = 0; m < kMaterialCount; ++m)
            materials.push_back(MakeMaterial(shader));
        // Depth 30 with a spread of 20 either way puts the centres between 10 and 50 along z; each
        // box is one unit wide.
        AddDeferredBenchScene(*m_Results, renderers, materials, kObjectCount, kPointLights, 30.0f, 0.5f);
        target = static_cast<RenderTexture*>(
            ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        // The same 256 as kDeferredBenchSize, which DeferredBenchViewport reports for the
        // temporary buffers.
        target->SetWidth(256);
        target->SetHeight(256);
        target->SetDepthFormat(DepthBufferFormat(2));
        target->InitializeAfterLoad(kAwakeCreated);
    }

    // Draws one frame of the prepared scene. The path goes into the cull results as well as into
    // the call, and the two must agree.
    void Run(int path)
    {
        m_Camera->SetCurrentTargetTexture(target);
        m_Results->renderingPath = path;
        DoRenderLoop(*m_Loop, path, *m_Results, nullptr, false);
        // Gives the frame's temporary targets back, so they don't accumulate over the iterations.
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }

    std::vector<Material*> materials;
    // Owns the renderers. The nodes in the cull results hold raw pointers to them, so this must
    // not be cleared while frames are still drawn.
    std::vector<std::unique_ptr<CountingBenchRenderer>> renderers;
    RenderTexture* target = nullptr;
};

DeferredBenchScene& GetDeferredBenchScene()
{
    // Held by pointer and not deleted, so no fixture or engine teardown runs at process exit. Both
    // benchmarks use this one scene.
    static DeferredBenchScene* scene = [] {
        DeferredBenchScene* made = new DeferredBenchScene();
        made->Build();
        return made;
    }();
    return *scene;
}

void RunFrames(benchmark::State& state, int path)
{
    DeferredBenchScene& scene = GetDeferredBenchScene();
    // The counter goes up only in CountingBenchRenderer::Render, so it shows object draws of the
    // last frame and leaves out the light volumes.
    RunCountedFrames(state, "objectDraws", [&] { scene.Run(path); });
}

void BM_DeferredShadingFrame(benchmark::State& state)
{
    RunFrames(state, kRenderPathDeferredShading);
}
BENCHMARK(BM_DeferredShadingFrame)->Unit(benchmark::kMicrosecond);

// Same scene and target as the deferred run; only the path differs.
void BM_ForwardFrame(benchmark::State& state)
{
    RunFrames(state, kRenderPathForward);
}
BENCHMARK(BM_ForwardFrame)->Unit(benchmark::kMicrosecond);
} // namespace
