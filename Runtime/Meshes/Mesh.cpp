/*
 * Holds a mesh's life cycle and the upkeep of its vertex and index data. The data sits in
 * reference-counted blocks that others may hold as well, so methods that change it first make the
 * mesh the sole owner of its block. Changes are recorded as dirty bits for vertices and indices,
 * and users of the mesh are told by messages. Clean-up before destruction tells the users, then
 * gives up the blocks and the mesh's ID; the data methods must not be called after it, as they use
 * the block without a null check.
 */
#include "Runtime/Meshes/Mesh.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Meshes/MeshBuffers.h"
#include "Runtime/Meshes/MeshDevice.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Utilities/VersionedHandleTable.h"

namespace
{
// Exists between class initialisation and clean-up; null otherwise, which the users of the table
// test for.
VersionedHandleTable* s_MeshIDTable = nullptr;

void InitializeMeshClass()
{
    RegisterObjectClass<Mesh>();
    InitializeMeshIDTable();
}

void CleanupMeshClass()
{
    // Every mesh is gone by now; the formats they shared go with them.
    ReleaseMeshVertexFormats();
    CleanupMeshIDTable();
}
}

void InitializeMeshIDTable()
{
    // A second call keeps the existing table, and with it the IDs already handed out.
    if (s_MeshIDTable == nullptr)
        s_MeshIDTable = VELMO_NEW(VersionedHandleTable, kMemResource)(kMemResource);
}

void CleanupMeshIDTable()
{
    VELMO_DELETE(s_MeshIDTable, kMemResource);
    s_MeshIDTable = nullptr;
}

void RegisterMeshesClassCallbacks()
{
    RegisterClassCallbacks(Mesh::kClassID, &InitializeMeshClass, nullptr, nullptr, &CleanupMeshClass);
}

Mesh::Mesh(MemoryLabel label)
    : NamedObject(label)
    , m_SharedData(nullptr)
    , m_RenderingData(nullptr)
    , m_StateBits(kMeshVerticesDirty | kMeshIndicesDirty)
    , m_Users()
    , m_IntermediateUsers()
{
    m_SharedData = VELMO_NEW(SharedMeshData, kMemVertexData)();
    m_RenderingData = VELMO_NEW(SharedMeshRenderingData, kMemVertexData)();
    // A new mesh starts with one submesh, so submesh 0 can be asked for at once.
    m_SharedData->m_SubMeshes.push_back(SubMesh());
}

Mesh::~Mesh()
{
    m_CollisionData.Release();
    m_Users.Clear();
    m_IntermediateUsers.Clear();
    // Only a mesh destroyed without clean-up still holds its blocks.
    ThreadSharedObject::Release(m_SharedData, kMemVertexData);
    ThreadSharedObject::Release(m_RenderingData, kMemVertexData);
}

void Mesh::CleanupBeforeDestroy()
{
    // Users are told while the data blocks still exist, and the lists are cleared afterwards so
    // that no later message reaches them.
    SendToUsers(kOnDidModifyMeshDelete);
    m_Users.Clear();
    m_IntermediateUsers.ForEach([](IntermediateMeshUserNode& node) { node.GetOwner()->OnAssetDeleted(); });
    m_IntermediateUsers.Clear();
    m_CollisionData.Release();
    if (m_RenderingData != nullptr)
        m_RenderingData->ReleaseBuffers();
    DeleteSkinBuffers();
    m_StateBits |= kMeshVerticesDirty | kMeshIndicesDirty;
    ThreadSharedObject::Release(m_SharedData, kMemVertexData);
    m_SharedData = nullptr;
    ThreadSharedObject::Release(m_RenderingData, kMemVertexData);
    m_RenderingData = nullptr;
    // ID 0 means none. Resetting it keeps the same ID from being freed twice.
    if (m_MeshID != 0)
    {
        if (s_MeshIDTable != nullptr)
            s_MeshIDTable->FreeIndex(m_MeshID);
        m_MeshID = 0;
    }
}

void Mesh::InitializeAfterLoad(AwakeFromLoadMode)
{
    UploadMeshData(!m_IsReadable);
    // A mesh loaded again keeps the ID it already has.
    if (m_MeshID == 0 && s_MeshIDTable != nullptr)
        m_MeshID = s_MeshIDTable->AllocateIndex();
}

void Mesh::InitializeAfterLoadThreaded()
{
    m_CollisionData.CreateFromUsageFlags(*this);
}

// Copy on write: a sole owner keeps its block, otherwise the mesh moves to a copy and other
// holders go on reading the old one unchanged. References into the block taken before this call
// may point to the old block, so fetch them afterwards.
void Mesh::UnshareMeshData()
{
    if (m_SharedData->GetRefCount() == 1)
        return;
    SharedMeshData* copy = VELMO_NEW(SharedMeshData, kMemVertexData)(*m_SharedData);
    ThreadSharedObject::Release(m_SharedData, kMemVertexData);
    m_SharedData = copy;
}

// The caller receives a reference of its own and has to release it. While it is held, the next
// UnshareMeshData copies the block.
SharedMeshData* Mesh::AcquireSharedMeshData()
{
    m_SharedData->Retain();
    return m_SharedData;
}

SharedMeshRenderingData* Mesh::AcquireSharedMeshRenderingData()
{
    m_RenderingData->Retain();
    return m_RenderingData;
}

void Mesh::ResizeVertices(uint32_t count, ShaderChannelMask channels, ShaderChannelMask recreate,
                          const VertexChannelFormats formats, const ShaderChannelMask streams[kMaxVertexStreams])
{
    const ShaderChannelMask present = GetChannelMask();
    // Formats and streams are not compared here. To change just a format, name the channel in
    // recreate, or the call does nothing.
    if (count == GetVertexCount() && recreate == 0 && channels == present)
        return;
    UnshareMeshData();
    VertexData& vertices = m_SharedData->m_VertexData;
    // With position and normal present and position and colour wanted, colour is added and normal
    // removed.
    vertices.Resize(count, recreate | (channels & ~present), present & ~channels, streams, formats);
    // Influences run parallel to the vertices, so they follow the new count. An unskinned mesh
    // stays without them.
    if (!m_SharedData->m_BoneInfluences.empty())
        m_SharedData->m_BoneInfluences.resize(count, BoneInfluence{});
    m_StateBits |= kMeshVerticesDirty;
}

void Mesh::GetStreamsLayout(ShaderChannelMask out[kMaxVertexStreams]) const
{
    // Skinned and blend-shape meshes use one fixed arrangement, whatever their present streams
    // are.
    if (!m_SharedData->m_BoneInfluences.empty() || !m_Shapes.channels.empty())
    {
        std::copy(kSkinStreamArrangement, kSkinStreamArrangement + kMaxVertexStreams, out);
        return;
    }
    m_SharedData->m_VertexData.GetStreamMasks(out);
    // Stream 0 takes every channel that streams 1 to 3 do not claim, so a newly added channel has
    // a place.
    out[0] = kAllShaderChannelsMask & ~(out[1] | out[2] | out[3]);
}

void Mesh::SetChannelsDirty(ShaderChannelMask channels, bool indicesChanged)
{
    if (channels != 0)
        m_StateBits |= kMeshVerticesDirty;
    if (indicesChanged)
        m_StateBits |= kMeshIndicesDirty;
    // Collision data and bone bounds depend on positions and indices; a change to colours, say,
    // leaves them valid.
    if ((channels & ChannelBit(ShaderChannel::Position)) != 0 || indicesChanged)
    {
        m_CollisionData.MarkStale();
        m_CachedBoneBounds.clear();
        // Clearing alone would keep the memory allocated.
        m_CachedBoneBounds.shrink_to_fit();
    }
    SendToUsers(kOnDidModifyMesh);
}

void Mesh::EnsureSupportedChannelFormats()
{
    const VertexData& vertices = m_SharedData->m_VertexData;
    const MeshVertexCaps caps = GetMeshVertexCaps();
    VertexChannelFormats formats;
    vertices.GetChannelFormats(formats);
    ShaderChannelMask convert = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        VertexChannelFormatAndDimension& entry = formats[c];
        if (entry.dimension == 0)
            continue;
        const bool keep = (entry.format == uint8_t(VertexChannelFormat::Float16) && caps.has16BitFloatVertex) ||
                          (entry.format == uint8_t(VertexChannelFormat::SNorm8) && caps.has8BitVertex);
        // Just these two formats depend on the device; channels in other formats pass through
        // unchanged.
        if (entry.format == uint8_t(VertexChannelFormat::Float16) || entry.format == uint8_t(VertexChannelFormat::SNorm8))
        {
            if (!keep)
            {
                entry.format = uint8_t(VertexChannelFormat::Float32);
                convert |= 1u << c;
            }
        }
    }
    // Runs after the loop so that it also catches a normal just widened to floats: a
    // four-component SNorm8 normal on a device without 8-bit vertices ends as three floats.
    VertexChannelFormatAndDimension& normal = formats[int(ShaderChannel::Normal)];
    if (normal.dimension != 0 && normal.format == uint8_t(VertexChannelFormat::Float32) && normal.dimension != 3)
    {
        normal.dimension = 3;
        convert |= ChannelBit(ShaderChannel::Normal);
    }
    ShaderChannelMask streams[kMaxVertexStreams];
    GetStreamsLayout(streams);
    ShaderChannelMask present[kMaxVertexStreams];
    vertices.GetStreamMasks(present);
    const bool layoutChanges = !std::equal(streams, streams + kMaxVertexStreams, present) && GetChannelMask() != 0;
    if (convert != 0 || layoutChanges)
    {
        // From here the data is reached through m_SharedData again, because the reference taken at
        // the top may now belong to the block that was left.
        UnshareMeshData();
        m_SharedData->m_VertexData.Resize(GetVertexCount(), convert, 0, streams, formats);
        m_StateBits |= kMeshVerticesDirty;
    }
    // No colours were written here, so the bit can be cleared but not newly set.
    UpdateVertexColorConversionFlag(false);
}

// The bit has a meaning for byte colours alone. If they exist but were not just written, it keeps
// its value, since it describes the order of the bytes already stored.
void Mesh::UpdateVertexColorConversionFlag(bool colorsWritten)
{
    const ChannelInfo& color = m_SharedData->m_VertexData.GetChannel(int(ShaderChannel::Color));
    if (!color.IsValid() || color.format != uint8_t(VertexChannelFormat::UNorm8))
    {
        m_StateBits &= uint8_t(~kMeshVertexColorConversion);
        return;
    }
    if (!colorsWritten)
        return;
    if (GetMeshVertexCaps().vertexColorsInDeviceOrder)
        m_StateBits |= kMeshVertexColorConversion;
    else
        m_StateBits &= uint8_t(~kMeshVertexColorConversion);
}

void Mesh::SendToUsers(const EngineMessage& message)
{
    m_Users.ForEach([&](MeshUserNode& node) {
        MessageData data = MessageData::FromObject(this, kClassMesh);
        SendEngineMessageToComponent(node.GetOwner(), message, data);
    });
}

void Mesh::NotifyBoundsChanged()
{
    SendToUsers(kOnDidModifyMeshBounds);
    m_IntermediateUsers.ForEach([](IntermediateMeshUserNode& node) { node.GetOwner()->OnAssetBoundsChanged(); });
}

// Answers a null pointer unless the channel has exactly this format and enough components; nothing
// is converted, so callers must test it. The block is not unshared either: do that before writing
// through the result.
StrideIterator Mesh::GetChannelBegin(ShaderChannel channel, VertexChannelFormat format, int minDimension)
{
    VertexData& vertices = m_SharedData->m_VertexData;
    const ChannelInfo& info = vertices.GetChannel(int(channel));
    if (!info.IsValid() || info.format != uint8_t(format) || info.dimension < minDimension || vertices.GetDataPtr() == nullptr)
        return StrideIterator{nullptr, 0};
    return StrideIterator{vertices.GetChannelDataPtr(channel), vertices.GetChannelStride(channel)};
}

// The submesh number is not checked. A range from byte 12 with 6 indices needs 24 bytes of buffer;
// the sum is made in 64 bits so that a huge count cannot wrap. An odd start is refused because the
// indices are read as 16-bit values.
const uint16_t* Mesh::GetSubMeshIndices(uint32_t submesh) const
{
    const SubMesh& sub = m_SharedData->m_SubMeshes[submesh];
    const size_t bytes = m_SharedData->m_IndexBuffer.size();
    // The whole range must be inside: a range running past the end would be over-read.
    if (bytes == 0 || sub.firstByte >= bytes || uint64_t(sub.firstByte) + 2ull * sub.indexCount > bytes || (sub.firstByte & 1u) != 0)
        return nullptr;
    return reinterpret_cast<const uint16_t*>(m_SharedData->m_IndexBuffer.data() + sub.firstByte);
}

uint32_t Mesh::GetPrimitiveCount() const
{
    uint32_t total = 0;
    for (const SubMesh& sub : m_SharedData->m_SubMeshes)
    {
        const uint32_t n = sub.indexCount;
        // Incomplete primitives are dropped: 7 triangle indices count 2. A strip of 5 indices
        // counts 3, a quad counts as two triangles, and the tests in the strip cases keep short
        // ones from wrapping below 0.
        switch (sub.topology)
        {
        case kPrimitiveTriangles: total += n / 3; break;
        case kPrimitiveTriangleStrip: total += n >= 2 ? n - 2 : 0; break;
        case kPrimitiveQuads: total += (n / 4) * 2; break;
        case kPrimitiveLines: total += n / 2; break;
        case kPrimitiveLineStrip: total += n >= 1 ? n - 1 : 0; break;
        case kPrimitivePoints: total += n; break;
        default: break;
        }
    }
    return total;
}

void Mesh::SwapIndexBytes()
{
    // Must precede the reference to the bytes; otherwise other holders of the block would see
    // their indices swapped.
    UnshareMeshData();
    dynamic_array<uint8_t, kMemVertexData>& bytes = m_SharedData->m_IndexBuffer;
    // Writing the test as i + 1 copes with an empty buffer and leaves an odd last byte alone.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
}

void Mesh::DeleteSkinBuffers()
{
    // Taken by reference so that the member itself is nulled and no pointer to a deleted buffer
    // remains.
    for (VertexBuffer*& buffer : m_SkinBuffers)
    {
        DeleteMeshDeviceBuffer(reinterpret_cast<GfxBuffer*>(buffer));
        buffer = nullptr;
    }
}
