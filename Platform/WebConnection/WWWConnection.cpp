/*
 * Runs one web or file request per connection object on its own thread and hands the answer to a
 * caller-supplied table of callbacks. Creating a connection parses the address and headers, and
 * sending it starts a worker that drives libcurl, whose header, body and progress hooks turn the
 * transfer into callbacks on that worker thread. The caller's side and the worker meet in an abort
 * flag, a mutex-guarded done flag and a guarded pointer to the running libcurl handle. A body
 * limit has to be set between create and send. Cancel marks the connection done at once, while
 * destroy also waits for the worker, unless it is called from that worker.
 */
#include "Platform/WebConnection/WWWConnection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "Runtime/Base/BaseLog.h"
#include "Runtime/Base/RegularFileOpen.h"

namespace
{
// Atomic because any thread may change the limits while workers read them.
std::atomic<uint64_t> s_MaxHeaderBytes{256u * 1024u};
// The product is computed in 32-bit unsigned arithmetic before it is widened. 1024 * 1024 * 1024 =
// 1073741824 still fits, but 4096u * 1024u * 1024u would wrap to 0, so a larger default needs a
// 64-bit factor.
std::atomic<uint64_t> s_MaxBodyBytes{1024u * 1024u * 1024u};

// A request that receives nothing for this long fails instead of waiting for ever.
const long kStallSeconds = 60;
// Bounds the connection phase only. A transfer that is already connected is bounded by the stall
// time instead, so a long download that keeps moving is not cut off.
const long kConnectTimeoutSeconds = 60;
const long kMaxRedirects = 20;
// Larger receive pieces keep big downloads cheap per byte.
const long kReceiveBufferBytes = 256 * 1024;

void InitializeCurlOnce()
{
    // Connections may be created on several threads at once, and call_once makes the later ones
    // wait until the global setup has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool EqualsIgnoringCase(const char* a, const char* b)
{
    // Folds ASCII letters only, so the result does not depend on the process locale.
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
    {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // The loop ended at a terminator in at least one string. The two are equal only if both ended
    // there, so "http" does not match "https".
    return *a == *b;
}

bool StartsWithIgnoringCase(const std::string& text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    // Cutting the text to the prefix length first turns the whole-string comparison into a prefix
    // test.
    return text.size() >= length && EqualsIgnoringCase(text.substr(0, length).c_str(), prefix);
}

std::string TrimLineEnd(const char* data, size_t size)
{
    // The data comes with a size and need not be null-terminated. A bare "\r\n" shrinks to an
    // empty string, which OnHeaderLine takes as the end of a header block.
    while (size > 0 && (data[size - 1] == '\n' || data[size - 1] == '\r'))
        --size;
    return std::string(data, size);
}
}

// Shared by the caller and the worker thread. The request fields are filled in before the thread
// starts and are only read afterwards, so they need no lock; what both sides touch later is atomic
// or guarded by one of the two mutexes.
struct VelmoWWWConnection
{
    void* udata = nullptr;
    // Borrowed, not copied: the table must stay valid until the worker has ended.
    const VelmoWWWCallbacks* callbacks = nullptr;
    std::string method;
    std::string url;
    std::string user;
    std::string password;
    std::vector<std::string> headerLines;
    // Must not change during the transfer, because libcurl reads the bytes from here and keeps no
    // copy.
    std::string body;
    bool hasBody = false;
    bool manuallyHandleRedirect = false;
    bool started = false;
    uint64_t maxBodyBytes = 0; // 0: the process-wide bound

    // Written by the cancelling thread, read by the worker.
    std::atomic<bool> shouldAbort{false};

    // Guards done, freeOnExit and the storing of the worker thread object.
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    bool done = false;
    // Set when the connection is destroyed from its own worker thread: the
    // worker then frees it on its way out.
    bool freeOnExit = false;

    std::thread worker;
    // Guards the multi pointer, so that a cancel never wakes a handle the worker has already
    // cleaned up. It is not held while libcurl runs, so a callback may cancel its own connection.
    std::mutex multiMutex;
    CURLM* multi = nullptr;

    // Worker-only state of the transfer.
    CURL* easy = nullptr;
    // Emptied at each status line, so after redirects or a login round trip it describes the last
    // response and not a mix of several.
    std::vector<std::string> blockLines; // header lines of the latest response
    int blockStatus = 0;                 // its status code, 0 before any HTTP status line
    bool blockComplete = false;
    // Keeps the response report to a single one and marks the point after which header lines are
    // ignored as trailers.
    bool headersReported = false;
    bool stoppedAtRedirect = false;
    // Counts across all responses of the transfer, so a long redirect chain uses up the same
    // allowance as one large header block.
    uint64_t headerBytes = 0;
    uint64_t bodyBytes = 0;
    uint64_t estimatedLength = 0;
    curl_off_t lastBytesSent = 0;
    // Set when the code here stops the transfer itself. It takes precedence over libcurl's result,
    // which would only say that a hook refused the data.
    int32_t ownErrorCode = 0;
    std::string ownErrorText;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

namespace
{
uint64_t BodyLimit(const VelmoWWWConnection& connection)
{
    // Read afresh at each call, so a change of the process-wide bound also reaches the byte check
    // of a running transfer that has no bound of its own.
    return connection.maxBodyBytes != 0 ? connection.maxBodyBytes : s_MaxBodyBytes.load();
}

void SignalDone(VelmoWWWConnection& connection)
{
    std::lock_guard<std::mutex> lock(connection.doneMutex);
    // Set under the mutex so that a waiter cannot miss the notification between testing done and
    // going to sleep. Repeated calls are harmless, which matters because both a cancel and the
    // worker may signal.
    connection.done = true;
    connection.doneCondition.notify_all();
}

bool Aborted(const VelmoWWWConnection& connection)
{
    return connection.shouldAbort.load(std::memory_order_acquire);
}

std::string HeaderValue(const std::vector<std::string>& lines, const char* name)
{
    // With the colon in the prefix, "Location" does not match a longer name such as
    // "Location-Hint:". The first matching line wins, and "Location:  /a" yields "/a".
    const std::string prefix = std::string(name) + ":";
    for (const std::string& line : lines)
    {
        if (StartsWithIgnoringCase(line, prefix.c_str()))
        {
            size_t start = prefix.size();
            while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
                ++start;
            return line.substr(start);
        }
    }
    return std::string();
}

// The header text of the latest response, with "Location" replaced when
// location is given.
std::string BuildHeaderText(const VelmoWWWConnection& connection, const char* location)
{
    std::string text;
    text.reserve(1024);
    char statusLine[128];
    // The version is fixed text, whatever the server spoke: status 404 gives "Status: HTTP/1.1 404
    // Not Found".
    std::snprintf(statusLine, sizeof(statusLine), "Status: HTTP/1.1 %d %s\n", connection.blockStatus,
                  VelmoHTTPStatusText(connection.blockStatus));
    text += statusLine;
    for (const std::string& line : connection.blockLines)
    {
        // Drops each original Location line, so that the resolved address appended below is the
        // only one in the text.
        if (location != nullptr && StartsWithIgnoringCase(line, "Location:"))
            continue;
        text += line;
        text += '\n';
    }
    if (location != nullptr)
    {
        text += "Location: ";
        text += location;
        text += '\n';
    }
    return text;
}

uint32_t AnnouncedLength(VelmoWWWConnection& connection)
{
    // Returns 0 when no usable length is known. Redirects count as unknown, and a length past 32
    // bits is clamped: with a limit of 8 GiB, an announced 5 GiB is reported as 4294967295.
    curl_off_t length = -1;
    curl_easy_getinfo(connection.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const int status = connection.blockStatus;
    // A length beyond the body limit is never reserved: the transfer fails.
    if (length < 1 || (status >= 300 && status <= 399) || uint64_t(length) > BodyLimit(connection))
        return 0;
    return length > curl_off_t(UINT32_MAX) ? UINT32_MAX : uint32_t(length);
}

// Tells the engine about the final response, once.
void ReportResponse(VelmoWWWConnection& connection, const char* location)
{
    if (connection.headersReported || Aborted(connection))
        return;
    // Set before any callback runs, so the later calls from OnBodyData and Finish do nothing.
    connection.headersReported = true;
    const VelmoWWWCallbacks& callbacks = *connection.callbacks;
    if (connection.blockStatus == 0)
    {
        // Not an HTTP response (a file URL): no header text.
        callbacks.receivedResponseHeaders(connection.udata, 200, uint32_t(connection.estimatedLength), nullptr);
        return;
    }
    connection.estimatedLength = location != nullptr ? 0 : AnnouncedLength(connection);
    const std::string text = BuildHeaderText(connection, location);
    // An HTTP error status is announced ahead of the headers but does not stop the transfer. A 404
    // gives receivedError with "Not Found", then receivedResponseHeaders, and then the error page
    // arrives as ordinary data.
    if (connection.blockStatus > 399)
        callbacks.receivedError(connection.udata, connection.blockStatus, VelmoHTTPStatusText(connection.blockStatus));
    callbacks.receivedResponseHeaders(connection.udata, connection.blockStatus, uint32_t(connection.estimatedLength),
                                      text.c_str());
}

bool IsFollowableRedirect(int status)
{
    // Other 3xx codes, such as 304, are final answers and are passed on as they are.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The absolute address a Location value points to, relative to the address
// that answered.
std::string ResolveLocation(VelmoWWWConnection& connection, const std::string& location)
{
    const char* effective = nullptr;
    curl_easy_getinfo(connection.easy, CURLINFO_EFFECTIVE_URL, &effective);
    std::string result = location;
    CURLU* address = curl_url();
    if (address != nullptr && effective != nullptr && curl_url_set(address, CURLUPART_URL, effective, 0) == CURLUE_OK &&
        curl_url_set(address, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK)
    {
        char* text = nullptr;
        if (curl_url_get(address, CURLUPART_URL, &text, 0) == CURLUE_OK)
            result = text;
        curl_free(text);
    }
    curl_url_cleanup(address);
    return result;
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user)
{
    VelmoWWWConnection& connection = *static_cast<VelmoWWWConnection*>(user);
    const size_t bytes = size * count;
    // Returning a count other than the one received makes libcurl fail the transfer, and this is
    // how both data hooks stop it.
    if (Aborted(connection))
        return 0;
    connection.headerBytes += bytes;
    if (connection.headerBytes > s_MaxHeaderBytes.load())
    {
        connection.ownErrorCode = kVelmoWWWErrorHeadersTooLarge;
        connection.ownErrorText = "Response headers exceed the limit of " + std::to_string(s_MaxHeaderBytes.load()) + " bytes";
        return 0;
    }
    // Trailers of a chunked body arrive after it; they change nothing.
    if (connection.headersReported)
        return bytes;
    const std::string line = TrimLineEnd(data, bytes);
    // libcurl passes on the status line of each response it receives, including those it goes on
    // to follow or to answer with credentials. The report therefore waits for the body or for the
    // end of the transfer, when it is clear which response is the last.
    if (line.compare(0, 5, "HTTP/") == 0)
    {
        // A new response (after a redirect or an authentication round trip).
        connection.blockLines.clear();
        connection.blockComplete = false;
        const size_t space = line.find(' ');
        // Reads the number after the first space, so "HTTP/1.1 404 Not Found" and "HTTP/2 404"
        // both give 404.
        connection.blockStatus = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        return bytes;
    }
    if (line.empty())
    {
        connection.blockComplete = true;
        // A redirect without a Location value falls through and is treated as an ordinary
        // response.
        if (connection.manuallyHandleRedirect && IsFollowableRedirect(connection.blockStatus))
        {
            const std::string location = HeaderValue(connection.blockLines, "Location");
            if (!location.empty())
            {
                const std::string target = ResolveLocation(connection, location);
                ReportResponse(connection, target.c_str());
                // Tells Finish that the failure caused by the 0 below is intended and must not be
                // reported as an error.
                connection.stoppedAtRedirect = true;
                return 0;
            }
        }
        return bytes;
    }
    // Without a status line there is no HTTP header block to collect, as with a file URL.
    if (connection.blockStatus != 0)
        connection.blockLines.push_back(line);
    return bytes;
}

size_t OnBodyData(char* data, size_t size, size_t count, void* user)
{
    VelmoWWWConnection& connection = *static_cast<VelmoWWWConnection*>(user);
    const size_t bytes = size * count;
    if (Aborted(connection))
        return 0;
    // The first piece of body shows that this response is the final one, so its headers go out
    // now, ahead of the data.
    ReportResponse(connection, nullptr);
    connection.bodyBytes += bytes;
    // Checked before delivery, so the piece that crosses the limit is withheld. With a limit of
    // 1000 and two pieces of 600 bytes, the first is delivered and the second fails the transfer
    // at 1200.
    if (connection.bodyBytes > BodyLimit(connection))
    {
        connection.ownErrorCode = kVelmoWWWErrorBodyTooLarge;
        connection.ownErrorText = "Response body exceeds the limit of " + std::to_string(BodyLimit(connection)) + " bytes";
        return 0;
    }
    // The report above may have run a callback that cancelled or destroyed the connection, so the
    // flag is tested again before the data goes out.
    if (Aborted(connection))
        return 0;
    connection.callbacks->receivedData(connection.udata, data, uint32_t(bytes), uint32_t(connection.estimatedLength));
    return bytes;
}

int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploadNow)
{
    VelmoWWWConnection& connection = *static_cast<VelmoWWWConnection*>(user);
    // A nonzero return makes libcurl abort, which ends a cancelled transfer even when no data is
    // arriving.
    if (Aborted(connection))
        return 1;
    // This hook also runs when nothing was sent, so only growth is reported.
    if (uploadNow > connection.lastBytesSent)
    {
        connection.lastBytesSent = uploadNow;
        connection.callbacks->sentBodyData(connection.udata, uint64_t(uploadNow), uint64_t(uploadTotal));
    }
    return 0;
}

void ConfigureMethodAndBody(VelmoWWWConnection& connection)
{
    CURL* easy = connection.easy;
    const std::string& method = connection.method;
    // A GET that carries a body takes the last branch: the body options turn the request into a
    // POST, and the custom method then puts "GET" back on the request line.
    if (method == "GET" && !connection.hasBody)
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    else if (method == "HEAD")
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else
    {
        if (connection.hasBody || method == "POST")
        {
            // The explicit size lets the body contain zero bytes. A POST without a body still gets
            // here and is sent with length 0.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(connection.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, connection.body.data());
        }
        if (method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

// The address without its query or fragment, which may carry tokens.
std::string AddressForLog(const std::string& url)
{
    return url.substr(0, url.find_first_of("?#"));
}

void Finish(VelmoWWWConnection& connection, CURLcode result)
{
    // Cancelled: done was signalled by the cancel, and nothing more reaches the engine.
    if (Aborted(connection) || connection.stoppedAtRedirect)
    {
        // After a stop at a redirect this is the only signal: the headers have been reported, and
        // neither receivedError nor finished follows.
        SignalDone(connection);
        return;
    }
    const VelmoWWWCallbacks& callbacks = *connection.callbacks;
    if (result == CURLE_OK)
        ReportResponse(connection, nullptr);
    else
    {
        // An announced length over the bound stops the transfer before the
        // body; it reads as the same refusal as a body that grew past it.
        if (result == CURLE_FILESIZE_EXCEEDED && connection.ownErrorCode == 0)
        {
            connection.ownErrorCode = kVelmoWWWErrorBodyTooLarge;
            connection.ownErrorText = "Response body exceeds the limit of " + std::to_string(BodyLimit(connection)) + " bytes";
        }
        if (connection.ownErrorCode == kVelmoWWWErrorBodyTooLarge)
            BaseLogFormat(__FILE__, __LINE__, kLogModeError, 0,
                          "Web request to %s refused: its answer is larger than the limit of %llu bytes for its kind",
                          AddressForLog(connection.url).c_str(), static_cast<unsigned long long>(BodyLimit(connection)));
        // Reports headers only if their block arrived complete. It does nothing when the body had
        // already begun, since the response was reported then.
        if (connection.blockComplete)
            ReportResponse(connection, nullptr);
        if (connection.ownErrorCode != 0)
            callbacks.receivedError(connection.udata, connection.ownErrorCode, connection.ownErrorText.c_str());
        else
        {
            // The buffer holds the more specific message, but libcurl may leave it empty, and then
            // the general text for the code is used.
            const char* text = connection.errorBuffer[0] != '\0' ? connection.errorBuffer : curl_easy_strerror(result);
            callbacks.receivedError(connection.udata, int32_t(result), text);
        }
    }
    callbacks.finished(connection.udata);
    SignalDone(connection);
}

// The local file a file URL names ("" for other URLs). The library opens it
// blocking: a pipe there would hold the transfer's thread, and with it any
// abort or destroy that waits for the thread, for ever.
std::string LocalFileOfURL(const std::string& url)
{
    std::string path;
    CURLU* parsed = curl_url();
    char* scheme = nullptr;
    char* decoded = nullptr;
    if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && std::string(scheme) == "file" &&
        curl_url_get(parsed, CURLUPART_PATH, &decoded, CURLU_URLDECODE) == CURLUE_OK)
        path = decoded;
    curl_free(scheme);
    curl_free(decoded);
    curl_url_cleanup(parsed);
    return path;
}

void RunTransfer(VelmoWWWConnection& connection)
{
    const std::string localFile = LocalFileOfURL(connection.url);
    int openError = 0;
    // Only NotRegular refuses the request. Any other outcome goes on to libcurl, which reports its
    // own error if the file cannot be read.
    const RegularFileOpen localKind = localFile.empty() ? RegularFileOpen::Opened : CheckRegularFile(localFile.c_str(), &openError);
    CURL* easy = localKind == RegularFileOpen::NotRegular ? nullptr : curl_easy_init();
    CURLM* multi = localKind == RegularFileOpen::NotRegular ? nullptr : curl_multi_init();
    if (easy == nullptr || multi == nullptr)
    {
        connection.ownErrorCode = int32_t(CURLE_OUT_OF_MEMORY);
        connection.ownErrorText = "Could not create the transfer";
        if (localKind == RegularFileOpen::NotRegular)
        {
            connection.ownErrorCode = int32_t(CURLE_FILE_COULDNT_READ_FILE);
            connection.ownErrorText = "Couldn't open file " + localFile + ": " + DescribeRegularFileOpen(localKind, openError);
        }
        if (!Aborted(connection))
        {
            connection.callbacks->receivedError(connection.udata, connection.ownErrorCode, connection.ownErrorText.c_str());
            connection.callbacks->finished(connection.udata);
        }
        // Signalled on the failure path too, otherwise a blocking send would wait for ever.
        SignalDone(connection);
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
        return;
    }
    connection.easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, connection.url.c_str());
    // Keeps libcurl from using signals for timeouts, which is not safe in a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, connection.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // A server may not send the request on to a local file.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, connection.manuallyHandleRedirect ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // Refuses an answer by its announced length before any body arrives. OnBodyData still has to
    // count, because a length may be missing.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(BodyLimit(connection)));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &connection);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBodyData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &connection);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &connection);
    // Progress reporting is off by default, and OnTransferInfo would not be called without this.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    ConfigureMethodAndBody(connection);

    // libcurl does not copy this list, so it is freed only after the easy handle is gone.
    curl_slist* headers = nullptr;
    for (const std::string& line : connection.headerLines)
        headers = curl_slist_append(headers, line.c_str());
    // The body goes out at once, without a round trip for "100 Continue".
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    // Credentials are used only when both parts are present.
    if (!connection.user.empty() && !connection.password.empty())
    {
        // More than one scheme: the request goes out without credentials, and
        // they answer the server's first challenge only.
        curl_easy_setopt(easy, CURLOPT_USERNAME, connection.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, connection.password.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }

    curl_multi_add_handle(multi, easy);
    {
        // From here on a cancel can interrupt the poll below. One that came earlier is caught by
        // the flag test in the loop condition.
        std::lock_guard<std::mutex> lock(connection.multiMutex);
        connection.multi = multi;
    }
    // Stays CURLE_OK when the loop ends through an abort, which is why Finish tests the abort flag
    // before it looks at the result.
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running != 0 && !Aborted(connection))
    {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
        {
            result = CURLE_FAILED_INIT;
            break;
        }
        // Sleeps until there is network activity, a wakeup from a cancel, or one second has
        // passed.
        if (running != 0)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    int pending = 0;
    // The outcome has to be read before the easy handle is removed, because removal discards its
    // messages.
    while (CURLMsg* message = curl_multi_info_read(multi, &pending))
    {
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;
    }
    {
        // Withdrawn under the lock before the cleanup, so a cancel sees either a live handle or
        // null.
        std::lock_guard<std::mutex> lock(connection.multiMutex);
        connection.multi = nullptr;
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);

    // Runs before the easy handle is cleaned up, because reporting a response without a body still
    // asks it for the announced length.
    Finish(connection, result);
    connection.easy = nullptr;
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
}

void WorkerMain(VelmoWWWConnection* connection)
{
    {
        // The starting thread stores the thread object under this lock: a
        // destroy from one of the callbacks must find it stored.
        std::lock_guard<std::mutex> lock(connection->doneMutex);
    }
    RunTransfer(*connection);
    bool freeNow;
    {
        // Read only after the transfer has fully unwound. If a callback destroyed the connection,
        // no other owner is left and it is freed here.
        std::lock_guard<std::mutex> lock(connection->doneMutex);
        freeNow = connection->freeOnExit;
    }
    if (freeNow)
        delete connection;
}

// Takes user and password out of the address; the rest stays as it was.
void ExtractCredentials(VelmoWWWConnection& connection, const char* url)
{
    connection.url = url != nullptr ? url : "";
    CURLU* address = curl_url();
    if (address == nullptr)
        return;
    // Schemes unknown to libcurl are accepted as well, so credentials are also found in such
    // addresses.
    if (curl_url_set(address, CURLUPART_URL, connection.url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK)
    {
        char* user = nullptr;
        if (curl_url_get(address, CURLUPART_USER, &user, CURLU_URLDECODE) == CURLUE_OK && user != nullptr)
        {
            connection.user = user;
            char* password = nullptr;
            if (curl_url_get(address, CURLUPART_PASSWORD, &password, CURLU_URLDECODE) == CURLUE_OK && password != nullptr)
                connection.password = password;
            curl_free(password);
            curl_url_set(address, CURLUPART_USER, nullptr, 0);
            curl_url_set(address, CURLUPART_PASSWORD, nullptr, 0);
            char* stripped = nullptr;
            if (curl_url_get(address, CURLUPART_URL, &stripped, 0) == CURLUE_OK && stripped != nullptr)
                connection.url = stripped;
            curl_free(stripped);
        }
        curl_free(user);
    }
    curl_url_cleanup(address);
}
}

VelmoWWWConnection* VelmoCreateWWWConnection(void* udata, const VelmoWWWCallbacks* callbacks, const char* method,
                                             const VelmoWWWHeader* headers, size_t headerCount, const char* url)
{
    // Has to come before any other libcurl call, including the address parsing below.
    InitializeCurlOnce();
    VelmoWWWConnection* connection = new VelmoWWWConnection();
    connection->udata = udata;
    connection->callbacks = callbacks;
    connection->method = method != nullptr ? method : "GET";
    // Must run before the scheme test at the end, which reads the stored address.
    ExtractCredentials(*connection, url);
    for (size_t i = 0; i < headerCount; ++i)
    {
        if (headers[i].name == nullptr || headers[i].name[0] == '\0')
            continue;
        const char* value = headers[i].value != nullptr ? headers[i].value : "";
        // A header line break would start a new header or request.
        if (std::strpbrk(headers[i].name, "\r\n:") != nullptr || std::strpbrk(value, "\r\n") != nullptr)
        {
            BaseLogFormat(__FILE__, __LINE__, kLogModeError, 0, "Web request header '%s' dropped: line break or colon in it",
                          headers[i].name);
            continue;
        }
        // An empty value would make libcurl drop the header; "Name;" sends it empty.
        connection->headerLines.push_back(value[0] == '\0' ? std::string(headers[i].name) + ";"
                                                           : std::string(headers[i].name) + ": " + value);
    }
    const std::string& address = connection->url;
    const size_t colon = address.find(':');
    if (colon != std::string::npos && EqualsIgnoringCase(address.substr(0, colon).c_str(), "http"))
        BaseLogMessage("You are using download over http. Currently velmo adds NSAllowsArbitraryLoads to Info.plist to "
                       "simplify transition, but it will be removed soon. Please consider updating to https.",
                       __FILE__, __LINE__, kLogModeLog);
    return connection;
}

void VelmoSetWWWConnectionMaxBodyBytes(VelmoWWWConnection* connection, uint64_t maxBytes)
{
    // Ignored once sending has begun, because the worker reads the value without a lock. Passing 0
    // returns to the process-wide bound.
    if (connection != nullptr && !connection->started)
        connection->maxBodyBytes = maxBytes;
}

void VelmoSendWWWConnection(VelmoWWWConnection* connection, const void* bytes, uint32_t length, bool blocking)
{
    // A connection runs at most once, and a second send is ignored.
    if (connection == nullptr || connection->started)
        return;
    if (bytes != nullptr && length != 0)
    {
        // Copied, so the caller may free its buffer as soon as this returns.
        connection->body.assign(static_cast<const char*>(bytes), length);
        connection->hasBody = true;
    }
    // A blocking request stops at the first redirect and reports the resolved target, while other
    // requests let libcurl follow it.
    connection->manuallyHandleRedirect = blocking;
    connection->started = true;
    {
        // Cancelled before it started: nothing to run.
        std::lock_guard<std::mutex> lock(connection->doneMutex);
        if (connection->done)
            return;
        // Stored while the mutex is held. The worker takes the same mutex first, so it cannot
        // reach a callback before the thread object is in place.
        connection->worker = std::thread(&WorkerMain, connection);
    }
    if (blocking)
        VelmoWaitWWWConnection(connection);
}

bool VelmoWWWIsDone(VelmoWWWConnection* connection)
{
    std::lock_guard<std::mutex> lock(connection->doneMutex);
    return connection->done;
}

void VelmoWaitWWWConnection(VelmoWWWConnection* connection)
{
    std::unique_lock<std::mutex> lock(connection->doneMutex);
    // Needs a connection that has been sent or cancelled, since nothing else sets done. The
    // condition covers spurious wakeups and a transfer that finished before the wait began.
    connection->doneCondition.wait(lock, [connection] { return connection->done; });
}

void VelmoCancelWWWConnection(VelmoWWWConnection* connection)
{
    if (connection == nullptr)
        return;
    // The flag is set before the wakeup. In the other order the worker could wake, find no abort
    // and go back to polling.
    connection->shouldAbort.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(connection->multiMutex);
        if (connection->multi != nullptr)
            curl_multi_wakeup(connection->multi);
    }
    // Releases waiters at once, without waiting for the worker, so done does not mean that the
    // thread has stopped.
    SignalDone(*connection);
}

void VelmoDestroyWWWConnection(VelmoWWWConnection* connection)
{
    if (connection == nullptr)
        return;
    VelmoCancelWWWConnection(connection);
    // Not joinable if the connection was never sent, or was cancelled before it was sent. It can
    // then be freed directly.
    if (connection->worker.joinable())
    {
        // A thread cannot join itself. Detaching is also required, because destroying a thread
        // object that is still joinable ends the process.
        if (connection->worker.get_id() == std::this_thread::get_id())
        {
            // Destroyed from inside one of its own callbacks: the worker frees
            // it once the callback has returned (no callback follows a cancel).
            connection->worker.detach();
            std::lock_guard<std::mutex> lock(connection->doneMutex);
            connection->freeOnExit = true;
            return;
        }
        // The worker still uses the connection for a short while after signalling done, so it must
        // have ended before the memory is freed.
        connection->worker.join();
    }
    delete connection;
}

VelmoWWWLimits VelmoGetWWWLimits()
{
    // The two values are read separately, so a change made at the same moment may show up in only
    // one of them.
    return VelmoWWWLimits{s_MaxHeaderBytes.load(), s_MaxBodyBytes.load()};
}

void VelmoSetWWWLimits(const VelmoWWWLimits& limits)
{
    // A stored 0 does not mean unlimited: the byte counters then refuse the first header line or
    // body byte.
    s_MaxHeaderBytes.store(limits.maxHeaderBytes);
    s_MaxBodyBytes.store(limits.maxBodyBytes);
}

const char* VelmoHTTPStatusText(int code)
{
    struct Entry
    {
        int code;
        const char* text;
    };
    static const Entry kTexts[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
        {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
        {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
        {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
        {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
        {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
        {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
        {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
        {429, "Too Many Requests"}, {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
    };
    // The result points to static text, so callers neither free nor copy it.
    for (const Entry& entry : kTexts)
    {
        if (entry.code == code)
            return entry.text;
    }
    // Codes without a table entry read by their class.
    static const char* const kClassTexts[] = {"unknown", "informational", "success", "redirected", "client error",
                                              "server error"};
    // The class is the first digit: 418 is not in the table and gives index 4, "client error".
    // Codes outside 100 to 599 use index 0, which keeps the lookup within the array.
    return kClassTexts[code >= 100 && code <= 599 ? code / 100 : 0];
}
