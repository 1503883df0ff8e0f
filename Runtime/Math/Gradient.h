#pragma once
// Colour gradient of 2 to 8 colour keys and 2 to 8 alpha keys with 8-bit
// channels and 16-bit times (0..65535 for 0..1). The red, green and blue
// bytes of m_Keys[i] belong to colour key i, its alpha byte to alpha key i.
#include <cstdint>

#include "Runtime/Math/Color.h"

struct GradientColorKey
{
    ColorRGBAf color; // only red, green and blue are used
    float time;
};

struct GradientAlphaKey
{
    float alpha;
    float time;
};

class Gradient
{
public:
    enum { kMaxNumKeys = 8, kPackedTableSize = 49 };

    // Field order matches the serialized layout "GradientNEW".
    ColorRGBA32 m_Keys[kMaxNumKeys];
    uint16_t m_ColorTimes[kMaxNumKeys];
    uint16_t m_AlphaTimes[kMaxNumKeys];
    uint8_t m_NumColorKeys;
    uint8_t m_NumAlphaKeys;

    // White, opaque, keys at 0 and 65535.
    Gradient();

    // At most 8 keys are taken; channels and times are clamped to [0, 1];
    // keys are sorted by time (stable); fewer than 2 keys are repaired.
    void SetColorKeys(const GradientColorKey* keys, int count);
    void SetAlphaKeys(const GradientAlphaKey* keys, int count);
    void SetKeys(const GradientColorKey* colorKeys, int colorCount, const GradientAlphaKey* alphaKeys, int alphaCount);

    // Raise a count below 2 to 2 (used after every read).
    void ValidateColorKeys();
    void ValidateAlphaKeys();

    // time in 0..65535; integer blend between the surrounding keys.
    ColorRGBA32 Evaluate(uint32_t time) const;
    // Script-side form: time clamped to [0, 1], channels in [0, 1].
    ColorRGBAf Evaluate(float time) const;

    // 49 words: colours at the distinct key times (0-15), the times (16-31),
    // reciprocal spans 16777216 / (t[k] - t[k-1]) + 1 (33-47), count (48).
    void BuildPackedTable(uint32_t out[kPackedTableSize]) const;
};
