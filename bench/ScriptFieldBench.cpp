// Reading the serialized fields of 10,000 script objects of 20 mixed fields
// (ints, floats, bools, a byte, a short, a long, a double, two strings, a
// vector and a colour) through the native read back end's command list,
// against the same bytes read by hand-written C++ into a plain struct array,
// in one run. On a shared machine compare medians of interleaved repetitions:
//   ScriptFieldBench --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Runtime/ScriptHost/ScriptFieldSerialization.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "bench/ScriptBenchRuntime.h"

namespace
{
const int kObjects = BenchScriptObjects::kCount;

// The hand-written peer: the same fields as plain C++.
struct PlainFields
{
    int32_t ints[6];
    float floats[4];
    bool wet, curly;
    uint8_t tone;
    int16_t queue;
    int64_t visits;
    double price;
    core_string name, salon;
    float position[3];
    float tint[4];
};

void ReadPlain(ReadTransfer& transfer, PlainFields& fields)
{
    for (int32_t& value : fields.ints)
        transfer.TransferBasicData(value);
    for (float& value : fields.floats)
        transfer.TransferBasicData(value);
    transfer.TransferBasicData(fields.wet);
    transfer.Align();
    transfer.TransferBasicData(fields.curly);
    transfer.Align();
    transfer.TransferBasicData(fields.tone);
    transfer.Align();
    transfer.TransferBasicData(fields.queue);
    transfer.Align();
    transfer.TransferBasicData(fields.visits);
    transfer.TransferBasicData(fields.price);
    transfer.TransferString(fields.name);
    transfer.Align();
    transfer.TransferString(fields.salon);
    transfer.Align();
    for (float& value : fields.position)
        transfer.TransferBasicData(value);
    for (float& value : fields.tint)
        transfer.TransferBasicData(value);
}

struct Fixture : BenchScriptObjects
{
    ScriptFieldCommandList readList;
    std::vector<uint8_t> bytes;
    std::vector<PlainFields> plain;

    Fixture() : BenchScriptObjects("BenchFields", true)
    {
        // Built once per class, as the command cache does.
        BuildClassFieldCommands(klass, kScriptTransferRead, readList);
        if (readList.commands.size() != 20)
            std::abort();

        BlockMemoryCacheWriter cache(kMemSerialization);
        WriteTransfer transfer;
        transfer.Begin(cache);
        for (ScriptingObject* object : objects)
            TransferScriptObjectWrite(transfer, object, klass, nullptr);
        transfer.End();
        bytes.resize(cache.GetLength());
        cache.CopyTo(bytes.data());
        plain.resize(kObjects);
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_ReadScriptFieldsThroughCommands(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        MemoryCacherReadContiguous cache(f.bytes.data(), static_cast<int32_t>(f.bytes.size()));
        ReadTransfer transfer;
        transfer.Begin(cache, 0, f.bytes.size());
        const ScriptFieldCommand* begin = f.readList.commands.data();
        const ScriptFieldCommand* end = begin + f.readList.commands.size();
        for (ScriptingObject* object : f.objects)
        {
            ScriptTransferContext context;
            context.target = ScriptFieldTarget{true, object, f.klass};
            context.transfer = &transfer;
            RunFieldCommands(begin, end, context);
        }
        benchmark::DoNotOptimize(transfer.End());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_ReadPlainStructsByHand(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        MemoryCacherReadContiguous cache(f.bytes.data(), static_cast<int32_t>(f.bytes.size()));
        ReadTransfer transfer;
        transfer.Begin(cache, 0, f.bytes.size());
        for (PlainFields& fields : f.plain)
            ReadPlain(transfer, fields);
        benchmark::DoNotOptimize(transfer.End());
        benchmark::DoNotOptimize(f.plain.data());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
}

BENCHMARK(BM_ReadScriptFieldsThroughCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlainStructsByHand)->Unit(benchmark::kMillisecond);
