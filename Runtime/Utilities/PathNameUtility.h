#pragma once
// Path helpers. Paths use '/' as separator; only the helpers that say so also
// accept '\\'. Results are new strings.
#include <cstddef>
#include <string_view>

#include "Runtime/Allocator/StlAllocator.h"

core_string AppendPathName(std::string_view path, std::string_view name);
core_string AppendPathNameExtension(std::string_view path, std::string_view extension);
// Text after the last '.' unless a '/' follows it; otherwise empty.
core_string GetPathNameExtension(std::string_view path);
core_string DeletePathNameExtension(std::string_view path);
core_string GetLastPathNameComponent(std::string_view path);
// Parent path: a/b/c -> a/b, a//b -> a, /a -> /, a -> "", / -> "".
core_string DeleteLastPathNameComponent(std::string_view path);
// Pointer just past `prefix` (at the start only, or at its first occurrence
// anywhere), else the path itself; then past every '/'.
const char* SkipPathPrefix(const char* path, const char* prefix, size_t prefixLength, bool atStartOnly);
