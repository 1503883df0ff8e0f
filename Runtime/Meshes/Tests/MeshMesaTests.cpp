// Meshes drawn on Mesa's OpenGL ES through filter, renderer, render node and
// the node record's stream set-up; pixels read back at known points.
#include <memory>

#include <gtest/gtest.h>

#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Meshes/Tests/MeshMesaDevice.h"
#include "Runtime/Meshes/Tests/MeshSceneTestSupport.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Settings/PlayerSettings.h"
#include <cmath>
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// Colour = the normal's absolute value.
const char* const kNormalColors = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
in vec3 in_NORMAL0;
out vec3 normal;
uniform mat4 glstate_matrix_mvp;
void main() { normal = in_NORMAL0; gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
in vec3 normal;
out vec4 color;
void main() { color = vec4(abs(normal), 1.0); }
#endif
)";

// Reads positions only and writes 255 everywhere it draws, so against the black clear a pixel's
// red byte tells whether geometry covered it.
const char* const kWhite = R"(#version 300 es
#ifdef VERTEX
in vec4 in_POSITION0;
uniform mat4 glstate_matrix_mvp;
void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }
#endif
#ifdef FRAGMENT
precision mediump float;
out vec4 color;
void main() { color = vec4(1.0); }
#endif
)";

// The single-node draw as the batching code does it: the record's buffers
// through SetupMeshBuffers, each submesh with strips replaced as asked (a
// device draws quads only with strips kept, for tessellation).
bool g_ReplaceStrips[2] = {false, false};
// Set after each BeginDraw and before the node callback runs, because DrawNode reads it to choose
// the streams to set up.
uint32_t g_ReadChannels = 0; // the bound program's channels
void DrawNode(const RenderNodeQueue& queue, uint32_t nodeIndex, const ChannelAssigns& channels, int subset)
{
    const MeshRenderingRecord& record = GetMeshNodeRecord(queue, nodeIndex);
    MeshBuffers set;
    // A failed set-up draws nothing, so the caller's pixel checks find the black clear.
    if (!SetupMeshBuffers(record, g_ReadChannels, set, false))
        return;
    // The low bit picks the flag: submeshes 0 and 1 have their own, and a submesh 2 would share
    // the flag of 0.
    const MeshDrawRange range = GetSubMeshDrawRange(record.meshData->m_SubMeshes[size_t(subset)], g_ReplaceStrips[subset & 1]);
    DrawMeshBuffers(set, &range, 1, &channels);
}

// Opens a device for each test and hooks DrawNode into the renderer's draw services, so a node's
// callback ends in the code above. The device is closed in AfterObjectsDeleted rather than in a
// TearDown, so that scene objects can give up their buffers while it still exists.
class MeshMesaTest : public MeshSceneTest
{
protected:
    void SetUp() override
    {
        MeshSceneTest::SetUp();
        gl.reset(new MeshMesaDevice());
        ASSERT_TRUE(gl->IsOpen()) << gl->GetError();
        GetMeshRendererDrawServices().nodeDraw = &DrawNode;
        g_ReplaceStrips[0] = g_ReplaceStrips[1] = false;
    }
    void AfterObjectsDeleted() override
    {
        GetMeshRendererDrawServices().nodeDraw = nullptr;
        if (gl != nullptr)
        {
            // Asked just before the device goes, so GL errors raised while objects were being
            // deleted count too.
            EXPECT_EQ(gl->GetGLErrorCount(), 0);
        }
        gl.reset();
    }

    // A game object with filter and renderer showing mesh, drawn through its
    // node: every submesh of the mesh, then read back.
    void DrawThroughNode(Mesh* mesh, const char* program)
    {
        GameObject* gameObject = Make({"MeshFilter", "MeshRenderer"});
        auto* renderer = Find<MeshRenderer>(gameObject, kClassMeshRenderer);
        Find<MeshFilter>(gameObject, kClassMeshFilter)->SetSharedMesh(mesh);
        // The filter must have passed the mesh to the renderer on the same object before a node is
        // made from it.
        ASSERT_EQ(renderer->GetCachedMesh(), mesh);
        ASSERT_TRUE(gl->BeginDraw(program));
        g_ReadChannels = gl->GetReadChannels();
        RenderNodeQueue queue;
        const int index = renderer->AddAsRenderNode(queue, -1, -1, 0);
        // A negative index means that no node was added, and it would be cast to a huge size_t
        // below.
        ASSERT_GE(index, 0);
        const RenderNode& node = queue.GetNode(size_t(index));
        for (uint32_t s = 0; s < mesh->GetSubMeshCount(); ++s)
            node.drawCallback(queue, uint32_t(index), gl->GetChannels(), int(s));
        gl->ReadBack();
        gl->EndDraw();
        // Cleaned up last, since the callbacks read their records from the queue.
        queue.Cleanup();
    }
    static Mesh* NewEmptyMesh()
    {
        Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetName("drawn");
        return mesh;
    }

    std::unique_ptr<MeshMesaDevice> gl;
};

TEST_F(MeshMesaTest, TheBuildersCubeDrawsThroughFilterRendererAndNode)
{
    Mesh* built = NewEmptyMesh();
    BuildCubeMesh(*built);
    // Turned an eighth about y: the faces seen along z have normals
    // (+-0.71, 0, +-0.71), which no default stream gives.
    const float c = 0.70710678f;
    // A rotation by 45 degrees: the corner at x = 0.5, z = 0.5 moves to a distance of 0.71 from
    // the y axis along x or z. The signs of the turned normals do not matter, as the shader takes
    // absolute values.
    Matrix4x4f turn = Matrix4x4f::identity;
    turn.Get(0, 0) = c, turn.Get(0, 2) = c, turn.Get(2, 0) = -c, turn.Get(2, 2) = c;
    Mesh* cube = NewEmptyMesh();
    cube->CopyTransformed(*built, turn);
    cube->InitializeAfterLoad(AwakeFromLoadMode(0));
    DrawThroughNode(cube, kNormalColors);
    // The turned unit cube covers x within +-0.71 of the centre (pixels
    // 10-53) and y within +-0.5 (16-47).
    for (int x : {14, 32, 50})
    {
        const uint8_t* pixel = gl->Pixel(x, 32);
        // 0.7071 * 255 is about 180. Culling and depth are off, so front and back side faces all
        // write here, but their absolute normals give one colour. The top and bottom faces are
        // seen edge-on, which keeps green at 0.
        EXPECT_NEAR(pixel[0], 180, 2) << x;
        EXPECT_EQ(pixel[1], 0) << x;
        EXPECT_NEAR(pixel[2], 180, 2) << x;
    }
    // Pixel centre 52.5 maps to 52.5 / 32 - 1 = 0.64, beyond the top edge at 0.5.
    EXPECT_EQ(gl->Pixel(32, 52)[0], 0) << "above the cube";
    for (int xy : {4, 60})
        EXPECT_EQ(gl->Pixel(xy, xy)[0] + gl->Pixel(xy, xy)[1] + gl->Pixel(xy, xy)[2], 0) << "outside the cube " << xy;
}

TEST_F(MeshMesaTest, StripAndQuadSubmeshesDrawTheirTriangulatedRanges)
{
    // Left: a strip over x -0.9..-0.1; right: one quad over x 0.1..0.9.
    Mesh* mesh = NewEmptyMesh();
    // Vertices 0 to 5 are bottom and top pairs at x = -0.9, -0.5 and -0.1, the zigzag order a
    // strip needs; 6 to 9 go round the quad's corners.
    const std::vector<Vector3f> positions = {
        Vector3f(-0.9f, -0.5f, 0), Vector3f(-0.9f, 0.5f, 0), Vector3f(-0.5f, -0.5f, 0), Vector3f(-0.5f, 0.5f, 0),
        Vector3f(-0.1f, -0.5f, 0), Vector3f(-0.1f, 0.5f, 0), Vector3f(0.1f, -0.5f, 0),  Vector3f(0.9f, -0.5f, 0),
        Vector3f(0.9f, 0.5f, 0),   Vector3f(0.1f, 0.5f, 0)};
    mesh->SetVertices(positions.data(), uint32_t(positions.size()));
    mesh->SetSubMeshCount(2, false);
    const uint16_t strip[] = {0, 1, 2, 3, 4, 5};
    const uint16_t quad[] = {6, 7, 8, 9};
    // The third argument is the submesh and the fourth its topology: 1 for the strip, 2 for quads,
    // and 0 for the triangle list both are drawn as.
    ASSERT_TRUE(mesh->SetIndices(strip, 6, 0, 1, true));
    ASSERT_TRUE(mesh->SetIndices(quad, 4, 1, 2, true));
    mesh->InitializeAfterLoad(AwakeFromLoadMode(0));
    // Quads become triangles even with strip replacement off, so only the strip needs its flag
    // set.
    EXPECT_EQ(mesh->GetSubMeshForDrawing(1, false).topology, 0);

    // The strip as its triangle list (as with tessellation bound), the quads
    // as theirs (as always without).
    g_ReplaceStrips[0] = true;
    // The same request DrawNode makes for submesh 0 now that its flag is set.
    EXPECT_EQ(mesh->GetSubMeshForDrawing(0, true).topology, 0);
    DrawThroughNode(mesh, kWhite);
    // Along row 32, x = 8, 20 and 28 hit the first, third and fourth strip triangles, and 36 and
    // 56 hit the two halves of the quad, so losing one of these leaves a black point.
    for (int x : {8, 20, 28, 36, 48, 56})
        EXPECT_EQ(gl->Pixel(x, 32)[0], 255) << x;
    EXPECT_EQ(gl->Pixel(32, 32)[0], 0) << "the gap between the two";
    EXPECT_EQ(gl->Pixel(20, 4)[0], 0) << "below both";
}

TEST_F(MeshMesaTest, NormalsAMeshLacksComeFromTheDefaultStream)
{
    Mesh* mesh = NewEmptyMesh();
    const std::vector<Vector3f> positions = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0),
                                             Vector3f(0.5f, 0.5f, 0), Vector3f(-0.5f, 0.5f, 0)};
    mesh->SetVertices(positions.data(), 4);
    const uint16_t triangles[] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh->SetIndices(triangles, 6, 0, 0, true));
    mesh->InitializeAfterLoad(AwakeFromLoadMode(0));
    // With normals of its own the mesh would not need the default stream, and the colour below
    // would prove nothing about it.
    ASSERT_FALSE(mesh->HasChannel(ShaderChannel::Normal));
    DrawThroughNode(mesh, kNormalColors);
    const uint8_t* centre = gl->Pixel(32, 32);
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[2], 255) << "normal (0, 0, 1) drawn blue";
    EXPECT_EQ(gl->Pixel(4, 4)[2], 0);
}

TEST_F(MeshMesaTest, AnUnreadableMeshDrawsTheSamePixelsFromItsDeviceCopy)
{
    std::vector<uint8_t> before;
    // The readable cube goes first, so its pixels are there to compare when the unreadable one is
    // drawn.
    for (bool unreadable : {false, true})
    {
        Mesh* cube = NewEmptyMesh();
        BuildCubeMesh(*cube);
        cube->SetIsReadable(!unreadable);
        cube->InitializeAfterLoad(AwakeFromLoadMode(0));
        // A null data pointer shows that the vertices are gone from CPU memory, so the draw has to
        // use the device's buffers. The vertex count outlives the data: 6 faces of 4 corners make
        // 24.
        EXPECT_EQ(cube->GetVertexData().GetDataPtr() == nullptr, unreadable);
        EXPECT_EQ(cube->GetVertexCount(), 24u);
        DrawThroughNode(cube, kNormalColors);
        // Copied, because the next read-back overwrites the device's single pixel buffer.
        std::vector<uint8_t> pixels(gl->Pixel(0, 0), gl->Pixel(0, 0) + 64 * 64 * 4);
        if (!unreadable)
            before = pixels;
        else
            EXPECT_TRUE(pixels == before);
    }
}
} // namespace

// --- A strand bent by two bones, skinned through the renderer on the CPU
// (geometry job) and on the GPU (transform feedback), against the same
// strand with the reference positions drawn by a mesh renderer.
namespace
{
const uint32_t kStrandRows = 9; // 8 quads

// Rows climb from y = -0.8 to -0.8 + 0.2 * 8 = 0.8. Row r owns vertices 2r (left) and 2r + 1
// (right), an order that the index pattern and UpperWeight both rely on.
std::vector<Vector3f> StrandBindPositions()
{
    std::vector<Vector3f> positions;
    for (uint32_t r = 0; r < kStrandRows; ++r)
        for (float x : {-0.1f, 0.1f})
            positions.push_back(Vector3f(x, -0.8f + 0.2f * float(r), 0.0f));
    return positions;
}

void FillStrandTopology(Mesh& mesh, const std::vector<Vector3f>& positions)
{
    mesh.SetVertices(positions.data(), uint32_t(positions.size()));
    std::vector<uint32_t> triangles;
    // Quad s spans vertices 2s to 2s + 3, cut into (0, 2, 1) and (1, 2, 3). The last, s = 7, uses
    // 14 to 17; the s + 1 bound stops before a row with none above it.
    for (uint32_t s = 0; s + 1 < kStrandRows; ++s)
        for (uint32_t k : {0u, 2u, 1u, 1u, 2u, 3u})
            triangles.push_back(s * 2 + k);
    mesh.SetSubMeshCount(1, false);
    mesh.SetIndices(triangles.data(), uint32_t(triangles.size()), 0, 0, false);
    mesh.RecalculateBounds();
}

// Row r follows bone 1 by r / 8.
float UpperWeight(uint32_t vertex)
{
    // Integer division turns a vertex into its row: vertex 5 is in row 2 and gets 2 / 8 = 0.25.
    // The bottom row gets 0 and the top row 1.
    return float(vertex / 2) / float(kStrandRows - 1);
}

Quaternionf AboutZ(float radians)
{
    // A unit quaternion in x, y, z, w order, which takes the sine and cosine of half the angle.
    return Quaternionf(0.0f, 0.0f, std::sin(radians * 0.5f), std::cos(radians * 0.5f));
}

// Adds a PlayerSettings to the manager context, because RunStrand chooses between CPU and GPU
// skinning through its gpuSkinning flag. The fixture owns the object.
class SkinnedMesaTest : public MeshMesaTest
{
protected:
    void SetUp() override
    {
        MeshMesaTest::SetUp();
        settings = new PlayerSettings(kMemBaseObject);
        SetManagerInContext(kPlayerSettingsSlot, settings);
    }
    void TearDown() override
    {
        // The slot is emptied before the delete, so the context does not keep a pointer to freed
        // settings.
        SetManagerInContext(kPlayerSettingsSlot, nullptr);
        delete settings;
        MeshMesaTest::TearDown();
    }

    // Draws the renderer's node (or, with reference, the mesh renderer's) and
    // returns the back buffer's coverage.
    std::vector<bool> Coverage(BaseRenderer& renderer)
    {
        // ASSERT macros need a function returning void, so this helper uses EXPECT and guards the
        // node index by hand.
        EXPECT_TRUE(gl->BeginDraw(kWhite));
        g_ReadChannels = gl->GetReadChannels();
        RenderNodeQueue queue;
        const int index = renderer.AddAsRenderNode(queue, -1, -1, 0);
        EXPECT_GE(index, 0);
        if (index >= 0)
            queue.GetNode(size_t(index)).drawCallback(queue, uint32_t(index), gl->GetChannels(), 0);
        gl->ReadBack();
        gl->EndDraw();
        queue.Cleanup();
        // One flag per pixel, in rows from the bottom. The shader gives 255 over a clear to 0, so
        // the threshold of 127 separates drawn from empty.
        std::vector<bool> covered(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                covered[size_t(y) * 64 + size_t(x)] = gl->Pixel(x, y)[0] > 127;
        return covered;
    }

    // Bends the strand through ten poses and compares each skinned picture with one whose vertices
    // are blended here in plain float code. The two runs differ in the gpuSkinning flag and the
    // buffer mode they expect.
    void RunStrand(bool gpu)
    {
        settings->gpuSkinning = gpu;
        const std::vector<Vector3f> bind = StrandBindPositions();
        Mesh* skinnedMesh = NewEmptyMesh();
        FillStrandTopology(*skinnedMesh, bind);
        std::vector<BoneInfluence> weights;
        // Four weights, then four bone indices. Row 2 gets weights 0.75 and 0.25 on bones 0 and 1;
        // the spare slots name bone 0 with weight 0, so they add nothing.
        for (uint32_t v = 0; v < bind.size(); ++v)
            weights.push_back(BoneInfluence{{1.0f - UpperWeight(v), UpperWeight(v), 0, 0}, {0, 1, 0, 0}});
        // Identity bind poses add no offset of their own, so each bone moves vertices by its
        // transform alone. This is what lets the reference below use the plain rotation.
        const Matrix4x4f poses[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
        skinnedMesh->SetBindposes(poses, 2);
        ASSERT_TRUE(skinnedMesh->SetBoneWeights(weights.data(), uint32_t(weights.size())));

        GameObject* strand = Make({"SkinnedMeshRenderer"});
        auto* renderer = Find<SkinnedMeshRenderer>(strand, kClassSkinnedMeshRenderer);
        renderer->InitializeAfterLoad(AwakeFromLoadMode(0));
        renderer->SetMesh(skinnedMesh);
        renderer->SetQuality(2);
        Transform* lower = Make({})->GetTransformComponent();
        Transform* upper = Make({})->GetTransformComponent();
        dynamic_array<InstanceID> bones;
        // The order here gives the indices used in the weights: lower is bone 0, upper is bone 1.
        bones.push_back(lower->GetInstanceID());
        bones.push_back(upper->GetInstanceID());
        renderer->SetBones(bones);
        // No camera culls this scene, so visibility is reported by hand before the update loop.
        renderer->RendererBecameVisible();

        // Built with the same triangles as the skinned mesh, so the comparison is about vertex
        // positions.
        Mesh* referenceMesh = NewEmptyMesh();
        FillStrandTopology(*referenceMesh, bind);
        GameObject* reference = Make({"MeshFilter", "MeshRenderer"});
        Find<MeshFilter>(reference, kClassMeshFilter)->SetSharedMesh(referenceMesh);
        auto* referenceRenderer = Find<MeshRenderer>(reference, kClassMeshRenderer);

        for (int frame = 0; frame < 10; ++frame)
        {
            // Runs from 0.15 to 1.5 radians, about 86 degrees; even frame 0 is bent, so a skin
            // left in its bind pose is not what is wanted.
            const float angle = 0.15f * float(frame + 1);
            upper->SetRotation(AboutZ(angle));
            std::vector<Vector3f> expected(bind.size());
            Matrix4x4f rotation;
            rotation.SetTR(Vector3f(0, 0, 0), AboutZ(angle));
            for (size_t v = 0; v < bind.size(); ++v)
            {
                const float w = UpperWeight(uint32_t(v));
                // Linear blend of the resting position under bone 0 and the rotated one under bone
                // 1. At 1.5 radians, vertex 9 at (0.1, 0, 0) with w = 0.5 lies halfway to (0.007,
                // 0.1, 0), at about (0.054, 0.05, 0).
                expected[v] = bind[v] * (1.0f - w) + rotation.MultiplyPoint3(bind[v]) * w;
            }
            referenceMesh->SetVertices(expected.data(), uint32_t(expected.size()));

            dynamic_array<SkinnedMeshRenderer*> processed;
            SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateNormal, &processed);
            // The strand is the one skinned renderer in the scene; the reference uses a plain
            // MeshRenderer.
            ASSERT_EQ(processed.size(), 1u);
            // Shows which path ran, so a GPU run that fell back to the CPU fails here instead of
            // passing on matching pixels.
            ASSERT_EQ(renderer->GetSkinnedBufferMode(), gpu ? 3 : 1);
            // Each call has its own frame, clear and result, so the two pictures do not mix.
            const std::vector<bool> drawn = Coverage(*renderer);
            const std::vector<bool> wanted = Coverage(*referenceRenderer);
            int covered = 0, differing = 0;
            for (size_t i = 0; i < wanted.size(); ++i)
            {
                covered += wanted[i] ? 1 : 0;
                differing += wanted[i] != drawn[i] ? 1 : 0;
            }
            // Two blank pictures would match perfectly, so a minimum is required. The straight
            // strand covers about 6.4 x 51 pixels, near 330, which leaves room for the shrinking a
            // bend causes.
            EXPECT_GT(covered, 150) << "frame " << frame;
            // Edge pixels may round differently between the kernels and the reference.
            EXPECT_LE(differing, 6) << (gpu ? "GPU" : "CPU") << " skin, frame " << frame;
        }
    }

    PlayerSettings* settings = nullptr;
};

TEST_F(SkinnedMesaTest, CPUSkinMatchesTheReferenceEveryFrame)
{
    RunStrand(false);
}

// Uses the same poses and limits as the CPU run; the GL error check in AfterObjectsDeleted also
// covers the calls made for transform feedback.
TEST_F(SkinnedMesaTest, TransformFeedbackSkinMatchesTheReferenceEveryFrame)
{
    RunStrand(true);
}
} // namespace
