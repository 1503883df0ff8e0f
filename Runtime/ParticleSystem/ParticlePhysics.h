#pragma once
// What the particle system asks of the 3D physics module. The player's 3D
// physics interface derives from it, and registering that interface fills
// this slot with the same object; null while no 3D physics module runs.
// Main thread writes; jobs read the gravity without a lock.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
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

// One particle's cast of a world-collision batch (world space), and a hit.
struct ParticleRay
{
    int32_t index; // within the batch
    Vector3f start;
    Vector3f end;
    float radius;
};

struct ParticleRayHit
{
    int32_t rayIndex;
    Vector3f point;
    Vector3f normal;
    int32_t colliderInstanceID;
    // The collider's rigid body, or the collider when it has none.
    int32_t receiverInstanceID;
};

// The batch casts of world collision, filled by the 3D and the 2D physics
// while they run (fakes in tests). Each answers the
// number of hits written (at most one per ray), or -1 when the physics
// module behind it is missing. Called from collision jobs, which the
// particle update awaits before it returns.
struct ParticleCollisionQueries
{
    int (*intersect3D)(const ParticleRay* rays, int count, ParticleRayHit* hits, uint32_t layerMask,
                       bool includeDynamic, int maxShapes, bool acceptZeroDistance) = nullptr;
    int (*intersect2D)(const ParticleRay* rays, int count, ParticleRayHit* hits, uint32_t layerMask,
                       int maxShapes) = nullptr;
};
VELMO_SERVICE_RECORD(ParticleCollisionQueries,
                     VELMO_SLOT(ParticleCollisionQueries, intersect3D, kSlotOptional), // no 3D physics: no 3D world collision
                     VELMO_SLOT(ParticleCollisionQueries, intersect2D, kSlotOptional)); // no 2D physics: no 2D world collision
ParticleCollisionQueries& GetParticleCollisionQueries();
