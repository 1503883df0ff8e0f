#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"
#include "Runtime/Base/BaseLog.h"
#include "Runtime/WWW/WWW.h"
#include "Runtime/WWW/WWWAssetBundleStream.h"

namespace
{
// Every wait of these tests gives up after this long.
const double kWaitSeconds = 20.0;

bool WaitUntil(const std::function<bool()>& condition, double seconds = kWaitSeconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string Text(const core_string& text)
{
    return std::string(text.c_str(), text.size());
}

std::string Body(WWW& request)
{
    const uint8_t* data = request.GetData();
    return data != nullptr ? std::string(reinterpret_cast<const char*>(data), size_t(request.GetSize())) : std::string();
}

// Owns one reference; releases it at the end of the scope.
struct Request
{
    explicit Request(WWW* www) : www(www) {}
    ~Request()
    {
        if (www != nullptr)
            www->Release();
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    WWW* operator->() const { return www; }
    WWW& operator*() const { return *www; }
    bool WaitDone() const
    {
        return WaitUntil([this] { return www->IsDone(); });
    }

    WWW* www;
};

Request Get(const std::string& url, WWWHeaderMap headers = {})
{
    return Request(WWW::Create(url.c_str(), nullptr, -1, headers));
}

// A bundle stream stand-in: keeps what it is fed; done with the final piece
// unless told to hold.
class RecordingStream : public WWWAssetBundleStream
{
public:
    void FeedData(const uint8_t* bytes, size_t size, bool final) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Bytes.append(reinterpret_cast<const char*>(bytes), size);
        m_Final = m_Final || final;
        ++m_Pieces;
    }
    bool IsDone() const override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return (m_Final && !hold.load()) || failed.load();
    }
    bool HasFailed() const override { return failed.load(); }
    core_string GetError() const override { return "bundle broken"; }
    bool IsCached() const override { return true; }
    void SetPriority(int priority) override { m_Priority.store(priority); }
    uint64_t GetExpectedSize() const override { return 0; }
    void WaitForCompletion() override
    {
        WaitUntil([this] { return IsDone(); });
    }

    std::string Bytes() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Bytes;
    }
    bool Final() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Final;
    }
    int Priority() const { return m_Priority.load(); }

    std::atomic<bool> hold{false};
    std::atomic<bool> failed{false};

private:
    mutable std::mutex m_Mutex;
    std::string m_Bytes;
    bool m_Final = false;
    int m_Pieces = 0;
    std::atomic<int> m_Priority{-1};
};

std::atomic<RecordingStream*> gLastStream{nullptr};
std::atomic<int> gStreamsMade{0};

RefPtr<WWWAssetBundleStream> MakeRecordingStream(const WWWAssetBundleStreamParams&)
{
    RefPtr<RecordingStream> stream = MakeRefCounted<RecordingStream>(kMemWebRequest);
    // The test keeps one reference of its own.
    stream->Retain();
    gLastStream.store(stream.Get());
    gStreamsMade.fetch_add(1);
    return RefPtr<WWWAssetBundleStream>::Adopt(stream.Detach());
}

class WWWTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetWWWAssetBundleStreamFactory(&MakeRecordingStream);
        gLastStream.store(nullptr);
        gStreamsMade.store(0);
    }
    void TearDown() override
    {
        m_Server.Stop();
        SetWWWAssetBundleStreamFactory(nullptr);
        ClearWWWDoneCalls();
        if (RecordingStream* stream = gLastStream.exchange(nullptr))
            stream->Release();
    }

    void Serve(LoopbackHttpHandler handler) { ASSERT_TRUE(m_Server.Start(std::move(handler))); }

    LoopbackHttpServer m_Server;
};

TEST_F(WWWTest, PostOnlyWithABodyOfAtLeastOneByte)
{
    Serve([](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        exchange.Respond(200, request.method + " " + request.body);
    });
    struct Case
    {
        const char* body;
        int32_t length;
        const char* answer;
    };
    const Case cases[] = {{nullptr, -1, "GET "}, {"abc", -1, "GET "}, {"abc", 0, "GET "}, {nullptr, 3, "GET "},
                          {"abc", 1, "POST a"}, {"abc", 3, "POST abc"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.length));
        Request request(WWW::Create(m_Server.Url("/m").c_str(), c.body, c.length, {}));
        ASSERT_TRUE(request.WaitDone());
        EXPECT_EQ(Body(*request), c.answer);
        EXPECT_EQ(request->GetError(), nullptr);
        EXPECT_EQ(request->GetUploadProgress(), 1.0f);
    }
}

TEST_F(WWWTest, VersionHeaderOnlyForLowerCaseHttpSchemes)
{
    struct Case
    {
        const char* url;
        bool versioned;
    };
    const Case cases[] = {{"http://a/", true},  {"https://a/", true}, {"httpx", true},   {"HTTP://a/", false},
                          {"Https://a/", false}, {"file:///a", false}, {"htt", false},   {"", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        WWWHeaderMap given;
        given["X-Velmo-Version"] = "mine";
        given["x-velmo-version"] = "lower";
        const WWWHeaderMap headers = MakeWWWRequestHeaders(c.url, given);
        EXPECT_EQ(Text(headers.at("X-Velmo-Version")), c.versioned ? "5.3.4v1" : "mine");
        EXPECT_EQ(Text(headers.at("x-velmo-version")), "lower");
    }

    Serve([](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        exchange.Respond(200, request.Header("X-Velmo-Version") + "|" + request.Header("Accept"));
    });
    WWWHeaderMap headers;
    headers["Accept"] = "capital";
    headers["accept"] = "lower";
    Request lower = Get(m_Server.Url("/v"), headers);
    Request upper = Get("HTTP://127.0.0.1:" + std::to_string(m_Server.Port()) + "/v");
    ASSERT_TRUE(lower.WaitDone());
    ASSERT_TRUE(upper.WaitDone());
    EXPECT_EQ(Body(*lower), "5.3.4v1|capital");
    EXPECT_EQ(Body(*upper), "|*/*");
}

TEST_F(WWWTest, ResponseHeadersParsedAndListedInNameOrder)
{
    Serve([](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        exchange.Write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A:  b \r\n\r\nhello");
    });
    Request request = Get(m_Server.Url("/h"));
    ASSERT_TRUE(request.WaitDone());
    EXPECT_EQ(Text(request->GetResponseHeaders()), "Content-Length: 5\r\nStatus: HTTP/1.1 200 OK\r\nX-A: b \r\n");
    EXPECT_EQ(Body(*request), "hello");
}

TEST_F(WWWTest, ErrorStatusKeepsBodyAndDataWaitsForCompletion)
{
    std::atomic<bool> sendRest{false};
    Serve([&sendRest](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        exchange.Write("HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\nerror");
        for (int i = 0; i < 2000 && !sendRest.load() && !exchange.Stopping(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        exchange.Write(" page");
    });
    Request request = Get(m_Server.Url("/missing"));
    ASSERT_TRUE(WaitUntil([&] { return request->GetError() != nullptr; }));
    // The error is known while the body still grows: the data is not exposed yet.
    EXPECT_EQ(request->GetData(), nullptr);
    EXPECT_EQ(request->GetSize(), 0);
    EXPECT_FALSE(request->IsDone());
    sendRest.store(true);
    ASSERT_TRUE(request.WaitDone());
    EXPECT_STREQ(request->GetError(), "Not Found");
    EXPECT_EQ(Body(*request), "error page");
    EXPECT_EQ(request->GetETA(), 0.0);
}

TEST_F(WWWTest, RedirectBodyWithoutTargetIsDropped)
{
    Serve([](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        if (request.target == "/nowhere")
            exchange.Respond(302, "Found", {}, "redirect page");
        else if (request.target == "/moved")
            exchange.Respond(301, "Moved Permanently", {{"Location", "/there"}}, "old");
        else
            exchange.Respond(200, "arrived");
    });
    Request dropped = Get(m_Server.Url("/nowhere"));
    Request followed = Get(m_Server.Url("/moved"));
    ASSERT_TRUE(dropped.WaitDone());
    ASSERT_TRUE(followed.WaitDone());
    EXPECT_TRUE(dropped->IsDownloadComplete());
    EXPECT_EQ(dropped->GetSize(), 0);
    EXPECT_EQ(dropped->GetError(), nullptr);
    EXPECT_EQ(Body(*followed), "arrived");
}

// A server that sends part of the body, then waits to be told to go on.
struct SteppedServer
{
    std::atomic<bool> sendRest{false};
    LoopbackHttpHandler Handler(std::string head, std::string first, std::string rest)
    {
        return [this, head, first, rest](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
            exchange.Write(head);
            for (int i = 0; i < 2000 && !sendRest.load() && !exchange.Stopping(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            exchange.Write(first);
            sendRest.store(false);
            for (int i = 0; i < 2000 && !sendRest.load() && !exchange.Stopping(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            exchange.Write(rest);
        };
    }
};

int32_t PartialSize(WWW& request)
{
    request.LockPartialData();
    const int32_t size = request.GetPartialSize();
    request.UnlockPartialData();
    return size;
}

TEST_F(WWWTest, ProgressWithAndWithoutAnnouncedLength)
{
    {
        SCOPED_TRACE("no length: 0.5 before data");
        SteppedServer stepped;
        Serve(stepped.Handler("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "abcd", "efgh"));
        Request request = Get(m_Server.Url("/p"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FLOAT_EQ(request->GetProgress(), 0.5f);
        stepped.sendRest.store(true);
        ASSERT_TRUE(WaitUntil([&] { return PartialSize(*request) == 4; }));
        // Nothing was reserved, so the buffer grew to exactly the 4 bytes:
        // without a length the progress is only a rough value.
        EXPECT_FLOAT_EQ(request->GetProgress(), 1.0f);
        EXPECT_FALSE(request->IsDownloadComplete());
        stepped.sendRest.store(true);
        ASSERT_TRUE(request.WaitDone());
        EXPECT_EQ(Body(*request), "abcdefgh");
        EXPECT_FLOAT_EQ(request->GetProgress(), 1.0f);
        m_Server.Stop();
    }
    {
        SCOPED_TRACE("length 1000: 0.25 after 250 bytes");
        SteppedServer stepped;
        LoopbackHttpServer server;
        ASSERT_TRUE(server.Start(stepped.Handler("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", std::string(250, 'a'),
                                                 std::string(750, 'b'))));
        Request request = Get(server.Url("/p"));
        stepped.sendRest.store(true);
        ASSERT_TRUE(WaitUntil([&] { return PartialSize(*request) == 250; }));
        EXPECT_FLOAT_EQ(request->GetProgress(), 0.25f);
        EXPECT_EQ(request->GetExpectedSize(), 1000u);
        EXPECT_GT(request->GetETA(), 0.0);
        EXPECT_EQ(request->GetUploadProgress(), 1.0f);
        EXPECT_FALSE(request->IsDownloadComplete());
        stepped.sendRest.store(true);
        ASSERT_TRUE(request.WaitDone());
        EXPECT_EQ(request->GetSize(), 1000);
        EXPECT_EQ(request->GetETA(), 0.0);
    }
}

TEST_F(WWWTest, CancelIsDoneAtOnceWithoutErrorOrCompletion)
{
    SteppedServer stepped;
    Serve(stepped.Handler("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "part", "never read"));
    Request request = Get(m_Server.Url("/c"));
    stepped.sendRest.store(true);
    ASSERT_TRUE(WaitUntil([&] { return PartialSize(*request) == 4; }));
    EXPECT_FALSE(request->IsRequestDone());
    request->Cancel();
    EXPECT_TRUE(request->IsRequestDone());
    EXPECT_TRUE(request->IsDone());
    EXPECT_FALSE(request->IsDownloadComplete());
    EXPECT_EQ(request->GetError(), nullptr);
    EXPECT_EQ(request->GetData(), nullptr);
    stepped.sendRest.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(PartialSize(*request), 4);
}

TEST_F(WWWTest, CredentialsOfferedOnce)
{
    Serve([](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        exchange.Respond(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"velmo\""}},
                         request.HasHeader("Authorization") ? "denied again" : "denied");
    });
    Request request = Get("http://user:wrong@127.0.0.1:" + std::to_string(m_Server.Port()) + "/secret");
    ASSERT_TRUE(request.WaitDone());
    EXPECT_STREQ(request->GetError(), "Unauthorized");
    EXPECT_EQ(Body(*request), "denied again");
    size_t withCredentials = 0;
    for (const LoopbackHttpRequest& seen : m_Server.Requests())
        withCredentials += seen.HasHeader("Authorization") ? 1 : 0;
    EXPECT_EQ(withCredentials, 1u);
    EXPECT_EQ(m_Server.RequestCount(), 2u);
}

TEST_F(WWWTest, BundleBodyGoesToTheBundleStream)
{
    const std::string bundle = std::string("VelmoFS\0", 8) + std::string(300000, 'B');
    Serve([&bundle](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        exchange.Respond(200, request.target == "/bundle" ? std::string_view(bundle) : "<html>page</html>");
    });
    {
        SCOPED_TRACE("bundle");
        Request request = Get(m_Server.Url("/bundle"));
        request->SetThreadPriority(4); // before the stream exists
        ASSERT_TRUE(WaitUntil([&] { return request->IsRequestDone(); }));
        ASSERT_NE(request->GetAssetBundleStream(), nullptr);
        RecordingStream* stream = gLastStream.load();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(static_cast<WWWAssetBundleStream*>(stream), request->GetAssetBundleStream());
        EXPECT_EQ(stream->Bytes(), bundle);
        EXPECT_TRUE(stream->Final());
        EXPECT_EQ(stream->Priority(), 4);
        EXPECT_TRUE(request->IsCached());
        EXPECT_TRUE(request->IsDone());
    }
    {
        SCOPED_TRACE("html");
        Request request = Get(m_Server.Url("/page"));
        ASSERT_TRUE(request.WaitDone());
        EXPECT_EQ(request->GetAssetBundleStream(), nullptr);
        EXPECT_EQ(gStreamsMade.load(), 1);
    }
}

TEST_F(WWWTest, DoneFollowsTheBundleStream)
{
    Serve([](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        exchange.Respond(200, std::string("VelmoWeb\0rest", 13));
    });
    RecordingStream* stream = nullptr;
    {
        Request request = Get(m_Server.Url("/b"));
        ASSERT_TRUE(WaitUntil([&] { return request->IsRequestDone(); }));
        stream = gLastStream.load();
        ASSERT_NE(stream, nullptr);
        // Hold: transfer over, decoding not.
        stream->hold.store(true);
        EXPECT_FALSE(request->IsDone());
        stream->failed.store(true);
        EXPECT_TRUE(request->IsDone());
        // The request answers its own transport's error, not the stream's.
        EXPECT_EQ(request->GetError(), nullptr);
    }
    // The stream outlives the request through the reference the test kept.
    EXPECT_EQ(stream->GetRefCount(), 1);
}

TEST_F(WWWTest, BrokenConnectionsEndInErrors)
{
    Serve([](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        exchange.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nonly the start");
    });
    uint16_t port = 0;
    const int reserved = ReserveRefusingLoopbackPort(port);
    ASSERT_GE(reserved, 0);
    Request refused = Get("http://127.0.0.1:" + std::to_string(port) + "/");
    Request cut = Get(m_Server.Url("/cut"));
    ASSERT_TRUE(refused.WaitDone());
    ASSERT_TRUE(cut.WaitDone());
    close(reserved);
    for (WWW* request : {refused.www, cut.www})
    {
        ASSERT_NE(request->GetError(), nullptr);
        EXPECT_GT(std::strlen(request->GetError()), 0u);
        EXPECT_TRUE(request->IsDownloadComplete());
    }
}

// Many requests at once, each on its own worker thread, each with its own bytes.
TEST_F(WWWTest, FiftyParallelDownloadsGetTheirOwnBytes)
{
    const int kCount = 50;
    auto bodyOf = [](int index) {
        std::string body(64 * 1024 + index * 997, '\0');
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = char((i * 31 + size_t(index) * 7) & 0xFF);
        return body;
    };
    Serve([&bodyOf](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        exchange.Respond(200, bodyOf(std::atoi(request.target.c_str() + 1)));
    });
    std::vector<WWW*> requests;
    for (int i = 0; i < kCount; ++i)
        requests.push_back(WWW::Create(m_Server.Url("/" + std::to_string(i)).c_str(), nullptr, -1, {}));
    for (int i = 0; i < kCount; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitUntil([&] { return requests[i]->IsDone(); }));
        EXPECT_EQ(requests[i]->GetError(), nullptr);
        EXPECT_TRUE(Body(*requests[i]) == bodyOf(i));
    }
    // Half are released on other threads.
    std::vector<std::thread> releasers;
    for (int i = 0; i < kCount; ++i)
    {
        if (i % 2 == 0)
            requests[i]->Release();
        else
            releasers.emplace_back([request = requests[i]] { request->Release(); });
    }
    for (std::thread& releaser : releasers)
        releaser.join();
}

// Releasing the last reference while the worker is delivering data.
TEST_F(WWWTest, ReleaseDuringTransferStopsTheWorkerFirst)
{
    Serve([](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        exchange.Write("HTTP/1.1 200 OK\r\n\r\n");
        const std::string piece(4096, 'x');
        for (int i = 0; i < 20000 && exchange.Write(piece); ++i)
        {
        }
    });
    for (int round = 0; round < 5; ++round)
    {
        WWW* request = WWW::Create(m_Server.Url("/stream").c_str(), nullptr, -1, {});
        ASSERT_TRUE(WaitUntil([&] { return PartialSize(*request) > 4096 * round; }));
        request->Release();
    }
}

int gContinued = 0;
int gReleased = 0;
void Continue(Object* owner, void* userData)
{
    EXPECT_EQ(owner, nullptr);
    gContinued += *static_cast<int*>(userData);
}
void ReleaseUserData(void* userData)
{
    gReleased += *static_cast<int*>(userData);
}

TEST_F(WWWTest, CallWhenDoneRunsOnceOnTheFrameLoop)
{
    SteppedServer stepped;
    Serve(stepped.Handler("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "o", "k"));
    gContinued = 0;
    gReleased = 0;
    int weight = 1;
    WWW* request = WWW::Create(m_Server.Url("/w").c_str(), nullptr, -1, {});
    WWW::CallWhenDone(request, &Continue, nullptr, &weight, &ReleaseUserData);
    EXPECT_EQ(request->GetRefCount(), 2);
    request->Release();
    RunWWWDoneCalls();
    EXPECT_EQ(gContinued, 0);
    EXPECT_EQ(GetWWWDoneCallCount(), 1u);
    stepped.sendRest.store(true);
    ASSERT_TRUE(WaitUntil([&] { return !stepped.sendRest.load(); }));
    stepped.sendRest.store(true);
    ASSERT_TRUE(WaitUntil([&] {
        RunWWWDoneCalls();
        return gContinued != 0;
    }));
    EXPECT_EQ(gContinued, 1);
    EXPECT_EQ(gReleased, 1);
    EXPECT_EQ(GetWWWDoneCallCount(), 0u);
    RunWWWDoneCalls();
    EXPECT_EQ(gContinued, 1);
}
}

namespace
{
std::mutex gLogMutex;
std::vector<std::string> gLogLines;
void RecordLogLine(const char* message, const char*, int, int, int)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLogLines.push_back(message);
}
}

// A posted JSON request (the services' configuration requests) is answered
// with a document of a few kilobytes: its answer has a bound of its own, far
// below the process-wide one meant for bundles. Past it the request fails
// with an error and one log line, announced or not; other requests keep the
// process-wide bound.
TEST_F(WWWTest, AnswersToPostedJsonHaveABoundOfTheirOwn)
{
    const size_t kBound = size_t(kWWWJsonAnswerMaxBytes);
    Serve([kBound](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        const std::string body(request.target.find("/over") == 0 ? kBound + 1 : kBound, '7');
        if (request.target.find("/announced") != std::string::npos)
            exchange.Respond(200, body);
        else
            exchange.Write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
    });
    struct Case
    {
        const char* name;
        const char* path;
        const char* contentType; // null: none
        bool whole;
    };
    const Case cases[] = {
        {"JSON at the bound", "/at", "application/json", true},
        {"JSON past the bound", "/over", "application/json", false},
        {"JSON past the bound, announced", "/over/announced", "application/json", false},
        {"JSON with parameters and odd case", "/over", " Application/JSON; charset=utf-8", false},
        {"a form past the JSON bound", "/over", "application/x-www-form-urlencoded", true},
        {"no content type past the JSON bound", "/over", nullptr, true},
    };
    const BaseLogSink previous = SetBaseLogSink(&RecordLogLine);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(gLogMutex);
            gLogLines.clear();
        }
        WWWHeaderMap headers;
        if (c.contentType != nullptr)
            headers["Content-Type"] = c.contentType;
        const char body[] = "{\"platform\":\"ios\"}";
        Request request(WWW::Create(m_Server.Url(c.path).c_str(), body, int32_t(sizeof(body) - 1), headers));
        ASSERT_TRUE(request.WaitDone());
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(gLogMutex);
            lines = gLogLines;
        }
        if (c.whole)
        {
            EXPECT_EQ(request->GetError(), nullptr) << request->GetError();
            EXPECT_GE(Body(*request).size(), kBound);
            continue;
        }
        ASSERT_NE(request->GetError(), nullptr);
        EXPECT_NE(std::string(request->GetError()).find("exceeds the limit of " + std::to_string(kBound) + " bytes"),
                  std::string::npos)
            << request->GetError();
        EXPECT_LE(Body(*request).size(), kBound) << "never more than the bound";
        size_t refusals = 0;
        for (const std::string& line : lines)
            refusals += line.find("refused: its answer is larger than the limit of " + std::to_string(kBound)) !=
                        std::string::npos;
        EXPECT_EQ(refusals, 1u);
    }
    SetBaseLogSink(previous);
}
