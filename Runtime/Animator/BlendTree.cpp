/*
 * Turns a blend tree and the current parameter values into weighted clips and one blended
 * duration. EvaluateBlendTree makes a single forward pass over the node array: the root starts
 * with weight 1, an inner node splits its weight among its children, and a weighted leaf takes an
 * output slot. Parents must therefore stand before their children. The split comes from parameters
 * looked up by ID and from one weight function per blend type, with the shared workspace as
 * scratch, so a workspace serves one evaluation at a time.
 */
#include "Runtime/Animator/BlendTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Runtime/Allocator/KinetraAllocators.h"
#include "Runtime/Animator/RuntimeRecords.h"

namespace kinetra
{
namespace
{
float Dot2(const Vector2f& a, const Vector2f& b) { return a.x * b.x + a.y * b.y; }
float Length2(const Vector2f& a) { return std::sqrt(Dot2(a, a)); }
bool IsZero2(const Vector2f& a) { return a.x == 0.0f && a.y == 0.0f; }
}

// Keeps a plain pointer to values, which must outlive the record. m_ValueArray is not set here;
// while it is null, BlendParameterValue returns 0 for any ID.
BlendTreeInput* CreateBlendTreeInput(const ValueArrayConstant* values, memory::Allocator& allocator)
{
    BlendTreeInput* input = NewRuntimeRecord<BlendTreeInput>(allocator);
    input->m_Values = values;
    return input;
}

void DestroyBlendTreeInput(BlendTreeInput* input, memory::Allocator& allocator)
{
    FreeRuntimeBlock(input, allocator);
}

BlendTreeOutput* CreateBlendTreeOutput(uint32_t leafCapacity, memory::Allocator& allocator)
{
    BlendTreeOutput* output = NewRuntimeRecord<BlendTreeOutput>(allocator);
    output->m_Capacity = leafCapacity;
    if (leafCapacity != 0)
    {
        void* memory = allocator.Allocate(sizeof(BlendTreeLeaf) * leafCapacity, alignof(BlendTreeLeaf));
        output->m_Leaves = static_cast<BlendTreeLeaf*>(memory);
        for (uint32_t i = 0; i < leafCapacity; ++i)
            ::new (output->m_Leaves + i) BlendTreeLeaf();
    }
    return output;
}

void DestroyBlendTreeOutput(BlendTreeOutput* output, memory::Allocator& allocator)
{
    if (output == nullptr)
        return;
    FreeRuntimeBlock(output->m_Leaves, allocator);
    allocator.Deallocate(output);
}

// One length bounds the four arrays, and EvaluateBlendTree checks it against the node count and
// each node's child count: 12 nodes, the widest with 20 children, need a length of 20.
BlendTreeWorkspace* CreateBlendTreeWorkspace(uint32_t length, memory::Allocator& allocator)
{
    BlendTreeWorkspace* workspace = NewRuntimeRecord<BlendTreeWorkspace>(allocator);
    workspace->m_Length = length;
    workspace->m_NodeWeights = NewRuntimeArray<float>(length, allocator);
    workspace->m_ChildWeights = NewRuntimeArray<float>(length, allocator);
    workspace->m_ChildIndices = NewRuntimeArray<int32_t>(length, allocator);
    workspace->m_ChildPairs = NewRuntimeArray<Vector2f>(length, allocator);
    return workspace;
}

void DestroyBlendTreeWorkspace(BlendTreeWorkspace* workspace, memory::Allocator& allocator)
{
    if (workspace == nullptr)
        return;
    FreeRuntimeBlock(workspace->m_NodeWeights, allocator);
    FreeRuntimeBlock(workspace->m_ChildWeights, allocator);
    FreeRuntimeBlock(workspace->m_ChildIndices, allocator);
    FreeRuntimeBlock(workspace->m_ChildPairs, allocator);
    allocator.Deallocate(workspace);
}

// Expects each node, data block and array to be its own allocation from this allocator, as
// BuildBlendTree makes them. Inner arrays go before the record that holds their pointers, which
// can't be read once that record is released.
void DestroyBlendTreeConstant(BlendTreeConstant* tree, memory::Allocator& allocator)
{
    if (tree == nullptr)
        return;
    for (uint32_t n = 0; n < tree->m_NodeCount && !tree->m_NodeArray.IsNull(); ++n)
    {
        BlendTreeNodeConstant* node = tree->m_NodeArray[n].Get();
        if (node == nullptr)
            continue;
        FreeRuntimeBlock(node->m_ChildIndices.Get(), allocator);
        if (Blend1dDataConstant* data = node->m_Blend1dData.Get())
        {
            FreeRuntimeBlock(data->m_ChildThresholdArray.Get(), allocator);
            allocator.Deallocate(data);
        }
        if (BlendDirectDataConstant* data = node->m_BlendDirectData.Get())
        {
            FreeRuntimeBlock(data->m_ChildBlendEventIDArray.Get(), allocator);
            allocator.Deallocate(data);
        }
        if (Blend2dDataConstant* data = node->m_Blend2dData.Get())
        {
            FreeRuntimeBlock(data->m_ChildPositionArray.Get(), allocator);
            FreeRuntimeBlock(data->m_ChildMagnitudeArray.Get(), allocator);
            FreeRuntimeBlock(data->m_ChildPairVectorArray.Get(), allocator);
            FreeRuntimeBlock(data->m_ChildPairAvgMagInvArray.Get(), allocator);
            for (uint32_t i = 0; i < data->m_ChildNeighborListCount && !data->m_ChildNeighborListArray.IsNull(); ++i)
                FreeRuntimeBlock(data->m_ChildNeighborListArray[i].m_NeighborArray.Get(), allocator);
            FreeRuntimeBlock(data->m_ChildNeighborListArray.Get(), allocator);
            allocator.Deallocate(data);
        }
        allocator.Deallocate(node);
    }
    FreeRuntimeBlock(tree->m_NodeArray.Get(), allocator);
    allocator.Deallocate(tree);
}

// Finds the ID in the value list, then follows the entry's m_Index into the float array. The two
// positions differ when types are mixed: in a list of bool, float, float the last entry is at 2
// but has float index 1.
float BlendParameterValue(const BlendTreeInput& input, uint32_t id)
{
    if (id == kNoBlendEvent || input.m_ValueArray == nullptr)
        return 0.0f;
    const int32_t entry = FindValueIndex(input.m_Values, id);
    if (entry < 0)
        return 0.0f;
    const uint32_t index = input.m_Values->m_ValueArray[uint32_t(entry)].m_Index;
    if (index >= input.m_ValueArray->m_FloatCount)
        return 0.0f;
    return input.m_ValueArray->m_FloatValues[index];
}

// Expects ascending thresholds. The two around x share the weight linearly: thresholds 0, 1, 3
// with x = 2 give 0, then (2 - 3) / (1 - 3) = 0.5, then (2 - 1) / (3 - 1) = 0.5.
void Blend1dWeights(const float* t, uint32_t n, float x, float* weights)
{
    if (t == nullptr || n == 0)
        return;
    // Beyond either end, x is pulled back so that the end child takes full weight. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp does not allow.
    x = std::clamp(x, t[0], std::max(t[0], t[n - 1]));
    for (uint32_t i = 0; i < n; ++i)
    {
        const float v = t[i];
        float w;
        if (v <= x)
        {
            if (i == n - 1)
                w = 1.0f;
            else
            {
                const float b = t[i + 1];
                w = b < x ? 0.0f : (v - b == 0.0f ? 1.0f : (x - b) / (v - b));
            }
        }
        else
        {
            if (i == 0)
                w = 1.0f;
            else
            {
                const float b = t[i - 1];
                w = b > x ? 0.0f : (v - b == 0.0f ? 1.0f : (x - b) / (v - b));
            }
        }
        weights[i] = w;
    }
}

// Picks the nearest child direction on either side of the parameter and solves for the mix of the
// two that lands on it. What is left goes to the child at the origin, or evenly to every child
// when there is none.
void SimpleDirectionalWeights(const Vector2f* p, uint32_t n, float x, float y, float* weights)
{
    if (p == nullptr || weights == nullptr || n == 0)
        return;
    std::fill(weights, weights + n, 0.0f);
    if (n == 1)
    {
        weights[0] = 1.0f;
        return;
    }
    const Vector2f P(x, y);
    if (IsZero2(P))
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            if (IsZero2(p[i]))
            {
                weights[i] = 1.0f;
                return;
            }
        }
        for (uint32_t i = 0; i < n; ++i)
            weights[i] = 1.0f / float(n);
        return;
    }
    int32_t centre = -1, left = -1, right = -1;
    float leftDot = -100000.0f, rightDot = -100000.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (IsZero2(p[i]))
        {
            if (centre >= 0)
                return; // two centres: no weights
            centre = int32_t(i);
            continue;
        }
        const float length = Length2(p[i]);
        const Vector2f d(p[i].x / length, p[i].y / length);
        const float dot = Dot2(d, P);
        // Cross product of child direction and parameter, positive when the parameter lies
        // counter-clockwise of the child with y up. A child exactly in line gives 0 and joins the
        // right group.
        const float side = d.x * y - d.y * x;
        if (side > 0.0f)
        {
            if (dot > leftDot)
                leftDot = dot, left = int32_t(i);
        }
        else if (dot > rightDot)
            rightDot = dot, right = int32_t(i);
    }
    // Stays 1 when one side has no child, so the whole weight goes to the centre or is spread
    // evenly.
    float wC = 1.0f;
    if (left >= 0 && right >= 0)
    {
        const Vector2f& A = p[left];
        const Vector2f& B = p[right];
        // Solves wA * A + wB * B = P by Cramer's rule. With A = (1, 0), B = (0, 1) and P = (0.25,
        // 0.5), det is 1, wA 0.25, wB 0.5, and 0.25 is left over.
        const float det = A.x * B.y - A.y * B.x;
        float wA = (B.y * x - B.x * y) / det;
        float wB = (A.x * y - A.y * x) / det;
        wC = 1.0f - wA - wB;
        // The parameter lies beyond the line through A and B, so the pair is scaled to add up to
        // 1: P = (1, 1) in the same example gives 1 and 1, then 0.5 each.
        if (wC < 0.0f)
        {
            const float sum = wA + wB;
            wA /= sum;
            wB /= sum;
            wC = 0.0f;
        }
        else if (wC > 1.0f)
        {
            wA = wB = 0.0f;
            wC = 1.0f;
        }
        weights[left] = wA;
        weights[right] = wB;
    }
    if (centre >= 0)
        weights[centre] += wC;
    else
    {
        for (uint32_t i = 0; i < n; ++i)
            weights[i] += wC / float(n);
    }
}

namespace
{
// angle and radial distance of the parameter per child, in scratch.
float DirectionalPairWeight(const Blend2dDataConstant& data, uint32_t n, uint32_t i, uint32_t j, const Vector2f& P,
                            const Vector2f* scratch)
{
    // The result is 1 minus the parameter's progress from child i towards child j: 1 at child i, 0
    // at child j. The index must match the layout BuildPairData writes.
    const uint32_t k = j * n + i;
    const Vector2f* p = data.m_ChildPositionArray.Get();
    const Vector2f& v = data.m_ChildPairVectorArray[k];
    float a = v.x;
    const float b = v.y;
    float theta = scratch[i].x;
    // A child at the origin has no angle and its table entry holds 0, so the parameter's angle to
    // the other child stands in. With the parameter itself at the origin, theta = a makes the
    // angular term a * a.
    if (IsZero2(p[i]))
        a = scratch[j].x;
    else if (IsZero2(p[j]))
        a = scratch[i].x;
    else if (a == 0.0f || IsZero2(P))
        theta = a;
    return 1.0f - (a * theta + b * scratch[i].y * data.m_ChildPairAvgMagInvArray[k]) / (a * a + b * b);
}
}

// The first loop must finish before the second, because DirectionalPairWeight reads the scratch
// entries of both children. n is also the row length of the pair tables, so it has to equal the
// child count they were built with.
void FreeformDirectionalWeights(const Blend2dDataConstant& data, uint32_t n, float x, float y, float* weights,
                                Vector2f* scratch)
{
    if (n == 0 || data.m_ChildPositionArray.IsNull())
        return;
    const Vector2f P(x, y);
    const float length = Length2(P);
    const Vector2f* p = data.m_ChildPositionArray.Get();
    for (uint32_t i = 0; i < n; ++i)
    {
        float angle = 0.0f;
        if (!IsZero2(P) && !IsZero2(p[i]))
        {
            // Rounding can push the quotient slightly past 1 or -1, where acos returns NaN, hence
            // the clamp. acos gives no sign, so the cross product below supplies it.
            angle = std::acos(std::clamp(Dot2(p[i], P) / (length * Length2(p[i])), -1.0f, 1.0f));
            if (p[i].x * y - p[i].y * x < 0.0f)
                angle = -angle;
        }
        scratch[i] = Vector2f(angle, length - data.m_ChildMagnitudeArray[i]);
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        // Starts at 1 for a child in line with the parameter and falls to about 0.5 at a quarter
        // turn and 0 at a half turn, before neighbours lower it further.
        float w = 1.0f + std::fabs(scratch[i].x) * -0.31830987f;
        const MotionNeighborList& list = data.m_ChildNeighborListArray[i];
        for (uint32_t e = 0; e < list.m_Count; ++e)
        {
            const float h = DirectionalPairWeight(data, n, i, list.m_NeighborArray[e], P, scratch);
            if (h <= 0.0f)
            {
                w = 0.0f;
                break;
            }
            w = std::min(w, h);
        }
        weights[i] = w;
        sum += w;
    }
    for (uint32_t i = 0; i < n; ++i)
        weights[i] = sum > 0.0f ? weights[i] * (1.0f / sum) : 1.0f / float(n);
}

// Each neighbour limits a child by how far the parameter has moved towards it. For children at (0,
// 0) and (2, 0) with the parameter at (0.5, 0), the first gets 1 - 0.5 * 2 * 0.25 = 0.75 and the
// second 1 - 1.5 * 2 * 0.25 = 0.25.
void FreeformCartesianWeights(const Blend2dDataConstant& data, uint32_t n, float x, float y, float* weights,
                              Vector2f* scratch)
{
    if (n == 0 || data.m_ChildPositionArray.IsNull())
        return;
    const Vector2f P(x, y);
    for (uint32_t i = 0; i < n; ++i)
        scratch[i] = Vector2f(P.x - data.m_ChildPositionArray[i].x, P.y - data.m_ChildPositionArray[i].y);
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        float w = 1.0f;
        const MotionNeighborList& list = data.m_ChildNeighborListArray[i];
        for (uint32_t e = 0; e < list.m_Count; ++e)
        {
            const uint32_t j = list.m_NeighborArray[e];
            if (j == i)
                continue;
            const uint32_t k = j * n + i;
            const float u = 1.0f - Dot2(scratch[i], data.m_ChildPairVectorArray[k]) * data.m_ChildPairAvgMagInvArray[k];
            if (u < 0.0f)
            {
                w = 0.0f;
                break;
            }
            w = std::min(w, u);
        }
        weights[i] = w;
        sum += w;
    }
    // Inconsistent pair data can leave every weight 0: share evenly rather
    // than divide by zero.
    for (uint32_t i = 0; i < n; ++i)
        weights[i] = sum > 0.0f ? weights[i] * (1.0f / sum) : 1.0f / float(n);
}

// May leave entries untouched, when the data block is missing or covers fewer children than the
// node, so the caller must clear weights first.
void BlendNodeChildWeights(const BlendTreeNodeConstant& node, BlendTreeWorkspace& workspace, float* weights, float x, float y)
{
    const uint32_t n = node.m_ChildCount;
    switch (node.m_BlendType)
    {
        case kBlend1d:
            if (const Blend1dDataConstant* data = node.m_Blend1dData.Get())
                Blend1dWeights(data->m_ChildThresholdArray.Get(), std::min(n, data->m_ChildCount), x, weights);
            break;
        case kBlendSimpleDirectional2d:
            if (const Blend2dDataConstant* data = node.m_Blend2dData.Get())
                SimpleDirectionalWeights(data->m_ChildPositionArray.Get(), std::min(n, data->m_ChildCount), x, y, weights);
            break;
        case kBlendFreeformDirectional2d:
            if (const Blend2dDataConstant* data = node.m_Blend2dData.Get())
                FreeformDirectionalWeights(*data, n, x, y, weights, workspace.m_ChildPairs);
            break;
        case kBlendFreeformCartesian2d:
            if (const Blend2dDataConstant* data = node.m_Blend2dData.Get())
                FreeformCartesianWeights(*data, n, x, y, weights, workspace.m_ChildPairs);
            break;
        case kBlendDirect:
            std::fill(weights, weights + n, 0.0f);
            break;
        default:
            break;
    }
}

void EvaluateBlendTree(const BlendTreeConstant& tree, const BlendTreeInput& input, BlendTreeOutput& output,
                       BlendTreeWorkspace& workspace, const BlendTreeClipLengths& clips)
{
    // The other fields keep values from the last evaluation, so a reader must test m_ClipIndex
    // before using a slot.
    for (uint32_t i = 0; i < output.m_Capacity; ++i)
        output.m_Leaves[i].m_ClipIndex = -1;
    output.m_Duration = 0.0f;
    const uint32_t nodeCount = tree.m_NodeCount;
    if (nodeCount == 0 || tree.m_NodeArray.IsNull())
    {
        output.m_Duration = 1.0f;
        return;
    }
    // A workspace too small for the tree gives no leaves rather than writing past it.
    for (uint32_t n = 0; n < nodeCount; ++n)
    {
        const BlendTreeNodeConstant* node = tree.m_NodeArray[n].Get();
        if (nodeCount > workspace.m_Length || node == nullptr || node->m_ChildCount > workspace.m_Length)
        {
            output.m_Duration = 1.0f;
            return;
        }
    }
    float* nodeWeights = workspace.m_NodeWeights;
    float* childWeights = workspace.m_ChildWeights;
    // Only the root is seeded. Other nodes get their weight from a parent handled earlier in the
    // loop, and the array is not cleared between evaluations.
    nodeWeights[0] = 1.0f;
    uint32_t ordinal = 0;
    uint32_t slot = 0;
    float totalWeight = 0.0f;
    for (uint32_t n = 0; n < nodeCount; ++n)
    {
        const BlendTreeNodeConstant& node = *tree.m_NodeArray[n];
        const float weight = nodeWeights[n];
        if (node.m_ClipID != kNoClip)
        {
            // ordinal advances for every leaf, slot only for emitted ones: weights 0.5, 0 and 0.5
            // fill slots 0 and 1 with ordinals 0 and 2.
            if (weight > 0.0f && slot < output.m_Capacity)
            {
                BlendTreeLeaf& leaf = output.m_Leaves[slot++];
                leaf.m_Weight = weight;
                leaf.m_ClipIndex = int32_t(node.m_ClipID);
                // m_Duration is a factor on the clip's length: 0.5 gives speed factor 2, and a
                // clip of length 4 then adds 2 times its weight to the duration. A negative factor
                // gives a negative speed but, through fabs, still a positive length.
                leaf.m_SpeedFactor = node.m_Duration != 0.0f ? 1.0f / node.m_Duration : 1.0f;
                leaf.m_Mirror = node.m_Mirror;
                leaf.m_CycleOffset = node.m_CycleOffset;
                leaf.m_LeafOrdinal = ordinal;
                const float length = node.m_ClipID < clips.count && clips.lengths != nullptr ? clips.lengths[node.m_ClipID] : 0.0f;
                output.m_Duration += std::fabs(length * node.m_Duration) * weight;
                totalWeight += weight;
            }
            ++ordinal;
            continue;
        }
        const uint32_t childCount = node.m_ChildCount;
        if (childCount == 0 || node.m_ChildIndices.IsNull())
            continue;
        if (node.m_BlendType == kBlendDirect)
        {
            const BlendDirectDataConstant* data = node.m_BlendDirectData.Get();
            float sum = 0.0f;
            for (uint32_t k = 0; k < childCount; ++k)
            {
                const uint32_t id = data != nullptr && k < data->m_ChildCount ? data->m_ChildBlendEventIDArray[k] : kNoBlendEvent;
                const float v = BlendParameterValue(input, id);
                childWeights[k] = v < 0.0f ? 0.0f : v;
                sum += v;
            }
            // Scales down only: values 1 and 3 become 0.25 and 0.75, while 0.25 and 0.25 stay as
            // they are.
            if (sum > 1.0f && data != nullptr && data->m_NormalizedBlendValues)
            {
                for (uint32_t k = 0; k < childCount; ++k)
                    childWeights[k] /= sum;
            }
        }
        else
        {
            // A parameter that is not in the list reads 0, as direct nodes read it.
            const float x = BlendParameterValue(input, node.m_BlendEventID);
            const float y = node.m_BlendType == kBlend1d ? 0.0f : BlendParameterValue(input, node.m_BlendEventYID);
            std::fill(childWeights, childWeights + childCount, 0.0f);
            BlendNodeChildWeights(node, workspace, childWeights, x, y);
        }
        for (uint32_t k = 0; k < childCount; ++k)
        {
            const uint32_t child = node.m_ChildIndices[k];
            // The weight is assigned, not added, so a node listed under two parents keeps the one
            // written last.
            if (child < nodeCount)
                nodeWeights[child] = childWeights[k] * weight;
        }
    }
    // With no weighted leaf there is nothing to average, and 1 avoids dividing by 0. A total below
    // 1 is scaled up to an average: lengths 2 and 4 at weight 0.25 each sum to 1.5, and 1.5 / 0.5
    // gives 3.
    if (totalWeight == 0.0f)
        output.m_Duration = 1.0f;
    else if (totalWeight < 1.0f)
        output.m_Duration /= totalWeight;
}
}
