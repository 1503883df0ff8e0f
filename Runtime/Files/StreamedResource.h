#pragma once
// Where an asset keeps a block of bytes outside its serialized object: the
// resource file, the byte offset in it and the byte count. Serialized as the
// string "m_Source" (aligned after), then "m_Offset" and "m_Size" as UInt64.
#include <cstdint>

#include "Runtime/Containers/StlAllocator.h"

struct StreamedResource
{
    core_string m_Source;
    uint64_t m_Offset = 0;
    uint64_t m_Size = 0;

    bool operator==(const StreamedResource& o) const
    {
        return m_Source == o.m_Source && m_Offset == o.m_Offset && m_Size == o.m_Size;
    }
    bool operator!=(const StreamedResource& o) const { return !(*this == o); }
};
