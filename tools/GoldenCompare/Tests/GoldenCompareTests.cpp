/*
 * Runs the file-level comparison over a table of cases, each of which writes its own reference and
 * frame PNGs to the temporary folder. Every case checks the verdict, a part of the message and
 * whether a difference image was left behind. The cases share the same three paths, so these are
 * cleared before and after each one. Where a difference image is expected, it is read back and
 * checked pixel by pixel.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tools/GoldenCompare/GoldenCompare.h"

namespace
{
// The process id keeps test processes running at once apart; within one process the same name
// gives the same path again.
std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("GoldenCompareTests-" + name + "-" + std::to_string(getpid())))
        .string();
}

// Colour bytes lie between 20 and 219, so the small offsets the test applies can't wrap around in
// a uint8_t. Alpha stays 255.
GoldenImage Gradient(int width, int height)
{
    GoldenImage image;
    image.width = width;
    image.height = height;
    image.channels = 4;
    image.rgba.resize(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < image.rgba.size(); ++i)
        image.rgba[i] = (i % 4) == 3 ? 255 : uint8_t((i * 7) % 200 + 20);
    return image;
}

// A fatal assertion returns only from this helper, so the calling test carries on after a failed
// write.
void Write(const std::string& path, const GoldenImage& image)
{
    std::string error;
    ASSERT_TRUE(WriteGoldenPNG(path, image, error)) << error;
}

// An RGB file of the image (the player's own format).
void WriteRGB(const std::string& path, const GoldenImage& image)
{
    png_image out = {};
    out.version = PNG_IMAGE_VERSION;
    out.width = png_uint_32(image.width);
    out.height = png_uint_32(image.height);
    out.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < image.rgba.size(); ++i)
        if (i % 4 != 3)
            rgb.push_back(image.rgba[i]);
    // The format must match the buffer, which holds three bytes a pixel now that every fourth one,
    // the alpha, is dropped.
    out.format = PNG_FORMAT_RGB;
    ASSERT_NE(0, png_image_write_to_file(&out, path.c_str(), 0, rgb.data(), 0, nullptr));
}

struct Case
{
    const char* name;
    int tolerance;
    // Makes the reference and frame files; may leave either out.
    std::function<void(const std::string& reference, const std::string& frame)> make;
    bool passes;
    const char* message; // a part of the message
};

TEST(GoldenCompare, TableOfCases)
{
    const GoldenImage base = Gradient(8, 6);
    GoldenImage offBy3 = base;
    offBy3.rgba[(size_t(2) * 8 + 5) * 4 + 1] += 3; // (5, 2), green
    // Changed downwards, from 144 to 142, so the table covers differences of both signs.
    GoldenImage offBy2 = base;
    offBy2.rgba[(size_t(4) * 8 + 1) * 4 + 0] -= 2;
    // The two cases whose difference equals the tolerance show that the limit is inclusive. The
    // size case uses 6x8 against 8x6: both hold 192 bytes, so only a check of the dimensions can
    // tell them apart.
    const Case cases[] = {
        {"identical", 2, [&](auto& r, auto& f) { Write(r, base); Write(f, base); }, true, "match"},
        {"off by 3", 2, [&](auto& r, auto& f) { Write(r, base); Write(f, offBy3); }, false,
         "1 pixels over tolerance 2, largest difference 3, first at (5, 2)"},
        {"off by 2", 2, [&](auto& r, auto& f) { Write(r, base); Write(f, offBy2); }, true, "match"},
        {"off by 3, tolerance 3", 3, [&](auto& r, auto& f) { Write(r, base); Write(f, offBy3); }, true, "match"},
        {"missing reference", 2, [&](auto&, auto& f) { Write(f, base); }, false, "missing reference"},
        {"missing frame", 2, [&](auto& r, auto&) { Write(r, base); }, false, "the player wrote no frame"},
        {"size", 2, [&](auto& r, auto& f) { Write(r, base); Write(f, Gradient(6, 8)); }, false,
         "size mismatch: reference 8x6, frame 6x8"},
        {"format", 2, [&](auto& r, auto& f) { Write(r, base); WriteRGB(f, base); }, false,
         "format mismatch: reference has 4 channels, frame 3"},
        {"unreadable", 2,
         [&](auto& r, auto& f) {
             Write(r, base);
             // The file exists, so the comparison gets past its existence checks and fails in the
             // PNG reader. The temporary stream closes at the end of this statement, which puts
             // the text on disk before the comparison.
             std::ofstream(f) << "not a picture";
         },
         false, "unreadable PNG"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string reference = TempPath("reference"), frame = TempPath("frame"), difference = TempPath("diff");
        // A file left at one of these paths would spoil the missing-file cases and the check for a
        // difference image. Removing a path that doesn't exist is no error.
        for (const std::string& path : {reference, frame, difference})
            std::filesystem::remove(path);
        c.make(reference, frame);
        const GoldenComparison result = CompareGoldenFrames(reference, frame, c.tolerance, difference);
        EXPECT_EQ(c.passes, result.passed) << result.message;
        EXPECT_NE(std::string::npos, result.message.find(c.message)) << result.message;
        // The whole name is compared, so "off by 3, tolerance 3" doesn't count. The other failing
        // cases stop before any pixels are compared and leave no image.
        const bool differenceExpected = std::string(c.name) == "off by 3";
        EXPECT_EQ(differenceExpected, std::filesystem::exists(difference));
        if (differenceExpected)
        {
            GoldenImage image;
            std::string error;
            ASSERT_TRUE(ReadGoldenPNG(difference, image, error)) << error;
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                {
                    const uint8_t* pixel = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
                    const bool over = x == 5 && y == 2;
                    // Only the altered pixel may be red; its difference of 3 is drawn as 66.
                    EXPECT_EQ(over, pixel[0] > 0) << x << "," << y;
                    EXPECT_EQ(0, pixel[1] + pixel[2]) << x << "," << y;
                }
        }
        for (const std::string& path : {reference, frame, difference})
            std::filesystem::remove(path);
    }
}
}
