/*
 * Checks how objects get from serialized files into memory: the numbering of instance IDs, loading
 * on demand or in batches, scene ranges, and integration of what was read. The first tests drive
 * InstanceIDRemapper alone; the rest go through the manager with files they write themselves. An
 * ID is issued for a file and path ID, dereferencing it reads the object, and integration enters
 * it in the ID map and runs its after-load calls. Batch loads stop halfway, leaving objects in a
 * loading table for a later load or an awake queue. The remapper inside the manager is touched
 * under the manager's lock.
 */
#include <climits>
#include <vector>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Loading/AwakeQueue.h"
#include "Runtime/Loading/InstanceIDRemapper.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
// A printf format: the test fills in the class ID and then compares the whole message.
const char* const kCouldNotProduce =
    "Could not produce class with ID %d.\nThis could be caused by a class being stripped from the build even though it is "
    "needed. Try disabling 'Strip Engine Code' in Player Settings.";

// Issues an ID the first time a pair is asked for and repeats it later. The file is not opened and
// need not exist, so some tests use this to see where the ID counter stands.
InstanceID IDFor(PersistentManager& manager, const std::string& path, int64_t pathID)
{
    return manager.GetInstanceIDForPath(path.c_str(), pathID);
}

// The dereference is what loads the object, so this call may open the file and integrate the
// object with whatever it needs.
LoadProbe* LoadProbeAt(PersistentManager& manager, const std::string& path, int64_t pathID)
{
    return ObjectCast<LoadProbe>(DereferenceInstanceID(IDFor(manager, path, pathID)));
}
}

TEST(InstanceIDRemapperTest, IssuesEvenIDsOnceAndNeverReusesThem)
{
    InstanceIDRemapper remapper;
    // Stored objects get positive even IDs, counting up by two from 2. An unknown file, index -1,
    // yields 0 and uses up no number, as the 6 issued further down shows.
    EXPECT_EQ(2, remapper.FileAndPathIDToInstanceID(0, 7));
    EXPECT_EQ(4, remapper.FileAndPathIDToInstanceID(0, 9));
    EXPECT_EQ(2, remapper.FileAndPathIDToInstanceID(0, 7));
    EXPECT_EQ(0, remapper.FileAndPathIDToInstanceID(-1, 7));

    int32_t fileIndex = 0;
    int64_t pathID = 0;
    ASSERT_TRUE(remapper.InstanceIDToFileAndPathID(4, &fileIndex, &pathID));
    EXPECT_EQ(0, fileIndex);
    EXPECT_EQ(9, pathID);

    // The pair and the ID are both forgotten, but the counter stays at 4, so a stale copy of ID 2
    // cannot come to mean another object.
    remapper.RemoveInstanceID(2);
    EXPECT_FALSE(remapper.InstanceIDToFileAndPathID(2, &fileIndex, &pathID));
    EXPECT_EQ(-1, fileIndex);
    EXPECT_EQ(6, remapper.FileAndPathIDToInstanceID(0, 7)) << "a forgotten pair gets a new, higher ID";

    remapper.FileAndPathIDToInstanceID(3, 5);
    remapper.FileAndPathIDToInstanceID(3, 1);
    dynamic_array<InstanceID, kMemManager> removed;
    remapper.RemoveFile(3, removed);
    // Path ID 5 got 8 and path ID 1 got 10, so ascending path IDs list 10 before 8.
    EXPECT_EQ((dynamic_array<InstanceID, kMemManager>{10, 8}), removed) << "in path-ID order";
    // Left are file 0's path ID 9 with ID 4 and path ID 7 with its new ID 6.
    EXPECT_EQ(2u, remapper.GetEntryCount());
}

TEST(InstanceIDRemapperTest, AnyPathIDKeepsItsIdentityWhateverItsSizeAndOrder)
{
    // Numbered, negative, hashed and a path ID first met far beyond the entry
    // count, then passed by the numbered ones as the file fills up.
    InstanceIDRemapper remapper;
    const int64_t far = 3000;
    // Positions matter below: ids[2] belongs to -5, the lowest path ID, ids[3] to the far one and
    // ids[4] to the highest.
    const std::vector<int64_t> pathIDs = {1, 2, -5, far, int64_t(0x7edcba9876543210), 0};
    std::vector<InstanceID> ids;
    for (int64_t pathID : pathIDs)
        ids.push_back(remapper.FileAndPathIDToInstanceID(1, pathID));
    // Runs over the far path ID without issuing it again, which adds 3996 new entries to the six
    // above.
    for (int64_t pathID = 3; pathID < 4000; ++pathID)
        if (pathID != far)
            remapper.FileAndPathIDToInstanceID(1, pathID);
    for (size_t i = 0; i < pathIDs.size(); ++i)
    {
        SCOPED_TRACE(pathIDs[i]);
        EXPECT_EQ(ids[i], remapper.FileAndPathIDToInstanceID(1, pathIDs[i]));
        int32_t fileIndex = -1;
        int64_t pathID = 0;
        ASSERT_TRUE(remapper.InstanceIDToFileAndPathID(ids[i], &fileIndex, &pathID));
        EXPECT_EQ(1, fileIndex);
        EXPECT_EQ(pathIDs[i], pathID);
    }
    // 6 + 3996 = 4002. A pair that had been entered twice would raise the count.
    EXPECT_EQ(4002u, remapper.GetEntryCount());
    EXPECT_EQ(0, remapper.FileAndPathIDToInstanceID(1, INT64_MIN)) << "a reserved path ID names no object";

    // One entry goes and the next line brings one back under a new ID, so the count is 4002 again
    // when the IDs are listed.
    remapper.RemoveInstanceID(ids[3]);
    EXPECT_NE(ids[3], remapper.FileAndPathIDToInstanceID(1, far)) << "forgotten, then issued anew";

    dynamic_array<InstanceID, kMemManager> listed;
    remapper.GetIDsOfFile(1, listed);
    ASSERT_EQ(4002u, listed.size());
    EXPECT_EQ(ids[2], listed.front()) << "-5 first: ascending path IDs";
    EXPECT_EQ(ids[4], listed.back());
    dynamic_array<InstanceID, kMemManager> removed;
    remapper.RemoveFile(1, removed);
    // Removal reports the IDs in the same ascending path-ID order as the listing.
    EXPECT_EQ(listed, removed);
    EXPECT_EQ(0u, remapper.GetEntryCount());
    int32_t fileIndex = 0;
    int64_t pathID = 0;
    EXPECT_FALSE(remapper.InstanceIDToFileAndPathID(ids[0], &fileIndex, &pathID));
}

TEST(InstanceIDRemapperTest, ScenePreallocationComputesItsRange)
{
    InstanceIDRemapper remapper;
    remapper.RaiseHighestID(100);
    InstanceID base = 0;
    ASSERT_TRUE(remapper.PreallocateRange(4, 5, &base));
    // The base is the next free ID, 100 + 2, and path ID n stands for base + 2n. Path ID 1 is thus
    // 104, 5 is 112, and the highest issued ID moves to 112 at once.
    EXPECT_EQ(102, base);
    EXPECT_EQ(112, remapper.GetHighestID());
    EXPECT_EQ(104, remapper.FileAndPathIDToInstanceID(4, 1));
    EXPECT_EQ(112, remapper.FileAndPathIDToInstanceID(4, 5));
    // Path ID 6 would compute to 114, the very number that is issued next to another file, so it
    // gets 0.
    EXPECT_EQ(0, remapper.FileAndPathIDToInstanceID(4, 6)) << "beyond the range the next issued IDs would alias it";
    int32_t fileIndex = 0;
    int64_t pathID = 0;
    // The way back is arithmetic too: (108 - 102) / 2 = 3.
    ASSERT_TRUE(remapper.InstanceIDToFileAndPathID(108, &fileIndex, &pathID));
    EXPECT_EQ(4, fileIndex);
    EXPECT_EQ(3, pathID);
    EXPECT_EQ(0u, remapper.GetEntryCount()) << "the range is computed, not stored";
    remapper.ClearPreallocatedRange();
    EXPECT_FALSE(remapper.InstanceIDToFileAndPathID(108, &fileIndex, &pathID));
    // The numbers of the range are not handed out again after it is cleared; counting goes on from
    // 112.
    EXPECT_EQ(114, remapper.FileAndPathIDToInstanceID(1, 1));
}

TEST(InstanceIDRemapperTest, RefusesRangesThatLeaveThePositiveIDs)
{
    // A range spans twice its largest path ID. With 100 numbers left below the limit, path ID 40
    // needs 80 and fits, while 100 needs 200 and does not. A negative largest path ID is refused,
    // and 0 is a valid range of one.
    const struct
    {
        InstanceID highest;
        int64_t largestPathID;
        bool accepted;
    } cases[] = {
        {0, int64_t(1) << 40, false},
        {INT32_MAX - 100, 100, false},
        {INT32_MAX - 100, 40, true},
        {0, -1, false},
        {0, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.largestPathID);
        InstanceIDRemapper remapper;
        remapper.RaiseHighestID(c.highest);
        InstanceID base = 0;
        EXPECT_EQ(c.accepted, remapper.PreallocateRange(0, c.largestPathID, &base));
        // A refused range must leave the counter alone. An accepted one must leave room for one
        // more step of two, or the next ID would turn negative.
        if (!c.accepted)
            EXPECT_EQ(c.highest, remapper.GetHighestID());
        else
            EXPECT_GT(remapper.GetHighestID() + 2, 0);
    }
}

TEST_F(LoadingTest, RaisingTheIDFloorMovesBothCounters)
{
    const std::string path = PathOf("floor.assets");
    // The remapper is shared state of the manager, so it is changed between Lock and Unlock. The
    // calls to IDFor stay outside the lock.
    Manager().Lock();
    Manager().GetRemapper().RaiseHighestID(498);
    Manager().Unlock();
    EXPECT_EQ(500, IDFor(Manager(), path, 1));
    // Run-time IDs count downwards. This uses them up until one is -50 or lower, so that neither
    // counter is at its start.
    while (GetNextRuntimeInstanceID() > -50)
    {
    }
    Manager().RaiseInstanceIDFloor();
    // The floor is 10000 on both sides: stored objects go on at 10002 and run-time objects at
    // -10002.
    EXPECT_EQ(10002, IDFor(Manager(), path, 2));
    EXPECT_EQ(-10002, GetNextRuntimeInstanceID());

    Manager().Lock();
    Manager().GetRemapper().RaiseHighestID(20000);
    Manager().Unlock();
    Manager().RaiseInstanceIDFloor();
    // A counter already past the floor is not pulled back: 20000 goes on to 20002.
    EXPECT_EQ(20002, IDFor(Manager(), path, 3));
}

TEST_F(LoadingTest, LoadsOnDemandAcrossFilesAndIntegratesOnce)
{
    // Written first, because its path is needed as the external of file a. In a reference file ID
    // 0 is the file itself and 1 the first external.
    const std::string b = WriteFile("b.assets", {{3, MakeProbe(30, "in b")}});
    // File a: object 1 refers to object 2 of itself and, through its first
    // external, to object 3 of file b; object 2 holds an immediate pointer
    // back to object 1.
    const std::string a = WriteFile("a.assets",
                                    {{1, MakeProbe(10, "first", EncodeRef(1, 3))}, {2, MakeProbe(20, "second", 0, EncodeRef(0, 1))}},
                                    {b});
    // Asking for object 2 alone is enough to read object 1 as well, through the immediate pointer.
    LoadProbe* second = LoadProbeAt(Manager(), a, 2);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(20, second->m_Value);
    EXPECT_STREQ("second", second->GetName());
    EXPECT_TRUE(second->IsPersistent());
    EXPECT_EQ(1, second->threadedInits);

    // The immediate pointer made object 1 loaded and integrated with it.
    LoadProbe* first = ObjectCast<LoadProbe>(second->m_Immediate.Get());
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, FindObjectInMap(IDFor(Manager(), a, 1)));
    EXPECT_EQ(10, first->m_Value);
    // Nothing is left waiting: a load on demand integrates what it read before it returns.
    EXPECT_EQ(0, Manager().GetLoadingCount());

    // The cross-file reference names b's object and loads it on use.
    EXPECT_EQ(IDFor(Manager(), b, 3), first->m_Ref.GetInstanceID());
    LoadProbe* inB = ObjectCast<LoadProbe>(first->m_Ref.GetObjectUnchecked());
    ASSERT_NE(nullptr, inB);
    EXPECT_EQ(30, inB->m_Value);

    // Three objects, each initialised once and with mode 3, the mode of a load on demand.
    EXPECT_EQ(3u, InitLog().size());
    for (const InitRecord& record : InitLog())
        EXPECT_EQ(3, record.mode);
    EXPECT_EQ(3, LoadProbe::s_Reads.load());
    EXPECT_EQ(first, DereferenceInstanceID(first->GetInstanceID()));
    EXPECT_EQ(3, LoadProbe::s_Reads.load()) << "a loaded object is not read again";
}

TEST_F(LoadingTest, LoadWhileReadingIsRefusedAsRecursive)
{
    const std::string path = WriteFile("recursive.assets", {{1, MakeProbe(1, "outer", EncodeRef(0, 2))}, {2, MakeProbe(2, "inner")}});
    // Makes LoadProbe's Transfer dereference m_Ref in the middle of its own read, so loading
    // object 1 asks for object 2 while the manager is still reading.
    LoadProbe::s_DereferenceWhileReading = true;
    LogCapture log;
    LoadProbe* outer = LoadProbeAt(Manager(), path, 1);
    ASSERT_NE(nullptr, outer) << "the outer load goes on";
    EXPECT_EQ(1u, log.CountMessage(
                      "Recursive Serialization is not supported. You can't dereference a PPtr while loading. (Constructors of C# "
                      "classes may not load objects either eg. VorareRIZIzozedu.TextContent should be moved to OnEnable. See stacktrace.)"));
    // The inner load was refused outright and not postponed, so object 2 is not in memory. The
    // pointer keeps its ID.
    EXPECT_EQ(nullptr, FindObjectInMap(outer->m_Ref.GetInstanceID()));
}

TEST_F(LoadingTest, UnknownStoredClassIsReportedAndSkipped)
{
    SerializedFileWriter writer;
    const uint8_t data[4] = {1, 2, 3, 4};
    // Adds raw data under a class ID that no test class uses, so the object can be found in the
    // file but not produced.
    writer.AddObjectData(5, 250, 250, data, sizeof(data));
    const std::string path = WriteFile("unknown.assets", {{1, MakeProbe(1, "fine")}}, {}, &writer);
    LogCapture log;
    EXPECT_EQ(nullptr, DereferenceInstanceID(IDFor(Manager(), path, 5)));
    char expected[512];
    std::snprintf(expected, sizeof(expected), kCouldNotProduce, 250);
    // Counted before the whole-file load below, which comes across object 5 again.
    EXPECT_EQ(1u, log.CountMessage(expected));
    EXPECT_EQ(0, Manager().LoadWholeFile(path.c_str())) << "a batch goes on with the next object";
    EXPECT_NE(nullptr, FindObjectInMap(IDFor(Manager(), path, 1)));
}

TEST_F(LoadingTest, SceneLoadUsesThePreallocatedRange)
{
    const std::string path = WriteFile("level.scene", {{1, MakeProbe(1, "one")}, {2, MakeProbe(2, "two")}, {5, MakeProbe(5, "five", EncodeRef(0, 1))}});
    Manager().Lock();
    Manager().GetRemapper().RaiseHighestID(100);
    Manager().Unlock();

    // There are no objects for path IDs 3 and 4, yet the range has to cover them, as it is sized
    // by the largest path ID and not by the number of objects.
    const int64_t pathIDs[] = {1, 2, 5};
    InstanceID ids[3] = {};
    LoadProgress progress;
    progress.total = 3;
    struct Seen
    {
        PersistentManager* manager;
        // The lookup does not give -2, so a callback that did not run cannot pass for a result.
        int32_t fileIndex = -2;
        int64_t pathID = -2;
    } seen{&Manager()};
    progress.callbacks.push_back(std::make_pair(
        [](Object&, void* user) {
            Seen& s = *static_cast<Seen*>(user);
            // 108 is path ID 3, which the file does not contain. It maps all the same, because the
            // range is computed.
            s.manager->InstanceIDToFileAndPathID(108, &s.fileIndex, &s.pathID);
        },
        static_cast<void*>(&seen)));
    ASSERT_EQ(0, Manager().LoadFileObjects(path.c_str(), pathIDs, ids, 3, true, progress));
    // The base is 102, so path IDs 1, 2 and 5 become 104, 106 and 112.
    EXPECT_EQ(104, ids[0]);
    EXPECT_EQ(106, ids[1]);
    EXPECT_EQ(112, ids[2]);
    EXPECT_EQ(3, seen.pathID) << "during the load, 108 maps into the scene file";

    LoadProbe* five = ObjectCast<LoadProbe>(Manager().FindLoadedObject(112));
    ASSERT_NE(nullptr, five);
    // A scene object is not tied to its file after loading, so it is not persistent and its ID has
    // no way back to a path ID.
    EXPECT_FALSE(five->IsPersistent());
    EXPECT_EQ(104, five->m_Ref.GetInstanceID()) << "references inside the scene use its range";
    int32_t fileIndex = 0;
    int64_t pathID = 0;
    for (InstanceID id : {104, 106, 108, 112})
        EXPECT_FALSE(Manager().InstanceIDToFileAndPathID(id, &fileIndex, &pathID)) << id;
    // The range is cleared after the load, so path ID 1 of the same file is now issued an ordinary
    // ID and not 104 again.
    EXPECT_EQ(114, IDFor(Manager(), path, 1)) << "later IDs follow the range";

    // The scene's objects move to an awake queue and are registered and
    // initialised in one batch.
    AwakeQueue queue(kMemTempAlloc);
    // Until this call the objects wait in the manager's loading table. Moving them hands them to
    // the queue and leaves the table empty.
    Manager().MoveLoadedObjectsToQueue(ids, 3, queue);
    EXPECT_EQ(3u, queue.GetCount());
    EXPECT_EQ(0, Manager().GetLoadingCount());
    // Registration comes first, so that during the after-load calls the objects can be found by
    // ID, whatever their order.
    queue.RegisterObjectsInIDMap();
    queue.AwakeFromLoad(static_cast<AwakeFromLoadMode>(2), true);
    EXPECT_EQ(five, FindObjectInMap(112));
    EXPECT_EQ(3u, InitLog().size());
}

TEST_F(LoadingTest, SceneWhosePathIDsOverflowTheIDRangeIsRefused)
{
    // The first file fails by size, since twice 2^40 is far beyond a 32-bit ID. In the second the
    // largest path ID is a harmless 3, so it is the -4 that must be noticed.
    const std::string huge = WriteFile("huge.scene", {{1, MakeProbe(1, "a")}, {int64_t(1) << 40, MakeProbe(2, "b")}});
    const std::string negative = WriteFile("negative.scene", {{-4, MakeProbe(1, "a")}, {3, MakeProbe(2, "b")}});
    for (const std::string& path : {huge, negative})
    {
        SCOPED_TRACE(path);
        LogCapture log;
        Manager().Lock();
        const InstanceID highest = Manager().GetRemapper().GetHighestID();
        Manager().Unlock();
        LoadProgress progress;
        // No objects are named here, so the refusal rests on the path IDs stored in the file. It
        // comes before anything is read and leaves no object waiting.
        EXPECT_EQ(1, Manager().LoadFileObjects(path.c_str(), nullptr, nullptr, -1, true, progress));
        EXPECT_EQ(1u, log.CountContaining("do not fit the instance-ID range"));
        EXPECT_EQ(0, Manager().GetLoadingCount());
        Manager().Lock();
        // The refused range used up no IDs.
        EXPECT_EQ(highest, Manager().GetRemapper().GetHighestID());
        Manager().Unlock();
    }
}

TEST_F(LoadingTest, BatchLoadReportsProgressAndSkipsWhatIsLoaded)
{
    const std::string path =
        WriteFile("batch.assets", {{1, MakeProbe(1, "a")}, {2, MakeProbe(2, "b")}, {3, MakeProbe(3, "c")}, {4, MakeProbe(4, "d")}});
    const InstanceID a = IDFor(Manager(), path, 1);
    const InstanceID b = IDFor(Manager(), path, 2);
    const InstanceID c = IDFor(Manager(), path, 3);
    const InstanceID d = IDFor(Manager(), path, 4);

    struct Progress
    {
        // Starts at -1, outside the range of progress, so a callback that comes before the first
        // update would be seen.
        std::atomic<float> output{-1.0f};
        std::vector<float> seen;
    };
    auto record = [](Object&, void* user) {
        Progress& p = *static_cast<Progress*>(user);
        p.seen.push_back(p.output.load());
    };
    {
        Progress p;
        LoadProgress progress;
        progress.output = &p.output;
        progress.scale = 0.9f;
        progress.total = 2;
        progress.callbacks.push_back(std::make_pair(+record, static_cast<void*>(&p)));
        // ID 0 names nothing but counts as done. The one callback, for a, sees 0.9 * 1/2 = 0.45,
        // and the skipped entry then brings the output to 0.9.
        const InstanceID ids[] = {a, 0};
        Manager().LoadObjects(ids, 2, progress);
        EXPECT_EQ((std::vector<float>{0.45f}), p.seen);
        EXPECT_FLOAT_EQ(0.9f, p.output.load());
    }
    {
        Progress p;
        LoadProgress progress;
        progress.output = &p.output;
        progress.scale = 0.9f;
        progress.total = 2;
        // Neither entry can be loaded: 0 is no object, and 17 is odd while stored objects have
        // even IDs. Progress still reaches its end.
        const InstanceID ids[] = {0, 17};
        Manager().LoadObjects(ids, 2, progress);
        EXPECT_FLOAT_EQ(0.9f, p.output.load());
        // With a total of 0 there is no fraction to compute; the output becomes 1, without the
        // scale of 0.9.
        progress.total = 0;
        progress.done = 0;
        const InstanceID one[] = {17};
        Manager().LoadObjects(one, 1, progress);
        EXPECT_FLOAT_EQ(1.0f, p.output.load());
    }
    EXPECT_EQ(1, LoadProbe::s_Reads.load());
    // Object a has been read but not integrated, so both lookups find the same object.
    EXPECT_EQ(Manager().FindLoadedObject(a), Manager().FindLoadingObject(a));

    // a and c integrated (a load on demand also integrates what waited), d
    // waiting in the loading table, b listed twice: only b is read, once.
    ASSERT_NE(nullptr, DereferenceInstanceID(c));
    EXPECT_NE(nullptr, FindObjectInMap(a));
    LoadProgress progress;
    Manager().LoadObjects(&d, 1, progress);
    ASSERT_EQ(3, LoadProbe::s_Reads.load());
    progress.total = 5;
    progress.done = 0;
    const InstanceID ids[] = {a, b, c, b, d};
    Manager().LoadObjects(ids, 5, progress);
    EXPECT_EQ(4, LoadProbe::s_Reads.load());
    // All five entries count, the loaded ones and the repeated b included, although the read
    // counter rose by one.
    EXPECT_FLOAT_EQ(5.0f, progress.done);
    EXPECT_NE(nullptr, Manager().FindLoadedObject(b));
}

TEST_F(LoadingTest, DestroyedObjectsAreNotProducedAgainFromTheOpenFile)
{
    const std::string path = WriteFile("destroy.assets", {{1, MakeProbe(1, "kept")}, {2, MakeProbe(2, "destroyed")}});
    Object* doomed = DereferenceInstanceID(IDFor(Manager(), path, 2));
    ASSERT_NE(nullptr, doomed);
    // Destroying marks the stored object as gone for the open file, so it drops out of listings
    // and can no longer be loaded.
    DestroySingleObject(doomed);

    dynamic_array<LocalIdentifierInFileType, kMemManager> listed;
    Manager().ListLoadableObjects(path.c_str(), listed);
    EXPECT_EQ((dynamic_array<LocalIdentifierInFileType, kMemManager>{1}), listed);
    // An ID is still given out for the path ID; holding one does not mean that the object can be
    // loaded.
    const InstanceID again = IDFor(Manager(), path, 2);
    EXPECT_FALSE(Manager().IsObjectLoadable(again));
    EXPECT_EQ(nullptr, DereferenceInstanceID(again));

    // A run-time object is no stored object.
    LogCapture log;
    LoadProbe* runtime = Make<LoadProbe>();
    // The object was produced at run time and has no file behind it, so there is nothing to read
    // and the call reports it.
    EXPECT_FALSE(Manager().ReloadFromDisk(*runtime));
    EXPECT_EQ(1u, log.CountMessage("Trying to reload asset from disk that is not stored on disk"));
}

TEST_F(LoadingTest, ReloadFromDiskRestoresTheStoredData)
{
    const std::string path = WriteFile("reload.assets", {{1, MakeProbe(42, "asset")}});
    LoadProbe* probe = LoadProbeAt(Manager(), path, 1);
    ASSERT_NE(nullptr, probe);
    // Changed in memory only. The reload fills the same object from the file, so the pointer stays
    // valid and the value is 42 again.
    probe->m_Value = 7;
    ASSERT_TRUE(Manager().ReloadFromDisk(*probe));
    EXPECT_EQ(42, probe->m_Value);
    // One after-load call for the first load and one for the reload.
    EXPECT_EQ(2u, InitLog().size());
}

namespace
{
// The arguments of the latest hook call. The script ID starts at -1, which shows whether the hook
// ran at all.
struct Binding
{
    Object* behaviour = nullptr;
    InstanceID scriptID = -1;
    Object* script = nullptr;
};
// Global, because the hook is a plain function without a user pointer.
Binding gBinding;
void RecordBinding(Object& behaviour, InstanceID scriptID, Object* script)
{
    gBinding = Binding{&behaviour, scriptID, script};
}
}

TEST_F(LoadingTest, BehavioursAreBoundToTheirScriptWhenItIsLoaded)
{
    GetLoadingHooks().bindScriptBehaviour = &RecordBinding;
    const std::string scripts = WriteFile("scripts.assets", {{7, Make<TestScriptAsset>()}});

    SerializedFileWriter writer;
    // Names the script by reference, file ID 1 being the first external and 7 its path ID. The
    // returned index ties both behaviours to it.
    const int16_t scriptIndex = writer.AddScriptType(1, 7);
    {
        TestScriptBehaviour* behaviour = Make<TestScriptBehaviour>();
        TypeTree tree(kMemTypeTree);
        // The type tree is generated from a live behaviour, which is therefore made first and
        // deleted once the writer has what it needs.
        GenerateTypeTree(*behaviour, sizeof(TestScriptBehaviour), tree, kNoTransferOptions);
        writer.AddType(kClassScriptBehaviour, &tree);
        // One element because C++ has no empty arrays; the size passed with it is 0.
        const uint8_t noFields[1] = {0};
        writer.AddObjectData(3, kClassScriptBehaviour, kClassScriptBehaviour, noFields, 0, scriptIndex);
        writer.AddObjectData(4, kClassScriptBehaviour, kClassScriptBehaviour, noFields, 0, scriptIndex);
        DeleteObject(behaviour);
    }
    const std::string scene = WriteFile("behaviours.assets", {}, {scripts}, &writer);
    // Issuing the ID does not load the script, and the first half of the test depends on that.
    const InstanceID scriptID = IDFor(Manager(), scripts, 7);

    gBinding = Binding{};
    // The hook runs even though the script is not in memory. It gets the ID with a null script, so
    // loading a behaviour does not pull its script in.
    Object* unbound = DereferenceInstanceID(IDFor(Manager(), scene, 3));
    ASSERT_NE(nullptr, unbound);
    EXPECT_EQ(unbound, gBinding.behaviour);
    EXPECT_EQ(scriptID, gBinding.scriptID);
    EXPECT_EQ(nullptr, gBinding.script) << "neither loading nor loaded: no script class";

    Object* script = DereferenceInstanceID(scriptID);
    ASSERT_NE(nullptr, script);
    // A second behaviour is used because the first is already loaded, and dereferencing it would
    // not bind it again.
    Object* bound = DereferenceInstanceID(IDFor(Manager(), scene, 4));
    ASSERT_NE(nullptr, bound);
    EXPECT_EQ(script, gBinding.script);
}

TEST_F(LoadingTest, WholeFileIntegratesByKindInIDOrder)
{
    // The kinds are stored in an order that differs from the expected one, with the script
    // behaviour first and the manager third.
    const std::string path = WriteFile("whole.assets", {{1, Make<TestScriptBehaviour>()}, {2, Make<TestMesh>()}, {3, Make<TestManager>()}, {4, Make<TestTexture2D>()}});
    ASSERT_EQ(0, Manager().LoadWholeFile(path.c_str()));
    std::vector<InstanceID> order;
    for (const InitRecord& record : InitLog())
        order.push_back(record.id);
    // The manager comes first, then mesh and texture by ascending ID, and the script behaviour
    // last, so each kind finds the earlier ones ready.
    EXPECT_EQ((std::vector<InstanceID>{IDFor(Manager(), path, 3), IDFor(Manager(), path, 2), IDFor(Manager(), path, 4), IDFor(Manager(), path, 1)}), order);
    EXPECT_EQ(1, Manager().LoadWholeFile(PathOf("missing.assets").c_str()));
}
