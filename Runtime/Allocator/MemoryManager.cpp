#include "Runtime/Allocator/MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

// Placeholder backing: aligned C heap. The labelled memory manager with its
// allocators replaces this file.
namespace
{
const char* const kLabelNames[kMemLabelCount] = {
#define VELMO_MEMORY_LABEL(name, number) #name,
    VELMO_MEMORY_LABEL_LIST
#undef VELMO_MEMORY_LABEL
};

size_t AlignUp(size_t alignment)
{
    return ((alignment - 1) | 15) + 1;
}
}

const char* GetMemoryLabelName(MemoryLabel label)
{
    if (label >= 0 && label < kMemLabelCount)
        return kLabelNames[label];
    return "Custom";
}

void* MallocWithLabel(size_t size, size_t alignment, MemoryLabel, int, const char*, int)
{
    alignment = AlignUp(alignment);
    size = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, size == 0 ? alignment : size);
}

void* NewWithLabel(size_t size, MemoryLabel label, size_t alignment, const char* file, int line)
{
    return MallocWithLabel(size, alignment, label, 0, file, line);
}

void* ReallocWithLabel(void* ptr, size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line)
{
    if (ptr == nullptr)
        return MallocWithLabel(size, alignment, label, flags, file, line);
    if (size == 0)
    {
        FreeWithLabel(ptr, label);
        return nullptr;
    }
    void* result = MallocWithLabel(size, alignment, label, flags, file, line);
    if (result != nullptr)
    {
        size_t old = malloc_usable_size(ptr);
        std::memcpy(result, ptr, old < size ? old : size);
        std::free(ptr);
    }
    return result;
}

void FreeWithLabel(void* ptr, MemoryLabel)
{
    std::free(ptr);
}

void DeleteWithLabel(void* ptr, MemoryLabel label)
{
    FreeWithLabel(ptr, label);
}
