/*
 * Tests the hash table from instance ID to object, and the run-time ID counter and lookups built
 * on it. The table tests use a local map with made-up pointers and pin its bucket counts, deleted
 * markers and probing. The tests on ObjectModelTest work with the global map and produced objects,
 * including lookups from a second thread while the main thread changes the map.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"

namespace
{
// The map never dereferences its values: any distinct non-null pointer does.
Object* FakeObject(intptr_t n)
{
    // Steps of 16 keep the values distinct, and the base keeps even n = 0 from being null: n = 2
    // gives 0x1020.
    return reinterpret_cast<Object*>(0x1000 + n * 16);
}

// Half of 131072 buckets is 65536. That many entries still fit, and the next one doubles the table
// to 262144, after which every earlier entry must still be found.
TEST(InstanceIDMapTable, GrowsOnlyPastHalfFull)
{
    InstanceIDMap map;
    EXPECT_EQ(map.GetBucketCount(), 131072u);
    for (InstanceID i = 1; i <= 65536; ++i)
        map.Insert(i * 2, FakeObject(i));
    EXPECT_EQ(map.GetBucketCount(), 131072u);
    map.Insert(65537 * 2, FakeObject(65537));
    EXPECT_EQ(map.GetBucketCount(), 262144u);
    EXPECT_EQ(map.GetLiveCount(), 65537u);
    for (InstanceID i = 1; i <= 65537; ++i)
        ASSERT_EQ(map.Find(i * 2), FakeObject(i)) << i;
}

TEST(InstanceIDMapTable, ShrinksAfterMassDeletionBeforeTheNextInsert)
{
    // The IDs run from -12 down to -6012. The fresh table is much too large for them, but
    // inserting without any deletion does not shrink it.
    InstanceIDMap map;
    for (InstanceID i = 1; i <= 3001; ++i)
        map.Insert(-10 - 2 * i, FakeObject(i));
    map.Remove(-12);
    // Removal alone never rebuilds.
    EXPECT_EQ(map.GetBucketCount(), 131072u);
    // The first insert after a deletion rebuilds the table to fit. For 3001 entries that is 8192
    // buckets, since half of 4096 would hold only 2048.
    map.Insert(5, FakeObject(0));
    EXPECT_EQ(map.GetBucketCount(), 8192u);
    EXPECT_EQ(map.GetLiveCount(), 3001u);
    // A rebuild copies live entries only, so the marker left by -12 is gone.
    EXPECT_EQ(map.GetDeletedCount(), 0u);
    EXPECT_EQ(map.Find(-12), nullptr);
    EXPECT_EQ(map.Find(-14), FakeObject(2));
    EXPECT_EQ(map.Find(5), FakeObject(0));
}

// Two live entries would fit a far smaller table; 32 buckets is the floor.
TEST(InstanceIDMapTable, ShrinkStopsAtTheMinimumSize)
{
    InstanceIDMap map;
    map.Insert(2, FakeObject(1));
    map.Insert(4, FakeObject(2));
    map.Remove(2);
    map.Insert(6, FakeObject(3));
    EXPECT_EQ(map.GetBucketCount(), 32u);
    EXPECT_EQ(map.Find(4), FakeObject(2));
    EXPECT_EQ(map.Find(6), FakeObject(3));
}

TEST(InstanceIDMapTable, DeletedMarkersDoNotCutProbePaths)
{
    InstanceIDMap map(32);
    // Find several IDs sharing one home slot.
    std::vector<InstanceID> colliding;
    // The home slot is the hash masked with the bucket count minus one, hence 31 for 32 buckets.
    // Changing the size above means changing this mask too.
    const uint32_t home = HashInstanceID(2) & 31u;
    // Walks the even IDs until four share one home slot, so that inserting them forms a single
    // probe path. Four entries are well below half of 32, so the table does not grow meanwhile.
    for (InstanceID id = 2; colliding.size() < 4; id += 2)
    {
        if ((HashInstanceID(id) & 31u) == home)
            colliding.push_back(id);
    }
    for (size_t i = 0; i < colliding.size(); ++i)
        map.Insert(colliding[i], FakeObject(i));
    // Removing the first and third leaves markers on the path. A search that stopped at a marker
    // as if it were empty would lose the second and fourth entries.
    map.Remove(colliding[0]);
    map.Remove(colliding[2]);
    EXPECT_EQ(map.Find(colliding[0]), nullptr);
    EXPECT_EQ(map.Find(colliding[1]), FakeObject(1));
    EXPECT_EQ(map.Find(colliding[3]), FakeObject(3));
    // Reinsertion reuses a deleted slot instead of growing the element count.
    map.Insert(colliding[0], FakeObject(9));
    // Two markers were left and one was reused. A count of 0 would mean the table had been rebuilt
    // instead.
    EXPECT_EQ(map.GetDeletedCount(), 1u);
    EXPECT_EQ(map.Find(colliding[0]), FakeObject(9));
    EXPECT_EQ(map.Find(colliding[3]), FakeObject(3));
}

TEST(InstanceIDMapTable, DuplicateInsertKeepsTheFirstAndReservedKeysAreRefused)
{
    InstanceIDMap map;
    // Each insert answers with what the map holds for the ID afterwards.
    EXPECT_EQ(map.Insert(10, FakeObject(1)), FakeObject(1));
    // The caller learns of a duplicate by comparing the returned pointer with its own.
    EXPECT_EQ(map.Insert(10, FakeObject(2)), FakeObject(1));
    EXPECT_EQ(map.Find(10), FakeObject(1));
    EXPECT_EQ(map.GetLiveCount(), 1u);
    // These two values mark empty and deleted slots inside the table, so they cannot serve as IDs;
    // null tells the caller that nothing was stored.
    EXPECT_EQ(map.Insert(InstanceIDMap::kEmptyKey, FakeObject(3)), nullptr);
    EXPECT_EQ(map.Insert(InstanceIDMap::kDeletedKey, FakeObject(3)), nullptr);
    EXPECT_EQ(map.GetLiveCount(), 1u);
    map.Remove(12); // unknown: nothing happens
    EXPECT_EQ(map.GetDeletedCount(), 0u);
}

TEST_F(ObjectModelTest, RuntimeIDsStartAtMinus12AndRespectTheFloor)
{
    EXPECT_EQ(GetNextRuntimeInstanceID(), -12);
    EXPECT_EQ(GetNextRuntimeInstanceID(), -14);
    // Moves the counter down to -10000, so the next ID is -10002. It never moves the counter back
    // up: once it stands at -20000, the second call changes nothing.
    RaiseInstanceIDFloors();
    EXPECT_EQ(GetNextRuntimeInstanceID(), -10002);
    LowerRuntimeInstanceIDCounter(-20000);
    RaiseInstanceIDFloors(); // already lower: unchanged
    EXPECT_EQ(GetNextRuntimeInstanceID(), -20002);
}

TEST_F(ObjectModelTest, LookupsFromMainThreadAndWorkerAgreeUnderStress)
{
    RegisterProbeClasses();
    // Objects that live through the whole run.
    std::vector<Object*> stable;
    for (int i = 0; i < 64; ++i)
        stable.push_back(ProduceObject(TestProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault));

    std::atomic<bool> stop{false};
    // Both threads count mismatches here, and the test checks the sum once the worker has ended.
    std::atomic<int> mismatches{0};
    std::atomic<int> workerLookups{0};
    std::thread worker([&] {
        while (!stop.load())
        {
            for (Object* object : stable)
            {
                // The worker must use the locked lookup, because the main thread may be rebuilding
                // the table at that moment.
                if (FindObjectThreadSafe(object->GetInstanceID(), kFindObjectLockedLookup) != object)
                    mismatches.fetch_add(1);
            }
            workerLookups.fetch_add(1);
        }
    });

    // The main thread churns the map (creations and deletions grow and shrink
    // it) and looks up without the lock.
    std::vector<Object*> churn;
    // Runs at least 40 rounds, and longer if the worker has not yet finished 20 passes, so a
    // slowly starting thread still overlaps with the churn.
    for (int round = 0; round < 40 || workerLookups.load() < 20; ++round)
    {
        for (int i = 0; i < 500; ++i)
            churn.push_back(ProduceObject(TestProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        for (Object* object : stable)
        {
            // The main thread makes all the changes to the map here, so it can read without the
            // lock.
            if (FindObjectInMap(object->GetInstanceID()) != object)
                mismatches.fetch_add(1);
        }
        for (Object* object : churn)
            DeleteObject(object);
        churn.clear();
    }
    // The worker loops until it sees this flag, so joining first would wait for ever.
    stop.store(true);
    worker.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(GetInstanceIDMap()->GetLiveCount(), stable.size());
}

TEST_F(ObjectModelTest, AvailabilityAndClearingLoadedIDs)
{
    RegisterProbeClasses();
    Object* object = ProduceObject(TestProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    // A loaded object, an unknown positive ID, zero, and an unused run-time ID. Clearing sets to 0
    // only the IDs whose object is loaded and leaves the others as they are.
    InstanceID ids[] = {object->GetInstanceID(), 4000, 0, -9998};
    EXPECT_TRUE(IsObjectAvailable(ids[0]));
    EXPECT_FALSE(IsObjectAvailable(4000)); // no persistence layer installed
    ClearLoadedInstanceIDs(ids, 4);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 4000);
    EXPECT_EQ(ids[3], -9998);
    ClearLoadedInstanceIDs(nullptr, 0);
}
}
