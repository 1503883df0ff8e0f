// The player's frames of the sample scene: the checker sprite and the swaying
// strand are drawn over the camera's clear colour (the whole player is run on the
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

TEST(PlayerSampleFrame, SpriteAndStrandAreDrawnOverTheClearColour)
{
    const std::string shot = (std::filesystem::temp_directory_path() /
                              ("PlayerSampleFrame-" + std::to_string(getpid()) + ".png"))
                                 .string();
    const std::string command = std::string("'") + VELMO_PLAYER_PATH + "' -dataFolder '" + VELMO_SAMPLE_DATA_PATH +
                                "' -frames 3 -screenSize 320x240 -screenshot '" + shot + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    PNGFile png;
    ASSERT_TRUE(ReadPNG(shot, png)) << shot;
    std::filesystem::remove(shot);
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 240);

    // Away from both renderers: the clear colour.
    EXPECT_LE(LargestDifferenceFromClear(png, 300, 220), 2);
    // The sprite stands in the middle: a 8x8 checker of one unit five units
    // away, so its middle rows hold both checker colours.
    int spriteFar = 0;
    for (int x = 140; x <= 180; ++x)
        spriteFar = std::max(spriteFar, LargestDifferenceFromClear(png, x, 130));
    EXPECT_GT(spriteFar, 60) << "no sprite at the screen's middle";
    // The strand: a narrow upright band left of the sprite, above the middle.
    int strandFar = 0;
    for (int x = 80; x <= 110; ++x)
        strandFar = std::max(strandFar, LargestDifferenceFromClear(png, x, 60));
    EXPECT_GT(strandFar, 30) << "no strand left of the sprite";
}

// The mean column of the strand's pixels on a row left of the sprite; -1
// when the row holds none.
double StrandColumn(const PNGFile& png, int y)
{
    double sum = 0;
    int count = 0;
    for (int x = 20; x < 135; ++x)
        if (LargestDifferenceFromClear(png, x, y) > 30)
            sum += x, ++count;
    return count != 0 ? sum / count : -1.0;
}

// The strand's behaviour turns its bones each frame and the renderer skins
// the mesh to them: later in the sway (frame 15, three degrees a bone
// against under one at frame 3) the strand bends further left, more the
// higher up, its foot stays, and the sprite beside it does not change.
TEST(PlayerSampleFrame, StrandBendsWithItsBonesFromFrameToFrame)
{
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("PlayerSampleFrameSway-" + std::to_string(getpid()) + ".png"))
                                 .string();
    const std::string command = std::string("'") + VELMO_PLAYER_PATH + "' -dataFolder '" + VELMO_SAMPLE_DATA_PATH +
                                "' -frames 15 -screenSize 320x240 -screenshot '" + base +
                                "' -screenshotFrames 3,15 -captureFramerate 30 > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    PNGFile early, late;
    const std::string stem = base.substr(0, base.size() - 4);
    const bool read = ReadPNG(stem + "-3.png", early) && ReadPNG(stem + "-15.png", late);
    for (const char* suffix : {"", "-3", "-15"})
        std::filesystem::remove(stem + suffix + ".png");
    ASSERT_TRUE(read) << stem;
    ASSERT_EQ(early.width, late.width);
    ASSERT_EQ(early.height, late.height);

    // Rows from the strand's foot (just below the middle) to the top edge.
    const double footEarly = StrandColumn(early, 135), footLate = StrandColumn(late, 135);
    const double highEarly = StrandColumn(early, 2), highLate = StrandColumn(late, 2);
    ASSERT_GE(footEarly, 0);
    ASSERT_GE(highEarly, 0);
    ASSERT_GE(highLate, 0);
    EXPECT_NEAR(footLate, footEarly, 1.0) << "the foot moved";
    EXPECT_LT(highLate, highEarly - 3.0) << "the strand's top did not bend further left";
    EXPECT_LT(highEarly, footEarly) << "the strand leans right already at frame 3";

    int spriteChange = 0;
    for (int y = 100; y <= 160; ++y)
        for (int x = 140; x <= 180; ++x)
            for (int c = 0; c < 3; ++c)
                spriteChange = std::max(spriteChange, std::abs(int(early.At(x, y)[c]) - int(late.At(x, y)[c])));
    EXPECT_LE(spriteChange, 2) << "the sprite changed between the frames";
}

// The leftmost column of the strand's pixels over its rows (left of the
// sprite, foot to top edge); -1 when there are none.
int StrandLeftmostColumn(const PNGFile& png)
{
    for (int x = 0; x < 135; ++x)
        for (int y = 0; y <= 135; ++y)
            if (LargestDifferenceFromClear(png, x, y) > 30)
                return x;
    return -1;
}

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// The sample touch script's tap at frame 10 (alone here) clicks the salon
// menu's button, which relays to the strand's tap relay, whose stored event
// calls the sway's SetAmplitude with its stored 2: at frame 15 the strand's
// tip swings further left than in the same run without the tap, and the
// listener ran once.
TEST(PlayerSampleFrame, SampleTapRelaysItsStoredEventToTheStrandsSway)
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
    int leftmost[2] = {-1, -1};
    std::string outputs[2];
    for (int tapped = 0; tapped < 2; ++tapped)
    {
        const std::string shot = (std::filesystem::temp_directory_path() /
                                  ("PlayerSampleTap-" + std::to_string(getpid()) + "-" + std::to_string(tapped) + ".png"))
                                     .string();
        const std::string command = std::string("'") + VELMO_PLAYER_PATH + "' -dataFolder '" + VELMO_SAMPLE_DATA_PATH +
                                    "' -frames 15 -screenSize 320x240 -captureFramerate 30 -screenshot '" + shot + "'" +
                                    (tapped != 0 ? " -touchScript '" + touches.string() + "'" : std::string()) + " 2>&1";
        outputs[tapped] = RunPlayerCommand(command);
        PNGFile png;
        const bool read = ReadPNG(shot, png);
        std::filesystem::remove(shot);
        ASSERT_TRUE(read) << command << "\n" << outputs[tapped];
        leftmost[tapped] = StrandLeftmostColumn(png);
        ASSERT_GE(leftmost[tapped], 0) << "no strand, tapped " << tapped;
    }
    std::filesystem::remove(touches);
    EXPECT_LT(leftmost[1], leftmost[0] - 3) << "the tapped strand does not swing further left";
    EXPECT_EQ(CountOf(outputs[1], "Strand sway amplitude 2"), 1u) << outputs[1];
    EXPECT_EQ(CountOf(outputs[0], "Strand sway amplitude"), 0u) << outputs[0];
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
    const std::string output = RunPlayerCommand(command);
    PNGFile png;
    const bool read = ReadPNG(shot, png);
    std::filesystem::remove(shot);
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
