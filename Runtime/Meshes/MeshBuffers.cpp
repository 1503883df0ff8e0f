// When and how a mesh's CPU data reaches its device buffers, and how a draw
// gathers those buffers (from the mesh or from a render-node record).
#include "Runtime/Meshes/MeshBuffers.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshDevice.h"
#include "Runtime/Meshes/MeshVertexFormat.h"
#include "Runtime/Meshes/TriangleStrip.h"

namespace
{
// The device's topology numbers.
enum : int32_t
{
    kTopologyTriangles = 0,
    kTopologyTriangleStrip = 1,
    kTopologyQuads = 2,
};

bool NeedsTriangulation(const SubMesh& submesh)
{
    return submesh.topology == kTopologyTriangleStrip || submesh.topology == kTopologyQuads;
}

// Appends a triangle-list copy of every strip and quad submesh behind the
// indices and records where each copy starts (bytes) and how long it is.
// Ranges reaching past the indices are cut to them.
void TriangulateStripsAndQuads(dynamic_array<uint16_t, kMemTempAlloc>& indices, SubMesh* submeshes, size_t count)
{
    const size_t own = indices.size();
    for (size_t i = 0; i < count; ++i)
    {
        SubMesh& submesh = submeshes[i];
        if (!NeedsTriangulation(submesh))
            continue;
        // firstByte counts bytes, so halving it gives an index position. Clamping to own, the
        // length before any copy was appended, keeps a source range from running into the copies:
        // with 10 own indices, firstByte 16 and indexCount 6, first is 8 and length is 2.
        const size_t first = std::min<size_t>(submesh.firstByte / 2, own);
        const size_t length = std::min<size_t>(submesh.indexCount, own - first);
        const size_t start = indices.size();
        if (submesh.topology == kTopologyTriangleStrip)
        {
            const size_t triangles = CountStripTriangles(indices.data() + first, length);
            indices.resize(start + 3 * triangles);
            // The data pointers are fetched again after the resize, because growing the array can
            // move its storage.
            StripToTriangles(indices.data() + first, length, indices.data() + start);
        }
        else
        {
            // Trailing indices that do not make a full quad are dropped: a length of 10 gives 2
            // quads and 12 output indices.
            const size_t quads = length / 4;
            indices.resize(start + 6 * quads);
            for (size_t q = 0; q < quads; ++q)
            {
                const uint16_t* quad = indices.data() + first + 4 * q;
                uint16_t* out = indices.data() + start + 6 * q;
                // The quad is split along its a-c diagonal with the winding kept, so 0 1 2 3
                // becomes 0 1 2 and 0 2 3.
                const uint16_t a = quad[0], b = quad[1], c = quad[2], d = quad[3];
                out[0] = a, out[1] = b, out[2] = c;
                out[3] = a, out[4] = c, out[5] = d;
            }
        }
        // Stored in bytes like firstByte, while the length is in indices. With 100 own indices and
        // a first submesh of one quad, start is 100, so its copy begins at byte 200 with 6
        // indices, and the next copy begins at byte 212.
        submesh.triangulatedFirstByte = uint32_t(start * 2);
        submesh.triangulatedIndexCount = uint32_t(indices.size() - start);
    }
}

// Appends the streams of one rendering record up to its first empty one.
// False when the set is full before the record's streams end.
bool AppendRecordStreams(const SharedMeshRenderingData& rendering, MeshBuffers& set)
{
    for (const SharedMeshRenderingData::Stream& stream : rendering.m_Streams)
    {
        if (stream.buffer == nullptr)
            break;
        // Streams added before this point stay in the set; FillBuffers clears it when it sees the
        // failure.
        if (set.streamCount >= kMeshDrawStreamCount)
            return false;
        set.streams[set.streamCount++] = MeshBufferStream{stream.buffer, uint32_t(stream.stride)};
    }
    return true;
}

constexpr uint32_t kTexCoordChannels = 0x78;

// The channels whose default stream a draw needs, in the device's terms.
uint32_t DefaultedChannels(uint32_t requested, uint32_t available)
{
    // With requested 0x0B and available 0x01, missing is 0x0A; of those bits only the ones the
    // device can default are returned. When nothing is missing the device is not asked at all.
    const uint32_t missing = requested & ~available;
    return missing != 0 ? missing & GetMeshDefaultableChannels() : 0;
}

// Adds the mesh and additional streams (and the skinned buffer) to the set;
// false when they do not fit.
struct StreamSources
{
    const SharedMeshRenderingData* mesh;
    const SharedMeshRenderingData* additional;
    uint32_t meshChannels;
    // Counted as available only if the additional record really contributes a stream.
    uint32_t additionalChannels;
    uint32_t vertexCount;
    // Null for an unskinned draw; otherwise it takes the place of the buffer in stream 0.
    VertexBuffer* skinned;
};

// Both kEmpty and kTooManyStreams mean no draw, but they are kept apart because callers log an
// error only for the second.
enum class SetupResult
{
    kDrawn,
    kEmpty,
    kTooManyStreams,
};

// Gathers streams in a fixed order: the mesh's, the additional record's, then default streams for
// requested channels that neither supplies. With append, the set keeps the index buffer, streams
// and declaration it already has, and only the mesh and additional streams are added behind them.
// A set that is empty or does not fit comes back cleared, in append mode too.
SetupResult FillBuffers(const StreamSources& sources, uint32_t requested, MeshBuffers& set, bool append)
{
    if (sources.mesh == nullptr || sources.mesh->m_VertexFormat == nullptr || sources.vertexCount == 0)
    {
        set.Clear();
        return SetupResult::kEmpty;
    }
    if (!append)
    {
        set.indexBuffer = sources.mesh->m_IndexBuffer;
        set.streamCount = 0;
    }
    bool fits = AppendRecordStreams(*sources.mesh, set);
    if (sources.skinned != nullptr)
    {
        if (set.streamCount == 0)
            set.streamCount = 1;
        // Only the buffer is swapped. The stride stays as it was, so skinned vertices must have
        // the layout of the stream they replace.
        set.streams[0].buffer = sources.skinned;
    }
    uint32_t available = sources.meshChannels;
    const MeshVertexFormat* extraFormat = nullptr;
    if (sources.additional != nullptr && sources.additional->m_VertexFormat != nullptr)
    {
        const int before = set.streamCount;
        fits = fits && AppendRecordStreams(*sources.additional, set);
        // A record whose first stream is empty adds nothing, so its channels must not count as
        // available; otherwise they would get no default stream either.
        if (set.streamCount > before)
        {
            available |= sources.additionalChannels;
            extraFormat = sources.additional->m_VertexFormat;
        }
    }
    if (!append)
    {
        // This runs last because it needs the complete available mask and the number of streams
        // already taken. The declaration is requested only for a set that fits.
        fits = fits && AddDefaultChannelStreams(set, sources.vertexCount, requested, available);
        set.declaration = fits ? sources.mesh->m_VertexFormat->GetVertexDeclaration(requested, extraFormat) : nullptr;
    }
    if (!fits)
    {
        set.Clear();
        return SetupResult::kTooManyStreams;
    }
    // An index buffer without any stream still counts as drawable.
    return set.indexBuffer != nullptr || set.streamCount > 0 ? SetupResult::kDrawn : SetupResult::kEmpty;
}
} // namespace

// --- Default streams.

int CountDefaultChannelStreams(uint32_t requested, uint32_t available)
{
    const uint32_t missing = DefaultedChannels(requested, available);
    bool kinds[2] = {false, false};
    for (int c = 0; c < 8 && (1u << c) <= missing; ++c)
        if ((missing & (1u << c)) != 0)
            kinds[c == 1 || c == 7 ? 1 : 0] = true;
    return int(kinds[0]) + int(kinds[1]);
}

bool AddDefaultChannelStreams(MeshBuffers& set, uint32_t vertexCount, uint32_t requested, uint32_t available)
{
    const uint32_t missing = DefaultedChannels(requested, available);
    if (missing == 0)
        return true;
    // Space for all the streams is checked before the first is added, so a false return leaves the
    // set untouched.
    if (set.streamCount + CountDefaultChannelStreams(requested, available) > kMeshDrawStreamCount)
        return false;
    bool added[2] = {false, false};
    for (int c = 0; c < 8 && (1u << c) <= missing; ++c)
    {
        if ((missing & (1u << c)) == 0)
            continue;
        const int kind = c == 1 || c == 7 ? 1 : 0;
        // Channels of one kind share a single stream, so only the first missing channel of each
        // kind adds one.
        if (added[kind])
            continue;
        added[kind] = true;
        const MeshDefaultStream stream = GetMeshDefaultStream(kind, vertexCount);
        set.streams[set.streamCount++] = MeshBufferStream{stream.buffer, stream.stride};
    }
    return true;
}

bool AddDefaultChannelStreams(MeshBuffers& set, const MeshDrawRange& range, uint32_t requested, uint32_t available)
{
    // The default stream has to reach the last vertex the draw can address, not just cover the
    // drawn range: baseVertex 100, firstVertex 20 and vertexCount 30 ask for 150 vertices.
    const uint32_t count = uint32_t(range.baseVertex) + uint32_t(range.firstVertex) + uint32_t(range.vertexCount);
    return AddDefaultChannelStreams(set, count, requested, available);
}

// --- Render-node records.

namespace
{
bool MakeRecordBuffers(const MeshRenderingRecord& record, uint32_t requested, MeshBuffers& set, bool append);
}

bool SetupMeshBuffers(const MeshRenderingRecord& record, uint32_t requested, MeshBuffers& set, bool append)
{
    // A plain mesh drawn by a pass reading channels it has: the set changes
    // only with its buffers or the declarations, so the rendering data keeps
    // the last one made.
    const SharedMeshRenderingData* rendering = record.meshRendering;
    if (rendering != nullptr && rendering->m_KeptSet.valid && !append && record.additionalData == nullptr &&
        record.skinnedVertexBuffer == nullptr && record.meshData != nullptr)
    {
        const SharedMeshRenderingData::KeptSet& kept = rendering->m_KeptSet;
        const VertexData& vertices = record.meshData->m_VertexData;
        // The kept set is used only if the pass asks for the same channels, the mesh still has the
        // channels it had, and the declaration epoch has not moved on, since the set holds a
        // declaration pointer. A mesh without vertices goes the long way, where FillBuffers
        // reports it as empty.
        if (kept.requested == requested && kept.meshChannels == vertices.GetChannelMask() &&
            kept.epoch == GetMeshDeclarationEpoch() && vertices.GetVertexCount() != 0)
        {
            set = kept.set;
            return true;
        }
    }
    return MakeRecordBuffers(record, requested, set, append);
}

namespace
{
bool MakeRecordBuffers(const MeshRenderingRecord& record, uint32_t requested, MeshBuffers& set, bool append)
{
    // Channels the mesh lacks bring in default streams and the device's
    // capabilities: such sets are made every time.
    SharedMeshRenderingData* keeper = nullptr;
    if (!append && record.additionalData == nullptr && record.skinnedVertexBuffer == nullptr &&
        record.meshData != nullptr && record.meshRendering != nullptr && record.meshRendering->m_VertexFormat != nullptr)
    {
        const uint32_t meshChannels = record.meshData->m_VertexData.GetChannelMask();
        // Requested channels must be present both in the CPU data and in the format of the last
        // upload, as the two can differ. For example, requested 0x0B against a mesh mask of 0x03
        // leaves 0x08, so that set is not kept.
        if ((requested & ~meshChannels) == 0 && (requested & ~record.meshRendering->m_VertexFormat->GetChannelMask()) == 0)
            keeper = record.meshRendering;
    }
    StreamSources sources = {};
    sources.mesh = record.meshRendering;
    // The additional rendering record is ignored without its data, because its channel mask is
    // read from that data.
    sources.additional = record.additionalData != nullptr ? record.additionalRendering : nullptr;
    // Without mesh data the vertex count stays 0, and FillBuffers then answers kEmpty, which fails
    // without an error message.
    if (record.meshData != nullptr)
    {
        sources.meshChannels = record.meshData->m_VertexData.GetChannelMask();
        sources.vertexCount = record.meshData->m_VertexData.GetVertexCount();
    }
    if (record.additionalData != nullptr)
        sources.additionalChannels = record.additionalData->m_VertexData.GetChannelMask();
    sources.skinned = record.skinnedVertexBuffer;
    const SetupResult result = FillBuffers(sources, requested, set, append);
    if (result == SetupResult::kTooManyStreams)
    {
        // The renderer is known here only by its instance ID and may not be found in the map; the
        // message then carries an empty name.
        const Object* renderer = FindObjectInMap(record.rendererInstanceID);
        ErrorStringObjectFormat(record.rendererInstanceID,
                                "Renderer \"%s\" needs more than %d vertex streams (mesh, additional and default "
                                "streams); it is not drawn.",
                                renderer != nullptr ? renderer->GetName() : "", int(kMeshDrawStreamCount));
    }
    if (keeper != nullptr && result == SetupResult::kDrawn)
    {
        // Only one set is kept per rendering record, so passes that request different channels
        // replace each other's. CreateMeshBuffers forgets it before changing any buffer, because
        // the set holds plain pointers to them.
        SharedMeshRenderingData::KeptSet& kept = keeper->m_KeptSet;
        kept.set = set;
        kept.requested = requested;
        kept.meshChannels = record.meshData->m_VertexData.GetChannelMask();
        kept.epoch = GetMeshDeclarationEpoch();
        kept.valid = true;
    }
    return result == SetupResult::kDrawn;
}
} // namespace

void ReleaseMeshRenderingRecord(MeshRenderingRecord& record)
{
    ThreadSharedObject::Release(record.meshData, kMemVertexData);
    ThreadSharedObject::Release(record.additionalData, kMemVertexData);
    ThreadSharedObject::Release(record.meshRendering, kMemVertexData);
    ThreadSharedObject::Release(record.additionalRendering, kMemVertexData);
    // The reset drops pointers to blocks that the releases may just have freed. The skinned vertex
    // buffer is only forgotten here, not released.
    record = MeshRenderingRecord();
}

// --- The mesh's uploads.

void Mesh::UnshareRenderingData()
{
    // A count of one means this mesh is the only holder, so its buffers can be updated in place.
    if (m_RenderingData->GetRefCount() == 1)
        return;
    // The holders of the old record keep it and its buffers, which its last
    // release deletes; this mesh starts a record of its own and fills it
    // completely at this upload, so no buffer is ever owned twice.
    SharedMeshRenderingData* own = VELMO_NEW(SharedMeshRenderingData, kMemVertexData)();
    ThreadSharedObject::Release(m_RenderingData, kMemVertexData);
    m_RenderingData = own;
    // The new record has no buffers yet, so both halves must be uploaded even if only one of them
    // had changed.
    m_StateBits |= kMeshVerticesDirty | kMeshIndicesDirty;
}

void Mesh::CreateMeshBuffers()
{
    // Without a device nothing can be uploaded; the dirty bits stay for later.
    if (!HasMeshDevice())
        return;
    const int usage = (m_StateBits & kMeshDynamic) != 0 ? kMeshBufferUsageDynamic : kMeshBufferUsageStatic;
    // This extra reference keeps the bytes alive while the device reads them; it is handed over at
    // the end rather than released here.
    SharedMeshData* data = AcquireSharedMeshData();
    // Must come before the dirty bits are tested, since it sets both of them when it replaces the
    // record.
    UnshareRenderingData();
    SharedMeshRenderingData& rendering = *m_RenderingData;
    rendering.ForgetKeptSet();

    if ((m_StateBits & kMeshVerticesDirty) != 0)
    {
        const VertexData& vertices = data->m_VertexData;
        const uint32_t count = vertices.GetVertexCount();
        DeleteSkinBuffers();
        for (int s = 0; s < kMaxVertexStreams; ++s)
        {
            const StreamInfo& stream = vertices.GetStream(s);
            if (stream.channelMask == 0 || count == 0)
            {
                // A stream that lost its channels, or a mesh that lost its vertices, gives up the
                // old buffer so that no draw picks up stale data. An existing buffer is otherwise
                // refilled, not recreated.
                rendering.DeleteVertexStream(s);
                continue;
            }
            if (rendering.m_Streams[s].buffer == nullptr)
                rendering.m_Streams[s].buffer = CreateMeshVertexBuffer();
            VertexBuffer* buffer = rendering.m_Streams[s].buffer;
            const uint8_t* bytes = vertices.GetDataPtr() != nullptr ? vertices.GetDataPtr() + stream.offset : nullptr;
            UpdateMeshBuffer(reinterpret_cast<GfxBuffer*>(buffer), usage, size_t(stream.stride) * count, bytes, true);
            SetMeshBufferName(reinterpret_cast<GfxBuffer*>(buffer), GetName());
            rendering.m_Streams[s].stride = stream.stride;
        }
        rendering.m_VertexFormat = GetMeshVertexFormatManager().GetVertexFormat(vertices.GetChannels());
    }

    if ((m_StateBits & kMeshIndicesDirty) != 0)
    {
        const uint32_t count = data->GetIndexCount();
        if (count < 1)
            rendering.DeleteIndexBuffer();
        else
        {
            rendering.CreateIndexBuffer();
            GfxBuffer* buffer = reinterpret_cast<GfxBuffer*>(rendering.m_IndexBuffer);
            bool triangulate = false;
            // A single strip or quad submesh is enough to upload an extended copy of the whole
            // index array. The original indices stay at its front, so each submesh's firstByte
            // remains valid for drawing in its own topology.
            for (const SubMesh& submesh : data->m_SubMeshes)
                triangulate = triangulate || NeedsTriangulation(submesh);
            if (triangulate)
            {
                dynamic_array<uint16_t, kMemTempAlloc> indices(data->GetIndices(), data->GetIndices() + count);
                // Written in place: every reader of the submeshes is on this thread.
                TriangulateStripsAndQuads(indices, data->m_SubMeshes.data(), data->m_SubMeshes.size());
                // The temporary array dies at the end of this block, so these bytes are not
                // covered by the reference held on the shared data.
                UpdateMeshBuffer(buffer, usage, indices.size() * 2, indices.data(), false);
            }
            else
                UpdateMeshBuffer(buffer, usage, size_t(count) * 2, data->m_IndexBuffer.data(), true);
            SetMeshBufferName(buffer, GetName());
        }
    }

    // The device may still read D's bytes; it drops this reference after that.
    ReleaseMeshDataOnDevice(data);
    ClearDirtyBits();
    // Runs whichever dirty bit was set, so after any upload GetSkinBuffer has to build its buffers
    // again.
    DeleteSkinBuffers();
}

bool Mesh::GetMeshBuffers(MeshBuffers& set, ShaderChannelMask requested, Mesh* additional)
{
    // When neither flag is set, UploadMeshData may have freed the CPU arrays, so there may be
    // nothing left to upload from and the existing buffers are used as they are.
    if ((m_IsReadable || m_KeepVertices) && (m_StateBits & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        CreateMeshBuffers();
    StreamSources sources = {};
    sources.mesh = m_RenderingData;
    sources.meshChannels = GetChannelMask();
    sources.vertexCount = GetVertexCount();
    if (additional != nullptr)
    {
        // The additional mesh is taken with the buffers it has now; its dirty bits are not looked
        // at here, so changes to it must be uploaded beforehand.
        sources.additional = additional->m_RenderingData;
        sources.additionalChannels = additional->GetChannelMask();
    }
    const SetupResult result = FillBuffers(sources, requested, set, false);
    if (result == SetupResult::kTooManyStreams)
        ErrorStringObjectFormat(GetInstanceID(), "Mesh \"%s\" needs more than %d vertex streams; it is not drawn.",
                                GetName(), int(kMeshDrawStreamCount));
    return result == SetupResult::kDrawn;
}

MeshDrawRange GetSubMeshDrawRange(const SubMesh& submesh, bool replaceStrips)
{
    MeshDrawRange range;
    static_assert(sizeof(MeshDrawRange) == 28, "the draw range is the submesh's first seven fields");
    // The copy depends on SubMesh beginning with the same seven 4-byte fields in the same order.
    // The assertion checks only the size of MeshDrawRange, so reordering SubMesh would go
    // unnoticed.
    std::memcpy(static_cast<void*>(&range), &submesh, sizeof(range));
    // Exactly one topology is replaced per call: with replaceStrips true a strip becomes a
    // triangle list while a quad submesh stays quads, and with false it is the other way round.
    const bool replace = replaceStrips ? submesh.topology == kTopologyTriangleStrip : submesh.topology == kTopologyQuads;
    if (replace)
    {
        range.topology = kTopologyTriangles;
        // These fields are filled by TriangulateStripsAndQuads during the index upload, so the
        // range is meaningful only after that upload has run.
        range.firstByte = int32_t(submesh.triangulatedFirstByte);
        range.indexCount = int32_t(submesh.triangulatedIndexCount);
    }
    return range;
}

MeshDrawRange Mesh::GetSubMeshForDrawing(uint32_t index, bool replaceStrips) const
{
    return GetSubMeshDrawRange(GetSubMesh(index), replaceStrips);
}

void Mesh::UploadMeshData(bool markNoLongerReadable)
{
    if (markNoLongerReadable)
        m_IsReadable = false;
    InvalidateSkinCaches();
    EnsureSupportedChannelFormats();
    // The upload has to precede the freeing below, as it reads the arrays that are about to go,
    // and to follow the format check, which can change the vertex layout.
    if ((m_StateBits & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        CreateMeshBuffers();
    // Skinning reads the CPU data; without a device nothing holds a copy.
    if (m_IsReadable || !m_SharedData->m_BoneInfluences.empty() || !HasMeshDevice())
        return;
    // Other holders may still use the shared block; freeing its arrays without unsharing would
    // take the data from them too.
    UnshareMeshData();
    if (!m_KeepVertices)
        m_SharedData->m_VertexData.Deallocate();
    if (!m_KeepIndices)
    {
        m_SharedData->m_IndexBuffer.clear();
        // Clearing alone would keep the capacity allocated; shrinking is what gives the memory
        // back.
        m_SharedData->m_IndexBuffer.shrink_to_fit();
    }
}

VertexBuffer* Mesh::GetSkinBuffer(int bonesPerVertex)
{
    const void* influences = GetSkinInfluences(bonesPerVertex);
    if (influences == nullptr)
        return nullptr;
    MeshBuffers set;
    // Called for its side effect of uploading pending changes, and before the slot is looked at:
    // an upload deletes the skin buffers, so a pointer read earlier could already be gone.
    GetMeshBuffers(set, GetChannelMask());
    if (set.indexBuffer == nullptr)
        return nullptr;
    // Any bone count other than 4 or 2 falls into the one-bone slot.
    const int slot = bonesPerVertex == 4 ? 0 : bonesPerVertex == 2 ? 1 : 2;
    if (m_SkinBuffers[slot] != nullptr)
        return m_SkinBuffers[slot];
    // Influences take 32, 16 or 4 bytes per vertex for 4, 2 or 1 bones, so 1000 vertices with 2
    // bones need 16000 bytes.
    const size_t bytesPerVertex = bonesPerVertex == 4 ? 32 : bonesPerVertex == 2 ? 16 : 4;
    m_SkinBuffers[slot] = CreateMeshVertexBuffer();
    UpdateMeshBuffer(reinterpret_cast<GfxBuffer*>(m_SkinBuffers[slot]), kMeshBufferUsageStatic,
                     bytesPerVertex * GetVertexCount(), influences, false);
    return m_SkinBuffers[slot];
}
