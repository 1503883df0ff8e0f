/*
 * Puts the plug-in's analytics calls in front of one shared client and reports the search-ads
 * attribution once. Initialisation creates the client, sets the flag the other calls test, hands
 * over any super properties that were waiting and then starts the attribution request. An answer
 * goes to the main thread and from there to the reporter, to the failure block, or to a timer that
 * asks again with one retry fewer. The reporter turns several dictionary shapes into one event and
 * leaves a mark in the user defaults that stops a second report.
 */
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZMixpanel.h"

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZUtils.h"
#include "Platform/Analytics/Analytics.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSUserDefaults.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/iAd/iAd.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
bool g_MixpanelInitialized = false;
PlatformObjectRef g_PendingSuperProperties; // kept until the client exists

const char kSearchAdEvent[] = "iOS Search Ad Info Received";
const char kSearchAdSentCountKey[] = "mixpanel_ios_search_sent_count";
const char kVersionKey[] = "Attribution Dictionary Version";

// Dereferences the shared instance without a test, so call it only once g_MixpanelInitialized is
// true.
AnalyticsClient& Client()
{
    return *AnalyticsClient::SharedInstance();
}

// Text for the debug lines: null gives "(null)", a string comes out bare without quotes, and
// anything else is serialised as JSON.
std::string Describe(const PlatformObjectRef& object)
{
    if (!object)
        return "(null)";
    if (object->kind == PlatformObjectKind::String)
        return object->text;
    return KZUtils::kz_serializeMessageJSON(*object);
}

// The entries of a dictionary with one entry set (replaced when present).
std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> WithEntry(
    std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> entries, const char* key, PlatformObjectRef value)
{
    // The list was taken by value, so the caller's dictionary keeps its own entries. A replaced
    // entry keeps its position and a new one goes to the end; keys that are null or not strings
    // never match.
    for (auto& entry : entries)
        if (entry.first && entry.first->kind == PlatformObjectKind::String && entry.first->text == key)
        {
            entry.second = std::move(value);
            return entries;
        }
    entries.emplace_back(PlatformString(key), std::move(value));
    return entries;
}

void LogStarLines()
{
    for (int i = 0; i < 10; ++i)
        LogString("*****************************************");
}
}

void KZMixPanelTimerHandler::retryTimer()
{
    // The count was already lowered when the handler was filled, so it is passed on unchanged.
    KZMixpanel::requestSearchAdAttributionDetailsWithTimeBetweenRetries(m_TimeBetweenRetries, m_NumberOfRetries, m_Success, m_Failure);
    // Dropping the blocks here frees what they captured, even if the run loop holds the handler a
    // little longer.
    m_Success = nullptr;
    m_Failure = nullptr;
}

namespace KZMixpanel
{
void initializeMixpanelWithToken(const std::string& token)
{
    // A second call changes nothing: its token is ignored and no new attribution request starts.
    if (g_MixpanelInitialized)
    {
        KZDebug::log("Mixpanel is already initialized");
        return;
    }
    AnalyticsClient::SharedInstanceWithToken(token);
    // Must be set before the pending properties are handed over, because registerSuperProperties
    // drops its argument while the flag is false.
    g_MixpanelInitialized = true;
    if (g_PendingSuperProperties)
    {
        registerSuperProperties(g_PendingSuperProperties);
        g_PendingSuperProperties = nullptr;
    }
    // Three retries follow the first request, five seconds apart. If code 0 keeps coming, the
    // counts run 3, 2, 1, 0, so the failure block runs after the fourth answer.
    requestSearchAdAttributionDetailsWithTimeBetweenRetries(5.0, 3, &reportSearchAdAttribution,
                                                            [] { LogString("Failed to get attribution dictionary for search ads"); });
}

bool isInitialized()
{
    if (!g_MixpanelInitialized)
        KZDebug::log("Mixpanel is not initialized.");
    return g_MixpanelInitialized;
}

void trackEvent(const std::string& event, const PlatformObjectRef& properties)
{
    if (!isInitialized())
        return;
    KZDebug::log("Mixpanel - Track Event - Event='" + event + "' Properties='" + Describe(properties) + "'");
    Client().Track(event, properties);
}

void trackEvent(const std::string& event)
{
    if (!isInitialized())
        return;
    KZDebug::log("Mixpanel - Track Event - Event='" + event + "'");
    Client().Track(event);
}

void timeEvent(const std::string& event)
{
    if (!isInitialized())
        return;
    KZDebug::log("Start event timer for " + event);
    Client().TimeEvent(event);
}

std::string getDistinctID()
{
    // Tests the flag directly rather than through isInitialized, so asking early logs nothing.
    return g_MixpanelInitialized ? Client().DistinctId() : std::string();
}

void setDistinctID(const std::string& distinctId)
{
    if (isInitialized())
        Client().Identify(distinctId);
}

void registerSuperProperties(const PlatformObjectRef& properties)
{
    if (!isInitialized())
        return;
    if (!properties || properties->kind != PlatformObjectKind::Dictionary)
    {
        KZDebug::log("Super properties are not in the valid json format");
        return;
    }
    Client().RegisterSuperProperties(*properties);
}

void registerSuperPropertiesWhenInitialized(const PlatformObjectRef& properties)
{
    // Nothing is checked while waiting: a value that is not a dictionary is refused only at
    // initialisation, and a null takes away whatever was pending.
    if (g_MixpanelInitialized)
        registerSuperProperties(properties);
    else
        g_PendingSuperProperties = properties;
}

void requestSearchAdAttributionDetailsWithTimeBetweenRetries(double timeBetweenRetries, int64_t numberOfRetries,
                                                             SuccessBlock successBlock, FailureBlock failureBlock)
{
    ADClient* client = ADClient::SharedClient();
    if (client == nullptr)
    {
        LogString("ADClient Not Available");
        return;
    }
    if (!client->RespondsToRequestAttributionDetails())
    {
        LogString("iOS 10 ADClient call does not exist");
        return;
    }
    client->RequestAttributionDetails([=](PlatformObjectRef details, const ADClientError* error) {
        // The error is reduced to plain values now, since the posted step runs later, when the
        // pointer may no longer be valid. The blocks and the retry settings are captured by copy
        // for the same reason.
        const bool failed = error != nullptr;
        const int code = failed ? error->code : 0;
        // Any thread: everything further happens on the main run loop.
        UIApplication::SharedApplication().PostToMainThread([=] {
            if (!failed)
            {
                if (successBlock)
                    successBlock(details);
            }
            else if (code == 1)
            {
                // Code 1 is final: the failure block runs at once, however many retries are left.
                if (failureBlock)
                    failureBlock();
            }
            else if (code == 0)
            {
                if (numberOfRetries > 0)
                {
                    // The timer's lambda shares ownership of the handler, which keeps it and both
                    // blocks alive until the timer fires.
                    auto handler = std::make_shared<KZMixPanelTimerHandler>();
                    handler->setNumberOfRetries(numberOfRetries - 1);
                    handler->setTimeBetweenRetries(timeBetweenRetries);
                    handler->setSuccessBlock(successBlock);
                    handler->setFailureBlock(failureBlock);
                    UIApplication::SharedApplication().ScheduleTimer(timeBetweenRetries, [handler] { handler->retryTimer(); });
                }
                else if (failureBlock)
                    failureBlock();
            }
        });
    });
}

void reportSearchAdAttribution(const PlatformObjectRef& attribution)
{
    PlatformObjectRef report;
    // The expected shape is a dictionary under "Version3.1"; its entries become the report, with
    // the version added as "3.1".
    const PlatformObjectRef version31 = attribution ? attribution->ObjectForKey("Version3.1") : nullptr;
    if (version31 && version31->kind == PlatformObjectKind::Dictionary)
        report = PlatformDictionary(WithEntry(version31->entries, kVersionKey, PlatformString("3.1")));
    else
    {
        LogStarLines();
        LogString("IMPORTANT:");
        LogString("APPLE CHANGED THE VERSION INFO DICTIONARY FOR SEARCH ADS");
        LogString("PLEASE TAKE A LOOK AT THIS CODE AND UPDATE IT");
        LogStringFormat("file:%s line:%d", __FILE__, __LINE__);
        LogStarLines();
        if (attribution && attribution->kind == PlatformObjectKind::Dictionary && !attribution->entries.empty())
        {
            // For another version the first entry is taken: {"Version4.0": {"a": "b"}} reports a =
            // "b" with the version set to "Version4.0".
            const auto& first = attribution->entries.front();
            if (first.second && first.second->kind == PlatformObjectKind::Dictionary)
                report = PlatformDictionary(WithEntry(first.second->entries, kVersionKey, PlatformString(first.first ? Describe(first.first) : "")));
            else
            {
                // A flat dictionary is copied entry by entry with its values turned into text. The
                // version starts as "Unknown", and an entry with that same key replaces it;
                // entries without a string key are left out.
                std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> entries;
                entries.emplace_back(PlatformString(kVersionKey), PlatformString("Unknown"));
                for (const auto& entry : attribution->entries)
                    if (entry.first && entry.first->kind == PlatformObjectKind::String)
                        entries = WithEntry(std::move(entries), entry.first->text.c_str(), PlatformString(Describe(entry.second)));
                report = PlatformDictionary(std::move(entries));
            }
        }
    }
    // A null or empty attribution leaves the report null, and then no app entries are added.
    if (report)
    {
        std::string identifier, name;
        NSBundle::MainBundle().StringForInfoKey("CFBundleIdentifier", identifier);
        NSBundle::MainBundle().StringForInfoKey("CFBundleName", name);
        report = PlatformDictionary(WithEntry(WithEntry(report->entries, "App Id", PlatformString(identifier)), "App Name", PlatformString(name)));
    }
    NSUserDefaults& defaults = NSUserDefaults::StandardUserDefaults();
    // The mark lives in the user defaults, so it outlasts the process. Only a non-zero integer
    // counts as sent; a missing value or one of another kind lets the event through.
    const NSUserDefaults::Value sent = defaults.ValueForKey(kSearchAdSentCountKey);
    if (sent.kind == NSUserDefaults::Kind::Integer && sent.integer != 0)
        return;
    trackEvent(kSearchAdEvent, report);
    defaults.SetInteger(kSearchAdSentCountKey, 1);
    defaults.Synchronize();
}

void ResetForTests()
{
    // The sent mark in the user defaults is left alone, so a test that expects a second report has
    // to clear it itself.
    g_MixpanelInitialized = false;
    g_PendingSuperProperties = nullptr;
    AnalyticsClient::ResetSharedInstance();
}
}
