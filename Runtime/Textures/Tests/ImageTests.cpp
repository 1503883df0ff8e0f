/*
 * Checks how images describe, own and share pixel memory: which sizes and formats get a buffer,
 * when reformatting keeps it, and how clipping, offset copies, flipping, border padding and
 * resampling treat pixels at the edges. Many tests write a pixel's own coordinates into its
 * colour, so a pixel read after an operation tells where it came from. Pointer comparisons show
 * whether a buffer is shared or kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Textures/Image.h"

namespace
{
// A 4x4 RGBA32 image whose pixel (x, y) has red x, green y.
void FillCoordinates(ImageReference& image)
{
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
        {
            uint8_t* p = image.GetRowPtr(y) + x * 4;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            // Blue 7 and alpha 255 tell even pixel (0, 0) from memory cleared to zero.
            p[2] = 7;
            p[3] = 255;
        }
}

ColorRGBA32 PixelAt(const ImageReference& image, int x, int y)
{
    const uint8_t* p = image.GetRowPtr(y) + x * 4;
    return ColorRGBA32(p[0], p[1], p[2], p[3]);
}
}

TEST(Image, ConstructionRowBytesAndValidity)
{
    Image rgb(3, 2, kTexFormatRGB24);
    EXPECT_EQ(9, rgb.GetRowBytes());
    EXPECT_NE(nullptr, rgb.GetImageData());
    // The 34-byte buffer: 18 pixel bytes and 16 of slack, all writable.
    std::memset(rgb.GetImageData(), 1, 34);

    uint8_t buffer[64] = {};
    struct Case
    {
        int width, height;
        TextureFormat format;
        bool valid;
    };
    const Case cases[] = {{0, 1, 4, false}, {1, -1, 4, false}, {2, 2, 10, false}, {2, 2, 1001, false}, {2, 2, 9, false},
                          {2, 2, 22, false}, {2, 2, 21, true}, {2, 2, 23, true}, {2, 2, 1000, true}, {1, 1, 1, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        ImageReference view(c.width, c.height, 16, c.format, buffer);
        // A refused size or format shows as a null data pointer, even for a view that was handed a
        // real buffer.
        EXPECT_EQ(c.valid, view.GetImageData() != nullptr);
        Image owned(c.width, c.height, c.format);
        EXPECT_EQ(c.valid, owned.GetImageData() != nullptr);
    }

    // Operations on a null view change nothing, including a destination they would write.
    ImageReference invalid(0, -1, 4, 10, buffer);
    Image destination(2, 2, kTexFormatRGBA32);
    FillCoordinates(destination);
    destination.BlitImage(invalid, kBlitBilinear);
    destination.BlitImageAt(0, 0, invalid);
    invalid.FlipImageY();
    EXPECT_EQ(ColorRGBA32(1, 1, 7, 255), PixelAt(destination, 1, 1));
    EXPECT_EQ(nullptr, invalid.ClipImage(0, 0, 1, 1).GetImageData());
}

TEST(Image, ReformatKeepsOrReplacesTheBuffer)
{
    Image image(4, 4, kTexFormatRGBA32);
    // The address is kept to detect reallocation. 4x4 and 2x8 both need 64 pixel bytes, so the
    // first reformat keeps the buffer and only the row length changes, to 2 * 4 = 8.
    uint8_t* original = image.GetImageData();
    image.ReformatImage(2, 8, kTexFormatRGBA32, false);
    EXPECT_EQ(original, image.GetImageData());
    EXPECT_EQ(8, image.GetRowBytes());
    image.ReformatImage(4, 4, kTexFormatRGBA32, true); // 68 and 68: equal sizes
    EXPECT_EQ(original, image.GetImageData());
    image.ReformatImage(2, 2, kTexFormatRGBA32, true); // smaller, but exact asks for equality
    // The address is not compared here, because an allocator may hand out the same one again.
    EXPECT_NE(nullptr, image.GetImageData());
    EXPECT_EQ(2, image.GetWidth());
    image.ReformatImage(8, 4, kTexFormatRGBA32, false);
    EXPECT_NE(nullptr, image.GetImageData());
    std::memset(image.GetImageData(), 0, 8 * 4 * 4 + 16); // the new buffer is large enough
    image.ReformatImage(8, 4, 10, false);
    EXPECT_EQ(nullptr, image.GetImageData());
}

TEST(Image, ClipImage)
{
    Image image(4, 4, kTexFormatRGBA32);
    FillCoordinates(image);
    // Columns -5 to 5 are cut to 0 to 4 and rows 2 to 12 to 2 to 4, leaving 4x2. The clip points
    // into the parent's memory and keeps its row bytes, so it is usable only while that buffer
    // lives.
    ImageReference clip = image.ClipImage(-5, 2, 10, 10);
    EXPECT_EQ(4, clip.GetWidth());
    EXPECT_EQ(2, clip.GetHeight());
    EXPECT_EQ(image.GetRowBytes(), clip.GetRowBytes());
    EXPECT_EQ(image.GetRowPtr(2), clip.GetImageData());
    EXPECT_EQ(nullptr, image.ClipImage(4, 0, 3, 3).GetImageData());
    ImageReference inner = image.ClipImage(1, 1, 2, 2);
    EXPECT_EQ(ColorRGBA32(2, 2, 7, 255), PixelAt(inner, 1, 1));
}

TEST(Image, BlitImageAtCopiesTheIntersectionOnly)
{
    Image source(2, 2, kTexFormatRGBA32);
    FillCoordinates(source);
    Image destination(3, 3, kTexFormatRGBA32);
    std::memset(destination.GetImageData(), 0, 3 * 3 * 4);
    // Offset (-1, -1) puts source pixel (1, 1) at (0, 0) and the other three outside, so the loop
    // below expects the remaining destination pixels to be zero still.
    destination.BlitImageAt(-1, -1, source);
    EXPECT_EQ(ColorRGBA32(1, 1, 7, 255), PixelAt(destination, 0, 0));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (x || y)
            {
                EXPECT_EQ(ColorRGBA32(0, 0, 0, 0), PixelAt(destination, x, y)) << x << "," << y;
            }

    // Far outside: nothing; converting across formats at an offset.
    destination.BlitImageAt(3, 0, source);
    EXPECT_EQ(ColorRGBA32(0, 0, 0, 0), PixelAt(destination, 2, 2));
    Image rgb(3, 3, kTexFormatRGB24);
    std::memset(rgb.GetImageData(), 0, 27);
    rgb.BlitImageAt(2, 1, source);
    // Source pixel (0, 1) lands at (2, 1 + 1), so red is 0 and green 1; alpha is dropped.
    const uint8_t* p = rgb.GetRowPtr(2) + 2 * 3;
    EXPECT_EQ(0, p[0]);
    EXPECT_EQ(1, p[1]);
    EXPECT_EQ(7, p[2]);
}

TEST(Image, FlipImageYSwapsRowsAndKeepsBytesPastTheWidth)
{
    // RGB24, 2 wide, row bytes 8: 2 bytes of each row lie beyond the width.
    uint8_t buffer[24];
    for (int i = 0; i < 24; ++i)
        buffer[i] = uint8_t(i);
    ImageReference view(2, 3, 8, kTexFormatRGB24, buffer);
    view.FlipImageY();
    // Only the 2 * 3 = 6 pixel bytes of rows 0 and 2 change places. Bytes 6, 7, 22 and 23 stay, as
    // does the middle row.
    const uint8_t expected[24] = {16, 17, 18, 19, 20, 21, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 22, 23};
    EXPECT_EQ(0, std::memcmp(expected, buffer, 24));

    // Format 21 is never flipped.
    uint8_t yuy[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ImageReference yuyView(2, 2, 4, kTexFormatYUY2, yuy);
    yuyView.FlipImageY();
    EXPECT_EQ(1, yuy[0]);
}

TEST(Image, PadImageBorderRepeatsTheEdges)
{
    Image image(4, 3, kTexFormatRGBA32);
    std::memset(image.GetImageData(), 0, 48);
    FillCoordinates(image);
    // Pixels outside the top-left 2x2 become 99, a value the padding has to overwrite.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            if (x >= 2 || y >= 2)
                std::memset(image.GetRowPtr(y) + x * 4, 99, 4);
    // The last valid column is repeated to the right and the last valid row downwards, so corner
    // (3, 2) gets pixel (1, 1).
    PadImageBorder(image, 2, 2);
    EXPECT_EQ(ColorRGBA32(1, 0, 7, 255), PixelAt(image, 3, 0));
    EXPECT_EQ(ColorRGBA32(1, 1, 7, 255), PixelAt(image, 2, 1));
    EXPECT_EQ(ColorRGBA32(0, 1, 7, 255), PixelAt(image, 0, 2));
    EXPECT_EQ(ColorRGBA32(1, 1, 7, 255), PixelAt(image, 3, 2));
    // Below 1 leaves the image unchanged.
    std::memset(image.GetRowPtr(0) + 12, 42, 4);
    PadImageBorder(image, 0, 2);
    EXPECT_EQ(42, image.GetRowPtr(0)[12]);
}

TEST(Image, ResampleAndReformatAndBlit)
{
    Image image(4, 4, kTexFormatRGBA32);
    FillCoordinates(image);

    Image copy;
    copy.ReformatAndBlit(image, 4, 4, kTexFormatRGBA32, kBlitCopy);
    EXPECT_EQ(4, copy.GetWidth());
    EXPECT_EQ(ColorRGBA32(2, 1, 7, 255), PixelAt(copy, 2, 1));

    // Resampling reads its own buffer before freeing it.
    copy.Resample(2, 2, kTexFormatRGBA32, kBlitPoint);
    EXPECT_EQ(2, copy.GetWidth());
    // Point shrinking from 4 to 2 takes source rows and columns 1 and 3.
    EXPECT_EQ(ColorRGBA32(1, 1, 7, 255), PixelAt(copy, 0, 0));
    EXPECT_EQ(ColorRGBA32(3, 3, 7, 255), PixelAt(copy, 1, 1));
    uint8_t* kept = copy.GetImageData();
    copy.Resample(2, 2, kTexFormatRGBA32, kBlitBilinear);
    // Size and format are unchanged, so the buffer stays in place.
    EXPECT_EQ(kept, copy.GetImageData());
}
