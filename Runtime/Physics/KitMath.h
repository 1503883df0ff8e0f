/*
 * Copies vector and quaternion components straight across in x, y, z, w order, so axes, units and
 * quaternion length come out exactly as they went in.
 */
#pragma once
// Engine and kit maths values converted both ways.
#include "Platform/PhysicsKit/PhysicsKitTypes.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

inline kit::Vec3 ToKit(const Vector3f& v) { return kit::Vec3(v.x, v.y, v.z); }
inline kit::Quat ToKit(const Quaternionf& q) { return kit::Quat(q.x, q.y, q.z, q.w); }
inline Vector3f FromKit(const kit::Vec3& v) { return Vector3f(v.x, v.y, v.z); }
inline Quaternionf FromKit(const kit::Quat& q) { return Quaternionf(q.x, q.y, q.z, q.w); }
