/*
 * Exercises the class table and what rests on it: derivation queries, lookup by name and ID,
 * object production, the bits of the object header, and the per-class init and cleanup callbacks.
 * The ClassRegistryTest fixture adds the engine classes to the shared object-model set-up; the two
 * callback tests at the end use the plain fixture and register callbacks under bare numbers.
 * Several tests expect exact run-time instance IDs beginning at -12, so they depend on starting
 * with a fresh ID counter and an empty instance map.
 */
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectModelTestSupport.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Threads/Thread.h"

namespace
{
class ClassRegistryTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        RegisterEngineClassTable();
    }
};

// One question to IsDerivedFrom with its answer; the class under test comes first, the possible
// base second.
struct DerivationCase
{
    ClassID derived;
    ClassID base;
    bool expected;
};

TEST_F(ClassRegistryTest, DerivationMatrixAnswersTheClassTree)
{
    // The unregistered number 7 lies inside the matrix and must still answer false in either
    // position. The last row shows that identity does not bypass the range: 2047, the largest
    // value the 11 class bits of the header can hold, does not even derive from itself.
    const DerivationCase cases[] = {
        {kClassCubemap, kClassTexture, true},          // through Texture2D
        {kClassCubemap, kClassTexture2D, true},
        {kClassCubemap, kClassNamedObject, true},
        {kClassTexture2D, kClassCubemap, false},       // never upwards
        {kClassGameObject, kClassComponent, false},
        {kClassGameManager, kClassObject, true},
        {kClassGameManager, kClassEditorExtension, false},
        {kClassTagManager, kClassGlobalGameManager, true},
        {kClassTagManager, kClassLevelGameManager, false},
        {kClassRenderSettings, kClassLevelGameManager, true},
        {kClassRectTransform, kClassTransform, true},
        {kClassAnimator, kClassBehaviour, true},       // through DirectorPlayer
        {kClassAudioSource, kClassComponent, true},
        {kClassAudioClip, kClassSampleClip, true},
        {kClassShader, kClassTextAsset, true},
        {kClassScriptAsset, kClassShader, false},
        {kClassMeshCollider, kClassRenderer, false},
        {7, kClassObject, false},                      // not registered
        {kClassObject, 7, false},
        {-1, kClassObject, false},                     // outside the matrix
        {kClassObject, 400, false},
        {2047, 2047, false},
    };
    for (const DerivationCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.derived << " from " << c.base);
        EXPECT_EQ(IsDerivedFrom(c.derived, c.base), c.expected);
    }
}

TEST_F(ClassRegistryTest, EveryClassDerivesFromItselfAndObject)
{
    dynamic_array<ClassID> all;
    FindAllDerivedClasses(kClassObject, all, false);
    // Abstract classes are counted too, because the last argument is false. Adding a class to the
    // engine table changes this number.
    EXPECT_EQ(all.size(), 81u);
    for (ClassID id : all)
    {
        // The walk below has to stop at 0: Object is its own base, so stepping on from it would
        // never end.
        SCOPED_TRACE(GetClassNameByID(id));
        EXPECT_TRUE(IsDerivedFrom(id, id));
        EXPECT_TRUE(IsDerivedFrom(id, kClassObject));
        // The matrix agrees with a walk over GetBaseClassID.
        for (ClassID base = GetBaseClassID(id); base != 0; base = GetBaseClassID(base))
            EXPECT_TRUE(IsDerivedFrom(id, base));
    }
}

// With the last argument true abstract classes are left out, and the base itself is listed when it
// is concrete: the expected list opens with 2, which is Component.
TEST_F(ClassRegistryTest, FindAllDerivedClassesListsConcreteComponentsInOrder)
{
    dynamic_array<ClassID> concrete;
    FindAllDerivedClasses(kClassComponent, concrete, true);
    const ClassID expected[] = {2, 4, 20, 23, 33, 54, 64, 65, 81, 82, 92, 95, 96, 111, 114, 135,
                                137, 148, 198, 199, 212, 222, 223, 224, 225};
    // Comparing whole vectors checks order, gaps and extra entries at once, so a new concrete
    // component must be added above at its place in ascending ID order.
    EXPECT_EQ(std::vector<ClassID>(concrete.begin(), concrete.end()),
              std::vector<ClassID>(std::begin(expected), std::end(expected)));

    // Only the presence of the abstract classes is checked here, not the full list or its order.
    dynamic_array<ClassID> withAbstract;
    FindAllDerivedClasses(kClassComponent, withAbstract, false);
    for (ClassID id : {kClassBehaviour, kClassRenderer, kClassCollider, kClassCollider2D, kClassAudioBehaviour, kClassDirectorPlayer})
        EXPECT_NE(std::find(withAbstract.begin(), withAbstract.end(), id), withAbstract.end()) << id;
}

// Name lookup is exact and case-sensitive, and gives -1 for unknown names and for null. The
// reverse lookup gives an empty string rather than null, so its result can be printed without a
// check.
TEST_F(ClassRegistryTest, NamesAndIDs)
{
    EXPECT_EQ(FindClassIDByName("GameObject"), kClassGameObject);
    EXPECT_EQ(FindClassIDByName("gameobject"), -1);
    EXPECT_EQ(FindClassIDByName("VelmoAdsSettings"), -1);
    EXPECT_EQ(FindClassIDByName(nullptr), -1);
    EXPECT_STREQ(GetClassNameByID(kClassTagManager), "TagManager");
    EXPECT_STREQ(GetClassNameByID(7), "");
    EXPECT_EQ(GetBaseClassID(kClassCubemap), kClassTexture2D);
    EXPECT_EQ(GetBaseClassID(kClassObject), kClassObject);
    // Registering an ID twice keeps the first record.
    RegisteredClass* first = LookupClassRecord(kClassEditorExtension);
    // The second call returns the existing record and drops its own arguments: neither the name
    // "Other" nor the abstract flag reaches it.
    EXPECT_EQ(RegisterClass(kClassEditorExtension, kClassObject, "Other", 8, nullptr, true), first);
    EXPECT_STREQ(first->name, "EditorExtension");
    EXPECT_FALSE(first->isAbstract);
}

TEST_F(ClassRegistryTest, RegistrationOutsideTheMatrixIsRefused)
{
    LogCapture log;
    EXPECT_EQ(RegisterClass(kClassIDLimit, kClassObject, "TooLarge", 8, nullptr, false), nullptr);
    EXPECT_EQ(log.CountContaining("outside 0-326"), 1u);
    EXPECT_EQ(FindClassIDByName("TooLarge"), -1);
}

TEST_F(ClassRegistryTest, ProducingAbstractOrUnknownClassesGivesNullAndRegistersNothing)
{
    // Three kinds of refusal: abstract classes, classes without a usable record or factory (7 and
    // Transform), and numbers outside the matrix (-5 and 5000).
    const ClassID refused[] = {kClassBehaviour, kClassNamedObject, kClassGameManager, 7, kClassTransform /* no factory here */, -5, 5000};
    for (ClassID id : refused)
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(ProduceObject(id, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
    }
    // A refused production must leave no trace. Had each of the seven calls drawn a run-time ID
    // before failing, the counter would next give -26 instead of -12.
    EXPECT_EQ(GetInstanceIDMap()->GetLiveCount(), 0u);
    // No run-time ID was taken by the refusals.
    EXPECT_EQ(GetNextRuntimeInstanceID(), -12);
}

TEST_F(ClassRegistryTest, ProducedObjectsCarryClassLabelAndRegistration)
{
    // Instance ID 0 asks for a fresh run-time ID; the object is then registered under it, here
    // -12.
    Object* object = ProduceObject(kClassEditorExtension, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetClassID(), kClassEditorExtension);
    EXPECT_EQ(object->GetMemoryLabel(), kMemBaseObject);
    EXPECT_STREQ(object->GetClassName(), "EditorExtension");
    EXPECT_EQ(object->GetInstanceID(), -12);
    EXPECT_EQ(FindObjectInMap(-12), object);

    // With a given ID the creation mode decides registration.
    Object* registered = ProduceObject(kClassTagManager, 200, kMemBaseObject, kCreateObjectDefault);
    Object* unregistered = ProduceObject(kClassTagManager, 202, kMemBaseObject, kCreateObjectFromNonMainThread);
    Object* noLock = nullptr;
    {
        // The NoLock mode leaves locking to the caller, so the map lock is held around the call.
        // The scope releases it before the lookups below.
        ObjectMapAutoLock lock;
        noLock = ProduceObject(kClassTagManager, 204, kMemBaseObject, kCreateObjectDefaultNoLock);
    }
    EXPECT_EQ(FindObjectInMap(200), registered);
    // An object made in the non-main-thread mode carries its ID and class but is not in the map,
    // so a lookup by ID cannot find it yet.
    EXPECT_EQ(FindObjectInMap(202), nullptr);
    EXPECT_EQ(FindObjectInMap(204), noLock);
    EXPECT_EQ(unregistered->GetClassID(), kClassTagManager); // class bits are written anyway
    EXPECT_EQ(unregistered->GetInstanceID(), 202);
    // Nothing that goes through the map can reach this object, so the test deletes it itself.
    DeleteObject(unregistered);
}

TEST_F(ClassRegistryTest, ObjectsProducedUnderALabelAreFreedUnderIt)
{
    // The main-thread mark and the thread's allocator state are set up before the test asks the
    // memory manager for a label's allocator.
    SetCurrentThreadAsMainThread();
    MemoryManager::ThreadInitialize();
    const MemoryLabel labels[] = {kMemNewDelete, kMemBaseObject, kMemTexture};
    for (MemoryLabel label : labels)
    {
        SCOPED_TRACE(GetMemoryLabelName(label));
        BaseAllocator* allocator = GetMemoryManager().GetAllocatorForLabel(label);
        ASSERT_NE(allocator, nullptr);
        // Taken before production, so the comparison after DeleteObject shows that the bytes
        // returned to the same allocator. Freeing under another label would leave this figure
        // raised.
        const size_t before = allocator->GetAllocatedMemorySize();
        Object* object = ProduceObject(kClassEditorExtension, 0, label, kCreateObjectDefault);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetMemoryLabel(), label);
        // The memory came from the label's own allocator...
        EXPECT_EQ(GetMemoryManager().GetAllocatorContainingPtr(object), allocator);
        DeleteObject(object);
        // ...and went back to it.
        EXPECT_EQ(allocator->GetAllocatedMemorySize(), before);
    }
    // If these two labels shared one allocator, the checks in the loop could not tell a right
    // label from a wrong one.
    EXPECT_NE(GetMemoryManager().GetAllocatorForLabel(kMemNewDelete), GetMemoryManager().GetAllocatorForLabel(kMemBaseObject));
}

TEST_F(ClassRegistryTest, SetHideFlagsTouchesOnlyItsBits)
{
    Object* object = ProduceObject(kClassTagManager, 0, kMemTexture, kCreateObjectDefault);
    object->SetIsPersistent(true);
    // Eight bits are written and six are kept: 0xFF becomes 0x3F. The checks that follow make sure
    // the two surplus bits did not spill into the persistent flag, the label, the class or the
    // reserved bits.
    object->SetHideFlags(0xFF);
    EXPECT_EQ(object->GetHideFlags(), 0x3F);
    EXPECT_TRUE(object->IsPersistent());
    EXPECT_EQ(object->GetMemoryLabel(), kMemTexture);
    EXPECT_EQ(object->GetClassID(), kClassTagManager);
    EXPECT_EQ(object->GetHeaderWord() & 0x3000u, 0u); // reserved bits stay clear
    object->SetHideFlags(0);
    object->SetIsPersistent(false);
    // With the flags cleared, the header word is exactly the class ID from bit 21 upwards and the
    // memory label in the low bits.
    EXPECT_EQ(object->GetHeaderWord(), (uint32_t(kClassTagManager) << 21) | uint32_t(kMemTexture));
}

TEST_F(ClassRegistryTest, ManagersAreNamedAfterTheirClass)
{
    Object* manager = ProduceObject(kClassTagManager, 0, kMemBaseObject, kCreateObjectDefault);
    EXPECT_STREQ(manager->GetName(), "TagManager");
    EXPECT_TRUE(manager->ClassTrait());
    // Game managers descend from Object without passing through EditorExtension, so this cast
    // yields null while the one to GlobalGameManager keeps the pointer.
    EXPECT_FALSE(ObjectCast<EditorExtension>(manager));
    EXPECT_EQ(ObjectCast<GlobalGameManager>(manager), manager);
}

// Run-time IDs count downwards, so ascending ID order is the reverse of creation order: a, b and c
// get -12, -14 and -16 and come back as c, b, a. Asking for GameManager also finds the derived
// TagManager objects and skips b.
TEST_F(ClassRegistryTest, FindObjectsOfClassIDSortsByInstanceID)
{
    Object* a = ProduceObject(kClassTagManager, 0, kMemBaseObject, kCreateObjectDefault);
    Object* b = ProduceObject(kClassEditorExtension, 0, kMemBaseObject, kCreateObjectDefault);
    Object* c = ProduceObject(kClassTagManager, 0, kMemBaseObject, kCreateObjectDefault);
    dynamic_array<InstanceID> ids;
    FindObjectsOfClassID(kClassGameManager, ids, true);
    EXPECT_EQ(std::vector<InstanceID>(ids.begin(), ids.end()), (std::vector<InstanceID>{c->GetInstanceID(), a->GetInstanceID()}));
    dynamic_array<Object*> all;
    FindObjectsOfClassID(kClassObject, all, true);
    EXPECT_EQ(std::vector<Object*>(all.begin(), all.end()), (std::vector<Object*>{c, b, a}));
}

// Class callbacks
int gInitCalls[2];
int gCleanupCalls;
// The callbacks take no arguments and can only report through these globals, so each test resets
// the ones it uses first.
void FirstInit() { ++gInitCalls[0]; }
void SecondInit() { ++gInitCalls[1]; }
void CountCleanup() { ++gCleanupCalls; }

TEST_F(ObjectModelTest, SecondCallbackRegistrationIsReportedAndWins)
{
    gInitCalls[0] = gInitCalls[1] = 0;
    gCleanupCalls = 0;
    RegisterClassCallbacks(18, &FirstInit, nullptr, nullptr, nullptr);
    LogCapture log;
    // The later registration replaces the earlier one as a whole: FirstInit must not run at all,
    // and CountCleanup comes with the new record.
    RegisterClassCallbacks(18, &SecondInit, nullptr, nullptr, &CountCleanup);
    EXPECT_EQ(log.CountMessage("ClassID: 18 is already registered. ClassID's have to be unique"), 1u);
    ASSERT_EQ(log.GetCount(), 1u);
    EXPECT_EQ(log.GetEntries()[0].logType, kLogTypeError);

    InitializeAllClasses();
    EXPECT_EQ(gInitCalls[0], 0);
    EXPECT_EQ(gInitCalls[1], 1);
    // Runs the cleanup callbacks and then drops the table, which is why class 18 can be registered
    // again below without an error.
    CleanupAllClasses();
    EXPECT_EQ(gCleanupCalls, 1);
    // The table is gone: registering again is not a duplicate.
    LogCapture again;
    RegisterClassCallbacks(18, &FirstInit, nullptr, nullptr, nullptr);
    EXPECT_EQ(again.GetCount(), 0u);
}

// Each init callback appends its own class ID. The fourth element leaves room for one unexpected
// extra call, which the count check would then show.
int gOrder[4];
int gOrderCount;
void InitGrowing2() { gOrder[gOrderCount++] = 300; }
// Registers another class while the init pass is running. ID 300 lies beyond 20, so a pass in
// ascending order still reaches it, provided it does not fix its end beforehand.
void InitGrowing() { gOrder[gOrderCount++] = 20; RegisterClassCallbacks(300, &InitGrowing2, nullptr, nullptr, nullptr); }
void InitFirst() { gOrder[gOrderCount++] = 5; }

TEST_F(ObjectModelTest, InitCallbacksRunInClassIDOrderAndSeeGrowth)
{
    gOrderCount = 0;
    // Registered as 20 then 5, so the expected order 5, 20, 300 can only come from the class IDs.
    RegisterClassCallbacks(20, &InitGrowing, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(5, &InitFirst, nullptr, nullptr, nullptr);
    InitializeAllClasses();
    ASSERT_EQ(gOrderCount, 3);
    EXPECT_EQ(gOrder[0], 5);
    EXPECT_EQ(gOrder[1], 20);
    EXPECT_EQ(gOrder[2], 300); // registered by a callback, run in the same pass
}
}
