/*
 * Instantiates the allocator template once for LowLevelAllocator, matching the header's extern
 * declaration, and keeps its rarely needed error report out of line.
 */
#include "Runtime/Allocator/VelmoDefaultAllocator.h"

#include <cstdio>

#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Base/BaseLog.h"

namespace VelmoDefaultAllocatorReports
{
__attribute__((noinline, cold)) void Unindexable()
{
    BaseLogMessage("Using memoryadresses from more that 16GB of memory", "", __LINE__, kLogModeError);
}
} // namespace VelmoDefaultAllocatorReports

template class VelmoDefaultAllocator<LowLevelAllocator>;
