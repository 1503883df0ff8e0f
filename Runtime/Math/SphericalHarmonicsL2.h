#pragma once
// Third-order (L2) spherical harmonics for RGB lighting: 27 coefficients,
// nine per channel, red (0-8), then green (9-17), then blue (18-26).
// Coefficient k of a channel belongs to basis function Yk:
//   Y0 = 0.282094806, Y1 = -0.488602519 y, Y2 = 0.488602519 z,
//   Y3 = -0.488602519 x, Y4 = 1.09254849 xy, Y5 = -1.09254849 yz,
//   Y6 = 0.946174681 (z^2 - 1/3), Y7 = -1.09254849 xz,
//   Y8 = 0.546274245 (x^2 - y^2).
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct SphericalHarmonicsL2
{
    enum { kCoefficientCount = 9, kChannelCount = 3, kFloatCount = 27 };

    float sh[kFloatCount];

    float& GetCoefficient(int channel, int k) { return sh[channel * kCoefficientCount + k]; }
    float GetCoefficient(int channel, int k) const { return sh[channel * kCoefficientCount + k]; }

    void SetZero();
    void Add(const SphericalHarmonicsL2& other);
    // this += other * weight.
    void AddWeighted(const SphericalHarmonicsL2& other, float weight);
    // probe: rows red, green, blue of (constant, x, y, z) terms.
    void AddWeightedL1(const Vector4f probe[3], float weight);
    // Unscaled colour into the constant terms.
    void AddAmbient(const ColorRGBAf& color);
    // Light arriving from the unit direction, projected and convolved with
    // the cosine lobe.
    void AddDirectionalLight(const Vector3f& direction, const ColorRGBAf& color);

    bool operator==(const SphericalHarmonicsL2& other) const;
    bool operator!=(const SphericalHarmonicsL2& other) const { return !(*this == other); }
};

// The nine basis values of a unit direction.
void EvaluateSphericalHarmonicsBasis(const Vector3f& d, float out[9]);
