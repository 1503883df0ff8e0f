/*
 * Selects shader decode constants by encoding number and colour space. The overload taking an
 * intensity folds it into the multiplier, and at intensity 1 both overloads agree up to rounding.
 */
#include "Runtime/Textures/TextureDecodeValues.h"

#include <cmath>

namespace
{
const float kTwoPow22 = 4.5947938f; // 2^2.2
const float kFivePow22 = 34.493244f; // 5^2.2

// Follows the sRGB curve below 1 and a plain 2.2 power above it, so intensities beyond 1 are not
// clamped: 0.5 gives about 0.214, and 2 gives about 4.595, matching kTwoPow22.
float GammaToLinear(float v)
{
    if (v <= 0.04045f)
        return v / 12.92f;
    if (v < 1.0f)
        return std::pow((v + 0.055f) / 1.055f, 2.4f);
    if (v == 1.0f)
        return 1.0f;
    return std::pow(v, 2.2f);
}
}

Vector4f GetTextureDecodeValues(int encoding, bool linear)
{
    switch (encoding)
    {
        case 1: case 7: return Vector4f(linear ? kTwoPow22 : 2.0f, 0.01f, 0.0f, 0.0f);
        case 2: case 5: return linear ? Vector4f(kFivePow22, 2.2f, 0.0f, 0.0f) : Vector4f(5.0f, 1.0f, 0.0f, 0.0f);
        case 4: return Vector4f(2.0f, 0.01f, -1.0f, 0.0f);
        default: return Vector4f(1.0f, 0.01f, 0.0f, 0.0f);
    }
}

Vector4f GetTextureDecodeValues(int encoding, bool linear, float intensity)
{
    // Intensity affects encodings 0, 1, 2, 5 and 7; the others ignore it.
    switch (encoding)
    {
        case 0: return Vector4f(linear ? GammaToLinear(intensity) : intensity, 0.01f, 0.0f, 0.0f);
        case 1: case 7: return Vector4f(linear ? GammaToLinear(2.0f * intensity) : 2.0f * intensity, 0.01f, 0.0f, 0.0f);
        case 2: case 5:
            return linear ? Vector4f(GammaToLinear(intensity) * kFivePow22, 2.2f, 0.0f, 0.0f) : Vector4f(5.0f * intensity, 1.0f, 0.0f, 0.0f);
        case 4: return Vector4f(2.0f, 0.01f, -1.0f, 0.0f);
        default: return Vector4f(1.0f, 0.01f, 0.0f, 0.0f);
    }
}
