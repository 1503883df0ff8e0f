// The legacy animation component on real game objects: state time, fades,
// play/cross-fade/queue, transform binding and the layered blend.
#include <cmath>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Animation/Tests/AnimationSceneTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Tests/Support/SceneTestSupport.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
// A clip over [0, length) moving one path's local x linearly from 0 to
// length * slope (a position curve) under the given path.
AnimationClip* MakeLinearClip(const char* name, const char* path, float slope, float length = 2.0f, int32_t wrapMode = 0)
{
    AnimationClip* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    Vector3Curve curve;
    curve.path = path;
    KeyframeVector3 first(0.0f, Vector3f(0, 0, 0));
    first.inSlope = first.outSlope = Vector3f(slope, 0, 0);
    KeyframeVector3 last(length, Vector3f(slope * length, 0, 0));
    last.inSlope = last.outSlope = Vector3f(slope, 0, 0);
    curve.curve.m_Curve.push_back(first);
    curve.curve.m_Curve.push_back(last);
    clip->GetPositionCurves().push_back(curve);
    clip->SetName(name);
    clip->SetLegacy(true);
    clip->SetWrapMode(wrapMode);
    clip->ClearCachedRange();
    return clip;
}

// A constant rotation of angle degrees about y at the path.
AnimationClip* MakeTurnClip(const char* name, const char* path, float degrees)
{
    AnimationClip* clip = static_cast<AnimationClip*>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    QuaternionCurve curve;
    curve.m_Path = path;
    const float half = 0.5f * degrees * 3.14159265f / 180.0f;
    const Quaternionf q(0, std::sin(half), 0, std::cos(half));
    curve.m_Curve.m_Curve.push_back(KeyframeQuaternion(0.0f, q));
    curve.m_Curve.m_Curve.push_back(KeyframeQuaternion(1.0f, q));
    clip->GetRotationCurves().push_back(curve);
    clip->SetName(name);
    clip->SetLegacy(true);
    clip->ClearCachedRange();
    return clip;
}

class AnimationPlaybackTest : public AnimationSceneTest
{
protected:
    // A root with an Animation and a child "Arm", each with a transform.
    Animation& MakeAnimated()
    {
        GameObject* root = Make("Root");
        m_Root = root->GetTransformComponent();
        m_Arm = MakeTransform("Arm", m_Root);
        AddComponentsByName(root, "Animation", nullptr);
        return *static_cast<Animation*>(root->FindComponentExactClassID(kClassAnimation));
    }

    Transform* m_Root = nullptr;
    Transform* m_Arm = nullptr;
};

// ---- States -----------------------------------------------------------------

struct WrapCase
{
    int32_t wrapMode;
    float from;
    float to;
    float expectedWrapped;
};

TEST_F(AnimationPlaybackTest, StateTimeWrapsByMode)
{
    AnimationClip* clip = MakeLinearClip("Walk", "", 1.0f, 2.0f);
    const WrapCase cases[] = {
        {2, 1.9f, 2.3f, 0.3f},  // loop over [0, 2)
        {4, 0.0f, 2.5f, 1.5f},  // ping-pong
        {4, 0.0f, 4.5f, 0.5f},
        {1, 0.0f, 1.5f, 1.5f},  // once, inside the range
        {8, 0.0f, 3.0f, 2.0f},  // clamp forever holds the end
        {8, 0.0f, -1.0f, 0.0f}, // clamp forever, backwards
        {0, 0.0f, 1.5f, 1.5f},  // default runs on
    };
    for (const WrapCase& c : cases)
    {
        AnimationState state;
        state.Init("Walk", clip, 0.0, c.wrapMode, false);
        state.SetEnabled(true, 0.0);
        state.SetTime(c.from);
        state.SetSpeed(c.to < c.from ? -1.0f : 1.0f);
        state.UpdateState(std::fabs(c.to - c.from));
        EXPECT_NEAR(state.GetWrappedTime(), c.expectedWrapped, 1e-5f) << "wrap mode " << c.wrapMode << " to " << c.to;
    }
    AnimationState once;
    once.Init("Walk", clip, 0.0, 1, false);
    once.SetTime(5.0f);
    EXPECT_EQ(once.GetTime(), 5.0f);
    EXPECT_EQ(once.GetWrappedTime(), 2.0f);
    // Played past its end without a fade-out, a once-state stops there.
    once.SetTime(0.0f);
    once.SetEnabled(true, 0.0);
    once.SetWeight(1.0f);
    EXPECT_TRUE(once.UpdateState(3.0));
    EXPECT_FALSE(once.GetEnabled());
    EXPECT_EQ(once.GetTime(), 0.0f);
}

TEST_F(AnimationPlaybackTest, FadesStopOnceAndRunAtSpeedZero)
{
    AnimationClip* clip = MakeLinearClip("Walk", "", 1.0f, 2.0f, 1);
    Animation& animation = MakeAnimated();
    animation.AddClip(clip);
    AnimationState* state = animation.GetState("Walk");
    ASSERT_NE(state, nullptr);
    // A 0.3 s cross-fade on a once-clip fades out over its last 0.3 s.
    animation.CrossFade("Walk", 0.3f, 0);
    for (int i = 1; i <= 16; ++i)
        Tick(animation, 0.1 * i);
    EXPECT_EQ(state->GetWeight(), 1.0f);
    Tick(animation, 1.65);
    EXPECT_EQ(state->GetWeight(), 1.0f);
    // From 1.7 the weight falls by 1/0.3 a second; in the update where the
    // fade-out begins it advances by the part past 1.7 and by the whole step.
    Tick(animation, 1.75);
    EXPECT_NEAR(state->GetWeight(), 0.5f, 1e-4f);
    Tick(animation, 1.85);
    EXPECT_TRUE(state->GetEnabled());
    EXPECT_NEAR(state->GetWeight(), 1.0f / 6.0f, 1e-4f);
    Tick(animation, 1.95); // the weight would fall below 0 here
    EXPECT_FALSE(state->GetEnabled());
    EXPECT_EQ(state->GetWeight(), 0.0f);

    // Fading toward the weight it has: the fastest speed, done next step.
    AnimationState held;
    held.Init("Held", clip, 0.0, 2, false);
    held.SetEnabled(true, 0.0);
    held.SetWeight(0.5f);
    held.FadeTo(0.5f, 1.0f, false);
    EXPECT_EQ(held.GetFadeSpeed(), 100000.0f);
    // Speed 0 holds the time while the fade goes on.
    held.SetTime(0.7f);
    held.SetSpeed(0.0f);
    held.FadeTo(1.0f, 1.0f, false);
    held.UpdateState(0.25);
    EXPECT_EQ(held.GetTime(), 0.7f);
    EXPECT_NEAR(held.GetWeight(), 0.625f, 1e-5f);
}

TEST_F(AnimationPlaybackTest, UnknownWrapModeLogsEachUpdate)
{
    AnimationClip* clip = MakeLinearClip("Walk", "", 1.0f);
    AnimationState state;
    state.Init("Walk", clip, 0.0, 3, false);
    state.SetEnabled(true, 0.0);
    LogCapture log;
    state.UpdateState(0.5);
    state.UpdateState(1.0);
    state.UpdateState(1.0); // no step, no message
    EXPECT_EQ(log.CountMessage("Unknown wrapMode"), 2u);
    EXPECT_NEAR(state.GetWrappedTime(), 1.0f, 1e-6f);
}

TEST_F(AnimationPlaybackTest, NormalizedTimeIsTheShareOfTheLengthAndZeroWithoutLength)
{
    struct Case
    {
        float length;
        float time;
        float expected;
    };
    const Case cases[] = {{2.0f, 0.5f, 0.25f}, {2.0f, 3.0f, 1.5f}, {0.0f, 0.5f, 0.0f}};
    for (const Case& c : cases)
    {
        AnimationClip* clip = MakeLinearClip("Walk", "", 1.0f, c.length);
        AnimationState state;
        state.Init("Walk", clip, 0.0, 0, false);
        state.SetTime(c.time);
        EXPECT_EQ(c.expected, state.GetNormalizedTime()) << "length " << c.length;
    }
}

// ---- The component ------------------------------------------------------------

TEST_F(AnimationPlaybackTest, PlayAndCrossFadeOfMissingOrNonLegacyClips)
{
    Animation& animation = MakeAnimated();
    AnimationClip* walk = MakeLinearClip("Walk", "", 1.0f);
    AnimationClip* muscle = MakeLinearClip("Muscle", "", 1.0f);
    muscle->SetLegacy(false);
    animation.AddClip(walk);
    animation.AddClip(muscle);
    LogCapture log;
    EXPECT_TRUE(animation.Play("Run", 0));
    EXPECT_EQ(log.CountMessage("The animation state Run could not be played because it couldn't be found!\nPlease attach an "
                               "animation clip with the name 'Run' or call this function only for existing animations."),
              1u);
    EXPECT_EQ(log.CountMessage("The AnimationClip 'Muscle' used by the Animation component 'Root' must be marked as Legacy."), 1u);
    EXPECT_EQ(animation.GetStateCount(), 1);

    // A fade of 0.001 is no fade: the same as Play.
    AnimationState* state = animation.GetState("Walk");
    animation.CrossFade("Walk", 0.001f, 0);
    EXPECT_TRUE(state->GetEnabled());
    EXPECT_EQ(state->GetWeight(), 1.0f);
    EXPECT_FALSE(state->HasFlag(AnimationState::kFading));
}

TEST_F(AnimationPlaybackTest, QueuedClonesStartWhenDueAndGoWhenDone)
{
    Animation& animation = MakeAnimated();
    animation.AddClip(MakeLinearClip("Wave", "", 1.0f, 1.0f, 1));
    animation.Play("Wave", 0);
    AnimationState* first = animation.PlayQueued("Wave", 0, 0);
    AnimationState* second = animation.PlayQueued("Wave", 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetName(), "Wave - Queued Clone");
    EXPECT_EQ(second->GetName(), "Wave - Queued Clone");
    EXPECT_EQ(animation.GetStateCount(), 3);
    Tick(animation, 0.5);
    EXPECT_FALSE(first->GetEnabled());
    Tick(animation, 1.01); // the original ends; the first clone starts
    EXPECT_TRUE(first->GetEnabled());
    EXPECT_FALSE(second->GetEnabled());
    EXPECT_TRUE(animation.IsPlaying("Wave"));
    Tick(animation, 2.02); // the first clone ends and is deleted; the second starts
    EXPECT_EQ(animation.GetStateCount(), 2);
    EXPECT_TRUE(second->GetEnabled());
    Tick(animation, 3.03);
    EXPECT_EQ(animation.GetStateCount(), 1);
    EXPECT_FALSE(animation.IsPlaying("Wave"));
}

TEST_F(AnimationPlaybackTest, StoppedQueuesDoNotGrowTheStateList)
{
    Animation& animation = MakeAnimated();
    animation.AddClip(MakeLinearClip("Idle", "", 1.0f, 1.0f, 2));
    animation.Play("Idle", 0);
    for (int i = 0; i < 20; ++i)
    {
        animation.PlayQueued("Idle", 0, 0);
        animation.PlayQueued("Idle", 0, 0);
        animation.Stop();
        Tick(animation, 0.1 * (i + 1));
    }
    EXPECT_EQ(animation.GetStateCount(), 1);
    EXPECT_EQ(animation.GetQueueSize(), 0u);
}

// Deletion's main-thread part takes the states out of their clips' lists:
// the destructor may run on the deleting thread, beside the main thread's
// own walks of those lists (a clip being destroyed tells its states).
TEST_F(AnimationPlaybackTest, StatesLeaveTheirClipsBeforeTheAnimationsMemoryGoes)
{
    Animation& animation = MakeAnimated();
    AnimationClip* idle = MakeLinearClip("Idle", "", 1.0f, 1.0f, 2);
    AnimationClip* wave = MakeLinearClip("Wave", "Arm", 1.0f, 1.0f, 1);
    animation.AddClip(idle);
    animation.AddClip(wave);
    animation.Play("Idle", 0);
    animation.PlayQueued("Wave", 0, 0);
    Tick(animation, 0.1);
    ASSERT_FALSE(idle->GetStateList().empty());
    ASSERT_FALSE(wave->GetStateList().empty());
    // Out of its game object first: the test frees the component alone.
    GameObject* owner = animation.GetGameObjectPtr();
    owner->RemoveComponentAtIndex(owner->GetComponentIndex(&animation));
    PrepareObjectForDeletion(&animation);
    EXPECT_TRUE(idle->GetStateList().empty());
    EXPECT_TRUE(wave->GetStateList().empty());
    DestroyObjectMemory(&animation);
}

TEST_F(AnimationPlaybackTest, CloneOfACloneOutlivesItsSource)
{
    Animation& animation = MakeAnimated();
    animation.AddClip(MakeLinearClip("Wave", "Arm", 1.0f, 1.0f, 1));
    animation.Play("Wave", 0);
    Tick(animation, 0.1); // binds: the states own curve arrays
    AnimationState* clone = animation.PlayQueued("Wave", 1, 0);
    ASSERT_NE(clone, nullptr);
    AnimationState* cloneOfClone = animation.PlayQueued("Wave - Queued Clone", 0, 0);
    ASSERT_NE(cloneOfClone, nullptr);
    // The first clone ends and is deleted; the second starts on the shared
    // array that the first one held.
    Tick(animation, 1.2);
    Tick(animation, 1.5);
    EXPECT_NEAR(m_Arm->GetLocalPosition().x, 0.3f, 1e-4f);
}

// ---- Binding -------------------------------------------------------------------

TEST_F(AnimationPlaybackTest, TransformCurvesBindByPathAndShareOneRecord)
{
    Animation& animation = MakeAnimated();
    animation.AddClip(MakeLinearClip("A", "Arm", 1.0f));
    animation.AddClip(MakeLinearClip("B", "Arm", 2.0f)); // the same curve key
    animation.AddClip(MakeLinearClip("C", "Nowhere", 1.0f));
    animation.Play("A", 0);
    Tick(animation, 0.5);
    ASSERT_EQ(animation.GetBoundCurves().size(), 2u);
    EXPECT_EQ(animation.GetBoundCurves()[0].GetKind(), kBindTransformPosition);
    EXPECT_EQ(animation.GetBoundCurves()[0].targetObject, m_Arm);
    EXPECT_EQ(animation.GetBoundCurves()[1].GetKind(), kUnbound);
    ASSERT_EQ(animation.GetAnimatedTransforms().size(), 1u);
    EXPECT_EQ(animation.GetAnimatedTransforms()[0], m_Arm);
    EXPECT_EQ(animation.GetAnimatedTransformFlags(), 1u);
    EXPECT_NEAR(m_Arm->GetLocalPosition().x, 0.5f, 1e-5f);
}

TEST_F(AnimationPlaybackTest, CurveKeysCountFirstSeenOrder)
{
    CurveIDSet keys;
    const char* paths[] = {"a", "b", "a", "c", "b"};
    const int32_t expected[] = {0, 1, 0, 2, 1};
    for (size_t i = 0; i < 5; ++i)
    {
        CurveID id;
        id.path = paths[i];
        id.classID = 4;
        id.attribute = "m_LocalPosition";
        id.hash = CurveIDHash(id.path, id.attribute);
        EXPECT_EQ(keys.Insert(id), expected[i]);
    }
    EXPECT_EQ(keys.size(), 3u);
}

TEST_F(AnimationPlaybackTest, DestroyedChildRebindsAndIsSkipped)
{
    Animation& animation = MakeAnimated();
    animation.AddClip(MakeLinearClip("A", "Arm", 1.0f));
    animation.Play("A", 0);
    Tick(animation, 0.5);
    ASSERT_EQ(animation.GetBoundCurves()[0].GetKind(), kBindTransformPosition);
    DestroyGameObjectHierarchy(m_Arm->GetGameObject());
    Tick(animation, 0.6);
    ASSERT_EQ(animation.GetBoundCurves().size(), 1u);
    EXPECT_EQ(animation.GetBoundCurves()[0].GetKind(), kUnbound);
    EXPECT_TRUE(animation.GetAnimatedTransforms().empty());
}

// ---- Blending -------------------------------------------------------------------

struct BlendCase
{
    const char* name;
    float weightA;
    int32_t layerA;
    float weightB;
    int32_t layerB;
    float expectedX; // A moves x by 1/s, B by 3/s; sampled at 1 s
};

TEST_F(AnimationPlaybackTest, LayeredWeightsAreNormalised)
{
    const BlendCase cases[] = {
        {"one state at 0.5 drives fully", 0.5f, 0, 0.0f, 0, 1.0f},
        {"0.2 and 0.2 share evenly", 0.2f, 0, 0.2f, 0, 2.0f},
        {"1 and 1 share evenly", 1.0f, 0, 1.0f, 0, 2.0f},
        {"layer 1 at 0.6 over layer 0", 0.6f, 1, 1.0f, 0, 0.6f * 1.0f + 0.4f * 3.0f},
        {"layer 1 at 1 hides layer 0", 1.0f, 1, 1.0f, 0, 1.0f},
    };
    for (const BlendCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Animation& animation = MakeAnimated();
        animation.AddClip(MakeLinearClip("A", "Arm", 1.0f, 4.0f, 2));
        animation.AddClip(MakeLinearClip("B", "Arm", 3.0f, 4.0f, 2));
        AnimationState* a = animation.GetState("A");
        AnimationState* b = animation.GetState("B");
        for (auto [state, weight, layer] : {std::tuple{a, c.weightA, c.layerA}, std::tuple{b, c.weightB, c.layerB}})
        {
            state->SetLayer(layer);
            state->SetEnabled(weight > 0.0f, 0.0);
            state->SetWeight(weight);
            state->SetTime(1.0f);
        }
        animation.SampleAndApply();
        EXPECT_NEAR(m_Arm->GetLocalPosition().x, c.expectedX, 1e-4f);
        DestroyGameObjectHierarchy(m_Root->GetGameObject());
    }
}

// Sorted A (layer 2, animates), B (layer 1, does not) and C (layer 1,
// animates): A and C fall into one group for the curve.
TEST_F(AnimationPlaybackTest, GroupsAdvanceOnlyBetweenTakingPartLayers)
{
    Animation& animation = MakeAnimated();
    animation.AddClip(MakeLinearClip("A", "Arm", 1.0f, 4.0f, 2));
    animation.AddClip(MakeLinearClip("B", "", 5.0f, 4.0f, 2));
    animation.AddClip(MakeLinearClip("C", "Arm", 3.0f, 4.0f, 2));
    const int32_t layers[] = {2, 1, 1};
    for (int i = 0; i < 3; ++i)
    {
        AnimationState* state = animation.GetStateAtIndex(i);
        state->SetLayer(layers[i]);
        state->SetEnabled(true, 0.0);
        state->SetWeight(0.5f);
        state->SetTime(1.0f);
    }
    animation.SampleAndApply();
    // One group of A and C (sum 1): each 0.5.
    EXPECT_NEAR(m_Arm->GetLocalPosition().x, 0.5f * 1.0f + 0.5f * 3.0f, 1e-4f);
}

TEST_F(AnimationPlaybackTest, AdditiveAndIgnoredBlendModes)
{
    Animation& animation = MakeAnimated();
    animation.AddClip(MakeLinearClip("Base", "Arm", 1.0f, 4.0f, 2));
    animation.AddClip(MakeLinearClip("Add", "Arm", 2.0f, 4.0f, 2));
    animation.AddClip(MakeLinearClip("Ignored", "Arm", 7.0f, 4.0f, 2));
    AnimationState* base = animation.GetState("Base");
    AnimationState* add = animation.GetState("Add");
    AnimationState* ignored = animation.GetState("Ignored");
    for (AnimationState* state : {base, add, ignored})
    {
        state->SetEnabled(true, 0.0);
        state->SetTime(1.0f);
    }
    base->SetWeight(1.0f);
    add->SetWeight(2.0f); // counts as 1
    add->SetBlendMode(1);
    ignored->SetWeight(1.0f);
    ignored->SetBlendMode(2);
    animation.SampleAndApply();
    EXPECT_NEAR(m_Arm->GetLocalPosition().x, 1.0f + 2.0f, 1e-4f);
}

// Beyond 32 contributing states the generic path gives the same pose.
TEST_F(AnimationPlaybackTest, ThirtyThreeStatesAgreeWithTheMaskPath)
{
    float results[2];
    const int counts[2] = {32, 33};
    for (int run = 0; run < 2; ++run)
    {
        Animation& animation = MakeAnimated();
        for (int i = 0; i < counts[run]; ++i)
            animation.AddClip(MakeLinearClip(("S" + std::to_string(100 + i)).c_str(), i % 2 == 0 ? "Arm" : "", 1.0f + float(i % 4), 4.0f, 2));
        for (int i = 0; i < counts[run]; ++i)
        {
            AnimationState* state = animation.GetStateAtIndex(i);
            state->SetLayer(i % 3);
            state->SetEnabled(true, 0.0);
            state->SetWeight(i < 32 ? 0.3f : 0.0001f);
            state->SetTime(1.0f);
        }
        // The 33rd state of the second run barely counts: it contributes
        // (above 0.0001) but drives the curve by a negligible weight.
        animation.GetStateAtIndex(counts[run] - 1)->SetWeight(run == 0 ? 0.3f : 0.0001001f);
        animation.SampleAndApply();
        results[run] = m_Arm->GetLocalPosition().x;
        DestroyGameObjectHierarchy(m_Root->GetGameObject());
    }
    EXPECT_NEAR(results[0], results[1], 1e-3f);
}

// Beyond 32 states each curve is blended over the states that animate it:
// here a third of them drive the arm, the rest the root, and a disabled
// one neither, so the two curves normalise over different sets.
TEST_F(AnimationPlaybackTest, GenericPathWeighsEachCurveOverItsOwnStates)
{
    Animation& animation = MakeAnimated();
    const int count = 36;
    for (int i = 0; i < count; ++i)
        animation.AddClip(MakeLinearClip(("S" + std::to_string(100 + i)).c_str(), i % 3 == 0 ? "Arm" : "", 1.0f + float(i % 4), 4.0f, 2));
    float armSum = 0.0f, rootSum = 0.0f;
    int armCount = 0, rootCount = 0;
    for (int i = 0; i < count; ++i)
    {
        AnimationState* state = animation.GetStateAtIndex(i);
        const int clip = std::stoi(state->GetName().c_str() + 1) - 100;
        const bool enabled = clip != 7;
        state->SetEnabled(enabled, 0.0);
        state->SetWeight(1.0f);
        state->SetTime(1.0f);
        if (!enabled)
            continue;
        (clip % 3 == 0 ? armSum : rootSum) += 1.0f + float(clip % 4);
        ++(clip % 3 == 0 ? armCount : rootCount);
    }
    animation.SampleAndApply();
    EXPECT_NEAR(m_Arm->GetLocalPosition().x, armSum / float(armCount), 1e-4f);
    EXPECT_NEAR(m_Root->GetLocalPosition().x, rootSum / float(rootCount), 1e-4f);
}

TEST_F(AnimationPlaybackTest, RotationsBlendAlongTheShortArc)
{
    Animation& animation = MakeAnimated();
    animation.AddClip(MakeTurnClip("Left", "Arm", 40.0f));
    animation.AddClip(MakeTurnClip("Right", "Arm", 80.0f));
    for (int i = 0; i < 2; ++i)
    {
        AnimationState* state = animation.GetStateAtIndex(i);
        state->SetEnabled(true, 0.0);
        state->SetWeight(1.0f);
    }
    animation.SampleAndApply();
    const Quaternionf q = m_Arm->GetLocalRotation();
    const float half = 0.5f * 60.0f * 3.14159265f / 180.0f;
    EXPECT_NEAR(q.y, std::sin(half), 1e-4f);
    EXPECT_NEAR(q.w, std::cos(half), 1e-4f);
}

// ---- Network provider and stored form -----------------------------------------

TEST_F(AnimationPlaybackTest, NetworkProviderCreatesStatesAndClampsTheCount)
{
    Animation& animation = MakeAnimated();
    // Listed in sorted order (names descending), so sampling keeps the indices.
    animation.AddClip(MakeLinearClip("B", "Arm", 1.0f, 2.0f, 2));
    animation.AddClip(MakeLinearClip("A", "Arm", 1.0f, 2.0f, 2));
    AnimationStateNetworkProvider* provider = GetAnimationStateNetworkProvider();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->CountStates(animation), 2); // made from the clips on demand

    // A disabled record keeps the state disabled with its weight; an
    // enabled one restarts the time base before the time is set.
    Now() = 10.0;
    AnimationStateNetworkRecord records[3] = {{0, 0.5f, 0.0f}, {1, 1.0f, 0.25f}, {1, 1.0f, 9.0f}};
    provider->WriteStates(animation, records, 3); // the third record has no state
    AnimationState* a = animation.GetStateAtIndex(0);
    AnimationState* b = animation.GetStateAtIndex(1);
    EXPECT_FALSE(a->GetEnabled());
    EXPECT_EQ(a->GetWeight(), 0.5f);
    EXPECT_TRUE(b->GetEnabled());
    Tick(animation, 10.5);
    EXPECT_NEAR(b->GetTime(), 0.75f, 1e-5f);

    AnimationStateNetworkRecord read[3] = {{7, 7.0f, 7.0f}, {7, 7.0f, 7.0f}, {7, 7.0f, 7.0f}};
    provider->ReadStates(animation, read, 3);
    EXPECT_EQ(read[1].enabled, 1);
    EXPECT_NEAR(read[1].time, 0.75f, 1e-5f);
    EXPECT_EQ(read[2].enabled, 7); // beyond the states: untouched
}

TEST_F(AnimationPlaybackTest, StoredCullingTypesTwoAndThreeReadAsOne)
{
    for (int32_t stored : {2, 3})
    {
        Animation& source = MakeAnimated();
        source.SetCullingType(stored);
        const std::vector<uint8_t> bytes = WriteObjectBytes(source, kNoTransferOptions);
        Animation* back = static_cast<Animation*>(ProduceObject(kClassAnimation, 0, kMemBaseObject, kCreateObjectDefault));
        ReadObjectBytes(*back, bytes, kNoTransferOptions);
        EXPECT_EQ(back->GetCullingType(), 1) << stored;
        DeleteObject(back);
    }
}
}
