#pragma once
// 16-byte identifier, read as four 32-bit words in memory order.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

struct GUID
{
    uint32_t data[4] = {0, 0, 0, 0};

    bool IsValid() const { return (data[0] | data[1] | data[2] | data[3]) != 0; }
    bool operator==(const GUID& o) const
    {
        return data[0] == o.data[0] && data[1] == o.data[1] && data[2] == o.data[2] && data[3] == o.data[3];
    }
    bool operator!=(const GUID& o) const { return !(*this == o); }
};

// 16 bytes from the system's UUID generator.
GUID CreateGUID();
// 32 lower-case hex digits: per word, its nibbles from least to most significant.
core_string GUIDToString(const GUID& guid);
