// The GUI layer on a camera: pending element changes, back-to-front drawing
// with sRGB writing off, the hit test's edges, layers and depth order, and
// the element node pool's end in the static clean-ups.
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/RenderLoops/GUILayer.h"

namespace
{
class GUILayerTestElement : public GUILayerElement
{
public:
    GUILayerTestElement(InstanceID inID, Rectf inRect, float inDepth, int inLayer = 0)
        : id(inID), rect(inRect), depth(inDepth), layer(inLayer)
    {
    }
    int GetGUIElementLayer() const override { return layer; }
    float GetGUIElementDepth() const override { return depth; }
    void DrawGUIElement(const Rectf&) override;
    // Ignores the rectangle passed in, so a test states positions directly in the coordinates it
    // gives to HitTest.
    Rectf GetGUIElementScreenRect(const Rectf&) override { return rect; }

    InstanceID id;
    Rectf rect;
    float depth;
    int layer;
};

// Holds plain pointers; the fixture's m_Owned owns the elements.
std::map<InstanceID, GUILayerTestElement*> g_Elements;
std::vector<InstanceID> g_Drawn;
std::vector<bool> g_SRGBWhileDrawing;

void GUILayerTestElement::DrawGUIElement(const Rectf&)
{
    g_Drawn.push_back(id);
    // Sampled during the draw because the layer puts the earlier state back afterwards, where a
    // later check could not see the change.
    g_SRGBWhileDrawing.push_back(GetGfxDevice().GetSRGBWrite());
}

GUILayerElement* ResolveTestElement(InstanceID id)
{
    auto found = g_Elements.find(id);
    return found == g_Elements.end() ? nullptr : found->second;
}

class GUILayerTest : public CameraTest
{
protected:
    void RegisterMoreClassCallbacks() override { RegisterGUILayerClass(); }
    void SetUp() override
    {
        CameraTest::SetUp();
        g_Elements.clear();
        g_Drawn.clear();
        g_SRGBWhileDrawing.clear();
        m_Camera = MakeCamera("Main");
        AddComponentsByName(&m_Camera->GetGameObject(), "GUILayer", nullptr);
        m_Layer = static_cast<GUILayer*>(m_Camera->GetGameObject().FindComponentDerivedFrom(kClassGUILayer));
        ASSERT_NE(m_Layer, nullptr);
        // Registry() dereferences this pointer unchecked, so a null must end SetUp here.
        ASSERT_NE(GetGUILayerElementRegistry(), nullptr);
        Registry().SetResolver(&ResolveTestElement);
    }
    void TearDown() override
    {
        // Emptied while m_Owned still keeps the elements alive, so from here on the resolver
        // answers null instead of a pointer that is about to dangle.
        g_Elements.clear();
        CameraTest::TearDown();
    }
    GUILayerElementRegistry& Registry() { return *GetGUILayerElementRegistry(); }
    // The map entry is made before the ID is registered, so the resolver can find it from then on.
    // The returned reference survives later calls, as growing m_Owned moves the unique_ptrs and
    // not the elements.
    GUILayerTestElement& Add(InstanceID id, Rectf rect, float depth, int layer = 0)
    {
        m_Owned.push_back(std::make_unique<GUILayerTestElement>(id, rect, depth, layer));
        g_Elements[id] = m_Owned.back().get();
        Registry().Add(id);
        return *m_Owned.back();
    }
    int SRGBCalls() { return m_Device->Get().CountCalls("SetSRGBWrite"); }

    Camera* m_Camera = nullptr;
    GUILayer* m_Layer = nullptr;
    std::vector<std::unique_ptr<GUILayerTestElement>> m_Owned;
};

TEST_F(GUILayerTest, HitTestEdgesLayersViewportAndDepth)
{
    Add(1, Rectf(100, 100, 50, 50), 0.0f);
    Add(2, Rectf(0, 0, 800, 600), 9.0f, 2);     // layer 2: drawn, never hit
    Add(3, Rectf(300, 300, 50, 50), 5.0f);
    Add(4, Rectf(300, 300, 50, 50), 5.0f);      // equal depth: the lower ID stays
    Add(5, Rectf(340, 340, 50, 50), 7.0f);      // in front where it overlaps
    Add(6, Rectf(0, 0, 800, 600), -10.0f);      // behind everything
    // Drawing applies queued changes itself, but this test never draws, so it must do so before
    // the first hit test.
    Registry().ApplyPendingChanges();
    struct Case
    {
        float x, y;
        InstanceID expected;
    };
    // At 345,345 elements 3 and 4 (300 to 350), 5 (340 to 390) and 6 all contain the point, and 5
    // wins with depth 7. At 150,120 element 1 has just ended, so the hit falls through to 6.
    const Case cases[] = {
        {100.0f, 100.0f, 1}, // left and top edges hit
        {149.5f, 149.5f, 1},
        {150.0f, 120.0f, 6}, // the right edge does not
        {120.0f, 150.0f, 6}, // nor the bottom edge
        {310.0f, 310.0f, 3},
        {345.0f, 345.0f, 5},
        {700.0f, 500.0f, 6},
    };
    for (const Case& c : cases)
    {
        GUILayerElement* hit = m_Layer->HitTest(c.x, c.y);
        ASSERT_NE(hit, nullptr) << c.x << "," << c.y;
        EXPECT_EQ(static_cast<GUILayerTestElement*>(hit)->id, c.expected) << c.x << "," << c.y;
    }
    // Outside the camera's viewport nothing is hit, though element 6 covers it.
    m_Camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.5f, 1.0f));
    // Element 6 still spans x = 600, so this null comes from the halved viewport; x = -1 lies left
    // of its rectangle as well.
    EXPECT_EQ(m_Layer->HitTest(600.0f, 100.0f), nullptr);
    EXPECT_EQ(m_Layer->HitTest(-1.0f, 100.0f), nullptr);
}

TEST_F(GUILayerTest, DrawingAppliesPendingChangesAndDrawsBackToFrontWithSRGBOff)
{
    Add(1, Rectf(), 3.0f);
    Add(2, Rectf(), -1.0f, 2); // layer 2 is drawn while the mask allows it
    Add(3, Rectf(), 1.0f, 5);
    Add(4, Rectf(), 0.0f);
    // Removed while its addition is still pending, so it must never be drawn.
    Registry().Remove(4);
    m_Camera->SetCullingMask(~0u & ~(1u << 5));
    GetGfxDevice().SetSRGBWrite(true);
    m_Layer->RenderGUILayer();
    // Depth -1 comes before depth 3; element 3 is left out by the cleared mask bit 5.
    EXPECT_EQ(g_Drawn, (std::vector<InstanceID>{2, 1}));
    EXPECT_EQ(g_SRGBWhileDrawing, (std::vector<bool>{false, false}));
    EXPECT_TRUE(GetGfxDevice().GetSRGBWrite());
    // Elements 1, 2 and 3 remain: the culling mask hides an element without unregistering it.
    EXPECT_EQ(Registry().GetElements().size(), 3u);
}

TEST_F(GUILayerTest, EmptyRegistryDrawsNothingAndLeavesSRGBAlone)
{
    Add(1, Rectf(), 0.0f);
    Registry().Remove(1);
    // The device's call log is cumulative, so only the difference across the render counts.
    const int before = SRGBCalls();
    GetCameraRenderingServices().renderGUILayer(*m_Camera);
    EXPECT_TRUE(g_Drawn.empty());
    EXPECT_EQ(SRGBCalls(), before);
}

TEST_F(GUILayerTest, CameraHookDrawsOnlyAnEnabledLayer)
{
    ASSERT_NE(GetCameraRenderingServices().renderGUILayer, nullptr);
    Add(1, Rectf(), 0.0f);
    m_Layer->SetEnabled(false);
    GetCameraRenderingServices().renderGUILayer(*m_Camera);
    EXPECT_TRUE(g_Drawn.empty());
    m_Layer->SetEnabled(true);
    GetCameraRenderingServices().renderGUILayer(*m_Camera);
    // The log is not cleared between the two renders, so a single entry also shows that the
    // disabled layer drew nothing.
    EXPECT_EQ(g_Drawn, (std::vector<InstanceID>{1}));
}
}

// The node pool goes to the process-wide pool registry: the static clean-ups
// free its chunks, and the next use makes a fresh pool.
namespace
{
// Each failing stage returns its own number, which becomes the child's exit code; 0 means all
// stages passed.
int RunNodePoolThroughStaticCleanups()
{
    MemoryManager::ThreadInitialize();
    RunStaticInitializers();
    void* block = GetGUIElementNodePool().Allocate();
    if (block == nullptr || GetMemoryManager().GetAllocatorContainingPtr(block) == nullptr)
        return 1;
    GetGUIElementNodePool().Deallocate(block);
    RunStaticCleanups();
    // The block is gone by now; its address serves only as a lookup key and must not be
    // dereferenced.
    if (GetMemoryManager().GetAllocatorContainingPtr(block) != nullptr)
        return 2;
    PoolAllocator& fresh = GetGUIElementNodePool();
    // The chunk count is read first, because Allocate would itself give an empty pool a chunk.
    if (fresh.GetChunkCount() != 0 || fresh.Allocate() == nullptr)
        return 3;
    return 0;
}
}

TEST(GUILayerNodePool, StaticCleanupsFreeThePoolAndTheNextUseMakesANewOne)
{
    // This style runs the test binary afresh for the child, so the static initializers and
    // clean-ups do not touch the state of the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunNodePoolThroughStaticCleanups()), testing::ExitedWithCode(0), "");
}
