/*
 * Checks the rules of immediate and delayed destruction, the order of the callbacks, and the
 * batched deletion behind them. The tests build small hierarchies, destroy parts of them directly
 * or from inside a hook, and then compare logged errors, journal entries and the instance-ID map
 * with what is expected. IDs are saved before destruction because the objects themselves may be
 * freed afterwards. Several hooks re-enter DestroyObjectChecked on purpose, since most of the
 * rules exist for such nested calls. The batch tests add a record of when objects leave the map
 * and when their destructors run.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjectUtility/BatchDelete.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjectUtility/Tests/UtilityTestSupport.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// Message text and the instance ID logged with it; errors reported without an object have ID 0.
typedef std::vector<std::pair<std::string, int>> Logged;

// Must match the text in GameObjectUtility.cpp to the letter, as entries are compared whole.
const char kMultipleTimes[] =
    "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";

class DestroyTest : public UtilityTest
{
protected:
    // Attaches a component without the add-component rules (a second one of
    // a single-instance class, as a loaded file could hold).
    Component* AddRaw(GameObject& gameObject, ClassID classID)
    {
        Component* component = static_cast<Component*>(ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault));
        gameObject.AddComponentInternal(component);
        return component;
    }

    // Asks the map by ID and does not touch the object, so it may be called after the object has
    // been freed.
    static bool Alive(InstanceID id) { return FindObjectInMap(id) != nullptr; }
};

// One row of the dependency table: how to build the subject, which component to destroy, and the
// error expected.
struct DependencyCase
{
    const char* what;
    std::vector<ClassID> extra; // added raw after the rule-checked ones
    std::vector<const char*> components;
    ClassID target;
    bool force;
    const char* expectedError; // null: destroyed
};

TEST_F(DestroyTest, DependencyRulesRefuseRemovalWithTheExactTexts)
{
    // With the extra Camera there are two of a kind, so the GUILayer no longer blocks removal. The
    // extra GUILayer is a second list entry, and the text names dependents per entry. Unforced,
    // the RectTransform already fails the dependency check; forced, it gets past that and meets
    // its own refusal.
    const DependencyCase cases[] = {
        {"camera a GUILayer requires", {}, {"Transform", "GUILayer"}, kClassCamera, false,
         "Can't remove Camera because GUILayer depends on it"},
        {"the same, forced", {}, {"Transform", "GUILayer"}, kClassCamera, true, nullptr},
        {"a second camera remains", {kClassCamera}, {"Transform", "GUILayer"}, kClassCamera, false, nullptr},
        {"two dependents are listed", {kClassGUILayer}, {"Transform", "GUILayer"}, kClassCamera, false,
         "Can't remove Camera because GUILayer, GUILayer depends on it"},
        {"a transform", {}, {"Transform", "MeshFilter"}, kClassTransform, false,
         "Can't destroy Transform component of 'Subject'. If you want to destroy the game object, please call 'Destroy' "
         "on the game object instead. Destroying the transform component is not allowed."},
        {"a transform, forced", {}, {"Transform", "MeshFilter"}, kClassTransform, true, nullptr},
        {"a rect transform a canvas requires", {}, {"Transform", "Canvas"}, kClassRectTransform, false,
         "Can't remove RectTransform because Canvas depends on it"},
        {"a rect transform, forced", {}, {"Transform", "Canvas"}, kClassRectTransform, true,
         "Can't destroy RectTransform component of 'Subject'. If you want to destroy the game object, please call "
         "'Destroy' on the game object instead. Destroying the RectTransform component is not allowed."},
        {"a component nobody needs", {}, {"Transform", "MeshFilter"}, kClassMeshFilter, false, nullptr},
    };
    for (const DependencyCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        GameObject* subject = Make("Subject", {});
        // Adding by name also adds what the component requires: GUILayer brings the Camera that
        // the first rows look for.
        for (const char* name : c.components)
            AddComponentsByName(subject, name, nullptr);
        for (ClassID extra : c.extra)
            AddRaw(*subject, extra);
        Component* target = subject->FindComponentExactClassID(c.target);
        ASSERT_NE(target, nullptr);
        // Saved now, because the target may be gone after the call.
        const InstanceID id = target->GetInstanceID();
        const int componentCount = subject->GetComponentCount();

        LogCapture quiet;
        LoggedObjects logged;
        DestroyObjectChecked(target, c.force);
        if (c.expectedError != nullptr)
        {
            // A refusal logs exactly one error, carries the component's ID and leaves the
            // component list unchanged.
            EXPECT_EQ(logged.Entries(), (Logged{{c.expectedError, id}}));
            EXPECT_TRUE(Alive(id));
            EXPECT_EQ(subject->GetComponentCount(), componentCount);
        }
        else
        {
            EXPECT_TRUE(logged.Entries().empty());
            EXPECT_FALSE(Alive(id));
            EXPECT_EQ(subject->GetComponentCount(), componentCount - 1);
            EXPECT_EQ(subject->GetComponentIndex(target), -1);
        }
        // After the forced Transform case the subject has no transform left, so this also covers
        // destroying a game object without one.
        DestroyObjectChecked(subject);
    }
}

TEST_F(DestroyTest, ImmediateDestructionIsRefusedWhileTheGuardIsSet)
{
    GameObject* subject = Make("Subject", {"Transform", "MeshFilter"});
    Component* filter = subject->FindComponentExactClassID(kClassMeshFilter);
    LogCapture quiet;
    LoggedObjects logged;
    // The guard is process-wide, so it has to be lifted again before the test ends or later tests
    // would be refused as well.
    SetImmediateDestructionDisallowed(1);
    DestroyObjectChecked(filter);
    DestroyObjectChecked(subject);
    SetImmediateDestructionDisallowed(0);
    // The component and the game object have their own texts, and both errors carry the ID of the
    // object that was passed in.
    EXPECT_EQ(logged.Entries(),
              (Logged{{"Destroying components immediately is not permitted during physics trigger/contact, animation event "
                       "callbacks or OnValidate. You must use Destroy instead.",
                       filter->GetInstanceID()},
                      {"Destroying GameObjects immediately is not permitted during physics trigger/contact, animation "
                       "event callbacks or OnValidate. You must use Destroy instead.",
                       subject->GetInstanceID()}}));
    EXPECT_TRUE(Alive(filter->GetInstanceID()));
    EXPECT_TRUE(Alive(subject->GetInstanceID()));
}

TEST_F(DestroyTest, DestroyingADyingObjectAgainIsRefusedWithoutAnID)
{
    GameObject* subject = Make("Subject", {"Transform", "Probe", "MeshFilter"});
    const InstanceID subjectID = subject->GetInstanceID();
    Component* filter = subject->FindComponentExactClassID(kClassMeshFilter);
    // Runs while the subject is being told, when its being-destroyed flag is already set. The
    // nested calls for the game object and for its component therefore both take the
    // multiple-times refusal.
    Probe::s_OnWillDestroy = [&](Probe&) {
        DestroyObjectChecked(subject);
        DestroyObjectChecked(filter);
    };
    LogCapture quiet;
    LoggedObjects logged;
    DestroyObjectChecked(subject);
    // Both refusals are logged without an object, hence ID 0, and the outer destruction still
    // completes.
    EXPECT_EQ(logged.Entries(), (Logged{{kMultipleTimes, 0}, {kMultipleTimes, 0}}));
    EXPECT_FALSE(Alive(subjectID));
}

TEST_F(DestroyTest, NothingIsDestroyedWhileAGameObjectIsBeingDeactivated)
{
    GameObject* parent = Make("Parent", {"Transform", "MeshFilter"});
    GameObject* child = Make("Child", {"Transform", "Rigidbody"});
    child->GetTransformComponent()->SetParent(parent->GetTransformComponent(), kLocalPositionStays);
    Component* parentFilter = parent->FindComponentExactClassID(kClassMeshFilter);
    Component* childBody = child->FindComponentExactClassID(kClassRigidbody);

    // The parent's components are deactivated while its flag is set; the
    // child's were deactivated before, with the child's flag set.
    OnDeactivateHook() = [&](Component& component, int) {
        if (&component == childBody)
            DestroyObjectChecked(childBody);
        else if (&component == parentFilter)
        {
            // The parent is refused by its own flag. The child's own deactivation is over by now,
            // so the child is refused because its parent is still being deactivated.
            DestroyObjectChecked(parent);
            DestroyObjectChecked(child);
        }
    };
    LogCapture quiet;
    LoggedObjects logged;
    parent->SetActive(false);
    // The hook captures local variables by reference, so it must not outlive this test.
    OnDeactivateHook() = nullptr;
    // The refused component is reported with the ID of its game object, while the two game objects
    // are reported with their own IDs.
    EXPECT_EQ(logged.Entries(),
              (Logged{{"Cannot destroy Component while GameObject is being activated or deactivated.", child->GetInstanceID()},
                      {"Cannot destroy GameObject while it is being activated or deactivated.", parent->GetInstanceID()},
                      {"Cannot destroy GameObject while it is being activated or deactivated.", child->GetInstanceID()}}));
    EXPECT_TRUE(Alive(childBody->GetInstanceID()));
}

TEST_F(DestroyTest, AComponentDestroyedFromItsOwnDeactivationEndsTheOuterDestruction)
{
    GameObject* subject = Make("Subject", {"Transform", "MeshFilter"});
    Component* filter = subject->FindComponentExactClassID(kClassMeshFilter);
    const InstanceID id = filter->GetInstanceID();
    int calls = 0;
    // The nested destruction deactivates the component again and so calls this hook again; the
    // counter keeps that second call from recursing without end. The nested call then finishes the
    // job, and the outer one finds the ID gone from the map and returns.
    OnDeactivateHook() = [&](Component& component, int mode) {
        if (&component == filter && mode == kDeactivateRemoveComponent && calls++ == 0)
            DestroyObjectChecked(&component);
    };
    LogCapture quiet;
    LoggedObjects logged;
    DestroyObjectChecked(filter);
    OnDeactivateHook() = nullptr;
    EXPECT_TRUE(logged.Entries().empty()) << "no internal failure from the outer call";
    EXPECT_FALSE(Alive(id));
    // One entry shows that the outer call stopped before telling the component a second time.
    EXPECT_EQ(JournalWith("will-destroy").size(), 1u);
    // The Transform is what remains.
    EXPECT_EQ(subject->GetComponentCount(), 1);
}

TEST_F(DestroyTest, AHierarchyIsDeactivatedToldAndDeletedChildrenFirst)
{
    GameObject* root = Make("Root", {"Transform", "MeshFilter"});
    GameObject* child = Make("Child", {"Transform", "MeshFilter"});
    child->GetTransformComponent()->SetParent(root->GetTransformComponent(), kLocalPositionStays);
    // An outside parent that survives, so the test can see whether the root was taken out of its
    // child list.
    GameObject* holder = Make("Holder");
    root->GetTransformComponent()->SetParent(holder->GetTransformComponent(), kLocalPositionStays);
    Journal().clear();

    // Index 1 is the MeshFilter, as the Transform was added first.
    std::vector<InstanceID> ids = {root->GetInstanceID(), child->GetInstanceID(),
                                   root->GetComponentPtrAtIndex(1)->GetInstanceID(),
                                   child->GetComponentPtrAtIndex(1)->GetInstanceID()};
    DestroyObjectChecked(root);
    // Deactivation runs from the child up, telling from the root down: the two phases walk the
    // hierarchy in opposite orders.
    EXPECT_EQ(JournalWith("deactivate"), (std::vector<std::string>{"deactivate Child.MeshFilter:2", "deactivate Root.MeshFilter:2"}));
    EXPECT_EQ(JournalWith("will-destroy"),
              (std::vector<std::string>{"will-destroy Root.MeshFilter:0", "will-destroy Child.MeshFilter:0"}));
    for (InstanceID id : ids)
        EXPECT_FALSE(Alive(id));
    EXPECT_EQ(holder->GetTransformComponent()->GetChildCount(), 0) << "the parent no longer lists the dead root";
}

// Both halves of deletion in one record: "prepare" when an object leaves the
// map, "free" when a probe's destructor runs.
void RecordPrepare(void*, Object*, int kind)
{
    // Other event kinds are ignored, so an object adds one "prepare" when it is about to go.
    if (kind == kWillDestroyEvent)
        Probes().events.push_back("prepare");
}

std::string Compact(const std::vector<std::string>& events)
{
    // Runs of equal events as "<event>x<count>", joined by " ".
    std::string out;
    // i marks the start of a run and j moves to its end. The events prepare, prepare, free give
    // "preparex2" with j = 2, then "freex1" with j = 3. j moves at least one step per run, so the
    // loop ends.
    for (size_t i = 0; i < events.size();)
    {
        size_t j = i;
        while (j < events.size() && events[j] == events[i])
            ++j;
        out += (out.empty() ? "" : " ") + events[i] + "x" + std::to_string(j - i);
        i = j;
    }
    return out;
}

// Adds a hierarchy large enough to need more than one deletion batch.
class BatchDeleteTest : public DestroyTest
{
protected:
    // 75 game objects of 4 objects each (game object, Transform, Probe,
    // ReferenceHolder): a root with 74 children. Returns every object.
    std::vector<Object*> MakeHierarchyOf300()
    {
        // 1 root and 74 children make 75 game objects; with 3 components each that is 75 * 4 = 300
        // objects.
        GameObject* root = Make("Root", {"Transform", "Probe", "ReferenceHolder"});
        m_Root = root;
        std::vector<GameObject*> gameObjects = {root};
        for (int i = 0; i < 74; ++i)
        {
            GameObject* child = Make("Child", {"Transform", "Probe", "ReferenceHolder"});
            child->GetTransformComponent()->SetParent(root->GetTransformComponent(), kLocalPositionStays);
            gameObjects.push_back(child);
        }
        std::vector<Object*> objects;
        for (GameObject* gameObject : gameObjects)
        {
            objects.push_back(gameObject);
            for (int i = 0; i < gameObject->GetComponentCount(); ++i)
                objects.push_back(gameObject->GetComponentPtrAtIndex(i));
        }
        return objects;
    }
    // Set by MakeHierarchyOf300; null before that.
    GameObject* m_Root = nullptr;
};

TEST_F(BatchDeleteTest, ThreeHundredObjectsLeaveTheMapInBatchesOf256And44)
{
    std::vector<Object*> objects = MakeHierarchyOf300();
    // The batch sizes expected below follow from this number, so the test stops if it is off.
    ASSERT_EQ(objects.size(), 300u);
    // Registered on every object, not just the probes, so "prepare" counts all 300 while "free"
    // counts the 75 probes.
    for (Object* object : objects)
        Object::AddEventCallback(object, &RecordPrepare, nullptr);

    // Without the worker, each batch is freed right after it left the map:
    // 64 game objects (64 probes) in the first batch, 11 in the second.
    DestroyObjectChecked(m_Root);
    // 256 is 64 * 4, so the first batch ends exactly between two game objects, and the remaining
    // 44 are 11 * 4.
    EXPECT_EQ(Compact(Probes().events), "preparex256 freex64 preparex44 freex11");
}

TEST_F(BatchDeleteTest, TheWorkerFreesBatchesOnItsOwnThreadAfterTheyLeftTheMap)
{
    std::vector<Object*> objects = MakeHierarchyOf300();
    std::vector<InstanceID> ids;
    for (Object* object : objects)
        ids.push_back(object->GetInstanceID());

    // Must be running before the destruction starts, or the batches would be freed on the calling
    // thread as in the test above.
    StartBatchDeleteThread();
    ASSERT_TRUE(IsBatchDeleteThreadRunning());
    DestroyObjectChecked(m_Root);
    // Checked before the worker is stopped: leaving the map belongs to the call itself, and just
    // the freeing is handed over.
    for (InstanceID id : ids)
        ASSERT_FALSE(Alive(id)) << "out of the map before the call returns";
    // Waits for the worker to finish, so the probe records can be read here without a race.
    StopBatchDeleteThread();

    // No event callback is registered in this test, so the record holds the 75 "free" entries
    // alone.
    EXPECT_EQ(Probes().events.size(), 75u) << "joined: every destructor has run";
    for (const std::string& thread : Probes().destructorThreads)
        EXPECT_EQ(thread, "BatchDeleteObje") << "the name, cut to the 15 characters Linux keeps";
}

TEST_F(DestroyTest, DestroyingBehavioursDuringTheUpdateWalkIsSafe)
{
    UpdatingBehaviour* first = MakeBehaviour("First", 0);
    UpdatingBehaviour* victim = MakeBehaviour("Victim", 0);
    UpdatingBehaviour* self = MakeBehaviour("Self", 0);
    MakeBehaviour("Last", 0);
    const InstanceID victimID = victim->GetInstanceID();
    // The action runs on every update, so the test for Alive keeps the second pass from using the
    // freed victim.
    first->action = [&](UpdatingBehaviour&, const char* call) {
        if (std::string(call) == "update" && Alive(victimID))
            DestroyObjectChecked(&victim->GetGameObject()); // a later one, whole game object
    };
    // Destroys the behaviour alone; its game object stays.
    self->action = [](UpdatingBehaviour& behaviour, const char* call) {
        if (std::string(call) == "update")
            DestroyObjectChecked(&behaviour); // itself, from inside its own call
    };
    CallBehaviourUpdate();
    // Victim is destroyed before its turn and gets no call. Self still shows up because its call
    // had begun, and the walk goes on to Last after losing two entries.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"First.update", "Self.update", "Last.update"}));
    CallLog().clear();
    CallBehaviourUpdate();
    // A second pass shows that neither destroyed behaviour is still registered.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"First.update", "Last.update"}));
}

TEST_F(DestroyTest, DelayedDestructionHappensInTheDelayedCallPassNotInsideTheCaller)
{
    UpdatingBehaviour* caller = MakeBehaviour("Caller", 0);
    GameObject* target = Make("Target", {"Transform", "Probe"});
    const InstanceID targetID = target->GetInstanceID();
    // Logs the moment of destruction into the same list as the behaviour calls, so the order of
    // the two can be compared.
    Probe::s_OnWillDestroy = [](Probe&) { CallLog().push_back("target told"); };
    caller->action = [&](UpdatingBehaviour&, const char* call) {
        // Limits the scheduling to the update of the first frame, so the target is not used again
        // after it is gone.
        if (std::string(call) != "update" || Frame() != 1)
            return;
        DestroyObjectDelayed(target);
        DestroyObjectDelayed(nullptr); // nothing to destroy, nothing to crash
        // Written right after scheduling, inside the same update, to show that the target has not
        // been destroyed yet.
        CallLog().push_back(Alive(targetID) ? "alive after the call" : "gone inside the call");
    };
    RunFrame();
    EXPECT_FALSE(Alive(targetID));
    const std::vector<std::string>& log = CallLog();
    auto told = std::find(log.begin(), log.end(), "target told");
    // Stops here if the target was never told, because the next check reads the entry before this
    // one.
    ASSERT_NE(told, log.end());
    // The entry directly before the destruction names the pass it ran in, so the order is checked
    // and not just the outcome.
    EXPECT_EQ(*(told - 1), "pass:1:update") << "the run right after the behaviour updates";
    EXPECT_NE(std::find(log.begin(), log.end(), "alive after the call"), log.end());
}
}
