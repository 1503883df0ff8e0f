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
    float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
    return Vector3f(-n.y * k, n.x * k, 0.0f);
}

Vector3f NormalizeRobust(const Vector3f& v, float& invLength)
{
    // Dividing by the largest component first keeps tiny and huge vectors
    // from under- or overflowing in the squared length.
    const float kZero = 1e-5f;
    float c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = std::fabs(v[i]) <= kZero ? 0.0f : v[i];

    int largest = 0;
    if (std::fabs(c[1]) > std::fabs(c[largest]))
        largest = 1;
    if (std::fabs(c[2]) > std::fabs(c[largest]))
        largest = 2;
    if (c[largest] == 0.0f)
    {
        invLength = 0.0f;
        return Vector3f(0.0f, 1.0f, 0.0f);
    }

    int other0 = (largest + 1) % 3;
    int other1 = (largest + 2) % 3;
    float big = std::fabs(c[largest]);
    float a = c[other0] / big;
    float b = c[other1] / big;
    float s = (float)(1.0 / std::sqrt(1.0 + (double)a * a + (double)b * b));

    Vector3f result;
    result[largest] = c[largest] < 0.0f ? -s : s;
    result[other0] = a * s;
    result[other1] = b * s;
    invLength = s / big;
    return result;
}

Vector3f Vector3Slerp(const Vector3f& a, const Vector3f& b, float t)
{
    float la = Magnitude(a);
    float lb = Magnitude(b);
    if (la < 1e-5f || lb < 1e-5f)
        return a * (1.0f - t) + b * t;

    float k = Dot(a, b) / (la * lb);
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
