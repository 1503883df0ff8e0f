/*
 * Connects the procedural-material system to the player through function pointers: one slot in the
 * player services for the frame loop and two loading hooks. Registration puts start-up and
 * shutdown on the global callback lists; start-up creates the system and fills the slots, shutdown
 * empties them and then destroys the system. Each entry point looks the system up afresh and does
 * nothing while there is none.
 */
#include "Runtime/Player/SubstanceModule.h"

#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/Loading/LoadingHooks.h"
#include "Runtime/Player/EngineInitialization.h"
#include "Runtime/Player/PlayerServices.h"
#include "Runtime/Settings/TimeManager.h"
#include "Runtime/ProceduralMaterials/ProceduralGeneration.h"
#include "Runtime/ProceduralMaterials/SubstanceSystem.h"

namespace
{
// Materials that cache their outputs keep them in the download cache, once
// start-up has made the caching manager. Set while the worker is idle: it
// uses the cache during generation.
void UseTheDownloadCache(const SubstanceSystem& system)
{
    // A cache already set is kept, so the search below goes on only until it first succeeds. A
    // busy frame leaves it to a later one.
    if (GetProceduralCache() != nullptr || system.IsBusy())
        return;
    if (CachingManager* manager = GetCachingManagerPtr())
        if (Cache* cache = manager->GetCurrentCache())
            SetProceduralCache(cache);
}

void FrameUpdate()
{
    SubstanceSystem* system = GetSubstanceSystem();
    if (system == nullptr)
        return;
    UseTheDownloadCache(*system);
    const TimeManager* time = GetTimeManagerPtr();
    system->Update(false, time != nullptr ? float(time->GetCurTime()) : 0.0f);
}

bool HaveWork()
{
    const SubstanceSystem* system = GetSubstanceSystem();
    return system != nullptr && system->IsBusy();
}

// Loading integrates while the system still has work; animation waits for
// the frame loop.
void LoadingUpdate(bool)
{
    // The hook's argument is not used. The download cache is not looked for here either; only the
    // frame update installs it.
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->Update(true);
}
} // namespace

void InitializeSubstanceModule()
{
    CreateSubstanceSystem();
    GetPlayerServices().updateProceduralMaterials = &FrameUpdate;
    LoadingHooks& hooks = GetLoadingHooks();
    hooks.proceduralMaterialsHaveWork = &HaveWork;
    hooks.updateProceduralMaterials = &LoadingUpdate;
}

void ShutdownSubstanceModule()
{
    // A slot is emptied only while it still holds this module's function, so one that another
    // owner has refilled since is left alone.
    if (GetPlayerServices().updateProceduralMaterials == &FrameUpdate)
        GetPlayerServices().updateProceduralMaterials = nullptr;
    LoadingHooks& hooks = GetLoadingHooks();
    if (hooks.proceduralMaterialsHaveWork == &HaveWork)
        hooks.proceduralMaterialsHaveWork = nullptr;
    if (hooks.updateProceduralMaterials == &LoadingUpdate)
        hooks.updateProceduralMaterials = nullptr;
    // The system goes first, since generation uses the cache that the next line takes away.
    DestroySubstanceSystem();
    SetProceduralCache(nullptr);
}

void WaitForProceduralMaterials()
{
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->WaitForCompletion();
}

void RegisterSubstanceModule()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.initialize.Register(&InitializeSubstanceModule);
    callbacks.cleanup.Register(&ShutdownSubstanceModule);
}
