#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Platform/NetKit/NetKitTypes.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Networking/Ping.h"
#include "Runtime/Networking/Tests/NetworkingTestSupport.h"

namespace
{
// Opens, sends, and then hears nothing: the receive ends in the system's
// time-out.
class SilentSocket : public PingSocket
{
public:
    bool Open(const char*, int receiveTimeoutMs) override
    {
        // Kept for Receive, which has to block for as long as a real socket with this time-out
        // would.
        m_TimeoutMs = receiveTimeoutMs;
        return true;
    }
    bool Send(const uint8_t*, int) override { return true; }
    int Receive(uint8_t*, int) override
    {
        netkit::SleepMS(static_cast<uint32_t>(m_TimeoutMs));
        // -1 with EAGAIN is how a POSIX receive reports that its time-out ran out.
        errno = EAGAIN;
        return -1;
    }
    void Close() override {}

private:
    int m_TimeoutMs = 0;
};

// Hears its own request first, then a reply with another sequence number.
class EchoOfOthersSocket : public SilentSocket
{
public:
    int Receive(uint8_t* buffer, int capacity) override
    {
        uint8_t packet[64];
        BuildEchoRequest(packet);
        // Only the second call alters the packet, to type 0 (echo reply) and another sequence
        // number. The first call and those from the third on return the plain request.
        if (m_Calls++ == 1)
        {
            packet[0] = 0;
            packet[7] = 9;
        }
        std::memcpy(buffer, packet, static_cast<size_t>(capacity < 64 ? capacity : 64));
        // Something arrives every 5 ms, so the socket's own time-out never comes into play and the
        // ping has to end by its own limit. The pause also holds the loop to about 200 packets a
        // second.
        netkit::SleepMS(5);
        return 64;
    }

private:
    int m_Calls = 0;
};

// Changes a single step and takes the others from SilentSocket, so a test knows which step failed.
class FailingSocket : public SilentSocket
{
public:
    bool Open(const char*, int) override { return false; }
};

class UnsentSocket : public SilentSocket
{
public:
    bool Send(const uint8_t*, int) override { return false; }
};

// Receives a datagram with nothing in it.
class EmptySocket : public SilentSocket
{
public:
    int Receive(uint8_t*, int) override { return 0; }
};

bool SystemPingSocketOpens(std::string& why)
{
    std::unique_ptr<PingSocket> socket = CreateSystemPingSocket();
    // The error text is caught so that it can go into the skip message instead of the test's
    // output.
    testing::internal::CaptureStderr();
    const bool opened = socket->Open("127.0.0.1", 1000);
    why = testing::internal::GetCapturedStderr();
    socket->Close();
    return opened;
}

class PingTest : public NetworkingTest
{
protected:
    void TearDown() override
    {
        SetPingSocketFactory(nullptr);
        NetworkingTest::TearDown();
    }
    // Queues a ping on the manager and pumps until it is done.
    PingTime* RunPing(NetworkManager* manager, const char* ip, int timeoutMs = 4000)
    {
        // The caller gets the record with its first reference and must release it. It is returned
        // after the time-out too, so callers check IsDone themselves.
        PingTime* record = new PingTime(ip);
        manager->QueuePing(record);
        PumpUntil([&] { return record->IsDone(); }, timeoutMs);
        return record;
    }
};

TEST_F(PingTest, EchoRequestCarriesItsChecksum)
{
    uint8_t packet[64];
    BuildEchoRequest(packet);
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[63], 'X');
    // The checksum over a packet holding its own checksum is 0.
    EXPECT_EQ(InternetChecksum(packet, 64), 0);
    // Type 8 is an echo request and 0 its reply. The checksum is left as it was, so the match is
    // shown not to depend on it.
    packet[0] = 0;
    EXPECT_TRUE(IsEchoReplyToRequest(packet, 64));
    // Byte 7 is the low byte of the sequence number, so the packet now answers some other request.
    packet[7] = 1;
    EXPECT_FALSE(IsEchoReplyToRequest(packet, 64));
}

TEST_F(PingTest, PingToLoopbackAnswers)
{
    std::string why;
    if (!SystemPingSocketOpens(why))
        GTEST_SKIP() << "no ICMP socket can be opened here (neither the ping group nor raw sockets): " << why;
    NetworkManager* manager = MakeManager(0);
    PingTime* record = RunPing(manager, "127.0.0.1");
    EXPECT_TRUE(record->IsDone());
    // A loopback answer can take less than a millisecond, so 0 is a valid time; -1 means there was
    // none.
    EXPECT_GE(record->GetTime(), 0);
    record->Release();
}

// A receive time-out is reported and ends the ping done with -1; so does a
// second of replies to other requests.
TEST_F(PingTest, PingsThatGetNoAnswerEndAfterASecond)
{
    struct Case
    {
        const char* name;
        PingSocketFactory factory;
    };
    // Two ways to the same end: the first runs into the socket's time-out, the second keeps
    // receiving until the second is over.
    const Case cases[] = {
        {"silent", [] { return std::unique_ptr<PingSocket>(new SilentSocket()); }},
        {"other echoes", [] { return std::unique_ptr<PingSocket>(new EchoOfOthersSocket()); }},
    };
    NetworkManager* manager = MakeManager(0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetPingSocketFactory(c.factory);
        testing::internal::CaptureStderr();
        const uint64_t start = netkit::GetTimeMS();
        PingTime* record = RunPing(manager, "127.0.0.1");
        const uint64_t took = netkit::GetTimeMS() - start;
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(record->IsDone());
        EXPECT_EQ(record->GetTime(), -1);
        EXPECT_NE(reported.find("Ping: Error receiving ICMP packet response. Possibly a timeout."), std::string::npos) << reported;
        // The lower bound shows that the ping really waited, and the upper one leaves a slow
        // machine some room.
        EXPECT_GE(took, 900u);
        EXPECT_LT(took, 2500u);
        record->Release();
    }
}

// Failures before anything is received leave the record not done, time -1.
TEST_F(PingTest, PingsThatFailBeforeAReceiveStayNotDone)
{
    struct Case
    {
        const char* name;
        const char* ip;
        PingSocketFactory factory;
        const char* reported; // on the error stream, or null
        const char* logged;   // on the console, or null
    };
    // In the order in which a ping can fail: no address, no socket, nothing sent, nothing
    // received.
    const Case cases[] = {
        {"no address", "", nullptr, nullptr, "No IP present in PingTime structure."},
        {"socket fails", "127.0.0.1", [] { return std::unique_ptr<PingSocket>(new FailingSocket()); }, nullptr, nullptr},
        {"send fails", "127.0.0.1", [] { return std::unique_ptr<PingSocket>(new UnsentSocket()); }, "Ping: Error sending ICMP packet", nullptr},
        {"nothing received", "127.0.0.1", [] { return std::unique_ptr<PingSocket>(new EmptySocket()); }, nullptr, "Ping: Nothing to receive"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetPingSocketFactory(c.factory);
        PingTime* record = new PingTime(c.ip);
        record->SetResult(5, true); // a previous result, which the run clears
        // Without the extra reference the record could be gone before the checks below; the
        // Release at the end gives back the test's own.
        record->Retain();           // the worker releases one reference
        LogCapture log;
        testing::internal::CaptureStderr();
        // Called directly, because these records never become done and RunPing would wait out its
        // full time-out on each.
        PingWorker(record);
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(record->IsDone());
        EXPECT_EQ(record->GetTime(), -1);
        if (c.reported != nullptr)
        {
            EXPECT_NE(reported.find(c.reported), std::string::npos) << reported;
        }
        const std::string console = log.GetConsoleText().c_str();
        if (c.logged != nullptr)
        {
            EXPECT_NE(console.find(c.logged), std::string::npos) << console;
        }
        // This matters most for the empty datagram: a receive of 0 bytes must not be reported like
        // the -1 of a time-out.
        EXPECT_EQ(reported.find("Possibly a timeout"), std::string::npos);
        record->Release();
    }
}

TEST_F(PingTest, LocalAddressesLeaveLoopbackOut)
{
    char slots[10][16];
    const int count = GetInternalAddresses(slots);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, 10);
    for (int i = 0; i < count; ++i)
    {
        EXPECT_STRNE(slots[i], "127.0.0.1");
        EXPECT_NE(slots[i][0], '\0');
        // The slots are sent and compared as bytes: nothing after the text.
        for (size_t b = std::strlen(slots[i]); b < sizeof(slots[i]); ++b)
            EXPECT_EQ(slots[i][b], '\0') << "slot " << i << " byte " << b;
    }
    for (int i = count; i < 10; ++i)
        EXPECT_EQ(slots[i][0], '\0');

    // For a loopback target the system picks loopback as the source address too, which gives a
    // result known in advance on any machine.
    SetLocalIPProbeAddress("127.0.0.1");
    EXPECT_EQ(GetLocalIP(), "127.0.0.1");
    // No route: the first interface address, or none.
    SetLocalIPProbeAddress("not an address");
    testing::internal::CaptureStderr();
    const core_string fallback = GetLocalIP();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("GetLocalIP: Error during connect"), std::string::npos);
    EXPECT_EQ(fallback, count > 0 ? core_string(slots[0]) : core_string("0.0.0.0"));
    // The probe address outlasts the test, so the unusable text must not stay behind for later
    // callers of GetLocalIP.
    SetLocalIPProbeAddress("198.51.100.1");
}
} // namespace
