/*
 * Checks how pixels are read out of raw image memory: by rectangle, by single coordinate, by
 * bilinear sample and by unpacking one pixel. Test images encode each pixel's own position in its
 * colour, so a wrong offset or stride shows up as a wrong value. Compressed ETC reads go through a
 * decoder registered for the duration of one test, which reports the block and the texel it was
 * asked for. Refusals are checked through the return value or the untouched output together with
 * the captured log, so a LogCapture has to exist before the call that is expected to fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Textures/ImagePixelAccess.h"
#include "Runtime/Textures/TextureDecompression.h"

namespace
{
const char* const kUnsupported =
    "Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8, RGBAFloat, RGBAHalf or one of supported compressed formats.";

// The colour's bytes, rounded, for comparisons with 8-bit sources.
ColorRGBA32 Bytes(const ColorRGBAf& c)
{
    // Adding 0.5 before the truncating cast rounds to nearest. Inputs must lie in 0..1, because
    // converting a float outside the range of uint8_t is undefined.
    auto byte = [](float v) { return uint8_t(v * 255.0f + 0.5f); };
    return ColorRGBA32(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

// 4x4 RGBA32 with pixel (x, y) = (x * 10, y * 10, 0, 255).
std::vector<uint8_t> Coordinates4x4()
{
    std::vector<uint8_t> data(64);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // Rows are tightly packed, 16 bytes each: pixel (2, 1) starts at byte 24 and holds 20,
            // 10, 0, 255.
            uint8_t* p = &data[(y * 4 + x) * 4];
            p[0] = uint8_t(x * 10);
            p[1] = uint8_t(y * 10);
            p[2] = 0;
            p[3] = 255;
        }
    return data;
}

// A stand-in ETC decoder: every texel gets its block's column and row in red
// and green and its position inside the block in blue and alpha, so tests see
// which blocks were decoded from where.
bool CoordinateBlockDecoder(TextureFormat, const uint8_t* source, size_t sourceBytes, int width, int height, int destinationWidth,
                            int destinationHeight, uint8_t* destination)
{
    // Partial blocks count as whole ones, so a width of 6 gives 2 blocks.
    const int blocksX = (width + 3) / 4;
    // The size is checked before anything is read; an 8x8 image needs 2 * 2 * 8 = 32 bytes.
    if (sourceBytes < size_t(blocksX) * ((height + 3) / 4) * 8)
        return false;
    // Texels outside either the image or the destination are skipped, so padding is neither read
    // nor written.
    for (int y = 0; y < std::min(height, destinationHeight); ++y)
        for (int x = 0; x < std::min(width, destinationWidth); ++x)
        {
            // The source advances by the image's blocks per row, the output by destinationWidth;
            // the two strides are independent.
            const uint8_t* block = source + (size_t(y / 4) * blocksX + x / 4) * 8;
            uint8_t* out = destination + (size_t(y) * destinationWidth + x) * 4;
            out[0] = block[0];
            out[1] = block[1];
            out[2] = uint8_t(x % 4);
            out[3] = uint8_t(y % 4);
        }
    return true;
}

// An ETC image whose blocks carry their own column and row.
std::vector<uint8_t> CoordinateBlocks(int width, int height)
{
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    std::vector<uint8_t> data(size_t(blocksX) * blocksY * 8);
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx)
        {
            // Only the first two bytes of each 8-byte block are set, and they are the only ones
            // CoordinateBlockDecoder reads.
            data[(by * blocksX + bx) * 8 + 0] = uint8_t(bx);
            data[(by * blocksX + bx) * 8 + 1] = uint8_t(by);
        }
    return data;
}

// Registers the decoder for the enclosing scope. The destructor clears it even when a failed
// ASSERT leaves the test early, so later tests don't inherit it.
struct ScopedETCDecoder
{
    ScopedETCDecoder() { RegisterETCBlockDecoder(CoordinateBlockDecoder); }
    ~ScopedETCDecoder() { RegisterETCBlockDecoder(nullptr); }
};
}

TEST(ImagePixelAccess, RectangleArgumentErrors)
{
    const std::vector<uint8_t> data = Coordinates4x4();
    struct Case
    {
        int x, y, w, h;
        const char* message;
    };
    // Rows with two errors fix which one is reported: overruns on either axis come before negative
    // origins. With x = -1 and y = 3, h = 2, the message is about 3 + 2, not about -1.
    const Case cases[] = {
        {0, 0, 0, 1, "Width and height must be positive"},
        {0, 0, 1, -1, "Width and height must be positive"},
        {-1, 0, 1, 1, "Texture rectangle is out of bounds (-1 < 0)"},
        {0, -2, 1, 1, "Texture rectangle is out of bounds (-2 < 0)"},
        {-1, 3, 1, 2, "Texture rectangle is out of bounds (3 + 2 > 4)"},
        {3, 0, 2, 1, "Texture rectangle is out of bounds (3 + 2 > 4)"},
        {-1, -1, 6, 1, "Texture rectangle is out of bounds (-1 + 6 > 4)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        ColorRGBAf out[16];
        // A fresh capture for each case keeps the expected count at exactly one.
        LogCapture capture;
        EXPECT_FALSE(GetImagePixels(data.data(), data.size(), 4, 4, kTexFormatRGBA32, c.x, c.y, c.w, c.h, out));
        EXPECT_EQ(1u, capture.GetCount());
        EXPECT_EQ(1u, capture.CountMessage(c.message));
        EXPECT_EQ(kLogTypeError, capture.GetEntries()[0].logType);
    }
}

TEST(ImagePixelAccess, AddressingAndReads)
{
    const std::vector<uint8_t> data = Coordinates4x4();
    // The bool selects clamping when true and repeating when false. Repeating takes -1 to column 3
    // (red 30), while clamping takes it to column 0.
    EXPECT_FLOAT_EQ(30 / 255.0f, GetImagePixel(data.data(), data.size(), 4, 4, kTexFormatRGBA32, false, -1, 0).r);
    EXPECT_FLOAT_EQ(0.0f, GetImagePixel(data.data(), data.size(), 4, 4, kTexFormatRGBA32, true, -1, 0).r);
    // Wrapping must work for negatives beyond one period: 5 becomes 1 and -7 becomes -7 + 8 = 1,
    // so both channels read 10.
    EXPECT_FLOAT_EQ(10 / 255.0f, GetImagePixel(data.data(), data.size(), 4, 4, kTexFormatRGBA32, false, 5, -7).r);
    EXPECT_FLOAT_EQ(10 / 255.0f, GetImagePixel(data.data(), data.size(), 4, 4, kTexFormatRGBA32, false, 5, -7).g);
    EXPECT_FLOAT_EQ(30 / 255.0f, GetImagePixel(data.data(), data.size(), 4, 4, kTexFormatRGBA32, true, 9, 9).g);

    ColorRGBAf block[4];
    // Output rows are packed to the rectangle's width of 2, so block[2] is pixel (2, 2).
    ASSERT_TRUE(GetImagePixels(data.data(), data.size(), 4, 4, kTexFormatRGBA32, 2, 1, 2, 2, block));
    EXPECT_EQ(ColorRGBA32(20, 10, 0, 255), Bytes(block[0]));
    EXPECT_EQ(ColorRGBA32(30, 10, 0, 255), Bytes(block[1]));
    EXPECT_EQ(ColorRGBA32(20, 20, 0, 255), Bytes(block[2]));

    // A short buffer is refused, not read past.
    LogCapture capture;
    // The requested pixel lies within the first 4 bytes, yet the call fails: the buffer must cover
    // the whole image, 64 bytes.
    EXPECT_FALSE(GetImagePixels(data.data(), 60, 4, 4, kTexFormatRGBA32, 0, 0, 1, 1, block));
    EXPECT_EQ(1u, capture.GetCount());
}

TEST(ImagePixelAccess, UnpackPerFormat)
{
    struct Case
    {
        const char* name;
        TextureFormat format;
        std::vector<uint8_t> pixel;
        ColorRGBA32 expected32;
    };
    const uint16_t half[4] = {0x3E00, 0xBC00, 0x3800, 0x3C00}; // 1.5, -1, 0.5, 1
    std::vector<uint8_t> halfBytes(8);
    std::memcpy(halfBytes.data(), half, 8);
    // 16-bit pixels are stored low byte first. {0xC4, 0xF8} is 0xF8C4: alpha 15, red 8, green 12,
    // blue 4, each widened by 17, so red is 136. Half floats are clamped to 0..1 before
    // conversion, turning 1.5 into 255 and -1 into 0.
    const Case cases[] = {
        {"RGBAHalf", kTexFormatRGBAHalf, halfBytes, ColorRGBA32(255, 0, 128, 255)},
        {"Alpha8", kTexFormatAlpha8, {128}, ColorRGBA32(255, 255, 255, 128)},
        {"RGB565 red", kTexFormatRGB565, {0x00, 0xF8}, ColorRGBA32(255, 0, 0, 255)},
        {"ARGB4444", kTexFormatARGB4444, {0xC4, 0xF8}, ColorRGBA32(136, 204, 68, 255)},
        {"BGRA32", kTexFormatBGRA32, {1, 2, 3, 4}, ColorRGBA32(3, 2, 1, 4)},
        {"ARGB32", kTexFormatARGB32, {1, 2, 3, 4}, ColorRGBA32(2, 3, 4, 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The preset 9s match no expected colour, so an unpack that writes nothing fails.
        ColorRGBA32 out32(9, 9, 9, 9);
        UnpackPixelToColor32(c.pixel.data(), c.format, out32);
        EXPECT_EQ(c.expected32, out32);
    }
    ColorRGBAf color;
    const uint8_t alpha = 128;
    UnpackPixelToColor(&alpha, kTexFormatAlpha8, color);
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 0.5019608f), color);
    const uint8_t red565[2] = {0x00, 0xF8};
    UnpackPixelToColor(red565, kTexFormatRGB565, color);
    EXPECT_EQ(ColorRGBAf(1, 0, 0, 1), color);
    // Unlike the 8-bit path, the float path keeps values outside 0..1.
    UnpackPixelToColor(halfBytes.data(), kTexFormatRGBAHalf, color);
    EXPECT_EQ(ColorRGBAf(1.5f, -1.0f, 0.5f, 1.0f), color);

    // Refused formats log and leave the output alone.
    LogCapture capture;
    ColorRGBA32 untouched(9, 9, 9, 9);
    UnpackPixelToColor32(red565, kTexFormatYUY2, untouched);
    EXPECT_EQ(ColorRGBA32(9, 9, 9, 9), untouched);
    EXPECT_EQ(1u, capture.CountMessage(kUnsupported));
    // GetImagePixels accepts only its list: RGBA4444 is not on it.
    ColorRGBAf out[1];
    // Two bytes are enough for one 16-bit pixel, so the format is what gets refused here, not the
    // size. The count of 2 below includes the YUY2 message, as both share one capture.
    EXPECT_FALSE(GetImagePixels(red565, 2, 1, 1, kTexFormatRGBA4444, 0, 0, 1, 1, out));
    EXPECT_EQ(2u, capture.CountMessage(kUnsupported));
}

TEST(ImagePixelAccess, BilinearSampling)
{
    // 2x2 with pixel (1, 1) 200 red; (0.5, 0.5) lands exactly on it and clamps beyond.
    std::vector<uint8_t> data(16, 0);
    data[3 * 4 + 0] = 200;
    data[3 * 4 + 3] = 255;
    // Coordinates scale by the image size with no half-texel offset: 0.5 * 2 = 1, with no fraction
    // left to blend.
    ColorRGBAf c = SampleImageBilinear(data.data(), data.size(), 2, 2, kTexFormatRGBA32, true, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(200 / 255.0f, c.r);
    // With repeat the right neighbour wraps to column 0.
    c = SampleImageBilinear(data.data(), data.size(), 2, 2, kTexFormatRGBA32, false, 0.75f, 0.5f);
    // 0.75 * 2 = 1.5 lies halfway between column 1 (200) and wrapped column 0 (0), giving 100.
    EXPECT_FLOAT_EQ(100 / 255.0f, c.r);
    // Both axes land on 0.5, so each of the four pixels weighs a quarter: 200 / 4 = 50.
    c = SampleImageBilinear(data.data(), data.size(), 2, 2, kTexFormatRGBA32, true, 0.25f, 0.25f);
    EXPECT_NEAR(50 / 255.0f, c.r, 1e-6f);
}

TEST(ImagePixelAccess, CompressedRegionsDecodeOnlyTheirBlocks)
{
    ScopedETCDecoder decoder;
    const std::vector<uint8_t> etc = CoordinateBlocks(8, 8);
    ColorRGBAf out[4];
    ASSERT_TRUE(GetImagePixels(etc.data(), etc.size(), 8, 8, kTexFormatETC_RGB4, 5, 6, 2, 2, out));
    // Block (1, 1), from its pixel (1, 2).
    EXPECT_EQ(ColorRGBA32(1, 1, 1, 2), Bytes(out[0]));
    EXPECT_EQ(ColorRGBA32(1, 1, 2, 2), Bytes(out[1]));
    EXPECT_EQ(ColorRGBA32(1, 1, 1, 3), Bytes(out[2]));

    // A width that is not a multiple of 4: block rows are 2 whole blocks apart.
    const std::vector<uint8_t> odd = CoordinateBlocks(6, 6);
    ASSERT_EQ(32u, odd.size());
    // Pixel (5, 5) is in block (1, 1), at byte 24. Truncating 6 / 4 to one block per row would
    // land on byte 16, block (0, 1), and red would be 0.
    ColorRGBAf pixel = GetImagePixel(odd.data(), odd.size(), 6, 6, kTexFormatETC_RGB4, true, 5, 5);
    EXPECT_FLOAT_EQ(1 / 255.0f, pixel.r);
    EXPECT_FLOAT_EQ(1 / 255.0f, pixel.g);
    // Storage sized per pixel (18 bytes) is short of the block the read needs.
    LogCapture capture;
    // At half a byte per pixel, 6 * 6 gives 18 bytes, but block (1, 1) occupies bytes 24 to 31.
    // The failure is reported with the unsupported-format message.
    EXPECT_FALSE(GetImagePixels(odd.data(), 18, 6, 6, kTexFormatETC_RGB4, 4, 4, 1, 1, out));
    EXPECT_EQ(1u, capture.CountMessage(kUnsupported));
}

// PVRTC texels blend colours from neighbouring blocks, so a block can't be decoded on its own.
// Identical blocks make that blend uniform.
TEST(ImagePixelAccess, PVRTCReadsOnlyWholeImages)
{
    // 8x8 PVRTC 4 bpp of one opaque colour.
    std::vector<uint8_t> blocks(4 * 8);
    for (int i = 0; i < 4; ++i)
    {
        const uint32_t color = 0x8000u | (31u << 10) | 1u << 16 | 0x80000000u | (31u << 26);
        std::memcpy(&blocks[i * 8 + 4], &color, 4);
    }
    LogCapture capture;
    // GetImagePixel has no status to return; a refused read yields opaque white plus the log
    // message.
    ColorRGBAf one = GetImagePixel(blocks.data(), blocks.size(), 8, 8, kTexFormatPVRTC_RGB4, true, 1, 1);
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 1), one);
    EXPECT_EQ(1u, capture.CountMessage(kUnsupported));
    std::vector<ColorRGBAf> all(64);
    ASSERT_TRUE(GetImagePixels(blocks.data(), blocks.size(), 8, 8, kTexFormatPVRTC_RGB4, 0, 0, 8, 8, all.data()));
    EXPECT_EQ(255, Bytes(all[9]).r);
    EXPECT_EQ(255, Bytes(all[9]).a);
    // Even a block-aligned 4x4 corner is refused, since it isn't the full image.
    EXPECT_FALSE(GetImagePixels(blocks.data(), blocks.size(), 8, 8, kTexFormatPVRTC_RGB4, 0, 0, 4, 4, all.data()));
}
