// Writes a seed corpus of "VelmoFS" archives for the archive reader's fuzz
// target: every layout with every block coding the writer makes (chunked
// none, streamed none, chunked LZ4, chunked high-compression LZ4 where an
// encoder exists, and all of them in one archive), LZMA blocks chunked and
// streamed as the tests build them, and an LZ4-packed blocks-info unit. The
// nodes are small and the chunks shorter still, so each seed stays a few KB
// with several blocks. Every seed is read back before it counts.
//   ArchiveFuzzSeeds <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/Archive/ArchiveStorageWriter.h"
#include "Runtime/Archive/Tests/ArchiveTestUtilities.h"
#include "Runtime/Files/FileSystem.h"

namespace
{
const uint32_t kChunkSize = 512;
const Layout kLayouts[] = { Layout::kDirectoryAtEnd, Layout::kDirectoryInFront, Layout::kWebCompatible };

std::vector<TestNode> SeedNodes()
{
    std::vector<TestNode> nodes;
    nodes.push_back({ "globalgamemanagers", MakeText(1400, 1), NodeFlagSerializedFile });
    nodes.push_back({ "empty.resource", Bytes(), 0 });
    nodes.push_back({ "sharedassets0.resource", MakeNoise(300, 5), 0 });
    nodes.push_back({ "a/b/c.txt", MakeText(33, 4), 0 });
    return nodes;
}

// Every node reads back as written.
bool ReadsBack(const std::string& path, const std::vector<TestNode>& nodes)
{
    RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    if (reader->Open(path.c_str()) != kArchiveOK)
        return false;
    bool ok = reader->IsDirectoryRead() && reader->GetNodes().size() == nodes.size();
    for (size_t i = 0; ok && i < nodes.size(); ++i)
    {
        const ArchiveNode& node = reader->GetNodes()[i];
        ok = node.path == nodes[i].path.c_str() && node.size == nodes[i].data.size() &&
             (node.size == 0 || ReadRange(*reader, node.offset, node.size) == nodes[i].data);
    }
    reader->ReleaseFile();
    return ok;
}

// One archive holding a chunked block of each type the writer encodes and a streamed one.
bool WriteMixedArchive(const std::string& path, const std::vector<TestNode>& nodes, Layout layout)
{
    ArchiveStorageWriter writer;
    if (!writer.Create(path.c_str(), layout == Layout::kDirectoryInFront, layout == Layout::kWebCompatible))
        return false;
    const uint32_t types[] = { kCompressionLz4, kCompressionNone, kCompressionNone };
    uint64_t offset = 0;
    bool ok = true;
    for (size_t i = 0; ok && i < nodes.size(); ++i)
    {
        const size_t kind = i % 3;
        ok = kind == 2 ? writer.BeginBlock(types[kind], 1) : writer.BeginBlock(types[kind], 1, kChunkSize);
        ok = ok && writer.AddData(nodes[i].data.data(), nodes[i].data.size());
        ok = ok && writer.AddNode(nodes[i].path.c_str(), nodes[i].flags, offset, nodes[i].data.size());
        offset += nodes[i].data.size();
    }
    return ok && writer.Finish();
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    CreateFileSystem();
    GetFileSystem().AcquireMemoryFileSystem();

    const std::vector<TestNode> nodes = SeedNodes();
    struct Coding
    {
        const char* name;
        uint32_t type;
        uint32_t chunkSize; // 0: streamed
    };
    std::vector<Coding> codings = { { "none", kCompressionNone, kChunkSize },
                                    { "none-streamed", kCompressionNone, 0 },
                                    { "lz4", kCompressionLz4, kChunkSize } };
    if (CreateCompressor(kCompressionLz4HC, kMemTempAlloc) != nullptr)
        codings.push_back({ "lz4hc", kCompressionLz4HC, kChunkSize });

    int written = 0;
    auto check = [&](const std::string& path) {
        if (!ReadsBack(path, nodes))
        {
            std::fprintf(stderr, "seed %s does not read back\n", path.c_str());
            return false;
        }
        ++written;
        return true;
    };
    for (Layout layout : kLayouts)
    {
        const std::string prefix = std::string(argv[1]) + "/" + LayoutName(layout) + "-";
        for (const Coding& coding : codings)
        {
            const std::string path = prefix + coding.name;
            if (!WriteArchiveWithWriter(path, nodes, layout, coding.type, coding.chunkSize) || !check(path))
                return 1;
        }
        if (!WriteMixedArchive(prefix + "mixed", nodes, layout) || !check(prefix + "mixed"))
            return 1;
        for (bool streamed : { false, true })
        {
            const std::string path = prefix + (streamed ? "lzma-streamed" : "lzma");
            if (!WriteLzmaArchive(path, nodes, layout, streamed, kChunkSize) || !check(path))
                return 1;
        }
    }
    // The blocks-info unit itself LZ4-packed, over LZMA blocks.
    const std::string packedUnit = std::string(argv[1]) + "/AtEnd-lzma-lz4unit";
    WriteWholeFile(packedUnit, BuildFSArchive(MakeLzmaBlocks(Concatenate(nodes), false, kChunkSize), nodes,
                                              Layout::kDirectoryAtEnd, kCompressionLz4));
    if (!check(packedUnit))
        return 1;

    std::printf("%d seeds written\n", written);
    return 0;
}
