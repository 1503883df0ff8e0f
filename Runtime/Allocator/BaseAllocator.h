#pragma once
// Interface of every allocator behind the memory manager, with the
// statistics the memory overview prints. Alignments are powers of two of at
// least 16 (the manager rounds them).
#include <atomic>
#include <cstddef>
#include <cstdint>

// Logged when an allocator is asked to free a block it does not own; the
// block is left alone.
void ReportForeignBlock(const char* allocatorName, const void* block);

class BaseAllocator
{
public:
    explicit BaseAllocator(const char* name);
    virtual ~BaseAllocator();
    BaseAllocator(const BaseAllocator&) = delete;
    BaseAllocator& operator=(const BaseAllocator&) = delete;

    // Null when the allocator cannot serve the request.
    virtual void* Allocate(size_t size, int alignment) = 0;
    // Null when it cannot; the old block then stays valid.
    virtual void* Reallocate(void* block, size_t size, int alignment) = 0;
    virtual void Deallocate(void* block) = 0;
    // Frees the block when this allocator owns it; false leaves it alone.
    virtual bool TryDeallocate(void* block);
    virtual bool Contains(const void* pointer) const = 0;
    // Usable size recorded for a block of this allocator.
    virtual size_t GetPtrSize(const void* block) const = 0;
    // Whether the calling thread may use this allocator.
    virtual bool IsAssigned() const { return true; }
    virtual bool CheckIntegrity() { return true; }

    virtual size_t GetAllocatedMemorySize() const { return size_t(m_AllocatedBytes.load(std::memory_order_relaxed)); }
    virtual size_t GetReservedMemorySize() const { return size_t(m_ReservedBytes.load(std::memory_order_relaxed)); }
    virtual size_t GetPeakAllocatedMemorySize() const { return size_t(m_PeakAllocatedBytes.load(std::memory_order_relaxed)); }
    virtual size_t GetBookKeepingMemorySize() const { return size_t(m_BookKeepingBytes.load(std::memory_order_relaxed)); }
    virtual int GetNumberOfAllocations() const { return int(m_NumAllocations.load(std::memory_order_relaxed)); }

    // Per-thread set-up and clean-up; the thread allocator binds the given
    // stack allocator to the calling thread.
    virtual void ThreadInitialize(BaseAllocator* stackAllocator);
    virtual void ThreadCleanup() {}
    // Once per frame with false, once at shutdown with true.
    virtual void FrameMaintenance(bool cleanup);

    const char* GetName() const { return m_Name; }

protected:
    // Statistics updates for allocators with one writer at a time (their own
    // lock or their own thread): plain stores, readable from any thread.
    static void Bump(std::atomic<int64_t>& value, int64_t delta)
    {
        value.store(value.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    }
    void RegisterAllocation(int64_t bytes, int64_t bookKeeping)
    {
        Bump(m_AllocatedBytes, bytes);
        Bump(m_BookKeepingBytes, bookKeeping);
        Bump(m_NumAllocations, 1);
        UpdatePeak();
    }
    void RegisterDeallocation(int64_t bytes, int64_t bookKeeping)
    {
        Bump(m_AllocatedBytes, -bytes);
        Bump(m_BookKeepingBytes, -bookKeeping);
        Bump(m_NumAllocations, -1);
    }
    void UpdatePeak()
    {
        int64_t used = m_AllocatedBytes.load(std::memory_order_relaxed);
        if (used > m_PeakAllocatedBytes.load(std::memory_order_relaxed))
            m_PeakAllocatedBytes.store(used, std::memory_order_relaxed);
    }

    const char* m_Name;
    std::atomic<int64_t> m_NumAllocations{0};
    std::atomic<int64_t> m_AllocatedBytes{0};
    std::atomic<int64_t> m_ReservedBytes{0};
    std::atomic<int64_t> m_PeakAllocatedBytes{0};
    std::atomic<int64_t> m_BookKeepingBytes{0};
};
