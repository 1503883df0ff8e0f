#include "Runtime/Meshes/Tests/RendererTestSupport.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"

namespace
{
template<EngineMessage& Message>
void RecordProbeMessage(Object* receiver, int, MessageData&)
{
    MessageProbe& probe = *static_cast<MessageProbe*>(receiver);
    ProbeMessages().push_back(std::string(Message.name) + " " + probe.GetName());
    if (ProbeAction())
        ProbeAction()(Message.name, probe);
}

void InitializeTestClasses()
{
    RegisterClass(kClassTestRenderer, kClassRenderer, "TestRenderer", int32_t(sizeof(TestRenderer)),
                  &ProduceObjectOfClass<TestRenderer>, false);
    RegisterClass(kClassMessageProbe, kClassComponent, "MessageProbe", int32_t(sizeof(MessageProbe)),
                  &ProduceObjectOfClass<MessageProbe>, false);
}

void PostInitializeTestClasses()
{
    RegisterMessageHandler(kClassMessageProbe, kOnBecameVisible, &RecordProbeMessage<kOnBecameVisible>);
    RegisterMessageHandler(kClassMessageProbe, kOnBecameInvisible, &RecordProbeMessage<kOnBecameInvisible>);
    RegisterMessageHandler(kClassMessageProbe, kOnWillRenderObject, &RecordProbeMessage<kOnWillRenderObject>);
    RegisterMessageHandler(kClassMessageProbe, kOnPreCull, &RecordProbeMessage<kOnPreCull>);
}

void UpdatePending(bool includeDeferred)
{
    Renderer::UpdatePendingRenderers(includeDeferred);
}
}

std::vector<std::string>& ProbeMessages()
{
    static std::vector<std::string> messages;
    return messages;
}

size_t CountProbeMessages(const std::string& line)
{
    return size_t(std::count(ProbeMessages().begin(), ProbeMessages().end(), line));
}

std::function<void(const char*, MessageProbe&)>& ProbeAction()
{
    static std::function<void(const char*, MessageProbe&)> action;
    return action;
}

void RendererTest::RegisterMoreClassCallbacks()
{
    RegisterRendererClassCallbacks();
    RegisterClassCallbacks(kClassTestRenderer, &InitializeTestClasses, &PostInitializeTestClasses, nullptr, nullptr);
}

void RendererTest::SetUp()
{
    CameraTest::SetUp();
    ProbeMessages().clear();
    ProbeAction() = nullptr;
    InitializeIntermediateRendererPools();
    InitializeRendererScene();
    RenderManagerHooks hooks = {};
    hooks.updatePendingRenderers = &UpdatePending;
    SetRenderManagerHooks(&hooks);
}

void RendererTest::TearDown()
{
    ProbeAction() = nullptr;
    SetCullSceneFunction(nullptr);
    CleanupRendererScene();
    CleanupIntermediateRendererPools();
    CameraTest::TearDown();
}

TestRenderer* RendererTest::MakeRenderer(const char* name, const Vector3f& position, bool update)
{
    GameObject* gameObject = CreateGameObject(name, "Transform", nullptr);
    gameObject->GetTransformComponent()->SetPosition(position);
    AddComponentsByName(gameObject, "TestRenderer", nullptr);
    TestRenderer* renderer = static_cast<TestRenderer*>(gameObject->FindComponentExactClassID(kClassTestRenderer));
    renderer->Reset();
    if (update)
        Renderer::UpdatePendingRenderers(true);
    return renderer;
}

MessageProbe* RendererTest::AddProbe(Component& component, bool wantsWillRenderObject)
{
    GameObject& gameObject = component.GetGameObject();
    AddComponentsByName(&gameObject, "MessageProbe", nullptr);
    MessageProbe* probe = static_cast<MessageProbe*>(gameObject.FindComponentExactClassID(kClassMessageProbe));
    probe->wantsWillRenderObject = wantsWillRenderObject;
    gameObject.RefreshNotificationMask();
    return probe;
}

void RendererTest::CullFrame(std::initializer_list<Camera*> cameras)
{
    GetRendererScene().NotifyInvisible();
    for (Camera* camera : cameras)
    {
        CullResults results;
        camera->Cull(results);
        GetRendererScene().ApplyPendingRemovals();
    }
}
