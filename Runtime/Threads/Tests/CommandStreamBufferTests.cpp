/*
 * Checks the command stream in its growable, read-only and threaded ring modes, first for exact
 * layout and sizes, then with a writer and a reader thread. A writer asks for a region, fills it
 * and submits it; a reader asks for the same region and releases it. Both sides must request the
 * same sizes and alignments in the same order, because each works out padding and wrap points for
 * itself. The wait callbacks count blocking in file-level counters, which a test resets before use
 * and polls to learn that the other side is really waiting. A lost hand-over shows up as a hang,
 * not as a failed check.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Threads/CommandStreamBuffer.h"

namespace
{
// Copies the word out, so the offset need not be aligned for a uint32_t.
uint32_t WordAt(const CommandStreamBuffer& stream, uint32_t offset)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(stream.GetBuffer()) + offset, 4);
    return word;
}

// The bytes depend on size and seed alone, so a reader thread can rebuild what it should receive
// without sharing data with the writer.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes)
    {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        byte = (uint8_t)(state >> 24);
    }
    return bytes;
}
}

TEST(CommandStreamBuffer, ChunkedWriteLayout)
{
    CommandStreamBuffer stream(CommandStreamBuffer::kModeGrowable, 0);
    std::vector<uint8_t> payload = Pattern(10000, 1);
    ASSERT_TRUE(stream.WriteChunked(payload.data(), 10000, 4, 4096));

    const uint8_t* bytes = static_cast<const uint8_t*>(stream.GetBuffer());
    // The layout is the total size, then each chunk followed by the marker word 1234. Chunks start
    // at 4, 4104 and 8204; the last holds 10000 - 8192 = 1808 bytes, its marker is at 10012, and
    // the stream ends at 10016.
    EXPECT_EQ(10000u, WordAt(stream, 0));
    EXPECT_EQ(0, std::memcmp(bytes + 4, payload.data(), 4096));
    EXPECT_EQ(1234u, WordAt(stream, 4 + 4096));
    EXPECT_EQ(0, std::memcmp(bytes + 4104, payload.data() + 4096, 4096));
    EXPECT_EQ(1234u, WordAt(stream, 4104 + 4096));
    EXPECT_EQ(0, std::memcmp(bytes + 8204, payload.data() + 8192, 1808));
    EXPECT_EQ(1234u, WordAt(stream, 8204 + 1808));
    EXPECT_EQ(8204u + 1808 + 4, stream.GetWrittenSize());
}

TEST(CommandStreamBuffer, ChunkedReadRoundTripsOverReadOnlyMemory)
{
    struct Case
    {
        uint32_t size, alignment, chunk;
    } cases[] = {{10000, 4, 4096}, {10000, 16, 4096}, {1, 4, 4096}, {0, 4, 64}, {999, 8, 100}, {4096, 4, 4096}};
    // The cases cover a partial last chunk (10000 is two chunks and 1808 bytes), a payload smaller
    // than a chunk, an empty one, a chunk size that is no multiple of the alignment (999 is nine
    // times 100 and 99), and exactly one full chunk.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, alignment " << c.alignment << ", chunk " << c.chunk);
        CommandStreamBuffer writer(CommandStreamBuffer::kModeGrowable, 0);
        std::vector<uint8_t> payload = Pattern(c.size, c.size);
        // The leading word keeps the chunked data from starting at offset 0, so its alignment has
        // to be worked out from a position already in use.
        ASSERT_TRUE(writer.WriteValueType<uint32_t>(0xABCD));
        ASSERT_TRUE(writer.WriteChunked(payload.data(), c.size, c.alignment, c.chunk));
        ASSERT_TRUE(writer.WriteChunked(payload.data(), c.size, c.alignment, c.chunk));
        ASSERT_TRUE(writer.WriteValueType<uint64_t>(0x1122334455667788ull));
        writer.SubmitWrite();

        CommandStreamBuffer reader;
        // The reader works directly on the writer's memory, so the writer must stay alive and must
        // not grow its buffer while the reader is in use.
        reader.CreateReadOnly(writer.GetBuffer(), writer.GetWrittenSize());
        EXPECT_EQ(0xABCDu, reader.ReadValueType<uint32_t>());
        std::vector<uint8_t> copy(c.size, 0);
        ASSERT_TRUE(reader.ReadChunked(copy.data(), c.size, c.alignment, c.chunk));
        EXPECT_EQ(payload, copy);
        ASSERT_TRUE(reader.ReadChunked(nullptr, c.size, c.alignment, c.chunk)); // skipped
        // The second copy was skipped with a null destination. This value reads correctly only if
        // skipping advanced as far as copying would have.
        EXPECT_EQ(0x1122334455667788ull, reader.ReadValueType<uint64_t>());
        EXPECT_EQ(writer.GetWrittenSize(), reader.GetReadPosition());
    }
}

TEST(CommandStreamBuffer, GrowableModeGrowsByTheLargerOfRegionAndMinimum)
{
    CommandStreamBuffer stream(CommandStreamBuffer::kModeGrowable, 0);
    EXPECT_EQ(0u, stream.GetBufferSize());
    ASSERT_NE(nullptr, stream.GetWriteDataPointer(12, 4));
    EXPECT_EQ(8192u, stream.GetBufferSize());
    EXPECT_EQ(12u, stream.GetWrittenSize());
    // 12 + 20000 bytes do not fit in 8192. The buffer grows by the region's 20000, which is more
    // than the minimum step, to 28192.
    ASSERT_NE(nullptr, stream.GetWriteDataPointer(20000, 4));
    EXPECT_EQ(8192u + 20000, stream.GetBufferSize());
    EXPECT_EQ(20012u, stream.GetWrittenSize());

    // An aligned start beyond the old end still gets a region that fits.
    CommandStreamBuffer aligned(CommandStreamBuffer::kModeGrowable, 100);
    ASSERT_NE(nullptr, aligned.GetWriteDataPointer(96, 4));
    // 96 bytes are in use, so alignment 64 moves the start to 128, past the 100-byte buffer. The
    // region ends at 10128; growing by 10000 alone would reach 10100 and leave it 28 bytes short.
    uint8_t* region = static_cast<uint8_t*>(aligned.GetWriteDataPointer(10000, 64));
    ASSERT_NE(nullptr, region);
    EXPECT_EQ(0u, (region - static_cast<uint8_t*>(aligned.GetBuffer())) % 64);
    EXPECT_LE(aligned.GetWrittenSize(), aligned.GetBufferSize());
    std::memset(region, 0x5A, 10000);

    // Resetting rewinds the stream but keeps the grown buffer for reuse.
    stream.ResetGrowable();
    EXPECT_EQ(0u, stream.GetWrittenSize());
    EXPECT_EQ(8192u + 20000, stream.GetBufferSize());
}

TEST(CommandStreamBuffer, WrittenAndHalfSizes)
{
    CommandStreamBuffer ring(CommandStreamBuffer::kModeThreaded, 1 << 20);
    // A ring reports its whole size as written, whatever the write position is; the value written
    // below does not change it.
    EXPECT_EQ(1u << 20, ring.GetWrittenSize());
    EXPECT_EQ(1u << 19, ring.GetHalfSize());
    ring.WriteValueType<uint32_t>(7);
    EXPECT_EQ(1u << 20, ring.GetWrittenSize());
    ring.Destroy();
    // A destroyed stream falls back to read-only mode with no buffer.
    EXPECT_EQ(CommandStreamBuffer::kModeReadOnly, ring.GetMode());
    EXPECT_EQ(nullptr, ring.GetBuffer());
}

TEST(CommandStreamBuffer, ReadOnlyStreamReadsAtOnceAndRefusesToReadPastItsEnd)
{
    uint32_t words[16];
    for (uint32_t i = 0; i < 16; ++i)
        words[i] = i * 3;
    CommandStreamBuffer stream;
    stream.CreateReadOnly(words, sizeof(words));
    // Takes all 64 bytes in one region and gets the caller's own pointer back, so nothing was
    // copied. The stream is now exactly at its end.
    const void* all = stream.GetReadDataPointer(64, 4);
    ASSERT_EQ(static_cast<const void*>(words), all);

    LogCapture capture;
    EXPECT_EQ(nullptr, stream.GetReadDataPointer(4, 4));
    // A refused read yields 0 instead of an indeterminate value and logs its own message, which
    // makes two with the call above.
    EXPECT_EQ(0u, stream.ReadValueType<uint32_t>());
    EXPECT_EQ(2u, capture.CountContaining("past the end"));
    EXPECT_FALSE(stream.WriteValueType<uint32_t>(1));
    EXPECT_EQ(1u, capture.CountContaining("read-only"));
}

TEST(CommandStreamBuffer, RegionLargerThanTheRingIsRefusedNotWaitedFor)
{
    CommandStreamBuffer stream(CommandStreamBuffer::kModeThreaded, 4096);
    LogCapture capture;
    // No second thread exists here, so a call that waited for space or data would never return.
    // The reader's 4100 bytes exceed the ring by a single word.
    EXPECT_EQ(nullptr, stream.GetWriteDataPointer(8192, 4));
    EXPECT_EQ(nullptr, stream.GetReadDataPointer(4100, 4));
    EXPECT_EQ(2u, capture.CountContaining("can never fit a ring of 4096 bytes"));
    // A refused request leaves the position where it was, so the stream can still be used.
    EXPECT_EQ(0u, stream.GetWritePosition());

    // A chunk size of 0 could not move the payload forward, so both directions refuse it and log.
    EXPECT_FALSE(stream.WriteChunked("x", 1, 4, 0));
    EXPECT_FALSE(stream.ReadChunked(nullptr, 1, 4, 0));
    EXPECT_EQ(2u, capture.CountContaining("nothing transferred"));
}

// A chunk size larger than the ring would hang the writer; both sides cut it
// to the ring the same way, so the payload still passes.
TEST(CommandStreamBuffer, OversizedChunksAreCutToTheRing)
{
    const uint32_t kRing = 4096;
    const uint32_t kPayload = 50000;
    CommandStreamBuffer stream(CommandStreamBuffer::kModeThreaded, kRing);
    std::vector<uint8_t> payload = Pattern(kPayload, 3);
    std::vector<uint8_t> received(kPayload, 0);
    bool readOk = false;
    std::thread reader([&] {
        // The payload is about twelve times the ring, so both chunked calls have to hand over data
        // and space while they run. The requested chunk of 1 MiB is far above the 4096 bytes
        // available.
        readOk = stream.ReadChunked(received.data(), kPayload, 16, 1 << 20);
        // This value arrives intact only if both sides cut the chunks alike and ended at the same
        // position.
        readOk = readOk && stream.ReadValueType<uint32_t>() == 77;
        stream.ReleaseRead();
    });
    EXPECT_TRUE(stream.WriteChunked(payload.data(), kPayload, 16, 1 << 20));
    EXPECT_TRUE(stream.WriteValueType<uint32_t>(77));
    stream.SubmitWrite();
    // The join orders the reader's writes before the checks, which is why readOk and received need
    // no atomics.
    reader.join();
    EXPECT_TRUE(readOk);
    EXPECT_EQ(payload, received);
}

namespace
{
// The callbacks are plain functions without a context argument, so their counts have to live at
// file level.
std::atomic<int> g_WriterBlocks{0};
std::atomic<int> g_ReaderBlocks{0};
std::atomic<int> g_Polls{0};

void OnWriterWait(bool waiting)
{
    // Counts the start of a wait; the call with false is ignored.
    if (waiting)
        g_WriterBlocks.fetch_add(1);
}

void OnReaderWait(bool waiting)
{
    if (waiting)
        g_ReaderBlocks.fetch_add(1);
}

// Answering true tells the reader to go on spinning instead of blocking.
bool KeepPolling()
{
    g_Polls.fetch_add(1);
    return true;
}
}

TEST(CommandStreamBuffer, SecondLapWaitsForTheReaderAndBothSidesWrapAtTheSamePoint)
{
    const uint32_t kRing = 1 << 20;
    // Two regions of 614,400 bytes exceed the ring's 1,048,576. The second cannot follow the
    // first, so it must start at offset 0, where the first still lies until it is released.
    const uint32_t kRegion = 600 * 1024;
    CommandStreamBuffer stream(CommandStreamBuffer::kModeThreaded, kRing);
    g_WriterBlocks = 0;
    stream.writerWaitCallback = &OnWriterWait;

    uint8_t* first = static_cast<uint8_t*>(stream.GetWriteDataPointer(kRegion, 4));
    ASSERT_EQ(stream.GetBuffer(), first);
    std::memset(first, 1, kRegion);
    stream.SubmitWrite();

    std::atomic<bool> secondWritten{false};
    uint8_t* second = nullptr;
    std::thread writer([&] {
        second = static_cast<uint8_t*>(stream.GetWriteDataPointer(kRegion, 4));
        if (second != nullptr)
            std::memset(second, 2, kRegion);
        secondWritten = true;
        stream.SubmitWrite();
    });
    // Going on only after the writer has reported a wait makes the next check meaningful: the
    // writer is in its request and cannot finish until the first region is released.
    while (g_WriterBlocks.load() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(secondWritten.load());

    const uint8_t* read1 = static_cast<const uint8_t*>(stream.GetReadDataPointer(kRegion, 4));
    ASSERT_EQ(stream.GetBuffer(), read1);
    EXPECT_EQ(1, read1[0]);
    EXPECT_EQ(1, read1[kRegion - 1]);
    stream.ReleaseRead();

    // The reader has to skip the same unused 434,176 bytes at the end of the ring as the writer
    // did, or it would look for the second region in the wrong place.
    const uint8_t* read2 = static_cast<const uint8_t*>(stream.GetReadDataPointer(kRegion, 4));
    writer.join();
    EXPECT_TRUE(secondWritten.load());
    EXPECT_EQ(stream.GetBuffer(), second); // the second region wrapped to offset 0
    ASSERT_EQ(stream.GetBuffer(), read2);
    EXPECT_EQ(2, read2[0]);
    EXPECT_EQ(2, read2[kRegion - 1]);
    stream.ReleaseRead();
    EXPECT_GT(stream.GetWriterWaitTime(), 0.0);
}

TEST(CommandStreamBuffer, ReaderBlocksUntilSubmittedUnlessThePollKeepsItSpinning)
{
    {
        CommandStreamBuffer stream(CommandStreamBuffer::kModeThreaded, 4096);
        g_ReaderBlocks = 0;
        stream.readerWaitCallback = &OnReaderWait;
        uint32_t value = 0;
        std::thread reader([&] {
            value = stream.ReadValueType<uint32_t>();
            stream.ReleaseRead();
        });
        // Nothing is written until the reader has blocked, so the submit has to wake a sleeping
        // reader and not merely meet one that is still spinning.
        while (g_ReaderBlocks.load() == 0)
            std::this_thread::yield();
        stream.WriteValueType<uint32_t>(42);
        stream.SubmitWrite();
        reader.join();
        EXPECT_EQ(42u, value);
        // A single wait: the submitted value satisfies it, and the reader asks for nothing more.
        EXPECT_EQ(1, g_ReaderBlocks.load());
    }
    {
        CommandStreamBuffer stream(CommandStreamBuffer::kModeThreaded, 4096);
        g_ReaderBlocks = 0;
        g_Polls = 0;
        stream.readerWaitCallback = &OnReaderWait;
        stream.readerPollCallback = &KeepPolling;
        uint32_t value = 0;
        std::thread reader([&] {
            value = stream.ReadValueType<uint32_t>();
            stream.ReleaseRead();
        });
        // Well past the spin budget of 10,000 rounds without blocking.
        while (g_Polls.load() < 3 * (int)CommandStreamBuffer::kDefaultSpinCount)
            std::this_thread::yield();
        stream.WriteValueType<uint32_t>(43);
        stream.SubmitWrite();
        reader.join();
        EXPECT_EQ(43u, value);
        // The value arrived through polling alone, although the reader spun for at least three
        // times the default budget.
        EXPECT_EQ(0, g_ReaderBlocks.load());
    }
}

// A writer that submits rarely fills the ring with bytes the reader cannot
// see yet; when it must wait for space it publishes them, so the reader can
// consume and free the ring (else both sides wait for each other).
TEST(CommandStreamBuffer, WriterWaitingForSpacePublishesWhatItWrote)
{
    CommandStreamBuffer stream(CommandStreamBuffer::kModeThreaded, 4096);
    // 768 values, 256 to a lap.
    const uint32_t kValues = 3 * 4096 / 16; // three laps of 16-byte values
    std::atomic<uint32_t> read{0};
    std::atomic<bool> intact{true};
    std::thread reader([&] {
        for (uint32_t i = 0; i < kValues; ++i)
        {
            const uint32_t* value = static_cast<const uint32_t*>(stream.GetReadDataPointer(16, 16));
            // The first word and its complement in the last one reveal a region that is stale or
            // only partly written.
            if (value == nullptr || value[0] != i || value[3] != ~i)
                intact = false;
            stream.ReleaseRead();
            read = i + 1;
        }
    });
    for (uint32_t i = 0; i < kValues; ++i)
    {
        const uint32_t value[4] = {i, 0, 0, ~i};
        ASSERT_TRUE(stream.WriteValueType(value, 16));
    }
    // Only now a submit: the laps before it went through on the writer's waits.
    EXPECT_GT(read.load(), kValues / 2);
    stream.SubmitWrite();
    reader.join();
    EXPECT_EQ(read.load(), kValues);
    EXPECT_TRUE(intact.load());
}

// Space marked with ReleaseReadLater reaches the writer no later than the
// reader's next wait for data. Here the writer needs the last, unpublished
// 200 bytes of the lap for its next region: kept back, both sides would
// wait for ever (the test then hangs until its timeout).
TEST(CommandStreamBuffer, SpaceReleasedLaterIsHandedBackBeforeTheReaderWaits)
{
    CommandStreamBuffer stream(CommandStreamBuffer::kModeThreaded, 4096);
    g_ReaderBlocks = 0;
    stream.readerWaitCallback = &OnReaderWait;
    // The first two regions end at 3800, and the remaining 296 bytes cannot hold 3700, so the
    // third wraps to 0. It fits below 3800 but not below 3600, the position known to the writer if
    // the 200 bytes were held back.
    const std::vector<uint8_t> a = Pattern(3600, 1), b = Pattern(200, 2), c = Pattern(3700, 3);
    bool intact = true;
    std::thread reader([&] {
        for (const std::vector<uint8_t>* expected : {&a, &b, &c})
        {
            const void* region = stream.GetReadDataPointer(uint32_t(expected->size()), 4);
            intact = intact && region != nullptr && std::memcmp(region, expected->data(), expected->size()) == 0;
            stream.ReleaseReadLater(); // 3600 bytes pass the eighth of the ring at once, 200 do not
        }
    });
    for (const std::vector<uint8_t>* bytes : {&a, &b})
    {
        void* region = stream.GetWriteDataPointer(uint32_t(bytes->size()), 4);
        ASSERT_NE(nullptr, region);
        std::memcpy(region, bytes->data(), bytes->size());
        stream.SubmitWrite();
    }
    while (g_ReaderBlocks.load() == 0) // the reader waits for the third region
        std::this_thread::yield();
    // Wraps to offset 0; fits only below the 3,800 bytes read so far.
    void* region = stream.GetWriteDataPointer(uint32_t(c.size()), 4);
    ASSERT_NE(nullptr, region);
    std::memcpy(region, c.data(), c.size());
    stream.SubmitWrite();
    reader.join();
    EXPECT_TRUE(intact);
}

long MinorFaultsOfThisThread()
{
    rusage usage = {};
    // Counts the calling thread alone, so page faults of other threads do not disturb the
    // comparison.
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The writer's first lap through a new ring finds its pages already there.
TEST(CommandStreamBuffer, FirstLapOfANewRingDoesNotFaultItsPagesIn)
{
    const uint32_t kRing = 4 << 20;
    CommandStreamBuffer stream(CommandStreamBuffer::kModeThreaded, kRing);
    // Read after the constructor, so the faults taken while setting up the ring are not counted.
    const long before = MinorFaultsOfThisThread();
    // Fills the ring exactly once, 1,024 regions of 4096 bytes. No reader exists, so one more
    // region would wait without end.
    for (uint32_t offset = 0; offset < kRing; offset += 4096)
    {
        void* region = stream.GetWriteDataPointer(4096, 4);
        ASSERT_NE(region, nullptr);
        std::memset(region, 0x5A, 4096);
    }
    // A fault per 4 KiB page would be 1,024.
    EXPECT_LT(MinorFaultsOfThisThread() - before, 32);
}

// A producer and a consumer thread stream messages of mixed sizes and
// alignments through a 1 MiB ring, several laps, some far larger than it.
TEST(CommandStreamBufferStress, RingCarriesEveryMessageIntact)
{
    const uint32_t kRing = 1 << 20;
    const int kMessages = 600;
    CommandStreamBuffer stream(CommandStreamBuffer::kModeThreaded, kRing);

    // Both threads derive sizes from the message index. Message 0 has 3 MiB and 5 bytes, three
    // laps with an uneven end; message 13 has 307,213 bytes in one region; message 1 has 16 + 37 =
    // 53.
    auto sizeOf = [](int i) -> uint32_t {
        if (i % 97 == 0)
            return 3 * 1024 * 1024 + 5; // chunked through the ring
        if (i % 13 == 0)
            return 300 * 1024 + (uint32_t)i;
        return 16 + (uint32_t)(i * 37 % 5000);
    };
    // Switching between 16 and 4 after odd sizes makes both sides insert padding, which they must
    // compute alike.
    auto alignmentOf = [](int i) -> uint32_t { return i % 3 == 0 ? 16 : 4; };

    int errors = 0;
    std::thread consumer([&] {
        for (int i = 0; i < kMessages; ++i)
        {
            uint32_t id = stream.ReadValueType<uint32_t>();
            uint32_t size = stream.ReadValueType<uint32_t>();
            std::vector<uint8_t> expected = Pattern(sizeOf(i), (uint32_t)i);
            // After a wrong header the two sides no longer agree on positions, so reading further
            // messages would tell nothing.
            if (id != (uint32_t)i || size != expected.size())
            {
                ++errors;
                break;
            }
            // Must be the same condition as in the writer. Otherwise one side would treat chunk
            // sizes and markers as payload.
            if (size > kRing / 2)
            {
                std::vector<uint8_t> payload(size);
                if (!stream.ReadChunked(payload.data(), size, 4, 4096) || payload != expected)
                    ++errors;
            }
            else
            {
                const void* payload = stream.GetReadDataPointer(size, alignmentOf(i));
                if (payload == nullptr || std::memcmp(payload, expected.data(), size) != 0)
                    ++errors;
                // Alignment is measured from the start of the buffer, not from the absolute
                // address.
                if (alignmentOf(i) == 16 &&
                    (static_cast<const uint8_t*>(payload) - static_cast<const uint8_t*>(stream.GetBuffer())) % 16)
                    ++errors;
            }
            // One release covers the header words and whatever part of the payload is still held.
            stream.ReleaseRead();
        }
    });
    for (int i = 0; i < kMessages; ++i)
    {
        std::vector<uint8_t> payload = Pattern(sizeOf(i), (uint32_t)i);
        uint32_t size = (uint32_t)payload.size();
        ASSERT_TRUE(stream.WriteValueType<uint32_t>((uint32_t)i));
        ASSERT_TRUE(stream.WriteValueType<uint32_t>(size));
        if (size > kRing / 2)
        {
            ASSERT_TRUE(stream.WriteChunked(payload.data(), size, 4, 4096));
        }
        else
        {
            void* region = stream.GetWriteDataPointer(size, alignmentOf(i));
            ASSERT_NE(nullptr, region);
            std::memcpy(region, payload.data(), size);
            // Publishes header and payload together. The chunked branch has no submit of its own:
            // three laps can pass only if WriteChunked publishes on the way, and any rest goes out
            // with a later message. The last one, 599, is small and takes this path.
            stream.SubmitWrite();
        }
    }
    consumer.join();
    EXPECT_EQ(0, errors);
}

// Small commands through a small ring, each side stalling now and then so the
// other blocks: the writer for space, the reader for data. Publishing and
// releasing wake the other side only when it has raised its flag; a wake-up
// lost in that hand-over leaves both sides waiting for ever.
TEST(CommandStreamBufferStress, SmallCommandsSurviveBothSidesBlocking)
{
    // The reader hands space back after every message, or lazily.
    for (const bool later : {false, true})
    {
        SCOPED_TRACE(later ? "released later" : "released at once");
        const int kMessages = 20000;
        const int kStallEvery = 1000;
        // A message takes 8 to 32 bytes, so the ring is full after a few dozen and a pause of
        // milliseconds is enough to block the other side.
        CommandStreamBuffer stream(CommandStreamBuffer::kModeThreaded, 1024);
        g_WriterBlocks = 0;
        g_ReaderBlocks = 0;
        stream.writerWaitCallback = &OnWriterWait;
        stream.readerWaitCallback = &OnReaderWait;
        auto wordsOf = [](int i) -> uint32_t { return 1 + uint32_t(i % 7); };

        int errors = 0;
        std::thread consumer([&] {
            for (int i = 0; i < kMessages && errors == 0; ++i)
            {
                const uint32_t words = stream.ReadValueType<uint32_t>();
                const uint32_t* payload = static_cast<const uint32_t*>(stream.GetReadDataPointer(words * 4, 4));
                // The word count is tested first, so a wrong one ends the condition before it is
                // used as an index. With one word, the first and last checks read the same
                // element.
                if (words != wordsOf(i) || payload == nullptr || payload[0] != uint32_t(i) || payload[words - 1] != uint32_t(i))
                    ++errors;
                // Released later, space goes back in batches of about an eighth of the ring, here
                // 128 bytes, or at the latest when the reader has to wait for data.
                if (later)
                    stream.ReleaseReadLater();
                else
                    stream.ReleaseRead();
                // The reader pauses at 500, 1500 and so on, the writer at 0, 1000 and so on. Half
                // a period apart, the pauses let the ring fill up and run dry in turn.
                if (i % kStallEvery == kStallEvery / 2)
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        for (int i = 0; i < kMessages; ++i)
        {
            const uint32_t words = wordsOf(i);
            ASSERT_TRUE(stream.WriteValueType<uint32_t>(words));
            uint32_t* payload = static_cast<uint32_t*>(stream.GetWriteDataPointer(words * 4, 4));
            ASSERT_NE(nullptr, payload);
            for (uint32_t w = 0; w < words; ++w)
                payload[w] = uint32_t(i);
            stream.SubmitWrite();
            if (i % kStallEvery == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        consumer.join();
        EXPECT_EQ(0, errors);
        // Both hand-overs were exercised.
        EXPECT_GT(g_WriterBlocks.load(), 0);
        EXPECT_GT(g_ReaderBlocks.load(), 0);
    }
}
