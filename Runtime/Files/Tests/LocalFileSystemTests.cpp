/*
 * Checks how files on disk behave, with real files that each test makes through WriteText or POSIX
 * calls and reads back through ReadText. Operations go through a FileAccessor, a FileSystemEntry
 * or the handler that Local() returns, so the tests cover the accessor layer and the handler below
 * it together. Many tests are tables: a local struct pairs input with the expected outcome, and a
 * loop runs the rows in order, with SCOPED_TRACE marking the failing row. The folder tests also
 * change process-wide state, such as the bundle path, the XDG variables and the cached folders, so
 * their order of calls matters.
 */
#include "Runtime/Files/Tests/FilesTestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>

#include "Runtime/Files/ApplicationFolders.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Files/LocalFileSystem.h"

class LocalFileSystemTest : public FilesTest
{
protected:
    LocalFileSystemHandler& Local() { return *GetFileSystem().GetLocalFileSystem(); }
};

TEST_F(LocalFileSystemTest, OpenModes)
{
    // contentsAfter is read once the accessor is closed, so it shows what the open alone did to
    // the file. ReadText answers "<missing>" for a path without a file.
    struct Case
    {
        FilePermission mode;
        bool existing;
        bool opens;
        FileSystemError error;
        const char* contentsAfter;
    };
    // The rows tell the modes apart: read needs the file and leaves it as it was, write empties an
    // existing file, read-write creates a missing file but keeps the ten bytes of an existing one,
    // and append creates a missing file.
    const Case cases[] = {
        {kReadPermission, false, false, kFileSystemErrorNotFound, "<missing>"},
        {kReadPermission, true, true, kFileSystemErrorNone, "0123456789"},
        {kWritePermission, true, true, kFileSystemErrorNone, ""},
        {kReadWritePermission, false, true, kFileSystemErrorNone, ""},
        {kReadWritePermission, true, true, kFileSystemErrorNone, "0123456789"},
        {kAppendPermission, false, true, kFileSystemErrorNone, ""},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(index);
        // Each row gets its own path, open0, open1 and so on, so a file made by one row cannot
        // satisfy the next. The index is raised here, after SCOPED_TRACE took its value.
        std::string path = Path("open" + std::to_string(index++));
        if (c.existing)
            WriteText(path, "0123456789");
        FileAccessor accessor;
        EXPECT_EQ(accessor.Open(path.c_str(), c.mode), c.opens);
        EXPECT_EQ(accessor.GetEntry().GetError(), c.error);
        // This also runs for the row whose open failed, so closing an accessor that never opened
        // has to be harmless.
        accessor.Close();
        EXPECT_EQ(ReadText(path), c.contentsAfter);
    }

    // Append starts at the end of an existing file.
    std::string path = Path("append");
    WriteText(path, "abc");
    FileAccessor appender;
    ASSERT_TRUE(appender.Open(path.c_str(), kAppendPermission));
    // The file holds three bytes, so the position starts at 3 and "def" lands behind "abc" instead
    // of over it.
    EXPECT_EQ(appender.Position(), 3u);
    EXPECT_TRUE(appender.Write(3, "def", nullptr));
    appender.Close();
    EXPECT_EQ(ReadText(path), "abcdef");
}

TEST_F(LocalFileSystemTest, ReadsAtTheEndAndSeekPastTheEnd)
{
    std::string path = Path("ten");
    WriteText(path, "0123456789");
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(path.c_str(), kReadWritePermission));
    char buffer[16];
    // No read here can deliver 99 bytes, so a count of 10 or 0 afterwards proves that the call
    // stored it.
    uint64_t count = 99;
    // Asking for 16 bytes of a 10-byte file is a short read, which succeeds and reports 10. The
    // failure below needs a read that begins at the end.
    EXPECT_TRUE(accessor.Read(16, buffer, &count));
    EXPECT_EQ(count, 10u);
    // At the end: Read fails with nothing read and no error, ReadAt succeeds.
    EXPECT_FALSE(accessor.Read(4, buffer, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(accessor.GetEntry().GetError(), 0);
    // A loop over Read can stop on its false result, but a loop over ReadAt has to look at the
    // count, or it would never see the end.
    EXPECT_TRUE(accessor.ReadAt(10, 4, buffer, &count));
    EXPECT_EQ(count, 0u);

    // Origin 3 adds the offset to the end here (memory files count back).
    EXPECT_TRUE(accessor.Seek(10, kFileOriginEnd));
    // The size is 10, so offset 10 gives 10 + 10 = 20, and a seek past the last byte is accepted.
    // The next one, -4, gives 6 because it counts from the end again and not from 20.
    EXPECT_EQ(accessor.Position(), 20u);
    EXPECT_TRUE(accessor.Seek(-4, kFileOriginEnd));
    EXPECT_EQ(accessor.Position(), 6u);
    EXPECT_TRUE(accessor.Seek(2, kFileOriginCurrent));
    EXPECT_EQ(accessor.Position(), 8u);

    // Two bytes at offset 12 extend the file from 10 to 14 and leave a gap at 10 and 11. SetLength
    // then cuts the gap and "xy" off again, so only the first four digits remain.
    EXPECT_TRUE(accessor.WriteAt(12, 2, "xy", &count));
    EXPECT_EQ(accessor.Size(), 14u);
    EXPECT_TRUE(accessor.SetLength(4));
    EXPECT_EQ(accessor.Size(), 4u);
    accessor.Close();
    EXPECT_EQ(ReadText(path), "0123");

    // Operations on a closed entry fail without touching its error.
    FileSystemEntry closed(path.c_str());
    closed.SetError(static_cast<FileSystemError>(123));
    EXPECT_FALSE(Local().Read(closed, 1, buffer, &count));
    EXPECT_EQ(closed.GetError(), 123);
    // Closing an entry that was never opened counts as success, unlike the read above.
    EXPECT_TRUE(Local().Close(closed));
}

TEST_F(LocalFileSystemTest, AbsolutePathsAndParents)
{
    // Gives relative paths a known base. The test never creates /work/dir, so the expected results
    // rest on joining strings and not on what the disk holds.
    GetFileSystem().SetCurrentDirectory("/work/dir");
    EXPECT_EQ(Local().ToAbsolute("~/x"), core_string(m_Home.c_str()) + "/x");
    EXPECT_EQ(Local().ToAbsolute("rel/file"), core_string("/work/dir/rel/file"));
    EXPECT_EQ(Local().ToAbsolute("/abs/file"), core_string("/abs/file"));
    EXPECT_TRUE(IsAbsolutePath("/abs"));
    EXPECT_FALSE(IsAbsolutePath("abs"));

    struct Case
    {
        const char* path;
        bool found;
        const char* parent;
    };
    // A trailing slash does not count as a component, so "/a/b/" gives "/a". The parent of "/a"
    // comes back as an empty string with a true result, so callers have to tell it from the false
    // of "a" by the return value. Backslashes separate too and come out as slashes.
    const Case cases[] = {
        {"/a/b/", true, "/a"},
        {"/a", true, ""},
        {"a", false, "untouched"},
        {"c:\\x\\y", true, "c:/x"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Starts with a marker, since a path without a parent must leave the output as it was.
        core_string parent("untouched");
        EXPECT_EQ(Local().GetParentDirectory(c.path, parent), c.found);
        EXPECT_EQ(parent, core_string(c.parent));
    }
    // With a slash in the path the backslash stays part of the last component. In the second path,
    // which has no slash, the backslash is what separates.
    EXPECT_STREQ(Local().GetLastPathComponent("a/b\\c"), "b\\c");
    EXPECT_STREQ(Local().GetLastPathComponent("a\\c"), "c");
}

TEST_F(LocalFileSystemTest, ListingFilters)
{
    std::string dir = Path("list");
    // The entries made below come in pairs of a directory and a file that match the same pattern:
    // .git and .hidden, CVS and cvs, x.tmp and Log.TMP. CVS and cvs have to exist side by side, so
    // the test needs a file system that tells case apart.
    mkdir(dir.c_str(), 0755);
    for (const char* name : {".git", "CVS", "x.tmp", "sub"})
        mkdir((dir + "/" + name).c_str(), 0755);
    for (const char* name : {"backup~", "Log.TMP", "keep.txt", ".hidden", "cvs"})
        WriteText(dir + "/" + name, "x");
    WriteText(dir + "/sub/inner", "x");

    struct Case
    {
        uint32_t flags;
        std::set<std::string> names;
    };
    // The rows pin down rules that the flag names do not tell. The CVS and temp filters ignore
    // case, and the temp filter spares the directory x.tmp. Dropping files still lists .hidden and
    // dropping directories still lists .git, so hidden entries go only by their own two flags.
    const Case cases[] = {
        {0, {".git", "CVS", "x.tmp", "sub", "backup~", "Log.TMP", "keep.txt", ".hidden", "cvs"}},
        {kEnumerateDropDotCvsAndBackup, {"x.tmp", "sub", "Log.TMP", "keep.txt"}},
        {kEnumerateDropTempFiles, {".git", "CVS", "x.tmp", "sub", "backup~", "keep.txt", ".hidden", "cvs"}},
        {kEnumerateDropHiddenFiles | kEnumerateDropHiddenDirectories, {"CVS", "x.tmp", "sub", "backup~", "Log.TMP", "keep.txt", "cvs"}},
        {kEnumerateDropFiles, {".git", "CVS", "x.tmp", "sub", ".hidden"}},
        {kEnumerateDropDirectories, {".git", "backup~", "Log.TMP", "keep.txt", ".hidden", "cvs"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        FilePathSet paths;
        EXPECT_TRUE(ListDirectory(dir.c_str(), c.flags, paths));
        // Names are compared as a set, so the order in which the directory is read does not
        // matter.
        std::set<std::string> names;
        // The paths come back in full, so the directory's length plus one for the slash is cut off
        // to leave the bare name.
        for (const core_string& p : paths)
            names.insert(std::string(p.c_str()).substr(dir.size() + 1));
        EXPECT_EQ(names, c.names);
    }

    // Recursion lists a directory before its contents and skips what the
    // filter dropped.
    FileEntryInfoArray records;
    EXPECT_TRUE(GetFileSystem().Enumerate(dir.c_str(), records, true, kEnumerateDropDotCvsAndBackup));
    std::vector<std::string> order;
    for (const FileEntryInfo& r : records)
        order.push_back(std::string(r.path).substr(dir.size() + 1));
    auto sub = std::find(order.begin(), order.end(), "sub");
    auto inner = std::find(order.begin(), order.end(), "sub/inner");
    ASSERT_NE(sub, order.end());
    // Without this check a missing "sub/inner" would go unnoticed, since its end iterator still
    // compares greater than the position of "sub".
    ASSERT_NE(inner, order.end());
    EXPECT_LT(sub, inner);
    for (const FileEntryInfo& r : records)
    {
        std::string name = r.path;
        // One record is sure to match, because the search above has already found "sub".
        if (name == dir + "/sub")
        {
            EXPECT_TRUE(r.isDirectory);
            EXPECT_FALSE(r.isHidden);
            EXPECT_FALSE(r.modificationDate.IsZero());
        }
    }

    FilePathSet missing;
    // A missing directory gives true and an empty set, so a caller cannot tell it from an empty
    // directory by this result.
    EXPECT_TRUE(ListDirectory(Path("no-such-dir").c_str(), 0, missing));
    EXPECT_TRUE(missing.empty());
}

TEST_F(LocalFileSystemTest, DeleteTreesFilesAndLinks)
{
    std::string tree = Path("tree");
    ASSERT_TRUE(CreateDirectoryRecursive((tree + "/a/b/c").c_str()));
    WriteText(tree + "/a/b/c/file", "x");
    WriteText(tree + "/a/top", "x");

    FileSystemEntry entry(tree.c_str());
    EXPECT_FALSE(entry.Delete(false)) << "a non-empty directory needs recursion";
    EXPECT_TRUE(PathExists(tree));

    // A link to a directory is removed, never its target.
    std::string target = Path("target");
    // The target lies outside the tree, so its file survives the recursive delete only if the link
    // is removed without being followed.
    mkdir(target.c_str(), 0755);
    WriteText(target + "/precious", "x");
    std::string link = tree + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    FileSystemEntry linkEntry(link.c_str());
    // The link answers as a directory and as a link at once. A delete that asked only IsDirectory
    // would walk through it into the target, so the link question has to come first.
    EXPECT_TRUE(linkEntry.IsDirectory());
    EXPECT_TRUE(Local().IsSymLink(linkEntry));
    FileSystemEntry resolved;
    EXPECT_TRUE(Local().ResolveLink(linkEntry, resolved));
    EXPECT_STREQ(resolved.GetPath(), target.c_str());

    EXPECT_TRUE(entry.Delete(true));
    EXPECT_FALSE(PathExists(tree));
    EXPECT_EQ(ReadText(target + "/precious"), "x");
}

TEST_F(LocalFileSystemTest, TwoLockHoldersConflict)
{
    std::string path = Path("locked");
    // Both entries live in one process and still have to conflict. Classic fcntl record locks
    // belong to the process and would let the second one through, so the lock has to belong to the
    // open file.
    FileSystemEntry first(path.c_str());
    FileSystemEntry second(path.c_str());

    FileAccessor reader;
    // Lock opens the file for the entry and sets the accessor up on that same open file, so it can
    // write at once although the file is locked exclusively.
    ASSERT_TRUE(first.Lock(kFileLockExclusive, &reader)) << "locking creates the file";
    EXPECT_NE(first.GetFile(), nullptr);
    EXPECT_TRUE(reader.Write(4, "data", nullptr));

    EXPECT_FALSE(second.Lock(kFileLockExclusive, nullptr));
    EXPECT_EQ(second.GetFile(), nullptr) << "a refused lock leaves the entry closed";
    EXPECT_FALSE(second.Lock(kFileLockShared, nullptr));
    EXPECT_TRUE(IsFileInUse(path.c_str()));
    EXPECT_TRUE(IsFileInUse(m_Root.c_str())) << "a directory is in use when a file below it is";

    // The accessor only borrowed the file: closing it keeps the lock.
    EXPECT_TRUE(reader.Close());
    EXPECT_TRUE(IsFileInUse(path.c_str()));

    // Unlocking closes the entry's file along with the lock, which is why GetFile is null
    // afterwards and a second unlock is refused.
    EXPECT_TRUE(first.Lock(kFileUnlock, nullptr));
    EXPECT_EQ(first.GetFile(), nullptr);
    EXPECT_FALSE(first.Lock(kFileUnlock, nullptr)) << "nothing left to unlock";
    EXPECT_FALSE(IsFileInUse(path.c_str()));
    EXPECT_EQ(ReadText(path), "data");

    // Shared locks coexist; a lock dies with the entry that holds it.
    {
        FileSystemEntry a(path.c_str());
        FileSystemEntry b(path.c_str());
        EXPECT_TRUE(a.Lock(kFileLockShared, nullptr));
        EXPECT_TRUE(b.Lock(kFileLockShared, nullptr));
        // Shared locks count as use as well, so this answer does not tell which kind of lock is
        // held.
        EXPECT_TRUE(IsFileInUse(path.c_str()));
    }
    EXPECT_FALSE(IsFileInUse(path.c_str()));
}

TEST_F(LocalFileSystemTest, BackupExclusionFlags)
{
    std::string path = Path("flagged");
    WriteText(path, "x");
    FileSystemEntry entry(path.c_str());

    // The steps run in order on one file, and each starts from the mark the last one left. The
    // third can remove the mark only because the first set it and the second kept it.
    struct Step
    {
        uint32_t mask;
        uint32_t values;
        bool result;
        bool excludedAfter;
    };
    // The mark answers to bit 0 and bit 3; 10 holds bits 3 and 1, and 2 holds bit 1 alone. The
    // mask picks the bits and the values say set or clear, so mask 1 with value 0 removes the
    // mark. In the last row the mask 9 holds both bits and the value only bit 0, and that is
    // enough to set it.
    const Step steps[] = {
        {10, 10, true, true},  // bit 3 in both: set
        {2, 2, true, true},    // no backup bit in the mask: nothing changes
        {1, 0, true, false},   // removed
        {1, 0, false, false},  // removing an absent mark fails
        {9, 1, true, true},
    };
    int index = 0;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(index++);
        EXPECT_EQ(entry.SetFileFlags(s.mask, s.values), s.result);
        EXPECT_EQ(VelmoIsExcludedFromBackup(path.c_str()), s.excludedAfter);
    }
    // The mark cannot be set on a path without a file, so a caller has to create the file first.
    FileSystemEntry missing(Path("missing").c_str());
    EXPECT_FALSE(missing.SetFileFlags(1, 1));
}

TEST_F(LocalFileSystemTest, ApplicationAndUserFolders)
{
    std::string bundle = Path("App.app");
    mkdir(bundle.c_str(), 0755);
    VelmoSetBundlePath(bundle.c_str());
    EXPECT_EQ(Local().GetApplicationContentsPath(), core_string(bundle.c_str()));
    EXPECT_EQ(Local().GetDataFolder(), core_string((bundle + "/Data").c_str()));
    EXPECT_EQ(Local().GetManagedFolder(), core_string((bundle + "/Data/Managed").c_str()));
    EXPECT_EQ(GetFileSystem().GetApplicationContentsPath(), core_string(bundle.c_str()));
    // Null drops the override, so App.app does not remain the bundle path after this test.
    VelmoSetBundlePath(nullptr);
    ASSERT_NE(VelmoGetBundlePath(), nullptr) << "defaults to the executable's folder";

    core_string caches = Local().GetCachesFolder();
    EXPECT_EQ(caches, core_string((m_Home + "/.cache/velmo3d").c_str()));
    EXPECT_TRUE(DirectoryExists(caches.c_str()));
    // The getter returns a pointer, and EXPECT_EQ compares addresses here, not text. Equal
    // addresses mean that both calls handed out the same stored string.
    EXPECT_EQ(VelmoGetCachesPath(), VelmoGetCachesPath()) << "computed once";

    // A fresh home lacks ".config"; the config folder is still made, 0700.
    testing::internal::CaptureStdout();
    // The message is printed while the folder is being made, so the capture has to be running
    // before this first call.
    core_string config = Local().GetUserConfigFolder();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(config, core_string((m_Home + "/.config/velmo3d").c_str()));
    EXPECT_EQ(output, "Creating user config folder: " + m_Home + "/.config/velmo3d\n");
    struct stat status;
    ASSERT_EQ(stat(config.c_str(), &status), 0);
    // The mask strips the file type from st_mode and leaves the permission bits; 0700 gives access
    // to the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(Local().GetUserAppDataFolder(), config);

    // The POSIX handler's own folders hang off its application path.
    LocalFileSystemPosix posix;
    // The path names the executable, and the contents path is the folder around it:
    // /opt/game/bin/player gives /opt/game/bin.
    SetPosixApplicationPath("/opt/game/bin/player");
    EXPECT_EQ(posix.GetApplicationContentsPath(), core_string("/opt/game/bin"));
    EXPECT_EQ(posix.GetDataFolder(), core_string("/opt/game/bin/Data"));
    // This handler keeps its caches below the user config folder, while the one tested above uses
    // .cache in the home directory.
    EXPECT_EQ(posix.GetCachesFolder(), config + "/Caches");
    EXPECT_TRUE(DirectoryExists((config + "/Caches").c_str()));
    SetPosixApplicationPath("");
}

// The library and caches folders follow the XDG data and cache variables
// when they hold absolute paths; a relative one is ignored for the home's.
TEST_F(LocalFileSystemTest, TheUserFoldersFollowTheXdgVariablesWhenTheyAreAbsolute)
{
    // These are named strings because the table keeps their c_str() pointers, which have to stay
    // valid through the whole loop.
    const std::string data = Path("data"), cache = Path("cache");
    struct Case
    {
        const char* name;
        const char* dataHome; // null: unset
        const char* cacheHome;
        std::string library, caches;
    };
    const Case cases[] = {
        {"unset", nullptr, nullptr, m_Home + "/.local/share/velmo3d", m_Home + "/.cache/velmo3d"},
        {"absolute", data.c_str(), cache.c_str(), data + "/velmo3d", cache + "/velmo3d"},
        {"relative", "data", "cache", m_Home + "/.local/share/velmo3d", m_Home + "/.cache/velmo3d"},
        {"empty", "", "", m_Home + "/.local/share/velmo3d", m_Home + "/.cache/velmo3d"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // setenv cannot take a null value, so null in the table means removing the variable. The
        // last argument 1 lets a row overwrite what the row before it set.
        c.dataHome != nullptr ? setenv("XDG_DATA_HOME", c.dataHome, 1) : unsetenv("XDG_DATA_HOME");
        c.cacheHome != nullptr ? setenv("XDG_CACHE_HOME", c.cacheHome, 1) : unsetenv("XDG_CACHE_HOME");
        // The folders are worked out once and then kept. Without this reset, after the variables
        // change and before the getters run, later rows would still see the folders of the first.
        FilesInternal::ResetApplicationFolders();
        // Both pointers are checked before use, as building a std::string from null is undefined.
        ASSERT_NE(VelmoGetLibraryPath(), nullptr);
        ASSERT_NE(VelmoGetCachesPath(), nullptr);
        EXPECT_EQ(std::string(VelmoGetLibraryPath()), c.library);
        EXPECT_EQ(std::string(VelmoGetCachesPath()), c.caches);
        EXPECT_TRUE(DirectoryExists(c.library.c_str())) << "made on first use";
        EXPECT_TRUE(DirectoryExists(c.caches.c_str())) << "made on first use";
    }
}

TEST_F(LocalFileSystemTest, ModificationTimesAreSplitIntoTheDateTimeFields)
{
    std::string path = Path("dated");
    WriteText(path, "x");
    struct timespec times[2] = {{0, 0}, {0, 0}};
    // Past 2106, so the high field is used; within what ext4 and tmpfs store.
    const int64_t seconds = (int64_t(1) << 32) | 0x23456789;
    // utimensat takes the access time first and the modification time second. Both get the same
    // whole second and the nanoseconds stay 0, which is why the fraction has to be 0.
    times[0].tv_sec = times[1].tv_sec = time_t(seconds);
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    FileSystemEntry entry(path.c_str());
    DateTime t = Local().LastModified(entry);
    // The time is 1 * 4294967296 + 0x23456789 seconds, so the high field holds 1 and the low field
    // the lower 32 bits. ToSeconds has to join them to the same number again.
    EXPECT_EQ(t.highSeconds, 1);
    EXPECT_EQ(t.fraction, 0);
    EXPECT_EQ(t.lowSeconds, 0x23456789u);
    EXPECT_EQ(t.ToSeconds(), seconds);
    FileSystemEntry missing(Path("missing").c_str());
    EXPECT_TRUE(Local().LastModified(missing).IsZero());
}

TEST_F(LocalFileSystemTest, MapLendsTheBytesAReadDelivers)
{
    std::string text;
    // The i / 26 term shifts the pattern by one letter every 26 bytes, so it repeats after 676
    // bytes and not after 26. A view from a slightly wrong offset therefore shows other bytes.
    for (int i = 0; i < 3000; ++i)
        text += char('a' + (i * 7 + i / 26) % 26);
    const std::string path = Path("mapped");
    WriteText(path, text);

    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(path.c_str(), kReadPermission));
    // An offset inside a page, so the view starts past the mapped base.
    const uint64_t position = 1234;
    const uint64_t size = 1500;
    FileMapping mapping;
    // mmap accepts only offsets on a page boundary, so data has to point 1234 bytes into a mapping
    // that starts earlier. The range ends at 2734, inside the 3000 bytes of the file.
    ASSERT_TRUE(accessor.Map(position, size, mapping));
    ASSERT_NE(mapping.data, nullptr);
    EXPECT_EQ(mapping.size, size);
    std::string read(size, '\0');
    uint64_t count = 0;
    ASSERT_TRUE(accessor.ReadAt(position, size, read.data(), &count));
    ASSERT_EQ(count, size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapping.data), size), read);
    EXPECT_EQ(read, text.substr(position, size));

    // Ranges reaching past the end are refused rather than mapped.
    FileMapping beyond;
    // 2990 + 11 = 3001 is one byte too many. The next range already starts past the end, at 3001.
    EXPECT_FALSE(accessor.Map(text.size() - 10, 11, beyond));
    EXPECT_FALSE(accessor.Map(text.size() + 1, 1, beyond));
    EXPECT_EQ(beyond.data, nullptr);

    // The view outlives the stream.
    FileMapping whole;
    ASSERT_TRUE(accessor.Map(0, text.size(), whole));
    accessor.Close();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole.data), whole.size), text);
    FileAccessor::Unmap(whole);
    EXPECT_EQ(whole.data, nullptr);
    FileAccessor::Unmap(mapping);
    // The mapping was cleared by the first call, so a repeated Unmap has to do nothing.
    FileAccessor::Unmap(mapping);
    EXPECT_EQ(mapping.owner, nullptr);

    // A closed accessor has nothing to map.
    FileMapping closed;
    EXPECT_FALSE(accessor.Map(0, 10, closed));
}

TEST_F(LocalFileSystemTest, MapIsRefusedWhereTheHandlerCannotMap)
{
    char bytes[] = "memory contents";
    // The size counts the terminating zero, so the file has 16 bytes.
    FileSystemEntry entry = CreateMemoryFileEntry(kMemFile, kReadPermission, bytes, sizeof(bytes), false);
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(entry, kReadPermission));
    FileMapping mapping;
    // The refusal is a plain false with a null pointer, so code that maps files needs ReadAt to
    // fall back on.
    EXPECT_FALSE(accessor.Map(0, 4, mapping));
    EXPECT_EQ(mapping.data, nullptr);
    // Reads still serve the bytes.
    char read[4] = {};
    uint64_t count = 0;
    EXPECT_TRUE(accessor.ReadAt(0, 4, read, &count));
    EXPECT_EQ(std::string(read, 4), "memo");
    accessor.Close();
}

TEST_F(LocalFileSystemTest, MappingIsCurrentUntilTheFileChanges)
{
    const std::string path = Path("kept");
    WriteText(path, "0123456789abcdef");
    // Declared outside the block, since the view has to outlive the accessor that made it.
    FileMapping mapping;
    {
        FileAccessor accessor;
        ASSERT_TRUE(accessor.Open(path.c_str(), kReadPermission));
        ASSERT_TRUE(accessor.Map(0, 16, mapping));
        EXPECT_TRUE(accessor.IsMappingCurrent(mapping));
    }
    // Reopened unchanged, the kept view still shows the file.
    FileAccessor reopened;
    ASSERT_TRUE(reopened.Open(path.c_str(), kReadPermission));
    EXPECT_TRUE(reopened.IsMappingCurrent(mapping));
    reopened.Close();

    // Another file at the same path, or the same file shortened, is not the mapped one.
    const std::string other = Path("other");
    WriteText(other, "0123456789abcdef");
    // The new file has the path, the length and the bytes of the old one, so none of these can
    // serve to tell that the mapping is out of date.
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    ASSERT_TRUE(reopened.Open(path.c_str(), kReadPermission));
    EXPECT_FALSE(reopened.IsMappingCurrent(mapping));
    FileMapping fresh;
    ASSERT_TRUE(reopened.Map(0, 16, fresh));
    EXPECT_TRUE(reopened.IsMappingCurrent(fresh));
    reopened.Close();
    // Path and file stay the same this time, but the 16 bytes of the view now reach past the end
    // at 8.
    ASSERT_EQ(truncate(path.c_str(), 8), 0);
    ASSERT_TRUE(reopened.Open(path.c_str(), kReadPermission));
    EXPECT_FALSE(reopened.IsMappingCurrent(fresh));
    // A memory file never answers for a local mapping.
    char bytes[] = "0123456789abcdef";
    FileAccessor memory;
    // The contents equal the mapped bytes, so the refusal cannot come from a difference in the
    // data.
    ASSERT_TRUE(memory.Open(CreateMemoryFileEntry(kMemFile, kReadPermission, bytes, 16, false), kReadPermission));
    EXPECT_FALSE(memory.IsMappingCurrent(fresh));
    memory.Close();
    reopened.Close();
    // Views of a file that was replaced or shortened are still held by the caller and have to be
    // given back.
    FileAccessor::Unmap(mapping);
    FileAccessor::Unmap(fresh);
}
