/*
 * Supplies the shared log, a logging behaviour and the fixture on which the behaviour and
 * delayed-call tests run. UpdatingBehaviour registers one node with each of three managers and
 * logs each call before running the test's action. The fixture builds a time manager and a
 * delayed-call manager, and RunFrame drives them in a fixed order, writing a marker ahead of each
 * delayed-call pass. Behaviour calls and markers share one log, so a test can tell where in the
 * frame something happened.
 */
#include "Runtime/Behaviours/Tests/Support/BehaviourTestSupport.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Behaviours/DelayedCallManager.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/Player/ServiceWiring.h"

namespace
{
std::vector<std::string> gCallLog;
}

std::vector<std::string>& CallLog()
{
    return gCallLog;
}

// The constructor receives only a memory label, so MakeBehaviour hands over the order through this
// static.
int UpdatingBehaviour::s_NextExecutionOrder = 0;

UpdatingBehaviour::UpdatingBehaviour(MemoryLabel label)
    : Behaviour(label)
    , executionOrder(s_NextExecutionOrder)
    , m_UpdateNode(this)
    , m_FixedNode(this)
    , m_LateNode(this)
{
}

namespace
{
void Record(UpdatingBehaviour& behaviour, const char* call)
{
    // Logged first, since the action may destroy the behaviour and its name with it.
    gCallLog.push_back(std::string(behaviour.GetName()) + "." + call);
    if (behaviour.action)
    {
        // The action may destroy the behaviour: keep a copy alive for the call.
        std::function<void(UpdatingBehaviour&, const char*)> action = behaviour.action;
        action(behaviour, call);
    }
}
}

void UpdatingBehaviour::Update()
{
    Record(*this, "update");
}

void UpdatingBehaviour::FixedUpdate()
{
    Record(*this, "fixed");
}

void UpdatingBehaviour::LateUpdate()
{
    Record(*this, "late");
}

void UpdatingBehaviour::RegisterWithManagers()
{
    GetBehaviourManager().AddBehaviour(m_UpdateNode, executionOrder);
    GetFixedBehaviourManager().AddBehaviour(m_FixedNode, executionOrder);
    GetLateBehaviourManager().AddBehaviour(m_LateNode, executionOrder);
}

void UpdatingBehaviour::UnregisterFromManagers()
{
    m_UpdateNode.Unlink();
    m_FixedNode.Unlink();
    m_LateNode.Unlink();
}

template<class TransferFunction>
void UpdatingBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(UpdatingBehaviour)

void BehaviourTest::SetUp()
{
    SceneTest::SetUp();
    // Classes have to be registered before InitializeAllClasses and before ProduceObject creates
    // the managers from their class IDs.
    RegisterObjectClass<UpdatingBehaviour>();
    RegisterObjectClass<TimeManager>();
    RegisterObjectClass<DelayedCallManager>();
    // Again, for the derivation matrix.
    InitializeAllClasses();
    InitializeManagerContextClassIDs();

    m_Time = static_cast<TimeManager*>(ProduceObject(kClassTimeManager, 0, kMemBaseObject, kCreateObjectDefault));
    m_Time->SetCaptureFramerate(4); // each frame advances exactly 0.25 s
    m_Time->SetFixedDeltaTime(0.25f); // one fixed step per frame (two in the first)
    SetManagerInContext(kTimeManagerSlot, m_Time);
    InstallTimeManagerAsDelayedCallClock();
    m_Calls = static_cast<DelayedCallManager*>(ProduceObject(kClassDelayedCallManager, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInContext(kDelayedCallManagerSlot, m_Calls);
    gCallLog.clear();
    UpdatingBehaviour::s_NextExecutionOrder = 0;
}

void BehaviourTest::TearDown()
{
    // The delayed calls go first: clearing them may destroy objects.
    DeleteObject(m_Calls);
    // The service record is global and outlives the fixture, so the clock is taken out here.
    GetDelayedCallTimeServices().clocks = nullptr;
    gCallLog.clear();
    SceneTest::TearDown();
}

UpdatingBehaviour* BehaviourTest::MakeBehaviour(const char* name, int executionOrder)
{
    GameObject* gameObject = Make(name);
    // Set before the component is added, because adding it can already register it with the
    // managers under this order.
    UpdatingBehaviour::s_NextExecutionOrder = executionOrder;
    Component* added = AddComponentWithRules(*gameObject, kClassUpdatingBehaviourStandIn, nullptr);
    UpdatingBehaviour::s_NextExecutionOrder = 0;
    return static_cast<UpdatingBehaviour*>(added);
}

int BehaviourTest::Frame() const
{
    return m_Time->GetFrameCount();
}

void BehaviourTest::RunFrame()
{
    auto pass = [this](int mode, const char* label) {
        // Written before the pass so that callbacks find it as the newest marker.
        gCallLog.push_back("pass:" + std::to_string(Frame()) + ":" + label);
        CallDelayedCalls(mode);
    };
    m_Time->Update();
    pass(kDelayedCallFrameStart, "start");
    // Runs once per fixed step that is due, possibly not at all: with a 1 s step, frames 2 and 3
    // have none.
    while (m_Time->StepFixedTime())
    {
        CallFixedBehaviourUpdate();
        pass(kDelayedCallFixedStep, "fixed");
    }
    CallBehaviourUpdate();
    pass(kDelayedCallAfterUpdate, "update");
    CallLateBehaviourUpdate();
    // Second pass of the same mode, so a call scheduled during a late update can still run in this
    // frame.
    pass(kDelayedCallAfterUpdate, "late");
    CallUpdateManagerUpdate();
    pass(kDelayedCallEndOfFrame, "end");
}
