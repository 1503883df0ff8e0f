/*
 * Splits a node list into draws in one pass from front to back. From the current node it looks for
 * the longest run of neighbours that can share a draw, submits that run and goes on at the first
 * node outside it, so only consecutive nodes merge and the list order is kept. Nodes with a static
 * batch ID become ranges of one DrawBuffers call; small dynamic meshes are fed one after another
 * between BeginDynamicBatching and EndDynamicBatching; the rest go through DrawNode. The filled
 * channel mask is worked out once, and the mesh queries and comparisons of both paths use it.
 */
#include "Runtime/GfxDevice/BatchRendering.h"

#include <bit>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
enum
{
    kHullShader = 4,
    kDomainShader = 5,
    kStackRanges = 70,
};

// Index count as batches count it: a strip joins with one extra index for the
// first mesh and three for each further one.
uint32_t BatchIndexCost(int topology, uint32_t indexCount, bool first)
{
    // Strips of 10 and 8 indices count as 11 + 11 = 22, while two triangle lists of those sizes
    // would count as 18.
    if (topology == kPrimitiveTriangleStrip)
        return indexCount + (first ? 1 : 3);
    return indexCount;
}

uint32_t ChannelsInMask(const BatchNodeMesh& mesh, uint32_t mask) { return mesh.channels & mask; }

// A dynamic batch takes its layout from its first node, so later meshes must agree on the format
// and dimension of channels 3 to 6. Channels outside the mask are not compared.
bool SameTexCoordFormats(const BatchNodeMesh& a, const BatchNodeMesh& b, uint32_t mask)
{
    for (int channel = 3; channel <= 6; ++channel)
        if ((mask & (1u << channel)) != 0 && (a.channelInfo[channel].format != b.channelInfo[channel].format ||
                                              a.channelInfo[channel].dimension != b.channelInfo[channel].dimension))
            return false;
    return true;
}

// Draws the run that starts at first and returns the index of the first node not drawn, which is
// at least first + 1. The caller has already fetched firstMesh successfully and seen a non-zero
// batch ID.
int DrawStaticBatch(GfxDevice& device, BatchedMeshNodes& nodes, const ChannelAssigns& channels, uint32_t mask, int first,
                    const BatchNodeMesh& firstMesh)
{
    const int count = nodes.GetNodeCount();
    const uint32_t id = nodes.GetStaticBatchID(first);
    int end = first + 1;
    uint32_t indices = BatchIndexCost(firstMesh.range.topology, uint32_t(firstMesh.range.indexCount), true);
    BatchNodeMesh mesh;
    // The order of the tests matters: the bounds check guards the node calls, and GetMesh must
    // fill mesh before its topology, buffer and channels are read. A node whose mesh fails ends
    // the run, and the caller's loop then skips it.
    while (end < count && nodes.GetStaticBatchID(end) == id && nodes.GetMesh(end, mask, mesh) &&
           mesh.range.topology == firstMesh.range.topology && mesh.vertexBuffer == firstMesh.vertexBuffer &&
           ChannelsInMask(mesh, mask) == ChannelsInMask(firstMesh, mask))
    {
        const uint32_t cost = BatchIndexCost(mesh.range.topology, uint32_t(mesh.range.indexCount), false);
        // Only joining meshes are held to the limit. A first mesh that exceeds it alone is still
        // drawn, as a batch of one.
        if (indices + cost > kMaxStaticBatchIndices)
            break;
        indices += cost;
        ++end;
    }

    const int n = end - first;
    DrawBuffersRange stackRanges[kStackRanges];
    dynamic_array<DrawBuffersRange, kMemTempAlloc> heapRanges;
    DrawBuffersRange* ranges = stackRanges;
    // Up to 70 ranges stay on the stack. The heap array is declared outside this block because
    // ranges must remain valid until DrawBuffers.
    if (n > kStackRanges)
    {
        heapRanges.resize(size_t(n));
        ranges = heapRanges.data();
    }
    const bool tessellating = device.IsShaderActive(ShaderType(kHullShader)) || device.IsShaderActive(ShaderType(kDomainShader));
    int primitives = 0, vertices = 0;
    for (int i = 0; i < n; ++i)
    {
        // Fetched again because the search reuses one record, which may now hold the node that
        // ended the run.
        nodes.GetMesh(first + i, mask, mesh);
        DrawBuffersRange range = mesh.range;
        // Strips are replaced by the triangle-list copy while a hull or domain shader is active,
        // quads while none is. The run has one topology, so either all its ranges switch or none
        // do.
        const bool useTriangles = (range.topology == kPrimitiveTriangleStrip && tessellating) ||
                                  (range.topology == kPrimitiveQuads && !tessellating);
        if (useTriangles)
        {
            range.topology = kPrimitiveTriangles;
            range.firstIndexByte = int32_t(mesh.triangulatedFirstByte);
            range.indexCount = int32_t(mesh.triangulatedIndexCount);
        }
        ranges[i] = range;
        // Counted after the switch, so the statistics match the topology really drawn.
        primitives += PrimitiveCountOfTopology(range.topology, range.indexCount);
        vertices += range.vertexCount;
    }
    IndexBuffer* indexBuffer = nullptr;
    VertexStreamSource streams[kMaxVertexStreams];
    int streamCount = 0;
    VertexDeclaration* declaration = nullptr;
    // One draw takes one set of buffers and one world matrix, so those of the first node stand for
    // the whole run.
    nodes.GetMeshBuffers(first, indexBuffer, streams, streamCount, declaration);
    device.SetWorldMatrixAndType(nodes.GetWorldMatrix(first), 0);
    device.DrawBuffers(indexBuffer, streams, streamCount, ranges, n, declaration, channels);
    device.AddBatchStats(primitives, vertices, n);
    return end;
}

// Tests the node that opens a dynamic batch, since the search loop checks only the nodes after it.
// Refusing line strips here keeps them out altogether, because later nodes must have the same
// topology. With the extra strip index, a strip of 31998 indices passes and one of 31999 does not.
bool FirstQualifies(BatchedMeshNodes& nodes, int node, const BatchNodeMesh& mesh, uint32_t mask)
{
    const int topology = mesh.range.topology;
    return IsDynamicBatchEligible(uint32_t(mesh.range.vertexCount), mask) && !nodes.HasCustomProperties(node) &&
           topology != kPrimitiveLineStrip &&
           uint32_t(mesh.range.indexCount) + (topology == kPrimitiveTriangleStrip ? 1u : 0u) <= 31999u &&
           (nodes.GetFlags(node) & kBatchNodeNeverDynamic) == 0;
}
}

uint32_t BatchChannelMask(uint32_t passChannels)
{
    const uint32_t range = passChannels & 0x7Cu;
    // With no bit set, the zero counts below would give shift amounts outside the valid range.
    if (range == 0)
        return passChannels;
    const int low = std::countr_zero(range);
    const int high = 31 - std::countl_zero(range);
    // Bits 2 and 5 give low 2 and high 5, so 0x3F without its lowest two bits is 0x3C, which adds
    // bits 3 and 4.
    const uint32_t filled = ((2u << high) - 1u) & ~((1u << low) - 1u);
    return passChannels | filled;
}

bool IsDynamicBatchEligible(uint32_t vertexCount, uint32_t channelMask)
{
    // Up to three channels allow the full 300 vertices; four allow 225 and five 180.
    const uint32_t channels = uint32_t(std::popcount(channelMask));
    return vertexCount <= kMaxDynamicBatchVertices && vertexCount * channels <= kMaxDynamicBatchVertexChannels;
}

void DrawBatchedMeshes(GfxDevice& device, BatchedMeshNodes& nodes, const ChannelAssigns& channels,
                       uint32_t passChannels, bool dynamicBatching)
{
    const uint32_t mask = BatchChannelMask(passChannels);
    const int count = nodes.GetNodeCount();
    int node = 0;
    while (node < count)
    {
        BatchNodeMesh first;
        if (!nodes.GetMesh(node, mask, first))
        {
            ++node;
            continue;
        }
        if (nodes.GetStaticBatchID(node) != 0)
        {
            node = DrawStaticBatch(device, nodes, channels, mask, node, first);
            continue;
        }
        int end = node + 1;
        if (dynamicBatching && first.hasVertexData && FirstQualifies(nodes, node, first, mask))
        {
            const int topology = first.range.topology;
            uint32_t vertices = uint32_t(first.range.vertexCount);
            uint32_t indices = BatchIndexCost(topology, uint32_t(first.range.indexCount), true);
            BatchNodeMesh mesh;
            // The sums are tested before a mesh is added, so vertices and indices stay within the
            // batch limits and describe exactly the nodes from node up to end.
            while (end < count && (nodes.GetFlags(end) & kBatchNodeNeverDynamic) == 0 &&
                   nodes.GetStaticBatchID(end) == 0 && !nodes.HasCustomProperties(end) &&
                   nodes.GetMesh(end, mask, mesh) && mesh.range.topology == topology &&
                   IsDynamicBatchEligible(uint32_t(mesh.range.vertexCount), mask) && mesh.hasVertexData &&
                   vertices + uint32_t(mesh.range.vertexCount) <= kMaxDynamicBatchTotalVertices &&
                   indices + BatchIndexCost(topology, uint32_t(mesh.range.indexCount), false) <= kMaxDynamicBatchIndices &&
                   SameTexCoordFormats(first, mesh, mask) && ChannelsInMask(mesh, mask) == ChannelsInMask(first, mask))
            {
                vertices += uint32_t(mesh.range.vertexCount);
                indices += BatchIndexCost(topology, uint32_t(mesh.range.indexCount), false);
                ++end;
            }
            // A run of one gains nothing from merging and falls through to DrawNode.
            if (end - node >= 2)
            {
                VertexChannelsLayout layout;
                const uint32_t stride = nodes.GetBatchLayout(node, mask, layout);
                device.BeginDynamicBatching(channels, mask, stride, device.GetVertexDeclaration(layout), int(vertices),
                                            int(indices), GfxPrimitiveType(topology));
                for (int i = node; i < end; ++i)
                {
                    nodes.GetMesh(i, mask, mesh);
                    // The vertex data is held just while this mesh is copied, and released even
                    // when there is no vertex source.
                    nodes.RetainVertexData(i);
                    if (mesh.vertices != nullptr)
                        device.DynamicBatchMesh(nodes.GetWorldMatrix(i), *mesh.vertices,
                                                uint32_t(mesh.range.firstVertex), uint32_t(mesh.range.vertexCount),
                                                mesh.indices, uint32_t(mesh.range.indexCount),
                                                nodes.GetTransformType(i));
                    nodes.ReleaseVertexData(i);
                }
                device.EndDynamicBatching(nodes.GetTransformType(node));
                node = end;
                continue;
            }
        }
        // Only a single node gets here, with end equal to node + 1, since longer runs have already
        // continued the loop.
        for (int i = node; i < end; ++i)
            nodes.DrawNode(i);
        node = end;
    }
}
