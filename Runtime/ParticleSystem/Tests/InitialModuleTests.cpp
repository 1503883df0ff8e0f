/*
 * Checks the values a particle gets at birth and the gravity it receives afterwards. The fixture
 * seeds the module with a known number and appends particles through Start, so tests can replay
 * the draws with a reference generator and predict seeds and state. Gravity comes from a
 * process-wide provider that tests install and remove, and its missing-provider warning is also
 * remembered process-wide, so it is reset before messages are counted. Other tests cover replayed
 * births, scripted emission records, stored data of two layouts and repeatability from one seed.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ParticleSystem/Tests/ParticleTestSupport.h"

namespace
{
const char* const kGravityWarning =
    "The ParticleSystem uses a gravityModifier, but the Physics Module is stripped, so using a default value for "
    "gravity. Disable stripping in Player Settings to fix this.";

// Stands in for the physics provider and counts the queries, so a test can tell a zero result from
// a query that was never made. Its gravity of -20 differs from the -9.81 fallback, which shows
// where a value came from.
class CountingPhysics : public IParticlePhysics
{
public:
    int calls = 0;
    Vector3f gravity = Vector3f(0, -20, 0);
    Vector3f GetGravity() override
    {
        ++calls;
        return gravity;
    }
};

struct InitialFixture : testing::Test
{
    ParticleSystemMainSettings settings;
    ParticleSystemState state;
    ParticleSystemParticles ps;
    InitialModule module;
    Matrix4x4f identity;

    void SetUp() override
    {
        identity.SetIdentity();
        settings.randomSeed = 1234;
        module.ResetSeed(settings);
    }
    // Appends n particles and initialises just those. The old count must be read before Resize,
    // since Start fills from that index onward and earlier particles have to keep their values.
    void Spawn(size_t n, const Matrix4x4f& M, float time = 0.0f)
    {
        size_t from = ps.GetParticleCount();
        ps.Resize(from + n);
        module.Start(settings, state, ps, M, from, time);
    }
};
} // namespace

TEST_F(InitialFixture, DefaultsAndFiveDrawsPerBirth)
{
    EXPECT_TRUE(module.enabled);
    EXPECT_EQ(module.maxNumParticles, 1000);
    EXPECT_EQ(module.startColor.maxColor, 0xFFFFFFFFu);
    XorShiftRandom reference(1234);
    Spawn(3, identity);
    uint32_t seeds[3];
    for (int i = 0; i < 3; ++i)
    {
        // The first four draws of a birth go to start values and the fifth becomes the particle's
        // own seed. The draws are made even though the default values are constants, so the
        // sequence does not depend on which values are random.
        for (int k = 0; k < 4; ++k)
            reference.Next();
        seeds[i] = reference.Next();
    }
    EXPECT_EQ(module.GetRandom().w, reference.w);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ps.randomSeed[size_t(i)], seeds[i]);
        EXPECT_EQ(ps.size[size_t(i)], 1.0f);
        EXPECT_EQ(ps.invStartLifetime[size_t(i)], 1.0f);
        EXPECT_EQ(ps.relativeAge[size_t(i)], 0.0f);
        EXPECT_EQ(ps.color[size_t(i)], 0xFFFFFFFFu);
    }
}

TEST_F(InitialFixture, TinyLifetimeDiesInTheFirstStepAndNegativeSizeIsZero)
{
    module.startLifetime.scalar = 1e-6f; // a curve key can go below the clamp
    module.startSize.scalar = -2.0f;
    Spawn(1, identity);
    // The lifetime has a floor of 0.00001 at birth, so its inverse is at most 100000 and never a
    // division by zero. CheckConsistency is not run here, which is why the tiny value reaches
    // Start at all.
    EXPECT_EQ(ps.invStartLifetime[0], 100000.0f);
    EXPECT_EQ(ps.size[0], 0.0f);
}

TEST_F(InitialFixture, SpawnPointAndDirectionFollowTheEmissionMatrix)
{
    Spawn(1, identity);
    EXPECT_EQ(ps.position[0].x, 0.0f);
    EXPECT_EQ(ps.velocity[0].z, 1.0f);
    EXPECT_EQ(ps.animatedVelocity[0].z, 0.0f);

    Matrix4x4f world;
    world.SetTranslate(Vector3f(1, 2, 3));
    // The scaled forward axis has length 2; without normalising, the start speed of 1 would come
    // out as 2.
    world.ScaleBasis(Vector3f(2, 2, 2));
    Spawn(1, world);
    EXPECT_EQ(ps.position[1].y, 2.0f);
    EXPECT_FLOAT_EQ(ps.velocity[1].z, 1.0f); // normalised

    Matrix4x4f flat;
    // The forward axis collapses to zero length here. The direction must then become a zero
    // vector, since dividing by the length would give NaN.
    flat.SetScale(Vector3f(1, 1, 0));
    Spawn(1, flat);
    EXPECT_EQ(ps.velocity[2].x, 0.0f);
    EXPECT_EQ(ps.velocity[2].y, 0.0f);
    EXPECT_EQ(ps.velocity[2].z, 0.0f);
}

TEST_F(InitialFixture, RandomizedDirectionTurnsAboutHalf)
{
    module.randomizeRotationDirection = 0.5f;
    module.startRotation.scalar = 0.75f;
    Spawn(2000, identity);
    int negative = 0;
    for (size_t i = 0; i < 2000; ++i)
    {
        // The sign depends on the particle's seed alone, so it can be computed again later without
        // storing it.
        EXPECT_EQ(ps.rotation[i], 0.75f * module.RotationSign(ps.randomSeed[i]));
        negative += ps.rotation[i] < 0.0f ? 1 : 0;
    }
    // Half of 2000 is 1000; a margin of 150 is more than six standard deviations.
    EXPECT_GT(negative, 850);
    EXPECT_LT(negative, 1150);

    // At full strength the sign is negative; an arbitrary seed is enough to show it.
    module.randomizeRotationDirection = 1.0f;
    EXPECT_EQ(module.RotationSign(12345u), -1.0f);
}

TEST_F(InitialFixture, ThreeDimensionalRotationOnlyWhenAskedFor)
{
    ps.SetUses3DRotation();
    module.startRotationX.scalar = 2.0f;
    Spawn(1, identity);
    // The X and Y arrays are in use, but without rotation3D the start value of 2 is ignored and
    // both are written as zero. The plain rotation is still set.
    EXPECT_EQ(ps.rotationX[0], 0.0f);
    EXPECT_EQ(ps.rotationY[0], 0.0f);
    EXPECT_NE(ps.rotation[0], 0.0f);
    module.rotation3D = true;
    Spawn(1, identity);
    EXPECT_EQ(ps.rotationX[1], 2.0f);
    EXPECT_EQ(ps.rotationY[1], 1.0f);
}

TEST_F(InitialFixture, GravityModifierZeroNeverAsksPhysics)
{
    CountingPhysics physics;
    SetParticlePhysics(&physics);
    // An earlier test may already have used up the single warning, so the flag is cleared before
    // counting.
    ResetParticleGravityWarningForTests();
    LogCapture capture;
    Vector3f g = module.GetGravity(settings, state);
    EXPECT_EQ(g.y, 0.0f);
    EXPECT_EQ(physics.calls, 0);
    // With a zero modifier the function returns before it looks for a provider, so even a missing
    // one brings no warning.
    SetParticlePhysics(nullptr);
    module.GetGravity(settings, state);
    EXPECT_EQ(capture.GetCount(), 0u);

    SetParticlePhysics(&physics);
    module.gravityModifier = 0.5f;
    // World-space simulation, so the result is not turned by the emitter: -20 x 0.5 = -10.
    settings.moveWithTransform = false;
    g = module.GetGravity(settings, state);
    EXPECT_EQ(physics.calls, 1);
    EXPECT_EQ(g.y, -10.0f);
    // The provider is a local object; the global pointer must be cleared before it goes out of
    // scope.
    SetParticlePhysics(nullptr);
}

TEST_F(InitialFixture, MissingPhysicsWarnsOncePerProcess)
{
    ResetParticleGravityWarningForTests();
    SetParticlePhysics(nullptr);
    LogCapture capture;
    module.gravityModifier = 2.0f;
    settings.moveWithTransform = true;
    state.worldToLocal.SetScale(Vector3f(1, 0.5f, 1));
    Vector3f g = module.GetGravity(settings, state);
    // The fallback gravity is -9.81, doubled by the modifier and halved by the scale in
    // worldToLocal.
    EXPECT_FLOAT_EQ(g.y, -9.81f * 2.0f * 0.5f); // rotated into emitter space
    module.GetGravity(settings, state);
    EXPECT_EQ(capture.CountMessage(kGravityWarning), 1u);
    ASSERT_EQ(capture.GetCount(), 1u);
    EXPECT_EQ(capture.GetEntries()[0].logType, kLogTypeWarning);
}

TEST_F(InitialFixture, UpdateAddsGravityAndClearsStepVelocities)
{
    CountingPhysics physics;
    SetParticlePhysics(&physics);
    module.gravityModifier = 1.0f;
    settings.moveWithTransform = false;
    ps.SetUsesRotationalSpeed();
    Spawn(2, identity);
    ps.animatedVelocity[0] = Vector3f(5, 5, 5);
    ps.angularVelocity[1] = 3.0f;
    module.Update(settings, state, ps, 0, 2, true, 0.5f);
    // Half a second of -20 gives -10. The base velocity keeps that change, while the animated and
    // angular velocities are rebuilt in each step and so start from zero.
    EXPECT_EQ(ps.velocity[0].y, -10.0f);
    EXPECT_EQ(ps.animatedVelocity[0].x, 0.0f);
    EXPECT_EQ(ps.angularVelocity[1], 0.0f);
    SetParticlePhysics(nullptr);
}

TEST_F(InitialFixture, ReplayWithElapsedLifeCreatesNothingButDrawsFour)
{
    // Five seconds have passed for a lifetime of 1, so the three births are already over.
    EmitReplay replay = {1.0f, 5.0f, 0.0f, 0.1f, 3, 3, 0};
    XorShiftRandom reference = module.GetRandom();
    module.StartReplay(settings, state, ps, replay);
    EXPECT_EQ(ps.GetParticleCount(), 0u);
    // Three births at four draws each. The fifth draw, the particle's seed, is made just for
    // births that survive, so a replay that drew it for dead ones would shift the later random
    // values.
    for (int i = 0; i < 12; ++i)
        reference.Next();
    EXPECT_EQ(module.GetRandom().w, reference.w);

    // Spaced rate particles are older the earlier they came.
    EmitReplay young = {1.0f, 0.25f, 0.5f, 0.1f, 2, 2, 0};
    module.StartReplay(settings, state, ps, young);
    ASSERT_EQ(ps.GetParticleCount(), 2u);
    // Ages are percentages of the lifetime. Particle i has lived 0.25 + (i + 0.5) x 0.1 seconds,
    // so the two ages are 0.3 and 0.4, or 30 and 40.
    EXPECT_FLOAT_EQ(ps.relativeAge[0], 30.0f); // R = 1 - 0.25 - 0.05
    EXPECT_FLOAT_EQ(ps.relativeAge[1], 40.0f);
    EXPECT_EQ(ps.position.capacity() % 64, 0u);
}

TEST_F(InitialFixture, ScriptedRecordsKeepWhatTheCallerGave)
{
    ParticleEmitParams given;
    // Clears the flags, so a field counts as given just where it is set below.
    std::memset(&given, 0, sizeof(given));
    given.startLifetimeSet = true;
    given.positionSet = true;
    ParticleEmitParams records[2];
    std::memset(records, 0, sizeof(records));
    records[0].startLifetime = 3.0f;
    records[0].position = Vector3f(7, 7, 7);
    records[1].startLifetime = 4.0f;
    Matrix4x4f M;
    M.SetTranslate(Vector3f(1, 2, 3));
    module.FillEmitRecords(settings, state, ps, M, given, records, 2);
    EXPECT_EQ(records[0].remainingLifetime, 3.0f);
    EXPECT_EQ(records[1].remainingLifetime, 4.0f);
    // A given position is final: the matrix translation of (1, 2, 3) is not added to it.
    EXPECT_EQ(records[0].position.x, 7.0f);
    EXPECT_EQ(records[1].velocity.z, 1.0f);
    // Fields that were not given are filled from the module, over the zeros left by memset.
    EXPECT_EQ(records[1].startSize, 1.0f);
    EXPECT_EQ(records[1].startColor, 0xFFFFFFFFu);
}

TEST(InitialModuleTransfer, ReadClampsThroughTheConsistencyCheck)
{
    InitialModule stored;
    stored.startLifetime.scalar = 0.0f;
    stored.maxNumParticles = -5;
    stored.randomizeRotationDirection = 3.0f;
    stored.enabled = false; // always written as on
    InitialModule read;
    ReadRecordBytes(read, WriteRecordBytes(stored, "InitialModule"), "InitialModule");
    read.CheckConsistency();
    EXPECT_TRUE(read.enabled);
    // Checked data has a higher lifetime floor, 0.05, than the one applied at birth.
    EXPECT_EQ(read.startLifetime.scalar, 0.05f);
    EXPECT_EQ(read.maxNumParticles, 0);
    EXPECT_EQ(read.randomizeRotationDirection, 1.0f);
}

namespace
{
// The Initial record as the first version stored it, with its legacy field.
struct InitialVersion1
{
    bool enabled = true;
    MinMaxCurve startLifetime, startSpeed;
    MinMaxGradient startColor;
    MinMaxCurve startSize, startRotationX, startRotationY, startRotation;
    // Differs from the current default of 0, so the reader cannot pass by leaving the field alone.
    float randomizeRotationDirection = 0.0f, gravityModifier = 0.5f, inheritVelocity = 0.75f;
    int32_t maxNumParticles = 12;
    bool rotation3D = true;

    static const char* GetTypeString() { return "InitialModule"; }
    static constexpr bool kMightContainPPtr = false;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(startLifetime, "startLifetime");
        transfer.Transfer(startSpeed, "startSpeed");
        transfer.Transfer(startColor, "startColor");
        transfer.Transfer(startSize, "startSize");
        transfer.Transfer(startRotationX, "startRotationX");
        transfer.Transfer(startRotationY, "startRotationY");
        transfer.Transfer(startRotation, "startRotation");
        transfer.Transfer(randomizeRotationDirection, "randomizeRotationDirection");
        transfer.Transfer(gravityModifier, "gravityModifier");
        transfer.Transfer(inheritVelocity, "inheritVelocity");
        transfer.Transfer(maxNumParticles, "maxNumParticles");
        transfer.Transfer(rotation3D, "rotation3D");
        transfer.Align();
    }
};
} // namespace

TEST(InitialModuleTransfer, OlderDataBringsItsInheritVelocity)
{
    InitialVersion1 stored;
    InitialModule read;
    ConvertRecord(stored, read, "InitialModule");
    EXPECT_EQ(read.inheritVelocity, 0.75f);
    EXPECT_EQ(read.gravityModifier, 0.5f);
    EXPECT_EQ(read.maxNumParticles, 12);
    EXPECT_TRUE(read.rotation3D);

    // Current data does not carry the legacy field.
    InitialModule current;
    current.inheritVelocity = 0.5f;
    InitialModule converted;
    ConvertRecord(current, converted, "InitialModule");
    // The 0.5 set above is not written, so the reader keeps its default.
    EXPECT_EQ(converted.inheritVelocity, 0.0f);
}

TEST(InitialModuleSeeds, SameNonZeroSeedGivesSameStartValues)
{
    ParticleSystemMainSettings settings;
    settings.randomSeed = 99;
    ParticleSystemState state;
    InitialModule a, b;
    for (InitialModule* m : {&a, &b})
    {
        // Random between two constants, each held as a single key in its own curve.
        m->startSize.minMaxState = kMinMaxCurveRandomConstants;
        m->startSize.minCurve.m_Curve.assign({Keyframe(0.0f, 0.5f)});
        m->startSize.maxCurve.m_Curve.assign({Keyframe(0.0f, 2.0f)});
        m->ResetSeed(settings);
    }
    ParticleSystemParticles pa, pb;
    pa.Resize(50);
    pb.Resize(50);
    Matrix4x4f M;
    M.SetIdentity();
    a.Start(settings, state, pa, M, 0, 0.0f);
    b.Start(settings, state, pb, M, 0, 0.0f);
    for (size_t i = 0; i < 50; ++i)
    {
        EXPECT_EQ(pa.size[i], pb.size[i]);
        EXPECT_EQ(pa.randomSeed[i], pb.randomSeed[i]);
    }
    // Guards against a trivial pass: if the sizes did not vary, the two systems would agree
    // without using the seed.
    EXPECT_NE(pa.size[0], pa.size[1]);
}
