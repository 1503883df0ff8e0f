/*
 * Blends two vectors along an arc: the direction turns about an axis while the length changes
 * linearly, with a perpendicular supplying the axis when the inputs point opposite ways.
 */
#include "Runtime/Math/Vector3.h"

#include <cmath>

#include "Runtime/Math/Matrix3x3.h"

Vector3f OrthoNormalVector(const Vector3f& n)
{
    const float kOneOverSqrt2 = 0.70710677f;
    if (std::fabs(n.z) > kOneOverSqrt2)
    {
        // n lies close to z: pick the perpendicular in the y-z plane.
        float k = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        return Vector3f(0.0f, -n.z * k, n.y * k);
    }
    // For unit n, |n.z| of at most 0.7071 leaves x² + y² at least 0.5, so the divisor stays well
    // away from zero.
    float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
    return Vector3f(-n.y * k, n.x * k, 0.0f);
}

Vector3f Vector3Slerp(const Vector3f& a, const Vector3f& b, float t)
{
    float la = Magnitude(a);
    float lb = Magnitude(b);
    if (la < 1e-5f || lb < 1e-5f)
        return a * (1.0f - t) + b * t;

    float k = Dot(a, b) / (la * lb);
    // Nearly parallel inputs have a cross product too short to give a dependable axis.
    if (k > 0.99999f)
        return a * (1.0f - t) + b * t;

    Vector3f axis;
    float angle;
    if (k < -0.99999f)
    {
        // Opposite vectors: any perpendicular axis turns a into b.
        axis = OrthoNormalVector(a / la);
        angle = t * 3.14159265f;
    }
    else
    {
        axis = Normalize(Cross(a, b));
        angle = std::acos(k) * t;
    }
    Matrix3x3 rotation;
    rotation.SetAxisAngle(axis, angle);
    Vector3f rotated = rotation.MultiplyVector3(a / la);
    return rotated * ((1.0f - t) * la + t * lb);
}
