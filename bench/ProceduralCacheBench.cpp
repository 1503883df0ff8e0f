// Reading one cached 512 x 512 RGBA output chain (file, header checks, LZ4)
// against its floor: one read(2) of the whole file and LZ4_decompress_safe.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lz4.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/ProceduralKit/ProceduralKit.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/ProceduralMaterials/ProceduralOutputCache.h"

namespace
{
// Computes one noise image with ProceduralKit, writes it through WriteCachedOutputFile and then
// times two ways of getting the pixels back. The file is made once, on the first call of File512,
// and both cases read that same file. Both also report their rate in decompressed bytes
// (chainSize), not in bytes on disk, so their figures compare directly. A failure while the file
// is made aborts the run, because no case could measure anything without it.
struct CachedFile
{
    std::string path;
    size_t chainSize = 0;
    CachedFile()
    {
        if (!IsFileSystemCreated())
            CreateFileSystem();
        char pattern[] = "/tmp/procmat-benchXXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        path = std::string(pattern) + "/1.cache";
        ProceduralKit::Linker linker;
        // The size is given as powers of two: 9 means 2^9 = 512 pixels on a side.
        linker.PushAssembly("graph G\ninput 1 $outputsize int2 9 9\noutput 2 noise 4\n");
        linker.SelectOutput(2);
        auto linked = std::make_shared<ProceduralKit::LinkedAssembly>();
        linker.Link(*linked);
        ProceduralKit::Runtime runtime(linked);
        ProceduralOutputData out;
        runtime.Compute({}, [&](ProceduralKit::OutputImage&& image) {
            out.pixels = std::move(image.pixels);
            out.width = image.width;
            out.height = image.height;
            out.mipCount = 0;
        });
        // The size of the uncompressed pixels; the floor case needs it as its output size and as
        // the length to check against.
        chainSize = out.pixels.size();
        if (!WriteCachedOutputFile(path, ProceduralTextureInfo(), out))
            std::abort();
    }
};

CachedFile& File512()
{
    static CachedFile file;
    return file;
}

void BM_ReadCachedOutput(benchmark::State& state)
{
    CachedFile& file = File512();
    for (auto _ : state)
    {
        ProceduralOutputData out;
        if (!ReadCachedOutputFile(file.path, out))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.chainSize));
}

void BM_ReadAndDecompressFloor(benchmark::State& state)
{
    CachedFile& file = File512();
    for (auto _ : state)
    {
        int fd = open(file.path.c_str(), O_RDONLY);
        off_t length = lseek(fd, 0, SEEK_END);
        std::vector<char> bytes(static_cast<size_t>(length));
        // Finding the length left the offset at the end, where read would return 0 bytes.
        lseek(fd, 0, SEEK_SET);
        if (read(fd, bytes.data(), bytes.size()) != length)
            state.SkipWithError("read failed");
        close(fd);
        std::vector<char> pixels(file.chainSize);
        // The compressed block starts after a 20-byte header, which this case skips without
        // checking. A change to the header's size must be made here too.
        int n = LZ4_decompress_safe(bytes.data() + 20, pixels.data(), int(bytes.size() - 20), int(pixels.size()));
        if (n != int(file.chainSize))
            state.SkipWithError("decompress failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.chainSize));
}
} // namespace

BENCHMARK(BM_ReadCachedOutput);
BENCHMARK(BM_ReadAndDecompressFloor);
