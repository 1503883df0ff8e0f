/*
 * Serves requests from one block used as a stack and passes what does not fit to the allocator of
 * the overflow label. Frees and reallocations first test whether the address lies in the block,
 * then ask the overflow allocator, and finally hand it to the manager. The running overflow count
 * and its peak record what the block could not hold, and FrameMaintenance grows the block from
 * that peak.
 */
#include "Runtime/Allocator/StackAllocator.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Base/BaseLog.h"

namespace
{
// Rounds up to a multiple of 16, so 8 becomes 16 and 24 becomes 32.
int OverflowAlignment(int alignment)
{
    return (alignment + 15) & ~15;
}
} // namespace

// If the system refuses the block, the size is 0: no address then counts as inside it, and
// requests go to the overflow allocator.
StackAllocator::StackAllocator(size_t blockSize, MemoryLabel overflowLabel, const char* name, MemoryManager* manager)
    : BaseAllocator(name)
    , m_Block(static_cast<char*>(LowLevelAllocator::Malloc(blockSize)))
    , m_BlockSize(m_Block != nullptr ? blockSize : 0)
    , m_OverflowLabel(overflowLabel)
    , m_Manager(manager != nullptr ? manager : &GetMemoryManager())
{
    Bump(m_ReservedBytes, int64_t(m_BlockSize));
}

StackAllocator::~StackAllocator()
{
    LowLevelAllocator::Free(m_Block);
}

BaseAllocator* StackAllocator::OverflowAllocator() const
{
    return m_Manager->GetAllocatorForLabel(m_OverflowLabel);
}

void* StackAllocator::Allocate(size_t size, int alignment)
{
    if (m_Block != nullptr)
        if (void* block = AllocateInBlock(size, alignment))
            return block;
    BaseAllocator* overflow = OverflowAllocator();
    if (overflow == nullptr)
        return nullptr;
    void* block = overflow->Allocate(size, OverflowAlignment(alignment));
    if (block != nullptr)
    {
        // Counts the size the overflow allocator reports, not the size requested, because the free
        // subtracts that same figure.
        m_OverflowBytes += int64_t(overflow->GetPtrSize(block));
        m_PeakOverflowBytes = std::max(m_PeakOverflowBytes, m_OverflowBytes);
    }
    return block;
}

bool StackAllocator::TryDeallocate(void* block)
{
    if (block == nullptr || DeallocateInBlock(block))
        return true;
    BaseAllocator* overflow = OverflowAllocator();
    if (overflow != nullptr && overflow->Contains(block))
    {
        // The size must be read while the block is still allocated.
        m_OverflowBytes -= int64_t(overflow->GetPtrSize(block));
        overflow->Deallocate(block);
    }
    else
    {
        // Not from this stack nor its overflow (freed on another thread than
        // the one that allocated it): let the owner search find it.
        m_Manager->Deallocate(block, kMemTempOverflow);
    }
    return true;
}

void* StackAllocator::Reallocate(void* block, size_t size, int alignment)
{
    if (block == nullptr)
        return Allocate(size, alignment);
    if (!InBlock(block))
    {
        BaseAllocator* overflow = OverflowAllocator();
        if (overflow == nullptr || !overflow->Contains(block))
            return m_Manager->Reallocate(block, size, size_t(alignment), kMemTempOverflow, kAllowNullResult, "", __LINE__);
        size_t oldSize = overflow->GetPtrSize(block);
        void* result = overflow->Reallocate(block, size, OverflowAlignment(alignment));
        if (result != nullptr)
        {
            m_OverflowBytes += int64_t(overflow->GetPtrSize(result)) - int64_t(oldSize);
            m_PeakOverflowBytes = std::max(m_PeakOverflowBytes, m_OverflowBytes);
        }
        return result;
    }

    size_t oldSize = BlockSizeOf(block);
    // Bytes between the end of the top block and the end of the stack block.
    size_t room = uintptr_t(m_Block) + m_BlockSize - uintptr_t(StackEnd());
    bool aligned = uintptr_t(block) % size_t(alignment) == 0;
    // In place, any block may shrink but only the top one may grow, since others have a neighbour
    // above. With 100 bytes in the top block and 50 free, 149 fits and 150 moves. The size must
    // also fit the 31 bits of the size word, and a stricter alignment than the address has forces
    // a move.
    if ((oldSize >= size || block == m_Top) && aligned && room + oldSize > size && size < (size_t(1) << 31))
    {
        SizeWord(block) = uint32_t(size << 1) | (SizeWord(block) & 1u);
        Bump(m_AllocatedBytes, int64_t(size) - int64_t(oldSize));
        UpdatePeak();
        return block;
    }
    // The old block stays live until the copy is done, so a null result leaves the caller's data
    // intact. If the new block lands above it in the stack, the free only marks the old one.
    void* result = Allocate(size, alignment);
    if (result == nullptr)
        return nullptr;
    std::memcpy(result, block, std::min(oldSize, size));
    TryDeallocate(block);
    return result;
}

bool StackAllocator::Contains(const void* pointer) const
{
    if (pointer != nullptr && (pointer == m_Top || (m_Top != nullptr && InBlock(pointer))))
        return true;
    BaseAllocator* overflow = OverflowAllocator();
    return overflow != nullptr && overflow->Contains(pointer);
}

size_t StackAllocator::GetPtrSize(const void* block) const
{
    if (InBlock(block))
        return BlockSizeOf(block);
    BaseAllocator* overflow = OverflowAllocator();
    return overflow != nullptr ? overflow->GetPtrSize(block) : 0;
}

void StackAllocator::FrameMaintenance(bool)
{
    // A live block would dangle if the memory were replaced, so growth waits for an empty stack
    // and no counted overflow.
    if (m_Top != nullptr || m_OverflowBytes != 0 || m_PeakOverflowBytes == 0)
        return;
    size_t target = m_BlockSize + size_t(m_PeakOverflowBytes);
    size_t newSize = 1;
    // Doubles up to 2 MiB, then adds 1 MiB at a time: a 1 MiB block with a 1.5 MiB peak needs 2.5
    // MiB and gets 3 MiB.
    while (newSize < target)
        newSize = newSize <= 1024 * 1024 ? newSize * 2 : newSize + 1024 * 1024;
    // Take the new block before letting the old one go, so a refusal by the
    // system leaves the allocator working with the block it has.
    char* grown = static_cast<char*>(LowLevelAllocator::Malloc(newSize));
    if (grown == nullptr)
        return;
    LowLevelAllocator::Free(m_Block);
    Bump(m_ReservedBytes, int64_t(newSize) - int64_t(m_BlockSize));
    m_Block = grown;
    m_BlockSize = newSize;
    m_OverflowBytes = 0;
    // Restarts the measurement, so the next growth needs new overflow.
    m_PeakOverflowBytes = 0;
}

void StackAllocator::SetBlockSize(size_t size)
{
    // The system may move the block, which would leave live blocks behind.
    if (m_Top != nullptr)
    {
        BaseLogMessage("Cannot resize the temporary stack allocator while it has live allocations", "", __LINE__, kLogModeError);
        return;
    }
    char* resized = static_cast<char*>(LowLevelAllocator::Realloc(m_Block, size));
    if (resized == nullptr)
        return;
    // Needs the old m_BlockSize, so it comes before the assignment below.
    Bump(m_ReservedBytes, int64_t(size) - int64_t(m_BlockSize));
    m_Block = resized;
    m_BlockSize = size;
}
