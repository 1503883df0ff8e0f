#pragma once
// The store of loaded GI data: one record per system data GUID and per
// probe-set data GUID, with the sets of loaded and pending GUIDs. Main thread
// only; flush the kit's queue before unloading what its worker may read.
#include <cstdint>
#include <map>

#include "Runtime/RealtimeGI/GIDataFiles.h"
#include "Runtime/RealtimeGI/SortedHashedSet.h"

struct RadiosityData
{
    Enlighten::InputWorkspace* inputWorkspace = nullptr;
    Enlighten::PrecomputedVisibilityData* visibility = nullptr;
    Enlighten::RadSystemCore* systemCore = nullptr;
    Enlighten::ClusterAlbedoWorkspaceMaterialData* albedoWorkspace = nullptr;
    Geo::GeoRGBXTexture* rgbxTexture = nullptr;
    ChartIndexMap* chartIndexMap = nullptr;

    // Created together on first access; null when the record lacks the
    // system core, the albedo workspace or the input workspace.
    uint8_t* GetAlbedoTextureData();
    uint8_t* GetEmissiveTextureData();
    void* GetDynamicMaterialWorkspace();
    void* GetAlbedoBuffer();
    void* GetEmissiveBuffer();
    // The system core's output size; false without a system core.
    bool GetOutputSize(int32_t& width, int32_t& height) const;

    void FreeAll();

private:
    bool CreateWorkingBuffers();
    uint8_t* m_AlbedoTextureData = nullptr;
    uint8_t* m_EmissiveTextureData = nullptr;
    void* m_DynamicMaterialWorkspace = nullptr;
    void* m_AlbedoBuffer = nullptr;
    void* m_EmissiveBuffer = nullptr;
};

struct ProbeSetData
{
    Enlighten::RadProbeSetCore* probeSetCore = nullptr;
    ProbeSetPositions* positions = nullptr;
};

struct GuidEntry
{
    Hash128 guid;
};

typedef SortedHashedSet<GuidEntry> GuidSet;

class RadiosityDataManager
{
public:
    RadiosityDataManager() = default;
    ~RadiosityDataManager();
    RadiosityDataManager(const RadiosityDataManager&) = delete;
    RadiosityDataManager& operator=(const RadiosityDataManager&) = delete;

    // Only for GUIDs without a record; true when all four steps succeeded.
    bool LoadSystem(const core_string& folder, const Hash128& guid);
    bool LoadProbeSet(const core_string& folder, const Hash128& guid);
    void Commit();
    void UnloadSystemsNotIn(GuidSet& wanted);
    void UnloadProbeSetsNotIn(GuidSet& wanted);
    void UnloadSystem(const Hash128& guid);
    void UnloadProbeSet(const Hash128& guid);
    RadiosityData* FindSystem(const Hash128& guid);
    ProbeSetData* FindProbeSet(const Hash128& guid);

    GuidSet& LoadedSystems() { return m_LoadedSystems; }
    GuidSet& PendingSystems() { return m_PendingSystems; }
    GuidSet& PendingProbeSets() { return m_PendingProbeSets; }

private:
    RadiosityData& Record(const Hash128& guid) { return m_Systems[guid]; }
    bool LoadSystemCoreStep(const core_string& folder, const Hash128& guid);

    GuidSet m_LoadedSystems;
    GuidSet m_PendingSystems;
    std::map<Hash128, RadiosityData> m_Systems;
    GuidSet m_LoadedProbeSets;
    GuidSet m_PendingProbeSets;
    std::map<Hash128, ProbeSetData> m_ProbeSets;
};
