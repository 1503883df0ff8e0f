/*
 * Tests the block queue on its own and then the load operations that run in two parts. Perform
 * does the loading work, either called directly or on the PreloadManager's thread, and
 * CanIntegrate then registers and initializes the results on the main thread within a budget. The
 * tests watch the ID map and InitLog to see what has been integrated. Hooks and global flags
 * imitate texture uploads and asset collection, so each test that uses them resets the flags
 * first.
 */
#include <chrono>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Loading/LoadOperation.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Loading/SingleProducerBlockQueue.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// Twelve bytes do not divide a power-of-two ring, which forces filler at its end. The check field
// is derived from sequence, so a misplaced or torn copy shows up.
struct Record12
{
    uint32_t sequence;
    uint32_t check;
    uint32_t pad;
};
}

TEST(SingleProducerBlockQueueTest, GrowsByDoublingAndKeepsOrder)
{
    SingleProducerBlockQueue queue(64, kMemManager);
    EXPECT_EQ(0u, queue.GetCapacity()) << "nothing allocated before the first write";
    for (uint32_t i = 0; i < 16; ++i)
        queue.Push(i);
    EXPECT_EQ(64u, queue.GetCapacity());
    // Sixteen 4-byte items fill the first 64 bytes, so item 16 links another 64. That block takes
    // items 16 to 31, and item 32 then links 128 more, for 256 in all.
    queue.Push(uint32_t(16));
    EXPECT_EQ(128u, queue.GetCapacity()) << "a full block links one as large as the queue";
    EXPECT_EQ(2, queue.GetBlockCount());
    for (uint32_t i = 17; i < 40; ++i)
        queue.Push(i);
    EXPECT_EQ(256u, queue.GetCapacity());

    uint32_t value = 0;
    for (uint32_t i = 0; i < 40; ++i)
    {
        ASSERT_TRUE(queue.Read(value));
        EXPECT_EQ(i, value);
    }
    EXPECT_FALSE(queue.Read(value));
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(1, queue.GetBlockCount()) << "read blocks with a successor are freed";
    EXPECT_EQ(0u, queue.GetBytesInUse());
}

TEST(SingleProducerBlockQueueTest, ItemsNeverStraddleTheRingEnd)
{
    // 12-byte items in 64-byte rings: 5 fit, then 4 bytes of filler.
    SingleProducerBlockQueue queue(64, kMemManager);
    uint32_t next = 0;
    uint32_t expected = 0;
    Record12 record = {};
    // At most three records are queued at once, which is 36 bytes plus 4 of filler, so 64 bytes
    // suffice for all 60 records. Record 5 is the first to meet the ring's end: it finds 4 bytes
    // left at position 60 and goes to position 0.
    for (int round = 0; round < 20; ++round)
    {
        for (int i = 0; i < 3; ++i, ++next)
            queue.Push(Record12{next, next * 7u, 0});
        for (int i = 0; i < 3; ++i, ++expected)
        {
            ASSERT_TRUE(queue.Peek(&record, sizeof(record)));
            ASSERT_TRUE(queue.Pop(sizeof(record)));
            EXPECT_EQ(expected, record.sequence);
            EXPECT_EQ(expected * 7u, record.check);
        }
    }
    EXPECT_EQ(64u, queue.GetCapacity()) << "a drained ring is reused, not grown";
    EXPECT_EQ(0u, queue.GetBytesInUse());
}

// One thread writes while another reads: nothing lost, nothing read twice,
// order kept, across block growth and ring wrap-around.
TEST(SingleProducerBlockQueueTest, ConcurrentWriterAndReaderLoseAndDuplicateNothing)
{
    // Size 4 fills each ring exactly, while size 12 leaves filler in it: 21 items take 252 of 256
    // bytes.
    for (uint32_t itemSize : {4u, 12u})
    {
        SCOPED_TRACE(itemSize);
        SingleProducerBlockQueue queue(256, kMemManager);
        const uint32_t count = 200000;
        std::thread writer([&] {
            for (uint32_t i = 0; i < count; ++i)
            {
                Record12 record = {i, ~i, 0};
                queue.Write(&record, itemSize);
                if ((i & 4095) == 0)
                    std::this_thread::yield();
            }
        });
        uint32_t expected = 0;
        Record12 record = {};
        while (expected < count)
        {
            if (!queue.Read(&record, itemSize))
                continue;
            ASSERT_EQ(expected, record.sequence);
            // With 4-byte items only sequence travels through the queue, so check is compared for
            // whole records only.
            if (itemSize == 12u)
            {
                ASSERT_EQ(~expected, record.check);
            }
            ++expected;
        }
        writer.join();
        // The writer has finished, so anything still readable here would be a surplus item.
        EXPECT_FALSE(queue.Read(&record, itemSize));
    }
}

namespace
{
struct Upload
{
    std::atomic<bool> complete{false};
};
Upload gUpload;
int gUploadCommand = 0;
// Reports the same command and fence for each texture asked about; only the address of
// gUploadCommand matters, not its value.
bool PendingUpload(Object&, void** command, uint32_t* fence)
{
    *command = &gUploadCommand;
    *fence = 3;
    return true;
}
bool UploadComplete(void* command, uint32_t fence)
{
    // Completion also requires that the operation hands back exactly the pair PendingUpload gave
    // it.
    return command == &gUploadCommand && fence == 3 && gUpload.complete.load();
}
int gCollections = 0;
bool gCollectFlag = false;
void CollectUnused(bool flag)
{
    ++gCollections;
    gCollectFlag = flag;
}

// Held back from integration until allowed: otherwise the frame that starts
// the loading thread may already integrate what the thread performs at once.
class HeldUnloadUnusedAssetsOperation : public UnloadUnusedAssetsOperation
{
public:
    HeldUnloadUnusedAssetsOperation() : UnloadUnusedAssetsOperation(true, kMemManager) {}
    bool GetAllowSceneActivation() const override { return allowed.load(); }
    std::atomic<bool> allowed{false};
};

class LoadOperationTest : public LoadingTest
{
protected:
    // A file of meshes, textures and probes; answers its instance IDs.
    std::vector<InstanceID> MakeAssets(const char* name, int probes)
    {
        std::vector<FileObject> objects = {{1, Make<TestMesh>()}, {2, Make<TestTexture2D>()}};
        for (int i = 0; i < probes; ++i)
            objects.push_back({3 + i, MakeProbe(i, "probe")});
        const std::string path = WriteFile(name, objects);
        std::vector<InstanceID> ids;
        // WriteFile has already deleted the objects, so only their path IDs may be used here. The
        // IDs keep the list's order: mesh at 0, texture at 1, probes after them.
        for (const FileObject& object : objects)
            ids.push_back(Manager().GetInstanceIDForPath(path.c_str(), object.pathID));
        return ids;
    }
    LoadOperation* NewLoad(const std::vector<InstanceID>& ids)
    {
        LoadOperation* operation = VELMO_NEW(LoadOperation, kMemManager)(kMemManager);
        operation->GetInstanceIDs().assign(ids.begin(), ids.end());
        return operation;
    }
    static size_t CountLoaded(const std::vector<InstanceID>& ids)
    {
        size_t count = 0;
        // Looks only in the ID map, so counting does not itself bring an object in.
        for (InstanceID id : ids)
            count += FindObjectInMap(id) != nullptr ? 1 : 0;
        return count;
    }
};
}

TEST_F(LoadOperationTest, EmptyQueuesIntegrateAtOnceAndZeroBudgetIntegratesNothing)
{
    LoadOperation* empty = NewLoad({});
    // With nothing queued there is no work to pay for, so even a zero budget finishes.
    EXPECT_TRUE(empty->CanIntegrate(0));
    ReleaseAsyncOperation(empty);

    const std::vector<InstanceID> ids = MakeAssets("budget.assets", 3);
    LoadOperation* operation = NewLoad(ids);
    // Called directly on the test's thread, which leaves the results queued and nothing registered
    // until CanIntegrate gets a budget.
    operation->Perform();
    EXPECT_FLOAT_EQ(1.0f, operation->GetProgress());
    EXPECT_FALSE(operation->CanIntegrate(0));
    EXPECT_EQ(0u, CountLoaded(ids));
    EXPECT_TRUE(operation->CanIntegrate(1000));
    EXPECT_EQ(ids.size(), CountLoaded(ids));
    EXPECT_EQ(ids.size(), InitLog().size()) << "each integrated once with its after-load step";
    for (const InitRecord& record : InitLog())
        EXPECT_EQ(3, record.mode);
    operation->IntegrateMainThread();
    // No blocks at all, not merely an empty queue: the final step must have freed the queue's
    // memory.
    EXPECT_EQ(0, operation->GetIDQueue().GetBlockCount());
    ReleaseAsyncOperation(operation);
}

TEST_F(LoadOperationTest, BusyTableLockPostponesIntegrationWithoutLoss)
{
    const std::vector<InstanceID> ids = MakeAssets("busy.assets", 2);
    LoadOperation* operation = NewLoad(ids);
    operation->Perform();
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        Manager().LockTable();
        locked = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Manager().UnlockTable();
    });
    while (!locked.load())
        std::this_thread::yield();
    // This must return at once rather than wait for the table lock, since the holder is released
    // only further down; a blocking call would hang the test.
    EXPECT_FALSE(operation->CanIntegrate(1000));
    EXPECT_EQ(0u, CountLoaded(ids));
    release = true;
    // Joining guarantees that the table is unlocked before the second try.
    holder.join();
    EXPECT_TRUE(operation->CanIntegrate(1000));
    EXPECT_EQ(ids.size(), CountLoaded(ids));
    ReleaseAsyncOperation(operation);
}

TEST_F(LoadOperationTest, TextureWaitsForItsUpload)
{
    GetLoadingHooks().getPendingTextureUpload = &PendingUpload;
    GetLoadingHooks().isUploadComplete = &UploadComplete;
    gUpload.complete = false;
    const std::vector<InstanceID> ids = MakeAssets("upload.assets", 1);
    LoadOperation* operation = NewLoad(ids);
    operation->Perform();
    EXPECT_FALSE(operation->GetUploadQueue().IsEmpty());
    EXPECT_FALSE(operation->CanIntegrate(1000));
    // The pending texture holds up only itself; the mesh in the same batch is already registered.
    EXPECT_EQ(nullptr, FindObjectInMap(ids[1])) << "the texture is still uploading";
    EXPECT_NE(nullptr, FindObjectInMap(ids[0]));
    gUpload.complete = true;
    EXPECT_TRUE(operation->CanIntegrate(1000));
    EXPECT_NE(nullptr, FindObjectInMap(ids[1]));
    ReleaseAsyncOperation(operation);
}

TEST_F(LoadOperationTest, RunsOnTheLoadingThreadUnderTheFrameBudget)
{
    const std::vector<InstanceID> ids = MakeAssets("threaded.assets", 40);
    PreloadManager manager;
    LoadOperation* operation = NewLoad(ids);
    manager.Enqueue(operation);
    // The frame count is bounded so that a stalled load fails the assertion below instead of
    // looping forever.
    for (int frame = 0; frame < 3000 && !operation->IsDone(); ++frame)
    {
        manager.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(operation->IsDone());
    EXPECT_FLOAT_EQ(1.0f, operation->GetProgress());
    EXPECT_EQ(ids.size(), CountLoaded(ids));
    EXPECT_EQ(0, Manager().GetLoadingCount());
    manager.Stop();
    ReleaseAsyncOperation(operation);
}

TEST_F(LoadOperationTest, UnloadUnusedAssetsClosesFilesThenCollectsOnTheMainThread)
{
    GetLoadingHooks().collectUnusedAssets = &CollectUnused;
    gCollections = 0;
    const std::vector<InstanceID> ids = MakeAssets("unused.assets", 1);
    // Loads an object, and with it opens the file, so that there is one serialized file for the
    // operation to unload.
    ASSERT_NE(nullptr, DereferenceInstanceID(ids[0]));
    PreloadManager manager;
    HeldUnloadUnusedAssetsOperation* operation = VELMO_NEW(HeldUnloadUnusedAssetsOperation, kMemManager)();
    manager.Enqueue(operation);
    // The capture starts before the update, because the message may be logged as soon as the
    // thread runs.
    LogCapture log;
    manager.Update(); // starts the thread
    // The loop relies on integration being held back. Otherwise the operation could pass through
    // kPerformed between two looks and the wait would not end.
    while (operation->GetState() != PreloadManagerOperation::kPerformed)
        std::this_thread::yield();
    EXPECT_EQ(0.0f, operation->GetProgress()) << "until its main-thread part has run";
    EXPECT_EQ(0, gCollections);
    EXPECT_NE(std::string::npos, std::string(log.GetConsoleText().c_str()).find("Unloading 1 Unused Serialized files (Serialized files now loaded: 0)\n"));
    operation->allowed = true;
    // Integration is allowed now, so this one update runs the collection on the calling thread and
    // completes the operation.
    manager.Update();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(1.0f, operation->GetProgress());
    EXPECT_EQ(1, gCollections);
    // The true given to the operation's constructor must arrive at the hook.
    EXPECT_TRUE(gCollectFlag);
    manager.Stop();
    ReleaseAsyncOperation(operation);
}
