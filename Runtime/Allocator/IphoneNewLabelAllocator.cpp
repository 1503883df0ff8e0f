/*
 * Hands out small blocks from the small-block heap and the rest from the system heap, recording
 * each system block in an index. The address decides the path back: inside the small-block
 * segments only m_Small is asked, elsewhere only the index. A system block must therefore be in
 * the index while its owner holds it, or a later free refuses it as foreign. Reallocate takes the
 * entry out first and puts one back on each path where a block survives.
 */
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "Runtime/Base/BaseLog.h"

namespace
{
// glibc's malloc already aligns to 16 on 64-bit targets; posix_memalign is
// needed only above that.
constexpr int kSystemAlignment = 16;

// posix_memalign needs a power of two that is a multiple of the pointer size, which the allocator
// interface's alignments above 16 satisfy.
void* SystemAllocate(size_t size, int alignment)
{
    if (alignment <= kSystemAlignment)
        return std::malloc(size);
    void* block = nullptr;
    return posix_memalign(&block, size_t(alignment), size) == 0 ? block : nullptr;
}

} // namespace

IphoneNewLabelAllocator::IphoneNewLabelAllocator(const char* name, PointerIndex* sharedIndex, uint8_t tag)
    : BaseAllocator(name)
    , m_Index(sharedIndex, tag)
{
}

void* IphoneNewLabelAllocator::Allocate(size_t size, int alignment)
{
    if (alignment <= kSystemAlignment)
        return AllocateSmallAligned(size);
    void* block = SystemAllocate(size, alignment);
    if (block != nullptr && !m_Index.Insert(block))
        return RefuseUnindexable(block);
    return block;
}

// Null here means the system had no memory and is passed on without a log line; only a full index
// is logged.
void* IphoneNewLabelAllocator::RefuseUnindexable(void* block)
{
    if (block == nullptr)
        return nullptr;
    std::free(block);
    BaseLogMessage("Using memoryadresses from more that 16GB of memory", "", __LINE__, kLogModeError);
    return nullptr;
}

void* IphoneNewLabelAllocator::Reallocate(void* block, size_t size, int alignment)
{
    if (kSmallBlockHeapAvailable && block != nullptr && SmallBlocks::InOurSegments(uintptr_t(block)))
        return ReallocateSmall(block, size, alignment);
    // Removing the entry proves ownership and must come before the block is freed: once free, the
    // address could be handed to another thread and recorded anew.
    if (block != nullptr && !m_Index.Remove(block))
    {
        ReportForeignBlock(m_Name, block);
        return nullptr;
    }
    void* result;
    // realloc keeps only the system's 16-byte alignment, so larger alignments need a new block and
    // a copy.
    if (size != 0 && alignment > kSystemAlignment)
    {
        result = SystemAllocate(size, alignment);
        if (result == nullptr)
        {
            // The old block is still valid, so it goes back into the index.
            if (block != nullptr)
                m_Index.Insert(block);
            return nullptr;
        }
        if (block != nullptr)
        {
            std::memcpy(result, block, std::min(size, malloc_usable_size(block)));
            std::free(block);
        }
    }
    else
    {
        result = std::realloc(block, size);
        if (result == nullptr)
        {
            // realloc(block, 0) freed it; any other null left it as it was.
            if (block != nullptr && size != 0)
                m_Index.Insert(block);
            return nullptr;
        }
    }
    if (!m_Index.Insert(result))
    {
        // The old block is gone already: hand the new one out unrecorded
        // rather than lose it.
        BaseLogMessage("Using memoryadresses from more that 16GB of memory", "", __LINE__, kLogModeError);
    }
    return result;
}

void* IphoneNewLabelAllocator::ReallocateSmall(void* block, size_t size, int alignment)
{
    // Lying in the segments is not enough, as the address may not belong to this heap.
    if (!m_Small.Contains(block))
    {
        ReportForeignBlock(m_Name, block);
        return nullptr;
    }
    if (size == 0 && alignment <= kSystemAlignment)
    {
        TryDeallocateBlock(block);
        return nullptr;
    }
    // The replacement comes from Allocate, so a block that outgrows the small heap moves to the
    // system heap and is recorded there.
    return SmallBlocks::ReallocateBlock(
        block, size_t(SmallBlocks::LoadHeader(block) >> 1), size, alignment <= kSystemAlignment, [&] { return Allocate(size, alignment); },
        [&] { TryDeallocateBlock(block); });
}

void IphoneNewLabelAllocator::Deallocate(void* block)
{
    if (!TryDeallocate(block))
        ReportForeignBlock(m_Name, block);
}

bool IphoneNewLabelAllocator::TryDeallocate(void* block)
{
    return TryDeallocateBlock(block);
}

bool IphoneNewLabelAllocator::Contains(const void* pointer) const
{
    if (kSmallBlockHeapAvailable && SmallBlocks::InOurSegments(uintptr_t(pointer)))
        return m_Small.Contains(pointer);
    return pointer != nullptr && m_Index.Contains(pointer);
}

size_t IphoneNewLabelAllocator::GetPtrSize(const void* block) const
{
    // Ownership comes first, because both the header read and malloc_usable_size need a genuine
    // block.
    if (!Contains(block))
        return 0;
    if (kSmallBlockHeapAvailable && SmallBlocks::InOurSegments(uintptr_t(block)))
        return size_t(SmallBlocks::LoadHeader(block) >> 1);
    return malloc_usable_size(const_cast<void*>(block));
}
