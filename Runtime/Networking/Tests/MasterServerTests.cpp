/*
 * Runs a MasterServerInterface against a FakeMasterServer and checks registration, row updates,
 * host list parsing and the handling of malformed input. The fixture joins a role 0
 * NetworkManager, the interface and the fake, and results come back as host entries, recorded
 * events and log lines. Tests move things along with Pump, whose turns update the managers, then
 * the interface, and then look at a condition. The interface reads its time from g_NetworkTestNow,
 * which the tests set by hand, while the pump's time-outs run on the kit's real clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/TestSupport/FakeMasterServer.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Networking/MasterServerInterface.h"
#include "Runtime/Networking/Ping.h"
#include "Runtime/Networking/Tests/NetworkingTestSupport.h"

namespace
{
// Global because the event sink is a plain function and has no fixture to write to. Tests that
// wait for "not empty" rely on it having been cleared beforehand.
std::vector<std::string> g_MasterEvents;
void RecordMasterEvent(const EngineMessage& message, MessageData& data)
{
    // The number is appended whatever the message's parameter type, so an event with value 3 reads
    // "OnMasterServerEvent:3".
    g_MasterEvents.push_back(std::string(message.name) + ":" + std::to_string(data.intValue));
}

class MasterServerTest : public NetworkingTest
{
protected:
    void SetUp() override
    {
        NetworkingTest::SetUp();
        g_MasterEvents.clear();
        // Has to follow the base SetUp, which puts the clock back to 0. A first registration is
        // then stamped 10.0, the value compared with GetLastUpdateTime later.
        g_NetworkTestNow = 10.0;
        ASSERT_TRUE(m_Fake.Start());
        m_Server = MakeManager(0);
        m_Server->SetSendRate(0.0f);
        m_Master = static_cast<MasterServerInterface*>(
            ProduceObject(kClassMasterServerInterface, 0, kMemNetwork, kCreateObjectDefault));
        m_Master->SetEventSink(&RecordMasterEvent);
        m_Master->SetRealtimeSource(&NetworkTestNow);
        m_Master->SetMasterAddress(m_Fake.GetAddress());
        SetManagerInContext(kMasterServerInterfaceSlot, m_Master);
    }
    void TearDown() override
    {
        // Emptied before the base class tears the scene down, so that the context does not keep a
        // pointer to this test's interface.
        SetManagerInContext(kMasterServerInterfaceSlot, nullptr);
        m_Fake.Stop();
        NetworkingTest::TearDown();
    }
    // Pumps the managers and the interface until done.
    bool Pump(const std::function<bool()>& done, int timeoutMs = 3000)
    {
        // PumpUntil knows only the managers, so the interface's update rides along in the
        // condition. It therefore runs once a turn after the managers, and once more when the time
        // is up.
        return PumpUntil(
            [&] {
                m_Master->UpdateMasterServer();
                return done();
            },
            timeoutMs);
    }
    netkit::DatabaseCell Cell(const char* name, uint8_t type)
    {
        netkit::DatabaseCell cell;
        cell.columnName = name;
        cell.columnType = type;
        return cell;
    }
    // A stored row as the master keeps it: columns 0-3 its own, 4-11 the
    // host's, 12 the GUID.
    std::vector<netkit::DatabaseCell> StoredRow(const char* gameName, size_t addressBytes)
    {
        std::vector<netkit::DatabaseCell> cells;
        for (const char* name : {"__rowID", "__lastPing", "__systemAddress", "__port"})
            cells.push_back(Cell(name, netkit::kCellNumeric));
        cells.push_back(Cell("NAT", netkit::kCellNumeric));
        cells.back().SetNumeric(0);
        cells.push_back(Cell("Game name", netkit::kCellText));
        // A null name leaves the cell without a value, and that gets the row dropped. The Comment
        // cell below has no value either, yet rows with it are kept.
        if (gameName != nullptr)
            cells.back().SetText(gameName);
        for (const char* name : {"Connected players", "Player limit", "Password protected"})
        {
            cells.push_back(Cell(name, netkit::kCellNumeric));
            // A fraction, to show how it is converted: 3.7 players are expected to be listed as 3,
            // not 4.
            cells.back().SetNumeric(3.7);
        }
        cells.push_back(Cell("IP address", netkit::kCellBinary));
        // The size is that of the cell, not of the text. 16 bytes make one slot as
        // GetInternalAddresses lays them out, with zeros after the text; 40 bytes are two and a
        // half slots, which the interface reports as malformed.
        std::vector<char> addresses(addressBytes, 0);
        // An empty cell has no storage to copy into.
        if (addressBytes > 0)
            std::strncpy(addresses.data(), "10.0.0.1", addressBytes);
        cells.back().SetBinary(addresses.data(), addresses.size());
        cells.push_back(Cell("Port", netkit::kCellNumeric));
        cells.back().SetNumeric(25000);
        cells.push_back(Cell("Comment", netkit::kCellText));
        cells.push_back(Cell("guid", netkit::kCellText));
        cells.back().SetText("77");
        return cells;
    }

    netkit::FakeMasterServer m_Fake;
    NetworkManager* m_Server = nullptr;
    MasterServerInterface* m_Master = nullptr;
};

// The clock steps through 10, 11, 25 and 40, and each step meets another rule: a first
// registration, one that comes too early, a periodic look at an unchanged row, and one at a
// changed row. The fake's update count goes 1, 1, 1, 2 along the way.
TEST_F(MasterServerTest, ARegisteredHostIsListedWithItsFieldsAndOnlyAChangedRowIsSentAgain)
{
    char slots[10][16];
    if (GetInternalAddresses(slots) == 0)
        GTEST_SKIP() << "no interface address besides loopback: every host row would count as changed";
    ASSERT_TRUE(m_Server->InitializeServer(8, 0));
    m_Master->RegisterHost("velmo-test", "Salon", "hello");
    EXPECT_TRUE(m_Master->IsRegistrationPending());
    // The identifier is -1 until the master's answer is in, so this waits for the whole round trip
    // and not just for the sending.
    ASSERT_TRUE(Pump([&] { return m_Master->GetHostIdentifier() != -1; }));
    EXPECT_EQ(m_Fake.UpdateCount(), 1);
    EXPECT_TRUE(m_Master->IsRegistered());
    // Event values met in these tests: 0 to 2 refuse a registration, 3 reports one that went
    // through, and 4 a host list that arrived.
    EXPECT_EQ(g_MasterEvents, std::vector<std::string>{"OnMasterServerEvent:3"});

    // Within two seconds a second registration does nothing.
    g_NetworkTestNow = 11.0;
    m_Master->RegisterHost("velmo-test", "Other", "");
    // The condition is never true, so this always takes the full 200 ms. That nothing is sent can
    // only be shown by giving it time to happen.
    Pump([] { return false; }, 200);
    EXPECT_EQ(m_Fake.UpdateCount(), 1);

    // A periodic update of an unchanged row sends nothing and keeps the time.
    g_NetworkTestNow = 25.0;
    Pump([] { return false; }, 200);
    EXPECT_EQ(m_Fake.UpdateCount(), 1);
    EXPECT_EQ(m_Master->GetLastUpdateTime(), 10.0);

    m_Master->QueryHostList("velmo-test");
    ASSERT_TRUE(Pump([&] { return m_Master->GetHostList().size() == 1; }));
    EXPECT_EQ(g_MasterEvents.back(), "OnMasterServerEvent:4");
    const HostEntry& host = m_Master->GetHostList()[0];
    EXPECT_EQ(host.gameType, "velmo-test");
    EXPECT_EQ(host.gameName, "Salon");
    EXPECT_EQ(host.comment, "hello");
    // The host counts as a player itself: 1 connected with nobody else there, and a limit of 9
    // from the 8 given to InitializeServer.
    EXPECT_EQ(host.connectedPlayers, 1);
    EXPECT_EQ(host.playerLimit, 9);
    EXPECT_EQ(host.port, m_Server->GetLocalPort());
    EXPECT_FALSE(host.passwordProtected);
    EXPECT_EQ(host.useNat, 0);
    EXPECT_EQ(host.guid, m_Server->GetLocalGUID());
    ASSERT_FALSE(host.ip.empty());
    EXPECT_EQ(host.ip[0], slots[0]);

    // A new player changes the row: the update carries the identifier.
    netkit::Peer player;
    // JoinRaw pumps the managers but not the interface, so the interface first meets the new
    // player in the Pump below, with the clock already at 40.
    JoinRaw(player, m_Server);
    g_NetworkTestNow = 40.0;
    ASSERT_TRUE(Pump([&] { return m_Fake.UpdateCount() == 2; }));
    // Still a single row, so the update replaced the stored one instead of adding another. Cell 6
    // is "Connected players" in StoredRow's order: the host and the raw player make 2.
    ASSERT_EQ(m_Fake.Rows("velmo-test").size(), 1u);
    EXPECT_EQ(m_Fake.Rows("velmo-test")[0].cells[6].numeric, 2.0);
    EXPECT_EQ(m_Master->GetLastUpdateTime(), 40.0);
}

TEST_F(MasterServerTest, MalformedRowsAreSkippedAndMasterTextsAreBoundedByTheirPacket)
{
    // Two grades of damage: a bad address cell costs the first row only its addresses, while a
    // missing name costs the second its place in the list.
    m_Fake.AddRow("odd", StoredRow("Forty", 40));
    m_Fake.AddRow("odd", StoredRow(nullptr, 16));
    LogCapture log;
    m_Master->QueryHostList("odd");
    // Waits for the event and not for a list size, because the number of rows that survive is what
    // gets checked next.
    ASSERT_TRUE(Pump([&] { return !g_MasterEvents.empty(); }));
    ASSERT_EQ(m_Master->GetHostList().size(), 1u);
    const HostEntry& host = m_Master->GetHostList()[0];
    EXPECT_EQ(host.gameName, "Forty");
    EXPECT_TRUE(host.ip.empty());
    EXPECT_EQ(host.connectedPlayers, 3);
    EXPECT_EQ(host.port, 25000);
    EXPECT_EQ(log.CountMessage("Malformed data inside IP information packet. Size was 40"), 1u);
    EXPECT_EQ(log.CountContaining("Received malformed data in the host list"), 1u);
    EXPECT_EQ(log.CountContaining("master server: 1 of 2 rows dropped"), 1u);

    struct Case
    {
        std::vector<uint8_t> bytes;
        const char* logged; // null: nothing
    };
    // After the identifier come four length bytes, highest first, and then the text. Length 0 logs
    // nothing and length 2 gives "hi". The last case claims 2147483647 bytes but holds two, so the
    // text must end with the packet, as "ok".
    const Case cases[] = {
        {{kMsgMasterText, 0, 0, 0, 0}, nullptr},
        {{kMsgMasterText, 0, 0, 0, 2, 'h', 'i'}, "Message from master server: hi"},
        {{kMsgMasterText, 0x7F, 0xFF, 0xFF, 0xFF, 'o', 'k'}, "Message from master server: ok"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes.size());
        log.Clear();
        ASSERT_TRUE(m_Fake.SendToAll(c.bytes));
        // An expected line ends the wait as soon as it is logged; the case that expects none waits
        // out its 300 ms.
        const bool logged = Pump([&] { return log.CountContaining("Message from master server") > 0; }, c.logged ? 3000 : 300);
        EXPECT_EQ(logged, c.logged != nullptr);
        if (c.logged != nullptr)
        {
            EXPECT_EQ(log.CountMessage(c.logged), 1u);
        }
    }
}

// Converting a NaN or an out-of-range double to int is undefined in C++, so such values have to be
// caught before the conversion. Each case spoils one cell of an otherwise good row, which shows
// that one bad number is enough to drop it.
TEST_F(MasterServerTest, RowsWithNumbersNoIntHoldsOrNoPortAreMalformed)
{
    struct Case
    {
        const char* name;
        // Index in StoredRow's order: 4 NAT, 6 connected players, 7 player limit, 8 password
        // protected, 10 port.
        size_t cell;
        double value;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"players NaN", 6, nan},
        {"limit 1e300", 7, 1e300},
        {"NAT minus infinity", 4, -HUGE_VAL},
        {"password NaN", 8, nan},
        {"port beyond 16 bits", 10, 70000},
        {"port truncated to 0", 10, 0.5},
        {"port negative", 10, -25000},
        {"players just beyond an int", 6, 2147483648.0},
    };
    for (const Case& c : cases)
    {
        std::vector<netkit::DatabaseCell> cells = StoredRow(c.name, 16);
        cells[c.cell].SetNumeric(c.value);
        m_Fake.AddRow("numbers", cells);
    }
    // An address cell of no bytes at all, then two that hold.
    m_Fake.AddRow("numbers", StoredRow("no address", 0));
    std::vector<netkit::DatabaseCell> edge = StoredRow("edge", 16);
    // Both values lie outside the int range as doubles but truncate toward zero into it, to
    // 2147483647 and -2147483648. They are the counterpart of the dropped 2147483648.0, which is
    // still one too many after truncation.
    edge[6].SetNumeric(2147483647.9);
    edge[7].SetNumeric(-2147483648.9);
    edge[10].SetNumeric(65535);
    m_Fake.AddRow("numbers", edge);
    m_Fake.AddRow("numbers", StoredRow("plain", 16));

    LogCapture log;
    m_Master->QueryHostList("numbers");
    ASSERT_TRUE(Pump([&] { return !g_MasterEvents.empty(); }));
    ASSERT_EQ(m_Master->GetHostList().size(), 2u);
    const HostEntry& host = m_Master->GetHostList()[0];
    EXPECT_EQ(host.gameName, "edge");
    EXPECT_EQ(host.connectedPlayers, 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int literal either.
    EXPECT_EQ(host.playerLimit, -2147483647 - 1);
    EXPECT_EQ(host.port, 65535);
    EXPECT_EQ(m_Master->GetHostList()[1].gameName, "plain");
    // One line for the message, with the count of rows it dropped.
    EXPECT_EQ(log.CountContaining("Received malformed data in the host list"), 1u);
    // The 8 cases and the row without address bytes make 9 dropped rows; "edge" and "plain" bring
    // the total to 11.
    const std::string dropped = "master server: " + std::to_string(std::size(cases) + 1) + " of " + std::to_string(std::size(cases) + 3) + " rows dropped";
    EXPECT_EQ(log.CountContaining(dropped.c_str()), 1u);

    // The query peer only connects out.
    netkit::Peer stranger;
    ASSERT_TRUE(stranger.Startup(0, 0));
    ASSERT_TRUE(stranger.Connect("127.0.0.1", m_Master->GetPeer().GetInternalID().port, "", 0));
    // NextPacket updates the managers and not the interface, so the refusal comes without a call
    // to UpdateMasterServer.
    EXPECT_EQ(NextPacket(stranger), std::vector<uint8_t>{netkit::kIDNoFreeIncomingConnections});
}

// A host list of thousands of bad rows makes one line, not one a row.
TEST_F(MasterServerTest, AListOfManyBadRowsLogsOneLineOfEachKind)
{
    // A fuzz finding: the network-message input's records (sender, 16-bit
    // length, bytes); those of the master's role hold one 64 KB host list of
    // 12,285 rows with no usable cells.
    std::ifstream file(std::string(NETWORK_FUZZ_SEEDS) + "/net-hostlist-columnname-amplification.bin", std::ios::binary);
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A file that cannot be opened reads as no bytes, so this also stops the test when the seed is
    // missing.
    ASSERT_GT(input.size(), 4u);
    // Started by hand, since no query or registration has run in this test.
    ASSERT_TRUE(m_Master->GetPeer().Startup(0, 0));
    int messages = 0;
    for (size_t at = 1; at + 3 <= input.size();)
    {
        // The length is cut to the bytes that are left, so a record that claims too much ends with
        // the file. Length bytes 1 and 2 mean 258, which puts the next record 261 bytes on. The
        // loop condition keeps the subtraction from wrapping below zero.
        const size_t length = std::min<size_t>((size_t(input[at + 1]) << 8) | input[at + 2], input.size() - at - 3);
        // The sender byte counts modulo 6, so 2, 8 and 14 all select the master's role.
        if (input[at] % 6 == 2)
        {
            m_Master->GetPeer().QueueNotice(m_Fake.GetAddress(), 1, input.data() + at + 3, static_cast<uint32_t>(length));
            ++messages;
        }
        at += 3 + length;
    }
    ASSERT_EQ(messages, 1);
    LogCapture log;
    // One update is enough without pumping, as the message is already queued. Event 4 comes even
    // though no row was usable.
    m_Master->UpdateMasterServer();
    EXPECT_EQ(g_MasterEvents, std::vector<std::string>{"OnMasterServerEvent:4"});
    EXPECT_TRUE(m_Master->GetHostList().empty());
    EXPECT_EQ(log.CountContaining("Received malformed data in the host list"), 1u);
    EXPECT_EQ(log.CountContaining("master server: 12285 of 12285 rows dropped"), 1u);

    // Rows kept without their addresses are counted in one line too.
    for (int row = 0; row < 60; ++row)
        m_Fake.AddRow("many", StoredRow("Forty", 40));
    // With 60 rows kept without addresses and this one dropped, the two summary lines carry
    // different counts and cannot be confused.
    m_Fake.AddRow("many", StoredRow(nullptr, 16));
    log.Clear();
    // The event of the first half would otherwise end the next wait at once, before the new list
    // is in.
    g_MasterEvents.clear();
    m_Master->QueryHostList("many");
    ASSERT_TRUE(Pump([&] { return !g_MasterEvents.empty(); }));
    EXPECT_EQ(m_Master->GetHostList().size(), 60u);
    EXPECT_EQ(log.CountMessage("Malformed data inside IP information packet of 60 hosts, listed without addresses. Size was 40 first"), 1u);
    EXPECT_EQ(log.CountContaining("Malformed data inside IP information packet"), 1u);
    EXPECT_EQ(log.CountContaining("master server: 1 of 61 rows dropped"), 1u);
}

// A refusal is raised inside RegisterHost itself: the event is checked right after the call, with
// no pumping in between, and nothing may be left pending.
TEST_F(MasterServerTest, RegistrationNeedsATypeANameAndARunningHost)
{
    struct Case
    {
        const char* type;
        const char* name;
        bool running;
        const char* event;
    };
    const Case cases[] = {
        {"", "Salon", true, "OnMasterServerEvent:0"},
        {"velmo-test", "", true, "OnMasterServerEvent:1"},
        {"velmo-test", "Salon", false, "OnMasterServerEvent:2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.event);
        g_MasterEvents.clear();
        // The first case starts the server and the second finds it running. The case without a
        // host comes last and disconnects it.
        if (c.running && !m_Server->IsServer())
        {
            ASSERT_TRUE(m_Server->InitializeServer(8, 0));
        }
        if (!c.running)
            m_Server->Disconnect(0, true);
        m_Master->RegisterHost(c.type, c.name, "");
        EXPECT_EQ(g_MasterEvents, std::vector<std::string>{c.event});
        EXPECT_FALSE(m_Master->IsRegistered());
        EXPECT_FALSE(m_Master->IsRegistrationPending());
    }
}
} // namespace
