#pragma once
// Labelled allocation: every engine allocation carries a MemoryLabel that
// picks the allocator and the statistics bucket. These functions are the only
// way engine code obtains and returns heap memory.
#include <cstddef>
#include <cstdint>
#include <new>

#include "Runtime/Allocator/MemoryLabels.h"

typedef int32_t MemoryLabel;

enum : MemoryLabel
{
#define VELMO_MEMORY_LABEL(name, number) kMem##name = number,
    VELMO_MEMORY_LABEL_LIST
#undef VELMO_MEMORY_LABEL
    kMemLabelCount = 122,
    kMemFirstCustomLabel = 122,
    kMemCustomLabelCount = 512,
};

enum AllocateFlags : int32_t
{
    kAllocateDefault = 0,
    kAllowNullResult = 1, // no out-of-memory report; the caller handles null
};

enum { kDefaultMemoryAlignment = 16 };

// Name the out-of-memory report prints for a label ("Custom" above 121).
const char* GetMemoryLabelName(MemoryLabel label);

void* MallocWithLabel(size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line);
void* NewWithLabel(size_t size, MemoryLabel label, size_t alignment, const char* file, int line);
void* ReallocWithLabel(void* ptr, size_t size, size_t alignment, MemoryLabel label, int flags, const char* file, int line);
void FreeWithLabel(void* ptr, MemoryLabel label);
void DeleteWithLabel(void* ptr, MemoryLabel label);

// Engine call sites pass an empty file text and their own line.
#define VELMO_MALLOC(label, size) MallocWithLabel((size), kDefaultMemoryAlignment, (label), kAllocateDefault, "", __LINE__)
#define VELMO_MALLOC_ALIGNED(label, size, align) MallocWithLabel((size), (align), (label), kAllocateDefault, "", __LINE__)
#define VELMO_MALLOC_NULL(label, size) MallocWithLabel((size), kDefaultMemoryAlignment, (label), kAllowNullResult, "", __LINE__)
#define VELMO_REALLOC(label, ptr, size) ReallocWithLabel((ptr), (size), kDefaultMemoryAlignment, (label), kAllocateDefault, "", __LINE__)
#define VELMO_FREE(label, ptr) FreeWithLabel((ptr), (label))

// Constructs a T in memory from the labelled allocator; pair with VELMO_DELETE.
#define VELMO_NEW(T, label) new (NewWithLabel(sizeof(T), (label), alignof(T) > 16 ? alignof(T) : 16, "", __LINE__)) T
template<typename T>
inline void VelmoDelete(T* ptr, MemoryLabel label)
{
    if (ptr == nullptr)
        return;
    ptr->~T();
    DeleteWithLabel(ptr, label);
}
#define VELMO_DELETE(ptr, label) VelmoDelete((ptr), (label))
