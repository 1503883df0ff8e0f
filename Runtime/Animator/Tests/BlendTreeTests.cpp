/*
 * Tests blend tree evaluation in two ways: whole trees built into a one-state controller and
 * evaluated into an output record, and weight functions called directly on plain arrays. TreeRun
 * serves the first way: it builds the constants once, then Set writes a parameter and Evaluate
 * reads it back through the input. Nodes form a flat list with the root first, and children are
 * named by their index in that list. One output record is reused by each evaluation of a run, so
 * results have to be read before the next Evaluate.
 */
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Animator/BlendTree.h"
#include "Runtime/Animator/ControllerBuilder.h"

using namespace kinetra;

namespace
{
// One tree in a one-state controller whose float parameters the test sets.
class TreeRun
{
public:
    // Parameters missing from the list get no entry in the controller, which is how a test makes a
    // node refer to an unknown one.
    TreeRun(const std::vector<BlendNodeDescription>& nodes, const std::vector<std::string>& parameters)
    {
        ControllerDescription d;
        for (const std::string& name : parameters)
            d.parameters.push_back({name, kFloatType});
        StateMachineDescription machine;
        StateDescription state;
        state.blendTrees = {nodes};
        machine.states = {state};
        d.stateMachines = {machine};
        m_Constant = BuildControllerConstant(d, m_Allocator);
        m_Tree = m_Constant->m_StateMachineArray[0]->m_StateConstantArray[0]->m_BlendTreeConstantArray[0].Get();
        // Sized by node count, which is at least the number of leaves, so even a tree with all its
        // leaves weighted finds enough slots.
        m_Output = CreateBlendTreeOutput(uint32_t(nodes.size()), m_Allocator);
        m_Workspace = CreateBlendTreeWorkspace(uint32_t(nodes.size()), m_Allocator);
        // The input points at the controller's own default values instead of a copy. Set depends
        // on this: what it writes there is what the next Evaluate sees.
        m_Input.m_Values = m_Constant->m_Values.Get();
        m_Input.m_ValueArray = m_Constant->m_DefaultValues.Get();
    }
    // Takes two lookups: the name hash gives the entry in the value list, and that entry's m_Index
    // gives the slot among the floats. An unknown name fails the test and returns before the
    // write, since a negative entry would index out of bounds.
    void Set(const char* name, float value)
    {
        const int32_t entry = FindValueIndex(m_Constant->m_Values.Get(), ControllerNameHash(name));
        ASSERT_GE(entry, 0);
        m_Constant->m_DefaultValues->m_FloatValues[m_Constant->m_Values->m_ValueArray[entry].m_Index] = value;
    }
    // lengths is indexed by clip, not by node or slot. The returned reference is the shared
    // record, so a later call changes what an earlier caller still holds.
    const BlendTreeOutput& Evaluate(std::vector<float> lengths = {})
    {
        EvaluateBlendTree(*m_Tree, m_Input, *m_Output, *m_Workspace, BlendTreeClipLengths{lengths.data(), uint32_t(lengths.size())});
        return *m_Output;
    }
    // Leaf weight by clip index (0 when the clip took no slot).
    float WeightOf(int32_t clip) const
    {
        // Takes the first slot that matches, so a clip played by two leaves would report one
        // weight and not their sum. Unused slots hold -1 and can't match a real clip index.
        for (uint32_t i = 0; i < m_Output->m_Capacity; ++i)
        {
            if (m_Output->m_Leaves[i].m_ClipIndex == clip)
                return m_Output->m_Leaves[i].m_Weight;
        }
        return 0.0f;
    }
    // Valid just for a node built with 2D blend data, because the pointer is followed unchecked.
    const Blend2dDataConstant& Data2d(uint32_t node) const { return *m_Tree->m_NodeArray[node]->m_Blend2dData; }

private:
    memory::ChainedAllocator m_Allocator;
    ControllerConstant* m_Constant = nullptr;
    const BlendTreeConstant* m_Tree = nullptr;
    BlendTreeOutput* m_Output = nullptr;
    BlendTreeWorkspace* m_Workspace = nullptr;
    BlendTreeInput m_Input;
};

// duration is a factor on the clip's length, not a time in itself; a negative one plays the clip
// backwards.
BlendNodeDescription Leaf(uint32_t clip, float duration = 1.0f)
{
    BlendNodeDescription leaf;
    leaf.clip = clip;
    leaf.duration = duration;
    return leaf;
}

// A node of the given type over leaves 1..n playing clips 0..n-1.
std::vector<BlendNodeDescription> OneLevel(BlendNodeDescription root, uint32_t n)
{
    std::vector<BlendNodeDescription> nodes{root};
    for (uint32_t i = 0; i < n; ++i)
    {
        // Index 0 is the root, so child i sits at i + 1: with n = 3 the children are 1, 2, 3 and
        // play clips 0, 1, 2.
        nodes[0].children.push_back(i + 1);
        nodes.push_back(Leaf(i));
    }
    return nodes;
}

// Leaves children empty for OneLevel or the caller to fill. Thresholds pair with children by
// position, so both lists need the same length and order.
BlendNodeDescription OneD(std::vector<float> thresholds, const char* parameter = "x")
{
    BlendNodeDescription node;
    node.blendType = kBlend1d;
    node.parameter = parameter;
    node.thresholds = std::move(thresholds);
    return node;
}

// The parameter names are fixed, so a run over such a node has to declare both "x" and "y".
BlendNodeDescription TwoD(uint32_t type, std::vector<Vector2f> positions)
{
    BlendNodeDescription node;
    node.blendType = type;
    node.parameter = "x";
    node.parameterY = "y";
    node.positions = std::move(positions);
    return node;
}
}

TEST(BlendTree, AWeightlessLeafTakesNoSlotButKeepsTheOrdinalsOfTheLeavesAfterIt)
{
    TreeRun run(OneLevel(OneD({0.0f, 1.0f, 2.0f}), 3), {"x"});
    // 1.5 lies halfway between thresholds 1 and 2, giving weights 0, 0.5, 0.5. Slots are packed,
    // so clip 1 moves up to slot 0, while its ordinal still counts the weightless leaf before it.
    run.Set("x", 1.5f);
    const BlendTreeOutput& out = run.Evaluate({1.0f, 1.0f, 1.0f});
    EXPECT_EQ(1, out.m_Leaves[0].m_ClipIndex);
    EXPECT_EQ(1u, out.m_Leaves[0].m_LeafOrdinal);
    EXPECT_FLOAT_EQ(0.5f, out.m_Leaves[0].m_Weight);
    EXPECT_EQ(2, out.m_Leaves[1].m_ClipIndex);
    EXPECT_EQ(2u, out.m_Leaves[1].m_LeafOrdinal);
    EXPECT_EQ(-1, out.m_Leaves[2].m_ClipIndex) << "the unused slot holds no leaf";
}

TEST(BlendTree, ALoneRootLeafWeighsOneAndLastsItsScaledLength)
{
    BlendNodeDescription leaf = Leaf(0, -2.0f);
    leaf.mirror = true;
    leaf.cycleOffset = 0.25f;
    TreeRun run({leaf}, {});
    const BlendTreeOutput& out = run.Evaluate({3.0f});
    EXPECT_EQ(1.0f, out.m_Leaves[0].m_Weight);
    // The sign is dropped for the duration, 3 * 2 = 6, but kept in the speed factor, 1 / -2 =
    // -0.5.
    EXPECT_EQ(6.0f, out.m_Duration);
    EXPECT_EQ(-0.5f, out.m_Leaves[0].m_SpeedFactor);
    EXPECT_TRUE(out.m_Leaves[0].m_Mirror);
    EXPECT_EQ(0.25f, out.m_Leaves[0].m_CycleOffset);
}

TEST(BlendTree, OneDimensionalWeights)
{
    struct Case
    {
        const char* name;
        std::vector<float> thresholds;
        float x;
        std::vector<float> weights;
    };
    // At 0.25 between 0 and 1 the lower child gets 1 - 0.25 = 0.75. Outside the range the end
    // child takes everything. With two thresholds equal to x the weights add up to 2, so callers
    // can't rely on a sum of one.
    const Case cases[] = {
        {"between two thresholds", {0.0f, 1.0f, 2.0f}, 0.25f, {0.75f, 0.25f, 0.0f}},
        {"past the last threshold", {0.0f, 1.0f, 2.0f}, 7.0f, {0.0f, 0.0f, 1.0f}},
        {"before the first threshold", {0.0f, 1.0f, 2.0f}, -3.0f, {1.0f, 0.0f, 0.0f}},
        {"equal neighbours at x both weigh one", {0.0f, 1.0f, 1.0f, 2.0f}, 1.0f, {0.0f, 1.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starting from -1, which is no expected weight, exposes an entry the function fails to
        // write.
        std::vector<float> weights(c.thresholds.size(), -1.0f);
        Blend1dWeights(c.thresholds.data(), uint32_t(c.thresholds.size()), c.x, weights.data());
        for (size_t i = 0; i < weights.size(); ++i)
            EXPECT_FLOAT_EQ(c.weights[i], weights[i]) << i;
    }
}

TEST(BlendTree, DirectionalWeights)
{
    struct Case
    {
        const char* name;
        std::vector<Vector2f> positions;
        Vector2f p;
        std::vector<float> weights;
    };
    // With a centre child, the centre gets what the two enclosing children leave: at (0.25, 0.25)
    // that is 1 - 0.25 - 0.25 = 0.5, and at (0.5, 0.5) nothing. If no pair encloses the point and
    // there is no centre, the children share evenly. Two centres give no weight at all.
    const Case cases[] = {
        {"children on one side only, no centre", {{1, 0}, {2, 0}}, {0, 1}, {0.5f, 0.5f}},
        {"between two children, with a centre", {{0, 0}, {1, 0}, {0, 1}}, {0.5f, 0.5f}, {0.0f, 0.5f, 0.5f}},
        {"inside the triangle", {{0, 0}, {1, 0}, {0, 1}}, {0.25f, 0.25f}, {0.5f, 0.25f, 0.25f}},
        {"at the centre", {{1, 0}, {0, 0}}, {0, 0}, {0.0f, 1.0f}},
        {"at the centre without a centre child", {{1, 0}, {0, 1}}, {0, 0}, {0.5f, 0.5f}},
        {"two centres", {{0, 0}, {0, 0}, {1, 0}}, {1, 1}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> weights(c.positions.size(), -1.0f);
        SimpleDirectionalWeights(c.positions.data(), uint32_t(c.positions.size()), c.p.x, c.p.y, weights.data());
        for (size_t i = 0; i < weights.size(); ++i)
            EXPECT_NEAR(c.weights[i], weights[i], 1e-6f) << i;
    }
}

TEST(BlendTree, DirectNodesWeighByTheirParametersAndNormaliseSumsAboveOne)
{
    struct Case
    {
        const char* name;
        std::vector<float> values;
        bool normalized;
        std::vector<float> weights;
        float duration;
    };
    // Sums above one are divided out: 0.6 / 1.2 = 0.5. In the negative case the sum is 0.9 - 0.5 +
    // 0.8 = 1.2, so the weights 0.75 and 0.667 still exceed one together. Sums below one are not
    // scaled up; instead the duration is divided by the total: (0.25 * 2 + 0.25 * 2) / 0.5 = 2.
    const Case cases[] = {
        {"normalised", {0.6f, 0.6f}, true, {0.5f, 0.5f}, 2.0f},
        {"not normalised", {0.6f, 0.6f}, false, {0.6f, 0.6f}, 2.4f},
        {"a negative value weighs 0 but lowers the sum", {0.9f, -0.5f, 0.8f}, true, {0.75f, 0.0f, 0.8f / 1.2f}, 2.0f * (0.75f + 0.8f / 1.2f)},
        {"all leaves at 0 last 1", {0.0f, 0.0f}, true, {0.0f, 0.0f}, 1.0f},
        {"a total below one stretches the duration", {0.25f, 0.25f}, true, {0.25f, 0.25f}, 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BlendNodeDescription root;
        root.blendType = kBlendDirect;
        root.normalizedBlendValues = c.normalized;
        std::vector<std::string> names;
        for (size_t i = 0; i < c.values.size(); ++i)
        {
            names.push_back("p" + std::to_string(i));
            root.directParameters.push_back(names.back());
        }
        TreeRun run(OneLevel(root, uint32_t(c.values.size())), names);
        for (size_t i = 0; i < c.values.size(); ++i)
            run.Set(names[i].c_str(), c.values[i]);
        // Equal lengths of 2 make the expected duration depend on the weights alone.
        const BlendTreeOutput& out = run.Evaluate(std::vector<float>(c.values.size(), 2.0f));
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_NEAR(c.weights[i], run.WeightOf(int32_t(i)), 1e-6f) << i;
        EXPECT_NEAR(c.duration, out.m_Duration, 1e-5f);
    }
}

TEST(BlendTree, GradientBandsOnFourDirectionsAndACentreSumToOneAndPeakAtEachChild)
{
    const std::vector<Vector2f> positions = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (uint32_t type : {uint32_t(kBlendFreeformDirectional2d), uint32_t(kBlendFreeformCartesian2d)})
    {
        SCOPED_TRACE(type);
        TreeRun run(OneLevel(TwoD(type, positions), 5), {"x", "y"});
        // The last probe lies outside the ring of children, where the weights still have to sum to
        // one.
        const Vector2f probes[] = {{0.3f, 0.4f}, {-0.7f, 0.2f}, {0.5f, -0.5f}, {2.0f, 0.1f}};
        for (const Vector2f& p : probes)
        {
            run.Set("x", p.x);
            run.Set("y", p.y);
            run.Evaluate(std::vector<float>(5, 1.0f));
            float sum = 0.0f;
            for (int32_t clip = 0; clip < 5; ++clip)
            {
                EXPECT_GE(run.WeightOf(clip), 0.0f);
                sum += run.WeightOf(clip);
            }
            EXPECT_NEAR(1.0f, sum, 1e-5f) << p.x << ", " << p.y;
        }
        // Positions are in child order and child k plays clip k, so one index serves for both the
        // position and the weight.
        for (int32_t child = 0; child < 5; ++child)
        {
            run.Set("x", positions[child].x);
            run.Set("y", positions[child].y);
            run.Evaluate(std::vector<float>(5, 1.0f));
            EXPECT_NEAR(1.0f, run.WeightOf(child), 1e-5f) << "child " << child;
        }
    }
}

TEST(BlendTree, ANodeWhoseParameterIsMissingReadsItAsZero)
{
    // Root blends on x between leaf 1 and node 2; node 2 blends on a
    // parameter the controller does not have.
    BlendNodeDescription root = OneD({0.0f, 1.0f});
    root.children = {1, 2};
    BlendNodeDescription inner = OneD({0.0f, 1.0f}, "missing");
    inner.children = {3, 4};
    TreeRun run({root, Leaf(0), inner, Leaf(1), Leaf(2)}, {"x"});
    // x = 1 gives the root weights {0, 1}, so node 2 receives everything. Its own parameter read
    // as 0 gives {1, 0}, hence clip 1 weighs 1 * 1. Had the root's {0, 1} stayed in the shared
    // scratch, clip 2 would weigh 1 instead.
    run.Set("x", 1.0f);
    run.Evaluate({1.0f, 1.0f, 1.0f});
    EXPECT_EQ(1.0f, run.WeightOf(1)) << "threshold 0 is the closest to 0";
    EXPECT_EQ(0.0f, run.WeightOf(2)) << "not the root's weights left in the scratch";
}

TEST(BlendTree, CartesianWeightsThatAllVanishAreSharedEvenly)
{
    TreeRun run(OneLevel(TwoD(kBlendFreeformCartesian2d, {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}}), 5), {"x", "y"});
    // A copy of the struct, so the factor pointer can be swapped below without altering the tree's
    // constant. The other arrays are still the tree's, which keeps run needed until the call is
    // done.
    Blend2dDataConstant data = run.Data2d(0);
    // Inconsistent pair factors: every child has a neighbour past its band.
    std::vector<float> factors(data.m_ChildPairAvgMagInvCount, 100.0f);
    data.m_ChildPairAvgMagInvArray = factors.data();
    float weights[5];
    Vector2f scratch[5];
    // No child keeps a weight here, so there is no sum to divide by; the fallback is 1 / 5 = 0.2
    // each.
    FreeformCartesianWeights(data, 5, 5.0f, 5.0f, weights, scratch);
    for (float w : weights)
        EXPECT_EQ(0.2f, w);
}

TEST(BlendTree, RecordsStartEmptyAndATreeWithoutNodesLastsOne)
{
    memory::ChainedAllocator allocator;
    BlendTreeOutput* out = CreateBlendTreeOutput(2, allocator);
    EXPECT_EQ(1.0f, out->m_Leaves[1].m_SpeedFactor);
    EXPECT_EQ(0.0f, out->m_Duration);
    BlendTreeWorkspace* workspace = CreateBlendTreeWorkspace(2, allocator);
    BlendTreeConstant empty;
    // The duration goes from its initial 0 to 1, so a state with an empty tree still has a length
    // that can be divided by. The leaves stay unset.
    EvaluateBlendTree(empty, BlendTreeInput{}, *out, *workspace, BlendTreeClipLengths{});
    EXPECT_EQ(1.0f, out->m_Duration);
    EXPECT_EQ(-1, out->m_Leaves[0].m_ClipIndex);
    // Both destroy functions have to accept null.
    DestroyBlendTreeOutput(nullptr, allocator);
    DestroyBlendTreeWorkspace(nullptr, allocator);
}
