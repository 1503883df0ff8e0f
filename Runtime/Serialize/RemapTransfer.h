/*
 * Walks an object's fields through the same Transfer calls as the other back ends, but moves no
 * data: it descends just into types that might contain persistent pointers. Transfer pushes a
 * field's flags, visits its members and pops them again, while TransferPPtr hands the ID and the
 * flags in force to the functor. Whether the answers are stored depends on the write-back setting
 * chosen at construction.
 */
#pragma once
// The remap back end: visits only persistent pointers and lets a functor
// replace their instance IDs. Each field's meta flags are pushed around its
// members, so the functor sees the flags of the field a pointer belongs to
// (StrongReferenceFlag marks dependencies).
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctionsFwd.h"

// Called for each pointer visited, with or without write-back, so an implementation can also just
// collect IDs. The transfer keeps a bare pointer to it, so the functor must outlive the transfer.
class GenerateIDFunctor
{
public:
    virtual InstanceID GenerateInstanceID(InstanceID instanceID, FieldMetaFlags flags) = 0;
    virtual ~GenerateIDFunctor() {}
};

class RemapTransfer
{
public:
    RemapTransfer(TransferOptions options, GenerateIDFunctor& functor, bool writeBack)
        : m_Options(options), m_Functor(&functor), m_WriteBack(writeBack)
    {
        m_FlagsStack.reserve(16);
        // This bottom entry is never popped, so PopFlags can always read back() even after an
        // unmatched call.
        m_FlagsStack.push_back(kNoFieldFlags);
    }

    TransferOptions GetFlags() const { return m_Options; }
    bool IsWritingBack() const { return m_WriteBack; }
    FieldMetaFlags GetCurrentFlags() const { return m_CurrentFlags; }
    // The blob allocator (null until the blob's owner sets it).
    BlobAllocator* GetAllocator() const { return m_BlobAllocator; }
    void SetAllocator(BlobAllocator* allocator) { m_BlobAllocator = allocator; }

    // Both are false, so a transfer body's code guarded by either test is skipped here.
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsRemapPPtrTransfer() { return true; }
    static constexpr bool IsTypeTreeTransfer() { return false; }
    static constexpr bool IsSafeReadTransfer() { return false; }
    static constexpr bool ConvertEndianess() { return false; }
    bool NeedsReferenceResolution() const { return (m_Options & ResolveReferencesOption) != 0; }

    void SetVersion(int) {}
    static constexpr bool IsCurrentVersion() { return true; }
    static constexpr bool IsOldVersion(int) { return false; }
    static constexpr bool IsVersionSmallerOrEqual(int) { return false; }
    void Align() {}

    // The flags ORed with the current top become current.
    void PushFlags(FieldMetaFlags flags)
    {
        // Flags accumulate on the way down: pushing 1 and then 4 makes 5 current, and popping
        // brings back 1. A pointer nested in a StrongReferenceFlag field therefore counts as
        // strong without a flag of its own.
        m_CurrentFlags |= flags;
        m_FlagsStack.push_back(m_CurrentFlags);
    }
    void PopFlags()
    {
        if (m_FlagsStack.size() > 1)
            m_FlagsStack.pop_back();
        m_CurrentFlags = m_FlagsStack.back();
    }

    template<class T>
    void TransferRoot(T& object, const char*) { object.Transfer(*this); }

    template<class T>
    void Transfer(T& data, const char*, FieldMetaFlags flags = kNoFieldFlags)
    {
        // Decided at compile time, so a field whose type cannot hold a pointer costs nothing.
        if constexpr (MightContainPPtr<T>())
        {
            PushFlags(flags);
            if constexpr (kIsSerializeArray<T>)
                TransferSTLStyleArray(data);
            else if constexpr (kIsSerializePair<T>)
            {
                Transfer(data.first, "first");
                Transfer(data.second, "second");
            }
            else
                TransferNested(data, *this);
            PopFlags();
        }
    }

    template<class T>
    void TransferBasicData(T&) {}

    template<class C>
    void TransferSTLStyleArray(C& data, FieldMetaFlags = kNoFieldFlags)
    {
        if constexpr (kIsSerializeVector<C>)
        {
            // Elements are changed in place and pass no flags of their own, so they inherit those
            // of the array field.
            for (auto& element : data)
                Transfer(element, "data");
        }
        else if constexpr (kIsSerializeMap<C>)
        {
            if constexpr (MightContainPPtr<typename C::key_type>())
            {
                // Keys may change: rebuild the map from remapped pairs.
                C rebuilt(data.get_allocator());
                for (auto& entry : data)
                {
                    // Map keys are const inside the container, so each entry is copied into a pair
                    // that can be altered. If two keys remap to the same ID, a map with unique
                    // keys keeps the entry inserted first.
                    std::pair<typename C::key_type, typename C::mapped_type> element(entry.first, entry.second);
                    Transfer(element, "data");
                    rebuilt.insert(std::move(element));
                }
                // Without write-back the rebuilt map is dropped, but the functor has still seen
                // every key and value.
                if (m_WriteBack)
                    data.swap(rebuilt);
            }
            else
            {
                // The keys hold no pointers, so the order cannot change and the values can be
                // remapped in place.
                for (auto& entry : data)
                    Transfer(entry.second, "second");
            }
        }
        else
        {
            C rebuilt(data.get_allocator());
            // Iterates by value, because changing an element inside an ordered container would
            // break its order; the copies are inserted anew instead.
            for (auto element : data)
            {
                Transfer(element, "data");
                rebuilt.insert(std::move(element));
            }
            if (m_WriteBack)
                data.swap(rebuilt);
        }
    }

    template<class S>
    void TransferString(S&) {}

    // Calls the functor with the pointer's ID and the current flags; with
    // write-back the pointer takes the result.
    void TransferPPtr(InstanceID& instanceID)
    {
        // The functor runs before the write-back test, so a visit that stores nothing still
        // reports the pointer.
        InstanceID result = m_Functor->GenerateInstanceID(instanceID, m_CurrentFlags);
        if (m_WriteBack)
            instanceID = result;
    }

    // Raw bytes are not searched for pointers, and the caller's byte count is left as it was.
    void TransferTypeless(uint32_t*, const char*, FieldMetaFlags = kNoFieldFlags) {}
    void TransferTypelessData(uint32_t, void*) {}

private:
    TransferOptions m_Options;
    GenerateIDFunctor* m_Functor;
    bool m_WriteBack;
    BlobAllocator* m_BlobAllocator = nullptr;
    FieldMetaFlags m_CurrentFlags = kNoFieldFlags;
    dynamic_array<FieldMetaFlags, kMemSerialization> m_FlagsStack;
};
