#pragma once
// Relative references for plain record graphs that the blob writer copies
// into one relocatable block: an OffsetPtr holds the signed distance in bytes
// from its own first byte to its target (0: none), so a graph laid out in one
// block works wherever the block is copied (any 16-aligned address).
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Runtime/Serialize/SerializeTypes.h"

template<class T>
class OffsetPtr
{
public:
    typedef T value_type;

    OffsetPtr() = default;
    // A copy keeps the target, not the distance (the distance is only valid
    // at the original's address).
    OffsetPtr(const OffsetPtr& other) { Set(other.Get()); }
    OffsetPtr& operator=(const OffsetPtr& other)
    {
        Set(other.Get());
        return *this;
    }

    void Set(T* target)
    {
        m_Offset = target != nullptr
            ? reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(this)
            : 0;
    }
    OffsetPtr& operator=(T* target)
    {
        Set(target);
        return *this;
    }

    T* Get() const
    {
        if (m_Offset == 0)
            return nullptr;
        return reinterpret_cast<T*>(reinterpret_cast<intptr_t>(this) + static_cast<intptr_t>(m_Offset));
    }
    bool IsNull() const { return m_Offset == 0; }
    int64_t GetOffset() const { return m_Offset; }

    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    T& operator[](size_t index) const { return Get()[index]; }

private:
    int64_t m_Offset = 0;
};

// Four floats kept 16-aligned, as the records the blob writer copies hold
// their vectors; the writer stores them as four 32-bit components.
struct alignas(16) Float4
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// The small record through which a transfer body hands an array to a back
// end: the array's first element and its 32-bit count. The blob writer
// expects the record to transfer the count as an ordinary field of its own;
// the file back ends store the count with the array ("vector", BlobTransfers.h). The allocator is
// the back end's (null for the blob writer, which never allocates through it).
// sharedCount marks a second (or later) array that shares its count with an
// array transferred before it: a reader refuses stored data whose counts differ.
template<class T>
struct OffsetPtrArrayTransfer
{
    typedef T value_type;
    OffsetPtr<T>& data;
    uint32_t& size;
    BlobAllocator* allocator;
    bool sharedCount = false;
};

template<class T>
inline OffsetPtrArrayTransfer<T> MakeOffsetPtrArray(OffsetPtr<T>& data, uint32_t& size, BlobAllocator* allocator)
{
    return OffsetPtrArrayTransfer<T>{data, size, allocator};
}

// Transfers an offset array field: TRANSFER_OFFSET_ARRAY(m_Values, m_Count)
// (for the blob writer, after the body has transferred m_Count where the
// record declares it).
#define TRANSFER_OFFSET_ARRAY(data, count)                                                   \
    do                                                                                       \
    {                                                                                        \
        auto offsetArrayTransfer_ = MakeOffsetPtrArray(data, count, transfer.GetAllocator()); \
        transfer.Transfer(offsetArrayTransfer_, #data);                                      \
    } while (0)

// An array that shares the count of an array transferred before it.
#define TRANSFER_SHARED_OFFSET_ARRAY(data, count)                                                               \
    do                                                                                                         \
    {                                                                                                          \
        OffsetPtrArrayTransfer<std::remove_reference_t<decltype(*(data).Get())>> offsetArrayTransfer_{         \
            data, count, transfer.GetAllocator(), true};                                                        \
        transfer.Transfer(offsetArrayTransfer_, #data);                                                         \
    } while (0)

// Meta flags the type tree gives an offset array's element node; a type
// whose stored node carries flags of its own specialises this.
template<class T> struct BlobElementFlags { static constexpr FieldMetaFlags value = kNoFieldFlags; };

template<class T> struct IsOffsetPtr { static constexpr bool value = false; };
template<class T> struct IsOffsetPtr<OffsetPtr<T>> { static constexpr bool value = true; };
template<class T> struct IsOffsetPtrArray { static constexpr bool value = false; };
template<class T> struct IsOffsetPtrArray<OffsetPtrArrayTransfer<T>> { static constexpr bool value = true; };
