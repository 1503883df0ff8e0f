#pragma once
// A fixed number of objects in one block under a memory label, for objects
// that can be neither copied nor moved (threads, locks). Created whole,
// destroyed last-first and freed under the label; move-only, never resized.
//
//   LabelledArray<Thread> workers;
//   workers.Create(kMemThread, 7);
#include <cstddef>
#include <new>
#include <utility>

#include "Runtime/Allocator/MemoryManager.h"

template<typename T>
class LabelledArray
{
public:
    LabelledArray() = default;
    ~LabelledArray() { Reset(); }
    LabelledArray(const LabelledArray&) = delete;
    LabelledArray& operator=(const LabelledArray&) = delete;
    LabelledArray(LabelledArray&& other) noexcept
        : m_Items(std::exchange(other.m_Items, nullptr)), m_Count(std::exchange(other.m_Count, 0)), m_Label(other.m_Label) {}
    LabelledArray& operator=(LabelledArray&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_Items = std::exchange(other.m_Items, nullptr);
            m_Count = std::exchange(other.m_Count, 0);
            m_Label = other.m_Label;
        }
        return *this;
    }

    // Replaces what is held by count default-constructed objects.
    void Create(MemoryLabel label, size_t count)
    {
        Reset();
        if (count == 0)
            return;
        m_Label = label;
        m_Items = static_cast<T*>(MallocWithLabel(sizeof(T) * count, alignof(T) > 16 ? alignof(T) : 16, label, kAllocateDefault, "", __LINE__));
        for (size_t i = 0; i < count; ++i)
            new (&m_Items[i]) T();
        m_Count = count;
    }
    // Destroys the objects, last first, and frees the block; empty afterwards.
    void Reset()
    {
        if (m_Items == nullptr)
            return;
        for (size_t i = m_Count; i > 0; --i)
            m_Items[i - 1].~T();
        FreeWithLabel(m_Items, m_Label);
        m_Items = nullptr;
        m_Count = 0;
    }

    size_t Size() const { return m_Count; }
    bool Empty() const { return m_Count == 0; }
    T& operator[](size_t index) { return m_Items[index]; }
    const T& operator[](size_t index) const { return m_Items[index]; }
    T* begin() { return m_Items; }
    T* end() { return m_Items + m_Count; }

private:
    T* m_Items = nullptr;
    size_t m_Count = 0;
    MemoryLabel m_Label = kMemDefault;
};
