// The shadow-map pass on Mesa's OpenGL ES: 1,000 casters of 20 materials
// drawn into the four cascade tiles of a 2048 x 2048 depth map.
// - Engine: per cascade the tile's viewport and matrices, then
//   DrawShadowCasters (keys, sort, one pass application per material run,
//   depth bias, cull mode) with a drawer that applies the depth program and
//   draws each caster's cube;
// - Direct: the same device calls issued by hand (per cascade, a pass per
//   material, then a draw per caster of that material).
// Both end with glFinish. Target: engine at most 1.3x direct. Run with
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true and
// compare the medians.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <memory>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLESFactory.h"
#include "Runtime/GraphicsBackends/OpenGLES/GlslGpuProgramGLES.h"
#include "Runtime/Math/Color.h"
#include "Runtime/RenderLoops/ShadowMapRendering.h"
#include "Runtime/RenderLoops/ShadowMapTarget.h"
#include "Runtime/RenderLoops/ShadowMaps.h"
#include "Runtime/RenderLoops/SkyboxMeshes.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
// Draws the same casters two ways and times both. One lazily built scene, shared by both rows,
// holds the device, depth program, map, casters and per-cascade matrices. Each iteration binds and
// clears the map, then for each cascade sets matrices and viewport before any draw. Both rows end
// in the same pass and cube helpers; the engine row reaches them through a drawer object, the
// direct row through plain loops, so the difference between them is the cost of DrawShadowCasters
// itself.
const int kRenderer = 11; // OpenGL ES 3
const int kCasters = 1000;
const int kMaterials = 20;
const int kMapSize = 2048;
const int kCascades = 4;

// One source holds both stages, each behind its own macro, so it yields a main only when compiled
// with VERTEX or FRAGMENT defined. The text starts right after the parenthesis because GLSL ES
// wants #version on the very first line.
const char* const kDepthProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
out vec4 color;
void main() { color = vec4(1.0); }
#endif
)";

// State shared by both rows. The entries hold raw pointers into bounds, so bounds must not grow or
// move once they are linked. A pass index, a raster index and a byMaterial index all mean the same
// zero-based material.
struct ShadowBenchScene
{
    GfxDeviceGLES* device = nullptr;
    std::unique_ptr<GpuProgramParameterList> parameters;
    std::unique_ptr<GlslGpuProgramGLES> program;
    ChannelAssigns channels;
    GfxRasterState raster[kMaterials];
    TextureID mapTexture;
    RenderSurface* map = nullptr;
    std::vector<AABB> bounds;
    std::vector<ShadowCasterEntry> entries;
    std::vector<ShadowCasterPass> passes;
    std::vector<std::vector<int>> byMaterial;
    Matrix4x4f views[kCascades], projections[kCascades];
    RectInt tiles[kCascades];
};

// Builds the scene on the first call and hands back the same object afterwards. Both rows call it
// before their timed loop, so setup is not measured. The device pointer doubles as the "already
// built" flag.
ShadowBenchScene& Scene()
{
    static ShadowBenchScene scene;
    if (scene.device != nullptr)
        return scene;
    if (!IsFastPropertyNameRegistryCreated())
        InitializeFastPropertyNameRegistry();
    ResetGraphicsCapabilities();
    SetGLESDisplaySize(64, 64);
    RegisterGfxDeviceGLESFactories();
    // Static, so the address handed over on the next lines stays valid after this function
    // returns.
    static GfxHostServices services = {};
    services.getSelectedRenderingAPI = [] { return 0; };
    SetGfxHostServices(&services);
    scene.device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceForRenderer(kRenderer, 0));
    UnregisterGfxDeviceFactory(kRenderer);
    SetMainThreadGfxDevice(scene.device);
    GfxDeviceGLES& device = *scene.device;
    device.BeginFrame();

    scene.parameters = std::make_unique<GpuProgramParameterList>();
    ProgramVertexInputs inputs;
    scene.program = std::make_unique<GlslGpuProgramGLES>(device, kDepthProgram, "ShadowBench", *scene.parameters, inputs);
    // Assigns only the ProgramVertexInputs part of the channels; the rest of ChannelAssigns keeps
    // its constructed state. Each cube draw passes these channels.
    static_cast<ProgramVertexInputs&>(scene.channels) = inputs;
    // Even materials get 2 and odd ones 1, so two neighbouring materials never share a raster
    // state.
    for (int m = 0; m < kMaterials; ++m)
        scene.raster[m].cullMode = uint8_t(2 - m % 2); // materials differ in state

    scene.mapTexture = device.CreateTextureID();
    scene.map = device.CreateRenderDepthSurface(scene.mapTexture, kMapSize, kMapSize, 1, kTexDim2D, kDepthFormat16, 0);

    // Casters on a 40 x 25 grid, material by position.
    scene.bounds.reserve(kCasters);
    scene.byMaterial.resize(kMaterials);
    for (int m = 0; m < kMaterials; ++m)
    {
        ShadowCasterPass pass;
        // IDs start at 1 while indices start at 0: material 0 has ID 1. ApplyPass subtracts the 1
        // again, so the two places must change together.
        pass.materialID = uint32_t(m + 1);
        scene.passes.push_back(pass);
    }
    for (int i = 0; i < kCasters; ++i)
    {
        // Centres run from -50 to 47.5 in x and from -50 to 46 in y. Caster 41 is column 1 of row
        // 1 and sits at (-47.5, -46).
        scene.bounds.push_back(AABB(Vector3f(float(i % 40) * 2.5f - 50.0f, float(i / 40) * 4.0f - 50.0f, 0.0f),
                                    Vector3f(1, 1, 1)));
        // 7 and 20 share no factor, so 20 casters in a row visit all 20 materials and each
        // material gets 50 casters. Caster 3 gets 21 % 20 = 1. Neighbours differ in material, so
        // the entries arrive unsorted.
        const int material = (i * 7) % kMaterials;
        ShadowCasterEntry entry;
        // The pass range is half open: material 5 gives 5 to 6, a single pass.
        entry.firstPass = material;
        entry.endPass = material + 1;
        // Four low bits, one for each of the four cascades.
        entry.cascadeMask = 0xF;
        scene.entries.push_back(entry);
        scene.byMaterial[size_t(material)].push_back(i);
    }
    // Pointers are taken only after the last push_back, when bounds can no longer reallocate.
    for (int i = 0; i < kCasters; ++i)
        scene.entries[size_t(i)].bounds = &scene.bounds[size_t(i)];

    int columns = 1, rows = 1;
    GetCascadeLayout(kCascades, columns, rows);
    const int tile = kMapSize / columns;
    for (int c = 0; c < kCascades; ++c)
    {
        // Half sizes are 15, 30, 45 and 60. Only the last covers the whole grid, yet the direct
        // row submits all 1,000 casters to each cascade.
        const float half = 15.0f * float(c + 1);
        scene.projections[c].SetOrtho(-half, half, -half, half, 0.0f, 40.0f);
        // Casters at z = 0 move to -20 in view space, midway through the 0 to 40 depth range.
        scene.views[c].SetTranslate(Vector3f(0, 0, -20));
        // Tiles fill row by row: with two columns, cascade 3 goes to column 1, row 1.
        scene.tiles[c] = GetShadowCascadeViewport(c % columns, c / columns, tile, tile, kCascades);
    }
    return scene;
}

// Used by both rows, so a material change costs the same device calls in each. The program, which
// contains both stages, is set in the vertex slot only.
void ApplyBenchPass(ShadowBenchScene& scene, int material)
{
    GfxDeviceGLES& device = *scene.device;
    GpuProgramsOfPass pass;
    pass.programs[kShaderVertex] = scene.program.get();
    pass.parameters[kShaderVertex] = scene.parameters.get();
    device.SetRasterState(device.CreateRasterState(scene.raster[material]));
    device.SetShadersThreadable(pass);
}

void DrawBenchCube(ShadowBenchScene& scene, const AABB& bounds)
{
    GfxDeviceGLES& device = *scene.device;
    Matrix4x4f world;
    // Only the centre is used; the extent does not scale the cube.
    world.SetTranslate(bounds.m_Center);
    device.SetWorldMatrix(world);
    VertexStreamSource stream;
    stream.buffer = GetSkyboxCubeBuffer();
    stream.stride = sizeof(SkyboxCubeVertex);
    DrawBuffersRange range;
    range.vertexCount = kSkyboxCubeVertexCount;
    device.DrawBuffers(nullptr, &stream, 1, &range, 1, device.GetVertexDeclaration(GetSkyboxCubeVertexFormat()),
                       scene.channels);
}

// Adapter that lets DrawShadowCasters call the same helpers as the direct row. It keeps a
// reference, so the scene must outlive it.
class ShadowBenchDrawer : public ShadowCasterDrawer
{
public:
    explicit ShadowBenchDrawer(ShadowBenchScene& scene) : m_Scene(scene) {}
    bool ApplyPass(const ShadowCasterPass& pass) override
    {
        ApplyBenchPass(m_Scene, int(pass.materialID) - 1);
        return true;
    }
    void Draw(const ShadowCasterEntry& entry, const ShadowCasterPass&) override { DrawBenchCube(m_Scene, *entry.bounds); }
    // Nothing to do, as Draw submits each cube at once and holds none back.
    void Flush() override {}

private:
    ShadowBenchScene& m_Scene;
};

void BeginMap(ShadowBenchScene& scene)
{
    RenderTargetSetup target;
    target.depth = scene.map;
    scene.device->SetRenderTargets(target);
    GfxDepthState depth;
    depth.depthWrite = 1;
    // Set before the clear because OpenGL's clear obeys the depth mask: with depth writes off, the
    // old depths would survive.
    scene.device->SetDepthState(scene.device->CreateDepthState(depth));
    scene.device->Clear(kGfxClearAll, ColorRGBAf(1, 1, 1, 1), 1.0f, 0);
}

// Must run before the cascade's draws, which set only their world matrix and rely on the view,
// projection and viewport left here.
void SetCascade(ShadowBenchScene& scene, int c)
{
    scene.device->SetProjectionMatrix(scene.projections[c]);
    scene.device->SetViewMatrix(scene.views[c]);
    scene.device->SetViewport(scene.tiles[c]);
}

void BM_ShadowMap_Engine(benchmark::State& state)
{
    ShadowBenchScene& scene = Scene();
    ShadowBenchDrawer drawer(scene);
    for (auto _ : state)
    {
        BeginMap(scene);
        for (int c = 0; c < kCascades; ++c)
        {
            SetCascade(scene, c);
            DrawShadowCasters(*scene.device, c, scene.projections[c] * scene.views[c], scene.entries.data(),
                              scene.entries.size(), scene.passes.data(), drawer);
        }
        // Inside the timed loop, so the rendering is counted along with its submission and no work
        // spills into the next iteration.
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kCasters * kCascades);
}

void BM_ShadowMap_Direct(benchmark::State& state)
{
    ShadowBenchScene& scene = Scene();
    for (auto _ : state)
    {
        BeginMap(scene);
        for (int c = 0; c < kCascades; ++c)
        {
            SetCascade(scene, c);
            // DrawShadowCasters handles the bias for the engine row; here it is set by hand and
            // put back to zero after the cascade.
            scene.device->SetGlobalDepthBias(1.0f, 1.0f);
            for (int m = 0; m < kMaterials; ++m)
            {
                ApplyBenchPass(scene, m);
                // The lists were grouped while building the scene, so this row pays nothing for
                // sorting.
                for (int i : scene.byMaterial[size_t(m)])
                    DrawBenchCube(scene, scene.bounds[size_t(i)]);
            }
            scene.device->SetGlobalDepthBias(0.0f, 0.0f);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kCasters * kCascades);
}

BENCHMARK(BM_ShadowMap_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowMap_Direct)->Unit(benchmark::kMillisecond);
}
