#pragma once
// The Bullet peer of the physics benchmarks: boxes dropped onto a ground box
// in a btDiscreteDynamicsWorld stepped directly, set up as the physics kit
// maps its settings (four solver iterations, sleep threshold 0.005 as the
// speeds sqrt(2e), angular damping 0.05 per dt, the friction of both sides
// combined by Bullet's product).
#include <cmath>

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include "Platform/PhysicsKit/PhysicsKitTypes.h"

struct BulletPeerWorld
{
    BulletPeerWorld()
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration)
    {
        world.getSolverInfo().m_numIterations = 4;
    }
    ~BulletPeerWorld()
    {
        for (int i = world.getNumCollisionObjects() - 1; i >= 0; --i)
        {
            btCollisionObject* o = world.getCollisionObjectArray()[i];
            world.removeCollisionObject(o);
            delete o;
        }
    }
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
};

// boxes unit boxes at position(i) onto a 100 x 1 x 100 ground whose top is
// y = 0, steps of dt; contact friction = friction.
template<class Position>
void RunBulletPile(benchmark::State& state, int boxes, int steps, float dt, float friction, Position position)
{
    const float sleepSpeed = std::sqrt(2 * 0.005f);
    const float angularDamping = 1.0f - std::pow(1.0f + dt * 0.05f, -1.0f / dt);
    const float sideFriction = std::sqrt(friction);
    for (auto _ : state)
    {
        state.PauseTiming();
        btBoxShape groundShape(btVector3(50, 0.5f, 50));
        btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
        {
            BulletPeerWorld peer;
            peer.world.setGravity(btVector3(0, -9.81f, 0));
            btCollisionObject* ground = new btCollisionObject();
            ground->setCollisionShape(&groundShape);
            ground->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
            ground->getWorldTransform().setOrigin(btVector3(0, -0.5f, 0));
            ground->setFriction(sideFriction);
            peer.world.addCollisionObject(ground);
            btVector3 inertia;
            boxShape.calculateLocalInertia(1, inertia);
            for (int i = 0; i < boxes; ++i)
            {
                btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &boxShape, inertia);
                info.m_friction = sideFriction;
                info.m_angularDamping = angularDamping;
                info.m_linearSleepingThreshold = sleepSpeed;
                info.m_angularSleepingThreshold = sleepSpeed;
                const kit::Vec3 p = position(i);
                info.m_startWorldTransform.setOrigin(btVector3(p.x, p.y, p.z));
                peer.world.addRigidBody(new btRigidBody(info));
            }
            state.ResumeTiming();
            for (int s = 0; s < steps; ++s)
                peer.world.stepSimulation(dt, 0, dt);
            state.PauseTiming();
            int asleep = 0;
            for (int i = 0; i < peer.world.getNumCollisionObjects(); ++i)
                asleep += peer.world.getCollisionObjectArray()[i]->getActivationState() == ISLAND_SLEEPING;
            state.counters["asleep"] = asleep;
            state.counters["manifolds"] = peer.dispatcher.getNumManifolds();
        }
        state.ResumeTiming();
    }
}
