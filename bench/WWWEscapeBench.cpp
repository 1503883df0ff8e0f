// URL escaping of form bodies: WWWTextEscaper.UrlEscape in the embedded
// runtime over 1 MiB of mixed bytes (text, spaces, reserved characters,
// control and non-ASCII bytes), against libcurl's curl_easy_escape on the same
// bytes, in one run. Target: within 3x of the peer. On a shared machine
// compare medians of interleaved repetitions:
//   WWWEscapeBench --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <curl/curl.h>

#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
const size_t kBytes = 1 << 20;

// One instance serves both benchmarks, so the two escapers read identical bytes. The constructor
// does all the costly set-up (runtime start, assembly load, array copy, curl handle), and it
// aborts if the runtime, the method or the byte class is missing, since no timing would mean
// anything then.
struct EscapeFixture
{
    std::vector<unsigned char> bytes;
    ScriptingMethod* urlEscape = nullptr;
    ScriptingObject* input = nullptr;
    // Held for the whole run so that the managed array stays reachable between iterations, when no
    // managed code refers to it.
    ScriptingGCHandle inputHandle = 0;
    CURL* curl = nullptr;

    EscapeFixture()
    {
        // Mostly letters and digits as form values have them, with a space,
        // a reserved character and a byte outside ASCII now and then.
        const char* text = "Mia's chair 7: wash & cut = 12.50 EUR? yes/no\n";
        // A fixed seed gives the same input in every run, which keeps runs comparable.
        unsigned seed = 1;
        for (size_t i = 0; i < kBytes; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            // Bits 16 to 19 replace about one byte in 16, and bits 8 to 14 pick its value from
            // 0x80 to 0xFF. The first step gives seed 1103527590; shifted by 16 that is 16838,
            // whose remainder is 6, so the text's 'M' is kept.
            bytes.push_back((seed >> 16) % 16 == 0 ? static_cast<unsigned char>(0x80 + (seed >> 8) % 128)
                                                   : static_cast<unsigned char>(text[i % std::strlen(text)]));
        }
        const char* arguments[] = {""};
        if (!scripting::InitializeScriptRuntime("", VELMO_ENGINE_ASSEMBLY_DIR, 1, arguments))
            std::abort();
        dynamic_array<ScriptingImage*> images;
        images.push_back(scripting::OpenAssemblyImage(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll"));
        SetLoadedScriptImages(images);
        ScriptingClass* escaper = FindManagedClass("VelmoEngine.dll", "VelmoEngine", "WWWTextEscaper");
        // A missing class leaves this null as well, so the one test below covers both the class
        // and the method.
        urlEscape = escaper != nullptr ? scripting::GetMethodByName(escaper, "UrlEscape", 1) : nullptr;
        ScriptingClass* byteClass = scripting::FindClassInImage(scripting::GetCoreLibraryImage(), "System", "Byte");
        if (urlEscape == nullptr || byteClass == nullptr)
            std::abort();
        input = scripting::NewManagedArray(byteClass, bytes.size());
        std::memcpy(scripting::ManagedArrayElementAddress(input, 0, 1), bytes.data(), bytes.size());
        inputHandle = scripting::NewGCHandle(input);
        curl_global_init(CURL_GLOBAL_DEFAULT);
        curl = curl_easy_init();
    }
};

// Built on the first call, by whichever benchmark runs first. Both call it before their timed
// loop, so the set-up stays out of the results.
EscapeFixture& GetFixture()
{
    static EscapeFixture fixture;
    return fixture;
}

void BM_ScriptUrlEscape(benchmark::State& state)
{
    EscapeFixture& fixture = GetFixture();
    size_t outputBytes = 0;
    for (auto _ : state)
    {
        ScriptingArguments arguments;
        arguments.AddObject(fixture.input);
        ScriptingObject* exception = nullptr;
        ScriptingObject* escaped = scripting::InvokeManagedMethod(fixture.urlEscape, nullptr, &arguments, &exception);
        if (exception != nullptr || escaped == nullptr)
            state.SkipWithError("UrlEscape raised");
        outputBytes = scripting::GetManagedArrayLength(escaped);
        benchmark::DoNotOptimize(escaped);
    }
    state.counters["output bytes"] = static_cast<double>(outputBytes);
    // Counts input bytes, not the longer escaped output, so both throughputs share one basis.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_ScriptUrlEscape)->Unit(benchmark::kMillisecond);

void BM_CurlEasyEscape(benchmark::State& state)
{
    EscapeFixture& fixture = GetFixture();
    size_t outputBytes = 0;
    for (auto _ : state)
    {
        // The vector has no terminating zero, and curl would fall back to strlen for a length of
        // 0, so the size is passed explicitly.
        char* escaped = curl_easy_escape(fixture.curl, reinterpret_cast<const char*>(fixture.bytes.data()), static_cast<int>(kBytes));
        if (escaped == nullptr)
            state.SkipWithError("curl_easy_escape failed");
        // Curl terminates its result and writes a zero byte of the input as %00, so strlen sees
        // the whole output.
        outputBytes = std::strlen(escaped);
        benchmark::DoNotOptimize(escaped);
        curl_free(escaped);
    }
    state.counters["output bytes"] = static_cast<double>(outputBytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_CurlEasyEscape)->Unit(benchmark::kMillisecond);
}
