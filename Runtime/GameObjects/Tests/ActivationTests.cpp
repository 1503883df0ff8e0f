/*
 * Checks how switching game objects on and off reaches the components below them, by comparing the
 * journal those components write with the exact lines expected. BuildTree makes one small inactive
 * hierarchy that several tests share, and tests clear the journal just before the step they look
 * at, so the lines left belong to that step. The hooks let a test look or interfere in the middle
 * of a run. The last two tests turn to AwakeQueue: the order of kinds, and what happens to a
 * queued component that is destroyed.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Loading/AwakeQueue.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
typedef std::vector<std::string> Lines;

class ActivationTest : public SceneTest
{
protected:
    // Root -> {A -> {Grand}, B (own flag off) -> {C}}; every game object has a
    // MeshFilter and starts inactive.
    void BuildTree()
    {
        root = MakeInactive("Root");
        a = MakeInactive("A");
        grand = MakeInactive("Grand");
        b = MakeInactive("B");
        c = MakeInactive("C");
        Parent(a, root);
        Parent(grand, a);
        Parent(b, root);
        Parent(c, b);
        // B is left out so its own flag stays off; C under it is on, which lets tests tell the own
        // flag from the state in the hierarchy.
        for (GameObject* child : {a, grand, c})
            child->SetActive(true); // parents are inactive: only the own flag changes state
        Journal().clear();
    }

    GameObject* MakeInactive(const char* name)
    {
        GameObject* gameObject = CreateGameObjectWithHideFlags(name, false, 0, "Transform", "MeshFilter", nullptr);
        return gameObject;
    }

    static void Parent(GameObject* child, GameObject* parent)
    {
        child->GetTransformComponent()->SetParent(parent->GetTransformComponent(), kLocalPositionStays);
    }

    static Lines ActiveListNames(bool tagged)
    {
        Lines names;
        // The list is circular: the walk starts after the head and ends on reaching it again, so
        // an empty list gives no names and the head's owner is not read.
        GameObjectListNode* head = GameObject::GetActiveList(tagged);
        for (GameObjectListNode* node = head->next; node != head; node = node->next)
            names.push_back(node->owner->GetName());
        return names;
    }

    GameObject* root = nullptr;
    GameObject* a = nullptr;
    GameObject* grand = nullptr;
    GameObject* b = nullptr;
    GameObject* c = nullptr;
};

TEST_F(ActivationTest, ActivationWakesChildrenFirstAfterTheWholeTreeWasVisited)
{
    BuildTree();
    ASSERT_FALSE(grand->IsActiveInHierarchy()) << "a child with its own flag set stays inactive under an inactive parent";

    // Every queued component is woken only after all of the hierarchy is in its final state.
    std::vector<bool> allActiveWhenWoken;
    // Grand is woken first, so the first entry would be false if it were woken before its
    // ancestors A and Root had reached their final state.
    OnAwakeHook() = [&](Component&, int) {
        allActiveWhenWoken.push_back(root->GetActiveInHierarchyCache() == 1 && a->GetActiveInHierarchyCache() == 1 &&
                                     grand->GetActiveInHierarchyCache() == 1 && grand->GetActiveListNode().IsLinked());
    };
    root->SetActive(true);

    EXPECT_EQ(JournalWith("awake"), (Lines{"awake Grand.MeshFilter:8", "awake A.MeshFilter:8", "awake Root.MeshFilter:8"}));
    EXPECT_EQ(allActiveWhenWoken, (std::vector<bool>{true, true, true}));
    // B keeps its own flag off, so B and C stay asleep and out of the lists.
    EXPECT_FALSE(b->IsActiveInHierarchy());
    EXPECT_FALSE(c->IsActiveInHierarchy());
    EXPECT_TRUE(c->IsActive());
    EXPECT_EQ(ActiveListNames(false), (Lines{"Grand", "A", "Root"}));

    Journal().clear();
    root->SetActive(false);
    EXPECT_EQ(Journal(), (Lines{"deactivate Grand.MeshFilter:0", "deactivate A.MeshFilter:0", "deactivate Root.MeshFilter:0"}));
    EXPECT_TRUE(ActiveListNames(false).empty());
    EXPECT_TRUE(a->IsActive()) << "deactivating an ancestor keeps the own flags";

    // Turning on the nested inactive child now wakes it and its child.
    root->SetActive(true);
    Journal().clear();
    // C's own flag has been on since BuildTree, so switching on B alone is enough to wake both, C
    // before B.
    b->SetActive(true);
    EXPECT_EQ(JournalWith("awake"), (Lines{"awake C.MeshFilter:8", "awake B.MeshFilter:8"}));
}

TEST_F(ActivationTest, SettingTheStateItAlreadyHasCallsNothing)
{
    BuildTree();
    root->SetActive(true);
    Journal().clear();

    root->SetActive(true);
    EXPECT_TRUE(Journal().empty());

    // Inactive only because of its parent: clearing the own flag calls nothing.
    c->SetActive(false);
    EXPECT_TRUE(Journal().empty());
    EXPECT_FALSE(c->IsActive());
}

TEST_F(ActivationTest, ChangingActivityDuringDeactivationIsRefused)
{
    BuildTree();
    root->SetActive(true);
    Journal().clear();

    int calls = 0;
    OnDeactivateHook() = [&](Component& component, int) {
        if (component.GetGameObjectPtr() == a)
        {
            ++calls;
            a->SetActive(true);
        }
    };
    LogCapture capture;
    root->SetActive(false);
    // A count of one shows that the refused call does not start another deactivation of A, whose
    // MeshFilter would then come through the hook again.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(capture.CountMessage("GameObject is already being activated or deactivated."), 1u);
    EXPECT_FALSE(a->IsActiveInHierarchy());
    EXPECT_TRUE(JournalWith("awake").empty());

    // After the run the flag is clear and activity may change freely.
    OnDeactivateHook() = nullptr;
    root->SetActive(true);
    EXPECT_TRUE(a->IsActiveInHierarchy());
}

TEST_F(ActivationTest, ReparentingUnderAnInactiveParentDeactivatesTheSubtree)
{
    BuildTree();
    root->SetActive(true);
    GameObject* other = MakeInactive("Other");
    Journal().clear();

    // A keeps its own flag while it sits under Other, so the move back to Root below wakes it and
    // Grand without a SetActive call.
    a->GetTransformComponent()->SetParent(other->GetTransformComponent(), kWorldPositionStays);
    EXPECT_EQ(JournalWith("deactivate"), (Lines{"deactivate Grand.MeshFilter:0", "deactivate A.MeshFilter:0"}));
    EXPECT_FALSE(grand->IsActiveInHierarchy());

    Journal().clear();
    a->GetTransformComponent()->SetParent(root->GetTransformComponent(), kWorldPositionStays);
    EXPECT_EQ(JournalWith("awake"), (Lines{"awake Grand.MeshFilter:8", "awake A.MeshFilter:8"}));
}

TEST_F(ActivationTest, PersistentGameObjectIsNeverActive)
{
    GameObject* prefab = CreateGameObjectWithHideFlags("Prefab", false, 0, "Transform", nullptr);
    prefab->SetIsPersistent(true);
    // The own flag is stored as usual; being persistent keeps the object out of the active state
    // and the active list, so these are tested apart from the flag.
    prefab->SetActive(true);
    EXPECT_TRUE(prefab->IsActive());
    EXPECT_FALSE(prefab->IsActiveInHierarchy());
    EXPECT_FALSE(prefab->GetActiveListNode().IsLinked());
}

TEST_F(ActivationTest, BehavioursRegisterExactlyWhileEnabledAndActive)
{
    GameObject* holder = CreateGameObjectWithHideFlags("Holder", false, 0, "Transform", "Camera", nullptr);
    Behaviour* camera = static_cast<Behaviour*>(holder->FindComponentExactClassID(kClassCamera));
    EXPECT_FALSE(camera->IsRegistered());

    camera->SetEnabled(false);
    camera->SetEnabled(true);
    EXPECT_TRUE(JournalWith("register").empty()) << "inactive game object: only m_Enabled changes";

    holder->SetActive(true);
    EXPECT_EQ(JournalWith("register"), (Lines{"register Holder.Camera:0"}));
    camera->SetEnabled(true);
    EXPECT_EQ(JournalWith("register").size(), 1u);

    // Disabling unregisters the camera at once. Switching the game object off and on afterwards
    // must add neither line, because a disabled behaviour stays unregistered whatever its game
    // object does.
    camera->SetEnabled(false);
    holder->SetActive(false);
    holder->SetActive(true);
    EXPECT_EQ(JournalWith("unregister"), (Lines{"unregister Holder.Camera:0"}));
    EXPECT_FALSE(camera->IsRegistered());
    // The unregister line contains this text as well, so a count of one depends on JournalWith
    // matching from the start of a line.
    EXPECT_EQ(JournalWith("register ").size(), 1u);
}

TEST_F(ActivationTest, AwakeQueueWakesKindsInTheirFixedOrder)
{
    ExecutionOrderServices services;
    SetComponentScriptServices(&services);

    GameObject* ui = CreateGameObjectWithHideFlags("UI", false, 0, "Transform", "Canvas", nullptr);
    GameObject* body = CreateGameObjectWithHideFlags("Body", false, 0, "Transform", "ScriptBehaviour", "Animator", "MeshFilter",
                                                     "Rigidbody", "ScriptBehaviour", "ScriptBehaviour", nullptr);
    // A 2D collider cannot share a game object with a rigid body.
    GameObject* flat = CreateGameObjectWithHideFlags("Flat", false, 0, "Transform", "BoxCollider2D", nullptr);
    ASSERT_EQ(body->GetComponentCount(), 7);
    body->GetTransformComponent()->SetParent(ui->GetTransformComponent(), kLocalPositionStays);
    flat->GetTransformComponent()->SetParent(body->GetTransformComponent(), kLocalPositionStays);
    // UI is still inactive, so these calls store the own flags and the whole tree is woken by the
    // one call on UI below.
    body->SetActive(true);
    flat->SetActive(true);
    // Later-added behaviours have lower (more negative) IDs; orders 0, -10, 0.
    Component* early = body->GetComponentPtrAtIndex(1);
    Component* middle = body->GetComponentPtrAtIndex(5);
    Component* late = body->GetComponentPtrAtIndex(6);
    // The other two stay at 0, so index 5 leads with -10, and then 1 comes before 6 because its ID
    // is higher.
    services.orders[middle->GetInstanceID()] = -10;
    std::vector<Component*> scriptOrder;
    OnAwakeHook() = [&](Component& component, int) {
        if (component.GetClassID() == kClassScriptBehaviour)
            scriptOrder.push_back(&component);
    };
    Journal().clear();

    ui->SetActive(true);
    // Kind outranks depth here: UI.Canvas on the root wakes before the collider on Flat, the
    // deepest object, and Body's Rigidbody before its Animator, although the Animator was added
    // first.
    EXPECT_EQ(JournalWith("awake"), (Lines{"awake UI.Canvas:8", "awake Body.Rigidbody:8", "awake Flat.BoxCollider2D:8",
                                           "awake Body.MeshFilter:8", "awake Body.Animator:8", "awake Body.ScriptBehaviour:8",
                                           "awake Body.ScriptBehaviour:8", "awake Body.ScriptBehaviour:8"}));
    // -10 first; equal orders by descending instance ID (the later one first).
    EXPECT_EQ(scriptOrder, (std::vector<Component*>{middle, early, late}));
    EXPECT_GT(early->GetInstanceID(), late->GetInstanceID());
}

TEST_F(ActivationTest, AwakeQueueSkipsObjectsDestroyedMeanwhile)
{
    GameObject* holder = CreateGameObjectWithHideFlags("Holder", false, 0, "Transform", "MeshFilter", "Rigidbody", nullptr);
    // The queue is filled by hand here, so one entry can be destroyed between queueing and waking.
    AwakeQueue queue(kMemTempAlloc);
    Component* filter = holder->GetComponentPtrAtIndex(1);
    Component* body = holder->GetComponentPtrAtIndex(2);
    queue.Add(*filter);
    queue.Add(*body);
    EXPECT_EQ(queue.GetBucket(7).size(), 1u);
    EXPECT_EQ(queue.GetBucket(5).size(), 1u);
    holder->RemoveComponentAtIndex(2);
    DestroySingleObject(body);
    Journal().clear();
    // The Rigidbody was destroyed after it was queued; the run passes over it and still leaves the
    // queue empty, as the count below checks.
    queue.AwakeFromLoad(kAwakeCreated, false);
    EXPECT_EQ(Journal(), (Lines{"awake Holder.MeshFilter:4"}));
    EXPECT_EQ(queue.GetCount(), 0u);
}
}
