/*
 * Forwards block operations to the stack allocator bound to the calling thread, and keeps a table
 * of those allocators so that statistics can be summed across threads. ThreadInitialize fills the
 * thread's slot and a table entry; before that, requests on the thread get null, false or 0.
 * ThreadCleanup empties both and then destroys the allocator. The slot needs no lock because each
 * thread has its own; the table is used under m_TableMutex.
 */
#include "Runtime/Allocator/TLSAllocator.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Base/BaseLog.h"

constinit thread_local StackAllocator* t_ThreadStackAllocator = nullptr;

namespace
{
std::atomic<int> g_TLSAllocatorInstances{0};
} // namespace

template<typename T>
TLSAllocator<T>::TLSAllocator(const char* name, MemoryManager* manager)
    : BaseAllocator(name)
    , m_Manager(manager != nullptr ? manager : &GetMemoryManager())
{
    // fetch_add returns the count before this instance: 0 for the first, 1 for a second made while
    // the first lives. The second is still constructed after the message.
    if (g_TLSAllocatorInstances.fetch_add(1) != 0)
        BaseLogMessage("Only one instance of the TLS allocator is allowed because of TLS implementation", "", __LINE__, kLogModeError);
}

template<typename T>
TLSAllocator<T>::~TLSAllocator()
{
    g_TLSAllocatorInstances.fetch_sub(1);
}

template<typename T>
T* TLSAllocator<T>::GetCurrentAllocator() const
{
    return t_ThreadStackAllocator;
}

template<typename T>
void* TLSAllocator<T>::Allocate(size_t size, int alignment)
{
    T* allocator = t_ThreadStackAllocator;
    return allocator != nullptr ? allocator->Allocate(size, alignment) : nullptr;
}

template<typename T>
void* TLSAllocator<T>::Reallocate(void* block, size_t size, int alignment)
{
    T* allocator = t_ThreadStackAllocator;
    return allocator != nullptr ? allocator->Reallocate(block, size, alignment) : nullptr;
}

template<typename T>
void TLSAllocator<T>::Deallocate(void* block)
{
    TryDeallocate(block);
}

template<typename T>
bool TLSAllocator<T>::TryDeallocate(void* block)
{
    // Asks the calling thread's allocator alone, so a block has to be freed on the thread whose
    // allocator supplied it.
    T* allocator = t_ThreadStackAllocator;
    return allocator != nullptr && allocator->TryDeallocate(block);
}

template<typename T>
bool TLSAllocator<T>::Contains(const void* pointer) const
{
    T* allocator = t_ThreadStackAllocator;
    return allocator != nullptr && allocator->Contains(pointer);
}

template<typename T>
size_t TLSAllocator<T>::GetPtrSize(const void* block) const
{
    T* allocator = t_ThreadStackAllocator;
    return allocator != nullptr ? allocator->GetPtrSize(block) : 0;
}

template<typename T>
bool TLSAllocator<T>::IsAssigned() const
{
    return t_ThreadStackAllocator != nullptr;
}

template<typename T>
template<typename R>
R TLSAllocator<T>::SumOverThreads(R (BaseAllocator::*statistic)() const) const
{
    // Holding the lock keeps the listed allocators alive during the walk, since ThreadCleanup
    // removes its entry under the same lock before destroying the object.
    Mutex::AutoLock lock(m_TableMutex);
    R total = 0;
    for (T* allocator : m_Table)
        total += allocator != nullptr ? (allocator->*statistic)() : 0;
    return total;
}

template<typename T>
size_t TLSAllocator<T>::GetAllocatedMemorySize() const
{
    return SumOverThreads(&BaseAllocator::GetAllocatedMemorySize);
}

template<typename T>
size_t TLSAllocator<T>::GetReservedMemorySize() const
{
    return SumOverThreads(&BaseAllocator::GetReservedMemorySize);
}

template<typename T>
size_t TLSAllocator<T>::GetBookKeepingMemorySize() const
{
    return SumOverThreads(&BaseAllocator::GetBookKeepingMemorySize);
}

template<typename T>
size_t TLSAllocator<T>::GetPeakAllocatedMemorySize() const
{
    // Adds the threads' separate peaks, which may lie at different moments: peaks of 10 and 20
    // bytes give 30 even if they never coincided.
    return SumOverThreads(&BaseAllocator::GetPeakAllocatedMemorySize);
}

template<typename T>
int TLSAllocator<T>::GetNumberOfAllocations() const
{
    return SumOverThreads(&BaseAllocator::GetNumberOfAllocations);
}

template<typename T>
void TLSAllocator<T>::ThreadInitialize(BaseAllocator* allocator)
{
    // The cast is unchecked, so the argument must really be a T.
    T* stack = static_cast<T*>(allocator);
    t_ThreadStackAllocator = stack;
    Mutex::AutoLock lock(m_TableMutex);
    for (T*& entry : m_Table)
    {
        // Takes the first gap. With all 128 entries in use nothing is stored: the thread can still
        // allocate, but the sums leave it out.
        if (entry == nullptr)
        {
            entry = stack;
            break;
        }
    }
}

template<typename T>
void TLSAllocator<T>::ThreadCleanup()
{
    T* stack = t_ThreadStackAllocator;
    if (stack == nullptr)
        return;
    // Cleared before the teardown, so that nothing on this thread can reach the allocator while it
    // is being destroyed.
    t_ThreadStackAllocator = nullptr;
    {
        Mutex::AutoLock lock(m_TableMutex);
        for (T*& entry : m_Table)
            if (entry == stack)
                entry = nullptr;
    }
    // The object and its memory end separately, so the allocator must have been constructed in
    // memory that m_Manager handed out under kMemManager.
    stack->~T();
    m_Manager->Deallocate(stack, kMemManager);
}

template<typename T>
void TLSAllocator<T>::FrameMaintenance(bool cleanup)
{
    T* allocator = t_ThreadStackAllocator;
    if (allocator != nullptr)
        allocator->FrameMaintenance(cleanup);
}

// The member definitions are visible only in this source file, so this line emits the code that
// the header's extern template declaration promises.
template class TLSAllocator<StackAllocator>;
