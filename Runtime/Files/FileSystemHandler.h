#pragma once
// The handler interfaces shared by the local, memory, archive, asset-bundle
// and asset-catalog file systems.
//
// An entry is bound to two handlers: the resolving handler (FileSystemHandler)
// answers the path and directory operations, the content handler
// (FileAccessorHandler) serves the bytes of the file it opens. What only some
// handlers can do lives in small optional interfaces: FileMappingHandler beside
// a content handler, WritableFileHandler and DeviceFileHandler beside a
// resolving handler, which answers their operations with a neutral value when
// it lacks them.
//
// Every operation reports failure by its result and, where it says so, by the
// entry's error code (FileSystemError). Handlers are allocated under kMemFile.
#include <cstdint>

#include "Runtime/Files/FileSystemEntry.h"
#include "Runtime/Files/FileSystemTypes.h"

// Anything that serves file contents through an entry.
class FileAccessorHandler
{
public:
    virtual ~FileAccessorHandler() {}

    // On success the opening handler sets the entry's handlers and file.
    virtual bool Open(FileSystemEntry& entry, FilePermission mode) = 0;
    // Counts may be null. A read at the end of a file reports 0 bytes.
    virtual bool ReadAt(FileSystemEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* outRead) = 0;
    virtual bool Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t* outRead) = 0;
    virtual bool WriteAt(FileSystemEntry& entry, uint64_t position, uint64_t size, const void* data, uint64_t* outWritten) = 0;
    virtual bool Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t* outWritten) = 0;
    // Clears the entry's file; an entry without a file counts as closed.
    virtual bool Close(FileSystemEntry& entry) = 0;
    virtual bool Seek(FileSystemEntry& entry, int64_t offset, FileOrigin origin) = 0;
    virtual uint64_t Position(FileSystemEntry& entry) = 0;
    virtual bool SetLength(FileSystemEntry& entry, uint64_t size) = 0;
    // Length of the file, 0 when it cannot be found.
    virtual uint64_t Size(FileSystemEntry& entry) = 0;
};

class FileMappingHandler;

// A read-only view of a file's bytes lent in place by a content handler.
struct FileMapping
{
    const uint8_t* data = nullptr; // the first byte asked for
    uint64_t size = 0;
    void* base = nullptr;          // what the handler mapped (page aligned)
    uint64_t baseSize = 0;
    FileMappingHandler* owner = nullptr;
    // Which file, and which version of it, was mapped (handler defined).
    uint64_t identity[3] = {};
};

// Optional beside FileAccessorHandler: handlers whose files can be mapped into
// memory, saving the copy a read makes.
class FileMappingHandler
{
public:
    virtual ~FileMappingHandler() {}
    // False (outMapping untouched) when the range lies beyond the end or the
    // file cannot be mapped. The view stays valid after the file is closed,
    // until Unmap; it reflects later writes to the file.
    virtual bool Map(FileSystemEntry& entry, uint64_t position, uint64_t size, FileMapping& outMapping) = 0;
    virtual void Unmap(FileMapping& mapping) = 0;
    // True when the entry's open file is the one the mapping was made from and
    // has not changed length or modification time since.
    virtual bool IsMappingCurrent(FileSystemEntry& entry, const FileMapping& mapping) = 0;
};

// Optional beside FileSystemHandler: handlers whose files and directories can
// be created, removed and changed (the local and memory file systems).
class WritableFileHandler
{
public:
    virtual ~WritableFileHandler() {}
    virtual bool CreateFile(FileSystemEntry& entry) = 0;
    // Creates one directory level.
    virtual bool CreateDirectory(FileSystemEntry& entry) = 0;
    virtual bool Delete(FileSystemEntry& entry, bool recursive) = 0;
    // Copies or renames one file inside this handler.
    virtual bool Copy(FileSystemEntry& from, FileSystemEntry& to) = 0;
    virtual bool Move(FileSystemEntry& from, FileSystemEntry& to) = 0;
    virtual DateTime LastModified(FileSystemEntry& entry) = 0;
    // True when another party holds the file, or any file below a directory.
    virtual bool IsInUse(FileSystemEntry& entry) = 0;
    // Changes the flags selected by the mask (FileFlags).
    virtual bool SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values) = 0;
};

// Optional beside FileSystemHandler: what only the device's own file system
// has (symbolic links and advisory locks).
class DeviceFileHandler
{
public:
    virtual ~DeviceFileHandler() {}
    virtual bool IsSymLink(FileSystemEntry& entry) = 0;
    virtual bool ResolveLink(FileSystemEntry& entry, FileSystemEntry& outTarget) = 0;
    // FileLockOperation; never blocks.
    virtual bool Lock(FileSystemEntry& entry, int operation) = 0;
};

// Paths, binding and directory queries: what every handler answers.
class FileSystemHandler
{
public:
    virtual ~FileSystemHandler() {}

    // Names the handler kind ("Local", "Memory", "Chain"...).
    virtual const char* Name() const = 0;
    // True when the handler claims the path (asked by the file system in
    // mount order).
    virtual bool HandlesPath(const char* path) = 0;
    // A new string: the absolute form of the path.
    virtual core_string ToAbsolute(const char* path) = 0;
    virtual bool IsAbsolute(const char* path) = 0;
    // Sets the entry's handler and content handler.
    virtual void BindEntry(FileSystemEntry& entry) = 0;
    // Called when an entry bound to this handler is destroyed.
    virtual void ReleaseEntry(FileSystemEntry&) {}
    // False unless the handler knows the parent.
    virtual bool GetParentDirectory(const char* path, core_string& outParent);
    // Pointer into the path just after its last separator; null when unknown.
    virtual const char* GetLastPathComponent(const char* path);

    virtual bool Exists(FileSystemEntry& entry) = 0;
    virtual bool IsDirectory(FileSystemEntry& entry) = 0;
    // Appends one record per member; userData is handed on unchanged to
    // recursive calls and read by no handler.
    virtual bool Enumerate(FileSystemEntry& directory, FileEntryInfoArray& outRecords, bool recursive,
                           void* userData, uint32_t filterFlags) = 0;

    // The optional operations, answered by the handler's WritableFileHandler or
    // DeviceFileHandler. A handler without one answers false (LastModified: a
    // zero time) and leaves the entry's error alone, except Move, which sets
    // kFileSystemErrorNotSupported on from.
    bool CreateFile(FileSystemEntry& entry);
    bool CreateDirectory(FileSystemEntry& entry);
    bool Delete(FileSystemEntry& entry, bool recursive);
    bool Copy(FileSystemEntry& from, FileSystemEntry& to);
    bool Move(FileSystemEntry& from, FileSystemEntry& to);
    DateTime LastModified(FileSystemEntry& entry);
    bool IsInUse(FileSystemEntry& entry);
    bool SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values);
    bool IsSymLink(FileSystemEntry& entry);
    bool ResolveLink(FileSystemEntry& entry, FileSystemEntry& outTarget);
    bool Lock(FileSystemEntry& entry, int operation);

    // The handler's other interfaces; null when it has none. A handler that
    // binds entries to itself also serves their contents (GetContents).
    FileAccessorHandler* GetContents() { return dynamic_cast<FileAccessorHandler*>(this); }
    WritableFileHandler* GetWritable() { return dynamic_cast<WritableFileHandler*>(this); }
    DeviceFileHandler* GetDevice() { return dynamic_cast<DeviceFileHandler*>(this); }
};

// Whether the filter flags drop a listing record (kinds by bits 2-16, names by
// bits 32 and 64). Handlers apply it after appending a record.
bool IsFilteredOut(const FileEntryInfo& record, uint32_t filterFlags);
