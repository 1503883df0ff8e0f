#pragma once
// Read-only access to the bundle's data assets through the file system: a
// path beginning with the handler's prefix ("res:") names an asset, served
// from memory. The asset catalog stands in as a folder of the bundle, one
// file per asset (asset names may contain "/", never a ".." part).
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Files/FileSystemHandler.h"

class AssetCatalogFileSystemHandler final : public FileSystemHandler, public FileAccessorHandler
{
public:
    AssetCatalogFileSystemHandler(const char* prefix, const char* catalogFolder);
    ~AssetCatalogFileSystemHandler() override;

    // The asset name of a path: past the characters it shares with the
    // prefix, past any "/".
    const char* AssetName(const char* path) const;

    // --- FileSystemHandler
    const char* Name() const override { return "AssetCatalog"; }
    bool HandlesPath(const char* path) override;
    core_string ToAbsolute(const char* path) override;
    bool IsAbsolute(const char* path) override;
    void BindEntry(FileSystemEntry& entry) override;
    bool Exists(FileSystemEntry& entry) override;
    bool IsDirectory(FileSystemEntry& entry) override;
    bool Enumerate(FileSystemEntry& directory, FileEntryInfoArray& outRecords, bool recursive, void* userData,
                   uint32_t filterFlags) override;

    // --- FileAccessorHandler
    bool Open(FileSystemEntry& entry, FilePermission mode) override;
    bool ReadAt(FileSystemEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* outRead) override;
    bool Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t* outRead) override;
    bool WriteAt(FileSystemEntry&, uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(FileSystemEntry&, uint64_t, const void*, uint64_t*) override { return false; }
    bool Close(FileSystemEntry& entry) override;
    bool Seek(FileSystemEntry& entry, int64_t offset, FileOrigin origin) override;
    uint64_t Position(FileSystemEntry& entry) override;
    bool SetLength(FileSystemEntry&, uint64_t) override { return false; }
    uint64_t Size(FileSystemEntry& entry) override;

private:
    // The asset's bytes; false when it is missing or has no data.
    bool LoadAsset(const char* path, dynamic_array<uint8_t, kMemFile>& outData) const;

    core_string m_Prefix;
    core_string m_CatalogFolder;
};
