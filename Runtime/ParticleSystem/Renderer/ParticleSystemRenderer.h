#pragma once
// ParticleSystemRenderer (class 199): draws the particles of the
// ParticleSystem on the same game object. It simulates nothing: the system
// hands it its world bounds after each update; each camera that sees it
// builds its geometry once per view matrix and frame (geometry jobs writing
// into the device's dynamic buffer) and then draws it: camera-facing,
// stretched, horizontal or vertical billboards, or meshes per particle.
//
// Main thread, except the geometry jobs, which read only their own record,
// the counted particle storage and counted mesh data.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"

class Camera;
class MeshVertexFormat;
class ParticleSystem;
class ParticleSystemParticles;
class SharedMeshData;
struct ParticleRenderModules;

enum ParticleRenderMode : uint16_t
{
    kParticleRenderBillboard = 0,
    kParticleRenderStretched = 1,
    kParticleRenderHorizontal = 2,
    kParticleRenderVertical = 3,
    kParticleRenderMesh = 4,
};

enum ParticleSortMode : uint16_t
{
    kParticleSortNone = 0,
    kParticleSortDistance = 1,
    kParticleSortOldestInFront = 2,
    kParticleSortYoungestInFront = 3,
};

enum
{
    kParticleBillboardStride = 52,
    kParticleBillboardChannels = 0x8F,
    kParticleMaxQuadsPerDraw = 16384,
    kParticleMaxMeshChunks = 8,
    kParticleMaxMeshes = 4,
};

// The settings a job copies (m_RenderMode through m_Pivot, 48 bytes).
struct ParticleRendererSettings
{
    uint16_t renderMode = 0;
    uint16_t sortMode = 0;
    float minParticleSize = 0.0f;
    float maxParticleSize = 0.5f;
    float cameraVelocityScale = 0.0f;
    float velocityScale = 0.0f;
    float lengthScale = 2.0f;
    float sortingFudge = 0.0f;
    float normalDirection = 1.0f;
    int32_t renderAlignment = 0;
    Vector3f pivot = Vector3f(0.0f, 0.0f, 0.0f);
};
static_assert(sizeof(ParticleRendererSettings) == 48, "the stored block is 48 bytes");

// A mesh's triangle list as 16-bit indices, counted: a job keeps its own
// reference, so a renderer destroyed meanwhile does not free it under it.
struct ParticleMeshIndices
{
    std::atomic<int> refCount{1};
    dynamic_array<uint16_t, kMemParticles> indices;

    static ParticleMeshIndices* Create();
    void Retain() { refCount.fetch_add(1, std::memory_order_seq_cst); }
    // Frees on the last release; null does nothing.
    static void Release(ParticleMeshIndices* indices);
};

// The camera and system values one geometry job works with.
struct ParticleRenderParams
{
    Matrix4x4f V, Vinv, L, VL, Rsys;
    Vector3f cameraVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    uint16_t tilesX = 1;
    uint16_t tilesY = 1; // bit 15: sheet animation on
    float tileCount = 1.0f;
    float invTilesX = 1.0f;
    float invTilesY = 1.0f;
    float kmin = 0.0f, kmax = 0.0f, cmin = 0.0f, cmax = 0.0f;
    Vector3f Rc = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f Uc = Vector3f(0.0f, 0.0f, 0.0f);
    float cornerWeight = 0.0f;
    Vector3f baseNormal = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f renderScale = Vector3f(1.0f, 1.0f, 1.0f);
    bool allRotationsEqual = false;

    bool HasSheet() const { return (tilesY & 0x8000u) != 0; }
    int TilesY() const { return int(tilesY & 0x7FFFu); }
};

// How mesh particles are laid out in the chunk: built on the main thread
// for one renderer, camera and frame.
struct ParticleMeshLayout
{
    uint16_t meshCount = 0;
    uint16_t vertexStride = 0;
    uint16_t uvSetCount = 0;
    uint16_t chunkCount = 0;
    uint32_t maxVertexCount = 0;
    uint32_t normalTangentMask = 0;
    uint32_t channelMask = 0;
    MeshVertexFormat* format = nullptr;
    uint32_t chunkParticleEnd[kParticleMaxMeshChunks] = {};
    uint32_t chunkVertexEnd[kParticleMaxMeshChunks] = {};
    uint32_t chunkIndexEnd[kParticleMaxMeshChunks] = {};
    uint8_t uvDimensions[kParticleMaxMeshes][4] = {};
    uint8_t outputUVDimensions[4] = {};
    uint32_t indexCount[kParticleMaxMeshes] = {};
    ParticleMeshIndices* indices[kParticleMaxMeshes] = {};
    SharedMeshData* meshData[kParticleMaxMeshes] = {};

    // Drops the counted references (the job's copy only).
    void ReleaseReferences();
};

// One geometry job: allocated by the prepare step, freed by the job itself.
struct ParticleGeometryJob
{
    GeometryJobOutput output;
    ParticleRenderParams params;
    ParticleMeshLayout mesh;
    ParticleRendererSettings settings;
    float largestMeshExtent = 0.0f;
    ParticleSystemParticles* particles = nullptr; // a counted reference; null for the index job
    // Particles the chunk has room for (counted at prepare); the job never
    // writes more, whatever the storage holds when it runs.
    size_t count = 0;
    uint32_t* colors = nullptr;
    float* sizes = nullptr;
    float* frames = nullptr;
};

class ParticleSystemRenderer : public Renderer
{
    VELMO_OBJECT_CLASS(ParticleSystemRenderer, Renderer, kClassParticleSystemRenderer, false);

public:
    explicit ParticleSystemRenderer(MemoryLabel label);
    ~ParticleSystemRenderer() override;

    // --- Object operations.
    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void ResetToDefaults() override;

    // --- Renderer operations.
    void RendererBecameVisible() override;
    void RendererBecameInvisible() override;
    void UpdateTransformInfo() override;
    void UpdateLocalAABB() override;
    void RefreshSceneRegistration() override;
    float GetSortingFudge() const override { return m_Settings.sortingFudge; }
    // RenderSingle: prepares for the current camera, then draws this renderer.
    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    bool SupportsRenderMultiple() const override { return true; }
    // DrawNodes: the mesh nodes first, then the billboard nodes.
    void RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                        const ChannelAssigns& channels) override;

    // --- Bounds from the system.
    static AABB ComputeBoundsFromSystem(ParticleSystem& system);
    void SetWorldAABB(const AABB& box);
    const AABB& GetStoredWorldAABB() const { return m_StoredWorldAABB; }

    // --- Mesh cache.
    void UpdateMeshCache();
    int GetCachedMeshCount() const;
    Mesh* GetCachedMesh(int slot) const { return m_CachedMeshes[slot]; }
    const ParticleMeshIndices* GetCachedIndices(int slot) const { return m_CachedIndices[slot]; }
    float GetLargestMeshExtent() const { return m_LargestMeshExtent; }
    static void OnMeshDeleted(Object* receiver, int messageIndex, MessageData& data);

    // --- Geometry (Part of each camera's frame).
    static void PrepareRenderers(BaseRenderer** renderers, int count, Camera& camera);
    static void GeometryJob(GeometryJobData* job);
    static void FillRenderParameters(ParticleSystemRenderer& renderer, ParticleSystem& system, Camera& camera,
                                     ParticleGeometryJob& job, float farPlaneWidth);
    static void PrepareParticlesForRendering(ParticleGeometryJob& job);
    static void WriteBillboardVertices(const ParticleGeometryJob& job, uint8_t* out);
    static void WriteMeshParticles(const ParticleGeometryJob& job, uint8_t* vertices, uint16_t* indices);
    // Returns false (layout mesh count 0) without a usable first mesh.
    bool SetupMeshParticles(ParticleMeshLayout& layout, ParticleSystemParticles& particles);

    // --- Settings.
    ParticleRendererSettings& GetSettings() { return m_Settings; }
    const ParticleRendererSettings& GetSettings() const { return m_Settings; }
    void SetRenderMode(int mode) { m_Settings.renderMode = uint16_t(mode); }
    void SetSortMode(int mode) { m_Settings.sortMode = uint16_t(mode); }
    InstanceID GetMeshReference(int slot) const { return m_MeshRefs[slot]; }
    void SetMeshReference(int slot, InstanceID mesh) { m_MeshRefs[slot] = mesh; }

    // --- This frame's geometry.
    const DynamicVBOChunkHandle& GetChunkHandle() const { return m_Chunk; }
    uint32_t GetFrameParticleCount() const { return m_ParticleCount; }

private:
    void ClearMeshCache();
    void DrawMeshParticles(const ChannelAssigns& channels);
    void DrawBillboards(const ChannelAssigns& channels);

    ParticleRendererSettings m_Settings;
    InstanceID m_MeshRefs[kParticleMaxMeshes] = {};

    Mesh* m_CachedMeshes[kParticleMaxMeshes] = {};
    ParticleMeshIndices* m_CachedIndices[kParticleMaxMeshes] = {};
    MeshUserNode m_MeshUserNodes[kParticleMaxMeshes];
    float m_LargestMeshExtent = 0.0f;
    AABB m_StoredWorldAABB;

    DynamicVBOChunkHandle m_Chunk;
    uint32_t m_VertexByteOffset = 0;
    uint32_t m_IndexByteOffset = 0;
    uint32_t m_ParticleCount = 0;
    Matrix4x4f m_ParticleToWorld;
    Matrix4x4f m_BuiltForView;
    ParticleMeshLayout m_MeshDraw; // no references held
};

// The sort of a geometry job, exposed for the benchmark and tests: reorders
// the storage in place into draw order.
void SortParticles(ParticleSystemParticles& particles, const Matrix4x4f& VL, const Matrix4x4f& Vinv, int sortMode);

void RegisterParticleSystemRendererClassCallbacks();
