/*
 * Gives allocators their default behaviour: no work per thread or frame, and a deallocation that
 * asks for ownership first.
 */
#include "Runtime/Allocator/BaseAllocator.h"

#include "Runtime/Base/BaseLog.h"

BaseAllocator::BaseAllocator(const char* name)
    : m_Name(name)
{
}

BaseAllocator::~BaseAllocator() = default;

bool BaseAllocator::TryDeallocate(void* block)
{
    // A foreign block is left untouched and answered with false, so the caller can still offer it
    // elsewhere.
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
