/*
 * Writes the start state of newly emitted particles and applies gravity to living ones. Start,
 * StartReplay and FillEmitRecords serve three ways of emitting, and all draw from the one
 * generator, random, so the order and number of draws decide what a given seed produces. Start and
 * StartReplay share InitParticle for the fields that do not affect lifetime, and both must store a
 * particle's seed before calling it. CheckConsistency brings the settings into range, while Update
 * changes velocities from the result of GetGravity and clears the per-step channels.
 */
#include "Runtime/ParticleSystem/Modules/InitialModule.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ParticleSystem/Modules/ModuleTransfers.h"
#include "Runtime/ParticleSystem/ParticlePhysics.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

const Vector3f kDefaultParticleGravity(0.0f, -9.81f, 0.0f);

namespace
{
// Once per process; a plain flag, as only the main thread and one job per
// system read it and a second message would be harmless.
bool s_GravityWarningLogged = false;

const char* const kNoPhysicsGravityWarning =
    "The ParticleSystem uses a gravityModifier, but the Physics Module is stripped, so using a default value for "
    "gravity. Disable stripping in Player Settings to fix this.";

// The emitter's z axis in the space M maps to. Any scale in M stays in the result, so its length
// need not be 1; Start normalises it, while StartReplay and FillEmitRecords use it as it is.
Vector3f Forward(const Matrix4x4f& M)
{
    return M.MultiplyVector3(Vector3f(0.0f, 0.0f, 1.0f));
}

// With moveWithTransform particles are simulated in the emitter's own space, so they start at the
// origin facing +z; otherwise they are placed in the world by localToWorld.
Matrix4x4f EmissionMatrix(const ParticleSystemMainSettings& settings, const ParticleSystemState& state)
{
    if (settings.moveWithTransform)
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        return identity;
    }
    return state.localToWorld;
}
} // namespace

void ResetParticleGravityWarningForTests()
{
    s_GravityWarningLogged = false;
}

InitialModule::InitialModule()
    : randomizeRotationDirection(0.0f), gravityModifier(0.0f), inheritVelocity(0.0f),
      maxNumParticles(1000), rotation3D(false)
{
}

void InitialModule::ResetSeed(const ParticleSystemMainSettings& settings)
{
    random.Seed(settings.randomSeed != 0 ? settings.randomSeed : NextAutoRandomSeed());
}

void InitialModule::CheckConsistency()
{
    startLifetime.scalar = std::clamp(startLifetime.scalar, 0.05f, 100000.0f);
    // The fast curves have the scalar multiplied in, so they must be rebuilt after the clamp or
    // Evaluate could still use the old scalar. The same holds for startSize below.
    startLifetime.RebuildFastCurves();
    // The negated test also turns a NaN into 0, which a plain "<= 0" would let through.
    if (!(startSize.scalar > 0.0f))
        startSize.scalar = 0.0f;
    startSize.RebuildFastCurves();
    maxNumParticles = std::max(maxNumParticles, 0);
    randomizeRotationDirection = std::clamp(randomizeRotationDirection, 0.0f, 1.0f);
}

float InitialModule::RotationSign(uint32_t particleSeed, float randomizeRotationDirection)
{
    // The value is hashed from the particle's own seed, not drawn from the generator, so the same
    // seed gives the same sign on each call. With a share of 0.25, a value of 0.6 gives +1 and 0.1
    // gives -1.
    return RandomFloat01(ParticleRandomValue(particleSeed, kRotationSignRandomOffset)) > randomizeRotationDirection
               ? 1.0f
               : -1.0f;
}

// Reads ps.randomSeed[i] for the rotation sign, so the caller must have set it. Velocity receives
// only the direction passed in; startSpeed is not applied here. The optional channels are written
// only when ps marks them as used.
void InitialModule::InitParticle(ParticleSystemParticles& ps, size_t i, float t, uint32_t q4, const Vector3f& p0,
                                 const Vector3f& forward, const ParticleSystemState& state)
{
    ps.position[i] = p0;
    ps.velocity[i] = forward;
    ps.animatedVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
    const float s = RotationSign(ps.randomSeed[i]);
    const float r4 = RandomFloat01(q4);
    // One random value and one sign serve all three axes, so a particle's x, y and z angles sit at
    // the same point between their minimum and maximum curves.
    ps.rotation[i] = s * startRotation.Evaluate(t, r4);
    if (ps.uses3DRotation)
    {
        if (rotation3D)
        {
            ps.rotationX[i] = s * startRotationX.Evaluate(t, r4);
            ps.rotationY[i] = s * startRotationY.Evaluate(t, r4);
        }
        else
        {
            // ps can carry 3D rotation although this module's rotation3D is off; x and y then
            // still need a defined start value.
            ps.rotationX[i] = 0.0f;
            ps.rotationY[i] = 0.0f;
        }
    }
    if (ps.usesRotationalSpeed)
    {
        ps.angularVelocity[i] = 0.0f;
        if (ps.uses3DRotation)
        {
            ps.angularVelocityX[i] = 0.0f;
            ps.angularVelocityY[i] = 0.0f;
        }
    }
    if (ps.usesEmitterVelocity)
        ps.emitterVelocity[i] = state.emitterVelocity;
    if (ps.usesAxisOfRotation)
        ps.axisOfRotation[i] = Vector3f(0.0f, 0.0f, 1.0f);
    for (int k = 0; k < ps.numEmitAccumulators; ++k)
        ps.emitAccumulator[k][i] = 0.0f;
}

void InitialModule::Start(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                          ParticleSystemParticles& ps, const Matrix4x4f& M, size_t from, float time)
{
    // Curves are read at the fraction of the cycle: a time of 2.5 in a 5 second cycle gives t =
    // 0.5.
    const float t = time / settings.lengthInSec;
    const Vector3f p0 = M.GetPosition();
    Vector3f f = Forward(M);
    const float length = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    // A matrix with zero scale along z gives no usable direction; the zero vector avoids a
    // division by almost 0.
    if (length > 1e-5f)
        f = Vector3f(f.x / length, f.y / length, f.z / length);
    else
        f = Vector3f(0.0f, 0.0f, 0.0f);

    const size_t count = ps.GetParticleCount();
    for (size_t i = from; i < count; ++i)
    {
        // The values are drawn before use, whatever modes the curves are in, so each particle here
        // takes exactly five draws, counting its seed. Switching a curve to random does not shift
        // the values of later particles.
        const uint32_t q1 = random.Next();
        const uint32_t q2 = random.Next();
        const uint32_t q3 = random.Next();
        const uint32_t q4 = random.Next();
        ps.color[i] = startColor.Evaluate(t, RandomByte(q1));
        float sz = startSize.Evaluate(t, RandomFloat01(q2));
        ps.size[i] = sz > 0.0f ? sz : 0.0f;
        const float L = startLifetime.Evaluate(t, RandomFloat01(q3));
        // The limit matches the fallback: 1 / 1e-5 is 100000, so the inverse stays finite for a
        // zero or negative lifetime.
        ps.invStartLifetime[i] = L > 1e-5f ? 1.0f / L : 100000.0f;
        ps.relativeAge[i] = 0.0f;
        ps.randomSeed[i] = random.Next();
        InitParticle(ps, i, t, q4, p0, f, state);
    }
}

void InitialModule::StartReplay(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                                ParticleSystemParticles& ps, const EmitReplay& replay)
{
    const Matrix4x4f M = EmissionMatrix(settings, state);
    const float t = replay.time / settings.lengthInSec;
    const Vector3f p0 = M.GetPosition();
    const Vector3f f = Forward(M);
    const size_t n = replay.count > 0 ? size_t(replay.count) : 0;
    // Rounds the capacity up to a multiple of 64: 100 particles plus 10 new ones give (110 + 63) /
    // 64 * 64 = 128. It is an upper bound, as particles that have already expired are not
    // appended.
    ps.Reserve((ps.GetParticleCount() + n + 63) / 64 * 64);

    const float A = replay.age;
    const float o = replay.accumulator;
    const float d = replay.intervalTimesStep;
    for (size_t j = 0; j < n; ++j)
    {
        const uint32_t q1 = random.Next();
        const uint32_t q2 = random.Next();
        const uint32_t q3 = random.Next();
        const uint32_t q4 = random.Next();
        const uint32_t color = startColor.Evaluate(t, RandomByte(q1));
        float sz = startSize.Evaluate(t, RandomFloat01(q2));
        sz = sz > 0.0f ? sz : 0.0f;
        float L = startLifetime.Evaluate(t, RandomFloat01(q3));
        L = L > 0.0f ? L : 0.0f;
        // R is the lifetime left. Particles from the rate are spread over the step, the others
        // share the age A. With L = 5, A = 1, o = 0.5, d = 0.1 and j = 2, R is 5 - 1 - 2.5 * 0.1 =
        // 3.75.
        const float R = j < replay.rateCount ? L - A - (float(j) + o) * d : L - A;
        // Drops particles that would have died by now. When the age and the offset are not
        // negative, this also catches L = 0 before the divisions by L below. A dropped particle
        // has used four draws, a kept one uses five.
        if (R <= 0.0f)
            continue;
        const size_t i = ps.GetParticleCount();
        ps.Resize(i + 1);
        ps.randomSeed[i] = random.Next();
        ps.color[i] = color;
        ps.size[i] = sz;
        // Relative age runs from 0 to 100: R = 3.75 of L = 5 gives 25.
        ps.relativeAge[i] = (1.0f - R / L) * 100.0f;
        ps.invStartLifetime[i] = 1.0f / L;
        InitParticle(ps, i, t, q4, p0, f, state);
    }
}

// Works group by group over all records, not record by record, so its draw order differs from
// Start. Curves and gradients are read at time 0, and groups that were given take no draws.
void InitialModule::FillEmitRecords(const ParticleSystemMainSettings&, const ParticleSystemState&,
                                    const ParticleSystemParticles& ps, const Matrix4x4f& M,
                                    const ParticleEmitParams& given, ParticleEmitParams* records, size_t count)
{
    if (!given.positionSet)
        for (size_t i = 0; i < count; ++i)
            records[i].position = M.GetPosition();
    if (!given.velocitySet)
        for (size_t i = 0; i < count; ++i)
            records[i].velocity = Forward(M);
    if (!given.axisOfRotationSet && ps.usesAxisOfRotation)
        for (size_t i = 0; i < count; ++i)
            records[i].axisOfRotation = Vector3f(0.0f, 0.0f, 1.0f);
    if (!given.rotationSet)
    {
        for (size_t i = 0; i < count; ++i)
        {
            Vector3f& rot = records[i].rotation;
            rot.z = startRotation.Evaluate(0.0f, RandomFloat01(random.Next()));
            if (ps.uses3DRotation)
            {
                rot.x = startRotationX.Evaluate(0.0f, RandomFloat01(random.Next()));
                rot.y = startRotationY.Evaluate(0.0f, RandomFloat01(random.Next()));
                // In 3D z is drawn again after x and y and replaces the value above, so a record
                // takes four draws here against one in 2D. Removing either draw would change what
                // later groups get from the same seed.
                rot.z = startRotation.Evaluate(0.0f, RandomFloat01(random.Next()));
            }
            else
            {
                rot.x = 0.0f;
                rot.y = 0.0f;
            }
        }
    }
    if (!given.angularVelocitySet)
        for (size_t i = 0; i < count; ++i)
            records[i].angularVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    if (!given.startSizeSet)
        for (size_t i = 0; i < count; ++i)
        {
            float sz = startSize.Evaluate(0.0f, RandomFloat01(random.Next()));
            records[i].startSize = sz > 0.0f ? sz : 0.0f;
        }
    if (!given.startColorSet)
        for (size_t i = 0; i < count; ++i)
            records[i].startColor = startColor.Evaluate(0.0f, RandomByte(random.Next()));
    if (!given.randomSeedSet)
        for (size_t i = 0; i < count; ++i)
            records[i].randomSeed = random.Next();
    if (given.startLifetimeSet)
        for (size_t i = 0; i < count; ++i)
            records[i].remainingLifetime = records[i].startLifetime;
    else
        for (size_t i = 0; i < count; ++i)
        {
            float L = startLifetime.Evaluate(0.0f, RandomFloat01(random.Next()));
            // The floor keeps a drawn lifetime above 0; a lifetime given by the caller is copied
            // above without it.
            L = L < 1e-5f ? 1e-5f : L;
            records[i].remainingLifetime = L;
            records[i].startLifetime = L;
        }
}

Vector3f InitialModule::GetGravity(const ParticleSystemMainSettings& settings, const ParticleSystemState& state) const
{
    if (gravityModifier == 0.0f)
        return Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f g = kDefaultParticleGravity;
    if (IParticlePhysics* physics = GetParticlePhysics())
        g = physics->GetGravity();
    else if (!s_GravityWarningLogged)
    {
        // Set before logging, so later calls stay silent until the flag is reset.
        s_GravityWarningLogged = true;
        LogMessageToFile(kNoPhysicsGravityWarning, 0, "", 33, kLogModeScriptingWarning);
    }
    g = Vector3f(g.x * gravityModifier, g.y * gravityModifier, g.z * gravityModifier);
    if (settings.moveWithTransform)
        g = state.worldToLocal.MultiplyVector3(g);
    return g;
}

void InitialModule::Update(const ParticleSystemMainSettings& settings, const ParticleSystemState& state,
                           ParticleSystemParticles& ps, size_t from, size_t to, bool rotationModulesOn, float dt) const
{
    const Vector3f g = GetGravity(settings, state);
    const Vector3f dv(g.x * dt, g.y * dt, g.z * dt);
    // Skips the loop when the speed change is below about 0.0001. Default gravity with a modifier
    // of 1 and dt = 0.02 gives dv.y = -0.1962, far above it.
    if (dv.x * dv.x + dv.y * dv.y + dv.z * dv.z > 9.999999e-9f)
        for (size_t i = from; i < to; ++i)
        {
            Vector3f& v = ps.velocity[i];
            v = Vector3f(v.x + dv.x, v.y + dv.y, v.z + dv.z);
        }
    for (size_t i = from; i < to; ++i)
        ps.animatedVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
    // With the rotation modules off, the stored angular velocity is left as it is.
    if (ps.usesRotationalSpeed && rotationModulesOn)
    {
        for (size_t i = from; i < to; ++i)
            ps.angularVelocity[i] = 0.0f;
        if (ps.uses3DRotation)
            for (size_t i = from; i < to; ++i)
            {
                ps.angularVelocityX[i] = 0.0f;
                ps.angularVelocityY[i] = 0.0f;
            }
    }
}

// The generator's state is not transferred; ResetSeed sets it. No range is enforced here either,
// as that is the work of CheckConsistency.
template<class TransferFunction>
void InitialModule::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    enabled = true;
    TransferModuleEnabled(*this, transfer);
    transfer.Transfer(startLifetime, "startLifetime");
    transfer.Transfer(startSpeed, "startSpeed");
    transfer.Transfer(startColor, "startColor");
    transfer.Transfer(startSize, "startSize");
    transfer.Transfer(startRotationX, "startRotationX");
    transfer.Transfer(startRotationY, "startRotationY");
    transfer.Transfer(startRotation, "startRotation");
    transfer.Transfer(randomizeRotationDirection, "randomizeRotationDirection");
    transfer.Transfer(gravityModifier, "gravityModifier");
    // Only the converting reader of old data finds this field.
    if (transfer.IsVersionSmallerOrEqual(1))
        transfer.Transfer(inheritVelocity, "inheritVelocity");
    transfer.Transfer(maxNumParticles, "maxNumParticles");
    transfer.Transfer(rotation3D, "rotation3D");
    transfer.Align();
}

VELMO_INSTANTIATE_MODULE_TRANSFERS(InitialModule)
