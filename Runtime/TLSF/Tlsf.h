#pragma once
// Two-level segregated-fit allocator inside one caller-provided memory range.
// Constant-time allocate and free with immediate coalescing. The control
// record lives at the start of the range; blocks are carved from the rest.
//
// Every block starts with a 16-byte header and every payload is 16-byte
// aligned, so payload sizes are multiples of 16. Free blocks are kept in
// 32 second-level lists per power of two; below 512 bytes the classes are
// 16 bytes wide. Not thread-safe: the owner locks.
#include <cstddef>

namespace tlsf
{
struct Control;
typedef Control* Handle;

enum : size_t
{
    kAlignment = 16,
    kBlockHeaderSize = 16,
    kMinBlockSize = 16,              // smallest payload (holds the free-list links)
    kMaxBlockSize = (size_t(1) << 32) - kAlignment,
};

// Places the control record and one pool in [memory, memory + bytes).
// Null when the range is too small for one minimal block or larger than
// the largest block the size classes can describe.
Handle CreateWithPool(void* memory, size_t bytes);
// Nothing is released: the range belongs to the caller.
void Destroy(Handle handle);

// Null when no free block fits. Size 0 is served as the smallest block.
void* Malloc(Handle handle, size_t size);
// Alignment must be a power of two; up to 16 every block qualifies.
void* Memalign(Handle handle, size_t alignment, size_t size);
// Grows or shrinks in place when possible, otherwise moves within the pool
// keeping the alignment. Null when it cannot: the old block stays valid.
// Null block: Memalign. Size 0: frees and answers null.
void* Realloc(Handle handle, void* block, size_t alignment, size_t size);
void Free(Handle handle, void* block);

// Payload bytes of a block handed out by this allocator.
size_t BlockSize(const void* block);

// Verifies headers, neighbour links, coalescing and the free-list index.
// True when everything agrees.
bool Check(Handle handle);

// Visits every block of the pool in address order.
typedef void (*Walker)(void* block, size_t size, bool used, void* user);
void WalkPool(Handle handle, Walker walker, void* user);
} // namespace tlsf
