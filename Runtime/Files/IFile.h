#pragma once
// An open in-memory or archive file object, and the adapter that serves one
// through an entry with an empty path.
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
    // Every implementation answers true; nothing calls it.
    virtual bool ReservedFileQuery() { return true; }
};

// Serves one IFile through an entry with an empty path, no resolving handler
// and the adapter as content handler. The adapter destroys itself (and, when
// it owns the file, the file) at the entry's first Close, so an adapter entry
// can be opened and closed once.
class IFileAdapter : public FileAccessorHandler
{
public:
    IFileAdapter(IFile* file, MemoryLabel label, bool ownsFile)
        : m_File(file), m_Label(label), m_OwnsFile(ownsFile) {}
    ~IFileAdapter() override {}

    bool Open(FileSystemEntry& entry, FilePermission mode) override;
    bool ReadAt(FileSystemEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* outRead) override;
    bool Read(FileSystemEntry& entry, uint64_t size, void* buffer, uint64_t* outRead) override;
    bool WriteAt(FileSystemEntry& entry, uint64_t position, uint64_t size, const void* data, uint64_t* outWritten) override;
    bool Write(FileSystemEntry& entry, uint64_t size, const void* data, uint64_t* outWritten) override;
    bool Close(FileSystemEntry& entry) override;
    bool Seek(FileSystemEntry& entry, int64_t offset, FileOrigin origin) override;
    uint64_t Position(FileSystemEntry& entry) override;
    bool SetLength(FileSystemEntry& entry, uint64_t size) override;
    uint64_t Size(FileSystemEntry& entry) override;
    bool HandlesPath(const char*) override { return false; }

    IFile* GetFile() const { return m_File; }

private:
    IFile* m_File;
    MemoryLabel m_Label;
    bool m_OwnsFile;
};

// Allocates an adapter under the label and returns an entry served by it.
// With ownsFile the file (allocated under the same label) is destroyed when
// the entry is closed.
FileSystemEntry CreateFileAdapterEntry(IFile* file, MemoryLabel label, bool ownsFile);
