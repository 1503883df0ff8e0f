/*
 * Keeps the registry of loaded bundles and works out which objects a load has to bring in. Bundles
 * are found through a name list sorted for binary search and a map from scene name to bundle, both
 * guarded by m_Mutex. The registry stores plain pointers and deletes no bundle, so a bundle must
 * be unregistered before it is destroyed. CollectAssetsToLoad uses the name list to follow
 * dependencies from bundle to bundle, then orders the result by script, file and local ID.
 */
#include "Runtime/AssetBundles/AssetBundleManager.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/AssetBundles/AssetBundle.h"
#include "Runtime/AssetBundles/AssetBundleLoadFromAsyncOperation.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// Byte order by strcmp. Insertion and each search must use this same order, or lower_bound misses
// entries.
bool NameLess(const AssetBundleManager::NameEntry& entry, const char* name)
{
    return std::strcmp(entry.first.c_str(), name) < 0;
}
}

AssetBundleManager& GetAssetBundleManager()
{
    static AssetBundleManager manager;
    return manager;
}

void AssetBundleManager::RegisterAssetBundle(AssetBundle* bundle)
{
    Mutex::AutoLock lock(m_Mutex);
    const char* name = bundle->m_AssetBundleName.c_str();
    // A bundle without a name cannot be found by name, but its scenes are still registered.
    if (name[0] != '\0')
    {
        auto found = std::lower_bound(m_Names.begin(), m_Names.end(), name, NameLess);
        if (found == m_Names.end() || std::strcmp(found->first.c_str(), name) != 0)
            found = m_Names.insert(found, NameEntry(bundle->m_AssetBundleName, bundle));
        // For a duplicate name the newest bundle takes over the entry. Scenes below work the other
        // way: the first bundle keeps the scene and the later one gets a warning.
        found->second = bundle;
    }
    dynamic_array<core_string> scenes;
    bundle->GetSceneNames(scenes);
    for (const core_string& scene : scenes)
    {
        if (!m_Scenes.emplace(scene, bundle).second)
            WarningStringFormat("Level '%s' is already registered with another AssetBundle", scene.c_str());
    }
}

// Looks up the bundle's current name and scene names, so these must not change between registering
// and unregistering.
void AssetBundleManager::UnregisterAssetBundle(AssetBundle* bundle)
{
    Mutex::AutoLock lock(m_Mutex);
    const char* name = bundle->m_AssetBundleName.c_str();
    if (name[0] != '\0')
    {
        auto found = std::lower_bound(m_Names.begin(), m_Names.end(), name, NameLess);
        // Another loaded bundle of the same name keeps its entry.
        if (found != m_Names.end() && std::strcmp(found->first.c_str(), name) == 0 && found->second == bundle)
            m_Names.erase(found);
    }
    dynamic_array<core_string> scenes;
    bundle->GetSceneNames(scenes);
    for (const core_string& scene : scenes)
    {
        auto found = m_Scenes.find(scene);
        if (found != m_Scenes.end() && found->second == bundle)
            m_Scenes.erase(found);
    }
}

// The caller must hold m_Mutex. lower_bound gives the first name not less than the one sought,
// which may be a different name, hence the second comparison.
AssetBundle* AssetBundleManager::FindBundleByNameUnlocked(const char* name)
{
    auto found = std::lower_bound(m_Names.begin(), m_Names.end(), name, NameLess);
    if (found == m_Names.end() || std::strcmp(found->first.c_str(), name) != 0)
        return nullptr;
    return found->second;
}

AssetBundle* AssetBundleManager::FindBundleByName(const char* name)
{
    Mutex::AutoLock lock(m_Mutex);
    return FindBundleByNameUnlocked(name);
}

core_string AssetBundleManager::GetScenePath(const char* sceneName)
{
    Mutex::AutoLock lock(m_Mutex);
    auto found = m_Scenes.find(core_string(sceneName));
    if (found == m_Scenes.end())
        return core_string();
    ArchiveStorageReader* reader = found->second->m_ArchiveReader.Get();
    // The mount path is derived from the first node, so the directory must be read and not empty
    // before index 0 is used.
    if (reader == nullptr || !reader->IsDirectoryRead() || reader->GetNodes().empty())
        return core_string();
    // Scene "Level1" gives a file named "BuildPlayer-Level1" under the archive's mount path.
    return AppendPathName(GetArchiveMountPath(reader->GetNodes()[0].path), core_string("BuildPlayer-") + sceneName);
}

// Replaces ids with the sorted result. Without dependencies the input is only filtered and sorted,
// and duplicates stay; with them each ID comes out once.
void AssetBundleManager::CollectAssetsToLoad(const dynamic_array<ConstantString, kMemBaseObject>& dependencies, bool scriptsOnly,
                                             dynamic_array<InstanceID>& ids)
{
    if (ids.empty())
        return;
    dynamic_array<InstanceID> candidates;
    if (dependencies.empty())
        candidates = ids;
    else
    {
        Mutex::AutoLock lock(m_Mutex);
        core_set<InstanceID, kMemResource> visited;
        // Each ID is expanded once, so a cycle of dependencies ends.
        std::function<void(const dynamic_array<InstanceID>&, const dynamic_array<ConstantString, kMemBaseObject>&)> expand;
        expand = [&](const dynamic_array<InstanceID>& list, const dynamic_array<ConstantString, kMemBaseObject>& names) {
            for (InstanceID id : list)
            {
                if (!visited.insert(id).second)
                    continue;
                for (const ConstantString& name : names)
                {
                    // The lock is already held here, so the unlocked lookup is used.
                    AssetBundle* bundle = FindBundleByNameUnlocked(name.c_str());
                    dynamic_array<InstanceID> slice;
                    if (bundle != nullptr && bundle->CollectPreloadForAsset(id, slice))
                    {
                        // The first listed bundle that knows the ID wins, and its preload IDs are
                        // searched in its own dependencies, not the caller's. If ID 1 yields {1,
                        // 2, 3}, 1 is skipped as visited while 2 and 3 are expanded further. An ID
                        // found in no bundle still remains in visited.
                        expand(slice, bundle->m_Dependencies);
                        break;
                    }
                }
            }
        };
        expand(ids, dependencies);
        candidates.assign(visited.begin(), visited.end());
    }

    struct Record
    {
        InstanceID id;
        int32_t fileIndex;
        LocalIdentifierInFileType localID;
        bool script;
    };
    dynamic_array<Record> records;
    PersistentManager& manager = GetPersistentManager();
    for (InstanceID id : candidates)
    {
        Record record{id, 0, 0, false};
        if (!manager.InstanceIDToFileAndPathID(id, &record.fileIndex, &record.localID))
        {
            // An ID without a file location is kept and sorts with keys 0 and 0.
            record.fileIndex = 0;
            record.localID = 0;
        }
        record.script = manager.GetStoredClassID(id) == kClassScriptAsset;
        if (scriptsOnly && !record.script)
            continue;
        records.push_back(record);
    }
    // Scripts come first, then files in ascending order, then local IDs within a file. A script at
    // file 3, ID 8 precedes assets at 1/2 and 1/5.
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        if (a.script != b.script)
            return a.script;
        if (a.fileIndex != b.fileIndex)
            return a.fileIndex < b.fileIndex;
        return a.localID < b.localID;
    });
    ids.clear();
    for (const Record& record : records)
        ids.push_back(record.id);
}

// Counts distinct names, so unnamed bundles are left out and bundles sharing a name count once.
size_t AssetBundleManager::GetNameCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Names.size();
}

size_t AssetBundleManager::GetSceneCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Scenes.size();
}
