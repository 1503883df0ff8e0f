/*
 * Checks how BuildSettings answers lookups by scene name, build index and hash key, and what
 * survives being written and read again. Most tests fill an object by hand, send it through
 * RoundTrip with or without type trees, and question the copy, so a field stored in the wrong
 * place shows up as a wrong answer. One test reads a layout written by a separate struct to
 * exercise matching by field name. The last one builds only the type tree and walks its nodes,
 * which pins the layout itself.
 */
#include <string>

#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Settings/SettingsTransfers.h"
#include "Runtime/Settings/Tests/SettingsTestSupport.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// TEST_F takes the suite name from this alias, so the shared fixture reports under the name of the
// class tested here.
typedef SettingsTest BuildSettingsTest;

// The bytes from 1 to 14 keep what the default constructor gives them, so two results differ only
// in their first and last byte.
Hash128 HashOfBytes(uint8_t first, uint8_t last)
{
    Hash128 hash;
    hash.hashData.bytes[0] = first;
    hash.hashData.bytes[15] = last;
    return hash;
}

TEST_F(BuildSettingsTest, ScenesAreFoundByNameOrByPathBelowTheFirstFolder)
{
    BuildSettings* settings = Make<BuildSettings>();
    // The paths cover two scenes with the same name, one without a folder, one without an
    // extension, and one with a dot in a folder name.
    settings->scenes = {"Assets/Scenes/Garden.velmo", "Assets/Other/Garden.velmo", "Intro.velmo", "Assets/Menu",
                        "Assets/Scenes.v2/Shop"};
    struct Case
    {
        const char* name;
        int expected;
    };
    // For the first path the name may be Garden or Scenes/Garden, whatever the case of the
    // letters; the leading folder and the extension are not part of it. For the last path the dot
    // belongs to a folder: cutting the text there would leave Scenes, and Shop would not be found.
    const Case cases[] = {
        {"GARDEN", 0}, {"garden", 0}, {"Scenes/Garden", 0}, {"scenes/GARDEN", 0},
        {"Assets/Scenes/Garden", -1}, {"Garden.velmo", -1}, {"Other/Garden", 1}, // same last component: lower index
        {"Intro", 2}, {"intro", 2}, {"Intro.velmo", -1},                          // no '/': only the name
        {"Menu", 3}, {"Shop", 4}, {"Scenes.v2/Shop", 4},
        {"", -1}, {"Nothing", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settings->GetSceneBuildIndex(c.name), c.expected) << c.name;
    // A null name gets the same answer as an unknown one.
    EXPECT_EQ(settings->GetSceneBuildIndex(nullptr), -1);
}

TEST_F(BuildSettingsTest, LevelFileNamesFollowTheBuildIndex)
{
    BuildSettings* settings = Make<BuildSettings>();
    settings->scenes = {"a.velmo", "b.velmo", "c.velmo"};
    // The names are asked of the copy, so they have to follow from the scene list that was stored.
    BuildSettings* read = RoundTrip(*settings, true);
    const char* expected[] = {"level0", "level1", "level2"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read->GetLevelFileName(i), expected[i]);
    // With three scenes 3 is the first index past the end; the answer for such an index is an
    // empty text, not an error.
    for (int outside : {3, -1, 1000})
    {
        EXPECT_EQ(read->GetLevelFileName(outside), "") << outside;
        EXPECT_EQ(read->GetScenePath(outside), "") << outside;
    }
}

TEST_F(BuildSettingsTest, HashMapsAnswerRecordedKeysOnly)
{
    BuildSettings* settings = Make<BuildSettings>();
    const Hash128 a(1, 1), b(2, 2), c(3, 3);
    // The array is filled directly, so the keys are listed here in ascending order, as a sorted
    // map needs. The gaps between 1, 4 and 20 leave room for absent keys.
    settings->runtimeClassHashes.entries = {{1, a}, {4, b}, {20, c}};
    // Keys that share their first eight bytes are ordered by the last eight,
    // read as an unsigned little-endian number.
    const Hash128 low = HashOfBytes(7, 0x01), high = HashOfBytes(7, 0xF0);
    // Byte 15 is the highest byte of the second half, so low comes before high. A signed
    // comparison would take 0xF0 as negative and turn the two around.
    settings->scriptHashes.entries = {{low, a}, {high, b}};
    // Files with and without type trees; hashes are single bytes, so a
    // swapped file keeps them as they are.
    const bool cases[][2] = {{true, false}, {false, false}, {true, true}};
    for (const auto& mode : cases)
    {
        SCOPED_TRACE(testing::Message() << "type trees " << mode[0] << " big endian " << mode[1]);
        BuildSettings* read = RoundTrip(*settings, mode[0], mode[1]);
        EXPECT_EQ(read->GetRuntimeClassHash(4), b);
        EXPECT_EQ(read->GetRuntimeClassHash(1), a);
        EXPECT_EQ(read->GetRuntimeClassHash(20), c);
        // Below the first key, between two keys, above the last one, and negative: each place
        // where a search can end without a match.
        for (ClassID absent : {0, 5, 21, -3})
            EXPECT_FALSE(read->GetRuntimeClassHash(absent).IsValid()) << absent;
        EXPECT_EQ(read->GetScriptHash(low), a);
        EXPECT_EQ(read->GetScriptHash(high), b);
        // The last byte 0x02 falls between the stored 0x01 and 0xF0 and the first half is equal,
        // so a search that returned the nearest key would be caught.
        EXPECT_FALSE(read->GetScriptHash(HashOfBytes(7, 0x02)).IsValid());
        EXPECT_FALSE(read->GetScriptHash(Hash128()).IsValid());
    }
}

TEST_F(BuildSettingsTest, AFreshObjectAndItsRoundTrip)
{
    BuildSettings* fresh = Make<BuildSettings>();
    EXPECT_EQ(fresh->m_Version, "1.6.0");
    EXPECT_TRUE(fresh->hasShadows);
    EXPECT_FALSE(fresh->hasClusterRendering);
    // A new object already answers the number that belongs to its own version text, before a file
    // has been read into it.
    EXPECT_EQ(fresh->GetContentVersionNumber(), VersionStringToNumber("1.6.0"));

    BuildSettings* settings = Make<BuildSettings>();
    settings->scenes = {"Assets/Scenes/Salon.velmo"};
    settings->preloadedPlugins = {"libA", "libB"};
    // The changed flags are mixed with untouched ones that are checked as well. Without a type
    // tree, a flag read one place off would then give a wrong value.
    settings->isEmbedded = true;
    settings->hasSoftShadows = false;
    settings->enableDynamicBatching = false;
    settings->usesOnMouseEvents = false;
    settings->hasClusterRendering = true;
    settings->m_Version = "5.3.4f1";
    settings->m_AuthToken = "token";
    settings->m_GraphicsAPIs = {16, 11, 8};
    for (bool typeTrees : {true, false})
    {
        SCOPED_TRACE(typeTrees);
        BuildSettings* read = RoundTrip(*settings, typeTrees);
        EXPECT_EQ(read->scenes, settings->scenes);
        EXPECT_EQ(read->preloadedPlugins, settings->preloadedPlugins);
        EXPECT_TRUE(read->isEmbedded);
        EXPECT_TRUE(read->hasShadows);
        EXPECT_FALSE(read->hasSoftShadows);
        EXPECT_TRUE(read->hasLocalLightShadows);
        EXPECT_FALSE(read->enableDynamicBatching);
        EXPECT_TRUE(read->isDebugBuild);
        EXPECT_FALSE(read->usesOnMouseEvents);
        EXPECT_TRUE(read->hasClusterRendering);
        EXPECT_EQ(read->m_AuthToken, "token");
        EXPECT_EQ(read->m_GraphicsAPIs, settings->m_GraphicsAPIs);
        // The number must be worked out again after loading; one kept from construction would
        // still be that of 1.6.0.
        EXPECT_EQ(read->GetContentVersionNumber(), VersionStringToNumber("5.3.4f1"));
        EXPECT_GT(read->GetContentVersionNumber(), VersionStringToNumber("2.6.1f3"));
    }
}

// A stored tree may name build flags this class does not read.
struct BuildSettingsWithExtraFlags
{
    // hasShadows is false here but true in a fresh BuildSettings, so the check further down can
    // pass only if the stored value was read.
    std::vector<std::string> scenes = {"x/First.velmo", "x/Second.velmo"};
    bool isEmbedded = true;
    bool hasPROVersion = true;
    bool hasShadows = false;
    bool hasAdvancedVersion = true;
    std::string version = "4.0.0";
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(scenes, "scenes");
        transfer.Transfer(isEmbedded, "isEmbedded");
        // Placed between two flags that BuildSettings does read: if its byte were not skipped,
        // hasShadows would receive this true.
        transfer.Transfer(hasPROVersion, "hasPROVersion");
        transfer.Transfer(hasShadows, "hasShadows");
        transfer.Transfer(hasAdvancedVersion, "hasAdvancedVersion");
        // Fills up the space after the single-byte flags, so that the text starts on an aligned
        // position.
        transfer.Align();
        transfer.Transfer(version, "m_Version");
    }
};

TEST_F(BuildSettingsTest, UnknownStoredFlagsAreSkippedAndAbsentFieldsKeepDefaults)
{
    BuildSettingsWithExtraFlags old;
    BuildSettings* read = Make<BuildSettings>();
    // The file describes the struct's fields but carries the class name and ID of BuildSettings,
    // so the reader has to match the two layouts by name.
    ASSERT_TRUE(ReadFile(WriteOldLayout(old, "BuildSettings", kClassBuildSettings), *read));
    // The load step is run by hand after the read; the scene and version answers are checked on
    // the finished object.
    read->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(read->GetSceneCount(), 2);
    EXPECT_EQ(read->GetLevelFileName(1), "level1");
    EXPECT_TRUE(read->isEmbedded);
    EXPECT_FALSE(read->hasShadows);
    EXPECT_TRUE(read->hasSoftShadows) << "absent: the default";
    EXPECT_EQ(read->m_Version, "4.0.0");
    EXPECT_EQ(read->GetContentVersionNumber(), VersionStringToNumber("4.0.0"));
}

TEST_F(BuildSettingsTest, TheStoredLayoutAlignsAfterTheFlagsAndStoresHashesAsBytes)
{
    BuildSettings* settings = Make<BuildSettings>();
    TypeTree tree;
    // This transfer records one node per field instead of moving values, so the layout can be
    // inspected without a file.
    TypeTreeTransfer transfer(tree, kNoTransferOptions);
    settings->TransferTypeTree(transfer);
    EXPECT_EQ(tree.NodeAt(0).m_Version, 2);
    int hashes = TypeTree::kNone;
    for (int child = tree.FirstChild(0); child != TypeTree::kNone; child = tree.NextSibling(child))
    {
        const std::string name = tree.FieldName(child);
        const bool aligned = (tree.NodeAt(child).m_MetaFlag & AlignAfterFlag) != 0;
        // The last flag of its run carries the alignment mark; usesOnMouseEvents, also a flag,
        // must not, or padding would split the run.
        if (name == "hasClusterRendering")
        {
            EXPECT_TRUE(aligned);
        }
        else if (name == "usesOnMouseEvents" || name == "scenes" || name == "m_GraphicsAPIs")
        {
            EXPECT_FALSE(aligned) << name;
        }
        if (name == "runtimeClassHashes")
            hashes = child;
    }
    // The walk below starts from this node, so the test has to stop here if the field was not
    // found.
    ASSERT_NE(hashes, TypeTree::kNone);
    EXPECT_STREQ(tree.TypeName(hashes), "map");
    // map / Array / (size, data: pair / (first, second: Hash128 / 16 bytes)).
    const int pair = tree.NextSibling(tree.FirstChild(tree.FirstChild(hashes)));
    EXPECT_STREQ(tree.TypeName(pair), "pair");
    // The first child of a pair is the key, and its sibling is the value.
    const int second = tree.NextSibling(tree.FirstChild(pair));
    EXPECT_STREQ(tree.TypeName(second), "Hash128");
    int bytes = 0;
    // The counter advances together with the node, so it serves as the expected index in the name
    // and, after the loop, as the number of bytes found.
    for (int child = tree.FirstChild(second); child != TypeTree::kNone; child = tree.NextSibling(child), ++bytes)
    {
        EXPECT_STREQ(tree.TypeName(child), "UInt8");
        EXPECT_EQ(tree.FieldName(child), "bytes[" + std::to_string(bytes) + "]");
    }
    EXPECT_EQ(bytes, 16);
}
}
