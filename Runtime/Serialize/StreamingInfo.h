#pragma once
// A reference to bytes stored outside the object (in a side file of the
// serialized file): offset, size and the side file's path.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

struct StreamingInfo
{
    uint32_t offset = 0;
    uint32_t size = 0;
    core_string path;

    static const char* GetTypeString() { return "StreamingInfo"; }
    static constexpr bool kMightContainPPtr = false;
    // The type-checked reader reads the members even when the field was stored
    // under another type name.
    static constexpr bool kAllowAnyStoredType = true;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(offset, "offset");
        transfer.Transfer(size, "size");
        transfer.Transfer(path, "path"); // strings align after themselves
    }
};
