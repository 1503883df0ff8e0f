#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"

#include <algorithm>
#include <cmath>

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_weld_joint.h>
#include <box2d/b2_world.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Physics2DWorld.h"
#include "Runtime/Serialize/SafeReadTransfer.h"

namespace
{
std::vector<std::string> gMessages;
std::function<void(Component&)> gOnMessage;

// A plain component whose game object's 2D messages are logged.
class ContactRecorder2D final : public Component
{
public:
    static constexpr bool kIsAbstract = false;
    explicit ContactRecorder2D(MemoryLabel label) : Component(label) {}
    ClassID GetClassIDVirtual() const override { return kClassContactRecorder2D; }
};

const char* NameOf(const Component* component)
{
    return component != nullptr && component->GetGameObjectPtr() != nullptr ? component->GetGameObject().GetName() : "-";
}

template<const EngineMessage& Message>
void RecordTrigger(Object* receiver, int, MessageData& data)
{
    gMessages.push_back(std::string(NameOf(static_cast<Component*>(receiver))) + ":" + Message.name + ":" +
                        NameOf(static_cast<Component*>(data.object)));
    if (gOnMessage)
        gOnMessage(*static_cast<Component*>(receiver));
}

template<const EngineMessage& Message>
void RecordCollision(Object* receiver, int, MessageData& data)
{
    const ContactRecord2D& record = *static_cast<const ContactRecord2D*>(data.pointer);
    const Collider2D* other = record.viewFromA ? record.colliderB : record.colliderA;
    gMessages.push_back(std::string(NameOf(static_cast<Component*>(receiver))) + ":" + Message.name + ":" + NameOf(other));
    if (gOnMessage)
        gOnMessage(*static_cast<Component*>(receiver));
}

}

std::vector<std::string>& Messages2D()
{
    return gMessages;
}

std::function<void(Component&)>& OnMessage2D()
{
    return gOnMessage;
}

void Physics2DTest::SetUp()
{
    BehaviourTest::SetUp();
    RegisterPhysics2DSettingsClassCallbacks();
    RegisterCollider2DClassCallbacks();
    InitializeAllClasses(); // Collider2D and the world
    RegisterPhysics2DTestClasses();
    RegisterClass(kClassContactRecorder2D, kClassComponent, "ContactRecorder2D", sizeof(ContactRecorder2D),
                  &ProduceObjectOfClass<ContactRecorder2D>, false);
    InitializeAllClasses(); // the derivation matrix with the test classes
    InitializeManagerContextClassIDs();
    RegisterCollider2DMessageHandlers();
    RegisterMessageHandler(kClassContactRecorder2D, kOnTriggerEnter2D, &RecordTrigger<kOnTriggerEnter2D>, kClassCollider2D);
    RegisterMessageHandler(kClassContactRecorder2D, kOnTriggerStay2D, &RecordTrigger<kOnTriggerStay2D>, kClassCollider2D);
    RegisterMessageHandler(kClassContactRecorder2D, kOnTriggerExit2D, &RecordTrigger<kOnTriggerExit2D>, kClassCollider2D);
    RegisterMessageHandler(kClassContactRecorder2D, kOnCollisionEnter2D, &RecordCollision<kOnCollisionEnter2D>, kMessageParamCollision2D);
    RegisterMessageHandler(kClassContactRecorder2D, kOnCollisionStay2D, &RecordCollision<kOnCollisionStay2D>, kMessageParamCollision2D);
    RegisterMessageHandler(kClassContactRecorder2D, kOnCollisionExit2D, &RecordCollision<kOnCollisionExit2D>, kMessageParamCollision2D);
    BuildMessageHandlerTables();

    m_Settings = static_cast<Physics2DSettings*>(ProduceObject(kClassPhysics2DSettings, 0, kMemBaseObject, kCreateObjectDefault));
    m_Settings->ResetToDefaults();
    SetManagerInContext(kPhysics2DSettingsSlot, m_Settings);
    CreatePhysics2DManager();
    m_Manager = GetPhysics2DManager();
    gMessages.clear();
    gOnMessage = nullptr;
}

void Physics2DTest::TearDown()
{
    // Components go while the world still exists.
    dynamic_array<Object*> remaining;
    if (InstanceIDMap* map = GetInstanceIDMap())
        map->ForEach([&](InstanceID, Object* object) {
            GameObject* gameObject = ObjectCast<GameObject>(object);
            Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
            if (gameObject != nullptr && (transform == nullptr || transform->GetParent() == nullptr))
                remaining.push_back(object);
        });
    for (Object* object : remaining)
        DestroyGameObjectHierarchy(*static_cast<GameObject*>(object));
    SetManagerInContext(kPhysics2DSettingsSlot, nullptr);
    DestroyPhysics2DManager();
    gMessages.clear();
    gOnMessage = nullptr;
    BehaviourTest::TearDown();
}

GameObject* Physics2DTest::MakeObject(const char* name, float x, float y, float z)
{
    GameObject* gameObject = Make(name);
    gameObject->GetTransformComponent()->SetPosition(Vector3f(x, y, z));
    return gameObject;
}

TestRigidbody2D* Physics2DTest::AddBody(GameObject& gameObject, b2BodyType type)
{
    auto* body = static_cast<TestRigidbody2D*>(AddComponentWithRules(gameObject, kClassRigidbody2D, nullptr));
    body->CreateBody(type);
    return body;
}

TestCircleCollider2D* Physics2DTest::AddCircle(GameObject& gameObject, float radius, bool trigger)
{
    auto* collider = static_cast<TestCircleCollider2D*>(AddComponentWithRules(gameObject, kClassTestCircleCollider2D, nullptr));
    collider->radius = radius;
    collider->isTrigger = trigger;
    collider->RecreateShapes(false, nullptr);
    return collider;
}

TestBoxCollider2D* Physics2DTest::AddBox(GameObject& gameObject, const Vector2f& size, bool trigger)
{
    auto* collider = static_cast<TestBoxCollider2D*>(AddComponentWithRules(gameObject, kClassTestBoxCollider2D, nullptr));
    collider->size = size;
    collider->isTrigger = trigger;
    collider->RecreateShapes(false, nullptr);
    return collider;
}

void Physics2DTest::AddRecorder(GameObject& gameObject)
{
    AddComponentWithRules(gameObject, kClassContactRecorder2D, nullptr);
}

void Physics2DTest::Step(float dt)
{
    m_Manager->StepSimulationWith(dt);
}
