#pragma once
// Small vector and quaternion helpers the retargeting and IK share.
#include <cmath>

#include "Runtime/Kinetra/MuscleClip.h"
#include "Runtime/Kinetra/Vector4.h"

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
// The unit rotation of an orthonormal frame (columns x, y, z), by the branch of its largest diagonal term.
inline V FrameToQuaternion(const V& x, const V& y, const V& z)
{
    const float m00 = x.x(), m11 = y.y(), m22 = z.z();
    const float trace = m00 + m11 + m22;
    V q;
    if (trace > 0.0f)
    {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        q = V::Set((y.z() - z.y()) * s, (z.x() - x.z()) * s, (x.y() - y.x()) * s, 0.25f / s);
    }
    else if (m00 > m11 && m00 > m22)
    {
        const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
        q = V::Set(0.25f * s, (y.x() + x.y()) / s, (z.x() + x.z()) / s, (y.z() - z.y()) / s);
    }
    else if (m11 > m22)
    {
        const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
        q = V::Set((y.x() + x.y()) / s, 0.25f * s, (z.y() + y.z()) / s, (z.x() - x.z()) / s);
    }
    else
    {
        const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
        q = V::Set((z.x() + x.z()) / s, (z.y() + y.z()) / s, 0.25f * s, (x.y() - y.x()) / s);
    }
    return math::qnormalize(q);
}
}
