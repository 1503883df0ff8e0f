#pragma once
// The "ArchiveRedirect" handler: claims paths that begin with "archive:/" and
// hands every entry on to an ArchiveFileSystem holding the archives of the
// loaded asset bundles. It mounts itself in the file system with the first
// archive added and unmounts itself when the last one is removed, so
// "archive:/" paths resolve only while a bundle is loaded.
//
// Adding and removing archives (and the mounting that goes with them) is done
// by the asset-bundle code on one thread; the file system does not guard its
// mounted list.
#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Files/FileSystemHandler.h"

class ArchiveFileSystem;
class ArchiveStorageReader;

class AssetBundleFileSystem : public FileSystemHandler
{
public:
    explicit AssetBundleFileSystem(const char* prefix);
    ~AssetBundleFileSystem() override;

    // Lists the reader's files under the prefix; mounts this handler first.
    bool AddArchive(ArchiveStorageReader* reader);
    void RemoveArchive(ArchiveStorageReader* reader);

    bool IsMounted() const { return m_Mounted; }
    // Null until the first archive is added.
    ArchiveFileSystem* GetBundleArchiveHandler() const { return m_Archives.Get(); }

    // No entry is ever bound to this handler: BindEntry hands entries on, so
    // it serves no contents and answers the entry queries with false.
    bool HandlesPath(const char* path) override;
    core_string ToAbsolute(const char* path) override;
    bool IsAbsolute(const char* path) override;
    // The bundle archive handler binds the entry; before any bundle was added,
    // the local file system does.
    void BindEntry(FileSystemEntry& entry) override;
    const char* Name() const override { return "ArchiveRedirect"; }
    bool IsDirectory(FileSystemEntry&) override { return false; }
    bool Enumerate(FileSystemEntry&, FileEntryInfoArray&, bool, void*, uint32_t) override { return false; }
    bool Exists(FileSystemEntry&) override { return false; }

private:
    void UnmountWhenIdle();

    core_string m_Prefix;
    UniqueLabelledPtr<ArchiveFileSystem> m_Archives; // made by the first AddArchive
    bool m_Mounted;
};

// The process-wide instance with the prefix "archive:/", made at the first call.
AssetBundleFileSystem* GetAssetBundleFileSystem();
// Destroys the instance at shutdown (runtime clean-up, before the file system goes).
void DestroyAssetBundleFileSystem();
