#pragma once
// An open in-memory or archive file object, the content handler that serves
// such files through entries, and the adapter that serves one file through an
// entry with an empty path.
#include <cstdint>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Files/FileSystemHandler.h"

class IFile
{
public:
    IFile() {}
    virtual ~IFile() {}
    IFile(const IFile&) = delete;
    IFile& operator=(const IFile&) = delete;

    virtual bool IsOpen() const = 0;
    // Releases the contents.
    virtual bool Close() = 0;
    // Counts may be null.
    virtual bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* outRead) = 0;
    virtual bool Read(uint64_t size, void* buffer, uint64_t* outRead) = 0;
    virtual bool WriteAt(uint64_t position, uint64_t size, const void* data, uint64_t* outWritten) = 0;
    virtual bool Write(uint64_t size, const void* data, uint64_t* outWritten) = 0;
    virtual bool Seek(int64_t offset, FileOrigin origin) = 0;
    virtual uint64_t Position() = 0;
    virtual bool SetLength(uint64_t size) = 0;
    virtual uint64_t Size() = 0;
};

// A content handler whose open entries hold an IFile (allocated under
// kMemFile) as their file: every content operation but Open goes to that
// file. Without one, reads, writes and seeks answer false, Position 0 and
// Size asks ClosedFileSize.
class IFileContentHandler : public FileAccessorHandler
{
public:
    bool ReadAt(FileSystemEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* outRead) override;
    bool Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t* outRead) override;
    bool WriteAt(FileSystemEntry& entry, uint64_t position, uint64_t size, const void* data, uint64_t* outWritten) override;
    bool Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t* outWritten) override;
    // Destroys the file and clears the entry's file and error; false when the
    // entry holds no file.
    bool Close(FileSystemEntry& entry) override;
    bool Seek(FileSystemEntry& entry, int64_t offset, FileOrigin origin) override;
    uint64_t Position(FileSystemEntry& entry) override;
    bool SetLength(FileSystemEntry& entry, uint64_t size) override;
    uint64_t Size(FileSystemEntry& entry) override;

protected:
    // The file the operations go to; null when the entry is not open.
    virtual IFile* FileOf(FileSystemEntry& entry) { return static_cast<IFile*>(entry.GetFile()); }
    // Length of the file an entry that is not open names.
    virtual uint64_t ClosedFileSize(FileSystemEntry&) { return 0; }
};

// Serves one IFile through an entry with an empty path, no resolving handler
// and the adapter as content handler. The adapter destroys itself (and, when
// it owns the file, the file) at the entry's first Close, so an adapter entry
// can be opened and closed once.
class IFileAdapter : public IFileContentHandler
{
public:
    IFileAdapter(IFile* file, MemoryLabel label, bool ownsFile)
        : m_File(file), m_Label(label), m_OwnsFile(ownsFile) {}
    ~IFileAdapter() override {}

    bool Open(FileSystemEntry& entry, FilePermission mode) override;
    bool Close(FileSystemEntry& entry) override;

    IFile* GetFile() const { return m_File; }

private:
    // The adapter's file, whether or not the entry was opened.
    IFile* FileOf(FileSystemEntry&) override { return m_File; }

    IFile* m_File;
    MemoryLabel m_Label;
    bool m_OwnsFile;
};

// Allocates an adapter under the label and returns an entry served by it.
// With ownsFile the file (allocated under the same label) is destroyed when
// the entry is closed.
FileSystemEntry CreateFileAdapterEntry(IFile* file, MemoryLabel label, bool ownsFile);
