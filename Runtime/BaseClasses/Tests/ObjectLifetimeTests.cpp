/*
 * Checks how objects are created, observed, deleted and reloaded, using small fakes for the script
 * host and the persistence layer. The tests register function and data pairs on a probe, trigger
 * events or deletion, then compare what the callbacks logged with the expected order. Deletion is
 * followed through its stages: callbacks run while the object is still registered, clean-up runs
 * once it is not, and the destructor comes last. The PPtr tests cover the other direction, where a
 * dereference may create the object through the installed persistence services.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/PersistentObjectServices.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"

namespace
{
class ObjectLifetimeTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        // The base set-up initialises the object model statics, so it has to run before any class
        // is registered.
        ObjectModelTest::SetUp();
        RegisterProbeClasses();
    }

    // Passes 0 as the instance ID, and tests read the assigned one back with GetInstanceID. The
    // cast is unchecked and is right only because the class ID is that of TestProbe.
    TestProbe* NewProbe()
    {
        return static_cast<TestProbe*>(ProduceObject(TestProbe::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
};

struct CallbackLog
{
    std::vector<std::pair<int, int>> calls; // (tag, kind)
    Object* selfRemovingTarget = nullptr;
};

// User data for the callbacks. One function can be registered several times and still be told
// apart by tag. Only the raw address is handed over, so a Tagged and its log must outlive the
// registration.
struct Tagged
{
    CallbackLog* log;
    int tag;
};

void RecordCallback(void* userData, Object*, int kind)
{
    Tagged* tagged = static_cast<Tagged*>(userData);
    tagged->log->calls.emplace_back(tagged->tag, kind);
}

// Logs first, then removes the very entry that is being run. The walk in InvokeEventCallbacks must
// therefore not depend on the current entry after the callback returns.
void RemoveSelfCallback(void* userData, Object* object, int kind)
{
    RecordCallback(userData, object, kind);
    Object::RemoveEventCallback(object, &RemoveSelfCallback, userData);
}

// A callback receives a single user data pointer, already used for its own tag, so the entry to
// add travels through this global. It must be set before AddDuringWalkCallback runs.
Tagged* gAddedDuringWalk = nullptr;
// Adds another entry on every invocation, so leaving it registered for a second event would
// register the extra callback twice.
void AddDuringWalkCallback(void* userData, Object* object, int kind)
{
    RecordCallback(userData, object, kind);
    Object::AddEventCallback(object, &RecordCallback, gAddedDuringWalk);
}

TEST_F(ObjectLifetimeTest, EventCallbacksRunLatestFirstAndSurviveSelfRemoval)
{
    TestProbe* probe = NewProbe();
    CallbackLog log;
    Tagged a{&log, 1}, b{&log, 2}, c{&log, 3}, late{&log, 4};
    gAddedDuringWalk = &late;
    Object::AddEventCallback(probe, &RecordCallback, &a);
    Object::AddEventCallback(probe, &RemoveSelfCallback, &b);
    Object::AddEventCallback(probe, &AddDuringWalkCallback, &c);

    // The added entry, tag 4, must be registered afterwards but absent from this log. In each
    // logged pair the second number is the event kind, here 0.
    Object::InvokeEventCallbacks(probe, kBecameVisibleEvent);
    // c first (latest), then b removes itself, then a; the node c added at
    // the front is not part of this walk.
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{3, 0}, {2, 0}, {1, 0}}));
    EXPECT_FALSE(Object::HasEventCallback(probe, &RemoveSelfCallback, &b));
    EXPECT_TRUE(Object::HasEventCallback(probe, &RecordCallback, &late));

    log.calls.clear();
    // Must go before the next event, or tag 4 would be added again. What remains is tag 4 in front
    // of tag 1, which gives the order expected below.
    Object::RemoveEventCallback(probe, &AddDuringWalkCallback, &c);
    // The address of c was registered, but with another function. A match needs both the function
    // and the user data.
    Object::RemoveEventCallback(probe, &RecordCallback, &c); // never added: nothing happens
    Object::InvokeEventCallbacks(probe, kBecameInvisibleEvent);
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{4, 1}, {1, 1}}));
    // A null object is accepted and runs nothing.
    Object::InvokeEventCallbacks(nullptr, 1);

    // Deletion tells the remaining ones, then drops them.
    log.calls.clear();
    DeleteObject(probe);
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{4, 2}, {1, 2}}));
}

// Registering the same pair twice keeps two entries. One removal leaves one, so the event is
// logged once rather than twice or not at all.
TEST_F(ObjectLifetimeTest, RemoveTakesTheFirstMatchingPairOnly)
{
    TestProbe* probe = NewProbe();
    CallbackLog log;
    Tagged a{&log, 1};
    Object::AddEventCallback(probe, &RecordCallback, &a);
    Object::AddEventCallback(probe, &RecordCallback, &a);
    Object::RemoveEventCallback(probe, &RecordCallback, &a);
    Object::InvokeEventCallbacks(probe, 0);
    EXPECT_EQ(log.calls.size(), 1u);
    DeleteObject(probe);
}

// The defaults are the opposite of what the test expects, so a callback or clean-up that never
// runs makes it fail instead of passing unnoticed.
struct DeletionObservation
{
    InstanceID id = 0;
    bool callbackSawRegistered = false;
    int callbackKind = -1;
    bool cleanupSawRegistered = true;
    InstanceID cleanupSawID = 0;
};

// Looks the object up by ID to learn whether it is still registered at this moment. The id field
// must be filled in before deletion starts.
void ObserveDeletion(void* userData, Object* object, int kind)
{
    DeletionObservation* seen = static_cast<DeletionObservation*>(userData);
    seen->callbackKind = kind;
    seen->callbackSawRegistered = FindObjectInMap(seen->id) == object;
}

TEST_F(ObjectLifetimeTest, DeletionRunsCallbacksBeforeRemovalAndCleanupAfter)
{
    TestProbe* probe = NewProbe();
    DeletionObservation seen;
    seen.id = probe->GetInstanceID();
    Object::AddEventCallback(probe, &ObserveDeletion, &seen);
    // By the time clean-up runs the ID no longer leads to the object, yet the object itself still
    // knows its ID.
    probe->onCleanup = [&](TestProbe* self) {
        seen.cleanupSawRegistered = FindObjectInMap(seen.id) != nullptr;
        seen.cleanupSawID = self->GetInstanceID();
    };

    DeleteObject(probe);
    EXPECT_EQ(seen.callbackKind, kWillDestroyEvent);
    EXPECT_TRUE(seen.callbackSawRegistered);
    EXPECT_FALSE(seen.cleanupSawRegistered);
    EXPECT_EQ(seen.cleanupSawID, seen.id);
    EXPECT_EQ(TestProbe::s_Destructed, 1);
    EXPECT_EQ(FindObjectInMap(seen.id), nullptr);
    // Both ways of destroying accept null.
    DeleteObject(nullptr);
    DestroySingleObject(nullptr);
}

TEST_F(ObjectLifetimeTest, DeletionInsideCleanupReentersTheLock)
{
    TestProbe* owner = NewProbe();
    TestProbe* owned = NewProbe();
    const InstanceID ownedID = owned->GetInstanceID();
    // The inner DeleteObject runs while the outer one is still in progress, so deletion has to be
    // re-entrant on one thread. The count of 2 shows that both destructors ran.
    owner->onCleanup = [owned](TestProbe*) { DeleteObject(owned); };
    DeleteObject(owner);
    EXPECT_EQ(FindObjectInMap(ownedID), nullptr);
    EXPECT_EQ(TestProbe::s_Destructed, 2);
}

// A stand-in for the script host: records what the object core asks of it.
struct FakeScripting
{
    // The hooks are plain functions without user data, so the record has to be static, and a test
    // clears it before use.
    static std::vector<std::string> calls;
    static uint32_t CreateHandle(ScriptingObject*) { calls.push_back("create"); return 77; }
    static void FreeHandle(uint32_t handle) { calls.push_back("free " + std::to_string(handle)); }
    static void ClearCachedPtr(ScriptingObject*) { calls.push_back("clear"); }
    static void SetInstanceID(ScriptingObject*, InstanceID id) { calls.push_back("id " + std::to_string(id)); }
};
std::vector<std::string> FakeScripting::calls;

TEST_F(ObjectLifetimeTest, DeletionDetachesTheScriptObject)
{
    SetObjectScriptingHooks(ObjectScriptingHooks{&FakeScripting::CreateHandle, &FakeScripting::FreeHandle,
                                                 &FakeScripting::ClearCachedPtr, &FakeScripting::SetInstanceID});
    FakeScripting::calls.clear();
    TestProbe* probe = NewProbe();
    // A made-up address that is only passed around and compared. The fake hooks never dereference
    // it.
    ScriptingObject* wrapper = reinterpret_cast<ScriptingObject*>(0x5000);
    probe->SetScriptObject(wrapper);
    EXPECT_EQ(probe->GetScriptHandle(), 77u);
    EXPECT_EQ(probe->GetScriptObject(), wrapper);

    DeleteObject(probe);
    // Attaching logs only the handle creation. Deletion then sets the wrapper's ID to 0, clears
    // its cached pointer and frees the handle last.
    EXPECT_EQ(FakeScripting::calls, (std::vector<std::string>{"create", "id 0", "clear", "free 77"}));
}

// Persistence layer stand-in: serves persistent IDs by producing probes.
class FakePersistence : public PersistentObjectServices
{
public:
    std::vector<std::pair<InstanceID, bool>> unpersisted;
    std::vector<InstanceID> loads;
    std::vector<InstanceID> known;

    Object* LoadPersistentObject(InstanceID id) override
    {
        // Recorded before the ID is checked, so failed requests count as well. The run-time ID
        // check at the end of the test relies on that.
        loads.push_back(id);
        if (std::find(known.begin(), known.end(), id) == known.end())
            return nullptr;
        // The object is produced under the requested ID, so references that hold this ID find it
        // again after a reload.
        Object* object = ProduceObject(TestProbe::kClassID, id, kMemBaseObject, kCreateObjectDefault);
        object->SetIsPersistent(true);
        return object;
    }
    Object* FindReadButNotIntegrated(InstanceID) override { return nullptr; }
    Object* ResolveInstanceIDOnLoadingThread(InstanceID id) override { return FindObjectThreadSafe(id, kFindObjectLockedLookup); }
    bool IsInstanceIDLoadable(InstanceID id) override { return std::find(known.begin(), known.end(), id) != known.end(); }
    void MakeObjectUnpersistent(InstanceID id, bool recordUnload) override
    {
        unpersisted.emplace_back(id, recordUnload);
        if (Object* object = FindObjectInMap(id))
            object->SetIsPersistent(false);
    }
    InstanceID GetInstanceIDFromPathAndLocalID(const char*, int64_t) override { return 0; }
    void RaisePersistentInstanceIDFloor(InstanceID) override {}
    LoadFileResult LoadPreloadDataAndRemainingObjects(Object*, const char*) override { return kLoadFileSuccess; }
};

TEST_F(ObjectLifetimeTest, PersistentObjectsAreForgottenOnDestructionAndReloadOnDereference)
{
    FakePersistence persistence;
    persistence.known = {2000};
    SetPersistentObjectServices(&persistence);

    PPtr<TestProbe> reference = PPtr<TestProbe>::FromInstanceID(2000);
    TestProbe* loaded = reference;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetInstanceID(), 2000);
    EXPECT_EQ(persistence.loads.size(), 1u);
    EXPECT_EQ(reference.Get(), loaded); // already in memory: no second load
    EXPECT_EQ(persistence.loads.size(), 1u);
    EXPECT_TRUE(IsObjectAvailable(2000));

    // Unloading keeps the ID known; the next dereference loads it again.
    UnloadObjectByInstanceID(2000);
    // Unloading by ID passes false for recordUnload, whereas destroying the object directly passes
    // true.
    EXPECT_EQ(persistence.unpersisted.back(), std::make_pair(InstanceID(2000), false));
    EXPECT_EQ(FindObjectInMap(2000), nullptr);
    TestProbe* reloaded = reference;
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->GetInstanceID(), 2000);
    EXPECT_EQ(persistence.loads.size(), 2u);

    // Destroying a persistent object records the unload first.
    DestroySingleObject(reloaded);
    EXPECT_EQ(persistence.unpersisted.back(), std::make_pair(InstanceID(2000), true));

    // A run-time ID whose object is gone never triggers a load.
    TestProbe* runtime = NewProbe();
    PPtr<TestProbe> runtimeRef(runtime);
    DeleteObject(runtime);
    const size_t loadsBefore = persistence.loads.size();
    EXPECT_EQ(runtimeRef.Get(), nullptr);
    EXPECT_EQ(persistence.loads.size(), loadsBefore);
}

TEST_F(ObjectLifetimeTest, TypedDereferenceRejectsOtherClasses)
{
    Object* asset = ProduceObject(TestAsset::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    PPtr<TestProbe> wrongType = PPtr<TestProbe>::FromInstanceID(asset->GetInstanceID());
    // The unchecked getter returns whatever object has the ID. Get also compares classes: a
    // TestAsset is refused as a TestProbe but accepted through its base NamedObject.
    EXPECT_EQ(wrongType.GetObjectUnchecked(), asset);
    EXPECT_EQ(wrongType.Get(), nullptr);
    PPtr<NamedObject> base = PPtr<NamedObject>::FromInstanceID(asset->GetInstanceID());
    EXPECT_EQ(base.Get(), asset);
    EXPECT_EQ(PPtr<TestProbe>().Get(), nullptr);
}

}
