#pragma once
// Opens an entry and forwards every content operation to the entry's content
// handler.
#include <cstdint>

#include "Runtime/Files/FileSystemEntry.h"

struct FileMapping;

class FileAccessor
{
public:
    FileAccessor();
    // Closes the file when it was opened (the result is ignored).
    virtual ~FileAccessor();
    FileAccessor(const FileAccessor&) = delete;
    FileAccessor& operator=(const FileAccessor&) = delete;

    // Copies the entry (rebound by its handler), marks the accessor opened
    // and answers the content handler's Open. False when the entry has no
    // content handler.
    bool Open(const FileSystemEntry& entry, FilePermission mode);
    bool Open(const char* path, FilePermission mode);

    // False (or 0) when the entry has no content handler. Counts may be null.
    bool Read(uint64_t size, void* buffer, uint64_t* outRead);
    bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* outRead);
    bool Write(uint64_t size, const void* data, uint64_t* outWritten);
    bool WriteAt(uint64_t position, uint64_t size, const void* data, uint64_t* outWritten);
    bool Seek(int64_t offset, FileOrigin origin);
    bool SetLength(uint64_t size);
    uint64_t Position();
    uint64_t Size();
    // A read-only view of size bytes at position when the content handler
    // can map its files (a FileMappingHandler); false otherwise, and callers
    // read instead. Release the view with Unmap.
    bool Map(uint64_t position, uint64_t size, FileMapping& outMapping);
    // True when the mapping still shows the file this accessor has open, so
    // a view kept across a close and reopen can go on being used.
    bool IsMappingCurrent(const FileMapping& mapping);
    // Clears the mapping; harmless on an empty one.
    static void Unmap(FileMapping& mapping);
    // True when never opened. Closing twice is harmless.
    bool Close();

    FileSystemEntry& GetEntry() { return m_Entry; }
    bool IsOpened() const { return m_Opened; }

    // Reads and writes the file held open by another entry (a lock) without
    // taking it over: closing the accessor leaves that file open.
    void BorrowOpenFile(const FileSystemEntry& owner);

private:
    FileSystemEntry m_Entry;
    bool m_Opened;
    bool m_Borrowed;
};
