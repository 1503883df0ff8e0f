#pragma once
// The pixel blitter behind ImageReference::BlitImage: row copies, per-pair
// format conversion of the integer and float formats, scaling, and the
// channel-masked clear.
#include <cstdint>

#include "Runtime/Textures/Image.h"

// Arguments of one row routine. Conversions use destination, source and
// count; scaling also the 16.16 fixed-point x start and step, and bilinear
// scaling the next source row and the 16-bit y fraction.
struct BlitRowJob
{
    uint8_t* destination;
    const uint8_t* source;
    const uint8_t* nextSource;
    int count;
    uint32_t xStart;
    uint32_t xStep;
    uint32_t yFraction;
    int sourceWidth; // scaling: reads past the last source pixel are clamped to it
};
typedef void (*BlitRowFunc)(const BlitRowJob& job);

// Direct: one routine. Two-stage: source into the row buffer as ARGB32, then
// the buffer into the destination. The buffer belongs to one blit.
struct PixelConverter
{
    bool twoStage = false;
    BlitRowFunc first = nullptr;
    BlitRowFunc second = nullptr;
    uint8_t* rowBuffer = nullptr;
    int capacity = 0;
    int intermediateBytes = 4;

    PixelConverter() = default;
    PixelConverter(const PixelConverter&) = delete;
    PixelConverter& operator=(const PixelConverter&) = delete;
    ~PixelConverter();
    bool IsValid() const { return first != nullptr && (!twoStage || second != nullptr); }
};

bool IsIntegerConvertibleFormat(TextureFormat format);
bool IsFloatGroupFormat(TextureFormat format);

// Integer pairs; an invalid converter for formats outside the group.
void GetPixelConverter(TextureFormat source, TextureFormat destination, PixelConverter& out);
// Two different members of the float group.
void GetFloatPixelConverter(TextureFormat source, TextureFormat destination, PixelConverter& out);
void RunPixelConverter(PixelConverter& converter, const BlitRowJob& job);
void ConvertImageRows(const ImageReference& destination, const ImageReference& source, PixelConverter& converter);
void ConvertIntegerToFloatImage(const ImageReference& source, const ImageReference& destination);
void ConvertFloatToIntegerImage(const ImageReference& source, const ImageReference& destination);

// Modes 0 to 2 of ImageReference::BlitImage.
void BlitImagePixels(const ImageReference& source, const ImageReference& destination, ImageBlitMode mode);
// Mode 3: working-format choice and filtered resampling.
void BlitImageHighQuality(const ImageReference& source, const ImageReference& destination);
// Filtered resampling between two images of the same format; false when refused.
bool ResampleImageHighQuality(const ImageReference& source, const ImageReference& destination);
// Bilinear scaling between two images of the same 16-byte float format;
// logs and writes nothing otherwise. False when refused.
bool BilinearBlitFloat(const ImageReference& source, const ImageReference& destination);

