/*
 * Checks how a file system handler serves the nodes of mounted archives as read-only files: path
 * forms, seeking and reading, listing, shadowing between archives, and the life of open files. The
 * fixture writes one sample archive to a temporary directory for each test and keeps its nodes as
 * the expected bytes. Tests either mount that archive by path or open a reader themselves, release
 * its file and register the reader with the handler, which then acquires the file again when a
 * node is read. The asset bundle test works on a process-wide handler and global file system
 * registration, so it has to undo both before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Archive/ArchiveFileSystem.h"
#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/Archive/AssetBundleFileSystem.h"
#include "Runtime/Archive/Tests/ArchiveTestUtilities.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/LocalFileSystem.h"

namespace
{
const char* const kPrefix = "/game/Data";

// Failure is returned as the single entry "<failed>", so a refused listing differs from a
// successful one that found nothing. Paths keep the order in which Enumerate delivered them, so
// comparisons check the order too.
std::vector<std::string> ListPaths(ArchiveFileSystem& handler, const char* directory, bool recursive, uint32_t filter = 0)
{
    FileSystemEntry entry;
    entry.SetPathUnbound(directory);
    FileEntryInfoArray records;
    if (!handler.Enumerate(entry, records, recursive, nullptr, filter))
        return { "<failed>" };
    std::vector<std::string> paths;
    for (const FileEntryInfo& record : records)
        paths.push_back(record.path);
    return paths;
}

// The entry is bound to the handler under test before it is opened, so the choice of handler is
// not left to the global file system. An empty result can mean a failed open, a failed read or an
// empty file; pass opened to tell a failed open from the others.
Bytes ReadThrough(FileSystemHandler& handler, const char* path, bool* opened = nullptr)
{
    FileSystemEntry entry;
    entry.SetPathUnbound(path);
    handler.BindEntry(entry);
    FileAccessor file;
    const bool ok = file.Open(entry, kReadPermission);
    if (opened != nullptr)
        *opened = ok;
    if (!ok)
        return Bytes();
    Bytes out(file.Size());
    uint64_t read = 0;
    // A read that succeeds but delivers fewer bytes than Size() promised counts as a failure, so a
    // partly filled buffer is never returned. Empty files skip the read altogether.
    if (!out.empty() && (!file.Read(out.size(), out.data(), &read) || read != out.size()))
        out.clear();
    return out;
}

class ArchiveFileSystemTest : public testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so renaming or removing the archive in one
    // test does not reach the next. A failed assertion here also keeps the test body from running.
    void SetUp() override
    {
        m_Nodes = MakeSampleNodes();
        m_Path = m_Dir.Path("data.velmo3d");
        ASSERT_TRUE(WriteArchiveWithWriter(m_Path, m_Nodes, Layout::kDirectoryAtEnd, kCompressionLz4, 0x8000));
    }

    TempDir m_Dir;
    std::string m_Path;
    // The tests address these by position: 0 is "globalgamemanagers", 1 is "level0" and 4 is
    // "a/b/c.txt". Reordering the sample nodes breaks those lookups.
    std::vector<TestNode> m_Nodes;
};
}

TEST_F(ArchiveFileSystemTest, NodesAreReadOnlyFilesUnderThePrefix)
{
    // The prefix is passed with a trailing '/', which the handler drops: "/game/Data/" is reported
    // back as "/game/Data".
    ArchiveFileSystem handler(std::string(kPrefix).append("/").c_str());
    EXPECT_EQ(kPrefix, std::string(handler.GetPrefix().c_str()));
    ASSERT_TRUE(handler.MountArchive(m_Path.c_str(), nullptr));
    // The same archive path a second time is refused; the first mount stays.
    EXPECT_FALSE(handler.MountArchive(m_Path.c_str(), "other/"));
    EXPECT_FALSE(handler.MountArchive("", nullptr));

    // P/level0 and level0 reach one node; P//level0 does not (one '/' is dropped).
    bool opened = false;
    EXPECT_TRUE(ReadThrough(handler, "/game/Data/level0") == m_Nodes[1].data);
    EXPECT_TRUE(ReadThrough(handler, "level0") == m_Nodes[1].data);
    // A leading '/' is also dropped when the prefix is absent, so "/level0" becomes the key
    // "level0".
    EXPECT_TRUE(ReadThrough(handler, "/level0") == m_Nodes[1].data);
    // Behind the prefix stands "//level0"; dropping one '/' leaves "/level0", which is no key.
    ReadThrough(handler, "/game/Data//level0", &opened);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(ReadThrough(handler, "a/b/c.txt") == m_Nodes[4].data);

    FileSystemEntry entry;
    entry.SetPathUnbound("/game/Data/level0");
    EXPECT_TRUE(handler.Exists(entry));
    EXPECT_EQ(m_Nodes[1].data.size(), handler.Size(entry));
    EXPECT_FALSE(handler.IsDirectory(entry));
    // Any mode that includes writing is refused, although the node exists and opens for reading.
    for (FilePermission mode : { kWritePermission, kReadWritePermission, kAppendPermission })
        EXPECT_FALSE(handler.Open(entry, mode));
    entry.SetPathUnbound("missing");
    EXPECT_FALSE(handler.Exists(entry));
    EXPECT_FALSE(handler.Open(entry, kReadPermission));
    // A missing node has size 0, just like an empty one, so only Exists tells them apart.
    EXPECT_EQ(0u, handler.Size(entry));
    EXPECT_FALSE(handler.Move(entry, entry));
    // The reason for the refusal is left on the entry; the call itself only returns false.
    EXPECT_EQ(kFileSystemErrorNotSupported, entry.GetError());

    EXPECT_TRUE(handler.HandlesPath("/game/Data/level0"));
    // The prefix has to stand at the very start of the path; finding it further inside is not
    // enough.
    EXPECT_FALSE(handler.HandlesPath("/elsewhere/game/Data/level0"));
    EXPECT_TRUE(handler.IsAbsolute("/game/Data/x"));
    EXPECT_EQ("/game/Data/level0", std::string(handler.ToAbsolute("level0").c_str()));
    core_string parent;
    // The parent is filled in although the call returns false, so the return value must not be
    // taken to mean that there is no parent.
    EXPECT_TRUE(handler.GetParentDirectory("a/b", parent) == false);
    EXPECT_EQ("a", std::string(parent.c_str()));
    EXPECT_STREQ("Archive", handler.Name());
}

TEST_F(ArchiveFileSystemTest, OpenNodeFileSeeksAndReads)
{
    ArchiveFileSystem handler(kPrefix);
    ASSERT_TRUE(handler.MountArchive(m_Path.c_str(), nullptr));
    FileSystemEntry entry;
    entry.SetPathUnbound("globalgamemanagers");
    ASSERT_TRUE(handler.Open(entry, kReadPermission));
    // This pointer belongs to the open entry. Close leaves the entry without a file, so it must
    // not be used after that point.
    IFile* file = static_cast<IFile*>(entry.GetFile());
    const Bytes& data = m_Nodes[0].data;
    const uint64_t size = data.size();
    EXPECT_EQ(size, file->Size());

    uint8_t buffer[16];
    uint64_t count = 0;
    // Positions count from the node's start, not the archive's, and the last one that can be
    // sought is size - 1; seeking to size itself fails.
    EXPECT_FALSE(file->Seek(int64_t(size), kFileOriginBegin));
    // From the end, the distance counts backwards: 1 gives size - 1, so the 16-byte read that
    // follows is cut to the one byte left.
    ASSERT_TRUE(file->Seek(1, kFileOriginEnd));
    EXPECT_EQ(size - 1, file->Position());
    ASSERT_TRUE(file->Read(sizeof(buffer), buffer, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(data.back(), buffer[0]);
    EXPECT_FALSE(file->Seek(-1, kFileOriginBegin));
    ASSERT_TRUE(file->Seek(10, kFileOriginBegin));
    // Relative to the position 10 set before, 5 more gives 15; reading 4 bytes from there leaves
    // the position at 19.
    ASSERT_TRUE(file->Seek(5, kFileOriginCurrent));
    ASSERT_TRUE(file->Read(4, buffer, &count));
    EXPECT_EQ(0, std::memcmp(buffer, data.data() + 15, 4));
    EXPECT_EQ(19u, file->Position());

    // At the node's end: true with 0 bytes, since data of other nodes follows;
    // beyond it: false.
    EXPECT_TRUE(file->ReadAt(size, 4, buffer, &count));
    EXPECT_EQ(0u, count);
    EXPECT_FALSE(file->ReadAt(size + 1, 4, buffer, &count));
    EXPECT_FALSE(file->Write(1, buffer, &count));
    EXPECT_FALSE(handler.Write(entry, 1, buffer, &count));
    EXPECT_TRUE(handler.Close(entry));
    EXPECT_EQ(nullptr, entry.GetFile());
    // A second close fails because the entry no longer holds a file.
    EXPECT_FALSE(handler.Close(entry));
}

TEST_F(ArchiveFileSystemTest, NodeStaysReadableAfterItsArchiveIsRemoved)
{
    RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(0, reader->Open(m_Path.c_str()));
    // Open leaves the reader with one acquisition of the file. Giving it back closes the file but
    // keeps the header and nodes, so from here on only files opened through the handler hold it
    // open.
    reader->ReleaseFile();
    ArchiveFileSystem handler(kPrefix);
    ASSERT_TRUE(handler.AddReader(reader.Get()));
    EXPECT_TRUE(handler.HasReaders());

    FileSystemEntry entry;
    entry.SetPathUnbound("level0");
    ASSERT_TRUE(handler.Open(entry, kReadPermission));
    // Removal takes the node away from new lookups at once, while the entry opened before keeps
    // working.
    ASSERT_TRUE(handler.RemoveReader(reader.Get()));
    EXPECT_FALSE(handler.HasReaders());
    EXPECT_FALSE(handler.Exists(entry));
    // The open file holds its own reference and acquisition.
    reader.Reset();
    Bytes out(m_Nodes[1].data.size());
    uint64_t count = 0;
    ASSERT_TRUE(handler.Read(entry, out.size(), out.data(), &count));
    EXPECT_EQ(out.size(), count);
    EXPECT_TRUE(out == m_Nodes[1].data);
    EXPECT_TRUE(handler.Close(entry));
}

// Opening a node does not need the archive file to be reachable; only reading does. The open file
// therefore has to try the acquisition again on a later read instead of remembering the first
// failure.
TEST_F(ArchiveFileSystemTest, FailedAcquisitionIsRetriedByTheNextRead)
{
    RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(0, reader->Open(m_Path.c_str()));
    reader->ReleaseFile();
    ArchiveFileSystem handler(kPrefix);
    handler.AddReader(reader.Get());

    // The archive is away while the node is opened...
    ASSERT_EQ(0, std::rename(m_Path.c_str(), (m_Path + ".away").c_str()));
    FileSystemEntry entry;
    entry.SetPathUnbound("level0");
    // An assertion inside the lambda leaves only the lambda, not the test.
    CaptureLog([&] { ASSERT_TRUE(handler.Open(entry, kReadPermission)); });
    uint8_t buffer[8];
    uint64_t count = 0;
    CaptureLog([&] { EXPECT_FALSE(handler.Read(entry, sizeof(buffer), buffer, &count)); });
    // Failed attempts must not be counted, or the later close would leave the count unbalanced.
    EXPECT_EQ(0, reader->GetOpenCount());

    // ...and back: the same open file now reads.
    ASSERT_EQ(0, std::rename((m_Path + ".away").c_str(), m_Path.c_str()));
    ASSERT_TRUE(handler.Read(entry, sizeof(buffer), buffer, &count));
    // The bytes come from the node's start, so the failed read did not move the position.
    EXPECT_EQ(0, std::memcmp(buffer, m_Nodes[1].data.data(), sizeof(buffer)));
    // The first read that succeeds takes one acquisition for the open file, and Close gives it
    // back: 1, then 0.
    EXPECT_EQ(1, reader->GetOpenCount());
    EXPECT_TRUE(handler.Close(entry));
    EXPECT_EQ(0, reader->GetOpenCount());
    handler.RemoveReader(reader.Get());
}

TEST_F(ArchiveFileSystemTest, EnumerateDirectories)
{
    TempDir dir;
    // Only "a" is a directory with a node of its own; "a/c" and "e" exist merely as parts of
    // longer paths. "a-x" and "ab" start with the same letter as "a" but are not inside it, which
    // catches a match on the bare text.
    std::vector<TestNode> nodes = {
        { "a", {}, NodeFlagDirectory }, { "a/b", MakeText(5), 0 }, { "a/c/d", MakeText(5), 0 },
        { "a-x", MakeText(5), 0 }, { "ab", MakeText(5), 0 }, { "e/f", MakeText(5), 0 },
    };
    ASSERT_TRUE(WriteArchiveWithWriter(dir.Path("tree"), nodes, Layout::kDirectoryAtEnd, kCompressionNone, 4096));
    ArchiveFileSystem handler(kPrefix);
    ASSERT_TRUE(handler.MountArchive(dir.Path("tree").c_str(), nullptr));

    typedef std::vector<std::string> Paths;
    EXPECT_EQ(Paths({ "a/b" }), ListPaths(handler, "a", false));
    // A trailing '/' on the directory makes no difference.
    EXPECT_EQ(Paths({ "a/b", "a/c/d" }), ListPaths(handler, "a/", true));
    // Results take the form of the request: asked for with the prefix, they come back with the
    // prefix.
    EXPECT_EQ(Paths({ "/game/Data/a/b" }), ListPaths(handler, "/game/Data/a", false));
    // The root lists every key (direct members only without recursion).
    EXPECT_EQ(Paths({ "a", "a-x", "ab" }), ListPaths(handler, "", false));
    // Keys are ordered by byte value. '-' (0x2D) sorts before '/' (0x2F) and both before 'b', so
    // "a-x" stands between "a" and its members.
    EXPECT_EQ(Paths({ "a", "a-x", "a/b", "a/c/d", "ab", "e/f" }), ListPaths(handler, "", true));
    EXPECT_EQ(Paths({ "a-x", "ab" }), ListPaths(handler, "", false, kEnumerateDropDirectories));
    // A directory that is not a node of its own cannot be listed.
    EXPECT_EQ(Paths({ "<failed>" }), ListPaths(handler, "e", true));
    EXPECT_EQ(Paths({ "<failed>" }), ListPaths(handler, "a/c", true));

    FileSystemEntry entry;
    entry.SetPathUnbound("a");
    EXPECT_TRUE(handler.IsDirectory(entry));

    ArchiveFileSystem empty(kPrefix);
    // Without any archive even the root fails, rather than giving an empty list.
    EXPECT_EQ(Paths({ "<failed>" }), ListPaths(empty, "", true));
}

TEST_F(ArchiveFileSystemTest, LastRegistrationServesAKey)
{
    TempDir dir;
    // One key also exists in the sample archive, with other content, and one exists only here.
    const std::vector<TestNode> second = { { "globalgamemanagers", MakeText(500, 42), 4 }, { "only-second", MakeText(10, 43), 0 } };
    ASSERT_TRUE(WriteArchiveWithWriter(dir.Path("second"), second, Layout::kDirectoryAtEnd, kCompressionLz4, 4096));

    RefPtr<ArchiveStorageReader> readers[2];
    const std::string paths[2] = { m_Path, dir.Path("second") };
    for (int i = 0; i < 2; ++i)
    {
        readers[i] = MakeRefCounted<ArchiveStorageReader>(kMemFile);
        ASSERT_EQ(0, readers[i]->Open(paths[i].c_str()));
        readers[i]->ReleaseFile();
    }
    ArchiveFileSystem handler(kPrefix);
    handler.AddReader(readers[0].Get());
    handler.AddReader(readers[1].Get());
    EXPECT_TRUE(ReadThrough(handler, "globalgamemanagers") == second[0].data);

    // Removing the first archive leaves the second one's files alone.
    handler.RemoveReader(readers[0].Get());
    EXPECT_TRUE(ReadThrough(handler, "globalgamemanagers") == second[0].data);
    // Starts as true so that the false expected below must have been set by ReadThrough.
    bool opened = true;
    ReadThrough(handler, "level0", &opened);
    EXPECT_FALSE(opened);

    // Removing the one that shadowed a key brings the other one's back.
    handler.AddReader(readers[0].Get());
    // Added again, the first archive is now the latest registration, so its content hides the
    // second one's.
    EXPECT_TRUE(ReadThrough(handler, "globalgamemanagers") == m_Nodes[0].data);
    handler.RemoveReader(readers[0].Get());
    EXPECT_TRUE(ReadThrough(handler, "globalgamemanagers") == second[0].data);
    handler.RemoveReader(readers[1].Get());
    EXPECT_FALSE(handler.HasReaders());
}

TEST_F(ArchiveFileSystemTest, AssetBundleRedirect)
{
    // One instance is shared by the whole process: asking twice gives the same pointer.
    AssetBundleFileSystem* bundles = GetAssetBundleFileSystem();
    ASSERT_NE(nullptr, bundles);
    EXPECT_EQ(bundles, GetAssetBundleFileSystem());
    EXPECT_STREQ("ArchiveRedirect", bundles->Name());
    EXPECT_EQ("archive:/level0", std::string(bundles->ToAbsolute("level0").c_str()));
    // A path that already carries the "archive:/" prefix is not given it a second time.
    EXPECT_EQ("archive:/x", std::string(bundles->ToAbsolute("archive:/x").c_str()));

    // Before any bundle: nobody claims "archive:/" paths.
    EXPECT_NE(bundles, GetFileSystem().FindHandler("archive:/level0"));
    EXPECT_FALSE(FileSystemEntry("archive:/level0").Exists());

    RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    ASSERT_EQ(0, reader->Open(m_Path.c_str()));
    reader->ReleaseFile();
    ASSERT_TRUE(bundles->AddArchive(reader.Get()));
    EXPECT_TRUE(bundles->IsMounted());
    EXPECT_EQ(bundles, GetFileSystem().FindHandler("archive:/level0"));
    {
        // The inner scope ends the entry and the accessor before the archive is removed below.
        FileSystemEntry entry("archive:/level0");
        EXPECT_TRUE(entry.Exists());
        // The entry is bound to the bundle archive handler, not the redirect.
        EXPECT_EQ(static_cast<FileSystemHandler*>(bundles->GetBundleArchiveHandler()), entry.GetHandler());
        FileAccessor file;
        ASSERT_TRUE(file.Open(entry, kReadPermission));
        Bytes out(m_Nodes[1].data.size());
        uint64_t count = 0;
        ASSERT_TRUE(file.Read(out.size(), out.data(), &count));
        EXPECT_TRUE(out == m_Nodes[1].data);
    }

    // The last removal unmounts; adding again mounts it as the newest handler.
    bundles->RemoveArchive(reader.Get());
    EXPECT_FALSE(bundles->IsMounted());
    EXPECT_NE(bundles, GetFileSystem().FindHandler("archive:/level0"));
    ASSERT_TRUE(bundles->AddArchive(reader.Get()));
    EXPECT_EQ(bundles, GetFileSystem().FindHandler("archive:/level0"));
    bundles->RemoveArchive(reader.Get());
    // The instance is global, so it is destroyed here to keep its state from other tests; bundles
    // must not be used afterwards.
    DestroyAssetBundleFileSystem();
}

TEST_F(ArchiveFileSystemTest, PlayerDataArchiveFactory)
{
    EXPECT_EQ(nullptr, CreatePlayerDataArchiveFileSystem(m_Dir.Root().c_str(), m_Dir.Path("missing").c_str()));
    // The caller owns the handler that the factory returns, hence the owning pointer.
    UniqueLabelledPtr<FileSystemHandler> handler(CreatePlayerDataArchiveFileSystem(m_Dir.Root().c_str(), m_Path.c_str()), kMemFile);
    ASSERT_NE(nullptr, handler.Get());
    // The first factory argument becomes the prefix: the root directory plus "/level0" reaches the
    // node.
    EXPECT_TRUE(ReadThrough(*handler, (m_Dir.Root() + "/level0").c_str()) == m_Nodes[1].data);
}
