#include "Runtime/Allocator/BaseAllocator.h"

namespace
{
std::atomic<uint32_t> g_AllocatorIdentifier{0};
}

BaseAllocator::BaseAllocator(const char* name)
    : m_Name(name)
    , m_Identifier(g_AllocatorIdentifier.fetch_add(1, std::memory_order_relaxed) + 1)
{
}

BaseAllocator::~BaseAllocator() = default;

bool BaseAllocator::TryDeallocate(void* block)
{
    if (!Contains(block))
        return false;
    Deallocate(block);
    return true;
}

void BaseAllocator::ThreadInitialize(BaseAllocator*)
{
}

void BaseAllocator::FrameMaintenance(bool)
{
}

void BaseAllocator::RegisterAllocation(int64_t bytes, int64_t bookKeeping)
{
    Bump(m_AllocatedBytes, bytes);
    Bump(m_BookKeepingBytes, bookKeeping);
    Bump(m_NumAllocations, 1);
    UpdatePeak();
}

void BaseAllocator::RegisterDeallocation(int64_t bytes, int64_t bookKeeping)
{
    Bump(m_AllocatedBytes, -bytes);
    Bump(m_BookKeepingBytes, -bookKeeping);
    Bump(m_NumAllocations, -1);
}

void BaseAllocator::UpdatePeak()
{
    int64_t used = m_AllocatedBytes.load(std::memory_order_relaxed);
    if (used > m_PeakAllocatedBytes.load(std::memory_order_relaxed))
        m_PeakAllocatedBytes.store(used, std::memory_order_relaxed);
}
