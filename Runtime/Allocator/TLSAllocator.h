#pragma once
// The switch behind label 1: every operation goes to the calling thread's
// own stack allocator, found through one process-wide thread-local slot.
// Only one instance may exist (the slot is shared). A table of the threads'
// allocators (at most 128 listed) feeds the statistics.
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Base/Mutex.h"

class StackAllocator;
class MemoryManager;

// The process-wide slot: the calling thread's stack allocator, or null.
extern constinit thread_local StackAllocator* t_ThreadStackAllocator;

template<typename T>
class TLSAllocator : public BaseAllocator
{
public:
    enum { kMaxThreads = 128 };

    // Clean-up frees the threads' allocators with label 12 through manager
    // (null: the process-wide manager).
    explicit TLSAllocator(const char* name, MemoryManager* manager = nullptr);
    ~TLSAllocator() override;

    // The calling thread has no allocator: Allocate and Reallocate answer
    // null, TryDeallocate and Contains false.
    void* Allocate(size_t size, int alignment) override;
    void* Reallocate(void* block, size_t size, int alignment) override;
    void Deallocate(void* block) override;
    bool TryDeallocate(void* block) override;
    bool Contains(const void* pointer) const override;
    size_t GetPtrSize(const void* block) const override;
    bool IsAssigned() const override;

    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    size_t GetBookKeepingMemorySize() const override;
    size_t GetPeakAllocatedMemorySize() const override;
    int GetNumberOfAllocations() const override;

    // Binds the allocator (a T) to the calling thread.
    void ThreadInitialize(BaseAllocator* allocator) override;
    // Unbinds, destroys and frees the calling thread's allocator.
    void ThreadCleanup() override;
    void FrameMaintenance(bool cleanup) override;

    // The calling thread's allocator, or null.
    T* GetCurrentAllocator() const;

private:
    // Sums one statistic over every thread's allocator.
    template<typename R>
    R SumOverThreads(R (BaseAllocator::*statistic)() const) const;

    mutable Mutex m_TableMutex;
    T* m_Table[kMaxThreads] = {};
    MemoryManager* m_Manager;
};

extern template class TLSAllocator<StackAllocator>;
