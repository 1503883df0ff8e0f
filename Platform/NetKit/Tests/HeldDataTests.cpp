// What connections may make the network library hold before the kit sees a
// message: raw clients of the library's own, over loopback, leave messages
// unfinished (all but their last fragment) or never say the kit's hello.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/Tests/HandmadeKitPeer.h"
#include "Platform/NetKit/Tests/KitLogLines.h"
#include "Platform/NetKit/TextCoder.h"

using namespace netkit;
using kit_test_peers::BaseLogLines;
using kit_test_peers::CountContaining;
using kit_test_peers::HandmadeKitPeer;

// Named: the unity build compiles this file with the module's other tests.
namespace kit_held_tests
{
// Just under the message bound: two of them fit one connection's share of
// the library, so the other side still answers the pings between fragments.
constexpr uint32_t kUnfinishedBytes = kMaxMessageBytes - 16;
// The largest hello the kit's client writes: identifier, protocol, GUID and
// a password of kMaxTextLength - 1 bytes behind its 16-bit count.
constexpr uint32_t kLargestHelloBytes = 1 + 4 + 8 + 2 + kMaxTextLength - 1;

// The process's resident memory, as /proc/self/statm gives it.
size_t ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The first identifiers of what the peer hands out, by sender.
struct Taken
{
    std::vector<std::pair<SystemAddress, uint8_t>> notices;
    size_t wholeMessages = 0; // application messages of kMaxMessageBytes
};

void TakeAll(Peer& peer, Taken& taken)
{
    while (Packet* packet = peer.Receive())
    {
        if (packet->notice)
            taken.notices.emplace_back(packet->systemAddress, packet->data[0]);
        else if (packet->length == kMaxMessageBytes && packet->data[0] == 200)
            ++taken.wholeMessages;
        peer.DeallocatePacket(packet);
    }
}

size_t CountNotices(const Taken& taken, uint8_t identifier)
{
    return size_t(std::count_if(taken.notices.begin(), taken.notices.end(),
                                [identifier](const auto& notice) { return notice.second == identifier; }));
}

// Incoming connections the kit never accepted are dropped: one that sent
// more than a hello before it at once, a silent one, or one whose library
// holds no more than a hello, at the stated time and not before. The kit
// counts none of them, and a client whose hello is the largest there is
// (fragmented, like the data of the last case) is accepted meanwhile and
// stays. The first ones, dropped one after another, reuse one slot: what
// the library held for the last leaves no trace on the next.
TEST(KitHeldDataTest, IncomingConnectionsWithoutAnAcceptedHelloAreDroppedInTime)
{
    struct Case
    {
        const char* name;
        uint32_t unfinishedBytes; // of a message sent before any hello; 0 sends nothing
        bool atOnce;
    };
    const Case cases[] = {
        {"an unfinished message of the bound before the hello", kUnfinishedBytes, true},
        {"a byte more than a hello before the hello", kLargestHelloBytes + 1, true},
        {"silent", 0, false},
        {"a hello's worth before the hello", kLargestHelloBytes, false},
    };
    constexpr size_t kEach = 3;
    BaseLogLines log;
    Peer owner;
    // Fewer accepted connections than clients: the library's spare slots hold the rest.
    ASSERT_TRUE(owner.Startup(2, 0));
    const std::string password(kMaxTextLength - 1, 'p');
    owner.SetIncomingPassword(password.c_str(), static_cast<int>(password.size()));

    std::vector<std::unique_ptr<HandmadeKitPeer>> clients;
    for (const Case& c : cases)
        for (size_t i = 0; i < kEach; ++i)
        {
            clients.push_back(std::make_unique<HandmadeKitPeer>());
            clients.back()->Open(owner.GetInternalID());
            ASSERT_FALSE(HasFatalFailure()) << c.name;
            if (c.unfinishedBytes == 0)
                continue;
            // A ping answered first: the kit's side has connected, so the library takes the fragments.
            ASSERT_TRUE(clients.back()->Settle()) << c.name;
            // Answered again after the fragments while the connection stays.
            EXPECT_EQ(clients.back()->SendUnfinished(c.unfinishedBytes, 1), !c.atOnce) << c.name;
        }
    Peer kitClient;
    ASSERT_TRUE(kitClient.Startup(0, 0));
    ASSERT_TRUE(kitClient.Connect("127.0.0.1", owner.GetInternalID().port, password.c_str(),
                                  static_cast<int>(password.size())));

    // The raw clients keep servicing, so the library's own time-out cannot be what drops them.
    Taken byOwner, byClient;
    uint32_t mostCounted = 0;
    const uint64_t end = GetTimeMS() + kHelloTimeoutMilliseconds + 10000;
    const auto allDropped = [&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& client) { return client->Disconnected(); });
    };
    while (!allDropped() && GetTimeMS() < end)
    {
        for (const auto& client : clients)
            client->Pump();
        TakeAll(owner, byOwner);
        TakeAll(kitClient, byClient);
        mostCounted = std::max(mostCounted, owner.GetConnectionCount());
    }
    TakeAll(owner, byOwner);
    TakeAll(kitClient, byClient);

    size_t index = 0;
    for (const Case& c : cases)
        for (size_t i = 0; i < kEach; ++i, ++index)
        {
            SCOPED_TRACE(c.name);
            const HandmadeKitPeer& client = *clients[index];
            ASSERT_TRUE(client.Disconnected());
            const uint64_t took = client.DisconnectedAt() - client.OpenedAt();
            if (c.atOnce)
                EXPECT_LT(took, kHelloTimeoutMilliseconds / 2);
            else
            {
                // The kit's time starts once its side connected, after this side did.
                EXPECT_GE(took + 1000, kHelloTimeoutMilliseconds) << "dropped before its time";
                EXPECT_LE(took, kHelloTimeoutMilliseconds + 5000);
            }
        }
    EXPECT_EQ(byClient.notices.size(), 1u);
    EXPECT_EQ(CountNotices(byClient, kIDConnectionRequestAccepted), 1u);
    EXPECT_EQ(byOwner.notices.size(), 1u) << "the dropped connections were never the owner's";
    EXPECT_EQ(CountNotices(byOwner, kIDNewIncomingConnection), 1u);
    EXPECT_EQ(mostCounted, 1u);
    EXPECT_EQ(owner.GetConnectionCount(), 1u) << "the accepted client stays past the time";

    const std::vector<std::string> lines = log.TakeAtLeast(clients.size());
    EXPECT_EQ(lines.size(), clients.size());
    EXPECT_EQ(CountContaining(lines, "dropped: no hello was accepted within 5000 ms"), 2 * kEach);
    EXPECT_EQ(CountContaining(lines, "before it was accepted (a hello is at most 4110)"), 2 * kEach);
    kitClient.Shutdown(0);
}

// Connections that said the hello and leave messages unfinished make the
// library hold no more than its bound for the whole host: past it the
// connection holding the most is closed (20 on both sides), so as many as
// fit stay, and a client's whole message of the largest size still arrives,
// in time comparable to a quiet host's.
TEST(KitHeldDataTest, UnfinishedMessagesOfAllConnectionsStayWithinTheLibrarysBound)
{
    constexpr size_t kAttackers = 32;
    // Attackers with two unfinished messages each that fit the bound.
    constexpr size_t kKept = kMaxLibraryWaitingBytesPerPeer / (2 * size_t(kUnfinishedBytes));
    static_assert(kKept >= 2 && kKept < kAttackers, "the bound keeps some and closes most");
    BaseLogLines log;
    Peer owner;
    ASSERT_TRUE(owner.Startup(kAttackers + 1, 0));
    HandmadeKitPeer sender;
    sender.Connect(owner.GetInternalID());
    std::vector<std::unique_ptr<HandmadeKitPeer>> attackers;
    for (size_t i = 0; i < kAttackers; ++i)
    {
        attackers.push_back(std::make_unique<HandmadeKitPeer>());
        attackers.back()->Connect(owner.GetInternalID());
        ASSERT_FALSE(HasFatalFailure());
    }
    Taken taken;
    // Every connection keeps servicing between the others' turns, so none
    // meets the library's own time-out.
    const auto pumpAll = [&] {
        sender.Pump();
        for (const auto& attacker : attackers)
            attacker->Poll();
    };
    // Sends a whole message of the largest size; how long until the owner had it, or -1.
    std::vector<uint8_t> whole(kMaxMessageBytes, 7);
    whole[0] = 200;
    const auto deliverWhole = [&]() -> int64_t {
        const size_t before = taken.wholeMessages;
        const uint64_t start = GetTimeMS();
        sender.SendApp(whole);
        while (GetTimeMS() < start + 30000)
        {
            pumpAll();
            TakeAll(owner, taken);
            if (taken.wholeMessages > before)
                return int64_t(GetTimeMS() - start);
        }
        return -1;
    };
    // Which attackers the kit still answers.
    const auto answering = [&] {
        size_t count = 0;
        for (const auto& attacker : attackers)
            count += attacker->Settle() ? 1 : 0;
        return count;
    };

    const int64_t quiet = deliverWhole();
    ASSERT_GE(quiet, 0) << "a message of the largest size arrives";
    TakeAll(owner, taken);
    ASSERT_EQ(CountNotices(taken, kIDNewIncomingConnection), kAttackers + 1);

    // Answered: the sender has heard that its message arrived, and let it go.
    ASSERT_TRUE(sender.Settle());
    const size_t residentBefore = ResidentBytes();
    size_t residentPeak = residentBefore;
    for (const auto& attacker : attackers)
        for (int message = 0; message < 2; ++message)
        {
            // Answered rounds: every fragment was read when the call returns.
            EXPECT_TRUE(attacker->SendUnfinished(kUnfinishedBytes, 32)) << "the newest is never the largest";
            residentPeak = std::max(residentPeak, ResidentBytes());
            pumpAll();
        }
    EXPECT_EQ(answering(), kKept);

    const int64_t atBound = deliverWhole();
    ASSERT_GE(atBound, 0) << "a message of the largest size arrives at a host at its bound";
    EXPECT_LT(atBound, 10 * quiet + 2000);
    EXPECT_EQ(answering(), kKept - 1) << "the largest attacker made room for it";

    TakeAll(owner, taken);
    const size_t closed = kAttackers - (kKept - 1);
    EXPECT_EQ(CountNotices(taken, kIDConnectionLost), closed);
    EXPECT_EQ(owner.GetConnectionCount(), kKept);
    const std::vector<std::string> lines = log.TakeAtLeast(closed);
    EXPECT_EQ(lines.size(), closed);
    EXPECT_EQ(CountContaining(lines, "closed: the network library held"), closed);
    EXPECT_EQ(CountContaining(lines, "past the bound of 33554432 bytes"), closed);
#if defined(VELMO_SANITIZE)
    // The address sanitizer keeps freed memory aside for a while, so the
    // resident size counts what the closed connections held.
    (void)residentPeak;
#else
    // While attacked: the library's bound and the kit's queue's, what the
    // whole host may hold (the allocator keeps some of what was freed).
    EXPECT_LE(residentPeak - residentBefore, kMaxLibraryWaitingBytesPerPeer + kMaxWaitingBytesPerPeer)
        << "resident before " << residentBefore << ", at most " << residentPeak;
#endif
}
} // namespace kit_held_tests
