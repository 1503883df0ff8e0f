#pragma once
// Colours: four floats (ColorRGBAf) or the packed form (ColorRGBA32) whose
// bytes are red, green, blue, alpha in memory order, so that as a 32-bit word
// red is bits 0-7 and alpha bits 24-31.
#include <cstdint>

struct ColorRGBAf
{
    float r, g, b, a;

    ColorRGBAf() = default;
    constexpr ColorRGBAf(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}

    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }

    bool operator==(const ColorRGBAf& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ColorRGBAf& c) const { return !(*this == c); }
};

inline ColorRGBAf operator+(const ColorRGBAf& x, const ColorRGBAf& y) { return ColorRGBAf(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a); }
inline ColorRGBAf operator*(const ColorRGBAf& x, float s) { return ColorRGBAf(x.r * s, x.g * s, x.b * s, x.a * s); }

struct ColorRGBA32
{
    uint8_t r, g, b, a;

    ColorRGBA32() = default;
    constexpr ColorRGBA32(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) : r(inR), g(inG), b(inB), a(inA) {}

    // The packed word: red in bits 0-7 on every host byte order.
    uint32_t GetUInt32() const { return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24); }
    static ColorRGBA32 FromUInt32(uint32_t v)
    {
        return ColorRGBA32(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24));
    }

    bool operator==(const ColorRGBA32& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ColorRGBA32& c) const { return !(*this == c); }
};

// Channels clamped to [0, 1] and rounded to bytes.
ColorRGBA32 ColorRGBAfToColorRGBA32(const ColorRGBAf& c);
inline ColorRGBAf ColorRGBA32ToColorRGBAf(const ColorRGBA32& c)
{
    const float k = 1.0f / 255.0f;
    return ColorRGBAf(c.r * k, c.g * k, c.b * k, c.a * k);
}

// Parses "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" or one of 22 colour names
// (ASCII case ignored). On failure returns false and leaves opaque white.
bool ParseColorString(const char* text, ColorRGBA32& out);
