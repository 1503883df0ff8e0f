#include "Platform/UIKit/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Base/RegularFileOpen.h"

namespace
{
// A temporary file's name is ".<name>." and this mark, then the characters
// mkstemp puts in place of "XXXXXX": a name only the writer makes, so the
// clean-up never takes a file of the user's that merely looks like a copy.
const char kTemporaryMark[] = "velmo-write-";
const size_t kTemporaryMarkLength = sizeof(kTemporaryMark) - 1;
const size_t kTemporarySuffixLength = 6;

template<class Bytes>
RegularFileRead ReadInto(const std::string& path, size_t maxBytes, Bytes& outBytes, int* outErrno)
{
    outBytes.clear();
    if (outErrno != nullptr)
        *outErrno = 0;
    const auto failed = [outErrno](RegularFileRead result, int error) {
        if (outErrno != nullptr)
            *outErrno = error;
        return result;
    };
    // The kind is asked before opening: opening a pipe for reading waits for
    // a writer, and opening a device may do something.
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return failed(errno == ENOENT ? RegularFileRead::Missing : RegularFileRead::Failed, errno);
    if (S_ISDIR(status.st_mode))
        return RegularFileRead::Directory;
    if (!S_ISREG(status.st_mode))
        return RegularFileRead::NotRegular;
    if (uint64_t(status.st_size) > maxBytes)
        return RegularFileRead::TooLarge;
    // Without blocking, and checked again on the open file: the path may have
    // been replaced in between.
    int fd = -1;
    int openError = 0;
    switch (OpenRegularFile(path.c_str(), O_RDONLY, fd, &openError))
    {
        case RegularFileOpen::Opened: break;
        case RegularFileOpen::Missing: return failed(RegularFileRead::Missing, openError);
        case RegularFileOpen::Directory: return RegularFileRead::Directory;
        case RegularFileOpen::NotRegular: return RegularFileRead::NotRegular;
        case RegularFileOpen::Failed: return failed(RegularFileRead::Failed, openError);
    }
    RegularFileRead result = RegularFileRead::Read;
    int error = 0;
    if (fstat(fd, &status) != 0)
    {
        result = RegularFileRead::Failed;
        error = errno;
    }
    else if (uint64_t(status.st_size) > maxBytes)
        result = RegularFileRead::TooLarge;
    else
    {
        // The stated size is a hint only (the file may grow while it is read):
        // reading stops one byte past the limit.
        size_t total = 0;
        outBytes.resize(size_t(status.st_size) + 1);
        for (;;)
        {
            if (total == outBytes.size())
            {
                if (total > maxBytes)
                    break;
                outBytes.resize(std::min(maxBytes + 1, total + std::max<size_t>(total / 2, 64 * 1024)));
            }
            const ssize_t count = read(fd, &outBytes[total], outBytes.size() - total);
            if (count < 0)
            {
                if (errno == EINTR)
                    continue;
                result = RegularFileRead::Failed;
                error = errno;
                break;
            }
            if (count == 0)
                break;
            total += size_t(count);
        }
        if (result == RegularFileRead::Read && total > maxBytes)
            result = RegularFileRead::TooLarge;
        outBytes.resize(total);
    }
    close(fd);
    if (result != RegularFileRead::Read)
    {
        outBytes.clear();
        outBytes.shrink_to_fit();
    }
    return failed(result, error);
}

std::string Describe(const char* step, const std::string& path, int error)
{
    return std::string(step) + " \"" + path + "\": " + std::strerror(error);
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
        {
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<name>.velmo-write-" : the start of the temporary files of path.
std::string TemporaryPrefix(const std::string& path)
{
    return "." + NameOf(path) + "." + kTemporaryMark;
}

bool IsTemporarySuffix(const std::string& name, size_t from)
{
    return name.size() == from + kTemporarySuffixLength &&
           std::all_of(name.begin() + long(from), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}
}

RegularFileRead ReadRegularFile(const std::string& path, size_t maxBytes, std::string& outBytes, int* outErrno)
{
    return ReadInto(path, maxBytes, outBytes, outErrno);
}

RegularFileRead ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& outBytes, int* outErrno)
{
    return ReadInto(path, maxBytes, outBytes, outErrno);
}

std::string DescribeRegularFileRead(RegularFileRead result, size_t maxBytes, int error)
{
    switch (result)
    {
        case RegularFileRead::Read: return "read";
        case RegularFileRead::Missing: return "no such file";
        case RegularFileRead::Directory: return "is a directory";
        case RegularFileRead::NotRegular: return "is not a regular file";
        case RegularFileRead::TooLarge: return "larger than " + std::to_string(maxBytes) + " bytes";
        case RegularFileRead::Failed: break;
    }
    return std::string("cannot be read: ") + std::strerror(error);
}

namespace
{
// A temporary file of path, made and locked: the lock tells RemoveStrayTemporaryFiles
// of another process that a writer is alive. A file removed between its
// making and its locking is made again.
int MakeLockedTemporary(const std::string& path, std::string& outTemporary)
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        outTemporary = FolderOf(path) + "/" + TemporaryPrefix(path) + std::string(kTemporarySuffixLength, 'X');
        const int fd = mkostemp(outTemporary.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (flock(fd, LOCK_EX) != 0)
        {
            const int error = errno;
            unlink(outTemporary.c_str());
            close(fd);
            errno = error;
            return -1;
        }
        struct stat opened, named;
        if (fstat(fd, &opened) == 0 && stat(outTemporary.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
            opened.st_dev == named.st_dev)
            return fd;
        close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// rename, or when keepExisting the same without replacing a file already at
// to (EEXIST then); file systems without the no-replace rename get a link.
int MoveInPlace(const std::string& from, const std::string& to, bool keepExisting)
{
    if (!keepExisting)
        return rename(from.c_str(), to.c_str());
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (link(from.c_str(), to.c_str()) != 0)
        return -1;
    unlink(from.c_str());
    return 0;
}
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, mode_t mode, std::string& outError,
                         bool keepExisting, int* outErrno)
{
    std::string temporary;
    const int fd = MakeLockedTemporary(path, temporary);
    if (fd < 0)
    {
        if (outErrno != nullptr)
            *outErrno = errno;
        outError = Describe("cannot create a temporary file beside", path, errno);
        return false;
    }
    bool ok = WriteAll(fd, static_cast<const char*>(data), size);
    int error = errno;
    const char* step = "cannot write";
    if (ok && fchmod(fd, mode) != 0)
    {
        ok = false;
        error = errno;
        step = "cannot set the mode of";
    }
    if (ok && fsync(fd) != 0)
    {
        ok = false;
        error = errno;
        step = "cannot flush";
    }
    // Moved while still open and locked: until then the temporary file is
    // known to be a live writer's.
    if (ok && MoveInPlace(temporary, path, keepExisting) != 0)
    {
        ok = false;
        error = errno;
        step = keepExisting && errno == EEXIST ? "another file took the name" : "cannot replace";
    }
    if (!ok)
        unlink(temporary.c_str());
    close(fd); // after the flush: its answer changes nothing on the disk
    if (!ok)
    {
        if (outErrno != nullptr)
            *outErrno = error;
        outError = Describe(step, path, error);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folderFd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0)
    {
        fsync(folderFd);
        close(folderFd);
    }
    if (outErrno != nullptr)
        *outErrno = 0;
    return true;
}

void RemoveStrayTemporaryFiles(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const std::string prefix = TemporaryPrefix(path);
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing))
    {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 || !IsTemporarySuffix(name, prefix.size()))
            continue;
        // A live writer holds its temporary file locked; a killed one's lock
        // went with it.
        const std::string stray = folder + "/" + name;
        const int fd = open(stray.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status;
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(stray.c_str());
        close(fd);
    }
    closedir(listing);
}

std::string TemporaryFileTarget(const std::string& name)
{
    const size_t tail = 1 + kTemporaryMarkLength + kTemporarySuffixLength; // ".velmo-write-XXXXXX"
    if (name.size() < 1 + 1 + tail || name[0] != '.')
        return std::string();
    const size_t dot = name.size() - tail;
    if (name[dot] != '.' || name.compare(dot + 1, kTemporaryMarkLength, kTemporaryMark) != 0 ||
        !IsTemporarySuffix(name, dot + 1 + kTemporaryMarkLength))
        return std::string();
    return name.substr(1, dot - 1);
}
