/*
 * Checks particle storage that keeps one array per property, with some arrays present only when a
 * flag asks for them. Fill writes numbers derived from the particle index, so after a removal,
 * swap or append the value in a slot tells which particle it came from. Flags and the accumulator
 * count decide which arrays exist, and Fill skips the optional ones that are off, so tests that
 * need them turn them on before filling. The later tests cover particles added from explicit
 * records and the pair of collision event buffers.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/ParticleSystem/ParticleSystemParticles.h"

namespace
{
// Fills particle i of every present array with values derived from i.
void Fill(ParticleSystemParticles& ps, size_t n)
{
    // The loop writes by index, so the arrays must have their n elements first.
    ps.Resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        float f = float(i);
        ps.position[i] = Vector3f(f, 1, 0);
        ps.velocity[i] = Vector3f(f, 2, 0);
        ps.animatedVelocity[i] = Vector3f(f, 3, 0);
        ps.rotation[i] = f + 0.5f;
        ps.size[i] = f + 0.25f;
        // The multiplication repeats the index in all four bytes, so particle 5 gets 0x05050505.
        // This holds for indices up to 255.
        ps.color[i] = uint32_t(i) * 0x01010101u;
        ps.randomSeed[i] = uint32_t(i) + 100;
        ps.relativeAge[i] = f * 2;
        ps.invStartLifetime[i] = f * 3;
        if (ps.uses3DRotation)
        {
            ps.rotationX[i] = f + 10;
            ps.rotationY[i] = f + 20;
        }
        if (ps.usesRotationalSpeed)
        {
            ps.angularVelocity[i] = f + 30;
            // The x and y spin arrays need both flags, whereas the plain angularVelocity array
            // needs just the rotational speed flag.
            if (ps.uses3DRotation)
            {
                ps.angularVelocityX[i] = f + 40;
                ps.angularVelocityY[i] = f + 50;
            }
        }
        if (ps.usesEmitterVelocity)
            ps.emitterVelocity[i] = Vector3f(f, 4, 0);
        if (ps.usesAxisOfRotation)
            ps.axisOfRotation[i] = Vector3f(f, 5, 0);
        // Adding k keeps the two accumulators apart: particle 5 holds 65 in the first and 66 in
        // the second.
        for (int k = 0; k < ps.numEmitAccumulators; ++k)
            ps.emitAccumulator[k][i] = f + 60 + float(k);
    }
}

// Counts the arrays that hold elements, each adding 0 or 1. The result shows which arrays are
// present only while there is at least one particle, because with none of them every array is
// empty.
size_t CountNonEmptyArrays(const ParticleSystemParticles& ps)
{
    size_t count = 0;
    count += !ps.position.empty();
    count += !ps.velocity.empty();
    count += !ps.animatedVelocity.empty();
    count += !ps.emitterVelocity.empty();
    count += !ps.axisOfRotation.empty();
    count += !ps.rotationX.empty();
    count += !ps.rotationY.empty();
    count += !ps.rotation.empty();
    count += !ps.angularVelocityX.empty();
    count += !ps.angularVelocityY.empty();
    count += !ps.angularVelocity.empty();
    count += !ps.size.empty();
    count += !ps.color.empty();
    count += !ps.randomSeed.empty();
    count += !ps.relativeAge.empty();
    count += !ps.invStartLifetime.empty();
    // Both accumulators are looked at whatever numEmitAccumulators says, so one that should be
    // absent but has elements raises the count.
    count += !ps.emitAccumulator[0].empty();
    count += !ps.emitAccumulator[1].empty();
    return count;
}
} // namespace

TEST(ParticleStorage, WithoutFlagsHoldsExactlyNineArrays)
{
    ParticleSystemParticles ps;
    EXPECT_EQ(ps.refCount.load(), 1);
    EXPECT_FALSE(ps.usesAxisOfRotation || ps.usesRotationalSpeed || ps.uses3DRotation || ps.usesEmitterVelocity);
    Fill(ps, 5);
    // The nine are position, velocity, animated velocity, rotation, size, color, seed, relative
    // age and inverse lifetime.
    EXPECT_EQ(CountNonEmptyArrays(ps), 9u);
    EXPECT_EQ(ps.GetParticleCount(), 5u);
}

TEST(ParticleStorage, KillingCopiesTheLastParticleIntoEveryPresentArray)
{
    ParticleSystemParticles ps;
    ps.SetUses3DRotation();
    ps.SetUsesRotationalSpeed();
    ps.SetUsesEmitterVelocity();
    ps.SetUsesAxisOfRotation();
    ps.SetNumEmitAccumulators(2);
    Fill(ps, 6);
    // Nine basic arrays, two for 3D rotation, three for spin, one for emitter velocity, one for
    // the axis and two accumulators make 18.
    EXPECT_EQ(CountNonEmptyArrays(ps), 18u);

    // The last particle, index 5, moves into slot 1 and the count drops from 6 to 5. Particle
    // order is therefore not kept, and an index held across a removal may refer to another
    // particle.
    ps.RemoveParticle(1);
    ASSERT_EQ(ps.GetParticleCount(), 5u);
    // The expected values down to the accumulators are Fill's formulas with i = 5, for example 5 +
    // 0.5 for the rotation and 5 + 10 for rotationX.
    EXPECT_EQ(ps.position[1].x, 5.0f);
    EXPECT_EQ(ps.velocity[1].x, 5.0f);
    EXPECT_EQ(ps.animatedVelocity[1].x, 5.0f);
    EXPECT_EQ(ps.rotation[1], 5.5f);
    EXPECT_EQ(ps.rotationX[1], 15.0f);
    EXPECT_EQ(ps.rotationY[1], 25.0f);
    EXPECT_EQ(ps.angularVelocity[1], 35.0f);
    EXPECT_EQ(ps.angularVelocityX[1], 45.0f);
    EXPECT_EQ(ps.angularVelocityY[1], 55.0f);
    EXPECT_EQ(ps.emitterVelocity[1].x, 5.0f);
    EXPECT_EQ(ps.axisOfRotation[1].x, 5.0f);
    EXPECT_EQ(ps.size[1], 5.25f);
    EXPECT_EQ(ps.color[1], 0x05050505u);
    EXPECT_EQ(ps.randomSeed[1], 105u);
    EXPECT_EQ(ps.relativeAge[1], 10.0f);
    EXPECT_EQ(ps.invStartLifetime[1], 15.0f);
    EXPECT_EQ(ps.emitAccumulator[0][1], 65.0f);
    EXPECT_EQ(ps.emitAccumulator[1][1], 66.0f);
    EXPECT_EQ(ps.emitAccumulator[1].size(), 5u);
    EXPECT_EQ(ps.angularVelocityY.size(), 5u);
    // The other particles are untouched.
    EXPECT_EQ(ps.position[0].x, 0.0f);
    EXPECT_EQ(ps.position[4].x, 4.0f);
}

TEST(ParticleStorage, OptionalArraysFollowTheFlagsInEitherOrder)
{
    {
        ParticleSystemParticles ps;
        // The particles exist before the flags are set, so the setters themselves must size the
        // new arrays to 3.
        Fill(ps, 3);
        ps.SetUses3DRotation();
        ps.SetUsesRotationalSpeed();
        EXPECT_EQ(ps.angularVelocity.size(), 3u);
        EXPECT_EQ(ps.angularVelocityX.size(), 3u);
        EXPECT_EQ(ps.angularVelocityY.size(), 3u);
    }
    {
        ParticleSystemParticles ps;
        Fill(ps, 3);
        ps.SetUsesRotationalSpeed();
        // A marker value, which shows that turning on 3D rotation afterwards adds the x and y
        // arrays without resetting this one.
        ps.angularVelocity[2] = 7.0f;
        ps.SetUses3DRotation();
        ASSERT_EQ(ps.angularVelocityX.size(), 3u);
        EXPECT_EQ(ps.angularVelocityX[0], 0.0f);
        EXPECT_EQ(ps.angularVelocityY[2], 0.0f);
        EXPECT_EQ(ps.rotationX[1], 0.0f);
        // What was there stays.
        EXPECT_EQ(ps.angularVelocity[2], 7.0f);
    }
    {
        ParticleSystemParticles ps;
        Fill(ps, 2);
        ps.SetUsesAxisOfRotation();
        // Unlike the spin arrays, which start at zero, a new axis has y = 1 and so is a usable
        // direction from the start.
        EXPECT_EQ(ps.axisOfRotation[1].y, 1.0f);
        ps.SetNumEmitAccumulators(2);
        // Lowering the count leaves the second accumulator at its 2 elements. The resize to 4 in
        // the next Fill then reaches the first one alone.
        ps.SetNumEmitAccumulators(1);
        EXPECT_EQ(ps.numEmitAccumulators, 1);
        Fill(ps, 4);
        EXPECT_EQ(ps.emitAccumulator[0].size(), 4u);
        EXPECT_EQ(ps.emitAccumulator[1].size(), 2u); // no longer present: untouched
    }
}

TEST(ParticleStorage, SwapAndAppend)
{
    ParticleSystemParticles ps;
    ps.SetUses3DRotation();
    Fill(ps, 3);
    ps.SwapParticles(0, 2);
    EXPECT_EQ(ps.position[0].x, 2.0f);
    // Slot 2 now holds old particle 0, whose rotationY was 0 + 20.
    EXPECT_EQ(ps.rotationY[2], 20.0f);

    ParticleSystemParticles pending;
    pending.SetUses3DRotation();
    Fill(pending, 2);
    // The destination is grown before the append, which then writes from index 3 on: pending
    // particle 0 lands in slot 3 and pending particle 1 in slot 4, with seed 1 + 100.
    ps.Resize(5);
    ps.AppendFrom(pending, 3, false, false);
    EXPECT_EQ(ps.position[4].x, 1.0f);
    EXPECT_EQ(ps.rotationX[3], 10.0f);
    EXPECT_EQ(ps.randomSeed[4], 101u);
}

TEST(ParticleStorage, ExplicitRecordsGetTheirAgeFromTheRemainingLifetime)
{
    ParticleSystemParticles ps;
    ps.SetNumEmitAccumulators(1);
    ParticleEmitParams records[2];
    // Clears the fields that the test does not set, so no indeterminate values are read from the
    // records.
    std::memset(records, 0, sizeof(records));
    records[0].startLifetime = 4.0f;
    records[0].remainingLifetime = 4.0f;
    records[1].startLifetime = 4.0f;
    records[1].remainingLifetime = 2.0f;
    records[1].position = Vector3f(1, 2, 3);
    records[1].startColor = 0x11223344u;
    ps.AddParticles(records, 2, nullptr);
    ASSERT_EQ(ps.GetParticleCount(), 2u);
    // Two particles already reserve room for 64, so small additions that follow need no new
    // allocation.
    EXPECT_EQ(ps.position.capacity(), 64u);
    EXPECT_EQ(ps.relativeAge[0], 0.0f);
    // Relative age is a percentage of the lifetime: (4 - 2) / 4 * 100 = 50. The inverse lifetime
    // is 1 / 4.
    EXPECT_EQ(ps.relativeAge[1], 50.0f);
    EXPECT_EQ(ps.invStartLifetime[1], 0.25f);
    EXPECT_EQ(ps.position[1].z, 3.0f);
    EXPECT_EQ(ps.color[1], 0x11223344u);
    EXPECT_EQ(ps.emitAccumulator[0][1], 0.0f);
}

TEST(ParticleStorage, CollisionEventBuffersSwapAndFree)
{
    ParticleSystemParticles ps;
    ps.SetRecordsCollisionEvents(true);
    ps.collisionEvents[0].push_back(ParticleCollisionEvent{});
    ps.SwapCollisionEvents();
    EXPECT_EQ(ps.currentEventBuffer, 1);
    // The swap moves recording on to buffer 1 and leaves the event in buffer 0 readable.
    EXPECT_EQ(ps.collisionEvents[0].size(), 1u);
    ps.collisionEvents[1].push_back(ParticleCollisionEvent{});
    ps.SwapCollisionEvents();
    // The second swap returns to buffer 0 and empties it before new events arrive, while buffer 1
    // keeps the event just recorded.
    EXPECT_TRUE(ps.collisionEvents[0].empty());
    EXPECT_EQ(ps.collisionEvents[1].size(), 1u);
    ps.SetRecordsCollisionEvents(false);
    // Capacity 0 shows that the memory is released, which clearing the vector alone would not do.
    EXPECT_EQ(ps.collisionEvents[1].capacity(), 0u);
}
