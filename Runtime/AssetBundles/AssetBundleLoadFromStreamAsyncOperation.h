#pragma once
// A bundle load whose archive arrives piece by piece (a download): the
// archive converter writes it as "__data" into a temporary folder of the
// download cache (or, when it cannot be cached, into a folder of the memory
// file system), the finished folder becomes a cache entry, and the written
// archive is opened like any bundle archive.
#include "Runtime/Archive/ArchiveStorageConverter.h"
#include "Runtime/AssetBundles/AssetBundleLoadFromAsyncOperation.h"
#include "Runtime/Files/File.h"

class AssetBundleLoadFromStreamAsyncOperation : public AssetBundleLoadFromAsyncOperation, public IArchiveStorageConverterListener
{
public:
    explicit AssetBundleLoadFromStreamAsyncOperation(const char* displayName, MemoryLabel label = kMemResource);
    ~AssetBundleLoadFromStreamAsyncOperation() override;

    // Set before the first data; "" (the default) does not cache.
    void SetCacheEntryName(const char* name) { m_CacheEntryName = name != nullptr ? name : ""; }
    void SetThreadedConversion(bool threaded) { m_ThreadedConversion = threaded; }

    // False once the operation has a result and takes no more data.
    bool FeedData(const void* data, size_t size);
    // True when the archive was written, committed and opened.
    bool FinishStream();
    uint64_t GetExpectedSize() const;

    float GetProgress() const override;
    void SetPriority(int priority) override;

    bool OnHeaderRead(ArchiveStorageConverter& converter, ArchiveStorageReader& source) override;
    bool OnDirectoryRead(ArchiveStorageConverter& converter, ArchiveStorageReader& source) override;

private:
    bool PrepareCacheTarget(ArchiveStorageConverter& converter);
    bool PrepareMemoryTarget(ArchiveStorageConverter& converter);
    bool FinalizeConversion();
    bool CommitCacheEntry();
    void CloseLockFile(bool deleteIt);

    UniqueLabelledPtr<ArchiveStorageConverter> m_Converter;
    File m_LockFile;
    core_string m_CacheEntryName;
    bool m_ThreadedConversion = false;
};
