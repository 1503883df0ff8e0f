#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/Animator/RuntimeMemoryBlocks.h"
#include "Runtime/Kinetra/Tests/KinetraTestSupport.h"

using namespace kinetra;

namespace
{
// Counts live allocations and checks that every free names one of them.
class TrackingAllocator final : public memory::Allocator
{
public:
    ~TrackingAllocator() override
    {
        for (auto& [pointer, size] : m_Live)
            ::operator delete(pointer, std::align_val_t(16));
    }
    void* Allocate(size_t size, size_t alignment) override
    {
        EXPECT_LE(alignment, 16u);
        void* pointer = ::operator new(size == 0 ? 1 : size, std::align_val_t(16));
        m_Live[pointer] = size;
        return pointer;
    }
    void Deallocate(void* pointer) override
    {
        ASSERT_EQ(1u, m_Live.erase(pointer)) << "freed twice or never allocated";
        ::operator delete(pointer, std::align_val_t(16));
    }
    size_t Live() const { return m_Live.size(); }
    size_t SizeOf(const void* pointer) const
    {
        const auto found = m_Live.find(const_cast<void*>(pointer));
        return found != m_Live.end() ? found->second : 0;
    }

private:
    std::map<void*, size_t> m_Live;
};

ControllerDescription Parameters(std::vector<ParameterDescription> parameters)
{
    ControllerDescription d;
    d.parameters = std::move(parameters);
    return d;
}

// Two layers over two state machines with 2 and 3 motion sets.
ControllerDescription TwoMachines()
{
    ControllerDescription d = Parameters({{"Speed", kFloatType, 0.75f}, {"Jump", kTriggerType}, {"Count", kIntType, 0.0f, 4}});
    d.layers = {LayerDescription{0, 1, 1.0f}, LayerDescription{1, 2, 0.25f}};
    StateMachineDescription first, second;
    first.motionSetCount = 2;
    second.motionSetCount = 3;
    StateDescription a, b;
    BlendNodeDescription leaf;
    leaf.clip = 0;
    BlendNodeDescription root;
    root.blendType = kBlend1d;
    root.parameter = "Speed";
    root.children = {1, 2};
    root.thresholds = {0.0f, 1.0f};
    a.blendTrees = {{leaf}, {root, leaf, leaf}};
    b.blendTrees = {{leaf}};
    first.states = {a, b};
    first.defaultState = 1;
    second.states = {b};
    d.stateMachines = {first, second};
    return d;
}
}

TEST(RuntimeMemoryBlocks, AnEmptyControllerGivesEmptyBlocks)
{
    TrackingAllocator allocator;
    ControllerConstant* constant = BuildControllerConstant(ControllerDescription{}, allocator);
    const size_t before = allocator.Live();
    ControllerMemoryBlock* memory = CreateControllerMemoryBlock(*constant, allocator);
    EXPECT_EQ(0u, memory->m_StateMachineCount);
    EXPECT_EQ(0u, memory->m_LayerCount);
    EXPECT_TRUE(memory->m_StateMachineMemory.IsNull());
    EXPECT_TRUE(memory->m_LayerWeights.IsNull());
    ControllerInputBlock* input = CreateControllerInputBlock(*constant, allocator);
    EXPECT_EQ(nullptr, input->m_GotoRequests);
    EXPECT_EQ(1.0f, input->m_SpeedFactor);
    ControllerScratch* scratch = CreateControllerScratch(*constant, allocator);
    EXPECT_EQ(nullptr, scratch->m_StateMachineWorkspaces);
    EXPECT_EQ(nullptr, scratch->m_StateMachineGraphs);
    EXPECT_EQ(nullptr, scratch->m_TriggerConsumed);
    EXPECT_EQ(nullptr, scratch->m_MotionSetWeights);

    DestroyControllerScratch(scratch, allocator);
    DestroyControllerInputBlock(input, allocator);
    DestroyControllerMemoryBlock(memory, allocator);
    DestroyControllerScratch(nullptr, allocator);
    DestroyControllerMemoryBlock(nullptr, allocator);
    EXPECT_EQ(before, allocator.Live());
}

TEST(RuntimeMemoryBlocks, ControllerMemoryStartsFromTheConstant)
{
    TrackingAllocator allocator;
    ControllerConstant* constant = BuildControllerConstant(TwoMachines(), allocator);
    const size_t before = allocator.Live();
    ControllerMemoryBlock* memory = CreateControllerMemoryBlock(*constant, allocator);
    ASSERT_EQ(2u, memory->m_LayerCount);
    EXPECT_EQ(0.25f, memory->m_LayerWeights[1]);
    EXPECT_EQ(0.75f, memory->m_Values->m_FloatValues[0]) << "parameters start at their defaults";
    EXPECT_EQ(4, memory->m_Values->m_IntValues[0]);
    ASSERT_EQ(2u, memory->m_StateMachineCount);
    const StateMachineMemoryBlock& first = *memory->m_StateMachineMemory[0];
    EXPECT_EQ(1u, first.m_CurrentStateIndex) << "a new state machine sits in its default state";
    EXPECT_EQ(0xFFFFFFFFu, first.m_TransitionIndex);
    EXPECT_EQ(0xFFFFFFFFu, first.m_TransitionSourceStateIndex);
    EXPECT_EQ(1u, first.m_TransitionType);
    EXPECT_FALSE(first.mixersSwapPending);
    EXPECT_EQ(2u, first.m_MotionSetCount);
    EXPECT_EQ(0.0f, first.m_MotionSetAutoWeightArray[1]);
    DestroyControllerMemoryBlock(memory, allocator);
    EXPECT_EQ(before, allocator.Live()) << "every piece of the memory is released";
}

TEST(RuntimeMemoryBlocks, ScratchIsSizedByTheConstant)
{
    struct Case
    {
        const char* name;
        ControllerDescription description;
        bool flags;
        uint32_t flagCount;
    };
    Case cases[] = {
        {"two bools and a trigger", Parameters({{"a", kBoolType}, {"b", kBoolType}, {"c", kTriggerType}, {"f", kFloatType}}), true, 3},
        {"only floats and integers", Parameters({{"f", kFloatType}, {"i", kIntType}}), false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        memory::ChainedAllocator allocator;
        ControllerScratch* scratch = CreateControllerScratch(*BuildControllerConstant(c.description, allocator), allocator);
        EXPECT_EQ(c.flags, scratch->m_TriggerConsumed != nullptr);
        for (uint32_t i = 0; i < c.flagCount; ++i)
            EXPECT_EQ(0, scratch->m_TriggerConsumed[i]);
    }

    TrackingAllocator allocator;
    ControllerConstant* constant = BuildControllerConstant(TwoMachines(), allocator);
    const size_t before = allocator.Live();
    ControllerScratch* scratch = CreateControllerScratch(*constant, allocator);
    ASSERT_NE(nullptr, scratch->m_MotionSetWeights) << "sized by the largest motion-set count";
    EXPECT_EQ(2, scratch->m_StateMachineCount);
    const StateMachineWorkspace& workspace = *scratch->m_StateMachineWorkspaces[0];
    ASSERT_EQ(2u, workspace.m_MotionSetCount);
    EXPECT_EQ(3u, workspace.m_BlendTreeOutputs[1]->m_Capacity) << "the largest tree of the machine";
    EXPECT_EQ(3u, workspace.m_BlendTreeWorkspaces[0]->m_Length);
    EXPECT_EQ(128u, scratch->m_StateMachineGraphs[1]->currentMessage);
    DestroyControllerScratch(scratch, allocator);
    EXPECT_EQ(before, allocator.Live());
}

TEST(RuntimeMemoryBlocks, AStateMachineWithoutMotionSetsHasNoWeights)
{
    StateMachineConstant machine;
    machine.m_DefaultState = 3;
    memory::ChainedAllocator allocator;
    StateMachineMemoryBlock* memory = CreateStateMachineMemory(machine, allocator);
    EXPECT_TRUE(memory->m_MotionSetAutoWeightArray.IsNull());
    EXPECT_EQ(3u, memory->m_CurrentStateIndex);
}

TEST(RuntimeMemoryBlocks, AvatarBlocksStartAtRest)
{
    memory::ChainedAllocator allocator;
    const AvatarConstant* avatar = CreateAvatarConstant(nullptr, nullptr, nullptr, nullptr, nullptr, -1, xform(), allocator);
    AvatarMemoryBlock* memory = CreateAvatarMemoryBlock(*avatar, allocator);
    EXPECT_EQ(0, reinterpret_cast<uintptr_t>(memory) % 16);
    EXPECT_EQ(1.0f, memory->m_LeftFootX.q.w);
    EXPECT_EQ(0.5f, memory->m_PivotWeight);
    EXPECT_TRUE(memory->m_FirstEval);
    AvatarInputBlock* input = CreateAvatarInputBlock(*avatar, allocator);
    EXPECT_EQ(-1, input->m_TargetIndex);
    EXPECT_EQ(1.0f, input->m_TargetTime);
    EXPECT_EQ(1.0f, input->m_FeetPivotCorrection);
}

TEST(RuntimeMemoryBlocks, ClipBindingSetsStartUnboundAndReleaseEverything)
{
    TrackingAllocator allocator;
    ClipBindingSet* set = CreateClipBindingSet(2, 1, 3, allocator);
    EXPECT_EQ(-1, set->m_Remap[2]);
    EXPECT_EQ(nullptr, set->m_Masks[0]);
    EXPECT_EQ(nullptr, set->m_Clips[1].m_Clip);
    EXPECT_EQ(-1, set->m_Indices[1]);
    DestroyClipBindingSet(set, allocator);
    DestroyClipBindingSet(nullptr, allocator);
    EXPECT_EQ(0u, allocator.Live());
}

TEST(RuntimeMemoryBlocks, TheRunTimeOneStateConstantIsReleasedWhole)
{
    TrackingAllocator allocator;
    ControllerConstant* constant = BuildSingleClipControllerConstant(2.0f, allocator);
    const char* reason = nullptr;
    EXPECT_TRUE(ValidateControllerConstant(*constant, 1, &reason)) << (reason != nullptr ? reason : "");
    const BlendTreeConstant* tree = StateBlendTree(*constant->m_StateMachineArray[0]->m_StateConstantArray[0], 0);
    ASSERT_NE(nullptr, tree);
    EXPECT_EQ(2.0f, tree->m_NodeArray[0]->m_Duration);
    DestroyRuntimeControllerConstant(constant, allocator);
    DestroyRuntimeControllerConstant(nullptr, allocator);
    EXPECT_EQ(0u, allocator.Live());
}

TEST(RuntimeMemoryBlocks, AssembledAvatarsMapTheirSkeletonsOnlyWhenTheyNeedTo)
{
    memory::ChainedAllocator allocator;
    Skeleton* avatarSkeleton = MakeSkeleton({10, 20, 30, 40}, allocator);
    const xform identity;

    AvatarConstant* generic = CreateAvatarConstant(avatarSkeleton, nullptr, nullptr, nullptr, nullptr, -1, identity, allocator);
    EXPECT_FALSE(AvatarIsHuman(*generic));
    EXPECT_EQ(0u, generic->m_HumanSkeletonIndexCount);
    EXPECT_TRUE(generic->m_RootMotionSkeletonIndexArray.IsNull()) << "no human, no root motion: no node map";
    AvatarOutputBlock* genericOutput = CreateAvatarOutputBlock(*generic, allocator);
    EXPECT_EQ(nullptr, genericOutput->m_HumanPoses[0]);
    EXPECT_EQ(1.0f, genericOutput->m_RootX.q.w);

    Skeleton* rootSkeleton = MakeSkeleton({30, 99}, allocator);
    AvatarConstant* rooted = CreateAvatarConstant(avatarSkeleton, nullptr, nullptr, nullptr, rootSkeleton, 1, identity, allocator);
    ASSERT_EQ(2u, rooted->m_RootMotionSkeletonIndexCount);
    EXPECT_EQ(2, rooted->m_RootMotionSkeletonIndexArray[0]);
    EXPECT_EQ(-1, rooted->m_RootMotionSkeletonIndexArray[1]);

    HumanConstant human;
    human.m_Skeleton = MakeSkeleton({40, 20, 77}, allocator);
    AvatarConstant* humanoid = CreateAvatarConstant(avatarSkeleton, nullptr, nullptr, &human, rootSkeleton, 1, identity, allocator);
    EXPECT_TRUE(AvatarIsHuman(*humanoid));
    ASSERT_EQ(3u, humanoid->m_HumanSkeletonIndexCount);
    EXPECT_EQ((std::vector<int32_t>{3, 1, -1}),
              std::vector<int32_t>(humanoid->m_HumanSkeletonIndexArray.Get(), humanoid->m_HumanSkeletonIndexArray.Get() + 3));
    ASSERT_EQ(4u, humanoid->m_HumanSkeletonReverseIndexCount);
    EXPECT_EQ((std::vector<int32_t>{-1, 1, -1, 0}),
              std::vector<int32_t>(humanoid->m_HumanSkeletonReverseIndexArray.Get(), humanoid->m_HumanSkeletonReverseIndexArray.Get() + 4));
    EXPECT_TRUE(humanoid->m_RootMotionSkeletonIndexArray.IsNull()) << "a human maps its own skeleton instead";
    AvatarOutputBlock* output = CreateAvatarOutputBlock(*humanoid, allocator);
    ASSERT_NE(nullptr, output->m_HumanPoses[2]);
    EXPECT_EQ(3u, output->m_HumanPoses[2]->m_Count);

    TrackingAllocator tracking;
    AvatarConstant* released = CreateAvatarConstant(avatarSkeleton, nullptr, nullptr, &human, nullptr, -1, identity, tracking);
    DestroyAvatarConstant(released, tracking);
    DestroyAvatarOutputBlock(CreateAvatarOutputBlock(*humanoid, tracking), tracking);
    EXPECT_EQ(0u, tracking.Live());
}
