/*
 * Keeps downloaded bundles in folders on disk, within a space limit, and remembers when each was
 * last used. The free functions compose and create the folders and read and write their small
 * index files. Cache holds the table of entries: its index thread fills it from the folder, and
 * FreeSpace evicts from the oldest end. CachingManager owns one Cache at a time and starts its
 * thread through CreateCache. Locks nest in one direction: the manager's creation, then the
 * cache's mutex, then StateMutex for the root path.
 */
#include "Runtime/AssetBundles/CachingManager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <openssl/evp.h>

#include "Runtime/Files/ApplicationFolders.h"
#include "Runtime/Files/ApplicationPaths.h"
#include "Runtime/Files/File.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileSystemEntry.h"
#include "Runtime/Files/FileSystemTypes.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
const char* const kInfoFile = "__info";
const char* const kLockFile = "__lock";

Mutex& FolderCreationMutex()
{
    static Mutex mutex;
    return mutex;
}

// Guards the creation of the manager and the root override.
Mutex& StateMutex()
{
    static Mutex mutex;
    return mutex;
}

// The manager is made and destroyed under this, not under StateMutex: the
// cache's index thread takes StateMutex (for the root path) while it holds
// the cache's own lock, which the making takes too.
Mutex& ManagerCreationMutex()
{
    static Mutex mutex;
    return mutex;
}

// Set only after Initialize has finished and cleared before the delete, because GetCachingManager
// and GetCachingManagerPtr read it without a lock.
std::atomic<CachingManager*> s_CachingManager{nullptr};

// Made with the first manager, so destroyed at the process's end before the
// statics the index thread uses: a manager nobody destroyed (start-up stopped
// early and exited) gets its index thread stopped and joined here instead of
// left running through the exit. Its memory goes with the process.
struct IndexThreadJoinAtExit
{
    ~IndexThreadJoinAtExit()
    {
        if (CachingManager* manager = s_CachingManager.load())
        {
            if (Cache* cache = manager->GetCurrentCache())
                cache->StopIndexThread();
        }
    }
};

// Empty: the library folder's cache.
char s_RootOverride[kPathBufferSize] = "";

// Written beside the target and renamed into place, so that no reader (nor a
// later start after a crash) ever sees a partly written index.
bool WriteFlaggedText(const core_string& path, const core_string& text)
{
    const core_string temporary = path + ".tmp";
    File file;
    if (!file.Open(temporary.c_str(), kWritePermission))
        return false;
    SetFileFlags(temporary.c_str(), 10, 10);
    const bool written = file.Write(text.data(), text.size());
    file.Close();
    if (!written)
    {
        DeleteFileOrDirectory(temporary.c_str());
        return false;
    }
    // The old index goes only once the new text is completely written and closed, so a failed
    // write leaves it as it was.
    if (FileExists(path.c_str()))
        DeleteFileOrDirectory(path.c_str());
    FileSystemEntry from(temporary.c_str());
    FileSystemEntry to(path.c_str());
    return MoveFileOrDirectory(from, to, 0);
}

uint64_t FolderSize(const char* folder)
{
    FileEntryInfoArray records;
    GetFileSystem().Enumerate(folder, records, true, 0);
    uint64_t total = 0;
    for (const FileEntryInfo& record : records)
    {
        if (!record.isDirectory)
            total += GetFileLength(record.path);
    }
    return total;
}
}

int64_t GetCacheClock()
{
    return static_cast<int64_t>(std::time(nullptr));
}

core_string ComputeSHA1Hex(const void* data, size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_sha1(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    core_string text;
    for (unsigned int i = 0; i < length; ++i)
    {
        // High half first: the byte 0xa3 splits into 10 and 3 and gives "a3".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

// --- Folders

core_string GetCachingRootPath()
{
    {
        Mutex::AutoLock lock(StateMutex());
        if (s_RootOverride[0] != '\0')
            return core_string(s_RootOverride);
    }
    const char* library = VelmoGetLibraryPath();
    if (library == nullptr || library[0] == '\0')
        return core_string();
    return AppendPathName(library, "VelmoCache");
}

void SetCachingRootPath(const char* path)
{
    Mutex::AutoLock lock(StateMutex());
    std::snprintf(s_RootOverride, sizeof(s_RootOverride), "%s", path != nullptr ? path : "");
}

// Without create the path is only composed and need not exist. With create, the folder is looked
// for once without the lock and again under it, because another thread may have made it in
// between.
core_string GetCachingFolder(const char* relativePath, bool create)
{
    const core_string root = GetCachingRootPath();
    if ((relativePath == nullptr || relativePath[0] == '\0') && !create)
        return root;
    const core_string path = AppendPathName(root, relativePath != nullptr ? relativePath : "");
    if (create && !DirectoryExists(path.c_str()))
    {
        Mutex::AutoLock lock(FolderCreationMutex());
        if (!DirectoryExists(path.c_str()) && !CreateDirectoryRecursive(path.c_str()))
            return core_string();
    }
    return path;
}

core_string GetCachingTempFolder()
{
    const core_string temp = GetCachingFolder("Temp", true);
    if (temp.empty())
    {
        ErrorString("Failed to get Caching Temp directory!");
        return core_string();
    }
    return CreateUniqueTempDirectory((temp + "/").c_str(), 100);
}

void CleanupCachingTemp()
{
    const core_string temp = GetCachingFolder("Temp", false);
    if (temp.empty() || !DirectoryExists(temp.c_str()))
        return;
    FilePathSet members;
    ListDirectory(temp.c_str(), 0, members);
    for (const core_string& member : members)
    {
        const core_string lockPath = AppendPathName(member, kLockFile);
        // A missing lock file, or one that nobody holds, marks the folder as abandoned, for
        // example by a writer whose process ended.
        if (!FileExists(lockPath.c_str()) || !IsFileInUse(lockPath.c_str()))
            DeleteFileOrDirectory(member.c_str());
    }
}

size_t WriteEntryInfo(const char* folder, const dynamic_array<core_string>& names, int64_t time)
{
    // The names "a" and "b" at time 1000 give "-1\n1000\n2\na\nb\n", and the answer is 14.
    // ReadEntryInfo accepts an index only when its first line is negative.
    core_string text = FormatString("%d\n%d\n%d\n", -1, static_cast<int32_t>(time), static_cast<int>(names.size()));
    for (const core_string& name : names)
    {
        text += name;
        text += '\n';
    }
    return WriteFlaggedText(AppendPathName(folder, kInfoFile), text) ? text.size() : 0;
}

// Fills the outputs as it goes, so a file that ends after the time still sets outLastUse although
// the answer is false. Without a usable second line outLastUse keeps the caller's value.
bool ReadEntryInfo(const char* folder, int64_t* outLastUse, dynamic_array<core_string>* outNames)
{
    core_string text;
    if (!ReadTextFile(text, AppendPathName(folder, kInfoFile).c_str()))
        return false;
    const dynamic_array<core_string> lines = SplitString(std::string_view(text), '\n');
    if (lines.empty() || StringToInt(lines[0].c_str()) >= 0)
        return false;
    if (lines.size() < 2)
        return false;
    if (outLastUse != nullptr)
        *outLastUse = StringToInt(lines[1].c_str());
    if (lines.size() < 3)
        return false;
    if (outNames != nullptr)
    {
        const int count = StringToInt(lines[2].c_str());
        outNames->clear();
        for (int i = 0; i < count && size_t(3 + i) < lines.size(); ++i)
            outNames->push_back(lines[3 + i]);
    }
    return true;
}

bool MoveCacheFolder(const char* source, const char* destination)
{
    FileSystemEntry to(destination);
    if (to.Exists())
    {
        ErrorStringFormat("Unable to move cache folder '%s' to '%s': destination exists", source, destination);
        return false;
    }
    FileSystemEntry from(source);
    if (!MoveFileOrDirectory(from, to, 0))
    {
        ErrorStringFormat("Unable to move cache folder '%s' to '%s': error code - %d", source, destination, errno);
        return false;
    }
    SetFileFlags(destination, 1, 0);
    return true;
}

// --- Cache

Cache::Cache()
{
    m_IndexThread.SetName("ReadCacheIndex");
}

// The join has to happen in the body: members are destroyed after it, the table and the mutex
// before the thread object, and a running rebuild uses both.
Cache::~Cache()
{
    StopIndexThread();
}

// m_IndexComplete doubles as the stop signal: RebuildIndex looks at it before each member, so the
// join waits for the folder in hand and the final index write, not for the whole list.
void Cache::StopIndexThread()
{
    m_IndexComplete.store(true);
    m_IndexThread.WaitForExit(true);
}

core_string Cache::GetCachePath(const char* name, bool create)
{
    const core_string relative = (name == nullptr || name[0] == '\0') ? m_Name : AppendPathName(m_Name, name);
    return GetCachingFolder(relative.c_str(), create);
}

// For "files/pack.bundle?v=2" the last component is "pack.bundle?v=2" and the cut leaves
// "pack.bundle"; the digits of a valid hash follow without a separator before the SHA-1 is taken.
core_string Cache::GetEntryName(const char* url, const Hash128& hash)
{
    core_string text = GetLastPathNameComponent(url != nullptr ? url : "");
    const size_t query = text.find('?');
    if (query != core_string::npos)
        text.resize(query);
    if (hash.IsValid())
        text += Hash128ToString(hash);
    return ComputeSHA1Hex(text.data(), text.size());
}

// The set holds paths, not counts, so one unlock ends any number of locks on a path. The string
// must equal the entry's path exactly, since FreeSpace looks it up by that.
void Cache::LockEntry(const char* path)
{
    Mutex::AutoLock lock(m_Mutex);
    m_LockedEntries.insert(core_string(path));
}

void Cache::UnlockEntry(const char* path)
{
    Mutex::AutoLock lock(m_Mutex);
    m_LockedEntries.erase(core_string(path));
}

bool Cache::IsEntryLocked(const char* path)
{
    Mutex::AutoLock lock(m_Mutex);
    return m_LockedEntries.count(core_string(path)) != 0;
}

void Cache::AddEntry(const char* folder, int32_t size)
{
    // Stays 0 when the index can't be read. Such a folder does not count as expired, but it sorts
    // before the dated ones, so FreeSpace tries it first.
    int64_t lastUse = 0;
    ReadEntryInfo(folder, &lastUse);
    if (lastUse > 0 && lastUse < GetCacheClock() - kExpirationDelay)
    {
        DeleteFileOrDirectory(folder);
        return;
    }
    CacheEntry entry;
    entry.path = folder;
    entry.size = size;
    entry.lastUse = lastUse;
    const core_string name = GetLastPathNameComponent(folder);
    // A folder "pack@12" has version 12, one without '@' version 0. The last '@' counts, so the
    // name may contain others.
    const size_t at = name.rfind('@');
    entry.version = at != core_string::npos ? StringToInt(name.substr(at + 1).c_str()) : 0;
    Mutex::AutoLock lock(m_Mutex);
    // Removal and insertion share one hold of the lock, so no reader sees the bytes missing or
    // doubled: an entry of 40 entered again with 55 moves its share from 40 to 55.
    RemoveEntryUnlocked(folder);
    m_UsedBytes += size;
    // upper_bound puts the entry behind those with the same last use, so equal times are evicted
    // in the order they were entered.
    m_Entries.insert(m_Entries.upper_bound(entry), entry);
}

void Cache::RemoveEntry(const char* folder)
{
    Mutex::AutoLock lock(m_Mutex);
    RemoveEntryUnlocked(folder);
}

void Cache::RemoveEntryUnlocked(const char* folder)
{
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
    {
        if (it->path == folder)
        {
            m_UsedBytes -= it->size;
            m_Entries.erase(it);
            return;
        }
    }
}

void Cache::TouchEntry(const char* folder, int64_t time)
{
    Mutex::AutoLock lock(m_Mutex);
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
    {
        if (it->path == folder)
        {
            // The multiset is ordered by lastUse, and a change in place would break that order, so
            // the entry is copied out, erased and inserted again.
            CacheEntry entry = *it;
            m_Entries.erase(it);
            entry.lastUse = time;
            m_Entries.insert(m_Entries.upper_bound(entry), entry);
            return;
        }
    }
}

bool Cache::FreeSpace(uint64_t needed)
{
    Mutex::AutoLock lock(m_Mutex);
    // The sign is tested before the cast, because a limit set below the used bytes gives a
    // negative difference: limit 100 with 120 used is -20, which as an unsigned number would pass
    // for plenty of room.
    auto enough = [&]() { return m_SpaceLimit - m_UsedBytes >= 0 && uint64_t(m_SpaceLimit - m_UsedBytes) >= needed; };
    if (enough())
        return true;
    // With a limit of 100, 90 used and 30 needed, evicting an entry of 25 leaves 35 free and ends
    // the loop. When the goal is not reached the answer is false, but what was evicted is gone.
    for (auto it = m_Entries.begin(); it != m_Entries.end() && !enough();)
    {
        const char* path = it->path.c_str();
        // The deletion stands last, so it runs only after the other tests have passed; if it
        // fails, the entry and its bytes stay in the table.
        const bool evictable = DirectoryExists(path) && m_LockedEntries.count(it->path) == 0 && !IsFileInUse(path) &&
                               DeleteFileOrDirectory(path);
        if (!evictable)
        {
            ++it;
            continue;
        }
        m_UsedBytes -= it->size;
        it = m_Entries.erase(it);
    }
    return enough();
}

void Cache::WriteIndex(bool renewExpiration)
{
    Mutex::AutoLock lock(m_Mutex);
    WriteIndexUnlocked(renewExpiration);
}

// The caller holds m_Mutex, as RebuildIndex does. The table is ordered by last use, so its first
// entry supplies the oldest time.
void Cache::WriteIndexUnlocked(bool renewExpiration)
{
    const core_string folder = GetCachePath("", false);
    if (!DirectoryExists(folder.c_str()))
        return;
    if (renewExpiration)
        m_Expiration = GetCacheClock() + kExpirationDelay;
    const unsigned long long oldest = m_Entries.empty() ? 0ull : static_cast<unsigned long long>(m_Entries.begin()->lastUse);
    const core_string text = FormatString("%llu\n%d\n%llu\n", static_cast<unsigned long long>(m_Expiration), 1, oldest);
    WriteFlaggedText(AppendPathName(folder, kInfoFile), text);
}

void Cache::ReadCacheIndex(const char* name, bool startThread)
{
    // The former thread must be gone before m_Name changes, because it reads the name without a
    // lock.
    m_IndexComplete.store(true);
    m_IndexThread.WaitForExit(true);
    m_Name = name != nullptr ? name : "";
    m_Expiration = GetCacheClock() + kExpirationDelay;
    core_string text;
    if (ReadTextFile(text, AppendPathName(GetCachePath("", false), kInfoFile).c_str()))
    {
        const dynamic_array<core_string> lines = SplitString(std::string_view(text), '\n');
        if (!lines.empty())
            m_Expiration = StringToInt(lines[0].c_str());
    }
    if (!startThread)
    {
        m_IndexComplete.store(true);
        return;
    }
    // Has to come before Run: with the flag still true, the new thread would leave its loop at the
    // first member.
    m_IndexComplete.store(false);
    {
        Mutex::AutoLock lock(m_Mutex);
        m_UsedBytes = 0;
        m_Entries.clear();
    }
    m_IndexThread.Run(&Cache::IndexThreadMain, this);
}

void* Cache::IndexThreadMain(void* self)
{
    static_cast<Cache*>(self)->RebuildIndex();
    return nullptr;
}

// Sizes are added up without the mutex and AddEntry takes it for each folder, so other threads can
// use the cache during a long rebuild. Plain files in the folder, such as its own index, do not
// become entries.
void Cache::RebuildIndex()
{
    const core_string folder = GetCachePath("", false);
    FilePathSet members;
    if (DirectoryExists(folder.c_str()))
        ListDirectory(folder.c_str(), 0, members);
    for (const core_string& member : members)
    {
        if (m_IndexComplete.load() || m_IndexThread.IsQuitSignaled())
            break;
        if (DirectoryExists(member.c_str()))
            AddEntry(member.c_str(), static_cast<int32_t>(FolderSize(member.c_str())));
    }
    Mutex::AutoLock lock(m_Mutex);
    WriteIndexUnlocked(false);
    m_IndexComplete.store(true);
}

void Cache::WaitForIndex()
{
    m_IndexThread.WaitForExit(false);
}

int64_t Cache::GetExpiration()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Expiration;
}

int64_t Cache::GetUsedBytes()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_UsedBytes;
}

int64_t Cache::GetSpaceLimit()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_SpaceLimit;
}

// Evicts nothing by itself; a lower limit takes effect at the next FreeSpace.
void Cache::SetSpaceLimit(int64_t limit)
{
    Mutex::AutoLock lock(m_Mutex);
    m_SpaceLimit = limit;
}

size_t Cache::GetEntryCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Entries.size();
}

bool Cache::HasEntry(const char* path)
{
    Mutex::AutoLock lock(m_Mutex);
    for (const CacheEntry& entry : m_Entries)
    {
        if (entry.path == path)
            return true;
    }
    return false;
}

// --- CachingManager

CachingManager::CachingManager() = default;

CachingManager::~CachingManager()
{
    Cleanup();
}

void CachingManager::Initialize()
{
    Cleanup();
    m_Enabled = 0;
    m_Enabled = 1;
    CreateCache(GetSharedCacheFolderName(), Cache::kUnlimitedSpace);
    CleanupCachingTemp();
    m_Ready = true;
}

void CachingManager::Cleanup()
{
    m_CurrentCache.Reset();
}

Cache& CachingManager::CreateCache(const char* name, int64_t spaceLimit)
{
    // The old cache goes first, which joins its index thread before the new cache starts one.
    // References to the old cache end here.
    m_CurrentCache.Reset();
    m_CurrentCache = MakeUniqueLabelled<Cache>(kMemFile);
    Cache& cache = *m_CurrentCache;
    // The name decides the folder the index write looks at.
    cache.ReadCacheIndex(name, false);
    // The first ReadCacheIndex has set the name and loaded the expiration. The renewed value is
    // written now, so that the second call reads it back instead of the old one.
    if (DirectoryExists(cache.GetCachePath("", false).c_str()))
        cache.WriteIndex(true);
    cache.SetSpaceLimit(spaceLimit);
    cache.ReadCacheIndex(name, true);
    return cache;
}

void CachingManager::UnlockEntry(const char* path)
{
    if (m_CurrentCache)
        m_CurrentCache->UnlockEntry(path);
}

void CreateCachingManager()
{
    Mutex::AutoLock lock(ManagerCreationMutex());
    // Looked at again under the lock, since two threads may both have found null in
    // GetCachingManager.
    if (s_CachingManager.load() != nullptr)
        return;
    // The index thread's locks are made first, so they outlive the join.
    StateMutex();
    FolderCreationMutex();
    static IndexThreadJoinAtExit joinAtExit;
    CachingManager* manager = VELMO_NEW(CachingManager, kMemFile)();
    manager->Initialize();
    s_CachingManager.store(manager);
}

CachingManager& GetCachingManager()
{
    if (s_CachingManager.load() == nullptr)
        CreateCachingManager();
    return *s_CachingManager.load();
}

CachingManager* GetCachingManagerPtr()
{
    return s_CachingManager.load();
}

void DestroyCachingManager()
{
    // (Its cache joins the index thread, which may wait for StateMutex.)
    Mutex::AutoLock lock(ManagerCreationMutex());
    // The pointer is cleared before the delete, so GetCachingManagerPtr answers null from then on,
    // and the join at exit finds nothing left to do.
    if (CachingManager* manager = s_CachingManager.exchange(nullptr))
        VELMO_DELETE(manager, kMemFile);
}
