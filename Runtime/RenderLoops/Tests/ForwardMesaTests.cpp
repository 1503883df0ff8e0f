// The forward path drawing a small lit scene on Mesa's OpenGL ES: a plane,
// two cubes, a directional light in the base pass, a point light in the
// additive pass and a transparent quad, all through DoRenderLoop into a
// render texture that is read back and compared with the shader's formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Math/Color.h"
#include "Runtime/RenderLoops/DeferredShading.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopMesaSupport.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// The view is 8 units wide, so 128 pixels give 16 pixels per unit. The probe arithmetic in the
// tests writes that 16 and the half width 4 as plain numbers, so a new size or a new orthographic
// size has to be carried over there.
const int kSize = 128;

// One program for both lit passes: _ForwardMesaLight.w tells the directional
// base light (0) from the additive point light (1).
//   base:     albedo * (0.2 + colour * max(0, n.L))
//   additive: albedo * colour * max(0, n.normalize(P - centre)) / (1 + 0.25 |P - centre|^2)
const char* const kLitProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec3 in_NORMAL0;
uniform mat4 glstate_matrix_mvp;
out vec3 normal;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; normal = in_NORMAL0; }
#endif
#ifdef FRAGMENT
precision highp float;
uniform vec4 _Color;
uniform vec4 _Center;
uniform vec4 _ForwardMesaLight;
uniform vec4 _ForwardMesaLightColor;
in vec3 normal;
out vec4 color;
void main()
{
    vec3 n = normalize(normal);
    if (_ForwardMesaLight.w == 0.0)
    {
        color = vec4(_Color.rgb * (0.2 + _ForwardMesaLightColor.rgb * max(0.0, dot(n, _ForwardMesaLight.xyz))), 1.0);
    }
    else
    {
        vec3 toLight = _ForwardMesaLight.xyz - _Center.xyz;
        float falloff = 1.0 / (1.0 + 0.25 * dot(toLight, toLight));
        color = vec4(_Color.rgb * _ForwardMesaLightColor.rgb * max(0.0, dot(n, normalize(toLight))) * falloff, 1.0);
    }
}
#endif
)";

// The alpha of _Color is written out unchanged, so how much of the background shows through is
// left to the blend state of the pass that uses this program.
const char* const kFlatProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision highp float;
uniform vec4 _Color;
out vec4 color;
void main() { color = _Color; }
#endif
)";

// Pairs the record the render loop passes around with the values the lit program needs. The loop
// hands back only the record, so LightOf has to find the rest from it.
struct ForwardMesaLight
{
    // Its address is the light's identity: the selection hands out pointers to it, and LightOf
    // compares against them.
    ActiveLight record;
    Vector4f vector; // direction towards the light (w 0) or position (w 1)
    Vector3f color;
};
// Globals, because the light services are plain functions with nowhere to carry a test's own data.
// The lit scene test fills both before it draws.
ForwardMesaLight g_Sun;
ForwardMesaLight g_Lamp;

const ForwardMesaLight& LightOf(const ActiveLight& record)
{
    // Compares addresses, not contents. A record that is not the lamp's own, a copy of it
    // included, counts as the sun.
    return &record == &g_Lamp.record ? g_Lamp : g_Sun;
}

// Every node: the sun as main light, the lamp as the one additive light.
void SelectForwardMesaLights(const ForwardLightSelectionInput& input, ForwardLightStorage& storage)
{
    // Passes the addresses of the global records, so they stay valid until the setup functions
    // receive them during the draw.
    AppendTestLightBlock(input, storage, &g_Sun.record, &g_Lamp.record, 1);
}

// The fade scales the colour only. The vector goes through untouched, because its w chooses the
// branch in the lit program.
void SetForwardMesaLight(const ForwardMesaLight& light, float fade, ShaderPassContext& context)
{
    // Looked up on the first call and kept in a static, since this runs for the lights of each lit
    // draw.
    static const int32_t kLight = FastPropertyName::IndexOf("_ForwardMesaLight");
    static const int32_t kColor = FastPropertyName::IndexOf("_ForwardMesaLightColor");
    context.properties.SetVector(kLight, light.vector, false);
    const Vector3f c = light.color * fade;
    context.properties.SetVector(kColor, Vector4f(c.x, c.y, c.z, 1.0f), false);
}

void SetupForwardMesaBase(const ForwardLightsBlock& block, ShaderPassContext& context)
{
    // Without a main light nothing is written, and the two properties keep the values of the last
    // light set.
    if (block.mainLight != nullptr)
        SetForwardMesaLight(LightOf(*block.mainLight), 1.0f, context);
}

void SetupForwardMesaAdd(const ActiveLight& light, float fade, ShaderPassContext& context)
{
    // The light must arrive as the same object that was selected, since LightOf goes by its
    // address.
    SetForwardMesaLight(LightOf(light), fade, context);
}

// Axis-aligned boxes and quads in object space, with their face normals.
class ForwardMesaShape : public RenderLoopTestRenderer
{
public:
    ForwardMesaShape(const char* name, const Vector3f& halfSize) : RenderLoopTestRenderer(name), m_Half(halfSize) {}
    // Emits up to six faces as immediate quads around the object's origin; the renderer's position
    // comes from elsewhere. A cube gives 6 faces and 24 vertices. For half size (6, 6, 0) the four
    // x and y sides are still emitted, but they collapse to lines and cover no pixels, which
    // leaves the one z face.
    void Render(int, const ChannelAssigns& channels) override
    {
        GfxDevice& device = GetGfxDevice();
        device.ImmediateBegin(kPrimitiveQuads, &channels);
        const Vector3f h = m_Half;
        for (int axis = 0; axis < 3; ++axis)
        {
            // Only z may be the flat axis of a visible quad: a shape with no extent in x or y gets
            // no face along that axis.
            if (h[axis] == 0.0f && axis != 2)
                continue;
            for (float side : {-1.0f, 1.0f})
            {
                // A second face would lie at the same depth with the opposite normal. The
                // transparent quad would then blend twice and show 0.75 red instead of 0.5.
                if (h[axis] == 0.0f && side > 0.0f)
                    continue; // a flat quad has its one face towards the camera
                Vector3f n(0, 0, 0);
                n[axis] = side;
                // The two axes that span the face, taken in cyclic order: axis 2 gives u = 0 and v
                // = 1, axis 1 gives u = 2 and v = 0.
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                // The corners run around the edge of the face, so the quad does not cross itself.
                // The order is the same for both sides of an axis, so their winding as seen from
                // outside differs; the passes here draw with Cull Off and do not depend on it.
                const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
                for (const auto& corner : corners)
                {
                    Vector3f p;
                    p[axis] = side * h[axis];
                    p[u] = corner[0] * h[u];
                    p[v] = corner[1] * h[v];
                    // The lit program uses this normal without a matrix, so it is right only for
                    // objects that are moved and never rotated.
                    device.ImmediateNormal(n.x, n.y, n.z);
                    device.ImmediateVertex(p.x, p.y, p.z);
                }
            }
        }
        device.ImmediateEnd();
    }

private:
    Vector3f m_Half;
};

class ForwardMesaTest : public RenderLoopTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
    }
    // The pixels are read back, so these tests need a real render texture.
    bool UsesRenderTextureStandIn() const override { return false; }
    // The base fixture goes first, as the camera and the services changed here have to exist. If
    // the device does not open, the rest is skipped, and each test checks m_Mesa.gles before it
    // draws.
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        if (!m_Mesa.Open(kSize))
            return;
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        GetRenderLoopServices().executeCameraHook = nullptr;
        InstallTestLightServices(&SelectForwardMesaLights, &SetupForwardMesaBase, &SetupForwardMesaAdd);
        SetScreenSize(kSize, kSize);
    }
    // Objects go while the device is still open, then the device closes, and the base fixture
    // comes last. With no device the object sweep is skipped and the base fixture does its usual
    // cleanup.
    void TearDown() override
    {
        if (m_Mesa.gles != nullptr)
        {
            m_Camera->CleanupAfterRendering();
            ProcessPendingShaderFallbacks();
            dynamic_array<Object*> remaining;
            // Gathered first and deleted afterwards, so the map does not change while ForEach
            // walks it.
            GetInstanceIDMap()->ForEach([&](InstanceID, Object* object) { remaining.push_back(object); });
            for (Object* object : remaining)
                DeleteObject(object);
            // The camera was among the deleted objects, so the base TearDown must not find the old
            // pointer.
            m_Camera = nullptr;
        }
        m_Mesa.Close();
        RenderLoopTest::TearDown();
    }

    // The centre has to equal the position given to Add. The program computes the point light once
    // from _Center and not per pixel, so a face has one flat colour and a single pixel is enough
    // to check it.
    Material* Lit(Shader* shader, const ColorRGBAf& albedo, const Vector3f& centre)
    {
        Material* material = MakeMaterial(shader);
        material->SetColor(FastPropertyName::IndexOf("_Color"), albedo);
        // The centre travels as a colour because the uniform is simply four floats; the program
        // does not read its w.
        material->SetColor(FastPropertyName::IndexOf("_Center"), ColorRGBAf(centre.x, centre.y, centre.z, 1.0f));
        return material;
    }
    // m_Renderers and m_Positions run in parallel, entry i of one belonging to entry i of the
    // other, so both grow together here. The material is held by instance ID.
    void Add(const char* name, const Vector3f& position, const Vector3f& halfSize, Material* material)
    {
        m_Renderers.push_back(std::make_unique<ForwardMesaShape>(name, halfSize));
        m_Renderers.back()->materials.push_back(material->GetInstanceID());
        m_Positions.push_back(position);
    }

    // Draws the scene through DoRenderLoop into a fresh target: orthographic
    // down +z, 8 x 8 units (16 pixels a unit, x right, y up). Its pixels,
    // none when the target cannot be made.
    std::vector<uint8_t> RenderOrthographic()
    {
        RenderTexture* target = RenderLoopMesaDevice::MakeTarget(kSize);
        // An EXPECT and a plain return, because ASSERT macros only work in functions that return
        // void. The callers notice the empty result by its size.
        EXPECT_TRUE(target->IsCreated());
        if (!target->IsCreated())
            return {};
        RenderTexture::MakeCurrentTarget(target);
        GetGfxDevice().SetViewport(RectInt{0, 0, kSize, kSize});
        // Opaque black and the farthest depth, so a pixel that no object covers reads as black and
        // fails its probe.
        GetGfxDevice().Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        m_Camera->SetOrthographic(true);
        // The size is half the height of the view: 4 gives the 8 units.
        m_Camera->SetOrthographicSize(4.0f);
        m_Camera->SetTargetTexture(target);
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        m_Camera->SetupRenderWithOwnParams(GetShaderPassContext(), kRenderFlagSetTarget);
        Run();
        return m_Mesa.ReadPixels(target);
    }

    RenderLoopMesaDevice m_Mesa;
};

// The base pass branch of the lit program, for a face with normal (0, 0, -1). With the sun of the
// lit scene the factor is 0.2 + 0.6 * 0.866 = 0.7196, so the grey plane gets 0.5 * 0.7196 =
// 0.3598.
Vector3f Lambert(const Vector3f& albedo, const ForwardMesaLight& sun)
{
    const float ndl = std::max(0.0f, -sun.vector.z); // faces seen by the camera point down -z
    return Vector3f(albedo.x * (0.2f + sun.color.x * ndl), albedo.y * (0.2f + sun.color.y * ndl),
                    albedo.z * (0.2f + sun.color.z * ndl));
}

// The additive branch for the same normal. For the plane at (0, 0, 10) and the lamp at (1.5, 0.5,
// 3), toLight is (1.5, 0.5, -7), d2 is 51.5, ndl about 0.975 and k about 0.0703, which adds 0.5 *
// 0.9 * 0.0703 = 0.032 red. The lamp must not sit exactly on the centre, as d2 would be zero.
Vector3f PointLit(const Vector3f& albedo, const Vector3f& centre, const ForwardMesaLight& lamp)
{
    const Vector3f toLight = Vector3f(lamp.vector.x, lamp.vector.y, lamp.vector.z) - centre;
    const float d2 = Dot(toLight, toLight);
    const float ndl = std::max(0.0f, -toLight.z / std::sqrt(d2));
    const float k = ndl / (1.0f + 0.25f * d2);
    return Vector3f(albedo.x * lamp.color.x * k, albedo.y * lamp.color.y * k, albedo.z * lamp.color.z * k);
}

TEST_F(ForwardMesaTest, LitSceneWithATransparentQuadMatchesTheShaderFormula)
{
    ASSERT_NE(m_Mesa.gles, nullptr) << "no OpenGL ES context";
    g_Sun.record = ActiveLight();
    // Close to unit length on purpose: the program normalises the surface normal but not this
    // vector.
    g_Sun.vector = Vector4f(0.3f, 0.4f, -0.866f, 0.0f);
    g_Sun.color = Vector3f(0.6f, 0.6f, 0.6f);
    g_Lamp.record = ActiveLight();
    g_Lamp.record.type = 2;
    g_Lamp.vector = Vector4f(1.5f, 0.5f, 3.0f, 1.0f);
    g_Lamp.color = Vector3f(0.9f, 0.8f, 0.7f);

    // The program text is set before the shader that uses it is made, so the order of these
    // assignments and calls matters.
    m_Glsl = kLitProgram;
    // The additive pass adds to what the base pass left (One One) and writes no depth. Expected
    // colours are therefore the plain sum of both formulas.
    Shader* lit = MakeShaderWithPasses(
        "Pass { Tags { \"LightMode\" = \"ForwardBase\" } Cull Off Program \"vp\" { SubProgram { GpuProgramIndex 0 } } "
        "Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } "
        "Pass { Tags { \"LightMode\" = \"ForwardAdd\" } Cull Off ZWrite Off Blend One One "
        "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } ");
    m_Glsl = kFlatProgram;
    // The Transparent queue draws the quad after the opaque objects, so the colour it blends with
    // is already in the target.
    Shader* flat = MakeShaderWithPasses("Pass { Cull Off ZWrite Off Blend SrcAlpha OneMinusSrcAlpha "
                                        "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } "
                                        "Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } ",
                                        "\"Queue\" = \"Transparent\"");
    m_Glsl.clear();

    struct ForwardMesaObject
    {
        const char* name;
        Vector3f centre, half, albedo;
    };
    // Six units to each side exceeds the four that are visible, so the plane fills the whole
    // background.
    const ForwardMesaObject plane = {"plane", Vector3f(0, 0, 10), Vector3f(6, 6, 0), Vector3f(0.5f, 0.5f, 0.5f)};
    const ForwardMesaObject left = {"left cube", Vector3f(-2, 0, 6), Vector3f(1, 1, 1), Vector3f(0.8f, 0.3f, 0.2f)};
    const ForwardMesaObject right = {"right cube", Vector3f(2, 0, 6), Vector3f(1, 1, 1), Vector3f(0.2f, 0.7f, 0.4f)};
    for (const ForwardMesaObject* o : {&plane, &left, &right})
        Add(o->name, o->centre, o->half, Lit(lit, ColorRGBAf(o->albedo.x, o->albedo.y, o->albedo.z, 1.0f), o->centre));
    // In front of the right cube's lower half and the plane below it.
    Material* glass = MakeMaterial(flat);
    glass->SetColor(FastPropertyName::IndexOf("_Color"), ColorRGBAf(1.0f, 0.0f, 0.0f, 0.5f));
    // The quad spans y from -2.5 to -0.5 at z = 4, and the right cube's front face spans -1 to 1
    // at z = 5. The quad thus covers the cube between -1 and -0.5 and the plane below that.
    Add("quad", Vector3f(2, -1.5f, 4), Vector3f(1, 1, 0), glass);

    const std::vector<uint8_t> pixels = RenderOrthographic();
    // Stops here when no target was made, before the probes index into an empty vector.
    ASSERT_EQ(size_t(kSize) * kSize * 4, pixels.size());

    auto litColour = [&](const ForwardMesaObject& o) { return Lambert(o.albedo, g_Sun) + PointLit(o.albedo, o.centre, g_Lamp); };
    const Vector3f red(1, 0, 0);
    struct Probe
    {
        const char* what;
        float x, y; // world units
        Vector3f expected;
    };
    // Each point lies well inside one region, away from edges where rounding could pick the
    // neighbour. The quad has alpha 0.5, hence equal halves of red and of the lit colour behind
    // it.
    const Probe probes[] = {
        {"plane", 0.0f, 3.0f, litColour(plane)},
        {"left cube", -2.0f, 0.0f, litColour(left)},
        {"right cube", 2.0f, 0.5f, litColour(right)},
        {"quad over the right cube", 2.0f, -0.75f, red * 0.5f + litColour(right) * 0.5f},
        {"quad over the plane", 2.0f, -2.0f, red * 0.5f + litColour(plane) * 0.5f},
    };
    for (const Probe& p : probes)
    {
        SCOPED_TRACE(p.what);
        // World to pixel, with row 0 at the bottom: the plane probe (0, 3) gives px = 64 and py =
        // 112, the byte offset (112 * 128 + 64) * 4 = 57600.
        const int px = int((p.x + 4.0f) * 16.0f), py = int((p.y + 4.0f) * 16.0f);
        const uint8_t* rgba = &pixels[(size_t(py) * kSize + size_t(px)) * 4];
        // The expected value is clamped to 1 as the target clamps it. Two steps of 255 are allowed
        // for rounding, and alpha is not compared.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(rgba[c]), int(std::lround(std::min(1.0f, p.expected[c]) * 255.0f)), 2) << "channel " << c;
    }
}

// Reads back the probe values a real program receives for each object:
//   red = velmo_SpecCube0_HDR.x, green = velmo_SpecCube0_BoxMin.w (the blend),
//   blue = velmo_SpecCube1_ProbePosition.y.
const char* const kProbeValuesProgram = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision highp float;
uniform vec4 velmo_SpecCube0_HDR;
uniform vec4 velmo_SpecCube0_BoxMin;
uniform vec4 velmo_SpecCube1_ProbePosition;
out vec4 color;
void main() { color = vec4(velmo_SpecCube0_HDR.x, velmo_SpecCube0_BoxMin.w, velmo_SpecCube1_ProbePosition.y, 1.0); }
#endif
)";

// Objects left of x = 0 get one block, the others another.
void ForwardMesaProbeBlock(const VisibleNode& node, ReflectionProbeData& out)
{
    // Starts from defaults, so nothing is carried over from the block of the previous object.
    out = ReflectionProbeData();
    const bool left = node.worldAABB.m_Center.x < 0.0f;
    out.probes[0].hdr = Vector4f(left ? 0.8f : 0.2f, 1.0f, 0.0f, 0.0f);
    // The program sees this value in the w of the first probe's box minimum, not as a uniform of
    // its own.
    out.blend = left ? 0.25f : 0.75f;
    out.probes[1].position = Vector4f(0.0f, left ? 0.4f : 0.6f, 0.0f, 1.0f);
}

TEST_F(ForwardMesaTest, ProgramsReceiveEachObjectsReflectionProbeValues)
{
    ASSERT_NE(m_Mesa.gles, nullptr) << "no OpenGL ES context";
    m_Glsl = kProbeValuesProgram;
    Shader* shader = MakeShaderWithPasses("Pass { Cull Off Program \"vp\" { SubProgram { GpuProgramIndex 0 } } "
                                          "Program \"fp\" { SubProgram { GpuProgramIndex 0 } } } ");
    m_Glsl.clear();
    // Both objects share one material, so the two colours can differ only through values sent per
    // object between the draws.
    Material* material = MakeMaterial(shader);
    Add("left", Vector3f(-2, 0, 6), Vector3f(1, 1, 0), material);
    Add("right", Vector3f(2, 0, 6), Vector3f(1, 1, 0), material);
    GetDeferredProbeServices().getObjectProbeData = &ForwardMesaProbeBlock;

    const std::vector<uint8_t> pixels = RenderOrthographic();
    // Reset before the assertion below, which may leave the test early and would otherwise keep
    // the callback installed.
    GetDeferredProbeServices().getObjectProbeData = nullptr;
    ASSERT_EQ(size_t(kSize) * kSize * 4, pixels.size());

    struct Expected
    {
        const char* what;
        float x; // world units, at y = 0
        float red, green, blue;
    };
    // The two rows differ in each channel, and no row repeats a value, so a swapped channel or the
    // other object's block shows up.
    const Expected expected[] = {{"left", -2.0f, 0.8f, 0.25f, 0.4f}, {"right", 2.0f, 0.2f, 0.75f, 0.6f}};
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(e.what);
        // y = 0 is the middle row, 64. For x, -2 gives column 32 and 2 gives column 96, the
        // centres of the two quads.
        const int px = int((e.x + 4.0f) * 16.0f), py = kSize / 2;
        const uint8_t* rgba = &pixels[(size_t(py) * kSize + size_t(px)) * 4];
        const float channels[3] = {e.red, e.green, e.blue};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(rgba[c]), int(std::lround(channels[c] * 255.0f)), 2) << "channel " << c;
    }
}
} // namespace
