#pragma once
// A particle system's main settings (serialized) and run-time state (not
// serialized), and the remembered emission steps of the catch-up replay.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/ParticleSystem/Modules/EmissionModule.h"
#include "Runtime/ParticleSystem/Modules/MinMaxCurve.h"

enum ParticleSystemScalingMode : int32_t
{
    kParticleScalingHierarchy = 0, // the transform's full local-to-world matrix
    kParticleScalingLocal = 1,     // position and rotation, scaled by the local scale
    kParticleScalingShape = 2,     // position and rotation; the lossy scale goes to the shape
};

struct ParticleSystemMainSettings
{
    MinMaxCurve startDelay; // seconds; constant 0
    float lengthInSec = 5.0f;
    float speed = 1.0f;
    uint32_t randomSeed = 0;
    bool looping = true;
    bool prewarm = false;
    bool playOnAwake = true;
    bool moveWithTransform = true; // particles live in the emitter's space
    int32_t scalingMode = kParticleScalingLocal;

    ParticleSystemMainSettings() { startDelay.scalar = 0.0f; }

    // lengthInSec to [0.1, 100000], startDelay's constant and speed to >= 0.
    void CheckConsistency();
};

// One remembered emission step.
struct EmitReplay
{
    float time;              // cycle time at the end of the step
    float age;               // seconds since the step
    float accumulator;       // emission accumulator after the step
    float intervalTimesStep; // spacing of the rate particles in seconds
    int32_t count;           // particles emitted in the step
    uint64_t rateCount;      // how many of them came from the rate
    int32_t reserved;
};

class ParticleSystem;

// One live sub-emitter for one frame of its parent. The parent's job reads
// this copy of the emission settings and draws from its copy of the
// generator, which is written back to the sub-emitter after the jobs.
struct SubEmitterInfo
{
    ParticleSystem* system = nullptr;
    EmissionModule emission;
    float startLifetime = 0.0f; // birth kind only
    float startDelay = 0.0f;    // birth kind only
    float cycleLength = 0.0f;   // birth kind only; the largest float when looping
    // The info pinned the sub-emitter's shape mesh and releases it with itself.
    bool pinnedShapeMesh = false;
};

// One sub-emitter trigger waiting to be emitted on the main thread.
struct SubEmission
{
    float emissionInterval;
    float emissionAccumulator;
    Vector3f position; // world space
    Vector3f velocity; // world space
    int32_t kind;
    int32_t index;
    int32_t count;
    int32_t rateCount;
    float step;
    float time;
    float remainingTime;
};

// One wind zone's push for a system step.
struct WindRecord
{
    Vector3f position;
    Vector3f axis;
    int32_t mode; // 0 directional, 1 spherical
    float radius;
    float strength;
};

struct ParticleSystemState
{
    float accumulatedTime = 0.0f;
    float delayRemaining = 0.0f;
    bool playing = false;
    bool needRestart = true;
    bool stopEmitting = false;
    int64_t raycastBudget = 0;
    int64_t raycastStartIndex = 0;
    bool isSubEmitter = false;
    bool collectSubEmissions = false;
    bool supportsProcedural = true;
    bool proceduralInvalid = false;
    bool transformDirty = false;
    bool culled = false;
    bool firstUpdate = true;
    double cullTime = 0.0;
    int32_t loopCount = 0;
    Matrix4x4f localToWorld;
    Matrix4x4f worldToLocal;
    Vector3f previousEmitterPosition = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f emitterVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f shapeScale = Vector3f(1.0f, 1.0f, 1.0f);
    Vector3f renderScale = Vector3f(1.0f, 1.0f, 1.0f);
    Vector3f boundsMin = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f boundsMax = Vector3f(0.0f, 0.0f, 0.0f);
    float maxSize = 0.0f;
    float time = 0.0f;
    dynamic_array<EmitReplay, kMemParticles> emitReplay;
    float emissionInterval = 0.0f;
    float emissionAccumulator = 0.0f;
    // The frame's sub-emitters per kind (birth, collision, death) and the
    // triggers collected by the job; capacity bounds the triggers.
    dynamic_array<SubEmitterInfo, kMemParticles> subEmitterInfos[3];
    dynamic_array<SubEmission, kMemParticles> subEmissions;
    size_t subEmissionCapacity = 0;
    // The frame's wind zones (External forces), from the preparation to the finish.
    dynamic_array<WindRecord, kMemParticles> windRecords;
    // The frame's collision planes (world space, then simulation space).
    dynamic_array<Plane, kMemParticles> collisionPlanes;

    // Writes the copied generators back and empties the frame's lists.
    void ClearSubEmitterInfos();

    // Advances the cycle time by dt: clamped to the length without looping,
    // wrapped once (counting a loop) with it.
    void AdvanceTime(const ParticleSystemMainSettings& settings, float dt);

    ParticleSystemState()
    {
        localToWorld.SetIdentity();
        worldToLocal.SetIdentity();
    }
};
