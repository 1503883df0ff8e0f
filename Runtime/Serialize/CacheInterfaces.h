#pragma once
// The block caches under the cached reader and writer. A cache hands out one
// fixed-size block of memory at a time; every block but the last has the
// cache's block size.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

class CacheReaderBase
{
public:
    virtual ~CacheReaderBase() {}
    // Copies size bytes at absolute position straight into buffer, bypassing the blocks.
    virtual void ReadUncached(void* buffer, uint64_t position, uint64_t size) = 0;
    // Makes block index readable: [*outBegin, *outEnd). A block past the data is empty.
    virtual void LockBlock(int32_t index, uint8_t** outBegin, uint8_t** outEnd) = 0;
    virtual void UnlockBlock(int32_t index) = 0;
    virtual uint64_t GetBlockSize() const = 0;
    // The path or name shown in messages.
    virtual core_string GetPath() const = 0;
    // Number of readable bytes.
    virtual uint64_t GetLength() const = 0;
    // The whole data when it is one piece of memory; the base logs and answers null.
    virtual const void* GetAddressOfMemory();
};

class CacheWriterBase
{
public:
    virtual ~CacheWriterBase() {}
    // Told the final number of bytes written.
    virtual bool FinishWriting(uint64_t size) = 0;
    // Makes block index writable, creating it when needed.
    virtual void LockBlock(int32_t index, uint8_t** outBegin, uint8_t** outEnd) = 0;
    virtual void UnlockBlock(int32_t index) = 0;
    virtual uint64_t GetBlockSize() const = 0;
    virtual core_string GetPath() const = 0;
    // Bytes written.
    virtual uint64_t GetLength() const = 0;
    virtual void* GetAddressOfMemory();
};
