// Emission ordered from outside the update: a count at the current pose, or
// explicit particle values.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
// The values part of the record, copied for every particle.
const size_t kEmitParamsValueBytes = 112;
// The copy and the clear in EmitWithParams both split the record here, so a changed layout has to
// stop the build.
static_assert(offsetof(ParticleEmitParams, positionSet) == kEmitParamsValueBytes, "emit record layout");
// Up to this many records fit on the stack; larger requests take a temporary allocation.
const size_t kStackRecords = 17;
const float kMinStartLifetime = 1e-5f;
} // namespace

// Emits at the transform's present pose, which may differ from the one the last update left in the
// state. That pose is swapped in for the emission and the old one put back afterwards.
void ParticleSystem::Emit(int count)
{
    if (count <= 0)
        return;
    StartPlaying();
    if (GetParticleCount() == 0)
        UpdateRequiredArrays();
    ParticleSystemState& state = *m_State;
    const Matrix4x4f savedLocalToWorld = state.localToWorld;
    const Matrix4x4f savedWorldToLocal = state.worldToLocal;
    const Vector3f savedShapeScale = state.shapeScale;
    const Vector3f savedRenderScale = state.renderScale;
    GameObject* gameObject = GetGameObjectPtr();
    if (Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr)
    {
        UpdateEmitterTransform(*transform, state.localToWorld);
        // The inverse must come from the new matrix, so it follows the transform update. Without a
        // transform both matrices stay as they were.
        InvertAffineMatrix4x4(state.localToWorld, state.worldToLocal);
    }
    // Decided once, so that prepare and release stay paired. Mesh data that is already held is
    // left alone.
    const bool pinMesh = m_ShapeModule.enabled && m_ShapeModule.sharedMeshData == nullptr;
    if (pinMesh)
        m_ShapeModule.PrepareMesh(state.worldToLocal);
    EmitParticles(*m_Particles, 0, uint64_t(count), state.time, 0.0f, 0.0f);
    if (pinMesh)
        m_ShapeModule.ReleaseMesh();
    // The next update must find the pose it left, not the one borrowed here.
    state.localToWorld = savedLocalToWorld;
    state.worldToLocal = savedWorldToLocal;
    state.shapeScale = savedShapeScale;
    state.renderScale = savedRenderScale;
}

void ParticleSystem::EmitWithParams(const ParticleEmitParams& params, int64_t count)
{
    ParticleSystemState& state = *m_State;
    // This and the start of play happen even if no particle fits.
    state.proceduralInvalid = true;
    StartPlaying();
    // A script may ask for any count: only the room left below the limit is
    // copied, so a huge count cannot exhaust memory.
    const size_t live = GetParticleCount();
    const size_t limit = size_t(std::max(m_InitialModule->maxNumParticles, 0));
    // The sizes are unsigned, so a system already over its limit must give 0 here instead of
    // wrapping round.
    const size_t room = limit > live ? limit - live : 0;
    // With a limit of 1000, 990 live and 50 asked for, 10 are emitted. The sign is tested before
    // the cast, since a negative count would turn into a huge one.
    const size_t n = count > 0 ? std::min(size_t(count), room) : 0;
    if (n == 0)
        return;

    const Vector3f& w = params.angularVelocity;
    // The optional rotation data is switched on before the particles are added, so that their
    // values have a place to go. A turn about z alone does not need the 3D form.
    if (w.x != 0.0f || w.y != 0.0f || w.z != 0.0f)
        SetUsesRotationalSpeed();
    if (params.rotation.x != 0.0f || params.rotation.y != 0.0f || w.x != 0.0f || w.y != 0.0f)
        SetUses3DRotation();

    ParticleSystemParticles& particles = *m_Particles;
    // Taken before the add: the later steps treat everything from this index on as new.
    const size_t first = particles.GetParticleCount();
    Matrix4x4f matrix;
    // Particles that move with the transform live in local space and need no conversion.
    if (m_Settings->moveWithTransform)
        matrix.SetIdentity();
    else
        matrix = state.localToWorld;

    ParticleEmitParams stackRecords[kStackRecords];
    ParticleEmitParams* records = stackRecords;
    if (n > kStackRecords)
        records = static_cast<ParticleEmitParams*>(
            VELMO_MALLOC_ALIGNED(kMemTempAlloc, n * sizeof(ParticleEmitParams), alignof(ParticleEmitParams)));
    for (size_t i = 0; i < n; ++i)
    {
        std::memcpy(&records[i], &params, kEmitParamsValueBytes);
        // The flags after the values are cleared in each record; the caller's own flags are still
        // read from params.
        std::memset(reinterpret_cast<uint8_t*>(&records[i]) + kEmitParamsValueBytes, 0,
                    sizeof(ParticleEmitParams) - kEmitParamsValueBytes);
    }
    m_InitialModule->FillEmitRecords(*m_Settings, state, particles, matrix, params, records, n);
    for (size_t i = 0; i < n; ++i)
    {
        ParticleEmitParams& r = records[i];
        // A zero or negative lifetime would give a particle that never dies.
        r.startLifetime = std::max(r.startLifetime, kMinStartLifetime);
        // Comes after the start lifetime is raised, so the remaining time never exceeds the final
        // value.
        r.remainingLifetime = std::min(r.remainingLifetime, r.startLifetime);
        state.maxSize = std::max(state.maxSize, r.startSize);
    }
    particles.AddParticles(records, n, nullptr);
    if (records != stackRecords)
        VELMO_FREE(kMemTempAlloc, records);
    // Every new particle carries the system's emitter velocity.
    if (particles.usesEmitterVelocity)
        for (size_t i = first; i < particles.GetParticleCount(); ++i)
            particles.emitterVelocity[i] = state.emitterVelocity;

    // A position given by the script wins, and the shape is then not used at all.
    if (!params.positionSet && m_ShapeModule.enabled)
    {
        const bool pinMesh = m_ShapeModule.sharedMeshData == nullptr;
        if (pinMesh)
            m_ShapeModule.PrepareMesh(state.worldToLocal);
        m_ShapeModule.Start(*m_Settings, state, particles, matrix, first, !params.axisOfRotationSet);
        if (pinMesh)
            m_ShapeModule.ReleaseMesh();
    }
    ApplyStartSpeedAndInheritVelocity(particles, first, !params.velocitySet, state.time);
    // A system that is still not playing gets its bounds refreshed here, so that they cover the
    // new particles.
    if (!state.playing)
        UpdateBounds(particles);
}
