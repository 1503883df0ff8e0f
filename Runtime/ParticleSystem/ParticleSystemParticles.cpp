/*
 * Grows, shrinks, copies and fills the parallel particle arrays while keeping their lengths equal.
 * Whole-particle operations go through one visitor that consults the feature flags, so an array
 * that is switched off costs nothing. Turning a feature on sets its flag and sizes its arrays to
 * the current particle count, after which the visitor keeps them in step. Appending is done in two
 * stages: the storage is resized first, then each new slot is written.
 */
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"

#include <cstddef>
#include <utility>

// These offsets follow from the member sizes: two vectors and 24 unused bytes give 48, three more
// vectors give 84, four 4-byte values give 100. Reordering members stops the build.
static_assert(offsetof(ParticleEmitParams, axisOfRotation) == 48, "emit record layout");
static_assert(offsetof(ParticleEmitParams, startSize) == 84, "emit record layout");
static_assert(offsetof(ParticleEmitParams, startLifetime) == 100, "emit record layout");
static_assert(offsetof(ParticleEmitParams, positionSet) == 112, "emit record layout");
static_assert(offsetof(ParticleEmitParams, startLifetimeSet) == 120, "emit record layout");

// The callback must be generic, since element types differ. An array left out here would keep its
// old length when the others are resized, and its data would stay behind when particles move.
template<class F>
void ParticleSystemParticles::ForEachPresentArray(F&& f)
{
    f(position);
    f(velocity);
    f(animatedVelocity);
    f(rotation);
    if (uses3DRotation)
    {
        f(rotationX);
        f(rotationY);
    }
    if (usesRotationalSpeed)
    {
        f(angularVelocity);
        if (uses3DRotation)
        {
            f(angularVelocityX);
            f(angularVelocityY);
        }
    }
    if (usesEmitterVelocity)
        f(emitterVelocity);
    f(size);
    f(color);
    f(randomSeed);
    f(relativeAge);
    f(invStartLifetime);
    if (usesAxisOfRotation)
        f(axisOfRotation);
    for (int k = 0; k < numEmitAccumulators; ++k)
        f(emitAccumulator[k]);
}

void ParticleSystemParticles::Reserve(size_t n)
{
    ForEachPresentArray([n](auto& array) { array.reserve(n); });
}

void ParticleSystemParticles::Resize(size_t n)
{
    ForEachPresentArray([n](auto& array) { array.resize(n); });
}

void ParticleSystemParticles::CopyParticle(size_t to, size_t from)
{
    ForEachPresentArray([to, from](auto& array) { array[to] = array[from]; });
}

void ParticleSystemParticles::SwapParticles(size_t i, size_t j)
{
    ForEachPresentArray([i, j](auto& array) { std::swap(array[i], array[j]); });
}

// Does not keep particle order: afterwards the slot holds the former last particle, so a loop that
// removes while walking forward must look at the same index again. Needs at least one particle,
// because the count is unsigned. Removing the last particle just copies it onto itself.
void ParticleSystemParticles::RemoveParticle(size_t index)
{
    size_t last = GetParticleCount() - 1;
    CopyParticle(index, last);
    Resize(last);
}

// The flags of this storage, not those of other, decide which optional arrays are read, so other
// must have them filled too. Axis and accumulators are left to the caller; when they are not
// copied, those elements stay as they were after the resize.
void ParticleSystemParticles::AppendFrom(const ParticleSystemParticles& other, size_t at, bool copyAxis,
                                         bool copyAccumulators)
{
    size_t n = other.GetParticleCount();
    auto copy = [&](auto& dst, const auto& src) {
        for (size_t i = 0; i < n; ++i)
            dst[at + i] = src[i];
    };
    copy(position, other.position);
    copy(velocity, other.velocity);
    copy(animatedVelocity, other.animatedVelocity);
    copy(rotation, other.rotation);
    if (uses3DRotation)
    {
        copy(rotationX, other.rotationX);
        copy(rotationY, other.rotationY);
    }
    if (usesRotationalSpeed)
    {
        copy(angularVelocity, other.angularVelocity);
        if (uses3DRotation)
        {
            copy(angularVelocityX, other.angularVelocityX);
            copy(angularVelocityY, other.angularVelocityY);
        }
    }
    if (usesEmitterVelocity)
        copy(emitterVelocity, other.emitterVelocity);
    copy(size, other.size);
    copy(color, other.color);
    copy(randomSeed, other.randomSeed);
    copy(relativeAge, other.relativeAge);
    copy(invStartLifetime, other.invStartLifetime);
    if (copyAxis)
        copy(axisOfRotation, other.axisOfRotation);
    if (copyAccumulators)
        for (int k = 0; k < numEmitAccumulators; ++k)
            copy(emitAccumulator[k], other.emitAccumulator[k]);
}

void ParticleSystemParticles::AddParticles(const ParticleEmitParams* records, size_t n, const Vector3f* emitterVelocities)
{
    size_t from = GetParticleCount();
    size_t count = from + n;
    // Rounds the capacity up to a multiple of 64, so small additions seldom reallocate: 64 stays
    // 64, while 65 becomes 128.
    Reserve((count + 63) / 64 * 64);
    Resize(count);
    for (size_t j = 0; j < n; ++j)
    {
        const ParticleEmitParams& r = records[j];
        size_t k = from + j;
        position[k] = r.position;
        velocity[k] = r.velocity;
        animatedVelocity[k] = Vector3f(0.0f, 0.0f, 0.0f);
        // Percent of life already lived: a start lifetime of 5 with 4 remaining gives 20. The
        // start lifetime must not be zero, here and in the next line.
        relativeAge[k] = (r.startLifetime - r.remainingLifetime) / r.startLifetime * 100.0f;
        invStartLifetime[k] = 1.0f / r.startLifetime;
        size[k] = r.startSize;
        rotation[k] = r.rotation.z;
        if (uses3DRotation)
        {
            rotationX[k] = r.rotation.x;
            rotationY[k] = r.rotation.y;
        }
        if (usesRotationalSpeed)
        {
            angularVelocity[k] = r.angularVelocity.z;
            if (uses3DRotation)
            {
                angularVelocityX[k] = r.angularVelocity.x;
                angularVelocityY[k] = r.angularVelocity.y;
            }
        }
        if (usesEmitterVelocity)
            emitterVelocity[k] = emitterVelocities != nullptr ? emitterVelocities[k] : Vector3f(0.0f, 0.0f, 0.0f);
        color[k] = r.startColor;
        randomSeed[k] = r.randomSeed;
        if (usesAxisOfRotation)
            axisOfRotation[k] = r.axisOfRotation;
        // Resize leaves new elements uninitialised, so each accumulator has to be zeroed
        // explicitly.
        for (int a = 0; a < numEmitAccumulators; ++a)
            emitAccumulator[a][k] = 0.0f;
    }
}

void ParticleSystemParticles::SetUsesAxisOfRotation()
{
    usesAxisOfRotation = true;
    // Existing particles get the y axis; calling this again overwrites axes already set.
    axisOfRotation.assign(GetParticleCount(), Vector3f(0.0f, 1.0f, 0.0f));
}

void ParticleSystemParticles::SetUsesRotationalSpeed()
{
    usesRotationalSpeed = true;
    size_t n = GetParticleCount();
    // Unlike assign, this keeps the values already there and zeroes just the added elements, so
    // the method can be called repeatedly.
    angularVelocity.resize(n, 0.0f);
    if (uses3DRotation)
    {
        angularVelocityX.resize(n, 0.0f);
        angularVelocityY.resize(n, 0.0f);
    }
}

void ParticleSystemParticles::SetUses3DRotation()
{
    uses3DRotation = true;
    size_t n = GetParticleCount();
    rotationX.resize(n, 0.0f);
    rotationY.resize(n, 0.0f);
    // Adds the x and y angular velocities if rotational speed was turned on first, so the two
    // features can be enabled in either order.
    if (usesRotationalSpeed)
        SetUsesRotationalSpeed();
}

void ParticleSystemParticles::SetUsesEmitterVelocity()
{
    usesEmitterVelocity = true;
    emitterVelocity.assign(GetParticleCount(), Vector3f(0.0f, 0.0f, 0.0f));
}

void ParticleSystemParticles::SetNumEmitAccumulators(int n)
{
    if (n > kMaxEmitAccumulators)
        n = kMaxEmitAccumulators;
    if (n < 0)
        n = 0;
    // Fills just the newly enabled accumulators. Lowering the number leaves the old arrays
    // allocated but unvisited; raising it again resets them to zero.
    for (int k = numEmitAccumulators; k < n; ++k)
        emitAccumulator[k].assign(GetParticleCount(), 0.0f);
    numEmitAccumulators = n;
}

void ParticleSystemParticles::SetRecordsCollisionEvents(bool on)
{
    recordsCollisionEvents = on;
    // Swapping with an empty temporary gives the memory back, which clearing alone need not do.
    if (!on)
        for (Array<ParticleCollisionEvent>& events : collisionEvents)
            Array<ParticleCollisionEvent>().swap(events);
}

void ParticleSystemParticles::SwapCollisionEvents()
{
    // The index alternates between 0 and 1. The buffer being switched to is emptied for new
    // events, while the one just filled stays readable until the next swap.
    currentEventBuffer = (currentEventBuffer + 1) % 2;
    Array<ParticleCollisionEvent>().swap(collisionEvents[currentEventBuffer]);
}
