/*
 * Serialises a bundle's table of contents, answers lookups in it and takes loaded bundles apart
 * again. Transfer reads the current and two older data versions and then rebuilds the short-name
 * index from the container. The preload methods treat each asset's index and size as untested
 * input and compare them with the preload table in 64-bit arithmetic. Unloading runs in a fixed
 * order: objects first, then the bundle object, then its streams, its archive and finally its
 * storage folder, because each step relies on the later ones still being in place.
 */
#include "Runtime/AssetBundles/AssetBundle.h"

#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/Archive/AssetBundleFileSystem.h"
#include "Runtime/AssetBundles/AssetBundleLoadFromAsyncOperation.h"
#include "Runtime/AssetBundles/AssetBundleManager.h"
#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

AssetBundle::AssetBundle(MemoryLabel label) : NamedObject(label)
{
    SetHideFlags(61);
}

template<class TransferFunction>
void AssetBundle::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    Super::Transfer(transfer);
    // Data older than version 3 has no such field. Clearing it first leaves 0 for old bundles
    // instead of the constructor's 1, and the loader refuses 0 when its compatibility checks are
    // on.
    if constexpr (TransferFunction::IsReading())
        m_RuntimeCompatibility = 0;

    bool readVersion1 = false;
    if constexpr (TransferFunction::IsSafeReadTransfer())
    {
        // Version 1 mapped each key to a bare object pointer. The entries are converted with
        // preload index and size left at 0, an empty slice, and the remaining fields are not read
        // from such data.
        if (transfer.IsOldVersion(1))
        {
            readVersion1 = true;
            std::multimap<core_string, PPtr<Object>> container;
            transfer.Transfer(container, "m_Container");
            PPtr<Object> mainAsset;
            transfer.Transfer(mainAsset, "m_MainAsset");
            m_Container.clear();
            for (const auto& entry : container)
            {
                AssetInfo info;
                info.asset = entry.second;
                m_Container.emplace(entry.first, info);
            }
            m_MainAsset = AssetInfo();
            m_MainAsset.asset = mainAsset;
        }
    }
    if (!readVersion1)
    {
        TRANSFER(m_PreloadTable);
        if constexpr (TransferFunction::IsReading())
        {
            AssetBundleContainer container;
            transfer.Transfer(container, "m_Container");
            if constexpr (TransferFunction::IsSafeReadTransfer())
            {
                // If the data had no container field, the local map is empty; swapping only after
                // a successful read keeps the existing entries.
                if (transfer.DidReadLastField())
                    m_Container.swap(container);
            }
            else
                m_Container.swap(container);
        }
        else
            TRANSFER(m_Container);
        TRANSFER(m_MainAsset);
        bool readCompatibility = true;
        if constexpr (TransferFunction::IsSafeReadTransfer())
            readCompatibility = !transfer.IsOldVersion(2);
        if (readCompatibility)
            TRANSFER(m_RuntimeCompatibility);
        TransferConstantString(transfer, m_AssetBundleName, "m_AssetBundleName", kMemString);
        TransferConstantStringArray(transfer, m_Dependencies, "m_Dependencies");
        TRANSFER(m_IsStreamedSceneAssetBundle);
        transfer.Align();
    }
    // The index holds copies of the container's entries and would be stale after a read. It is
    // rebuilt for writing transfers too.
    RebuildShortNameIndex();
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(AssetBundle)

core_string GetAssetBundleShortName(const core_string& key)
{
    // Only the last extension goes: "Assets/v1.0/tree.old.prefab" becomes "tree.old".
    return DeletePathNameExtension(GetLastPathNameComponent(key));
}

void AssetBundle::RebuildShortNameIndex()
{
    // Two keys such as "a/icon.png" and "b/icon.png" share the short name "icon"; the multimap
    // keeps both. Code that edits the container through its mutable accessor has to call this
    // again.
    m_ShortNames.clear();
    for (const auto& entry : m_Container)
        m_ShortNames.emplace(GetAssetBundleShortName(entry.first), entry.second);
}

bool AssetBundle::CollectPreloadForAsset(InstanceID id, dynamic_array<InstanceID>& outIDs) const
{
    bool found = false;
    const int64_t tableSize = static_cast<int64_t>(m_PreloadTable.size());
    for (const auto& entry : m_Container)
    {
        const AssetInfo& info = entry.second;
        if (info.asset.GetInstanceID() != id)
            continue;
        found = true;
        // Widening before the addition keeps the sum from overflowing 32 bits. With a table of 10
        // entries, index 8 and size 3 end at 11, so the slice is skipped, yet the asset still
        // counts as found.
        const int64_t begin = info.preloadIndex;
        const int64_t end = begin + int64_t(info.preloadSize);
        if (begin < 0 || info.preloadSize < 0 || end > tableSize)
            continue;
        // IDs are appended without clearing the output or removing duplicates, so an asset listed
        // under two keys contributes both slices.
        for (int64_t i = begin; i < end; ++i)
            outIDs.push_back(m_PreloadTable[size_t(i)].GetInstanceID());
    }
    return found;
}

bool AssetBundle::HasValidPreloadSlices() const
{
    const int64_t tableSize = static_cast<int64_t>(m_PreloadTable.size());
    auto inside = [tableSize](const AssetInfo& info) {
        return info.preloadIndex >= 0 && info.preloadSize >= 0 && int64_t(info.preloadIndex) + info.preloadSize <= tableSize;
    };
    // A main asset that was never set has index 0 and size 0 and passes even with an empty table,
    // since 0 + 0 <= 0.
    if (!inside(m_MainAsset))
        return false;
    for (const auto& entry : m_Container)
    {
        if (!inside(entry.second))
            return false;
    }
    return true;
}

void AssetBundle::GetSceneNames(dynamic_array<core_string>& outNames) const
{
    if (!m_IsStreamedSceneAssetBundle)
        return;
    for (const auto& entry : m_Container)
        outNames.push_back(GetAssetBundleShortName(entry.first));
}

void UnloadAssetBundle(AssetBundle* bundle, bool unloadAllLoadedObjects)
{
    if (bundle == nullptr)
        return;
    // The ID outlives the object and is needed after the bundle may have been deleted.
    const InstanceID bundleID = bundle->GetInstanceID();
    GetAssetBundleManager().UnregisterAssetBundle(bundle);
    // The reader marks a loaded bundle. Without one there is nothing to close or unmount, so the
    // call ends after unregistering.
    if (bundle->m_ArchiveReader == nullptr)
    {
        ErrorString("Resource file has already been unloaded.");
        return;
    }
    // The folder, its kind and the reader are taken out of the bundle because the bundle is
    // destroyed before they are used for the last time.
    const core_string storageFolder = bundle->m_StorageFolder;
    const bool cacheEntry = bundle->m_StorageFolderIsCacheEntry;
    RefPtr<ArchiveStorageReader> reader = std::move(bundle->m_ArchiveReader);
    const ArchiveNodes& nodes = reader->GetNodes();
    // This is the same derivation from the first node that the loader used for mounting, so the
    // paths built here match the streams it opened.
    const core_string mountPath = GetArchiveMountPath(nodes.empty() ? core_string() : nodes[0].path);

    dynamic_array<core_string> files;
    for (const ArchiveNode& node : nodes)
    {
        if (node.flags & NodeFlagSerializedFile)
            files.push_back(AppendPathName(mountPath, node.path));
    }
    PersistentManager& manager = GetPersistentManager();
    for (const core_string& file : files)
    {
        core_set<InstanceID, kMemManager> ids;
        manager.CollectLoadedObjectsOfFile(file.c_str(), ids);
        // The bundle lives in one of its own files. It is left out in both modes and deleted
        // separately once all files are handled.
        ids.erase(bundleID);
        if (unloadAllLoadedObjects)
        {
            // The object map stays locked for the whole loop, which is why the variant of the
            // delete call that takes no lock is used.
            ObjectMapAutoLock lock;
            for (InstanceID id : ids)
            {
                if (Object* object = FindObjectInMap(id))
                    DeleteObjectUnlocked(object);
            }
        }
        else
        {
            // They stay usable, as objects no file knows any more.
            for (InstanceID id : ids)
                manager.ForgetObject(id, PersistentManager::kForgetOnly);
        }
        manager.ForgetFileObjects(file.c_str());
    }
    // Looking the bundle up by ID avoids touching the pointer if the object is already gone.
    if (Object* object = FindObjectInMap(bundleID))
        DeleteObject(object);
    // Streams are closed before the archive they read from is removed; the storage folder goes
    // last, after this function's hold on the reader is dropped.
    for (const core_string& file : files)
        manager.CloseStream(file.c_str(), true);
    GetAssetBundleFileSystem()->RemoveArchive(reader.Get());
    reader.Reset();
    ReleaseAssetBundleStorageFolder(storageFolder, cacheEntry);
}

void RegisterAssetBundlesClassCallbacks()
{
    RegisterClassCallbacks(AssetBundle::kClassID, &RegisterObjectClass<AssetBundle>, nullptr, nullptr, nullptr);
}

void UnloadAllAssetBundles()
{
    // IDs are collected first because unloading deletes objects from the very map being walked.
    // Each ID is then resolved again, in case an earlier unload removed it.
    dynamic_array<InstanceID> bundles;
    GetInstanceIDMap()->ForEach([&](InstanceID id, Object* object) {
        if (ObjectCast<AssetBundle>(object) != nullptr)
            bundles.push_back(id);
    });
    for (InstanceID id : bundles)
    {
        AssetBundle* bundle = ObjectCast<AssetBundle>(FindObjectInMap(id));
        // Bundles without a reader are passed over, so shutdown does not log the already-unloaded
        // error for them.
        if (bundle != nullptr && bundle->m_ArchiveReader != nullptr)
            UnloadAssetBundle(bundle, false);
    }
}
