#pragma once
// How the transfer back ends store the parts of a relocatable blob: a single
// OffsetPtr field (its target's fields alone, the target made from the blob
// allocator when missing), a counted array behind an OffsetPtr ("vector": the
// 32-bit count, then the elements) and a fixed-capacity array held inside its
// record ("staticvector": the capacity as the count, then the elements).
//
// Readers check every stored count against the bytes left before they
// allocate; one that cannot fit marks the data corrupt and reads as 0. An
// array sharing its count with an earlier one must be stored with that same
// count, or the data is refused the same way and the shared count becomes 0.
// A resize hands the array it replaces back to the blob allocator (the
// chained allocator ignores it; the labelled one frees it).
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/CachedReader.h"
#include "Runtime/Serialize/OffsetPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/CommonStrings.h"

// A fixed-capacity array inside its record: TRANSFER_STATIC_VECTOR(m_Goals).
template<class T, uint32_t N>
struct StaticVectorTransfer
{
    T* data;
};
#define TRANSFER_STATIC_VECTOR(array)                                                                          \
    do                                                                                                         \
    {                                                                                                          \
        StaticVectorTransfer<std::remove_all_extents_t<decltype(array)>, uint32_t(std::extent_v<decltype(array)>)> \
            proxy_{array};                                                                                     \
        transfer.Transfer(proxy_, #array);                                                                     \
    } while (0)

namespace BlobTransferDetail
{
// A zeroed, default-constructed T from the blob allocator, or null without one.
template<class T>
T* NewBlobRecord(BlobAllocator* allocator, size_t alignment)
{
    if (allocator == nullptr)
        return nullptr;
    void* memory = allocator->Allocate(sizeof(T), alignment);
    std::memset(memory, 0, sizeof(T));
    return ::new (memory) T();
}

// Stored elements that must be consumed but not kept.
template<class T, class TransferFunction>
void SkipElements(TransferFunction& transfer, uint64_t count)
{
    T scratch{};
    for (uint64_t i = 0; i < count; ++i)
    {
        if (transfer.GetCachedReader().HasError())
            return;
        transfer.Transfer(scratch, "data");
    }
}

// The array's new count and storage: count elements default-constructed, the
// previous array handed back to the allocator.
template<class T>
void Resize(OffsetPtrArrayTransfer<T>& array, uint32_t count)
{
    T* previous = array.data.Get();
    array.data.Set(nullptr);
    array.size = count;
    if (previous != nullptr && array.allocator != nullptr)
        array.allocator->Deallocate(previous);
    if (count == 0 || array.allocator == nullptr)
        return;
    T* elements = static_cast<T*>(array.allocator->Allocate(size_t(count) * sizeof(T), alignof(T)));
    for (uint32_t i = 0; i < count; ++i)
        ::new (static_cast<void*>(elements + i)) T();
    array.data.Set(elements);
}

// The stored count is only accepted when it fits the bytes left and, for an
// array that shares its count, equals the count already read.
template<class T, class TransferFunction>
bool AcceptCount(OffsetPtrArrayTransfer<T>& array, TransferFunction& transfer, uint32_t& count, uint64_t bytesLeft)
{
    const uint64_t minimum = MinimumSerializedSize<T>();
    if (uint64_t(count) * minimum > bytesLeft || count > uint32_t(INT32_MAX))
    {
        transfer.GetCachedReader().ReportCorruption();
        count = 0;
        return false;
    }
    if (array.sharedCount && count != array.size)
    {
        ErrorStringFormat("Arrays sharing one count are stored with %u and %u elements; the data is refused", array.size, count);
        transfer.GetCachedReader().ReportCorruption();
        count = 0;
        return false;
    }
    return true;
}
}

template<class T>
struct SerializeExternal<OffsetPtrArrayTransfer<T>>
{
    static const char* GetTypeString() { return CommonString::Vector; }

    template<class TransferFunction>
    static void Transfer(OffsetPtrArrayTransfer<T>& array, TransferFunction& transfer)
    {
        using namespace BlobTransferDetail;
        if constexpr (TransferFunction::IsTypeTreeTransfer())
        {
            transfer.BeginArray(CommonString::Array, CommonString::Array, nullptr, kNoFieldFlags);
            T element{};
            transfer.Transfer(element, TransferFunction::kDataName, BlobElementFlags<T>::value);
            transfer.EndArray();
        }
        else if constexpr (TransferFunction::IsRemapPPtrTransfer())
        {
        }
        else if constexpr (TransferFunction::IsWriting())
        {
            uint32_t count = array.data.IsNull() ? 0 : array.size;
            transfer.TransferBasicData(count);
            T* elements = array.data.Get();
            for (uint32_t i = 0; i < count; ++i)
                transfer.Transfer(elements[i], "data");
        }
        else if constexpr (TransferFunction::IsSafeReadTransfer())
        {
            int32_t stored = 0;
            if (!transfer.BeginArray(CommonString::Array, CommonString::Array, &stored))
                return;
            uint32_t count = uint32_t(transfer.CheckedCount(stored, MinimumSerializedSize<T>()));
            if (AcceptCount(array, transfer, count, UINT64_MAX))
            {
                Resize(array, count);
                T* elements = array.data.Get();
                for (uint32_t i = 0; elements != nullptr && i < count; ++i)
                    transfer.Transfer(elements[i], TransferFunction::kDataName);
            }
            else if (array.sharedCount)
                Resize(array, 0);
            transfer.EndArray();
        }
        else
        {
            uint32_t count = 0;
            transfer.TransferBasicData(count);
            const uint64_t bytesLeft = transfer.GetCachedReader().GetBytesLeft();
            if (!AcceptCount(array, transfer, count, bytesLeft))
            {
                if (array.sharedCount)
                    Resize(array, 0);
                return;
            }
            Resize(array, count);
            T* elements = array.data.Get();
            if (elements == nullptr)
            {
                SkipElements<T>(transfer, count);
                return;
            }
            if constexpr (kIsSerializeScalar<T> && sizeof(T) == 4 && !TransferFunction::ConvertEndianess())
                transfer.GetCachedReader().Read(elements, size_t(count) * sizeof(T));
            else
            {
                for (uint32_t i = 0; i < count; ++i)
                    transfer.Transfer(elements[i], "data");
            }
        }
    }
};

template<class T>
struct SerializeExternal<OffsetPtr<T>>
{
    static const char* GetTypeString() { return "OffsetPtr"; }

    template<class TransferFunction>
    static void Transfer(OffsetPtr<T>& pointer, TransferFunction& transfer)
    {
        using namespace BlobTransferDetail;
        if constexpr (TransferFunction::IsTypeTreeTransfer())
        {
            T scratch{};
            transfer.Transfer(scratch, TransferFunction::kDataName);
        }
        else if constexpr (TransferFunction::IsRemapPPtrTransfer())
        {
        }
        else
        {
            if (pointer.IsNull())
                pointer.Set(NewBlobRecord<T>(transfer.GetAllocator(), alignof(T) > 8 ? alignof(T) : 8));
            if (T* target = pointer.Get())
                transfer.Transfer(*target, "data");
            else
            {
                // No allocator to build into: the stored fields are still consumed.
                T scratch{};
                transfer.Transfer(scratch, "data");
            }
        }
    }
};

template<class T, uint32_t N>
struct SerializeExternal<StaticVectorTransfer<T, N>>
{
    static const char* GetTypeString() { return CommonString::StaticVector; }

    template<class TransferFunction>
    static void Transfer(StaticVectorTransfer<T, N>& array, TransferFunction& transfer)
    {
        using namespace BlobTransferDetail;
        if constexpr (TransferFunction::IsTypeTreeTransfer())
        {
            transfer.BeginArray(CommonString::Array, CommonString::Array, nullptr, kNoFieldFlags);
            T element{};
            transfer.Transfer(element, TransferFunction::kDataName);
            transfer.EndArray();
        }
        else if constexpr (TransferFunction::IsRemapPPtrTransfer())
        {
        }
        else if constexpr (TransferFunction::IsWriting())
        {
            int32_t count = int32_t(N);
            transfer.TransferBasicData(count);
            for (uint32_t i = 0; i < N; ++i)
                transfer.Transfer(array.data[i], "data");
        }
        else if constexpr (TransferFunction::IsSafeReadTransfer())
        {
            // Stored elements past the capacity are left where they lie.
            int32_t stored = 0;
            if (!transfer.BeginArray(CommonString::Array, CommonString::Array, &stored))
                return;
            const uint32_t count = uint32_t(stored) < N ? uint32_t(stored) : N;
            for (uint32_t i = 0; i < count; ++i)
                transfer.Transfer(array.data[i], TransferFunction::kDataName);
            transfer.EndArray();
        }
        else
        {
            int32_t stored = 0;
            transfer.TransferBasicData(stored);
            const uint32_t count = uint32_t(stored) < N ? uint32_t(stored) : N;
            for (uint32_t i = 0; i < count; ++i)
                transfer.Transfer(array.data[i], "data");
            // Elements past the capacity are read and dropped so the stream keeps step.
            const uint64_t extra = uint64_t(uint32_t(stored)) - count;
            if (extra * MinimumSerializedSize<T>() > transfer.GetCachedReader().GetBytesLeft())
            {
                transfer.GetCachedReader().ReportCorruption();
                return;
            }
            SkipElements<T>(transfer, extra);
        }
    }
};
