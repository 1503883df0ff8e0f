/*
 * Steps small animator controllers and compares what they leave behind (state memory, port
 * weights, message codes, parameter values) with numbers worked out by hand or with a second
 * playable. Start turns a description into a controller asset and a bound playable; Update runs
 * the state machines and then allocates memory for whatever the step added to the graph. Input 0
 * of a motion set's mixer holds the current state and input 1 the next one, and a finished
 * transition moves input 1 to input 0 one step later, so checks on a side depend on how many steps
 * have run. The replay tests drive two playables over one shared controller, so an edit to its
 * constant reaches both. The StateMachineChecksTest cases call the evaluation functions directly,
 * without a playable.
 */
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/Animator/AnimatorControllerPlayable.h"
#include "Runtime/Animator/StateMachineBehaviourDispatch.h"
#include "Runtime/Animator/StateMachineEvaluation.h"
#include "Runtime/Animator/Tests/PlayableTestSupport.h"
#include "Runtime/Logging/LogCapture.h"

using namespace kinetra;

namespace
{
// Passed to GotoState as a time that was not given. With it, naming the state that is already
// current requests nothing, while a time of 0 restarts that state.
constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();

uint32_t Hash(const char* name)
{
    return ControllerNameHash(name);
}

// The parameter is stored as its name hash, so a condition on a name the controller lacks can
// still be built; CheckCondition then has to cope with the failed lookup.
ConditionConstant Condition(uint32_t mode, const char* parameter, float threshold)
{
    ConditionConstant condition;
    condition.m_ConditionMode = mode;
    condition.m_EventID = Hash(parameter);
    condition.m_EventThreshold = threshold;
    return condition;
}

// A leaf playing clip `clip`.
BlendNodeDescription Leaf(uint32_t clip)
{
    BlendNodeDescription leaf;
    leaf.clip = clip;
    return leaf;
}

// blendTrees is indexed by motion set and then by node, so the double braces make one motion set
// whose tree is a single leaf. A controller with more motion sets needs further trees pushed on,
// as the replay description does.
StateDescription State(const char* name, uint32_t clip)
{
    StateDescription state;
    state.name = name;
    state.loop = true;
    state.blendTrees = {{Leaf(clip)}};
    return state;
}

// Condition mode 1 holds while a bool or trigger is set. No exit time is given, so the condition
// alone fires the transition, and with the default duration of 0 the destination is already
// current after that same step.
TransitionDescription On(uint32_t destination, const char* parameter, float duration = 0.0f)
{
    TransitionDescription transition;
    transition.destination = destination;
    transition.duration = duration;
    transition.conditions = {{1, parameter}};
    return transition;
}
}

// Fixture for tests that step a real playable. The controller, the playable and the node allocator
// live here, while the clips, the allocation constant and the controller factory come from the
// base fixture.
class ControllerPlayableTest : public PlayableTest
{
protected:
    // Memory given out by AllocateTree goes back before the nodes themselves are destroyed, and
    // both happen before the base teardown, because the playable still points at the controller
    // and clips made through the base. The null check covers a fixture whose Start did not run or
    // whose playable was already released.
    void TearDown() override
    {
        if (playable != nullptr)
        {
            DeallocateTree(playable);
            playable->DestroyTree(nodeAllocator);
        }
        playable = nullptr;
        PlayableTest::TearDown();
    }

    // The controller of the description over clips of one curve each, and its playable.
    void Start(const ControllerDescription& description, uint32_t clipCount = 2)
    {
        // Clip i gets a curve from i to i + 1, so clip 0 runs 0 to 1 and clip 1 runs 1 to 2. The
        // ranges meet only at 1, which lets an evaluated value tell which clip was played.
        for (uint32_t i = 0; i < clipCount; ++i)
            MakeClip({{float(i), float(i) + 1.0f}});
        controller = NewController();
        controller->SetName("Hero");
        Build(*controller, description);
        // Clips enter the asset in the order they were made, and a leaf's clip number is an index
        // into this list. A clip made before Start therefore takes index 0 and shifts the ones
        // made here.
        for (AnimationClip* clip : clips)
            controller->GetAnimationClips().push_back(PPtr<AnimationClip>(clip));
        // Needs the controller's constant, so it has to come after Build; the clips are bound
        // against the layout of the controller's values.
        BindClips(controller->GetControllerConstant()->m_Values.Get());
        playable = NewAnimationPlayable<AnimatorControllerPlayable>(nodeAllocator);
        // The controller is set before binding, and the tree memory is allocated last, once the
        // graph of layer and motion set mixers exists. Tests that read the memory or scratch
        // blocks rely on all three calls.
        playable->SetController(controller);
        playable->BindAnimator(nullptr);
        AllocateTree(playable, constant);
    }
    // A step can create clip playables, as the first one does for the default state, so the tree
    // is allocated again afterwards. Without that, new nodes would reach an evaluation with no
    // memory of their own.
    void Update(float delta)
    {
        playable->UpdateControllerStateMachines(delta);
        AllocateTree(playable, constant);
    }
    // Looks the block up at each call. A new controller constant gives the playable fresh memory,
    // so a reference taken earlier must not be kept across such a rebuild.
    StateMachineMemoryBlock& Machine(uint32_t i = 0) const
    {
        return *playable->GetControllerMemory()->m_StateMachineMemory[i];
    }
    StateMachineGraph& Graph(uint32_t i = 0) const { return *playable->GetControllerScratch()->m_StateMachineGraphs[i]; }
    // Gives write access to the asset's own constant. An edit through it takes effect for each
    // playable that uses this controller and stays until it is written back.
    StateConstant& StateOf(uint32_t machine, uint32_t state) const
    {
        return *controller->GetControllerConstant()->m_StateMachineArray[machine]->m_StateConstantArray[state];
    }
    // The clip playable codes of one side of motion set 0 of state machine 0.
    std::vector<uint32_t> SideCodes(uint32_t side) const
    {
        // A side that is absent or has nothing connected gives an empty list instead of a failure.
        // Inputs that are not clip playables are left out, so positions match port numbers only
        // when the ports before them hold clips.
        std::vector<uint32_t> codes;
        AnimationMixerPlayable* set = playable->GetMotionSetPlayable(0, 0);
        if (set == nullptr || side >= set->GetInputCount() || set->GetInput(side) == nullptr)
            return codes;
        Playable* mixer = set->GetInput(side);
        for (uint32_t i = 0; i < mixer->GetInputCount(); ++i)
            if (auto* clip = dynamic_cast<AnimationClipPlayable*>(mixer->GetInput(i)))
                codes.push_back(clip->GetStateMessageCode());
        return codes;
    }

    // Layer 0 runs Base (Idle, Move, Jump) and layer 1 runs Upper (Wave). Idle goes to Move on Go
    // without a fade; no transition reads Other, and Jump can be reached only by a request or by
    // transitions a test adds.
    static ControllerDescription TwoLayers()
    {
        ControllerDescription d;
        // The values after the type are the float, integer and bool defaults in that order, so
        // Rate starts at 3.0 and Count at 3. What is left out stays at the description's own
        // default.
        d.parameters = {{"Go", kTriggerType}, {"Other", kTriggerType}, {"Rate", kFloatType, 3.0f}, {"Count", kIntType, 0.0f, 3},
                        {"Flag", kBoolType}, {"Driven", kFloatType}};
        LayerDescription base;
        base.defaultWeight = 0.3f; // layer 0 plays at full weight whatever it says
        LayerDescription upper;
        upper.stateMachine = 1;
        upper.defaultWeight = 0.5f;
        d.layers = {base, upper};
        StateMachineDescription machine;
        machine.name = "Base";
        StateDescription idle = State("Idle", 0);
        idle.transitions = {On(1, "Go")};
        machine.states = {idle, State("Move", 1), State("Jump", 0)};
        StateMachineDescription second;
        second.name = "Upper";
        second.states = {State("Wave", 1)};
        d.stateMachines = {machine, second};
        return d;
    }

    // Nodes must be destroyed with the allocator that made them, so extra playables created inside
    // a test use this one too.
    memory::KinetraAllocator nodeAllocator{kMemAnimation};
    AnimatorController* controller = nullptr;
    AnimatorControllerPlayable* playable = nullptr;
};

TEST_F(ControllerPlayableTest, BuildsOneLayerMixerWithAMotionSetMixerPerLayer)
{
    // Before the first step there are mixers and ports but no clip playables yet; the checks up to
    // the update look at that bare graph.
    Start(TwoLayers());
    AnimationLayerMixerPlayable* layers = playable->GetLayerMixer();
    ASSERT_NE(nullptr, layers);
    EXPECT_EQ(2u, layers->GetInputCount());
    for (uint32_t machine = 0; machine < 2; ++machine)
    {
        AnimationMixerPlayable* set = playable->GetMotionSetPlayable(machine, 0);
        ASSERT_NE(nullptr, set);
        EXPECT_EQ(layers->GetInput(machine), set);
        EXPECT_EQ(2u, set->GetInputCount()) << "the current and the next state's ports";
    }
    EXPECT_FALSE(playable->HasStructureChanged());

    // One step builds the clip playable and writes the port weights. Layer 0 comes out at 1
    // although its description says 0.3; layer 1 gets 0.5 times an automatic weight of 1, which is
    // 0.5.
    Update(0.1f);
    EXPECT_EQ(1u, SideCodes(0).size()) << "the default state's clip playable is built on the first update";
    EXPECT_FLOAT_EQ(1.0f, GetInputWeight(layers, 0)) << "layer 0 ignores its weight";
    EXPECT_FLOAT_EQ(0.5f, GetInputWeight(layers, 1)) << "the layer weight times its state machine's auto weight";
}

TEST_F(ControllerPlayableTest, ALayerWeightThePortRefusesLeavesItsLastWeight)
{
    Start(TwoLayers());
    Update(0.1f);
    AnimationLayerMixerPlayable* layers = playable->GetLayerMixer();
    // The rows depend on their order, since a refused weight shows the last accepted one: -0.25
    // and NaN leave the initial 0.5, then 0.75 is taken, and -1 leaves that 0.75.
    const struct
    {
        float layerWeight;
        float port;
    } cases[] = {{-0.25f, 0.5f}, {std::numeric_limits<float>::quiet_NaN(), 0.5f}, {0.75f, 0.75f}, {-1.0f, 0.75f}};
    for (const auto& c : cases)
    {
        // Written straight into the playable's memory, so the value reaches the port exactly as
        // given and the refusal is tested at the port and not at a setter.
        playable->GetControllerMemory()->m_LayerWeights[1] = c.layerWeight;
        Update(0.1f);
        EXPECT_EQ(c.port, GetInputWeight(layers, 1)) << "layer weight " << c.layerWeight;
    }
}

// Each step gives every layer record its layer's blending, whatever it held.
TEST_F(ControllerPlayableTest, EveryStepGivesTheLayerRecordsTheirLayersBlending)
{
    ControllerDescription d = TwoLayers();
    d.layers[1].blendingMode = kLayerBlendingAdditive;
    Start(d);
    AnimationLayerMixerPlayable* layers = playable->GetLayerMixer();
    const bool additive[] = {false, true};
    // Several steps are run because a first step may set up more than a later one; the flags have
    // to be restored by the later ones as well.
    for (int step = 0; step < 3; ++step)
    {
        // Both flags are set to the opposite of the right value first, so a step that left a
        // record alone would fail for either layer.
        for (uint32_t l = 0; l < 2; ++l)
            layers->GetLayerRecord(l)->m_Additive = !additive[l];
        Update(0.1f);
        for (uint32_t l = 0; l < 2; ++l)
            EXPECT_EQ(additive[l], layers->GetLayerRecord(l)->m_Additive) << "layer " << l << ", step " << step;
    }
}

TEST_F(ControllerPlayableTest, PrepareFrameStepsTheStateMachinesAndMarksTheFirstEvaluation)
{
    Start(TwoLayers());
    FrameData frame;
    frame.updateId = 1;
    // Time and last time are equal, so the delta is 0 and the first-evaluation mark has to stay at
    // 0.
    frame.time = frame.lastTime = 2.0;
    playable->PrepareFrame(frame);
    EXPECT_EQ(0u, playable->GetControllerMemory()->m_FirstEval) << "a step of 0 is not an evaluation yet";
    frame.updateId = 2;
    // lastTime is still 2.0, so this frame moves 2.25 - 2.0 = 0.25. With a clip of length 1 that
    // is also the normalized time expected below.
    frame.time = 2.25;
    playable->PrepareFrame(frame);
    // PrepareFrame only steps the machines. The clip playable it built gets its memory here, as
    // Update does for the other tests.
    AllocateTree(playable, constant);
    EXPECT_EQ(1u, playable->GetControllerMemory()->m_FirstEval);
    EXPECT_NEAR(0.25f, Machine().m_CurrentStatePreviousTime, 1e-5f);
    EXPECT_EQ(std::vector<uint32_t>{kStateMessageEnterCode}, SideCodes(0)) << "the first evaluation enters the state";

    std::vector<AnimationClip*> collected;
    playable->CollectAnimationClips(collected);
    EXPECT_EQ(clips, collected);
    std::vector<AnimatorControllerPlayable*> controllers;
    playable->CollectControllerPlayables(controllers);
    EXPECT_EQ(std::vector<AnimatorControllerPlayable*>{playable}, controllers);
    EXPECT_EQ(controller, playable->GetSourceAsset());

    // A new constant in the asset rebuilds the playable's memory and graph at the next prepare.
    ControllerDescription other = TwoLayers();
    // Only the speed differs, which keeps the layout and isolates the effect: the next frame moves
    // 0.1 at speed 3, giving 0.3. Had the old memory been kept, the time would have gone on from
    // 0.25 instead.
    other.stateMachines[0].states[0].speed = 3.0f;
    Build(*controller, other);
    frame.updateId = 3;
    frame.lastTime = 2.25;
    frame.time = 2.35;
    playable->PrepareFrame(frame);
    // Pointer identity, not equal content: the playable has to hold the asset's new constant,
    // because the asset no longer hands out the old one.
    EXPECT_EQ(controller->GetControllerConstant(), playable->GetControllerConstant());
    EXPECT_NEAR(0.3f, Machine().m_CurrentStatePreviousTime, 1e-5f) << "fresh memory, stepped at the new speed";
}

TEST_F(ControllerPlayableTest, EvaluatesTheCurrentStatesClip)
{
    Start(TwoLayers());
    Update(0.25f);
    AnimationLayerMixerPlayable* layers = playable->GetLayerMixer();
    // Has to follow the update, since a step writes the layer weights and would put 0.5 back. With
    // layer 1 at 0 the output comes from Idle alone and Wave's clip cannot mix in.
    SetInputWeight(layers, 1, 0.0f);
    ClipOutputBlock& out = NewOutput();
    AnimationPlayableInput input;
    // Preparation comes before the evaluation and uses the same output block. The expected 0.25 is
    // clip 0, running 0 to 1, at normalized time 0.25.
    playable->PrepareEvaluation(constant, out);
    playable->Evaluate(constant, input, out);
    EXPECT_NEAR(0.25f, Float(out, 0), 1e-5f) << "Idle plays clip 0 (0 to 1) at a quarter of its cycle";
}

// A preparation with the graph as the last one left it skips the layers'
// walks: a record written since, an edit below a layer and a pose playable
// below a layer still get what a whole preparation gives them.
TEST_F(ControllerPlayableTest, RepeatedPreparationsRepointMasksClearEditsAndReachPoses)
{
    Start(TwoLayers());
    Update(0.25f);
    AnimationLayerMixerPlayable* layers = playable->GetLayerMixer();
    ClipOutputBlock& out = NewOutput();
    // The first call settles whatever has changed; the second then finds the graph as it was left.
    // Calling this before each edit makes sure the edit meets the short path and not a whole
    // preparation.
    const auto prepareTwice = [&] {
        playable->PrepareEvaluation(constant, out);
        playable->PrepareEvaluation(constant, out);
    };
    prepareTwice();

    const HumanPoseMask other{};
    // The two layers get different wrong values, null for layer 0 and an unrelated mask for layer
    // 1, so a preparation that only filled in missing masks would still fail.
    for (uint32_t l = 0; l < layers->GetInputCount(); ++l)
        layers->GetLayerRecord(l)->m_HumanPoseMask = l == 0 ? nullptr : &other;
    playable->PrepareEvaluation(constant, out);
    for (uint32_t l = 0; l < layers->GetInputCount(); ++l)
    {
        const HumanPoseMask* mask = layers->GetLayerRecord(l)->m_HumanPoseMask;
        // An assertion, because the mask is dereferenced below and a null one would crash the
        // whole test program.
        ASSERT_NE(nullptr, mask) << "layer " << l;
        EXPECT_NE(&other, mask) << "layer " << l;
        // Compared by content with the controller's own layer constant. The address is only
        // required to differ from the unrelated mask.
        const LayerConstant& layer = *controller->GetControllerConstant()->m_LayerArray[l];
        EXPECT_EQ(layer.m_BodyMask.word0, mask->word0) << "layer " << l << ": its body mask again";
        EXPECT_EQ(layer.m_BodyMask.word2, mask->word2) << "layer " << l;
    }

    prepareTwice();
    // The mixer of Wave, the current state of machine 1. It lies below a layer and its motion set
    // mixer, so an edit here is seen only if the change is passed up to the controller playable.
    Playable* state = playable->GetMotionSetPlayable(1, 0)->GetInput(0);
    ASSERT_NE(nullptr, state);
    // Ownership passes to the graph once connected: the teardown of the controller's tree destroys
    // this node along with the others.
    AnimationClipPlayable* added = NewAnimationPlayable<AnimationClipPlayable>(nodeAllocator, clips[0]);
    ASSERT_TRUE(ConnectPlayables(added, state, 0, -1)); // leaves the inputs-changed flag set
    EXPECT_TRUE(playable->HasStructureChanged());
    playable->PrepareEvaluation(constant, out);
    EXPECT_FALSE(playable->HasStructureChanged()) << "the edit sends the layers' walks down again";

    prepareTwice();
    AnimationPosePlayable* pose = NewAnimationPlayable<AnimationPosePlayable>(nodeAllocator);
    ASSERT_TRUE(ConnectAnimationPlayables(pose, state, 0, -1));
    // The pose playable was connected after the last allocation and needs its memory before it is
    // prepared.
    AllocateTree(playable, constant);
    for (int pass = 0; pass < 3; ++pass)
    {
        // The flag is set again before each pass and preparation must clear it. Passes 1 and 2
        // matter most, because by then nothing in the graph has changed and the walk over the
        // layers could be skipped.
        pose->SetReplacement(true);
        playable->PrepareEvaluation(constant, out);
        EXPECT_FALSE(pose->GetReplacement()) << "pass " << pass << ": the pose below a layer is prepared every time";
    }
}

TEST_F(ControllerPlayableTest, ParameterAccessReportsItsResultCodes)
{
    Start(TwoLayers());
    // A clip curve drives "Driven": the animator's binding maps it.
    const int32_t drivenIndex = FindValueIndex(controller->GetControllerConstant()->m_Values.Get(), Hash("Driven"));
    // A negative index means the name was not found. Stopping here keeps it from being used as a
    // position in the remap array below.
    ASSERT_GE(drivenIndex, 0);
    ClipBindingSet* map = CreateClipBindingSet(0, 0, controller->GetControllerConstant()->m_Values->m_Count, allocator);
    // One remap entry per controller value. An entry of -1 means no curve drives the value; zero
    // or more marks it as driven, which turns writes away but still allows reads.
    std::fill_n(map->m_Remap, map->m_RemapCount, -1);
    map->m_Remap[drivenIndex] = 0;
    playable->SetClipBindings(map);

    // The starting values differ from the defaults, so the checks can tell that a failed read also
    // writes its output: b falls from true to false, n later falls from 3 to 0, and f ends at 0.
    float f = 1.0f;
    int32_t n = 1;
    bool b = true;
    // Types are not converted: Count is an integer, so a float write is refused, and the later
    // read still gives 3.
    EXPECT_EQ(kParameterMismatchType, playable->SetFloat(Hash("Count"), 2.0f));
    EXPECT_EQ(kParameterDoesNotExist, playable->GetBool(Hash("Nothing"), b));
    EXPECT_FALSE(b);
    EXPECT_EQ(kParameterIsControlledByCurve, playable->SetFloat(Hash("Driven"), 1.0f));
    EXPECT_EQ(kParameterSucceeded, playable->GetFloat(Hash("Driven"), f)) << "reading a driven value is allowed";
    EXPECT_EQ(kParameterSucceeded, playable->GetInteger(Hash("Count"), n));
    EXPECT_EQ(3, n);
    // A trigger is read through GetBool, as it has no getter of its own here. Reading does not
    // consume it.
    EXPECT_EQ(kParameterSucceeded, playable->SetTrigger(Hash("Other")));
    EXPECT_EQ(kParameterSucceeded, playable->GetBool(Hash("Other"), b));
    EXPECT_TRUE(b);
    EXPECT_EQ(kParameterMismatchType, playable->GetInteger(Hash("Flag"), n));
    EXPECT_EQ(0, n);

    // Go is marked as driven as well, with index 1, to show that SetTrigger makes the same check
    // as SetFloat.
    map->m_Remap[FindValueIndex(controller->GetControllerConstant()->m_Values.Get(), Hash("Go"))] = 1;
    EXPECT_EQ(kParameterIsControlledByCurve, playable->SetTrigger(Hash("Go")));
    // The playable lets go of the map before the map is destroyed, otherwise it would keep a
    // dangling pointer into it.
    playable->SetClipBindings(nullptr);
    DestroyClipBindingSet(map, allocator);

    // Without a controller there are no values to look up, so access reports that the animator is
    // not bound before name or type can matter. AllocateTree was not called for this one, so
    // DestroyTree is enough.
    AnimatorControllerPlayable* unbound = NewAnimationPlayable<AnimatorControllerPlayable>(nodeAllocator);
    EXPECT_EQ(kAnimatorNotBound, unbound->SetBool(Hash("Flag"), true));
    EXPECT_EQ(kAnimatorNotBound, unbound->GetFloat(Hash("Rate"), f));
    EXPECT_EQ(0.0f, f);
    unbound->DestroyTree(nodeAllocator);
}

TEST_F(ControllerPlayableTest, ConsumedTriggersAreResetAfterTheEvaluation)
{
    Start(TwoLayers());
    playable->SetTrigger(Hash("Go"));
    playable->SetTrigger(Hash("Other"));
    Update(0.1f);
    // Both start at the opposite of what is expected, so a read that wrote nothing could not pass.
    bool go = true;
    bool other = false;
    playable->GetBool(Hash("Go"), go);
    playable->GetBool(Hash("Other"), other);
    EXPECT_FALSE(go) << "the transition consumed it";
    EXPECT_TRUE(other) << "no transition reads it";
    // Idle's transition has no duration, so one update is enough to fire it, finish it and reset
    // Go.
    EXPECT_EQ(1u, Machine().m_CurrentStateIndex) << "Idle went to Move";
}

TEST_F(ControllerPlayableTest, GotoStateFindsLayersAndReportsBadRequests)
{
    ControllerDescription d = TwoLayers();
    // A synchronized layer: the second state machine's motion set 1 only.
    d.stateMachines[1].motionSetCount = 2;
    d.layers[1].motionSet = 1;
    Start(d);

    {
        LogCapture log;
        // Layer -1 searches the layers for the state. Wave exists only in the machine behind the
        // synchronized layer, which the search does not accept, so the request fails with two
        // messages in a fixed order.
        EXPECT_FALSE(playable->GotoState(-1, Hash("Wave"), 0.0f, 0.0f, 0.0f));
        const auto entries = log.GetEntries();
        ASSERT_EQ(2u, entries.size());
        EXPECT_EQ(core_string("Animator.GotoState: State could not be found"), entries[0].message);
        EXPECT_EQ(core_string("Invalid Layer Index '-1'"), entries[1].message);
    }
    {
        LogCapture log;
        // Naming the synchronized layer directly gives its own message. Layer 3 of 2 fails on the
        // index instead, before the state is looked at.
        EXPECT_FALSE(playable->GotoState(1, Hash("Wave"), 0.0f, 0.0f, 0.0f));
        EXPECT_EQ(1u, log.CountMessage("Calling Animator.GotoState on Synchronize layer"));
        EXPECT_FALSE(playable->GotoState(3, Hash("Move"), 0.0f, 0.0f, 0.0f));
        EXPECT_EQ(1u, log.CountMessage("Invalid Layer Index '3'"));
    }

    // No state hash and no time: the request still goes to layer 0, and the missing time is stored
    // as 0, so negative infinity does not reach the evaluation.
    EXPECT_TRUE(playable->GotoState(-1, 0, kNegativeInfinity, 0.0f, 0.0f));
    EXPECT_TRUE(Machine(0).m_ActiveGotoState) << "id 0 means layer 0";
    EXPECT_FALSE(Machine(1).m_ActiveGotoState);
    EXPECT_EQ(0.0f, playable->GetControllerInput()->m_GotoRequests[0].m_NormalizedTime);
}

TEST_F(ControllerPlayableTest, PlayWithoutTimeLeavesTheCurrentStateAndTimeZeroRestartsIt)
{
    Start(TwoLayers());
    Update(0.4f);
    ASSERT_NEAR(0.4f, Machine().m_CurrentStatePreviousTime, 1e-5f);

    // The call succeeds but leaves no active request, so the next update simply goes on from 0.4
    // to 0.5.
    EXPECT_TRUE(playable->GotoState(-1, Hash("Idle"), kNegativeInfinity, 0.0f, 0.0f));
    EXPECT_FALSE(Machine().m_ActiveGotoState) << "already in Idle: nothing requested";
    Update(0.1f);
    EXPECT_NEAR(0.5f, Machine().m_CurrentStatePreviousTime, 1e-5f);

    // A given time of 0 does make a request. The step that carries it out puts the state at that
    // time and does not add its own 0.1, which is why 0 is expected and not 0.1.
    EXPECT_TRUE(playable->GotoState(-1, Hash("Idle"), 0.0f, 0.0f, 0.0f));
    Update(0.1f);
    EXPECT_EQ(0u, Machine().m_CurrentStateIndex);
    EXPECT_NEAR(0.0f, Machine().m_CurrentStatePreviousTime, 1e-5f) << "restarted at time 0";
}

TEST_F(ControllerPlayableTest, PlayTakesTheTwoEvaluationRoad)
{
    Start(TwoLayers());
    Update(0.1f);
    AnimationMixerPlayable* set = playable->GetMotionSetPlayable(0, 0);
    // Kept only to compare addresses, showing that the call itself leaves the ports alone and
    // defers the work to the next step.
    Playable* idleMixer = set->GetInput(0);

    ASSERT_TRUE(playable->GotoState(-1, Hash("Move"), kNegativeInfinity, 0.0f, 0.0f));
    EXPECT_EQ(idleMixer, set->GetInput(0)) << "nothing moves at the call";
    // First evaluation: the memory already names Move as current, but the ports still hold Idle at
    // 0 and Move at 1. Idle gets its exit code, Move its enter code and the full weight, and the
    // pending flag records that the mixers must move.
    Update(0.1f);
    EXPECT_EQ(1u, Machine().m_CurrentStateIndex) << "a jump completes in the evaluation that starts it";
    EXPECT_EQ(uint32_t(kStateMessageExitCode), Graph().currentMessage);
    EXPECT_EQ(uint32_t(kStateMessageEnterCode), Graph().nextMessage);
    EXPECT_EQ(std::vector<uint32_t>{kStateMessageExitCode}, SideCodes(0));
    EXPECT_EQ(std::vector<uint32_t>{kStateMessageEnterCode}, SideCodes(1));
    EXPECT_TRUE(Machine().mixersSwapPending);
    EXPECT_FLOAT_EQ(1.0f, GetInputWeight(set, 1));
    Playable* moveMixer = set->GetInput(1);

    // Second evaluation: Move's mixer, the same object as before, goes to input 0, input 1 is left
    // empty and the messages turn into plain updates. Code that reads the ports by current state
    // has to allow for this one step of delay.
    Update(0.1f);
    EXPECT_EQ(moveMixer, set->GetInput(0)) << "the next state's mixer moved to input 0";
    EXPECT_EQ(nullptr, set->GetInput(1));
    EXPECT_FALSE(Machine().mixersSwapPending);
    EXPECT_EQ(uint32_t(kStateMessageUpdateCode), Graph().currentMessage);
    EXPECT_EQ(std::vector<uint32_t>{kStateMessageUpdateCode}, SideCodes(0));
}

TEST_F(ControllerPlayableTest, GotoWithTransitionTimeStartsTheStateFurtherOn)
{
    Start(TwoLayers());
    Update(0.1f);
    // The offset is added to the start time: 0.5 + 0.2 = 0.7. As with a restart, the delta of the
    // step that makes the jump is not added.
    ASSERT_TRUE(playable->GotoState(0, Hash("Jump"), 0.5f, 0.0f, 0.2f));
    Update(0.1f);
    EXPECT_EQ(2u, Machine().m_CurrentStateIndex);
    EXPECT_NEAR(0.7f, Machine().m_CurrentStatePreviousTime, 1e-5f);
}

TEST_F(ControllerPlayableTest, ExitTimeCarriesTheOvershootIntoTheNextState)
{
    ControllerDescription d = TwoLayers();
    // An exit time without conditions, so crossing it is all the transition needs.
    TransitionDescription exit;
    exit.destination = 1;
    exit.hasExitTime = true;
    exit.exitTime = 0.75f;
    d.stateMachines[0].states[0].transitions = {exit};
    Start(d);
    // Runs the machine once without moving time, so that the time written next is the only source
    // of progress.
    Update(0.0f);
    // The next step goes from 0.7 to 0.8 and crosses 0.75. The 0.05 beyond it is carried over, so
    // Move does not start at 0 and no time is lost.
    Machine().m_CurrentStatePreviousTime = 0.7f;
    Update(0.1f);
    EXPECT_EQ(1u, Machine().m_CurrentStateIndex);
    EXPECT_NEAR(0.05f, Machine().m_CurrentStatePreviousTime, 1e-5f) << "Move starts 0.05 of a cycle in";
}

TEST_F(ControllerPlayableTest, StateSpeedAndItsParameter)
{
    Start(TwoLayers());
    struct Case
    {
        const char* parameter;
        float expected;
    };
    // With a state speed of 2 and a delta of 0.1 the base result is 0.2. Rate is a float of 3 and
    // multiplies it to 0.6. A missing name and the integer Count, although also 3, leave the speed
    // as it is.
    const Case cases[] = {{nullptr, 0.2f}, {"Missing", 0.2f}, {"Rate", 0.6f}, {"Count", 0.2f}};
    for (const Case& c : cases)
    {
        StateOf(0, 0).m_Speed = 2.0f;
        // An ID of 0 stands for no speed parameter.
        StateOf(0, 0).m_SpeedParamID = c.parameter != nullptr ? Hash(c.parameter) : 0;
        // Reset for each row, since the expected numbers are the progress of a single step and
        // would otherwise add up.
        Machine().m_CurrentStatePreviousTime = 0.0f;
        Update(0.1f);
        EXPECT_EQ(0u, Machine().m_CurrentStateIndex);
        EXPECT_NEAR(c.expected, Machine().m_CurrentStatePreviousTime, 1e-5f) << (c.parameter ? c.parameter : "none");
    }
}

TEST_F(ControllerPlayableTest, InterruptionSourceDecidesWhetherAnyStateCutsIn)
{
    // Layer l runs state machine l, whose Idle -> Move transition has interruption source l.
    ControllerDescription d = TwoLayers();
    StateMachineDescription machine = d.stateMachines[0];
    machine.states[0].transitions = {On(1, "Go", 0.5f)};
    machine.anyStateTransitions = {On(2, "Flag", 0.5f)};
    // Both machines are copies that differ only in the interruption source set below, so any
    // difference in the result comes from that setting.
    d.stateMachines = {machine, machine};
    d.stateMachines[1].name = "Upper";
    d.stateMachines[1].states[0].transitions[0].interruptionSource = 1;
    Start(d);
    Update(0.1f);
    // One trigger starts the fade in both machines, because a consumed trigger is reset only after
    // the machines have been stepped. Flag is still off, so the any-state transition cannot fire
    // yet.
    playable->SetTrigger(Hash("Go"));
    Update(0.1f);
    for (uint32_t l = 0; l < 2; ++l)
    {
        ASSERT_TRUE(Machine(l).m_InTransition);
        ASSERT_EQ(1u, Machine(l).m_NextStateIndex);
    }
    playable->SetBool(Hash("Flag"), true);
    // Only 0.05 of a 0.5 fade passes, so the first transition is still running when Flag is seen
    // and an interruption is possible at all.
    Update(0.05f);
    EXPECT_EQ(1u, Machine(0).m_NextStateIndex) << "source 0: nothing interrupts, not even any-state transitions";
    EXPECT_FALSE(Graph(0).interrupted);
    EXPECT_EQ(2u, Machine(1).m_NextStateIndex) << "source 1: the any-state transition interrupts";
    EXPECT_TRUE(Graph(1).interrupted);
    EXPECT_TRUE(Machine(1).m_InInterruptedTransition);
}

TEST_F(ControllerPlayableTest, TheSourceStatesExitTimeInterruptsItsRunningTransition)
{
    ControllerDescription d = TwoLayers();
    TransitionDescription exit;
    exit.destination = 2;
    exit.hasExitTime = true;
    exit.exitTime = 0.75f;
    // The fade of 0.9 has to outlast the steps until Idle reaches 0.75; a shorter one would finish
    // first and leave nothing to interrupt.
    TransitionDescription go = On(1, "Go", 0.9f);
    go.interruptionSource = 1;
    // The exit transition stands before the running one in the state's list.
    d.stateMachines[0].states[0].transitions = {exit, go};
    Start(d);
    Update(0.1f);
    playable->SetTrigger(Hash("Go"));
    Update(0.1f);
    ASSERT_EQ(1u, Machine().m_NextStateIndex);
    // Idle is at 0.2 once the fade has started, so five more steps of 0.1 bring it to 0.7. The
    // source state's time goes on during the fade, which is what lets its exit time be crossed at
    // 0.8.
    for (int i = 0; i < 5; ++i)
        Update(0.1f);
    ASSERT_EQ(1u, Machine().m_NextStateIndex) << "Idle still short of its exit time";
    ASSERT_NEAR(0.7f, Machine().m_CurrentStatePreviousTime, 1e-4f);
    Update(0.1f);
    EXPECT_EQ(2u, Machine().m_NextStateIndex) << "Idle crossed 0.75 while fading to Move";
    EXPECT_TRUE(Graph().interrupted);
}

TEST_F(ControllerPlayableTest, LayerStateInfoDescribesCurrentNextAndExitStates)
{
    Start(TwoLayers());
    Update(0.25f);
    AnimatorStateInfo info{};
    // The second argument picks the state: 0 the current one, 1 the next and 2 the one that was
    // left.
    ASSERT_TRUE(playable->GetLayerStateInfo(0, 0, info));
    EXPECT_EQ(int32_t(Hash("Idle")), info.shortNameHash);
    // The full path joins the machine's and the state's names with a dot. The casts are needed
    // because the info holds its hashes as signed numbers.
    EXPECT_EQ(int32_t(Hash("Base.Idle")), info.fullPathHash);
    EXPECT_NEAR(0.25f, info.normalizedTime, 1e-5f);
    EXPECT_FLOAT_EQ(1.0f, info.length);
    EXPECT_EQ(1, info.loop);
    EXPECT_FALSE(playable->GetLayerStateInfo(0, 1, info)) << "no next state outside a transition";
    playable->SetTrigger(Hash("Go"));
    Update(0.1f);
    // Go has no fade, so Idle is already behind after a single step. It is reported at a
    // normalized time of 1, not at the 0.35 its own clock would have reached.
    ASSERT_TRUE(playable->GetLayerStateInfo(0, 2, info));
    EXPECT_EQ(int32_t(Hash("Idle")), info.shortNameHash);
    EXPECT_FLOAT_EQ(1.0f, info.normalizedTime);
    LogCapture log;
    EXPECT_FALSE(playable->GetLayerStateInfo(5, 0, info));
    EXPECT_EQ(1u, log.CountMessage("Invalid Layer Index '5'"));
}

TEST(StateMachineChecksTest, ExitTimesFireWhenCrossedWithTheirOvershoot)
{
    struct Case
    {
        float exitTime, previous, current;
        bool fired;
        float overshoot;
    };
    // Exit times up to 1 repeat in each loop: 0.75 fires from 1.7 to 1.8 with 0.05 over, and 0.95
    // from 0.9 to 1.1 with 0.15 over, across the loop boundary. Above 1 the time counts once from
    // the start: 1.5 fires from 1.4 to 1.6 but not from 0.4 to 0.6.
    const Case cases[] = {
        {0.75f, 0.7f, 0.8f, true, 0.05f}, {0.75f, 1.7f, 1.8f, true, 0.05f}, {0.95f, 0.9f, 1.1f, true, 0.15f},
        {0.75f, 0.8f, 0.9f, false, 0.0f}, {0.75f, 0.6f, 0.7f, false, 0.0f}, {1.5f, 1.4f, 1.6f, true, 0.1f},
        {1.5f, 0.4f, 0.6f, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        TransitionConstant transition;
        transition.m_HasExitTime = true;
        transition.m_ExitTime = c.exitTime;
        // Without conditions no values are read, so both value pointers may be null here.
        const TransitionCheck check = CheckTransition(transition, c.previous, c.current, nullptr, nullptr);
        EXPECT_EQ(c.fired, check.fired) << c.exitTime << ": " << c.previous << " -> " << c.current;
        EXPECT_NEAR(c.overshoot, check.overshoot, 1e-5f) << c.exitTime << ": " << c.previous << " -> " << c.current;
    }
    // A transition with nothing to wait for must not fire, although an empty list of conditions
    // could be taken as met.
    TransitionConstant never;
    EXPECT_FALSE(CheckTransition(never, 0.0f, 1.0f, nullptr, nullptr).fired) << "neither exit time nor conditions";
}

TEST(StateMachineChecksTest, ConditionsByModeAndParameterType)
{
    CheckingAllocator allocator;
    ControllerDescription d;
    d.parameters = {{"Count", kIntType, 0.0f, 3}, {"Speed", kFloatType, 0.5f}, {"On", kBoolType, 0.0f, 0, true},
                    {"Shot", kTriggerType}};
    d.layers = {LayerDescription{}};
    d.stateMachines = {StateMachineDescription{}};
    memory::ChainedAllocator chained;
    ControllerConstant* constant = BuildControllerConstant(d, chained);
    const ValueArrayConstant* values = constant->m_Values.Get();
    // The array takes its layout from the constant and then the defaults, so the rows are checked
    // against Count 3, Speed 0.5, On true and Shot not set.
    ValueArray* array = CreateValueArray(*values, allocator);
    ValueArrayCopy(*constant->m_DefaultValues, *array);

    struct Case
    {
        uint32_t mode;
        const char* parameter;
        float threshold;
        bool holds;
    };
    // Modes 3 and 4 compare above and below: 3 > 2.5 holds, 0.5 > 0.6 does not. Mode 6 is equality
    // and holds for the integer, but not for the float 0.5 against 0.5. Modes 1 and 2 want a bool
    // or trigger set or not set, so mode 1 fails on an integer. Modes 0, 5 and 8 and an unknown
    // name do not hold.
    const Case cases[] = {
        {6, "Count", 3.0f, true},  {7, "Count", 3.0f, false}, {1, "Count", 3.0f, false}, {3, "Count", 2.5f, true},
        {4, "Speed", 0.6f, true},  {3, "Speed", 0.6f, false}, {6, "Speed", 0.5f, false}, {1, "On", 0.0f, true},
        {2, "On", 0.0f, false},    {2, "Shot", 0.0f, true},   {0, "Count", 3.0f, false}, {5, "Count", 3.0f, false},
        {8, "Count", 3.0f, false}, {1, "Missing", 0.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.holds, CheckCondition(Condition(c.mode, c.parameter, c.threshold), values, array))
            << "mode " << c.mode << " on " << c.parameter;
    DestroyValueArray(array, allocator);
}

TEST(StateMachineChecksTest, SelectorCyclesAndBadDestinationsEndAtTheFirstState)
{
    // Two selectors that lead to each other for ever.
    SelectorTransitionConstant transitions[2];
    // Destinations from kSelectorStateOffset upwards name selectors, counted from 0, so the first
    // selector leads to the second and the second back to the first. Smaller numbers are plain
    // states.
    transitions[0].m_Destination = kSelectorStateOffset + 1;
    transitions[1].m_Destination = kSelectorStateOffset + 0;
    OffsetPtr<SelectorTransitionConstant> transitionPointers[2];
    SelectorStateConstant selectors[2];
    OffsetPtr<SelectorStateConstant> selectorPointers[2];
    // Each selector gets a one-entry list made of its own pointer. The transitions have no
    // conditions, so they are followed at once and the cycle cannot end by itself. Selector 0 is
    // an entry selector and selector 1 an exit selector.
    for (int i = 0; i < 2; ++i)
    {
        transitionPointers[i] = &transitions[i];
        selectors[i].m_TransitionConstantCount = 1;
        selectors[i].m_TransitionConstantArray = &transitionPointers[i];
        selectors[i].m_IsEntry = i == 0;
        selectorPointers[i] = &selectors[i];
    }
    StateMachineConstant machine;
    machine.m_StateConstantCount = 2;
    machine.m_SelectorStateConstantCount = 2;
    machine.m_SelectorStateConstantArray = selectorPointers;
    StateMachineMemoryBlock memory;
    // Shared with the evaluation through a pointer: it is set when bad data has been reported and
    // keeps further reports quiet.
    bool reported = false;
    StateMachineEvaluationInput input;
    input.m_ControllerName = "Loop";
    input.m_ReportedDataError = &reported;

    struct Case
    {
        uint32_t destination;
        uint32_t state;
        size_t errors;
        uint32_t transitionType; // entry selectors add 2, exit selectors 4
    };
    // A plain state and kNoIndex resolve without an error, the latter to state 0. The selector
    // cycle adds both flags, 1 + 2 + 4 = 7, and ends at state 0 with one error. State 7 of 2 and
    // selector 9 of 2 end at state 0 too, but visit no selector, so the type stays 1.
    const Case cases[] = {{1, 1, 0, 1}, {kNoIndex, 0, 0, 1}, {kSelectorStateOffset, 0, 1, 7}, {7, 0, 1, 1},
                          {kSelectorStateOffset + 9, 0, 1, 1}};
    for (const Case& c : cases)
    {
        // Both are cleared for each row. Otherwise the first error would silence the later ones,
        // and the selector flags would carry over into the next row's type.
        reported = false;
        memory.m_TransitionType = 1;
        LogCapture log;
        // Starts as true so that the call has to clear it; even bad data counts as resolved, to
        // the first state.
        bool aborted = true;
        EXPECT_EQ(c.state, ResolveSelectorDestination(machine, memory, input, c.destination, aborted)) << c.destination;
        EXPECT_FALSE(aborted);
        EXPECT_EQ(c.transitionType, memory.m_TransitionType) << c.destination;
        EXPECT_EQ(c.errors, log.GetCount()) << c.destination;
        if (c.errors != 0)
        {
            EXPECT_EQ(c.errors, log.CountContaining("'Loop'"));
        }
    }
    LogCapture log;
    // The flag is still true from the last row, which reported an error, so the same cycle now
    // resolves in silence.
    bool aborted = false;
    ResolveSelectorDestination(machine, memory, input, kSelectorStateOffset, aborted);
    EXPECT_EQ(0u, log.GetCount()) << "one error per binding";
}

TEST_F(ControllerPlayableTest, BehaviourRangesAreLookedUpByKeyAndCutAtTheirEnd)
{
    Start(TwoLayers());
    StateMachineBehaviourVectorDescription& description = controller->GetBehaviourVectorDescription();
    // Two indices against a stored range of {1, 5}, which goes past the second one. The send must
    // notice this before it reads the indices.
    description.m_StateMachineBehaviourIndices.push_back(0);
    description.m_StateMachineBehaviourIndices.push_back(1);
    description.m_StateMachineBehaviourRanges.insert({StateKey{Hash("Base.Idle"), 0}, StateRange{1, 5}});

    AnimatorStateInfo state{};
    // Base.Move has no entry in the ranges. That is an ordinary case: the send returns false and
    // logs nothing.
    state.fullPathHash = int32_t(Hash("Base.Move"));
    {
        LogCapture log;
        EXPECT_FALSE(SendStateBehaviourMessage(playable->GetBehaviourTarget(), state, 0, kOnStateEnter)) << "no range for the key";
        EXPECT_EQ(0u, log.GetCount());
    }
    // The lookup hands back the range as stored, without cutting it, and gives {0, 0} for a key it
    // does not know. Both parts of the key count: the same state with 1 in place of 0 is not
    // found.
    EXPECT_EQ((std::pair<uint32_t, uint32_t>{1, 5}), FindBehaviourRange(description, Hash("Base.Idle"), 0));
    EXPECT_EQ((std::pair<uint32_t, uint32_t>{0, 0}), FindBehaviourRange(description, Hash("Base.Idle"), 1));
    state.fullPathHash = int32_t(Hash("Base.Idle"));
    LogCapture log;
    EXPECT_FALSE(SendStateBehaviourMessage(playable->GetBehaviourTarget(), state, 0, kOnStateEnter));
    // The message names the controller, which Start calls Hero, so the faulty asset can be found
    // in a log.
    EXPECT_EQ(1u, log.CountContaining("'Hero'")) << "the stored range reaches past the indices";
}

namespace
{
// A state blending clips 0 and 1 on "Speed" between two thresholds.
StateDescription BlendState(const char* name, float low, float high)
{
    StateDescription state;
    state.name = name;
    state.loop = true;
    BlendNodeDescription root;
    root.blendType = kBlend1d;
    root.parameter = "Speed";
    root.children = {1, 2};
    root.thresholds = {low, high};
    state.blendTrees = {{root, Leaf(0), Leaf(1)}};
    return state;
}

// "Slow" blends over 0..1, "Wide" over 0..2; "Go" and "Back" cross-fade between them.
ControllerDescription TwoBlendStates(float speed)
{
    ControllerDescription d;
    d.parameters = {{"Speed", kFloatType, speed}, {"Go", kTriggerType}, {"Back", kTriggerType}};
    d.layers = {LayerDescription{}};
    StateMachineDescription machine;
    machine.name = "Base";
    StateDescription slow = BlendState("Slow", 0.0f, 1.0f);
    slow.transitions = {On(1, "Go", 0.25f)};
    StateDescription wide = BlendState("Wide", 0.0f, 2.0f);
    wide.transitions = {On(0, "Back", 0.25f)};
    machine.states = {slow, wide};
    d.stateMachines = {machine};
    return d;
}
}

// Adds checks on the weights of the clips inside a state, which the blend tree computes from
// Speed.
class BlendTreeResultTest : public ControllerPlayableTest
{
protected:
    // The clip weights of one side's state mixer of motion set 0.
    std::vector<float> SideWeights(uint32_t side) const
    {
        // Unlike the message codes, weights are read for each port whatever is connected, so
        // positions match port numbers.
        std::vector<float> weights;
        AnimationMixerPlayable* set = playable->GetMotionSetPlayable(0, 0);
        if (set == nullptr || side >= set->GetInputCount() || set->GetInput(side) == nullptr)
            return weights;
        const Playable* mixer = set->GetInput(side);
        for (uint32_t i = 0; i < mixer->GetInputCount(); ++i)
            weights.push_back(mixer->GetInputWeightAt(i));
        return weights;
    }
    // Takes the second clip's weight alone, since the two add up to 1. The size assertion leaves
    // only this helper when it fails, so the calling test goes on.
    void ExpectWeights(uint32_t side, float second, const char* what) const
    {
        const std::vector<float> weights = SideWeights(side);
        ASSERT_EQ(2u, weights.size()) << what;
        EXPECT_NEAR(1.0f - second, weights[0], 1e-6f) << what;
        EXPECT_NEAR(second, weights[1], 1e-6f) << what;
    }
    float& SpeedValue() const
    {
        const ValueArrayConstant* values = controller->GetControllerConstant()->m_Values.Get();
        // The index found by name is a position among the controller's values; its m_Index is then
        // the place among the floats. A write through the result passes no setter, which is how
        // curve-driven values arrive.
        const int32_t index = FindValueIndex(values, Hash("Speed"));
        EXPECT_GE(index, 0);
        return playable->GetControllerMemory()->m_Values->m_FloatValues.Get()[values->m_ValueArray[uint32_t(index)].m_Index];
    }
};

TEST_F(BlendTreeResultTest, WeightsFollowEveryParameterWrite)
{
    Start(TwoBlendStates(0.25f));
    struct Case
    {
        float speed;
        bool straight; // written into the values as curve-driven parameters are, not through SetFloat
    };
    // Slow spans 0..1, so the expected weight equals the speed. Writing 0.25 twice covers an
    // unchanged value, the later rows include both ends, and direct writes follow SetFloat calls
    // to show that a change is found by value and not by a setter's notice.
    const Case cases[] = {{0.25f, false}, {0.25f, false}, {0.75f, false}, {0.6f, true}, {0.0f, false}, {1.0f, true}, {0.4f, true}};
    for (const Case& c : cases)
    {
        if (c.straight)
            SpeedValue() = c.speed;
        else
            EXPECT_EQ(kParameterSucceeded, playable->SetFloat(Hash("Speed"), c.speed));
        Update(0.01f);
        ExpectWeights(0, c.speed, c.straight ? "written straight" : "SetFloat");
    }
}

TEST_F(BlendTreeResultTest, EachSideFollowsItsStateThroughTransitionsAndTheSwap)
{
    Start(TwoBlendStates(0.5f));
    Update(0.05f);
    ExpectWeights(0, 0.5f, "Slow");
    // Steps once into the 0.25 fade to see both sides at the same time, then runs the fade to its
    // end. The limit of 100 steps turns a fade that does not end into a failed assertion instead
    // of a hang.
    const auto crossFade = [&](const char* trigger, float current, float next) {
        EXPECT_EQ(kParameterSucceeded, playable->SetTrigger(Hash(trigger)));
        Update(0.05f);
        ASSERT_TRUE(Machine().m_InTransition) << trigger;
        ExpectWeights(0, current, "the state being left");
        ExpectWeights(1, next, "the state entered");
        for (int i = 0; i < 100 && Machine().m_InTransition; ++i)
            Update(0.05f);
        ASSERT_FALSE(Machine().m_InTransition) << trigger;
        Update(0.05f); // the mixers swap
        ExpectWeights(0, next, "the entered state, now current");
    };
    // At speed 0.5 Slow gives its second clip 0.5 and Wide gives 0.25. Going back uses the same
    // numbers the other way round, which shows that a side drops the weights of the state it held
    // before.
    crossFade("Go", 0.5f, 0.25f);
    EXPECT_EQ(1u, Machine().m_CurrentStateIndex);
    crossFade("Back", 0.25f, 0.5f);
    EXPECT_EQ(0u, Machine().m_CurrentStateIndex);
    // A write during a cross-fade reaches both sides.
    EXPECT_EQ(kParameterSucceeded, playable->SetTrigger(Hash("Go")));
    // Two steps of 0.05 stay within the 0.25 fade, so both states are connected when the new speed
    // arrives. Slow then has 0.8 and Wide 0.8 / 2 = 0.4.
    Update(0.05f);
    EXPECT_EQ(kParameterSucceeded, playable->SetFloat(Hash("Speed"), 0.8f));
    Update(0.05f);
    ASSERT_TRUE(Machine().m_InTransition);
    ExpectWeights(0, 0.8f, "Slow at 0.8");
    ExpectWeights(1, 0.4f, "Wide at 0.8");
}

TEST_F(BlendTreeResultTest, ANewControllerConstantGivesItsOwnWeights)
{
    Start(TwoBlendStates(0.5f));
    Update(0.05f);
    ExpectWeights(0, 0.5f, "Slow over 0..1");
    // The same layout, the first state over 0..4.
    ControllerDescription other = TwoBlendStates(0.5f);
    // The first index is the motion set and the second the node, so this changes the root. At
    // speed 0.5 the weight becomes 0.5 / 4 = 0.125.
    other.stateMachines[0].states[0].blendTrees[0][0].thresholds = {0.0f, 4.0f};
    Build(*controller, other);
    FrameData frame;
    frame.updateId = 7;
    frame.lastTime = 1.0;
    frame.time = 1.05;
    // The frame both takes over the new constant and steps it. With the parameter value and the
    // layout unchanged, a weight remembered for the old constant would look current and give 0.5.
    playable->PrepareFrame(frame);
    AllocateTree(playable, constant);
    ASSERT_EQ(controller->GetControllerConstant(), playable->GetControllerConstant());
    ExpectWeights(0, 0.125f, "Slow over 0..4");
}

// The step run by hand: other clip lengths, and a workspace without room to
// remember the parameters (its trees evaluate every step).
TEST_F(BlendTreeResultTest, DurationsFollowTheClipLengthsAndSmallWorkspacesStillFollowWrites)
{
    Start(TwoBlendStates(0.5f));
    Update(0.05f);
    // Hides the fixture member of the same name within this test; here it is the controller's
    // constant and not the one used for evaluation.
    const ControllerConstant& constant = *controller->GetControllerConstant();
    const StateMachineConstant& machine = *constant.m_StateMachineArray[0];
    // The last argument leaves no room for remembered parameters. The workspace is made by hand,
    // so it is destroyed by hand below, with the same allocator.
    StateMachineWorkspace* small = CreateStateMachineWorkspace(machine, StateMachineLeafCapacity(machine), nodeAllocator, 0);
    // Both workspaces step the same graph and memory one after the other, so the second run starts
    // from what the first left behind.
    StateMachineWorkspace* workspaces[] = {playable->GetControllerScratch()->m_StateMachineWorkspaces[0], small};
    for (StateMachineWorkspace* workspace : workspaces)
    {
        const char* which = workspace == small ? "small workspace" : "the controller's workspace";
        const float shortClips[] = {1.0f, 1.0f};
        const float longClips[] = {2.0f, 6.0f};
        StateMachineEvaluationInput input;
        input.m_DeltaTime = 0.01f;
        input.m_Values = constant.m_Values.Get();
        input.m_ValueArray = playable->GetControllerMemory()->m_Values.Get();
        input.m_PlayableAllocator = &nodeAllocator;
        // Must match the number of entries in the length arrays below, which are passed as bare
        // pointers.
        input.m_ClipCount = 2;
        struct Case
        {
            const float* lengths;
            float speed;
            float duration;
        };
        // The duration is the weighted mean of the clip lengths: 0.5 x 2 + 0.5 x 6 = 4, and at
        // 0.75 it is 0.25 x 2 + 0.75 x 6 = 5. Neighbouring rows change either the lengths or the
        // speed alone, so a stale duration shows up for either cause.
        const Case cases[] = {{shortClips, 0.5f, 1.0f}, {longClips, 0.5f, 4.0f}, {longClips, 0.75f, 5.0f}, {shortClips, 0.75f, 1.0f}};
        for (const Case& c : cases)
        {
            SpeedValue() = c.speed;
            input.m_ClipLengths = c.lengths;
            EvaluateStateMachineGraph(machine, input, Graph(), Machine(), *workspace);
            EXPECT_NEAR(c.duration, Machine().m_CurrentStateDuration, 1e-5f) << which;
            ExpectWeights(0, c.speed, which);
        }
    }
    DestroyStateMachineWorkspace(small, nodeAllocator);
}

// Every step gives each clip of a state its code afresh: a clip whose weight
// fell to 0 carries none, on either side.
TEST_F(BlendTreeResultTest, ClipsWithoutWeightCarryNoMessageCode)
{
    Start(TwoBlendStates(0.0f));
    constexpr uint32_t U = kStateMessageUpdateCode;
    constexpr uint32_t N = kStateMessageNone;
    struct Case
    {
        float speed;
        std::vector<uint32_t> codes;
    };
    // Ends where it began, so the second clip has to lose a code it was given in between and the
    // first has to get its own back.
    const Case cases[] = {{0.0f, {U, N}}, {1.0f, {N, U}}, {0.5f, {U, U}}, {0.0f, {U, N}}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(kParameterSucceeded, playable->SetFloat(Hash("Speed"), c.speed));
        Update(0.01f);
        EXPECT_EQ(c.codes, SideCodes(0)) << "speed " << c.speed;
    }
    EXPECT_EQ(kParameterSucceeded, playable->SetTrigger(Hash("Go")));
    Update(0.01f);
    // At speed 0 Wide's second clip has no weight, yet both clips carry the enter code: on entry
    // the code goes to the whole state. The weights decide from the following step on.
    EXPECT_EQ((std::vector<uint32_t>{kStateMessageEnterCode, kStateMessageEnterCode}), SideCodes(1)) << "entered";
    EXPECT_EQ(kParameterSucceeded, playable->SetFloat(Hash("Speed"), 2.0f));
    Update(0.01f);
    // Speed 2 is exactly Wide's upper threshold and beyond Slow's upper threshold of 1, so on
    // either side the second clip has the whole weight and the first carries no code.
    EXPECT_EQ((std::vector<uint32_t>{N, U}), SideCodes(1)) << "Wide at its upper threshold";
    EXPECT_EQ((std::vector<uint32_t>{N, U}), SideCodes(0)) << "Slow past its upper threshold";
}

// Steps that only move time replay the machine's last step: the same
// controller stepped the whole way every time is the reference, compared
// after every step (bit for bit) through writes, jumps and transitions.
class StepReplayTest : public ControllerPlayableTest
{
protected:
    // The reference uses the same controller and node allocator, so it is released before the base
    // fixture takes those down.
    void TearDown() override
    {
        Release(reference);
        ControllerPlayableTest::TearDown();
    }

    // The base machine is Tree (0), Move (1) and Jump (2). Tree leaves for Move on Flag at its
    // exit time or when Count is 3, and for Jump on Go; Move goes back by itself at half its
    // cycle; Driven above 0.5 sends any state to Jump. Together these cover exit times, conditions
    // and curve-driven values in one controller.
    static ControllerDescription Description()
    {
        ControllerDescription d;
        d.parameters = {{"Blend", kFloatType}, {"Flag", kBoolType}, {"Go", kTriggerType}, {"Count", kIntType},
                        {"Rate", kFloatType, 1.0f}, {"Driven", kFloatType}};
        LayerDescription upper;
        upper.stateMachine = 1;
        upper.defaultWeight = 0.5f;
        // Layer 2 plays motion set 1 of the base machine; its weight times the states.
        LayerDescription synced;
        synced.motionSet = 1;
        synced.defaultWeight = 0.5f;
        d.layers = {LayerDescription{}, upper, synced};

        BlendNodeDescription root;
        root.parameter = "Blend";
        root.children = {1, 2};
        root.thresholds = {0.0f, 1.0f};
        StateDescription tree;
        tree.name = "Tree";
        tree.loop = true;
        tree.blendTrees = {{root, Leaf(0), Leaf(1)}};
        TransitionDescription exit = On(1, "Flag", 0.3f);
        // Flag and the exit time are both needed: the bool arms the transition and the crossing of
        // 0.75 fires it.
        exit.hasExitTime = true;
        exit.exitTime = 0.75f;
        TransitionDescription count = On(1, "Count", 0.2f);
        count.conditions = {{6, "Count", 3.0f}};
        tree.transitions = {exit, On(2, "Go", 0.2f), count};
        StateDescription move = State("Move", 1);
        TransitionDescription back;
        back.destination = 0;
        back.hasExitTime = true;
        back.exitTime = 0.5f;
        back.duration = 0.25f;
        move.transitions = {back};
        TransitionDescription driven;
        driven.destination = 2;
        driven.duration = 0.1f;
        driven.conditions = {{3, "Driven", 0.5f}};
        StateMachineDescription machine;
        machine.name = "Base";
        machine.states = {tree, move, State("Jump", 0)};
        machine.anyStateTransitions = {driven};
        machine.motionSetCount = 2;
        // The machine has two motion sets, so each of its states needs a second tree. Clip 2
        // exists only because the test makes one clip before Start adds two more.
        for (StateDescription& state : machine.states)
            state.blendTrees.push_back({Leaf(2)});
        StateMachineDescription second;
        second.name = "Upper";
        second.states = {State("Wave", 1)};
        d.stateMachines = {machine, second};
        return d;
    }

    // Takes the pointer by reference and clears it, so a second call, or the base teardown after
    // it, finds null and does nothing.
    void Release(AnimatorControllerPlayable*& p)
    {
        if (p == nullptr)
            return;
        DeallocateTree(p);
        p->DestroyTree(nodeAllocator);
        p = nullptr;
    }
    // Follows the same order as Start. The replay switch is set before any step, so the reference
    // has not replayed even once.
    AnimatorControllerPlayable* NewPlayable(bool replay)
    {
        auto* p = NewAnimationPlayable<AnimatorControllerPlayable>(nodeAllocator);
        p->SetController(controller);
        p->BindAnimator(nullptr);
        p->SetStepReplay(replay);
        AllocateTree(p, constant);
        return p;
    }
    // Both playables from the start.
    void Restart()
    {
        Release(playable);
        Release(reference);
        playable = NewPlayable(true);
        reference = NewPlayable(false);
    }

    // Everything a step leaves behind, floats as bit patterns.
    static std::string Snapshot(AnimatorControllerPlayable& p)
    {
        std::string out;
        const auto add = [&out](const char* name, double value) {
            char line[96];
            // The %a format writes the exact binary value in hexadecimal, so even a difference in
            // the last bit makes the strings unequal; decimal output could round it away.
            std::snprintf(line, sizeof line, "%s %a\n", name, value);
            out += line;
        };
        const ControllerMemoryBlock& memory = *p.GetControllerMemory();
        for (uint32_t i = 0; i < memory.m_StateMachineCount; ++i)
        {
            const StateMachineMemoryBlock& m = *memory.m_StateMachineMemory[i];
            add("current", m.m_CurrentStateIndex);
            add("next", m.m_NextStateIndex);
            add("exit", m.m_ExitStateIndex);
            add("transition", m.m_TransitionIndex);
            add("source", m.m_TransitionSourceStateIndex);
            add("type", m.m_TransitionType);
            const float times[] = {m.m_CurrentStatePreviousTime, m.m_NextStatePreviousTime, m.m_CurrentStateDuration,
                                   m.m_NextStateDuration,       m.m_ExitStateDuration,     m.m_CurrentStateSpeedModifier,
                                   m.m_NextStateSpeedModifier,  m.m_ExitStateSpeedModifier, m.m_TransitionStartTime,
                                   m.m_TransitionTime,          m.m_TransitionDuration,    m.m_TransitionOffset};
            for (float t : times)
                add("time", t);
            // Packs the flags into one number, a power of two each: in a transition with a swap
            // pending gives 2 + 32 = 34.
            add("flags", m.m_InInterruptedTransition + 2 * m.m_InTransition + 4 * m.m_InDynamicTransition +
                             8 * m.m_ActiveGotoState + 16 * m.m_FixedTransition + 32 * m.mixersSwapPending);
            for (uint32_t s = 0; s < m.m_MotionSetCount; ++s)
                add("auto", m.m_MotionSetAutoWeightArray.Get()[s]);
            const StateMachineGraph& graph = *p.GetControllerScratch()->m_StateMachineGraphs[i];
            // Joins the two codes into one number, with the current message in the thousands.
            add("messages", graph.currentMessage * 1000.0 + graph.nextMessage);
            add("ik", graph.ikOnFeet + 2 * graph.interrupted);
            AnimationMixerPlayable* set = p.GetMotionSetPlayable(i, 0);
            for (uint32_t side = 0; set != nullptr && side < set->GetInputCount(); ++side)
            {
                add("side", set->Connections().inputs[side].weight);
                Playable* mixer = set->GetInput(side);
                for (uint32_t k = 0; mixer != nullptr && k < mixer->GetInputCount(); ++k)
                {
                    add("port", mixer->Connections().inputs[k].weight);
                    auto* clip = dynamic_cast<AnimationClipPlayable*>(mixer->GetInput(k));
                    // The port's weight has been recorded by now; only the clip's own fields are
                    // skipped when the port is empty or holds another kind of node.
                    if (clip == nullptr)
                        continue;
                    const AnimationClipStateDescription& d = clip->StateDescription();
                    // The memory pointer goes in as a comparison and not as an address, because
                    // the two playables have different blocks and their addresses would differ in
                    // any case.
                    const double fields[] = {clip->GetTime(),       clip->GetPreviousTime(),   clip->GetSpeed(),
                                             clip->GetCycleOffset(), double(clip->GetMirror()), double(clip->GetStateMessageCode()),
                                             d.m_NormalizedTime,    d.m_Duration,              d.m_Speed,
                                             d.m_SpeedModifier,     double(d.m_FullPathID),    double(d.m_StateMachineMemory == &m)};
                    for (double f : fields)
                        add("clip", f);
                }
            }
        }
        AnimationLayerMixerPlayable* layers = p.GetLayerMixer();
        for (uint32_t l = 0; l < layers->GetInputCount(); ++l)
            add("layer", layers->Connections().inputs[l].weight);
        // The parameter values are included because a step can change them too, for instance by
        // resetting a trigger it consumed.
        const ValueArray& values = *memory.m_Values;
        for (uint32_t b = 0; b < values.m_BoolCount; ++b)
            add("bool", values.m_BoolValues.Get()[b]);
        for (uint32_t f = 0; f < values.m_FloatCount; ++f)
            add("float", values.m_FloatValues.Get()[f]);
        return out;
    }

public:
    // The replay switch of the replaying playable (the reference never replays).
    void SetReplay(AnimatorControllerPlayable& p, bool replay) const
    {
        if (&p != reference)
            p.SetStepReplay(replay);
    }
    // Public doors to a protected helper: the actions hold a StepReplayTest reference, and C++
    // does not let a derived test class reach protected members through a reference to its base.
    StateConstant& State0(uint32_t state) const { return StateOf(0, state); }
    StateConstant& State1(uint32_t state) const { return StateOf(1, state); }
    // Releases the memory of clip k of the base machine's current side (its
    // length is then read from the clip; the next AllocateTree restores it).
    static void ReleaseClip(AnimatorControllerPlayable& p, uint32_t k)
    {
        // Side 0 has to hold a state whose input k is a clip playable, which is true of Tree while
        // it is current. Anything else stops at the assertion below.
        auto* clip = dynamic_cast<AnimationClipPlayable*>(p.GetMotionSetPlayable(0, 0)->GetInput(0)->GetInput(k));
        ASSERT_NE(clip, nullptr);
        clip->DeallocateMemory();
    }

    // A parameter's value as a clip curve writes it (no setter, no check).
    float* DrivenValue(AnimatorControllerPlayable& p, const char* name) const
    {
        const ValueArrayConstant& values = *controller->GetControllerConstant()->m_Values;
        const int32_t index = FindValueIndex(&values, Hash(name));
        return &p.GetControllerMemory()->m_Values->m_FloatValues.Get()[values.m_ValueArray.Get()[index].m_Index];
    }

    // The controller gets a constant of the same layout, the tree over 0..4
    // and Tree at half speed (built once), which p takes at its next frame.
    void Rebuild(AnimatorControllerPlayable& p)
    {
        // The action runs once per playable, but the asset is shared: the first call builds the
        // new constant, and the second finds it in place and only lets its own playable take it
        // over.
        if (controller->GetControllerConstant() == original)
        {
            ControllerDescription other = Description();
            other.stateMachines[0].states[0].blendTrees[0][0].thresholds = {0.0f, 4.0f};
            other.stateMachines[0].states[0].speed = 0.5f;
            Build(*controller, other);
        }
        FrameData frame;
        frame.updateId = 7;
        frame.lastTime = 1.0;
        frame.time = 1.05;
        // PrepareFrame notices the changed constant, rebuilds the playable and steps it by 0.05.
        // The regular step of the case follows after that.
        p.PrepareFrame(frame);
        AllocateTree(&p, constant);
    }

protected:
    // The constant the cases start with. Rebuild compares against it to tell whether the asset has
    // been replaced already.
    const ControllerConstant* original = nullptr;
    AnimatorControllerPlayable* reference = nullptr;
};

TEST_F(StepReplayTest, ReplayedStepsMatchFullStepsThroughEveryChange)
{
    using Action = std::function<void(StepReplayTest&, AnimatorControllerPlayable&)>;
    // One update: the delta, and an optional action that runs just before it.
    struct Step
    {
        float delta;
        Action before;
    };
    // A run of equal steps without actions. After the first few nothing but time moves, which is
    // the situation a replay is meant for.
    const auto steps = [](float delta, int count) { return std::vector<Step>(size_t(count), Step{delta, nullptr}); };
    struct Case
    {
        const char* name;
        std::vector<std::vector<Step>> runs;
    };
    // A single step with an action before it, written as a list so it can stand between runs.
    const auto at = [](float delta, Action action) { return std::vector<Step>{{delta, std::move(action)}}; };
    // Most cases settle for a few steps, change one thing and go on, so the change meets a machine
    // that is replaying. Edits to the shared constant are either set back within the case, as with
    // the state speeds, or last: after the new controller constant, the remaining case runs on the
    // rebuilt one. New cases that need the first constant belong before it.
    const Case cases[] = {
        {"float writes move the tree's weights",
         {steps(0.1f, 3), at(0.1f, [](auto&, auto& p) { p.SetFloat(Hash("Blend"), 0.6f); }), steps(0.1f, 3),
          at(0.05f, [](auto&, auto& p) { p.SetFloat(Hash("Blend"), 0.2f); }), steps(0.05f, 3)}},
        {"a bool write arms an exit time that then fires, fades and swaps",
         {steps(0.1f, 3), at(0.1f, [](auto&, auto& p) { p.SetBool(Hash("Flag"), true); }), steps(0.1f, 16)}},
        {"exit times fire again each loop while the condition holds",
         {at(0.1f, [](auto&, auto& p) { p.SetBool(Hash("Flag"), true); }), steps(0.07f, 40)}},
        {"a trigger fires and is consumed",
         {steps(0.1f, 3), at(0.1f, [](auto&, auto& p) { p.SetTrigger(Hash("Go")); }), steps(0.1f, 5)}},
        {"an integer write", {steps(0.1f, 3), at(0.1f, [](auto&, auto& p) { p.SetInteger(Hash("Count"), 3); }), steps(0.1f, 5)}},
        {"curve-driven writes land in the values without a setter",
         {steps(0.1f, 3), at(0.1f, [](auto& t, auto& p) { *t.DrivenValue(p, "Blend") = 0.9f; }), steps(0.1f, 3),
          at(0.1f, [](auto& t, auto& p) { *t.DrivenValue(p, "Driven") = 0.8f; }), steps(0.1f, 4)}},
        {"Play jumps", {steps(0.1f, 3), at(0.1f, [](auto&, auto& p) { p.GotoState(0, Hash("Jump"), 0.5f, 0.0f, 0.0f); }),
                        steps(0.1f, 3), at(0.1f, [](auto&, auto& p) { p.GotoState(0, Hash("Tree"), 0.25f, 0.0f, 0.0f); }),
                        steps(0.1f, 3)}},
        {"CrossFade", {steps(0.1f, 3), at(0.1f, [](auto&, auto& p) { p.GotoState(0, Hash("Move"), 0.0f, 0.3f, 0.0f); }),
                       steps(0.1f, 8)}},
        {"the fixed-duration flag set between steps of a cross-fade",
         {steps(0.1f, 2), at(0.1f, [](auto&, auto& p) { p.GotoState(0, Hash("Move"), 0.0f, 0.6f, 0.0f); }), steps(0.1f, 2),
          at(0.1f, [](auto&, auto& p) { p.GetControllerMemory()->m_StateMachineMemory[0]->m_FixedTransition = true; }),
          steps(0.1f, 3)}},
        {"a time set between steps",
         {steps(0.1f, 3), at(0.1f, [](auto&, auto& p) { p.GetControllerMemory()->m_StateMachineMemory[0]->m_CurrentStatePreviousTime = 0.7f; }),
          steps(0.1f, 3)}},
        {"the speed factor and a speed parameter",
         {at(0.1f, [](auto&, auto& p) { p.SetBool(Hash("Flag"), true); }), steps(0.1f, 10),
          at(0.1f, [](auto&, auto& p) { p.GetControllerInput()->m_SpeedFactor = 2.0f; }), steps(0.1f, 3),
          at(0.1f, [](auto&, auto& p) { p.SetFloat(Hash("Rate"), 0.5f); }), steps(0.1f, 3)}},
        {"the speed factor in a steady run",
         {steps(0.1f, 3), at(0.1f, [](auto&, auto& p) { p.GetControllerInput()->m_SpeedFactor = 2.0f; }), steps(0.1f, 3)}},
        {"the speed factor during a cross-fade",
         {steps(0.1f, 2), at(0.1f, [](auto&, auto& p) { p.GotoState(0, Hash("Move"), 0.0f, 0.9f, 0.0f); }), steps(0.1f, 2),
          at(0.1f, [](auto&, auto& p) { p.GetControllerInput()->m_SpeedFactor = 0.5f; }), steps(0.1f, 4)}},
        {"changing deltas", {steps(0.1f, 2), steps(0.0f, 2), steps(0.03f, 3), steps(0.25f, 6)}},
        {"the first-evaluation mark moves",
         {steps(0.1f, 2), at(0.1f, [](auto&, auto& p) { p.GetControllerMemory()->m_FirstEval = 1; }), steps(0.1f, 2),
          at(0.1f, [](auto&, auto& p) { p.GetControllerMemory()->m_FirstEval = 2; }), steps(0.1f, 2)}},
        {"a state's speed edited in place",
         {steps(0.1f, 2), at(0.1f, [](auto& t, auto&) { t.State0(0).m_Speed = 2.0f; }), steps(0.1f, 2),
          at(0.1f, [](auto& t, auto&) { t.State0(0).m_Speed = 1.0f; }), steps(0.1f, 2)}},
        {"the second machine's state speed edited in place (the first replays on)",
         {steps(0.1f, 2), at(0.1f, [](auto& t, auto&) { t.State1(0).m_Speed = 2.0f; }), steps(0.1f, 2),
          at(0.1f, [](auto& t, auto&) { t.State1(0).m_Speed = 1.0f; }), steps(0.1f, 2)}},
        {"the replay off through a round of transitions and on again",
         {steps(0.1f, 2), at(0.1f, [](auto&, auto& p) { p.SetBool(Hash("Flag"), true); }), steps(0.1f, 20),
          at(0.1f, [](auto&, auto& p) { p.SetBool(Hash("Flag"), false); }), steps(0.1f, 20),
          at(0.1f, [](auto& t, auto& p) { t.SetReplay(p, false); p.SetBool(Hash("Flag"), true); }), steps(0.1f, 20),
          at(0.1f, [](auto&, auto& p) { p.SetBool(Hash("Flag"), false); }), steps(0.1f, 20),
          at(0.1f, [](auto& t, auto& p) { t.SetReplay(p, true); }), steps(0.1f, 5)}},
        {"a synced layer's weight times the states",
         {steps(0.1f, 3), at(0.1f, [](auto&, auto& p) { p.GetControllerMemory()->m_LayerWeights[2] = 0.9f; }), steps(0.1f, 3)}},
        {"a new controller constant", {steps(0.1f, 3), at(0.1f, [](auto& t, auto& p) { t.Rebuild(p); }), steps(0.1f, 3)}},
        {"a steady step with a clip's memory released, the clips after it bound",
         {steps(0.1f, 3), at(0.1f, [](auto&, auto& p) { ReleaseClip(p, 0); }), steps(0.1f, 1),
          at(0.1f, [](auto&, auto& p) { ReleaseClip(p, 1); }), steps(0.1f, 2)}},
    };
    // Made before Start, so it takes index 0 and the two clips from Start become 1 and 2. Tree
    // then blends clips of different lengths, and its duration changes with Blend.
    MakeClip({{0.0f, 2.0f}}, 2.0f); // clip 0 twice as long: the synced layer's timing moves the durations
    Start(Description(), 2);
    // Move's speed follows Rate from here on. This edit and the next are made on the built
    // constant, which the playables created by Restart read as well.
    StateOf(0, 1).m_SpeedParamID = Hash("Rate");
    controller->GetControllerConstant()->m_LayerArray[2]->m_SyncedLayerAffectsTiming = true;
    original = controller->GetControllerConstant();
    for (const Case& c : cases)
    {
        // Each case starts from fresh memory, so its outcome does not depend on where the last one
        // stopped.
        Restart();
        std::vector<Step> all;
        for (const std::vector<Step>& run : c.runs)
            all.insert(all.end(), run.begin(), run.end());
        for (size_t index = 0; index < all.size(); ++index)
        {
            // Both are stepped completely before either is recorded, so the snapshots describe the
            // same moment.
            for (AnimatorControllerPlayable* p : {playable, reference})
            {
                if (all[index].before)
                    all[index].before(*this, *p);
                p->UpdateControllerStateMachines(all[index].delta);
                AllocateTree(p, constant);
            }
            const std::string expected = Snapshot(*reference);
            if (expected != Snapshot(*playable))
            {
                // Reports and leaves this case only: later steps would just repeat the first
                // difference, while the remaining cases still run.
                ADD_FAILURE() << c.name << ", step " << index << ":\n" << expected << "replayed:\n" << Snapshot(*playable);
                break;
            }
        }
    }
}

// Cross-fades into and out of a state without motion: one side of the set
// has no weight, so the other takes the set's weight (and the automatic
// weight follows the progress one way or the other) at every replayed step.
TEST_F(StepReplayTest, CrossFadesWithAStateWithoutMotionReplayAsTheWholeStep)
{
    ControllerDescription d;
    d.parameters = {{"Away", kBoolType}, {"Back", kBoolType}};
    StateDescription full = State("Full", 0);
    full.transitions = {On(1, "Away", 0.5f)};
    StateDescription empty;
    empty.name = "Empty";
    empty.loop = true;
    empty.blendTrees = {{}};
    // Away and Back are bools and stay set until written, unlike triggers, so the test has to
    // clear Away before it asks for the way back. Otherwise Full would leave again at once.
    empty.transitions = {On(0, "Back", 0.5f)};
    StateMachineDescription machine;
    machine.name = "Base";
    machine.states = {full, empty};
    d.layers = {LayerDescription{}};
    d.stateMachines = {machine};
    Start(d, 1);
    // Start made a single playable; this replaces it with the pair that the comparison needs.
    Restart();
    // Guards against an empty success: if a fade did not run, the snapshots would still be equal,
    // so the test also records that both fades passed their midpoint.
    bool fadedOut = false, fadedIn = false;
    for (int step = 0; step < 30; ++step)
    {
        for (AnimatorControllerPlayable* p : {playable, reference})
        {
            if (step == 3)
                p->SetBool(Hash("Away"), true);
            // By now 13 steps of 0.1 have passed since Away was set, well over the 0.5 fade, so
            // Empty is current and the fade back starts from a settled state.
            if (step == 16)
            {
                p->SetBool(Hash("Away"), false);
                p->SetBool(Hash("Back"), true);
            }
            p->UpdateControllerStateMachines(0.1f);
            AllocateTree(p, constant);
        }
        const StateMachineMemoryBlock& m = *reference->GetControllerMemory()->m_StateMachineMemory[0];
        // Taken from the reference, whose steps do not depend on the replay being right. The
        // current index tells the direction, 0 for leaving Full and 1 for leaving Empty, because
        // it changes only once the fade is done.
        fadedOut |= m.m_InTransition && m.m_CurrentStateIndex == 0 && m.m_TransitionTime > 0.5f;
        fadedIn |= m.m_InTransition && m.m_CurrentStateIndex == 1 && m.m_TransitionTime > 0.5f;
        const std::string expected = Snapshot(*reference);
        ASSERT_EQ(expected, Snapshot(*playable)) << "step " << step;
    }
    EXPECT_TRUE(fadedOut && fadedIn) << "both fades ran past half way";
}

// A trigger that machine 0 consumes is reset after machine 1 recorded with it
// set: machine 1's next step must see it reset (its record was made for other
// values), so a transition on the trigger being off fires at its exit time.
TEST_F(StepReplayTest, ATriggerConsumedByOneMachineIsNewToTheNext)
{
    ControllerDescription d;
    d.parameters = {{"Go", kTriggerType}};
    LayerDescription upper;
    upper.stateMachine = 1;
    upper.defaultWeight = 0.5f;
    d.layers = {LayerDescription{}, upper};
    StateDescription a = State("A", 0);
    a.transitions = {On(1, "Go", 0.5f)}; // still fading (a quiet step) when C reaches its exit time
    StateMachineDescription first;
    first.name = "First";
    first.states = {a, State("B", 1)};
    StateDescription c = State("C", 0);
    TransitionDescription off;
    off.destination = 1;
    off.duration = 0.1f;
    off.hasExitTime = true;
    off.exitTime = 0.5f;
    // Mode 2 holds while Go is not set. With the trigger set at step 2 the condition is false when
    // machine 1 makes its record, and it is true again as soon as machine 0's consumption has been
    // reset.
    off.conditions = {{2, "Go"}};
    c.transitions = {off};
    StateMachineDescription second;
    second.name = "Second";
    second.states = {c, State("D", 1)};
    d.stateMachines = {first, second};
    Start(d, 2);
    Restart();
    // C is at about 0.2 when Go is set before step 2 and reaches its exit time of 0.5 around step
    // 4, while A's 0.5 fade is still running. The 0.1 fade to D then has enough steps left to
    // finish.
    for (int step = 0; step < 10; ++step)
    {
        for (AnimatorControllerPlayable* p : {playable, reference})
        {
            if (step == 2)
                p->SetTrigger(Hash("Go"));
            p->UpdateControllerStateMachines(0.1f);
            AllocateTree(p, constant);
        }
        const std::string expected = Snapshot(*reference);
        ASSERT_EQ(expected, Snapshot(*playable)) << "step " << step;
    }
    // Equal snapshots would also come from two machines that both stayed in C, so the reference
    // has to show that the transition really fired.
    EXPECT_EQ(1u, reference->GetControllerMemory()->m_StateMachineMemory[1]->m_CurrentStateIndex) << "C went on to D";
}
