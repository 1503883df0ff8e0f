/*
 * Carries analytics events, an install record and crash log lines from the main thread to a server
 * or a file. Tracked events wait in the client's queue until Flush takes them from the front, and
 * they leave it once delivered, so a failed post has nothing to put back. Flush runs on request,
 * on a repeating timer and when the application resigns or terminates. Event and install posts
 * share StartPost, whose PostJob gathers the answer on a worker thread and returns to the main run
 * loop for the completion. The crash reporter stands apart, with its own file and its own
 * trimming.
 */
#include "Platform/Analytics/Analytics.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSJSONSerialization.h"
#include "Platform/UIKit/NSUserDefaults.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/WebConnection/WWWConnection.h"
#include "Runtime/Base/BaseLog.h"

const char* const kAnalyticsServerURLKey = "AnalyticsServerURL";
const char* const kAttributionServerURLKey = "AttributionServerURL";

namespace
{
std::string g_AnalyticsFolder;

// An unset folder gives an empty path, which AppendOutboxLine refuses; joining anyway would yield
// "/analytics-outbox.jsonl" at the root of the disk.
std::string FolderFile(const char* name)
{
    return g_AnalyticsFolder.empty() ? std::string() : g_AnalyticsFolder + "/" + name;
}

// The lookup's result is not checked: a string left empty counts as no address, and callers then
// turn to the outbox.
std::string InfoURL(const char* key)
{
    std::string url;
    NSBundle::MainBundle().StringForInfoKey(key, url);
    return url;
}

// The answer to a post is a short JSON record: a longer one fails the post.
const uint64_t kMaxAnswerBytes = 1024 * 1024;

// One JSON POST; its completion runs once, on the main run loop.
struct PostJob
{
    std::function<void(int status, bool failed, const std::string& body)> completion;
    VelmoWWWConnection* connection = nullptr;
    std::atomic<int> status{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> posted{false};
    std::string body; // the answer, written by the worker thread until done
    // A deliberate cycle: the connection knows the job by raw pointer alone, so the job has to own
    // itself while callbacks can still arrive. Done's main-thread step breaks the cycle.
    std::shared_ptr<PostJob> self; // alive until the completion ran

    static void Headers(void* udata, int32_t status, uint32_t, const char*)
    {
        static_cast<PostJob*>(udata)->status.store(status);
    }
    static void Error(void* udata, int32_t, const char*)
    {
        PostJob* job = static_cast<PostJob*>(udata);
        job->failed.store(true);
        job->Done();
    }
    static void Data(void* udata, const void* bytes, uint32_t length, uint32_t)
    {
        PostJob* job = static_cast<PostJob*>(udata);
        // The size is tested before the append, so the body can pass 64 KiB by at most one chunk;
        // chunks after that are dropped without failing the post.
        if (job->body.size() < 64 * 1024)
            job->body.append(static_cast<const char*>(bytes), length);
    }
    static void Finished(void* udata) { static_cast<PostJob*>(udata)->Done(); }
    static void Sent(void*, uint64_t, uint64_t) {}

    // Ends the job from whichever callback comes first. Error, Finished and StartPost's own
    // failure branch all lead here, and the atomic exchange lets one of them through, so the
    // completion cannot run twice.
    void Done()
    {
        if (posted.exchange(true))
            return;
        // The lambda takes its own reference, so the job outlives self.reset() below and its
        // status and body can still be read for the completion.
        std::shared_ptr<PostJob> job = self;
        UIApplication::SharedApplication().PostToMainThread([job] {
            VelmoDestroyWWWConnection(job->connection);
            job->connection = nullptr;
            job->self.reset();
            job->completion(job->status.load(), job->failed.load(), job->body);
        });
    }
};

const VelmoWWWCallbacks kPostCallbacks = {&PostJob::Headers, &PostJob::Error, &PostJob::Data, &PostJob::Finished,
                                          &PostJob::Sent};

// The job's address is the callbacks' udata, so self must be set before the connection is created;
// otherwise the job would die when this function returns. The completion arrives later through the
// main run loop, not through the return value.
void StartPost(const std::string& url, const std::string& body,
               std::function<void(int status, bool failed, const std::string& body)> completion)
{
    auto job = std::make_shared<PostJob>();
    job->completion = std::move(completion);
    job->self = job;
    const VelmoWWWHeader headers[] = {{"Content-Type", "application/json"}};
    job->connection = VelmoCreateWWWConnection(job.get(), &kPostCallbacks, "POST", headers, 1, url.c_str());
    VelmoSetWWWConnectionMaxBodyBytes(job->connection, kMaxAnswerBytes);
    if (job->connection == nullptr)
    {
        // A connection that could not be made ends through Done as well, so the caller still gets
        // its completion, with failed set, and Flush's posting flag is cleared.
        job->failed.store(true);
        job->Done();
        return;
    }
    VelmoSendWWWConnection(job->connection, body.data(), uint32_t(body.size()), false);
}

// A post that ended before its headers came still has status 0 and fails the range test. Redirects
// such as 302 count as failures too.
bool Succeeded(int status, bool failed)
{
    return !failed && status >= 200 && status < 300;
}

// Sets a text-keyed entry, replacing one of the same key.
void SetEntry(std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>>& entries, const PlatformObjectRef& key,
              PlatformObjectRef value)
{
    // The scan compares text, not references, and a replaced entry keeps its place in the order.
    // The key itself must be a non-null string: callers that pass foreign dictionaries check that
    // first.
    for (auto& entry : entries)
        if (entry.first && entry.first->kind == PlatformObjectKind::String && entry.first->text == key->text)
        {
            entry.second = std::move(value);
            return;
        }
    entries.emplace_back(key, std::move(value));
}

std::string NewDistinctId()
{
    std::random_device device;
    // Two 64-bit draws printed as 16 hex digits each give a 32-character id, which fits the
    // 40-byte buffer with its terminator. The time is mixed in beside the device's values.
    std::mt19937_64 random((uint64_t(device()) << 32) ^ device() ^ uint64_t(std::time(nullptr)));
    char text[40];
    std::snprintf(text, sizeof(text), "%016llx%016llx", (unsigned long long)random(), (unsigned long long)random());
    return text;
}

std::string ToJson(const PlatformObject& object)
{
    std::string text;
    NSJSONSerialization::DataWithJSONObject(object, text);
    return text;
}

// Never destroyed at exit: its destructor reaches the run loop and the
// notification centre, which may be gone by then.
AnalyticsClient* g_SharedClient = nullptr;
}

// Set this before the shared client is made and before attribution starts: both work out their
// outbox path at that moment, and a later change does not reach a client that already exists.
void SetAnalyticsFolder(const std::string& folder)
{
    g_AnalyticsFolder = folder;
}

// Flush relies on the result to decide which events may leave the queue, so true has to mean that
// the whole line and its break were handed to the file.
bool AppendOutboxLine(const std::string& path, const std::string& line, size_t maxBytes)
{
    if (path.empty())
        return false;
    std::error_code error;
    const std::filesystem::path file(path);
    std::filesystem::create_directories(file.parent_path(), error);
    struct stat info;
    // The extra 1 is the line break. With a bound of 600, a 560-byte file and a 110-byte line make
    // 671, so the file moves aside first. The rename replaces an earlier ".1", which leaves one
    // older generation at most. A line longer than the bound is still written, into a fresh file.
    if (stat(path.c_str(), &info) == 0 && size_t(info.st_size) + line.size() + 1 > maxBytes)
        std::filesystem::rename(file, path + ".1", error);
    FILE* out = std::fopen(path.c_str(), "ab");
    if (out == nullptr)
    {
        BaseLogFormat(__FILE__, __LINE__, kLogModeError, 0, "Outbox %s cannot be written: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size() && std::fputc('\n', out) != EOF;
    // Closing flushes the buffer, so a full disk may show up here for the first time; fclose must
    // run even when the write has already failed.
    return std::fclose(out) == 0 && written;
}

// --- Analytics client

struct AnalyticsClient::State
{
    AnalyticsClientOptions options;
    std::string distinctId;
    std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> superProperties;
    std::vector<std::pair<std::string, double>> timedEvents; // event, start on the run loop's clock
    // Oldest first: Track appends at the back, while Flush and the overflow rule remove from the
    // front.
    std::vector<PlatformObjectRef> queue;
    size_t inFlight = 0; // events at the queue's head being posted
    bool posting = false;
    size_t dropped = 0;
    // Id of the timer armed last, 0 when none was; each rearming overwrites it so that the
    // destructor cancels the current one.
    uint64_t timer = 0;
};

AnalyticsClient::AnalyticsClient(AnalyticsClientOptions options) : m_State(std::make_shared<State>())
{
    m_State->options = std::move(options);
    NSUserDefaults& defaults = NSUserDefaults::StandardUserDefaults();
    const NSUserDefaults::Value stored = defaults.ValueForKey(m_State->options.distinctIdKey);
    // A stored value of another kind, or an empty text, is treated like a missing one: a new id is
    // made and written out at once, so the next launch finds the same id.
    if (stored.kind == NSUserDefaults::Kind::String && !stored.text.empty())
        m_State->distinctId = stored.text;
    else
    {
        m_State->distinctId = NewDistinctId();
        defaults.SetString(m_State->options.distinctIdKey, m_State->distinctId);
        defaults.Synchronize();
    }
    if (m_State->options.flushIntervalSeconds > 0)
    {
        // The client is the lasting owner of its State, so an expired weak reference means the
        // client is gone. That test has to come before the raw client pointer is used.
        std::weak_ptr<State> weak = m_State;
        struct Rearm
        {
            static void Arm(std::weak_ptr<State> weak, AnalyticsClient* client)
            {
                std::shared_ptr<State> state = weak.lock();
                if (!state)
                    return;
                // Each timer call flushes and then arms the next one, so the interval runs from
                // the end of one flush to the next. An interval of 0 or less never gets here and
                // leaves flushing to the caller and the notifications.
                state->timer = UIApplication::SharedApplication().ScheduleTimer(state->options.flushIntervalSeconds, [weak, client] {
                    if (weak.expired())
                        return;
                    client->Flush();
                    Arm(weak, client);
                });
            }
        };
        Rearm::Arm(weak, this);
    }
    // What is queued goes out (or into the outbox) when the application leaves the screen.
    for (const char* name : {UIApplicationWillResignActiveNotification, UIApplicationWillTerminateNotification})
        NSNotificationCenter::DefaultCenter().AddObserver(m_State.get(), name, [this](const NSNotification&) { Flush(); });
}

AnalyticsClient::~AnalyticsClient()
{
    // The observers captured this, so they must go before the object does. The State's address is
    // the key under which the constructor registered them.
    NSNotificationCenter::DefaultCenter().RemoveObserver(m_State.get());
    if (m_State->timer != 0)
        UIApplication::SharedApplication().CancelTimer(m_State->timer);
}

AnalyticsClient& AnalyticsClient::SharedInstanceWithToken(const std::string& token)
{
    if (g_SharedClient == nullptr)
    {
        AnalyticsClientOptions options;
        options.token = token;
        options.serverURL = InfoURL(kAnalyticsServerURLKey);
        options.outboxPath = FolderFile("analytics-outbox.jsonl");
        g_SharedClient = new AnalyticsClient(std::move(options));
    }
    return *g_SharedClient;
}

AnalyticsClient* AnalyticsClient::SharedInstance()
{
    return g_SharedClient;
}

void AnalyticsClient::ResetSharedInstance()
{
    delete g_SharedClient;
    g_SharedClient = nullptr;
}

// Builds the event from the weakest source to the strongest: the fixed entries, the
// super-properties, then the event's own properties, each replacing entries of the same name. The
// values are settled here, so a later Identify or RegisterSuperProperties leaves queued events as
// they are.
void AnalyticsClient::Track(const std::string& event, const PlatformObjectRef& properties)
{
    State& state = *m_State;
    static const PlatformObjectRef kToken = PlatformString("token"), kDistinctId = PlatformString("distinct_id"),
                                   kTime = PlatformString("time"), kDuration = PlatformString("$duration"),
                                   kEvent = PlatformString("event"), kProperties = PlatformString("properties");
    std::vector<std::pair<PlatformObjectRef, PlatformObjectRef>> entries;
    entries.emplace_back(kToken, PlatformString(state.options.token));
    entries.emplace_back(kDistinctId, PlatformString(state.distinctId));
    entries.emplace_back(kTime, PlatformInteger(int64_t(std::time(nullptr))));
    for (const auto& entry : state.superProperties)
        SetEntry(entries, entry.first, entry.second);
    if (properties && properties->kind == PlatformObjectKind::Dictionary)
        for (const auto& entry : properties->entries)
            if (entry.first && entry.first->kind == PlatformObjectKind::String)
                SetEntry(entries, entry.first, entry.second);
    for (auto timed = state.timedEvents.begin(); timed != state.timedEvents.end(); ++timed)
        if (timed->first == event)
        {
            // Set after the caller's properties, so a measured duration replaces a "$duration"
            // given there. The start is then forgotten, and the next Track of this name carries a
            // duration only after another TimeEvent.
            SetEntry(entries, kDuration, PlatformDouble(UIApplication::SharedApplication().ClockSeconds() - timed->second));
            state.timedEvents.erase(timed);
            // The erase invalidated the iterator, so the loop has to stop here; TimeEvent keeps
            // one entry per name, so there is no second match to look for.
            break;
        }
    state.queue.push_back(PlatformDictionary({{kEvent, PlatformString(event)}, {kProperties, PlatformDictionary(std::move(entries))}}));
    // One event was added, so removing one restores the bound.
    if (state.queue.size() > state.options.maxQueuedEvents)
    {
        state.queue.erase(state.queue.begin());
        ++state.dropped;
        // During a post the dropped head is one of the events being sent, and the count must
        // shrink with it. With 50 in flight and one dropped, a success then removes 49; removing
        // 50 would take an event that was never sent.
        if (state.inFlight > 0)
            --state.inFlight;
    }
}

// Timing a name again before it is tracked restarts its clock.
void AnalyticsClient::TimeEvent(const std::string& event)
{
    const double now = UIApplication::SharedApplication().ClockSeconds();
    for (auto& timed : m_State->timedEvents)
        if (timed.first == event)
        {
            timed.second = now;
            return;
        }
    m_State->timedEvents.emplace_back(event, now);
}

void AnalyticsClient::RegisterSuperProperties(const PlatformObject& dictionary)
{
    if (dictionary.kind != PlatformObjectKind::Dictionary)
        return;
    for (const auto& entry : dictionary.entries)
        if (entry.first && entry.first->kind == PlatformObjectKind::String)
            SetEntry(m_State->superProperties, entry.first, entry.second);
}

PlatformObjectRef AnalyticsClient::SuperProperties() const
{
    return PlatformDictionary(m_State->superProperties);
}

const std::string& AnalyticsClient::DistinctId() const
{
    return m_State->distinctId;
}

void AnalyticsClient::Identify(const std::string& distinctId)
{
    m_State->distinctId = distinctId;
    NSUserDefaults& defaults = NSUserDefaults::StandardUserDefaults();
    defaults.SetString(m_State->options.distinctIdKey, distinctId);
    defaults.Synchronize();
}

// Posted events stay in the queue until the answer comes, so the posting flag is what stops a
// second flush from sending the same ones again.
void AnalyticsClient::Flush()
{
    State& state = *m_State;
    if (state.queue.empty() || state.posting)
        return;
    if (state.options.serverURL.empty())
    {
        // Without an outbox (no folder) the events wait in the bounded queue;
        // a line that cannot be written keeps it and the later ones.
        size_t written = 0;
        while (written < state.queue.size() &&
               AppendOutboxLine(state.options.outboxPath, ToJson(*state.queue[written]), state.options.maxOutboxBytes))
            ++written;
        state.queue.erase(state.queue.begin(), state.queue.begin() + std::ptrdiff_t(written));
        return;
    }
    // With 120 events queued and 50 per post, this flush sends the oldest 50 and the other 70 wait
    // for later flushes.
    const size_t count = std::min(state.queue.size(), state.options.maxEventsPerPost);
    const std::string body = ToJson(*PlatformArray(std::vector<PlatformObjectRef>(state.queue.begin(), state.queue.begin() + count)));
    state.posting = true;
    state.inFlight = count;
    // The client may be destroyed while the post runs; the completion then finds no State and does
    // nothing.
    std::weak_ptr<State> weak = m_State;
    StartPost(state.options.serverURL, body, [weak](int status, bool failed, const std::string&) {
        std::shared_ptr<State> alive = weak.lock();
        if (!alive)
            return;
        alive->posting = false;
        // Events tracked during the post were appended behind the ones in flight, so erasing
        // inFlight entries from the front leaves them alone. On failure the queue is untouched,
        // and the next flush starts with the same events.
        if (Succeeded(status, failed))
            alive->queue.erase(alive->queue.begin(), alive->queue.begin() + std::min(alive->inFlight, alive->queue.size()));
        else
            BaseLogFormat(__FILE__, __LINE__, kLogModeLog, 0, "Analytics: post failed (status %d), %zu events kept for the next one",
                          status, alive->queue.size());
        alive->inFlight = 0;
    });
}

size_t AnalyticsClient::QueuedEventCount() const
{
    return m_State->queue.size();
}

std::vector<PlatformObjectRef> AnalyticsClient::QueuedEvents() const
{
    return m_State->queue;
}

bool AnalyticsClient::IsPosting() const
{
    return m_State->posting;
}

size_t AnalyticsClient::DroppedEventCount() const
{
    return m_State->dropped;
}

// --- Install attribution

AttributionClient& AttributionClient::Shared()
{
    static AttributionClient client;
    return client;
}

void AttributionClient::Reset()
{
    m_Delegate = nullptr;
    m_ServerURL.clear();
    m_OutboxPath.clear();
    m_ServerURLSet = false;
    m_Started = false;
}

bool AttributionClient::Start(const AttributionConfig& config)
{
    if (m_Started)
        return false;
    if (config.appToken.empty())
    {
        BaseLogFormat(__FILE__, __LINE__, kLogModeLog, 0, "Attribution: no app token, the client is not started");
        return false;
    }
    // Set once the token has been accepted, so a refused call can be followed by a valid one. It
    // is set before the post, so a failed post does not open the way for a second Start.
    m_Started = true;
    // An address set by hand counts even when it is empty: SetServerURL("") selects the outbox
    // although the Info.plist may name a server.
    const std::string url = m_ServerURLSet ? m_ServerURL : InfoURL(kAttributionServerURLKey);
    const std::string outbox = !m_OutboxPath.empty() ? m_OutboxPath : FolderFile("attribution-outbox.jsonl");
    const std::string record = ToJson(*PlatformDictionaryWithTextKeys({{"app_token", PlatformString(config.appToken)},
                                                                      {"environment", PlatformString(config.environment)},
                                                                      {"created_at", PlatformInteger(int64_t(std::time(nullptr)))}}));
    if (url.empty())
    {
        AppendOutboxLine(outbox, record, 1 << 20);
        return true;
    }
    StartPost(url, record, [this](int status, bool failed, const std::string& body) {
        if (Succeeded(status, failed))
            HandleAnswer(body);
        else
            BaseLogFormat(__FILE__, __LINE__, kLogModeLog, 0, "Attribution: the install record was not accepted (status %d)", status);
    });
    return true;
}

void AttributionClient::HandleAnswer(const std::string& body)
{
    const PlatformObjectRef answer = NSJSONSerialization::JSONObjectWithData(body.data(), body.size(), false);
    if (!answer || answer->kind != PlatformObjectKind::Dictionary)
        return;
    AttributionRecord record;
    const std::pair<const char*, std::optional<std::string>*> fields[] = {
        {"adgroup", &record.adgroup}, {"campaign", &record.campaign}, {"creative", &record.creative}, {"network", &record.network}};
    // A value that is not text leaves its field unset, as with "creative": 7. The delegate is
    // still called when none of the four names was found, with an empty record.
    for (const auto& field : fields)
        if (PlatformObjectRef value = answer->ObjectForKey(field.first); value && value->kind == PlatformObjectKind::String)
            *field.second = value->text;
    if (m_Delegate)
        m_Delegate(record);
}

// --- Crash reporting

CrashReporter& CrashReporter::Shared()
{
    static CrashReporter reporter;
    return reporter;
}

void CrashReporter::Reset()
{
    m_Path.clear();
    m_Started = false;
    m_Pending.clear();
    m_PendingBytes = 0;
}

void CrashReporter::Start(const std::string& logPath, size_t maxBytes)
{
    m_Path = logPath;
    m_MaxBytes = maxBytes > 0 ? maxBytes : 1;
    m_Started = true;
    std::vector<std::string> pending;
    // The lines are taken out first because Log may put them back into m_Pending, as it does when
    // the path is empty. m_Started is already true here, so with a path they go to the file in
    // their old order.
    pending.swap(m_Pending);
    m_PendingBytes = 0;
    for (const std::string& line : pending)
        Log(line);
}

void CrashReporter::Log(const std::string& line)
{
    if (!m_Started || m_Path.empty())
    {
        m_Pending.push_back(line);
        m_PendingBytes += line.size() + 1;
        // Each line counts with its break, as it would in the file, and the oldest go first. A
        // single line larger than the bound is dropped as well.
        while (m_PendingBytes > m_MaxBytes && !m_Pending.empty())
        {
            m_PendingBytes -= m_Pending.front().size() + 1;
            m_Pending.erase(m_Pending.begin());
        }
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(m_Path).parent_path(), error);
    std::ofstream out(m_Path, std::ios::binary | std::ios::app);
    out << line << '\n';
    out.close();
    // Checked after the write, so the file passes the bound for a moment before Trim cuts it back.
    if (std::filesystem::file_size(m_Path, error) > m_MaxBytes)
        Trim();
}

void CrashReporter::Trim()
{
    // Keep the newest whole lines that fit in half the bound. Only that tail
    // is read (and the byte before it, to tell a whole first line from a cut
    // one), so a log grown far past its bound is trimmed in bounded memory.
    const size_t keep = m_MaxBytes / 2;
    std::ifstream in(m_Path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    // file_size answers its largest value on an error, so Log also comes here when the log could
    // not be opened; the position is then -1 and there is nothing to trim.
    if (size < 0)
        return;
    // With a bound of 300, keep is 150; a 500-byte log is read from offset 349, 151 bytes in all.
    // If byte 349 is a line break, just that byte goes and 150 bytes stay; otherwise the cut line
    // goes with its break.
    const std::streamoff start = std::max<std::streamoff>(0, size - std::streamoff(keep) - 1);
    std::string tail(size_t(size - start), '\0');
    in.seekg(start);
    in.read(tail.data(), std::streamsize(tail.size()));
    tail.resize(size_t(in.gcount()));
    in.close();
    if (start > 0 || tail.size() > keep)
    {
        const size_t cut = tail.find('\n');
        tail.erase(0, cut == std::string::npos ? tail.size() : cut + 1);
    }
    const std::string temporary = m_Path + ".tmp";
    {
        // The scope closes the stream, so the tail is written out before the rename puts the new
        // file in the old one's place in one step.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << tail;
    }
    std::error_code error;
    std::filesystem::rename(temporary, m_Path, error);
}
