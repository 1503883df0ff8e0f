#include "Runtime/Archive/AssetBundleFileSystem.h"

#include <cstring>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Archive/ArchiveFileSystem.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/LocalFileSystem.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
AssetBundleFileSystem* g_AssetBundleFileSystem = nullptr;

void CleanupAssetBundleFileSystem(void*)
{
    DestroyAssetBundleFileSystem();
}

const int g_AssetBundleFileSystemRegistered = (RegisterStaticInitCleanup(nullptr, &CleanupAssetBundleFileSystem, 0), 0);
}

AssetBundleFileSystem* GetAssetBundleFileSystem()
{
    if (g_AssetBundleFileSystem == nullptr)
        g_AssetBundleFileSystem = VELMO_NEW(AssetBundleFileSystem, kMemFile)("archive:/");
    return g_AssetBundleFileSystem;
}

void DestroyAssetBundleFileSystem()
{
    if (g_AssetBundleFileSystem == nullptr)
        return;
    if (g_AssetBundleFileSystem->IsMounted() && IsFileSystemCreated())
        GetFileSystem().Unmount(g_AssetBundleFileSystem);
    VELMO_DELETE(g_AssetBundleFileSystem, kMemFile);
    g_AssetBundleFileSystem = nullptr;
}

AssetBundleFileSystem::AssetBundleFileSystem(const char* prefix)
    : m_Prefix(prefix)
    , m_Mounted(false)
{
}

AssetBundleFileSystem::~AssetBundleFileSystem() = default;

bool AssetBundleFileSystem::AddArchive(ArchiveStorageReader* reader)
{
    if (!m_Mounted)
    {
        GetFileSystem().Mount(this);
        m_Mounted = true;
    }
    if (m_Archives == nullptr)
        m_Archives = MakeUniqueLabelled<ArchiveFileSystem>(kMemFile, m_Prefix.c_str());
    bool added = m_Archives->AddReader(reader);
    if (!added)
        UnmountWhenIdle();
    return added;
}

void AssetBundleFileSystem::RemoveArchive(ArchiveStorageReader* reader)
{
    if (m_Archives == nullptr)
        return;
    m_Archives->RemoveReader(reader);
    UnmountWhenIdle();
}

void AssetBundleFileSystem::UnmountWhenIdle()
{
    if (m_Mounted && m_Archives != nullptr && !m_Archives->HasReaders())
    {
        GetFileSystem().Unmount(this);
        m_Mounted = false;
    }
}

bool AssetBundleFileSystem::HandlesPath(const char* path)
{
    return IsAbsolute(path);
}

core_string AssetBundleFileSystem::ToAbsolute(const char* path)
{
    if (IsAbsolute(path))
        return core_string(path);
    return AppendPathName(m_Prefix, path);
}

bool AssetBundleFileSystem::IsAbsolute(const char* path)
{
    return std::strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

void AssetBundleFileSystem::BindEntry(FileSystemEntry& entry)
{
    if (m_Archives != nullptr)
        m_Archives->BindEntry(entry);
    else
        GetFileSystem().GetLocalFileSystem()->BindEntry(entry);
}
