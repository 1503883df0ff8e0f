// A frame of 1,000 objects (10 materials, one directional and four point
// lights: a base pass and four additive passes each) on Mesa's OpenGL ES
// device, through DoRenderLoop against the same draws issued straight to the
// device (pass on material change, matrix, draw); each object is a cube in a
// vertex buffer, each frame ends when the device has finished it. Run with
//   build/bench/RenderLoopMesaBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ForwardBenchScene.h"
#include "bench/MesaBenchCube.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Math/Color.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopMesaSupport.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/Texture.h"

namespace
{
const int kObjectCount = 1000;
const int kMaterialCount = 10;
const int kPointLights = 4;
// The device, the screen size and the render target all take this one value, so they stay in
// agreement.
const int kTargetSize = 64;

// One source serves both stages: the VERTEX and FRAGMENT blocks split it. The output is the
// material colour times the light colour, so a light value set for a pass shows directly in what
// that pass draws.
const char* const kProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform vec4 _Color;
uniform vec4 _MesaBenchLight;
out vec4 color;
void main() { color = _Color * _MesaBenchLight; }
#endif
)";

// File-level because the light callbacks are plain functions with no scene argument. Point lights
// are also told apart by their address within g_Points.
ActiveLight g_Directional;
ActiveLight g_Points[kPointLights];
// Stays -1 until Build looks the name up, so the two setup callbacks below must not run before
// that.
int32_t g_LightProperty = -1;

void SelectMesaBenchLights(const ForwardLightSelectionInput& input, ForwardLightStorage& storage)
{
    AppendTestLightBlock(input, storage, &g_Directional, g_Points, kPointLights);
}

// The light block is ignored and a constant grey is set, which is why RunDirect can pass an empty
// block.
void SetupMesaBenchBase(const ForwardLightsBlock&, ShaderPassContext& context)
{
    context.properties.SetVector(g_LightProperty, Vector4f(0.6f, 0.6f, 0.6f, 1.0f), false);
}

void SetupMesaBenchAddLight(const ActiveLight& light, float fade, ShaderPassContext& context)
{
    // The light's index comes from pointer subtraction, so the light must be an element of
    // g_Points, not a copy. Adding 1 keeps the first light from being black: at fade 1 the four
    // give 0.1, 0.2, 0.3 and 0.4.
    const float value = 0.1f * float(&light - g_Points + 1) * fade;
    context.properties.SetVector(g_LightProperty, Vector4f(value, value, value, 1.0f), false);
}

// The scene kit on the OpenGL ES device, set up once for the process.
class MesaScene : public RenderLoopTest
{
public:
    void TestBody() override {}
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
    }
    bool UsesRenderTextureStandIn() const override { return false; }

    // Returns false when the device does not open or the target is not created; the scene is then
    // only partly built and must not be run.
    bool Build()
    {
        PrepareRenderLoopTestProcess();
        SetUp();
        if (!mesa.Open(kTargetSize))
            return false;
        g_LightProperty = FastPropertyName::IndexOf("_MesaBenchLight");
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        GetRenderLoopServices().executeCameraHook = nullptr;
        InstallTestLightServices(&SelectMesaBenchLights, &SetupMesaBenchBase, &SetupMesaBenchAddLight);
        SetScreenSize(kTargetSize, kTargetSize);
        // Set only around the shader's creation and cleared straight after. Both passes name
        // program index 0, so they share this source.
        m_Glsl = kProgram;
        Shader* shader = MakeShaderWithPasses(
            "Pass { Tags { \"LightMode\" = \"ForwardBase\" } Program \"vp\" { SubProgram { GpuProgramIndex 0 } } "
            "Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } "
            "Pass { Tags { \"LightMode\" = \"ForwardAdd\" } ZWrite Off Blend One One "
            "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } ");
        m_Glsl.clear();
        for (int m = 0; m < kMaterialCount; ++m)
        {
            materials.push_back(MakeMaterial(shader));
            // Runs from 0.1 for the first material to 0.82 for the tenth, so shade and 1 - shade
            // both stay within 0 to 1 and every material has its own colour.
            const float shade = 0.1f + 0.08f * float(m);
            materials.back()->SetColor(FastPropertyName::IndexOf("_Color"), ColorRGBAf(shade, 1.0f - shade, 0.5f, 1.0f));
        }
        AddForwardBenchObjects(*m_Results, renderers, materials, kObjectCount, 40.0f, 1.0f);
        peer.Build(*shader, kMaterialCount, kObjectCount);
        target = RenderLoopMesaDevice::MakeTarget(kTargetSize);
        m_Camera->SetTargetTexture(target);
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        return target->IsCreated();
    }

    // The camera's target and matrices, a cleared target: both ways alike.
    void BeginFrame()
    {
        m_Camera->SetupRenderWithOwnParams(GetShaderPassContext(), kRenderFlagSetTarget);
        GetGfxDevice().Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        // Reset each frame, after the clear, so the draw count read when the benchmark loop ends
        // covers the last frame alone.
        GetGfxDevice().GetFrameStats().ResetFrameStats();
    }
    // Waits for the device, so the measured time includes the drawing itself and not just the
    // issuing of calls.
    void EndFrame() { GetGfxDevice().FinishRendering(); }

    void RunLoop()
    {
        BeginFrame();
        DoRenderLoop(*m_Loop, 1, *m_Results, nullptr, false);
        EndFrame();
    }

    void RunDirect()
    {
        BeginFrame();
        // The peer is handed only the additive light's setup, so the base light colour has to be
        // set here first.
        SetupMesaBenchBase(ForwardLightsBlock{}, GetShaderPassContext());
        peer.Issue(*m_Results, materials, g_Points, kPointLights, &SetupMesaBenchAddLight);
        EndFrame();
    }

    RenderLoopMesaDevice mesa;
    std::vector<Material*> materials;
    std::vector<std::unique_ptr<MesaBenchCube>> renderers;
    ForwardBenchPeer peer;
    RenderTexture* target = nullptr;
};

// Built on the first call and kept for the process. A failed build is remembered as null too, so
// later benchmarks skip at once instead of trying again.
MesaScene* GetMesaScene()
{
    static MesaScene* scene = [] {
        MesaScene* made = new MesaScene();
        return made->Build() ? made : nullptr;
    }();
    return scene;
}

template<class Frame>
void RunMesaFrames(benchmark::State& state, Frame frame)
{
    MesaScene* scene = GetMesaScene();
    if (scene == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    for (auto _ : state)
        frame(*scene);
    // The device's own count: both ways draw alike.
    state.counters["draws"] = GetGfxDevice().GetFrameStats().GetDrawCalls().count;
}

void BM_MesaFrameThroughDoRenderLoop(benchmark::State& state)
{
    RunMesaFrames(state, [](MesaScene& scene) { scene.RunLoop(); });
}
BENCHMARK(BM_MesaFrameThroughDoRenderLoop)->Unit(benchmark::kMillisecond);

// Shares its scene with the benchmark above, so both draw the same cubes with the same materials
// into the same target.
void BM_MesaFrameDirectToDevice(benchmark::State& state)
{
    RunMesaFrames(state, [](MesaScene& scene) { scene.RunDirect(); });
}
BENCHMARK(BM_MesaFrameDirectToDevice)->Unit(benchmark::kMillisecond);
}
