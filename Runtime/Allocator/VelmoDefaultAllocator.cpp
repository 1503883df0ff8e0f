#include "Runtime/Allocator/VelmoDefaultAllocator.h"

#include <cstdio>

#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Base/BaseLog.h"

namespace VelmoDefaultAllocatorReports
{
__attribute__((noinline, cold)) void ForeignBlock(const char* allocatorName, const void* block)
{
    char message[160];
    std::snprintf(message, sizeof(message), "%s: refusing to free %p, a block it did not allocate", allocatorName, block);
    BaseLogMessage(message, "", __LINE__, kLogModeError);
}

__attribute__((noinline, cold)) void Unindexable()
{
    BaseLogMessage("Using memoryadresses from more that 16GB of memory", "", __LINE__, kLogModeError);
}
} // namespace VelmoDefaultAllocatorReports

template class VelmoDefaultAllocator<LowLevelAllocator>;
