// Sub-emitters: the parent's job counts each trigger from its per-frame copy
// of the sub-emitter's emission settings and queues it; the main thread turns
// the queue into particles after the jobs.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
} // namespace

// ---- The module's lists (main thread)

int SubModule::GetSubEmitters(int kind, ParticleSystem** out) const
{
    if (kind < 0 || kind > 2)
        return 0;
    int n = 0;
    // Each kind owns two neighbouring slots, so kind 1 reads slots 2 and 3. Slots that do not
    // resolve to a particle system are skipped and the results packed, which makes an index in out
    // a position among the live systems, not a slot number. A null out just counts.
    for (int slot = kind * 2; slot < kind * 2 + 2; ++slot)
        if (ParticleSystem* system = ObjectCast<ParticleSystem>(DereferenceInstanceID(subEmitters[slot])))
        {
            if (out != nullptr)
                out[n] = system;
            ++n;
        }
    return n;
}

int SubModule::CountSubEmitters(int kind) const
{
    return GetSubEmitters(kind, nullptr);
}

int SubModule::GetAllSubEmitters(ParticleSystem** out) const
{
    // Clears every entry first, so the array must hold kSlotCount pointers even when few
    // sub-emitters exist.
    for (int i = 0; i < kSlotCount; ++i)
        out[i] = nullptr;
    int n = 0;
    for (int kind = 0; kind < 3; ++kind)
        n += GetSubEmitters(kind, out + n);
    return n;
}

// Lets each particle in [from, to) act as a small emitter for each birth sub-emitter, running on
// the particle's own age rather than on the parent's clock.
void SubModule::UpdateBirth(ParticleSystem& parent, ParticleSystemParticles& ps, size_t from, size_t to,
                            float dt) const
{
    auto& infos = parent.GetState().subEmitterInfos[kBirth];
    // Each birth sub-emitter needs an accumulator array of its own in ps; those beyond the enabled
    // number are passed over.
    for (size_t k = 0; k < infos.size() && int(k) < ps.numEmitAccumulators; ++k)
    {
        SubEmitterInfo& info = infos[k];
        for (size_t j = from; j < to; ++j)
        {
            // Turns percent of life into seconds: 40 percent with an inverse lifetime of 0.5 gives
            // 0.8.
            const float age = ps.relativeAge[j] * 0.01f / ps.invStartLifetime[j];
            const float t = age - info.startDelay;
            // The particle emits from the end of the start delay until one cycle has passed. A
            // looping sub-emitter has a cycle of FLT_MAX, so for it the upper bound is never
            // reached in practice.
            if (t < 0.0f || t >= info.cycleLength)
                continue;
            float interval = 0.0f;
            // The fraction of a particle not yet emitted is kept per parent particle, so low rates
            // still add up over several frames. It is written back after the trigger, which works
            // on a local variable.
            float accumulator = ps.emitAccumulator[k][j];
            parent.TriggerSubEmitter(interval, accumulator, info, ps, kBirth, int(k), j, t, dt, info.cycleLength);
            ps.emitAccumulator[k][j] = accumulator;
        }
    }
}

// ---- Per frame

int ParticleSystem::BuildSubEmitterInfos()
{
    // Fills one info per live sub-emitter, in the order GetSubEmitters returns them. A queued
    // trigger stores just kind and index, and ProcessSubEmissions finds its target through that
    // same order.
    ParticleSystemState& state = *m_State;
    int total = 0;
    for (int kind = 0; kind < 3; ++kind)
    {
        ParticleSystem* live[SubModule::kMaxPerKind];
        const int n = m_SubModule->GetSubEmitters(kind, live);
        auto& infos = state.subEmitterInfos[kind];
        infos.resize(size_t(n));
        for (int k = 0; k < n; ++k)
        {
            ParticleSystem* sub = live[k];
            SubEmitterInfo& info = infos[size_t(k)];
            info.system = sub;
            info.emission = sub->GetEmissionModule();
            ParticleSystemState& subState = sub->GetState();
            // A sub-emitter never emits by itself.
            subState.stopEmitting = true;
            subState.proceduralInvalid = true;
            subState.isSubEmitter = true;
            // Mesh shapes sample the sub-emitter's mesh when its triggers
            // spawn; one pinned by the sub-emitter's own update stays its own.
            ShapeModule& subShape = sub->GetShapeModule();
            info.pinnedShapeMesh = subShape.enabled && subShape.IsMeshShape() && subShape.sharedMeshData == nullptr;
            if (info.pinnedShapeMesh)
            {
                subShape.PrepareMesh(subState.worldToLocal);
                // Preparing may yield no mesh. The flag then goes back to false, so
                // ClearSubEmitterInfos releases just the meshes pinned here.
                info.pinnedShapeMesh = subShape.sharedMeshData != nullptr;
            }
            if (kind == SubModule::kBirth)
            {
                ParticleSystemMainSettings& subSettings = sub->GetMainSettings();
                info.startLifetime = sub->GetInitialModule().startLifetime.scalar;
                // The random factor comes from the sub-emitter's seed, so while seed and settings
                // stay the same the delay is the same each frame and a particle's emission window
                // does not shift.
                info.startDelay =
                    subSettings.startDelay.Evaluate(0.0f, RandomFloat01(FirstRandomOutput(subSettings.randomSeed)));
                info.cycleLength = subSettings.looping ? FLT_MAX : subSettings.lengthInSec;
            }
            else
                info.startLifetime = info.startDelay = info.cycleLength = 0.0f;
        }
        total += n;
    }
    return total;
}

// Pinned meshes are released before the infos are dropped, because the infos are the record of who
// pinned them. A capacity of 0 makes a collecting update drop its triggers until a new capacity is
// set.
void ParticleSystemState::ClearSubEmitterInfos()
{
    for (auto& infos : subEmitterInfos)
    {
        for (const SubEmitterInfo& info : infos)
            if (info.pinnedShapeMesh && info.system != nullptr)
                info.system->GetShapeModule().ReleaseMesh();
        infos.clear();
    }
    subEmissions.clear();
    subEmissionCapacity = 0;
}

// Dry run of the coming steps, with local accumulators that leave those in the state untouched. P
// is the running particle count and S its sum over the steps, as each particle may trigger in each
// step. Starting from 10 particles with two steps emitting 3 each, P becomes 13 and 16, S is 29,
// and the result is 16 + 29 + 5 = 50. Deaths are not subtracted.
size_t ParticleSystem::EstimateEmissionCount(bool fixedStep, float dt)
{
    const ParticleSystemMainSettings& settings = *m_Settings;
    const ParticleSystemState& state = *m_State;
    const float s = GetSimulationStep(fixedStep, dt) * settings.speed;
    // A step near zero would also keep the loop below from using up the remaining time.
    if (s < 1e-4f)
        return 0;
    double P = double(GetParticleCount());
    double S = 0.0;
    float interval = 0.0f, accumulator = 0.0f;
    float t0 = state.time;
    float left = dt * settings.speed;
    for (int k = 1; left >= s; ++k, left -= s)
    {
        // Computed from the starting time rather than from the previous t1, so rounding errors do
        // not build up.
        float t1 = state.time + float(k) * s;
        float step = s;
        if (settings.looping)
            t1 = std::fmod(t1, settings.lengthInSec);
        else
        {
            // At the end of a system that does not loop, the step shrinks to what is left: with
            // length 5 and t0 = 4.75, a step of 0.5 becomes 0.25, and later steps are 0.
            t1 = std::min(t1, settings.lengthInSec);
            step = t1 - t0;
        }
        uint64_t rateCount = 0;
        const uint64_t count = !m_EmissionModule.enabled ? 0 :
            m_EmissionModule.CalculateEmission(interval, accumulator, rateCount, m_EmissionModule.GetRandom(),
                                               state.emitterVelocity, t0, t1, step, settings.lengthInSec);
        P += double(count);
        S += P;
        t0 = t1;
    }
    const double estimate = P + S + 5.0;
    // Limited while still a double, since converting a value too large for size_t is undefined.
    return estimate > double(SIZE_MAX / 2) ? SIZE_MAX / 2 : size_t(estimate);
}

// Works out how many particles one parent particle triggers in this step and either queues a
// record or spawns at once. Returns the number triggered, or 0 if there is nothing to emit or the
// queue is full. The accumulator is advanced even when the record is dropped.
int ParticleSystem::TriggerSubEmitter(float& interval, float& accumulator, SubEmitterInfo& info,
                                      const ParticleSystemParticles& ps, int kind, int index, size_t particle, float t,
                                      float dt, float cycleLength)
{
    ParticleSystemState& state = *m_State;
    Vector3f p = ps.position[particle];
    const Vector3f& v0 = ps.velocity[particle];
    const Vector3f& av = ps.animatedVelocity[particle];
    Vector3f v(v0.x + av.x, v0.y + av.y, v0.z + av.z);
    // Records hold position and velocity in world space, because parent and sub-emitter may
    // simulate in different spaces; EmitSubEmission converts them to its own.
    if (m_Settings->moveWithTransform)
    {
        p = state.localToWorld.MultiplyPoint3(p);
        v = state.localToWorld.MultiplyVector3(v);
    }
    uint64_t rateCount = 0;
    // The interval starts no earlier than 0, as t counts from the end of the start delay.
    const uint64_t n = info.emission.CalculateEmission(interval, accumulator, rateCount, info.emission.GetRandom(), v,
                                                       std::max(t - dt, 0.0f), t, dt, cycleLength);
    if (n == 0)
        return 0;
    SubEmission record;
    record.emissionInterval = interval;
    record.emissionAccumulator = accumulator;
    record.position = p;
    record.velocity = v;
    record.kind = kind;
    record.index = index;
    record.count = int32_t(std::min<uint64_t>(n, INT32_MAX));
    record.rateCount = int32_t(std::min<uint64_t>(rateCount, INT32_MAX));
    record.step = dt;
    record.time = t;
    record.remainingTime = 0.0f;
    // While collecting, the trigger is queued for ProcessSubEmissions; otherwise the sub-emitter
    // spawns right away into its pending particles, not its live ones.
    if (state.collectSubEmissions)
    {
        // A full queue drops the trigger.
        if (state.subEmissions.size() >= state.subEmissionCapacity)
            return 0;
        state.subEmissions.push_back(record);
    }
    else
        info.system->EmitSubEmission(record, true);
    return record.count;
}

// Resolves the sub-emitters again from their instance IDs instead of using the pointers in the
// infos. A record whose index has no live system now is dropped.
void ParticleSystem::ProcessSubEmissions()
{
    ParticleSystemState& state = *m_State;
    ParticleSystem* live[3][SubModule::kMaxPerKind];
    int counts[3];
    for (int kind = 0; kind < 3; ++kind)
        counts[kind] = m_SubModule->GetSubEmitters(kind, live[kind]);
    for (const SubEmission& record : state.subEmissions)
        if (record.kind >= 0 && record.kind <= 2 && record.index >= 0 && record.index < counts[record.kind])
            live[record.kind][record.index]->EmitSubEmission(record, false);
    state.subEmissions.clear();
}

// Runs on the sub-emitter, so settings, state and shape here are its own, not the parent's.
void ParticleSystem::EmitSubEmission(const SubEmission& record, bool toPending)
{
    if (record.count < 1)
        return;
    ParticleSystemState& state = *m_State;
    const ParticleSystemMainSettings& settings = *m_Settings;

    // The emitter frame: at the trigger's position, z along its velocity.
    Matrix4x4f frame;
    frame.SetIdentity();
    const float speed = Magnitude(record.velocity);
    // A trigger that hardly moves has no usable direction, so the axes stay those of the identity
    // and just the position is set.
    if (speed > 1e-5f)
    {
        const Vector3f z = record.velocity / speed;
        // The helper axis leans away from the velocity to keep the cross product from vanishing:
        // for z = (0, 0, 1) it is (0, 1, 0), and for z = (0, 1, 0) it is (0, 0, 1).
        const Vector3f up(0.0f, std::fabs(z.z), 1.0f - std::fabs(z.z));
        const Vector3f xRaw = Cross(up, z);
        const float xLength = Magnitude(xRaw);
        // For some directions in the yz plane the two vectors still nearly line up; dividing by
        // that length would give useless axes, so the identity axes are kept.
        if (xLength > 1e-5f)
        {
            const Vector3f x = xRaw / xLength;
            const Vector3f y = Cross(z, x);
            const Vector3f axes[3] = {x, y, z};
            for (int c = 0; c < 3; ++c)
            {
                // Each axis fills one column of four values, and the position goes into the fourth
                // column, at 12 to 14.
                frame.m_Data[c * 4 + 0] = axes[c].x;
                frame.m_Data[c * 4 + 1] = axes[c].y;
                frame.m_Data[c * 4 + 2] = axes[c].z;
            }
        }
    }
    frame.m_Data[12] = record.position.x;
    frame.m_Data[13] = record.position.y;
    frame.m_Data[14] = record.position.z;
    Vector3f velocity = record.velocity;
    // The frame was built in world space; a system simulating in local space needs both frame and
    // velocity converted.
    if (settings.moveWithTransform)
    {
        frame = state.worldToLocal * frame;
        velocity = state.worldToLocal.MultiplyVector3(velocity);
    }
    float time = record.time;
    // A looping sub-emitter wraps the trigger's time: 7 with a length of 5 becomes 2.
    if (settings.looping)
        time = std::fmod(time, settings.lengthInSec);

    // The sub-emitter's own update may have let its mesh go before the
    // parent's triggers are emitted: pinned for this spawn then.
    const bool pinMesh = m_ShapeModule.enabled && m_ShapeModule.sharedMeshData == nullptr;
    if (pinMesh)
        m_ShapeModule.PrepareMesh(state.worldToLocal);
    ParticleSystemParticles& storage = toPending ? m_PendingParticles : *m_Particles;
    const size_t first = ReserveParticles(storage, size_t(record.count));
    // Spawn with the trigger's emission pair and velocity in place of the system's.
    const float savedInterval = state.emissionInterval;
    const float savedAccumulator = state.emissionAccumulator;
    const Vector3f savedVelocity = state.emitterVelocity;
    state.emissionInterval = record.emissionInterval;
    state.emissionAccumulator = record.emissionAccumulator;
    state.emitterVelocity = velocity;
    SpawnParticles(storage, frame, first, record.step, time, 0.0f, uint64_t(std::max(record.rateCount, 0)));
    // Puts the system's own emission values back, so its regular emission is not disturbed by the
    // trigger.
    state.emissionInterval = savedInterval;
    state.emissionAccumulator = savedAccumulator;
    state.emitterVelocity = savedVelocity;
    // Released just when pinned above; a mesh that was already present belongs to another holder.
    if (pinMesh)
        m_ShapeModule.ReleaseMesh();
    // The new particles start at index 0, so this storage was empty before and the system may not
    // have been running.
    if (first == 0)
        StartPlaying();

    // A trigger from an early step of the parent's frame catches up.
    ParticleSystemManager* manager = GetParticleSystemManager();
    const float fixedDelta = manager != nullptr ? manager->fixedDeltaTime : 0.02f;
    // Advances the particles from first onwards in whole fixed steps: a remaining time of 0.05
    // with a step of 0.02 gives two updates, and the rest is left out. The threshold keeps a tiny
    // step from causing a huge number of iterations.
    if (fixedDelta > 1e-4f)
        for (float remaining = record.remainingTime; remaining >= fixedDelta; remaining -= fixedDelta)
            UpdateParticles(storage, first, fixedDelta);
}
