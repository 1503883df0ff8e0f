#pragma once
// Path-level file functions over the process-wide file system, and the copy
// and move of files and directory trees across handlers.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Files/FileSystemTypes.h"

class FileAccessor;

class FileSystemEntry;

typedef core_set<core_string, kMemFile> FilePathSet;

bool IsAbsolutePath(const char* path);
core_string GetAbsolutePath(const char* path);
bool DirectoryExists(const char* path);
// Exists and is not a directory.
bool FileExists(const char* path);
// Inserts every member's path (not recursive) into the sorted set. Answers
// true even when the directory could not be listed.
bool ListDirectory(const char* path, uint32_t filterFlags, FilePathSet& outPaths);
// The whole file, or an empty string and false on any shortfall.
bool ReadTextFile(core_string& outText, const char* path);
// Answers the result of the write, not of the close.
bool WriteBytesToFile(const void* data, uint64_t size, const char* path);
bool ReadFromFile(const char* path, void* buffer, uint64_t position, uint64_t size);
uint64_t GetFileLength(const char* path);
bool SetFileFlags(const char* path, uint32_t mask, uint32_t values);
bool IsFileInUse(const char* path);
bool DeleteFileOrDirectory(const char* path);
// Prints "CreateDirectory '%s' failed: %s" to the console on failure.
bool CreateDirectory(const char* path);
bool CreateDirectoryRecursive(const char* path);

enum FileCopyOptions : uint32_t
{
    kCopyDeleteDestinationFirst = 1,
    kMoveKeepBackup = 2,           // (options & 3) == 2: back up an existing destination
    kCopyRestoreMissingOnly = 4,   // roll-back copy: restore only what is missing
};

// Copies a file or a directory tree; inside one handler through its Copy,
// across handlers in pieces of at most 64 KiB.
// Copies everything from the source to the destination, then closes the
// destination; false on any short read or write.
bool CopyAccessorContents(FileAccessor& source, FileAccessor& destination);
bool CopyFileOrDirectory(FileSystemEntry& from, FileSystemEntry& to, uint32_t options);
// Renames inside one handler; otherwise copies and deletes the source, with
// an optional backup of the destination (".bak") and a roll-back on failure.
bool MoveFileOrDirectory(FileSystemEntry& from, FileSystemEntry& to, uint32_t options);
