#pragma once
// An ordered list of member handlers asked newest first. The chain does not
// own its members. Its content operations never reach a member: an entry
// bound to the chain is opened by the member that succeeds, which binds the
// entry to itself.
#include "Runtime/Files/FileSystemHandler.h"

class HandlerChain : public FileSystemHandler
{
public:
    HandlerChain();
    ~HandlerChain() override;

    // Appends a member; it becomes the newest.
    void Add(FileSystemHandler* handler);
    size_t GetMemberCount() const { return m_Members.size(); }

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
    void ReleaseEntry(FileSystemEntry&) override {}
    const char* Name() const override { return "Chain"; }
    bool GetParentDirectory(const char* path, core_string& outParent) override;
    const char* GetLastPathComponent(const char* path) override;
    bool IsDirectory(FileSystemEntry& entry) override;
    bool ReservedAttributeQuery(FileSystemEntry& entry) override;
    bool IsSymLink(FileSystemEntry& entry) override;
    DateTime LastModified(FileSystemEntry& entry) override;
    bool IsInUse(FileSystemEntry& entry) override;
    bool ReservedFlagQuery(FileSystemEntry& entry, uint32_t value) override;
    bool SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values) override;
    bool CreateFile(FileSystemEntry& entry) override;
    bool CreateDirectory(FileSystemEntry& entry) override;
    bool Delete(FileSystemEntry& entry, bool recursive) override;
    bool DeleteRecursive(FileSystemEntry& entry) override;
    bool ResolveLink(FileSystemEntry& entry, FileSystemEntry& outTarget) override;
    bool Lock(FileSystemEntry& entry, int operation) override;
    bool Copy(FileSystemEntry& from, FileSystemEntry& to) override;
    bool Move(FileSystemEntry& from, FileSystemEntry& to) override;
    FileReservedPair ReservedPairQuery(FileSystemEntry& entry) override;
    bool ReservedAccessQuery(FileSystemEntry& entry, uint32_t modeBits) override;
    bool Enumerate(FileSystemEntry& directory, FileEntryInfoArray& outRecords, bool recursive,
                   void* userData, uint32_t filterFlags) override;
    bool ReservedEntryOperation(FileSystemEntry&) override { return false; }
    bool Exists(FileSystemEntry& entry) override;

private:
    // The newest member whose Exists (entry) is true, or null.
    FileSystemHandler* FindMemberHolding(FileSystemEntry& entry);

    dynamic_array<FileSystemHandler*, kMemFile> m_Members;
};
