#pragma once
// A path bound to the handler that resolves it and the handler that serves
// its contents. Entries are the argument of every handler operation.
//
// An entry belongs to one thread at a time. Binding looks the handler up once;
// later operations and copies go straight to the bound handlers.
#include <cstdint>

#include "Runtime/Files/FileSystemTypes.h"

class FileAccessorHandler;
class FileSystemHandler;
class FileAccessor;

class FileSystemEntry
{
public:
    // An empty entry: empty path, no handlers, no file, error 0.
    FileSystemEntry();
    // Binds the path (see Set).
    explicit FileSystemEntry(const char* path);
    // A closed copy (no file, error 0) bound to the same handlers, rebound by
    // the handler's BindEntry.
    FileSystemEntry(const FileSystemEntry& other);
    FileSystemEntry& operator=(const FileSystemEntry& other);
    // Closes a file still open in the entry, then releases the binding: the
    // bound handlers must outlive the entry.
    ~FileSystemEntry();

    // Drops the previous binding, copies the path with '\\' turned into '/',
    // and binds it to the handler that claims the path as given. A path longer
    // than kMaxPathLength is refused: the entry stays unbound, its error is
    // kFileSystemErrorOther, an error is logged and false is returned.
    bool Set(const char* path);

    const char* GetPath() const { return m_Path; }
    // Text after the last '/', else after the last '\\', else the whole path.
    const char* GetLastPathComponent() const;

    // Forward to the resolving handler; false without one.
    bool Exists();
    bool IsDirectory();
    bool DirectoryExists(); // IsDirectory and Exists
    bool CreateDirectory();
    bool Delete(bool recursive);
    bool SetFileFlags(uint32_t mask, uint32_t values);
    bool IsInUse();
    // The content handler's Size; 0 without one.
    uint64_t Size();
    // Advisory lock through the handler (FileLockOperation). When it succeeds
    // and an accessor is given, the accessor reads the locked file through a
    // copy of this entry that borrows its open file (this entry keeps it).
    bool Lock(int operation, FileAccessor* accessor);

    // Makes an entry for the path and deletes it.
    static bool DeletePath(const char* path, bool recursive);

    // --- For handlers -------------------------------------------------------
    FileSystemHandler* GetHandler() const { return m_Handler; }
    FileAccessorHandler* GetContentHandler() const { return m_ContentHandler; }
    void SetHandlers(FileSystemHandler* handler, FileAccessorHandler* contentHandler)
    {
        m_Handler = handler;
        m_ContentHandler = contentHandler;
    }
    // Opaque per-open state owned by the content handler; null when closed.
    void* GetFile() const { return m_File; }
    void SetFile(void* file) { m_File = file; }
    FileSystemError GetError() const { return m_Error; }
    void SetError(FileSystemError error) { m_Error = error; }

    // Copies the path without separator conversion and without binding.
    // Refuses (false, error logged, path left empty) a path that does not fit.
    bool SetPathUnbound(const char* path);
    // Returns the entry to the empty state without closing anything.
    void Reset();

private:
    void ReleaseBinding();
    void CopyFrom(const FileSystemEntry& other);

    char m_Path[kPathBufferSize];
    FileSystemHandler* m_Handler;
    FileAccessorHandler* m_ContentHandler;
    void* m_File;
    FileSystemError m_Error;
};

// True when the path fits an entry; otherwise logs an error naming the caller
// and the path's length.
bool CheckPathLength(const char* path, const char* caller);
