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
// The same, reading the stored value at position instead of the current field.
typedef bool (*ConversionAtFunction)(void* data, SafeReadTransfer& transfer, uint64_t position);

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
// The former names one lookup found, with texts of their own: the global
// registry may lose them (and their registrant free them) on another thread
// as soon as its lock is released, so nothing of it is handed out.
class FormerNameList
{
public:
    bool IsEmpty() const { return m_Names.empty(); }
    size_t Count() const { return m_Names.size(); }
    const char* NameAt(size_t index) const { return m_Names[index].c_str(); }
    bool Contains(const char* name) const;
    void CopyFrom(const FieldRenameSet& names);

private:
    dynamic_array<core_string, kMemSerialization> m_Names;
};
// The former names of (class, current name) in table (the global registry
// when null), copied under the registry's lock; empty when there are none.
FormerNameList FindFormerNames(const FieldRenameTable* table, const char* className, const char* currentName);
void CleanupFieldRenames();

// Registry of scalar conversions keyed by (stored type, expected type).
void RegisterConversion(const char* storedType, const char* expectedType, ConversionFunction function);
ConversionFunction FindConversion(const char* storedType, const char* expectedType);
// The positioned form of a built-in conversion (null for any other function):
// a field needing it is read where it lies without opening it.
ConversionAtFunction FindConversionAt(ConversionFunction function);
// The 75 built-in conversions (the persistent manager registers them at construction).
void RegisterAllConversions();
void ClearConversions();
// Changes with every change of either registry: answers taken from them
// earlier (a SafeReadPlan's) are stale once it moved.
uint32_t SafeReadRegistryGeneration();

// What reads of one stored tree asked for and were answered. Its owner keeps
// one per stored tree, so later objects of the tree are read by replaying
// the answers instead of searching the stored layout again.
//
// Steps: every field asked for inside a field (the root for the top level),
// in the order asked, each with the stored node it found (or none), how far
// it lies from where the search started, the answer given and the
// conversion. A later read that asks for the same texts in the same order
// takes the recorded answers; any other ask leaves the steps of that field
// for the full search. An array's element step is replayed for every element.
//
// Answers: what the stored tree answered for fields not found at the reading
// cursor (renamed, reordered or absent) and for stored types that need a
// conversion, so the rename and conversion registries are asked once per
// field and file instead of once per object.
//
// Keys are texts kept here, never the callers' pointers: script field and
// class names are freed on a script reload and their addresses reused. One
// reader at a time.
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
    // Recording stops here: only a reader asking ever new fields gets this far.
    static constexpr size_t kMaxSteps = 1u << 16;
    // A step asks for a field of the type named, for one of any stored
    // type, or records a change of the root's type name.
    enum : uint8_t
    {
        kFieldAsk,
        kAnyTypeAsk,
        kRootTypeAsk,
    };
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
    struct Step
    {
        // Asked: texts in m_Texts, and the pointers they were asked by when
        // those can never name another text (common strings, the program's
        // literals; null for others, which are compared as texts).
        const char* stableName;
        const char* stableType;
        const char* cursorName; // the common name the cursor may keep, or null
        ConversionFunction conversion;
        uint32_t nameAt;
        uint32_t typeAt;
        uint32_t nameLength;
        // Answered: the stored node (kNone: absent) and its first child.
        int node;
        int firstChild;
        // Where the search found it: from the cursor node `from` (kNone: the
        // parent's start), `delta` bytes on across `skips` fixed-size nodes;
        // delta -1 when the nodes passed are not all of fixed size.
        int from;
        int32_t delta;
        uint32_t skips;
        int result;
        int next;            // the step asked after this one inside the same field, or kNone
        int firstAsked;      // the first step asked inside the field this one opened, or kNone
        int32_t elementSize; // an element's fixed size, -1 when elements are walked
        uint8_t askKind;
        bool element;        // an array's element, placed by its index
        bool plainString;    // a string asked for as one, in the plain layout
        bool plainReference; // a reference of the type asked for, in the plain layout
        bool conversionKnown;
        bool nextToFrom; // found is the sibling right after `from`
        // An array's elements as one run (worked out at the first read
        // that asks): kRunUnknown, or a run kind with its element node and
        // the element's size.
        uint8_t run;
        int runElement;
        int32_t runSize;
        // A vector's elements as one run, worked out when the step is
        // recorded: a run kind (kNoRun for none) with its element node and size.
        uint8_t vectorRun;
        int vectorElement;
        int32_t vectorSize;
        ConversionAtFunction vectorCount; // how its count is read when not a plain "int"
        // The conversion's positioned form (null: none), once known.
        ConversionAtFunction conversionAt;
        bool conversionAtKnown;
    };
    uint32_t AddText(const char* text);
    // Each node's next sibling in tree (kNone for none), kept for the tree
    // last asked about.
    const int* SiblingsOf(const TypeTree& tree);
    bool TextIs(uint32_t at, const char* text) const { return std::strcmp(m_Texts.data() + at, text) == 0; }

    dynamic_array<FieldAnswer, kMemSerialization> m_Fields;
    dynamic_array<ConversionAnswer, kMemSerialization> m_Conversions;
    dynamic_array<Step, kMemSerialization> m_Steps;
    dynamic_array<char, kMemSerialization> m_Texts;
    int m_RootFirst = -1; // the first step of the root, or kNone
    dynamic_array<int, kMemSerialization> m_NextSibling;
    const TypeTree* m_SiblingsOf = nullptr;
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
    T& operator[](int index) { return m_Data[index]; }
    const T& back() const { return m_Data[m_Size - 1]; }
    T& front() { return m_Data[0]; }
    void pop_back() { --m_Size; }
    // A new top entry, its fields left for the caller to set.
    [[gnu::always_inline]] T& push()
    {
        if (m_Size == m_Capacity)
            Grow();
        return m_Data[m_Size++];
    }
    void push_back(const T& value) { push() = value; }

private:
    [[gnu::noinline]] void Grow()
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

    int BeginField(const char* name, const char* typeName, ConversionFunction* outConversion, bool allowAnyType)
    {
        return BeginFieldAt(name, typeName, outConversion, allowAnyType, kOpenField, nullptr);
    }
    // How BeginFieldAt may answer without opening the field.
    enum FieldAt : uint8_t
    {
        kOpenField,   // always opened, as BeginField
        kScalarAt,    // answered kFastPathMatches: not opened, *outAt is where it lies
        kStringAt,    // a string stored in the plain layout: answered kPlainStringAt, not opened
        kReferenceAt, // a reference in the plain layout, inside the object: answered kPlainReferenceAt, not opened
        kVectorAt,    // a vector whose elements lie in a run: answered kPlainVectorAt, not opened
        kNumberAt,    // as kScalarAt; a built-in conversion also answered kConvertAt, not opened
    };
    static constexpr int kPlainStringAt = 3;    // *outAt is where the string's count lies
    static constexpr int kPlainReferenceAt = 4; // *outAt is where the reference's file ID lies
    static constexpr int kPlainVectorAt = 5;    // *outAt is where the vector's count lies
    static constexpr int kConvertAt = 6;        // *outAt is where the stored value lies; m_ConversionAt reads it
    // BeginField; in the other modes, no EndField follows the answers named there.
    int BeginFieldAt(const char* name, const char* typeName, ConversionFunction* outConversion, bool allowAnyType, FieldAt mode,
                     uint64_t* outAt);
    void EndField()
    {
        if (!m_Fields.empty())
            m_Fields.pop_back();
        m_DidReadLastField = true;
    }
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

    // The open field's absolute position.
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
        if constexpr (kIsSerializeScalar<T>)
        {
            // A scalar stored as the same fixed-size type is read where it
            // lies, without opening a field for it.
            uint64_t at = 0;
            const int result = BeginFieldAt(name, GetSerializeTypeName<T>(), &conversion, allowAnyType, kNumberAt, &at);
            if (result == kFastPathMatches)
            {
                ReadScalarAt(data, at);
                m_DidReadLastField = true;
                return;
            }
            if (result == kConvertAt)
            {
                m_ConversionAt(&data, *this, at);
                m_DidReadLastField = true;
                return;
            }
            if (result == kNotFound)
                return;
            if (result == kNeedConversion)
            {
                if (conversion != nullptr)
                    conversion(&data, *this);
            }
            else
                ReadScalarAt(data, GetCurrentPosition());
            EndField();
        }
        else
        {
            uint64_t at = 0;
            constexpr FieldAt mode = kIsSerializeString<T>      ? kStringAt
                                     : kIsSerializeReference<T> ? kReferenceAt
                                     : IsVectorOfRun<T>()       ? kVectorAt
                                                                : kOpenField;
            const int result = BeginFieldAt(name, GetSerializeTypeName<T>(), &conversion, allowAnyType, mode, &at);
            if (result == kNotFound)
                return;
            if constexpr (kIsSerializeString<T>)
            {
                if (result == kPlainStringAt)
                {
                    ReadPlainString(data, at);
                    return;
                }
            }
            if constexpr (kIsSerializeReference<T>)
            {
                if (result == kPlainReferenceAt)
                {
                    data.SetInstanceID(ReadReferenceAt(at));
                    m_DidReadLastField = true;
                    return;
                }
            }
            if constexpr (IsVectorOfRun<T>())
            {
                if (result == kPlainVectorAt)
                {
                    if (ReadVectorAt(data, at))
                    {
                        m_DidReadLastField = true;
                        return;
                    }
                    OpenUnopenedVector(at, GetSerializeTypeName<T>());
                    TransferSTLStyleArray(data);
                    EndField();
                    return;
                }
            }
            if (result == kNeedConversion)
            {
                if (conversion != nullptr)
                    conversion(&data, *this);
            }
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
    }

    // A scalar at the current field's position.
    template<class T>
    void TransferBasicData(T& data)
    {
        ReadScalarAt(data, GetCurrentPosition());
    }
    // A scalar stored at position as its own type.
    template<class T>
    void ReadScalarAt(T& data, uint64_t position)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            uint8_t byte = 0;
            m_Cache.ReadAt(&byte, 1, position);
            data = byte != 0;
        }
        else if constexpr (std::is_enum_v<T>)
        {
            typename SerializeScalarStorage<T>::type value{};
            ReadScalarAt(value, position);
            data = static_cast<T>(value);
        }
        else
        {
            m_Cache.ReadAt(&data, sizeof(T), position);
            if constexpr (sizeof(T) > 1)
            {
                if (ConvertEndianess())
                    data = SwapBytes(data);
            }
        }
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
        if constexpr (kIsSerializeVector<C>)
        {
            data.resize(static_cast<size_t>(count));
            int32_t first = 0;
            if constexpr (kReadsAsRun<Element>)
                first = ReadRun(data, count);
            for (int32_t i = first; i < count; ++i)
                Transfer(data[static_cast<size_t>(i)], kDataName);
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

    // A string in the plain layout, its count at position, not opened.
    template<class S>
    void ReadPlainString(S& data, uint64_t position)
    {
        const int32_t length = PlainStringLength(position);
        data.resize(static_cast<size_t>(length));
        if (length > 0)
            m_Cache.ReadBytesAt(&data[0], static_cast<size_t>(length), position + 4);
        m_DidReadLastField = true;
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
        NoteStringEnd();
        EndArray();
    }

    // A persistent pointer's body: "m_FileID" and "m_PathID", each read or converted.
    void TransferPPtr(InstanceID& instanceID);
    // A reference stored in the plain layout at position (12 bytes).
    InstanceID ReadReferenceAt(uint64_t position)
    {
        // Two reads of their own widths: a 12-byte copy read back in other
        // widths would wait on the copy, and positioned reads take at most
        // one block (blocks may be as small as 8 bytes).
        int32_t fileID;
        int64_t pathID;
        m_Cache.ReadAt(&fileID, 4, position);
        m_Cache.ReadAt(&pathID, 8, position + 4);
        if (ConvertEndianess())
        {
            fileID = SwapBytes(fileID);
            pathID = SwapBytes(pathID);
        }
        return ReferenceToInstanceID(fileID, pathID);
    }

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
        // The plan step that opened this field (kPlanRoot for the root,
        // kOffPlan when its fields are searched for) and the last step
        // answered inside it (kNone: none yet), and the one expected next
        // (kNone: the end of the steps recorded so far).
        int planOwner;
        int planLast;
        int planNext;
    };
    static constexpr int kPlanRoot = -2;
    static constexpr int kOffPlan = -3;
    static void LeavePlan(FieldEntry& entry)
    {
        entry.planOwner = kOffPlan;
        entry.planNext = TypeTree::kNone;
    }
    void PushField(int node, const char* expectedType, uint64_t position, int firstChild, int planOwner, int planNext);
    // The full search for name under parent: the stored child (kNone when
    // absent), where it lies, and the common name the cursor may keep.
    int SearchField(FieldEntry& parent, const char* name, uint64_t& position, const char*& foundByName);
    // BeginFieldAt past what the plan answers: the root, the search, and
    // the new step recorded where the plan's steps end.
    int SearchAndRecord(const char* name, const char* typeName, ConversionFunction* outConversion, bool allowAnyType, FieldAt mode,
                        uint64_t* outAt);
    // Whether the stored node is a string as the reader lays one out: its
    // array of 1-byte "char" after an "int" count, nothing else.
    bool IsPlainString(int node) const;
    // Whether leaf is an unaligned field of that name, type and size without children.
    bool IsPlainLeaf(int leaf, const char* name, const char* type, int32_t size) const;
    // The checked length of the plain string whose count lies at position
    // (0, the data marked corrupt, when the bytes cannot hold it).
    int32_t PlainStringLength(uint64_t position);
    // Answers the ask from the plan's step; false when the step does not
    // answer it (other texts, another cursor, bytes or budget short).
    bool ReplayStep(SafeReadPlan& plan, int stepIndex, FieldEntry& parent, const char* name, const char* typeName,
                    ConversionFunction* outConversion, bool allowAnyType, FieldAt mode, uint64_t* outAt, int& outResult);
    // Links a new step after parent's last one; answers its index.
    // Where found lies under parent, walked to as the search would (false
    // when the bytes run short).
    bool WalkTo(const FieldEntry& parent, int found, uint64_t& position);
    ConversionFunction StepConversion(SafeReadPlan::Step& step, const char* typeName);
    ConversionAtFunction StepConversionAt(SafeReadPlan::Step& step, const char* typeName);
    int AppendStep(SafeReadPlan& plan, FieldEntry& parent, const SafeReadPlan::Step& step);
    SafeReadPlan::Step MakeStep(SafeReadPlan& plan, const char* name, const char* typeName, bool allowAnyType) const;
    // Where and how the step's field lies, from the cursor before the search.
    void MeasureStep(SafeReadPlan::Step& step, const FieldEntry& parent, int cursor) const;
    // The root's type name (as given or changed) checked against, or recorded as, its next step.
    void EnterRootType(SafeReadPlan& plan, const char* typeName);
    // Whether found is an element of the array parent (not its count).
    bool IsElement(const FieldEntry& parent, int found) const;
    // The position of the open array's next element, found at position for the first.
    uint64_t PlaceElement(int found, uint64_t position);
    // BeginField's answer for the stored node found.
    int FoundResult(int found, const char* typeName, bool allowAnyType) const;
    ConversionFunction FoundConversion(int found, const char* typeName);
    struct ArrayRecord
    {
        int32_t opened;
        uint64_t cachedPosition;
        int32_t cachedNumber;
        // The count as stored, when it was read as a plain int (else -1).
        int64_t storedCount;
    };

    // Advances position past the stored node (the size rule); false when the
    // data cannot hold it or the walk ran out of budget.
    bool SkipNode(int node, uint64_t& position);
    bool NeedsWalk(int node) const;
    // Elements a vector reads as one run: scalars stored as their own type,
    // strings and references stored in the plain layout.
    template<class E>
    static constexpr bool kReadsAsRun = !requires { E::kAllowAnyStoredType; } &&
                                        ((kIsSerializeScalar<E> && !std::is_same_v<E, bool> && !std::is_enum_v<E>) || kIsSerializeString<E> ||
                                         kIsSerializeReference<E>);
    enum : uint8_t
    {
        kRunUnknown,
        kNoRun,
        kScalarRun,
        kStringRun,
        kReferenceRun,
    };
    struct ElementRun
    {
        int32_t kind;
        int element;
        int32_t size;
    };
    // The run kind of the stored array node: a plain 4-byte "size" first,
    // then "data" elements all in one of the run layouts.
    ElementRun ClassifyRun(int arrayNode) const;
    // Inside an opened array, its count just read, no element read yet:
    // the run its stored elements make for elements of typeName (false
    // when they make none), and where the first one lies. (Answered into
    // the caller's run: a returned record is copied through memory.)
    bool FindRun(const char* typeName, ElementRun& outRun, uint64_t& outPosition);
    // Reads the open array's elements as one run where the stored layout
    // allows it; answers the index of the first element left for reading
    // one by one (count when none is left).
    template<class C>
    int32_t ReadRun(C& data, int32_t count)
    {
        typedef typename SerializeArrayElement<C>::type Element;
        uint64_t at = 0;
        ElementRun run;
        if (!FindRun(GetSerializeTypeName<Element>(), run, at))
            return 0;
        uint64_t end = at;
        const int32_t read = ReadRunAt(data, count, run, at, end);
        if (read < 0)
            return 0;
        EndRun(read, count, end);
        return read;
    }
    // The first count elements of data from the run starting at position:
    // answers how many were read (strings stop before the first one not
    // whole inside the object) and where the last one read ends, or -1
    // (nothing read) when the run does not hold elements of this type or
    // not all of them lie inside the object. The count is the checked one.
    template<class C>
    int32_t ReadRunAt(C& data, int32_t count, const ElementRun& run, uint64_t position, uint64_t& outEnd)
    {
        typedef typename SerializeArrayElement<C>::type Element;
        if constexpr (kIsSerializeScalar<Element>)
        {
            if (run.kind != kScalarRun || run.size != static_cast<int32_t>(sizeof(Element)))
                return -1;
            if (count > 0)
            {
                m_Cache.ReadBytesAt(data.data(), sizeof(Element) * static_cast<size_t>(count), position);
                if constexpr (sizeof(Element) > 1)
                {
                    if (ConvertEndianess())
                    {
                        for (Element& element : data)
                            element = SwapBytes(element);
                    }
                }
            }
            outEnd = position + sizeof(Element) * static_cast<uint64_t>(count);
            return count;
        }
        else if constexpr (kIsSerializeString<Element>)
        {
            if (run.kind != kStringRun)
                return -1;
            int32_t i = 0;
            for (; i < count; ++i)
            {
                uint64_t end = 0;
                const int32_t length = PlainStringInRun(run.element, position, end);
                if (length < 0)
                    break;
                Element& text = data[static_cast<size_t>(i)];
                text.resize(static_cast<size_t>(length));
                if (length > 0)
                    m_Cache.ReadBytesAt(&text[0], static_cast<size_t>(length), position + 4);
                position = end;
            }
            outEnd = position;
            return i;
        }
        else
        {
            const uint64_t objectEnd = m_Start + m_Size;
            if (run.kind != kReferenceRun || position > objectEnd || uint64_t(count) * kReferenceBytes > objectEnd - position)
                return -1;
            for (Element& element : data)
            {
                element.SetInstanceID(ReadReferenceAt(position));
                position += kReferenceBytes;
            }
            outEnd = position;
            return count;
        }
    }
    // A vector field answered kPlainVectorAt, its array at position: reads
    // it whole as a run; false (nothing kept) when it cannot, and the field
    // is then opened and read the usual way.
    template<class C>
    bool ReadVectorAt(C& data, uint64_t position)
    {
        typedef typename SerializeArrayElement<C>::type Element;
        ElementRun run;
        int32_t count = 0;
        if (!VectorRunAt(position, GetSerializeTypeName<Element>(), MinimumSerializedSize<Element>(), run, count))
            return false;
        data.resize(static_cast<size_t>(count));
        uint64_t end = position + 4;
        if (ReadRunAt(data, count, run, position + 4, end) != count)
            return false;
        // (Skipping an array of fixed-size elements again costs one count read.)
        if constexpr (kIsSerializeString<Element>)
            NoteVectorEnd(position, end, count);
        return true;
    }
    // The run and checked count of the vector kPlainVectorAt answered for
    // (false when elements of typeName are not that run, or the count does
    // not fit the bytes left).
    bool VectorRunAt(uint64_t position, const char* typeName, uint64_t minimumElementSize, ElementRun& outRun, int32_t& outCount);
    // A vector read whole as a run, count elements: where its array ends is
    // remembered when that was the stored count.
    void NoteVectorEnd(uint64_t position, uint64_t end, int32_t count);
    // Opens the vector field last answered kPlainVectorAt, at position.
    void OpenUnopenedVector(uint64_t position, const char* typeName);
    // The run kind of a stored vector node: one "Array" array child whose
    // "size" is a plain "int", its elements in a run.
    ElementRun ClassifyVector(int node, ConversionAtFunction& outCount);
    template<class T>
    static constexpr bool IsVectorOfRun()
    {
        if constexpr (kIsSerializeVector<T>)
            return kReadsAsRun<typename SerializeArrayElement<T>::type>;
        else
            return false;
    }
    // The length of a plain string of the run at position and where it ends
    // (aligned as its node asks); -1 when the string is not whole inside
    // the object (it is then read on its own).
    int32_t PlainStringInRun(int element, uint64_t position, uint64_t& outEnd);
    // After a run of variable-sized elements stopped at index `read` of
    // count at position: the array continues from there one by one, or,
    // read whole, its end is remembered.
    void EndRun(int32_t read, int32_t count, uint64_t position);
    // Whether the stored node is a reference as the reader lays one out: an
    // "int" "m_FileID" then an "SInt64" "m_PathID", 12 bytes, unaligned.
    bool IsPlainReference(int node) const;
    InstanceID ReferenceToInstanceID(int32_t fileID, int64_t pathID) const
    {
        if (NeedsReferenceResolution())
            return m_Resolver != nullptr ? m_Resolver->FileReferenceToInstanceID(fileID, pathID) : 0;
        return fileID;
    }
    static constexpr uint32_t kReferenceBytes = 12;
    uint32_t ReadStoredCount(uint64_t position);
    // At the end of the open array: remembers where it ends when its
    // elements were placed up to the last one.
    void NoteArrayEnd();
    // Inside a string's open array: remembers where the string ends.
    void NoteStringEnd();
    void ReadChars(char* destination, int32_t length);
    void MarkCorrupt();
    bool NameMatches(int child, const char* name, const FormerNameList& callerNames, const FormerNameList& globalNames) const;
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
    // The plan's next-sibling table of the stored tree, or null (the tree's own walk).
    const int* m_Siblings = nullptr;
    int NextSibling(int node) const { return m_Siblings != nullptr ? m_Siblings[node] : m_Tree->NextSibling(node); }
    bool m_DidReadLastField = false;
    BlobAllocator* m_BlobAllocator = nullptr;
    bool m_Corrupt = false;
    uint64_t m_WalkBudget = 0;
    uint64_t m_TypelessPosition = 0;
    // Where the last array of variable-sized elements read in whole ends:
    // skipping it again (to reach the field after it) takes no walk.
    struct KnownEnd
    {
        int node;
        uint64_t start;
        uint64_t end;
    };
    KnownEnd m_KnownEnd{TypeTree::kNone, 0, 0};
    // The step last answered kPlainVectorAt.
    int m_UnopenedStep = TypeTree::kNone;
    ConversionAtFunction m_ConversionAt = nullptr;
};
