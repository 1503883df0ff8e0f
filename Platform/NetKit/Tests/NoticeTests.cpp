// Who may speak in the kit's identifier range: notices come from the kit,
// plug-in messages from the peer the plug-in talks to, answers to pings from
// a ping this side sent. Everything over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/DatabaseClient.h"
#include "Platform/NetKit/NatPlugins.h"
#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/Tests/HandmadeKitPeer.h"
#include "Platform/NetKit/TextCoder.h"

using namespace netkit;

// Named: the unity build compiles this file with the module's other tests.
namespace kit_notice_tests
{
constexpr uint8_t kSentinel = 255;

std::vector<uint8_t> Bytes(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

bool SendBytes(Peer& from, const SystemAddress& to, const std::vector<uint8_t>& bytes)
{
    return from.Send(bytes.data(), static_cast<uint32_t>(bytes.size()), kHighPriority, kReliableOrdered, 0, to, false);
}

struct Received
{
    SystemAddress from;
    std::vector<uint8_t> data;
    bool operator<(const Received& other) const
    {
        return std::make_pair(from.port, data) < std::make_pair(other.from.port, other.data);
    }
    bool operator==(const Received& other) const { return from == other.from && data == other.data; }
};

// Everything the peer hands out until a sentinel [255] arrived from each of
// the senders, then what the plug-ins queued meanwhile. Connection notices
// (17, 14) are left out.
std::vector<Received> ReceiveUntilSentinels(Peer& peer, size_t senders)
{
    std::vector<Received> received;
    size_t sentinels = 0;
    const uint64_t end = GetTimeMS() + 5000;
    while (sentinels < senders && GetTimeMS() < end)
    {
        Packet* packet = peer.Receive();
        if (packet == nullptr)
        {
            SleepMS(1);
            continue;
        }
        std::vector<uint8_t> data(packet->data, packet->data + packet->length);
        if (data == std::vector<uint8_t>{kSentinel})
            ++sentinels;
        else if (data != std::vector<uint8_t>{kIDNewIncomingConnection} &&
                 data != std::vector<uint8_t>{kIDConnectionRequestAccepted})
            received.push_back({packet->systemAddress, data});
        peer.DeallocatePacket(packet);
    }
    EXPECT_EQ(sentinels, senders);
    while (Packet* packet = peer.Receive())
    {
        received.push_back({packet->systemAddress, std::vector<uint8_t>(packet->data, packet->data + packet->length)});
        peer.DeallocatePacket(packet);
    }
    return received;
}

// Connects `from` to `to` and waits until both sides hold the connection.
void Link(Peer& from, Peer& to)
{
    ASSERT_TRUE(from.Connect("127.0.0.1", to.GetInternalID().port, "", 0));
    const uint64_t end = GetTimeMS() + 3000;
    bool accepted = false;
    while (!accepted && GetTimeMS() < end)
    {
        if (Packet* packet = from.Receive())
        {
            accepted = packet->length == 1 && packet->data[0] == kIDConnectionRequestAccepted;
            from.DeallocatePacket(packet);
        }
        // Services the other side; its 17 notice is not needed.
        to.DeallocatePacket(to.Receive());
        SleepMS(1);
    }
    ASSERT_TRUE(accepted);
    while (!to.IsConnected(from.GetInternalID()) && GetTimeMS() < end)
        SleepMS(1);
    ASSERT_TRUE(to.IsConnected(from.GetInternalID()));
}

TEST(KitNoticeTest, AConnectionsDataInTheKitsRangePassesOnlyAsACallOrBehindATimestamp)
{
    Peer owner, remote;
    ASSERT_TRUE(owner.Startup(2, 0));
    ASSERT_TRUE(remote.Startup(0, 0));
    Link(remote, owner);
    const SystemAddress to = owner.GetInternalID();

    std::vector<std::vector<uint8_t>> messages, expected;
    for (int identifier = 0; identifier < kSentinel; ++identifier)
    {
        // [27][0xAB] is too short for a timestamp header: the owner reports it.
        messages.push_back({static_cast<uint8_t>(identifier), 0xAB});
        if (identifier == kIDRemoteProcedureCall || identifier == kIDTimestamp || identifier >= kIDUserPacketEnum)
            expected.push_back(messages.back());
    }
    // A whole timestamp header counts by the identifier behind it; a shorter
    // one is the owner's to report.
    for (int inner : {int(kIDRemoteProcedureCall), int(kIDConnectionRequestAccepted), int(kIDPong), 74, int(kIDTimestamp),
                      int(kIDUserPacketEnum), 200})
    {
        messages.push_back({kIDTimestamp, 0, 0, 0, 0, 0, 0, 0, 9, static_cast<uint8_t>(inner), 0xAB});
        if (inner == kIDRemoteProcedureCall || inner >= kIDUserPacketEnum)
            expected.push_back(messages.back());
    }
    messages.push_back({kIDTimestamp, 1, 2});
    expected.push_back(messages.back());
    for (const std::vector<uint8_t>& message : messages)
        ASSERT_TRUE(SendBytes(remote, to, message));
    ASSERT_TRUE(SendBytes(remote, to, {kSentinel}));

    std::vector<std::vector<uint8_t>> passed;
    for (const Received& entry : ReceiveUntilSentinels(owner, 1))
    {
        EXPECT_EQ(entry.from, remote.GetInternalID());
        passed.push_back(entry.data);
    }
    EXPECT_EQ(passed, expected);
}

TEST(KitNoticeTest, PlugInsHandOnTheirMessagesOnlyFromThePeerTheyTalkTo)
{
    // `trusted` plays the facilitator, the tester and the database server.
    Peer owner, trusted, impostor;
    ASSERT_TRUE(owner.Startup(4, 0));
    ASSERT_TRUE(trusted.Startup(0, 0));
    ASSERT_TRUE(impostor.Startup(0, 0));
    NatPunchthroughClient punchthrough;
    NatTypeDetectionClient detection;
    LightweightDatabaseClient database;
    owner.AttachPlugin(&punchthrough);
    owner.AttachPlugin(&detection);
    owner.AttachPlugin(&database);
    Link(trusted, owner);
    Link(impostor, owner);
    const SystemAddress trustedAddress = trusted.GetInternalID();
    punchthrough.SetFacilitator(trustedAddress);
    ASSERT_TRUE(detection.DetectNATType(trustedAddress));
    const uint8_t prefix[3] = {2, 0, 0};
    ASSERT_TRUE(database.QueryTable(prefix, "hosts", "", trustedAddress, false));

    SystemAddress target;
    ASSERT_TRUE(target.FromString("10.9.8.7", 4321));
    BitStream introduce;
    introduce.Write<uint8_t>(kIDNatPunchthroughPeer);
    introduce.Write(target);
    introduce.Write<uint8_t>(1);
    introduce.Write<uint64_t>(99);
    DatabaseTable table;
    table.name = "hosts";
    BitStream result;
    EncodeResultTable(table, result);
    const std::vector<std::vector<uint8_t>> handedOn = {
        {kIDNatTargetNotConnected, 0, 0, 0, 0, 0, 0, 0, 5},
        {kIDNatPunchthroughFailed, 0x80},
        {kIDNatTypeDetectionResult, kNatPortRestricted},
        Bytes(result),
        {kIDDatabaseUnknownTable, 0, 0},
        {kIDDatabaseIncorrectPassword},
    };
    for (Peer* sender : {&trusted, &impostor})
    {
        for (const std::vector<uint8_t>& message : handedOn)
            ASSERT_TRUE(SendBytes(*sender, owner.GetInternalID(), message));
        ASSERT_TRUE(SendBytes(*sender, owner.GetInternalID(), Bytes(introduce)));
        ASSERT_TRUE(SendBytes(*sender, owner.GetInternalID(), {kSentinel}));
    }

    std::vector<Received> expected;
    for (const std::vector<uint8_t>& message : handedOn)
        expected.push_back({trustedAddress, message});
    // The introduction becomes the notice of success from the target.
    expected.push_back({target, {kIDNatPunchthroughSucceeded, 1}});
    std::vector<Received> received = ReceiveUntilSentinels(owner, 2);
    std::sort(received.begin(), received.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(received, expected);
    owner.DetachPlugin(&database);
    owner.DetachPlugin(&detection);
    owner.DetachPlugin(&punchthrough);
}

using kit_test_peers::HandmadeKitPeer;

// A sender may make the host hold no more than a bounded message: one over
// the bound is dropped as its pieces arrive, and the host goes on serving.
TEST(KitNoticeTest, AMessageOverTheBoundIsNeverAssembledAndOthersStillArrive)
{
    Peer owner;
    ASSERT_TRUE(owner.Startup(2, 0));
    HandmadeKitPeer sender;
    sender.Connect(owner.GetInternalID());
    // Pumps both sides until a message of the length reaches the owner or
    // the time is up; how long that took, or -1.
    const auto arrival = [&](size_t length, uint64_t within) -> int64_t {
        const uint64_t start = GetTimeMS();
        while (GetTimeMS() < start + within)
        {
            sender.Pump();
            while (Packet* packet = owner.Receive())
            {
                const bool match = packet->length == length && packet->data[0] == 200;
                owner.DeallocatePacket(packet);
                if (match)
                    return int64_t(GetTimeMS() - start);
            }
        }
        return -1;
    };
    std::vector<uint8_t> message(512 * 1024, 7);
    message[0] = 200;
    sender.SendApp(message);
    const int64_t took = arrival(message.size(), 10000);
    ASSERT_GE(took, 0) << "a message well under the bound arrives";

    // Nine times the bytes: had the host taken it, it would arrive in about
    // nine times as long, well inside the wait.
    std::vector<uint8_t> huge(9 * 512 * 1024 + 1, 7);
    huge[0] = 200;
    sender.SendApp(huge);
    EXPECT_EQ(arrival(huge.size(), uint64_t(20 * took + 1000)), -1) << "the message over the bound never arrives";

    HandmadeKitPeer other;
    other.Connect(owner.GetInternalID());
    other.SendApp({200, 1, 2});
    const uint64_t end = GetTimeMS() + 3000;
    bool arrived = false;
    while (!arrived && GetTimeMS() < end)
    {
        other.Pump();
        while (Packet* packet = owner.Receive())
        {
            arrived = arrived || (packet->length == 3 && packet->data[0] == 200);
            owner.DeallocatePacket(packet);
        }
    }
    EXPECT_TRUE(arrived) << "another connection is still served";
}

// Drains the peer: the pong notices (28) it hands out, by their time.
std::vector<uint64_t> Pongs(Peer& peer)
{
    std::vector<uint64_t> pongs;
    while (Packet* packet = peer.Receive())
    {
        BitStream in(packet->data, packet->length);
        uint8_t identifier = 0;
        uint64_t time = 0;
        if (in.Read(identifier) && identifier == kIDPong && in.Read(time))
            pongs.push_back(time);
        peer.DeallocatePacket(packet);
    }
    return pongs;
}

TEST(KitNoticeTest, OnlyTheAnswerToThisSidesPingIsAPong)
{
    Peer owner;
    ASSERT_TRUE(owner.Startup(1, 0));
    HandmadeKitPeer remote;
    remote.Connect(owner.GetInternalID());
    const uint64_t end = GetTimeMS() + 3000;
    SystemAddress remoteAddress = kUnassignedSystemAddress;
    while (remoteAddress.IsUnassigned() && GetTimeMS() < end)
    {
        if (Packet* packet = owner.Receive())
        {
            if (packet->data[0] == kIDNewIncomingConnection)
                remoteAddress = packet->systemAddress;
            owner.DeallocatePacket(packet);
        }
        SleepMS(1);
    }
    ASSERT_FALSE(remoteAddress.IsUnassigned());

    // An explicit pong nobody asked for, then the owner's own ping answered
    // twice. The remote's ping of its own, answered by the owner, shows the
    // owner has read what came before on the kit's channel.
    const auto pong = [](uint64_t time) {
        BitStream stream;
        stream.Write<uint8_t>(0xC4);
        stream.Write<uint64_t>(time);
        stream.Write<uint8_t>(1);
        return Bytes(stream);
    };
    const auto settle = [&] {
        remote.SendKit({0xC3, 0, 0, 0, 0, 0, 0, 0, 7, 0});
        EXPECT_EQ(remote.AwaitKit(0xC4), (std::vector<uint8_t>{0xC4, 0, 0, 0, 0, 0, 0, 0, 7, 0}));
    };
    remote.SendKit(pong(GetTimeMS()));
    settle();
    EXPECT_TRUE(Pongs(owner).empty());

    ASSERT_TRUE(owner.Ping(remoteAddress));
    const std::vector<uint8_t> ping = remote.AwaitKit(0xC3);
    ASSERT_EQ(ping.size(), 10u);
    BitStream in(ping.data(), ping.size());
    uint8_t kind = 0;
    uint64_t sent = 0;
    ASSERT_TRUE(in.Read(kind) && in.Read(sent));
    remote.SendKit(pong(sent));
    remote.SendKit(pong(sent));
    settle();
    EXPECT_EQ(Pongs(owner), std::vector<uint64_t>{sent});
}

TEST(KitNoticeTest, ResultTablesKeepOneCopyOfEachColumnNameAndStopAtTheirLimits)
{
    // As a hostile master's 64 KB answer: one column with a name as long as a
    // text may be, and rows of empty binary cells (a zero-byte run each).
    BitStream out;
    EncodeText("", kMaxTextLength, out);
    out.Write<uint16_t>(1);
    const std::string longName(kMaxTextLength - 1, 'A');
    EncodeText(longName.c_str(), kMaxTextLength, out);
    out.Write<uint8_t>(kCellBinary);
    const uint32_t rows = (64 * 1024 - out.GetNumberOfBytesUsed() - 4) / 9;
    out.Write<uint32_t>(rows);
    for (uint32_t r = 0; r < rows; ++r)
    {
        out.Write<uint32_t>(r);
        out.Write<uint8_t>(0);
        out.Write<uint32_t>(0);
    }
    DatabaseTable table;
    ASSERT_TRUE(DecodeResultTable(out.GetData(), out.GetNumberOfBytesUsed(), table));
    ASSERT_EQ(table.rows.size(), rows);
    EXPECT_EQ(table.columnNames, std::vector<std::string>{longName});
    for (const DatabaseTable::Row& row : table.rows)
    {
        ASSERT_EQ(row.cells.size(), 1u);
        EXPECT_FALSE(row.cells[0].isEmpty);
        EXPECT_TRUE(row.cells[0].binary.empty());
        EXPECT_TRUE(row.cells[0].columnName.empty());
    }

    struct Case
    {
        const char* name;
        uint16_t columns;
        uint32_t rows;
        size_t decodedRows; // before the refusal
    };
    const Case cases[] = {
        {"columns beyond the limit", static_cast<uint16_t>(kMaxResultColumns + 1), 0, 0},
        {"cells beyond the limit", 1, kMaxResultCells + 1, kMaxResultCells},
        {"rows without columns beyond the limit", 0, kMaxResultCells + 1, kMaxResultCells},
        {"cells at the limit", 2, kMaxResultCells / 2, kMaxResultCells / 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitStream big;
        EncodeText("t", kMaxTextLength, big);
        big.Write<uint16_t>(c.columns);
        for (uint16_t i = 0; i < c.columns; ++i)
        {
            EncodeText("c", kMaxTextLength, big);
            big.Write<uint8_t>(kCellNumeric);
        }
        big.Write<uint32_t>(c.rows);
        for (uint32_t r = 0; r < c.rows; ++r)
        {
            big.Write<uint32_t>(r);
            for (uint16_t i = 0; i < c.columns; ++i)
                big.Write<uint8_t>(1);
        }
        const bool whole = c.rows == c.decodedRows && c.columns <= kMaxResultColumns;
        EXPECT_EQ(DecodeResultTable(big.GetData(), big.GetNumberOfBytesUsed(), table), whole);
        EXPECT_EQ(table.rows.size(), c.decodedRows);
    }
}

TEST(KitNoticeTest, ZeroByteRunsNeedNoBuffer)
{
    BitStream stream;
    stream.WriteBytes(nullptr, 0);
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
    EXPECT_TRUE(stream.ReadBytes(nullptr, 0));
    stream.Write<uint8_t>(5);
    uint8_t byte = 0;
    ASSERT_TRUE(stream.Read(byte));
    EXPECT_TRUE(stream.ReadBytes(nullptr, 0));
    EXPECT_FALSE(stream.ReadBytes(&byte, 1));
    EXPECT_EQ(stream.GetReadOffset(), 8u);
}
} // namespace kit_notice_tests
