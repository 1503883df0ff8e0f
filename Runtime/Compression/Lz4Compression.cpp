/*
 * Puts the LZ4 library's int-sized block calls behind size_t interfaces: sizes are checked before
 * each narrowing cast, and a library result of zero or less comes back as false with a reported
 * size of 0.
 */
#include "Runtime/Compression/Lz4Compression.h"

#include <lz4.h>

size_t Lz4Compressor::GetMaxCompressedSize(size_t sourceSize) const
{
    if (sourceSize > size_t(LZ4_MAX_INPUT_SIZE))
        return 0;
    return size_t(LZ4_compressBound(int(sourceSize)));
}

bool Lz4Compressor::Compress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize, uint32_t)
{
    // The library takes int sizes.
    if (destinationSize == nullptr || sourceSize >= 0x7FFFFFFF || *destinationSize >= 0x7FFFFFFF)
        return false;
    // The library returns 0 when the block does not fit in the room, so a tight buffer ends in
    // false instead of a partial block.
    int result = LZ4_compress_default(static_cast<const char*>(source), static_cast<char*>(destination),
                                      int(sourceSize), int(*destinationSize));
    *destinationSize = result > 0 ? size_t(result) : 0;
    return result > 0;
}

bool Lz4Decompressor::Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize)
{
    if (sourceSize == nullptr || destinationSize == nullptr || *sourceSize > 0x7FFFFFFE || *destinationSize > 0x7FFFFFFE)
        return false;
    // Malformed input or too little room gives a negative result.
    int result = LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination),
                                     int(*sourceSize), int(*destinationSize));
    *destinationSize = result > 0 ? size_t(result) : 0;
    return result > 0;
}
