/*
 * Exercises animation clips in memory, along with the chained allocator that holds muscle data and
 * the table of humanoid curve names. The helpers build curves and events of which little more than
 * the times matter. The range tests push them straight into a clip's arrays and then call
 * InitializeAfterLoad, which works out the range that GetRange reports. A clip's length comes from
 * that range or from its muscle clip, depending on the legacy flag. The last tests follow the
 * messages sent to users of a clip and the warning given on compression.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Runtime/Animation/HumanCurveTable.h"
#include "Runtime/Animation/Tests/AnimationTestSupport.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
// All keys have the value 1, because the tests that use this look at key times, class and
// attribute only.
FloatCurve MakeFloatCurve(const char* attribute, int classID, std::initializer_list<float> times)
{
    FloatCurve curve;
    curve.attribute = attribute;
    curve.classID = classID;
    for (float t : times)
        curve.curve.AddKey(Keyframe(t, 1.0f));
    return curve;
}

AnimationEvent MakeEvent(float time)
{
    AnimationEvent event;
    event.time = time;
    event.functionName = "OnStep";
    return event;
}

QuaternionCurve MakeRotationCurve(std::initializer_list<float> times)
{
    QuaternionCurve curve;
    curve.m_Path = "Root";
    for (float t : times)
        curve.m_Curve.AddKey(KeyframeQuaternion(t, Quaternionf(0.0f, 0.0f, 0.0f, 1.0f)));
    return curve;
}
}

TEST(ChainedAllocator, GrowsByBlocksAndReservesExactly)
{
    kinetra::memory::ChainedAllocator big;
    // The request does not fit the first block of 4096, so a second one is chained on. It is sized
    // for the worst alignment loss: 5000 + 16 - 1 = 5015.
    void* p = big.Allocate(5000, 16);
    ASSERT_NE(nullptr, big.GetHead());
    EXPECT_EQ(4096u, big.GetHead()->capacity);
    ASSERT_NE(big.GetHead(), big.GetTail());
    EXPECT_EQ(5015u, big.GetTail()->capacity);
    EXPECT_EQ(big.GetTail()->dataStart, p);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(big.GetTail()->dataStart) % 16);

    kinetra::memory::ChainedAllocator reserved;
    // Reserving nothing creates no block; reserving 100 creates one of exactly 100 bytes, not
    // rounded up to the usual 4096.
    reserved.Reserve(0);
    EXPECT_EQ(nullptr, reserved.GetHead());
    reserved.Reserve(100);
    ASSERT_NE(nullptr, reserved.GetHead());
    EXPECT_EQ(100u, reserved.GetHead()->capacity);
    void* small = reserved.Allocate(8, 4);
    EXPECT_EQ(reserved.GetHead()->dataStart, small);
    EXPECT_EQ(reserved.GetHead(), reserved.GetTail());

    // After a reset the allocator is empty again and its block size reads 4096, whatever was
    // reserved before.
    reserved.Reset();
    EXPECT_EQ(nullptr, reserved.GetHead());
    EXPECT_EQ(nullptr, reserved.GetCursor());
    EXPECT_EQ(4096u, reserved.GetBlockSize());
}

TEST(ChainedAllocator, AlignsEveryAllocationAndFillsABlockBeforeTheNext)
{
    kinetra::memory::ChainedAllocator chain;
    uint8_t* a = static_cast<uint8_t*>(chain.Allocate(3, 1));
    uint8_t* b = static_cast<uint8_t*>(chain.Allocate(4, 8));
    // The first allocation ends at offset 3, and the next offset divisible by 8 is 8.
    EXPECT_EQ(a + 8, b);
    uint8_t* c = static_cast<uint8_t*>(chain.Allocate(16, 16));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(c) % 16);
    EXPECT_EQ(chain.GetHead(), chain.GetTail());
}

TEST_F(AnimationClipTest, RangeAndLengthFollowCurvesEventsAndMuscleClip)
{
    AnimationClip* empty = NewClip();
    // Before initialisation the range is (0, 0); a clip without curves or events then gets (0, 1),
    // so its length is not zero.
    EXPECT_EQ(std::make_pair(0.0f, 0.0f), empty->GetRange());
    empty->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(std::make_pair(0.0f, 1.0f), empty->GetRange());

    AnimationClip* legacy = NewClip();
    legacy->SetLegacy(true);
    legacy->GetFloatCurves().push_back(MakeFloatCurve("m_Alpha", 23, {0.5f, 2.0f}));
    // The event lies past the last key at 2 and pushes the end of the range out to 3. The length
    // is that end, 3, and not the distance of 2.5 from the first key.
    legacy->GetEvents().push_back(MakeEvent(3.0f));
    legacy->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(std::make_pair(0.5f, 3.0f), legacy->GetRange());
    EXPECT_EQ(3.0f, legacy->GetLength());

    AnimationClip* sprites = NewClip();
    sprites->SetSampleRate(30.0f);
    PPtrCurve pptr;
    pptr.curve.push_back(PPtrKeyframe{0.0f, {}});
    pptr.curve.push_back(PPtrKeyframe{1.0f, {}});
    sprites->GetPPtrCurves().push_back(pptr);
    sprites->InitializeAfterLoad(kAwakeFromLoad);
    // The last object-reference key is shown for one more frame, so at 30 frames a second the clip
    // ends at 1 + 1/30.
    EXPECT_FLOAT_EQ(1.0f + 1.0f / 30.0f, sprites->GetRange().second);

    AnimationClip* muscle = NewClip();
    muscle->GetFloatCurves().push_back(MakeFloatCurve("m_Alpha", 23, {0.0f, 5.0f}));
    muscle->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(5.0f, muscle->GetLength()) << "non-legacy without a muscle clip falls back to the range";
    kinetra::ClipMuscleConstant& constant = muscle->GetOrCreateMuscleClip(64);
    constant.m_StartTime = 0.25f;
    constant.m_StopTime = 1.25f;
    // With a muscle clip present, the length is stop minus start, 1.25 - 0.25 = 1. Setting the
    // legacy flag below goes back to the curve range and its 5 seconds, although the muscle clip
    // is still there.
    EXPECT_EQ(1.0f, muscle->GetLength());
    EXPECT_EQ(1.0f, muscle->GetMuscleClipDuration());
    muscle->SetLegacy(true);
    EXPECT_EQ(5.0f, muscle->GetLength());
}

TEST_F(AnimationClipTest, RangeTakesANotANumberKeyOver)
{
    AnimationClip* clip = NewClip();
    clip->GetFloatCurves().push_back(MakeFloatCurve("a", 23, {0.5f, 2.0f}));
    // One NaN time is enough to turn both ends of the range into NaN, even though the curve's own
    // keys are finite.
    clip->GetEvents().push_back(MakeEvent(std::numeric_limits<float>::quiet_NaN()));
    clip->InitializeAfterLoad(kAwakeFromLoad);
    const std::pair<float, float> range = clip->GetRange();
    EXPECT_TRUE(std::isnan(range.first));
    EXPECT_TRUE(std::isnan(range.second));
}

TEST_F(AnimationClipTest, MuscleQueriesAnswerFromTheBlobOrNeutralValues)
{
    AnimationClip* clip = NewClip();
    EXPECT_EQ(0.0f, clip->GetEffectiveSpeed());
    EXPECT_FALSE(clip->GetLoopTime());
    EXPECT_EQ(nullptr, clip->GetMuscleClip());

    kinetra::ClipMuscleConstant& constant = clip->GetOrCreateMuscleClip(0);
    // The length of (3, 4, 0) is 5, and 5 times 2 gives the expected 10; the 9 in the fourth
    // component plays no part.
    constant.m_AverageSpeed = kinetra::MakeFloat4(3.0f, 4.0f, 0.0f, 9.0f);
    constant.m_AverageAngularSpeed = 2.0f;
    constant.m_LoopTime = true;
    EXPECT_EQ(10.0f, clip->GetEffectiveSpeed());
    EXPECT_EQ(2.0f, clip->GetAverageAngularSpeed());
    EXPECT_TRUE(clip->GetLoopTime());
    EXPECT_EQ(nullptr, clip->GetMuscleClip()) << "a muscle clip of reserved size 0 is not offered";

    const dynamic_array<int32_t, kMemDynamicArray> ids = clip->CollectClipInstanceIDs();
    ASSERT_EQ(1u, ids.size());
    EXPECT_EQ(clip->GetInstanceID(), ids[0]);
}

TEST_F(AnimationClipTest, HumanoidCurvesNeedACurvePastTheRootOrAnAnimatorBinding)
{
    struct Case
    {
        const char* attribute;
        int classID;
        bool humanoid;
    };
    // Class 95 alone is not enough: motion and root curves do not count, while foot goals, muscles
    // and the TDOF names do. The same muscle name on class 23 does not count either.
    const Case cases[] = {
        {"RootT.x", 95, false},
        {"MotionQ.w", 95, false},
        {"LeftFootT.x", 95, true},
        {"Spine Front-Back", 95, true},
        {"Spine Front-Back", 23, false},
        {"RightShoulderTDOF.z", 95, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        AnimationClip* clip = NewClip();
        clip->GetFloatCurves().push_back(MakeFloatCurve(c.attribute, c.classID, {0.0f}));
        EXPECT_EQ(c.humanoid, clip->HasHumanoidCurves());
    }

    AnimationClip* bound = NewClip();
    GenericBinding binding;
    binding.classID = 95;
    bound->GetBindingConstant().genericBindings.push_back(binding);
    EXPECT_FALSE(bound->HasHumanoidCurves()) << "bindings count only with a muscle clip";
    bound->GetOrCreateMuscleClip(0);
    EXPECT_TRUE(bound->HasHumanoidCurves());
}

TEST(HumanCurveTable, OrderAndLookUp)
{
    // The checks pin both ends of each group. Motion and root take 0 to 13, four goals of seven
    // values 14 to 41, the 52 muscles 42 to 93, two hands of 20 values 94 to 133, and seven TDOF
    // vectors 134 to 154.
    EXPECT_STREQ("MotionT.x", GetHumanCurveName(0));
    EXPECT_STREQ("RootQ.w", GetHumanCurveName(13));
    EXPECT_STREQ("LeftFootT.x", GetHumanCurveName(14));
    EXPECT_STREQ("RightHandQ.w", GetHumanCurveName(41));
    EXPECT_STREQ("Spine Front-Back", GetHumanCurveName(42));
    EXPECT_STREQ("Right Hand In-Out", GetHumanCurveName(93));
    EXPECT_STREQ("LeftHand.Thumb.1 Stretched", GetHumanCurveName(94));
    EXPECT_STREQ("RightHand.Little.3 Stretched", GetHumanCurveName(133));
    EXPECT_STREQ("SpineTDOF.x", GetHumanCurveName(134));
    EXPECT_STREQ("RightShoulderTDOF.z", GetHumanCurveName(154));
    for (int i = 0; i < kHumanCurveCount; ++i)
    {
        const char* name = GetHumanCurveName(i);
        // Looks each name up again by its CRC32, which would also expose two names with the same
        // hash.
        EXPECT_EQ(i, HumanCurveIndexFromId(CRC32Done(CRC32Feed(CRC32Begin(), name, std::strlen(name))))) << name;
    }
    EXPECT_EQ(-1, HumanCurveIndexFromId(12345u));
}

TEST_F(AnimationClipTest, UsersHearRenamesLoadsAndDeletion)
{
    AnimationClip* clip = NewClip();
    clip->SetName("Walk");
    TestProbe* probe = NewProbe();
    UserList probeUsers(probe);
    clip->AddUser(probeUsers);

    clip->SetName("Walk");
    EXPECT_TRUE(Records().empty()) << "a same-name rename sends nothing";
    // The rename and the load each send one message, hence two records.
    clip->SetName("Run");
    clip->InitializeAfterLoad(kAwakeFromLoad);
    ASSERT_EQ(2u, Records().size());
    EXPECT_EQ(probe, Records()[0].first);
    EXPECT_EQ("OnDidModifyMotion", Records()[1].second);

    // Static because the callback is a lambda without captures and could not reach ordinary
    // locals.
    static AnimationClip* s_Changed;
    static int s_Calls;
    // Neither null nor the clip, so both later checks prove that the callback ran and set it.
    s_Changed = reinterpret_cast<AnimationClip*>(1);
    s_Calls = 0;
    SetClipChangedCallback([](AnimationClip* changed, AnimationClipStateList& states) {
        s_Changed = changed;
        ++s_Calls;
        // Emptying the list unlinks the local node, so it can be pushed again for the second call
        // and is not left linked when the test ends.
        states.clear();
    });
    AnimationClipStateNode node;
    clip->GetStateList().push_back(node);
    clip->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(clip, s_Changed);
    clip->GetStateList().push_back(node);
    // Destruction calls back with a null clip, unlike a load, which passes the clip itself.
    clip->CleanupBeforeDestroy();
    // The callback is shared by all clips, so it is taken out before the checks, which may fail.
    SetClipChangedCallback(nullptr);
    EXPECT_EQ(nullptr, s_Changed);
    EXPECT_EQ(2, s_Calls);
    EXPECT_FALSE(node.IsLinked());
    EXPECT_EQ("OnDidDeleteMotion", Records().back().second);
    EXPECT_EQ(0u, probeUsers.GetUserCount()) << "destruction clears the links from both sides";
}

TEST_F(AnimationClipTest, CompressingWarnsOnceAboutNegativeKeyTimes)
{
    struct Case
    {
        const char* name;
        float firstKey;
        size_t warnings;
    };
    const Case cases[] = {{"half a second early", -0.5f, 1}, {"within the tolerance", -0.000001f, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationClip* clip = NewClip();
        clip->SetName("Jump");
        // Two of the three curves start early, yet only one warning is expected for the clip. All
        // three are still compressed.
        clip->GetRotationCurves().push_back(MakeRotationCurve({c.firstKey, 1.0f}));
        clip->GetRotationCurves().push_back(MakeRotationCurve({0.0f, 1.0f}));
        clip->GetRotationCurves().push_back(MakeRotationCurve({c.firstKey, 2.0f}));
        SerializeLogCapture log;
        AnimationClip::CompressedCurves compressed;
        clip->CompressRotationCurves(compressed);
        EXPECT_EQ(3u, compressed.size());
        EXPECT_EQ(c.warnings,
                  log.Count("Animation Clip Jump contains negative time keys. This may cause your animation to look wrong, as negative time keys are not supported in compressed animation clips!"));
        EXPECT_EQ(c.warnings, log.Messages().size());
    }
}
