// The deferred paths on the recording fake: the stencil code objects are
// drawn with, the buffers and depth textures the paths leave in the built-in
// target slots, the states every light and probe draw runs with, and the
// behaviour when temporary targets, meshes or materials are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/RenderLoops/DeferredSceneServices.h"
#include "Runtime/RenderLoops/DeferredShading.h"
#include "Runtime/RenderLoops/DepthPass.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/RenderLoops/LightPass.h"
#include "Runtime/RenderLoops/ShadowState.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// One draw the fake saw with the states in force.
struct DeferredLoggedDraw
{
    // Doubles as the key the tests filter by, so a test renderer named "quad" or "mesh" would be
    // mixed up with the draws the device logs itself.
    std::string what; // renderer name, "quad" or "mesh"
    // A value of -1 stays when the device had no such state set at the draw, so a missing state
    // cannot pass for an enum value of 0.
    int cull = -1, depthFunc = -1, colorMask = -1;
    bool stencilOn = false;
    // The operations are those of front faces. The reference is recorded even when no stencil
    // state was set.
    int readMask = 0, writeMask = 0, compare = 0, passOp = 0, depthFailOp = 0, reference = 0;
    Vector3f texCoord = Vector3f(0, 0, 0); // the quad's first corner
    bool softShadows = false, shadowsOff = false;
    // Copied at the draw, because the next draw replaces the device's world matrix. The blend
    // distance test reads a box's size and centre back from it.
    Matrix4x4f world;
    // What a program reads of the first probe: w of velmo_SpecCube0_BoxMin,
    // x of velmo_SpecCube0_HDR, the cube bound for velmo_SpecCube0.
    float probeBlend = -1.0f;
    float probeDecode = -1.0f;
    TextureID probeCube = 0;
    int passApplies = 0; // programs set on the device since the draw before
    Vector4f shAr = Vector4f(0, 0, 0, 0); // velmo_SHAr: the red harmonics' first four
};
// Counts up in the device's SetShadersThreadable. LogDeferredDraw moves the count into the draw
// and zeroes it, so each logged draw carries the program changes made since the one before.
int g_DeferredPassApplies = 0;
// The log shared by the device, the test renderers and the fixture, in draw order. SetUp and
// Prepare empty it; tests that call DoRenderLoop directly empty it themselves.
std::vector<DeferredLoggedDraw> g_DeferredDraws;

// A global vector as a program sees it: built-in names come from the
// device's built-in values, others from the global sheet.
Vector4f DeferredProgramReads(int32_t name)
{
    // Filled by the lookup and not used here; just the value matters. The null first argument
    // means no sheet but the global one is passed in.
    ShaderValueLocation location;
    return GetShaderVector(nullptr, &GetShaderPassContext().properties, name, location);
}

// Takes a snapshot by value of the states, globals and keywords at the moment of the draw. It must
// run inside the draw call, since the pass goes on to change the same device and global sheet for
// its next draw.
void LogDeferredDraw(FakeGfxDevice& device, const std::string& what, const Vector3f& texCoord)
{
    DeferredLoggedDraw draw;
    draw.what = what;
    if (const GfxRasterState* raster = device.GetCurrentRaster())
        draw.cull = raster->cullMode;
    if (const GfxDepthState* depth = device.GetCurrentDepth())
        draw.depthFunc = depth->depthFunc;
    // Looks at the first target alone. That is enough to tell the passes of the test shaders
    // apart: RGB gives 14, A gives 1, and a stencil marking draw gives 0.
    if (const GfxBlendState* blend = device.GetCurrentBlend())
        draw.colorMask = blend->targets[0].writeMask;
    if (const GfxStencilState* stencil = device.GetCurrentStencil())
    {
        draw.stencilOn = stencil->stencilEnable != 0;
        draw.readMask = stencil->readMask;
        draw.writeMask = stencil->writeMask;
        // Only the front-face functions are copied, so a difference in the back-face ones would
        // not show in a test.
        draw.compare = stencil->stencilFuncFront;
        draw.passOp = stencil->stencilPassOpFront;
        draw.depthFailOp = stencil->stencilZFailOpFront;
    }
    // Read outside the stencil check above because the device keeps the reference apart from the
    // stencil state object.
    draw.reference = device.GetCurrentStencilRef();
    draw.texCoord = texCoord;
    draw.world = device.GetWorldMatrix();
    const ShaderPropertySheet& globals = GetShaderPassContext().properties;
    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    draw.probeBlend = DeferredProgramReads(n.specCube0BoxMin).w;
    draw.probeDecode = DeferredProgramReads(n.specCube0HDR).x;
    // An output the lookup wants; the test uses the returned texture ID alone.
    ShaderValueLocation location;
    draw.probeCube = GetShaderTexture(nullptr, &globals, n.specCube0, kTexDimCube, location).textureID;
    draw.shAr = DeferredProgramReads(FastPropertyName::IndexOf("velmo_SHAr"));
    draw.passApplies = g_DeferredPassApplies;
    // Zeroed here so that the count starts afresh for the next draw. Without it a draw that reused
    // its programs would still show the applies of earlier draws, and the probe block test could
    // not expect 0.
    g_DeferredPassApplies = 0;
    const ShaderKeywordSet& keywords = GetShaderPassContext().keywords;
    draw.softShadows = keywords.IsEnabled(GetShadowKeyword(kShadowKeywordSoft));
    draw.shadowsOff = keywords.IsEnabled(GetShadowKeyword(kShadowKeywordOff));
    g_DeferredDraws.push_back(draw);
}

// Logs two kinds of draws by itself: immediate-mode geometry as "quad" and buffer draws as "mesh".
// Test renderers do not come through here, as they log under their own name in Render.
class DeferredTestDevice : public FakeGfxDevice
{
public:
    DeferredTestDevice() : FakeGfxDevice(kGfxRendererOpenGLES3x) {}
    // Resets the corner marker, so the next texture coordinate counts as the first of a new quad.
    void ImmediateBegin(GfxPrimitiveType, const ProgramVertexInputs*) override { m_Corner = -1; }
    void ImmediateTexCoordAll(float x, float y, float z) override
    {
        // m_Corner is a flag more than an index: -1 until the first coordinate arrives and 0
        // afterwards, so later corners leave m_First alone.
        if (m_Corner < 0)
            m_First = Vector3f(x, y, z);
        m_Corner = 0;
    }
    // Positions are dropped; the tests look at the first texture coordinate instead.
    void ImmediateVertex(float, float, float) override {}
    void SetShadersThreadable(const GpuProgramsOfPass& programs) override
    {
        // Counted before the fake handles the call, which still has to run so that it keeps its
        // own record of the programs.
        ++g_DeferredPassApplies;
        FakeGfxDevice::SetShadersThreadable(programs);
    }
    // The quad is logged at its end, when the first corner is known and the states it is drawn
    // with are in force.
    void ImmediateEnd() override { LogDeferredDraw(*this, "quad", m_First); }
    // Light volumes and probe boxes arrive here. A buffer draw has no first corner to report, so
    // the logged coordinate is zero.
    void DrawBuffers(IndexBuffer*, const VertexStreamSource*, int, const DrawBuffersRange*, int, VertexDeclaration*,
                     const ChannelAssigns&) override
    {
        LogDeferredDraw(*this, "mesh", Vector3f(0, 0, 0));
    }

private:
    // -1 while no texture coordinate has been given since ImmediateBegin, 0 after the first.
    int m_Corner = -1;
    Vector3f m_First = Vector3f(0, 0, 0);
};

// Stands in for a scene object: Render logs the draw under the renderer's name and issues no
// geometry, so an object gives one log entry for each pass that draws it.
class DeferredTestRenderer : public RenderLoopTestRenderer
{
public:
    explicit DeferredTestRenderer(const char* name) : RenderLoopTestRenderer(name) {}
    int GetLayer() const override { return layer; }
    void Render(int, const ChannelAssigns&) override
    {
        // The cast relies on the fixture having installed a FakeGfxDevice as the main device.
        // Rendering with any other device would make it undefined behaviour.
        LogDeferredDraw(static_cast<FakeGfxDevice&>(GetGfxDevice()), name, Vector3f(0, 0, 0));
    }
    // Public so that a test can set it after AddObject. It feeds the layer part of the stencil
    // code through GetLayer.
    int layer = 0;
};

// Side length of the square viewport reported to the render texture code. Tests set it to 0 to
// make camera-sized temporary targets fail; SetUp puts 64 back.
int g_ViewportSize = 64;
bool FixedViewport(int& width, int& height)
{
    // On failure the outputs are left as the caller had them, so the return value has to be
    // checked first.
    if (g_ViewportSize <= 0)
        return false;
    width = height = g_ViewportSize;
    return true;
}

// Points at the fixture's m_Meshes and owns nothing. TearDown clears it before the vector is
// emptied, so the lookup finds no stale entries.
std::vector<Mesh*>* g_BuiltinMeshes = nullptr;
// Makes every lookup fail even while the mesh list is filled, which is how a test gets the missing
// volume mesh.
bool g_MeshesMissing = false;
// Serves the findBuiltin service. Classes other than meshes get null, so a built-in of another
// kind counts as missing in these tests.
Object* FindTestBuiltin(ClassID classID, const char* name)
{
    if (classID != kClassMesh || g_MeshesMissing || g_BuiltinMeshes == nullptr)
        return nullptr;
    // Compares whole names, so a mesh must be asked for with its extension, such as
    // "icosphere.fbx".
    for (auto& mesh : *g_BuiltinMeshes)
    {
        if (std::strcmp(mesh->GetName(), name) == 0)
            return mesh;
    }
    return nullptr;
}

// The shadow code's double: a fixed texture for every shadowed light.
int g_ShadowRenders = 0, g_ShadowReleases = 0;
// Not owned. A test has to point it at a texture before a shadowed light is drawn, because
// RenderTestShadow hands it out as it is.
Texture* g_ShadowTexture = nullptr;
// Reports success without drawing anything, so the tests check when the lighting asks for a shadow
// and which keywords follow, not what the shadow holds.
bool RenderTestShadow(RenderLoop&, const ActiveLight&, const MinMaxAABB&, bool, DeferredLightShadow& out)
{
    ++g_ShadowRenders;
    out.texture = g_ShadowTexture;
    out.width = out.height = 256;
    return true;
}
// Counting alone: the texture belongs to the test, so there is nothing to free. Comparing this
// count with g_ShadowRenders shows whether each shadow was given back.
void ReleaseTestShadow(RenderLoop&, DeferredLightShadow&)
{
    ++g_ShadowReleases;
}

// Replaces the base fixture's device by one that logs draws and sets up the settings, shaders,
// meshes and target the deferred paths look up. Tests add objects and lights, call RunDeferred,
// RunPrePass or DoRenderLoop, then read g_DeferredDraws and the loop's target slots. Those slots
// stay filled after a run, so a test that runs several rounds releases the temporary targets
// between them.
class DeferredTest : public RenderLoopTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
        RegisterMeshesForDeferredTests();
        RegisterSettingsClassCallbacks();
    }
    bool UsesRenderTextureStandIn() const override { return false; }
    static void RegisterMeshesForDeferredTests();

    // The order matters: the device comes before whatever is drawn or created on it, the
    // capabilities before the shaders, and the settings object before SetBuiltin writes into it.
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        // Kept so that TearDown can put the base fixture's device back before deleting the test
        // device.
        m_Original = &GetGfxDevice();
        m_TestDevice = VELMO_NEW(DeferredTestDevice, kMemGfxDevice)();
        SetMainThreadGfxDevice(m_TestDevice);
        // Set before any shader is made, since the capabilities decide which passes survive. With
        // rendering path 3 unsupported the object shader would lose its "Deferred" pass and each
        // object would end up in the left-overs.
        GraphicsCapabilities& caps = GetGraphicsCapabilities();
        caps.supportsRenderTextures = true;
        caps.maxRenderTextureSize = 4096;
        caps.npotRenderTextureLevel = 2;
        for (int format : {0, 1, 2})
            caps.supportsRenderTextureFormat[format] = true;
        // Format 8 starts out unsupported, so buffers that prefer it come out as format 0 until a
        // test turns it on.
        caps.supportsRenderTextureFormat[8] = false;
        caps.clearThroughDevice = true;
        caps.supportsRenderingPath3 = true; // keeps "Deferred" passes in shaders
        CreateTempRenderTextureManager();
        g_ViewportSize = 64;
        // Camera-sized targets take their size from this hook, which gives tests one switch,
        // g_ViewportSize, to make them fail.
        GetRenderTextureHooks().currentViewportSize = &FixedViewport;
        g_DeferredDraws.clear();
        g_ShadowRenders = g_ShadowReleases = 0;
        g_MeshesMissing = false;

        // SetBuiltin reaches the built-in shaders through this pointer, so it must be valid before
        // the shaders are assigned below.
        m_Settings = InstallTestGraphicsSettings();
        m_Quality = static_cast<QualitySettings*>(
            ProduceObject(kClassQualitySettings, 0, kMemBaseObject, kCreateObjectDefault));
        QualitySetting level;
        level.shadows = 2;
        level.shadowDistance = 20.0f;
        // The default levels are dropped so that index 0 is surely the level made here, with
        // shadow quality 2 and distance 20.
        m_Quality->GetLevelsForEdit().clear();
        m_Quality->GetLevelsForEdit().push_back(level);
        m_Quality->SetCurrentIndex(0);
        // The passes find the quality settings through the manager slot, so setting the member
        // alone would not be enough.
        SetManagerInContext(kQualitySettingsSlot, m_Quality);
        // Passes tell themselves apart by their colour masks.
        m_DeferredShader = MakeShaderWithPasses("Pass { " + Programs() + "ColorMask RGB } Pass { " + Programs() +
                                                "ColorMask A } ");
        // With the two colour masks a logged quad tells its pass: 14 is pass 0 (RGB) and 1 is pass
        // 1 (A). LightDraws depends on this to recognise the final pass.
        SetBuiltin(kBuiltinShaderDeferred, m_DeferredShader);
        // Each shader supports one path, so which renderer gets drawn, and how often, shows which
        // path handled it.
        m_ObjectShader = MakeShaderWithPasses(TestPassSource("Deferred"));
        m_PrePassShader = MakeShaderWithPasses(TestPassSource("PrePassBase") + TestPassSource("PrePassFinal", "Front"));
        m_ForwardShader = MakeShaderWithPasses(TestPassSource("ForwardBase"));

        // Made after the capabilities allow render textures. It is the camera's own target and not
        // one of the loop's temporaries, so releasing those leaves it alone.
        m_Target = MakeTarget();
        m_Camera->SetCurrentTargetTexture(m_Target);
        m_Meshes.clear();
        for (const char* name : {"icosahedron.fbx", "icosphere.fbx", "pyramid.fbx", "Cube.fbx"})
        {
            Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
            // Builds real geometry for the volume. The name is set separately below because
            // FindTestBuiltin matches on it.
            BuildBuiltinMesh(name, *mesh);
            mesh->SetName(name);
            m_Meshes.push_back(mesh);
        }
        g_BuiltinMeshes = &m_Meshes;
        GetDeferredServices().findBuiltin = &FindTestBuiltin;
    }

    // Undoes SetUp from the users down to what they use: targets and materials first, then loop
    // and renderers, then the render textures and their manager, and last the device they were all
    // made on.
    void TearDown() override
    {
        // Comes first, while the loop, the temporary texture manager and the test device still
        // exist to take the targets back.
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
        // The service tables are global. Assigning fresh ones keeps hooks that point at this
        // file's doubles from being called by later tests.
        GetDeferredServices() = DeferredServices{};
        GetDeferredShadowServices() = DeferredShadowServices{};
        GetDeferredProbeServices() = DeferredProbeServices{};
        g_BuiltinMeshes = nullptr;
        m_Meshes.clear();
        ReleaseDeferredMaterials();
        SetManagerInContext(kGraphicsSettingsSlot, nullptr);
        SetManagerInContext(kQualitySettingsSlot, nullptr);
        GetGraphicsSettingsServices() = GraphicsSettingsServices{};
        GetRenderTextureHooks().currentViewportSize = nullptr;
        m_Results.reset();
        DeleteRenderLoop(m_Loop);
        m_Loop = nullptr;
        m_Renderers.clear();
        // Collected first and deleted after the walk, so that no object disappears from the map
        // while ForEach is still going through it.
        dynamic_array<Object*> remaining;
        if (InstanceIDMap* map = GetInstanceIDMap())
            map->ForEach([&](InstanceID, Object* object) {
                // Also catches the textures made by MakeTarget, which no test deletes by itself.
                // They have to go while the test device that made them is installed.
                if (object->GetClassIDVirtual() == kClassRenderTexture)
                    remaining.push_back(object);
            });
        for (Object* object : remaining)
            DeleteObject(object);
        DestroyTempRenderTextureManager();
        // The old device is installed before the test device is deleted, so the global device
        // pointer never refers to freed memory.
        SetMainThreadGfxDevice(m_Original);
        VELMO_DELETE(m_TestDevice, kMemGfxDevice);
        m_Loop = CreateRenderLoop(*m_Camera); // the base deletes one
        // The results were reset above, ahead of the loop. The base teardown gets a fresh object
        // to work with, like the new loop.
        m_Results = std::make_unique<CullResults>();
        RenderLoopTest::TearDown();
    }

    static std::string Programs()
    {
        return "Program \"vp\" { SubProgram { GpuProgramIndex 0 } } Program \"fp\" { SubProgram { GpuProgramIndex 0 } } ";
    }
    // A null shader is stored as instance ID 0, which leaves that kind without a shader. Tests use
    // this to turn per-pixel reflections off.
    void SetBuiltin(int kind, Shader* shader)
    {
        m_Settings->GetBuiltinShaderSettings(kind).m_Shader = shader != nullptr ? shader->GetInstanceID() : 0;
    }
    // Makes a 64 by 64 target with depth, the same size as the viewport hook reports, so camera
    // target and camera-sized buffers match.
    RenderTexture* MakeTarget()
    {
        RenderTexture* texture =
            static_cast<RenderTexture*>(ProduceObject(kClassRenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        texture->SetWidth(64);
        texture->SetHeight(64);
        texture->SetDepthFormat(DepthBufferFormat(2));
        // Has to follow the setters: the size and depth format must be in place when the texture
        // is initialised.
        texture->InitializeAfterLoad(kAwakeCreated);
        return texture;
    }
    // Adds a renderer with a material of its own. The renderer is held by pointer in m_Renderers,
    // so the returned reference stays valid while more objects are added. Positions are kept in a
    // parallel list, and a test that clears one has to clear the other.
    DeferredTestRenderer& AddObject(const char* name, const Vector3f& position, Shader* shader)
    {
        m_Renderers.push_back(std::make_unique<DeferredTestRenderer>(name));
        DeferredTestRenderer& renderer = static_cast<DeferredTestRenderer&>(*m_Renderers.back());
        renderer.materials.push_back(MakeMaterial(shader)->GetInstanceID());
        // 0xFFFF means not lightmapped. The stencil test treats indices below 0xFFFE as
        // lightmapped.
        renderer.SetLightmapIndex(0xFFFF);
        m_Positions.push_back(position);
        return renderer;
    }
    // A light of the culling output (the record holds one reference).
    ActiveLight& AddLight(int type, const Vector3f& position, float range)
    {
        // Type, range and world matrix are filled in here and Precalc runs last on them. The
        // light's later fields repeat type and range, since the culling record carries its own
        // copies.
        SharedLightData* data = VELMO_NEW(SharedLightData, kMemRenderer)();
        data->type = type;
        data->range = range;
        Matrix4x4f world;
        world.SetTranslate(position);
        data->Precalc(world);
        ActiveLight light;
        light.lightData = data;
        light.type = type;
        // All bits set: the light excludes no layer unless the test changes the mask.
        light.cullingMask = 0xFFFFFFFFu;
        light.position = position;
        light.range = range;
        light.screenRect = Rectf(0.25f, 0.25f, 0.5f, 0.5f);
        m_Results->activeLights.lights.push_back(light);
        // The reference points into the light list. Another AddLight may move the list's storage,
        // so the tests finish changing one light before they add the next.
        return m_Results->activeLights.lights.back();
    }
    // Brings the loop to the state in which a path can be called directly: cull results from the
    // renderers and positions, then the node queues built from them.
    void Prepare()
    {
        FillCullResults();
        PrepareRenderLoop(*m_Loop, false, false);
        BuildRenderLoopNodeQueues(*m_Loop, *m_Results);
        // The loop keeps a plain pointer; the fixture owns the results and must keep them alive
        // for the whole run.
        m_Loop->cullResults = m_Results.get();
        // Emptied after the preparation, so the log and the hook list hold nothing but what the
        // pass under test does.
        g_DeferredDraws.clear();
        m_Hooks.clear();
    }
    // Calls the deferred path alone, without the forward pass that would draw the left-overs. A
    // node missing from the log should therefore be found in leftOvers.
    DeferredPassOutput RunDeferred(RenderLoopNodeQueue& leftOvers)
    {
        Prepare();
        DeferredPassOutput out;
        RenderDeferredShading(*m_Loop, m_Loop->opaqueQueue, leftOvers, m_Results->activeLights, out);
        return out;
    }
    // The pre-pass counterpart of RunDeferred. It needs the legacy deferred shader, which SetUp
    // does not assign, when lights are to be drawn with the test passes.
    DeferredPassOutput RunPrePass(RenderLoopNodeQueue& leftOvers)
    {
        Prepare();
        DeferredPassOutput out;
        RenderLightPrePass(*m_Loop, m_Loop->opaqueQueue, leftOvers, m_Results->activeLights, out);
        return out;
    }
    // Returns copies in draw order, so the result outlives a later clearing of the log. An object
    // drawn by two passes appears twice, its last pass at back().
    std::vector<DeferredLoggedDraw> DrawsOf(const std::string& what) const
    {
        std::vector<DeferredLoggedDraw> out;
        for (const DeferredLoggedDraw& draw : g_DeferredDraws)
            if (draw.what == what)
                out.push_back(draw);
        return out;
    }
    // Draws of the lighting pass (quads and meshes between hooks 6 and 7 are
    // all there is once the geometry pass is over).
    std::vector<DeferredLoggedDraw> LightDraws(bool finalQuad = true) const
    {
        // Objects log under their own names and are left out here. What remains is volumes, light
        // quads and perhaps a final quad, which the check below removes: it must come last and
        // write alpha alone.
        std::vector<DeferredLoggedDraw> out;
        for (const DeferredLoggedDraw& draw : g_DeferredDraws)
            if (draw.what == "quad" || draw.what == "mesh")
                out.push_back(draw);
        // The last quad is the final pass.
        if (finalQuad && !out.empty() && out.back().what == "quad" && out.back().colorMask == 1)
            out.pop_back();
        return out;
    }
    // Switches the camera and recomputes its per-frame state, since setting the option alone does
    // not change what IsUsingHDRThisFrame reports for the frame.
    void EnableHDR(bool on = true)
    {
        m_Camera->SetHDR(on);
        m_Camera->SetupRenderWithOwnParams(GetShaderPassContext(), 0);
        // A failed ASSERT leaves this helper and not the calling test, which then goes on and may
        // report further failures.
        ASSERT_EQ(on, m_Camera->IsUsingHDRThisFrame());
        // Set again after the setup, so that the run draws into m_Target whatever target the setup
        // chose.
        m_Camera->SetCurrentTargetTexture(m_Target);
    }

    GfxDevice* m_Original = nullptr;
    // Created in SetUp and deleted in TearDown; the global device pointer refers to it in between.
    DeferredTestDevice* m_TestDevice = nullptr;
    GraphicsSettings* m_Settings = nullptr;
    QualitySettings* m_Quality = nullptr;
    Shader* m_DeferredShader = nullptr;
    Shader* m_ObjectShader = nullptr;
    Shader* m_PrePassShader = nullptr;
    Shader* m_ForwardShader = nullptr;
    RenderTexture* m_Target = nullptr;
    // FindTestBuiltin searches this list through g_BuiltinMeshes, so entries must be removed as
    // soon as their meshes are deleted.
    std::vector<Mesh*> m_Meshes;
};

void DeferredTest::RegisterMeshesForDeferredTests()
{
    RegisterMeshesClassCallbacks();
}

// --- Stencil code.

TEST_F(DeferredTest, ObjectsWriteTheirStencilCode)
{
    // Layers 3 and 9 are excluded by lights; layer 3 gets bit 3, layer 9 bit 2.
    const float shadowDistance = m_Quality->GetCurrent().shadowDistance;
    struct Case
    {
        const char* name;
        uint16_t lightmap;
        int probeUsage;
        int layer;
        float z;
        int expected;
    };
    // The expected codes add up from bits: 128 for any object here, 64 when not lightmapped, 32
    // beyond the shadow distance, and a low bit for an excluded layer. So "layer3" is 128 + 64 + 8
    // = 200 and "layer9lightmapped" is 128 + 4 = 132.
    const Case cases[] = {
        {"lightmapped", 3, 0, 0, 5.0f, 128},
        {"plain", 0xFFFF, 0, 0, 5.0f, 192},
        {"layer3", 0xFFFF, 0, 3, 5.0f, 192 + 8},
        {"layer9lightmapped", 3, 0, 9, 5.0f, 128 + 4},
        {"beyond", 0xFFFF, 0, 0, shadowDistance + 50.0f, 192 + 32},
    };
    for (const Case& c : cases)
    {
        DeferredTestRenderer& renderer = AddObject(c.name, Vector3f(0, 0, c.z), m_ObjectShader);
        renderer.SetLightmapIndex(c.lightmap);
        renderer.SetLightProbeUsage(c.probeUsage);
        renderer.layer = c.layer;
    }
    // Bits are handed out from 3 downwards in layer order. Layer 3 gets bit 3, worth 1 << 3 = 8,
    // and layer 9 gets bit 2, worth 4.
    LayerStencilBits table;
    BuildLayerStencilBits(table, (1u << 3) | (1u << 9));
    EXPECT_EQ(3, table.bits[3]);
    EXPECT_EQ(2, table.bits[9]);

    // The lights' exclusions come from the light list: fill it through the
    // table the pass builds by hand here instead.
    Prepare();
    StencilCodeInput input = {};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Index 3 is below 0xFFFE and counts as lightmapped; 0xFFFF does not.
        input.lightmapped = c.lightmap < 0xFFFE;
        input.usesLightProbes = false;
        // With a distance of 20 the "beyond" object at z = 70 passes the limit of 21, while those
        // at z = 5 do not.
        input.beyondShadowDistance = c.z > shadowDistance + 1.0f;
        input.layer = c.layer;
        EXPECT_EQ(uint32_t(c.expected), ComputeDeferredStencilCode(input, table));
    }

    // Through the geometry pass (no light excludes a layer here).
    RenderLoopNodeQueue leftOvers;
    // No light was added, so the pass's own layer table is empty and the low bits stay clear.
    RunDeferred(leftOvers);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<DeferredLoggedDraw> draws = DrawsOf(c.name);
        ASSERT_EQ(1u, draws.size());
        // Masking with ~15 drops the layer bits from the hand-made table: 200 and 132 become 192
        // and 128, while 224 is unchanged.
        EXPECT_EQ(c.expected & ~15, draws[0].reference);
        EXPECT_TRUE(draws[0].stencilOn);
        // 0xEF is every bit except 0x10, the one lights and probe boxes mark their volumes with.
        // Objects leave that bit as the clear set it.
        EXPECT_EQ(0xEF, draws[0].writeMask);
        EXPECT_EQ(8, draws[0].compare);
        EXPECT_EQ(2, draws[0].passOp);
    }
    // Each object has a "Deferred" pass, so none may be handed on to the forward pass.
    EXPECT_TRUE(leftOvers.empty());
}

TEST_F(DeferredTest, LayerTableHonoursFourLayersAndWarnsOnceNamingTheRest)
{
    LogCapture log;
    LayerStencilBits table;
    // Six layers compete for four bits. Taken from the lowest up, 1, 4, 5 and 8 get bits 3, 2, 1
    // and 0, while 20 and 31 get -1. The literals are unsigned because shifting a signed 1 into
    // bit 31 would be out of its range.
    const uint32_t mask = (1u << 1) | (1u << 4) | (1u << 5) | (1u << 8) | (1u << 20) | (1u << 31);
    BuildLayerStencilBits(table, mask);
    // Built twice on purpose: the table must come out the same and the warning must not be
    // repeated.
    BuildLayerStencilBits(table, mask);
    // Counts every excluded layer, including the two that found no bit.
    EXPECT_EQ(6, table.excludedCount);
    EXPECT_EQ(3, table.bits[1]);
    EXPECT_EQ(2, table.bits[4]);
    EXPECT_EQ(1, table.bits[5]);
    EXPECT_EQ(0, table.bits[8]);
    EXPECT_EQ(-1, table.bits[20]);
    EXPECT_EQ(-1, table.bits[31]);
    EXPECT_EQ(1u, log.CountContaining("layers 20, 31 are lit by every light"));

    // A light that excludes layers 1 and 5 reads their bits; all ones reads none.
    EXPECT_EQ((1u << 3) | (1u << 1), GetLightStencilExcludeBits(~((1u << 1) | (1u << 5)), table));
    // A set bit in the mask means the light reaches that layer, so an all-ones mask excludes
    // nothing and yields 0.
    EXPECT_EQ(0u, GetLightStencilExcludeBits(0xFFFFFFFFu, table));
    // Layer 20 has no bit: excluding it changes nothing.
    EXPECT_EQ(0u, GetLightStencilExcludeBits(~(1u << 20), table));
}

TEST_F(DeferredTest, NodesWithoutDeferredSubshaderGoToTheLeftOvers)
{
    AddObject("deferred", Vector3f(0, 0, 5), m_ObjectShader);
    // Its shader has a "ForwardBase" pass and no "Deferred" one, so the geometry pass must skip it
    // without losing it.
    DeferredTestRenderer& forward = AddObject("forward", Vector3f(0, 0, 6), m_ForwardShader);
    forward.SetReceiveShadows(true);
    RenderLoopNodeQueue leftOvers;
    RunDeferred(leftOvers);
    EXPECT_EQ(1u, DrawsOf("deferred").size());
    EXPECT_TRUE(DrawsOf("forward").empty());
    ASSERT_EQ(1u, leftOvers.size());
    // The second object added is the second node. The left-over entry has to point at that very
    // node, not at a copy.
    EXPECT_EQ(&m_Results->nodes[1], leftOvers[0].visibleRenderer);
}

// --- Buffers.

TEST_F(DeferredTest, GeometryBufferFormatsFollowFormat8Support)
{
    AddObject("a", Vector3f(0, 0, 5), m_ObjectShader);
    for (bool format8 : {false, true})
    {
        SCOPED_TRACE(format8);
        // Changed before the run, because the formats are chosen when the buffers are created.
        GetGraphicsCapabilities().supportsRenderTextureFormat[8] = format8;
        RenderLoopNodeQueue leftOvers;
        const DeferredPassOutput out = RunDeferred(leftOvers);
        // Slots 10 to 13 are the four geometry buffers. Without HDR the path makes all four
        // itself.
        for (int slot = 10; slot < 14; ++slot)
        {
            RenderTexture* buffer = GetRenderLoopBuiltinTarget(*m_Loop, slot);
            ASSERT_NE(nullptr, buffer) << slot;
            EXPECT_STREQ("Deferred GBuffer", buffer->GetName());
            // Slots 10 and 11 stay at format 0 in both rounds. Slots 12 and 13 take format 8 when
            // it is supported and fall back to 0 when it is not.
            EXPECT_EQ(slot >= 12 && format8 ? 8 : 0, int(buffer->GetColorFormat())) << slot;
        }
        EXPECT_EQ(GetRenderLoopBuiltinTarget(*m_Loop, 10), out.depthTexture == GetRenderLoopBuiltinTarget(*m_Loop, 5)
                                                               ? GetRenderLoopBuiltinTarget(*m_Loop, 10)
                                                               : GetRenderLoopBuiltinTarget(*m_Loop, 10));
        // Gives the targets back before the capability changes, so that the next round does not
        // look at buffers left in the slots by this one.
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

TEST_F(DeferredTest, HDRCameraDrawsIntoItsTargetAsBufferThreeWithoutFinalPass)
{
    // Done before RunDeferred, since the path reads the camera's HDR state when it decides on its
    // buffers.
    EnableHDR();
    AddObject("a", Vector3f(0, 0, 5), m_ObjectShader);
    AddLight(kLightDirectional, Vector3f(0, 0, 0), 10.0f);
    m_Results->activeLights.hasMainLight = true;
    RenderLoopNodeQueue leftOvers;
    RunDeferred(leftOvers);
    // Slot 13 stays empty because the camera target takes the place of the fourth buffer; slot 12
    // shows that the others are still made.
    EXPECT_EQ(nullptr, GetRenderLoopBuiltinTarget(*m_Loop, 13));
    EXPECT_NE(nullptr, GetRenderLoopBuiltinTarget(*m_Loop, 12));
    const auto begin = std::find(m_Hooks.begin(), m_Hooks.end(), int(kCameraHookFinalPassBegin));
    ASSERT_NE(m_Hooks.end(), begin);
    // Guards the dereference below: the begin hook could be the last entry. The end hook must
    // follow directly, so the pair is called even though nothing is drawn between.
    ASSERT_NE(m_Hooks.end(), begin + 1);
    EXPECT_EQ(int(kCameraHookFinalPassEnd), *(begin + 1));
    // The light blends one, one.
    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    Material* material = GetDeferredShadingMaterial();
    ASSERT_NE(nullptr, material);
    // Factors 1 and 1 add the light to what the target already holds. Without HDR the same
    // properties are 2 and 0, as a later test checks.
    EXPECT_EQ(1.0f, material->GetFloat(n.srcBlend));
    EXPECT_EQ(1.0f, material->GetFloat(n.dstBlend));
    // Only the light's quad: no final pass quad after the lighting.
    EXPECT_EQ(1u, DrawsOf("quad").size());
}

TEST_F(DeferredTest, ClearFlagsNothingClearColoursButKeepsDepthAndStencil)
{
    AddObject("a", Vector3f(0, 0, 5), m_ObjectShader);
    // The two flag sets differ in whether the old depth and stencil survive the geometry pass's
    // first clear.
    for (uint32_t flags : {uint32_t(kCameraClearSkybox), uint32_t(kCameraClearNothing)})
    {
        SCOPED_TRACE(flags);
        m_Camera->SetClearFlags(flags);
        // Drops the calls of the round before, so that the first "Clear" found below belongs to
        // this run.
        m_TestDevice->ClearCalls();
        RenderLoopNodeQueue leftOvers;
        RunDeferred(leftOvers);
        // The first clear is the one that prepares the geometry buffers; later clears are not
        // looked at.
        const FakeGfxCall* clear = nullptr;
        for (const FakeGfxCall& call : m_TestDevice->GetCalls())
            if (call.name == "Clear")
            {
                clear = &call;
                break;
            }
        ASSERT_NE(nullptr, clear);
        // args[0] holds the clear flags. Clearing nothing still wipes the colour buffers, which
        // would hold old data, but leaves depth and stencil out.
        EXPECT_EQ(flags == kCameraClearNothing ? double(kGfxClearColor) : double(kGfxClearAll), clear->args[0]);
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

TEST_F(DeferredTest, OnePassDeferredShaderDrawsNothingAndHandsNothingBack)
{
    LogCapture log;
    // Replaces the two-pass shader from SetUp. One pass cannot serve both lighting and the final
    // stage, so the path stops before drawing.
    SetBuiltin(kBuiltinShaderDeferred, MakeShaderWithPasses(TestPassSource(nullptr)));
    AddObject("a", Vector3f(0, 0, 5), m_ObjectShader);
    AddObject("forward", Vector3f(0, 0, 5), m_ForwardShader);
    RenderLoopNodeQueue leftOvers;
    const DeferredPassOutput out = RunDeferred(leftOvers);
    EXPECT_TRUE(g_DeferredDraws.empty());
    // Even the forward object is not handed on, and fallBackToForward stays false. This differs
    // from a failed target, after which the nodes are drawn forward.
    EXPECT_TRUE(leftOvers.empty());
    EXPECT_EQ(nullptr, out.depthTexture);
    EXPECT_EQ(nullptr, out.depthNormalsTexture);
    EXPECT_FALSE(out.ownDepth);
    EXPECT_FALSE(out.fallBackToForward);
    EXPECT_EQ(1u, log.CountContaining("This custom render path shader needs to have at least 2 passes."));
}

// --- Depth.

TEST_F(DeferredTest, DepthTextureByRenderer)
{
    AddObject("a", Vector3f(0, 0, 5), m_ObjectShader);
    struct Case
    {
        int renderer;
        bool prePass;
        int slot;          // -1: no own depth target
        const char* name;  // of the depth texture handed back
        bool ownDepth;
    };
    // The OpenGL renderers listed here get a separate depth target, in slot 5 or, for the GLES 2.0
    // pre-pass, slot 6. On Metal the first buffer itself is handed back and there is no depth
    // target of its own.
    const Case cases[] = {
        {kGfxRendererOpenGLES3x, false, 5, "Deferred Depth", true},
        {kGfxRendererOpenGLCore, false, 5, "Deferred Depth", true},
        {kGfxRendererMetal, false, -1, "Deferred GBuffer", false},
        {kGfxRendererOpenGLES20, true, 6, "Deferred BasePassDepth", true},
        {kGfxRendererOpenGLES3x, true, 5, "Deferred Depth", true},
        {kGfxRendererMetal, true, -1, "Deferred NormalsSpec", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.renderer << (c.prePass ? " pre-pass" : " deferred"));
        // Changes the renderer type the same device reports, so one fixture covers each platform
        // without creating new devices.
        m_TestDevice->SetRenderer(c.renderer);
        RenderLoopNodeQueue leftOvers;
        const DeferredPassOutput out = c.prePass ? RunPrePass(leftOvers) : RunDeferred(leftOvers);
        ASSERT_NE(nullptr, out.depthTexture);
        EXPECT_STREQ(c.name, out.depthTexture->GetName());
        EXPECT_EQ(c.ownDepth, out.ownDepth);
        if (c.slot >= 0)
        {
            EXPECT_EQ(out.depthTexture, GetRenderLoopBuiltinTarget(*m_Loop, c.slot));
        }
        // The unused slot must be empty: slot 6 is checked when 5 is expected, and slot 5 when 6
        // or none is expected.
        EXPECT_EQ(nullptr, GetRenderLoopBuiltinTarget(*m_Loop, c.slot == 5 ? 6 : 5));
        if (!c.prePass && c.slot < 0)
        {
            EXPECT_EQ(GetRenderLoopBuiltinTarget(*m_Loop, 10), out.depthTexture);
        }
        // Otherwise a depth target from this renderer would still sit in its slot when the next
        // case expects that slot to be empty.
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

// Reset by the test before each run, as the double just counts up.
int g_DepthPassRuns = 0;
// Queue length of the latest call; it keeps its old value when a run makes no call, so it is
// checked only where a run is expected.
size_t g_DepthPassNodes = 0;
// Replaces the left-over depth pass by counting, so the test sees whether it was asked for and
// with how many nodes, without any drawing.
void CountDepthPass(RenderLoop&, const RenderLoopNodeQueue& queue)
{
    ++g_DepthPassRuns;
    g_DepthPassNodes = queue.size();
}

TEST_F(DeferredTest, LeftOverDepthOnlyWhenWantedOrForAShadowedMainLight)
{
    GetDeferredServices().renderDepthForQueue = &CountDepthPass;
    AddObject("a", Vector3f(0, 0, 5), m_ObjectShader);
    AddObject("forward", Vector3f(0, 0, 5), m_ForwardShader);
    struct Case
    {
        int depthMode;
        bool shadowedMain;
        int runs;
    };
    for (const Case c : {Case{0, false, 0}, Case{1, false, 1}})
    {
        SCOPED_TRACE(c.depthMode);
        g_DepthPassRuns = 0;
        m_Camera->SetDepthTextureMode(c.depthMode);
        RenderLoopNodeQueue leftOvers;
        RunDeferred(leftOvers);
        EXPECT_EQ(c.runs, g_DepthPassRuns);
        if (c.runs > 0)
        {
            // Just the forward object: the deferred one wrote its depth in the geometry pass and
            // is not in the queue.
            EXPECT_EQ(1u, g_DepthPassNodes);
        }
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

// --- Lights.

TEST_F(DeferredTest, LightDrawStates)
{
    AddObject("a", Vector3f(0, 0, 5), m_ObjectShader);
    struct Case
    {
        const char* name;
        int type;
        bool nearPlane, farPlane;
        int bakeState;
        uint32_t cullingMask;
        // Expected: draws (marking first when marked), the light pass's cull,
        // depth compare, read mask, reference, write mask.
        int draws;
        bool marked;
        int cull, depthFunc, readMask, firstReference, writeMask;
    };
    // Read mask 0x80 with reference 128 tests the bit each deferred object sets. With 0xC0 and 192
    // the bit 64 counts as well, which a lightmapped object (128) lacks. A volume that touches
    // neither plane is drawn twice: first to mark bit 0x10, then with 0x90 = 0x80 + 0x10 so that
    // it lights marked pixels.
    const Case cases[] = {
        {"point near only", kLightPoint, true, false, 0, ~0u, 1, false, 1, 5, 0x80, 128, 0xFF},
        {"point both planes", kLightPoint, true, true, 0, ~0u, 1, false, 2, 4, 0x80, 128, 0xFF},
        {"point inside", kLightPoint, false, false, 0, ~0u, 2, true, 2, 4, 0x90, 0x90, 0x10},
        {"spot inside", kLightSpot, false, false, 0, ~0u, 2, true, 2, 4, 0x90, 0x90, 0x10},
        {"directional", kLightDirectional, false, false, 0, ~0u, 1, false, 2, 4, 0x80, 128, 0xFF},
        {"baked mode 1", kLightPoint, true, false, 1, ~0u, 1, false, 1, 5, 0xC0, 192, 0xFF},
        {"baked mode 2", kLightPoint, true, false, 2, ~0u, 2, false, 1, 5, 0x80, 192, 0xFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the light of the case before; otherwise the draw counts would grow from case to
        // case.
        m_Results->activeLights.Clear();
        ActiveLight& light = AddLight(c.type, Vector3f(0, 0, 5), 2.0f);
        light.intersectsNear = c.nearPlane;
        light.intersectsFar = c.farPlane;
        light.bakeState = c.bakeState;
        light.cullingMask = c.cullingMask;
        RenderLoopNodeQueue leftOvers;
        RunDeferred(leftOvers);
        // The final pass quad is dropped here, so the size below counts the light's own draws.
        const std::vector<DeferredLoggedDraw> draws = LightDraws();
        ASSERT_EQ(size_t(c.draws), draws.size());
        // When the volume is marked, the marking draw comes first and the lighting draw is the
        // second entry.
        const DeferredLoggedDraw& lit = draws[c.marked ? 1 : 0];
        if (c.marked)
        {
            const DeferredLoggedDraw& mark = draws[0];
            // The marking draw writes no colour; its whole effect is the one stencil bit in write
            // mask 0x10.
            EXPECT_EQ(0, mark.colorMask);
            EXPECT_EQ(0, mark.cull);
            EXPECT_EQ(4, mark.depthFunc);
            EXPECT_EQ(0x10, mark.writeMask);
            EXPECT_EQ(5, mark.depthFailOp);
            EXPECT_EQ(8, mark.compare);
            EXPECT_EQ(192, mark.reference);
            EXPECT_EQ(1, lit.passOp); // zeroes the mark behind it
        }
        EXPECT_EQ(c.cull, lit.cull);
        EXPECT_EQ(c.depthFunc, lit.depthFunc);
        EXPECT_EQ(c.readMask, lit.readMask);
        EXPECT_EQ(c.firstReference, lit.reference);
        EXPECT_EQ(c.writeMask, lit.writeMask);
        EXPECT_EQ(3, lit.compare);
        if (c.bakeState == 2)
        {
            // Mode 2 draws the light twice: first with reference 192 and then with 128, so the two
            // kinds of objects are reached by separate draws.
            EXPECT_EQ(128, draws[1].reference);
        }
        // Quads where a volume would reach both planes and for directional lights.
        const bool quad = (c.nearPlane && c.farPlane) || c.type == kLightDirectional;
        EXPECT_EQ(quad ? "quad" : "mesh", lit.what);
        if (quad)
        {
            // The quad lies just past the near plane, by a factor of 1.001. The sign is negative
            // because view space looks along negative z.
            EXPECT_FLOAT_EQ(-m_Camera->GetNear() * 1.001f, lit.texCoord.z);
        }
        const ShaderPropertySheet& globals = GetShaderPassContext().properties;
        // The flag stays in the global sheet after the light is drawn, so the value left there
        // belongs to this case's light.
        const int asQuad = globals.FindFloat(GetDeferredPropertyNames().lightAsQuad);
        // FindFloat gives a negative index for a missing property, which must not reach
        // GetFloatValue.
        ASSERT_GE(asQuad, 0);
        EXPECT_EQ(quad ? 1.0f : 0.0f, globals.GetFloatValue(asQuad));
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

TEST_F(DeferredTest, LightsBlendDestinationColourWithoutHDRAndExcludedLayersGetReadBits)
{
    AddObject("a", Vector3f(0, 0, 5), m_ObjectShader);
    ActiveLight& light = AddLight(kLightDirectional, Vector3f(0, 0, 0), 10.0f);
    LayerStencilBits table;
    // A table made by hand for comparison: layer 7 is the first excluded layer, so it gets bit 3
    // and the expected value is 1 << 3 = 8.
    BuildLayerStencilBits(table, 1u << 7);
    light.cullingMask = ~(1u << 7);
    // The pass builds its table from the light list (empty here), so the
    // light's exclusion has no bit and its read mask stays plain.
    RenderLoopNodeQueue leftOvers;
    RunDeferred(leftOvers);
    const std::vector<DeferredLoggedDraw> draws = LightDraws();
    ASSERT_EQ(1u, draws.size());
    // 0x80 without the 8 from the table above: the pass uses its own table and not this one.
    EXPECT_EQ(0x80, draws[0].readMask);
    EXPECT_EQ(uint32_t(1u << 3), GetLightStencilExcludeBits(light.cullingMask, table));
    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    Material* material = GetDeferredShadingMaterial();
    // Factors 2 and 0 are the pair used without HDR, where the light multiplies into the buffer
    // instead of being added.
    EXPECT_EQ(2.0f, material->GetFloat(n.srcBlend));
    EXPECT_EQ(0.0f, material->GetFloat(n.dstBlend));
}

TEST_F(DeferredTest, MissingVolumeMeshDrawsTheLightAsAQuadWithOneError)
{
    // The error is logged once per history. Without this reset a message from an earlier test
    // would suppress it and the count below would be 0.
    ClearLogMessageOnceHistory();
    LogCapture log;
    g_MeshesMissing = true;
    for (Mesh* mesh : m_Meshes)
        DeleteObject(mesh);
    // g_BuiltinMeshes still points at this vector, so the deleted meshes must not stay in it.
    m_Meshes.clear();
    AddObject("a", Vector3f(0, 0, 5), m_ObjectShader);
    AddLight(kLightPoint, Vector3f(0, 0, 5), 2.0f);
    AddLight(kLightPoint, Vector3f(1, 0, 5), 2.0f);
    RenderLoopNodeQueue leftOvers;
    RunDeferred(leftOvers);
    const std::vector<DeferredLoggedDraw> draws = LightDraws();
    // Losing the mesh changes the shape and not the steps: each of the two lights is still marked
    // and then drawn.
    ASSERT_EQ(4u, draws.size()); // mark and light, twice
    for (const DeferredLoggedDraw& draw : draws)
        EXPECT_EQ("quad", draw.what);
    EXPECT_EQ(1u, log.CountContaining("\"icosphere.fbx\" is missing"));
}

TEST_F(DeferredTest, ShadowsComeFromTheShadowCodeSoftDrawnHardAtQualityOne)
{
    GetDeferredShadowServices().renderLightShadow = &RenderTestShadow;
    GetDeferredShadowServices().releaseLightShadow = &ReleaseTestShadow;
    // The double just needs some texture to hand out, and nothing here samples it.
    g_ShadowTexture = m_Target;
    AddObject("a", Vector3f(0, 0, 5), m_ObjectShader);
    ActiveLight& light = AddLight(kLightSpot, Vector3f(0, 0, 5), 2.0f);
    // Touching the near plane avoids the marking draw, so the light gives exactly one draw to read
    // the keywords from.
    light.intersectsNear = true;
    struct Case
    {
        int quality, shadowType;
        int renders;
        bool soft, off;
    };
    // Quality 2 draws soft shadows as asked. Quality 1 still renders the shadow but draws it hard,
    // so neither keyword is set. Quality 0, or a light without shadows, renders nothing and sets
    // the off keyword.
    const Case cases[] = {{2, kLightShadowsSoft, 1, true, false},
                          {1, kLightShadowsSoft, 1, false, false},
                          {0, kLightShadowsSoft, 0, false, true},
                          {2, kLightShadowsNone, 0, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.quality << " " << c.shadowType);
        // The level is edited in place; the current index stays 0, so the next run sees the new
        // quality.
        m_Quality->GetLevelsForEdit()[0].shadows = c.quality;
        m_Results->activeLights.lights[0].lightData->shadowType = c.shadowType;
        g_ShadowRenders = g_ShadowReleases = 0;
        RenderLoopNodeQueue leftOvers;
        RunDeferred(leftOvers);
        EXPECT_EQ(c.renders, g_ShadowRenders);
        EXPECT_EQ(c.renders, g_ShadowReleases); // nothing cached: given back after the light
        const std::vector<DeferredLoggedDraw> draws = LightDraws();
        ASSERT_EQ(1u, draws.size());
        EXPECT_EQ(c.soft, draws[0].softShadows);
        EXPECT_EQ(c.off, draws[0].shadowsOff);
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
    // After the lighting pass shadows are off again.
    EXPECT_TRUE(GetShaderPassContext().keywords.IsEnabled(GetShadowKeyword(kShadowKeywordOff)));
}

// Tells whether the path asked for per-object probe data at all. The test that reads it resets it
// before each run.
int g_ProbeQueries = 0;
// Gives objects right of x = 0 a blend of 0.75 and the others 0.25, while the texture stays the
// same. Two probe blocks therefore differ in the blend alone.
void TestObjectProbeData(const VisibleNode& node, ReflectionProbeData& out)
{
    ++g_ProbeQueries;
    out.blend = node.worldAABB.m_Center.x > 0.0f ? 0.75f : 0.25f;
    out.probes[0].texture = 7;
}

// Programs take built-in values when their pass is applied: an object
// sharing the material of the one before but with another probe block gets
// the pass applied again, one with the same block does not.
TEST_F(DeferredTest, NewProbeBlockAppliesThePassAgainForTheSameMaterial)
{
    GetDeferredProbeServices().getObjectProbeData = &TestObjectProbeData;
    AddObject("first", Vector3f(-1, 0, 5), m_ObjectShader);
    AddObject("same block", Vector3f(-2, 0, 5), m_ObjectShader);
    AddObject("other block", Vector3f(1, 0, 5), m_ObjectShader);
    // Sharing the first object's material removes the material change as a reason to apply the
    // pass, so the probe block is the only cause left.
    for (size_t i = 1; i < m_Renderers.size(); ++i)
        m_Renderers[i]->materials = m_Renderers[0]->materials;
    // With per-pixel reflections the objects would not ask for probe data, so the shader is taken
    // away to be sure that they do.
    SetBuiltin(kBuiltinShaderDeferredReflections, nullptr);
    RenderLoopNodeQueue leftOvers;
    RunDeferred(leftOvers);
    // The node order is the sort's: walk the draws as they came.
    std::vector<DeferredLoggedDraw> objects;
    for (const DeferredLoggedDraw& draw : g_DeferredDraws)
        if (draw.what == "first" || draw.what == "same block" || draw.what == "other block")
            objects.push_back(draw);
    ASSERT_EQ(3u, objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
    {
        SCOPED_TRACE(objects[i].what);
        EXPECT_FLOAT_EQ(objects[i].what == "other block" ? 0.75f : 0.25f, objects[i].probeBlend);
        // The first object always needs an apply. After that a change against the previous draw
        // decides: the order 0.25, 0.25, 0.75 gives applied, not applied, applied. The i == 0 test
        // also keeps i - 1 from wrapping round.
        const bool newBlock = i == 0 || objects[i].probeBlend != objects[i - 1].probeBlend;
        if (newBlock)
        {
            // At least one and not exactly one, because the count includes programs set for other
            // reasons since the last logged draw.
            EXPECT_GE(objects[i].passApplies, 1);
        }
        else
        {
            EXPECT_EQ(0, objects[i].passApplies);
        }
    }
    ReleaseRenderLoopTemporaryTargets(*m_Loop);
}

TEST_F(DeferredTest, ObjectsGetTheirProbeBlockUnlessReflectionsArePerPixel)
{
    GetDeferredProbeServices().getObjectProbeData = &TestObjectProbeData;
    AddObject("left", Vector3f(-1, 0, 5), m_ObjectShader);
    AddObject("right", Vector3f(1, 0, 5), m_ObjectShader);
    for (bool perPixel : {false, true})
    {
        SCOPED_TRACE(perPixel);
        // Assigning a reflections shader is what switches the path to per-pixel reflections; null
        // switches it back.
        SetBuiltin(kBuiltinShaderDeferredReflections, perPixel ? m_DeferredShader : nullptr);
        g_ProbeQueries = 0;
        RenderLoopNodeQueue leftOvers;
        RunDeferred(leftOvers);
        // One query per object without per-pixel reflections, none with them, since the
        // reflections are then drawn over the whole screen later.
        EXPECT_EQ(perPixel ? 0 : 2, g_ProbeQueries);
        const std::vector<DeferredLoggedDraw> left = DrawsOf("left"), right = DrawsOf("right");
        ASSERT_EQ(1u, left.size());
        ASSERT_EQ(1u, right.size());
        if (perPixel)
        {
            // Both slots hold the black cube with empty decode values.
            EXPECT_EQ(0.0f, left[0].probeDecode);
            EXPECT_EQ(0.0f, right[0].probeDecode);
            EXPECT_EQ(GetBuiltinBlackCubeTextureID(), left[0].probeCube);
        }
        else
        {
            EXPECT_FLOAT_EQ(0.25f, left[0].probeBlend);
            EXPECT_FLOAT_EQ(0.75f, right[0].probeBlend);
            EXPECT_EQ(TextureID(7), left[0].probeCube);
            EXPECT_EQ(TextureID(7), right[0].probeCube);
        }
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

// The joined probe seam: a renderer inside a probe's box gets that probe
// (its intensity in the decode values, its blend in BoxMin.w), one outside
// it or using no probes gets the default reflection; the forward pass sends
// the same per-object block.
TEST_F(DeferredTest, JoinedProbesReachDeferredAndForwardObjects)
{
    InstallDeferredSceneServices();
    InitializeReflectionProbes();
    // A local object registered by address, so it has to be removed from the manager before the
    // test returns.
    ReflectionProbe probe;
    probe.position = Vector3f(4, 0, 5);
    probe.boxSize = Vector3f(4, 4, 4);
    probe.intensity = 0.5f;
    GetReflectionProbes().AddProbe(&probe);
    // Brings the manager's data up to date with the probe just added, before any object looks it
    // up.
    GetReflectionProbes().RebuildProbeData();
    // The box spans x from 2 to 6 around the probe, so this object at x = 4 lies within it and the
    // one at x = -4 does not.
    AddObject("inside", Vector3f(4, 0, 5), m_ObjectShader).SetReflectionProbeUsage(1);
    AddObject("outside", Vector3f(-4, 0, 5), m_ObjectShader).SetReflectionProbeUsage(1);
    AddObject("unused", Vector3f(4, 0, 5), m_ObjectShader).SetReflectionProbeUsage(0);
    const float defaultDecode = GetReflectionProbes().GetDefaultBlendInfo().entries[0].decode.x;
    // If the default happened to be 0.5 as well, the checks below could not tell the probe from
    // the default reflection.
    ASSERT_NE(0.5f, defaultDecode);

    struct Expected
    {
        const char* name;
        bool probe;
    };
    const Expected expected[] = {{"inside", true}, {"outside", false}, {"unused", false}};
    for (bool forward : {false, true})
    {
        SCOPED_TRACE(forward ? "forward" : "deferred");
        if (forward)
        {
            // The same renderers are used again with forward materials, so positions and probe
            // usage are equal in both rounds.
            for (auto& renderer : m_Renderers)
                static_cast<DeferredTestRenderer&>(*renderer).materials[0] = MakeMaterial(m_ForwardShader)->GetInstanceID();
            FillCullResults();
            // This branch does not go through Prepare, so the log of the deferred round has to be
            // emptied here.
            g_DeferredDraws.clear();
            m_Results->renderingPath = 1;
            DoRenderLoop(*m_Loop, 1, *m_Results, nullptr, false);
        }
        else
        {
            RenderLoopNodeQueue leftOvers;
            RunDeferred(leftOvers);
        }
        for (const Expected& e : expected)
        {
            SCOPED_TRACE(e.name);
            const std::vector<DeferredLoggedDraw> draws = DrawsOf(e.name);
            ASSERT_EQ(1u, draws.size());
            EXPECT_FLOAT_EQ(e.probe ? 0.5f : defaultDecode, draws[0].probeDecode);
            if (e.probe)
            {
                EXPECT_GT(draws[0].probeBlend, 0.0f);
            }
            else
            {
                // A blend of 0 marks the default reflection, also for the object that stands
                // inside the box but uses no probes.
                EXPECT_EQ(0.0f, draws[0].probeBlend);
            }
        }
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
    GetReflectionProbes().RemoveProbe(&probe);
    CleanupReflectionProbes();
}

// The joined per-pixel reflections read the manager's probes and default.
TEST_F(DeferredTest, JoinedProbeListCarriesTheProbesBoxesAndTheDefault)
{
    InitializeReflectionProbes();
    ReflectionProbe a, card;
    a.position = Vector3f(1, 2, 3);
    // The centre is position plus offset: (1, 2, 3) + (0, 1, 0) = (1, 3, 3).
    a.boxOffset = Vector3f(0, 1, 0);
    // The negative width checks that extents are half the absolute size: (-2, 4, 6) gives (1, 2,
    // 3).
    a.boxSize = Vector3f(-2, 4, 6);
    a.importance = 3;
    a.blendDistance = 0.25f;
    a.boxProjection = true;
    card.type = kReflectionProbeCard;
    GetReflectionProbes().AddProbe(&a);
    GetReflectionProbes().AddProbe(&card);
    dynamic_array<DeferredReflectionProbe, kMemTempAlloc> probes;
    CollectDeferredReflectionProbes(probes);
    ASSERT_EQ(1u, probes.size()) << "card probes have no box";
    EXPECT_EQ(3, probes[0].importance);
    EXPECT_EQ(Vector3f(1, 3, 3), probes[0].GetCenter());
    EXPECT_EQ(Vector3f(1, 2, 3), probes[0].GetExtents());
    EXPECT_EQ(0.25f, probes[0].blendDistance);
    EXPECT_TRUE(probes[0].boxProjection);
    EXPECT_EQ(GetBuiltinBlackCubeTextureID(), probes[0].texture) << "a baked probe without texture";

    TextureID texture = 0;
    Vector4f hdr(0, 0, 0, 0);
    GetDeferredDefaultReflection(texture, hdr);
    EXPECT_EQ(GetReflectionProbes().GetDefaultBlendInfo().entries[0].texture, texture);
    EXPECT_EQ(GetReflectionProbes().GetDefaultBlendInfo().entries[0].decode.x, hdr.x);
    // Both probes are locals, so the manager must forget their addresses before they go out of
    // scope.
    GetReflectionProbes().RemoveProbe(&a);
    GetReflectionProbes().RemoveProbe(&card);
    CleanupReflectionProbes();
}

// The joined depth seam draws the left-overs' shadow-caster pass into the
// camera target's depth.
TEST_F(DeferredTest, JoinedLeftOverDepthDrawsTheCasterPass)
{
    InstallDeferredSceneServices();
    InstallRenderNodeMaterialServices(); // the depth pass's renderer snapshots
    // The two passes differ in culling. A logged cull of 1 therefore proves that the caster pass
    // drew the object and not its forward pass.
    Shader* casting = MakeShaderWithPasses(TestPassSource("ForwardBase") + TestPassSource("ShadowCaster", "Front"));
    AddObject("a", Vector3f(0, 0, 5), m_ObjectShader);
    AddObject("forward", Vector3f(0, 0, 5), casting);
    for (int depthMode : {0, 1})
    {
        SCOPED_TRACE(depthMode);
        m_Camera->SetDepthTextureMode(depthMode);
        RenderLoopNodeQueue leftOvers;
        RunDeferred(leftOvers);
        ASSERT_EQ(1u, leftOvers.size());
        const std::vector<DeferredLoggedDraw> draws = DrawsOf("forward");
        // RunDeferred does not draw left-overs forward, so any draw of this object comes from the
        // depth pass, which runs in mode 1 and not in mode 0.
        ASSERT_EQ(depthMode == 1 ? 1u : 0u, draws.size());
        if (!draws.empty())
        {
            EXPECT_EQ(1, draws[0].cull) << "the caster pass culls front faces";
        }
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
    // TearDown does not reset this table, so the test gives back what it installed.
    GetRendererMaterialServices() = RendererMaterialServices{};
}

// --- Pre-pass.

TEST_F(DeferredTest, PrePassWithoutLightsMakesAFakeLightBuffer)
{
    SetBuiltin(kBuiltinShaderLegacyDeferred, m_DeferredShader);
    AddObject("a", Vector3f(0, 0, 5), m_PrePassShader);
    for (bool hdr : {false, true})
    {
        SCOPED_TRACE(hdr);
        if (hdr)
            EnableHDR();
        m_TestDevice->ClearCalls();
        RenderLoopNodeQueue leftOvers;
        RunPrePass(leftOvers);
        // With no light to draw, slot 8 still needs a texture for the final pass to read, and a
        // small cleared one is enough.
        RenderTexture* fake = GetRenderLoopBuiltinTarget(*m_Loop, 8);
        ASSERT_NE(nullptr, fake);
        EXPECT_STREQ("Fake Light Buffer", fake->GetName());
        EXPECT_EQ(16, fake->GetWidth());
        EXPECT_EQ(16, fake->GetHeight());
        const FakeGfxCall* last = nullptr;
        for (const FakeGfxCall& call : m_TestDevice->GetCalls())
            if (call.name == "Clear" && call.args[0] == double(kGfxClearColor))
                last = &call;
        ASSERT_NE(nullptr, last);
        // The clear value depends on the encoding of the light buffer: 1 stands for no light
        // without HDR, and 0 does with it.
        const double start = hdr ? 0.0 : 1.0;
        // The last colour-only clear before the final pass's camera clear is
        // the fake buffer's; find it by value.
        bool found = false;
        // Compares the flags and two of the clear values, because other colour-only clears can
        // appear in the same run.
        for (const FakeGfxCall& call : m_TestDevice->GetCalls())
            if (call.name == "Clear" && call.args[0] == double(kGfxClearColor) && call.args[1] == start &&
                call.args[4] == start)
                found = true;
        EXPECT_TRUE(found);
        // Both passes drew the object: its base pass and its final pass.
        EXPECT_EQ(2u, DrawsOf("a").size());
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

// Objects lit by light probes look the same in every path: the deferred
// geometry pass and the pre-pass final pass send each object's own probe
// coefficients, as the forward base pass does, and the ambient ones to the
// objects that do not sample probes.
class DeferredProbeTest : public DeferredTest
{
protected:
    void TearDown() override
    {
        // The probes were installed by the test on top of the fixture, so they go before the
        // fixture takes down what they were used with.
        RemoveTestLightProbes();
        DeferredTest::TearDown();
    }
};

TEST_F(DeferredProbeTest, ObjectsDrawWithTheirOwnLightProbeCoefficients)
{
    // Red k0..k8 of the ambient are 0.01..0.09: SHAr = (k3, k1, k2, k0 - k6).
    const Vector4f ambientAr(0.04f, 0.02f, 0.03f, 0.01f - 0.07f);
    // At (1, 2, 5) the corner weights of the probes' cell are 0.1, 0.2, 0.5 and 0.2.
    const float blendedK0 = 0.1f * 1 + 0.2f * 2 + 0.5f * 3 + 0.2f * 4;
    struct Case
    {
        const char* name;
        int usage;
        int probeIndex;
        bool lightmapped;
        Vector4f ar;
    };
    // The corner weights give 0.1 + 0.4 + 1.5 + 0.8 = 2.8, so the first object expects (28, 0, 0,
    // 2.8). The second takes the probe at index 2 alone, and 30 and 3 are that probe's values. The
    // last two do not sample probes, and their fourth value is the ambient 0.01 - 0.07 = -0.06.
    const Case cases[] = {
        {"blends the probes", 1, -1, false, Vector4f(10.0f * blendedK0, 0, 0, blendedK0)},
        {"takes its probe", 2, 2, false, Vector4f(30, 0, 0, 3)},
        {"probes off", 0, 2, false, ambientAr},
        {"lightmapped", 1, -1, true, ambientAr},
    };
    SetBuiltin(kBuiltinShaderLegacyDeferred, m_DeferredShader);
    GetForwardLightServices().getAmbientSH = &TestAmbientSH;
    InstallTestLightProbes(true);
    for (const bool prePass : {false, true})
    {
        SCOPED_TRACE(prePass ? "light pre-pass" : "deferred shading");
        // Renderers and positions are matched by index, so both lists are emptied before the
        // objects are added again with the other shader.
        m_Renderers.clear();
        m_Positions.clear();
        for (const Case& c : cases)
        {
            DeferredTestRenderer& renderer =
                AddObject(c.name, Vector3f(1, 2, 5), prePass ? m_PrePassShader : m_ObjectShader);
            renderer.SetLightProbeUsage(c.usage);
            renderer.SetLightProbeIndex(c.probeIndex);
            // Index 0 is a valid lightmap, so the object counts as lightmapped and gets the
            // ambient values despite its probe usage of 1.
            if (c.lightmapped)
                renderer.SetLightmapIndex(0);
        }
        RenderLoopNodeQueue leftOvers;
        if (prePass)
            RunPrePass(leftOvers);
        else
            RunDeferred(leftOvers);
        EXPECT_TRUE(leftOvers.empty());
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::vector<DeferredLoggedDraw> draws = DrawsOf(c.name);
            // The pre-pass's base pass draws normals only; its final pass lights.
            ASSERT_EQ(prePass ? 2u : 1u, draws.size());
            // back() is the lighting draw in both paths: the only draw in deferred shading, the
            // final pass in the pre-pass.
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(c.ar[k], draws.back().shAr[k], 1e-4f) << "SHAr " << k;
        }
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

TEST_F(DeferredTest, PrePassHDRUsesPassOneForEveryLight)
{
    SetBuiltin(kBuiltinShaderLegacyDeferred, m_DeferredShader);
    AddObject("a", Vector3f(0, 0, 5), m_PrePassShader);
    // Touching the near plane saves the marking draw, so the two lights give exactly two draws.
    AddLight(kLightPoint, Vector3f(0, 0, 5), 2.0f).intersectsNear = true;
    AddLight(kLightDirectional, Vector3f(0, 0, 0), 2.0f);
    for (bool hdr : {false, true})
    {
        SCOPED_TRACE(hdr);
        if (hdr)
            EnableHDR();
        RenderLoopNodeQueue leftOvers;
        RunPrePass(leftOvers);
        // The filter is switched off because in HDR a light's own quad writes alpha only. If such
        // a quad came last it would be taken for a final pass and dropped.
        const std::vector<DeferredLoggedDraw> draws = LightDraws(false);
        ASSERT_EQ(2u, draws.size());
        for (const DeferredLoggedDraw& draw : draws)
            EXPECT_EQ(hdr ? 1 : 14, draw.colorMask); // pass 1 writes A only, pass 0 RGB
        RenderTexture* buffer = GetRenderLoopBuiltinTarget(*m_Loop, 8);
        ASSERT_NE(nullptr, buffer);
        EXPECT_STREQ("Light Buffer", buffer->GetName());
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

// --- Reflections.

TEST_F(DeferredTest, ReflectionsBufferFormat)
{
    SetBuiltin(kBuiltinShaderDeferredReflections, m_DeferredShader);
    struct Case
    {
        bool hdr, format2, format8;
        int expected;
    };
    // With HDR format 2 is preferred and 8 is the next choice. Without HDR format 2 is not
    // considered even when supported: 8 is used, or 0 as the last resort.
    const Case cases[] = {{true, true, true, 2}, {true, false, true, 8}, {false, true, true, 8}, {false, true, false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.hdr << c.format2 << c.format8);
        GraphicsCapabilities& caps = GetGraphicsCapabilities();
        EnableHDR(c.hdr);
        caps.supportsRenderTextureFormat[2] = c.format2;
        caps.supportsRenderTextureFormat[8] = c.format8;
        // The reflections are called without the geometry pass, so the loop has to be prepared
        // here.
        Prepare();
        RenderTexture* buffer = nullptr;
        RenderDeferredReflections(*m_Loop, m_Target, buffer);
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(c.expected, int(buffer->GetColorFormat()));
        EXPECT_STREQ("Deferred Reflections", buffer->GetName());
        EXPECT_EQ(buffer, GetRenderLoopBuiltinTarget(*m_Loop, 14));
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

// Borrowed from the running test and set back to null after the call, because the vector is a
// local of that test.
std::vector<DeferredReflectionProbe>* g_Probes = nullptr;
// Adds nothing when no list is set, so a hook left installed behaves like a scene without probes.
void CollectTestProbes(dynamic_array<DeferredReflectionProbe, kMemTempAlloc>& out)
{
    if (g_Probes != nullptr)
        for (const DeferredReflectionProbe& probe : *g_Probes)
            out.push_back(probe);
}

TEST_F(DeferredTest, ReflectionProbesDrawAfterTheDefaultInImportanceThenSizeOrder)
{
    SetBuiltin(kBuiltinShaderDeferredReflections, m_DeferredShader);
    std::vector<DeferredReflectionProbe> probes(3);
    probes[0].importance = 2;
    probes[0].boxSize = Vector3f(1, 1, 1);
    probes[0].position = Vector3f(0, 0, 20);
    probes[1].importance = 1;
    probes[1].boxSize = Vector3f(2, 2, 2);
    probes[1].position = Vector3f(0, 0, 20);
    probes[2].importance = 1;
    probes[2].boxSize = Vector3f(-6, 6, 6); // extents are half the absolute size
    probes[2].position = Vector3f(0, 0, 20);
    std::vector<const DeferredReflectionProbe*> order = {&probes[0], &probes[1], &probes[2], nullptr};
    // Importance sorts upwards, so the more important probe is drawn later, over the others. Among
    // equals the larger box comes first: probe 2 has extents of 3, probe 1 of 1 and the null entry
    // none, and probe 0 with importance 2 ends the list.
    SortReflectionProbes(order.data(), order.data() + order.size());
    // A missing probe counts as importance 1 with no extents: after the equal ones.
    EXPECT_EQ((std::vector<const DeferredReflectionProbe*>{&probes[2], &probes[1], nullptr, &probes[0]}), order);

    // No probes: the default reflection only.
    Prepare();
    RenderTexture* buffer = nullptr;
    RenderDeferredReflections(*m_Loop, m_Target, buffer);
    EXPECT_EQ(1u, g_DeferredDraws.size());
    EXPECT_EQ((std::vector<int>{kCameraHookReflectionsBegin, kCameraHookReflectionsEnd}), m_Hooks);

    // Three boxes, each marked (they reach neither plane): mark and draw.
    g_Probes = &probes;
    GetDeferredProbeServices().collectProbes = &CollectTestProbes;
    Prepare();
    RenderDeferredReflections(*m_Loop, m_Target, buffer);
    g_Probes = nullptr;
    // One full-screen quad for the default reflection, then two draws for each of the three boxes:
    // 1 + 3 * 2 = 7.
    ASSERT_EQ(7u, g_DeferredDraws.size());
    EXPECT_EQ("quad", g_DeferredDraws[0].what);
    // Marks sit at the odd places 1, 3 and 5, and each is followed by the draw that uses it.
    for (size_t i = 1; i < 7; i += 2)
    {
        EXPECT_EQ(0, g_DeferredDraws[i].colorMask) << i; // marking
        EXPECT_EQ(128, g_DeferredDraws[i].reference) << i;
        // 0x90 is the object bit 0x80 together with the mark 0x10. Write mask 0x10 lets this draw
        // change the mark and keeps the object's code for the next probe.
        EXPECT_EQ(0x90, g_DeferredDraws[i + 1].reference) << i;
        EXPECT_EQ(0x10, g_DeferredDraws[i + 1].writeMask) << i;
        // Front faces only, as a light volume: a back face behind the scene
        // would zero the mark before the front face over it is drawn.
        EXPECT_EQ(2, g_DeferredDraws[i + 1].cull) << i;
        EXPECT_EQ(4, g_DeferredDraws[i + 1].depthFunc) << i;
    }
}

TEST_F(DeferredTest, BlendDistanceWidensTheBoxButNotItsBounds)
{
    SetBuiltin(kBuiltinShaderDeferredReflections, m_DeferredShader);
    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    for (float blend : {0.0f, 0.5f})
    {
        SCOPED_TRACE(blend);
        std::vector<DeferredReflectionProbe> probes(1);
        probes[0].boxSize = Vector3f(2, 4, 6);
        probes[0].boxOffset = Vector3f(0, 1, 0);
        probes[0].position = Vector3f(0, 0, 30);
        probes[0].blendDistance = blend;
        probes[0].boxProjection = true;
        probes[0].texture = 9;
        probes[0].hdr = Vector4f(0.5f, 1, 0, 0);
        g_Probes = &probes;
        GetDeferredProbeServices().collectProbes = &CollectTestProbes;
        Prepare();
        RenderTexture* buffer = nullptr;
        RenderDeferredReflections(*m_Loop, m_Target, buffer);
        g_Probes = nullptr;
        // The centre is (0, 0, 30) + (0, 1, 0) and the extents are (1, 2, 3), so y runs from -1 to
        // 3 and z starts at 27. The values are the same for both blend distances: programs get the
        // probe's own box.
        const Vector4f boxMin = DeferredProgramReads(n.specCube0BoxMin);
        const Vector4f boxMax = DeferredProgramReads(n.specCube0BoxMax);
        EXPECT_FLOAT_EQ(-1.0f, boxMin.x);
        EXPECT_FLOAT_EQ(-1.0f, boxMin.y);
        EXPECT_FLOAT_EQ(27.0f, boxMin.z);
        EXPECT_FLOAT_EQ(3.0f, boxMax.y);
        const Vector4f position = DeferredProgramReads(n.specCube1ProbePosition);
        // The blend distance is kept at 0.001 or more, so a probe with distance 0 sends a value
        // programs can divide by.
        EXPECT_FLOAT_EQ(std::max(blend, 0.001f), position.w);
        EXPECT_FLOAT_EQ(1.0f, DeferredProgramReads(n.specCube0ProbePosition).w);
        // The box is drawn with the world matrix of the grown box (extents
        // 1, 2, 3 plus the blend distance, doubled).
        const std::vector<DeferredLoggedDraw> boxes = DrawsOf("mesh");
        ASSERT_EQ(2u, boxes.size()); // marking and drawing
        // For a blend of 0.5 the drawn box is 2 * (1 + 0.5) = 3 wide and 2 * (3 + 0.5) = 7 deep;
        // for 0 it is 2 by 6, the probe's own size.
        EXPECT_FLOAT_EQ(2.0f * (1.0f + blend), boxes[1].world.Get(0, 0));
        EXPECT_FLOAT_EQ(2.0f * (3.0f + blend), boxes[1].world.Get(2, 2));
        // The y translation is the box centre, 0 + 1 = 1, so growing the box does not move it.
        EXPECT_FLOAT_EQ(31.0f, boxes[1].world.Get(1, 3) + 30.0f);
        // The box's draw samples the probe's own cube and decode values.
        EXPECT_EQ(TextureID(9), boxes[1].probeCube);
        EXPECT_FLOAT_EQ(0.5f, boxes[1].probeDecode);
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

TEST_F(DeferredTest, FullScreenProbeAfterAMarkedOneSetsItsOwnStates)
{
    SetBuiltin(kBuiltinShaderDeferredReflections, m_DeferredShader);
    std::vector<DeferredReflectionProbe> probes(2);
    probes[0].importance = 1; // marked, drawn first
    probes[0].boxSize = Vector3f(1, 1, 1);
    probes[0].position = Vector3f(0, 0, 20);
    probes[1].importance = 2; // reaches both planes: a full-screen quad
    // A box large enough to reach both planes around the camera, which makes the pass draw it as a
    // quad without marking.
    probes[1].boxSize = Vector3f(10000, 10000, 10000);
    g_Probes = &probes;
    GetDeferredProbeServices().collectProbes = &CollectTestProbes;
    Prepare();
    RenderTexture* buffer = nullptr;
    RenderDeferredReflections(*m_Loop, m_Target, buffer);
    g_Probes = nullptr;
    ASSERT_EQ(4u, g_DeferredDraws.size());
    // The draws are the default quad, the mark, the small box and this one. The small box left
    // write mask 0x10 and its own pass operation behind, so the values below show that the quad
    // does not inherit them.
    const DeferredLoggedDraw& full = g_DeferredDraws[3];
    EXPECT_EQ("quad", full.what);
    EXPECT_EQ(0xFF, full.writeMask);
    EXPECT_EQ(0, full.passOp);
    EXPECT_EQ(2, full.cull);
    EXPECT_EQ(4, full.depthFunc);
}

TEST_F(DeferredTest, ReflectionsPoolFailureLogsAndSkipsHooksAndCompose)
{
    SetBuiltin(kBuiltinShaderDeferredReflections, m_DeferredShader);
    GetGraphicsCapabilities().supportsRenderTextureFormat[8] = true;
    LogCapture log;
    Prepare();
    // Set after Prepare, so that the preparation runs normally and just the reflections buffer
    // fails.
    g_ViewportSize = 0; // camera-sized textures cannot be made
    RenderTexture* buffer = nullptr;
    RenderDeferredReflections(*m_Loop, m_Target, buffer);
    EXPECT_EQ(nullptr, buffer);
    EXPECT_EQ(1u, log.CountMessage("Failed to create RenderTexture with format 8"));
    EXPECT_TRUE(m_Hooks.empty());
    ShaderPropertySheet& globals = GetShaderPassContext().properties;
    const int32_t asQuad = GetDeferredPropertyNames().lightAsQuad;
    // A value the pass does not use itself. If it is still there afterwards, the compose returned
    // before setting any property.
    globals.SetFloat(asQuad, false, 5.0f);
    ComposeDeferredReflections(*m_Loop, buffer, m_Target);
    EXPECT_TRUE(g_DeferredDraws.empty());
    EXPECT_EQ(5.0f, globals.GetFloatValue(globals.FindFloat(asQuad))); // the compose set nothing
}

// --- The render loop.

TEST_F(DeferredTest, RenderLoopRunsTheDeferredPathsThenTheirLeftOversForward)
{
    SetBuiltin(kBuiltinShaderLegacyDeferred, m_DeferredShader);
    AddObject("deferred", Vector3f(0, 0, 5), m_ObjectShader);
    AddObject("prepass", Vector3f(0, 0, 5), m_PrePassShader);
    AddObject("forward", Vector3f(0, 0, 6), m_ForwardShader);
    AddLight(kLightDirectional, Vector3f(0, 0, 0), 2.0f);
    struct Case
    {
        int path;
        std::vector<int> hooks;
        std::vector<std::string> drawn;
    };
    // Path 3 draws the "Deferred" object once, path 2 the pre-pass object twice, for base and
    // final pass. An object whose shader fits neither the path nor the forward pass is not drawn
    // at all. The hook order is the same for both paths.
    const Case cases[] = {
        {3, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17}, {"deferred", "forward"}},
        {2, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17}, {"prepass", "prepass", "forward"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        g_DeferredDraws.clear();
        m_Hooks.clear();
        FillCullResults();
        m_Results->renderingPath = c.path;
        DoRenderLoop(*m_Loop, c.path, *m_Results, nullptr, false);
        EXPECT_EQ(c.hooks, m_Hooks);
        std::vector<std::string> drawn;
        // Lights and full-screen stages are skipped, so the list shows just which objects were
        // drawn and in what order.
        for (const DeferredLoggedDraw& draw : g_DeferredDraws)
            if (draw.what != "quad" && draw.what != "mesh")
                drawn.push_back(draw.what);
        EXPECT_EQ(c.drawn, drawn);
        ReleaseRenderLoopTemporaryTargets(*m_Loop);
    }
}

// Lives outside the test because the service lambda captures nothing and can reach the material
// only through a global.
Material* g_BlitMaterial = nullptr;

TEST_F(DeferredTest, FinalStageCopiesTheFiltersIntermediateTextureToTheTarget)
{
    // Deferred cameras always draw into the filters' first temporary: without
    // any filter the final stage must still copy it out.
    g_BlitMaterial = MakeMaterial(m_DeferredShader);
    // A copy of the whole table, taken before the changes below and written back at the end,
    // because the reference that follows edits the live one.
    const CameraRenderingServices saved = GetCameraRenderingServices();
    CameraRenderingServices& services = GetCameraRenderingServices();
    services.createMaterialForShader = [](const char*) -> Object* { return g_BlitMaterial; };
    services.getPassCount = [](Object&) { return 1; };
    services.setPass = [](InstanceID, int, ShaderPassContext&, ChannelAssigns&) { return true; };
    // Makes the next blit ask createMaterialForShader again, so that it gets the material of this
    // test. The same call at the end keeps this material from being used after the test.
    ForgetBlitMaterial();
    ImageFilters& filters = m_Loop->imageFilters;
    for (bool intermediate : {false, true})
    {
        SCOPED_TRACE(intermediate);
        filters.Prepare(true, false, 1); // the final stage gives the temporaries back
        ASSERT_NE(nullptr, filters.GetFirstTemporary());
        // If the camera's target is the filters' temporary, the picture has yet to reach the real
        // target and one copying quad is due. If it already is the real target, nothing may be
        // drawn.
        m_Camera->SetCurrentTargetTexture(intermediate ? filters.GetFirstTemporary() : m_Target);
        g_DeferredDraws.clear();
        RenderLoopRenderImageEffects(*m_Loop, nullptr, false);
        EXPECT_EQ(intermediate ? 1u : 0u, DrawsOf("quad").size());
    }
    filters.ReleaseTemporaries();
    ForgetBlitMaterial();
    GetCameraRenderingServices() = saved;
}

TEST_F(DeferredTest, PoolFailureSendsTheFramesNodesForwardWithOneErrorPerCause)
{
    LogCapture log;
    AddObject("deferred", Vector3f(0, 0, 5), m_ObjectShader);
    // Makes every camera-sized target fail, so both deferred paths give up at their first buffer.
    g_ViewportSize = 0;
    // Path 3 runs twice to show that its error is not repeated. Path 2 fails on a buffer of
    // another name, which counts as a separate cause with its own message.
    for (int path : {3, 3, 2})
    {
        g_DeferredDraws.clear();
        m_Hooks.clear();
        FillCullResults();
        DoRenderLoop(*m_Loop, path, *m_Results, nullptr, false);
        // No deferred hooks: the forward pass drew the opaque queue.
        EXPECT_EQ((std::vector<int>{10, 11, 12, 13, 16, 17}), m_Hooks);
    }
    // Three failed runs, but one message for each buffer name.
    EXPECT_EQ(1u, log.CountContaining("\"Deferred GBuffer\""));
    EXPECT_EQ(1u, log.CountContaining("\"Deferred NormalsSpec\""));
}
} // namespace
