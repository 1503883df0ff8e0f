#pragma once
// Axis-aligned boxes in two forms: centre and non-negative half-size (AABB,
// serialized as m_Center and m_Extent) and minimum and maximum (MinMaxAABB).
#include <limits>

#include "Runtime/Math/Vector3.h"

class Matrix4x4f;
struct Quaternionf;

class AABB
{
public:
    Vector3f m_Center;
    Vector3f m_Extent;

    AABB() = default;
    constexpr AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}

    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }
    void SetCenterAndExtent(const Vector3f& center, const Vector3f& extent)
    {
        m_Center = center;
        m_Extent = extent;
    }

    // Corner k has +x when bit 0 is set, +y for bit 1, +z for bit 2.
    void GetCorners(Vector3f out[8]) const;
    // Boundary inclusive.
    bool IsInside(const Vector3f& p) const;

    // Centre and extent zero: the empty box.
    static const AABB zero;
};

inline constexpr AABB AABB::zero = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));

class MinMaxAABB
{
public:
    Vector3f m_Min;
    Vector3f m_Max;

    // Starts inverted (+infinity, -infinity) so the first point sets both.
    MinMaxAABB() { Init(); }
    MinMaxAABB(const Vector3f& mn, const Vector3f& mx) : m_Min(mn), m_Max(mx) {}
    explicit MinMaxAABB(const AABB& box) : m_Min(box.GetMin()), m_Max(box.GetMax()) {}

    void Init()
    {
        const float inf = std::numeric_limits<float>::infinity();
        m_Min = Vector3f(inf, inf, inf);
        m_Max = Vector3f(-inf, -inf, -inf);
    }
    void Encapsulate(const Vector3f& p)
    {
        m_Min = Min(m_Min, p);
        m_Max = Max(m_Max, p);
    }
    bool IsValid() const { return m_Min.x <= m_Max.x && m_Min.y <= m_Max.y && m_Min.z <= m_Max.z; }
    Vector3f GetCenter() const { return (m_Min + m_Max) * 0.5f; }
    Vector3f GetExtent() const { return (m_Max - m_Min) * 0.5f; }
    AABB ToAABB() const { return AABB(GetCenter(), GetExtent()); }

    // View-volume order: (min.x, min.y, min.z), (max.x, min.y, min.z),
    // (max.x, max.y, min.z), (min.x, max.y, min.z), then the same with max.z.
    void GetCorners(Vector3f out[8]) const;
};

// Squared distance from p to the box, 0 inside or on it.
float CalculateSqrDistance(const Vector3f& p, const AABB& box);
// Closest point of the box to p (p itself when inside) and its squared
// distance.
void CalculateClosestPoint(const Vector3f& p, const AABB& box, Vector3f& closest, float& sqrDistance);

AABB TransformAABB(const AABB& box, const Matrix4x4f& m);
AABB TransformAABBWithRotation(const AABB& box, const Vector3f& position, const Quaternionf& rotation);
// The box in the local space of the pose (position, rotation).
AABB InverseTransformAABB(const AABB& box, const Vector3f& position, const Quaternionf& rotation);
// Through the eight corners (top three rows of m, no division by w).
AABB TransformAABBSlow(const AABB& box, const Matrix4x4f& m);
MinMaxAABB TransformAABBCorners(const MinMaxAABB& box, const Matrix4x4f& m);
