// One frame of 1,000 cubes (10 materials) lit by 32 point lights, drawn
// through DoRenderLoop on Mesa's OpenGL ES device: deferred shading (the
// geometry pass into four buffers, then one stencil-tested volume per light
// with the data builder's light shader) against the forward path of the same
// scene (a base pass and up to four additive passes per object). Each frame
// ends when the device has finished it.
//   build/bench/DeferredMesaBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/DeferredBenchScene.h"
#include "bench/MesaBenchCube.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/RenderLoops/DeferredCommon.h"
#include "Runtime/RenderLoops/DeferredShading.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopMesaSupport.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Textures/Texture.h"
#include "tools/DataBuilder/BuiltinShaders.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// The same load as the benchmark on the recording device, so the CPU cost there can be set beside
// the full cost here.
const int kObjectCount = 1000;
const int kMaterialCount = 10;
const int kPointLights = 32;

// Forward passes: colour times the light; the deferred pass fills the four
// buffers (the cube's position from its centre as the normal).
const char* const kForwardProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform vec4 _Color;
uniform vec4 _LightColor0;
out vec4 color;
void main() { color = _Color * _LightColor0; }
#endif
)";

// Written as joined literals, not a raw string, because the normal-coding macro has to expand in
// the middle. The normal is normalized per fragment since interpolation changes its length. The
// last buffer stores light as exp2(-x): a colour of 0.5 gives exp2(-0.1), about 0.933, so adding
// light means multiplying the stored values.
const char* const kDeferredProgram = "#version 300 es\n"
                                     "#ifdef VERTEX\n"
                                     "in vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\nout vec3 normal;\n"
                                     "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; "
                                     "normal = in_POSITION0.xyz; }\n"
                                     "#endif\n"
                                     "#ifdef FRAGMENT\n"
                                     "precision highp float;\nuniform vec4 _Color;\nin vec3 normal;\n"
                                     "layout(location = 0) out vec4 gbuffer0;\nlayout(location = 1) out vec4 gbuffer1;\n"
                                     "layout(location = 2) out vec4 gbuffer2;\nlayout(location = 3) out vec4 gbuffer3;\n"
                                     BUILTIN_GLSL_NORMAL_CODING
                                     "void main() {\n"
                                     "  gbuffer0 = vec4(_Color.rgb, 1.0);\n  gbuffer1 = vec4(0.0);\n"
                                     "  gbuffer2 = vec4(EncodeNormal(normalize(normal)), 1.0);\n"
                                     "  gbuffer3 = vec4(exp2(-_Color.rgb * 0.2), 1.0);\n"
                                     "}\n"
                                     "#endif\n";


// The render-loop test fixture used as a scene, with a real OpenGL ES device in place of the
// recording one. Build has to return true before Run may be called.
class DeferredMesaBenchScene : public RenderLoopTest
{
public:
    void TestBody() override {}
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
        RegisterMeshesClassCallbacks();
        RegisterSettingsClassCallbacks();
    }
    bool UsesRenderTextureStandIn() const override { return false; }

    // Returns false when the context, the deferred path, the built-in light shader or the target
    // is unavailable. The caller then skips the benchmarks instead of timing a partial scene.
    bool Build()
    {
        PrepareRenderLoopTestProcess();
        SetUp();
        // Opens the device before the capabilities are finalized and tested below, so that the
        // answer is about this device.
        if (!mesa.Open(kDeferredBenchSize))
            return false;
        FinalizeGraphicsCapabilities(GetGraphicsCapabilities(), 0);
        // Gives up the forward benchmark too, because a forward time without its deferred
        // counterpart would compare with nothing.
        if (!GetGraphicsCapabilities().supportsRenderingPath3)
            return false;
        InstallErrorShader(MakeShader("Shader \"Hidden/MesaBenchError\" { SubShader { " + TestPassSource(nullptr) + "} }"));
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        GetRenderLoopServices().executeCameraHook = nullptr;
        // Screen, viewport hook and render target all use the one size, so the temporary buffers
        // match the target they are combined with.
        SetScreenSize(kDeferredBenchSize, kDeferredBenchSize);
        CreateTempRenderTextureManager();
        GetRenderTextureHooks().currentViewportSize = &DeferredBenchViewport;
        GraphicsSettings* settings = InstallTestGraphicsSettings();
        std::string source;
        std::vector<BuiltinProgramText> texts;
        // Fills both the ShaderLab source and the list of program texts; the shader below needs
        // the two together.
        if (!GetDeferredBuiltinShader("Internal-DeferredShading.shader", source, texts))
            return false;
        std::vector<TestShaderProgram> lightPrograms;
        // Carries over each variant's keywords and samplers along with its code, keeping the order
        // of the list.
        for (const BuiltinProgramText& text : texts)
            lightPrograms.push_back(TestShaderProgram{text.code, text.keywords, "", 2, text.samplers});
        settings->GetBuiltinShaderSettings(kBuiltinShaderDeferred).m_Shader =
            MakeShaderWithPrograms(source, "Hidden/Internal-DeferredShading", lightPrograms)->GetInstanceID();
        // The light volumes are found later by these names, through the lookup installed after the
        // loop.
        for (const char* name : {"icosahedron.fbx", "icosphere.fbx", "pyramid.fbx"})
        {
            Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
            BuildBuiltinMesh(name, *mesh);
            mesh->SetName(name);
            g_DeferredBenchVolumeMeshes.push_back(mesh);
        }
        GetDeferredServices().findBuiltin = &FindDeferredBenchBuiltin;

        // One shader serving both paths: its deferred pass, or its forward ones.
        const std::string programs0 =
            "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } Program \"fp\" { SubProgram { GpuProgramIndex 0 } } ";
        // The index is a position in the program list passed to MakeShaderWithPrograms below: 0 is
        // the forward program, 1 the deferred one. Reordering that list would give the passes the
        // wrong programs.
        const std::string programs1 =
            "Program \"vp\" { SubProgram { GpuProgramIndex 1 } } Program \"fp\" { SubProgram { GpuProgramIndex 1 } } ";
        // The additive pass blends One One with depth writes off, so each further light adds to
        // the colour the base pass left and the depth stays as the base pass wrote it.
        Shader* shader = MakeShaderWithPrograms(
            "Shader \"Bench/DeferredOrForward\" { SubShader { "
            "Pass { Tags { \"LightMode\" = \"ForwardBase\" } " + programs0 + "} "
            "Pass { Tags { \"LightMode\" = \"ForwardAdd\" } ZWrite Off Blend One One " + programs0 + "} "
            "Pass { Tags { \"LightMode\" = \"Deferred\" } " + programs1 + "} } }",
            "Bench/DeferredOrForward", {TestShaderProgram{kForwardProgram, {}, "", 2}, TestShaderProgram{kDeferredProgram, {}, "", 2}});
        for (int m = 0; m < kMaterialCount; ++m)
        {
            materials.push_back(MakeMaterial(shader));
            // Runs from 0.1 for the first material to 0.82 for the tenth, while green falls from
            // 0.9 to 0.18. Up to 12 materials keep both within 0 and 1; a thirteenth would reach
            // 1.06.
            const float shade = 0.1f + 0.08f * float(m);
            materials.back()->SetColor(FastPropertyName::IndexOf("_Color"), ColorRGBAf(shade, 1.0f - shade, 0.5f, 1.0f));
        }
        // Depth 40 with a spread of 20 puts the centres between 20 and 60 along z, and the half
        // size of 1 extends that to 61 at most, inside the far plane of 100 set below.
        AddDeferredBenchScene(*m_Results, renderers, materials, kObjectCount, kPointLights, 40.0f, 1.0f);
        target = static_cast<RenderTexture*>(
            ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        target->SetWidth(kDeferredBenchSize);
        target->SetHeight(kDeferredBenchSize);
        target->SetColorFormat(kRTFormatARGB32);
        target->SetDepthFormat(DepthBufferFormat(2));
        target->InitializeAfterLoad(kAwakeCreated);
        // Created here and not on first use, so a failure is reported by Build and the cost stays
        // out of the first frame.
        if (!target->Create())
            return false;
        m_Camera->SetTargetTexture(target);
        // The camera clears nothing because Run clears the target itself at the start of each
        // frame.
        m_Camera->SetClearFlags(kCameraClearNothing);
        m_Camera->SetFar(100.0f);
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        return true;
    }

    // Draws one complete frame. The order matters: the camera setup selects the target, the clear
    // then applies to it, and the statistics are reset before the loop issues its draws.
    void Run(int path)
    {
        m_Camera->SetupRenderWithOwnParams(GetShaderPassContext(), kRenderFlagSetTarget);
        GetGfxDevice().Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        // Restarts the draw count for each frame, so what is read after the last iteration belongs
        // to a single frame.
        GetGfxDevice().GetFrameStats().ResetFrameStats();
        m_Camera->SetCurrentTargetTexture(target);
        m_Results->renderingPath = path;
        DoRenderLoop(*m_Loop, path, *m_Results, nullptr, false);
        // OpenGL ES may queue commands and return early. Waiting here puts the rendering work into
        // the measured time, and the next frame doesn't inherit it.
        GetGfxDevice().FinishRendering();
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }

    RenderLoopMesaDevice mesa;
    std::vector<Material*> materials;
    // Keeps the cubes alive for the raw renderer pointers stored in the cull results' nodes.
    std::vector<std::unique_ptr<MesaBenchCube>> renderers;
    RenderTexture* target = nullptr;
};

DeferredMesaBenchScene* GetDeferredMesaBenchScene()
{
    // The outcome is kept, failure included: after a failed Build the pointer stays null and later
    // calls return null without trying again.
    static DeferredMesaBenchScene* scene = [] {
        DeferredMesaBenchScene* made = new DeferredMesaBenchScene();
        return made->Build() ? made : nullptr;
    }();
    return scene;
}

void RunMesaFrames(benchmark::State& state, int path)
{
    DeferredMesaBenchScene* scene = GetDeferredMesaBenchScene();
    if (scene == nullptr)
    {
        // SkipWithError only marks the run as failed and doesn't leave the function, so the return
        // is needed to avoid the null scene.
        state.SkipWithError("no OpenGL ES context with four colour targets");
        return;
    }
    for (auto _ : state)
        scene->Run(path);
    // Read from the device's own statistics, so it covers every draw call of the last frame that
    // the device counted, not just those of the cubes.
    state.counters["draws"] = GetGfxDevice().GetFrameStats().GetDrawCalls().count;
}

void BM_MesaDeferredShadingFrame(benchmark::State& state)
{
    RunMesaFrames(state, kRenderPathDeferredShading);
}
// Reported in milliseconds, as each frame here includes the actual rasterization.
BENCHMARK(BM_MesaDeferredShadingFrame)->Unit(benchmark::kMillisecond);

// The peer of the deferred run: same cubes, lights, target and clear, with only the rendering path
// changed.
void BM_MesaForwardFrame(benchmark::State& state)
{
    RunMesaFrames(state, kRenderPathForward);
}
BENCHMARK(BM_MesaForwardFrame)->Unit(benchmark::kMillisecond);
} // namespace
