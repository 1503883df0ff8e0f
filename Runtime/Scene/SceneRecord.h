#pragma once
// One scene of the running game, owned by the runtime scene manager.
#include <cstdint>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/GameObjects/SceneRootList.h"
#include "Runtime/Utilities/Hash128.h"

struct SceneRecord
{
    enum LoadState : int32_t
    {
        kNotLoaded = 0,
        kLoading = 1,
        kLoaded = 2,
    };
    // Managers of context slots 23-26 (SceneSettings, RenderSettings,
    // LightmapSettings, NavMeshSettings).
    enum
    {
        kFirstManagerSlot = 23,
        kManagerCount = 4,
    };

    SceneRecord() = default;
    SceneRecord(const SceneRecord&) = delete;
    SceneRecord& operator=(const SceneRecord&) = delete;

    // From the run-time instance-ID counter: negative, even, never reused.
    int32_t handle = 0;
    // As the build settings list it, or its file inside an asset bundle;
    // empty for a scene made at run time.
    core_string path;
    // The path's last component without extension.
    core_string name;
    core_string sharedAssetsFile;
    // Supplied by the creator; zero for every scene the engine makes.
    Hash128 identifier;
    // -1 when the build settings do not list the scene.
    int32_t buildIndex = -1;
    int32_t loadState = kNotLoaded;
    InstanceID managers[kManagerCount] = {0, 0, 0, 0};
    // Every root transform of the scene; the links live in the transforms.
    TransformRootList roots;
};
