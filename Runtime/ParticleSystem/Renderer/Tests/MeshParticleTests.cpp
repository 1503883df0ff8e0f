// Mesh particles: the chunking under 16-bit indices, the eight-chunk cap and
// its warning, the output layout across meshes of different texture sets,
// and the written vertices.
#include <vector>

#include "Runtime/GameObjectUtility/GameObjectUtility.h"
#include "Runtime/GraphicsBackends/Threaded/Tests/ThreadedTestRig.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/ParticleSystem/Renderer/Tests/ParticleRendererTestSupport.h"

namespace
{
// Builds meshes and mesh-mode systems, and can run setup and the writer directly, without a camera
// or a device. SetupMeshParticles takes references into the layout, and the test that asked for
// the layout has to release them.
class MeshParticleTest : public ParticleRendererTest
{
protected:
    // A mesh of `vertices` vertices (x = vertex index), whole triangles, and
    // an optional first texture set of the given dimension.
    static Mesh* NewMesh(int vertices, int uvDimension = 0)
    {
        auto* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        std::vector<Vector3f> positions;
        for (int v = 0; v < vertices; ++v)
            positions.push_back(Vector3f(float(v), 0, 0));
        mesh->SetVertices(positions.data(), uint32_t(vertices));
        if (uvDimension > 0)
        {
            std::vector<float> uvs(size_t(vertices * uvDimension), 0.25f);
            mesh->SetUVs(0, uvs.data(), uvDimension, uint32_t(vertices));
        }
        std::vector<uint16_t> indices;
        // Vertices left over after the last whole triangle are not indexed: 10000 vertices give
        // 3333 triangles and 9999 indices.
        for (int t = 0; t + 2 < vertices; t += 3)
            indices.insert(indices.end(), {uint16_t(t), uint16_t(t + 1), uint16_t(t + 2)});
        mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, true);
        return mesh;
    }
    ParticleSystem* MeshSystem(std::vector<Mesh*> meshes, size_t particles)
    {
        ParticleSystem* system = MakeSystem();
        // Switched on while the system is still empty, so the particles are added with the setting
        // already in place.
        system->SetUsesAxisOfRotation();
        for (size_t i = 0; i < particles; ++i)
            AddParticle(*system, Vector3f(0, 0, 0));
        ParticleSystemRenderer* renderer = RendererOf(system);
        renderer->SetRenderMode(kParticleRenderMesh);
        for (size_t m = 0; m < meshes.size(); ++m)
            renderer->SetMeshReference(int(m), meshes[m]->GetInstanceID());
        // The references are set as instance IDs; this call resolves them into the cached meshes
        // that job setup works from, so it has to follow the last SetMeshReference.
        renderer->UpdateMeshCache();
        return system;
    }
    // Sets up and writes the job of the system's renderer; the vertex bytes.
    std::vector<uint8_t> WriteJob(ParticleSystem* system, ParticleGeometryJob& job, std::vector<uint16_t>& indices)
    {
        ParticleSystemParticles& ps = system->GetParticles();
        // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(RendererOf(system)->SetupMeshParticles(job.mesh, ps));
        job.particles = &ps;
        job.count = ps.GetParticleCount();
        job.settings = RendererOf(system)->GetSettings();
        colors.assign(ps.GetParticleCount(), 0xFFFFFFFFu);
        sizes.assign(ps.GetParticleCount(), 1.0f);
        for (size_t i = 0; i < ps.GetParticleCount(); ++i)
            sizes[i] = ps.size[i];
        job.colors = colors.data();
        job.sizes = sizes.data();
        const ParticleMeshLayout& layout = job.mesh;
        // The chunk ends are running totals, so the end of the last chunk is the size of the whole
        // output. This needs at least one chunk.
        std::vector<uint8_t> vertices(size_t(layout.chunkVertexEnd[layout.chunkCount - 1]) * layout.vertexStride);
        indices.assign(layout.chunkIndexEnd[layout.chunkCount - 1], 0);
        ParticleSystemRenderer::WriteMeshParticles(job, vertices.data(), indices.data());
        return vertices;
    }
    // Members rather than locals, because the job keeps pointers to both after WriteJob returns. A
    // second WriteJob in the same test refills them.
    std::vector<uint32_t> colors;
    std::vector<float> sizes;
};
} // namespace

// 32768 / 24 is 1365.3, so the first chunk takes 1365 whole particles, or 32760 vertices; a
// particle is not split. The other 635 bring the running total to 2000 * 24 = 48000.
TEST_F(MeshParticleTest, ParticlesAreSplitIntoChunksBelow32768Vertices)
{
    ParticleSystem* system = MeshSystem({NewMesh(24)}, 2000);
    ParticleMeshLayout layout;
    ASSERT_TRUE(RendererOf(system)->SetupMeshParticles(layout, system->GetParticles()));
    ASSERT_EQ(layout.chunkCount, 2);
    EXPECT_EQ(layout.chunkParticleEnd[0], 1365u);
    EXPECT_EQ(layout.chunkVertexEnd[0], 32760u);
    EXPECT_EQ(layout.chunkParticleEnd[1], 2000u);
    EXPECT_EQ(layout.chunkVertexEnd[1], 48000u);
    EXPECT_EQ(layout.chunkIndexEnd[1], 48000u);
    layout.ReleaseReferences();

    // Through a frame: one draw per chunk, indices relative to each chunk.
    Camera* camera = MakeLookingCamera();
    // Drops calls recorded so far, so that the counts below belong to this frame alone.
    ClearFakeGfxDeviceCalls(recorder);
    Prepare({RendererOf(system)}, *camera);
    ASSERT_EQ(recorder.batches.size(), 1u);
    // The chunks share one allocation; the split shows up only in the draw ranges below.
    EXPECT_EQ(recorder.batches[0].entries[0].vertexCount, 48000u);
    Draw({RendererOf(system)}, AllChannels());
    ASSERT_EQ(recorder.GetAllDrawRanges().size(), 2u);
    EXPECT_EQ(recorder.GetAllDrawRanges()[0].indexCount, 32760);
    EXPECT_EQ(recorder.GetAllDrawRanges()[1].indexCount, 48000 - 32760);
}

// Three meshes of 10000 vertices fit in a chunk and a fourth would not, so eight chunks hold 24 of
// the 30 particles and the last six are dropped.
TEST_F(MeshParticleTest, PastEightChunksTheRestIsDroppedWithOneWarning)
{
    ParticleSystem* system = MeshSystem({NewMesh(10000)}, 30);
    LogCapture log;
    ParticleMeshLayout layout;
    ASSERT_TRUE(RendererOf(system)->SetupMeshParticles(layout, system->GetParticles()));
    // Counted right after the first setup, because WriteJob below runs the setup a second time.
    EXPECT_EQ(log.CountMessage("Mesh particle system has too many vertices - some particles will be ignored"), 1u);
    EXPECT_EQ(layout.chunkCount, 8);
    EXPECT_EQ(layout.chunkParticleEnd[7], 24u);
    EXPECT_EQ(layout.chunkVertexEnd[7], 240000u);
    layout.ReleaseReferences();

    ParticleGeometryJob job;
    std::vector<uint16_t> indices;
    const std::vector<uint8_t> vertices = WriteJob(system, job, indices);
    job.mesh.ReleaseReferences();
    EXPECT_EQ(vertices.size(), size_t(240000) * job.mesh.vertexStride) << "24 particles drawn";
}

TEST_F(MeshParticleTest, TextureSetsTakeTheLargestDimensionAndMissingComponentsReadZero)
{
    // The mesh is chosen per particle, and 40 particles are enough for both to turn up, which the
    // counts at the end require.
    ParticleSystem* system = MeshSystem({NewMesh(3, 2), NewMesh(3, 3)}, 40);
    ParticleGeometryJob job;
    std::vector<uint16_t> indices;
    const std::vector<uint8_t> vertices = WriteJob(system, job, indices);
    const ParticleMeshLayout& layout = job.mesh;
    EXPECT_EQ(layout.uvSetCount, 1);
    EXPECT_EQ(layout.outputUVDimensions[0], 3);
    EXPECT_EQ(layout.normalTangentMask, 0u);
    EXPECT_EQ(layout.channelMask, 5u | 8u);
    // Position, colour and a three-component texture set. With no normals or tangents in between,
    // the texture set starts at byte 16, the offset read below.
    EXPECT_EQ(layout.vertexStride, 12 + 4 + 12);
    // Both meshes are used; the 2-component one's third is 0, the other's 0.25.
    int twos = 0, threes = 0;
    for (size_t v = 0; v < vertices.size() / layout.vertexStride; ++v)
    {
        float uv[3];
        std::memcpy(uv, vertices.data() + v * layout.vertexStride + 16, 12);
        EXPECT_EQ(uv[0], 0.25f);
        if (uv[2] == 0.0f)
            ++twos;
        else if (uv[2] == 0.25f)
            ++threes;
    }
    EXPECT_GT(twos, 0);
    EXPECT_GT(threes, 0);
    // A third component that is neither 0 nor 0.25 is counted in neither group, so this sum also
    // catches stray values.
    EXPECT_EQ(size_t(twos + threes), vertices.size() / layout.vertexStride);
    job.mesh.ReleaseReferences();
}

TEST_F(MeshParticleTest, ThePivotShiftsTheMeshBeforeTheParticleTransform)
{
    // Starts with no particles, so the one added next, with size 2, is the only one in the output.
    ParticleSystem* system = MeshSystem({NewMesh(3)}, 0);
    AddParticle(*system, Vector3f(5, 0, 0), 2.0f);
    // Must be set before WriteJob, which copies the renderer's settings into the job.
    RendererOf(system)->GetSettings().pivot = Vector3f(0, 0, 1);
    ParticleGeometryJob job;
    std::vector<uint16_t> indices;
    const std::vector<uint8_t> vertices = WriteJob(system, job, indices);
    // Mesh vertex 1 at (1, 0, 0) shifted by 2 * (0, -1, 0) to (1, -2, 0),
    // then scaled with the particle by 2 and placed at x = 5.
    Vector3f p;
    // One stride into the output is mesh vertex 1. Vertex 0 sits at the mesh origin and would not
    // show the scaling of the mesh's own x.
    std::memcpy(&p, vertices.data() + job.mesh.vertexStride, 12);
    EXPECT_NEAR(p.x, 7.0f, 1e-5f);
    EXPECT_NEAR(p.y, -4.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2}));
    job.mesh.ReleaseReferences();
}

TEST_F(MeshParticleTest, WithoutAUsableFirstMeshNothingIsScheduled)
{
    auto* twoParts = NewMesh(6);
    // Done before MeshSystem caches the mesh: one with two submeshes is not accepted, and the
    // cache stays empty.
    twoParts->SetSubMeshCount(2, false);
    ParticleSystem* system = MeshSystem({twoParts}, 5);
    EXPECT_EQ(RendererOf(system)->GetCachedMeshCount(), 0);
    Camera* camera = MakeLookingCamera();
    Prepare({RendererOf(system)}, *camera);
    // Drawing a renderer for which nothing was prepared must pass quietly, without a draw call.
    Draw({RendererOf(system)}, AllChannels());
    EXPECT_TRUE(recorder.batches.empty());
    EXPECT_EQ(recorder.CountCalls("DrawBuffers"), 0);
}

namespace
{
// Factory handed to the rig so that its worker side records batches. The cast of rig.fake in the
// test below is valid only because this function creates that type.
FakeGfxDevice* NewRecordingFake(int)
{
    return VELMO_NEW(ParticleRecordingDevice, kMemGfxDevice)();
}
} // namespace

TEST_F(MeshParticleTest, AJobRunAfterItsRendererWasDestroyedReadsItsOwnCopies)
{
    ParticleSystem* system = MeshSystem({NewMesh(24)}, 50);
    Camera* camera = MakeLookingCamera();
    {
        // The worker runs only when asked: the jobs run after the destruction.
        ThreadedTestRig rig(kGfxCreateThreaded | kGfxCreateNoWorkerThread, 0, kGfxRendererOpenGLES3x, &NewRecordingFake);
        ASSERT_NE(rig.client, nullptr);
        SetMainThreadGfxDevice(rig.device);
        Prepare({RendererOf(system)}, *camera);
        const ParticleMeshIndices* indices = RendererOf(system)->GetCachedIndices(0);
        ASSERT_NE(indices, nullptr);
        // The job's own reference is what keeps the index data alive once the renderer has let go
        // of its share.
        EXPECT_EQ(indices->refCount.load(), 2) << "the renderer's and the job's";
        // Fetched now, because the renderer that knows the mesh is destroyed on the next line.
        Mesh* mesh = RendererOf(system)->GetCachedMesh(0);
        DestroyObjectChecked(system->GetGameObjectPtr());
        DestroyObjectChecked(mesh);
        // The queued job runs here, with renderer, particle system and mesh already gone. The full
        // 50 * 24 = 1200 vertices and indices show that it did not depend on them.
        rig.Sync();
        auto* worker = static_cast<ParticleRecordingDevice*>(rig.fake);
        ASSERT_EQ(worker->batches.size(), 1u);
        EXPECT_EQ(worker->batches[0].entries[0].vertexCount, 50u * 24u);
        EXPECT_EQ(worker->batches[0].entries[0].indexCount, 50u * 24u);
        rig.client->EndGeometryJobFrame();
        rig.Sync();
    }
    // The rig ended with the block, so the fixture's recorder becomes the main thread's device
    // again before teardown.
    SetMainThreadGfxDevice(&recorder);
}

// Fills the job itself rather than through WriteJob, since it needs frames and sheet parameters in
// place before the writer runs.
TEST_F(MeshParticleTest, ASheetFrameOfOneMapsIntoTheLastTile)
{
    ParticleSystem* system = MeshSystem({NewMesh(3, 2)}, 2);
    ParticleGeometryJob job;
    ParticleSystemParticles& ps = system->GetParticles();
    ASSERT_TRUE(RendererOf(system)->SetupMeshParticles(job.mesh, ps));
    job.particles = &ps;
    job.count = 2;
    std::vector<uint32_t> jobColors(2, 0xFFFFFFFFu);
    std::vector<float> jobSizes(2, 1.0f), frames = {0.3f, 1.0f};
    job.colors = jobColors.data();
    job.sizes = jobSizes.data();
    job.frames = frames.data();
    job.params.tilesX = 4;
    job.params.tilesY = 2 | 0x8000;
    // Preparation is not run here, so the derived values are given by hand: 4 * 2 tiles and the
    // reciprocals of 4 and 2.
    job.params.tileCount = 8.0f;
    job.params.invTilesX = 0.25f;
    job.params.invTilesY = 0.5f;
    const ParticleMeshLayout& layout = job.mesh;
    std::vector<uint8_t> vertices(size_t(layout.chunkVertexEnd[0]) * layout.vertexStride);
    std::vector<uint16_t> indices(layout.chunkIndexEnd[0]);
    ParticleSystemRenderer::WriteMeshParticles(job, vertices.data(), indices.data());
    float uv[2];
    // Particle 0: tile 2, mesh uv 0.25 -> (0.25/4 + 0.5, 0.25/2 + 0.5).
    std::memcpy(uv, vertices.data() + 16, 8);
    EXPECT_FLOAT_EQ(uv[0], 0.5625f);
    EXPECT_FLOAT_EQ(uv[1], 0.625f);
    // Particle 1 at 1: the last tile (u from 0.75, v from 0), not past it.
    std::memcpy(uv, vertices.data() + 3 * layout.vertexStride + 16, 8);
    // The frame is held at tile 7, column 3 of the lower row: u = 0.75 + 0.25 / 4 = 0.8125 and v =
    // 0 + 0.25 / 2 = 0.125. Particle 1 starts three vertices in, after the one triangle of
    // particle 0.
    EXPECT_FLOAT_EQ(uv[0], 0.8125f);
    EXPECT_FLOAT_EQ(uv[1], 0.125f);
    job.mesh.ReleaseReferences();
}
