// The avatar scratch, clip output blocks and clip memory sets: what each
// creates for which avatar or flags, what a copy carries, and that release
// gives every block back.
#include <gtest/gtest.h>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animator/PlaybackBlocks.h"
#include "Runtime/Animation/Tests/AnimationTestSupport.h"
#include "Runtime/Kinetra/Tests/KinetraTestSupport.h"

using namespace kinetra;

TEST(PlaybackBlocks, TheAvatarScratchHoldsWhatItsAvatarNeeds)
{
    memory::ChainedAllocator shapes;
    // Three nodes here against two in the human skeleton, so the count of 3 checked below tells
    // which of them sized the matrix pose. The skeletons live in their own allocator because
    // several avatars share one.
    Skeleton* skeleton = MakeSkeleton({10, 20, 30}, shapes);
    HumanConstant human;
    human.m_Skeleton = MakeSkeleton({10, 30}, shapes);
    const xform identity;
    CheckingAllocator allocator;
    // The avatars differ in what they are given: a skeleton alone, a root-motion node index of 1
    // instead of -1, a human, or nothing.
    AvatarConstant* generic = CreateAvatarConstant(skeleton, nullptr, nullptr, nullptr, nullptr, -1, identity, allocator);
    AvatarConstant* rooted = CreateAvatarConstant(skeleton, nullptr, nullptr, nullptr, nullptr, 1, identity, allocator);
    AvatarConstant* humanoid = CreateAvatarConstant(skeleton, nullptr, nullptr, &human, nullptr, -1, identity, allocator);
    AvatarConstant* empty = CreateAvatarConstant(nullptr, nullptr, nullptr, nullptr, nullptr, -1, identity, allocator);
    struct Row
    {
        const char* name;
        const AvatarConstant* avatar;
        bool hierarchy, applyRootMotion;
        bool skeletonPose, matrixPose, motion, humanPoses;
    };
    // The rows pin these rules: a matrix pose needs a skeleton and no hierarchy; motion comes from
    // applied root motion, a root-motion node or a human; human poses come with a human whatever
    // the hierarchy; and the skeleton pose needs both a human and a hierarchy.
    const Row rows[] = {
        {"generic without a hierarchy", generic, false, false, false, true, false, false},
        {"generic with a hierarchy", generic, true, false, false, false, false, false},
        {"generic applying root motion", generic, true, true, false, false, true, false},
        {"a root-motion node", rooted, true, false, false, false, true, false},
        {"human with a hierarchy", humanoid, true, false, true, false, true, true},
        {"human without a hierarchy", humanoid, false, false, false, true, true, true},
        {"no avatar", empty, false, false, false, false, false, false},
    };
    for (const Row& row : rows)
    {
        AvatarScratch* scratch = CreateAvatarScratch(*row.avatar, row.hierarchy, row.applyRootMotion, allocator);
        EXPECT_EQ(row.skeletonPose, scratch->m_SkeletonPose != nullptr) << row.name;
        EXPECT_EQ(row.matrixPose, scratch->m_SkeletonMatrixPose != nullptr) << row.name;
        EXPECT_EQ(row.motion, scratch->m_MotionResult != nullptr) << row.name;
        // Both poses have to exist for a row to count as having them.
        EXPECT_EQ(row.humanPoses, scratch->m_HumanPose != nullptr && scratch->m_HumanPoseWithGoals != nullptr) << row.name;
        EXPECT_EQ(nullptr, scratch->m_Values) << row.name << ": values come with a bound controller";
        // The expectations above don't stop the test, so each optional block is checked for null
        // before its contents are read.
        if (scratch->m_SkeletonMatrixPose != nullptr)
        {
            EXPECT_EQ(3u, scratch->m_SkeletonMatrixPose->m_Count) << row.name << ": the avatar skeleton's nodes";
        }
        if (scratch->m_MotionResult != nullptr)
        {
            const MotionResult& motion = *scratch->m_MotionResult;
            // A rotation w of 1 and a scale of 1 show transforms set to identity; memory merely
            // zeroed would give 0 for both.
            EXPECT_EQ(1.0f, motion.m_MotionX.q.w) << row.name;
            EXPECT_EQ(1.0f, motion.m_PrevMotionX.s.x) << row.name;
            EXPECT_EQ(0.0f, motion.m_TimeStep) << row.name;
            EXPECT_EQ(0.0f, motion.m_GravityWeight) << row.name;
        }
        if (scratch->m_HumanPose != nullptr)
        {
            EXPECT_EQ(1.0f, scratch->m_HumanPose->m_RootX.q.w) << row.name << ": an initialised pose";
        }
        DestroyAvatarScratch(scratch, allocator);
    }
    DestroyAvatarScratch(nullptr, allocator);
    for (AvatarConstant* avatar : {generic, rooted, humanoid, empty})
        DestroyAvatarConstant(avatar, allocator);
}

TEST(PlaybackBlocks, ClipOutputBlocksFollowTheirFlagsAndCopyByThem)
{
    CheckingAllocator allocator;
    ValueArrayConstant* values = CreateValueArrayConstant(kFloatType, 3, allocator);
    struct Row
    {
        bool rootMotion, human, noSecondPose;
        bool motion, pose, base;
    };
    const Row rows[] = {
        {false, false, false, false, false, false},
        {true, false, false, true, false, false},
        {false, true, false, true, true, true},
        {false, true, true, true, true, false},
    };
    for (const Row& row : rows)
    {
        ClipOutputBlock* block = CreateClipOutputBlock(*values, row.rootMotion, row.human, row.noSecondPose, allocator);
        // Stops the test on null, because the next line reads through the pointer.
        ASSERT_NE(nullptr, block->m_Values);
        EXPECT_EQ(3u, block->m_Values->m_FloatCount);
        EXPECT_EQ(row.motion, block->m_MotionResult != nullptr) << row.rootMotion << row.human << row.noSecondPose;
        EXPECT_EQ(row.pose, block->m_HumanPose != nullptr) << row.rootMotion << row.human << row.noSecondPose;
        EXPECT_EQ(row.base, block->m_HumanPoseBase != nullptr) << row.rootMotion << row.human << row.noSecondPose;
        DestroyClipOutputBlock(block, allocator);
    }

    // Both blocks are made with the same flags, so each part the copy touches exists on both
    // sides.
    ClipOutputBlock* source = CreateClipOutputBlock(*values, true, true, false, allocator);
    ClipOutputBlock* destination = CreateClipOutputBlock(*values, true, true, false, allocator);
    // Each part gets its own value, so a part that is skipped or copied from the wrong place shows
    // up in the checks below.
    source->m_Values->m_FloatValues[2] = 7.0f;
    source->m_ValueMask->m_FloatValues[2] = 1;
    source->m_MotionResult->m_Velocity.x = 2.5f;
    source->m_HumanPose->m_DoFArray[4] = 0.5f;
    source->m_HumanPoseBase->m_DoFArray[4] = 0.25f;
    CopyClipOutputBlock(*source, *destination, true, true, FullHumanPoseMask());
    EXPECT_EQ(7.0f, destination->m_Values->m_FloatValues[2]);
    EXPECT_EQ(1, destination->m_ValueMask->m_FloatValues[2]);
    EXPECT_EQ(2.5f, destination->m_MotionResult->m_Velocity.x) << "root motion copies the velocities";
    EXPECT_EQ(0.5f, destination->m_HumanPose->m_DoFArray[4]);
    EXPECT_EQ(0.25f, destination->m_HumanPoseBase->m_DoFArray[4]);

    // Without root motion the velocities stay; a mask without muscle 4 leaves it.
    destination->m_MotionResult->m_Velocity.x = -1.0f;
    destination->m_HumanPose->m_DoFArray[4] = 0.0f;
    // A default mask selects no muscles. The source still holds 2.5 and 0.5, so an unwanted copy
    // would overwrite the -1 and 0 just set.
    HumanPoseMask noMuscles;
    CopyClipOutputBlock(*source, *destination, false, true, noMuscles);
    EXPECT_EQ(-1.0f, destination->m_MotionResult->m_Velocity.x);
    EXPECT_EQ(0.0f, destination->m_HumanPose->m_DoFArray[4]);
    DestroyClipOutputBlock(source, allocator);
    DestroyClipOutputBlock(destination, allocator);
    DestroyClipOutputBlock(nullptr, allocator);
    // Released after the blocks whose layout was created from it.
    DestroyValueArrayConstant(values, allocator);
}

namespace
{
// Adds nothing to AnimationClipTest but a suite name of its own.
class ClipMemorySetTest : public AnimationClipTest
{
};
}

TEST_F(ClipMemorySetTest, OneMemoryPerClipWithMuscleDataAndOneOutputForTheLargest)
{
    memory::ChainedAllocator built;
    ClipBuilder builder;
    // Curve order in the output is streamed, dense, then constant: two streamed and one dense take
    // values 0 to 2, and the constants 5 and 6 follow at 3 and 4.
    builder.AddStreamedCurve({{0.0f, 0.0f}, {1.0f, 2.0f}});
    builder.AddStreamedCurve({{0.0f, 1.0f}, {1.0f, 1.0f}});
    builder.AddDenseCurve({0.0f, 3.0f});
    builder.AddConstantCurve(5.0f);
    builder.AddConstantCurve(6.0f);
    ClipMuscleConstant* constant = builder.Build(built);

    AnimationClip* withMuscle = NewClip();
    // The clip points into data owned by built, so built has to outlive the evaluations below.
    withMuscle->GetOrCreateMuscleClip(64).m_Clip = constant->m_Clip.Get();
    AnimationClip* withoutMuscle = NewClip();
    ClipBindingSet* bindings = CreateClipBindingSet(3, 0, 0, built);
    bindings->m_Clips[0].m_Clip = withMuscle;
    // Four of the five curves are bound. After the three streamed and dense ones, that leaves room
    // for one constant. Entry 1 is never given a clip.
    bindings->m_Clips[0].m_BoundCurveCount = 4;
    bindings->m_Clips[2].m_Clip = withoutMuscle;

    struct Row
    {
        bool useBoundCounts;
        uint32_t constants;
        float lastValue;
    };
    // With bound counts the memory keeps 4 - 3 = 1 constant, so the last value is 5; without them
    // it keeps both and the last is 6.
    for (const Row& row : {Row{true, 1, 5.0f}, Row{false, 2, 6.0f}})
    {
        CheckingAllocator allocator;
        ClipMemorySet* set = CreateClipMemorySet(*bindings, row.useBoundCounts, allocator);
        // Has to hold before the entries are indexed, so a wrong count ends the test here.
        ASSERT_EQ(3, set->m_Count);
        EXPECT_EQ(nullptr, set->m_Memories[1]) << "no clip";
        EXPECT_EQ(nullptr, set->m_Memories[2]) << "a clip without muscle data";
        ASSERT_NE(nullptr, set->m_Memories[0]);
        EXPECT_EQ(row.constants, set->m_Memories[0]->m_ConstantCount);
        // The shared output holds the clip's evaluation.
        EvaluateClip(*constant->m_Clip, 1.0f, *set->m_Memories[0], *set->m_Output);
        // At time 1 the first streamed curve has reached its end key, 2.
        EXPECT_NEAR(2.0f, set->m_Output->m_Values[0], 1e-6f);
        // Constants start at index 3, so the last one is at 3 + 1 - 1 = 3 or 3 + 2 - 1 = 4. The
        // comparison is exact because constants are not interpolated.
        EXPECT_EQ(row.lastValue, set->m_Output->m_Values[3 + row.constants - 1]);
        DestroyClipMemorySet(set, allocator);
    }
    // Goes back to built, the allocator it came from, and after both memory sets made from it are
    // gone.
    DestroyClipBindingSet(bindings, built);
}
