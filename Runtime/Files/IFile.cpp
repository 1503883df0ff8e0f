#include "Runtime/Files/IFile.h"

bool IFileAdapter::Open(FileSystemEntry& entry, FilePermission)
{
    entry.SetFile(m_File);
    return true;
}

bool IFileAdapter::ReadAt(FileSystemEntry&, uint64_t position, uint64_t size, void* buffer, uint64_t* outRead)
{
    return m_File->ReadAt(position, size, buffer, outRead);
}

bool IFileAdapter::Read(FileSystemEntry&, uint64_t size, void* buffer, uint64_t* outRead)
{
    return m_File->Read(size, buffer, outRead);
}

bool IFileAdapter::WriteAt(FileSystemEntry&, uint64_t position, uint64_t size, const void* data, uint64_t* outWritten)
{
    return m_File->WriteAt(position, size, data, outWritten);
}

bool IFileAdapter::Write(FileSystemEntry&, uint64_t size, const void* data, uint64_t* outWritten)
{
    return m_File->Write(size, data, outWritten);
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
    entry.SetHandlers(entry.GetHandler(), nullptr);
    entry.SetFile(nullptr);
    MemoryLabel label = m_Label;
    VELMO_DELETE(this, label);
    return result;
}

bool IFileAdapter::Seek(FileSystemEntry&, int64_t offset, FileOrigin origin)
{
    return m_File->Seek(offset, origin);
}

uint64_t IFileAdapter::Position(FileSystemEntry&)
{
    return m_File->Position();
}

bool IFileAdapter::SetLength(FileSystemEntry&, uint64_t size)
{
    return m_File->SetLength(size);
}

uint64_t IFileAdapter::Size(FileSystemEntry&)
{
    return m_File->Size();
}

FileSystemEntry CreateFileAdapterEntry(IFile* file, MemoryLabel label, bool ownsFile)
{
    FileSystemEntry entry;
    IFileAdapter* adapter = VELMO_NEW(IFileAdapter, label)(file, label, ownsFile);
    entry.SetHandlers(nullptr, adapter);
    return entry;
}
