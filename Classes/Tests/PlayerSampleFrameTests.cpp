// The player's frame of the sample scene: the checker sprite and the strand
// are drawn over the camera's clear colour (the whole player is run on the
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
}
