// The per-frame simulation: the two frame hooks, the jobs, the steps of one
// system's frame, spawning, ageing and the bounds.
#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
// Job lists longer than this skip the sort and run in the order of the manager's system list.
const size_t kMaxSortedJobList = 64;
// Upper limit for the trigger list PrepareForUpdate reserves, however many sub-emitters and
// particles the estimate multiplies.
const size_t kMaxSubEmissions = 1024;
// Collision and death triggers: one tiny window at the start of the cycle.
const float kInstantTrigger = 1e-4f;
// Added to a particle's own seed, so the same particle draws the same inherit factor each time the
// curve is evaluated for it.
const uint32_t kInheritVelocityRandomOffset = 0x0033E627u;

// The job takes no arguments of its own: the ray budget and frame time are read back from the
// system, so UpdateAll has to store both before scheduling.
void UpdateJob(void* userData)
{
    ParticleSystem* system = static_cast<ParticleSystem*>(userData);
    system->Update(system->GetParticles(), false, false, system->GetRaycastBudget(), system->GetFrameDeltaTime());
}

// Puts the systems with the most particles first; the stable sort keeps systems with equal counts
// in list order.
void SortByParticleCount(dynamic_array<JobFuncAndData, kMemParticles>& jobs)
{
    if (jobs.size() > kMaxSortedJobList)
        return;
    std::stable_sort(jobs.begin(), jobs.end(), [](const JobFuncAndData& a, const JobFuncAndData& b) {
        return static_cast<ParticleSystem*>(a.userData)->GetParticleCount() >
               static_cast<ParticleSystem*>(b.userData)->GetParticleCount();
    });
}

// Without a job queue (tools, tests) the jobs run in place.
void RunJobs(JobFence& fence, dynamic_array<JobFuncAndData, kMemParticles>& jobs, int mode)
{
    // Returns without touching the fence, which is why UpdateAll syncs the collision fence only
    // when its list holds something.
    if (jobs.empty())
        return;
    if (GetJobQueue() == nullptr)
    {
        for (const JobFuncAndData& job : jobs)
            job.function(job.userData);
        return;
    }
    // The pointer leads into a list owned by the manager, not by the caller's stack, so the list
    // still exists after UpdateAll has returned. It is cleared only when the next frame's lists
    // are built.
    ScheduleDifferentJobsConcurrent(fence, jobs.data(), int(jobs.size()), mode);
}
} // namespace

// One subtraction is enough to wrap as long as dt is no longer than the cycle. With a length of 5,
// time 4.9 and dt 0.2 give 5.1, which becomes 0.1 and counts a loop; a time of exactly 5 is left
// unwrapped until the next step.
void ParticleSystemState::AdvanceTime(const ParticleSystemMainSettings& settings, float dt)
{
    time += dt;
    // Triggers collected in earlier steps grow older with each later step, so by the end of the
    // frame they know how much time has passed since they were recorded.
    for (SubEmission& record : subEmissions)
        record.remainingTime += dt;
    if (!settings.looping)
        time = std::min(time, settings.lengthInSec);
    else if (time > settings.lengthInSec)
    {
        time -= settings.lengthInSec;
        loopCount += 1;
    }
}

// ---- Frame hooks

void ParticleSystem::UpdateAll()
{
    ParticleSystemManager* manager = GetParticleSystemManager();
    if (manager == nullptr)
        return;
    const float dt = manager->frameDeltaTime;
    if (dt == 0.0f)
        return;
    // Has to come before the loop below, because preparing a system can already append pending
    // particles to its live arrays.
    WaitForRenderFence();

    auto& systems = manager->systems;
    for (size_t i = 0; i < systems.size();)
    {
        ParticleSystem* system = systems[i];
        if (!system->IsActiveGameObject())
        {
            // The last system moves into this slot: examine it next.
            system->RemoveFromManager();
            continue;
        }
        // Must be set before PrepareForUpdate, which sizes and empties the trigger list only when
        // this flag is on.
        system->m_State->collectSubEmissions = true;
        system->PrepareForUpdate(false, dt);
        ++i;
    }

    manager->jobsRunning = true;
    // Runs after the preparation, which has merged the pending particles, so the budget is split
    // by this frame's real counts, and before the jobs, which read their share.
    PlanCollisionBudget();

    manager->collisionJobList.clear();
    manager->otherJobList.clear();
    for (ParticleSystem* system : systems)
    {
        system->m_FrameDeltaTime = dt;
        JobFuncAndData job = {&UpdateJob, system};
        if (system->m_CollisionModule->enabled)
            manager->collisionJobList.push_back(job);
        else
            manager->otherJobList.push_back(job);
    }
    SortByParticleCount(manager->collisionJobList);
    SortByParticleCount(manager->otherJobList);

    // The collision jobs are waited for before UpdateAll returns. The others may still be running
    // then, and EndFrame syncs before it reads their results.
    RunJobs(manager->collisionJobs, manager->collisionJobList, kJobModeImmediate);
    RunJobs(manager->otherJobs, manager->otherJobList, kJobModeQueued);
    if (!manager->collisionJobList.empty())
        SyncFence(manager->collisionJobs);
}

// Order matters here: sync the jobs, send the collision messages, then retire finished systems.
// The retirement loop reads the manager's list afresh, since message handlers may have changed it.
void ParticleSystem::EndFrame()
{
    ParticleSystemManager* manager = GetParticleSystemManager();
    if (manager == nullptr)
        return;
    SyncJobs();
    auto& systems = manager->systems;
    // Scripts answering the messages may destroy systems: walk IDs.
    dynamic_array<InstanceID, kMemTempAlloc> messaging;
    for (ParticleSystem* system : systems)
        if (system->m_CollisionModule->collisionMessages && system->IsActiveGameObject())
            messaging.push_back(system->GetInstanceID());
    // An ID whose system was destroyed by an earlier handler no longer resolves and is skipped.
    for (InstanceID id : messaging)
        if (ParticleSystem* system = ObjectCast<ParticleSystem>(FindObjectInMap(id)))
            system->SendCollisionMessages();
    for (size_t i = 0; i < systems.size();)
    {
        ParticleSystem* system = systems[i];
        ParticleSystemState& state = *system->m_State;
        // Having no particles is not enough to retire a system: one that is still emitting may be
        // between bursts or inside its start delay, so stopEmitting is required too.
        if (system->GetParticleCount() == 0 && state.playing && state.stopEmitting)
        {
            state.playing = false;
            // Removal moves the last system into slot i, so the index stays put and that system is
            // examined next.
            system->RemoveFromManager();
            continue;
        }
        ++i;
    }
}

// True only in frames where the countdown has reached zero, so a system with a frame interval asks
// for rays in some frames and not in others.
bool ParticleSystem::NeedsWorldCollision() const
{
    return m_CollisionModule->enabled && m_CollisionModule->type == 1 && m_CollisionFrameCountdown == 0 &&
           IsActiveGameObject();
}

// Splits the manager's ray budget in two passes: an equal share capped by each system's particle
// count, then the leftovers in list order. With a budget of 100 and systems of 10 and 200
// particles, the share is 50, the first pass gives 10 and 50, and the remaining 40 go to the
// second system, which ends with 90.
void ParticleSystem::PlanCollisionBudget()
{
    ParticleSystemManager* manager = GetParticleSystemManager();
    if (manager == nullptr)
        return;
    auto& list = manager->budgetList;
    list.clear();
    for (ParticleSystem* system : manager->systems)
    {
        const int quality = system->m_CollisionModule->quality;
        if (quality != system->m_LastCollisionQuality)
        {
            // Quality 2 starts at 4 and counts 4, 3, 2, 1, 0, so it collides in one frame out of
            // five. Other qualities keep both values at 0 and collide in each frame.
            system->m_CollisionFrameInterval = system->m_CollisionFrameCountdown = quality == 2 ? 4 : 0;
            system->m_LastCollisionQuality = quality;
        }
        // Cleared first, so a system that does not collide this frame cannot reuse the budget of
        // an earlier one.
        system->m_RaycastBudget = 0;
        if (system->NeedsWorldCollision())
        {
            // Below quality 1 a system gets one ray per particle, and this is not taken from the
            // shared budget.
            if (quality < 1)
                system->m_RaycastBudget = int64_t(system->GetParticleCount());
            else
                list.push_back(system);
        }
        // Stepped after the test above, so the test sees this frame's value. It also runs for
        // systems that do not collide, which keeps their rhythm going.
        system->m_CollisionFrameCountdown = system->m_CollisionFrameCountdown != 0
                                                ? system->m_CollisionFrameCountdown - 1
                                                : system->m_CollisionFrameInterval;
    }
    if (list.empty())
        return;
    int64_t budget = manager->particleRaycastBudget;
    // The early return guarantees a non-empty list for the division. The clamp turns a negative
    // budget into a share of 0 instead of negative ray counts.
    const int64_t share = std::max<int64_t>(0, budget / int64_t(list.size()));
    for (ParticleSystem* system : list)
    {
        const int64_t given = std::min(share, int64_t(system->GetParticleCount()));
        system->m_RaycastBudget = given;
        budget = std::max<int64_t>(0, budget - given);
    }
    // Earlier systems in the list are topped up first; once the budget is 0, the remaining systems
    // keep their first share.
    for (ParticleSystem* system : list)
    {
        const int64_t more = std::min(int64_t(system->GetParticleCount()) - system->m_RaycastBudget, budget);
        system->m_RaycastBudget += more;
        budget -= more;
    }
}

// ---- One system's frame

float ParticleSystem::GetSimulationStep(bool fixedStep, float dt)
{
    // A fixed step ignores dt; without a manager it falls back to 0.02 seconds.
    if (fixedStep)
    {
        ParticleSystemManager* manager = GetParticleSystemManager();
        return manager != nullptr ? manager->fixedDeltaTime : 0.02f;
    }
    if (dt <= 0.03f)
        return dt;
    // Splits a long frame into equal steps of at most 0.03 seconds: 0.05 / 0.03 rounds up to 2
    // steps, so the step is 0.025. Equal steps use up the frame without a short remainder, apart
    // from rounding.
    return dt / std::ceil(dt / 0.03f);
}

// Pays the delay out of the accumulated time and leaves only the excess to simulate. A delay of
// 0.5 with 0.2 accumulated becomes 0.3 with nothing to simulate; with 0.4 accumulated next, the
// delay ends and 0.1 remains.
void ParticleSystem::ConsumeStartDelay(float& delay, float& accumulated)
{
    if (delay <= 0.0f)
        return;
    delay -= accumulated;
    if (delay > 0.0f)
        accumulated = 0.0f;
    else
    {
        accumulated = -delay;
        delay = 0.0f;
    }
}

// Gathers what the update will read, so it has to run before Update or the scheduled job. The
// planes, wind records, shape mesh and sub-emitter infos obtained here are let go in FinishUpdate,
// so the two calls belong in pairs.
void ParticleSystem::PrepareForUpdate(bool fixedStep, float dt)
{
    ParticleSystemState& state = *m_State;
    // Saved before the transform refresh overwrites the matrix; Update derives the emitter
    // velocity from the difference between the two positions.
    state.previousEmitterPosition = state.localToWorld.GetPosition();
    GameObject* gameObject = GetGameObjectPtr();
    if (Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr)
        UpdateEmitterTransform(*transform, state.localToWorld);
    ApplyPendingParticles();
    const int births = m_SubModule->CountSubEmitters(SubModule::kBirth);
    if (births > 0 && m_SubModule->enabled)
    {
        // Both storages get the same number of accumulators, because ApplyPendingParticles carries
        // these values over when it appends one storage to the other.
        m_Particles->SetNumEmitAccumulators(births);
        m_PendingParticles.SetNumEmitAccumulators(births);
    }
    const int infos = m_SubModule->enabled ? BuildSubEmitterInfos() : 0;
    if (state.collectSubEmissions)
    {
        const size_t estimate = infos > 0 ? EstimateEmissionCount(fixedStep, dt) : 0;
        // Two infos with an estimate of 300 give room for 600 triggers; four would give 1200 and
        // are cut to 1024. Without infos the capacity is 0.
        state.subEmissionCapacity = std::min<size_t>(size_t(infos) * estimate, kMaxSubEmissions);
        state.subEmissions.clear();
        state.subEmissions.reserve(state.subEmissionCapacity);
    }
    if (m_ExternalForcesModule->enabled)
        m_ExternalForcesModule->AllocateWindRecords(state);
    if (m_CollisionModule->enabled)
        m_CollisionModule->PreparePlanes(state);
    if (m_ShapeModule.enabled)
        m_ShapeModule.PrepareMesh(state.worldToLocal);
}

// Turns one frame of time into simulation steps and then refreshes the bounds. It expects
// PrepareForUpdate to have run and leaves the clean-up to FinishUpdate, as it may be running
// inside a job.
void ParticleSystem::Update(ParticleSystemParticles& particles, bool fixedStep, bool replay, int64_t raycastBudget,
                            float dt)
{
    ParticleSystemState& state = *m_State;
    const ParticleSystemMainSettings& settings = *m_Settings;
    state.raycastBudget = raycastBudget;
    InvertAffineMatrix4x4(state.localToWorld, state.worldToLocal);
    // Without this the first frame would measure a jump from the initial zero position and give
    // the emitter a huge velocity. A nonzero cullTime keeps the existing delay instead of drawing
    // a new one.
    if (state.firstUpdate)
    {
        state.previousEmitterPosition = state.localToWorld.GetPosition();
        if (state.cullTime == 0.0)
            state.delayRemaining = DrawStartDelay();
        state.firstUpdate = false;
    }
    // The threshold keeps the division below away from tiny frame times; in such frames the
    // previous velocity stays. Particles living in the emitter's space already follow it, so their
    // emitter velocity is zero.
    if (dt > 1e-4f && state.playing)
    {
        if (settings.moveWithTransform)
            state.emitterVelocity = Vector3f(0.0f, 0.0f, 0.0f);
        else
        {
            const Vector3f p = state.localToWorld.GetPosition();
            const Vector3f& q = state.previousEmitterPosition;
            // Divides by the unscaled frame time, so the playback speed does not alter the
            // emitter's velocity: 0.5 units in 0.02 seconds are 25 units per second.
            state.emitterVelocity = Vector3f((p.x - q.x) / dt, (p.y - q.y) / dt, (p.z - q.z) / dt);
        }
    }
    UpdateRequiredArrays();
    if (m_ExternalForcesModule->enabled)
        m_ExternalForcesModule->PrepareWind(state);
    if (m_CollisionModule->enabled)
        m_CollisionModule->TransformPlanesToLocal(settings, state);

    // A negative speed counts as 0, so no time accumulates.
    const float scaled = std::max(settings.speed, 0.0f) * dt;
    const float step = GetSimulationStep(fixedStep, scaled);
    if (step >= 1e-5f && state.playing)
    {
        state.accumulatedTime += scaled;
        // Emission by distance is computed once for the whole frame; StepSimulation leaves this
        // type out, so nothing is emitted twice.
        if (m_EmissionModule.m_Type == kEmissionByDistance && !state.stopEmitting)
        {
            float t1 = state.time + state.accumulatedTime;
            // The cycle time at which the frame will end: with a length of 5, time 4.9 plus 0.3
            // accumulated wraps to 0.2 when looping and stops at 5 otherwise.
            t1 = settings.looping ? std::fmod(t1, settings.lengthInSec) : std::min(settings.lengthInSec, t1);
            uint64_t rateCount = 0;
            const uint64_t count = CalculateEmissionForSystem(rateCount, state.emitterVelocity, state.time, t1, scaled);
            EmitParticles(particles, rateCount, count, t1, scaled, 0.0f);
        }
        // In a replay the steps only record emissions and age the records, so ReplayEmissions has
        // to follow to turn them into particles.
        StepSimulation(particles, 0, replay, step);
        if (replay)
            ReplayEmissions(particles);
    }
    UpdateBounds(particles);
}

void ParticleSystem::StepSimulation(ParticleSystemParticles& particles, size_t from, bool replay, float step)
{
    ParticleSystemState& state = *m_State;
    const ParticleSystemMainSettings& settings = *m_Settings;
    ConsumeStartDelay(state.delayRemaining, state.accumulatedTime);
    float d = step;
    while (state.accumulatedTime >= d)
    {
        // Large backlogs are worked off in coarse steps. With 1500 seconds and a length of 5,
        // steps of 5 run until 1000 is left, steps of 1 until 100 is left, then the normal step.
        // Capping by the length keeps the single wrap in AdvanceTime sufficient.
        if (state.accumulatedTime > 1000.0f)
            d = std::min(settings.lengthInSec, 10.0f);
        else if (state.accumulatedTime > 100.0f)
            d = std::min(settings.lengthInSec, 1.0f);
        else
            d = step;

        const float t0 = state.time;
        state.AdvanceTime(settings, d);
        const float t1 = state.time;
        // Steps still to come in this frame after the current one: 0.075 accumulated at a step of
        // 0.025 gives 2. The emitter matrix already describes the frame's end, so SpawnParticles
        // uses this to set new particles back along the path.
        const float extra = std::max(state.accumulatedTime / d - 1.0f, 0.0f);
        if (t1 >= settings.lengthInSec && !settings.looping)
        {
            // stopEmitting ends the emission at the end of the cycle and lets EndFrame retire the
            // system once its last particle is gone.
            state.needRestart = state.stopEmitting = true;
            state.cullTime = 0.0;
        }
        // Ageing comes before emission, so a new record or particle does not also receive the full
        // step in which it was born.
        if (replay)
        {
            for (EmitReplay& record : state.emitReplay)
                record.age += d;
        }
        else
            UpdateParticles(particles, from, d);

        if (m_EmissionModule.m_Type != kEmissionByDistance && !state.stopEmitting)
        {
            uint64_t rateCount = 0;
            const uint64_t count = CalculateEmissionForSystem(rateCount, state.emitterVelocity, t0, t1, d);
            if (replay)
                RecordEmission(rateCount, count, t1, d);
            else
                EmitParticles(particles, rateCount, count, t1, d, extra);
        }
        state.accumulatedTime -= d;
        // Particles queued during this step join the live ones now and take part from the next
        // step on.
        ApplyPendingParticles();
        // Refreshes the bounds between steps only if another step follows; Update computes the
        // final ones after the loop.
        if (state.accumulatedTime >= d && !replay && m_ExternalForcesModule->enabled)
            UpdateBounds(particles);
    }
}

void ParticleSystem::FinishUpdate()
{
    ParticleSystemState& state = *m_State;
    // Comes before the infos are cleared further down, as that empties the frame's lists.
    if (!state.subEmissions.empty())
        ProcessSubEmissions();
    // The job drew from copies of the sub-emitters' generators: hand them
    // back to the sub-emitters still live in the same places.
    for (int kind = 0; kind < 3; ++kind)
    {
        ParticleSystem* live[SubModule::kMaxPerKind];
        const int n = m_SubModule->GetSubEmitters(kind, live);
        for (size_t k = 0; k < state.subEmitterInfos[kind].size() && int(k) < n; ++k)
            if (live[k] == state.subEmitterInfos[kind][k].system)
                live[k]->GetEmissionModule().GetRandom() = state.subEmitterInfos[kind][k].emission.GetRandom();
    }
    state.ClearSubEmitterInfos();
    CollisionModule::FreePlanes(state);
    ExternalForcesModule::FreeWindRecords(state);
    m_ShapeModule.ReleaseMesh();
    state.collectSubEmissions = false;
    ApplyPendingParticles();
    NotifyRendererOfBounds();
    // The flag is lowered before the notification, so a change raised while it is being handled is
    // not lost.
    if (state.transformDirty)
    {
        state.transformDirty = false;
        GameObject* gameObject = GetGameObjectPtr();
        if (Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr)
            transform->SendTransformChanged(8);
    }
}

// Runs a complete update in place on the calling thread, against the live particles. With
// collection off, PrepareForUpdate leaves the trigger list as it is.
void ParticleSystem::SimulateStep(bool fixedStep, bool replay, int64_t raycastBudget, float t)
{
    m_State->collectSubEmissions = false;
    PrepareForUpdate(fixedStep, t);
    Update(*m_Particles, fixedStep, replay, raycastBudget, t);
    FinishUpdate();
}

// ---- Emission and spawning

uint64_t ParticleSystem::CalculateEmissionForSystem(uint64_t& rateCount, const Vector3f& emitterVelocity, float t0,
                                                    float t1, float dt)
{
    // Zeroed before the early return, so callers can use it even when the emission module is off.
    rateCount = 0;
    if (!m_EmissionModule.enabled)
        return 0;
    ParticleSystemState& state = *m_State;
    // The interval and accumulator live in the state and carry over between steps. SpawnParticles
    // reads them to place the rate particles, so each result has to be emitted or recorded before
    // the next calculation.
    return m_EmissionModule.CalculateEmission(state.emissionInterval, state.emissionAccumulator, rateCount,
                                              m_EmissionModule.GetRandom(), emitterVelocity, t0, t1, dt,
                                              m_Settings->lengthInSec);
}

void ParticleSystem::EmitParticles(ParticleSystemParticles& storage, uint64_t rateCount, uint64_t count, float time,
                                   float dt, float extraSteps)
{
    if (count == 0)
        return;
    // The 64-bit count is capped before it is narrowed to size_t; ReserveParticles then limits it
    // to the room left.
    const size_t first = ReserveParticles(storage, size_t(std::min<uint64_t>(count, SIZE_MAX / 2)));
    Matrix4x4f matrix;
    if (m_Settings->moveWithTransform)
        matrix.SetIdentity();
    else
        matrix = m_State->localToWorld;
    SpawnParticles(storage, matrix, first, dt, time, extraSteps, rateCount);
}

// Grows the storage up to the particle limit and returns the index of the first new particle. With
// a limit of 1000, 990 alive and 50 wanted, the size becomes 1000, the capacity 1024 and the
// result 990. If the limit has dropped below the live count, the storage is cut to the limit and
// the result equals the size, so nothing is spawned.
size_t ParticleSystem::ReserveParticles(ParticleSystemParticles& storage, size_t n)
{
    const size_t c = storage.GetParticleCount();
    const size_t m = size_t(std::max(m_InitialModule->maxNumParticles, 0));
    const size_t room = m > c ? m - c : 0;
    const size_t N = std::min(m, c + std::min(n, room));
    storage.Reserve((N + 63) / 64 * 64);
    storage.Resize(N);
    return std::min(N, c);
}

void ParticleSystem::SpawnParticles(ParticleSystemParticles& storage, const Matrix4x4f& matrix, size_t first,
                                    float dt, float time, float extraSteps, uint64_t rateCount)
{
    ParticleSystemState& state = *m_State;
    const ParticleSystemMainSettings& settings = *m_Settings;
    if (first >= storage.GetParticleCount())
        return;
    // The order counts: the velocity has to hold its starting direction before
    // ApplyStartSpeedAndInheritVelocity multiplies it by the start speed.
    m_InitialModule->Start(settings, state, storage, matrix, first, time);
    if (m_ShapeModule.enabled)
        m_ShapeModule.Start(settings, state, storage, matrix, first, true);
    ApplyStartSpeedAndInheritVelocity(storage, first, true, time);

    const Vector3f ev = state.emitterVelocity;
    const float interval = state.emissionInterval;
    const float accumulator = state.emissionAccumulator;
    size_t count = storage.GetParticleCount();
    size_t i = first;
    while (i < count)
    {
        const uint64_t k = uint64_t(i - first);
        // The share of the step that a particle has already lived. Rate particles are spread out:
        // with accumulator 0.5 and interval 0.25 the first two get 0.125 and 0.375. Those past
        // rateCount get 0 and are born at the end of the step.
        const float f = k < rateCount ? std::clamp((float(k) + accumulator) * interval, 0.0f, 1.0f) : 0.0f;
        const float a = f * dt;
        UpdateVelocityModules(storage, i, i + 1, a);
        // Moves the particle back to where the emitter was at its birth. With f 0.5, 2 extra steps
        // and dt 0.025 that is 0.0625 seconds, or 0.25 units at 4 units per second.
        const float back = (f + extraSteps) * dt;
        Vector3f& p = storage.position[i];
        p = Vector3f(p.x - ev.x * back, p.y - ev.y * back, p.z - ev.z * back);
        // Age is a percentage of the lifetime: 0.5 seconds of a 2 second life add 25.
        storage.relativeAge[i] += a * 100.0f * storage.invStartLifetime[i];
        if (storage.relativeAge[i] > 100.0f)
        {
            // The last particle now sits at index i, so the loop examines the same index again.
            KillParticle(storage, i, count);
            continue;
        }
        const Vector3f& v = storage.velocity[i];
        const Vector3f& av = storage.animatedVelocity[i];
        p = Vector3f(p.x + (v.x + av.x) * a, p.y + (v.y + av.y) * a, p.z + (v.z + av.z) * a);
        if (storage.usesRotationalSpeed)
        {
            storage.rotation[i] += storage.angularVelocity[i] * a;
            if (storage.uses3DRotation)
            {
                storage.rotationX[i] += storage.angularVelocityX[i] * a;
                storage.rotationY[i] += storage.angularVelocityY[i] * a;
            }
        }
        if (m_SubModule->enabled)
            m_SubModule->UpdateBirth(*this, storage, i, i + 1, a);
        ++i;
    }
    // Kills only lower the local count; the storage is cut once, after the loop.
    storage.Resize(count);
}

void ParticleSystem::ApplyStartSpeedAndInheritVelocity(ParticleSystemParticles& storage, size_t first,
                                                       bool applySpeed, float time)
{
    const float t = time / m_Settings->lengthInSec;
    const size_t count = storage.GetParticleCount();
    if (applySpeed)
    {
        MinMaxCurve& speed = m_InitialModule->startSpeed;
        for (size_t i = first; i < count; ++i)
        {
            const float s = speed.Evaluate(t, RandomFloat01(storage.randomSeed[i] + kInitialStartSpeedRandomOffset));
            Vector3f& v = storage.velocity[i];
            v = Vector3f(v.x * s, v.y * s, v.z * s);
        }
    }
    InheritVelocityModule& inherit = *m_InheritVelocityModule;
    // Only the constant curve modes are handled here, as a single addition at birth. It follows
    // the speed scaling, so the inherited part is not multiplied by the start speed.
    const bool constant =
        inherit.m_Curve.minMaxState == kMinMaxCurveConstant || inherit.m_Curve.minMaxState == kMinMaxCurveRandomConstants;
    if (!m_Settings->moveWithTransform && inherit.enabled && inherit.m_Mode == 0 && constant)
    {
        const Vector3f ev = m_State->emitterVelocity;
        for (size_t i = first; i < count; ++i)
        {
            const float k =
                inherit.m_Curve.Evaluate(t, RandomFloat01(storage.randomSeed[i] + kInheritVelocityRandomOffset));
            Vector3f& v = storage.velocity[i];
            v = Vector3f(v.x + k * ev.x, v.y + k * ev.y, v.z + k * ev.z);
        }
    }
}

// ---- Particle update

void ParticleSystem::UpdateParticles(ParticleSystemParticles& storage, size_t from, float dt)
{
    // Velocities are settled first because the positions are advanced with them, and collisions
    // then see only the particles that survived ageing.
    UpdateVelocityModules(storage, from, storage.GetParticleCount(), dt);
    AdvanceAgeAndPosition(storage, from, dt);
    UpdateCollisionAndSubEmitters(storage, from, dt);
}

// Works on the range [from, to): SpawnParticles passes one particle with its partial time,
// UpdateParticles the whole range with a full step. Velocity limiting follows the velocity and
// force modules so that it acts on their result, and rotation by speed comes last so that it sees
// the final speed.
void ParticleSystem::UpdateVelocityModules(ParticleSystemParticles& storage, size_t from, size_t to, float dt)
{
    if (from >= to)
        return;
    const bool rotationModules = m_RotationModule->enabled || m_RotationBySpeedModule->enabled;
    const ParticleSystemMainSettings& settings = *m_Settings;
    const ParticleSystemState& state = *m_State;
    m_InitialModule->Update(settings, state, storage, from, to, rotationModules, dt);
    const float randomizeRotationDirection = m_InitialModule->randomizeRotationDirection;
    if (m_RotationModule->enabled)
        m_RotationModule->Update(settings, state, storage, from, to, randomizeRotationDirection);
    if (m_VelocityModule->enabled)
        m_VelocityModule->Update(settings, state, storage, from, to);
    if (m_InheritVelocityModule->enabled)
        m_InheritVelocityModule->Update(settings, state, storage, from, to);
    if (m_ForceModule->enabled)
        m_ForceModule->Update(settings, state, storage, from, to, dt);
    if (m_ExternalForcesModule->enabled)
        m_ExternalForcesModule->Update(settings, state, storage, from, to, dt);
    if (m_ClampVelocityModule->enabled)
        m_ClampVelocityModule->Update(settings, state, storage, from, to, dt);
    if (m_RotationBySpeedModule->enabled)
        m_RotationBySpeedModule->Update(settings, state, storage, from, to, randomizeRotationDirection);
}

void ParticleSystem::AdvanceAgeAndPosition(ParticleSystemParticles& storage, size_t from, float dt)
{
    size_t count = storage.GetParticleCount();
    // Expired particles are removed before anything moves, so their death triggers fire at the
    // position reached in the previous step. At a lifetime of 4, a step of 0.02 adds 0.5 percent.
    for (size_t i = from; i < count;)
    {
        storage.relativeAge[i] += dt * 100.0f * storage.invStartLifetime[i];
        if (storage.relativeAge[i] > 100.0f)
            KillParticle(storage, i, count);
        else
            ++i;
    }
    storage.Resize(count);

    Vector3f* position = storage.position.data();
    const Vector3f* velocity = storage.velocity.data();
    const Vector3f* animated = storage.animatedVelocity.data();
    for (size_t i = from; i < count; ++i)
    {
        const Vector3f v(velocity[i].x + animated[i].x, velocity[i].y + animated[i].y, velocity[i].z + animated[i].z);
        position[i] = Vector3f(position[i].x + v.x * dt, position[i].y + v.y * dt, position[i].z + v.z * dt);
    }
    if (storage.usesRotationalSpeed)
    {
        for (size_t i = from; i < count; ++i)
            storage.rotation[i] += storage.angularVelocity[i] * dt;
        if (storage.uses3DRotation)
            for (size_t i = from; i < count; ++i)
            {
                storage.rotationX[i] += storage.angularVelocityX[i] * dt;
                storage.rotationY[i] += storage.angularVelocityY[i] * dt;
            }
    }
}

void ParticleSystem::UpdateCollisionAndSubEmitters(ParticleSystemParticles& storage, size_t from, float dt)
{
    if (m_SubModule->enabled)
        m_SubModule->UpdateBirth(*this, storage, from, storage.GetParticleCount(), dt);
    if (m_CollisionModule->enabled)
        UpdateCollision(storage, from, dt);
}

// Fires the death triggers while the particle's data is still in place, then overwrites it with
// the last one. Killing index 1 of 5 copies particle 4 into slot 1 and lowers count to 4. Particle
// order is not kept; the caller must look at the same index again and resize the storage when
// done.
void ParticleSystem::KillParticle(ParticleSystemParticles& storage, size_t index, size_t& count)
{
    auto& deaths = m_State->subEmitterInfos[SubModule::kDeath];
    for (size_t k = 0; k < deaths.size(); ++k)
    {
        // Fresh zeros for each sub-emitter, so no emission remainder passes from one death to
        // another.
        float interval = 0.0f, accumulator = 0.0f;
        TriggerSubEmitter(interval, accumulator, deaths[k], storage, SubModule::kDeath, int(k), index,
                          kInstantTrigger, kInstantTrigger, 1.0f);
    }
    storage.CopyParticle(index, count - 1);
    --count;
}

void ParticleSystem::ApplyPendingParticles()
{
    const size_t n = m_PendingParticles.GetParticleCount();
    if (n == 0)
        return;
    // The old count is taken before resizing, as it marks where the appended particles begin.
    const size_t at = m_Particles->GetParticleCount();
    m_Particles->Resize(at + n);
    m_Particles->AppendFrom(m_PendingParticles, at, m_Particles->usesAxisOfRotation,
                            m_Particles->numEmitAccumulators > 0);
    m_PendingParticles.Resize(0);
}

// Bounds from the settings alone, reading no particle. A lifetime of 5 with speeds from 0 to 2
// reaches from 0 to 10 along z; the zeros in min and max keep the emitter's origin inside.
void ParticleSystem::PredictBounds(Vector3f& lo, Vector3f& hi)
{
    const ParticleSystemState& state = *m_State;
    const float L = m_InitialModule->startLifetime.HighestValue();
    float s0, s1;
    m_InitialModule->startSpeed.ValueRange(s0, s1);
    const float z0 = L * s0, z1 = L * s1;
    lo = Vector3f(0.0f, 0.0f, std::min({0.0f, z0, z1}));
    hi = Vector3f(0.0f, 0.0f, std::max({0.0f, z0, z1}));
    if (m_ShapeModule.enabled)
        m_ShapeModule.CalculateProceduralBounds(lo, hi, state.shapeScale, Vector2f(z0, z1));
    const Vector3f g = m_InitialModule->GetGravity(*m_Settings, state);
    // Distance covered under constant gravity over the longest lifetime, which also covers younger
    // particles. Each axis extends only the side it falls towards.
    const Vector3f fall = g * (0.5f * L * L);
    lo = lo + Vector3f(std::min(0.0f, fall.x), std::min(0.0f, fall.y), std::min(0.0f, fall.z));
    hi = hi + Vector3f(std::max(0.0f, fall.x), std::max(0.0f, fall.y), std::max(0.0f, fall.z));
    Vector3f boxLo, boxHi;
    if (m_VelocityModule->enabled)
    {
        m_VelocityModule->GetBoundsContribution(boxLo, boxHi, state.worldToLocal, L);
        lo = lo + boxLo;
        hi = hi + boxHi;
    }
    if (m_ForceModule->enabled)
    {
        m_ForceModule->GetBounds(boxLo, boxHi, state.worldToLocal, L);
        lo = lo + boxLo;
        hi = hi + boxHi;
    }
}

void ParticleSystem::UpdateBounds(const ParticleSystemParticles& storage)
{
    // The renderer's stretch, mesh extent and pivot come with the renderer.
    ParticleSystemState& state = *m_State;
    const size_t count = storage.GetParticleCount();
    Vector3f lo, hi;
    // A system that can be culled gets predicted bounds, which do not depend on the particles
    // alive at the moment.
    if (CanBeCulled())
        PredictBounds(lo, hi);
    else
    {
        if (count == 0)
        {
            state.boundsMin = state.boundsMax = Vector3f(0.0f, 0.0f, 0.0f);
            return;
        }
        lo = hi = storage.position[0];
        for (size_t i = 1; i < count; ++i)
        {
            const Vector3f& p = storage.position[i];
            lo = Vector3f(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Vector3f(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
    }
    // Margin for the particles' size, built from the highest values of the curves: a start size of
    // 2 gives 1.42, and a size curve peaking at 0.5 halves that to 0.71. maxSize sets the lower
    // limit.
    float w = m_InitialModule->startSize.HighestValue() * 0.71f;
    if (m_SizeModule->enabled)
        w *= m_SizeModule->curve.HighestValue();
    if (m_SizeBySpeedModule->enabled)
        w *= m_SizeBySpeedModule->curve.HighestValue();
    w = std::max(w, state.maxSize);
    state.boundsMin = Vector3f(lo.x - w, lo.y - w, lo.z - w);
    state.boundsMax = Vector3f(hi.x + w, hi.y + w, hi.z + w);
}
