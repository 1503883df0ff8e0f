/*
 * Checks the modules that change particle velocity, spin and position: force, wind, speed limit,
 * inherited velocity, rotation and velocity over lifetime. VelocityRun supplies settings, emitter
 * state and resting particles, and a test changes just the values it needs before it calls a
 * module's Update on an index range. Modules add to what the particles already hold, either to
 * velocity, which persists, or to animatedVelocity, which is kept apart, so the tests reset values
 * or use fresh particles between cases. Where a module also has an integrated form, its result is
 * compared with many small steps or with a value worked out by hand.
 */
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/SpeedTreeWind.h"
#include "Runtime/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"

namespace
{
// A storage of n resting particles at the origin, 10 s lifetime, age 0.
struct VelocityRun
{
    ParticleSystemMainSettings settings;
    ParticleSystemState state;
    ParticleSystemParticles ps;

    explicit VelocityRun(size_t n = 4)
    {
        // Optional arrays stay absent here; a test that needs spin or emitter velocity turns them
        // on itself.
        ps.Resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            ps.position[i] = Vector3f(0.0f, 0.0f, 0.0f);
            ps.velocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
            ps.animatedVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
            ps.relativeAge[i] = 0.0f;
            // The inverse of the 10 s lifetime.
            ps.invStartLifetime[i] = 0.1f;
            // The seeds differ, so a module that used randomness where it should not would give
            // the particles different results.
            ps.randomSeed[i] = uint32_t(1000 + 17 * i);
            ps.size[i] = 1.0f;
        }
    }
};

// In constant mode the scalar is the value itself.
MinMaxCurve ConstantCurveOf(float v)
{
    MinMaxCurve c;
    c.minMaxState = kMinMaxCurveConstant;
    c.scalar = v;
    c.RebuildFastCurves();
    return c;
}

// scalar times a curve from (0, a) to (1, b), linear.
Keyframe SlopedKey(float time, float value, float slope)
{
    Keyframe k(time, value);
    // With both slopes equal to the slope of the line through the keys, the cubic between them
    // becomes that straight line.
    k.inSlope = k.outSlope = slope;
    return k;
}

// The keys are one time unit apart, so the slope is simply b - a: from 0 to 2 it is 2, and the
// value at half time is 1.
MinMaxCurve LinearCurveOf(float a, float b, int16_t mode = kMinMaxCurveCurve)
{
    MinMaxCurve c;
    c.minMaxState = mode;
    c.scalar = 1.0f;
    AnimationCurve curve;
    curve.AddKey(SlopedKey(0.0f, a, b - a));
    curve.AddKey(SlopedKey(1.0f, b, b - a));
    c.maxCurve = curve;
    // Both curves are equal, so a random mode gives the same value for every random number until a
    // test replaces one of them.
    c.minCurve = curve;
    // This must follow the key assignments. A caller that changes a curve later has to rebuild
    // again.
    c.RebuildFastCurves();
    return c;
}

// A tolerance of 0 demands equality, which the tests use where a module must leave a value alone
// or the arithmetic is exact.
void ExpectNearVector(const Vector3f& v, const Vector3f& e, float tolerance, const char* what)
{
    EXPECT_NEAR(v.x, e.x, tolerance) << what;
    EXPECT_NEAR(v.y, e.y, tolerance) << what;
    EXPECT_NEAR(v.z, e.z, tolerance) << what;
}
} // namespace

TEST(ForceModule, AccelerationInItsSpace)
{
    // Ten steps of 0.1 s of a constant force add the force once.
    {
        VelocityRun p;
        ForceModule force;
        force.x = ConstantCurveOf(0.0f);
        force.y = ConstantCurveOf(-9.81f);
        force.z = ConstantCurveOf(0.0f);
        for (int step = 0; step < 10; ++step)
            force.Update(p.settings, p.state, p.ps, 0, p.ps.GetParticleCount(), 0.1f);
        for (size_t i = 0; i < p.ps.GetParticleCount(); ++i)
            ExpectNearVector(p.ps.velocity[i], Vector3f(0.0f, -9.81f, 0.0f), 1e-5f, "gravity-like force");
    }
    // A local force on an emitter turned 90 degrees about y, simulated in world space.
    {
        VelocityRun p;
        p.settings.moveWithTransform = false;
        // A quaternion holds the half angle: the sine and cosine of 45 degrees are both the square
        // root of 0.5.
        const float h = std::sqrt(0.5f);
        const Quaternionf q(0.0f, h, 0.0f, h); // 90 degrees about y
        // The translation by 5 must not show in the result, because a force is a direction and is
        // only rotated.
        p.state.localToWorld.SetTR(Vector3f(5.0f, 0.0f, 0.0f), q);
        // The two matrices have to stay inverses of each other, so this follows each change of
        // localToWorld.
        InvertAffineMatrix4x4(p.state.localToWorld, p.state.worldToLocal);
        ForceModule force;
        force.x = ConstantCurveOf(1.0f);
        force.y = ConstantCurveOf(0.0f);
        force.z = ConstantCurveOf(0.0f);
        // The range ends before index 1, which leaves particle 1 at rest for the world space case
        // below.
        force.Update(p.settings, p.state, p.ps, 0, 1, 1.0f);
        ExpectNearVector(p.ps.velocity[0], Vector3f(0.0f, 0.0f, -1.0f), 1e-5f, "local x turned to world -z");
        // In world space on a world simulation: no conversion.
        force.inWorldSpace = true;
        force.Update(p.settings, p.state, p.ps, 1, 2, 1.0f);
        ExpectNearVector(p.ps.velocity[1], Vector3f(1.0f, 0.0f, 0.0f), 1e-6f, "world force unchanged");
    }
    // Mixed modes with fast curves: the fast form, the random axis by its max curve only.
    {
        VelocityRun p;
        // Half of the lifetime, so the linear curves are read at 0.5: x gives 1 and y gives 2,
        // next to the constant 3 for z.
        for (size_t i = 0; i < p.ps.GetParticleCount(); ++i)
            p.ps.relativeAge[i] = 50.0f;
        ForceModule force;
        force.x = LinearCurveOf(0.0f, 2.0f, kMinMaxCurveRandomCurves);
        // A min curve fixed at -5 makes any blending visible, as even a small share of it would
        // pull x well below 1.
        force.x.minCurve = AnimationCurve();
        force.x.minCurve.AddKey(SlopedKey(0.0f, -5.0f, 0.0f));
        force.x.minCurve.AddKey(SlopedKey(1.0f, -5.0f, 0.0f));
        // LinearCurveOf built the fast form from the old min curve, so it has to be rebuilt after
        // the replacement.
        ASSERT_TRUE(force.x.RebuildFastCurves());
        force.y = LinearCurveOf(0.0f, 4.0f);
        force.z = ConstantCurveOf(3.0f);
        force.Update(p.settings, p.state, p.ps, 0, p.ps.GetParticleCount(), 1.0f);
        for (size_t i = 0; i < p.ps.GetParticleCount(); ++i)
            ExpectNearVector(p.ps.velocity[i], Vector3f(1.0f, 2.0f, 3.0f), 1e-5f, "max curves, no randomness");
    }
}

TEST(ForceModule, IntegratedFormMatchesTheSteps)
{
    VelocityRun stepped, integrated;
    ForceModule force;
    force.x = LinearCurveOf(0.0f, 2.0f);
    force.y = ConstantCurveOf(-1.0f);
    force.z = ConstantCurveOf(0.0f);
    ASSERT_TRUE(force.CanIntegrate());
    const int steps = 2000;
    // 2000 steps of 2.5 ms add up to 5 s.
    const float dt = 5.0f / float(steps); // half of the 10 s lifetime
    for (int k = 0; k < steps; ++k)
    {
        // The force is applied at the age the step begins with; then the position moves with the
        // new velocity and the age advances. Only particle 0 takes part.
        force.Update(stepped.settings, stepped.state, stepped.ps, 0, 1, dt);
        stepped.ps.position[0] = stepped.ps.position[0] + stepped.ps.velocity[0] * dt;
        // Age counts in percent of the lifetime, so one second of a 10 s life adds 100 * 0.1 = 10.
        stepped.ps.relativeAge[0] += dt * 100.0f * stepped.ps.invStartLifetime[0];
    }
    integrated.ps.relativeAge[0] = 50.0f;
    // Takes no time step: the age of 50 alone tells how much of the curve to integrate for
    // velocity and position.
    force.ApplyIntegrated(integrated.settings, integrated.state, integrated.ps);
    ExpectNearVector(integrated.ps.velocity[0], stepped.ps.velocity[0], 1e-2f, "velocity change");
    // The tolerance leaves room for the error of stepping. On y the steps end about 0.006 beyond
    // the exact -12.5.
    ExpectNearVector(integrated.ps.position[0], stepped.ps.position[0], 2e-2f, "position change");
    // x = 2u over 10 s: v = 10 * 0.25 at half life.
    EXPECT_NEAR(integrated.ps.velocity[0].x, 2.5f, 1e-4f);
}

TEST(ExternalForcesModule, SphericalZonePullsWithinItsRadius)
{
    // The wind setup comes after the property name registry, and the cleanup at the end runs in
    // the opposite order.
    InitializeFastPropertyNameRegistry();
    InitializeSpeedTreeWind();
    WindZone zone;
    zone.mode = 1;
    zone.radius = 2.0f;
    zone.windMain = 4.0f;
    // The list holds a pointer to a local variable, so it must be emptied before the zone goes out
    // of scope.
    GetWindZoneList()->push_back(&zone);

    struct Case
    {
        Vector3f position;
        Vector3f bounds; // half size of the system's box around the origin
        Vector3f push;
    };
    // The pull fits 1 - (distance / radius) squared: at distance 1 of 2 it is 1 - 0.25 = 0.75, and
    // 0.75 * 4 gives 3. At the centre there is no direction to pull in, and the result must be
    // zero rather than not a number.
    const Case cases[] = {
        {{1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}, {-3.0f, 0.0f, 0.0f}}, // 0.75 x strength towards the centre
        {{2.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}, {0.0f, 0.0f, 0.0f}},  // at the radius
        {{0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}, {0.0f, 0.0f, 0.0f}},  // at the centre
    };
    for (const Case& c : cases)
    {
        VelocityRun p(1);
        p.ps.position[0] = c.position;
        // The box has to be set before PrepareWind, which decides from it whether the zone matters
        // to this system.
        p.state.boundsMin = Vector3f(-c.bounds.x, -c.bounds.y, -c.bounds.z);
        p.state.boundsMax = c.bounds;
        ExternalForcesModule wind;
        wind.enabled = true;
        // The records live in the state, not in the module: they are allocated, prepared from the
        // zones, read by Update and then freed through a static call.
        wind.AllocateWindRecords(p.state);
        wind.PrepareWind(p.state);
        wind.Update(p.settings, p.state, p.ps, 0, 1, 1.0f);
        ExpectNearVector(p.ps.velocity[0], c.push, 1e-5f, "spherical zone");
        ExternalForcesModule::FreeWindRecords(p.state);
    }
    // A box the sphere does not touch: nothing, even for a particle inside the zone.
    {
        VelocityRun p(1);
        p.ps.position[0] = Vector3f(1.0f, 0.0f, 0.0f);
        p.state.boundsMin = Vector3f(10.0f, 10.0f, 10.0f);
        p.state.boundsMax = Vector3f(11.0f, 11.0f, 11.0f);
        ExternalForcesModule wind;
        wind.AllocateWindRecords(p.state);
        wind.PrepareWind(p.state);
        wind.Update(p.settings, p.state, p.ps, 0, 1, 1.0f);
        ExpectNearVector(p.ps.velocity[0], Vector3f(0.0f, 0.0f, 0.0f), 0.0f, "box out of reach");
    }
    // Clearing the list also keeps this zone from acting on systems in later tests.
    GetWindZoneList()->clear();
    CleanupSpeedTreeWind();
    CleanupFastPropertyNameRegistry();
}

TEST(ClampVelocityModule, DampsTheExcessPerThirtiethOfASecond)
{
    struct Case
    {
        float dampen;
        float dt;
        float removed; // share of the excess removed in one step
    };
    // The share removed is 1 - (1 - dampen) to the power of 30 * dt. For 0.5 and half of a
    // thirtieth it is 1 - sqrt(0.5) = 0.29289, so two such steps remove as much as one full step.
    const Case cases[] = {{0.5f, 1.0f / 30.0f, 0.5f}, {0.5f, 1.0f / 60.0f, 0.29289f}, {1.0f, 0.01f, 1.0f}, {0.0f, 0.1f, 0.0f}};
    for (const Case& c : cases)
    {
        VelocityRun p(1);
        p.ps.velocity[0] = Vector3f(0.0f, 0.0f, 12.0f);
        p.ps.animatedVelocity[0] = Vector3f(0.0f, 0.0f, -2.0f); // combined speed 10
        ClampVelocityModule clamp;
        clamp.magnitude = ConstantCurveOf(4.0f);
        clamp.dampen = c.dampen;
        clamp.Update(p.settings, p.state, p.ps, 0, 1, c.dt);
        const float combined = p.ps.velocity[0].z + p.ps.animatedVelocity[0].z;
        // The speed is 10 and the limit 4, which leaves an excess of 6. Removing half of it gives
        // a combined speed of 7, and velocity z becomes 9 since the animated part stays at -2.
        EXPECT_NEAR(combined, 10.0f - 6.0f * c.removed, 1e-4f) << "dampen " << c.dampen << " dt " << c.dt;
        EXPECT_EQ(p.ps.animatedVelocity[0].z, -2.0f) << "the animated part is left alone";
    }
    // At rest the combined velocity stays zero.
    VelocityRun p(1);
    // The particle is almost at rest, with a speed of 1e-6 and a limit of 0, which must not lead
    // to a division by a vanishing length.
    p.ps.animatedVelocity[0] = Vector3f(1e-6f, 0.0f, 0.0f);
    ClampVelocityModule clamp;
    clamp.magnitude = ConstantCurveOf(0.0f);
    clamp.Update(p.settings, p.state, p.ps, 0, 1, 0.02f);
    ExpectNearVector(p.ps.velocity[0], Vector3f(-1e-6f, 0.0f, 0.0f), 0.0f, "velocity = -animatedVelocity");
    // Per axis: a negative component keeps its sign.
    clamp.separateAxis = true;
    clamp.x = ConstantCurveOf(1.0f);
    clamp.y = ConstantCurveOf(100.0f);
    clamp.z = ConstantCurveOf(100.0f);
    // On x the limit 1 applies to the size, so -5 becomes -1. On y the 3 lies below its limit and
    // stays.
    p.ps.velocity[0] = Vector3f(-5.0f, 3.0f, 0.0f);
    p.ps.animatedVelocity[0] = Vector3f(0.0f, 0.0f, 0.0f);
    clamp.Update(p.settings, p.state, p.ps, 0, 1, 0.02f);
    ExpectNearVector(p.ps.velocity[0], Vector3f(-1.0f, 3.0f, 0.0f), 1e-6f, "per-axis limit");
}

TEST(InheritVelocityModule, ContinuousShareOfTheEmitterVelocity)
{
    for (bool local : {false, true})
    {
        VelocityRun p;
        p.settings.moveWithTransform = local;
        p.state.emitterVelocity = Vector3f(3.0f, 0.0f, 0.0f);
        InheritVelocityModule inherit;
        inherit.enabled = true;
        inherit.m_Mode = 1;
        inherit.m_Curve = ConstantCurveOf(0.5f);
        // Half of 3 is 1.5, added to animatedVelocity. A system simulated in local space already
        // moves with its emitter, so nothing is added there.
        inherit.Update(p.settings, p.state, p.ps, 0, p.ps.GetParticleCount());
        for (size_t i = 0; i < p.ps.GetParticleCount(); ++i)
            ExpectNearVector(p.ps.animatedVelocity[i], local ? Vector3f(0.0f, 0.0f, 0.0f) : Vector3f(1.5f, 0.0f, 0.0f), 0.0f,
                         local ? "nothing in local space" : "half the emitter velocity");
    }
    // At birth with a constant the update leaves the particles alone; with a
    // curve it scales each particle's recorded emitter velocity. Unknown
    // modes act as continuous and never read the (absent) records.
    VelocityRun p(1);
    p.settings.moveWithTransform = false;
    p.state.emitterVelocity = Vector3f(0.0f, 2.0f, 0.0f);
    InheritVelocityModule inherit;
    inherit.m_Mode = 0;
    inherit.m_Curve = ConstantCurveOf(1.0f);
    inherit.Update(p.settings, p.state, p.ps, 0, 1);
    ExpectNearVector(p.ps.animatedVelocity[0], Vector3f(0.0f, 0.0f, 0.0f), 0.0f, "at birth, constant");
    // The array of recorded velocities must exist before the next line writes to it.
    p.ps.SetUsesEmitterVelocity();
    p.ps.emitterVelocity[0] = Vector3f(4.0f, 0.0f, 0.0f);
    p.ps.relativeAge[0] = 50.0f;
    inherit.m_Curve = LinearCurveOf(0.0f, 1.0f);
    inherit.Update(p.settings, p.state, p.ps, 0, 1);
    // At half life the curve reads 0.5, and 0.5 * 4 = 2 on x. The emitter's current velocity along
    // y is not used.
    ExpectNearVector(p.ps.animatedVelocity[0], Vector3f(2.0f, 0.0f, 0.0f), 1e-5f, "at birth, curve at age");
    inherit.m_Mode = 7;
    inherit.Update(p.settings, p.state, p.ps, 0, 1);
    // The update adds to the earlier result: x keeps its 2, and y gains 0.5 * 2 = 1 from the
    // emitter's current velocity.
    ExpectNearVector(p.ps.animatedVelocity[0], Vector3f(2.0f, 1.0f, 0.0f), 1e-5f, "unknown mode: continuous");
}

TEST(RotationModules, SpinFollowsTheCurveAndTheRotationSign)
{
    for (float direction : {0.0f, 1.0f})
    {
        VelocityRun p;
        p.ps.SetUsesRotationalSpeed();
        // The module adds to the spin, so the starting value has to be known.
        for (size_t i = 0; i < p.ps.GetParticleCount(); ++i)
            p.ps.angularVelocity[i] = 0.0f;
        RotationModule rotation;
        rotation.curve = ConstantCurveOf(1.0f);
        rotation.Update(p.settings, p.state, p.ps, 0, p.ps.GetParticleCount(), direction);
        // A direction of 1 reverses the spin and 0 keeps its sign.
        for (size_t i = 0; i < p.ps.GetParticleCount(); ++i)
            EXPECT_EQ(p.ps.angularVelocity[i], direction == 0.0f ? 1.0f : -1.0f);
    }
    // By speed: range (0, 10), a linear curve 0..1: speed 5 reads 0.5, 20 reads 1.
    VelocityRun p(2);
    p.ps.SetUsesRotationalSpeed();
    p.ps.velocity[0] = Vector3f(5.0f, 0.0f, 0.0f);
    // Speed is the length of the velocity, whatever its direction. At 20 it lies past the end of
    // the range and is held at 1.
    p.ps.velocity[1] = Vector3f(0.0f, 20.0f, 0.0f);
    p.ps.angularVelocity[0] = p.ps.angularVelocity[1] = 0.0f;
    RotationBySpeedModule bySpeed;
    bySpeed.range = Vector2f(0.0f, 10.0f);
    bySpeed.curve = LinearCurveOf(0.0f, 1.0f);
    bySpeed.Update(p.settings, p.state, p.ps, 0, 2, 0.0f);
    EXPECT_NEAR(p.ps.angularVelocity[0], 0.5f, 1e-5f);
    EXPECT_NEAR(p.ps.angularVelocity[1], 1.0f, 1e-5f);
    // A range without width cannot map speeds onto the curve, so the check moves the upper end
    // 0.001 above the lower one.
    bySpeed.range = Vector2f(3.0f, 3.0f);
    bySpeed.CheckConsistency();
    EXPECT_EQ(bySpeed.range.x, 3.0f);
    EXPECT_FLOAT_EQ(bySpeed.range.y, 3.001f);
}

TEST(VelocityModule, AddsAnimatedVelocityIntegratesAndBounds)
{
    {
        VelocityRun p;
        p.settings.moveWithTransform = true;
        VelocityModule velocity;
        velocity.x = ConstantCurveOf(1.0f);
        velocity.y = ConstantCurveOf(1.0f);
        velocity.z = ConstantCurveOf(1.0f);
        velocity.Update(p.settings, p.state, p.ps, 0, p.ps.GetParticleCount());
        for (size_t i = 0; i < p.ps.GetParticleCount(); ++i)
            ExpectNearVector(p.ps.animatedVelocity[i], Vector3f(1.0f, 1.0f, 1.0f), 0.0f, "local module, local simulation");
    }
    {
        // x linear 0..2: at relative age 50 the value is 1; integrated over a
        // 4 s lifetime the particle has moved 1 unit.
        VelocityRun p(1);
        p.ps.relativeAge[0] = 50.0f;
        // A lifetime of 4 s, so age 50 means 2 s have passed. The integral of 2u from 0 to 0.5 is
        // 0.25, and times 4 s it gives the 1 unit moved.
        p.ps.invStartLifetime[0] = 0.25f;
        p.settings.moveWithTransform = true;
        VelocityModule velocity;
        velocity.x = LinearCurveOf(0.0f, 2.0f);
        velocity.y = ConstantCurveOf(0.0f);
        velocity.z = ConstantCurveOf(0.0f);
        velocity.Update(p.settings, p.state, p.ps, 0, 1);
        EXPECT_NEAR(p.ps.animatedVelocity[0].x, 1.0f, 1e-5f);
        // Update has already added 1, and ApplyIntegrated adds the current velocity as well, so
        // without the reset the last check would see 2.
        p.ps.animatedVelocity[0] = Vector3f(0.0f, 0.0f, 0.0f);
        velocity.ApplyIntegrated(p.settings, p.state, p.ps);
        EXPECT_NEAR(p.ps.position[0].x, 1.0f, 1e-5f);
        EXPECT_NEAR(p.ps.animatedVelocity[0].x, 1.0f, 1e-5f);
    }
    VelocityModule velocity;
    velocity.x = ConstantCurveOf(2.0f);
    velocity.y = ConstantCurveOf(0.0f);
    velocity.z = ConstantCurveOf(0.0f);
    Vector3f lo, hi;
    Matrix4x4f identity;
    identity.SetIdentity();
    // A speed of 2 for 5 s reaches 10 on x. The lower bound stays at 0 because the box includes
    // the starting point.
    velocity.GetBoundsContribution(lo, hi, identity, 5.0f);
    ExpectNearVector(lo, Vector3f(0.0f, 0.0f, 0.0f), 1e-5f, "bounds min");
    ExpectNearVector(hi, Vector3f(10.0f, 0.0f, 0.0f), 1e-5f, "bounds max");
}
