#pragma once
// What the particle system asks of the 3D physics module. The player's 3D
// physics interface derives from it, and registering that interface fills
// this slot with the same object; null while no 3D physics module runs.
// Main thread writes; jobs read the gravity without a lock.
#include "Runtime/Math/Vector3.h"

class IParticlePhysics
{
public:
    virtual ~IParticlePhysics() {}
    // The physics settings' gravity vector (world units per second squared).
    virtual Vector3f GetGravity() = 0;
};

IParticlePhysics* GetParticlePhysics();
void SetParticlePhysics(IParticlePhysics* physics);
