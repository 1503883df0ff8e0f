/*
 * Exercises how paths are resolved on a real temporary folder: which handler a path is bound to,
 * in which order mounted handlers are asked, and how the player data archive is put in front of
 * the local handler. Most tests share a fixture that builds a fresh file system and registers a
 * fake archive factory, so mounting an archive yields a memory file system rooted at the data
 * folder. The last test assembles a handler chain by hand and manages the global file system
 * itself. Where shadowing matters, contents are read through the file system and also straight
 * from disk, which shows who served the path.
 */
#include "Runtime/Files/Tests/FilesTestSupport.h"

#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Files/HandlerChain.h"
#include "Runtime/Files/LocalFileSystem.h"

namespace
{
// Stands in for the player data archive: a memory file system rooted at the
// data folder, so "<data>/name" resolves to the key "name".
std::string gFakeArchiveRoot;
// Simulates an archive that cannot be loaded. The flag is global, so SetUp clears it; otherwise
// the failure test would affect the ones after it.
bool gFakeArchiveFails = false;

// Ignores its second argument, so the archive file on disk may hold arbitrary text. No pointer to
// the new handler is kept here, and nothing in these tests deletes it.
FileSystemHandler* MakeFakeArchive(const char* dataFolder, const char*)
{
    if (gFakeArchiveFails)
        return nullptr;
    gFakeArchiveRoot = dataFolder;
    return VELMO_NEW(MemoryFileSystem, kMemFile)(dataFolder);
}

// Reads through the file system, so the text comes from whichever handler the path resolves to,
// while ReadText opens the disk file. A failed read gives a marker text, which keeps it distinct
// from an empty file.
std::string ReadAll(const char* path)
{
    core_string text;
    if (!ReadTextFile(text, path))
        return "<unreadable>";
    return std::string(text.c_str(), text.size());
}
}

class FileSystemTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        gFakeArchiveFails = false;
        SetPlayerDataArchiveFactory(&MakeFakeArchive);
    }
    void TearDown() override
    {
        // The factory would otherwise stay registered for tests of other fixtures in the same
        // binary.
        SetPlayerDataArchiveFactory(nullptr);
        FilesTest::TearDown();
    }
};

TEST_F(FileSystemTest, MountedHandlerShadowsLooseFileAndIsAskedNewestFirst)
{
    WriteText(Path("shadow.txt"), "loose");
    std::string path = Path("shadow.txt");
    EXPECT_EQ(ReadAll(path.c_str()), "loose");

    // A mounted handler that claims the whole temporary folder.
    MemoryFileSystem overlay(m_Root.c_str());
    // The overlay lives on this test's stack while the file system lasts until TearDown, so it has
    // to be unmounted before the test returns.
    GetFileSystem().Mount(&overlay);
    WriteThroughFileSystem(path.c_str(), "mounted");
    EXPECT_EQ(ReadAll(path.c_str()), "mounted");
    EXPECT_EQ(ReadText(path), "loose") << "the disk file must be untouched";
    FileSystemEntry entry(path.c_str());
    EXPECT_EQ(entry.GetHandler(), &overlay);

    // Mounted twice, it is asked twice; one unmount removes both listings.
    GetFileSystem().Mount(&overlay);
    GetFileSystem().Unmount(&overlay);
    EXPECT_EQ(GetFileSystem().FindHandler(path.c_str()), GetFileSystem().GetLocalFileSystem());
    EXPECT_EQ(ReadAll(path.c_str()), "loose");
}

TEST_F(FileSystemTest, MemoryPathsResolveOnlyAfterFirstAcquisition)
{
    // Nothing claims the prefix yet, so the path falls through to the local handler. This holds
    // because the fixture makes a new file system for each test, without an earlier acquisition.
    FileSystemEntry before("mem:/Foo/Bar/");
    EXPECT_STREQ(before.GetHandler()->Name(), "Local");

    MemoryFileSystem* memory = GetFileSystem().AcquireMemoryFileSystem();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GetFileSystem().AcquireMemoryFileSystem(), memory);
    WriteThroughFileSystem("mem:/Foo/Bar/", "payload");

    // Keys compare without regard to ASCII case and ignore one trailing '/'.
    FileSystemEntry same("mem:/foo/BAR");
    EXPECT_EQ(same.GetHandler(), memory);
    EXPECT_TRUE(same.Exists());
    // Both spellings give one key: the prefix, the letter case and the trailing '/' make no
    // difference.
    EXPECT_EQ(memory->NormalizeKey("mem:/Foo/Bar/"), memory->NormalizeKey("FOO/bar"));
    EXPECT_EQ(ReadAll("mem:/FOO/bar"), "payload");

    // The prefix counts only at the start of a path.
    EXPECT_NE(GetFileSystem().FindHandler("x/mem:/foo/bar"), memory);
    EXPECT_FALSE(memory->HandlesPath("/tmp/mem:/foo/bar"));

    // Absolute memory paths stay as they are; relative ones follow the
    // current directory of the local handler.
    EXPECT_EQ(GetFileSystem().ToAbsolute("mem:/a/b"), core_string("mem:/a/b"));
    // The folder is not created by this test, which is about joining text: "/data/dir" and
    // "sub/file" give "/data/dir/sub/file".
    GetFileSystem().SetCurrentDirectory("/data/dir");
    EXPECT_EQ(GetFileSystem().ToAbsolute("sub/file"), core_string("/data/dir/sub/file"));
}

TEST_F(FileSystemTest, EntryBindingAndCopies)
{
    GetFileSystem().AcquireMemoryFileSystem();
    // The handler is chosen on the text as given; the stored path uses '/'.
    FileSystemEntry entry("mem:\\dir\\file");
    EXPECT_STREQ(entry.GetPath(), "mem:/dir/file");
    EXPECT_STREQ(entry.GetHandler()->Name(), "Memory");
    EXPECT_STREQ(entry.GetLastPathComponent(), "file");

    FileAccessor writer;
    ASSERT_TRUE(writer.Open(entry, kWritePermission));
    // Copied while the writer still has the file open: path and handler carry over, but the open
    // file stays with the writer's entry.
    FileSystemEntry copy(writer.GetEntry());
    EXPECT_EQ(copy.GetFile(), nullptr) << "a copy is closed";
    EXPECT_EQ(copy.GetError(), 0);
    EXPECT_EQ(copy.GetHandler(), writer.GetEntry().GetHandler());

    // An entry that was never given a path answers its queries with false or 0, and deleting it
    // reports failure.
    FileSystemEntry empty;
    EXPECT_FALSE(empty.Exists());
    EXPECT_FALSE(empty.IsDirectory());
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_FALSE(empty.Delete(true));
}

TEST_F(FileSystemTest, OverlongPathsAreRefusedNotCut)
{
    // A path whose first 1039 characters name an existing file: cutting it
    // would make the delete hit that file.
    std::string victim = m_Root;
    // The length is built from nested folders because a single name is usually limited to 255
    // bytes. Each round adds 201 characters. With the 23-character root and a limit of 1039, the
    // path grows to 224, 425, 626, 827 and 1028, and the file name then adds '/' and 10 times 'v'
    // to reach 1039 exactly.
    while (victim.size() + 201 < kMaxPathLength)
    {
        victim += "/" + std::string(200, 'd');
        mkdir(victim.c_str(), 0755);
    }
    victim += "/" + std::string(kMaxPathLength - victim.size() - 1, 'v');
    ASSERT_EQ(victim.size(), size_t(kMaxPathLength));
    WriteText(victim, "keep me");
    std::string longPath = victim + "-and-more";

    testing::internal::CaptureStdout();
    FileSystemEntry entry(longPath.c_str());
    bool deleted = entry.Delete(false);
    bool wrote = WriteBytesToFile("x", 1, longPath.c_str());
    // The returned directory is compared with the current one below: if they are equal, the
    // overlong path changed nothing.
    core_string previous = GetFileSystem().SetCurrentDirectory(longPath.c_str());
    std::string output = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(deleted);
    EXPECT_FALSE(wrote);
    // The refused path leaves the entry without a handler, so the delete above had nothing to act
    // through.
    EXPECT_EQ(entry.GetHandler(), nullptr);
    EXPECT_EQ(entry.GetError(), kFileSystemErrorOther);
    EXPECT_EQ(ReadText(victim), "keep me");
    EXPECT_EQ(GetFileSystem().GetCurrentDirectory(), previous);
    EXPECT_NE(output.find("longer than the limit"), std::string::npos) << output;
}

TEST_F(FileSystemTest, PlayerDataArchiveShadowsLooseFilesThroughTheChain)
{
    std::string data = Path("Data");
    mkdir(data.c_str(), 0755);
    std::string archivePath = data + "/data.velmo3d";

    // No archive file: nothing happens and nothing is printed.
    testing::internal::CaptureStdout();
    GetFileSystem().MountPlayerDataArchive(data.c_str(), archivePath.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(GetFileSystem().GetRootHandler(), GetFileSystem().GetLocalFileSystem());

    // Only the presence of this file matters for the mount, as the fake factory does not read it.
    WriteText(archivePath, "archive bytes");
    WriteText(data + "/level0", "loose level");
    WriteText(data + "/diskonly", "disk");
    GetFileSystem().MountPlayerDataArchive(data.c_str(), archivePath.c_str());
    ASSERT_NE(GetFileSystem().GetPlayerDataArchive(), nullptr);
    EXPECT_STREQ(GetFileSystem().GetRootHandler()->Name(), "Chain");

    FileSystemHandler* archive = GetFileSystem().GetPlayerDataArchive();
    FileSystemEntry packed((data + "/level0").c_str());
    // The disk already has level0 and the archive does not, and a chain opens the member that has
    // the file. The record is therefore created in the archive first, so that the write below
    // lands there and not in the loose file.
    ASSERT_TRUE(archive->CreateFile(packed));
    {
        // The inner scope ends the write before the file is read back, since a memory file open
        // for writing refuses other opens.
        FileAccessor writer;
        ASSERT_TRUE(writer.Open(packed, kWritePermission));
        EXPECT_EQ(writer.GetEntry().GetHandler(), archive);
        ASSERT_TRUE(writer.Write(6, "packed", nullptr));
    }

    EXPECT_EQ(ReadAll((data + "/level0").c_str()), "packed");
    EXPECT_EQ(ReadAll((data + "/diskonly").c_str()), "disk");
    EXPECT_TRUE(FileExists((data + "/level0").c_str()));
    EXPECT_TRUE(FileExists((data + "/diskonly").c_str()));

    // The archive's records come first; a name in both is listed twice.
    FileEntryInfoArray records;
    EXPECT_TRUE(GetFileSystem().Enumerate(data.c_str(), records, false, 0));
    // One record comes from the archive (level0) and three from the disk: data.velmo3d, level0 and
    // diskonly.
    ASSERT_GE(records.size(), 4u);
    EXPECT_STREQ(records[0].path, (data + "/level0").c_str());
    int level0Count = 0;
    for (const FileEntryInfo& record : records)
        level0Count += std::string(record.path).find("level0") != std::string::npos;
    EXPECT_EQ(level0Count, 2);

    testing::internal::CaptureStdout();
    GetFileSystem().MountPlayerDataArchive(data.c_str(), archivePath.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Player data archive is already mounted!\n");
    EXPECT_EQ(GetFileSystem().GetPlayerDataArchive(), archive);
}

TEST_F(FileSystemTest, FailedPlayerDataArchiveLeavesTheRootAlone)
{
    std::string archivePath = Path("data.velmo3d");
    // The file has to exist, because a missing archive is skipped silently. The failure comes from
    // the flag, not from these bytes.
    WriteText(archivePath, "not an archive");
    gFakeArchiveFails = true;
    testing::internal::CaptureStdout();
    GetFileSystem().MountPlayerDataArchive(m_Root.c_str(), archivePath.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to install Player data archive: " + archivePath + "!\n");
    EXPECT_EQ(GetFileSystem().GetPlayerDataArchive(), nullptr);
    EXPECT_EQ(GetFileSystem().GetRootHandler(), GetFileSystem().GetLocalFileSystem());
}

TEST(HandlerChainTest, MembersAnswerNewestFirst)
{
    // There is no fixture here, so the test creates the global file system itself and has to
    // destroy it at the end.
    CreateFileSystem();
    MemoryFileSystem older("a:");
    MemoryFileSystem newer("b:");
    HandlerChain chain;
    chain.Add(&older);
    chain.Add(&newer);

    FileSystemEntry onlyOld;
    // The path is stored without choosing a handler, as neither member is mounted and a lookup
    // would not find them. BindEntry then makes the chain the handler.
    onlyOld.SetPathUnbound("x");
    chain.BindEntry(onlyOld);
    ASSERT_TRUE(older.Open(onlyOld, kWritePermission));
    older.Write(onlyOld, 3, "old", nullptr);
    older.Close(onlyOld);
    // Bound again so that the queries start at the chain after the direct work on the older
    // member.
    chain.BindEntry(onlyOld);
    EXPECT_TRUE(chain.Exists(onlyOld));
    EXPECT_EQ(chain.Size(onlyOld), 3u);

    // Open goes to the member that has the file and binds the entry to it.
    FileAccessor reader;
    ASSERT_TRUE(reader.Open(onlyOld, kReadPermission));
    EXPECT_EQ(reader.GetEntry().GetHandler(), &older);

    // The first relative-to-absolute answer that changes the path wins: newest.
    EXPECT_EQ(chain.ToAbsolute("p"), core_string("b:/p"));
    EXPECT_TRUE(chain.IsAbsolute("a:/p"));
    EXPECT_FALSE(chain.ReservedEntryOperation(onlyOld));
    // The chain does not read by itself: reads go through an entry bound to a member. This one
    // fails although the older member holds 3 bytes under "x".
    EXPECT_FALSE(chain.Read(onlyOld, 1, nullptr, nullptr));
    EXPECT_TRUE(chain.Close(onlyOld));
    // Closed explicitly because the reader's destructor would run only after the file system has
    // been destroyed.
    reader.Close();
    DestroyFileSystem();
}
