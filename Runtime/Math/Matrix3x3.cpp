/*
 * Fills, combines and inverts 3x3 rotation and scale matrices in place. The setters return the
 * matrix itself so calls can be chained, while the inversions return whether they succeeded.
 * Inversion has no arithmetic of its own: the matrix is widened to 4x4, inverted there and cut
 * back.
 */
#include "Runtime/Math/Matrix3x3.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Runtime/Math/Matrix4x4.h"

Matrix3x3& Matrix3x3::SetIdentity()
{
    static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(m_Data, kIdentity, sizeof(m_Data));
    return *this;
}

Matrix3x3& Matrix3x3::SetZero()
{
    std::memset(m_Data, 0, sizeof(m_Data));
    return *this;
}

Matrix3x3& Matrix3x3::FromMatrix4x4(const Matrix4x4f& m)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
    return *this;
}

Matrix3x3& Matrix3x3::SetColumns(const Vector3f& c0, const Vector3f& c1, const Vector3f& c2)
{
    const Vector3f* cols[3] = {&c0, &c1, &c2};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = (*cols[c])[r];
    return *this;
}

Matrix3x3& Matrix3x3::SetScale(const Vector3f& s)
{
    SetZero();
    m_Data[0] = s.x;
    m_Data[4] = s.y;
    m_Data[8] = s.z;
    return *this;
}

// Rodrigues' formula; the axis is not normalized here, so another length would distort the result.
// A quarter turn about z has s = 1 and c = 0, which makes column 0 (0, 1, 0): x turns to y.
Matrix3x3& Matrix3x3::SetAxisAngle(const Vector3f& axis, float angle)
{
    float s = std::sin(angle);
    float c = std::cos(angle);
    float u = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;
    Get(0, 0) = c + u * x * x;
    Get(1, 1) = c + u * y * y;
    Get(2, 2) = c + u * z * z;
    Get(1, 0) = u * x * y + s * z;
    Get(0, 1) = u * x * y - s * z;
    Get(2, 0) = u * x * z - s * y;
    Get(0, 2) = u * x * z + s * y;
    Get(2, 1) = u * y * z + s * x;
    Get(1, 2) = u * y * z - s * x;
    return *this;
}

Matrix3x3& Matrix3x3::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    double e = (double)Dot(from, to);
    // For nearly equal vectors Dot(v, v) below approaches 0, so the division is avoided and no
    // turn is made.
    if (e > 0.999999)
        return SetIdentity();

    if (e < -0.999999)
    {
        // Opposite vectors: a half turn about any axis perpendicular to from.
        Vector3f left = Cross(from, Vector3f::xAxis);
        // from lies along the x axis, so the first cross product vanished; y is then well away
        // from it.
        if (SqrMagnitude(left) < 1e-6f)
            left = Cross(from, Vector3f::yAxis);
        left = Normalize(left);
        Vector3f up = Cross(left, from);
        // from, left and up are perpendicular unit vectors. The sum keeps up and negates the other
        // two, a half turn about up that takes from to -from.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                Get(r, c) = up[r] * up[c] - from[r] * from[c] - left[r] * left[c];
        return *this;
    }

    float ef = (float)e;
    Vector3f v = Cross(from, to);
    // For unit vectors this equals 1 / (1 + e) without needing a sine. From x to y, e = 0, v = (0,
    // 0, 1) and h = 1, so column 0 becomes (0, 1, 0).
    float h = (1.0f - ef) / Dot(v, v);
    Get(0, 0) = ef + h * v.x * v.x;
    Get(0, 1) = h * v.x * v.y - v.z;
    Get(0, 2) = h * v.x * v.z + v.y;
    Get(1, 0) = h * v.x * v.y + v.z;
    Get(1, 1) = ef + h * v.y * v.y;
    Get(1, 2) = h * v.y * v.z - v.x;
    Get(2, 0) = h * v.x * v.z - v.y;
    Get(2, 1) = h * v.y * v.z + v.x;
    Get(2, 2) = ef + h * v.z * v.z;
    return *this;
}

Matrix3x3& Matrix3x3::Transpose()
{
    std::swap(Get(0, 1), Get(1, 0));
    std::swap(Get(0, 2), Get(2, 0));
    std::swap(Get(1, 2), Get(2, 1));
    return *this;
}

bool Matrix3x3::Invert()
{
    Matrix4x4f wide;
    // The added row and column are those of the identity, so the inverse's upper-left block is the
    // inverse of this matrix.
    wide.FromMatrix3x3(*this);
    bool ok = InvertMatrix4x4(wide, wide);
    // Written back even on failure, where the inversion left zeros.
    FromMatrix4x4(wide);
    return ok;
}

bool Matrix3x3::InvertTranspose()
{
    bool ok = Invert();
    Transpose();
    return ok;
}

Matrix3x3& Matrix3x3::operator*=(const Matrix3x3& b)
{
    Matrix3x3 a = *this;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = a.Get(r, 0) * b.Get(0, c) + a.Get(r, 1) * b.Get(1, c) + a.Get(r, 2) * b.Get(2, c);
    return *this;
}

bool LookRotationToMatrix3x3(const Vector3f& forward, const Vector3f& up, Matrix3x3* m)
{
    float forwardLength = Magnitude(forward);
    if (forwardLength < 1e-5f)
    {
        m->SetIdentity();
        return false;
    }
    Vector3f z = forward / forwardLength;
    // up needs neither unit length nor a right angle to forward: x is normalized below and y is
    // rebuilt from z and x.
    Vector3f x = Cross(up, z);
    float xLength = Magnitude(x);
    if (xLength < 1e-5f)
    {
        m->SetIdentity();
        return false;
    }
    x /= xLength;
    Vector3f y = Cross(z, x);
    if (std::fabs(SqrMagnitude(y) - 1.0f) > 1e-6f)
        return false;
    m->SetColumns(x, y, z);
    return true;
}
