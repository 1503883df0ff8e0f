#pragma once
// Golden-frame comparison: a frame the player wrote against its reference
// PNG, every channel of every pixel within a tolerance. A failed comparison
// can leave a difference image (black where within tolerance, red scaled by
// the difference elsewhere). Nothing passes by absence: a missing or
// unreadable file and a size or format mismatch fail with their own message.
#include <cstdint>
#include <string>
#include <vector>

struct GoldenImage
{
    int width = 0;
    int height = 0;
    int channels = 0;          // 3 (RGB) or 4 (RGBA), as stored
    std::vector<uint8_t> rgba; // 4 bytes a pixel, top row first
};

// False with a message naming the path when the file is missing or no PNG.
bool ReadGoldenPNG(const std::string& path, GoldenImage& out, std::string& error);
// RGBA, top row first.
bool WriteGoldenPNG(const std::string& path, const GoldenImage& image, std::string& error);

struct GoldenComparison
{
    bool passed = false;
    std::string message;
    int pixelsOver = 0;
    int largest = 0; // largest channel difference
    int firstX = -1, firstY = -1; // first pixel over, row by row from the top
};

// Two readable images of one size and format: the comparison and the
// difference image (RGBA) of every pixel.
GoldenComparison CompareGoldenImages(const GoldenImage& reference, const GoldenImage& frame, int tolerance,
                                     GoldenImage& difference);

// differencePath: where a failed comparison of two readable images of one
// size writes its difference image; empty for none.
GoldenComparison CompareGoldenFrames(const std::string& referencePath, const std::string& framePath, int tolerance,
                                     const std::string& differencePath);
