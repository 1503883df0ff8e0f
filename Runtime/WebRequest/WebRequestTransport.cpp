#include "Runtime/WebRequest/WebRequestTransport.h"

#include "Platform/WebConnection/WWWConnection.h"
#include "Runtime/WebRequest/DownloadHandler.h"
#include "Runtime/WebRequest/UploadHandler.h"

namespace
{
const VelmoWWWCallbacks kTransportCallbacks = {
    &WebRequestTransport::ReceivedResponseHeaders, &WebRequestTransport::ReceivedError,
    &WebRequestTransport::ReceivedData, &WebRequestTransport::Finished, &WebRequestTransport::SentBodyData};

WebRequestTransport& Of(void* udata)
{
    return *static_cast<WebRequestTransport*>(udata);
}
}

const char* GetHTTPVerbText(int methodIndex, const char* customVerb)
{
    switch (methodIndex)
    {
        case kHTTPVerbGET: return "GET";
        case kHTTPVerbPOST: return "POST";
        case kHTTPVerbPUT: return "PUT";
        case kHTTPVerbHEAD: return "HEAD";
        case kHTTPVerbCustom: return customVerb != nullptr ? customVerb : "";
        default: return "unknown";
    }
}

WebRequestTransport::~WebRequestTransport()
{
    DestroyConnection();
}

int WebRequestTransport::Begin(const char* url, int64_t size, int methodIndex, const char* customVerb,
                               const HTTPHeaderMap* headers, UploadHandler* uploadHandler,
                               DownloadHandler* downloadHandler, WebResponseInfo responseInfo, bool blocking)
{
    if (IsAborted() || m_Connection != nullptr)
        return kBeginFailed;
    dynamic_array<VelmoWWWHeader, kMemTempAlloc> headerList;
    if (headers != nullptr)
    {
        headerList.reserve(headers->size());
        for (const auto& entry : *headers)
            headerList.push_back(VelmoWWWHeader{entry.first.c_str(), entry.second.c_str()});
    }
    m_UploadHandler = uploadHandler;
    m_DownloadHandler = downloadHandler;
    m_ResponseInfo = responseInfo;
    m_CompleteOnFinish = size == -1 && downloadHandler != nullptr;
    m_Connection = VelmoCreateWWWConnection(this, &kTransportCallbacks, GetHTTPVerbText(methodIndex, customVerb),
                                            headerList.data(), headerList.size(), url);
    if (m_MaxBodyBytes != 0)
        VelmoSetWWWConnectionMaxBodyBytes(m_Connection, m_MaxBodyBytes);

    dynamic_array<uint8_t, kMemTempAlloc> body;
    if (uploadHandler != nullptr)
    {
        uint64_t bodySize = uploadHandler->GetRemaining();
        // The connection takes at most 4 GiB - 1 in one body.
        if (bodySize >= UploadHandler::kNoBody)
            return kBeginFailed;
        body.resize(size_t(bodySize));
        uint64_t done = 0;
        while (done < bodySize)
        {
            const uint32_t read = uploadHandler->Read(body.data() + done, 1, size_t(bodySize - done));
            if (read == UploadHandler::kNoBody)
                return kBeginFailed;
            if (read == 0)
            {
                bodySize = done;
                break;
            }
            done += read;
        }
        body.resize(size_t(bodySize));
    }
    VelmoSendWWWConnection(m_Connection, body.empty() ? nullptr : body.data(), uint32_t(body.size()), blocking);
    return 0;
}

void WebRequestTransport::Cancel()
{
    if (m_Connection == nullptr)
        return;
    m_Aborted.store(true, std::memory_order_release);
    VelmoCancelWWWConnection(m_Connection);
}

void WebRequestTransport::DestroyConnection()
{
    VelmoWWWConnection* connection = m_Connection;
    m_Connection = nullptr;
    VelmoDestroyWWWConnection(connection);
}

void WebRequestTransport::WaitForCompletion()
{
    if (m_Connection != nullptr)
        VelmoWaitWWWConnection(m_Connection);
}

bool WebRequestTransport::IsConnectionDone() const
{
    return m_Connection == nullptr || VelmoWWWIsDone(m_Connection);
}

core_string WebRequestTransport::GetError() const
{
    NonRecursiveMutex::AutoLock lock(m_Lock);
    return m_Error;
}

void WebRequestTransport::ReceivedResponseHeaders(void* udata, int32_t status, uint32_t expectedLength, const char* text)
{
    WebRequestTransport& transport = Of(udata);
    {
        NonRecursiveMutex::AutoLock lock(transport.m_Lock);
        if (transport.m_ResponseInfo.status != nullptr)
            transport.m_ResponseInfo.status->SetStatusCode(status);
        if (text != nullptr && transport.m_ResponseInfo.headers != nullptr)
            ParseHTTPHeaders(*transport.m_ResponseInfo.headers, text, std::char_traits<char>::length(text));
    }
    if (expectedLength != 0 && transport.m_DownloadHandler != nullptr)
        transport.m_DownloadHandler->Reserve(expectedLength);
}

void WebRequestTransport::ReceivedError(void* udata, int32_t code, const char* text)
{
    WebRequestTransport& transport = Of(udata);
    NonRecursiveMutex::AutoLock lock(transport.m_Lock);
    if (transport.m_ResponseInfo.status != nullptr)
        transport.m_ResponseInfo.status->SetStatusCode(code);
    if (text != nullptr)
        transport.m_Error = text;
}

void WebRequestTransport::ReceivedData(void* udata, const void* bytes, uint32_t length, uint32_t expectedLength)
{
    WebRequestTransport& transport = Of(udata);
    if (transport.IsAborted())
        return;
    const int64_t code = transport.m_ResponseInfo.status != nullptr ? transport.m_ResponseInfo.status->GetStatusCode() : -1;
    // The body of a redirect is not the resource.
    if (code >= 300 && code <= 307 && code != 304 && code != 306)
        return;
    if (transport.m_DownloadHandler != nullptr)
    {
        transport.m_DownloadHandler->Reserve(expectedLength);
        transport.m_DownloadHandler->ReceiveData(bytes, length);
    }
}

void WebRequestTransport::Finished(void* udata)
{
    WebRequestTransport& transport = Of(udata);
    if (transport.m_CompleteOnFinish)
    {
        transport.m_CompleteOnFinish = false;
        transport.m_DownloadHandler->CompleteContent();
    }
    transport.m_DownloadHandler = nullptr;
}

void WebRequestTransport::SentBodyData(void* udata, uint64_t totalBytesSent, uint64_t)
{
    WebRequestTransport& transport = Of(udata);
    if (transport.m_UploadHandler != nullptr)
        transport.m_UploadHandler->OnBytesSent(totalBytesSent);
}
