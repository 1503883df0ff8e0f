/*
 * Draws mesh submeshes straight away, either for a direct caller or for a render node. The direct
 * path asks the mesh for buffers that fit the pass's channels, while the node path builds them
 * from the node's mesh record; both clamp the submesh index and end in DrawRange. Mesh renderers
 * reach this code through function pointers, so InstallMeshRendererDrawServices has to run before
 * they draw through them.
 */
#include "Runtime/RenderLoops/ImmediateMesh.h"

// Mesh headers and device headers do not mix here (each names its own
// channel layout record): the device side is in ImmediateMeshDevice.cpp.
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshDevice.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/RenderLoops/ImmediateMeshDevice.h"
#include "Runtime/RenderLoops/MeshBatching.h"

namespace
{
// The submesh a draw takes: the index cut to the last submesh; -1 (nothing
// to draw) for a negative index or a mesh without submeshes.
int ClampSubset(int subsetIndex, size_t subMeshCount)
{
    if (subsetIndex < 0 || subMeshCount == 0)
        return -1;
    // Index 5 on a mesh with 3 submeshes gives 2. The zero count was turned away above, so the
    // subtraction can't give -1 here.
    return size_t(subsetIndex) < subMeshCount ? subsetIndex : int(subMeshCount) - 1;
}

void DrawRange(const MeshBuffers& buffers, const MeshDrawRange& range, const ChannelAssigns& channels)
{
    if (range.indexCount == 0 && range.vertexCount == 0)
        return;
    DrawMeshBuffers(buffers, &range, 1, &channels);
}

// Adapts DrawMeshSubset to the argument order of the service pointer.
void DrawMeshSubsetService(Mesh& mesh, int subsetIndex, const ChannelAssigns& channels, Mesh* additional)
{
    DrawMeshSubset(channels, mesh, subsetIndex, additional);
}
} // namespace

void DrawMeshSubset(const ChannelAssigns& channels, Mesh& mesh, int subsetIndex, Mesh* additional)
{
    MeshBuffers buffers;
    if (!mesh.GetMeshBuffers(buffers, GetPassChannelMask(channels), additional))
        return;
    DrawMeshSubsetBuffers(buffers, mesh, channels, subsetIndex);
}

void DrawMeshSubsetBuffers(const MeshBuffers& buffers, Mesh& mesh, const ChannelAssigns& channels, int subsetIndex)
{
    const int subset = ClampSubset(subsetIndex, mesh.GetSubMeshCount());
    if (subset < 0)
        return;
    DrawRange(buffers, mesh.GetSubMeshForDrawing(uint32_t(subset), IsMeshTessellationActive()), channels);
}

void DrawMeshNow(const ChannelAssigns& channels, Mesh& mesh, const Matrix4x4f& matrix, int subsetIndex,
                 uint32_t transformType)
{
    // The matrices must be captured before the next two calls overwrite them.
    SavedViewAndWorld saved;
    SetViewToCurrentCamera();
    SetObjectMatrix(matrix, transformType);
    // -1 has to be handled here, because ClampSubset treats a negative index as nothing to draw.
    if (subsetIndex == -1)
    {
        for (uint32_t i = 0; i < mesh.GetSubMeshCount(); ++i)
            DrawMeshSubset(channels, mesh, int(i));
    }
    else
        DrawMeshSubset(channels, mesh, subsetIndex);
    saved.Restore();
}

void MeshNodeDraw(const RenderNodeQueue& queue, uint32_t nodeIndex, const ChannelAssigns& channels, int subsetIndex)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    const MeshRenderingRecord& record = GetMeshNodeRecord(queue, nodeIndex);
    if (record.meshData == nullptr)
        return;
    const int subset = ClampSubset(subsetIndex, record.meshData->m_SubMeshes.size());
    if (subset < 0)
        return;
    // Buffers and range are settled before the device is touched, so a node that can't be drawn
    // leaves the world matrix and properties as they were.
    MeshBuffers buffers;
    if (!SetupMeshBuffers(record, GetPassChannelMask(channels), buffers, false))
        return;
    const MeshDrawRange range = GetSubMeshDrawRange(record.meshData->m_SubMeshes[size_t(subset)], IsMeshTessellationActive());
    // Unlike DrawMeshNow, this leaves the node's world matrix set on the device after the draw.
    SetObjectMatrix(node.worldMatrix, node.transformType);
    if (node.customProperties != nullptr)
        ApplyRendererPropertiesShared(*node.customProperties);
    DrawRange(buffers, range, channels);
}

void InstallMeshRendererDrawServices()
{
    MeshRendererDrawServices& services = GetMeshRendererDrawServices();
    services.drawMeshSubset = &DrawMeshSubsetService;
    services.nodeDraw = &MeshNodeDraw;
    SetBatchedDrawFunction(kRendererTypeMesh, &DrawMeshBatch);
}
