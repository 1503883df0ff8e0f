#pragma once
// The serialized layout of one class: one node per field in pre-order, with
// type and field names as 32-bit offsets (bit 31: into the common-strings
// buffer, else into the tree's own string buffer). Nodes are addressed by
// index; navigation uses the level bytes, no child links are stored.
#include <cstdint>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StlAllocator.h"

struct TypeTreeNode
{
    int16_t m_Version;
    uint8_t m_Level;
    uint8_t m_IsArray;
    uint32_t m_TypeStrOffset;
    uint32_t m_NameStrOffset;
    int32_t m_ByteSize; // -1 when variable
    int32_t m_Index;    // field number in creation order, or -1
    uint32_t m_MetaFlag;
};
static_assert(sizeof(TypeTreeNode) == 24, "TypeTreeNode is also the stored blob form");

enum : uint32_t
{
    kCommonStringBit = 0x80000000u,
};

class TypeTree
{
public:
    enum { kNone = -1 };

    explicit TypeTree(MemoryLabel label = kMemTypeTree);

    // Back to a single default root.
    void Clear();

    int NodeCount() const { return static_cast<int>(m_Nodes.size()); }
    TypeTreeNode& NodeAt(int index) { return m_Nodes[index]; }
    const TypeTreeNode& NodeAt(int index) const { return m_Nodes[index]; }

    // Navigation; each answers kNone when there is no such node.
    int FirstChild(int node) const;
    int NextSibling(int node) const;
    int Parent(int node) const;
    int LastChild(int node) const;
    int ChildCount(int node) const;

    const char* FieldName(int node) const { return StringAt(m_Nodes[node].m_NameStrOffset); }
    const char* TypeName(int node) const { return StringAt(m_Nodes[node].m_TypeStrOffset); }
    // Text at a stored offset; "" for an offset that names nothing.
    const char* StringAt(uint32_t offset) const;

    // Appends a node one level deeper than node, with root defaults. Only
    // depth-first building is supported: children are always appended.
    int AddChild(int node);
    void SetTypeName(int node, const char* text) { m_Nodes[node].m_TypeStrOffset = StoreString(text); }
    void SetFieldName(int node, const char* text) { m_Nodes[node].m_NameStrOffset = StoreString(text); }
    // Offset by the string rule: common string, an equal own string, or appended.
    uint32_t StoreString(const char* text);

    // The field's byte offset in the described object; -1 where none is known.
    int32_t ByteOffset(int node) const;
    void SetByteOffset(int node, int32_t offset);

    // Field names joined by "."; kNone when not found.
    int FindChildByPath(int node, const char* path) const;

    // TypeTreeEquals on two nodes.
    static bool Equals(const TypeTree& a, int nodeA, const TypeTree& b, int nodeB);

    MemoryLabel GetMemoryLabel() const { return m_Label; }
    const dynamic_array<char, kMemTypeTree>& GetStringBuffer() const { return m_StringBuffer; }
    dynamic_array<TypeTreeNode, kMemTypeTree>& GetNodes() { return m_Nodes; }
    const dynamic_array<TypeTreeNode, kMemTypeTree>& GetNodes() const { return m_Nodes; }
    dynamic_array<char, kMemTypeTree>& GetStringBuffer() { return m_StringBuffer; }

private:
    MemoryLabel m_Label;
    dynamic_array<TypeTreeNode, kMemTypeTree> m_Nodes;
    dynamic_array<char, kMemTypeTree> m_StringBuffer;
    dynamic_array<int32_t, kMemTypeTree> m_ByteOffsets;
};

// Null equals only null; two common strings compare by pointer; else by text.
bool TypeNameEquals(const char* a, const char* b);
// Whether two nodes describe the same layout: byte size, version, field and
// type names (TypeNameEquals), AlignAfterFlag, and the children pairwise, with
// the same number of children. The array flag, the index, the other flag bits
// are not compared.
bool TypeTreeEquals(const TypeTree& a, int nodeA, const TypeTree& b, int nodeB);
// A type-name offset word naming the common "SInt32" or "UInt32" becomes the
// common "int" or "unsigned int", as current trees name them; every other
// word is left as it is. The recursive stored form applies it on reading.
void NormalizeIntTypeName(uint32_t& typeNameOffset);
// Characters of a field path before its first "." or its end.
uint32_t FieldPathComponentLength(const char* path);
// The common-strings buffer's copy of a text, or null.
const char* FindCommonTypeName(const char* text);

// Stored forms inside serialized files: the blob form (file versions 10 and
// 12 and later) and the recursive form (2 to 9 and 11). Reading checks every
// number against the end and the tree's shape; false for a bad tree (the
// recursive form also logs "Fatal error while reading file. Header is invalid!"
// on its depth and width limits). *cursor moves past what was read.
bool ReadTypeTree(TypeTree& tree, const uint8_t** cursor, const uint8_t* end, int fileVersion, bool swap);
// Appends the stored form for fileVersion to out.
void WriteTypeTree(const TypeTree& tree, dynamic_array<uint8_t, kMemSerialization>& out, int fileVersion, bool swap);
bool IsBlobTypeTreeVersion(int fileVersion);
// Whether ReadTypeTree would take the tree back in fileVersion's form: not
// empty, a valid blob shape, within the recursive form's limits.
bool CanStoreTypeTree(const TypeTree& tree, int fileVersion);

// Recursive-form limits: deeper trees or wider nodes are refused.
enum
{
    kMaxTypeTreeDepth = 50,
    kMaxTypeTreeChildren = 5000,
};
