/*
 * Checks files kept in memory, on two levels. The MemoryFileSystemTest cases go through "mem:/"
 * paths and the handler fetched in SetUp, and cover keys, open modes, seeking, deleting, moving
 * and listing. The plain TEST cases make the classes that hold the bytes directly, in one buffer,
 * in blocks or in a ring, and check sizes, gaps and block counts. Those objects come from
 * VELMO_NEW and are given up with Release, not with delete. The last test joins both levels by
 * reading a ring buffer through a memory file, an entry and an accessor.
 */
#include "Runtime/Files/Tests/FilesTestSupport.h"

#include <atomic>
#include <memory>
#include <thread>

#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Threads/Tests/ThreadStateProbe.h"

class MemoryFileSystemTest : public FilesTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, so the handler is taken from the file system in the
        // state that leaves behind.
        FilesTest::SetUp();
        m_Memory = GetFileSystem().AcquireMemoryFileSystem();
    }

    // Lists through the handler itself and keeps the order in which the records arrive, so callers
    // can check the order too. A failed listing is reported here, but the helper still returns
    // what it has.
    std::vector<std::string> List(const char* path, bool recursive, uint32_t flags = 0)
    {
        FileEntryInfoArray records;
        FileSystemEntry directory(path);
        EXPECT_TRUE(m_Memory->Enumerate(directory, records, recursive, nullptr, flags));
        std::vector<std::string> paths;
        for (const FileEntryInfo& record : records)
            paths.push_back(record.path);
        return paths;
    }

    MemoryFileSystem* m_Memory = nullptr;
};

TEST_F(MemoryFileSystemTest, KeyNormalisation)
{
    struct Case
    {
        const char* path;
        const char* key;
    };
    // Slashes are cut at both ends and ASCII letters folded, but a doubled slash inside stays, so
    // "foo//bar" and "foo/bar" are different files. The bare prefix gives the empty key, which is
    // the root.
    const Case cases[] = {
        {"mem:/Foo/Bar/", "foo/bar"},
        {"FOO/bar", "foo/bar"},
        {"mem:/foo//bar", "foo//bar"},
        {"mem:///a", "a"},
        {"mem:/", ""},
        {"/x/mem:/a", "x/mem:/a"}, // the prefix counts only at the start
        {"mem:/\xC3\x84x", "\xC3\x84x"}, // only ASCII letters fold
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(m_Memory->NormalizeKey(c.path), core_string(c.key));
    }
    EXPECT_EQ(m_Memory->ToAbsolute("a/b"), core_string("mem:/a/b"));
}

TEST_F(MemoryFileSystemTest, OpenModesAndWriterExclusivity)
{
    FileAccessor missing;
    EXPECT_FALSE(missing.Open("mem:/missing", kReadPermission));

    WriteThroughFileSystem("mem:/hundred", std::string(100, 'h'));
    FileAccessor appender;
    ASSERT_TRUE(appender.Open("mem:/hundred", kAppendPermission));
    EXPECT_EQ(appender.Position(), 100u);

    // While written, nothing else may open it, in any mode.
    FileSystemEntry entry("mem:/hundred");
    EXPECT_TRUE(m_Memory->IsInUse(entry));
    for (FilePermission mode : {kReadPermission, kWritePermission, kReadWritePermission, kAppendPermission})
    {
        FileAccessor other;
        EXPECT_FALSE(other.Open("mem:/hundred", mode)) << mode;
    }
    appender.Close();
    EXPECT_FALSE(m_Memory->IsInUse(entry));

    // A reader does not keep a writer out, and sees what it writes.
    FileAccessor reader;
    ASSERT_TRUE(reader.Open("mem:/hundred", kReadPermission));
    FileAccessor writer;
    ASSERT_TRUE(writer.Open("mem:/hundred", kWritePermission));
    EXPECT_EQ(reader.Size(), 0u) << "mode 1 emptied the shared contents";
    writer.Write(3, "new", nullptr);
    char buffer[4] = {};
    uint64_t read = 0;
    EXPECT_TRUE(reader.ReadAt(0, 3, buffer, &read));
    EXPECT_EQ(std::string(buffer, read), "new");
    EXPECT_FALSE(reader.Write(1, "x", nullptr)) << "a reader cannot write";
    writer.Close();
    // The first writer got in while this same reader was open, but once it has written and closed,
    // a new writer has to wait for the reader to go as well.
    FileAccessor next;
    EXPECT_FALSE(next.Open("mem:/hundred", kWritePermission)) << "refused until every open file is closed";
    reader.Close();
    EXPECT_TRUE(next.Open("mem:/hundred", kWritePermission));
}

TEST_F(MemoryFileSystemTest, DirectoriesOpenAsEmptyFilesForReadingOnly)
{
    ASSERT_TRUE(CreateDirectory("mem:/dir"));
    FileAccessor reader;
    ASSERT_TRUE(reader.Open("mem:/dir", kReadPermission));
    EXPECT_EQ(reader.Size(), 0u);
    // The reader above is still open, but a reader does not keep a writer out, so the refusal
    // comes from the path being a directory.
    FileAccessor writer;
    EXPECT_FALSE(writer.Open("mem:/dir", kWritePermission));
}

TEST_F(MemoryFileSystemTest, SeekCountsBackFromTheEnd)
{
    WriteThroughFileSystem("mem:/seek", "0123456789");
    FileAccessor file;
    ASSERT_TRUE(file.Open("mem:/seek", kReadPermission));
    char buffer[4];
    uint64_t read = 99;
    // Offset 10 is exactly the end, where ReadAt succeeds and stores a count of 0 over the 99.
    EXPECT_TRUE(file.ReadAt(10, 4, buffer, &read));
    EXPECT_EQ(read, 0u);

    struct Case
    {
        int64_t offset;
        FileOrigin origin;
        bool ok;
        uint64_t position;
    };
    // The rows share one open file, and each starts where the last one ended. An offset from the
    // end counts back, so 3 gives 10 - 3 = 7. A refused seek keeps the position: 11 fails and
    // leaves 7, 2 from there gives 9, and 2 more would be 11, past the end, so it stays at 9.
    const Case cases[] = {
        {0, kFileOriginEnd, true, 10},
        {10, kFileOriginEnd, true, 0},
        {3, kFileOriginEnd, true, 7},
        {11, kFileOriginEnd, false, 7},
        {2, kFileOriginCurrent, true, 9},
        {2, kFileOriginCurrent, false, 9},
        {-20, kFileOriginCurrent, false, 9},
        {4, kFileOriginBegin, true, 4},
        {11, kFileOriginBegin, false, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.ok);
        EXPECT_EQ(file.Position(), c.position);
    }
    // The last successful seek went to 4 and the failed one after it changed nothing, so the read
    // starts at "4".
    EXPECT_TRUE(file.Read(4, buffer, &read));
    EXPECT_EQ(std::string(buffer, read), "4567");
}

TEST(MultiBlocksMemoryFileDataTest, BlocksGrowShrinkAndReadZerosBeyondTheWrittenBytes)
{
    MultiBlocksMemoryFileData* data = VELMO_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, 8192);
    std::vector<uint8_t> bytes(20000);
    // The values run from 1 to 251 and are never 0, so a zero read back later cannot be a byte
    // written here.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i % 251 + 1);
    // With blocks of 8192 bytes, 20000 bytes need three: two full ones and 3616 bytes in the
    // third. Cutting to 10000 below leaves two.
    EXPECT_EQ(data->Write(0, bytes.size(), bytes.data()), 20000u);
    EXPECT_EQ(data->GetAllocatedBlockCount(), 3u);

    data->Resize(10000);
    EXPECT_EQ(data->GetAllocatedBlockCount(), 2u);
    std::vector<uint8_t> back(10000);
    EXPECT_EQ(data->Read(0, 20000, back.data()), 10000u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin()));

    // Growing must not bring old bytes back. Offsets 10000 to 16383 lie in the second block, which
    // was kept and once held data, so they have to be cleared. The 0xEE fill shows that the read
    // really writes the zeros.
    data->Resize(30000);
    std::vector<uint8_t> tail(20000, 0xEE);
    EXPECT_EQ(data->Read(10000, 20000, tail.data()), 20000u);
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0; }));

    // A sparse write leaves unwritten blocks empty; they read as zeros.
    EXPECT_EQ(data->Write(100000, 1, "z"), 1u);
    uint8_t probe = 0xEE;
    // Offset 50000 falls in block 6, which no write has touched. The write at 100000 only raised
    // the length above it, so the read succeeds.
    EXPECT_EQ(data->Read(50000, 1, &probe), 1u);
    EXPECT_EQ(probe, 0);

    // A contiguous view of several blocks is a copy with the same bytes.
    void* view = nullptr;
    ASSERT_TRUE(data->Lock(&view));
    EXPECT_EQ(0, std::memcmp(view, bytes.data(), 10000));
    EXPECT_EQ(static_cast<uint8_t*>(view)[100000], 'z');
    data->Unlock(view);
    data->Release();
}

TEST(SingleBlockMemoryFileDataTest, ExternalBuffersHaveAFixedCapacity)
{
    uint8_t external[100] = {};
    SingleBlockMemoryFileData* data = VELMO_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, external, 100, false);
    std::vector<uint8_t> fifty(50, 7);
    // Only 20 bytes fit between offset 80 and the capacity of 100, so the write is cut short and
    // reports 20. At offset 100 nothing fits, and the count is 0.
    EXPECT_EQ(data->Write(80, 50, fifty.data()), 20u);
    EXPECT_EQ(data->Write(100, 50, fifty.data()), 0u);
    EXPECT_EQ(external[99], 7);
    // Growing moves the bytes into an owned buffer; the caller's stays as it was.
    data->Resize(150);
    EXPECT_EQ(data->Write(140, 10, fifty.data()), 10u);
    uint8_t probe[2] = {};
    // Bytes 98 and 99 were written before the growth, so the 7 shows that they were carried over
    // into the new buffer.
    EXPECT_EQ(data->Read(98, 2, probe), 2u);
    EXPECT_EQ(probe[1], 7);
    EXPECT_EQ(data->GetSize(), 150u);
    data->Release();

    // Without a buffer the 4 does not count as length: the size starts at 0. The write at 10 then
    // has to grow the data to 13 bytes.
    SingleBlockMemoryFileData* owned = VELMO_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, nullptr, 4, false);
    EXPECT_EQ(owned->GetSize(), 0u);
    EXPECT_EQ(owned->Write(10, 3, "abc"), 3u);
    // Left uninitialised, so the zeros checked below have to come from the read, which fills the
    // gap before offset 10.
    uint8_t gap[13];
    EXPECT_EQ(owned->Read(0, 13, gap), 13u);
    EXPECT_EQ(gap[0], 0);
    EXPECT_EQ(gap[9], 0);
    EXPECT_EQ(gap[10], 'a');
    owned->Release();
}

TEST_F(MemoryFileSystemTest, DeleteAndMove)
{
    // "abcd" and "abc-d" begin like the directory "abc" without lying in it. A delete that
    // compared the prefix without the slash would take them along. In byte order '-' comes before
    // '/', so "abc-d" even sorts between "abc" and "abc/y/z".
    WriteThroughFileSystem("mem:/abc/x", "x");
    WriteThroughFileSystem("mem:/abcd", "d");
    WriteThroughFileSystem("mem:/abc-d", "e");
    EXPECT_FALSE(FileSystemEntry::DeletePath("mem:/abc", false));
    EXPECT_TRUE(FileSystemEntry::DeletePath("mem:/abc/x", false));
    // "abc" was implicit; make it explicit, fill it and delete it whole.
    ASSERT_TRUE(CreateDirectory("mem:/abc"));
    WriteThroughFileSystem("mem:/abc/y/z", "z");
    EXPECT_TRUE(FileSystemEntry::DeletePath("mem:/abc", true));
    EXPECT_FALSE(FileSystemEntry("mem:/abc/y/z").Exists());
    EXPECT_TRUE(FileSystemEntry("mem:/abcd").Exists());
    EXPECT_TRUE(FileSystemEntry("mem:/abc-d").Exists());
    EXPECT_FALSE(FileSystemEntry::DeletePath("mem:/", true)) << "the root stays";

    // A file deleted while open stays readable through the open file.
    FileAccessor open;
    ASSERT_TRUE(open.Open("mem:/abcd", kReadPermission));
    EXPECT_TRUE(FileSystemEntry::DeletePath("mem:/abcd", false));
    char c = 0;
    EXPECT_TRUE(open.Read(1, &c, nullptr));
    EXPECT_EQ(c, 'd');

    FileSystemEntry from("mem:/abc-d");
    FileSystemEntry to("mem:/renamed");
    EXPECT_TRUE(m_Memory->Move(from, to));
    EXPECT_FALSE(from.Exists());
    EXPECT_FALSE(m_Memory->Move(to, to)) << "not onto itself";
    FileSystemEntry dir("mem:/somedir");
    ASSERT_TRUE(dir.CreateDirectory());
    // Nothing exists at the target path since the move above, so the refusal has to come from the
    // source being a directory.
    EXPECT_FALSE(m_Memory->Move(dir, from)) << "directories do not move";
    EXPECT_FALSE(m_Memory->Move(to, dir)) << "nor are they replaced";
}

TEST_F(MemoryFileSystemTest, ListingOrderRecursionAndFilters)
{
    // The files are written without making their directories first, so "a" and "a/b" exist only as
    // parts of paths until the next loop creates them.
    for (const char* path : {"mem:/a/b/c", "mem:/ab", "mem:/a/CVS", "mem:/a/.hidden", "mem:/a/backup~", "mem:/a/X.TMP"})
        WriteThroughFileSystem(path, "x");
    // Only directories with an entry of their own can be listed.
    EXPECT_FALSE(m_Memory->Enumerate(*std::make_unique<FileSystemEntry>("mem:/a"), *std::make_unique<FileEntryInfoArray>(), false, nullptr, 0));
    // "d.tmp" is made as a directory to set it against the file "X.TMP": the temp filter below
    // drops the file and keeps the directory.
    for (const char* path : {"mem:/a", "mem:/a/b", "mem:/a/d.tmp"})
        ASSERT_TRUE(CreateDirectory(path));

    // "mem:/ab" must not appear, as no slash follows the "a", and "a/b/c" is left out because the
    // listing does not recurse.
    std::vector<std::string> direct = List("mem:/a", false);
    // Listed by key: lower case, in byte order.
    EXPECT_EQ(direct, (std::vector<std::string>{"mem:/a/.hidden", "mem:/a/b", "mem:/a/backup~", "mem:/a/cvs", "mem:/a/d.tmp",
                                                "mem:/a/x.tmp"}));
    // Relative requests list bare keys; recursion adds deeper members in key order.
    std::vector<std::string> deep = List("a/b", true);
    EXPECT_EQ(deep, (std::vector<std::string>{"a/b/c"}));

    EXPECT_EQ(List("mem:/a", false, kEnumerateDropDotCvsAndBackup),
              (std::vector<std::string>{"mem:/a/b", "mem:/a/d.tmp", "mem:/a/x.tmp"}));
    EXPECT_EQ(List("mem:/a", false, kEnumerateDropTempFiles | kEnumerateDropDotCvsAndBackup),
              (std::vector<std::string>{"mem:/a/b", "mem:/a/d.tmp"}));
    // Dropping files takes ".hidden" along here, while the listing of a directory on disk keeps it
    // under the same flag.
    EXPECT_EQ(List("mem:/a", false, kEnumerateDropFiles), (std::vector<std::string>{"mem:/a/b", "mem:/a/d.tmp"}));
    // The four are .hidden, backup~, cvs and x.tmp.
    EXPECT_EQ(List("mem:/a", false, kEnumerateDropDirectories).size(), 4u);

    FileEntryInfoArray records;
    FileSystemEntry missing("mem:/nothing");
    EXPECT_FALSE(m_Memory->Enumerate(missing, records, false, nullptr, 0));
}

TEST(RingBufferMemoryFileDataTest, ReleaseBeforeAndAfterTheBlockBoundary)
{
    const uint64_t kBlock = 65536;
    RingBufferMemoryFileData* ring = VELMO_NEW(RingBufferMemoryFileData, kMemFile)(kMemFile, kBlock);
    std::vector<uint8_t> chunk(kBlock * 2 + 100);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = uint8_t(i * 13);
    // Two blocks and 100 bytes are written, so a third block is begun and three are held.
    EXPECT_EQ(ring->Write(0, chunk.size(), chunk.data()), chunk.size());
    EXPECT_EQ(ring->GetHeldBlockCount(), 3u);

    ring->ReleaseBefore(kBlock);
    EXPECT_EQ(ring->GetStartOffset(), 0u) << "a block ending at the offset is kept";
    // The first block covers offsets 0 to 65535 and ends at 65536. One byte further, the offset
    // lies past that end and the block can go.
    ring->ReleaseBefore(kBlock + 1);
    EXPECT_EQ(ring->GetStartOffset(), kBlock);
    EXPECT_EQ(ring->GetSize(), chunk.size()) << "the length counts every byte ever written";

    uint8_t probe[4];
    EXPECT_EQ(ring->Read(10, 4, probe), 0u) << "released bytes are gone";
    std::vector<uint8_t> rest(chunk.size() - kBlock);
    // The request asks for 50 bytes more than remain, and the vector has no room for them, so the
    // read has to stop at the end of the data.
    EXPECT_EQ(ring->Read(kBlock, rest.size() + 50, rest.data()), rest.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), chunk.begin() + kBlock));

    // The released block is recycled for the next append.
    EXPECT_EQ(ring->Write(chunk.size(), kBlock, chunk.data()), kBlock);
    EXPECT_EQ(ring->GetHeldBlockCount(), 3u);
    ring->Release();
}

TEST(RingBufferMemoryFileDataTest, BlockingWriterWaitsForTheReader)
{
    const uint64_t kBlock = 4096;
    RingBufferMemoryFileData* ring = VELMO_NEW(RingBufferMemoryFileData, kMemFile)(kMemFile, kBlock);
    std::vector<uint8_t> block(kBlock, 1);
    for (int i = 0; i < 8; ++i)
        ring->Write(i * kBlock, kBlock, block.data());
    // Switched on after the eight blocks are in, because the buffer is then full: the ninth block
    // has to wait until something is released.
    ring->SetBlockingWrites(true);

    std::atomic<bool> written{false};
    std::atomic<pid_t> writerID{0};
    std::thread writer([&] {
        // The ID is stored before the write, since the thread cannot report anything once it is
        // blocked.
        writerID = CurrentKernelThreadID();
        writerID.notify_one();
        ring->Write(8 * kBlock, kBlock, block.data());
        written = true;
    });
    // Returns as soon as the value is no longer 0, even if the store came before this wait.
    writerID.wait(0);
    // The writer must block instead of writing.
    EXPECT_EQ(kProbedThreadBlocked, WaitUntilThreadBlocks(writerID.load(), [&] { return written.load(); }));
    EXPECT_FALSE(written.load());
    // The extra byte is needed: a block that ends exactly at the offset is kept, so kBlock alone
    // would free nothing and the join would hang.
    ring->ReleaseBefore(kBlock + 1);
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(ring->GetSize(), 9 * kBlock);

    // Still 8 blocks buffered: the next writer waits until blocking is
    // switched off.
    std::thread second([&] { ring->Write(9 * kBlock, kBlock, block.data()); });
    // It does not matter whether the second writer is already waiting or has yet to start. In both
    // cases it has to get through now, or the join would never return.
    ring->SetBlockingWrites(false);
    second.join();
    EXPECT_EQ(ring->GetSize(), 10 * kBlock);
    ring->Release();
}

TEST_F(MemoryFileSystemTest, RingBufferReadThroughAMemoryFile)
{
    RingBufferMemoryFileData* ring = VELMO_NEW(RingBufferMemoryFileData, kMemFile)(kMemFile, 16);
    MemoryFile* reader = VELMO_NEW(MemoryFile, kMemFile)(kMemFile, ring, kReadPermission);
    ring->Release(); // the file keeps it
    // The local pointer stays usable after the Release above because the memory file holds the
    // data. The 40 bytes span three blocks of 16.
    ring->Write(0, 40, std::string(40, 'r').data());
    FileSystemEntry entry = CreateFileAdapterEntry(reader, kMemFile, true);
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(entry, kReadPermission));
    char buffer[64];
    uint64_t read = 0;
    EXPECT_TRUE(accessor.Read(64, buffer, &read));
    EXPECT_EQ(read, 40u);
    // Starts as a non-null value to show that a refused Lock clears the pointer. The multi-block
    // data hands out a copy for such a view, while the ring buffer gives none.
    void* view = reinterpret_cast<void*>(1);
    EXPECT_FALSE(ring->Lock(&view));
    EXPECT_EQ(view, nullptr);
}
