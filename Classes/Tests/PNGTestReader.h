#pragma once
// Reads the PNG files the player and the display surfaces write, for tests.
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct PNGFile
{
    int width = 0, height = 0, colorType = -1;
    std::vector<uint8_t> rows; // top row first, 3 or 4 bytes a pixel
    int Channels() const { return colorType == PNG_COLOR_TYPE_RGB ? 3 : 4; }
    const uint8_t* At(int x, int yFromTop) const { return rows.data() + (size_t(yFromTop) * width + x) * Channels(); }
};

// False when the file cannot be opened or is no PNG.
bool ReadPNG(const std::string& path, PNGFile& out);
