/*
 * Wraps the C heap and anonymous mappings, turning size overflow and mapping failure into null.
 */
#include "Runtime/Allocator/LowLevelAllocator.h"

#include <cstdlib>
#include <sys/mman.h>

#include "Runtime/Base/BaseLog.h"

void* LowLevelAllocator::Calloc(size_t count, size_t size)
{
    size_t total;
    if (__builtin_mul_overflow(count, size, &total))
    {
        BaseLogMessage("Size overflow in allocator.", "", __LINE__, kLogModeError | kLogModeFatal);
        return nullptr;
    }
    return std::calloc(1, total);
}

void* LowLevelAllocator::ReserveZeroed(size_t size)
{
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null.
    return block == MAP_FAILED ? nullptr : block;
}

void LowLevelAllocator::ReleaseReserved(void* block, size_t size)
{
    // munmap needs the length, so pass the size given to ReserveZeroed.
    if (block != nullptr)
        munmap(block, size);
}
