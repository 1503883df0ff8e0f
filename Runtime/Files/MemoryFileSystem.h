#pragma once
// Whole files and directories kept in memory, served through the handler
// interface under the prefix "mem:/"; plus the in-memory file object
// (MemoryFile) and the three kinds of file contents behind it.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Mutex.h"
#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Files/IFile.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

// Reference-counted file contents (count starts at 1). Release destroys the
// object and frees it under its label when the count reaches zero. Every
// operation takes the object's own mutex.
class MemoryFileData : public ThreadSharedObject
{
public:
    explicit MemoryFileData(MemoryLabel label) : m_Label(label) {}

    // Drops one reference; the last one destroys the contents.
    void Release() { ThreadSharedObject::Release(this, m_Label); }
    MemoryLabel GetLabel() const { return m_Label; }

    // A pointer to the whole contents as one range; the mutex stays held until
    // Unlock. False when no contiguous view is available.
    virtual bool Lock(void** outPointer) = 0;
    virtual void Unlock(void* pointer) = 0;
    // Copies bytes out; returns the count copied.
    virtual uint64_t Read(uint64_t offset, uint64_t size, void* destination) = 0;
    // Copies bytes in; returns the count written.
    virtual uint64_t Write(uint64_t offset, uint64_t size, const void* source) = 0;
    virtual void Resize(uint64_t size) = 0;
    virtual uint64_t GetSize() = 0;

private:
    MemoryLabel m_Label;
};

// A growable file in equal blocks: appending never moves existing bytes.
// Blocks never written read as zeros.
class MultiBlocksMemoryFileData : public MemoryFileData
{
public:
    enum { kDefaultBlockSize = 8192 };
    MultiBlocksMemoryFileData(MemoryLabel label, uint64_t blockSize = kDefaultBlockSize);
    ~MultiBlocksMemoryFileData() override;

    bool Lock(void** outPointer) override;
    void Unlock(void* pointer) override;
    uint64_t Read(uint64_t offset, uint64_t size, void* destination) override;
    uint64_t Write(uint64_t offset, uint64_t size, const void* source) override;
    void Resize(uint64_t size) override;
    uint64_t GetSize() override;

    // Blocks currently allocated (debug views and tests).
    size_t GetAllocatedBlockCount();

private:
    Mutex m_Mutex;
    uint64_t m_BlockSize;
    uint64_t m_Length;
    dynamic_array<uint8_t*, kMemFile> m_Blocks;
};

// One contiguous buffer: the caller's memory (fixed capacity, never freed
// here) or an owned growable buffer.
class SingleBlockMemoryFileData : public MemoryFileData
{
public:
    // A buffer with a non-zero size is used in place (owned when takeOwnership);
    // no buffer and a size reserves an owned buffer of that capacity.
    SingleBlockMemoryFileData(MemoryLabel label, void* buffer, uint64_t size, bool takeOwnership);
    ~SingleBlockMemoryFileData() override;

    bool Lock(void** outPointer) override;
    void Unlock(void* pointer) override;
    uint64_t Read(uint64_t offset, uint64_t size, void* destination) override;
    // On the caller's buffer a write is cut at its capacity.
    uint64_t Write(uint64_t offset, uint64_t size, const void* source) override;
    void Resize(uint64_t size) override;
    uint64_t GetSize() override;

private:
    void Grow(uint64_t capacity);

    Mutex m_Mutex;
    uint8_t* m_Data;
    uint64_t m_Length;
    uint64_t m_Capacity;
    bool m_Owned;
};

// A producer/consumer pipe in blocks: one writer appends while one reader
// follows and hands back what it has consumed (ReleaseBefore). With blocking
// writes on, the writer waits once more than 7 blocks are buffered; the
// writer must then not be the thread that releases blocks.
class RingBufferMemoryFileData : public MemoryFileData
{
public:
    RingBufferMemoryFileData(MemoryLabel label, uint64_t blockSize);
    ~RingBufferMemoryFileData() override;

    bool Lock(void** outPointer) override;
    void Unlock(void*) override {}
    // Never waits and never consumes.
    uint64_t Read(uint64_t offset, uint64_t size, void* destination) override;
    // Appends at the current end.
    uint64_t Write(uint64_t offset, uint64_t size, const void* source) override;
    void Resize(uint64_t) override {}
    // Every byte ever written.
    uint64_t GetSize() override;

    // Every byte below the offset has been read: hands back whole blocks that
    // end before it and wakes a waiting writer.
    void ReleaseBefore(uint64_t offset);
    void SetBlockingWrites(bool blocking);

    uint64_t GetStartOffset();
    size_t GetHeldBlockCount();

private:
    uint8_t* GetWritePointer(uint64_t offset, uint64_t& inOutRoom);

    Mutex m_Mutex;
    Semaphore m_WriterWake;
    uint64_t m_BlockSize;
    uint64_t m_StartOffset;
    uint64_t m_Buffered;
    dynamic_array<uint8_t*, kMemFile> m_Held;
    dynamic_array<uint8_t*, kMemFile> m_Recycled;
    std::atomic<bool> m_Closing;
    std::atomic<bool> m_NonBlocking;
};

// An IFile over memory contents. Origin kFileOriginEnd counts back from the
// end; a seek beyond the end fails.
class MemoryFile : public IFile
{
public:
    // Takes a reference on the contents; with none, makes new multi-block
    // contents under the label.
    MemoryFile(MemoryLabel label, MemoryFileData* contents, FilePermission mode);
    ~MemoryFile() override;

    bool IsOpen() const override { return m_Data != nullptr; }
    bool Close() override;
    bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* outRead) override;
    bool Read(uint64_t size, void* buffer, uint64_t* outRead) override;
    bool WriteAt(uint64_t position, uint64_t size, const void* data, uint64_t* outWritten) override;
    bool Write(uint64_t size, const void* data, uint64_t* outWritten) override;
    bool Seek(int64_t offset, FileOrigin origin) override;
    uint64_t Position() override { return m_Position; }
    bool SetLength(uint64_t size) override;
    uint64_t Size() override;

    MemoryFileData* GetData() const { return m_Data; }

private:
    MemoryFileData* m_Data;
    FilePermission m_Mode;
    MemoryLabel m_Label;
    uint64_t m_Position;
};

// Presents a buffer as a file: an entry served by an adapter that owns a
// MemoryFile over single-block contents (the caller's memory, or owned with
// takeOwnership). Closing the entry destroys both.
FileSystemEntry CreateMemoryFileEntry(MemoryLabel label, FilePermission mode, void* buffer, uint64_t size, bool takeOwnership);

// Files and directories in memory under one prefix. Keys are normalised: the
// prefix is taken off the start of the path, leading '/' skipped, one
// trailing '/' dropped and ASCII letters folded to lower case, so
// "mem:/Foo/Bar/" and "FOO/bar" name the same file. Directories are implicit
// in keys; the root is the empty key.
class MemoryFileSystem : public FileSystemHandler, public IFileContentHandler, public WritableFileHandler
{
public:
    explicit MemoryFileSystem(const char* prefix);
    ~MemoryFileSystem() override;

    // IFileContentHandler: opens a MemoryFile on the entry's contents;
    // closing marks them idle again.
    bool Open(FileSystemEntry& entry, FilePermission mode) override;
    bool Close(FileSystemEntry& entry) override;

    // FileSystemHandler
    // True when the path begins with the prefix.
    bool HandlesPath(const char* path) override;
    core_string ToAbsolute(const char* path) override;
    bool IsAbsolute(const char* path) override;
    void BindEntry(FileSystemEntry& entry) override;
    const char* Name() const override { return "Memory"; }
    bool GetParentDirectory(const char* path, core_string& outParent) override;
    const char* GetLastPathComponent(const char* path) override;
    bool IsDirectory(FileSystemEntry& entry) override;
    bool Enumerate(FileSystemEntry& directory, FileEntryInfoArray& outRecords, bool recursive,
                   void* userData, uint32_t filterFlags) override;
    bool Exists(FileSystemEntry& entry) override;

    // WritableFileHandler
    DateTime LastModified(FileSystemEntry& entry) override;
    bool IsInUse(FileSystemEntry& entry) override;
    // Memory files have no flags.
    bool SetFileFlags(FileSystemEntry&, uint32_t, uint32_t) override { return false; }
    bool CreateFile(FileSystemEntry& entry) override;
    bool CreateDirectory(FileSystemEntry& entry) override;
    bool Delete(FileSystemEntry& entry, bool recursive) override;
    // Copying inside the memory file system is not supported.
    bool Copy(FileSystemEntry&, FileSystemEntry&) override { return false; }
    bool Move(FileSystemEntry& from, FileSystemEntry& to) override;

    // The key a path names (exposed for tests and diagnostics).
    core_string NormalizeKey(const char* path) const;
    const core_string& GetPrefix() const { return m_Prefix; }

private:
    enum EntryState { kIdle, kReading, kWriting };
    struct MemoryEntry
    {
        MemoryFileData* contents; // null marks a directory
        DateTime modified;
        EntryState state;
    };
    typedef core_map<core_string, MemoryEntry*, kMemFile> EntryMap;

    MemoryEntry* NewEntry(MemoryFileData* contents);
    void FreeEntry(MemoryEntry* entry);
    MemoryEntry* Find(const core_string& key);
    static bool IsMemberKey(const core_string& directoryKey, const core_string& key, bool directOnly);
    uint64_t ClosedFileSize(FileSystemEntry& entry) override;

    core_string m_Prefix; // without its trailing '/'
    EntryMap m_Entries;
    Mutex m_Mutex;
};
