/*
 * Keeps a class layout as a flat pre-order node array, walks and compares it through the level
 * bytes, and converts it to and from two stored forms. ReadTypeTree clears the tree, picks the
 * form by file version, and either copies nodes and strings in bulk or rebuilds them node by node
 * through AddChild and StoreString. WriteTypeTree makes the same choice and emits fields in the
 * order the reader expects, without checking the tree, so CanStoreTypeTree has to be asked first.
 * Byte offsets sit in a separate array that neither stored form carries.
 */
#include "Runtime/Serialize/TypeTree.h"

#include <cstring>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/ReadTransfer.h"
#include "Runtime/Utilities/CommonStrings.h"
#include "Runtime/Utilities/ConstantString.h"

namespace
{
// Byte size and index start as -1, meaning variable and unnumbered. Name offset 0 reads as empty
// text only while the tree's string buffer is empty; after the first text is stored, offset 0
// names that text, so a new node needs both its names set.
TypeTreeNode MakeDefaultNode(uint8_t level)
{
    TypeTreeNode node;
    node.m_Version = 1;
    node.m_Level = level;
    node.m_IsArray = 0;
    node.m_TypeStrOffset = 0;
    node.m_NameStrOffset = 0;
    node.m_ByteSize = -1;
    node.m_Index = -1;
    node.m_MetaFlag = 0;
    return node;
}
}

// The root is created at once, so index 0 is valid in a new or cleared tree and building can start
// with AddChild(0).
TypeTree::TypeTree(MemoryLabel label)
    : m_Label(label)
    , m_Nodes(stl_allocator<TypeTreeNode, kMemTypeTree>(label))
    , m_StringBuffer(stl_allocator<char, kMemTypeTree>(label))
    , m_ByteOffsets(stl_allocator<int32_t, kMemTypeTree>(label))
{
    m_Nodes.push_back(MakeDefaultNode(0));
}

void TypeTree::Clear()
{
    m_Nodes.clear();
    m_StringBuffer.clear();
    m_ByteOffsets.clear();
    m_Nodes.push_back(MakeDefaultNode(0));
}

// In pre-order a first child can only be the very next node. If that node is at the same or a
// lower level, this node is a leaf.
int TypeTree::FirstChild(int node) const
{
    int next = node + 1;
    if (next < NodeCount() && m_Nodes[next].m_Level == m_Nodes[node].m_Level + 1)
        return next;
    return kNone;
}

// Skips the node's whole subtree, so the cost grows with its size. With levels 0, 1, 2, 1, the
// sibling of node 1 is node 3, because node 2 is deeper; node 2 has none, because the scan meets
// the lower level of node 3 first.
int TypeTree::NextSibling(int node) const
{
    uint8_t level = m_Nodes[node].m_Level;
    for (int i = node + 1; i < NodeCount(); ++i)
    {
        if (m_Nodes[i].m_Level <= level)
            return m_Nodes[i].m_Level == level ? i : kNone;
    }
    return kNone;
}

// The nearest earlier node one level up is the parent, since pre-order places a parent before its
// children and any other node of that level would have started a new subtree.
int TypeTree::Parent(int node) const
{
    uint8_t level = m_Nodes[node].m_Level;
    if (level == 0)
        return kNone;
    for (int i = node - 1; i >= 0; --i)
    {
        if (m_Nodes[i].m_Level == level - 1)
            return i;
    }
    return kNone;
}

int TypeTree::LastChild(int node) const
{
    int child = FirstChild(node);
    if (child == kNone)
        return kNone;
    for (int next = NextSibling(child); next != kNone; next = NextSibling(child))
        child = next;
    return child;
}

int TypeTree::ChildCount(int node) const
{
    int count = 0;
    for (int child = FirstChild(node); child != kNone; child = NextSibling(child))
        ++count;
    return count;
}

// Both ranges are checked, so an offset outside its buffer gives empty text instead of a stray
// pointer. A pointer into the tree's own buffer lasts only until that buffer grows or is cleared.
const char* TypeTree::StringAt(uint32_t offset) const
{
    if (offset & kCommonStringBit)
    {
        uint32_t common = offset & ~kCommonStringBit;
        return common < kCommonStringsBufferSize ? kCommonStringsBuffer + common : "";
    }
    return offset < m_StringBuffer.size() ? m_StringBuffer.data() + offset : "";
}

// The level comes from the given node but the position is the end of the array, so the new node is
// a child of it only if no node at that level or above was added since. Adding may move the array,
// which invalidates references obtained from NodeAt.
int TypeTree::AddChild(int node)
{
    m_Nodes.push_back(MakeDefaultNode(static_cast<uint8_t>(m_Nodes[node].m_Level + 1)));
    return NodeCount() - 1;
}

// Own texts are found by a linear walk from one zero terminator to the next, matching whole texts
// and not tails. With "ab" at 0 and "cd" at 3, storing "cd" returns 3, while storing "b" appends
// it at 6.
uint32_t TypeTree::StoreString(const char* text)
{
    if (const char* common = FindCommonTypeName(text))
        return GetCommonStringOffset(common) | kCommonStringBit;
    size_t length = std::strlen(text);
    size_t size = m_StringBuffer.size();
    for (size_t offset = 0; offset < size;)
    {
        const char* candidate = m_StringBuffer.data() + offset;
        // The length is bounded by the bytes left, so the walk stays inside the buffer even if its
        // last text has no terminator.
        size_t candidateLength = strnlen(candidate, size - offset);
        if (candidateLength == length && std::memcmp(candidate, text, length) == 0)
            return static_cast<uint32_t>(offset);
        offset += candidateLength + 1;
    }
    // The extra character copied is the terminating zero, which the walk above and StringAt depend
    // on.
    m_StringBuffer.insert(m_StringBuffer.end(), text, text + length + 1);
    return static_cast<uint32_t>(size);
}

int32_t TypeTree::ByteOffset(int node) const
{
    return node >= 0 && static_cast<size_t>(node) < m_ByteOffsets.size() ? m_ByteOffsets[node] : -1;
}

// The array grows on demand and gaps are filled with -1. Setting node 3 in an empty array makes
// four entries, of which 0 to 2 still read as unknown.
void TypeTree::SetByteOffset(int node, int32_t offset)
{
    if (static_cast<size_t>(node) >= m_ByteOffsets.size())
        m_ByteOffsets.resize(static_cast<size_t>(node) + 1, -1);
    m_ByteOffsets[node] = offset;
}

// For "a.b" the component length is 1, child "a" matches, and the search goes on below it with
// "b". The first child with a matching name decides the result: if the rest of the path is not
// found under it, later siblings of the same name are not tried.
int TypeTree::FindChildByPath(int node, const char* path) const
{
    const uint32_t length = FieldPathComponentLength(path);
    for (int child = FirstChild(node); child != kNone; child = NextSibling(child))
    {
        const char* name = FieldName(child);
        // The prefix match alone would accept "size2" for "size"; the zero check demands that the
        // name end there too. Reading name[length] is in bounds because the match has already
        // covered that many nonzero characters.
        if (std::strncmp(name, path, length) == 0 && name[length] == 0)
            return path[length] == '.' ? FindChildByPath(child, path + length + 1) : child;
    }
    return kNone;
}

bool TypeTree::Equals(const TypeTree& a, int nodeA, const TypeTree& b, int nodeB)
{
    return TypeTreeEquals(a, nodeA, b, nodeB);
}

bool TypeTreeEquals(const TypeTree& a, int nodeA, const TypeTree& b, int nodeB)
{
    const TypeTreeNode& x = a.NodeAt(nodeA);
    const TypeTreeNode& y = b.NodeAt(nodeB);
    if (x.m_ByteSize != y.m_ByteSize || x.m_Version != y.m_Version)
        return false;
    if (!TypeNameEquals(a.FieldName(nodeA), b.FieldName(nodeB)) || !TypeNameEquals(a.TypeName(nodeA), b.TypeName(nodeB)))
        return false;
    if ((x.m_MetaFlag & AlignAfterFlag) != (y.m_MetaFlag & AlignAfterFlag))
        return false;
    int childA = a.FirstChild(nodeA);
    int childB = b.FirstChild(nodeB);
    while (childA != TypeTree::kNone && childB != TypeTree::kNone)
    {
        if (!TypeTreeEquals(a, childA, b, childB))
            return false;
        childA = a.NextSibling(childA);
        childB = b.NextSibling(childB);
    }
    // The loop stops when either side runs out of children, so both must have run out for the
    // counts to be equal.
    return childA == TypeTree::kNone && childB == TypeTree::kNone;
}

// Works on the offset word alone, so a type name held in the tree's own buffer is left alone even
// if its text is the same.
void NormalizeIntTypeName(uint32_t& typeNameOffset)
{
    if ((typeNameOffset & kCommonStringBit) == 0)
        return;
    const uint32_t offset = typeNameOffset & ~kCommonStringBit;
    if (offset == GetCommonStringOffset(CommonString::SInt32))
        typeNameOffset = GetCommonStringOffset(CommonString::Int) | kCommonStringBit;
    else if (offset == GetCommonStringOffset(CommonString::UInt32))
        typeNameOffset = GetCommonStringOffset(CommonString::UnsignedInt) | kCommonStringBit;
}

uint32_t FieldPathComponentLength(const char* path)
{
    uint32_t length = 0;
    while (path[length] != 0 && path[length] != '.')
        ++length;
    return length;
}

bool TypeNameEquals(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    // Comparing addresses is enough here only because a common text has a single place in the
    // common buffer. A mixed pair, one common and one own, has to go through strcmp.
    if (IsCommonStringPointer(a) && IsCommonStringPointer(b))
        return a == b;
    return std::strcmp(a, b) == 0;
}

const char* FindCommonTypeName(const char* text)
{
    return FindCommonString(text);
}

// Version 11 lies between blob versions yet uses the recursive form, so a plain "10 and later"
// test would misread it.
bool IsBlobTypeTreeVersion(int fileVersion)
{
    return fileVersion == 10 || fileVersion >= 12;
}

// ---- stored forms -------------------------------------------------------

namespace
{
// Bounded cursor over the input. The cursor never passes the end, which keeps the remaining size
// nonnegative, and a failed read leaves it where it was.
class TreeReader
{
public:
    TreeReader(const uint8_t* cursor, const uint8_t* end, bool swap) : m_Cursor(cursor), m_End(end), m_Swap(swap) {}

    template<class T>
    bool Read(T& value)
    {
        if (static_cast<size_t>(m_End - m_Cursor) < sizeof(T))
            return false;
        // Copying bytes avoids an unaligned access, since values in the recursive form follow
        // texts of arbitrary length.
        std::memcpy(&value, m_Cursor, sizeof(T));
        m_Cursor += sizeof(T);
        if (m_Swap)
            value = SwapBytes(value);
        return true;
    }
    // A zero-terminated text that ends before the end.
    bool ReadString(const char*& text)
    {
        const void* zero = std::memchr(m_Cursor, 0, static_cast<size_t>(m_End - m_Cursor));
        if (zero == nullptr)
            return false;
        // The text is not copied: it points into the input and is valid as long as that is.
        // SetTypeName and SetFieldName make the tree's own copy.
        text = reinterpret_cast<const char*>(m_Cursor);
        m_Cursor = static_cast<const uint8_t*>(zero) + 1;
        return true;
    }

    const uint8_t* m_Cursor;
    const uint8_t* m_End;
    bool m_Swap;
};

const char* kHeaderInvalid = "Fatal error while reading file. Header is invalid!";

// Reads one node and then its children, depth first, as AddChild requires. The root is depth 0, so
// depths 0 to 49 are accepted and a node at depth 50 is refused. On failure the tree is left
// partly filled.
bool ReadRecursiveNode(TypeTree& tree, int node, TreeReader& reader, int fileVersion, int depth)
{
    // depth counts the nodes open above this one, as the reader's nesting counter does.
    if (depth >= kMaxTypeTreeDepth)
    {
        ErrorString(kHeaderInvalid);
        return false;
    }
    const char* typeName;
    const char* fieldName;
    int32_t byteSize, index = -1, isArray = 0, version = 1, skipped;
    uint32_t metaFlags = 0;
    if (!reader.ReadString(typeName) || !reader.ReadString(fieldName) || !reader.Read(byteSize))
        return false;
    // Version 3 stores neither index nor meta flags, so these keep their starting values of -1 and
    // 0. Version 2 has one additional integer after the byte size, which must be consumed to keep
    // the later fields in step.
    if (fileVersion == 3)
    {
        if (!reader.Read(isArray) || !reader.Read(version))
            return false;
    }
    else
    {
        if (fileVersion == 2 && !reader.Read(skipped))
            return false;
        if (!reader.Read(index) || !reader.Read(isArray) || !reader.Read(version) || !reader.Read(metaFlags))
            return false;
    }
    int32_t childCount;
    if (!reader.Read(childCount))
        return false;

    // This reference survives the two name setters, which grow only the string buffer, but not
    // AddChild, which may move the nodes. It must not be used once the child loop has begun.
    TypeTreeNode& n = tree.NodeAt(node);
    n.m_ByteSize = byteSize;
    n.m_Index = index;
    n.m_IsArray = static_cast<uint8_t>(isArray);
    n.m_Version = static_cast<int16_t>(version);
    n.m_MetaFlag = metaFlags;
    tree.SetTypeName(node, typeName);
    NormalizeIntTypeName(n.m_TypeStrOffset);
    tree.SetFieldName(node, fieldName);

    if (childCount < 0 || childCount > kMaxTypeTreeChildren)
    {
        ErrorString(kHeaderInvalid);
        return false;
    }
    for (int32_t i = 0; i < childCount; ++i)
    {
        int child = tree.AddChild(node);
        if (!ReadRecursiveNode(tree, child, reader, fileVersion, depth + 1))
            return false;
    }
    return true;
}

// The blob's shape: one root, levels step down by at most one, arrays have
// "size" and an element, offsets name texts that exist.
bool IsValidBlobTree(const TypeTree& tree)
{
    int count = tree.NodeCount();
    if (count == 0 || tree.NodeAt(0).m_Level != 0)
        return false;
    const auto& buffer = tree.GetStringBuffer();
    for (int i = 0; i < count; ++i)
    {
        const TypeTreeNode& node = tree.NodeAt(i);
        // Another level 0 would be a second root. After a node of level 1 the next may be 1 or 2,
        // but 3 would have no parent.
        if (i > 0 && (node.m_Level == 0 || node.m_Level > tree.NodeAt(i - 1).m_Level + 1))
            return false;
        for (uint32_t offset : {node.m_TypeStrOffset, node.m_NameStrOffset})
        {
            if (offset & kCommonStringBit)
            {
                if ((offset & ~kCommonStringBit) >= kCommonStringsBufferSize)
                    return false;
            }
            else if (offset >= buffer.size())
                return false;
        }
        if (node.m_IsArray && tree.ChildCount(i) < 2)
            return false;
    }
    // With a zero as last byte, a text starting at any accepted offset ends inside the buffer. An
    // empty buffer passes only if the nodes use common strings throughout, as own offsets were
    // refused above.
    return buffer.empty() || buffer.back() == 0;
}
}

// The caller's cursor moves only on success; on failure it stays put, while the tree may hold
// partial data and should not be used.
bool ReadTypeTree(TypeTree& tree, const uint8_t** cursor, const uint8_t* end, int fileVersion, bool swap)
{
    tree.Clear();
    TreeReader reader(*cursor, end, swap);
    if (IsBlobTypeTreeVersion(fileVersion))
    {
        uint32_t nodeCount, stringSize;
        if (!reader.Read(nodeCount) || !reader.Read(stringSize))
            return false;
        // Computed in 64 bits so that a huge node count cannot wrap, and compared before any
        // resize so that a bad count cannot cause a large allocation. Three nodes and 10 string
        // bytes need 3 * 24 + 10 = 82 bytes after the two counts.
        uint64_t needed = uint64_t(nodeCount) * sizeof(TypeTreeNode) + stringSize;
        if (needed > static_cast<uint64_t>(end - reader.m_Cursor) || nodeCount == 0)
            return false;
        auto& nodes = tree.GetNodes();
        nodes.resize(nodeCount);
        std::memcpy(nodes.data(), reader.m_Cursor, size_t(nodeCount) * sizeof(TypeTreeNode));
        reader.m_Cursor += size_t(nodeCount) * sizeof(TypeTreeNode);
        auto& strings = tree.GetStringBuffer();
        strings.assign(reinterpret_cast<const char*>(reader.m_Cursor), reinterpret_cast<const char*>(reader.m_Cursor) + stringSize);
        reader.m_Cursor += stringSize;
        // The bulk copy bypassed the reader's swapping, so multi-byte fields are swapped here;
        // level and array flag are single bytes. This must precede the shape check, which reads
        // the offsets.
        if (swap)
        {
            for (TypeTreeNode& node : nodes)
            {
                node.m_Version = SwapBytes(node.m_Version);
                node.m_TypeStrOffset = SwapBytes(node.m_TypeStrOffset);
                node.m_NameStrOffset = SwapBytes(node.m_NameStrOffset);
                node.m_ByteSize = SwapBytes(node.m_ByteSize);
                node.m_Index = SwapBytes(node.m_Index);
                node.m_MetaFlag = SwapBytes(node.m_MetaFlag);
            }
        }
        if (!IsValidBlobTree(tree))
            return false;
    }
    else if (!ReadRecursiveNode(tree, 0, reader, fileVersion, 0))
        return false;
    *cursor = reader.m_Cursor;
    return true;
}

namespace
{
template<class T>
void Append(dynamic_array<uint8_t, kMemSerialization>& out, T value, bool swap)
{
    if (swap)
        value = SwapBytes(value);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void AppendText(dynamic_array<uint8_t, kMemSerialization>& out, const char* text)
{
    out.insert(out.end(), text, text + std::strlen(text) + 1);
}

// Must mirror ReadRecursiveNode field for field, including the filler integer of version 2. Names
// go out as text, so common-string offsets do not reach this form.
void WriteRecursiveNode(const TypeTree& tree, int node, dynamic_array<uint8_t, kMemSerialization>& out, int fileVersion, bool swap)
{
    const TypeTreeNode& n = tree.NodeAt(node);
    AppendText(out, tree.TypeName(node));
    AppendText(out, tree.FieldName(node));
    Append<int32_t>(out, n.m_ByteSize, swap);
    if (fileVersion == 3)
    {
        Append<int32_t>(out, n.m_IsArray, swap);
        Append<int32_t>(out, n.m_Version, swap);
    }
    else
    {
        if (fileVersion == 2)
            Append<int32_t>(out, 0, swap);
        Append<int32_t>(out, n.m_Index, swap);
        Append<int32_t>(out, n.m_IsArray, swap);
        Append<int32_t>(out, n.m_Version, swap);
        Append<uint32_t>(out, n.m_MetaFlag, swap);
    }
    Append<int32_t>(out, tree.ChildCount(node), swap);
    for (int child = tree.FirstChild(node); child != TypeTree::kNone; child = tree.NextSibling(child))
        WriteRecursiveNode(tree, child, out, fileVersion, swap);
}
}

namespace
{
// Applies the same depth and width limits as ReadRecursiveNode, so a tree that passes is not
// refused for them when read back.
bool FitsRecursiveForm(const TypeTree& tree, int node, int depth)
{
    if (depth >= kMaxTypeTreeDepth || tree.ChildCount(node) > kMaxTypeTreeChildren)
        return false;
    for (int child = tree.FirstChild(node); child != TypeTree::kNone; child = tree.NextSibling(child))
    {
        if (!FitsRecursiveForm(tree, child, depth + 1))
            return false;
    }
    return true;
}
}

// A freshly cleared tree shows the difference between the forms: its root has name offset 0 with
// an empty string buffer, which the blob check refuses, while the recursive form accepts it and
// stores empty names.
bool CanStoreTypeTree(const TypeTree& tree, int fileVersion)
{
    if (tree.NodeCount() == 0)
        return false;
    return IsBlobTypeTreeVersion(fileVersion) ? IsValidBlobTree(tree) : FitsRecursiveForm(tree, 0, 0);
}

void WriteTypeTree(const TypeTree& tree, dynamic_array<uint8_t, kMemSerialization>& out, int fileVersion, bool swap)
{
    if (IsBlobTypeTreeVersion(fileVersion))
    {
        const auto& nodes = tree.GetNodes();
        const auto& strings = tree.GetStringBuffer();
        Append<uint32_t>(out, static_cast<uint32_t>(nodes.size()), swap);
        Append<uint32_t>(out, static_cast<uint32_t>(strings.size()), swap);
        // Fields are written singly so each can be swapped, yet they must add up to the 24 bytes
        // the reader copies as one node: 2 + 1 + 1 + 5 * 4. Changing the struct means changing
        // this order too.
        for (const TypeTreeNode& node : nodes)
        {
            Append<int16_t>(out, node.m_Version, swap);
            out.push_back(node.m_Level);
            out.push_back(node.m_IsArray);
            Append<uint32_t>(out, node.m_TypeStrOffset, swap);
            Append<uint32_t>(out, node.m_NameStrOffset, swap);
            Append<int32_t>(out, node.m_ByteSize, swap);
            Append<int32_t>(out, node.m_Index, swap);
            Append<uint32_t>(out, node.m_MetaFlag, swap);
        }
        out.insert(out.end(), strings.begin(), strings.end());
    }
    else
        WriteRecursiveNode(tree, 0, out, fileVersion, swap);
}
