#pragma once
// Half-float conversion of the pixel converters: float to half rounds
// (halfway up in magnitude), half to float is exact. Runtime/Math/HalfFloat.h
// has the truncating conversion used elsewhere; the names are kept apart.
#include <cstdint>
#include <cstring>

namespace HalfConversionDetail
{
extern uint32_t g_HalfToFloatBits[65536];
extern uint16_t g_FloatToHalfBase[512];
uint16_t FloatToHalfSlow(uint32_t bits);
}

inline float HalfToFloatExact(uint16_t h)
{
    float f;
    std::memcpy(&f, &HalfConversionDetail::g_HalfToFloatBits[h], sizeof(f));
    return f;
}

inline uint16_t FloatToHalfRounded(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    if ((bits & 0x7FFFFFFF) == 0)
        return 0;
    uint16_t base = HalfConversionDetail::g_FloatToHalfBase[bits >> 23];
    if (base != 0)
        return uint16_t(base + (((bits & 0x7FFFFF) + 0x1000) >> 13));
    return HalfConversionDetail::FloatToHalfSlow(bits);
}
