#pragma once
// Plane n . p + d = 0; the inner (kept) side is where n . p + d >= 0.
#include "Runtime/Math/Vector3.h"

struct Plane
{
    Vector3f normal;
    float distance;

    Plane() = default;
    constexpr Plane(const Vector3f& n, float d) : normal(n), distance(d) {}
    constexpr Plane(float a, float b, float c, float d) : normal(a, b, c), distance(d) {}

    // Signed distance (scaled by |normal| when it is not unit length).
    float GetDistanceToPoint(const Vector3f& p) const { return Dot(normal, p) + distance; }
    // Scales normal and distance so that the normal has unit length.
    void Normalize()
    {
        float inv = 1.0f / Magnitude(normal);
        normal *= inv;
        distance *= inv;
    }
};
