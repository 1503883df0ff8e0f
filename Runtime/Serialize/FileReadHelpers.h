#pragma once
// 64-bit read helpers of the cached reader for files of the other byte order.
// Positioned reads are CachedReader::ReadUInt64At itself.
#include <cstdint>

#include "Runtime/Serialize/CachedReader.h"

// Reads 8 bytes at the cursor (fast path inside the block, the slow path
// across it) and stores them in reverse order: the most significant byte of
// the value is the first byte read.
inline void ReadUInt64Swapped(CachedReader& reader, uint64_t& value)
{
    uint64_t raw = 0;
    reader.Read(raw);
    value = __builtin_bswap64(raw);
}
