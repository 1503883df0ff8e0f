/*
 * Answers where the application's bundle, data and cache folders are and keeps the mark that
 * excludes a file from backups. Each folder has a static slot that is filled at the first
 * successful lookup and then answered from memory; a failed lookup leaves the slot unknown, so the
 * next call tries again. The backup functions try an extended attribute first and turn to a set in
 * memory only when the file system reports that it has none. That set is shared by all threads and
 * is reached under its own mutex.
 */
#include "Runtime/Files/ApplicationFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Files/FileSystemTypes.h"
#include "Runtime/Files/FilesInternal.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// The mark a file carries while it is excluded from backups.
const char kBackupAttributeName[] = "user.velmo3d.ExcludeFromBackup";

// The getters return a pointer to path itself, so the text must stay in static storage. The text
// counts only while known is true.
struct FolderSlot
{
    char path[kPathBufferSize];
    bool known;
};

FolderSlot gBundle = {"", false};
FolderSlot gLibrary = {"", false};
FolderSlot gCaches = {"", false};

// Refuses an empty or overlong path before touching the slot, so a failed call leaves the old
// contents in place. The copy of length + 1 bytes takes the terminator along.
bool Store(FolderSlot& slot, const char* path)
{
    size_t length = std::strlen(path);
    if (length == 0 || length > kMaxPathLength)
        return false;
    std::memcpy(slot.path, path, length + 1);
    slot.known = true;
    return true;
}

// An empty HOME counts as unset, and the user database is asked instead. Empty when neither source
// names a folder.
core_string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return core_string(home);
    struct passwd record;
    struct passwd* result = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when the user has no entry, so result has to be tested as well.
    // pw_dir points into the local buffer and must be copied before returning.
    if (getpwuid_r(getuid(), &record, buffer, sizeof(buffer), &result) == 0 && result != nullptr && result->pw_dir != nullptr)
        return core_string(result->pw_dir);
    return core_string();
}

// mkdir -p with mode 0700 for the levels it makes.
void MakeFolders(const core_string& path)
{
    // Starting at 1 skips the leading slash of an absolute path. For "/a/b" the calls are "/a" at
    // i = 2 and "/a/b" at i = 4. Results are ignored, because levels that already exist make mkdir
    // fail too.
    for (size_t i = 1; i <= path.size(); ++i)
    {
        if (i == path.size() || path[i] == '/')
            mkdir(core_string(path, 0, i).c_str(), 0700);
    }
}

// <base>/velmo3d, the base being the XDG variable's folder when it holds an
// absolute path (a relative one is to be ignored, as the XDG base directory
// rules say), else the home's <fallback>.
const char* UserFolder(FolderSlot& slot, const char* variable, const char* fallback)
{
    if (slot.known)
        return slot.path;
    const char* base = std::getenv(variable);
    core_string folder;
    if (base != nullptr && base[0] == '/')
        folder = AppendPathName(base, "velmo3d");
    else
    {
        core_string home = HomeFolder();
        if (home.empty())
            return nullptr; // asked again next time
        // With HOME "/home/u" and fallback ".cache" this gives "/home/u/.cache/velmo3d".
        folder = AppendPathName(AppendPathName(home.c_str(), fallback).c_str(), "velmo3d");
    }
    MakeFolders(folder);
    return Store(slot, folder.c_str()) ? slot.path : nullptr;
}

// Where the file system keeps no extended attributes, the marks live here for
// the life of the process, keyed by the file's canonical path.
Mutex& RecordedMarksMutex()
{
    static Mutex mutex;
    return mutex;
}

core_set<core_string, kMemFile>& RecordedMarks()
{
    static core_set<core_string, kMemFile> marks;
    return marks;
}

// Resolves links and relative parts so that different spellings of one file share one recorded
// mark. It needs an existing file; on failure outPath is unchanged.
bool CanonicalPath(const char* path, core_string& outPath)
{
    char resolved[PATH_MAX];
    if (path == nullptr || realpath(path, resolved) == nullptr)
        return false;
    outPath = resolved;
    return true;
}

// Separates "this file system has no such attributes" from errors such as a missing file, which
// must not lead to a recorded mark. Pass errno before another call can overwrite it.
bool AttributesUnsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}
}

namespace FilesInternal
{
void ResetApplicationFolders()
{
    // Only the flags are cleared; the buffers keep their text until the next lookup overwrites it.
    gBundle.known = false;
    gLibrary.known = false;
    gCaches.known = false;
}
}

const char* VelmoGetBundlePath()
{
    if (gBundle.known)
        return gBundle.path;
    // An app bundle is the folder of its executable.
    char executable[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for the one added below.
    ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (length <= 0)
        return nullptr;
    executable[length] = '\0';
    core_string folder = DeleteLastPathNameComponent(executable);
    return Store(gBundle, folder.c_str()) ? gBundle.path : nullptr;
}

void VelmoSetBundlePath(const char* path)
{
    // Clearing the flag first means that null, empty and overlong paths all end at the default
    // folder.
    gBundle.known = false;
    if (path != nullptr && path[0] != '\0' && !Store(gBundle, path))
        FilesInternal::LogError("VelmoSetBundlePath: path of %zu characters is too long", std::strlen(path));
}

const char* VelmoGetLibraryPath()
{
    return UserFolder(gLibrary, "XDG_DATA_HOME", ".local/share");
}

const char* VelmoGetCachesPath()
{
    return UserFolder(gCaches, "XDG_CACHE_HOME", ".cache");
}

bool VelmoSetExcludeFromBackup(const char* path, bool flag)
{
    if (path == nullptr)
        return false;
    if (flag)
    {
        const char value = 1;
        // Flags of 0 let the call create or replace the attribute, so marking a file twice
        // succeeds.
        if (setxattr(path, kBackupAttributeName, &value, 1, 0) == 0)
            return true;
        if (!AttributesUnsupported(errno))
            return false;
        core_string canonical;
        if (!CanonicalPath(path, canonical))
            return false;
        Mutex::AutoLock lock(RecordedMarksMutex());
        RecordedMarks().insert(canonical);
        return true;
    }
    if (removexattr(path, kBackupAttributeName) == 0)
        return true;
    if (!AttributesUnsupported(errno))
        return false;
    core_string canonical;
    if (!CanonicalPath(path, canonical))
        return false;
    Mutex::AutoLock lock(RecordedMarksMutex());
    // erase answers the number removed, so a mark that was not recorded gives false, just as
    // removexattr fails for an absent attribute.
    return RecordedMarks().erase(canonical) != 0;
}

bool VelmoIsExcludedFromBackup(const char* path)
{
    if (path == nullptr)
        return false;
    char value = 0;
    // Only the presence of the attribute counts; the byte read is not looked at.
    if (getxattr(path, kBackupAttributeName, &value, 1) >= 0)
        return true;
    if (!AttributesUnsupported(errno))
        return false;
    core_string canonical;
    if (!CanonicalPath(path, canonical))
        return false;
    Mutex::AutoLock lock(RecordedMarksMutex());
    return RecordedMarks().count(canonical) != 0;
}
