/*
 * Grows the covered pixels of an image into the empty ones around them, then shrinks it by
 * averaging. DilateAndDownsampleAlbedo checks the sizes and copies the source into one of two
 * scratch images. DilatePass then alternates between the two, and HalveInPlace reduces the newest
 * one before it is copied out. Dilation has to come first: halving averages all four channels
 * without weighing by alpha, so empty pixels would darken chart borders.
 */
#include "Runtime/RealtimeGI/GIAlbedo.h"

#include <cstring>
#include <memory>
#include <utility>

#include "Runtime/RealtimeGI/GIDataFiles.h"

namespace
{
// Scratch images of at most this many pixels live on the stack.
const size_t kStackPixelLimit = 124;

// One pass from `from` into `to`: covered pixels copy, uncovered ones take
// the alpha-weighted mean of their covered neighbours (of their chart), or
// keep what `to` held when there is none.
void DilatePass(const uint8_t* from, uint8_t* to, int32_t w, int32_t h, const uint32_t* charts)
{
    for (int32_t y = 0; y < h; ++y)
    {
        const int32_t y0 = y > 0 ? y - 1 : y, y1 = y + 1 < h ? y + 1 : y;
        for (int32_t x = 0; x < w; ++x)
        {
            const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
            if (from[at + 3] != 0)
            {
                std::memcpy(to + at, from + at, 4);
                continue;
            }
            const int32_t x0 = x > 0 ? x - 1 : x, x1 = x + 1 < w ? x + 1 : x;
            const uint32_t chart = charts != nullptr ? charts[size_t(y) * size_t(w) + size_t(x)] : 0;
            float sum[3] = {0, 0, 0};
            float alpha = 0;
            int n = 0;
            for (int32_t ny = y0; ny <= y1; ++ny)
            {
                for (int32_t nx = x0; nx <= x1; ++nx)
                {
                    const size_t index = size_t(ny) * size_t(w) + size_t(nx);
                    const uint8_t* p = from + index * 4;
                    // The centre pixel needs no special case: its own alpha is 0 here, so it is
                    // skipped too.
                    if (p[3] == 0 || (charts != nullptr && charts[index] != chart))
                        continue;
                    // Red 255 at alpha 255 beside red 0 at alpha 85 gives 1 / 1.333 = 0.75, stored
                    // as 191, while the new alpha is the plain mean, 170.
                    const float a = float(p[3]) / 255.0f;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += float(p[c]) / 255.0f * a;
                    alpha += a;
                    ++n;
                }
            }
            if (n == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                to[at + size_t(c)] = uint8_t(sum[c] / alpha * 255.0f);
            to[at + 3] = uint8_t(alpha / float(n) * 255.0f);
        }
    }
}

// Working in place is possible because the packed write position y * hw + x never runs ahead of
// the block being read at 2y * w + 2x. An odd last row or column is dropped (width 5 becomes 2),
// and means are cut: 255, 255, 0, 0 gives 510 >> 2 = 127.
void HalveInPlace(uint8_t* image, int32_t& w, int32_t& h)
{
    const int32_t hw = w / 2, hh = h / 2;
    for (int32_t y = 0; y < hh; ++y)
    {
        for (int32_t x = 0; x < hw; ++x)
        {
            const uint8_t* a = image + (size_t(2 * y) * size_t(w) + size_t(2 * x)) * 4;
            const uint8_t* b = a + size_t(w) * 4;
            uint8_t* out = image + (size_t(y) * size_t(hw) + size_t(x)) * 4;
            for (int c = 0; c < 4; ++c)
                out[c] = uint8_t((unsigned(a[c]) + a[4 + c] + b[c] + b[4 + c]) >> 2);
        }
    }
    w = hw;
    h = hh;
}

uint8_t* Align16(uint8_t* p)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
}
} // namespace

bool DilateAndDownsampleAlbedo(const uint8_t* image, int32_t width, int32_t height, int32_t levels, int32_t passes,
                               uint8_t* destination, const ChartIndexMap* chartMap)
{
    // The limit on levels is tested before the shifts, because shifting an int by its width or
    // more is undefined. An 8 x 2 image with two levels is refused, as 2 >> 2 is 0.
    if (image == nullptr || destination == nullptr || width <= 0 || height <= 0 || levels < 0 || passes < 0 || levels > 30 ||
        (width >> levels) == 0 || (height >> levels) == 0)
        return false;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    // A map of another size is ignored rather than refused, and filling then crosses chart
    // borders.
    const uint32_t* charts = chartMap != nullptr && chartMap->values != nullptr && chartMap->width == width && chartMap->height == height
                                 ? chartMap->values
                                 : nullptr;
    // Both scratch images from one 16-byte aligned block; small ones on the stack.
    alignas(16) uint8_t stackBlock[kStackPixelLimit * 8];
    std::unique_ptr<uint8_t[]> heapBlock;
    uint8_t* base = stackBlock;
    if (size_t(width) * size_t(height) > kStackPixelLimit)
    {
        // The 15 spare bytes leave room to move the base up to the next 16-byte boundary.
        heapBlock.reset(new uint8_t[bytes * 2 + 15]);
        base = Align16(heapBlock.get());
    }
    uint8_t* images[2] = {base, base + bytes};
    // The first takes the image; the second starts zeroed (a pixel with no
    // covered neighbour keeps what its destination held).
    std::memset(images[1], 0, bytes);
    std::memcpy(images[0], image, bytes);
    for (int32_t pass = 0; pass < passes; ++pass)
    {
        DilatePass(images[0], images[1], width, height, charts);
        // After the swap images[0] is the newest result, so zero passes simply leave the source
        // copy there.
        std::swap(images[0], images[1]);
    }
    int32_t w = width, h = height;
    for (int32_t level = 0; level < levels; ++level)
        HalveInPlace(images[0], w, h);
    std::memcpy(destination, images[0], size_t(w) * size_t(h) * 4);
    return true;
}
