// libFuzzer target: any bytes opened as an archive must be refused or read
// without crashing, hanging or allocating without bound. The seeds are the
// legacy fixtures and the "VelmoFS" archives in seeds/ (every layout and block
// coding; rewritten by ArchiveFuzzSeeds <folder>), among them the sample asset
// bundle of the data builder and copies of it with one byte flipped in its
// header, block table, directory and data ("Bundle-*"). New inputs go to a scratch
// corpus folder outside the tree, named first.
//
//   cmake -S . -B build-fuzz -G Ninja -DVELMO_FUZZ=ON -DSANITIZE=address,undefined
//         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMO_BUILD_BENCH=OFF   (one line)
//   cmake --build build-fuzz --target ArchiveReaderFuzz ArchiveFuzzSeeds
//   mkdir -p /tmp/archive-corpus
//   build-fuzz/fuzz/Archive/ArchiveReaderFuzz /tmp/archive-corpus fuzz/Archive/seeds
//         Runtime/Archive/Tests/Fixtures -rss_limit_mb=2048 -malloc_limit_mb=2048 -max_total_time=600   (one line)
//
// In every other build it is linked with the plain driver and replays
// seeds/ and the fixtures as a test.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/MemoryFileSystem.h"

namespace
{
// Reads of this size cover every node of small inputs without letting a
// damaged size ask for gigabytes at once.
const uint64_t kMaxRead = 1u << 20;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CreateFileSystem();
    // Error logs of refused archives would drown the fuzzer's own output.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    FileSystemEntry entry = CreateMemoryFileEntry(kMemFile, kReadPermission, bytes.empty() ? nullptr : bytes.data(), bytes.size(), false);
    if (reader->Open(entry) == kArchiveOK)
    {
        // One buffer for every run: clearing a fresh megabyte per input
        // would cost more than reading the archive.
        static std::vector<uint8_t> buffer(kMaxRead);
        uint64_t read = 0;
        // The start of the stream (which teaches a legacy stream its directory),
        // a read that starts late, then every node.
        reader->Read(0, kMaxRead, buffer.data(), &read);
        const uint64_t total = reader->GetUncompressedDataSize();
        if (total > 1)
            reader->Read(total / 2, kMaxRead, buffer.data(), &read);
        if (reader->IsDirectoryRead())
        {
            for (const ArchiveNode& node : reader->GetNodes())
                reader->Read(node.offset, node.size < kMaxRead ? node.size : kMaxRead, buffer.data(), &read);
        }
        reader->ReleaseFile();
    }
    return 0;
}
