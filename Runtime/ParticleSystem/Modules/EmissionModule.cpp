/*
 * Works out how many particles to emit in a time step, from a rate curve and a short list of timed
 * bursts. CalculateEmission turns the rate into a whole count, leaves the fraction in the caller's
 * accumulator for the next step and, when emitting by time, adds what CountBursts finds. The
 * random generator and the accumulator are passed in, so the calculation changes no module state.
 */
#include "Runtime/ParticleSystem/Modules/EmissionModule.h"

#include <algorithm>
#include <cmath>

#include "Runtime/ParticleSystem/Modules/ModuleTransfers.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

EmissionModule::EmissionModule() : m_Type(kEmissionByTime), m_BurstCount(0)
{
    for (int i = 0; i < kMaxBursts; ++i)
    {
        time[i] = 0.0f;
        cnt[i] = 30;
        cntmax[i] = 30;
    }
}

void EmissionModule::CheckConsistency()
{
    rate.scalar = std::max(rate.scalar, 0.0f);
    rate.RebuildFastCurves();
    // Stored data may name more bursts than there are slots.
    m_BurstCount = uint8_t(BurstCount());
    for (int i = 0; i < m_BurstCount; ++i)
    {
        time[i] = std::max(time[i], 0.0f);
        // Raises the upper count to the lower one: 20 and 10 become 20 and 20.
        cntmax[i] = std::max(cnt[i], cntmax[i]);
    }
}

void EmissionModule::ResetSeed(const ParticleSystemMainSettings& settings)
{
    m_Random.Seed(settings.randomSeed != 0 ? settings.randomSeed : NextAutoRandomSeed());
}

uint64_t EmissionModule::CountBursts(XorShiftRandom& random, float from, float to) const
{
    uint64_t total = 0;
    for (int i = 0; i < BurstCount(); ++i)
    {
        // The range is half open, so a burst at 1.0 fires in the step 1.0 to 1.5 and not also in
        // 0.5 to 1.0.
        if (!(from <= time[i] && time[i] < to))
            continue;
        uint32_t lo = cnt[i];
        uint32_t hi = cntmax[i];
        // Equal counts are handled apart because the modulo below would divide by zero. The upper
        // count is exclusive: 10 and 13 give 10 to 12.
        if (lo == hi)
            total += lo;
        else if (lo < hi)
            total += lo + random.Next() % (hi - lo);
        else
            total += lo - random.Next() % (lo - hi);
    }
    return total;
}

uint64_t EmissionModule::CalculateEmission(float& interval, float& accumulator, uint64_t& rateCount,
                                           XorShiftRandom& random, const Vector3f& emitterVelocity, float t0, float t1,
                                           float dt, float duration)
{
    const float r = RandomFloat01(random.Next());
    auto rateAt = [&](float s) { return std::max(rate.Evaluate(s / duration, r), 0.0f); };

    const bool byDistance = m_Type != kEmissionByTime;
    float t0c = std::max(t0, 0.0f);
    float t1c = std::max(t1, 0.0f);
    // The step passed the end of the loop. With duration 5, a step from 4.75 to 0.25 and rate 10,
    // both parts give 2.5, together 5.
    const bool wrapped = t0c > t1c;
    float amount;
    if (byDistance)
    {
        float speed = std::sqrt(emitterVelocity.x * emitterVelocity.x + emitterVelocity.y * emitterVelocity.y +
                                emitterVelocity.z * emitterVelocity.z);
        amount = rateAt(t1) * dt * speed;
    }
    else if (!wrapped)
        amount = (t1c - t0c) * rateAt(t1c);
    else
        amount = t1c * rateAt(t1c) + (duration - t0c) * rateAt(duration);

    interval = amount >= 1e-4f ? 1.0f / amount : 1.0f;
    float total = amount + accumulator;
    // Casting a negative float to an unsigned integer is undefined, hence the test. An amount of
    // 0.75 with 0.5 carried over emits 1 and leaves 0.25.
    uint64_t count = total > 0.0f ? uint64_t(total) : 0;
    accumulator = total - float(count);
    // Taken before the bursts are added, so it counts rate particles alone.
    rateCount = count;

    if (!byDistance)
    {
        if (wrapped)
        {
            count += CountBursts(random, 0.0f, t1c);
            // The small extra lets a burst set exactly at duration pass the half-open test.
            count += CountBursts(random, t0c, duration + 1e-4f);
        }
        else
            count += CountBursts(random, t0c, t1c);
    }
    return count;
}

template<class TransferFunction>
void EmissionModule::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(rate, "rate");
    static const char* const kCnt[] = {"cnt0", "cnt1", "cnt2", "cnt3"};
    static const char* const kCntMax[] = {"cntmax0", "cntmax1", "cntmax2", "cntmax3"};
    static const char* const kTime[] = {"time0", "time1", "time2", "time3"};
    for (int i = 0; i < kMaxBursts; ++i)
        transfer.Transfer(cnt[i], kCnt[i]);
    for (int i = 0; i < kMaxBursts; ++i)
        transfer.Transfer(cntmax[i], kCntMax[i]);
    for (int i = 0; i < kMaxBursts; ++i)
        transfer.Transfer(time[i], kTime[i]);
    transfer.Transfer(m_BurstCount, "m_BurstCount");
    transfer.Align();
    // Older data had one count per burst.
    if (transfer.IsVersionSmallerOrEqual(1))
        for (int i = 0; i < kMaxBursts; ++i)
            cntmax[i] = cnt[i];
}

VELMO_INSTANTIATE_MODULE_TRANSFERS(EmissionModule)
