#pragma once
// How many particles one simulation step emits: a continuous rate (per second
// of system time, or per unit of distance the emitter travels) plus up to
// four bursts at fixed cycle times. Enabled by default. Runs in the owning
// system's update job or on the main thread, one thread at a time.
#include <cstdint>

#include "Runtime/Math/Vector3.h"
#include "Runtime/ParticleSystem/Modules/ParticleSystemModule.h"

struct ParticleSystemMainSettings;

enum EmissionMode : int32_t
{
    kEmissionByTime = 0,
    kEmissionByDistance = 1, // any value other than 0
};

class EmissionModule : public ParticleModule<"EmissionModule", true>
{
public:
    enum { kMaxBursts = 4 };

    EmissionModule();

    // rate's constant >= 0; burst count at most 4; for each burst in use its
    // time >= 0 and its maximum >= its minimum.
    void CheckConsistency();
    // Seeds the generator with the settings' randomSeed, or with the
    // automatic counter when that is 0.
    void ResetSeed(const ParticleSystemMainSettings& settings);
    XorShiftRandom& GetRandom() { return m_Random; }

    // Particles to emit between system times t0 and t1 (dt seconds apart);
    // interval and accumulator are the caller's emission state, rateCount
    // receives the part that came from the rate.
    uint64_t CalculateEmission(float& interval, float& accumulator, uint64_t& rateCount, XorShiftRandom& random,
                               const Vector3f& emitterVelocity, float t0, float t1, float dt, float duration);
    // Sum of the counts of the bursts whose time lies in [from, to).
    uint64_t CountBursts(XorShiftRandom& random, float from, float to) const;

    int BurstCount() const { return m_BurstCount < kMaxBursts ? int(m_BurstCount) : int(kMaxBursts); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t m_Type;
    MinMaxCurve rate;
    float time[kMaxBursts];
    uint16_t cnt[kMaxBursts];
    uint16_t cntmax[kMaxBursts];
    uint8_t m_BurstCount;

private:
    XorShiftRandom m_Random;
};
