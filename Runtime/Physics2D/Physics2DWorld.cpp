/*
 * Keeps one process-wide record of the 2D world and, apart from it, a slot for the physics module
 * that the engine steps and asks for pose updates. The record is allocated first and the Box2D
 * world is then built inside it, because building writes straight into the record; tear-down runs
 * the other way. The Box2D accessors answer null while there is no record, and stepping does
 * nothing while the slot is empty.
 */
#include "Runtime/Physics2D/Physics2DWorld.h"

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"

namespace
{
Physics2DWorld* s_World = nullptr;
IPhysics2D* s_Slot = nullptr;
}

IPhysics2D* GetIPhysics2D()
{
    return s_Slot;
}

void SetIPhysics2D(IPhysics2D* module)
{
    s_Slot = module;
}

void StepPhysics2D()
{
    if (s_Slot != nullptr)
        s_Slot->StepSimulation();
}

void UpdatePhysics2DPoses()
{
    if (s_Slot != nullptr)
        s_Slot->UpdatePoses();
}

Physics2DWorld* GetPhysics2DWorld()
{
    return s_World;
}

b2World* GetBox2DWorld()
{
    return s_World != nullptr ? s_World->world : nullptr;
}

b2Body* GetGroundBody()
{
    return s_World != nullptr ? s_World->groundBody : nullptr;
}

Physics2DManager* GetPhysics2DManager()
{
    if (s_World != nullptr && s_World->module != nullptr)
        return s_World->module;
    // The manager is registered after the classes initialise.
    return static_cast<Physics2DManager*>(GetIPhysics2D());
}

CollisionListener2D* GetCollisionListener2D()
{
    return s_World != nullptr ? &s_World->contacts : nullptr;
}

void Physics2DWorld::CreateWorld(const Vector2f& gravity)
{
    b2World* world = new b2World(b2Vec2(gravity.x, gravity.y));
    // Box2D stores plain pointers to these two, so the record that holds the listener and filter
    // has to outlive the world.
    world->SetContactListener(&s_World->contacts);
    world->SetContactFilter(&s_World->filter);
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position.Set(0.0f, 0.0f);
    def.angle = 0.0f;
    def.allowSleep = true;
    def.awake = true;
    def.fixedRotation = false;
    def.bullet = false;
    def.enabled = true;
    def.gravityScale = 1.0f;
    s_World->world = world;
    s_World->groundBody = world->CreateBody(&def);
}

void Physics2DWorld::DestroyWorld()
{
    if (s_World == nullptr || s_World->world == nullptr)
        return;
    // Box2D tells the listener about contacts that end with a destroyed body, so the record must
    // still be whole here.
    s_World->world->DestroyBody(s_World->groundBody);
    delete s_World->world;
    s_World->world = nullptr;
    s_World->groundBody = nullptr;
}

void Physics2DWorld::RecreateIfEmpty()
{
    if (s_World == nullptr || s_World->world == nullptr)
        return;
    b2World* world = s_World->world;
    b2Body* ground = s_World->groundBody;
    // The ground body counts as one, so a count above 1 means another body is alive. Its own
    // fixtures and joints are checked apart, since colliders without a rigid body add none to the
    // count.
    if (world->GetBodyCount() > 1 || world->GetJointCount() != 0 || ground->GetFixtureList() != nullptr ||
        ground->GetJointList() != nullptr)
        return;
    const Physics2DSettings* settings = GetPhysics2DSettingsPtr();
    const Vector2f gravity = settings != nullptr ? settings->GetEffectiveGravity() : Vector2f(0.0f, -9.81f);
    // Pointers to the old world and ground body are dead after this, so holders must fetch them
    // again.
    DestroyWorld();
    CreateWorld(gravity);
}

void CreatePhysics2DWorld()
{
    if (s_World != nullptr)
        return;
    s_World = VELMO_NEW(Physics2DWorld, kMemPhysics)();
    s_World->module = static_cast<Physics2DManager*>(GetIPhysics2D());
    Physics2DWorld::CreateWorld(Vector2f(0.0f, -9.81f));
}

void DestroyPhysics2DWorld()
{
    if (s_World == nullptr)
        return;
    Physics2DWorld::DestroyWorld();
    s_World->module = nullptr;
    VELMO_DELETE(s_World, kMemPhysics);
    s_World = nullptr;
}
