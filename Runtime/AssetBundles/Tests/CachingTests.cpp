/*
 * Exercises the download cache on real folders below the fixture's temporary folder: entry names,
 * index files, eviction, expiry, start-up clean-up and the end of the index thread. MakeEntry
 * writes entry folders straight to disk, behind the cache's back, so a test must then call
 * AddEntry or Rebuild before the cache counts them. Index reading started by ReadCacheIndex with a
 * rebuild runs on a thread of its own, and the totals are read after WaitForIndex. One static
 * object outlives the tests and checks, at process exit, that this thread has ended.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/AssetBundles/Tests/AssetBundleTestSupport.h"
#include "Runtime/Files/File.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// Linux lists one directory per thread under this path. Errors are swallowed: if the folder cannot
// be opened the loop ends at once and the count is 0.
size_t CountProcessThreads()
{
    std::error_code ignored;
    size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ignored), end; it != end; it.increment(ignored))
        ++count;
    return count;
}

// Made before main, so destroyed after every static the engine made later:
// when armed, it sees the process's threads once everything else ended and
// fails the exit (status 3) while more run than before the index began.
struct ThreadsAtExitCheck
{
    size_t expected = 0;
    // Doubles as the switch that arms the check; while it is empty the destructor does nothing, as
    // in the process that runs the other tests.
    std::string folder;
    ~ThreadsAtExitCheck()
    {
        if (folder.empty())
            return;
        const size_t running = CountProcessThreads();
        std::error_code ignored;
        // An exit from inside the test skips TearDown, so the temporary folder is removed here.
        std::filesystem::remove_all(folder, ignored);
        if (running > expected)
        {
            std::fprintf(stderr, "%zu threads still run at the exit, %zu expected\n", running, expected);
            std::fflush(stderr);
            // Static destruction is already under way, where calling exit again is undefined.
            // _exit ends the process at once and flushes nothing, hence the explicit flush before
            // it.
            _exit(3);
        }
    }
} s_ThreadsAtExit;

class CachingTest : public AssetBundleTest
{
protected:
    Cache& TheCache() { return *GetCachingManager().GetCurrentCache(); }
    // An entry folder with a data file of the size and, unless lastUse is 0,
    // an index stamped with that time.
    std::string MakeEntry(const std::string& name, size_t dataSize, int64_t lastUse)
    {
        const std::string folder = TheCache().GetCachePath(name.c_str(), true).c_str();
        // The content does not matter to these tests, only the size, which a rebuild adds to the
        // used bytes.
        WriteFileBytes(folder + "/__data", std::vector<uint8_t>(dataSize, 7));
        if (lastUse != 0)
        {
            EXPECT_GT(WriteEntryInfo(folder.c_str(), {core_string("__data")}, lastUse), 0u);
        }
        return folder;
    }
    void Rebuild()
    {
        // Passing true asks for a rescan of the entry folders. The wait must follow, or a test
        // could read counts that the index thread is still changing.
        TheCache().ReadCacheIndex("Shared", true);
        TheCache().WaitForIndex();
    }
};
}

TEST_F(CachingTest, Sha1OfKnownTexts)
{
    struct Case
    {
        std::string text;
        const char* digest;
    };
    // The third text needs two blocks because padding adds a marker byte and an 8-byte length: 66
    // + 1 + 8 = 75 bytes, over the 64 of one block.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // Two blocks; digest bytes below 0x10 ("0c", "0a") keep their two digits.
        {std::string(66, 'a'), "a4e77d9c0c9344921a0ac998b442ad572afdc5fb"},
    };
    for (const Case& c : cases)
    {
        const core_string hex = ComputeSHA1Hex(c.text.data(), c.text.size());
        EXPECT_EQ(std::string(hex.c_str()), c.digest) << c.text.size() << " bytes";
    }
}

TEST_F(CachingTest, EntryNameIsSha1OfLastComponentBeforeQueryAndHash)
{
    // A default hash means that no hash takes part: the name is then the digest of the last path
    // component alone.
    const Hash128 zero;
    const Hash128 hash(0x0123456789abcdefull, 0xfedcba9876543210ull);
    const core_string hashText = Hash128ToString(hash);
    ASSERT_EQ(hashText.size(), 32u);
    const core_string plain = "level.bundle";
    const core_string withHash = plain + hashText;
    EXPECT_EQ(Cache::GetEntryName("http://host/a/level.bundle", zero), ComputeSHA1Hex(plain.data(), plain.size()));
    // Host and query differ, yet both reduce to "level.bundle" and so to one entry name.
    EXPECT_EQ(Cache::GetEntryName("http://host/a/level.bundle?x=1&y=2", zero), Cache::GetEntryName("http://host/b/level.bundle?y=2", zero));
    // The query is cut off before the hash text is appended, so what is digested is "level.bundle"
    // followed by the 32 hash digits.
    EXPECT_EQ(Cache::GetEntryName("http://host/a/level.bundle?t=1", hash), ComputeSHA1Hex(withHash.data(), withHash.size()));
    EXPECT_NE(Cache::GetEntryName("http://host/a/level.bundle", hash), Cache::GetEntryName("http://host/a/level.bundle", zero));
    EXPECT_EQ(Cache::GetEntryName("x", zero).size(), 40u);
}

TEST_F(CachingTest, FreeSpaceEvictsOnlyUnlockedEntries)
{
    TheCache().SetSpaceLimit(100);
    const std::string entry = MakeEntry("old", 10, GetCacheClock());
    // The used bytes come from the size given here, not from the 10-byte file. With 80 used, a
    // request for 50 makes 130 against the limit of 100, so FreeSpace has to evict or fail.
    TheCache().AddEntry(entry.c_str(), 80);
    TheCache().LockEntry(entry.c_str());
    EXPECT_FALSE(TheCache().FreeSpace(50));
    EXPECT_TRUE(DirectoryExists(entry.c_str()));
    EXPECT_EQ(TheCache().GetUsedBytes(), 80);

    // The lock inside the cache is gone from here on, so the next refusal can only come from the
    // lock on the file.
    TheCache().UnlockEntry(entry.c_str());
    {
        SCOPED_TRACE("a file held locked by a writer keeps the entry");
        File lock;
        ASSERT_TRUE(lock.Open((entry + "/__lock").c_str(), kWritePermission));
        ASSERT_TRUE(lock.Lock(kFileLockExclusive));
        EXPECT_FALSE(TheCache().FreeSpace(50));
        EXPECT_TRUE(DirectoryExists(entry.c_str()));
        lock.Lock(kFileUnlock);
        lock.Close();
    }
    EXPECT_TRUE(TheCache().FreeSpace(50));
    EXPECT_FALSE(DirectoryExists(entry.c_str()));
    EXPECT_EQ(TheCache().GetUsedBytes(), 0);
    EXPECT_EQ(TheCache().GetEntryCount(), 0u);
    EXPECT_TRUE(TheCache().FreeSpace(20)) << "enough room needs no eviction";
}

// Folders written outside the downloads are entered again as they change.
TEST_F(CachingTest, AnEntryAddedAgainCountsOnceAndARemovedOneNotAtAll)
{
    const std::string entry = MakeEntry("again", 10, GetCacheClock());
    const std::string other = MakeEntry("other", 10, GetCacheClock());
    TheCache().AddEntry(entry.c_str(), 30);
    TheCache().AddEntry(other.c_str(), 5);
    // The new size replaces the old one: 40 + 5 = 45, where counting the entry twice would give
    // 75.
    TheCache().AddEntry(entry.c_str(), 40);
    EXPECT_EQ(TheCache().GetEntryCount(), 2u);
    EXPECT_EQ(TheCache().GetUsedBytes(), 45);
    TheCache().RemoveEntry(entry.c_str());
    // Removing a path that was never entered must leave the totals alone.
    TheCache().RemoveEntry(PathOf("cache/Shared/unknown").c_str());
    EXPECT_FALSE(TheCache().HasEntry(entry.c_str()));
    EXPECT_TRUE(TheCache().HasEntry(other.c_str()));
    EXPECT_EQ(TheCache().GetUsedBytes(), 5);
}

TEST_F(CachingTest, FreeSpaceEvictsLeastRecentlyUsedFirst)
{
    TheCache().SetSpaceLimit(100);
    const int64_t now = GetCacheClock();
    const std::string newer = MakeEntry("newer", 1, now);
    const std::string older = MakeEntry("older", 1, now - 1000);
    Rebuild();
    TheCache().SetSpaceLimit(100);
    TheCache().AddEntry(PathOf("cache/Shared/none").c_str(), 0); // vanished folder: skipped
    ASSERT_EQ(TheCache().GetEntryCount(), 3u);
    // Entries of real sizes: one byte of data plus the index each.
    EXPECT_TRUE(TheCache().FreeSpace(uint64_t(100 - TheCache().GetUsedBytes() + 1)));
    // The request was one byte more than the room left, so used plus requested bytes came to 101
    // against the limit of 100. Dropping one real entry is enough, and it has to be the one last
    // used 1000 seconds earlier.
    EXPECT_FALSE(DirectoryExists(older.c_str()));
    EXPECT_TRUE(DirectoryExists(newer.c_str()));
}

TEST_F(CachingTest, RebuildDeletesEntriesUnusedFor150Days)
{
    const int64_t now = GetCacheClock();
    // One day to either side of the limit of 150 days. The LL suffix keeps the product of days and
    // seconds in 64 bits, like the clock.
    const std::string expired = MakeEntry("expired", 64, now - 151LL * 24 * 3600);
    const std::string fresh = MakeEntry("fresh@12", 64, now - 149LL * 24 * 3600);
    const std::string noIndex = MakeEntry("noindex", 64, 0);
    Rebuild();
    EXPECT_FALSE(DirectoryExists(expired.c_str()));
    EXPECT_TRUE(DirectoryExists(fresh.c_str()));
    EXPECT_TRUE(DirectoryExists(noIndex.c_str())) << "an entry without an index never expires";
    EXPECT_EQ(TheCache().GetEntryCount(), 2u);
    EXPECT_TRUE(TheCache().HasEntry(fresh.c_str()));
    // An entry's size includes its index file, so the fresh one counts 64 bytes plus the length of
    // __info, and the one without an index just its 64.
    const int64_t freshSize = int64_t(64 + GetFileLength((fresh + "/__info").c_str()));
    EXPECT_EQ(TheCache().GetUsedBytes(), freshSize + 64);
    // The cache index names the oldest entry's time: the one without an index (0).
    core_string index;
    ASSERT_TRUE(ReadTextFile(index, TheCache().GetCachePath("__info", false).c_str()));
    EXPECT_NE(index.find("\n1\n0\n"), core_string::npos) << index;
}

TEST_F(CachingTest, StartUpRemovesAbandonedTemporaryFoldersButKeepsHeldOnes)
{
    // Three states of a temporary folder: no lock file at all, a lock file that nobody holds, and
    // a lock file held by an open handle. Only the last marks a writer still at work.
    const core_string abandoned = GetCachingTempFolder();
    const core_string unlockedWriter = GetCachingTempFolder();
    const core_string heldWriter = GetCachingTempFolder();
    ASSERT_FALSE(abandoned.empty());
    WriteFileBytes(std::string(unlockedWriter.c_str()) + "/__lock", {});
    File lock;
    ASSERT_TRUE(lock.Open(AppendPathName(heldWriter, "__lock").c_str(), kWritePermission));
    ASSERT_TRUE(lock.Lock(kFileLockExclusive));
    // Destroying and creating the manager plays a new start of the program within one process. The
    // wait comes before the checks so that the start-up work is finished.
    DestroyCachingManager();
    CreateCachingManager();
    GetCachingManager().GetCurrentCache()->WaitForIndex();
    EXPECT_FALSE(DirectoryExists(abandoned.c_str()));
    EXPECT_FALSE(DirectoryExists(unlockedWriter.c_str()));
    EXPECT_TRUE(DirectoryExists(heldWriter.c_str()));
    lock.Close();
}

// A start-up that stops early exits without the shutdown that destroys the
// manager: the index thread, still reading a large cache, is joined at the
// exit instead of left running (and never joined) while the statics go.
TEST_F(CachingTest, AnExitWithoutShutdownJoinsTheIndexThread)
{
    // In this style the child process runs the binary afresh up to this test instead of continuing
    // from a bare fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the child the threads are counted before ReadCacheIndex starts another, and 2000 folders
    // keep that one busy when exit is called. Status 0 means s_ThreadsAtExit saw no surplus
    // thread; it would have turned the status into 3.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 2000; ++i)
                MakeEntry("entry" + std::to_string(i), 16, GetCacheClock());
            s_ThreadsAtExit.expected = CountProcessThreads();
            s_ThreadsAtExit.folder = PathOf("");
            TheCache().ReadCacheIndex("Shared", true);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(CachingTest, IndexFilesReadAsWritten)
{
    struct Case
    {
        const char* text;
        bool entryValid;
        int64_t lastUse;
    };
    // The second text breaks off after the time: the entry is invalid, but the time is still
    // reported. In the third the first line is not -1, so reading stops there and lastUse keeps
    // its 0.
    const Case cases[] = {
        {"-1\n1234\n1\n__data\n", true, 1234},
        {"-1\n1234\n", false, 1234},
        {"5\n1234\n1\n__data\n", false, 0},
        {"", false, 0},
    };
    const std::string folder = PathOf("entry");
    CreateDirectoryRecursive(folder.c_str());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        WriteFileBytes(folder + "/__info", std::vector<uint8_t>(c.text, c.text + std::strlen(c.text)));
        int64_t lastUse = 0;
        dynamic_array<core_string> names;
        EXPECT_EQ(ReadEntryInfo(folder.c_str(), &lastUse, &names), c.entryValid);
        EXPECT_EQ(lastUse, c.lastUse);
    }
    // The cache index: one line still gives the expiration.
    TheCache().GetCachePath("", true);
    WriteFileBytes(PathOf("cache/Shared/__info"), {'4', '2', '\n'});
    TheCache().ReadCacheIndex("Shared", false);
    EXPECT_EQ(TheCache().GetExpiration(), 42);
}

TEST_F(CachingTest, EntryIndexIsReplacedWhole)
{
    const std::string folder = PathOf("entry");
    CreateDirectoryRecursive(folder.c_str());
    ASSERT_GT(WriteEntryInfo(folder.c_str(), {core_string("__data")}, 77), 0u);
    ASSERT_GT(WriteEntryInfo(folder.c_str(), {core_string("__data")}, 88), 0u);
    // The index is written under a temporary name first; after a successful write nothing of it
    // may remain.
    EXPECT_FALSE(FileExists((folder + "/__info.tmp").c_str()));
    int64_t lastUse = 0;
    EXPECT_TRUE(ReadEntryInfo(folder.c_str(), &lastUse));
    EXPECT_EQ(lastUse, 88);
}

TEST_F(CachingTest, MoveRefusesAnExistingDestination)
{
    const core_string source = GetCachingTempFolder();
    const std::string destination = PathOf("cache/Shared/target");
    CreateDirectoryRecursive(destination.c_str());
    LogCapture log;
    EXPECT_FALSE(MoveCacheFolder(source.c_str(), destination.c_str()));
    EXPECT_EQ(log.CountContaining("destination exists"), 1u);
    // The refused move must have left the source in place, since the same source is moved again
    // once the destination is gone.
    DeleteFileOrDirectory(destination.c_str());
    EXPECT_TRUE(MoveCacheFolder(source.c_str(), destination.c_str()));
    EXPECT_TRUE(DirectoryExists(destination.c_str()));
    EXPECT_FALSE(DirectoryExists(source.c_str()));
}

TEST_F(CachingTest, TouchMovesAnEntryToTheNewEnd)
{
    const int64_t now = GetCacheClock();
    const std::string a = MakeEntry("a", 1, now - 300);
    const std::string b = MakeEntry("b", 1, now - 200);
    Rebuild();
    // Before the touch a is the older of the two (300 seconds against 200). Moved to 100 seconds
    // ago it becomes the newer, so b has to go first.
    TheCache().TouchEntry(a.c_str(), now - 100);
    // With the limit set to exactly what is used, a request for a single byte already forces an
    // eviction.
    TheCache().SetSpaceLimit(TheCache().GetUsedBytes());
    EXPECT_TRUE(TheCache().FreeSpace(1));
    EXPECT_TRUE(DirectoryExists(a.c_str()));
    EXPECT_FALSE(DirectoryExists(b.c_str()));
}
