// The analytics client against a loopback server and its outbox, the
// attribution client's install record and answer, the crash log's bound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Platform/Analytics/Analytics.h"
#include "Platform/UIKit/NSJSONSerialization.h"
#include "Platform/UIKit/NSUserDefaults.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"

namespace
{
class AnalyticsTest : public testing::Test
{
protected:
    // The process id in the folder name keeps test runs side by side apart, and leftovers of an
    // earlier run are removed. The defaults file lies in the same folder, so a new distinct id is
    // written there and each test starts without one.
    void SetUp() override
    {
        m_Folder = std::filesystem::temp_directory_path() / ("AnalyticsTest." + std::to_string(getpid()));
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
        NSUserDefaults::ResetStandardUserDefaults();
        NSUserDefaults::SetStandardFilePath((m_Folder / "defaults.plist").string());
        UIApplication::SharedApplication().Reset();
    }
    void TearDown() override
    {
        UIApplication::SharedApplication().Reset();
        NSUserDefaults::ResetStandardUserDefaults();
        std::filesystem::remove_all(m_Folder);
    }

    // Runs the main run loop's queued work until the condition holds (at most 10 s).
    template<typename Condition>
    bool RunUntil(Condition condition)
    {
        // Measured on the steady clock, since the application's own clock moves by AdvanceClock in
        // these tests and could not end a hang.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            // Completions are posted to the main run loop, so nothing finishes unless this thread
            // runs that loop; the short sleep leaves the worker thread time to deliver.
            UIApplication::SharedApplication().RunQueuedWork();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // A file that does not exist gives no lines, so a missing outbox shows up as a wrong count.
    static std::vector<std::string> Lines(const std::filesystem::path& path)
    {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static PlatformObjectRef Parse(const std::string& text)
    {
        return NSJSONSerialization::JSONObjectWithData(text.data(), text.size(), false);
    }

    std::filesystem::path m_Folder;
};

// Three events are refused with 503, then go out again together with a fourth. The interval of 0
// leaves the two Flush calls as the test's triggers for a post.
TEST_F(AnalyticsTest, SuperPropertiesReachEveryLaterEventAndARefusedPostKeepsTheEvents)
{
    bool refuse = true;
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([&](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        if (refuse)
            exchange.Respond(503, "Service Unavailable", {}, "busy");
        else
            exchange.Respond(200, "1");
    }));
    AnalyticsClientOptions options;
    options.token = "token-1";
    options.serverURL = server.Url("/track");
    options.flushIntervalSeconds = 0;
    AnalyticsClient client(options);

    client.Track("Before");
    client.RegisterSuperProperties(*PlatformDictionaryWithTextKeys({{"[Adjust]-Network", PlatformString("Organic")}}));
    client.Track("First", PlatformDictionaryWithTextKeys({{"level", PlatformInteger(2)}}));
    client.Track("Second", PlatformDictionaryWithTextKeys({{"[Adjust]-Network", PlatformString("own value wins")}}));
    client.Flush();
    ASSERT_TRUE(RunUntil([&] { return !client.IsPosting(); }));
    EXPECT_EQ(client.QueuedEventCount(), 3u) << "a refused post keeps its events";

    // Changed while no post is running, so the server's handler does not read the flag at the same
    // moment.
    refuse = false;
    client.Track("Third");
    client.Flush();
    ASSERT_TRUE(RunUntil([&] { return !client.IsPosting(); }));
    EXPECT_EQ(client.QueuedEventCount(), 0u);

    const std::vector<LoopbackHttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    // The first body is an array of three events. Without its closing bracket it must be the exact
    // start of the second body, which goes on with a comma and the fourth event.
    EXPECT_EQ(requests[1].body.substr(0, requests[0].body.size() - 1), requests[0].body.substr(0, requests[0].body.size() - 1))
        << "the retry resends the kept events first";
    const PlatformObjectRef events = Parse(requests[1].body);
    ASSERT_TRUE(events);
    ASSERT_EQ(events->elements.size(), 4u);
    // One entry per event in the order tracked: "Before" precedes the registration and has no
    // network, "Second" brings its own value, and "Third" shows that this value did not overwrite
    // the registered one.
    const char* expectedNetwork[] = {nullptr, "Organic", "own value wins", "Organic"};
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const PlatformObjectRef properties = events->elements[i]->ObjectForKey("properties");
        ASSERT_TRUE(properties);
        EXPECT_EQ(properties->ObjectForKey("token")->text, "token-1");
        EXPECT_EQ(properties->ObjectForKey("distinct_id")->text, client.DistinctId());
        const PlatformObjectRef network = properties->ObjectForKey("[Adjust]-Network");
        EXPECT_EQ(network ? network->text : "<none>", expectedNetwork[i] != nullptr ? expectedNetwork[i] : "<none>");
    }
    EXPECT_EQ(PlatformNumberInteger(*events->elements[1]->ObjectForKey("properties")->ObjectForKey("level")), 2);
}

TEST_F(AnalyticsTest, AnUnreachableServerKeepsTheEventsForTheNextPost)
{
    uint16_t port = 0;
    // The port stays reserved until the close at the end, so no other program can start to answer
    // on it during the test.
    const int refusing = ReserveRefusingLoopbackPort(port);
    ASSERT_GE(refusing, 0);
    AnalyticsClientOptions options;
    options.serverURL = "http://127.0.0.1:" + std::to_string(port) + "/track";
    options.flushIntervalSeconds = 0;
    AnalyticsClient client(options);
    client.Track("Kept");
    client.Flush();
    // Certain even if the connection has already been refused, because the completion waits for
    // the run loop and this thread has not run it yet.
    EXPECT_TRUE(client.IsPosting());
    client.Flush(); // one post at a time
    ASSERT_TRUE(RunUntil([&] { return !client.IsPosting(); }));
    EXPECT_EQ(client.QueuedEventCount(), 1u);
    close(refusing);
}

// The timer is armed in the constructor at time 0. The steps 2.5 and 12 make 14.5 s, just short of
// the interval of 15; one more second makes 15.5 and fires it.
TEST_F(AnalyticsTest, WithoutAnAddressEventsGoToTheOutboxOnTheClockAndOnResigning)
{
    AnalyticsClientOptions options;
    options.token = "t";
    options.outboxPath = (m_Folder / "outbox" / "analytics.jsonl").string();
    options.flushIntervalSeconds = 15;
    AnalyticsClient client(options);
    UIApplication& application = UIApplication::SharedApplication();
    client.TimeEvent("Level");
    application.AdvanceClock(2.5);
    client.Track("Level");
    client.Track("Untimed");
    application.AdvanceClock(12);
    EXPECT_FALSE(std::filesystem::exists(options.outboxPath)) << "not yet 15 s";
    application.AdvanceClock(1);
    std::vector<std::string> lines = Lines(options.outboxPath);
    ASSERT_EQ(lines.size(), 2u);
    const PlatformObjectRef timed = Parse(lines[0]);
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->ObjectForKey("event")->text, "Level");
    EXPECT_DOUBLE_EQ(PlatformNumberDouble(*timed->ObjectForKey("properties")->ObjectForKey("$duration")), 2.5);
    // The second event was never timed, so the duration of the first must not reach it.
    EXPECT_FALSE(Parse(lines[1])->ObjectForKey("properties")->ObjectForKey("$duration"));

    // The next timer is about 15 s away and the clock stands still here, so the third line can
    // come only from the resign notification.
    client.Track("On resign");
    application.ResignActive();
    lines = Lines(options.outboxPath);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("\"On resign\""), std::string::npos);
    EXPECT_EQ(client.QueuedEventCount(), 0u);
}

TEST_F(AnalyticsTest, WithoutAnOutboxOrWithAnUnwritableOneTheEventsWait)
{
    AnalyticsClientOptions options;
    options.flushIntervalSeconds = 0;
    AnalyticsClient nowhere(options);
    nowhere.Track("Kept");
    nowhere.Flush();
    EXPECT_EQ(nowhere.QueuedEventCount(), 1u) << "no folder to write to";

    std::filesystem::create_directories(m_Folder / "blocked");
    // The outbox path names an existing folder, so opening it for appending fails. The first
    // failed line ends Flush's loop, which keeps both events in their order.
    options.outboxPath = (m_Folder / "blocked").string(); // a folder: no file can be opened there
    AnalyticsClient blocked(options);
    blocked.Track("First");
    blocked.Track("Second");
    blocked.Flush();
    EXPECT_EQ(blocked.QueuedEventCount(), 2u);
}

TEST_F(AnalyticsTest, QueueAndOutboxAreBoundedAndTheDistinctIdIsKept)
{
    AnalyticsClientOptions options;
    options.outboxPath = (m_Folder / "analytics.jsonl").string();
    options.flushIntervalSeconds = 0;
    options.maxQueuedEvents = 3;
    options.maxOutboxBytes = 600;
    std::string firstId;
    {
        AnalyticsClient client(options);
        firstId = client.DistinctId();
        EXPECT_FALSE(firstId.empty());
        // Five events into a queue of three: E0 and E1 are dropped, which gives the count of 2 and
        // leaves E2 at the front.
        for (int i = 0; i < 5; ++i)
            client.Track("E" + std::to_string(i));
        EXPECT_EQ(client.QueuedEventCount(), 3u);
        EXPECT_EQ(client.DroppedEventCount(), 2u);
        EXPECT_EQ(client.QueuedEvents().front()->ObjectForKey("event")->text, "E2") << "the oldest go first";
        // The three events of the first round push out E2 to E4, so each flush writes three lines,
        // twelve in all. At more than 100 bytes a line they pass 600 together, and the outbox has
        // to move aside at least once.
        for (int round = 0; round < 4; ++round)
        {
            for (int i = 0; i < 3; ++i)
                client.Track("Round" + std::to_string(round));
            client.Flush();
        }
        EXPECT_LE(std::filesystem::file_size(options.outboxPath), 600u);
        EXPECT_TRUE(std::filesystem::exists(options.outboxPath + ".1"));
        client.Identify("chosen id");
    }
    // Drops the defaults held in memory and names the file again, so the id the second client
    // finds must have been written to disk by Identify.
    NSUserDefaults::ResetStandardUserDefaults();
    NSUserDefaults::SetStandardFilePath((m_Folder / "defaults.plist").string());
    AnalyticsClient again(options);
    EXPECT_EQ(again.DistinctId(), "chosen id") << "kept in the user defaults file";
}

// The client is one object for the whole process, so the test resets it before use and again at
// the end; without that, an earlier Start would make this one answer false.
TEST_F(AnalyticsTest, AttributionPostsTheInstallRecordAndHandsTheAnswerToItsDelegateOnTheMainThread)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        exchange.Respond(200, R"({"network":"Search","campaign":"Spring","creative":7})");
    }));
    AttributionClient& attribution = AttributionClient::Shared();
    attribution.Reset();
    std::vector<AttributionRecord> records;
    const std::thread::id mainThread = std::this_thread::get_id();
    bool onMainThread = true;
    attribution.SetDelegate([&](const AttributionRecord& record) {
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
        records.push_back(record);
    });
    // The refusal does not count as a start, which is why the call with a token below can still
    // succeed.
    EXPECT_FALSE(attribution.Start(AttributionConfig{"", "production"})) << "no token: refused";
    attribution.SetServerURL(server.Url("/install"));
    ASSERT_TRUE(attribution.Start(AttributionConfig{"app-token", "sandbox"}));
    EXPECT_FALSE(attribution.Start(AttributionConfig{"app-token", "sandbox"})) << "once per process";
    ASSERT_TRUE(RunUntil([&] { return !records.empty(); }));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(records[0].network, std::optional<std::string>("Search"));
    EXPECT_EQ(records[0].campaign, std::optional<std::string>("Spring"));
    EXPECT_FALSE(records[0].adgroup.has_value());
    EXPECT_FALSE(records[0].creative.has_value()) << "a number is no name";
    const PlatformObjectRef record = Parse(server.Requests().at(0).body);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->ObjectForKey("app_token")->text, "app-token");
    EXPECT_EQ(record->ObjectForKey("environment")->text, "sandbox");

    // Also lets go of the delegate, which holds references to this test's local variables.
    attribution.Reset();
    // An empty address set on purpose sends the record to the outbox whatever the Info.plist says.
    // That write happens inside Start, so the file can be read without running the loop.
    attribution.SetServerURL("");
    attribution.SetOutboxPath((m_Folder / "attribution.jsonl").string());
    ASSERT_TRUE(attribution.Start(AttributionConfig{"app-token", "production"}));
    const std::vector<std::string> lines = Lines(m_Folder / "attribution.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Parse(lines[0])->ObjectForKey("environment")->text, "production");
    attribution.Reset();
}

TEST_F(AnalyticsTest, TheCrashLogKeepsItsNewestLinesBelowTheBound)
{
    CrashReporter& reporter = CrashReporter::Shared();
    reporter.Reset();
    reporter.Log("before start");
    const std::string path = (m_Folder / "crash" / "log.txt").string();
    reporter.Start(path, 200);
    for (int i = 0; i < 40; ++i)
        reporter.Log("line " + std::to_string(i));
    const std::vector<std::string> lines = Lines(path);
    EXPECT_LE(std::filesystem::file_size(path), 200u);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "line 39");
    EXPECT_NE(lines.front(), "before start") << "the oldest went first";
    reporter.Reset();
    // Starting again on the same path appends to the log already there instead of emptying it.
    reporter.Start(path, 1000);
    reporter.Log("after restart");
    EXPECT_EQ(Lines(path).back(), "after restart");
    reporter.Reset();
}

// The old log holds about 2 MB. Start has no waiting lines to write and leaves it as it is, so the
// trim comes with the first Log call.
TEST_F(AnalyticsTest, ACrashLogFoundFarOverItsBoundKeepsOnlyItsNewestWholeLines)
{
    const std::filesystem::path path = m_Folder / "crash" / "log.txt";
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream old(path, std::ios::binary);
        for (int i = 0; i < 200000; ++i)
            old << "old " << i << '\n';
    }
    CrashReporter& reporter = CrashReporter::Shared();
    reporter.Reset();
    reporter.Start(path.string(), 300);
    reporter.Log("new");
    const std::vector<std::string> lines = Lines(path);
    // Half of the bound of 300, since a trim has just run. Of the last 151 bytes, "new" takes 4
    // and thirteen old lines of 11 bytes take 143; the other 4 belong to a cut line and are
    // removed, which leaves 147.
    EXPECT_LE(std::filesystem::file_size(path), 150u);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "new");
    EXPECT_EQ(lines[lines.size() - 2], "old 199999");
    // With those 14 lines, the first has to be 200000 - 13 = 199987, and the numbers run on
    // without a gap to 199999.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i], "old " + std::to_string(200000 - (lines.size() - 1) + i)) << "no cut line at the front";
    reporter.Reset();
}
}
