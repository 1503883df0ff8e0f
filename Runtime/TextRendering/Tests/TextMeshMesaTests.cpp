// A text mesh drawn on Mesa's OpenGL ES by its mesh renderer with a font
// material over the dynamic glyph texture, through the forward path of an
// orthographic camera (one unit a pixel); each glyph's drawn coverage is
// compared with FreeType's own bitmap of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Platform/FontLookup/FontLookup.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopMesaSupport.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/FontFacesInternal.h"
#include "Runtime/TextRendering/TextMesh.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "tools/DataBuilder/BuiltinShaders.h"

using namespace TextRenderingPrivate;

namespace
{
// Checks drawn text by summing light. The fixture opens a real device and installs the draw
// services, MakeFont loads a font file, and Render draws one hand-made visible node and returns
// the pixels. The test adds up the red channel inside each glyph's rectangle and compares it with
// the sum of FreeType's coverage bytes. It all depends on one scale: the camera shows 256 units
// over 256 pixels, so a position becomes a pixel by adding 128. The services are global, so
// TearDown undoes them, and objects are deleted before the device closes.
const int kSize = 256;

// The built-in font material's shader with the data builder's program.
const char* const kFontShader =
    "Shader \"Text/Font\" { Properties { _MainTex (\"Font Texture\", 2D) = \"white\" {} } "
    "SubShader { Tags { \"Queue\" = \"Transparent\" \"RenderType\" = \"Transparent\" } "
    "Pass { Cull Off ZWrite Off Blend SrcAlpha OneMinusSrcAlpha "
    "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } } }";

// The cast gives null for a null object and for one that is not a texture.
const Texture* ResolveTexture(Object* texture)
{
    return dynamic_cast<const Texture*>(texture);
}

// The engine's font and the FreeType reference both load this path, so the two sides compare the
// same outlines.
std::string DejaVuSans()
{
    return std::string(VELMO_DEJAVU_DIR) + "/DejaVuSans.ttf";
}

class TextMeshMesaTest : public RenderLoopTest
{
protected:
    // The base's registrations are kept, and the classes that text, fonts and mesh renderers need
    // are added to them.
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
        RegisterFontClassCallbacks();
        RegisterMeshesClassCallbacks();
        RegisterRendererClassCallbacks();
        RegisterMeshComponentClassCallbacks();
        RegisterTextMeshClassCallbacks();
    }
    // Pixels are read back from the target, so it has to be a real render texture.
    bool UsesRenderTextureStandIn() const override { return false; }
    void SetUp() override
    {
        SetFontLookupTable({});
        RenderLoopTest::SetUp();
        // Without a context the remaining setup is skipped. The test then stops at its check of
        // m_Mesa.gles, and TearDown uses the same pointer to leave the camera alone.
        if (!m_Mesa.Open(kSize))
            return;
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        GetRenderLoopServices().executeCameraHook = nullptr;
        InstallMeshRendererDrawServices();
        // Materials resolve their textures as the player has them do.
        GetMaterialTextureServices().resolveTexture = &ResolveTexture;
        SetScreenSize(kSize, kSize);
    }
    void TearDown() override
    {
        // Has to come before the sweep below: generator meshes are in the instance map as well,
        // and deleting them there would leave the cache with dead pointers.
        DestroyAllCachedGenerators();
        SetBatchedDrawFunction(kRendererTypeMesh, nullptr);
        GetMaterialTextureServices().resolveTexture = nullptr;
        GetMeshRendererDrawServices() = MeshRendererDrawServices{};
        if (m_Mesa.gles != nullptr)
        {
            m_Camera->CleanupAfterRendering();
            ProcessPendingShaderFallbacks();
            // A text mesh deletes its own mesh: go by ID, skipping objects
            // already gone.
            dynamic_array<InstanceID> remaining;
            // IDs are collected first because deleting an object changes the map being walked.
            GetInstanceIDMap()->ForEach([&](InstanceID id, Object*) { remaining.push_back(id); });
            for (InstanceID id : remaining)
                if (Object* object = FindObjectInMap(id))
                    DeleteObject(object);
            // The sweep has deleted the camera along with the rest, so the pointer is cleared
            // before the base's TearDown runs.
            m_Camera = nullptr;
        }
        // Closed only now, so that textures, meshes and shaders are deleted while their device
        // still exists.
        m_Mesa.Close();
        RenderLoopTest::TearDown();
        SetBuiltinFontResolver(nullptr);
        ResetFontLookupTable();
    }

    // DejaVu Sans as a dynamic font of size 16 whose pixel scale is 1, so a
    // text mesh of character size 1 is laid out one unit a pixel.
    Font* MakeFont()
    {
        // The font is filled in field by field, and InitializeAfterLoad runs once its data and
        // texture are both in place.
        Font* font = static_cast<Font*>(ProduceObject(Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        font->ResetToDefaults();
        font->SetName("Mesa Font");
        font->SetConvertCase(kDynamicFontConvertCase);
        font->SetFontSize(16);
        // Opened as binary so that the font's bytes arrive unchanged. The whole file becomes the
        // font data.
        std::ifstream in(DejaVuSans(), std::ios::binary);
        font->GetFontData().assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Starts without glyphs. The font material samples this same texture, so glyphs added
        // during layout are what gets drawn.
        Texture2D* texture =
            static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        texture->ResetToDefaults();
        font->SetTexturePPtr(PPtr<Texture>(texture));
        font->InitializeAfterLoad(kAwakeFromLoad);
        font->SetPixelScale(1.0f);
        return font;
    }

    // The scene drawn through the forward path into a fresh target, with the
    // renderer at position; its pixels (bottom row first).
    std::vector<uint8_t> Render(MeshRenderer& renderer, const Mesh& mesh, const Vector3f& position)
    {
        RenderTexture* target = RenderLoopMesaDevice::MakeTarget(kSize);
        EXPECT_TRUE(target->IsCreated());
        // ASSERT macros need a function that returns void, so the failure is recorded above and an
        // empty vector returned, which the caller's size check then catches.
        if (!target->IsCreated())
            return {};
        RenderTexture::MakeCurrentTarget(target);
        GetGfxDevice().SetViewport(RectInt{0, 0, kSize, kSize});
        // On black, alpha blending leaves colour times coverage in the target, so the red bytes of
        // white text can be summed as coverage.
        GetGfxDevice().Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        m_Camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        m_Camera->SetOrthographic(true);
        // The orthographic size is half the height: 128 units up and 128 down over 256 pixels
        // makes one unit a pixel.
        m_Camera->SetOrthographicSize(float(kSize) / 2.0f);
        m_Camera->SetTargetTexture(target);
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        m_Camera->SetupRenderWithOwnParams(GetShaderPassContext(), kRenderFlagSetTarget);

        // The node stands in for the result of culling. The matrix only translates, so the world
        // box is the local one with its centre moved and its extent unchanged.
        VisibleNode node;
        node.worldMatrix.SetIdentity();
        node.worldMatrix.SetPosition(position);
        node.localAABB = mesh.GetBounds();
        node.worldAABB = AABB(mesh.GetBounds().m_Center + position, mesh.GetBounds().m_Extent);
        node.transformType = 0;
        node.renderer = &renderer;
        node.lodFade = 0.0f;
        // Nodes from an earlier draw are dropped, so this renderer is the only thing in the scene.
        m_Results->nodes.clear();
        m_Results->nodes.push_back(node);
        m_Results->renderingPath = 1;
        DoRenderLoop(*m_Loop, 1, *m_Results, nullptr, false);
        return m_Mesa.ReadPixels(target);
    }

    RenderLoopMesaDevice m_Mesa;
};

TEST_F(TextMeshMesaTest, VelmoAt32CoversEachGlyphCellAsFreeTypesBitmap)
{
    ASSERT_NE(m_Mesa.gles, nullptr) << "no OpenGL ES context";
    Font* font = MakeFont();
    Texture2D* fontTexture = ObjectCast<Texture2D>(font->GetTexturePPtr().GetObjectUnchecked());
    ASSERT_NE(fontTexture, nullptr);

    Shader* fontShader = MakeShaderWithPrograms(kFontShader, "Text/Font", {TestShaderProgram{FontShaderProgram(), {}, "_MainTex"}});
    ASSERT_TRUE(fontShader->IsSupported());
    Material* material = MakeMaterial(fontShader);
    material->SetTexture(FastPropertyName::IndexOf("_MainTex"), fontTexture);

    const std::string text = "Velmo";
    GameObject* gameObject = CreateGameObject("Title", "Transform", "MeshRenderer", nullptr);
    auto* renderer = static_cast<MeshRenderer*>(gameObject->FindComponentExactClassID(kClassMeshRenderer));
    // The renderer gets its material here; its mesh comes later from ApplyToMesh.
    renderer->SetMaterialCount(1);
    renderer->SetMaterialInstanceIDAt(0, material->GetInstanceID());
    auto* textMesh = static_cast<TextMesh*>(AddComponentByClassName(*gameObject, "TextMesh"));
    textMesh->SetFont(font);
    textMesh->SetText(text.c_str());
    // Overrides the font's own size of 16, which a dynamic font allows.
    textMesh->SetFontSize(32);
    textMesh->SetCharacterSize(1.0f);
    // Anchor 4 centres the text on the origin, and so on the middle of the target, which keeps the
    // glyphs clear of its edges.
    textMesh->SetAnchor(4);
    textMesh->ApplyToMesh();
    Mesh* mesh = textMesh->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(renderer->GetSharedMeshID(), mesh->GetInstanceID()) << "the text mesh hands its mesh to the renderer";
    // Five letters give 4 * (5 + 1) = 24 vertices. Glyph k owns vertices 4k to 4k + 3, and the
    // last quad belongs to no letter.
    ASSERT_EQ(mesh->GetVertexCount(), 4u * (text.size() + 1));
    std::vector<Vector3f> vertices(mesh->GetVertexCount());
    mesh->GetVertices(vertices.data());

    // Every corner shares the fraction of the text's origin: moving the
    // renderer by it puts the glyph quads on pixel edges, texel on pixel.
    const Vector3f shift(std::round(vertices[0].x) - vertices[0].x, std::round(vertices[0].y) - vertices[0].y, 5.0f);
    // With a corner at x -47.3, say, the shift is 0.3 and the corner lands on -47. Without it
    // pixel centres would miss texel centres and the sums would no longer compare.
    const std::vector<uint8_t> pixels = Render(*renderer, *mesh, shift);
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);

    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, DejaVuSans().c_str(), 0, &face), 0);
    // FreeType takes sizes in 1/64 point. At 72 dots per inch a point is a pixel, so this is 32
    // pixels, the text mesh's font size; width 0 means the same as the height.
    FT_Set_Char_Size(face, 0, 32 * 64, 72, 72);
    double drawnTotal = 0.0;
    for (size_t k = 0; k < text.size(); ++k)
    {
        SCOPED_TRACE(text.substr(k, 1));
        // Hinting is off because it would move the outlines and change the bitmap's size and
        // coverage.
        ASSERT_EQ(FT_Load_Char(face, FT_ULong(text[k]), FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
        // This refers to the face's single glyph slot, which the next load overwrites, so it is
        // used up within this pass.
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        double want = 0.0;
        // Rows are pitch bytes apart, which can be more than the width, so the padding is stepped
        // over and not summed.
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column)
                want += bitmap.buffer[row * unsigned(bitmap.pitch) + column];

        // The glyph's quad on screen (the camera's centre is pixel 128).
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        // Taking the minimum and maximum makes the order of the quad's corners irrelevant.
        for (size_t v = 4 * k; v < 4 * k + 4; ++v)
        {
            x0 = std::min(x0, vertices[v].x + shift.x), x1 = std::max(x1, vertices[v].x + shift.x);
            y0 = std::min(y0, vertices[v].y + shift.y), y1 = std::max(y1, vertices[v].y + shift.y);
        }
        const int left = int(std::lround(x0)) + kSize / 2, right = int(std::lround(x1)) + kSize / 2;
        const int bottom = int(std::lround(y0)) + kSize / 2, top = int(std::lround(y1)) + kSize / 2;
        // Equal sizes mean one texel for each pixel, without padding or scaling, which the
        // comparison of sums relies on.
        EXPECT_EQ(right - left, int(bitmap.width));
        EXPECT_EQ(top - bottom, int(bitmap.rows));
        // These four checks keep the pixel indices below inside the image.
        ASSERT_GE(left, 0);
        ASSERT_LE(right, kSize);
        ASSERT_GE(bottom, 0);
        ASSERT_LE(top, kSize);
        double drawn = 0.0;
        // Both the rows read back and the y axis run upwards, so y needs no flip. Four bytes make
        // a pixel, and the first is red.
        for (int y = bottom; y < top; ++y)
            for (int x = left; x < right; ++x)
                drawn += pixels[(size_t(y) * kSize + size_t(x)) * 4];
        drawnTotal += drawn;
        // Guards the division below: a glyph without ink, such as a space, would give 0.
        ASSERT_GT(want, 0.0);
        EXPECT_NEAR(drawn / want, 1.0, 0.02) << "drawn " << drawn << ", FreeType " << want;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // Nothing is drawn outside the glyph quads.
    double everything = 0.0;
    // The spare quad is in none of the glyph sums, so anything it drew would show up as a surplus
    // here.
    for (size_t i = 0; i < pixels.size(); i += 4)
        everything += pixels[i];
    EXPECT_NEAR(everything, drawnTotal, 0.005 * drawnTotal);
}
}
