#pragma once
// Private helpers of the Files module: entry path components, error logging
// and errno translation.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Files/FileSystemTypes.h"

namespace FilesInternal
{
// Text after the last '/', else after the last '\\', else the whole path.
const char* LastPathComponent(const char* path);
// Logs an error through the log entry, printf-style.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Forgets the computed application folders (tests that change HOME).
void ResetApplicationFolders();

// The entry error code of an errno value.
FileSystemError ErrorCodeFromErrno(int error);

// How File::Open waits between attempts (Thread::Sleep); tests install a
// recorder so that they see the waits without spending them. Answers the
// function it replaces.
typedef void (*OpenRetrySleepFunction)(double seconds);
OpenRetrySleepFunction SetOpenRetrySleep(OpenRetrySleepFunction sleep);
}
