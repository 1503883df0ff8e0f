/*
 * Shared helpers of the file handlers: they split off a path's last component, format an error
 * into the log, and fold errno values into the few entry error codes. They keep no state.
 */
#include "Runtime/Files/FilesInternal.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "Runtime/Files/FileSystemTypes.h"
#include "Runtime/Logging/LogAssert.h"

namespace FilesInternal
{
const char* LastPathComponent(const char* path)
{
    if (path == nullptr)
        return nullptr;
    // A forward slash wins even when a backslash follows it: "a/b\c" gives "b\c", and "dir/" gives
    // an empty string.
    const char* slash = std::strrchr(path, '/');
    if (slash != nullptr)
        return slash + 1;
    const char* backslash = std::strrchr(path, '\\');
    if (backslash != nullptr)
        return backslash + 1;
    return path;
}

void LogError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogMessageFormatV("", __LINE__, kLogModeError, 0, format, args);
    va_end(args);
}

FileSystemError ErrorCodeFromErrno(int error)
{
    switch (error)
    {
        case 0: return kFileSystemErrorNone;
        case EPERM:
        case EACCES: return kFileSystemErrorAccessDenied;
        case ENOENT: return kFileSystemErrorNotFound;
        case EXDEV: return kFileSystemErrorNotSameDevice;
        default: return kFileSystemErrorOther;
    }
}
}
