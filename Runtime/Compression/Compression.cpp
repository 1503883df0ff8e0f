#include "Runtime/Compression/Compression.h"

#include "Runtime/Compression/Lz4Compression.h"
#include "Runtime/Compression/LzmaDecompressor.h"

UniqueLabelledPtr<ICompressor> CreateCompressor(uint32_t type, MemoryLabel label)
{
    // There is no LZMA or high-compression LZ4 encoder: callers fall back to
    // storing such data uncompressed.
    if (type == kCompressionLz4)
        return MakeUniqueLabelled<Lz4Compressor>(label);
    return nullptr;
}

UniqueLabelledPtr<IDecompressor> CreateDecompressor(uint32_t type, MemoryLabel label)
{
    switch (type)
    {
        case kCompressionLzma:
            return MakeUniqueLabelled<LzmaDecompressor>(label);
        case kCompressionLz4:
        case kCompressionLz4HC:
            return MakeUniqueLabelled<Lz4Decompressor>(label);
        default:
            return nullptr;
    }
}
