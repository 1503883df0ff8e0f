/*
 * Drives a real server manager over loopback with two raw peers and checks how it handles
 * instantiate and destroy calls sent by players. The fixture joins the peers in a fixed order, so
 * that each has a known range of view identifiers, and registers a two-view prefab under a GUID. A
 * test builds a payload, sends it as one player, pumps until the server's reaction shows, and then
 * looks at the clone, the log, the buffered calls and what the other peer received. Waiting for
 * the reaction comes before the checks, because sending only queues the call.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/TextCoder.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Networking/Tests/NetworkingTestSupport.h"

namespace
{
// The procedure name of a call packet ([27][ms] may lead it), "" for others.
std::string CallName(const std::vector<uint8_t>& packet)
{
    netkit::BitStream stream(packet.data(), packet.size());
    uint8_t identifier = 0;
    stream.Read(identifier);
    // A stamped packet has 8 bytes of time after its first byte, so the real identifier is byte 9
    // and has to be read again.
    if (identifier == netkit::kIDTimestamp)
    {
        stream.IgnoreBits(64);
        stream.Read(identifier);
    }
    char name[netkit::kMaxTextLength];
    // The name is decoded only once the identifier matches. If decoding fails, the result is "" as
    // well, so the buffer is never returned unfilled.
    if (identifier != netkit::kIDRemoteProcedureCall || !netkit::DecodeText(name, sizeof(name), stream))
        return "";
    return name;
}

// Player numbers and identifier ranges follow from the join order in SetUp. With 50 identifiers to
// a batch, the server keeps batch 0 (0-49), the first peer gets batches 1 and 2, the second 3 and
// 4. Swapping the joins would break the literal identifiers in the tests.
class NetworkInstantiateTest : public NetworkingTest
{
protected:
    void SetUp() override
    {
        NetworkingTest::SetUp();
        m_Server = MakeManager(0);
        ASSERT_TRUE(m_Server->InitializeServer(8, 0));
        m_Server->SetSendRate(0.0f);
        JoinRaw(m_Owner, m_Server);  // player 1: identifiers 50-149
        JoinRaw(m_Other, m_Server);  // player 2: 150-249
        // The prefab: a view on its root, a second on a child, and a
        // listener that notes the identifiers it sees when it wakes.
        m_Prefab = Make("Prefab", {"Transform", "NetworkView", "Listener"});
        Transform* child = MakeTransform("Child", m_Prefab->GetTransformComponent());
        AddComponentsByName(&child->GetGameObject(), "NetworkView", nullptr);
        m_Guid.data[0] = 7;
        m_Server->GetAssetToPrefab()[m_Guid] = PPtr<GameObject>(m_Prefab);
        // Installed after the prefab is built, and filtered by name, so that only components
        // sitting on the clone's root record anything. Every such call overwrites the list with
        // the root's identifier first and the child's second.
        OnAwakeHook() = [this](Component& component, int) {
            GameObject& root = component.GetGameObject();
            if (std::string(root.GetName()) != "Prefab(Clone)")
                return;
            auto* rootView = static_cast<NetworkView*>(root.FindComponentDerivedFrom(kClassNetworkView));
            // GetChild(0) relies on the prefab having its one child with a view on it; another
            // child placed first would break this lookup.
            auto* childView = static_cast<NetworkView*>(
                root.GetTransformComponent()->GetChild(0).GetGameObject().FindComponentDerivedFrom(kClassNetworkView));
            m_SeenAtAwake = {rootView->GetViewID(), childView->GetViewID()};
        };
    }

    // Builds the call's arguments in wire order. The count is written as given and not taken from
    // ids, so a test can announce more or fewer identifiers than it sends.
    netkit::BitStream Payload(const GUID& guid, uint8_t component, int32_t count, std::initializer_list<NetworkViewID> ids)
    {
        netkit::BitStream payload;
        payload.Write<int32_t>(0);
        for (uint32_t word : guid.data)
            payload.Write<uint32_t>(word);
        payload.Write<uint8_t>(component);
        // The first three floats are the position the clone is later expected at, (1, 2, 3); the
        // last four are an identity rotation with w at the end.
        for (float value : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f})
            payload.Write<float>(value);
        payload.Write<int32_t>(count);
        for (const NetworkViewID& id : ids)
            id.Write(payload);
        return payload;
    }
    // True means the call was accepted for sending, not that the server handled it. All calls
    // share one ordered channel, so those from one peer arrive in the order sent.
    bool Send(netkit::Peer& from, const char* name, const netkit::BitStream& payload)
    {
        return from.RPC(name, &payload, netkit::kHighPriority, netkit::kReliableOrdered, 0,
                        m_Server->GetPeer().GetInternalID(), false);
    }
    // Returns null while no view has the identifier, which makes it usable as a pump condition.
    // Each miss also writes a "not found" line to the log.
    GameObject* CloneWithView(const NetworkViewID& id)
    {
        NetworkView* view = m_Server->FindNetworkView(id);
        return view != nullptr ? view->GetGameObjectPtr() : nullptr;
    }

    NetworkManager* m_Server = nullptr;
    netkit::Peer m_Owner, m_Other;
    GameObject* m_Prefab = nullptr;
    GUID m_Guid;
    std::vector<NetworkViewID> m_SeenAtAwake;
};

// Component 255 stands for the whole prefab and 0 for its first component; both must give the same
// two-object clone. The passes use identifiers 60, 61 and 70, 71, all inside player 1's range, so
// the second clone cannot be mistaken for the first.
TEST_F(NetworkInstantiateTest, TheWholePrefabOrItsFirstComponentIsClonedWithTheSendersIdentifiersInWalkOrder)
{
    struct Case
    {
        uint8_t component;
        uint32_t first;
    };
    for (const Case& c : {Case{255, 60}, Case{0, 70}})
    {
        // Without the cast the uint8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.component));
        // Emptied so that the second pass cannot succeed on what the first one recorded.
        m_SeenAtAwake.clear();
        const NetworkViewID rootID = NetworkViewID::Allocated(c.first);
        const NetworkViewID childID = NetworkViewID::Allocated(c.first + 1);
        ASSERT_TRUE(Send(m_Owner, "__RPCNetworkInstantiate", Payload(m_Guid, c.component, 2, {rootID, childID})));
        ASSERT_TRUE(PumpUntil([&] { return CloneWithView(rootID) != nullptr; }));
        GameObject* root = CloneWithView(rootID);
        EXPECT_STREQ(root->GetName(), "Prefab(Clone)");
        EXPECT_EQ(root->GetTransformComponent()->GetPosition(), Vector3f(1, 2, 3));
        EXPECT_EQ(&CloneWithView(childID)->GetTransformComponent()->GetParent()->GetGameObject(), root);
        // Both identifiers were in place before anything of the clone woke.
        EXPECT_EQ(m_SeenAtAwake, (std::vector<NetworkViewID>{rootID, childID}));
        // Taking the packet also clears the other peer's queue for the next pass.
        EXPECT_EQ(CallName(NextRawPacket(m_Other).data), "__RPCNetworkInstantiate");
    }
    EXPECT_EQ(m_Server->GetBufferedRPCs().size(), 2u);
}

// A refusal must leave no object, no forwarded packet and no buffered call. In the ownership cases
// 160 lies in player 2's range and 10 in the server's, while the sender may use only 50-149.
TEST_F(NetworkInstantiateTest, RefusedInstantiationsCreateNothingAndAreNotPassedOn)
{
    GUID unknown;
    unknown.data[0] = 99;
    struct Case
    {
        const char* name;
        netkit::BitStream payload;
        const char* logged;
    };
    const NetworkViewID own = NetworkViewID::Allocated(60);
    const NetworkViewID own2 = NetworkViewID::Allocated(61);
    const Case cases[] = {
        {"unknown asset", Payload(unknown, 255, 2, {own, own2}), "the asset couldn't be found in the project"},
        {"component out of bounds", Payload(m_Guid, 9, 2, {own, own2}), "component index is out of bounds"},
        {"another player's identifiers", Payload(m_Guid, 255, 2, {own, NetworkViewID::Allocated(160)}),
         "view ID AllocatedID: 160 is not its own"},
        {"the server's identifiers", Payload(m_Guid, 255, 2, {NetworkViewID::Allocated(10), own}), "is not its own"},
        {"more identifiers than the message holds", Payload(m_Guid, 255, 1000000, {own, own2}), "more than the message holds"},
        {"negative count", Payload(m_Guid, 255, -1, {}), "more than the message holds"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Counted before the send, so a clone that was made and left behind would show as a
        // difference.
        const uint32_t objects = GetInstanceIDMap()->GetLiveCount();
        ASSERT_TRUE(Send(m_Owner, "__RPCNetworkInstantiate", c.payload));
        // The log line is the sign that the server has processed the call; checking the object
        // count earlier would prove nothing.
        ASSERT_TRUE(PumpUntil([&] { return log.CountContaining(c.logged) == 1; }));
        EXPECT_EQ(GetInstanceIDMap()->GetLiveCount(), objects);
        EXPECT_TRUE(NextRawPacket(m_Other, 100).data.empty());
    }
    EXPECT_TRUE(m_Server->GetBufferedRPCs().empty());

    // Too few identifiers still make the clone, with the error line.
    LogCapture log;
    // Count and contents agree here, but the prefab has two views and only one identifier is
    // supplied.
    ASSERT_TRUE(Send(m_Owner, "__RPCNetworkInstantiate", Payload(m_Guid, 255, 1, {own})));
    ASSERT_TRUE(PumpUntil([&] { return CloneWithView(own) != nullptr; }));
    EXPECT_EQ(log.CountContaining("non-matching number of view id's"), 1u);
}

// Three destroys in turn: by a player who does not own the view, by its owner, and by the owner of
// an identifier that no view carries.
TEST_F(NetworkInstantiateTest, ADestroyComesFromTheViewsOwnerAndIsPassedOnEvenForAnUnknownView)
{
    const NetworkViewID rootID = NetworkViewID::Allocated(60);
    ASSERT_TRUE(Send(m_Owner, "__RPCNetworkInstantiate", Payload(m_Guid, 255, 2, {rootID, NetworkViewID::Allocated(61)})));
    ASSERT_TRUE(PumpUntil([&] { return CloneWithView(rootID) != nullptr; }));
    ASSERT_EQ(CallName(NextRawPacket(m_Other).data), "__RPCNetworkInstantiate");
    auto destroy = [](const NetworkViewID& id) {
        netkit::BitStream payload;
        id.Write(payload);
        return payload;
    };

    LogCapture log;
    ASSERT_TRUE(Send(m_Other, "__RPCNetworkDestroy", destroy(rootID)));
    ASSERT_TRUE(PumpUntil([&] { return log.CountContaining("only its owner or the server may destroy it") == 1; }));
    EXPECT_NE(CloneWithView(rootID), nullptr);

    ASSERT_TRUE(Send(m_Owner, "__RPCNetworkDestroy", destroy(rootID)));
    // The lookup in the second condition logs the miss itself, so either half may end the wait.
    ASSERT_TRUE(PumpUntil([&] { return log.CountContaining("View ID AllocatedID: 60 not found") > 0 || CloneWithView(rootID) == nullptr; }));
    EXPECT_EQ(CallName(NextRawPacket(m_Other).data), "__RPCNetworkDestroy");

    // 99 is within player 1's own range, so the ownership check passes and only the lookup fails;
    // the call still reaches the other peer.
    ASSERT_TRUE(Send(m_Owner, "__RPCNetworkDestroy", destroy(NetworkViewID::Allocated(99))));
    ASSERT_TRUE(PumpUntil([&] { return log.CountContaining("network view 'AllocatedID: 99' could not be located") == 1; }));
    EXPECT_EQ(CallName(NextRawPacket(m_Other).data), "__RPCNetworkDestroy");
    // The sender must not get its own calls back.
    EXPECT_TRUE(NextRawPacket(m_Owner, 100).data.empty());
}
} // namespace
