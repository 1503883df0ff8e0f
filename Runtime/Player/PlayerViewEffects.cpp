// The player's wiring of reflection probes, halos and flares: the render
// manager updates the probes after the off-screen cameras, the render
// settings hand over the default reflection and refresh every light's halo
// and flare, and the frame clock and fog come from the player.
#include <cstring>

#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Meshes/Billboard.h"
#include "Runtime/Player/PlayerInternal.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/RenderLoops/RenderSettings.h"

namespace
{
template<class T>
void SetIfEmpty(T& slot, T value)
{
    if (slot == nullptr)
        slot = value;
}

void UpdateProbes()
{
    if (ReflectionProbes* probes = GetReflectionProbesPtr())
        probes->Update();
}

void CreateViewEffects()
{
    InitializeReflectionProbes();
    InitializeHaloManager();
}

void DestroyViewEffects()
{
    CleanupHaloManager();
    CleanupFlareManager();
    CleanupReflectionProbes();
}

void SetDefaultReflection(InstanceID texture, float intensity)
{
    GetReflectionProbes().SetDefaultReflection(texture, intensity);
}

void RefreshHalosAndFlares()
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    if (settings == nullptr)
        return;
    for (Light* light : GetLightList())
    {
        UpdateLightHalo(*light, settings->m_HaloStrength);
        UpdateLightFlare(*light, settings->m_FlareStrength, settings->m_FlareFadeSpeed);
    }
}

bool IsRenderingReflectionProbe()
{
    return ReflectionProbes::GetCaptureCount() != 0;
}

int FrameCount()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

int ReflectionBounces()
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    return settings != nullptr ? settings->m_ReflectionBounces : 1;
}

float DeltaTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}

bool GamePlaying()
{
    return IsGamePlaying();
}

float FogAmount(float depth)
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    return settings != nullptr ? settings->GetFogFactor(depth) : 0.0f;
}
struct BuiltinShaderRow
{
    const char* shader;
    const char* file;
};
const BuiltinShaderRow kBuiltinShaderRows[] = {
    {"Hidden/CubeBlend", "Internal-CubeBlend.shader"},     {"Hidden/CubeCopy", "Internal-CubeCopy.shader"},
    {"Hidden/CubeBlur", "Internal-CubeBlur.shader"},       {"Hidden/Internal-Halo", "Internal-Halo.shader"},
    {"Hidden/Internal-Flare", "Internal-Flare.shader"},
};
} // namespace

Shader* FindViewEffectBuiltinShader(const char* shaderName)
{
    for (const BuiltinShaderRow& row : kBuiltinShaderRows)
        if (std::strcmp(row.shader, shaderName) == 0)
            return ObjectCast<Shader>(GetBuiltinResource(kClassShader, row.file));
    return nullptr;
}

void InstallViewEffectServices()
{
    RenderManagerHooks hooks = GetRenderManagerHooks();
    SetIfEmpty(hooks.updateReflectionProbes, &UpdateProbes);
    SetRenderManagerHooks(&hooks);
    RenderSettingsServices& settings = GetRenderSettingsServices();
    SetIfEmpty(settings.setDefaultReflection, &SetDefaultReflection);
    SetIfEmpty(settings.refreshHalosAndFlares, &RefreshHalosAndFlares);
    SetIfEmpty(settings.isRenderingReflectionProbe, &IsRenderingReflectionProbe);
    SetIfEmpty(settings.createLightSystems, &CreateViewEffects);
    SetIfEmpty(settings.destroyLightSystems, &DestroyViewEffects);
    ReflectionProbeServices& probes = GetReflectionProbeServices();
    SetIfEmpty(probes.getFrameCount, &FrameCount);
    SetIfEmpty(probes.getReflectionBounces, &ReflectionBounces);
    FlareServices& flares = GetFlareServices();
    SetIfEmpty(flares.getDeltaTime, &DeltaTime);
    SetIfEmpty(flares.isGamePlaying, &GamePlaying);
    SetIfEmpty(flares.getFogAmount, &FogAmount);
    InitializeBillboardParams();
    CreateViewEffects();
}
