/*
 * Reads an object whose stored layout may differ from the expected one: fields are looked up by
 * name in the stored type tree, placed by walking or by known sizes, and read directly or through
 * a registered conversion. Begin sets the object's range, then SetPlan may attach a plan.
 * BeginFieldAt replays the plan's next step if the ask matches it; otherwise SearchAndRecord
 * searches and, at the end of the recorded steps, adds a new one. m_Fields and m_Arrays are the
 * stacks of open fields and arrays, and m_KnownEnd remembers one node's end so that SkipNode need
 * not walk it again.
 */
#include "Runtime/Serialize/SafeReadTransfer.h"

#include <climits>
#include <link.h>

#include "Runtime/Logging/LogAssert.h"

namespace
{
constexpr const char* kSizeName = kCommonStringsBuffer + CommonStringOffset("size");
// A node with either flag can end later than its byte size says: 5 bytes at position 8 end at 13,
// and aligned at 16.
constexpr FieldMetaFlags kAlignFlags = AlignAfterFlag | ChildAlignsFlag;

// Plain loop: field and type names are short, a library call costs more.
inline bool TextsEqual(const char* a, const char* b)
{
    // Neither text may be null. The terminator is tested only while the characters agree, so the
    // loop stops at the first difference or at the shared end.
    while (*a == *b)
    {
        if (*a == '\0')
            return true;
        ++a;
        ++b;
    }
    return false;
}

// The program's own read-only segments: texts there (literals, the common
// strings) never change or go away, so a pointer into them names its text
// for good. Libraries come later in the walk and may be unloaded: they are
// left out.
struct ImageSegments
{
    // Segments past this number are not recorded; a text in one of them only loses the pointer
    // shortcut and is compared by its characters.
    static constexpr int kMax = 8;
    uintptr_t begin[kMax];
    uintptr_t end[kMax];
    int count;
};

int AddReadOnlySegments(dl_phdr_info* info, size_t, void* data)
{
    ImageSegments& segments = *static_cast<ImageSegments*>(data);
    for (int i = 0; i < info->dlpi_phnum && segments.count < ImageSegments::kMax; ++i)
    {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        // Texts in writable segments may change under their pointer, so those segments do not
        // count.
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0)
            continue;
        segments.begin[segments.count] = info->dlpi_addr + header.p_vaddr;
        segments.end[segments.count] = segments.begin[segments.count] + header.p_memsz;
        ++segments.count;
    }
    // Any nonzero value ends the walk of dl_iterate_phdr.
    return 1; // the program itself is visited first
}

bool IsImageText(const char* text)
{
    // Built once, at the first call; the language makes that initialization thread-safe.
    static const ImageSegments segments = [] {
        ImageSegments found{};
        dl_iterate_phdr(&AddReadOnlySegments, &found);
        return found;
    }();
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    for (int i = 0; i < segments.count; ++i)
    {
        if (at >= segments.begin[i] && at < segments.end[i])
            return true;
    }
    return false;
}

// Whether text is the recorded one of the given length: its length+1
// characters compared (a shorter text differs at its terminator, so none
// past it is read), a loop whose count the branch predictor learns.
inline bool RecordedTextIs(const char* text, const char* recorded, uint32_t length)
{
    for (uint32_t i = 0; i <= length; ++i)
    {
        if (text[i] != recorded[i])
            return false;
    }
    return true;
}

// TypeNameEquals with the cheap answers first: the same text, or two
// different common strings.
inline bool NameEquals(const char* a, const char* b)
{
    if (a == b)
        return true;
    // Null equals only null, which the pointer test above has already answered.
    if (a == nullptr || b == nullptr || (IsCommonStringPointer(a) && IsCommonStringPointer(b)))
        return false;
    return TextsEqual(a, b);
}

// FNV-1a over both texts, a separator between them.
uint32_t HashTexts(const char* a, const char* b)
{
    uint32_t hash = 2166136261u;
    for (const char* text : {a, b})
    {
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c)
            hash = (hash ^ *c) * 16777619u;
        // Without the separator, "ab" with "c" would feed the same bytes as "a" with "bc". Every
        // hash match is still confirmed by comparing the texts.
        hash = (hash ^ 0xFFu) * 16777619u;
    }
    return hash;
}
}

// Everything goes together: steps and answers refer to texts and to other steps by index, so
// clearing only some of the vectors would leave indexes pointing at nothing or at other entries.
// The generation is left to SetPlan.
void SafeReadPlan::Clear()
{
    m_Fields.clear();
    m_Conversions.clear();
    m_Steps.clear();
    m_Texts.clear();
    m_RootFirst = TypeTree::kNone;
    m_NextSibling.clear();
    m_SiblingsOf = nullptr;
}

// Builds the next-sibling table for a tree, or returns the one already built if the tree's address
// and node count are unchanged. For nodes at levels 0, 1, 2, 2, 1, node 1 gets 4, node 2 gets 3
// and the others get kNone. The pointer holds until the table is rebuilt or cleared.
const int* SafeReadPlan::SiblingsOf(const TypeTree& tree)
{
    const int count = tree.NodeCount();
    if (m_SiblingsOf == &tree && static_cast<int>(m_NextSibling.size()) == count)
        return m_NextSibling.data();
    // One pass in stored order: a node is the next sibling of the last one
    // seen at its level; a shallower node ends every deeper level.
    m_NextSibling.assign(static_cast<size_t>(count), TypeTree::kNone);
    // Indexed by level, so levels must stay within 0 to 255. Slots above deepest hold no value yet
    // and must not be read.
    int lastAtLevel[256];
    int deepest = -1;
    for (int node = 0; node < count; ++node)
    {
        const int level = tree.NodeAt(node).m_Level;
        if (level <= deepest && lastAtLevel[level] != TypeTree::kNone)
            m_NextSibling[lastAtLevel[level]] = node;
        for (int deeper = deepest; deeper > level; --deeper)
            lastAtLevel[deeper] = TypeTree::kNone;
        // Levels jumped over get kNone, since a later node at such a level would otherwise read an
        // unset slot.
        for (int between = deepest + 1; between < level; ++between)
            lastAtLevel[between] = TypeTree::kNone;
        lastAtLevel[level] = node;
        deepest = level;
    }
    m_SiblingsOf = &tree;
    return m_NextSibling.data();
}

// Gives an offset, not a pointer, because m_Texts may move when it grows. A first text "size" lies
// at 0 and takes 5 characters, so the next one starts at 5.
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

// Resets all state of the object read before. The sibling table is dropped too, and SetPlan takes
// the new one from m_Tree, so SetPlan belongs after Begin.
void SafeReadTransfer::Begin(CacheReaderBase& cacher, const TypeTree& storedTree, uint64_t position, uint64_t size)
{
    m_Tree = &storedTree;
    m_Siblings = nullptr;
    m_Start = position;
    m_Size = size;
    m_Fields.clear();
    m_Arrays.clear();
    m_Corrupt = false;
    m_KnownEnd = KnownEnd{TypeTree::kNone, 0, 0};
    // Walking the stored layout costs at most a few steps per stored byte in
    // any real file; the budget stops degenerate trees from spinning.
    m_WalkBudget = size * 64 + (1u << 20);
    m_Cache.Begin(cacher, position, size);
}

// Steps hold node numbers and sizes of one tree, so a plan may be used again only with the tree it
// was recorded from. Passing null reads without a plan.
void SafeReadTransfer::SetPlan(SafeReadPlan* plan)
{
    m_Plan = plan;
    m_Siblings = nullptr;
    if (plan == nullptr)
        return;
    // Checked here, before any field is asked for: a conversion or rename registered since the
    // recording could change the answers the plan holds.
    if (plan->m_Generation != SafeReadRegistryGeneration())
    {
        plan->Clear();
        plan->m_Generation = SafeReadRegistryGeneration();
    }
    if (m_Tree != nullptr)
        m_Siblings = plan->SiblingsOf(*m_Tree);
}

uint64_t SafeReadTransfer::End()
{
    return m_Cache.Finish();
}

void SafeReadTransfer::SetRootTypeName(const char* typeName)
{
    if (m_Fields.empty())
        return;
    FieldEntry& root = m_Fields.front();
    // Only the pointer is kept, so the type name must outlive the open root.
    root.expectedType = typeName;
    if (root.planOwner == kOffPlan)
        return;
    // Renames of the root's fields follow its type name: the change is a
    // step of its own, so later fields are replayed only after the same one.
    if (m_Fields.size() == 1 && UsablePlan() != nullptr)
        EnterRootType(*m_Plan, typeName);
    else
        LeavePlan(root);
}

// Treats the root's type name like an ask. If a step is expected, it must be a root-type step with
// the same text, and the root moves past it; if none is, a new one is recorded. A different or
// null name, or a full plan, takes the root off the plan.
void SafeReadTransfer::EnterRootType(SafeReadPlan& plan, const char* typeName)
{
    FieldEntry& root = m_Fields.front();
    const int expected = root.planNext;
    if (expected != TypeTree::kNone)
    {
        const SafeReadPlan::Step& step = plan.m_Steps[expected];
        if (step.askKind == SafeReadPlan::kRootTypeAsk && typeName != nullptr && (typeName == step.stableType || TextsEqual(typeName, plan.m_Texts.data() + step.typeAt)))
        {
            root.planLast = expected;
            root.planNext = step.next;
        }
        else
            LeavePlan(root);
        return;
    }
    if (typeName == nullptr || plan.m_Steps.size() >= SafeReadPlan::kMaxSteps)
    {
        LeavePlan(root);
        return;
    }
    SafeReadPlan::Step step = MakeStep(plan, "", typeName, false);
    // This kind keeps ReplayStep from taking the step for a field ask, since it compares askKind
    // before the texts.
    step.askKind = SafeReadPlan::kRootTypeAsk;
    AppendStep(plan, root, step);
}

// Reports only the first problem of an object; the flag stays set until the next Begin. Reading is
// not stopped here, so callers go on with values such as a count of 0.
void SafeReadTransfer::MarkCorrupt()
{
    if (m_Corrupt)
        return;
    m_Corrupt = true;
    m_Cache.ReportCorruption();
}

// False means that the node takes m_ByteSize bytes wherever it starts, so a run of them is skipped
// by one multiplication. True means that the length depends on the content or the position.
bool SafeReadTransfer::NeedsWalk(int node) const
{
    const TypeTreeNode& n = m_Tree->NodeAt(node);
    return n.m_ByteSize == -1 || (n.m_MetaFlag & kAlignFlags) != 0;
}

// Decides whether an array's elements can be read in one go, without opening each. The array must
// start with an unaligned 4-byte "size", so its elements begin 4 bytes after it. kNoRun sends the
// caller back to reading element by element.
SafeReadTransfer::ElementRun SafeReadTransfer::ClassifyRun(int arrayNode) const
{
    const ElementRun none{kNoRun, TypeTree::kNone, 0};
    if (!m_Tree->NodeAt(arrayNode).m_IsArray)
        return none;
    const int count = m_Tree->FirstChild(arrayNode);
    const int element = count != TypeTree::kNone ? NextSibling(count) : TypeTree::kNone;
    if (element == TypeTree::kNone)
        return none;
    // As the asks find them: "size" first, "data" straight after it.
    const TypeTreeNode& countNode = m_Tree->NodeAt(count);
    if (countNode.m_IsArray || countNode.m_ByteSize != 4 || (countNode.m_MetaFlag & kAlignFlags) != 0 ||
        !NameEquals(m_Tree->FieldName(count), kSizeName) || !NameEquals(m_Tree->FieldName(element), kDataName))
        return none;
    if (IsPlainString(element))
        return ElementRun{kStringRun, element, -1};
    // Tested before the scalar case, because a plain reference also has a positive fixed size and
    // would pass as a scalar.
    if (IsPlainReference(element))
        return ElementRun{kReferenceRun, element, static_cast<int32_t>(kReferenceBytes)};
    const TypeTreeNode& elementNode = m_Tree->NodeAt(element);
    if (!elementNode.m_IsArray && elementNode.m_ByteSize > 0 && (elementNode.m_MetaFlag & kAlignFlags) == 0)
        return ElementRun{kScalarRun, element, elementNode.m_ByteSize};
    return none;
}

// Finds the run of the array now open and the position of its first element. It works only until
// an element has been asked for, since a run starts at element 0, and only if the stored element
// type has the expected name.
bool SafeReadTransfer::FindRun(const char* typeName, ElementRun& outRun, uint64_t& outPosition)
{
    if (m_Fields.empty() || m_Arrays.empty() || m_Arrays.back().opened != 0)
        return false;
    const FieldEntry& array = m_Fields.back();
    if (array.planOwner >= 0)
    {
        // The stored layout is the plan's tree's: worked out once.
        SafeReadPlan::Step& step = m_Plan->m_Steps[array.planOwner];
        // Classified at the first visit and kept in the step, so later objects read with this plan
        // skip the tree checks.
        if (step.run == kRunUnknown)
        {
            const ElementRun found = ClassifyRun(array.node);
            step.run = static_cast<uint8_t>(found.kind);
            step.runElement = found.element;
            step.runSize = found.size;
        }
        outRun.kind = step.run;
        outRun.element = step.runElement;
        outRun.size = step.runSize;
    }
    else
        outRun = ClassifyRun(array.node);
    if (outRun.kind == kNoRun || !NameEquals(m_Tree->TypeName(outRun.element), typeName))
        return false;
    outPosition = array.position + 4;
    return true;
}

// Like ClassifyRun, but for a vector not opened yet, so it also checks the layers that opening
// would check. outCount stays null when the count is a plain "int"; otherwise it is the conversion
// to read the count with.
SafeReadTransfer::ElementRun SafeReadTransfer::ClassifyVector(int node, ConversionAtFunction& outCount)
{
    // As the usual read finds it: the vector a compound, its only child an
    // "Array" array found by that name and type, its count a plain "int" or
    // a 4-byte leaf read by a built-in conversion.
    const ElementRun none{kNoRun, TypeTree::kNone, 0};
    outCount = nullptr;
    const TypeTreeNode& vector = m_Tree->NodeAt(node);
    if (vector.m_IsArray || (vector.m_ByteSize != -1 && !(vector.m_MetaFlag & ChildAlignsFlag)))
        return none;
    const int array = m_Tree->FirstChild(node);
    if (array == TypeTree::kNone || NextSibling(array) != TypeTree::kNone || !NameEquals(m_Tree->FieldName(array), CommonString::Array) ||
        !NameEquals(m_Tree->TypeName(array), CommonString::Array))
        return none;
    const int count = m_Tree->FirstChild(array);
    if (count == TypeTree::kNone)
        return none;
    if (!IsPlainLeaf(count, kSizeName, CommonString::Int, 4))
    {
        // The type is compared with itself, so this tests everything but the type: a 4-byte
        // "unsigned int" gets past it and needs a conversion below.
        if (!IsPlainLeaf(count, kSizeName, m_Tree->TypeName(count), 4))
            return none;
        // A conversion without a positioned form cannot run on an unopened field, so such a vector
        // is read the usual way.
        outCount = FindConversionAt(FoundConversion(count, CommonString::Int));
        if (outCount == nullptr)
            return none;
    }
    return ClassifyRun(array);
}

// Valid only after a replay answered kPlainVectorAt, which set m_UnopenedStep. False marks nothing
// corrupt and opens nothing; the caller can still open the vector with OpenUnopenedVector.
bool SafeReadTransfer::VectorRunAt(uint64_t position, const char* typeName, uint64_t minimumElementSize, ElementRun& outRun,
                                   int32_t& outCount)
{
    const SafeReadPlan::Step& step = m_Plan->m_Steps[m_UnopenedStep];
    outRun.kind = step.vectorRun;
    outRun.element = step.vectorElement;
    outRun.size = step.vectorSize;
    if (!NameEquals(m_Tree->TypeName(outRun.element), typeName))
        return false;
    // CheckedCount's rule; a count that fails it is left to the usual read to report.
    const uint64_t objectEnd = m_Start + m_Size;
    // The position is checked first, because the unsigned subtraction would wrap if it lay past
    // the end.
    if (position > objectEnd || objectEnd - position < 4)
        return false;
    int32_t count = 0;
    if (step.vectorCount != nullptr)
        step.vectorCount(&count, *this, position);
    else
        count = static_cast<int32_t>(ReadStoredCount(position));
    // With the object ending at 100, a vector at 80 has 16 bytes left after its count, so 5
    // elements of at least 4 bytes (20) are refused.
    if (count < 0 || uint64_t(count) * minimumElementSize > objectEnd - position - 4)
        return false;
    outCount = count;
    return true;
}

// Remembers where a vector read as a run ends. The array's padding is applied before the vector's,
// in the order SkipNode leaves the two nodes.
void SafeReadTransfer::NoteVectorEnd(uint64_t position, uint64_t end, int32_t count)
{
    const SafeReadPlan::Step& step = m_Plan->m_Steps[m_UnopenedStep];
    // If the conversion changed the count, the elements read are not all those stored, and end
    // would be too early or too late.
    if (step.vectorCount != nullptr && ReadStoredCount(position) != uint32_t(count))
        return;
    // The vector's own end (its array's, aligned as both ask): skipping the
    // vector finds it at once.
    if (m_Tree->NodeAt(m_Tree->FirstChild(step.node)).m_MetaFlag & AlignAfterFlag)
        end = (end + 3) & ~uint64_t(3);
    if (m_Tree->NodeAt(step.node).m_MetaFlag & AlignAfterFlag)
        end = (end + 3) & ~uint64_t(3);
    if (!m_Corrupt && end <= m_Start + m_Size)
        m_KnownEnd = KnownEnd{step.node, position, end};
}

// Does the push that ReplayStep left out. The replay has already moved the parent's cursor and
// plan position, so neither is touched again.
void SafeReadTransfer::OpenUnopenedVector(uint64_t position, const char* typeName)
{
    const SafeReadPlan::Step& step = m_Plan->m_Steps[m_UnopenedStep];
    PushField(step.node, typeName, position, step.firstChild, m_UnopenedStep, step.firstAsked);
}

// Gives the length of a string element and its end, which is where the next element starts. The
// answer -1 reports nothing, unlike PlainStringLength, so the usual read can still find and report
// the problem.
int32_t SafeReadTransfer::PlainStringInRun(int element, uint64_t position, uint64_t& outEnd)
{
    // PlainStringLength's checks, and the end SkipNode would find.
    const uint64_t objectEnd = m_Start + m_Size;
    if (position > objectEnd || objectEnd - position < 4)
        return -1;
    const int32_t length = static_cast<int32_t>(ReadStoredCount(position));
    const uint64_t charsAt = position + 4;
    if (length < 0 || uint64_t(length) > objectEnd - charsAt)
        return -1;
    uint64_t end = charsAt + uint64_t(length);
    if (m_Tree->NodeAt(m_Tree->FirstChild(element)).m_MetaFlag & AlignAfterFlag)
        end = (end + 3) & ~uint64_t(3);
    if (m_Tree->NodeAt(element).m_MetaFlag & AlignAfterFlag)
        end = (end + 3) & ~uint64_t(3);
    if (end > objectEnd)
        return -1;
    outEnd = end;
    return length;
}

// Brings the array's record up to date after a run that read some elements without opening them;
// position is where the next unread element starts.
void SafeReadTransfer::EndRun(int32_t read, int32_t count, uint64_t position)
{
    ArrayRecord& record = m_Arrays.back();
    // Later asks go on with the element after the last one read.
    record.opened = read;
    if (read < count)
    {
        // The element at position is placed as if those before it were walked to.
        record.cachedNumber = read;
        record.cachedPosition = position;
        return;
    }
    // Where the stored elements end only when all of them were read: a
    // count converted to another value says nothing of where they end.
    if (record.storedCount != int64_t(count))
        return;
    const FieldEntry& array = m_Fields.back();
    uint64_t end = position;
    if (m_Tree->NodeAt(array.node).m_MetaFlag & AlignAfterFlag)
        end = (end + 3) & ~uint64_t(3);
    // From here on SkipNode passes this array in one step, as long as no other end replaces the
    // entry.
    if (!m_Corrupt && end <= m_Start + m_Size)
        m_KnownEnd = KnownEnd{array.node, array.position, end};
}

// The raw 32 bits, swapped to the machine's order if needed. They are unsigned, so callers that
// want a signed length cast and test for negative values themselves.
[[gnu::always_inline]] inline uint32_t SafeReadTransfer::ReadStoredCount(uint64_t position)
{
    uint32_t count = 0;
    m_Cache.ReadUInt32At(count, position);
    if (ConvertEndianess())
        count = SwapBytes(count);
    return count;
}

// Moves position past one stored node, including its padding. On false the object has been marked
// corrupt and position may stand anywhere inside the node, so it must not be used.
bool SafeReadTransfer::SkipNode(int node, uint64_t& position)
{
    if (m_WalkBudget == 0)
    {
        MarkCorrupt();
        return false;
    }
    // Charged before the known end is used, so even the shortcut costs one step. Recursive calls
    // draw on the same budget, which bounds the work for the whole object.
    --m_WalkBudget;
    if (node == m_KnownEnd.node && position == m_KnownEnd.start)
    {
        position = m_KnownEnd.end;
        return true;
    }
    const uint64_t end = m_Start + m_Size;
    const TypeTreeNode& n = m_Tree->NodeAt(node);
    // Fixed size and no aligned children: the size alone gives the end. A size below -1 makes no
    // sense and counts as corruption.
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
        int element = first != TypeTree::kNone ? NextSibling(first) : TypeTree::kNone;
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
            // Each walked element is taken to need at least one byte, so a larger count cannot
            // fit. Checking it first keeps a wild count from starting a long loop.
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
            // Computed in 64 bits: a 32-bit count times a non-negative 32-bit size cannot
            // overflow, so the comparison with the remaining bytes holds.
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
        for (int child = m_Tree->FirstChild(node); child != TypeTree::kNone; child = NextSibling(child))
        {
            if (!SkipNode(child, position))
                return false;
        }
    }
    // The position itself is rounded up to a multiple of 4, not the node's length: 13 becomes 16,
    // and 16 stays.
    if (n.m_MetaFlag & AlignAfterFlag)
        position = (position + 3) & ~uint64_t(3);
    // Catches fixed sizes and padding that run past the object, which the branches above do not
    // test.
    if (position > end)
    {
        MarkCorrupt();
        return false;
    }
    return true;
}

bool SafeReadTransfer::NameMatches(int child, const char* name, const FormerNameList& callerNames, const FormerNameList& globalNames) const
{
    const char* stored = m_Tree->FieldName(child);
    if (NameEquals(stored, name))
        return true;
    return callerNames.Contains(stored) || globalNames.Contains(stored);
}

// Looks up a field's name among the parent's children once and keeps the answer. The parent's type
// is part of the key, because former names are registered per class. The reference points into
// m_Fields and holds only until another answer is added.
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
    // Only the global renames enter the answer; a table set by the caller is consulted in
    // SearchField.
    const FormerNameList formerNames = FindFormerNames(nullptr, parent.expectedType, name);
    const FormerNameList noCallerNames;
    for (int child = m_Tree->FirstChild(parent.node); child != TypeTree::kNone; child = NextSibling(child))
    {
        // A second child with the same name turns the answer into kSeveral, since which one is
        // meant then depends on the cursor.
        if (NameEquals(m_Tree->FieldName(child), name))
            answer.exactChild = answer.exactChild == TypeTree::kNone ? child : SafeReadPlan::kSeveral;
        if (answer.matchChild == TypeTree::kNone && NameMatches(child, name, noCallerNames, formerNames))
            answer.matchChild = child;
    }
    plan.m_Fields.push_back(answer);
    return plan.m_Fields.back();
}

// Keeps null answers as well, so a pair without a conversion is not looked up in the registry
// again.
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

// Returns false only if several children share the name, which leaves the search to SearchField's
// scans. True with found at kNone means that there is no such field or that the walk to it failed.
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
    // An exact child before the cursor does not count here; it can still be reached as matchChild,
    // the first child with the exact or a former name.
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
    for (; child != target; child = NextSibling(child))
    {
        // A failed skip leaves found at kNone; SkipNode has marked the object corrupt.
        if (child == TypeTree::kNone || !SkipNode(child, at))
            return true;
    }
    found = target;
    position = at;
    return true;
}

// Tries the cheap places first: the cursor itself, the child after it, the plan's answer, the
// children from the cursor on, and last all children with former names. The parent's cursor is not
// changed here.
int SafeReadTransfer::SearchField(FieldEntry& parent, const char* name, uint64_t& position, const char*& foundByName)
{
    int found = TypeTree::kNone;

    // Fields asked for in stored order are found at the first comparison.
    uint64_t at = parent.childCursorPosition;
    bool searched = false;
    bool renamed = false;
    // The cursor stays on the last field found, so asking for the same name again gives the same
    // node. That is how an array's "data" is found for one element after another.
    if (parent.childCursor != TypeTree::kNone && (parent.childCursorName == name || NameEquals(m_Tree->FieldName(parent.childCursor), name)))
    {
        found = parent.childCursor;
        position = at;
    }
    else if (SafeReadPlan* plan = UsablePlan())
    {
        // Fields asked for in stored order: the one after the cursor.
        const int next = parent.childCursor != TypeTree::kNone ? NextSibling(parent.childCursor) : TypeTree::kNone;
        if (next != TypeTree::kNone && NameEquals(m_Tree->FieldName(next), name) && SkipNode(parent.childCursor, at))
        {
            found = next;
            position = at;
        }
        else
            searched = FindThroughPlan(*plan, parent, name, found, position, renamed);
    }
    // Skipped if the field was found above or the plan has already given its answer.
    for (int child = found != TypeTree::kNone || searched ? TypeTree::kNone : parent.childCursor; child != TypeTree::kNone;
         child = NextSibling(child))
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
    foundByName = IsCommonStringPointer(name) && !renamed ? name : nullptr;
    if (found == TypeTree::kNone && !searched)
    {
        // Found under a former name (or not at all): no pointer shortcut next time.
        foundByName = nullptr;
        const FormerNameList callerNames = m_RenameTable != nullptr ? FindFormerNames(m_RenameTable, parent.expectedType, name) : FormerNameList();
        const FormerNameList globalNames = FindFormerNames(nullptr, parent.expectedType, name);
        // Starts over at the first child, because a field asked for out of order may lie before
        // the cursor.
        at = parent.position;
        for (int child = m_Tree->FirstChild(parent.node); child != TypeTree::kNone; child = NextSibling(child))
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
    return found;
}

// An array's first child is its count; any other child stands for the elements and is placed by
// index.
bool SafeReadTransfer::IsElement(const FieldEntry& parent, int found) const
{
    return m_Tree->NodeAt(parent.node).m_IsArray && found != m_Tree->FirstChild(parent.node);
}

// Turns the position of element 0 into that of the next element and counts it as opened. For fixed
// sizes this is a product: with element 0 at 104 and 8 bytes each, element 3 is at 104 + 24 = 128.
uint64_t SafeReadTransfer::PlaceElement(int found, uint64_t position)
{
    ArrayRecord& record = m_Arrays.back();
    int32_t index = record.opened;
    if (NeedsWalk(found))
    {
        uint64_t x = position;
        int32_t from = 0;
        // INT32_MAX means that nothing is cached yet. Starting from the element placed last makes
        // reading in order cost one skip per element instead of a walk from the start for each.
        if (record.cachedNumber != INT32_MAX && index >= record.cachedNumber)
        {
            x = record.cachedPosition;
            from = record.cachedNumber;
        }
        for (int32_t i = from; i < index; ++i)
        {
            // The object is corrupt by now; the element is placed where the walk stopped.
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
    return position;
}

// The fast answer is given only when type and size are fixed and nothing is aligned, so the value
// can be read from its position without opening the field.
int SafeReadTransfer::FoundResult(int found, const char* typeName, bool allowAnyType) const
{
    const TypeTreeNode& node = m_Tree->NodeAt(found);
    if (allowAnyType || NameEquals(m_Tree->TypeName(found), typeName))
    {
        if (node.m_ByteSize == -1)
            return kMatchesType;
        return (node.m_MetaFlag & kAlignFlags) != 0 ? kMatchesType : kFastPathMatches;
    }
    return kNeedConversion;
}

ConversionFunction SafeReadTransfer::FoundConversion(int found, const char* typeName)
{
    SafeReadPlan* plan = UsablePlan();
    return plan != nullptr ? ConversionFor(*plan, found, typeName) : FindConversion(m_Tree->TypeName(found), typeName);
}

// Makes a step that says "not found"; the caller fills in the rest once it has a node. Both texts
// must not be null.
SafeReadPlan::Step SafeReadTransfer::MakeStep(SafeReadPlan& plan, const char* name, const char* typeName, bool allowAnyType) const
{
    SafeReadPlan::Step step{};
    // A pointer is kept only if its text cannot change. For other names, replay compares the
    // characters, as a reused buffer could hold another name at the same address.
    step.stableName = IsCommonStringPointer(name) || IsImageText(name) ? name : nullptr;
    step.stableType = IsCommonStringPointer(typeName) || IsImageText(typeName) ? typeName : nullptr;
    step.nameAt = plan.AddText(name);
    step.nameLength = static_cast<uint32_t>(std::strlen(name));
    step.typeAt = plan.AddText(typeName);
    step.node = TypeTree::kNone;
    step.firstChild = TypeTree::kNone;
    step.from = TypeTree::kNone;
    step.delta = -1;
    step.result = kNotFound;
    step.next = TypeTree::kNone;
    step.firstAsked = TypeTree::kNone;
    step.askKind = allowAnyType ? SafeReadPlan::kAnyTypeAsk : SafeReadPlan::kFieldAsk;
    step.elementSize = -1;
    return step;
}

// Measures the way to a field so that replay can add one number instead of walking. With the
// cursor on a 4-byte field, then an 8-byte one, then the target, delta is 12 and skips is 2.
void SafeReadTransfer::MeasureStep(SafeReadPlan::Step& step, const FieldEntry& parent, int cursor) const
{
    // From the cursor when the field lies at or after it, else from the start.
    const int found = step.node;
    step.from = cursor != TypeTree::kNone && found >= cursor ? cursor : TypeTree::kNone;
    int child = step.from != TypeTree::kNone ? step.from : m_Tree->FirstChild(parent.node);
    int64_t delta = 0;
    uint32_t skips = 0;
    for (; child != found && child != TypeTree::kNone; child = NextSibling(child))
    {
        // Stopping short of the target leaves delta at -1, which sends replay to the known end or
        // to a walk.
        const TypeTreeNode& node = m_Tree->NodeAt(child);
        if (node.m_ByteSize < 0 || (node.m_MetaFlag & kAlignFlags) != 0 || delta > INT32_MAX / 2)
            break;
        delta += node.m_ByteSize;
        ++skips;
    }
    step.delta = child == found ? static_cast<int32_t>(delta) : -1;
    // Replay charges this many steps to the walk budget, as the walk it replaces would have done.
    step.skips = skips;
    step.nextToFrom = step.from != TypeTree::kNone && NextSibling(step.from) == found;
}

// Links a new step behind the parent's last one. The parent's first step goes to m_RootFirst for
// the root and to the owning step's firstAsked for other fields: asking for b after a sets a's
// next, asking for c inside a sets a's firstAsked.
int SafeReadTransfer::AppendStep(SafeReadPlan& plan, FieldEntry& parent, const SafeReadPlan::Step& step)
{
    const int index = static_cast<int>(plan.m_Steps.size());
    plan.m_Steps.push_back(step);
    // Every element of an array is asked for alike: its step follows itself.
    if (step.element)
        plan.m_Steps[index].next = index;
    if (parent.planLast != TypeTree::kNone)
        plan.m_Steps[parent.planLast].next = index;
    else if (parent.planOwner == kPlanRoot)
        plan.m_RootFirst = index;
    else
        plan.m_Steps[parent.planOwner].firstAsked = index;
    parent.planLast = index;
    parent.planNext = plan.m_Steps[index].next;
    return index;
}

[[gnu::always_inline]] inline void SafeReadTransfer::PushField(int node, const char* expectedType, uint64_t position, int firstChild, int planOwner,
                                                                   int planNext)
{
    // Children start where their parent starts, so the cursor takes the same position. The
    // expected type is kept as a pointer, and the version counts as 1 until SetVersion.
    FieldEntry& entry = m_Fields.push();
    entry.node = node;
    entry.expectedType = expectedType;
    entry.position = position;
    entry.expectedVersion = 1;
    entry.childCursorPosition = position;
    entry.childCursor = firstChild;
    entry.childCursorName = nullptr;
    entry.planOwner = planOwner;
    entry.planLast = TypeTree::kNone;
    entry.planNext = planNext;
}

// Answers an ask from its recorded step. False leaves the parent's cursor and plan position as
// they were, so the caller can leave the plan and search from the same place.
[[gnu::always_inline]] inline bool SafeReadTransfer::ReplayStep(SafeReadPlan& plan, int stepIndex, FieldEntry& parent, const char* name,
                                                                const char* typeName, ConversionFunction* outConversion, bool allowAnyType,
                                                                FieldAt mode, uint64_t* outAt, int& outResult)
{
    SafeReadPlan::Step& step = plan.m_Steps[stepIndex];
    if (step.askKind != (allowAnyType ? SafeReadPlan::kAnyTypeAsk : SafeReadPlan::kFieldAsk) || name == nullptr || typeName == nullptr)
        return false;
    if (name != step.stableName && !RecordedTextIs(name, plan.m_Texts.data() + step.nameAt, step.nameLength))
        return false;
    if (typeName != step.stableType && !TextsEqual(typeName, plan.m_Texts.data() + step.typeAt))
        return false;
    const int found = step.node;
    // A field not found when recorded is not found again, without a search; the cursor stays where
    // it is.
    if (found == TypeTree::kNone)
    {
        parent.planLast = stepIndex;
        parent.planNext = step.next;
        outResult = kNotFound;
        return true;
    }

    uint64_t position = 0;
    // The usual case for array elements after the first: the cursor is already on their node.
    if (parent.childCursor == found)
        position = parent.childCursorPosition;
    else if (step.delta >= 0 && (step.from == TypeTree::kNone || step.from == parent.childCursor))
    {
        // Only fixed-size nodes lie between: the search's checks come down
        // to the end of the object and the walk budget.
        position = (step.from == TypeTree::kNone ? parent.position : parent.childCursorPosition) + static_cast<uint64_t>(step.delta);
        // If the budget or the object's end would be passed, the normal search runs instead and
        // reports it.
        if (m_WalkBudget < step.skips || position > m_Start + m_Size)
            return false;
        m_WalkBudget -= step.skips;
    }
    else if (step.nextToFrom && step.from == parent.childCursor && m_KnownEnd.node == step.from && m_KnownEnd.start == parent.childCursorPosition &&
             m_WalkBudget != 0)
    {
        // Right after a field read whole just now: where it ends is known (the walk's one step).
        --m_WalkBudget;
        position = m_KnownEnd.end;
    }
    else if (!WalkTo(parent, found, position))
        return false;

    parent.planLast = stepIndex;
    parent.planNext = step.next;
    parent.childCursor = found;
    parent.childCursorPosition = position;
    // (Found by a common name: the stable pointer is that name.)
    parent.childCursorName = step.cursorName;
    // The cursor keeps the position of element 0; only the local position moves on to the element
    // now asked for. This also counts the element as opened.
    if (step.element && !m_Arrays.empty())
    {
        if (step.elementSize >= 0)
        {
            ArrayRecord& record = m_Arrays.back();
            position += uint64_t(static_cast<uint32_t>(record.opened)) * static_cast<uint64_t>(step.elementSize);
            ++record.opened;
        }
        else
            position = PlaceElement(found, position);
    }
    outResult = step.result;
    // In the other modes the caller can read at a position. Then outAt is set and no field is
    // pushed, so the caller must not call EndField.
    if (mode != kOpenField)
    {
        const uint64_t objectEnd = m_Start + m_Size;
        int unopened = kNotFound;
        switch (mode)
        {
            case kScalarAt:
            case kNumberAt:
                // For kConvertAt the function is left in m_ConversionAt, and the caller has to use
                // it before the next such ask replaces it.
                if (outResult == kFastPathMatches)
                    unopened = kFastPathMatches;
                else if (mode == kNumberAt && outResult == kNeedConversion && (m_ConversionAt = StepConversionAt(step, typeName)) != nullptr)
                    unopened = kConvertAt;
                break;
            case kStringAt:
                if (step.plainString)
                    unopened = kPlainStringAt;
                break;
            case kReferenceAt:
                // The whole reference must lie inside the object here, as an unopened read has no
                // later check by field.
                if (step.plainReference && position <= objectEnd && objectEnd - position >= kReferenceBytes)
                    unopened = kPlainReferenceAt;
                break;
            default:
                if (step.vectorRun > kNoRun)
                {
                    // VectorRunAt, NoteVectorEnd and OpenUnopenedVector work on this step.
                    m_UnopenedStep = stepIndex;
                    unopened = kPlainVectorAt;
                }
                break;
        }
        if (unopened != kNotFound)
        {
            outResult = unopened;
            *outAt = position;
            return true;
        }
    }
    PushField(found, typeName, position, step.firstChild, stepIndex, step.firstAsked);
    if (outResult == kNeedConversion && outConversion != nullptr)
        *outConversion = StepConversion(step, typeName);
    return true;
}

// Gives false when a skip fails or found is not among the children from the starting point on.
bool SafeReadTransfer::WalkTo(const FieldEntry& parent, int found, uint64_t& position)
{
    // As the search walks: from the cursor when found lies at or after it.
    int child = m_Tree->FirstChild(parent.node);
    position = parent.position;
    if (parent.childCursor != TypeTree::kNone && found >= parent.childCursor)
    {
        child = parent.childCursor;
        position = parent.childCursorPosition;
    }
    for (; child != found; child = NextSibling(child))
    {
        if (child == TypeTree::kNone || !SkipNode(child, position))
            return false;
    }
    return true;
}

ConversionAtFunction SafeReadTransfer::StepConversionAt(SafeReadPlan::Step& step, const char* typeName)
{
    // The flag is separate from the value because null is a valid answer: no positioned form
    // exists.
    if (!step.conversionAtKnown)
    {
        step.conversionAt = FindConversionAt(StepConversion(step, typeName));
        step.conversionAtKnown = true;
    }
    return step.conversionAt;
}

ConversionFunction SafeReadTransfer::StepConversion(SafeReadPlan::Step& step, const char* typeName)
{
    if (!step.conversionKnown)
    {
        step.conversion = FoundConversion(step.node, typeName);
        step.conversionKnown = true;
    }
    return step.conversion;
}

// Every field ask comes through here. kNotFound opens nothing, while kOpenField leaves a found
// field on the stack for the caller to end with EndField; the other modes may give a position
// instead.
int SafeReadTransfer::BeginFieldAt(const char* name, const char* typeName, ConversionFunction* outConversion, bool allowAnyType,
                                   FieldAt mode, uint64_t* outAt)
{
    // Cleared before any return, so the caller never sees a conversion from an earlier ask.
    if (outConversion != nullptr)
        *outConversion = nullptr;
    m_DidReadLastField = false;
    if (m_Tree == nullptr)
        return kNotFound;

    if (!m_Fields.empty())
    {
        FieldEntry& parent = m_Fields.back();
        // (Off the plan, no step is expected either.)
        if (parent.planNext != TypeTree::kNone)
        {
            int result = kNotFound;
            if (ReplayStep(*m_Plan, parent.planNext, parent, name, typeName, outConversion, allowAnyType, mode, outAt, result))
                return result;
            // Asked otherwise than recorded: this field's later asks are searched for.
            LeavePlan(parent);
        }
    }
    return SearchAndRecord(name, typeName, outConversion, allowAnyType, mode, outAt);
}

[[gnu::noinline]] int SafeReadTransfer::SearchAndRecord(const char* name, const char* typeName, ConversionFunction* outConversion,
                                                        bool allowAnyType, FieldAt mode, uint64_t* outAt)
{
    // The first ask opens node 0 as the root, whatever name and type are given. A different name
    // is logged only, and the result is kMatchesType without a comparison of types.
    if (m_Fields.empty())
    {
        if (!NameEquals(m_Tree->FieldName(0), name))
            ErrorString("name != m_OldBaseType.Name ()");
        SafeReadPlan* plan = UsablePlan();
        PushField(0, typeName, m_Start, m_Tree->FirstChild(0), plan != nullptr ? kPlanRoot : kOffPlan,
                  plan != nullptr ? plan->m_RootFirst : TypeTree::kNone);
        if (plan != nullptr)
            EnterRootType(*plan, typeName);
        return kMatchesType;
    }

    FieldEntry& parent = m_Fields.back();
    // At the end of the steps recorded so far: this ask becomes the next one.
    bool record = false;
    if (parent.planOwner != kOffPlan)
    {
        // On the plan, BeginFieldAt comes here only when no further step is recorded. A full plan,
        // a null name or a corrupt object ends the recording for this parent.
        record = m_Plan->m_Steps.size() < SafeReadPlan::kMaxSteps && name != nullptr && typeName != nullptr && !m_Corrupt;
        if (!record)
            LeavePlan(parent);
    }

    // Kept from before the search: MeasureStep needs the cursor that a replay will start from, not
    // the field just found.
    const int cursor = parent.childCursor;
    uint64_t position = 0;
    const char* foundByName = nullptr;
    const int found = SearchField(parent, name, position, foundByName);
    // Answers found while the bytes ran short may not hold for other objects.
    if (record && m_Corrupt)
    {
        record = false;
        LeavePlan(parent);
    }
    if (found == TypeTree::kNone)
    {
        // Fields not found are recorded too, so replay answers them without searching again.
        if (record)
            AppendStep(*m_Plan, parent, MakeStep(*m_Plan, name, typeName, allowAnyType));
        return kNotFound;
    }

    // Moved only when a field was found, so asking for an absent one does not disturb the search
    // for the next.
    parent.childCursor = found;
    parent.childCursorPosition = position;
    parent.childCursorName = foundByName;
    const int result = FoundResult(found, typeName, allowAnyType);
    const bool element = IsElement(parent, found);
    int stepIndex = kOffPlan;
    if (record)
    {
        SafeReadPlan::Step step = MakeStep(*m_Plan, name, typeName, allowAnyType);
        step.node = found;
        step.firstChild = m_Tree->FirstChild(found);
        MeasureStep(step, parent, cursor);
        step.result = result;
        step.element = element;
        step.elementSize = element && !NeedsWalk(found) ? m_Tree->NodeAt(found).m_ByteSize : -1;
        step.cursorName = foundByName;
        // The plain forms are worked out now but used only by ReplayStep: the first read of a
        // string, reference or vector opens it as usual.
        step.plainString = result == kMatchesType && IsPlainString(found);
        step.plainReference = result == kFastPathMatches && IsPlainReference(found);
        const ElementRun vector = result == kMatchesType ? ClassifyVector(found, step.vectorCount) : ElementRun{kNoRun, TypeTree::kNone, 0};
        step.vectorRun = static_cast<uint8_t>(vector.kind);
        step.vectorElement = vector.element;
        step.vectorSize = vector.size;
        stepIndex = AppendStep(*m_Plan, parent, step);
    }
    if (element && !m_Arrays.empty())
        position = PlaceElement(found, position);
    // Nothing is pushed here, so the caller reads at outAt and does not end a field.
    if ((mode == kScalarAt || mode == kNumberAt) && result == kFastPathMatches)
    {
        *outAt = position;
        return result;
    }
    // (parent is not used past here: the push may move the stack.)
    PushField(found, typeName, position, m_Tree->FirstChild(found), stepIndex, TypeTree::kNone);
    if (result == kNeedConversion && outConversion != nullptr)
    {
        *outConversion = FoundConversion(found, typeName);
        if (stepIndex >= 0)
        {
            m_Plan->m_Steps[stepIndex].conversion = *outConversion;
            m_Plan->m_Steps[stepIndex].conversionKnown = true;
        }
    }
    return result;
}


// Opens an array and reads its count. On false nothing is left open and EndArray must not be
// called. The count is not checked against the object's size here; CheckedCount does that.
bool SafeReadTransfer::BeginArray(const char* name, const char* typeName, int32_t* outCount)
{
    *outCount = 0;
    if (BeginField(name, typeName, nullptr, false) == kNotFound)
        return false;
    ConversionFunction conversion = nullptr;
    int32_t count = 0;
    uint64_t at = 0;
    const int result = BeginFieldAt(kSizeName, CommonString::Int, &conversion, false, kNumberAt, &at);
    if (result == kFastPathMatches)
        ReadScalarAt(count, at);
    else if (result == kConvertAt)
        m_ConversionAt(&count, *this, at);
    else if (result != kNotFound)
    {
        if (result == kMatchesType)
            ReadCurrentField(count);
        else if (conversion != nullptr)
            conversion(&count, *this);
        EndField();
    }
    // Pushed even if no "size" was found, so that EndArray has its record. The last value is the
    // count as stored, or -1 if it was converted: a stored -1 becomes 4294967295 and cannot be
    // mistaken for that mark.
    m_Arrays.push_back(ArrayRecord{0, 0, INT32_MAX, result == kFastPathMatches ? int64_t(uint32_t(count)) : -1});
    *outCount = count;
    return true;
}

void SafeReadTransfer::EndArray()
{
    if (!m_Arrays.empty())
    {
        // Must run while the array's field and record are both still on top of their stacks.
        NoteArrayEnd();
        m_Arrays.pop_back();
    }
    EndField();
}

// True for a childless node with exactly this name, type and size and no alignment, so its bytes
// can be read directly from its parent's position plus a fixed offset.
bool SafeReadTransfer::IsPlainLeaf(int leaf, const char* name, const char* type, int32_t size) const
{
    const TypeTreeNode& n = m_Tree->NodeAt(leaf);
    return !n.m_IsArray && n.m_ByteSize == size && (n.m_MetaFlag & kAlignFlags) == 0 && m_Tree->FirstChild(leaf) == TypeTree::kNone &&
           NameEquals(m_Tree->FieldName(leaf), name) && NameEquals(m_Tree->TypeName(leaf), type);
}

bool SafeReadTransfer::IsPlainReference(int node) const
{
    // As TransferPPtr reads one: the file ID, then the path ID, nothing else.
    const TypeTreeNode& reference = m_Tree->NodeAt(node);
    if (reference.m_IsArray || reference.m_ByteSize != static_cast<int32_t>(kReferenceBytes) || (reference.m_MetaFlag & kAlignFlags) != 0)
        return false;
    // As both leaves are unaligned, the path ID starts 4 bytes after the file ID.
    const int file = m_Tree->FirstChild(node);
    const int path = file != TypeTree::kNone ? NextSibling(file) : TypeTree::kNone;
    return path != TypeTree::kNone && NextSibling(path) == TypeTree::kNone && IsPlainLeaf(file, "m_FileID", CommonString::Int, 4) &&
           IsPlainLeaf(path, "m_PathID", CommonString::SInt64, 8);
}

bool SafeReadTransfer::IsPlainString(int node) const
{
    // As TransferString reads one: "Array" (an array, SkipNode's walk) the
    // only child, holding an "int" "size" and 1-byte "char" "data", all
    // unaligned, named as asked for; the node itself a compound.
    const TypeTreeNode& string = m_Tree->NodeAt(node);
    if (string.m_IsArray || (string.m_ByteSize != -1 && !(string.m_MetaFlag & ChildAlignsFlag)))
        return false;
    const int array = m_Tree->FirstChild(node);
    if (array == TypeTree::kNone || NextSibling(array) != TypeTree::kNone)
        return false;
    const TypeTreeNode& arrayNode = m_Tree->NodeAt(array);
    if (!arrayNode.m_IsArray || (arrayNode.m_ByteSize != -1 && !(arrayNode.m_MetaFlag & ChildAlignsFlag)) ||
        !NameEquals(m_Tree->FieldName(array), CommonString::Array) || !NameEquals(m_Tree->TypeName(array), CommonString::Array))
        return false;
    const int size = m_Tree->FirstChild(array);
    const int data = size != TypeTree::kNone ? NextSibling(size) : TypeTree::kNone;
    // Characters of 1 byte make the stored count equal to the number of bytes to copy.
    return data != TypeTree::kNone && NextSibling(data) == TypeTree::kNone && IsPlainLeaf(size, kSizeName, CommonString::Int, 4) &&
           IsPlainLeaf(data, kDataName, CommonString::Char, 1);
}

// Checks the length of a string that was found but not opened. A negative length, or one past the
// object's end, marks the object corrupt and gives 0.
int32_t SafeReadTransfer::PlainStringLength(uint64_t position)
{
    // CheckedCount's rule, then the string's end as SkipNode finds it.
    const uint32_t stored = ReadStoredCount(position);
    const uint64_t objectEnd = m_Start + m_Size;
    const uint64_t charsAt = position + 4;
    const uint64_t remaining = objectEnd > charsAt ? objectEnd - charsAt : 0;
    const int32_t length = static_cast<int32_t>(stored);
    if (length < 0 || uint64_t(length) > remaining)
    {
        MarkCorrupt();
        return 0;
    }
    if (!m_Fields.empty())
    {
        // The string was not pushed, so the parent is still on top and its cursor is the string's
        // node.
        const int string = m_Fields.back().childCursor;
        const int array = m_Tree->FirstChild(string);
        // A string at 40 with 6 characters has them at 44, ends at 50, and at 52 if aligned.
        uint64_t end = charsAt + uint64_t(length);
        if (m_Tree->NodeAt(array).m_MetaFlag & AlignAfterFlag)
            end = (end + 3) & ~uint64_t(3);
        if (m_Tree->NodeAt(string).m_MetaFlag & AlignAfterFlag)
            end = (end + 3) & ~uint64_t(3);
        if (end <= objectEnd)
            m_KnownEnd = KnownEnd{string, position, end};
    }
    return length;
}

// Must be called while the string's array is still open: the array is the top field and the string
// the one below it. If any shape or range check fails, nothing is noted and a later skip simply
// walks.
void SafeReadTransfer::NoteStringEnd()
{
    // The string's node holds nothing but its array of fixed-size characters
    // (SkipNode's compound rule), the array is its first child.
    if (m_Corrupt || m_Arrays.empty() || m_Arrays.back().storedCount < 0 || m_Fields.size() < 2)
        return;
    const FieldEntry& array = m_Fields.back();
    const FieldEntry& string = m_Fields[m_Fields.size() - 2];
    const TypeTreeNode& stringNode = m_Tree->NodeAt(string.node);
    const TypeTreeNode& arrayNode = m_Tree->NodeAt(array.node);
    if (stringNode.m_IsArray || (stringNode.m_ByteSize != -1 && !(stringNode.m_MetaFlag & ChildAlignsFlag)) ||
        array.node != m_Tree->FirstChild(string.node) || NextSibling(array.node) != TypeTree::kNone)
        return;
    if (!arrayNode.m_IsArray || (arrayNode.m_ByteSize != -1 && !(arrayNode.m_MetaFlag & ChildAlignsFlag)))
        return;
    const int first = m_Tree->FirstChild(array.node);
    const int element = first != TypeTree::kNone ? NextSibling(first) : TypeTree::kNone;
    if (element == TypeTree::kNone || NeedsWalk(element) || m_Tree->NodeAt(element).m_ByteSize < 0)
        return;
    const uint64_t objectEnd = m_Start + m_Size;
    const uint64_t elementsAt = array.position + 4;
    const uint64_t bytes = uint64_t(m_Arrays.back().storedCount) * static_cast<uint64_t>(m_Tree->NodeAt(element).m_ByteSize);
    // Tested before adding, so that the subtraction cannot wrap.
    if (elementsAt > objectEnd || bytes > objectEnd - elementsAt)
        return;
    uint64_t end = elementsAt + bytes;
    if (arrayNode.m_MetaFlag & AlignAfterFlag)
        end = (end + 3) & ~uint64_t(3);
    if (stringNode.m_MetaFlag & AlignAfterFlag)
        end = (end + 3) & ~uint64_t(3);
    if (end > objectEnd)
        return;
    m_KnownEnd = KnownEnd{string.node, string.position, end};
}

void SafeReadTransfer::NoteArrayEnd()
{
    // Only arrays of variable-sized elements are worth it: skipping any
    // other array costs one read of its count.
    const ArrayRecord& record = m_Arrays.back();
    if (m_Corrupt || m_Fields.empty() || record.cachedNumber == INT32_MAX)
        return;
    const FieldEntry& array = m_Fields.back();
    const TypeTreeNode& arrayNode = m_Tree->NodeAt(array.node);
    const int first = m_Tree->FirstChild(array.node);
    const int element = first != TypeTree::kNone ? NextSibling(first) : TypeTree::kNone;
    if (!arrayNode.m_IsArray || element == TypeTree::kNone || !NeedsWalk(element))
        return;
    // As SkipNode counts: the stored count, every element placed up to the last.
    const uint64_t objectEnd = m_Start + m_Size;
    const uint32_t count = ReadStoredCount(array.position);
    const uint64_t elementsAt = array.position + 4;
    // The element placed last must be the last one stored, for example number 2 of 3. If the
    // reader stopped earlier, the end of the array is not known.
    if (count == 0 || uint64_t(count) > (objectEnd > elementsAt ? objectEnd - elementsAt : 0) ||
        static_cast<uint32_t>(record.cachedNumber) != count - 1)
        return;
    // The last element's own end known (a string's): no walk here, so
    // nothing is reported that the read itself would not report.
    if (m_KnownEnd.node != element || m_KnownEnd.start != record.cachedPosition)
        return;
    uint64_t end = m_KnownEnd.end;
    if (arrayNode.m_MetaFlag & AlignAfterFlag)
        end = (end + 3) & ~uint64_t(3);
    if (end > objectEnd)
        return;
    // The array's end replaces that of its last element, so a later skip passes all elements in
    // one step.
    m_KnownEnd = KnownEnd{array.node, array.position, end};
}

// Checks a count against the bytes left after the 4-byte count, so the array itself must be the
// open field. With 100 bytes left and at least 4 per element, 25 passes; 26 marks the object
// corrupt and gives 0.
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

// Fills destination, which must have room for length characters. The first element is asked for
// once to learn how the characters are stored: plain ones are copied in bulk, others are read one
// by one.
void SafeReadTransfer::ReadChars(char* destination, int32_t length)
{
    ConversionFunction conversion = nullptr;
    uint64_t position = 0;
    int result = BeginFieldAt(kDataName, CommonString::Char, &conversion, false, kScalarAt, &position);
    if (result == kNotFound)
        return;
    if (result == kFastPathMatches)
    {
        // Not opened: the array's cursor is the element found.
        int32_t elementSize = m_Tree->NodeAt(m_Fields.back().childCursor).m_ByteSize;
        if (elementSize == 1)
            m_Cache.ReadBytesAt(destination, static_cast<size_t>(length), position);
        else
        {
            // Elements wider than a byte give only their first byte.
            for (int32_t i = 0; i < length; ++i)
                m_Cache.ReadAt(destination + i, 1, position + uint64_t(i) * static_cast<uint64_t>(elementSize));
        }
        // Only one element was asked for, but all were read; the record has to say so.
        if (!m_Arrays.empty())
            m_Arrays.back().opened = length;
        m_DidReadLastField = true;
        return;
    }
    EndField();
    // The trial ask counted as element 0. Without the reset the loop would begin with element 1.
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
        // An element that was not found was never pushed, so ending it would close the array's own
        // field.
        if (result != kNotFound)
            EndField();
    }
}

// Applies to the field on top of the stack, so it must be called after that field is opened and
// before its version is compared.
void SafeReadTransfer::SetVersion(int version)
{
    if (!m_Fields.empty())
        m_Fields.back().expectedVersion = version;
}

bool SafeReadTransfer::IsCurrentVersion() const
{
    // With no field open this says yes, while the two comparisons with a given version below say
    // no.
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

// Both IDs start at 0, so a field that is not found leaves its ID at 0.
void SafeReadTransfer::TransferPPtr(InstanceID& instanceID)
{
    int32_t fileID = 0;
    int64_t pathID = 0;
    Transfer(fileID, "m_FileID");
    Transfer(pathID, "m_PathID");
    instanceID = ReferenceToInstanceID(fileID, pathID);
}

// Finds a block of raw bytes and its length and closes the field again; ReadTypelessData then
// copies from the remembered position. If false is returned, byteCount is 0.
bool SafeReadTransfer::BeginTypelessData(const char* name, uint32_t& byteCount)
{
    byteCount = 0;
    int32_t count = 0;
    if (!BeginArray(name, "TypelessData", &count))
        return false;
    // Both this check and the position below use the open array, so they must come before
    // EndArray.
    count = CheckedCount(count, 1);
    m_TypelessPosition = GetCurrentPosition() + 4;
    EndArray();
    byteCount = static_cast<uint32_t>(count);
    return true;
}

void SafeReadTransfer::ReadTypelessData(uint32_t byteCount, void* destination)
{
    // A zero length or a null destination reads nothing. The position is that of the latest block
    // begun, so another BeginTypelessData in between would redirect the read.
    if (byteCount != 0 && destination != nullptr)
        m_Cache.ReadBytesAt(destination, byteCount, m_TypelessPosition);
}
