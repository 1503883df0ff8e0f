#pragma once
// LZMA decoder over the LZMA SDK. Data is 5 property bytes followed by the raw
// LZMA stream, with or without an end mark.
#include "Runtime/Compression/Compression.h"

class LzmaDecompressor : public IDecompressor
{
public:
    CompressionType GetCompressionType() const override { return kCompressionLzma; }
    // One-shot decode that may stop at the end of the room without an end mark.
    // *sourceSize becomes the bytes consumed including the 5 property bytes.
    bool Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize) override;

    bool CreateStream(CompressionStream* stream) override;
    void DestroyStream(CompressionStream stream) override;
    // The first call of a fresh state takes the 5 property bytes from the
    // start of the source (fewer than 5 fail).
    bool DecompressStream(CompressionStream stream, const void* source, size_t* sourceSize,
                          void* destination, size_t* destinationSize, bool lastPiece) override;
};
