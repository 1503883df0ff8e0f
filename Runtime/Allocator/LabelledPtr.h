#pragma once
// Single ownership of one object allocated under a memory label: the pointer
// keeps the label and frees the object there when it is reset, reassigned or
// destroyed. Move-only; a moved-from pointer is empty.
//
//   UniqueLabelledPtr<Cache> cache = MakeUniqueLabelled<Cache>(kMemFile, 64);
#include <cstddef>
#include <type_traits>
#include <utility>

#include "Runtime/Allocator/MemoryManager.h"

template<typename T>
class UniqueLabelledPtr
{
public:
    UniqueLabelledPtr() = default;
    UniqueLabelledPtr(std::nullptr_t) {}
    // Takes over object, which was allocated under label (VELMO_NEW); null
    // gives an empty pointer.
    UniqueLabelledPtr(T* object, MemoryLabel label) : m_Object(object), m_Label(label) {}
    ~UniqueLabelledPtr() { Reset(); }

    UniqueLabelledPtr(const UniqueLabelledPtr&) = delete;
    UniqueLabelledPtr& operator=(const UniqueLabelledPtr&) = delete;
    UniqueLabelledPtr(UniqueLabelledPtr&& other) noexcept : m_Object(other.m_Object), m_Label(other.m_Label) { other.m_Object = nullptr; }
    // From a pointer to a derived class; destroying through T needs T's destructor to be virtual.
    template<typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    UniqueLabelledPtr(UniqueLabelledPtr<U>&& other) noexcept : m_Label(other.GetLabel())
    {
        static_assert(std::is_same_v<T, U> || std::has_virtual_destructor_v<T>, "destroying a U through T needs a virtual destructor");
        m_Object = other.Detach();
    }
    UniqueLabelledPtr& operator=(UniqueLabelledPtr&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_Label = other.m_Label;
            m_Object = other.Detach();
        }
        return *this;
    }
    UniqueLabelledPtr& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    T* Get() const { return m_Object; }
    T* operator->() const { return m_Object; }
    T& operator*() const { return *m_Object; }
    explicit operator bool() const { return m_Object != nullptr; }
    bool operator==(std::nullptr_t) const { return m_Object == nullptr; }
    // The label the object is freed under (that of the last object held).
    MemoryLabel GetLabel() const { return m_Label; }

    // Destroys and frees the object now; empty afterwards.
    void Reset()
    {
        T* object = m_Object;
        m_Object = nullptr;
        if (object == nullptr)
            return;
        // A base pointer need not be the start of the block.
        void* block = object;
        if constexpr (std::is_polymorphic_v<T>)
            block = dynamic_cast<void*>(object);
        object->~T();
        DeleteWithLabel(block, m_Label);
    }
    // Gives up ownership without freeing: the caller frees under GetLabel().
    [[nodiscard]] T* Detach()
    {
        T* object = m_Object;
        m_Object = nullptr;
        return object;
    }

private:
    T* m_Object = nullptr;
    MemoryLabel m_Label = kMemDefault;
};

// Allocates a T under label (VELMO_NEW) and owns it.
template<typename T, typename... Args>
UniqueLabelledPtr<T> MakeUniqueLabelled(MemoryLabel label, Args&&... args)
{
    return UniqueLabelledPtr<T>(VELMO_NEW(T, label)(std::forward<Args>(args)...), label);
}
