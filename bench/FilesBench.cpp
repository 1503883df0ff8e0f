// Sequential read throughput through the file system (entry, accessor, local
// handler over stdio) against plain read(2) on the same file, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/MemoryFileSystem.h"

namespace
{
// Each benchmark iteration opens a 64 MiB file, reads it to the end in chunks of the size given as
// the benchmark argument, and closes it, so opening and closing count in the throughput. Data
// makes the disk file and the file system on first use, while the memory variant writes its own
// file before its timed loop.
const size_t kFileSize = 64u << 20;

// One file for the whole run, written once and read warm from the page cache.
struct BenchFile
{
    std::string path;
    BenchFile()
    {
        char pattern[] = "/tmp/velmo-filesbench-XXXXXX";
        int fd = mkstemp(pattern);
        // mkstemp writes the real name over the X characters in pattern, so the path can be copied
        // only after the call.
        path = pattern;
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 131);
        // Sixty-four blocks of 1 MiB make up the size exactly. A short or failed write aborts, and
        // so does a failed mkstemp, because writing to descriptor -1 fails.
        for (size_t written = 0; written < kFileSize; written += block.size())
        {
            if (write(fd, block.data(), block.size()) != ssize_t(block.size()))
                std::abort();
        }
        close(fd);
        CreateFileSystem();
    }
    ~BenchFile()
    {
        DestroyFileSystem();
        unlink(path.c_str());
    }
};

BenchFile& Data()
{
    static BenchFile file;
    return file;
}

void BM_PlainRead(benchmark::State& state)
{
    const size_t chunk = size_t(state.range(0));
    std::vector<char> buffer(chunk);
    for (auto _ : state)
    {
        int fd = open(Data().path.c_str(), O_RDONLY);
        size_t total = 0;
        ssize_t n;
        // read gives 0 at the end of the file and -1 on an error; either ends the loop.
        while ((n = read(fd, buffer.data(), chunk)) > 0)
            total += size_t(n);
        close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_FileSystemRead(benchmark::State& state)
{
    const size_t chunk = size_t(state.range(0));
    std::vector<char> buffer(chunk);
    for (auto _ : state)
    {
        FileAccessor accessor;
        accessor.Open(Data().path.c_str(), kReadPermission);
        size_t total = 0;
        uint64_t n = 0;
        while (accessor.Read(chunk, buffer.data(), &n))
            total += size_t(n);
        accessor.Close();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_MemoryFileSystemRead(benchmark::State& state)
{
    const size_t chunk = size_t(state.range(0));
    std::vector<char> buffer(chunk);
    GetFileSystem().AcquireMemoryFileSystem();
    {
        // The inner scope destroys the writer before the first reader opens the file.
        FileAccessor writer;
        writer.Open("mem:/bench", kWritePermission);
        std::vector<char> block(1 << 20, 'm');
        for (size_t written = 0; written < kFileSize; written += block.size())
            writer.Write(block.size(), block.data(), nullptr);
    }
    for (auto _ : state)
    {
        FileAccessor accessor;
        accessor.Open("mem:/bench", kReadPermission);
        size_t total = 0;
        uint64_t n = 0;
        while (accessor.Read(chunk, buffer.data(), &n) && n > 0)
            total += size_t(n);
        accessor.Close();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    // The library may call this function several times to settle the iteration count, so each call
    // writes the file afresh and deletes it at the end.
    FileSystemEntry::DeletePath("mem:/bench", false);
}
}

// The whole file takes 16,384 full reads at 4,096 bytes but 1,024 at 65,536, so the smaller size
// shows the cost of each call more.
BENCHMARK(BM_PlainRead)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileSystemRead)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryFileSystemRead)->Arg(65536)->Unit(benchmark::kMillisecond);
