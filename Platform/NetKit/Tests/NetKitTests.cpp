#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/DatabaseClient.h"
#include "Platform/NetKit/TextCoder.h"

using namespace netkit;

namespace
{
std::vector<uint8_t> Bytes(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

TEST(BitStreamTest, WireFormsMatchTheirByteLayouts)
{
    struct Case
    {
        const char* name;
        std::function<void(BitStream&)> write;
        std::vector<uint8_t> bytes;
        uint32_t bits;
    };
    SystemAddress endpoint;
    ASSERT_TRUE(endpoint.FromString("127.0.0.1", 25000));
    const Case cases[] = {
        {"endpoint", [&](BitStream& s) { s.Write(endpoint); }, {0x80, 0xFF, 0xFF, 0xFE, 0x61, 0xA8}, 48},
        {"uint32 big-endian", [](BitStream& s) { s.Write<uint32_t>(0x01020304u); }, {1, 2, 3, 4}, 32},
        {"int16 after one bit", [](BitStream& s) { s.Write1(); s.Write<int16_t>(-2); }, {0xFF, 0xFF, 0x00}, 17},
        {"float", [](BitStream& s) { s.Write(1.0f); }, {0x3F, 0x80, 0x00, 0x00}, 32},
        // 10-bit run of 0x2AB: low byte 0xAB first, then the low 2 bits (11) of 0x02.
        {"right-aligned run", [](BitStream& s) { uint16_t v = 0x2AB; s.WriteBits(reinterpret_cast<uint8_t*>(&v), 10); },
         {0xAB, 0x80}, 10},
        {"bits most significant first", [](BitStream& s) { s.Write1(); s.Write0(); s.Write1(); }, {0xA0}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitStream stream;
        c.write(stream);
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), c.bits);
        EXPECT_EQ(Bytes(stream), c.bytes);
    }
}

TEST(BitStreamTest, ValuesReadBackAtAnyBitOffsetAndMissingBitsLeaveTheOutput)
{
    for (int offset = 0; offset < 8; ++offset)
    {
        SCOPED_TRACE(offset);
        BitStream stream;
        for (int i = 0; i < offset; ++i)
            stream.Write1();
        SystemAddress endpoint;
        endpoint.FromString("10.1.2.3", 4242);
        stream.Write<uint64_t>(0x0123456789ABCDEFull);
        stream.Write(-3.5f);
        stream.Write<int16_t>(-2);
        stream.Write<uint8_t>(0xA5);
        stream.Write(endpoint);
        uint32_t run = 0x1ABCDEF;
        stream.WriteBits(reinterpret_cast<uint8_t*>(&run), 29);

        stream.IgnoreBits(offset);
        uint64_t big = 0;
        float value = 0;
        SystemAddress read;
        uint32_t readRun = 0;
        EXPECT_TRUE(stream.Read(big));
        EXPECT_TRUE(stream.Read(value));
        int16_t small = 0;
        uint8_t byte = 0;
        EXPECT_TRUE(stream.Read(small));
        EXPECT_TRUE(stream.Read(byte));
        EXPECT_EQ(small, -2);
        EXPECT_EQ(byte, 0xA5);
        EXPECT_TRUE(stream.Read(read));
        EXPECT_TRUE(stream.ReadBits(reinterpret_cast<uint8_t*>(&readRun), 29));
        EXPECT_EQ(big, 0x0123456789ABCDEFull);
        EXPECT_EQ(value, -3.5f);
        EXPECT_EQ(read, endpoint);
        EXPECT_EQ(readRun, run);
        uint32_t untouched = 77;
        EXPECT_FALSE(stream.Read(untouched));
        EXPECT_EQ(untouched, 77u);
        EXPECT_EQ(stream.GetNumberOfUnreadBits(), 0u);
    }
}

TEST(BitStreamTest, ResetReusesStorageWithoutStaleBits)
{
    BitStream stream;
    stream.Write<uint32_t>(0xFFFFFFFFu);
    stream.Reset();
    stream.Write0();
    stream.Write0();
    stream.Write<uint8_t>(0);
    EXPECT_EQ(Bytes(stream), (std::vector<uint8_t>{0x00, 0x00}));
}

TEST(BitStreamTest, BitRunsMatchSingleBitWritesAtEveryOffsetAndLength)
{
    // A pattern whose bits above the run must not leak in.
    const uint64_t pattern = 0xD3A5F00FC33C5AA5ull;
    for (uint32_t offset = 0; offset < 8; ++offset)
        for (uint32_t count = 1; count <= 57; ++count)
        {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " count " << count);
            BitStream expected, actual;
            // Stale ones in storage beyond the used bits, as after a Reset.
            actual.Write<uint64_t>(~0ull);
            actual.Write<uint64_t>(~0ull);
            actual.Reset();
            for (uint32_t i = 0; i < offset; ++i)
            {
                expected.WriteBit(i % 2 == 0);
                actual.WriteBit(i % 2 == 0);
            }
            for (uint32_t i = count; i-- > 0;)
                expected.WriteBit(((pattern >> i) & 1) != 0);
            actual.WriteBitRun(pattern, count);
            // What follows lands after the run, not over its spare bytes.
            expected.Write<uint8_t>(0x81);
            actual.Write<uint8_t>(0x81);
            ASSERT_EQ(actual.GetNumberOfBitsUsed(), offset + count + 8);
            ASSERT_EQ(Bytes(actual), Bytes(expected));

            // Read back as a run, and refused whole when too few bits remain.
            uint64_t run = 0;
            actual.IgnoreBits(offset);
            ASSERT_TRUE(actual.ReadBitRun(run, count));
            EXPECT_EQ(run, pattern & ((uint64_t(1) << count) - 1));
            uint64_t untouched = 7;
            EXPECT_FALSE(actual.ReadBitRun(untouched, 9));
            EXPECT_EQ(untouched, 7u);
            EXPECT_EQ(actual.GetNumberOfUnreadBits(), 8u);
            ASSERT_TRUE(actual.ReadBitRun(run, 8));
            EXPECT_EQ(run, 0x81u);
        }
}

TEST(TextCoderTest, RoundTripsAndRefusesWhatDoesNotFit)
{
    BitStream stream;
    stream.Write1();
    EncodeText("h\xC3\xA9llo", kMaxTextLength, stream);
    EncodeText("", kMaxTextLength, stream);
    // Cut to 2 bytes would split the two-byte sequence: only "a" goes.
    EncodeText("a\xC3\xA9z", 3, stream);
    EncodeText("too long", kMaxTextLength, stream);
    stream.IgnoreBits(1);
    char text[kMaxTextLength];
    ASSERT_TRUE(DecodeText(text, sizeof(text), stream));
    EXPECT_STREQ(text, "h\xC3\xA9llo");
    ASSERT_TRUE(DecodeText(text, sizeof(text), stream));
    EXPECT_STREQ(text, "");
    ASSERT_TRUE(DecodeText(text, sizeof(text), stream));
    EXPECT_STREQ(text, "a");
    const uint32_t before = stream.GetReadOffset();
    char small[4] = "xyz";
    EXPECT_FALSE(DecodeText(small, sizeof(small), stream));
    EXPECT_STREQ(small, "");
    EXPECT_EQ(stream.GetReadOffset(), before);
    ASSERT_TRUE(DecodeText(text, sizeof(text), stream));
    EXPECT_STREQ(text, "too long");
    EXPECT_FALSE(DecodeText(text, sizeof(text), stream));
}

// Two peers on loopback and a helper that waits for the next packet.
class PeerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Startup(4, 0));
        ASSERT_TRUE(client.Startup(0, 0));
    }
    static std::vector<uint8_t> Next(Peer& peer, SystemAddress* from = nullptr, uint32_t timeout = 3000)
    {
        const uint64_t end = GetTimeMS() + timeout;
        while (GetTimeMS() < end)
        {
            if (Packet* packet = peer.Receive())
            {
                std::vector<uint8_t> data(packet->data, packet->data + packet->length);
                if (from != nullptr)
                    *from = packet->systemAddress;
                peer.DeallocatePacket(packet);
                return data;
            }
            SleepMS(1);
        }
        return {};
    }
    // Appends the numbers of [200][uint32] packets reaching the server
    // until it holds count of them or three seconds pass.
    void ReceiveNumbered(size_t count, std::vector<uint32_t>& received)
    {
        const uint64_t end = GetTimeMS() + 3000;
        while (received.size() < count && GetTimeMS() < end)
        {
            std::vector<uint8_t> data = Next(server, nullptr, 100);
            if (data.size() == 5)
                received.push_back((uint32_t(data[1]) << 24) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 8) | data[4]);
        }
    }
    void ConnectClient(const char* password = "")
    {
        ASSERT_TRUE(client.Connect("127.0.0.1", server.GetInternalID().port, password, static_cast<int>(std::strlen(password))));
        ASSERT_EQ(Next(server), std::vector<uint8_t>{kIDNewIncomingConnection});
        ASSERT_EQ(Next(client), std::vector<uint8_t>{kIDConnectionRequestAccepted});
    }
    Peer server;
    Peer client;
};

TEST_F(PeerTest, HandshakeGivesNoticesGuidsAndAddresses)
{
    ConnectClient();
    const SystemAddress serverAddress = server.GetInternalID();
    EXPECT_EQ(serverAddress.ToString(false), "127.0.0.1");
    EXPECT_EQ(client.GetGuidFromSystemAddress(serverAddress), server.GetGuidFromSystemAddress(kUnassignedSystemAddress));
    EXPECT_EQ(server.GetGuidFromSystemAddress(client.GetInternalID()), client.GetGuidFromSystemAddress(kUnassignedSystemAddress));
    EXPECT_EQ(client.GetExternalID(serverAddress), client.GetInternalID());
    EXPECT_EQ(server.GetConnectionCount(), 1u);

    BitStream message;
    message.Write<uint8_t>(200);
    message.Write<uint32_t>(7);
    ASSERT_TRUE(client.Send(message, kHighPriority, kReliableOrdered, 0, serverAddress, false));
    SystemAddress from;
    EXPECT_EQ(Next(server, &from), Bytes(message));
    EXPECT_EQ(from, client.GetInternalID());

    // Connecting again to the same server is a notice, not a second connection.
    ASSERT_TRUE(client.Connect("127.0.0.1", serverAddress.port, "", 0));
    EXPECT_EQ(Next(client), std::vector<uint8_t>{kIDAlreadyConnected});

    client.CloseConnection(serverAddress, true);
    EXPECT_EQ(Next(server), std::vector<uint8_t>{kIDDisconnectionNotification});
    EXPECT_FALSE(client.Send(message, kHighPriority, kReliableOrdered, 0, serverAddress, false));
}

TEST_F(PeerTest, RefusalsNameTheirReason)
{
    server.SetIncomingPassword("secret", 6);
    ASSERT_TRUE(client.Connect("127.0.0.1", server.GetInternalID().port, "wrong", 5));
    EXPECT_EQ(Next(client), std::vector<uint8_t>{kIDInvalidPassword});
    EXPECT_EQ(server.GetConnectionCount(), 0u);
    SleepMS(50);
    ConnectClient("secret");

    Peer full;
    ASSERT_TRUE(full.Startup(0, 0));
    Peer third;
    ASSERT_TRUE(third.Startup(0, 0));
    ASSERT_TRUE(third.Connect("127.0.0.1", full.GetInternalID().port, "", 0));
    EXPECT_EQ(Next(third), std::vector<uint8_t>{kIDNoFreeIncomingConnections});
}

TEST_F(PeerTest, ProceduresRunByNameAndPingsAnswer)
{
    ConnectClient();
    static std::vector<uint32_t> received;
    static SystemAddress sender;
    received.clear();
    server.RegisterAsRemoteProcedureCall("Add", [](RPCParameters* parameters) {
        BitStream input(parameters->input, (parameters->numberOfBitsOfData + 7) / 8);
        uint32_t value = 0;
        while (input.Read(value))
            received.push_back(value);
        sender = parameters->sender;
    });
    BitStream arguments;
    arguments.Write<uint32_t>(5);
    arguments.Write<uint32_t>(9);
    ASSERT_TRUE(client.RPC("Add", &arguments, kHighPriority, kReliableOrdered, 0, server.GetInternalID(), false));
    ASSERT_TRUE(client.RPC("Missing", nullptr, kHighPriority, kReliableOrdered, 0, server.GetInternalID(), false));
    std::vector<uint8_t> call = Next(server);
    ASSERT_FALSE(call.empty());
    EXPECT_EQ(call[0], kIDRemoteProcedureCall);
    EXPECT_EQ(server.HandleRPCPacket(call.data(), static_cast<uint32_t>(call.size()), client.GetInternalID()), nullptr);
    EXPECT_EQ(received, (std::vector<uint32_t>{5, 9}));
    EXPECT_EQ(sender, client.GetInternalID());
    call = Next(server);
    const char* error = server.HandleRPCPacket(call.data(), static_cast<uint32_t>(call.size()), client.GetInternalID());
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("Missing"), std::string::npos);
    EXPECT_NE(server.HandleRPCPacket(call.data(), 3, client.GetInternalID()), nullptr);

    ASSERT_TRUE(client.Ping(server.GetInternalID()));
    std::vector<uint8_t> pong = Next(client);
    ASSERT_EQ(pong.size(), 9u);
    EXPECT_EQ(pong[0], kIDPong);
    EXPECT_GE(client.GetAveragePing(server.GetInternalID()), 0);
}

TEST_F(PeerTest, PacketsKeepTheirOrderWhetherTheOwnerOrTheNetworkThreadServices)
{
    ConnectClient();
    // Bursts the server's owner takes while polling without pause, and
    // bursts its network thread alone takes in while the owner is away.
    uint32_t sent = 0;
    std::vector<uint32_t> received;
    for (int burst = 0; burst < 6; ++burst)
    {
        const bool ownerAway = burst % 2 == 1;
        for (int i = 0; i < 50; ++i, ++sent)
        {
            BitStream message;
            message.Write<uint8_t>(200);
            message.Write<uint32_t>(sent);
            ASSERT_TRUE(client.Send(message, kHighPriority, kReliableOrdered, 0, server.GetInternalID(), false));
            if (!ownerAway)
                while (Packet* packet = server.Receive())
                {
                    BitStream read(packet->data, packet->length);
                    uint8_t id = 0;
                    uint32_t number = 0;
                    EXPECT_TRUE(read.Read(id) && read.Read(number));
                    EXPECT_TRUE(packet->reliable);
                    received.push_back(number);
                    server.DeallocatePacket(packet);
                }
        }
        if (ownerAway)
        {
            // The network thread alone still answers the kit's own messages.
            ASSERT_TRUE(client.Ping(server.GetInternalID()));
            const std::vector<uint8_t> pong = Next(client);
            ASSERT_FALSE(pong.empty());
            EXPECT_EQ(pong[0], kIDPong);
            SleepMS(20);
        }
    }
    ReceiveNumbered(sent, received);
    ASSERT_EQ(received.size(), sent);
    for (uint32_t i = 0; i < sent; ++i)
        ASSERT_EQ(received[i], i) << "packet " << i;
}

// Sends held in (nested) batches all arrive, in order, once the outer
// batch ends and none before; a peer shutting down inside a batch completes
// its disconnects, and the batch ending after it does nothing.
TEST_F(PeerTest, BatchedSendsArriveInOrderAndOutliveShutdown)
{
    ConnectClient();
    const uint32_t count = 300;
    {
        PeerSendBatch outer(client);
        for (uint32_t i = 0; i < count; ++i)
        {
            std::optional<PeerSendBatch> inner;
            if (i % 100 == 0)
                inner.emplace(client);
            BitStream message;
            message.Write<uint8_t>(200);
            message.Write<uint32_t>(i);
            ASSERT_TRUE(client.Send(message, kHighPriority, kReliableOrdered, 0, server.GetInternalID(), false));
        }
        // Well past the network thread's service interval: it leaves an open batch alone too.
        EXPECT_TRUE(Next(server, nullptr, 30).empty()) << "a batched send left before its batch ended";
    }
    std::vector<uint32_t> received;
    ReceiveNumbered(count, received);
    ASSERT_EQ(received.size(), count);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(received[i], i) << "packet " << i;

    {
        PeerSendBatch batch(client);
        BitStream message;
        message.Write<uint8_t>(200);
        EXPECT_TRUE(client.Send(message, kHighPriority, kReliableOrdered, 0, server.GetInternalID(), false));
        // The network thread still completes the disconnect inside a batch,
        // so the shutdown need not wait out its whole block.
        const uint64_t start = GetTimeMS();
        client.Shutdown(5000);
        EXPECT_LT(GetTimeMS() - start, 5000u);
        EXPECT_FALSE(client.Send(message, kHighPriority, kReliableOrdered, 0, server.GetInternalID(), false));
    }
    EXPECT_FALSE(client.IsActive());
}

size_t OpenDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A peer started and stopped again and again, as a session that hosts game
// after game does: each start holds what it opened only until its shutdown,
// and the last start still connects and delivers.
TEST_F(PeerTest, RestartsReleaseWhatTheyOpenedAndStillConnect)
{
    server.Shutdown(0);
    const size_t before = OpenDescriptors();
    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(server.Startup(4, 0));
        EXPECT_FALSE(server.Startup(4, 0)) << "already started";
        server.Shutdown(0);
        Peer once;
        ASSERT_TRUE(once.Startup(1, 0));
    }
    EXPECT_EQ(OpenDescriptors(), before);
    ASSERT_TRUE(server.Startup(4, 0));
    ConnectClient();
    BitStream message;
    message.Write<uint8_t>(200);
    message.Write<uint32_t>(9);
    ASSERT_TRUE(client.Send(message, kHighPriority, kReliableOrdered, 0, server.GetInternalID(), false));
    EXPECT_EQ(Next(server), Bytes(message));
}

TEST_F(PeerTest, TimestampedCallsCarryTheSendersTimeAndEveryTruncationIsRefused)
{
    static RPCParameters seen;
    static std::vector<uint8_t> bits;
    server.RegisterAsRemoteProcedureCall("Stamped", [](RPCParameters* parameters) {
        seen = *parameters;
        bits.assign(parameters->input, parameters->input + (parameters->numberOfBitsOfData + 7) / 8);
    });
    // What RPC sends with a timestamp: [27][ms][11][name][bit count][bits].
    BitStream arguments;
    arguments.Write<uint16_t>(0xBEEF);
    arguments.WriteBit(true);
    BitStream call;
    call.Write<uint8_t>(kIDTimestamp);
    call.Write<uint64_t>(123456);
    call.Write<uint8_t>(kIDRemoteProcedureCall);
    EncodeText("Stamped", kMaxTextLength, call);
    call.Write<uint32_t>(arguments.GetNumberOfBitsUsed());
    call.WriteBits(arguments.GetData(), arguments.GetNumberOfBitsUsed(), false);
    const std::vector<uint8_t> packet(call.GetData(), call.GetData() + call.GetNumberOfBytesUsed());
    const SystemAddress from = server.GetInternalID();
    ASSERT_EQ(server.HandleRPCPacket(packet.data(), static_cast<uint32_t>(packet.size()), from), nullptr);
    EXPECT_TRUE(seen.hasRemoteTime);
    EXPECT_EQ(seen.remoteTime, 123456u);
    EXPECT_STREQ(seen.functionName, "Stamped");
    EXPECT_EQ(seen.numberOfBitsOfData, 17u);
    EXPECT_EQ(bits, (std::vector<uint8_t>{0xBE, 0xEF, 0x80}));
    for (size_t length = 0; length < packet.size(); ++length)
    {
        SCOPED_TRACE(length);
        EXPECT_NE(server.HandleRPCPacket(packet.data(), static_cast<uint32_t>(length), from), nullptr);
    }
}

TEST(DatabaseClientTest, ResultTablesRoundTripAndShortOrOversizedOnesAreRefused)
{
    DatabaseTable table;
    table.name = "hosts";
    table.columnNames = {"count", "name", "bytes"};
    table.columnTypes = {kCellNumeric, kCellText, kCellBinary};
    DatabaseTable::Row row;
    row.rowID = 7;
    row.cells.resize(3);
    row.cells[0].SetNumeric(2.5);
    row.cells[1].SetText("salon");
    const uint8_t bytes[3] = {1, 2, 3};
    row.cells[2].SetBinary(bytes, 3);
    table.rows.push_back(row);
    BitStream out;
    EncodeResultTable(table, out);
    const std::vector<uint8_t> encoded(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
    ASSERT_EQ(encoded[0], kIDDatabaseQueryReply);
    DatabaseTable back;
    ASSERT_TRUE(DecodeResultTable(encoded.data() + 1, static_cast<uint32_t>(encoded.size() - 1), back));
    ASSERT_EQ(back.rows.size(), 1u);
    EXPECT_EQ(back.rows[0].rowID, 7u);
    EXPECT_EQ(back.rows[0].cells[0].numeric, 2.5);
    EXPECT_EQ(back.rows[0].cells[1].text, "salon");
    EXPECT_EQ(back.rows[0].cells[2].binary, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(back.columnNames, table.columnNames);
    for (size_t cut = 1; cut < encoded.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(DecodeResultTable(encoded.data() + 1, static_cast<uint32_t>(encoded.size() - 1 - cut), back));
    }

    // A binary cell announcing more than the limit is refused before anything is reserved.
    BitStream huge;
    huge.Write<uint8_t>(0);
    huge.Write<uint32_t>(kMaxBinaryCellSize + 1);
    DatabaseCell cell;
    EXPECT_FALSE(ReadCell(huge, kCellBinary, cell));
}

TEST_F(PeerTest, PluginsSeePacketsFirstAndShutdownNotifies)
{
    struct Swallow : PeerPlugin
    {
        int updates = 0;
        bool OnReceive(Peer&, Packet& packet) override { return packet.data[0] == 201; }
        void Update(Peer&) override { ++updates; }
    } plugin;
    server.AttachPlugin(&plugin);
    ConnectClient();
    for (uint8_t id : {uint8_t(201), uint8_t(202)})
        ASSERT_TRUE(client.Send(&id, 1, kHighPriority, kReliableOrdered, 0, server.GetInternalID(), false));
    EXPECT_EQ(Next(server), std::vector<uint8_t>{202});
    EXPECT_GT(plugin.updates, 0);
    server.DetachPlugin(&plugin);

    server.Shutdown(300);
    EXPECT_FALSE(server.IsActive());
    EXPECT_EQ(Next(client), std::vector<uint8_t>{kIDDisconnectionNotification});
}

TEST_F(PeerTest, UnansweredConnectFailsAfterItsAttempts)
{
    Peer silent;
    ASSERT_TRUE(silent.Startup(0, 0));
    const uint16_t port = silent.GetInternalID().port;
    silent.Shutdown(0);
    ASSERT_TRUE(client.Connect("127.0.0.1", port, "", 0));
    EXPECT_EQ(Next(client, nullptr, 9000), std::vector<uint8_t>{kIDConnectionAttemptFailed});
    EXPECT_FALSE(client.Connect("not an address", port, "", 0));
}
} // namespace
