/*
 * Keeps the process-wide physics interface and collision query object behind plain accessors,
 * limits the main settings to usable ranges, and gives the collision module its defaults and seed.
 */
#include <algorithm>

#include "Runtime/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
IParticlePhysics* s_ParticlePhysics = nullptr;
ParticleCollisionQueries s_CollisionQueries;
}

ParticleCollisionQueries& GetParticleCollisionQueries()
{
    return s_CollisionQueries;
}

IParticlePhysics* GetParticlePhysics()
{
    return s_ParticlePhysics;
}

void SetParticlePhysics(IParticlePhysics* physics)
{
    s_ParticlePhysics = physics;
}

void ParticleSystemMainSettings::CheckConsistency()
{
    // The lower bound keeps the length above zero for code that divides by it or wraps time with
    // it.
    lengthInSec = std::clamp(lengthInSec, 0.1f, 100000.0f);
    startDelay.scalar = std::max(0.0f, startDelay.scalar);
    // Runs after the clamp, so the curve is rebuilt from the corrected scalar.
    startDelay.RebuildFastCurves();
    speed = std::max(0.0f, speed);
}

CollisionModule::CollisionModule()
    : type(0), collisionMode(0), planes{}, minKillSpeed(0.0f), radiusScale(1.0f),
      collidesWith(0xFFFFFFFFu), maxCollisionShapes(256), quality(0), voxelSize(0.5f), collisionMessages(false),
      collidesWithDynamic(true), interiorCollisions(true)
{
    m_Dampen.scalar = 0.0f;
    m_EnergyLossOnCollision.scalar = 0.0f;
    m_Dampen.RebuildFastCurves();
    m_Bounce.RebuildFastCurves();
    m_EnergyLossOnCollision.RebuildFastCurves();
}

void CollisionModule::SeedRandom(uint32_t systemSeed)
{
    // A system seed of 0 stands for "no fixed seed", so one is drawn automatically.
    random.Seed(systemSeed != 0 ? systemSeed : NextAutoRandomSeed());
}
