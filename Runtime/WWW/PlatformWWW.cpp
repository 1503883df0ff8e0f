// The platform's download object: a WWW whose transfer runs through the
// web request transport and the host's web connection.
#include <atomic>
#include <cstring>
#include <string_view>

#include "Runtime/Files/DownloadTimeLeft.h"
#include "Runtime/Threads/Clock.h"
#include "Runtime/Utilities/StringUtilities.h"
#include "Runtime/WWW/WWW.h"
#include "Runtime/WWW/WWWAssetBundleStream.h"
#include "Runtime/WebRequest/DownloadHandler.h"
#include "Runtime/WebRequest/HTTPHeaderMap.h"
#include "Runtime/WebRequest/UploadHandler.h"
#include "Runtime/WebRequest/WebRequestTransport.h"

namespace
{
const char kVersionHeader[] = "X-Velmo-Version";
}

class PlatformWWW;

class PlatformWWWUploadHandler : public UploadHandlerRaw
{
public:
    PlatformWWWUploadHandler(PlatformWWW* request, const void* data, uint64_t length)
        : UploadHandlerRaw(data, length), m_Request(request) {}
    void OnBytesSent(uint64_t totalBytesSent) override;

private:
    PlatformWWW* m_Request; // not counted: the request outlives its transfer
};

class PlatformWWWDownloadBuffer : public DownloadHandlerBuffer
{
public:
    explicit PlatformWWWDownloadBuffer(PlatformWWW* request) : m_Request(request) {}
    uint32_t ReceiveData(const void* bytes, uint32_t length) override;
    void Reserve(uint64_t expectedLength) override;
    void CompleteContent() override;
    uint64_t GetExpectedLength() const override { return m_ExpectedLength.load(); }

private:
    PlatformWWW* m_Request;
    std::atomic<uint64_t> m_ExpectedLength{0};
};

class PlatformWWW : public WWW
{
public:
    PlatformWWW(const char* url, const void* body, int32_t bodyLength, const WWWHeaderMap& headers, bool cached,
                const Hash128& cacheHash, uint32_t crc);
    ~PlatformWWW() override;

    const uint8_t* GetData() override { return m_Buffer->IsComplete() ? m_Buffer->GetData() : nullptr; }
    int32_t GetSize() override { return m_Buffer->IsComplete() ? int32_t(m_Buffer->GetDataLength()) : 0; }
    const uint8_t* GetPartialData() override { return m_Buffer->GetData(); }
    int32_t GetPartialSize() override { return int32_t(m_Buffer->GetLockedDataLength()); }
    void LockPartialData() override { m_Buffer->LockData(); }
    void UnlockPartialData() override { m_Buffer->UnlockData(); }
    double GetETA() override { return m_Buffer->IsComplete() ? 0.0 : m_ETA.load(); }
    void Cancel() override { m_Transport.Cancel(); }
    float GetProgress() override { return m_Buffer->GetProgress(); }
    float GetUploadProgress() override { return m_ResponseDataStarted.load() ? 1.0f : float(m_UploadProgress.load()); }
    const char* GetError() override;
    const char* GetUrl() override { return m_Url.c_str(); }
    core_string GetResponseHeaders() override;
    bool IsDownloadComplete() override { return m_Buffer->IsComplete(); }
    void BlockUntilDone() override;
    int GetType() override { return 1; }
    bool IsRequestDone() override
    {
        return m_Transport.IsAborted() || (m_Transport.IsConnectionDone() && m_Buffer->IsComplete());
    }
    uint64_t GetExpectedSize() override { return m_Buffer->GetExpectedLength(); }

private:
    friend class PlatformWWWUploadHandler;
    friend class PlatformWWWDownloadBuffer;

    PlatformWWWUploadHandler* m_UploadHandler = nullptr;  // one counted reference, or null
    PlatformWWWDownloadBuffer* m_Buffer = nullptr;        // one counted reference
    core_string m_Url;
    StatusHelper m_Status;
    HTTPHeaderMap m_Headers;
    WebRequestTransport m_Transport;
    double m_StartTime = 0.0;
    std::atomic<double> m_ETA{0.0};
    std::atomic<double> m_UploadProgress{0.0};
    std::atomic<bool> m_ResponseDataStarted{false};
    core_string m_ErrorCopy;
};

void PlatformWWWUploadHandler::OnBytesSent(uint64_t totalBytesSent)
{
    const uint64_t length = GetLength();
    if (length != 0)
        m_Request->m_UploadProgress.store(double(float(totalBytesSent) / float(length)));
}

uint32_t PlatformWWWDownloadBuffer::ReceiveData(const void* bytes, uint32_t length)
{
    m_Request->m_ResponseDataStarted.store(true);
    const uint32_t taken = DownloadHandlerBuffer::ReceiveData(bytes, length);
    m_Request->m_ETA.store(EstimateDownloadTimeLeft(int32_t(GetDataLength()), int32_t(GetExpectedLength()),
                                                    m_Request->m_StartTime));
    m_Request->FeedAssetBundleStream(false);
    return taken;
}

void PlatformWWWDownloadBuffer::Reserve(uint64_t expectedLength)
{
    // Without an announced length a bundle's own header tells its size.
    if (expectedLength == 0)
        expectedLength = m_Request->GetStreamExpectedSize();
    m_ExpectedLength.store(expectedLength);
    DownloadHandlerBuffer::Reserve(expectedLength);
}

void PlatformWWWDownloadBuffer::CompleteContent()
{
    m_Request->FeedAssetBundleStream(true);
    DownloadHandlerBuffer::CompleteContent();
}

PlatformWWW::PlatformWWW(const char* url, const void* body, int32_t bodyLength, const WWWHeaderMap& headers,
                         bool cached, const Hash128& cacheHash, uint32_t crc)
    : WWW(cached, cacheHash, crc)
{
    m_StartTime = GetTimeSinceStartup();
    int methodIndex = kHTTPVerbGET;
    if (body != nullptr && bodyLength >= 1)
    {
        m_UploadHandler =
            MakeRefCounted<PlatformWWWUploadHandler>(kMemWebRequest, this, body, uint64_t(bodyLength)).Detach();
        methodIndex = kHTTPVerbPOST;
    }
    m_Url = url != nullptr ? url : "";
    // Byte-wise order: of two names differing only in case, the one with
    // capitals comes first and is kept.
    HTTPHeaderMap requestHeaders;
    for (const auto& entry : headers)
        requestHeaders.emplace(entry.first, entry.second);
    m_Buffer = MakeRefCounted<PlatformWWWDownloadBuffer>(kMemWebRequest, this).Detach();
    if (IsWWWJsonPost(body, bodyLength, headers))
        m_Transport.SetMaxBodyBytes(kWWWJsonAnswerMaxBytes);
    m_Transport.Begin(m_Url.c_str(), -1, methodIndex, "", &requestHeaders, m_UploadHandler, m_Buffer,
                      WebResponseInfo{&m_Status, &m_Headers}, false);
}

PlatformWWW::~PlatformWWW()
{
    // The worker thread leaves every callback before the handlers go.
    m_Transport.DestroyConnection();
    if (m_UploadHandler != nullptr)
        m_UploadHandler->Release();
    m_Buffer->Release();
}

const char* PlatformWWW::GetError()
{
    m_ErrorCopy = m_Transport.GetError();
    return m_ErrorCopy.empty() ? nullptr : m_ErrorCopy.c_str();
}

core_string PlatformWWW::GetResponseHeaders()
{
    NonRecursiveMutex::AutoLock lock(m_Transport.ResponseLock());
    return HTTPHeadersToText(m_Headers);
}

void PlatformWWW::BlockUntilDone()
{
    m_Transport.WaitForCompletion();
    // Only a whole body reaches the end of the stream.
    WWWAssetBundleStream* stream = GetAssetBundleStream();
    if (stream != nullptr && IsDownloadComplete())
        stream->WaitForCompletion();
}

bool IsWWWJsonPost(const void* body, int32_t bodyLength, const WWWHeaderMap& headers)
{
    if (body == nullptr || bodyLength < 1)
        return false;
    for (const auto& entry : headers)
    {
        if (StrICmp(entry.first.c_str(), "Content-Type") != 0)
            continue;
        // The media type without its parameters ("; charset=utf-8") or spaces.
        const std::string_view value(entry.second.c_str(), entry.second.size());
        if (StrICmp(Trim(value.substr(0, value.find(';')), " \t").c_str(), "application/json") == 0)
            return true;
    }
    return false;
}

WWWHeaderMap MakeWWWRequestHeaders(const char* url, const WWWHeaderMap& headers)
{
    WWWHeaderMap requestHeaders(headers);
    // Exactly "http" (so "https" too), as the version header has always been sent.
    if (url != nullptr && std::strlen(url) >= 4 && std::strncmp(url, "http", 4) == 0)
        requestHeaders[kVersionHeader] = kVelmoVersionText;
    return requestHeaders;
}

WWW* WWW::Create(const char* url, const void* body, int32_t bodyLength, const WWWHeaderMap& headers, bool cached,
                 const Hash128& cacheHash, uint32_t crc)
{
    const WWWHeaderMap requestHeaders = MakeWWWRequestHeaders(url, headers);
    return MakeRefCounted<PlatformWWW>(kMemWebRequest, url, body, bodyLength, requestHeaders, cached, cacheHash, crc)
        .Detach();
}
