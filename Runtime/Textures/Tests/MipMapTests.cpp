/*
 * Checks the building of mip chains in one contiguous buffer, where each level follows the one
 * before it, and the copying of compressed images into larger ones by whole blocks. Marker values
 * written beforehand show which bytes an operation left untouched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Textures/MipMaps.h"

TEST(MipMaps, TwoDimensionalChains)
{
    // 4x2 RGBA32: level 1 averages 2x2 blocks, level 2 the two pixels of level 1.
    std::vector<uint8_t> data(CalculateImageSizeWithMips(4, 2, kTexFormatRGBA32), 0xCD);
    const uint8_t level0[8] = {0, 40, 80, 120, 10, 50, 90, 130};
    for (int i = 0; i < 8; ++i)
        std::memset(&data[i * 4], level0[i], 4);
    CreateMipMaps(data.data(), 4, 2, 1, kTexFormatRGBA32);
    // Level 0 takes 4 * 2 * 4 = 32 bytes, so level 1 starts at 32 and level 2 at 40. The averages
    // are (0 + 40 + 10 + 50) / 4 = 25 and (80 + 120 + 90 + 130) / 4 = 105, then (25 + 105) / 2 =
    // 65.
    EXPECT_EQ(25, data[32]);
    EXPECT_EQ(105, data[36]);
    EXPECT_EQ(65, data[40]);
    EXPECT_EQ(65, data[43]);

    // A 1x1 image has no further level and stays as it is.
    uint8_t single[8] = {1, 2, 3, 4, 9, 9, 9, 9};
    CreateMipMaps(single, 1, 1, 1, kTexFormatRGBA32);
    EXPECT_EQ(9, single[4]);

    // Float formats other than RGBAFloat and ARGBFloat are refused by the blitter.
    std::vector<uint8_t> halves(CalculateImageSizeWithMips(2, 2, kTexFormatRGBAHalf), 0xCD);
    LogCapture capture;
    CreateMipMaps(halves.data(), 2, 2, 1, kTexFormatRGBAHalf);
    EXPECT_EQ(1u, capture.CountMessage("Bilinear floating-point blitter is only supported for RGBA float formats"));
    EXPECT_EQ(0xCD, halves.back());

    std::vector<float> floats(CalculateImageSizeWithMips(2, 2, kTexFormatRGBAFloat) / 4, -1.0f);
    // The pixels hold 0, 1, 2 and 3 in all channels, which average 1.5. Float 16 is the first
    // after the 4 * 4 floats of level 0.
    for (int i = 0; i < 16; ++i)
        floats[i] = float(i / 4);
    CreateMipMaps(reinterpret_cast<uint8_t*>(floats.data()), 2, 2, 1, kTexFormatRGBAFloat);
    EXPECT_FLOAT_EQ(1.5f, floats[16]);
}

TEST(MipMaps, VolumeSlicesAreAveraged)
{
    const int bytes = 2 * 2 * 2 * 4 + 4;
    std::vector<uint8_t> data(bytes, 0xCD);
    std::memset(data.data(), 10, 16);
    std::memset(data.data() + 16, 21, 16);
    CreateMipMaps(data.data(), 2, 2, 2, kTexFormatRGBA32);
    // The single pixel of level 1 follows the two 16-byte slices; (10 + 21) / 2 = 15.5 is
    // truncated to 15.
    for (int i = 32; i < 36; ++i)
        EXPECT_EQ(15, data[i]);
}

TEST(CompressedBlockCopy, CopiesRowsAndClearsTheRest)
{
    const std::vector<uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> destination(32, 0xEE);
    ASSERT_TRUE(CopyCompressedImageBlocks(10, block.data(), block.size(), 4, 4, destination.data(), destination.size(), 8, 8, true));
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), std::vector<uint8_t>(destination.begin(), destination.begin() + 8));
    EXPECT_EQ(std::vector<uint8_t>(24, 0), std::vector<uint8_t>(destination.begin() + 8, destination.end()));

    // Without clearing only the block is written.
    std::fill(destination.begin(), destination.end(), 0xEE);
    ASSERT_TRUE(CopyCompressedImageBlocks(10, block.data(), block.size(), 4, 4, destination.data(), destination.size(), 8, 8, false));
    EXPECT_EQ(0xEE, destination[8]);

    struct Refused
    {
        const char* name;
        size_t sourceBytes, destinationBytes;
        int destinationWidth, destinationHeight;
    };
    // A 6x6 ETC image is 2 x 2 blocks of 8 bytes, though per-pixel sizing calls it 18.
    const Refused cases[] = {
        {"short source", 18, 64, 8, 8},
        {"short destination", 32, 31, 8, 8},
        {"narrower destination", 32, 64, 4, 16},
        {"shorter destination", 32, 64, 16, 4},
    };
    // The source needs 2 * 2 * 8 = 32 bytes, so 18 and 31 are short. 4x16 and 16x4 also hold four
    // blocks, but one is a single block across and the other a single block down.
    std::vector<uint8_t> source(32, 7);
    for (const Refused& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(64, 0xEE);
        EXPECT_FALSE(CopyCompressedImageBlocks(34, source.data(), c.sourceBytes, 6, 6, out.data(), c.destinationBytes,
                                               c.destinationWidth, c.destinationHeight, true));
        // Clearing was asked for, yet a refused copy must not even clear.
        EXPECT_EQ(std::vector<uint8_t>(64, 0xEE), out);
    }
    // ASTC-sized 16-byte blocks copy with the destination's own row length.
    std::vector<uint8_t> astc(32, 9), wide(64, 0xEE);
    ASSERT_TRUE(CopyCompressedImageBlocks(48, astc.data(), 32, 8, 4, wide.data(), 64, 16, 4, true));
    // 8x4 is two 16-byte blocks, so bytes 0 to 31 are copied and the rest of the four-block row is
    // cleared.
    EXPECT_EQ(9, wide[31]);
    EXPECT_EQ(0, wide[32]);
}
