#pragma once
// Private helpers of the Files module: path joining and splitting as the file
// systems need them, console notices and errno translation.
#include <cstdint>

#include "Runtime/Containers/StlAllocator.h"

namespace FilesInternal
{
// b when a is empty; a when b is empty; one '/' between them otherwise.
core_string AppendPathName(const char* a, const char* b);
// path + "." + extension (the path alone when the extension is empty).
core_string AppendPathNameExtension(const char* path, const char* extension);
// The parent path: trailing '/' dropped, then the last component and the
// '/' before it; "/" for "/a", empty for "a" and "/".
core_string DeleteLastPathNameComponent(const char* path);
// Text after the last '/', else after the last '\\', else the whole path.
const char* LastPathComponent(const char* path);
bool EqualsIgnoreCase(const char* a, const char* b);
bool EndsWithIgnoreCase(const char* text, const char* suffix);
char ToLowerAscii(char c);

// Start-up and file-system notices go to the console, not to the log.
void PrintConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs an error through the log entry, printf-style.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Forgets the computed application folders (tests that change HOME).
void ResetApplicationFolders();

// The entry error code (FileSystemError) of an errno value.
int32_t ErrorCodeFromErrno(int error);
}
