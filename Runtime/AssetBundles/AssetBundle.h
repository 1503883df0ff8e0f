#pragma once
// The asset bundle object (class 142): a bundle archive's table of contents.
// It names the assets the bundle offers (m_Container, keyed by the path the
// asset was built from), the slice of the preload table each asset needs
// loaded first, the main asset, the bundle's registered name and the bundles
// it depends on. After every transfer a short-name index (key without folder
// and extension) is rebuilt. A loaded bundle also owns its open archive
// reader and the folder its archive was written to.
#include <map>

#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTypes.h"
#include "Runtime/Utilities/ConstantString.h"

class ArchiveStorageReader;

struct AssetInfo
{
    DECLARE_SERIALIZE(AssetInfo)
    int32_t preloadIndex = 0;
    int32_t preloadSize = 0;
    PPtr<Object> asset;
};

template<class TransferFunction>
void AssetInfo::Transfer(TransferFunction& transfer)
{
    TRANSFER(preloadIndex);
    TRANSFER(preloadSize);
    TRANSFER(asset);
}

typedef std::multimap<core_string, AssetInfo, std::less<core_string>, stl_allocator<std::pair<const core_string, AssetInfo>, kMemResource>>
    AssetBundleContainer;

class AssetBundle : public NamedObject
{
    VELMO_OBJECT_CLASS(AssetBundle, NamedObject, kClassAssetBundle, false);

    // Hide flags 61, runtime-compatible.
    explicit AssetBundle(MemoryLabel label);
    bool ClassTrait() const override { return true; }

    // Appends the preload slice of every container entry whose asset is the
    // ID, in key order; true when at least one matched. Slices that leave the
    // preload table are skipped (the data came from outside).
    bool CollectPreloadForAsset(InstanceID id, dynamic_array<InstanceID>& outIDs) const;
    // The short names of the container keys of a scene bundle; nothing for
    // other bundles.
    void GetSceneNames(dynamic_array<core_string>& outNames) const;
    // Whether every asset's preload slice lies inside the preload table.
    bool HasValidPreloadSlices() const;

    // Every container key with its short name, rebuilt after each transfer.
    const AssetBundleContainer& GetContainer() const { return m_Container; }
    AssetBundleContainer& GetContainer() { return m_Container; }
    const AssetBundleContainer& GetShortNameIndex() const { return m_ShortNames; }
    void RebuildShortNameIndex();
    dynamic_array<PPtr<Object>>& GetPreloadTable() { return m_PreloadTable; }
    const dynamic_array<PPtr<Object>>& GetPreloadTable() const { return m_PreloadTable; }
    AssetInfo& GetMainAsset() { return m_MainAsset; }

    uint32_t m_RuntimeCompatibility = 1;
    ConstantString m_AssetBundleName;
    dynamic_array<ConstantString, kMemBaseObject> m_Dependencies;
    bool m_IsStreamedSceneAssetBundle = false;

    // Run-time state of a loaded bundle.
    RefPtr<ArchiveStorageReader> m_ArchiveReader;
    core_string m_StorageFolder;
    bool m_StorageFolderIsCacheEntry = false;

private:
    AssetInfo m_MainAsset;
    dynamic_array<PPtr<Object>> m_PreloadTable;
    AssetBundleContainer m_Container;
    AssetBundleContainer m_ShortNames;
};

// Key without its folder (text after the last '/') and extension (from the
// last '.' after that).
core_string GetAssetBundleShortName(const core_string& key);

// Unregisters the bundle, unloads (all) or detaches its files' objects,
// destroys it, closes its files, unmounts its archive and releases its
// storage folder (a cache entry is unlocked, another folder deleted).
void UnloadAssetBundle(AssetBundle* bundle, bool unloadAllLoadedObjects);

void RegisterAssetBundlesClassCallbacks();

// Unloads every loaded bundle, keeping the objects loaded from them (engine
// shutdown, before the objects are destroyed).
void UnloadAllAssetBundles();
