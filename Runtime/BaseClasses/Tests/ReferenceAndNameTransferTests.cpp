/*
 * Checks that references and names keep their meaning through each transfer back end: plain and
 * byte-swapped streams, type-checked reads and ID remapping. A test usually fills a source object,
 * writes it to bytes, inspects the raw layout and reads the bytes into a fresh object. A fake
 * resolver translates between instance IDs and file references and counts its calls, which shows
 * whether a back end consulted it. Type trees built from a source object describe the stored
 * layout that the type-checked reads follow.
 */
#include <cstring>
#include <map>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/Serialize/PersistentReferenceResolver.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
class TransferTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        // Statics first, then classes: New can only produce classes that are already registered.
        ObjectModelTest::SetUp();
        RegisterProbeClasses();
    }

    template<class T>
    T* New()
    {
        // The class ID comes from the same T as the cast, which is what makes the unchecked cast
        // valid.
        return static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
};

// Copies the bytes because an offset need not be aligned for the type: the second path ID starts
// at 20, which is not a multiple of 8. Nothing checks the range, so tests assert the size of the
// buffer first. The value is read in native byte order.
int32_t ReadInt32(const std::vector<uint8_t>& bytes, size_t offset)
{
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

int64_t ReadInt64(const std::vector<uint8_t>& bytes, size_t offset)
{
    int64_t value;
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
}

// File references of a pretend file: (file index, path ID) <-> instance ID.
class FakeResolver : public PersistentReferenceResolver
{
public:
    std::map<std::pair<int32_t, int64_t>, InstanceID> toID;
    // Counts lookups in both directions, including those that find nothing.
    int calls = 0;

    InstanceID FileReferenceToInstanceID(int32_t fileID, LocalIdentifierInFileType pathID) override
    {
        ++calls;
        auto found = toID.find({fileID, pathID});
        // An unknown file reference becomes instance ID 0, the null reference.
        return found != toID.end() ? found->second : 0;
    }
    FileReference InstanceIDToFileReference(InstanceID id) override
    {
        ++calls;
        // The map is keyed by file reference, so the reverse direction is a linear search. If two
        // references shared an ID, the one with the smaller key would win.
        for (const auto& entry : toID)
        {
            if (entry.second == id)
                return FileReference{entry.first.first, entry.first.second};
        }
        return FileReference{};
    }
};

// Layout of a TestProbe: m_Value, then two 12-byte references.
const size_t kReferenceOffset = 4;
// 4 bytes of m_Value plus 12 for the first reference. Each reference is a 4-byte number followed
// directly by an 8-byte one.
const size_t kImmediateOffset = 16;

TEST_F(TransferTest, MemoryStreamsCarryInstanceIDsWithoutTheResolver)
{
    FakeResolver resolver;
    // Installed although the options do not ask for resolving, so that the zero call count at the
    // end means something.
    SetDefaultReferenceResolver(&resolver);
    TestAsset* asset = New<TestAsset>();
    TestProbe* source = New<TestProbe>();
    source->m_Value = 5;
    source->m_Reference = asset;
    source->m_Immediate = asset;

    std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);
    ASSERT_EQ(bytes.size(), 28u); // 4 + 12 + 12: no padding between the pairs
    EXPECT_EQ(ReadInt32(bytes, kReferenceOffset), asset->GetInstanceID());
    // Without resolving, the first half holds the instance ID itself and the 64-bit half is
    // written as 0.
    EXPECT_EQ(ReadInt64(bytes, kReferenceOffset + 4), 0);
    EXPECT_EQ(ReadInt32(bytes, kImmediateOffset), asset->GetInstanceID());

    TestProbe* copy = New<TestProbe>();
    ReadObjectBytes(*copy, bytes, kNoTransferOptions);
    EXPECT_EQ(copy->m_Value, 5);
    EXPECT_EQ(copy->m_Reference.GetInstanceID(), asset->GetInstanceID());
    EXPECT_EQ(copy->m_Immediate.Get(), asset);
    EXPECT_EQ(resolver.calls, 0);
}

TEST_F(TransferTest, SerializedFilesCarryFileReferencesInBothByteOrders)
{
    FakeResolver resolver;
    SetDefaultReferenceResolver(&resolver);
    TestAsset* asset = New<TestAsset>();
    // The path ID needs more than 32 bits, so cutting it short or swapping its halves separately
    // would be noticed.
    resolver.toID[{1, 0x123456789LL}] = asset->GetInstanceID();

    TestProbe* source = New<TestProbe>();
    source->m_Reference = asset; // m_Immediate stays null
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        const TransferOptions options = ResolveReferencesOption | (swapped ? TransferOptions(SwappedByteOrderOption) : kNoTransferOptions);
        std::vector<uint8_t> bytes = WriteObjectBytes(*source, options);
        ASSERT_EQ(bytes.size(), 28u);
        const int32_t fileID = ReadInt32(bytes, kReferenceOffset);
        const int64_t pathID = ReadInt64(bytes, kReferenceOffset + 4);
        // ReadInt32 uses native order, so in a swapped stream the file index 1 reads as 0x01000000
        // and has to be swapped back before comparing.
        EXPECT_EQ(swapped ? SwapBytes(fileID) : fileID, 1);
        EXPECT_EQ(swapped ? SwapBytes(pathID) : pathID, 0x123456789LL);
        // A null reference is (0, 0) in a file.
        EXPECT_EQ(ReadInt32(bytes, kImmediateOffset), 0);
        // Zero has the same bytes in both orders, so no swap is needed here.
        EXPECT_EQ(ReadInt64(bytes, kImmediateOffset + 4), 0);

        TestProbe* copy = New<TestProbe>();
        copy->m_Immediate = asset; // must be cleared by the read
        // The byte order is chosen twice, by the option and by the read function, and the two must
        // agree with how the bytes were written.
        if (swapped)
            ReadObjectBytesSwapped(*copy, bytes, options);
        else
            ReadObjectBytes(*copy, bytes, options);
        EXPECT_EQ(copy->m_Reference.Get(), asset);
        EXPECT_EQ(copy->m_Immediate.Get(), nullptr);
    }
}

TEST_F(TransferTest, TypeCheckedReadResolvesReferencesByName)
{
    FakeResolver resolver;
    SetDefaultReferenceResolver(&resolver);
    TestAsset* asset = New<TestAsset>();
    // File index 0 with a non-zero path ID is a real reference. Only the pair (0, 0) stands for
    // null.
    resolver.toID[{0, 3}] = asset->GetInstanceID();
    TestProbe* source = New<TestProbe>();
    source->m_Value = -4;
    source->m_Reference = asset;
    source->m_Immediate = asset;

    TypeTree tree;
    BuildTypeTree(*source, tree);
    const int reference = tree.FindChildByPath(0, "m_Reference");
    ASSERT_NE(reference, TypeTree::kNone);
    EXPECT_STREQ(tree.TypeName(reference), "PPtr<TestAsset>");
    ASSERT_EQ(tree.ChildCount(reference), 2);
    // The child count asserted above guarantees that both steps find a node. Sibling order is also
    // byte order: 4 bytes of file index, then 8 of path ID.
    const int fileID = tree.FirstChild(reference);
    const int pathID = tree.NextSibling(fileID);
    EXPECT_STREQ(tree.FieldName(fileID), "m_FileID");
    EXPECT_STREQ(tree.TypeName(fileID), "int");
    EXPECT_EQ(tree.NodeAt(fileID).m_ByteSize, 4);
    EXPECT_STREQ(tree.FieldName(pathID), "m_PathID");
    EXPECT_STREQ(tree.TypeName(pathID), "SInt64");
    EXPECT_EQ(tree.NodeAt(pathID).m_ByteSize, 8);

    std::vector<uint8_t> bytes = WriteObjectBytes(*source, ResolveReferencesOption);
    TestProbe* copy = New<TestProbe>();
    // The tree tells the reader how the stored bytes are laid out, so it has to describe the
    // object that was written.
    ReadObjectBytesSafe(*copy, bytes, tree, ResolveReferencesOption);
    EXPECT_EQ(copy->m_Value, -4);
    EXPECT_EQ(copy->m_Reference.Get(), asset);
    EXPECT_EQ(copy->m_Immediate.Get(), asset);
}

// Despite the name it maps one way: from becomes to, and every other ID, to included, is returned
// as it is. With the default zeros it changes nothing.
class SwapIDs : public GenerateIDFunctor
{
public:
    InstanceID from = 0, to = 0;
    InstanceID GenerateInstanceID(InstanceID id, FieldMetaFlags) override { return id == from ? to : id; }
};

TEST_F(TransferTest, RemapReplacesBothReferenceForms)
{
    TestAsset* first = New<TestAsset>();
    TestAsset* second = New<TestAsset>();
    TestProbe* probe = New<TestProbe>();
    probe->m_Reference = first;
    probe->m_Immediate = first;
    SwapIDs functor;
    functor.from = first->GetInstanceID();
    functor.to = second->GetInstanceID();

    // With false as the last argument the references must stay as they were. The same functor with
    // true replaces them, in the plain and in the immediate reference alike.
    RemapTransfer lookOnly(kNoTransferOptions, functor, false);
    probe->TransferRemap(lookOnly);
    EXPECT_EQ(probe->m_Reference.Get(), first);
    EXPECT_EQ(probe->m_Immediate.Get(), first);

    RemapTransfer remap(kNoTransferOptions, functor, true);
    probe->TransferRemap(remap);
    EXPECT_EQ(probe->m_Reference.Get(), second);
    EXPECT_EQ(probe->m_Immediate.Get(), second);
}

// Named objects: the name survives every back end.
enum class ReadPath
{
    Native,
    Swapped,
    TypeChecked,
    TypeCheckedSwapped,
};

TEST_F(TransferTest, NamesSurviveEveryBackEnd)
{
    TestAsset* source = New<TestAsset>();
    source->SetName("Hello");
    TypeTree tree;
    BuildTypeTree(*source, tree);
    EXPECT_STREQ(tree.FieldName(0), "Base");
    EXPECT_STREQ(tree.TypeName(0), "TestAsset");
    const int name = tree.FindChildByPath(0, "m_Name");
    ASSERT_NE(name, TypeTree::kNone);
    EXPECT_STREQ(tree.TypeName(name), "string");
    EXPECT_NE(tree.FindChildByPath(0, "m_Name.Array.data"), TypeTree::kNone);

    const ReadPath paths[] = {ReadPath::Native, ReadPath::Swapped, ReadPath::TypeChecked, ReadPath::TypeCheckedSwapped};
    for (ReadPath path : paths)
    {
        SCOPED_TRACE(static_cast<int>(path));
        // Two of the four paths write swapped bytes. The writer takes the order from the options
        // alone, so both must set the option.
        const bool swapped = path == ReadPath::Swapped || path == ReadPath::TypeCheckedSwapped;
        const TransferOptions options = swapped ? TransferOptions(SwappedByteOrderOption) : kNoTransferOptions;
        std::vector<uint8_t> bytes = WriteObjectBytes(*source, options);
        // 4 bytes of length, 5 characters, 3 bytes of padding.
        ASSERT_EQ(bytes.size(), 12u);
        // Skips the length, whose bytes depend on the order, and compares the text together with
        // its zero padding: 4 + 5 = 9 bytes are filled up to 12.
        EXPECT_EQ(std::memcmp(bytes.data() + 4, "Hello\0\0\0", 8), 0);

        // Produced under a label different from the source's and from the string label, so the
        // check below can tell where the name's label came from.
        TestAsset* copy = static_cast<TestAsset*>(ProduceObject(TestAsset::kClassID, 0, kMemTexture, kCreateObjectDefault));
        // The plain readers are separate functions for each byte order, while the type-checked
        // reader serves both and learns the order from the options.
        if (path == ReadPath::Native)
            ReadObjectBytes(*copy, bytes, options);
        else if (path == ReadPath::Swapped)
            ReadObjectBytesSwapped(*copy, bytes, options);
        else
            ReadObjectBytesSafe(*copy, bytes, tree, options);
        EXPECT_STREQ(copy->GetName(), "Hello");
        // Read names live under the string label, set names under the object's.
        EXPECT_EQ(copy->GetNameString().GetOwnedLabel(), kMemString);
        // Equality goes by the text, as the two strings have different labels.
        EXPECT_TRUE(copy->GetNameString() == source->GetNameString());
        EXPECT_EQ(source->GetNameString().GetOwnedLabel(), kMemBaseObject);
    }

    // The remap back end visits no text.
    SwapIDs functor;
    RemapTransfer remap(kNoTransferOptions, functor, true);
    source->TransferRemap(remap);
    EXPECT_STREQ(source->GetName(), "Hello");
}

TEST_F(TransferTest, StoredDataWithoutANameLeavesItEmpty)
{
    // Describes a stored object with a root and no fields, which matches the empty buffer. The
    // reader finds no m_Name in it and must cope with having no bytes.
    TypeTree tree;
    tree.SetFieldName(0, "Base");
    tree.SetTypeName(0, "TestAsset");
    std::vector<uint8_t> nothing;
    TestAsset* asset = New<TestAsset>();
    ReadObjectBytesSafe(*asset, nothing, tree, kNoTransferOptions);
    EXPECT_STREQ(asset->GetName(), "");
}

TEST_F(TransferTest, SettingTheSameNameKeepsTheStoredText)
{
    TestAsset* asset = static_cast<TestAsset*>(ProduceObject(TestAsset::kClassID, 0, kMemTexture, kCreateObjectDefault));
    asset->SetName("Brush stroke");
    const char* stored = asset->GetName();
    asset->SetName("Brush stroke");
    // Compares the pointers, not the text: equal addresses show that setting the same name kept
    // the existing storage.
    EXPECT_EQ(asset->GetName(), stored);
    EXPECT_EQ(asset->GetNameString().GetOwnedLabel(), kMemTexture);
    // A null name is accepted and reads back as an empty string, not as null.
    asset->SetName(nullptr);
    EXPECT_STREQ(asset->GetName(), "");
}

TEST_F(TransferTest, EmptyBodiesWrapTheirClassName)
{
    Object* manager = ProduceObject(kClassTagManager, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(manager, nullptr);
    TypeTree tree;
    BuildTypeTree(*manager, tree);
    EXPECT_STREQ(tree.FieldName(0), "Base");
    EXPECT_STREQ(tree.TypeName(0), "TagManager");
    Object* extension = ProduceObject(kClassEditorExtension, 0, kMemBaseObject, kCreateObjectDefault);
    TypeTree extensionTree;
    BuildTypeTree(*extension, extensionTree);
    EXPECT_STREQ(extensionTree.TypeName(0), "EditorExtension");
    // The root is the only node and no bytes are written: a class without fields still gets a
    // tree, but its stream is empty.
    EXPECT_EQ(extensionTree.NodeCount(), 1);
    EXPECT_TRUE(WriteObjectBytes(*extension, kNoTransferOptions).empty());
}
}
