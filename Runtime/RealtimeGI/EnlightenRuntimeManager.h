#pragma once
// The realtime GI runtime: keeps the kit's systems in step with the scene's
// GI data, feeds it the sky each frame and lets its worker threads solve
// into the atlas textures. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Runtime/RealtimeGI/GIAlbedo.h"
#include "Runtime/RealtimeGI/GILightInput.h"
#include "Runtime/RealtimeGI/GIOutputTextures.h"
#include "Runtime/RealtimeGI/HLRTThreadGroup.h"
#include "Runtime/RealtimeGI/RadiosityDataManager.h"

// One GI system of the scene: the kit's system GUID, the key of its data
// files and where its output lies in its atlas.
struct GISceneSystem
{
    Hash128 systemGuid;
    Hash128 dataGuid;
    GISystemPlacement placement;
};

// One probe set of the scene's light probes: its GUID and the index of its
// first probe in the probe table.
struct GISceneProbeSet
{
    Hash128 guid;
    int32_t firstProbe = -1;
};

class EnlightenRuntimeManager
{
public:
    explicit EnlightenRuntimeManager(int32_t cpuCount);
    ~EnlightenRuntimeManager();
    EnlightenRuntimeManager(const EnlightenRuntimeManager&) = delete;
    EnlightenRuntimeManager& operator=(const EnlightenRuntimeManager&) = delete;

    // Worker threads for a CPU usage percentage: at least one, at most one per CPU.
    static int32_t GetGIWorkerThreadCount(int32_t cpuUsage, int32_t cpuCount);

    // Loads the systems' data from the folder, adds what is new to the kit
    // and removes what is no longer wanted. An empty folder drops everything.
    void SetDataFolder(const core_string& folder, const std::vector<GISceneSystem>& systems, int32_t cpuUsage);
    // The same with the scene's probe sets and its light-probe count: the
    // probe output gets 12 floats (L1 harmonics, RGB) per probe, which the
    // kit's probe sets solve into.
    void SetDataFolder(const core_string& folder, const std::vector<GISceneSystem>& systems, const std::vector<GISceneProbeSet>& probeSets,
                       int32_t probeCount, int32_t cpuUsage);
    const float* GetProbeOutput() const { return m_ProbeOutput.data(); }
    int32_t GetProbeOutputCount() const { return int32_t(m_ProbeOutput.size() / kProbeOutputFloats); }
    size_t GetProbeSetCount() const { return m_ProbeSets.size(); }
    static const int32_t kProbeOutputFloats = 12;
    // The frame update: nothing while realtime GI is off (and not forced)
    // or before any data folder; a busy kit is left alone unless synchronous.
    void Update(bool realtimeEnabled, int32_t cpuUsage);
    // Waits for the solve and the commands the kit's workers still run: they
    // write the atlas pixels, which go with their textures at engine shutdown.
    void FinishSolves();

    // A flat sky of this linear colour (alpha ignored); zero removes it.
    void SetFlatEnvironment(const float rgb[3]);
    // The scene's ambient light; sent in the next free frame when its hash
    // changed (a zero hash, or a sky that cannot be rendered, removes it).
    void SetEnvironment(const GIEnvironmentInput& environment);
    // The lights the kit should have; in the next free frame lights whose
    // hash left the set are removed and new hashes are sent.
    void SetLights(const std::vector<GILightInput>& lights);
    const std::vector<Hash128>& GetSentLightHashes() const { return m_SentLights; }
    const Hash128& GetEnvironmentHash() const { return m_EnvironmentHash; }
    // Queues the system's albedo and emission to be rendered again in the
    // next free frame (several requests in one frame render it once); false
    // for a system not in the kit. Systems entering the kit are queued too.
    bool RequestAlbedoUpdate(const Hash128& systemGuid);
    void RequestAllAlbedoUpdates();
    // Renders the system's albedo (and its emission, or zero emission) with
    // the meta-pass renderer at twice its output size, dilates and halves
    // them into its texture data and initialises its kit buffers from them.
    // False when a piece is missing or a render failed.
    bool RenderGIAlbedoAndEmission(const Hash128& systemGuid, bool emission, bool extraEmission);
    // Draws the meta passes; null (the default) renders nothing, so
    // requests fail and systems keep the albedo they have.
    void SetMetaPassRenderer(IGIMetaPassRenderer* renderer) { m_MetaPassRenderer = renderer; }
    // Draws a skybox material's sky; null (the default): such a sky sends none.
    void SetSkyboxRenderer(IGISkyboxRenderer* renderer) { m_SkyboxRenderer = renderer; }
    // Makes one instance's emission dynamic at this colour (gamma space,
    // alpha unused) and queues the system's buffers to be sent; false when
    // the system is not in the kit or has no points of that instance.
    bool SetInstanceEmission(const Hash128& systemGuid, uint64_t instanceHash, const float color[4]);
    bool HasAlbedoRequests() const { return !m_AlbedoRequests.empty(); }
    // The overlay's image of a system (textypes of GITextureVisualization.h):
    // RGBA32 pixels (one uint32 each, R in the low byte) of width x height;
    // false for another textype or what the system lacks.
    bool GetGIDebugPixels(const Hash128& systemGuid, int32_t textype, int32_t& width, int32_t& height, std::vector<uint32_t>& pixels);
    // That image as a new texture ("Velmo GI textype:%d (%dx%d)"), or null.
    Texture2D* GetGIDebugTexture(const Hash128& systemGuid, int32_t textype);
    // Rebuild the overlay's texture when this changes.
    Hash128 GetGITextureKey(const Hash128& systemGuid, int32_t textype) const;
    // The loaded data of a system in the kit, or null.
    RadiosityData* FindSystemData(const Hash128& systemGuid);
    // Frames that sent albedo updates.
    int32_t GetAlbedoUpdateCount() const { return m_AlbedoUpdateCount; }
    // Systems whose albedo and emission were sent, summed over all frames.
    int64_t GetIssuedAlbedoCount() const { return m_IssuedAlbedoCount; }
    // The scene's GI settings the kit's workers use: the bounce scale scales
    // the bounced light. Sent in the next free frame when changed (and to
    // every rebuilt kit), with a full refresh.
    void SetBounceScale(float bounceScale) { m_BounceScale = bounceScale; }
    // Whether this scene system is in the kit.
    bool HasSystem(const Hash128& systemGuid) const;
    void SetSynchronousUpdate(bool synchronous) { m_Synchronous = synchronous; }
    // Whether the kit would refuse another update now; a forced-busy kit
    // (a seam for tests) always would.
    bool IsKitBusy() const { return m_UpdateManager != nullptr && m_UpdateManager->IsBusy(); }
    void ForceKitBusy(bool busy);
    bool IsForceEnabled() const { return m_ForceEnable; }

    Texture2D* GetAtlasTexture(const Hash128& systemGuid, int index) const { return m_Atlases.GetAtlasTexture(systemGuid, index); }
    // The atlas's irradiance (index 1) or directionality (index 2) texture, or null.
    Texture2D* GetAtlasTextureByHash(const Hash128& atlasHash, int index) const { return m_Atlases.GetSetTexture(atlasHash, index); }
    int32_t GetWorkerThreadCount() const { return m_WorkerThreadCount; }
    int32_t GetOutputUploadCount() const { return m_OutputUploadCount; }
    // Point and spot lights fall off along the engine's attenuation curve:
    // made on first use, kept until the manager goes.
    const Enlighten::LightFalloffTable& GetLightFalloffTable();
    int64_t GetUpdateCount() const { return m_UpdateCount; }
    size_t GetSystemCount() const { return m_Systems.size(); }
    bool HasUpdateManager() const { return m_UpdateManager != nullptr; }

private:
    void RecreateUpdateManager(int32_t threadCount);
    void DestroyUpdateManager();
    bool AddSystemToKit(const GISceneSystem& system);
    bool AddProbeSetToKit(const GISceneProbeSet& probeSet);
    void ReconcileProbeSets(const core_string& folder, const std::vector<GISceneProbeSet>& wanted, int32_t probeCount);
    void SendEnvironment();
    void SendLights();
    void RenderAlbedoRequests();
    void IssueAlbedoUpdates();
    bool IssueAlbedoUpdate(const Hash128& systemGuid);
    void ApplyWorkerProperties();
    const GISceneSystem* FindKitSystem(const Hash128& systemGuid) const;
    void SendLight(const GILightInput& light, const Hash128& hash);
    void UploadDirtyAtlases();

    bool m_Synchronous = false;
    bool m_ForceKitBusy = false;
    bool m_ForceEnable = false;
    int32_t m_CpuCount;
    int32_t m_WorkerThreadCount = 0;
    int32_t m_OutputUploadCount = 0;
    int64_t m_UpdateCount = 0;
    RadiosityDataManager m_Store;
    GIAtlasRegistry m_Atlases{&m_Store};
    HLRTThreadGroup* m_ThreadGroup = nullptr;
    HLRTManager* m_UpdateManager = nullptr;
    core_string m_Folder;
    std::vector<GISceneSystem> m_Systems; // in the kit
    std::vector<GISceneProbeSet> m_ProbeSets; // in the kit, each writing into its slice of the output
    std::vector<float> m_ProbeOutput;
    Hash128 m_EnvironmentHash;
    std::vector<float> m_EnvironmentValues; // empty: no environment in the kit
    bool m_SkyChanged = false;
    std::vector<GILightInput> m_WantedLights;
    std::vector<Hash128> m_WantedLightHashes;
    std::vector<Hash128> m_SentLights; // sorted
    std::vector<Hash128> m_AlbedoRequests; // sorted, no duplicates: to render
    std::vector<Hash128> m_AlbedoIssues; // sorted, no duplicates: to send
    IGIMetaPassRenderer* m_MetaPassRenderer = nullptr;
    IGISkyboxRenderer* m_SkyboxRenderer = nullptr;
    std::unique_ptr<Enlighten::LightFalloffTable> m_FalloffTable;
    int32_t m_AlbedoUpdateCount = 0;
    float m_BounceScale = 1.0f;
    float m_SentBounceScale = -1.0f; // negative: nothing sent to this kit yet
    int64_t m_IssuedAlbedoCount = 0;
};
