#include "Runtime/Serialize/SafeReadTransfer.h"

#include <climits>

#include "Runtime/Logging/LogAssert.h"

namespace
{
constexpr const char* kSizeName = kCommonStringsBuffer + CommonStringOffset("size");
constexpr FieldMetaFlags kAlignFlags = AlignAfterFlag | ChildAlignsFlag;

// TypeNameEquals with the cheap answers first: the same text, or texts that
// differ in their first character.
inline bool NameEquals(const char* a, const char* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || (IsCommonStringPointer(a) && IsCommonStringPointer(b)))
        return false;
    // Field names are short: a plain loop beats a library call.
    while (*a == *b)
    {
        if (*a == '\0')
            return true;
        ++a;
        ++b;
    }
    return false;
}

// FNV-1a over both texts, a separator between them.
uint32_t HashTexts(const char* a, const char* b)
{
    uint32_t hash = 2166136261u;
    for (const char* text : {a, b})
    {
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c)
            hash = (hash ^ *c) * 16777619u;
        hash = (hash ^ 0xFFu) * 16777619u;
    }
    return hash;
}
}

void SafeReadPlan::Clear()
{
    m_Fields.clear();
    m_Conversions.clear();
    m_Texts.clear();
}

uint32_t SafeReadPlan::AddText(const char* text)
{
    const uint32_t at = static_cast<uint32_t>(m_Texts.size());
    m_Texts.insert(m_Texts.end(), text, text + std::strlen(text) + 1);
    return at;
}

SafeReadTransfer::SafeReadTransfer(TransferOptions options, MemoryLabel label)
    : m_Options(options), m_Label(label), m_Resolver(GetDefaultReferenceResolver())
{
}

void SafeReadTransfer::Begin(CacheReaderBase& cacher, const TypeTree& storedTree, uint64_t position, uint64_t size)
{
    m_Tree = &storedTree;
    m_Start = position;
    m_Size = size;
    m_Fields.clear();
    m_Arrays.clear();
    m_Corrupt = false;
    // Walking the stored layout costs at most a few steps per stored byte in
    // any real file; the budget stops degenerate trees from spinning.
    m_WalkBudget = size * 64 + (1u << 20);
    m_Cache.Begin(cacher, position, size);
}

void SafeReadTransfer::SetPlan(SafeReadPlan* plan)
{
    m_Plan = plan;
    if (plan != nullptr && plan->m_Generation != SafeReadRegistryGeneration())
    {
        plan->Clear();
        plan->m_Generation = SafeReadRegistryGeneration();
    }
}

uint64_t SafeReadTransfer::End()
{
    return m_Cache.Finish();
}

void SafeReadTransfer::SetRootTypeName(const char* typeName)
{
    if (!m_Fields.empty())
        m_Fields.front().expectedType = typeName;
}

const char* SafeReadTransfer::GetCurrentStoredTypeName() const
{
    return m_Fields.empty() ? nullptr : m_Tree->TypeName(m_Fields.back().node);
}

void SafeReadTransfer::MarkCorrupt()
{
    if (m_Corrupt)
        return;
    m_Corrupt = true;
    m_Cache.ReportCorruption();
}

bool SafeReadTransfer::NeedsWalk(int node) const
{
    const TypeTreeNode& n = m_Tree->NodeAt(node);
    return n.m_ByteSize == -1 || (n.m_MetaFlag & kAlignFlags) != 0;
}

bool SafeReadTransfer::ArrayElementsArePlain(const char* typeName, size_t elementSize, uint64_t& outPosition) const
{
    if (m_Fields.empty() || m_Arrays.empty() || m_Arrays.back().opened != 0)
        return false;
    const FieldEntry& array = m_Fields.back();
    if (!m_Tree->NodeAt(array.node).m_IsArray)
        return false;
    const int count = m_Tree->FirstChild(array.node);
    const int element = count != TypeTree::kNone ? m_Tree->NextSibling(count) : TypeTree::kNone;
    if (element == TypeTree::kNone)
        return false;
    const TypeTreeNode& countNode = m_Tree->NodeAt(count);
    const TypeTreeNode& elementNode = m_Tree->NodeAt(element);
    if (countNode.m_ByteSize != 4 || (countNode.m_MetaFlag & kAlignFlags) != 0)
        return false;
    if (elementNode.m_IsArray || elementNode.m_ByteSize != static_cast<int32_t>(elementSize) || (elementNode.m_MetaFlag & kAlignFlags) != 0)
        return false;
    if (!NameEquals(m_Tree->TypeName(element), typeName))
        return false;
    outPosition = array.position + 4;
    return true;
}

uint32_t SafeReadTransfer::ReadStoredCount(uint64_t position)
{
    uint32_t count = 0;
    m_Cache.ReadUInt32At(count, position);
    if (ConvertEndianess())
        count = SwapBytes(count);
    return count;
}

bool SafeReadTransfer::SkipNode(int node, uint64_t& position)
{
    if (m_WalkBudget == 0)
    {
        MarkCorrupt();
        return false;
    }
    --m_WalkBudget;
    const uint64_t end = m_Start + m_Size;
    const TypeTreeNode& n = m_Tree->NodeAt(node);
    if (n.m_ByteSize != -1 && !(n.m_MetaFlag & ChildAlignsFlag))
    {
        if (n.m_ByteSize < 0)
        {
            MarkCorrupt();
            return false;
        }
        position += static_cast<uint64_t>(n.m_ByteSize);
    }
    else if (n.m_IsArray)
    {
        uint32_t count = ReadStoredCount(position);
        position += 4;
        int first = m_Tree->FirstChild(node);
        int element = first != TypeTree::kNone ? m_Tree->NextSibling(first) : TypeTree::kNone;
        uint64_t remaining = end > position ? end - position : 0;
        if (element == TypeTree::kNone)
        {
            if (count != 0)
            {
                MarkCorrupt();
                return false;
            }
        }
        else if (NeedsWalk(element))
        {
            if (count > remaining)
            {
                MarkCorrupt();
                return false;
            }
            for (uint32_t i = 0; i < count; ++i)
            {
                if (!SkipNode(element, position))
                    return false;
            }
        }
        else
        {
            uint64_t bytes = uint64_t(count) * static_cast<uint64_t>(m_Tree->NodeAt(element).m_ByteSize);
            if (m_Tree->NodeAt(element).m_ByteSize < 0 || bytes > remaining)
            {
                MarkCorrupt();
                return false;
            }
            position += bytes;
        }
    }
    else
    {
        for (int child = m_Tree->FirstChild(node); child != TypeTree::kNone; child = m_Tree->NextSibling(child))
        {
            if (!SkipNode(child, position))
                return false;
        }
    }
    if (n.m_MetaFlag & AlignAfterFlag)
        position = (position + 3) & ~uint64_t(3);
    if (position > end)
    {
        MarkCorrupt();
        return false;
    }
    return true;
}

bool SafeReadTransfer::NameMatches(int child, const char* name, const FieldRenameSet* callerNames, const FieldRenameSet* globalNames) const
{
    const char* stored = m_Tree->FieldName(child);
    if (NameEquals(stored, name))
        return true;
    if (callerNames != nullptr && callerNames->count(stored) != 0)
        return true;
    return globalNames != nullptr && globalNames->count(stored) != 0;
}

const SafeReadPlan::FieldAnswer& SafeReadTransfer::AnswerFor(SafeReadPlan& plan, const FieldEntry& parent, const char* name)
{
    const char* parentType = parent.expectedType != nullptr ? parent.expectedType : "";
    const uint32_t hash = HashTexts(name, parentType);
    for (const SafeReadPlan::FieldAnswer& answer : plan.m_Fields)
    {
        if (answer.parent == parent.node && answer.hash == hash && plan.TextIs(answer.nameAt, name) && plan.TextIs(answer.typeAt, parentType))
            return answer;
    }
    SafeReadPlan::FieldAnswer answer{parent.node, hash, plan.AddText(name), plan.AddText(parentType), TypeTree::kNone, TypeTree::kNone};
    const FieldRenameSet* formerNames = FindFormerNames(nullptr, parent.expectedType, name);
    for (int child = m_Tree->FirstChild(parent.node); child != TypeTree::kNone; child = m_Tree->NextSibling(child))
    {
        if (NameEquals(m_Tree->FieldName(child), name))
            answer.exactChild = answer.exactChild == TypeTree::kNone ? child : SafeReadPlan::kSeveral;
        if (answer.matchChild == TypeTree::kNone && NameMatches(child, name, nullptr, formerNames))
            answer.matchChild = child;
    }
    plan.m_Fields.push_back(answer);
    return plan.m_Fields.back();
}

ConversionFunction SafeReadTransfer::ConversionFor(SafeReadPlan& plan, int node, const char* typeName)
{
    const uint32_t hash = HashTexts(typeName, "");
    for (const SafeReadPlan::ConversionAnswer& answer : plan.m_Conversions)
    {
        if (answer.node == node && answer.hash == hash && plan.TextIs(answer.typeAt, typeName))
            return answer.function;
    }
    const ConversionFunction function = FindConversion(m_Tree->TypeName(node), typeName);
    plan.m_Conversions.push_back(SafeReadPlan::ConversionAnswer{node, hash, plan.AddText(typeName), function});
    return function;
}

bool SafeReadTransfer::FindThroughPlan(SafeReadPlan& plan, FieldEntry& parent, const char* name, int& found, uint64_t& position, bool& renamed)
{
    const SafeReadPlan::FieldAnswer& answer = AnswerFor(plan, parent, name);
    if (answer.exactChild == SafeReadPlan::kSeveral)
        return false;
    // As the scans would: the exact name at or after the cursor, else the
    // first child with the exact or a former name.
    const int cursor = parent.childCursor;
    int target = answer.matchChild;
    renamed = true;
    if (answer.exactChild != TypeTree::kNone && cursor != TypeTree::kNone && answer.exactChild >= cursor)
    {
        target = answer.exactChild;
        renamed = false;
    }
    found = TypeTree::kNone;
    if (target == TypeTree::kNone)
        return true;
    // Children are numbered in stored order: start from the cursor when the
    // target lies at or after it.
    int child = m_Tree->FirstChild(parent.node);
    uint64_t at = parent.position;
    if (cursor != TypeTree::kNone && target >= cursor)
    {
        child = cursor;
        at = parent.childCursorPosition;
    }
    for (; child != target; child = m_Tree->NextSibling(child))
    {
        if (child == TypeTree::kNone || !SkipNode(child, at))
            return true;
    }
    found = target;
    position = at;
    return true;
}

int SafeReadTransfer::BeginField(const char* name, const char* typeName, ConversionFunction* outConversion, bool allowAnyType)
{
    if (outConversion != nullptr)
        *outConversion = nullptr;
    m_DidReadLastField = false;
    if (m_Tree == nullptr)
        return kNotFound;

    if (m_Fields.empty())
    {
        if (!TypeNameEquals(m_Tree->FieldName(0), name))
            ErrorString("name != m_OldBaseType.Name ()");
        PushField(0, typeName, m_Start);
        return kMatchesType;
    }

    FieldEntry& parent = m_Fields.back();
    int found = TypeTree::kNone;
    uint64_t position = 0;

    // Fields asked for in stored order are found at the first comparison.
    uint64_t at = parent.childCursorPosition;
    bool searched = false;
    bool renamed = false;
    if (parent.childCursor != TypeTree::kNone && (parent.childCursorName == name || NameEquals(m_Tree->FieldName(parent.childCursor), name)))
    {
        found = parent.childCursor;
        position = at;
    }
    else if (SafeReadPlan* plan = UsablePlan())
    {
        // Fields asked for in stored order: the one after the cursor.
        const int next = parent.childCursor != TypeTree::kNone ? m_Tree->NextSibling(parent.childCursor) : TypeTree::kNone;
        if (next != TypeTree::kNone && NameEquals(m_Tree->FieldName(next), name) && SkipNode(parent.childCursor, at))
        {
            found = next;
            position = at;
        }
        else
            searched = FindThroughPlan(*plan, parent, name, found, position, renamed);
    }
    for (int child = found != TypeTree::kNone || searched ? TypeTree::kNone : parent.childCursor; child != TypeTree::kNone;
         child = m_Tree->NextSibling(child))
    {
        if (NameEquals(m_Tree->FieldName(child), name))
        {
            found = child;
            position = at;
            break;
        }
        if (!SkipNode(child, at))
            break;
    }

    // Only the common strings are known never to change under their pointer
    // (a caller may ask for several fields through one reused buffer).
    const char* foundByName = IsCommonStringPointer(name) && !renamed ? name : nullptr;
    if (found == TypeTree::kNone && !searched)
    {
        // Found under a former name (or not at all): no pointer shortcut next time.
        foundByName = nullptr;
        const FieldRenameSet* callerNames = m_RenameTable != nullptr ? FindFormerNames(m_RenameTable, parent.expectedType, name) : nullptr;
        const FieldRenameSet* globalNames = FindFormerNames(nullptr, parent.expectedType, name);
        at = parent.position;
        for (int child = m_Tree->FirstChild(parent.node); child != TypeTree::kNone; child = m_Tree->NextSibling(child))
        {
            if (NameMatches(child, name, callerNames, globalNames))
            {
                found = child;
                position = at;
                break;
            }
            if (!SkipNode(child, at))
                break;
        }
    }
    if (found == TypeTree::kNone)
        return kNotFound;

    parent.childCursor = found;
    parent.childCursorPosition = position;
    parent.childCursorName = foundByName;

    if (m_Tree->NodeAt(parent.node).m_IsArray && found != m_Tree->FirstChild(parent.node) && !m_Arrays.empty())
    {
        ArrayRecord& record = m_Arrays.back();
        int32_t index = record.opened;
        if (NeedsWalk(found))
        {
            uint64_t x = position;
            int32_t from = 0;
            if (record.cachedNumber != INT32_MAX && index >= record.cachedNumber)
            {
                x = record.cachedPosition;
                from = record.cachedNumber;
            }
            for (int32_t i = from; i < index; ++i)
            {
                if (!SkipNode(found, x))
                    break;
            }
            record.cachedNumber = index;
            record.cachedPosition = x;
            position = x;
        }
        else
            position += uint64_t(static_cast<uint32_t>(index)) * static_cast<uint64_t>(m_Tree->NodeAt(found).m_ByteSize);
        ++record.opened;
    }

    PushField(found, typeName, position);
    const TypeTreeNode& node = m_Tree->NodeAt(found);
    if (allowAnyType || NameEquals(m_Tree->TypeName(found), typeName))
    {
        if (node.m_ByteSize == -1)
            return kMatchesType;
        return (node.m_MetaFlag & kAlignFlags) != 0 ? kMatchesType : kFastPathMatches;
    }
    if (outConversion != nullptr)
    {
        SafeReadPlan* plan = UsablePlan();
        *outConversion = plan != nullptr ? ConversionFor(*plan, found, typeName) : FindConversion(m_Tree->TypeName(found), typeName);
    }
    return kNeedConversion;
}

void SafeReadTransfer::PushField(int node, const char* expectedType, uint64_t position)
{
    FieldEntry& entry = m_Fields.push();
    entry.node = node;
    entry.expectedType = expectedType;
    entry.position = position;
    entry.expectedVersion = 1;
    entry.childCursorPosition = position;
    entry.childCursor = m_Tree->FirstChild(node);
    entry.childCursorName = nullptr;
}

void SafeReadTransfer::EndField()
{
    if (!m_Fields.empty())
        m_Fields.pop_back();
    m_DidReadLastField = true;
}

bool SafeReadTransfer::BeginArray(const char* name, const char* typeName, int32_t* outCount)
{
    *outCount = 0;
    if (BeginField(name, typeName, nullptr, false) == kNotFound)
        return false;
    ConversionFunction conversion = nullptr;
    int32_t count = 0;
    int result = BeginField(kSizeName, CommonString::Int, &conversion, false);
    if (result == kMatchesType || result == kFastPathMatches)
        ReadCurrentField(count);
    else if (result == kNeedConversion && conversion != nullptr)
        conversion(&count, *this);
    if (result != kNotFound)
        EndField();
    m_Arrays.push_back(ArrayRecord{0, 0, INT32_MAX});
    *outCount = count;
    return true;
}

void SafeReadTransfer::EndArray()
{
    if (!m_Arrays.empty())
        m_Arrays.pop_back();
    EndField();
}

int32_t SafeReadTransfer::CheckedCount(int32_t count, uint64_t minimumElementSize)
{
    uint64_t end = m_Start + m_Size;
    uint64_t position = GetCurrentPosition() + 4;
    uint64_t remaining = end > position ? end - position : 0;
    if (count < 0 || uint64_t(count) * minimumElementSize > remaining)
    {
        MarkCorrupt();
        return 0;
    }
    return count;
}

void SafeReadTransfer::ReadChars(char* destination, int32_t length)
{
    ConversionFunction conversion = nullptr;
    int result = BeginField(kDataName, CommonString::Char, &conversion, false);
    if (result == kNotFound)
        return;
    if (result == kFastPathMatches)
    {
        uint64_t position = GetCurrentPosition();
        int32_t elementSize = m_Tree->NodeAt(GetCurrentStoredNode()).m_ByteSize;
        if (elementSize == 1)
            m_Cache.ReadBytesAt(destination, static_cast<size_t>(length), position);
        else
        {
            for (int32_t i = 0; i < length; ++i)
                m_Cache.ReadAt(destination + i, 1, position + uint64_t(i) * static_cast<uint64_t>(elementSize));
        }
        if (!m_Arrays.empty())
            m_Arrays.back().opened = length;
        EndField();
        return;
    }
    EndField();
    if (!m_Arrays.empty())
        m_Arrays.back().opened = 0;
    for (int32_t i = 0; i < length; ++i)
    {
        conversion = nullptr;
        result = BeginField(kDataName, CommonString::Char, &conversion, false);
        if (result == kMatchesType || result == kFastPathMatches)
            ReadCurrentField(destination[i]);
        else if (result == kNeedConversion && conversion != nullptr)
            conversion(destination + i, *this);
        if (result != kNotFound)
            EndField();
    }
}

void SafeReadTransfer::SetVersion(int version)
{
    if (!m_Fields.empty())
        m_Fields.back().expectedVersion = version;
}

bool SafeReadTransfer::IsCurrentVersion() const
{
    if (m_Fields.empty())
        return true;
    return m_Tree->NodeAt(m_Fields.back().node).m_Version == m_Fields.back().expectedVersion;
}

bool SafeReadTransfer::StoredVersionEquals(int version) const
{
    return !m_Fields.empty() && m_Tree->NodeAt(m_Fields.back().node).m_Version == version;
}

bool SafeReadTransfer::StoredVersionAtMost(int version) const
{
    return !m_Fields.empty() && m_Tree->NodeAt(m_Fields.back().node).m_Version <= version;
}

void SafeReadTransfer::TransferPPtr(InstanceID& instanceID)
{
    int32_t fileID = 0;
    int64_t pathID = 0;
    Transfer(fileID, "m_FileID");
    Transfer(pathID, "m_PathID");
    if (NeedsReferenceResolution())
        instanceID = m_Resolver != nullptr ? m_Resolver->FileReferenceToInstanceID(fileID, pathID) : 0;
    else
        instanceID = fileID;
}

bool SafeReadTransfer::BeginTypelessData(const char* name, uint32_t& byteCount)
{
    byteCount = 0;
    int32_t count = 0;
    if (!BeginArray(name, "TypelessData", &count))
        return false;
    count = CheckedCount(count, 1);
    m_TypelessPosition = GetCurrentPosition() + 4;
    EndArray();
    byteCount = static_cast<uint32_t>(count);
    return true;
}

void SafeReadTransfer::ReadTypelessData(uint32_t byteCount, void* destination)
{
    if (byteCount != 0 && destination != nullptr)
        m_Cache.ReadBytesAt(destination, byteCount, m_TypelessPosition);
}
