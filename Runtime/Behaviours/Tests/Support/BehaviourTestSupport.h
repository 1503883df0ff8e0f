#pragma once
// A behaviour that really registers with the three update managers (as the
// script behaviours do), records its calls, and can run an action from inside
// them; and a fixture with the time manager and the delayed-call manager in
// their context slots, driving frames the way the frame loop does.
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Behaviours/Behaviour.h"
#include "Runtime/Behaviours/BehaviourManager.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"

class DelayedCallManager;
class TimeManager;

enum : ClassID
{
    kClassUpdatingBehaviourStandIn = 306,
};

class UpdatingBehaviour : public Behaviour
{
    VELMO_OBJECT_CLASS(UpdatingBehaviour, Behaviour, kClassUpdatingBehaviourStandIn, false);

    explicit UpdatingBehaviour(MemoryLabel label);

    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    // The key the next made behaviour registers with.
    static int s_NextExecutionOrder;
    int executionOrder;
    // Runs after the call was recorded ("update", "fixed" or "late").
    std::function<void(UpdatingBehaviour&, const char*)> action;

private:
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedNode;
    BehaviourListNode m_LateNode;
};

// "<game object>.<call>" in call order.
std::vector<std::string>& CallLog();

class BehaviourTest : public SceneTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new active game object with a Transform and an UpdatingBehaviour
    // registered under the given execution order.
    UpdatingBehaviour* MakeBehaviour(const char* name, int executionOrder = 0);

    // One frame as the frame loop runs it; each delayed-call pass is recorded
    // in CallLog as "pass:<frame>:<label>" before it runs.
    void RunFrame();
    int Frame() const;

    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
};
