/*
 * Pins the numeric rules for texture formats: image and mip chain sizes, classification, block and
 * pixel sizes, and render target and depth formats. The checks are pure calls with literal format
 * numbers, so renumbering a format or changing a size rule fails here. Unsupported formats and
 * non-positive dimensions are expected to yield 0.
 */
#include <gtest/gtest.h>

#include "Runtime/Textures/TextureFormat.h"

namespace
{
struct SizeCase
{
    int width, height;
    TextureFormat format;
    int bytes;
};
}

TEST(TextureFormat, CalculateImageSizeFollowsEachFamilyRule)
{
    // Rounding differs by family. Format 34 at 6x6 gives 18, which is 36 texels at half a byte
    // without rounding up to whole blocks, yet 1x1 is raised to 8. Format 49 counts whole 5x5
    // blocks of 16 bytes, so 6x5 needs two, 32.
    const SizeCase cases[] = {
        {1, 1, 30, 32}, {1, 1, 32, 32}, {1, 1, 34, 8}, {1, 1, 10, 8}, {1, 1, 48, 16},
        {5, 5, 49, 16}, {6, 5, 49, 32}, {4, 4, 30, 32}, {256, 256, 10, 32768}, {256, 256, 4, 262144},
        {6, 6, 34, 18}, {16, 8, 31, 32}, {3, 3, 47, 16}, {5, 5, 11, 64}, {12, 12, 53, 16}, {13, 12, 59, 32},
        {4, 3, 21, 24}, {7, 7, 22, 0}, {7, 7, 60, 0}, {7, 7, 28, 0}, {7, 7, 1001, 0}, {0, 4, 4, 0}, {4, -1, 4, 0},
        {3, 2, 23, 72}, {2, 2, 1000, 16},
    };
    for (const SizeCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        EXPECT_EQ(c.bytes, CalculateImageSize(c.width, c.height, c.format));
    }
}

TEST(TextureFormat, MipChainSizesAndCounts)
{
    EXPECT_EQ(349524, CalculateImageSizeWithMips(256, 256, kTexFormatRGBA32));
    EXPECT_EQ(262144, CalculateImageMipMapSize(256, 256, kTexFormatRGBA32, 1));
    EXPECT_EQ(0, CalculateImageMipMapSize(256, 256, kTexFormatRGBA32, 0));
    EXPECT_EQ(0, CalculateImageMipMapSize(0, 256, kTexFormatRGBA32, 3));
    // The count follows the largest of the three dimensions: 256 halves down to 1 in 9 levels, and
    // 2x2x8 needs 4 because the depth runs 8, 4, 2, 1.
    EXPECT_EQ(9, CalculateMipMapCount(256, 1, 1));
    EXPECT_EQ(1, CalculateMipMapCount(1, 1, 1));
    EXPECT_EQ(4, CalculateMipMapCount(2, 2, 8));
    // 4x2 RGBA32: 32 + 8 + 4.
    EXPECT_EQ(44, CalculateImageSizeWithMips(4, 2, kTexFormatRGBA32));
}

TEST(TextureFormat, Classifications)
{
    // Format 28 is refused here yet counts as compressed below, so neither predicate can stand in
    // for the other.
    for (int f : {0, 23, 28, 29, 37, 38, 39, 40, 62, 1000})
    {
        SCOPED_TRACE(f);
        EXPECT_FALSE(IsValidTextureFormat(f));
    }
    for (int f : {1, 9, 21, 22, 30, 36, 41, 47, 48, 59, 60, 61})
    {
        SCOPED_TRACE(f);
        EXPECT_TRUE(IsValidTextureFormat(f));
    }
    EXPECT_TRUE(IsCompressedTextureFormat(28));
    EXPECT_TRUE(IsCompressedTextureFormat(59));
    EXPECT_FALSE(IsCompressedTextureFormat(60));
    EXPECT_FALSE(IsCompressedTextureFormat(37));
    EXPECT_TRUE(HasAlphaTextureFormat(9));
    EXPECT_FALSE(HasAlphaTextureFormat(3));
    EXPECT_FALSE(HasAlphaTextureFormat(10));
    EXPECT_TRUE(HasAlphaTextureFormat(54));
    EXPECT_EQ(1, GetMinimumTextureSizeForFormat(48));
    EXPECT_EQ(16, GetMinimumTextureSizeForFormat(31));
    EXPECT_EQ(8, GetMinimumTextureSizeForFormat(33));
    EXPECT_EQ(4, GetMinimumTextureSizeForFormat(45));
    EXPECT_EQ(1, GetTextureFormatBlockSize(30));
    EXPECT_EQ(4, GetTextureFormatBlockSize(36));
    EXPECT_TRUE(IsHalfTextureFormat(17));
    EXPECT_TRUE(IsFloatTextureFormat(23));
    EXPECT_FALSE(IsFloatTextureFormat(17));
    EXPECT_EQ(4, GetTextureFormatBytesPerPixel(1000));
    EXPECT_EQ(0, GetTextureFormatBytesPerPixel(-1));
    EXPECT_EQ(0, GetTexturePixelPadding(10));
    EXPECT_EQ(8, GetTexturePixelPadding(17));
}

TEST(TextureFormat, RenderTextureAndDepthFormats)
{
    EXPECT_EQ(8, GetRenderTextureFormatBytesPerPixel(2));
    EXPECT_EQ(1, GetRenderTextureFormatBytesPerPixel(16));
    EXPECT_EQ(0, GetRenderTextureFormatBytesPerPixel(22));
    EXPECT_TRUE(IsDepthRTFormat(3));
    EXPECT_FALSE(IsDepthRTFormat(2));
    EXPECT_TRUE(IsDepthRTFormat(1));
    EXPECT_EQ(4, GetDepthBufferFormatBytesPerPixel(2));
    EXPECT_EQ(0, GetDepthBufferFormatBytesPerPixel(3));
    EXPECT_EQ(kDepthFormatNone, DepthBufferFormatFromBits(0));
    EXPECT_EQ(kDepthFormat16, DepthBufferFormatFromBits(16));
    // Bit counts between the sizes round up: 17 no longer fits 16 and selects the 24-bit format.
    EXPECT_EQ(kDepthFormat24, DepthBufferFormatFromBits(17));
}
