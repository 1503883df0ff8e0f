#pragma once
// LightmapSettings (class 157, context slot 25): the current scene's baked
// lightmaps, light-probe reference, lightmaps mode, GI settings and realtime
// GI scene mapping. Additive scenes merge into the current settings; unloads
// remove their part and shift the remaining renderers' lightmap indices so
// they keep addressing the same textures. Main thread only.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/EnlightenSceneMapping.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class AwakeQueue;
class LightProbes;
struct SphericalHarmonicsL2;
class BaseRenderer;
struct ShaderPassContext;

struct LightmapData
{
    InstanceID m_Lightmap = 0;         // PPtr<Texture2D>
    InstanceID m_IndirectLightmap = 0; // PPtr<Texture2D>
    DECLARE_SERIALIZE(LightmapData)
};

struct GISettings
{
    float m_BounceScale = 1.0f;
    float m_IndirectOutputScale = 1.0f;
    float m_AlbedoBoost = 1.0f;
    float m_TemporalCoherenceThreshold = 1.0f;
    uint32_t m_EnvironmentLightingMode = 0; // 0 realtime, 1 baked
    bool m_EnableBakedLightmaps = true;
    bool m_EnableRealtimeLightmaps = true;

    bool HasRealtimeEnvironmentLighting() const
    {
        return m_EnableRealtimeLightmaps && (m_EnvironmentLightingMode == 0 || !m_EnableBakedLightmaps);
    }
    DECLARE_SERIALIZE(GISettings)
};

struct LightmapTexturePair
{
    TextureID lightmap;
    TextureID indirect;
};
struct RealtimeLightmapTextures
{
    TextureID lightmap;
    TextureID directionality;
    TextureID normal;
};

enum
{
    kMaxLightmapCount = 65533,
    kLightmapIndexMarkerRealtimeOnly = 65534,
    kLightmapIndexMarkerNone = 65535,
};

class LightmapSettings : public LevelGameManager
{
    VELMO_OBJECT_CLASS(LightmapSettings, LevelGameManager, kClassLightmapSettings, false);

    explicit LightmapSettings(MemoryLabel label) : LevelGameManager(label) {}

    void ResetToDefaults() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;

    // The baked pair at index, or the zero fallback beyond the table.
    LightmapTexturePair GetLightmapTextures(uint32_t index) const;
    RealtimeLightmapTextures GetRealtimeLightmapTextures(uint32_t index) const;
    void SetRealtimeLightmapTextures(const RealtimeLightmapTextures* textures, size_t count);
    void RebuildLightmapTextureIDs();

    // False (nothing appended) past the 65533 limit, with an error.
    bool AppendLightmaps(int sceneHandle, const dynamic_array<LightmapData, kMemRenderer>& lightmaps);
    IndexShift RemoveLightmapsOfScene(int sceneHandle);
    // Takes an additively loaded scene's lightmaps, mapping and probes.
    void MergeLoadedScene(int sceneHandle, const AwakeQueue& loadedObjects);

    Vector4f GetLightmapDecodeValues() const;
    // The probes of m_LightProbes (loaded when needed), or null.
    LightProbes* GetLightProbes() const;
    // Whether those probes hold a position, and a cell to interpolate in.
    bool HasLightProbes() const;
    bool HasLightProbeTetrahedra() const;
    // The probe lighting at a position (hint: the caller's last cell); false
    // and zero without probes.
    bool GetInterpolatedLightProbe(const Vector3f& position, int32_t& hint, SphericalHarmonicsL2& out) const;

    int32_t GetLightmapsMode() const { return m_LightmapsMode; }
    void SetLightmapsMode(int32_t mode) { m_LightmapsMode = mode; }
    int32_t GetLegacyModeWord() const { return m_LegacyModeWord; }
    void SetLightProbesReference(InstanceID probes) { m_LightProbes = probes; }
    dynamic_array<LightmapData, kMemRenderer>& GetLightmaps() { return m_Lightmaps; }
    const dynamic_array<SceneRange, kMemRenderer>& GetLightmapSceneRanges() const { return m_LightmapSceneRanges; }
    void SetLightmapSceneRanges(int sceneHandle); // one range over every lightmap (none without lightmaps)
    GISettings& GetGISettings() { return m_GISettings; }
    EnlightenSceneMapping& GetEnlightenSceneMapping() { return m_EnlightenSceneMapping; }
    int32_t GetRuntimeCPUUsage() const { return m_RuntimeCPUUsage; }

private:
    template<class TransferFunction>
    void ConvertAfterRead(TransferFunction& transfer);

    dynamic_array<LightmapTexturePair, kMemRenderer> m_BakedTextures;
    dynamic_array<RealtimeLightmapTextures, kMemRenderer> m_RealtimeTextures;
    InstanceID m_LightProbes = 0;
    dynamic_array<LightmapData, kMemRenderer> m_Lightmaps;
    dynamic_array<SceneRange, kMemRenderer> m_LightmapSceneRanges;
    int32_t m_LegacyModeWord = 1;
    int32_t m_LightmapsMode = 1;
    GISettings m_GISettings;
    EnlightenSceneMapping m_EnlightenSceneMapping;
    int32_t m_RuntimeCPUUsage = 25;
};

LightmapSettings* GetLightmapSettingsPtr();

// What the settings reach above this module (installed by the renderer and
// texture code; null entries do nothing).
struct LightmapSettingsServices
{
    // The renderer part of a renderer component, or null.
    BaseRenderer* (*asBaseRenderer)(Object* object) = nullptr;
    // The decode values of the first lightmap texture (format, colour space).
    Vector4f (*getLightmapDecodeValues)(Object* texture) = nullptr;
    // 1 in linear colour space.
    int (*getActiveColorSpace)() = nullptr;
    // The realtime-GI runtime, when there is one.
    void (*onSceneLoaded)(int sceneHandle) = nullptr;
    void (*reloadSystems)() = nullptr;
};

VELMO_SERVICE_RECORD(LightmapSettingsServices,
                     VELMO_SLOT(LightmapSettingsServices, asBaseRenderer, kSlotEngine),
                     VELMO_SLOT(LightmapSettingsServices, getLightmapDecodeValues, kSlotOptional), // empty: the default decode values
                     VELMO_SLOT(LightmapSettingsServices, getActiveColorSpace, kSlotEngine),
                     VELMO_SLOT(LightmapSettingsServices, onSceneLoaded, kSlotOptional), // no realtime-GI runtime
                     VELMO_SLOT(LightmapSettingsServices, reloadSystems, kSlotOptional)); // no realtime-GI runtime
LightmapSettingsServices& GetLightmapSettingsServices();

// Adds an offset to a 16-bit lightmap index: markers stay; a result that
// reaches a marker or wraps gives 65535 (no lightmap).
uint16_t OffsetLightmapIndex(uint16_t index, uint32_t offset);

// The scene hooks (registered at start-up in the scene-loaded and
// scene-unloading lists).
void LightmapSettingsOnSceneLoaded(int sceneHandle, AwakeQueue& loadedObjects, int loadMode);
void LightmapSettingsOnSceneUnloading(int sceneHandle);
void RegisterLightmapSettingsHooks();
void UnregisterLightmapSettingsHooks();

// Binding: the renderer's lightmap keywords and textures, and the decode values.
void SetupRendererLightmaps(const LightmapSettings& settings, uint16_t bakedIndex, uint16_t realtimeIndex,
                            ShaderPassContext& context);
void SetLightmapDecodeProperties(const LightmapSettings& settings, ShaderPassContext& context);
// (5, 1/2.2 in gamma space or 1 in linear space, 0, 0).
Vector4f GetDynamicLightmapDecodeValues(bool linearColorSpace);
