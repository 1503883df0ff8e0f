/*
 * Accumulates RGB lighting into 27 coefficients: ambient, directional lights and other probes are
 * all added in place, so a sum has to start from SetZero or from known values. Directional light
 * evaluates the basis once and scales it per channel. The stored values already include the basis
 * constants, so shading multiplies them by plain polynomials.
 */
#include "Runtime/Math/SphericalHarmonicsL2.h"

#include <cstring>

void EvaluateSphericalHarmonicsBasis(const Vector3f& d, float out[9])
{
    out[0] = 0.282094806f;
    out[1] = -0.488602519f * d.y;
    out[2] = 0.488602519f * d.z;
    out[3] = -0.488602519f * d.x;
    out[4] = 1.09254849f * d.x * d.y;
    out[5] = -1.09254849f * d.y * d.z;
    out[6] = 0.946174681f * (d.z * d.z - 0.333333343f);
    out[7] = -1.09254849f * d.x * d.z;
    out[8] = 0.546274245f * (d.x * d.x - d.y * d.y);
}

void SphericalHarmonicsL2::SetZero()
{
    std::memset(sh, 0, sizeof(sh));
}

void SphericalHarmonicsL2::Add(const SphericalHarmonicsL2& other)
{
    for (int i = 0; i < kFloatCount; ++i)
        sh[i] += other.sh[i];
}

void SphericalHarmonicsL2::AddWeighted(const SphericalHarmonicsL2& other, float weight)
{
    for (int i = 0; i < kFloatCount; ++i)
        sh[i] += other.sh[i] * weight;
}

// Each row holds its constant in x and its x, y, z terms in y, z, w, hence the shifted members
// below.
void SphericalHarmonicsL2::AddWeightedL1(const Vector4f probe[3], float weight)
{
    // Widened per channel to (constant, 2y, 2z, 2x, 0, 0, 0, 0, 0).
    for (int ch = 0; ch < kChannelCount; ++ch)
    {
        const Vector4f& p = probe[ch];
        GetCoefficient(ch, 0) += p.x * weight;
        GetCoefficient(ch, 1) += 2.0f * p.z * weight;
        GetCoefficient(ch, 2) += 2.0f * p.w * weight;
        GetCoefficient(ch, 3) += 2.0f * p.y * weight;
    }
}

// The constant term has polynomial 1, so the colour is added equally in all directions. Alpha is
// ignored.
void SphericalHarmonicsL2::AddAmbient(const ColorRGBAf& color)
{
    sh[0] += color.r;
    sh[kCoefficientCount] += color.g;
    sh[2 * kCoefficientCount] += color.b;
}

void SphericalHarmonicsL2::AddDirectionalLight(const Vector3f& direction, const ColorRGBAf& color)
{
    // Band factors of the clamped-cosine convolution, one per coefficient.
    static const float kFactors[kCoefficientCount] = {
        0.282094777f, -0.325734973f, 0.325734973f, -0.325734973f, 0.273137093f,
        -0.273137093f, 0.0788478926f, -0.273137093f, 0.136568546f,
    };
    const float kNormalization = 2.95679307f; // 16 pi / 17

    float basis[kCoefficientCount];
    EvaluateSphericalHarmonicsBasis(direction, basis);
    const float channels[kChannelCount] = {color.r, color.g, color.b};
    for (int ch = 0; ch < kChannelCount; ++ch)
    {
        float s = channels[ch] * kNormalization;
        for (int k = 0; k < kCoefficientCount; ++k)
            sh[ch * kCoefficientCount + k] += s * basis[k] * kFactors[k];
    }
}

// Exact comparison: a NaN coefficient makes a set unequal even to itself.
bool SphericalHarmonicsL2::operator==(const SphericalHarmonicsL2& other) const
{
    for (int i = 0; i < kFloatCount; ++i)
    {
        if (sh[i] != other.sh[i])
            return false;
    }
    return true;
}
