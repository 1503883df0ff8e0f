#pragma once
// The start state of every new particle (lifetime, speed, colour, size,
// rotation, seed) and the gravity applied each step. Always in force: its
// enabled flag is set by the constructor and before every transfer, and the
// core calls it without testing the flag. One thread at a time per system.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/ParticleSystem/Modules/ParticleSystemModule.h"

struct ParticleSystemMainSettings;
struct ParticleSystemState;
struct EmitReplay;
struct ParticleEmitParams;
class ParticleSystemParticles;

enum : uint32_t
{
    kInitialStartSpeedRandomOffset = 0x96AA4DE3u,
    // Shared with the rotation modules: a particle turns the same way for life.
    kRotationSignRandomOffset = 0xFF2BB1A4u, // -13913692
};

class InitialModule : public ParticleModule<"InitialModule", true>
{
public:
    InitialModule();

    void ResetSeed(const ParticleSystemMainSettings& settings);
    // Clamps the scalars of startLifetime and startSize, maxNumParticles and
    // randomizeRotationDirection; curve keys may still go out of range.
    void CheckConsistency();

    // Start state of the particles from index from to the end of ps; time is
    // the emission time in the cycle, M the emission matrix.
    void Start(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
               ParticleSystemParticles& ps, const Matrix4x4f& M, size_t from, float time);
    // Appends the particles of one remembered emission step.
    void StartReplay(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                     ParticleSystemParticles& ps, const EmitReplay& replay);
    // Fills the groups of the records the caller did not give (the given
    // flags are read from given).
    void FillEmitRecords(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                         const ParticleSystemParticles& ps, const Matrix4x4f& M, const ParticleEmitParams& given,
                         ParticleEmitParams* records, size_t count);
    // Gravity in simulation space; (0, 0, 0) without asking physics when
    // gravityModifier is 0.
    Vector3f GetGravity(const ParticleSystemMainSettings& settings, const ParticleSystemState& state) const;
    void Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                ParticleSystemParticles& ps, size_t from, size_t to, bool rotationModulesOn, float dt) const;

    // +1, or -1 for the share randomizeRotationDirection of the particles.
    float RotationSign(uint32_t particleSeed) const { return RotationSign(particleSeed, randomizeRotationDirection); }
    static float RotationSign(uint32_t particleSeed, float randomizeRotationDirection);

    XorShiftRandom& GetRandom() { return random; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    MinMaxCurve startLifetime;
    MinMaxCurve startSpeed;
    MinMaxGradient startColor;
    MinMaxCurve startSize;
    MinMaxCurve startRotationX;
    MinMaxCurve startRotationY;
    MinMaxCurve startRotation;
    float randomizeRotationDirection;
    float gravityModifier;
    float inheritVelocity; // legacy, read from data of version 1 only
    int32_t maxNumParticles;
    bool rotation3D;
    XorShiftRandom random;

private:
    void InitParticle(ParticleSystemParticles& ps, size_t i, float t, uint32_t q4, const Vector3f& p0,
                      const Vector3f& forward, const ParticleSystemState& state);
};

// The gravity used when no 3D physics module is registered.
extern const Vector3f kDefaultParticleGravity;
// Forgets that the missing-physics warning was logged (tests).
void ResetParticleGravityWarningForTests();
