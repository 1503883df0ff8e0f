/*
 * Checks the stored form of a mesh: its layout, its type tree, and what the native, byte-swapped
 * and type-checked readers make of it. Most tests build a mesh with Strand, turn it into bytes
 * with Write and load them with Read; older layouts go through the Stored structs and
 * SafeReadStored. Damaged, truncated and oversized records are read too, and the checks look at
 * the logged errors and at what the mesh still holds. Meshes from Make belong to the fixture,
 * which deletes them in TearDown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Meshes/CompressedMesh.h"
#include "Runtime/Meshes/MeshPhysics.h"
#include "Runtime/Meshes/Tests/MeshTestSupport.h"
#include "Runtime/Meshes/Tests/StoredVertexData.h"
#include "Runtime/Serialize/AlignedArrayTransfer.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/SerializedFile/SerializedFile.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// Records the baked blobs handed over and answers fake handles.
class BakedDataPhysics : public IMeshPhysics
{
public:
    void* CreateCollisionMesh(Mesh&, bool, const Matrix4x4f&, int) override { return nullptr; }
    // Logs the kind, the length and the first byte, so bytes {5, 6} for a triangle mesh become
    // "triangle 2 5". Reading b[0] needs at least one byte, so an empty blob must not be passed
    // here.
    void* CreateMeshFromBakedData(bool convex, const void* bytes, size_t byteCount) override
    {
        const uint8_t* b = static_cast<const uint8_t*>(bytes);
        calls.push_back(std::string(convex ? "convex " : "triangle ") + std::to_string(byteCount) + " " + std::to_string(b[0]));
        // The handles only need to be non-null and different for the two kinds; they point at
        // nothing and must not be dereferenced.
        return reinterpret_cast<void*>(uintptr_t(convex ? 0x100 : 0x200));
    }
    void ReleaseTriangleMesh(void*) override { calls.push_back("release triangle"); }
    void ReleaseConvexMesh(void*) override { calls.push_back("release convex"); }
    std::vector<std::string> calls;
};

// A submesh as older records store it: version 1 has "isTriStrip".
template<int Version>
struct StoredSubMesh
{
    // Matches the type name that the mesh's own tree gives to the elements of m_SubMeshes.
    static const char* GetTypeString() { return "SubMesh"; }
    uint32_t firstByte = 0;
    uint32_t indexCount = 0;
    int32_t topology = 0;
    uint32_t isTriStrip = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(Version);
        TRANSFER(firstByte);
        TRANSFER(indexCount);
        // A version 1 record has no topology field at all, so the reader must work it out from
        // isTriStrip. Version 2 stores both.
        if (Version >= 2)
            TRANSFER(topology);
        TRANSFER(isTriStrip);
        TRANSFER(firstVertex);
        TRANSFER(vertexCount);
    }
};

// A mesh record of an older or damaged layout: the fields named here, in
// their stored shapes; the type-checked reader finds them by name.
template<int SubMeshVersion>
struct StoredMesh
{
    static const char* GetTypeString() { return "Mesh"; }
    // Defaults to the layout with separate vertex arrays; tests of the current layout set 8.
    int version = 5;
    core_string m_Name = "old";
    dynamic_array<StoredSubMesh<SubMeshVersion>> m_SubMeshes;
    uint8_t m_MeshCompression = 0;
    dynamic_array<uint8_t> m_IndexBuffer;
    dynamic_array<Vector3f> m_Vertices;
    dynamic_array<Vector2f> m_UV;
    dynamic_array<Vector3f> m_Normals;
    dynamic_array<ColorRGBA32> m_Colors;
    // While false, the record has no m_VertexData field, which differs from storing an empty one.
    bool withVertexData = false;
    StoredVertexData m_VertexData;

    // Used both to build the type tree and to write the bytes. The fields depend on version and
    // withVertexData, so tree and bytes must come from the same settings.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        TRANSFER(m_Name);
        TRANSFER(m_SubMeshes);
        TRANSFER(m_MeshCompression);
        // The single compression byte leaves the stream unaligned, so it is padded before the
        // index buffer's count.
        transfer.Align();
        TransferAlignedArray(transfer, m_IndexBuffer, "m_IndexBuffer");
        TRANSFER(m_Vertices);
        TRANSFER(m_UV);
        TRANSFER(m_Normals);
        TRANSFER(m_Colors);
        if (withVertexData)
            TRANSFER(m_VertexData);
    }
};

class MeshTransferTest : public MeshTest
{
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        // The type-checked reader needs these to turn stored types into the current ones; TearDown
        // clears them again.
        RegisterAllConversions();
    }
    void TearDown() override
    {
        // A test may have installed a physics object that was local to its body and is gone by
        // now, so it is detached before the meshes are deleted.
        SetMeshPhysics(nullptr);
        // Deleted while the object model still exists, since the base TearDown takes it down.
        for (Mesh* mesh : m_Meshes)
            DeleteObject(mesh);
        ClearConversions();
        MeshTest::TearDown();
    }
    Mesh* Make()
    {
        m_Meshes.push_back(NewMesh());
        return m_Meshes.back();
    }
    // A mesh with content in the main fields: 8 vertices, 18 indices, 8 bone influences and some
    // blend shapes. The damage tests rely on these counts. The compression level affects how it is
    // written, not the data in memory.
    Mesh* Strand(uint8_t compression)
    {
        Mesh* mesh = Make();
        BuildStrandMesh(*mesh, 3);
        mesh->SetName("Strand");
        SetCompression(*mesh, compression);
        return mesh;
    }
    // The record as the write back end stores it.
    static std::vector<uint8_t> Write(Mesh& mesh, TransferOptions options = kNoTransferOptions)
    {
        // The bytes are taken only after End, when the transfer has finished with the cache.
        TestWriteCache cache(256);
        WriteTransfer transfer(options);
        transfer.Begin(cache);
        mesh.TransferWrite(transfer);
        transfer.End();
        return cache.Bytes();
    }
    // Reads with the native, swapped or type-checked reader (the last
    // against the class's own tree).
    enum Reader
    {
        kNative,
        kSwapped,
        kTypeChecked,
    };
    // The options must match those the bytes were written with. The swapped reader is a class of
    // its own and is called without the byte-order option, while the type-checked reader handles
    // both orders and has to be told through SwappedByteOrderOption.
    Mesh* Read(const std::vector<uint8_t>& bytes, Reader reader, TransferOptions options = kNoTransferOptions)
    {
        Mesh* mesh = Make();
        MemoryCacherReadContiguous cache(bytes.data(), int32_t(bytes.size()), 64);
        if (reader == kNative)
        {
            ReadTransfer transfer(options);
            transfer.Begin(cache, 0, bytes.size());
            mesh->TransferRead(transfer);
            transfer.End();
        }
        else if (reader == kSwapped)
        {
            ReadSwappedTransfer transfer(options);
            transfer.Begin(cache, 0, bytes.size());
            mesh->TransferReadSwapped(transfer);
            transfer.End();
        }
        else
        {
            TypeTree tree;
            // The tree comes from the class as it is now, so the stored and current layouts agree
            // and no field needs converting. SafeReadStored covers trees that differ.
            GenerateTypeTree(*mesh, int32_t(sizeof(Mesh)), tree, kNoTransferOptions);
            SafeReadTransfer transfer(options);
            transfer.Begin(cache, tree, 0, bytes.size());
            mesh->TransferSafeRead(transfer);
            transfer.End();
        }
        return mesh;
    }
    template<class Stored>
    Mesh* SafeReadStored(Stored& stored, TransferOptions options = kNoTransferOptions)
    {
        TypeTree tree;
        // The tree is named after the mesh, so the reader matches the old record with the current
        // class and looks its fields up by name.
        BuildTypeTree(stored, tree, "Mesh");
        const std::vector<uint8_t> bytes = WriteFields(stored, options);
        Mesh* mesh = Make();
        SafeReadFields(bytes, tree, *mesh, "Mesh", options);
        return mesh;
    }

    static void SetCompression(Mesh& mesh, uint8_t level) { mesh.SetMeshCompression(level); }

    // Copies the whole block, so two meshes compare equal only if their channel layout matches as
    // well as their values.
    static std::vector<uint8_t> VertexBytes(const Mesh& mesh)
    {
        const VertexData& data = mesh.GetVertexData();
        return std::vector<uint8_t>(data.GetDataPtr(), data.GetDataPtr() + data.GetDataSize());
    }
    // Same length and bytes; empty arrays may have no storage at all.
    template<class Array>
    static bool SameBytes(const Array& a, const Array& b)
    {
        // memcmp must not be given a null pointer even for zero bytes, so empty arrays are settled
        // before it. The sizes are compared first, which keeps the read of b inside its data.
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
    }
    // Everything the record carries, compared exactly.
    static void ExpectSameMesh(const Mesh& a, const Mesh& b)
    {
        EXPECT_STREQ(a.GetName(), b.GetName());
        EXPECT_EQ(a.GetVertexCount(), b.GetVertexCount());
        EXPECT_EQ(a.GetChannelMask(), b.GetChannelMask());
        EXPECT_EQ(VertexBytes(a), VertexBytes(b));
        EXPECT_EQ(a.GetSharedData().m_IndexBuffer, b.GetSharedData().m_IndexBuffer);
        // A failed ASSERT leaves this helper only, and the calling test goes on. Here it keeps the
        // loop from indexing submeshes that b does not have.
        ASSERT_EQ(a.GetSubMeshCount(), b.GetSubMeshCount());
        for (uint32_t i = 0; i < a.GetSubMeshCount(); ++i)
        {
            EXPECT_EQ(a.GetSubMesh(i).topology, b.GetSubMesh(i).topology);
            EXPECT_EQ(a.GetSubMesh(i).indexCount, b.GetSubMesh(i).indexCount);
            EXPECT_EQ(a.GetSubMesh(i).vertexCount, b.GetSubMesh(i).vertexCount);
        }
        EXPECT_TRUE(SameBytes(a.GetBindposes(), b.GetBindposes()));
        EXPECT_TRUE(SameBytes(a.GetBoneWeights(), b.GetBoneWeights()));
        EXPECT_EQ(a.GetBlendShapeData().vertices.size(), b.GetBlendShapeData().vertices.size());
        ASSERT_EQ(a.GetBlendShapeData().channels.size(), b.GetBlendShapeData().channels.size());
        // Guards the access to channel 0; the sizes were found equal just above, so testing one
        // side is enough.
        if (!a.GetBlendShapeData().channels.empty())
        {
            EXPECT_STREQ(a.GetBlendShapeData().channels[0].name.c_str(), b.GetBlendShapeData().channels[0].name.c_str());
        }
        EXPECT_EQ(a.GetBounds().m_Center, b.GetBounds().m_Center);
        EXPECT_EQ(a.GetBounds().m_Extent, b.GetBounds().m_Extent);
    }

    // Meshes handed out by Make. TearDown deletes them, so a test must not destroy them itself.
    std::vector<Mesh*> m_Meshes;
};

// Reads a 32-bit value in the machine's byte order from any offset; the copy avoids an unaligned
// access. The caller makes sure that four bytes are left at that offset.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t w = 0;
    std::memcpy(&w, &bytes[at], 4);
    return w;
}
}

// The empty mesh: 48 bytes to the skin, its vertex data and one fill, the
// 164-byte empty CompressedMesh, bounds, usage flags and two empty blobs.
TEST_F(MeshTransferTest, EmptyMeshLayout)
{
    Mesh* mesh = Make();
    // A new mesh starts with one submesh, which would add its own bytes to the record.
    mesh->GetWritableSharedData().m_SubMeshes.clear();
    const std::vector<uint8_t> bytes = Write(*mesh);
    VertexData emptyVertices;
    // Written on its own to learn its size, so the sums below hold whatever an empty VertexData
    // takes.
    const size_t vertexDataSize = WriteBytes(emptyVertices).size();
    // Bounds are two vectors of three floats, 24 bytes, and each empty blob is a 4-byte count, 8
    // in all. Stopping on a wrong size keeps the byte loops inside the data.
    ASSERT_EQ(48u + vertexDataSize + 164u + 24u + 4u + 8u, bytes.size());
    EXPECT_EQ(1u, bytes[37]); // m_IsReadable
    for (size_t i = 0; i < 48; ++i)
    {
        if (i != 37)
        {
            EXPECT_EQ(0u, bytes[i]) << i;
        }
    }
    // Starts after the vertex data, whose bytes are not compared with zero. The rest is counts,
    // zero bounds and flags, so one nonzero byte means that a field moved or gained a default.
    for (size_t i = 48 + vertexDataSize; i < bytes.size(); ++i)
        EXPECT_EQ(0u, bytes[i]) << i;
}

// Nodes of the class's tree against the stored layout's flags and versions.
TEST_F(MeshTransferTest, TypeTreeCarriesTheStoredFlagsAndVersions)
{
    Mesh* mesh = Make();
    TypeTree tree;
    // Takes its nodes from the class itself, so a changed field or flag shows up here before it
    // changes stored files.
    GenerateTypeTree(*mesh, int32_t(sizeof(Mesh)), tree, kNoTransferOptions);
    EXPECT_EQ(8, tree.NodeAt(0).m_Version);
    // Flags are given as the bits that must be set and the bits that must be clear; bits in
    // neither mask are not checked. A version of -1 means that the version is not compared.
    struct Node
    {
        const char* path;
        const char* type;
        uint32_t set;
        uint32_t clear;
        int version;
    } nodes[] = {
        {"m_Name.Array", "Array", 0x4001, 0, -1},
        {"m_SubMeshes", "vector", 0x1, 0x8000, -1},
        {"m_SubMeshes.Array.data", "SubMesh", 0x1, 0x8000, 2},
        {"m_SubMeshes.Array.data.localAABB.m_Center", "Vector3f", 0x200001, 0, -1},
        {"m_Shapes", "BlendShapeData", 0x8001, 0, -1},
        {"m_Shapes.shapes.Array.data.hasTangents", "bool", 0x4001, 0, -1},
        {"m_Shapes.vertices.Array.data.vertex", "Vector3f", 0x200001, 0, -1},
        {"m_Shapes.channels.Array.data.name.Array", "Array", 0x4001, 0, -1},
        {"m_BindPose.Array.data.e31", "float", 0x1, 0, -1},
        {"m_KeepIndices", "bool", 0x4001, 0, -1},
        {"m_KeepVertices", "bool", 0x1, 0x4000, -1},
        {"m_IndexBuffer", "vector", 0x8001, 0x4000, -1},
        {"m_IndexBuffer.Array", "Array", 0x4001, 0, -1},
        {"m_Skin.Array.data.boneIndex[3]", "int", 0x1, 0, -1},
        {"m_VertexData", "VertexData", 0x4001, 0, -1},
        {"m_CompressedMesh", "CompressedMesh", 0x8001, 0, -1},
        {"m_CompressedMesh.m_Vertices", "PackedBitVector", 0x8001, 0, -1},
        {"m_CompressedMesh.m_Vertices.m_Data", "vector", 0x8001, 0x4000, -1},
        {"m_CompressedMesh.m_Vertices.m_Data.Array", "Array", 0x4001, 0, -1},
        {"m_CompressedMesh.m_Vertices.m_BitSize", "UInt8", 0x4001, 0, -1},
        {"m_CompressedMesh.m_Vertices.m_Range", "float", 0x1, 0, -1},
        {"m_CompressedMesh.m_UVInfo", "unsigned int", 0x1, 0x4000, -1},
        {"m_LocalAABB.m_Extent", "Vector3f", 0x200001, 0, -1},
        {"m_MeshUsageFlags", "int", 0x1, 0, -1},
        {"m_BakedTriangleCollisionMesh.Array", "Array", 0x4001, 0, -1},
    };
    for (const Node& n : nodes)
    {
        SCOPED_TRACE(n.path);
        const int node = tree.FindChildByPath(0, n.path);
        // A path that is not found would give an index that is no node, so the test stops before
        // using it.
        ASSERT_NE(TypeTree::kNone, node);
        EXPECT_STREQ(n.type, tree.TypeName(node));
        // Masking first lets other flags be present: a node with 0x4001 passes a set of 0x1, but
        // fails if clear holds 0x4000.
        EXPECT_EQ(n.set, tree.NodeAt(node).m_MetaFlag & n.set);
        EXPECT_EQ(0u, tree.NodeAt(node).m_MetaFlag & n.clear);
        if (n.version >= 0)
        {
            EXPECT_EQ(n.version, tree.NodeAt(node).m_Version);
        }
    }
    // The integer form has no range or start.
    EXPECT_EQ(TypeTree::kNone, tree.FindChildByPath(0, "m_CompressedMesh.m_Weights.m_Range"));
    // FindChildByPath answers kNone for a missing node, so this pins the absence of a field, which
    // the table above cannot express.
    EXPECT_EQ(TypeTree::kNone, tree.FindChildByPath(0, "m_CompressedMesh.m_NormalSigns.m_Start"));
    EXPECT_EQ(1, tree.NodeAt(tree.FindChildByPath(0, "m_SubMeshes.Array.data.indexCount")).m_ByteSize / 4);
}

// Every reader in either byte order gives back what was written; the
// compressed level within its quantisation, a clone exactly.
TEST_F(MeshTransferTest, RoundTripsThroughEveryReader)
{
    for (uint8_t level : {uint8_t(0), uint8_t(1)})
    {
        Mesh* source = Strand(level);
        for (bool swapped : {false, true})
        {
            const std::vector<uint8_t> bytes = Write(*source, swapped ? SwappedByteOrderOption : 0u);
            // A swapped stream goes to the swapped reader and a native one to the native reader,
            // while the type-checked reader gets both. That makes four reads per level.
            for (Reader reader : {swapped ? kSwapped : kNative, kTypeChecked})
            {
                SCOPED_TRACE(std::to_string(level) + (swapped ? " swapped" : " native") + " reader " + std::to_string(reader));
                SerializeLogCapture log;
                Mesh* back = Read(bytes, reader, swapped && reader == kTypeChecked ? SwappedByteOrderOption : 0u);
                // A silent read matters as much as equal values, since a repair made during the
                // read would be logged.
                EXPECT_TRUE(log.Messages().empty()) << (log.Messages().empty() ? "" : log.Messages()[0]);
                if (level == 0)
                    ExpectSameMesh(*source, *back);
                else
                {
                    // The counts must agree before the vertices are compared, because the loop
                    // indexes both arrays with the size of the first.
                    ASSERT_EQ(source->GetVertexCount(), back->GetVertexCount());
                    std::vector<Vector3f> a(source->GetVertexCount()), b(back->GetVertexCount());
                    source->GetVertices(a.data());
                    back->GetVertices(b.data());
                    // Measures the length of the difference vector, so the tolerance covers all
                    // three axes together.
                    for (size_t i = 0; i < a.size(); ++i)
                        EXPECT_NEAR(0.0f, Magnitude(a[i] - b[i]), 1e-5f);
                    // Indices are whole numbers, so compression must return them unchanged, unlike
                    // the positions.
                    EXPECT_EQ(source->GetSharedData().m_IndexBuffer, back->GetSharedData().m_IndexBuffer);
                    EXPECT_EQ(source->GetBoneWeights().size(), back->GetBoneWeights().size());
                    EXPECT_EQ(source->GetBlendShapeData().vertices.size(), back->GetBlendShapeData().vertices.size());
                }
            }
        }
        // Cloning copies fields 11-13 as they are, at any level.
        const std::vector<uint8_t> cloneBytes = Write(*source, CloningOption);
        // The option is given to both sides: the write stores the data uncompressed and the read
        // must expect it there, even when the mesh has a compression level.
        ExpectSameMesh(*source, *Read(cloneBytes, kNative, CloningOption));
    }
}

// A compressed read takes its data only from field 14; the cloning write
// fills 11-13 and stores 14 empty, so a plain read of it finds no vertices.
TEST_F(MeshTransferTest, CompressedReadIgnoresTheOwnDataFields)
{
    Mesh* source = Strand(1);
    const std::vector<uint8_t> plain = Write(*source);
    const std::vector<uint8_t> cloned = Write(*source, CloningOption);
    // The cloned record carries the vertex and index data itself, which outweighs the packed form
    // at this size; this confirms that the two writes really differ.
    EXPECT_GT(cloned.size(), plain.size());
    {
        // The submesh and blend shapes then point past the empty data.
        SerializeLogCapture log;
        // Read without the cloning option, the level of 1 sends the reader to the compressed
        // field, which the cloning write left empty.
        Mesh* back = Read(cloned, kNative);
        EXPECT_EQ(0u, back->GetVertexCount());
        EXPECT_EQ(0u, back->GetIndexCount());
        EXPECT_EQ(1u, log.Count("Mesh 'Strand' has damaged data"));
    }

    // Levels above the table compress as level 3.
    SetCompression(*source, 7);
    // The source is the same for both writes and only the level differs. Equal bytes after
    // decoding therefore mean that level 7 was packed with the settings of level 3.
    Mesh* high = Read(Write(*source), kNative);
    SetCompression(*source, 3);
    Mesh* three = Read(Write(*source), kNative);
    EXPECT_EQ(VertexBytes(*three), VertexBytes(*high));
}

// In a byte-swapped stream the index pairs come reversed and are exchanged after the read.
TEST_F(MeshTransferTest, SwappedIndexBytesAndPackedBits)
{
    Mesh* source = Make();
    // More than 256 vertices are needed, so that some indices have a nonzero high byte and a
    // missing swap shows.
    const std::vector<Vector3f> positions = RowOfVertices(300);
    source->SetVertices(positions.data(), 300);
    const uint16_t indices[] = {258, 0, 299};
    source->SetSubMeshCount(1, false);
    ASSERT_TRUE(source->SetIndices(indices, 3, 0, 0, true));
    const std::vector<uint8_t> bytes = Write(*source, SwappedByteOrderOption);
    // Field 11: count 6 (reversed) then 01 02 for 258.
    const uint8_t expected[] = {0, 0, 0, 6, 0x01, 0x02, 0, 0, 0x01, 0x2B};
    // The search accepts the sequence at any offset, so the test does not depend on the size of
    // the fields before it.
    EXPECT_NE(bytes.end(), std::search(bytes.begin(), bytes.end(), std::begin(expected), std::end(expected)));
    Mesh* back = Read(bytes, kSwapped);
    ASSERT_EQ(3u, back->GetIndexCount());
    // 258 is 0x0102. If the pairs were not exchanged after the read, this would be 0x0201, or 513,
    // which is not below 300.
    EXPECT_EQ(258, back->GetSharedData().GetIndices()[0]);
    ExpectSameMesh(*source, *back);

    // Packed bits are stored as they are in both byte orders.
    SetCompression(*source, 1);
    const std::vector<uint8_t> native = Write(*source);
    const std::vector<uint8_t> swapped = Write(*source, SwappedByteOrderOption);
    CompressedMesh compressed;
    // Compresses the same mesh with the settings of level 1, to get the packed bytes that the
    // record should contain.
    compressed.Compress(*source, kMeshCompressionBits[1]);
    const std::vector<uint8_t> packed(compressed.m_Vertices.m_Data.begin(), compressed.m_Vertices.m_Data.end());
    // A short run could turn up in the record by chance, so the match has to be longer than 16
    // bytes.
    ASSERT_GT(packed.size(), 16u);
    EXPECT_NE(native.end(), std::search(native.begin(), native.end(), packed.begin(), packed.end()));
    // The identical run is found in the swapped record too: packed data is a byte array, so
    // swapping must leave it alone.
    EXPECT_NE(swapped.end(), std::search(swapped.begin(), swapped.end(), packed.begin(), packed.end()));
}

// Baked blobs go to the physics module on read and are written empty.
TEST_F(MeshTransferTest, BakedCollisionBlobsAreHandedOverAndWrittenEmpty)
{
    BakedDataPhysics physics;
    SetMeshPhysics(&physics);
    Mesh* source = Strand(0);
    std::vector<uint8_t> bytes = Write(*source);
    // An empty convex blob, then a 2-byte triangle blob.
    bytes.resize(bytes.size() - 8);
    // Count 0 for the convex blob, then count 2, the bytes 5 and 6, and two bytes of padding to
    // reach a multiple of four.
    bytes.insert(bytes.end(), {0, 0, 0, 0, 2, 0, 0, 0, 5, 6, 0, 0});
    Mesh* back = Read(bytes, kNative);
    // One call only: the empty convex blob is not handed over, and the triangle blob arrives with
    // length 2 and first byte 5.
    EXPECT_EQ((std::vector<std::string>{"triangle 2 5"}), physics.calls);
    EXPECT_EQ(nullptr, back->GetCollisionData().PeekConvex());
    EXPECT_NE(nullptr, back->GetCollisionData().PeekTriangle());

    std::vector<uint8_t> convex = Write(*source);
    convex.resize(convex.size() - 8);
    // The other way round: three convex bytes, one byte of padding, then an empty triangle blob.
    convex.insert(convex.end(), {3, 0, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0});
    // Removes the triangle entry, so the next comparison sees only the calls of the second read.
    physics.calls.clear();
    Read(convex, kNative);
    EXPECT_EQ((std::vector<std::string>{"convex 3 7"}), physics.calls);

    // This mesh holds a triangle handle, yet the last 8 bytes of its record must still be two zero
    // counts.
    const std::vector<uint8_t> again = Write(*back);
    ASSERT_GE(again.size(), 8u);
    EXPECT_EQ(0u, Word(again, again.size() - 8));
    EXPECT_EQ(0u, Word(again, again.size() - 4));
    // The made-up handle is taken off the mesh while physics, a local of this test, still exists.
    back->GetCollisionData().SetTriangle(nullptr);
}

TEST_F(MeshTransferTest, BindPoseStreamIsRowByRow)
{
    std::vector<uint8_t> bytes;
    // Gives sixteen different values, so a transposed or shifted matrix cannot pass.
    for (int k = 1; k <= 16; ++k)
    {
        const float f = float(k);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&f);
        bytes.insert(bytes.end(), b, b + 4);
    }
    Matrix4x4f m;
    ReadBytesInto<ReadTransfer>(bytes, m);
    // Column 0 holds the first value of each group of four in the stream, and row 0 holds the
    // first group whole: the stream runs 1, 2, 3, 4 along a row.
    EXPECT_EQ(Vector4f(1, 5, 9, 13), m.GetColumn(0));
    EXPECT_EQ(Vector4f(1, 2, 3, 4), m.GetRow(0));
    EXPECT_EQ(bytes, WriteBytes(m));
}

// Records of version 5 keep separate vertex arrays; version-1 submeshes say
// only whether they are strips; packed colours keep their stored byte order.
TEST_F(MeshTransferTest, OlderLayoutsAreConverted)
{
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        StoredMesh<1> stored;
        stored.m_Vertices = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)};
        stored.m_Normals.assign(4, Vector3f(0, 0, 1));
        // Two texture coordinates for four vertices: a short array must fill what it has without
        // reading past its end.
        stored.m_UV = {Vector2f(0.25f, 0.5f), Vector2f(1, 1)};
        // Four 16-bit indices, 0 to 3, with the low byte first.
        stored.m_IndexBuffer = {0, 0, 1, 0, 2, 0, 3, 0};
        stored.m_SubMeshes.resize(2);
        stored.m_SubMeshes[0].indexCount = 4;
        // The stored flag is a number and not just 0 or 1; 5 must count as a strip and give
        // topology 1.
        stored.m_SubMeshes[0].isTriStrip = 5;
        stored.m_SubMeshes[1].indexCount = 3;
        stored.m_SubMeshes[1].isTriStrip = 0;
        const TransferOptions options = swapped ? SwappedByteOrderOption : 0u;
        if (swapped)
        {
            // Index pairs come reversed in a swapped stream.
            for (size_t i = 0; i < stored.m_IndexBuffer.size(); i += 2)
                std::swap(stored.m_IndexBuffer[i], stored.m_IndexBuffer[i + 1]);
        }
        Mesh* mesh = SafeReadStored(stored, options);
        EXPECT_EQ(4u, mesh->GetVertexCount());
        EXPECT_EQ(ChannelBit(ShaderChannel::Position) | ChannelBit(ShaderChannel::Normal) | ChannelBit(ShaderChannel::TexCoord0),
                  mesh->GetChannelMask());
        std::vector<float> uv(8);
        mesh->GetUVs(0, uv.data(), 2);
        EXPECT_EQ(0.25f, uv[0]);
        // Two floats per vertex, so uv[4] is the first coordinate of vertex 2, the first one
        // without a stored value.
        EXPECT_EQ(0.0f, uv[4]); // vertices 2 and 3: what the resize gives
        std::vector<Vector3f> positions(4);
        mesh->GetVertices(positions.data());
        EXPECT_EQ(Vector3f(1, 1, 0), positions[3]);
        ASSERT_EQ(2u, mesh->GetSubMeshCount());
        EXPECT_EQ(1, mesh->GetSubMesh(0).topology);
        EXPECT_EQ(0, mesh->GetSubMesh(1).topology);
        // Submesh 0 is a strip over 0, 1, 2, 3. The fourth index reads 3 in both byte orders only
        // if the pairs were exchanged correctly.
        EXPECT_EQ(3, mesh->GetSharedData().GetIndices()[3]);

        // Colours without positions: the vertex count comes from the positions and stays 0, but
        // the colour channel is still created.
        StoredMesh<1> colorsOnly;
        colorsOnly.m_Colors = {ColorRGBA32(0x10, 0x20, 0x30, 0x40)};
        const std::vector<uint8_t> colorBytes = WriteFields(colorsOnly, options);
        const uint8_t rgba[] = {0x10, 0x20, 0x30, 0x40};
        // The four colour bytes appear in the order r, g, b, a in both streams, so a colour is not
        // swapped as one 32-bit number.
        EXPECT_NE(colorBytes.end(), std::search(colorBytes.begin(), colorBytes.end(), std::begin(rgba), std::end(rgba)));
        Mesh* colors = SafeReadStored(colorsOnly, options);
        EXPECT_EQ(0u, colors->GetVertexCount());
        EXPECT_TRUE(colors->HasChannel(ShaderChannel::Color));

        // The same colour with one vertex to attach it to, so its value can now be read back and
        // compared.
        StoredMesh<1> withPositions = colorsOnly;
        withPositions.m_Vertices = {Vector3f(0, 0, 0)};
        Mesh* colored = SafeReadStored(withPositions, options);
        ColorRGBA32 c;
        colored->GetColors32(&c);
        EXPECT_EQ(ColorRGBA32(0x10, 0x20, 0x30, 0x40), c);
    }

    StoredMesh<2> current;
    current.version = 8;
    current.m_SubMeshes.resize(1);
    current.m_SubMeshes[0].topology = 3;
    // Contradicts the topology on purpose: in a version 2 submesh the stored topology of 3 counts
    // and the strip flag is ignored.
    current.m_SubMeshes[0].isTriStrip = 1;
    Mesh* kept = SafeReadStored(current);
    EXPECT_EQ(3, kept->GetSubMesh(0).topology);

    // A compressed version-5 record takes nothing from the old arrays.
    StoredMesh<1> compressed;
    compressed.m_MeshCompression = 1;
    compressed.m_Vertices = {Vector3f(0, 0, 0)};
    Mesh* fromCompressed = SafeReadStored(compressed);
    // The record has no compressed field, so with level 1 there is no source of vertices, and the
    // one stored position is not used instead.
    EXPECT_EQ(0u, fromCompressed->GetVertexCount());

    StoredMesh<2> sevenChannels;
    sevenChannels.version = 8;
    sevenChannels.withVertexData = true;
    sevenChannels.m_VertexData.currentChannels = 1;
    sevenChannels.m_VertexData.vertexCount = 2;
    // Seven is not a channel count that the reader knows. It must log this once and end with no
    // channels, although currentChannels asks for one.
    sevenChannels.m_VertexData.channels.assign(7, ChannelInfo{});
    SerializeLogCapture log;
    Mesh* unknown = SafeReadStored(sevenChannels);
    EXPECT_EQ(1u, log.Count("Unknown shader channel count"));
    EXPECT_EQ(0u, unknown->GetChannelMask());
}

// After every read: damaged submeshes are emptied, a skin of the wrong
// length and blend shapes pointing outside their data are cleared, with one
// error naming the mesh; nothing else is lost.
TEST_F(MeshTransferTest, DamagedRecordsAreRepairedWithOneError)
{
    // Each case breaks one thing in a good mesh, names a piece of the expected error, and checks
    // what was cleared or kept. The changes go straight into the data, so the damage reaches the
    // written record.
    struct Case
    {
        const char* name;
        std::function<void(Mesh&)> damage;
        const char* message;
        std::function<void(const Mesh&)> check;
    } cases[] = {
        {"submesh range past the indices", [](Mesh& m) { m.GetWritableSharedData().m_SubMeshes[0].indexCount = 1000; }, "submesh",
         [](const Mesh& m) { EXPECT_EQ(0u, m.GetSubMesh(0).indexCount); }},
        {"odd first byte", [](Mesh& m) { m.GetWritableSharedData().m_SubMeshes[0].firstByte = 1; }, "submesh",
         [](const Mesh& m) { EXPECT_EQ(0u, m.GetSubMesh(0).indexCount); }},
        {"index not below the vertex count", [](Mesh& m) { m.GetWritableSharedData().m_IndexBuffer[0] = 200; }, "submesh",
         [](const Mesh& m) { EXPECT_EQ(0u, m.GetSubMesh(0).indexCount); }},
        {"skin of another length", [](Mesh& m) { m.GetWritableSharedData().m_BoneInfluences.pop_back(); }, "bone influences",
         [](const Mesh& m) {
             // Seven influences cannot match 8 vertices, so the whole skin is dropped, while the
             // submesh keeps its 18 indices.
             EXPECT_TRUE(m.GetBoneWeights().empty());
             EXPECT_EQ(18u, m.GetSubMesh(0).indexCount);
         }},
        {"blend-shape vertex index", [](Mesh& m) { m.GetBlendShapeData().vertices[2].index = 99; }, "blend shapes",
         [](const Mesh& m) { EXPECT_TRUE(m.GetBlendShapeData().vertices.empty()); }},
        {"blend-shape run", [](Mesh& m) { m.GetBlendShapeData().shapes[0].vertexCount = 9; }, "blend shapes",
         [](const Mesh& m) { EXPECT_TRUE(m.GetBlendShapeData().shapes.empty()); }},
        {"blend-shape channel frames", [](Mesh& m) { m.GetBlendShapeData().channels[0].frameCount = 2; }, "blend shapes",
         [](const Mesh& m) {
             // A channel that claims two frames points past the shapes it can use, which clears
             // the blend shapes as a whole but leaves the 8 bone influences.
             EXPECT_TRUE(m.GetBlendShapeData().channels.empty());
             EXPECT_EQ(8u, m.GetBoneWeights().size());
         }},
    };
    for (const Case& c : cases)
    {
        for (Reader reader : {kNative, kTypeChecked})
        {
            SCOPED_TRACE(std::string(c.name) + " reader " + std::to_string(reader));
            // Built anew for each reader, because the damage changes the source mesh.
            Mesh* source = Strand(0);
            c.damage(*source);
            const std::vector<uint8_t> bytes = Write(*source);
            SerializeLogCapture log;
            Mesh* back = Read(bytes, reader);
            // Exactly one message, so a record with a single fault must not set off further
            // complaints. The next lines read entry 0 and need it to exist.
            ASSERT_EQ(1u, log.Messages().size());
            EXPECT_NE(std::string::npos, log.Messages()[0].find("Mesh 'Strand'"));
            EXPECT_NE(std::string::npos, log.Messages()[0].find(c.message)) << log.Messages()[0];
            // The vertices survive in each of these cases: a repair may clear the damaged part but
            // not the vertex data.
            EXPECT_EQ(8u, back->GetVertexCount());
            c.check(*back);
        }
    }
}

// A compressed read checks its indices while decoding them; the submesh
// ranges are still checked after it.
TEST_F(MeshTransferTest, CompressedRecordsKeepTheirSubmeshRangeChecks)
{
    // Only range damage is listed, since a bad index is dealt with in decoding. The intact case
    // shows that the check does not reject a good compressed mesh.
    const std::pair<const char*, std::function<void(Mesh&)>> cases[] = {
        {"submesh range past the indices", [](Mesh& m) { m.GetWritableSharedData().m_SubMeshes[0].indexCount = 1000; }},
        {"odd first byte", [](Mesh& m) { m.GetWritableSharedData().m_SubMeshes[0].firstByte = 1; }},
        {"intact", [](Mesh&) {}},
    };
    for (const auto& [name, damage] : cases)
    {
        for (Reader reader : {kNative, kTypeChecked})
        {
            SCOPED_TRACE(std::string(name) + " reader " + std::to_string(reader));
            Mesh* source = Strand(0);
            damage(*source);
            // Set after the damage, so the faulty submesh is stored next to index data that itself
            // is good.
            SetCompression(*source, 1);
            const std::vector<uint8_t> bytes = Write(*source);
            SerializeLogCapture log;
            Mesh* back = Read(bytes, reader);
            EXPECT_EQ(8u, back->GetVertexCount());
            // Converted to std::string to compare the text; comparing two const char pointers
            // would compare addresses.
            if (std::string(name) == "intact")
            {
                EXPECT_TRUE(log.Messages().empty());
                // An undamaged submesh comes through with its full count of 18, without a message.
                EXPECT_EQ(18u, back->GetSubMesh(0).indexCount);
                continue;
            }
            ASSERT_EQ(1u, log.Messages().size());
            EXPECT_NE(std::string::npos, log.Messages()[0].find("submesh")) << log.Messages()[0];
            // The submesh is emptied and not trimmed to fit, just as in an uncompressed record.
            EXPECT_EQ(0u, back->GetSubMesh(0).indexCount);
        }
    }
}

// Truncated records never run off the data (the sanitizer and valgrind runs
// watch the reads); whatever they give, the submeshes left point inside it.
TEST_F(MeshTransferTest, TruncatedRecordsReadWithoutRunningOff)
{
    Mesh* source = Strand(0);
    const std::vector<uint8_t> plain = Write(*source);
    const std::vector<uint8_t> plainSwapped = Write(*source, SwappedByteOrderOption);
    SetCompression(*source, 1);
    const std::vector<uint8_t> compressed = Write(*source);
    // Cut records may log errors. They are captured so that they do not clutter the output, and
    // they are not checked.
    SerializeLogCapture quiet;
    for (const std::vector<uint8_t>* full : {&plain, &compressed, &plainSwapped})
    {
        // Compares addresses, not contents: the loop runs over pointers to the three records
        // above.
        const bool swapped = full == &plainSwapped;
        // The step gives at most 40 cuts per record: 1000 bytes give a step of 26 and cuts at 0,
        // 26 and so on up to 988. The added 1 keeps the step above zero for records under 40
        // bytes. The first cut is an empty record.
        for (size_t cut = 0; cut < full->size(); cut += full->size() / 40 + 1)
        {
            // Copied into a vector of exactly this length, so a read past the cut leaves the
            // allocation, where memory checkers can see it.
            const std::vector<uint8_t> bytes(full->begin(), full->begin() + cut);
            for (Reader reader : {swapped ? kSwapped : kNative, kTypeChecked})
            {
                SCOPED_TRACE(std::to_string(cut) + " of " + std::to_string(full->size()) + " reader " + std::to_string(reader));
                Mesh* back = Read(bytes, reader, swapped && reader == kTypeChecked ? SwappedByteOrderOption : 0u);
                // What is left of every submesh lies inside the data.
                for (uint32_t i = 0; i < back->GetSubMeshCount(); ++i)
                    EXPECT_TRUE(back->GetSubMesh(i).indexCount == 0 || back->GetSubMeshIndices(i) != nullptr);
            }
        }
    }
}

// Damaged files (found by fuzzing) whose mesh stores a vertex count of
// gigabytes of vertices in a small object: 4 GB with the block stored, 3 GB
// with the block's field absent (read type-checked). The mesh is read
// without vertex channels, and no block of the layout's size is allocated.
TEST_F(MeshTransferTest, VertexCountBeyondTheFileIsRefusedBeforeAllocating)
{
    // Each file is paired with part of the message its refusal must log, so the two causes are
    // told apart.
    const struct
    {
        const char* name;
        const char* logged;
    } files[] = {
        {"vertex-count-beyond-object.bin", "bytes of its stored object"},
        {"vertex-block-absent-3GB.bin", "a mesh may have, stores no block"},
    };
    for (const auto& [name, logged] : files)
    {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(MESHES_FIXTURE_DIR) + "/" + name, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing file also gives an empty vector, so this stops the test before it passes or
        // fails for the wrong reason.
        ASSERT_FALSE(bytes.empty());

        BaseAllocator* heap = GetMemoryManager().GetAllocatorForLabel(kMemVertexData);
        ASSERT_NE(nullptr, heap);
        // Both figures are taken before the file is opened: the peak never falls, so earlier tests
        // may already have pushed it above what this one needs.
        const size_t heldBefore = heap->GetAllocatedMemorySize();
        const size_t peakBefore = heap->GetPeakAllocatedMemorySize();

        SerializeLogCapture log;
        RefPtr<SerializedFile> file = MakeRefCounted<SerializedFile>(kMemSerialization);
        CacheReaderBase* cache = VELMO_NEW(MemoryCacherReadContiguous, kMemSerialization)(bytes.data(), int32_t(bytes.size()), 64);
        ASSERT_EQ(kSerializedFileSuccess, file->InitializeRead(cache, ResourceImageGroup(), kNoTransferOptions));
        int meshes = 0;
        for (const SerializedObjectInfo& info : file->GetObjects())
        {
            // The file may hold other objects; only meshes are read.
            if (info.classID != kClassMesh)
                continue;
            Mesh* mesh = Make();
            file->ReadObject(info.pathID, true, nullptr, nullptr, *mesh);
            // Stored vertices cannot take more room than the file that holds them, so a larger
            // block would have been sized from the false count.
            EXPECT_LE(mesh->GetVertexData().GetDataSize(), bytes.size());
            ++meshes;
        }
        // Without a mesh in the file the loop would check nothing and the test would pass.
        EXPECT_GT(meshes, 0);
        EXPECT_TRUE(log.Contains(logged));
        // Whatever else the heap holds, the reads added no more than the file's size many times over.
        EXPECT_LE(heap->GetPeakAllocatedMemorySize(), std::max(peakBefore, heldBefore + (size_t(64) << 20)));
    }
}
