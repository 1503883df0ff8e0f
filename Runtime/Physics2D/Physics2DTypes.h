#pragma once
// Plain records of the 2D physics that other modules and the script side
// share: the hit record (the layout of the script value RaycastHit2D), the
// particle query records and the collider pair key.
#include <cstdint>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Collider2D;

// 40 bytes, as the script value type lays it out (the collider pointer becomes
// the collider's script object in script-visible copies).
struct RaycastHit2D
{
    Vector2f centroid;
    Vector2f point;
    Vector2f normal;
    float distance;
    float fraction; // 0 at the start, 1 at the end; rescaled for infinite distances
    Collider2D* collider;
};
static_assert(sizeof(RaycastHit2D) == 40, "RaycastHit2D is the script value's layout");

// One particle's swept circle; the start z is not used.
struct ParticleCollisionInput2D
{
    int32_t particleIndex;
    Vector3f start;
    Vector3f end;
    float radius;
};

struct ParticleCollisionOutput2D
{
    int32_t particleIndex;
    Vector3f position;
    Vector3f normal; // z always 0
    int32_t colliderInstanceID;
    int32_t bodyInstanceID; // the attached rigid body's, else the collider's
};

// Two colliders, the one with the lower instance ID first.
struct Collider2DPair
{
    Collider2D* first;
    Collider2D* second;

    bool operator==(const Collider2DPair& other) const { return first == other.first && second == other.second; }
    bool Contains(const Collider2D* collider) const { return first == collider || second == collider; }
};

// What a contact pair reports at the next report pass.
enum ContactState2D : int32_t
{
    kContactNone = 0,      // nothing to report; erased at the next pass
    kContactEnter = 1,     // began since the last pass
    kContactExit = 2,      // ended after an enter was reported
    kContactEnterExit = 3, // began and ended since the last pass, never reported
    kContactStay = 4,      // touching and reported
    kContactRemoved = 5,   // one collider's shapes were destroyed with exits to report
};
