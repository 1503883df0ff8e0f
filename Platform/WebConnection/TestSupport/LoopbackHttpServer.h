#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: it listens on a free port,
// serves each connection on a thread of its own and hands every request to
// the test's handler, which writes the answer (well-formed or not). One
// request per connection; the connection closes when the handler returns.
// Every socket wait is bounded, and Stop (or the destructor) ends all
// connections, so a test never hangs on the server.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct LoopbackHttpRequest
{
    std::string method;
    std::string target; // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (ASCII case ignored), "" when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

class LoopbackHttpExchange
{
public:
    explicit LoopbackHttpExchange(int socket, const std::atomic<bool>& stopping) : m_Socket(socket), m_Stopping(stopping) {}

    // Raw bytes; false once the peer is gone or the server stops.
    bool Write(const void* data, size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // A complete answer with Content-Length (unless the headers give one)
    // and "Connection: close".
    bool Respond(int status, std::string_view reason, const std::vector<std::pair<std::string, std::string>>& headers,
                 std::string_view body);
    bool Respond(int status, std::string_view body) { return Respond(status, "OK", {}, body); }
    bool Stopping() const { return m_Stopping.load(); }

private:
    int m_Socket;
    const std::atomic<bool>& m_Stopping;
};

typedef std::function<void(const LoopbackHttpRequest&, LoopbackHttpExchange&)> LoopbackHttpHandler;

class LoopbackHttpServer
{
public:
    LoopbackHttpServer() = default;
    ~LoopbackHttpServer() { Stop(); }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Listens on an ephemeral port of 127.0.0.1; false when that fails.
    bool Start(LoopbackHttpHandler handler);
    // Closes the listener and every open connection, then joins all threads.
    void Stop();

    uint16_t Port() const { return m_Port; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(std::string_view path) const;

    // Requests read so far, in arrival order (copies).
    std::vector<LoopbackHttpRequest> Requests() const;
    size_t RequestCount() const;

private:
    void AcceptLoop();
    void Serve(int socket);

    LoopbackHttpHandler m_Handler;
    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stopping{false};
    std::thread m_Acceptor;
    mutable std::mutex m_Mutex;
    std::vector<std::thread> m_Connections;
    std::vector<int> m_OpenSockets;
    std::vector<LoopbackHttpRequest> m_Requests;
};

// A port on 127.0.0.1 that refuses connections (bound, never listening).
// Hold the returned descriptor while the port must stay refused; close it after.
int ReserveRefusingLoopbackPort(uint16_t& outPort);
