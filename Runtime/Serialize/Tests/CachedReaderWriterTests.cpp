#include <algorithm>
#include <numeric>
#include <string>
#include <unistd.h>

#include "Runtime/Files/AsyncReadManager.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Serialize/CachedReader.h"
#include "Runtime/Serialize/CachedWriter.h"
#include "Runtime/Serialize/FileCacherRead.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    return data;
}

const char* kCorruptMessage = "The file 'none' is corrupted! Remove it and launch velmo again!\n[Position out of bounds!]";
}

// The inline fast path and the one slow path must agree wherever block edges fall.
class CachedReaderBlockSizeTest : public testing::TestWithParam<uint64_t>
{
};

TEST_P(CachedReaderBlockSizeTest, EveryReadKindMatchesTheSourceAcrossBlockEdges)
{
    const uint64_t blockSize = GetParam();
    const std::vector<uint8_t> data = Pattern(301);
    MemoryCacherReadContiguous cache(data.data(), static_cast<int32_t>(data.size()), blockSize);

    // Sequential reads of mixed widths (never more than a block on this road).
    const size_t widths[] = {1, 2, 4, 8, 3, 1, 4, 2, 8, 4, 1, 1, 8};
    CachedReader reader;
    reader.Begin(cache, 0, data.size());
    size_t position = 0;
    for (int round = 0; position + 8 <= data.size(); ++round)
    {
        size_t width = std::min<size_t>(widths[round % std::size(widths)], blockSize);
        uint8_t buffer[8] = {};
        reader.ReadBytes(buffer, width);
        SCOPED_TRACE(testing::Message() << "position " << position << " width " << width);
        ASSERT_EQ(0, std::memcmp(buffer, data.data() + position, width));
        position += width;
        ASSERT_EQ(position, reader.GetPosition());
    }
    EXPECT_FALSE(reader.HasError());

    // Bulk reads of any size from any offset, including whole blocks read uncached.
    for (size_t start : {0, 1, 3, 10, 97})
    {
        for (size_t size : {1, 5, 64, 150, 200})
        {
            if (start + size > data.size())
                continue;
            reader.SetPosition(start);
            std::vector<uint8_t> buffer(size);
            reader.Read(buffer.data(), size);
            SCOPED_TRACE(testing::Message() << "bulk " << start << "+" << size);
            ASSERT_EQ(0, std::memcmp(buffer.data(), data.data() + start, size));
            ASSERT_EQ(start + size, reader.GetPosition());
        }
    }

    // Positioned reads anywhere, forwards and backwards.
    for (uint64_t at : {290, 0, 13, 150, 7, 297})
    {
        uint32_t value = 0;
        reader.ReadUInt32At(value, at);
        uint32_t expected;
        std::memcpy(&expected, data.data() + at, 4);
        EXPECT_EQ(expected, value) << "at " << at;
    }

    const uint64_t skip = std::min<uint64_t>(blockSize * 2 + 1, 201);
    reader.SetPosition(5);
    reader.Skip(skip);
    reader.AlignTo4();
    const uint64_t expected = (5 + skip + 3) / 4 * 4;
    EXPECT_EQ(expected, reader.GetPosition());
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(expected, reader.Finish());
}

INSTANTIATE_TEST_SUITE_P(TinyAndRealBlocks, CachedReaderBlockSizeTest, testing::Values(4, 8, 12, 20, 256, 7168));

TEST(CachedReader, ReadAcrossABlockEdgeLeavesOnlyTheSecondBlockLocked)
{
    const std::vector<uint8_t> data = Pattern(32);
    CountingReadCache cache(data, 8);
    CachedReader reader;
    reader.Begin(cache, 0, data.size());
    reader.Skip(6);
    uint32_t value = 0;
    reader.Read(value);
    uint32_t expected;
    std::memcpy(&expected, data.data() + 6, 4);
    EXPECT_EQ(expected, value);
    EXPECT_EQ(std::vector<int32_t>{1}, cache.locked);

    // A read that ends exactly at the window end stays inline: no new lock.
    size_t calls = cache.lockCalls.size();
    uint16_t tail = 0;
    reader.Read(tail); // bytes 10..11
    reader.Skip(2);
    reader.Read(tail); // bytes 14..15, ending at the window end
    EXPECT_EQ(calls, cache.lockCalls.size());
    reader.Finish();
    EXPECT_TRUE(cache.locked.empty());
}

TEST(CachedReader, BulkReadGoesUncachedForWholeBlocksAndKeepsThePosition)
{
    const std::vector<uint8_t> data = Pattern(200);
    CountingReadCache cache(data, 16);
    CachedReader reader;
    reader.Begin(cache, 0, data.size());
    reader.Skip(10);
    std::vector<uint8_t> buffer(48);
    reader.Read(buffer.data(), buffer.size());
    EXPECT_EQ(0, std::memcmp(buffer.data(), data.data() + 10, 48));
    // 6 bytes slow, 2 blocks uncached, 10 bytes slow.
    ASSERT_EQ(1u, cache.uncached.size());
    EXPECT_EQ(16u, cache.uncached[0].first);
    EXPECT_EQ(32u, cache.uncached[0].second);
    EXPECT_EQ(58u, reader.Finish());
}

TEST(CachedReader, ReadPastTheRangeLogsZeroFillsAndKeepsTheWindow)
{
    SerializeLogCapture log;
    const std::vector<uint8_t> data = Pattern(20);
    MemoryCacherReadContiguous cache(data.data(), static_cast<int32_t>(data.size()), 256);
    CachedReader reader;
    reader.Begin(cache, 0, 10);
    uint64_t first = 0;
    reader.Read(first);
    uint32_t past = 0xFFFFFFFF;
    reader.Read(past);
    EXPECT_EQ(0u, past);
    EXPECT_TRUE(reader.HasError());
    ASSERT_EQ(1u, log.Count(kCorruptMessage));

    // The cursor did not move: the rest of the window still reads real bytes.
    uint16_t inside = 0;
    reader.Read(inside);
    uint16_t expected;
    std::memcpy(&expected, data.data() + 8, 2);
    EXPECT_EQ(expected, inside);
    EXPECT_EQ(10u, reader.Finish());
}

TEST(CachedReader, ReadBeforeTheRangeOrOnAnUnbegunReaderGivesZeros)
{
    SerializeLogCapture log;
    const std::vector<uint8_t> data = Pattern(64);
    MemoryCacherReadContiguous cache(data.data(), static_cast<int32_t>(data.size()), 16);
    CachedReader reader;
    reader.Begin(cache, 20, 20);
    uint32_t value = 7;
    reader.ReadUInt32At(value, 4);
    EXPECT_EQ(0u, value);
    EXPECT_TRUE(reader.HasError());
    EXPECT_TRUE(log.Contains("[Position out of bounds!]"));

    CachedReader unbegun;
    uint64_t nothing = 5;
    unbegun.Read(nothing);
    EXPECT_EQ(0u, nothing);
    EXPECT_TRUE(unbegun.HasError());
}

namespace
{
// Reads [position, position + size) in pieces of 1 to 4 bytes as the next
// range of a kept reader and answers the bytes.
std::vector<uint8_t> ReadNext(CachedReader& reader, CacheReaderBase& cache, uint64_t position, uint64_t size,
                              bool* error = nullptr)
{
    reader.BeginNext(cache, position, size);
    std::vector<uint8_t> out(size);
    for (size_t at = 0; at < size;)
    {
        const size_t piece = std::min<size_t>(1 + at % 4, size - at);
        reader.ReadBytes(out.data() + at, piece);
        at += piece;
    }
    EXPECT_EQ(position + size, reader.FinishKeepingBlock());
    if (error != nullptr)
        *error = reader.HasError();
    return out;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& data, uint64_t position, uint64_t size)
{
    return std::vector<uint8_t>(data.begin() + static_cast<long>(position), data.begin() + static_cast<long>(position + size));
}
}

// Ranges read one after another by a kept reader lock each block once, keep
// exactly one block locked between them and read the right bytes wherever
// they start and end.
TEST(CachedReaderKeptAcrossRanges, LocksEachBlockOnce)
{
    const std::vector<uint8_t> data = Pattern(64);
    CountingReadCache cache(data, 16);
    CachedReader reader;
    struct Case
    {
        uint64_t position;
        uint64_t size;
        std::vector<int32_t> newLocks;
        int32_t kept;
    };
    const Case cases[] = {
        {0, 6, {0}, 0},
        {6, 4, {}, 0},          // same block: no lock
        {10, 10, {1}, 1},       // runs into block 1, which is kept
        {20, 5, {}, 1},
        {25, 7, {}, 1},         // ends exactly at block 1's end: no look past it
        {40, 4, {2}, 2},
        {2, 3, {0}, 0},         // backwards: block 2 unlocked, 0 locked again
        {48, 16, {3}, 3},       // to the end of the data
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "range " << c.position << "+" << c.size);
        const size_t before = cache.lockCalls.size();
        EXPECT_EQ(Slice(data, c.position, c.size), ReadNext(reader, cache, c.position, c.size));
        EXPECT_EQ(c.newLocks, std::vector<int32_t>(cache.lockCalls.begin() + static_cast<long>(before), cache.lockCalls.end()));
        EXPECT_EQ(std::vector<int32_t>{c.kept}, cache.locked);
    }
    reader.ReleaseBlock();
    EXPECT_TRUE(cache.locked.empty());
    // Released, the next range locks its block again.
    EXPECT_EQ(Slice(data, 50, 4), ReadNext(reader, cache, 50, 4));
    EXPECT_EQ(3, cache.lockCalls.back());
    reader.Finish();
    EXPECT_TRUE(cache.locked.empty());
}

// A range begun in the kept block still ends at its own end: reading past it
// fails as it does for a fresh reader, and the next range reads normally with
// its error flag clear.
TEST(CachedReaderKeptAcrossRanges, EachRangeEndsAtItsOwnEndAndFailsAlone)
{
    SerializeLogCapture log;
    const std::vector<uint8_t> data = Pattern(48);
    CountingReadCache cache(data, 256);
    CachedReader reader;
    EXPECT_EQ(Slice(data, 0, 8), ReadNext(reader, cache, 0, 8));

    reader.BeginNext(cache, 8, 8);
    uint64_t inside = 0;
    reader.Read(inside);
    uint32_t past = 0xFFFFFFFF;
    reader.Read(past);
    EXPECT_EQ(0u, past) << "the next range's bytes were read";
    EXPECT_TRUE(reader.HasError());
    EXPECT_EQ(1u, log.Count("The file 'counting' is corrupted! Remove it and launch velmo again!\n[Position out of bounds!]"));
    EXPECT_EQ(16u, reader.FinishKeepingBlock());

    bool error = true;
    EXPECT_EQ(Slice(data, 16, 20), ReadNext(reader, cache, 16, 20, &error));
    EXPECT_FALSE(error) << "a failed range leaves the next one alone";
    EXPECT_EQ((std::vector<int32_t>{0}), cache.lockCalls);
    EXPECT_EQ(1u, log.Messages().size());
}

// Two caches read in turn: a reader kept for each keeps its block; one reader
// moved between them unlocks the block of the cache it leaves.
TEST(CachedReaderKeptAcrossRanges, CachesReadInTurnKeepTheirOwnBlocks)
{
    const std::vector<uint8_t> dataA = Pattern(64);
    std::vector<uint8_t> dataB = Pattern(64);
    std::reverse(dataB.begin(), dataB.end());
    CountingReadCache a(dataA, 16);
    CountingReadCache b(dataB, 16);
    CachedReader readerA;
    CachedReader readerB;
    for (uint64_t at = 0; at + 6 <= 64; at += 6)
    {
        EXPECT_EQ(Slice(dataA, at, 6), ReadNext(readerA, a, at, 6));
        EXPECT_EQ(Slice(dataB, at, 6), ReadNext(readerB, b, at, 6));
    }
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), a.lockCalls);
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), b.lockCalls);
    EXPECT_EQ(std::vector<int32_t>{3}, a.locked);
    readerA.ReleaseBlock();
    readerB.ReleaseBlock();

    CachedReader shared;
    EXPECT_EQ(Slice(dataA, 20, 4), ReadNext(shared, a, 20, 4));
    EXPECT_EQ(Slice(dataB, 20, 4), ReadNext(shared, b, 20, 4));
    EXPECT_TRUE(a.locked.empty());
    EXPECT_EQ(std::vector<int32_t>{1}, b.locked);
    EXPECT_EQ(Slice(dataA, 24, 4), ReadNext(shared, a, 24, 4));
    EXPECT_TRUE(b.locked.empty());
    shared.ReleaseBlock();
    EXPECT_TRUE(a.locked.empty());
}

TEST(CachedWriter, AWriteThatFillsTheBlockMovesToTheNextOne)
{
    TestWriteCache cache(8);
    CachedWriter writer;
    writer.Begin(cache);
    uint32_t a = 0x11223344;
    writer.Write(a);
    EXPECT_EQ(1, cache.locks);
    writer.Write(a); // ends exactly at the block end: slow path, next block locked
    EXPECT_EQ(2, cache.locks);
    EXPECT_EQ(8u, writer.GetPosition());
    writer.WriteUInt8(0x55);
    writer.AlignTo4();
    EXPECT_EQ(12u, writer.GetPosition());
    EXPECT_TRUE(writer.Finish());
    std::vector<uint8_t> expected = {0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11, 0x55, 0, 0, 0};
    EXPECT_EQ(expected, cache.Bytes());
}

TEST(CachedWriter, BlockMemoryWriterIsReadBackInPlace)
{
    BlockMemoryCacheWriter blocks(kMemTempAlloc);
    EXPECT_EQ(core_string("MemoryStream"), blocks.GetPath());
    CachedWriter writer;
    writer.Begin(blocks);
    std::vector<uint8_t> data = Pattern(1000);
    for (size_t i = 0; i < data.size();)
    {
        size_t piece = std::min<size_t>(1 + i % 9, data.size() - i);
        writer.Write(data.data() + i, piece);
        i += piece;
    }
    EXPECT_TRUE(writer.Finish());
    EXPECT_EQ(1000u, blocks.GetLength());

    MemoryCacherReadBlocks reader(blocks.GetBlocks(), 1000, 256);
    CachedReader cursor;
    cursor.Begin(reader, 0, 1000);
    std::vector<uint8_t> back(1000);
    cursor.Read(back.data(), back.size());
    EXPECT_EQ(data, back);
    EXPECT_FALSE(cursor.HasError());
}

TEST(CacheInterfaces, AddressOfMemoryIsRefusedWithAMessage)
{
    SerializeLogCapture log;
    BlockMemoryCacheWriter blocks(kMemTempAlloc);
    EXPECT_EQ(nullptr, blocks.GetAddressOfMemory());
    EXPECT_TRUE(log.Contains("GetAddressOfMemory called on CacheWriterBase which does not support it"));
}

class FileCacherReadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        CreateAsyncReadManager();
        // Tests run in parallel processes: each needs a file of its own.
        m_Path = testing::TempDir() + "file_cacher_read_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                 std::to_string(getpid()) + ".bin";
        m_Data = Pattern(40);
        ASSERT_TRUE(WriteBytesToFile(m_Data.data(), m_Data.size(), m_Path.c_str()));
    }
    void TearDown() override
    {
        DeleteFileOrDirectory(m_Path.c_str());
        DestroyAsyncReadManager();
        DestroyFileSystem();
    }
    std::string m_Path;
    std::vector<uint8_t> m_Data;
};

TEST_F(FileCacherReadTest, ReadsAheadIntoTheOtherSlot)
{
    FileCacherRead cache(m_Path.c_str(), 16);
    EXPECT_EQ(40u, cache.GetLength());
    uint8_t* begin;
    uint8_t* end;
    cache.LockBlock(0, &begin, &end);
    EXPECT_EQ(0, cache.GetSlotBlock(1));
    EXPECT_EQ(1, cache.GetSlotBlock(0)) << "block 1 is read ahead into slot 0";
    EXPECT_EQ(0, std::memcmp(begin, m_Data.data(), 16));
    cache.UnlockBlock(0);
    cache.LockBlock(1, &begin, &end);
    EXPECT_EQ(1, cache.GetSlotBlock(0));
    EXPECT_EQ(2, cache.GetSlotBlock(1));
    EXPECT_EQ(0, std::memcmp(begin, m_Data.data() + 16, 16));
    cache.UnlockBlock(1);

    // The last block is short; a block past the end is empty.
    cache.LockBlock(2, &begin, &end);
    EXPECT_EQ(8, end - begin);
    EXPECT_EQ(0, std::memcmp(begin, m_Data.data() + 32, 8));
    cache.UnlockBlock(2);
    cache.LockBlock(3, &begin, &end);
    EXPECT_EQ(begin, end);
    cache.UnlockBlock(3);
}

// Readers that hold blocks at once (a file's kept block, a read nested in
// another): a held block is read over neither by the choice of a slot nor by
// the read-ahead; a block every slot holds makes another slot; a block held
// twice stays held until both let go.
TEST_F(FileCacherReadTest, HeldBlocksAreNeverReadOver)
{
    FileCacherRead cache(m_Path.c_str(), 8); // five blocks
    auto expectBlock = [&](const uint8_t* begin, const uint8_t* end, int32_t block) {
        ASSERT_EQ(8, end - begin) << "block " << block;
        EXPECT_EQ(0, std::memcmp(begin, m_Data.data() + 8 * block, 8)) << "block " << block;
    };
    uint8_t* heldBegin;
    uint8_t* heldEnd;
    cache.LockBlock(0, &heldBegin, &heldEnd);
    for (int32_t block = 1; block < 5; ++block)
    {
        SCOPED_TRACE(block);
        uint8_t* begin;
        uint8_t* end;
        cache.LockBlock(block, &begin, &end);
        expectBlock(begin, end, block);
        expectBlock(heldBegin, heldEnd, 0);
        cache.UnlockBlock(block);
    }

    uint8_t* second[2];
    uint8_t* third[2];
    cache.LockBlock(2, &second[0], &second[1]);
    cache.LockBlock(4, &third[0], &third[1]);
    EXPECT_EQ(3, cache.GetSlotCount());
    uint8_t* again[2];
    cache.LockBlock(2, &again[0], &again[1]);
    EXPECT_EQ(second[0], again[0]) << "one slot for a block held twice";
    cache.UnlockBlock(2);
    uint8_t* fourth[2];
    cache.LockBlock(3, &fourth[0], &fourth[1]);
    EXPECT_EQ(4, cache.GetSlotCount());
    expectBlock(heldBegin, heldEnd, 0);
    expectBlock(second[0], second[1], 2);
    expectBlock(third[0], third[1], 4);
    expectBlock(fourth[0], fourth[1], 3);
    for (int32_t block : {0, 2, 3, 4})
        cache.UnlockBlock(block);

    // Nothing held: the slots serve any block again, and no more are made.
    for (int32_t block = 4; block >= 0; --block)
    {
        uint8_t* begin;
        uint8_t* end;
        cache.LockBlock(block, &begin, &end);
        expectBlock(begin, end, block);
        cache.UnlockBlock(block);
    }
    EXPECT_EQ(4, cache.GetSlotCount());
}

TEST_F(FileCacherReadTest, CachedReaderReadsTheWholeFile)
{
    FileCacherRead cache(m_Path.c_str(), 8);
    CachedReader reader;
    reader.Begin(cache, 0, cache.GetLength());
    std::vector<uint8_t> back(40);
    reader.Read(back.data(), 3);
    reader.Read(back.data() + 3, 37);
    EXPECT_EQ(m_Data, back);
    EXPECT_EQ(40u, reader.Finish());
    EXPECT_FALSE(reader.HasError());
}
