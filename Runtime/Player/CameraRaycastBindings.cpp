/*
 * Turns a script camera's mouse ray into the managed wrapper of the game object it hits, in 3D or
 * in 2D. Both bodies fetch their physics interface, let PrepareCameraRay check and normalise the
 * ray and build the layer mask, then run the query and wrap the result.
 */
#include "Runtime/Player/CameraRaycastBindings.h"

#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Physics/PhysicsInterface.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Physics2D/Physics2DModule.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"

namespace
{
const float kMinimumRayDistance = 1.1920929e-7f; // 2^-23
const float kMinimumDirectionLength = 0.00001f;
const uint32_t kIgnoreRaycastLayerBit = 1u << 2;

// The unit ray and the camera's event layers, or false when the ray test is
// skipped: no camera, a distance too short or a direction too short.
bool PrepareCameraRay(ScriptingObject* self, const CameraRay* ray, float distance, Ray& outRay, uint32_t& outMask)
{
    Camera* camera = GetNativeObjectOrThrow<Camera>(self);
    // The comparison is negated so that a NaN distance is turned away too; an infinite one passes.
    if (camera == nullptr || ray == nullptr || !(distance >= kMinimumRayDistance))
        return false;
    const float length = Magnitude(ray->direction);
    // Checked before the division below, which would otherwise blow up on a zero vector; NaN fails
    // here as well.
    if (!(length > kMinimumDirectionLength))
        return false;
    // Only the direction is rescaled. With direction (0, 0, 5) and distance 10 the test reaches 10
    // units, not 50.
    outRay = Ray(ray->origin, ray->direction / length);
    // The camera's own masks decide; layer 2 never answers mouse rays.
    outMask = (camera->GetCullingMask() & camera->GetEventMask()) & ~kIgnoreRaycastLayerBit;
    return true;
}

ScriptingObject* WrapperOf(GameObject* gameObject)
{
    return gameObject != nullptr ? GetManagedWrapper(gameObject) : nullptr;
}

ScriptingObject* Camera_RaycastTry(ScriptingObject* self, const CameraRay* ray, float distance, int32_t, int32_t triggerInteraction)
{
    IRaycast* raycast = GetIRaycast();
    Ray unitRay;
    uint32_t mask = 0;
    // The physics is tested first, so with an empty slot the camera isn't even looked up.
    if (raycast == nullptr || !PrepareCameraRay(self, ray, distance, unitRay, mask))
        return nullptr;
    RaycastHit hit = {};
    if (!raycast->Raycast(unitRay, mask, triggerInteraction, hit, distance))
        return nullptr;
    return WrapperOf(raycast->GetHitGameObject(hit));
}

ScriptingObject* Camera_RaycastTry2D(ScriptingObject* self, const CameraRay* ray, float distance, int32_t)
{
    IPhysics2D* physics = GetIPhysics2D();
    Ray unitRay;
    uint32_t mask = 0;
    if (physics == nullptr || !PrepareCameraRay(self, ray, distance, unitRay, mask))
        return nullptr;
    // The cast keeps the bits: with layer 31 set the number is negative but still the same mask.
    return WrapperOf(physics->IntersectRayGameObject(unitRay, distance, int(mask)));
}
}

void RegisterCameraRaycastBindings()
{
    // Static, so the table outlives the call that hands it over.
    static const ScriptBinding kBindings[] = {
        VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_CALL_RaycastTry", Camera_RaycastTry),
        VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_CALL_RaycastTry2D", Camera_RaycastTry2D),
    };
    RegisterScriptBindingTable(kBindings);
}
