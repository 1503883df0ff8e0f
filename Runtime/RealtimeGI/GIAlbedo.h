#pragma once
// The CPU half of the GI albedo and emission images: rendered at twice the
// system's output size, their uncovered pixels are filled from covered
// neighbours of the same chart, then halved.
#include <cstdint>

struct ChartIndexMap;

// image: RGBA8, width x height, alpha marks covered pixels (read only).
// `passes` dilation passes, then `levels` 2 x 2 box reductions; the final
// (width >> levels) x (height >> levels) x 4 bytes go to destination. With a
// chart map of the image's size, a pixel is only filled from neighbours of
// its own chart. False for sizes that do not halve `levels` times.
bool DilateAndDownsampleAlbedo(const uint8_t* image, int32_t width, int32_t height, int32_t levels, int32_t passes,
                               uint8_t* destination, const ChartIndexMap* chartMap);
