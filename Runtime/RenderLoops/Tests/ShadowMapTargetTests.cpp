// A light's shadow map drawn on the recording device: the header a prepared
// light gets from real materials (a shader with a shadow-caster pass), its
// views, the light values the casters' shaders read and the light's own
// command buffers around the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Billboard.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/RenderLoops/DeferredSceneServices.h"
#include "Runtime/RenderLoops/ForwardShadows.h"
#include "Runtime/RenderLoops/ShadowState.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/RenderLoops/RenderingCommandBuffer.h"
#include "Runtime/RenderLoops/ShadowMapSetup.h"
#include "Runtime/RenderLoops/ShadowMapTarget.h"
#include "Runtime/RenderLoops/ShadowedLights.h"
#include "Runtime/RenderLoops/Tests/CullingTestSupport.h"
#include "Runtime/RenderLoops/Tests/Support/CommandBufferTestWriter.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
// What the device looked like when a light event's buffer ran.
struct ShadowTargetEventSeen
{
    int event;
    int clearsBefore;
    bool invertedFrontFace;
};
// Events land in a global because the plug-in callback is a plain function that receives nothing
// but the event id. The vector outlives a test, so SetUp empties it.
std::vector<ShadowTargetEventSeen> g_ShadowTargetEvents;

// Counts how often the text Clear occurs in the recorded call names, so the number is relative to
// the last ClearCalls on the device. The search resumes one character after each hit and ends once
// find returns npos.
int CountClears()
{
    const std::string calls = static_cast<FakeGfxDevice&>(GetGfxDevice()).CallNames();
    int count = 0;
    for (size_t at = calls.find("Clear"); at != std::string::npos; at = calls.find("Clear", at + 1))
        ++count;
    return count;
}

// Runs while the light's command buffer executes. It therefore records the clear count and the
// winding of that moment, which could not be recovered once the shadow work has finished.
void ShadowTargetEventObserver(int eventId)
{
    g_ShadowTargetEvents.push_back(
        ShadowTargetEventSeen{eventId, CountClears(), GetGfxDevice().GetUserBackface()});
}

// Looks the parameter up by name and reads its current value from the device. An unknown name
// fails the expectation and yields a zero vector, so an index of -1 is not used on the array.
Vector4f BuiltinVectorValue(const char* name)
{
    int index = -1;
    EXPECT_TRUE(FindBuiltinVectorParam(name, index)) << name;
    return index >= 0 ? GetGfxDevice().GetBuiltinParamValues().vectors[index] : Vector4f(0, 0, 0, 0);
}

void ExpectVectorNear(const Vector4f& expected, const Vector4f& actual, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(expected.x, actual.x, 1e-5f);
    EXPECT_NEAR(expected.y, actual.y, 1e-5f);
    EXPECT_NEAR(expected.z, actual.z, 1e-5f);
    EXPECT_NEAR(expected.w, actual.w, 1e-5f);
}

// Records which casters were drawn (the device side of the map is checked
// through the recording device).
class ShadowTargetRecordingDrawer : public ShadowCasterDrawer
{
public:
    bool ApplyPass(const ShadowCasterPass&) override { return true; }
    void Draw(const ShadowCasterEntry& entry, const ShadowCasterPass&) override
    {
        drawn.push_back(entry.bounds);
        invertedWhileDrawing.push_back(GetGfxDevice().GetUserBackface());
    }
    void Flush() override {}
    std::vector<const AABB*> drawn;
    std::vector<bool> invertedWhileDrawing;
};

class ShadowTargetTest : public RenderLoopTest
{
protected:
    // These tests check names, sizes and taken counts of textures from the real temporary pool, so
    // the base fixture's replacement for render textures is turned off.
    bool UsesRenderTextureStandIn() const override { return false; }
    void RegisterMoreClassCallbacks() override
    {
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
        RegisterMeshesClassCallbacks();
    }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        // The capabilities are widened before the pool is created: the tests ask for ARGB32 point
        // cubes, a depth format for spots and the shadow map format for the collection.
        GraphicsCapabilities& caps = GetGraphicsCapabilities();
        caps.supportsRenderTextures = true;
        caps.maxRenderTextureSize = 4096;
        caps.npotRenderTextureLevel = 2;
        caps.hasRenderToCubemap = true;
        caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
        caps.supportsRenderTextureFormat[kRTFormatShadowMap] = true;
        CreateTempRenderTextureManager();
        RegisterRenderPluginCallback(&ShadowTargetEventObserver);
        g_ShadowTargetEvents.clear();
    }
    // Teardown runs against the order of SetUp. The current target is reset before the pool is
    // destroyed so that no pooled texture is still the target, and the base fixture goes last
    // because the steps before it rely on what it set up.
    void TearDown() override
    {
        UnregisterRenderPluginCallback(&ShadowTargetEventObserver);
        ReleaseAllLightCommandBuffers();
        RenderTexture::MakeCurrentTarget(nullptr);
        DestroyTempRenderTextureManager();
        RenderLoopTest::TearDown();
    }
    // Light events 0 and 1 report themselves through the plug-in callback.
    void AttachLightEvents(InstanceID light)
    {
        // For each event a buffer with a single plug-in call is built. The light's list keeps the
        // buffer alive after Add, so the Release at the end gives up just the reference that came
        // from new.
        for (int event : {0, 1})
        {
            CommandBufferTestWriter writer;
            writer.RunPluginCallback(&ShadowTargetEventObserver, event);
            RenderingCommandBuffer* buffer = new RenderingCommandBuffer("Light event");
            buffer->SetData(writer.bytes.data(), writer.bytes.size());
            GetLightCommandBuffers(light).Add(event, *buffer);
            buffer->Release();
        }
    }
    FakeGfxDevice& Device() { return m_Device->Get(); }
    // The map may still be the current target when a test is done with it, so the target is reset
    // before the texture returns to the pool.
    void GiveBack(RenderTexture* texture)
    {
        RenderTexture::MakeCurrentTarget(nullptr);
        GetTempRenderTextureManager().ReleaseTempBuffer(texture);
    }
};

// Renders a cube map from a header filled by hand, without PrepareShadowMap. The events, the
// recorded clears and the drawer's list together show the order: clear face 0, event 0, the
// remaining faces, winding restored, event 1.
TEST_F(ShadowTargetTest, PointLightRunsEventZeroBeforeFaceZeroOnlyAndEventOneAfterwards)
{
    SharedLightData light;
    light.type = kLightPoint;
    light.range = 10.0f;
    light.shadowBias = 0.05f;
    light.instanceID = 777;
    Matrix4x4f at;
    at.SetTranslate(Vector3f(1, 2, 3));
    // The light.position used for the face matrices below comes from this call, so it must precede
    // them.
    light.Precalc(at);
    AttachLightEvents(light.instanceID);

    ShadowMapJobHeader header;
    header.lightType = kShadowLightPoint;
    header.size.width = header.size.height = 64;
    header.size.format = kRTFormatARGB32;
    header.size.cube = true;
    // A point map needs six view and projection pairs, one per cube face, which share the near
    // plane 0.1 and use the light's range as the far plane.
    for (int face = 0; face < 6; ++face)
    {
        Vector3f direction;
        ComputePointFaceMatrices(face, light.position, 0.1f, light.range, header.faceViews[face],
                                 header.faceProjections[face], direction);
    }
    // One caster on the light's +x side, one on its -y side: each lands in one face.
    const AABB bounds[2] = {AABB(Vector3f(4, 2, 3), Vector3f(0.2f, 0.2f, 0.2f)),
                            AABB(Vector3f(1, -2, 3), Vector3f(0.2f, 0.2f, 0.2f))};
    ShadowCasterPass pass;
    header.passes.push_back(pass);
    // The reference matters: each entry stores the address of a box in bounds, and the
    // expectations below compare those addresses. A copy made by the loop would leave the entries
    // pointing at a dead local.
    for (const AABB& box : bounds)
    {
        ShadowCasterEntry entry;
        entry.bounds = &box;
        entry.firstPass = 0;
        entry.endPass = 1;
        header.entries.push_back(entry);
    }

    Device().ClearCalls();
    ShadowTargetRecordingDrawer drawer;
    RenderTexture* map = RenderShadowMap(header, light, drawer, ShadowMapViewOptions(), false);
    ASSERT_NE(nullptr, map);
    EXPECT_STREQ("Shadowmap", map->GetName());
    EXPECT_TRUE(map->GetDimension() == kTexDimCUBE);

    ASSERT_EQ(2u, g_ShadowTargetEvents.size());
    EXPECT_EQ(0, g_ShadowTargetEvents[0].event);
    EXPECT_EQ(1, g_ShadowTargetEvents[0].clearsBefore) << "event 0 runs after face 0's clear, before the others";
    EXPECT_EQ(1, g_ShadowTargetEvents[1].event);
    // There is one clear per face: the five remaining faces bring the count from 1 to 6 before
    // event 1 runs.
    EXPECT_EQ(6, g_ShadowTargetEvents[1].clearsBefore);
    EXPECT_FALSE(g_ShadowTargetEvents[1].invertedFrontFace) << "the winding is restored before event 1";
    EXPECT_FALSE(Device().GetUserBackface());

    // Each caster is drawn into the one face it lies in.
    ASSERT_EQ(2u, drawer.drawn.size());
    // Face 0 looks along +x, and the first box lies 3 units from the light in that direction. It
    // is therefore drawn before the box 4 units below the light, which belongs to a later face.
    EXPECT_EQ(&bounds[0], drawer.drawn[0]);
    EXPECT_EQ(&bounds[1], drawer.drawn[1]);
    EXPECT_EQ((std::vector<bool>{true, true}), drawer.invertedWhileDrawing) << "cube faces flip the winding";

    // The range of 10 is passed as its reciprocal, 1 / 10 = 0.1, in w.
    ExpectVectorNear(Vector4f(1, 2, 3, 0.1f), BuiltinVectorValue("_LightPositionRange"), "position and 1 / range");
    ExpectVectorNear(Vector4f(1, 2, 3, 1), BuiltinVectorValue("_WorldSpaceLightPos0"), "light position");
    // A point light's bias goes through unscaled in x, whereas a directional light's is scaled by
    // its projection, as the test with the prepared directional light shows.
    ExpectVectorNear(Vector4f(0.05f, 0, 0, 0), BuiltinVectorValue("velmo_LightShadowBias"), "point bias");
    GiveBack(map);
}

// The billboard state the casters draw with: the keyword and the camera
// vector of the built-in values.
class ShadowTargetBillboardDrawer : public ShadowCasterDrawer
{
public:
    bool ApplyPass(const ShadowCasterPass&) override { return true; }
    void Draw(const ShadowCasterEntry&, const ShadowCasterPass&) override
    {
        // Keyword and vectors are copied during the draw, since the camera's values are back by
        // the time RenderShadowMap returns.
        facePosition.push_back(GetShaderPassContext().keywords.IsEnabled(GetBillboardFaceCameraPosKeyword()));
        cameraParams.push_back(BuiltinVectorValue("velmo_BillboardCameraParams"));
        tangents.push_back(BuiltinVectorValue("velmo_BillboardTangent"));
    }
    void Flush() override {}
    std::vector<bool> facePosition;
    std::vector<Vector4f> cameraParams, tangents;
};

// Casters of a point light's cube face its position; a spot's casters follow
// its view (billboards turn to the light, the keyword off); afterwards the
// camera's billboard values are back.
TEST_F(ShadowTargetTest, CastersDrawWithTheLightsBillboardStateAndTheCamerasComesBack)
{
    ShaderKeywordSet& keywords = GetShaderPassContext().keywords;
    BuiltinShaderParamValues& params = Device().GetBuiltinParamValues();
    const Vector3f cameraPosition(7, 8, 9);
    Matrix4x4f cameraView;
    cameraView.SetTranslate(Vector3f(-7, -8, -9));
    const AABB caster(Vector3f(4, 2, 3), Vector3f(0.2f, 0.2f, 0.2f)); // on the light's +x side

    for (const int type : {kLightPoint, kLightSpot})
    {
        SCOPED_TRACE(type == kLightPoint ? "point" : "spot");
        SharedLightData light;
        light.type = type;
        light.range = 10.0f;
        light.instanceID = 778;
        // At (1, 2, 3), its forward (+z) turned to +x.
        Matrix4x4f lightToWorld = Matrix4x4f::identity;
        // Get takes row and column. Column 2, the forward axis, becomes (1, 0, 0) and column 0
        // becomes (0, 0, -1) while up is unchanged, so the matrix stays a pure rotation.
        lightToWorld.Get(0, 0) = 0.0f;
        lightToWorld.Get(2, 0) = -1.0f;
        lightToWorld.Get(0, 2) = 1.0f;
        lightToWorld.Get(2, 2) = 0.0f;
        lightToWorld.SetPosition(Vector3f(1, 2, 3));
        light.Precalc(lightToWorld);

        ShadowMapJobHeader header;
        header.size.width = header.size.height = 64;
        // The two light types use different parts of the header: a point light takes the six face
        // matrices and a cube, a spot takes one view, one projection and the first worldToShadow.
        if (type == kLightPoint)
        {
            header.lightType = kShadowLightPoint;
            header.size.format = kRTFormatARGB32;
            header.size.cube = true;
            for (int face = 0; face < 6; ++face)
            {
                Vector3f direction;
                ComputePointFaceMatrices(face, light.position, 0.1f, light.range, header.faceViews[face],
                                         header.faceProjections[face], direction);
            }
        }
        else
        {
            header.lightType = kShadowLightSpot;
            header.size.format = kRTFormatDepth;
            ComputeSpotShadowMatrices(light.worldToLight, 1.0f, 0.1f, light.range, header.spotView,
                                      header.spotProjection, header.worldToShadow[0]);
        }
        header.passes.push_back(ShadowCasterPass());
        ShadowCasterEntry entry;
        entry.bounds = &caster;
        entry.endPass = 1;
        header.entries.push_back(entry);

        // The camera state is set with the face-position keyword on. The spot has to switch it off
        // for its casters, so finding it on again afterwards shows that it was restored and not
        // merely left alone.
        SetBillboardCameraParams(keywords, params, true, cameraView, cameraPosition);
        ShadowTargetBillboardDrawer drawer;
        RenderTexture* map = RenderShadowMap(header, light, drawer, ShadowMapViewOptions(), false);
        ASSERT_NE(nullptr, map);
        ASSERT_EQ(1u, drawer.facePosition.size());
        // Face 0 looks along +x, where the caster is, and the spot's forward axis is +x too. The
        // expected billboard vectors are worked out from whichever of these views drew the caster.
        const Matrix4x4f& drawnView = type == kLightPoint ? header.faceViews[0] : header.spotView;
        const BillboardVectors expected = CalculateBillboardVectors(drawnView);
        EXPECT_EQ(type == kLightPoint, bool(drawer.facePosition[0])) << "only a point light's casters face it";
        ExpectVectorNear(Vector4f(1, 2, 3, expected.angle), drawer.cameraParams[0], "the light's position and heading");
        ExpectVectorNear(Vector4f(expected.tangent.x, expected.tangent.y, expected.tangent.z, 0.0f), drawer.tangents[0],
                         "the view's tangent");

        const BillboardVectors camera = CalculateBillboardVectors(cameraView);
        EXPECT_TRUE(keywords.IsEnabled(GetBillboardFaceCameraPosKeyword()));
        ExpectVectorNear(Vector4f(7, 8, 9, camera.angle), BuiltinVectorValue("velmo_BillboardCameraParams"),
                         "the camera's values come back");
        GiveBack(map);
    }
}

// Takes the whole route from culling data to a drawn map: PrepareShadowMap selects the casters and
// computes the cascade, RenderShadowMap draws them through real materials, and the header carries
// the result from one step to the other.
TEST_F(ShadowTargetTest, PreparedDirectionalLightDrawsItsCastersWithTheirShadowCasterPass)
{
    // The caster's shader has a shadow-caster pass drawn with culling off; the
    // other renderer's shader has none and casts nothing.
    Material* casting = MakeMaterial(MakeShaderWithPasses(TestPassSource("ForwardBase") +
                                                          TestPassSource("ShadowCaster", "Off")));
    Material* plain = MakeMaterial(MakeShaderWithPasses(TestPassSource("ForwardBase")));
    AddRenderer("Caster", Vector3f(0, 1, 5), {casting});
    AddRenderer("NoCasterPass", Vector3f(2, 1, 5), {plain});

    std::vector<SceneNode> nodes;
    std::vector<AABB> boxes;
    for (size_t i = 0; i < m_Renderers.size(); ++i)
    {
        nodes.push_back(MakeTestNode(m_Renderers[i].get()));
        boxes.push_back(AABB(m_Positions[i], Vector3f(0.5f, 0.5f, 0.5f)));
    }
    SceneCullingParameters camera;
    // RendererCullData keeps raw pointers into both vectors, so it is filled after the last
    // push_back. Nodes and boxes share one index per renderer.
    camera.renderers[0] = RendererCullData{nodes.data(), boxes.data(), nodes.size()};
    // Both renderers are offered as casters; dropping the one without a caster pass is left to
    // PrepareShadowMap.
    uint32_t indices[2] = {0, 1};
    ShadowedLight shadowed;
    shadowed.casters.lists[0].indices = indices;
    shadowed.casters.lists[0].count = 2;

    SharedLightData light;
    light.type = kLightDirectional;
    light.instanceID = 555;
    light.shadowType = kLightShadowsHard;
    light.shadowBias = 0.05f;
    light.shadowNormalBias = 0.4f;
    // Shining straight down: right +x, up +z, forward -y.
    Matrix4x4f lightToWorld = Matrix4x4f::identity;
    // Column 1 is up and column 2 is forward. Right cross up, x cross z, gives -y, so the matrix
    // is a rotation without a flip.
    lightToWorld.Get(1, 1) = 0.0f;
    lightToWorld.Get(2, 1) = 1.0f;
    lightToWorld.Get(1, 2) = -1.0f;
    lightToWorld.Get(2, 2) = 0.0f;
    light.Precalc(lightToWorld);
    AttachLightEvents(light.instanceID);

    QualitySetting quality;
    quality.shadows = 1;
    quality.shadowDistance = 20.0f;
    quality.shadowCascades = 1;
    quality.shadowProjection = 1;
    quality.shadowResolution = 1;
    ShadowCullData cullData;
    SetupShadowCullData(GetShadowCameraValues(*m_Camera), quality, cullData);
    ShadowMapRequest request;
    // Init empties the box, and the two corners then make a thin slab 6 units wide and 6 deep
    // around y = 0, below the caster at y = 1.
    request.receiverBounds.Init();
    request.receiverBounds.Encapsulate(Vector3f(-3, -0.1f, 2));
    request.receiverBounds.Encapsulate(Vector3f(3, 0.1f, 8));
    request.capabilities.videoMemoryMB = 512.0f;
    request.capabilities.maxTextureSize = 2048;

    ShadowMapJobHeader header;
    ASSERT_TRUE(PrepareShadowMap(shadowed, light, cullData, camera, quality, request, header));
    ASSERT_EQ(1u, header.entries.size());
    EXPECT_EQ(m_Renderers[0].get(), header.entries[0].renderer);
    ASSERT_EQ(1u, header.passes.size());
    EXPECT_EQ(1, header.splits.cascadeCount);
    EXPECT_TRUE(header.cascades[0].valid);
    EXPECT_GT(header.size.width, 0);
    EXPECT_EQ(header.size.width, header.size.height);
    // The caster's centre lands inside the map, in front of its far plane.
    const Vector4f inMap = header.worldToShadow[0].MultiplyVector4(Vector4f(0, 1, 5, 1));
    // The shadow matrix maps into texture space, where x, y and depth of a point inside the map
    // lie between 0 and 1 after the division by w.
    for (float v : {inMap.x / inMap.w, inMap.y / inMap.w, inMap.z / inMap.w})
    {
        EXPECT_GT(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }

    Device().ClearCalls();
    g_DrawOrder.clear();
    BatchRenderer batch;
    MaterialShadowCasterDrawer drawer(batch);
    RenderTexture* map = RenderShadowMap(header, light, drawer, ShadowMapViewOptions(), false);
    ASSERT_NE(nullptr, map);
    EXPECT_STREQ("Shadowmap", map->GetName());
    EXPECT_EQ(header.size.width, map->GetWidth());
    // An entry in the draw log is the renderer's name and the cull mode of the draw, with Off
    // logged as 0, Front as 1 and Back as 2. Caster/0 therefore shows that the pass with Cull Off
    // was used.
    EXPECT_EQ(std::vector<std::string>{"Caster/0"}, g_DrawOrder) << "the caster pass draws with culling off";
    // One cascade keeps a one-texel border.
    const RectInt viewport = Device().GetViewport();
    // With one cascade the viewport loses a texel on either side, so a map 1024 texels wide would
    // be drawn 1022 wide.
    EXPECT_EQ((RectInt{1, 1, header.size.width - 2, header.size.height - 2}.width), viewport.width);
    EXPECT_EQ(1, viewport.x);
    EXPECT_EQ(1, viewport.y);

    ASSERT_EQ(2u, g_ShadowTargetEvents.size());
    EXPECT_EQ(0, g_ShadowTargetEvents[0].event);
    EXPECT_EQ(1, g_ShadowTargetEvents[0].clearsBefore);
    EXPECT_EQ(1, g_ShadowTargetEvents[1].event);

    const ShadowCascadeRecord& cascade = header.cascades[0];
    // The projection is read back from the device after the map is drawn, because the directional
    // bias is scaled by its depth entry. With p22 = -0.1 the x value would be -0.05 * -0.1 =
    // 0.005. The normal bias is scaled by the larger texel side: texels of 0.01 by 0.02 would give
    // 0.4 * 0.02 = 0.008.
    const float p22 = Device().GetDeviceProjectionMatrix().Get(2, 2);
    ExpectVectorNear(Vector4f(-0.05f * p22, 1.0f, 0.4f * std::max(cascade.texelSizeX, cascade.texelSizeY), 0.0f),
                     BuiltinVectorValue("velmo_LightShadowBias"), "directional bias");
    // This is the negated forward axis, (0, -1, 0) turned to (0, 1, 0). Its w of 0 marks a
    // direction, where the point light has 1 for a position.
    ExpectVectorNear(Vector4f(0, 1, 0, 0), BuiltinVectorValue("_WorldSpaceLightPos0"), "towards the light");
    EXPECT_EQ(0.0f, Device().GetGlobalDepthBias());
    GiveBack(map);
}

// The forward pass with a shadowed sun over two casting receivers: the map
// is drawn with the caster pass before the receivers' base pass, and given
// back when no camera cache keeps it.
class ForwardShadowTest : public ShadowTargetTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        ShadowTargetTest::RegisterMoreClassCallbacks();
        RegisterSettingsClassCallbacks();
    }
    void SetUp() override
    {
        ShadowTargetTest::SetUp();
        InstallTestShadowQuality();
    }
    void TearDown() override
    {
        ReleaseCameraShadows(*m_Results);
        RemoveTestShadowQuality();
        ShadowTargetTest::TearDown();
    }
    Light* MakeSun(int shadowType)
    {
        // Turning 90 degrees about x points the forward axis straight down; the position plays no
        // part for a directional light.
        return MakeTestLight("Sun", kLightDirectional, shadowType, Vector3f(0, 0, 0), Vector3f(90.0f, 0.0f, 0.0f));
    }
    // The camera's culling output: the renderers as list 0, the sun as the
    // main light (and a lamp as a local light covering the screen), then the
    // shadow step.
    void CullWithSun(Light* sun, Light* lamp = nullptr)
    {
        // The results are filled first because the boxes below are copied from their nodes,
        // renderer by renderer.
        FillCullResults();
        m_Nodes.clear();
        m_Boxes.clear();
        for (size_t i = 0; i < m_Renderers.size(); ++i)
        {
            m_Nodes.push_back(MakeTestNode(m_Renderers[i].get()));
            m_Boxes.push_back(m_Results->nodes[i].worldAABB);
        }
        SceneCullingParameters& parameters = m_Results->sceneCullParameters;
        // The culling parameters keep pointers into these vectors, which is why they are members
        // of the fixture: they must still exist when the frame is drawn after this method has
        // returned.
        parameters.renderers[0] = RendererCullData{m_Nodes.data(), m_Boxes.data(), m_Nodes.size()};
        parameters.cullingMask = ~0u;
        // The sun goes in first and a lamp is appended, which keeps the sun at lights[0], where
        // the deferred tests look for it. PrepareCameraShadows comes last because it works on the
        // finished light list.
        SetupDirectionalActiveLights(&sun, 1, m_Results->activeLights);
        if (lamp != nullptr)
            AppendTestLocalLight(m_Results->activeLights, lamp->GetLightData());
        PrepareCameraShadows(*m_Results, *m_Camera);
    }

    // A box over a floor, both casting and receiving, under a hard-shadowed sun.
    Light* CullCastingReceiversUnderSun()
    {
        // The two passes cull opposite sides so that the draw log tells them apart: Box/1 is a
        // draw into the map, Box/2 a draw on screen.
        Material* lit = MakeMaterial(MakeShaderWithPasses(TestPassSource("ForwardBase", "Back") +
                                                          TestPassSource("ShadowCaster", "Front")));
        AddRenderer("Box", Vector3f(0, 1, 5), {lit});
        AddRenderer("Floor", Vector3f(0, -1, 5), {lit});
        Light* sun = MakeSun(kLightShadowsHard);
        CullWithSun(sun);
        return sun;
    }

    std::vector<SceneNode> m_Nodes;
    std::vector<AABB> m_Boxes;
};

TEST_F(ForwardShadowTest, ReceiversDrawAfterTheirSunsMapAndTheMapGoesBack)
{
    Material* lit = MakeMaterial(MakeShaderWithPasses(TestPassSource("ForwardBase", "Back") +
                                                      TestPassSource("ShadowCaster", "Front")));
    AddRenderer("Box", Vector3f(0, 1, 5), {lit});
    AddRenderer("Floor", Vector3f(0, -1, 5), {lit});
    CullWithSun(MakeSun(kLightShadowsHard));
    ASSERT_EQ(1, GetLastCameraShadowReport().shadowedLights);

    Run();
    // The caster pass (culling front, 1) draws both into the map before the
    // base pass (culling back, 2) draws them on screen.
    ASSERT_EQ(4u, g_DrawOrder.size());
    // Comparing just the suffix checks the order of the passes and leaves the order of box and
    // floor within a pass open.
    EXPECT_EQ("/1", g_DrawOrder[0].substr(g_DrawOrder[0].size() - 2));
    EXPECT_EQ("/1", g_DrawOrder[1].substr(g_DrawOrder[1].size() - 2));
    EXPECT_EQ("/2", g_DrawOrder[2].substr(g_DrawOrder[2].size() - 2));
    EXPECT_EQ("/2", g_DrawOrder[3].substr(g_DrawOrder[3].size() - 2));
    // A count of 0 means that no temporary texture is still checked out, so the map was returned
    // within the pass.
    EXPECT_EQ(0u, GetTempRenderTextureManager().GetTakenCount());
}

TEST_F(ForwardShadowTest, ASunWithoutShadowsDrawsNoMap)
{
    Material* lit = MakeMaterial(MakeShaderWithPasses(TestPassSource("ForwardBase", "Back") +
                                                      TestPassSource("ShadowCaster", "Front")));
    AddRenderer("Box", Vector3f(0, 1, 5), {lit});
    CullWithSun(MakeSun(kLightShadowsNone));
    // The box still has a caster pass, so it is the light's shadow type that keeps the map from
    // being drawn.
    EXPECT_EQ(0, GetLastCameraShadowReport().shadowedLights);
    Run();
    EXPECT_EQ(std::vector<std::string>{"Box/2"}, g_DrawOrder);
}

TEST_F(ForwardShadowTest, TheCamerasCacheKeepsTheMapUntilTheCameraEndsAndASecondPassReusesIt)
{
    Light* sun = CullCastingReceiversUnderSun();
    m_Results->renderingPath = 1;
    CameraShadowMapCache cache;
    DoRenderLoop(*m_Loop, 1, *m_Results, &cache, false);
    ASSERT_EQ(1u, cache.GetCount());
    const ShadowMapData* record = cache.Find(sun->GetLightData().instanceID);
    ASSERT_NE(nullptr, record);
    EXPECT_NE(nullptr, record->shadowMap);
    EXPECT_EQ(1u, GetTempRenderTextureManager().GetTakenCount()) << "the cache holds the map";

    // The same camera again: the map comes from the cache, nothing is drawn into it.
    g_DrawOrder.clear();
    DoRenderLoop(*m_Loop, 1, *m_Results, &cache, false);
    EXPECT_EQ((std::vector<std::string>{"Box/2", "Floor/2"}), g_DrawOrder);
    EXPECT_EQ(1u, GetTempRenderTextureManager().GetTakenCount());

    // The cache hands its textures to the callback and leaves their release to the caller. They
    // arrive as Object pointers, hence the cast back to RenderTexture.
    cache.Clear([](Object* texture) {
        GetTempRenderTextureManager().ReleaseTempBuffer(static_cast<RenderTexture*>(texture));
    });
    EXPECT_EQ(0u, GetTempRenderTextureManager().GetTakenCount());
}

// The deferred lighting pass's shadow seam joined to the shadow code: a map
// drawn with the casters' pass for the receivers' bounds and given back after
// the light (a sun without screen-space shadows is not cached for the
// left-overs); a map the camera's cache holds is used without drawing; no
// receivers or no casters give no shadow.
TEST_F(ForwardShadowTest, DeferredLightsTakeTheirShadowFromTheShadowCode)
{
    Light* sun = CullCastingReceiversUnderSun();
    ASSERT_EQ(1, GetLastCameraShadowReport().shadowedLights);
    CameraShadowMapCache cache;
    // The shadow function is called directly, outside a running render loop, so the loop fields it
    // needs are filled in here.
    m_Loop->cullResults = m_Results.get();
    m_Loop->shadowCache = &cache;
    m_Loop->worldToCamera = m_Camera->GetWorldToViewMatrix();
    const ActiveLight& light = m_Results->activeLights.lights[0];
    // A default MinMaxAABB is empty and grows to the union of the visible nodes' boxes. Left
    // empty, as in the check further down, it means that nothing can receive a shadow.
    MinMaxAABB receivers;
    for (const VisibleNode& node : m_Results->nodes)
    {
        receivers.Encapsulate(node.worldAABB.GetMin());
        receivers.Encapsulate(node.worldAABB.GetMax());
    }

    g_DrawOrder.clear();
    DeferredLightShadow drawn;
    ASSERT_TRUE(RenderDeferredLightShadow(*m_Loop, light, receivers, true, drawn));
    ASSERT_NE(nullptr, drawn.texture);
    EXPECT_FALSE(drawn.fromCache);
    EXPECT_FALSE(drawn.screenSpace) << "no camera depth texture to collect against";
    EXPECT_EQ(0u, cache.GetCount());
    ASSERT_EQ(2u, g_DrawOrder.size());
    for (const std::string& draw : g_DrawOrder)
        EXPECT_EQ("/1", draw.substr(draw.size() - 2)) << draw;
    EXPECT_EQ(1, drawn.cascadeCount);
    EXPECT_EQ(1u, GetTempRenderTextureManager().GetTakenCount());
    // The texture did not come from the cache, so this release returns it to the pool and the
    // taken count drops from 1 to 0.
    ReleaseDeferredLightShadow(*m_Loop, drawn);
    EXPECT_EQ(0u, GetTempRenderTextureManager().GetTakenCount());

    DeferredLightShadow none;
    EXPECT_FALSE(RenderDeferredLightShadow(*m_Loop, light, MinMaxAABB(), true, none)) << "no receivers";
    ActiveLight casterless = light;
    casterless.shadowedLight = nullptr;
    EXPECT_FALSE(RenderDeferredLightShadow(*m_Loop, casterless, receivers, true, none)) << "no casters";
    EXPECT_EQ(nullptr, none.texture);

    // The forward pass leaves the map in the camera's cache; the light then uses it.
    m_Results->renderingPath = 1;
    DoRenderLoop(*m_Loop, 1, *m_Results, &cache, false);
    const ShadowMapData* record = cache.Find(sun->GetLightData().instanceID);
    ASSERT_NE(nullptr, record);
    g_DrawOrder.clear();
    // A full render pass has used the same loop object in the meantime, so the two pointers are
    // set again before the next direct call.
    m_Loop->cullResults = m_Results.get();
    m_Loop->shadowCache = &cache;
    DeferredLightShadow cached;
    ASSERT_TRUE(RenderDeferredLightShadow(*m_Loop, light, receivers, true, cached));
    EXPECT_TRUE(cached.fromCache);
    EXPECT_EQ(record->shadowMap, cached.texture);
    // Bitwise equality shows that the matrix is taken over from the cached record; one computed
    // afresh could differ in its last digits.
    EXPECT_EQ(0, std::memcmp(&record->shadowMatrix, &cached.worldToShadow[0], sizeof(Matrix4x4f)));
    EXPECT_TRUE(g_DrawOrder.empty());
    cache.Clear([](Object* texture) {
        GetTempRenderTextureManager().ReleaseTempBuffer(static_cast<RenderTexture*>(texture));
    });
    // The cache is a local and the loop belongs to the fixture, so the pointer is cleared before
    // the cache goes out of scope.
    m_Loop->shadowCache = nullptr;
    EXPECT_EQ(0u, GetTempRenderTextureManager().GetTakenCount());
}

// With screen-space shadows, the deferred lighting pass collects its sun
// and leaves the collected texture (not the map) in the camera's cache; the
// forward left-overs drawn after it find the entry and draw their receivers
// with that texture, without a map of their own.
class ForwardShadowHandOffTest : public ForwardShadowTest
{
protected:
    // Three things must be in place before the collection can run: the screen-space setting, a
    // collect shader registered under its expected name, and a camera depth texture. A deferred
    // light that has no depth texture to collect against gets its plain map instead, as in the
    // test before this fixture.
    void SetUp() override
    {
        ForwardShadowTest::SetUp();
        m_Settings = static_cast<GraphicsSettings*>(
            ProduceObject(kClassGraphicsSettings, 0, kMemBaseObject, kCreateObjectDefault));
        m_Settings->SetUseScreenSpaceShadows(true);
        SetManagerInContext(kGraphicsSettingsSlot, m_Settings);
        m_Mapper = static_cast<ScriptMapper*>(ProduceObject(kClassScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
        m_Mapper->AddShader(MakeShaderWithPasses(TestPassSource("Always", "Off")), "Hidden/Internal-PrePassCollectShadows");
        SetManagerInContext(kScriptMapperSlot, m_Mapper);
        // The collection reads the camera's depth texture.
        GetShaderPassContext().properties.SetTextureWithExplicitSize(FastPropertyName::IndexOf("_CameraDepthTexture"),
                                                                     TextureID(77), 64, 64, 1.0f / 64, 1.0f / 64);
    }
    // The depth texture sits in the shared shader context and the managers in context slots, so
    // both are reset by hand. The slots are emptied before the base fixture tears down, so that
    // they do not keep pointers to destroyed objects.
    void TearDown() override
    {
        GetShaderPassContext().properties.SetTextureWithExplicitSize(FastPropertyName::IndexOf("_CameraDepthTexture"),
                                                                     TextureID(0), 1, 1, 1.0f, 1.0f);
        SetManagerInContext(kScriptMapperSlot, nullptr);
        SetManagerInContext(kGraphicsSettingsSlot, nullptr);
        ForwardShadowTest::TearDown();
    }
    // The loop as the deferred pass leaves it for its lights, with the
    // camera's cache; the bounds of every visible receiver.
    MinMaxAABB PrepareDeferredLoop(CameraShadowMapCache& cache)
    {
        m_Loop->cullResults = m_Results.get();
        m_Loop->shadowCache = &cache;
        m_Loop->worldToCamera = m_Camera->GetWorldToViewMatrix();
        MinMaxAABB receivers;
        for (const VisibleNode& node : m_Results->nodes)
        {
            receivers.Encapsulate(node.worldAABB.GetMin());
            receivers.Encapsulate(node.worldAABB.GetMax());
        }
        return receivers;
    }
    GraphicsSettings* m_Settings = nullptr;
    ScriptMapper* m_Mapper = nullptr;
};

TEST_F(ForwardShadowHandOffTest, TheDeferredSunsCollectedShadowReachesTheForwardLeftOvers)
{
    Light* sun = CullCastingReceiversUnderSun();
    CameraShadowMapCache cache;
    const MinMaxAABB receivers = PrepareDeferredLoop(cache);

    DeferredLightShadow shadow;
    ASSERT_TRUE(RenderDeferredLightShadow(*m_Loop, m_Results->activeLights.lights[0], receivers, true, shadow));
    ASSERT_TRUE(shadow.screenSpace);
    ASSERT_NE(nullptr, shadow.texture);
    EXPECT_STREQ("Screenspace ShadowMap", shadow.texture->GetName());
    // The flag is true although the texture was drawn just now: it tells who owns the texture, not
    // whether any drawing took place.
    EXPECT_TRUE(shadow.fromCache) << "the cache owns the collected texture";
    const ShadowMapData* record = cache.Find(sun->GetLightData().instanceID);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(shadow.texture, record->shadowMap);
    EXPECT_TRUE(IsScreenSpaceCameraShadow(*record));
    // Two temporary textures were in use during the collection, the map and the collected one; the
    // one that remains is held by the cache.
    EXPECT_EQ(1u, GetTempRenderTextureManager().GetTakenCount()) << "the map went back after the collection";

    // The left-overs: no map drawn, the receivers draw with the collected texture.
    g_DrawOrder.clear();
    m_Results->renderingPath = 1;
    DoRenderLoop(*m_Loop, 1, *m_Results, &cache, false);
    EXPECT_EQ((std::vector<std::string>{"Box/2", "Floor/2"}), g_DrawOrder);
    // The global property sheet is where the receivers' passes find the shadow texture, so the
    // binding is checked there after the pass.
    const ShaderPropertySheet& globals = GetShaderPassContext().properties;
    const int bound = globals.FindTexture(FastPropertyName::IndexOf("_ShadowMapTexture"));
    ASSERT_GE(bound, 0);
    EXPECT_EQ(shadow.texture->GetTextureID(), globals.GetTextureRecord(bound).textureID);
    EXPECT_EQ(1u, GetTempRenderTextureManager().GetTakenCount()) << "the forward pass gives back nothing the cache holds";

    // The deferred pass of a later camera pass takes the entry as it is.
    DeferredLightShadow again;
    m_Loop->cullResults = m_Results.get();
    m_Loop->shadowCache = &cache;
    ASSERT_TRUE(RenderDeferredLightShadow(*m_Loop, m_Results->activeLights.lights[0], receivers, true, again));
    EXPECT_TRUE(again.fromCache);
    EXPECT_TRUE(again.screenSpace);
    EXPECT_EQ(shadow.texture, again.texture);
    cache.Clear([](Object* texture) {
        GetTempRenderTextureManager().ReleaseTempBuffer(static_cast<RenderTexture*>(texture));
    });
    m_Loop->shadowCache = nullptr;
    EXPECT_EQ(0u, GetTempRenderTextureManager().GetTakenCount());
}

// The collection keeps one material across frames; a reset that destroys
// every object (an unload, a new scene) must leave it making a new one, not
// drawing with the destroyed one.
TEST_F(ForwardShadowHandOffTest, CollectionAfterItsMaterialWasDestroyedMakesANewOne)
{
    for (int round = 0; round < 2; ++round)
    {
        if (round == 1)
        {
            // Calling both by hand keeps them paired. The framework runs SetUp before the body and
            // TearDown after it, so the whole sequence is SetUp, TearDown, SetUp, TearDown.
            TearDown(); // destroys the objects the first round made
            SetUp();
        }
        CullCastingReceiversUnderSun();
        CameraShadowMapCache cache;
        const MinMaxAABB receivers = PrepareDeferredLoop(cache);
        DeferredLightShadow shadow;
        ASSERT_TRUE(RenderDeferredLightShadow(*m_Loop, m_Results->activeLights.lights[0], receivers, true, shadow))
            << "round " << round;
        EXPECT_TRUE(shadow.screenSpace) << "round " << round;
        // Emptying the cache inside the round returns the texture while its pool exists, as the
        // next round starts by destroying that pool.
        cache.Clear([](Object* texture) {
            GetTempRenderTextureManager().ReleaseTempBuffer(static_cast<RenderTexture*>(texture));
        });
        m_Loop->shadowCache = nullptr;
    }
}

// What a receiver drew with in one draw: its cull mode (tells the passes
// apart) and the shadow state the pass was applied under.
struct ShadowAddDrawSeen
{
    std::string name;
    int cullMode;
    bool depth, cube, off;
    bool mapBound;
    Vector4f positionRange;
};
std::vector<ShadowAddDrawSeen> g_ShadowAddDraws;

class ShadowAddRecordingRenderer : public RenderLoopTestRenderer
{
public:
    explicit ShadowAddRecordingRenderer(const char* name) : RenderLoopTestRenderer(name) {}
    void Render(int subsetIndex, const ChannelAssigns& channels) override
    {
        // The base call goes first: it appends the entry to g_LoggedDraws whose cull mode is read
        // back below.
        RenderLoopTestRenderer::Render(subsetIndex, channels);
        const ShaderPassContext& context = GetShaderPassContext();
        static const int32_t mapName = FastPropertyName::IndexOf("_ShadowMapTexture");
        const int offset = context.properties.FindTexture(mapName);
        // The map counts as bound when the sheet has an entry with a non-zero texture id. The
        // offset is tested first, so a missing entry, reported as a negative offset, is not used
        // to fetch a record.
        g_ShadowAddDraws.push_back(ShadowAddDrawSeen{
            name, g_LoggedDraws.back().cullMode, context.keywords.IsEnabled(GetShadowKeyword(kShadowKeywordDepth)),
            context.keywords.IsEnabled(GetShadowKeyword(kShadowKeywordCube)),
            context.keywords.IsEnabled(GetShadowKeyword(kShadowKeywordOff)),
            offset >= 0 && context.properties.GetTextureRecord(offset).textureID != 0,
            BuiltinVectorValue("_LightPositionRange")});
    }
};

// A spot or point lamp over a casting box and a floor, lighting both through
// their additive pass (a sun without shadows is the main light).
class ForwardAddShadowTest : public ForwardShadowTest
{
protected:
    void SetUp() override
    {
        ForwardShadowTest::SetUp();
        GraphicsCapabilities& caps = GetGraphicsCapabilities();
        caps.maxCubeMapSize = 1024;
        caps.supportsRenderTextureFormat[14] = true; // one 32-bit float channel: the point cube
        m_Build = static_cast<BuildSettings*>(ProduceObject(kClassBuildSettings, 0, kMemBaseObject, kCreateObjectDefault));
        // The settings start from their defaults; each case then sets hasLocalLightShadows on this
        // same object before it renders.
        m_Build->ResetToDefaults();
        SetManagerInContext(kBuildSettingsSlot, m_Build);
        g_ShadowAddDraws.clear();
    }
    void TearDown() override
    {
        // Shadows and lights are dropped while the build settings are still in place. The base
        // TearDown releases the shadows again, by then with the light list empty.
        ReleaseCameraShadows(*m_Results);
        m_Results->activeLights.Clear();
        SetManagerInContext(kBuildSettingsSlot, nullptr);
        ForwardShadowTest::TearDown();
    }
    BuildSettings* m_Build = nullptr;
    Light* MakeLamp(int type)
    {
        // The lamp hangs at y = 4 and points down. The floor at y = -1 is 5 units away, half of
        // the range of 10, and the box at y = 1 is 3 units away, so both are lit.
        Light* light = MakeTestLight("Lamp", type, kLightShadowsHard, Vector3f(0, 4, 5), Vector3f(90.0f, 0.0f, 0.0f));
        light->SetRange(10.0f);
        light->SetSpotAngle(100.0f);
        return light;
    }
    void AddReceiver(const char* name, const Vector3f& position, Material* material)
    {
        m_Renderers.push_back(std::make_unique<ShadowAddRecordingRenderer>(name));
        m_Renderers.back()->materials.push_back(material->GetInstanceID());
        m_Renderers.back()->Place(position, Vector3f(0.5f, 0.5f, 0.5f));
        m_Positions.push_back(position);
    }
};

// Case by case: the lamp's type, whether the additive pass handles shadows
// and whether the build has local-light shadows; a shadowed lamp draws its
// map with the caster pass (culling front) before the receivers, and their
// additive draws (culling off) see its map and keyword, reset afterwards.
TEST_F(ForwardAddShadowTest, AdditiveLampsShadowTheirReceiversWhenThePassAndTheBuildAllowIt)
{
    struct Case
    {
        const char* what;
        int lampType;
        bool passHandlesShadows;
        bool buildHasLocalShadows;
        bool shadowed;
    };
    const Case cases[] = {
        {"spot: depth map", kLightSpot, true, true, true},
        {"point: cube map", kLightPoint, true, true, true},
        {"additive pass without shadow support", kLightSpot, false, true, false},
        {"build without local-light shadows", kLightPoint, true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string add = TestPassSource("ForwardAdd", "Off");
        // Edits the shader text: the brace that closes the tags in front of Cull is replaced by
        // the extra tag and a new brace. The source must contain that brace followed by a space
        // and Cull, since replace throws when find returns npos.
        if (c.passHandlesShadows)
            add.replace(add.find("} Cull"), 1, "\"ShadowSupport\" = \"true\" } ");
        Material* lit = MakeMaterial(MakeShaderWithPasses(TestPassSource("ForwardBase", "Back") + add +
                                                          TestPassSource("ShadowCaster", "Front")));
        // The fixture lives through all the cases, so the receivers of the previous case are
        // dropped before new ones with this case's material are added.
        m_Renderers.clear();
        m_Positions.clear();
        AddReceiver("Box", Vector3f(0, 1, 5), lit);
        AddReceiver("Floor", Vector3f(0, -1, 5), lit);
        m_Build->hasLocalLightShadows = c.buildHasLocalShadows;
        Light* lamp = MakeLamp(c.lampType);
        CullWithSun(MakeSun(kLightShadowsNone), lamp);
        ASSERT_EQ(1, GetLastCameraShadowReport().shadowedLights) << "the lamp's casters are culled either way";

        g_DrawOrder.clear();
        g_ShadowAddDraws.clear();
        Run();
        // Both lie below the lamp: in the spot's view, and in the point's -y face only.
        const size_t casterDraws = c.shadowed ? 2u : 0u;
        // The map takes two draws, one per receiver. Both receivers then draw their base and
        // additive passes, 2 * 2 = 4, so a shadowed case logs 6 draws and an unshadowed one 4.
        ASSERT_EQ(casterDraws + 4u, g_DrawOrder.size());
        for (size_t i = 0; i < casterDraws; ++i)
            EXPECT_EQ("/1", g_DrawOrder[i].substr(g_DrawOrder[i].size() - 2)) << g_DrawOrder[i];
        int additive = 0;
        for (const ShadowAddDrawSeen& draw : g_ShadowAddDraws)
        {
            if (draw.cullMode == 1)
                continue; // into the map
            SCOPED_TRACE(draw.name + "/" + std::to_string(draw.cullMode));
            // The additive pass has Cull Off, logged as 0, and the base pass Cull Back, logged as
            // 2.
            const bool inAdd = draw.cullMode == 0;
            additive += inAdd ? 1 : 0;
            const bool expectShadow = inAdd && c.shadowed;
            // Exactly one of the three keywords is expected per draw. For the shadowed spot an
            // additive draw needs depth on with cube and off cleared, while its base draw needs
            // off alone.
            EXPECT_EQ(expectShadow && c.lampType == kLightSpot, draw.depth);
            EXPECT_EQ(expectShadow && c.lampType == kLightPoint, draw.cube);
            EXPECT_EQ(!expectShadow, draw.off) << "the base pass and unshadowed lamps draw with shadows off";
            if (expectShadow)
            {
                EXPECT_TRUE(draw.mapBound);
            }
            if (expectShadow && c.lampType == kLightPoint)
                ExpectVectorNear(Vector4f(0, 4, 5, 0.1f), draw.positionRange, "the point light's position and 1 / range");
        }
        // The count keeps a case from passing because no additive draw was recorded: both
        // receivers need one, with or without a shadow.
        EXPECT_EQ(2, additive);
        EXPECT_TRUE(GetShaderPassContext().keywords.IsEnabled(GetShadowKeyword(kShadowKeywordOff)));
        EXPECT_EQ(0u, GetTempRenderTextureManager().GetTakenCount()) << "the lamp's map goes back";
        ReleaseCameraShadows(*m_Results);
        m_Results->activeLights.Clear();
    }
}

TEST_F(ShadowTargetTest, CollectionFillsAScreenSizedTextureBetweenEventsTwoAndThree)
{
    // Events 2 and 3 report themselves too.
    SharedLightData data;
    data.type = kLightDirectional;
    data.instanceID = 321;
    data.shadowType = kLightShadowsHard;
    for (int event : {2, 3})
    {
        CommandBufferTestWriter writer;
        writer.RunPluginCallback(&ShadowTargetEventObserver, event);
        RenderingCommandBuffer* buffer = new RenderingCommandBuffer("Collection event");
        buffer->SetData(writer.bytes.data(), writer.bytes.size());
        GetLightCommandBuffers(data.instanceID).Add(event, *buffer);
        buffer->Release();
    }
    ActiveLight light;
    // ActiveLight refers to the light's data by pointer, so data has to stay alive until the
    // collection is done.
    light.lightData = &data;
    light.type = kLightDirectional;

    // The map comes from the pool and is not drawn into; this test checks the collection's target,
    // events, keywords and ownership, not the shadow values.
    RenderTexture* map = GetTempRenderTextureManager().GetTempBuffer(64, 64, kDepthFormat16, kRTFormatShadowMap, 0,
                                                                     kRTReadWriteDefault, 1);
    ASSERT_NE(nullptr, map);
    Device().ClearCalls();
    ShaderKeywordSet& keywords = GetShaderPassContext().keywords;
    // Starts with the shadow keywords disabled, so the screen keyword found on below was enabled
    // by the collection.
    DisableShadowKeywords(keywords);
    RenderTexture* collected = CollectScreenSpaceShadows(*m_Camera, light, map, kLightShadowsHard, false);
    ASSERT_NE(nullptr, collected);
    EXPECT_STREQ("Screenspace ShadowMap", collected->GetName());
    EXPECT_EQ(int(m_Camera->GetPixelRect().width), collected->GetWidth());
    EXPECT_EQ(int(m_Camera->GetPixelRect().height), collected->GetHeight());
    const FakeGfxCall* clear = Device().FindLastCall("Clear");
    ASSERT_NE(nullptr, clear);
    // args[0] holds the clear flags, so elements 1 to 4 are the clear colour: red 1, green 0, blue
    // 1, alpha 0.
    EXPECT_EQ((std::vector<double>{1, 0, 1, 0}), std::vector<double>(clear->args.begin() + 1, clear->args.begin() + 5));
    ASSERT_EQ(2u, g_ShadowTargetEvents.size());
    EXPECT_EQ(2, g_ShadowTargetEvents[0].event);
    EXPECT_EQ(3, g_ShadowTargetEvents[1].event);
    // Receivers now sample the collected texture.
    EXPECT_TRUE(keywords.IsEnabled(GetShadowKeyword(kShadowKeywordScreen)));
    EXPECT_FALSE(keywords.IsEnabled(GetShadowKeyword(kShadowKeywordDepth)));
    EXPECT_FALSE(keywords.IsEnabled(GetShadowKeyword(kShadowKeywordOff)));
    // The map went back to the pool; the collected texture is the caller's.
    EXPECT_EQ(1u, GetTempRenderTextureManager().GetTakenCount());
    GiveBack(collected);
}
}
