#pragma once
// Plain types shared by every file-system handler: open modes, seek origins,
// entry error codes, modification times and directory-listing records.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"

// Paths inside entries and listing records are at most this many characters;
// longer paths are refused (never cut, which could name another file).
enum { kMaxPathLength = 1039, kPathBufferSize = kMaxPathLength + 1 };

// Open modes of FileAccessorHandler::Open.
enum FilePermission : int32_t
{
    kReadPermission = 0,       // existing file, read only
    kWritePermission = 1,      // create or truncate
    kReadWritePermission = 2,  // open an existing file, create it when missing
    kAppendPermission = 3,     // create when missing, positioned at the end
};

// Seek origins. Handlers state how they read kFileOriginEnd: the local file
// system adds the offset to the end, memory files count back from the end.
enum FileOrigin : int32_t
{
    kFileOriginBegin = 1,
    kFileOriginCurrent = 2,
    kFileOriginEnd = 3,
};

// The error code an entry carries after a failed handler operation.
enum FileSystemError : int32_t
{
    kFileSystemErrorNone = 0,
    kFileSystemErrorNotFound = 1,       // ENOENT
    kFileSystemErrorAccessDenied = 9,   // EPERM, EACCES
    kFileSystemErrorNotSameDevice = 10, // EXDEV, or a move across handlers
    kFileSystemErrorOther = 14,
    kFileSystemErrorNotSupported = 15,  // the handler lacks the operation
};

// Advisory lock operations of FileSystemHandler::Lock (flock numbering).
enum FileLockOperation : int32_t
{
    kFileLockShared = 1,
    kFileLockExclusive = 2,
    kFileUnlock = 8,
};

// Filter bits of Enumerate; a record is dropped after it was appended, and a
// dropped directory is not recursed into. 0 keeps everything.
enum FileEnumerateFilter : uint32_t
{
    kEnumerateDropHiddenFiles = 2,
    kEnumerateDropHiddenDirectories = 4,
    kEnumerateDropFiles = 8,            // files that are not hidden
    kEnumerateDropDirectories = 16,     // directories that are not hidden
    kEnumerateDropDotCvsAndBackup = 32, // names starting '.', "cvs" any case, ending '~'
    kEnumerateDropTempFiles = 64,       // files (not directories) ending ".tmp" any case
};

// File flag bits of SetFileFlags; bits 0 and 3 mark a file as excluded from
// device backups.
enum FileFlags : uint32_t
{
    kFileFlagExcludeFromBackup = 1,
    kFileFlagExcludeFromBackupAlt = 8,
    kFileFlagsBackupMask = kFileFlagExcludeFromBackup | kFileFlagExcludeFromBackupAlt,
};

// Modification time: a 48-bit count of seconds since 1970-01-01 UTC split in
// a high 16-bit and a low 32-bit part, with a sub-second field that is always 0.
struct DateTime
{
    uint16_t highSeconds = 0;
    uint16_t fraction = 0;
    uint32_t lowSeconds = 0;

    static DateTime FromSeconds(int64_t seconds)
    {
        DateTime t;
        t.highSeconds = uint16_t((uint64_t(seconds) >> 32) & 0xFFFF);
        t.fraction = 0;
        t.lowSeconds = uint32_t(uint64_t(seconds) & 0xFFFFFFFFu);
        return t;
    }
    int64_t ToSeconds() const { return int64_t((uint64_t(highSeconds) << 32) | lowSeconds); }
    bool IsZero() const { return highSeconds == 0 && fraction == 0 && lowSeconds == 0; }
    bool operator==(const DateTime& o) const
    {
        return highSeconds == o.highSeconds && fraction == o.fraction && lowSeconds == o.lowSeconds;
    }
};
static_assert(sizeof(DateTime) == 8, "DateTime is stored as 8 bytes");

// One directory member as Enumerate reports it.
struct FileEntryInfo
{
    char path[kPathBufferSize]; // full path of the member, always terminated
    DateTime modificationDate;
    bool isDirectory;
    bool isSymLink;
    bool isHidden; // the member's name begins with '.'
};

// Enumerate appends to such an array; the caller owns it.
typedef dynamic_array<FileEntryInfo, kMemFile> FileEntryInfoArray;
