#pragma once
// Shared set-up of the 2D physics tests: the behaviour fixture (scene, time
// manager, frames) with the 2D settings, world and manager and the test-only
// concrete classes (Support/Physics2DTestClasses.h). A recorder component
// logs the 2D messages its game object receives.
#include <functional>
#include <string>
#include <vector>

#include <box2d/b2_body.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Behaviours/Tests/Support/BehaviourTestSupport.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DComponents.h"
#include "Runtime/Physics2D/Tests/Support/Physics2DTestClasses.h"

class Physics2DManager;
class Physics2DSettings;
struct ContactRecord2D;

enum : ClassID
{
    kClassContactRecorder2D = 307,
};

// "<game object>:<message>:<other collider's game object>" per message.
std::vector<std::string>& Messages2D();
// Runs after each logged message with its receiver; reset for every test.
std::function<void(Component& receiver)>& OnMessage2D();

class Physics2DTest : public BehaviourTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A game object at (x, y, z) with a rigid body of the type (none for
    // b2_staticBody without body) and a collider.
    GameObject* MakeObject(const char* name, float x, float y, float z = 0.0f);
    TestRigidbody2D* AddBody(GameObject& gameObject, b2BodyType type);
    TestCircleCollider2D* AddCircle(GameObject& gameObject, float radius, bool trigger = false);
    TestBoxCollider2D* AddBox(GameObject& gameObject, const Vector2f& size, bool trigger = false);
    // Logs the 2D messages of its game object into Messages2D.
    void AddRecorder(GameObject& gameObject);

    // One fixed step through the manager.
    void Step(float dt = 0.02f);

    Physics2DSettings* m_Settings = nullptr;
    Physics2DManager* m_Manager = nullptr;
};
