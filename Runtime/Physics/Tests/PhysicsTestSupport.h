#pragma once
// The physics world as the engine starts it: object model, class 55 with its
// start-up, the manager in slot 9, and a log capture.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"

struct CapturedLog
{
    std::string message;
    std::string file;
    int line;
    int mode;
};

// Collects every logged message while alive (any thread).
class PhysicsLogCapture
{
public:
    PhysicsLogCapture();
    ~PhysicsLogCapture();
    std::vector<CapturedLog> Entries() const;
    size_t Count(const std::string& text) const;
    void Clear();
};

class PhysicsWorldTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs before start-up: tests replace kit calls here.
    virtual void BeforeStartUp() {}
    void StartUp();
    void ShutDown();
    PhysicsManager* MakeManager();

    // An active game object at the position, with the named component
    // (added last, so it wakes with the object in place).
    GameObject* MakeObject(const char* name, const Vector3f& position, const char* component = nullptr);
    // A box collider on no game object (no shape), for the filter tests.
    Collider& NewDetachedCollider();
    kit::RigidStatic* AddStaticBox(const kit::Vec3& position, const kit::Vec3& halfExtents, uint32_t layer);
    kit::RigidDynamic* AddDynamicBox(const kit::Vec3& position, const kit::Vec3& halfExtents, uint32_t layer);

    PhysicsLogCapture log;
    PhysicsManager* manager = nullptr;
    bool started = false;
    std::vector<kit::RigidActor*> actors;
    FakeScene scene;
    FakeSceneServices sceneServices;
};
