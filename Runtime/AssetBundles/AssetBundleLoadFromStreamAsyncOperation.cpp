/*
 * Writes an archive that arrives in pieces into a storage folder, then opens it from there.
 * FeedData creates the converter and pushes bytes into it; the converter calls back into
 * OnHeaderRead, which picks the folder and opens the output, and OnDirectoryRead, which checks the
 * node paths. FinishStream ends the conversion, compares the CRC, commits a cached folder and
 * opens the written file. These steps share m_StorageFolder, the folder in use at the moment, and
 * m_CacheEntryName, which is empty when the data goes to memory.
 */
#include "Runtime/AssetBundles/AssetBundleLoadFromStreamAsyncOperation.h"

#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Files/ApplicationFolders.h"
#include "Runtime/Files/ApplicationPaths.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// 128 * 1024, passed to OpenOutput whether or not the output is compressed.
const uint32_t kCacheChunkSize = 131072;
}

AssetBundleLoadFromStreamAsyncOperation::AssetBundleLoadFromStreamAsyncOperation(const char* displayName, MemoryLabel label)
    : AssetBundleLoadFromAsyncOperation(displayName, label)
{
}

AssetBundleLoadFromStreamAsyncOperation::~AssetBundleLoadFromStreamAsyncOperation()
{
    // The converter holds this object as its listener, so it must go before the lock file and the
    // members its callbacks use.
    m_Converter.Reset();
    CloseLockFile(false);
}

// Does nothing when the lock file is not open, so the destructor may call it again after
// CommitCacheEntry has already closed it.
void AssetBundleLoadFromStreamAsyncOperation::CloseLockFile(bool deleteIt)
{
    if (!m_LockFile.IsOpen())
        return;
    // Copied while the file is open, because the delete has to come after the close.
    const core_string path = m_LockFile.GetPath();
    m_LockFile.Lock(kFileUnlock);
    m_LockFile.Close();
    if (deleteIt)
        DeleteFileOrDirectory(path.c_str());
}

bool AssetBundleLoadFromStreamAsyncOperation::FeedData(const void* data, size_t size)
{
    // A set reader means FinishStream has already opened the archive, so later data is refused
    // just as after a failure.
    if (GetResult() != 0 || m_ArchiveReader != nullptr)
        return false;
    if (m_Converter == nullptr)
    {
        m_Converter = MakeUniqueLabelled<ArchiveStorageConverter>(kMemFile, this, m_ThreadedConversion);
        m_Converter->SetThreadPriority(GetPriority());
    }
    // Null or empty data is accepted and still creates the converter. A negative return is the
    // failure; if a callback has already set a more exact code, that one stays, as the first code
    // wins.
    if (data != nullptr && size != 0 && m_Converter->AddInput(data, size) < 0)
    {
        SetResult(kAssetBundleLoadDecompressFailed);
        return false;
    }
    return true;
}

bool AssetBundleLoadFromStreamAsyncOperation::FinishStream()
{
    // Lets the stream be finished once: a success leaves the reader set and a failure leaves a
    // result code, so a second call returns false.
    if (GetResult() != 0 || m_ArchiveReader != nullptr)
        return false;
    if (!FinalizeConversion())
    {
        // Fallback for failures that set no code of their own, such as finishing before data was
        // ever fed. A CRC or cache error set deeper down is kept.
        SetResult(kAssetBundleLoadDecompressFailed);
        return false;
    }
    return true;
}

uint64_t AssetBundleLoadFromStreamAsyncOperation::GetExpectedSize() const
{
    // Also 0 once FinalizeConversion has dropped the converter.
    return m_Converter != nullptr ? m_Converter->GetSourceSize() : 0;
}

float AssetBundleLoadFromStreamAsyncOperation::GetProgress() const
{
    return m_Converter != nullptr ? m_Converter->GetProgress() : 0.0f;
}

void AssetBundleLoadFromStreamAsyncOperation::SetPriority(int priority)
{
    // Before the first data there is no converter; FeedData then hands it the priority stored
    // here.
    AssetBundleLoadFromAsyncOperation::SetPriority(priority);
    if (m_Converter != nullptr)
        m_Converter->SetThreadPriority(priority);
}

bool AssetBundleLoadFromStreamAsyncOperation::OnHeaderRead(ArchiveStorageConverter& converter, ArchiveStorageReader&)
{
    // A refusal by the cache is not an error: the load moves on to the memory file system, and
    // only when both refuse does it fail.
    if (!PrepareCacheTarget(converter) && !PrepareMemoryTarget(converter))
    {
        SetResult(kAssetBundleLoadCacheFailed);
        return false;
    }
    SetFileFlags(m_StorageFolder.c_str(), 3, 3);
    const core_string lockPath = AppendPathName(m_StorageFolder, "__lock");
    if (!m_LockFile.Open(lockPath.c_str(), kWritePermission))
    {
        SetResult(kAssetBundleLoadCacheFailed);
        return false;
    }
    m_LockFile.Lock(kFileLockExclusive);
    const bool compress = GetCachingManager().GetCompression();
    const core_string dataPath = AppendPathName(m_StorageFolder, "__data");
    if (!converter.OpenOutput(dataPath.c_str(), compress ? kCompressionLz4 : kCompressionNone, kCacheChunkSize))
    {
        SetResult(kAssetBundleLoadDecompressFailed);
        return false;
    }
    return true;
}

bool AssetBundleLoadFromStreamAsyncOperation::PrepareCacheTarget(ArchiveStorageConverter& converter)
{
    // Each false return here comes before m_StorageFolder is touched, so PrepareMemoryTarget
    // starts from a clean state.
    if (m_CacheEntryName.empty())
        return false;
    Cache* cache = GetCachingManager().GetCurrentCache();
    if (cache == nullptr)
        return false;
    const core_string entryFolder = AppendPathName(cache->GetCachePath("", false), m_CacheEntryName);
    // An entry a loaded bundle reads from (locked) is not deleted under it.
    if (DirectoryExists(entryFolder.c_str()) && (cache->IsEntryLocked(entryFolder.c_str()) || !DeleteFileOrDirectory(entryFolder.c_str())))
    {
        WarningStringFormat("Couldn't remove existing cached file '%s'.", entryFolder.c_str());
        return false;
    }
    const uint64_t needed = converter.GetRequiredOutputSize();
    // Clamped because usage can exceed the limit: with limit 1000 and used 1200 the difference is
    // -200, which would turn into a huge unsigned number below and pass as free space. With used
    // 700 and 400 needed, 300 is too little and FreeSpace is asked to make room.
    const int64_t free = std::max<int64_t>(0, cache->GetSpaceLimit() - cache->GetUsedBytes());
    if (uint64_t(free) < needed && !cache->FreeSpace(needed))
    {
        WarningString("Not enough space in cache to write file.");
        return false;
    }
    const core_string temp = GetCachingTempFolder();
    if (temp.empty() || !DirectoryExists(temp.c_str()))
    {
        WarningStringFormat("Couldn't create temporary cache directory '%s'!", temp.c_str());
        return false;
    }
    m_StorageFolder = temp;
    m_StorageFolderIsCache = true;
    return true;
}

bool AssetBundleLoadFromStreamAsyncOperation::PrepareMemoryTarget(ArchiveStorageConverter& converter)
{
    // Tells CommitCacheEntry later that there is no entry to move into the cache.
    m_CacheEntryName.clear();
    GetFileSystem().AcquireMemoryFileSystem();
    const ArchiveNodes* nodes = converter.GetSourceNodes();
    // The folder name comes from the downloaded directory only when it names
    // a plain relative path.
    core_string name = "VelmoAssetBundle";
    if (nodes != nullptr && !nodes->empty() && IsSafeArchiveNodePath((*nodes)[0].path))
        name = (*nodes)[0].path;
    const core_string folder = CreateUniqueTempDirectory(AppendPathName("mem:/", name).c_str(), 100);
    if (folder.empty())
        return false;
    m_StorageFolder = folder;
    m_StorageFolderIsCache = false;
    return true;
}

// Rejects the whole archive if one node path could leave its folder, for example "../x", or if no
// node is flagged as a serialized file. An empty directory fails the second test.
bool AssetBundleLoadFromStreamAsyncOperation::OnDirectoryRead(ArchiveStorageConverter&, ArchiveStorageReader& source)
{
    bool hasSerializedFile = false;
    for (const ArchiveNode& node : source.GetNodes())
    {
        if (!IsSafeArchiveNodePath(node.path))
        {
            SetResult(kAssetBundleLoadNotValid);
            return false;
        }
        hasSerializedFile |= (node.flags & NodeFlagSerializedFile) != 0;
    }
    if (!hasSerializedFile)
    {
        SetResult(kAssetBundleLoadNotValid);
        return false;
    }
    return true;
}

bool AssetBundleLoadFromStreamAsyncOperation::FinalizeConversion()
{
    if (m_Converter == nullptr)
        return false;
    uint32_t crc = 0;
    const bool converted = m_Converter->Finish(&crc);
    // Dropped before the commit, which measures the written file and moves its folder.
    m_Converter.Reset();
    if (!converted)
        return false;
    // A crc of 0 skips the comparison and leaves the expected value set. After a match it is
    // cleared, so it no longer asks for a check when the archive is opened.
    if (m_ExpectedCRC != 0 && crc != 0)
    {
        if (crc != m_ExpectedCRC)
        {
            SetResult(kAssetBundleLoadInvalidCRC,
                      FormatString("CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle '%s'", m_ExpectedCRC, crc,
                                   m_DisplayName.c_str()).c_str());
            return false;
        }
        m_ExpectedCRC = 0;
    }
    if (!CommitCacheEntry())
        return false;
    // The path is built only now because the commit may have changed m_StorageFolder from the
    // temporary folder to the cache entry.
    return OpenArchive(AppendPathName(m_StorageFolder, "__data").c_str()) == 0;
}

bool AssetBundleLoadFromStreamAsyncOperation::CommitCacheEntry()
{
    if (m_CacheEntryName.empty())
    {
        CloseLockFile(true);
        return true;
    }
    // Written while the lock file is still held, so the folder is complete before it is released.
    // A size of 0 means the write failed.
    const size_t infoSize = WriteEntryInfo(m_StorageFolder.c_str(), {core_string("__data")}, GetCacheClock());
    if (infoSize == 0)
    {
        SetResult(kAssetBundleLoadCacheFailed,
                  FormatString("Couldn't write cache header file when caching AssetBundle '%s'.", m_DisplayName.c_str()).c_str());
        return false;
    }
    const uint64_t dataSize = GetFileLength(AppendPathName(m_StorageFolder, "__data").c_str());
    // Removed before the move so that "__lock" does not end up inside the cache entry and no open
    // handle remains in the folder.
    CloseLockFile(true);
    Cache& cache = *GetCachingManager().GetCurrentCache();
    const core_string cacheFolder = cache.GetCachePath("", true);
    if (cacheFolder.empty())
    {
        SetResult(kAssetBundleLoadCacheFailed, FormatString("Couldn't create cache folder '%s' when caching AssetBundle '%s'.",
                                                            m_StorageFolder.c_str(), m_DisplayName.c_str()).c_str());
        return false;
    }
    const core_string entryFolder = AppendPathName(cacheFolder, m_CacheEntryName);
    if (!MoveCacheFolder(m_StorageFolder.c_str(), entryFolder.c_str()))
    {
        SetResult(kAssetBundleLoadCacheFailed,
                  FormatString("Couldn't move cache data '%s' into place '%s' when caching AssetBundle '%s'.", m_StorageFolder.c_str(),
                               entryFolder.c_str(), m_DisplayName.c_str()).c_str());
        return false;
    }
    VelmoSetExcludeFromBackup(AppendPathName(entryFolder, "__data").c_str(), true);
    // Locked before it is added, so the entry is not listed unlocked while this load uses it.
    // ReleaseAssetBundleStorageFolder undoes the lock.
    cache.LockEntry(entryFolder.c_str());
    cache.AddEntry(entryFolder.c_str(), static_cast<int32_t>(infoSize + dataSize));
    m_StorageFolder = entryFolder;
    m_StorageFolderIsCache = true;
    return true;
}
