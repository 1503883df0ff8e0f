/*
 * Joins the scene to the realtime GI manager through one module object, which free functions reach
 * from engine hooks. A scene load or reload turns the scene mapping and the light probes into
 * lists for the manager. Each frame then gathers sky and lights, updates the manager and publishes
 * its atlas textures to the lightmap settings when new output was uploaded. The manager calls back
 * into the module for meta pass images and sky faces. A debug overlay draws one renderer's GI
 * texture from the same manager. The hooks do nothing while no module exists.
 */
#include "Runtime/RealtimeGI/Module/RealtimeGIModule.h"

#include <algorithm>
#include <vector>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/RendererAnimationBinding.h"
#include "Runtime/RealtimeGI/EnlightenRuntimeManager.h"
#include "Runtime/RenderLoops/GIMetaPass.h"
#include "Runtime/RealtimeGI/GITextureVisualization.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/GameObjects/GameObjectsTypes.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Screen/ScreenManager.h"
#include "Runtime/Threads/Clock.h"
#include "Runtime/RenderLoops/SkyboxDrawing.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/Scene/RuntimeSceneManager.h"
#include "Runtime/Scene/SceneRecord.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// Kept outside the module so that a choice made before start-up, or between two modules, reaches
// the next one through its constructor.
bool s_Synchronous = false;

// One object plays three parts: the IEnlighten slot for the engine, and the meta pass and skybox
// renderers the manager calls back. It owns the manager, so it registers itself there as soon as
// the manager is built.
class RealtimeGIModule : public IEnlighten, public IGIMetaPassRenderer, public IGISkyboxRenderer
{
public:
    RealtimeGIModule() : manager(GetProcessorCount())
    {
        manager.SetSynchronousUpdate(s_Synchronous);
        manager.SetMetaPassRenderer(this);
        manager.SetSkyboxRenderer(this);
    }

    // The render settings' skybox material around the origin.
    bool RenderSkyboxFaces(int32_t resolution, GISkyFace faces[6]) override
    {
        const RenderSettings* render = GetRenderSettingsPtr();
        Material* material = render != nullptr ? render->GetSkyboxMaterial() : nullptr;
        // The leading :: reaches the free function of the same name, which this method would
        // otherwise hide.
        if (material == nullptr || !::RenderSkyboxFaces(*material, resolution, SunDirection(), m_SkyFaces))
            return false;
        // The faces only borrow m_SkyFaces's buffers, so they hold until the next sky render. A
        // face gets either floats or bytes, by the format rendered, and an empty buffer is passed
        // on as null.
        for (int f = 0; f < 6; ++f)
        {
            faces[f].floats = m_SkyFaces.floats && !m_SkyFaces.floatFaces[f].empty() ? m_SkyFaces.floatFaces[f].data() : nullptr;
            faces[f].bytes = !m_SkyFaces.floats && !m_SkyFaces.byteFaces[f].empty() ? m_SkyFaces.byteFaces[f].data() : nullptr;
        }
        return true;
    }

    // The sun's (0, 0, -1) in the world; that without a sun.
    static Vector3f SunDirection()
    {
        const RenderSettings* render = GetRenderSettingsPtr();
        Light* sun = render != nullptr ? ObjectCast<Light>(DereferenceInstanceID(render->GetSun())) : nullptr;
        if (sun == nullptr)
            return Vector3f(0.0f, 0.0f, -1.0f);
        // The sun shines along its local negative z axis, so a sun without rotation gives the same
        // direction as having no sun.
        return sun->GetLightData().localToWorld.MultiplyVector3(Vector3f(0.0f, 0.0f, -1.0f));
    }

    // The system's renderers as the scene mapping lists them.
    bool RenderMetaPassToImage(const Hash128& systemGuid, int32_t pass, int32_t width, int32_t height, int32_t flags,
                               std::vector<uint8_t>& image) override
    {
        LightmapSettings* settings = GetLightmapSettingsPtr();
        if (settings == nullptr)
            return false;
        const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
        const int systemIndex = FindSystemIndex(mapping, systemGuid);
        const EnlightenRendererInformation* renderers = GetSystemRenderers(mapping, systemIndex);
        std::vector<AlbedoRendererEntry> entries;
        // A null renderer list ends the loop at once; the pass then runs with no entries, and its
        // own result is returned.
        for (int i = 0; renderers != nullptr && i < GetSystemRendererCount(mapping, systemIndex); ++i)
        {
            AlbedoRendererEntry entry;
            entry.renderer = renderers[i].renderer;
            entry.scaleOffset = renderers[i].dynamicLightmapSTInSystem;
            entries.push_back(entry);
        }
        return ::RenderMetaPassToImage(pass, width, height, entries, flags, image);
    }

    // The renderer's record and its system's record in the scene mapping, or false.
    static bool FindRendererSystem(int32_t renderer, const EnlightenRendererInformation*& info, const EnlightenSystemInformation*& system)
    {
        LightmapSettings* settings = GetLightmapSettingsPtr();
        if (settings == nullptr)
            return false;
        const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
        info = mapping.FindRendererInformation(renderer);
        // The system index comes from scene data, so it is checked against the table before use.
        // On false, info may already be set while system is not, so callers read both only after
        // true.
        if (info == nullptr || info->systemId < 0 || size_t(info->systemId) >= mapping.m_Systems.size())
            return false;
        system = &mapping.m_Systems[size_t(info->systemId)];
        return true;
    }

    bool SetRendererEmissiveColor(int32_t rendererInstanceID, const float color[4]) override
    {
        const EnlightenRendererInformation* info = nullptr;
        const EnlightenSystemInformation* system = nullptr;
        // The && keeps the order: info and system are filled before the manager call reads them.
        // The instance is named by the first 64 bits of its hash, and false also comes back when
        // the manager refuses the colour.
        return FindRendererSystem(rendererInstanceID, info, system) &&
               manager.SetInstanceEmission(system->inputSystemHash, info->instanceHash.hashData.u64[0], color);
    }

    bool RequestRendererAlbedoUpdate(int32_t rendererInstanceID) override
    {
        const EnlightenRendererInformation* info = nullptr;
        const EnlightenSystemInformation* system = nullptr;
        return FindRendererSystem(rendererInstanceID, info, system) && manager.RequestAlbedoUpdate(system->inputSystemHash);
    }

    void RequestAllAlbedoUpdates() override { manager.RequestAllAlbedoUpdates(); }

    void LoadSceneData(int sceneHandle) override
    {
        // An unknown handle, or no scene manager, leaves the data already loaded as it is.
        SceneRecord* scene = GetRuntimeSceneManagerPtr() != nullptr ? GetRuntimeSceneManager().FindSceneByHandle(sceneHandle) : nullptr;
        if (scene == nullptr)
            return;
        const int buildIndex = GetSceneBuildIndex(sceneHandle);
        BuildSettings* build = GetBuildSettingsPtr();
        // A scene in the build list takes its path from there; one outside it (index -1) uses the
        // path in its own record.
        const core_string path = buildIndex != -1 && build != nullptr ? build->GetScenePath(buildIndex) : scene->path;
        const core_string giFolder = AppendPathName(DeleteLastPathNameComponent(path), "GI");
        // For example, "Levels/Salon.unity" gives the folder "Levels/GI" and the name "Salon", so
        // the data is looked for in "Levels/GI/Salon".
        SetDataFolder(AppendPathName(giFolder, GetLastPathNameComponent(DeletePathNameExtension(path))).c_str());
    }

    // Rebuilds the manager's whole wish list from the current mapping: systems with their atlas
    // placement, then probe sets. The manager is handed complete lists, not changes, so without
    // lightmap settings it gets empty ones.
    void SetDataFolder(const char* folder) override
    {
        LightmapSettings* settings = GetLightmapSettingsPtr();
        std::vector<GISceneSystem> systems;
        // Used only when there are no lightmap settings to ask.
        int32_t cpuUsage = 25;
        if (settings != nullptr)
        {
            const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
            for (const EnlightenSystemInformation& info : mapping.m_Systems)
            {
                GISceneSystem system;
                system.systemGuid = info.inputSystemHash;
                system.dataGuid = info.radiositySystemHash;
                // A system with no valid atlas index is still listed, with its placement left at
                // the default.
                if (info.atlasIndex >= 0 && size_t(info.atlasIndex) < mapping.m_SystemAtlases.size())
                {
                    const EnlightenSystemAtlasInformation& atlas = mapping.m_SystemAtlases[info.atlasIndex];
                    system.placement = GISystemPlacement{atlas.atlasSize, atlas.atlasHash, info.atlasOffsetX, info.atlasOffsetY};
                }
                systems.push_back(system);
            }
            cpuUsage = settings->GetRuntimeCPUUsage();
        }
        // The probe sets of the scene's light probes, each at its first probe.
        std::vector<GISceneProbeSet> probeSets;
        LightProbes* probes = settings != nullptr ? settings->GetLightProbes() : nullptr;
        int32_t probeCount = 0;
        if (probes != nullptr)
        {
            // Rebuilt before the loop below, which asks for each set's offset by hash.
            probes->RebuildProbeSetLookup();
            probeCount = probes->GetData().GetNumProbes();
            for (const ProbeSetIndex& set : probes->GetData().m_ProbeSets)
                probeSets.push_back(GISceneProbeSet{set.m_Hash, probes->FindProbeSetOffset(set.m_Hash)});
        }
        // Remembered for ReloadSystems, which repeats the load with the same folder; null counts
        // as empty.
        m_Folder = folder != nullptr ? folder : "";
        manager.SetDataFolder(m_Folder, systems, probeSets, probeCount, cpuUsage);
        // Queued after the manager has taken the new systems, so that these are included. With
        // realtime lightmaps off and not forced on, no albedo is asked for.
        if (settings != nullptr && (settings->GetGISettings().m_EnableRealtimeLightmaps || manager.IsForceEnabled()))
            manager.RequestAllAlbedoUpdates();
        if (probes != nullptr)
        {
            // The probes now read the manager's own output, so this follows SetDataFolder, and
            // UnregisterRealtimeGIModule takes the pointer back before the manager is deleted.
            const RealtimeProbeData realtime{manager.GetProbeOutput(), manager.GetProbeOutputCount()};
            probes->SetRealtimeProbeData(&realtime);
        }
        // Warnings are asked for here only, so a missing atlas is logged per load and not with
        // each upload.
        if (settings != nullptr)
            PublishOutputTextures(*settings, true);
    }

    // The inputs go in before the solve and the textures come out after it. Reordering these steps
    // would solve with the previous frame's lights or publish a frame late.
    void FrameUpdate()
    {
        LightmapSettings* settings = GetLightmapSettingsPtr();
        if (settings == nullptr)
            return;
        const bool realtime = settings->GetGISettings().m_EnableRealtimeLightmaps || manager.IsForceEnabled();
        // An empty kit lights nothing: its sky and lights wait for systems.
        const bool lit = manager.GetSystemCount() > 0 || manager.GetProbeSetCount() > 0;
        if (realtime && lit)
        {
            manager.SetEnvironment(GatherEnvironment(*settings));
            manager.SetLights(GatherLights());
            manager.SetBounceScale(settings->GetGISettings().m_BounceScale);
        }
        // Called even when realtime is off or nothing is lit, with the scene's own setting; the
        // force flag already lives in the manager.
        manager.Update(settings->GetGISettings().m_EnableRealtimeLightmaps, settings->GetRuntimeCPUUsage());
        // The table is rebuilt only when the upload count moved. If it goes from 7 to 9 within one
        // update, the table is published once and 9 is remembered.
        if (manager.GetOutputUploadCount() != m_PublishedUploads)
        {
            m_PublishedUploads = manager.GetOutputUploadCount();
            PublishOutputTextures(*settings, false);
        }
    }

    // The renderers' realtime lightmap index is their atlas's index in the
    // scene mapping: the table follows the mapping's atlases, each from the
    // set of its first system (the built-in black texture where one is
    // missing). The kit solves irradiance into the set's texture 1, so that
    // is the lightmap. With warnings, an atlas whose first system is not in
    // the kit (its output can never come) is logged.
    void PublishOutputTextures(LightmapSettings& settings, bool warnMissing)
    {
        const EnlightenSceneMapping& mapping = settings.GetEnlightenSceneMapping();
        const TextureID black = GetBuiltinBlackTextureID();
        // Each entry starts as black, so an atlas skipped or only half found below still has valid
        // textures.
        std::vector<RealtimeLightmapTextures> table(mapping.m_SystemAtlases.size(), RealtimeLightmapTextures{black, black, black});
        for (size_t i = 0; i < table.size(); ++i)
        {
            const int32_t first = mapping.m_SystemAtlases[i].firstSystemId;
            if (first < 0 || size_t(first) >= mapping.m_Systems.size())
                continue;
            const EnlightenSystemInformation& system = mapping.m_Systems[size_t(first)];
            // The atlas is looked up through its first system, and both textures by the atlas's
            // hash, so a missing atlas leaves the entry black.
            const EnlightenSystemAtlasInformation* atlas = GetSystemAtlas(mapping, &system);
            const Texture2D* irradiance = atlas != nullptr ? manager.GetAtlasTextureByHash(atlas->atlasHash, 1) : nullptr;
            const Texture2D* directionality = atlas != nullptr ? manager.GetAtlasTextureByHash(atlas->atlasHash, 2) : nullptr;
            if (irradiance != nullptr)
                table[i].lightmap = irradiance->GetTextureID();
            if (directionality != nullptr)
                table[i].directionality = directionality->GetTextureID();
            // A system that is in the kit but has no texture yet is not logged, since its output
            // may still arrive.
            if (irradiance == nullptr && warnMissing && !manager.HasSystem(system.inputSystemHash))
            {
                WarningStringFormat("GI output for inputsystem: %s (%s) is missing.", Hash128ToString(system.inputSystemHash).c_str(),
                                    Hash128ToString(system.radiositySystemHash).c_str());
            }
        }
        // The table is set even when empty, which clears the entries of a scene that had atlases
        // before.
        settings.SetRealtimeLightmapTextures(table.data(), table.size());
    }

    // Reads the mapping again under the last folder given; before the first load that folder is
    // empty.
    void ReloadSystems() { SetDataFolder(m_Folder.c_str()); }

    // The render settings' ambient light, when the GI settings make it realtime.
    static GIEnvironmentInput GatherEnvironment(LightmapSettings& settings)
    {
        GIEnvironmentInput environment;
        const RenderSettings* render = GetRenderSettingsPtr();
        if (render == nullptr || !settings.GetGISettings().HasRealtimeEnvironmentLighting())
        {
            // Zero intensity tells the manager that the sky adds no light; the other fields keep
            // their defaults.
            environment.intensity = 0.0f;
            return environment;
        }
        environment.mode = render->m_AmbientMode;
        environment.hasSkyboxMaterial = render->GetSkyboxMaterial() != nullptr;
        environment.intensity = render->m_AmbientIntensity;
        // The two arrays are matched by position, so sky, equator and ground must stay in the same
        // order in both.
        const ColorRGBAf* colors[3] = {&render->m_AmbientSkyColor, &render->m_AmbientEquatorColor, &render->m_AmbientGroundColor};
        float* targets[3] = {environment.sky, environment.equator, environment.ground};
        for (int i = 0; i < 3; ++i)
        {
            targets[i][0] = colors[i]->r;
            targets[i][1] = colors[i]->g;
            targets[i][2] = colors[i]->b;
            targets[i][3] = colors[i]->a;
        }
        environment.linearColorSpace = IsActiveColorSpaceLinear();
        // The material hash and the sun direction are filled only with a skybox material;
        // otherwise they stay at their defaults.
        if (const Material* skybox = render->GetSkyboxMaterial())
        {
            environment.skyboxMaterialHash = ComputeGIMaterialHash(*skybox);
            const Vector3f sun = SunDirection();
            environment.sunDirection[0] = sun.x;
            environment.sunDirection[1] = sun.y;
            environment.sunDirection[2] = sun.z;
        }
        return environment;
    }

    // The enabled scene lights on active objects that are realtime (not baked only).
    static std::vector<GILightInput> GatherLights()
    {
        // The list is made anew each frame, so a light that was disabled, deactivated or destroyed
        // drops out without any notice.
        std::vector<GILightInput> lights;
        for (Light* light : GetLightList())
        {
            if (light == nullptr || light->IsPersistent() || !light->GetEnabled())
                continue;
            const GameObject* owner = light->GetGameObjectPtr();
            if (owner == nullptr || !owner->IsActive())
                continue;
            const SharedLightData& data = light->GetLightData();
            const int32_t bake = data.GetBakeState();
            // Passes only when no bit outside the mask is set. With mask 4, a state of 4 gives 4
            // and is kept, while 6 gives 4, differs from 6 and is skipped. A state of 0 passes
            // too.
            if ((bake & kRealtimeLightMask) != bake)
                continue;
            GILightInput input;
            input.type = data.type;
            input.color[0] = data.color.r;
            input.color[1] = data.color.g;
            input.color[2] = data.color.b;
            input.color[3] = data.color.a;
            input.intensity = data.intensity;
            input.range = data.range;
            input.spotAngle = data.spotAngle;
            input.shadowType = data.shadowType;
            input.bounceIntensity = data.bounceIntensity;
            // Copies the 16 matrix floats in their stored order, so both sides must share one
            // layout.
            std::copy(data.localToWorld.m_Data, data.localToWorld.m_Data + 16, input.worldMatrix);
            const Vector3f* vectors[2] = {&data.position, &data.forward};
            float* targets[2] = {input.position, input.forward};
            for (int i = 0; i < 2; ++i)
            {
                targets[i][0] = vectors[i]->x;
                targets[i][1] = vectors[i]->y;
                targets[i][2] = vectors[i]->z;
            }
            lights.push_back(input);
        }
        return lights;
    }

    static const int32_t kRealtimeLightMask = 4;
    // Upload count at the last publish. Starting at -1, it differs from a count of 0, so the first
    // frame with lightmap settings publishes once.
    int32_t m_PublishedUploads = -1;

    // Public because the overlay, the shutdown callback and the accessors below reach the manager
    // directly.
    EnlightenRuntimeManager manager;

private:
    core_string m_Folder;
    // Keeps the sky pixels alive after RenderSkyboxFaces returns, since the manager receives
    // pointers into them.
    SkyboxFaceImages m_SkyFaces;
};

// Owned here: set by InitializeRealtimeGIModule, deleted and nulled by UnregisterRealtimeGIModule.
// The hooks are plain functions without a context argument, so they find the module through this
// pointer.
RealtimeGIModule* s_Module = nullptr;

// Every GI renderer of the scene mapping with its system's input hash.
std::vector<GIVisualisationEntry> VisualisationEntries()
{
    std::vector<GIVisualisationEntry> entries;
    LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return entries;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    // A renderer whose system index is outside the table has no GI texture to show and is left
    // out, so cycling never lands on it.
    for (const EnlightenRendererInformation& info : mapping.m_Renderers)
        if (info.systemId >= 0 && size_t(info.systemId) < mapping.m_Systems.size())
            entries.push_back(GIVisualisationEntry{info.renderer, mapping.m_Systems[size_t(info.systemId)].inputSystemHash});
    return entries;
}

// Texture and key are reset together: a key left behind would make the next draw believe that its
// image is still there.
void ReleaseVisualisationTexture(GITextureVisualization& record)
{
    if (record.texture != nullptr)
        DestroySingleObject(record.texture);
    record.texture = nullptr;
    record.cachedKey = Hash128();
}

// The overlay of the selected renderer's GI texture; nothing while none is selected.
void DrawGIVisualisation(Camera&)
{
    GITextureVisualization* record = GetGITextureVisualization();
    if (record == nullptr || !IsGamePlaying() || s_Module == nullptr)
        return;
    // The entry list is built only while cycling, so a fixed selection does not walk the mapping
    // on each draw.
    if (record->cycling && !record->cyclingPaused)
        AdvanceGIVisualisationCycle(*record, GetTimeSinceStartup(), VisualisationEntries());
    // An ID whose object is gone, or is no renderer, gives null and draws nothing, while the
    // selection itself stays.
    Renderer* renderer = record->renderer != 0 ? ObjectCast<Renderer>(DereferenceInstanceID(record->renderer)) : nullptr;
    if (renderer == nullptr)
        return;
    EnlightenRuntimeManager& manager = s_Module->manager;
    const Hash128 key = manager.GetGITextureKey(record->systemGuid, record->textype);
    if (key != record->cachedKey)
    {
        ReleaseVisualisationTexture(*record);
        record->texture = manager.GetGIDebugTexture(record->systemGuid, record->textype);
        // Stored even when no texture came back, so a failed build is not tried again on each draw
        // but only once the key changes.
        record->cachedKey = key;
    }
    if (record->texture == nullptr)
        return;
    // The chosen filter holds for this draw only; the texture's own mode is put back at the end.
    const int filter = record->texture->GetFilterMode();
    record->texture->SetFilterMode(record->filterMode);
    MeshRenderer* meshRenderer = ObjectCast<MeshRenderer>(renderer);
    // Scale 1 and offset 0 cover the whole texture, for a renderer the mapping does not list.
    Vector4f scaleOffset(1, 1, 0, 0);
    if (LightmapSettings* settings = GetLightmapSettingsPtr())
        if (const EnlightenRendererInformation* info = settings->GetEnlightenSceneMapping().FindRendererInformation(record->renderer))
            scaleOffset = info->dynamicLightmapSTInSystem;
    // Only a mesh renderer gets a bounds box; for other kinds the panel is still drawn, with a
    // null mesh renderer.
    if (meshRenderer != nullptr)
    {
        AABB bounds;
        meshRenderer->GetWorldAABB(bounds);
        DrawGIBoundsBox(bounds);
    }
    ScreenManager* screen = GetScreenManagerPtr();
    DrawGITexturePanel(*record->texture, record->textype, meshRenderer, scaleOffset, 1.0f, screen != nullptr ? screen->GetWidth() : 0,
                       screen != nullptr ? screen->GetHeight() : 0);
    record->texture->SetFilterMode(filter);
}

// An animated "_EmissionColor" of a renderer with a realtime lightmap.
void UpdateRendererEmission(Renderer& renderer, const Vector4f& color)
{
    const float rgba[4] = {color.x, color.y, color.z, color.w};
    // The result is dropped on purpose: an animated renderer outside the GI systems is an ordinary
    // case, not an error.
    if (s_Module != nullptr)
        s_Module->SetRendererEmissiveColor(renderer.GetInstanceID(), rgba);
}

void OnSceneLoaded(int sceneHandle)
{
    if (s_Module != nullptr)
        s_Module->LoadSceneData(sceneHandle);
}
void ReloadSystems()
{
    if (s_Module != nullptr)
        s_Module->ReloadSystems();
}
// Before the engine destroys its objects, the atlas textures among them.
void FinishSolvesAtShutdown()
{
    if (s_Module != nullptr)
        s_Module->manager.FinishSolves();
}

} // namespace

void InitializeRealtimeGIModule()
{
    // A second call changes nothing, so the hooks are not registered twice.
    if (s_Module != nullptr)
        return;
    s_Module = new RealtimeGIModule();
    LightmapSettingsServices& services = GetLightmapSettingsServices();
    services.onSceneLoaded = &OnSceneLoaded;
    services.reloadSystems = &ReloadSystems;
    GetRendererAnimationServices().updateRendererEmission = &UpdateRendererEmission;
    GetCameraRenderingServices().drawGIVisualisation = &DrawGIVisualisation;
    GetGlobalEventCallbacks().engineShutdown.Register(&FinishSolvesAtShutdown);
}

void UnregisterRealtimeGIModule()
{
    // The probes must not keep reading the output the manager frees.
    LightmapSettings* settings = GetLightmapSettingsPtr();
    // Comes first, while the module and its output still exist.
    if (LightProbes* probes = s_Module != nullptr && settings != nullptr ? settings->GetLightProbes() : nullptr)
        probes->SetRealtimeProbeData(nullptr);
    LightmapSettingsServices& services = GetLightmapSettingsServices();
    // Each hook is emptied only if it still holds this module's function, so one that somebody
    // else has installed since stays in place.
    if (services.onSceneLoaded == &OnSceneLoaded)
        services.onSceneLoaded = nullptr;
    if (services.reloadSystems == &ReloadSystems)
        services.reloadSystems = nullptr;
    if (GetRendererAnimationServices().updateRendererEmission == &UpdateRendererEmission)
        GetRendererAnimationServices().updateRendererEmission = nullptr;
    if (GetCameraRenderingServices().drawGIVisualisation == &DrawGIVisualisation)
        GetCameraRenderingServices().drawGIVisualisation = nullptr;
    // The record outlives the module, so its texture is released here and its key cleared.
    if (GITextureVisualization* record = GetGITextureVisualization())
        ReleaseVisualisationTexture(*record);
    GetGlobalEventCallbacks().engineShutdown.Unregister(&FinishSolvesAtShutdown);
    // Deleted once the hooks are gone, so none can reach a dying module. Without a module this
    // does nothing, which makes a repeated call harmless.
    delete s_Module;
    s_Module = nullptr;
}

void UpdateRealtimeGIForFrame()
{
    if (s_Module != nullptr)
        s_Module->FrameUpdate();
}

IEnlighten* GetIEnlighten()
{
    return s_Module;
}

// The pointer aims inside the module, so it must not be kept past UnregisterRealtimeGIModule.
EnlightenRuntimeManager* GetEnlightenRuntimeManager() { return s_Module != nullptr ? &s_Module->manager : nullptr; }

void SetRealtimeGISynchronous(bool synchronous)
{
    // Stored for the next module and passed to the running one, so the call works before or after
    // start-up.
    s_Synchronous = synchronous;
    if (s_Module != nullptr)
        s_Module->manager.SetSynchronousUpdate(synchronous);
}
