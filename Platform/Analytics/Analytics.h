#pragma once
// The analytics client, the install-attribution client and the crash-reporting
// client of the stand-in platform.
//
// Network addresses come only from the app's Info.plist ("AnalyticsServerURL",
// "AttributionServerURL"); where none is named nothing is sent and what would
// have gone out is appended as JSON lines to an outbox file in the folder set
// with SetAnalyticsFolder (none set: kept in memory only). Requests run on the
// URL connection's worker threads; their answers are handled on the main run
// loop. Every other call is main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UIKit/PlatformObject.h"

// The folder of the outbox files and the crash log (created on first write).
void SetAnalyticsFolder(const std::string& folder);

// Info.plist keys of the two service addresses.
extern const char* const kAnalyticsServerURLKey;
extern const char* const kAttributionServerURLKey;

struct AnalyticsClientOptions
{
    std::string token;
    std::string serverURL;  // empty: the outbox file
    std::string outboxPath; // empty: no file
    size_t maxQueuedEvents = 500;  // past it the oldest event is dropped
    size_t maxEventsPerPost = 50;
    size_t maxOutboxBytes = 1 << 20; // past it the outbox moves to "<path>.1" and starts anew
    double flushIntervalSeconds = 15; // on the run loop's clock
    std::string distinctIdKey = "velmo_analytics_distinct_id"; // in the standard user defaults
};

// Events with super-properties, timed events and a distinct id. Each event is
// {"event": name, "properties": {...}}; its properties are "token",
// "distinct_id", "time" (seconds since 1970), the super-properties, the
// event's own (which win) and, for a timed event, "$duration" in seconds.
class AnalyticsClient
{
public:
    explicit AnalyticsClient(AnalyticsClientOptions options);
    ~AnalyticsClient();
    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    // The process-wide client, made at the first call with its token, the
    // Info.plist's address and the outbox in the analytics folder; later
    // calls answer it unchanged. SharedInstance is null before.
    static AnalyticsClient& SharedInstanceWithToken(const std::string& token);
    static AnalyticsClient* SharedInstance();
    static void ResetSharedInstance(); // tests

    // properties: a dictionary, or null.
    void Track(const std::string& event, const PlatformObjectRef& properties = nullptr);
    // The next Track of the event adds its duration since this call.
    void TimeEvent(const std::string& event);
    void RegisterSuperProperties(const PlatformObject& dictionary);
    PlatformObjectRef SuperProperties() const;
    const std::string& DistinctId() const;
    void Identify(const std::string& distinctId);

    // Sends the queued events (the first maxEventsPerPost as one JSON array)
    // or appends them to the outbox. A refused or failed post, or an outbox
    // that is missing or cannot be written, keeps them for the next flush;
    // one post at a time.
    void Flush();
    size_t QueuedEventCount() const;
    // The queued events, oldest first ({"event", "properties"} dictionaries).
    std::vector<PlatformObjectRef> QueuedEvents() const;
    bool IsPosting() const;
    size_t DroppedEventCount() const;

private:
    struct State;
    std::shared_ptr<State> m_State;
};

// What the attribution service answers: each name the attribution has.
struct AttributionRecord
{
    std::optional<std::string> adgroup, campaign, creative, network;
};

struct AttributionConfig
{
    std::string appToken;
    std::string environment; // "sandbox" or "production"
};

// Starts once per process: with an address it posts the install record
// {"app_token", "environment", "created_at"} and hands the
// answer's attribution to the delegate on the main thread; without one the
// record goes to the outbox. A configuration without app token is refused
// with a log line.
class AttributionClient
{
public:
    typedef std::function<void(const AttributionRecord&)> Delegate;

    static AttributionClient& Shared();
    void SetDelegate(Delegate delegate) { m_Delegate = std::move(delegate); }
    // False when refused (no token) or already started.
    bool Start(const AttributionConfig& config);
    // The address and outbox Start uses (default: the Info.plist's and the
    // analytics folder's).
    void SetServerURL(const std::string& url) { m_ServerURL = url; m_ServerURLSet = true; }
    void SetOutboxPath(const std::string& path) { m_OutboxPath = path; }
    bool IsStarted() const { return m_Started; }
    void Reset(); // tests: not started, no delegate, default address
    // Delivers an answer body as the service's answer (main thread).
    void HandleAnswer(const std::string& body);

private:
    Delegate m_Delegate;
    std::string m_ServerURL, m_OutboxPath;
    bool m_ServerURLSet = false;
    bool m_Started = false;
    struct VelmoWWWConnection* m_Connection = nullptr;
    std::shared_ptr<std::string> m_Answer;
};

// The crash reporter's log: lines appended to a log file kept below a bound
// (past it the older half is dropped). Lines before Start are kept in memory
// (bounded too) and written at Start.
class CrashReporter
{
public:
    static CrashReporter& Shared();
    void Start(const std::string& logPath, size_t maxBytes = 64 * 1024);
    bool IsStarted() const { return m_Started; }
    void Log(const std::string& line);
    void Reset(); // tests

private:
    void Trim();
    std::string m_Path;
    size_t m_MaxBytes = 64 * 1024;
    bool m_Started = false;
    std::vector<std::string> m_Pending;
    size_t m_PendingBytes = 0;
};

// Appends a line (and a line break) to the file, creating its folder; when the
// file would grow past maxBytes it is first moved to "<path>.1". False, after
// an error line, when it cannot be written.
bool AppendOutboxLine(const std::string& path, const std::string& line, size_t maxBytes);
