#pragma once
// The process-wide file system. A path is bound to the newest mounted handler
// that claims it, else to the root handler: the local file system, or, once
// the player data archive is mounted, a chain that asks the archive first and
// the local file system second.
//
// Bundle archives mount and unmount during play while other threads bind
// entries, so the mounted list is guarded by the file system's mutex (held
// only while handlers are asked whether they claim a path). The root handler
// and the current directory are set at start-up and shutdown only.
#include <cstdint>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Files/FileSystemTypes.h"

class FileSystemHandler;
class LocalFileSystemHandler;
class MemoryFileSystem;
class HandlerChain;

// Makes the handler of the player data archive: an archive file system rooted
// at the data folder with the archive at archivePath mounted, allocated under
// kMemFile. Answers null (having freed what it made) when the archive cannot
// be mounted. Registered by the archive module.
typedef FileSystemHandler* (*PlayerDataArchiveFactory)(const char* dataFolder, const char* archivePath);
void SetPlayerDataArchiveFactory(PlayerDataArchiveFactory factory);

class FileSystem
{
public:
    FileSystem();
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // The handler that will bind the path: the newest mounted handler whose
    // HandlesPath is true, else the root handler.
    FileSystemHandler* FindHandler(const char* path);

    // Appends the handler (newest); null is ignored, a handler may be listed
    // twice. The file system does not own mounted handlers.
    void Mount(FileSystemHandler* handler);
    // Removes every listing of the handler, keeping the others' order.
    void Unmount(FileSystemHandler* handler);

    // Mounts "data.velmo3d"-style archives under the data folder; a missing
    // archive is not an error. Notices go to the console.
    void MountPlayerDataArchive(const char* dataFolder, const char* archivePath);
    FileSystemHandler* GetPlayerDataArchive() const { return m_PlayerDataArchive.Get(); }

    // The memory file system ("mem:/"); the first call mounts it.
    MemoryFileSystem* AcquireMemoryFileSystem();

    // Lists a directory through the handler that claims the path.
    bool Enumerate(const char* path, FileEntryInfoArray& outRecords, bool recursive, uint32_t filterFlags);

    core_string ToAbsolute(const char* path);
    bool IsAbsolute(const char* path);

    core_string GetCurrentDirectory() const;
    // Answers the previous value. A path longer than kMaxPathLength is
    // refused with an error and the current directory is left as it was.
    core_string SetCurrentDirectory(const char* path);

    LocalFileSystemHandler* GetLocalFileSystem() const { return m_Local.Get(); }
    FileSystemHandler* GetRootHandler() const { return m_Root; }
    core_string GetApplicationContentsPath();
    core_string GetLastErrorText();

private:
    bool IsAbsoluteForMounted(const char* path);

    FileSystemHandler* m_Root;
    UniqueLabelledPtr<LocalFileSystemHandler> m_Local;
    UniqueLabelledPtr<FileSystemHandler> m_PlayerDataArchive;
    UniqueLabelledPtr<HandlerChain> m_PlayerDataChain; // lists m_Local and m_PlayerDataArchive
    UniqueLabelledPtr<MemoryFileSystem> m_MemoryFileSystem;
    dynamic_array<FileSystemHandler*, kMemFile> m_Mounted;
    Mutex m_Mutex;
    int32_t m_MemoryAcquisitions;
};

// Called once by the runtime start-up before anything touches a file, and by
// the runtime clean-up at the end.
void CreateFileSystem();
void DestroyFileSystem();
FileSystem& GetFileSystem();
bool IsFileSystemCreated();
