#pragma once
// CPU mip-chain generation for uncompressed images and the copy of 4x4-block
// compressed images into larger block-aligned storage.
#include <cstddef>
#include <cstdint>

#include "Runtime/Textures/TextureFormat.h"

// data holds the whole chain (levels after each other, slices within a level);
// level 0 is read, every further level written. Uncompressed formats only.
void CreateMipMaps(uint8_t* data, int width, int height, int depth, TextureFormat format);

// Copies a 4x4-block image into a destination at least as many blocks wide
// and tall. With clearRest, the destination bytes the copy does not reach are
// zeroed. False, writing nothing, when either side holds fewer bytes than its
// whole blocks, or the destination has fewer blocks per row or rows of blocks.
bool CopyCompressedImageBlocks(TextureFormat format, const uint8_t* source, size_t sourceBytes, int sourceWidth, int sourceHeight,
                               uint8_t* destination, size_t destinationBytes, int destinationWidth, int destinationHeight,
                               bool clearRest);
