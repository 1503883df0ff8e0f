#pragma once
// The device's own files through stdio streams and the POSIX file calls. The
// local handler takes every path no mounted handler claims; relative paths
// resolve against the file system's current directory, "~" against HOME.
// An open entry keeps its FILE* in the entry's file pointer.
#include "Runtime/Files/FileSystemHandler.h"

// Adds the application folders to the handler interfaces.
class LocalFileSystemHandler : public FileSystemHandler, public FileAccessorHandler
{
public:
    virtual core_string GetApplicationPath() = 0;
    // The folder that holds the "Data" folder.
    virtual core_string GetApplicationContentsPath() = 0;
    virtual core_string GetManagedFolder() = 0;
    virtual core_string GetDataFolder() = 0;
    virtual core_string GetCachesFolder() = 0;
    virtual core_string GetUserAppDataFolder() = 0;
    // HOME joined with ".config/velmo3d", created with mode 0700.
    virtual core_string GetUserConfigFolder() = 0;
    // Describes the last failure, for messages.
    virtual core_string GetLastErrorText() = 0;
};

class LocalFileSystemPosix : public LocalFileSystemHandler, public FileMappingHandler, public WritableFileHandler,
                             public DeviceFileHandler
{
public:
    LocalFileSystemPosix();
    ~LocalFileSystemPosix() override;

    bool Open(FileSystemEntry& entry, FilePermission mode) override;
    bool ReadAt(FileSystemEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* outRead) override;
    bool Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t* outRead) override;
    bool WriteAt(FileSystemEntry& entry, uint64_t position, uint64_t size, const void* data, uint64_t* outWritten) override;
    bool Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t* outWritten) override;
    bool Close(FileSystemEntry& entry) override;
    // Origin kFileOriginEnd adds the offset to the end.
    bool Seek(FileSystemEntry& entry, int64_t offset, FileOrigin origin) override;
    uint64_t Position(FileSystemEntry& entry) override;
    bool SetLength(FileSystemEntry& entry, uint64_t size) override;
    uint64_t Size(FileSystemEntry& entry) override;
    bool HandlesPath(const char*) override { return true; }

    // mmap of the pages holding the range, shared and read-only.
    bool Map(FileSystemEntry& entry, uint64_t position, uint64_t size, FileMapping& outMapping) override;
    void Unmap(FileMapping& mapping) override;
    // Device, inode, length and modification time compared with the mapping's.
    bool IsMappingCurrent(FileSystemEntry& entry, const FileMapping& mapping) override;

    core_string ToAbsolute(const char* path) override;
    bool IsAbsolute(const char* path) override;
    void BindEntry(FileSystemEntry& entry) override;
    const char* Name() const override { return "Local"; }
    bool GetParentDirectory(const char* path, core_string& outParent) override;
    const char* GetLastPathComponent(const char* path) override;
    bool IsDirectory(FileSystemEntry& entry) override;
    bool Enumerate(FileSystemEntry& directory, FileEntryInfoArray& outRecords, bool recursive,
                   void* userData, uint32_t filterFlags) override;
    bool Exists(FileSystemEntry& entry) override;

    DateTime LastModified(FileSystemEntry& entry) override;
    bool IsInUse(FileSystemEntry& entry) override;
    bool SetFileFlags(FileSystemEntry&, uint32_t, uint32_t) override { return true; }
    bool CreateFile(FileSystemEntry& entry) override;
    bool CreateDirectory(FileSystemEntry& entry) override;
    bool Delete(FileSystemEntry& entry, bool recursive) override;
    bool Copy(FileSystemEntry& from, FileSystemEntry& to) override;
    bool Move(FileSystemEntry& from, FileSystemEntry& to) override;

    bool IsSymLink(FileSystemEntry& entry) override;
    bool ResolveLink(FileSystemEntry& entry, FileSystemEntry& outTarget) override;
    bool Lock(FileSystemEntry& entry, int operation) override;

    core_string GetApplicationPath() override;
    core_string GetApplicationContentsPath() override;
    core_string GetManagedFolder() override;
    core_string GetDataFolder() override;
    core_string GetCachesFolder() override;
    core_string GetUserAppDataFolder() override;
    core_string GetUserConfigFolder() override;
    core_string GetLastErrorText() override { return core_string(); }

private:
    const core_string& GetHomeFolder();

    core_string m_HomeFolder; // filled at first use, then kept
};

// The handler the file system makes. On this platform the application path
// is the configurable bundle folder, the caches folder lies under the user's
// home, and bits 0 and 3 of SetFileFlags exclude a file from backups.
class LocalFileSystemiPhone : public LocalFileSystemPosix
{
public:
    bool SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values) override;
    core_string GetApplicationPath() override;
    core_string GetApplicationContentsPath() override;
    core_string GetCachesFolder() override;
};

// The process-wide application-path buffer the POSIX handler answers; empty
// unless set.
void SetPosixApplicationPath(const char* path);
