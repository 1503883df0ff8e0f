/*
 * Checks births on meshes: where particles land, which way they move, how they are tinted and when
 * the mesh data is let go. Simple cases call the shape directly through PrepareMesh, Start and
 * ReleaseMesh, while the rest go through whole systems, either by Emit or by UpdateAll followed by
 * EndFrame. The test mesh has two triangles with areas 1 and 3 that lie apart in x, so a position
 * tells which one it came from. Further tests check that mesh edits and deletions finish running
 * jobs first, that a deleted system leaves the manager's list at once, and that sub-emitters work
 * in either list order.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GameObjectUtility/BatchDelete.h"
#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ParticleSystem/Tests/ParticleSceneTestSupport.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
class MeshShapeTest : public ParticleSceneTest
{
protected:
    void RegisterMoreClasses() override
    {
        ResetGraphicsCapabilities();
        RegisterMeshesClassCallbacks();
        RegisterRendererClassCallbacks();
        RegisterMeshComponentClassCallbacks();
    }

    // Undoes what a test may have left behind, including one that stopped early at a failed
    // assertion. The callback is cleared and the threads are stopped here so that none of them is
    // still at work when the objects go away.
    void BeforeObjectsDeleted() override
    {
        GetParticleMaterialServices().materialColor = nullptr;
        if (IsBatchDeleteThreadRunning())
            StopBatchDeleteThread();
        if (GetJobQueue() != nullptr)
        {
            DestroyJobQueue();
            // Zero lifts the forced count, so later tests see the machine's own number again.
            SetForcedProcessorCount(0);
        }
    }

    void TearDown() override
    {
        // The base class still deletes objects, so the capabilities are reset after it.
        ParticleSceneTest::TearDown();
        ResetGraphicsCapabilities();
    }

    static Mesh* NewMesh()
    {
        return static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    }

    // Triangles given as positions, three per triangle, in one submesh each
    // group; every normal is +z.
    static Mesh* MakeMesh(const std::vector<Vector3f>& positions, const std::vector<std::vector<uint16_t>>& submeshes,
                          const std::vector<int>& topologies)
    {
        Mesh* mesh = NewMesh();
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        std::vector<Vector3f> normals(positions.size(), Vector3f(0.0f, 0.0f, 1.0f));
        mesh->SetNormals(normals.data(), uint32_t(normals.size()));
        // The submeshes must exist before SetIndices can fill them by number. The topologies list
        // runs parallel to the submeshes and needs an entry for each.
        mesh->SetSubMeshCount(uint32_t(submeshes.size()), false);
        for (size_t i = 0; i < submeshes.size(); ++i)
            EXPECT_TRUE(mesh->SetIndices(submeshes[i].data(), uint32_t(submeshes[i].size()), uint32_t(i), topologies[i],
                                         true));
        return mesh;
    }

    // Two triangles in z = 0: area 1 left of x = 5, area 3 right of it.
    static Mesh* MakeTwoTriangleMesh()
    {
        // The areas are 2 x 1 / 2 = 1 and 3 x 2 / 2 = 3. The first triangle ends at x = 2 and the
        // second starts at x = 10, so comparing x with 5 separates them.
        return MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {10, 0, 0}, {13, 0, 0}, {10, 2, 0}}, {{0, 1, 2, 3, 4, 5}},
                        {kPrimitiveTriangles});
    }

    static ParticleSystem* MakeSystem() { return MakeParticleSystem(); }

    // Runs the shape over n particles at the origin moving +z at speed 2.
    static void StartShape(ShapeModule& shape, ParticleSystemParticles& ps, size_t n)
    {
        ParticleSystemMainSettings settings;
        ParticleSystemState state;
        Matrix4x4f M;
        M.SetIdentity();
        // Each particle is overwritten below, so the same container can be used for several shapes
        // in turn.
        ps.Resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            ps.position[i] = Vector3f(0.0f, 0.0f, 0.0f);
            ps.velocity[i] = Vector3f(0.0f, 0.0f, 2.0f);
            // White makes the resulting colour equal to the tint itself.
            ps.color[i] = 0xFFFFFFFFu;
        }
        // A fixed seed makes the statistical checks repeatable.
        shape.random.Seed(4242);
        // Start samples the data that PrepareMesh sets up, so the order matters. ReleaseMesh gives
        // back the shared data, but the triangle table, total area and cached mesh stay readable
        // for the tests afterwards.
        shape.PrepareMesh(Matrix4x4f::identity);
        shape.Start(settings, state, ps, M, 0, true);
        shape.ReleaseMesh();
    }

};

TEST_F(MeshShapeTest, TrianglePlacementFollowsTheAreas)
{
    Mesh* mesh = MakeTwoTriangleMesh();
    ShapeModule shape;
    shape.type = kShapeMesh;
    shape.placementMode = kMeshPlacementTriangle;
    shape.m_Mesh = mesh->GetInstanceID();
    ParticleSystemParticles ps;
    StartShape(shape, ps, 200000);
    EXPECT_FLOAT_EQ(shape.totalArea, 4.0f);
    ASSERT_EQ(shape.triangleTable.size(), 2u);
    // The table is sorted by area, not in index order: the triangle of area 3 comes second in the
    // mesh.
    EXPECT_EQ(shape.triangleTable[0].area, 3.0f) << "largest first";

    size_t small = 0, large = 0, off = 0;
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
    {
        const Vector3f& p = ps.position[i];
        const Vector3f& v = ps.velocity[i];
        // The start velocity had length 2, and the shape keeps that speed while turning it to the
        // normal, which is +z here.
        if (p.z != 0.0f || v.x != 0.0f || v.y != 0.0f || v.z != 2.0f)
            ++off;
        // Adds 1 when the point is inside the triangle and 0 when not, so a stray point makes the
        // sum below fall short. The slanted edge is x / 2 + y = 1, with a little room for
        // rounding.
        if (p.x < 5.0f)
            small += p.x >= 0.0f && p.y >= 0.0f && p.x / 2.0f + p.y <= 1.0001f;
        else
            large += p.y >= 0.0f && (p.x - 10.0f) / 3.0f + p.y / 2.0f <= 1.0001f;
    }
    EXPECT_EQ(off, 0u) << "points on the mesh, along the normal";
    EXPECT_EQ(small + large, ps.GetParticleCount()) << "every point inside a triangle";
    // Must hold before the division below.
    ASSERT_GT(small, 0u);
    // About 50000 and 150000 points are expected. The allowed 2 percent is roughly four standard
    // deviations of the ratio at this sample size.
    EXPECT_NEAR(double(large) / double(small), 3.0, 3.0 * 0.02);
}

TEST_F(MeshShapeTest, VertexAndEdgePlacement)
{
    Mesh* mesh = MakeTwoTriangleMesh();
    const ColorRGBA32 colors[6] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                   {255, 255, 255, 128}, {255, 255, 255, 128}, {255, 255, 255, 128}};
    mesh->SetColors32(colors, 6);
    std::vector<Vector3f> vertices(6);
    mesh->GetVertices(vertices.data());

    ShapeModule shape;
    shape.type = kShapeMesh;
    // The placement mode is left at its default, which places particles on vertices.
    shape.m_Mesh = mesh->GetInstanceID();
    shape.m_MeshNormalOffset = 0.5f;
    ParticleSystemParticles ps;
    StartShape(shape, ps, 3000);
    std::vector<int> hits(6, 0);
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
    {
        const Vector3f& p = ps.position[i];
        int at = -1;
        // The six vertices differ in x or y, so at most one matches. Exact comparison works
        // because the mesh is not transformed here.
        for (int v = 0; v < 6; ++v)
            if (p.x == vertices[v].x && p.y == vertices[v].y)
                at = v;
        ASSERT_GE(at, 0) << "vertex placement lands on a vertex";
        EXPECT_EQ(p.z, 0.5f) << "offset along the normal";
        // Tint: each channel c * (m + 1) >> 8 of white.
        const uint32_t expected = uint32_t(colors[at].r) | uint32_t(colors[at].g) << 8 | uint32_t(colors[at].b) << 16 |
                                  uint32_t(colors[at].a) << 24;
        EXPECT_EQ(ps.color[i], expected);
        ++hits[at];
    }
    // An even spread gives 500 hits per vertex.
    for (int v = 0; v < 6; ++v)
        EXPECT_GT(hits[v], 350) << "vertex " << v;

    // Edge placement: on the small triangle's edges, all three reached.
    Mesh* single = MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {kPrimitiveTriangles});
    ShapeModule edge;
    edge.type = kShapeMesh;
    edge.placementMode = kMeshPlacementEdge;
    edge.m_Mesh = single->GetInstanceID();
    StartShape(edge, ps, 3000);
    int onX = 0, onY = 0, onHypotenuse = 0;
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
    {
        const Vector3f& p = ps.position[i];
        // A point near a corner can lie on two edges at once, so the three counts may add up to
        // more than 3000.
        const bool x = std::fabs(p.y) < 1e-5f, y = std::fabs(p.x) < 1e-5f;
        const bool h = std::fabs(p.x / 2.0f + p.y - 1.0f) < 1e-5f;
        EXPECT_TRUE(x || y || h) << p.x << ", " << p.y;
        onX += x;
        onY += y;
        onHypotenuse += h;
    }
    EXPECT_GT(onX, 300);
    EXPECT_GT(onY, 300);
    EXPECT_GT(onHypotenuse, 300);
}

TEST_F(MeshShapeTest, OnlyTriangleSubmeshesMakeAUsableMesh)
{
    // Submesh 0 is a triangle, submesh 1 a line list, submesh 2 a strip.
    Mesh* mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {0, 3}, {0, 1, 2, 3}},
                          {kPrimitiveTriangles, kPrimitiveLines, kPrimitiveTriangleStrip});
    // One choice of submesh and the number of triangles it should leave in the table.
    struct Case
    {
        bool useIndex;
        int index;
        size_t triangles;
    };
    // Without an index the whole mesh is used, and its line submesh makes all of it unusable. With
    // an index just that submesh counts: the strip of four indices gives two triangles, the line
    // list none.
    const Case cases[] = {{false, 0, 0}, {true, 0, 1}, {true, 1, 0}, {true, 2, 2}};
    for (const Case& c : cases)
    {
        ShapeModule shape;
        shape.type = kShapeMesh;
        shape.placementMode = kMeshPlacementTriangle;
        shape.m_Mesh = mesh->GetInstanceID();
        shape.m_UseMeshMaterialIndex = c.useIndex;
        shape.m_MeshMaterialIndex = c.index;
        ParticleSystemParticles ps;
        StartShape(shape, ps, 50);
        EXPECT_EQ(shape.triangleTable.size(), c.triangles) << "index " << c.index << " used " << c.useIndex;
        // A mesh without usable triangles is not cached, so a null pointer tells Start to leave
        // the particles alone.
        EXPECT_EQ(shape.cachedMesh != nullptr, c.triangles > 0);
        for (size_t i = 0; i < ps.GetParticleCount(); ++i)
        {
            const bool atOrigin = ps.position[i].x == 0.0f && ps.position[i].y == 0.0f && ps.position[i].z == 0.0f;
            // The normals point along +z too, so the velocity looks the same in both cases and the
            // position makes the difference.
            EXPECT_EQ(atOrigin && ps.velocity[i].z == 2.0f, c.triangles == 0)
                << "unusable: the emitter's origin and forward; usable: on the mesh";
        }
    }
}

// The renderer shape samples the renderer's mesh where the renderer stands.
TEST_F(MeshShapeTest, RendererShapeEmitsFromTheRenderersPlace)
{
    Mesh* mesh = MakeTwoTriangleMesh();
    GameObject* shown = CreateGameObject("Shown", "Transform", "MeshFilter", "MeshRenderer", nullptr);
    shown->GetTransformComponent()->SetPosition(Vector3f(0.0f, 50.0f, 0.0f));
    static_cast<MeshFilter*>(shown->FindComponentExactClassID(kClassMeshFilter))->SetSharedMesh(mesh);
    // Its one material is "red": the particles are tinted with it.
    auto* meshRenderer = static_cast<MeshRenderer*>(shown->FindComponentExactClassID(kClassMeshRenderer));
    meshRenderer->SetMaterialCount(1);
    meshRenderer->SetMaterialInstanceIDAt(0, 777);
    // Stands in for the material lookup. The return value says whether the material is known, so
    // the tint applies for number 777 alone. The fixture clears this callback before the objects
    // are deleted.
    GetParticleMaterialServices().materialColor = [](InstanceID material, ColorRGBAf& color) {
        color = ColorRGBAf(1.0f, 0.0f, 0.0f, 0.5f);
        return material == 777;
    };
    ParticleSystem* system = MakeSystem();
    // World-space simulation, so the stored positions can be compared with the renderer's height
    // of 50 directly.
    system->GetMainSettings().moveWithTransform = false;
    ShapeModule& shape = system->GetShapeModule();
    shape.type = kShapeMeshRenderer;
    shape.placementMode = kMeshPlacementTriangle;
    shape.m_MeshRenderer = shown->FindComponentExactClassID(kClassMeshRenderer)->GetInstanceID();
    system->Emit(200);
    const ParticleSystemParticles& ps = system->GetParticles();
    ASSERT_EQ(ps.GetParticleCount(), 200u);
    EXPECT_EQ(shape.cachedMesh, mesh);
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
    {
        const Vector3f& p = ps.position[i];
        const bool onSmall = p.x >= 0.0f && p.x <= 2.0f;
        const bool onLarge = p.x >= 10.0f && p.x <= 13.0f;
        // Mesh heights run from 0 to 2, moved up by the renderer's 50.
        EXPECT_TRUE((onSmall || onLarge) && p.y >= 50.0f && p.y <= 52.0f) << p.x << ", " << p.y;
        // White times (255, 0, 0, 128): (255 * 256) >> 8, (255 * 1) >> 8, (255 * 129) >> 8.
        EXPECT_EQ(ps.color[i], 0xFFu | (0u << 8) | (0u << 16) | (128u << 24)) << std::hex << ps.color[i];
    }
    EXPECT_EQ(shape.sharedMeshData, nullptr) << "released after the emission";
    // A renderer that no longer resolves: the emitter's origin again.
    shape.m_MeshRenderer = shape.m_MeshRenderer + 1000;
    // Removes the first 200 particles, which sit at heights from 50 up and would fail the check
    // below.
    system->Clear(false, true);
    system->Emit(5);
    for (size_t i = 0; i < system->GetParticleCount(); ++i)
        EXPECT_EQ(system->GetParticles().position[i].y, 0.0f);
}

// The skinned renderer shape samples the posed mesh: one bone 100 units up
// carries every vertex with it.
TEST_F(MeshShapeTest, SkinnedRendererShapeSamplesThePose)
{
    Mesh* mesh = MakeTwoTriangleMesh();
    const Matrix4x4f bind = Matrix4x4f::identity;
    mesh->SetBindposes(&bind, 1);
    // Each vertex follows bone 0 with full weight. Since the bind pose is the identity, the bone's
    // position is simply added to the vertex.
    std::vector<BoneInfluence> weights(6, BoneInfluence{{1.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}});
    ASSERT_TRUE(mesh->SetBoneWeights(weights.data(), uint32_t(weights.size())));
    GameObject* bone = CreateGameObject("Bone", "Transform", nullptr);
    // The bone alone is moved, not the skinned object, so the height of 100 can come from nothing
    // but the pose.
    bone->GetTransformComponent()->SetPosition(Vector3f(0.0f, 100.0f, 0.0f));
    GameObject* skinned = CreateGameObject("Skin", "Transform", "SkinnedMeshRenderer", nullptr);
    auto* renderer = static_cast<SkinnedMeshRenderer*>(skinned->FindComponentExactClassID(kClassSkinnedMeshRenderer));
    renderer->SetMesh(mesh);
    renderer->SetBones(dynamic_array<InstanceID>(1, bone->GetTransformComponent()->GetInstanceID()));
    renderer->SetQuality(1);
    // Called after the mesh, bones and quality are set, since it works from them.
    renderer->UpdateCachedMesh();

    ParticleSystem* system = MakeSystem();
    system->GetMainSettings().moveWithTransform = false;
    ShapeModule& shape = system->GetShapeModule();
    shape.type = kShapeSkinnedMeshRenderer;
    shape.placementMode = kMeshPlacementVertex;
    shape.m_SkinnedMeshRenderer = renderer->GetInstanceID();
    system->Emit(100);
    const ParticleSystemParticles& ps = system->GetParticles();
    ASSERT_EQ(ps.GetParticleCount(), 100u);
    // The mesh has vertex heights 0, 1 and 2, and vertex placement adds nothing to them, so exact
    // comparison is enough.
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
        EXPECT_TRUE(ps.position[i].y == 100.0f || ps.position[i].y == 101.0f || ps.position[i].y == 102.0f)
            << ps.position[i].y;
    EXPECT_EQ(shape.skinningRecord, nullptr) << "released after the emission";
}

// A mesh edit on the main thread while the jobs run must not rebuild the
// table a job samples: the jobs are finished first.
TEST_F(MeshShapeTest, MeshEditsWaitForTheRunningJobs)
{
    // Set before the queue is created, so that worker threads exist even on a machine with few
    // processors. The fixture takes both down again.
    SetForcedProcessorCount(4);
    CreateJobQueue("Velmo Job System", "Worker Thread");
    Mesh* mesh = MakeTwoTriangleMesh();
    std::vector<ParticleSystem*> systems;
    for (int k = 0; k < 4; ++k)
    {
        ParticleSystem* system = MakeSystem();
        // At 0.02 seconds a frame this makes 100 births per system, so every job has mesh samples
        // to take. Over 20 frames that is 2000, above the default limit of 1000, hence the raised
        // maximum.
        system->GetEmissionModule().rate.scalar = 5000.0f;
        system->GetInitialModule().maxNumParticles = 100000;
        ShapeModule& shape = system->GetShapeModule();
        shape.type = kShapeMesh;
        shape.placementMode = kMeshPlacementTriangle;
        shape.m_Mesh = mesh->GetInstanceID();
        system->Play();
        systems.push_back(system);
    }
    ParticleSystemManager& manager = *GetParticleSystemManager();
    std::vector<Vector3f> moved = {{0, 0, 0}, {4, 0, 0}, {0, 1, 0}, {10, 0, 0}, {13, 0, 0}, {10, 2, 0}};
    for (int frame = 0; frame < 20; ++frame)
    {
        manager.frameDeltaTime = 0.02f;
        ParticleSystem::UpdateAll();
        // Without running jobs the edit would have nothing to wait for and the test would prove
        // nothing.
        ASSERT_TRUE(manager.jobsRunning);
        // Late-update edits: the jobs of list B are still alive.
        moved[1].x = frame % 2 == 0 ? 4.0f : 2.0f;
        mesh->SetVertices(moved.data(), uint32_t(moved.size()));
        EXPECT_FALSE(manager.jobsRunning) << "the edit finished the jobs first";
        // The table is rebuilt by the edit itself, not at the next update: 4 / 2 + 3 = 5 in even
        // frames and 2 / 2 + 3 = 4 in odd ones.
        EXPECT_FLOAT_EQ(systems[0]->GetShapeModule().totalArea, moved[1].x / 2.0f + 3.0f);
        ParticleSystem::EndFrame();
    }
    // Deleting the mesh drops it from every shape, after the jobs.
    manager.frameDeltaTime = 0.02f;
    ParticleSystem::UpdateAll();
    DeleteObject(mesh);
    EXPECT_FALSE(manager.jobsRunning);
    for (ParticleSystem* system : systems)
    {
        EXPECT_EQ(system->GetShapeModule().cachedMesh, nullptr);
        EXPECT_TRUE(system->GetShapeModule().triangleTable.empty());
        // A shape is linked to the mesh it uses, which is how the mesh reaches it. A link left
        // behind would point into a deleted object.
        EXPECT_FALSE(system->GetShapeModule().meshUserNode.IsLinked());
    }
    ParticleSystem::EndFrame();
    // Without a mesh the next births come from the emitter's origin.
    ParticleSystem* first = systems[0];
    // Old particles were born on the mesh and would fail the origin check, so they go first.
    first->Clear(false, true);
    manager.frameDeltaTime = 0.02f;
    ParticleSystem::UpdateAll();
    ParticleSystem::EndFrame();
    ASSERT_GT(first->GetParticleCount(), 0u);
    const ParticleSystemParticles& ps = first->GetParticles();
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
    {
        // The fallback direction is the emitter's forward axis, so x and y stay zero even after
        // the particles have moved.
        EXPECT_EQ(ps.position[i].x, 0.0f);
        EXPECT_EQ(ps.position[i].y, 0.0f);
    }
}

// A system deleted in a batch (as an unloaded scene's objects are, without
// deactivation) leaves the manager's list when it is unregistered, not when
// the batch-delete thread runs its destructor later.
TEST_F(MeshShapeTest, DeletedSystemLeavesTheListAtOnce)
{
    StartBatchDeleteThread();
    ParticleSystem* system = MakeSystem();
    ParticleSystem* other = MakeSystem();
    system->Play();
    other->Play();
    ParticleSystemManager& manager = *GetParticleSystemManager();
    ASSERT_EQ(manager.systems.size(), 2u);
    GameObject& gameObject = system->GetGameObject();
    // The size matches the three objects added below: the system, its transform and its game
    // object.
    DeleteBatch batch(3);
    batch.AddUnloaded(*system);
    batch.AddUnloaded(*gameObject.GetTransformComponent());
    batch.AddUnloaded(gameObject);
    batch.Submit();
    // Checked right after Submit, while the destructor may still be waiting on the other thread.
    ASSERT_EQ(manager.systems.size(), 1u);
    EXPECT_EQ(manager.systems[0], other);
    // A system stores its own place in the list, so the index must be corrected when an entry is
    // removed.
    EXPECT_EQ(other->GetManagerIndex(), 0);
    // A whole frame has to run without touching the deleted system.
    manager.frameDeltaTime = 0.02f;
    ParticleSystem::UpdateAll();
    ParticleSystem::EndFrame();
    StopBatchDeleteThread();
    // Once the thread has finished, the late destructor must not have removed a second entry.
    EXPECT_EQ(manager.systems.size(), 1u);
}

// A death sub-emitter with a mesh shape spawns on its mesh around each
// trigger, whichever of the two systems the frame finishes first, and lets
// the mesh go with the frame.
TEST_F(MeshShapeTest, SubEmitterSpawnsOnItsMesh)
{
    Mesh* mesh = MakeTwoTriangleMesh();
    for (const bool childFirst : {true, false})
    {
        SCOPED_TRACE(childFirst ? "sub-emitter listed first" : "parent listed first");
        ParticleSystem* parent = nullptr;
        ParticleSystem* child = nullptr;
        // The system created first is listed first. With childFirst true, k = 0 picks the child
        // and k = 1 the parent; with false it is the other way round.
        for (int k = 0; k < 2; ++k)
            ((k == 0) == childFirst ? child : parent) = MakeSystem();
        EmissionModule& emission = child->GetEmissionModule();
        emission.rate.scalar = 0.0f;
        emission.m_BurstCount = 1;
        emission.time[0] = 0.0f;
        // Equal bounds make the burst exactly 10, so three deaths give 30 particles.
        emission.cnt[0] = emission.cntmax[0] = 10;
        // Long life and no speed keep the new particles where they were born until they are
        // checked.
        child->GetInitialModule().startLifetime.scalar = 100.0f;
        child->GetInitialModule().startSpeed.scalar = 0.0f;
        ShapeModule& shape = child->GetShapeModule();
        shape.enabled = true;
        shape.type = kShapeMesh;
        shape.placementMode = kMeshPlacementTriangle;
        shape.m_Mesh = mesh->GetInstanceID();
        child->CheckModulesConsistency();
        // No births in the parent, so its count can drop to zero.
        parent->GetEmissionModule().enabled = false;
        parent->GetSubModule().enabled = true;
        parent->GetSubModule().subEmitters[4] = child->GetInstanceID(); // subEmitterDeath
        ParticleSystemParticles& dying = parent->GetParticles();
        dying.Resize(3);
        for (size_t i = 0; i < 3; ++i)
        {
            dying.position[i] = Vector3f(1.0f, 2.0f, 3.0f);
            dying.velocity[i] = dying.animatedVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
            dying.size[i] = 1.0f;
            dying.color[i] = 0xFFFFFFFFu;
            dying.randomSeed[i] = uint32_t(i + 1);
            dying.relativeAge[i] = 0.0f;
            // A lifetime of 0.01 seconds, shorter than the step of 0.02, so all three die in this
            // frame.
            dying.invStartLifetime[i] = 100.0f;
        }

        GetParticleSystemManager()->frameDeltaTime = 0.02f;
        ParticleSystem::UpdateAll();
        ParticleSystem::EndFrame();
        EXPECT_EQ(parent->GetParticleCount(), 0u);
        const ParticleSystemParticles& ps = child->GetParticles();
        ASSERT_EQ(ps.GetParticleCount(), 30u);
        size_t small = 0, large = 0;
        for (size_t i = 0; i < ps.GetParticleCount(); ++i)
        {
            // The trigger's frame: no velocity, so only moved to the dying particle.
            const Vector3f p(ps.position[i].x - 1.0f, ps.position[i].y - 2.0f, ps.position[i].z - 3.0f);
            EXPECT_NEAR(p.z, 0.0f, 1e-5f) << i;
            if (p.x < 5.0f)
                small += p.x >= -1e-5f && p.y >= -1e-5f && p.x / 2.0f + p.y <= 1.0001f;
            else
                large += p.y >= -1e-5f && (p.x - 10.0f) / 3.0f + p.y / 2.0f <= 1.0001f;
        }
        EXPECT_EQ(small + large, ps.GetParticleCount()) << "every particle on a triangle of the mesh";
        // Each particle has a 3 in 4 chance of landing there, so none out of 30 would mean that
        // the mesh was not used.
        EXPECT_GT(large, 0u) << "the larger triangle, away from the trigger's origin, gets particles";
        EXPECT_EQ(shape.sharedMeshData, nullptr) << "released with the frame";
        // The recorded deaths are consumed within the frame; any left over would spawn again in
        // the next one.
        EXPECT_EQ(parent->GetState().subEmitterInfos[2].size(), 0u);
    }
}
} // namespace
