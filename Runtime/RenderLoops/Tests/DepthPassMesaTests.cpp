// The depth pass, a command buffer, image filters, blits and cube-map renders
// drawn with real programs on Mesa's OpenGL ES: the render loop runs on the
// OpenGL ES device and pixels of its render textures are read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/ShaderAssetLookup.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/RenderLoops/DepthPass.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/RenderLoops/ShadowedLights.h"
#include "Runtime/RenderLoops/Tests/CullingTestSupport.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/RenderLoops/RenderingCommandBuffer.h"
#include "Runtime/RenderLoops/Tests/Support/CommandBufferTestWriter.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// A full-target quad reading _MainTex: its red channel (a depth texture's
// depth) to grey, or every channel inverted.
std::string BlitProgram(const char* expression)
{
    // Both stages come from this one string, split by the VERTEX and FRAGMENT guards. The raw
    // literal starts straight at "#version" because GLSL ES wants that directive before anything
    // else. The expression is spliced in after "color = " and may use the sampled texel t, so "t"
    // gives a plain copy and "vec4(1.0 - t.rgb, 1.0)" inverts colour but fixes alpha at 1.
    return std::string(R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
uniform mat4 glstate_matrix_mvp;
out vec2 uv;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; }
#endif
#ifdef FRAGMENT
precision highp float;
uniform highp sampler2D _MainTex;
in vec2 uv;
out vec4 color;
void main() { vec4 t = texture(_MainTex, uv); color = )") +
           expression + R"(; }
#endif
)";
}

int SelectES3()
{
    return 3;
}

// The blit's material side, as the player installs it.
Material* MaterialOf(Object& object)
{
    return ObjectCast<Material>(&object);
}
int BlitPassCount(Object& material)
{
    // An object that is not a material counts as having no passes, so the null result of the cast
    // is never dereferenced here or in the callbacks below.
    return MaterialOf(material) != nullptr ? MaterialOf(material)->GetPassCount() : 0;
}
bool BlitSetPass(InstanceID id, int pass, ShaderPassContext& context, ChannelAssigns& channels)
{
    // The material arrives as an instance ID, so an ID that no longer resolves, or resolves to
    // another class, ends in the same false return as a pass that cannot be set. In those cases
    // channels is left untouched.
    Material* material = ObjectCast<Material>(DereferenceInstanceID(id));
    const ProgramVertexInputs* inputs = material != nullptr ? material->SetPass(pass, context, 0) : nullptr;
    if (inputs == nullptr)
        return false;
    // The vertex inputs of the pass are copied out through the base-class reference. The downcast
    // is valid only when the caller's object really is a ProgramVertexInputs, so whoever calls
    // through the setPass service has to pass one.
    static_cast<ProgramVertexInputs&>(channels) = *inputs;
    return true;
}
bool BlitHasProperty(Object& material, int32_t name)
{
    return MaterialOf(material) != nullptr && MaterialOf(material)->HasProperty(name);
}
void BlitSetTexture(Object& material, int32_t name, Object* texture)
{
    if (MaterialOf(material) != nullptr)
        MaterialOf(material)->SetTexture(name, texture);
}
const Texture* ResolveTextureObject(Object* texture)
{
    return dynamic_cast<const Texture*>(texture);
}
// Set at the end of the fixture's SetUp and nulled in TearDown before the sweep that deletes the
// objects, so it must not be used outside a running test.
Material* g_CopyMaterial = nullptr;
Object* CopyMaterialFor(const char* shaderName)
{
    // The name is compared as a string, not as a pointer. Any other shader name gets null instead
    // of the copy material.
    return std::string(shaderName) == "Hidden/BlitCopy" ? g_CopyMaterial : nullptr;
}

// A plane through its origin facing the camera, far wider than the view
// unless given a half size.
class DepthPassMesaPlane : public RenderLoopTestRenderer
{
public:
    explicit DepthPassMesaPlane(const char* name, float halfSize = 50.0f)
        : RenderLoopTestRenderer(name), m_HalfSize(halfSize)
    {
    }
    void Render(int, const ChannelAssigns& channels) override
    {
        const float h = m_HalfSize;
        GfxDevice& device = GetGfxDevice();
        // Corners are given in the plane's own space at z = 0, so its position comes from the
        // matrices in force when the loop calls this. They run round the edge of the square;
        // swapping two neighbours would make the quad cross itself.
        device.ImmediateBegin(kPrimitiveQuads, &channels);
        device.ImmediateVertex(-h, -h, 0.0f);
        device.ImmediateVertex(-h, h, 0.0f);
        device.ImmediateVertex(h, h, 0.0f);
        device.ImmediateVertex(h, -h, 0.0f);
        device.ImmediateEnd();
    }
    // Hides the base version so that the extent passed on follows the size Render draws with. A
    // small 0.01 in z keeps the box from being completely flat.
    void Place(const Vector3f& position) { RenderLoopTestRenderer::Place(position, Vector3f(m_HalfSize, m_HalfSize, 0.01f)); }

private:
    float m_HalfSize;
};

// Fixture that lets the base class set up with its own device, then puts a real OpenGL ES device
// in its place for the length of one test. TearDown undoes this in an order that matters: users of
// the device go first, then the objects, then the device itself.
class DepthPassMesaTest : public RenderLoopTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
    }
    // The tests read pixels back, so render textures have to be real ones on the device and not
    // the base fixture's substitutes.
    bool UsesRenderTextureStandIn() const override { return false; }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        // Remembered before the swap, because after it GetGfxDevice() returns the OpenGL ES device
        // and TearDown needs this one to hand back to the base class.
        m_Fake = &GetGfxDevice();
        GfxHostServices services = {};
        // The API choice, the default options and the display size are all in place before the
        // device is created below.
        services.getSelectedRenderingAPI = &SelectES3;
        SetGfxHostServices(&services);
        ResetGraphicsCapabilities();
        GetGLESOptions() = GLESOptions();
        SetGLESDisplaySize(64, 64);
        // When no device can be created, m_GLES stays null and the rest of the set-up is skipped.
        // TearDown tests the same pointer, and every test starts with an ASSERT on it, so the
        // failure is reported there and nothing is drawn.
        m_GLES = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLES3x));
        if (m_GLES == nullptr)
            return;
        // From here on GetGfxDevice() is the OpenGL ES device. Everything that creates GPU
        // objects, such as the temporary texture manager and the blit material below, has to come
        // after this line.
        SetMainThreadGfxDevice(m_GLES);
        m_GLES->BeginFrame();
        InstallRenderNodeMaterialServices();
        CreateTempRenderTextureManager();
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        GetRenderLoopServices().executeCameraHook = &ExecuteCameraCommandBuffers;
        // The camera's hook lists live in the record the forward loop makes.
        SetRenderLoopHooks(&GetForwardRenderLoopHooks());
        SetScreenSize(64, 64);
        CameraRenderingServices& blit = GetCameraRenderingServices();
        // The whole struct is copied before any callback is replaced, so TearDown can put it back
        // in one assignment, including the fields this fixture does not touch.
        m_SavedServices = blit;
        blit.getPassCount = &BlitPassCount;
        blit.setPass = &BlitSetPass;
        blit.hasProperty = &BlitHasProperty;
        blit.setTexture = &BlitSetTexture;
        blit.createMaterialForShader = &CopyMaterialFor;
        GetMaterialTextureServices().resolveTexture = &ResolveTextureObject;
        ForgetBlitMaterial();
        // The expression "t" passes the texel through unchanged, alpha included. This is what
        // CopyMaterialFor hands out, and one test also blits with it directly.
        g_CopyMaterial = MakeBlitMaterial("t");
    }
    void TearDown() override
    {
        if (m_GLES != nullptr)
        {
            // The camera's and the loop's temporary textures are released while the manager that
            // lends them still exists, and no texture is left as the current target before that
            // manager is destroyed.
            m_Camera->CleanupAfterRendering();
            ReleaseRenderLoopTemporaryTargets(*m_Loop);
            RenderTexture::MakeCurrentTarget(nullptr);
            DestroyTempRenderTextureManager();
            GetRendererMaterialServices() = RendererMaterialServices{};
            GetCameraRenderingServices() = m_SavedServices;
            ForgetBlitMaterial();
            g_CopyMaterial = nullptr;
            GetMaterialTextureServices().resolveTexture = nullptr;
            // Objects go while the device that made their programs is current.
            ProcessPendingShaderFallbacks();
            // The objects are gathered into a list first and deleted afterwards, since deleting
            // one changes the map that ForEach is walking.
            dynamic_array<Object*> remaining;
            GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
            for (Object* object : remaining)
                DeleteObject(object);
            // The camera was among the objects just deleted, so the pointer is cleared before the
            // base TearDown runs.
            m_Camera = nullptr;
            // The base fixture's device becomes current again before the other is freed, so
            // GetGfxDevice() does not refer to a destroyed device at any point.
            SetMainThreadGfxDevice(m_Fake);
            VELMO_DELETE(m_GLES, kMemGfxDevice);
        }
        // These resets stand outside the check above because SetUp changes the host services and
        // options before it knows whether a device can be created.
        SetGfxHostServices(nullptr);
        GetGLESOptions() = GLESOptions();
        RenderLoopTest::TearDown();
        SetRenderLoopHooks(nullptr);
    }
    RenderTexture* MakeTarget(int width, int height)
    {
        // Size and format are set before InitializeAfterLoad and Create, which work from them. The
        // object belongs to no test directly; the sweep in TearDown deletes it. The check on
        // Create is an EXPECT because gtest's ASSERT macros can only be used in functions
        // returning void.
        RenderTexture* texture =
            static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetColorFormat(kRTFormatARGB32);
        texture->InitializeAfterLoad(kAwakeCreated);
        EXPECT_TRUE(texture->Create());
        texture->SetFilterMode(0);
        return texture;
    }
    Material* MakeBlitMaterial(const char* expression)
    {
        // The GLSL and its texture name reach MakeShader through these two fixture fields, not
        // through its arguments. Both are cleared once the shader exists, so that a shader made
        // later does not pick up this blit program by accident.
        m_Glsl = BlitProgram(expression);
        m_GlslTexture = "_MainTex";
        // With depth testing, depth writes and culling all off, the quad covers the whole target
        // whatever depth it holds and whichever way the quad is wound.
        Shader* shader = MakeShader("Shader \"Test/Blit\" { Properties { _MainTex (\"Texture\", 2D) = \"white\" {} } "
                                    "SubShader { Pass { ZTest Always Cull Off ZWrite Off "
                                    "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } "
                                    "Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } } }",
                                    "Test/Blit");
        m_Glsl.clear();
        m_GlslTexture.clear();
        return MakeMaterial(shader);
    }
    // RGBA of the texture's pixels, bottom row first.
    std::vector<uint8_t> ReadPixels(RenderTexture* texture)
    {
        // Choosing the target, applying the pending change and binding the resulting framebuffer
        // are done in this order, so the read comes from this texture and not from the one drawn
        // to before. The texture is still the current target on return.
        RenderTexture::MakeCurrentTarget(texture);
        m_GLES->RenderTargets().ApplyPendingRenderTarget();
        m_GLES->Api().BindFramebufferGL(1, m_GLES->RenderTargets().ActiveFramebuffer());
        // Four bytes per pixel: a 32 x 32 target needs 4096 bytes, and pixel number n = y * width
        // + x starts at byte n * 4. Widening to size_t first keeps the product out of int
        // arithmetic.
        std::vector<uint8_t> pixels(size_t(texture->GetWidth()) * texture->GetHeight() * 4);
        m_GLES->Api().ReadPixelsGL(0, 0, texture->GetWidth(), texture->GetHeight(), pixels.data());
        return pixels;
    }
    void RunCamera(RenderTexture* target)
    {
        // Clear flags, background and renderers must be set by the caller beforehand. The order
        // here is target, current camera, camera matrices and flags, and then the loop itself
        // through the base fixture's Run.
        m_Camera->SetTargetTexture(target);
        // A new target moves the camera between the manager's lists.
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        m_Camera->SetupRenderWithOwnParams(GetShaderPassContext(),
                                           kRenderFlagSetTarget | kRenderFlagPrepareImageFilters);
        Run();
    }

    // RGBA of one face of a cube render texture, bottom row first.
    std::vector<uint8_t> ReadFace(RenderTexture* cube, int face)
    {
        RenderTexture::MakeCurrentTarget(cube, 0, face);
        m_GLES->RenderTargets().ApplyPendingRenderTarget();
        m_GLES->Api().BindFramebufferGL(1, m_GLES->RenderTargets().ActiveFramebuffer());
        std::vector<uint8_t> pixels(size_t(cube->GetWidth()) * cube->GetHeight() * 4);
        m_GLES->Api().ReadPixelsGL(0, 0, cube->GetWidth(), cube->GetHeight(), pixels.data());
        // No face stays bound after the read, so the cube can be sampled, released or rendered
        // again without still being the current target.
        RenderTexture::MakeCurrentTarget(nullptr);
        return pixels;
    }
    // Fills the target's lower half with one colour and its upper half with
    // another.
    void FillHalves(RenderTexture* target, const ColorRGBAf& lower, const ColorRGBAf& upper)
    {
        GfxDevice& device = GetGfxDevice();
        RenderTexture::MakeCurrentTarget(target);
        const int w = target->GetWidth(), h = target->GetHeight();
        device.SetViewport(RectInt{0, 0, w, h});
        // The upper colour first fills everything; the scissored clear then overwrites the bottom
        // h / 2 rows. For a height of 32, rows 0 to 15 end up with the lower colour and rows 16 to
        // 31 with the upper one. The scissor is switched off at the end, or later draws would stay
        // clipped to the lower half.
        device.Clear(kGfxClearColor, upper, 1.0f, 0);
        device.SetScissorRect(RectInt{0, 0, w, h / 2});
        device.Clear(kGfxClearColor, lower, 1.0f, 0);
        device.DisableScissor();
    }

    CameraRenderingServices m_SavedServices = {};
    GfxDevice* m_Fake = nullptr;
    GfxDeviceGLES* m_GLES = nullptr;
};

TEST_F(DepthPassMesaTest, BlitThroughAnInvertingMaterialAtForwardOpaqueEndInvertsTheTarget)
{
    ASSERT_NE(nullptr, m_GLES) << "no OpenGL ES 3 context";
    Material* invert = MakeBlitMaterial("vec4(1.0 - t.rgb, 1.0)");
    RenderTexture* target = MakeTarget(32, 32);
    m_Camera->SetClearFlags(kCameraClearSolidColor);
    m_Camera->SetBackgroundColor(ColorRGBAf(0.2f, 0.6f, 1.0f, 1.0f));

    // The name's index identifies the temporary texture in the Acquire command and in both blits.
    // A detour through a temporary is needed because a draw must not sample the texture it is
    // writing to.
    const int32_t temporary = FastPropertyName::IndexOf("_InvertTemp");
    CommandBufferTestWriter writer;
    writer.Acquire(temporary, 0, 0);
    writer.Blit(0, kBuiltinTargetCameraTarget, -1, 0, 0, temporary, invert->GetInstanceID(), 0);
    writer.Blit(0, 0, temporary, 0, kBuiltinTargetCameraTarget, -1, 0, -1); // no material: a copy
    RenderingCommandBuffer* buffer = new RenderingCommandBuffer("Invert");
    buffer->SetData(writer.bytes.data(), writer.bytes.size());
    GetCameraCommandBuffers(*m_Camera).Add(kCameraHookForwardOpaqueEnd, *buffer);
    // Drops the reference that came with new. The camera's hook list has to keep the buffer alive
    // from here, since it does not run until RunCamera below.
    buffer->Release();

    LogCapture log;
    RunCamera(target);
    EXPECT_EQ(0u, log.GetCount()) << log.GetConsoleText().c_str();
    const std::vector<uint8_t> pixels = ReadPixels(target);
    // Bottom-left corner, a pixel at the centre (column 16, row 16, index 528) and top-right
    // corner (index 1023). A blit that covered only part of the target would miss at least one of
    // the two corners or the centre.
    for (int at : {0, 16 * 32 + 16, 32 * 32 - 1})
    {
        // The background (0.2, 0.6, 1.0) inverts to (0.8, 0.4, 0.0), which is 204, 102 and 0 in
        // bytes. Had the buffer not run, red would read 51.
        EXPECT_NEAR(204, pixels[size_t(at) * 4 + 0], 2) << at;
        EXPECT_NEAR(102, pixels[size_t(at) * 4 + 1], 2) << at;
        EXPECT_NEAR(0, pixels[size_t(at) * 4 + 2], 2) << at;
    }
    EXPECT_EQ(0, m_GLES->Api().GetErrorCount());
}

TEST_F(DepthPassMesaTest, DepthOfAPlaneAtAKnownDistanceCopiedIntoColour)
{
    ASSERT_NE(nullptr, m_GLES) << "no OpenGL ES 3 context";
    ASSERT_TRUE(GetGraphicsCapabilities().supportsRenderTextureFormat[kRTFormatDepth]);
    // The kit's plain program: the caster pass writes depth, its colour is not looked at.
    Material* caster = MakeMaterial(MakeShaderWithPasses(TestPassSource("SHADOWCASTER", "Off")));
    Material* copy = MakeBlitMaterial("vec4(t.r, t.r, t.r, 1.0)");
    // Orthographic, near 1, far 11: window depth is (distance - 1) / 10.
    m_Camera->SetOrthographic(true);
    // The view reaches five units up and down, well inside the plane's half size of 50, so every
    // sampled pixel lies on the plane and not on the cleared background.
    m_Camera->SetOrthographicSize(5.0f);
    m_Camera->SetNear(1.0f);
    m_Camera->SetFar(11.0f);
    m_Camera->SetClearFlags(kCameraClearSolidColor);
    m_Camera->SetDepthTextureMode(1);

    struct Case
    {
        float distance;
        float depth;
    };
    // Worked through: (6 - 1) / 10 = 0.5, (3.5 - 1) / 10 = 0.25 and (9 - 1) / 10 = 0.8. In bytes
    // that is 127.5, 63.75 and 204, so the tolerance of 1 allows for rounding either way.
    const Case cases[] = {{6.0f, 0.5f}, {3.5f, 0.25f}, {9.0f, 0.8f}};
    RenderTexture* target = MakeTarget(32, 32);
    RenderTexture* colour = MakeTarget(32, 32);
    for (const Case& c : cases)
    {
        // Renderers and positions are parallel lists and are emptied together, so that each case
        // draws exactly one plane.
        m_Renderers.clear();
        m_Positions.clear();
        m_Renderers.push_back(std::make_unique<DepthPassMesaPlane>("plane"));
        m_Renderers.back()->materials.push_back(caster->GetInstanceID());
        m_Positions.push_back(Vector3f(0.0f, 0.0f, c.distance));

        RunCamera(target);
        // This texture is one of the loop's temporaries. It has to be copied before
        // ReleaseRenderLoopTemporaryTargets runs at the end of the case, and the pointer must not
        // be used after that.
        RenderTexture* depth = GetCameraDepthTexture(*m_Loop);
        ASSERT_NE(nullptr, depth);
        // OpenGL ES offers no plain read-back of depth, so the depth is drawn into a colour target
        // as grey and its red byte is read there.
        Graphics::Blit(depth, colour, copy, 0, true, 0, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
        const std::vector<uint8_t> pixels = ReadPixels(colour);
        for (int at : {0, 16 * 32 + 16, 32 * 32 - 1})
            EXPECT_NEAR(c.depth * 255.0f, float(pixels[size_t(at) * 4]), 1.0f) << c.distance << " at " << at;
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
    EXPECT_EQ(0, m_GLES->Api().GetErrorCount());
}

// Filters of the camera's image-effect chain, each blitting through its own
// material: the owner object picks the material.
std::map<Object*, Material*> g_FilterMaterials;
// Owners in the order their filters ran. Comparing the full list catches a filter that is skipped
// or run twice as well as a wrong order.
std::vector<Object*> g_FilterRuns;
void BlitThroughOwnMaterial(Object* owner, RenderTexture* source, RenderTexture* destination)
{
    g_FilterRuns.push_back(owner);
    // The callback is a plain function and can carry no state of its own, so the material is
    // looked up by owner. An owner must be entered in the map beforehand; operator[] would insert
    // a null material for an unknown one.
    Graphics::Blit(source, destination, g_FilterMaterials[owner], -1, true, -1, Vector2f(1.0f, 1.0f),
                   Vector2f(0.0f, 0.0f));
}

// Two filters that do not commute (halve red, then invert) run in component
// order on the real device: the target holds their composition.
TEST_F(DepthPassMesaTest, TwoFilterChainComposesInComponentOrder)
{
    ASSERT_NE(nullptr, m_GLES) << "no OpenGL ES 3 context";
    Material* halveRed = MakeBlitMaterial("vec4(t.r * 0.5, t.g, t.b, 1.0)");
    Material* invert = MakeBlitMaterial("vec4(1.0 - t.rgb, 1.0)");
    GameObject& gameObject = *m_Camera->GetGameObjectPtr();
    // The transform serves merely as an owner with a lower component index than the camera;
    // nothing else about it is used.
    Object* first = gameObject.GetComponentPtrAtIndex(0);  // the transform
    Object* second = m_Camera;                             // component 1
    ASSERT_NE(first, second);
    g_FilterMaterials = {{first, halveRed}, {second, invert}};
    g_FilterRuns.clear();
    ImageFilters& filters = m_Camera->GetImageFilters();
    // Added out of order: the chain sorts by component index.
    filters.AddImageFilter(ImageFilter{second, &BlitThroughOwnMaterial, false, false});
    filters.AddImageFilter(ImageFilter{first, &BlitThroughOwnMaterial, false, false});

    RenderTexture* target = MakeTarget(32, 32);
    m_Camera->SetTargetTexture(target);
    m_Camera->SetClearFlags(kCameraClearSolidColor);
    m_Camera->SetBackgroundColor(ColorRGBAf(0.8f, 0.6f, 0.2f, 1.0f));
    // This test goes through Camera::Render and not through RunCamera, so the culling results are
    // filled in and marked complete by hand.
    FillCullResults();
    m_Results->isComplete = true;
    m_Results->renderingPath = 1;
    LogCapture log;
    m_Camera->Render(*m_Results, GetShaderPassContext(), kRenderFlagSetTarget);
    EXPECT_EQ(0u, log.GetCount()) << log.GetConsoleText().c_str();
    EXPECT_EQ(g_FilterRuns, (std::vector<Object*>{first, second}));
    // (0.8, 0.6, 0.2) -> (0.4, 0.6, 0.2) -> (0.6, 0.4, 0.8); the other order
    // would give (0.1, 0.4, 0.8).
    const std::vector<uint8_t> pixels = ReadPixels(target);
    for (int at : {0, 16 * 32 + 16, 32 * 32 - 1})
    {
        EXPECT_NEAR(153, pixels[size_t(at) * 4 + 0], 3) << at;
        EXPECT_NEAR(102, pixels[size_t(at) * 4 + 1], 3) << at;
        EXPECT_NEAR(204, pixels[size_t(at) * 4 + 2], 3) << at;
    }
    EXPECT_EQ(GetTempRenderTextureManager().GetTakenCount(), 0u) << "the chain's temporaries went back";
    filters.RemoveImageFilter(ImageFilter{first, &BlitThroughOwnMaterial, false, false});
    filters.RemoveImageFilter(ImageFilter{second, &BlitThroughOwnMaterial, false, false});
    // TearDown deletes these owners and materials, so the map is emptied before its pointers go
    // stale.
    g_FilterMaterials.clear();
    EXPECT_EQ(0, m_GLES->Api().GetErrorCount());
}

// A source marked upside down is sampled with t swapped: its upper half
// lands in the destination's lower half.
TEST_F(DepthPassMesaTest, BlitOfAnUpsideDownSourceSwapsT)
{
    ASSERT_NE(nullptr, m_GLES) << "no OpenGL ES 3 context";
    GraphicsCapabilities& caps = GetGraphicsCapabilities();
    const bool savedFlip = caps.renderTexturesFlipVertically;
    caps.renderTexturesFlipVertically = true; // lets the source carry the mark
    RenderTexture* source = MakeTarget(32, 32);
    RenderTexture* destination = MakeTarget(32, 32);
    const ColorRGBAf red(1.0f, 0.0f, 0.0f, 1.0f), blue(0.0f, 0.0f, 1.0f, 1.0f);
    FillHalves(source, red, blue);
    struct Case
    {
        bool upsideDown;
        uint8_t lowerRed; // red of the destination's lower half
    };
    const Case cases[] = {{false, 255}, {true, 0}};
    for (const Case& c : cases)
    {
        // The source's pixels stay the same in both cases and only the mark changes, so any
        // difference in the destination comes from how the blit reads the mark.
        source->CorrectVerticalTexelSize(c.upsideDown);
        // The mark shows as a negative vertical texel size. Checking it first tells a source that
        // never took the mark apart from a blit that ignores it.
        ASSERT_EQ(source->GetTexelSizeY() < 0.0f, c.upsideDown);
        Graphics::Blit(source, destination, g_CopyMaterial, -1, true, -1, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
        const std::vector<uint8_t> pixels = ReadPixels(destination);
        // Column 16 in rows 4 and 28, each well away from the colour border at row 16, so that
        // filtering cannot mix the halves.
        const uint8_t* lower = &pixels[size_t(4 * 32 + 16) * 4];
        const uint8_t* upper = &pixels[size_t(28 * 32 + 16) * 4];
        EXPECT_EQ(lower[0], c.lowerRed) << c.upsideDown;
        // The halves are pure red and pure blue, so one number gives all four values. Unmarked,
        // the lower half is red 255 and blue 0; marked, it is red 0 and blue 255, with the upper
        // half the reverse.
        EXPECT_EQ(lower[2], 255 - c.lowerRed) << c.upsideDown;
        EXPECT_EQ(upper[0], 255 - c.lowerRed) << c.upsideDown;
        EXPECT_EQ(upper[2], c.lowerRed) << c.upsideDown;
    }
    source->CorrectVerticalTexelSize(false);
    caps.renderTexturesFlipVertically = savedFlip;
    EXPECT_EQ(0, m_GLES->Api().GetErrorCount());
}

// Each face's render clears to a colour of the face its view looks along;
// the cube render texture reads back that colour on every face.
const float kCubeFaceColors[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
std::vector<int> g_RenderedFaces;
// Stands in for the whole render loop. It finds the face by comparing the camera's view matrix
// with the one expected for each face, then clears whatever target is current. A view matching no
// face records and clears nothing, while a right view with the wrong face bound puts a colour on
// the wrong face.
void ClearToFaceColour(RenderLoop&, int, CullResults&, CameraShadowMapCache*, bool)
{
    Camera* camera = GetRenderManager().GetCurrentCamera();
    const Matrix4x4f& view = camera->GetWorldToViewMatrix();
    for (int face = 0; face < 6; ++face)
    {
        // Built from the camera's own position, so the translation part of the view is compared
        // along with the rotation.
        const Matrix4x4f expected = GetCubemapFaceViewMatrix(face, camera->GetPosition());
        bool same = true;
        for (int i = 0; i < 16; ++i)
            same = same && std::fabs(expected.m_Data[i] - view.m_Data[i]) < 1e-5f;
        if (!same)
            continue;
        g_RenderedFaces.push_back(face);
        const float* c = kCubeFaceColors[face];
        GetGfxDevice().Clear(kGfxClearColor, ColorRGBAf(c[0], c[1], c[2], 1.0f), 1.0f, 0);
        return;
    }
}

TEST_F(DepthPassMesaTest, RenderToCubemapReadsBackEachFace)
{
    ASSERT_NE(nullptr, m_GLES) << "no OpenGL ES 3 context";
    ASSERT_TRUE(GetGraphicsCapabilities().hasRenderToCubemap);
    // A copy of the forward hooks with a single entry replaced, so the other hooks behave as they
    // do in the rest of the tests.
    RenderLoopHooks hooks = GetForwardRenderLoopHooks();
    hooks.doRenderLoop = &ClearToFaceColour;
    SetRenderLoopHooks(&hooks);
    RenderTexture* cube =
        static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    cube->SetWidth(16);
    cube->SetHeight(16);
    cube->SetDimension(kTexDimCube);
    cube->SetColorFormat(kRTFormatARGB32);
    cube->SetDepthFormat(kDepthFormatNone);
    cube->InitializeAfterLoad(kAwakeCreated);
    ASSERT_TRUE(cube->Create());
    // Black first, so a face the render misses shows.
    for (int face = 0; face < 6; ++face)
    {
        RenderTexture::MakeCurrentTarget(cube, 0, face);
        GetGfxDevice().SetViewport(RectInt{0, 0, 16, 16});
        GetGfxDevice().Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    }
    RenderTexture::MakeCurrentTarget(nullptr);
    // Away from the origin and different on each axis, so a lost or swapped translation in the
    // view would keep the matrices from matching.
    m_Camera->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));

    g_RenderedFaces.clear();
    LogCapture log;
    // The mask has bits 0 to 5 set, one for each face, which is why the list checked below must
    // hold all six.
    ASSERT_TRUE(m_Camera->RenderToCubemap(cube, 0x3F));
    EXPECT_EQ(0u, log.GetCount()) << log.GetConsoleText().c_str();
    EXPECT_EQ(g_RenderedFaces, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (int face = 0; face < 6; ++face)
    {
        const std::vector<uint8_t> pixels = ReadFace(cube, face);
        for (int at : {0, 8 * 16 + 8, 16 * 16 - 1})
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(pixels[size_t(at) * 4 + k], uint8_t(kCubeFaceColors[face][k] * 255.0f))
                    << "face " << face << " at " << at << " channel " << k;
    }
    // The hooks struct is local to this test, so the shared forward hooks are put back before it
    // goes out of scope.
    SetRenderLoopHooks(&GetForwardRenderLoopHooks());
    EXPECT_EQ(0, m_GLES->Api().GetErrorCount());
}
}

namespace
{
// Programs of the additive-shadow scene: the base pass leaves black, the
// additive pass adds white, or with "SHADOWS_DEPTH" white dimmed by the
// shadow strength where the spot's map holds something nearer the light
// (by more than a small margin); the caster pass writes depth.
// Every fragment one colour (a GLSL expression).
std::string AddShadowFlatProgram(const char* colour)
{
    // Unlike the blit program, this takes nothing but a position, so it needs neither a texture
    // nor texture coordinates.
    return std::string(R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
out vec4 color;
void main() { color = )") +
           colour + R"(; }
#endif
)";
}
// The spot's projection is a perspective one, so the divide by w is done per fragment. The shader
// adds no scale or offset, so _World2Shadow itself must lead to texture coordinates and to a z
// comparable with the stored depth. The margin of 0.002 keeps a surface from shadowing itself
// through rounding.
const char* const kAddShadowSampled = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
uniform mat4 _World2Shadow;
out vec4 shadowCoord;
void main()
{
    gl_Position = glstate_matrix_mvp * in_POSITION0;
    shadowCoord = _World2Shadow * (_Object2World * in_POSITION0);
}
#endif
#ifdef FRAGMENT
precision highp float;
uniform highp sampler2D _ShadowMapTexture;
uniform vec4 _LightShadowData;
in vec4 shadowCoord;
out vec4 color;
void main()
{
    vec3 c = shadowCoord.xyz / shadowCoord.w;
    float lit = texture(_ShadowMapTexture, c.xy).r < c.z - 0.002 ? _LightShadowData.x : 1.0;
    color = vec4(lit, lit, lit, 1.0);
}
#endif
)";
// A point light's cube holds each caster's distance from the light over the
// range; a receiver farther than the stored distance is in shadow.
const char* const kAddShadowCubeSampled = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
out vec3 worldPos;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; worldPos = (_Object2World * in_POSITION0).xyz; }
#endif
#ifdef FRAGMENT
precision highp float;
uniform highp samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
uniform vec4 _LightShadowData;
in vec3 worldPos;
out vec4 color;
void main()
{
    vec3 toPixel = worldPos - _LightPositionRange.xyz;
    float lit = texture(_ShadowMapTexture, toPixel).r < length(toPixel) * _LightPositionRange.w - 0.002 ? _LightShadowData.x : 1.0;
    color = vec4(lit, lit, lit, 1.0);
}
#endif
)";
// Writes the same quantity that kAddShadowCubeSampled compares, distance times
// _LightPositionRange.w, so the two must change together. With a range of 30, a caster 5 units
// away stores about 0.167, and a floor point behind it at 10 units compares 0.333 and is in
// shadow.
const char* const kAddShadowDistanceCaster = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
out vec3 worldPos;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; worldPos = (_Object2World * in_POSITION0).xyz; }
#endif
#ifdef FRAGMENT
precision highp float;
uniform vec4 _LightPositionRange;
in vec3 worldPos;
out vec4 color;
void main() { color = vec4(length(worldPos - _LightPositionRange.xyz) * _LightPositionRange.w); }
#endif
)";

std::string AddShadowProgram(int index)
{
    // Both stages name the same index because one GLSL string holds the vertex and the fragment
    // program. The trailing space lets the callers append more text directly.
    return "Program \"vp\" { SubProgram { GpuProgramIndex " + std::to_string(index) + " } } Program \"fp\" { SubProgram { GpuProgramIndex " + std::to_string(index) + " } } ";
}

// Base, additive (plain and shadow-keyword variants) and, for casters, the
// shadow-caster pass.
std::string AddShadowShaderSource(const char* name, const char* shadowKeyword, bool casts)
{
    // The indices refer to places in the program list built by MakeAddShadowMaterial: 0 base, 1
    // additive without shadows, 2 additive with the shadow keyword, 3 caster. Reordering that list
    // means changing the numbers here and below.
    const std::string variants = std::string("SubProgram { GpuProgramIndex 1 } SubProgram { Keywords { \"") +
                                 shadowKeyword + "\" } GpuProgramIndex 2 } ";
    const std::string addPrograms = "Program \"vp\" { " + variants + "} Program \"fp\" { " + variants + "} ";
    std::string source = std::string("Shader \"") + name + "\" { SubShader { " +
                         "Pass { Tags { \"LightMode\" = \"ForwardBase\" } Cull Off " + AddShadowProgram(0) + "} " +
                         "Pass { Tags { \"LightMode\" = \"ForwardAdd\" } Cull Off ZWrite Off Blend One One " + addPrograms + "} ";
    // A shader without this pass receives shadows but is not drawn into the light's map. The floor
    // is made that way, so the caster alone fills the map.
    if (casts)
        source += "Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Cull Off " + AddShadowProgram(3) + "} ";
    return source + "} }";
}

class ForwardAddShadowMesaTest : public DepthPassMesaTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        DepthPassMesaTest::RegisterMoreClassCallbacks();
        RegisterSettingsClassCallbacks();
    }
    void SetUp() override
    {
        DepthPassMesaTest::SetUp();
        InstallTestShadowQuality();
        // Shadow culling and matrices run as jobs (a test before may have
        // ended the process's queue).
        if (GetJobQueue() == nullptr)
            CreateJobQueue("Render Loop Tests", "Worker Thread");
    }
    void TearDown() override
    {
        // The shadow maps and the light entries are dropped first, because the base TearDown
        // deletes the lamp and the device they depend on.
        ReleaseCameraShadows(*m_Results);
        m_Results->activeLights.Clear();
        RemoveTestShadowQuality();
        DepthPassMesaTest::TearDown();
    }
    // For a spot ("SHADOWS_DEPTH") or a point light ("SHADOWS_CUBE").
    Material* MakeAddShadowMaterial(const char* name, int lightType, bool casts)
    {
        const bool point = lightType == kLightPoint;
        const char* keyword = point ? "SHADOWS_CUBE" : "SHADOWS_DEPTH";
        // The position in this list is the GpuProgramIndex used in the shader source. In the last
        // entry, a point light's caster must write its distance as colour, while a spot's caster
        // needs nothing but depth and so gets a constant colour.
        const std::vector<TestShaderProgram> programs = {
            {AddShadowFlatProgram("vec4(0.0, 0.0, 0.0, 1.0)"), {}, ""},
            {AddShadowFlatProgram("vec4(1.0)"), {}, ""},
            {point ? kAddShadowCubeSampled : kAddShadowSampled, {keyword}, "_ShadowMapTexture", point ? 4 : 2},
            {point ? std::string(kAddShadowDistanceCaster) : AddShadowFlatProgram("vec4(0.0)"), {}, ""}};
        return MakeMaterial(MakeShaderWithPrograms(AddShadowShaderSource(name, keyword, casts), name, programs));
    }
    DepthPassMesaPlane& AddPlane(const char* name, float halfSize, const Vector3f& position, Material* material)
    {
        // The list owns the plane through a unique_ptr, so the returned reference stays valid when
        // more planes are added and the vector grows. It ends when m_Renderers is cleared.
        m_Renderers.push_back(std::make_unique<DepthPassMesaPlane>(name, halfSize));
        DepthPassMesaPlane& plane = static_cast<DepthPassMesaPlane&>(*m_Renderers.back());
        plane.materials.push_back(material->GetInstanceID());
        plane.Place(position);
        m_Positions.push_back(position);
        return plane;
    }
    // The renderers as the camera's list 0, then the lamp's caster culling.
    void CullWithLamp(Light& lamp)
    {
        FillCullResults();
        // Nodes and boxes are members because the culling results keep raw pointers into them.
        // They must stay alive and unchanged until the camera has rendered.
        m_Nodes.clear();
        m_Boxes.clear();
        for (size_t i = 0; i < m_Renderers.size(); ++i)
        {
            m_Nodes.push_back(MakeTestNode(m_Renderers[i].get()));
            AABB bounds;
            m_Renderers[i]->GetWorldAABB(bounds);
            m_Boxes.push_back(bounds);
        }
        SceneCullingParameters& parameters = m_Results->sceneCullParameters;
        // Taken after the loop has finished, since each push_back may move the arrays. Entry i of
        // both arrays describes the same renderer.
        parameters.renderers[0] = RendererCullData{m_Nodes.data(), m_Boxes.data(), m_Nodes.size()};
        parameters.cullingMask = ~0u;
        // The light has to be in the active list before PrepareCameraShadows, which gets its
        // lights and renderers through m_Results.
        AppendTestLocalLight(m_Results->activeLights, lamp.GetLightData());
        PrepareCameraShadows(*m_Results, *m_Camera);
    }

    std::vector<SceneNode> m_Nodes;
    std::vector<AABB> m_Boxes;
};
} // namespace

// A spot or point light beside the camera shines along the view over a
// 2 x 2 caster halfway to a wide floor; the floor's additive pass draws the
// light's shadow, twice the caster's size, where the light projects it.
TEST_F(ForwardAddShadowMesaTest, LocalLightShadowInTheAdditivePassDarkensWhereTheCasterIsProjected)
{
    ASSERT_NE(nullptr, m_GLES) << "no OpenGL ES 3 context";
    for (const int type : {kLightSpot, kLightPoint})
    {
        SCOPED_TRACE(type == kLightSpot ? "spot" : "point");
        m_Renderers.clear();
        m_Positions.clear();
        Material* caster = MakeAddShadowMaterial("Test/AddShadowCaster", type, true);
        Material* floor = MakeAddShadowMaterial("Test/AddShadowFloor", type, false);
        // The light at x = 3 looking along +z; caster at z = 5 spans x 2..4,
        // y -1..1, so its shadow on the floor at z = 10 spans x 1..5, y -2..2.
        AddPlane("Caster", 1.0f, Vector3f(3, 0, 5), caster);
        AddPlane("Floor", 50.0f, Vector3f(0, 0, 10), floor);
        Light* lamp = MakeTestLight("Lamp", type, kLightShadowsHard, Vector3f(3, 0, 0), Vector3f(0, 0, 0));
        // A range of 30 takes in the floor. For the spot, 90 degrees gives a lit circle of radius
        // 10 on the floor around x = 3, so the point sampled in the open at x = -2, five units off
        // the axis, is still inside it.
        lamp->SetRange(30.0f);
        lamp->SetSpotAngle(90.0f);
        const float strength = 0.6f;
        // Written before CullWithLamp, which passes the light's data on to the active lights and
        // prepares the shadows from them.
        const_cast<SharedLightData&>(lamp->GetLightData()).shadowStrength = strength;
        CullWithLamp(*lamp);
        // Checked before anything is drawn, so a light dropped in culling is not mistaken for a
        // fault in the shaders.
        ASSERT_EQ(1, GetLastCameraShadowReport().shadowedLights);

        RenderTexture* target = MakeTarget(64, 64);
        m_Camera->SetClearFlags(kCameraClearSolidColor);
        m_Camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        LogCapture log;
        RunCamera(target);
        EXPECT_EQ(0u, log.GetCount()) << log.GetConsoleText().c_str();
        const std::vector<uint8_t> pixels = ReadPixels(target);

        // The camera (60 degrees, 64 pixels) puts the floor point (x, y, 10)
        // at pixel 32 + x / 10 / tan(30 degrees) x 32.
        auto red = [&](float x, float y) {
            // About 5.54 pixels per floor unit. The point (2, 0) falls on pixel (43, 32), (-2, 0)
            // on (20, 32) and (2, 3) on (43, 48), all inside the 64 x 64 target.
            const float scale = 32.0f / 10.0f / std::tan(30.0f * 3.14159265f / 180.0f);
            const int px = int(32.0f + x * scale), py = int(32.0f + y * scale);
            return int(pixels[(size_t(py) * 64 + size_t(px)) * 4]);
        };
        // The points also avoid the caster itself: seen from the camera at x = 0, it hides the
        // floor from x = 4 to 8, so x = 2 shows floor that is in shadow yet not covered. The third
        // point is above the shadow's edge at y = 2.
        const int shadowed = red(2.0f, 0.0f), open = red(-2.0f, 0.0f), aboveTheShadow = red(2.0f, 3.0f);
        EXPECT_NEAR(255, open, 2) << "the light in the open";
        EXPECT_NEAR(255, aboveTheShadow, 2) << "beside the projected caster";
        // The base pass leaves black, so the pixel holds the additive pass alone: 1 - 0.6 = 0.4,
        // or 102 in bytes, against 255 where the light arrives in full.
        EXPECT_NEAR((1.0f - strength) * 255.0f, float(shadowed), 3.0f) << "in the projected shadow";
        EXPECT_EQ(0u, GetTempRenderTextureManager().GetTakenCount()) << "the light's map goes back";
        EXPECT_EQ(0, m_GLES->Api().GetErrorCount());
        // Without this the first lamp would still be in the active list when the second type is
        // culled, and the count of one shadowed light would no longer describe the new lamp alone.
        ReleaseCameraShadows(*m_Results);
        m_Results->activeLights.Clear();
    }
}
