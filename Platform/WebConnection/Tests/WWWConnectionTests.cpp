/*
 * Drives the VelmoWWW connection functions against servers inside the test process and checks
 * which callbacks arrive, in which order and with what data. Most tests start the fixture's
 * loopback server with a handler, run one request through RunRequest and compare the events a
 * Recorder collected; the udata pointer links the C callbacks to that Recorder. Tests that cancel,
 * destroy early or set a limit per connection make the create, send, wait and destroy calls
 * themselves. The fixture puts the process-wide limits back after each test. Certificate checking
 * has its own small TLS server at the end.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"
#include "Platform/WebConnection/WWWConnection.h"
#include "Runtime/Base/BaseLog.h"

namespace
{
// Twice the 10 seconds that a single socket wait of the loopback server may last, so such a wait
// runs out before the test gives up on the request.
const double kWaitSeconds = 20.0;

// Waits at most kWaitSeconds for the request; one still running then is
// cancelled, which ends the wait, so a stuck request fails its test instead
// of hanging the run.
bool WaitBounded(VelmoWWWConnection* connection)
{
    // The wait call takes no time limit, so it runs on a second thread and the limit is put on its
    // future.
    std::future<void> waiter = std::async(std::launch::async, [connection] { VelmoWaitWWWConnection(connection); });
    if (waiter.wait_for(std::chrono::duration<double>(kWaitSeconds)) == std::future_status::ready)
        return true;
    VelmoCancelWWWConnection(connection);
    // The waiting thread still uses the connection, and callers destroy it next, so it has to be
    // finished before this returns.
    waiter.wait();
    return false;
}

// What the connection told the engine, in order, as short event texts.
struct Recorder
{
    // Held by each callback while it writes. Tests read the event list through Events() and the
    // other fields directly, which they do only once the wait is over or the connection is
    // destroyed.
    std::mutex mutex;
    std::vector<std::string> events;
    std::string headerText;
    // Kept apart from headerText, which is "" both for a null text and for an empty one.
    bool sawNullHeaderText = false;
    std::string body;
    int32_t status = 0;
    uint32_t expectedLength = 0;
    int32_t errorCode = 0;
    std::string errorText;
    uint64_t bytesSent = 0;

    static Recorder& Of(void* udata) { return *static_cast<Recorder*>(udata); }

    // Returns a copy made under the lock, so a test can poll it while the request is still
    // running.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

void OnHeaders(void* udata, int32_t status, uint32_t expectedLength, const char* text)
{
    Recorder& r = Recorder::Of(udata);
    std::lock_guard<std::mutex> lock(r.mutex);
    r.events.push_back("headers " + std::to_string(status));
    r.status = status;
    r.expectedLength = expectedLength;
    r.sawNullHeaderText = text == nullptr;
    // A std::string must not be built from a null pointer, and file requests do pass null here.
    r.headerText = text != nullptr ? text : "";
}

void OnError(void* udata, int32_t code, const char* text)
{
    Recorder& r = Recorder::Of(udata);
    std::lock_guard<std::mutex> lock(r.mutex);
    r.events.push_back("error " + std::to_string(code));
    r.errorCode = code;
    r.errorText = text != nullptr ? text : "";
}

// Pieces that follow each other make a single "data" event, because how a body is split depends on
// the transport. Three pieces after the headers give {"headers 200", "data"}, while body holds the
// bytes of all three.
void OnData(void* udata, const void* bytes, uint32_t length, uint32_t)
{
    Recorder& r = Recorder::Of(udata);
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.events.empty() || r.events.back() != "data")
        r.events.push_back("data");
    r.body.append(static_cast<const char*>(bytes), length);
}

void OnFinished(void* udata)
{
    Recorder& r = Recorder::Of(udata);
    std::lock_guard<std::mutex> lock(r.mutex);
    r.events.push_back("finished");
}

// Keeps the latest total only and adds no event: the number of progress calls is not fixed and
// would make the event lists unpredictable.
void OnSent(void* udata, uint64_t sent, uint64_t)
{
    Recorder& r = Recorder::Of(udata);
    std::lock_guard<std::mutex> lock(r.mutex);
    r.bytesSent = sent;
}

// Filled by position: headers, error, data, finished, sent.
const VelmoWWWCallbacks kCallbacks = {&OnHeaders, &OnError, &OnData, &OnFinished, &OnSent};

// Runs one request to the end (bounded) and answers whether it finished in time.
bool RunRequest(Recorder& recorder, const std::string& url, const char* method = "GET", const std::string& body = "",
                bool blocking = false, std::vector<VelmoWWWHeader> headers = {})
{
    // The recorder, URL, headers and body belong to the caller or to this call and outlive the
    // connection, which is destroyed before the return.
    VelmoWWWConnection* connection =
        VelmoCreateWWWConnection(&recorder, &kCallbacks, method, headers.data(), headers.size(), url.c_str());
    VelmoSendWWWConnection(connection, body.empty() ? nullptr : body.data(), uint32_t(body.size()), blocking);
    // The result is kept instead of returned at once, so a request that ran out of time is
    // destroyed as well.
    const bool done = WaitBounded(connection);
    VelmoDestroyWWWConnection(connection);
    return done;
}

// Each test gets a new fixture, and with it a server that is not yet started.
class WWWConnectionTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Joins the handler threads. The server's destructor calls Stop again, which then does
        // nothing.
        m_Server.Stop();
        VelmoSetWWWLimits(m_Limits);
    }

    LoopbackHttpServer m_Server;
    // Read when the fixture is built, before a test can change the limits, so TearDown restores
    // the values found at the start.
    VelmoWWWLimits m_Limits = VelmoGetWWWLimits();
};

TEST_F(WWWConnectionTest, ErrorStatusReportsErrorThenHeadersThenKeepsBody)
{
    ASSERT_TRUE(m_Server.Start([](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        exchange.Respond(404, "Not Found", {{"X-A", "b"}}, "missing page");
    }));
    Recorder recorder;
    ASSERT_TRUE(RunRequest(recorder, m_Server.Url("/missing")));
    // An error status does not end the transfer: the error is reported first, and headers, body
    // and finish still follow.
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"error 404", "headers 404", "data", "finished"}));
    EXPECT_EQ(recorder.errorText, "Not Found");
    EXPECT_EQ(recorder.body, "missing page");
    // The length of "missing page", which Respond announced as Content-Length.
    EXPECT_EQ(recorder.expectedLength, 12u);
    // rfind with position 0 matches only at the start, so this is a prefix test. The status line
    // becomes a "Status: " entry, and lines end in "\n", not "\r\n".
    EXPECT_EQ(recorder.headerText.rfind("Status: HTTP/1.1 404 Not Found\n", 0), 0u) << recorder.headerText;
    EXPECT_NE(recorder.headerText.find("X-A: b\n"), std::string::npos);
}

TEST_F(WWWConnectionTest, RedirectIsFollowedUnlessRequestHandlesItItself)
{
    ASSERT_TRUE(m_Server.Start([](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        if (request.target == "/from")
            exchange.Respond(302, "Found", {{"Location", "/to"}}, "moved body");
        else
            exchange.Respond(200, "final");
    }));
    {
        SCOPED_TRACE("followed");
        Recorder recorder;
        ASSERT_TRUE(RunRequest(recorder, m_Server.Url("/from")));
        // Nothing of the 302 reaches the callbacks: neither its status nor "moved body" shows up,
        // only the final answer.
        EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"headers 200", "data", "finished"}));
        EXPECT_EQ(recorder.body, "final");
    }
    {
        SCOPED_TRACE("reported");
        Recorder recorder;
        // The last argument sets the blocking flag of the send call; with it the redirect is
        // handed to the caller instead of being followed.
        ASSERT_TRUE(RunRequest(recorder, m_Server.Url("/from"), "GET", "", true));
        // The headers are the last event here. There is no data and no finish, yet the wait still
        // ends.
        EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"headers 302"}));
        EXPECT_EQ(recorder.expectedLength, 0u);
        // The server sent the relative "/to"; the reported header holds the full URL, so the
        // caller can request it as it stands.
        EXPECT_NE(recorder.headerText.find("Location: " + m_Server.Url("/to") + "\n"), std::string::npos)
            << recorder.headerText;
        EXPECT_EQ(recorder.body, "");
    }
}

// The URL's credentials answer the first challenge only, and never leave in the URL.
TEST_F(WWWConnectionTest, CredentialsAnswerOneChallenge)
{
    ASSERT_TRUE(m_Server.Start([](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        // "user:secret" in base 64.
        if (request.Header("Authorization") == "Basic dXNlcjpzZWNyZXQ=")
            exchange.Respond(200, "welcome");
        else
            exchange.Respond(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"r\""}}, "no");
    }));
    struct Case
    {
        const char* credentials;
        int finalStatus;
        size_t attemptsWithCredentials;
    };
    // A right and a wrong password are both sent exactly once: the first ends in 200, the second
    // in 401 without another try. With an empty password, or no credentials at all, no
    // Authorization header is sent and the 401 stands.
    const Case cases[] = {{"user:secret@", 200, 1}, {"user:wrong@", 401, 1}, {"user:@", 401, 0}, {"", 401, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.credentials);
        // The server keeps the requests of all cases, so only those from this index on belong to
        // the current one.
        const size_t before = m_Server.RequestCount();
        Recorder recorder;
        const std::string url = "http://" + std::string(c.credentials) + "127.0.0.1:" + std::to_string(m_Server.Port()) +
                                "/private?q=1#top";
        ASSERT_TRUE(RunRequest(recorder, url));
        EXPECT_EQ(recorder.status, c.finalStatus);
        size_t withCredentials = 0;
        const std::vector<LoopbackHttpRequest> requests = m_Server.Requests();
        for (size_t i = before; i < requests.size(); ++i)
        {
            withCredentials += requests[i].HasHeader("Authorization") ? 1 : 0;
            // Holds for the attempts with and without credentials: the query is sent, while the
            // user part and the "#top" fragment stay with the client.
            EXPECT_EQ(requests[i].target, "/private?q=1");
        }
        EXPECT_EQ(withCredentials, c.attemptsWithCredentials);
        EXPECT_EQ(recorder.Events().back(), "finished");
    }
}

TEST_F(WWWConnectionTest, BodyMakesContentLengthAndUploadProgress)
{
    ASSERT_TRUE(m_Server.Start([](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        exchange.Respond(200, request.method + ":" + request.body);
    }));
    Recorder recorder;
    // Larger than the server's 16 KB read buffer, so the body arrives there in several reads.
    const std::string body(100000, 'x');
    ASSERT_TRUE(RunRequest(recorder, m_Server.Url("/post"), "POST", body));
    // The handler echoes method and body, which shows that both reached the server unchanged.
    EXPECT_EQ(recorder.body, "POST:" + body);
    EXPECT_EQ(recorder.bytesSent, body.size());
    const std::vector<LoopbackHttpRequest> requests = m_Server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Content-Length"), "100000");
    // The loopback server sends no interim "100 Continue", so a client that asked for one would
    // hold its body back for nothing.
    EXPECT_FALSE(requests[0].HasHeader("Expect"));
}

TEST_F(WWWConnectionTest, HeadersWithLineBreaksAreDropped)
{
    ASSERT_TRUE(m_Server.Start([](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) { exchange.Respond(200, ""); }));
    Recorder recorder;
    // X-Bad carries a line break followed by what would be a header of its own if it were sent as
    // given.
    ASSERT_TRUE(RunRequest(recorder, m_Server.Url("/h"), "GET", "", false,
                           {{"X-Good", "1"}, {"X-Bad", "1\r\nX-Injected: 2"}, {"X-Empty", ""}}));
    const std::vector<LoopbackHttpRequest> requests = m_Server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("X-Good"), "1");
    // The header is dropped as a whole, not cut at the break; a cut one would still arrive as
    // "X-Bad: 1".
    EXPECT_FALSE(requests[0].HasHeader("X-Bad"));
    EXPECT_FALSE(requests[0].HasHeader("X-Injected"));
    // Needs HasHeader, since Header would give "" for a missing header too. An empty value is
    // legal and must not be dropped along with the bad one.
    EXPECT_TRUE(requests[0].HasHeader("X-Empty"));
}

// Broken servers end in an error and a finish, never in a wait without end.
TEST_F(WWWConnectionTest, BrokenServersGiveErrors)
{
    // 4096 bounds the headers and 1048576 the body, both low enough for the endless answers below
    // to reach them quickly.
    VelmoSetWWWLimits({4096, 1 << 20});
    ASSERT_TRUE(m_Server.Start([](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        if (request.target == "/short")
        {
            // Announces 1000 bytes, sends 11 and returns, which closes the connection in the
            // middle of the body.
            exchange.Write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a part");
            return;
        }
        if (request.target == "/endless-body")
        {
            // Without a Content-Length the body lasts until the connection closes. The loop below
            // ends only when Write fails, that is, once the client has hung up or the server
            // stops.
            exchange.Write("HTTP/1.1 200 OK\r\n\r\n");
            const std::string piece(64 * 1024, 'z');
            while (exchange.Write(piece))
            {
            }
            return;
        }
        if (request.target == "/endless-header")
        {
            // A single header line that never gets its line end, unlike /many-headers, where each
            // line is complete and only their sum is too large.
            exchange.Write("HTTP/1.1 200 OK\r\nX-Long: ");
            const std::string piece(1024, 'h');
            while (exchange.Write(piece))
            {
            }
            return;
        }
        if (request.target == "/many-headers")
        {
            exchange.Write("HTTP/1.1 200 OK\r\n");
            // 10000 lines of 17 bytes make 170000 bytes, far beyond the 4096 allowed; Write fails
            // earlier once the client closes.
            for (int i = 0; i < 10000 && exchange.Write("X-H: 0123456789\r\n"); ++i)
            {
            }
            return;
        }
        if (request.target == "/announced-too-big")
            exchange.Write("HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\nabc");
    }));
    struct Case
    {
        const char* path;
        int32_t code; // 0: any non-zero code
    };
    const Case cases[] = {{"/short", 0},
                          {"/endless-body", kVelmoWWWErrorBodyTooLarge},
                          {"/endless-header", 0},
                          {"/many-headers", kVelmoWWWErrorHeadersTooLarge},
                          {"/announced-too-big", 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        Recorder recorder;
        ASSERT_TRUE(RunRequest(recorder, m_Server.Url(c.path)));
        const std::vector<std::string> events = recorder.Events();
        // Stops the test here if events are missing, because the checks below index the last two.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.back(), "finished");
        // Only the last two events are fixed. Headers or data may have come before them, depending
        // on how far the answer got.
        EXPECT_EQ(events[events.size() - 2].rfind("error ", 0), 0u);
        if (c.code != 0)
        {
            EXPECT_EQ(recorder.errorCode, c.code);
        }
        EXPECT_NE(recorder.errorCode, 0);
        EXPECT_FALSE(recorder.errorText.empty());
        // The body limit holds for what was delivered, not only for the final verdict: even the
        // endless body hands over at most 1 MB.
        EXPECT_LE(recorder.body.size(), size_t(1 << 20));
        // The announced 3000000000 would fit the 32-bit length, so this checks that such a value
        // is not passed on as the expected size.
        EXPECT_NE(recorder.expectedLength, 3000000000u);
    }
}

// A connection's own body bound replaces the process-wide one, lower or
// higher: a body at the bound arrives whole, one byte more fails, whether the
// server announced its length or only sent it.
TEST_F(WWWConnectionTest, AConnectionsOwnBodyLimitReplacesTheProcessWideOne)
{
    VelmoSetWWWLimits({256 * 1024, 1000});
    ASSERT_TRUE(m_Server.Start([](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        // The last part of the path is the body size: "/unannounced/5001" yields 5001 bytes.
        const size_t slash = request.target.rfind('/');
        const std::string body(size_t(std::stoul(request.target.substr(slash + 1))), 'b');
        // Respond adds a Content-Length, so the client knows the size beforehand. The raw answer
        // has none, and its size shows only while the bytes arrive.
        if (request.target.rfind("/announced/", 0) == 0)
            exchange.Respond(200, body);
        else
            exchange.Write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
    }));
    struct Case
    {
        uint64_t limit; // 0: the process-wide 1000
        const char* path;
        bool whole;
    };
    // 5000 lies above the process-wide 1000 and 500 below it, so the two show the replacement in
    // both directions. Each limit is tried at the bound, one byte past it, or both.
    const Case cases[] = {
        {5000, "/announced/5000", true}, {5000, "/announced/5001", false}, {5000, "/unannounced/5000", true},
        {5000, "/unannounced/5001", false}, {500, "/announced/501", false}, {500, "/unannounced/501", false},
        {0, "/announced/1000", true},    {0, "/unannounced/1001", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.limit) + " " + c.path);
        Recorder recorder;
        VelmoWWWConnection* connection =
            VelmoCreateWWWConnection(&recorder, &kCallbacks, "GET", nullptr, 0, m_Server.Url(c.path).c_str());
        // Set between create and send, so the limit is in place before the transfer starts.
        VelmoSetWWWConnectionMaxBodyBytes(connection, c.limit);
        VelmoSendWWWConnection(connection, nullptr, 0, false);
        ASSERT_TRUE(WaitBounded(connection));
        VelmoDestroyWWWConnection(connection);
        const uint64_t limit = c.limit != 0 ? c.limit : 1000;
        if (c.whole)
        {
            EXPECT_EQ(recorder.errorCode, 0) << recorder.errorText;
            EXPECT_EQ(recorder.body.size(), limit);
            continue;
        }
        EXPECT_NE(recorder.errorCode, 0);
        EXPECT_LE(recorder.body.size(), limit);
        // The exact code and text are fixed only for bodies without an announced length; an
        // announced one that is too large just has to fail with some error.
        if (std::string(c.path).rfind("/unannounced/", 0) == 0)
        {
            EXPECT_EQ(recorder.errorCode, kVelmoWWWErrorBodyTooLarge);
            // The text must name the limit in force, such as "5000 bytes" for the connection's own
            // or "1000 bytes" for the process-wide one.
            EXPECT_NE(recorder.errorText.find(std::to_string(limit) + " bytes"), std::string::npos) << recorder.errorText;
        }
    }
}

TEST_F(WWWConnectionTest, RefusedConnectionGivesError)
{
    uint16_t port = 0;
    // The descriptor is closed only after the request, since the port could otherwise be taken by
    // another program that accepts connections.
    const int reserved = ReserveRefusingLoopbackPort(port);
    ASSERT_GE(reserved, 0);
    Recorder recorder;
    ASSERT_TRUE(RunRequest(recorder, "http://127.0.0.1:" + std::to_string(port) + "/"));
    ::close(reserved);
    // No headers event, because no answer ever came; the finish still follows the error.
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"error 7", "finished"}));
    EXPECT_FALSE(recorder.errorText.empty());
}

// Cancel marks the request done at once; the stalled server's data never arrives.
TEST_F(WWWConnectionTest, CancelEndsAtOnceWithoutFurtherCallbacks)
{
    std::atomic<bool> release{false};
    ASSERT_TRUE(m_Server.Start([&release](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        // Announces 10 bytes but sends 5, which leaves the request in the middle of its body.
        exchange.Write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
        // Stalls for about 2 seconds at most (200 steps of 10 ms), less when the test releases it
        // or the server stops.
        for (int i = 0; i < 200 && !release.load() && !exchange.Stopping(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        exchange.Write("67890");
    }));
    Recorder recorder;
    VelmoWWWConnection* connection =
        VelmoCreateWWWConnection(&recorder, &kCallbacks, "GET", nullptr, 0, m_Server.Url("/slow").c_str());
    VelmoSendWWWConnection(connection, nullptr, 0, false);
    // Waits up to about 10 seconds for the first half of the answer. Cancelling earlier could fall
    // before the first callback and leave the event list to chance.
    for (int i = 0; i < 2000 && recorder.Events().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(recorder.Events(), (std::vector<std::string>{"headers 200", "data"}));
    EXPECT_FALSE(VelmoWWWIsDone(connection));
    const auto start = std::chrono::steady_clock::now();
    VelmoCancelWWWConnection(connection);
    EXPECT_TRUE(VelmoWWWIsDone(connection));
    VelmoWaitWWWConnection(connection); // already done: returns at once
    VelmoDestroyWWWConnection(connection);
    // Cancel, wait and destroy together must take less time than the server's stall; otherwise
    // they would have waited for the server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    release.store(true);
    // The list is the same as before the cancel: it adds neither an error nor a finish.
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"headers 200", "data"}));
    EXPECT_EQ(recorder.body, "12345");
}

// Destroying from inside a callback (on the worker thread) neither deadlocks
// nor calls back afterwards.
struct SelfDestroying
{
    // Set before the send, because the headers callback reads it from the worker thread.
    VelmoWWWConnection* connection = nullptr;
    std::atomic<int> callbacksAfter{0};
    // Set after the destroy call has returned, so a true value also proves that the call did not
    // lock up on its own thread.
    std::atomic<bool> destroyed{false};
};

void DestroyOnHeaders(void* udata, int32_t, uint32_t, const char*)
{
    SelfDestroying& state = *static_cast<SelfDestroying*>(udata);
    VelmoDestroyWWWConnection(state.connection);
    state.destroyed.store(true);
}
// Serves directly as the finished callback; the data and error callbacks pass their calls on to
// it, so one counter covers all three.
void CountAfter(void* udata)
{
    static_cast<SelfDestroying*>(udata)->callbacksAfter.fetch_add(1);
}
void CountAfterData(void* udata, const void*, uint32_t, uint32_t)
{
    CountAfter(udata);
}
void CountAfterError(void* udata, int32_t, const char*)
{
    CountAfter(udata);
}
// Upload progress takes its place in the table but is not counted.
void CountAfterSent(void*, uint64_t, uint64_t) {}

TEST_F(WWWConnectionTest, DestroyFromOwnCallbackIsSafe)
{
    ASSERT_TRUE(m_Server.Start([](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        // Large enough that body data is normally still to come when the headers callback destroys
        // the connection.
        exchange.Respond(200, std::string(100000, 'q'));
    }));
    // Static, so the table outlives the connection whatever the worker thread still does with it.
    static const VelmoWWWCallbacks callbacks = {&DestroyOnHeaders, &CountAfterError, &CountAfterData, &CountAfter,
                                                &CountAfterSent};
    SelfDestroying state;
    state.connection = VelmoCreateWWWConnection(&state, &callbacks, "GET", nullptr, 0, m_Server.Url("/").c_str());
    VelmoSendWWWConnection(state.connection, nullptr, 0, false);
    // Gives the callback up to about 20 seconds; the test cannot use the wait call, since the
    // connection is destroyed under it.
    for (int i = 0; i < 4000 && !state.destroyed.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(state.destroyed.load());
    // Leaves time for a late callback to arrive and be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(state.callbacksAfter.load(), 0);
}

TEST_F(WWWConnectionTest, FileUrlGivesStatus200WithoutHeaderText)
{
    // A writable array, because mkstemp puts the real name in place of the X characters.
    char path[] = "/tmp/velmo-www-file-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "local", 5), 5);
    ::close(file);
    Recorder recorder;
    ASSERT_TRUE(RunRequest(recorder, std::string("file://") + path));
    std::remove(path);
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"headers 200", "data", "finished"}));
    // A file has no headers, so the text is null rather than empty, while the status is still
    // reported as 200.
    EXPECT_TRUE(recorder.sawNullHeaderText);
    // The five bytes of the file are not announced; 0 here stands next to a body that is not
    // empty.
    EXPECT_EQ(recorder.expectedLength, 0u);
    EXPECT_EQ(recorder.body, "local");
}

// A pipe named by a file URL (the promotion's picture may be one carried in
// the app) fails the request at once, naming it; were the transfer to wait
// on it, the test opens the pipe's other end and fails instead of hanging.
TEST_F(WWWConnectionTest, AFileUrlNamingAPipeFailsAtOnce)
{
    char folder[] = "/tmp/velmo-www-pipe-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // The space in the name is written as %20 in the URL, so the test also covers decoding of the
    // path.
    const std::string pipe = std::string(folder) + "/promo picture.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    Recorder recorder;
    VelmoWWWConnection* connection =
        VelmoCreateWWWConnection(&recorder, &kCallbacks, "GET", nullptr, 0, (std::string("file://") + folder + "/promo%20picture.png").c_str());
    VelmoSendWWWConnection(connection, nullptr, 0, false);
    // Does not use WaitBounded: a thread blocked on opening a pipe is freed by a partner at the
    // other end, not necessarily by a cancel.
    std::future<void> waiter = std::async(std::launch::async, [connection] { VelmoWaitWWWConnection(connection); });
    const bool inTime = waiter.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // On Linux, opening with O_RDWR and O_NONBLOCK does not itself wait for a partner. It frees a
    // reader stuck in its open, and the close then gives that reader an end of file.
    if (!inTime)
        for (int i = 0; i < 2; ++i)
            if (const int other = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK); other >= 0)
                ::close(other);
    waiter.wait();
    VelmoDestroyWWWConnection(connection);
    std::remove(pipe.c_str());
    ::rmdir(folder);
    // Checked only after the pipe and its folder are removed, so a failure leaves nothing behind
    // in /tmp.
    ASSERT_TRUE(inTime) << "the transfer waited on the pipe";
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"error 37", "finished"})) << "the library's could-not-read-file code";
    // The message names the decoded path, with the space, as it is on disk.
    EXPECT_NE(recorder.errorText.find(pipe + ": is not a regular file"), std::string::npos) << recorder.errorText;
}

// A global, because the log sink is a plain function without a user pointer.
std::vector<std::string> gLogged;
void RecordLog(const char* message, const char*, int, int, int)
{
    gLogged.push_back(message);
}

TEST_F(WWWConnectionTest, PlainHttpIsLoggedOncePerRequest)
{
    const BaseLogSink previous = SetBaseLogSink(&RecordLog);
    gLogged.clear();
    // The two http URLs differ only in case and must both be logged; https and file must not.
    // Nothing is sent, so the message cannot depend on a transfer.
    for (const char* url : {"http://127.0.0.1:1/", "HTTP://127.0.0.1:1/", "https://127.0.0.1:1/", "file:///x"})
    {
        Recorder recorder;
        VelmoDestroyWWWConnection(VelmoCreateWWWConnection(&recorder, &kCallbacks, "GET", nullptr, 0, url));
    }
    // Restored before the checks, so a failed one does not leave RecordLog in place for later
    // tests.
    SetBaseLogSink(previous);
    ASSERT_EQ(gLogged.size(), 2u);
    EXPECT_EQ(gLogged[0].rfind("You are using download over http.", 0), 0u);
}

TEST(WWWConnectionStatusText, KnownAndUnknownCodes)
{
    EXPECT_STREQ(VelmoHTTPStatusText(404), "Not Found");
    // Codes without a text of their own fall back to their class: 418 to the 4xx text and 599 to
    // the 5xx text. 42 belongs to no class.
    EXPECT_STREQ(VelmoHTTPStatusText(418), "client error");
    EXPECT_STREQ(VelmoHTTPStatusText(599), "server error");
    EXPECT_STREQ(VelmoHTTPStatusText(42), "unknown");
}
}

namespace
{
// A one-connection TLS server with a freshly made self-signed certificate.
class SelfSignedTlsServer
{
public:
    // Makes key and certificate in memory, then opens the listener. The thread starts last,
    // because Serve uses both the context and the listener.
    bool Start()
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        if (key == nullptr || certificate == nullptr)
            return false;
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        // Valid from now for one hour, so an expired date cannot be the reason for the refusal.
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        // The common name equals the host in the test's URL.
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same, and the certificate is signed with its own key, which
        // is what makes it self-signed.
        X509_set_issuer_name(certificate, name);
        X509_sign(certificate, key, EVP_sha256());
        m_Context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_Context, certificate);
        SSL_CTX_use_PrivateKey(m_Context, key);
        // The context holds its own references to both, so the local ones are released here.
        X509_free(certificate);
        EVP_PKEY_free(key);

        m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_Listener, 4) != 0 || ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Serve(); });
        return true;
    }
    // Joins first, since Serve still uses the listener and the context; its waits are bounded, so
    // the join ends even when no client came.
    ~SelfSignedTlsServer()
    {
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Listener >= 0)
            ::close(m_Listener);
        SSL_CTX_free(m_Context);
    }
    uint16_t Port() const { return m_Port; }
    bool Handshook() const { return m_Handshook.load(); }

private:
    void Serve()
    {
        pollfd entry{m_Listener, POLLIN, 0};
        // Gives up after 10 seconds without a client, which keeps the destructor from waiting
        // forever.
        if (::poll(&entry, 1, 10000) <= 0)
            return;
        const int socket = ::accept(m_Listener, nullptr, nullptr);
        if (socket < 0)
            return;
        // Bounds each read during the handshake, in case the client connects and then stays
        // silent.
        timeval timeout{10, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        SSL* ssl = SSL_new(m_Context);
        SSL_set_fd(ssl, socket);
        // 1 means a completed handshake. A client that refuses the certificate breaks off earlier,
        // and m_Handshook stays false.
        if (SSL_accept(ssl) == 1)
        {
            m_Handshook.store(true);
            // Sent only to a client that accepted the certificate; its body would then show up in
            // the recorder and fail the test.
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
            // One less than the array size leaves out the terminating zero.
            SSL_write(ssl, answer, int(sizeof(answer) - 1));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(socket);
    }

    SSL_CTX* m_Context = nullptr;
    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::thread m_Thread;
    std::atomic<bool> m_Handshook{false};
};

// The server certificate is always checked: a self-signed one fails the
// request before any data arrives.
TEST(WWWConnectionTlsTest, SelfSignedCertificateIsRefused)
{
    SelfSignedTlsServer server;
    ASSERT_TRUE(server.Start());
    Recorder recorder;
    ASSERT_TRUE(RunRequest(recorder, "https://127.0.0.1:" + std::to_string(server.Port()) + "/"));
    // The request fails below HTTP, so there is an error and a finish but no headers event.
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"error 60", "finished"}));
    EXPECT_EQ(recorder.body, "");
    // Checked on the server's side too: the client must have broken off the handshake, not merely
    // thrown the answer away.
    EXPECT_FALSE(server.Handshook());
}
}
