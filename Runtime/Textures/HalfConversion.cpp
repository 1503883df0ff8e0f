/*
 * Builds two lookup tables during static initialisation and converts the floats that the header's
 * inline path cannot. A zero entry in the float-to-half table sends a value to the slow routine,
 * which handles results that are subnormal, zero, infinite, NaN or near the top of the range. The
 * half-to-float table has an entry for each 16-bit pattern.
 */
#include "Runtime/Textures/HalfConversion.h"

namespace HalfConversionDetail
{
uint32_t g_HalfToFloatBits[65536];
// Indexed by the top nine float bits, sign then exponent: 1.0f has index 127 and base 0x3C00.
uint16_t g_FloatToHalfBase[512];

uint16_t FloatToHalfSlow(uint32_t bits)
{
    uint32_t sign = (bits >> 16) & 0x8000;
    int exponent = int((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent < 102)
        return 0;
    if (exponent <= 112)
    {
        // Half subnormal; rounding may carry into the smallest normal.
        uint32_t m = mantissa | 0x800000;
        // Counts in units of 2^-24: exponent 112 shifts by 14, and 102 by 24, where only the
        // rounding bit is left and the result is 1.
        int shift = 126 - exponent;
        uint32_t rounded = (m >> shift) + ((m >> (shift - 1)) & 1);
        return uint16_t(sign | rounded);
    }
    if (exponent == 255)
        return uint16_t(sign | 0x7C00 | (mantissa >> 13));
    if (mantissa & 0x1000)
    {
        mantissa += 0x2000;
        if (mantissa >= 0x800000)
        {
            mantissa = 0;
            ++exponent;
        }
    }
    // 65520.0f has carried into exponent 143 by now and becomes infinity, while 65519.0f gives
    // 65504.
    int halfExponent = exponent - 112;
    if (halfExponent >= 31)
        return uint16_t(sign | 0x7C00);
    return uint16_t(sign | (uint32_t(halfExponent) << 10) | (mantissa >> 13));
}

namespace
{
uint32_t HalfBitsToFloatBits(uint32_t h)
{
    uint32_t sign = (h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    if (exponent == 31)
        return sign | 0x7F800000 | (mantissa << 13);
    if (exponent != 0)
        return sign | ((exponent + 112) << 23) | (mantissa << 13);
    if (mantissa == 0)
        return sign;
    // For h = 1 the loop shifts ten times and leaves e at 103, which is 2^-24.
    uint32_t e = 113;
    while ((mantissa & 0x400) == 0)
    {
        mantissa <<= 1;
        --e;
    }
    return sign | (e << 23) | ((mantissa & 0x3FF) << 13);
}

// Filled before main so no converter can run ahead of them.
struct BuildTables
{
    BuildTables()
    {
        for (uint32_t h = 0; h < 65536; ++h)
            g_HalfToFloatBits[h] = HalfBitsToFloatBits(h);
        for (uint32_t i = 0; i < 512; ++i)
        {
            uint32_t e = i & 0xFF;
            uint32_t sign = i >> 8;
            g_FloatToHalfBase[i] = (e >= 113 && e <= 141) ? uint16_t((sign << 15) | ((e - 112) << 10)) : 0;
        }
    }
} s_BuildTables;
}
}
