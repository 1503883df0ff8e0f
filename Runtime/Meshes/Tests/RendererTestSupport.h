#pragma once
// A concrete renderer with settable local bounds, a component that records
// the visibility and render messages of its game object, and a fixture with
// cameras, the renderer scene and both classes.
#include <string>
#include <vector>

#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/Meshes/Renderer.h"

enum : ClassID
{
    kClassTestRenderer = 315,
    kClassMessageProbe = 316,
};

class TestRenderer final : public Renderer
{
public:
    static constexpr bool kIsAbstract = false;
    explicit TestRenderer(MemoryLabel label) : Renderer(label, kRendererTypeMesh) {}
    ClassID GetClassIDVirtual() const override { return kClassTestRenderer; }
    void Render(int, const ChannelAssigns&) override {}
    void UpdateLocalAABB() override
    {
        ++localBoundsUpdates;
        m_LocalAABB = bounds;
    }

    AABB bounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f));
    int localBoundsUpdates = 0;
};

// Records "<message> <game object name>" for the messages it handles; may
// run an action on them.
class MessageProbe final : public Component
{
public:
    static constexpr bool kIsAbstract = false;
    explicit MessageProbe(MemoryLabel label) : Component(label) {}
    ClassID GetClassIDVirtual() const override { return kClassMessageProbe; }
    uint32_t GetNotificationMask() override { return wantsWillRenderObject ? 16u : 0u; }
    bool wantsWillRenderObject = false;
};

std::vector<std::string>& ProbeMessages();
size_t CountProbeMessages(const std::string& line);
// Called with the message name and the probe, after recording.
std::function<void(const char*, MessageProbe&)>& ProbeAction();

class RendererTest : public CameraTest
{
protected:
    void RegisterMoreClassCallbacks() override;
    void SetUp() override;
    void TearDown() override;

    // A renderer (with one material slot) on a new active game object at
    // position, registered in the scene unless told not to.
    TestRenderer* MakeRenderer(const char* name, const Vector3f& position, bool update = true);
    MessageProbe* AddProbe(Component& component, bool wantsWillRenderObject = false);
    // One rendered frame's visibility work for the cameras: ageing, then each
    // camera culled.
    void CullFrame(std::initializer_list<Camera*> cameras);
};
