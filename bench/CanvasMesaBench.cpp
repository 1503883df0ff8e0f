// One frame of 1,000 UI quads (one material, ten textures) on Mesa's OpenGL
// ES device: the canvas road (the batching jobs, then the overlay draw of the
// few batches they make) against the same quads drawn directly, one
// DrawBuffers each from a vertex and index buffer built once, with the
// material's pass set once and each quad's texture set before its draw.
// Each frame ends when the device has finished it.
//   build/bench/CanvasMesaBench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/VertexData.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopMesaSupport.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/UI/Canvas.h"
#include "Runtime/UI/CanvasManagerImpl.h"
#include "Runtime/UI/CanvasRenderer.h"
#include "Runtime/UI/Tests/Support/UIShaderSource.h"
#include "Runtime/UI/UIModule.h"
#include "Runtime/UI/UIVertex.h"

namespace
{
// Both benchmarks draw the same scene, which GetScene builds on first use and then keeps for the
// rest of the process. Build brings up the object classes, the canvas manager and the device in
// that order, creates the textures and the canvas tree, and ends by packing the same quads into
// the direct road's own buffers. CanvasFrame and DirectFrame both start with BeginFrame and wait
// for the device at the end, so they differ just in how the quads reach it. Corner, kQuadSize and
// the i % kTextures rule are shared, and must stay so for the two pictures to match.
const int kSize = 256;
const int kQuads = 1000;
const int kTextures = 10;
const int kColumns = 32;
const float kStep = 8.0f;
// Smaller than kStep, so neighbouring quads stay 2 units apart. As no two quads overlap, the order
// in which they are drawn cannot change the picture, and quads with the same texture can be drawn
// together.
const float kQuadSize = 6.0f;

// Borrows the test fixture's set-up and object helpers without being run as a test: Build calls
// SetUp itself, and TestBody is there just to make the class concrete.
class CanvasMesaBenchScene : public RenderLoopTest
{
public:
    void TestBody() override {}
    // Build produces meshes, 2D textures and canvas components, so their classes have to be
    // registered on top of what the base registers.
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterMeshesClassCallbacks();
        RegisterTexturesClassCallbacks();
        RegisterUIClassCallbacks();
    }
    bool UsesRenderTextureStandIn() const override { return false; }

    // Quad i's lower left corner in canvas space (the root at the centre).
    static Vector2f Corner(int i)
    {
        // Quad 33 is in column 1, row 1, so its corner is (-120, -120). The last quad, 999, is in
        // row 31 and ends at y = 126, still inside the 128 limit; more than 1,024 quads would run
        // off the top.
        return Vector2f(float(i % kColumns) * kStep - kSize * 0.5f, float(i / kColumns) * kStep - kSize * 0.5f);
    }

    // The order matters: the manager is in place before any canvas exists, and the device is open
    // before textures, target and buffers are made on it. Returns false if the device cannot be
    // opened, before any scene object is created.
    bool Build()
    {
        PrepareRenderLoopTestProcess();
        SetCanvasManager(&manager);
        SetUp();
        if (!mesa.Open(kSize))
            return false;
        SetScreenSize(kSize, kSize);
        material = MakeMaterial(MakeShaderWithPrograms(kUIShader, "UI/Default", {TestShaderProgram{kUIProgram, {}, "_MainTex"}}));
        for (int t = 0; t < kTextures; ++t)
        {
            auto* texture = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
            texture->InitTexture(2, 2, kTexFormatRGBA32, 0);
            // Each texture is one flat colour of its own. The last, t = 9, gives red 225 and green
            // 30, so both stay within a byte; from t = 11 on they would wrap.
            const ColorRGBA32 c(uint8_t(25 * t), uint8_t(255 - 25 * t), 128, 255);
            const ColorRGBA32 pixels[4] = {c, c, c, c};
            texture->SetPixels32(0, pixels, 4);
            texture->Apply(false, false);
            textures.push_back(texture);
        }
        target = RenderLoopMesaDevice::MakeTarget(kSize);

        GameObject* root = CreateGameObject("Canvas", "RectTransform", nullptr);
        // The root is inactive while the component is added and its mode stored, so by the time it
        // is activated the canvas already has the overlay mode.
        root->SetActive(false);
        canvas = static_cast<UI::Canvas*>(AddComponentByClassName(*root, "Canvas"));
        canvas->SetStoredRenderMode(UI::kRenderModeOverlay);
        root->SetActive(true);
        // Corners run lower left, upper left, upper right, lower right, and the two triangles
        // share the diagonal 0-2. BuildDirectBuffers repeats this order for its positions, texture
        // coordinates and indices.
        const uint16_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
        const float uvs[8] = {0, 0, 0, 1, 1, 1, 1, 0};
        for (int i = 0; i < kQuads; ++i)
        {
            GameObject* element = CreateGameObject("Quad", "RectTransform", "CanvasRenderer", nullptr);
            element->GetTransformComponent()->SetParent(root->GetTransformComponent(), kLocalPositionStays);
            Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
            const Vector2f p = Corner(i);
            const Vector3f positions[4] = {{p.x, p.y, 0}, {p.x, p.y + kQuadSize, 0}, {p.x + kQuadSize, p.y + kQuadSize, 0},
                                           {p.x + kQuadSize, p.y, 0}};
            mesh->SetVertices(positions, 4);
            mesh->SetUVs(0, uvs, 2, 4);
            mesh->SetSubMeshCount(1, false);
            mesh->SetIndices(quadIndices, 6, 0, 0, true);
            mesh->RecalculateBounds();
            auto* renderer = static_cast<UI::CanvasRenderer*>(element->FindComponentExactClassID(kClassCanvasRenderer));
            renderer->SetMesh(mesh);
            renderer->SetMaterialCount(1);
            renderer->SetMaterial(material, 0);
            // Textures cycle from quad to quad, so neighbours in hierarchy order never share one:
            // quads 0, 10 and 20 use texture 0. Merging them therefore takes more than joining
            // consecutive quads.
            renderer->SetTexture(textures[size_t(i % kTextures)]);
        }
        BuildDirectBuffers();
        return true;
    }

    // The peer's buffers: the same quads as UI vertices, built once.
    void BuildDirectBuffers()
    {
        GfxDevice& device = GetGfxDevice();
        std::vector<UIVertex> vertices(size_t(kQuads) * 4);
        std::vector<uint16_t> indices;
        const float u[4] = {0, 0, 1, 1}, v[4] = {0, 1, 1, 0};
        for (int i = 0; i < kQuads; ++i)
        {
            const Vector2f p = Corner(i);
            const float x[4] = {p.x, p.x, p.x + kQuadSize, p.x + kQuadSize};
            const float y[4] = {p.y, p.y + kQuadSize, p.y + kQuadSize, p.y};
            for (int k = 0; k < 4; ++k)
            {
                UIVertex& out = vertices[size_t(i) * 4 + size_t(k)];
                out.position = Vector3f(x[k], y[k], 0);
                out.normal = Vector3f(0, 0, -1);
                out.color = ColorRGBA32(255, 255, 255, 255);
                out.uv0 = Vector2f(u[k], v[k]);
                out.uv1 = Vector2f(0, 0);
                out.tangent = Vector4f(1, 0, 0, -1);
            }
            // Indices count from the start of the shared vertex buffer: quad 2 gives 8, 9, 10, 8,
            // 10, 11. The highest is 999 * 4 + 3 = 3999, well within 16 bits.
            for (int k : {0, 1, 2, 0, 2, 3})
                indices.push_back(uint16_t(i * 4 + k));
        }
        directVertices = device.CreateVertexBuffer();
        device.UpdateBuffer(directVertices, 0, 0, vertices.size() * sizeof(UIVertex), vertices.data(), 0);
        directIndices = device.CreateIndexBuffer();
        device.UpdateBuffer(directIndices, 0, 0, indices.size() * 2, indices.data(), 0);
        VertexChannelsLayout layout;
        // These are the six fields filled in for each vertex above. The draws step through the
        // buffer by sizeof(UIVertex), so the layout computed from this mask has to agree with that
        // struct.
        const ShaderChannelMask channels =
            ChannelBit(ShaderChannel::Position) | ChannelBit(ShaderChannel::Normal) | ChannelBit(ShaderChannel::Color) |
            ChannelBit(ShaderChannel::TexCoord0) | ChannelBit(ShaderChannel::TexCoord1) | ChannelBit(ShaderChannel::Tangent);
        CalculateChannelLayout(channels, kDefaultVertexChannelFormats, layout.channels);
        directDeclaration = device.GetVertexDeclaration(layout);
        const int mainTex = FastPropertyName::IndexOf("_MainTex");
        for (int t = 0; t < kTextures; ++t)
        {
            // One sheet per texture, filled here once, so that a direct frame pays for applying a
            // sheet before each draw but not for building it.
            sheets.push_back(VELMO_NEW(ShaderPropertySheet, kMemDynamicArray)(kMemDynamicArray));
            Texture2D& texture = *textures[size_t(t)];
            sheets.back()->SetTextureWithExplicitSize(mainTex, texture.GetTextureID(), texture.GetDataWidth(),
                                                     texture.GetDataHeight(), texture.GetTexelSizeX(), texture.GetTexelSizeY());
        }
    }

    void BeginFrame()
    {
        // The target comes first because the viewport and the clear apply to whichever target is
        // current.
        RenderTexture::MakeCurrentTarget(target);
        GetGfxDevice().SetViewport(RectInt{0, 0, kSize, kSize});
        GetGfxDevice().Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    }

    // The canvas road: batches rebuilt from the entries, then the overlay.
    void CanvasFrame()
    {
        BeginFrame();
        // Nothing in the scene changes between frames, so the batches are marked dirty by hand to
        // keep the batching work in each measured frame. WillRenderCanvases must then run before
        // RenderOverlays, which draws its result.
        canvas->SetCanvasFlags(UI::kCanvasBatchesDirty);
        manager.WillRenderCanvases();
        manager.RenderOverlays(0);
        GetGfxDevice().FinishRendering();
    }

    void DirectFrame()
    {
        BeginFrame();
        GfxDevice& device = GetGfxDevice();
        Matrix4x4f ortho;
        // Spans -128 to 128 both ways, so one canvas unit covers one pixel of the target and
        // Corner's coordinates can be used without a world transform. The quads' z of 0 lies in
        // the middle of the depth range.
        ortho.SetOrtho(-kSize * 0.5f, kSize * 0.5f, -kSize * 0.5f, kSize * 0.5f, -1000.0f, 1000.0f);
        device.SetProjectionMatrix(ortho);
        device.SetViewMatrix(Matrix4x4f::identity);
        device.SetWorldMatrix(Matrix4x4f::identity);
        UI::SetGUIZTestMode(8.0f);
        const ProgramVertexInputs* inputs = material->SetPass(0, GetShaderPassContext(), 0);
        if (inputs == nullptr)
            return;
        ChannelAssigns channels;
        // Copies just the inputs part that SetPass returned; whatever else ChannelAssigns holds
        // keeps its initial value.
        static_cast<ProgramVertexInputs&>(channels) = *inputs;
        VertexStreamSource stream;
        stream.buffer = directVertices;
        stream.stride = sizeof(UIVertex);
        for (int i = 0; i < kQuads; ++i)
        {
            DrawBuffersRange range;
            // Six 16-bit indices take 12 bytes, so quad 3 starts at byte 36.
            range.firstIndexByte = i * 12;
            range.indexCount = 6;
            // The whole buffer's vertex count, not 4, because the indices are not relative to the
            // quad: quad 999 refers to vertices 3996 to 3999.
            range.vertexCount = 4 * kQuads;
            device.SetShaderPropertiesCopied(*sheets[size_t(i % kTextures)]);
            device.DrawBuffers(directIndices, &stream, 1, &range, 1, directDeclaration, channels);
        }
        device.FinishRendering();
    }

    UI::CanvasManagerImpl manager;
    RenderLoopMesaDevice mesa;
    Material* material = nullptr;
    std::vector<Texture2D*> textures;
    RenderTexture* target = nullptr;
    UI::Canvas* canvas = nullptr;
    VertexBuffer* directVertices = nullptr;
    IndexBuffer* directIndices = nullptr;
    VertexDeclaration* directDeclaration = nullptr;
    std::vector<ShaderPropertySheet*> sheets; // live as long as the process
};

CanvasMesaBenchScene* GetScene()
{
    // The initialiser runs once, outside the timed loops. A failed Build is remembered as null, so
    // both benchmarks skip without trying again. The scene is never deleted, which keeps the
    // manager registered in Build valid.
    static CanvasMesaBenchScene* scene = [] {
        CanvasMesaBenchScene* made = new CanvasMesaBenchScene();
        return made->Build() ? made : nullptr;
    }();
    return scene;
}

void BM_CanvasBatchAndOverlayFrame(benchmark::State& state)
{
    CanvasMesaBenchScene* scene = GetScene();
    if (scene == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    for (auto _ : state)
        scene->CanvasFrame();
    // Read after the loop, so it describes the last frame's batches and shows how far the quads
    // were merged.
    state.counters["batches"] = scene->canvas->GetBatchData().GetBatchesUsed();
}
// Wall-clock time is used so that time spent waiting for the device, and not just this thread's
// CPU time, counts towards the result.
BENCHMARK(BM_CanvasBatchAndOverlayFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DirectDrawPerQuadFrame(benchmark::State& state)
{
    CanvasMesaBenchScene* scene = GetScene();
    if (scene == nullptr)
    {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    for (auto _ : state)
        scene->DirectFrame();
}
BENCHMARK(BM_DirectDrawPerQuadFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
