// Checksums and hashes against peers: CRC-32 against zlib's crc32; the key
// hashes against the standard library's string hash; a common-string lookup
// against an unordered set of the same texts.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Runtime/Utilities/CommonStrings.h"
#include "Runtime/Utilities/ConstantString.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
// Fills the buffer from the index alone, so every benchmark of one size hashes identical bytes and
// the peers stay comparable. The cast keeps the low 8 bits: index 0 gives 7, 1 gives 138, and 2
// gives 269 - 256 = 13. As 131 is odd, each run of 256 bytes holds every byte value once.
std::vector<uint8_t> MakeData(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t(i * 131 + 7);
    return data;
}
}

static void BM_CRC32_Engine(benchmark::State& state)
{
    const std::vector<uint8_t> data = MakeData(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CRC32Done(CRC32Feed(CRC32Begin(), data.data(), data.size())));
    // Counts input bytes, so the 64-byte and 64 KiB rows both read as throughput and compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CRC32_Engine)->Arg(64)->Arg(64 << 10);

static void BM_CRC32_Zlib(benchmark::State& state)
{
    const std::vector<uint8_t> data = MakeData(size_t(state.range(0)));
    // zlib's crc32 starts from 0 and does its own pre- and post-inversion, so this one call stands
    // against the Begin, Feed and Done chain of the engine row.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, data.data(), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CRC32_Zlib)->Arg(64)->Arg(64 << 10);

static void BM_MurmurHash2A(benchmark::State& state)
{
    const std::vector<uint8_t> data = MakeData(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MurmurHash2A(data.data(), data.size(), 0));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MurmurHash2A)->Arg(16)->Arg(64 << 10);

static void BM_MurmurHash64A(benchmark::State& state)
{
    const std::vector<uint8_t> data = MakeData(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MurmurHash64A(data.data(), data.size(), 0xdeadbeef186726feULL));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MurmurHash64A)->Arg(16)->Arg(64 << 10);

static void BM_SpookyHash128(benchmark::State& state)
{
    const std::vector<uint8_t> data = MakeData(size_t(state.range(0)));
    for (auto _ : state)
    {
        // Reset inside the loop, so each iteration passes zeros in both words and not the result
        // of the one before.
        uint64_t h1 = 0, h2 = 0;
        SpookyHash128(data.data(), data.size(), &h1, &h2);
        benchmark::DoNotOptimize(h1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SpookyHash128)->Arg(16)->Arg(64 << 10);

static void BM_StdStringHash(benchmark::State& state)
{
    const std::vector<uint8_t> data = MakeData(size_t(state.range(0)));
    // The view borrows the bytes of `data`, which must outlive it; no string is built in the timed
    // loop.
    const std::string_view view(reinterpret_cast<const char*>(data.data()), data.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(std::hash<std::string_view>()(view));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StdStringHash)->Arg(16)->Arg(64 << 10);

static const char* const kLookups[] = {"m_Name", "Transform", "Player", "m_GameObject", "float", "NotCommon"};

static void BM_FindCommonString(benchmark::State& state)
{
    // One iteration looks up all six texts, here and in the set's row, so a reported time covers
    // six lookups.
    std::vector<std::string> texts(std::begin(kLookups), std::end(kLookups));
    for (auto _ : state)
        for (const std::string& text : texts)
            benchmark::DoNotOptimize(FindCommonString(text.c_str()));
}
BENCHMARK(BM_FindCommonString);

static void BM_UnorderedSetLookup(benchmark::State& state)
{
    std::unordered_set<std::string_view> set;
    // The buffer holds nul-terminated strings back to back: a step of strlen + 1 passes the
    // terminator, so a 5-letter text moves `p` by 6. The set keeps views into that buffer, not
    // copies.
    for (const char* p = kCommonStringsBuffer; p < kCommonStringsEmpty; p += std::strlen(p) + 1)
        set.insert(p);
    std::vector<std::string> texts(std::begin(kLookups), std::end(kLookups));
    for (auto _ : state)
        for (const std::string& text : texts)
            benchmark::DoNotOptimize(set.find(text));
}
BENCHMARK(BM_UnorderedSetLookup);
