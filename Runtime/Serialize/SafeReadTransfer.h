#pragma once
// The type-checked read back end. It walks the TypeTree stored with the data
// and, for each field the class body asks for, finds the stored field by name
// (or by a former name registered as a rename), computes where its bytes lie
// and reads them directly, descends into them, converts them from another
// stored type, or leaves the field alone when it is absent.
//
// Stored counts are checked against the object's byte range, and walking the
// stored layout has a step budget, so a bad file reads zeros instead of
// running off or allocating without bound.
#include <cstdint>
#include <cstring>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Serialize/CachedReader.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/Serialize/ReadTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctionsFwd.h"
#include "Runtime/Serialize/TypeTree.h"

// Reads the current field from its stored type into data; answers true.
typedef bool (*ConversionFunction)(void* data, SafeReadTransfer& transfer);

// Former field names: (class name, current name) -> former names, all texts.
struct FieldRenameLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
typedef core_set<const char*, kMemSerialization, FieldRenameLess> FieldRenameSet;
struct FieldRenameKeyLess
{
    bool operator()(const std::pair<const char*, const char*>& a, const std::pair<const char*, const char*>& b) const
    {
        int c = std::strcmp(a.first, b.first);
        return c != 0 ? c < 0 : std::strcmp(a.second, b.second) < 0;
    }
};
typedef core_map<std::pair<const char*, const char*>, FieldRenameSet, kMemSerialization, FieldRenameKeyLess> FieldRenameTable;

// Registry of renamed fields, filled by class initialisation callbacks at
// start-up and by the script field serialization as it meets script classes
// (on any loading thread, so the registry is locked). The registry keeps its
// own copies of class and current names; former names are kept, not copied:
// whoever registers one unregisters it before freeing it.
void RegisterFieldRename(const char* className, const char* formerName, const char* currentName);
// Removes the registration made with this former name's text pointer.
void UnregisterFieldRename(const char* className, const char* formerName, const char* currentName);
// The former names of (class, current name) in table (the global registry when null), or null.
const FieldRenameSet* FindFormerNames(const FieldRenameTable* table, const char* className, const char* currentName);
void CleanupFieldRenames();

// Registry of scalar conversions keyed by (stored type, expected type).
void RegisterConversion(const char* storedType, const char* expectedType, ConversionFunction function);
ConversionFunction FindConversion(const char* storedType, const char* expectedType);
// The 75 built-in conversions (the persistent manager registers them at construction).
void RegisterAllConversions();
void ClearConversions();
// Changes with every change of either registry: answers taken from them
// earlier (a SafeReadPlan's) are stale once it moved.
uint32_t SafeReadRegistryGeneration();

// What one stored tree answered for the fields a class asked for by a name
// the reading cursor did not hold (renamed, reordered or absent fields) and
// for its stored types that need a conversion. Its owner keeps one per stored
// tree, so the rename and conversion registries are asked once per field and
// file instead of once per object. Keys are texts kept here, never the
// callers' pointers: script field and class names are freed on a script
// reload and their addresses reused. One reader at a time.
class SafeReadPlan
{
public:
    SafeReadPlan() = default;
    SafeReadPlan(const SafeReadPlan&) = delete;
    SafeReadPlan& operator=(const SafeReadPlan&) = delete;
    void Clear();

private:
    friend class SafeReadTransfer;
    static constexpr int kSeveral = -2; // more than one child has the exact name
    struct FieldAnswer
    {
        int parent;
        uint32_t hash;
        uint32_t nameAt; // texts in m_Texts
        uint32_t typeAt;
        int exactChild;  // the only child with the exact name, kNone, or kSeveral
        int matchChild;  // the first child with the exact or a former name, or kNone
    };
    struct ConversionAnswer
    {
        int node;
        uint32_t hash;
        uint32_t typeAt;
        ConversionFunction function;
    };
    uint32_t AddText(const char* text);
    bool TextIs(uint32_t at, const char* text) const { return std::strcmp(m_Texts.data() + at, text) == 0; }

    dynamic_array<FieldAnswer, kMemSerialization> m_Fields;
    dynamic_array<ConversionAnswer, kMemSerialization> m_Conversions;
    dynamic_array<char, kMemSerialization> m_Texts;
    uint32_t m_Generation = 0;
};

// A stack that keeps its first N entries inside its owner and moves to the
// heap only for deeper nesting: a transfer lives for one object, so a heap
// block per transfer would cost more than the read of a small object.
template<class T, int N>
class SafeReadStack
{
public:
    SafeReadStack() = default;
    SafeReadStack(const SafeReadStack&) = delete;
    SafeReadStack& operator=(const SafeReadStack&) = delete;

    bool empty() const { return m_Size == 0; }
    int size() const { return m_Size; }
    void clear() { m_Size = 0; }
    T& back() { return m_Data[m_Size - 1]; }
    const T& back() const { return m_Data[m_Size - 1]; }
    T& front() { return m_Data[0]; }
    void pop_back() { --m_Size; }
    // A new top entry, its fields left for the caller to set.
    T& push()
    {
        if (m_Size == m_Capacity)
            Grow();
        return m_Data[m_Size++];
    }
    void push_back(const T& value) { push() = value; }

private:
    void Grow()
    {
        dynamic_array<T, kMemTempAlloc> bigger;
        bigger.resize(static_cast<size_t>(m_Capacity) * 2);
        std::memcpy(bigger.data(), m_Data, sizeof(T) * static_cast<size_t>(m_Size));
        m_Heap.swap(bigger);
        m_Data = m_Heap.data();
        m_Capacity *= 2;
    }

    T m_Inline[N];
    T* m_Data = m_Inline;
    int m_Size = 0;
    int m_Capacity = N;
    dynamic_array<T, kMemTempAlloc> m_Heap;
};

class SafeReadTransfer
{
public:
    // Results of BeginField.
    enum
    {
        kNotFound = 0,         // absent: the field keeps its value
        kMatchesType = 1,      // same type, variable-sized or aligned: descend (or read a scalar)
        kFastPathMatches = 2,  // same type, fixed size: read directly
        kNeedConversion = -1,  // another stored type: call the conversion (may be null), then EndField
    };

    SafeReadTransfer(TransferOptions options, MemoryLabel label = kMemBaseObject);

    // Reads the object at [position, position + size) laid out as storedTree's root.
    void Begin(CacheReaderBase& cacher, const TypeTree& storedTree, uint64_t position, uint64_t size);
    // Answers the absolute position reached.
    uint64_t End();

    CachedReader& GetCachedReader() { return m_Cache; }
    TransferOptions GetFlags() const { return m_Options; }
    MemoryLabel GetMemoryLabel() const { return m_Label; }
    // Bytes of the object's stored range: no stored field can be larger.
    uint64_t GetObjectByteSize() const { return m_Size; }
    void SetReferenceResolver(PersistentReferenceResolver* resolver) { m_Resolver = resolver; }
    // The blob allocator (null until the blob's owner sets it).
    BlobAllocator* GetAllocator() const { return m_BlobAllocator; }
    void SetAllocator(BlobAllocator* allocator) { m_BlobAllocator = allocator; }
    // A caller's own rename table, consulted before the global registry.
    // With one set, no plan is used (its answers hold for the registry alone).
    void SetRenameTable(const FieldRenameTable* table) { m_RenameTable = table; }
    // The plan of the stored tree given to Begin, kept by the caller across
    // reads of that tree (null: none).
    void SetPlan(SafeReadPlan* plan);
    // Script behaviours read their script fields under the script class's name.
    void SetRootTypeName(const char* typeName);
    bool DidReadLastField() const { return m_DidReadLastField; }
    // A stored count of the open array, or 0 (the data marked corrupt) when
    // the bytes left cannot hold it.
    int32_t CheckedCount(int32_t count, uint64_t minimumElementSize);

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsRemapPPtrTransfer() { return false; }
    static constexpr bool IsTypeTreeTransfer() { return false; }
    static constexpr bool IsSafeReadTransfer() { return true; }
    bool ConvertEndianess() const { return (m_Options & SwappedByteOrderOption) != 0; }
    bool NeedsReferenceResolution() const { return (m_Options & ResolveReferencesOption) != 0; }

    int BeginField(const char* name, const char* typeName, ConversionFunction* outConversion, bool allowAnyType);
    void EndField();
    // False when the array is absent; otherwise reads "size" and opens an array record.
    bool BeginArray(const char* name, const char* typeName, int32_t* outCount);
    void EndArray();

    void SetVersion(int version);
    bool IsCurrentVersion() const;
    bool StoredVersionEquals(int version) const;
    bool StoredVersionAtMost(int version) const;
    bool IsOldVersion(int version) const { return StoredVersionEquals(version); }
    bool IsVersionSmallerOrEqual(int version) const { return StoredVersionAtMost(version); }
    void Align() {}

    // The open field: its stored node, type name and absolute position.
    const TypeTree& GetStoredTree() const { return *m_Tree; }
    int GetCurrentStoredNode() const { return m_Fields.empty() ? TypeTree::kNone : m_Fields.back().node; }
    const char* GetCurrentStoredTypeName() const;
    uint64_t GetCurrentPosition() const { return m_Fields.empty() ? m_Start : m_Fields.back().position; }

    // Reads width bytes of the current field at its position (swapped under
    // SwappedByteOrderOption).
    template<class T>
    void ReadCurrentField(T& value)
    {
        m_Cache.ReadAt(&value, sizeof(T), GetCurrentPosition());
        if constexpr (sizeof(T) > 1)
        {
            if (ConvertEndianess())
                value = SwapBytes(value);
        }
    }

    template<class T>
    void TransferRoot(T& object, const char* className)
    {
        BeginField("Base", className, nullptr, true);
        object.Transfer(*this);
        EndField();
    }

    template<class T>
    void Transfer(T& data, const char* name, FieldMetaFlags = kNoFieldFlags)
    {
        ConversionFunction conversion = nullptr;
        bool allowAnyType = false;
        if constexpr (requires { T::kAllowAnyStoredType; })
            allowAnyType = T::kAllowAnyStoredType;
        int result = BeginField(name, GetSerializeTypeName<T>(), &conversion, allowAnyType);
        if (result == kNotFound)
            return;
        if (result == kNeedConversion)
        {
            if (conversion != nullptr)
                conversion(&data, *this);
        }
        else if constexpr (kIsSerializeScalar<T>)
            TransferBasicData(data);
        else if constexpr (kIsSerializeString<T>)
            TransferString(data);
        else if constexpr (kIsSerializeArray<T>)
            TransferSTLStyleArray(data);
        else if constexpr (kIsSerializePair<T>)
        {
            Transfer(data.first, "first");
            Transfer(data.second, "second");
        }
        else
            TransferNested(data, *this);
        EndField();
    }

    // A scalar at the current field's position.
    template<class T>
    void TransferBasicData(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            uint8_t byte = 0;
            ReadCurrentField(byte);
            data = byte != 0;
        }
        else if constexpr (std::is_enum_v<T>)
        {
            typename SerializeScalarStorage<T>::type value{};
            ReadCurrentField(value);
            data = static_cast<T>(value);
        }
        else
            ReadCurrentField(data);
    }

    // The body of an array field (opened by the caller).
    template<class C>
    void TransferSTLStyleArray(C& data, FieldMetaFlags = kNoFieldFlags)
    {
        typedef typename SerializeArrayElement<C>::type Element;
        int32_t count = 0;
        if (!BeginArray(CommonString::Array, CommonString::Array, &count))
            return;
        count = CheckedCount(count, MinimumSerializedSize<Element>());
        if constexpr (kIsSerializeVector<C> && kIsSerializeScalar<Element> && !std::is_same_v<Element, bool> && !std::is_enum_v<Element>)
        {
            // Stored elements of exactly this scalar type lie back to back: one block read.
            uint64_t elementsAt = 0;
            if (ArrayElementsArePlain(GetSerializeTypeName<Element>(), sizeof(Element), elementsAt))
            {
                data.resize(static_cast<size_t>(count));
                if (count > 0)
                {
                    m_Cache.ReadBytesAt(data.data(), sizeof(Element) * static_cast<size_t>(count), elementsAt);
                    if constexpr (sizeof(Element) > 1)
                    {
                        if (ConvertEndianess())
                        {
                            for (Element& element : data)
                                element = SwapBytes(element);
                        }
                    }
                }
                m_Arrays.back().opened = count;
                EndArray();
                return;
            }
        }
        if constexpr (kIsSerializeVector<C>)
        {
            data.resize(static_cast<size_t>(count));
            for (Element& element : data)
                Transfer(element, kDataName);
        }
        else
        {
            data.clear();
            for (int32_t i = 0; i < count; ++i)
            {
                Element element{};
                Transfer(element, kDataName);
                data.insert(data.end(), std::move(element));
            }
        }
        EndArray();
    }

    // A string's body (inside an opened "string" field).
    template<class S>
    void TransferString(S& data)
    {
        int32_t length = 0;
        if (!BeginArray(CommonString::Array, CommonString::Array, &length))
            return;
        length = CheckedCount(length, 1);
        data.resize(static_cast<size_t>(length));
        if (length > 0)
            ReadChars(&data[0], length);
        EndArray();
    }

    // A persistent pointer's body: "m_FileID" and "m_PathID", each read or converted.
    void TransferPPtr(InstanceID& instanceID);

    // Raw byte blocks: the count (0 when absent), then the bytes straight after it.
    bool BeginTypelessData(const char* name, uint32_t& byteCount);
    void ReadTypelessData(uint32_t byteCount, void* destination);
    void TransferTypeless(uint32_t* byteCount, const char* name, FieldMetaFlags = kNoFieldFlags) { BeginTypelessData(name, *byteCount); }
    void TransferTypelessData(uint32_t byteCount, void* data) { ReadTypelessData(byteCount, data); }

    static constexpr const char* kDataName = kCommonStringsBuffer + CommonStringOffset("data");

private:
    struct FieldEntry
    {
        int node;
        const char* expectedType;
        uint64_t position;
        int32_t expectedVersion;
        uint64_t childCursorPosition;
        int childCursor;
        // The common string the cursor child was last found by, within this
        // read (an array's "data"): asking again with it needs no comparison.
        const char* childCursorName;
    };
    void PushField(int node, const char* expectedType, uint64_t position);
    struct ArrayRecord
    {
        int32_t opened;
        uint64_t cachedPosition;
        int32_t cachedNumber;
    };

    // Advances position past the stored node (the size rule); false when the
    // data cannot hold it or the walk ran out of budget.
    bool SkipNode(int node, uint64_t& position);
    bool NeedsWalk(int node) const;
    // Inside an opened array: whether its stored elements are fixed-size
    // values of typeName, elementSize bytes each, straight after a plain
    // 4-byte count; answers where the first one lies.
    bool ArrayElementsArePlain(const char* typeName, size_t elementSize, uint64_t& outPosition) const;
    uint32_t ReadStoredCount(uint64_t position);
    void ReadChars(char* destination, int32_t length);
    void MarkCorrupt();
    bool NameMatches(int child, const char* name, const FieldRenameSet* callerNames, const FieldRenameSet* globalNames) const;
    SafeReadPlan* UsablePlan() const { return m_RenameTable == nullptr ? m_Plan : nullptr; }
    const SafeReadPlan::FieldAnswer& AnswerFor(SafeReadPlan& plan, const FieldEntry& parent, const char* name);
    ConversionFunction ConversionFor(SafeReadPlan& plan, int node, const char* typeName);
    // The stored child the plan names for name under parent, and where it
    // lies; false when the plan cannot answer (several children of that name).
    bool FindThroughPlan(SafeReadPlan& plan, FieldEntry& parent, const char* name, int& found, uint64_t& position, bool& renamed);

    TransferOptions m_Options;
    MemoryLabel m_Label;
    CachedReader m_Cache;
    PersistentReferenceResolver* m_Resolver;
    uint64_t m_Start = 0;
    uint64_t m_Size = 0;
    const TypeTree* m_Tree = nullptr;
    SafeReadStack<FieldEntry, 24> m_Fields;
    SafeReadStack<ArrayRecord, 16> m_Arrays;
    const FieldRenameTable* m_RenameTable = nullptr;
    SafeReadPlan* m_Plan = nullptr;
    bool m_DidReadLastField = false;
    BlobAllocator* m_BlobAllocator = nullptr;
    bool m_Corrupt = false;
    uint64_t m_WalkBudget = 0;
    uint64_t m_TypelessPosition = 0;
};

template<class S> inline void TransferStringSafeRead(SafeReadTransfer& transfer, S& data) { transfer.TransferString(data); }
