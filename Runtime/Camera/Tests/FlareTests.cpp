// Lens flares: visibility targets and fading per camera, slots, element
// quads, batching by texture and the 64-element limit of a flare.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// Drives the flare manager through replaced services and checks fading, slots, batching and the
// quads it writes. The fixture routes asset lookup, frame time, raycasts and pass setup to file
// globals, so a test steers the manager by assigning them and reads the number of draws from
// g_Passes. A camera has to be added to the manager before it has visibility values or draws
// flares. This struct lays out the raw bytes of a quad vertex as position, colour and texture
// coordinates, and has to match what WriteFlareElementQuad writes.
struct FlareVertexForTest
{
    Vector3f position;
    ColorRGBA32 color;
    float u, v;
};

// Assets by ID. An ID without an entry, such as 0, resolves to null. A map keeps its entries in
// place, so a resolved pointer stays good while further assets are added.
std::map<InstanceID, FlareAsset> g_Assets;
float g_Delta = 0.1f;
bool g_Blocked = false;
// Gets one entry for each setPass call, so its size is the number of draws.
std::vector<InstanceID> g_Passes;
// A render texture object takes the material's place; the tests need an object with an instance
// ID, not a working material.
Object* g_Material = nullptr;

class FlareTest : public CameraTest
{
protected:
    void RegisterMoreClassCallbacks() override { RegisterTexturesClassCallbacks(); }
    bool UsesRenderTextureStandIn() const override { return false; }
    void SetUp() override
    {
        CameraTest::SetUp();
        // The globals outlive a test, so they are put back here before the services that read them
        // are installed.
        g_Assets.clear();
        g_Delta = 0.1f;
        g_Blocked = false;
        g_Passes.clear();
        FlareServices& services = GetFlareServices();
        services.resolveFlare = [](InstanceID id) -> const FlareAsset* {
            auto it = g_Assets.find(id);
            return it != g_Assets.end() ? &it->second : nullptr;
        };
        services.getDeltaTime = [] { return g_Delta; };
        services.isGamePlaying = [] { return true; };
        // The ray's origin, direction, length and mask are ignored: g_Blocked alone decides
        // whether geometry hides a flare.
        services.raycast = [](const Vector3f&, const Vector3f&, float, uint32_t) { return g_Blocked; };
        g_Material = MakeRenderTexture();
        CameraRenderingServices& rendering = GetCameraRenderingServices();
        rendering.createMaterialForShader = [](const char*) { return g_Material; };
        rendering.setPass = [](InstanceID material, int, ShaderPassContext&, ChannelAssigns&) {
            g_Passes.push_back(material);
            return true;
        };
        m_Camera = MakeCamera("Camera");
        m_Camera->SetFar(100.0f);
    }
    void TearDown() override
    {
        // Drops the manager with its slots and cameras, so the next test starts from an empty one.
        // Resetting both service tables afterwards takes the lambdas out.
        CleanupFlareManager();
        GetFlareServices() = FlareServices{};
        GetCameraRenderingServices() = CameraRenderingServices{};
        CameraTest::TearDown();
    }
    // A flare in front of the camera (world +z is in view).
    int AddVisibleFlare(FlareManager& manager, InstanceID asset, const Vector3f& position = Vector3f(0, 0, 10))
    {
        const int slot = manager.AddFlare();
        // The last argument is the fade speed: 3.0 times the frame time of 0.1 gives a step of 0.3
        // per visibility update.
        manager.UpdateFlare(slot, asset, position, false, ColorRGBAf(1, 1, 1, 1), 1, 6, 1.0f, 3.0f);
        return slot;
    }
    FlareAsset& MakeAsset(InstanceID id, InstanceID texture, int elements)
    {
        // Creates the entry or overwrites the one with the same ID. The elements are all alike,
        // since these tests look at their number and texture.
        FlareAsset& asset = g_Assets[id];
        asset.texture = texture;
        asset.elements.assign(size_t(elements), FlareElement{0, 0.5f, 10.0f, ColorRGBAf(1, 1, 1, 1), true, false, false, true});
        return asset;
    }
    Camera* m_Camera = nullptr;
};

TEST_F(FlareTest, VisibilityTargetsAndFading)
{
    FlareManager& manager = GetFlareManager();
    // This gives the camera its visibility array; without it GetVisibility answers null, as for
    // the second camera at the end of the test.
    manager.AddCamera(*m_Camera);
    const int seen = AddVisibleFlare(manager, 0);
    // On the left edge of the screen: x = 0 exactly is outside (an
    // orthographic view of half size 5 maps world x = -5 to it).
    m_Camera->SetOrthographic(true);
    m_Camera->SetOrthographicSize(5.0f);
    m_Camera->SetAspect(1.0f);
    // The edge case means something only if the projection gives exactly 0, so the test stops here
    // if rounding puts the point elsewhere.
    ASSERT_EQ(m_Camera->WorldToViewportPoint(Vector3f(-5, 0, 10)).x, 0.0f);
    const int onEdge = AddVisibleFlare(manager, 0, Vector3f(-5, 0, 10));
    // SetUp puts the far plane at 100, so a distance of 500 is well beyond it.
    const int far = AddVisibleFlare(manager, 0, Vector3f(0, 0, 500));
    // Each update adds 0.1 x 3.0 = 0.3; the fourth would reach 1.2 and is held at 1.
    const float expected[] = {0.3f, 0.6f, 0.9f, 1.0f, 1.0f};
    for (float value : expected)
    {
        manager.UpdateVisibility(*m_Camera);
        const dynamic_array<float>& visibility = *manager.GetVisibility(*m_Camera);
        EXPECT_NEAR(visibility[size_t(seen)], value, 1e-5f);
        EXPECT_EQ(visibility[size_t(onEdge)], 0.0f);
        EXPECT_EQ(visibility[size_t(far)], 0.0f) << "beyond the far plane";
    }
    // Hidden behind geometry: half the step per frame.
    g_Blocked = true;
    manager.UpdateVisibility(*m_Camera);
    // Half of 0.3 is 0.15, so the value falls from 1.0 to 0.85.
    EXPECT_NEAR((*manager.GetVisibility(*m_Camera))[size_t(seen)], 0.85f, 1e-5f);

    // A camera without an array draws nothing and keeps none.
    Camera* other = MakeCamera("Other");
    manager.UpdateVisibility(*other);
    EXPECT_EQ(manager.GetVisibility(*other), nullptr);
}

TEST_F(FlareTest, FreedSlotIsReusedAtZero)
{
    FlareManager& manager = GetFlareManager();
    manager.AddCamera(*m_Camera);
    const int a = AddVisibleFlare(manager, 0);
    const int b = AddVisibleFlare(manager, 0);
    manager.UpdateVisibility(*m_Camera);
    // The slot has to be above zero first, or the zero after its reuse would prove nothing.
    EXPECT_GT((*manager.GetVisibility(*m_Camera))[size_t(a)], 0.0f);
    manager.DeleteFlare(a);
    EXPECT_EQ(manager.AddFlare(), a);
    EXPECT_EQ((*manager.GetVisibility(*m_Camera))[size_t(a)], 0.0f);
    // With no free slot left the next flare goes to the end: a and b are 0 and 1, so it gets 2.
    EXPECT_EQ(manager.AddFlare(), b + 1);
}

TEST_F(FlareTest, ConsecutiveFlaresOfOneTextureShareADraw)
{
    Object* t1 = MakeRenderTexture();
    Object* t2 = MakeRenderTexture();
    MakeAsset(1, t1->GetInstanceID(), 2);
    MakeAsset(2, t2->GetInstanceID(), 3);
    struct Case
    {
        std::vector<InstanceID> assets;
        size_t passes;
    };
    // Neighbours are merged but flares are not sorted by texture: 1, 2, 1 changes texture twice
    // and takes three draws, while 2, 1, 1 takes two.
    for (const Case& c : {Case{{1, 1}, 1}, Case{{1, 2, 1}, 3}, Case{{2, 1, 1}, 2}})
    {
        // Without a fresh manager the flares of earlier cases would still be there and be drawn
        // too. The camera has to be added again for the same reason.
        CleanupFlareManager();
        FlareManager& manager = GetFlareManager();
        manager.AddCamera(*m_Camera);
        for (InstanceID asset : c.assets)
            AddVisibleFlare(manager, asset);
        // RenderFlares takes no camera argument; it draws for the current camera of the render
        // manager.
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        g_Passes.clear();
        manager.RenderFlares();
        EXPECT_EQ(g_Passes.size(), c.passes);
    }
}

// A camera draws the flares after it rendered only when it has a flare
// layer and its culling used no replacement shader.
TEST_F(FlareTest, CamerasWithAFlareLayerDrawFlaresAfterRendering)
{
    Object* texture = MakeRenderTexture();
    MakeAsset(1, texture->GetInstanceID(), 2);
    FlareManager& manager = GetFlareManager();
    AddVisibleFlare(manager, 1);
    Camera* plain = MakeCamera("Plain");
    plain->SetFar(100.0f);
    // The camera joins after the flare was added and still has to draw it, so the order of
    // AddFlare and AddCamera does not matter.
    manager.AddCamera(*m_Camera);
    struct Case
    {
        const char* what;
        Camera* camera;
        bool replacement;
        size_t passes;
    };
    const Case cases[] = {
        {"flare layer", m_Camera, false, 1},
        {"no flare layer", plain, false, 0},
        {"replacement render", m_Camera, true, 0},
    };
    for (const Case& c : cases)
    {
        CullResults results;
        // No culling runs here, so the results are marked complete by hand before Render gets
        // them.
        results.isComplete = true;
        if (c.replacement)
            results.replacementShader = texture; // any object marks a replacement render
        g_Passes.clear();
        c.camera->Render(results, GetShaderPassContext(), kRenderFlagSetTarget);
        EXPECT_EQ(c.passes, g_Passes.size()) << c.what;
    }
    // Rendering must not give a camera a flare layer as a side effect.
    EXPECT_FALSE(HasFlareLayer(*plain));
}

TEST_F(FlareTest, LongAssetDrawsItsFirst64ElementsWithAWarning)
{
    Object* texture = MakeRenderTexture();
    MakeAsset(1, texture->GetInstanceID(), 70);
    FlareManager& manager = GetFlareManager();
    manager.AddCamera(*m_Camera);
    AddVisibleFlare(manager, 1);
    AddVisibleFlare(manager, 1);
    GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
    LogCapture log;
    manager.RenderFlares();
    // Each of the two flares warns for itself, though both use one asset. Their shared texture
    // still puts them into a single draw.
    EXPECT_EQ(log.CountContaining("more than 64 elements"), 2u);
    EXPECT_EQ(g_Passes.size(), 1u);
}

TEST(FlareQuad, ElementPlacementAndTextureRectangles)
{
    FlareQuadInput input = {Vector3f(2.0f, 1.0f, -10.0f), 1.0f, ColorRGBAf(1, 1, 1, 1), 0, 0.0f, 0.0f, false};
    FlareElement element = {0, 1.0f, 10.0f, ColorRGBAf(1, 1, 1, 1), false, false, false, false};
    FlareVertexForTest v[4];
    WriteFlareElementQuad(element, input, reinterpret_cast<uint8_t*>(v));
    // Position 1 sits on the screen centre: the quad is centred on (0, 0).
    EXPECT_FLOAT_EQ(v[0].position.x + v[2].position.x, 0.0f);
    // Corners 0 and 2 are opposite, so their sum is twice the centre. With position 1 the centre
    // moves the whole way from the flare to the screen centre: 1 + 1 x (0 - 1) = 0.
    EXPECT_FLOAT_EQ(v[0].position.y + v[2].position.y, 0.0f);
    EXPECT_EQ(v[0].position.z, -10.0f);
    // Half size = size x z x 0.01 = -1: corner A = (-1, -1).
    EXPECT_FLOAT_EQ(v[0].position.x, 1.0f);
    // Layout 0, image 0: u from 0 to 1, v from 0 to 0.5.
    EXPECT_EQ(v[0].u, 1.0f);
    EXPECT_EQ(v[1].u, 0.0f);
    // The image's v range of 0 to 0.5 comes out as 1 and 0.5 at these corners, because the quad
    // stores 1 - v.
    EXPECT_EQ(v[0].v, 1.0f);
    EXPECT_EQ(v[2].v, 0.5f);
    EXPECT_EQ(v[0].color.r, 255);

    struct Case
    {
        int layout, image;
        // Two u bounds followed by two v bounds. Layout 3 shows the order: image 3 of its two by
        // two grid is column 1, row 1, so both pairs are 0.5 to 1.
        float rect[4];
    };
    const Case cases[] = {
        {0, 3, {0.0f, 0.5f, 0.75f, 1.0f}},
        {1, 2, {0.0f, 0.5f, 0.75f, 1.0f}},
        {1, 4, {0.75f, 1.0f, 0.5f, 0.625f}},
        {3, 3, {0.5f, 1.0f, 0.5f, 1.0f}},
        {2, 0, {0.0f, 1.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        float rect[4];
        GetFlareImageRect(c.layout, c.image, 0.0f, 0.0f, rect);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(rect[i], c.rect[i]) << c.layout << " " << c.image << " " << i;
    }
}
} // namespace
