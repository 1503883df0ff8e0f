// The player's frames of the sample scene: the checker sprite and the swaying
// strand are drawn over the camera's clear colour (the whole player is run on the
// sample data and its screen shot read back).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Classes/Tests/PNGTestReader.h"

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
}
