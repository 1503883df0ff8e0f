#pragma once
// Intrusive reference counting for objects shared between owners and threads.
// Create with MakeRefCounted, which allocates under a label and records it;
// the count starts at 1 (the creator's reference) and changes atomically, and
// the holder that drops the last reference destroys the object and frees it
// under that label. RefPtr holds one reference and drops it when it goes.
//
//   RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/Assert.h"

template<typename T>
class RefPtr;

class RefCounted
{
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    // Adds a reference; from any thread.
    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the object and frees it.
    void Release()
    {
        // Release orders this holder's writes before the destruction; the
        // acquire half makes the last holder see everyone else's.
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            Destroy();
    }
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }
    // The label the object was allocated under (set by MakeRefCounted).
    MemoryLabel GetMemoryLabel() const { return m_Label; }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

private:
    template<typename T, typename... Args>
    friend RefPtr<T> MakeRefCounted(MemoryLabel label, Args&&... args);

    enum : MemoryLabel { kNoLabel = -1 };

    void Destroy()
    {
        // Made without MakeRefCounted: nobody recorded where it lives.
        VELMO_ASSERT(m_Label != kNoLabel);
        const MemoryLabel label = m_Label;
        void* block = dynamic_cast<void*>(this); // the start of the most derived object
        this->~RefCounted();
        DeleteWithLabel(block, label);
    }

    std::atomic<int32_t> m_RefCount{1};
    MemoryLabel m_Label = kNoLabel;
};

// One reference to a RefCounted object, dropped on destruction. Copies add a
// reference; moves pass it on and leave the source empty.
template<typename T>
class RefPtr
{
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    // Adds a reference of its own to object (may be null).
    explicit RefPtr(T* object) : m_Object(object)
    {
        if (m_Object != nullptr)
            m_Object->Retain();
    }
    // Takes over a reference the caller holds (such as the creator's).
    static RefPtr Adopt(T* object)
    {
        RefPtr result;
        result.m_Object = object;
        return result;
    }
    ~RefPtr() { Reset(); }

    RefPtr(const RefPtr& other) : RefPtr(other.m_Object) {}
    RefPtr(RefPtr&& other) noexcept : m_Object(other.Detach()) {}
    template<typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RefPtr(RefPtr<U>&& other) noexcept : m_Object(other.Detach())
    {
    }
    RefPtr& operator=(const RefPtr& other)
    {
        RefPtr(other).Swap(*this);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept
    {
        RefPtr(std::move(other)).Swap(*this);
        return *this;
    }
    RefPtr& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    T* Get() const { return m_Object; }
    T* operator->() const { return m_Object; }
    T& operator*() const { return *m_Object; }
    explicit operator bool() const { return m_Object != nullptr; }
    bool operator==(std::nullptr_t) const { return m_Object == nullptr; }

    // Drops the reference now; empty afterwards.
    void Reset()
    {
        T* object = m_Object;
        m_Object = nullptr;
        if (object != nullptr)
            object->Release();
    }
    // Hands the reference to the caller, who releases it later.
    [[nodiscard]] T* Detach()
    {
        T* object = m_Object;
        m_Object = nullptr;
        return object;
    }
    void Swap(RefPtr& other) noexcept { std::swap(m_Object, other.m_Object); }

private:
    T* m_Object = nullptr;
};

// Allocates a T under label (VELMO_NEW) with the creator's reference in the
// answer; the last release frees it under label.
template<typename T, typename... Args>
RefPtr<T> MakeRefCounted(MemoryLabel label, Args&&... args)
{
    static_assert(std::is_base_of_v<RefCounted, T>, "MakeRefCounted makes RefCounted objects");
    T* object = VELMO_NEW(T, label)(std::forward<Args>(args)...);
    static_cast<RefCounted*>(object)->m_Label = label;
    return RefPtr<T>::Adopt(object);
}
