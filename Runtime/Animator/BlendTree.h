#pragma once
// Blend-tree evaluation: turns a state's tree constant and the current
// parameter values into weighted leaf clips and the tree's blended duration.
// Inner nodes divide their weight among their children from one or two float
// parameters (one-dimensional thresholds, directional with a centre,
// gradient bands in polar and cartesian form) or, for direct nodes, from one
// parameter per child; weights multiply down the tree. Evaluation allocates
// nothing: the input, output and workspace records are made once.
#include <cstdint>

#include "Runtime/Animator/ControllerConstant.h"

namespace kinetra
{
struct BlendTreeInput
{
    const ValueArrayConstant* m_Values = nullptr;
    const ValueArray* m_ValueArray = nullptr;
};

struct BlendTreeLeaf
{
    float m_Weight = 0.0f;
    int32_t m_ClipIndex = 0; // -1: the slot holds no leaf
    float m_SpeedFactor = 1.0f;
    bool m_Mirror = false;
    float m_CycleOffset = 0.0f;
    uint32_t m_LeafOrdinal = 0; // position among the tree's leaves, in node order
};

struct BlendTreeOutput
{
    BlendTreeLeaf* m_Leaves = nullptr;
    uint32_t m_Capacity = 0;
    float m_Duration = 0.0f;
};

// Four arrays of one length (at least the node count and the widest child count).
struct BlendTreeWorkspace
{
    float* m_NodeWeights = nullptr;
    float* m_ChildWeights = nullptr;
    int32_t* m_ChildIndices = nullptr;
    Vector2f* m_ChildPairs = nullptr;
    uint32_t m_Length = 0;
};

// Clip lengths (stop - start of each clip's muscle constant; 0 when the clip
// or its muscle constant is missing), indexed by the leaves' m_ClipID.
struct BlendTreeClipLengths
{
    const float* lengths = nullptr;
    uint32_t count = 0;
};

BlendTreeInput* CreateBlendTreeInput(const ValueArrayConstant* values, memory::Allocator& allocator);
void DestroyBlendTreeInput(BlendTreeInput* input, memory::Allocator& allocator);
BlendTreeOutput* CreateBlendTreeOutput(uint32_t leafCapacity, memory::Allocator& allocator);
void DestroyBlendTreeOutput(BlendTreeOutput* output, memory::Allocator& allocator);
BlendTreeWorkspace* CreateBlendTreeWorkspace(uint32_t length, memory::Allocator& allocator);
void DestroyBlendTreeWorkspace(BlendTreeWorkspace* workspace, memory::Allocator& allocator);
// Frees a tree built at run time through the allocator, node by node.
void DestroyBlendTreeConstant(BlendTreeConstant* tree, memory::Allocator& allocator);

// Leaves receive output slots in node order (weight above 0 only); a blend
// parameter missing from the input reads 0. A tree larger than the
// workspace or with more leaves than the output holds evaluates to no
// leaves and duration 1.
void EvaluateBlendTree(const BlendTreeConstant& tree, const BlendTreeInput& input, BlendTreeOutput& output,
                       BlendTreeWorkspace& workspace, const BlendTreeClipLengths& clips);

// The float parameter with this ID, or 0 when it is not in the input.
float BlendParameterValue(const BlendTreeInput& input, uint32_t id);

// Child weights of one node from its parameters (direct nodes: zeroes).
void BlendNodeChildWeights(const BlendTreeNodeConstant& node, BlendTreeWorkspace& workspace, float* weights, float x, float y);
void Blend1dWeights(const float* thresholds, uint32_t count, float x, float* weights);
void SimpleDirectionalWeights(const Vector2f* positions, uint32_t count, float x, float y, float* weights);
void FreeformDirectionalWeights(const Blend2dDataConstant& data, uint32_t count, float x, float y, float* weights,
                                Vector2f* scratch);
void FreeformCartesianWeights(const Blend2dDataConstant& data, uint32_t count, float x, float y, float* weights,
                              Vector2f* scratch);
}
