/*
 * Serves files out of mounted archives through one sorted map from full node key to the reader and
 * node behind it. Mounting or adding a reader fills the map and removing a reader repairs it,
 * while lookups, listings and opens consult it under the mutex. Opening a path yields an
 * ArchiveReadFile, which turns positions within the node into positions in the reader's data and
 * works without the map from then on. A static initialiser at the end registers the factory that
 * builds such a file system for the player data.
 */
#include "Runtime/Archive/ArchiveFileSystem.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Utilities/PathNameUtility.h"

// --- ArchiveReadFile ------------------------------------------------------------

ArchiveReadFile::ArchiveReadFile(ArchiveStorageReader* reader, const ArchiveNode& node)
    : m_Reader(reader)
    , m_Acquired(false)
    , m_Offset(node.offset)
    , m_Size(node.size)
    , m_Position(0)
{
    // A failure here is not reported: the file still counts as open, and ReadAt tries the
    // acquisition again.
    m_Acquired = m_Reader->AcquireFile();
}

ArchiveReadFile::~ArchiveReadFile()
{
    Close();
}

// May be called repeatedly, as the destructor does after an explicit Close: the cleared reader
// turns later calls into no-ops.
bool ArchiveReadFile::Close()
{
    if (m_Reader != nullptr)
    {
        // Only a successful acquisition is given back, which keeps the reader's count balanced.
        // This comes before the reference is dropped, since that may destroy the reader.
        if (m_Acquired)
            m_Reader->ReleaseFile();
        m_Reader.Reset();
        m_Acquired = false;
    }
    return true;
}

bool ArchiveReadFile::ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* outRead)
{
    uint64_t read = 0;
    bool ok = false;
    if (m_Reader != nullptr && position <= m_Size)
    {
        // The archive file could not be opened when this node was: try again.
        if (!m_Acquired)
            m_Acquired = m_Reader->AcquireFile();
        // Cannot wrap, because position is at most m_Size. In a node of 100 bytes, asking for 50
        // at position 90 wants 10; at position 100 it wants 0.
        const uint64_t wanted = std::min(size, m_Size - position);
        ok = m_Acquired && m_Reader->Read(m_Offset + position, wanted, buffer, &read);
        // A positioned read moves the current position as well, so a following Read continues
        // where this one stopped.
        m_Position = position + read;
    }
    if (outRead != nullptr)
        *outRead = read;
    return ok;
}

bool ArchiveReadFile::Read(uint64_t size, void* buffer, uint64_t* outRead)
{
    return ReadAt(m_Position, size, buffer, outRead);
}

bool ArchiveReadFile::Seek(int64_t offset, FileOrigin origin)
{
    // Unsigned arithmetic handles negative offsets: from position 20, an offset of -5 wraps round
    // to 15. From position 3 it gives 2^64 - 2, which the size check below refuses.
    uint64_t target;
    if (origin == kFileOriginEnd)
        target = m_Size - uint64_t(offset);
    else if (origin == kFileOriginCurrent)
        target = m_Position + uint64_t(offset);
    else
        target = uint64_t(offset);
    // Wrapped (negative) targets land beyond the size as well.
    if (target >= m_Size)
        return false;
    m_Position = target;
    return true;
}

// --- ArchiveFileSystem: archives and readers -----------------------------------------

ArchiveFileSystem::ArchiveFileSystem(const char* prefix)
    : m_Prefix(prefix != nullptr ? prefix : "")
{
    // ToAbsolute and Enumerate add the separator themselves: "P/" is kept as "P".
    if (!m_Prefix.empty() && m_Prefix.back() == '/')
        m_Prefix.pop_back();
}

ArchiveFileSystem::~ArchiveFileSystem() = default;

bool ArchiveFileSystem::MountArchive(const char* archivePath, const char* nodePrefix)
{
    // The empty text and "<>" are reserved keys of the archive map.
    if (archivePath == nullptr || archivePath[0] == '\0' || std::strcmp(archivePath, "<>") == 0)
        return false;
    RefPtr<ArchiveStorageReader> reader = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    if (reader->Open(archivePath) != kArchiveOK)
        return false;
    // Must precede RegisterReader, which builds the map keys from this prefix.
    reader->SetNodePrefix(nodePrefix);
    {
        // The archive was opened before the lock is taken, so other threads do not wait on that
        // file access.
        Mutex::AutoLock lock(m_Mutex);
        // A path that is already mounted keeps its first reader; the new one is closed and
        // dropped.
        if (!m_Archives.emplace(core_string(archivePath), reader).second)
        {
            reader->ReleaseFile();
            return false;
        }
        RegisterReader(reader.Get());
    }
    // The file stays closed until a node is opened.
    reader->ReleaseFile();
    return true;
}

// Callers hold the mutex.
void ArchiveFileSystem::RegisterReader(ArchiveStorageReader* reader)
{
    // Listed even when its directory has not been read, so that RemoveReader can find it.
    m_Readers.push_back(reader);
    if (!reader->IsDirectoryRead())
        return;
    // The map keeps plain pointers to the reader and into its node list, so both must stay in
    // place while the reader is registered. Assignment replaces an existing entry, which is how
    // the newest reader comes to serve a shared key.
    for (const ArchiveNode& node : reader->GetNodes())
        m_Nodes[reader->GetNodePrefix() + node.path] = NodeRef(reader, &node);
}

// No reference is taken, so the caller has to keep the reader alive until RemoveReader.
bool ArchiveFileSystem::AddReader(ArchiveStorageReader* reader)
{
    Mutex::AutoLock lock(m_Mutex);
    RegisterReader(reader);
    return true;
}

bool ArchiveFileSystem::RemoveReader(ArchiveStorageReader* reader)
{
    Mutex::AutoLock lock(m_Mutex);
    auto listed = std::find(m_Readers.begin(), m_Readers.end(), reader);
    if (listed == m_Readers.end())
        return true;
    // Taken off the list before the search below, which would otherwise find this reader again as
    // its own replacement.
    m_Readers.erase(listed);
    if (!reader->IsDirectoryRead())
        return true;

    // Only keys this reader serves go; a key it had shadowed returns to the
    // newest remaining reader that holds it, so unloading one archive never
    // hides another's files.
    for (const ArchiveNode& node : reader->GetNodes())
    {
        const core_string key = reader->GetNodePrefix() + node.path;
        auto found = m_Nodes.find(key);
        // Another reader serves this key, so its entry stays as it is.
        if (found == m_Nodes.end() || found->second.first != reader)
            continue;
        m_Nodes.erase(found);
        for (auto other = m_Readers.rbegin(); other != m_Readers.rend(); ++other)
        {
            ArchiveStorageReader* candidate = *other;
            if (!candidate->IsDirectoryRead())
                continue;
            const core_string& prefix = candidate->GetNodePrefix();
            // A reader can hold the key only if the key starts with its prefix: with prefix "a/",
            // the key "a/level0" is compared as "level0" against the node paths.
            if (key.compare(0, prefix.size(), prefix) != 0)
                continue;
            const ArchiveNodes& nodes = candidate->GetNodes();
            // Searched from the back, because RegisterReader lets the last of several nodes with
            // the same path win.
            auto match = std::find_if(nodes.rbegin(), nodes.rend(),
                                      [&](const ArchiveNode& n) { return key.compare(prefix.size(), core_string::npos, n.path) == 0; });
            if (match != nodes.rend())
            {
                m_Nodes[key] = NodeRef(candidate, &*match);
                break;
            }
        }
    }
    return true;
}

bool ArchiveFileSystem::HasReaders()
{
    Mutex::AutoLock lock(m_Mutex);
    return !m_Readers.empty();
}

// A path that is just the mount prefix, with or without a '/', gives the empty text, which
// Enumerate takes as the root.
core_string ArchiveFileSystem::GetArchiveRelativePath(const char* path) const
{
    const char* rest = path;
    if (!m_Prefix.empty() && std::strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0)
        rest += m_Prefix.size();
    if (*rest == '/')
        ++rest;
    return core_string(rest);
}

ArchiveFileSystem::NodeRef ArchiveFileSystem::FindNode(const char* path)
{
    auto found = m_Nodes.find(GetArchiveRelativePath(path));
    if (found == m_Nodes.end())
        return NodeRef(nullptr, nullptr);
    return found->second;
}

// --- Content operations ----------------------------------------------------------------

bool ArchiveFileSystem::Open(FileSystemEntry& entry, FilePermission mode)
{
    if (mode != kReadPermission)
        return false;
    ArchiveReadFile* file;
    {
        Mutex::AutoLock lock(m_Mutex);
        NodeRef node = FindNode(entry.GetPath());
        if (node.first == nullptr)
            return false;
        // Created under the lock, so the reader cannot be removed between the lookup and the
        // moment the file takes its own reference.
        file = VELMO_NEW(ArchiveReadFile, kMemFile)(node.first, *node.second);
    }
    entry.SetHandlers(this, this);
    entry.SetFile(static_cast<IFile*>(file));
    return true;
}

uint64_t ArchiveFileSystem::ClosedFileSize(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    NodeRef node = FindNode(entry.GetPath());
    // A path that names no node also gives 0, the same as an empty file.
    return node.second != nullptr ? node.second->size : 0;
}

bool ArchiveFileSystem::HandlesPath(const char* path)
{
    // Only at the start: a prefix met in the middle of a path names nothing here.
    return !m_Prefix.empty() && std::strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

// --- Path operations -------------------------------------------------------------------

core_string ArchiveFileSystem::ToAbsolute(const char* path)
{
    return AppendPathName(m_Prefix, path);
}

bool ArchiveFileSystem::IsAbsolute(const char* path)
{
    return std::strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

void ArchiveFileSystem::BindEntry(FileSystemEntry& entry)
{
    entry.SetHandlers(this, this);
}

bool ArchiveFileSystem::GetParentDirectory(const char* path, core_string& outParent)
{
    // Written before the lookup, so the caller gets the parent's path even when the answer is
    // false.
    outParent = DeleteLastPathNameComponent(path);
    Mutex::AutoLock lock(m_Mutex);
    return FindNode(outParent.c_str()).first != nullptr;
}

bool ArchiveFileSystem::IsDirectory(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    NodeRef node = FindNode(entry.GetPath());
    return node.second != nullptr && (node.second->flags & NodeFlagDirectory) != 0;
}

bool ArchiveFileSystem::Exists(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    return FindNode(entry.GetPath()).first != nullptr;
}

bool ArchiveFileSystem::Enumerate(FileSystemEntry& directory, FileEntryInfoArray& outRecords, bool recursive,
                                  void*, uint32_t filterFlags)
{
    // Records come back in the form of the request: with the mount prefix for an absolute
    // directory, as bare keys otherwise.
    const bool absolute = IsAbsolute(directory.GetPath());
    core_string dir = GetArchiveRelativePath(directory.GetPath());
    if (!dir.empty() && dir.back() == '/')
        dir.pop_back();

    Mutex::AutoLock lock(m_Mutex);
    auto it = m_Nodes.begin();
    if (!dir.empty())
    {
        // The directory must be a node of its own.
        it = m_Nodes.find(dir);
        if (it == m_Nodes.end())
            return false;
        ++it;
    }
    else if (it == m_Nodes.end())
    {
        return false;
    }

    // Where a member's own name starts: for "a" this is 2, just past the '/'. The root has no
    // separator to skip.
    const size_t memberStart = dir.empty() ? 0 : dir.size() + 1;
    for (; it != m_Nodes.end(); ++it)
    {
        const core_string& key = it->first;
        // The map is sorted, so the keys that start with the directory's text stand together and
        // the first other key ends the walk.
        if (key.compare(0, dir.size(), dir) != 0)
            break;
        // Such keys can lie among the members: "a-b" sorts between "a" and "a/x", because '-'
        // comes before '/'. Stopping here instead of skipping would lose "a/x".
        if (!dir.empty() && (key.size() <= dir.size() || key[dir.size()] != '/'))
            continue;
        // A further '/' marks a deeper level: when listing "a", "a/b" is kept and "a/b/c" is
        // skipped.
        if (!recursive && key.find('/', memberStart) != core_string::npos)
            continue;

        FileEntryInfo record = {};
        core_string path = absolute ? m_Prefix + "/" + key : key;
        const size_t length = std::min<size_t>(path.size(), kMaxPathLength);
        std::memcpy(record.path, path.data(), length);
        record.path[length] = '\0';
        record.isDirectory = (it->second.second->flags & NodeFlagDirectory) != 0;
        outRecords.push_back(record);
        // The filter judges a finished record, so the record is appended first and taken off again
        // if refused.
        if (filterFlags != 0 && IsFilteredOut(outRecords.back(), filterFlags))
            outRecords.pop_back();
    }
    return true;
}

// --- Player data archive -----------------------------------------------------------------

FileSystemHandler* CreatePlayerDataArchiveFileSystem(const char* dataFolder, const char* archivePath)
{
    // The owning pointer frees the handler if mounting fails; Detach passes ownership to the
    // caller on success.
    UniqueLabelledPtr<ArchiveFileSystem> handler = MakeUniqueLabelled<ArchiveFileSystem>(kMemFile, dataFolder);
    if (!handler->MountArchive(archivePath, nullptr))
        return nullptr;
    return handler.Detach();
}

void RegisterPlayerDataArchiveFactory()
{
    SetPlayerDataArchiveFactory(CreatePlayerDataArchiveFileSystem);
}

namespace
{
void InstallPlayerDataArchiveFactory(void*)
{
    RegisterPlayerDataArchiveFactory();
}

// The comma expression makes the registration run during static initialisation; the stored 0
// carries no meaning.
const int g_PlayerDataArchiveFactoryRegistered = (RegisterStaticInitCleanup(&InstallPlayerDataArchiveFactory, nullptr, 0), 0);
}
