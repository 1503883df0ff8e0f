#include "Runtime/Files/FilesInternal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Runtime/Files/FileSystemTypes.h"
#include "Runtime/Logging/LogAssert.h"

namespace FilesInternal
{
core_string AppendPathName(const char* a, const char* b)
{
    size_t la = a ? std::strlen(a) : 0;
    size_t lb = b ? std::strlen(b) : 0;
    if (la == 0)
        return core_string(b ? b : "");
    if (lb == 0)
        return core_string(a);
    core_string result(a);
    bool aSlash = a[la - 1] == '/';
    bool bSlash = b[0] == '/';
    if (aSlash && bSlash)
        result.append(b + 1);
    else if (aSlash || bSlash)
        result.append(b);
    else
    {
        result.push_back('/');
        result.append(b);
    }
    return result;
}

core_string AppendPathNameExtension(const char* path, const char* extension)
{
    core_string result(path ? path : "");
    if (extension != nullptr && extension[0] != '\0')
    {
        result.push_back('.');
        result.append(extension);
    }
    return result;
}

core_string DeleteLastPathNameComponent(const char* path)
{
    if (path == nullptr)
        return core_string();
    size_t end = std::strlen(path);
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return core_string();
    size_t slash = end;
    while (slash > 0 && path[slash - 1] != '/')
        --slash;
    if (slash == 0)
        return core_string();
    // slash - 1 is the separator; drop it with every '/' before it.
    size_t keep = slash - 1;
    while (keep > 0 && path[keep - 1] == '/')
        --keep;
    if (keep == 0)
        return core_string("/");
    return core_string(path, keep);
}

const char* LastPathComponent(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    if (slash != nullptr)
        return slash + 1;
    const char* backslash = std::strrchr(path, '\\');
    if (backslash != nullptr)
        return backslash + 1;
    return path;
}

char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualsIgnoreCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        if (ToLowerAscii(*a) != ToLowerAscii(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

bool EndsWithIgnoreCase(const char* text, const char* suffix)
{
    size_t lt = std::strlen(text);
    size_t ls = std::strlen(suffix);
    return lt >= ls && EqualsIgnoreCase(text + lt - ls, suffix);
}

void PrintConsole(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

void LogError(const char* format, ...)
{
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    ErrorString(buffer);
}

int32_t ErrorCodeFromErrno(int error)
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
