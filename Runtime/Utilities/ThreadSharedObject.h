#pragma once
// Base of objects shared between threads by reference count. The count starts
// at 1 (the creator's reference) and changes atomically; the holder that drops
// the last reference destroys the object and frees it under the label it was
// allocated with (VELMO_NEW).
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/MemoryManager.h"

class ThreadSharedObject
{
public:
    ThreadSharedObject() = default;
    virtual ~ThreadSharedObject() = default;
    ThreadSharedObject(const ThreadSharedObject&) = delete;
    ThreadSharedObject& operator=(const ThreadSharedObject&) = delete;

    void Retain(int32_t count = 1) { m_RefCount.fetch_add(count, std::memory_order_relaxed); }
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    // Drops count references; at zero runs the destructor and frees the object.
    static void Release(ThreadSharedObject* object, MemoryLabel label, int32_t count = 1)
    {
        if (object != nullptr && object->m_RefCount.fetch_sub(count, std::memory_order_acq_rel) == count)
            VELMO_DELETE(object, label);
    }

private:
    std::atomic<int32_t> m_RefCount{1};
};
