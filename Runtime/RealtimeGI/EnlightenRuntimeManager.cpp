/*
 * Keeps the realtime GI kit in step with the scene: it loads precomputed systems and probe sets,
 * gives systems their place in the atlas textures, and feeds sky, lights, albedo and emission to
 * the kit. SetDataFolder creates the update manager when there is none, and Update does nothing
 * until that has happened. The setters for sky, lights and albedo just record what is wanted;
 * Update compares it with what was last sent and passes on the difference once the kit is free.
 * m_Systems and m_ProbeSets list what the kit has accepted, so a change of worker count can
 * rebuild the kit from them. Finished solves come back as dirty flags on the atlases, which Update
 * turns into texture uploads.
 */
#include "Runtime/RealtimeGI/EnlightenRuntimeManager.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/RealtimeGI/GITextureVisualization.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Edge length in texels of the sky sent to the kit. Both environment setters size their buffer
// from it: 6 * 8 * 8 texels of four floats, 1536 floats.
const int32_t kEnvironmentResolution = 8;
// Systems and probe sets are both tagged with this GUID, and SendEnvironment updates or removes
// the sky under it, so the two places must agree.
const Geo::GeoGuid kEnvironmentGuid{0, 8};
// The emissive texture holds RGBM of this range.
const float kEmissiveMaxValue = 97.0f;

// Treats the vector as a sorted set. A GUID already present is left alone, so several requests for
// one system before the next free frame lead to one render.
void InsertSorted(std::vector<Hash128>& set, const Hash128& guid)
{
    const auto at = std::lower_bound(set.begin(), set.end(), guid);
    if (at == set.end() || *at != guid)
        set.insert(at, guid);
}

Enlighten::AlbedoTexture TextureOf(const uint8_t* data, int32_t width, int32_t height)
{
    Enlighten::AlbedoTexture texture;
    texture.data = data;
    texture.width = width;
    texture.height = height;
    // The pitch is in bytes, four per texel and no padding: a width of 64 gives 256.
    texture.rowPitch = width * 4;
    return texture;
}
} // namespace

// A CPU count below one is raised to one, so the thread calculation has a usable base.
EnlightenRuntimeManager::EnlightenRuntimeManager(int32_t cpuCount) : m_CpuCount(cpuCount < 1 ? 1 : cpuCount) {}

// The kit goes first, because its systems and probe sets were allocated on the store's data and
// write to outputs owned here. Placements and data follow once no worker can touch them.
EnlightenRuntimeManager::~EnlightenRuntimeManager()
{
    DestroyUpdateManager();
    for (const GISceneSystem& system : m_Systems)
    {
        m_Atlases.RemovePlacement(system.systemGuid);
        m_Store.UnloadSystem(system.dataGuid);
    }
    m_Systems.clear();
    for (const GISceneProbeSet& probeSet : m_ProbeSets)
        m_Store.UnloadProbeSet(probeSet.guid);
    m_ProbeSets.clear();
    m_Atlases.ReleaseUnusedSets();
}

// The flag is remembered even without a manager, and RecreateUpdateManager hands it to the next
// one, so the setting survives a rebuild.
void EnlightenRuntimeManager::ForceKitBusy(bool busy)
{
    m_ForceKitBusy = busy;
    if (m_UpdateManager != nullptr)
        m_UpdateManager->SetReportBusy(busy);
}

// Turns a usage percentage into a worker count, rounded down but at least one: 8 CPUs at 25 give
// 2, 4 CPUs at 10 give 0 and so 1. The product is taken in 64 bits so that a large count cannot
// overflow.
int32_t EnlightenRuntimeManager::GetGIWorkerThreadCount(int32_t cpuUsage, int32_t cpuCount)
{
    const int64_t usage = std::clamp<int64_t>(cpuUsage, 0, 100);
    const int64_t threads = int64_t(cpuCount) * usage / 100;
    // The upper bound is raised to one as well, since std::clamp needs its bounds in order even
    // for a zero or negative CPU count.
    return int32_t(std::clamp<int64_t>(threads, 1, std::max(cpuCount, 1)));
}

// May be called with no manager, in which case nothing happens. The order matters: queued work is
// flushed, the worker stops, the manager is deleted, and then the thread group it was given is
// released.
void EnlightenRuntimeManager::DestroyUpdateManager()
{
    if (m_UpdateManager == nullptr)
        return;
    m_UpdateManager->Flush();
    m_UpdateManager->StopWorker();
    delete m_UpdateManager; // removes its systems, which release their atlas outputs
    m_UpdateManager = nullptr;
    if (m_ThreadGroup != nullptr)
        m_ThreadGroup->Release();
    m_ThreadGroup = nullptr;
}

// Replaces the kit with one of the given thread count and replays the recorded state into it. The
// loaded data stays in the store, so nothing is read from disk, but AddSystemToKit queues each
// accepted system for a fresh albedo render.
void EnlightenRuntimeManager::RecreateUpdateManager(int32_t threadCount)
{
    DestroyUpdateManager();
    m_ThreadGroup = new HLRTThreadGroup(threadCount);
    Enlighten::UpdateManagerProperties properties;
    properties.threadGroup = m_ThreadGroup;
    m_UpdateManager = new HLRTManager(properties, m_Atlases);
    m_UpdateManager->SetReportBusy(m_ForceKitBusy);
    m_WorkerThreadCount = threadCount;
    // Everything loaded goes back into the new kit, and the sky with it.
    std::vector<GISceneSystem> systems;
    // The lists are emptied first and refilled with what the new kit accepts, so that they keep
    // describing the kit's content. An entry that is refused drops out.
    systems.swap(m_Systems);
    for (const GISceneSystem& system : systems)
        if (AddSystemToKit(system))
            m_Systems.push_back(system);
    std::vector<GISceneProbeSet> probeSets;
    probeSets.swap(m_ProbeSets);
    for (const GISceneProbeSet& probeSet : probeSets)
        if (AddProbeSetToKit(probeSet))
            m_ProbeSets.push_back(probeSet);
    // The new kit has no sky and no lights yet.
    m_SkyChanged = true;
    // An empty sent list makes SendLights treat each wanted light as new.
    m_SentLights.clear();
    // A scale such as 1 differs from this marker, so ApplyWorkerProperties sends it again.
    m_SentBounceScale = -1.0f;
}

// Builds a kit system from data already in the store; it does not load. The caller adds the system
// to m_Systems on true. The atlas placement is set before the system is allocated, and both later
// failures take it back, so a refused system holds no atlas space.
bool EnlightenRuntimeManager::AddSystemToKit(const GISceneSystem& system)
{
    RadiosityData* data = m_Store.FindSystem(system.dataGuid);
    if (data == nullptr || data->systemCore == nullptr || data->inputWorkspace == nullptr)
        return false;
    m_Atlases.SetPlacement(system.systemGuid, system.placement);
    Enlighten::CpuSystem* kitSystem = m_UpdateManager->AllocateSystem(data->systemCore, data->inputWorkspace, data->visibility, 1);
    if (kitSystem == nullptr)
    {
        m_Atlases.RemovePlacement(system.systemGuid);
        return false;
    }
    kitSystem->guid = ToGeoGuid(system.systemGuid);
    kitSystem->environment = kEnvironmentGuid;
    // The precomputed albedo and emission, so that the system bounces light.
    kitSystem->SetAlbedoData(Enlighten::AlbedoFromWorkspace(data->albedoWorkspace, data->inputWorkspace->PointCount()));
    if (!m_UpdateManager->AddSystem(kitSystem))
    {
        ErrorString(("Failed to add GI system: " + Hash128ToString(system.systemGuid)).c_str());
        m_Atlases.RemovePlacement(system.systemGuid);
        return false;
    }
    // Rendered once before its first albedo update.
    InsertSorted(m_AlbedoRequests, system.systemGuid);
    return true;
}

// Gives the kit a probe set that writes straight into its slice of m_ProbeOutput, starting at
// firstProbe * kProbeOutputFloats. That address is held by the kit, so the array must not be
// resized while the probe set is in it; ReconcileProbeSets sees to that.
bool EnlightenRuntimeManager::AddProbeSetToKit(const GISceneProbeSet& probeSet)
{
    ProbeSetData* data = m_Store.FindProbeSet(probeSet.guid);
    if (data == nullptr || data->probeSetCore == nullptr || data->positions == nullptr)
    {
        ErrorString("Error adding system: Data not available.");
        return false;
    }
    // The first header word is the number of probes, which fixes the length of the slice.
    const int32_t count = int32_t(data->probeSetCore->header[0]);
    // The whole slice must lie inside the output array: first probe 90 with 20 probes needs 110
    // outputs and is refused when there are 100. The sum is 64-bit so it cannot wrap past the
    // test.
    if (probeSet.firstProbe < 0 || int64_t(probeSet.firstProbe) + count > GetProbeOutputCount())
        return false;
    // An empty record list gives a null pointer instead of an access to a missing first element.
    const float* positions = data->positions->records.empty() ? nullptr : data->positions->records[0].v;
    Enlighten::BaseProbeSet* kitProbeSet = m_UpdateManager->AllocateProbeSet(
        data->probeSetCore, nullptr, positions, 4, m_ProbeOutput.data() + size_t(probeSet.firstProbe) * kProbeOutputFloats);
    if (kitProbeSet == nullptr)
    {
        ErrorString("Error adding probe set: Failed to allocate probe set.");
        return false;
    }
    kitProbeSet->guid = ToGeoGuid(probeSet.guid);
    kitProbeSet->environment = kEnvironmentGuid;
    if (!m_UpdateManager->AddProbeSet(kitProbeSet))
    {
        // The manager did not take the probe set, so it is still owned here and has to be deleted.
        delete kitProbeSet;
        ErrorString("Error adding probe set: Failed to add probe set to manager.");
        return false;
    }
    return true;
}

// Brings the kit's probe sets in line with the wanted list. Missing data is loaded, departing sets
// leave the kit, the queue is flushed, the output array is resized if needed, unwanted data is
// unloaded, and then the remaining sets are added. Removal has to be complete before the array or
// the data changes.
void EnlightenRuntimeManager::ReconcileProbeSets(const core_string& folder, const std::vector<GISceneProbeSet>& wanted, int32_t probeCount)
{
    // A probe set with the same GUID but another first probe counts as different, because the kit
    // would go on writing to the old slice. It is removed and added again at the new one.
    const auto same = [](const GISceneProbeSet& a, const GISceneProbeSet& b) { return a.guid == b.guid && a.firstProbe == b.firstProbe; };
    for (const GISceneProbeSet& probeSet : wanted)
        if (m_Store.FindProbeSet(probeSet.guid) == nullptr)
            m_Store.LoadProbeSet(folder, probeSet.guid);
    // Probe sets in the kit write through the address of their slice: a
    // resized output moves it, so every one of them leaves the kit (the
    // queue flushed first) and those still wanted come back over the new array.
    const bool resize = int64_t(probeCount) * kProbeOutputFloats != int64_t(m_ProbeOutput.size());
    bool changed = false;
    std::vector<GISceneProbeSet> kept;
    for (const GISceneProbeSet& probeSet : m_ProbeSets)
    {
        const bool stays = !resize && std::any_of(wanted.begin(), wanted.end(), [&](const GISceneProbeSet& w) { return same(w, probeSet); });
        if (stays)
        {
            kept.push_back(probeSet);
            continue;
        }
        // This is queued, not immediate, which is why a flush follows before anything the probe
        // set uses is changed.
        m_UpdateManager->RemoveProbeSet(ToGeoGuid(probeSet.guid), 1);
        changed = true;
    }
    if (changed || resize)
        m_UpdateManager->Flush();
    // The new array starts at zero, and a negative probe count gives an empty one. Earlier probe
    // results are dropped, and the sets added below have to be solved again.
    if (resize)
        m_ProbeOutput.assign(size_t(std::max(probeCount, 0)) * kProbeOutputFloats, 0.0f);
    // Built from the wanted list and not from the kept one, so data that was just loaded, or that
    // belongs to a set coming back after a resize, is retained.
    GuidSet wantedData;
    for (const GISceneProbeSet& probeSet : wanted)
        wantedData.Insert(GuidEntry{probeSet.guid});
    m_Store.UnloadProbeSetsNotIn(wantedData);
    m_ProbeSets.swap(kept);
    for (const GISceneProbeSet& probeSet : wanted)
    {
        // Skips sets that stayed in the kit, and also a second identical entry in the wanted list.
        if (std::any_of(m_ProbeSets.begin(), m_ProbeSets.end(), [&](const GISceneProbeSet& s) { return same(s, probeSet); }))
            continue;
        if (AddProbeSetToKit(probeSet))
            m_ProbeSets.push_back(probeSet);
    }
}

// Passes no probe sets and a probe count of zero, so this overload also removes probe sets that an
// earlier call had added.
void EnlightenRuntimeManager::SetDataFolder(const core_string& folder, const std::vector<GISceneSystem>& systems, int32_t cpuUsage)
{
    SetDataFolder(folder, systems, {}, 0, cpuUsage);
}

// Makes the kit hold the listed systems and probe sets, keeping those that are already right. An
// empty folder unloads everything. Removal is finished before new data is loaded, and a system
// that cannot be loaded or added is left out without stopping the others.
void EnlightenRuntimeManager::SetDataFolder(const core_string& folder, const std::vector<GISceneSystem>& systems,
                                            const std::vector<GISceneProbeSet>& probeSets, int32_t probeCount, int32_t cpuUsage)
{
    // The usage matters here just for the first manager; later changes of it are picked up by
    // Update.
    if (m_UpdateManager == nullptr)
        RecreateUpdateManager(GetGIWorkerThreadCount(cpuUsage, m_CpuCount));
    const std::vector<GISceneSystem> wanted = folder.empty() ? std::vector<GISceneSystem>() : systems;

    // Systems no longer wanted leave the kit before their data goes.
    std::vector<GISceneSystem> kept;
    bool removed = false;
    for (const GISceneSystem& system : m_Systems)
    {
        // Both GUIDs and the folder must match. After a change of folder no system stays, even
        // under equal GUIDs, since the data there may differ.
        const bool stays = std::any_of(wanted.begin(), wanted.end(), [&](const GISceneSystem& w) {
            return w.systemGuid == system.systemGuid && w.dataGuid == system.dataGuid && folder == m_Folder;
        });
        if (stays)
        {
            kept.push_back(system);
            continue;
        }
        m_UpdateManager->RemoveSystem(ToGeoGuid(system.systemGuid), 1);
        removed = true;
    }
    // Waits until the queued removals are done, because the kit systems still use the placements
    // and data released below.
    if (removed)
        m_UpdateManager->Flush();
    // Filled from the kept systems, not the wanted ones, so that a wanted system from another
    // folder has its old data unloaded and is then loaded from the new folder.
    GuidSet wantedData;
    for (const GISceneSystem& system : kept)
        wantedData.Insert(GuidEntry{system.dataGuid});
    // Needs the old m_Systems to see who left, so it has to run before the swap.
    for (const GISceneSystem& system : m_Systems)
        if (std::none_of(kept.begin(), kept.end(), [&](const GISceneSystem& k) { return k.systemGuid == system.systemGuid; }))
            m_Atlases.RemovePlacement(system.systemGuid);
    m_Store.UnloadSystemsNotIn(wantedData);
    m_Systems.swap(kept);
    // Stored after the comparison above, which needs the previous folder.
    m_Folder = folder;

    for (const GISceneSystem& system : wanted)
    {
        if (std::any_of(m_Systems.begin(), m_Systems.end(), [&](const GISceneSystem& s) { return s.systemGuid == system.systemGuid; }))
            continue;
        // Data may already be present when another system with the same data GUID brought it in;
        // it is then shared, not loaded twice.
        if (m_Store.FindSystem(system.dataGuid) == nullptr && !m_Store.LoadSystem(folder, system.dataGuid))
        {
            ErrorString(("Failed loading system data for hash: 0x" + Hash128ToString(system.dataGuid)).c_str());
            m_Store.UnloadSystem(system.dataGuid);
            continue;
        }
        if (AddSystemToKit(system))
            m_Systems.push_back(system);
    }
    // Queued work of systems that left goes with them.
    for (std::vector<Hash128>* set : {&m_AlbedoRequests, &m_AlbedoIssues})
        set->erase(std::remove_if(set->begin(), set->end(), [&](const Hash128& guid) { return !HasSystem(guid); }), set->end());
    // An empty folder passes no sets and a count of zero, which also empties the probe output.
    ReconcileProbeSets(folder, folder.empty() ? std::vector<GISceneProbeSet>() : probeSets, folder.empty() ? 0 : probeCount);
    m_Store.Commit();
    m_SkyChanged = true; // the next free frame sends the sky again
}

// Sets a sky of one colour. Black gets the default hash and leaves the values empty, which
// SendEnvironment reads as no sky. An unchanged hash returns early, so calling this each frame
// does not resend anything.
void EnlightenRuntimeManager::SetFlatEnvironment(const float rgb[3])
{
    const float values[3] = {rgb[0], rgb[1], rgb[2]};
    const Hash128 hash = values[0] == 0 && values[1] == 0 && values[2] == 0 ? Hash128() : QuantisedHash(values, 3);
    if (hash == m_EnvironmentHash)
        return;
    m_EnvironmentHash = hash;
    m_EnvironmentValues.clear();
    if (hash != Hash128())
    {
        m_EnvironmentValues.resize(size_t(6) * kEnvironmentResolution * kEnvironmentResolution * 4);
        // Steps texel by texel through the four-float groups, writing the colour and then 1 in the
        // fourth slot.
        for (size_t i = 0; i < m_EnvironmentValues.size(); i += 4)
        {
            std::copy(values, values + 3, m_EnvironmentValues.begin() + std::ptrdiff_t(i));
            m_EnvironmentValues[i + 3] = 1.0f;
        }
    }
    m_SkyChanged = true;
}

// Renders a sky into the same buffer and under the same hash as SetFlatEnvironment, so whichever
// setter was called last decides. Rendering happens here, at once, and just when the hash has
// changed.
void EnlightenRuntimeManager::SetEnvironment(const GIEnvironmentInput& environment)
{
    const Hash128 hash = GIEnvironmentHash(environment);
    if (hash == m_EnvironmentHash)
        return;
    m_EnvironmentHash = hash;
    m_EnvironmentValues.clear();
    if (hash != Hash128())
    {
        m_EnvironmentValues.resize(size_t(6) * kEnvironmentResolution * kEnvironmentResolution * 4);
        if (!RenderGIEnvironment(environment, kEnvironmentResolution, m_EnvironmentValues.data(), m_SkyboxRenderer))
            m_EnvironmentValues.clear(); // nothing stale goes to the kit
    }
    m_SkyChanged = true;
}

// Needs a manager, which Update has checked. It sends once per change; an empty buffer means that
// the sky is removed from the kit.
void EnlightenRuntimeManager::SendEnvironment()
{
    if (!m_SkyChanged)
        return;
    m_SkyChanged = false;
    if (m_EnvironmentValues.empty())
        m_UpdateManager->RemoveEnvironment(kEnvironmentGuid);
    else
        m_UpdateManager->UpdateEnvironment(kEnvironmentGuid, kEnvironmentResolution, m_EnvironmentValues.data());
    m_UpdateManager->EnvironmentFollowUp();
}

// Records the lights without touching the kit, so it works before a manager exists, and the last
// call before a free frame wins. The hashes run parallel to the lights: entry i of one belongs to
// entry i of the other.
void EnlightenRuntimeManager::SetLights(const std::vector<GILightInput>& lights)
{
    m_WantedLights = lights;
    m_WantedLightHashes.clear();
    for (const GILightInput& light : lights)
        m_WantedLightHashes.push_back(ComputeLightHash(light));
}

// Translates one light into the kit's own type, with its content hash as the GUID. SendLights
// relies on this: it later removes the light by that hash alone.
void EnlightenRuntimeManager::SendLight(const GILightInput& light, const Hash128& hash)
{
    // Such a light adds nothing to the bounce. SendLights still notes its hash, so it is not
    // looked at again until it changes.
    if (light.bounceIntensity == 0.0f)
        return;
    float colour[4];
    GILinearLightColor(light, colour);
    const Geo::GeoGuid guid = ToGeoGuid(hash);
    switch (light.type)
    {
        case 0:
        {
            Enlighten::Spotlight spot{};
            spot.guid = guid;
            std::copy(colour, colour + 3, spot.colour);
            std::copy(light.position, light.position + 3, spot.position);
            std::copy(light.forward, light.forward + 3, spot.direction);
            spot.range = light.range;
            double outer = 0, inner = 0;
            GISpotConeAngles(light.spotAngle, outer, inner);
            // The angles are full cone angles in radians, so they are halved before the cosine. A
            // full angle of pi/2 gives cos(pi/4), about 0.707.
            spot.cosOuter = float(std::cos(outer / 2.0));
            spot.cosInner = float(std::cos(inner / 2.0));
            spot.falloff = GetLightFalloffTable();
            m_UpdateManager->UpdateLight(spot);
            break;
        }
        case 1:
        {
            Enlighten::DirectionalLight directional{};
            directional.guid = guid;
            std::copy(colour, colour + 3, directional.colour);
            std::copy(light.forward, light.forward + 3, directional.direction);
            m_UpdateManager->UpdateLight(directional);
            break;
        }
        case 2:
        {
            Enlighten::PointLight point{};
            point.guid = guid;
            std::copy(colour, colour + 3, point.colour);
            std::copy(light.position, light.position + 3, point.position);
            point.range = light.range;
            point.falloff = GetLightFalloffTable();
            m_UpdateManager->UpdateLight(point);
            break;
        }
        default: break; // area lights are baked only
    }
}

// Sends the difference between the wanted and the sent lights. With A and B sent and B and C
// wanted, A is removed, B is left alone, C is sent, and the new sent list is B, C.
void EnlightenRuntimeManager::SendLights()
{
    // Removed hashes first, so a changed light leaves under its old GUID
    // and comes back under its new one in the same frame.
    std::vector<Hash128> wanted = m_WantedLightHashes;
    // Sorted and without duplicates for the binary searches below. The parallel list
    // m_WantedLightHashes keeps its order, as its indices must still match the lights.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<Hash128> kept;
    // m_SentLights is sorted, so copying its survivors in order leaves kept sorted too.
    for (const Hash128& sent : m_SentLights)
    {
        if (std::binary_search(wanted.begin(), wanted.end(), sent))
            kept.push_back(sent);
        else
            m_UpdateManager->RemoveLight(ToGeoGuid(sent));
    }
    for (size_t i = 0; i < m_WantedLights.size(); ++i)
    {
        const Hash128& hash = m_WantedLightHashes[i];
        if (std::binary_search(kept.begin(), kept.end(), hash))
            continue;
        SendLight(m_WantedLights[i], hash);
        // Inserting in place keeps the list sorted for the next search and for the next frame. An
        // entry whose hash was handled already is skipped, so equal hashes reach the kit once.
        kept.insert(std::lower_bound(kept.begin(), kept.end(), hash), hash);
    }
    m_SentLights.swap(kept);
}

bool EnlightenRuntimeManager::HasSystem(const Hash128& systemGuid) const
{
    return FindKitSystem(systemGuid) != nullptr;
}

// Goes from system GUID to data GUID to the store. A system outside the kit gives null even if its
// data is loaded.
RadiosityData* EnlightenRuntimeManager::FindSystemData(const Hash128& systemGuid)
{
    const GISceneSystem* system = FindKitSystem(systemGuid);
    return system != nullptr ? m_Store.FindSystem(system->dataGuid) : nullptr;
}

// The pointer leads into m_Systems and becomes invalid when that list changes, so use it at once
// and do not keep it.
const GISceneSystem* EnlightenRuntimeManager::FindKitSystem(const Hash128& systemGuid) const
{
    for (const GISceneSystem& system : m_Systems)
        if (system.systemGuid == systemGuid)
            return &system;
    return nullptr;
}

// Built on first use and then reused for each spot and point light.
const Enlighten::LightFalloffTable& EnlightenRuntimeManager::GetLightFalloffTable()
{
    if (m_FalloffTable == nullptr)
    {
        m_FalloffTable = std::make_unique<Enlighten::LightFalloffTable>();
        m_FalloffTable->values[0] = m_FalloffTable->values[1] = 0.0f;
        // The curve takes the squared distance, hence t * t: a distance of 0.5 is looked up as
        // 0.25. The loop stops before the last entry, which keeps the value it was created with.
        for (int i = 2; i < Enlighten::LightFalloffTable::kEntries - 1; ++i)
        {
            const float t = Enlighten::LightFalloffTable::EntryDistance(i);
            m_FalloffTable->values[i] = LightAttenuationCurve(t * t);
        }
    }
    return *m_FalloffTable;
}

// Queues the system for a render in the next Update that gets past the busy check. False means
// that the system is not in the kit and nothing was queued.
bool EnlightenRuntimeManager::RequestAlbedoUpdate(const Hash128& systemGuid)
{
    if (FindKitSystem(systemGuid) == nullptr)
        return false;
    InsertSorted(m_AlbedoRequests, systemGuid);
    return true;
}

void EnlightenRuntimeManager::RequestAllAlbedoUpdates()
{
    for (const GISceneSystem& system : m_Systems)
        RequestAlbedoUpdate(system.systemGuid);
}

// Renders a system's materials into its albedo and emissive textures and converts those into the
// per-point buffers. The results stay in the store; IssueAlbedoUpdate carries them to the kit. On
// false an earlier step may already have written its target, and the system is not queued for
// issue.
bool EnlightenRuntimeManager::RenderGIAlbedoAndEmission(const Hash128& systemGuid, bool emission, bool extraEmission)
{
    const GISceneSystem* system = FindKitSystem(systemGuid);
    RadiosityData* data = system != nullptr ? m_Store.FindSystem(system->dataGuid) : nullptr;
    if (data == nullptr || m_MetaPassRenderer == nullptr)
        return false;
    uint8_t* albedoTexture = data->GetAlbedoTextureData();
    uint8_t* emissiveTexture = data->GetEmissiveTextureData();
    void* workspace = data->GetDynamicMaterialWorkspace();
    void* albedoBuffer = data->GetAlbedoBuffer();
    void* emissiveBuffer = data->GetEmissiveBuffer();
    int32_t w = 0, h = 0;
    if (albedoTexture == nullptr || emissiveTexture == nullptr || workspace == nullptr || albedoBuffer == nullptr || emissiveBuffer == nullptr ||
        data->albedoWorkspace == nullptr || !data->GetOutputSize(w, h) || w <= 0 || h <= 0)
        return false;
    // Four bytes per texel: a 32 x 16 output takes 2048 bytes, while the doubled 64 x 32 render
    // takes 8192, the factor of four tested below.
    const size_t bytes = size_t(w) * size_t(h) * 4;
    std::vector<uint8_t> buffer(bytes);
    std::vector<uint8_t> image;
    // Twice the output size, halved once: four samples per texel.
    const auto render = [&](int32_t pass, int32_t flags, uint8_t* target) {
        if (!m_MetaPassRenderer->RenderMetaPassToImage(systemGuid, pass, 2 * w, 2 * h, flags, image) || image.size() != bytes * 4)
            return false;
        if (!DilateAndDownsampleAlbedo(image.data(), 2 * w, 2 * h, 1, 1, buffer.data(), data->chartIndexMap))
            return false;
        // The result is copied over after both steps have succeeded, so a failed render leaves the
        // old texture as it was.
        std::copy(buffer.begin(), buffer.end(), target);
        return true;
    };
    if (!render(0, 1, albedoTexture))
        return false;
    // Without emission the texture is cleared, not skipped, because the emissive buffer below is
    // built from it and would otherwise keep the old light.
    if (!emission)
        std::fill(emissiveTexture, emissiveTexture + bytes, uint8_t(0));
    else if (!render(1, extraEmission ? 6 : 2, emissiveTexture))
        return false;
    const Enlighten::InputWorkspace* input = data->inputWorkspace;
    if (!Enlighten::InitialiseAlbedoBufferFromTexture(workspace, data->albedoWorkspace, input, TextureOf(albedoTexture, w, h), albedoBuffer))
        return false;
    return Enlighten::InitialiseEmissiveBufferFromTexture(workspace, data->albedoWorkspace, input, TextureOf(emissiveTexture, w, h), emissiveBuffer,
                                                          kEmissiveMaxValue);
}

// Changes the emission of one instance without rendering: the instance is made dynamic, gets its
// colour, and the emissive buffer is rebuilt from the existing texture. The system goes straight
// to the issue list, so true means queued, not yet in the kit.
bool EnlightenRuntimeManager::SetInstanceEmission(const Hash128& systemGuid, uint64_t instanceHash, const float color[4])
{
    const GISceneSystem* system = FindKitSystem(systemGuid);
    RadiosityData* data = system != nullptr ? m_Store.FindSystem(system->dataGuid) : nullptr;
    if (data == nullptr)
        return false;
    void* workspace = data->GetDynamicMaterialWorkspace();
    uint8_t* emissiveTexture = data->GetEmissiveTextureData();
    void* emissiveBuffer = data->GetEmissiveBuffer();
    int32_t w = 0, h = 0;
    if (workspace == nullptr || emissiveTexture == nullptr || emissiveBuffer == nullptr || data->albedoWorkspace == nullptr ||
        !data->GetOutputSize(w, h))
        return false;
    const float linear[3] = {ToLinear(color[0]), ToLinear(color[1]), ToLinear(color[2])};
    const Enlighten::InputWorkspace* input = data->inputWorkspace;
    // The size is in bytes, so the division rounds down and the extra word makes up for it: 10
    // bytes give 2 + 1 words, 12 bytes.
    std::vector<uint32_t> lookup(Enlighten::CalcMaterialGuidsLookupWorkspaceSize(input) / sizeof(uint32_t) + 1);
    // The colour is set just after the instance was made dynamic; the short circuit keeps that
    // order, and both calls work on the same lookup.
    const bool set = Enlighten::InitialiseMaterialEmissiveAsDynamic(workspace, data->albedoWorkspace, input, instanceHash, lookup.data()) &&
                     Enlighten::SetMaterialEmissiveColour(workspace, data->albedoWorkspace, input, instanceHash, linear, lookup.data());
    if (!set || !Enlighten::InitialiseEmissiveBufferFromTexture(workspace, data->albedoWorkspace, input, TextureOf(emissiveTexture, w, h),
                                                                emissiveBuffer, kEmissiveMaxValue))
        return false;
    InsertSorted(m_AlbedoIssues, systemGuid);
    return true;
}

namespace
{
// What travels to the kit for one system. The arrays are shared and const, so copying this struct
// copies pointers, and the last holder frees the data.
struct IssuedAlbedo
{
    std::shared_ptr<const std::vector<float>> albedo;
    std::shared_ptr<const std::vector<float>> emission;
};

// Runs on the system that the queued parameter was addressed to. A system of another type fails
// the cast and is left unchanged.
void ApplyIssuedAlbedo(Enlighten::BaseSystem& system, const IssuedAlbedo& value)
{
    if (AtlasedSystem* atlased = dynamic_cast<AtlasedSystem*>(&system))
        atlased->KeepAlbedo(value.albedo, value.emission);
}
} // namespace

// Sends the bounce scale just when it differs from the one last sent, since each change also
// restarts the bounce.
void EnlightenRuntimeManager::ApplyWorkerProperties()
{
    if (m_BounceScale == m_SentBounceScale)
        return;
    m_SentBounceScale = m_BounceScale;
    Enlighten::WorkerProperties properties;
    properties.indirectScale = m_BounceScale;
    m_UpdateManager->SetWorkerProperties(properties);
    m_UpdateManager->IntegerCommand(-1); // bounce from nothing: no light of the old scale lingers
}

// Has to run before IssueAlbedoUpdates: each success is put on the issue list and so reaches the
// kit in the same frame.
void EnlightenRuntimeManager::RenderAlbedoRequests()
{
    // A failed system waits until it is requested again.
    for (const Hash128& systemGuid : m_AlbedoRequests)
        if (RenderGIAlbedoAndEmission(systemGuid, true, false))
            InsertSorted(m_AlbedoIssues, systemGuid);
    m_AlbedoRequests.clear();
}

// Brings the emissive buffer up to date, then hands copies of albedo and emission to the kit
// through its queue. The order matters, as the copy would otherwise hold the emission from before
// the update.
bool EnlightenRuntimeManager::IssueAlbedoUpdate(const Hash128& systemGuid)
{
    const GISceneSystem* system = FindKitSystem(systemGuid);
    RadiosityData* data = system != nullptr ? m_Store.FindSystem(system->dataGuid) : nullptr;
    if (data == nullptr || data->inputWorkspace == nullptr || data->albedoWorkspace == nullptr)
        return false;
    void* workspace = data->GetDynamicMaterialWorkspace();
    const float* albedo = static_cast<const float*>(data->GetAlbedoBuffer());
    float* emission = static_cast<float*>(data->GetEmissiveBuffer());
    if (workspace == nullptr || albedo == nullptr || emission == nullptr ||
        !Enlighten::UpdateEmissiveBuffer(workspace, data->albedoWorkspace, data->inputWorkspace, emission))
        return false;
    // The kit gets its own copies: the main thread may change the buffers while it solves.
    const size_t floats = size_t(data->inputWorkspace->PointCount()) * 4;
    IssuedAlbedo value;
    value.albedo = std::make_shared<const std::vector<float>>(albedo, albedo + floats);
    value.emission = std::make_shared<const std::vector<float>>(emission, emission + floats);
    m_UpdateManager->SetParameter<Enlighten::BaseSystem, IssuedAlbedo>(ToGeoGuid(systemGuid), &ApplyIssuedAlbedo, value);
    ++m_IssuedAlbedoCount;
    return true;
}

// Passes on systems queued by a render or by SetInstanceEmission. The counter goes up once per
// batch, not per system, and makes the keys of GetGITextureKey change.
void EnlightenRuntimeManager::IssueAlbedoUpdates()
{
    if (m_AlbedoIssues.empty())
        return;
    for (const Hash128& systemGuid : m_AlbedoIssues)
        if (!IssueAlbedoUpdate(systemGuid))
            ErrorString("Failed to issue albedo update.");
    m_AlbedoIssues.clear();
    ++m_AlbedoUpdateCount;
}

// Uploads the atlas textures that solves have written to. It must not run while a solve is
// writing, which Update ensures by its order of calls.
void EnlightenRuntimeManager::UploadDirtyAtlases()
{
    // The textures of storage the kit's workers asked for since: made here,
    // on the main thread, before anything of them is uploaded.
    m_Atlases.MakePendingTextures();
    bool uploaded = false;
    for (const GISceneSystem& system : m_Systems)
    {
        const GISystemPlacement* placement = m_Atlases.FindPlacement(system.systemGuid);
        AtlasTextureSet* set = placement != nullptr ? m_Atlases.FindSet(placement->atlasHash) : nullptr;
        if (set == nullptr)
            continue;
        for (int i = 0; i < 3; ++i)
        {
            // Reading and clearing in one atomic step means that a mark set by a worker afterwards
            // is kept for the next upload. Systems that share an atlas share the flag, so the
            // first one uploads and the rest skip.
            if (set->dirty[i].exchange(0) == 0)
                continue;
            uploaded = true;
            if (Texture2D* texture = m_Atlases.GetAtlasTexture(system.systemGuid, i))
                texture->ApplyKeepingMipmaps();
        }
    }
    // Counts upload rounds, not textures; the number is part of the key from GetGITextureKey.
    if (uploaded)
        ++m_OutputUploadCount;
}

// One frame of GI. While the kit is busy it returns early and the recorded sky, lights and
// requests simply wait for a later call. Otherwise the inputs are sent first and the solve started
// after them, so that it sees them.
void EnlightenRuntimeManager::Update(bool realtimeEnabled, int32_t cpuUsage)
{
    if (!(realtimeEnabled || m_ForceEnable) || m_UpdateManager == nullptr)
        return;
    const int32_t threads = GetGIWorkerThreadCount(cpuUsage, m_CpuCount);
    // Compares thread counts, not usage, so small changes do not rebuild the kit: 4 CPUs at 50 and
    // at 60 both give 2 threads.
    if (threads != m_WorkerThreadCount)
        RecreateUpdateManager(threads);
    if (m_UpdateManager->IsBusy() && !m_Synchronous)
        return;
    RenderAlbedoRequests();
    SendEnvironment();
    SendLights();
    ApplyWorkerProperties();
    IssueAlbedoUpdates();
    if (m_Synchronous)
    {
        // The flush waits for the solve just started, so its result is uploaded within the same
        // call. Without synchronous mode it appears in a later Update.
        m_UpdateManager->Update();
        ++m_UpdateCount;
        m_UpdateManager->Flush();
        UploadDirtyAtlases();
    }
    else
    {
        // Not busy: the one solve the kit runs at a time has ended, and what
        // it wrote goes up before the next starts writing the same pixels
        // (an upload after the start would copy them while they change).
        UploadDirtyAtlases();
        m_UpdateManager->Update();
        ++m_UpdateCount;
    }
    m_Atlases.ReleaseUnusedSets();
}

// Waits for queued work but uploads nothing; the atlases marked dirty by it are uploaded in a
// later Update.
void EnlightenRuntimeManager::FinishSolves()
{
    if (m_UpdateManager != nullptr)
        m_UpdateManager->Flush();
}

// The two counters make the key change after an albedo batch or an upload, so a picture stored
// under an older key is not mistaken for the current one.
Hash128 EnlightenRuntimeManager::GetGITextureKey(const Hash128& systemGuid, int32_t textype) const
{
    return GITextureKey(systemGuid, textype, m_AlbedoUpdateCount, m_OutputUploadCount);
}

// Fills pixels with one view of a system, one packed RGBA value each. On false the size and pixels
// may have been partly set and should not be used.
bool EnlightenRuntimeManager::GetGIDebugPixels(const Hash128& systemGuid, int32_t textype, int32_t& width, int32_t& height,
                                               std::vector<uint32_t>& pixels)
{
    RadiosityData* data = FindSystemData(systemGuid);
    if (data == nullptr || data->systemCore == nullptr)
        return false;
    // Red goes into the lowest byte: 1, 2, 3, 4 become 0x04030201. On a little-endian machine the
    // bytes in memory are then in RGBA order, as GetGIDebugTexture needs for its plain copy.
    const auto pack = [](const uint8_t* rgba) { return uint32_t(rgba[0]) | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]) << 16 | uint32_t(rgba[3]) << 24; };
    switch (textype)
    {
        case kGIDebugAlbedo:
        case kGIDebugEmission:
        {
            const uint8_t* texture = textype == kGIDebugAlbedo ? data->GetAlbedoTextureData() : data->GetEmissiveTextureData();
            if (texture == nullptr || !data->GetOutputSize(width, height) || width <= 0 || height <= 0)
                return false;
            pixels.resize(size_t(width) * size_t(height));
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = pack(texture + i * 4);
            return true;
        }
        case kGIDebugIrradiance:
        case kGIDebugDirectionality:
        {
            // The system's rectangle of its atlas texture.
            const GISystemPlacement* placement = m_Atlases.FindPlacement(systemGuid);
            Texture2D* atlas = m_Atlases.GetAtlasTexture(systemGuid, textype == kGIDebugIrradiance ? 1 : 2);
            // Read in place: unsharing here would move the pixels the kit's systems write through.
            const uint8_t* source = atlas != nullptr ? atlas->GetImageDataInPlace(0) : nullptr;
            // A null atlas leaves source null and ends the test before the atlas is used. The
            // offsets and size must lie wholly inside the atlas, as the loop below reads without
            // further checks.
            if (placement == nullptr || source == nullptr || !data->GetOutputSize(width, height) || width <= 0 || height <= 0 ||
                placement->atlasOffsetX < 0 || placement->atlasOffsetY < 0 || placement->atlasOffsetX + width > atlas->GetDataWidth() ||
                placement->atlasOffsetY + height > atlas->GetDataHeight())
                return false;
            pixels.resize(size_t(width) * size_t(height));
            const size_t atlasWidth = size_t(atlas->GetDataWidth());
            // Rows are found with the atlas width, not the system's. At offset (16, 8) in an atlas
            // 256 wide, the first pixel is texel 8 * 256 + 16 = 2064, at byte 8256.
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    pixels[size_t(y) * size_t(width) + size_t(x)] =
                        pack(source + ((size_t(placement->atlasOffsetY + y) * atlasWidth) + size_t(placement->atlasOffsetX + x)) * 4);
            return true;
        }
        case kGIDebugInputLighting:
        {
            // The points' lit colours of the last solve, one pixel each.
            const int32_t points = data->inputWorkspace != nullptr ? int32_t(data->inputWorkspace->PointCount()) : 0;
            if (m_UpdateManager == nullptr || !GIInputLightingTextureSize(points, width, height))
                return false;
            // Starts at zero, so points show black if the kit copies nothing for this system.
            std::vector<float> lighting(size_t(points) * 3, 0.0f);
            std::atomic<size_t> copied{0};
            m_UpdateManager->CopyInputLighting(ToGeoGuid(systemGuid), lighting.data(), lighting.size(), &copied);
            // The copy is queued and writes into the two locals above, so it must be finished
            // before they are read or go out of scope.
            m_UpdateManager->Flush();
            // The picture can have more pixels than there are points; the remainder stays 0, fully
            // transparent, while points get an alpha of 255.
            pixels.assign(size_t(width) * size_t(height), 0u);
            // Clamps and then rounds to nearest: 0.5 gives 128, and anything above 1 gives 255.
            const auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
            for (size_t i = 0; i < size_t(points); ++i)
            {
                const uint8_t rgba[4] = {byte(lighting[i * 3]), byte(lighting[i * 3 + 1]), byte(lighting[i * 3 + 2]), 255};
                pixels[i] = pack(rgba);
            }
            return true;
        }
        default: return false;
    }
}

// Puts the pixels of GetGIDebugPixels into a texture. Null is returned if there are no pixels or
// no texture; a texture without writable data is returned unfilled. No pointer to it is kept here.
Texture2D* EnlightenRuntimeManager::GetGIDebugTexture(const Hash128& systemGuid, int32_t textype)
{
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    if (!GetGIDebugPixels(systemGuid, textype, width, height, pixels))
        return nullptr;
    char name[96];
    std::snprintf(name, sizeof(name), "Velmo GI textype:%d (%dx%d)", textype, width, height);
    Texture2D* texture = CreateGITexture(width, height, textype, name);
    uint8_t* target = texture != nullptr ? texture->GetWritableImageData(0) : nullptr;
    if (target == nullptr)
        return texture;
    // Copies the picture in one piece, which relies on the texture having the same width and
    // height with four bytes per pixel and no row padding.
    std::memcpy(target, pixels.data(), pixels.size() * sizeof(uint32_t));
    texture->ApplyKeepingMipmaps();
    return texture;
}
