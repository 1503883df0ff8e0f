/*
 * Keeps a tree of files and directories in one sorted map from normalised path key to
 * heap-allocated entry, where null contents mark a directory. Public calls turn the path into a
 * key with NormalizeKey, take m_Mutex and look the entry up. Open wraps an entry's contents in a
 * MemoryFile that holds its own reference, and Close uses the reference count to decide when the
 * entry is idle again. The map holds one reference per file, so contents can outlive their entry
 * while a file is still open on them.
 */
#include "Runtime/Files/MemoryFileSystem.h"

#include <cstring>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Files/FilesInternal.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"

MemoryFileSystem::MemoryFileSystem(const char* prefix)
    : m_Prefix(prefix ? prefix : "")
{
    // "mem:/" is stored as "mem:", because Enumerate and AppendPathName put the separator back
    // themselves.
    if (!m_Prefix.empty() && m_Prefix.back() == '/')
        m_Prefix.pop_back();
    // The root directory exists from the start, so lookups of the empty key succeed and
    // CreateDirectory on it returns false.
    m_Entries[core_string()] = NewEntry(nullptr);
}

MemoryFileSystem::~MemoryFileSystem()
{
    for (auto& pair : m_Entries)
        FreeEntry(pair.second);
    m_Entries.clear();
}

// Takes over the caller's reference without adding one: new contents start at a count of 1, and
// that one belongs to the entry. Null contents make a directory.
MemoryFileSystem::MemoryEntry* MemoryFileSystem::NewEntry(MemoryFileData* contents)
{
    MemoryEntry* entry = VELMO_NEW(MemoryEntry, kMemFile)();
    entry->contents = contents;
    entry->modified = DateTime();
    entry->state = kIdle;
    return entry;
}

// Drops just the map's reference. The caller must also erase the map slot, or it would be left
// with a dangling pointer.
void MemoryFileSystem::FreeEntry(MemoryEntry* entry)
{
    if (entry->contents != nullptr)
        entry->contents->Release();
    VELMO_DELETE(entry, kMemFile);
}

// The caller must hold m_Mutex, and go on holding it for as long as it uses the returned entry,
// since Delete and Move free entries under that lock.
MemoryFileSystem::MemoryEntry* MemoryFileSystem::Find(const core_string& key)
{
    EntryMap::iterator it = m_Entries.find(key);
    return it != m_Entries.end() ? it->second : nullptr;
}

// Reads nothing but m_Prefix, which is fixed after construction, so it may run outside the lock. A
// null path gives the empty key, the root.
core_string MemoryFileSystem::NormalizeKey(const char* path) const
{
    const char* text = path ? path : "";
    // Only a prefix at the start counts: "x/mem:/a" is not a memory path.
    core_string key(SkipPathPrefix(text, m_Prefix.c_str(), m_Prefix.size(), true));
    if (!key.empty() && key.back() == '/')
        key.pop_back();
    for (char& c : key)
        c = ToLowerASCII(c);
    return key;
}

// For directory "a", the key "ab/c" fails because its character at index 1 is not '/'. "a/b/c" is
// a member, but not a direct one: the search from index 2 finds another '/'. For the root the
// search starts at 0, so "b" is direct and "b/c" is not.
bool MemoryFileSystem::IsMemberKey(const core_string& directoryKey, const core_string& key, bool directOnly)
{
    if (key == directoryKey)
        return false;
    size_t restStart = 0;
    if (!directoryKey.empty())
    {
        if (key.size() <= directoryKey.size() + 1 || key.compare(0, directoryKey.size(), directoryKey) != 0 ||
            key[directoryKey.size()] != '/')
            return false;
        restStart = directoryKey.size() + 1;
    }
    return !directOnly || key.find('/', restStart) == core_string::npos;
}

// A writer shuts out later readers and writers of the same file, while readers shut out nobody.
// The three early returns give false without setting an error on the entry.
bool MemoryFileSystem::Open(FileSystemEntry& entry, FilePermission mode)
{
    if (int(mode) < 0 || int(mode) > 3)
        return false;
    core_string key = NormalizeKey(entry.GetPath());
    UniqueLabelledPtr<MemoryFile> file;
    {
        Mutex::AutoLock lock(m_Mutex);
        MemoryEntry* found = Find(key);
        if (mode != kReadPermission)
        {
            // Opening for write creates a missing file; its parent directory need not exist.
            if (found == nullptr)
            {
                found = NewEntry(VELMO_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, MultiBlocksMemoryFileData::kDefaultBlockSize));
                m_Entries[key] = found;
            }
            if (found->contents == nullptr || found->state == kWriting)
                return false;
            found->state = kWriting;
            // The MemoryFile adds its own reference, so the count is at least 2 while it is open.
            file = MakeUniqueLabelled<MemoryFile>(kMemFile, kMemFile, found->contents, mode);
            bool ok = true;
            // Write mode empties the file and append mode starts at its end. A mode that is
            // neither keeps both length and position.
            if (mode == kWritePermission)
                ok = file->SetLength(0);
            else if (mode == kAppendPermission)
                ok = file->Seek(0, kFileOriginEnd);
            // A failed truncate or seek closes the file again, and the IsOpen check after the lock
            // reports it. The state goes back to idle only if no other open file still refers to
            // the contents.
            if (!ok)
            {
                file->Close();
                if (found->contents->GetRefCount() == 1)
                    found->state = kIdle;
            }
        }
        else
        {
            if (found == nullptr || (found->contents != nullptr && found->state == kWriting))
                return false;
            found->state = kReading;
            // A directory has no contents and opens as a new empty file.
            file = MakeUniqueLabelled<MemoryFile>(kMemFile, kMemFile, found->contents, mode);
        }
    }
    if (!file->IsOpen())
    {
        file.Reset();
        entry.SetError(kFileSystemErrorOther);
        return false;
    }
    entry.SetHandlers(this, this);
    // The entry holds the file until Close.
    entry.SetFile(file.Detach());
    return true;
}

bool MemoryFileSystem::Close(FileSystemEntry& entry)
{
    // The base close comes first so that the count below is taken after this file has gone. With
    // two readers the count is 3; the first close leaves 2 and the state stays, the second leaves
    // 1, the map's own, and the entry turns idle.
    if (!IFileContentHandler::Close(entry))
        return false;
    Mutex::AutoLock lock(m_Mutex);
    MemoryEntry* found = Find(NormalizeKey(entry.GetPath()));
    // The entry may have been deleted or moved while the file was open; closing still succeeds
    // then.
    if (found != nullptr && (found->contents == nullptr || found->contents->GetRefCount() == 1))
        found->state = kIdle;
    return true;
}

uint64_t MemoryFileSystem::ClosedFileSize(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    MemoryEntry* found = Find(NormalizeKey(entry.GetPath()));
    return found != nullptr && found->contents != nullptr ? found->contents->GetSize() : 0;
}

bool MemoryFileSystem::HandlesPath(const char* path)
{
    return IsAbsolute(path);
}

core_string MemoryFileSystem::ToAbsolute(const char* path)
{
    if (IsAbsolute(path))
        return core_string(path);
    return AppendPathName(m_Prefix.c_str(), path);
}

bool MemoryFileSystem::IsAbsolute(const char* path)
{
    // With an empty prefix the comparison covers zero characters, so every non-null path counts as
    // absolute.
    return path != nullptr && std::strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

void MemoryFileSystem::BindEntry(FileSystemEntry& entry)
{
    entry.SetHandlers(this, this);
}

// outParent is filled in even when the result is false, which means that no such entry exists.
bool MemoryFileSystem::GetParentDirectory(const char* path, core_string& outParent)
{
    outParent = DeleteLastPathNameComponent(path);
    Mutex::AutoLock lock(m_Mutex);
    return Find(NormalizeKey(outParent.c_str())) != nullptr;
}

const char* MemoryFileSystem::GetLastPathComponent(const char* path)
{
    return FilesInternal::LastPathComponent(path);
}

bool MemoryFileSystem::IsDirectory(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    MemoryEntry* found = Find(NormalizeKey(entry.GetPath()));
    return found != nullptr && found->contents == nullptr;
}

DateTime MemoryFileSystem::LastModified(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    MemoryEntry* found = Find(NormalizeKey(entry.GetPath()));
    return found != nullptr ? found->modified : DateTime();
}

bool MemoryFileSystem::IsInUse(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    MemoryEntry* found = Find(NormalizeKey(entry.GetPath()));
    return found != nullptr && found->contents != nullptr && found->state == kWriting;
}

bool MemoryFileSystem::CreateFile(FileSystemEntry& entry)
{
    core_string key = NormalizeKey(entry.GetPath());
    Mutex::AutoLock lock(m_Mutex);
    // A file and a directory cannot share a key, so either kind already there makes this fail.
    if (Find(key) != nullptr)
        return false;
    m_Entries[key] = NewEntry(VELMO_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, MultiBlocksMemoryFileData::kDefaultBlockSize));
    return true;
}

bool MemoryFileSystem::CreateDirectory(FileSystemEntry& entry)
{
    core_string key = NormalizeKey(entry.GetPath());
    Mutex::AutoLock lock(m_Mutex);
    if (Find(key) != nullptr)
        return false;
    m_Entries[key] = NewEntry(nullptr);
    return true;
}

bool MemoryFileSystem::Delete(FileSystemEntry& entry, bool recursive)
{
    core_string key = NormalizeKey(entry.GetPath());
    if (key.empty())
        return false; // the root stays
    Mutex::AutoLock lock(m_Mutex);
    EntryMap::iterator it = m_Entries.find(key);
    if (it == m_Entries.end())
        return false;
    if (it->second->contents == nullptr)
    {
        // Members sort directly after the directory's key and its '/'.
        core_string memberPrefix = key + "/";
        // Starting at "a/" rather than just after "a" matters: a sibling such as "a-b" sorts
        // between the two and must not be deleted.
        EntryMap::iterator first = m_Entries.lower_bound(memberPrefix);
        EntryMap::iterator last = first;
        while (last != m_Entries.end() && last->first.compare(0, memberPrefix.size(), memberPrefix) == 0)
            ++last;
        if (first != last)
        {
            if (!recursive)
                return false;
            for (EntryMap::iterator member = first; member != last; ++member)
                FreeEntry(member->second);
            m_Entries.erase(first, last);
        }
        // Looked up afresh, so that nothing depends on the old iterator surviving the range erase.
        it = m_Entries.find(key);
    }
    FreeEntry(it->second);
    m_Entries.erase(it);
    return true;
}

// Moves single files only; a directory as source or target is refused. An existing target file is
// replaced unless it is being written.
bool MemoryFileSystem::Move(FileSystemEntry& from, FileSystemEntry& to)
{
    core_string fromKey = NormalizeKey(from.GetPath());
    core_string toKey = NormalizeKey(to.GetPath());
    Mutex::AutoLock lock(m_Mutex);
    MemoryEntry* source = Find(fromKey);
    if (source == nullptr || source->contents == nullptr)
        return false;
    MemoryEntry* target = Find(toKey);
    if (target != nullptr)
    {
        if (target->contents == nullptr || target->state == kWriting || target == source)
            return false;
        // Files still open on the old target keep its contents alive through their own references.
        target->contents->Release();
        target->contents = source->contents;
    }
    else
        m_Entries[toKey] = NewEntry(source->contents);
    // Without this, FreeEntry would release the reference that the target entry now owns.
    source->contents = nullptr; // handed over
    FreeEntry(source);
    m_Entries.erase(fromKey);
    return true;
}

// Appends to outRecords without clearing it. False means either that the directory is missing or
// that some paths were too long and left out; in the second case the other records are still
// delivered.
bool MemoryFileSystem::Enumerate(FileSystemEntry& directory, FileEntryInfoArray& outRecords, bool recursive,
                                 void*, uint32_t filterFlags)
{
    core_string directoryKey = NormalizeKey(directory.GetPath());
    if (!directoryKey.empty() && directoryKey.back() == '/')
        directoryKey.pop_back();
    bool absolute = IsAbsolute(directory.GetPath());
    bool complete = true;
    Mutex::AutoLock lock(m_Mutex);
    if (Find(directoryKey) == nullptr)
        return false;
    for (const auto& pair : m_Entries)
    {
        if (!IsMemberKey(directoryKey, pair.first, !recursive))
            continue;
        // Results take the form of the request: listing "mem:/a" gives "mem:/a/b", listing "a"
        // gives "a/b".
        core_string path = absolute ? m_Prefix + "/" + pair.first : pair.first;
        if (!CheckPathLength(path.c_str(), "MemoryFileSystem::Enumerate"))
        {
            complete = false;
            continue;
        }
        FileEntryInfo record;
        // The copy has no bound of its own and relies on the length check above; the extra byte is
        // the terminator.
        std::memcpy(record.path, path.c_str(), path.size() + 1);
        record.modificationDate = pair.second->modified;
        record.isDirectory = pair.second->contents == nullptr;
        record.isSymLink = false;
        record.isHidden = false;
        if (!IsFilteredOut(record, filterFlags))
            outRecords.push_back(record);
    }
    return complete;
}

bool MemoryFileSystem::Exists(FileSystemEntry& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    return Find(NormalizeKey(entry.GetPath())) != nullptr;
}
