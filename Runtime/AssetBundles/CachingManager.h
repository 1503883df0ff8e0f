#pragma once
// The download cache: one folder per cached download below
// <library>/VelmoCache/Shared, each with an entry index "__info" and the
// archive "__data"; downloads are written into Temp/<unique> first, guarded
// by an exclusively locked "__lock", and moved into place when complete.
//
// A Cache keeps a table of its entries ordered by last use (oldest first),
// the bytes they use, a space limit and the set of entries in use (locked),
// which eviction never touches. Its table is rebuilt from the folder by the
// "ReadCacheIndex" thread; entries unused for 150 days are deleted then.
// Every change of the table, the locked set and the used bytes happens under
// the cache's mutex.
#include <atomic>
#include <cstdint>
#include <set>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Hash128.h"

struct CacheEntry
{
    core_string path;
    int64_t size = 0;
    int32_t version = 0;
    int64_t lastUse = 0;
};

struct CacheEntryOlder
{
    bool operator()(const CacheEntry& a, const CacheEntry& b) const { return a.lastUse < b.lastUse; }
};

class Cache
{
public:
    enum : int64_t
    {
        kUnlimitedSpace = 9223372036854775807LL,
        kDefaultExpiration = 2147483647LL,
    };
    enum : int32_t
    {
        kExpirationDelay = 12960000, // 150 days in seconds
    };

    Cache();
    // Stops the index thread first.
    ~Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // The cache's folder joined with the name (the folder itself for an empty
    // name); created when asked, "" when that fails.
    core_string GetCachePath(const char* name, bool create);
    // SHA-1 hex of the address's last path component (cut at its first '?')
    // followed by the hash's hex digits when the hash is not all zeros.
    static core_string GetEntryName(const char* url, const Hash128& hash);

    void LockEntry(const char* path);
    void UnlockEntry(const char* path);
    bool IsEntryLocked(const char* path);

    // Adds a folder as an entry, or deletes it when its index says it expired.
    // A folder already entered is entered anew: its bytes count once.
    void AddEntry(const char* folder, int32_t size);
    // Drops a deleted folder's entry and its bytes.
    void RemoveEntry(const char* folder);
    void TouchEntry(const char* folder, int64_t time);
    // Evicts unlocked entries, oldest first, until needed bytes are free.
    bool FreeSpace(uint64_t needed);
    // Writes "__info" of the cache folder (when it exists).
    void WriteIndex(bool renewExpiration);
    // Reads the cache's expiration and, with startThread, rebuilds the table
    // on the "ReadCacheIndex" thread.
    void ReadCacheIndex(const char* name, bool startThread);
    // Blocks until the index thread has finished (tests, start-up waits).
    void WaitForIndex();
    // Stops the index thread where it is and joins it.
    void StopIndexThread();

    const core_string& GetName() const { return m_Name; }
    int64_t GetExpiration();
    int64_t GetUsedBytes();
    int64_t GetSpaceLimit();
    void SetSpaceLimit(int64_t limit);
    size_t GetEntryCount();
    bool HasEntry(const char* path);

private:
    static void* IndexThreadMain(void* self);
    void RebuildIndex();
    void WriteIndexUnlocked(bool renewExpiration);
    void RemoveEntryUnlocked(const char* folder);

    core_string m_Name;
    int64_t m_Expiration = kDefaultExpiration;
    int64_t m_UsedBytes = 0;
    int64_t m_SpaceLimit = kUnlimitedSpace;
    Thread m_IndexThread;
    Mutex m_Mutex;
    std::atomic<bool> m_IndexComplete{false};
    std::multiset<CacheEntry, CacheEntryOlder, stl_allocator<CacheEntry, kMemFile>> m_Entries;
    core_set<core_string, kMemFile> m_LockedEntries;
};

class CachingManager
{
public:
    CachingManager();
    ~CachingManager();
    CachingManager(const CachingManager&) = delete;
    CachingManager& operator=(const CachingManager&) = delete;

    // Clean-up, the shared cache ("Shared", no space limit), removal of
    // abandoned temporary folders.
    void Initialize();
    void Cleanup();
    // Replaces the current cache.
    Cache& CreateCache(const char* name, int64_t spaceLimit);
    Cache* GetCurrentCache() const { return m_CurrentCache.Get(); }
    void UnlockEntry(const char* path);
    bool GetCompression() const { return m_Compression; }
    void SetCompression(bool compression) { m_Compression = compression; }

private:
    int32_t m_Enabled = 0;
    UniqueLabelledPtr<Cache> m_CurrentCache;
    bool m_Ready = false;
    bool m_Compression = true;
};

// Made and initialised at start-up (CreateCachingManager), so that no download
// thread can be the first user; the first call makes it when start-up did not.
// A manager still there when the process ends (start-up stopped early, an
// exit before the shutdown) has its index thread stopped and joined then.
CachingManager& GetCachingManager();
void CreateCachingManager();
CachingManager* GetCachingManagerPtr();
void DestroyCachingManager();

// <library>/VelmoCache, or the folder set for tests and tools; "" when unknown.
core_string GetCachingRootPath();
// Overrides the caching root (tests, benchmarks); null or "" returns to the default.
void SetCachingRootPath(const char* path);
// The root joined with the relative path; created with its parents when asked.
core_string GetCachingFolder(const char* relativePath, bool create);
// A new folder below <root>/Temp, or "" (logged).
core_string GetCachingTempFolder();
// Deletes temporary folders that no running writer holds locked.
void CleanupCachingTemp();
// Entry index of a folder: -1, the time, the count and the names; answers the
// bytes written, 0 on failure.
size_t WriteEntryInfo(const char* folder, const dynamic_array<core_string>& names, int64_t time);
bool ReadEntryInfo(const char* folder, int64_t* outLastUse, dynamic_array<core_string>* outNames = nullptr);
bool MoveCacheFolder(const char* source, const char* destination);
// Seconds since 1970.
int64_t GetCacheClock();
// SHA-1 of the bytes as 40 lower-case hex digits.
core_string ComputeSHA1Hex(const void* data, size_t size);
