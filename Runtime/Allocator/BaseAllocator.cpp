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
