/*
 * Checks how a mesh behaves in memory: its defaults, IDs, user notifications, shared data,
 * primitive counts and vertex channel layout. The tests take meshes from NewMesh and mostly give
 * them vertices with SetVertices, which sets the vertex count that indices, influences and
 * channels depend on. Several then compare pointers, dirty bits or stream masks as well as values,
 * because a needless copy or rebuild would leave the values right.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Meshes/Tests/MeshTestSupport.h"

namespace
{
TEST_F(MeshTest, NewMeshIsEmptyReadableDirtyWithOneZeroSubMeshAndNoID)
{
    Mesh* mesh = NewMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    ASSERT_EQ(mesh->GetSubMeshCount(), 1u);
    const SubMesh& sub = mesh->GetSubMesh(0);
    EXPECT_EQ(sub.topology, 0);
    EXPECT_EQ(sub.indexCount, 0u);
    EXPECT_EQ(sub.localAABB.m_Extent, Vector3f(0, 0, 0));
    EXPECT_TRUE(mesh->IsReadable());
    EXPECT_EQ(mesh->GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty), kMeshVerticesDirty | kMeshIndicesDirty);
    EXPECT_EQ(mesh->GetMeshID(), 0u);
    // The submesh exists but has no indices, so there is no address to give and the answer is
    // null.
    EXPECT_EQ(mesh->GetSubMeshIndices(0), nullptr);

    // The ID is taken on the first call. The second call must keep it, otherwise the first ID
    // would never be given back.
    mesh->InitializeAfterLoad(AwakeFromLoadMode(0));
    const uint32_t id = mesh->GetMeshID();
    EXPECT_NE(id, 0u);
    mesh->InitializeAfterLoad(AwakeFromLoadMode(0));
    EXPECT_EQ(mesh->GetMeshID(), id);
}

TEST_F(MeshTest, MeshIDsAreReturnedOnlyByMeshesThatTookOne)
{
    Mesh* first = NewMesh();
    first->InitializeAfterLoad(AwakeFromLoadMode(0));
    Mesh* never = NewMesh();
    // The capture starts before the first destruction, so a complaint about returning an ID that
    // was never taken would be counted.
    SerializeLogCapture log;
    DestroySingleObject(never);
    EXPECT_EQ(log.Messages().size(), 0u) << "an uninitialised mesh must give back no ID";

    Mesh* second = NewMesh();
    second->InitializeAfterLoad(AwakeFromLoadMode(0));
    EXPECT_NE(second->GetMeshID(), first->GetMeshID());
    // Saved now because first is gone by the time its ID is compared with the one third receives.
    const uint32_t firstID = first->GetMeshID();
    DestroySingleObject(first);
    Mesh* third = NewMesh();
    third->InitializeAfterLoad(AwakeFromLoadMode(0));
    EXPECT_EQ(third->GetMeshID(), firstID) << "a freed ID is reused";
    EXPECT_EQ(log.Messages().size(), 0u);
}

TEST_F(MeshTest, CleanupTellsEveryUserOnceEvenOneThatUnlinksItself)
{
    Mesh* mesh = NewMesh();
    TestProbe* a = NewProbe();
    TestProbe* b = NewProbe();
    TestProbe* c = NewProbe();
    // Each node carries its owner, the object that receives the messages; Record compares that
    // owner with the receiver to find the node to unlink.
    MeshUserNode nodeA(a), nodeB(b), nodeC(c);
    mesh->AddUser(nodeA);
    mesh->AddUser(nodeB);
    mesh->AddUser(nodeC);
    // Intermediate users are told through virtual calls and not through messages, so they count
    // the calls themselves.
    struct Intermediate : IntermediateMeshUser
    {
        int bounds = 0, deleted = 0;
        void OnAssetBoundsChanged() override { ++bounds; }
        void OnAssetDeleted() override { ++deleted; }
    } intermediate;
    IntermediateMeshUserNode intermediateNode(&intermediate);
    mesh->AddIntermediateUser(intermediateNode);

    mesh->RecalculateBounds();
    EXPECT_EQ(CountRecords(a, "OnDidModifyMeshBounds"), 1u);
    EXPECT_EQ(Records().back().data, mesh) << "the mesh travels with the message";
    EXPECT_EQ(intermediate.bounds, 1);

    // b leaves while it is told of the deletion; the walk still reaches c.
    UnlinkWhenTold() = &nodeB;
    // Drops the bounds messages recorded so far, so the total of 3 below counts deletion messages
    // alone.
    Records().clear();
    DestroySingleObject(mesh);
    for (TestProbe* probe : {a, b, c})
        EXPECT_EQ(CountRecords(probe, "OnDidModifyMeshDelete"), 1u);
    // Three probes and three records: b is told once although it unlinks itself, and no probe is
    // told twice.
    EXPECT_EQ(Records().size(), 3u);
    EXPECT_FALSE(nodeA.IsLinked());
    EXPECT_FALSE(nodeB.IsLinked());
    EXPECT_FALSE(nodeC.IsLinked());
    EXPECT_EQ(intermediate.deleted, 1);
    EXPECT_FALSE(intermediateNode.IsLinked());
}

TEST_F(MeshTest, HolderOfSharedDataKeepsOldPositionsAfterSetVertices)
{
    Mesh* mesh = NewMesh();
    const std::vector<Vector3f> before = RowOfVertices(4);
    mesh->SetVertices(before.data(), 4);
    // Holding this reference makes the block shared, so the next SetVertices must move the mesh to
    // a block of its own and leave this one untouched.
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    const std::vector<Vector3f> after = RowOfVertices(4, 5.0f);
    mesh->SetVertices(after.data(), 4);

    EXPECT_NE(&mesh->GetSharedData(), held);
    // Positions are the only channel set, so the vertex data can be read as a plain array of
    // Vector3f.
    const Vector3f* heldPositions = reinterpret_cast<const Vector3f*>(held->m_VertexData.GetDataPtr());
    // Vertex 3 is (3, 0, 0) in the held block, while the mesh itself now answers (3, 5, 0).
    EXPECT_EQ(heldPositions[3], before[3]);
    std::vector<Vector3f> now(4);
    mesh->GetVertices(now.data());
    EXPECT_EQ(now[3], after[3]);
    // Gives back the reference taken above. The in-place check that follows depends on the mesh
    // having no other holder of its data.
    ThreadSharedObject::Release(held, kMemVertexData);

    // Unshared, the block is edited in place.
    const SharedMeshData* own = &mesh->GetSharedData();
    mesh->SetVertices(before.data(), 4);
    EXPECT_EQ(&mesh->GetSharedData(), own);
}

TEST_F(MeshTest, PrimitiveCountsFollowTheTopology)
{
    struct Case
    {
        int topology;
        uint32_t indices;
        uint32_t primitives;
    };
    // Topology 1 loses two indices to the first primitive: 5 indices give 3, while 1 and 0 give 0,
    // so the unsigned subtraction must not wrap. Topology 4 has the same edge at 0. Incomplete
    // primitives are dropped, as with topology 3, where 7 indices give 3. The unknown topology 9
    // counts as 0.
    const Case cases[] = {
        {0, 6, 2}, {1, 5, 3}, {1, 1, 0}, {1, 0, 0}, {2, 7, 2}, {3, 7, 3}, {4, 1, 0}, {4, 0, 0}, {5, 4, 4}, {9, 6, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "topology " << c.topology << ", " << c.indices << " indices");
        Mesh* mesh = NewMesh();
        const std::vector<Vector3f> positions = RowOfVertices(8);
        mesh->SetVertices(positions.data(), 8);
        std::vector<uint32_t> indices(c.indices);
        // The modulus keeps the indices below the 8 vertices, so SetIndices has no range error to
        // report.
        for (uint32_t i = 0; i < c.indices; ++i)
            indices[i] = i % 8;
        ASSERT_TRUE(mesh->SetIndices(indices.data(), c.indices, 0, c.topology, false));
        EXPECT_EQ(mesh->GetPrimitiveCount(), c.primitives);
        DestroySingleObject(mesh);
    }
}

TEST_F(MeshTest, ResizeWithSameCountAndChannelsChangesNothing)
{
    Mesh* mesh = NewMesh();
    const std::vector<Vector3f> positions = RowOfVertices(3);
    mesh->SetVertices(positions.data(), 3);
    // Cleared so that a dirty bit seen after the resize can only have been set by the resize.
    mesh->ClearDirtyBits();
    const uint8_t* data = mesh->GetVertexData().GetDataPtr();
    ShaderChannelMask streams[kMaxVertexStreams];
    mesh->GetStreamsLayout(streams);
    mesh->ResizeVertices(3, mesh->GetChannelMask(), 0, kDefaultVertexChannelFormats, streams);
    EXPECT_EQ(mesh->GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty), 0);
    // The same address shows that the vertex block was not allocated again.
    EXPECT_EQ(mesh->GetVertexData().GetDataPtr(), data);
}

TEST_F(MeshTest, ResizingInfluencesAddsZeroEntries)
{
    Mesh* mesh = NewMesh();
    const std::vector<Vector3f> positions = RowOfVertices(10);
    mesh->SetVertices(positions.data(), 10);
    // The first weight and bone index are nonzero, so a zeroed new entry cannot be mistaken for a
    // copy of an old one.
    std::vector<BoneInfluence> influences(10, BoneInfluence{{1, 0, 0, 0}, {1, 0, 0, 0}});
    ASSERT_TRUE(mesh->SetBoneWeights(influences.data(), 10));
    const std::vector<Vector3f> more = RowOfVertices(12);
    // Growing from 10 to 12 vertices must carry the influences along, one per vertex: entries 10
    // and 11 are new and entry 9 keeps its bone index of 1.
    mesh->SetVertices(more.data(), 12);
    ASSERT_EQ(mesh->GetBoneWeights().size(), 12u);
    for (int i : {10, 11})
    {
        const BoneInfluence& added = mesh->GetBoneWeights()[i];
        EXPECT_EQ(added.weight[0], 0.0f);
        EXPECT_EQ(added.boneIndex[0], 0);
    }
    EXPECT_EQ(mesh->GetBoneWeights()[9].boneIndex[0], 1);

    // A mesh without influences must not gain zeroed ones by growing, as that would turn it into a
    // skinned mesh.
    Mesh* plain = NewMesh();
    plain->SetVertices(positions.data(), 10);
    plain->SetVertices(more.data(), 12);
    EXPECT_TRUE(plain->GetBoneWeights().empty());
}

TEST_F(MeshTest, StreamLayoutFollowsSkinningData)
{
    struct Case
    {
        const char* name;
        bool blendShape;
        bool influences;
        ShaderChannelMask stream0, stream1;
    };
    // The masks are the channels each stream may hold. 0x83 is bits 0, 1 and 7 and 0x7C is bits 2
    // to 6; together they make 0xFF, so skinning data splits the channels without dropping one.
    const Case cases[] = {
        {"plain", false, false, 0xFF, 0},
        {"blend shapes alone", true, false, 0x83, 0x7C},
        {"bone influences", false, true, 0x83, 0x7C},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = NewMesh();
        const std::vector<Vector3f> positions = RowOfVertices(4);
        mesh->SetVertices(positions.data(), 4);
        const std::vector<ColorRGBA32> colors(4, ColorRGBA32(1, 2, 3, 4));
        mesh->SetColors32(colors.data(), 4);
        if (c.blendShape)
            mesh->GetBlendShapeData().channels.push_back(MeshBlendShapeChannel());
        if (c.influences)
        {
            std::vector<BoneInfluence> influences(4, BoneInfluence{{1, 0, 0, 0}, {0, 0, 0, 0}});
            mesh->SetBoneWeights(influences.data(), 4);
        }
        // The next resize lays the channels out.
        const std::vector<float> uv(8, 0.5f);
        mesh->SetUVs(0, uv.data(), 2, 4);
        ShaderChannelMask streams[kMaxVertexStreams];
        mesh->GetVertexData().GetStreamMasks(streams);
        // A subset test: the or changes nothing if stream 0 holds no channel outside its mask.
        // Plain equality would fail, since the mesh has only some of the channels that the mask
        // allows.
        EXPECT_EQ(streams[0] | c.stream0, c.stream0);
        EXPECT_EQ(streams[0] & ChannelBit(ShaderChannel::Position), ChannelBit(ShaderChannel::Position));
        // Stream 1 is compared exactly: it must hold those channels of its mask that the mesh has,
        // and nothing for the plain mesh.
        EXPECT_EQ(streams[1], c.stream1 & mesh->GetChannelMask());
        std::vector<ColorRGBA32> back(4);
        mesh->GetColors32(back.data());
        EXPECT_EQ(back[2].b, 3) << "values survive the new layout";
        DestroySingleObject(mesh);
    }
}

TEST_F(MeshTest, UnsupportedHalfNormalBecomesFloatThreeAndColourStays)
{
    for (bool halfSupported : {false, true})
    {
        SCOPED_TRACE(halfSupported ? "16-bit float supported" : "16-bit float unsupported");
        // The capabilities are global state; the fixture resets them in TearDown, so the value set
        // here does not reach the next test.
        GetGraphicsCapabilities().has16BitFloatVertex = halfSupported;
        Mesh* mesh = NewMesh();
        const std::vector<Vector3f> positions = RowOfVertices(3);
        mesh->SetVertices(positions.data(), 3);
        VertexChannelFormats formats;
        std::memcpy(formats, kDefaultVertexChannelFormats, sizeof(formats));
        // Only the normal is changed to half floats with 4 components; the colour keeps its
        // default format and serves as the control.
        formats[int(ShaderChannel::Normal)] = {uint8_t(VertexChannelFormat::Float16), 4};
        ShaderChannelMask streams[kMaxVertexStreams];
        mesh->GetStreamsLayout(streams);
        const ShaderChannelMask channels = ChannelBit(ShaderChannel::Position) | ChannelBit(ShaderChannel::Normal) | ChannelBit(ShaderChannel::Color);
        mesh->ResizeVertices(3, channels, ChannelBit(ShaderChannel::Normal), formats, streams);
        // The resize stores the requested format as it is. This call then converts what the device
        // cannot use, and leaves a supported half normal alone.
        mesh->EnsureSupportedChannelFormats();
        const ChannelInfo& normal = mesh->GetVertexData().GetChannel(int(ShaderChannel::Normal));
        const ChannelInfo& color = mesh->GetVertexData().GetChannel(int(ShaderChannel::Color));
        EXPECT_EQ(normal.format, uint8_t(halfSupported ? VertexChannelFormat::Float16 : VertexChannelFormat::Float32));
        // The fallback narrows the channel as well as changing its type: four half floats become
        // three full floats.
        EXPECT_EQ(normal.dimension, halfSupported ? 4 : 3);
        EXPECT_EQ(color.format, uint8_t(VertexChannelFormat::UNorm8));
        EXPECT_EQ(color.dimension, 4);
        DestroySingleObject(mesh);
    }
}

TEST_F(MeshTest, ChannelIteratorsAnswerNullForAbsentOrMismatchedChannels)
{
    Mesh* mesh = NewMesh();
    // A mesh without vertices has no position channel yet, so even the right format and dimension
    // answer null.
    EXPECT_EQ(mesh->GetChannelBegin(ShaderChannel::Position, VertexChannelFormat::Float32, 3).pointer, nullptr);
    const std::vector<Vector3f> positions = RowOfVertices(5);
    mesh->SetVertices(positions.data(), 5);
    const StrideIterator begin = mesh->GetChannelBegin(ShaderChannel::Position, VertexChannelFormat::Float32, 3);
    // Stops the test here on null, because the next line reads through the pointer.
    ASSERT_NE(begin.pointer, nullptr);
    EXPECT_EQ(reinterpret_cast<const Vector3f*>(begin.pointer)->x, positions[0].x);
    // Format and dimension must both match what is stored, which is Float32 with 3 components;
    // asking for 4 components or for Float16 gives null and no conversion.
    EXPECT_EQ(mesh->GetChannelBegin(ShaderChannel::Position, VertexChannelFormat::Float32, 4).pointer, nullptr);
    EXPECT_EQ(mesh->GetChannelBegin(ShaderChannel::Position, VertexChannelFormat::Float16, 3).pointer, nullptr);
    EXPECT_EQ(mesh->GetChannelBegin(ShaderChannel::Normal, VertexChannelFormat::Float32, 3).pointer, nullptr);
}
}
