/*
 * Builds the tree depth first while a class's transfer body runs. BeginField adds a node under the
 * current one and makes it current; EndField returns to the parent and folds the closed node's
 * size and alignment marks into it. Arrays, strings, pointers and raw blocks are composed from
 * these two calls, so each Begin needs its matching End, or later fields land under the wrong
 * parent.
 */
#include "Runtime/Serialize/TypeTreeTransfer.h"

namespace
{
constexpr const char* kTypeTreeSizeName = kCommonStringsBuffer + CommonStringOffset("size");
}

TypeTreeTransfer::TypeTreeTransfer(TypeTree& tree, TransferOptions options, const void* objectAddress, int32_t objectSize)
    : m_Options(options)
    , m_Tree(&tree)
    , m_ObjectAddress(static_cast<const uint8_t*>(objectAddress))
    , m_ObjectSize(objectSize)
{
}

void TypeTreeTransfer::BeginField(const char* name, const char* typeName, const void* address, FieldMetaFlags flags)
{
    // With no current node the field becomes node 0, which is written in place and not added, so
    // the tree must already hold a root.
    int node;
    if (m_Current != TypeTree::kNone)
    {
        // Flags are inherited downward, the padding marks are not: they
        // describe where one node's bytes end, and a string's characters or
        // an array's elements are not padded because the field is.
        FieldMetaFlags parentFlags = m_Tree->NodeAt(m_Current).m_MetaFlag & ~static_cast<FieldMetaFlags>(AlignAfterFlag | ChildAlignsFlag);
        node = m_Tree->AddChild(m_Current);
        m_Tree->NodeAt(node).m_MetaFlag = flags | parentFlags;
    }
    else
    {
        node = 0;
        m_Tree->NodeAt(node).m_MetaFlag = flags;
    }
    m_Tree->SetTypeName(node, typeName);
    m_Tree->SetFieldName(node, name);

    TypeTreeNode& n = m_Tree->NodeAt(node);
    n.m_ByteSize = 0;
    // A hidden debug field gets -1 and does not advance the counter, so the other nodes stay
    // numbered without gaps, in the order they are opened.
    if ((n.m_MetaFlag & DebugOnlyFieldFlag) && (m_Options & NoDebugFieldIndexOption))
        n.m_Index = -1;
    else
        n.m_Index = m_NextIndex++;

    if (address != nullptr && m_ObjectAddress != nullptr)
    {
        // An address inside the object wins: object at 0x1000 with size 64, field at 0x1010, gives
        // offset 16. Inside the script data, offset 8 is stored as 0x80000008. An address in
        // neither range, such as the temporary element of TransferSTLStyleArray, records nothing.
        const uint8_t* at = static_cast<const uint8_t*>(address);
        int64_t offset = at - m_ObjectAddress;
        int64_t scriptOffset = m_ScriptDataAddress != nullptr ? at - m_ScriptDataAddress : -1;
        if (offset >= 0 && offset < m_ObjectSize)
            m_Tree->SetByteOffset(node, static_cast<int32_t>(offset));
        else if (scriptOffset >= 0 && scriptOffset < m_ScriptDataSize)
            m_Tree->SetByteOffset(node, static_cast<int32_t>(static_cast<uint32_t>(scriptOffset) | 0x80000000u));
    }
    m_Current = node;
}

void TypeTreeTransfer::EndField()
{
    if (m_Current == TypeTree::kNone)
        return;
    int child = m_Current;
    int parent = m_Tree->Parent(child);
    m_Current = parent;
    if (parent == TypeTree::kNone)
        return;
    TypeTreeNode& p = m_Tree->NodeAt(parent);
    const TypeTreeNode& c = m_Tree->NodeAt(child);
    // -1 is sticky: children of 4 and 8 bytes give 12, but one variable child makes the parent,
    // and through later EndField calls its ancestors, variable too.
    if (p.m_ByteSize == -1 || c.m_ByteSize == -1)
        p.m_ByteSize = -1;
    else
        p.m_ByteSize += c.m_ByteSize;
    if (c.m_MetaFlag & (ChildAlignsFlag | AlignAfterFlag))
        p.m_MetaFlag |= ChildAlignsFlag;
}

// Leaves the array node current, so the element the caller describes next becomes the second
// child, after the count.
void TypeTreeTransfer::BeginArray(const char* name, const char* typeName, const void* countAddress, FieldMetaFlags flags)
{
    BeginField(name, typeName, nullptr, flags);
    m_Tree->NodeAt(m_Current).m_IsArray = 1;
    BeginField(kTypeTreeSizeName, CommonString::Int, countAddress, kNoFieldFlags);
    SetByteSize(4);
    EndField();
}

void TypeTreeTransfer::EndArray()
{
    if (m_Current == TypeTree::kNone)
        return;
    // Replaces the sum of count and one element (4 + 4 for ints), which says nothing about the
    // real length, before EndField passes it upward.
    m_Tree->NodeAt(m_Current).m_ByteSize = -1;
    EndField();
}

void TypeTreeTransfer::SetVersion(int version)
{
    if (m_Current != TypeTree::kNone)
        m_Tree->NodeAt(m_Current).m_Version = static_cast<int16_t>(version);
}

// Works on a child that is already closed, so it has to follow that child's EndField or EndArray.
void TypeTreeTransfer::Align()
{
    if (m_Current == TypeTree::kNone)
        return;
    int last = m_Tree->LastChild(m_Current);
    if (last == TypeTree::kNone)
        return;
    m_Tree->NodeAt(last).m_MetaFlag |= AlignAfterFlag;
    m_Tree->NodeAt(m_Current).m_MetaFlag |= ChildAlignsFlag;
}

void TypeTreeTransfer::SetByteSize(int32_t size)
{
    if (m_Current != TypeTree::kNone)
        m_Tree->NodeAt(m_Current).m_ByteSize = size;
}

void TypeTreeTransfer::TransferStringTypeTree()
{
    BeginArray(CommonString::Array, CommonString::Array, nullptr, 1);
    BeginField(kDataName, CommonString::Char, nullptr, kNoFieldFlags);
    SetByteSize(1);
    EndField();
    EndArray();
    Align();
}

// The caller has opened the pointer's field; closing it sums the two parts to 12 bytes. Only the
// first part has an address, so no offset is stored for m_PathID.
void TypeTreeTransfer::TransferPPtr(InstanceID& instanceID)
{
    BeginField("m_FileID", CommonString::Int, &instanceID, 1);
    SetByteSize(4);
    EndField();
    BeginField("m_PathID", CommonString::SInt64, nullptr, 1);
    SetByteSize(8);
    EndField();
}

void TypeTreeTransfer::TransferTypeless(uint32_t* byteCount, const char* name, FieldMetaFlags flags)
{
    BeginArray(name, "TypelessData", byteCount, flags);
    BeginField(kDataName, CommonString::UInt8, nullptr, flags);
    SetByteSize(1);
    EndField();
    EndArray();
    Align();
    // Stays set until TransferTypelessData is called for the bytes themselves.
    m_InTypelessData = true;
}
