/*
 * Keeps the lightmaps of the loaded scenes in one table and gives renderers, which hold indices
 * into it, the matching textures and shader keywords. The scene hooks drive it: an additive load
 * appends a scene's lightmaps and moves its renderers' indices up, an unload cuts them out and
 * moves later indices down. The per-scene ranges make that possible, so they must stay in step
 * with the lightmap list. Texture IDs are cached beside the list and rebuilt after it changes, and
 * SetupRendererLightmaps reads only that cache.
 */
#include "Runtime/Camera/LightmapSettings.h"

#include <algorithm>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CameraTransfers.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Loading/AwakeQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Settings/SettingsTransfers.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture.h"

namespace
{
typedef TypedReferenceField<Texture2DReferenceTag> Texture2DField;

enum
{
    kTexEnvLightmap = 10,
    kTexEnvLightmapInd = 11,
    kTexEnvDynamicLightmap = 12,
    kTexEnvDynamicDirectionality = 13,
    kTexEnvDynamicNormal = 14,
};

// A lightmap whose texture can't be found gets the built-in black texture, so the cached table
// keeps one entry per lightmap and the indices still match.
TextureID TextureIDOf(InstanceID id)
{
    if (Texture* texture = PPtr<Texture>::FromInstanceID(id).Get())
        return texture->GetTextureID();
    return GetBuiltinBlackTextureID();
}

// A 2D slot of the device's built-in texture table, checked like a property.
void BindBuiltinTexture(int slot, TextureID texture, const char* name)
{
    ShaderTextureRecord record;
    record.declaredDimension = kTexDim2D;
    SetTexturePropertyChecked(record, texture, kTexDim2D, FastPropertyName::IndexOf(name));
    BuiltinTexEnv& env = GetGfxDevice().GetBuiltinParamValues().texEnvs[slot];
    env.texture = TextureID(record.textureID);
    env.dimension = record.dimension;
}

// Leaves exactly one keyword of the group on. The group must be a contiguous run of values, and
// the chosen keyword is enabled last because the loop has just disabled it too.
void SetKeywordOfGroup(ShaderKeywordSet& keywords, int first, int last, int keyword)
{
    for (int k = first; k <= last; ++k)
        keywords.Disable(k);
    keywords.Enable(keyword);
}

// The values from this marker upwards are not table indices, so code that shifts or looks up an
// index has to ask here first.
bool IsMarker(uint16_t index)
{
    return index >= kLightmapIndexMarkerRealtimeOnly;
}
}

template<class TransferFunction>
void LightmapData::Transfer(TransferFunction& transfer)
{
    // The wrappers hold copies of the IDs. Reading or remapping changes the copies, so both are
    // written back below.
    Texture2DField lightmap = {m_Lightmap};
    Texture2DField indirect = {m_IndirectLightmap};
    transfer.Transfer(lightmap, "m_Lightmap");
    transfer.Transfer(indirect, "m_IndirectLightmap");
    m_Lightmap = lightmap.id;
    m_IndirectLightmap = indirect.id;
}

template<class TransferFunction>
void GISettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER(m_BounceScale);
    TRANSFER(m_IndirectOutputScale);
    TRANSFER(m_AlbedoBoost);
    TRANSFER(m_TemporalCoherenceThreshold);
    TRANSFER(m_EnvironmentLightingMode);
    TRANSFER(m_EnableBakedLightmaps);
    TRANSFER(m_EnableRealtimeLightmaps);
    // Pads after the two flags, so that the data that follows starts on an aligned position.
    transfer.Align();
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Version 1 stored a flag where there is now a mode: true becomes mode 0 and false mode 1.
        // Data without the flag counts as true and gets mode 0.
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            bool dynamicEnvironment = true;
            transfer.Transfer(dynamicEnvironment, "m_DynamicEnv");
            m_EnvironmentLightingMode = dynamicEnvironment ? 0u : 1u;
        }
    }
}

template<class TransferFunction>
void EnlightenRendererInformation::Transfer(TransferFunction& transfer)
{
    TypedReferenceField<ObjectReferenceTag> field = {renderer};
    transfer.Transfer(field, "renderer");
    renderer = field.id;
    // Only the renderer is an object reference; a remapping pass has no use for the plain values
    // below.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    transfer.Transfer(dynamicLightmapSTInSystem, "dynamicLightmapSTInSystem", 0x200000);
    TRANSFER(systemId);
    TRANSFER(instanceHash);
}

template<class TransferFunction>
void EnlightenSystemInformation::Transfer(TransferFunction& transfer)
{
    TRANSFER(rendererIndex);
    TRANSFER(rendererSize);
    TRANSFER(atlasIndex);
    TRANSFER(atlasOffsetX);
    TRANSFER(atlasOffsetY);
    TRANSFER(inputSystemHash);
    TRANSFER(radiositySystemHash);
}

template<class TransferFunction>
void EnlightenSystemAtlasInformation::Transfer(TransferFunction& transfer)
{
    TRANSFER(atlasSize);
    TRANSFER(atlasHash);
    TRANSFER(firstSystemId);
}

template<class TransferFunction>
void EnlightenTerrainChunksInformation::Transfer(TransferFunction& transfer)
{
    TRANSFER(firstSystemId);
    TRANSFER(numChunksInX);
    TRANSFER(numChunksInY);
}

template<class TransferFunction>
void EnlightenSceneMapping::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(1);
    // Comes before the early return because its entries refer to renderers, which a remapping pass
    // must visit.
    TRANSFER(m_Renderers);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    TRANSFER(m_Systems);
    TRANSFER(m_Probesets);
    TRANSFER(m_SystemAtlases);
    TRANSFER(m_TerrainChunks);
    // The renderer index is derived from m_Renderers and not stored, so it has to be rebuilt after
    // each read.
    if constexpr (TransferFunction::IsReading())
        RebuildRendererIndex();
}

template<class TransferFunction>
void LightmapSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(6);
    // The mapping, the probes and the lightmaps hold object references, so they are transferred
    // before the remapping pass returns.
    transfer.Transfer(m_EnlightenSceneMapping, "m_EnlightenSceneMapping");
    TypedReferenceField<LightProbesReferenceTag> probes = {m_LightProbes};
    transfer.Transfer(probes, "m_LightProbes");
    m_LightProbes = probes.id;
    TRANSFER(m_Lightmaps);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    transfer.Transfer(m_LightmapsMode, "m_LightmapsMode", 0x4000);
    transfer.Align();
    TRANSFER(m_GISettings);
    TRANSFER(m_RuntimeCPUUsage);
    // Has to follow the fields above, or the values just read would overwrite the converted ones.
    ConvertAfterRead(transfer);
}

template<class TransferFunction>
void LightmapSettings::ConvertAfterRead(TransferFunction& transfer)
{
    // Versions up to 3 get lightmaps mode 1; versions up to 1 also get baked lightmaps on and
    // realtime ones off. Version 3 data therefore keeps its GI flags, while version 1 data loses
    // them.
    bool oldLayout = false;
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        if (transfer.IsVersionSmallerOrEqual(3))
            m_LightmapsMode = 1;
        oldLayout = transfer.IsVersionSmallerOrEqual(1);
    }
    // The legacy word is tested in every pass that gets here, not only when reading old data.
    // Setting it to 1 makes the conversion happen once.
    if (oldLayout || m_LegacyModeWord == 2)
    {
        m_LegacyModeWord = 1;
        m_GISettings.m_EnableBakedLightmaps = true;
        m_GISettings.m_EnableRealtimeLightmaps = false;
    }
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(LightmapSettings)

// --- The object.

void LightmapSettings::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_LightmapsMode = 1;
    m_RuntimeCPUUsage = 25;
    m_GISettings = GISettings{};
}

void LightmapSettings::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    // Only instance IDs are stored; the texture IDs used for binding are looked up once the object
    // is loaded.
    Super::InitializeAfterLoad(mode);
    RebuildLightmapTextureIDs();
}

// Entry i belongs to m_Lightmaps[i]. Whoever changes that list must call this afterwards, as
// appending and removing do, or renderers bind the wrong textures.
void LightmapSettings::RebuildLightmapTextureIDs()
{
    m_BakedTextures.clear();
    for (const LightmapData& data : m_Lightmaps)
        m_BakedTextures.push_back({TextureIDOf(data.m_Lightmap), TextureIDOf(data.m_IndirectLightmap)});
}

// An index past the end, markers included, gives a pair of zero IDs instead of reading outside the
// table.
LightmapTexturePair LightmapSettings::GetLightmapTextures(uint32_t index) const
{
    return index < m_BakedTextures.size() ? m_BakedTextures[index] : LightmapTexturePair{0, 0};
}

RealtimeLightmapTextures LightmapSettings::GetRealtimeLightmapTextures(uint32_t index) const
{
    return index < m_RealtimeTextures.size() ? m_RealtimeTextures[index] : RealtimeLightmapTextures{0, 0, 0};
}

// Replaces the whole table with a copy, so the caller may free its array afterwards.
void LightmapSettings::SetRealtimeLightmapTextures(const RealtimeLightmapTextures* textures, size_t count)
{
    m_RealtimeTextures.assign(textures, textures + count);
}

// Treats the entire current list as the property of one scene, so that unloading this scene later
// removes all of it.
void LightmapSettings::SetLightmapSceneRanges(int sceneHandle)
{
    if (m_Lightmaps.empty())
        return;
    m_LightmapSceneRanges.clear();
    SceneRange range;
    range.sceneHandle = sceneHandle;
    range.count = int32_t(m_Lightmaps.size());
    m_LightmapSceneRanges.push_back(range);
}

// Adds the lightmaps as one block at the end and records which scene owns it. Blocks therefore lie
// in the order of their ranges, which RemoveLightmapsOfScene relies on.
bool LightmapSettings::AppendLightmaps(int sceneHandle, const dynamic_array<LightmapData, kMemRenderer>& lightmaps)
{
    const size_t n = lightmaps.size();
    // An empty list adds no range, so unloading such a scene finds nothing to remove and shifts no
    // index.
    if (n == 0)
        return true;
    // Tested before anything changes, so a refusal leaves the list, the ranges and the cached
    // textures as they were.
    if (m_Lightmaps.size() + n > size_t(kMaxLightmapCount))
    {
        ErrorStringFormat("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. ", int(n),
                          int(kMaxLightmapCount));
        return false;
    }
    SceneRange range;
    range.sceneHandle = sceneHandle;
    // Taken before the insert: with 3 lightmaps present and 2 appended, the new range is first
    // index 3, count 2.
    range.firstIndex = int32_t(m_Lightmaps.size());
    range.count = int32_t(n);
    m_Lightmaps.insert(m_Lightmaps.end(), lightmaps.begin(), lightmaps.end());
    m_LightmapSceneRanges.push_back(range);
    RebuildLightmapTextureIDs();
    return true;
}

// Cuts out the scene's block and returns how the indices behind it must move; the caller applies
// that to the renderers. A scene without a range gives a default shift.
IndexShift LightmapSettings::RemoveLightmapsOfScene(int sceneHandle)
{
    auto found = std::find_if(m_LightmapSceneRanges.begin(), m_LightmapSceneRanges.end(),
                              [sceneHandle](const SceneRange& range) { return range.sceneHandle == sceneHandle; });
    if (found == m_LightmapSceneRanges.end())
        return IndexShift{};
    // Copied, and wasLast worked out, before the erase below invalidates the iterator and drops
    // the entry.
    const SceneRange removed = *found;
    const bool wasLast = found + 1 == m_LightmapSceneRanges.end();
    m_Lightmaps.erase(m_Lightmaps.begin() + removed.firstIndex, m_Lightmaps.begin() + removed.firstIndex + removed.count);
    found = m_LightmapSceneRanges.erase(found);
    // Later blocks slide down to close the gap. With blocks of 3, 2 and 4 lightmaps, removing the
    // second moves the third from first index 5 to 3.
    for (; found != m_LightmapSceneRanges.end(); ++found)
        found->firstIndex -= removed.count;
    RebuildLightmapTextureIDs();
    // Nothing lay behind the last block, so no renderer index has to move.
    if (wasLast)
        return IndexShift{};
    // Described in the old numbering, because renderers still hold old indices. In the example
    // above this gives first index 5 and change -2.
    IndexShift shift;
    shift.firstIndex = uint32_t(removed.firstIndex + removed.count);
    shift.change = -removed.count;
    return shift;
}

// Moves an index from a scene's own table to the merged one: 3 with offset 4 becomes 7. Markers
// pass through unchanged, since they mean the same in each table.
uint16_t OffsetLightmapIndex(uint16_t index, uint32_t offset)
{
    if (IsMarker(index))
        return index;
    // Added in 32 bits so that the sum can't wrap round to a small, wrong index. A sum that
    // reaches the marker values turns into "none" instead of posing as a marker.
    const uint32_t result = uint32_t(index) + offset;
    return result >= kLightmapIndexMarkerRealtimeOnly ? uint16_t(kLightmapIndexMarkerNone) : uint16_t(result);
}

// Takes over the first other LightmapSettings among the loaded objects: shifts the new renderers'
// indices, appends its lightmaps and realtime systems, and adopts its probes. Without such an
// object nothing changes.
void LightmapSettings::MergeLoadedScene(int sceneHandle, const AwakeQueue& loadedObjects)
{
    LightmapSettings* loaded = nullptr;
    for (int bucket = 0; bucket < AwakeQueue::kBucketCount && loaded == nullptr; ++bucket)
    {
        for (const AwakeQueue::Entry& entry : loadedObjects.GetBucket(bucket))
        {
            // Skipping this object keeps the settings from being merged into themselves.
            if (entry.object != nullptr && entry.object != this && IsDerivedFrom(entry.classID, kClassLightmapSettings))
            {
                loaded = static_cast<LightmapSettings*>(entry.object);
                break;
            }
        }
    }
    if (loaded == nullptr)
        return;
    LightmapSettingsServices& services = GetLightmapSettingsServices();
    if (!loaded->m_Lightmaps.empty() || !loaded->m_EnlightenSceneMapping.m_Systems.empty())
    {
        // There is one mode for the whole table, so the current one wins and the loaded one is
        // only reported.
        if (loaded->m_LightmapsMode != m_LightmapsMode)
        {
            WarningStringFormat("The loaded level has a different lightmaps mode than the current one. Current: %d. "
                                "Loaded: %d. Will use: %d.",
                                m_LightmapsMode, loaded->m_LightmapsMode, m_LightmapsMode);
        }
        // Both offsets are the table sizes before merging; read after the appends they would
        // already include the new scene.
        const uint32_t bakedOffset = uint32_t(m_Lightmaps.size());
        const uint32_t atlasOffset = uint32_t(m_EnlightenSceneMapping.m_SystemAtlases.size());
        // Checked before any renderer changes: a scene whose lightmaps do not
        // fit leaves its renderers without a baked lightmap.
        const bool fits = m_Lightmaps.size() + loaded->m_Lightmaps.size() <= size_t(kMaxLightmapCount);
        // With empty tables and enough room the loaded indices are already right, so the pass over
        // the renderers is skipped.
        if ((bakedOffset != 0 || atlasOffset != 0 || !fits) && services.asBaseRenderer != nullptr)
        {
            for (int bucket = 0; bucket < AwakeQueue::kBucketCount; ++bucket)
            {
                for (const AwakeQueue::Entry& entry : loadedObjects.GetBucket(bucket))
                {
                    if (entry.object == nullptr || !IsDerivedFrom(entry.classID, kClassRenderer))
                        continue;
                    BaseRenderer* renderer = services.asBaseRenderer(entry.object);
                    if (renderer == nullptr)
                        continue;
                    const uint16_t baked = renderer->GetLightmapIndex();
                    if (!fits)
                        renderer->SetLightmapIndex(IsMarker(baked) ? baked : uint16_t(kLightmapIndexMarkerNone));
                    else
                        renderer->SetLightmapIndex(OffsetLightmapIndex(baked, bakedOffset));
                    // Realtime indices count atlases, not baked lightmaps, so they use their own
                    // offset and move even when the baked lightmaps don't fit. With 3 lightmaps
                    // and 2 atlases present, a renderer at baked 1 and realtime 0 ends at 4 and 2.
                    renderer->SetDynamicLightmapIndex(OffsetLightmapIndex(renderer->GetDynamicLightmapIndex(), atlasOffset));
                }
            }
        }
        // The result can be ignored: this applies the same limit as fits above, and the renderers
        // have already been set for a refusal.
        AppendLightmaps(sceneHandle, loaded->m_Lightmaps);
        SceneMappingOperations& operations = GetSceneMappingOperations();
        if (!loaded->m_EnlightenSceneMapping.m_Systems.empty() && operations.appendScene != nullptr)
            operations.appendScene(m_EnlightenSceneMapping, sceneHandle, loaded->m_EnlightenSceneMapping);
    }
    // Probes are replaced, not combined. A scene without any leaves the current ones in use.
    LightProbes* probes = PPtr<LightProbes>::FromInstanceID(loaded->m_LightProbes).Get();
    if (probes != nullptr && probes->GetData().GetNumProbes() > 0)
        m_LightProbes = loaded->m_LightProbes;
}

// One set of values serves all baked lightmaps and comes from the first one's texture. The service
// may be handed null, when there is no lightmap or its texture isn't found.
Vector4f LightmapSettings::GetLightmapDecodeValues() const
{
    LightmapSettingsServices& services = GetLightmapSettingsServices();
    Object* texture = m_Lightmaps.empty() ? nullptr : PPtr<Texture>::FromInstanceID(m_Lightmaps[0].m_Lightmap).Get();
    if (services.getLightmapDecodeValues != nullptr)
        return services.getLightmapDecodeValues(texture);
    return Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
}

LightProbes* LightmapSettings::GetLightProbes() const
{
    return PPtr<LightProbes>::FromInstanceID(m_LightProbes).Get();
}

// Counts probe positions only; interpolation needs tetrahedra as well, which
// HasLightProbeTetrahedra answers.
bool LightmapSettings::HasLightProbes() const
{
    const LightProbes* probes = GetLightProbes();
    return probes != nullptr && probes->GetData().GetNumProbes() > 0;
}

bool LightmapSettings::HasLightProbeTetrahedra() const
{
    const LightProbes* probes = GetLightProbes();
    return probes != nullptr && !probes->GetData().m_Tetrahedra.empty();
}

// The hint is the cell found last time. Passing it back for a nearby position keeps the walk
// short, and -1 starts it at the first cell. False means only that there is no probe object: a
// position outside the mesh returns true with black and hint -1.
bool LightmapSettings::GetInterpolatedLightProbe(const Vector3f& position, int32_t& hint, SphericalHarmonicsL2& out) const
{
    LightProbes* probes = GetLightProbes();
    if (probes == nullptr)
    {
        out.SetZero();
        hint = -1;
        return false;
    }
    float weights[4];
    float t = 0.0f;
    int cell = hint;
    probes->GetInterpolatedLightProbe(position, cell, weights, t, out, m_GISettings.m_IndirectOutputScale);
    hint = cell;
    return true;
}

// Gives (5, 1, 0, 0) in linear colour space and about (5, 0.45, 0, 0) otherwise.
Vector4f GetDynamicLightmapDecodeValues(bool linearColorSpace)
{
    return Vector4f(5.0f, linearColorSpace ? 1.0f : 1.0f / 2.2f, 0.0f, 0.0f);
}

LightmapSettings* GetLightmapSettingsPtr()
{
    return static_cast<LightmapSettings*>(GetManagerFromContext(kLightmapSettingsSlot));
}

// Created on the first call and shared by all callers. Entries may be unset, so the code here
// tests each for null before calling it.
LightmapSettingsServices& GetLightmapSettingsServices()
{
    static LightmapSettingsServices services;
    return services;
}

// --- Scene hooks.

void LightmapSettingsOnSceneLoaded(int sceneHandle, AwakeQueue& loadedObjects, int loadMode)
{
    LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return;
    // Modes 1 and 5 add the scene to the current settings. In any other mode the settings as they
    // stand belong to this scene, so both the realtime mapping and the lightmaps are recorded as
    // its single range.
    if (loadMode == 1 || loadMode == 5)
        settings->MergeLoadedScene(sceneHandle, loadedObjects);
    else
    {
        settings->GetEnlightenSceneMapping().SetSingleSceneRange(sceneHandle);
        settings->SetLightmapSceneRanges(sceneHandle);
    }
    // Called last, so that the listener finds the merged tables and the shifted indices.
    if (GetLightmapSettingsServices().onSceneLoaded != nullptr)
        GetLightmapSettingsServices().onSceneLoaded(sceneHandle);
}

// Removes the scene from both tables first and then corrects the remaining renderers in one pass,
// because the baked and the realtime indices shift by different amounts.
void LightmapSettingsOnSceneUnloading(int sceneHandle)
{
    LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return;
    // Stays at its default when the scene has no realtime range, and the loop below then leaves
    // the realtime indices at their values.
    IndexShift realtime;
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const int range = mapping.FindSceneRange(sceneHandle);
    if (range >= 0 && GetSceneMappingOperations().removeScene != nullptr)
    {
        realtime = GetSceneMappingOperations().removeScene(mapping, range);
        // Reloading makes sense only after the mapping has lost the scene's entries.
        if (GetLightmapSettingsServices().reloadSystems != nullptr)
            GetLightmapSettingsServices().reloadSystems();
    }
    const IndexShift baked = settings->RemoveLightmapsOfScene(sceneHandle);
    // When neither table moved, or there is no renderer scene to visit, the indices held by
    // renderers need no correction.
    if ((baked.change == 0 && realtime.change == 0) || !HasRendererScene())
        return;
    RendererScene& scene = GetRendererScene();
    for (size_t i = 0; i < scene.GetNodeCount(); ++i)
    {
        BaseRenderer* renderer = scene.GetNodes()[i].renderer;
        if (renderer == nullptr)
            continue;
        // With first index 5 and change -2, index 6 becomes 4 and index 2 stays. The sum is done
        // in int because the change is negative. Indices above kMaxLightmapCount are left alone.
        const uint16_t b = renderer->GetLightmapIndex();
        if (b >= baked.firstIndex && b <= kMaxLightmapCount)
            renderer->SetLightmapIndex(uint16_t(int(b) + baked.change));
        const uint16_t r = renderer->GetDynamicLightmapIndex();
        if (r >= realtime.firstIndex && r <= kMaxLightmapCount)
            renderer->SetDynamicLightmapIndex(uint16_t(int(r) + realtime.change));
    }
}

// UnregisterLightmapSettingsHooks names the same two functions; a hook added here has to be
// removed there as well.
void RegisterLightmapSettingsHooks()
{
    GetGlobalEventCallbacks().afterSceneAwake.Register(&LightmapSettingsOnSceneLoaded);
    GetGlobalEventCallbacks().sceneUnloaded.Register(&LightmapSettingsOnSceneUnloading);
}

void UnregisterLightmapSettingsHooks()
{
    GetGlobalEventCallbacks().afterSceneAwake.Unregister(&LightmapSettingsOnSceneLoaded);
    GetGlobalEventCallbacks().sceneUnloaded.Unregister(&LightmapSettingsOnSceneUnloading);
}

// --- Binding.

void SetupRendererLightmaps(const LightmapSettings& settings, uint16_t bakedIndex, uint16_t realtimeIndex,
                            ShaderPassContext& context)
{
    ShaderKeywordSet& keywords = context.keywords;
    const int mode = settings.GetLightmapsMode();
    // A renderer with neither kind of lightmap gets the non-directional variant whatever the mode,
    // so it needs no extra shader combination.
    const bool noLightmap = IsMarker(bakedIndex) && realtimeIndex == kLightmapIndexMarkerNone;
    int directional = kKeywordDirLightmapOff;
    // Mode 2 selects separate, mode 1 combined and anything else off. A legacy word of 2 also
    // keeps directional lightmaps off.
    if (!noLightmap && settings.GetLegacyModeWord() != 2)
        directional = mode == 2 ? kKeywordDirLightmapSeparate : mode == 1 ? kKeywordDirLightmapCombined : kKeywordDirLightmapOff;
    SetKeywordOfGroup(keywords, kKeywordDirLightmapOff, kKeywordDirLightmapSeparate, directional);

    // A marker switches the keyword off and leaves the texture slots as they were; with the
    // keyword on, both slots are bound whatever the mode.
    if (IsMarker(bakedIndex))
        SetKeywordOfGroup(keywords, kKeywordLightmapOff, kKeywordLightmapOn, kKeywordLightmapOff);
    else
    {
        SetKeywordOfGroup(keywords, kKeywordLightmapOff, kKeywordLightmapOn, kKeywordLightmapOn);
        const LightmapTexturePair pair = settings.GetLightmapTextures(bakedIndex);
        BindBuiltinTexture(kTexEnvLightmap, pair.lightmap, "velmo_Lightmap");
        BindBuiltinTexture(kTexEnvLightmapInd, pair.indirect, "velmo_LightmapInd");
    }

    if (realtimeIndex == kLightmapIndexMarkerNone)
        SetKeywordOfGroup(keywords, kKeywordDynamicLightmapOff, kKeywordDynamicLightmapOn, kKeywordDynamicLightmapOff);
    else
    {
        SetKeywordOfGroup(keywords, kKeywordDynamicLightmapOff, kKeywordDynamicLightmapOn, kKeywordDynamicLightmapOn);
        const RealtimeLightmapTextures textures = settings.GetRealtimeLightmapTextures(realtimeIndex);
        BindBuiltinTexture(kTexEnvDynamicLightmap, textures.lightmap, "velmo_DynamicLightmap");
        // The extra textures follow the mode: mode 0 binds only the lightmap, mode 1 adds
        // directionality and mode 2 adds the normal as well.
        if (mode != 0)
            BindBuiltinTexture(kTexEnvDynamicDirectionality, textures.directionality, "velmo_DynamicDirectionality");
        if (mode == 2)
            BindBuiltinTexture(kTexEnvDynamicNormal, textures.normal, "velmo_DynamicNormal");
    }
}

void SetLightmapDecodeProperties(const LightmapSettings& settings, ShaderPassContext& context)
{
    // The name indices are looked up on the first call and kept, so later calls skip the search by
    // string.
    static const int32_t bakedName = FastPropertyName::IndexOf("velmo_Lightmap_HDR");
    static const int32_t realtimeName = FastPropertyName::IndexOf("velmo_DynamicLightmap_HDR");
    context.properties.SetVector(bakedName, settings.GetLightmapDecodeValues(), false);
    LightmapSettingsServices& services = GetLightmapSettingsServices();
    // Without a colour space service the space counts as not linear, which selects the 1 / 2.2
    // value.
    const bool linear = services.getActiveColorSpace != nullptr && services.getActiveColorSpace() == 1;
    context.properties.SetVector(realtimeName, GetDynamicLightmapDecodeValues(linear), false);
}
