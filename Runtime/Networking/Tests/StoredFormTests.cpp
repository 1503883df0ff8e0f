#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/Networking/Tests/NetworkingTestSupport.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
class NetworkStoredFormTest : public NetworkingTest
{
};

TEST_F(NetworkStoredFormTest, ManagerSettingsAndPrefabsRoundTrip)
{
    NetworkManager* source = MakeManager(1);
    source->SetDebugLevel(2);
    source->SetSendRate(30.0f);
    GameObject* prefab = Make("Prefab");
    GUID guid;
    guid.data[0] = 1;
    guid.data[3] = 0xDEADBEEF;
    source->GetAssetToPrefab()[guid] = PPtr<GameObject>(prefab);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);

    NetworkManager* copy = MakeManager(1);
    ReadObjectBytes(*copy, bytes, kNoTransferOptions);
    EXPECT_EQ(copy->GetDebugLevel(), 2);
    EXPECT_EQ(copy->GetSendRate(), 30.0f);
    ASSERT_EQ(copy->GetAssetToPrefab().size(), 1u);
    EXPECT_EQ(copy->GetAssetToPrefab().begin()->first, guid);
    EXPECT_EQ(copy->GetAssetToPrefab().begin()->second.GetInstanceID(), prefab->GetInstanceID());

    copy->ResetToDefaults();
    EXPECT_EQ(copy->GetDebugLevel(), 0);
    EXPECT_EQ(copy->GetSendRate(), 15.0f);
    EXPECT_TRUE(copy->GetAssetToPrefab().empty());
}

TEST_F(NetworkStoredFormTest, ViewStoresSynchronisationObservedAndIdentifier)
{
    MakeManager(0);
    GameObject* gameObject = Make("Viewed");
    AddComponentsByName(gameObject, "NetworkView", nullptr);
    NetworkView* view = static_cast<NetworkView*>(gameObject->FindComponentDerivedFrom(kClassNetworkView));
    TypeTree tree;
    BuildTypeTree(*view, tree);
    const std::string description = DescribeTypeTree(tree);
    EXPECT_NE(description.find("m_StateSynchronization int\n"
                               "m_Observed PPtr<Component>\n"
                               "  m_FileID int\n"
                               "  m_PathID SInt64\n"
                               "m_ViewID NetworkViewID\n"
                               "  m_ID unsigned int\n"
                               "  m_Type unsigned int\n"),
              std::string::npos)
        << description;

    view->SetViewIDRaw(NetworkViewID::Scene(9, 3));
    view->SetStateSynchronization(2);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*view, kNoTransferOptions);
    GameObject* other = Make("Other");
    AddComponentsByName(other, "NetworkView", nullptr);
    NetworkView* copy = static_cast<NetworkView*>(other->FindComponentDerivedFrom(kClassNetworkView));
    ReadObjectBytes(*copy, bytes, kNoTransferOptions);
    // The level prefix is not stored.
    EXPECT_EQ(copy->GetViewID(), NetworkViewID::Scene(9, 0));
    EXPECT_EQ(copy->GetStateSynchronization(), 2);
}
} // namespace
