/*
 * Routes content calls on an entry to the file object behind it. The base handler looks that
 * object up through FileOf and gives a neutral answer when there is none; the adapter overrides
 * the lookup, so its one file answers even before Open. CreateFileAdapterEntry starts an adapter's
 * life and Close on the opened entry ends it, so an adapter entry has to be opened and closed for
 * its memory to be released.
 */
#include "Runtime/Files/IFile.h"

bool IFileContentHandler::ReadAt(FileSystemEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* outRead)
{
    IFile* file = FileOf(entry);
    return file != nullptr && file->ReadAt(position, size, buffer, outRead);
}

bool IFileContentHandler::Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t* outRead)
{
    IFile* file = FileOf(entry);
    return file != nullptr && file->Read(size, buffer, outRead);
}

bool IFileContentHandler::WriteAt(FileSystemEntry& entry, uint64_t position, uint64_t size, const void* data, uint64_t* outWritten)
{
    IFile* file = FileOf(entry);
    return file != nullptr && file->WriteAt(position, size, data, outWritten);
}

bool IFileContentHandler::Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t* outWritten)
{
    IFile* file = FileOf(entry);
    return file != nullptr && file->Write(size, data, outWritten);
}

bool IFileContentHandler::Close(FileSystemEntry& entry)
{
    // Reads the entry directly rather than through FileOf, because only a file the entry itself
    // holds may be destroyed here.
    IFile* file = static_cast<IFile*>(entry.GetFile());
    if (file == nullptr)
        return false;
    VELMO_DELETE(file, kMemFile);
    entry.SetFile(nullptr);
    entry.SetError(kFileSystemErrorNone);
    return true;
}

bool IFileContentHandler::Seek(FileSystemEntry& entry, int64_t offset, FileOrigin origin)
{
    IFile* file = FileOf(entry);
    return file != nullptr && file->Seek(offset, origin);
}

uint64_t IFileContentHandler::Position(FileSystemEntry& entry)
{
    IFile* file = FileOf(entry);
    return file != nullptr ? file->Position() : 0;
}

bool IFileContentHandler::SetLength(FileSystemEntry& entry, uint64_t size)
{
    IFile* file = FileOf(entry);
    return file != nullptr && file->SetLength(size);
}

uint64_t IFileContentHandler::Size(FileSystemEntry& entry)
{
    IFile* file = FileOf(entry);
    return file != nullptr ? file->Size() : ClosedFileSize(entry);
}

bool IFileAdapter::Open(FileSystemEntry& entry, FilePermission)
{
    // The pointer stored here is what later tells Close that this entry is the one to end the
    // adapter.
    entry.SetFile(m_File);
    return true;
}

bool IFileAdapter::Close(FileSystemEntry& entry)
{
    // Only the entry that holds the file ends the adapter; copies of the
    // entry that were never opened count as closed.
    if (entry.GetFile() == nullptr)
        return true;
    bool result = true;
    if (m_OwnsFile)
    {
        result = m_File->Close();
        VELMO_DELETE(m_File, m_Label);
    }
    // The entry lets go of the adapter and the file before the adapter is destroyed; otherwise a
    // later call through it would reach freed memory.
    entry.SetHandlers(entry.GetHandler(), nullptr);
    entry.SetFile(nullptr);
    // Copied out because the label is a member of the object about to be destroyed.
    MemoryLabel label = m_Label;
    VELMO_DELETE(this, label);
    return result;
}

FileSystemEntry CreateFileAdapterEntry(IFile* file, MemoryLabel label, bool ownsFile)
{
    FileSystemEntry entry;
    IFileAdapter* adapter = VELMO_NEW(IFileAdapter, label)(file, label, ownsFile);
    entry.SetHandlers(nullptr, adapter);
    return entry;
}
