#pragma once
// The host's URL connection: one web request over libcurl, run on a worker
// thread of its own. The engine's transport drives it through the six
// functions below and hears back through the callbacks it registers; every
// callback runs on the connection's worker thread, one at a time.
//
// Rules of use: the connection belongs to its creator, who ends it with
// VelmoDestroyWWWConnection. Cancel and destroy stop the callbacks: once
// either has returned, no further callback starts, and destroy returns only
// after the worker thread has left every callback.
#include <cstddef>
#include <cstdint>

struct VelmoWWWConnection;

// What the connection tells the engine. udata is the pointer given at
// creation. Headers come once, for the final response (redirects followed
// by the connection and authentication round trips are not reported). The
// header text starts with "Status: HTTP/1.1 <code> <reason>\n", then one
// "Name: value\n" line per header; null for a non-HTTP response.
struct VelmoWWWCallbacks
{
    void (*receivedResponseHeaders)(void* udata, int32_t status, uint32_t expectedLength, const char* headerText);
    void (*receivedError)(void* udata, int32_t code, const char* text);
    void (*receivedData)(void* udata, const void* bytes, uint32_t length, uint32_t expectedLength);
    void (*finished)(void* udata);
    void (*sentBodyData)(void* udata, uint64_t totalBytesSent, uint64_t totalBytesExpected);
};

// One request header, name and value as zero-terminated UTF-8.
struct VelmoWWWHeader
{
    const char* name;
    const char* value;
};

// A new connection for method and URL; nothing is sent yet. User and password
// in the URL are taken out of it and offered once, to the first
// authentication challenge, when both are non-empty. Certificates of https
// servers are always checked. callbacks must outlive the connection.
VelmoWWWConnection* VelmoCreateWWWConnection(void* udata, const VelmoWWWCallbacks* callbacks, const char* method,
                                             const VelmoWWWHeader* headers, size_t headerCount, const char* url);
// This connection's bound on the response body in place of the process-wide
// one, for a kind of download that is far smaller (pictures, pages, answers
// to posts); 0 goes back to the process-wide bound. Only before the send.
void VelmoSetWWWConnectionMaxBodyBytes(VelmoWWWConnection* connection, uint64_t maxBytes);
// Copies the body (when bytes is non-null and length non-zero) and starts the
// transfer. With blocking set, redirects are reported instead of followed and
// the call returns once the request is done.
void VelmoSendWWWConnection(VelmoWWWConnection* connection, const void* bytes, uint32_t length, bool blocking);
// True once the request is done: finished, failed, cancelled or stopped at a
// reported redirect.
bool VelmoWWWIsDone(VelmoWWWConnection* connection);
// Returns once the request is done.
void VelmoWaitWWWConnection(VelmoWWWConnection* connection);
// Stops the transfer, marks the request done; later data is dropped.
void VelmoCancelWWWConnection(VelmoWWWConnection* connection);
// Cancels, waits for the worker thread to leave its callbacks and frees the
// connection. Null is ignored.
void VelmoDestroyWWWConnection(VelmoWWWConnection* connection);

// Bounds on what one response may make the engine hold: the header block and
// the body. A response beyond either fails with an error instead of growing
// without end. Process-wide; defaults 256 KiB and 1 GiB (the engine's own
// downloads: asset bundles and script downloads).
struct VelmoWWWLimits
{
    uint64_t maxHeaderBytes;
    uint64_t maxBodyBytes;
};
VelmoWWWLimits VelmoGetWWWLimits();
void VelmoSetWWWLimits(const VelmoWWWLimits& limits);

// Error codes the connection reports itself besides libcurl's result codes.
enum : int32_t
{
    kVelmoWWWErrorHeadersTooLarge = 1001,
    kVelmoWWWErrorBodyTooLarge = 1002,
};

// The reason text of an HTTP status code ("Not Found"); codes without their
// own text read by their class ("client error"), never empty.
const char* VelmoHTTPStatusText(int code);
