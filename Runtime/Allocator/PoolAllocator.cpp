/*
 * Serves equal-sized blocks by popping the head of a free list, and asks for a new chunk only when
 * that list is empty. AddChunk threads a chunk's blocks onto the list, Allocate pops them and
 * Deallocate pushes them back. Pools passed to RegisterPoolAllocator are deleted by the registry's
 * destructor, which ends their blocks too.
 */
#include "Runtime/Allocator/PoolAllocator.h"

#include <cstdio>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Base/BaseLog.h"

// The block count divides the two adjusted sizes, so both must stay declared before it. Sizes 24
// and 5000 give an 8192-byte chunk of 341 blocks, its last 8 bytes unused.
PoolAllocator::PoolAllocator(bool, const char*, int blockSize, int chunkSize, MemoryLabel label, int alignment)
    : m_BlockSize(blockSize < kMinBlockSize ? kMinBlockSize : blockSize)
    , m_ChunkSize((chunkSize + kChunkGranularity - 1) / kChunkGranularity * kChunkGranularity)
    , m_BlocksPerChunk(m_ChunkSize / m_BlockSize)
    , m_Chunks(stl_allocator<void*, kMemDynamicArray>(label))
    , m_Alignment(alignment)
    , m_Label(label)
{
}

PoolAllocator::~PoolAllocator()
{
    for (void* chunk : m_Chunks)
        FreeWithLabel(chunk, m_Label);
    m_Chunks.clear();
    m_Chunks.shrink_to_fit();
    m_FreeList = nullptr;
}

bool PoolAllocator::AddChunk()
{
    // With no whole block per chunk, the last link below would be written in front of the chunk.
    if (m_BlocksPerChunk == 0)
        return false;
    char* chunk = static_cast<char*>(MallocWithLabel(size_t(m_ChunkSize), size_t(m_Alignment), m_Label, kAllocateDefault, "", __LINE__));
    if (chunk == nullptr)
        return false;
    m_Chunks.push_back(chunk);
    // Link in address order; the last block continues with the old list.
    for (int i = 0; i < m_BlocksPerChunk - 1; ++i)
        *reinterpret_cast<void**>(chunk + size_t(i) * m_BlockSize) = chunk + size_t(i + 1) * m_BlockSize;
    *reinterpret_cast<void**>(chunk + size_t(m_BlocksPerChunk - 1) * m_BlockSize) = m_FreeList;
    m_FreeList = chunk;
    return true;
}

void* PoolAllocator::Allocate(size_t size)
{
    if (size > size_t(m_BlockSize))
    {
        BaseLogFormat("", __LINE__, kLogModeError, 0, "requested larger amount than block size! requested: %d, blocksize: %d", int(size), m_BlockSize);
        return nullptr;
    }
    if (m_FreeList == nullptr && !AddChunk())
        return nullptr;
    void* block = m_FreeList;
    // The link lives in the block itself, so it is read before the caller can overwrite it.
    m_FreeList = *static_cast<void**>(block);
    return block;
}

// Block must be one this pool handed out and not yet returned; pushing it twice would make the
// list loop.
void PoolAllocator::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    *static_cast<void**>(block) = m_FreeList;
    m_FreeList = block;
}

namespace
{
struct PoolRegistry
{
    dynamic_array<PoolAllocator*, kMemPoolAlloc> pools;

    ~PoolRegistry()
    {
        for (PoolAllocator* pool : pools)
            VELMO_DELETE(pool, kMemPoolAlloc);
    }
};

constinit StaticObjectHolder<PoolRegistry> g_PoolRegistry(kMemPoolAlloc);
// The comma expression yields 0; the variable exists so that registration runs during static
// initialisation.
int g_PoolRegistryRegistration = (RegisterStaticObject(g_PoolRegistry, "PoolAllocator", "PoolRegistry", StaticObjectHolderBase::kCreateOnInitialize, 0), 0);
} // namespace

// Register a pool once, since every entry is deleted.
void RegisterPoolAllocator(PoolAllocator* pool)
{
    // Pools registered before the initialisers ran still get a home.
    g_PoolRegistry.Create();
    if (g_PoolRegistry.Get() != nullptr)
        g_PoolRegistry.Get()->pools.push_back(pool);
}
