#include "Runtime/ScriptBindings/ScriptBindings.h"

#include <cmath>

#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Threads/RandomState.h"

bool LookRotationOrFromZ(const Vector3f& forward, const Vector3f& up, Quaternionf& result)
{
    result = Quaternionf::identity;
    if (LookRotationToQuaternion(forward, up, &result))
        return true;
    const float length = Magnitude(forward);
    if (!(length > 0.00001f))
        return false;
    Matrix3x3 m;
    m.SetFromToRotation(Vector3f::zAxis, forward / length);
    result = Matrix3x3ToQuaternion(m);
    return true;
}

namespace
{
float Clamp01(float t)
{
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// --- VelmoEngine.Vector3

void Vector3_Slerp(const Vector3f* a, const Vector3f* b, float t, Vector3f* result)
{
    *result = Vector3Slerp(*a, *b, Clamp01(t));
}

void Vector3_SlerpUnclamped(const Vector3f* a, const Vector3f* b, float t, Vector3f* result)
{
    *result = Vector3Slerp(*a, *b, t);
}

// --- VelmoEngine.Quaternion

void Quaternion_AngleAxis(float angle, const Vector3f* axis, Quaternionf* result)
{
    const float length = Magnitude(*axis);
    if (!(length > 0.000001f))
    {
        *result = Quaternionf::identity;
        return;
    }
    const float half = angle / 360.0f * (2.0f * 3.1415927f) * 0.5f;
    const float s = std::sin(half);
    *result = Quaternionf(axis->x / length * s, axis->y / length * s, axis->z / length * s, std::cos(half));
}

void Quaternion_LookRotation(const Vector3f* forward, const Vector3f* up, Quaternionf* result)
{
    if (!LookRotationOrFromZ(*forward, *up, *result))
    {
        LogString("Look rotation viewing vector is zero");
        *result = Quaternionf::identity;
    }
}

void Quaternion_Slerp(const Quaternionf* a, const Quaternionf* b, float t, Quaternionf* result)
{
    *result = QuaternionSlerp(*a, *b, Clamp01(t));
}

void Quaternion_SlerpUnclamped(const Quaternionf* a, const Quaternionf* b, float t, Quaternionf* result)
{
    *result = QuaternionSlerp(*a, *b, t);
}

Quaternionf NormalizedLerp(const Quaternionf& a, Quaternionf b, float t)
{
    if (Dot(a, b) < 0.0f)
        b = Quaternionf(-b.x, -b.y, -b.z, -b.w);
    return Normalize(a + (b - a) * t);
}

void Quaternion_Lerp(const Quaternionf* a, const Quaternionf* b, float t, Quaternionf* result)
{
    *result = NormalizedLerp(*a, *b, Clamp01(t));
}

void Quaternion_LerpUnclamped(const Quaternionf* a, const Quaternionf* b, float t, Quaternionf* result)
{
    *result = NormalizedLerp(*a, *b, t);
}

// Only the sign bits of x, y and z flip: no normalisation.
void Quaternion_Inverse(const Quaternionf* q, Quaternionf* result)
{
    *result = Conjugate(*q);
}

void Quaternion_ToEulerRad(const Quaternionf* q, Vector3f* result)
{
    const float length = Magnitude(*q);
    const Quaternionf unit = length < 0.00001f ? Quaternionf::identity : *q / length;
    *result = QuaternionToEulerUnwrapped(unit, kRotationOrderZXY);
}

void Quaternion_FromEulerRad(const Vector3f* euler, Quaternionf* result)
{
    *result = EulerToQuaternion(*euler, kRotationOrderZXY);
}

// --- VelmoEngine.Matrix4x4

void Matrix4x4_TRS(const Vector3f* position, const Quaternionf* rotation, const Vector3f* scale, Matrix4x4f* result)
{
    result->SetTRS(*position, *rotation, *scale);
}

// --- VelmoEngine.Bounds

ScriptingBool Bounds_Contains(const AABB* bounds, const Vector3f* point)
{
    return bounds->IsInside(*point);
}

float Bounds_SqrDistance(const AABB* bounds, const Vector3f* point)
{
    return CalculateSqrDistance(*point, *bounds);
}

ScriptingBool Bounds_IntersectRay(const Ray* ray, const AABB* bounds, float* distance)
{
    return IntersectRayAABB(*ray, *bounds, distance);
}

void Bounds_GetClosestPoint(const AABB* bounds, const Vector3f* point, Vector3f* result)
{
    float sqrDistance;
    CalculateClosestPoint(*point, *bounds, *result, sqrDistance);
}

// --- VelmoEngine.Random (the one process-wide state)

float Random_GetValue()
{
    return RandomStateGetFloat(GetGlobalRandomState());
}

float Random_Range(float min, float max)
{
    const float v = RandomStateGetFloat(GetGlobalRandomState());
    return v * min + (1.0f - v) * max;
}

// The span is unsigned: (INT_MIN, INT_MAX) must not overflow.
int32_t Random_RangeInt(int32_t min, int32_t max)
{
    if (min == max)
        return min;
    const uint32_t w = AdvanceRandomState(GetGlobalRandomState());
    const uint32_t umin = static_cast<uint32_t>(min);
    const uint32_t umax = static_cast<uint32_t>(max);
    if (min < max)
        return static_cast<int32_t>(umin + w % (umax - umin));
    return static_cast<int32_t>(umin - w % (umin - umax));
}

// --- VelmoEngine.LayerMask

int32_t LayerMask_NameToLayer(ScriptingObject* name)
{
    TagManager* tags = GetTagManager();
    return tags != nullptr ? tags->NameToLayer(ManagedStringArg{name}.ToString().c_str()) : -1;
}

const ScriptBinding kBindings[] = {
    VELMO_SCRIPT_BINDING("VelmoEngine.Vector3::INTERNAL_CALL_Slerp", Vector3_Slerp),
    VELMO_SCRIPT_BINDING("VelmoEngine.Vector3::INTERNAL_CALL_SlerpUnclamped", Vector3_SlerpUnclamped),
    VELMO_SCRIPT_BINDING("VelmoEngine.Quaternion::INTERNAL_CALL_AngleAxis", Quaternion_AngleAxis),
    VELMO_SCRIPT_BINDING("VelmoEngine.Quaternion::INTERNAL_CALL_LookRotation", Quaternion_LookRotation),
    VELMO_SCRIPT_BINDING("VelmoEngine.Quaternion::INTERNAL_CALL_Slerp", Quaternion_Slerp),
    VELMO_SCRIPT_BINDING("VelmoEngine.Quaternion::INTERNAL_CALL_SlerpUnclamped", Quaternion_SlerpUnclamped),
    VELMO_SCRIPT_BINDING("VelmoEngine.Quaternion::INTERNAL_CALL_Lerp", Quaternion_Lerp),
    VELMO_SCRIPT_BINDING("VelmoEngine.Quaternion::INTERNAL_CALL_LerpUnclamped", Quaternion_LerpUnclamped),
    VELMO_SCRIPT_BINDING("VelmoEngine.Quaternion::INTERNAL_CALL_Inverse", Quaternion_Inverse),
    VELMO_SCRIPT_BINDING("VelmoEngine.Quaternion::INTERNAL_CALL_Internal_ToEulerRad", Quaternion_ToEulerRad),
    VELMO_SCRIPT_BINDING("VelmoEngine.Quaternion::INTERNAL_CALL_Internal_FromEulerRad", Quaternion_FromEulerRad),
    VELMO_SCRIPT_BINDING("VelmoEngine.Matrix4x4::INTERNAL_CALL_TRS", Matrix4x4_TRS),
    VELMO_SCRIPT_BINDING("VelmoEngine.Bounds::INTERNAL_CALL_Internal_Contains", Bounds_Contains),
    VELMO_SCRIPT_BINDING("VelmoEngine.Bounds::INTERNAL_CALL_Internal_SqrDistance", Bounds_SqrDistance),
    VELMO_SCRIPT_BINDING("VelmoEngine.Bounds::INTERNAL_CALL_Internal_IntersectRay", Bounds_IntersectRay),
    VELMO_SCRIPT_BINDING("VelmoEngine.Bounds::INTERNAL_CALL_Internal_GetClosestPoint", Bounds_GetClosestPoint),
    VELMO_SCRIPT_BINDING("VelmoEngine.Random::get_value", Random_GetValue),
    VELMO_SCRIPT_BINDING("VelmoEngine.Random::Range", Random_Range),
    VELMO_SCRIPT_BINDING("VelmoEngine.Random::RandomRangeInt", Random_RangeInt),
    VELMO_SCRIPT_BINDING("VelmoEngine.LayerMask::NameToLayer", LayerMask_NameToLayer),
};
}

void RegisterMathBindings()
{
    RegisterScriptBindingTable(kBindings);
}
