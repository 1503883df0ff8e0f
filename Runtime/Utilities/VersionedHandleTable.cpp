#include "Runtime/Utilities/VersionedHandleTable.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
const uint32_t kReservedEntry = 0x00FFFFFF;
// A slot handed out with the last version would come back with version 0 and,
// 256 reuses on, make a very old handle valid again: it is retired instead.
const uint32_t kLastVersion = 0xFF;
const uint32_t kRetiredEntry = kLastVersion << VersionedHandleTable::kVersionShift; // index bits 0
}

VersionedHandleTable::VersionedHandleTable(MemoryLabel label)
    : m_Entries(stl_allocator<uint32_t, kMemDynamicArray>(label))
    , m_FreeHead(1)
{
    m_Entries.push_back(kReservedEntry);
}

uint32_t VersionedHandleTable::AllocateHandle()
{
    const uint32_t count = uint32_t(m_Entries.size());
    if (m_FreeHead == count)
    {
        if (count >= kMaxEntries)
        {
            ErrorString("VersionedHandleTable::AllocateHandle: every handle index is in use");
            return 0;
        }
        m_Entries.push_back(count + 1);
    }
    const uint32_t index = m_FreeHead;
    uint32_t& entry = m_Entries[index];
    m_FreeHead = entry & kIndexMask;
    const uint32_t version = ((entry >> kVersionShift) + 1) & 0xFF;
    entry = index | (version << kVersionShift);
    return entry;
}

bool VersionedHandleTable::IsValid(uint32_t handle) const
{
    const uint32_t index = handle & kIndexMask;
    return index != 0 && index < m_Entries.size() && m_Entries[index] == handle;
}

bool VersionedHandleTable::IsIndexAllocated(uint32_t index) const
{
    return index != 0 && index < m_Entries.size() && (m_Entries[index] & kIndexMask) == index;
}

bool VersionedHandleTable::FreeHandle(uint32_t handle)
{
    if (!IsValid(handle))
    {
        ErrorString(FormatString("VersionedHandleTable::FreeHandle: handle 0x%08x is not allocated", handle).c_str());
        return false;
    }
    Release(handle & kIndexMask);
    return true;
}

bool VersionedHandleTable::FreeIndex(uint32_t index)
{
    if (!IsIndexAllocated(index))
    {
        ErrorString(FormatString("VersionedHandleTable::FreeIndex: index %u is not allocated", index).c_str());
        return false;
    }
    Release(index);
    return true;
}

void VersionedHandleTable::FreeAll()
{
    for (uint32_t index = 1; index < m_Entries.size(); ++index)
        if ((m_Entries[index] & kIndexMask) == index)
            Release(index);
}

void VersionedHandleTable::Release(uint32_t index)
{
    uint32_t& entry = m_Entries[index];
    const uint32_t version = entry >> kVersionShift;
    if (version == kLastVersion)
    {
        entry = kRetiredEntry;
        return;
    }
    entry = (version << kVersionShift) | m_FreeHead;
    m_FreeHead = index;
}
