/*
 * Turns a run of batch entries into the node interface that the shared batching routine draws
 * from. DrawMeshBatch builds one MeshRunNodes on the stack; its constructor resolves the entries
 * to mesh records and vertex sources, and the routine then asks by node index for meshes, layouts,
 * buffers or a single draw. Vertices of merged meshes go through MeshBatchVertexSource, which must
 * write them in the layout that GetBatchLayout reports. The request and the channels are held by
 * reference, so both have to outlive the draw, and the destructor gives back the mesh references
 * taken for it.
 */
#include "Runtime/RenderLoops/MeshBatching.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GameObjects/TransformTypes.h"
#include "Runtime/GfxDevice/BatchRendering.h"
#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshBuffers.h"
#include "Runtime/Meshes/MeshDevice.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Meshes/TransformBatchVertices.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"

namespace
{
enum
{
    // Channel numbers, used as bit positions in the channel masks. Colour is also the first of the
    // extra channels: 2 to 6 are copied as one block, while position, normal and tangent are
    // handled one by one.
    kPosition = 0,
    kNormal = 1,
    kColor = 2,
    kFirstExtra = 2,
    kLastExtra = 6,
    kTangent = 7,
};

const uint8_t kFloat32 = uint8_t(VertexChannelFormat::Float32);
const uint8_t kUNorm8 = uint8_t(VertexChannelFormat::UNorm8);

// Address of the channel in vertex 0. Vertex n lies n strides of the channel's stream further on.
const uint8_t* ChannelPointer(const VertexData& data, int channel)
{
    const ChannelInfo& info = data.GetChannel(channel);
    return data.GetDataPtr() + data.GetStream(info.stream).offset + info.offset;
}

bool IsFloatChannel(const ChannelInfo& info, int dimension)
{
    return info.format == kFloat32 && info.dimension == dimension;
}

// The vertex side of one mesh in a dynamic batch. The batch layout is the
// mesh's channels of the mask in channel order (CalculateChannelLayout), which
// is what TransformBatchVertices writes when position, normal and tangent are
// 32-bit floats in one stream and the channels between them lie back to back.
class MeshBatchVertexSource : public DynamicBatchVertexSource
{
public:
    explicit MeshBatchVertexSource(const VertexData* data = nullptr) : m_Data(data) {}

    // Whether the channels of mask can be written by TransformVertices.
    static bool CanTransform(const VertexData& data, uint32_t mask)
    {
        // Channels the mesh lacks drop out of the test, so a mask asking for tangents does not
        // rule out a mesh without them. Position is the one channel that has to be there.
        const uint32_t present = mask & data.GetChannelMask();
        if (data.GetDataPtr() == nullptr || (present & (1u << kPosition)) == 0 ||
            !IsFloatChannel(data.GetChannel(kPosition), 3))
            return false;
        // TransformVertices passes a single stride and reaches the normal and tangent by their
        // byte distance from the position, which works only if all three lie in the same stream.
        const int stream = data.GetChannel(kPosition).stream;
        if ((present & (1u << kNormal)) != 0 &&
            (!IsFloatChannel(data.GetChannel(kNormal), 3) || data.GetChannel(kNormal).stream != stream))
            return false;
        if ((present & (1u << kTangent)) != 0 &&
            (!IsFloatChannel(data.GetChannel(kTangent), 4) || data.GetChannel(kTangent).stream != stream))
            return false;
        // Colours of every batch member must share one format.
        if ((present & (1u << kColor)) != 0 &&
            (data.GetChannel(kColor).format != kUNorm8 || data.GetChannel(kColor).dimension != 4))
            return false;
        // The extra channels are passed on as one pointer, size and stride, so each must begin
        // where the previous one ends. A four-byte colour at offset 24 needs the next present
        // channel at offset 28 of the same stream. Absent channels are skipped and do not break
        // the run.
        const ChannelInfo* previous = nullptr;
        for (int c = kFirstExtra; c <= kLastExtra; ++c)
        {
            if ((present & (1u << c)) == 0)
                continue;
            const ChannelInfo& info = data.GetChannel(c);
            if (previous != nullptr &&
                (info.stream != previous->stream || info.offset != previous->offset + previous->GetDataSize()))
                return false;
            previous = &info;
        }
        return true;
    }

    // Relies on CanTransform having accepted this mesh for the same mask; formats and streams are
    // not checked again here.
    void TransformVertices(const Matrix4x4f& world, uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask,
                           uint32_t transformFlags, uint8_t* destination, uint32_t) const override
    {
        const VertexData& data = *m_Data;
        const uint32_t present = channelMask & data.GetChannelMask();
        const size_t stride = data.GetChannelStride(ShaderChannel::Position);
        const uint8_t* position = ChannelPointer(data, kPosition) + size_t(firstVertex) * stride;
        // The distance is taken between the two channels in vertex 0, so it holds for firstVertex
        // as well, although position has already been advanced. -1 tells the transform that the
        // mesh has no such channel.
        const int normalOffset = (present & (1u << kNormal)) != 0
                                     ? int(ChannelPointer(data, kNormal) - ChannelPointer(data, kPosition))
                                     : -1;
        const int tangentOffset = (present & (1u << kTangent)) != 0
                                      ? int(ChannelPointer(data, kTangent) - ChannelPointer(data, kPosition))
                                      : -1;
        const uint8_t* extra = nullptr;
        uint32_t extraSize = 0;
        size_t extraStride = 0;
        for (int c = kFirstExtra; c <= kLastExtra; ++c)
        {
            if ((present & (1u << c)) == 0)
                continue;
            // The first extra channel present fixes the pointer and the stride; later ones only
            // add to the size. A four-byte colour followed by a two-float channel gives extraSize
            // 12.
            if (extra == nullptr)
            {
                extraStride = data.GetChannelStride(ShaderChannel(c));
                extra = ChannelPointer(data, c) + size_t(firstVertex) * extraStride;
            }
            extraSize += data.GetChannel(c).GetDataSize();
        }
        // Normals need the inverse transpose only under non-uniform scale; other transforms keep
        // their direction right with the plain matrix.
        const uint32_t flags = (transformFlags & kNonUniformScaleTransform) != 0 ? kBatchNormalInverseTranspose : 0u;
        TransformBatchVertices(destination, world, vertexCount, position, normalOffset, tangentOffset, stride, extra,
                               extraSize, extraStride, flags);
    }

private:
    const VertexData* m_Data;
};

// One instance of the run: the mesh data it draws (references held for the
// draw) and where its matrix and properties come from.
struct MeshBatchInstance
{
    MeshRenderingRecord record;
    // True when the references were acquired for this run. Records read from a node belong to the
    // node list and must not be released here.
    bool ownsRecord = false;
    // Points into record.meshData, so it is usable only as long as that reference is held.
    MeshBatchVertexSource vertices;
};

// Answers for node i from request entry i and m_Instances[i], two arrays that run in parallel. An
// entry that yields no mesh keeps an empty record, for which GetMesh returns false.
class MeshRunNodes : public BatchedMeshNodes
{
public:
    MeshRunNodes(const BatchDrawRequest& request, const ChannelAssigns& channels)
        : m_Request(request), m_Channels(channels), m_Instances(size_t(request.count))
    {
        for (int i = 0; i < request.count; ++i)
        {
            MeshBatchInstance& instance = m_Instances[size_t(i)];
            const BatchEntry& entry = request.entries[i];
            if (IsNode(entry))
            {
                // A node whose offset is 0xFFFFFFFF has no record to read. Its instance stays
                // empty instead of reading past the node's data.
                if (request.nodes->GetNode(size_t(entry.nodeIndex)).customDataOffset != 0xFFFFFFFFu)
                    instance.record = GetMeshNodeRecord(*request.nodes, uint32_t(entry.nodeIndex));
            }
            else if (Mesh* mesh = static_cast<MeshRenderer*>(static_cast<Renderer*>(entry.renderer))->GetCachedMesh())
            {
                // Dirty vertices or indices are dealt with before the acquires below, so that the
                // references taken cover the buffers this draw uses.
                if ((mesh->GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
                    mesh->CreateMeshBuffers();
                instance.record.meshData = mesh->AcquireSharedMeshData();
                instance.record.meshRendering = mesh->AcquireSharedMeshRenderingData();
                if (Mesh* additional = static_cast<MeshRenderer*>(static_cast<Renderer*>(entry.renderer))
                                           ->GetAdditionalVertexStreams())
                {
                    instance.record.additionalData = additional->AcquireSharedMeshData();
                    instance.record.additionalRendering = additional->AcquireSharedMeshRenderingData();
                }
                instance.ownsRecord = true;
            }
            // Only the address of the vertex data is kept, not a copy; the record next to it keeps
            // the data alive.
            if (instance.record.meshData != nullptr)
                instance.vertices = MeshBatchVertexSource(&instance.record.meshData->m_VertexData);
        }
    }
    ~MeshRunNodes() override
    {
        for (MeshBatchInstance& instance : m_Instances)
            if (instance.ownsRecord)
                ReleaseMeshRenderingRecord(instance.record);
    }

    int GetNodeCount() const override { return m_Request.count; }
    const Matrix4x4f& GetWorldMatrix(int node) const override { return m_Request.entries[node].worldMatrix; }
    uint32_t GetTransformType(int node) const override { return m_Request.entries[node].transformType; }
    uint32_t GetFlags(int) const override { return 0; }
    uint32_t GetStaticBatchID(int node) const override
    {
        const BatchEntry& entry = m_Request.entries[node];
        // Extra streams are not part of a static batch's buffers, and the
        // multi-range draw applies no property sheet: such entries draw alone.
        if (m_Instances[size_t(node)].record.additionalData != nullptr || HasCustomProperties(node))
            return 0;
        return IsNode(entry) ? m_Request.nodes->GetNode(size_t(entry.nodeIndex)).staticBatchMeshID
                             : uint32_t(entry.renderer->GetStaticBatchMeshID());
    }
    bool HasCustomProperties(int node) const override { return CustomProperties(node) != nullptr; }

    bool GetMesh(int node, uint32_t channelMask, BatchNodeMesh& out) override
    {
        const MeshBatchInstance& instance = m_Instances[size_t(node)];
        const SharedMeshData* data = instance.record.meshData;
        if (data == nullptr)
            return false;
        // A negative subset has to be rejected before the cast to size_t below, which would make
        // it huge and clamp it to the last submesh. An index past the end is accepted: subset 5 of
        // a mesh with 3 submeshes draws submesh 2.
        const int32_t subset = m_Request.entries[node].subsetIndex;
        const size_t submeshes = data->m_SubMeshes.size();
        if (subset < 0 || submeshes == 0)
            return false;
        const SubMesh& submesh = data->m_SubMeshes[std::min(size_t(subset), submeshes - 1)];
        const VertexData& vertices = data->m_VertexData;
        out = BatchNodeMesh();
        out.channels = vertices.GetChannelMask();
        // Only meshes without extra streams, whose vertices can be written in
        // the batch layout, are merged; the others are drawn by themselves.
        out.hasVertexData = instance.record.additionalData == nullptr &&
                            MeshBatchVertexSource::CanTransform(vertices, channelMask) &&
                            size_t(submesh.firstByte) + size_t(submesh.indexCount) * 2 <= data->m_IndexBuffer.size();
        out.vertexBuffer = instance.record.meshRendering != nullptr ? instance.record.meshRendering->m_Streams[0].buffer
                                                                    : nullptr;
        for (int c = 0; c < kShaderChannelCount; ++c)
            out.channelInfo[c] = vertices.GetChannel(c);
        out.range.topology = submesh.topology;
        out.range.firstIndexByte = int32_t(submesh.firstByte);
        out.range.indexCount = int32_t(submesh.indexCount);
        out.range.baseVertex = int32_t(submesh.baseVertex);
        out.range.firstVertex = int32_t(submesh.firstVertex);
        out.range.vertexCount = int32_t(submesh.vertexCount);
        out.range.instanceCount = int32_t(submesh.instanceCount);
        out.triangulatedFirstByte = submesh.triangulatedFirstByte;
        out.triangulatedIndexCount = submesh.triangulatedIndexCount;
        // firstByte counts bytes while the indices are 16-bit, so 600 means index 300. The size
        // test for hasVertexData above uses the same two bytes per index.
        out.indices = data->GetIndices() + submesh.firstByte / 2;
        // The address of an element of m_Instances. The array gets its full size in the
        // constructor and is not resized later, so the pointer holds for the life of this object.
        out.vertices = &instance.vertices;
        return true;
    }

    void GetMeshBuffers(int node, IndexBuffer*& indexBuffer, VertexStreamSource* streams, int& streamCount,
                        VertexDeclaration*& declaration) override
    {
        // The set is built for the channels the applied pass reads, from the whole record, so
        // additional vertex streams are included here although such meshes are not merged.
        MeshBuffers set;
        SetupMeshBuffers(m_Instances[size_t(node)].record, m_Channels.channelMask, set, false);
        indexBuffer = set.indexBuffer;
        streamCount = std::min<int>(set.streamCount, kMaxVertexStreams);
        for (int s = 0; s < streamCount; ++s)
            streams[s] = VertexStreamSource{set.streams[s].buffer, set.streams[s].stride};
        declaration = set.declaration;
    }

    // Masks with the mesh's own channels just as TransformVertices does, so that the reported
    // layout and the bytes written agree. The record must hold mesh data, which is the case for a
    // node that GetMesh accepted.
    uint32_t GetBatchLayout(int node, uint32_t channelMask, VertexChannelsLayout& layout) override
    {
        const VertexData& vertices = m_Instances[size_t(node)].record.meshData->m_VertexData;
        VertexChannelFormats formats;
        vertices.GetChannelFormats(formats);
        layout = VertexChannelsLayout();
        return CalculateChannelLayout(channelMask & vertices.GetChannelMask(), formats, layout.channels);
    }

    // The references taken at construction keep the vertex data for the draw.
    void RetainVertexData(int) override {}
    void ReleaseVertexData(int) override {}

    void DrawNode(int node) override
    {
        const BatchEntry& entry = m_Request.entries[node];
        // A node draws through its callback, which receives the list and the index and so can find
        // its own matrix; without a callback nothing is drawn. A renderer entry needs its world
        // matrix set on the device before Render.
        if (IsNode(entry))
        {
            const RenderNode& renderNode = m_Request.nodes->GetNode(size_t(entry.nodeIndex));
            if (renderNode.drawCallback != nullptr)
                renderNode.drawCallback(*m_Request.nodes, uint32_t(entry.nodeIndex), m_Channels, entry.subsetIndex);
            return;
        }
        GetGfxDevice().SetWorldMatrixAndType(entry.worldMatrix, entry.transformType);
        entry.renderer->Render(entry.subsetIndex, m_Channels);
    }

private:
    // Without a node list in the request, an entry counts as a renderer entry whatever its node
    // index, so its renderer pointer must then be valid.
    bool IsNode(const BatchEntry& entry) const { return entry.nodeIndex >= 0 && m_Request.nodes != nullptr; }
    const ShaderPropertySheet* CustomProperties(int node) const
    {
        const BatchEntry& entry = m_Request.entries[node];
        return IsNode(entry) ? m_Request.nodes->GetNode(size_t(entry.nodeIndex)).customProperties
                             : entry.renderer->GetCustomProperties();
    }

    const BatchDrawRequest& m_Request;
    const ChannelAssigns& m_Channels;
    dynamic_array<MeshBatchInstance, kMemTempAlloc> m_Instances;
};
} // namespace

void DrawMeshBatch(const BatchDrawRequest& request, const ChannelAssigns& channels)
{
    // Has to come before the construction below, where a count of -1 would be cast to size_t and
    // ask for an enormous array.
    if (request.count <= 0)
        return;
    // Keeps the mesh references until the function returns, which is after the batching routine
    // has finished with the vertex data.
    MeshRunNodes nodes(request, channels);
    DrawBatchedMeshes(GetGfxDevice(), nodes, channels, channels.channelMask, request.dynamicBatching);
}
