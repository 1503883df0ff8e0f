// What connections may make a peer hold while its owner reads nothing (a
// load, a long frame): clients of the library's own flood it over loopback
// in rounds that the peer answers (Settle), so every message has reached it
// before the owner looks.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/Tests/HandmadeKitPeer.h"
#include "Platform/NetKit/Tests/KitLogLines.h"

using namespace netkit;
using kit_test_peers::BaseLogLines;
using kit_test_peers::CountContaining;
using kit_test_peers::HandmadeKitPeer;

// Named: the unity build compiles this file with the module's other tests.
namespace kit_backlog_tests
{
constexpr size_t kMessageBytes = 1000;
// Messages of that size one connection may have waiting.
constexpr uint32_t kFit = kMaxWaitingBytesPerConnection / (kMessageBytes + kWaitingMessageCost);
constexpr uint32_t kRound = 32;

std::vector<uint8_t> Numbered(uint32_t number)
{
    std::vector<uint8_t> message(kMessageBytes, 7);
    message[0] = 200;
    for (int i = 0; i < 4; ++i)
        message[1 + i] = static_cast<uint8_t>(number >> (24 - 8 * i));
    return message;
}

// Sends count numbered messages from first on, a settled round at a time;
// false when a round went unanswered (the connection was closed).
bool Flood(HandmadeKitPeer& client, uint32_t first, uint32_t count, bool reliable)
{
    for (uint32_t sent = 0; sent < count;)
    {
        for (uint32_t i = 0; i < kRound && sent < count; ++i, ++sent)
            client.SendApp(Numbered(first + sent), reliable);
        if (!client.Settle())
            return false;
    }
    return true;
}

// The new connection's address as the owner learns it.
SystemAddress Accept(Peer& owner)
{
    const uint64_t end = GetTimeMS() + 3000;
    while (GetTimeMS() < end)
    {
        if (Packet* packet = owner.Receive())
        {
            const bool incoming = packet->notice && packet->data[0] == kIDNewIncomingConnection;
            const SystemAddress from = packet->systemAddress;
            owner.DeallocatePacket(packet);
            if (incoming)
                return from;
        }
        SleepMS(1);
    }
    return kUnassignedSystemAddress;
}

struct Taken
{
    std::vector<uint32_t> numbers; // of the numbered messages, in order
    std::vector<uint8_t> notices;
};

// Everything waiting for the owner, by sender.
std::vector<Taken> TakeAll(Peer& owner, const std::vector<SystemAddress>& senders)
{
    std::vector<Taken> taken(senders.size());
    while (Packet* packet = owner.Receive())
    {
        for (size_t i = 0; i < senders.size(); ++i)
        {
            if (packet->systemAddress != senders[i])
                continue;
            if (packet->notice)
                taken[i].notices.push_back(packet->data[0]);
            else if (packet->length == kMessageBytes)
                taken[i].numbers.push_back((uint32_t(packet->data[1]) << 24) | (uint32_t(packet->data[2]) << 16) |
                                           (uint32_t(packet->data[3]) << 8) | packet->data[4]);
        }
        owner.DeallocatePacket(packet);
    }
    return taken;
}

std::vector<uint32_t> Numbers(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> numbers(count);
    std::iota(numbers.begin(), numbers.end(), first);
    return numbers;
}

// Unreliable messages past one connection's bound are dropped with one line;
// the connection stays, what came first is kept, and once the owner has read
// it the connection is served again, and a second flood is named again.
TEST(KitBacklogTest, AConnectionsUnreliableMessagesPastItsBoundAreDroppedWithOneLine)
{
    BaseLogLines log;
    Peer owner;
    ASSERT_TRUE(owner.Startup(2, 0));
    HandmadeKitPeer client;
    client.Connect(owner.GetInternalID());
    const SystemAddress from = Accept(owner);
    ASSERT_FALSE(from.IsUnassigned());

    ASSERT_TRUE(Flood(client, 0, kFit + 3000, false));
    std::vector<std::string> lines = log.TakeAtLeast(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(CountContaining(lines, from.ToString() + ": its unreliable messages are dropped"), 1u) << lines[0];
    EXPECT_EQ(CountContaining(lines, "the bound of one connection"), 1u) << lines[0];
    EXPECT_TRUE(owner.IsConnected(from));
    Taken taken = TakeAll(owner, {from})[0];
    EXPECT_EQ(taken.numbers, Numbers(0, kFit));
    EXPECT_TRUE(taken.notices.empty());

    ASSERT_TRUE(Flood(client, 50000, 10, false));
    EXPECT_EQ(TakeAll(owner, {from})[0].numbers, Numbers(50000, 10));
    ASSERT_TRUE(Flood(client, 60000, kFit + 100, false));
    lines = log.TakeAtLeast(1);
    EXPECT_EQ(lines.size(), 1u) << "a new flood after the owner read is named once more";
    EXPECT_EQ(TakeAll(owner, {from})[0].numbers, Numbers(60000, kFit));
}

// A reliable message cannot be dropped without breaking its order: past the
// bound its connection is closed, the owner reads what came before, then 20.
TEST(KitBacklogTest, AReliableMessagePastTheBoundClosesItsConnection)
{
    BaseLogLines log;
    Peer owner;
    ASSERT_TRUE(owner.Startup(2, 0));
    HandmadeKitPeer client;
    client.Connect(owner.GetInternalID());
    const SystemAddress from = Accept(owner);
    ASSERT_FALSE(from.IsUnassigned());

    EXPECT_FALSE(Flood(client, 0, kFit + 3000, true)) << "the flood outlived its connection";
    EXPECT_TRUE(client.AwaitDisconnect());
    const std::vector<std::string> lines = log.TakeAtLeast(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(CountContaining(lines, from.ToString() + " closed: a reliable message"), 1u) << lines[0];
    EXPECT_FALSE(owner.IsConnected(from));
    EXPECT_EQ(owner.GetConnectionCount(), 0u);
    const Taken taken = TakeAll(owner, {from})[0];
    EXPECT_EQ(taken.numbers, Numbers(0, kFit));
    EXPECT_EQ(taken.notices, std::vector<uint8_t>{kIDConnectionLost});
}

// Many connections within their own bounds still meet the peer's: the next
// one's messages find room only for what is left, and are served again once
// the owner has read.
TEST(KitBacklogTest, AllConnectionsTogetherStopAtThePeersBound)
{
    constexpr uint32_t kFull = kMaxWaitingBytesPerPeer / kMaxWaitingBytesPerConnection;
    constexpr uint32_t kLeft =
        (kMaxWaitingBytesPerPeer - kFull * kFit * (kMessageBytes + kWaitingMessageCost)) / (kMessageBytes + kWaitingMessageCost);
    static_assert(kLeft < kFit, "the full connections leave less than one connection's share");
    BaseLogLines log;
    Peer owner;
    ASSERT_TRUE(owner.Startup(kFull + 1, 0));
    std::vector<HandmadeKitPeer> clients(kFull + 1);
    std::vector<SystemAddress> senders;
    for (HandmadeKitPeer& client : clients)
    {
        client.Connect(owner.GetInternalID());
        senders.push_back(Accept(owner));
        ASSERT_FALSE(senders.back().IsUnassigned());
    }
    for (uint32_t i = 0; i < kFull; ++i)
        ASSERT_TRUE(Flood(clients[i], 0, kFit, false));
    EXPECT_TRUE(log.Take().empty()) << "each connection within its own bound";

    HandmadeKitPeer& last = clients.back();
    ASSERT_TRUE(Flood(last, 0, kLeft + 500, false));
    const std::vector<std::string> lines = log.TakeAtLeast(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(CountContaining(lines, senders.back().ToString() + ": its unreliable messages are dropped"), 1u) << lines[0];
    EXPECT_EQ(CountContaining(lines, "the bound of all connections together"), 1u) << lines[0];
    const std::vector<Taken> taken = TakeAll(owner, senders);
    for (uint32_t i = 0; i < kFull; ++i)
        EXPECT_EQ(taken[i].numbers, Numbers(0, kFit)) << i;
    EXPECT_EQ(taken.back().numbers, Numbers(0, kLeft));

    ASSERT_TRUE(Flood(last, 9000, 10, false));
    EXPECT_EQ(TakeAll(owner, senders).back().numbers, Numbers(9000, 10));
    EXPECT_TRUE(owner.IsConnected(senders.back()));
}
} // namespace kit_backlog_tests
