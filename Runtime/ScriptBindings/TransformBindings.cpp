/*
 * Exposes Transform and RectTransform to scripts: a body turns the script object into its native
 * object, performs an operation on it and hands the result back through a pointer or as the return
 * value. Every body resolves self with GetNativeObjectOrThrow and, when that yields null, returns
 * zero or null or leaves the output untouched. Macros generate the plain getters, setters and
 * conversions; bodies that need extra arguments, checks or a different lookup are written out.
 * kBindings pairs the bodies with their script-side names, and RegisterTransformBindings passes
 * that table to the registry.
 */
#include "Runtime/ScriptBindings/ScriptBindings.h"

#include "Runtime/GameObjects/RectTransform.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// Getter and setter bodies of one stored or computed transform value.
#define TRANSFORM_GETTER(Name, Type, Expression)                  \
    void Name(ScriptingObject* self, Type* value)                 \
    {                                                             \
        if (Transform* transform = GetNativeObjectOrThrow<Transform>(self)) \
            *value = Expression;                                  \
    }
// Call is a bare method name that receives the value and nothing else. A setter that needs a
// further argument cannot use this macro, which is why the Euler angle setter is written by hand.
#define TRANSFORM_SETTER(Name, Type, Call)                        \
    void Name(ScriptingObject* self, const Type* value)           \
    {                                                             \
        if (Transform* transform = GetNativeObjectOrThrow<Transform>(self)) \
            transform->Call(*value);                              \
    }

// The last argument of a getter is a whole expression that uses transform, the local variable
// declared inside the macro. Renaming that variable there breaks each getter in this list. Lossy
// scale and the two matrices have getters only.
TRANSFORM_GETTER(Transform_GetPosition, Vector3f, transform->GetPosition())
TRANSFORM_SETTER(Transform_SetPosition, Vector3f, SetPosition)
TRANSFORM_GETTER(Transform_GetLocalPosition, Vector3f, transform->GetLocalPosition())
TRANSFORM_SETTER(Transform_SetLocalPosition, Vector3f, SetLocalPosition)
TRANSFORM_GETTER(Transform_GetLocalEulerAngles, Vector3f, transform->GetLocalEulerAngles(kRotationOrderZXY))
TRANSFORM_GETTER(Transform_GetRotation, Quaternionf, transform->GetRotation())
TRANSFORM_SETTER(Transform_SetRotation, Quaternionf, SetRotation)
TRANSFORM_GETTER(Transform_GetLocalRotation, Quaternionf, transform->GetLocalRotation())
TRANSFORM_SETTER(Transform_SetLocalRotation, Quaternionf, SetLocalRotation)
TRANSFORM_GETTER(Transform_GetLocalScale, Vector3f, transform->GetLocalScale())
TRANSFORM_SETTER(Transform_SetLocalScale, Vector3f, SetLocalScale)
TRANSFORM_GETTER(Transform_GetLossyScale, Vector3f, transform->GetLossyScale())
TRANSFORM_GETTER(Transform_GetWorldToLocalMatrix, Matrix4x4f, transform->GetWorldToLocalMatrix())
TRANSFORM_GETTER(Transform_GetLocalToWorldMatrix, Matrix4x4f, transform->GetLocalToWorldMatrix())

void Transform_SetLocalEulerAngles(ScriptingObject* self, const Vector3f* degrees)
{
    // Uses the same kRotationOrderZXY as the getter above. The two must change together, or angles
    // written by a script would be read back in another order.
    if (Transform* transform = GetNativeObjectOrThrow<Transform>(self))
        transform->SetLocalEulerAngles(*degrees, kRotationOrderZXY);
}

ScriptingObject* Transform_GetParent(ScriptingObject* self)
{
    Transform* transform = GetNativeObjectOrThrow<Transform>(self);
    // Only self is checked here. The parent pointer goes straight to GetManagedWrapper, and it is
    // null for a transform at the top of its hierarchy.
    return transform != nullptr ? GetManagedWrapper(transform->GetParent()) : nullptr;
}

// A null or destroyed parent detaches.
void Transform_SetParentInternal(ScriptingObject* self, ScriptingObject* parent)
{
    // self goes through the throwing lookup but parent does not, because a null parent is a valid
    // request here. This form takes no flag and passes kWorldPositionStays every time.
    if (Transform* transform = GetNativeObjectOrThrow<Transform>(self))
        transform->SetParent(ObjectCast<Transform>(GetCachedPtrFromScriptingObject(parent)), kWorldPositionStays);
}

// The same parent lookup as Transform_SetParentInternal, so a null parent is accepted here too,
// but the script chooses which position is kept.
void Transform_SetParent(ScriptingObject* self, ScriptingObject* parent, ScriptingBool worldPositionStays)
{
    // The script's flag is turned into one of the two enum values: true gives kWorldPositionStays,
    // the mode the property setter uses, and false gives kLocalPositionStays.
    if (Transform* transform = GetNativeObjectOrThrow<Transform>(self))
        transform->SetParent(ObjectCast<Transform>(GetCachedPtrFromScriptingObject(parent)),
                             IsScriptingTrue(worldPositionStays) ? kWorldPositionStays : kLocalPositionStays);
}

// Axis and angle are passed on as they come: nothing here normalises the axis or converts the
// angle.
void Transform_RotateAroundInternal(ScriptingObject* self, const Vector3f* axis, float radians)
{
    if (Transform* transform = GetNativeObjectOrThrow<Transform>(self))
        transform->RotateAround(*axis, radians);
}

// Turns the transform towards a point by building a rotation from the direction to that point and
// the given up vector.
void Transform_LookAt(ScriptingObject* self, const Vector3f* worldPosition, const Vector3f* worldUp)
{
    Transform* transform = GetNativeObjectOrThrow<Transform>(self);
    // Needs an early exit because the position is read from the transform before anything is set
    // on it.
    if (transform == nullptr)
        return;
    Quaternionf rotation;
    // The direction is target minus own position: from (1, 0, 0) to (1, 0, 5) it is (0, 0, 5). A
    // target equal to the position gives a zero vector. When the helper reports that it found no
    // rotation, the transform keeps the one it has, and the local variable is not used.
    if (!LookRotationOrFromZ(*worldPosition - transform->GetPosition(), *worldUp, rotation))
        return;
    // Sets the rotation, not the local rotation, to match the position used above, which is
    // likewise not the local one.
    transform->SetRotation(rotation);
}

// The space conversions: one Transform operation each.
#define TRANSFORM_CONVERSION(Name, Call)                                        \
    void Name(ScriptingObject* self, const Vector3f* input, Vector3f* value)    \
    {                                                                           \
        if (Transform* transform = GetNativeObjectOrThrow<Transform>(self))     \
            *value = transform->Call(*input);                                   \
    }
// The six bodies have identical signatures, so exchanging a conversion with its inverse would
// still compile; the method name in the second argument is all that tells them apart. On a failed
// lookup the output vector is not written.
TRANSFORM_CONVERSION(Transform_TransformDirection, TransformDirection)
TRANSFORM_CONVERSION(Transform_InverseTransformDirection, InverseTransformDirection)
TRANSFORM_CONVERSION(Transform_TransformVector, TransformVector)
TRANSFORM_CONVERSION(Transform_InverseTransformVector, InverseTransformVector)
TRANSFORM_CONVERSION(Transform_TransformPoint, TransformPoint)
TRANSFORM_CONVERSION(Transform_InverseTransformPoint, InverseTransformPoint)

int32_t Transform_GetChildCount(ScriptingObject* self)
{
    Transform* transform = GetNativeObjectOrThrow<Transform>(self);
    // A failed lookup reports no children, so a script loop bounded by this count does not run.
    return transform != nullptr ? transform->GetChildCount() : 0;
}

ScriptingObject* Transform_GetChild(ScriptingObject* self, int32_t index)
{
    Transform* transform = GetNativeObjectOrThrow<Transform>(self);
    if (transform == nullptr)
        return nullptr;
    // The index comes from the script and is signed, so both ends are checked. With three children
    // 0 to 2 pass, while -1 and 3 raise the exception; with none, every index does.
    if (index < 0 || index >= transform->GetChildCount())
    {
        RaiseEngineException("Transform child out of bounds");
        // Leaves before GetChild is reached with an index outside the list.
        return nullptr;
    }
    // GetChild yields a reference, so it has no null to signal a bad index with; the range check
    // above has to come first.
    return GetManagedWrapper(&transform->GetChild(index));
}

void Transform_SetAsFirstSibling(ScriptingObject* self)
{
    Transform* transform = GetNativeObjectOrThrow<Transform>(self);
    // The null test must stay on the left, as the parent is read through the same pointer. A
    // transform without a parent is left where it is, with no exception raised here.
    if (transform != nullptr && transform->GetParent() != nullptr)
        transform->SetSiblingIndex(0, true);
}

// Both objects go through the throwing lookup, so a null or destroyed other is treated as an
// error, unlike the parent argument of the SetParent bodies.
ScriptingBool Transform_IsChildOf(ScriptingObject* self, ScriptingObject* other)
{
    Transform* transform = GetNativeObjectOrThrow<Transform>(self);
    // Returning before other is resolved means that one call does not run a second throwing lookup
    // after the first has failed.
    if (transform == nullptr)
        return 0;
    Transform* ancestor = GetNativeObjectOrThrow<Transform>(other);
    // A missing ancestor short-circuits to false, so IsChildOf is not called with null. The bool
    // converts to 0 or 1 for the script.
    return ancestor != nullptr && transform->IsChildOf(ancestor);
}

// --- VelmoEngine.RectTransform

#define RECT_GETTER(Name, Type, Expression)                                    \
    void Name(ScriptingObject* self, Type* value)                              \
    {                                                                          \
        if (RectTransform* rect = GetNativeObjectOrThrow<RectTransform>(self)) \
            *value = Expression;                                               \
    }
// The value type is fixed to Vector2f, unlike in the getter macro, which takes it as a parameter
// because GetRect returns a Rectf.
#define RECT_SETTER(Name, Call)                                                \
    void Name(ScriptingObject* self, const Vector2f* value)                    \
    {                                                                          \
        if (RectTransform* rect = GetNativeObjectOrThrow<RectTransform>(self)) \
            rect->Call(*value);                                                \
    }
// These expressions rely on the name rect, declared inside the getter macro. The rectangle can
// only be read; the other five values each have a getter and a setter.
RECT_GETTER(RectTransform_GetRect, Rectf, rect->GetRect())
RECT_GETTER(RectTransform_GetAnchorMin, Vector2f, rect->GetAnchorMin())
RECT_SETTER(RectTransform_SetAnchorMin, SetAnchorMin)
RECT_GETTER(RectTransform_GetAnchorMax, Vector2f, rect->GetAnchorMax())
RECT_SETTER(RectTransform_SetAnchorMax, SetAnchorMax)
RECT_GETTER(RectTransform_GetAnchoredPosition, Vector2f, rect->GetAnchoredPosition())
RECT_SETTER(RectTransform_SetAnchoredPosition, SetAnchoredPosition)
RECT_GETTER(RectTransform_GetSizeDelta, Vector2f, rect->GetSizeDelta())
RECT_SETTER(RectTransform_SetSizeDelta, SetSizeDelta)
RECT_GETTER(RectTransform_GetPivot, Vector2f, rect->GetPivot())
RECT_SETTER(RectTransform_SetPivot, SetPivot)

const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_get_position", Transform_GetPosition),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_set_position", Transform_SetPosition),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_get_localPosition", Transform_GetLocalPosition),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_set_localPosition", Transform_SetLocalPosition),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_get_localEulerAngles", Transform_GetLocalEulerAngles),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_set_localEulerAngles", Transform_SetLocalEulerAngles),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_get_rotation", Transform_GetRotation),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_set_rotation", Transform_SetRotation),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_get_localRotation", Transform_GetLocalRotation),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_set_localRotation", Transform_SetLocalRotation),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_get_localScale", Transform_GetLocalScale),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_set_localScale", Transform_SetLocalScale),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_get_lossyScale", Transform_GetLossyScale),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_get_worldToLocalMatrix", Transform_GetWorldToLocalMatrix),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_get_localToWorldMatrix", Transform_GetLocalToWorldMatrix),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::get_parentInternal", Transform_GetParent),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::set_parentInternal", Transform_SetParentInternal),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::SetParent", Transform_SetParent),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_CALL_RotateAroundInternal", Transform_RotateAroundInternal),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_CALL_LookAt", Transform_LookAt),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_CALL_TransformDirection", Transform_TransformDirection),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_CALL_InverseTransformDirection", Transform_InverseTransformDirection),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_CALL_TransformVector", Transform_TransformVector),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_CALL_InverseTransformVector", Transform_InverseTransformVector),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_CALL_TransformPoint", Transform_TransformPoint),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::INTERNAL_CALL_InverseTransformPoint", Transform_InverseTransformPoint),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::get_childCount", Transform_GetChildCount),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::GetChild", Transform_GetChild),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::SetAsFirstSibling", Transform_SetAsFirstSibling),
    VELMO_SCRIPT_BINDING("VelmoEngine.Transform::IsChildOf", Transform_IsChildOf),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransform::INTERNAL_get_rect", RectTransform_GetRect),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransform::INTERNAL_get_anchorMin", RectTransform_GetAnchorMin),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransform::INTERNAL_set_anchorMin", RectTransform_SetAnchorMin),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransform::INTERNAL_get_anchorMax", RectTransform_GetAnchorMax),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransform::INTERNAL_set_anchorMax", RectTransform_SetAnchorMax),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransform::INTERNAL_get_anchoredPosition", RectTransform_GetAnchoredPosition),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransform::INTERNAL_set_anchoredPosition", RectTransform_SetAnchoredPosition),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransform::INTERNAL_get_sizeDelta", RectTransform_GetSizeDelta),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransform::INTERNAL_set_sizeDelta", RectTransform_SetSizeDelta),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransform::INTERNAL_get_pivot", RectTransform_GetPivot),
    VELMO_SCRIPT_BINDING("VelmoEngine.RectTransform::INTERNAL_set_pivot", RectTransform_SetPivot),
};
}

// The file's only function outside the unnamed namespace, and so the way the rest of the program
// gets at these bodies. It has to run before a script name from the table can be resolved.
void RegisterTransformBindings()
{
    // Passes the array as a whole, so a row added to kBindings is registered without a change
    // here. A new body without a row compiles but cannot be found by name.
    RegisterScriptBindingTable(kBindings);
}
