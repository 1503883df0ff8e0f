// The particle renderer as a component and through a camera's frame on the
// recording device: what is scheduled, what is drawn, the sort order, the
// settings' repairs and the mesh cache.
#include "Runtime/ParticleSystem/Renderer/Tests/ParticleRendererTestSupport.h"

#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"

namespace
{
class ParticleRendererFrameTest : public ParticleRendererTest
{
protected:
    // Draws of the frame so far: index count, first index byte.
    std::vector<std::pair<int, int>> Draws() const
    {
        std::vector<std::pair<int, int>> out;
        // The vertex count is left out here, so a test that needs it reads the draw ranges
        // directly.
        for (const DrawBuffersRange& range : recorder.GetAllDrawRanges())
            out.emplace_back(range.indexCount, range.firstIndexByte);
        return out;
    }
};

// The low three bits of the vertex number pick a corner of the unit cube, so vertex 5 is (1, 0, 1)
// and vertex 13 repeats it. Indices name the vertices in order, in threes: 24 vertices give 24
// indices, while 8 give 6 and leave the last two unused. Indices are 16 bits wide, so more than
// 65536 vertices would wrap.
Mesh* NewCubeLikeMesh(int vertices)
{
    auto* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    std::vector<Vector3f> positions(size_t(vertices), Vector3f(0, 0, 0));
    for (int v = 0; v < vertices; ++v)
        positions[size_t(v)] = Vector3f(float(v % 2), float((v / 2) % 2), float(v / 4 % 2));
    mesh->SetVertices(positions.data(), uint32_t(vertices));
    std::vector<uint16_t> indices;
    for (int t = 0; t + 2 < vertices; t += 3)
        indices.insert(indices.end(), {uint16_t(t), uint16_t(t + 1), uint16_t(t + 2)});
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, true);
    return mesh;
}
} // namespace

TEST_F(ParticleRendererFrameTest, BillboardBatchesAndDrawsFollowTheParticleCountAndQuadSupport)
{
    struct Case
    {
        const char* name;
        bool nativeQuads;
        size_t particles;
        int topology;
        std::vector<ScheduledEntry> entries;
        std::vector<int> draws; // index counts, all from the list's first index
    };
    // A quad takes four vertices, so 16-bit indices reach 65536 / 4 = 16384 quads. 20000 particles
    // need 80000 vertices, an index list for 16384 quads (98304 indices) and two draws, the second
    // with the remaining 3616. Native quads need no index list, so that entry is missing and both
    // draws report 0 indices. Three particles get a list of just 18.
    const Case cases[] = {
        {"20000 particles, triangles", false, 20000, kPrimitiveTriangles,
         {{52, 80000, 0}, {1, 0, 98304}}, {16384 * 6, 3616 * 6}},
        {"20000 particles, native quads", true, 20000, kPrimitiveQuads, {{52, 80000, 0}}, {0, 0}},
        {"3 particles", false, 3, kPrimitiveTriangles, {{52, 12, 0}, {1, 0, 18}}, {18}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Must be set before Prepare, since it decides the topology and whether an index list is
        // scheduled at all.
        GetGraphicsCapabilities().hasNativeQuads = c.nativeQuads;
        ParticleSystem* system = MakeSystem();
        for (size_t i = 0; i < c.particles; ++i)
            AddParticle(*system, Vector3f(float(i % 100) * 0.01f, 0, 0));
        ParticleSystemRenderer* renderer = RendererOf(system);
        Camera* camera = MakeLookingCamera();
        // The recorder is shared by the cases, and the check below expects exactly one batch from
        // this one.
        recorder.batches.clear();
        ClearFakeGfxDeviceCalls(recorder);
        Prepare({renderer}, *camera);
        ASSERT_EQ(recorder.batches.size(), 1u);
        EXPECT_EQ(recorder.batches[0].topology, c.topology);
        ASSERT_EQ(recorder.batches[0].entries.size(), c.entries.size());
        for (size_t e = 0; e < c.entries.size(); ++e)
        {
            EXPECT_EQ(recorder.batches[0].entries[e].stride, c.entries[e].stride) << e;
            EXPECT_EQ(recorder.batches[0].entries[e].vertexCount, c.entries[e].vertexCount) << e;
            EXPECT_EQ(recorder.batches[0].entries[e].indexCount, c.entries[e].indexCount) << e;
        }
        Draw({renderer}, AllChannels());
        std::vector<int> indexCounts;
        for (const auto& draw : Draws())
        {
            indexCounts.push_back(draw.first);
            // Since the second draw reads the same indices from the start, it can reach its own
            // quads only through where its vertices begin.
            EXPECT_EQ(draw.second, Draws()[0].second) << "every draw starts at the list's first index";
        }
        EXPECT_EQ(indexCounts, c.draws);
        std::vector<int> vertexCounts;
        for (const DrawBuffersRange& range : recorder.GetAllDrawRanges())
            vertexCounts.push_back(range.vertexCount);
        // Checked for native quads too, where the index counts are 0 and do not show the split:
        // 65536 vertices, then 14464.
        if (c.particles == 20000)
        {
            EXPECT_EQ(vertexCounts, (std::vector<int>{16384 * 4, 3616 * 4}));
        }
        // Removes this case's system and camera and ends the frame, so the next case builds its
        // geometry afresh.
        DestroyObjectChecked(system->GetGameObjectPtr());
        DestroyObjectChecked(camera->GetGameObjectPtr());
        NextFrame();
    }
}

TEST_F(ParticleRendererFrameTest, TheSharedQuadListIndexesEachQuadAsTwoTriangles)
{
    ParticleSystem* system = MakeSystem();
    for (int i = 0; i < 3; ++i)
        AddParticle(*system, Vector3f(0, 0, 0));
    Camera* camera = MakeLookingCamera();
    Prepare({RendererOf(system)}, *camera);
    Draw({RendererOf(system)}, AllChannels());
    const auto* buffer = static_cast<const FakeIndexBuffer*>(recorder.GetLastDrawIndexBuffer());
    ASSERT_NE(buffer, nullptr);
    std::vector<uint16_t> indices(18);
    // The list may start anywhere in the buffer, so the copy begins at the draw's first index
    // byte. 18 indices of 2 bytes make 36 bytes. Quad q uses vertices 4q to 4q + 3, split along
    // the diagonal from its first to its third corner.
    std::memcpy(indices.data(), buffer->data.data() + recorder.GetLastDrawRanges()[0].firstIndexByte, 36);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11}));
}

// Reuse goes by view and frame, not by camera object: the two cameras are distinct but stand in
// the same place. The batch total runs 1, 1, 1, 2, 3 over the five calls to Prepare.
TEST_F(ParticleRendererFrameTest, GeometryIsBuiltOncePerViewAndFrameAndNotForEmptySystems)
{
    ParticleSystem* system = MakeSystem();
    AddParticle(*system, Vector3f(0, 0, 0));
    ParticleSystem* empty = MakeSystem();
    Camera* first = MakeLookingCamera();
    Camera* same = MakeLookingCamera();
    Prepare({RendererOf(system), RendererOf(empty)}, *first);
    ASSERT_EQ(recorder.batches.size(), 1u);
    EXPECT_EQ(recorder.batches[0].entries.size(), 2u) << "the system's quads and the index list, none for the empty one";
    Prepare({RendererOf(system), RendererOf(empty)}, *same);
    EXPECT_EQ(recorder.batches.size(), 1u) << "a camera with the same view reuses the geometry";
    // The count must survive the reuse, since the second Prepare scheduled nothing that could set
    // it.
    EXPECT_EQ(RendererOf(system)->GetFrameParticleCount(), 1u);

    Prepare({RendererOf(empty)}, *first);
    EXPECT_EQ(recorder.batches.size(), 1u) << "0 particles: no job";

    same->GetGameObjectPtr()->GetTransformComponent()->SetPosition(Vector3f(1, 0, -5));
    Prepare({RendererOf(system)}, *same);
    EXPECT_EQ(recorder.batches.size(), 2u) << "another view builds again";
    // Camera and view stay as in the last Prepare, so the new frame alone accounts for the third
    // batch.
    NextFrame();
    Prepare({RendererOf(system)}, *same);
    EXPECT_EQ(recorder.batches.size(), 3u) << "the next frame builds again";
}

TEST_F(ParticleRendererFrameTest, RenderModesPastMeshScheduleAndDrawNothing)
{
    ParticleSystem* system = MakeSystem();
    // Particles are added so that an empty result comes from the render mode and not from an empty
    // system.
    for (int i = 0; i < 4; ++i)
        AddParticle(*system, Vector3f(0, 0, 0));
    ParticleSystemRenderer* renderer = RendererOf(system);
    renderer->SetRenderMode(5);
    Camera* camera = MakeLookingCamera();
    ClearFakeGfxDeviceCalls(recorder);
    Prepare({renderer}, *camera);
    // Draw runs although Prepare scheduled nothing, so rendering has to cope with a renderer that
    // has no geometry.
    Draw({renderer}, AllChannels());
    EXPECT_TRUE(recorder.batches.empty());
    EXPECT_EQ(recorder.CountCalls("DrawBuffers"), 0);
}

TEST_F(ParticleRendererFrameTest, SortModesPutTheStorageInDrawOrder)
{
    struct Case
    {
        int mode;
        std::vector<float> ages;
    };
    // Mode 2 puts the lowest age first and mode 3 the highest. The particles share one position,
    // so distance cannot influence the order.
    const Case cases[] = {{2, {10, 50, 90}}, {3, {90, 50, 10}}};
    for (const Case& c : cases)
    {
        ParticleSystem* system = MakeSystem();
        for (float age : {50.0f, 90.0f, 10.0f})
            AddParticle(*system, Vector3f(0, 0, 0), 1.0f, age);
        ParticleSystemRenderer* renderer = RendererOf(system);
        renderer->SetSortMode(c.mode);
        Camera* camera = MakeLookingCamera();
        Prepare({renderer}, *camera);
        // Sorting happens in Prepare and rearranges the system's own arrays, so the result is read
        // from the storage and not from a draw.
        const ParticleSystemParticles& ps = system->GetParticles();
        EXPECT_EQ(std::vector<float>(ps.relativeAge.begin(), ps.relativeAge.end()), c.ages) << "mode " << c.mode;
        NextFrame();
    }
}

// A plain TEST is enough, as sorting needs only the particle arrays and the two matrices, with no
// device or scene.
TEST(ParticleSortTest, DistanceSortDrawsFarthestFirstAndParticlesBehindTheCameraLast)
{
    ParticleSystemParticles ps;
    // Seen from z = -5, the particles at 10 and -20 are both 15 units away, so a sort by plain
    // distance would tie them. The expected order needs the signed depth, which tells front from
    // behind.
    const float zs[] = {-8.0f, 3.0f, 10.0f, -20.0f, 6.0f};
    for (float z : zs)
    {
        const size_t i = ps.GetParticleCount();
        ps.Resize(i + 1);
        ps.position[i] = Vector3f(0, 0, z);
        ps.velocity[i] = ps.animatedVelocity[i] = Vector3f(0, 0, 0);
        ps.rotation[i] = 0, ps.size[i] = 1, ps.color[i] = 0, ps.randomSeed[i] = uint32_t(i);
        ps.relativeAge[i] = z; // tags the particle
        ps.invStartLifetime[i] = 1;
    }
    // Camera at z = -5 looking along +z: the view matrix flips z.
    Matrix4x4f V = Matrix4x4f::identity;
    // World z becomes view z = -z - 5, negative in front of the camera: 10 gives -15, 6 gives -11
    // and 3 gives -8, while -8 gives 3 and -20 gives 15.
    V.Get(2, 2) = -1.0f;
    V.Get(2, 3) = -5.0f;
    Matrix4x4f Vinv;
    InvertAffineMatrix4x4(V, Vinv);
    SortParticles(ps, V, Vinv, kParticleSortDistance);
    const std::vector<float> order(ps.relativeAge.begin(), ps.relativeAge.end());
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], 10.0f);
    EXPECT_EQ(order[1], 6.0f);
    EXPECT_EQ(order[2], 3.0f);
    // Either order is accepted for the two behind the camera; the test only requires that they
    // come last.
    const std::vector<float> behind(order.begin() + 3, order.end());
    EXPECT_TRUE((behind == std::vector<float>{-8.0f, -20.0f}) || (behind == std::vector<float>{-20.0f, -8.0f}));
    EXPECT_EQ(ps.position[0].z, 10.0f) << "every array moves with the particle";
}

TEST_F(ParticleRendererTest, ARendererWithoutASystemIsNeverInTheSceneAndDrawsNothing)
{
    // The scene must exist before renderers can be registered in it. It is cleaned up at the end,
    // after the objects are gone.
    InitializeRendererScene();
    GameObject* alone = CreateGameObject("Alone", "Transform", "ParticleSystemRenderer", nullptr);
    auto* renderer = static_cast<ParticleSystemRenderer*>(alone->FindComponentExactClassID(kClassParticleSystemRenderer));
    // Scene membership is settled here, so both the handle and the renderable state are read after
    // this call. A handle of -1 means that the renderer is not in the scene.
    Renderer::UpdatePendingRenderers(true);
    EXPECT_FALSE(renderer->GetRenderable());
    EXPECT_EQ(renderer->GetSceneHandle(), -1);
    Camera* camera = MakeLookingCamera();
    // Hands the renderer straight to the callback, bypassing the scene, so the callback itself has
    // to cope with a missing system.
    Prepare({renderer}, *camera);
    EXPECT_TRUE(recorder.batches.empty());
    EXPECT_EQ(renderer->GetFrameParticleCount(), 0u);

    // With a system it joins the scene once its bounds come.
    ParticleSystem* system = MakeSystem();
    AddParticle(*system, Vector3f(0, 0, 0));
    // No simulation runs here to supply bounds, so the test sets them by hand.
    RendererOf(system)->SetWorldAABB(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    Renderer::UpdatePendingRenderers(true);
    EXPECT_TRUE(RendererOf(system)->GetRenderable());
    EXPECT_NE(RendererOf(system)->GetSceneHandle(), -1);
    // Destroyed while the scene still exists, because this system's renderer holds a handle in it.
    DestroyObjectChecked(system->GetGameObjectPtr());
    DestroyObjectChecked(alone);
    CleanupRendererScene();
}

TEST_F(ParticleRendererTest, ConsistencyRepairsAndDefaults)
{
    ParticleSystem* system = MakeSystem();
    ParticleSystemRenderer* renderer = RendererOf(system);
    struct Case
    {
        float min, max, normal;
        float wantMin, wantMax, wantNormal;
    };
    const float nan = std::nanf("");
    // A maximum below the minimum is raised to it (0.3 and 0.1 become 0.3 and 0.3), negative sizes
    // become 0 and the normal direction is held between 0 and 1. NaN must turn into a real 0: it
    // compares unequal to everything, itself included, so one left in place would fail the check.
    const Case cases[] = {
        {0.3f, 0.1f, 0.5f, 0.3f, 0.3f, 0.5f},
        {-1.0f, 0.5f, -2.0f, 0.0f, 0.5f, 0.0f},
        {nan, 0.2f, 3.0f, 0.0f, 0.2f, 1.0f},
    };
    for (const Case& c : cases)
    {
        renderer->GetSettings().minParticleSize = c.min;
        renderer->GetSettings().maxParticleSize = c.max;
        renderer->GetSettings().normalDirection = c.normal;
        renderer->CheckConsistency();
        EXPECT_EQ(renderer->GetSettings().minParticleSize, c.wantMin);
        EXPECT_EQ(renderer->GetSettings().maxParticleSize, c.wantMax);
        EXPECT_EQ(renderer->GetSettings().normalDirection, c.wantNormal);
    }
    renderer->GetSettings().sortingFudge = 3.5f;
    // Read through the base type, so the test covers what code that knows only BaseRenderer gets.
    EXPECT_EQ(static_cast<BaseRenderer*>(renderer)->GetSortingFudge(), 3.5f);
    renderer->GetSettings().renderMode = 3;
    // Values other than the defaults are set first, so that the reset has something to undo. Any
    // nonzero reference would do, as 0 stands for no mesh.
    renderer->SetMeshReference(1, 77);
    renderer->ResetToDefaults();
    const ParticleRendererSettings& s = renderer->GetSettings();
    EXPECT_EQ(s.renderMode, 0);
    EXPECT_EQ(s.maxParticleSize, 0.5f);
    EXPECT_EQ(s.lengthScale, 2.0f);
    EXPECT_EQ(s.normalDirection, 1.0f);
    EXPECT_EQ(renderer->GetMeshReference(1), 0);
}

TEST_F(ParticleRendererTest, TheStoredFormRoundTripsAndTheMeshCacheCompacts)
{
    ParticleSystem* system = MakeSystem();
    ParticleSystemRenderer* renderer = RendererOf(system);
    Mesh* mesh = NewCubeLikeMesh(24);
    ParticleRendererSettings& s = renderer->GetSettings();
    s.renderMode = 4;
    s.sortMode = 2;
    s.maxParticleSize = 0.25f;
    s.pivot = Vector3f(1, 2, 3);
    // Slots 0 and 1 stay empty on purpose, so the test can tell a reference's slot from its place
    // in the cache.
    renderer->SetMeshReference(2, mesh->GetInstanceID());

    const std::vector<uint8_t> bytes = WriteObjectBytes(*renderer, kNoTransferOptions);
    ParticleSystem* other = MakeSystem();
    ParticleSystemRenderer* copy = RendererOf(other);
    ReadObjectBytes(*copy, bytes, kNoTransferOptions);
    // Reading the bytes restores settings and references; the mesh cache is checked only after
    // this step. The mesh has to be alive here, because the reference is just its instance ID.
    copy->InitializeAfterLoad(kAwakeFromLoad);
    EXPECT_EQ(copy->GetSettings().renderMode, 4);
    EXPECT_EQ(copy->GetSettings().sortMode, 2);
    EXPECT_EQ(copy->GetSettings().maxParticleSize, 0.25f);
    EXPECT_EQ(copy->GetSettings().pivot.z, 3.0f);
    EXPECT_EQ(copy->GetMeshReference(2), mesh->GetInstanceID());
    // m_Mesh2 alone lands in the first cache slot.
    EXPECT_EQ(copy->GetCachedMeshCount(), 1);
    EXPECT_EQ(copy->GetCachedMesh(0), mesh);
    // The mesh has 24 vertices, hence eight triangles and 24 cached indices. The null check comes
    // first because the next line dereferences the result.
    ASSERT_NE(copy->GetCachedIndices(0), nullptr);
    EXPECT_EQ(copy->GetCachedIndices(0)->indices.size(), 24u);
    EXPECT_GT(copy->GetLargestMeshExtent(), 0.0f);

    // Deleting the mesh drops it from the cache, not from the reference.
    DestroyObjectChecked(mesh);
    EXPECT_EQ(copy->GetCachedMesh(0), nullptr);
    EXPECT_EQ(copy->GetMeshReference(2) != 0, true);
}

TEST_F(ParticleRendererTest, TheSystemHandsItsBoundsToTheRenderer)
{
    ParticleSystem* system = MakeSystem(Vector3f(10, 0, 0));
    system->GetMainSettings().moveWithTransform = true;
    system->GetState().boundsMin = Vector3f(-1, -2, -3);
    system->GetState().boundsMax = Vector3f(1, 2, 3);
    system->GetState().localToWorld.SetIdentity();
    // The bounds are in the system's local space, so the matrix moves them: the center (0, 0, 0)
    // lands at (10, 0, 0), and the extent is half the size, (1, 2, 3). The matrix is written into
    // the state directly, as no update runs to take it from the transform.
    system->GetState().localToWorld.Get(0, 3) = 10.0f;
    system->NotifyRendererOfBounds();
    const AABB& box = RendererOf(system)->GetStoredWorldAABB();
    EXPECT_EQ(box.m_Center, Vector3f(10, 0, 0));
    EXPECT_EQ(box.m_Extent, Vector3f(1, 2, 3));
    ParticleSystemRenderer* renderer = RendererOf(system);
    // The box that the renderer reports after refreshing its registration must agree with the one
    // it stored.
    renderer->RefreshSceneRegistration();
    AABB world;
    renderer->GetWorldAABB(world);
    EXPECT_EQ(world.m_Center, Vector3f(10, 0, 0));
}
