#pragma once
// A small owning file handle with a running position, used by resource and
// cache code. Its entry and accessor live on the heap (kMemResource) while
// the file is open.
#include <cstdint>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Files/FileSystemTypes.h"

class FileSystemEntry;
class FileAccessor;

enum FileOpenFlags : uint32_t
{
    kFileOpenDefault = 0,
    // Retry a failed open after 0.2 s, up to 5 attempts in all.
    kFileOpenRetry = 2,
};

class File
{
public:
    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes a previously open file first (without reporting). On failure the
    // File is closed and false is answered.
    bool Open(const FileSystemEntry& entry, FilePermission mode, uint32_t flags = kFileOpenDefault);
    bool Open(const char* path, FilePermission mode, uint32_t flags = kFileOpenDefault);
    // Logs "Closing file <path>" when the close fails; the File is closed in
    // every case.
    bool Close();

    // Reads at a position; the running position becomes position + count.
    // Returns the count the handler reported, also when the read failed.
    uint64_t Read(uint64_t position, void* buffer, uint64_t size);
    // Reads at the running position and advances it.
    uint64_t Read(void* buffer, uint64_t size);
    // True when every byte was written.
    bool Write(const void* buffer, uint64_t size);
    bool Lock(int operation);
    uint64_t GetFileLength();
    bool IsOpen() const { return m_Entry != nullptr && m_Accessor != nullptr; }
    uint64_t GetPosition() const { return m_Position; }
    const char* GetPath() const;

private:
    UniqueLabelledPtr<FileSystemEntry> m_Entry;
    UniqueLabelledPtr<FileAccessor> m_Accessor;
    uint64_t m_Position;
};
