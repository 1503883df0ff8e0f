#include "Runtime/Allocator/VelmoDefaultAllocator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Runtime/Allocator/AllocationHeader.h"
#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
void ReportForeignBlock(const char* allocatorName, const void* block)
{
    char message[160];
    std::snprintf(message, sizeof(message), "%s: refusing to free %p, a block it did not allocate", allocatorName, block);
    LogMessageToFile(message, 0, "", __LINE__, kLogModeError);
}

void ReportUnindexable(const void* block)
{
    (void)block;
    LogMessageToFile("Using memoryadresses from more that 16GB of memory", 0, "", __LINE__, kLogModeError);
}
} // namespace

template<typename LLAlloc>
VelmoDefaultAllocator<LLAlloc>::VelmoDefaultAllocator(const char* name, PointerIndex* sharedIndex, uint8_t tag)
    : BaseAllocator(name)
    , m_Index(sharedIndex, tag)
{
}

template<typename LLAlloc>
void* VelmoDefaultAllocator<LLAlloc>::Allocate(size_t size, int alignment)
{
    return AllocateBlock(size, alignment);
}

template<typename LLAlloc>
bool VelmoDefaultAllocator<LLAlloc>::TryDeallocate(void* block)
{
    return TryDeallocateBlock(block);
}

template<typename LLAlloc>
void* VelmoDefaultAllocator<LLAlloc>::AllocateUnusual(void* raw, size_t size, int alignment)
{
    if (raw == nullptr)
        return nullptr;
    if (!AllocationHeader::FitsCompactSize(raw))
    {
        // The padding may need up to alignment - 1 bytes.
        LLAlloc::Free(raw);
        raw = LLAlloc::Malloc(AllocationHeader::RawSize(size, size_t(alignment)));
        if (raw == nullptr)
            return nullptr;
    }
    void* block = AllocationHeader::Place(raw, size, size_t(alignment));
    if (!m_Index.Insert(block))
        return RefuseUnindexable(raw, block);
    m_Statistics.AddAllocation(int64_t(size));
    return block;
}

template<typename LLAlloc>
void* VelmoDefaultAllocator<LLAlloc>::RefuseUnindexable(void* raw, void* block)
{
    LLAlloc::Free(raw);
    ReportUnindexable(block);
    return nullptr;
}

template<typename LLAlloc>
void VelmoDefaultAllocator<LLAlloc>::Deallocate(void* block)
{
    if (!TryDeallocateBlock(block))
        ReportForeignBlock(m_Name, block);
}

template<typename LLAlloc>
void* VelmoDefaultAllocator<LLAlloc>::Reallocate(void* block, size_t size, int alignment)
{
    if (block == nullptr)
        return Allocate(size, alignment);
    if (!m_Index.Remove(block))
    {
        ReportForeignBlock(m_Name, block);
        return nullptr;
    }
    size_t oldSize = AllocationHeader::RequestedSize(block);
    size_t oldPadding = AllocationHeader::Padding(block);
    void* raw = static_cast<char*>(block) - AllocationHeader::kSize - oldPadding;
    // Rare: room for any padding, whatever the system heap's alignment.
    void* newRaw = size > (~size_t(0) >> 1) ? nullptr : LLAlloc::Realloc(raw, AllocationHeader::RawSize(size, size_t(alignment)));
    if (newRaw == nullptr)
    {
        m_Index.Insert(block); // its tables exist: cannot fail
        return nullptr;
    }
    // The system kept the bytes at the same offset from the raw start; move
    // them when the new raw address needs another padding.
    size_t newPadding = AllocationHeader::PaddingFor(newRaw, size_t(alignment));
    if (newPadding != oldPadding)
    {
        char* bytes = static_cast<char*>(newRaw);
        std::memmove(bytes + newPadding + AllocationHeader::kSize, bytes + oldPadding + AllocationHeader::kSize,
                     std::min(oldSize, size));
    }
    void* newBlock = AllocationHeader::Place(newRaw, size, size_t(alignment));
    m_Statistics.AddFree(int64_t(oldSize));
    if (!m_Index.Insert(newBlock))
    {
        // The old block is gone already: hand the new one out unrecorded (a
        // later free of it is refused and reported) rather than lose it.
        ReportUnindexable(newBlock);
        return newBlock;
    }
    m_Statistics.AddAllocation(int64_t(size));
    return newBlock;
}

template<typename LLAlloc>
bool VelmoDefaultAllocator<LLAlloc>::Contains(const void* pointer) const
{
    return m_Index.Contains(pointer);
}

template<typename LLAlloc>
size_t VelmoDefaultAllocator<LLAlloc>::GetPtrSize(const void* block) const
{
    return AllocationHeader::RequestedSize(block);
}

template<typename LLAlloc>
size_t VelmoDefaultAllocator<LLAlloc>::GetAllocatedMemorySize() const
{
    return size_t(m_Statistics.GetBytes());
}

template<typename LLAlloc>
size_t VelmoDefaultAllocator<LLAlloc>::GetReservedMemorySize() const
{
    return size_t(m_Statistics.GetBytes() + kBookKeepingPerBlock * m_Statistics.GetCount());
}

template<typename LLAlloc>
size_t VelmoDefaultAllocator<LLAlloc>::GetPeakAllocatedMemorySize() const
{
    return size_t(m_Statistics.GetPeak());
}

template<typename LLAlloc>
size_t VelmoDefaultAllocator<LLAlloc>::GetBookKeepingMemorySize() const
{
    return size_t(kBookKeepingPerBlock * m_Statistics.GetCount()) + m_Index.GetPrivateTableBytes();
}

template<typename LLAlloc>
int VelmoDefaultAllocator<LLAlloc>::GetNumberOfAllocations() const
{
    return int(m_Statistics.GetCount());
}

template class VelmoDefaultAllocator<LowLevelAllocator>;
