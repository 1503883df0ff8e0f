#pragma once
// Turns an opened bundle archive into a registered AssetBundle: opens the
// archive and checks its CRC-32, then on the main thread mounts it under
// "archive:/<mount folder>", opens its serialized files, checks them against
// the running build, finds or makes the bundle object and registers it.
// Every failure becomes a result code (the first one wins) with its message,
// logged as an error except a cancel.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Loading/PreloadManager.h"

class ArchiveStorageReader;
class AssetBundle;

enum AssetBundleLoadResult : int32_t
{
    kAssetBundleLoadNone = 0,
    kAssetBundleLoadCancelled = 1,
    kAssetBundleLoadInvalidCRC = 2,
    kAssetBundleLoadCacheFailed = 3,
    kAssetBundleLoadNotValid = 4,
    kAssetBundleLoadNoSerializedData = 5,
    kAssetBundleLoadIncompatible = 6,
    kAssetBundleLoadAlreadyLoaded = 7,
    kAssetBundleLoadReadFailed = 8,
    kAssetBundleLoadDecompressFailed = 9,
};

class AssetBundleLoadFromAsyncOperation : public PreloadManagerOperation
{
public:
    // Starts with two references (the base's and one more); the owner
    // releases both.
    AssetBundleLoadFromAsyncOperation(const char* displayName, MemoryLabel label = kMemResource);
    ~AssetBundleLoadFromAsyncOperation() override;

    // The first non-zero code wins; text replaces the table message.
    void SetResult(int32_t code, const char* text = nullptr);
    int32_t GetResult() const { return m_Result.load(std::memory_order_acquire); }
    // The error text, "" without one (any thread).
    core_string GetErrorText();

    // 0 on success; fills the archive reader.
    int OpenArchive(const char* path);
    bool VerifyCRC();

    void Perform() override {}
    void IntegrateMainThread() override;

    InstanceID GetResultBundle() const { return m_ResultBundle.load(std::memory_order_acquire); }
    void SetExpectedCRC(uint32_t crc) { m_ExpectedCRC = crc; }
    void SetCompatibilityChecks(bool enabled) { m_CompatibilityChecks = enabled; }
    bool IsStorageFolderInCache() const { return m_StorageFolderIsCache; }

protected:
    bool CreateBundleObject(const char* firstPath);
    void DestroyReader();

    core_string m_StorageFolder;
    bool m_StorageFolderIsCache = false;
    RefPtr<ArchiveStorageReader> m_ArchiveReader;
    std::atomic<InstanceID> m_ResultBundle{0};
    uint32_t m_ExpectedCRC = 0;
    std::atomic<int32_t> m_Result{0};
    core_string m_ErrorText;
    Mutex m_Mutex;
    core_string m_DisplayName;
    bool m_CompatibilityChecks = true;
};

// The mount folder of an archive whose first node has this path:
// "CustomAssetBundle..." and "CAB..." whole with a '/', "BuildPlayer..." its
// short name with a '/', anything else (and any unsafe path) "".
core_string GetArchiveMountFolder(const core_string& firstNodePath);
// "archive:/" followed by the mount folder.
core_string GetArchiveMountPath(const core_string& firstNodePath);
// A node path that stays inside the folder it is joined to: relative, no
// ".." or "." component, no empty component, no '\\'.
bool IsSafeArchiveNodePath(const core_string& path);
// A type-tree-less file must match the build's class and script hashes.
bool CheckTypeCompatibility(const char* path, const core_string& displayName, core_string& outMessage);
// Releases a bundle's storage folder: a cache entry is unlocked, any other
// folder is deleted with its contents.
void ReleaseAssetBundleStorageFolder(const core_string& folder, bool isCacheEntry);

// Releases both references of an operation (ReleaseAsyncOperation twice).
void ReleaseAssetBundleLoad(AssetBundleLoadFromAsyncOperation* operation);
