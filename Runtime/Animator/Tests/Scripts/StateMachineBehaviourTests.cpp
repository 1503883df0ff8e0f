// State-machine behaviour messages delivered into C# behaviours, with the
// script runtime running: a process of its own, since the runtime starts once.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/Animator.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animator/AnimatorControllerPlayable.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/Animator/StateMachineBehaviourDispatch.h"
#include "Runtime/Animator/StateMachineEvaluation.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptAsset.h"
#include "Runtime/ScriptHost/ScriptAssetCache.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/Tests/ScriptTestRuntime.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingLookup.h"

using namespace kinetra;

namespace
{
// Native_Unbind takes no arguments, so the playable it acts on is kept here. Bind sets it and
// TearDown clears it; a script may call the native only while it is set, since it is dereferenced
// unchecked.
AnimatorControllerPlayable* g_Sending = nullptr;

// Called from the Unbinder behaviour while a message is still being sent, so the controller goes
// away in the middle of the dispatch.
void Native_Unbind()
{
    g_Sending->SetController(nullptr);
}

void RegisterProbeBindings()
{
    // Static storage keeps the table valid after this function has returned.
    static const ScriptBinding kProbe[] = {
        VELMO_SCRIPT_BINDING("VelmoBehaviourProbe.Native::Unbind", Native_Unbind),
    };
    RegisterScriptBindingTable(kProbe);
}

class BehaviourEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // The native classes are registered and initialised before the script runtime starts; the
        // probe bindings are handed to Start as a callback.
        RuntimeInitialize();
        RegisterAllClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        ASSERT_TRUE(m_Runtime.Start("StateMachineBehaviourTests", VELMO_ENGINE_ASSEMBLY_DIR, BEHAVIOUR_PROBE_ASSEMBLY,
                                    &RegisterProbeBindings));
    }
    void TearDown() override { m_Runtime.Stop(); }

private:
    ScriptTestRuntime m_Runtime;
};
// Adding the environment from a static initialiser puts it in place before the tests run.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const g_Environment = testing::AddGlobalTestEnvironment(new BehaviourEnvironment);

// Returns the probe's log and empties it, so an expectation covers just what was logged since the
// previous take. Entries are separated by '|', in the order of the calls.
std::string TakeLog()
{
    ScriptingInvocation take("StateMachineBehaviourProbe.dll", "VelmoBehaviourProbe", "Log", "Take");
    return scripting::ManagedStringToString(take.Invoke()).c_str();
}

// Gives each test a controller with one layer playing machine "Base", whose single state "Idle"
// has the full path "Base.Idle". Tests add behaviours through Bind, or through Make when they need
// no playable of their own.
class StateMachineBehaviourTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ControllerDescription d;
        d.layers = {LayerDescription{}};
        StateMachineDescription machine;
        machine.name = "Base";
        StateDescription idle;
        idle.name = "Idle";
        machine.states = {idle};
        d.stateMachines = {machine};
        m_Controller = static_cast<AnimatorController*>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
        m_Controller->SetName("Hero");
        m_Controller->SetControllerConstant(BuildControllerConstant(d, m_Controller->GetAllocator()), 0);
        // The log lives in the script runtime, which all tests of the process share; this drops
        // whatever an earlier test left in it.
        TakeLog();
    }
    void TearDown() override
    {
        // The playable goes before the controller it uses, and unbinding destroys its behaviour
        // copies. Tests that never call Bind have no playable.
        if (m_Playable != nullptr)
        {
            m_Playable->UnbindAnimator();
            m_Playable->DestroyTree(m_Allocator);
        }
        g_Sending = nullptr;
        DestroySingleObject(m_Controller);
        // Backwards, so that each behaviour is destroyed before the script asset it was made from.
        for (size_t i = m_Behaviours.size(); i-- > 0;)
            DestroySingleObject(m_Behaviours[i]);
    }

    // Stores two objects per call, the script asset and then the behaviour, so the n-th behaviour
    // made (from 0) is m_Behaviours[2n + 1]: the second one is at index 3.
    ScriptBehaviour* Make(const char* className)
    {
        // Through a script asset, as stored behaviours are: their copies keep the script.
        ScriptingClass* klass = FindManagedClass("StateMachineBehaviourProbe.dll", "VelmoBehaviourProbe", className);
        // EXPECT rather than ASSERT, because ASSERT macros return without a value and this
        // function has to return one.
        EXPECT_NE(nullptr, klass) << className;
        ScriptAsset* script = CreateScriptAssetForClass(klass);
        m_Behaviours.push_back(script);
        auto* behaviour = static_cast<ScriptBehaviour*>(ProduceObject(kClassScriptBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
        behaviour->SetScript(script->GetInstanceID(), nullptr);
        ResetAndAwakeObject(*behaviour, true);
        m_Behaviours.push_back(behaviour);
        return behaviour;
    }

    // The behaviours of the classes, all on one key (Idle on layer 0) in this
    // order (the indices may repeat or run past them), and the playable bound.
    void Bind(std::vector<const char*> classes, std::vector<uint32_t> indices)
    {
        for (const char* name : classes)
            m_Controller->GetStateMachineBehaviours().push_back(PPtr<ScriptBehaviour>(Make(name)));
        StateMachineBehaviourVectorDescription& description = m_Controller->GetBehaviourVectorDescription();
        // Indices refer to positions in the controller's behaviour list, and ranges refer to
        // positions in this index list.
        for (uint32_t index : indices)
            description.m_StateMachineBehaviourIndices.push_back(index);
        description.m_StateMachineBehaviourRanges.insert({StateKey{IdleID(), 0}, StateRange{0, uint32_t(indices.size())}});
        // The machine's own path gets the same range, so state machine messages reach the same
        // behaviours as the messages of Idle.
        description.m_StateMachineBehaviourRanges.insert({StateKey{ControllerNameHash("Base"), 0}, StateRange{0, uint32_t(indices.size())}});
        m_Playable = NewAnimationPlayable<AnimatorControllerPlayable>(m_Allocator);
        // The behaviours and ranges are complete before the playable takes the controller. Ranges
        // may still be swapped while it is bound: later tests do so, and the next message follows
        // the new ones.
        m_Playable->SetController(m_Controller);
        m_Playable->BindAnimator(nullptr);
        g_Sending = m_Playable;
    }
    static uint32_t IdleID() { return ControllerNameHash("Base.Idle"); }
    bool SendIdle(uint32_t kind)
    {
        // The message is sent for the state the playable itself reports, so the controller must
        // still be bound at this point. The result is that of the dispatch.
        AnimatorStateInfo state{};
        EXPECT_TRUE(m_Playable->GetLayerStateInfo(0, 0, state));
        return SendStateBehaviourMessage(m_Playable->GetBehaviourTarget(), state, 0, kind);
    }

    // The playable is created from and destroyed with this allocator, so it must outlive
    // m_Playable.
    memory::KinetraAllocator m_Allocator{kMemAnimation};
    AnimatorController* m_Controller = nullptr;
    AnimatorControllerPlayable* m_Playable = nullptr;
    std::vector<Object*> m_Behaviours;
};
} // namespace

TEST_F(StateMachineBehaviourTest, EachBehaviourGetsTheArgumentsItsMethodDeclares)
{
    // Five indices give three log entries: 0 logs "four", 1 logs "three", 2 and 7 log nothing, and
    // the repeated 1 logs "three" again.
    Bind({"WithPlayable", "Plain", "WrongSignature"}, {0, 1, 2, 7, 1});
    EXPECT_TRUE(SendIdle(kOnStateEnter));
    EXPECT_EQ("four 0 none|three 0|three 0", TakeLog())
        << "index 7 names no instance; the (Animator, AnimatorStateInfo, float) method is never called";
    // WithPlayable adds nothing for this kind; both entries come from Plain, which is listed
    // twice.
    EXPECT_TRUE(SendIdle(kOnStateExit));
    EXPECT_EQ("exit 0|exit 0", TakeLog());
    EXPECT_FALSE(SendIdle(kOnStateUpdate)) << "no behaviour has the method";
    EXPECT_TRUE(SendStateMachineBehaviourMessage(m_Playable->GetBehaviourTarget(), ControllerNameHash("Base"), 0,
                                                 kOnStateMachineEnter));
    // The script logs the hash as a signed 32-bit number, hence the cast: a hash of 0x80000000
    // would read -2147483648.
    EXPECT_EQ("machine " + std::to_string(int32_t(ControllerNameHash("Base"))) + "|machine " +
                  std::to_string(int32_t(ControllerNameHash("Base"))),
              TakeLog());
}

TEST_F(StateMachineBehaviourTest, EachAnimatorGetsItsOwnCopiesUnlessShared)
{
    Bind({"Plain", "Shared"}, {0, 1});
    const std::vector<InstanceID>& instances = m_Playable->GetBehaviourInstances();
    ASSERT_EQ(2u, instances.size());
    EXPECT_NE(m_Behaviours[1]->GetInstanceID(), instances[0]) << "a copy";
    // An ID of 0 would also differ from the asset's, so the check above alone would pass if no
    // copy had been made.
    EXPECT_NE(0, instances[0]);
    EXPECT_EQ(m_Behaviours[3]->GetInstanceID(), instances[1]) << "shared between animators: the asset's own";
    EXPECT_TRUE(SendIdle(kOnStateEnter));
    EXPECT_EQ("three 0|shared 0", TakeLog());
    // Kept aside so that the lookup after unbinding does not depend on what the playable's list
    // holds by then.
    const InstanceID copy = instances[0];
    m_Playable->UnbindAnimator();
    EXPECT_EQ(nullptr, FindObjectInMap(copy)) << "unbinding destroys the copies";
    EXPECT_NE(nullptr, FindObjectInMap(m_Behaviours[3]->GetInstanceID()));
}

TEST_F(StateMachineBehaviourTest, ExceptionsAndUnknownKindsAndUnbinding)
{
    // The index list reads Thrower, Thrower, Unbinder, Plain; the ranges below pick parts of it by
    // start and count.
    Bind({"Thrower", "Unbinder", "Plain"}, {0, 0, 1, 2});
    {
        LogCapture log;
        // Kind 3 has no method slot, so no behaviour is called and the log stays empty.
        EXPECT_FALSE(SendIdle(3));
        EXPECT_EQ(4u, log.CountMessage("Unknow Message ID: 3")) << "one warning per behaviour of the range";
        EXPECT_EQ("", TakeLog());
    }
    // Every behaviour throws: all are called, the result is false.
    m_Controller->GetBehaviourVectorDescription().m_StateMachineBehaviourRanges.clear();
    m_Controller->GetBehaviourVectorDescription().m_StateMachineBehaviourRanges.insert({StateKey{IdleID(), 0}, StateRange{0, 2}});
    {
        LogCapture log;
        // A call that ends in an exception does not count as delivered, but it does not stop the
        // range either: the second thrower still runs.
        EXPECT_FALSE(SendIdle(kOnStateEnter));
        EXPECT_EQ("throw|throw", TakeLog());
        EXPECT_EQ(2u, log.CountContaining("from a behaviour"));
    }
    // The unbinder takes the controller away: the rest of the range is not called.
    m_Controller->GetBehaviourVectorDescription().m_StateMachineBehaviourRanges.clear();
    // Start 2, count 2: the Unbinder and then Plain. Had Plain been reached, "three 0" would
    // follow "unbind" in the log.
    m_Controller->GetBehaviourVectorDescription().m_StateMachineBehaviourRanges.insert({StateKey{IdleID(), 0}, StateRange{2, 2}});
    AnimatorStateInfo state{};
    ASSERT_TRUE(m_Playable->GetLayerStateInfo(0, 0, state));
    // True, because the unbinder's own call completed before the rest of the range was dropped.
    EXPECT_TRUE(SendStateBehaviourMessage(m_Playable->GetBehaviourTarget(), state, 0, kOnStateEnter));
    EXPECT_EQ("unbind", TakeLog());
    EXPECT_FALSE(m_Playable->IsControllerBound());
}

TEST_F(StateMachineBehaviourTest, SlotsTakeOnlyMethodsOfTheMessageForms)
{
    ScriptBehaviour* plain = Make("Plain");
    ScriptBehaviour* wrong = Make("WrongSignature");
    // ASSERT, since the checks below dereference the cache.
    ASSERT_NE(nullptr, plain->GetCache());
    // Only the hooks the behaviour's class declares fill slots: the empty
    // overridable bodies of StateMachineBehaviour never do.
    const struct
    {
        uint32_t kind;
        bool declared;
    } kinds[] = {{kOnStateEnter, true},         {kOnStateExit, true},         {kOnStateUpdate, false}, {kOnStateMove, false},
                 {kOnStateIK, false},           {kOnStateMachineEnter, true}, {kOnStateMachineExit, false}};
    for (const auto& k : kinds)
    {
        SCOPED_TRACE(k.kind);
        ScriptingMethod* method = plain->GetCache()->GetMethod(StateMachineBehaviourSlot(k.kind));
        // Compares the class that declares the method rather than just testing for null, so a hook
        // picked up from a base class would fail here too.
        EXPECT_EQ(k.declared ? plain->GetClass() : nullptr, method != nullptr ? scripting::GetMethodClass(method) : nullptr);
    }
    EXPECT_EQ(nullptr, wrong->GetCache()->GetMethod(StateMachineBehaviourSlot(kOnStateEnter)));
    // Slots 21 to 27 leave room for exactly the seven kinds of the table above; a kind without a
    // slot gives -1.
    EXPECT_EQ(21, StateMachineBehaviourSlot(kOnStateEnter));
    EXPECT_EQ(27, StateMachineBehaviourSlot(kOnStateMachineExit));
    EXPECT_EQ(-1, StateMachineBehaviourSlot(3));
}

TEST_F(StateMachineBehaviourTest, EntrySelectorsTellTheStateMachineBehavioursAndMayAbort)
{
    // An entry selector of the "Base" machine that leads to state 1.
    SelectorTransitionConstant transition;
    // These constants live on the stack and point at one another, so they have to stay in scope
    // through both ResolveSelectorDestination calls.
    transition.m_Destination = 1;
    OffsetPtr<SelectorTransitionConstant> transitionPointer;
    transitionPointer = &transition;
    SelectorStateConstant selector;
    selector.m_TransitionConstantCount = 1;
    selector.m_TransitionConstantArray = &transitionPointer;
    selector.m_FullPathID = ControllerNameHash("Base");
    selector.m_IsEntry = true;
    OffsetPtr<SelectorStateConstant> selectorPointer;
    selectorPointer = &selector;
    StateMachineConstant machine;
    // Two states make destination 1 a valid state, and one that can be told apart from the 0
    // returned on an abort.
    machine.m_StateConstantCount = 2;
    machine.m_SelectorStateConstantCount = 1;
    machine.m_SelectorStateConstantArray = &selectorPointer;
    StateMachineMemoryBlock memory;

    Bind({"Plain", "Unbinder", "Plain"}, {0, 1, 2});
    StateMachineEvaluationInput input;
    input.m_Behaviours = &m_Playable->GetBehaviourTarget();
    m_Controller->GetBehaviourVectorDescription().m_StateMachineBehaviourRanges.clear();
    m_Controller->GetBehaviourVectorDescription().m_StateMachineBehaviourRanges.insert(
        {StateKey{ControllerNameHash("Base"), 0}, StateRange{0, 1}});
    // Starts out true so that the check below proves the call itself writes false.
    bool aborted = true;
    // kSelectorStateOffset as a destination means selector 0, the only one here; its transition
    // leads to state 1. Just the first Plain is in the range, so there is one log entry.
    EXPECT_EQ(1u, ResolveSelectorDestination(machine, memory, input, kSelectorStateOffset, aborted));
    EXPECT_FALSE(aborted);
    EXPECT_EQ("machine " + std::to_string(int32_t(ControllerNameHash("Base"))), TakeLog());

    // A behaviour that takes the controller away ends the search.
    m_Controller->GetBehaviourVectorDescription().m_StateMachineBehaviourRanges.clear();
    // Start 1, count 2: the Unbinder, then the second Plain.
    m_Controller->GetBehaviourVectorDescription().m_StateMachineBehaviourRanges.insert(
        {StateKey{ControllerNameHash("Base"), 0}, StateRange{1, 2}});
    // 0 is also a valid state index, so only the aborted flag tells an ended search from a real
    // destination.
    EXPECT_EQ(0u, ResolveSelectorDestination(machine, memory, input, kSelectorStateOffset, aborted));
    EXPECT_TRUE(aborted);
    EXPECT_EQ("unbind machine", TakeLog()) << "the behaviour after the unbinder is not called";
}

// The animator's IK pass on each layer that asks for one reaches the
// behaviours of every layer its state machine plays (here both layers play
// the one machine).
TEST_F(StateMachineBehaviourTest, TheAnimatorsIKPassesReachTheBehaviours)
{
    ControllerDescription d;
    d.layers = {LayerDescription{}, LayerDescription{}};
    d.layers[1].stateMachine = 0;
    StateMachineDescription machine;
    machine.name = "Base";
    StateDescription idle;
    idle.name = "Idle";
    machine.states = {idle};
    d.stateMachines = {machine};
    // Replaces the fixture's one-layer constant. Bind is not called here; the Animator made below
    // plays the controller instead.
    m_Controller->SetControllerConstant(BuildControllerConstant(d, m_Controller->GetAllocator()), 0);
    m_Controller->GetStateMachineBehaviours().push_back(PPtr<ScriptBehaviour>(Make("IKListener")));
    StateMachineBehaviourVectorDescription& description = m_Controller->GetBehaviourVectorDescription();
    description.m_StateMachineBehaviourIndices.push_back(0);
    // One range under two keys: the same listener answers for Idle on layer 0 and on layer 1.
    for (int32_t layer = 0; layer < 2; ++layer)
        description.m_StateMachineBehaviourRanges.insert({StateKey{IdleID(), layer}, StateRange{0, 1}});

    DirectorManager* previous = GetDirectorManagerPtr();
    DirectorManager director;
    // The test's own director stands in for the global one until the end. The rig is destroyed
    // before the old one is put back, while this director is still current.
    SetDirectorManager(&director);
    GameObject* rig = CreateGameObject("Rig", "Transform", "Animator", nullptr);
    auto* animator = static_cast<Animator*>(rig->FindComponentExactClassID(Animator::kClassID));
    ASSERT_NE(nullptr, animator);
    animator->SetController(m_Controller);
    // One frame advances time by 0.1 and then runs all director stages in ascending order.
    const auto frame = [&director] {
        director.AdvanceFrameTime(0.1, 0.1, 1.0f);
        for (uint32_t stage = 0; stage < kDirectorStageCount; ++stage)
            director.RunStage(stage);
    };
    // The log of the first frame is dropped, so the expectation covers exactly one later frame.
    frame();
    TakeLog();
    frame();
    // Two passes times two layers: the pass of layer 0 logs "ik 0|ik 1", and the pass of layer 1
    // logs the same pair again.
    EXPECT_EQ("ik 0|ik 1|ik 0|ik 1", TakeLog()) << "the passes of layers 0 and 1";
    // The Animator lets go of the controller first, as TearDown destroys the controller
    // separately.
    animator->SetController(nullptr);
    DestroyObjectChecked(rig);
    SetDirectorManager(previous);
}
