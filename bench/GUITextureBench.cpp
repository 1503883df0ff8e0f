// 10,000 screen-texture quads drawn by DrawGUITexture (geometry into the
// dynamic buffer, the material's texture and pass, one draw each) against
// direct dynamic-buffer writes of the same 24-byte vertices and six indices
// with one draw per quad after a single pass application, on the recording
// fake device (dynamic buffer over CPU memory). Reported, no target.
// The quads' shader is also the built-in GUI texture shader, under the ID its
// entry in the built-in table names, so DrawGUITexture's look-up of it
// succeeds once and is kept, as in the player.
//   build/bench/GUITextureBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/SpriteBatch.h"
#include "Runtime/RenderLoops/ScreenTextureDrawing.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Both benchmarks take their rectangles, material and texture from one scene, which is built on
// first use and then kept, so they differ just in how a quad reaches the device. A pass begins
// with NewFrame, which moves the dynamic buffer on and empties the call record, and then goes
// through the rectangles once. Build installs PassCount and SetPass as the camera rendering
// services' callbacks, and the direct row calls the same SetPass itself. Set-up problems abort the
// process before anything is timed.
const int kQuads = 10000;
const uint32_t kGUIChannels = 13; // position, colour, first texture coordinate

// The cast is unchecked, so the object handed to this callback must be a Material.
int PassCount(Object& material)
{
    return static_cast<Material&>(material).GetPassCount();
}
// Resolves the ID, applies the pass and hands its vertex inputs back through channels. If the ID
// gives no Material, or the material returns no inputs for the pass, the result is false and
// channels is left as it was.
bool SetPass(InstanceID id, int pass, ShaderPassContext& context, ChannelAssigns& channels)
{
    Material* material = ObjectCast<Material>(DereferenceInstanceID(id));
    const ProgramVertexInputs* inputs = material != nullptr ? material->SetPass(pass, context, 0) : nullptr;
    if (inputs == nullptr)
        return false;
    // Assigns just the ProgramVertexInputs part of channels; anything ChannelAssigns adds to it
    // keeps its value.
    static_cast<ProgramVertexInputs&>(channels) = *inputs;
    return true;
}

// The built-in table's entry for the GUI texture shader, registered with
// the stored-object manager as the engine's start-up does; its instance ID.
InstanceID BuiltinGUITextureShaderID()
{
    const char name[] = "Internal-GUITexture.shader";
    size_t count = 0;
    const BuiltinResourceDescription* table = GetBuiltinResourceTable(&count);
    // Both class and name have to match, so an entry of another class with this name is passed
    // over.
    const BuiltinResourceDescription* entry = std::find_if(table, table + count, [&](const BuiltinResourceDescription& row) {
        return row.classID == kClassShader && std::strcmp(row.name, name) == 0;
    });
    // find_if returns the end pointer when nothing matches, and the code below reads through
    // entry, so a missing row has to stop here.
    if (entry == table + count)
        std::abort();
    InitPersistentManager();
    BuiltinResourceManager& builtins = GetBuiltinResourceManager();
    builtins.SetResourcePath(kBuiltinResourcesPath);
    // The ID, name and class come from the table row itself, and the entry is added before the
    // look-up at the end asks for it by class and name.
    builtins.RegisterResource(entry->fileID, entry->name, entry->classID);
    builtins.SortEntries();
    builtins.SetNamesUnrestricted(true);
    return builtins.FindInstanceID(kClassShader, name);
}

// Uses the test fixture outside a test run: TestBody is empty just to make the class concrete, and
// Build calls SetUp by hand.
class GUITextureBenchScene : public RenderLoopTest
{
public:
    void TestBody() override {}
    void RegisterMoreClassCallbacks() override
    {
        // Texture classes are added to what the base registers, because Build produces a Texture2D
        // by its class ID.
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
    }
    bool UsesRenderTextureStandIn() const override { return false; }

    // Runs once, from Scene. SetUp has to come before the first use of m_Device, and the service
    // callbacks are in place before the GUI material is first asked for.
    void Build()
    {
        PrepareRenderLoopTestProcess();
        SetUp();
        (*m_Device)->SetGenericDynamicVBO(true);
        CameraRenderingServices& services = GetCameraRenderingServices();
        services.getPassCount = &PassCount;
        services.setPass = &SetPass;
        Shader* shader = MakeShader("Shader \"Test/GUITexture\" { Properties { _MainTex (\"Texture\", 2D) = \"white\" {} } "
                                    "SubShader { Pass { ZTest Always Cull Off ZWrite Off Blend SrcAlpha OneMinusSrcAlpha "
                                    "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } "
                                    "Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } } }",
                                    "Test/GUITexture", BuiltinGUITextureShaderID());
        material = MakeMaterial(shader);
        // Besides checking that the built-in shader was found, this makes the first look-up happen
        // here rather than inside a timed pass.
        if (GetGUITextureMaterial() == nullptr)
            std::abort();
        texture = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        texture->ResetToDefaults();
        texture->InitTexture(64, 64, kTexFormatARGB32, 0);
        texture->Apply(false, false);
        // Lays out 100 columns by 100 rows at fractional positions, so that edge rounding has work
        // to do. For example i = 257 is column 57, row 2, at x = 587.1 and y = 15.2.
        for (int i = 0; i < kQuads; ++i)
            rects[i] = Rectf(float(i % 100) * 10.3f, float(i / 100) * 7.6f, 9.7f, 6.2f);
    }
    // Called at the start of a pass in both benchmarks, inside the timed region. Clearing the
    // calls keeps the recording device's list from growing from pass to pass.
    void NewFrame()
    {
        GfxDevice& device = GetGfxDevice();
        // The frame counter is cut to 16 bits, so the value passed on wraps to 0 after 65535.
        device.AdvanceDynamicVBOFrame(uint16_t(AdvanceDynamicVBOFrameCounter()));
        (*m_Device)->ClearCalls();
    }

    Material* material = nullptr;
    Texture2D* texture = nullptr;
    Rectf rects[kQuads];
};

// The static's initialiser runs Build on the first call, whichever benchmark makes it. Both call
// this ahead of their timing loop, so set-up is not measured. The scene is never deleted.
GUITextureBenchScene& Scene()
{
    static GUITextureBenchScene* scene = [] {
        auto* s = new GUITextureBenchScene;
        s->Build();
        return s;
    }();
    return *scene;
}

void BM_GUIQuads_DrawGUITexture(benchmark::State& state)
{
    GUITextureBenchScene& scene = Scene();
    for (auto _ : state)
    {
        scene.NewFrame();
        for (const Rectf& rect : scene.rects)
            DrawGUITexture(rect, scene.texture, 0xFFFFFFFFu, scene.material);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
}

// The same quads written straight into the dynamic buffer, one draw each.
void BM_GUIQuads_DirectBufferWrites(benchmark::State& state)
{
    // Scene comes before GetGfxDevice because its first call runs the fixture's SetUp and switches
    // on the generic dynamic buffer used below.
    GUITextureBenchScene& scene = Scene();
    GfxDevice& device = GetGfxDevice();
    DynamicVBO& vbo = device.GetDynamicVBO();
    const Rectf source(0.0f, 0.0f, 1.0f, 1.0f);
    for (auto _ : state)
    {
        scene.NewFrame();
        ChannelAssigns channels;
        // Applied once per pass, outside the rectangle loop. The channel mask it fills in selects
        // the vertex declaration shared by the quads that follow.
        SetPass(scene.material->GetInstanceID(), 0, GetShaderPassContext(), channels);
        VertexDeclaration* declaration = GetPackedVertexDeclaration(kGUIChannels, channels.channelMask);
        for (const Rectf& rect : scene.rects)
        {
            DynamicVBOChunkHandle chunk;
            // Asks for room for four vertices and six indices; a quad that gets no chunk is
            // skipped.
            if (!vbo.GetChunk(sizeof(GUITextureVertex), 4, 6, kPrimitiveTriangles, chunk))
                continue;
            // Rounds the two edges, not the width, to whole pixels. With width 9.7, x = 10.3 gives
            // 10 to 20 and x = 20.6 gives 21 to 30, so the drawn width is 10 or 9.
            const float x0 = std::floor(rect.x + 0.5f), x1 = std::floor(rect.x + rect.width + 0.5f);
            const float y0 = std::floor(rect.y + 0.5f), y1 = std::floor(rect.y + rect.height + 0.5f);
            GUITextureVertex* v = static_cast<GUITextureVertex*>(chunk.vbPtr);
            // The larger y takes source.y and the smaller y takes source.y + height, so the
            // texture's vertical coordinate runs against the rectangle's y.
            v[0] = {x0, y1, 0.0f, 0xFFFFFFFFu, source.x, source.y};
            v[1] = {x1, y1, 0.0f, 0xFFFFFFFFu, source.x + source.width, source.y};
            v[2] = {x0, y0, 0.0f, 0xFFFFFFFFu, source.x, source.y + source.height};
            v[3] = {x1, y0, 0.0f, 0xFFFFFFFFu, source.x + source.width, source.y + source.height};
            uint16_t* i = static_cast<uint16_t*>(chunk.ibPtr);
            // Two triangles sharing the edge between vertices 1 and 2, wound the same way. The
            // indices count from the chunk's own first vertex.
            const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
            for (int k = 0; k < 6; ++k)
                i[k] = quad[k];
            // Release takes the counts really written and comes after the last write through the
            // chunk's pointers; the draw follows it.
            vbo.ReleaseChunk(chunk, 4, 6);
            vbo.DrawChunk(chunk, channels, kGUIChannels, declaration, nullptr);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
}

BENCHMARK(BM_GUIQuads_DrawGUITexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GUIQuads_DirectBufferWrites)->Unit(benchmark::kMicrosecond);
} // namespace
