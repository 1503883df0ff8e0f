#pragma once
// The particles of one system as parallel arrays (structure of arrays): every
// present array has the same length, element i of each describing particle i.
// Optional arrays exist only once something turns them on; every operation
// touches only present arrays. The live storage is shared with render jobs
// by an atomic reference count (Retain/Release); whoever releases last frees
// it through the release hook it was given.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Vector3.h"

struct ParticleEmitParams;

struct ParticleCollisionEvent
{
    Vector3f intersection;
    Vector3f normal;
    Vector3f velocity;
    int32_t colliderInstanceID;
    // The collider's rigid body, or the collider when it has none.
    int32_t receiverInstanceID;
};

class ParticleSystemParticles
{
public:
    enum { kMaxEmitAccumulators = 2 };
    template<class T>
    using Array = dynamic_array<T, kMemParticles>;

    Array<Vector3f> position;
    Array<Vector3f> velocity;
    Array<Vector3f> animatedVelocity;
    Array<Vector3f> emitterVelocity;  // usesEmitterVelocity
    Array<Vector3f> axisOfRotation;   // usesAxisOfRotation
    Array<float> rotationX;           // uses3DRotation
    Array<float> rotationY;           // uses3DRotation
    Array<float> rotation;            // about z, radians
    Array<float> angularVelocityX;    // usesRotationalSpeed and uses3DRotation
    Array<float> angularVelocityY;    // usesRotationalSpeed and uses3DRotation
    Array<float> angularVelocity;     // usesRotationalSpeed; radians per second
    Array<float> size;
    Array<uint32_t> color;            // bytes r, g, b, a
    Array<uint32_t> randomSeed;
    Array<float> relativeAge;         // percent of life lived; dies above 100
    Array<float> invStartLifetime;    // 1 / start lifetime in seconds
    Array<float> emitAccumulator[kMaxEmitAccumulators];

    Array<ParticleCollisionEvent> collisionEvents[2];
    int currentEventBuffer = 0;

    bool usesAxisOfRotation = false;
    bool usesRotationalSpeed = false;
    bool uses3DRotation = false;
    bool usesEmitterVelocity = false;
    bool recordsCollisionEvents = false;
    int numEmitAccumulators = 0;

    std::atomic<int> refCount{1};
    // Owned by the particle system's release path; see ParticleSystem::ReleaseParticles.
    struct ParticleRenderModules* renderModules = nullptr;

    ParticleSystemParticles() = default;
    ParticleSystemParticles(const ParticleSystemParticles&) = delete;
    ParticleSystemParticles& operator=(const ParticleSystemParticles&) = delete;

    size_t GetParticleCount() const { return position.size(); }

    void Reserve(size_t n);
    // New elements are not initialised.
    void Resize(size_t n);
    void CopyParticle(size_t to, size_t from);
    void SwapParticles(size_t i, size_t j);
    // Kills particle index by moving the last one into its slot.
    void RemoveParticle(size_t index);
    // Copies all of other's particles behind index at; the caller resized first.
    void AppendFrom(const ParticleSystemParticles& other, size_t at, bool copyAxis, bool copyAccumulators);
    // Appends n explicit records; emitterVelocities may be null (zero).
    void AddParticles(const ParticleEmitParams* records, size_t n, const Vector3f* emitterVelocities);

    void SetUsesAxisOfRotation();
    void SetUsesRotationalSpeed();
    void SetUses3DRotation();
    void SetUsesEmitterVelocity();
    void SetNumEmitAccumulators(int n);
    void SetRecordsCollisionEvents(bool on);
    void SwapCollisionEvents();

    // Reference counting with full barriers; Release returns true for the
    // caller that dropped the count to zero (it must free the storage).
    void Retain() { refCount.fetch_add(1, std::memory_order_seq_cst); }
    bool Release() { return refCount.fetch_add(-1, std::memory_order_seq_cst) == 1; }

private:
    template<class F>
    void ForEachPresentArray(F&& f);
};

// The explicit-emission record (112 bytes of values, then the nine flags).
struct ParticleEmitParams
{
    Vector3f position;
    Vector3f velocity;
    uint8_t unused0[24];
    Vector3f axisOfRotation;
    Vector3f rotation;        // x, y, z radians
    Vector3f angularVelocity; // x, y, z radians per second
    float startSize;
    uint32_t startColor; // bytes r, g, b, a
    uint32_t randomSeed;
    float remainingLifetime;
    float startLifetime;
    uint8_t unused1[8];
    bool positionSet;
    bool velocitySet;
    bool axisOfRotationSet;
    bool rotationSet;
    bool angularVelocitySet;
    bool startSizeSet;
    bool startColorSet;
    bool randomSeedSet;
    bool startLifetimeSet;
};
static_assert(sizeof(Vector3f) == 12, "particle vectors are three floats");
