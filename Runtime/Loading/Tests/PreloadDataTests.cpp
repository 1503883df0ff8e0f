/*
 * Runs PreloadData objects through byte writing, type tree generation and reading, then lets one
 * drive loading from files. The byte tests stay in memory: an object is filled, turned into bytes,
 * and those bytes are compared or read into a second object. The last test writes two asset files,
 * fetches the stored list through its instance ID, and hands it to the persistent object services,
 * which must bring in both the listed objects and the remaining ones.
 */
#include <string>
#include <vector>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PersistentObjectServices.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"

namespace
{
// "type name" pairs of the tree in node order, with depth.
std::vector<std::string> Describe(const TypeTree& tree)
{
    std::vector<std::string> nodes;
    for (int i = 0; i < tree.NodeCount(); ++i)
        nodes.push_back(std::to_string(tree.NodeAt(i).m_Level) + " " + tree.TypeName(i) + " " + tree.FieldName(i));
    return nodes;
}
}

TEST_F(LoadingTest, PreloadDataStoresTwoCountsAfterItsName)
{
    PreloadData* empty = Make<PreloadData>();
    EXPECT_TRUE(empty->ClassTrait());
    // Three 4-byte counts, all zero: the name's length, the number of assets and the number of
    // dependencies.
    EXPECT_EQ(std::vector<uint8_t>(12, 0), WriteObjectBytes(*empty, kNoTransferOptions)) << "empty name, no assets, no dependencies";

    PreloadData* data = Make<PreloadData>();
    data->SetName("pd");
    data->GetAssets().push_back(PPtr<Object>::FromInstanceID(5));
    data->GetDependencies().push_back(ConstantString("bundle", kMemString));
    const std::vector<uint8_t> bytes = WriteObjectBytes(*data, kNoTransferOptions);
    // name (4 + 2 + 2 padding), 1 asset (4 + 12 bytes: file ID 5, path ID 0
    // without references resolved), 1 dependency (4 + 4 + 6 + 2 padding).
    ASSERT_EQ(8u + 16u + 16u, bytes.size());
    // Each checked byte is the low one of a little-endian number. The name takes bytes 0 to 7, so
    // the asset count is at 8 and the file ID at 12; the dependency count is at 8 + 16 = 24, the
    // string length at 28 and its text at 32.
    EXPECT_EQ(1, bytes[8]);
    EXPECT_EQ(5, bytes[12]);
    EXPECT_EQ(1, bytes[24]);
    EXPECT_EQ(std::string("bundle"), std::string(reinterpret_cast<const char*>(&bytes[32]), 6));

    TypeTree tree(kMemTypeTree);
    GenerateTypeTree(*data, sizeof(PreloadData), tree, kNoTransferOptions);
    // Nodes come parent first, with children one level deeper. A dependency is a string inside a
    // vector, so its characters sit at level 5, while those of m_Name sit at level 3.
    const std::vector<std::string> expected = {
        "0 PreloadData Base", "1 string m_Name", "2 Array Array", "3 int size", "3 char data",
        "1 vector m_Assets", "2 Array Array", "3 int size", "3 PPtr<Object> data", "4 int m_FileID", "4 SInt64 m_PathID",
        "1 vector m_Dependencies", "2 Array Array", "3 int size", "3 string data", "4 Array Array", "5 int size", "5 char data",
    };
    EXPECT_EQ(expected, Describe(tree));
}

TEST_F(LoadingTest, ReadingShorterDependenciesShrinksThem)
{
    PreloadData* stored = Make<PreloadData>();
    stored->GetDependencies().push_back(ConstantString("only", kMemString));
    const std::vector<uint8_t> bytes = WriteObjectBytes(*stored, kNoTransferOptions);

    PreloadData* target = Make<PreloadData>();
    // The target starts with more entries than the stored object in both lists, so anything
    // reading fails to remove shows up in the checks.
    for (const char* name : {"a", "b", "c"})
        target->GetDependencies().push_back(ConstantString(name, kMemString));
    target->GetAssets().resize(4);
    ReadObjectBytes(*target, bytes, kNoTransferOptions);
    ASSERT_EQ(1u, target->GetDependencies().size());
    EXPECT_STREQ("only", target->GetDependencies()[0].c_str());
    EXPECT_TRUE(target->GetAssets().empty());
}

TEST_F(LoadingTest, GlobalAssetsLoadThePreloadListThenTheRest)
{
    const std::string shared = WriteFile("shared.assets", {{4, MakeProbe(40, "shared")}});
    PreloadData* preload = Make<PreloadData>();
    // The first argument picks the file: 1 is the first entry of the reference list given to
    // WriteFile, 0 is the file itself. Object 3 is left out of the list, so it can only arrive as
    // one of the remaining objects.
    preload->GetAssets().push_back(PPtr<Object>::FromInstanceID(EncodeRef(1, 4)));
    preload->GetAssets().push_back(PPtr<Object>::FromInstanceID(EncodeRef(0, 2)));
    const std::string assets = WriteFile("globalgamemanagers.assets", {{1, preload}, {2, MakeProbe(20, "listed")}, {3, MakeProbe(30, "rest")}}, {shared});

    PersistentObjectServices* services = GetPersistentObjectServices();
    ASSERT_NE(nullptr, services);
    Object* data = DereferenceInstanceID(services->GetInstanceIDFromPathAndLocalID(assets.c_str(), 1));
    ASSERT_NE(nullptr, ObjectCast<PreloadData>(data));
    ASSERT_EQ(0, services->LoadPreloadDataAndRemainingObjects(data, assets.c_str()));
    for (const auto& [path, pathID] : std::vector<std::pair<std::string, int64_t>>{{shared, 4}, {assets, 2}, {assets, 3}})
    {
        SCOPED_TRACE(pathID);
        EXPECT_NE(nullptr, FindObjectInMap(Manager().GetInstanceIDForPath(path.c_str(), pathID)));
    }
    EXPECT_EQ(0, Manager().GetLoadingCount());
    // Zero means success, so a path with no file behind it has to give something else.
    EXPECT_NE(0, services->LoadPreloadDataAndRemainingObjects(data, PathOf("missing.assets").c_str()));
}
