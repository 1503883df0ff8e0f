#include "Runtime/BaseClasses/ObjectEventsInternal.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/PoolAllocator.h"

namespace
{
static_assert(sizeof(EventCallbackNode) == 24, "event nodes fill the pool's 24-byte blocks");

// Nodes are small and come and go with renderers and animation bindings:
// a fixed-size pool keeps them off the general heap. Main thread only.
PoolAllocator* gEventPool = nullptr;
}

void CreateEventCallbackPool()
{
    if (gEventPool == nullptr)
        gEventPool = VELMO_NEW(PoolAllocator, kMemManager)(false, "EventManager", int(sizeof(EventCallbackNode)), 4096, kMemPoolAlloc);
}

void DestroyEventCallbackPool()
{
    VELMO_DELETE(gEventPool, kMemManager);
    gEventPool = nullptr;
}

EventCallbackNode* AllocateEventCallbackNode()
{
    if (gEventPool == nullptr)
        CreateEventCallbackPool();
    return static_cast<EventCallbackNode*>(gEventPool->Allocate());
}

void FreeEventCallbackNode(EventCallbackNode* node)
{
    gEventPool->Deallocate(node);
}
