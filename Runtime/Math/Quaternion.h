#pragma once
// Rotation quaternion: vector part x, y, z first, scalar w last; identity is
// (0, 0, 0, 1). a * b is the Hamilton product and applies b first, then a.
// Functions that need a unit quaternion do not normalise it unless they say so.
#include <cmath>

#include "Runtime/Math/Vector3.h"

class Matrix3x3;
class Matrix4x4f;

struct Quaternionf
{
    float x, y, z, w;

    Quaternionf() = default;
    constexpr Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    Quaternionf& operator+=(const Quaternionf& q) { x += q.x; y += q.y; z += q.z; w += q.w; return *this; }
    Quaternionf& operator-=(const Quaternionf& q) { x -= q.x; y -= q.y; z -= q.z; w -= q.w; return *this; }
    Quaternionf& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    Quaternionf operator-() const { return Quaternionf(-x, -y, -z, -w); }

    bool operator==(const Quaternionf& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternionf& q) const { return !(*this == q); }

    static const Quaternionf identity;
};

inline constexpr Quaternionf Quaternionf::identity = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);

inline Quaternionf operator+(const Quaternionf& a, const Quaternionf& b) { return Quaternionf(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline Quaternionf operator-(const Quaternionf& a, const Quaternionf& b) { return Quaternionf(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline Quaternionf operator*(const Quaternionf& q, float s) { return Quaternionf(q.x * s, q.y * s, q.z * s, q.w * s); }
inline Quaternionf operator*(float s, const Quaternionf& q) { return q * s; }
inline Quaternionf operator/(const Quaternionf& q, float s) { return Quaternionf(q.x / s, q.y / s, q.z / s, q.w / s); }

// Hamilton product: the rotation of b followed by the rotation of a.
inline Quaternionf operator*(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                       a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                       a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                       a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

inline float Dot(const Quaternionf& a, const Quaternionf& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float Magnitude(const Quaternionf& q) { return std::sqrt(Dot(q, q)); }
inline Quaternionf Normalize(const Quaternionf& q) { return q / Magnitude(q); }
inline Quaternionf Conjugate(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, q.w); }
// Inverse of any non-zero quaternion (the conjugate for unit ones).
inline Quaternionf Inverse(const Quaternionf& q) { return Conjugate(q) / Dot(q, q); }

// q * v * conjugate(q) for a unit quaternion q.
inline Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v)
{
    Vector3f u(q.x, q.y, q.z);
    Vector3f t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}

// True when every component differs by at most epsilon.
inline bool CompareApproximately(const Quaternionf& a, const Quaternionf& b, float epsilon = 1e-6f)
{
    return std::fabs(a.x - b.x) <= epsilon && std::fabs(a.y - b.y) <= epsilon &&
           std::fabs(a.z - b.z) <= epsilon && std::fabs(a.w - b.w) <= epsilon;
}

// The order in which the three elementary rotations are applied; only 0..5
// are valid. The script API and the clip sampler use kRotationOrderZXY.
enum RotationOrder
{
    kRotationOrderXYZ = 0, // x, then y, then z
    kRotationOrderXZY = 1,
    kRotationOrderYZX = 2,
    kRotationOrderYXZ = 3,
    kRotationOrderZXY = 4,
    kRotationOrderZYX = 5,
    kRotationOrderCount = 6,
    kRotationOrderDefault = kRotationOrderZXY,
};

// Angles in radians.
Quaternionf EulerToQuaternion(const Vector3f& euler, RotationOrder order = kRotationOrderDefault);
// Unit q; each angle in [-0.0001, 2*pi - 0.0001] (radians).
Vector3f QuaternionToEuler(const Quaternionf& q, RotationOrder order = kRotationOrderDefault);
// The same before wrapping: the arcsine angle in [-pi/2, pi/2], the others in
// [-pi, pi].
Vector3f QuaternionToEulerUnwrapped(const Quaternionf& q, RotationOrder order = kRotationOrderDefault);
// Shortest-arc interpolation; t is not clamped (outside [0, 1] extrapolates).
Quaternionf QuaternionSlerp(const Quaternionf& a, const Quaternionf& b, float t);
// Rotation looking along forward with up as close to up as possible; false
// (q untouched) when forward is zero or parallel to up.
bool LookRotationToQuaternion(const Vector3f& forward, const Vector3f& up, Quaternionf* q);

void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3& m);
void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& m);
Quaternionf Matrix3x3ToQuaternion(const Matrix3x3& m);
// From the upper-left 3x3 block.
Quaternionf MatrixToQuaternion(const Matrix4x4f& m);
