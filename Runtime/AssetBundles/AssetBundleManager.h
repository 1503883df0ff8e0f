#pragma once
// The registry of loaded bundles: bundles by registered name and the bundle
// that carries each scene. Bundles register when their load completes and
// unregister first thing when unloaded. The scene load operation reads it on
// the loading thread (CollectAssetsToLoad) while the main thread may change
// it, so every access takes the registry's lock.
#include <utility>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Utilities/ConstantString.h"

class AssetBundle;

class AssetBundleManager
{
public:
    typedef std::pair<ConstantString, AssetBundle*> NameEntry;

    void RegisterAssetBundle(AssetBundle* bundle);
    void UnregisterAssetBundle(AssetBundle* bundle);
    // The bundle registered under the name, or null.
    AssetBundle* FindBundleByName(const char* name);
    // The file of the scene inside the archive of the bundle that carries it,
    // "" when none does.
    core_string GetScenePath(const char* sceneName);
    // Expands the IDs through the dependencies' preload slices (each once)
    // and sorts them for loading: scripts first, then by file and local ID.
    void CollectAssetsToLoad(const dynamic_array<ConstantString, kMemBaseObject>& dependencies, bool scriptsOnly,
                             dynamic_array<InstanceID>& ids);

    size_t GetNameCount();
    size_t GetSceneCount();

private:
    AssetBundle* FindBundleByNameUnlocked(const char* name);

    Mutex m_Mutex;
    dynamic_array<NameEntry, kMemResource> m_Names; // sorted by strcmp of the names
    core_map<core_string, AssetBundle*, kMemResource> m_Scenes;
};

AssetBundleManager& GetAssetBundleManager();
