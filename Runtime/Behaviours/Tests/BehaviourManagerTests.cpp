/*
 * Tests how the behaviour managers walk their registrations, using behaviours that log each call
 * as name and operation. Each test makes behaviours with given execution orders, runs passes and
 * compares the names CallsOf picks from the log with the expected sequence. Changes during a pass
 * are made from a behaviour's action, which runs inside the walk. Tests that make several passes
 * clear the log between them, since it only grows otherwise.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Behaviours/Tests/Support/BehaviourTestSupport.h"
#include "Runtime/GameObjects/GameObject.h"

namespace
{
typedef std::vector<std::string> Lines;

// Returns the names, in call order, of the entries ending in the given operation: for "update",
// "Early.update" gives "Early" and "Early.fixed" is left out. The dot is part of the suffix, and
// an entry must be longer than the suffix, so no name comes back empty.
Lines CallsOf(const char* call)
{
    Lines out;
    const std::string suffix = std::string(".") + call;
    for (const std::string& entry : CallLog())
    {
        if (entry.size() > suffix.size() && entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(entry.substr(0, entry.size() - suffix.size()));
    }
    return out;
}

class BehaviourManagerTest : public BehaviourTest
{
};

TEST_F(BehaviourManagerTest, EachManagerCallsItsOwnOperationInExecutionOrderThenRegistrationOrder)
{
    // Registered out of order; equal orders keep their registration order.
    struct Case
    {
        const char* name;
        int order;
    };
    const Case cases[] = {{"Late50", 50}, {"FirstZero", 0}, {"Early", -100}, {"SecondZero", 0}};
    for (const Case& c : cases)
        MakeBehaviour(c.name, c.order);

    const Lines expected = {"Early", "FirstZero", "SecondZero", "Late50"};
    struct Pass
    {
        void (*run)();
        const char* call;
    };
    const Pass passes[] = {{&CallBehaviourUpdate, "update"}, {&CallFixedBehaviourUpdate, "fixed"}, {&CallLateBehaviourUpdate, "late"}};
    for (const Pass& pass : passes)
    {
        SCOPED_TRACE(pass.call);
        CallLog().clear();
        pass.run();
        EXPECT_EQ(CallsOf(pass.call), expected);
        EXPECT_EQ(CallLog().size(), expected.size()) << "a pass calls only its own operation";
    }

    // The fourth manager has no registrations in this program.
    CallLog().clear();
    CallUpdateManagerUpdate();
    EXPECT_TRUE(CallLog().empty());
}

TEST_F(BehaviourManagerTest, ChangesDuringThePassTakeEffectAsThePartGives)
{
    UpdatingBehaviour* first = MakeBehaviour("First", 0);
    UpdatingBehaviour* skipped = MakeBehaviour("Skipped", 0);
    MakeBehaviour("Later", 10);
    UpdatingBehaviour* toggled = MakeBehaviour("Toggled", 20);
    UpdatingBehaviour* off = MakeBehaviour("Off", 5);
    off->SetEnabled(false);
    UpdatingBehaviour* added = nullptr;

    first->action = [&](UpdatingBehaviour&, const char* call) {
        if (std::string(call) != "update")
            return;
        skipped->SetEnabled(false);     // same order, not called yet: skipped
        off->SetEnabled(true);          // enabled during the pass: from the next pass on
        toggled->SetEnabled(false);     // disabled and re-enabled: waits for the next pass
        toggled->SetEnabled(true);
        if (added == nullptr)
            added = MakeBehaviour("Added", 100); // a later order: still not in this pass
        // The lambda now running is the copy Record made, so clearing the stored one leaves its
        // captures alive. Without this the second pass would toggle Toggled again and drop it from
        // the expected list.
        first->action = nullptr;
    };

    CallBehaviourUpdate();
    EXPECT_EQ(CallsOf("update"), (Lines{"First", "Later"}));

    CallLog().clear();
    CallBehaviourUpdate();
    // Off (order 5) comes ahead of Later (10) although it joined afterwards: execution order
    // decides before registration order.
    EXPECT_EQ(CallsOf("update"), (Lines{"First", "Off", "Later", "Toggled", "Added"}));
    EXPECT_FALSE(skipped->IsRegistered());
}

TEST_F(BehaviourManagerTest, UnregisteringDuringItsOwnCallKeepsTheWalkGoing)
{
    UpdatingBehaviour* self = MakeBehaviour("Self", 0);
    MakeBehaviour("Next", 0);
    // The node is unlinked while the pass stands on it, so the walk reaches Next only if its next
    // position does not depend on Self's links.
    self->action = [](UpdatingBehaviour& behaviour, const char*) { behaviour.SetEnabled(false); };

    CallBehaviourUpdate();
    EXPECT_EQ(CallsOf("update"), (Lines{"Self", "Next"}));
    CallLog().clear();
    CallBehaviourUpdate();
    EXPECT_EQ(CallsOf("update"), (Lines{"Next"}));
}

TEST_F(BehaviourManagerTest, RegistrationFollowsEnabledAndActive)
{
    UpdatingBehaviour* behaviour = MakeBehaviour("Subject", 0);
    GameObject& owner = behaviour->GetGameObject();

    struct Step
    {
        const char* what;
        bool setActive;
        bool value;
        bool registered;
    };
    // The steps build on each other: enabling while inactive registers nothing, but the enabled
    // state is kept, so activation alone registers the behaviour in the fourth step.
    const Step steps[] = {
        {"deactivate the game object", true, false, false},
        {"disable while inactive", false, false, false},
        {"enable while inactive", false, true, false},
        {"activate the game object", true, true, true},
        {"enable again (unchanged)", false, true, true},
        {"disable", false, false, false},
        {"disable again (unchanged)", false, false, false},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        if (step.setActive)
            owner.SetActive(step.value);
        else
            behaviour->SetEnabled(step.value);
        EXPECT_EQ(behaviour->IsRegistered(), step.registered);
        CallLog().clear();
        CallBehaviourUpdate();
        // Exactly one call after the unchanged enable shows that it adds no second registration.
        EXPECT_EQ(CallsOf("update").size(), step.registered ? 1u : 0u);
    }
}

TEST_F(BehaviourManagerTest, ManagersLeaveNoLinksIntoFreedHeadsWhenDestroyed)
{
    UpdatingBehaviour* behaviour = MakeBehaviour("Subject", 7);
    ASSERT_TRUE(behaviour->IsRegistered());
    // The behaviour is still registered here, so its nodes are in the managers' lists as these are
    // destroyed.
    DestroyBehaviourManagers();
    CreateBehaviourManagers();
    // Unregistering after the managers were replaced touches only the behaviour's own nodes.
    behaviour->SetEnabled(false);
    behaviour->SetEnabled(true);
    CallBehaviourUpdate();
    EXPECT_EQ(CallsOf("update"), (Lines{"Subject"}));
}
}
