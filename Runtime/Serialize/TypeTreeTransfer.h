#pragma once
// The back end that builds a TypeTree by running a class's transfer body: one
// node per field with type and field name, byte size (-1 when variable),
// version, meta flags, a running index and, where known, the field's offset
// inside the described object.
#include <cstdint>

#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctionsFwd.h"
#include "Runtime/Serialize/TypeTree.h"

class TypeTreeTransfer
{
public:
    // objectAddress/objectSize describe the object so field offsets can be
    // recorded; without them no offsets are stored.
    TypeTreeTransfer(TypeTree& tree, TransferOptions options, const void* objectAddress = nullptr, int32_t objectSize = 0);

    // The script object's field data of a script behaviour (offsets with bit 31).
    void SetScriptData(const void* address, int32_t size)
    {
        m_ScriptDataAddress = static_cast<const uint8_t*>(address);
        m_ScriptDataSize = size;
    }

    TransferOptions GetFlags() const { return m_Options; }
    TypeTree& GetTree() { return *m_Tree; }
    // The blob allocator (null until the blob's owner sets it).
    BlobAllocator* GetAllocator() const { return m_BlobAllocator; }
    void SetAllocator(BlobAllocator* allocator) { m_BlobAllocator = allocator; }
    // The node being described, TypeTree::kNone before the first field.
    int GetCurrentNode() const { return m_Current; }

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsRemapPPtrTransfer() { return false; }
    static constexpr bool IsTypeTreeTransfer() { return true; }
    static constexpr bool IsSafeReadTransfer() { return false; }
    static constexpr bool ConvertEndianess() { return false; }
    bool NeedsReferenceResolution() const { return (m_Options & ResolveReferencesOption) != 0; }

    // Node operations the shared descriptions and class bodies are built from.
    void BeginField(const char* name, const char* typeName, const void* address, FieldMetaFlags flags);
    void EndField();
    void BeginArray(const char* name, const char* typeName, const void* countAddress, FieldMetaFlags flags);
    void EndArray();
    // The current node's version.
    void SetVersion(int version);
    static constexpr bool IsCurrentVersion() { return true; }
    static constexpr bool IsOldVersion(int) { return false; }
    static constexpr bool IsVersionSmallerOrEqual(int) { return false; }
    // Marks the last closed child of the current node as followed by padding.
    void Align();
    // Byte size of the current (leaf) node.
    void SetByteSize(int32_t size);

    // The object's root "Base" field named after its class.
    template<class T>
    void TransferRoot(T& object, const char* className)
    {
        BeginField("Base", className, &object, kNoFieldFlags);
        object.Transfer(*this);
        EndField();
    }

    template<class T>
    void Transfer(T& data, const char* name, FieldMetaFlags flags = kNoFieldFlags)
    {
        BeginField(name, GetSerializeTypeName<T>(), &data, flags);
        if constexpr (kIsSerializeScalar<T>)
            SetByteSize(static_cast<int32_t>(sizeof(typename SerializeScalarStorage<std::remove_cv_t<T>>::type)));
        else if constexpr (kIsSerializeString<T>)
            TransferStringTypeTree();
        else if constexpr (kIsSerializeArray<T>)
            TransferSTLStyleArray(data, flags);
        else if constexpr (kIsSerializePair<T>)
        {
            Transfer(const_cast<std::remove_const_t<typename T::first_type>&>(data.first), "first");
            Transfer(data.second, "second");
        }
        else
            TransferNested(data, *this);
        EndField();
    }

    // Scalars inside custom bodies: the caller opened the field.
    template<class T>
    void TransferBasicData(T&) { SetByteSize(static_cast<int32_t>(sizeof(T))); }

    // The body of an array field: "Array" with "size" and one "data" element.
    template<class C>
    void TransferSTLStyleArray(C&, FieldMetaFlags flags = kNoFieldFlags)
    {
        typedef typename SerializeArrayElement<C>::type Element;
        BeginArray(CommonString::Array, CommonString::Array, nullptr, flags);
        Element element{};
        Transfer(element, kDataName, kNoFieldFlags);
        EndArray();
    }

    // A string's body: "Array" (meta flags 1) of "char", then alignment.
    template<class S>
    void TransferString(S&) { TransferStringTypeTree(); }
    void TransferStringTypeTree();

    // A persistent pointer's body: "m_FileID" (int) and "m_PathID" (SInt64).
    void TransferPPtr(InstanceID& instanceID);

    // A raw byte block named by the caller, element "data" of "UInt8", then alignment.
    void TransferTypeless(uint32_t* byteCount, const char* name, FieldMetaFlags flags = kNoFieldFlags);
    void TransferTypelessData(uint32_t, void*) { m_InTypelessData = false; }

    static constexpr const char* kDataName = kCommonStringsBuffer + CommonStringOffset("data");

private:
    TransferOptions m_Options;
    TypeTree* m_Tree;
    int m_Current = TypeTree::kNone;
    int32_t m_NextIndex = 0;
    const uint8_t* m_ObjectAddress;
    int32_t m_ObjectSize;
    const uint8_t* m_ScriptDataAddress = nullptr;
    int32_t m_ScriptDataSize = 0;
    bool m_InTypelessData = false;
    BlobAllocator* m_BlobAllocator = nullptr;
};

// Builds the tree of an object's current layout with its TransferTypeTree.
// objectSize is the class's registered size (for field offsets).
template<class ObjectType>
void GenerateTypeTree(ObjectType& object, int32_t objectSize, TypeTree& tree, TransferOptions options)
{
    tree.Clear();
    TypeTreeTransfer transfer(tree, options, &object, objectSize);
    object.TransferTypeTree(transfer);
}
