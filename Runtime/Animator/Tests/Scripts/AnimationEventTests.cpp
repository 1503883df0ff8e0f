// Animation events fired into C# behaviours, with the script runtime running:
// a process of its own, since the runtime starts once.
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Animator/Animator.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptBindings/ScriptBindings.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/ScriptHost/ScriptCoroutines.h"
#include "Runtime/ScriptHost/ScriptHost.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/ScriptHost/Tests/ScriptTestRuntime.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
AnimationState* g_Firing = nullptr;

float Native_GetSpeed()
{
    return g_Firing->GetSpeed();
}
void Native_SetSpeed(float speed)
{
    g_Firing->SetSpeed(speed);
}
void Native_SetTime(float time)
{
    g_Firing->SetTime(time);
}
AnimationClip* g_ClearedClip = nullptr;
void Native_ClearEvents()
{
    g_ClearedClip->GetEvents().clear();
    g_ClearedClip->GetEvents().shrink_to_fit();
}
ScriptingBool Native_DestructionRefused()
{
    return IsImmediateDestructionDisallowed() != 0;
}

void RegisterProbeBindings()
{
    static const ScriptBinding kProbe[] = {
        VELMO_SCRIPT_BINDING("VelmoAnimationProbe.Native::GetSpeed", Native_GetSpeed),
        VELMO_SCRIPT_BINDING("VelmoAnimationProbe.Native::SetSpeed", Native_SetSpeed),
        VELMO_SCRIPT_BINDING("VelmoAnimationProbe.Native::SetTime", Native_SetTime),
        VELMO_SCRIPT_BINDING("VelmoAnimationProbe.Native::DestructionRefused", Native_DestructionRefused),
        VELMO_SCRIPT_BINDING("VelmoAnimationProbe.Native::ClearEvents", Native_ClearEvents),
    };
    RegisterScriptBindingTable(kProbe);
}

class AnimationEventEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        RuntimeInitialize();
        RegisterAllClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        ASSERT_TRUE(m_Runtime.Start("AnimationEventTests", VELMO_ENGINE_ASSEMBLY_DIR, ANIMATION_EVENT_PROBE_ASSEMBLY, &RegisterProbeBindings));
    }
    void TearDown() override { m_Runtime.Stop(); }

private:
    ScriptTestRuntime m_Runtime;
};
const auto* const g_Environment = testing::AddGlobalTestEnvironment(new AnimationEventEnvironment);

struct EventEntry
{
    float time;
    const char* function;
};

class AnimationEventTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Object = CreateGameObject("Animated", "Transform", nullptr);
        TakeLog();
    }
    void TearDown() override
    {
        delete m_State;
        g_Firing = nullptr;
        DestroyObjectChecked(m_Object);
        for (Object* clip : m_Clips)
            DestroySingleObject(clip);
    }

    ScriptBehaviour* AddReceiver(const char* label, const char* className = "Receiver")
    {
        ScriptingClass* klass = FindManagedClass("AnimationEventProbe.dll", "VelmoAnimationProbe", className);
        EXPECT_NE(klass, nullptr);
        core_string error;
        auto* behaviour = static_cast<ScriptBehaviour*>(AddComponentWithRules(*m_Object, kClassScriptBehaviour, klass, &error));
        EXPECT_NE(behaviour, nullptr) << error.c_str();
        if (ScriptingField* field = scripting::GetFieldByName(klass, "label"))
            scripting::SetManagedFieldReference(behaviour->GetInstance(), scripting::GetFieldOffset(field),
                                                scripting::NewManagedString(label));
        return behaviour;
    }

    // Events whose float parameter is their time; a curve may make the clip
    // longer than its events.
    AnimationClip* MakeClip(std::initializer_list<EventEntry> events, float length = 0.0f)
    {
        AnimationClip* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
        m_Clips.push_back(clip);
        clip->SetLegacy(true);
        for (const EventEntry& entry : events)
        {
            AnimationEvent event;
            event.time = entry.time;
            event.functionName = entry.function;
            event.floatParameter = entry.time;
            clip->GetEvents().push_back(event);
        }
        if (length > 0.0f)
        {
            FloatCurve curve;
            curve.curve.AddKey(Keyframe(0.0f, 0.0f));
            curve.curve.AddKey(Keyframe(length, 1.0f));
            curve.attribute = "m_Unused";
            clip->GetFloatCurves().push_back(curve);
        }
        clip->ClearCachedRange();
        return clip;
    }

    // A playing state of the clip; steps advance it in clip seconds.
    AnimationState& Play(AnimationClip* clip, int32_t wrapMode)
    {
        delete m_State;
        m_State = new AnimationState();
        m_State->Init("state", clip, 0.0, wrapMode, false);
        m_State->SetEnabled(true, 0.0);
        m_Clock = 0.0;
        g_Firing = m_State;
        return *m_State;
    }
    // As the component does: only enabled states update.
    void Step(double seconds)
    {
        m_Clock += seconds;
        if (m_State->GetEnabled())
            m_State->UpdateState(m_Clock, m_Object->GetTransformComponent());
    }

    static std::string TakeLog()
    {
        ScriptingInvocation take("AnimationEventProbe.dll", "VelmoAnimationProbe", "Log", "Take");
        return scripting::ManagedStringToString(take.Invoke()).c_str();
    }

    GameObject* m_Object = nullptr;
    AnimationState* m_State = nullptr;
    double m_Clock = 0.0;
    std::vector<Object*> m_Clips;
};
} // namespace

TEST_F(AnimationEventTest, StateWalksFireEventsOncePerPassAcrossWrapsAndBounces)
{
    AddReceiver("a");
    const struct
    {
        const char* name;
        int32_t wrapMode;
        std::initializer_list<EventEntry> events;
        std::vector<double> steps;
        const char* expected;
    } kCases[] = {
        // The first step seeks from 0 and includes an event there.
        {"once from zero", 0, {{0.0f, "At"}, {0.5f, "At"}, {1.0f, "At"}}, {0.25, 0.5, 0.5}, "a at 0|a at 0.5|a at 1"},
        // Each wrap fires the event at the end, then the one at the start.
        {"loop", 2, {{0.0f, "At"}, {1.0f, "At"}}, {0.5, 0.6, 1.0, 1.0}, "a at 0|a at 1|a at 0|a at 1|a at 0|a at 1|a at 0"},
        // Events at the ends fire once per bounce.
        {"ping-pong", 4, {{0.0f, "At"}, {0.5f, "At"}, {1.0f, "At"}}, {0.75, 0.5, 0.5, 0.5, 0.5},
         "a at 0|a at 0.5|a at 1|a at 0.5|a at 0|a at 0.5"},
        {"clamp forever", 8, {{0.0f, "At"}, {1.0f, "At"}}, {0.5, 1.0, 1.0}, "a at 0|a at 1"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Play(MakeClip(c.events), c.wrapMode);
        for (double step : c.steps)
            Step(step);
        EXPECT_EQ(TakeLog(), c.expected);
    }
}

TEST_F(AnimationEventTest, SetTimeSeeksAgainAndPastTheLastEventNothingFires)
{
    AddReceiver("a");
    AnimationState& state = Play(MakeClip({{0.0f, "At"}, {0.5f, "At"}, {1.0f, "At"}}, 2.0f), 1);
    state.SetTime(0.5f);
    Step(0.1);
    EXPECT_EQ(TakeLog(), "a at 0.5");
    state.SetTime(1.5f);
    Step(0.25);
    Step(0.25);
    EXPECT_EQ(TakeLog(), "");
    EXPECT_EQ(state.GetEventIndexState(), AnimationState::kEventNothingAhead);
}

TEST_F(AnimationEventTest, HandlersThatTurnStopOrMoveThePlaybackEndTheWalk)
{
    AddReceiver("a");
    // Reversing at 0.5 turns playback there: the earlier event fires as time
    // runs back over it, the reversing one does not fire again.
    AnimationState& turned = Play(MakeClip({{0.25f, "At"}, {0.5f, "Reverse"}, {0.75f, "At"}}), 0);
    Step(0.6);
    EXPECT_EQ(TakeLog(), "a at 0.25|a reverse 0.5");
    EXPECT_FLOAT_EQ(turned.GetWrappedTime(), 0.5f);
    EXPECT_FLOAT_EQ(turned.GetTime(), 0.5f);
    Step(0.4);
    EXPECT_EQ(TakeLog(), "a at 0.25");

    // Stopping on an event pauses there; a new speed leaves it in its direction.
    AnimationState& halted = Play(MakeClip({{0.25f, "Halt"}, {0.5f, "At"}}), 0);
    Step(0.6);
    EXPECT_EQ(TakeLog(), "a halt 0.25");
    EXPECT_EQ(halted.GetEventIndexState(), AnimationState::kEventPausedAtEvent);
    EXPECT_FLOAT_EQ(halted.GetWrappedTime(), 0.25f);
    halted.SetSpeed(1.0f);
    Step(0.5);
    EXPECT_EQ(TakeLog(), "a at 0.5");

    // A handler's SetTime ends the walk: nothing later in the step fires.
    AnimationState& jumped = Play(MakeClip({{0.25f, "Jump"}, {0.5f, "At"}}), 0);
    Step(0.75);
    EXPECT_EQ(TakeLog(), "a jump 0.25");
    EXPECT_FLOAT_EQ(jumped.GetWrappedTime(), 0.1f);
}

TEST_F(AnimationEventTest, ReversingAtAnEventKeepsTimeAndWrappedTimeTogether)
{
    AddReceiver("a");
    // Wherever playback turns, the accumulated time must wrap to the event's
    // time, or the next step jumps to another part of the clip. Each case
    // starts at a time and takes one step over the reversing event.
    const struct
    {
        const char* name;
        int32_t wrapMode;
        float event;
        float from;
        double step;
    } kCases[] = {
        {"loop, before the wrap", 2, 0.7f, 0.6f, 0.5},
        {"loop, after the wrap", 2, 0.2f, 0.9f, 0.4},
        {"ping-pong, forward", 4, 0.5f, 0.3f, 0.4},
        {"ping-pong, backward", 4, 0.7f, 1.2f, 0.3},
        {"ping-pong, before the bounce at stop", 4, 0.7f, 0.6f, 0.5},
        {"ping-pong, after the bounce at stop", 4, 0.7f, 0.9f, 0.45},
        {"ping-pong, before the bounce at start", 4, 0.2f, 1.6f, 0.5},
        {"ping-pong, after the bounce at start", 4, 0.2f, 1.9f, 0.4},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        AnimationState& state = Play(MakeClip({{0.0f, "Pad"}, {c.event, "Reverse"}, {1.0f, "Pad"}}), c.wrapMode);
        state.SetTime(c.from);
        Step(c.step);
        char expected[32];
        std::snprintf(expected, sizeof(expected), "a reverse %g", double(c.event));
        EXPECT_EQ(TakeLog(), expected);
        EXPECT_FLOAT_EQ(state.GetWrappedTime(), c.event);
        EXPECT_NEAR(state.WrapTime(state.GetTime()), c.event, 1e-5f);
        EXPECT_FLOAT_EQ(state.GetSpeed(), -1.0f);
    }
}

TEST_F(AnimationEventTest, EachParameterKindGetsItsValueAndBadSignaturesAreReported)
{
    ScriptBehaviour* first = AddReceiver("a");
    AddReceiver("b", "Bystander");
    ScriptBehaviour* disabled = AddReceiver("c");
    disabled->SetEnabled(false);
    const struct
    {
        const char* function;
        const char* expected;
        bool reported;
    } kCases[] = {
        {"NoArgument", "a none True|c none True", false},
        {"Number", "a float 2.5|c float 2.5", false},
        {"Count", "a int 3|c int 3", false},
        {"Text", "a string hello|c string hello", false},
        {"Feeling", "a enum Bold|c enum Bold", false},
        {"Thing", "a object GameObject|c object GameObject", false},
        {"Whole", "a event 0.25 Whole hello 2.5 3 7 source 0 sender none info 0 clip 0|"
                  "c event 0.25 Whole hello 2.5 3 7 source 0 sender none info 0 clip 0", false},
        // The referenced game object is no transform.
        {"Place", "", true},
        {"Pair", "", true},
        {"Builder", "", true},
        {"Missing", "", false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.function);
        AnimationEvent event;
        event.time = 0.25f;
        event.functionName = c.function;
        event.data = "hello";
        event.floatParameter = 2.5f;
        event.intParameter = 3;
        event.messageOptions = 7;
        event.objectReferenceParameter = PPtr<Object>(m_Object);
        LogCapture log;
        EXPECT_TRUE(FireAnimationEvent(event, *m_Object->GetTransformComponent()));
        EXPECT_EQ(TakeLog(), c.expected);
        const std::string message = std::string("Failed to call AnimationEvent ") + c.function + " of class Receiver.\n"
                                    "The function must have either 0 or 1 parameters and the parameter can only be: "
                                    "string, float, int, enum, Object and AnimationEvent.";
        EXPECT_EQ(log.CountContaining(message.c_str()), c.reported ? 2u : 0u);
        EXPECT_EQ(event.stateSender, nullptr);
    }
    EXPECT_EQ(IsImmediateDestructionDisallowed(), 0);
    (void)first;
}

TEST_F(AnimationEventTest, EventRecordCarriesItsSourceAndSender)
{
    AddReceiver("a");
    AnimationState& state = Play(MakeClip({{0.25f, "Whole"}, {1.0f, "Pad"}}), 0);
    Step(0.5);
    EXPECT_EQ(TakeLog(), "a event 0.25 Whole  0.25 0 0 source 1 sender state info 0 clip 0");
    (void)state;

    AnimatorStateInfo info = {1, 22, 3, 0.5f, 1.0f, 1.0f, 1.0f, 4, 0};
    AnimatorClipInfo clipInfo = {{55, 0}};
    AnimationClip* clip = MakeClip({{0.25f, "Whole"}});
    clip->FireAnimationEvents(*m_Object->GetTransformComponent(), &info, &clipInfo, false, 0.0f, 0.5f);
    EXPECT_EQ(TakeLog(), "a event 0.25 Whole  0.25 0 0 source 2 sender none info 22 clip 55");
}

TEST_F(AnimationEventTest, ExceptionsAreLoggedAndCoroutinesStartAndInactiveObjectsHearNothing)
{
    AddReceiver("a");
    AddReceiver("b");
    AnimationEvent failing;
    failing.functionName = "Fails";
    LogCapture log;
    EXPECT_TRUE(FireAnimationEvent(failing, *m_Object->GetTransformComponent()));
    EXPECT_EQ(TakeLog(), "a fails|b fails");
    EXPECT_EQ(log.CountContaining("handler failed"), 2u);

    AnimationEvent routine;
    routine.functionName = "Routine";
    EXPECT_TRUE(FireAnimationEvent(routine, *m_Object->GetTransformComponent()));
    EXPECT_EQ(TakeLog(), "a routine begins|b routine begins");

    m_Object->SetActive(false);
    EXPECT_FALSE(FireAnimationEvent(routine, *m_Object->GetTransformComponent()));
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(AnimationEventTest, ClipRangesFireEachEventOnceAcrossWrapsInBothDirections)
{
    AddReceiver("a");
    AnimationClip* clip = MakeClip({{0.0f, "At"}, {0.25f, "At"}, {0.5f, "At"}, {1.0f, "At"}});
    const struct
    {
        const char* name;
        bool reverse;
        std::vector<std::pair<float, float>> ranges;
        const char* expected;
    } kCases[] = {
        {"equal times", false, {{0.25f, 0.25f}}, ""},
        {"forward", false, {{0.0f, 0.25f}, {0.25f, 0.6f}}, "a at 0.25|a at 0.5"},
        // A wrapped range stops short of its end and the next range starts
        // after it: an event exactly at the end fires in neither.
        {"forward wrapped onto an event", false, {{0.6f, 0.25f}, {0.25f, 0.5f}}, "a at 1|a at 0|a at 0.5"},
        {"reverse", true, {{1.0f, 0.5f}, {0.5f, 0.1f}}, "a at 0.5|a at 0.25"},
        {"reverse wrapped onto an event", true, {{0.1f, 0.5f}, {0.5f, 0.2f}}, "a at 0|a at 1|a at 0.25"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& [from, to] : c.ranges)
            clip->FireAnimationEvents(*m_Object->GetTransformComponent(), nullptr, nullptr, c.reverse, from, to);
        EXPECT_EQ(TakeLog(), c.expected);
    }
}

// A handler that empties the clip's events ends the walks that were to fire
// them: nothing stale is read or fired.
TEST_F(AnimationEventTest, HandlersRemovingEventsEndTheWalks)
{
    AddReceiver("a");
    const struct
    {
        const char* name;
        bool reverse;
        float from, to;
        const char* expected;
    } kCases[] = {
        {"forward", false, 0.0f, 0.5f, "a clear 0.2"},
        {"forward wrapped", false, 0.1f, 0.05f, "a clear 0.2"},
        {"reverse", true, 0.5f, 0.0f, "a clear 0.2"},
        {"reverse wrapped", true, 0.25f, 0.3f, "a clear 0.2"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = MakeClip({{0.1f, "At"}, {0.2f, "Clear"}, {0.4f, "At"}});
        // Only the event beyond the clearing one logs, should it ever fire.
        clip->GetEvents()[c.reverse ? 2 : 0].functionName = "Pad";
        g_ClearedClip = clip;
        clip->FireAnimationEvents(*m_Object->GetTransformComponent(), nullptr, nullptr, c.reverse, c.from, c.to);
        EXPECT_EQ(TakeLog(), c.expected);
    }
    AnimationState& state = Play(MakeClip({{0.1f, "Clear"}, {0.2f, "At"}}), 2);
    g_ClearedClip = state.GetClip();
    Step(0.5);
    EXPECT_EQ(TakeLog(), "a clear 0.1");
}

namespace
{
// Makes clip a 1 s looping clip that moves the root along x.
AnimationClip* MovingRootAlongX(AnimationClip* clip)
{
    clip->SetLegacy(false);
    kinetra::ClipBuilder builder;
    builder.AddStreamedCurve({{0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}});
    builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    builder.SetTimeRange(0.0f, 1.0f);
    kinetra::ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(64);
    muscle = *builder.Build(clip->GetAllocator());
    muscle.m_LoopTime = true;
    GenericBinding position;
    position.classID = 4;
    position.attribute = 1;
    clip->GetBindingConstant().genericBindings.push_back(position);
    return clip;
}
} // namespace

TEST_F(AnimationEventTest, AnAnimatorFiresTheEventsItsStatesSweep)
{
    AddReceiver("a");
    // A 1 s looping clip moving the root along x, with two events.
    AnimationClip* clip = MovingRootAlongX(MakeClip({{0.25f, "At"}, {0.75f, "Whole"}}));

    auto* controller = static_cast<AnimatorController*>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    kinetra::ControllerDescription d;
    d.layers = {kinetra::LayerDescription{}};
    kinetra::StateDescription go;
    go.name = "Go";
    go.loop = true;
    kinetra::BlendNodeDescription leaf;
    leaf.clip = 0;
    go.blendTrees = {{leaf}};
    kinetra::StateMachineDescription machine;
    machine.name = "Base";
    machine.states = {go};
    d.stateMachines = {machine};
    controller->SetControllerConstant(kinetra::BuildControllerConstant(d, controller->GetAllocator()), 0);
    controller->GetAnimationClips().push_back(PPtr<AnimationClip>(clip));

    AddComponentsByName(m_Object, "Animator", nullptr);
    auto* animator = static_cast<Animator*>(m_Object->FindComponentExactClassID(Animator::kClassID));
    ASSERT_NE(nullptr, animator);
    animator->SetController(controller);
    ASSERT_TRUE(animator->IsBound());
    DirectorManager& director = GetDirectorManager();
    const auto frame = [&] {
        director.AdvanceFrameTime(0.1, 0.1, 1.0f);
        for (uint32_t stage = 0; stage < kDirectorStageCount; ++stage)
            director.RunStage(stage);
    };
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(TakeLog(), "a at 0.25");
    for (int i = 0; i < 5; ++i)
        frame();
    const int32_t stateName = int32_t(kinetra::ControllerNameHash("Base.Go"));
    EXPECT_EQ(TakeLog(), "a event 0.75 Whole  0.75 0 0 source 2 sender none info " + std::to_string(stateName) + " clip " +
                             std::to_string(clip->GetInstanceID()));
    // Past the loop's end: the first event again.
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(TakeLog(), "a at 0.25");

    // Events switched off: nothing is heard.
    animator->SetAnimationEventsEnabled(false);
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(TakeLog(), "");
    animator->SetController(nullptr);
    DestroySingleObject(controller);
}

// An animator's clips may gain or lose events at any time, and a state
// entered brings clips of its own: events fire from each clip that has them
// at the time, and only from those.
TEST_F(AnimationEventTest, AnAnimatorHearsEventsAddedLaterAndThoseOfAStateItEnters)
{
    AddReceiver("a");
    // 1 s looping clips moving the root along x.
    AnimationClip* idleClip = MovingRootAlongX(MakeClip({}));
    AnimationClip* waveClip = MovingRootAlongX(MakeClip({{0.5f, "At"}}));

    auto* controller = static_cast<AnimatorController*>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    kinetra::ControllerDescription d;
    d.layers = {kinetra::LayerDescription{}};
    kinetra::StateDescription idle;
    idle.name = "Idle";
    idle.loop = true;
    kinetra::BlendNodeDescription leaf;
    leaf.clip = 0;
    idle.blendTrees = {{leaf}};
    kinetra::StateDescription wave = idle;
    wave.name = "Wave";
    wave.blendTrees[0][0].clip = 1;
    kinetra::StateMachineDescription machine;
    machine.name = "Base";
    machine.states = {idle, wave};
    d.stateMachines = {machine};
    controller->SetControllerConstant(kinetra::BuildControllerConstant(d, controller->GetAllocator()), 0);
    controller->GetAnimationClips().push_back(PPtr<AnimationClip>(idleClip));
    controller->GetAnimationClips().push_back(PPtr<AnimationClip>(waveClip));

    AddComponentsByName(m_Object, "Animator", nullptr);
    auto* animator = static_cast<Animator*>(m_Object->FindComponentExactClassID(Animator::kClassID));
    ASSERT_NE(nullptr, animator);
    animator->SetController(controller);
    ASSERT_TRUE(animator->IsBound());
    DirectorManager& director = GetDirectorManager();
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i)
        {
            director.AdvanceFrameTime(0.1, 0.1, 1.0f);
            for (uint32_t stage = 0; stage < kDirectorStageCount; ++stage)
                director.RunStage(stage);
        }
    };
    frames(3);
    EXPECT_EQ(TakeLog(), "") << "Idle's clip has no events";

    AnimationEvent added;
    added.time = 0.45f;
    added.functionName = "At";
    added.floatParameter = 0.45f;
    idleClip->GetEvents().push_back(added);
    frames(2);
    EXPECT_EQ(TakeLog(), "a at 0.45") << "an event added to the playing clip";

    idleClip->GetEvents().clear();
    frames(7);
    EXPECT_EQ(TakeLog(), "") << "the event taken away again";

    animator->GotoState(-1, kinetra::ControllerNameHash("Wave"), -std::numeric_limits<float>::infinity(), 0.0f, 0.0f);
    frames(7);
    EXPECT_EQ(TakeLog(), "a at 0.5") << "the entered state's clip";
    animator->SetController(nullptr);
    DestroySingleObject(controller);
}
