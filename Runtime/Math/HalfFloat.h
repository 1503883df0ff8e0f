#pragma once
// Float to 16-bit half-float conversion through lookup tables indexed by the
// float's 8-bit exponent field. The mantissa is truncated, not rounded.
#include <cstdint>
#include <cstring>

struct HalfFloatTable
{
    uint16_t m_Base[256];
    uint8_t m_Shift[256];
    uint8_t m_Built; // 0 until Build has run

    void Build();

    uint16_t Convert(float f) const
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        uint32_t exponent = (bits >> 23) & 0xFF;
        return uint16_t(m_Base[exponent] | ((bits >> 16) & 0x8000) | ((bits & 0x007FFFFF) >> m_Shift[exponent]));
    }
};

// The process-wide table, built on first use (thread-safe).
const HalfFloatTable& GetHalfFloatTable();

inline uint16_t FloatToHalf(float f)
{
    return GetHalfFloatTable().Convert(f);
}

// Exact widening of a half to a float (denormals, infinities and NaN kept).
float HalfToFloat(uint16_t h);
