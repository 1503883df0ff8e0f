/*
 * Runs DilateAndDownsampleAlbedo on small RGBA images whose results can be worked out by hand.
 * Dilation passes spread colour from covered pixels, those with alpha, into empty neighbours of
 * the same chart, and the image is then halved. In the calls the fourth argument is the number of
 * halvings and the fifth the number of dilation passes, so each test can isolate one stage by
 * setting the other to 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/RealtimeGI/GIAlbedo.h"
#include "Runtime/RealtimeGI/GIDataFiles.h"

namespace
{
// Copied to and from images with memcpy, so it has to stay four bytes in the images' r, g, b, a
// order.
struct AlbedoPixel
{
    uint8_t r, g, b, a;
};

// The default fill has alpha 0, which the dilation treats as uncovered.
std::vector<uint8_t> AlbedoImage(int w, int h, AlbedoPixel fill = {0, 0, 0, 0})
{
    std::vector<uint8_t> image(size_t(w) * h * 4);
    for (size_t i = 0; i < image.size(); i += 4)
        std::memcpy(&image[i], &fill, 4);
    return image;
}

// Rows are tightly packed, so (8, 3) in a 16-wide image starts at byte (3 * 16 + 8) * 4 = 224. The
// position must lie inside the image.
void Put(std::vector<uint8_t>& image, int w, int x, int y, AlbedoPixel p)
{
    std::memcpy(&image[(size_t(y) * w + x) * 4], &p, 4);
}

AlbedoPixel At(const std::vector<uint8_t>& image, int w, int x, int y)
{
    AlbedoPixel p;
    std::memcpy(&p, &image[(size_t(y) * w + x) * 4], 4);
    return p;
}

void ExpectPixel(const AlbedoPixel& p, AlbedoPixel expected, const char* what)
{
    EXPECT_EQ(p.r, expected.r) << what;
    EXPECT_EQ(p.g, expected.g) << what;
    EXPECT_EQ(p.b, expected.b) << what;
    EXPECT_EQ(p.a, expected.a) << what;
}
} // namespace

// An 8 x 8 system renders at 16 x 16: one dilation, one halving, 8 x 8 out.
TEST(GIAlbedoDilation, TwiceTheOutputDilatesOnceAndHalves)
{
    const int w = 16;
    std::vector<uint8_t> image = AlbedoImage(w, w);
    // The left half covered in one colour; column 8 is the first uncovered one.
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < 8; ++x)
            Put(image, w, x, y, {204, 102, 0, 255});
    // Filled with a non-zero byte, so an output texel that was never written cannot pass for the
    // expected zeros.
    std::vector<uint8_t> out(8 * 8 * 4, 0xEE);
    ASSERT_TRUE(DilateAndDownsampleAlbedo(image.data(), w, w, 1, 1, out.data(), nullptr));
    ExpectPixel(At(out, 8, 0, 3), {204, 102, 0, 255}, "covered texels keep their colour");
    // Output texel 4 averages source columns 8 (dilated) and 9 (still empty).
    ExpectPixel(At(out, 8, 4, 3), {102, 51, 0, 127}, "the dilated column halves with its empty neighbour");
    // Texel 7 comes from columns 14 and 15, while a single pass reaches no further than column 8.
    ExpectPixel(At(out, 8, 7, 3), {0, 0, 0, 0}, "beyond one pass nothing is filled");
}

TEST(GIAlbedoDilation, NeighboursAreWeightedByAlphaAndLimitedToTheChart)
{
    const int w = 3;
    struct Case
    {
        const char* name;
        AlbedoPixel left, right; // neighbours of the empty middle pixel
        uint32_t leftChart, rightChart;
        // The expected result. Alpha is averaged over the neighbours that count, so one opaque and
        // one empty neighbour give 255, not 127.
        AlbedoPixel middle;
    } cases[] = {
        {"two opaque neighbours average", {204, 0, 0, 255}, {0, 204, 0, 255}, 1, 1, {102, 102, 0, 255}},
        {"an uncovered neighbour does not count", {204, 0, 0, 255}, {0, 0, 0, 0}, 1, 1, {204, 0, 0, 255}},
        {"another chart's neighbour is ignored", {204, 0, 0, 255}, {0, 204, 0, 255}, 1, 2, {204, 0, 0, 255}},
        {"only other charts around: the pixel stays", {204, 0, 0, 255}, {0, 204, 0, 255}, 2, 2, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> image = AlbedoImage(w, 1);
        Put(image, w, 0, 0, c.left);
        Put(image, w, 2, 0, c.right);
        ChartIndexMap chart;
        chart.values = static_cast<uint32_t*>(Geo::AlignedAlloc(sizeof(uint32_t) * 3));
        chart.width = 3;
        chart.height = 1;
        chart.values[0] = c.leftChart;
        // The empty middle pixel belongs to chart 1, so a neighbour marked 2 lies across a chart
        // border and must not bleed in.
        chart.values[1] = 1;
        chart.values[2] = c.rightChart;
        std::vector<uint8_t> out(w * 4);
        ASSERT_TRUE(DilateAndDownsampleAlbedo(image.data(), w, 1, 0, 1, out.data(), &chart));
        ExpectPixel(At(out, w, 1, 0), c.middle, c.name);
    }
    // Alpha weighting: a quarter-covered white beside an opaque black.
    std::vector<uint8_t> image = AlbedoImage(w, 1);
    Put(image, w, 0, 0, {255, 255, 255, 51});
    Put(image, w, 2, 0, {0, 0, 0, 255});
    std::vector<uint8_t> out(w * 4);
    ASSERT_TRUE(DilateAndDownsampleAlbedo(image.data(), w, 1, 0, 1, out.data(), nullptr));
    const AlbedoPixel middle = At(out, w, 1, 0);
    // Alpha 51 is a weight of 0.2 against 1.0 for the black, so red is 255 * 0.2 / 1.2 = 42.5,
    // stored as 42.
    EXPECT_EQ(middle.r, 42); // 0.2 / 1.2 of white
    EXPECT_EQ(middle.a, 153); // mean coverage 0.6
}

TEST(GIAlbedoDilation, CornersSeeTheirDiagonalAndPassesRepeat)
{
    const int w = 4;
    std::vector<uint8_t> image = AlbedoImage(w, w);
    Put(image, w, 1, 1, {10, 20, 30, 255});
    std::vector<uint8_t> out(w * w * 4);
    ASSERT_TRUE(DilateAndDownsampleAlbedo(image.data(), w, w, 0, 1, out.data(), nullptr));
    ExpectPixel(At(out, w, 0, 0), {10, 20, 30, 255}, "the corner's 2 x 2 block holds the covered pixel");
    ExpectPixel(At(out, w, 3, 3), {0, 0, 0, 0}, "two away: not after one pass");
    ASSERT_TRUE(DilateAndDownsampleAlbedo(image.data(), w, w, 0, 2, out.data(), nullptr));
    // Pass one fills (2, 2) from (1, 1), and pass two fills (3, 3) from (2, 2). The colour arrives
    // unchanged because (2, 2) is the corner's only covered neighbour.
    ExpectPixel(At(out, w, 3, 3), {10, 20, 30, 255}, "the second pass reaches it");
}

TEST(GIAlbedoDilation, HalvingSumsFourBytesAndRefusesSizesThatDoNotHalve)
{
    std::vector<uint8_t> image = AlbedoImage(2, 2);
    Put(image, 2, 0, 0, {1, 255, 3, 255});
    Put(image, 2, 1, 0, {2, 255, 3, 255});
    Put(image, 2, 0, 1, {3, 255, 3, 255});
    Put(image, 2, 1, 1, {4, 254, 3, 255});
    std::vector<uint8_t> out(4);
    ASSERT_TRUE(DilateAndDownsampleAlbedo(image.data(), 2, 2, 1, 0, out.data(), nullptr));
    // Green adds up to 1019, which does not fit in a byte, so the sum has to be wider than its
    // inputs. The shift drops the remainder: 10 >> 2 = 2.
    ExpectPixel(At(out, 1, 0, 0), {2, 254, 3, 255}, "(1 + 2 + 3 + 4) >> 2, (3 x 255 + 254) >> 2");
    // One halving turns 2 x 2 into 1 x 1, which cannot be halved again, so two are refused. A
    // width of zero is refused even when no halving is asked for.
    EXPECT_FALSE(DilateAndDownsampleAlbedo(image.data(), 2, 2, 2, 0, out.data(), nullptr));
    EXPECT_FALSE(DilateAndDownsampleAlbedo(image.data(), 0, 2, 0, 0, out.data(), nullptr));

    // A large image (scratch space off the stack) gives what the small one gives per pixel.
    const int big = 64;
    std::vector<uint8_t> large = AlbedoImage(big, big);
    Put(large, big, 1, 1, {10, 20, 30, 255});
    std::vector<uint8_t> largeOut(big * big * 4);
    ASSERT_TRUE(DilateAndDownsampleAlbedo(large.data(), big, big, 0, 1, largeOut.data(), nullptr));
    ExpectPixel(At(largeOut, big, 0, 0), {10, 20, 30, 255}, "large image corner");
    ExpectPixel(At(largeOut, big, 3, 3), {0, 0, 0, 0}, "large image, two away");
}
