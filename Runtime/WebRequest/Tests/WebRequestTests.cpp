#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/WebRequest/DownloadHandler.h"
#include "Runtime/WebRequest/HTTPHeaderMap.h"
#include "Runtime/WebRequest/UploadHandler.h"
#include "Runtime/WebRequest/WebRequestTransport.h"

namespace
{
std::string Text(const core_string& text)
{
    return std::string(text.c_str(), text.size());
}

TEST(HTTPHeaderMapTest, ParsesConnectionHeaderText)
{
    HTTPHeaderMap headers;
    const char text[] = "Status: HTTP/1.1 200 OK\nContent-Length: 5\nX-A:  b \n";
    ParseHTTPHeaders(headers, text, std::strlen(text));
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(Text(headers["X-A"]), "b ");
    EXPECT_EQ(Text(HTTPHeadersToText(headers)), "Content-Length: 5\r\nStatus: HTTP/1.1 200 OK\r\nX-A: b \r\n");
}

TEST(HTTPHeaderMapTest, ParseEdgeCases)
{
    struct Case
    {
        const char* text;
        const char* expected; // HTTPHeadersToText of the result
    };
    const Case cases[] = {
        {"", ""},
        {"  \t ", ""},
        {"no colon here\nA: 1\n", "A: 1\r\n"},
        {"A: 1\nunfinished-name", "A: 1\r\n"},
        {"A: 1\r\nB:2\r\n\r\n", "A: 1\r\nB: 2\r\n"},
        {"Empty:   \nA: x", "A: x\r\nEmpty: \r\n"},
        {"Name: first\nname: second\n", "Name: second\r\n"},
        {"Sp ace : v\n", "Sp ace : v\r\n"},
        {"CR-only: a\rNext: b", "CR-only: a\r\nNext: b\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        HTTPHeaderMap headers;
        ParseHTTPHeaders(headers, c.text, std::strlen(c.text));
        EXPECT_EQ(Text(HTTPHeadersToText(headers)), c.expected);
    }
}

TEST(HTTPHeaderMapTest, NamesFoldOnlyAsciiLetters)
{
    HeaderNameLess less;
    EXPECT_FALSE(less(core_string("Accept"), core_string("accept")));
    EXPECT_FALSE(less(core_string("accept"), core_string("Accept")));
    EXPECT_TRUE(less(core_string("Acc"), core_string("accept")));
    // '[' (0x5B) sits between 'Z' and 'a': folded 'Z' is 'z', above it.
    EXPECT_TRUE(less(core_string("["), core_string("Z")));
    HTTPHeaderMap headers;
    SetHTTPHeader(headers, "Content-Type", "a");
    SetHTTPHeader(headers, "content-type", "b");
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(Text(headers.begin()->first), "Content-Type");
    EXPECT_EQ(Text(headers.begin()->second), "b");
}

TEST(StatusHelperTest, ErrorClasses)
{
    StatusHelper status;
    for (int code : {100, 101, 200, 204, 300, 301, 302, 303, 304, 305, 306, 307, 308, 399, 400, 404, 500})
    {
        SCOPED_TRACE(code);
        status.SetStatusCode(code);
        EXPECT_EQ(status.IsErrorStatus(), code >= 400);
    }
}

TEST(HTTPVerbTest, Table)
{
    EXPECT_STREQ(GetHTTPVerbText(0, "X"), "GET");
    EXPECT_STREQ(GetHTTPVerbText(1, "X"), "POST");
    EXPECT_STREQ(GetHTTPVerbText(2, "X"), "PUT");
    EXPECT_STREQ(GetHTTPVerbText(3, "X"), "HEAD");
    EXPECT_STREQ(GetHTTPVerbText(4, "PATCH"), "PATCH");
    EXPECT_STREQ(GetHTTPVerbText(5, "X"), "unknown");
    EXPECT_STREQ(GetHTTPVerbText(-1, "X"), "unknown");
}

TEST(UploadHandlerTest, ReadsInPiecesAndAnswersNoBody)
{
    RefPtr<UploadHandlerRaw> empty = MakeRefCounted<UploadHandlerRaw>(kMemWebRequest, nullptr, 0);
    char out[8] = {};
    EXPECT_EQ(empty->Read(out, 1, 8), UploadHandler::kNoBody);
    EXPECT_EQ(empty->GetProgress(), 1.0f);

    RefPtr<UploadHandlerRaw> body = MakeRefCounted<UploadHandlerRaw>(kMemWebRequest, "abcdefghij", 10);
    EXPECT_EQ(body->Read(out, 2, 3), 6u);
    EXPECT_EQ(std::string(out, 6), "abcdef");
    EXPECT_EQ(body->GetRemaining(), 4u);
    EXPECT_FLOAT_EQ(body->GetProgress(), 0.6f);
    EXPECT_EQ(body->Read(out, 1, 8), 4u);
    EXPECT_EQ(body->Read(out, 1, 8), 0u);
    body->Rewind();
    EXPECT_EQ(body->GetPosition(), 0u);
}

TEST(DownloadHandlerTest, ProgressFollowsReservedLength)
{
    {
        SCOPED_TRACE("no length announced");
        RefPtr<DownloadHandlerBuffer> buffer = MakeRefCounted<DownloadHandlerBuffer>(kMemWebRequest);
        EXPECT_FLOAT_EQ(buffer->GetProgress(), 0.5f);
        buffer->ReceiveData("abcd", 4);
        EXPECT_FLOAT_EQ(buffer->GetProgress(), 4.0f / float(buffer->GetExpectedLength()));
        buffer->CompleteContent();
        EXPECT_FLOAT_EQ(buffer->GetProgress(), 1.0f);
    }
    {
        SCOPED_TRACE("length 1000");
        RefPtr<DownloadHandlerBuffer> buffer = MakeRefCounted<DownloadHandlerBuffer>(kMemWebRequest);
        buffer->Reserve(1000);
        const std::string piece(250, 'x');
        buffer->ReceiveData(piece.data(), 250);
        EXPECT_FLOAT_EQ(buffer->GetProgress(), 0.25f);
        buffer->Reserve(10); // never shrinks
        EXPECT_EQ(buffer->GetExpectedLength(), 1000u);
        EXPECT_EQ(buffer->GetDataLength(), 250u);
    }
}

// A body handler whose body cannot be read: Read answers kNoBody.
class NoBody : public UploadHandler
{
public:
    void Rewind() override {}
    uint32_t Read(void*, size_t, size_t) override { return kNoBody; }
    uint64_t GetRemaining() const override { return 3; }
    const uint8_t* GetData() const override { return nullptr; }
    uint64_t GetPosition() const override { return 0; }
    float GetProgress() const override { return 0; }
};

// The callbacks straight, as the connection's worker calls them.
TEST(WebRequestTransportTest, RedirectBodiesAreDroppedOthersKept)
{
    struct Case
    {
        int status;
        bool kept;
    };
    const Case cases[] = {{200, true}, {302, false}, {300, false}, {307, false}, {304, true}, {306, true}, {404, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        RefPtr<DownloadHandlerBuffer> buffer = MakeRefCounted<DownloadHandlerBuffer>(kMemWebRequest);
        StatusHelper status;
        HTTPHeaderMap headers;
        WebRequestTransport transport;
        // A body that cannot be read stops Begin after it installed the
        // handlers, so the transfer never starts.
        RefPtr<NoBody> body = MakeRefCounted<NoBody>(kMemWebRequest);
        ASSERT_EQ(transport.Begin("http://127.0.0.1:1/", -1, 1, nullptr, nullptr, body.Get(), buffer.Get(),
                                  {&status, &headers}, false),
                  WebRequestTransport::kBeginFailed);
        WebRequestTransport::ReceivedResponseHeaders(&transport, c.status, 0, "Status: x\n");
        WebRequestTransport::ReceivedData(&transport, "body", 4, 0);
        EXPECT_EQ(buffer->GetDataLength(), c.kept ? 4u : 0u);
        WebRequestTransport::Finished(&transport);
        EXPECT_TRUE(buffer->IsComplete());
        WebRequestTransport::ReceivedData(&transport, "late", 4, 0);
        EXPECT_EQ(buffer->GetDataLength(), c.kept ? 4u : 0u);
    }
}

TEST(WebRequestTransportTest, UnreadableBodyFailsBegin)
{
    RefPtr<NoBody> body = MakeRefCounted<NoBody>(kMemWebRequest);
    RefPtr<DownloadHandlerBuffer> buffer = MakeRefCounted<DownloadHandlerBuffer>(kMemWebRequest);
    StatusHelper status;
    HTTPHeaderMap headers;
    WebRequestTransport transport;
    EXPECT_EQ(transport.Begin("http://127.0.0.1:1/", -1, 1, nullptr, nullptr, body.Get(), buffer.Get(), {&status, &headers},
                              false),
              WebRequestTransport::kBeginFailed);
    EXPECT_FALSE(transport.IsConnectionDone());
    transport.Cancel();
    EXPECT_TRUE(transport.IsConnectionDone());
    EXPECT_TRUE(transport.IsAborted());
    EXPECT_EQ(transport.Begin("http://127.0.0.1:1/", -1, 0, nullptr, nullptr, nullptr, buffer.Get(), {&status, &headers},
                              false),
              WebRequestTransport::kBeginFailed);
}
}
