#pragma once
// Small vector and quaternion helpers the retargeting and IK share.
#include <cmath>

#include "Runtime/Animation/MuscleClip.h"
#include "Runtime/Animation/kinetra/Vector4.h"

namespace kinetra::human
{
using V = math::vec4;

inline V Load(const float4& f)
{
    return V::Load(f);
}
inline float4 Store(const V& v)
{
    float4 f;
    v.Store(f);
    return f;
}
inline V Vec3(const V& v)
{
    return V::Set(v.x(), v.y(), v.z(), 0.0f);
}
inline float Dot3(const V& a, const V& b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}
inline float Length3(const V& a)
{
    return std::sqrt(Dot3(a, a));
}
inline V Identity()
{
    return V::Set(0.0f, 0.0f, 0.0f, 1.0f);
}
// The rotation taking direction a onto direction b (identity when either has no length).
inline V ShortestArc(const V& a, const V& b)
{
    const V c = cross3(Vec3(a), Vec3(b));
    return math::qnormalize(V::Set(c.x(), c.y(), c.z(), Dot3(a, b) + Length3(a) * Length3(b)));
}
inline V AxisAngle(const V& unitAxis, float angle)
{
    const float s = std::sin(0.5f * angle);
    return V::Set(unitAxis.x() * s, unitAxis.y() * s, unitAxis.z() * s, std::cos(0.5f * angle));
}
inline V Rotate(const V& q, const V& v)
{
    return math::qrotate(q, Vec3(v));
}
}
