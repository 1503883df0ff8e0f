/*
 * Runs animators on small transform trees through the director's stages and checks what they leave
 * behind: poses, root motion, messages to other components and state machine memory. The fixture
 * builds clips and controllers in memory, with curves plain enough for ArmRotationAt to give the
 * expected pose at a time. A test sets a controller, steps time with Frame or single stages, then
 * reads the transforms. Message handlers record into globals that all tests share, so TearDown
 * clears them. Controllers must be detached before the clips and controllers are destroyed.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/AnimationEvaluationPlan.h"
#include "Runtime/Animation/AnimationInterface.h"
#include "Runtime/Animator/Animator.h"
#include "Runtime/Animator/AnimationModule.h"
#include "Runtime/Animator/AnimatorControllerPlayable.h"
#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/Animation/CurveBindingCache.h"
#include "Runtime/Animation/Tests/AnimationSceneTestSupport.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/GameObjects/RootMotionData.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/RendererAnimationBinding.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/Hashes.h"

using namespace kinetra;

namespace
{
// Given to GotoState as the start time when a test names none. With it, a request for the state
// that is already playing does not start that state over.
constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();

// Binding paths, parameters and states are addressed by this hash. The length comes from strlen,
// so the terminating zero is not part of it.
uint32_t Crc(const char* text)
{
    return CRC32Done(CRC32Feed(CRC32Begin(), text, std::strlen(text)));
}

// The local rotation about z that a clip of "Arm" holds at time t: its
// quaternion curves run z from 0 to `turn` and hold w at 1, and the
// animator writes them normalised.
Quaternionf ArmRotationAt(float turn, float length, float t)
{
    // With turn 0.5, length 2 and t 0.5, z is 0.125 and n about 1.0078, which gives z 0.124 and w
    // 0.992. The time is not wrapped here: for a looping clip the caller passes the time within
    // the loop, such as 0.8 for 1.8 s of a one-second clip.
    const float z = turn * t / length;
    const float n = std::sqrt(z * z + 1.0f);
    return Quaternionf(0.0f, 0.0f, z / n, 1.0f / n);
}

// What the game object's other components were told, in order: "move
// <in root motion>", "builtin", "ik <layer> <in IK pass>".
std::vector<std::string>& Heard()
{
    // One list for all handlers, so entries from different components stand in the order in which
    // they were told.
    static std::vector<std::string> heard;
    return heard;
}
// HearMove and HearIK ask this animator about its flags without a null check, so it has to be set
// before a frame runs with a listener in the scene.
const Animator* g_HeardAnimator = nullptr;

void HearMove(Object*, int, MessageData&)
{
    // The flag is read during the call, so "in" shows that it is up while the handler runs, which
    // a look after the frame could not tell.
    Heard().push_back(std::string("move ") + (g_HeardAnimator->IsInRootMotion() ? "in" : "out"));
}
// The data of the latest built-in move. A test resets it before the frame it measures, as zero
// motion then means that no message came.
RootMotionData g_HeardMotion;
void HearBuiltin(Object*, int, MessageData& data)
{
    Heard().push_back("builtin");
    // Copied, because the data belongs to the sender and is of use only during the call. The copy
    // is taken before the flag below is set, so it holds what was sent.
    g_HeardMotion = *static_cast<RootMotionData*>(data.pointer);
    static_cast<RootMotionData*>(data.pointer)->didApply = true;
}
// Run by the IK handler after it records, when set (a script acting mid-pass).
std::function<void(int layer)> g_OnIK;
// The pass is recorded before the hook runs. A hook may set off further messages, and the list
// must still show this pass ahead of them.
void HearIK(Object*, int, MessageData& data)
{
    Heard().push_back("ik " + std::to_string(data.intValue) + (g_HeardAnimator->IsInIKPass() ? " in" : " out"));
    // Calling an empty std::function throws, so the hook is tested first.
    if (g_OnIK)
        g_OnIK(data.intValue);
}

// The animator's handlers, and the listeners': the listener stand-in takes
// "OnAnimatorMove" and "OnAnimatorIK", the rigid-body stand-in the built-in move.
constexpr ClassID kHandlerSlot = 326;
void RegisterTestMessageHandlers()
{
    Animator::RegisterMessageHandlers();
    RegisterMessageHandler(kClassListenerStandIn, kOnAnimatorMove, &HearMove);
    // Registered with an int parameter: HearIK takes the layer from intValue.
    RegisterMessageHandler(kClassListenerStandIn, kOnAnimatorIK, &HearIK, kMessageParamInt);
    RegisterMessageHandler(kClassRigidbody, kOnAnimatorMoveBuiltin, &HearBuiltin, kMessageParamRootMotion);
}

// Compares the four components, so a quaternion and its negative count as different although they
// are the same rotation. Expected values need the sign that the animator writes.
void ExpectRotation(const Quaternionf& expected, const Quaternionf& actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-4f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-4f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-4f) << what;
    EXPECT_NEAR(expected.w, actual.w, 1e-4f) << what;
}
}

// One rig, "Rig" with a child "Arm", and a director of its own for each test. Clips and
// controllers made by the helpers go into m_Assets and are destroyed in TearDown; tests that need
// more rigs make them below their own roots.
class AnimatorTest : public AnimationSceneTest
{
protected:
    void RegisterRealClasses() override
    {
        RegisterObjectClass<DirectorPlayer>();
        RegisterObjectClass<Animator>();
        RegisterObjectClass<Renderer>();
        RegisterObjectClass<MeshRenderer>();
        // Before the message tables are built.
        RegisterClassCallbacks(kHandlerSlot, nullptr, &RegisterTestMessageHandlers, nullptr, nullptr);
    }
    // The base fixture comes first, since transforms can be made only after it. The binding cache
    // must exist before a helper asks it for a binding, and the test's director must be installed
    // before an animator is added.
    void SetUp() override
    {
        AnimationSceneTest::SetUp();
        CurveBindingCache::Create();
        // Kept so that TearDown can put it back. With a fresh director the stages run just the
        // players this test adds.
        m_PreviousDirector = GetDirectorManagerPtr();
        m_Director = new DirectorManager();
        SetDirectorManager(m_Director);
        m_Root = MakeTransform("Rig");
        m_Arm = MakeTransform("Arm", m_Root);
    }
    // Undoes SetUp in an order that leaves no pointer to freed memory: controller off, assets
    // destroyed, the former director installed again, and only then the test's own deleted.
    // m_Animator is the one from AddAnimator; tests detach the animators they add in other ways
    // themselves.
    void TearDown() override
    {
        // The animator lets go of the assets before they go.
        if (m_Animator != nullptr)
            m_Animator->SetController(nullptr);
        for (Object* object : m_Assets)
            DestroySingleObject(object);
        // Before the delete below, so the global never points at a director that is gone.
        SetDirectorManager(m_PreviousDirector);
        delete m_Director;
        // These globals outlive the fixture. A hook left in g_OnIK would refer to locals of a
        // finished test, and entries left in the list would show up in the next one.
        Heard().clear();
        g_OnIK = nullptr;
        g_HeardAnimator = nullptr;
        g_HeardMotion = RootMotionData();
        CurveBindingCache::Destroy();
        AnimationSceneTest::TearDown();
    }

    // A clip turning "Arm" about z by `turn` (see ArmRotationAt) over `length` seconds.
    AnimationClip* TurnClip(float turn, float length = 1.0f)
    {
        auto* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
        m_Assets.push_back(clip);
        ClipBuilder builder;
        // Keys are time, value and the two slopes. With both slopes equal to the rise over the
        // length, the cubic between the keys is a straight line: turn 0.5 over 2 s has slope 0.25
        // and stands at 0.125 after 0.5 s.
        const float slope = turn / length;
        // The four curves are x, y, z and w of the quaternion, in that order. A binding names only
        // where its curves begin to be used, by its place in the list, so the order must not
        // change.
        builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {length, 0.0f, 0.0f, 0.0f}});
        builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {length, 0.0f, 0.0f, 0.0f}});
        builder.AddStreamedCurve({{0.0f, 0.0f, slope, slope}, {length, turn, slope, slope}});
        builder.AddStreamedCurve({{0.0f, 1.0f, 0.0f, 0.0f}, {length, 1.0f, 0.0f, 0.0f}});
        builder.SetTimeRange(0.0f, length);
        ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(64);
        // Built from the clip's own allocator, so that the curve data the constant points at lives
        // as long as the clip.
        muscle = *builder.Build(clip->GetAllocator());
        // One binding takes up all four quaternion curves. Curves added after these belong to the
        // bindings that follow it.
        GenericBinding rotation;
        rotation.path = Crc("Arm");
        rotation.classID = 4;
        rotation.attribute = 2;
        clip->GetBindingConstant().genericBindings.push_back(rotation);
        return clip;
    }

    // "Idle" plays a turn of 0.5 over 2 s, "Wave" a turn of 1 over 1 s; two
    // layers when asked, the second without states of its own (and without
    // an IK pass when secondIK is false).
    AnimatorController* MakeController(bool twoLayers = false, bool secondIK = true)
    {
        auto* controller =
            static_cast<AnimatorController*>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
        m_Assets.push_back(controller);
        controller->SetName("Rig");
        ControllerDescription d;
        // "Speed" is a float and "Go" a trigger, which lets a test ask for a parameter of the
        // wrong type. There are no transitions, so a state changes only when a test requests it.
        d.parameters = {{"Speed", kFloatType, 0.5f}, {"Go", kTriggerType}};
        d.layers = {LayerDescription{}};
        if (twoLayers)
        {
            d.layers.push_back(LayerDescription{});
            // The default layer runs an IK pass, as the first layer does; this switches it off for
            // the second alone.
            d.layers.back().ikPass = secondIK;
        }
        StateMachineDescription machine;
        machine.name = "Base";
        StateDescription idle;
        idle.name = "Idle";
        idle.loop = true;
        BlendNodeDescription leaf;
        leaf.clip = 0;
        idle.blendTrees = {{leaf}};
        // A copy of "Idle", so it loops too; the name and the clip are what differ.
        StateDescription wave = idle;
        wave.name = "Wave";
        wave.blendTrees[0][0].clip = 1;
        // "Idle" is state 0 and the default one, "Wave" is state 1; tests compare the current
        // state's index with these.
        machine.states = {idle, wave};
        d.stateMachines = {machine};
        controller->SetControllerConstant(BuildControllerConstant(d, controller->GetAllocator()), 0);
        // The clip list has to match the leaves: clip 0 is Idle's and clip 1 is Wave's. Several
        // tests replace an entry by this index before they set the controller.
        controller->GetAnimationClips().push_back(PPtr<AnimationClip>(TurnClip(0.5f, 2.0f)));
        controller->GetAnimationClips().push_back(PPtr<AnimationClip>(TurnClip(1.0f, 1.0f)));
        return controller;
    }

    // A looping clip of `length` seconds that carries its root along x at
    // `speed` units a second (motion curves) and turns "Arm" like TurnClip.
    AnimationClip* MotionClip(float speed, float length = 1.0f)
    {
        // TurnClip supplies the clip object, its place in m_Assets and the rotation binding. Its
        // curves are all built again below, because the whole constant is replaced.
        AnimationClip* clip = TurnClip(0.5f, length);
        ClipBuilder builder;
        const float slope = 0.5f / length;
        builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {length, 0.0f, 0.0f, 0.0f}});
        builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {length, 0.0f, 0.0f, 0.0f}});
        builder.AddStreamedCurve({{0.0f, 0.0f, slope, slope}, {length, 0.5f, slope, slope}});
        builder.AddStreamedCurve({{0.0f, 1.0f, 0.0f, 0.0f}, {length, 1.0f, 0.0f, 0.0f}});
        // Runs from 0 to speed times length with a constant slope, so every step of equal time
        // covers the same distance: at speed 3 and 1 s it goes from 0 to 3.
        const ClipCurveHandle motionX = builder.AddStreamedCurve({{0.0f, 0.0f, speed, speed}, {length, speed * length, speed, speed}});
        // The builder is also told that this curve is the root's motion along x; a plain curve
        // would not be used as root motion.
        EXPECT_TRUE(builder.SetHumanCurve("MotionT.x", motionX));
        builder.SetTimeRange(0.0f, length);
        ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(64);
        muscle = *builder.Build(clip->GetAllocator());
        // Set after the assignment above, which would overwrite it.
        muscle.m_LoopTime = true;
        // Second in the list, behind the rotation, as its curve comes after the rotation's four.
        clip->GetBindingConstant().genericBindings.push_back(
            CurveBindingCache::Get()->MakeGenericBinding("", ClassID(Animator::kClassID), 0, "MotionT.x", false));
        return clip;
    }

    // Adds the animator to the fixture's rig and remembers it, so that TearDown takes its
    // controller off before the assets go.
    Animator& AddAnimator()
    {
        AddComponentsByName(&m_Root->GetGameObject(), "Animator", nullptr);
        m_Animator = static_cast<Animator*>(m_Root->GetGameObject().FindComponentExactClassID(Animator::kClassID));
        return *m_Animator;
    }

    // An animator on root after the given components, the one the handlers hear about.
    Animator* AddListenedAnimator(Transform& root, const std::vector<const char*>& components, bool applyRootMotion)
    {
        for (const char* component : components)
            AddComponentsByName(&root.GetGameObject(), component, nullptr);
        AddComponentsByName(&root.GetGameObject(), "Animator", nullptr);
        auto* animator = static_cast<Animator*>(root.GetGameObject().FindComponentExactClassID(Animator::kClassID));
        // The last call wins. A test with several listened animators sets this back to the one
        // whose flags the handlers should ask.
        g_HeardAnimator = animator;
        animator->SetApplyRootMotion(applyRootMotion);
        return animator;
    }

    // One frame through the animator's two stages.
    void Frame(double delta)
    {
        // Scaled and unscaled time advance alike here. Tests in which the two differ drive the
        // director themselves.
        m_Director->AdvanceFrameTime(delta, delta, 1.0f);
        // Stages 0 and 1 run as well, but the fixed clock stands still, so an animator in physics
        // mode needs AdvanceFixedTime first.
        for (uint32_t stage = 0; stage < kDirectorStageCount; ++stage)
            m_Director->RunStage(stage);
    }

    DirectorManager* m_Director = nullptr;
    DirectorManager* m_PreviousDirector = nullptr;
    // Destroyed in TearDown in the order of creation, after the controller is off the fixture's
    // animator.
    std::vector<Object*> m_Assets;
    Transform* m_Root = nullptr;
    Transform* m_Arm = nullptr;
    // Null until AddAnimator is called; TearDown checks for that.
    Animator* m_Animator = nullptr;
};

// A parameter that a clip curve drives takes the curve's value while that
// clip plays, and the controller's own default value while clips without
// the curve play.
TEST_F(AnimatorTest, CurveDrivenParametersFallBackToTheControllersDefaults)
{
    AnimatorController* controller = MakeController(); // "Speed" defaults to 0.5
    AnimationClip* driving = TurnClip(1.0f, 1.0f);
    ClipBuilder builder;
    // Four rotation curves as in TurnClip(1, 1), then a fifth that holds 0.25. The fifth is
    // constant, so the check does not depend on Wave's exact time.
    builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    builder.AddStreamedCurve({{0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}});
    builder.AddStreamedCurve({{0.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}});
    builder.AddStreamedCurve({{0.0f, 0.25f, 0.0f, 0.0f}, {1.0f, 0.25f, 0.0f, 0.0f}});
    builder.SetTimeRange(0.0f, 1.0f);
    driving->GetOrCreateMuscleClip(64) = *builder.Build(driving->GetAllocator());
    // Added behind the rotation's binding, which TurnClip made, to match the fifth curve.
    driving->GetBindingConstant().genericBindings.push_back(
        CurveBindingCache::Get()->MakeGenericBinding("", ClassID(Animator::kClassID), 0, "Speed", false));
    // Done before the controller is set, since the bindings are made from the clips when the
    // animator binds.
    controller->GetAnimationClips()[1] = PPtr<AnimationClip>(driving); // "Wave" drives "Speed"

    Animator& animator = AddAnimator();
    animator.SetController(controller);
    ASSERT_TRUE(animator.IsBound());
    const auto speed = [&] {
        // Starts at a value that neither the default nor the curve has, so a read that fails to
        // store anything shows.
        float value = -1.0f;
        EXPECT_EQ(kParameterSucceeded, animator.GetControllerPlayable()->GetFloat(Crc("Speed"), value));
        return value;
    };
    // Refused even though Idle, which has no such curve, is the state about to play: one clip of
    // the controller driving the parameter is enough.
    ASSERT_EQ(kParameterIsControlledByCurve, animator.GetControllerPlayable()->SetFloat(Crc("Speed"), 1.0f));
    Frame(0.25);
    EXPECT_FLOAT_EQ(0.5f, speed()) << "Idle has no curve for it";
    // Duration 0 makes this a jump and not a fade.
    animator.GotoState(-1, Crc("Wave"), kNegativeInfinity, 0.0f, 0.0f);
    // The jump lands in this frame and the curve is applied in the same one.
    Frame(0.25);
    EXPECT_FLOAT_EQ(0.25f, speed()) << "Wave's curve";
    // Leaving Wave brings back the default 0.5; the last curve value does not stick.
    animator.GotoState(-1, Crc("Idle"), kNegativeInfinity, 0.0f, 0.0f);
    Frame(0.25);
    EXPECT_FLOAT_EQ(0.5f, speed()) << "back in Idle";
}

TEST_F(AnimatorTest, PlaysTheDefaultStateAndCrossFadesToARequestedOne)
{
    Animator& animator = AddAnimator();
    animator.SetController(MakeController());
    ASSERT_TRUE(animator.IsBound());

    // Two steps of 0.25 s put Idle at 0.5 s of its 2 s clip, which is z 0.125 before normalising.
    Frame(0.25);
    Frame(0.25);
    ExpectRotation(ArmRotationAt(0.5f, 2.0f, 0.5f), m_Arm->GetLocalRotation(), "Idle at 0.5 s");
    EXPECT_EQ(Quaternionf(0, 0, 0, 1).w, m_Root->GetLocalRotation().w) << "the root is not animated";

    // Nothing moves at the call; a jump lands at the next state-machine stage.
    animator.GotoState(-1, Crc("Wave"), kNegativeInfinity, 0.0f, 0.0f);
    ExpectRotation(ArmRotationAt(0.5f, 2.0f, 0.5f), m_Arm->GetLocalRotation(), "before the next frame");
    Frame(0.25);
    // A reference into the playable's memory. It is used again at the end and stays good because
    // the controller is not changed in between.
    const StateMachineMemoryBlock& machine = *animator.GetControllerPlayable()->GetControllerMemory()->m_StateMachineMemory[0];
    EXPECT_EQ(1u, machine.m_CurrentStateIndex) << "Wave is current";
    // The frame above started Wave at its beginning, so this one brings it to 0.25 s, not to 0.5
    // s.
    Frame(0.25);
    ExpectRotation(ArmRotationAt(1.0f, 1.0f, 0.25f), m_Arm->GetLocalRotation(), "Wave a quarter in");

    // Playing the state it is in changes nothing.
    animator.GotoState(-1, Crc("Wave"), kNegativeInfinity, 0.0f, 0.0f);
    Frame(0.25);
    ExpectRotation(ArmRotationAt(1.0f, 1.0f, 0.5f), m_Arm->GetLocalRotation(), "Wave goes on");

    // A cross-fade back blends the two clips until it completes.
    animator.GotoState(-1, Crc("Idle"), kNegativeInfinity, 0.5f, 0.0f);
    // Two steps of 0.1 s are less than half of the 0.5 fade, so both clips still have weight.
    Frame(0.1);
    Frame(0.1);
    // Without the fade Wave would have reached 0.7 s, z about 0.573; Idle alone is no further than
    // 0.2 s, z about 0.050. A blend has to lie strictly between them.
    const float z = m_Arm->GetLocalRotation().z;
    EXPECT_LT(z, ArmRotationAt(1.0f, 1.0f, 0.7f).z) << "blended toward Idle's start";
    EXPECT_GT(z, ArmRotationAt(0.5f, 2.0f, 0.2f).z) << "Wave still weighs in";
    // Another second, twice the length of the fade, so it is over however the steps fall.
    for (int i = 0; i < 10; ++i)
        Frame(0.1);
    EXPECT_EQ(0u, machine.m_CurrentStateIndex) << "the cross-fade completed into Idle";
}

TEST_F(AnimatorTest, ParameterAndStateFailuresGiveCodesAndWarningsNamingTheAnimator)
{
    Animator& animator = AddAnimator();
    {
        LogCapture log;
        // Without a controller the calls are harmless: the setter answers with a code of its own,
        // and GotoState does nothing and stays quiet.
        EXPECT_EQ(kAnimatorHasNoControllerPlayable, animator.SetTrigger(Crc("Go")));
        animator.GotoState(-1, Crc("Wave"), 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(0u, log.GetCount()) << "no controller: nothing logged";
    }
    // Two layers, so that layer 3 further down is out of range for a controller that has more than
    // one.
    animator.SetController(MakeController(true));

    // One parameter name with the code that SetTrigger returns for it and the warning that the
    // code leads to.
    struct Case
    {
        const char* name;
        int32_t expected;
        const char* message; // null: nothing logged
    };
    const Case cases[] = {
        {"Go", kParameterSucceeded, nullptr},
        {"Speed", kParameterMismatchType, "Parameter type 'Speed' does not match."},
        {"Missing", kParameterDoesNotExist, "Parameter 'Missing' does not exist."},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case, so the counts start from zero.
        LogCapture log;
        const int32_t result = animator.SetTrigger(Crc(c.name));
        EXPECT_EQ(c.expected, result) << c.name;
        // SetTrigger only returns the code. The warning is logged by this second call, which is
        // given the name because the setter saw just the hash.
        if (result != kParameterSucceeded)
            animator.ReportParameterError(result, c.name);
        if (c.message == nullptr)
        {
            EXPECT_EQ(0u, log.GetCount()) << c.name;
            continue;
        }
        const auto entries = log.GetEntries();
        ASSERT_EQ(1u, entries.size()) << c.name;
        EXPECT_EQ(c.message, entries[0].message);
        // The warning carries the animator's id, which ties the message to the object it is about.
        EXPECT_EQ(animator.GetInstanceID(), entries[0].instanceID);
        EXPECT_EQ(kLogTypeWarning, entries[0].logType);
    }

    LogCapture log;
    // Unlike the setter, GotoState logs by itself when a controller is there.
    animator.GotoState(3, Crc("Wave"), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(1u, log.CountContaining("Invalid Layer Index '3'"));
}

TEST_F(AnimatorTest, UpdateModesPickTheStagesAndTheClock)
{
    struct Case
    {
        int32_t mode;
        uint32_t stateMachineStage;
        uint32_t poseStage;
        uint32_t timeMode;
    };
    // Physics differs from normal in the stages alone, unscaled time in the clock alone.
    const Case cases[] = {
        {Animator::kUpdateNormal, 3, 4, kDirectorTimeScaledToo},
        {Animator::kUpdatePhysics, 0, 1, kDirectorTimeScaledToo},
        {Animator::kUpdateUnscaledTime, 3, 4, kDirectorTimeUnscaled},
    };
    Animator& animator = AddAnimator();
    for (const Case& c : cases)
    {
        animator.SetUpdateMode(c.mode);
        // Collected afresh for each mode. The state machine pass comes before the pose pass, which
        // reads the states that the first one stepped. No controller is needed for this.
        StageCallbackRequests requests;
        animator.CollectStageCallbacks(requests);
        ASSERT_EQ(2u, requests.size());
        EXPECT_EQ(&Animator::StateMachinePass, requests[0].callback);
        EXPECT_EQ(c.stateMachineStage, requests[0].stage) << c.mode;
        EXPECT_EQ(&Animator::PosePass, requests[1].callback);
        EXPECT_EQ(c.poseStage, requests[1].stage) << c.mode;
        EXPECT_EQ(c.timeMode, animator.GetTimeUpdateMode()) << c.mode;
    }
}

TEST_F(AnimatorTest, EachUpdateModeAdvancesOnItsOwnClock)
{
    struct Case
    {
        int32_t mode;
        bool fixedStep;
        float timeScale;
        float expectedTime; // of "Idle" after one 0.25 s step
    };
    // With time scale 0 the normal mode stays at the start of the clip, where the arm's rotation
    // is the identity, while unscaled time still moves on by the full 0.25 s.
    const Case cases[] = {
        {Animator::kUpdateNormal, false, 1.0f, 0.25f},
        {Animator::kUpdateNormal, false, 0.0f, 0.0f},
        {Animator::kUpdateUnscaledTime, false, 0.0f, 0.25f},
        {Animator::kUpdatePhysics, true, 1.0f, 0.25f},
    };
    Animator& animator = AddAnimator();
    AnimatorController* controller = MakeController();
    for (const Case& c : cases)
    {
        // Taking the controller off and setting it again starts Idle from 0 in every round, and
        // the arm is turned back by hand so that a step that writes nothing cannot pass on the
        // previous round's pose.
        animator.SetController(nullptr);
        m_Arm->SetLocalRotation(Quaternionf(0, 0, 0, 1));
        animator.SetUpdateMode(c.mode);
        animator.SetController(controller);
        if (c.fixedStep)
        {
            // The fixed clock belongs to stages 0 and 1, the frame clock to stages 3 and 4. Each
            // branch advances its own clock and runs its two stages in order, state machines
            // first.
            m_Director->AdvanceFixedTime(0.25, c.timeScale);
            m_Director->RunStage(0);
            m_Director->RunStage(1);
        }
        else
        {
            // The first delta is scaled, the second is real time: at scale 0 they are 0 and 0.25.
            m_Director->AdvanceFrameTime(0.25 * c.timeScale, 0.25, c.timeScale);
            m_Director->RunStage(3);
            m_Director->RunStage(4);
        }
        ExpectRotation(ArmRotationAt(0.5f, 2.0f, c.expectedTime), m_Arm->GetLocalRotation(),
                       (std::string("mode ") + std::to_string(c.mode) + " time scale " + std::to_string(c.timeScale)).c_str());
    }
}

TEST_F(AnimatorTest, RootMotionAndIKReachTheGameObjectsHandlers)
{
    // Describes one rig and what its components should hear, in order. An empty list means that no
    // message at all is expected.
    struct Case
    {
        const char* what;
        std::vector<const char*> components;
        bool applyRootMotion;
        bool secondLayerIK;
        std::vector<std::string> heard; // over one frame
    };
    // A listener hears the move even with root motion off, as the last case shows, and it keeps
    // the rigid body from hearing "builtin", as the first one shows. IK passes follow the move,
    // one for each layer that has IK.
    const Case cases[] = {
        // A move handler takes the motion: no built-in root motion.
        {"move handler", {"Listener", "Rigidbody"}, true, false, {"move in", "ik 0 in"}},
        {"built-in motion", {"Rigidbody"}, true, true, {"builtin"}},
        {"no root motion", {"Rigidbody"}, false, true, {}},
        {"both layers with IK", {"Listener"}, false, true, {"move in", "ik 0 in", "ik 1 in"}},
    };
    for (const Case& c : cases)
    {
        Transform* root = MakeTransform(c.what);
        Transform* arm = MakeTransform("Arm", root);
        // Each case has a rig of its own. The components go on before the animator, which is then
        // added below the same root as "Arm".
        Animator* animator = AddListenedAnimator(*root, c.components, c.applyRootMotion);
        animator->SetController(MakeController(true, c.secondLayerIK));
        Frame(0.25);
        // The first frame is dropped, so the list holds the messages of one frame in the middle of
        // playing.
        Heard().clear();
        Frame(0.25);
        EXPECT_EQ(c.heard, Heard()) << c.what;
        // Both flags must be down again once the passes are over, also when no handler was called.
        EXPECT_FALSE(animator->IsInRootMotion() || animator->IsInIKPass()) << c.what;
        // Whatever the handlers are told, the pose is the same: two steps of 0.25 s.
        ExpectRotation(ArmRotationAt(0.5f, 2.0f, 0.5f), arm->GetLocalRotation(), c.what);
        // TearDown does not know this animator, so its controller has to come off here, before the
        // controller is destroyed.
        animator->SetController(nullptr);
        Heard().clear();
    }

    // An IK handler that gives another animator a controller with an IK
    // layer further on: that layer's pass reaches it in the same frame.
    {
        Transform* first = MakeTransform("First");
        MakeTransform("Arm", first);
        Transform* second = MakeTransform("Second");
        MakeTransform("Arm", second);
        Animator* firstAnimator = AddListenedAnimator(*first, {"Listener"}, false);
        Animator* secondAnimator = AddListenedAnimator(*second, {"Listener"}, false);
        // Neither controller has IK on the second layer at first, so an "ik 1" can come only from
        // the swap made by the handler.
        firstAnimator->SetController(MakeController(true, false));
        secondAnimator->SetController(MakeController(true, false));
        Frame(0.25);
        Heard().clear();
        AnimatorController* withSecondIK = MakeController(true, true);
        // The comparison makes the swap happen once; later calls for layer 0 find the new
        // controller and leave it.
        g_OnIK = [&](int layer) {
            if (layer == 0 && secondAnimator->GetRuntimeAnimatorController() != withSecondIK)
                secondAnimator->SetController(withSecondIK);
        };
        Frame(0.25);
        // The hook captures locals of this block by reference and must be gone before the block
        // ends.
        g_OnIK = nullptr;
        // Cut down to "ik" and the layer. The suffix tells the flag of g_HeardAnimator, which is
        // the second animator, so it says nothing about the first one's passes.
        std::vector<std::string> passes; // the IK layers heard, in order
        for (const std::string& heard : Heard())
            if (heard.rfind("ik ", 0) == 0)
                passes.push_back(heard.substr(0, 4));
        // Passes go layer by layer over all animators: layer 0 for the first, whose handler makes
        // the swap, layer 0 for the second, then layer 1 for the second alone. A list of IK layers
        // drawn up before the handlers ran would miss the last one.
        const std::vector<std::string> expected = {"ik 0", "ik 0", "ik 1"};
        EXPECT_EQ(expected, passes) << "a layer's IK pass reads the controllers as the handlers left them";
        firstAnimator->SetController(nullptr);
        secondAnimator->SetController(nullptr);
        Heard().clear();
    }

    // The same when the earlier animator's pass reached no handler: the later
    // one's handler gives it a listener and an IK layer further on.
    {
        Transform* quiet = MakeTransform("Quiet");
        MakeTransform("Arm", quiet);
        Transform* heard = MakeTransform("Heard");
        MakeTransform("Arm", heard);
        // Added without a listener, so its pass for layer 0 reaches nobody. It is also created
        // ahead of the other, so that pass is already over when the handler acts.
        AddComponentsByName(&quiet->GetGameObject(), "Animator", nullptr);
        auto* quietAnimator = static_cast<Animator*>(quiet->GetGameObject().FindComponentExactClassID(Animator::kClassID));
        Animator* heardAnimator = AddListenedAnimator(*heard, {"Listener"}, false);
        quietAnimator->SetController(MakeController(true, false));
        heardAnimator->SetController(MakeController(true, false));
        Frame(0.25);
        Heard().clear();
        AnimatorController* withSecondIK = MakeController(true, true);
        g_OnIK = [&](int layer) {
            // Acts in the first layer's pass and not again, so one listener is added and one swap
            // made.
            if (layer != 0 || quietAnimator->GetRuntimeAnimatorController() == withSecondIK)
                return;
            AddComponentsByName(&quiet->GetGameObject(), "Listener", nullptr);
            quietAnimator->SetController(withSecondIK);
        };
        Frame(0.25);
        g_OnIK = nullptr;
        std::vector<std::string> passes;
        for (const std::string& text : Heard())
            if (text.rfind("ik ", 0) == 0)
                passes.push_back(text.substr(0, 4));
        // "ik 0" comes from the listened animator and "ik 1" from the quiet one, which by then has
        // a listener and an IK layer.
        const std::vector<std::string> expected = {"ik 0", "ik 1"};
        EXPECT_EQ(expected, passes) << "a pass that reached no handler leaves the later layers read live";
        quietAnimator->SetController(nullptr);
        heardAnimator->SetController(nullptr);
        Heard().clear();
    }

    // Built-in root motion places the root where the motion leaves it: a
    // move made between frames carries over instead of being undone.
    Animator& animator = AddAnimator();
    // These clips have no motion curves, so each step's motion is zero. Zero added to where the
    // root stands now keeps x at 5; zero added to a remembered place would bring it back to the
    // origin.
    animator.SetApplyRootMotion(true);
    animator.SetController(MakeController());
    Frame(0.25);
    m_Root->SetPosition(Vector3f(5.0f, 0.0f, 0.0f));
    Frame(0.25);
    EXPECT_EQ(Vector3f(5.0f, 0.0f, 0.0f), m_Root->GetPosition());
}

TEST_F(AnimatorTest, MotionCurvesMoveTheRootByTheStepsDeltaAcrossLoopWraps)
{
    AnimatorController* controller = MakeController();
    // Clip 0, so the default state plays it and nothing has to be requested. It travels 1 unit in
    // its 1 s loop.
    controller->GetAnimationClips()[0] = PPtr<AnimationClip>(MotionClip(1.0f));
    Animator& animator = AddAnimator();
    animator.SetApplyRootMotion(true);
    // Turned a quarter about y: the clip's +x is the world's -z.
    const Quaternionf quarter = Normalize(Quaternionf(0.0f, 0.70710678f, 0.0f, 0.70710678f));
    m_Root->SetPositionAndRotation(Vector3f(1.0f, 0.0f, 0.0f), quarter);
    animator.SetController(controller);

    // A first evaluation at time 0, so that step 1 is a full step from 0 to 0.3 and not the first
    // frame after binding.
    Frame(0.0);
    Vector3f expected(1.0f, 0.0f, 0.0f);
    // Steps of 0.3 s through the 1 s loop: the fourth step runs 0.9 -> 1.2.
    for (int step = 1; step <= 6; ++step)
    {
        Frame(0.3);
        // In the fourth step the curve goes from 0.9 to 0.2, a plain difference of -0.7. The delta
        // has to be pieced together across the wrap, 0.1 to the end and 0.2 from the start, which
        // is 0.3 again.
        const Vector3f delta = animator.GetDeltaPosition();
        EXPECT_NEAR(0.0f, delta.x, 1e-4f) << "step " << step;
        EXPECT_NEAR(0.0f, delta.y, 1e-4f) << "step " << step;
        EXPECT_NEAR(-0.3f, delta.z, 1e-4f) << "step " << step << ": one step forward, no jump back";
        // The delta over the step's time: -0.3 in 0.3 s.
        EXPECT_NEAR(-1.0f, animator.GetVelocity().z, 1e-3f) << "step " << step;
        // Sums up the expected place step by step, so an error in any one step shows in all the
        // later ones.
        expected += Vector3f(0.0f, 0.0f, -0.3f);
        const Vector3f position = m_Root->GetPosition();
        EXPECT_NEAR(expected.x, position.x, 1e-4f) << "step " << step;
        EXPECT_NEAR(expected.z, position.z, 1e-4f) << "step " << step;
        ExpectRotation(quarter, m_Root->GetRotation(), "the clip does not turn the root");
    }
    // The pose goes on with the clip.
    ExpectRotation(ArmRotationAt(0.5f, 1.0f, 0.8f), m_Arm->GetLocalRotation(), "Arm at 1.8 s");

    // A step without time moves nothing.
    Frame(0.0);
    // The comparison is exact: a delta left over from the step before would show here.
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), animator.GetDeltaPosition());
    // Still at -1.8 after six steps of 0.3.
    EXPECT_NEAR(expected.z, m_Root->GetPosition().z, 1e-4f);
}

TEST_F(AnimatorTest, RootMotionOfBlendedStatesIsWeighted)
{
    // "Idle" blends a clip at 1 unit a second and one at 3 on "Speed" (0.5).
    auto* controller =
        static_cast<AnimatorController*>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    // Built by hand, because MakeController gives each state a single clip.
    m_Assets.push_back(controller);
    ControllerDescription d;
    d.parameters = {{"Speed", kFloatType, 0.5f}};
    d.layers = {LayerDescription{}};
    StateMachineDescription machine;
    StateDescription idle;
    idle.name = "Idle";
    idle.loop = true;
    BlendNodeDescription root;
    root.parameter = "Speed";
    // The parameter 0.5 lies halfway between the thresholds, so each child weighs one half. The
    // root moves at (1 + 3) / 2 = 2 units a second.
    root.thresholds = {0.0f, 1.0f};
    // Indices into the tree's node list, where slow is 1 and fast is 2; the leaves' own numbers
    // are positions in the clip list.
    root.children = {1, 2};
    BlendNodeDescription slow;
    slow.clip = 0;
    BlendNodeDescription fast;
    fast.clip = 1;
    idle.blendTrees = {{root, slow, fast}};
    machine.states = {idle};
    d.stateMachines = {machine};
    controller->SetControllerConstant(BuildControllerConstant(d, controller->GetAllocator()), 0);
    controller->GetAnimationClips().push_back(PPtr<AnimationClip>(MotionClip(1.0f)));
    controller->GetAnimationClips().push_back(PPtr<AnimationClip>(MotionClip(3.0f)));

    Animator& animator = AddAnimator();
    animator.SetApplyRootMotion(true);
    animator.SetController(controller);
    // Evaluates once at time 0, so that the four steps below are whole ones.
    Frame(0.0);
    for (int step = 1; step <= 4; ++step)
    {
        Frame(0.25);
        EXPECT_NEAR(0.5f, animator.GetDeltaPosition().x, 1e-4f) << "step " << step << ": half of each clip's 0.25 and 0.75";
    }
    // Four steps of 0.5: the deltas have really been applied to the root, not just reported.
    EXPECT_NEAR(2.0f, m_Root->GetPosition().x, 1e-4f);
}

TEST_F(AnimatorTest, TheRootMotionGoesToAMoveHandlerTheRigidBodyOrTheTransform)
{
    // A rig's components and who ends up applying its motion. When nobody takes the motion and it
    // is switched on, the transform is moved.
    struct Case
    {
        const char* what;
        std::vector<const char*> components;
        bool applyRootMotion;
        float rootMoves;            // along x over one 0.25 s step
        bool rigidBodyTold;
    };
    const Case cases[] = {
        {"built in", {}, true, 0.25f, false},
        {"off", {}, false, 0.0f, false},
        // A move handler takes the motion: the built-in move does not run.
        {"move handler", {"Listener", "Rigidbody"}, true, 0.0f, false},
        // The rigid body applies it (the stand-in only takes note).
        {"rigid body", {"Rigidbody"}, true, 0.0f, true},
    };
    // One controller serves all the rigs in turn; each animator lets go of it at the end of its
    // case.
    AnimatorController* controller = MakeController();
    controller->GetAnimationClips()[0] = PPtr<AnimationClip>(MotionClip(1.0f));
    for (const Case& c : cases)
    {
        Transform* root = MakeTransform(c.what);
        MakeTransform("Arm", root);
        Animator* animator = AddListenedAnimator(*root, c.components, c.applyRootMotion);
        animator->SetController(controller);
        // A first frame to get going. The place is noted after it, so what is compared is the
        // movement of the second frame alone.
        Frame(0.25);
        const float before = root->GetPosition().x;
        // Cleared last, so a motion noted in the first frame cannot pass for one of the second.
        g_HeardMotion = RootMotionData();
        Frame(0.25);
        EXPECT_NEAR(0.25f, animator->GetDeltaPosition().x, 1e-4f) << c.what << ": the delta is computed either way";
        // A difference of places, so whatever the first frame did to the root drops out.
        EXPECT_NEAR(c.rootMoves, root->GetPosition().x - before, 1e-4f) << c.what;
        EXPECT_NEAR(c.rigidBodyTold ? 0.25f : 0.0f, g_HeardMotion.deltaPosition.x, 1e-4f) << c.what;
        if (c.rigidBodyTold)
        {
            EXPECT_EQ(1.0f, g_HeardMotion.gravityWeight) << c.what << ": no gravity binding, no avatar";
        }
        animator->SetController(nullptr);
    }
}

TEST_F(AnimatorTest, WithoutAHierarchyTheSkeletonPosePlacesTheExposedTransforms)
{
    // A generic avatar: the root, "Arm" (default pose: up one, scaled 2) and
    // "Arm/Hand"; only the root's direct children are exposed.
    Transform* hand = MakeTransform("Hand", m_Arm);
    // Ids are hashes of the path below the root, with 0 for the root itself. They run parallel to
    // the nodes and to the pose entries: index 1 is "Arm" and 2 is "Arm/Hand".
    std::vector<uint32_t> ids = {0u, Crc("Arm"), Crc("Arm/Hand")};
    std::vector<SkeletonNode> nodes(3);
    // Parents come before their children, and -1 marks the root.
    nodes[0].m_ParentId = -1;
    nodes[1].m_ParentId = 0;
    nodes[2].m_ParentId = 1;
    Skeleton skeleton;
    skeleton.m_Count = 3;
    skeleton.m_Node = nodes.data();
    skeleton.m_ID = ids.data();
    std::vector<xform> poseEntries(3);
    // Entries are relative to the parent, so Arm's scale of 2 also stretches the way to Hand.
    poseEntries[1].t = MakeFloat4(0.0f, 1.0f, 0.0f, 0.0f);
    poseEntries[1].s = MakeFloat4(2.0f, 2.0f, 2.0f, 1.0f);
    poseEntries[2].t = MakeFloat4(0.0f, 3.0f, 0.0f, 0.0f);
    SkeletonPose defaultPose;
    defaultPose.m_Count = 3;
    defaultPose.m_X = poseEntries.data();
    // The avatar constant is made from this allocator and must be given back to the same one at
    // the end.
    memory::KinetraAllocator allocator(kMemAnimation);
    AvatarConstant* avatar = CreateAvatarConstant(&skeleton, nullptr, &defaultPose, nullptr, nullptr, -1, xform(), allocator);

    Animator& animator = AddAnimator();
    // Set together with the avatar before the controller comes, so the animator binds to the
    // skeleton's nodes and not to the transforms.
    animator.SetHasTransformHierarchy(false);
    animator.SetAvatarConstant(avatar);
    const Quaternionf quarter = Normalize(Quaternionf(0.0f, 0.70710678f, 0.0f, 0.70710678f));
    m_Root->SetPositionAndRotation(Vector3f(5.0f, 0.0f, 0.0f), quarter);
    animator.SetController(MakeController());
    ASSERT_TRUE(animator.IsBound());
    // Moves the arm off its pose after binding, so that the position found later must have been
    // written by the animator.
    m_Arm->SetLocalPosition(Vector3f(7.0f, 7.0f, 7.0f));

    // Before any pose is written the skin pose is the default one, in the avatar's space.
    SkeletonMatrixPose* temporary = nullptr;
    // The animator has no written pose yet and may hand out a temporary one. That is why the call
    // is followed by a release, and why the pointer must not be used after it.
    const SkeletonMatrixPose* pose = animator.GetSkinPose(temporary);
    ASSERT_NE(nullptr, pose);
    ASSERT_EQ(3u, pose->m_Count);
    // Arm stands at 1 and Hand 3 further up, doubled by Arm's scale: 1 + 2 * 3 = 7. The root's
    // place at x 5 is not in it.
    EXPECT_NEAR(7.0f, pose->m_X[2].m3.y, 1e-5f) << "Hand three up from Arm, scaled by its 2";
    animator.ReleaseSkinPose(temporary);

    Frame(0.25);
    Frame(0.25);
    // Two steps of 0.25 s into Idle, the same pose as with a hierarchy.
    ExpectRotation(ArmRotationAt(0.5f, 2.0f, 0.5f), m_Arm->GetLocalRotation(), "Arm from the skeleton pose");
    const Vector3f armPosition = m_Arm->GetLocalPosition();
    EXPECT_NEAR(0.0f, armPosition.x, 1e-5f);
    EXPECT_NEAR(1.0f, armPosition.y, 1e-5f) << "the default pose where no curve animates";
    EXPECT_NEAR(0.0f, armPosition.z, 1e-5f);
    // Position and scale are treated differently: the default position is written to an exposed
    // transform, but the default pose's scale of 2 does not reach it.
    EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), m_Arm->GetLocalScale()) << "a scale no curve animates is not written";
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), hand->GetLocalPosition()) << "not a child of the root: not exposed";
    EXPECT_NEAR(5.0f, m_Arm->GetPosition().x, 1e-5f) << "placed below the root, wherever it is";

    // Now the written pose: world matrices from the root's place.
    pose = animator.GetSkinPose(temporary);
    EXPECT_EQ(nullptr, temporary) << "the animator's own pose";
    ASSERT_NE(nullptr, pose);
    // The root stands at (5, 0, 0), turned about y, which leaves Arm's offset of one up as it is:
    // (5, 1, 0). The root's place is included now, unlike in the pose before.
    EXPECT_NEAR(5.0f, pose->m_X[1].m3.x, 1e-5f);
    EXPECT_NEAR(1.0f, pose->m_X[1].m3.y, 1e-5f);

    // A skinned mesh below binds its bones to the skeleton's nodes through the module's interface.
    InstallAnimationModule();
    IMeshAnimation* module = GetIAnimation();
    ASSERT_NE(nullptr, module);
    // In the mesh's order, which is the reverse of the skeleton's, so the indices must be looked
    // up by hash and come out as 2 and 1.
    const uint32_t bones[] = {Crc("Arm/Hand"), Crc("Arm")};
    uint16_t indices[2] = {};
    EXPECT_TRUE(module->BindSkeletonIndices(animator, bones, 2, indices));
    EXPECT_EQ(2, indices[0]);
    EXPECT_EQ(1, indices[1]);
    {
        LogCapture log;
        // One known bone does not help: a single hash without a node fails the whole call, with
        // one warning.
        const uint32_t unknown[] = {Crc("Arm"), Crc("Leg")};
        EXPECT_FALSE(module->BindSkeletonIndices(animator, unknown, 2, indices));
        EXPECT_EQ(1u, log.CountContaining("The input bones do not match the skeleton of the Avatar(NULL)"));
    }
    animator.SetHasTransformHierarchy(true);
    // Nothing is bound in this mode, although the avatar and both bones are still there.
    EXPECT_FALSE(module->BindSkeletonIndices(animator, bones, 2, indices)) << "with a hierarchy the bones are the transforms";
    animator.SetHasTransformHierarchy(false);
    // Any component may be passed in, so the module has to check what it is given before it treats
    // it as an animator.
    EXPECT_FALSE(module->BindSkeletonIndices(*m_Root, bones, 2, indices)) << "not an animator";
    UninstallAnimationModule();
    CurveBindingCache::Create(); // the fixture's, which the module's clean-up freed

    // The order matters: the controller's bindings refer to the avatar, so they go first, then the
    // animator's pointer to it, and the memory last.
    animator.SetController(nullptr);
    animator.SetAvatarConstant(nullptr);
    DestroyAvatarConstant(avatar, allocator);
}

TEST_F(AnimatorTest, CullingFollowsTheRenderersBelowTheAnimator)
{
    // Static, because the service callbacks below are lambdas without captures and can reach it
    // only that way. It is what an immediate update takes as the frame's length.
    static double s_FrameDelta = 0.0;
    AnimationTimeServices services;
    services.currentTime = [] { return Now(); };
    services.frameDeltaTime = [] { return s_FrameDelta; };
    SetAnimationTimeServices(services);

    Animator& animator = AddAnimator();
    AnimatorController* controller = MakeController();
    // No renderer below: invisible unless culling is off.
    for (int32_t mode : {Animator::kCullAlwaysAnimate, Animator::kCullUpdateTransforms, Animator::kCullCompletely})
    {
        // Invisible means that no watched renderer shows. With none at all that holds from the
        // start, unless the mode ignores visibility.
        animator.SetCullingMode(mode);
        EXPECT_EQ(mode == Animator::kCullAlwaysAnimate, animator.IsVisible()) << "culling " << mode;
    }

    // Times are seconds of Idle. The sum of the two is where the pose must stand right after the
    // renderer shows.
    struct Case
    {
        int32_t mode;
        float stateTimeWhileHidden; // of Idle after the hidden frames
        float catchUp;              // what the immediate update adds
    };
    const Case cases[] = {
        // The state machines go on, the transforms stay; showing writes the last evaluation.
        {Animator::kCullUpdateTransforms, 0.5f, 0.0f},
        // Only the first evaluation runs; showing steps with the frame's delta.
        {Animator::kCullCompletely, 0.25f, 0.1f},
    };
    // A renderer on the arm, not in the renderer scene: it shows nothing.
    AddComponentsByName(&m_Arm->GetGameObject(), "MeshRenderer", nullptr);
    auto* renderer = static_cast<MeshRenderer*>(m_Arm->GetGameObject().FindComponentExactClassID(kClassMeshRenderer));
    ASSERT_NE(nullptr, renderer);
    for (const Case& c : cases)
    {
        // Starts over for each mode: Idle from 0 and the arm unturned, so that a pose left by the
        // previous case cannot be taken for a new one.
        animator.SetController(nullptr);
        m_Arm->SetLocalRotation(Quaternionf(0, 0, 0, 1));
        animator.SetCullingMode(c.mode);
        // Choosing a culling mode makes the animator look for renderers below it, and it finds the
        // one added to the arm.
        EXPECT_EQ(1u, animator.GetWatchedRendererCount()) << c.mode;
        EXPECT_FALSE(animator.IsVisible()) << c.mode;
        animator.SetController(controller);
        Frame(0.25);
        Frame(0.25);
        const std::string what = "culling " + std::to_string(c.mode);
        ExpectRotation(Quaternionf(0, 0, 0, 1), m_Arm->GetLocalRotation(), (what + ": transforms stay").c_str());
        const StateMachineMemoryBlock& machine = *animator.GetControllerPlayable()->GetControllerMemory()->m_StateMachineMemory[0];
        // The stored time is a fraction of the clip, which is 2 s long: 0.5 s is stored as 0.25,
        // and 0.25 s as 0.125.
        EXPECT_NEAR(c.stateTimeWhileHidden * 0.5f, machine.m_CurrentStatePreviousTime, 1e-4f) << what << ": Idle's time";

        // Becoming visible in a frame of 0.1 s catches up at once.
        s_FrameDelta = 0.1;
        // The update happens inside this call and not in the next frame, so the frame delta has to
        // be set before it.
        renderer->RendererBecameVisible();
        EXPECT_TRUE(animator.IsVisible()) << what;
        // Updating transforms gives 0.5 + 0, the state having run on while hidden. Culling
        // completely gives 0.25 + 0.1 = 0.35 s, where z is 0.0875 before normalising.
        ExpectRotation(ArmRotationAt(0.5f, 2.0f, c.stateTimeWhileHidden + c.catchUp), m_Arm->GetLocalRotation(),
                       (what + ": the immediate update").c_str());
        // Back to zero, so the next case starts with no pending frame length.
        s_FrameDelta = 0.0;

        // Hidden again once no watched renderer shows.
        renderer->RendererBecameInvisible();
        EXPECT_FALSE(animator.IsVisible()) << what;
    }
    // A destroyed renderer is forgotten.
    renderer->RendererBecameVisible();
    // Destroyed while it shows. The animator has to drop it from its list and from the count of
    // visible ones alike, or it would stay visible with nothing left to watch.
    DestroySingleObject(renderer);
    EXPECT_EQ(0u, animator.GetWatchedRendererCount());
    EXPECT_FALSE(animator.IsVisible());
}

namespace
{
// An animator's stored fields of an older version, with or without the
// physics flag that update mode 1 replaced.
struct OldAnimator
{
    static const char* GetTypeString() { return "Animator"; }
    // A member and not a constant, so one struct can write data of several versions. The tree and
    // the bytes are both made through Transfer and always agree about it.
    int version = 2;
    // Whether the flag is in the data at all. That is different from the flag being stored as
    // false, and the test has cases for both.
    bool withAnimatePhysics = true;
    PPtr<Object> m_GameObject;
    uint8_t m_Enabled = 1;
    PPtr<Object> m_Avatar;
    PPtr<Object> m_Controller;
    int32_t m_CullingMode = 1;
    // Stored as 2, unscaled time, so a mode taken over from the data can be told from the normal
    // and physics modes that the conversion chooses.
    int32_t m_UpdateMode = 2;
    bool m_ApplyRootMotion = true;
    bool m_LinearVelocityBlending = false;
    bool m_AnimatePhysics = false;
    bool m_HasTransformHierarchy = true;
    bool m_AllowConstantClipSamplingOptimization = true;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        TRANSFER(m_GameObject);
        TRANSFER(m_Enabled);
        // The enabled byte is followed by three pad bytes before the first reference.
        transfer.Align();
        TRANSFER(m_Avatar);
        TRANSFER(m_Controller);
        TRANSFER(m_CullingMode);
        TRANSFER(m_UpdateMode);
        TRANSFER(m_ApplyRootMotion);
        TRANSFER(m_LinearVelocityBlending);
        // Leaving the field out changes the tree too, so the reader finds no such name. The align
        // below pads three bytes with one or two bytes with two, and the fields behind it begin at
        // the same place.
        if (withAnimatePhysics)
            TRANSFER(m_AnimatePhysics);
        transfer.Align();
        TRANSFER(m_HasTransformHierarchy);
        TRANSFER(m_AllowConstantClipSamplingOptimization);
        transfer.Align();
    }
};
}

TEST_F(AnimatorTest, OlderStoredPhysicsFlagsBecomeTheUpdateMode)
{
    // Stored data in the form of a version, the flag's presence and its value, and the mode the
    // animator should end up with.
    struct Case
    {
        int version;
        bool withAnimatePhysics;
        bool animatePhysics;
        int32_t expectedMode;
    };
    // For version 2 the flag decides and the stored mode 2 is ignored. Version 3 works the other
    // way round: its flag is true and the stored mode still stands.
    const Case cases[] = {
        {2, true, true, Animator::kUpdatePhysics},
        {2, true, false, Animator::kUpdateNormal},
        {2, false, false, Animator::kUpdateNormal}, // absent: normal, whatever the stored mode
        {3, true, true, Animator::kUpdateUnscaledTime}, // current data keeps its mode
    };
    for (const Case& c : cases)
    {
        OldAnimator old;
        old.version = c.version;
        old.withAnimatePhysics = c.withAnimatePhysics;
        old.m_AnimatePhysics = c.animatePhysics;
        TypeTree tree;
        // Built after the case's values are set, since the version and the presence of the flag
        // shape the tree.
        BuildTypeTree(old, tree, "Animator");
        auto* animator = static_cast<Animator*>(ProduceObject(Animator::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        ReadObjectBytesSafe(*animator, WriteFields(old), tree, kNoTransferOptions);
        EXPECT_EQ(c.expectedMode, animator->GetUpdateMode()) << "version " << c.version << " flag " << c.animatePhysics;
        // The stored 1 comes through unchanged, so the conversion touches the update mode without
        // disturbing its neighbours.
        EXPECT_EQ(Animator::kCullUpdateTransforms, animator->GetCullingMode()) << "the other fields are read";
        EXPECT_TRUE(animator->GetApplyRootMotion());
        // Not in m_Assets, so it is destroyed here.
        DestroySingleObject(animator);
    }
}

TEST_F(AnimatorTest, DeactivatingReleasesThePropertyBlocksItsBindingsAnimate)
{
    CurveBindingCache& cache = *CurveBindingCache::Get();
    // Has to happen before the binding below is made: the cache can turn "material._Glossiness"
    // into a custom binding only when it knows a handler for it. The handler is registered for the
    // renderer base class and found for a mesh renderer.
    cache.RegisterCustomBinding(ClassID(kClassRenderer), kRendererMaterialPropertyBinding,
                                const_cast<IAnimationBinding*>(&GetRendererMaterialPropertyBinding()));
    AddComponentsByName(&m_Arm->GetGameObject(), "MeshRenderer", nullptr);
    auto* renderer = static_cast<MeshRenderer*>(m_Arm->GetGameObject().FindComponentExactClassID(kClassMeshRenderer));
    ASSERT_NE(nullptr, renderer);

    // A controller whose one clip animates the arm renderer's "_Glossiness".
    auto* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    m_Assets.push_back(clip);
    ClipBuilder builder;
    // One curve that holds 0.25, so the property has the same value at all times.
    builder.AddStreamedCurve({{0.0f, 0.25f, 0.0f, 0.0f}, {1.0f, 0.25f, 0.0f, 0.0f}});
    builder.SetTimeRange(0.0f, 1.0f);
    ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(64);
    muscle = *builder.Build(clip->GetAllocator());
    // The path leads from the animator's object to the arm, and the class picks the renderer on
    // it.
    const GenericBinding glossiness = cache.MakeGenericBinding("Arm", ClassID(kClassMeshRenderer), 0, "material._Glossiness", false);
    ASSERT_EQ(kRendererMaterialPropertyBinding, glossiness.customType);
    clip->GetBindingConstant().genericBindings.push_back(glossiness);
    AnimatorController* controller = MakeController();
    // Takes the place of Idle's clip, so the default state animates the property from the first
    // frame.
    controller->GetAnimationClips()[0] = PPtr<AnimationClip>(clip);

    Animator& animator = AddAnimator();
    animator.SetController(controller);
    // The block does not come with the binding alone; one written pose is enough to have it
    // checked below.
    Frame(0.25);
    const ShaderPropertySheet* sheet = renderer->GetCustomProperties();
    ASSERT_NE(nullptr, sheet) << "the animated property lives in the renderer's block";
    // Just the animated property: nothing else was put into the block.
    EXPECT_EQ(1, sheet->GetPropertyCount());

    m_Root->GetGameObject().Deactivate(kDeactivateGameObject);
    EXPECT_EQ(nullptr, renderer->GetCustomProperties()) << "released with the animator's deactivation";
    m_Root->GetGameObject().Activate();
}

namespace
{
// The masks of the transform-change messages the listener of `name` heard.
std::vector<int> TransformChangesHeardBy(const std::string& name)
{
    std::vector<int> masks;
    // The colon closes the name, so "Arm" does not pick up entries of a listener called "Arm2".
    // What follows it is the mask as a number.
    const std::string prefix = "OnTransformChanged " + name + ":";
    for (const std::string& entry : Journal())
        if (entry.compare(0, prefix.size(), prefix) == 0)
            masks.push_back(std::stoi(entry.substr(prefix.size())));
    return masks;
}
}

TEST_F(AnimatorTest, PoseWritesTellEachMovedTransformOnceAndReachCachesAndLateListeners)
{
    // Idle's clip moves "Arm" along x by 1 a second and turns it like
    // TurnClip(0.5); it turns "Elbow", a leaf nobody listens to, the same way.
    auto* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    m_Assets.push_back(clip);
    ClipBuilder builder;
    // Three position curves, with x rising from 0 to 1, then two sets of four rotation curves: 11
    // in all. The bindings below use them up in this order.
    builder.AddStreamedCurve({{0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}});
    builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    // The first round makes Arm's rotation, the second Elbow's, with the same values.
    for (int turned = 0; turned < 2; ++turned)
    {
        builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
        builder.AddStreamedCurve({{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
        builder.AddStreamedCurve({{0.0f, 0.0f, 0.5f, 0.5f}, {1.0f, 0.5f, 0.5f, 0.5f}});
        builder.AddStreamedCurve({{0.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}});
    }
    builder.SetTimeRange(0.0f, 1.0f);
    ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(64);
    muscle = *builder.Build(clip->GetAllocator());
    GenericBinding binding;
    binding.classID = 4;
    // Attribute 1 takes the three position curves and attribute 2 four rotation curves, so this
    // order has to match the one in which the curves were added.
    for (auto [path, attribute] : {std::pair{"Arm", 1u}, std::pair{"Arm", 2u}, std::pair{"Elbow", 2u}})
    {
        binding.path = Crc(path);
        binding.attribute = attribute;
        clip->GetBindingConstant().genericBindings.push_back(binding);
    }
    AnimatorController* controller = MakeController();
    controller->GetAnimationClips()[0] = PPtr<AnimationClip>(clip);

    // Hand is below the moved arm and has no curves of its own. It can hear of a change only
    // through its parent.
    Transform* hand = MakeTransform("Hand", m_Arm);
    Transform* elbow = MakeTransform("Elbow", m_Root);
    // Elbow is left out here. It stays without a listener until the end of the test.
    for (Transform* heard : {m_Root, m_Arm, hand})
        AddComponentsByName(&heard->GetGameObject(), "Listener", nullptr);
    Animator& animator = AddAnimator();
    g_HeardAnimator = &animator; // the root's listener also hears "OnAnimatorMove"
    animator.SetController(controller);
    // Brings the rig from its rest pose into the clip, so the frame that is checked next is an
    // ordinary step.
    Frame(0.25);

    // A moved transform is told once, with every kind of value that moved;
    // its children hear it; the root, which nothing moved, hears nothing.
    Journal().clear();
    Frame(0.25);
    EXPECT_NEAR(0.5f, m_Arm->GetLocalPosition().x, 1e-5f);
    ExpectRotation(ArmRotationAt(0.5f, 1.0f, 0.5f), m_Arm->GetLocalRotation(), "Arm at 0.5 s");
    const std::vector<int> arm = TransformChangesHeardBy("Arm");
    ASSERT_EQ(1u, arm.size()) << "one message for the position and the rotation";
    // The mask may hold other bits; both kinds must be in this one message.
    EXPECT_EQ(kPositionRotationChanged, arm[0] & kPositionRotationChanged);
    EXPECT_EQ(1u, TransformChangesHeardBy("Hand").size());
    EXPECT_TRUE(TransformChangesHeardBy("Rig").empty());

    // A step without time moves nothing and tells nobody.
    Journal().clear();
    Frame(0.0);
    EXPECT_TRUE(TransformChangesHeardBy("Arm").empty());
    EXPECT_TRUE(TransformChangesHeardBy("Hand").empty());

    // Moved by a script between frames: the next write puts the pose back and tells it.
    m_Arm->SetLocalPosition(Vector3f(3.0f, 0.0f, 0.0f));
    // The journal is cleared after these two calls, since they send change messages of their own
    // that must not be counted.
    m_Arm->SetLocalRotation(Quaternionf(0, 0, 0, 1));
    Journal().clear();
    // The step has no time, so the pose is the same as before. It is written because the transform
    // no longer holds it: the check is made against the transform's values, not against the last
    // pose.
    Frame(0.0);
    EXPECT_NEAR(0.5f, m_Arm->GetLocalPosition().x, 1e-5f);
    ExpectRotation(ArmRotationAt(0.5f, 1.0f, 0.5f), m_Arm->GetLocalRotation(), "Arm put back");
    EXPECT_EQ(1u, TransformChangesHeardBy("Arm").size());

    // The unheard leaf takes its pose with nothing left pending.
    ExpectRotation(ArmRotationAt(0.5f, 1.0f, 0.5f), elbow->GetLocalRotation(), "Elbow at 0.5 s");
    // A change that nobody listens to must not be left waiting, or a listener added later would be
    // told of an old move.
    EXPECT_EQ(0, elbow->GetPendingChangeMask());
    // Once its matrix is cached the write reaches the cache.
    const float cachedBefore = elbow->GetLocalToWorldMatrix().Get(0, 1);
    Frame(0.25);
    const Quaternionf q = elbow->GetLocalRotation();
    ExpectRotation(ArmRotationAt(0.5f, 1.0f, 0.75f), q, "Elbow at 0.75 s");
    // For a turn about z this entry of the matrix is -2wz. At 0.75 s z is 0.375 before
    // normalising, and the entry comes to about -0.658.
    EXPECT_NEAR(-2.0f * q.w * q.z, elbow->GetLocalToWorldMatrix().Get(0, 1), 1e-5f);
    // Makes sure that the value above is a new one, so the cached matrix was refreshed and not
    // just read back.
    EXPECT_NE(cachedBefore, elbow->GetLocalToWorldMatrix().Get(0, 1));
    // A listener added between frames hears the next move.
    AddComponentsByName(&elbow->GetGameObject(), "Listener", nullptr);
    // Cleared after the listener is added, so what is counted comes from the next frame alone.
    Journal().clear();
    Frame(0.25);
    EXPECT_EQ(1u, TransformChangesHeardBy("Elbow").size());
    EXPECT_EQ(0, elbow->GetPendingChangeMask());
}

// With job workers an animator evaluates as soon as its own state machines
// have stepped, while the next ones still step. Each must still evaluate its
// own stepped state once a frame, and only where the pass would: the same
// scene run with and without workers ends in the same poses, and a playing
// rig holds its clip's value at the frame's time.
TEST_F(AnimatorTest, WithWorkersEachAnimatorEvaluatesItsOwnSteppedStateAsWithout)
{
    ASSERT_EQ(nullptr, GetJobQueue()) << "the test makes its own queue";
    // Two controllers with equal content. Swapping one for the other changes no clip, but the
    // state machine starts again.
    AnimatorController* controller = MakeController();
    AnimatorController* swappedIn = MakeController();
    // What is done to a rig. Kinds are dealt out by index modulo kKindCount, so each stands next
    // to different ones while the workers run.
    enum Kind
    {
        kPlays,
        kDisabled,
        kJumps,
        kCulled,
        kSwapped,
        kMoved,
        kFixedSteps, // update mode 1: stages 0 and 1
        kKindCount
    };
    // A frame with one fixed step of the same length first.
    auto frame = [this](double delta) {
        m_Director->AdvanceFixedTime(delta, 1.0f);
        m_Director->RunStage(0);
        m_Director->RunStage(1);
        m_Director->AdvanceFrameTime(delta, delta, 1.0f);
        for (uint32_t stage = 2; stage < kDirectorStageCount; ++stage)
            m_Director->RunStage(stage);
    };
    // Seven kinds three times over, 21 rigs, so that some animators are still stepping while
    // others are evaluated.
    constexpr int kRigs = 3 * kKindCount;
    auto run = [&](bool workers) {
        // The queue is made before the rigs and taken down after they are detached, so no animator
        // is left with work in a queue that is gone.
        if (workers)
            CreateJobQueue("Animator Test Jobs", "Animator Test Worker");
        std::vector<Animator*> animators;
        std::vector<Transform*> arms;
        for (int r = 0; r < kRigs; ++r)
        {
            Transform* root = MakeTransform(("Rig" + std::to_string(r)).c_str());
            arms.push_back(MakeTransform("Arm", root));
            AddComponentsByName(&root->GetGameObject(), "Animator", nullptr);
            auto* animator = static_cast<Animator*>(root->GetGameObject().FindComponentExactClassID(Animator::kClassID));
            // Set before the controller. With no renderer below, the rig is invisible from the
            // first frame.
            if (r % kKindCount == kCulled)
                animator->SetCullingMode(Animator::kCullCompletely); // no renderer: invisible
            if (r % kKindCount == kFixedSteps)
                animator->SetUpdateMode(Animator::kUpdatePhysics);
            animator->SetController(controller);
            // Switched off before a frame has run, so the arm is never posed.
            if (r % kKindCount == kDisabled)
                animator->SetEnabled(false);
            animators.push_back(animator);
        }
        frame(0.25);
        frame(0.25);
        // The changes come between frames, after two frames of plain playing, and each kind then
        // has two more frames to react.
        for (int r = 0; r < kRigs; ++r)
        {
            if (r % kKindCount == kJumps)
                animators[size_t(r)]->GotoState(-1, Crc("Wave"), kNegativeInfinity, 0.0f, 0.0f);
            if (r % kKindCount == kSwapped)
                animators[size_t(r)]->SetController(swappedIn);
            // A turn that the clip never gives. The next pose write has to replace it.
            if (r % kKindCount == kMoved)
                arms[size_t(r)]->SetLocalRotation(Quaternionf(0.6f, 0.0f, 0.0f, 0.8f));
        }
        frame(0.25);
        frame(0.25);
        // Read before the controllers are taken off, as unbinding may change the transforms.
        std::vector<Quaternionf> poses;
        for (Transform* arm : arms)
            poses.push_back(arm->GetLocalRotation());
        // The rigs stay in the scene. Without a controller and disabled they take no part in the
        // second run, which makes rigs of its own.
        for (Animator* animator : animators)
        {
            animator->SetController(nullptr);
            animator->SetEnabled(false);
        }
        if (workers)
            DestroyJobQueue();
        return poses;
    };
    // The run without workers comes first and gives the reference poses; both runs use the same
    // steps and the same changes.
    const std::vector<Quaternionf> without = run(false);
    const std::vector<Quaternionf> with = run(true);
    const char* const names[kKindCount] = {"plays", "disabled", "jumps", "culled", "swapped", "moved", "fixed steps"};
    for (int r = 0; r < kRigs; ++r)
    {
        const std::string what = std::string(names[r % kKindCount]) + " rig " + std::to_string(r);
        ExpectRotation(without[size_t(r)], with[size_t(r)], what.c_str());
        // Four steps of 0.25 s: Idle stands at 1 s. This ties the rigs to the clip, so two runs
        // that were wrong in the same way would still fail.
        if (r % kKindCount == kPlays || r % kKindCount == kFixedSteps)
            ExpectRotation(ArmRotationAt(0.5f, 2.0f, 1.0f), with[size_t(r)], what.c_str());
        // The first frame after the request starts Wave at 0, the second brings it to 0.25 s.
        if (r % kKindCount == kJumps)
            ExpectRotation(ArmRotationAt(1.0f, 1.0f, 0.25f), with[size_t(r)], what.c_str());
        // Neither kind ever writes a pose, so the arm is as it was made.
        if (r % kKindCount == kDisabled || r % kKindCount == kCulled)
            ExpectRotation(Quaternionf(0, 0, 0, 1), with[size_t(r)], what.c_str());
    }
}

// A pose pass run from inside another (an IK handler shows a hidden
// animator's renderer, which updates that animator at once) works on lists
// of its own: the outer pass still writes every animator it took.
TEST_F(AnimatorTest, APosePassInsideAnotherLeavesTheOuterPassWhole)
{
    // Static for the same reason as in the culling test: a callback without captures has to reach
    // it.
    static double s_FrameDelta = 0.0;
    AnimationTimeServices services;
    services.currentTime = [] { return Now(); };
    services.frameDeltaTime = [] { return s_FrameDelta; };
    SetAnimationTimeServices(services);

    std::vector<Transform*> arms;
    std::vector<Animator*> animators;
    // The order of creation puts the hidden rig between the handler's and one more, so a broken
    // outer list would show in the last arm.
    for (const char* name : {"Handler", "Hidden", "After"})
    {
        Transform* root = MakeTransform(name);
        arms.push_back(MakeTransform("Arm", root));
        animators.push_back(AddListenedAnimator(*root, std::string(name) == "Handler" ? std::vector<const char*>{"Listener"}
                                                                                      : std::vector<const char*>{},
                                                false));
    }
    // The helper left this at the last animator; the one with the listener is the one to ask.
    g_HeardAnimator = animators[0];
    // The hidden one watches a renderer that shows nothing until told.
    AddComponentsByName(&arms[1]->GetGameObject(), "MeshRenderer", nullptr);
    auto* renderer = static_cast<MeshRenderer*>(arms[1]->GetGameObject().FindComponentExactClassID(kClassMeshRenderer));
    ASSERT_NE(nullptr, renderer);
    for (Animator* animator : animators)
        animator->SetController(MakeController());
    // In this mode a hidden animator goes on stepping its states and skips the transforms, so it
    // has an evaluation ready when it is shown.
    animators[1]->SetCullingMode(Animator::kCullUpdateTransforms);
    renderer->RendererBecameInvisible();
    ASSERT_FALSE(animators[1]->IsVisible());
    // One frame with the middle rig hidden: its state moves to 0.25 s while its arm stays
    // unturned.
    Frame(0.25);
    bool shown = false;
    // Acts once. The nested update may bring further IK calls, and those must pass through without
    // showing the renderer again.
    g_OnIK = [&](int) {
        if (shown)
            return;
        shown = true;
        s_FrameDelta = 0.1;
        // The pose pass for the hidden animator runs inside this call, while the outer pass is
        // still in its IK step and has written none of its poses for good.
        renderer->RendererBecameVisible();
        s_FrameDelta = 0.0;
    };
    Frame(0.25);
    g_OnIK = nullptr;
    EXPECT_TRUE(shown);
    EXPECT_TRUE(animators[1]->IsVisible());
    ExpectRotation(ArmRotationAt(0.5f, 2.0f, 0.5f), arms[0]->GetLocalRotation(), "the handler's own animator");
    // 0.5 s and not 0.6: the frame delta of 0.1 is not added in this mode, because the state
    // machine has already stepped this frame.
    ExpectRotation(ArmRotationAt(0.5f, 2.0f, 0.5f), arms[1]->GetLocalRotation(), "the one shown, at once");
    ExpectRotation(ArmRotationAt(0.5f, 2.0f, 0.5f), arms[2]->GetLocalRotation(), "the one after it");
    for (Animator* animator : animators)
        animator->SetController(nullptr);
}

// An IK handler that takes the controller from the next animator: the pose
// writes pass over that one (it keeps what the unbinding left) and write the
// ones before and after it.
TEST_F(AnimatorTest, ThePoseWritesSkipAnAnimatorAnIKHandlerUnbound)
{
    std::vector<Transform*> arms;
    std::vector<Animator*> animators;
    // Two rigs follow the unbound one, so the writes have to go on past the gap to the last
    // animator, not merely to the next.
    for (const char* name : {"Handler", "Unbound", "After", "Last"})
    {
        Transform* root = MakeTransform(name);
        arms.push_back(MakeTransform("Arm", root));
        animators.push_back(AddListenedAnimator(*root, std::string(name) == "Handler" ? std::vector<const char*>{"Listener"}
                                                                                      : std::vector<const char*>{},
                                                false));
    }
    g_HeardAnimator = animators[0];
    for (Animator* animator : animators)
        animator->SetController(MakeController());
    // After this frame the unbound rig's arm is at 0.25 s, so the pose of 0.5 s found there later
    // would have to come from the second frame.
    Frame(0.25);
    Quaternionf leftByUnbinding;
    g_OnIK = [&](int) {
        // Once the controller is off there is nothing more to do. Without this check a later call
        // would overwrite the noted rotation.
        if (animators[1]->GetRuntimeAnimatorController() == nullptr)
            return;
        animators[1]->SetController(nullptr);
        // Taken right after the unbinding. This is the value that the rest of the frame must leave
        // alone.
        leftByUnbinding = arms[1]->GetLocalRotation();
    };
    Frame(0.25);
    g_OnIK = nullptr;
    ASSERT_FALSE(animators[1]->IsBound());
    ExpectRotation(ArmRotationAt(0.5f, 2.0f, 0.5f), arms[0]->GetLocalRotation(), "the handler's own animator");
    // Compared bit by bit and without a tolerance: a write of nearly the same rotation would also
    // be a mistake.
    EXPECT_EQ(0, std::memcmp(&leftByUnbinding, &arms[1]->GetLocalRotation(), sizeof(Quaternionf))) << "the unbound one";
    EXPECT_NE(ArmRotationAt(0.5f, 2.0f, 0.5f), arms[1]->GetLocalRotation()) << "the unbound one";
    ExpectRotation(ArmRotationAt(0.5f, 2.0f, 0.5f), arms[2]->GetLocalRotation(), "the one after it");
    ExpectRotation(ArmRotationAt(0.5f, 2.0f, 0.5f), arms[3]->GetLocalRotation(), "the last one");
    for (Animator* animator : animators)
        animator->SetController(nullptr);
}

namespace
{
// Bone curves of a rotations-only clip, in one of the clip's curve groups.
struct BoneTurn
{
    const char* bone;
    ClipCurveGroup group;
    float turn;
    bool flipped; // stored as the opposite quaternion (the same rotation)
};

// The quaternion of a bone's turn at time t: about z, waving with the bone.
float TurnLane(const BoneTurn& b, float t, int lane)
{
    // The first letter's code shifts the wave, so two bones with the same turn still differ at the
    // same time, and a mix-up of bones shows.
    const float a = b.turn * std::sin(6.0f * t + float(b.bone[0]));
    // The x part makes the length slightly more than one: a turn of 0.4 gives x 0.04 and a squared
    // length of 1.0016. The pose is right only when the samples are normalised in the same way on
    // both paths.
    const float q[4] = {0.1f * b.turn, 0.0f, std::sin(0.5f * a), std::cos(0.5f * a)};
    // All four lanes change sign together, which keeps the rotation. Blending such clips depends
    // on how opposite signs are treated.
    return b.flipped ? -q[lane] : q[lane];
}
}

// Rigs whose clips turn bones only: their samples go straight into the
// quaternions or their sums, in each clip's order of bones and groups. Two
// layers, the first cross-fading, give the same poses bit for bit as the
// walk that stores the samples first.
TEST_F(AnimatorTest, RotationOnlyClipsSampledIntoTheirQuaternionsPoseAsTheWalk)
{
    const char* const bones[] = {"Arm", "Hand", "Tip"};
    const auto makeClip = [&](std::vector<BoneTurn> turns) {
        auto* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
        m_Assets.push_back(clip);
        ClipBuilder builder;
        // Ten samples a second, which fits the eleven samples from 0 to 1 s made below.
        builder.SetDenseSampling(10.0f, 0.0f);
        // Bindings follow the built curve order: streamed, dense, constant.
        for (ClipCurveGroup group : {ClipCurveGroup::kStreamed, ClipCurveGroup::kDense, ClipCurveGroup::kConstant})
            for (const BoneTurn& b : turns)
            {
                if (b.group != group)
                    continue;
                for (int lane = 0; lane < 4; ++lane)
                {
                    std::vector<ClipBuilderKey> keys;
                    std::vector<float> samples;
                    for (int i = 0; i <= 10; ++i)
                    {
                        // Keys and dense samples hold the same values at the same times. The
                        // slopes are zero, so a streamed curve eases from key to key.
                        keys.push_back({0.1f * float(i), TurnLane(b, 0.1f * float(i), lane), 0.0f, 0.0f});
                        samples.push_back(keys.back().value);
                    }
                    if (group == ClipCurveGroup::kStreamed)
                        builder.AddStreamedCurve(keys);
                    else if (group == ClipCurveGroup::kDense)
                        builder.AddDenseCurve(samples);
                    else
                        builder.AddConstantCurve(TurnLane(b, 0.3f, lane));
                }
                // Added inside the group loop, once the bone's four curves are in. Outside it the
                // list would follow the order of turns and not that of the built curves.
                GenericBinding rotation;
                rotation.path = Crc(b.bone);
                rotation.classID = 4;
                rotation.attribute = 2;
                clip->GetBindingConstant().genericBindings.push_back(rotation);
            }
        builder.SetTimeRange(0.0f, 1.0f);
        ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(4096);
        muscle = *builder.Build(clip->GetAllocator());
        muscle.m_LoopTime = true;
        return clip;
    };
    constexpr auto kStreamed = ClipCurveGroup::kStreamed;
    constexpr auto kDense = ClipCurveGroup::kDense;
    constexpr auto kConstant = ClipCurveGroup::kConstant;
    auto* controller = static_cast<AnimatorController*>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    m_Assets.push_back(controller);
    // All streamed and in the order Arm, Hand, Tip, the same as the rig's bones.
    controller->GetAnimationClips().push_back(
        PPtr<AnimationClip>(makeClip({{"Arm", kStreamed, 0.4f, false}, {"Hand", kStreamed, 0.7f, false}, {"Tip", kStreamed, 1.1f, false}})));
    // The constant Hand moves to the end, so the bindings run Tip, Arm, Hand. Tip is stored
    // flipped, so the fade from the first clip meets opposite signs.
    controller->GetAnimationClips().push_back(
        PPtr<AnimationClip>(makeClip({{"Tip", kStreamed, 0.9f, true}, {"Hand", kConstant, 0.5f, false}, {"Arm", kStreamed, 0.3f, false}})));
    // Streamed curves first and dense ones after them: Tip, Hand, Arm. No two of the three clips
    // have their bones in the same order.
    controller->GetAnimationClips().push_back(
        PPtr<AnimationClip>(makeClip({{"Arm", kDense, 0.8f, true}, {"Tip", kStreamed, 0.2f, false}, {"Hand", kStreamed, 0.6f, true}})));

    ControllerDescription d;
    d.parameters = {{"Go", kBoolType}};
    // The second layer has a state machine of its own and lies over the first at half weight, so
    // its samples are blended into a pose that is itself a blend.
    LayerDescription upper;
    upper.stateMachine = 1;
    upper.defaultWeight = 0.5f;
    d.layers = {LayerDescription{}, upper};
    StateDescription idle;
    idle.name = "Idle";
    idle.loop = true;
    BlendNodeDescription leaf;
    leaf.clip = 0;
    idle.blendTrees = {{leaf}};
    TransitionDescription fade;
    fade.destination = 1;
    // Far longer than the eight frames of 0.07 s, so the fade is under way until the end of the
    // run.
    fade.duration = 100.0f;
    // Fulfilled when the run sets "Go", which happens in its third frame.
    fade.conditions = {{1, "Go"}};
    idle.transitions = {fade};
    StateDescription wave = idle;
    wave.name = "Wave";
    // "Wave" was copied from "Idle" with its transition, which would otherwise lead from Wave to
    // itself.
    wave.transitions.clear();
    wave.blendTrees[0][0].clip = 1;
    StateDescription single = wave;
    single.name = "Upper";
    single.blendTrees[0][0].clip = 2;
    StateMachineDescription base;
    base.name = "Base";
    base.states = {idle, wave};
    StateMachineDescription second;
    second.name = "Second";
    second.states = {single};
    d.stateMachines = {base, second};
    controller->SetControllerConstant(BuildControllerConstant(d, controller->GetAllocator()), 0);

    const auto run = [&](bool planned) {
        // A switch for all animators, so it is set before this rig binds and put back on at the
        // end of the run.
        AnimationEvaluationPlan::SetEnabled(planned);
        Transform* root = MakeTransform(planned ? "Planned" : "Walked");
        std::vector<Transform*> targets;
        for (const char* bone : bones)
            targets.push_back(MakeTransform(bone, root));
        AddComponentsByName(&root->GetGameObject(), "Animator", nullptr);
        auto* animator = static_cast<Animator*>(root->GetGameObject().FindComponentExactClassID(Animator::kClassID));
        animator->SetController(controller);
        std::vector<Quaternionf> poses;
        for (int f = 0; f < 8; ++f)
        {
            // Frames 0 and 1 play one clip on the first layer and the later ones a blend, so plain
            // samples and weighted sums are both compared.
            if (f == 2)
                animator->GetControllerPlayable()->SetBool(ControllerNameHash("Go"), true);
            Frame(0.07);
            for (Transform* target : targets)
                poses.push_back(target->GetLocalRotation());
        }
        // Without this a transition that never began would leave the blend untested while the
        // poses still agreed.
        EXPECT_TRUE(animator->GetControllerPlayable()->GetControllerMemory()->m_StateMachineMemory[0]->m_InTransition);
        animator->SetController(nullptr);
        animator->SetEnabled(false);
        AnimationEvaluationPlan::SetEnabled(true);
        return poses;
    };
    const std::vector<Quaternionf> walked = run(false);
    const std::vector<Quaternionf> planned = run(true);
    ASSERT_EQ(walked.size(), planned.size());
    for (size_t i = 0; i < walked.size(); ++i)
    {
        // Three bones a frame, so i = 7 is frame 2, "Hand". The comparison is bitwise: it tells a
        // rotation from its negative and allows no rounding difference between the two paths.
        EXPECT_EQ(0, std::memcmp(&walked[i], &planned[i], sizeof(Quaternionf)))
            << "frame " << i / 3 << ", " << bones[i % 3] << ": " << walked[i].z << ", " << walked[i].w << " vs " << planned[i].z
            << ", " << planned[i].w;
        // Two rigs that were never posed would also agree bit for bit; a turn other than zero
        // rules that out.
        EXPECT_NE(0.0f, planned[i].z) << "frame " << i / 3 << ", " << bones[i % 3] << " is turned";
    }
}
