// Reading a 64 MiB archive through the archive file system against the codec
// libraries decoding the same stored blocks directly, in one run: LZ4 chunks
// (liblz4, from memory and with a plain pread per block) and LZMA chunks (the
// LZMA SDK decoder, from memory).
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Archive/ArchiveFileSystem.h"
#include "Runtime/Archive/ArchiveStorageFormat.h"
#include "Runtime/Archive/ArchiveStorageWriter.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Compression/Tests/LzmaTestEncoder.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"

namespace
{
// The generated text, the node size and the total checked at the end of each benchmark pass all
// use this length. It is a whole number of chunks for both sizes below: 512 of 128 KiB or 64 of 1
// MiB.
const size_t kDataSize = 64u << 20;
const uint32_t kLz4ChunkSize = 0x20000;
const uint32_t kLzmaChunkSize = 1u << 20;
const uint64_t kReadSize = 1u << 20;

typedef std::vector<uint8_t> Bytes;

// Text-like data with numbers: LZ4 gets roughly 2:1 out of it.
Bytes MakeData()
{
    static const char* const kWords[] = { "hair ", "salon ", "chair ", "strand ", "braid ", "colour ", "spray ", "band ",
                                          "dots ", "cut ", "grow ", "shape ", "\n", "{\"id\": ", "}, " };
    // The seed is fixed and the raw engine output is reduced with a modulo, so every run packs
    // identical text and timings from separate runs stay comparable.
    std::mt19937 random(99);
    Bytes data;
    // One pass adds at most 13 bytes, a 7-character word and a number such as "99999 ", so the
    // loop overshoots by 12 at most. The 32 spare bytes keep the vector from reallocating.
    data.reserve(kDataSize + 32);
    char number[16];
    while (data.size() < kDataSize)
    {
        const char* word = kWords[random() % 15];
        data.insert(data.end(), word, word + std::strlen(word));
        int length = std::snprintf(number, sizeof(number), "%u ", unsigned(random() % 100000));
        data.insert(data.end(), number, number + length);
    }
    // Cuts off the overshoot of the last pass.
    data.resize(kDataSize);
    return data;
}

// One block as it lies in the archive: its stored bytes, its decoded length and its absolute
// position in the file. The LZ4 loops take equal stored and decoded lengths to mean that the block
// was kept uncompressed.
struct StoredBlock
{
    Bytes stored;
    uint32_t size;
    uint64_t fileOffset;
};

struct Fixture
{
    std::string folder;
    std::unique_ptr<ArchiveFileSystem> lz4Handler;
    std::unique_ptr<ArchiveFileSystem> lzmaHandler;
    std::vector<StoredBlock> lz4Blocks;
    std::vector<StoredBlock> lzmaBlocks;
    std::string lz4Path;
    // Stays false on every early return of the constructor, so a benchmark has to test it before
    // it touches the handlers, which may still be null.
    bool ok = false;

    // Stored blocks as they lie in the archive file.
    static std::vector<StoredBlock> ReadBlocks(const std::string& path)
    {
        std::vector<StoredBlock> blocks;
        FileAccessor file;
        ArchiveHeader header;
        ArchiveBlocksInfo info;
        // The order matters: the header routine runs after the signature, and the seek needs the
        // offset the header supplies. If a step fails the list stays empty, which the constructor
        // treats as a failed fixture.
        if (!file.Open(path.c_str(), kReadPermission) || ReadArchiveSignature(file, header) != 0 ||
            ReadArchiveHeader(file, header) != 0 || !file.Seek(int64_t(header.GetBlocksInfoOffset()), kFileOriginBegin) ||
            ReadBlocksInfo(file, info) != 0)
            return blocks;
        // Block records carry sizes but no positions, so each offset is the data start plus the
        // compressed sizes before it. With sizes 70000 and 65000, the third block starts 135000
        // bytes after the data start.
        uint64_t offset = header.GetDataOffset();
        for (const ArchiveStorageBlock& block : info.blocks)
        {
            StoredBlock stored;
            stored.stored.resize(block.compressedSize);
            stored.size = block.uncompressedSize;
            stored.fileOffset = offset;
            uint64_t read = 0;
            file.ReadAt(offset, block.compressedSize, stored.stored.data(), &read);
            offset += block.compressedSize;
            blocks.push_back(std::move(stored));
        }
        return blocks;
    }

    // LZMA chunks written with the format routines (the engine has no LZMA encoder).
    static bool WriteLzmaArchive(const std::string& path, const Bytes& data)
    {
        ArchiveBlocksInfo info;
        std::vector<Bytes> packed;
        for (size_t offset = 0; offset < data.size(); offset += kLzmaChunkSize)
        {
            // The minimum shortens the last chunk when the length is not a multiple of the chunk
            // size; 64 MiB divides evenly, so here each chunk is full.
            const size_t size = std::min<size_t>(kLzmaChunkSize, data.size() - offset);
            packed.push_back(EncodeLzmaWithProps(data.data() + offset, size, 0, kLzmaChunkSize));
            info.blocks.push_back({ uint32_t(size), uint32_t(packed.back().size()), uint16_t(kCompressionLzma) });
        }
        ArchiveNodes nodes(1);
        nodes[0].path = "data";
        nodes[0].size = data.size();

        ArchiveHeader header;
        // Has to agree with the write order below, where the directory comes directly after the
        // blocks info.
        header.flags = kArchiveDirectoryFollowsBlocksInfo;
        // Both sizes are equal because the blocks info and directory are written uncompressed.
        // They can be computed only once all block records and the node are filled in.
        header.compressedBlocksInfoSize = header.uncompressedBlocksInfoSize = uint32_t(GetBlocksInfoSize(info) + GetDirectorySize(nodes));
        uint64_t stored = 0;
        for (const Bytes& block : packed)
            stored += block.size();
        header.size = header.GetHeaderSize() + header.compressedBlocksInfoSize + stored;

        FileAccessor file;
        if (!file.Open(path.c_str(), kWritePermission) || !WriteArchiveHeader(file, header) || !WriteBlocksInfo(file, info) ||
            !WriteDirectory(file, nodes))
            return false;
        // Blocks go out in the order of their records with no gaps, because a reader finds each
        // one by adding up the sizes before it.
        for (const Bytes& block : packed)
        {
            uint64_t written = 0;
            if (!file.Write(block.size(), block.data(), &written) || written != block.size())
                return false;
        }
        return file.Close();
    }

    Fixture()
    {
        if (!IsFileSystemCreated())
            CreateFileSystem();
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/velmo-archive-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        const Bytes data = MakeData();

        lz4Path = folder + "/lz4.velmo3d";
        ArchiveStorageWriter writer;
        // The chain stops at the first failing step. Finish comes last and must succeed before the
        // archive is mounted or its blocks are read back.
        if (!writer.Create(lz4Path.c_str(), false, false) || !writer.BeginBlock(kCompressionLz4, 1, kLz4ChunkSize) ||
            !writer.AddData(data.data(), data.size()) || !writer.AddNode("data", 0, 0, data.size()) || !writer.Finish())
            return;
        const std::string lzmaPath = folder + "/lzma.velmo3d";
        if (!WriteLzmaArchive(lzmaPath, data))
            return;

        lz4Handler.reset(new ArchiveFileSystem("/bench/lz4"));
        lzmaHandler.reset(new ArchiveFileSystem("/bench/lzma"));
        if (!lz4Handler->MountArchive(lz4Path.c_str(), nullptr) || !lzmaHandler->MountArchive(lzmaPath.c_str(), nullptr))
            return;
        // The library benchmarks get their blocks from the very files that are mounted, so both
        // sides decode the same stored bytes.
        lz4Blocks = ReadBlocks(lz4Path);
        lzmaBlocks = ReadBlocks(lzmaPath);
        ok = !lz4Blocks.empty() && !lzmaBlocks.empty();
    }

    ~Fixture()
    {
        // The handlers go first because their archives lie in the folder about to be deleted.
        lz4Handler.reset();
        lzmaHandler.reset();
        // With an error code, a failed removal is reported here instead of being thrown out of the
        // destructor.
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
};

Fixture& GetFixture()
{
    // Built once, on the first call. The benchmarks call this ahead of their timed loops, so
    // generating and packing the data is not measured.
    static Fixture fixture;
    return fixture;
}

// The node read front to back through the handler in 1 MiB reads.
void ReadThroughFileSystem(benchmark::State& state, ArchiveFileSystem& handler)
{
    Bytes buffer(kReadSize);
    for (auto _ : state)
    {
        // Binding and opening are repeated in every iteration, so their cost is part of the result
        // and each pass starts at the beginning of the node.
        FileSystemEntry entry;
        entry.SetPathUnbound("data");
        handler.BindEntry(entry);
        FileAccessor file;
        if (!file.Open(entry, kReadPermission))
        {
            state.SkipWithError("cannot open the node");
            return;
        }
        uint64_t total = 0;
        uint64_t read = 0;
        // Ends on a failed read as well as at the end of the node; the total below tells the two
        // apart.
        while (file.Read(buffer.size(), buffer.data(), &read) && read > 0)
            total += read;
        benchmark::DoNotOptimize(buffer.data());
        if (total != kDataSize)
            state.SkipWithError("short read");
    }
    // Counts decoded bytes, not stored ones, which makes the throughput of LZ4 and LZMA rows
    // comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void BM_ArchiveFileSystemLz4(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    if (!fixture.ok)
        return state.SkipWithError("fixture failed");
    ReadThroughFileSystem(state, *fixture.lz4Handler);
}

void BM_Lz4LibraryDirect(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    if (!fixture.ok)
        return state.SkipWithError("fixture failed");
    Bytes out(kLz4ChunkSize);
    for (auto _ : state)
    {
        uint64_t total = 0;
        for (const StoredBlock& block : fixture.lz4Blocks)
        {
            // A block kept uncompressed is not an LZ4 stream, so it is copied instead of decoded.
            if (block.stored.size() == block.size)
            {
                std::memcpy(out.data(), block.stored.data(), block.size);
                total += block.size;
                continue;
            }
            int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(block.stored.data()), reinterpret_cast<char*>(out.data()),
                                               int(block.stored.size()), int(out.size()));
            total += uint64_t(produced);
        }
        benchmark::DoNotOptimize(out.data());
        if (total != kDataSize)
            state.SkipWithError("short decode");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

// A minimal hand-written reader: each stored block read from the file with
// pread and decoded by liblz4 straight into the caller's buffer.
void BM_Lz4LibraryFromFile(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    if (!fixture.ok)
        return state.SkipWithError("fixture failed");
    // The worst-case LZ4 size of a chunk, 131602 bytes for 131072, so one buffer serves every
    // block without growing.
    Bytes stored(LZ4_compressBound(kLz4ChunkSize));
    Bytes out(kReadSize);
    for (auto _ : state)
    {
        // Opened and closed within the iteration, as the file system row opens its node each time.
        int fd = open(fixture.lz4Path.c_str(), O_RDONLY);
        uint64_t total = 0;
        size_t outOffset = 0;
        for (const StoredBlock& block : fixture.lz4Blocks)
        {
            if (pread(fd, stored.data(), block.stored.size(), off_t(block.fileOffset)) != ssize_t(block.stored.size()))
                break;
            // Wraps to the start when the next block would not fit. Eight blocks of 131072 bytes
            // fill the 1 MiB buffer exactly, and the ninth goes back to offset 0.
            if (outOffset + block.size > out.size())
                outOffset = 0;
            if (block.stored.size() == block.size)
                std::memcpy(out.data() + outOffset, stored.data(), block.size);
            else if (LZ4_decompress_safe(reinterpret_cast<const char*>(stored.data()), reinterpret_cast<char*>(out.data() + outOffset),
                                         int(block.stored.size()), int(block.size)) != int(block.size))
                break;
            outOffset += block.size;
            total += block.size;
        }
        close(fd);
        benchmark::DoNotOptimize(out.data());
        if (total != kDataSize)
            state.SkipWithError("short decode");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void BM_ArchiveFileSystemLzma(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    if (!fixture.ok)
        return state.SkipWithError("fixture failed");
    ReadThroughFileSystem(state, *fixture.lzmaHandler);
}

void BM_LzmaDecoderDirect(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    if (!fixture.ok)
        return state.SkipWithError("fixture failed");
    // One decoder serves all blocks and iterations, so creating it is not timed.
    UniqueLabelledPtr<IDecompressor> decoder = CreateDecompressor(kCompressionLzma, kMemFile);
    Bytes out(kLzmaChunkSize);
    for (auto _ : state)
    {
        uint64_t total = 0;
        for (const StoredBlock& block : fixture.lzmaBlocks)
        {
            // Both lengths are passed by address, so they are set again for each block; the total
            // adds what the call leaves in produced.
            size_t source = block.stored.size();
            size_t produced = block.size;
            decoder->Decompress(block.stored.data(), &source, out.data(), &produced);
            total += produced;
        }
        benchmark::DoNotOptimize(out.data());
        if (total != kDataSize)
            state.SkipWithError("short decode");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}
}

// Wall-clock time is used so that waiting for the file or for work on other threads counts too,
// not just this thread's CPU time.
BENCHMARK(BM_ArchiveFileSystemLz4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lz4LibraryDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lz4LibraryFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveFileSystemLzma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LzmaDecoderDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
