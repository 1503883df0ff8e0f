/*
 * Keeps its own copy of an entry and passes each operation to the content handler bound to it,
 * looked up anew at every call. The open file is held in that entry. It is either opened here and
 * closed through the handler, or borrowed from another entry, in which case it is only let go. Two
 * flags tell these cases apart for Close and the destructor.
 */
#include "Runtime/Files/FileAccessor.h"

#include "Runtime/Files/FileSystemHandler.h"

FileAccessor::FileAccessor()
    : m_Opened(false)
    , m_Borrowed(false)
{
}

FileAccessor::~FileAccessor()
{
    if (m_Opened && m_Entry.GetContentHandler() != nullptr)
        Close();
    // Also covers a borrowed entry without a content handler, for which Close was not called.
    if (m_Borrowed)
        m_Entry.SetFile(nullptr);
}

bool FileAccessor::Open(const FileSystemEntry& entry, FilePermission mode)
{
    if (m_Borrowed)
        m_Entry.SetFile(nullptr);
    m_Borrowed = false;
    m_Entry = entry;
    // The copy must not start out with a file that the caller's entry has open; the handler is to
    // open one for this accessor.
    m_Entry.SetFile(nullptr);
    // Set before the handler is asked, so it is true after a failed open too. Close does not reset
    // it, and a later Close reaches the handler again.
    m_Opened = true;
    FileAccessorHandler* handler = m_Entry.GetContentHandler();
    return handler != nullptr && handler->Open(m_Entry, mode);
}

bool FileAccessor::Open(const char* path, FilePermission mode)
{
    FileSystemEntry entry(path);
    return Open(entry, mode);
}

void FileAccessor::BorrowOpenFile(const FileSystemEntry& owner)
{
    if (m_Borrowed)
        m_Entry.SetFile(nullptr);
    m_Entry = owner;
    // Takes the owner's own handlers, because the borrowed file has to be used through the handler
    // that opened it.
    m_Entry.SetHandlers(owner.GetHandler(), owner.GetContentHandler());
    m_Entry.SetFile(owner.GetFile());
    m_Opened = true;
    m_Borrowed = true;
}

bool FileAccessor::Read(uint64_t size, void* buffer, uint64_t* outRead)
{
    FileAccessorHandler* handler = m_Entry.GetContentHandler();
    return handler != nullptr && handler->Read(m_Entry, size, buffer, outRead);
}

bool FileAccessor::ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* outRead)
{
    FileAccessorHandler* handler = m_Entry.GetContentHandler();
    return handler != nullptr && handler->ReadAt(m_Entry, position, size, buffer, outRead);
}

bool FileAccessor::Write(uint64_t size, const void* data, uint64_t* outWritten)
{
    FileAccessorHandler* handler = m_Entry.GetContentHandler();
    return handler != nullptr && handler->Write(m_Entry, size, data, outWritten);
}

bool FileAccessor::WriteAt(uint64_t position, uint64_t size, const void* data, uint64_t* outWritten)
{
    FileAccessorHandler* handler = m_Entry.GetContentHandler();
    return handler != nullptr && handler->WriteAt(m_Entry, position, size, data, outWritten);
}

bool FileAccessor::Seek(int64_t offset, FileOrigin origin)
{
    FileAccessorHandler* handler = m_Entry.GetContentHandler();
    return handler != nullptr && handler->Seek(m_Entry, offset, origin);
}

bool FileAccessor::SetLength(uint64_t size)
{
    FileAccessorHandler* handler = m_Entry.GetContentHandler();
    return handler != nullptr && handler->SetLength(m_Entry, size);
}

uint64_t FileAccessor::Position()
{
    FileAccessorHandler* handler = m_Entry.GetContentHandler();
    return handler != nullptr ? handler->Position(m_Entry) : 0;
}

uint64_t FileAccessor::Size()
{
    FileAccessorHandler* handler = m_Entry.GetContentHandler();
    return handler != nullptr ? handler->Size(m_Entry) : 0;
}

// The cast finds out whether the content handler can map at all; it gives null for a null handler
// as well. An entry without an open file is refused before the handler is asked.
bool FileAccessor::Map(uint64_t position, uint64_t size, FileMapping& outMapping)
{
    FileMappingHandler* mapper = dynamic_cast<FileMappingHandler*>(m_Entry.GetContentHandler());
    return mapper != nullptr && m_Entry.GetFile() != nullptr && mapper->Map(m_Entry, position, size, outMapping);
}

bool FileAccessor::IsMappingCurrent(const FileMapping& mapping)
{
    FileMappingHandler* mapper = dynamic_cast<FileMappingHandler*>(m_Entry.GetContentHandler());
    // The owner is compared first, so a handler is only asked about mappings it made itself.
    return mapper != nullptr && mapper == mapping.owner && m_Entry.GetFile() != nullptr && mapper->IsMappingCurrent(m_Entry, mapping);
}

void FileAccessor::Unmap(FileMapping& mapping)
{
    // Goes through the mapping's owner and no accessor, so a view can be released after the
    // accessor that made it was closed. The handler that made it must still exist.
    if (mapping.owner != nullptr)
        mapping.owner->Unmap(mapping);
    mapping = FileMapping();
}

bool FileAccessor::Close()
{
    if (!m_Opened)
        return true;
    if (m_Borrowed)
    {
        // The locking entry keeps its file; it is closed by its unlock.
        m_Entry.SetFile(nullptr);
        return true;
    }
    FileAccessorHandler* handler = m_Entry.GetContentHandler();
    return handler != nullptr && handler->Close(m_Entry);
}
