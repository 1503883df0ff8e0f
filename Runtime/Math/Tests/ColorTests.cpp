#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/HalfFloat.h"

namespace
{
uint32_t AsHexRGBA(const ColorRGBA32& c)
{
    return (uint32_t(c.r) << 24) | (uint32_t(c.g) << 16) | (uint32_t(c.b) << 8) | c.a;
}

float FloatFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}
}

TEST(Color, PackedWordHasRedInLowByte)
{
    ColorRGBA32 c(0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(0x44332211u, c.GetUInt32());
    EXPECT_EQ(c, ColorRGBA32::FromUInt32(0x44332211u));
    uint32_t memoryWord;
    std::memcpy(&memoryWord, &c, sizeof(memoryWord));
    EXPECT_EQ(0x11, reinterpret_cast<const uint8_t*>(&memoryWord)[0]);
}

TEST(Color, ParseColorString)
{
    struct Case
    {
        const char* text;
        bool ok;
        uint32_t rgba; // 0xRRGGBBAA
    };
    const Case cases[] = {
        {"#f00", true, 0xFF0000FF},
        {"#F008", true, 0xFF000088},
        {"#12345678", true, 0x12345678},
        {"#aBcDeF", true, 0xABCDEFFF},
        {"#000", true, 0x000000FF},
        {"#12345", false, 0},
        {"#1234567", false, 0},
        {"#", false, 0},
        {"#12", false, 0},
        {"#123456789", false, 0},
        {"#12345678901234", false, 0},
        {"#ggg", false, 0},
        {"#12 456", false, 0},
        {"RED", true, 0xFF0000FF},
        {"red", true, 0xFF0000FF},
        {"DarkBlue", true, 0x0000A0FF},
        {"lightblue", true, 0xADD8E6FF},
        {"grey", true, 0x808080FF},
        {"gray", false, 0},
        {"magenta", true, 0xFF00FFFF},
        {"aqua", true, 0x00FFFFFF},
        {"orange", true, 0xFFA500FF},
        {"reds", false, 0},
        {"re", false, 0},
        {"", false, 0},
        {" red", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ColorRGBA32 out(1, 2, 3, 4);
        EXPECT_EQ(c.ok, ParseColorString(c.text, out));
        EXPECT_EQ(c.ok ? c.rgba : 0xFFFFFFFFu, AsHexRGBA(out));
    }
    ColorRGBA32 out(1, 2, 3, 4);
    EXPECT_FALSE(ParseColorString(nullptr, out));
    EXPECT_EQ(0xFFFFFFFFu, AsHexRGBA(out));
}

TEST(HalfFloat, KnownConversions)
{
    struct Case
    {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7BFF},
        {65536.0f, 0x7C00},
        {1e10f, 0x7C00},
        {std::ldexp(1.0f, -20), 0x0010},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -26), 0x0000},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        {1.0f + std::ldexp(1.0f, -11), 0x3C00}, // truncated, not rounded
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.half, FloatToHalf(c.value));
    }
    uint16_t nan = FloatToHalf(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(0x7C00, nan & 0x7C00);
    EXPECT_NE(0, nan & 0x03FF);
    EXPECT_EQ(1, GetHalfFloatTable().m_Built);
}

TEST(HalfFloat, EveryFiniteHalfRoundTrips)
{
    for (uint32_t h = 0; h < 0x10000; ++h)
    {
        if ((h & 0x7C00) == 0x7C00)
            continue; // infinities and NaNs
        float f = HalfToFloat((uint16_t)h);
        ASSERT_EQ(h, FloatToHalf(f)) << std::hex << h;
    }
    // Infinities and NaNs widen and narrow back too.
    EXPECT_EQ(0x7C00, FloatToHalf(HalfToFloat(0x7C00)));
    EXPECT_EQ(0xFE01, FloatToHalf(HalfToFloat(0xFE01)));
    EXPECT_EQ(FloatFromBits(0x3F800000), HalfToFloat(0x3C00));
}

TEST(Gradient, DefaultAndPackedTable)
{
    Gradient g;
    EXPECT_EQ(2, g.m_NumColorKeys);
    EXPECT_EQ(2, g.m_NumAlphaKeys);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), g.Evaluate(0u));
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), g.Evaluate(40000u));

    uint32_t table[Gradient::kPackedTableSize] = {};
    g.BuildPackedTable(table);
    EXPECT_EQ(2u, table[48]);
    EXPECT_EQ(0u, table[16]);
    EXPECT_EQ(65535u, table[17]);
    EXPECT_EQ(257u, table[33]);
    EXPECT_EQ(0xFFFFFFFFu, table[0]);
    EXPECT_EQ(0xFFFFFFFFu, table[1]);
}

TEST(Gradient, PackedTableMergesColorAndAlphaTimes)
{
    Gradient g;
    const GradientColorKey colors[] = {{ColorRGBAf(1, 0, 0), 0.0f}, {ColorRGBAf(0, 0, 1), 0.5f}, {ColorRGBAf(0, 1, 0), 1.0f}};
    const GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {0.0f, 0.25f}, {1.0f, 1.0f}};
    g.SetKeys(colors, 3, alphas, 3);
    uint32_t table[Gradient::kPackedTableSize] = {};
    g.BuildPackedTable(table);
    ASSERT_EQ(4u, table[48]); // 0, 0.25, 0.5, 1 with duplicates removed
    const uint32_t times[] = {0, 16384, 32768, 65535};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(times[i], table[16 + i]);
        EXPECT_EQ(g.Evaluate(times[i]).GetUInt32(), table[i]);
        if (i > 0)
        {
            EXPECT_EQ(16777216u / (times[i] - times[i - 1]) + 1, table[32 + i]);
        }
    }
}

TEST(Gradient, SetKeysSortsClampsAndRepairs)
{
    Gradient g;
    // One key: two keys of that colour at the ends.
    const GradientColorKey one[] = {{ColorRGBAf(1, 0, 0.5f), 0.3f}};
    g.SetColorKeys(one, 1);
    EXPECT_EQ(2, g.m_NumColorKeys);
    EXPECT_EQ(0, g.m_ColorTimes[0]);
    EXPECT_EQ(65535, g.m_ColorTimes[1]);
    EXPECT_EQ(ColorRGBA32(255, 0, 128, 255), g.Evaluate(30000u));

    // Nine keys: the first eight are kept.
    GradientColorKey nine[9];
    for (int i = 0; i < 9; ++i)
        nine[i] = {ColorRGBAf(i / 8.0f, 0, 0), i / 8.0f};
    g.SetColorKeys(nine, 9);
    EXPECT_EQ(8, g.m_NumColorKeys);
    EXPECT_EQ(57343, g.m_ColorTimes[7]); // floor(0.875 * 65535 + 0.5)

    // Out-of-order times are sorted, equal times keep their order, channels
    // and times are clamped.
    const GradientColorKey unsorted[] = {
        {ColorRGBAf(1, 0, 0), 0.5f}, {ColorRGBAf(0, 1, 0), 0.25f}, {ColorRGBAf(0, 0, 1), 0.25f}, {ColorRGBAf(2, -1, 0), 7.0f}};
    g.SetColorKeys(unsorted, 4);
    EXPECT_EQ(16384, g.m_ColorTimes[0]);
    EXPECT_EQ(ColorRGBA32(0, 255, 0, g.m_Keys[0].a), g.m_Keys[0]);
    EXPECT_EQ(ColorRGBA32(0, 0, 255, g.m_Keys[1].a), g.m_Keys[1]);
    EXPECT_EQ(32768, g.m_ColorTimes[2]);
    EXPECT_EQ(65535, g.m_ColorTimes[3]);
    EXPECT_EQ(255, g.m_Keys[3].r);
    EXPECT_EQ(0, g.m_Keys[3].g);

    // Alpha keys sort only alpha bytes and times; colours stay put.
    const GradientAlphaKey alphas[] = {{0.2f, 0.75f}, {0.8f, 0.1f}};
    g.SetAlphaKeys(alphas, 2);
    EXPECT_EQ(204, g.m_Keys[0].a);
    EXPECT_EQ(51, g.m_Keys[1].a);
    EXPECT_EQ(6554, g.m_AlphaTimes[0]);
    EXPECT_EQ(0, g.m_Keys[0].r);
    EXPECT_EQ(255, g.m_Keys[0].g);

    // No alpha keys: key 0 keeps its alpha, repeated at both ends.
    g.SetAlphaKeys(nullptr, 0);
    EXPECT_EQ(2, g.m_NumAlphaKeys);
    EXPECT_EQ(g.m_Keys[0].a, g.m_Keys[1].a);
    EXPECT_EQ(65535, g.m_AlphaTimes[1]);
}

TEST(Gradient, Evaluate)
{
    Gradient g;
    const GradientColorKey colors[] = {{ColorRGBAf(0, 0, 0), 0.0f}, {ColorRGBAf(1, 1, 1), 1.0f}};
    const GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
    g.SetKeys(colors, 2, alphas, 2);

    struct Case
    {
        uint32_t time;
        uint8_t channel;
    };
    const Case cases[] = {{0, 0}, {32768, 0x7F}, {65535, 255}, {100000, 255}, {16384, 63}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        ColorRGBA32 v = g.Evaluate(c.time);
        EXPECT_EQ(ColorRGBA32(c.channel, c.channel, c.channel, 255), v);
    }

    // Descending channels and a separate alpha ramp.
    const GradientColorKey down[] = {{ColorRGBAf(1, 0.5f, 1), 0.0f}, {ColorRGBAf(0, 0.5f, 0.2f), 0.5f}, {ColorRGBAf(0, 0, 0), 1.0f}};
    const GradientAlphaKey fade[] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
    g.SetKeys(down, 3, fade, 2);
    EXPECT_EQ(ColorRGBA32(255, 128, 255, 255), g.Evaluate(0u));
    EXPECT_EQ(ColorRGBA32(0, 128, 51, 127), g.Evaluate(32768u)); // exactly at the middle key
    ColorRGBA32 quarter = g.Evaluate(16384u);
    EXPECT_EQ(127, quarter.r); // 255 + (-255 * 128 >> 8)
    EXPECT_EQ(128, quarter.g);
    EXPECT_EQ(153, quarter.b);
    EXPECT_EQ(191, quarter.a);

    // A corrupt count never reads past the eight keys.
    g.m_NumColorKeys = 200;
    g.m_NumAlphaKeys = 200;
    g.Evaluate(65535u);

    // The script-side form quantises a clamped float time.
    Gradient h;
    h.SetKeys(colors, 2, alphas, 2);
    ColorRGBAf f = h.Evaluate(0.5f);
    EXPECT_NEAR(127.0f / 255.0f, f.r, 1e-6f);
    EXPECT_EQ(1.0f, h.Evaluate(3.0f).g);
}
