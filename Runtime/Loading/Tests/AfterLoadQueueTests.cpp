/*
 * Checks how objects are sorted into after-load queues by class and in what order those queues are
 * run. Each test produces unregistered objects, adds them to a queue, registers them in the ID map
 * and runs an initialize call. The order is then read back from InitLog, which the fixture's base
 * class clears in SetUp. Script execution orders come from a global map through a loading hook.
 */
#include <map>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Loading/AfterLoadQueue.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"

namespace
{
std::map<InstanceID, int> gExecutionOrders;

// Stands behind the scriptExecutionOrder hook; an ID without an entry counts as order 0.
int ExecutionOrderOf(Object& behaviour)
{
    auto found = gExecutionOrders.find(behaviour.GetInstanceID());
    return found != gExecutionOrders.end() ? found->second : 0;
}

class AfterLoadQueueTest : public LoadingTest
{
protected:
    void SetUp() override
    {
        LoadingTest::SetUp();
        gExecutionOrders.clear();
        GetLoadingHooks().scriptExecutionOrder = &ExecutionOrderOf;
    }
    // As a loader makes them: given ID, not yet registered.
    Object* Produce(ClassID classID, InstanceID id)
    {
        return ProduceObject(classID, id, kMemBaseObject, kCreateObjectFromNonMainThread);
    }
    std::vector<InstanceID> InitializedIDs() const
    {
        std::vector<InstanceID> ids;
        for (const InitRecord& record : InitLog())
            ids.push_back(record.id);
        return ids;
    }
};
}

TEST_F(AfterLoadQueueTest, ClassesGoToTheQueueOfTheirKind)
{
    // TestBoxCollider2D shares queue 6 with kClassCollider2D, but kClassRectTransform is kept
    // apart from kClassTransform (4 against 7), and TestDerivedScript lands in 7, not in 9 with
    // kClassScriptBehaviour.
    const std::pair<ClassID, int> cases[] = {
        {kClassAnimator, 8},       {kClassScriptBehaviour, 9}, {156, 1},
        {kClassRigidbody, 5},      {50, 5},                    {TestBoxCollider2D::kClassID, 6},
        {kClassCollider2D, 6},     {kClassGameObject, 7},      {kClassCanvas, 3},
        {kClassRectTransform, 4},  {kClassTransform, 7},       {kClassComponent, 7},
        {TestDerivedScript::kClassID, 7}, {kClassTimeManager, 0}, {kClassTexture2D, 2},
        {LoadProbe::kClassID, 2},  {kClassPreloadData, 2},
    };
    for (const auto& [classID, queue] : cases)
    {
        SCOPED_TRACE(classID);
        EXPECT_EQ(queue, GetAfterLoadQueueIndex(classID));
    }
}

TEST_F(AfterLoadQueueTest, InitializeAllRunsKindsInOrderAndBehavioursByExecutionOrder)
{
    AfterLoadQueue queue(kMemTempAlloc);
    // Added in an order that differs from the run order.
    Object* late = Produce(kClassScriptBehaviour, 20);      // order 0, smaller ID
    Object* early = Produce(kClassScriptBehaviour, 40);     // order -10
    Object* tieHigh = Produce(kClassScriptBehaviour, 30);   // order 0, larger ID
    Object* animator = Produce(kClassAnimator, 12);
    Object* transform = Produce(kClassTransform, 10);
    Object* gameObject = Produce(kClassGameObject, 8);
    Object* rect = Produce(kClassRectTransform, 14);
    Object* texture = Produce(kClassTexture2D, 6);
    Object* manager = Produce(kClassTimeManager, 16);
    Object* doomed = Produce(kClassMesh, 18);
    // Only ID 40 gets an entry, so 20 and 30 tie at order 0.
    gExecutionOrders[40] = -10;
    for (Object* object : {late, early, tieHigh, animator, transform, gameObject, rect, texture, manager, doomed})
        queue.Add(*object);
    EXPECT_EQ(1u, queue.GetQueue(4).size()) << "a rect transform has its own queue";
    EXPECT_EQ(2u, queue.GetQueue(7).size());

    queue.RegisterObjectsInIDMap();
    EXPECT_EQ(transform, FindObjectInMap(10));
    EXPECT_EQ(kClassTransform, transform->GetClassID());
    // Destroyed between being queued and the run: skipped without error.
    DeleteObject(doomed);

    queue.InitializeAll(8, true);
    // Queues run by ascending index: 16 from queue 0, 6 from 2, 14 from 4, 10 and 8 from 7, 12
    // from 8, then the behaviours from 9. Order -10 puts 40 first, and the tie goes to the larger
    // ID, so 30 precedes 20 although 20 was added earlier.
    EXPECT_EQ((std::vector<InstanceID>{16, 6, 14, 10, 8, 12, 40, 30, 20}), InitializedIDs());
    for (const InitRecord& record : InitLog())
    {
        EXPECT_EQ(8, record.mode);
        EXPECT_TRUE(record.consistencyChecked) << record.id;
    }
}

TEST_F(AfterLoadQueueTest, BehaviourWithoutScriptCountsAsOrderZero)
{
    // Removes the hook that SetUp installed. Both behaviours then tie, and the larger ID runs
    // first.
    GetLoadingHooks().scriptExecutionOrder = nullptr;
    AfterLoadQueue queue(kMemTempAlloc);
    queue.Add(*Produce(kClassScriptBehaviour, 2));
    queue.Add(*Produce(kClassScriptBehaviour, 4));
    queue.RegisterObjectsInIDMap();
    queue.InitializeAll(3, false);
    EXPECT_EQ((std::vector<InstanceID>{4, 2}), InitializedIDs());
    EXPECT_FALSE(InitLog()[0].consistencyChecked);
}

TEST_F(AfterLoadQueueTest, InitializeSortedByIDRunsEachQueueByAscendingID)
{
    AfterLoadQueue queue(kMemTempAlloc);
    for (InstanceID id : {22, 4, 12})
        queue.Add(*Produce(kClassScriptBehaviour, id));
    for (InstanceID id : {18, 2})
        queue.Add(*Produce(kClassTexture2D, id));
    queue.RegisterObjectsInIDMap();
    queue.InitializeSortedByID();
    // Queue order still comes before ID order: textures 2 and 18 (queue 2) run ahead of behaviour
    // 4 (queue 9). Within a queue IDs ascend, the reverse of the tie rule in InitializeAll.
    EXPECT_EQ((std::vector<InstanceID>{2, 18, 4, 12, 22}), InitializedIDs());
    EXPECT_EQ(3, InitLog()[0].mode);
    queue.Clear();
    EXPECT_EQ(0u, queue.GetTotalCount());
}
