/*
 * Builds type trees from sample structs and by hand, then checks their nodes, lookup, comparison
 * and stored forms. Trees come from a type-tree transfer that runs a struct's Transfer template,
 * or from AddChild on a default tree, whose node 0 is already the root. Storage tests pass a tree
 * through WriteTypeTree and ReadTypeTree, where the version number chooses between a recursive
 * form and a blob. Names sit either in a tree's own string buffer or in a shared buffer of common
 * strings, told apart by one bit of the offset, and several checks depend on which one is used.
 */
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Utilities/CommonStrings.h"

namespace
{
struct OneInt
{
    DECLARE_SERIALIZE(OneInt)
    int32_t value = 0;
};
template<class TransferFunction>
void OneInt::Transfer(TransferFunction& transfer) { TRANSFER(value); }

struct OneString
{
    DECLARE_SERIALIZE(OneString)
    core_string text;
};
template<class TransferFunction>
void OneString::Transfer(TransferFunction& transfer) { TRANSFER(text); }

// Holds a value of fixed size, a string, an array, a byte followed by alignment and a nested
// class, so one tree shows several node shapes. Its root has five children.
struct Mixed
{
    DECLARE_SERIALIZE(Mixed)
    int32_t m_Count = 0;
    core_string m_Label;
    dynamic_array<float> m_Values;
    uint8_t m_Tiny = 0;
    struct Pair
    {
        DECLARE_SERIALIZE(Pair)
        int64_t m_Custom = 0;
        uint16_t m_Custom2 = 0;
    } m_Pair;
};
template<class TransferFunction>
void Mixed::Pair::Transfer(TransferFunction& transfer)
{
    // The version belongs to the node that is open at the call, here the one of m_Pair, not to the
    // fields that follow.
    transfer.SetVersion(3);
    TRANSFER(m_Custom);
    transfer.Transfer(m_Custom2, "m_Custom", DebugOnlyFieldFlag); // same name twice: stored once
}
template<class TransferFunction>
void Mixed::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Count);
    TRANSFER(m_Label);
    TRANSFER(m_Values);
    TRANSFER(m_Tiny);
    transfer.Align();
    TRANSFER(m_Pair);
}

TypeTree MixedTree()
{
    Mixed mixed;
    TypeTree tree;
    BuildTypeTree(mixed, tree, "Mixed");
    return tree;
}

// Compares node by node in storage order. Names are compared as text because the offsets of two
// trees may differ; index and flags are optional because version 3 does not store them.
bool SameNodes(const TypeTree& a, const TypeTree& b, bool compareIndexAndFlags)
{
    if (a.NodeCount() != b.NodeCount())
        return false;
    for (int i = 0; i < a.NodeCount(); ++i)
    {
        const TypeTreeNode& x = a.NodeAt(i);
        const TypeTreeNode& y = b.NodeAt(i);
        if (x.m_Level != y.m_Level || x.m_IsArray != y.m_IsArray || x.m_ByteSize != y.m_ByteSize || x.m_Version != y.m_Version ||
            std::strcmp(a.TypeName(i), b.TypeName(i)) != 0 || std::strcmp(a.FieldName(i), b.FieldName(i)) != 0)
            return false;
        if (compareIndexAndFlags && (x.m_Index != y.m_Index || x.m_MetaFlag != y.m_MetaFlag))
            return false;
    }
    return true;
}
}

TEST(TypeTreeTransfer, OneIntClassGivesTwoNodes)
{
    OneInt value;
    TypeTree tree;
    BuildTypeTree(value, tree, "OneInt");
    ASSERT_EQ(2, tree.NodeCount());
    EXPECT_STREQ("Base", tree.FieldName(0));
    EXPECT_STREQ("OneInt", tree.TypeName(0));
    EXPECT_EQ(0, tree.NodeAt(0).m_Index);
    // The only field is 4 bytes, and so the root's size, the sum of its children, is 4 too.
    EXPECT_EQ(4, tree.NodeAt(0).m_ByteSize);
    EXPECT_EQ(1, tree.NodeAt(1).m_Index);
    EXPECT_EQ(4, tree.NodeAt(1).m_ByteSize);
    EXPECT_EQ(1, tree.NodeAt(1).m_Level);
    EXPECT_EQ(CommonString::Int, tree.TypeName(1)) << "common names point into the shared buffer";
}

TEST(TypeTreeTransfer, StringGivesFourNodesWithAlignmentMarks)
{
    OneString value;
    TypeTree tree;
    BuildTypeTree(value, tree, "OneString");
    ASSERT_EQ(5, tree.NodeCount()); // root + string, Array, size, data
    // Rows follow storage order, a parent before its children; the loop adds 1 to skip the root.
    const char* expected[][2] = {{"string", "text"}, {"Array", "Array"}, {"int", "size"}, {"char", "data"}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(expected[i][0], tree.TypeName(i + 1));
        EXPECT_STREQ(expected[i][1], tree.FieldName(i + 1));
        EXPECT_TRUE(tree.NodeAt(i + 1).m_TypeStrOffset & kCommonStringBit);
    }
    EXPECT_EQ(-1, tree.NodeAt(1).m_ByteSize);
    EXPECT_TRUE(tree.NodeAt(1).m_MetaFlag & ChildAlignsFlag);
    EXPECT_TRUE(tree.NodeAt(2).m_MetaFlag & AlignAfterFlag);
    EXPECT_TRUE(tree.NodeAt(2).m_MetaFlag & 1u);
    EXPECT_EQ(1, tree.NodeAt(2).m_IsArray);
    EXPECT_EQ(1, tree.NodeAt(4).m_ByteSize);
    // The explicit length is needed because the text contains zeros: 9 + 1 bytes for OneString and
    // 4 + 1 for text make 15, and the literal's own final zero is not counted.
    EXPECT_EQ(std::string("OneString\0text\0", 15), std::string(tree.GetStringBuffer().data(), tree.GetStringBuffer().size()))
        << "every other name is a common string";
}

TEST(TypeTreeTransfer, FlagsVersionsIndicesAndOwnNames)
{
    TypeTree tree = MixedTree();
    int pair = tree.FindChildByPath(0, "m_Pair");
    ASSERT_NE(TypeTree::kNone, pair);
    EXPECT_EQ(3, tree.NodeAt(pair).m_Version);
    // Only stored sizes are added: 8 for the int64 and 2 for the uint16, not the padded sizeof of
    // the struct.
    EXPECT_EQ(8 + 2, tree.NodeAt(pair).m_ByteSize);
    int tiny = tree.FindChildByPath(0, "m_Tiny");
    EXPECT_TRUE(tree.NodeAt(tiny).m_MetaFlag & AlignAfterFlag) << "Align marks the field just closed";
    EXPECT_EQ(-1, tree.NodeAt(0).m_ByteSize);

    // "m_Custom" is not a common string: stored once for both nodes.
    std::string buffer(tree.GetStringBuffer().data(), tree.GetStringBuffer().size());
    EXPECT_EQ(buffer.find("m_Custom"), buffer.rfind("m_Custom"));
    int second = tree.NextSibling(tree.FirstChild(pair));
    EXPECT_EQ(tree.NodeAt(second).m_NameStrOffset, tree.NodeAt(tree.FirstChild(pair)).m_NameStrOffset);
    EXPECT_NE(-1, tree.NodeAt(second).m_Index);

    // Debug-only fields lose their number under the option; numbering goes on.
    Mixed mixed;
    // BuildTypeTree has no parameter for options, so the same calls are made by hand.
    TypeTree noDebug;
    TypeTreeTransfer transfer(noDebug, NoDebugFieldIndexOption);
    transfer.BeginField("Base", "Mixed", nullptr, kNoFieldFlags);
    mixed.Transfer(transfer);
    transfer.EndField();
    int debugNode = noDebug.NextSibling(noDebug.FirstChild(noDebug.FindChildByPath(0, "m_Pair")));
    EXPECT_EQ(-1, noDebug.NodeAt(debugNode).m_Index);
}

TEST(TypeTreeTransfer, AlignWithoutAClosedChildMarksNothing)
{
    TypeTree tree;
    TypeTreeTransfer transfer(tree, kNoTransferOptions);
    transfer.BeginField("Base", "Empty", nullptr, kNoFieldFlags);
    // The root is still open here and has no closed child that could receive the mark.
    transfer.Align();
    transfer.EndField();
    EXPECT_EQ(1, tree.NodeCount());
    EXPECT_EQ(0u, tree.NodeAt(0).m_MetaFlag);
}

TEST(TypeTree, NavigationAndPaths)
{
    TypeTree tree = MixedTree();
    int label = tree.FindChildByPath(0, "m_Label");
    EXPECT_EQ(tree.FindChildByPath(label, "Array.size"), tree.FindChildByPath(0, "m_Label.Array.size"));
    EXPECT_STREQ("size", tree.FieldName(tree.FindChildByPath(0, "m_Label.Array.size")));
    EXPECT_EQ(TypeTree::kNone, tree.FindChildByPath(0, "m_Label.Nope"));
    int array = tree.FirstChild(label);
    EXPECT_EQ(label, tree.Parent(array));
    EXPECT_EQ(TypeTree::kNone, tree.Parent(0));
    EXPECT_STREQ("data", tree.FieldName(tree.LastChild(array)));
    EXPECT_EQ(5, tree.ChildCount(0));

    // A name containing "." cannot be found by path.
    TypeTree dotted;
    // Lookup splits the path at dots, so it looks for a child a with a child b and does not match
    // the one child named a.b.
    int child = dotted.AddChild(0);
    dotted.SetFieldName(child, "a.b");
    EXPECT_EQ(TypeTree::kNone, dotted.FindChildByPath(0, "a.b"));
}

TEST(TypeTree, EqualsIgnoresIndexAndMostFlagsButNotAlignment)
{
    TypeTree a = MixedTree();
    TypeTree b = MixedTree();
    EXPECT_TRUE(TypeTree::Equals(a, 0, b, 0));
    // Index and bit 0 differ from here on and stay different, so the later failure comes from the
    // alignment flag alone.
    b.NodeAt(1).m_Index = 77;
    b.NodeAt(1).m_MetaFlag ^= 1u;
    EXPECT_TRUE(TypeTree::Equals(a, 0, b, 0));
    b.NodeAt(1).m_MetaFlag ^= AlignAfterFlag;
    EXPECT_FALSE(TypeTree::Equals(a, 0, b, 0));
    TypeTree c = MixedTree();
    c.NodeAt(1).m_ByteSize = 8;
    EXPECT_FALSE(TypeTree::Equals(a, 0, c, 0));
    TypeTree d = MixedTree();
    d.AddChild(d.NodeCount() - 1); // one more child deep down
    EXPECT_FALSE(TypeTree::Equals(a, 0, d, 0));
}

TEST(TypeTree, TypeNameEqualsComparesCommonStringsByPointer)
{
    // The copy has the same text at another address, so a match shows that text counts when only
    // one side points into the shared buffer.
    std::string copy = "int";
    EXPECT_TRUE(TypeNameEquals(CommonString::Int, copy.c_str()));
    EXPECT_TRUE(TypeNameEquals(CommonString::Int, CommonString::Int));
    EXPECT_FALSE(TypeNameEquals(CommonString::Int, CommonString::Float));
    EXPECT_FALSE(TypeNameEquals(nullptr, "int"));
    EXPECT_TRUE(TypeNameEquals(nullptr, nullptr));
}

// Both stored forms round-trip in every version and byte order.
class StoredTypeTreeTest : public testing::TestWithParam<std::tuple<int, bool>>
{
};

TEST_P(StoredTypeTreeTest, RoundTrips)
{
    const int version = std::get<0>(GetParam());
    const bool swap = std::get<1>(GetParam());
    TypeTree tree = MixedTree();
    dynamic_array<uint8_t, kMemSerialization> stored;
    WriteTypeTree(tree, stored, version, swap);
    stored.push_back(0xEE); // what follows must not be consumed

    TypeTree back;
    const uint8_t* cursor = stored.data();
    ASSERT_TRUE(ReadTypeTree(back, &cursor, stored.data() + stored.size(), version, swap));
    EXPECT_EQ(stored.data() + stored.size() - 1, cursor);
    // Version 3 stores neither indices nor meta flags (so no alignment marks).
    EXPECT_EQ(version != 3, TypeTree::Equals(tree, 0, back, 0));
    EXPECT_TRUE(SameNodes(tree, back, version != 3));
    if (version == 3)
    {
        EXPECT_EQ(-1, back.NodeAt(1).m_Index);
        EXPECT_EQ(0u, back.NodeAt(1).m_MetaFlag);
    }

    // Every truncation fails cleanly.
    for (size_t size = 0; size + 1 < stored.size(); ++size)
    {
        // The loop bound leaves out the marker and the complete tree: with 100 stored bytes and
        // the marker, size runs from 0 to 99.
        TypeTree partial;
        const uint8_t* at = stored.data();
        ASSERT_FALSE(ReadTypeTree(partial, &at, stored.data() + size, version, swap)) << "size " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, StoredTypeTreeTest,
                         testing::Combine(testing::Values(2, 3, 5, 9, 10, 11, 12, 15), testing::Bool()));

TEST(StoredTypeTree, RecursiveFormMapsSInt32AndUInt32)
{
    TypeTree tree;
    int a = tree.AddChild(0);
    tree.SetTypeName(a, "SInt32");
    int b = tree.AddChild(0);
    tree.SetTypeName(b, "UInt32");
    dynamic_array<uint8_t, kMemSerialization> stored;
    WriteTypeTree(tree, stored, 9, false);
    TypeTree back;
    const uint8_t* cursor = stored.data();
    ASSERT_TRUE(ReadTypeTree(back, &cursor, stored.data() + stored.size(), 9, false));
    // Names are converted on this path rather than kept: after the round trip both nodes point at
    // the shared strings int and unsigned int, which EXPECT_EQ checks by address.
    EXPECT_EQ(CommonString::Int, back.TypeName(1));
    EXPECT_EQ(CommonString::UnsignedInt, back.TypeName(2));
}

namespace
{
// A chain of `depth` nodes, or a root with `children` leaves, in the recursive form.
TypeTree Chain(int depth)
{
    TypeTree tree;
    // The root counts as the first node, so Chain(50) adds 49 nodes, each under the one before.
    int node = 0;
    for (int i = 1; i < depth; ++i)
        node = tree.AddChild(node);
    return tree;
}
}

TEST(StoredTypeTree, RecursiveFormLimitsDepthAndWidth)
{
    struct Case
    {
        const char* what;
        TypeTree tree;
        bool reads;
    };
    // The two trees sit on either side of the limit: wide has exactly kMaxTypeTreeChildren
    // children and still reads, tooWide has one more. The chains do the same for depth, with 50
    // and 51 nodes.
    TypeTree wide;
    for (int i = 0; i < kMaxTypeTreeChildren; ++i)
        wide.AddChild(0);
    TypeTree tooWide = wide;
    tooWide.AddChild(0);
    Case cases[] = {
        {"50 deep", Chain(50), true},
        {"51 deep", Chain(51), false},
        {"5000 children", wide, true},
        {"5001 children", tooWide, false},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SerializeLogCapture log;
        dynamic_array<uint8_t, kMemSerialization> stored;
        WriteTypeTree(c.tree, stored, 11, false);
        TypeTree back;
        const uint8_t* cursor = stored.data();
        EXPECT_EQ(c.reads, ReadTypeTree(back, &cursor, stored.data() + stored.size(), 11, false));
        // A refused tree must log exactly one message, even when the failure is 51 levels deep and
        // has to pass through the callers on the way out.
        EXPECT_EQ(c.reads ? 0u : 1u, log.Count("Fatal error while reading file. Header is invalid!"));
        if (c.reads)
        {
            EXPECT_EQ(c.tree.NodeCount(), back.NodeCount());
        }
    }
}

TEST(StoredTypeTree, BlobFormRejectsBadShapes)
{
    TypeTree good = MixedTree();
    struct Case
    {
        const char* what;
        void (*spoil)(TypeTree&);
    };
    // Each entry changes one field of a valid tree. In MixedTree node 2 is m_Label and node 3 is
    // its Array at level 2, so level 0 there makes a second root, and level 5 skips levels after a
    // parent at level 1. The last node is a plain number without children, so marking it as an
    // array leaves no element type.
    const Case cases[] = {
        {"second root", [](TypeTree& t) { t.NodeAt(3).m_Level = 0; }},
        {"level jump", [](TypeTree& t) { t.NodeAt(3).m_Level = 5; }},
        {"name outside the buffer", [](TypeTree& t) { t.NodeAt(2).m_NameStrOffset = 5000; }},
        {"common name outside the buffer", [](TypeTree& t) { t.NodeAt(2).m_TypeStrOffset = kCommonStringBit | 4000; }},
        {"array without element", [](TypeTree& t) { t.NodeAt(t.NodeCount() - 1).m_IsArray = 1; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TypeTree bad = good;
        c.spoil(bad);
        dynamic_array<uint8_t, kMemSerialization> stored;
        WriteTypeTree(bad, stored, 15, false);
        TypeTree back;
        const uint8_t* cursor = stored.data();
        EXPECT_FALSE(ReadTypeTree(back, &cursor, stored.data() + stored.size(), 15, false));
    }

    // Version 11 stores the recursive form: a blob is not accepted there.
    dynamic_array<uint8_t, kMemSerialization> blob;
    WriteTypeTree(good, blob, 15, false);
    TypeTree back;
    const uint8_t* cursor = blob.data();
    // The read may return true on bytes that happen to fit the recursive form; what must not
    // happen is that it returns the original tree.
    EXPECT_FALSE(ReadTypeTree(back, &cursor, blob.data() + blob.size(), 11, false) && TypeTree::Equals(good, 0, back, 0));
}

namespace
{
// Three members whose addresses lie at increasing offsets, usually 0, 4 and 8, so a recorded
// offset can be compared with offsetof.
struct Laid
{
    int32_t a = 0;
    float b = 0;
    int64_t c = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(a);
        TRANSFER(b);
        TRANSFER(c);
    }
};
}

TEST(TypeTreeTransfer, RecordsFieldOffsetsInsideTheObjectOnly)
{
    Laid laid;
    TypeTree tree;
    TypeTreeTransfer transfer(tree, kNoTransferOptions, &laid, sizeof(laid));
    transfer.TransferRoot(laid, "Laid");
    EXPECT_EQ(0, tree.ByteOffset(0));
    EXPECT_EQ(int32_t(offsetof(Laid, b)), tree.ByteOffset(tree.FindChildByPath(0, "b")));
    EXPECT_EQ(int32_t(offsetof(Laid, c)), tree.ByteOffset(tree.FindChildByPath(0, "c")));
    EXPECT_EQ(-1, tree.ByteOffset(1000)) << "beyond the array reads -1";

    // Without the object's address nothing is recorded.
    TypeTree plain;
    TypeTreeTransfer noAddress(plain, kNoTransferOptions);
    noAddress.TransferRoot(laid, "Laid");
    // The index comes from the first tree and is valid here because both trees describe the same
    // class in the same order.
    EXPECT_EQ(-1, plain.ByteOffset(tree.FindChildByPath(0, "b")));
}

namespace
{
// Root "Small" { a: int, b: unsigned int }, optionally with a child under a
// and a third field c.
TypeTree SmallTree(bool childUnderA = false, bool thirdField = false, const char* intName = "int",
                   const char* unsignedName = "unsigned int")
{
    // Without the optional child, a is node 1 and b is node 2; the table of edits below relies on
    // these indices.
    TypeTree tree;
    tree.SetTypeName(0, "Small");
    tree.SetFieldName(0, "Base");
    int a = tree.AddChild(0);
    tree.SetTypeName(a, intName);
    tree.SetFieldName(a, "a");
    tree.NodeAt(a).m_ByteSize = 4;
    if (childUnderA)
    {
        int inner = tree.AddChild(a);
        tree.SetTypeName(inner, "char");
        tree.SetFieldName(inner, "inner");
    }
    int b = tree.AddChild(0);
    tree.SetTypeName(b, unsignedName);
    tree.SetFieldName(b, "b");
    tree.NodeAt(b).m_ByteSize = 4;
    if (thirdField)
    {
        int c = tree.AddChild(0);
        tree.SetTypeName(c, "float");
        tree.SetFieldName(c, "c");
    }
    return tree;
}
}

TEST(TypeTree, TypeTreeEqualsComparesLayoutOnly)
{
    // Each make builds a changed tree, and equal says whether the change may go unnoticed: array
    // flag, index and the flag bits other than AlignAfterFlag do not affect the comparison, while
    // size, version, names and children do.
    const struct
    {
        const char* what;
        TypeTree (*make)();
        bool equal;
    } cases[] = {
        {"same", [] { return SmallTree(); }, true},
        {"array flag", [] { TypeTree t = SmallTree(); t.NodeAt(1).m_IsArray = 1; return t; }, true},
        {"node index", [] { TypeTree t = SmallTree(); t.NodeAt(2).m_Index = 9; return t; }, true},
        {"every flag bit but 0x4000", [] { TypeTree t = SmallTree(); t.NodeAt(1).m_MetaFlag = ~uint32_t(AlignAfterFlag); return t; }, true},
        {"own copy of a common name", [] {
             TypeTree t = SmallTree();
             auto& strings = t.GetStringBuffer();
             // The offset is taken before the insert, so it is where the new text begins, and it
             // lacks kCommonStringBit, so the name is looked up in the tree's own buffer: same
             // text, other storage.
             t.NodeAt(1).m_TypeStrOffset = static_cast<uint32_t>(strings.size());
             strings.insert(strings.end(), {'i', 'n', 't', 0});
             return t;
         }, true},
        {"align-after flag", [] { TypeTree t = SmallTree(); t.NodeAt(1).m_MetaFlag = AlignAfterFlag; return t; }, false},
        {"byte size", [] { TypeTree t = SmallTree(); t.NodeAt(2).m_ByteSize = 8; return t; }, false},
        {"version", [] { TypeTree t = SmallTree(); t.NodeAt(0).m_Version = 2; return t; }, false},
        {"field name", [] { TypeTree t = SmallTree(); t.SetFieldName(2, "B"); return t; }, false},
        {"type name", [] { TypeTree t = SmallTree(); t.SetTypeName(1, "SInt32"); return t; }, false},
        {"a node with children", [] { return SmallTree(true); }, false},
        {"one more child", [] { return SmallTree(false, true); }, false},
    };
    const TypeTree base = SmallTree();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TypeTree other = c.make();
        EXPECT_EQ(c.equal, TypeTreeEquals(base, 0, other, 0));
        EXPECT_EQ(c.equal, TypeTreeEquals(other, 0, base, 0));
    }
}

TEST(StoredTypeTree, IntegerNamesCompareEqualOnlyInTheRecursiveForm)
{
    const TypeTree current = SmallTree();
    const TypeTree stored = SmallTree(false, false, "SInt32", "UInt32");
    ASSERT_FALSE(TypeTreeEquals(current, 0, stored, 0));
    for (int version : {2, 5, 9, 11, 10, 12, 15})
    {
        for (bool swap : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "version " << version << " swap " << swap);
            dynamic_array<uint8_t, kMemSerialization> bytes;
            WriteTypeTree(stored, bytes, version, swap);
            TypeTree back;
            const uint8_t* cursor = bytes.data();
            ASSERT_TRUE(ReadTypeTree(back, &cursor, bytes.data() + bytes.size(), version, swap));
            // The round trip through the recursive form turns SInt32 and UInt32 into int and
            // unsigned int, so the trees become equal; the blob keeps the names and they stay
            // different.
            EXPECT_EQ(!IsBlobTypeTreeVersion(version), TypeTreeEquals(current, 0, back, 0));
        }
    }
}

TEST(TypeTree, NormalizeIntTypeNameMapsOnlyTheCommonSInt32AndUInt32)
{
    // A name word is an offset plus kCommonStringBit, which says that the offset is into the
    // shared buffer. The same number without the bit points into a tree's own buffer and must be
    // left alone.
    const uint32_t sint32 = GetCommonStringOffset(CommonString::SInt32);
    const uint32_t uint32 = GetCommonStringOffset(CommonString::UInt32);
    const struct
    {
        uint32_t word, expected;
    } cases[] = {
        {sint32 | kCommonStringBit, GetCommonStringOffset(CommonString::Int) | kCommonStringBit},
        {uint32 | kCommonStringBit, GetCommonStringOffset(CommonString::UnsignedInt) | kCommonStringBit},
        {GetCommonStringOffset(CommonString::SInt16) | kCommonStringBit, GetCommonStringOffset(CommonString::SInt16) | kCommonStringBit},
        {GetCommonStringOffset(CommonString::Int) | kCommonStringBit, GetCommonStringOffset(CommonString::Int) | kCommonStringBit},
        {sint32, sint32}, // the tree's own buffer, whatever text lies there
        {uint32, uint32},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.word);
        uint32_t word = c.word;
        NormalizeIntTypeName(word);
        EXPECT_EQ(c.expected, word);
    }
}

TEST(TypeTree, FieldPathComponentLengthAndLookup)
{
    // The length counts characters up to the first dot or the end of the text: 7 for
    // m_Label.Array.size, 0 when the path is empty or starts with a dot.
    const struct
    {
        const char* path;
        uint32_t length;
    } lengths[] = {{"a.b", 1}, {"abc", 3}, {"", 0}, {".x", 0}, {"m_Label.Array.size", 7}, {"a.", 1}, {"..", 0}};
    for (const auto& c : lengths)
        EXPECT_EQ(c.length, FieldPathComponentLength(c.path)) << '"' << c.path << '"';

    TypeTree tree = MixedTree();
    const int count = tree.FindChildByPath(0, "m_Count");
    ASSERT_NE(TypeTree::kNone, count);
    // An empty component matches nothing, whether at the start, middle or end; m_Coun shows that a
    // prefix is not enough, and m_Count.x that a node without children ends the search.
    for (const char* missing : {"", ".m_Count", "m_Count.", "m_Coun", "m_Count.x", "m_Label..Array"})
        EXPECT_EQ(TypeTree::kNone, tree.FindChildByPath(0, missing)) << '"' << missing << '"';
}
