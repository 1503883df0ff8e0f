// Simulating a stretch of time at once: Simulate, prewarm, culling while
// invisible, and the replay that places particles analytically from the
// emissions it remembered.
#include <algorithm>
#include <cmath>

#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
// Combined with a particle's own seed to pick its start speed, so each replay gives that particle
// the same speed.
const uint32_t kStartSpeedOffset = 0x96AA4DE3u;

float FixedStep()
{
    const ParticleSystemManager* manager = GetParticleSystemManager();
    return manager != nullptr ? manager->fixedDeltaTime : 0.02f;
}

double CurrentTime()
{
    const ParticleSystemManager* manager = GetParticleSystemManager();
    return manager != nullptr ? manager->currentTime : 0.0;
}

// The highest value a curve can give.
float HighestStartLifetime(const InitialModule& initial)
{
    float lo, hi;
    initial.startLifetime.ValueRange(lo, hi);
    return std::max(lo, hi);
}
} // namespace

// Without restart, this advances the present state by t. With restart, it rebuilds the state at
// time t: ComputePrewarmTime skips the part whose particles would be dead by then, and just the
// remaining s seconds are simulated. On the normal path the system ends up not playing and removed
// from the manager, so a caller that wants it to run on must call Play.
void ParticleSystem::Simulate(bool restart, float t)
{
    ParticleSystemState& state = *m_State;
    if (!restart)
    {
        state.playing = true;
        SimulateStep(true, false, 0, t);
    }
    else
    {
        m_InitialModule->ResetSeed(*m_Settings);
        m_EmissionModule.ResetSeed(*m_Settings);
        m_ShapeModule.ResetSeed(*m_Settings);
        m_CollisionModule->SeedRandom(m_Settings->randomSeed);
        state.needRestart = state.stopEmitting = true;
        state.cullTime = 0.0;
        Clear(true, true);
        Play(false);
        ConsumeStartDelay(state.delayRemaining, t);
        float s = 0.0f;
        // Nothing would be left alive, or the times are too large to step through; the system is
        // left cleared and marked for a restart.
        if (!ComputePrewarmTime(s, t))
        {
            state.needRestart = state.stopEmitting = true;
            state.cullTime = 0.0;
            Clear(true, true);
            return;
        }
        SimulateStep(true, CanBeCulled(), 0, s);
    }
    state.playing = state.needRestart = false;
    RemoveFromManager();
    if (m_CollisionModule->collisionMessages)
        SendCollisionMessages();
}

void ParticleSystem::Prewarm()
{
    // A time of 0 still simulates something: with prewarm set, ComputePrewarmTime returns the
    // longest lifetime as the stretch to run.
    if (m_Settings->prewarm && m_Settings->looping)
        Simulate(true, 0.0f);
}

float ParticleSystem::LongestSubEmitterLifetime(float lifetime)
{
    dynamic_array<const ParticleSystem*, kMemTempAlloc> visited;
    visited.push_back(this);
    return LongestSubEmitterLifetimeFrom(lifetime, visited);
}

// Lifetimes add up along a chain, since a child may be born just as its parent dies. With a parent
// lifetime of 2, a child of 3 and a grandchild of 1, the candidates are 5 and 6, and 6 is
// returned. Without children the result is 0.
float ParticleSystem::LongestSubEmitterLifetimeFrom(float lifetime, dynamic_array<const ParticleSystem*, kMemTempAlloc>& visited)
{
    ParticleSystem* children[SubModule::kSlotCount];
    const int n = m_SubModule->GetAllSubEmitters(children);
    float longest = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        ParticleSystem* child = children[k];
        // Each system once per walk: a reference cycle ends here.
        if (std::find(visited.begin(), visited.end(), child) != visited.end())
            continue;
        visited.push_back(child);
        const float a = HighestStartLifetime(*child->m_InitialModule) + lifetime;
        longest = std::max({longest, a, child->LongestSubEmitterLifetimeFrom(a, visited)});
    }
    return longest;
}

// Splits t into a skipped stretch f and a simulated stretch s, and sets the clock to where s
// begins. With a step of 0.25, a lifetime of 2, a looping length of 5 and t = 10.1, e is 0.1, f is
// 8, s is 2.1 and the clock starts at 3.
bool ParticleSystem::ComputePrewarmTime(float& s, float t)
{
    ParticleSystemState& state = *m_State;
    const ParticleSystemMainSettings& settings = *m_Settings;
    const float h = FixedStep();
    const float L = HighestStartLifetime(*m_InitialModule);
    const float D = settings.lengthInSec;
    // Emission ends at D and the system's own last particle dies at most L later: with D = 5 and L
    // = 2, nothing of it remains at t = 8.
    if (!settings.looping && L + D < t)
        return false;
    const float M = m_SubModule->enabled ? std::max(L, LongestSubEmitterLifetime(L)) : L;
    const float e = std::fmod(t, h);
    float f = t - M - e;
    s = e + M;
    // Without prewarm there is no time before the start, so f stops at 0 and s cannot exceed t.
    if (!settings.prewarm)
    {
        f = std::max(f, 0.0f);
        s = std::min(s, t);
    }
    float g = f;
    // A negative start is moved into an earlier loop: f = -3 with a length of 5 starts the clock
    // at 2, and 3 simulated seconds then end on the loop boundary.
    while (g < 0.0f)
        g += D;
    state.time = std::fmod(g, D);
    const float l = std::fabs(f) + g;
    // The step must still change both values, or the loop below would never finish. Near 600000
    // neighbouring floats are 0.0625 apart, so adding 0.02 yields the same number. Written as
    // negated comparisons, the test catches NaN as well.
    if (!(h + l > l) || !(h + g > g))
    {
        ErrorStringObject("Precision issue while prewarming particle system - 'Duration' or 'Start Lifetime' is likely "
                          "a too large value.",
                          GetInstanceID());
        return false;
    }
    // Only the emission's accumulator is carried over the skipped stretch.
    float interval = 0.0f, accumulator = 0.0f;
    uint64_t rateCount = 0;
    bool ran = false;
    while (g + 1e-4f < l)
    {
        // The returned count is ignored: particles of this stretch are not created, but the
        // fraction left in the accumulator must carry on.
        if (m_EmissionModule.enabled)
            m_EmissionModule.CalculateEmission(interval, accumulator, rateCount, m_EmissionModule.GetRandom(),
                                               Vector3f(0.0f, 0.0f, 0.0f), std::fmod(g, D), std::fmod(g + h, D), h, D);
        ran = true;
        g += h;
    }
    const float m = ran ? accumulator : 0.0f;
    // For negative f the loop has walked the very stretch still to be simulated, so the complement
    // of its remainder is stored: 0.25 becomes 0.7501.
    state.emissionAccumulator = (f >= 0.0f ? m : 1.0f - m) + 1e-4f;
    return true;
}

void ParticleSystem::EnterCulledMode()
{
    if (!IsGamePlaying())
        return;
    ParticleSystemState& state = *m_State;
    state.culled = true;
    Clear(false, true);
    // LeaveCulledMode measures the time spent culled from this moment.
    state.cullTime = CurrentTime();
    RemoveFromManager();
}

void ParticleSystem::RendererBecameInvisible()
{
    if (m_State->culled)
        return;
    if (CanBeCulled())
    {
        // Jobs are synchronised before EnterCulledMode clears the particles.
        SyncJobs();
        EnterCulledMode();
    }
}

void ParticleSystem::LeaveCulledMode()
{
    ParticleSystemState& state = *m_State;
    if (!state.culled)
        return;
    state.culled = false;
    if (!state.playing || !IsGamePlaying())
        return;
    const double elapsed = CurrentTime() - state.cullTime;
    const ParticleSystemMainSettings& settings = *m_Settings;
    // A system that does not loop may have run out while culled: 6 seconds away plus a clock of 1
    // exceeds a length of 5 plus a lifetime of 1.5, so it is cleared instead of resimulated.
    if (!settings.looping && elapsed + double(state.time) > double(settings.lengthInSec + m_InitialModule->startLifetime.scalar))
    {
        state.needRestart = state.stopEmitting = true;
        state.cullTime = 0.0;
        Clear(true, true);
        return;
    }
    // Total running time: 3 seconds away, 2 finished loops of 5 and a clock of 1 give 14.
    Simulate(true, float(elapsed + double(state.loopCount) * double(settings.lengthInSec) + double(state.time)));
    // Needed because Simulate clears the playing flag and takes the system out of the manager.
    Play(true);
}

// Remembers an emission for ReplayEmissions. All records together stay within the particle limit:
// with a limit of 100 and 95 recorded, an emission of 10 is stored as 5, and a full list takes no
// more.
void ParticleSystem::RecordEmission(uint64_t rateCount, uint64_t count, float time, float dt)
{
    ParticleSystemState& state = *m_State;
    uint64_t recorded = 0;
    for (const EmitReplay& record : state.emitReplay)
        recorded += uint64_t(std::max(record.count, 0));
    const uint64_t limit = uint64_t(std::max(m_InitialModule->maxNumParticles, 0));
    const uint64_t n = std::min(limit, recorded + count);
    if (n <= recorded)
        return;
    EmitReplay record;
    record.time = time;
    record.age = 0.0f;
    record.accumulator = state.emissionAccumulator;
    record.intervalTimesStep = state.emissionInterval * dt;
    record.count = int32_t(std::min<uint64_t>(n - recorded, INT32_MAX));
    record.rateCount = rateCount;
    record.reserved = 0;
    state.emitReplay.push_back(record);
}

// Recomputes every particle from the records in closed form instead of stepping, so the storage is
// emptied first and its earlier contents do not matter.
void ParticleSystem::ReplayEmissions(ParticleSystemParticles& storage)
{
    ParticleSystemState& state = *m_State;
    const ParticleSystemMainSettings& settings = *m_Settings;
    storage.Resize(0);
    uint64_t total = 0;
    for (const EmitReplay& record : state.emitReplay)
        total += uint64_t(std::max(record.count, 0));
    storage.Reserve(size_t(std::min<uint64_t>(total, uint64_t(std::max(m_InitialModule->maxNumParticles, 0)))));
    Matrix4x4f M;
    if (settings.moveWithTransform)
        M.SetIdentity();
    else
        M = state.localToWorld;
    const Vector3f g = m_InitialModule->GetGravity(settings, state);
    // There is no increment here, because a record that yields no particles is replaced by the
    // last one, which must then be visited at the same index.
    for (size_t r = 0; r < state.emitReplay.size();)
    {
        const EmitReplay& record = state.emitReplay[r];
        const size_t first = storage.GetParticleCount();
        m_InitialModule->StartReplay(settings, state, storage, record);
        if (m_ShapeModule.enabled)
            m_ShapeModule.Start(settings, state, storage, M, first, true);
        const float t = record.time / settings.lengthInSec;
        for (size_t j = first; j < storage.GetParticleCount(); ++j)
        {
            const uint64_t k = uint64_t(j - first);
            Vector3f& v = storage.velocity[j];
            v = v * m_InitialModule->startSpeed.Evaluate(
                        t, RandomFloat01(ParticleRandomValue(storage.randomSeed[j], kStartSpeedOffset)));
            // The first rateCount particles were emitted spread over the step, so each has its own
            // age; the others share the record's age. With age 1, an interval of 0.1 seconds and
            // accumulator 0.5, particle 2 is 1.25 seconds old.
            const float a = k < record.rateCount ? record.age + record.intervalTimesStep * (record.accumulator + float(k))
                                                 : record.age;
            // Uses the start velocity, so it must come before gravity is added to v. With v = 2, g
            // = -10 and a = 1, the particle moves by -3 and ends with velocity -8.
            storage.position[j] = storage.position[j] + v * a + g * (0.5f * a * a);
            v = v + g * a;
        }
        if (storage.GetParticleCount() == first)
        {
            state.emitReplay[r] = state.emitReplay.back();
            state.emitReplay.pop_back();
            continue;
        }
        ++r;
    }
    // The integrated modules run once over the whole storage, after all records have placed their
    // particles.
    if (m_RotationModule->enabled)
        m_RotationModule->ApplyIntegrated(state, storage, m_InitialModule->randomizeRotationDirection);
    if (m_VelocityModule->enabled)
        m_VelocityModule->ApplyIntegrated(settings, state, storage);
    if (m_ForceModule->enabled)
        m_ForceModule->ApplyIntegrated(settings, state, storage);
}
