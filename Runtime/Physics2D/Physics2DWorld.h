#pragma once
// The process-wide 2D world record: the Box2D world, its static ground body
// (colliders without a rigid body attach there), the contact listener and
// filter installed on the world, and the module interface. It lives from the
// 2D settings' class initialisation to their class clean-up; the Box2D world
// inside is replaced after a scene unload when it holds nothing. Main thread
// only.
#include "Runtime/Math/Vector2.h"
#include "Runtime/Physics2D/CollisionListener2D.h"

class b2Body;
class b2World;
class Physics2DManager;

struct Physics2DWorld
{
    Physics2DManager* module = nullptr;
    b2World* world = nullptr;
    b2Body* groundBody = nullptr;
    CollisionListener2D contacts;
    ContactFilter2D filter;

    // A new Box2D world with the gravity, the listener and filter installed
    // and the ground body made.
    static void CreateWorld(const Vector2f& gravity);
    // The ground body, then the world.
    static void DestroyWorld();
    // After a scene unload: a world holding only a bare ground body is made
    // anew with the settings' gravity; anything else keeps it.
    static void RecreateIfEmpty();
};

// The record, or null outside the settings class's life.
Physics2DWorld* GetPhysics2DWorld();
void CreatePhysics2DWorld();
void DestroyPhysics2DWorld();

// Null when there is no world.
b2World* GetBox2DWorld();
b2Body* GetGroundBody();
Physics2DManager* GetPhysics2DManager();
CollisionListener2D* GetCollisionListener2D();
