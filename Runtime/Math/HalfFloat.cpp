#include "Runtime/Math/HalfFloat.h"

void HalfFloatTable::Build()
{
    for (int i = 0; i < 256; ++i)
    {
        int e = i - 127;
        if (e < -24)
        {
            // Too small even for a denormal half: signed zero.
            m_Base[i] = 0;
            m_Shift[i] = 24;
        }
        else if (e < -14)
        {
            // Denormal halves: the implicit leading one becomes a mantissa bit.
            m_Base[i] = uint16_t(0x0400 >> (-e - 14));
            m_Shift[i] = uint8_t(-e - 1);
        }
        else if (e <= 15)
        {
            m_Base[i] = uint16_t((e + 15) << 10);
            m_Shift[i] = 13;
        }
        else if (e < 128)
        {
            // Overflow to infinity.
            m_Base[i] = 0x7C00;
            m_Shift[i] = 24;
        }
        else
        {
            // Infinity and NaN keep their top mantissa bits.
            m_Base[i] = 0x7C00;
            m_Shift[i] = 13;
        }
    }
    m_Built = 1;
}

const HalfFloatTable& GetHalfFloatTable()
{
    static const HalfFloatTable table = [] {
        HalfFloatTable t;
        t.Build();
        return t;
    }();
    return table;
}

float HalfToFloat(uint16_t h)
{
    uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x03FF;
    uint32_t bits;
    if (exponent == 0x1F)
    {
        bits = sign | 0x7F800000 | (mantissa << 13);
    }
    else if (exponent != 0)
    {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    else if (mantissa == 0)
    {
        bits = sign;
    }
    else
    {
        // Denormal half: normalise the mantissa into a float.
        int e = 113;
        while ((mantissa & 0x0400) == 0)
        {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (uint32_t(e) << 23) | ((mantissa & 0x03FF) << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}
