/*
 * Converts rotations between quaternions, Euler angles and matrices, and interpolates between two
 * quaternions. Euler conversion depends on two matching tables of cases: the product order in
 * EulerToQuaternion fixes which matrix element holds the sine of the middle angle, and
 * QuaternionToEulerUnwrapped reads that element back. Both matrix readers share one template, and
 * the 4x4 writer goes through the 3x3 one. Nothing here keeps state between calls, and inputs are
 * taken as unit quaternions or pure rotations without a check.
 */
#include "Runtime/Math/Quaternion.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

// Builds one half-angle quaternion per axis and multiplies them in the chosen order. With only
// euler.y = pi/2 the result is (0, 0.7071, 0, 0.7071) in any order, because the other two factors
// are the identity. An order outside 0..5 is treated as ZXY, as in QuaternionToEulerUnwrapped.
Quaternionf EulerToQuaternion(const Vector3f& euler, RotationOrder order)
{
    float hx = euler.x * 0.5f, hy = euler.y * 0.5f, hz = euler.z * 0.5f;
    Quaternionf qx(std::sin(hx), 0.0f, 0.0f, std::cos(hx));
    Quaternionf qy(0.0f, std::sin(hy), 0.0f, std::cos(hy));
    Quaternionf qz(0.0f, 0.0f, std::sin(hz), std::cos(hz));
    // The right-most factor is applied first.
    switch (order)
    {
        case kRotationOrderXYZ: return qz * qy * qx;
        case kRotationOrderXZY: return qy * qz * qx;
        case kRotationOrderYZX: return qx * qz * qy;
        case kRotationOrderYXZ: return qz * qx * qy;
        case kRotationOrderZYX: return qx * qy * qz;
        case kRotationOrderZXY:
        default: return qy * qx * qz;
    }
}

namespace
{
// Per order: which angle the arcsine gives, its sign and the index of the
// angle forced to zero at the gimbal limit.
struct EulerOrderInfo
{
    // Axis numbers index a Vector3f: 0 is x, 1 is y, 2 is z. The three axes of a row are all
    // different, so each angle is written at the gimbal limit.
    int asinAxis;
    int zeroAxis;
    int freeAxis; // the third angle, given by atan2 at the limit
    float sign;
};
// Indexed by RotationOrder, so rows must stay in enum order. Row 4 (ZXY) comes from qy * qx * qz,
// whose matrix element (1, 2) is -sin(x) = 2(yz - xw): hence axis 0 with sign -1.
const EulerOrderInfo kEulerOrders[kRotationOrderCount] = {
    {1, 0, 2, -1.0f}, // 0
    {2, 0, 1, +1.0f}, // 1
    {2, 1, 0, -1.0f}, // 2
    {0, 1, 2, +1.0f}, // 3
    {0, 2, 1, -1.0f}, // 4
    {1, 2, 0, +1.0f}, // 5
};

// One turn is enough, as the input lies in [-pi, pi]. The small margin keeps rounding noise around
// zero from jumping to a full turn: -0.00005 stays as it is, while -0.5 becomes about 5.7832.
float WrapEulerAngle(float a)
{
    const float kTwoPi = 6.2831855f;
    if (a < -0.0001f)
        return a + kTwoPi;
    if (a > 6.2830853f)
        return a - kTwoPi;
    return a;
}
}

Vector3f QuaternionToEulerUnwrapped(const Quaternionf& q, RotationOrder order)
{
    float x = q.x, y = q.y, z = q.z, w = q.w;
    float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    float xy = x * y, xz = x * z, xw = x * w, yz = y * z, yw = y * w, zw = z * w;

    int k = (order >= 0 && order < kRotationOrderCount) ? order : kRotationOrderDefault;
    const EulerOrderInfo& info = kEulerOrders[k];

    // g is half the matrix element that equals plus or minus the sine of the middle angle, so it
    // runs from -0.5 to 0.5 for a unit q.
    float g;
    switch (k)
    {
        case 0: g = xz - yw; break;
        case 1: g = xy + zw; break;
        case 2: g = xy - zw; break;
        case 3: g = yz + xw; break;
        case 4: g = yz - xw; break;
        default: g = xz + yw; break;
    }

    Vector3f e;
    // Rounding can push 2g slightly past 1, where asin would return NaN.
    double s = std::clamp(2.0 * (double)g, -1.0, 1.0);
    e[info.asinAxis] = (float)((double)info.sign * std::asin(s));

    // The cut lies at 2g = 0.999998, a middle angle of about 89.89 degrees. Beyond it both atan2
    // arguments below approach zero and the two outer angles can no longer be told apart.
    if (std::fabs(g) < 0.499999f)
    {
        switch (k)
        {
            case 0:
                e.x = std::atan2(2.0f * (yz + xw), ww - xx - yy + zz);
                e.z = std::atan2(2.0f * (xy + zw), ww + xx - yy - zz);
                break;
            case 1:
                e.x = std::atan2(2.0f * (xw - yz), ww - xx + yy - zz);
                e.y = std::atan2(2.0f * (yw - xz), ww + xx - yy - zz);
                break;
            case 2:
                e.x = std::atan2(2.0f * (yz + xw), ww - xx + yy - zz);
                e.y = std::atan2(2.0f * (xz + yw), ww + xx - yy - zz);
                break;
            case 3:
                e.y = std::atan2(2.0f * (yw - xz), ww - xx - yy + zz);
                e.z = std::atan2(2.0f * (zw - xy), ww - xx + yy - zz);
                break;
            case 4:
                e.y = std::atan2(2.0f * (xz + yw), ww - xx - yy + zz);
                e.z = std::atan2(2.0f * (xy + zw), ww - xx + yy - zz);
                break;
            default:
                e.x = std::atan2(2.0f * (xw - yz), ww - xx - yy + zz);
                e.z = std::atan2(2.0f * (zw - xy), ww + xx - yy - zz);
                break;
        }
    }
    else
    {
        // Gimbal limit: two axes line up, so one angle carries both.
        float P, Q, R, S;
        switch (k)
        {
            case 0: P = xz - yw; Q = yz + xw; R = xw - yz; S = xz + yw; break;
            case 1: P = xy + zw; Q = xw - yz; R = yz + xw; S = xy - zw; break;
            case 2: P = xy - zw; Q = xz + yw; R = yw - xz; S = xy + zw; break;
            case 3: P = yz + xw; Q = yw - xz; R = xz + yw; S = yz - xw; break;
            case 4: P = xy + zw; Q = xw - yz; R = yz + xw; S = xy - zw; break;
            default: P = xz + yw; Q = zw - xy; R = xy + zw; S = xz - yw; break;
        }
        e[info.zeroAxis] = 0.0f;
        // In order ZXY, angles x = 90, y = 50, z = 20 degrees come back as x = 90, y = 30, z = 0,
        // which is the same rotation.
        e[info.freeAxis] = std::atan2(P * R + Q * S, Q * R - P * S);
    }
    return e;
}

Vector3f QuaternionToEuler(const Quaternionf& q, RotationOrder order)
{
    Vector3f e = QuaternionToEulerUnwrapped(q, order);
    e.x = WrapEulerAngle(e.x);
    e.y = WrapEulerAngle(e.y);
    e.z = WrapEulerAngle(e.z);
    return e;
}

// Expects unit inputs. The spherical branch does not renormalise its result; the near-parallel
// branch does. When the dot product is negative, t = 1 yields -b rather than b.
Quaternionf QuaternionSlerp(const Quaternionf& a, const Quaternionf& b, float t)
{
    float k = Dot(a, b);
    Quaternionf target = b;
    if (k < 0.0f)
    {
        // q and -q are the same rotation: take the shorter arc.
        target = -b;
        k = -k;
    }
    // Here k is in [0, 0.95), so acos is in its domain and sin(theta) stays above 0.31. With k = 0
    // and t = 0.5, theta is 90 degrees and both weights are 0.7071.
    if (k < 0.95f)
    {
        float theta = std::acos(k);
        float invSin = 1.0f / std::sin(theta);
        float wa = std::sin((1.0f - t) * theta) * invSin;
        float wb = std::sin(t * theta) * invSin;
        return a * wa + target * wb;
    }
    // Nearly parallel: sin(theta) is too small to divide by.
    return Normalize(a + (target - a) * t);
}

bool LookRotationToQuaternion(const Vector3f& forward, const Vector3f& up, Quaternionf* q)
{
    Matrix3x3 m;
    if (!LookRotationToMatrix3x3(forward, up, &m))
        return false;
    *q = Matrix3x3ToQuaternion(m);
    return true;
}

// The doubled products assume a unit q; another length does not give a pure rotation. For (0, 0,
// 0.7071, 0.7071), zz and wz are both 1, so column 0 becomes (0, 1, 0): x turns onto y.
void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3& m)
{
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;

    m.Get(0, 0) = 1.0f - (yy + zz);
    m.Get(1, 0) = xy + wz;
    m.Get(2, 0) = xz - wy;
    m.Get(0, 1) = xy - wz;
    m.Get(1, 1) = 1.0f - (xx + zz);
    m.Get(2, 1) = yz + wx;
    m.Get(0, 2) = xz + wy;
    m.Get(1, 2) = yz - wx;
    m.Get(2, 2) = 1.0f - (xx + yy);
}

void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& m)
{
    Matrix3x3 r;
    QuaternionToMatrix3x3(q, r);
    m.FromMatrix3x3(r);
}

namespace
{
// Expects a rotation without scale. For one, trace + 1 equals 4w^2, so s is 2w and each
// off-diagonal difference, such as 4xw, divided by 4w gives a component.
template<typename Matrix>
Quaternionf MatrixBlockToQuaternion(const Matrix& m)
{
    Quaternionf q;
    float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    if (trace > 0.0f)
    {
        float s = std::sqrt(trace + 1.0f);
        q.w = s * 0.5f;
        float f = 0.5f / s;
        q.x = (m.Get(2, 1) - m.Get(1, 2)) * f;
        q.y = (m.Get(0, 2) - m.Get(2, 0)) * f;
        q.z = (m.Get(1, 0) - m.Get(0, 1)) * f;
    }
    else
    {
        // Build from the largest diagonal element to keep r well away from 0.
        static const int kNext[3] = {1, 2, 0};
        int i = m.Get(1, 1) > m.Get(0, 0) ? 1 : 0;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        // j and k follow i cyclically, which keeps the sign of the difference used for w right. A
        // half turn about z has diagonal (-1, -1, 1): i = 2, r = 2, and the result is (0, 0, 1,
        // 0).
        int j = kNext[i];
        int k = kNext[j];
        float r = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        float f = 0.5f / r;
        q[i] = r * 0.5f;
        q.w = (m.Get(k, j) - m.Get(j, k)) * f;
        q[j] = (m.Get(j, i) + m.Get(i, j)) * f;
        q[k] = (m.Get(k, i) + m.Get(i, k)) * f;
    }
    return Normalize(q);
}
}

Quaternionf Matrix3x3ToQuaternion(const Matrix3x3& m)
{
    return MatrixBlockToQuaternion(m);
}

Quaternionf MatrixToQuaternion(const Matrix4x4f& m)
{
    return MatrixBlockToQuaternion(m);
}
