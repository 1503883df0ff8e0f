#pragma once
// The realtime GI kit: precomputed data blocks, a small deterministic
// radiosity solver and the update manager that runs it. The engine reads and
// writes the kit's objects through Geo::IGeoStream and drives solves through
// Enlighten::MultithreadCpuUpdateManager.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <type_traits>
#include <mutex>
#include <thread>
#include <vector>

namespace Geo
{
struct GeoGuid
{
    uint64_t a = 0;
    uint64_t b = 0;
    bool operator==(const GeoGuid& o) const { return a == o.a && b == o.b; }
    bool operator!=(const GeoGuid& o) const { return !(*this == o); }
};

// Byte stream the kit's readers and writers use; the engine supplies it.
class IGeoStream
{
public:
    virtual ~IGeoStream() = default;
    // Both answer the number of whole elements moved.
    virtual size_t Write(const void* source, size_t elementSize, size_t count) = 0;
    virtual size_t Read(void* destination, size_t elementSize, size_t count) = 0;
    virtual int64_t Tell() = 0;
    virtual bool Seek(int64_t position) = 0;
    virtual bool IsEof() = 0;
    virtual bool IsOk() = 0;
};

// 16-byte aligned block memory of the kit; Free ignores null.
void* AlignedAlloc(size_t size);
void AlignedFree(void* block);
// Reads length bytes into a new aligned block; null on a short read. Memory
// grows with the bytes that arrive, never with the length alone.
void* ReadBytesBounded(IGeoStream& stream, uint64_t length);

// Precomputed directionality texture, four bytes per texel.
class GeoRGBXTexture
{
public:
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    const uint8_t* GetPixels() const { return m_Pixels.data(); }
    void Init(int32_t width, int32_t height) { m_Width = width; m_Height = height; m_Pixels.assign(size_t(width) * size_t(height) * 4, 0); }
    uint8_t* GetWritablePixels() { return m_Pixels.data(); }
    // Serialised form: int32 width, int32 height, width x height x 4 bytes.
    bool Load(IGeoStream& stream);
    bool Save(IGeoStream& stream) const;
    void Release() { m_Pixels.clear(); m_Pixels.shrink_to_fit(); m_Width = m_Height = 0; }

private:
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    std::vector<uint8_t> m_Pixels;
};
} // namespace Geo

namespace Enlighten
{
// Data-block container constants.
constexpr uint32_t kDataBlockMagic = 0xAD105174;
enum DataKind : uint32_t
{
    kKindInputWorkspace = 16,
    kKindClusterAlbedoWorkspace = 11,
    kKindRadSystemCore = 36,
    kKindRadProbeSetCore = 29,
};
// The solver type stored with each block (numbered like the file suffixes).
constexpr uint16_t kSolverNative = 5;

struct DataBlock
{
    uint16_t type = 0;
    uint16_t solver = 0;
    uint32_t length = 0;
    void* data = nullptr; // 16-byte aligned, null when length is 0
    template <class T> const T* As() const { return static_cast<const T*>(data); }
    size_t Count(size_t elementSize) const { return length / elementSize; }
};

// Block layouts of our own, all little-endian plain arrays.
// Input workspace blocks: 0 header (uint32 point count), 1 positions (3 floats),
// 2 normals (3 floats), 3 instance hashes (uint64), 4 albedo texels (uint16 x, y).
// System core header words: width, height, point count, pad; blocks 0 texel
// weights (TexelWeights per texel), 1 skipped, 2 point texels (uint32 texel
// index per point, for directionality), 3 skipped.
// Albedo workspace blocks: 0 skipped, 1 per-point albedo (4 floats), 2
// per-point emission (3 floats, then the point's surface area).
// Probe-set core header: probe count; blocks 0 header, 1 skipped, 2 offsets
// (count + 1 uint32), 3 point indices (uint32), 4 solid angles x direction
// (4 floats: dx, dy, dz, solid angle), 5 sky visibility (per probe 8 floats,
// the first six along +X -X +Y -Y +Z -Z).
struct TexelWeights
{
    uint32_t point[4];
    float weight[4]; // weights of unused slots are 0
};

struct InputWorkspace
{
    Geo::GeoGuid guid;
    DataBlock blocks[5];
    uint32_t PointCount() const;
    const float* Positions() const { return blocks[1].As<float>(); }
    const float* Normals() const { return blocks[2].As<float>(); }
    const uint64_t* InstanceHashes() const { return blocks[3].As<uint64_t>(); }
    const uint16_t* AlbedoTexels() const { return blocks[4].As<uint16_t>(); }
};
struct ClusterAlbedoWorkspaceMaterialData
{
    Geo::GeoGuid guid;
    DataBlock blocks[2]; // the kept ones: albedo, emission
};
struct RadSystemCore
{
    Geo::GeoGuid guid;
    uint32_t header[8] = {}; // width, height, point count
    DataBlock blocks[2];     // the kept ones: texel weights, point texels
};
struct RadProbeSetCore
{
    Geo::GeoGuid guid;
    uint32_t header[28] = {}; // probe count, then the GUID of the system it sees (4 words)
    Geo::GeoGuid SystemGuid() const;
    DataBlock blocks[5];      // the kept ones: header, offsets, indices, directions, environment
};
// Visibility: CSR of factors between points (form factors, occlusion baked in).
struct PrecomputedVisibilityData
{
    uint32_t length = 0;
    void* data = nullptr;
};

// Readers answer null on any fault and free what they allocated; writers
// answer false when the stream failed.
InputWorkspace* ReadInputWorkspace(Geo::IGeoStream& stream);
ClusterAlbedoWorkspaceMaterialData* ReadClusterAlbedoWorkspace(Geo::IGeoStream& stream);
RadSystemCore* ReadRadSystemCore(Geo::IGeoStream& stream);
RadProbeSetCore* ReadRadProbeSetCore(Geo::IGeoStream& stream);
bool WriteInputWorkspace(Geo::IGeoStream& stream, const InputWorkspace& object);
bool WriteClusterAlbedoWorkspace(Geo::IGeoStream& stream, const ClusterAlbedoWorkspaceMaterialData& object);
bool WriteRadSystemCore(Geo::IGeoStream& stream, const RadSystemCore& object);
bool WriteRadProbeSetCore(Geo::IGeoStream& stream, const RadProbeSetCore& object);
void FreeInputWorkspace(InputWorkspace* object);
void FreeClusterAlbedoWorkspace(ClusterAlbedoWorkspaceMaterialData* object);
void FreeRadSystemCore(RadSystemCore* object);
void FreeRadProbeSetCore(RadProbeSetCore* object);
void FreeVisibilityData(PrecomputedVisibilityData* object);

// Output size of a system core (output kind 1 is the irradiance output).
bool GetTextureSize(const RadSystemCore* core, int outputKind, int32_t& width, int32_t& height);

// Working buffers of a system, sized from its precomputed data.
size_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* albedo);
void* CreateDynamicMaterialWorkspace(const ClusterAlbedoWorkspaceMaterialData* albedo, void* memory);
size_t CalcAlbedoBufferSize(const InputWorkspace* input);
void* CreateAlbedoBuffer(const InputWorkspace* input, void* memory);
size_t CalcEmissiveBufferSize(const InputWorkspace* input);
void* CreateEmissiveBuffer(const InputWorkspace* input, void* memory);

// ---- Albedo and emission from textures ----
// An RGBA8 texture in the system's output layout, row 0 at v = 0.
struct AlbedoTexture
{
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowPitch = 0;
};
// The dynamic material workspace holds, per point, whether its emission is
// dynamic and that colour. Functions answer false for a missing piece or a
// texture that does not hold every point's texel.
// Albedo buffer: each point's texel (bytes / 255), alpha 1.
bool InitialiseAlbedoBufferFromTexture(void* dynamicWorkspace, const ClusterAlbedoWorkspaceMaterialData* albedo, const InputWorkspace* input,
                                       const AlbedoTexture& texture, void* albedoBuffer);
// Emissive buffer: each point's texel decoded as RGBM of range maxValue, or
// its dynamic colour; the fourth value is the point's area.
bool InitialiseEmissiveBufferFromTexture(void* dynamicWorkspace, const ClusterAlbedoWorkspaceMaterialData* albedo, const InputWorkspace* input,
                                         const AlbedoTexture& texture, void* emissiveBuffer, float maxValue);
// The lookup lists the points of one instance (one uint32 each).
size_t CalcMaterialGuidsLookupWorkspaceSize(const InputWorkspace* input);
// Marks the instance's points dynamic and fills the lookup; false when no
// point belongs to the instance.
bool InitialiseMaterialEmissiveAsDynamic(void* dynamicWorkspace, const ClusterAlbedoWorkspaceMaterialData* albedo, const InputWorkspace* input,
                                         uint64_t instanceHash, void* lookup);
// The dynamic colour (linear RGB) of the instance's points in the lookup.
bool SetMaterialEmissiveColour(void* dynamicWorkspace, const ClusterAlbedoWorkspaceMaterialData* albedo, const InputWorkspace* input,
                               uint64_t instanceHash, const float colour[3], const void* lookup);
// Writes the dynamic colours into the emissive buffer (the rest stays).
bool UpdateEmissiveBuffer(const void* dynamicWorkspace, const ClusterAlbedoWorkspaceMaterialData* albedo, const InputWorkspace* input,
                          void* emissiveBuffer);

// ---- Precompute ----
struct PrecomputeTriangle
{
    float position[3][3];
    float uv[3][2]; // lightmap UVs in [0, 1]
    float albedo[3];
    float emission[3];
    uint64_t instanceHash;
};
// Appends a quad from origin along eu and ev, facing cross(eu, ev), mapped to
// the UV rectangle (u0, v0, u1, v1), as two triangles.
void AddPrecomputeQuad(std::vector<PrecomputeTriangle>& out, const float origin[3], const float eu[3], const float ev[3], const float uvRect[4],
                       const float albedo[3], uint64_t instanceHash);
struct PrecomputeSettings
{
    int32_t outputWidth = 16;
    int32_t outputHeight = 16;
    int32_t texelsPerPoint = 2; // sample points lie on a grid this many texels apart
};
struct PrecomputedSystem
{
    InputWorkspace* input = nullptr;
    PrecomputedVisibilityData* visibility = nullptr;
    ClusterAlbedoWorkspaceMaterialData* albedo = nullptr;
    RadSystemCore* core = nullptr;
    Geo::GeoRGBXTexture* rgbx = nullptr;
    void Release();
};
// Sample points, visibility, texel weights and directionality for one system.
bool PrecomputeSystem(const Geo::GeoGuid& guid, const std::vector<PrecomputeTriangle>& triangles, const PrecomputeSettings& settings, PrecomputedSystem& out);
// Probe-set core: which points each probe sees (occluded by the triangles).
RadProbeSetCore* PrecomputeProbeSet(const Geo::GeoGuid& guid, const std::vector<float>& probePositions4, const PrecomputedSystem& system,
                                    const std::vector<PrecomputeTriangle>& triangles);
bool ReadVisibility(Geo::IGeoStream& stream, PrecomputedVisibilityData*& out);
bool WriteVisibility(Geo::IGeoStream& stream, const PrecomputedVisibilityData& object);

// ---- Lights and environment ----
// A point or spot light's falloff over its range: entry i holds the falloff
// at the normalised distance r with r^2 = (15 - i) / (14 i), so entry 15 is
// the light's own position and entry 1 its range; read in between linearly.
struct LightFalloffTable
{
    static constexpr int kEntries = 16;
    LightFalloffTable(); // the kit's own curve, entry 15 at 1
    float values[kEntries];
    // The falloff at distance / range; 0 at the range and beyond.
    float Sample(float normalisedDistance) const;
    // The normalised distance of entry i.
    static float EntryDistance(int entry);
};
struct DirectionalLight
{
    Geo::GeoGuid guid;
    float colour[3];
    float direction[3]; // direction the light travels
};
struct PointLight
{
    Geo::GeoGuid guid;
    float colour[3];
    float position[3];
    float range;
    LightFalloffTable falloff;
};
struct Spotlight
{
    Geo::GeoGuid guid;
    float colour[3];
    float position[3];
    float direction[3];
    float range;
    float cosOuter; // cosine of half the cone angle
    float cosInner;
    LightFalloffTable falloff;
};
struct SystemAlbedoData
{
    const float* albedo = nullptr;   // 4 floats per point, null keeps the precomputed one
    const float* emission = nullptr; // 4 floats per point
};

// RGBM with range 8.
void EncodeRGBM(const float rgb[3], uint8_t out[4]);
void DecodeRGBM(const uint8_t in[4], float rgb[3]);

// ---- Output textures ----
class IGpuTextureUpdater
{
public:
    virtual ~IGpuTextureUpdater() = default;
    virtual void Release() = 0;
    virtual void* GetPixelMemory() = 0;
    virtual int32_t GetRowPitch() = 0;
    virtual IGpuTextureUpdater* BeginUpdate() { return this; }
    virtual IGpuTextureUpdater* Lock() { return this; }
    virtual IGpuTextureUpdater* Unlock() { return this; }
    virtual bool IsKind(int32_t kind) = 0;
};
class IGpuTexture
{
public:
    virtual ~IGpuTexture() = default;
    virtual void Release() = 0;
    virtual IGpuTextureUpdater* GetUpdater() = 0;
};
class IGpuTextureAllocator
{
public:
    virtual ~IGpuTextureAllocator() = default;
    virtual IGpuTexture* AllocateCubeMap(int32_t resolution) = 0;
};

enum { kOutputKindCount = 5, kOutputIrradiance = 1 };

// Texel irradiance and probe coefficients for one solve; used by the systems.
struct SolveInput;

class BaseSystem
{
public:
    virtual ~BaseSystem() = default;
    Geo::GeoGuid guid;
    Geo::GeoGuid environment;
    void SetAlbedoData(const SystemAlbedoData& data) { albedoData = data; }
    SystemAlbedoData albedoData;
    std::atomic<int32_t> pendingSolves{0};
};

class CpuSystem : public BaseSystem
{
public:
    CpuSystem(const RadSystemCore* core, const InputWorkspace* input, const PrecomputedVisibilityData* visibility);
    ~CpuSystem() override;
    // The kit asks for an output's texture once per output kind; null: none.
    virtual IGpuTexture* CreateOutputTexture(int32_t textureKind, int32_t outputKind);
    virtual void AfterUpdate() {}

    const RadSystemCore* core;
    const InputWorkspace* input;
    const PrecomputedVisibilityData* visibility;
    IGpuTexture* outputTextures[kOutputKindCount] = {};
    bool outputUpdated[kOutputKindCount] = {};
    bool outputRequested = false;
    // Per point irradiance of the last solve (3 floats), bounced next time.
    std::vector<float> pointIrradiance;
    std::vector<float> texelIrradiance; // width x height x 3 of the last solve
    std::vector<float> bounceSource;    // the previous solve's point irradiance
    bool visibilityValid = false;
};

class BaseProbeSet
{
public:
    BaseProbeSet(const RadProbeSetCore* core, const float* positions, int32_t stride, float* output);
    Geo::GeoGuid guid;
    Geo::GeoGuid environment;
    const RadProbeSetCore* core;
    float* output; // 12 floats per probe: L1 SH, 4 coefficients x RGB
    // True once after an output change.
    bool HasOutputChanged() { return changed.exchange(false); }
    std::atomic<bool> changed{false};
};

// Work record handed to each thread by IThreadGroup::Execute (24 bytes apart).
class ILimiter
{
public:
    virtual ~ILimiter() = default;
    virtual bool ShouldStop() = 0;
};
class TaskProcessor
{
public:
    virtual ~TaskProcessor() = default;
    // One step on the given thread slot; true while more work remains.
    virtual bool ProcessTask(int64_t threadValue) = 0;
};
struct WorkRecord
{
    TaskProcessor* processor;
    ILimiter* limiter;
    int64_t threadValue;
};
static_assert(sizeof(WorkRecord) == 24, "work records are 24 bytes apart");
// Runs one step loop of a work record as the kit defines it.
void RunWorkRecord(const WorkRecord& record);

class IThreadGroup
{
public:
    virtual ~IThreadGroup() = default;
    virtual void Release() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual int32_t GetNumThreads() = 0;
    virtual void Execute(WorkRecord* records) = 0;
};

struct UpdateManagerProperties
{
    IThreadGroup* threadGroup = nullptr; // null: unthreaded, commands run at once
    int32_t maxSolvesInFlight = 1;
};
struct WorkerProperties
{
    int32_t bounceEnabled = 1;
    float indirectScale = 1.0f;
};

class MultithreadCpuUpdateManager
{
public:
    explicit MultithreadCpuUpdateManager(const UpdateManagerProperties& properties);
    virtual ~MultithreadCpuUpdateManager();
    virtual void Release();
    // Starts (threaded) or performs (unthreaded) one solve.
    virtual void Update();
    virtual CpuSystem* CreateSystemObject(const RadSystemCore* core, const InputWorkspace* input, const PrecomputedVisibilityData* visibility);

    void Flush();
    void StopWorker();
    bool IsBusy() const { return m_ReportBusy.load() || m_InFlight.load() >= m_Properties.maxSolvesInFlight; }
    // Makes IsBusy answer true whatever is in flight (a seam for tests).
    void SetReportBusy(bool busy) { m_ReportBusy = busy; }
    CpuSystem* AllocateSystem(const RadSystemCore* core, const InputWorkspace* input, const PrecomputedVisibilityData* visibility, int32_t);
    bool AddSystem(CpuSystem* system);
    void RemoveSystem(const Geo::GeoGuid& guid, int32_t);
    BaseProbeSet* AllocateProbeSet(const RadProbeSetCore* core, const void*, const float* positions, int32_t stride, float* output);
    bool AddProbeSet(BaseProbeSet* probeSet);
    void RemoveProbeSet(const Geo::GeoGuid& guid, int32_t);
    void SetWorkerProperties(const WorkerProperties& properties);
    void IntegerCommand(int32_t command);
    void UpdateEnvironment(const Geo::GeoGuid& guid, int32_t resolution, const float* values);
    void RemoveEnvironment(const Geo::GeoGuid& guid);
    void EnvironmentFollowUp();
    void UpdateLight(const DirectionalLight& light);
    void UpdateLight(const PointLight& light);
    void UpdateLight(const Spotlight& light);
    void RemoveLight(const Geo::GeoGuid& guid);
    // Queued: copies the system's input lighting of the last solve (3 floats
    // per point, at most capacity floats) into target; answers through
    // copiedFloats (0 for an unknown GUID).
    void CopyInputLighting(const Geo::GeoGuid& system, float* target, size_t capacity, std::atomic<size_t>* copiedFloats);
    // Queued commands: set-parameter on a system or probe set by GUID; an
    // unknown GUID does nothing.
    template <class Object, class Value> void SetParameter(const Geo::GeoGuid& target, void (*apply)(Object&, const Value&), const Value& value);

    // The worker's view, for the solver and tests (worker thread or flushed).
    CpuSystem* FindSystem(const Geo::GeoGuid& guid);
    BaseProbeSet* FindProbeSet(const Geo::GeoGuid& guid);
    int64_t SolveCount() const { return m_SolveCount.load(); }

protected:
    void Enqueue(std::function<void()> command);
    void WorkerLoop();
    void Solve();

    UpdateManagerProperties m_Properties;
    WorkerProperties m_WorkerProperties;
    std::vector<CpuSystem*> m_Systems;
    std::vector<BaseProbeSet*> m_ProbeSets;
    struct Environment
    {
        Geo::GeoGuid guid;
        int32_t resolution;
        std::vector<float> values;
    };
    std::vector<Environment> m_Environments;
    std::vector<DirectionalLight> m_Directional;
    std::vector<PointLight> m_Point;
    std::vector<Spotlight> m_Spot;

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<std::function<void()>> m_Queue;
    bool m_Running = false;
    bool m_Quit = false;
    bool m_Busy = false;
    std::thread m_Worker;
    std::atomic<int32_t> m_InFlight{0};
    std::atomic<bool> m_ReportBusy{false};
    std::atomic<int64_t> m_SolveCount{0};
    bool m_ThreadGroupStarted = false;
};

template <class Object, class Value>
void MultithreadCpuUpdateManager::SetParameter(const Geo::GeoGuid& target, void (*apply)(Object&, const Value&), const Value& value)
{
    Enqueue([this, target, apply, value]() {
        Object* object = nullptr;
        if constexpr (std::is_base_of_v<BaseSystem, Object>)
            object = FindSystem(target);
        else
            object = FindProbeSet(target);
        if (object != nullptr)
            apply(*object, value);
    });
}

// One solve, callable directly (the benchmark and the update manager use it):
// direct light + environment by normal + one bounce of the previous solve.
struct SolveLights
{
    const DirectionalLight* directional = nullptr;
    size_t directionalCount = 0;
    const PointLight* point = nullptr;
    size_t pointCount = 0;
    const Spotlight* spot = nullptr;
    size_t spotCount = 0;
    const float* environment = nullptr; // 6 x res x res x 4 floats, +X -X +Y -Y +Z -Z
    int32_t environmentResolution = 0;
    float indirectScale = 1.0f;
};
void SolveSystem(CpuSystem& system, const SolveLights& lights);
void SolveProbeSet(BaseProbeSet& probeSet, const CpuSystem* system, const SolveLights& lights);
// The albedo workspace's precomputed albedo and emission, for SetAlbedoData.
SystemAlbedoData AlbedoFromWorkspace(const ClusterAlbedoWorkspaceMaterialData* workspace, uint32_t pointCount);
// Environment radiance seen along a direction.
void SampleEnvironment(const SolveLights& lights, const float direction[3], float out[3]);
} // namespace Enlighten
