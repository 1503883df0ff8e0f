/*
 * Serves an asset as a file by reading all of it into memory on Open. That copy and its read
 * position hang on the entry through SetFile, and Read, ReadAt, Seek and Position work on them
 * until Close frees them. LoadAsset is the one route from a path to bytes, shared by Exists, Open
 * and Size. The handler itself holds only the prefix and the folder, so open entries do not affect
 * each other.
 */
#include "Classes/AssetCatalogFileSystemHandler.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Classes/VelmoAppController.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/RegularFileOpen.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"

namespace
{
// Owned by the entry: made in Open, destroyed in Close.
struct OpenAsset
{
    dynamic_array<uint8_t, kMemFile> data;
    uint64_t position = 0;
};

OpenAsset* GetOpen(FileSystemEntry& entry)
{
    return static_cast<OpenAsset*>(entry.GetFile());
}

// A name that would leave the catalog folder is no asset.
bool IsSafeAssetName(const char* name)
{
    // An empty name would point at the catalog folder itself.
    if (name[0] == '\0')
        return false;
    for (const char* part = name; part != nullptr;)
    {
        const char* slash = std::strchr(part, '/');
        const size_t length = slash != nullptr ? size_t(slash - part) : std::strlen(part);
        // Only a part that is exactly ".." is refused: "a/../b" fails, while "a..b" and "..."
        // pass.
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return false;
        part = slash != nullptr ? slash + 1 : nullptr;
    }
    return true;
}
}

AssetCatalogFileSystemHandler::AssetCatalogFileSystemHandler(const char* prefix, const char* catalogFolder)
    : m_Prefix(prefix != nullptr ? prefix : ""), m_CatalogFolder(catalogFolder != nullptr ? catalogFolder : "")
{
}

AssetCatalogFileSystemHandler::~AssetCatalogFileSystemHandler() = default;

const char* AssetCatalogFileSystemHandler::AssetName(const char* path) const
{
    const char* prefix = m_Prefix.c_str();
    // With the prefix "res:", both "res:icons/a" and "res:/icons/a" give "icons/a". The result
    // points into path, so it lives no longer than path does, and path must not be null.
    while (*path != '\0' && *prefix != '\0' && *path == *prefix)
    {
        ++path;
        ++prefix;
    }
    while (*path == '/')
        ++path;
    return path;
}

bool AssetCatalogFileSystemHandler::LoadAsset(const char* path, dynamic_array<uint8_t, kMemFile>& outData) const
{
    const char* name = AssetName(path);
    // Data assets exist from platform level 9 on.
    if (!gOSVersion9_0)
    {
        ErrorStringFormat("Asset catalog file system is since iOS9 (path: \"%s\")", name);
        return false;
    }
    // Must come before the name is joined to the folder, as nothing later checks it.
    if (!IsSafeAssetName(name))
        return false;
    const core_string file = AppendPathName(m_CatalogFolder.c_str(), name);
    // A pipe or device in the asset's place is refused, not waited on.
    FILE* stream = OpenRegularFileStream(file.c_str(), "rb");
    if (stream == nullptr)
        return false;
    outData.clear();
    uint8_t buffer[16384];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof(buffer), stream)) > 0)
        outData.insert(outData.end(), buffer, buffer + count);
    std::fclose(stream);
    // An asset with no bytes counts as missing, so for it Exists is false, Open fails and Size is
    // 0.
    return !outData.empty();
}

bool AssetCatalogFileSystemHandler::HandlesPath(const char* path)
{
    return path != nullptr && BeginsWith(path, m_Prefix.c_str());
}

core_string AssetCatalogFileSystemHandler::ToAbsolute(const char* path)
{
    return AppendPathName(m_Prefix.c_str(), path != nullptr ? path : "");
}

bool AssetCatalogFileSystemHandler::IsAbsolute(const char* path)
{
    return HandlesPath(path);
}

void AssetCatalogFileSystemHandler::BindEntry(FileSystemEntry& entry)
{
    entry.SetHandlers(this, this);
}

bool AssetCatalogFileSystemHandler::Exists(FileSystemEntry& entry)
{
    // Reads the whole asset and drops it again, which costs as much as opening it but keeps the
    // answer in step with Open.
    dynamic_array<uint8_t, kMemFile> data;
    return LoadAsset(entry.GetPath(), data);
}

bool AssetCatalogFileSystemHandler::IsDirectory(FileSystemEntry& entry)
{
    entry.SetError(kFileSystemErrorNotSupported);
    return false;
}

bool AssetCatalogFileSystemHandler::Enumerate(FileSystemEntry& directory, FileEntryInfoArray&, bool, void*, uint32_t)
{
    directory.SetError(kFileSystemErrorNotSupported);
    return false;
}

bool AssetCatalogFileSystemHandler::Open(FileSystemEntry& entry, FilePermission mode)
{
    if (mode != kReadPermission)
        return false;
    // Loaded into a local first, so a failed load allocates no OpenAsset and leaves the entry as
    // it was.
    dynamic_array<uint8_t, kMemFile> data;
    if (!LoadAsset(entry.GetPath(), data))
        return false;
    // Placement new in memory with the kMemFile label; Close must undo both halves, with an
    // explicit destructor call and a free under the same label.
    OpenAsset* open = new (VELMO_MALLOC(kMemFile, sizeof(OpenAsset))) OpenAsset();
    open->data.swap(data);
    entry.SetHandlers(this, this);
    entry.SetFile(open);
    return true;
}

bool AssetCatalogFileSystemHandler::ReadAt(FileSystemEntry& entry, uint64_t position, uint64_t size, void* buffer,
                                           uint64_t* outRead)
{
    OpenAsset* open = GetOpen(entry);
    if (open == nullptr)
        return false;
    const uint64_t length = open->data.size();
    // The check on position keeps the unsigned subtraction from wrapping. With 100 bytes, reading
    // 20 at 90 gives 10, and reading at 120 gives 0.
    const uint64_t count = position <= length ? std::min<uint64_t>(size, length - position) : 0;
    if (count != 0)
        std::memcpy(buffer, open->data.data() + position, size_t(count));
    if (outRead != nullptr)
        *outRead = count;
    // Reading at a given place moves the shared position too: 5 bytes read at 10 leave it at 15,
    // where the next Read goes on. Reaching the end is a success with a count of 0, not a failure.
    open->position = position + count;
    return true;
}

bool AssetCatalogFileSystemHandler::Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t* outRead)
{
    OpenAsset* open = GetOpen(entry);
    if (open == nullptr)
        return false;
    return ReadAt(entry, open->position, size, buffer, outRead);
}

bool AssetCatalogFileSystemHandler::Close(FileSystemEntry& entry)
{
    OpenAsset* open = GetOpen(entry);
    if (open == nullptr)
        return false;
    // The destructor releases the asset's bytes before the block that holds the object goes.
    // Clearing the file afterwards makes a second Close return false.
    open->~OpenAsset();
    FreeWithLabel(open, kMemFile);
    entry.SetFile(nullptr);
    return true;
}

bool AssetCatalogFileSystemHandler::Seek(FileSystemEntry& entry, int64_t offset, FileOrigin origin)
{
    OpenAsset* open = GetOpen(entry);
    if (open == nullptr)
        return false;
    const int64_t length = int64_t(open->data.size());
    int64_t target;
    switch (origin)
    {
        case kFileOriginBegin: target = offset; break;
        case kFileOriginCurrent: target = int64_t(open->position) + offset; break;
        // From the end, offset counts backwards: with 100 bytes, an offset of 10 lands on 90, and
        // a negative one is refused as past the end.
        case kFileOriginEnd: target = length - offset; break;
        default:
            // An unknown origin rewinds to the start and counts as success.
            open->position = 0;
            return true;
    }
    // Landing exactly on the end is allowed. A refused seek leaves the position where it was.
    if (target < 0 || target > length)
        return false;
    open->position = uint64_t(target);
    return true;
}

uint64_t AssetCatalogFileSystemHandler::Position(FileSystemEntry& entry)
{
    OpenAsset* open = GetOpen(entry);
    return open != nullptr ? open->position : 0;
}

uint64_t AssetCatalogFileSystemHandler::Size(FileSystemEntry& entry)
{
    if (OpenAsset* open = GetOpen(entry))
        return open->data.size();
    // For an entry that is not open the asset is loaded just to be measured; 0 also stands for one
    // that cannot be loaded.
    dynamic_array<uint8_t, kMemFile> data;
    return LoadAsset(entry.GetPath(), data) ? data.size() : 0;
}
