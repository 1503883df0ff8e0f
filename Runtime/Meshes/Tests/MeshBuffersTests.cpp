#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Meshes/MeshDevice.h"
#include "Runtime/Meshes/MeshVertexFormat.h"
#include "Runtime/Meshes/Tests/MeshDrawTestDevice.h"
#include "Runtime/Meshes/Tests/MeshTestSupport.h"

namespace
{
constexpr int kStrip = 1;
constexpr int kQuads = 2;
constexpr ShaderChannelMask kPosition = ChannelBit(ShaderChannel::Position);
constexpr ShaderChannelMask kNormal = ChannelBit(ShaderChannel::Normal);
constexpr ShaderChannelMask kColor = ChannelBit(ShaderChannel::Color);
constexpr ShaderChannelMask kUV0 = ChannelBit(ShaderChannel::TexCoord0);
constexpr ShaderChannelMask kUV2 = ChannelBit(ShaderChannel::TexCoord2);

class MeshDrawTest : public MeshTest
{
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        device.reset(new MeshDrawTestDevice());
    }
    void TearDown() override
    {
        MeshTest::TearDown();
        device.reset();
    }

    Mesh* NewNamedMesh(const char* name, uint32_t vertices)
    {
        Mesh* mesh = NewMesh();
        mesh->SetName(name);
        const std::vector<Vector3f> positions = RowOfVertices(vertices);
        mesh->SetVertices(positions.data(), vertices);
        return mesh;
    }
    static void SetIndices(Mesh* mesh, std::vector<uint16_t> indices, int topology, uint32_t submesh = 0)
    {
        ASSERT_TRUE(mesh->SetIndices(indices.data(), uint32_t(indices.size()), submesh, topology, true));
    }
    const SharedMeshRenderingData& Rendering(Mesh* mesh) { return *mesh->GetRenderingData(); }
    std::vector<uint16_t> UploadedIndices(Mesh* mesh) { return device->Indices(Rendering(mesh).m_IndexBuffer); }

    std::unique_ptr<MeshDrawTestDevice> device;
};

struct TriangulationCase
{
    const char* what;
    int topology;
    std::vector<uint16_t> indices;
    std::vector<uint16_t> appended;
};

TEST_F(MeshDrawTest, StripAndQuadSubmeshesUploadTheirTriangleListsBehindTheirOwnIndices)
{
    const TriangulationCase cases[] = {
        {"strip of 5", kStrip, {0, 1, 2, 3, 4}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {"strip with a degenerate", kStrip, {0, 1, 1, 2, 3}, {1, 2, 3}},
        {"two quads", kQuads, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
    };
    for (const TriangulationCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Mesh* mesh = NewNamedMesh("shape", 8);
        SetIndices(mesh, c.indices, c.topology);
        mesh->CreateMeshBuffers();

        std::vector<uint16_t> expected = c.indices;
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(UploadedIndices(mesh), expected);
        const SubMesh& submesh = mesh->GetSubMesh(0);
        EXPECT_EQ(submesh.triangulatedFirstByte, 2 * c.indices.size());
        EXPECT_EQ(submesh.triangulatedIndexCount, c.appended.size());
        EXPECT_EQ(mesh->GetIndexCount(), c.indices.size()) << "the CPU indices stay as they were";
        // The triangulated copy is a temporary: the device must copy it now.
        EXPECT_EQ(device->CallArgs("UpdateBuffer").back()[3], 0.0);
        DestroySingleObject(mesh);
    }
    EXPECT_EQ(device->LiveBuffers(), 0);
}

TEST_F(MeshDrawTest, DrawRangeReplacesStripsOnlyWhenAskedAndQuadsOnlyWhenNot)
{
    Mesh* mesh = NewNamedMesh("ranges", 8);
    mesh->SetSubMeshCount(2, false);
    SetIndices(mesh, {0, 1, 2, 3, 4}, kStrip, 0);
    SetIndices(mesh, {0, 1, 2, 3}, kQuads, 1);
    mesh->CreateMeshBuffers();
    const SubMesh strip = mesh->GetSubMesh(0);
    const SubMesh quads = mesh->GetSubMesh(1);

    MeshDrawRange range = mesh->GetSubMeshForDrawing(0, false);
    EXPECT_EQ(range.topology, kStrip);
    EXPECT_EQ(range.firstByte, int32_t(strip.firstByte));
    EXPECT_EQ(range.indexCount, 5);
    range = mesh->GetSubMeshForDrawing(0, true);
    EXPECT_EQ(range.topology, 0);
    EXPECT_EQ(range.firstByte, int32_t(strip.triangulatedFirstByte));
    EXPECT_EQ(range.indexCount, 9);

    range = mesh->GetSubMeshForDrawing(1, false);
    EXPECT_EQ(range.topology, 0);
    EXPECT_EQ(range.firstByte, int32_t(quads.triangulatedFirstByte));
    EXPECT_EQ(range.indexCount, 6);
    EXPECT_EQ(mesh->GetSubMeshForDrawing(1, true).topology, kQuads);
    // Both copies follow the nine own indices, in submesh order.
    EXPECT_EQ(strip.triangulatedFirstByte, 18u);
    EXPECT_EQ(quads.triangulatedFirstByte, 36u);
}

TEST_F(MeshDrawTest, UploadsAreLazyAndTouchOnlyWhatChanged)
{
    Mesh* mesh = NewNamedMesh("lazy", 3);
    SetIndices(mesh, {0, 1, 2}, 0);
    MeshBuffers set;
    ASSERT_TRUE(mesh->GetMeshBuffers(set, kPosition));
    const SharedMeshRenderingData& rendering = Rendering(mesh);
    EXPECT_EQ(device->Updates(rendering.m_Streams[0].buffer), 1);
    EXPECT_EQ(device->Updates(rendering.m_IndexBuffer), 1);
    EXPECT_EQ(device->CallArgs("UpdateBuffer").front()[3], 1.0) << "mesh bytes are handed over by pointer";

    // Two edits between draws: one upload, of the vertices only.
    const std::vector<Vector3f> moved = RowOfVertices(3, 5.0f);
    mesh->SetVertices(moved.data(), 3);
    mesh->SetVertices(moved.data(), 3);
    device->ClearCalls();
    ASSERT_TRUE(mesh->GetMeshBuffers(set, kPosition));
    ASSERT_TRUE(mesh->GetMeshBuffers(set, kPosition));
    EXPECT_EQ(device->CountCalls("UpdateBuffer"), 1);
    EXPECT_EQ(device->CountCalls("CreateIndexBuffer") + device->CountCalls("CreateVertexBuffer"), 0);
    EXPECT_EQ(device->Updates(rendering.m_IndexBuffer), 1);
    EXPECT_EQ(device->Updates(rendering.m_Streams[0].buffer), 2);
    float y;
    std::memcpy(&y, device->Bytes(rendering.m_Streams[0].buffer).data() + 4, sizeof(y));
    EXPECT_EQ(y, 5.0f);

    EXPECT_EQ(device->Name(rendering.m_Streams[0].buffer), "lazy");
    EXPECT_EQ(device->Name(rendering.m_IndexBuffer), "lazy");
    EXPECT_EQ(device->Usage(rendering.m_Streams[0].buffer), kMeshBufferUsageStatic);
    mesh->MarkDynamic();
    mesh->SetVertices(moved.data(), 3);
    mesh->CreateMeshBuffers();
    EXPECT_EQ(device->Usage(rendering.m_Streams[0].buffer), kMeshBufferUsageDynamic);
    EXPECT_EQ(mesh->GetSharedData().GetRefCount(), 1) << "the upload's extra reference went back through the device";
}

TEST_F(MeshDrawTest, StreamsALayoutNoLongerUsesAreDeletedAndIndicesRemovedDropTheIndexBuffer)
{
    Mesh* mesh = NewNamedMesh("streams", 3);
    SetIndices(mesh, {0, 1, 2}, 0);
    const std::vector<ColorRGBA32> colors(3, ColorRGBA32(1, 2, 3, 4));
    mesh->SetColors32(colors.data(), 3);
    VertexChannelFormats formats;
    mesh->GetVertexData().GetChannelFormats(formats);
    mesh->ResizeVertices(3, mesh->GetChannelMask(), mesh->GetChannelMask(), formats, kSkinStreamArrangement);
    mesh->CreateMeshBuffers();
    ASSERT_NE(Rendering(mesh).m_Streams[1].buffer, nullptr);
    const int live = device->LiveBuffers();

    mesh->ResizeVertices(3, mesh->GetChannelMask(), mesh->GetChannelMask(), formats, kSingleStreamArrangement);
    mesh->CreateMeshBuffers();
    EXPECT_EQ(Rendering(mesh).m_Streams[1].buffer, nullptr);
    EXPECT_EQ(Rendering(mesh).m_Streams[1].stride, 0);
    EXPECT_EQ(device->LiveBuffers(), live - 1);

    SetIndices(mesh, {}, 0);
    mesh->CreateMeshBuffers();
    EXPECT_EQ(Rendering(mesh).m_IndexBuffer, nullptr);
    EXPECT_EQ(device->LiveBuffers(), live - 2);
}

TEST_F(MeshDrawTest, UploadMeshDataDropsTheCpuCopyOfAnUnreadableMeshWithoutInfluences)
{
    for (bool influences : {false, true})
    {
        SCOPED_TRACE(influences ? "with influences" : "without influences");
        Mesh* mesh = NewNamedMesh("baked", 4);
        SetIndices(mesh, {0, 1, 2, 0, 2, 3}, 0);
        if (influences)
        {
            std::vector<BoneInfluence> weights(4, BoneInfluence{{1, 0, 0, 0}, {0, 0, 0, 0}});
            ASSERT_TRUE(mesh->SetBoneWeights(weights.data(), 4));
        }
        mesh->UploadMeshData(true);
        EXPECT_FALSE(mesh->IsReadable());
        EXPECT_EQ(mesh->GetVertexCount(), 4u);
        EXPECT_EQ(mesh->GetVertexData().GetDataPtr() != nullptr, influences);
        EXPECT_EQ(mesh->GetIndexCount(), influences ? 6u : 0u);

        // The device copy still draws the whole mesh.
        MeshBuffers set;
        ASSERT_TRUE(mesh->GetMeshBuffers(set, kPosition));
        EXPECT_EQ(UploadedIndices(mesh), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
        EXPECT_EQ(device->Bytes(set.streams[0].buffer).size(), 4 * Rendering(mesh).m_Streams[0].stride + 0u);
        EXPECT_EQ(mesh->GetSubMeshForDrawing(0, false).indexCount, 6);
        DestroySingleObject(mesh);
    }
}

TEST_F(MeshDrawTest, ANodeRecordedBeforeAnEditKeepsItsBuffersAndNoBufferIsDeletedTwice)
{
    Mesh* mesh = NewNamedMesh("edited", 3);
    SetIndices(mesh, {0, 1, 2}, 0);
    mesh->CreateMeshBuffers();
    MeshRenderingRecord record;
    record.meshData = mesh->AcquireSharedMeshData();
    record.meshRendering = mesh->AcquireSharedMeshRenderingData();
    const VertexBuffer* oldStream = record.meshRendering->m_Streams[0].buffer;
    const std::vector<uint8_t> oldBytes = device->Bytes(oldStream);

    const std::vector<Vector3f> moved = RowOfVertices(3, 7.0f);
    mesh->SetVertices(moved.data(), 3);
    mesh->CreateMeshBuffers();
    ASSERT_NE(mesh->GetRenderingData(), record.meshRendering) << "a shared record is left to its holders";
    EXPECT_NE(Rendering(mesh).m_Streams[0].buffer, oldStream);
    EXPECT_NE(Rendering(mesh).m_IndexBuffer, nullptr) << "the new record uploads everything, indices too";
    EXPECT_EQ(UploadedIndices(mesh), (std::vector<uint16_t>{0, 1, 2}));

    MeshBuffers set;
    ASSERT_TRUE(SetupMeshBuffers(record, kPosition, set, false));
    EXPECT_EQ(set.streams[0].buffer, oldStream);
    EXPECT_EQ(device->Bytes(set.streams[0].buffer), oldBytes) << "the node still draws the old geometry";

    const int deletesBefore = device->CountCalls("DeleteBuffer");
    ReleaseMeshRenderingRecord(record);
    EXPECT_EQ(device->CountCalls("DeleteBuffer") - deletesBefore, 2) << "the old record's two buffers, once";
    DestroySingleObject(mesh);
    EXPECT_EQ(device->LiveBuffers(), 0);
}

TEST_F(MeshDrawTest, ReleasingARecordDropsItsFourReferences)
{
    Mesh* mesh = NewNamedMesh("main", 3);
    Mesh* extra = NewNamedMesh("extra", 3);
    MeshRenderingRecord record{mesh->AcquireSharedMeshData(), extra->AcquireSharedMeshData(),
                               mesh->AcquireSharedMeshRenderingData(), extra->AcquireSharedMeshRenderingData(), 0,
                               nullptr};
    for (const ThreadSharedObject* held :
         {static_cast<const ThreadSharedObject*>(record.meshData), static_cast<const ThreadSharedObject*>(record.additionalData),
          static_cast<const ThreadSharedObject*>(record.meshRendering),
          static_cast<const ThreadSharedObject*>(record.additionalRendering)})
        EXPECT_EQ(held->GetRefCount(), 2);
    ReleaseMeshRenderingRecord(record);
    EXPECT_EQ(mesh->GetSharedData().GetRefCount(), 1);
    EXPECT_EQ(extra->GetSharedData().GetRefCount(), 1);
    EXPECT_EQ(mesh->GetRenderingData()->GetRefCount(), 1);
    EXPECT_EQ(extra->GetRenderingData()->GetRefCount(), 1);
    EXPECT_EQ(record.meshData, nullptr);
}

TEST_F(MeshDrawTest, EqualLayoutsShareOneFormatAndOneDeviceDeclaration)
{
    Mesh* a = NewNamedMesh("a", 3);
    Mesh* b = NewNamedMesh("b", 5);
    Mesh* extra = NewNamedMesh("colors", 3);
    const std::vector<ColorRGBA32> colors(3, ColorRGBA32(9, 9, 9, 9));
    extra->SetColors32(colors.data(), 3);
    extra->CreateMeshBuffers();
    MeshBuffers setA, setB;
    ASSERT_TRUE(a->GetMeshBuffers(setA, kPosition));
    const int creates = device->DeclarationCreates();
    ASSERT_TRUE(b->GetMeshBuffers(setB, kPosition));
    EXPECT_EQ(a->GetRenderingData()->m_VertexFormat, b->GetRenderingData()->m_VertexFormat);
    EXPECT_EQ(setA.declaration, setB.declaration);
    EXPECT_EQ(device->DeclarationCreates(), creates);

    MeshVertexFormat* format = a->GetRenderingData()->m_VertexFormat;
    const size_t cached = format->GetCachedDeclarationCount();
    ASSERT_TRUE(a->GetMeshBuffers(setA, kPosition | kColor, extra));
    ASSERT_TRUE(a->GetMeshBuffers(setB, kPosition | kColor));
    EXPECT_EQ(format->GetCachedDeclarationCount(), cached + 2) << "with and without additional streams";
    EXPECT_NE(setA.declaration, setB.declaration);
    EXPECT_EQ(setA.streamCount, 2) << "the additional stream supplies the colours";
    EXPECT_EQ(setB.streamCount, 2) << "the default stream supplies them";
    EXPECT_EQ(setB.streams[1].buffer, device->DefaultStream(0));
}

TEST_F(MeshDrawTest, DeclarationsFeedMissingChannelsFromEarlierTexCoordsOrDefaultStreams)
{
    Mesh* mesh = NewNamedMesh("uv", 3);
    const std::vector<Vector2f> uvs(3, Vector2f(0.25f, 0.5f));
    mesh->SetUVs(0, &uvs[0].x, 2, 3);
    MeshBuffers set;
    // Position, normal, colour, uv0, uv2 and tangent requested; the mesh has
    // position and uv0; uv1 is not requested.
    const ShaderChannelMask requested = kPosition | kNormal | kColor | kUV0 | kUV2 | ChannelBit(ShaderChannel::Tangent);
    ASSERT_TRUE(mesh->GetMeshBuffers(set, requested));
    ASSERT_EQ(set.streamCount, 3);
    EXPECT_EQ(set.streams[1].buffer, device->DefaultStream(1)) << "normals come first, from the normal/tangent stream";
    EXPECT_EQ(set.streams[2].buffer, device->DefaultStream(0));
    EXPECT_EQ(set.streams[1].stride, 8u);

    ChannelInfoArray layout;
    const MeshVertexFormat* format = mesh->GetRenderingData()->m_VertexFormat;
    format->BuildDeclarationLayout(requested, nullptr, layout);
    const ChannelInfo& uv0 = mesh->GetVertexData().GetChannel(3);
    const ChannelInfo expected[kShaderChannelCount] = {
        mesh->GetVertexData().GetChannel(0),
        {1, 0, uint8_t(VertexChannelFormat::UNorm8), 4},
        {2, 0, uint8_t(VertexChannelFormat::UNorm8), 4},
        uv0,
        {},
        uv0,
        {},
        {1, 4, uint8_t(VertexChannelFormat::UNorm8), 4},
    };
    for (int c = 0; c < kShaderChannelCount; ++c)
        EXPECT_TRUE(layout[c] == expected[c]) << "channel " << c;

    // A texture coordinate with none before it and not defaultable stays out.
    Mesh* bare = NewNamedMesh("bare", 3);
    bare->CreateMeshBuffers();
    bare->GetRenderingData()->m_VertexFormat->BuildDeclarationLayout(kPosition | kUV0, nullptr, layout);
    EXPECT_EQ(layout[3].dimension, 0);
    ASSERT_TRUE(bare->GetMeshBuffers(set, kPosition | kUV0));
    EXPECT_EQ(set.streamCount, 1);
}

// A record's set is kept on the mesh's rendering data between draws: an
// upload in place, another pass's channels and a declaration reset must all
// show in the next set a record gives, as in the set the mesh makes itself.
TEST_F(MeshDrawTest, AKeptRecordSetFollowsUploadsInPlacePassChannelsAndDeclarationResets)
{
    Mesh* mesh = NewNamedMesh("kept", 3);
    SetIndices(mesh, {0, 1, 2}, 0);
    const std::vector<ColorRGBA32> colors(3, ColorRGBA32(1, 2, 3, 4));
    mesh->SetColors32(colors.data(), 3);
    mesh->CreateMeshBuffers();
    const SharedMeshRenderingData* rendering = mesh->GetRenderingData();
    VertexChannelFormats formats;
    mesh->GetVertexData().GetChannelFormats(formats);

    struct Step
    {
        const char* what;
        ShaderChannelMask requested;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"first draw", kPosition, [] {}},
        {"again, from the kept set", kPosition, [] {}},
        {"another pass's channels", kPosition | kColor, [] {}},
        {"colours moved to a stream of their own",
         kPosition | kColor,
         [&] {
             mesh->ResizeVertices(3, mesh->GetChannelMask(), mesh->GetChannelMask(), formats, kSkinStreamArrangement);
             mesh->CreateMeshBuffers();
         }},
        {"indices removed",
         kPosition | kColor,
         [&] {
             SetIndices(mesh, {}, 0);
             mesh->CreateMeshBuffers();
         }},
        {"declarations reset", kPosition | kColor, [] { ClearMeshVertexDeclarationCaches(); }},
        {"a channel the mesh lacks", kPosition | kNormal, [] {}},
    };
    for (const Step& step : steps)
    {
        step.change();
        MeshRenderingRecord record{mesh->AcquireSharedMeshData(), nullptr, mesh->AcquireSharedMeshRenderingData(),
                                   nullptr, 0, nullptr};
        ASSERT_EQ(record.meshRendering, rendering) << step.what << ": the rendering data is changed in place";
        MeshBuffers viaRecord, direct;
        const bool drawn = SetupMeshBuffers(record, step.requested, viaRecord, false);
        ReleaseMeshRenderingRecord(record);
        EXPECT_GT(rendering->m_VertexFormat->GetCachedDeclarationCount(), 0u) << step.what;
        ASSERT_EQ(drawn, mesh->GetMeshBuffers(direct, step.requested)) << step.what;
        EXPECT_EQ(viaRecord.indexBuffer, direct.indexBuffer) << step.what;
        EXPECT_EQ(viaRecord.declaration, direct.declaration) << step.what;
        ASSERT_EQ(viaRecord.streamCount, direct.streamCount) << step.what;
        for (int s = 0; s < direct.streamCount; ++s)
        {
            EXPECT_EQ(viaRecord.streams[s].buffer, direct.streams[s].buffer) << step.what << " stream " << s;
            EXPECT_EQ(viaRecord.streams[s].stride, direct.streams[s].stride) << step.what << " stream " << s;
        }
    }
    EXPECT_NE(mesh->GetRenderingData()->m_Streams[1].buffer, nullptr) << "the colours did get a stream";
    EXPECT_EQ(mesh->GetRenderingData()->m_IndexBuffer, nullptr);
}

TEST_F(MeshDrawTest, ALayoutNeedingMoreThanFourStreamsIsRefusedWithOneErrorNamingTheRenderer)
{
    Mesh* mesh = NewNamedMesh("wide", 3);
    const std::vector<Vector3f> normals(3, Vector3f(0, 1, 0));
    mesh->SetNormals(normals.data(), 3);
    const std::vector<ColorRGBA32> colors(3, ColorRGBA32(1, 1, 1, 1));
    mesh->SetColors32(colors.data(), 3);
    const std::vector<Vector2f> uvs(3, Vector2f(0, 0));
    mesh->SetUVs(0, &uvs[0].x, 2, 3);
    VertexChannelFormats formats;
    mesh->GetVertexData().GetChannelFormats(formats);
    const ShaderChannelMask fourStreams[kMaxVertexStreams] = {kPosition, kNormal, kColor, kUV0};
    mesh->ResizeVertices(3, mesh->GetChannelMask(), mesh->GetChannelMask(), formats, fourStreams);
    mesh->CreateMeshBuffers();
    Mesh* extra = NewNamedMesh("extra", 3);
    extra->CreateMeshBuffers();
    // Any named object stands for the renderer the record names.
    Object* renderer = ProduceObject(TestAsset::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(renderer, nullptr);
    renderer->SetName("Wide Renderer");

    MeshRenderingRecord record{mesh->AcquireSharedMeshData(), nullptr, mesh->AcquireSharedMeshRenderingData(),
                               nullptr, renderer->GetInstanceID(), nullptr};
    MeshBuffers set;
    EXPECT_TRUE(SetupMeshBuffers(record, kPosition | kNormal | kColor | kUV0, set, false));
    EXPECT_EQ(set.streamCount, 4) << "four streams fit";
    {
        SerializeLogCapture log;
        EXPECT_FALSE(SetupMeshBuffers(record, kPosition | ChannelBit(ShaderChannel::Tangent), set, false));
        EXPECT_EQ(set.streamCount, 0);
        EXPECT_EQ(set.indexBuffer, nullptr);
        EXPECT_EQ(log.Messages().size(), 1u);
        EXPECT_EQ(log.Count("Wide Renderer"), 1u);
    }
    record.additionalData = extra->AcquireSharedMeshData();
    record.additionalRendering = extra->AcquireSharedMeshRenderingData();
    {
        SerializeLogCapture log;
        EXPECT_FALSE(SetupMeshBuffers(record, kPosition, set, false));
        EXPECT_EQ(log.Count("Wide Renderer"), 1u);
    }
    ReleaseMeshRenderingRecord(record);
}

TEST_F(MeshDrawTest, ARecordWithoutVerticesOrFormatDrawsNothingAndASkinnedBufferReplacesStreamZero)
{
    Mesh* empty = NewMesh();
    empty->CreateMeshBuffers();
    MeshRenderingRecord record{empty->AcquireSharedMeshData(), nullptr, empty->AcquireSharedMeshRenderingData(),
                               nullptr, 0, nullptr};
    MeshBuffers set;
    set.streamCount = 2;
    EXPECT_FALSE(SetupMeshBuffers(record, kPosition, set, false));
    EXPECT_EQ(set.streamCount, 0);
    ReleaseMeshRenderingRecord(record);

    Mesh* mesh = NewNamedMesh("skinned", 3);
    mesh->CreateMeshBuffers();
    Mesh* skinTarget = NewNamedMesh("target", 3);
    skinTarget->CreateMeshBuffers();
    record = MeshRenderingRecord{mesh->AcquireSharedMeshData(), nullptr, mesh->AcquireSharedMeshRenderingData(),
                                 nullptr, 0, skinTarget->GetRenderingData()->m_Streams[0].buffer};
    ASSERT_TRUE(SetupMeshBuffers(record, kPosition, set, false));
    EXPECT_EQ(set.streams[0].buffer, record.skinnedVertexBuffer);
    EXPECT_EQ(set.streams[0].stride, 12u);
    ReleaseMeshRenderingRecord(record);
}

TEST_F(MeshDrawTest, SkinBuffersHoldTheInfluencesInTheAskedShape)
{
    Mesh* mesh = NewNamedMesh("skin", 2);
    SetIndices(mesh, {0, 1, 1}, 0);
    std::vector<BoneInfluence> weights(2, BoneInfluence{{0.6f, 0.2f, 0.2f, 0}, {3, 1, 2, 0}});
    ASSERT_TRUE(mesh->SetBoneWeights(weights.data(), 2));
    struct
    {
        int bones;
        size_t bytes;
    } const shapes[] = {{4, 64}, {2, 32}, {1, 8}};
    for (const auto& shape : shapes)
    {
        VertexBuffer* buffer = mesh->GetSkinBuffer(shape.bones);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(device->Bytes(buffer).size(), shape.bytes);
        EXPECT_EQ(mesh->GetSkinBuffer(shape.bones), buffer) << "made once";
    }
    int32_t bone;
    std::memcpy(&bone, device->Bytes(mesh->GetSkinBuffer(1)).data(), 4);
    EXPECT_EQ(bone, 3);
    EXPECT_EQ(mesh->GetSkinBuffer(3), nullptr);
    Mesh* noIndices = NewNamedMesh("loose", 2);
    ASSERT_TRUE(noIndices->SetBoneWeights(weights.data(), 2));
    EXPECT_EQ(noIndices->GetSkinBuffer(4), nullptr);
}
} // namespace

// A set is made on the stack for every draw: built over dirty memory and
// after Clear, every field must read empty (a stream left out would hand the
// device a stale buffer).
TEST(MeshBuffersTest, ANewOrClearedSetIsEmptyOverDirtyMemory)
{
    alignas(MeshBuffers) unsigned char storage[sizeof(MeshBuffers)];
    std::memset(storage, 0xAB, sizeof(storage));
    MeshBuffers* set = new (storage) MeshBuffers();
    auto expectEmpty = [](const MeshBuffers& s, const char* when) {
        EXPECT_EQ(s.indexBuffer, nullptr) << when;
        EXPECT_EQ(s.streamCount, 0) << when;
        EXPECT_EQ(s.declaration, nullptr) << when;
        for (int i = 0; i < kMeshDrawStreamCount; ++i)
        {
            EXPECT_EQ(s.streams[i].buffer, nullptr) << when << " stream " << i;
            EXPECT_EQ(s.streams[i].stride, 0u) << when << " stream " << i;
        }
    };
    expectEmpty(*set, "new");
    set->indexBuffer = reinterpret_cast<IndexBuffer*>(storage);
    set->streamCount = kMeshDrawStreamCount;
    for (MeshBufferStream& stream : set->streams)
        stream = MeshBufferStream{reinterpret_cast<VertexBuffer*>(storage), 24};
    set->declaration = reinterpret_cast<VertexDeclaration*>(storage);
    set->Clear();
    expectEmpty(*set, "cleared");
}
