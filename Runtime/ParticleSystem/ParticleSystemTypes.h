#pragma once
// A particle system's main settings (serialized) and run-time state (not
// serialized), and the remembered emission steps of the catch-up replay.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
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

    // Advances the cycle time by dt: clamped to the length without looping,
    // wrapped once (counting a loop) with it.
    void AdvanceTime(const ParticleSystemMainSettings& settings, float dt);

    ParticleSystemState()
    {
        localToWorld.SetIdentity();
        worldToLocal.SetIdentity();
    }
};
