#pragma once
// What loading needs from subsystems that sit above it (script host,
// textures, the graphics device's upload manager, procedural materials,
// unused-asset collection). Each owner installs its functions at start-up;
// every hook may stay null, and loading then behaves as if that subsystem
// were absent.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"

struct LoadingHooks
{
    // Script host. Binds a behaviour read from a file to its script: the
    // script's instance ID and the script asset when it is loading or loaded
    // (else null).
    void (*bindScriptBehaviour)(Object& behaviour, InstanceID scriptID, Object* scriptAsset);
    // Script host: the execution order of a script behaviour's script (0 when
    // it has none), for the awake queue. Installed with the component script
    // services.
    int (*getScriptExecutionOrder)(Object& behaviour);
    // The loading thread attaches itself to the script runtime: the domain is
    // captured on the main thread when the thread starts.
    void* (*captureScriptDomain)();
    void (*attachThreadToScriptDomain)(void* domain);
    void (*detachThreadFromScriptDomain)();

    // Textures. True when the texture waits for an asynchronous upload, with
    // its upload command and fence.
    bool (*getPendingTextureUpload)(Object& texture, void** command, uint32_t* fence);
    // Graphics device: the upload of command has completed for fence.
    bool (*isUploadComplete)(void* command, uint32_t fence);
    // Graphics device: one slice of asynchronous texture and mesh uploading.
    void (*asyncUploadTimeSlice)();

    // Procedural materials: outstanding work, and one update step (the flag
    // says the loading thread is shutting down).
    bool (*proceduralMaterialsHaveWork)();
    void (*updateProceduralMaterials)(bool shuttingDown);

    // Unused-asset collection on the main thread.
    void (*collectUnusedAssets)(bool flag);
};

VELMO_SERVICE_RECORD(LoadingHooks,
                     VELMO_SLOT(LoadingHooks, bindScriptBehaviour, kSlotScripts),
                     VELMO_SLOT(LoadingHooks, getScriptExecutionOrder, kSlotScripts),
                     VELMO_SLOT(LoadingHooks, captureScriptDomain, kSlotScripts),
                     VELMO_SLOT(LoadingHooks, attachThreadToScriptDomain, kSlotScripts),
                     VELMO_SLOT(LoadingHooks, detachThreadFromScriptDomain, kSlotScripts),
                     VELMO_SLOT(LoadingHooks, getPendingTextureUpload, kSlotDevice),
                     VELMO_SLOT(LoadingHooks, isUploadComplete, kSlotDevice),
                     VELMO_SLOT(LoadingHooks, asyncUploadTimeSlice, kSlotDevice),
                     VELMO_SLOT(LoadingHooks, proceduralMaterialsHaveWork, kSlotOptional), // no procedural-material runtime in this build
                     VELMO_SLOT(LoadingHooks, updateProceduralMaterials, kSlotOptional), // no procedural-material runtime in this build
                     VELMO_SLOT(LoadingHooks, collectUnusedAssets, kSlotEngine));

// The installed hooks; all null until set.
LoadingHooks& GetLoadingHooks();
