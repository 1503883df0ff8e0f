/*
 * Exposes cameras and the GUI layer hit test to script. Most functions follow one pattern,
 * generated by macros for the simple values: find the native object behind the script object, then
 * forward to one method if it was found. Rectangles, matrices, vectors and rays cross through
 * pointers, which are left unwritten when no camera is found. The camera list calls instead read
 * the render manager's onscreen and offscreen lists, and must count them in the same way.
 * RegisterCameraBindings hands the whole table over at once.
 */
#include "Runtime/ScriptBindings/ScriptBindings.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraTypes.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/RenderLoops/GUILayer.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// Getter and setter bodies of one camera value.
#define CAMERA_GETTER(Name, Type, Expression)                            \
    Type Name(ScriptingObject* self)                                     \
    {                                                                    \
        Camera* camera = GetNativeObjectOrThrow<Camera>(self);           \
        return camera != nullptr ? Type(Expression) : Type();            \
    }
// The Statement argument is pasted into the body, so it has to use the names camera and value. It
// must be a single statement: with two, only the first would stand under the null check.
#define CAMERA_SETTER(Name, Type, Statement)                             \
    void Name(ScriptingObject* self, Type value)                         \
    {                                                                    \
        if (Camera* camera = GetNativeObjectOrThrow<Camera>(self))       \
            Statement;                                                   \
    }

// With no camera the getters return Type(), which is 0 for the numbers and false for the flag. The
// masks are unsigned on the native side and signed in script: a script value of -1 is passed on as
// 0xFFFFFFFF, with all 32 layers set. The conversion keeps the bits, so the top bit is not lost.
CAMERA_GETTER(Camera_GetNear, float, camera->GetNear())
CAMERA_SETTER(Camera_SetNear, float, camera->SetNear(value))
CAMERA_GETTER(Camera_GetFar, float, camera->GetFar())
CAMERA_SETTER(Camera_SetFar, float, camera->SetFar(value))
CAMERA_GETTER(Camera_GetFieldOfView, float, camera->GetFov())
CAMERA_SETTER(Camera_SetFieldOfView, float, camera->SetFov(value))
CAMERA_GETTER(Camera_GetOrthographicSize, float, camera->GetOrthographicSize())
CAMERA_SETTER(Camera_SetOrthographicSize, float, camera->SetOrthographicSize(value))
CAMERA_GETTER(Camera_GetOrthographic, ScriptingBool, camera->GetOrthographic())
CAMERA_SETTER(Camera_SetOrthographic, ScriptingBool, camera->SetOrthographic(IsScriptingTrue(value)))
CAMERA_GETTER(Camera_GetDepth, float, camera->GetDepth())
CAMERA_SETTER(Camera_SetDepth, float, camera->SetDepth(value))
CAMERA_GETTER(Camera_GetCullingMask, int32_t, camera->GetCullingMask())
CAMERA_SETTER(Camera_SetCullingMask, int32_t, camera->SetCullingMask(uint32_t(value)))
CAMERA_GETTER(Camera_GetEventMask, int32_t, camera->GetEventMask())
CAMERA_SETTER(Camera_SetEventMask, int32_t, camera->SetEventMask(uint32_t(value)))
CAMERA_GETTER(Camera_GetClearFlags, int32_t, camera->GetClearFlags())

void Camera_GetPixelRect(ScriptingObject* self, Rectf* rect)
{
    // The rectangle is written only when a camera is found, so the caller's storage keeps its
    // earlier content otherwise.
    if (Camera* camera = GetNativeObjectOrThrow<Camera>(self))
        *rect = camera->GetPixelRect();
}

// Here Call is only the method's name, without parentheses, because the macro adds them itself. It
// therefore suits only methods that can be called without arguments.
#define CAMERA_MATRIX(Name, Call)                                       \
    void Name(ScriptingObject* self, Matrix4x4f* matrix)                \
    {                                                                   \
        if (Camera* camera = GetNativeObjectOrThrow<Camera>(self))      \
            *matrix = camera->Call();                                   \
    }
// Script's world-to-camera matrix is the camera's world-to-view matrix; the other two have the
// same name on both sides.
CAMERA_MATRIX(Camera_GetWorldToCameraMatrix, GetWorldToViewMatrix)
CAMERA_MATRIX(Camera_GetCameraToWorldMatrix, GetCameraToWorldMatrix)
CAMERA_MATRIX(Camera_GetProjectionMatrix, GetProjectionMatrix)

void Camera_SetProjectionMatrix(ScriptingObject* self, const Matrix4x4f* matrix)
{
    // The matrix is read through the pointer only after the camera is found.
    // Camera_ResetProjectionMatrix is the counterpart that script calls to drop a matrix set here.
    if (Camera* camera = GetNativeObjectOrThrow<Camera>(self))
        camera->SetProjectionMatrix(*matrix);
}

void Camera_ResetProjectionMatrix(ScriptingObject* self)
{
    if (Camera* camera = GetNativeObjectOrThrow<Camera>(self))
        camera->ResetProjectionMatrix();
}

ScriptingObject* Camera_GetTargetTexture(ScriptingObject* self)
{
    Camera* camera = GetNativeObjectOrThrow<Camera>(self);
    // A missing camera and a camera without a target both end up as null here, so script gets null
    // in either case.
    Object* target = camera != nullptr ? camera->GetTargetTexture() : nullptr;
    return target != nullptr ? GetManagedWrapper(target) : nullptr;
}

void Camera_SetTargetTexture(ScriptingObject* self, ScriptingObject* texture)
{
    // Null is a meaningful argument and is passed on to clear the target. An object that is not a
    // RenderTexture also becomes null in the cast, so it has the same effect as passing null.
    if (Camera* camera = GetNativeObjectOrThrow<Camera>(self))
        camera->SetTargetTexture(texture != nullptr ? ObjectCast<RenderTexture>(GetCachedPtrFromScriptingObject(texture)) : nullptr);
}

// The point conversions: one Camera operation each.
#define CAMERA_CONVERSION(Name, Expression)                                          \
    void Name(ScriptingObject* self, const Vector3f* point, Vector3f* value)         \
    {                                                                                \
        if (Camera* camera = GetNativeObjectOrThrow<Camera>(self))                   \
            *value = Expression;                                                     \
    }
// The expressions use the macro's own names camera and point. Input and output are separate
// pointers, and value is not written when there is no camera.
CAMERA_CONVERSION(Camera_WorldToScreenPoint, camera->WorldToScreenPoint(*point))
CAMERA_CONVERSION(Camera_WorldToViewportPoint, camera->WorldToViewportPoint(*point))
CAMERA_CONVERSION(Camera_ViewportToWorldPoint, camera->ViewportToWorldPoint(*point))
CAMERA_CONVERSION(Camera_ScreenToWorldPoint, camera->ScreenToWorldPoint(*point))
CAMERA_CONVERSION(Camera_ScreenToViewportPoint, camera->ScreenToViewportPoint(*point))

void Camera_ScreenPointToRay(ScriptingObject* self, const Vector3f* point, CameraRay* ray)
{
    // Only x and y take part. The z that script passes in its three-part vector is dropped, so
    // (100, 50, 7) and (100, 50, 0) give the same ray.
    if (Camera* camera = GetNativeObjectOrThrow<Camera>(self))
        *ray = camera->ScreenPointToRay(Vector2f(point->x, point->y));
}

// The first enabled camera (exactly a camera, no subclass) on a game object
// tagged "MainCamera", in the tagged list's order.
ScriptingObject* Camera_GetMain()
{
    // The search returns the general Behaviour type, which is enough here since only the wrapper
    // is needed. Without a match script gets null and no exception is raised.
    Behaviour* camera = FindMainCamera();
    return camera != nullptr ? GetManagedWrapper(camera) : nullptr;
}

ScriptingObject* Camera_GetCurrent()
{
    // The current camera is whatever the render manager holds at this moment, and it can be null,
    // which script sees as null.
    Camera* camera = GetRenderManager().GetCurrentCamera();
    return camera != nullptr ? GetManagedWrapper(camera) : nullptr;
}

int32_t Camera_GetAllCamerasCount()
{
    const RenderManager& manager = GetRenderManager();
    // Must stay the same sum that Camera_GetAllCameras checks against, because script sizes its
    // array with this number. Two onscreen cameras and one offscreen camera give 3.
    return int32_t(manager.GetOnscreenCameras().size() + manager.GetOffscreenCameras().size());
}

// Fills an array owned by the caller and returns how many cameras were written. With two onscreen
// cameras, one offscreen camera and an array of five, slots 0 and 1 take the onscreen ones, slot 2
// the offscreen one, slots 3 and 4 become null, and the result is 3.
int32_t Camera_GetAllCameras(ScriptingObject* cameras)
{
    if (cameras == nullptr)
    {
        RaiseNullReferenceException("(null)");
        return 0;
    }
    const RenderManager& manager = GetRenderManager();
    const size_t length = scripting::GetManagedArrayLength(cameras);
    const size_t count = manager.GetOnscreenCameras().size() + manager.GetOffscreenCameras().size();
    // Checked before the first write, so an array that is too short is left untouched. An array
    // that fits exactly passes.
    if (length < count)
    {
        // The message's wording is kept: scripts may match it.
        RaiseArgumentException("Passed in array to fill with cameras is to small to hold the number of cameras. Use "
                               "Camera.allCamerasCount to get the needed size.");
        return 0;
    }
    size_t index = 0;
    // One index runs on across both lists, so the offscreen cameras follow directly after the
    // onscreen ones. The lists hold instance IDs, which are turned into script objects one by one.
    for (const RenderManager::CameraList* list : {&manager.GetOnscreenCameras(), &manager.GetOffscreenCameras()})
        for (InstanceID id : *list)
            scripting::SetManagedArrayReference(cameras, index++, GetManagedWrapperFromInstanceID(id));
    // Clears the rest of a longer array, so that cameras from an earlier call do not linger in an
    // array that script uses again.
    for (; index < length; ++index)
        scripting::SetManagedArrayReference(cameras, index, nullptr);
    return int32_t(count);
}

// A script render culls even a disabled camera, draws with no replacement
// and gives the frame's device state back.
void Camera_Render(ScriptingObject* self)
{
    if (Camera* camera = GetNativeObjectOrThrow<Camera>(self))
        camera->RenderFromScript(kRenderFlagSetTarget, nullptr, "");
}

// The front-most GUI element under the screen point, as its script object.
ScriptingObject* GUILayer_HitTest(ScriptingObject* self, const Vector3f* position)
{
    GUILayer* layer = GetNativeObjectOrThrow<GUILayer>(self);
    // Unlike the camera calls above, this one also checks the position pointer, since it is read
    // before anything else can fail.
    if (layer == nullptr || position == nullptr)
        return nullptr;
    GUILayerElement* element = layer->HitTest(position->x, position->y);
    // The layer returns its own element type, so a runtime cast is needed to reach the engine
    // object behind it. A null element, meaning nothing was hit, passes through the cast as null.
    Object* object = dynamic_cast<Object*>(element);
    return object != nullptr ? GetManagedWrapper(object) : nullptr;
}

// The entries with INTERNAL_ in their names are the ones whose structures cross by pointer; the
// others pass plain values or script objects. The clear flags have a getter here but no setter.
const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_nearClipPlane", Camera_GetNear),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::set_nearClipPlane", Camera_SetNear),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_farClipPlane", Camera_GetFar),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::set_farClipPlane", Camera_SetFar),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_fieldOfView", Camera_GetFieldOfView),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::set_fieldOfView", Camera_SetFieldOfView),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_orthographicSize", Camera_GetOrthographicSize),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::set_orthographicSize", Camera_SetOrthographicSize),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_orthographic", Camera_GetOrthographic),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::set_orthographic", Camera_SetOrthographic),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_depth", Camera_GetDepth),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::set_depth", Camera_SetDepth),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_cullingMask", Camera_GetCullingMask),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::set_cullingMask", Camera_SetCullingMask),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_eventMask", Camera_GetEventMask),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::set_eventMask", Camera_SetEventMask),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_clearFlags", Camera_GetClearFlags),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_get_pixelRect", Camera_GetPixelRect),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_get_worldToCameraMatrix", Camera_GetWorldToCameraMatrix),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_get_cameraToWorldMatrix", Camera_GetCameraToWorldMatrix),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_get_projectionMatrix", Camera_GetProjectionMatrix),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_set_projectionMatrix", Camera_SetProjectionMatrix),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::ResetProjectionMatrix", Camera_ResetProjectionMatrix),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_targetTexture", Camera_GetTargetTexture),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::set_targetTexture", Camera_SetTargetTexture),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_CALL_WorldToScreenPoint", Camera_WorldToScreenPoint),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_CALL_WorldToViewportPoint", Camera_WorldToViewportPoint),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_CALL_ViewportToWorldPoint", Camera_ViewportToWorldPoint),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_CALL_ScreenToWorldPoint", Camera_ScreenToWorldPoint),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_CALL_ScreenToViewportPoint", Camera_ScreenToViewportPoint),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::INTERNAL_CALL_ScreenPointToRay", Camera_ScreenPointToRay),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_main", Camera_GetMain),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_current", Camera_GetCurrent),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::get_allCamerasCount", Camera_GetAllCamerasCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::GetAllCameras", Camera_GetAllCameras),
    VELMO_SCRIPT_BINDING("VelmoEngine.Camera::Render", Camera_Render),
    VELMO_SCRIPT_BINDING("VelmoEngine.GUILayer::INTERNAL_CALL_HitTest", GUILayer_HitTest),
};
} // namespace

void RegisterCameraBindings()
{
    // The table has static storage, so its address stays valid after this call returns.
    RegisterScriptBindingTable(kBindings);
}
