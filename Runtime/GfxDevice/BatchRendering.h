#pragma once
// Drawing a run of mesh renderers that share one material pass: statically
// batched meshes with one multi-range draw, small dynamic meshes merged into
// one draw through the device's dynamic batching, everything else one by one.
// The mesh and render-node side is reached through BatchedMeshNodes, so the
// list of mesh renderers and a render-node queue (its records describe the
// mesh through a lookup) both use the same routine.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class ChannelAssigns;
class DynamicBatchVertexSource;
class GfxDevice;
class IndexBuffer;
class Matrix4x4f;
class VertexDeclaration;

enum
{
    kBatchNodeNeverDynamic = 1u << 2, // render-node flag: never batch dynamically
    kMaxDynamicBatchVertices = 300,
    kMaxDynamicBatchVertexChannels = 900, // vertices x channels
    kMaxDynamicBatchTotalVertices = 65535,
    kMaxDynamicBatchIndices = 32000,
    kMaxStaticBatchIndices = 49152,
};

// What a node's mesh supplies for the pass.
struct BatchNodeMesh
{
    uint32_t channels = 0;            // the channels the mesh has
    bool hasVertexData = false;       // the vertex data is kept in memory
    const void* vertexBuffer = nullptr; // identity of its device vertex buffer
    ChannelInfo channelInfo[kShaderChannelCount] = {};
    // The node's sub-mesh (index cut to the mesh's last): its draw range and
    // the triangle-list copy of its indices.
    DrawBuffersRange range;
    uint32_t triangulatedFirstByte = 0;
    uint32_t triangulatedIndexCount = 0;
    const uint16_t* indices = nullptr; // the sub-mesh's indices, for dynamic batching
    const DynamicBatchVertexSource* vertices = nullptr;
};

class BatchedMeshNodes
{
public:
    virtual ~BatchedMeshNodes() {}
    virtual int GetNodeCount() const = 0;
    virtual const Matrix4x4f& GetWorldMatrix(int node) const = 0;
    virtual uint32_t GetTransformType(int node) const = 0;
    virtual uint32_t GetFlags(int node) const = 0;
    virtual uint32_t GetStaticBatchID(int node) const = 0; // 0: not statically batched
    virtual bool HasCustomProperties(int node) const = 0;
    // False when the node has no mesh or the mesh cannot supply the channels.
    virtual bool GetMesh(int node, uint32_t channelMask, BatchNodeMesh& out) = 0;
    // Buffers of a statically batched node's mesh.
    virtual void GetMeshBuffers(int node, IndexBuffer*& indexBuffer, VertexStreamSource* streams, int& streamCount,
                                VertexDeclaration*& declaration) = 0;
    // The interleaved one-stream layout of the channels for a batch; returns the stride.
    virtual uint32_t GetBatchLayout(int node, uint32_t channelMask, VertexChannelsLayout& layout) = 0;
    // Holds the node's vertex data while it is copied into a batch.
    virtual void RetainVertexData(int node) = 0;
    virtual void ReleaseVertexData(int node) = 0;
    // Sets the node's object matrix and draws its sub-mesh by itself.
    virtual void DrawNode(int node) = 0;
};

// The pass's channels with the colour and texture-coordinate bits (2-6)
// filled between the lowest and the highest set one.
uint32_t BatchChannelMask(uint32_t passChannels);
// A sub-mesh of that many vertices may join a dynamic batch with the mask.
bool IsDynamicBatchEligible(uint32_t vertexCount, uint32_t channelMask);

void DrawBatchedMeshes(GfxDevice& device, BatchedMeshNodes& nodes, const ChannelAssigns& channels,
                       uint32_t passChannels, bool dynamicBatching);
