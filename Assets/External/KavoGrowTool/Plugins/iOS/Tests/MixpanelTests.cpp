// The plug-in's analytics over the analytics client: initialisation, the
// search-ads attribution request with its retries on the run loop's clock,
// the one-time report, and attribution changes from the launch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZAnalytics.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZMixpanel.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/Tests/PluginTestApp.h"
#include "Platform/Analytics/Analytics.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSNotificationCenter.h"
#include "Platform/UIKit/NSUserDefaults.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/iAd/iAd.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"

namespace
{
// Answers every request on a thread of its own with the next scripted answer.
class AnsweringADClient : public ADClient
{
public:
    // One scripted reply. A negative errorCode reaches the handler as a null error pointer, so
    // code 0 is a real error here and not a success.
    struct Answer
    {
        PlatformObjectRef details;
        int errorCode; // -1: no error
    };
    // Used up from the front, but the last entry stays: {0} answers each request with code 0,
    // while {0, 7} answers the first with 0 and all later ones with 7. With no entries a request
    // gets null details and code 0.
    std::vector<Answer> answers;
    // Appended on the thread that makes the request, before the answer thread starts.
    std::vector<double> requestTimes; // on the run loop's clock
    bool responds = true;

    // Destroying a std::thread that is still joinable ends the process, so the threads are joined
    // before the vector goes.
    ~AnsweringADClient() override { Join(); }
    bool RespondsToRequestAttributionDetails() const override { return responds; }
    void RequestAttributionDetails(AttributionHandler handler) override
    {
        requestTimes.push_back(UIApplication::SharedApplication().ClockSeconds());
        // A copy, not a reference: the erase below would leave a reference pointing at another
        // entry, and the thread needs a value that outlives this call.
        const Answer answer = answers.empty() ? Answer{nullptr, 0} : answers.front();
        if (answers.size() > 1)
            answers.erase(answers.begin());
        // The handler runs off the main thread, so whatever it does for the main thread has to be
        // handed over. Handler and answer are captured by value because this function has usually
        // returned by then.
        m_Threads.emplace_back([handler, answer] {
            // Lives on the answer thread's stack, so the pointer given to the handler is valid
            // during that call and not after it.
            const ADClientError error{answer.errorCode};
            handler(answer.details, answer.errorCode < 0 ? nullptr : &error);
        });
    }
    // Waits until each handler has returned. A handler that itself waited for the joining thread
    // would hang here.
    void Join()
    {
        for (std::thread& thread : m_Threads)
            thread.join();
        // Joining a thread twice throws, and Join runs from Pump, TearDown and the destructor, so
        // the finished threads are dropped.
        m_Threads.clear();
    }

private:
    std::vector<std::thread> m_Threads;
};

// The plug-in's debug lines on while in scope.
struct KZDebugScope
{
    KZDebugScope() { KZDebug::setEnabled(true); }
    // Switches the lines off whatever they were before, so an inner scope would end the output of
    // an outer one.
    ~KZDebugScope() { KZDebug::setEnabled(false); }
};

class MixpanelTest : public testing::Test
{
protected:
    void SetUp() override { ADClient::SetSharedClient(&m_AdClient); }
    void TearDown() override
    {
        // The answer threads end first, so no handler is still running when the shared client is
        // taken away and the fixture's members are destroyed.
        m_AdClient.Join();
        ADClient::SetSharedClient(nullptr);
    }

    // The answer threads end and their hand-over runs on this (the main) thread.
    void Pump()
    {
        // Joining comes first so that what the handlers queued is already there when the queue
        // runs. The other way round an answer could miss this turn and the tests would depend on
        // thread timing.
        m_AdClient.Join();
        UIApplication::SharedApplication().RunQueuedWork();
    }

    static PlatformObjectRef Dictionary(std::vector<std::pair<std::string, PlatformObjectRef>> entries)
    {
        return PlatformDictionaryWithTextKeys(std::move(entries));
    }

    // The properties of the one queued "iOS Search Ad Info Received", or null.
    static PlatformObjectRef SearchAdReport()
    {
        // The loop does not stop at a match, so with several reports queued the last one is
        // returned; the test with two dictionary versions relies on that. The client must exist
        // already, since SharedInstance() is null before initialisation.
        PlatformObjectRef found;
        for (const PlatformObjectRef& event : AnalyticsClient::SharedInstance()->QueuedEvents())
            if (event->ObjectForKey("event")->text == "iOS Search Ad Info Received")
                found = event->ObjectForKey("properties");
        return found;
    }

    static std::string Text(const PlatformObjectRef& dictionary, const char* key)
    {
        const PlatformObjectRef value = dictionary ? dictionary->ObjectForKey(key) : nullptr;
        return value && value->kind == PlatformObjectKind::String ? value->text : "<none>";
    }

    // The identifier and the name are what the report tests expect back as "App Id" and "App
    // Name".
    PluginTestApp m_App{"MixpanelTest", {{"CFBundleIdentifier", "com.example.salon"}, {"CFBundleName", "Salon"}}};
    // Refers into m_App, and members are initialised in the order of declaration, so m_App has to
    // stay above this line.
    const std::filesystem::path& m_Folder = m_App.Folder();
    AnsweringADClient m_AdClient;
};

TEST_F(MixpanelTest, NothingIsTrackedBeforeInitialisationAndASecondInitialisationAddsNothing)
{
    LogCapture log;
    KZDebugScope debug;
    KZMixpanel::trackEvent("Early");
    EXPECT_EQ(log.CountMessage("KavoGrowTool.Native -> Mixpanel is not initialized."), 1u);
    EXPECT_EQ(AnalyticsClient::SharedInstance(), nullptr);
    EXPECT_EQ(KZMixpanel::getDistinctID(), "");

    // Code 7 ends the request with neither a retry nor a failure callback, so no timer is left
    // running for the rest of the test.
    m_AdClient.answers = {{nullptr, 7}};
    KZMixpanel::initializeMixpanelWithToken("token");
    AnalyticsClient* client = AnalyticsClient::SharedInstance();
    ASSERT_NE(client, nullptr);
    KZMixpanel::initializeMixpanelWithToken("other token");
    EXPECT_EQ(AnalyticsClient::SharedInstance(), client);
    // The request is recorded during the initialising call itself, so the count can be checked
    // before any Pump.
    EXPECT_EQ(m_AdClient.requestTimes.size(), 1u) << "the attribution is asked for once";
    EXPECT_EQ(log.CountMessage("KavoGrowTool.Native -> Mixpanel is already initialized"), 1u);
    Pump();

    KZMixpanel::trackEvent("Tracked", Dictionary({{"k", PlatformString("v")}}));
    // An array is not a dictionary of properties, so it is refused with a log line and nothing is
    // registered.
    KZMixpanel::registerSuperProperties(PlatformArray({}));
    EXPECT_EQ(log.CountMessage("KavoGrowTool.Native -> Super properties are not in the valid json format"), 1u);
    // "Early" was dropped, the failed attribution request reported nothing and the refused super
    // properties queue nothing, which leaves "Tracked" as the one event.
    EXPECT_EQ(client->QueuedEventCount(), 1u);
    KZMixpanel::setDistinctID("someone");
    EXPECT_EQ(KZMixpanel::getDistinctID(), "someone");
}

// A script of error codes with what it must lead to: the times of the requests in run loop seconds
// and the number of failure callbacks.
struct RetryCase
{
    const char* name;
    std::vector<int> errorCodes; // one per request, the last repeats
    std::vector<double> requestTimes;
    size_t failures;
};

TEST_F(MixpanelTest, TheAttributionRequestRetriesOnCodeZeroFailsOnCodeOneAndEndsSilentlyOnOthers)
{
    // With 5 seconds between tries and 3 retries, code 0 makes 1 + 3 requests at 0, 5, 10 and 15
    // and then fails once. Code 1 fails without a retry. Code 7 stops without telling the caller,
    // even when it comes as the answer to a retry.
    const RetryCase cases[] = {
        {"code 0 four times", {0}, {0, 5, 10, 15}, 1},
        {"code 1", {1}, {0}, 1},
        {"code 7", {7}, {0}, 0},
        {"code 0 then 7", {0, 7}, {0, 5}, 0},
    };
    for (const RetryCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_AdClient.requestTimes.clear();
        m_AdClient.answers.clear();
        for (int code : c.errorCodes)
            m_AdClient.answers.push_back({nullptr, code});
        UIApplication& application = UIApplication::SharedApplication();
        // Each case expects its first request at 0 although the case before ran the clock on by 25
        // seconds, so the clock has to start again here.
        application.Reset();
        size_t failures = 0;
        // All scripted answers are errors, so the success callback must not run. FAIL() returns
        // from the function it stands in, which works in a lambda that returns void.
        KZMixpanel::requestSearchAdAttributionDetailsWithTimeBetweenRetries(5.0, 3, [](const PlatformObjectRef&) { FAIL(); },
                                                                            [&] { ++failures; });
        // 50 steps of half a second make 25 seconds. A fifth request would come at 20, so one
        // retry too many would be seen. Pumping before the clock moves lets the answer set its
        // timer at the very time of the request.
        for (int step = 0; step < 50; ++step)
        {
            Pump();
            application.AdvanceClock(0.5);
        }
        // The times are compared exactly. That works because steps of 0.5 add up without rounding
        // in a double.
        EXPECT_EQ(m_AdClient.requestTimes, c.requestTimes);
        EXPECT_EQ(failures, c.failures);
        EXPECT_EQ(application.PendingTimerCount(), 0u);
    }
}

TEST_F(MixpanelTest, WithoutTheClientOrItsRequestNothingIsAsked)
{
    LogCapture log;
    ADClient::SetSharedClient(nullptr);
    KZMixpanel::requestSearchAdAttributionDetailsWithTimeBetweenRetries(5, 3, nullptr, nullptr);
    EXPECT_EQ(log.CountMessage("ADClient Not Available"), 1u);
    // The other way to have no request: the client exists but says it does not know the call. It
    // gets a log line of its own, and requestTimes stays empty because the request is then not
    // made on it.
    m_AdClient.responds = false;
    ADClient::SetSharedClient(&m_AdClient);
    KZMixpanel::requestSearchAdAttributionDetailsWithTimeBetweenRetries(5, 3, nullptr, nullptr);
    EXPECT_EQ(log.CountMessage("iOS 10 ADClient call does not exist"), 1u);
    EXPECT_TRUE(m_AdClient.requestTimes.empty());
}

TEST_F(MixpanelTest, TheSearchAdReportIsSentOnceWithTheVersionAndTheAppsNames)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    // Code -1 means no error, so this is the success path. The key "Version3.1" is reported as
    // "3.1" without its prefix, and the entries of the inner dictionary become properties of the
    // event itself.
    m_AdClient.answers = {{Dictionary({{"Version3.1", Dictionary({{"iad-campaign-name", PlatformString("Spring")}})}}), -1}};
    KZMixpanel::initializeMixpanelWithToken("token");
    // This holds whether or not the answer thread has finished, because the report is made by
    // queued work that runs in Pump.
    EXPECT_EQ(SearchAdReport(), nullptr) << "the answer waits for the main run loop";
    Pump();
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    const PlatformObjectRef report = SearchAdReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(Text(report, "Attribution Dictionary Version"), "3.1");
    EXPECT_EQ(Text(report, "iad-campaign-name"), "Spring");
    EXPECT_EQ(Text(report, "App Id"), "com.example.salon");
    EXPECT_EQ(Text(report, "App Name"), "Salon");
    // This stored count is what makes the report a one-time one: it goes to 1 with the first
    // report.
    EXPECT_EQ(NSUserDefaults::StandardUserDefaults().ValueForKey("mixpanel_ios_search_sent_count").integer, 1);

    // Sent already: a later answer reports nothing.
    const size_t queued = AnalyticsClient::SharedInstance()->QueuedEventCount();
    // Called directly, past the attribution request, so it is the reporting call that has to
    // refuse a second report.
    KZMixpanel::reportSearchAdAttribution(Dictionary({{"Version3.1", Dictionary({})}}));
    EXPECT_EQ(AnalyticsClient::SharedInstance()->QueuedEventCount(), queued);
}

TEST_F(MixpanelTest, AnUnknownDictionaryVersionIsReportedUnderItsKeyOrAsUnknown)
{
    struct Case
    {
        const char* name;
        PlatformObjectRef attribution;
        const char* version;
        const char* otherKey;
        const char* otherValue;
    };
    const Case cases[] = {
        {"another dictionary", Dictionary({{"Version4.0", Dictionary({{"iad-org-name", PlatformString("Kavo")}})}}), "Version4.0",
         "iad-org-name", "Kavo"},
        {"no dictionary", Dictionary({{"iad-attribution", PlatformString("true")}, {"count", PlatformInteger(2)}}), "Unknown",
         "count", "2"},
    };
    // No answers are scripted, so the request gets code 0 without details, and initialising adds
    // no report to the ones made below.
    KZMixpanel::initializeMixpanelWithToken("token");
    Pump();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Lifts the send-once rule. Without this the second case would report nothing and
        // SearchAdReport would return the first case's event.
        NSUserDefaults::StandardUserDefaults().SetInteger("mixpanel_ios_search_sent_count", 0);
        // Made anew for each case, so the counts below cover one report.
        LogCapture log;
        KZMixpanel::reportSearchAdAttribution(c.attribution);
        EXPECT_EQ(log.CountMessage("APPLE CHANGED THE VERSION INFO DICTIONARY FOR SEARCH ADS"), 1u);
        EXPECT_EQ(log.CountMessage("*****************************************"), 20u);
        const PlatformObjectRef report = SearchAdReport();
        EXPECT_EQ(Text(report, "Attribution Dictionary Version"), c.version);
        EXPECT_EQ(Text(report, c.otherKey), c.otherValue);
        EXPECT_EQ(Text(report, "App Id"), "com.example.salon");
    }
}

TEST_F(MixpanelTest, AnAttributionChangeBeforeTheClientExistsIsKeptForIt)
{
    KZAnalytics analytics;
    AttributionRecord first;
    first.network = "Organic";
    AttributionRecord last;
    last.network = "Search";
    last.campaign = "Spring";
    // Both changes arrive before there is a client. They are not merged: the second replaces the
    // first.
    analytics.adjustAttributionChanged(first);
    analytics.adjustAttributionChanged(last);
    KZMixpanel::initializeMixpanelWithToken("token");
    Pump();
    KZMixpanel::trackEvent("After");
    // "After" is tracked without properties of its own, so what is found on it was attached from
    // the registered attribution.
    const PlatformObjectRef properties = AnalyticsClient::SharedInstance()->QueuedEvents().back()->ObjectForKey("properties");
    EXPECT_EQ(Text(properties, "[Adjust]-Network"), "Search") << "the last change wins";
    EXPECT_EQ(Text(properties, "[Adjust]-Campaign"), "Spring");
    // The record's ad group was not set, and it does not turn up as an empty string.
    EXPECT_EQ(Text(properties, "[Adjust]-Adgroup"), "<none>");

    // Once the client exists a change registers at once.
    AttributionRecord later;
    later.creative = "Banner";
    analytics.adjustAttributionChanged(later);
    KZMixpanel::trackEvent("Later");
    EXPECT_EQ(Text(AnalyticsClient::SharedInstance()->QueuedEvents().back()->ObjectForKey("properties"), "[Adjust]-Creative"), "Banner");
}

TEST_F(MixpanelTest, TheLaunchStartsTheCrashReporterAndTheAttributionClientFromTheBundlesConfiguration)
{
    {
        // The inner block closes the stream, so the whole file is on disk before the launch
        // notification has it read.
        std::ofstream config(m_Folder / "AdjustConfig.plist");
        config << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>AdjustToken</key><string>launch-token</string><key>AdjustDebug</key><true/></dict></plist>\n";
    }
    // The attribution client and the crash reporter are shared by the whole process. They are
    // reset here and again at the end, so neither this test nor a later one finds them started
    // already.
    AttributionClient::Shared().Reset();
    AttributionClient::Shared().SetServerURL("");
    AttributionClient::Shared().SetOutboxPath((m_Folder / "attribution.jsonl").string());
    CrashReporter::Shared().Reset();
    LogCapture log;
    {
        // If it were still observing, the notification below would reach a destroyed object. The
        // single log line expected afterwards also shows that just one instance answered.
        KZAnalytics destroyed; // stops observing when it goes
    }
    ASSERT_NE(KZAnalytics::sharedInstance(), nullptr) << "made by the static initialisers";
    NSNotificationCenter::DefaultCenter().PostNotification(UIApplicationDidFinishLaunchingNotification, nullptr);
    EXPECT_EQ(log.CountMessage("KZAnalytics -> applicationDidFinishLaunching"), 1u);
    EXPECT_TRUE(CrashReporter::Shared().IsStarted());
    EXPECT_TRUE(AttributionClient::Shared().IsStarted());
    std::ifstream outbox(m_Folder / "attribution.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(outbox, line));
    EXPECT_NE(line.find("\"app_token\":\"launch-token\""), std::string::npos) << line;
    // AdjustDebug is true in the file written above, and it is this that selects the sandbox.
    EXPECT_NE(line.find("\"environment\":\"sandbox\""), std::string::npos) << line;
    AttributionClient::Shared().Reset();
    CrashReporter::Shared().Reset();
}
}
