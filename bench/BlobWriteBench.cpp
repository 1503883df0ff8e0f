// Writing a graph of 1,000 records (each a four-float vector, an int array of
// 16 and a reference to a child record) into one blob with BlobWriteTransfer,
// against a memcpy of the resulting blob's bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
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
}
