/*
 * Tests how TagManager numbers, looks up, loads and writes tags, layers and sorting layers.
 * StoredTagSettings imitates the serialised form: a test fills one, Load turns it into bytes and
 * feeds them to the manager through a chosen reader, and the lookups are then checked. In the
 * other direction, the manager's own output is read back into a StoredTagSettings. The fixture
 * supplies a new manager for each test, but tests that loop reuse that one manager, so they also
 * show that a read replaces earlier user data.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
// Settings as a file stores them, written with the engine's back ends.
struct StoredTagSettings
{
    // Set before a transfer, since it decides which layer fields take part: 2 uses the layers
    // array, and 1 leaves it out so that namedLayers can stand in for it.
    int version = 2;
    dynamic_array<core_string> tags;
    dynamic_array<core_string> layers;       // version 2: all 32 names
    std::vector<std::pair<int, std::string>> namedLayers; // version 1: only these fields
    dynamic_array<SortingLayerEntry, kMemBaseObject> sortingLayers;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The calls below fix the byte layout, so their names and order have to match what the
        // manager reads.
        transfer.SetVersion(version);
        transfer.Transfer(tags, "tags");
        if (version >= 2)
            transfer.Transfer(layers, "layers");
        for (auto& entry : namedLayers)
        {
            // The field name carries the layer number: 3 gives "Builtin Layer 3" and 8 gives "User
            // Layer 8", the switch falling at the first user layer.
            char name[32];
            std::snprintf(name, sizeof(name), entry.first < 8 ? "Builtin Layer %d" : "User Layer %d", entry.first);
            core_string text(entry.second.c_str());
            transfer.Transfer(text, name);
            // Copying the text back lets the same body serve reading as well as writing; on a
            // write the value is unchanged.
            entry.second = text.c_str();
        }
        transfer.Transfer(sortingLayers, "m_SortingLayers");
    }
};

dynamic_array<core_string> Names(std::initializer_list<const char*> names)
{
    dynamic_array<core_string> result;
    for (const char* name : names)
        result.push_back(name);
    return result;
}

// Gives all 32 slots, leaving those not listed as empty names. Layer numbers index the array
// directly and must lie in 0 to 31.
dynamic_array<core_string> LayerNames(std::initializer_list<std::pair<int, const char*>> named)
{
    dynamic_array<core_string> result(32);
    for (const auto& entry : named)
        result[entry.first] = entry.second;
    return result;
}

// Takes the same steps as WriteObjectBytes, but for a plain struct, which goes in as a root named
// "TagManager" instead of through an object's TransferWrite.
std::vector<uint8_t> WriteStored(StoredTagSettings& stored, TransferOptions options)
{
    BlockMemoryCacheWriter cache(kMemSerialization);
    WriteTransfer transfer(options);
    transfer.Begin(cache);
    transfer.TransferRoot(stored, "TagManager");
    transfer.End();
    std::vector<uint8_t> bytes(cache.GetLength());
    if (!bytes.empty())
        cache.CopyTo(bytes.data());
    return bytes;
}

// The version already in stored selects the fields to read, so a default-constructed one expects
// the version 2 layout with its layers array.
void ReadStored(StoredTagSettings& stored, const std::vector<uint8_t>& bytes)
{
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()));
    ReadTransfer transfer;
    transfer.Begin(cache, 0, bytes.size());
    transfer.TransferRoot(stored, "TagManager");
    transfer.End();
}

enum class Reader
{
    Native,
    Swapped,
    TypeChecked,
};
const Reader kAllReaders[] = {Reader::Native, Reader::Swapped, Reader::TypeChecked};

class TagManagerTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // The classes are registered before ProduceObject is asked for an instance by class ID.
        RegisterProbeClasses();
        m_Manager = static_cast<TagManager*>(ProduceObject(kClassTagManager, 0, kMemBaseObject, kCreateObjectDefault));
    }

    // Writes the settings and reads them into m_Manager. Writer and reader share the same options,
    // so the swapped reader gets bytes that really are in swapped order.
    void Load(StoredTagSettings& stored, Reader reader = Reader::Native)
    {
        const TransferOptions options = reader == Reader::Swapped ? TransferOptions(SwappedByteOrderOption) : kNoTransferOptions;
        std::vector<uint8_t> bytes = WriteStored(stored, options);
        if (reader == Reader::Native)
            ReadObjectBytes(*m_Manager, bytes, options);
        else if (reader == Reader::Swapped)
            ReadObjectBytesSwapped(*m_Manager, bytes, options);
        else
        {
            // The tree is built from the stored settings, not from the manager, so it describes
            // the fields actually in the bytes, including version 1 layer fields.
            TypeTree tree;
            TypeTreeTransfer builder(tree, kNoTransferOptions);
            builder.TransferRoot(stored, "TagManager");
            ReadObjectBytesSafe(*m_Manager, bytes, tree, options);
        }
    }

    TagManager* m_Manager = nullptr;
};

TEST_F(TagManagerTest, BuiltInTagsAndLayers)
{
    EXPECT_EQ(m_Manager->StringToTag("Player"), 6);
    // Tag lookup is case-sensitive, and an unknown name gives -1. In the other direction an unused
    // number, such as 4, gives an empty string.
    EXPECT_EQ(m_Manager->StringToTag("player"), -1);
    EXPECT_EQ(m_Manager->StringToTag("Untagged"), 0);
    EXPECT_EQ(m_Manager->StringToTag("GameController"), 7);
    EXPECT_STREQ(m_Manager->TagToString(4), "");
    EXPECT_STREQ(m_Manager->TagToString(5), "MainCamera");
    EXPECT_EQ(m_Manager->NameToLayer("Ignore Raycast"), 2);
    EXPECT_EQ(m_Manager->NameToLayer("UI"), 5);
    // Before any settings are loaded no layer is registered under the empty name, so the lookup
    // fails. Loading version 2 data changes this.
    EXPECT_EQ(m_Manager->NameToLayer(""), -1);
    EXPECT_STREQ(m_Manager->LayerToName(3), "");
    EXPECT_STREQ(m_Manager->LayerToName(4), "Water");
    EXPECT_TRUE(m_Manager->ClassTrait());
}

TEST_F(TagManagerTest, LayerNumbersOutsideTheRangeAreReported)
{
    // 32 is the first number past the last layer, and 0xFFFFFFFF is what the -1 of a failed
    // NameToLayer becomes as an unsigned value.
    for (uint32_t layer : {32u, 0xFFFFFFFFu})
    {
        // A new capture per layer keeps the expected count at one for each pass of the loop.
        LogCapture log;
        EXPECT_STREQ(m_Manager->LayerToName(layer), "");
        EXPECT_EQ(log.CountMessage("Layer index out of bounds"), 1u);
        EXPECT_EQ(log.GetEntries()[0].logType, kLogTypeError);
    }
    // Layer 31 is in range but unnamed. It returns the same empty string as a bad number, so only
    // the logged error tells the two apart.
    EXPECT_STREQ(m_Manager->LayerToName(31), "");
}

TEST_F(TagManagerTest, UserTagsAreNumberedFrom20000InEveryReader)
{
    for (Reader reader : kAllReaders)
    {
        SCOPED_TRACE(static_cast<int>(reader));
        StoredTagSettings stored;
        // The empty name uses up no number: "Enemy" gets 20000 and "Boss" gets 20001, not 20002.
        stored.tags = Names({"Enemy", "", "Boss"});
        stored.layers = LayerNames({{0, "Default"}});
        stored.sortingLayers.push_back(SortingLayerEntry{"Default", 0});
        Load(stored, reader);
        EXPECT_EQ(m_Manager->StringToTag("Enemy"), 20000);
        EXPECT_EQ(m_Manager->StringToTag("Boss"), 20001);
        EXPECT_STREQ(m_Manager->TagToString(20001), "Boss");
        EXPECT_STREQ(m_Manager->TagToString(20002), "");

        // Writing stores just the two names.
        StoredTagSettings written;
        ReadStored(written, WriteObjectBytes(*m_Manager, kNoTransferOptions));
        EXPECT_EQ(std::vector<core_string>(written.tags.begin(), written.tags.end()), (std::vector<core_string>{"Enemy", "Boss"}));
        ASSERT_EQ(written.layers.size(), 32u);
        // Layer 2 was left unnamed in the loaded data, so this name comes from the manager's
        // built-in layers, which are written along with the user layers.
        EXPECT_EQ(written.layers[2], "Ignore Raycast");
    }
}

TEST_F(TagManagerTest, AStoredBuiltInTagIsReportedAndKeepsItsNumber)
{
    StoredTagSettings stored;
    stored.tags = Names({"Player"});
    stored.layers = LayerNames({});
    LogCapture log;
    Load(stored);
    EXPECT_EQ(log.CountMessage("Default GameObject Tag: Player already registered"), 1u);
    EXPECT_EQ(log.GetEntries()[0].logType, kLogTypeLog);
    // The two lookups part here: the name still leads to built-in tag 6, while number 20000 is
    // also given the name "Player".
    EXPECT_EQ(m_Manager->StringToTag("Player"), 6);
    EXPECT_STREQ(m_Manager->TagToString(20000), "Player");
}

TEST_F(TagManagerTest, OnlyUserLayersComeFromData)
{
    StoredTagSettings stored;
    // Entries 2 and 3 fall among the built-in layers and are ignored without a message; 8 and 10
    // are user layers and are taken.
    stored.layers = LayerNames({{2, "Renamed"}, {3, "Three"}, {8, "Enemies"}, {10, "Props"}});
    LogCapture log;
    Load(stored);
    EXPECT_STREQ(m_Manager->LayerToName(3), "");
    EXPECT_EQ(m_Manager->NameToLayer("Three"), -1);
    EXPECT_STREQ(m_Manager->LayerToName(2), "Ignore Raycast");
    EXPECT_EQ(m_Manager->NameToLayer("Enemies"), 8);
    EXPECT_EQ(m_Manager->NameToLayer("Props"), 10);
    // Unnamed user layers are registered too. With 8 named, 9 is the first of them, and the later
    // empty names cause no duplicate message, as the zero log count below shows.
    EXPECT_EQ(m_Manager->NameToLayer(""), 9); // the first unnamed user layer
    EXPECT_EQ(log.GetCount(), 0u);

    StoredTagSettings unnamedEight;
    unnamedEight.layers = LayerNames({{9, "Nine"}});
    Load(unnamedEight);
    EXPECT_EQ(m_Manager->NameToLayer(""), 8);
    EXPECT_EQ(m_Manager->NameToLayer("Enemies"), -1); // every read starts from the defaults
}

TEST_F(TagManagerTest, DuplicateLayerNamesKeepTheFirstLayer)
{
    StoredTagSettings stored;
    // Layer 8 clashes with built-in layer 4 and layer 10 with layer 9, which gives one message
    // each. Name lookup keeps the lower layer, yet layer 10 still reports its own name.
    stored.layers = LayerNames({{8, "Water"}, {9, "Props"}, {10, "Props"}});
    LogCapture log;
    Load(stored);
    EXPECT_EQ(log.CountMessage("Default GameObject BitMask: Water already registered"), 1u);
    EXPECT_EQ(log.CountMessage("Default GameObject BitMask: Props already registered"), 1u);
    EXPECT_EQ(m_Manager->NameToLayer("Water"), 4);
    EXPECT_EQ(m_Manager->NameToLayer("Props"), 9);
    EXPECT_STREQ(m_Manager->LayerToName(10), "Props");

    // A layer that already has a name keeps it. The message quotes the rejected new name, not the
    // existing one.
    m_Manager->RegisterLayer(10, "Other");
    EXPECT_EQ(log.CountMessage("Default GameObject BitMask for name: Other already registered"), 1u);
    EXPECT_STREQ(m_Manager->LayerToName(10), "Props");
}

TEST_F(TagManagerTest, Version1LayersAreReadFieldByField)
{
    StoredTagSettings stored;
    stored.version = 1;
    stored.tags = Names({"Enemy"});
    stored.namedLayers = {{3, "Three"}, {8, "Enemies"}, {12, ""}};
    // Version 1 data has one field per layer, so it is read with the stored tree, which tells the
    // reader which of those fields exist.
    Load(stored, Reader::TypeChecked);
    EXPECT_EQ(m_Manager->StringToTag("Enemy"), 20000);
    EXPECT_STREQ(m_Manager->LayerToName(3), "");
    EXPECT_EQ(m_Manager->NameToLayer("Enemies"), 8);
    // Layers 9 to 11 have no field here and stay unregistered, so the empty name leads to 12; a
    // version 2 array would have given 9.
    EXPECT_EQ(m_Manager->NameToLayer(""), 12); // only present fields are registered
}

// One stored order of sorting layer IDs, with pairs of an ID and the value expected for it after
// loading.
struct SortingCase
{
    std::vector<uint32_t> storedIDs; // the one with ID 0 is "Default"
    std::vector<std::pair<uint32_t, int>> values;
};

TEST_F(TagManagerTest, SortingLayerValuesAreRelativeToDefault)
{
    // A value is the layer's position minus that of "Default". For 5, 0, 9 the positions are 0, 1,
    // 2 and "Default" is at 1, giving -1, 0, 1. An unknown ID such as 42 gives 0, the same as
    // "Default".
    const SortingCase cases[] = {
        {{5, 0, 9}, {{5, -1}, {0, 0}, {9, 1}, {42, 0}}},
        {{0, 5, 9}, {{5, 1}, {9, 2}}},
        {{5, 9}, {{0, 0}, {5, 1}, {9, 2}}}, // "Default" goes first when missing
        {{7, 7, 0}, {{7, -2}}},             // the first entry with the ID counts
        {{}, {{0, 0}, {3, 0}}},
    };
    for (const SortingCase& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.storedIDs));
        StoredTagSettings stored;
        stored.layers = LayerNames({});
        for (uint32_t id : c.storedIDs)
            stored.sortingLayers.push_back(SortingLayerEntry{id == 0 ? "Default" : "Layer" + core_string(std::to_string(id).c_str()), id});
        Load(stored);
        for (const auto& value : c.values)
            EXPECT_EQ(m_Manager->GetSortingLayerValue(value.first), value.second) << value.first;
        EXPECT_TRUE(m_Manager->IsSortingLayerUniqueIDValid(0));
        // Since an unknown ID also has the value 0, this check is what separates it from the
        // default layer.
        EXPECT_FALSE(m_Manager->IsSortingLayerUniqueIDValid(42));
        const bool storedDefault = std::find(c.storedIDs.begin(), c.storedIDs.end(), 0u) != c.storedIDs.end();
        // A missing "Default" adds one entry: 5, 9 becomes three layers, and an empty list becomes
        // one.
        EXPECT_EQ(m_Manager->GetSortingLayers().size(), c.storedIDs.size() + (storedDefault ? 0 : 1));
        if (!storedDefault)
        {
            EXPECT_EQ(m_Manager->GetSortingLayers()[0].name, "Default");
        }
    }
}

TEST_F(TagManagerTest, WriterStoresOnlyTheUserTagRange)
{
    // The written range is 20000 to 30000 with both ends included: 30000 is stored, while 19999
    // and 30001 are registered but left out.
    m_Manager->RegisterTag(25000, "Mid");
    m_Manager->RegisterTag(30000, "Last");
    m_Manager->RegisterTag(30001, "Beyond");
    m_Manager->RegisterTag(19999, "Before");
    StoredTagSettings written;
    ReadStored(written, WriteObjectBytes(*m_Manager, kNoTransferOptions));
    EXPECT_EQ(std::vector<core_string>(written.tags.begin(), written.tags.end()), (std::vector<core_string>{"Mid", "Last"}));
    ASSERT_EQ(written.sortingLayers.size(), 1u);
    EXPECT_EQ(written.sortingLayers[0].name, "Default");

    // And a round trip through the manager's own writer and reader.
    TagManager* copy = static_cast<TagManager*>(ProduceObject(kClassTagManager, 0, kMemBaseObject, kCreateObjectDefault));
    // Only names are stored, so gaps close on reading: "Mid" moves from 25000 to 20000 and "Last"
    // from 30000 to 20001.
    ReadObjectBytes(*copy, WriteObjectBytes(*m_Manager, kNoTransferOptions), kNoTransferOptions);
    EXPECT_EQ(copy->StringToTag("Mid"), 20000); // numbers follow the stored order
    EXPECT_EQ(copy->StringToTag("Last"), 20001);
}

TEST_F(TagManagerTest, TypeTreeDescribesTheStoredLists)
{
    TypeTree tree;
    BuildTypeTree(*m_Manager, tree);
    EXPECT_STREQ(tree.TypeName(0), "TagManager");
    EXPECT_EQ(tree.NodeAt(0).m_Version, 2);
    const int tags = tree.FindChildByPath(0, "tags");
    const int layers = tree.FindChildByPath(0, "layers");
    const int sorting = tree.FindChildByPath(0, "m_SortingLayers");
    // These assertions stop the test before a missing node's index is passed to NodeAt or
    // TypeName.
    ASSERT_NE(tags, TypeTree::kNone);
    ASSERT_NE(layers, TypeTree::kNone);
    ASSERT_NE(sorting, TypeTree::kNone);
    EXPECT_STREQ(tree.TypeName(tags), "vector");
    EXPECT_EQ(tree.NodeAt(tags).m_MetaFlag & 0x800u, 0x800u);
    EXPECT_EQ(tree.NodeAt(layers).m_MetaFlag & 0x800u, 0x800u);
    EXPECT_EQ(tree.NodeAt(sorting).m_MetaFlag & 0x800u, 0u);
    // An element's layout sits two levels below the list node, under Array and then data.
    const int entry = tree.FindChildByPath(0, "m_SortingLayers.Array.data");
    ASSERT_NE(entry, TypeTree::kNone);
    EXPECT_STREQ(tree.TypeName(entry), "SortingLayerEntry");
    const int uniqueID = tree.FindChildByPath(entry, "uniqueID");
    ASSERT_NE(uniqueID, TypeTree::kNone);
    EXPECT_STREQ(tree.TypeName(uniqueID), "unsigned int");
    EXPECT_STREQ(tree.TypeName(tree.FindChildByPath(entry, "name")), "string");
}
}
