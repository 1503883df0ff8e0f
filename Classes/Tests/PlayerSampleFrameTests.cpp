// The player's frames of the sample scene: the checker sprite and the head
// of hair are drawn over the camera's clear colour (the whole player is run on the
// sample data and its screen shot read back).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Classes/Tests/PNGTestReader.h"
#include "Classes/Tests/PlayerProcessOutput.h"

namespace
{
// The sample camera's background (0.82, 0.66, 0.74) in 8 bits.
const int kClear[3] = {209, 168, 189};

int LargestDifferenceFromClear(const PNGFile& png, int x, int y)
{
    const uint8_t* pixel = png.At(x, y);
    int largest = 0;
    for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(int(pixel[c]) - kClear[c]));
    return largest;
}

// The head's middle at 320x240 and the hair's band around it: the head
// (radius 6, 80 units away) is about 16 pixels across, its strands reach
// some 25 pixels past it.
const int kHeadX = 98, kHeadY = 103;

bool IsSkin(const uint8_t* pixel)
{
    return std::abs(int(pixel[0]) - 238) <= 3 && std::abs(int(pixel[1]) - 196) <= 3 && std::abs(int(pixel[2]) - 160) <= 3;
}

// Hair: darker than the skin and the clear colour, red above green above blue.
bool IsHair(const uint8_t* pixel)
{
    return pixel[0] < 200 && pixel[0] > pixel[1] && pixel[1] > pixel[2] && pixel[2] < 120;
}

// The hair's pixels in a ring 18 to 40 pixels from the head's middle, in
// four quarters (up-left, up-right, down-left, down-right).
void CountHairAroundTheHead(const PNGFile& png, int quarters[4])
{
    for (int q = 0; q < 4; ++q)
        quarters[q] = 0;
    for (int y = kHeadY - 40; y <= kHeadY + 40; ++y)
        for (int x = kHeadX - 40; x <= kHeadX + 40; ++x)
        {
            const int dx = x - kHeadX, dy = y - kHeadY, d2 = dx * dx + dy * dy;
            if (d2 < 18 * 18 || d2 > 40 * 40 || !IsHair(png.At(x, y)))
                continue;
            ++quarters[(dy > 0 ? 2 : 0) + (dx > 0 ? 1 : 0)];
        }
}

TEST(PlayerSampleFrame, SpriteAndHairAreDrawnOverTheClearColour)
{
    const std::string shot = (std::filesystem::temp_directory_path() /
                              ("PlayerSampleFrame-" + std::to_string(getpid()) + ".png"))
                                 .string();
    const std::string command = std::string("'") + VELMO_PLAYER_PATH + "' -dataFolder '" + VELMO_SAMPLE_DATA_PATH +
                                "' -frames 3 -screenSize 320x240 -screenshot '" + shot + "' 2>&1";
    const PlayerRun run = RunPlayerCommand(command);
    ASSERT_EQ(run.exitStatus, 0) << command << "\n" << run.output;
    PNGFile png;
    ASSERT_TRUE(ReadPNG(shot, png)) << shot << "\n" << run.output;
    std::filesystem::remove(shot);
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 240);

    // Away from every renderer: the clear colour.
    EXPECT_LE(LargestDifferenceFromClear(png, 300, 220), 2);
    // The sprite stands in the middle: a 8x8 checker of one unit five units
    // away, so its middle rows hold both checker colours.
    int spriteFar = 0;
    for (int x = 140; x <= 180; ++x)
        spriteFar = std::max(spriteFar, LargestDifferenceFromClear(png, x, 130));
    EXPECT_GT(spriteFar, 60) << "no sprite at the screen's middle";
    // The head left of the sprite, drawn over the hair's roots, and its hair
    // all around it: the strands fan out from the crown to both sides.
    EXPECT_TRUE(IsSkin(png.At(kHeadX, kHeadY))) << "no head left of the sprite";
    int quarters[4];
    CountHairAroundTheHead(png, quarters);
    for (int q = 0; q < 4; ++q)
        EXPECT_GT(quarters[q], 40) << "too little hair in quarter " << q;
}

// The hair is restyled when it is built on the first frame and nothing
// moves it until the first cut at 1 s: frame 10 (the dots grown in) and
// frame 25 are the same (an evaluation that kept running or drifted would
// change it).
TEST(PlayerSampleFrame, HairIsBuiltOnTheFirstFrameAndStaysPut)
{
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("PlayerSampleFrameHair-" + std::to_string(getpid()) + ".png"))
                                 .string();
    const std::string command = std::string("'") + VELMO_PLAYER_PATH + "' -dataFolder '" + VELMO_SAMPLE_DATA_PATH +
                                "' -frames 25 -screenSize 320x240 -screenshot '" + base +
                                "' -screenshotFrames 1,10,25 -captureFramerate 30 2>&1";
    const PlayerRun run = RunPlayerCommand(command);
    ASSERT_EQ(run.exitStatus, 0) << command << "\n" << run.output;
    PNGFile first, early, late;
    const std::string stem = base.substr(0, base.size() - 4);
    const bool read = ReadPNG(stem + "-1.png", first) && ReadPNG(stem + "-10.png", early) && ReadPNG(stem + "-25.png", late);
    for (const char* suffix : {"", "-1", "-10", "-25"})
        std::filesystem::remove(stem + suffix + ".png");
    ASSERT_TRUE(read) << stem << "\n" << run.output;
    ASSERT_EQ(early.width, late.width);
    ASSERT_EQ(early.height, late.height);

    int quarters[4];
    CountHairAroundTheHead(first, quarters);
    EXPECT_GT(quarters[0] + quarters[1] + quarters[2] + quarters[3], 400) << "no hair on the first frame";
    int change = 0;
    for (int y = kHeadY - 40; y <= kHeadY + 40; ++y)
        for (int x = kHeadX - 40; x <= kHeadX + 40; ++x)
            for (int c = 0; c < 3; ++c)
                change = std::max(change, std::abs(int(early.At(x, y)[c]) - int(late.At(x, y)[c])));
    EXPECT_LE(change, 2) << "the hair changed between frames 10 and 25";
}

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// The sample touch script's tap at frame 20 (alone here) clicks the salon
// menu's button, which relays to the head's tap relay, whose stored event
// calls the hair's SetAmplitude with its stored 2: at frame 26 the strands
// quiver (their widths change) against the same run without the tap, and the
// listener ran once.
TEST(PlayerSampleFrame, SampleTapRelaysItsStoredEventToTheHairsWobble)
{
    const std::filesystem::path sample = std::filesystem::path(VELMO_SAMPLE_DATA_PATH).parent_path() / "SampleTouches.txt";
    std::ifstream in(sample);
    ASSERT_TRUE(in.good()) << sample;
    const std::filesystem::path touches = std::filesystem::temp_directory_path() /
                                          ("PlayerSampleTap-" + std::to_string(getpid()) + ".txt");
    {
        std::ofstream out(touches);
        int kept = 0;
        for (std::string line; std::getline(in, line);)
        {
            if (line.find(" 50 165") != std::string::npos)
            {
                out << line << "\n";
                ++kept;
            }
        }
        ASSERT_EQ(kept, 2) << "the sample script's button tap (began and ended at 50 165)";
    }
    PNGFile frames[2];
    std::string outputs[2];
    for (int tapped = 0; tapped < 2; ++tapped)
    {
        const std::string shot = (std::filesystem::temp_directory_path() /
                                  ("PlayerSampleTap-" + std::to_string(getpid()) + "-" + std::to_string(tapped) + ".png"))
                                     .string();
        const std::string command = std::string("'") + VELMO_PLAYER_PATH + "' -dataFolder '" + VELMO_SAMPLE_DATA_PATH +
                                    "' -frames 26 -screenSize 320x240 -captureFramerate 60 -screenshot '" + shot + "'" +
                                    (tapped != 0 ? " -touchScript '" + touches.string() + "'" : std::string()) + " 2>&1";
        const PlayerRun run = RunPlayerCommand(command);
        outputs[tapped] = run.output;
        const bool read = ReadPNG(shot, frames[tapped]);
        std::filesystem::remove(shot);
        ASSERT_EQ(run.exitStatus, 0) << command << "\n" << run.output;
        ASSERT_TRUE(read) << command << "\n" << run.output;
    }
    std::filesystem::remove(touches);
    int changed = 0;
    for (int y = kHeadY - 40; y <= kHeadY + 40; ++y)
        for (int x = kHeadX - 40; x <= kHeadX + 40; ++x)
            changed += LargestDifferenceFromClear(frames[0], x, y) != LargestDifferenceFromClear(frames[1], x, y);
    EXPECT_GT(changed, 100) << "the tapped hair does not quiver";
    EXPECT_EQ(CountOf(outputs[1], "Hair wobble amplitude 2"), 1u) << outputs[1];
    EXPECT_EQ(CountOf(outputs[0], "Hair wobble amplitude"), 0u) << outputs[0];
    EXPECT_EQ(outputs[1].find("Exception"), std::string::npos) << outputs[1];
}

// The overlay label: "Velmo" laid out by a script text generator in the
// built-in font (read from the behaviour's stored field) and drawn by a
// canvas renderer. Its ink lies within a pixel of the vertex bounds the
// behaviour logs, and there is ink.
TEST(PlayerSampleFrame, OverlayLabelInkLiesWithinItsVertexBounds)
{
    const std::string shot = (std::filesystem::temp_directory_path() /
                              ("PlayerSampleLabel-" + std::to_string(getpid()) + ".png"))
                                 .string();
    const std::string command = std::string("'") + VELMO_PLAYER_PATH + "' -dataFolder '" + VELMO_SAMPLE_DATA_PATH +
                                "' -frames 3 -screenSize 640x480 -screenshot '" + shot + "' 2>&1";
    const PlayerRun run = RunPlayerCommand(command);
    const std::string& output = run.output;
    PNGFile png;
    const bool read = ReadPNG(shot, png);
    std::filesystem::remove(shot);
    ASSERT_EQ(run.exitStatus, 0) << command << "\n" << output;
    ASSERT_TRUE(read) << command << "\n" << output;
    ASSERT_EQ(CountOf(output, "Overlay label: "), 1u) << "laid out once\n" << output;
    const size_t at = output.find("Overlay label: ");
    int glyphs = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "Overlay label: %d glyphs in (%f, %f) - (%f, %f)", &glyphs, &x0, &y0, &x1, &y1), 5)
        << output;
    EXPECT_EQ(glyphs, 6) << "five letters and the end's quad";
    // Canvas units are pixels from the screen's centre, y up. At this size
    // nothing else is drawn near the label.
    const int left = int(std::floor(x0 + 320.0f)), right = int(std::ceil(x1 + 320.0f));
    const int top = int(std::floor(240.0f - y1)), bottom = int(std::ceil(240.0f - y0));
    ASSERT_TRUE(left > 8 && right < 632 && top > 8 && bottom < 472 && right - left > 20 && bottom - top > 8)
        << left << " " << top << " " << right << " " << bottom;
    int inkInside = 0, inkOutside = 0;
    for (int y = top - 8; y <= bottom + 8; ++y)
    {
        for (int x = left - 8; x <= right + 8; ++x)
        {
            if (LargestDifferenceFromClear(png, x, y) <= 40)
                continue;
            const bool inside = x >= left - 1 && x <= right + 1 && y >= top - 1 && y <= bottom + 1;
            ++(inside ? inkInside : inkOutside);
        }
    }
    EXPECT_GT(inkInside, 40) << "no label drawn";
    EXPECT_EQ(inkOutside, 0) << "ink outside the label's vertex bounds";
}
}
