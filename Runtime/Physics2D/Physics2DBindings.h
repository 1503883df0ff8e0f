#pragma once
// The 2D physics' side of the script boundary: its internal calls, the
// cache of its three script classes and the conversion of native records
// into script objects. Every function answers null while no script runtime
// runs. Main thread only.
#include "Runtime/Physics2D/Physics2DTypes.h"
#include "Runtime/Scripting/ScriptingTypes.h"

struct ContactRecord2D;

// Class handles, looked up again after every assembly load; the optional
// ones are null when missing.
struct Physics2DScriptingClasses
{
    ScriptingClass* collision2D;
    ScriptingClass* contactPoint2D;
    ScriptingClass* raycastHit2D;
};
// Null while no script runtime runs.
const Physics2DScriptingClasses* GetPhysics2DScriptingClasses();

// A new RaycastHit2D[] of the hits, colliders as script objects.
ScriptingObject* MakeRaycastHit2DArray(const RaycastHit2D* hits, size_t count);
// The Collision2D a receiver on the record's viewing side gets.
ScriptingObject* MakeCollision2DScriptObject(const ContactRecord2D& record);

// Registers "VelmoEngine.Physics2D::INTERNAL_CALL_Internal_Raycast",
// "VelmoEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll" and
// "VelmoEngine.Collider2D::get_attachedRigidbody".
void RegisterPhysics2DBindings();
