// The network-message fuzz target's inputs, replayed in every build: the
// findings in seeds/ and the session seeds hold every invariant and end where
// their messages lead; cut and byte-flipped copies hold the invariants too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "Runtime/Networking/NetworkManager.h"
#include "fuzz/Networking/NetworkMessageFuzzHarness.h"

namespace
{
// The object model ends with the process's tests.
class NetworkFuzzEnd : public testing::Environment
{
public:
    void TearDown() override { EndNetworkMessageFuzzing(); }
};
testing::Environment* const g_End = testing::AddGlobalTestEnvironment(new NetworkFuzzEnd);

std::vector<uint8_t> ReadSeed(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::map<std::string, std::vector<uint8_t>> Findings()
{
    std::map<std::string, std::vector<uint8_t>> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(NETWORK_FUZZ_SEEDS))
        seeds[entry.path().filename().string()] = ReadSeed(entry.path());
    return seeds;
}

struct Expected
{
    int peerType;
    int players;
    size_t hosts;
};

void ExpectOutcome(const NetworkFuzzOutcome& outcome, const Expected& expected)
{
    EXPECT_EQ(outcome.violation, "");
    EXPECT_EQ(outcome.peerType, expected.peerType);
    EXPECT_EQ(outcome.players, expected.players);
    EXPECT_EQ(outcome.hosts, expected.hosts);
}

// Cut copies and copies with one byte changed, spread over the input.
void ExpectDamagedCopiesHold(const std::vector<uint8_t>& seed)
{
    const size_t step = 1 + seed.size() / 12;
    for (size_t at = 0; at < seed.size(); at += step)
    {
        SCOPED_TRACE(at);
        EXPECT_EQ(RunNetworkMessages(seed.data(), at).violation, "");
        std::vector<uint8_t> flipped = seed;
        flipped[at] ^= static_cast<uint8_t>(0x5A + at);
        EXPECT_EQ(RunNetworkMessages(flipped.data(), flipped.size()).violation, "");
    }
}

TEST(NetworkMessageFuzzReplay, FindingsEndWhereTheirMessagesLead)
{
    // A server with its two players in every one: init replies from a player
    // leave it a server, and the host lists' only rows are malformed.
    const std::map<std::string, Expected> expected = {
        {"net-hostlist-columnname-amplification.bin", {kServer, 2, 0}},
        {"net-hostlist-empty-binary-cell-memcpy-null.bin", {kServer, 2, 0}},
        {"net-initreply-batchsize-oom.bin", {kServer, 2, 0}},
        {"net-initreply-server-takeover.bin", {kServer, 2, 0}},
        {"net-masterserver-hostlist-nan.bin", {kServer, 2, 0}},
    };
    const std::map<std::string, std::vector<uint8_t>> seeds = Findings();
    ASSERT_EQ(seeds.size(), expected.size());
    for (const auto& [name, bytes] : seeds)
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(expected.count(name), 1u);
        ExpectOutcome(RunNetworkMessages(bytes.data(), bytes.size()), expected.at(name));
        ExpectDamagedCopiesHold(bytes);
    }
}

TEST(NetworkMessageFuzzReplay, SessionSeedsEndWhereTheirMessagesLead)
{
    const std::vector<std::vector<uint8_t>> seeds = MakeNetworkMessageSeeds();
    // The server: the second player leaves, the unlisted peer joins. Through
    // the proxy: a relayed player joins and leaves. The client: its server
    // leaves after the master's host list came.
    const Expected expected[] = {{kServer, 2, 0}, {kServer, 2, 0}, {kDisconnected, 0, 1}};
    ASSERT_EQ(seeds.size(), std::size(expected));
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        SCOPED_TRACE(i);
        const NetworkFuzzOutcome outcome = RunNetworkMessages(seeds[i].data(), seeds[i].size());
        ExpectOutcome(outcome, expected[i]);
        EXPECT_EQ(outcome.client, i == 2);
        ExpectDamagedCopiesHold(seeds[i]);
    }
}
} // namespace
