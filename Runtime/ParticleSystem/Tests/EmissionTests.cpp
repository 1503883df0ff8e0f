/*
 * Checks how the emission module turns a time step into a number of births. Most tests set up a
 * module, run CheckConsistency on it and step it through a small runner that keeps the interval
 * and accumulator between calls, because the fraction left by one step feeds the next. Random
 * bursts are checked against a second generator started from the same seed, so the number of draws
 * counts as well as the result. Later tests pass records through the readers, including an older
 * layout with one count per burst.
 */
#include <set>

#include <gtest/gtest.h>

#include "Runtime/ParticleSystem/Modules/EmissionModule.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ParticleSystem/Tests/ParticleTestSupport.h"

namespace
{
struct EmissionRun
{
    EmissionModule module;
    float interval = 0.0f;
    float accumulator = 0.0f;
    // Births from the rate in the latest step, without bursts; Step returns the sum of both.
    uint64_t rateCount = 0;

    uint64_t Step(float t0, float t1, float duration, const Vector3f& velocity = Vector3f(0, 0, 0))
    {
        // A step whose end is not after its start has wrapped, so its length runs through the
        // cycle end: 1.9 to 0.1 with duration 2 gives 0.1 + 2 - 1.9 = 0.2. Equal times therefore
        // mean a full cycle, not an empty step.
        return module.CalculateEmission(interval, accumulator, rateCount, module.GetRandom(), velocity, t0, t1,
                                        t1 > t0 ? t1 - t0 : t1 + duration - t0, duration);
    }
};

void SetBurst(EmissionModule& m, int i, float time, uint16_t lo, uint16_t hi)
{
    m.time[i] = time;
    m.cnt[i] = lo;
    m.cntmax[i] = hi;
    // Grows to cover slot i and is never lowered, so slots can be set in any order.
    m.m_BurstCount = uint8_t(std::max<int>(m.m_BurstCount, i + 1));
}

// The emission record as older data stored it: one count per burst.
struct EmissionVersion1
{
    bool enabled = true;
    int32_t m_Type = 0;
    MinMaxCurve rate;
    uint16_t cnt[4] = {5, 6, 7, 8};
    float time[4] = {0.5f, 1.0f, 1.5f, 2.0f};
    uint8_t m_BurstCount = 4;

    static const char* GetTypeString() { return "EmissionModule"; }
    static constexpr bool kMightContainPPtr = false;
    template<class T>
    void Transfer(T& transfer)
    {
        // This layout writes no cntmax, so the reader has to supply the upper bound itself.
        transfer.SetVersion(1);
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(rate, "rate");
        static const char* const kCnt[] = {"cnt0", "cnt1", "cnt2", "cnt3"};
        static const char* const kTime[] = {"time0", "time1", "time2", "time3"};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(cnt[i], kCnt[i]);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(time[i], kTime[i]);
        transfer.Transfer(m_BurstCount, "m_BurstCount");
        transfer.Align();
    }
};
} // namespace

TEST(EmissionModule, Defaults)
{
    EmissionModule m;
    EXPECT_TRUE(m.enabled);
    EXPECT_EQ(m.m_Type, kEmissionByTime);
    EXPECT_EQ(m.rate.Evaluate(0.5f, 0.5f), 1.0f);
    EXPECT_EQ(m.m_BurstCount, 0);
    EXPECT_EQ(m.cnt[3], 30);
    EXPECT_EQ(m.cntmax[3], 30);
}

TEST(EmissionModule, FractionsCarryOverBetweenSteps)
{
    EmissionRun run;
    run.module.rate.scalar = 10.0f;
    run.module.CheckConsistency();
    const float times[] = {0.0f, 0.05f, 0.1f, 0.15f, 0.2f};
    // Each step is worth 10 x 0.05 = 0.5 births: the first half is carried, the second completes a
    // birth.
    const uint64_t expected[] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(run.Step(times[i], times[i + 1], 5.0f), expected[i]) << "step " << i;
        EXPECT_EQ(run.rateCount, expected[i]);
    }
    EXPECT_FLOAT_EQ(run.interval, 2.0f); // 1 / 0.5
}

TEST(EmissionModule, WrapUsesTheRateAtTheCycleEndAndFiresBothBurstRanges)
{
    EmissionRun run;
    // Rate grows from 0 to 20 over the cycle.
    run.module.rate.minMaxState = kMinMaxCurveCurve;
    run.module.rate.maxCurve.m_Curve.clear();
    Keyframe a(0.0f, 0.0f), b(1.0f, 20.0f);
    // Matching slopes make the segment a straight line, so the rate at normalised time t is 20t.
    a.outSlope = b.inSlope = 20.0f;
    run.module.rate.maxCurve.m_Curve.push_back(a);
    run.module.rate.maxCurve.m_Curve.push_back(b);
    SetBurst(run.module, 0, 0.05f, 1, 1);    // in [0, 0.1)
    SetBurst(run.module, 1, 0.1f, 10, 10);   // not: the range is open at 0.1
    SetBurst(run.module, 2, 1.95f, 100, 100); // in [1.9, 2.0001)
    SetBurst(run.module, 3, 2.0f, 1000, 1000); // at the duration: fires on the wrap
    run.module.CheckConsistency();
    // The 0.2 seconds split at the cycle end. The part after the wrap uses the rate at 0.1 / 2 =
    // 0.05, which is 1, and the part before it uses 20. That makes 2.1, so two births and 0.1
    // carried, plus bursts of 1 + 100 + 1000.
    uint64_t count = run.Step(1.9f, 0.1f, 2.0f);
    EXPECT_EQ(run.rateCount, 2u); // 0.1 x 1 + 0.1 x 20
    EXPECT_EQ(count, 2u + 1101u);
    EXPECT_NEAR(run.accumulator, 0.1f, 1e-4f);
}

TEST(EmissionModule, BurstTimesAtTheEdgesOfAStep)
{
    EmissionRun run;
    run.module.rate.scalar = 0.0f;
    SetBurst(run.module, 0, 0.0f, 3, 3);
    SetBurst(run.module, 1, 2.0f, 7, 7);
    run.module.CheckConsistency();
    EXPECT_EQ(run.Step(0.0f, 0.02f, 2.0f), 3u); // 0 lies in [0, t1)
    EXPECT_EQ(run.Step(1.9f, 2.0f, 2.0f), 0u);  // a non-looping system ends at the duration
}

TEST(EmissionModule, RandomBurstNeverReachesItsMaximum)
{
    std::set<uint64_t> seen;
    for (uint32_t seed = 1; seed < 300; ++seed)
    {
        EmissionRun run;
        run.module.rate.scalar = 0.0f;
        SetBurst(run.module, 0, 0.0f, 10, 12);
        run.module.CheckConsistency();
        // Seeded last, so that the module and the reference start from the same state.
        run.module.GetRandom().Seed(seed);
        XorShiftRandom reference(seed);
        seen.insert(run.Step(0.0f, 0.1f, 1.0f));
        // One draw for the step, one for the burst.
        reference.Next();
        reference.Next();
        EXPECT_EQ(run.module.GetRandom().w, reference.w);
    }
    // The upper bound is exclusive: 10 to 12 yields 10 or 11.
    EXPECT_EQ(seen, (std::set<uint64_t>{10, 11}));
}

TEST(EmissionModule, DistanceModeFollowsTheEmitterSpeedOnly)
{
    EmissionRun run;
    run.module.m_Type = kEmissionByDistance;
    run.module.rate.scalar = 2.0f;
    // Lies inside the first step, so the expected 0 also shows that distance mode ignores bursts.
    SetBurst(run.module, 0, 0.0f, 50, 50);
    run.module.CheckConsistency();
    // A system simulating in local space has no emitter velocity.
    EXPECT_EQ(run.Step(0.0f, 0.5f, 5.0f), 0u);
    // Speed is sqrt(9 + 16) = 5, so half a second covers 2.5 units, at 2 births per unit.
    EXPECT_EQ(run.Step(0.5f, 1.0f, 5.0f, Vector3f(3, 4, 0)), 5u);
}

TEST(EmissionModule, ConsistencyClampsStoredValues)
{
    EmissionModule m;
    m.rate.scalar = -3.0f;
    m.m_BurstCount = 7; // stored data may name more bursts than there are slots
    m.time[2] = -1.0f;
    m.cnt[2] = 20;
    // A maximum below the minimum is raised to it; the minimum stays.
    m.cntmax[2] = 5;
    m.CheckConsistency();
    EXPECT_EQ(m.rate.scalar, 0.0f);
    EXPECT_EQ(m.m_BurstCount, 4);
    EXPECT_EQ(m.time[2], 0.0f);
    EXPECT_EQ(m.cntmax[2], 20);

    // Unchecked data is clamped when counting too.
    EmissionModule raw;
    for (int i = 0; i < 4; ++i)
        SetBurst(raw, i, 0.0f, 1, 1);
    // Four slots exist, so the loop over bursts must stop there whatever the count says.
    raw.m_BurstCount = 200;
    EXPECT_EQ(raw.CountBursts(raw.GetRandom(), 0.0f, 1.0f), 4u);
}

TEST(EmissionModule, OlderDataLoadsWithMaximumEqualToMinimum)
{
    EmissionVersion1 stored;
    EmissionModule read;
    ConvertRecord(stored, read, "EmissionModule");
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(read.cnt[i], stored.cnt[i]);
        // With equal bounds an old burst of 5 still emits exactly 5.
        EXPECT_EQ(read.cntmax[i], stored.cnt[i]);
        EXPECT_EQ(read.time[i], stored.time[i]);
    }

    // Current data keeps both bounds through every reader.
    EmissionModule current;
    SetBurst(current, 0, 0.5f, 10, 12);
    EmissionModule plain, converted;
    ReadRecordBytes(plain, WriteRecordBytes(current, "EmissionModule"), "EmissionModule");
    ConvertRecord(current, converted, "EmissionModule");
    EXPECT_EQ(plain.cntmax[0], 12);
    EXPECT_EQ(converted.cntmax[0], 12);
    EXPECT_EQ(converted.m_BurstCount, 1);
}

TEST(EmissionModule, ResetSeedUsesTheSystemSeed)
{
    ParticleSystemMainSettings settings;
    settings.randomSeed = 1;
    EmissionModule m;
    m.ResetSeed(settings);
    EXPECT_EQ(m.GetRandom().Next(), 0xDBFFF5AAu);
}
