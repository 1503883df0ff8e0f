#pragma once
// Tree wind: the shader property names tree shaders read, the wind state of
// one tree (direction and strength easing towards their targets), the
// process-wide list of active wind zones and the manager that once per frame
// sums the directional zones into a global wind and feeds it to every
// registered tree and local wind. Nothing in this engine adds zones or trees
// yet, so each frame computes a zero wind and records the time. Main thread.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Shaders/FastPropertyName.h"

class PoolAllocator;
class Transform;

enum { kWindPropertyCount = 17 };
// "_ST_WindVector" ... "_ST_WindAnimation", then "_WindEnabled".
extern const char* const kWindPropertyNames[kWindPropertyCount];
// The two property-sheet layouts: "_WindEnabled" (a float) then the fifteen
// vectors "_ST_WindVector" to "_ST_WindFrondRipple"; and "_WindEnabled",
// "_ST_WindVector", "_ST_WindGlobal", "_ST_WindBranchAdherences".
enum { kFullWindLayoutCount = 16, kReducedWindLayoutCount = 4 };
const FastPropertyName* GetFullWindLayout();
const FastPropertyName* GetReducedWindLayout();

class SpeedTreeWindState
{
public:
    // A new direction or strength starts a transition from the current value.
    void SetInput(const Vector3f& direction, float strength, double now);
    // Eases towards the targets up to time and records it.
    void Advance(double time);
    void RecordTime(double time) { m_Time = time; }

    Vector3f currentDirection = Vector3f(1, 0, 0);
    Vector3f startDirection = Vector3f(1, 0, 0);
    Vector3f targetDirection = Vector3f(1, 0, 0);
    Vector3f midDirection = Vector3f(1, 0, 0);
    double directionStart = 0.0, directionEnd = 0.0;
    float directionDuration = 1.0f; // T: a reversal takes T, no change T / 2
    float currentStrength = 0.0f, startStrength = 0.0f, targetStrength = 0.0f;
    double strengthStart = 0.0, strengthEnd = 0.0;
    float strengthDuration = 1.0f;
    double m_Time = 0.0;
};

// A wind source: mode 0 directional (along its transform's forward axis),
// 1 spherical (from its position, within radius).
struct WindZone
{
    int mode = 0;
    float radius = 1.0f;
    float windMain = 1.0f;
    Transform* transform = nullptr; // none: at the origin, facing +z
};
// The active zones (the zones, not copies); null outside start-up and shutdown.
dynamic_array<WindZone*>* GetWindZoneList();
// The sum of direction x strength of every zone of the mode reaching bounds.
Vector3f SampleWindZones(const AABB& bounds, int mode);

class SpeedTreeWindManager
{
public:
    struct TreeWind
    {
        SpeedTreeWindState* state;
        bool needsNewInput;
    };
    struct LocalWind
    {
        SpeedTreeWindState* state;
        AABB bounds;
        bool needsNewInput;
    };

    void Update(double time);
    Vector3f GetGlobalWind();
    double GetCurrentTime() const { return m_CurrentTime; }

    dynamic_array<TreeWind> treeWinds;
    dynamic_array<LocalWind> localWinds;

private:
    Vector3f m_GlobalWind = Vector3f(0, 0, 0);
    double m_GlobalWindTime = -1.0;
    double m_CurrentTime = 0.0;
};

// Start-up: the "SpeedTreeLocalWind" pool, the manager and the zone list;
// shutdown frees them. Null outside. (The property names are requested at
// static initialisation.)
void InitializeSpeedTreeWind();
void CleanupSpeedTreeWind();
SpeedTreeWindManager* GetSpeedTreeWindManager();
PoolAllocator* GetSpeedTreeWindPool();
