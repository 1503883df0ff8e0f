/*
 * Makes probe objects for the classes the awake queue sorts, hands them to an AwakeQueue and
 * checks which are woken, in what order and in what mode. The fixture registers the probes under
 * their class IDs, and Produce makes objects that stay outside the ID map until the queue
 * registers them. A probe's after-load call adds a record to a global list, which the tests read
 * back as IDs. That list and the wake-time delete setting outlive a test, so SetUp resets both.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/Loading/AwakeQueue.h"

namespace
{
enum : ClassID
{
    kClassDerivedScript = 318, // derives from ScriptBehaviour
};

// One after-load call, appended in call order. The ID is copied so that it can be compared after
// the object is gone; the pointer serves for identity and may dangle by then, so it must not be
// dereferenced.
struct Woken
{
    InstanceID id;
    int mode;
    bool consistencyChecked;
    const Object* object;
};
// Global because the factories create the probes with nothing but a memory label, which gives them
// no path to the fixture.
std::vector<Woken> gWoken;
// When the object with the first ID wakes, it deletes the one with the second.
InstanceID gWakeDestroys[2] = {0, 0};

// Every kind the queue orders is a probe that records its after-load calls,
// so objects can be made as a loader makes them, without owners.
template<class Base>
class KindProbe : public Base
{
public:
    explicit KindProbe(MemoryLabel label) : Base(label) {}
    void InitializeAfterLoad(AwakeFromLoadMode mode) override
    {
        // Recorded before the delete below, so the order of wakes is kept even when one wake
        // destroys another object. A first ID of 0 turns the delete off.
        gWoken.push_back(Woken{this->GetInstanceID(), mode, m_Checked, this});
        if (gWakeDestroys[0] != 0 && gWakeDestroys[0] == this->GetInstanceID())
            DeleteObject(FindObjectInMap(gWakeDestroys[1]));
    }
    // InitializeAfterLoad copies this flag into its record, so true there means the check ran
    // before the wake, not just at some point.
    void CheckConsistency() override { m_Checked = true; }
    bool m_Checked = false;
};

struct KindClass
{
    ClassID id;
    ClassID base;
    const char* name;
    ObjectFactory factory; // null: abstract
    int32_t size;
};

template<ClassID ID, class Base = EditorExtension>
KindClass Probe(ClassID base, const char* name)
{
    // The C++ base and the registered base are separate: the Transform probe is an EditorExtension
    // in C++ but is registered under Component.
    typedef StandIn<ID, KindProbe<Base>> Class;
    return KindClass{ID, base, name, &ProduceObjectOfClass<Class>, static_cast<int32_t>(sizeof(Class))};
}

KindClass Abstract(ClassID id, ClassID base, const char* name)
{
    // The null factory makes SetUp register the class as abstract. It serves as a link in the
    // derivation, as Behaviour does between Component and Canvas, and must not be passed to
    // Produce.
    return KindClass{id, base, name, nullptr, 64};
}

class AwakeQueueTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        RegisterProbeClasses();
        // Bases before the classes deriving from them.
        const KindClass kinds[] = {
            Probe<kClassComponent>(kClassEditorExtension, "Component"),
            Probe<kClassGameObject>(kClassEditorExtension, "GameObject"),
            Probe<kClassTransform>(kClassComponent, "Transform"),
            Probe<kClassRectTransform>(kClassTransform, "RectTransform"),
            Probe<kClassMeshFilter>(kClassComponent, "MeshFilter"),
            Probe<kClassRigidbody>(kClassComponent, "Rigidbody"),
            Abstract(kClassBehaviour, kClassComponent, "Behaviour"),
            Probe<kClassCanvas>(kClassBehaviour, "Canvas"),
            Abstract(kClassCollider2D, kClassBehaviour, "Collider2D"),
            Probe<kClassBoxCollider2DStandIn>(kClassCollider2D, "BoxCollider2D"),
            Probe<kClassAnimator>(kClassBehaviour, "Animator"),
            Probe<kClassScriptBehaviour>(kClassBehaviour, "ScriptBehaviour"),
            Probe<kClassDerivedScript>(kClassScriptBehaviour, "DerivedScript"),
            Probe<kClassTimeManager, GlobalGameManager>(kClassGlobalGameManager, "TimeManager"),
            Abstract(kClassTexture, kClassNamedObject, "Texture"),
            Probe<kClassTexture2D, NamedObject>(kClassTexture, "Texture2D"),
            Probe<kClassMesh, NamedObject>(kClassNamedObject, "Mesh"),
            Probe<kClassMaterial, NamedObject>(kClassNamedObject, "Material"),
            Probe<kClassPreloadData, NamedObject>(kClassNamedObject, "PreloadData"),
        };
        for (const KindClass& kind : kinds)
            RegisterClass(kind.id, kind.base, kind.name, kind.size, kind.factory, kind.factory == nullptr);
        // Again, so the derivation matrix includes the probes.
        InitializeAllClasses();
        gWoken.clear();
        gWakeDestroys[0] = gWakeDestroys[1] = 0;
        SetComponentScriptServices(&m_Scripts);
    }
    void TearDown() override
    {
        // The fixture is destroyed after TearDown, and m_Scripts with it, so the pointer handed
        // over in SetUp has to be dropped first.
        SetComponentScriptServices(nullptr);
        ObjectModelTest::TearDown();
    }

    // As a loader makes them: given ID, not yet registered.
    static Object* Produce(ClassID classID, InstanceID id)
    {
        return ProduceObject(classID, id, kMemBaseObject, kCreateObjectFromNonMainThread);
    }
    static std::vector<InstanceID> WokenIDs()
    {
        std::vector<InstanceID> ids;
        for (const Woken& woken : gWoken)
            ids.push_back(woken.id);
        return ids;
    }

    // Execution orders are keyed by instance ID; an object without an entry counts as order 0.
    ExecutionOrderServices m_Scripts;
};

// A class does not simply take its base's bucket: RectTransform is in 4 although Transform is in
// 7, and DerivedScript is in 7 although ScriptBehaviour is in 9.
TEST_F(AwakeQueueTest, ClassesMapToTheirBuckets)
{
    // One line a bucket.
    const std::pair<ClassID, int> cases[] = {
        {kClassTagManager, 0}, {kClassTimeManager, 0},
        {156, 1},
        {kClassMaterial, 2}, {kClassTexture2D, 2}, {kClassPreloadData, 2}, {TestProbe::kClassID, 2}, {TestAsset::kClassID, 2},
        {kClassCanvas, 3},
        {kClassRectTransform, 4},
        {50, 5}, {kClassRigidbody, 5},
        {kClassBoxCollider2DStandIn, 6}, {kClassCollider2D, 6},
        {kClassGameObject, 7}, {kClassTransform, 7}, {kClassComponent, 7}, {kClassMeshFilter, 7}, {kClassDerivedScript, 7},
        {kClassAnimator, 8},
        {kClassScriptBehaviour, 9},
    };
    for (const auto& [classID, bucket] : cases)
    {
        SCOPED_TRACE(classID);
        EXPECT_EQ(AwakeQueue::GetBucketIndex(classID), bucket);
    }
}

TEST_F(AwakeQueueTest, LoadedObjectsAreRegisteredThenWokenByKindAndBehavioursByExecutionOrder)
{
    AwakeQueue queue(kMemTempAlloc);
    // Added in an order that differs from the run order.
    Object* late = Produce(kClassScriptBehaviour, 20);    // order 0, smaller ID
    Object* early = Produce(kClassScriptBehaviour, 40);   // order -10
    Object* tieHigh = Produce(kClassScriptBehaviour, 30); // order 0, larger ID
    Object* animator = Produce(kClassAnimator, 12);
    Object* transform = Produce(kClassTransform, 10);
    Object* gameObject = Produce(kClassGameObject, 8);
    Object* rect = Produce(kClassRectTransform, 14);
    Object* texture = Produce(kClassTexture2D, 6);
    Object* manager = Produce(kClassTimeManager, 16);
    Object* doomed = Produce(kClassMesh, 18);
    m_Scripts.orders[40] = -10;
    for (Object* object : {late, early, tieHigh, animator, transform, gameObject, rect, texture, manager, doomed})
        queue.Add(*object);
    EXPECT_EQ(queue.GetBucket(4).size(), 1u) << "a rect transform has its own bucket";
    EXPECT_EQ(queue.GetBucket(7).size(), 2u);

    EXPECT_EQ(FindObjectInMap(10), nullptr);
    queue.RegisterObjectsInIDMap();
    EXPECT_EQ(FindObjectInMap(10), transform);
    EXPECT_EQ(transform->GetClassID(), kClassTransform);
    // Destroyed between being queued and the run: skipped without error.
    DeleteObject(doomed);

    queue.AwakeFromLoad(kAwakeActivated, true);
    // Buckets run by ascending index: 16 (bucket 0), 6 (2), 14 (4), 10 and 8 (7), 12 (8), then the
    // scripts (9). Of those, 40 leads with order -10, while 30 and 20 tie at 0 and the larger ID
    // goes first. The deleted mesh 18 leaves no record.
    EXPECT_EQ(WokenIDs(), (std::vector<InstanceID>{16, 6, 14, 10, 8, 12, 40, 30, 20}));
    for (const Woken& woken : gWoken)
    {
        EXPECT_EQ(woken.mode, 8);
        EXPECT_TRUE(woken.consistencyChecked) << woken.id;
    }
}

TEST_F(AwakeQueueTest, BehavioursCountAsOrderZeroWithoutScriptServices)
{
    SetComponentScriptServices(nullptr);
    AwakeQueue queue(kMemTempAlloc);
    queue.Add(*Produce(kClassScriptBehaviour, 2));
    queue.Add(*Produce(kClassScriptBehaviour, 4));
    queue.RegisterObjectsInIDMap();
    queue.AwakeFromLoad(kAwakeFromLoad, false);
    // Both scripts tie at order 0, so 4 runs first although 2 was added first.
    ASSERT_EQ(WokenIDs(), (std::vector<InstanceID>{4, 2}));
    EXPECT_FALSE(gWoken[0].consistencyChecked);
}

TEST_F(AwakeQueueTest, InitializeSortedByIDRunsEachBucketByAscendingID)
{
    AwakeQueue queue(kMemTempAlloc);
    for (InstanceID id : {22, 4, 12})
        queue.Add(*Produce(kClassScriptBehaviour, id));
    for (InstanceID id : {18, 2})
        queue.Add(*Produce(kClassTexture2D, id));
    queue.RegisterObjectsInIDMap();
    queue.InitializeSortedByID();
    // Buckets still come before IDs: texture 18 (bucket 2) precedes script 4 (bucket 9). Unlike in
    // AwakeFromLoad, tied scripts run from the smallest ID up.
    ASSERT_EQ(WokenIDs(), (std::vector<InstanceID>{2, 18, 4, 12, 22}));
    EXPECT_EQ(gWoken[0].mode, 3);
    EXPECT_EQ(queue.GetCount(), 5u) << "the entries stay until cleared";
    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST_F(AwakeQueueTest, InitializeSortedByIDOrdersEveryHandOverOrder)
{
    struct Case
    {
        const char* name;
        std::vector<InstanceID> added;
    };
    // In the second case, moving 2, 4, 6 ahead of 8, 10, 12 is enough to sort. The next two also
    // descend just once, but a rotation fails there: 2, 6, 10, 4, 8 would become 4, 8, 2, 6, 10.
    const Case cases[] = {
        {"ascending", {2, 4, 6, 8, 10}},
        {"one run wrapped round a table's end", {8, 10, 12, 2, 4, 6}},
        {"two runs that are not a rotation", {2, 6, 10, 4, 8}},
        {"a second run overlapping the first", {6, 8, 10, 2, 12}},
        {"descending", {10, 8, 6, 4, 2}},
        {"shuffled", {6, 2, 10, 4, 8}},
    };
    for (const Case& c : cases)
    {
        gWoken.clear();
        AwakeQueue queue(kMemTempAlloc);
        for (InstanceID id : c.added)
            queue.Add(*Produce(kClassTexture2D, id));
        queue.RegisterObjectsInIDMap();
        queue.InitializeSortedByID();
        std::vector<InstanceID> expected = c.added;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(WokenIDs(), expected) << c.name;
        // The next case reuses these IDs. Objects left in the map would keep them and be woken in
        // place of the new ones.
        for (const AwakeQueue::Entry& entry : queue.GetBucket(2))
            DeleteObject(entry.object);
    }
}

TEST_F(AwakeQueueTest, InitializeSortedByIDWakesWhatTheMapHolds)
{
    // An object an earlier wake destroyed is not woken.
    {
        AwakeQueue queue(kMemTempAlloc);
        for (InstanceID id : {2, 4, 6})
            queue.Add(*Produce(kClassTexture2D, id));
        queue.RegisterObjectsInIDMap();
        gWakeDestroys[0] = 2;
        gWakeDestroys[1] = 4;
        // Waking 2 deletes 4 while its entry is still queued, so each ID has to be looked up at
        // its own turn; pointers gathered before the first wake would include the freed object.
        queue.InitializeSortedByID();
        EXPECT_EQ(WokenIDs(), (std::vector<InstanceID>{2, 6}));
        EXPECT_EQ(FindObjectInMap(4), nullptr);
    }
    // An ID the map already gave another object wakes that object; the
    // loaded one was never registered.
    gWoken.clear();
    gWakeDestroys[0] = gWakeDestroys[1] = 0;
    Object* earlier = Produce(kClassMesh, 8);
    InsertObjectLocked(earlier);
    Object* loaded = Produce(kClassMesh, 8);
    AwakeQueue queue(kMemTempAlloc);
    queue.Add(*loaded);
    queue.RegisterObjectsInIDMap();
    queue.InitializeSortedByID();
    ASSERT_EQ(gWoken.size(), 1u);
    EXPECT_EQ(gWoken[0].object, earlier);
    EXPECT_EQ(FindObjectInMap(8), earlier);
    // The map holds the other object under ID 8, so this one cannot be reached by ID and its
    // memory is released directly.
    DestroyObjectMemory(loaded);
}
}
