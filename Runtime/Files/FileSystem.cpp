/*
 * Decides which handler serves a path and owns the built-in ones. Mounted handlers are asked
 * first, newest to oldest, and the root takes what they leave. The root is the local file system
 * until a player data archive is mounted, then a chain of both. The mutex guards the list of
 * mounted handlers. One global instance is created and destroyed explicitly, and the current
 * directory is kept beside it as process-wide text.
 */
#include "Runtime/Files/FileSystem.h"

#include <cstring>
#include <utility>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Files/FilesInternal.h"
#include "Runtime/Files/HandlerChain.h"
#include "Runtime/Files/LocalFileSystem.h"
#include "Runtime/Files/MemoryFileSystem.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
FileSystem* gFileSystem = nullptr;
PlayerDataArchiveFactory gPlayerDataArchiveFactory = nullptr;
// Process-wide; relative local paths resolve against it.
char gCurrentDirectory[kPathBufferSize] = "";
}

// Takes effect for later MountPlayerDataArchive calls; with no factory set, mounting an existing
// archive fails with a console message.
void SetPlayerDataArchiveFactory(PlayerDataArchiveFactory factory)
{
    gPlayerDataArchiveFactory = factory;
}

FileSystem::FileSystem()
    : m_Root(nullptr)
    , m_MemoryAcquisitions(0)
{
    m_Local = MakeUniqueLabelled<LocalFileSystemiPhone>(kMemFile);
    m_Root = m_Local.Get();
    // Created here but not mounted, so paths reach it only after the first
    // AcquireMemoryFileSystem.
    m_MemoryFileSystem = MakeUniqueLabelled<MemoryFileSystem>(kMemFile, "mem:/");
}

FileSystem::~FileSystem() = default;

FileSystemHandler* FileSystem::FindHandler(const char* path)
{
    Mutex::AutoLock lock(m_Mutex);
    // Counts down without letting the unsigned index pass zero: three handlers are visited as 2,
    // 1, 0, and an empty list not at all.
    for (size_t i = m_Mounted.size(); i-- > 0;)
    {
        if (m_Mounted[i]->HandlesPath(path))
            return m_Mounted[i];
    }
    return m_Root;
}

// Stores only the pointer, so the handler must be unmounted before its owner destroys it.
void FileSystem::Mount(FileSystemHandler* handler)
{
    Mutex::AutoLock lock(m_Mutex);
    if (handler != nullptr)
        m_Mounted.push_back(handler);
}

void FileSystem::Unmount(FileSystemHandler* handler)
{
    Mutex::AutoLock lock(m_Mutex);
    size_t kept = 0;
    for (size_t i = 0; i < m_Mounted.size(); ++i)
    {
        // Moves the remaining handlers forward in their order and drops each occurrence: removing
        // A from A, B, A leaves B.
        if (m_Mounted[i] != handler)
            m_Mounted[kept++] = m_Mounted[i];
    }
    m_Mounted.resize(kept);
}

void FileSystem::MountPlayerDataArchive(const char* dataFolder, const char* archivePath)
{
    FileSystemEntry archiveEntry(archivePath);
    // A missing archive is no error: the call returns silently and the loose files stay in use.
    if (archiveEntry.GetHandler() == nullptr || !archiveEntry.Exists())
        return;
    if (m_PlayerDataArchive != nullptr)
    {
        PrintfConsole("Player data archive is already mounted!\n");
        return;
    }
    FileSystemHandler* archive = gPlayerDataArchiveFactory != nullptr ? gPlayerDataArchiveFactory(dataFolder, archivePath) : nullptr;
    if (archive == nullptr)
    {
        PrintfConsole("Failed to install Player data archive: %s!\n", archivePath);
        return;
    }
    // Members are asked newest first, so the archive shadows loose files.
    UniqueLabelledPtr<HandlerChain> chain = MakeUniqueLabelled<HandlerChain>(kMemFile);
    chain->Add(m_Local.Get());
    chain->Add(archive);
    // The chain was given plain pointers, so ownership of the archive is kept here.
    m_PlayerDataArchive = UniqueLabelledPtr<FileSystemHandler>(archive, kMemFile);
    // Taken before the move below empties the local pointer. The chain object itself does not
    // move, so m_Root stays valid.
    m_Root = chain.Get();
    m_PlayerDataChain = std::move(chain);
}

MemoryFileSystem* FileSystem::AcquireMemoryFileSystem()
{
    Mutex::AutoLock lock(m_Mutex);
    // Only the first acquisition mounts it; later ones just raise the count. Mount locks m_Mutex
    // again while it is held here, so the mutex has to allow its owner to re-enter.
    if (m_MemoryAcquisitions++ == 0 && m_MemoryFileSystem != nullptr)
        Mount(m_MemoryFileSystem.Get());
    return m_MemoryFileSystem.Get();
}

bool FileSystem::Enumerate(const char* path, FileEntryInfoArray& outRecords, bool recursive, uint32_t filterFlags)
{
    FileSystemHandler* handler = FindHandler(path);
    FileSystemEntry entry;
    if (handler == nullptr || !entry.SetPathUnbound(path))
        return false;
    handler->BindEntry(entry);
    if (entry.GetHandler() == nullptr)
        return false;
    uint32_t userData = 0;
    // Asks the handler that BindEntry put into the entry, which need not be the one FindHandler
    // returned.
    return entry.GetHandler()->Enumerate(entry, outRecords, recursive, &userData, filterFlags);
}

bool FileSystem::IsAbsoluteForMounted(const char* path)
{
    Mutex::AutoLock lock(m_Mutex);
    for (size_t i = m_Mounted.size(); i-- > 0;)
    {
        if (m_Mounted[i]->IsAbsolute(path))
            return true;
    }
    return false;
}

// A path that a mounted handler calls absolute is returned as it is; the local file system
// resolves the rest.
core_string FileSystem::ToAbsolute(const char* path)
{
    if (IsAbsoluteForMounted(path))
        return core_string(path);
    return m_Local->ToAbsolute(path);
}

bool FileSystem::IsAbsolute(const char* path)
{
    return IsAbsoluteForMounted(path) || m_Local->IsAbsolute(path);
}

core_string FileSystem::GetCurrentDirectory() const
{
    return core_string(gCurrentDirectory);
}

// Answers the previous directory in every case, so the result does not tell whether the new one
// was accepted. Null sets the empty path.
core_string FileSystem::SetCurrentDirectory(const char* path)
{
    core_string previous(gCurrentDirectory);
    // Must come before the copy, which does not check the buffer's size itself.
    if (!CheckPathLength(path, "SetCurrentDirectory"))
        return previous;
    const char* text = path ? path : "";
    std::memcpy(gCurrentDirectory, text, std::strlen(text) + 1);
    return previous;
}

core_string FileSystem::GetApplicationContentsPath()
{
    return m_Local->GetApplicationContentsPath();
}

core_string FileSystem::GetLastErrorText()
{
    return m_Local->GetLastErrorText();
}

void CreateFileSystem()
{
    if (gFileSystem != nullptr)
    {
        ErrorString("CreateFileSystem: the file system already exists");
        return;
    }
    gCurrentDirectory[0] = '\0';
    // The global is set only after the constructor has finished, so code run by the constructor
    // cannot use GetFileSystem.
    gFileSystem = VELMO_NEW(FileSystem, kMemFile)();
}

void DestroyFileSystem()
{
    VELMO_DELETE(gFileSystem, kMemFile);
    gFileSystem = nullptr;
    gCurrentDirectory[0] = '\0';
}

// Requires CreateFileSystem to have run; ask IsFileSystemCreated where that is uncertain.
FileSystem& GetFileSystem()
{
    return *gFileSystem;
}

bool IsFileSystemCreated()
{
    return gFileSystem != nullptr;
}
