/*
 * Moves blocks of bytes through the command stream in one of three forms: a bare pointer, a series
 * of chunks, or the bytes inline. The functions here put neither the size nor the chosen form into
 * the stream, so the reader has to pass the same size, pointer flag and list flag as the writer,
 * or the two sides lose step.
 */
#include "Runtime/GraphicsBackends/Threaded/ThreadedStreamIO.h"

namespace ThreadedStream
{
void PutBytes(CommandStreamBuffer& stream, const void* data, uint32_t size)
{
    if (size == 0)
        return;
    void* destination = stream.GetWriteDataPointer(size, 4);
    if (destination == nullptr)
        return;
    std::memcpy(destination, data, size);
    // Zeroes the tail up to the next multiple of 4: for size 5, padded is 8 and 3 bytes are
    // cleared.
    const uint32_t padded = (size + 3u) & ~3u;
    if (padded != size)
        std::memset(static_cast<uint8_t*>(destination) + size, 0, padded - size);
}

const void* GetBytes(CommandStreamBuffer& stream, uint32_t size)
{
    return size == 0 ? nullptr : stream.GetReadDataPointer(size, 4);
}

void WriteDataBlock(CommandStreamBuffer& stream, const void* data, uint32_t size, bool byPointer, bool recordingList)
{
    if (byPointer)
    {
        PutA8<const void*>(stream, data);
        stream.SubmitWrite();
        return;
    }
    if (IsChunkedBlock(stream, size, recordingList))
    {
        stream.WriteChunked(data, size, 4, kChunkSize);
        return;
    }
    stream.SubmitWrite();
    PutBytes(stream, data, size);
    stream.SubmitWrite();
}

void WriteChunkedBlock(CommandStreamBuffer& stream, const void* data, uint32_t size)
{
    stream.WriteChunked(data, size, 4, kChunkSize);
}

const void* ReadChunkedBlock(CommandStreamBuffer& stream, uint32_t size, dynamic_array<uint8_t, kMemGfxThread>& scratch)
{
    scratch.resize(size);
    stream.ReadChunked(scratch.data(), size, 4, kChunkSize);
    return scratch.data();
}

const void* ReadDataBlock(CommandStreamBuffer& stream, uint32_t size, bool byPointer, bool playingList,
                          dynamic_array<uint8_t, kMemGfxThread>& scratch)
{
    if (byPointer)
    {
        const void* pointer = GetA8<const void*>(stream);
        stream.ReleaseRead();
        return pointer;
    }
    if (IsChunkedBlock(stream, size, playingList))
        return ReadChunkedBlock(stream, size, scratch);
    // Released before the bytes are fetched, since the returned pointer leads into the stream;
    // releasing afterwards would give that space back while the caller still reads it.
    stream.ReleaseRead();
    return GetBytes(stream, size);
}
}
