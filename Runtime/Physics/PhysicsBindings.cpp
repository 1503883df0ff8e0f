/*
 * Gives scripts native entry points for ray casts and collider properties, and turns engine
 * collision records into script objects. A query runs on the engine side, its plain values are
 * copied in one block, and the collider is then filled in as a script object, so both hit records
 * must keep the same field order. Class handles come from one cache filled by FillClasses, and hit
 * arrays and collisions come back null when a class they need is null. Property calls unwrap self,
 * test for null and forward to the native object. RegisterPhysicsBindings ties the functions to
 * their script names.
 */
#include "Runtime/Physics/PhysicsBindings.h"

#include <cstddef>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsQueries.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptClassCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
// The script value RaycastHit: the engine record with the collider's script
// object where the engine keeps the native collider.
struct ScriptRaycastHit
{
    Vector3f point;
    Vector3f normal;
    uint32_t faceID;
    float distance;
    Vector2f uv;
    ScriptingObject* collider;
};
// Only the total size is compared here; a field moved within one record has to be moved in the
// other too, since hits are copied as one block.
static_assert(sizeof(ScriptRaycastHit) == sizeof(RaycastHit), "the script value has the engine layout");
// Covers everything before the collider: two 12-byte vectors, the face ID, the distance and the
// UV, 40 bytes in all.
constexpr size_t kHitValueBytes = offsetof(ScriptRaycastHit, collider);

// Shorter directions count as no direction, which also keeps zero out of the division that
// normalises them.
constexpr float kShortestDirection = 1e-5f;

void (*s_ElementHook)(ScriptingObject* array, size_t count, size_t index) = nullptr;

// The script fields must lie where the engine record has them: hits are
// written field by field into that layout.
bool RaycastHitLayoutMatches(ScriptingClass* klass)
{
    static const ScriptFieldPlacement kFields[] = {
        {"m_Point", offsetof(ScriptRaycastHit, point)},   {"m_Normal", offsetof(ScriptRaycastHit, normal)},
        {"m_FaceID", offsetof(ScriptRaycastHit, faceID)}, {"m_Distance", offsetof(ScriptRaycastHit, distance)},
        {"m_UV", offsetof(ScriptRaycastHit, uv)},         {"m_Collider", offsetof(ScriptRaycastHit, collider)}};
    return ScriptFieldsLieAt(klass, kFields, sizeof(kFields) / sizeof(kFields[0]), "RaycastHit", "hit record");
}

void FillClasses(PhysicsScriptingClasses& classes)
{
    classes.clothSphereColliderPair = FindManagedClass("VelmoEngine.dll", "VelmoEngine", "ClothSphereColliderPair");
    classes.collision = RequireManagedClass("VelmoEngine.dll", "VelmoEngine", "Collision");
    classes.contactPoint = FindManagedClass("VelmoEngine.dll", "VelmoEngine", "ContactPoint");
    classes.controllerColliderHit = RequireManagedClass("VelmoEngine.dll", "VelmoEngine", "ControllerColliderHit");
    ScriptingClass* raycastHit = FindManagedClass("VelmoEngine.dll", "VelmoEngine", "RaycastHit");
    // A class whose fields lie elsewhere is stored as null, so MakeRaycastHitArray returns null
    // instead of writing values at the wrong offsets.
    classes.raycastHit = raycastHit != nullptr && RaycastHitLayoutMatches(raycastHit) ? raycastHit : nullptr;
}

ScriptingObject* WrapperOf(Object* object)
{
    return object != nullptr ? GetManagedWrapper(object) : nullptr;
}

// Everything but the collider, which the caller sets.
void CopyHitValues(const RaycastHit& hit, ScriptRaycastHit& out)
{
    std::memcpy(&out, &hit, kHitValueBytes);
}

// A new RaycastHit[] of the hits: each element's values written in place,
// its collider stored through the runtime's reference setter, so no native
// pointer ever sits in a reference field the collector may scan.
ScriptingObject* MakeRaycastHitArray(const RaycastHit* hits, size_t count)
{
    const PhysicsScriptingClasses* classes = GetPhysicsScriptingClasses();
    if (classes == nullptr || classes->raycastHit == nullptr)
        return nullptr;
    ScriptingObject* array = scripting::NewManagedArray(classes->raycastHit, count);
    for (size_t i = 0; i < count; ++i)
    {
        void* element = scripting::ManagedArrayElementAddress(array, i, sizeof(ScriptRaycastHit));
        std::memcpy(element, &hits[i], kHitValueBytes);
        // Wrappers made here may collect; the array is reachable from this frame.
        ScriptingObject* collider = WrapperOf(hits[i].collider);
        // The setter wants an offset from the start of the array object, header included. If
        // elements are 48 bytes and begin at byte 32, element 1 starts at 80 and its collider
        // field lies at 120.
        const int offset = int(static_cast<char*>(element) - reinterpret_cast<char*>(array) + offsetof(ScriptRaycastHit, collider));
        scripting::SetManagedFieldReference(array, offset, collider);
        // Runs once the element is complete, so the hook finds its values and its collider in
        // place.
        if (s_ElementHook != nullptr)
            s_ElementHook(array, count, i);
    }
    return array;
}

// --- Physics

ScriptingObject* Physics_RaycastAll(const Vector3f* origin, const Vector3f* direction, float maxDistance, int32_t layerMask,
                                    int32_t triggerInteraction)
{
    // The cast gets a unit direction, so maxDistance does not depend on the vector's length: 0, 0,
    // 10 becomes 0, 0, 1. A direction no longer than 1e-5 gives the same result as a cast that
    // hits nothing.
    const float length = Magnitude(*direction);
    PhysicsQueryBuffers* buffers = GetPhysicsQueryBuffers();
    if (length <= kShortestDirection || buffers == nullptr)
        return MakeRaycastHitArray(nullptr, 0);
    // A layer mask of -1 becomes 0xFFFFFFFF, so the sign of the script's integer loses no layer
    // bit.
    const RaycastHits& hits =
        SceneRaycastAll(*buffers, *origin, *direction / length, uint32_t(layerMask), triggerInteraction, maxDistance);
    return MakeRaycastHitArray(hits.data(), hits.size());
}

ScriptingBool Physics_Internal_Raycast(const Vector3f* origin, const Vector3f* direction, ScriptRaycastHit* outHit,
                                       float maxDistance, int32_t layerMask, int32_t triggerInteraction)
{
    // Cleared before anything can return, so a miss never leaves the caller with a collider; the
    // other fields are not touched on a miss.
    outHit->collider = nullptr;
    const float length = Magnitude(*direction);
    if (length <= kShortestDirection)
        return 0;
    RaycastHit hit;
    if (!SceneRaycastClosest(*origin, *direction / length, hit, uint32_t(layerMask), triggerInteraction, maxDistance))
        return 0;
    CopyHitValues(hit, *outHit);
    outHit->collider = WrapperOf(hit.collider);
    return 1;
}

// --- Collider

ScriptingBool Collider_get_enabled(ScriptingObject* self)
{
    // A null native object gives 0 here; the getters below likewise fall back to null or 0, or
    // leave their out value as it was.
    Collider* collider = GetNativeObjectOrThrow<Collider>(self);
    return collider != nullptr && collider->GetEnabled() ? 1 : 0;
}

void Collider_set_enabled(ScriptingObject* self, ScriptingBool value)
{
    if (Collider* collider = GetNativeObjectOrThrow<Collider>(self))
        collider->SetEnabled(IsScriptingTrue(value));
}

ScriptingObject* Collider_get_attachedRigidbody(ScriptingObject* self)
{
    Collider* collider = GetNativeObjectOrThrow<Collider>(self);
    // RigidbodyComponent maps the collider's body to its component, and WrapperOf lets a null
    // component through as null.
    return collider != nullptr ? WrapperOf(RigidbodyComponent(collider->GetRigidbody())) : nullptr;
}

void Collider_set_isTrigger(ScriptingObject* self, ScriptingBool value)
{
    // SetIsTrigger is virtual: a non-convex MeshCollider answers true with an error and keeps its
    // old state.
    if (Collider* collider = GetNativeObjectOrThrow<Collider>(self))
        collider->SetIsTrigger(IsScriptingTrue(value));
}

void Collider_INTERNAL_get_bounds(ScriptingObject* self, AABB* out)
{
    if (Collider* collider = GetNativeObjectOrThrow<Collider>(self))
        *out = collider->GetBounds();
}

ScriptingBool Collider_Internal_Raycast(ScriptingObject* self, const Ray* ray, ScriptRaycastHit* outHit, float maxDistance)
{
    outHit->collider = nullptr;
    Collider* collider = GetNativeObjectOrThrow<Collider>(self);
    if (collider == nullptr)
        return 0;
    RaycastHit hit;
    if (!collider->Raycast(*ray, hit, maxDistance))
        return 0;
    CopyHitValues(hit, *outHit);
    // The ray was tested against this collider alone, so self already is the right script object
    // and no wrapper lookup is needed.
    outHit->collider = self;
    return 1;
}

// --- BoxCollider and SphereCollider

void BoxCollider_INTERNAL_get_center(ScriptingObject* self, Vector3f* out)
{
    if (BoxCollider* box = GetNativeObjectOrThrow<BoxCollider>(self))
        *out = box->GetCenter();
}

void BoxCollider_INTERNAL_get_size(ScriptingObject* self, Vector3f* out)
{
    if (BoxCollider* box = GetNativeObjectOrThrow<BoxCollider>(self))
        *out = box->GetSize();
}

void BoxCollider_INTERNAL_set_size(ScriptingObject* self, const Vector3f* value)
{
    if (BoxCollider* box = GetNativeObjectOrThrow<BoxCollider>(self))
        box->SetSize(*value);
}

void SphereCollider_INTERNAL_get_center(ScriptingObject* self, Vector3f* out)
{
    if (SphereCollider* sphere = GetNativeObjectOrThrow<SphereCollider>(self))
        *out = sphere->GetCenter();
}

void SphereCollider_INTERNAL_set_center(ScriptingObject* self, const Vector3f* value)
{
    if (SphereCollider* sphere = GetNativeObjectOrThrow<SphereCollider>(self))
        sphere->SetCenter(*value);
}

float SphereCollider_get_radius(ScriptingObject* self)
{
    SphereCollider* sphere = GetNativeObjectOrThrow<SphereCollider>(self);
    return sphere != nullptr ? sphere->GetRadius() : 0.0f;
}
} // namespace

const PhysicsScriptingClasses* GetPhysicsScriptingClasses()
{
    // The result can be null, and so can single handles inside it, so callers test both before
    // use.
    return ScriptClassCache<PhysicsScriptingClasses, &FillClasses>::Get();
}

void CheckScriptRaycastHitLayout()
{
    // Does nothing before the script runtime is up. After that the class is looked up directly,
    // not through the cache, and the answer is dropped: the call is made for the check itself.
    if (!scripting::IsScriptRuntimeInitialized())
        return;
    if (ScriptingClass* raycastHit = FindManagedClass("VelmoEngine.dll", "VelmoEngine", "RaycastHit"))
        RaycastHitLayoutMatches(raycastHit);
}

void SetRaycastHitArrayElementHook(void (*hook)(ScriptingObject* array, size_t count, size_t index))
{
    s_ElementHook = hook;
}

void RegisterPhysicsBindings()
{
    // The strings must equal the script side's method names, and each function's parameters must
    // fit its declaration there. Vectors, bounds, rays and hits cross by pointer, also when they
    // are results; numbers, flags and object handles cross by value.
    static const ScriptBinding kBindings[] = {
        VELMO_SCRIPT_BINDING("VelmoEngine.Physics::INTERNAL_CALL_RaycastAll", Physics_RaycastAll),
        VELMO_SCRIPT_BINDING("VelmoEngine.Physics::INTERNAL_CALL_Internal_Raycast", Physics_Internal_Raycast),
        VELMO_SCRIPT_BINDING("VelmoEngine.Collider::get_enabled", Collider_get_enabled),
        VELMO_SCRIPT_BINDING("VelmoEngine.Collider::set_enabled", Collider_set_enabled),
        VELMO_SCRIPT_BINDING("VelmoEngine.Collider::get_attachedRigidbody", Collider_get_attachedRigidbody),
        VELMO_SCRIPT_BINDING("VelmoEngine.Collider::set_isTrigger", Collider_set_isTrigger),
        VELMO_SCRIPT_BINDING("VelmoEngine.Collider::INTERNAL_get_bounds", Collider_INTERNAL_get_bounds),
        VELMO_SCRIPT_BINDING("VelmoEngine.Collider::INTERNAL_CALL_Internal_Raycast", Collider_Internal_Raycast),
        VELMO_SCRIPT_BINDING("VelmoEngine.BoxCollider::INTERNAL_get_center", BoxCollider_INTERNAL_get_center),
        VELMO_SCRIPT_BINDING("VelmoEngine.BoxCollider::INTERNAL_get_size", BoxCollider_INTERNAL_get_size),
        VELMO_SCRIPT_BINDING("VelmoEngine.BoxCollider::INTERNAL_set_size", BoxCollider_INTERNAL_set_size),
        VELMO_SCRIPT_BINDING("VelmoEngine.SphereCollider::INTERNAL_get_center", SphereCollider_INTERNAL_get_center),
        VELMO_SCRIPT_BINDING("VelmoEngine.SphereCollider::INTERNAL_set_center", SphereCollider_INTERNAL_set_center),
        VELMO_SCRIPT_BINDING("VelmoEngine.SphereCollider::get_radius", SphereCollider_get_radius),
    };
    RegisterScriptBindingTable(kBindings);
}

// --- Collision messages

namespace
{
// Holds colliders as instance IDs, 0 for none, and not as object references, so a whole element
// can be copied with memcpy and needs no reference setter.
struct ScriptContactPoint
{
    Vector3f point;
    Vector3f normal;
    int32_t thisCollider;
    int32_t otherCollider;
};
static_assert(sizeof(ScriptContactPoint) == 32, "the script ContactPoint's layout");

// Copies raw bytes, so it is for plain value fields only, and size must be the field's own size. A
// field the class lacks is skipped.
void SetCollisionField(ScriptingObject* object, ScriptingClass* klass, const char* name, const void* value, size_t size)
{
    if (ScriptingField* field = scripting::GetFieldByName(klass, name))
        std::memcpy(reinterpret_cast<char*>(object) + scripting::GetFieldOffset(field), value, size);
}

// References go through the runtime's setter and not through memcpy, so that the runtime takes
// part in the store.
void SetCollisionReference(ScriptingObject* object, ScriptingClass* klass, const char* name, ScriptingObject* value)
{
    if (ScriptingField* field = scripting::GetFieldByName(klass, name))
        scripting::SetManagedFieldReference(object, scripting::GetFieldOffset(field), value);
}

int32_t ColliderID(const Collider* collider)
{
    return collider != nullptr ? collider->GetInstanceID() : 0;
}
} // namespace

ScriptingObject* ConvertCollisionToScript(const CollisionRecord& record)
{
    const PhysicsScriptingClasses* classes = GetPhysicsScriptingClasses();
    // All or nothing: if either class is absent, no partly filled collision is built and the
    // result is null.
    if (classes == nullptr || classes->collision == nullptr || classes->contactPoint == nullptr)
        return nullptr;
    // The collision tells the receiver about the other side.
    const bool sideB = record.receiverSide == 1;
    // A receiverSide of 1 means the receiver is side B, so A is reported as the other side; any
    // other value reports B.
    Rigidbody* body = sideB ? record.bodyA : record.bodyB;
    Collider* collider = sideB ? record.colliderA : record.colliderB;
    // A stored relative velocity of 0, -3, 0 reaches side B as it is and side A as 0, 3, 0.
    // Contact normals go the opposite way: as stored for A, negated for B.
    const Vector3f relative = sideB ? record.relativeVelocity : -record.relativeVelocity;

    // A record with no points gives an empty array, not null.
    ScriptingObject* contacts = scripting::NewManagedArray(classes->contactPoint, record.pointCount);
    for (uint32_t i = 0; i < record.pointCount; ++i)
    {
        const CollisionContact& contact = record.points[i];
        ScriptContactPoint point;
        point.point = contact.point;
        point.normal = sideB ? -contact.normal : contact.normal;
        // The receiver's own collider goes into thisCollider and the one it touched into
        // otherCollider, so the pair swaps with the side.
        point.thisCollider = ColliderID(sideB ? contact.colliderB : contact.colliderA);
        point.otherCollider = ColliderID(sideB ? contact.colliderA : contact.colliderB);
        std::memcpy(scripting::ManagedArrayElementAddress(contacts, i, sizeof(ScriptContactPoint)), &point, sizeof(point));
    }
    ScriptingObject* collision = scripting::NewManagedObject(classes->collision);
    SetCollisionField(collision, classes->collision, "m_Impulse", &record.impulse, sizeof(Vector3f));
    SetCollisionField(collision, classes->collision, "m_RelativeVelocity", &relative, sizeof(Vector3f));
    SetCollisionReference(collision, classes->collision, "m_Rigidbody", WrapperOf(body));
    SetCollisionReference(collision, classes->collision, "m_Collider", WrapperOf(collider));
    SetCollisionReference(collision, classes->collision, "m_Contacts", contacts);
    return collision;
}
