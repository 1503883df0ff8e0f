/*
 * Joins and cuts path texts purely as characters, without asking the file system. Most helpers
 * build a new string, whereas SkipPathPrefix returns a pointer into the caller's text. Both
 * extension helpers take their dot from ExtensionDot, so they agree on what an extension is.
 */
#include "Runtime/Utilities/PathNameUtility.h"

#include <cstring>

core_string AppendPathName(std::string_view path, std::string_view name)
{
    if (path.empty())
        return core_string(name);
    if (name.empty())
        return core_string(path);
    // One of two meeting slashes is dropped: "a/" and "/b" give "a/b".
    const bool pathSlash = path.back() == '/';
    const bool nameSlash = name.front() == '/';
    core_string result(path);
    if (pathSlash && nameSlash)
        result.append(name.substr(1));
    else if (pathSlash || nameSlash)
        result.append(name);
    else
    {
        result += '/';
        result.append(name);
    }
    return result;
}

core_string AppendPathNameExtension(std::string_view path, std::string_view extension)
{
    core_string result(path);
    // The dot is added here, so the extension is passed without one; an empty extension leaves the
    // path unchanged.
    if (!extension.empty())
    {
        result += '.';
        result.append(extension);
    }
    return result;
}

namespace
{
// Position of the extension dot, or npos when there is none or a '/' follows it.
size_t ExtensionDot(std::string_view path)
{
    // In "a.b/c" the last dot belongs to a folder and does not count. A leading dot does: ".cfg"
    // has the extension "cfg".
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return std::string_view::npos;
    return dot;
}
}

core_string GetPathNameExtension(std::string_view path)
{
    const size_t dot = ExtensionDot(path);
    return dot == std::string_view::npos ? core_string() : core_string(path.substr(dot + 1));
}

core_string DeletePathNameExtension(std::string_view path)
{
    const size_t dot = ExtensionDot(path);
    return core_string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

core_string GetLastPathNameComponent(std::string_view path)
{
    // With a trailing slash nothing follows it, so "a/b/" gives "".
    const size_t slash = path.rfind('/');
    return core_string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

core_string DeleteLastPathNameComponent(std::string_view path)
{
    size_t end = path.size();
    // Trailing slashes go first, so "a/b/" gives "a" and not "a/b".
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return core_string();
    const size_t slash = path.substr(0, end).rfind('/');
    if (slash == std::string_view::npos)
        return core_string();
    end = slash;
    while (end > 0 && path[end - 1] == '/')
        --end;
    // Nothing but slashes stood before the last component, so the parent is the root.
    if (end == 0)
        return core_string("/");
    return core_string(path.substr(0, end));
}

const char* SkipPathPrefix(const char* path, const char* prefix, size_t prefixLength, bool atStartOnly)
{
    const char* result = path;
    if (prefixLength > 0)
    {
        if (atStartOnly)
        {
            if (std::strncmp(path, prefix, prefixLength) == 0)
                result = path + prefixLength;
        }
        else
        {
            const std::string_view haystack(path);
            const size_t found = haystack.find(std::string_view(prefix, prefixLength));
            if (found != std::string_view::npos)
                result = path + found + prefixLength;
        }
    }
    // Runs without a match too: "/x" with an empty prefix gives "x".
    while (*result == '/')
        ++result;
    return result;
}
