/*
 * Turns wind zones into eased wind for registered trees. Update samples the directional zones once
 * for a global wind, adds the spherical zones in reach for local winds, and feeds the result to
 * states flagged for new input: SetInput opens a transition and Advance evaluates it. The manager,
 * pool and zone list exist between InitializeSpeedTreeWind and CleanupSpeedTreeWind; the shader
 * property layouts are filled during static initialisation.
 */
#include "Runtime/Meshes/SpeedTreeWind.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/PoolAllocator.h"
#include "Runtime/GameObjects/Transform.h"

const char* const kWindPropertyNames[kWindPropertyCount] = {
    "_ST_WindVector",      "_ST_WindGlobal",           "_ST_WindBranch",      "_ST_WindBranchTwitch",
    "_ST_WindBranchWhip",  "_ST_WindBranchAnchor",     "_ST_WindBranchAdherences", "_ST_WindTurbulences",
    "_ST_WindLeaf1Ripple", "_ST_WindLeaf1Tumble",      "_ST_WindLeaf1Twitch", "_ST_WindLeaf2Ripple",
    "_ST_WindLeaf2Tumble", "_ST_WindLeaf2Twitch",      "_ST_WindFrondRipple", "_ST_WindAnimation",
    "_WindEnabled",
};

namespace
{
// Indices into kWindPropertyNames, so they must follow its order.
enum { kWindEnabled = 16, kWindVector = 0, kWindGlobal = 1, kWindBranchAdherences = 6 };

FastPropertyName s_FullLayout[kFullWindLayoutCount];
FastPropertyName s_ReducedLayout[kReducedWindLayoutCount];
SpeedTreeWindManager* s_Manager = nullptr;
PoolAllocator* s_Pool = nullptr;
dynamic_array<WindZone*>* s_Zones = nullptr;

// The names are requested once, during static initialisation: the name
// registry lives as long as the process, so names interned at each start-up
// would outlive the engine's shutdown.
int RegisterWindPropertyNames()
{
    // Each request names its own storage: a request made before the registry
    // exists is written there when the registry is created.
    s_FullLayout[0].SetFromString(kWindPropertyNames[kWindEnabled]);
    // Index 15, "_ST_WindAnimation", belongs to neither layout, so the loop stops before it.
    for (int i = 0; i < 15; ++i)
        s_FullLayout[1 + i].SetFromString(kWindPropertyNames[i]);
    const int reduced[kReducedWindLayoutCount] = {kWindEnabled, kWindVector, kWindGlobal, kWindBranchAdherences};
    for (int i = 0; i < kReducedWindLayoutCount; ++i)
        s_ReducedLayout[i].SetFromString(kWindPropertyNames[reduced[i]]);
    return 0;
}
// Variables in one file are initialised in order of definition, so this must stay below the layout
// arrays it fills.
const int s_WindNamesRequested = RegisterWindPropertyNames();

// The part of the span that has passed, clamped to 0..1: start 2, end 4 and time 3 give 0.5. An
// empty span counts as finished, which also avoids dividing by zero.
double Ease(double start, double end, double time)
{
    if (end <= start || time >= end)
        return 1.0;
    return time <= start ? 0.0 : (time - start) / (end - start);
}

// The input a wind state takes from a wind vector.
void FeedWind(SpeedTreeWindState& state, const Vector3f& wind, double time)
{
    const float strength = Magnitude(wind);
    // Near calm, the old target direction is kept and the strength eases to 0; a zero vector has
    // no direction to normalise.
    if (strength <= 0.000001f)
        state.SetInput(state.targetDirection, 0.0f, time);
    else
        state.SetInput(wind / strength, strength, time);
    state.Advance(time);
}
} // namespace

const FastPropertyName* GetFullWindLayout()
{
    return s_FullLayout;
}

const FastPropertyName* GetReducedWindLayout()
{
    return s_ReducedLayout;
}

void SpeedTreeWindState::SetInput(const Vector3f& direction, float strength, double now)
{
    // An unchanged target leaves the running transition alone; restarting it on each call would
    // keep pushing its end back.
    if (!(direction == targetDirection))
    {
        startDirection = currentDirection;
        targetDirection = direction;
        const Vector3f mid = (startDirection + targetDirection) * 0.5f;
        const float length = Magnitude(mid);
        midDirection = length > 0.0f ? mid / length : Vector3f(0, 0, 0);
        // v is 1 for a reversal and 0 for no change.
        const float v = 1.0f - (Dot(startDirection, targetDirection) + 1.0f) * 0.5f;
        // With a duration of 1, a right angle gives v = 0.5 and takes 0.5 + 0.25 = 0.75.
        directionStart = now;
        directionEnd = now + double(directionDuration * v + directionDuration * 0.5f * (1.0f - v));
    }
    if (strength != targetStrength)
    {
        const float change = std::fabs(strength - currentStrength);
        startStrength = currentStrength;
        targetStrength = strength;
        strengthStart = now;
        // Equals duration x (0.5 + change / 2): with duration 1, a change of 0.5 takes 0.75 and a
        // change of 3 takes 2.
        strengthEnd = now + double(strengthDuration * change + strengthDuration * 0.5f * (1.0f - change));
    }
}

// Evaluates from the stored start, target and times, not from the last result, so skipped calls
// lose no progress.
void SpeedTreeWindState::Advance(double time)
{
    const float d = float(Ease(directionStart, directionEnd, time));
    // Through the midpoint, so a reversal does not pass through zero.
    const Vector3f through = midDirection == Vector3f(0, 0, 0) ? targetDirection : midDirection;
    const Vector3f blended = d < 0.5f ? startDirection + (through - startDirection) * (d * 2.0f)
                                      : through + (targetDirection - through) * ((d - 0.5f) * 2.0f);
    currentDirection = NormalizeSafe(blended);
    const float s = float(Ease(strengthStart, strengthEnd, time));
    currentStrength = startStrength + (targetStrength - startStrength) * s;
    m_Time = time;
}

dynamic_array<WindZone*>* GetWindZoneList()
{
    return s_Zones;
}

Vector3f SampleWindZones(const AABB& bounds, int mode)
{
    Vector3f sum(0, 0, 0);
    if (s_Zones == nullptr)
        return sum;
    for (const WindZone* zone : *s_Zones)
    {
        if (zone->mode != mode)
            continue;
        const Vector3f position = zone->transform != nullptr ? zone->transform->GetPosition() : Vector3f(0, 0, 0);
        if (mode == 0)
        {
            const Vector3f forward = zone->transform != nullptr ? zone->transform->TransformDirection(Vector3f(0, 0, 1)) : Vector3f(0, 0, 1);
            sum += NormalizeSafe(forward) * zone->windMain;
            continue;
        }
        const float radiusSquared = zone->radius * zone->radius;
        // A zero radius is rejected before the division. Squared distance 25 against radius 10
        // leaves 0.75, so the zone counts; this value is a test and does not scale windMain.
        if (!(radiusSquared > 0.0f) || 1.0f - CalculateSqrDistance(position, bounds) / radiusSquared <= 0.0f)
            continue;
        // Aims at three quarters of the box's height: centre y 4 and extent 4 give y 6.
        const Vector3f target(bounds.m_Center.x, bounds.m_Center.y + bounds.m_Extent.y * 0.5f, bounds.m_Center.z);
        sum += NormalizeSafe(target - position) * zone->windMain;
    }
    return sum;
}

Vector3f SpeedTreeWindManager::GetGlobalWind()
{
    // Sampled once per time value, so a zone changed afterwards is not seen until the time
    // changes.
    if (m_GlobalWindTime != m_CurrentTime)
    {
        m_GlobalWind = SampleWindZones(AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)), 0);
        m_GlobalWindTime = m_CurrentTime;
    }
    return m_GlobalWind;
}

void SpeedTreeWindManager::Update(double time)
{
    // The global wind belongs to the time it is computed for.
    m_CurrentTime = time;
    const Vector3f global = GetGlobalWind();
    for (TreeWind& tree : treeWinds)
    {
        // The flag is cleared below, so it must be set again before each update that should take
        // in new wind.
        if (tree.needsNewInput)
            FeedWind(*tree.state, global, time);
        else
            tree.state->RecordTime(time);
        tree.needsNewInput = false;
    }
    for (LocalWind& local : localWinds)
    {
        if (local.needsNewInput)
            FeedWind(*local.state, global + SampleWindZones(local.bounds, 1), time);
        else
            local.state->RecordTime(time);
        local.needsNewInput = false;
    }
}

void InitializeSpeedTreeWind()
{
    if (s_Manager != nullptr)
        return;
    s_Pool = VELMO_NEW(PoolAllocator, kMemRenderer)(false, "SpeedTreeLocalWind", int(sizeof(SpeedTreeWindState)), 4096,
                                                   kMemRenderer);
    s_Manager = VELMO_NEW(SpeedTreeWindManager, kMemRenderer)();
    s_Zones = VELMO_NEW(dynamic_array<WindZone*>, kMemPhysics)();
}

void CleanupSpeedTreeWind()
{
    // The list holds pointers; the zones themselves are not freed.
    if (s_Zones != nullptr)
        VELMO_DELETE(s_Zones, kMemPhysics);
    if (s_Manager != nullptr)
        VELMO_DELETE(s_Manager, kMemRenderer);
    if (s_Pool != nullptr)
        VELMO_DELETE(s_Pool, kMemRenderer);
    s_Zones = nullptr;
    s_Manager = nullptr;
    s_Pool = nullptr;
}

SpeedTreeWindManager* GetSpeedTreeWindManager()
{
    return s_Manager;
}

PoolAllocator* GetSpeedTreeWindPool()
{
    return s_Pool;
}
