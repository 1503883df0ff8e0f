// The DrawRenderer command on a renderer component of the scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/RenderLoops/RenderingCommandBuffer.h"
#include "Runtime/RenderLoops/Tests/Support/CommandBufferTestWriter.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"

namespace
{
enum : ClassID
{
    // Must differ from every registered class ID, as MakeSceneRenderer finds the component by this
    // exact value.
    kClassCommandBufferDrawnRenderer = 319, // no engine class uses it
};

// One entry for each Render call, holding the device state at that moment, so a test can check
// what the command set up before it called the renderer.
struct CommandBufferRendererDraw
{
    int subset;
    // Is -1 when the device had no raster state at the draw, which keeps that case apart from cull
    // mode 0.
    int cullMode;
    Vector3f position;
};
// Global because the renderer is made through the class registry and has no link to the fixture.
// It grows across draws, so SetUp and the pass loop empty it.
std::vector<CommandBufferRendererDraw> g_RendererDraws;

// A renderer that issues no draw of its own: Render only notes the subset it was given and the
// state it finds on the device.
class CommandBufferDrawnRenderer final : public Renderer
{
public:
    static constexpr bool kIsAbstract = false;
    explicit CommandBufferDrawnRenderer(MemoryLabel label) : Renderer(label, kRendererTypeMesh) {}
    ClassID GetClassIDVirtual() const override { return kClassCommandBufferDrawnRenderer; }
    void Render(int subset, const ChannelAssigns&) override
    {
        // The cast is unchecked, so this class works only while the current device is a
        // FakeGfxDevice.
        FakeGfxDevice& device = static_cast<FakeGfxDevice&>(GetGfxDevice());
        const GfxRasterState* raster = device.GetCurrentRaster();
        g_RendererDraws.push_back(
            {subset, raster != nullptr ? raster->cullMode : -1, device.GetWorldMatrix().GetPosition()});
    }
    // A constant box, since there is no mesh to measure.
    void UpdateLocalAABB() override { m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)); }
};

void InitializeDrawnRendererClass()
{
    // MakeSceneRenderer adds the component by this name, so the two strings must stay equal.
    RegisterClass(kClassCommandBufferDrawnRenderer, kClassRenderer, "CommandBufferDrawnRenderer",
                  int32_t(sizeof(CommandBufferDrawnRenderer)), &ProduceObjectOfClass<CommandBufferDrawnRenderer>,
                  false);
}

class CommandBufferDrawRendererTest : public RenderLoopTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        // The inherited registrations are kept by calling the base first; the test class then
        // comes after the renderer classes, as it names kClassRenderer as its parent.
        RenderLoopTest::RegisterMoreClassCallbacks();
        RegisterRendererClassCallbacks();
        RegisterClassCallbacks(kClassCommandBufferDrawnRenderer, &InitializeDrawnRendererClass, nullptr, nullptr,
                               nullptr);
    }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        // Errors are logged once per distinct text. A text left in the history by an earlier test
        // would be held back and the exact counts below would fail.
        ClearLogMessageOnceHistory();
        g_RendererDraws.clear();
    }
    // Builds the object with only a transform, places it, then adds the renderer by name. The
    // static_cast rests on the lookup by exact class ID, which cannot return a component of
    // another class.
    CommandBufferDrawnRenderer* MakeSceneRenderer(const Vector3f& position)
    {
        GameObject* gameObject = CreateGameObject("Drawn", "Transform", nullptr);
        gameObject->GetTransformComponent()->SetPosition(position);
        AddComponentsByName(gameObject, "CommandBufferDrawnRenderer", nullptr);
        auto* renderer = static_cast<CommandBufferDrawnRenderer*>(
            gameObject->FindComponentExactClassID(kClassCommandBufferDrawnRenderer));
        renderer->Reset();
        return renderer;
    }
    // Executes the buffer directly, without a camera hook. The buffer starts with one reference,
    // which the Release at the end gives up.
    void Run(const CommandBufferTestWriter& writer)
    {
        RenderingCommandBuffer* buffer = new RenderingCommandBuffer("Renderers");
        buffer->SetData(writer.bytes.data(), writer.bytes.size());
        buffer->Execute(GetShaderPassContext());
        buffer->Release();
    }
};

// The two passes differ only in their cull setting, so the recorded cull mode tells which pass was
// applied: 1 for "Front", 0 for "Off".
TEST_F(CommandBufferDrawRendererTest, DrawsTheSelectedPassesAtTheRenderersCurrentPlace)
{
    Material* material =
        MakeMaterial(MakeShaderWithPasses(TestPassSource(nullptr, "Front") + TestPassSource(nullptr, "Off")));
    CommandBufferDrawnRenderer* renderer = MakeSceneRenderer(Vector3f(1, 2, 3));
    // Moved after creation: the command refreshes the stale transform data.
    renderer->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(4, 5, 6));

    struct Case
    {
        // -1 draws with each pass of the material; 0 and above pick one pass by index.
        int16_t pass;
        std::vector<int> culls; // one draw per applied pass, in pass order
    };
    const Case cases[] = {{-1, {1, 0}}, {0, {1}}, {1, {0}}};
    for (const Case& c : cases)
    {
        // Without this the draws of the previous case would be counted again: case two would see
        // {1, 0, 1} and not {1}.
        g_RendererDraws.clear();
        CommandBufferTestWriter writer;
        // Subset 3 has no meaning to the test renderer; it only has to arrive in Render unchanged.
        writer.DrawRenderer(renderer->GetInstanceID(), material->GetInstanceID(), 3, c.pass);
        Run(writer);
        std::vector<int> culls;
        for (const CommandBufferRendererDraw& draw : g_RendererDraws)
        {
            culls.push_back(draw.cullMode);
            EXPECT_EQ(3, draw.subset);
            EXPECT_EQ(Vector3f(4, 5, 6), draw.position) << "pass " << c.pass;
        }
        EXPECT_EQ(c.culls, culls) << "pass " << c.pass;
    }
}

// Goes through the ways a draw can be refused: a pass out of range, no renderer, no material, and
// an ID of the wrong kind of object.
TEST_F(CommandBufferDrawRendererTest, InvalidPassOrMissingObjectsDrawNothing)
{
    Material* material = MakeMaterial(MakeShaderWithPasses(TestPassSource(nullptr)));
    CommandBufferDrawnRenderer* renderer = MakeSceneRenderer(Vector3f(0, 0, 0));
    LogCapture log;
    CommandBufferTestWriter writer;
    // The material has one pass, so 0 is the only valid index and 2 is out of range. The command
    // is written twice to show that the second error is held back.
    writer.DrawRenderer(renderer->GetInstanceID(), material->GetInstanceID(), 0, 2);
    writer.DrawRenderer(renderer->GetInstanceID(), material->GetInstanceID(), 0, 2);
    writer.DrawRenderer(0, material->GetInstanceID(), 0, 0);
    writer.DrawRenderer(renderer->GetInstanceID(), 0, 0, 0);
    // This ID does resolve, but to a material, so finding an object is not enough: its type has to
    // be checked before it is used as a renderer.
    writer.DrawRenderer(material->GetInstanceID(), material->GetInstanceID(), 0, 0);
    Run(writer);

    EXPECT_TRUE(g_RendererDraws.empty());
    EXPECT_EQ(1u, log.CountMessage("RenderingCommandBuffer: invalid pass index 2 in DrawRenderer"))
        << "an error once per distinct text";
    // A total of one shows that the missing and mistyped objects are skipped without a message.
    EXPECT_EQ(1u, log.GetCount());
}
}
