/*
 * Checks the helpers that sit above the handlers: File with its position, lock and open retry, the
 * whole-file functions, directory creation, copy and move, and entries that wrap a single file
 * object. The fixture adds a memory handler under "mem:" and a spy under "spy:" to the disk
 * handler, so a test picks the handler by the prefix of the path. Two paths with different
 * handlers force a copy or move to carry the bytes across, while two paths in one handler can use
 * its own operation. The spy's records show which route was taken, and the contents are compared
 * afterwards.
 */
#include "Runtime/Files/Tests/FilesTestSupport.h"

#include <initializer_list>
#include <vector>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Files/File.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Files/IFile.h"

class FileUtilitiesTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        m_Memory = GetFileSystem().AcquireMemoryFileSystem();
        m_Spy = MakeUniqueLabelled<SpyFileSystem>(kMemFile, "spy:");
        GetFileSystem().Mount(m_Spy.Get());
    }
    void TearDown() override
    {
        // The spy is unmounted before it is freed, and both happen before the base destroys the
        // file system, so the file system is never left with a pointer to a dead handler.
        GetFileSystem().Unmount(m_Spy.Get());
        m_Spy.Reset();
        FilesTest::TearDown();
    }

    // Goes through the handlers, which ReadText does not, and so also reaches "mem:" and "spy:"
    // paths that have no file on disk.
    static std::string ReadAll(const char* path)
    {
        core_string text;
        if (!ReadTextFile(text, path))
            return "<unreadable>";
        return std::string(text.c_str(), text.size());
    }

    // Borrowed from the file system; the fixture does not free it.
    MemoryFileSystem* m_Memory = nullptr;
    UniqueLabelledPtr<SpyFileSystem> m_Spy;
};

TEST_F(FileUtilitiesTest, FileTracksItsPositionAndClosesWhatItLocked)
{
    std::string path = Path("file.bin");
    WriteText(path, "0123456789");
    File file;
    ASSERT_TRUE(file.Open(path.c_str(), kReadPermission));
    EXPECT_TRUE(file.IsOpen());
    char buffer[8] = {};
    // The position comes first, then the buffer and the size: 3 bytes from offset 4 leave the
    // position at 4 + 3 = 7.
    EXPECT_EQ(file.Read(4, buffer, 3), 3u);
    EXPECT_EQ(file.GetPosition(), 7u);
    EXPECT_EQ(std::string(buffer, 3), "456");
    // A short read reports what the handler read.
    EXPECT_EQ(file.Read(8, buffer, 8), 2u);
    // The position advances by what was read, not by what was asked for: 8 + 2 = 10.
    EXPECT_EQ(file.GetPosition(), 10u);
    EXPECT_EQ(file.GetFileLength(), 10u);

    // Reopening closes the previous file first.
    ASSERT_TRUE(file.Open(path.c_str(), kReadWritePermission));
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_TRUE(file.Lock(kFileLockExclusive));
    EXPECT_TRUE(IsFileInUse(path.c_str()));
    // Opening for reading and writing keeps the contents, so two bytes at position 0 replace just
    // "01" and the rest survives.
    EXPECT_TRUE(file.Write("ab", 2));
    EXPECT_EQ(file.GetPosition(), 2u);
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(IsFileInUse(path.c_str())) << "closing the File releases its lock";
    EXPECT_EQ(ReadText(path), "ab23456789");
}

namespace
{
// Counts opens and lets the held file go at a chosen attempt.
class HoldingFileSystem : public MemoryFileSystem
{
public:
    HoldingFileSystem() : MemoryFileSystem("hold:") {}
    bool Open(FileSystemEntry& entry, FilePermission mode) override
    {
        // The count is raised before the comparison, so attempts are numbered from 1. The holder
        // is closed before the base class tries the open, which lets that same attempt succeed.
        if (++attempts == releaseAtAttempt && holder != nullptr)
            holder->Close();
        return MemoryFileSystem::Open(entry, mode);
    }
    int attempts = 0;
    // 0 means the file is not released, because the count is at least 1 when it is compared.
    int releaseAtAttempt = 0;
    FileAccessor* holder = nullptr;
};

// Each wait File::Open asks for between attempts, with the attempts made
// before it; nothing is slept.
struct RetryWait
{
    double seconds;
    int attemptsBefore;
    // Seconds are compared exactly, so a wait has to be the same double as the 0.2 in
    // WaitsAfterAttempts.
    bool operator==(const RetryWait& other) const
    {
        return seconds == other.seconds && attemptsBefore == other.attemptsBefore;
    }
};
std::vector<RetryWait> g_RetryWaits;
// Must be set before a retrying open runs with RecordRetryWait installed, which dereferences it
// without a check.
const HoldingFileSystem* g_WaitingOn = nullptr;

void RecordRetryWait(double seconds)
{
    g_RetryWaits.push_back({seconds, g_WaitingOn->attempts});
}

// Builds the expected list: {1, 2} gives one wait of 0.2 s after the first attempt and one after
// the second.
std::vector<RetryWait> WaitsAfterAttempts(std::initializer_list<int> attempts)
{
    std::vector<RetryWait> waits;
    for (int attempt : attempts)
        waits.push_back({0.2, attempt});
    return waits;
}
}

TEST_F(FileUtilitiesTest, OpenRetriesWhileTheFileIsHeldAndGivesUpAfterFiveAttempts)
{
    HoldingFileSystem holding;
    GetFileSystem().Mount(&holding);
    // A memory file held open for writing refuses every other open.
    FileAccessor holder;
    ASSERT_TRUE(holder.Open("hold:/held", kWritePermission));

    g_WaitingOn = &holding;
    // The previous function is kept and put back at the end, so later tests do not record into
    // these globals.
    FilesInternal::OpenRetrySleepFunction sleep = FilesInternal::SetOpenRetrySleep(&RecordRetryWait);

    File file;
    // The holder's own open went through this handler and was counted, so the count starts over
    // here.
    holding.attempts = 0;
    g_RetryWaits.clear();
    EXPECT_FALSE(file.Open("hold:/held", kReadPermission, kFileOpenRetry));
    EXPECT_EQ(holding.attempts, 5);
    // Five attempts have four gaps between them, so there is no wait after the last failure.
    EXPECT_EQ(g_RetryWaits, WaitsAfterAttempts({1, 2, 3, 4})) << "a wait of 0.2 s between attempts";
    EXPECT_FALSE(file.IsOpen());

    // Without the retry flag there is a single attempt.
    holding.attempts = 0;
    g_RetryWaits.clear();
    EXPECT_FALSE(file.Open("hold:/held", kReadPermission));
    EXPECT_EQ(holding.attempts, 1);
    EXPECT_TRUE(g_RetryWaits.empty());

    // Released before the third attempt, the open succeeds there.
    holding.attempts = 0;
    // Attempts 1 and 2 fail. When the count reaches 3 the holder is closed and that attempt goes
    // through, after two waits.
    holding.releaseAtAttempt = 3;
    holding.holder = &holder;
    g_RetryWaits.clear();
    EXPECT_TRUE(file.Open("hold:/held", kReadPermission, kFileOpenRetry));
    EXPECT_EQ(holding.attempts, 3);
    EXPECT_EQ(g_RetryWaits, WaitsAfterAttempts({1, 2}));
    // The file was opened through this handler, so it is closed before the handler is unmounted
    // and goes out of scope.
    file.Close();
    FilesInternal::SetOpenRetrySleep(sleep);
    GetFileSystem().Unmount(&holding);
}

TEST_F(FileUtilitiesTest, WholeFileHelpers)
{
    std::string path = Path("whole.txt");
    EXPECT_TRUE(WriteBytesToFile("hello world", 11, path.c_str()));
    EXPECT_EQ(GetFileLength(path.c_str()), 11u);
    EXPECT_EQ(ReadAll(path.c_str()), "hello world");

    char buffer[8] = {};
    // Offset 6, size 5: bytes 6 to 10 of the 11 are "world". From offset 8 just 3 bytes remain, so
    // the same size fails below.
    EXPECT_TRUE(ReadFromFile(path.c_str(), buffer, 6, 5));
    EXPECT_EQ(std::string(buffer, 5), "world");
    // Fewer bytes than asked for is a failure, not a half-filled success.
    EXPECT_FALSE(ReadFromFile(path.c_str(), buffer, 8, 5));
    EXPECT_FALSE(ReadFromFile(Path("missing").c_str(), buffer, 0, 1));

    core_string text("untouched");
    // A failed read leaves the caller's text alone, whereas reading an empty file succeeds and
    // clears it. That is how a caller tells the two apart.
    EXPECT_FALSE(ReadTextFile(text, Path("missing").c_str()));
    EXPECT_EQ(text, core_string("untouched"));
    WriteText(Path("empty"), "");
    EXPECT_TRUE(ReadTextFile(text, Path("empty").c_str()));
    EXPECT_TRUE(text.empty());

    EXPECT_TRUE(FileExists(path.c_str()));
    EXPECT_FALSE(DirectoryExists(path.c_str()));
    EXPECT_TRUE(DeleteFileOrDirectory(path.c_str()));
    EXPECT_FALSE(FileExists(path.c_str()));
}

TEST_F(FileUtilitiesTest, CreateDirectories)
{
    std::string a = Path("a");
    // Only the first level exists beforehand, so the call has to create both "b" and "c".
    // Repeating it on existing folders, or passing an empty path, counts as success.
    mkdir(a.c_str(), 0755);
    EXPECT_TRUE(CreateDirectoryRecursive((a + "/b/c").c_str()));
    EXPECT_TRUE(DirectoryExists((a + "/b").c_str()));
    EXPECT_TRUE(DirectoryExists((a + "/b/c").c_str()));
    EXPECT_TRUE(CreateDirectoryRecursive((a + "/b/c").c_str()));
    EXPECT_TRUE(CreateDirectoryRecursive(""));

    WriteText(a + "/file", "x");
    EXPECT_FALSE(CreateDirectoryRecursive((a + "/file").c_str())) << "a file is in the way";
    EXPECT_FALSE(CreateDirectory((a + "/file").c_str()));

    testing::internal::CaptureStdout();
    // The parent is a regular file, so the folder cannot be made. The message ends with a space
    // after the colon, as no error text follows in this case.
    EXPECT_FALSE(CreateDirectory((a + "/file/sub").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CreateDirectory '" + a + "/file/sub' failed: \n");

    EXPECT_TRUE(CreateDirectory("mem:/made"));
    EXPECT_TRUE(DirectoryExists("mem:/made"));
}

TEST_F(FileUtilitiesTest, CopyAcrossHandlersReadsInPiecesOf64KiB)
{
    // The term i * 7 alone repeats every 256 bytes, which would make all 64 KiB pieces look alike.
    // Adding i >> 9 shifts the values by 65536 / 512 = 128 from one piece to the next, so swapping
    // neighbouring pieces would show up.
    std::string payload(200000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7 + (i >> 9));
    WriteThroughFileSystem("spy:/big", payload);

    std::string target = Path("big.copy");
    FileSystemEntry from("spy:/big");
    FileSystemEntry to(target.c_str());
    m_Spy->readSizes.clear();
    ASSERT_TRUE(CopyFileOrDirectory(from, to, 0));
    // 3 * 65536 = 196608, which leaves 3392 of the 200000 bytes. The list also shows that no extra
    // read of 0 bytes follows.
    EXPECT_EQ(m_Spy->readSizes, (std::vector<uint64_t>{65536, 65536, 65536, 3392}));
    EXPECT_EQ(ReadText(target), payload);

    // Empty file and empty directory.
    WriteThroughFileSystem("spy:/empty", "");
    FileSystemEntry emptyFrom("spy:/empty");
    FileSystemEntry emptyTo(Path("empty.copy").c_str());
    EXPECT_TRUE(CopyFileOrDirectory(emptyFrom, emptyTo, 0));
    // The target must be created although there are no bytes to copy; ReadText would return its
    // marker for a missing file.
    EXPECT_EQ(ReadText(Path("empty.copy")), "");

    std::string emptyDir = Path("emptydir");
    mkdir(emptyDir.c_str(), 0755);
    FileSystemEntry dirFrom(emptyDir.c_str());
    FileSystemEntry dirTo("mem:/emptydir");
    EXPECT_TRUE(CopyFileOrDirectory(dirFrom, dirTo, 0));
    EXPECT_TRUE(DirectoryExists("mem:/emptydir"));
}

TEST_F(FileUtilitiesTest, CopyDirectoryTreeIntoMemory)
{
    std::string tree = Path("tree");
    ASSERT_TRUE(CreateDirectoryRecursive((tree + "/sub").c_str()));
    WriteText(tree + "/one", "1");
    WriteText(tree + "/sub/two", "22");
    FileSystemEntry from(tree.c_str());
    FileSystemEntry to("mem:/tree");
    // The destination does not exist yet, and the request to delete it first must not turn that
    // into a failure.
    ASSERT_TRUE(CopyFileOrDirectory(from, to, kCopyDeleteDestinationFirst));
    EXPECT_EQ(ReadAll("mem:/tree/one"), "1");
    EXPECT_EQ(ReadAll("mem:/tree/sub/two"), "22");

    // Inside one handler the handler's own copy is used.
    std::string copy = Path("one.copy");
    FileSystemEntry oneFrom((tree + "/one").c_str());
    FileSystemEntry oneTo(copy.c_str());
    EXPECT_TRUE(CopyFileOrDirectory(oneFrom, oneTo, 0));
    EXPECT_EQ(ReadText(copy), "1");
}

TEST_F(FileUtilitiesTest, MoveAcrossHandlersKeepsABackupUntilTheCopySucceeded)
{
    WriteThroughFileSystem("mem:/src", "new contents");
    WriteThroughFileSystem("spy:/dst", "old contents");
    FileSystemEntry from("mem:/src");
    FileSystemEntry to("spy:/dst");
    m_Spy->log.clear();
    ASSERT_TRUE(MoveFileOrDirectory(from, to, kMoveKeepBackup));
    // The order matters: the old destination is set aside first and its backup is deleted last.
    // Opens and writes are not logged by the spy, so the copy between those steps does not appear.
    // The two numbers are the mask and the values in decimal.
    EXPECT_EQ(m_Spy->log, (std::vector<std::string>{
                              "Move spy:/dst -> spy:/dst.bak",
                              "SetFileFlags spy:/dst.bak 11 3",
                              "Delete spy:/dst.bak",
                          }));
    EXPECT_EQ(ReadAll("spy:/dst"), "new contents");
    EXPECT_FALSE(FileSystemEntry("mem:/src").Exists());
    EXPECT_FALSE(FileSystemEntry("spy:/dst.bak").Exists());

    // Options 3 delete the destination instead of keeping a backup.
    WriteThroughFileSystem("mem:/src", "third");
    FileSystemEntry again("mem:/src");
    m_Spy->log.clear();
    ASSERT_TRUE(MoveFileOrDirectory(again, to, kMoveKeepBackup | kCopyDeleteDestinationFirst));
    // With the destination deleted up front there is nothing to back up, so no move is logged.
    EXPECT_EQ(m_Spy->log, (std::vector<std::string>{"Delete spy:/dst"}));
    EXPECT_EQ(ReadAll("spy:/dst"), "third");

    // Inside one handler the rename is enough: no backup, no copy.
    m_Spy->log.clear();
    WriteThroughFileSystem("spy:/other", "x");
    FileSystemEntry inside("spy:/other");
    // The destination still holds "third", and the rename replaces it.
    ASSERT_TRUE(MoveFileOrDirectory(inside, to, kMoveKeepBackup));
    EXPECT_EQ(m_Spy->log, (std::vector<std::string>{"Move spy:/other -> spy:/dst"}));
}

TEST_F(FileUtilitiesTest, FailedMoveRollsTheBackupBack)
{
    WriteThroughFileSystem("spy:/src", "incoming");
    std::string target = Path("target");
    WriteText(target, "precious");
    FileSystemEntry from("spy:/src");
    FileSystemEntry to(target.c_str());

    // Reads through the spy now report failure, so the copy breaks after the target has been set
    // aside. The move must put the backup back under its old name and leave the source in place.
    m_Spy->failReads = true;
    EXPECT_FALSE(MoveFileOrDirectory(from, to, kMoveKeepBackup));
    m_Spy->failReads = false;
    EXPECT_EQ(ReadText(target), "precious");
    EXPECT_FALSE(PathExists(target + ".bak"));
    EXPECT_EQ(ReadAll("spy:/src"), "incoming") << "the source stays where it was";

    // On the local file system the backup was made and marked on its way.
    WriteText(target + ".bak", "stale");
    m_Spy->log.clear();
    EXPECT_TRUE(MoveFileOrDirectory(from, to, kMoveKeepBackup));
    EXPECT_EQ(ReadText(target), "incoming");
    EXPECT_FALSE(PathExists(target + ".bak"));
}

TEST_F(FileUtilitiesTest, MoveDirectoryAcrossHandlers)
{
    std::string tree = Path("movetree");
    ASSERT_TRUE(CreateDirectoryRecursive((tree + "/inner").c_str()));
    WriteText(tree + "/inner/f", "deep");
    FileSystemEntry from(tree.c_str());
    FileSystemEntry to("mem:/moved");
    ASSERT_TRUE(MoveFileOrDirectory(from, to, 0));
    EXPECT_EQ(ReadAll("mem:/moved/inner/f"), "deep");
    EXPECT_FALSE(PathExists(tree));
    // No temporary name beside the source may remain either.
    EXPECT_FALSE(PathExists(tree + ".tmp"));
}

namespace
{
// An IFile that records whether it was closed, for the adapter's ownership.
class CountingFile : public MemoryFile
{
public:
    CountingFile(int* closes) : MemoryFile(kMemFile, nullptr, kReadWritePermission), m_Closes(closes) {}
    bool Close() override
    {
        ++*m_Closes;
        return MemoryFile::Close();
    }

private:
    // The counter belongs to the test, so it can still be read after the file object is gone.
    int* m_Closes;
};
}

TEST_F(FileUtilitiesTest, AdapterEntriesServeOneFileAndEndAtTheirClose)
{
    int closes = 0;
    CountingFile* file = VELMO_NEW(CountingFile, kMemFile)(&closes);
    file->Write(5, "bytes", nullptr);
    FileSystemEntry entry = CreateFileAdapterEntry(file, kMemFile, true);
    EXPECT_FALSE(entry.Exists()) << "no resolving handler";
    EXPECT_FALSE(entry.IsDirectory());
    // The size is answered by the wrapped file itself, so it is right even though the existence
    // check above says false.
    EXPECT_EQ(entry.Size(), 5u);
    {
        FileAccessor accessor;
        ASSERT_TRUE(accessor.Open(entry, kReadPermission));
        char buffer[5];
        uint64_t read = 0;
        EXPECT_TRUE(accessor.ReadAt(0, 5, buffer, &read));
        EXPECT_EQ(std::string(buffer, read), "bytes");
        EXPECT_TRUE(accessor.Close());
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(accessor.Close()) << "the adapter is gone after its close";
    }
    // The accessor's destruction at the end of the scope must not close the file a second time.
    EXPECT_EQ(closes, 1);

    // A buffer presented as a file: writes stop at the caller's capacity.
    char memory[8] = "abcdefg";
    FileSystemEntry buffer = CreateMemoryFileEntry(kMemFile, kReadWritePermission, memory, 8, false);
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(buffer, kReadWritePermission));
    uint64_t written = 0;
    // Only 8 - 6 = 2 of the 4 bytes fit. The write still succeeds and reports the shorter count,
    // so a caller has to look at it.
    EXPECT_TRUE(accessor.WriteAt(6, 4, "WXYZ", &written));
    EXPECT_EQ(written, 2u);
    // The write replaced the terminating zero at index 7, so the array is compared by length and
    // not as a C string.
    EXPECT_EQ(std::string(memory, 8), std::string("abcdefWX", 8));
    EXPECT_TRUE(accessor.Close());
}
