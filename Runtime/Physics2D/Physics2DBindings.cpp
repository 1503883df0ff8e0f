/*
 * Carries 2D physics results over to script. Functions registered in one table take script
 * arguments, run the native query and hand back values or managed objects: ray hits pass through
 * ToScript, while contact records become Collision2D objects built for the side that viewFromA
 * names. Both array and collision builders depend on the cached class handles and return null when
 * one they need is missing.
 */
#include "Runtime/Physics2D/Physics2DBindings.h"

#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DComponents.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DQueries.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptClassCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
// The script value RaycastHit2D: the native record with the collider's
// script object in place of the collider.
struct ScriptRaycastHit2D
{
    Vector2f centroid;
    Vector2f point;
    Vector2f normal;
    float distance;
    float fraction;
    ScriptingObject* collider;
};
static_assert(sizeof(ScriptRaycastHit2D) == sizeof(RaycastHit2D), "the script value has the native layout");

// Copied byte for byte into elements of the managed ContactPoint2D array, so member order and
// sizes have to match the script type.
struct ScriptContactPoint2D
{
    Vector2f point;
    Vector2f normal;
    ScriptingObject* collider;
    ScriptingObject* otherCollider;
};


void FillClasses(Physics2DScriptingClasses& classes)
{
    classes.collision2D = RequireManagedClass("VelmoEngine.dll", "VelmoEngine", "Collision2D");
    classes.contactPoint2D = FindManagedClass("VelmoEngine.dll", "VelmoEngine", "ContactPoint2D");
    classes.raycastHit2D = FindManagedClass("VelmoEngine.dll", "VelmoEngine", "RaycastHit2D");
}

// Null passes through as null, so script sees a null reference where, for example, a collider has
// no rigid body.
ScriptingObject* WrapperOf(Object* object)
{
    return object != nullptr ? GetManagedWrapper(object) : nullptr;
}

ScriptRaycastHit2D ToScript(const RaycastHit2D& hit)
{
    return ScriptRaycastHit2D{hit.centroid, hit.point, hit.normal, hit.distance, hit.fraction, WrapperOf(hit.collider)};
}

// Writes raw bytes at the field's offset, so size must equal the size of the script field. A name
// the class lacks is skipped silently. Meant for plain values; references go through
// SetReferenceField.
void SetField(ScriptingObject* object, ScriptingClass* klass, const char* name, const void* value, size_t size)
{
    ScriptingField* field = scripting::GetFieldByName(klass, name);
    if (field != nullptr)
        std::memcpy(reinterpret_cast<char*>(object) + scripting::GetFieldOffset(field), value, size);
}

void SetReferenceField(ScriptingObject* object, ScriptingClass* klass, const char* name, ScriptingObject* value)
{
    if (ScriptingField* field = scripting::GetFieldByName(klass, name))
        scripting::SetManagedFieldReference(object, scripting::GetFieldOffset(field), value);
}

// --- Internal calls

void Physics2D_Internal_Raycast(const Vector2f* start, const Vector2f* direction, float distance, int32_t layerMask, float minDepth,
                                float maxDepth, ScriptRaycastHit2D* outHit)
{
    RaycastHit2D hit;
    // Room for a single hit is offered, so the result is 1 or nothing. On a miss outHit is not
    // written and keeps the caller's contents.
    if (Raycast2D(*start, *direction, layerMask, false, &hit, 1, distance, minDepth, maxDepth) == 1)
        *outHit = ToScript(hit);
}

ScriptingObject* Physics2D_GetRayIntersectionAll(const Ray* ray, float distance, int32_t layerMask)
{
    RaycastHits2D hits;
    IntersectRayAll(*ray, layerMask, hits, distance);
    return MakeRaycastHit2DArray(hits.data(), hits.size());
}

ScriptingObject* Collider2D_get_attachedRigidbody(ScriptingObject* self)
{
    Collider2D* collider = GetNativeObjectOrThrow<Collider2D>(self);
    if (collider == nullptr)
        return nullptr;
    return WrapperOf(collider->FindAttachedRigidbody(true));
}
}

const Physics2DScriptingClasses* GetPhysics2DScriptingClasses()
{
    return ScriptClassCache<Physics2DScriptingClasses, &FillClasses>::Get();
}

ScriptingObject* MakeRaycastHit2DArray(const RaycastHit2D* hits, size_t count)
{
    const Physics2DScriptingClasses* classes = GetPhysics2DScriptingClasses();
    // Null stands for a missing script class; zero hits still go on to ask for an array of length
    // 0.
    if (classes == nullptr || classes->raycastHit2D == nullptr)
        return nullptr;
    ScriptingObject* array = scripting::NewManagedArray(classes->raycastHit2D, count);
    for (size_t i = 0; i < count; ++i)
    {
        // The collector does not move objects: a reference stored into the
        // element needs no barrier.
        const ScriptRaycastHit2D element = ToScript(hits[i]);
        std::memcpy(scripting::ManagedArrayElementAddress(array, i, sizeof(ScriptRaycastHit2D)), &element, sizeof(element));
    }
    return array;
}

ScriptingObject* MakeCollision2DScriptObject(const ContactRecord2D& record)
{
    const Physics2DScriptingClasses* classes = GetPhysics2DScriptingClasses();
    if (classes == nullptr || classes->collision2D == nullptr || classes->contactPoint2D == nullptr)
        return nullptr;
    // The receiver is the side being told and the collision describes the opposite one: with
    // viewFromA at 1, rigid body and collider come from side B.
    const bool fromA = record.viewFromA != 0;
    Rigidbody2D* rigidbody = fromA ? record.rigidbodyB : record.rigidbodyA;
    ScriptingObject* collider = WrapperOf(fromA ? record.colliderB : record.colliderA);
    ScriptingObject* receiver = WrapperOf(fromA ? record.colliderA : record.colliderB);
    // Clamps to the two points a record can hold: 3 gives 2, and -1 gives 0. The sign is tested
    // before the cast, which would turn a negative count into a huge one.
    const size_t count = record.pointCount > 0 ? static_cast<size_t>(record.pointCount < 2 ? record.pointCount : 2) : 0;
    ScriptingObject* contacts = scripting::NewManagedArray(classes->contactPoint2D, count);
    // The normal points from the other collider toward the receiving one.
    const float sign = fromA ? -1.0f : 1.0f;
    for (size_t i = 0; i < count; ++i)
    {
        const ScriptContactPoint2D point{record.points[i], record.normal * sign, collider, receiver};
        std::memcpy(scripting::ManagedArrayElementAddress(contacts, i, sizeof(ScriptContactPoint2D)), &point, sizeof(point));
    }
    ScriptingObject* collision = scripting::NewManagedObject(classes->collision2D);
    SetReferenceField(collision, classes->collision2D, "m_Rigidbody", WrapperOf(rigidbody));
    SetReferenceField(collision, classes->collision2D, "m_Collider", collider);
    SetReferenceField(collision, classes->collision2D, "m_Contacts", contacts);
    // The record stores B's velocity minus A's, and the sign makes it the receiver's minus the
    // other's. With A moving at (3, 0) and B at rest the record holds (-3, 0): A is given (3, 0),
    // B (-3, 0).
    const Vector2f relative = record.relativeVelocity * sign;
    SetField(collision, classes->collision2D, "m_RelativeVelocity", &relative, sizeof(relative));
    // Converted to the script's own boolean type first, because SetField copies exactly
    // sizeof(enabled) bytes.
    const ScriptingBool enabled = record.enabled != 0 ? 1 : 0;
    SetField(collision, classes->collision2D, "m_Enabled", &enabled, sizeof(enabled));
    return collision;
}

// Called by ReportContacts for each receiver of a collision message, so the two sides get separate
// objects, each with its own view.
ScriptingObject* Physics2DManager::MakeCollision2D(ContactRecord2D& record)
{
    return MakeCollision2DScriptObject(record);
}

void RegisterPhysics2DBindings()
{
    // Static storage keeps the table alive after the function returns. Each name must match the
    // script-side declaration, and the function's parameters must agree with it.
    static const ScriptBinding kBindings[] = {
        VELMO_SCRIPT_BINDING("VelmoEngine.Physics2D::INTERNAL_CALL_Internal_Raycast", Physics2D_Internal_Raycast),
        VELMO_SCRIPT_BINDING("VelmoEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll", Physics2D_GetRayIntersectionAll),
        VELMO_SCRIPT_BINDING("VelmoEngine.Collider2D::get_attachedRigidbody", Collider2D_get_attachedRigidbody),
    };
    RegisterScriptBindingTable(kBindings);
}
