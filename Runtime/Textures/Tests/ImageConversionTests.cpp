/*
 * Checks pixel format conversion and float-to-half conversion against known values. The table test
 * and the route test both go through ConvertOnePixel, which blits a single pixel between two
 * formats, and compare bytes in memory order as built by Bytes16, Floats and Halves. The overlap
 * test blits between whole images of different sizes and looks at the rows directly. The half test
 * calls the scalar functions with no image involved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Textures/HalfConversion.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageConversion.h"

namespace
{
std::vector<uint8_t> ConvertOnePixel(TextureFormat from, std::vector<uint8_t> pixel, TextureFormat to)
{
    // The 16 spare bytes on both sides keep an access wider than one pixel inside the vectors.
    // They are cut off before the return, so what lands in them is not checked.
    std::vector<uint8_t> out(GetTextureFormatBytesPerPixel(to) + 16, 0xAB);
    pixel.resize(pixel.size() + 16);
    ImageReference source(1, 1, GetTextureFormatBytesPerPixel(from), from, pixel.data());
    ImageReference destination(1, 1, GetTextureFormatBytesPerPixel(to), to, out.data());
    destination.BlitImage(source, kBlitCopy);
    out.resize(GetTextureFormatBytesPerPixel(to));
    return out;
}

// Low byte first, as a little-endian machine stores the word: 0xCB26 becomes {0x26, 0xCB}.
std::vector<uint8_t> Bytes16(uint16_t w) { return {uint8_t(w), uint8_t(w >> 8)}; }
std::vector<uint8_t> Floats(std::initializer_list<float> values)
{
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}
std::vector<uint8_t> Halves(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> out;
    for (uint16_t h : values)
    {
        out.push_back(uint8_t(h));
        out.push_back(uint8_t(h >> 8));
    }
    return out;
}

// Builds a float from an exact bit pattern, needed for a NaN with a known payload; memcpy avoids
// the undefined behaviour of a pointer cast.
float Bits(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

struct ConversionCase
{
    const char* name;
    TextureFormat from;
    std::vector<uint8_t> pixel;
    TextureFormat to;
    std::vector<uint8_t> expected;
};
}

TEST(PixelConversion, ChannelRulesAcrossFormats)
{
    // Narrow channels widen by repeating their top bits: five-bit 1 becomes 8, nibble 0x8 becomes
    // 0x88 = 136. Narrowing truncates: 200, 100, 50 become 25, 25, 6 in 565, which packs to
    // 0xCB26. Floats clamp to 0..1 and round, so 0.5 gives 128. What fills a missing channel
    // depends on the source: Alpha8 gives colour 0, RGB24 gives alpha 255, and RFloat gives one
    // for all the others.
    const ConversionCase cases[] = {
        {"565 white", kTexFormatRGB565, Bytes16(0xFFFF), kTexFormatRGB24, {255, 255, 255}},
        {"565 0x0841", kTexFormatRGB565, Bytes16(0x0841), kTexFormatRGB24, {8, 8, 8}},
        {"565 green", kTexFormatRGB565, Bytes16(0x07E0), kTexFormatRGB24, {0, 255, 0}},
        {"4444 widening", kTexFormatARGB4444, Bytes16(0xF8C4), kTexFormatARGB32, {255, 136, 204, 68}},
        {"RGB24 to 565", kTexFormatRGB24, {200, 100, 50}, kTexFormatRGB565, Bytes16(0xCB26)},
        {"RGB24 to RGBA4444 (two-stage)", kTexFormatRGB24, {200, 100, 50}, kTexFormatRGBA4444, Bytes16(0xC63F)},
        {"Alpha8 has no colour", kTexFormatAlpha8, {77}, kTexFormatRGB24, {0, 0, 0}},
        {"missing alpha is opaque", kTexFormatRGB24, {1, 2, 3}, kTexFormatAlpha8, {255}},
        {"4444 to 565 direct", kTexFormatARGB4444, Bytes16(0x0ABC), kTexFormatRGB565,
         Bytes16(uint16_t((((0xA << 1) | (0xA >> 3)) << 11) | (((0xB << 2) | (0xB >> 2)) << 5) | ((0xC << 1) | (0xC >> 3))))},
        {"BGRA32 to ARGB32", kTexFormatBGRA32, {1, 2, 3, 4}, kTexFormatARGB32, {4, 3, 2, 1}},
        {"RGBA32 to internal ABGR", kTexFormatRGBA32, {1, 2, 3, 4}, kTexFormatABGR32Internal, {4, 3, 2, 1}},
        {"BGR24 to RGBA32 (two-stage)", kTexFormatBGR24, {1, 2, 3}, kTexFormatRGBA32, {3, 2, 1, 255}},
        {"RFloat to ARGB32", kTexFormatRFloat, Floats({0.5f}), kTexFormatARGB32, {255, 128, 255, 255}},
        {"float clamps, NaN is 0", kTexFormatRGBAFloat, Floats({-1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f}),
         kTexFormatRGBA32, {0, 255, 0, 255}},
        {"ARGB32 to RGFloat", kTexFormatARGB32, {0, 255, 51, 9}, kTexFormatRGFloat, Floats({255 * 0.003921569f, 51 * 0.003921569f})},
        {"RGB24 to RHalf (two-stage)", kTexFormatRGB24, {255, 0, 0}, kTexFormatRHalf, Halves({0x3C00})},
        {"RGBAHalf to RGFloat", kTexFormatRGBAHalf, Halves({0x3800, 0xC000, 0x3C00, 0x0000}), kTexFormatRGFloat,
         Floats({0.5f, -2.0f})},
        {"RFloat to RGBAHalf fills ones", kTexFormatRFloat, Floats({2.0f}), kTexFormatRGBAHalf,
         Halves({0x4000, 0x3C00, 0x3C00, 0x3C00})},
        {"ARGBFloat moves by name", kTexFormatARGBFloat, Floats({0.25f, 1.0f, 2.0f, 3.0f}), kTexFormatRGBAFloat,
         Floats({1.0f, 2.0f, 3.0f, 0.25f})},
    };
    for (const ConversionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, ConvertOnePixel(c.from, c.pixel, c.to));
    }
}

TEST(PixelConversion, TwoStageEqualsDirectForEveryIntegerPair)
{
    // Both loops use this list, so each format is also converted to itself, where the detour
    // through ARGB32 must change nothing.
    const TextureFormat formats[] = {1, 2, 3, 4, 5, 7, 8, 13, 14, 1000};
    for (TextureFormat from : formats)
        for (TextureFormat to : formats)
        {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            // Through ARGB32 by hand, against whatever route the converter takes.
            for (uint32_t seed : {0x12345678u, 0xFFFFFFFFu, 0x80808080u, 0x0F1E2D3Cu})
            {
                // The seed's four bytes are cut to the source's pixel size, so a two-byte format
                // uses only the first two.
                std::vector<uint8_t> pixel(4);
                std::memcpy(pixel.data(), &seed, 4);
                pixel.resize(GetTextureFormatBytesPerPixel(from));
                // The detour loses nothing because widening repeats bits: nibble 0xA becomes 0xAA,
                // whose top five bits are 21, the same as the direct (0xA << 1) | (0xA >> 3).
                std::vector<uint8_t> viaHub = ConvertOnePixel(kTexFormatARGB32, ConvertOnePixel(from, pixel, kTexFormatARGB32), to);
                EXPECT_EQ(viaHub, ConvertOnePixel(from, pixel, to));
            }
        }
}

TEST(PixelConversion, CopyConvertsTheOverlapOnly)
{
    Image source(4, 3, kTexFormatARGB32);
    // A ramp gives each source byte its own value, 0 to 47, so a pixel taken from the wrong place
    // shows.
    for (int i = 0; i < 4 * 3 * 4; ++i)
        source.GetImageData()[i] = uint8_t(i);
    // Narrower but taller than the source, so the overlap is 2x3 and rows 3 and 4 must keep the
    // 0xEE fill.
    Image destination(2, 5, kTexFormatRGB24);
    std::memset(destination.GetImageData(), 0xEE, 2 * 5 * 3);
    destination.BlitImage(source, kBlitCopy);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 2; ++x)
        {
            const uint8_t* d = destination.GetRowPtr(y) + x * 3;
            if (y < 3)
            {
                const uint8_t* s = source.GetRowPtr(y) + x * 4;
                // ARGB keeps alpha in byte 0, so red moves from byte 1 to byte 0 and blue from
                // byte 3 to byte 2.
                EXPECT_EQ(s[1], d[0]);
                EXPECT_EQ(s[3], d[2]);
            }
            else
                EXPECT_EQ(0xEE, d[0]);
        }
    // Format 21 on either side leaves the destination unchanged.
    uint8_t yuy[16] = {};
    ImageReference yuyView(2, 2, 4, kTexFormatYUY2, yuy);
    destination.BlitImage(yuyView, kBlitCopy);
    // This byte still holds 1 from the first blit; the second source is all zeros.
    EXPECT_EQ(source.GetRowPtr(0)[1], destination.GetRowPtr(0)[0]);
}

TEST(HalfConversion, RoundedFloatToHalfAndExactHalfToFloat)
{
    struct Case
    {
        float value;
        uint16_t half;
    };
    // 65504 is the largest finite half; 65520 lies midway to the next step and becomes infinity.
    // Ties round up in magnitude: 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and gives
    // 0x3C01, and 1.5 times the smallest subnormal, 2^-24, gives 2. 2^-26 is a quarter of that
    // subnormal and gives 0. Negative zero loses its sign.
    const Case cases[] = {
        {1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF}, {65520.0f, 0x7C00}, {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -26), 0x0000}, {-0.0f, 0x0000}, {1.0f + std::ldexp(1.0f, -11), 0x3C01},
        {std::ldexp(1.0f, -14), 0x0400}, {std::ldexp(1.0f, -15), 0x0200}, {std::ldexp(1.0f, -25) * 3.0f, 0x0002},
        {std::numeric_limits<float>::infinity(), 0x7C00}, {-std::numeric_limits<float>::infinity(), 0xFC00},
        {1e10f, 0x7C00}, {Bits(0x7FC00000), 0x7E00}, {0.1f, 0x2E66}, {-65504.0f, 0xFBFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value);
        EXPECT_EQ(c.half, FloatToHalfRounded(c.value));
    }
    EXPECT_EQ(std::ldexp(1.0f, -24), HalfToFloatExact(0x0001));
    // The sign needs its own check, because -0.0f == 0.0f is true and the comparison below cannot
    // tell them apart.
    EXPECT_TRUE(std::signbit(HalfToFloatExact(0x8000)));
    EXPECT_EQ(0.0f, HalfToFloatExact(0x8000));
    EXPECT_EQ(65504.0f, HalfToFloatExact(0x7BFF));
    EXPECT_TRUE(std::isinf(HalfToFloatExact(0xFC00)));
    EXPECT_TRUE(std::isnan(HalfToFloatExact(0x7E01)));
    // Every finite half survives the round trip.
    for (uint32_t h = 0; h < 0x10000; ++h)
    {
        // Leaves out infinities and NaNs, whose exponent bits are all set, and 0x8000, which
        // decodes to negative zero and comes back as 0x0000.
        if ((h & 0x7C00) != 0x7C00 && h != 0x8000)
        {
            ASSERT_EQ(h, FloatToHalfRounded(HalfToFloatExact(uint16_t(h)))) << h;
        }
    }
}

