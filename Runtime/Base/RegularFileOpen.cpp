/*
 * Opens a path without blocking, looks at the open descriptor and hands it out only for a regular
 * file. The stream form turns an fopen mode into open(2) flags, goes through the descriptor form
 * and wraps the result; the check form opens for reading and closes again. Once a descriptor
 * exists, each refusal closes it before returning, so a caller owns one only on Opened.
 */
#include "Runtime/Base/RegularFileOpen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The open(2) flags of an fopen mode; -1 for a mode fopen does not know.
int FlagsOfMode(const char* mode)
{
    if (mode == nullptr)
        return -1;
    int flags;
    switch (mode[0])
    {
        case 'r': flags = O_RDONLY; break;
        case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
        case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
        default: return -1;
    }
    // Other letters, such as b, are skipped. For "w+b" the write-only access becomes O_RDWR while
    // O_CREAT and O_TRUNC stay.
    for (const char* c = mode + 1; *c != '\0'; ++c)
        if (*c == '+')
            flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    return flags;
}
}

RegularFileOpen OpenRegularFile(const char* path, int flags, int& outFd, int* outErrno)
{
    outFd = -1;
    if (outErrno != nullptr)
        *outErrno = 0;
    // Stores the error number and picks the result from it: ENOENT gives Missing, EISDIR (a folder
    // opened for writing) gives Directory, anything else, such as EACCES, gives Failed.
    const auto failed = [outErrno](int error) {
        if (outErrno != nullptr)
            *outErrno = error;
        if (error == ENOENT)
            return RegularFileOpen::Missing;
        return error == EISDIR ? RegularFileOpen::Directory : RegularFileOpen::Failed;
    };
    if (path == nullptr)
        return failed(ENOENT);
    // Truncated only once known to be a regular file: on a device it may act.
    const bool truncate = (flags & O_TRUNC) != 0;
    int fd;
    // O_NONBLOCK keeps a pipe without a writer from holding up the open, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. An open interrupted by a signal is tried again.
    do
        fd = open(path, (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        // A pipe opened for writing without a reader answers ENXIO at once;
        // it is still a pipe, not a failure of the disk.
        const int error = errno;
        struct stat status;
        // There is no descriptor to ask here, so the path is looked at instead. If that look fails
        // too, the ENXIO saved above is reported as Failed.
        if (error == ENXIO && stat(path, &status) == 0 && !S_ISREG(status.st_mode))
            return S_ISDIR(status.st_mode) ? RegularFileOpen::Directory : RegularFileOpen::NotRegular;
        return failed(error);
    }
    struct stat status;
    if (fstat(fd, &status) != 0)
    {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        close(fd);
        return failed(error);
    }
    if (!S_ISREG(status.st_mode))
    {
        // A folder opens for reading without an error, so it is caught here; outErrno stays 0 for
        // these refusals.
        close(fd);
        return S_ISDIR(status.st_mode) ? RegularFileOpen::Directory : RegularFileOpen::NotRegular;
    }
    // Reads and writes block again, as the callers expect of a file.
    const int statusFlags = fcntl(fd, F_GETFL);
    // F_SETFL replaces the status flags, so the current ones are read first and only O_NONBLOCK is
    // dropped; O_APPEND survives. Truncation comes last, after everything else that can fail.
    if (statusFlags < 0 || fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0 || (truncate && ftruncate(fd, 0) != 0))
    {
        const int error = errno;
        close(fd);
        return failed(error);
    }
    outFd = fd;
    return RegularFileOpen::Opened;
}

FILE* OpenRegularFileStream(const char* path, const char* mode, RegularFileOpen* outResult, int* outErrno)
{
    const int flags = FlagsOfMode(mode);
    RegularFileOpen result = RegularFileOpen::Failed;
    // Stays EINVAL only when the mode is unknown; otherwise OpenRegularFile overwrites it.
    int error = EINVAL;
    int fd = -1;
    FILE* stream = nullptr;
    if (flags >= 0)
    {
        result = OpenRegularFile(path, flags, fd, &error);
        if (result == RegularFileOpen::Opened)
        {
            // fdopen does not truncate for "w"; OpenRegularFile has done that already. On success
            // the stream owns the descriptor, on failure it is still ours to close.
            stream = fdopen(fd, mode);
            if (stream == nullptr)
            {
                error = errno;
                close(fd);
                result = RegularFileOpen::Failed;
            }
        }
    }
    if (outResult != nullptr)
        *outResult = result;
    if (outErrno != nullptr)
        *outErrno = error;
    // Callers read errno as after fopen.
    if (stream == nullptr)
        errno = result == RegularFileOpen::Failed || result == RegularFileOpen::Missing ? error
                : result == RegularFileOpen::Directory                                  ? EISDIR
                                                                                        : ENXIO;
    return stream;
}

RegularFileOpen CheckRegularFile(const char* path, int* outErrno)
{
    int fd = -1;
    // O_RDONLY alone neither creates nor empties the file.
    const RegularFileOpen result = OpenRegularFile(path, O_RDONLY, fd, outErrno);
    if (fd >= 0)
        close(fd);
    return result;
}

std::string DescribeRegularFileOpen(RegularFileOpen result, int error)
{
    switch (result)
    {
        case RegularFileOpen::Opened: return std::string();
        case RegularFileOpen::Missing: return "no such file";
        case RegularFileOpen::Directory: return "is a directory";
        case RegularFileOpen::NotRegular: return "is not a regular file (a pipe, socket or device)";
        case RegularFileOpen::Failed: break;
    }
    // Only Failed gets here, so error matters for that result alone.
    return std::string("cannot be opened: ") + std::strerror(error);
}
