/*
 * Checks how images are resized in the point, bilinear and high-quality blit modes. Most tests
 * fill a small source, blit it into a destination of another size or format, and compare the bytes
 * with values worked out by hand or with a second route to the same picture. Refusals are checked
 * with a marker byte written into the destination beforehand, which must still be there
 * afterwards, and with captured log messages where logging matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <stb/stb_image_resize.h>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageConversion.h"

namespace
{
// Copies width times bytes per pixel and leaves out the rest of the row, so comparisons do not
// depend on padding.
std::vector<uint8_t> Row(const ImageReference& image, int y)
{
    const uint8_t* p = image.GetRowPtr(y);
    return std::vector<uint8_t>(p, p + image.GetWidth() * GetTextureFormatBytesPerPixel(image.GetFormat()));
}


// Copies the bytes in one run without regard to row bytes, so they must be laid out as the image's
// rows are and must not outnumber its buffer. The callers here pass single rows.
void Fill(Image& image, const std::vector<uint8_t>& bytes) { std::memcpy(image.GetImageData(), bytes.data(), bytes.size()); }

// The fixed seed gives the same bytes on every run. Whole rows are filled, padding included.
void FillRandom(Image& image, uint32_t seed)
{
    std::mt19937 rng(seed);
    const size_t bytes = size_t(image.GetRowBytes()) * image.GetHeight();
    for (size_t i = 0; i < bytes; ++i)
        image.GetImageData()[i] = uint8_t(rng());
}
}

TEST(ImageScaling, PointAndBilinearRows)
{
    struct Case
    {
        const char* name;
        TextureFormat format;
        int sourceWidth;
        std::vector<uint8_t> source;
        ImageBlitMode mode;
        int destinationWidth;
        std::vector<uint8_t> expected;
    };
    const std::vector<uint8_t> abcd = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
    // Shrinking samples at pixel centres: 4 to 2 reads positions 0.5 and 2.5, so bilinear gives (0
    // + 100) / 2 = 50 and (200 + 255) / 2 = 227.5, truncated to 227, while point takes pixels 1
    // and 3. Bilinear growing pins the first and last pixels to the ends, so the middle of three
    // is 127.5, truncated to 127.
    const Case cases[] = {
        {"point shrink", kTexFormatRGBA32, 4, abcd, kBlitPoint, 2, {2, 2, 2, 2, 4, 4, 4, 4}},
        {"point grow", kTexFormatRGBA32, 4, abcd, kBlitPoint, 8,
         {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4}},
        {"bilinear grow", kTexFormatAlpha8, 2, {0, 255}, kBlitBilinear, 3, {0, 127, 255}},
        {"bilinear shrink", kTexFormatAlpha8, 4, {0, 100, 200, 255}, kBlitBilinear, 2, {50, 227}},
        {"bilinear 4-byte lanes", kTexFormatRGBA32, 2, {0, 255, 10, 200, 255, 0, 20, 100}, kBlitBilinear, 3,
         {0, 255, 10, 200, 127, 127, 15, 150, 255, 0, 20, 100}},
        {"bilinear 3-byte", kTexFormatRGB24, 4, {0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255}, kBlitBilinear, 2,
         {50, 50, 50, 227, 227, 227}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Image source(c.sourceWidth, 1, c.format);
        Fill(source, c.source);
        Image destination(c.destinationWidth, 1, c.format);
        destination.BlitImage(source, c.mode);
        EXPECT_EQ(c.expected, Row(destination, 0));
    }
}

TEST(ImageScaling, SizesBeyondTheFixedPointRangeAreNotScaled)
{
    // 32768 is one past the largest value a signed 16-bit integer part can hold, so the blit must
    // leave the destination alone, while 32767 still scales.
    Image source(32768, 1, kTexFormatAlpha8);
    std::memset(source.GetImageData(), 200, 32768);
    for (ImageBlitMode mode : {kBlitPoint, kBlitBilinear})
    {
        Image destination(2, 1, kTexFormatAlpha8);
        std::memset(destination.GetImageData(), 7, 2);
        destination.BlitImage(source, mode);
        EXPECT_EQ(7, destination.GetImageData()[1]);
    }
    Image fits(32767, 1, kTexFormatAlpha8);
    std::memset(fits.GetImageData(), 200, 32767);
    Image destination(2, 1, kTexFormatAlpha8);
    destination.BlitImage(fits, kBlitPoint);
    EXPECT_EQ(200, destination.GetImageData()[1]);
}

TEST(ImageScaling, PackedSixteenBitFieldsUseTheirOwnWeights)
{
    // 565: red 0 and 31 halfway is 15 (5-bit weights, truncated); 4444 likewise with 4-bit weights.
    Image source(2, 1, kTexFormatRGB565);
    // These words are the lowest and highest value of every field in both formats, so one pair
    // serves both. Six-bit green goes halfway from 0 to 63, which is 31.5, truncated to 31.
    const uint16_t words[2] = {0x0000, 0xFFFF};
    std::memcpy(source.GetImageData(), words, 4);
    Image destination(3, 1, kTexFormatRGB565);
    destination.BlitImage(source, kBlitBilinear);
    uint16_t middle;
    std::memcpy(&middle, destination.GetRowPtr(0) + 2, 2);
    EXPECT_EQ((15 << 11) | (31 << 5) | 15, middle);

    Image source4(2, 1, kTexFormatRGBA4444);
    std::memcpy(source4.GetImageData(), words, 4);
    Image destination4(3, 1, kTexFormatRGBA4444);
    destination4.BlitImage(source4, kBlitBilinear);
    std::memcpy(&middle, destination4.GetRowPtr(0) + 2, 2);
    EXPECT_EQ(0x7777, middle);
}

TEST(ImageScaling, IntermediateFormatGivesTheSameResultAsConvertingFirst)
{
    // RGB24 source scaled into ARGB32 runs in ARGB32; converting first must agree.
    for (ImageBlitMode mode : {kBlitPoint, kBlitBilinear})
    {
        SCOPED_TRACE(mode);
        // 7x5 to 11x3 grows across and shrinks down, so one blit compares both directions of
        // scaling.
        Image source(7, 5, kTexFormatRGB24);
        FillRandom(source, 3);
        Image direct(11, 3, kTexFormatARGB32);
        direct.BlitImage(source, mode);
        Image converted(7, 5, kTexFormatARGB32);
        converted.BlitImage(source, kBlitCopy);
        Image expected(11, 3, kTexFormatARGB32);
        expected.BlitImage(converted, mode);
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(Row(expected, y), Row(direct, y)) << y;
    }
}

TEST(ImageScaling, FloatScalingLimits)
{
    {
        Image source(2, 2, kTexFormatRGBAHalf);
        Image destination(4, 4, kTexFormatRGBAHalf);
        // Four half channels take 8 bytes a pixel. Byte 17, checked below, lies in the third pixel
        // of the first row.
        std::memset(destination.GetImageData(), 0x33, 4 * 4 * 8);
        LogCapture capture;
        destination.BlitImage(source, kBlitBilinear);
        EXPECT_EQ(1u, capture.GetCount());
        EXPECT_EQ(1u, capture.CountMessage("Bilinear floating-point blitter is only supported for RGBA float formats"));
        EXPECT_EQ(0x33, destination.GetImageData()[17]);
    }
    {
        Image source(2, 2, kTexFormatRGBAFloat);
        // Both formats hold four floats, but a different channel order is enough for a refusal, in
        // point mode too.
        Image destination(4, 4, kTexFormatARGBFloat);
        LogCapture capture;
        destination.BlitImage(source, kBlitPoint);
        EXPECT_EQ(1u, capture.CountMessage("Bilinear floating-point blitter is not supported for different pixel formats"));
    }
    {
        // Half source into an integer destination is refused once, destination untouched.
        Image source(2, 2, kTexFormatRHalf);
        Image destination(4, 4, kTexFormatRGBA32);
        std::memset(destination.GetImageData(), 0x44, 64);
        LogCapture capture;
        destination.BlitImage(source, kBlitBilinear);
        EXPECT_EQ(1u, capture.GetCount());
        EXPECT_EQ(0x44, destination.GetImageData()[0]);
    }
}

TEST(ImageScaling, FloatSourceScalesIntoIntegerThroughATemporary)
{
    Image source(2, 2, kTexFormatRGBAFloat);
    const float pixels[16] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1};
    std::memcpy(source.GetImageData(), pixels, sizeof(pixels));
    Image destination(4, 4, kTexFormatRGB24);
    LogCapture capture;
    destination.BlitImage(source, kBlitBilinear);
    EXPECT_EQ(0u, capture.GetCount());
    // Columns map 0, 1/3, 2/3, 1 across the two source columns.
    for (int y = 0; y < 4; ++y)
    {
        // At three bytes a pixel, indices 0, 3, 6 and 9 are the red of the four columns: 255 / 3 =
        // 85 and 510 / 3 = 170, with 1 allowed for rounding.
        const std::vector<uint8_t> row = Row(destination, y);
        EXPECT_EQ(0, row[0]);
        EXPECT_NEAR(85, row[3], 1);
        EXPECT_NEAR(170, row[6], 1);
        EXPECT_EQ(255, row[9]);
    }
    // And the reverse: integer into float.
    Image back(2, 1, kTexFormatRGBAFloat);
    Image gray(4, 1, kTexFormatAlpha8);
    Fill(gray, {0, 100, 200, 255});
    back.BlitImage(gray, kBlitBilinear);
    float alpha[2];
    // Alpha is the fourth float: byte 12 in the first pixel, 16 + 12 = 28 in the second. The
    // result is in floats, so 227.5 keeps the half that the 8-bit path truncates.
    std::memcpy(&alpha[0], back.GetRowPtr(0) + 12, 4);
    std::memcpy(&alpha[1], back.GetRowPtr(0) + 28, 4);
    EXPECT_NEAR(50 / 255.0f, alpha[0], 1e-5f);
    EXPECT_NEAR(227.5f / 255.0f, alpha[1], 1e-5f);
}

TEST(ImageScaling, HighQualityMatchesTheResamplerCalledDirectly)
{
    Image source(37, 23, kTexFormatRGBA32);
    FillRandom(source, 7);
    // These sizes shrink both axes, grow both, and shrink the width while growing the height,
    // because the filter is chosen for each axis by itself.
    for (auto size : {std::pair<int, int>(16, 11), std::pair<int, int>(64, 40), std::pair<int, int>(20, 40)})
    {
        SCOPED_TRACE(testing::Message() << size.first << "x" << size.second);
        Image ours(size.first, size.second, kTexFormatRGBA32);
        ours.BlitImage(source, kBlitHighQuality);
        std::vector<uint8_t> expected(size.first * size.second * 4);
        // Channel 3 is named as alpha, with no flags, so the resampler weights colours by alpha.
        // The output stride is exactly width * 4, and comparing whole buffers below relies on the
        // image's rows being packed the same way.
        stbir_resize(source.GetImageData(), 37, 23, source.GetRowBytes(), expected.data(), size.first, size.second,
                     size.first * 4, STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                     size.first < 37 ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CUBICBSPLINE,
                     size.second < 23 ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CUBICBSPLINE, STBIR_COLORSPACE_LINEAR, nullptr);
        EXPECT_EQ(0, std::memcmp(expected.data(), ours.GetImageData(), expected.size()));
    }
}

TEST(ImageScaling, HighQualityWorkingFormats)
{
    // RGB565 runs through RGB24 temporaries: a flat colour stays flat.
    Image source(8, 8, kTexFormatRGB565);
    for (int i = 0; i < 64; ++i)
    {
        // Red and blue are full and green is zero; these extremes survive widening to 8 bits and
        // narrowing back without rounding.
        const uint16_t w = 0xF81F;
        std::memcpy(source.GetImageData() + 2 * i, &w, 2);
    }
    Image destination(3, 5, kTexFormatRGB565);
    std::memset(destination.GetImageData(), 0, 30);
    destination.BlitImage(source, kBlitHighQuality);
    for (int i = 0; i < 15; ++i)
    {
        uint16_t w;
        std::memcpy(&w, destination.GetImageData() + 2 * i, 2);
        EXPECT_EQ(0xF81F, w) << i;
    }
    // No working format for two half formats: nothing written, nothing logged.
    Image half(4, 4, kTexFormatRHalf);
    Image rg(2, 2, kTexFormatRGHalf);
    std::memset(rg.GetImageData(), 0x55, 16);
    LogCapture capture;
    rg.BlitImage(half, kBlitHighQuality);
    EXPECT_EQ(0x55, rg.GetImageData()[3]);
    EXPECT_EQ(0u, capture.GetCount());
    // Alpha weighting: a transparent pixel's colour does not bleed into its opaque neighbours.
    Image rgba(2, 1, kTexFormatRGBA32);
    Fill(rgba, {255, 0, 0, 0, 0, 255, 0, 255});
    Image wide(4, 1, kTexFormatRGBA32);
    wide.BlitImage(rgba, kBlitHighQuality);
    // The last pixel lies nearest the opaque green one. The red pixel has alpha 0 and so no
    // weight, and dividing by the filtered alpha brings green back to 255.
    EXPECT_EQ(0, wide.GetRowPtr(0)[3 * 4 + 0]);
    EXPECT_EQ(255, wide.GetRowPtr(0)[3 * 4 + 1]);
}
