#pragma once
// Where an asset keeps a block of bytes outside its serialized object: the
// resource file, the byte offset in it and the byte count. Always transferred
// as a field of another object: the string "m_Source" (padded to 4 bytes
// after it), then "m_Offset" and "m_Size" as UInt64.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

struct StreamedResource
{
    core_string m_Source;
    uint64_t m_Offset = 0;
    uint64_t m_Size = 0;

    static const char* GetTypeString() { return "StreamedResource"; }
    static constexpr bool kMightContainPPtr = false;

    // Strings align after themselves in every back end.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Source, "m_Source");
        transfer.Transfer(m_Offset, "m_Offset");
        transfer.Transfer(m_Size, "m_Size");
    }

    bool operator==(const StreamedResource& o) const
    {
        return m_Source == o.m_Source && m_Offset == o.m_Offset && m_Size == o.m_Size;
    }
    bool operator!=(const StreamedResource& o) const { return !(*this == o); }
};
