#pragma once
// Fixed-size blocks carved from page-rounded chunks, with an intrusive free
// list (each free block's first 8 bytes link to the next). Blocks have no
// header; freed blocks are reused last in, first out. Chunks are kept until
// the pool is destroyed. One owner thread at a time; no lock.
#include <cstddef>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StlAllocator.h"

class PoolAllocator
{
public:
    enum { kChunkGranularity = 4096, kMinBlockSize = 8 };

    // blockSize is raised to 8 (the link must fit); chunkSize is rounded up
    // to a multiple of 4096 and must hold a block. The threading flag and
    // the name are accepted for callers' clarity and not used.
    PoolAllocator(bool threaded, const char* name, int blockSize, int chunkSize, MemoryLabel label, int alignment = 16);
    // Frees every chunk, also those whose blocks are still handed out.
    ~PoolAllocator();
    PoolAllocator(const PoolAllocator&) = delete;
    PoolAllocator& operator=(const PoolAllocator&) = delete;

    void* Allocate() { return Allocate(size_t(m_BlockSize)); }
    // A size above the block size is logged and answered with null.
    void* Allocate(size_t size);
    void Deallocate(void* block); // null is ignored

    int GetBlockSize() const { return m_BlockSize; }
    int GetChunkSize() const { return m_ChunkSize; }
    int GetBlocksPerChunk() const { return m_BlocksPerChunk; }
    size_t GetChunkCount() const { return m_Chunks.size(); }
    MemoryLabel GetLabel() const { return m_Label; }

private:
    bool AddChunk();

    int m_BlockSize;
    int m_ChunkSize;
    int m_BlocksPerChunk;
    dynamic_array<void*> m_Chunks;
    void* m_FreeList = nullptr;
    int m_Alignment;
    MemoryLabel m_Label;
};

// Hands a pool allocated with label 72 ("PoolAlloc") to the process-wide
// registry, which destroys and frees it in the static clean-ups.
void RegisterPoolAllocator(PoolAllocator* pool);
