// The realtime GI's renders on Mesa's OpenGL ES: a quad laid out by its
// chart rectangle in the system's UVs, drawn with its material's meta pass
// into a temporary target and read back, the refusal on the null device;
// and a six-sided sky rendered into the environment's cube faces.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/RenderLoops/GIMetaPass.h"
#include "Runtime/RenderLoops/SkyboxDrawing.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopMesaSupport.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Textures/Texture.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// The meta vertex stage of the lit shaders: the mesh's UVs placed by the
// chart's scale and offset. Fragments: the material's colour scaled by the
// fragment control's lane for the pass (x albedo, y emission), alpha 1.
std::string MetaProgram(const char* colour)
{
    return std::string(R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
uniform vec4 velmo_DynamicLightmapST;
void main() { gl_Position = glstate_matrix_mvp * vec4(in_TEXCOORD0 * velmo_DynamicLightmapST.xy + velmo_DynamicLightmapST.zw, 0.0, 1.0); }
#endif
#ifdef FRAGMENT
precision highp float;
uniform vec4 _Color;
uniform vec4 velmo_MetaFragmentControl;
out vec4 color;
void main() { color = vec4()") + colour + R"(, 1.0); }
#endif
)";
}

std::string PassWithProgram(int program, const char* lightMode)
{
    const std::string index = std::to_string(program);
    return "Pass { Tags { \"LightMode\" = \"" + std::string(lightMode) + "\" } Cull Off Program \"vp\" { SubProgram { GpuProgramIndex " + index +
           " } } Program \"fp\" { SubProgram { GpuProgramIndex " + index + " } } } ";
}

const int kImageSize = 16;

class GIMetaPassMesaTest : public RenderLoopTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
        RegisterMeshesClassCallbacks();
        RegisterRendererClassCallbacks();
        RegisterMeshComponentClassCallbacks();
    }
    bool UsesRenderTextureStandIn() const override { return false; }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        if (!m_Mesa.Open(64))
            return;
        CreateTempRenderTextureManager();
        // Passes 2 and 4 are meta passes: red (the material's colour x the
        // albedo lane) and green; the others never draw here.
        const std::string passes = PassWithProgram(0, "Always") + PassWithProgram(0, "Always") + PassWithProgram(1, "Meta") +
                                   PassWithProgram(0, "Always") + PassWithProgram(2, "Meta");
        m_Shader = MakeShaderWithPrograms("Shader \"Test/GIMeta\" { SubShader { " + passes + "} }", "Test/GIMeta",
                                          {TestShaderProgram{MetaProgram("vec3(0.0)"), {}, ""},
                                           TestShaderProgram{MetaProgram("vec3(1.0, 0.0, 0.0)"), {}, ""},
                                           TestShaderProgram{MetaProgram("_Color.rgb * (velmo_MetaFragmentControl.x + velmo_MetaFragmentControl.y)"), {}, ""}});
        m_Quad = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        BuildQuadMesh(*m_Quad);
        m_Quad->UploadMeshData(false);
        m_Renderer = static_cast<MeshRenderer*>(ProduceObject(kClassMeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        m_Renderer->SetSharedMesh(m_Quad->GetInstanceID());
        m_Renderer->UpdateCachedMesh();
    }
    void TearDown() override
    {
        if (m_Mesa.gles != nullptr)
        {
            ProcessPendingShaderFallbacks();
            DestroyTempRenderTextureManager();
            dynamic_array<Object*> remaining;
            GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
            for (Object* object : remaining)
                DeleteObject(object);
            m_Camera = nullptr;
        }
        ReleaseDefaultShader();
        m_Mesa.Close();
        RenderLoopTest::TearDown();
    }
    // The quad with one material of this colour and these lightmap flags.
    void UseMaterial(const ColorRGBAf& colour, uint32_t lightmapFlags)
    {
        Material* material = MakeMaterial(m_Shader);
        material->SetColor(FastPropertyName::IndexOf("_Color"), colour);
        material->SetLightmapFlags(lightmapFlags);
        m_Renderer->SetMaterialCount(1);
        m_Renderer->SetMaterialInstanceIDAt(0, material->GetInstanceID());
    }
    // The quad's chart is the left half of the system.
    std::vector<AlbedoRendererEntry> LeftHalf() const
    {
        AlbedoRendererEntry entry;
        entry.renderer = m_Renderer->GetInstanceID();
        entry.scaleOffset = Vector4f(0.5f, 1.0f, 0.0f, 0.0f);
        return {entry};
    }
    const uint8_t* Pixel(const std::vector<uint8_t>& image, int x, int y) const { return image.data() + (size_t(y) * kImageSize + size_t(x)) * 4; }

    RenderLoopMesaDevice m_Mesa;
    Shader* m_Shader = nullptr;
    Mesh* m_Quad = nullptr;
    MeshRenderer* m_Renderer = nullptr;
};
} // namespace

TEST_F(GIMetaPassMesaTest, TheLastMetaPassDrawsTheChartIntoItsRectangle)
{
    if (m_Mesa.gles == nullptr)
        GTEST_SKIP() << "no OpenGL ES context";
    UseMaterial(ColorRGBAf(0.25f, 0.5f, 1.0f, 1.0f), 5);
    EXPECT_EQ(FindMetaPass(*ObjectCast<Material>(DereferenceInstanceID(m_Renderer->GetMaterial(0)))), 4);
    std::vector<uint8_t> image;
    ASSERT_TRUE(RenderMetaPassToImage(0, kImageSize, kImageSize, LeftHalf(), kGIMetaAlbedo, image));
    ASSERT_EQ(image.size(), size_t(kImageSize) * kImageSize * 4);
    // Pass 4's colour (not pass 2's red) over the left half, RGBA, covered.
    for (int y : {0, 7, 15})
        for (int x : {0, 4, 7})
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const uint8_t* p = Pixel(image, x, y);
            EXPECT_NEAR(p[0], 64, 2);
            EXPECT_NEAR(p[1], 128, 2);
            EXPECT_EQ(p[2], 255);
            EXPECT_EQ(p[3], 255);
        }
    // The right half stays uncovered: alpha 0, so dilation can tell.
    for (int x : {8, 12, 15})
        EXPECT_EQ(Pixel(image, x, 8)[3], 0) << x;
}

// Emission draws only materials whose lightmap flags allow it; flags with
// bit 2 (5 is the default) are skipped whatever the pass flags ask.
TEST_F(GIMetaPassMesaTest, EmissionFollowsTheMaterialsLightmapFlags)
{
    if (m_Mesa.gles == nullptr)
        GTEST_SKIP() << "no OpenGL ES context";
    struct Case
    {
        uint32_t lightmapFlags;
        int32_t flags;
        bool drawn;
    };
    const Case cases[] = {{5, kGIMetaEmission, false}, {5, kGIMetaEmission | kGIMetaExtraEmission, false}, {1, kGIMetaEmission, true},
                          {2, kGIMetaEmission, false}, {2, kGIMetaExtraEmission, true}, {0, kGIMetaEmission, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "lightmap flags " << c.lightmapFlags << ", flags " << c.flags);
        UseMaterial(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), c.lightmapFlags);
        std::vector<uint8_t> image;
        ASSERT_TRUE(RenderMetaPassToImage(1, kImageSize, kImageSize, LeftHalf(), c.flags, image));
        EXPECT_EQ(Pixel(image, 3, 8)[3], c.drawn ? 255 : 0);
        EXPECT_EQ(Pixel(image, 3, 8)[0], c.drawn ? 255 : 0);
    }
}

TEST_F(GIMetaPassMesaTest, TheNullDeviceRefusesWithAnError)
{
    if (m_Mesa.gles == nullptr)
        GTEST_SKIP() << "no OpenGL ES context";
    UseMaterial(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), 5);
    ScopedFakeGfxDevice null(kGfxRendererNone);
    LogCapture log;
    std::vector<uint8_t> image;
    EXPECT_FALSE(RenderMetaPassToImage(0, kImageSize, kImageSize, LeftHalf(), kGIMetaAlbedo, image));
    EXPECT_EQ(log.CountMessage("Error: Global Illumination requires a graphics device to render albedo."), 1u);
}

// Each of the six passes paints its own colour (pass p: red 40 p); view face
// i (+X, -X, +Y, -Y, +Z, -Z) must show the pass of the cube side it faces.
TEST_F(GIMetaPassMesaTest, ASixSidedSkyFillsEachFaceWithItsSidesPass)
{
    if (m_Mesa.gles == nullptr)
        GTEST_SKIP() << "no OpenGL ES context";
    std::vector<TestShaderProgram> programs;
    std::string passes;
    for (int p = 0; p < 6; ++p)
    {
        programs.push_back(TestShaderProgram{std::string(R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision highp float;
out vec4 color;
void main() { color = vec4()") + std::to_string(40 * p) + R"(.0 / 255.0, 0.5, 1.0, 1.0); }
#endif
)",
                                             {}, ""});
        passes += PassWithProgram(p, "Always");
    }
    Shader* sky = MakeShaderWithPrograms("Shader \"Test/SixSided\" { SubShader { " + passes + "} }", "Test/SixSided", programs);
    Material* material = MakeMaterial(sky);
    SkyboxFaceImages faces;
    ASSERT_TRUE(RenderSkyboxFaces(*material, 4, Vector3f(0, 0, -1), faces));
    const int sidePass[6] = {2, 3, 4, 5, 0, 1};
    for (int face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(testing::Message() << "face " << face << (faces.floats ? " (floats)" : " (bytes)"));
        for (int pixel : {0, 5, 15})
        {
            // ARGB: red is the second value.
            const float red = faces.floats ? faces.floatFaces[face].at(size_t(pixel) * 4 + 1) : faces.byteFaces[face].at(size_t(pixel) * 4 + 1) / 255.0f;
            EXPECT_NEAR(red, 40.0f * sidePass[face] / 255.0f, 0.01f) << "pixel " << pixel;
        }
    }
}

// The overlay's panel for a texture at its own size (fraction 0): the frame
// one pixel around it in the frame colour, the texture's texels inside, the
// rest of the target untouched.
TEST_F(GIMetaPassMesaTest, TheOverlayPanelFramesTheTextureInTheCorner)
{
    if (m_Mesa.gles == nullptr)
        GTEST_SKIP() << "no OpenGL ES context";
    const char* const flat = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform vec4 _Color;
out vec4 color;
void main() { color = _Color; }
#endif
)";
    const char* const textured = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
out vec2 uv;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; }
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
in vec2 uv;
out vec4 color;
void main() { color = vec4(texture(_MainTex, uv).rgb, 1.0); }
#endif
)";
    const auto shader = [&](const char* name, const char* program, const char* texture) {
        const std::string properties = *texture != 0 ? "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} } " : "";
        return MakeShaderWithPrograms(std::string("Shader \"") + name + "\" { " + properties + "SubShader { Pass { ZTest Always Cull Off ZWrite Off " +
                                          "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } } }",
                                      name, {TestShaderProgram{program, {}, texture}});
    };
    ScriptMapper* mapper = static_cast<ScriptMapper*>(ProduceObject(kClassScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(mapper, nullptr);
    mapper->AddShader(shader("Unlit/Color", flat, ""), "Unlit/Color");
    mapper->AddShader(shader("Hidden/GIDebug/TextureUV", textured, "_MainTex"), "Hidden/GIDebug/TextureUV");
    SetManagerInContext(kScriptMapperSlot, mapper);
    // Materials reach their textures as the player's start-up lets them.
    GetMaterialTextureServices().resolveTexture = [](Object* object) -> const Texture* { return dynamic_cast<const Texture*>(object); };

    Texture2D* texture = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->ResetToDefaults();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, 0));
    std::vector<ColorRGBA32> green(16, ColorRGBA32(0, 255, 0, 255));
    texture->SetPixels32(0, green.data(), 16);
    texture->SetFilterMode(0);
    texture->Apply(false, false);

    RenderTexture* target = RenderLoopMesaDevice::MakeTarget(64);
    ASSERT_TRUE(target->IsCreated());
    RenderTexture::MakeCurrentTarget(target);
    GetGfxDevice().SetViewport(RectInt{0, 0, 64, 64});
    GetGfxDevice().Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    DrawGITexturePanel(*texture, 1, nullptr, Vector4f(1, 1, 0, 0), 0.0f, 64, 64);
    const std::vector<uint8_t> pixels = m_Mesa.ReadPixels(target);
    SetManagerInContext(kScriptMapperSlot, nullptr);
    const auto at = [&](int x, int y) { return pixels.data() + (size_t(y) * 64 + size_t(x)) * 4; };
    struct Case
    {
        int x, y;
        uint8_t r, g, b;
    } cases[] = {
        {4, 4, 242, 184, 68}, {9, 9, 242, 184, 68}, {4, 9, 242, 184, 68}, // the frame (fraction 0: its own colour)
        {3, 3, 0, 0, 0},      {10, 10, 0, 0, 0},   {30, 30, 0, 0, 0},     // untouched
    };
    for (const Case& c : cases)
    {
        const uint8_t* p = at(c.x, c.y);
        EXPECT_NEAR(p[0], c.r, 2) << c.x << "," << c.y;
        EXPECT_NEAR(p[1], c.g, 2) << c.x << "," << c.y;
        EXPECT_NEAR(p[2], c.b, 2) << c.x << "," << c.y;
    }
    // The texture's texels fill the frame's inside (5..8).
    for (int xy : {5, 8})
    {
        const uint8_t* p = at(xy, xy);
        EXPECT_NEAR(p[0], 0, 2) << xy;
        EXPECT_NEAR(p[1], 255, 2) << xy;
        EXPECT_NEAR(p[2], 0, 2) << xy;
    }
    GetMaterialTextureServices().resolveTexture = nullptr;
}
