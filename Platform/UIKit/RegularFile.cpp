#include "Platform/UIKit/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The characters mkstemp puts in place of "XXXXXX".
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
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failed(errno == ENOENT ? RegularFileRead::Missing : RegularFileRead::Failed, errno);
    RegularFileRead result = RegularFileRead::Read;
    int error = 0;
    if (fstat(fd, &status) != 0)
    {
        result = RegularFileRead::Failed;
        error = errno;
    }
    else if (!S_ISREG(status.st_mode))
        result = S_ISDIR(status.st_mode) ? RegularFileRead::Directory : RegularFileRead::NotRegular;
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

// ".<name>." : the start of the temporary files of path.
std::string TemporaryPrefix(const std::string& path)
{
    return "." + NameOf(path) + ".";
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

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, mode_t mode, std::string& outError)
{
    const std::string folder = FolderOf(path);
    std::string temporary = folder + "/" + TemporaryPrefix(path) + std::string(kTemporarySuffixLength, 'X');
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
    {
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
    if (close(fd) != 0 && ok)
    {
        ok = false;
        error = errno;
        step = "cannot close";
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0)
    {
        ok = false;
        error = errno;
        step = "cannot replace";
    }
    if (!ok)
    {
        unlink(temporary.c_str());
        outError = Describe(step, path, error);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0)
    {
        fsync(folderFd);
        close(folderFd);
    }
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
        if (name.size() != prefix.size() + kTemporarySuffixLength || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const bool madeByMkstemp = std::all_of(name.begin() + long(prefix.size()), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
        struct stat status;
        const std::string stray = folder + "/" + name;
        if (madeByMkstemp && lstat(stray.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            unlink(stray.c_str());
    }
    closedir(listing);
}
