#pragma once
// RenderSettings (class 104, manager-context slot 24): a scene's fog, ambient
// lighting, skybox material, halo and flare settings, spot cookie, default
// reflection and sun. ApplySettings pushes them into the graphics state; it
// runs when the active scene changes and when the active scene's settings
// finish loading. The render loops read the ambient harmonics, the skybox
// material and the fog flag directly. Main thread only.
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector3.h"

class Cubemap;
class Material;
class Texture2D;

// A stored reference to a light ("PPtr<Light>"); the light class lives with
// the lighting code.
struct LightReference
{
    InstanceID id = 0;
    static const char* GetTypeString() { return "PPtr<Light>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(id);
    }
};

// What the settings ask of the lighting code; the lighting module installs
// it. A null entry does nothing (or answers "none").
struct RenderSettingsServices
{
    void (*createLightSystems)();  // the engine-wide light list and the reflection-probe system
    void (*destroyLightSystems)();
    void (*refreshHalosAndFlares)(); // of every light in the list
    void (*setDefaultReflection)(InstanceID cubemap, float intensity);
    InstanceID (*findMainDirectionalLight)();
    // The light's shader colour and the world direction its transform gives
    // (0, 0, -1); false when the ID names no live light.
    bool (*getLightLighting)(InstanceID light, ColorRGBAf& color, Vector3f& direction);
    bool (*isRenderingReflectionProbe)();
};

VELMO_SERVICE_RECORD(RenderSettingsServices,
                     VELMO_SLOT(RenderSettingsServices, createLightSystems, kSlotEngine),
                     VELMO_SLOT(RenderSettingsServices, destroyLightSystems, kSlotEngine),
                     VELMO_SLOT(RenderSettingsServices, refreshHalosAndFlares, kSlotEngine),
                     VELMO_SLOT(RenderSettingsServices, setDefaultReflection, kSlotEngine),
                     VELMO_SLOT(RenderSettingsServices, findMainDirectionalLight, kSlotEngine),
                     VELMO_SLOT(RenderSettingsServices, getLightLighting, kSlotEngine),
                     VELMO_SLOT(RenderSettingsServices, isRenderingReflectionProbe, kSlotEngine));
RenderSettingsServices& GetRenderSettingsServices();

enum FogMode
{
    kFogModeNone = 0,
    kFogModeLinear = 1,
    kFogModeExponential = 2,
    kFogModeExponentialSquared = 3,
};

enum AmbientMode
{
    kAmbientModeSkybox = 0,
    kAmbientModeTrilight = 1,
    kAmbientModeTrilightAlt = 2,
    kAmbientModeFlat = 3,
    kAmbientModeCustom = 4,
};

class RenderSettings : public LevelGameManager
{
    VELMO_OBJECT_CLASS(RenderSettings, LevelGameManager, kClassRenderSettings, false);

public:
    explicit RenderSettings(MemoryLabel label);
    ~RenderSettings() override;

    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void ResetToDefaults() override;

    void ApplySettings();
    void ApplyFog();
    void SetFogEnabled(bool enabled);
    void ApplyAmbientToDevice();
    ColorRGBAf GetAmbientSkyColor() const;
    Texture2D* GetSpotCookie() const;
    // m_Sun, or the main directional light when it is empty (0: none).
    InstanceID GetSun() const;
    float GetFogFactor(float distance) const;

    bool GetFog() const { return m_Fog; }
    Material* GetSkyboxMaterial() const;
    const SphericalHarmonicsL2& GetAmbientProbe() const { return m_AmbientProbe; }
    // The harmonics the forward pass renders ambient light with.
    const SphericalHarmonicsL2& GetRenderingAmbientProbe() const { return m_RenderingAmbientProbe; }
    void ComputeRenderingAmbientProbe();

    // Stored fields, in stored order.
    bool m_Fog;
    ColorRGBAf m_FogColor;
    int32_t m_FogMode;
    float m_FogDensity;
    float m_LinearFogStart;
    float m_LinearFogEnd;
    ColorRGBAf m_AmbientSkyColor;
    ColorRGBAf m_AmbientEquatorColor;
    ColorRGBAf m_AmbientGroundColor;
    float m_AmbientIntensity;
    int32_t m_AmbientMode;
    PPtr<Material> m_SkyboxMaterial;
    float m_HaloStrength;
    float m_FlareStrength;
    float m_FlareFadeSpeed;
    PPtr<Texture2D> m_HaloTexture;
    PPtr<Texture2D> m_SpotCookie;
    int32_t m_DefaultReflectionMode;
    int32_t m_DefaultReflectionResolution;
    int32_t m_ReflectionBounces;
    float m_ReflectionIntensity;
    PPtr<Cubemap> m_CustomReflection;
    SphericalHarmonicsL2 m_AmbientProbe;
    PPtr<Cubemap> m_GeneratedSkyboxReflection;
    LightReference m_Sun;

private:
    SphericalHarmonicsL2 m_RenderingAmbientProbe;
};

// The active scene's settings (slot 24), or null.
RenderSettings* GetRenderSettingsPtr();

// Class start-up and shut-down: field renames, light systems, the apply on
// scene changes. Part of the engine's class list.
void RegisterRenderSettingsClass();
void InitializeRenderSettingsClass();
void CleanupRenderSettingsClass();
