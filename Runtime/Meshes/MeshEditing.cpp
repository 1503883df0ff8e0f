// Changing and reading the contents of a mesh. Every change makes the shared
// data private first, then marks what changed and tells the users.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/TriangleStrip.h"

namespace
{
// Indices are stored as 16-bit values; with 65535 vertices the highest index is 65534, which still
// fits.
constexpr uint32_t kMaxVertexCount = 65535;
constexpr ShaderChannelMask kPositionBit = ChannelBit(ShaderChannel::Position);

const char* const kUVNames[4] = {"uv", "uv2", "uv3", "uv4"};

void LogOutOfBounds(const char* name)
{
    ErrorStringFormat("Mesh.%s is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.", name);
}

// Extends box by position p of each vertex in [indices, indices + count)
// below vertexCount.
bool FloatPositions(const VertexData& vertices, const uint8_t*& base, uint32_t& stride)
{
    // Succeeds only for a position channel of at least three 32-bit floats with data behind it;
    // base then points at the first vertex's x and stride leads to the next vertex. On false both
    // outputs stay as the caller set them.
    const ChannelInfo& info = vertices.GetChannel(int(ShaderChannel::Position));
    if (!info.IsValid() || info.format != uint8_t(VertexChannelFormat::Float32) || info.dimension < 3 || vertices.GetDataPtr() == nullptr)
        return false;
    const StreamInfo& stream = vertices.GetStream(info.stream);
    base = vertices.GetDataPtr() + stream.offset + info.offset;
    stride = stream.stride;
    return true;
}

// There is no range check, so vertex must be below the vertex count. The byte copy asks no
// alignment of the stream.
inline Vector3f ReadPosition(const uint8_t* base, uint32_t stride, uint32_t vertex)
{
    Vector3f p;
    std::memcpy(&p, base + size_t(vertex) * stride, sizeof(p));
    return p;
}

AABB ToAABB(const MinMaxAABB& box)
{
    return AABB((box.m_Max + box.m_Min) * 0.5f, (box.m_Max - box.m_Min) * 0.5f);
}
}

// Guarantees that the channel exists with exactly this format and dimension before values are
// written to it. A match returns early; otherwise the vertex data is laid out anew with the same
// vertex count and stream assignment, so pointers into it taken earlier must be fetched again.
void Mesh::RecreateChannel(ShaderChannel channel, VertexChannelFormat format, int dimension)
{
    const ChannelInfo& info = m_SharedData->m_VertexData.GetChannel(int(channel));
    if (info.IsValid() && info.format == uint8_t(format) && info.dimension == dimension)
        return;
    VertexChannelFormats formats;
    std::memcpy(formats, kDefaultVertexChannelFormats, sizeof(formats));
    formats[int(channel)] = VertexChannelFormatAndDimension{uint8_t(format), uint8_t(dimension)};
    ShaderChannelMask streams[kMaxVertexStreams];
    GetStreamsLayout(streams);
    ResizeVertices(GetVertexCount(), GetChannelMask() | ChannelBit(channel), ChannelBit(channel), formats, streams);
}

// Writes raw bytes without conversion, so elementSize must be the size of the stored element;
// callers ensure that by running RecreateChannel first. Values past the vertex count are dropped,
// and a channel without storage is skipped silently.
void Mesh::CopyChannelIn(ShaderChannel channel, const void* values, uint32_t elementSize, uint32_t count)
{
    VertexData& vertices = m_SharedData->m_VertexData;
    uint8_t* dest = vertices.GetChannelDataPtr(channel);
    if (dest == nullptr)
        return;
    const uint32_t stride = vertices.GetChannelStride(channel);
    const uint8_t* source = static_cast<const uint8_t*>(values);
    count = std::min(count, vertices.GetVertexCount());
    // A stride equal to the element size means nothing is interleaved with the channel, so one
    // block copy will do. Positions of 12 bytes in a 24-byte stride take the loop, which steps
    // over the other channels' bytes.
    if (stride == elementSize)
    {
        std::memcpy(dest, source, size_t(count) * elementSize);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(dest + size_t(i) * stride, source + size_t(i) * elementSize, elementSize);
}

// Fills out with tightly packed elements, one per vertex, so 100 normals of three Float32 values
// need 1200 bytes. It takes one of three paths: zeros for a missing channel, a raw copy when the
// stored format matches, and a converting copy through a view laid over out otherwise.
void Mesh::CopyChannelOut(ShaderChannel channel, VertexChannelFormat format, int dimension, void* out) const
{
    const VertexData& vertices = m_SharedData->m_VertexData;
    const uint32_t count = vertices.GetVertexCount();
    const uint32_t elementSize = uint32_t(dimension) * GetChannelFormatSize(uint8_t(format));
    const ChannelInfo& info = vertices.GetChannel(int(channel));
    if (!info.IsValid() || vertices.GetDataPtr() == nullptr)
    {
        std::memset(out, 0, size_t(count) * elementSize);
        return;
    }
    const StreamInfo& stream = vertices.GetStream(info.stream);
    if (info.format == uint8_t(format) && info.dimension == dimension)
    {
        const uint8_t* source = vertices.GetDataPtr() + stream.offset + info.offset;
        if (stream.stride == elementSize)
            std::memcpy(out, source, size_t(count) * elementSize);
        else
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(static_cast<uint8_t*>(out) + size_t(i) * elementSize, source + size_t(i) * stream.stride, elementSize);
        return;
    }
    VertexData view;
    VertexData::InitSingleChannelView(view, out, count, channel, VertexChannelFormatAndDimension{uint8_t(format), uint8_t(dimension)});
    CopyChannels(count, ChannelBit(channel), vertices, view);
    view.ReleaseSingleChannelView();
}

// Replaces the positions and with them the vertex count. Both refusals come before
// UnshareMeshData, so a rejected call changes nothing. Null positions still resize the mesh but
// copy no values.
void Mesh::SetVertices(const Vector3f* positions, uint32_t count)
{
    if (count > kMaxVertexCount)
    {
        ErrorStringObject("Mesh.vertices is too large. A mesh may not have more than 65000 vertices.", GetInstanceID());
        return;
    }
    const uint32_t previous = GetVertexCount();
    // Only a shrinking mesh can leave indices without a vertex, so growing skips the scan. Going
    // from 20 to 10 vertices is refused if any stored index is 10 or higher.
    if (count < previous)
    {
        const uint16_t* indices = m_SharedData->GetIndices();
        const uint32_t indexCount = m_SharedData->GetIndexCount();
        for (uint32_t i = 0; i < indexCount; ++i)
        {
            if (indices[i] >= count)
            {
                ErrorStringObject("Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the "
                                  "triangles array.",
                                  GetInstanceID());
                return;
            }
        }
    }
    UnshareMeshData();
    if (count != previous)
    {
        ShaderChannelMask streams[kMaxVertexStreams];
        GetStreamsLayout(streams);
        const ShaderChannelMask others = GetChannelMask() & ~kPositionBit;
        ResizeVertices(count, GetChannelMask() | kPositionBit, 0, kDefaultVertexChannelFormats, streams);
        // Vertices added to a mesh that already had some need values in its other channels:
        // growing from 4 to 6 fills elements 4 and 5, with position masked out.
        if (previous != 0 && count > previous && others != 0)
            m_SharedData->m_VertexData.SetChannelDefaults(previous, count - previous, others);
    }
    RecreateChannel(ShaderChannel::Position, VertexChannelFormat::Float32, 3);
    if (positions != nullptr)
        CopyChannelIn(ShaderChannel::Position, positions, sizeof(Vector3f), count);
    SetChannelsDirty(kPositionBit, false);
    if (count != previous)
        RecalculateBounds();
}

// An array must hold exactly one value per vertex; a null or empty one removes the channel. A
// count mismatch returns before the dirty bit is set and the message sent at the end. The
// dimension, format and elementSize must describe the same layout, such as 3, Float32 and 12
// bytes.
void Mesh::SetVertexChannel(ShaderChannel channel, const void* values, uint32_t count, const char* name, int dimension,
                            VertexChannelFormat format, uint32_t elementSize)
{
    UnshareMeshData();
    if (values != nullptr && count > 0)
    {
        if (count != GetVertexCount())
        {
            LogOutOfBounds(name);
            return;
        }
        RecreateChannel(channel, format, dimension);
        CopyChannelIn(channel, values, elementSize, count);
        if (channel == ShaderChannel::Color)
            UpdateVertexColorConversionFlag(true);
    }
    else
    {
        RemoveChannel(channel);
        if (channel == ShaderChannel::Color)
            m_StateBits &= uint8_t(~kMeshVertexColorConversion);
    }
    m_StateBits |= kMeshVerticesDirty;
    SendToUsers(kOnDidModifyMesh);
}

void Mesh::SetNormals(const Vector3f* normals, uint32_t count)
{
    SetVertexChannel(ShaderChannel::Normal, normals, count, "normals", 3, VertexChannelFormat::Float32, 12);
}

void Mesh::SetTangents(const Vector4f* tangents, uint32_t count)
{
    SetVertexChannel(ShaderChannel::Tangent, tangents, count, "tangents", 4, VertexChannelFormat::Float32, 16);
}

void Mesh::SetColors32(const ColorRGBA32* colors, uint32_t count)
{
    SetVertexChannel(ShaderChannel::Color, colors, count, "colors", 4, VertexChannelFormat::UNorm8, 4);
}

// The count is in vertices, not floats: 10 vertices with three components read 30 floats. An index
// or component count out of range is ignored without a message.
void Mesh::SetUVs(int uvIndex, const float* values, int components, uint32_t count)
{
    if (uvIndex < 0 || uvIndex > 3 || components < 1 || components > 4)
        return;
    UnshareMeshData();
    const ShaderChannel channel = ShaderChannel(int(ShaderChannel::TexCoord0) + uvIndex);
    if (values == nullptr || count == 0)
    {
        RemoveChannel(channel);
        SetChannelsDirty(ChannelBit(channel), false);
        return;
    }
    if (count != GetVertexCount())
    {
        LogOutOfBounds(kUVNames[uvIndex]);
        return;
    }
    RecreateChannel(channel, VertexChannelFormat::Float32, components);
    CopyChannelIn(channel, values, uint32_t(components) * 4, count);
    SetChannelsDirty(ChannelBit(channel), false);
}

// Replaces one submesh's range inside the index buffer that all submeshes share. Every check runs
// before the buffer is touched, so a false return leaves indices and submeshes as they were.
// Values may arrive 32 bits wide but are stored in 16, which the check against the vertex count
// makes possible.
bool Mesh::SetIndices(const void* indices, uint32_t count, uint32_t submesh, int topology, bool sixteenBit)
{
    UnshareMeshData();
    if (indices == nullptr && count > 0)
    {
        ErrorStringObject("failed setting triangles. triangles is NULL", GetInstanceID());
        return false;
    }
    if (submesh >= GetSubMeshCount())
    {
        ErrorStringObject("Failed setting triangles. Submesh index is out of bounds.", GetInstanceID());
        return false;
    }
    if (topology == kPrimitiveTriangles && count % 3 != 0)
    {
        ErrorStringObject("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.", GetInstanceID());
        return false;
    }
    const uint32_t vertexCount = GetVertexCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t index = sixteenBit ? static_cast<const uint16_t*>(indices)[i] : static_cast<const uint32_t*>(indices)[i];
        if (index >= vertexCount)
        {
            ErrorStringObjectFormat(GetInstanceID(),
                                    "Failed setting triangles. Some indices are referencing out of bounds vertices. IndexCount: %d, "
                                    "VertexCount: %d",
                                    int(count), int(vertexCount));
            return false;
        }
    }

    dynamic_array<uint8_t, kMemVertexData>& buffer = m_SharedData->m_IndexBuffer;
    dynamic_array<SubMesh, kMemGeometry>& subMeshes = m_SharedData->m_SubMeshes;
    SubMesh& target = subMeshes[submesh];
    // A stored range reaching past the buffer is cut at its end.
    const size_t begin = std::min<size_t>(target.firstByte, buffer.size());
    // With firstByte 12 and 6 old indices the range is bytes 12 to 24. Setting 9 indices needs 18
    // bytes, so 6 are inserted at 24; setting 3 erases bytes 18 to 24. Either way the bytes behind
    // the range shift as a block and stay intact.
    const size_t end = std::min<size_t>(begin + 2ull * target.indexCount, buffer.size());
    const size_t oldBytes = end - begin;
    const size_t newBytes = size_t(count) * 2;
    if (newBytes > oldBytes)
        buffer.insert(buffer.begin() + end, newBytes - oldBytes, uint8_t(0));
    else if (newBytes < oldBytes)
        buffer.erase(buffer.begin() + begin + newBytes, buffer.begin() + end);
    target.firstByte = uint32_t(begin);
    target.indexCount = count;
    target.topology = topology;
    // Later ranges are packed end to end again: after 9 indices at byte 12 the next submesh starts
    // at 12 + 18 = 30. This relies on submeshes lying in the buffer in order and without gaps.
    for (size_t s = submesh + 1; s < subMeshes.size(); ++s)
        subMeshes[s].firstByte = subMeshes[s - 1].firstByte + 2 * subMeshes[s - 1].indexCount;
    // Taken only now, since inserting can move the buffer's storage.
    uint16_t* dest = reinterpret_cast<uint16_t*>(buffer.data() + begin);
    // An empty range may come with no indices at all.
    if (sixteenBit && newBytes != 0)
        std::memcpy(dest, indices, newBytes);
    else
        for (uint32_t i = 0; i < count; ++i)
            dest[i] = uint16_t(static_cast<const uint32_t*>(indices)[i]);

    // The vertex range and the bounds are both derived from the stored indices, so these steps
    // have to follow the copy.
    UpdateSubMeshVertexRange(submesh);
    RecalculateSubMeshBounds(submesh);
    NotifyBoundsChanged();
    SetChannelsDirty(0, true);
    return true;
}

void Mesh::SetSubMeshCount(uint32_t count, bool recalculateBounds)
{
    UnshareMeshData();
    dynamic_array<uint8_t, kMemVertexData>& buffer = m_SharedData->m_IndexBuffer;
    dynamic_array<SubMesh, kMemGeometry>& subMeshes = m_SharedData->m_SubMeshes;
    if (count == 0)
    {
        buffer.clear();
        subMeshes.clear();
    }
    else if (count < subMeshes.size())
    {
        // The buffer is cut where the first dropped submesh begins, so going from 3 submeshes to 1
        // cuts at the start of submesh 1. The min covers a stored offset past the end, for which
        // resize would grow the buffer instead.
        buffer.resize(std::min<size_t>(subMeshes[count].firstByte, buffer.size()));
        subMeshes.resize(count);
    }
    else if (count > subMeshes.size())
    {
        SubMesh added;
        // New submeshes start at the buffer's end, so a later SetIndices on the first of them puts
        // its indices behind the existing ones.
        added.firstByte = uint32_t(buffer.size());
        subMeshes.resize(count, added);
        if (recalculateBounds)
            RecalculateBounds();
    }
}

void Mesh::SetBindposes(const Matrix4x4f* matrices, uint32_t count)
{
    UnshareMeshData();
    m_SharedData->m_Bindposes.assign(matrices, matrices + count);
}

// Wants one influence per vertex; null or a zero count removes the influences. On a mismatch the
// stored influences survive, although the skin caches have been invalidated by then.
bool Mesh::SetBoneWeights(const BoneInfluence* influences, uint32_t count)
{
    UnshareMeshData();
    InvalidateSkinCaches();
    if (influences == nullptr)
        count = 0;
    if (count > 0 && count != GetVertexCount())
    {
        ErrorStringObject("Mesh.boneWeights is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.",
                          GetInstanceID());
        return false;
    }
    if (count > 0)
    {
        m_SharedData->m_BoneInfluences.assign(influences, influences + count);
        SendToUsers(kOnDidModifyMesh);
    }
    else
    {
        m_SharedData->m_BoneInfluences.clear();
    }
    EnsureSupportedChannelFormats();
    return true;
}

// Empties the mesh but leaves one default submesh, so submesh 0 stays a valid target for
// SetIndices. With keepVertexLayout the channels, formats and streams outlive the vertices;
// otherwise the vertex data is swapped for an empty one.
void Mesh::Clear(bool keepVertexLayout)
{
    UnshareMeshData();
    m_SharedData->m_SubMeshes.clear();
    m_SharedData->m_SubMeshes.push_back(SubMesh());
    m_Shapes.Clear();
    m_SharedData->m_IndexBuffer.clear();
    // Read before the vertex data is emptied, because the swap loses the channel mask and
    // SetChannelsDirty below still has to name the channels that were there.
    const ShaderChannelMask mask = GetChannelMask();
    if (GetVertexCount() > 0)
    {
        if (keepVertexLayout)
        {
            VertexChannelFormats formats;
            m_SharedData->m_VertexData.GetChannelFormats(formats);
            ShaderChannelMask streams[kMaxVertexStreams];
            GetStreamsLayout(streams);
            ResizeVertices(0, mask, 0, formats, streams);
        }
        else
        {
            VertexData empty;
            m_SharedData->m_VertexData.Swap(empty);
            m_StateBits |= kMeshVerticesDirty;
        }
    }
    m_SharedData->m_BoneInfluences.clear();
    m_StateBits &= uint8_t(~kMeshVertexColorConversion);
    InvalidateSkinCaches();
    SetChannelsDirty(mask, true);
}

// Takes over the source's vertices, indices, submeshes and bone influences, with positions,
// normals and tangents transformed. When both meshes share a block, the old data is read through
// from while the private copy is written, so that reference may be released only after the last
// read. For the same reason sameBlock is worked out before UnshareMeshData.
void Mesh::CopyTransformed(const Mesh& source, const Matrix4x4f& transform)
{
    // Held across the copy: source may share this mesh's block.
    SharedMeshData* from = const_cast<Mesh&>(source).AcquireSharedMeshData();
    const bool sameBlock = from == m_SharedData;
    UnshareMeshData();
    const VertexData& sourceVertices = from->m_VertexData;
    const ShaderChannelMask mask = sourceVertices.GetChannelMask();
    VertexChannelFormats formats;
    sourceVertices.GetChannelFormats(formats);
    ShaderChannelMask streams[kMaxVertexStreams];
    sourceVertices.GetStreamMasks(streams);
    const uint32_t count = sourceVertices.GetVertexCount();
    m_SharedData->m_VertexData.Resize(count, mask, GetChannelMask() & ~mask, streams, formats);
    m_StateBits |= kMeshVerticesDirty;
    VertexData& vertices = m_SharedData->m_VertexData;
    if (vertices.GetDataPtr() != nullptr && sourceVertices.GetDataPtr() != nullptr)
        CopyChannels(count, mask, sourceVertices, vertices);

    // The inverse transpose of the upper 3 x 3 part, for normals.
    Matrix4x4f normalMatrix;
    // A scale of 2 along x shows why normals need their own matrix: the surface direction (1, -1,
    // 0) becomes (2, -1, 0) and its normal (1, 1, 0) becomes (0.5, 1, 0), still perpendicular as 1
    // - 1 = 0. A transform without an inverse, such as one with a zero scale, is used as it is.
    if (InvertMatrix4x4(transform, normalMatrix))
        normalMatrix.Transpose();
    else
        normalMatrix = transform;
    // Works in place on the first three floats of each element, so a tangent's fourth component
    // keeps its copied value. Kind 0 is a point; kinds 1 and 2 are directions and are normalised
    // again, as scaling changes their length. A null iterator skips the channel.
    auto transformChannel = [&](ShaderChannel channel, int kind) {
        StrideIterator it = GetChannelBegin(channel, VertexChannelFormat::Float32, 3);
        if (it.pointer == nullptr)
            return;
        for (uint32_t i = 0; i < count; ++i, it.pointer += it.stride)
        {
            Vector3f v;
            std::memcpy(&v, it.pointer, sizeof(v));
            if (kind == 0)
                v = transform.MultiplyPoint3(v);
            else
                v = NormalizeSafe(kind == 1 ? normalMatrix.MultiplyVector3(v) : transform.MultiplyVector3(v));
            std::memcpy(it.pointer, &v, sizeof(v));
        }
    };
    transformChannel(ShaderChannel::Position, 0);
    transformChannel(ShaderChannel::Normal, 1);
    transformChannel(ShaderChannel::Tangent, 2);

    // With a common block both meshes already had the same indices, submeshes and influences.
    if (!sameBlock)
    {
        m_SharedData->m_IndexBuffer = from->m_IndexBuffer;
        m_SharedData->m_SubMeshes = from->m_SubMeshes;
        m_SharedData->m_BoneInfluences = from->m_BoneInfluences;
    }
    m_StateBits = uint8_t((m_StateBits & ~kMeshVertexColorConversion) | (source.m_StateBits & kMeshVertexColorConversion));
    m_LocalAABB = source.m_LocalAABB;
    ThreadSharedObject::Release(from, kMemVertexData);
    m_CollisionData.MarkStale();
    SetChannelsDirty(mask, true);
    InvalidateSkinCaches();
}

void Mesh::RemoveChannel(ShaderChannel channel)
{
    ShaderChannelMask streams[kMaxVertexStreams];
    GetStreamsLayout(streams);
    ResizeVertices(GetVertexCount(), GetChannelMask() & ~ChannelBit(channel), 0, kDefaultVertexChannelFormats, streams);
}

// Measures the mesh from all its vertices, whether an index names them or not, and then each
// submesh from its own indices.
void Mesh::RecalculateBounds()
{
    UnshareMeshData();
    const VertexData& vertices = m_SharedData->m_VertexData;
    const uint32_t count = vertices.GetVertexCount();
    const uint8_t* base = nullptr;
    uint32_t stride = 0;
    if (count > 0 && FloatPositions(vertices, base, stride))
    {
        MinMaxAABB box;
        for (uint32_t i = 0; i < count; ++i)
            box.Encapsulate(ReadPosition(base, stride, i));
        // Each blend shape offset is added to its base position on its own, so a vertex at x = 1
        // with an offset of 3 extends the box to 4.
        for (const BlendShapeVertex& shape : m_Shapes.vertices)
        {
            // A shape vertex naming a vertex past the count has nothing to move.
            if (shape.index < count)
                box.Encapsulate(ReadPosition(base, stride, shape.index) + shape.vertex);
        }
        m_LocalAABB = ToAABB(box);
    }
    else
    {
        // No vertices, or no float position to measure: zero bounds.
        m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    }
    for (uint32_t s = 0; s < GetSubMeshCount(); ++s)
        RecalculateSubMeshBounds(s);
    NotifyBoundsChanged();
}

// Covers just the vertices the submesh's indices name, without blend shape offsets. Indices at or
// past the vertex count are passed over, as reading them would leave the vertex data. If none
// remains, the bounds become zero rather than the conversion of a box that was never extended.
void Mesh::RecalculateSubMeshBounds(uint32_t submesh)
{
    SubMesh& sub = m_SharedData->m_SubMeshes[submesh];
    const uint16_t* indices = GetSubMeshIndices(submesh);
    const uint8_t* base = nullptr;
    uint32_t stride = 0;
    const uint32_t vertexCount = GetVertexCount();
    MinMaxAABB box;
    bool any = false;
    if (indices != nullptr && FloatPositions(m_SharedData->m_VertexData, base, stride))
    {
        for (uint32_t i = 0; i < sub.indexCount; ++i)
        {
            if (indices[i] >= vertexCount)
                continue;
            box.Encapsulate(ReadPosition(base, stride, indices[i]));
            any = true;
        }
    }
    sub.localAABB = any ? ToAABB(box) : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

// Stores the span from the lowest to the highest index: 7, 3, 5 gives firstVertex 3 and
// vertexCount 5, with the unused vertices 4 and 6 counted in.
void Mesh::UpdateSubMeshVertexRange(uint32_t submesh)
{
    SubMesh& sub = m_SharedData->m_SubMeshes[submesh];
    const uint16_t* indices = GetSubMeshIndices(submesh);
    if (indices == nullptr || sub.indexCount == 0)
    {
        sub.firstVertex = 0;
        sub.vertexCount = 0;
        return;
    }
    const auto range = std::minmax_element(indices, indices + sub.indexCount);
    sub.firstVertex = *range.first;
    sub.vertexCount = uint32_t(*range.second) - *range.first + 1;
}

// Sums the face normals at each vertex and normalises at the end. Vertices are joined by index
// alone, so two vertices at the same position but with different indices keep separate normals and
// leave a hard edge.
void Mesh::RecalculateNormals()
{
    UnshareMeshData();
    const uint32_t count = GetVertexCount();
    if (count > 0)
    {
        // Both channels are brought into shape before either iterator is taken, because adding the
        // normals can relocate the positions.
        RecreateChannel(ShaderChannel::Position, VertexChannelFormat::Float32, 3);
        RecreateChannel(ShaderChannel::Normal, VertexChannelFormat::Float32, 3);
        const StrideIterator positions = GetChannelBegin(ShaderChannel::Position, VertexChannelFormat::Float32, 3);
        const StrideIterator normals = GetChannelBegin(ShaderChannel::Normal, VertexChannelFormat::Float32, 3);
        // Summed in a packed array (the channel is interleaved), written once at the end.
        dynamic_array<Vector3f, kMemTempAlloc> sums(count, Vector3f(0, 0, 0));
        const uint8_t* const base = positions.pointer;
        const uint32_t stride = positions.stride;
        auto addFaces = [&](const auto* tri, size_t indexCount) {
            for (size_t t = 0; t + 2 < indexCount; t += 3)
            {
                const uint32_t i0 = tri[t], i1 = tri[t + 1], i2 = tri[t + 2];
                if (i0 >= count || i1 >= count || i2 >= count)
                    continue;
                // Scalar loads: a 12-byte copy through the stack stalls store forwarding.
                const float* p0 = reinterpret_cast<const float*>(base + size_t(i0) * stride);
                const float* p1 = reinterpret_cast<const float*>(base + size_t(i1) * stride);
                const float* p2 = reinterpret_cast<const float*>(base + size_t(i2) * stride);
                const float ax = p1[0] - p0[0], ay = p1[1] - p0[1], az = p1[2] - p0[2];
                const float bx = p2[0] - p0[0], by = p2[1] - p0[1], bz = p2[2] - p0[2];
                // The cross product keeps its full length, twice the triangle's area, so larger
                // faces weigh more in the sum. Edges (1, 0, 0) and (0, 1, 0) give (0, 0, 1); a
                // triangle with no area adds zero.
                const float fx = ay * bz - az * by, fy = az * bx - ax * bz, fz = ax * by - ay * bx;
                for (uint32_t index : {i0, i1, i2})
                {
                    Vector3f& sum = sums[index];
                    sum.x += fx;
                    sum.y += fy;
                    sum.z += fz;
                }
            }
        };
        // The triangles of GetTriangles, submesh by submesh (same messages);
        // triangle lists are read in place.
        dynamic_array<uint32_t> converted;
        for (uint32_t s = 0; s < GetSubMeshCount(); ++s)
        {
            const SubMesh& sub = GetSubMesh(s);
            const uint16_t* indices = sub.topology == kPrimitiveTriangles ? GetSubMeshIndices(s) : nullptr;
            if (indices != nullptr)
            {
                addFaces(indices, sub.indexCount);
                continue;
            }
            converted.clear();
            if (AppendSubMeshTriangles(converted, s))
                addFaces(converted.data(), converted.size());
        }
        uint8_t* out = normals.pointer;
        for (uint32_t i = 0; i < count; ++i, out += normals.stride)
        {
            Vector3f n = sums[i];
            const float squared = Dot(n, n);
            // A vertex with no triangle, or whose faces cancel out, keeps the zero vector instead
            // of causing a division by zero.
            if (squared != 0.0f)
                n *= 1.0f / std::sqrt(squared);
            std::memcpy(out, &n, sizeof(n));
        }
    }
    m_StateBits |= kMeshVerticesDirty;
    SendToUsers(kOnDidModifyMesh);
}

void Mesh::GetVertices(Vector3f* out) const
{
    CopyChannelOut(ShaderChannel::Position, VertexChannelFormat::Float32, 3, out);
}

void Mesh::GetNormals(Vector3f* out) const
{
    CopyChannelOut(ShaderChannel::Normal, VertexChannelFormat::Float32, 3, out);
}

void Mesh::GetTangents(Vector4f* out) const
{
    CopyChannelOut(ShaderChannel::Tangent, VertexChannelFormat::Float32, 4, out);
}

void Mesh::GetColors32(ColorRGBA32* out) const
{
    CopyChannelOut(ShaderChannel::Color, VertexChannelFormat::UNorm8, 4, out);
}

// Byte colours go through GetColors32 and are divided by 255, so 51 becomes 0.2; a missing channel
// takes the same path and yields zeros. Other formats are converted to four floats directly and so
// are not squeezed through 8 bits.
void Mesh::GetColors(ColorRGBAf* out) const
{
    const ChannelInfo& info = m_SharedData->m_VertexData.GetChannel(int(ShaderChannel::Color));
    if (info.format == uint8_t(VertexChannelFormat::UNorm8) || !info.IsValid())
    {
        const uint32_t count = GetVertexCount();
        dynamic_array<ColorRGBA32> bytes(count);
        GetColors32(bytes.data());
        for (uint32_t i = 0; i < count; ++i)
            out[i] = ColorRGBAf(bytes[i].r / 255.0f, bytes[i].g / 255.0f, bytes[i].b / 255.0f, bytes[i].a / 255.0f);
        return;
    }
    CopyChannelOut(ShaderChannel::Color, VertexChannelFormat::Float32, 4, out);
}

// The components argument sets the width of the output, not of the stored channel, so out needs
// that many floats per vertex. An argument out of range leaves out untouched.
void Mesh::GetUVs(int uvIndex, float* out, int components) const
{
    if (uvIndex < 0 || uvIndex > 3 || components < 1 || components > 4)
        return;
    CopyChannelOut(ShaderChannel(int(ShaderChannel::TexCoord0) + uvIndex), VertexChannelFormat::Float32, components, out);
}

// Appends without clearing out, which lets GetTriangles gather the submeshes in one list. The
// submesh must be in range. Indices are not compared with the vertex count, so a caller that reads
// vertices through them has to check, as RecalculateNormals does.
bool Mesh::AppendSubMeshTriangles(dynamic_array<uint32_t>& out, uint32_t submesh) const
{
    const SubMesh& sub = m_SharedData->m_SubMeshes[submesh];
    if (sub.topology != kPrimitiveTriangles && sub.topology != kPrimitiveTriangleStrip && sub.topology != kPrimitiveQuads)
    {
        ErrorStringObject("Failed getting triangles. Submesh topology is lines or points.", GetInstanceID());
        return false;
    }
    const uint16_t* indices = GetSubMeshIndices(submesh);
    if (indices == nullptr)
        return false;
    const uint32_t count = sub.indexCount;
    if (sub.topology == kPrimitiveTriangles)
    {
        // An incomplete last triangle is dropped: 8 indices append 6.
        out.insert(out.end(), indices, indices + count - count % 3);
    }
    else if (sub.topology == kPrimitiveTriangleStrip)
    {
        AppendStripAsTriangles(indices, count, out);
    }
    else
    {
        // Each quad is split along its a-c diagonal and keeps its winding: 4, 5, 6, 7 becomes 4,
        // 5, 6 and 4, 6, 7. Indices past the last full quad are ignored, so 9 indices append 12.
        out.reserve(out.size() + count / 4 * 6);
        for (uint32_t q = 0; q + 3 < count; q += 4)
        {
            const uint32_t a = indices[q], b = indices[q + 1], c = indices[q + 2], d = indices[q + 3];
            out.insert(out.end(), {a, b, c, a, c, d});
        }
    }
    return true;
}

void Mesh::GetTriangles(dynamic_array<uint32_t>& out) const
{
    out.clear();
    for (uint32_t s = 0; s < GetSubMeshCount(); ++s)
        AppendSubMeshTriangles(out, s);
}

// Gives the indices as stored, in the submesh's own topology, so a strip or quad list is not split
// into triangles. An out-of-range submesh leaves out empty.
void Mesh::GetIndices(dynamic_array<uint32_t>& out, uint32_t submesh) const
{
    out.clear();
    if (submesh >= GetSubMeshCount())
    {
        ErrorStringObject("Failed getting indices. Submesh index is out of bounds.", GetInstanceID());
        return;
    }
    const uint16_t* indices = GetSubMeshIndices(submesh);
    if (indices != nullptr)
        out.assign(indices, indices + GetSubMesh(submesh).indexCount);
}
