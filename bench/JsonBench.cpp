// Script objects of 20 mixed fields read from JSON: one 1 MiB document whose
// array holds 1,000 records of about 1 KiB (one FromJson call); the same
// records as 1,000 texts of one object each (copy, parse in place, construct,
// build the command list, read); and one 200-byte record. Each against the
// in-place parse of the same texts alone, and the 1,000 records against their
// floor (parse, object, managed strings). Compare
// medians of interleaved repetitions:
//   JsonBench --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Runtime/ScriptHost/ScriptFieldSerialization.h"
#include "Runtime/Serialize/JsonReadTransfer.h"
#include "bench/ScriptBenchRuntime.h"

namespace
{
std::string Record(int index, size_t padding)
{
    char head[512];
    std::snprintf(head, sizeof(head),
                  "{\"hair\":%d,\"length\":2,\"colour\":3,\"style\":4,\"chair\":5,\"customer\":%d,\"speed\":0.75,\"height\":1.25,"
                  "\"tilt\":-2.5,\"scale\":3.5,\"wet\":false,\"curly\":true,\"tone\":17,\"queue\":-8,\"visits\":1234567890123,"
                  "\"price\":10.125,\"position\":{\"x\":1,\"y\":2,\"z\":3},\"tint\":{\"r\":0.1,\"g\":0.2,\"b\":0.3,\"a\":1},",
                  index, index * 3);
    std::string record = head;
    record += "\"name\":\"" + std::string(padding / 2, 'm') + "\",\"salon\":\"" + std::string(padding - padding / 2, 's') + "\"}";
    return record;
}

struct Fixture : BenchScriptObjects
{
    std::vector<std::string> records;
    std::string small;
    std::string document; // {"records":[...]} of all records
    size_t totalBytes = 0;
    ScriptingClass* listClass = FindManagedClass("ScriptHostProbe.dll", "VelmoProbe", "BenchRecords");

    Fixture() : BenchScriptObjects("BenchFields", false)
    {
        // Keep freed parse memory in the process: otherwise the C library may
        // hand a whole document's tree back to the system after every
        // iteration, and a run measures page faults instead of parsing.
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        for (int i = 0; i < 1000; ++i)
        {
            records.push_back(Record(i, 620));
            totalBytes += records.back().size();
        }
        document = "{\"records\":[";
        for (size_t i = 0; i < records.size(); ++i)
            document += (i == 0 ? "" : ",") + records[i];
        document += "]}";
        if (listClass == nullptr)
            std::abort();
        small = "{\"hair\":1,\"length\":2,\"speed\":0.5,\"wet\":true,\"tone\":3,\"queue\":4,\"visits\":9,\"price\":1.5,"
                "\"name\":\"Mia\",\"salon\":\"Velmo\",\"position\":{\"x\":1,\"y\":2,\"z\":3},\"tint\":{\"r\":1,\"g\":0,\"b\":0,\"a\":1}}";
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

// The body of FromJson without the script-call entry.
ScriptingObject* ReadObject(const std::string& json, ScriptingClass* klass)
{
    core_string text(json.c_str(), json.size());
    core_string error;
    JsonReadTransfer transfer(text.data(), JsonReadTransfer::kDefaultFlags);
    if (!transfer.ParsedAnObject(error))
        std::abort();
    ScriptingObject* object = scripting::NewManagedObject(klass);
    scripting::CallDefaultConstructorLogged(object);
    ReadScriptObjectFromJson(transfer, object, klass);
    return object;
}

void ParseOnly(const std::string& json)
{
    core_string text(json.c_str(), json.size());
    rapidjson::Document document;
    document.ParseInsitu(text.data());
    benchmark::DoNotOptimize(document.IsObject());
}

void BM_FromJsonDocument1MiB(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadObject(f.document, f.listClass));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.document.size()));
}

void BM_ParseInsituDocument1MiB(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
        ParseOnly(f.document);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.document.size()));
}

void BM_FromJson1MiB(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
        for (const std::string& record : f.records)
            benchmark::DoNotOptimize(ReadObject(record, f.klass));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.totalBytes));
}

void BM_ParseInsitu1MiB(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
        for (const std::string& record : f.records)
            ParseOnly(record);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.totalBytes));
}

// The floor of a record read: the in-place parse, the script object with its
// constructor, and the two managed strings the record's text fields become.
// Script strings are collector allocations the parse alone never makes.
void BM_FloorParseObjectAndStrings1MiB(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
        for (const std::string& record : f.records)
        {
            core_string text(record.c_str(), record.size());
            rapidjson::Document document;
            document.ParseInsitu(text.data());
            ScriptingObject* object = scripting::NewManagedObject(f.klass);
            scripting::CallDefaultConstructorLogged(object);
            benchmark::DoNotOptimize(object);
            for (const char* name : {"name", "salon"})
            {
                const rapidjson::Value& value = document[name];
                benchmark::DoNotOptimize(scripting::NewManagedStringFromBytes(value.GetString(), value.GetStringLength()));
            }
        }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.totalBytes));
}

void BM_FromJson200Bytes(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadObject(f.small, f.klass));
}

void BM_ParseInsitu200Bytes(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
        ParseOnly(f.small);
}
}

BENCHMARK(BM_FromJsonDocument1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseInsituDocument1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromJson1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseInsitu1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorParseObjectAndStrings1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromJson200Bytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseInsitu200Bytes)->Unit(benchmark::kMicrosecond);
