#include "Runtime/BaseClasses/ObjectEventsInternal.h"

#include "Runtime/Allocator/MemoryManager.h"

namespace
{
// 24-byte blocks carved from 4096-byte chunks; freed blocks go to a free list
// and chunks are returned only when the pool is destroyed. Main thread only.
class EventCallbackPool
{
public:
    enum
    {
        kChunkSize = 4096,
        kBlocksPerChunk = (kChunkSize - 16) / sizeof(EventCallbackNode),
    };

    ~EventCallbackPool()
    {
        while (m_Chunks != nullptr)
        {
            Chunk* next = m_Chunks->next;
            VELMO_FREE(kMemPoolAlloc, m_Chunks);
            m_Chunks = next;
        }
    }

    EventCallbackNode* Allocate()
    {
        if (m_FreeList == nullptr)
            AddChunk();
        EventCallbackNode* node = m_FreeList;
        m_FreeList = node->next;
        return node;
    }

    void Free(EventCallbackNode* node)
    {
        node->next = m_FreeList;
        m_FreeList = node;
    }

private:
    struct Chunk
    {
        Chunk* next;
        alignas(16) EventCallbackNode blocks[kBlocksPerChunk];
    };
    static_assert(sizeof(Chunk) <= kChunkSize, "chunk exceeds its size");

    void AddChunk()
    {
        Chunk* chunk = static_cast<Chunk*>(VELMO_MALLOC(kMemPoolAlloc, kChunkSize));
        chunk->next = m_Chunks;
        m_Chunks = chunk;
        for (int i = kBlocksPerChunk - 1; i >= 0; --i)
        {
            chunk->blocks[i].next = m_FreeList;
            m_FreeList = &chunk->blocks[i];
        }
    }

    Chunk* m_Chunks = nullptr;
    EventCallbackNode* m_FreeList = nullptr;
};

EventCallbackPool* gEventPool = nullptr;
}

void CreateEventCallbackPool()
{
    if (gEventPool == nullptr)
        gEventPool = VELMO_NEW(EventCallbackPool, kMemManager)();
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
    return gEventPool->Allocate();
}

void FreeEventCallbackNode(EventCallbackNode* node)
{
    gEventPool->Free(node);
}
