#pragma once
// Makes the nodes of open archives appear as read-only files under a mount
// prefix. The player data archive is mounted this way with the data folder as
// prefix; the asset-bundle file system keeps one for the archives of loaded
// bundles.
//
// A node is found by its key: the reader's node prefix followed by the node's
// path. A path names a key once the mount prefix (at its start) and then one
// leading '/' are dropped, so "P/level0" and "level0" reach the same node.
// When two archives hold one key, the one registered last serves it.
//
// Any thread may call these operations; one mutex guards the reader list and
// both maps. Open node files keep their reader alive by their own reference
// and take no lock of the handler.
#include <cstdint>
#include <string_view>
#include <utility>

#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Archive/ArchiveStorageFormat.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Files/IFile.h"

class ArchiveStorageReader;

// The IFile of one node: reads the node's range of the archive's data stream.
class ArchiveReadFile : public IFile
{
public:
    // Takes a reference to the reader and acquires its file.
    ArchiveReadFile(ArchiveStorageReader* reader, const ArchiveNode& node);
    ~ArchiveReadFile() override;

    bool IsOpen() const override { return m_Reader != nullptr; }
    // Releases the file and the reference; always true.
    bool Close() override;
    // A position beyond the node answers false; reading stops at the node's end.
    bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* outRead) override;
    bool Read(uint64_t size, void* buffer, uint64_t* outRead) override;
    bool WriteAt(uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(uint64_t, const void*, uint64_t*) override { return false; }
    // Origin kFileOriginEnd counts back from the node's end; a target at or
    // beyond the node's size fails and leaves the position.
    bool Seek(int64_t offset, FileOrigin origin) override;
    uint64_t Position() override { return m_Position; }
    bool SetLength(uint64_t) override { return false; }
    uint64_t Size() override { return m_Size; }

private:
    RefPtr<ArchiveStorageReader> m_Reader;
    bool m_Acquired; // a failed acquisition is retried by the next read
    uint64_t m_Offset;
    uint64_t m_Size;
    uint64_t m_Position;
};

class ArchiveFileSystem : public FileSystemHandler, public IFileContentHandler
{
public:
    // The prefix is stored without one trailing '/'.
    explicit ArchiveFileSystem(const char* prefix);
    // Releases the readers it mounted; readers given to AddReader are not released.
    ~ArchiveFileSystem() override;

    // Opens the archive and lists its nodes under nodePrefix (null: none).
    // False when it cannot be opened or the path is already mounted.
    bool MountArchive(const char* archivePath, const char* nodePrefix);
    // Lists an open reader's nodes; takes no reference and no file acquisition.
    bool AddReader(ArchiveStorageReader* reader);
    // Takes the reader's nodes out again; keys another registered reader also
    // holds go back to that reader (the one registered last).
    bool RemoveReader(ArchiveStorageReader* reader);
    bool HasReaders();

    typedef std::pair<ArchiveStorageReader*, const ArchiveNode*> NodeRef;
    // The node a path names, or (null, null). Callers hold the mutex.
    NodeRef FindNode(const char* path);
    core_string GetArchiveRelativePath(const char* path) const;
    const core_string& GetPrefix() const { return m_Prefix; }

    // IFileContentHandler: only reading opens a node.
    bool Open(FileSystemEntry& entry, FilePermission mode) override;

    // FileSystemHandler
    // True when the path begins with the mount prefix.
    bool HandlesPath(const char* path) override;
    core_string ToAbsolute(const char* path) override;
    bool IsAbsolute(const char* path) override;
    void BindEntry(FileSystemEntry& entry) override;
    const char* Name() const override { return "Archive"; }
    bool GetParentDirectory(const char* path, core_string& outParent) override;
    // The path itself.
    const char* GetLastPathComponent(const char* path) override { return path; }
    bool IsDirectory(FileSystemEntry& entry) override;
    bool Enumerate(FileSystemEntry& directory, FileEntryInfoArray& outRecords, bool recursive,
                   void* userData, uint32_t filterFlags) override;
    bool Exists(FileSystemEntry& entry) override;

private:
    void RegisterReader(ArchiveStorageReader* reader);
    uint64_t ClosedFileSize(FileSystemEntry& entry) override;

    core_string m_Prefix;
    dynamic_array<ArchiveStorageReader*, kMemDynamicArray> m_Readers;
    struct PathHash
    {
        size_t operator()(const core_string& path) const noexcept { return std::hash<std::string_view>()(path); }
    };
    core_unordered_map<core_string, RefPtr<ArchiveStorageReader>, kMemFile, PathHash> m_Archives;
    core_map<core_string, NodeRef, kMemFile> m_Nodes;
    Mutex m_Mutex;
};

// Makes the handler of the player data archive: an ArchiveFileSystem rooted at
// the data folder with the archive mounted (kMemFile), or null when the
// archive cannot be mounted.
FileSystemHandler* CreatePlayerDataArchiveFileSystem(const char* dataFolder, const char* archivePath);
// Hands CreatePlayerDataArchiveFileSystem to the file system, which calls it
// when the player data archive is mounted. The module's static initialiser
// does this; callable directly where the registry does not run.
void RegisterPlayerDataArchiveFactory();
