#pragma once
// Compression interfaces: the only way engine code compresses or decompresses
// data. Implementations are made by number (CompressionType, the value stored
// in archive block flags) through CreateCompressor and CreateDecompressor.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/MemoryManager.h"

// Stored in bits 0-5 of archive header and block flags; the numbers are part of
// the file format.
enum CompressionType : uint32_t
{
    kCompressionNone = 0,
    kCompressionLzma = 1,   // 5 property bytes, then the raw LZMA stream
    kCompressionLz4 = 2,    // one LZ4 block
    kCompressionLz4HC = 3,  // LZ4 block from the high-compression encoder; decoded like kCompressionLz4
    kCompressionTypeMask = 0x3F,
};

// Opaque per-stream state handed out by CreateStream; owned by the caller until
// the matching DestroyStream. One codec object may serve any number of states.
typedef void* CompressionStream;

class ICompressor
{
public:
    virtual ~ICompressor() {}

    virtual CompressionType GetCompressionType() const = 0;
    // Worst-case output size for an input of the given size; 0 when the input
    // is too large for the codec.
    virtual size_t GetMaxCompressedSize(size_t sourceSize) const = 0;
    // *destinationSize: room in, bytes written out. False when the output does
    // not fit or the codec refuses the sizes; never writes past the room.
    virtual bool Compress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize, uint32_t level) = 0;

    // Makes (*stream null) or renews a stream state. False when the codec has no stream mode.
    virtual bool CreateStream(CompressionStream* stream, uint32_t level) = 0;
    virtual void DestroyStream(CompressionStream stream) = 0;
    // *sourceSize: available in, consumed out; *destinationSize: room in, written out.
    virtual bool CompressStream(CompressionStream stream, const void* source, size_t* sourceSize,
                                void* destination, size_t* destinationSize, bool finish) = 0;
};

class IDecompressor
{
public:
    virtual ~IDecompressor() {}

    virtual CompressionType GetCompressionType() const = 0;
    // *sourceSize: available in, consumed out (where the codec reports it);
    // *destinationSize: room in, bytes produced out.
    virtual bool Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize) = 0;

    // Makes a state when *stream is null, renews it otherwise. False when the
    // codec has no stream mode.
    virtual bool CreateStream(CompressionStream* stream) = 0;
    // Ends the state and frees it.
    virtual void DestroyStream(CompressionStream stream) = 0;
    // Decodes from source into destination. *sourceSize: available in,
    // consumed out; *destinationSize: room in, produced out. lastPiece tells the
    // codec that the stream must end within this destination.
    virtual bool DecompressStream(CompressionStream stream, const void* source, size_t* sourceSize,
                                  void* destination, size_t* destinationSize, bool lastPiece) = 0;
};

// Objects are allocated with the given label and freed there by the answer.
// Empty when the type has no implementation: compressors exist for LZ4 only,
// decompressors for LZMA, LZ4 and LZ4HC.
UniqueLabelledPtr<ICompressor> CreateCompressor(uint32_t type, MemoryLabel label);
UniqueLabelledPtr<IDecompressor> CreateDecompressor(uint32_t type, MemoryLabel label);
