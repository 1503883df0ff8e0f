/*
 * Lists corners, answers point queries and transforms axis-aligned boxes, held either as centre
 * and half-size extents or as minimum and maximum. Transforms take one of two routes: moving the
 * centre and scaling the extents by the absolute matrix entries, or moving all eight corners and
 * enclosing them. For an affine matrix both give the same box up to rounding.
 */
#include "Runtime/Math/AABB.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

// Bits 0, 1 and 2 of the index choose the upper side on x, y and z: corner 5 is +x, -y, +z.
// MinMaxAABB numbers its corners differently, so indices cannot be carried over.
void AABB::GetCorners(Vector3f out[8]) const
{
    for (int k = 0; k < 8; ++k)
    {
        out[k] = Vector3f((k & 1) ? m_Center.x + m_Extent.x : m_Center.x - m_Extent.x,
                          (k & 2) ? m_Center.y + m_Extent.y : m_Center.y - m_Extent.y,
                          (k & 4) ? m_Center.z + m_Extent.z : m_Center.z - m_Extent.z);
    }
}

// Points on a face count as inside.
bool AABB::IsInside(const Vector3f& p) const
{
    for (int i = 0; i < 3; ++i)
    {
        if (p[i] < m_Center[i] - m_Extent[i] || p[i] > m_Center[i] + m_Extent[i])
            return false;
    }
    return true;
}

// Goes round the face at minimum z, then round the one at maximum z in the same order, so corners
// k and k + 4 share an edge along z.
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

// Adds up the squared overshoot on each axis; inside the box it is 0. With centre 0, extents 1 and
// p = (3, 0, -2) the overshoots are 2, 0 and -1, giving 5.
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
        // Still relative to the centre, which is added back at the end.
        clamped[i] = delta;
    }
    sqrDistance = sum;
    // A point inside or on the box is returned as given, without the rounding of subtracting and
    // adding the centre.
    closest = sum != 0.0f ? box.m_Center + clamped : p;
}

namespace
{
// centre' = R * centre (plus translation by the caller); extent' = |R| * e.
AABB TransformWith3x3(const AABB& box, const Matrix3x3& r, const Vector3f& centerOffset)
{
    // Absolute values give the farthest reach of any corner along each axis. A quarter turn about
    // z turns extents (1, 2, 3) into (2, 1, 3); an eighth turn of (1, 1, 1) gives about 1.414 on x
    // and y, so repeated transforms can grow a box.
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
#if defined(__SSE2__)
    // Column by column, in the scalar form's order of sums, so both give the
    // same bits.
    const float* d = m.m_Data;
    // Unaligned loads, so the matrix needs no 16-byte alignment. The translation c3 goes into the
    // centre only, never into the extents.
    const __m128 c0 = _mm_loadu_ps(d), c1 = _mm_loadu_ps(d + 4), c2 = _mm_loadu_ps(d + 8), c3 = _mm_loadu_ps(d + 12);
    // Clears the sign bit of each float, which is the vector form of fabs.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 center = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(box.m_Center.x)),
                                                           _mm_mul_ps(c1, _mm_set1_ps(box.m_Center.y))),
                                                _mm_mul_ps(c2, _mm_set1_ps(box.m_Center.z))),
                                     c3);
    const __m128 extent =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_and_ps(c0, absMask), _mm_set1_ps(box.m_Extent.x)),
                              _mm_mul_ps(_mm_and_ps(c1, absMask), _mm_set1_ps(box.m_Extent.y))),
                   _mm_mul_ps(_mm_and_ps(c2, absMask), _mm_set1_ps(box.m_Extent.z)));
    // The aligned stores below need this alignment. The fourth lane of each half, out[3] and
    // out[7], is not used.
    alignas(16) float out[8];
    _mm_store_ps(out, center);
    _mm_store_ps(out + 4, extent);
    return AABB(Vector3f(out[0], out[1], out[2]), Vector3f(out[4], out[5], out[6]));
#else
    Vector3f extent;
    for (int i = 0; i < 3; ++i)
    {
        extent[i] = std::fabs(m.Get(i, 0)) * box.m_Extent.x + std::fabs(m.Get(i, 1)) * box.m_Extent.y +
                    std::fabs(m.Get(i, 2)) * box.m_Extent.z;
    }
    return AABB(m.MultiplyPoint3(box.m_Center), extent);
#endif
}

AABB TransformAABBWithRotation(const AABB& box, const Vector3f& position, const Quaternionf& rotation)
{
    Matrix3x3 r;
    QuaternionToMatrix3x3(rotation, r);
    return TransformWith3x3(box, r, position);
}

// Undoes the translation before the rotation, the reverse of the forward transform, which is why
// no offset is passed on. The conjugate is the inverse only for a unit quaternion.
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
    // Has to start out empty, or the result would also enclose its starting value.
    MinMaxAABB result;
    for (const Vector3f& c : corners)
        result.Encapsulate(m.MultiplyPoint3(c));
    return result.ToAABB();
}

// The same corner method, but the result stays in minimum and maximum form.
MinMaxAABB TransformAABBCorners(const MinMaxAABB& box, const Matrix4x4f& m)
{
    Vector3f corners[8];
    box.GetCorners(corners);
    MinMaxAABB result;
    for (const Vector3f& c : corners)
        result.Encapsulate(m.MultiplyPoint3(c));
    return result;
}
