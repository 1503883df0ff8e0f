#pragma once
// The system heap underneath every allocator. Size arguments of Realloc and
// Free exist for symmetry with sized heaps and are ignored.
#include <cstddef>
#include <cstdlib>

class LowLevelAllocator
{
public:
    // Inline: the default heaps call them on every allocation and free.
    static void* Malloc(size_t size) { return std::malloc(size); }
    static void* Realloc(void* block, size_t size, size_t = 0) { return std::realloc(block, size); }
    static void Free(void* block, size_t = 0) { std::free(block); } // null is ignored
    // Zeroed count * size bytes; a product past 64 bits logs
    // "Size overflow in allocator." and answers null.
    static void* Calloc(size_t count, size_t size);

    // Zeroed address space taken straight from the system, committed page by
    // page as it is written (for large, sparsely used tables). Null when the
    // system refuses.
    static void* ReserveZeroed(size_t size);
    static void ReleaseReserved(void* block, size_t size);
};
