#include "Runtime/RenderLoops/ShadowedLights.h"

#include <algorithm>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Settings/BuildSettings.h"
#include "Runtime/Settings/QualitySettings.h"

ShadowCameraValues GetShadowCameraValues(const Camera& camera)
{
    ShadowCameraValues values;
    values.worldToClip = camera.GetWorldToClipMatrix();
    values.worldToCamera = camera.GetWorldToViewMatrix();
    values.position = camera.GetPosition();
    const Matrix4x4f& cameraToWorld = camera.GetCameraToWorldMatrix();
    values.cameraToWorldAxisZ = Vector3f(cameraToWorld.Get(0, 2), cameraToWorld.Get(1, 2), cameraToWorld.Get(2, 2));
    values.orthographic = camera.GetOrthographic();
    values.fieldOfView = camera.GetFov();
    values.aspect = camera.GetAspect();
    values.nearClip = camera.GetNear();
    values.farClip = camera.GetFar();
    values.projectionNear = camera.GetProjectionNear();
    values.projectionFar = camera.GetProjectionFar();
    const Rectf rect = camera.GetPixelRect();
    values.viewportWidth = rect.width;
    values.viewportHeight = rect.height;
    std::copy(camera.GetLayerCullDistances(), camera.GetLayerCullDistances() + 32, values.layerCullDistances);
    values.layerCullSpherical = camera.GetLayerCullSpherical();
    return values;
}

ShadowCasterLight MakeShadowCasterLight(const SharedLightData& light)
{
    ShadowCasterLight caster;
    caster.type = light.type;
    caster.position = light.position;
    caster.direction = light.forward;
    caster.range = light.range;
    caster.cotanHalfSpotAngle = light.cotanHalfSpotAngle;
    caster.worldToLight = light.worldToLight;
    caster.cullingMask = light.cullingMask;
    caster.bakedAndRealtime = light.GetBakeState() == kLightBakeMixed;
    return caster;
}

int ShadowedLightSet::Prepare(CullResults& results, const ShadowCameraValues& camera, const QualitySetting& quality,
                              const ShadowAvailabilityInput& availability)
{
    Clear();
    results.shadowedLightCount = 0;
    if (!ShadowsAvailable(availability, quality, 1))
        return 0;
    SetupShadowCullData(camera, quality, m_CullData);
    m_Results = &results;
    ActiveLights& active = results.activeLights;
    for (size_t i = 0; i < active.lights.size(); ++i)
    {
        ActiveLight& entry = active.lights[i];
        const SharedLightData* data = entry.lightData;
        if (data == nullptr || data->shadowType == kLightShadowsNone || !entry.isShadowCapable)
            continue;
        // Local lights cast shadows only on paths that draw them per pixel.
        if (data->type != kLightDirectional && results.renderingPath == 0)
            continue;
        ShadowedLight* record = VELMO_NEW(ShadowedLight, kMemTempAlloc);
        record->lightIndex = int32_t(i);
        record->light = MakeShadowCasterLight(*data);
        CullLightShadowCasters(record->light, m_CullData, results.sceneCullParameters, record->casters);
        entry.shadowedLight = record;
        m_Records.push_back(record);
    }
    results.shadowedLightCount = int(m_Records.size());
    return results.shadowedLightCount;
}

void ShadowedLightSet::Clear()
{
    for (ShadowedLight* record : m_Records)
    {
        if (m_Results != nullptr && size_t(record->lightIndex) < m_Results->activeLights.lights.size())
            m_Results->activeLights.lights[size_t(record->lightIndex)].shadowedLight = nullptr;
        FreeShadowCasterLists(record->casters);
        VELMO_DELETE(record, kMemTempAlloc);
    }
    m_Records.clear();
    m_Results = nullptr;
}

namespace
{
CameraShadowReport s_LastReport;
}

const CameraShadowReport& GetLastCameraShadowReport()
{
    return s_LastReport;
}

ShadowAvailabilityInput GetShadowAvailability()
{
    ShadowAvailabilityInput input;
    if (const BuildSettings* build = GetBuildSettingsPtr())
    {
        input.buildHasShadows = build->hasShadows;
        input.buildHasSoftShadows = build->hasSoftShadows;
    }
    // Shadow maps are depth render textures.
    input.hardwareSupported = HasMainThreadGfxDevice() && GetGraphicsCapabilities().supportsRenderTextures;
    return input;
}

void PrepareCameraShadows(CullResults& results, Camera& camera)
{
    ReleaseCameraShadows(results);
    s_LastReport = CameraShadowReport();
    const QualitySettings* quality = GetQualitySettingsPtr();
    if (quality == nullptr)
        return;
    ShadowedLightSet* set = VELMO_NEW(ShadowedLightSet, kMemTempAlloc)();
    set->Prepare(results, GetShadowCameraValues(camera), quality->GetCurrent(), GetShadowAvailability());
    results.shadowedLights = set;
    s_LastReport = CameraShadowReport();
    s_LastReport.shadowedLights = set->GetCount();
    for (int i = 0; i < set->GetCount(); ++i)
        for (const VisibleIndices& list : set->Get(i).casters.lists)
            s_LastReport.casters += int(list.count);
}

void ReleaseCameraShadows(CullResults& results)
{
    ShadowedLightSet* set = static_cast<ShadowedLightSet*>(results.shadowedLights);
    results.shadowedLights = nullptr;
    if (set != nullptr)
        VELMO_DELETE(set, kMemTempAlloc);
}

const ShadowedLightSet* GetCameraShadowedLights(const CullResults& results)
{
    return static_cast<const ShadowedLightSet*>(results.shadowedLights);
}
