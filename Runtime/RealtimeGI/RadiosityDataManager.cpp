/*
 * Keeps loaded GI data in two maps of records and tracks progress through pending and loaded GUID
 * sets. Loading fills a record and marks its GUID pending; Commit moves pending GUIDs to the
 * loaded sets, which the NotIn unloads compare with what is wanted. A system record owns the
 * objects read from files plus working buffers, which CreateWorkingBuffers makes the first time a
 * getter needs one. Unloading frees the record's memory before erasing it, because the maps hold
 * raw pointers.
 */
#include "Runtime/RealtimeGI/RadiosityDataManager.h"

#include <cstring>

namespace
{
// A failed allocation comes back as null without being touched, so CreateWorkingBuffers can test
// the result.
void* AllocZeroed(size_t size)
{
    void* block = Geo::AlignedAlloc(size);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}
} // namespace

bool RadiosityData::CreateWorkingBuffers()
{
    // Getters land here on later calls and leave at once. If an earlier attempt made only some of
    // the five, the code below runs again for the rest.
    if (m_DynamicMaterialWorkspace != nullptr && m_AlbedoBuffer != nullptr && m_EmissiveBuffer != nullptr && m_AlbedoTextureData != nullptr &&
        m_EmissiveTextureData != nullptr)
        return true;
    if (systemCore == nullptr || albedoWorkspace == nullptr || inputWorkspace == nullptr)
        return false;
    // The null check keeps a workspace from an earlier partial attempt; creating another would
    // leak it and invalidate pointers already handed out.
    if (m_DynamicMaterialWorkspace == nullptr)
        m_DynamicMaterialWorkspace = Enlighten::CreateDynamicMaterialWorkspace(
            albedoWorkspace, AllocZeroed(Enlighten::CalcDynamicMaterialWorkspaceSize(albedoWorkspace)));
    // Until the first render the buffers hold the precomputed albedo and emission.
    const uint32_t points = inputWorkspace->PointCount();
    const Enlighten::SystemAlbedoData precomputed = Enlighten::AlbedoFromWorkspace(albedoWorkspace, points);
    const auto fill = [points](void* buffer, const float* values) {
        // Both kit buffers take four floats per point, so 10 points copy 160 bytes. With no
        // precomputed values the buffer is left as its creation made it.
        if (buffer != nullptr && values != nullptr)
            std::memcpy(buffer, values, size_t(points) * 4 * sizeof(float));
    };
    if (m_AlbedoBuffer == nullptr)
    {
        m_AlbedoBuffer = Enlighten::CreateAlbedoBuffer(inputWorkspace, AllocZeroed(Enlighten::CalcAlbedoBufferSize(inputWorkspace)));
        fill(m_AlbedoBuffer, precomputed.albedo);
    }
    if (m_EmissiveBuffer == nullptr)
    {
        m_EmissiveBuffer = Enlighten::CreateEmissiveBuffer(inputWorkspace, AllocZeroed(Enlighten::CalcEmissiveBufferSize(inputWorkspace)));
        fill(m_EmissiveBuffer, precomputed.emission);
    }
    int32_t w = 0, h = 0;
    Enlighten::GetTextureSize(systemCore, 1, w, h);
    // One texture may survive from a partial attempt, so both are freed before being allocated
    // again at the current size.
    Geo::AlignedFree(m_AlbedoTextureData);
    Geo::AlignedFree(m_EmissiveTextureData);
    // Four bytes per texel: an 8 x 8 output takes 256 bytes. Clamping keeps a negative size from
    // turning into a huge size_t.
    const size_t bytes = size_t(std::max(0, w)) * size_t(std::max(0, h)) * 4;
    m_AlbedoTextureData = static_cast<uint8_t*>(AllocZeroed(bytes));
    m_EmissiveTextureData = static_cast<uint8_t*>(AllocZeroed(bytes));
    return m_DynamicMaterialWorkspace != nullptr && m_AlbedoBuffer != nullptr && m_EmissiveBuffer != nullptr && m_AlbedoTextureData != nullptr &&
           m_EmissiveTextureData != nullptr;
}

uint8_t* RadiosityData::GetAlbedoTextureData()
{
    return CreateWorkingBuffers() ? m_AlbedoTextureData : nullptr;
}

uint8_t* RadiosityData::GetEmissiveTextureData()
{
    return CreateWorkingBuffers() ? m_EmissiveTextureData : nullptr;
}

void* RadiosityData::GetDynamicMaterialWorkspace()
{
    return CreateWorkingBuffers() ? m_DynamicMaterialWorkspace : nullptr;
}

void* RadiosityData::GetAlbedoBuffer()
{
    return CreateWorkingBuffers() ? m_AlbedoBuffer : nullptr;
}

void* RadiosityData::GetEmissiveBuffer()
{
    return CreateWorkingBuffers() ? m_EmissiveBuffer : nullptr;
}

bool RadiosityData::GetOutputSize(int32_t& width, int32_t& height) const
{
    return Enlighten::GetTextureSize(systemCore, 1, width, height);
}

// Frees what the record owns and then resets it to a default one, so a repeated call can't free
// the same pointers twice. Pointers obtained earlier from the getters dangle afterwards.
void RadiosityData::FreeAll()
{
    Enlighten::FreeInputWorkspace(inputWorkspace);
    Enlighten::FreeVisibilityData(visibility);
    Enlighten::FreeRadSystemCore(systemCore);
    Enlighten::FreeClusterAlbedoWorkspace(albedoWorkspace);
    delete rgbxTexture;
    delete chartIndexMap;
    for (void* block : {static_cast<void*>(m_AlbedoTextureData), static_cast<void*>(m_EmissiveTextureData), m_DynamicMaterialWorkspace, m_AlbedoBuffer, m_EmissiveBuffer})
        Geo::AlignedFree(block);
    *this = RadiosityData();
}

// The GUID sets own no data, so only the records need freeing here.
RadiosityDataManager::~RadiosityDataManager()
{
    for (auto& [guid, record] : m_Systems)
        record.FreeAll();
    for (auto& [guid, record] : m_ProbeSets)
    {
        Enlighten::FreeRadProbeSetCore(record.probeSetCore);
        delete record.positions;
    }
}

// The core goes into the record first, so UnloadSystem can free it if a later part fails. The
// texture and chart map stay local until both are loaded and are therefore deleted here on
// failure. That failure drops the whole record, including input and visibility data stored before.
// The GUID becomes pending only once all three parts are in place.
bool RadiosityDataManager::LoadSystemCoreStep(const core_string& folder, const Hash128& guid)
{
    Enlighten::RadSystemCore* core = nullptr;
    if (!LoadRadSystemCore(core, folder, guid))
        return false;
    Record(guid).systemCore = core;
    Geo::GeoRGBXTexture* rgbx = nullptr;
    ChartIndexMap* chart = nullptr;
    bool ok = LoadRGBXTexture(rgbx, folder, guid) && rgbx != nullptr;
    if (ok)
        ok = LoadChartIndexMap(chart, folder, guid) && chart != nullptr;
    if (!ok)
    {
        delete rgbx;
        delete chart;
        UnloadSystem(guid);
        return false;
    }
    Record(guid).rgbxTexture = rgbx;
    Record(guid).chartIndexMap = chart;
    m_PendingSystems.Insert(GuidEntry{guid});
    return true;
}

// The steps run one after another even when one fails, and the results are combined at the end.
// Record creates the map entry the first time a step has something to store.
bool RadiosityDataManager::LoadSystem(const core_string& folder, const Hash128& guid)
{
    Enlighten::InputWorkspace* input = nullptr;
    bool inputOk = LoadInputWorkspace(input, folder, guid);
    if (inputOk)
        Record(guid).inputWorkspace = input;
    Enlighten::PrecomputedVisibilityData* visibility = nullptr;
    bool visibilityOk = LoadVisibilityData(visibility, folder, guid);
    if (visibilityOk)
        Record(guid).visibility = visibility;
    bool coreOk = LoadSystemCoreStep(folder, guid);
    Enlighten::ClusterAlbedoWorkspaceMaterialData* albedo = nullptr;
    bool albedoOk = LoadClusterAlbedoWorkspace(albedo, folder, guid);
    if (albedoOk)
        Record(guid).albedoWorkspace = albedo;
    return inputOk && visibilityOk && coreOk && albedoOk;
}

// The core is stored before the positions are read, so UnloadProbeSet can free it when they fail
// to load.
bool RadiosityDataManager::LoadProbeSet(const core_string& folder, const Hash128& guid)
{
    Enlighten::RadProbeSetCore* core = nullptr;
    if (!LoadRadProbeSetCore(core, folder, guid))
        return false;
    m_ProbeSets[guid].probeSetCore = core;
    ProbeSetPositions* positions = nullptr;
    if (!LoadProbeSetPositions(positions, folder, guid) || positions == nullptr)
    {
        UnloadProbeSet(guid);
        return false;
    }
    m_ProbeSets[guid].positions = positions;
    m_PendingProbeSets.Insert(GuidEntry{guid});
    return true;
}

// Append may bring in a GUID that is already loaded; the set drops the duplicate at its next sort.
// Until this runs, new GUIDs are invisible to the NotIn unloads.
void RadiosityDataManager::Commit()
{
    m_LoadedSystems.Append(m_PendingSystems);
    m_LoadedProbeSets.Append(m_PendingProbeSets);
    m_PendingSystems.Clear();
    m_PendingProbeSets.Clear();
}

// With A, B and C loaded and B and D wanted, A and C are unloaded and D is ignored. Pending
// systems are not considered. The wanted set is not const because comparing may sort and hash it.
void RadiosityDataManager::UnloadSystemsNotIn(GuidSet& wanted)
{
    std::vector<GuidEntry> removed;
    GuidSet::Difference(m_LoadedSystems, wanted, nullptr, &removed);
    // The list holds copies, so each GUID stays intact while UnloadSystem rearranges
    // m_LoadedSystems.
    for (const GuidEntry& entry : removed)
        UnloadSystem(entry.guid);
}

void RadiosityDataManager::UnloadProbeSetsNotIn(GuidSet& wanted)
{
    std::vector<GuidEntry> removed;
    GuidSet::Difference(m_LoadedProbeSets, wanted, nullptr, &removed);
    for (const GuidEntry& entry : removed)
        UnloadProbeSet(entry.guid);
}

// Also serves to roll back a partial load, so the GUID may be in the map, in either set, or in
// none of them.
void RadiosityDataManager::UnloadSystem(const Hash128& guid)
{
    auto it = m_Systems.find(guid);
    if (it != m_Systems.end())
    {
        it->second.FreeAll();
        m_Systems.erase(it);
    }
    m_LoadedSystems.Erase(guid);
    m_PendingSystems.Erase(guid);
}

void RadiosityDataManager::UnloadProbeSet(const Hash128& guid)
{
    auto it = m_ProbeSets.find(guid);
    if (it != m_ProbeSets.end())
    {
        Enlighten::FreeRadProbeSetCore(it->second.probeSetCore);
        delete it->second.positions;
        m_ProbeSets.erase(it);
    }
    m_LoadedProbeSets.Erase(guid);
    m_PendingProbeSets.Erase(guid);
}

// The pointer stays valid while other systems are loaded or unloaded, as std::map doesn't move its
// nodes; it dies when this GUID is unloaded.
RadiosityData* RadiosityDataManager::FindSystem(const Hash128& guid)
{
    auto it = m_Systems.find(guid);
    return it == m_Systems.end() ? nullptr : &it->second;
}

ProbeSetData* RadiosityDataManager::FindProbeSet(const Hash128& guid)
{
    auto it = m_ProbeSets.find(guid);
    return it == m_ProbeSets.end() ? nullptr : &it->second;
}
