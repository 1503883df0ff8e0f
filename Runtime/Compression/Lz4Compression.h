#pragma once
// The LZ4 block codec behind the compression interfaces; also used directly by
// caches that always store LZ4. No stream mode.
#include "Runtime/Compression/Compression.h"

class Lz4Compressor : public ICompressor
{
public:
    CompressionType GetCompressionType() const override { return kCompressionLz4; }
    // The library's compress bound: n + n / 255 + 16 up to 0x7E000000, 0 above.
    size_t GetMaxCompressedSize(size_t sourceSize) const override;
    // One limited-output block compression; the level is ignored.
    bool Compress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize, uint32_t level) override;

    bool CreateStream(CompressionStream*, uint32_t) override { return false; }
    void DestroyStream(CompressionStream) override {}
    bool CompressStream(CompressionStream, const void*, size_t*, void*, size_t*, bool) override { return false; }
};

class Lz4Decompressor : public IDecompressor
{
public:
    // Reports kCompressionLz4 also when made for kCompressionLz4HC.
    CompressionType GetCompressionType() const override { return kCompressionLz4; }
    // Safe block decompression. *sourceSize is left unchanged; *destinationSize
    // becomes the real output, which may be less than the room.
    bool Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize) override;

    bool CreateStream(CompressionStream*) override { return false; }
    void DestroyStream(CompressionStream) override {}
    bool DecompressStream(CompressionStream, const void*, size_t*, void*, size_t*, bool) override { return false; }
};
