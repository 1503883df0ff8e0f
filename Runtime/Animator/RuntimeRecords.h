#pragma once
// Creation of the animation runtime's plain records through a
// kinetra::memory::Allocator: zero-filled, then default-constructed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "Runtime/Allocator/KinetraAllocators.h"

namespace kinetra
{
// One record, aligned to at least 8.
template<class T>
T* NewRuntimeRecord(memory::Allocator& allocator, size_t alignment = 8)
{
    void* memory = allocator.Allocate(sizeof(T), std::max(alignment, alignof(T)));
    std::memset(memory, 0, sizeof(T));
    return ::new (memory) T();
}

// count elements aligned to at least `alignment`; null for 0.
template<class T>
T* NewRuntimeArray(size_t count, memory::Allocator& allocator, size_t alignment = 4)
{
    if (count == 0)
        return nullptr;
    void* memory = allocator.Allocate(sizeof(T) * count, std::max(alignment, alignof(T)));
    std::memset(memory, 0, sizeof(T) * count);
    T* elements = static_cast<T*>(memory);
    for (size_t i = 0; i < count; ++i)
        ::new (static_cast<void*>(elements + i)) T();
    return elements;
}

inline void FreeRuntimeBlock(void* block, memory::Allocator& allocator)
{
    if (block != nullptr)
        allocator.Deallocate(block);
}
}
