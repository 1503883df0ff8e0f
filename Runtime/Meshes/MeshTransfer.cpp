// The stored mesh record (class 43, version 8) through the six back ends,
// the older layouts the type-checked read accepts, and the checks after
// every read.
#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/ConstantStringTransfer.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/CompressedMesh.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshPhysics.h"
#include "Runtime/Serialize/AlignedArrayTransfer.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Every field of the record carries meta flag 1.
constexpr FieldMetaFlags kMeshFieldFlags = 1;
constexpr FieldMetaFlags kVector3fFlags = 0x200000;
constexpr int kMeshVersion = 8;
constexpr int kSubMeshVersion = 2;
// Records up to this version keep their vertices in separate arrays.
constexpr int kLastVersionWithVertexArrays = 5;

// The two topology values a version 1 submesh can turn into.
enum : int32_t
{
    kTopologyTriangles = 0,
    kTopologyTriangleStrip = 1,
};

// Scratch storage for fields that are read, converted and dropped within one transfer.
template<class T>
using TempArray = dynamic_array<T, kMemTempAlloc>;
}

// Describes one submesh: a run of 16-bit indices that starts at a byte offset, not at an index
// number, and the vertex range and box that go with it.
template<>
struct SerializeExternal<SubMesh>
{
    static const char* GetTypeString() { return "SubMesh"; }
    template<class TransferFunction>
    static void Transfer(SubMesh& sub, TransferFunction& transfer)
    {
        transfer.SetVersion(kSubMeshVersion);
        transfer.Transfer(sub.firstByte, "firstByte");
        transfer.Transfer(sub.indexCount, "indexCount");
        transfer.Transfer(sub.topology, "topology");
        // Placed after the topology transfer so that the converted value is the one that stays.
        // The constexpr test keeps this branch out of the back ends that do not match fields by
        // name and type.
        if constexpr (TransferFunction::IsSafeReadTransfer())
        {
            // Version 1 said only whether the indices form a strip.
            if (transfer.StoredVersionEquals(1))
            {
                uint32_t isTriStrip = 0;
                transfer.Transfer(isTriStrip, "isTriStrip");
                sub.topology = isTriStrip != 0 ? kTopologyTriangleStrip : kTopologyTriangles;
            }
        }
        transfer.Transfer(sub.firstVertex, "firstVertex");
        transfer.Transfer(sub.vertexCount, "vertexCount");
        transfer.Transfer(sub.localAABB, "localAABB");
    }
};

// Four weights, then four bone indices, each stored as a field of its own. TransferSkin copies
// whole records over the struct, so this order has to stay that of the struct's members; its size
// check would not notice two swapped fields.
template<>
struct SerializeExternal<BoneInfluence>
{
    static const char* GetTypeString() { return "BoneInfluence"; }
    template<class TransferFunction>
    static void Transfer(BoneInfluence& influence, TransferFunction& transfer)
    {
        static const char* const kWeights[4] = {"weight[0]", "weight[1]", "weight[2]", "weight[3]"};
        static const char* const kBones[4] = {"boneIndex[0]", "boneIndex[1]", "boneIndex[2]", "boneIndex[3]"};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(influence.weight[i], kWeights[i]);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(influence.boneIndex[i], kBones[i]);
    }
};

// One vertex moved by one shape. The index names the mesh vertex the offsets belong to, so a shape
// needs entries just for the vertices it changes.
template<>
struct SerializeExternal<BlendShapeVertex>
{
    static const char* GetTypeString() { return "BlendShapeVertex"; }
    template<class TransferFunction>
    static void Transfer(BlendShapeVertex& vertex, TransferFunction& transfer)
    {
        transfer.Transfer(vertex.vertex, "vertex", kVector3fFlags);
        transfer.Transfer(vertex.normal, "normal", kVector3fFlags);
        transfer.Transfer(vertex.tangent, "tangent", kVector3fFlags);
        transfer.Transfer(vertex.index, "index");
    }
};

// A shape is a range in the common vertex array: firstVertex 10 with vertexCount 5 covers entries
// 10 to 14.
template<>
struct SerializeExternal<MeshBlendShape>
{
    static const char* GetTypeString() { return "MeshBlendShape"; }
    template<class TransferFunction>
    static void Transfer(MeshBlendShape& shape, TransferFunction& transfer)
    {
        transfer.Transfer(shape.firstVertex, "firstVertex");
        transfer.Transfer(shape.vertexCount, "vertexCount");
        transfer.Transfer(shape.hasNormals, "hasNormals");
        transfer.Transfer(shape.hasTangents, "hasTangents");
        // The two flags can leave the stream off its alignment, so the padding is part of each
        // stored element.
        transfer.Align();
    }
};

// A channel is a named range of frames, where frameIndex and frameCount select entries of the
// shapes array.
template<>
struct SerializeExternal<MeshBlendShapeChannel>
{
    static const char* GetTypeString() { return "MeshBlendShapeChannel"; }
    template<class TransferFunction>
    static void Transfer(MeshBlendShapeChannel& channel, TransferFunction& transfer)
    {
        TransferConstantString(transfer, channel.name, "name", kMemString);
        transfer.Transfer(channel.nameHash, "nameHash");
        transfer.Transfer(channel.frameIndex, "frameIndex");
        transfer.Transfer(channel.frameCount, "frameCount");
    }
};

// Channels point into shapes and shapes point into vertices, while fullWeights runs parallel to
// shapes with one value each. CheckLoadedData tests these links after a read.
template<>
struct SerializeExternal<BlendShapeData>
{
    static const char* GetTypeString() { return "BlendShapeData"; }
    template<class TransferFunction>
    static void Transfer(BlendShapeData& shapes, TransferFunction& transfer)
    {
        transfer.Transfer(shapes.vertices, "vertices");
        transfer.Transfer(shapes.shapes, "shapes");
        transfer.Transfer(shapes.channels, "channels");
        transfer.Transfer(shapes.fullWeights, "fullWeights");
    }
};

namespace
{
// The influences of a native read in one block: the stored record and the
// in-memory one are the same 32 bytes.
template<class TransferFunction, class Influences>
void TransferSkin(TransferFunction& transfer, Influences& influences)
{
    // Other back ends take the element-by-element path below, which gives them the field names.
    if constexpr (std::is_same_v<TransferFunction, ReadTransfer>)
    {
        static_assert(sizeof(BoneInfluence) == 32, "four weights and four bone indices");
        int32_t count = 0;
        transfer.TransferBasicData(count);
        CachedReader& reader = transfer.GetCachedReader();
        // Tested before the resize so that a damaged count cannot ask for a huge allocation. With
        // 100 bytes left, 3 records (96 bytes) fit and a count of 4 (128 bytes) is refused. The
        // negative test comes first because the cast would turn such a count into a very large
        // one.
        if (count < 0 || uint64_t(count) * sizeof(BoneInfluence) > reader.GetBytesLeft())
        {
            if (count != 0)
                reader.ReportCorruption();
            // A refused count still goes through the resize, so the array ends up empty and keeps
            // no influences from before the read.
            count = 0;
        }
        influences.resize(size_t(count));
        if (count > 0)
            transfer.ReadDirect(influences.data(), size_t(count) * sizeof(BoneInfluence));
    }
    else
        transfer.Transfer(influences, "m_Skin", kMeshFieldFlags);
}
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Mesh)

template<class TransferFunction>
void Mesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A mesh holds no references.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        transfer.SetVersion(kMeshVersion);
        // Has to run before the reference to the shared data is taken below, since a read writes
        // straight into that data, which render nodes of a frame still being drawn may hold as
        // well.
        UnshareMeshData();
        // Undoing and redoing the colour conversion leaves the bytes as they
        // are here; only the flag goes and comes back.
        const bool colorsConverted = (m_StateBits & kMeshVertexColorConversion) != 0;
        m_StateBits &= uint8_t(~kMeshVertexColorConversion);

        SharedMeshData& shared = *m_SharedData;
        transfer.Transfer(shared.m_SubMeshes, "m_SubMeshes", kMeshFieldFlags);
        transfer.Transfer(m_Shapes, "m_Shapes", kMeshFieldFlags);
        transfer.Transfer(shared.m_Bindposes, "m_BindPose", kMeshFieldFlags);
        transfer.Transfer(m_BoneNameHashes, "m_BoneNameHashes", kMeshFieldFlags);
        transfer.Transfer(m_RootBoneNameHash, "m_RootBoneNameHash", kMeshFieldFlags);
        transfer.Transfer(m_MeshCompression, "m_MeshCompression", kMeshFieldFlags);
        transfer.Transfer(m_IsReadable, "m_IsReadable", kMeshFieldFlags);
        transfer.Transfer(m_KeepVertices, "m_KeepVertices", kMeshFieldFlags);
        transfer.Transfer(m_KeepIndices, "m_KeepIndices", kMeshFieldFlags);
        transfer.Align();

        const bool swapped = transfer.ConvertEndianess();
        // Decides where the geometry travels: in the plain arrays, or in the compressed mesh with
        // the arrays stored empty. On a read the level was filled in a few lines above, so the
        // choice follows the record. A clone uses the plain arrays at every level and so skips
        // Compress and Decompress.
        const bool ownData = m_MeshCompression == 0 || (transfer.GetFlags() & CloningOption) != 0;
        if (ownData)
        {
            // A byte-swapped write stores the index pairs and vertex components
            // reversed, as a byte-swapped read expects them.
            const bool swapForWrite = TransferFunction::IsWriting() && swapped;
            // The swap is done in place on the live mesh and undone after the transfer. A return
            // added between the two would leave the mesh with its bytes reversed.
            if (swapForWrite)
            {
                SwapIndexBytes();
                shared.m_VertexData.SwapEndianness();
            }
            // The index buffer is transferred as bytes, so a back end cannot know that they form
            // 16-bit pairs; the swap has to be done here.
            TransferAlignedArray(transfer, shared.m_IndexBuffer, "m_IndexBuffer", kMeshFieldFlags);
            if (TransferFunction::IsReading() && swapped)
                SwapIndexBytes();
            TransferSkin(transfer, shared.m_BoneInfluences);
            if constexpr (TransferFunction::IsSafeReadTransfer())
            {
                // Up to version 5 the record has no m_VertexData, so the vertices are put together
                // from the separate arrays. Those arrive as typed elements, which is why the
                // explicit swap is in the other branch.
                if (transfer.StoredVersionAtMost(kLastVersionWithVertexArrays))
                    TransferVertexArraysOfOlderLayout(transfer);
                else
                {
                    transfer.Transfer(shared.m_VertexData, "m_VertexData", kMeshFieldFlags);
                    if (swapped)
                        shared.m_VertexData.SwapEndianness();
                }
            }
            else
            {
                transfer.Transfer(shared.m_VertexData, "m_VertexData", kMeshFieldFlags);
                if (TransferFunction::IsReading() && swapped)
                    shared.m_VertexData.SwapEndianness();
            }
            transfer.Align();
            if (swapForWrite)
            {
                SwapIndexBytes();
                shared.m_VertexData.SwapEndianness();
            }
        }
        else
        {
            dynamic_array<uint8_t, kMemVertexData> indexBuffer;
            dynamic_array<BoneInfluence, kMemGeometry> skin;
            VertexData vertexData;
            TransferAlignedArray(transfer, indexBuffer, "m_IndexBuffer", kMeshFieldFlags);
            TransferSkin(transfer, skin);
            transfer.Transfer(vertexData, "m_VertexData", kMeshFieldFlags);
            transfer.Align();
        }

        transfer.Align();
        // Transferred at every level to keep the layout fixed; it is left empty by a write that
        // stored the plain arrays.
        CompressedMesh compressed;
        if constexpr (TransferFunction::IsWriting())
        {
            // Levels above the table's last row compress as the last row.
            if (!ownData)
                compressed.Compress(*this, kMeshCompressionBits[std::min<int>(m_MeshCompression, kMaxMeshCompression)]);
        }
        // The type-checked read may meet a record without this field. Decompress is then skipped,
        // as there is nothing to unpack. The other back ends take the field as present.
        bool compressedFound = true;
        if constexpr (TransferFunction::IsSafeReadTransfer())
        {
            transfer.Transfer(compressed, "m_CompressedMesh", kMeshFieldFlags);
            compressedFound = transfer.DidReadLastField();
        }
        else
            transfer.Transfer(compressed, "m_CompressedMesh", kMeshFieldFlags);
        // Stays false unless Decompress reports that the indices lie within the vertex count;
        // CheckLoadedData then has to scan them itself.
        bool indicesInRange = false;
        if constexpr (TransferFunction::IsReading())
        {
            if (!ownData && compressedFound)
                indicesInRange = compressed.Decompress(*this);
        }
        // Comes after Compress and Decompress, so both run with the flag clear. No path returns
        // between the clearing and this point.
        if (colorsConverted)
            m_StateBits |= kMeshVertexColorConversion;

        transfer.Transfer(m_LocalAABB, "m_LocalAABB", kMeshFieldFlags);
        transfer.Transfer(m_MeshUsageFlags, "m_MeshUsageFlags", kMeshFieldFlags);

        // Baked collision meshes are only read; a write stores them empty.
        TempArray<uint8_t> bakedConvex;
        TempArray<uint8_t> bakedTriangles;
        TransferAlignedArray(transfer, bakedConvex, "m_BakedConvexCollisionMesh", kMeshFieldFlags);
        TransferAlignedArray(transfer, bakedTriangles, "m_BakedTriangleCollisionMesh", kMeshFieldFlags);
        if constexpr (TransferFunction::IsReading())
        {
            LoadBakedCollisionMeshes(bakedConvex, bakedTriangles);
            // Last of the steps, because it compares arrays with each other and needs the
            // submeshes, vertices, influences and shapes in their final state, whichever path
            // filled them.
            CheckLoadedData(indicesInRange);
        }
    }
}

// Reads six separate arrays, gives the mesh a channel for each one that is not empty, and copies
// the values into the vertex streams.
template<class TransferFunction>
void Mesh::TransferVertexArraysOfOlderLayout(TransferFunction& transfer)
{
    TempArray<Vector3f> positions;
    TempArray<Vector2f> uv0;
    TempArray<Vector2f> uv1;
    TempArray<Vector4f> tangents;
    TempArray<Vector3f> normals;
    TempArray<ColorRGBA32> colors;
    transfer.Transfer(positions, "m_Vertices", kMeshFieldFlags);
    transfer.Transfer(uv0, "m_UV", kMeshFieldFlags);
    transfer.Transfer(uv1, "m_UV1", kMeshFieldFlags);
    transfer.Transfer(tangents, "m_Tangents", kMeshFieldFlags);
    transfer.Transfer(normals, "m_Normals", kMeshFieldFlags);
    transfer.Transfer(colors, "m_Colors", kMeshFieldFlags);

    // The positions alone set the vertex count. Without them n is 0 and the other arrays are read
    // but not copied.
    const uint32_t n = uint32_t(positions.size());
    ShaderChannelMask mask = 0;
    mask |= positions.empty() ? 0 : ChannelBit(ShaderChannel::Position);
    mask |= uv0.empty() ? 0 : ChannelBit(ShaderChannel::TexCoord0);
    mask |= uv1.empty() ? 0 : ChannelBit(ShaderChannel::TexCoord1);
    mask |= tangents.empty() ? 0 : ChannelBit(ShaderChannel::Tangent);
    mask |= normals.empty() ? 0 : ChannelBit(ShaderChannel::Normal);
    mask |= colors.empty() ? 0 : ChannelBit(ShaderChannel::Color);
    // A mesh that already has this count and these channels keeps its storage and is just
    // overwritten.
    if (GetVertexCount() != n || GetChannelMask() != mask)
    {
        ShaderChannelMask streams[kMaxVertexStreams];
        GetStreamsLayout(streams);
        ResizeVertices(n, mask, 0, kDefaultVertexChannelFormats, streams);
    }

    // The source is packed and advances by size, the destination is interleaved and advances by
    // its stride. The size passed in has to match the format and dimension, such as 12 bytes for
    // three floats.
    auto copyIn = [&](ShaderChannel channel, VertexChannelFormat format, int dimension, const void* values, size_t count, size_t size) {
        StrideIterator it = GetChannelBegin(channel, format, dimension);
        if (it.pointer == nullptr)
            return;
        // Arrays may differ in length: with 100 positions and 80 texture coordinates, 80 are
        // copied; with 120, the last 20 are ignored.
        const size_t copied = std::min<size_t>(n, count);
        for (size_t i = 0; i < copied; ++i)
            std::memcpy(it.pointer + size_t(it.stride) * i, static_cast<const uint8_t*>(values) + size * i, size);
    };
    copyIn(ShaderChannel::Position, VertexChannelFormat::Float32, 3, positions.data(), positions.size(), sizeof(Vector3f));
    copyIn(ShaderChannel::Normal, VertexChannelFormat::Float32, 3, normals.data(), normals.size(), sizeof(Vector3f));
    copyIn(ShaderChannel::TexCoord0, VertexChannelFormat::Float32, 2, uv0.data(), uv0.size(), sizeof(Vector2f));
    copyIn(ShaderChannel::TexCoord1, VertexChannelFormat::Float32, 2, uv1.data(), uv1.size(), sizeof(Vector2f));
    copyIn(ShaderChannel::Tangent, VertexChannelFormat::Float32, 4, tangents.data(), tangents.size(), sizeof(Vector4f));
    copyIn(ShaderChannel::Color, VertexChannelFormat::UNorm8, 4, colors.data(), colors.size(), sizeof(ColorRGBA32));
}

// Turns baked bytes into physics meshes. An empty array leaves the collision mesh already held
// untouched, and without a physics service nothing changes.
void Mesh::LoadBakedCollisionMeshes(const dynamic_array<uint8_t, kMemTempAlloc>& convex, const dynamic_array<uint8_t, kMemTempAlloc>& triangle)
{
    IMeshPhysics* physics = GetMeshPhysics();
    if (physics == nullptr)
        return;
    if (!convex.empty())
    {
        // The setter below replaces the pointer, so the old mesh is released first, through the
        // call for its own kind.
        if (void* old = m_CollisionData.PeekConvex())
            physics->ReleaseConvexMesh(old);
        m_CollisionData.SetConvex(physics->CreateMeshFromBakedData(true, convex.data(), convex.size()));
    }
    if (!triangle.empty())
    {
        if (void* old = m_CollisionData.PeekTriangle())
            physics->ReleaseTriangleMesh(old);
        m_CollisionData.SetTriangle(physics->CreateMeshFromBakedData(false, triangle.data(), triangle.size()));
    }
}

// Repairs instead of refusing the mesh: a part that points outside its data is emptied, and one
// error message lists all repairs. Code that later indexes by these values relies on this having
// run.
void Mesh::CheckLoadedData(bool indicesInRange)
{
    SharedMeshData& shared = *m_SharedData;
    const uint32_t vertexCount = GetVertexCount();
    const size_t indexBytes = shared.m_IndexBuffer.size();
    core_string problems;

    uint32_t emptied = 0;
    for (SubMesh& sub : shared.m_SubMeshes)
    {
        // Indices take two bytes, so the offset has to be even. The end is computed in 64 bits so
        // that large stored values cannot wrap: offset 90 with 6 indices ends at 102 and fails in
        // a buffer of 100 bytes. A submesh without indices passes with any offset.
        bool bad = sub.indexCount != 0 && ((sub.firstByte & 1u) != 0 || uint64_t(sub.firstByte) + 2ull * sub.indexCount > indexBytes);
        // Runs after the range test, since the scan reads the buffer through the stored offset and
        // count.
        if (!bad && sub.indexCount != 0 && !indicesInRange)
        {
            const uint16_t* indices = reinterpret_cast<const uint16_t*>(shared.m_IndexBuffer.data() + sub.firstByte);
            bad = MaxIndexValue(indices, sub.indexCount) >= vertexCount;
        }
        if (bad)
        {
            // The submesh stays in the list with nothing to draw, so the numbers of those after it
            // do not shift.
            sub.indexCount = 0;
            sub.firstVertex = 0;
            sub.vertexCount = 0;
            ++emptied;
        }
    }
    if (emptied != 0)
        problems += FormatString(" %u submesh(es) with indices outside the data were emptied;", emptied);

    // Influences are matched to vertices by position in the array, so the counts have to be equal;
    // having none at all is allowed.
    if (!shared.m_BoneInfluences.empty() && shared.m_BoneInfluences.size() != vertexCount)
    {
        problems += FormatString(" %u bone influences for %u vertices were cleared;", uint32_t(shared.m_BoneInfluences.size()), vertexCount);
        shared.m_BoneInfluences.clear();
    }

    const BlendShapeData& shapes = m_Shapes;
    // One bad link clears all shapes, because channels, shapes and vertices refer to each other by
    // index and removing a single entry would shift the rest.
    bool badShapes = false;
    for (const BlendShapeVertex& vertex : shapes.vertices)
        badShapes = badShapes || vertex.index >= vertexCount;
    for (const MeshBlendShape& shape : shapes.shapes)
        badShapes = badShapes || uint64_t(shape.firstVertex) + shape.vertexCount > shapes.vertices.size();
    // The signs are tested first, and the sum is 64-bit, so two large values cannot wrap to a
    // small end. Frames 3 and 4 need at least 5 shapes.
    for (const MeshBlendShapeChannel& channel : shapes.channels)
        badShapes = badShapes || channel.frameIndex < 0 || channel.frameCount < 0 ||
                    int64_t(channel.frameIndex) + channel.frameCount > int64_t(shapes.shapes.size());
    badShapes = badShapes || shapes.fullWeights.size() != shapes.shapes.size();
    if (badShapes)
    {
        problems += " blend shapes pointing outside their data were cleared;";
        m_Shapes.Clear();
    }

    if (!problems.empty())
    {
        // Each part of the text ends in a semicolon; this drops the last one.
        problems.pop_back();
        ErrorStringObjectFormat(GetInstanceID(), "Mesh '%s' has damaged data:%s", GetName(), problems.c_str());
    }
}
