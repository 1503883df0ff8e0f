#pragma once
// The engine side of one web request's transfer: hands method, headers and
// body to the host's web connection and turns its callbacks (on the
// connection's worker thread) into status, headers, error text and body.
// Status, headers and error text are written under the transport's lock;
// readers on other threads take it (ResponseLock) or read copies.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/WebRequest/HTTPHeaderMap.h"

class UploadHandler;
class DownloadHandler;
struct VelmoWWWConnection;

// The response status code; 0 until a response arrives.
class StatusHelper
{
public:
    int64_t GetStatusCode() const { return m_Code.load(std::memory_order_acquire); }
    void SetStatusCode(int64_t code) { m_Code.store(code, std::memory_order_release); }
    bool IsErrorStatus() const { return GetStatusCode() >= 400; }

private:
    std::atomic<int64_t> m_Code{0};
};

// Where the transport writes the response: both owned by the request.
struct WebResponseInfo
{
    StatusHelper* status = nullptr;
    HTTPHeaderMap* headers = nullptr;
};

enum HTTPVerb
{
    kHTTPVerbGET = 0,
    kHTTPVerbPOST = 1,
    kHTTPVerbPUT = 2,
    kHTTPVerbHEAD = 3,
    kHTTPVerbCustom = 4,
};
// "GET", "POST", "PUT", "HEAD", the custom verb for 4, "unknown" otherwise.
const char* GetHTTPVerbText(int methodIndex, const char* customVerb);

class WebRequestTransport
{
public:
    // Begin's answer when it cannot start.
    static constexpr int kBeginFailed = 17;

    WebRequestTransport() = default;
    // Destroys the connection first: its worker thread has left every
    // callback before anything of the transport goes.
    ~WebRequestTransport();
    WebRequestTransport(const WebRequestTransport&) = delete;
    WebRequestTransport& operator=(const WebRequestTransport&) = delete;

    // Starts the transfer; 0, or kBeginFailed when already aborted or the
    // body cannot be read (the request then never starts). size -1 arms
    // completing the download handler when the transfer finishes. The
    // handlers stay owned by the caller and must outlive the connection.
    int Begin(const char* url, int64_t size, int methodIndex, const char* customVerb, const HTTPHeaderMap* headers,
              UploadHandler* uploadHandler, DownloadHandler* downloadHandler, WebResponseInfo responseInfo, bool blocking);

    // A bound on the response body in place of the process-wide one, for a
    // kind of request that is answered with far less; only before Begin.
    void SetMaxBodyBytes(uint64_t maxBytes) { m_MaxBodyBytes = maxBytes; }

    // Stops the transfer and marks it aborted; later data is ignored.
    void Cancel();
    // Cancels, and returns once no callback runs or can start any more.
    void DestroyConnection();
    void WaitForCompletion();
    bool IsConnectionDone() const;
    bool IsAborted() const { return m_Aborted.load(std::memory_order_acquire); }

    // A copy of the error text; "" while there is none.
    core_string GetError() const;
    // Held while reading the response info from another thread.
    NonRecursiveMutex& ResponseLock() const { return m_Lock; }

    // The connection's callbacks; udata is the transport.
    static void ReceivedResponseHeaders(void* udata, int32_t status, uint32_t expectedLength, const char* text);
    static void ReceivedError(void* udata, int32_t code, const char* text);
    static void ReceivedData(void* udata, const void* bytes, uint32_t length, uint32_t expectedLength);
    static void Finished(void* udata);
    static void SentBodyData(void* udata, uint64_t totalBytesSent, uint64_t totalBytesExpected);

private:
    UploadHandler* m_UploadHandler = nullptr;
    DownloadHandler* m_DownloadHandler = nullptr; // worker's; null once finished
    WebResponseInfo m_ResponseInfo;
    core_string m_Error;
    VelmoWWWConnection* m_Connection = nullptr;
    std::atomic<bool> m_Aborted{false};
    bool m_CompleteOnFinish = false;
    uint64_t m_MaxBodyBytes = 0; // 0: the process-wide bound
    mutable NonRecursiveMutex m_Lock;
};
