#pragma once
// Field-by-field writing and reading of the threaded device's commands over a
// CommandStreamBuffer. Every field is its own reservation of a multiple of 4
// bytes; "A8" fields first round the position up to a multiple of 8. Both
// sides reserve the same sizes in the same order, so a ring wraps at the same
// places for the writer and the reader.
#include <cstdint>
#include <cstring>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Threads/CommandStreamBuffer.h"

namespace ThreadedStream
{
enum
{
    kChunkSize = 4096,
};

template<class T>
inline void Put(CommandStreamBuffer& stream, const T& value)
{
    stream.WriteValueType(value, 4);
}

template<class T>
inline void PutA8(CommandStreamBuffer& stream, const T& value)
{
    stream.WriteValueType(value, 8);
}

// A flag in the first byte of a 4-byte field; the other bytes are zero.
inline void PutFlag(CommandStreamBuffer& stream, bool flag) { Put<uint32_t>(stream, flag ? 1u : 0u); }

template<class T>
inline T Get(CommandStreamBuffer& stream)
{
    return stream.ReadValueType<T>(4);
}

template<class T>
inline T GetA8(CommandStreamBuffer& stream)
{
    return stream.ReadValueType<T>(8);
}

inline bool GetFlag(CommandStreamBuffer& stream) { return (Get<uint32_t>(stream) & 0xFFu) != 0; }

// Copies n bytes padded to 4 as one field (nothing for n = 0).
void PutBytes(CommandStreamBuffer& stream, const void* data, uint32_t size);
// The bytes of such a field in place; null for size 0.
const void* GetBytes(CommandStreamBuffer& stream, uint32_t size);

// Data blocks. By pointer: an A8 pointer the writer keeps alive. Chunked:
// blocks above half the buffer outside display-list recording, in pieces of
// at most 4096 bytes each published at once. Inline otherwise, after
// publishing what precedes it. The writer submits afterwards.
void WriteDataBlock(CommandStreamBuffer& stream, const void* data, uint32_t size, bool byPointer, bool recordingList);
// Always in pieces, whatever the size.
void WriteChunkedBlock(CommandStreamBuffer& stream, const void* data, uint32_t size);

// The reader's side: the chunked form lands in scratch; the inline form is
// read in place (valid until the read position is next published).
const void* ReadDataBlock(CommandStreamBuffer& stream, uint32_t size, bool byPointer, bool playingList,
                          dynamic_array<uint8_t, kMemGfxThread>& scratch);
const void* ReadChunkedBlock(CommandStreamBuffer& stream, uint32_t size, dynamic_array<uint8_t, kMemGfxThread>& scratch);
// True when the block of that size travels chunked.
inline bool IsChunkedBlock(const CommandStreamBuffer& stream, uint32_t size, bool inList)
{
    return !inList && size > stream.GetHalfSize();
}
}
