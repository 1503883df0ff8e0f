// Writing a graph of 1,000 records (each a four-float vector, an int array of
// 16 and a reference to a child record) into one blob with BlobWriteTransfer,
// against a memcpy of the resulting blob's bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Runtime/Serialize/BlobWriteTransfer.h"

namespace
{
struct BenchRecord
{
    Float4 v;
    uint32_t count = 0;
    OffsetPtr<int32_t> values;
    OffsetPtr<BenchRecord> child;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(v);
        TRANSFER(count);
        TRANSFER_OFFSET_ARRAY(values, count);
        TRANSFER(child);
    }
};

constexpr int kRecordCount = 1000;
constexpr int kValuesPerRecord = 16;

// The scattered records: each holds its values and leads to the next.
struct BenchGraph
{
    std::vector<BenchRecord> records;
    std::vector<int32_t> values;

    BenchGraph() : records(kRecordCount), values(size_t(kRecordCount) * kValuesPerRecord)
    {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = int32_t(i * 2654435761u);
        for (int i = 0; i < kRecordCount; ++i)
        {
            BenchRecord& r = records[size_t(i)];
            r.v = Float4{float(i), float(i) + 0.25f, float(i) + 0.5f, float(i) + 0.75f};
            r.count = kValuesPerRecord;
            r.values.Set(&values[size_t(i) * kValuesPerRecord]);
            if (i + 1 < kRecordCount)
                r.child.Set(&records[size_t(i) + 1]);
        }
    }
};

BenchGraph& Graph()
{
    static BenchGraph graph;
    return graph;
}

// What every user does: a fresh byte array, one root transfer.
void WriteGraph(BlobWriteTransfer::Destination& destination)
{
    BlobWriteTransfer writer(destination, kNoTransferOptions, -2);
    writer.SetDeduplicate(false);
    writer.TransferRoot(Graph().records[0]);
}

void BM_BlobWriteTransfer(benchmark::State& state)
{
    size_t size = 0;
    for (auto _ : state)
    {
        BlobWriteTransfer::Destination destination;
        WriteGraph(destination);
        size = destination.size();
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["blob_bytes"] = double(size);
}
BENCHMARK(BM_BlobWriteTransfer);

void BM_MemcpyOfTheBlob(benchmark::State& state)
{
    BlobWriteTransfer::Destination blob;
    WriteGraph(blob);
    std::vector<uint8_t> copy(blob.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), blob.data(), blob.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blob.size()));
    state.counters["blob_bytes"] = double(blob.size());
}
BENCHMARK(BM_MemcpyOfTheBlob);

// For reference, not the peer: the same bytes from a loop written by hand for
// this one record type (layout fixed in the code, a size pass and a write
// pass, fresh uninitialised storage each time).
constexpr size_t kRecordBlock = 48; // v, count, 4 bytes padding, values, child
size_t RoundUp16(size_t value) { return (value + 15) & ~size_t(15); }

size_t WriteByHand(const BenchRecord& root, std::unique_ptr<uint8_t[]>& storage)
{
    size_t size = 0;
    for (const BenchRecord* r = &root; r != nullptr; r = r->child.Get())
        size = RoundUp16(size) + kRecordBlock + size_t(r->count) * 4;
    storage.reset(new uint8_t[size]);
    uint8_t* blob = storage.get();
    size_t at = 0;
    for (const BenchRecord* r = &root; r != nullptr;)
    {
        const BenchRecord* child = r->child.Get();
        const size_t values = at + kRecordBlock;
        const size_t valuesEnd = values + size_t(r->count) * 4;
        const size_t next = RoundUp16(valuesEnd);
        const int64_t valuesOffset = r->count != 0 ? int64_t(values) - int64_t(at + 24) : 0;
        const int64_t childOffset = child != nullptr ? int64_t(next) - int64_t(at + 32) : 0;
        const uint32_t zero[2] = {0, 0};
        std::memcpy(blob + at, &r->v, 16);
        std::memcpy(blob + at + 16, &r->count, 4);
        std::memcpy(blob + at + 20, zero, 4);
        std::memcpy(blob + at + 24, &valuesOffset, 8);
        std::memcpy(blob + at + 32, &childOffset, 8);
        std::memcpy(blob + at + 40, zero, 8);
        // Short runs inline (a library call costs more than the copy).
        const uint8_t* in = reinterpret_cast<const uint8_t*>(r->values.Get());
        uint8_t* out = blob + values;
        size_t bytes = size_t(r->count) * 4;
        for (; bytes >= 16; bytes -= 16, in += 16, out += 16)
            __builtin_memcpy(out, in, 16);
        for (; bytes != 0; --bytes)
            *out++ = *in++;
        if (child != nullptr)
        {
            for (size_t gap = valuesEnd; gap != next; ++gap)
                blob[gap] = 0;
        }
        at = next;
        r = child;
    }
    return size;
}

void BM_HandWrittenLoopForThisGraph(benchmark::State& state)
{
    BlobWriteTransfer::Destination blob;
    WriteGraph(blob);
    std::unique_ptr<uint8_t[]> storage;
    const size_t size = WriteByHand(Graph().records[0], storage);
    if (size != blob.size() || std::memcmp(storage.get(), blob.data(), size) != 0)
    {
        state.SkipWithError("the hand-written loop does not give the writer's bytes");
        return;
    }
    for (auto _ : state)
    {
        std::unique_ptr<uint8_t[]> fresh;
        WriteByHand(Graph().records[0], fresh);
        benchmark::DoNotOptimize(fresh.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["blob_bytes"] = double(size);
}
BENCHMARK(BM_HandWrittenLoopForThisGraph);
}
