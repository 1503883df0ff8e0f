#pragma once
// 128-bit hash value (all zero when constructed) and its text form.
#include <cstdint>
#include <cstring>

#include "Runtime/Allocator/StlAllocator.h"

struct Hash128
{
    union
    {
        uint8_t bytes[16];
        uint64_t u64[2];
        uint32_t u32[4];
    } hashData;

    Hash128() { std::memset(&hashData, 0, sizeof(hashData)); }
    Hash128(uint64_t a, uint64_t b) { hashData.u64[0] = a; hashData.u64[1] = b; }
    bool IsValid() const { return hashData.u64[0] != 0 || hashData.u64[1] != 0; }
    bool operator==(const Hash128& o) const { return hashData.u64[0] == o.hashData.u64[0] && hashData.u64[1] == o.hashData.u64[1]; }
    bool operator!=(const Hash128& o) const { return !(*this == o); }
    bool operator<(const Hash128& o) const
    {
        return hashData.u64[0] != o.hashData.u64[0] ? hashData.u64[0] < o.hashData.u64[0] : hashData.u64[1] < o.hashData.u64[1];
    }
};

// 32 lower-case hex digits, two per byte, bytes in memory order.
core_string Hash128ToString(const Hash128& hash);
