#include "Runtime/ProceduralMaterials/SubstanceModule.h"

#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/ProceduralMaterials/ProceduralGeneration.h"
#include "Runtime/ProceduralMaterials/SubstanceSystem.h"
#include "Runtime/Settings/TimeManager.h"

namespace
{
// Materials that cache their outputs keep them in the download cache, once
// start-up has made the caching manager. Set while the worker is idle: it
// uses the cache during generation.
void UseTheDownloadCache(const SubstanceSystem& system)
{
    if (GetProceduralCache() != nullptr || system.IsBusy())
        return;
    if (CachingManager* manager = GetCachingManagerPtr())
        if (Cache* cache = manager->GetCurrentCache())
            SetProceduralCache(cache);
}

} // namespace

void UpdateProceduralMaterialsForFrame()
{
    SubstanceSystem* system = GetSubstanceSystem();
    if (system == nullptr)
        return;
    UseTheDownloadCache(*system);
    const TimeManager* time = GetTimeManagerPtr();
    system->Update(false, time != nullptr ? float(time->GetCurTime()) : 0.0f);
}

bool ProceduralMaterialsHaveWork()
{
    const SubstanceSystem* system = GetSubstanceSystem();
    return system != nullptr && system->IsBusy();
}

// Loading integrates while the system still has work; animation waits for
// the frame loop.
void UpdateProceduralMaterialsWhileLoading(bool)
{
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->Update(true);
}

void InitializeSubstanceModule()
{
    CreateSubstanceSystem();
}

void ShutdownSubstanceModule()
{
    DestroySubstanceSystem();
    SetProceduralCache(nullptr);
}
