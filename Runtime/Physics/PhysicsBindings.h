#pragma once
// The 3D physics' side of the script boundary: the fourteen internal calls
// of Physics, Collider, BoxCollider and SphereCollider, and the cache of the
// managed classes native code makes (collision, contact point, raycast hit).
// Main thread only.
#include <cstddef>

#include "Runtime/Scripting/ScriptingTypes.h"

// Class handles, looked up again after every assembly load; the optional
// ones are null when missing, and raycastHit also when its fields do not lie
// where the engine's RaycastHit has them.
struct PhysicsScriptingClasses
{
    ScriptingClass* clothSphereColliderPair;
    ScriptingClass* collision;
    ScriptingClass* contactPoint;
    ScriptingClass* controllerColliderHit;
    ScriptingClass* raycastHit;
};
// Built on first use; null while no script runtime runs.
const PhysicsScriptingClasses* GetPhysicsScriptingClasses();

// Logs an error when the script RaycastHit's fields do not lie where the
// engine's hit record has them (the cache then leaves the class out).
// Silent when the class is missing. With the script runtime running.
void CheckScriptRaycastHitLayout();

struct CollisionRecord;
// The script Collision of a record seen from its receiver side (the other
// side's body, collider and velocity; normals turned towards the receiver on
// side 1); null while no script runtime runs or the classes are missing.
ScriptingObject* ConvertCollisionToScript(const CollisionRecord& record);

// Registers the internal calls (any time before the engine assembly opens).
void RegisterPhysicsBindings();

// Tests only: runs after each element of a RaycastHit[] is written, with the
// array, the element count and the index (a test forces a collection there
// and looks at every element); null for none.
void SetRaycastHitArrayElementHook(void (*hook)(ScriptingObject* array, size_t count, size_t index));
