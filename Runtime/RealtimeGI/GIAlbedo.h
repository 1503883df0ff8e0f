#pragma once
// The CPU half of the GI albedo and emission images: rendered at twice the
// system's output size, their uncovered pixels are filled from covered
// neighbours of the same chart, then halved.
#include <cstdint>
#include <vector>

#include "Runtime/Utilities/Hash128.h"

struct ChartIndexMap;

// Draws the meta pass of a system's renderers, laid out in the system's
// realtime-lightmap UVs, into an RGBA8 image of width x height (row 0 at
// v = 0, alpha marks covered pixels). pass 0 albedo, 1 emission; flags as
// the meta shaders read them (1 albedo, 2 emission, 4 extra emission).
// Answers false, logging why, when nothing could be drawn.
class IGIMetaPassRenderer
{
public:
    virtual ~IGIMetaPassRenderer() = default;
    virtual bool RenderMetaPassToImage(const Hash128& systemGuid, int32_t pass, int32_t width, int32_t height, int32_t flags,
                                       std::vector<uint8_t>& image) = 0;
};

// image: RGBA8, width x height, alpha marks covered pixels (read only).
// `passes` dilation passes, then `levels` 2 x 2 box reductions; the final
// (width >> levels) x (height >> levels) x 4 bytes go to destination. With a
// chart map of the image's size, a pixel is only filled from neighbours of
// its own chart. False for sizes that do not halve `levels` times.
bool DilateAndDownsampleAlbedo(const uint8_t* image, int32_t width, int32_t height, int32_t levels, int32_t passes,
                               uint8_t* destination, const ChartIndexMap* chartMap);
