#include "Runtime/Allocator/BaseAllocator.h"

#include "Runtime/Base/BaseLog.h"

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

__attribute__((noinline, cold)) void ReportForeignBlock(const char* allocatorName, const void* block)
{
    BaseLogFormat("", __LINE__, kLogModeError, 0, "%s: refusing to free %p, a block it did not allocate", allocatorName, block);
}
