#pragma once
// The shadowed-light records of one culled camera: the camera's shadow cull
// data and, for every active light that casts shadows, its caster lists.
// Each record hangs off its light's ActiveLight entry while the set lives;
// the lighting passes read them from there.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/RenderLoops/ShadowCulling.h"
#include "Runtime/RenderLoops/ShadowState.h"

class Camera;
class CullResults;
struct SharedLightData;

struct ShadowedLight
{
    int32_t lightIndex = -1; // into the camera's active lights
    ShadowCasterLight light;
    ShadowCasterLists casters;
};

// What shadow culling reads of a camera.
ShadowCameraValues GetShadowCameraValues(const Camera& camera);
ShadowCasterLight MakeShadowCasterLight(const SharedLightData& light);

class ShadowedLightSet
{
public:
    ShadowedLightSet() = default;
    ~ShadowedLightSet() { Clear(); }
    ShadowedLightSet(const ShadowedLightSet&) = delete;
    ShadowedLightSet& operator=(const ShadowedLightSet&) = delete;

    // Culls the casters of the directional lights, and of the spot and
    // point lights unless the rendering path is 0; answers the number of
    // shadowed lights (also in results.shadowedLightCount). None when
    // shadows are unavailable or the shadow distance is 0.
    int Prepare(CullResults& results, const ShadowCameraValues& camera, const QualitySetting& quality,
                const ShadowAvailabilityInput& availability);
    // Detaches the records from their lights and frees them.
    void Clear();

    const ShadowCullData& GetCullData() const { return m_CullData; }
    int GetCount() const { return int(m_Records.size()); }
    const ShadowedLight& Get(int i) const { return *m_Records[size_t(i)]; }

private:
    ShadowCullData m_CullData = {};
    dynamic_array<ShadowedLight*> m_Records;
    CullResults* m_Results = nullptr;
};

// What the shadow code reads of the build, the device and the settings.
ShadowAvailabilityInput GetShadowAvailability();

// The camera culling's step: the cull data and every shadow-casting light's
// casters, kept in results.shadowedLights until the results go.
void PrepareCameraShadows(CullResults& results, Camera& camera);
void ReleaseCameraShadows(CullResults& results);
// What the last camera's preparation found (for the frame statistics and
// inspection): its shadowed lights and the casters culled for them.
struct CameraShadowReport
{
    int shadowedLights = 0;
    int casters = 0;
};
const CameraShadowReport& GetLastCameraShadowReport();
// Null when the camera prepared no shadows.
const ShadowedLightSet* GetCameraShadowedLights(const CullResults& results);
