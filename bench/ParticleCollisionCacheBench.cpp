// The collision cache against std::unordered_map: 100,000 inserts and then
// a million lookups over 10,000 cells; and the velocity-pass modules
// (Rotation, Velocity, InheritVelocity, Force, ClampVelocity,
// RotationBySpeed; constant settings) on 100,000 particles against a hand
// loop doing the same arithmetic.
// Run: ParticleCollisionCacheBench --benchmark_repetitions=7
//      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <unordered_map>
#include <vector>

#include "Runtime/Math/CollisionCache.h"
#include "Runtime/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"

namespace
{
// Times a fixed key stream through CollisionCache and std::unordered_map, and six velocity-pass
// modules against the same arithmetic written as loops. The container benchmarks share one lazily
// built key set, so they see identical inserts and lookups, and each iteration fills and destroys
// its own container. The module benchmarks each start from an identical ModuleRun, then let their
// particle arrays carry over from one iteration to the next. Key building and module setup come
// before the timed loops.
const size_t kCells = 10000;
const size_t kInserts = 100000;
const size_t kLookups = 1000000;
const size_t kParticles = 100000;

// Keys of 10,000 cells (a 100 x 100 sheet of half-unit cells, six directions
// spread over them), drawn in a fixed pseudo-random order.
struct Keys
{
    // Both lists are drawn from the same cells, so keys repeat: 100,000 inserts over 10,000 cells
    // touch a cell about ten times on average. Insertion therefore exercises replacing as well as
    // adding.
    std::vector<uint64_t> inserts;
    std::vector<uint64_t> lookups;
    Keys()
    {
        std::vector<uint64_t> cells;
        const Vector3f directions[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (size_t i = 0; i < kCells; ++i)
        {
            // The integer i becomes a column (i % 100) and a row (i / 100). The 0.1 offset keeps
            // the point away from the half-unit cell borders, where rounding could move it to a
            // neighbour. Cell 250 gives (25.1, 0.1, 1.1) with direction 250 % 6 = 4, which is +z.
            const Vector3f p(float(i % 100) * 0.5f + 0.1f, 0.1f, float(i / 100) * 0.5f + 0.1f);
            cells.push_back(CalculateCollisionCacheKey(p, directions[i % 6], 0.5f));
        }
        uint32_t state = 12345;
        // A linear congruential step that relies on uint32_t wrapping modulo 2^32. The low bits of
        // such a generator repeat after very short periods, so the lowest eight are dropped before
        // the caller takes the remainder by kCells.
        auto next = [&state]() {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        for (size_t i = 0; i < kInserts; ++i)
            inserts.push_back(cells[next() % kCells]);
        for (size_t i = 0; i < kLookups; ++i)
            lookups.push_back(cells[next() % kCells]);
    }
};

const Keys& GetKeys()
{
    // Built on the first call and kept for the whole run. Callers fetch it ahead of their timed
    // loop, otherwise the first iteration would pay for 1,100,000 draws.
    static const Keys keys;
    return keys;
}

// Makes a payload that depends on the key alone, so both containers store equal values. The plane
// distance is the low byte of the key, from 0 to 255.
CollisionCacheEntry EntryFor(uint64_t key)
{
    CollisionCacheEntry entry;
    entry.plane = Plane(Vector3f(0.0f, 1.0f, 0.0f), float(key & 0xFF));
    entry.userData[0] = int32_t(key);
    // Stays 1 for every key, so summing this field over the lookups counts the hits and also
    // forces the entry's memory to be read.
    entry.userData[1] = 1;
    return entry;
}

void BM_CollisionCache(benchmark::State& state)
{
    const Keys& keys = GetKeys();
    size_t size = 0;
    for (auto _ : state)
    {
        // Declared inside the loop, so construction, growth and destruction are timed, and no
        // iteration finds entries left by the one before.
        CollisionCache cache;
        for (uint64_t key : keys.inserts)
            cache.Insert(key, EntryFor(key));
        int64_t found = 0;
        // A key may be looked up without having been drawn for insertion, so a null result is
        // skipped rather than taken as an error.
        for (uint64_t key : keys.lookups)
            if (const CollisionCacheEntry* entry = cache.Find(key))
                found += entry->userData[1];
        benchmark::DoNotOptimize(found);
        size = cache.GetSize();
    }
    // Holds the size from the last iteration. Comparing it with the counter of the map benchmark
    // shows whether both containers ended with the same number of entries.
    state.counters["entries"] = double(size);
}

void BM_UnorderedMap(benchmark::State& state)
{
    const Keys& keys = GetKeys();
    size_t size = 0;
    for (auto _ : state)
    {
        std::unordered_map<uint64_t, CollisionCacheEntry> map;
        // insert_or_assign overwrites on a repeated key, where insert would keep the first value
        // and skip the copy.
        for (uint64_t key : keys.inserts)
            map.insert_or_assign(key, EntryFor(key));
        int64_t found = 0;
        for (uint64_t key : keys.lookups)
        {
            auto it = map.find(key);
            if (it != map.end())
                found += it->second.userData[1];
        }
        benchmark::DoNotOptimize(found);
        size = map.size();
    }
    state.counters["entries"] = double(size);
}

MinMaxCurve ConstantCurve(float v)
{
    MinMaxCurve c;
    c.minMaxState = kMinMaxCurveConstant;
    c.scalar = v;
    // Called after the state and scalar are set, so that the rebuild works from the final values.
    c.RebuildFastCurves();
    return c;
}

// The starting particles for both velocity benchmarks. Each benchmark builds its own copy, so
// neither sees arrays changed by the other.
struct ModuleRun
{
    ParticleSystemMainSettings settings;
    ParticleSystemState state;
    ParticleSystemParticles ps;
    ModuleRun()
    {
        settings.moveWithTransform = false;
        state.emitterVelocity = Vector3f(1.0f, 0.0f, 0.0f);
        // Comes before Resize because the loop below writes angularVelocity up to index kParticles
        // - 1, so that array has to be at full length by then.
        ps.SetUsesRotationalSpeed();
        ps.Resize(kParticles);
        for (size_t i = 0; i < kParticles; ++i)
        {
            ps.position[i] = Vector3f(0.0f, 0.0f, 0.0f);
            ps.velocity[i] = Vector3f(float(i % 7), 1.0f, 2.0f);
            ps.animatedVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
            ps.relativeAge[i] = float(i % 100);
            ps.invStartLifetime[i] = 0.2f;
            // The product is cut to 32 bits. The multiplier is odd, so different indices below
            // 2^32 still get different seeds, but spread over the whole range: index 2 gives
            // 1013904226.
            ps.randomSeed[i] = uint32_t(i * 2654435761u);
            ps.angularVelocity[i] = 0.0f;
        }
    }
};

void BM_VelocityModules(benchmark::State& state)
{
    ModuleRun run;
    RotationModule rotation;
    rotation.curve = ConstantCurve(1.0f);
    VelocityModule velocity;
    velocity.x = ConstantCurve(0.5f);
    velocity.y = ConstantCurve(0.0f);
    velocity.z = ConstantCurve(0.0f);
    InheritVelocityModule inherit;
    inherit.m_Mode = 1;
    // With the emitter velocity of (1, 0, 0) this corresponds to the second addition of 0.5 on x
    // in the hand loop. Changing either value means changing that loop too.
    inherit.m_Curve = ConstantCurve(0.5f);
    ForceModule force;
    force.x = ConstantCurve(0.0f);
    force.y = ConstantCurve(-9.81f);
    force.z = ConstantCurve(0.0f);
    ClampVelocityModule clamp;
    clamp.magnitude = ConstantCurve(5.0f);
    clamp.dampen = 0.5f;
    RotationBySpeedModule bySpeed;
    bySpeed.curve = ConstantCurve(2.0f);
    const float dt = 0.02f;
    for (auto _ : state)
    {
        // The order matters: clamping reads the velocities that the three modules before it have
        // changed. The hand loop keeps the same sequence, one loop per module.
        rotation.Update(run.settings, run.state, run.ps, 0, kParticles, 0.0f);
        velocity.Update(run.settings, run.state, run.ps, 0, kParticles);
        inherit.Update(run.settings, run.state, run.ps, 0, kParticles);
        force.Update(run.settings, run.state, run.ps, 0, kParticles, dt);
        clamp.Update(run.settings, run.state, run.ps, 0, kParticles, dt);
        bySpeed.Update(run.settings, run.state, run.ps, 0, kParticles, 0.0f);
        benchmark::DoNotOptimize(run.ps.velocity.data());
        benchmark::ClobberMemory();
    }
}

// The same arithmetic written out: the constant forms, the rotation sign
// from the particle seed, the clamp with its damping.
void BM_VelocityHandLoop(benchmark::State& state)
{
    ModuleRun run;
    const float dt = 0.02f;
    // Damping for one step: 30 * 0.02 = 0.6, and 1 - 0.5^0.6 is about 0.34. It is the same for all
    // particles, so it is computed once, outside the timing.
    const float d = 1.0f - std::pow(1.0f - 0.5f, 30.0f * dt);
    ParticleSystemParticles& ps = run.ps;
    for (auto _ : state)
    {
        for (size_t i = 0; i < kParticles; ++i)
        {
            const float sign = RandomFloat01(ParticleRandomValue(ps.randomSeed[i], 0xFF2BB1A4u)) > 0.0f ? 1.0f : -1.0f;
            ps.angularVelocity[i] += sign * 1.0f;
        }
        for (size_t i = 0; i < kParticles; ++i)
            ps.animatedVelocity[i] = ps.animatedVelocity[i] + Vector3f(0.5f, 0.0f, 0.0f);
        for (size_t i = 0; i < kParticles; ++i)
            ps.animatedVelocity[i] = ps.animatedVelocity[i] + Vector3f(0.5f, 0.0f, 0.0f);
        for (size_t i = 0; i < kParticles; ++i)
            ps.velocity[i] = ps.velocity[i] + Vector3f(0.0f, -9.81f * dt, 0.0f);
        for (size_t i = 0; i < kParticles; ++i)
        {
            const Vector3f v = ps.velocity[i] + ps.animatedVelocity[i];
            const float s = Magnitude(v);
            // Below the threshold the direction becomes zero, which avoids dividing by a zero
            // length.
            const Vector3f dir = s > 1e-5f ? v * (1.0f / s) : Vector3f(0.0f, 0.0f, 0.0f);
            // Moves only part of the way to the limit of 5. In the first pass particle 6 has a
            // total speed of about 7.32, so it gets 0.34 * 5 + 0.66 * 7.32, about 6.53.
            const float limited = s > 5.0f ? d * 5.0f + (1.0f - d) * s : s;
            // The limit applies to the total speed, so the animated part is taken off again and
            // only the remainder is stored. Without this the next pass would count it twice.
            ps.velocity[i] = dir * limited - ps.animatedVelocity[i];
        }
        for (size_t i = 0; i < kParticles; ++i)
        {
            const float sign = RandomFloat01(ParticleRandomValue(ps.randomSeed[i], 0xFF2BB1A4u)) > 0.0f ? 1.0f : -1.0f;
            ps.angularVelocity[i] += sign * 2.0f;
        }
        benchmark::DoNotOptimize(ps.velocity.data());
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK(BM_CollisionCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VelocityModules)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VelocityHandLoop)->Unit(benchmark::kMicrosecond);
