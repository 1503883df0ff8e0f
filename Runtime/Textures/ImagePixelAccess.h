#pragma once
// CPU reads of image memory (data, width, height, format): single pixels,
// bilinear samples and rectangles, with clamp or repeat addressing; parts of
// compressed images are decoded through the software decoders. Rows of
// uncompressed formats are width x bytes per pixel long without gaps.
// dataSize is the number of bytes at data; reads needing more are refused.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Textures/TextureFormat.h"

class ImageReference;

// Decodes the pixel at `pixel` as 32-bit or float colour; logs the
// unsupported-format error and leaves `out` unchanged for other formats.
void UnpackPixelToColor32(const uint8_t* pixel, TextureFormat format, ColorRGBA32& out);
void UnpackPixelToColor(const uint8_t* pixel, TextureFormat format, ColorRGBAf& out);
// The pixel (x, y) of a view; white when the format is refused.
ColorRGBAf ReadImagePixel(const ImageReference& image, int x, int y);

ColorRGBAf GetImagePixel(const uint8_t* data, size_t dataSize, int width, int height, TextureFormat format, bool clamp, int x, int y);
ColorRGBAf SampleImageBilinear(const uint8_t* data, size_t dataSize, int width, int height, TextureFormat format, bool clamp,
                               float u, float v);
// Fills out[row x blockWidth + column] with pixel (x + column, y + row).
bool GetImagePixels(const uint8_t* data, size_t dataSize, int width, int height, TextureFormat format, int x, int y,
                    int blockWidth, int blockHeight, ColorRGBAf* out);

// A decoded RGBA32 part of a compressed image, from the temporary allocator.
struct DecodedRegion
{
    uint8_t* pixels = nullptr; // null when decoding failed
    int rowWidth = 0; // pixels per row
    int alignment = 0; // the block edge the region starts on (0 for PVRTC: the whole image)
    int startX = 0;
    int startY = 0;

    DecodedRegion() = default;
    DecodedRegion(const DecodedRegion&) = delete;
    DecodedRegion& operator=(const DecodedRegion&) = delete;
    ~DecodedRegion();
    const uint8_t* Pixel(int x, int y) const { return pixels + (size_t(y - startY) * rowWidth + size_t(x - startX)) * 4; }
};
// Decodes the blocks covering (x, y, width, height); PVRTC decodes the whole image.
void DecodeCompressedRegion(const uint8_t* data, size_t dataSize, int width, int height, TextureFormat format, int x, int y,
                            int regionWidth, int regionHeight, DecodedRegion& out);
