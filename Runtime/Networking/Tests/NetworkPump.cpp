/*
 * Drives network managers by hand, so that a test decides when they run, and plays the far end of
 * a connection with a raw kit peer. Waiting goes through PumpUntil, which updates the managers in
 * m_Managers and then asks a condition. The receive helpers poll their peer inside that condition,
 * and JoinRaw and ServeRaw build whole handshakes on top of them. A manager missing from
 * m_Managers gets no updates while a test waits. The free functions write and read state messages
 * in one shared field order.
 */
#include "Runtime/Networking/Tests/NetworkPump.h"

#include "Runtime/Networking/StatePacker.h"

double g_NetworkTestNow = 0.0;

double NetworkTestNow()
{
    return g_NetworkTestNow;
}

bool NetworkPump::PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Real time from the kit, not g_NetworkTestNow: the test clock stands still during a wait, so
    // a deadline on it would never pass.
    const uint64_t end = netkit::GetTimeMS() + static_cast<uint64_t>(timeoutMs);
    while (netkit::GetTimeMS() < end)
    {
        for (NetworkManager* manager : m_Managers)
            manager->UpdateNetwork();
        if (done())
            return true;
        netkit::SleepMS(1);
    }
    // A last look without another update. With a time-out of 0 it is the only one.
    return done();
}

std::vector<uint8_t> NetworkPump::NextPacket(netkit::Peer& peer, int timeoutMs)
{
    std::vector<uint8_t> data;
    PumpUntil(
        [&] {
            // The condition itself takes the packet, so it must report true at once or the next
            // turn would take a second one and overwrite the first. The bytes are copied before
            // the packet is given back to the peer.
            if (netkit::Packet* packet = peer.Receive())
            {
                data.assign(packet->data, packet->data + packet->length);
                peer.DeallocatePacket(packet);
                return true;
            }
            return false;
        },
        timeoutMs);
    return data;
}

NetworkPump::RawPacket NetworkPump::NextRawPacket(netkit::Peer& peer, int timeoutMs)
{
    RawPacket result;
    PumpUntil(
        [&] {
            if (netkit::Packet* packet = peer.Receive())
            {
                result.data.assign(packet->data, packet->data + packet->length);
                result.reliable = packet->reliable;
                // ServeRaw needs the sender's address to answer a client whose port it does not
                // know.
                result.from = packet->systemAddress;
                peer.DeallocatePacket(packet);
                return true;
            }
            return false;
        },
        timeoutMs);
    return result;
}

bool NetworkPump::SendBytes(netkit::Peer& raw, const netkit::SystemAddress& to, const std::vector<uint8_t>& bytes)
{
    return raw.Send(bytes.data(), static_cast<uint32_t>(bytes.size()), netkit::kHighPriority, netkit::kReliableOrdered, 0,
                    to, false);
}

bool NetworkPump::SendBytes(netkit::Peer& raw, const netkit::SystemAddress& to, const netkit::BitStream& bytes)
{
    return raw.Send(bytes, netkit::kHighPriority, netkit::kReliableOrdered, 0, to, false);
}

// A failed ASSERT leaves only this function, and the calling test carries on unless it checks for
// fatal failures itself.
void NetworkPump::JoinRaw(netkit::Peer& raw, NetworkManager* server)
{
    const netkit::SystemAddress address = server->GetPeer().GetInternalID();
    // A peer that is already running is used as it is.
    ASSERT_TRUE(raw.IsActive() || raw.Startup(0, 0));
    ASSERT_TRUE(raw.Connect("127.0.0.1", address.port, "", 0));
    ASSERT_EQ(NextRawPacket(raw).data, std::vector<uint8_t>{netkit::kIDConnectionRequestAccepted});
    // Counted before the init is sent, so that the rise by one can be put down to this peer.
    const int players = server->GetPlayerCount();
    ASSERT_TRUE(SendBytes(raw, address, std::vector<uint8_t>{kMsgClientInit, 0, 0, 0, 1}));
    // After a time-out the data is empty, and at() then throws, which fails the test, where an
    // index would read past the end.
    ASSERT_EQ(NextRawPacket(raw).data.at(0), kMsgClientInitReply);
    ASSERT_EQ(server->GetPlayerCount(), players + 1);
}

void NetworkPump::ServeRaw(netkit::Peer& rawServer, NetworkManager* client, int ownID, uint32_t batch)
{
    ASSERT_TRUE(rawServer.IsActive() || rawServer.Startup(8, 0));
    ASSERT_EQ(client->Connect("127.0.0.1", rawServer.GetInternalID().port, ""), 0);
    // The client gets its updates from this wait, so it must be listed in m_Managers.
    ASSERT_EQ(NextRawPacket(rawServer).data, std::vector<uint8_t>{netkit::kIDNewIncomingConnection});
    const RawPacket init = NextRawPacket(rawServer);
    ASSERT_EQ(init.data.at(0), kMsgClientInit);
    netkit::BitStream reply;
    reply.Write<uint8_t>(kMsgClientInitReply);
    // Six 32-bit words, of which only the third and the last vary: ownID 2 and batch 100 give 1,
    // 0, 2, 50, 1, 100.
    for (uint32_t word : {1u, 0u, static_cast<uint32_t>(ownID), 50u, 1u, batch})
        reply.Write<uint32_t>(word);
    ASSERT_TRUE(SendBytes(rawServer, init.from, reply));
    ASSERT_TRUE(PumpUntil([&] { return client->IsClient(); }));
}

void NetworkPump::StatePass(NetworkManager* manager)
{
    // The clock moves first so that a pass is due when the manager updates; exactly one must
    // follow.
    g_NetworkTestNow += 1.0;
    const int before = manager->GetStatePassCount();
    manager->UpdateNetwork();
    EXPECT_EQ(manager->GetStatePassCount(), before + 1);
}

// Fields are stored as they are read, so after a false return out may be half filled. Only after
// true does values stand at the first value.
bool ParseStateMessage(const std::vector<uint8_t>& bytes, StateMessage& out)
{
    out.values.SetData(bytes.data(), bytes.size());
    uint8_t marker = 0, identifier = 0;
    if (!out.values.Read(marker) || marker != netkit::kIDTimestamp || !out.values.Read(out.time) ||
        !out.values.Read(identifier))
        return false;
    out.identifier = identifier;
    return NetworkViewID::Read(out.values, out.viewID);
}

netkit::BitStream MakeStateMessage(int identifier, const NetworkViewID& id, uint64_t time)
{
    netkit::BitStream stream;
    stream.Write<uint8_t>(netkit::kIDTimestamp);
    // 0 stands for "now", so a message stamped 0 cannot be made here.
    stream.Write<uint64_t>(time != 0 ? time : netkit::GetTimeMS());
    stream.Write<uint8_t>(static_cast<uint8_t>(identifier));
    id.Write(stream);
    return stream;
}

netkit::BitStream MakeTransformState(int identifier, const NetworkViewID& id, const Vector3f& position, uint64_t time)
{
    netkit::BitStream stream = MakeStateMessage(identifier, id, time);
    StateRecord record;
    // The packer writes into the stream that already holds the header, so the values follow the
    // view ID directly.
    StatePacker packer(stream, &record, nullptr, 0, false);
    Vector3f value = position, scale(1, 1, 1);
    Quaternionf rotation(0, 0, 0, 1);
    packer.Serialize(value, 1e-5f);
    packer.Serialize(rotation, 1e-4f);
    packer.Serialize(scale, 1e-5f);
    return stream;
}
