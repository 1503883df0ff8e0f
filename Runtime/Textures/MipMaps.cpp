/*
 * Builds each mip level from the one before it, and copies 4x4-block images into larger storage,
 * all on the CPU. CreateMipMaps walks one packed buffer, using the level just written as the
 * source of the next, and leaves the filtering to ImageReference::BlitImage.
 * CopyCompressedImageBlocks counts in blocks instead of pixels and checks the sizes before its
 * first write.
 */
#include "Runtime/Textures/MipMaps.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Textures/Image.h"

void CreateMipMaps(uint8_t* data, int width, int height, int depth, TextureFormat format)
{
    const int levels = CalculateMipMapCount(width, height, depth);
    const int bpp = GetTextureFormatBytesPerPixel(format);
    if (levels <= 1 || bpp == 0 || data == nullptr)
        return;
    uint8_t* slice = nullptr;
    int w = width, h = height, d = depth;
    uint8_t* level = data;
    for (int i = 0; i < levels - 1; ++i)
    {
        // Halving rounds down and stops at 1, so 5x3x1 gives 2x1x1. With an odd depth the last
        // slice feeds nothing: depth 3 gives 1, made from slices 0 and 1.
        const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1), nd = std::max(d / 2, 1);
        const size_t sliceBytes = size_t(w) * h * bpp;
        const size_t nextSliceBytes = size_t(nw) * nh * bpp;
        uint8_t* next = level + sliceBytes * d;
        if (d < 2)
        {
            ImageReference source(w, h, w * bpp, format, level);
            ImageReference destination(nw, nh, nw * bpp, format, next);
            destination.BlitImage(source, kBlitBilinear);
        }
        else
        {
            // Two slices blitted, then averaged byte by byte (exact for 8-bit channels).
            if (slice == nullptr)
                slice = static_cast<uint8_t*>(VELMO_MALLOC(kMemTempAlloc, size_t(bpp) + nextSliceBytes));
            // The temporary slice is allocated at the first level that has depth and then reused;
            // this works because the slices of later levels are never larger.
            ImageReference temp(nw, nh, nw * bpp, format, slice);
            for (int k = 0; k < nd; ++k)
            {
                uint8_t* target = next + nextSliceBytes * k;
                ImageReference even(w, h, w * bpp, format, level + sliceBytes * (2 * k));
                ImageReference odd(w, h, w * bpp, format, level + sliceBytes * (2 * k + 1));
                ImageReference destination(nw, nh, nw * bpp, format, target);
                destination.BlitImage(even, kBlitBilinear);
                temp.BlitImage(odd, kBlitBilinear);
                // The sum is formed as int, so 255 and 254 give 509 and then 254, rounded down,
                // without wrapping at 8 bits.
                for (size_t b = 0; b < nextSliceBytes; ++b)
                    target[b] = uint8_t((slice[b] + target[b]) >> 1);
            }
        }
        level = next;
        w = nw;
        h = nh;
        d = nd;
    }
    if (slice != nullptr)
        VELMO_FREE(kMemTempAlloc, slice);
}

bool CopyCompressedImageBlocks(TextureFormat format, const uint8_t* source, size_t sourceBytes, int sourceWidth, int sourceHeight,
                               uint8_t* destination, size_t destinationBytes, int destinationWidth, int destinationHeight,
                               bool clearRest)
{
    if (source == nullptr || destination == nullptr || sourceWidth <= 0 || sourceHeight <= 0)
        return false;
    const size_t blockBytes = (format == 10 || format == 34 || format == 35 || format == 41 || format == 42 || format == 45 || format == 46) ? 8 : 16;
    // Partial blocks count as whole ones: a width of 5 takes (5 + 3) / 4 = 2 blocks.
    const size_t sourceBlocksX = size_t(sourceWidth + 3) / 4, sourceRows = size_t(sourceHeight + 3) / 4;
    // A negative destination size becomes 0 blocks and then fails the check below, since the
    // source has at least one block each way.
    const size_t destinationBlocksX = size_t(std::max(destinationWidth, 0) + 3) / 4;
    const size_t destinationRows = size_t(std::max(destinationHeight, 0) + 3) / 4;
    const size_t sourceRowBytes = blockBytes * sourceBlocksX;
    const size_t destinationRowBytes = blockBytes * destinationBlocksX;
    if (destinationBlocksX < sourceBlocksX || destinationRows < sourceRows || sourceBytes < sourceRowBytes * sourceRows ||
        destinationBytes < destinationRowBytes * destinationRows)
        return false;
    for (size_t row = 0; row < sourceRows; ++row)
    {
        uint8_t* out = destination + row * destinationRowBytes;
        // Rows are copied one by one because the two sides may differ in row length.
        std::memcpy(out, source + row * sourceRowBytes, sourceRowBytes);
        if (clearRest)
            std::memset(out + sourceRowBytes, 0, destinationRowBytes - sourceRowBytes);
    }
    if (clearRest)
        std::memset(destination + sourceRows * destinationRowBytes, 0, (destinationRows - sourceRows) * destinationRowBytes);
    return true;
}
