/*
 * Ties a path to the handlers that serve it and passes each operation on to one of them. Setting a
 * path stores it, asks the file system for the claiming handler and lets that handler's BindEntry
 * fill in the handler pointers. Path and directory operations then go to the resolving handler,
 * Size to the content handler. An entry that could not be bound has null handlers, so its
 * operations answer false or 0.
 */
#include "Runtime/Files/FileSystemEntry.h"

#include <cstring>

#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Files/FilesInternal.h"

// Null passes because SetPathUnbound stores it as an empty path. The limit is inclusive: 1039
// characters and the terminator exactly fill the 1040-byte buffer, while 1040 characters are
// refused.
bool CheckPathLength(const char* path, const char* caller)
{
    if (path == nullptr)
        return true;
    size_t length = std::strlen(path);
    if (length <= kMaxPathLength)
        return true;
    // Cutting the path could name another file, so the path is refused.
    FilesInternal::LogError("%s: path of %zu characters is longer than the limit of %d and is refused: '%.80s...'",
                            caller, length, int(kMaxPathLength), path);
    return false;
}

FileSystemEntry::FileSystemEntry()
{
    Reset();
}

FileSystemEntry::FileSystemEntry(const char* path)
{
    // Set begins by releasing the old binding, so the pointers must be null before it runs for the
    // first time.
    Reset();
    Set(path);
}

FileSystemEntry::FileSystemEntry(const FileSystemEntry& other)
{
    Reset();
    CopyFrom(other);
}

FileSystemEntry& FileSystemEntry::operator=(const FileSystemEntry& other)
{
    if (this != &other)
    {
        // Releasing needs the old handlers and file, so it has to come before Reset clears them.
        ReleaseBinding();
        Reset();
        CopyFrom(other);
    }
    return *this;
}

FileSystemEntry::~FileSystemEntry()
{
    ReleaseBinding();
}

void FileSystemEntry::Reset()
{
    m_Path[0] = '\0';
    m_Handler = nullptr;
    m_ContentHandler = nullptr;
    m_File = nullptr;
    m_Error = kFileSystemErrorNone;
}

// Leaves the pointers as they were; a caller that goes on using the entry must call Reset next, as
// Set and the assignment do.
void FileSystemEntry::ReleaseBinding()
{
    // A file still open here (a lock taken through the entry, say) would keep
    // its descriptor and lock for the life of the process.
    if (m_File != nullptr && m_ContentHandler != nullptr)
        m_ContentHandler->Close(*this);
    if (m_Handler != nullptr)
        m_Handler->ReleaseEntry(*this);
}

// Goes straight to the other entry's handler without asking FindHandler, so the copy stays with
// that handler even if a newer mount now claims the path.
void FileSystemEntry::CopyFrom(const FileSystemEntry& other)
{
    std::memcpy(m_Path, other.m_Path, std::strlen(other.m_Path) + 1);
    m_Handler = other.m_Handler;
    m_ContentHandler = other.m_ContentHandler;
    m_File = nullptr;
    m_Error = kFileSystemErrorNone;
    if (m_Handler != nullptr)
        m_Handler->BindEntry(*this);
}

bool FileSystemEntry::SetPathUnbound(const char* path)
{
    if (!CheckPathLength(path, "FileSystemEntry"))
    {
        m_Path[0] = '\0';
        m_Error = kFileSystemErrorOther;
        return false;
    }
    const char* text = path ? path : "";
    std::memcpy(m_Path, text, std::strlen(text) + 1);
    return true;
}

// The path must not point into this entry's own buffer, which Reset empties before the text is
// copied.
bool FileSystemEntry::Set(const char* path)
{
    ReleaseBinding();
    Reset();
    if (!SetPathUnbound(path))
        return false;
    for (char* c = m_Path; *c != '\0'; ++c)
    {
        if (*c == '\\')
            *c = '/';
    }
    // Without a file system the entry keeps its path but stays unbound.
    if (!IsFileSystemCreated())
        return false;
    // The handler is chosen on the path as it was given.
    FileSystemHandler* handler = GetFileSystem().FindHandler(path ? path : "");
    if (handler == nullptr)
        return false;
    handler->BindEntry(*this);
    return true;
}

const char* FileSystemEntry::GetLastPathComponent() const
{
    return FilesInternal::LastPathComponent(m_Path);
}

bool FileSystemEntry::Exists()
{
    return m_Handler != nullptr && m_Handler->Exists(*this);
}

bool FileSystemEntry::IsDirectory()
{
    return m_Handler != nullptr && m_Handler->IsDirectory(*this);
}

bool FileSystemEntry::DirectoryExists()
{
    return m_Handler != nullptr && m_Handler->IsDirectory(*this) && m_Handler->Exists(*this);
}

bool FileSystemEntry::CreateDirectory()
{
    return m_Handler != nullptr && m_Handler->CreateDirectory(*this);
}

bool FileSystemEntry::Delete(bool recursive)
{
    return m_Handler != nullptr && m_Handler->Delete(*this, recursive);
}

bool FileSystemEntry::SetFileFlags(uint32_t mask, uint32_t values)
{
    return m_Handler != nullptr && m_Handler->SetFileFlags(*this, mask, values);
}

bool FileSystemEntry::IsInUse()
{
    return m_Handler != nullptr && m_Handler->IsInUse(*this);
}

uint64_t FileSystemEntry::Size()
{
    return m_ContentHandler != nullptr ? m_ContentHandler->Size(*this) : 0;
}

bool FileSystemEntry::Lock(int operation, FileAccessor* accessor)
{
    if (m_Handler == nullptr)
        return false;
    if (!m_Handler->Lock(*this, operation))
        return false;
    // A successful operation may leave no open file in the entry; the accessor is then left alone
    // and the answer is still true.
    if (accessor != nullptr && m_File != nullptr)
        accessor->BorrowOpenFile(*this);
    return true;
}

bool FileSystemEntry::DeletePath(const char* path, bool recursive)
{
    FileSystemEntry entry(path);
    return entry.Delete(recursive);
}
