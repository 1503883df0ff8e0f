/*
 * Serves files on the local disk through entries, with stdio streams for contents and POSIX calls
 * for the rest. Open stores a FILE pointer in the entry; reads, writes, seeks, mapping and locking
 * work on that stream until Close clears it, while path queries such as Exists or IsDirectory need
 * no open stream. Failed opens and transfers are folded into the entry's error code, from which
 * the return value is mostly taken. Since stdio buffers writes, operations that look at the file
 * itself flush first. The iPhone variant answers folder lookups and the backup flag through
 * platform calls.
 */
#include "Runtime/Files/LocalFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/RegularFileOpen.h"
#include "Runtime/Files/ApplicationFolders.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Files/FilesInternal.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

using FilesInternal::ErrorCodeFromErrno;

// An entry belongs to one thread at a time, so its stream is used without
// stdio's per-call locking.

namespace
{
// Stays empty until SetPosixApplicationPath is called; the contents, data and managed folders are
// derived from it.
char gPosixApplicationPath[kPathBufferSize] = "";

FILE* StreamOf(FileSystemEntry& entry)
{
    return static_cast<FILE*>(entry.GetFile());
}

// Names one version of a file: device and inode, length, modification time.
void MappingIdentity(const struct stat& status, uint64_t* outIdentity)
{
    // The device goes into the upper half of the first word. Seconds and nanoseconds are joined
    // into one count, 5 s and 7 ns giving 5000000007, so two changes within one second can still
    // be told apart.
    outIdentity[0] = (uint64_t(status.st_dev) << 32) ^ uint64_t(status.st_ino);
    outIdentity[1] = uint64_t(status.st_size);
    outIdentity[2] = uint64_t(status.st_mtim.tv_sec) * 1000000000u + uint64_t(status.st_mtim.tv_nsec);
}

int FlockOperation(int operation)
{
    switch (operation)
    {
        case kFileLockShared: return LOCK_SH;
        case kFileLockExclusive: return LOCK_EX;
        case kFileUnlock: return LOCK_UN;
        // Any other value is passed on as a raw flock operation.
        default: return operation;
    }
}

// The entry code after a stream transfer: from errno when the stream's error
// indicator is set, else 0.
FileSystemError StreamErrorCode(FILE* stream, int savedErrno)
{
    // A successful call may also set errno, so the stream's indicator decides. An indicator
    // without an errno becomes EIO; passing 0 on would report the failed transfer as no error.
    return ferror_unlocked(stream) ? ErrorCodeFromErrno(savedErrno != 0 ? savedErrno : EIO) : kFileSystemErrorNone;
}

// Reads from the stream's position; the entry keeps the stream's error.
// Answers the bytes read.
size_t ReadStream(FileSystemEntry& entry, FILE* stream, uint64_t size, void* buffer, uint64_t* outRead)
{
    // Clears an error or end-of-file mark left by an earlier transfer, so that the code stored
    // below speaks of this read alone.
    clearerr_unlocked(stream);
    errno = 0;
    const size_t count = fread_unlocked(buffer, 1, size_t(size), stream);
    const int savedErrno = errno;
    if (outRead != nullptr)
        *outRead = count;
    // Reaching the end is not an error: asking for 100 bytes with 30 left gives a count of 30 and
    // kFileSystemErrorNone.
    entry.SetError(StreamErrorCode(stream, savedErrno));
    return count;
}
}

void SetPosixApplicationPath(const char* path)
{
    // The check must come before the copy, because memcpy below writes as many bytes as the path
    // has. A refused path leaves the former one in place.
    if (!CheckPathLength(path, "SetPosixApplicationPath"))
        return;
    const char* text = path ? path : "";
    std::memcpy(gPosixApplicationPath, text, std::strlen(text) + 1);
}

LocalFileSystemPosix::LocalFileSystemPosix()
{
}

LocalFileSystemPosix::~LocalFileSystemPosix()
{
}

bool LocalFileSystemPosix::Open(FileSystemEntry& entry, FilePermission mode)
{
    // The permission value is the index, so the strings must stay in the order of its values.
    static const char* const kModeStrings[] = {"rb", "wb", "r+b", "ab"};
    entry.SetHandlers(this, this);
    if (int(mode) < 0 || int(mode) > 3)
    {
        // No mode string exists for it; refuse rather than guess.
        entry.SetFile(nullptr);
        entry.SetError(kFileSystemErrorOther);
        return false;
    }
    // A pipe or a device in a file's place is refused, not waited on.
    RegularFileOpen kind = RegularFileOpen::Failed;
    int savedErrno = 0;
    FILE* stream = OpenRegularFileStream(entry.GetPath(), kModeStrings[mode], &kind, &savedErrno);
    // "r+b" does not create a file, so a missing one is made by a second try with "w+b". Only
    // Missing may lead there: "w+b" would empty a file that exists but failed to open for another
    // reason.
    if (stream == nullptr && mode == kReadWritePermission && kind == RegularFileOpen::Missing)
        stream = OpenRegularFileStream(entry.GetPath(), "w+b", &kind, &savedErrno);
    // Gives these two refusals a definite errno, whatever the open reported; both end up as
    // kFileSystemErrorOther.
    if (stream == nullptr && (kind == RegularFileOpen::Directory || kind == RegularFileOpen::NotRegular))
        savedErrno = kind == RegularFileOpen::Directory ? EISDIR : ENXIO;
    // Where an append stream stands before its first write is left to the C library; the seek
    // makes Position answer the end of the file at once.
    if (stream != nullptr && mode == kAppendPermission)
        fseeko(stream, 0, SEEK_END);
    entry.SetFile(stream);
    // EIO fills in when no errno was reported, so a null stream is never paired with
    // kFileSystemErrorNone.
    entry.SetError(stream != nullptr ? kFileSystemErrorNone : ErrorCodeFromErrno(savedErrno != 0 ? savedErrno : EIO));
    return entry.GetError() == kFileSystemErrorNone;
}

bool LocalFileSystemPosix::ReadAt(FileSystemEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* outRead)
{
    FILE* stream = StreamOf(entry);
    if (stream == nullptr)
        return false;
    // Set before the seek, so that a failed seek reports zero bytes too.
    if (outRead != nullptr)
        *outRead = 0;
    if (fseeko(stream, off_t(position), SEEK_SET) != 0)
    {
        entry.SetError(ErrorCodeFromErrno(errno));
        return false;
    }
    ReadStream(entry, stream, size, buffer, outRead);
    // A short or empty read at the end of the file still answers true here, unlike in Read, so
    // callers that need all the bytes must compare the count.
    return entry.GetError() == kFileSystemErrorNone;
}

bool LocalFileSystemPosix::Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t* outRead)
{
    FILE* stream = StreamOf(entry);
    if (stream == nullptr)
        return false;
    const size_t count = ReadStream(entry, stream, size, buffer, outRead);
    // Zero bytes count as failure, which lets a loop run until Read answers false. A request for
    // zero bytes therefore answers false as well.
    return entry.GetError() == kFileSystemErrorNone && count > 0;
}

bool LocalFileSystemPosix::WriteAt(FileSystemEntry& entry, uint64_t position, uint64_t size, const void* data, uint64_t* outWritten)
{
    FILE* stream = StreamOf(entry);
    if (stream == nullptr)
        return false;
    // On a stream opened for update, C requires a positioning call between a read and a following
    // write; this seek provides it, while a direct Write leaves that to the caller. On an append
    // stream the data lands at the end whatever the position.
    if (fseeko(stream, off_t(position), SEEK_SET) != 0)
    {
        if (outWritten != nullptr)
            *outWritten = 0;
        entry.SetError(ErrorCodeFromErrno(errno));
        return false;
    }
    return Write(entry, size, data, outWritten);
}

bool LocalFileSystemPosix::Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t* outWritten)
{
    FILE* stream = StreamOf(entry);
    if (stream == nullptr)
        return false;
    clearerr_unlocked(stream);
    errno = 0;
    size_t count = fwrite_unlocked(data, 1, size_t(size), stream);
    int savedErrno = errno;
    if (outWritten != nullptr)
        *outWritten = count;
    // No error here means that stdio took the bytes. They may still sit in its buffer, so a full
    // disk may show only at a later flush or in Close.
    entry.SetError(StreamErrorCode(stream, savedErrno));
    return entry.GetError() == kFileSystemErrorNone;
}

bool LocalFileSystemPosix::Close(FileSystemEntry& entry)
{
    FILE* stream = StreamOf(entry);
    // An entry without a stream counts as closed, so a second Close answers true.
    if (stream == nullptr)
        return true;
    entry.SetError(kFileSystemErrorNone);
    // fclose ends the stream even when it reports a failure, so the entry gives up the pointer
    // first and can't close it again. The failure matters, because the last buffered writes go out
    // in that call.
    entry.SetFile(nullptr);
    if (std::fclose(stream) != 0)
        entry.SetError(ErrorCodeFromErrno(errno));
    return entry.GetError() == kFileSystemErrorNone;
}

bool LocalFileSystemPosix::Seek(FileSystemEntry& entry, int64_t offset, FileOrigin origin)
{
    FILE* stream = StreamOf(entry);
    if (stream == nullptr)
        return false;
    int whence = SEEK_SET;
    if (origin == kFileOriginCurrent)
        whence = SEEK_CUR;
    else if (origin == kFileOriginEnd)
        whence = SEEK_END;
    // Seeking past the end succeeds, and the file grows only when something is written there.
    // Unlike a transfer, a failed seek leaves the entry's error code as it was.
    return fseeko(stream, off_t(offset), whence) == 0;
}

uint64_t LocalFileSystemPosix::Position(FileSystemEntry& entry)
{
    FILE* stream = StreamOf(entry);
    if (stream == nullptr)
        return 0;
    off_t position = ftello(stream);
    return position < 0 ? 0 : uint64_t(position);
}

bool LocalFileSystemPosix::SetLength(FileSystemEntry& entry, uint64_t size)
{
    // Buffered writes landing after the truncation would lengthen the file again.
    if (FILE* stream = StreamOf(entry))
        std::fflush(stream);
    // Works by path, so the entry need not be open. A larger size extends the file with zero
    // bytes.
    return truncate(entry.GetPath(), off_t(size)) == 0;
}

uint64_t LocalFileSystemPosix::Size(FileSystemEntry& entry)
{
    // stat would miss bytes still in the stream's buffer. An answer of 0 stands for a missing file
    // as well as an empty one.
    if (FILE* stream = StreamOf(entry))
        std::fflush(stream);
    struct stat status;
    if (stat(entry.GetPath(), &status) != 0)
        return 0;
    return uint64_t(status.st_size);
}

// Maps a read-only view of a byte range of an open regular file; a filled outMapping goes back
// through Unmap, and on false it is untouched. The range check compares size with what is left
// after position, since adding the two could wrap: in a 100-byte file, position 90 leaves room for
// 10 bytes.
bool LocalFileSystemPosix::Map(FileSystemEntry& entry, uint64_t position, uint64_t size, FileMapping& outMapping)
{
    FILE* stream = StreamOf(entry);
    if (stream == nullptr || size == 0)
        return false;
    // Bytes still in the stream's buffer would be missing from the view.
    std::fflush(stream);
    const int fd = fileno(stream);
    struct stat status;
    // Pages past the end fault on access, so the range must lie inside.
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || position > uint64_t(status.st_size) ||
        size > uint64_t(status.st_size) - position)
        return false;
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    // mmap needs a page-aligned offset, so the view starts lower and grows by the difference. With
    // 4096-byte pages, position 5000 and size 100 give start 4096 and length 1004, and the data
    // lies 904 bytes past the base.
    const uint64_t start = position - position % page;
    const uint64_t length = size + (position - start);
    // Keeps the casts to size_t and off_t in the mmap call from changing the values.
    if (length > uint64_t(SIZE_MAX) || start > uint64_t(INT64_MAX))
        return false;
    void* base = mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, fd, off_t(start));
    if (base == MAP_FAILED)
        return false;
    // base and baseSize describe the whole mapped range, which munmap needs; data and size
    // describe the range that was asked for.
    outMapping.base = base;
    outMapping.baseSize = length;
    outMapping.data = static_cast<const uint8_t*>(base) + (position - start);
    outMapping.size = size;
    outMapping.owner = this;
    // The status was read before mapping, so a change of length or time made in between shows as
    // an outdated mapping instead of passing unnoticed.
    MappingIdentity(status, outMapping.identity);
    return true;
}

bool LocalFileSystemPosix::IsMappingCurrent(FileSystemEntry& entry, const FileMapping& mapping)
{
    FILE* stream = StreamOf(entry);
    if (stream == nullptr || mapping.owner != this)
        return false;
    // Sends this entry's own pending writes to the file first, so that they count as a change too.
    std::fflush(stream);
    struct stat status;
    if (fstat(fileno(stream), &status) != 0)
        return false;
    uint64_t identity[3];
    MappingIdentity(status, identity);
    return std::memcmp(identity, mapping.identity, sizeof(identity)) == 0;
}

void LocalFileSystemPosix::Unmap(FileMapping& mapping)
{
    if (mapping.base != nullptr)
        munmap(mapping.base, size_t(mapping.baseSize));
    // The old pointers dangle once the range is unmapped, so the record is reset as a whole.
    mapping = FileMapping();
}

// HOME comes first, then the user database. The result is kept once found, so a later change of
// HOME is not seen here; an empty result is looked up again on the next call.
const core_string& LocalFileSystemPosix::GetHomeFolder()
{
    if (m_HomeFolder.empty())
    {
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] != '\0')
            m_HomeFolder = home;
        else
        {
            struct passwd record;
            struct passwd* result = nullptr;
            char buffer[4096];
            // getpwuid_r also returns 0 when the user has no record, hence the test of result. The
            // directory text lies in the local buffer and must be copied before the block ends.
            if (getpwuid_r(getuid(), &record, buffer, sizeof(buffer), &result) == 0 && result != nullptr && result->pw_dir != nullptr)
                m_HomeFolder = result->pw_dir;
        }
    }
    return m_HomeFolder;
}

core_string LocalFileSystemPosix::ToAbsolute(const char* path)
{
    if (IsAbsolute(path))
        return core_string(path);
    if (path != nullptr && path[0] == '~')
    {
        // Only the tilde is replaced: with a home of "/home/u", "~/a" becomes "/home/u/a".
        core_string result(GetHomeFolder());
        result.append(path + 1);
        return result;
    }
    // Before the file system is created there is no current directory to ask for, so the path is
    // joined to an empty one.
    core_string current = IsFileSystemCreated() ? GetFileSystem().GetCurrentDirectory() : core_string();
    return AppendPathName(current.c_str(), path);
}

bool LocalFileSystemPosix::IsAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

void LocalFileSystemPosix::BindEntry(FileSystemEntry& entry)
{
    entry.SetHandlers(this, this);
}

bool LocalFileSystemPosix::GetParentDirectory(const char* path, core_string& outParent)
{
    // Backslashes become slashes and trailing slashes go before the cut, so "a\b/" gives "a". "/a"
    // gives an empty parent and true; a name without any slash gives false and leaves outParent
    // alone.
    core_string copy(path ? path : "");
    for (char& c : copy)
    {
        if (c == '\\')
            c = '/';
    }
    while (!copy.empty() && copy.back() == '/')
        copy.pop_back();
    size_t slash = copy.rfind('/');
    if (slash == core_string::npos)
        return false;
    outParent.assign(copy, 0, slash);
    return true;
}

const char* LocalFileSystemPosix::GetLastPathComponent(const char* path)
{
    return FilesInternal::LastPathComponent(path);
}

bool LocalFileSystemPosix::IsDirectory(FileSystemEntry& entry)
{
    struct stat status;
    // stat follows links, so a link to a directory counts as a directory; IsSymLink uses lstat to
    // see the link itself. Delete needs both answers.
    return stat(entry.GetPath(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool LocalFileSystemPosix::IsSymLink(FileSystemEntry& entry)
{
    struct stat status;
    return lstat(entry.GetPath(), &status) == 0 && S_ISLNK(status.st_mode);
}

DateTime LocalFileSystemPosix::LastModified(FileSystemEntry& entry)
{
    struct stat status;
    if (stat(entry.GetPath(), &status) != 0)
        return DateTime();
    return DateTime::FromSeconds(int64_t(status.st_mtime));
}

bool LocalFileSystemPosix::IsInUse(FileSystemEntry& entry)
{
    const char* path = entry.GetPath();
    if (::DirectoryExists(path))
    {
        // A directory is in use as soon as one listed member is; an empty one is not.
        FilePathSet members;
        ListDirectory(path, 0, members);
        for (const core_string& member : members)
        {
            if (IsFileInUse(member.c_str()))
                return true;
        }
        return false;
    }
    if (!::FileExists(path))
        return false;
    // Open replaces the stream and error an entry holds, so the probe works on a copy and leaves
    // the caller's entry alone.
    FileSystemEntry probe(entry);
    probe.SetHandlers(this, this);
    if (!Open(probe, kReadPermission))
        return true; // a file that cannot be opened counts as in use
    int descriptor = fileno(StreamOf(probe));
    // The exclusive lock is refused while another open of the file holds a shared or exclusive
    // flock. These locks are advisory: a process that has the file open without locking it goes
    // undetected.
    bool refused = flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    flock(descriptor, LOCK_UN | LOCK_NB);
    Close(probe);
    return refused;
}

bool LocalFileSystemPosix::CreateFile(FileSystemEntry& entry)
{
    // "w" also succeeds on an existing file and cuts it to zero length.
    FILE* stream = OpenRegularFileStream(entry.GetPath(), "w");
    if (stream == nullptr)
        return false;
    std::fclose(stream);
    return true;
}

bool LocalFileSystemPosix::CreateDirectory(FileSystemEntry& entry)
{
    // Makes one level only, and fails when the path already exists.
    return mkdir(entry.GetPath(), 0755) == 0;
}

bool LocalFileSystemPosix::Delete(FileSystemEntry& entry, bool recursive)
{
    if (IsDirectory(entry))
    {
        // A link to a directory is unlinked like a file. Walking it would delete the contents of
        // the directory it points to, and rmdir does not take links.
        bool isLink = IsSymLink(entry);
        if (recursive && !isLink)
        {
            FileEntryInfoArray records;
            // The results of the member deletes are not collected: rmdir takes only an empty
            // directory, so anything left behind makes the final answer false.
            Enumerate(entry, records, false, nullptr, 0);
            for (const FileEntryInfo& record : records)
            {
                FileSystemEntry member(record.path);
                member.Delete(true);
            }
        }
        if (!isLink)
            return rmdir(entry.GetPath()) == 0;
    }
    return unlink(entry.GetPath()) == 0;
}

bool LocalFileSystemPosix::ResolveLink(FileSystemEntry& entry, FileSystemEntry& outTarget)
{
    if (!IsSymLink(entry))
    {
        outTarget.Set(entry.GetPath());
        return true;
    }
    char target[1024];
    ssize_t length = readlink(entry.GetPath(), target, sizeof(target));
    // readlink neither terminates the text nor reports a cut, so a result of 1024 bytes is refused
    // as possibly cut. The test also leaves room for the terminator.
    if (length < 0 || size_t(length) >= sizeof(target))
        return false;
    target[length] = '\0';
    // Follows one step only: the target is passed on as stored in the link, so it may be relative
    // or a link itself.
    outTarget.Set(target);
    return true;
}

bool LocalFileSystemPosix::Lock(FileSystemEntry& entry, int operation)
{
    // Unlocking also closes the entry, the counterpart of the open that locking may have done.
    if (operation == kFileUnlock)
    {
        FILE* stream = StreamOf(entry);
        if (stream != nullptr && flock(fileno(stream), LOCK_UN) == 0)
            return Close(entry);
        return false;
    }
    // Opening read-write creates a missing file and keeps an existing one's contents, so a lock
    // can be taken on a path that does not exist yet.
    if (StreamOf(entry) == nullptr && !Open(entry, kReadWritePermission))
        return false;
    // LOCK_NB makes a lock held elsewhere answer false at once instead of waiting. A refusal
    // closes the entry, even one that was open before the call.
    if (flock(fileno(StreamOf(entry)), FlockOperation(operation) | LOCK_NB) == 0)
        return true;
    Close(entry);
    return false;
}

bool LocalFileSystemPosix::Copy(FileSystemEntry& from, FileSystemEntry& to)
{
    FileAccessor source;
    FileAccessor destination;
    // The source must be opened first: when that fails, the destination is neither created nor
    // emptied.
    if (!source.Open(from.GetPath(), kReadPermission) || !destination.Open(to.GetPath(), kWritePermission))
        return false;
    return CopyAccessorContents(source, destination);
}

bool LocalFileSystemPosix::Move(FileSystemEntry& from, FileSystemEntry& to)
{
    // rename knows neither '~' nor the file system's current directory, so both paths are made
    // absolute first.
    core_string fromPath = ToAbsolute(from.GetPath());
    core_string toPath = ToAbsolute(to.GetPath());
    int result = rename(fromPath.c_str(), toPath.c_str());
    // The error is kept on the source entry only. A rename across devices gives
    // kFileSystemErrorNotSameDevice, which tells a caller that copying is needed instead.
    from.SetError(result == 0 ? kFileSystemErrorNone : ErrorCodeFromErrno(errno));
    return from.GetError() == kFileSystemErrorNone;
}

// Appends to outRecords without clearing it, each directory before its own members. False means
// that a directory could not be opened or a path did not fit; the records gathered until then stay
// in the array.
bool LocalFileSystemPosix::Enumerate(FileSystemEntry& directory, FileEntryInfoArray& outRecords, bool recursive,
                                     void* userData, uint32_t filterFlags)
{
    DIR* dir = opendir(directory.GetPath());
    if (dir == nullptr)
        return false;
    core_string prefix(directory.GetPath());
    if (prefix.empty() || prefix.back() != '/')
        prefix.push_back('/');
    bool complete = true;
    while (struct dirent* member = readdir(dir))
    {
        const char* name = member->d_name;
        // These name the directory itself and its parent; following them would never end and would
        // lead a recursive delete upwards.
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        core_string path = prefix + name;
        // A cut path would name another file (and a recursive delete walks
        // these records), so a member whose path does not fit is left out.
        if (!CheckPathLength(path.c_str(), "Enumerate"))
        {
            complete = false;
            continue;
        }
        FileEntryInfo record;
        std::memcpy(record.path, path.c_str(), path.size() + 1);
        struct stat status;
        // A member whose status can't be read, such as a dangling link, is still recorded, as no
        // directory and with a default date.
        bool haveStatus = stat(record.path, &status) == 0;
        record.isDirectory = haveStatus && S_ISDIR(status.st_mode);
        record.isSymLink = haveStatus && S_ISLNK(status.st_mode);
        record.isHidden = name[0] == '.';
        record.modificationDate = haveStatus ? DateTime::FromSeconds(int64_t(status.st_mtime)) : DateTime();
        // A directory filtered out here is not entered either, so its members are missing from the
        // records too.
        if (IsFilteredOut(record, filterFlags))
            continue;
        outRecords.push_back(record);
        if (record.isDirectory && recursive)
        {
            FileSystemEntry child;
            child.SetPathUnbound(record.path);
            BindEntry(child);
            // A failure below ends the whole walk, whereas a path too long at this level only
            // skips that member.
            if (!Enumerate(child, outRecords, recursive, userData, filterFlags))
            {
                closedir(dir);
                return false;
            }
        }
    }
    closedir(dir);
    return complete;
}

bool LocalFileSystemPosix::Exists(FileSystemEntry& entry)
{
    // access follows links, so a link whose target is gone counts as not existing.
    return access(entry.GetPath(), F_OK) == 0;
}

core_string LocalFileSystemPosix::GetApplicationPath()
{
    return core_string(gPosixApplicationPath);
}

core_string LocalFileSystemPosix::GetApplicationContentsPath()
{
    // An application path of "/opt/app/run" puts the contents in "/opt/app", the data in
    // "/opt/app/Data" and the managed folder in "/opt/app/Data/Managed".
    return DeleteLastPathNameComponent(GetApplicationPath().c_str());
}

core_string LocalFileSystemPosix::GetManagedFolder()
{
    return AppendPathName(GetDataFolder().c_str(), "Managed");
}

core_string LocalFileSystemPosix::GetDataFolder()
{
    return AppendPathName(GetApplicationContentsPath().c_str(), "Data");
}

core_string LocalFileSystemPosix::GetCachesFolder()
{
    // Empty when HOME is not set; returning at once avoids making a "Caches" folder relative to
    // the working directory.
    core_string appData = GetUserAppDataFolder();
    if (appData.empty())
        return appData;
    core_string caches = AppendPathName(appData.c_str(), "Caches");
    ::CreateDirectory(caches.c_str());
    return caches;
}

core_string LocalFileSystemPosix::GetUserAppDataFolder()
{
    return GetUserConfigFolder();
}

core_string LocalFileSystemPosix::GetUserConfigFolder()
{
    // Reads HOME on each call and has no fallback to the user database, unlike GetHomeFolder.
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return core_string();
    core_string folder = AppendPathName(home, ".config/velmo3d");
    if (!::DirectoryExists(folder.c_str()))
    {
        PrintfConsole("Creating user config folder: %s\n", folder.c_str());
        // A fresh home may lack ".config" itself; without it the folder could
        // never be made.
        core_string parent = AppendPathName(home, ".config");
        // mkdir makes one level at a time, so the parent comes first; if it exists, the call fails
        // and changes nothing. Mode 0700 limits both folders to the user.
        mkdir(parent.c_str(), 0700);
        mkdir(folder.c_str(), 0700);
    }
    // The path is answered even when the folder could not be made.
    return folder;
}

bool LocalFileSystemiPhone::SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values)
{
    // Only the backup bits are acted on; a mask without them answers true with nothing done. With
    // them, a zero in values lifts the exclusion again.
    if ((mask & kFileFlagsBackupMask) == 0)
        return true;
    return VelmoSetExcludeFromBackup(entry.GetPath(), (values & kFileFlagsBackupMask) != 0);
}

core_string LocalFileSystemiPhone::GetApplicationPath()
{
    const char* bundle = VelmoGetBundlePath();
    return core_string(bundle ? bundle : "");
}

core_string LocalFileSystemiPhone::GetApplicationContentsPath()
{
    // The bundle folder itself holds the contents, so no path component is removed here.
    return GetApplicationPath();
}

core_string LocalFileSystemiPhone::GetCachesFolder()
{
    const char* caches = VelmoGetCachesPath();
    // A null from the platform call becomes an empty string, since a string can't be built from
    // null.
    return core_string(caches ? caches : "");
}
