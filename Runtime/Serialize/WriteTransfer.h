/*
 * Streams an object's fields straight to a cached writer, with no names, type information or
 * per-field headers in the output. Begin attaches the destination, the class body then calls
 * Transfer for its fields, and End finishes the cache. Transfer chooses the encoding from the
 * static type in TransferField, and containers and pairs call back into Transfer for their parts.
 * Nothing in the output describes itself, so the order and padding have to match what the readers
 * and the type tree expect.
 */
#pragma once
// The binary write back end: writes the fields in the order the class body
// names them, in the platform's byte order (or reversed under
// SwappedByteOrderOption, which the serialized-file writer uses for
// big-endian files).
#include <algorithm>
#include <cstdint>

#include "Runtime/Serialize/CachedWriter.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/Serialize/ReadTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctionsFwd.h"

class WriteTransfer
{
public:
    // userData is kept for the class bodies (object cloning passes -2).
    explicit WriteTransfer(TransferOptions options = kNoTransferOptions, int32_t userData = 0)
        : m_Options(options), m_UserData(userData), m_Resolver(GetDefaultReferenceResolver()) {}

    void Begin(CacheWriterBase& cacher) { m_Cache.Begin(cacher); }
    // Reports the written size to the cache.
    bool End() { return m_Cache.Finish(); }

    TransferOptions GetFlags() const { return m_Options; }
    // Not used by the writer itself; class bodies ask for it.
    int32_t GetUserData() const { return m_UserData; }
    void SetReferenceResolver(PersistentReferenceResolver* resolver) { m_Resolver = resolver; }
    // The blob allocator (null until the blob's owner sets it).
    BlobAllocator* GetAllocator() const { return m_BlobAllocator; }
    void SetAllocator(BlobAllocator* allocator) { m_BlobAllocator = allocator; }

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    static constexpr bool IsRemapPPtrTransfer() { return false; }
    static constexpr bool IsTypeTreeTransfer() { return false; }
    static constexpr bool IsSafeReadTransfer() { return false; }
    bool ConvertEndianess() const { return (m_Options & SwappedByteOrderOption) != 0; }
    bool NeedsReferenceResolution() const { return (m_Options & ResolveReferencesOption) != 0; }

    // The version is not part of the byte stream. Output has the current layout, so the queries
    // below give constant answers and branches for old data are not taken.
    void SetVersion(int) {}
    static constexpr bool IsCurrentVersion() { return true; }
    static constexpr bool IsOldVersion(int) { return false; }
    static constexpr bool IsVersionSmallerOrEqual(int) { return false; }

    // Zero bytes up to the next multiple of 4.
    void Align() { m_Cache.AlignTo4(); }

    template<class T>
    void TransferRoot(T& object, const char*) { object.Transfer(*this); }

    // A field flagged AlignAfterFlag is followed by padding, as its type tree says.
    template<class T>
    void Transfer(T& data, const char*, FieldMetaFlags flags = kNoFieldFlags)
    {
        TransferField(data);
        // Padding follows the whole field: a flagged bool that starts at a multiple of 4 takes 1
        // byte plus 3 zero bytes.
        if ((flags & AlignAfterFlag) != 0)
            Align();
    }

    template<class T>
    void TransferField(T& data)
    {
        if constexpr (kIsSerializeScalar<T>)
            TransferBasicData(data);
        else if constexpr (kIsSerializeString<T>)
        {
            // Strings are padded whether or not the field is flagged; a flagged one then aligns
            // twice, and the second call adds nothing. "abc" at a multiple of 4 takes 4 + 3 + 1 =
            // 8 bytes.
            TransferString(data);
            Align();
        }
        else if constexpr (kIsSerializeArray<T>)
            TransferSTLStyleArray(data);
        else if constexpr (kIsSerializePair<T>)
        {
            // A map's pairs have a const first member, while Transfer takes a mutable reference
            // shared with the reading back ends. Writing does not change the value.
            Transfer(const_cast<std::remove_const_t<typename T::first_type>&>(data.first), "first");
            Transfer(data.second, "second");
        }
        else
            TransferNested(data, *this);
    }

    template<class T>
    void TransferBasicData(const T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // Stores exactly 0 or 1 in one byte, whatever bool looks like in memory.
            m_Cache.WriteUInt8(data ? 1 : 0);
            return;
        }
        if constexpr (sizeof(T) > 1)
        {
            if (ConvertEndianess())
            {
                // Swaps a copy, so the object being written keeps its value.
                T swapped = SwapBytes(data);
                m_Cache.Write(swapped);
                return;
            }
        }
        m_Cache.Write(data);
    }

    template<class C>
    void TransferSTLStyleArray(C& data, FieldMetaFlags = kNoFieldFlags)
    {
        typedef typename C::value_type Element;
        // The count is a 32-bit value in front of the elements. No padding is added after them
        // here: three bytes take 4 + 3 = 7, and alignment comes from the field's flag in Transfer.
        int32_t count = static_cast<int32_t>(data.size());
        TransferBasicData(count);
        // One-byte scalars have no byte order, so a vector of them goes out in one block, with the
        // same bytes the loop would give. Bool is left to the loop, which writes each value as 0
        // or 1.
        if constexpr (kIsSerializeVector<C> && kIsSerializeScalar<Element> && sizeof(Element) == 1 && !std::is_same_v<Element, bool>)
        {
            // An empty vector may have a null data pointer, so nothing is passed on.
            if (count > 0)
                m_Cache.Write(data.data(), data.size());
        }
        else
        {
            // Elements of sets and maps are const or have const parts; the cast only lets them
            // through Transfer's signature.
            for (auto& element : data)
                Transfer(const_cast<std::remove_const_t<std::remove_reference_t<decltype(element)>>&>(element), "data");
        }
    }

    // A string's body: 32-bit length and the bytes, without alignment.
    template<class S>
    void TransferString(const S& data)
    {
        int32_t length = static_cast<int32_t>(data.size());
        TransferBasicData(length);
        if (length > 0)
            m_Cache.Write(data.data(), data.size());
    }

    void TransferPPtr(InstanceID& instanceID)
    {
        // Without reference resolution the raw instance ID goes into the file ID slot and the path
        // ID keeps its default. With it, a zero instance ID or a missing resolver writes a default
        // reference.
        FileReference reference;
        if (NeedsReferenceResolution())
        {
            if (m_Resolver != nullptr && instanceID != 0)
                reference = m_Resolver->InstanceIDToFileReference(instanceID);
        }
        else
            reference.fileID = instanceID;
        // File ID first, then path ID, as TypeTreeTransfer::TransferPPtr describes them.
        TransferBasicData(reference.fileID);
        TransferBasicData(reference.pathID);
    }

    void BeginTypelessData(uint32_t byteCount) { TransferBasicData(byteCount); }
    void WriteTypelessData(uint32_t byteCount, const void* bytes)
    {
        // Aligns even for an empty block. Five bytes take 4 for the count, 5 for the data and 3 of
        // padding.
        if (byteCount > 0)
            m_Cache.Write(bytes, byteCount);
        Align();
    }
    // Reads the count through the pointer at once, so it must be non-null and already hold the
    // final size. TransferTypelessData has to follow with the same count.
    void TransferTypeless(uint32_t* byteCount, const char*, FieldMetaFlags = kNoFieldFlags) { BeginTypelessData(*byteCount); }
    void TransferTypelessData(uint32_t byteCount, void* data) { WriteTypelessData(byteCount, data); }

private:
    TransferOptions m_Options;
    int32_t m_UserData;
    // Borrowed: the class never deletes it, and it may be null.
    PersistentReferenceResolver* m_Resolver;
    BlobAllocator* m_BlobAllocator = nullptr;
    CachedWriter m_Cache;
};
