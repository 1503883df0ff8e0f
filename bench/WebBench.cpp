// 100 MiB from a loopback HTTP server: through the download object (the
// body lands in its buffer) against the curl command-line tool fetching the
// same URL in the same run (body to /dev/null).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"
#include "Runtime/WWW/WWW.h"

namespace
{
// 104,857,600 bytes, which must stay within int32_t because the download's size is compared in
// that type.
const size_t kBodyBytes = 100u * 1024u * 1024u;

// One server for the whole run, serving the same 100 MiB to every request.
LoopbackHttpServer& Server()
{
    static LoopbackHttpServer* server = [] {
        // Static, so the handler can use it without a capture after this initializer has returned.
        // It is filled before Start, and requests only read it.
        static std::string body(kBodyBytes, '\0');
        // The pattern repeats every 32,768 bytes. Index 42 gives 5502 >> 7 = 42 and index 43 gives
        // 5633 >> 7 = 44, so the values do not simply count up.
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = char((i * 131) >> 7);
        LoopbackHttpServer* s = new LoopbackHttpServer();
        s->Start([](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\nConnection: close\r\n\r\n";
            if (!exchange.Write(head))
                return;
            const size_t piece = 1024 * 1024;
            for (size_t offset = 0; offset < body.size(); offset += piece)
            {
                if (!exchange.Write(body.data() + offset, std::min(piece, body.size() - offset)))
                    return;
            }
        });
        return s;
    }();
    return *server;
}

void BM_DownloadObject(benchmark::State& state)
{
    // The first call fills the body and starts the server, which keeps that work out of the timed
    // loop.
    const std::string url = Server().Url("/body");
    for (auto _ : state)
    {
        WWW* request = WWW::Create(url.c_str(), nullptr, -1, {});
        request->BlockUntilDone();
        if (request->GetSize() != int32_t(kBodyBytes) || request->GetError() != nullptr)
            state.SkipWithError("download failed");
        benchmark::DoNotOptimize(request->GetData());
        request->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodyBytes));
}
// Wall time is used because waiting for the transfer costs this thread little CPU time.
BENCHMARK(BM_DownloadObject)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CurlCommandLine(benchmark::State& state)
{
    // With -f curl exits non-zero on an HTTP error status, which the loop below turns into a
    // failed benchmark.
    const std::string command = "curl -s -f -o /dev/null '" + Server().Url("/body") + "'";
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed (is the curl package installed?)");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodyBytes));
}
// The child's work does not show in this process's CPU time. The wall time includes starting the
// shell and curl.
BENCHMARK(BM_CurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}
