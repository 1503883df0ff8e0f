/*
 * Supplies a three-float vector passed by value, with the arithmetic, products and normalisation
 * that the precompute geometry is built from.
 */
#pragma once
// Small vector helpers of the kit.
#include <cmath>

namespace Enlighten::kitmath
{
constexpr float kPi = 3.14159265358979f;

struct V3
{
    float x, y, z;
};
inline V3 Load(const float* p) { return {p[0], p[1], p[2]}; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(V3 a) { return std::sqrt(Dot(a, a)); }
inline V3 Normalize(V3 a)
{
    float l = Length(a);
    // A zero vector stays zero instead of being divided by zero, so a degenerate triangle yields a
    // zero normal.
    return l > 0 ? a * (1.0f / l) : V3{0, 0, 0};
}
} // namespace Enlighten::kitmath
