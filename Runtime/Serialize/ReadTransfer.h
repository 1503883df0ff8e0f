#pragma once
// The binary read back ends: ReadTransfer reads the platform's byte order,
// ReadSwappedTransfer the other one (every 2-, 4- and 8-byte scalar, counts
// and lengths included, is reversed after reading). Fields are read in the
// order the class body names them; there are no names or tags in the stream.
//
// Stored counts and lengths are checked against the bytes left in the
// object's range before anything is allocated: one that cannot fit is
// reported as corruption (the reader's message), read as 0 and the reader's
// error flag is set.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Runtime/Serialize/CachedReader.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctionsFwd.h"

template<class T>
inline T SwapBytes(T value)
{
    static_assert(std::is_trivially_copyable_v<T>, "only plain values are swapped");
    if constexpr (sizeof(T) == 1)
        return value;
    else
    {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        std::reverse(bytes, bytes + sizeof(T));
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
}

template<class Derived, bool kSwap>
class BinaryReadTransferBase
{
public:
    explicit BinaryReadTransferBase(TransferOptions options, MemoryLabel label)
        : m_Options(options), m_Label(label), m_Resolver(GetDefaultReferenceResolver()) {}

    // Reads [position, position + size) of the cache.
    void Begin(CacheReaderBase& cacher, uint64_t position, uint64_t size) { m_Cache.Begin(cacher, position, size); }
    // Answers the absolute position reached.
    uint64_t End() { return m_Cache.Finish(); }

    CachedReader& GetCachedReader() { return m_Cache; }
    TransferOptions GetFlags() const { return m_Options; }
    void SetFlags(TransferOptions options) { m_Options = options; }
    MemoryLabel GetMemoryLabel() const { return m_Label; }
    void SetMemoryLabel(MemoryLabel label) { m_Label = label; }
    // Bytes of the object's stored range: no stored field can be larger.
    uint64_t GetObjectByteSize() const { return m_Cache.GetRangeEnd() - m_Cache.GetRangeBegin(); }
    void SetReferenceResolver(PersistentReferenceResolver* resolver) { m_Resolver = resolver; }
    // The blob allocator (null until the blob's owner sets it).
    BlobAllocator* GetAllocator() const { return m_BlobAllocator; }
    void SetAllocator(BlobAllocator* allocator) { m_BlobAllocator = allocator; }

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsRemapPPtrTransfer() { return false; }
    static constexpr bool IsTypeTreeTransfer() { return false; }
    static constexpr bool IsSafeReadTransfer() { return false; }
    static constexpr bool ConvertEndianess() { return kSwap; }
    bool NeedsReferenceResolution() const { return (m_Options & ResolveReferencesOption) != 0; }

    // Versions only matter to the type-checked reader.
    void SetVersion(int) {}
    static constexpr bool IsCurrentVersion() { return true; }
    static constexpr bool IsOldVersion(int) { return false; }
    static constexpr bool IsVersionSmallerOrEqual(int) { return false; }

    void Align() { m_Cache.AlignTo4(); }

    // Runs an object's body; binary streams carry no root field.
    template<class T>
    void TransferRoot(T& object, const char*) { object.Transfer(Self()); }

    // A named field of any serializable type.
    // A field flagged AlignAfterFlag is followed by padding, as its type tree says.
    template<class T>
    void Transfer(T& data, const char*, FieldMetaFlags flags = kNoFieldFlags)
    {
        TransferField(data);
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
            TransferString(data);
            Align();
        }
        else if constexpr (kIsSerializeArray<T>)
            TransferSTLStyleArray(data);
        else if constexpr (kIsSerializePair<T>)
        {
            Transfer(data.first, "first");
            Transfer(data.second, "second");
        }
        else
            TransferNested(data, Self());
    }

    // A scalar at its natural width.
    template<class T>
    void TransferBasicData(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // Any non-zero byte is true; a raw copy of another value into a bool is undefined.
            data = m_Cache.ReadValue<uint8_t>() != 0;
            return;
        }
        // Read by value and stored typed: a byte copy straight into the field
        // could alias the cursor, which would then be reloaded per field.
        T value = m_Cache.ReadValue<T>();
        if constexpr (kSwap && sizeof(T) > 1)
            value = SwapBytes(value);
        data = value;
    }

    // The body of an array field: a signed 32-bit count and the elements.
    template<class C>
    void TransferSTLStyleArray(C& data, FieldMetaFlags = kNoFieldFlags)
    {
        typedef typename SerializeArrayElement<C>::type Element;
        int32_t count = ReadCount(MinimumSerializedSize<Element>());
        if constexpr (kIsSerializeVector<C>)
        {
            data.resize(static_cast<size_t>(count));
            if constexpr (kIsSerializeScalar<Element> && (sizeof(Element) == 1 || !kSwap) && !std::is_same_v<Element, bool>)
            {
                if (count > 0)
                    m_Cache.Read(data.data(), static_cast<size_t>(count) * sizeof(Element));
            }
            else
            {
                for (Element& element : data)
                    Transfer(element, "data");
            }
        }
        else
        {
            data.clear();
            for (int32_t i = 0; i < count; ++i)
            {
                Element element{};
                Transfer(element, "data");
                data.insert(data.end(), std::move(element));
            }
        }
    }

    // A string's body: 32-bit length and the bytes, without alignment.
    template<class S>
    void TransferString(S& data)
    {
        int32_t length = ReadCount(1);
        data.resize(static_cast<size_t>(length));
        if (length > 0)
            m_Cache.Read(&data[0], static_cast<size_t>(length));
    }

    // The body of a persistent pointer: m_FileID then m_PathID.
    void TransferPPtr(InstanceID& instanceID)
    {
        // Both fields in one read: one window test.
        struct StoredReference
        {
            uint8_t bytes[12];
        };
        const StoredReference stored = m_Cache.ReadValue<StoredReference>();
        int32_t fileID;
        int64_t pathID;
        std::memcpy(&fileID, stored.bytes, 4);
        std::memcpy(&pathID, stored.bytes + 4, 8);
        if constexpr (kSwap)
        {
            fileID = SwapBytes(fileID);
            pathID = SwapBytes(pathID);
        }
        if (NeedsReferenceResolution())
            instanceID = m_Resolver != nullptr ? m_Resolver->FileReferenceToInstanceID(fileID, pathID) : 0;
        else
            instanceID = fileID;
    }

    // Raw byte blocks: the count, then (TransferTypelessData) the bytes and padding.
    void BeginTypelessData(uint32_t& byteCount) { byteCount = static_cast<uint32_t>(ReadCount(1)); }
    void ReadTypelessData(uint32_t byteCount, void* destination)
    {
        // The writer pads after every block, an empty one included.
        if (byteCount != 0)
        {
            if (destination != nullptr)
                m_Cache.Read(destination, byteCount);
            else
                m_Cache.Skip(byteCount);
        }
        Align();
    }
    void TransferTypeless(uint32_t* byteCount, const char*, FieldMetaFlags = kNoFieldFlags) { BeginTypelessData(*byteCount); }
    void TransferTypelessData(uint32_t byteCount, void* data) { ReadTypelessData(byteCount, data); }

    void ReadDirect(void* destination, size_t byteCount) { m_Cache.Read(destination, byteCount); }

protected:
    Derived& Self() { return static_cast<Derived&>(*this); }

    // A stored count or length; refused (0) when the bytes left cannot hold it.
    int32_t ReadCount(uint64_t minimumElementSize)
    {
        int32_t count = 0;
        TransferBasicData(count);
        if (count < 0 || static_cast<uint64_t>(count) * minimumElementSize > m_Cache.GetBytesLeft())
        {
            if (count != 0)
                m_Cache.ReportCorruption();
            return 0;
        }
        return count;
    }

    TransferOptions m_Options;
    MemoryLabel m_Label;
    PersistentReferenceResolver* m_Resolver;
    BlobAllocator* m_BlobAllocator = nullptr;
    CachedReader m_Cache;
};

class ReadTransfer final : public BinaryReadTransferBase<ReadTransfer, false>
{
public:
    explicit ReadTransfer(TransferOptions options = kNoTransferOptions, MemoryLabel label = kMemBaseObject)
        : BinaryReadTransferBase(options, label) {}
};

class ReadSwappedTransfer final : public BinaryReadTransferBase<ReadSwappedTransfer, true>
{
public:
    explicit ReadSwappedTransfer(TransferOptions options = kNoTransferOptions, MemoryLabel label = kMemBaseObject)
        : BinaryReadTransferBase(options, label) {}
};
