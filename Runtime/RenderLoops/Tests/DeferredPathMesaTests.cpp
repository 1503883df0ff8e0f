// The deferred-shading path drawing small scenes on Mesa's OpenGL ES through
// DoRenderLoop, with the data builder's light and reflection shaders and a
// geometry program of its own: spheres into the geometry buffers, lights and
// reflection probes over them, the frame read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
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
// Renders spheres through the whole deferred-shading path and compares single pixels with values
// worked out by hand. The fixture opens a Mesa device, installs the render-path shaders, the
// built-in meshes and the service callbacks, and TearDown undoes this in a set order. A test adds
// spheres, fills in probes or active lights, calls RenderDeferred for a frame, and finds a world
// point's pixel with PixelAt. The callbacks are plain functions, so they reach the fixture's
// meshes and probes through file-level pointers that are set only while a test runs.
const int kDeferredMesaSize = 64;
// The tests' expected ambient share. The geometry program below has the same 0.25 written in its
// text, so the two must change together. It stores exp2(-light): a red albedo of 0.6 gives 0.15 of
// light, stored as about 0.90.
const float kDeferredMesaAmbient = 0.25f;

// The geometry pass: albedo (_Color), specular (_SpecColor), the normal, and
// the ambient light encoded as the lighting buffer's start.
const char* const kDeferredMesaGeometryProgram = "#version 300 es\n"
                                                 "#ifdef VERTEX\n"
                                                 "in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\n"
                                                 "uniform mat4 glstate_matrix_mvp;\nout vec3 normal;\n"
                                                 "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; "
                                                 "normal = in_NORMAL0; }\n"
                                                 "#endif\n"
                                                 "#ifdef FRAGMENT\n"
                                                 "precision highp float;\n"
                                                 "uniform vec4 _Color;\nuniform vec4 _SpecColor;\nin vec3 normal;\n"
                                                 "layout(location = 0) out vec4 gbuffer0;\n"
                                                 "layout(location = 1) out vec4 gbuffer1;\n"
                                                 "layout(location = 2) out vec4 gbuffer2;\n"
                                                 "layout(location = 3) out vec4 gbuffer3;\n" BUILTIN_GLSL_NORMAL_CODING
                                                 "void main() {\n"
                                                 "  gbuffer0 = vec4(_Color.rgb, 1.0);\n"
                                                 "  gbuffer1 = _SpecColor;\n"
                                                 "  gbuffer2 = vec4(EncodeNormal(normalize(normal)), 1.0);\n"
                                                 "  gbuffer3 = vec4(exp2(-_Color.rgb * 0.25), 1.0);\n"
                                                 "}\n"
                                                 "#endif\n";

// A sphere of radius 1 around the node's position, on a layer.
class DeferredMesaSphere : public RenderLoopTestRenderer
{
public:
    // The layer is fixed at construction; it is what a light's culling mask is tested against in
    // the excluded-layer test.
    DeferredMesaSphere(const char* name, int layer) : RenderLoopTestRenderer(name), m_Layer(layer) {}
    int GetLayer() const override { return m_Layer; }
    void Render(int, const ChannelAssigns& channels) override
    {
        // The unit sphere is sent as 16 * 24 = 384 quads. On a unit sphere the normal equals the
        // position, so one vector serves for both. The geometry program passes the normal on
        // untransformed, which holds only while nodes are moved and not rotated or stretched.
        const int rings = 16, segments = 24;
        const float pi = 3.14159265f;
        auto vertex = [](float theta, float phi) {
            const Vector3f n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            // The normal goes first, because in immediate mode a vertex takes the normal current
            // at the time it is sent.
            GetGfxDevice().ImmediateNormal(n.x, n.y, n.z);
            GetGfxDevice().ImmediateVertex(n.x, n.y, n.z);
        };
        GfxDevice& device = GetGfxDevice();
        device.ImmediateBegin(kPrimitiveQuads, &channels);
        for (int r = 0; r < rings; ++r)
        {
            // The angle runs from 0 at the top pole to pi at the bottom one. In the first and last
            // ring two corners of each quad meet at the pole, leaving a triangle.
            const float t0 = pi * float(r) / float(rings), t1 = pi * float(r + 1) / float(rings);
            for (int s = 0; s < segments; ++s)
            {
                // Counter-clockwise seen from outside.
                const float p0 = 2.0f * pi * float(s) / float(segments), p1 = 2.0f * pi * float(s + 1) / float(segments);
                vertex(t0, p0);
                vertex(t0, p1);
                vertex(t1, p1);
                vertex(t1, p0);
            }
        }
        device.ImmediateEnd();
    }

private:
    int m_Layer;
};

// Points at the fixture's m_Meshes between SetUp and TearDown and is null otherwise; the lookup
// below then finds nothing.
std::vector<Mesh*>* g_DeferredMesaMeshes = nullptr;
Object* FindDeferredMesaBuiltin(ClassID classID, const char* name)
{
    // Only meshes are served. Any other class, or a name not in the list, gives null.
    if (classID != kClassMesh || g_DeferredMesaMeshes == nullptr)
        return nullptr;
    for (Mesh* mesh : *g_DeferredMesaMeshes)
        if (std::strcmp(mesh->GetName(), name) == 0)
            return mesh;
    return nullptr;
}

bool DeferredMesaViewport(int& width, int& height)
{
    width = height = kDeferredMesaSize;
    return true;
}

std::vector<DeferredReflectionProbe>* g_DeferredMesaProbes = nullptr;
void CollectDeferredMesaProbes(dynamic_array<DeferredReflectionProbe, kMemTempAlloc>& out)
{
    // Probes are appended and the output is not cleared. With no fixture alive, nothing is added.
    if (g_DeferredMesaProbes != nullptr)
        for (const DeferredReflectionProbe& probe : *g_DeferredMesaProbes)
            out.push_back(probe);
}

// The scene's default reflection, as the player has one: a black cube.
TextureID g_DeferredMesaDefaultCube = 0;
void DeferredMesaDefaultReflection(TextureID& texture, Vector4f& hdr)
{
    // The cube is 0 until a test creates one, so a test that installs this callback must set the
    // global before it renders.
    texture = g_DeferredMesaDefaultCube;
    hdr = Vector4f(1, 1, 0, 0);
}

// Holds the device, the shaders and the meshes for one test. When no context can be opened SetUp
// stops early, so each test first asserts m_Mesa.gles and TearDown skips the matching clean-up.
class DeferredPathMesaTest : public RenderLoopTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
        RegisterMeshesClassCallbacks();
        RegisterSettingsClassCallbacks();
    }
    bool UsesRenderTextureStandIn() const override { return false; }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        // Everything below needs a live context. The base set-up has already run by now, which is
        // why TearDown calls the base in either case.
        if (!m_Mesa.Open(kDeferredMesaSize))
            return;
        // What device set-up derives from the device's capabilities: the
        // render paths four colour targets allow.
        FinalizeGraphicsCapabilities(GetGraphicsCapabilities(), 0);
        // The default material (volume marking draws with it) falls back to
        // the error shader: one whose pass this device keeps.
        InstallErrorShader(MakeShader("Shader \"Hidden/DeferredMesaError\" { SubShader { " + TestPassSource(nullptr) + "} }"));
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        GetRenderLoopServices().executeCameraHook = nullptr;
        SetScreenSize(kDeferredMesaSize, kDeferredMesaSize);
        CreateTempRenderTextureManager();
        GetRenderTextureHooks().currentViewportSize = &DeferredMesaViewport;

        // The deferred path finds its light and reflection shaders through these settings, as
        // instance IDs, so both shaders must exist before a frame is rendered.
        GraphicsSettings* settings = InstallTestGraphicsSettings();
        settings->GetBuiltinShaderSettings(kBuiltinShaderDeferred).m_Shader =
            BuiltinShader("Internal-DeferredShading.shader")->GetInstanceID();
        settings->GetBuiltinShaderSettings(kBuiltinShaderDeferredReflections).m_Shader =
            BuiltinShader("Internal-DeferredReflections.shader")->GetInstanceID();

        for (const char* name : {"icosahedron.fbx", "icosphere.fbx", "pyramid.fbx", "Cube.fbx"})
        {
            Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
            BuildBuiltinMesh(name, *mesh);
            // FindDeferredMesaBuiltin compares this name exactly, so it has to be the same string
            // the mesh was built from.
            mesh->SetName(name);
            m_Meshes.push_back(mesh);
        }
        g_DeferredMesaMeshes = &m_Meshes;
        GetDeferredServices().findBuiltin = &FindDeferredMesaBuiltin;
        GetDeferredProbeServices().collectProbes = &CollectDeferredMesaProbes;
        g_DeferredMesaProbes = &m_Probes;

        // m_Glsl holds the geometry program only while this one shader is made. Clearing it
        // afterwards keeps the program out of shaders made later.
        m_Glsl = kDeferredMesaGeometryProgram;
        m_GeometryShader = MakeShaderWithPasses(TestPassSource("Deferred"));
        m_Glsl.clear();
    }
    void TearDown() override
    {
        // The order matters from here on: the loop's targets go first, then the callbacks and
        // cached materials, then the camera's leftovers and the temporary-target manager, and last
        // the objects themselves, all while the device is still open.
        if (m_Mesa.gles != nullptr)
        {
            ReleaseRenderLoopTemporaryTargets(*m_Loop);
            GetDeferredServices() = DeferredServices{};
            GetDeferredProbeServices() = DeferredProbeServices{};
            // The pointers are cleared before the meshes they lead to are deleted, so a late
            // lookup finds nothing instead of a dead object.
            g_DeferredMesaMeshes = nullptr;
            g_DeferredMesaProbes = nullptr;
            g_DeferredMesaDefaultCube = 0;
            ReleaseDeferredMaterials();
            SetManagerInContext(kGraphicsSettingsSlot, nullptr);
            GetGraphicsSettingsServices() = GraphicsSettingsServices{};
            m_Camera->CleanupAfterRendering();
            ProcessPendingShaderFallbacks();
            DestroyTempRenderTextureManager();
            GetRenderTextureHooks().currentViewportSize = nullptr;
            dynamic_array<Object*> remaining;
            // The objects are gathered first and deleted in a second loop, since deleting while
            // walking the map would change it under the walk.
            GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
            for (Object* object : remaining)
                DeleteObject(object);
            // The camera was one of the deleted objects; the null keeps the base TearDown from
            // using the old pointer.
            m_Camera = nullptr;
        }
        // The error shader's programs were made on this device: the default
        // run-time shader they live in goes before it.
        ReleaseDefaultShader();
        // The device closes after everything that lives on it has been released, and before the
        // base fixture is torn down.
        m_Mesa.Close();
        RenderLoopTest::TearDown();
    }

    // A render-path shader of the data builder with its programs.
    Shader* BuiltinShader(const char* file)
    {
        std::string source;
        std::vector<BuiltinProgramText> texts;
        // EXPECT is used because a function returning a value cannot use ASSERT. On failure the
        // shader is still made, with whatever text and programs came back.
        EXPECT_TRUE(GetDeferredBuiltinShader(file, source, texts)) << file;
        std::vector<TestShaderProgram> programs;
        // Each program keeps its keywords and samplers, so that the light variants can be told
        // apart when the path selects one.
        for (const BuiltinProgramText& text : texts)
            programs.push_back(TestShaderProgram{text.code, text.keywords, "", 2, text.samplers});
        return MakeShaderWithPrograms(source, file, programs);
    }

    void AddSphere(const char* name, const Vector3f& position, const ColorRGBAf& albedo, float specular, int layer = 0)
    {
        // Each sphere gets a material of its own, so its colours do not affect another's.
        Material* material = MakeMaterial(m_GeometryShader);
        material->SetColor(FastPropertyName::IndexOf("_Color"), albedo);
        material->SetColor(FastPropertyName::IndexOf("_SpecColor"), ColorRGBAf(specular, specular, specular, 1.0f));
        m_Renderers.push_back(std::make_unique<DeferredMesaSphere>(name, layer));
        m_Renderers.back()->materials.push_back(material->GetInstanceID());
        m_Renderers.back()->SetLightmapIndex(0xFFFF);
        // m_Renderers and m_Positions run in parallel: entry i of one belongs to entry i of the
        // other, so both grow together here.
        m_Positions.push_back(position);
    }

    // A cube render texture, every face one colour.
    RenderTexture* MakeProbeCube(const ColorRGBAf& color)
    {
        RenderTexture* cube =
            static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        cube->SetWidth(8);
        cube->SetHeight(8);
        cube->SetDimension(kTexDimCube);
        cube->SetColorFormat(kRTFormatARGB32);
        cube->SetDepthFormat(kDepthFormatNone);
        // Size, dimension and formats are set before this call and before Create, which makes the
        // device texture from them.
        cube->InitializeAfterLoad(kAwakeCreated);
        EXPECT_TRUE(cube->Create());
        for (int face = 0; face < 6; ++face)
        {
            // Clearing fills only the bound face, so each of the six is bound in turn.
            RenderTexture::MakeCurrentTarget(cube, 0, face);
            GetGfxDevice().SetViewport(RectInt{0, 0, 8, 8});
            GetGfxDevice().Clear(kGfxClearColor, color, 1.0f, 0);
        }
        // Unbinds the cube, so that it is not still the current target when it is later sampled as
        // a reflection.
        RenderTexture::MakeCurrentTarget(nullptr);
        return cube;
    }

    // Draws the scene through the deferred-shading path into a fresh target
    // with depth and stencil: a perspective camera at the origin looking
    // down +z. Its pixels, none when the target cannot be made.
    std::vector<uint8_t> RenderDeferred(const ColorRGBAf& background)
    {
        RenderTexture* target =
            static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        target->SetWidth(kDeferredMesaSize);
        target->SetHeight(kDeferredMesaSize);
        target->SetColorFormat(kRTFormatARGB32);
        target->SetDepthFormat(DepthBufferFormat(2));
        target->InitializeAfterLoad(kAwakeCreated);
        EXPECT_TRUE(target->Create());
        // An empty result marks the failure. Callers must compare the size with 64 * 64 * 4 =
        // 16384 before indexing, since PixelAt does not check it.
        if (!target->IsCreated())
            return {};
        target->SetFilterMode(0);
        RenderTexture::MakeCurrentTarget(target);
        GetGfxDevice().SetViewport(RectInt{0, 0, kDeferredMesaSize, kDeferredMesaSize});
        // The background is painted here by hand, and the camera is then told to clear nothing. A
        // camera that cleared would wipe out the colour the background pixels are compared with.
        GetGfxDevice().Clear(kGfxClearAll, background, 1.0f, 0);
        m_Camera->SetTargetTexture(target);
        m_Camera->SetClearFlags(kCameraClearNothing);
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        m_Camera->SetupRenderWithOwnParams(GetShaderPassContext(), kRenderFlagSetTarget);
        // The target is named again after the set-up call, so the loop has it as the camera's
        // current one when Run starts.
        m_Camera->SetCurrentTargetTexture(target);
        Run(kRenderPathDeferredShading);
        return m_Mesa.ReadPixels(target);
    }

    // The pixel where a world point lands (the camera's own projection).
    const uint8_t* PixelAt(const std::vector<uint8_t>& pixels, const Vector3f& world) const
    {
        // The fraction is cut off, giving the pixel that contains the point. Rows are taken to
        // start at screen y 0, as the frame's are. The result points into the caller's vector and
        // is valid only as long as that is unchanged.
        const Vector3f screen = m_Camera->WorldToScreenPoint(world);
        const int x = int(screen.x), y = int(screen.y);
        EXPECT_TRUE(x >= 0 && x < kDeferredMesaSize && y >= 0 && y < kDeferredMesaSize) << x << "," << y;
        return &pixels[(size_t(y) * kDeferredMesaSize + size_t(x)) * 4];
    }

    RenderLoopMesaDevice m_Mesa;
    Shader* m_GeometryShader = nullptr;
    std::vector<Mesh*> m_Meshes;
    std::vector<DeferredReflectionProbe> m_Probes;
};

// Turns a light value into the byte a pixel should hold, with anything above 1 held at 255. For
// example 0.15 gives 38.25, so 38, and 0.175 gives 44.6, so 45.
int Expected(float value)
{
    return int(std::lround(std::fmin(1.0f, value) * 255.0f));
}

// A box around the sphere's right part (x > 0.2) and the space around it.
// One reaches behind the camera: its far faces are drawn where the scene
// lies in front of them. One lies wholly in front of the camera: the pixels
// the sphere has inside it are marked in the stencil first, then the box is
// drawn over the marked ones.
TEST_F(DeferredPathMesaTest, ProbeBoxChangesTheSphereOnlyInsideIt)
{
    // SetUp returns early without a context, and then neither the shaders nor the meshes exist, so
    // nothing below could run.
    ASSERT_NE(m_Mesa.gles, nullptr) << "no OpenGL ES context";
    ASSERT_TRUE(GetGraphicsCapabilities().supportsRenderingPath3);
    const ColorRGBAf albedo(0.6f, 0.4f, 0.8f, 1.0f);
    const Vector3f centre(0.0f, 0.0f, 6.0f);
    // Full specular (1.0) lets the probe's colour through undimmed, which is why the expected
    // values below add it whole.
    AddSphere("sphere", centre, albedo, 1.0f);
    RenderTexture* cube = MakeProbeCube(ColorRGBAf(0.0f, 0.5f, 0.25f, 1.0f));
    // The default reflection is black, so pixels outside the box get nothing but ambient light.
    // The cube is stored before the callback that returns it is installed.
    g_DeferredMesaDefaultCube = MakeProbeCube(ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f))->GetTextureID();
    GetDeferredProbeServices().getDefaultReflection = &DeferredMesaDefaultReflection;
    const ColorRGBAf background(0.1f, 0.2f, 0.3f, 1.0f);

    struct ProbeBox
    {
        const char* what;
        Vector3f position, size;
    };
    // Both boxes span x 0.2 to 2.2. The first runs from z -1 to 7, past the camera at z 0; the
    // second from 4 to 8, all in front of it. Both contain the sphere's right part, so the same
    // pixels are expected from either.
    const ProbeBox boxes[] = {
        {"box reaching behind the camera", Vector3f(1.2f, 0.0f, 3.0f), Vector3f(2.0f, 8.0f, 8.0f)},
        {"box wholly in front of the camera", Vector3f(1.2f, 0.0f, 6.0f), Vector3f(2.0f, 4.0f, 4.0f)},
    };
    struct ProbePixel
    {
        const char* what;
        Vector3f world;
        float red, green, blue;
    };
    const float a = kDeferredMesaAmbient;
    // The sphere points lie on its surface facing the camera: 0.6 and 0.8 squared add up to 1, as
    // do 0.5, 0.5 and 0.707. Inside the box, green is 0.4 * 0.25 + 0.5 = 0.6, or 153, and blue 0.8
    // * 0.25 + 0.25 = 0.45, or 115. Outside, they are 0.1 and 0.2.
    const ProbePixel pixels[] = {
        // The sphere's front inside the box: ambient light plus the probe's colour.
        {"sphere inside the box", Vector3f(0.6f, 0.0f, 6.0f - 0.8f), albedo.r * a, albedo.g * a + 0.5f, albedo.b * a + 0.25f},
        {"sphere inside the box, lower", Vector3f(0.5f, -0.5f, 6.0f - 0.707f), albedo.r * a, albedo.g * a + 0.5f,
         albedo.b * a + 0.25f},
        // Outside it: ambient light only (the default reflection is black).
        {"sphere outside the box", Vector3f(-0.6f, 0.0f, 6.0f - 0.8f), albedo.r * a, albedo.g * a, albedo.b * a},
        {"sphere outside the box, upper", Vector3f(-0.5f, 0.5f, 6.0f - 0.707f), albedo.r * a, albedo.g * a, albedo.b * a},
        // Empty space inside the box's outline keeps the background.
        {"background beside the sphere", Vector3f(1.8f, 1.8f, 6.0f), background.r, background.g, background.b},
    };
    for (const ProbeBox& box : boxes)
    {
        SCOPED_TRACE(box.what);
        DeferredReflectionProbe probe;
        probe.position = box.position;
        probe.boxSize = box.size;
        probe.texture = cube->GetTextureID();
        // Replaces the probe of the case before, so one probe is active per frame. The collecting
        // callback reads this same vector.
        m_Probes.assign(1, probe);
        const std::vector<uint8_t> frame = RenderDeferred(background);
        // Must hold before PixelAt indexes the frame; an empty frame ends the test here.
        ASSERT_EQ(size_t(kDeferredMesaSize) * kDeferredMesaSize * 4, frame.size());
        for (const ProbePixel& p : pixels)
        {
            SCOPED_TRACE(p.what);
            const uint8_t* rgba = PixelAt(frame, p.world);
            const float expected[3] = {p.red, p.green, p.blue};
            // Only red, green and blue are compared, within 3 steps, which leaves room for
            // rounding in the buffers on the way. Alpha is not checked.
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(int(rgba[channel]), Expected(expected[channel]), 3) << "channel " << channel;
        }
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

// A point light between two spheres, drawn as a full-screen quad (the camera
// inside its range) and as a marked volume (the camera outside it), after
// the reflections' compose: the sphere on the layer it excludes keeps its
// ambient light.
TEST_F(DeferredPathMesaTest, ExcludedLayerStaysUnlit)
{
    ASSERT_NE(m_Mesa.gles, nullptr) << "no OpenGL ES context";
    ASSERT_TRUE(GetGraphicsCapabilities().supportsRenderingPath3);
    const ColorRGBAf albedo(0.7f, 0.7f, 0.7f, 1.0f);
    // Bit 7 of the culling mask stands for this layer; the light below clears that bit alone, so
    // the sphere on the default layer 0 stays included.
    const int excludedLayer = 7;
    // The spheres mirror each other about x 0, where both lights stand, and have the same albedo.
    // Apart from the layer they should be lit alike, so a difference comes from the exclusion.
    // Specular is 0, so no reflection adds to the ambient share.
    AddSphere("lit", Vector3f(-1.2f, 0.0f, 6.0f), albedo, 0.0f);
    AddSphere("excluded", Vector3f(1.2f, 0.0f, 6.0f), albedo, 0.0f, excludedLayer);
    struct ExcludingLight
    {
        const char* what;
        Vector3f position;
        float range, intensity;
        bool reachesCamera;
    };
    // The first light is 3 from the camera with range 10, so the camera is inside it. The second
    // is 4.2 away with range 3, so the camera is outside, while the sampled points are about 1.2
    // from it and well within reach.
    const ExcludingLight lights[] = {{"full-screen quad", Vector3f(0.0f, 0.0f, 3.0f), 10.0f, 1.0f, true},
                                     {"marked volume", Vector3f(0.0f, 0.0f, 4.2f), 3.0f, 3.0f, false}};
    // 0.7 * 0.25 = 0.175, which is 45 as a byte.
    const int ambient = Expected(albedo.r * kDeferredMesaAmbient);
    for (const ExcludingLight& l : lights)
    {
        SCOPED_TRACE(l.what);
        Light* light = MakeTestLight("lamp", kLightPoint, kLightShadowsNone, l.position, Vector3f(0, 0, 0));
        light->SetRange(l.range);
        light->SetColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
        light->SetIntensity(l.intensity);
        light->SetCullingMask(~(1u << excludedLayer));
        // The list is emptied first, so the second case is lit by its own lamp and not also by the
        // first.
        m_Results->activeLights.Clear();
        AppendTestLocalLight(m_Results->activeLights, light->GetLightData());
        ActiveLight& record = m_Results->activeLights.lights.back();
        // No culling runs here to work these flags out, so they are set by hand to agree with the
        // light's position and range. They select between the full-screen quad and the marked
        // volume, so a wrong value would test the same route twice.
        record.intersectsNear = record.intersectsFar = l.reachesCamera;

        const std::vector<uint8_t> pixels = RenderDeferred(ColorRGBAf(0, 0, 0, 1));
        ASSERT_EQ(size_t(kDeferredMesaSize) * kDeferredMesaSize * 4, pixels.size());
        // Each sphere's point nearest the light.
        const uint8_t* lit = PixelAt(pixels, Vector3f(-0.644f, 0.0f, 5.167f));
        const uint8_t* excluded = PixelAt(pixels, Vector3f(0.644f, 0.0f, 5.167f));
        for (int channel = 0; channel < 3; ++channel)
        {
            // The lit sphere must exceed 45 + 40 = 85, far enough from ambient that rounding
            // cannot pass for light. The excluded one must stay between 43 and 47.
            EXPECT_GT(int(lit[channel]), ambient + 40) << "channel " << channel;
            EXPECT_NEAR(int(excluded[channel]), ambient, 2) << "channel " << channel;
        }
        // Releases the loop's temporary targets after each case, so the next light's frame does
        // not start with those of this one.
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}
} // namespace
