#include "Runtime/Math/AABB.h"

#include <cmath>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

void AABB::GetCorners(Vector3f out[8]) const
{
    for (int k = 0; k < 8; ++k)
    {
        out[k] = Vector3f((k & 1) ? m_Center.x + m_Extent.x : m_Center.x - m_Extent.x,
                          (k & 2) ? m_Center.y + m_Extent.y : m_Center.y - m_Extent.y,
                          (k & 4) ? m_Center.z + m_Extent.z : m_Center.z - m_Extent.z);
    }
}

bool AABB::IsInside(const Vector3f& p) const
{
    for (int i = 0; i < 3; ++i)
    {
        if (p[i] < m_Center[i] - m_Extent[i] || p[i] > m_Center[i] + m_Extent[i])
            return false;
    }
    return true;
}

void MinMaxAABB::GetCorners(Vector3f out[8]) const
{
    out[0] = Vector3f(m_Min.x, m_Min.y, m_Min.z);
    out[1] = Vector3f(m_Max.x, m_Min.y, m_Min.z);
    out[2] = Vector3f(m_Max.x, m_Max.y, m_Min.z);
    out[3] = Vector3f(m_Min.x, m_Max.y, m_Min.z);
    out[4] = Vector3f(m_Min.x, m_Min.y, m_Max.z);
    out[5] = Vector3f(m_Max.x, m_Min.y, m_Max.z);
    out[6] = Vector3f(m_Max.x, m_Max.y, m_Max.z);
    out[7] = Vector3f(m_Min.x, m_Max.y, m_Max.z);
}

float CalculateSqrDistance(const Vector3f& p, const AABB& box)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        float delta = p[i] - box.m_Center[i];
        float e = box.m_Extent[i];
        if (delta < -e)
        {
            float d = delta + e;
            sum += d * d;
        }
        else if (delta > e)
        {
            float d = delta - e;
            sum += d * d;
        }
    }
    return sum;
}

void CalculateClosestPoint(const Vector3f& p, const AABB& box, Vector3f& closest, float& sqrDistance)
{
    float sum = 0.0f;
    Vector3f clamped;
    for (int i = 0; i < 3; ++i)
    {
        float delta = p[i] - box.m_Center[i];
        float e = box.m_Extent[i];
        if (delta < -e)
        {
            float d = delta + e;
            sum += d * d;
            delta = -e;
        }
        else if (delta > e)
        {
            float d = delta - e;
            sum += d * d;
            delta = e;
        }
        clamped[i] = delta;
    }
    sqrDistance = sum;
    closest = sum != 0.0f ? box.m_Center + clamped : p;
}

namespace
{
// centre' = R * centre (plus translation by the caller); extent' = |R| * e.
AABB TransformWith3x3(const AABB& box, const Matrix3x3& r, const Vector3f& centerOffset)
{
    Vector3f extent;
    for (int i = 0; i < 3; ++i)
    {
        extent[i] = std::fabs(r.Get(i, 0)) * box.m_Extent.x + std::fabs(r.Get(i, 1)) * box.m_Extent.y +
                    std::fabs(r.Get(i, 2)) * box.m_Extent.z;
    }
    return AABB(r.MultiplyVector3(box.m_Center) + centerOffset, extent);
}
}

AABB TransformAABB(const AABB& box, const Matrix4x4f& m)
{
    Vector3f extent;
    for (int i = 0; i < 3; ++i)
    {
        extent[i] = std::fabs(m.Get(i, 0)) * box.m_Extent.x + std::fabs(m.Get(i, 1)) * box.m_Extent.y +
                    std::fabs(m.Get(i, 2)) * box.m_Extent.z;
    }
    return AABB(m.MultiplyPoint3(box.m_Center), extent);
}

AABB TransformAABBWithRotation(const AABB& box, const Vector3f& position, const Quaternionf& rotation)
{
    Matrix3x3 r;
    QuaternionToMatrix3x3(rotation, r);
    return TransformWith3x3(box, r, position);
}

AABB InverseTransformAABB(const AABB& box, const Vector3f& position, const Quaternionf& rotation)
{
    Matrix3x3 r;
    QuaternionToMatrix3x3(Conjugate(rotation), r);
    AABB moved(box.m_Center - position, box.m_Extent);
    return TransformWith3x3(moved, r, Vector3f::zero);
}

AABB TransformAABBSlow(const AABB& box, const Matrix4x4f& m)
{
    Vector3f corners[8];
    box.GetCorners(corners);
    MinMaxAABB result;
    for (const Vector3f& c : corners)
        result.Encapsulate(m.MultiplyPoint3(c));
    return result.ToAABB();
}

MinMaxAABB TransformAABBCorners(const MinMaxAABB& box, const Matrix4x4f& m)
{
    Vector3f corners[8];
    box.GetCorners(corners);
    MinMaxAABB result;
    for (const Vector3f& c : corners)
        result.Encapsulate(m.MultiplyPoint3(c));
    return result;
}
