/*
 * Checks what a collection keeps, what it frees, and in which order. The table-driven cases build
 * a small object graph, collect twice and compare the names left alive. The other tests cover
 * batch sizes, objects loaded while marking, registered scans and the calls made to a script host,
 * mostly by reading the shared deletion events. The last ones test the ID index and the leaf class
 * list without any object world. Scans, the script host and the extra root are global, so the
 * tests that set them rely on being undone afterwards.
 */
#include <functional>
#include <set>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GarbageCollector/GarbageCollector.h"
#include "Runtime/GarbageCollector/Tests/CollectorTestSupport.h"
#include "Runtime/GarbageCollector/UnusedAssetCollection.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// The text UnloadUnusedAssets logs when it skips deletion; the two must stay equal for the message
// counts to mean anything.
const char* const kLoadedWhileMarking =
    "UnloadUnusedAssets incorrect caused some assets to load. This can easily cause deadlocks or crashes.";

// Stays 0 in cases that need no extra root. The callback is registered for every case and then
// marks an ID that belongs to no object.
InstanceID gExtraRoot = 0;
void MarkExtraRoot(GarbageCollectorMarker& marker)
{
    marker.MarkRootReachable(gExtraRoot);
}

UnusedAssetsResult Collect()
{
    LogCapture quiet;
    return UnloadUnusedAssets(true);
}

// One object graph and what should be left of it. The survivors must be listed in sorted order,
// because they are compared with the sorted result of LiveNames.
struct ReachCase
{
    const char* name;
    std::function<void(CollectorTest&)> build;
    std::vector<std::string> survivors;
};

// googletest finds this by argument lookup and prints the case name; otherwise it would dump the
// bytes of the struct.
void PrintTo(const ReachCase& c, std::ostream* out)
{
    *out << c.name;
}

// Registers the extra root callback around each case and takes it out again, so that tests using
// the plain CollectorTest fixture run without it.
class ReachabilityTest : public CollectorTest, public testing::WithParamInterface<ReachCase>
{
protected:
    void SetUp() override
    {
        CollectorTest::SetUp();
        gExtraRoot = 0;
        GetGlobalEventCallbacks().collectUnusedAssetRoots.Register(&MarkExtraRoot);
    }
    void TearDown() override
    {
        GetGlobalEventCallbacks().collectUnusedAssetRoots.Unregister(&MarkExtraRoot);
        CollectorTest::TearDown();
    }
};

// Texture "T" in material "M".
CollectorMaterial* MaterialWithTexture(CollectorTest& test, const char* material, const char* texture)
{
    // Nothing holds the returned material yet. The texture depends on it, so both are freed unless
    // the case attaches the material to something that is reached.
    CollectorMaterial* m = test.Make<CollectorMaterial>(material);
    m->m_Textures.push_back(test.Make<CollectorTexture>(texture));
    return m;
}

// Each case changes one thing about how the objects are held, so a failing name points at the rule
// that broke.
const ReachCase kReachCases[] = {
    {"TextureThroughMaterialAndSceneRenderer",
     [](CollectorTest& t) { t.MakeSceneRenderer("Hair")->m_Materials.push_back(MaterialWithTexture(t, "M", "T")); },
     {"M", "T"}},
    {"RendererDestroyedFreesMaterialAndTexture",
     [](CollectorTest& t) {
         CollectorRenderer* renderer = t.MakeSceneRenderer("Hair");
         renderer->m_Materials.push_back(MaterialWithTexture(t, "M", "T"));
         // Destroying the game object takes the renderer with it, and with that the only path to
         // the material.
         DestroyObjectChecked(renderer->GetGameObjectPtr());
     },
     {}},
    {"OnlyTheUnreferencedTextureGoes",
     [](CollectorTest& t) {
         t.MakeSceneRenderer("Hair")->m_Materials.push_back(MaterialWithTexture(t, "M", "T1"));
         t.Make<CollectorTexture>("T2");
     },
     {"M", "T1"}},
    {"DontUnloadFlagKeepsTheObjectAndWhatItReferences",
     [](CollectorTest& t) { MaterialWithTexture(t, "M", "T")->SetHideFlags(kHideDontUnloadUnused); },
     {"M", "T"}},
    {"OtherHideFlagsDoNotKeep",
     [](CollectorTest& t) { MaterialWithTexture(t, "M", "T")->SetHideFlags(kHideDontSave | kHideInHierarchy); },
     {}},
    {"BundleStaysItsContentsGo",
     [](CollectorTest& t) { t.Make<CollectorBundle>("B")->m_Contents.push_back(t.Make<CollectorTexture>("T")); },
     {"B"}},
    {"CycleHeldByARendererSurvives",
     [](CollectorTest& t) {
         // The renderer holds B, B refers to A, and A refers to T and back to B. Marking must stop
         // at an object that is already marked, or this loop would never end.
         CollectorMaterial* a = MaterialWithTexture(t, "A", "T");
         CollectorMaterial* b = t.Make<CollectorMaterial>("B");
         a->m_Shader = b;
         b->m_Shader = a;
         t.MakeSceneRenderer("Hair")->m_Materials.push_back(b);
     },
     {"A", "B", "T"}},
    {"UnheldCycleIsFreed",
     [](CollectorTest& t) {
         // Each material is referenced by the other but by no root. Reachability decides, so being
         // referenced is not enough to stay.
         CollectorMaterial* a = t.Make<CollectorMaterial>("A");
         CollectorMaterial* b = t.Make<CollectorMaterial>("B");
         a->m_Shader = b;
         b->m_Shader = a;
     },
     {}},
    {"RootCollectionCallbackKeepsItsRoots",
     [](CollectorTest& t) { gExtraRoot = MaterialWithTexture(t, "M", "T")->GetInstanceID(); },
     {"M", "T"}},
    {"PersistentGameObjectReachesItsComponentsAndTheirAssets",
     [](CollectorTest& t) {
         // A prefab held by a root: the game object reports its components,
         // the renderer its material.
         CollectorRenderer* renderer = t.MakeSceneRenderer("Prefab");
         renderer->m_Materials.push_back(MaterialWithTexture(t, "M", "T"));
         GameObject* prefab = renderer->GetGameObjectPtr();
         // Every component, the transform included, becomes persistent, so none of them counts as
         // a scene component and the marks can come only through gExtraRoot.
         for (int i = 0; i < prefab->GetComponentCount(); ++i)
             prefab->GetComponentPtrAtIndex(i)->SetIsPersistent(true);
         // A game object reports its components only when it is persistent; without this the
         // renderer and its assets would not be reached.
         prefab->SetIsPersistent(true);
         gExtraRoot = prefab->GetInstanceID();
     },
     {"M", "T"}},
    {"UnheldPersistentGameObjectGoesWithItsAssets",
     [](CollectorTest& t) {
         CollectorRenderer* renderer = t.MakeSceneRenderer("Prefab");
         renderer->m_Materials.push_back(MaterialWithTexture(t, "M", "T"));
         // The transform stays as it was. A component that is not persistent does not mark its
         // game object, so it gives the persistent renderer and the assets no hold.
         renderer->SetIsPersistent(true);
         renderer->GetGameObjectPtr()->SetIsPersistent(true);
     },
     {}},
    {"GlobalManagerSlotIsARoot",
     [](CollectorTest& t) { SetManagerInContext(kAudioManagerSlot, MaterialWithTexture(t, "M", "T")); },
     {"M", "T"}},
    {"SceneManagerSlotIsNoGlobalRoot",
     [](CollectorTest& t) { SetManagerInContext(kRenderSettingsSlot, MaterialWithTexture(t, "M", "T")); },
     {}},
};

// Runs each case twice over the same graph. The second collection must free nothing, which would
// fail if marks were left behind or if the first one had missed something.
TEST_P(ReachabilityTest, KeepsWhatIsReachedAndFreesTheRest)
{
    GetParam().build(*this);
    const UnusedAssetsResult result = Collect();
    EXPECT_FALSE(result.deletionSkipped);
    EXPECT_EQ(LiveNames(), GetParam().survivors);
    EXPECT_EQ(result.loadedAfter, static_cast<int>(GetInstanceIDMap()->GetLiveCount()));
    // Marks never survive a collection: a second one frees nothing more.
    EXPECT_EQ(Collect().unloaded, 0);
    EXPECT_EQ(LiveNames(), GetParam().survivors);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReachabilityTest, testing::ValuesIn(kReachCases),
                         [](const testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

// 600 is two full batches of 256 and a rest of 88, so the event list shows both the batch limit
// and the smaller last batch.
TEST_F(CollectorTest, SixHundredUnusedObjectsLeaveInBatchesOf256And256And88)
{
    for (int i = 0; i < 600; ++i)
        WatchDeletion(*Make<CollectorTexture>("T"));
    // Taken from the map instead of assuming 600, as objects other than the textures may be alive.
    const int before = static_cast<int>(GetInstanceIDMap()->GetLiveCount());

    LogCapture capture;
    const UnusedAssetsResult result = UnloadUnusedAssets(true);
    // Without the delete thread each batch is freed right after it left the map.
    EXPECT_EQ(CompactEvents(), "preparex256 freex256 preparex256 freex256 preparex88 freex88");
    EXPECT_EQ(result.unloaded, 600);
    EXPECT_EQ(result.loadedBefore, before);
    const int now = static_cast<int>(GetInstanceIDMap()->GetLiveCount());
    EXPECT_EQ(result.loadedAfter, now);
    const std::string expected = "\nUnloading 600 unused Assets to reduce memory usage. Loaded Objects now: " + std::to_string(now) + ".\n";
    EXPECT_NE(std::string(capture.GetConsoleText().c_str()).find(expected), std::string::npos) << capture.GetConsoleText();
    EXPECT_EQ(capture.CountContaining("Total: "), 0u) << "console lines are no log messages";
    EXPECT_NE(std::string(capture.GetConsoleText().c_str()).find("DeleteObjects: "), std::string::npos);
}

// Deletes the middle one of three listed objects beforehand. BatchDeleteObjects must skip its ID
// and still delete the objects on both sides of it.
TEST_F(CollectorTest, AnObjectGoneBeforeDeletionLeavesAnEmptySlot)
{
    std::vector<InstanceID> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(Make<CollectorTexture>("T")->GetInstanceID());
    DeleteObject(FindObjectInMap(ids[1]));
    // Only the two objects still alive can be watched, which is why two "prepare" events are
    // expected for three IDs.
    for (InstanceID id : ids)
    {
        if (Object* object = FindObjectInMap(id))
            WatchDeletion(*object);
    }
    // Removes the "free" that the early deletion logged, leaving only the events of the batch.
    DeletionEvents().clear();
    BatchDeleteObjects(ids.data(), ids.size());
    EXPECT_EQ(CompactEvents(), "preparex2 freex2");
    for (InstanceID id : ids)
        EXPECT_FALSE(Alive(id));
}

// A scan that loads an object, as an after-load step reached from marking would.
int gScansThatLoad = 0;
InstanceID gLoadedWhileMarking = 0;
// Marks the textures like a normal scan, so M still keeps T, and then creates an object for as
// long as gScansThatLoad lasts.
void ScanThatLoads(Object& object, GarbageCollectorMarker& marker)
{
    for (const PPtr<Object>& texture : static_cast<CollectorMaterial&>(object).m_Textures)
        marker.MarkReachable(texture.GetInstanceID());
    if (gScansThatLoad > 0)
    {
        --gScansThatLoad;
        // The new object enters the map at once and raises the live count, which is how the
        // collection notices it. Its ID is kept so the test can follow it.
        Object* loaded = ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault);
        gLoadedWhileMarking = loaded->GetInstanceID();
    }
}

// The first collection marks correctly but must delete nothing, since one object appeared on the
// way. The second starts from a complete set and clears up both the old garbage and the new
// object.
TEST_F(CollectorTest, ObjectsLoadedWhileMarkingSkipDeletionUntilTheNextCollection)
{
    RegisterUnusedAssetScan(kClassMaterial, &ScanThatLoads);
    MakeSceneRenderer("Hair")->m_Materials.push_back(MaterialWithTexture(*this, "M", "T"));
    const InstanceID unused = Make<CollectorTexture>("Unused")->GetInstanceID();
    // Allows one load: the scan of M uses it up in the first collection, so the second runs
    // undisturbed.
    gScansThatLoad = 1;

    {
        LogCapture capture;
        const UnusedAssetsResult result = UnloadUnusedAssets(true);
        EXPECT_TRUE(result.deletionSkipped);
        EXPECT_EQ(result.unloaded, 0);
        EXPECT_EQ(capture.CountMessage(kLoadedWhileMarking), 1u);
        EXPECT_TRUE(Alive(unused)) << "nothing is deleted while the collection missed objects";
        // The object loaded during marking has no holder, but it was not among the considered
        // objects and so must not be touched.
        EXPECT_TRUE(Alive(gLoadedWhileMarking));
    }
    {
        LogCapture capture;
        const UnusedAssetsResult result = UnloadUnusedAssets(true);
        EXPECT_FALSE(result.deletionSkipped);
        EXPECT_EQ(capture.CountMessage(kLoadedWhileMarking), 0u);
        EXPECT_FALSE(Alive(unused)) << "the next collection deletes what it skipped";
        EXPECT_FALSE(Alive(gLoadedWhileMarking));
        // The two are "Unused" and the texture created by the scan in the first collection.
        EXPECT_EQ(result.unloaded, 2);
    }
    EXPECT_EQ(LiveNames(), (std::vector<std::string>{"M", "T"}));
    // Null takes the scan out, so that materials are visited through their transfer again.
    RegisterUnusedAssetScan(kClassMaterial, nullptr);
}

void MarkNothing(Object&, GarbageCollectorMarker&) {}

// The renderer still reaches M, but the registered scan reports nothing for M. T is therefore
// freed although M refers to it, which shows that the transfer visit did not run as well.
TEST_F(CollectorTest, ARegisteredScanReplacesTheRemapVisitForItsExactClass)
{
    RegisterUnusedAssetScan(kClassMaterial, &MarkNothing);
    MakeSceneRenderer("Hair")->m_Materials.push_back(MaterialWithTexture(*this, "M", "T"));
    Collect();
    EXPECT_EQ(LiveNames(), (std::vector<std::string>{"M"}));
    RegisterUnusedAssetScan(kClassMaterial, nullptr);
}

// Script host stand-in: statics hold some behaviours; each scanned behaviour
// marks its script; notifications are recorded.
class FakeScriptHost : public UnusedAssetScriptServices
{
public:
    // IDs that play the part of objects held by static fields of the script runtime.
    std::vector<InstanceID> statics;
    // Every call in the order it arrived; the tests check the sequence of the pass with it.
    std::vector<std::string> calls;
    void BeginLivenessPass(GarbageCollectorMarker&, size_t capacity) override
    {
        // The capacity depends on how many objects exist, so the test compares only the "begin "
        // prefix.
        calls.push_back("begin " + std::to_string(capacity));
    }
    void MarkStaticRoots(GarbageCollectorMarker& marker) override
    {
        calls.push_back("statics");
        for (InstanceID id : statics)
            marker.MarkReachable(id);
    }
    void ScanScriptBehaviour(Object& behaviour, GarbageCollectorMarker& marker) override
    {
        calls.push_back("scan");
        // The script asset is reached only through this call. A host that left it out would let
        // the script of a live behaviour be freed.
        marker.MarkReachable(static_cast<CollectorScriptBehaviour&>(behaviour).m_Script.GetInstanceID());
    }
    void EndLivenessPass() override { calls.push_back("end"); }
    void NotifyScriptBehaviourDestroyed(Object& behaviour) override
    {
        calls.push_back("destroyed " + std::to_string(behaviour.GetInstanceID()));
        // Written to the deletion events too, so that the notice can be ordered against "prepare"
        // and "free".
        DeletionEvents().push_back("notified");
    }
};

// Neither behaviour belongs to a game object, so the scene holds neither of them. The one listed
// in the host's statics must survive with its script, and the other must be notified and deleted
// with its own.
TEST_F(CollectorTest, ScriptBehavioursWithoutGameObjectLiveWhileTheScriptRuntimeHoldsThem)
{
    FakeScriptHost host;
    SetUnusedAssetScriptServices(&host);
    auto makeBehaviour = [&](const char* scriptName) {
        CollectorScriptBehaviour* behaviour = Make<CollectorScriptBehaviour>("");
        behaviour->m_Script = Make<CollectorTexture>(scriptName);
        return behaviour;
    };
    CollectorScriptBehaviour* held = makeBehaviour("HeldScript");
    CollectorScriptBehaviour* dropped = makeBehaviour("DroppedScript");
    // Only this behaviour is watched: it logs "prepare" and "free", while its script logs just
    // "free". That gives one "prepare" and two "free" events.
    WatchDeletion(*dropped);
    host.statics.push_back(held->GetInstanceID());
    // The IDs are read before collecting, because the dropped pointer must not be used once its
    // object is deleted.
    const InstanceID heldID = held->GetInstanceID();
    const InstanceID droppedID = dropped->GetInstanceID();

    Collect();
    EXPECT_TRUE(Alive(heldID));
    EXPECT_FALSE(Alive(droppedID));
    EXPECT_EQ(LiveNames(), (std::vector<std::string>{"HeldScript"})) << "the held behaviour keeps its script";
    // The script hears of it before deletion; its script asset, held by
    // nothing else, goes too.
    EXPECT_EQ(CompactEvents(), "notifiedx1 preparex1 freex2");
    // Guards the fixed indices below. The expected calls are begin, statics, one scan for the held
    // behaviour, end, and then the notice for the dropped one.
    ASSERT_GE(host.calls.size(), 4u);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(host.calls.front().rfind("begin ", 0), 0u);
    EXPECT_EQ(host.calls[1], "statics");
    EXPECT_EQ(host.calls[2], "scan");
    EXPECT_EQ(host.calls[3], "end");
    EXPECT_EQ(host.calls.back(), "destroyed " + std::to_string(droppedID));
}

// The behaviour sits on a scene game object and is therefore a root. With the flag off, its script
// is reached through the transferred m_Script field instead of through the host.
TEST_F(CollectorTest, WithoutScriptReferencesBehavioursAreScannedThroughTheirFields)
{
    FakeScriptHost host;
    SetUnusedAssetScriptServices(&host);
    GameObject* gameObject = MakeSceneRenderer("Hair")->GetGameObjectPtr();
    CollectorScriptBehaviour* behaviour = Make<CollectorScriptBehaviour>("");
    gameObject->AddComponentRaw(behaviour);
    behaviour->m_Script = Make<CollectorTexture>("Script");

    LogCapture quiet;
    UnloadUnusedAssets(false);
    EXPECT_EQ(LiveNames(), (std::vector<std::string>{"Script"}));
    // The destroy notice does not depend on the flag. It is missing here because the behaviour
    // survives.
    EXPECT_TRUE(host.calls.empty()) << "the script runtime is not asked";
}

TEST(CollectedObjectIndexTest, FindsEveryInsertedIDAndNothingElse)
{
    // The counts around 16 test the half-full limit: 16 entries fit in 32 buckets, while 17 need
    // more than 32 and so at least 64.
    for (size_t count : {0u, 1u, 15u, 16u, 17u, 1000u, 40000u})
    {
        SCOPED_TRACE(count);
        CollectedObjectIndex index;
        index.Reserve(count);
        const size_t reserved = index.GetBucketCount();
        EXPECT_GE(reserved, 32u);
        // A power of two has a single bit set, so 32 & 31 is 0, while 48 & 47 is 32.
        EXPECT_EQ(reserved & (reserved - 1), 0u) << "a power of two";
        for (size_t i = 0; i < count; ++i)
        {
            // Run-time IDs step by -2, stored ones by +2: both kinds.
            const InstanceID id = (i % 2 == 0) ? -12 - static_cast<InstanceID>(i) * 2 : static_cast<InstanceID>(i) * 2;
            index.Insert(id, static_cast<uint32_t>(i));
        }
        EXPECT_EQ(index.GetBucketCount(), reserved) << "reserved room needs no growth";
        EXPECT_LE(index.GetCount() * 2, index.GetBucketCount()) << "at most half full";
        for (size_t i = 0; i < count; ++i)
        {
            // The same formula as for the insertion: i = 0, 1, 2, 3 gives -12, 2, -16, 6. No ID
            // occurs twice, so each must return its own i.
            const InstanceID id = (i % 2 == 0) ? -12 - static_cast<InstanceID>(i) * 2 : static_cast<InstanceID>(i) * 2;
            ASSERT_EQ(index.Find(id), static_cast<uint32_t>(i));
        }
        // None of these is ever inserted, whatever the count: every inserted ID is even, the
        // positive ones start at 2 and the negative ones at -12.
        for (InstanceID absent : {0, 1, -1, -2, 999999})
            EXPECT_EQ(index.Find(absent), CollectedObjectIndex::kNotFound) << absent;
    }
}

// Inserts 1000 IDs without calling Reserve, so the index has to grow on the way. To stay at most
// half full it needs at least 2000 buckets, and each entry must still be found after being moved.
TEST(CollectedObjectIndexTest, GrowsPastItsReservationAndKeepsEveryEntry)
{
    CollectedObjectIndex index;
    for (InstanceID id = 2; id <= 2000; id += 2)
        index.Insert(id, static_cast<uint32_t>(id));
    EXPECT_LE(index.GetCount() * 2, index.GetBucketCount());
    for (InstanceID id = 2; id <= 2000; id += 2)
        ASSERT_EQ(index.Find(id), static_cast<uint32_t>(id));
}

TEST(LeafClassTest, ExactClassesOnly)
{
    // An object of a leaf class has no references to follow. Listing a class here wrongly would
    // lose whatever its objects alone hold, so 114, the script behaviour class, must be among
    // those still scanned.
    for (ClassID leaf : {27, 28, 43, 78, 84, 89, 115, 117, 142, 147, 149, 150, 158, 171})
        EXPECT_TRUE(IsUnusedAssetLeafClass(leaf)) << leaf;
    for (ClassID scanned : {0, 1, 4, 21, 23, 114, 128, 48})
        EXPECT_FALSE(IsUnusedAssetLeafClass(scanned)) << scanned;
}
}
