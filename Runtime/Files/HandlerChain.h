#pragma once
// An ordered list of member handlers asked newest first. The chain does not
// own its members. Its content operations never reach a member: an entry
// bound to the chain is opened by the member that succeeds, which binds the
// entry to itself.
#include "Runtime/Files/FileSystemHandler.h"

class HandlerChain : public FileSystemHandler, public FileAccessorHandler, public WritableFileHandler,
                     public DeviceFileHandler
{
public:
    HandlerChain();
    ~HandlerChain() override;

    // Appends a member; it becomes the newest.
    void Add(FileSystemHandler* handler);

    // Content operations on an entry no member opened.
    bool Open(FileSystemEntry& entry, FilePermission mode) override;
    bool ReadAt(FileSystemEntry&, uint64_t, uint64_t, void*, uint64_t*) override { return false; }
    bool Read(FileSystemEntry&, uint64_t, void*, uint64_t*) override { return false; }
    bool WriteAt(FileSystemEntry&, uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(FileSystemEntry&, uint64_t, const void*, uint64_t*) override { return false; }
    bool Close(FileSystemEntry&) override { return true; }
    bool Seek(FileSystemEntry&, int64_t, FileOrigin) override { return false; }
    uint64_t Position(FileSystemEntry&) override { return 0; }
    bool SetLength(FileSystemEntry&, uint64_t) override { return false; }
    uint64_t Size(FileSystemEntry& entry) override;

    bool HandlesPath(const char* path) override;
    core_string ToAbsolute(const char* path) override;
    bool IsAbsolute(const char* path) override;
    void BindEntry(FileSystemEntry& entry) override;
    const char* Name() const override { return "Chain"; }
    bool GetParentDirectory(const char* path, core_string& outParent) override;
    const char* GetLastPathComponent(const char* path) override;
    bool IsDirectory(FileSystemEntry& entry) override;
    bool Enumerate(FileSystemEntry& directory, FileEntryInfoArray& outRecords, bool recursive,
                   void* userData, uint32_t filterFlags) override;
    bool Exists(FileSystemEntry& entry) override;

    // Members answer these through FileSystemHandler, so one without the
    // operation gives its neutral answer.
    DateTime LastModified(FileSystemEntry& entry) override;
    bool IsInUse(FileSystemEntry& entry) override;
    bool SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values) override;
    bool CreateFile(FileSystemEntry& entry) override;
    bool CreateDirectory(FileSystemEntry& entry) override;
    bool Delete(FileSystemEntry& entry, bool recursive) override;
    bool Copy(FileSystemEntry& from, FileSystemEntry& to) override;
    bool Move(FileSystemEntry& from, FileSystemEntry& to) override;
    bool IsSymLink(FileSystemEntry& entry) override;
    bool ResolveLink(FileSystemEntry& entry, FileSystemEntry& outTarget) override;
    bool Lock(FileSystemEntry& entry, int operation) override;

    // Always false. No handler has this operation any more; it can go once no
    // test asks the chain for it.
    bool ReservedEntryOperation(FileSystemEntry&) { return false; }

private:
    // The newest member whose Exists (entry) is true, or null.
    FileSystemHandler* FindMemberHolding(FileSystemEntry& entry);

    dynamic_array<FileSystemHandler*, kMemFile> m_Members;
};
