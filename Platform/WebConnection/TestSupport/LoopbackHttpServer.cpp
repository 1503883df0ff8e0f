/*
 * Runs a tiny HTTP server for tests on plain POSIX sockets and threads. Start opens the listener
 * and launches AcceptLoop, which gives each accepted socket a thread running Serve; Serve reads
 * one request, records a copy, then calls the handler with an exchange that writes to the same
 * socket. The waits in between poll m_Stopping, while m_Mutex guards the thread, socket and
 * request lists. Stop depends on its order: flag, accept thread, sockets, connection threads,
 * listener.
 */
#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
// Every wait on a socket ends after this long at most.
const int kPollMilliseconds = 100;
const int kRequestReadSeconds = 10;
const size_t kMaxRequestHeadBytes = 64 * 1024;

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Waits for the socket to become readable (or writable), in short slices so
// a stopping server is noticed; false on timeout, stop or error.
bool WaitSocket(int socket, short events, int totalMilliseconds, const std::atomic<bool>& stopping)
{
    // Counts slices, not real time: 10000 ms is at most 100 polls, and a poll cut short by a
    // signal (EINTR) still uses up its slice.
    for (int waited = 0; waited < totalMilliseconds; waited += kPollMilliseconds)
    {
        if (stopping.load())
            return false;
        pollfd entry{socket, events, 0};
        const int ready = ::poll(&entry, 1, kPollMilliseconds);
        // poll reports POLLHUP and POLLERR unasked. They count as ready, so the caller's recv or
        // send runs and sees the end of the connection itself.
        if (ready > 0)
            return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// Fills the request from one connection, head first, then as much body as Content-Length
// announces. False on a closed peer, a timeout, a stop or a malformed request line; the request
// may then be partly filled.
bool ReadRequest(int socket, const std::atomic<bool>& stopping, LoopbackHttpRequest& request)
{
    std::string data;
    size_t headEnd = std::string::npos;
    char buffer[16 * 1024];
    while (headEnd == std::string::npos)
    {
        if (data.size() > kMaxRequestHeadBytes || !WaitSocket(socket, POLLIN, kRequestReadSeconds * 1000, stopping))
            return false;
        const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return false;
        data.append(buffer, size_t(got));
        // Searches all data again, because the blank line may be split between two reads.
        headEnd = data.find("\r\n\r\n");
    }
    const std::string head = data.substr(0, headEnd);
    request.body = data.substr(headEnd + 4);

    size_t lineStart = 0;
    bool first = true;
    while (lineStart <= head.size())
    {
        size_t lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        if (first)
        {
            const size_t space1 = line.find(' ');
            // Without a first space, space1 + 1 wraps to 0, so this search is still valid and the
            // check below rejects the line.
            const size_t space2 = line.find(' ', space1 + 1);
            if (space1 == std::string::npos || space2 == std::string::npos)
                return false;
            request.method = line.substr(0, space1);
            request.target = line.substr(space1 + 1, space2 - space1 - 1);
            first = false;
        }
        else if (!line.empty())
        {
            const size_t colon = line.find(':');
            if (colon != std::string::npos)
            {
                size_t valueStart = colon + 1;
                while (valueStart < line.size() && line[valueStart] == ' ')
                    ++valueStart;
                request.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
            }
        }
        lineStart = lineEnd + 2;
    }
    const std::string length = request.Header("Content-Length");
    // A missing or non-numeric length gives 0, thus an empty body.
    const size_t bodyLength = length.empty() ? 0 : size_t(std::strtoull(length.c_str(), nullptr, 10));
    while (request.body.size() < bodyLength)
    {
        if (!WaitSocket(socket, POLLIN, kRequestReadSeconds * 1000, stopping))
            return false;
        const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return false;
        request.body.append(buffer, size_t(got));
    }
    // Cuts bytes received past the announced length: 8 bytes with Content-Length 5 leave 5.
    request.body.resize(std::min(request.body.size(), bodyLength));
    return true;
}
}

std::string LoopbackHttpRequest::Header(std::string_view name) const
{
    for (const auto& header : headers)
    {
        if (EqualsIgnoringCase(header.first, name))
            return header.second;
    }
    return std::string();
}

// Tells a header sent with an empty value from an absent one; Header returns "" for both.
bool LoopbackHttpRequest::HasHeader(std::string_view name) const
{
    for (const auto& header : headers)
    {
        if (EqualsIgnoringCase(header.first, name))
            return true;
    }
    return false;
}

bool LoopbackHttpExchange::Write(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        if (!WaitSocket(m_Socket, POLLOUT, kRequestReadSeconds * 1000, m_Stopping))
            return false;
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return instead of a SIGPIPE, which by default ends the
        // process.
        const ssize_t sent = ::send(m_Socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= size_t(sent);
    }
    return true;
}

bool LoopbackHttpExchange::Respond(int status, std::string_view reason,
                                   const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    bool hasLength = false;
    for (const auto& header : headers)
    {
        // A caller's own Content-Length is kept as given, so a handler can announce a length that
        // differs from the body.
        hasLength = hasLength || EqualsIgnoringCase(header.first, "Content-Length");
        head += header.first + ": " + header.second + "\r\n";
    }
    if (!hasLength)
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return Write(head) && Write(body);
}

// Can be called again after Stop, but not while running, since assigning over a joinable
// m_Acceptor terminates the process. Requests recorded earlier are kept.
bool LoopbackHttpServer::Start(LoopbackHttpHandler handler)
{
    m_Handler = std::move(handler);
    m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_Listener < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_Listener, 128) != 0 ||
        ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(m_Listener);
        m_Listener = -1;
        return false;
    }
    m_Port = ntohs(address.sin_port);
    m_Stopping.store(false);
    m_Acceptor = std::thread(&LoopbackHttpServer::AcceptLoop, this);
    return true;
}

void LoopbackHttpServer::Stop()
{
    if (m_Listener < 0)
        return;
    m_Stopping.store(true);
    // After this join no connection can be added, so the lists used below are complete.
    if (m_Acceptor.joinable())
        m_Acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Wakes threads blocked on these sockets. It does not close them: each descriptor belongs
        // to its Serve thread.
        for (int socket : m_OpenSockets)
            ::shutdown(socket, SHUT_RDWR);
        // The threads are joined outside the lock because Serve takes m_Mutex before it ends;
        // joining under it would deadlock. A handler must return by itself for the join to finish.
        connections.swap(m_Connections);
    }
    for (std::thread& connection : connections)
        connection.join();
    ::close(m_Listener);
    m_Listener = -1;
}

std::string LoopbackHttpServer::Url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_Port) + std::string(path);
}

std::vector<LoopbackHttpRequest> LoopbackHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests;
}

size_t LoopbackHttpServer::RequestCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests.size();
}

void LoopbackHttpServer::AcceptLoop()
{
    while (!m_Stopping.load())
    {
        pollfd entry{m_Listener, POLLIN, 0};
        if (::poll(&entry, 1, kPollMilliseconds) <= 0)
            continue;
        const int socket = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        const int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Listed before the thread starts, so Serve finds its socket to remove. Finished threads
        // stay in m_Connections until Stop joins them.
        m_OpenSockets.push_back(socket);
        m_Connections.emplace_back(&LoopbackHttpServer::Serve, this, socket);
    }
}

void LoopbackHttpServer::Serve(int socket)
{
    LoopbackHttpRequest request;
    if (ReadRequest(socket, m_Stopping, request))
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Recorded before the handler answers, so a client that has its answer finds the
            // request in Requests().
            m_Requests.push_back(request);
        }
        LoopbackHttpExchange exchange(socket, m_Stopping);
        // Runs without the lock, so handlers of several connections can run at the same time and
        // must guard what they share.
        m_Handler(request, exchange);
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Removed under the lock before the close; otherwise Stop could shut down a descriptor number
    // already reused for something else.
    m_OpenSockets.erase(std::remove(m_OpenSockets.begin(), m_OpenSockets.end(), socket), m_OpenSockets.end());
    ::shutdown(socket, SHUT_WR);
    ::close(socket);
}

int ReserveRefusingLoopbackPort(uint16_t& outPort)
{
    outPort = 0;
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port field is still 0, so the system picks a free port. Without a listen call, connects
    // to it are refused while the descriptor stays open.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(socket);
        return -1;
    }
    outPort = ntohs(address.sin_port);
    return socket;
}
