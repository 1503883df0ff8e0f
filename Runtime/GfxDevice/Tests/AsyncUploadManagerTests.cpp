// The asynchronous upload manager over real background file reads and the
// recording fake device: read slots, the ring and its sizing, time slices,
// failed reads and uploads.
#include "Runtime/GfxDevice/AsyncUploadManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Base/CurrentThread.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// Gives each test a file of known bytes, a real background reader and its own manager; the device
// only records, so what was uploaded can be compared with the file.
class AsyncUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        reader = std::make_unique<AsyncReadManager>();
        manager.SetReadManager(reader.get());
        // The process id and the test name keep test runs in parallel from writing to the same
        // file.
        path = "/tmp/AsyncUploadTest-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
        // Byte i holds i * 7 modulo 256. As 7 is odd, the values repeat only after 256 bytes, so a
        // read from a slightly wrong offset shows up: byte 32 is 224, byte 33 is 231.
        for (int i = 0; i < 4096; ++i)
            bytes.push_back(uint8_t(i * 7));
        FILE* f = std::fopen(path.c_str(), "wb");
        // A fatal failure in SetUp keeps the test body from running without its file.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        // The reader closes its cached files through the file system.
        reader.reset();
        DestroyFileSystem();
    }

    // A 2D request for `size` bytes at `offset` of the test file.
    uint32_t Queue(TextureID texture, uint32_t size, uint32_t offset = 0, uint32_t dimension = 2,
                   const char* file = nullptr, AsyncUploadRequest** out = nullptr)
    {
        AsyncUploadRequest* request = manager.AcquireRequest();
        request->textureID = texture;
        request->width = 4;
        // Counts 16 bytes to a row and at least one row: 64 bytes give 4 rows, 5,000,000 give
        // 312,500.
        request->height = int32_t(size / 16 > 0 ? size / 16 : 1);
        request->format = 4;
        // Dimension and filter mode share the flag word, each shifted into its own field. The
        // filter is 1 here, which the first test finds again in the recorded SetTextureParams
        // call.
        request->flags = 1u | (dimension << kAsyncUploadDimensionShift) | (1u << kAsyncUploadFilterShift);
        request->path = file != nullptr ? file : path.c_str();
        request->assetName = "tex";
        request->fileOffset = offset;
        request->dataSize = size;
        // Completion is asked with the record and its fence together, so tests that wait need
        // both.
        if (out != nullptr)
            *out = request;
        return manager.QueueAsyncUpload(request);
    }
    // Slices until the predicate holds (reads finish on the read thread).
    bool SliceUntil(int timeSliceMs, const std::function<bool()>& done)
    {
        // Gives up after 2000 rounds with a 1 ms sleep in each, so a read that never finishes
        // fails the caller's assertion instead of hanging the run. The slice comes before the
        // check, so at least one slice runs even if the predicate already holds.
        for (int i = 0; i < 2000; ++i)
        {
            manager.TimeSlice(device, timeSliceMs, 4);
            if (done())
                return true;
            SleepCurrentThread(0.001);
        }
        return false;
    }

    FakeGfxDevice device;
    std::unique_ptr<AsyncReadManager> reader;
    AsyncUploadManager manager;
    std::string path;
    std::vector<uint8_t> bytes;
};
}

TEST_F(AsyncUploadTest, UploadsTheFileBytesAndFreesTheRingWhenDone)
{
    AsyncUploadRequest* request = nullptr;
    // Takes bytes 128 to 191 of the file; the offset is not zero, so a read that ignored it would
    // fail the comparison below.
    const uint32_t fence = Queue(7, 64, 128, 2, nullptr, &request);
    EXPECT_NE(fence, 0u);
    EXPECT_FALSE(IsAsyncUploadComplete(request, fence));
    // One slice both creates the ring and starts the read. The ring size checked next is 4 << 20 =
    // 4,194,304 bytes.
    manager.TimeSlice(device, 2, 4);
    EXPECT_EQ(manager.GetRingCapacity(), 4u << 20) << "the configured size";
    EXPECT_EQ(manager.GetReadsStarted(), 1u);
    ASSERT_TRUE(SliceUntil(2, [&] { return IsAsyncUploadComplete(request, fence); }));
    const FakeTexture* texture = device.FindTexture(7);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->data, std::vector<uint8_t>(bytes.begin() + 128, bytes.begin() + 192));
    EXPECT_EQ(texture->name, "tex");
    const FakeGfxCall* params = device.FindLastCall("SetTextureParams");
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->args[1], 2.0);
    EXPECT_EQ(params->args[2], 1.0) << "the request's filter mode";
    EXPECT_EQ(manager.GetRingCapacity(), 0u) << "the last completion frees the ring";
    // The counter goes back to zero with the ring, so it counts the reads started since the ring
    // was made.
    EXPECT_EQ(manager.GetReadsStarted(), 0u);
    EXPECT_TRUE(manager.IsIdle());

    // A new request makes a new ring; its record may be the reused one, yet
    // the old fence still reads as complete.
    AsyncUploadRequest* again = nullptr;
    Queue(8, 16, 0, 2, nullptr, &again);
    EXPECT_TRUE(IsAsyncUploadComplete(request, fence));
    manager.TimeSlice(device, 2, 4);
    EXPECT_EQ(manager.GetRingCapacity(), 4u << 20);
}

TEST_F(AsyncUploadTest, ThirtyThreeRequestsLeaveOneWaiting)
{
    std::vector<std::pair<AsyncUploadRequest*, uint32_t>> requests;
    for (int i = 0; i < 33; ++i)
    {
        AsyncUploadRequest* request = nullptr;
        // Each request reads its own 16 bytes; the last one covers bytes 512 to 527, well inside
        // the 4096-byte file.
        const uint32_t fence = Queue(TextureID(100 + i), 16, uint32_t(16 * i), 2, nullptr, &request);
        requests.push_back({request, fence});
    }
    // A slice of 0 ms starts reads but uploads nothing.
    manager.TimeSlice(device, 0, 4);
    // There are 32 read slots, so of 33 requests one has to stay queued.
    EXPECT_EQ(manager.GetReadsStarted(), 32u);
    EXPECT_TRUE(manager.HasPendingRequest()) << "the 33rd waits for a free slot";
    // Slices of 0 ms collect finished reads (freeing the first slot for the
    // waiting request) but upload nothing.
    ASSERT_TRUE(SliceUntil(0, [&] { return !manager.HasPendingRequest(); }));
    EXPECT_EQ(device.GetTextureCount(), 0) << "a 0 ms slice uploads nothing";
    EXPECT_GT(manager.GetReadyCount(), 0u) << "but collects finished reads";
    // The counter does not fall when a read finishes: 32 from the first slice plus the late one
    // make 33. The ring is still alive because nothing was uploaded yet.
    EXPECT_EQ(manager.GetReadsStarted(), 33u);
    // With time to spend, the slices now upload the collected reads until nothing is left.
    ASSERT_TRUE(SliceUntil(50, [&] { return manager.IsIdle(); }));
    for (int i = 0; i < 33; ++i)
    {
        EXPECT_TRUE(IsAsyncUploadComplete(requests[i].first, requests[i].second)) << i;
        const FakeTexture* texture = device.FindTexture(TextureID(100 + i));
        ASSERT_NE(texture, nullptr) << i;
        // The first byte of each texture is compared with the start of its own 16-byte piece, to
        // catch requests that received another's data.
        EXPECT_EQ(texture->data[0], bytes[16 * i]) << i;
    }
}

TEST_F(AsyncUploadTest, LargeRequestGrowsTheRingOnTheNextSlice)
{
    const std::string big = path + ".big";
    {
        // 5,000,000 bytes are more than the 4,194,304 of the configured ring, so this request
        // cannot be placed in it.
        std::vector<uint8_t> data(5000000, 3);
        FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    AsyncUploadRequest* request = nullptr;
    const uint32_t fence = Queue(9, 5000000, 0, 2, big.c_str(), &request);
    // The first slice makes the ring at its configured size and finds the request too large, so no
    // read starts and the request stays pending. The next slice replaces the ring with one of
    // 8,388,608 bytes, and the read starts in that same slice.
    manager.TimeSlice(device, 2, 4);
    EXPECT_EQ(manager.GetRingCapacity(), 4194304u);
    EXPECT_EQ(manager.GetReadsStarted(), 0u);
    EXPECT_TRUE(manager.HasPendingRequest());
    manager.TimeSlice(device, 2, 4);
    EXPECT_EQ(manager.GetRingCapacity(), 8388608u);
    // This is the size as requested, not the rounded capacity.
    EXPECT_EQ(manager.GetLargestRingSize(), 5000000u);
    EXPECT_EQ(manager.GetReadsStarted(), 1u);
    ASSERT_TRUE(SliceUntil(10, [&] { return IsAsyncUploadComplete(request, fence); }));
    EXPECT_EQ(device.FindTexture(9)->data.size(), 5000000u);
    // TearDown removes only the fixture's own file.
    std::remove(big.c_str());
}

TEST_F(AsyncUploadTest, FailedReadsAndUnknownDimensionsComplete)
{
    // Failed requests must still complete, or whoever waits on their fences would wait forever.
    // The good request is queued last to show that the failures before it do not block the queue.
    LogCapture log;
    AsyncUploadRequest* missing = nullptr;
    const uint32_t missingFence = Queue(11, 16, 0, 2, "/nonexistent/AsyncUploadTest.bin", &missing);
    AsyncUploadRequest* volume = nullptr;
    // The file is readable here; it is the dimension of 3 that the upload does not accept.
    const uint32_t volumeFence = Queue(12, 16, 0, 3, nullptr, &volume);
    AsyncUploadRequest* fine = nullptr;
    const uint32_t fineFence = Queue(13, 16, 32, 2, nullptr, &fine);
    ASSERT_TRUE(SliceUntil(10, [&] { return manager.IsIdle(); }));
    EXPECT_TRUE(IsAsyncUploadComplete(missing, missingFence));
    EXPECT_TRUE(IsAsyncUploadComplete(volume, volumeFence));
    EXPECT_TRUE(IsAsyncUploadComplete(fine, fineFence));
    EXPECT_NE(log.GetConsoleText().find("async texture load: failed to load tex from /nonexistent/AsyncUploadTest.bin\n"),
              std::string::npos)
        << log.GetConsoleText().c_str();
    // Two requests fail, yet this message appears once.
    EXPECT_EQ(log.CountMessage("AsyncResourceUpload failed."), 1u);
    // A failed read leaves the device untouched, while the request with the unknown dimension gets
    // as far as naming its texture.
    EXPECT_EQ(device.FindTexture(11), nullptr);
    EXPECT_EQ(device.FindTexture(12)->data.size(), 0u) << "named, but nothing uploaded";
    ASSERT_NE(device.FindTexture(13), nullptr);
    EXPECT_EQ(device.FindTexture(13)->data[0], bytes[32]);
}

TEST_F(AsyncUploadTest, SyncRunsSlicesOnlyWhileTheRequestIsOpen)
{
    // The device slot works on the process-wide manager.
    AsyncUploadManager& global = GetAsyncUploadManager();
    // The fixture's own manager plays no part here, so the global one has to borrow the reader.
    global.SetReadManager(reader.get());
    AsyncUploadRequest* request = global.AcquireRequest();
    request->textureID = 21;
    request->flags = 1u | (2u << kAsyncUploadDimensionShift);
    request->path = path.c_str();
    request->dataSize = 32;
    const uint32_t fence = global.QueueAsyncUpload(request);
    device.SyncAsyncResourceUpload(request, int(fence), 4);
    EXPECT_TRUE(IsAsyncUploadComplete(request, fence));
    ASSERT_NE(device.FindTexture(21), nullptr);
    EXPECT_EQ(device.FindTexture(21)->data[5], bytes[5]);
    // The number of SetTextureParams calls stands for the uploads done; if the second sync
    // uploaded again, it would rise.
    const int slices = device.CountCalls("SetTextureParams");
    device.SyncAsyncResourceUpload(request, int(fence), 4);
    EXPECT_EQ(device.CountCalls("SetTextureParams"), slices) << "already complete: returns at once";
    EXPECT_TRUE(global.IsIdle());
    // The global manager outlives this test, but the reader is destroyed in TearDown, so the
    // pointer must not stay behind.
    global.SetReadManager(nullptr);
}

TEST(AsyncRingBuffer, AllocatesInOrderWrapsAndReleasesOnlyTheOldestRun)
{
    std::vector<uint8_t> storage(64);
    // The ring works in storage owned by the test, so positions can be checked as plain pointer
    // differences.
    AsyncRingBuffer ring(storage.data(), 64);
    uint8_t* a = ring.Allocate(24);
    uint8_t* b = ring.Allocate(24);
    ASSERT_EQ(a, storage.data());
    ASSERT_EQ(b, storage.data() + 24);
    EXPECT_EQ(ring.Allocate(24), nullptr) << "16 bytes of tail, the front is in use";
    uint8_t* c = ring.Allocate(16);
    EXPECT_EQ(c, storage.data() + 48) << "exactly the tail: no wrap";
    // b comes back before a (a failed read): nothing may be reused yet.
    ring.Release(b, 24);
    // The read position moves only when the oldest block is released; b is remembered as released
    // but stays blocked behind a.
    EXPECT_EQ(ring.GetReadPosition(), 0u);
    EXPECT_EQ(ring.Allocate(8), nullptr);
    ring.Release(a, 24);
    // Releasing a also passes over b, which was already free: 24 + 24 = 48.
    EXPECT_EQ(ring.GetReadPosition(), 48u);
    // c ended at 64, so no tail is left; the front has 48 free bytes and 40 fit.
    uint8_t* d = ring.Allocate(40);
    EXPECT_EQ(d, storage.data()) << "wrapped to the front";
    EXPECT_EQ(ring.GetLap(), 1u);
    // The writer stands at 40 and the reader at 48. One of those 8 bytes stays unused so that a
    // full ring cannot look like an empty one.
    EXPECT_EQ(ring.Allocate(8), nullptr) << "the gap before the reader is 7 bytes";
    ring.Release(c, 16);
    // c covered bytes 48 to 63, so releasing it takes the reader to the end and round to 0, on the
    // same lap as the writer.
    EXPECT_EQ(ring.GetLap(), 0u) << "the reader followed the wrap";
    ring.Release(d, 40);
    EXPECT_EQ(ring.GetReadPosition(), 40u);
}
