/*
 * Pairs a centre with a radius, stored exactly as passed.
 */
#pragma once
#include "Runtime/Math/Vector3.h"

struct Sphere
{
    Vector3f center;
    float radius;

    Sphere() = default;
    constexpr Sphere(const Vector3f& c, float r) : center(c), radius(r) {}
};
