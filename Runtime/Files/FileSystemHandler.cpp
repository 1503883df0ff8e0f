#include "Runtime/Files/FileSystemHandler.h"

#include <cstring>

#include "Runtime/Files/FilesInternal.h"
#include "Runtime/Utilities/StringUtilities.h"

bool FileSystemHandler::GetParentDirectory(const char*, core_string&)
{
    return false;
}

const char* FileSystemHandler::GetLastPathComponent(const char*)
{
    return nullptr;
}

bool FileSystemHandler::ReservedAttributeQuery(FileSystemEntry& entry)
{
    entry.SetError(kFileSystemErrorNotSupported);
    return false;
}

bool FileSystemHandler::IsSymLink(FileSystemEntry& entry)
{
    entry.SetError(kFileSystemErrorNotSupported);
    return false;
}

DateTime FileSystemHandler::LastModified(FileSystemEntry& entry)
{
    entry.SetError(kFileSystemErrorNotSupported);
    return DateTime();
}

bool FileSystemHandler::IsInUse(FileSystemEntry& entry)
{
    entry.SetError(kFileSystemErrorNotSupported);
    return false;
}

bool FileSystemHandler::ReservedFlagQuery(FileSystemEntry&, uint32_t)
{
    return false;
}

bool FileSystemHandler::SetFileFlags(FileSystemEntry&, uint32_t, uint32_t)
{
    return false;
}

bool FileSystemHandler::CreateFile(FileSystemEntry&)
{
    return false;
}

bool FileSystemHandler::DeleteRecursive(FileSystemEntry& entry)
{
    Delete(entry, true);
    return true;
}

bool FileSystemHandler::ResolveLink(FileSystemEntry& entry, FileSystemEntry&)
{
    entry.SetError(kFileSystemErrorNotSupported);
    return false;
}

bool FileSystemHandler::Copy(FileSystemEntry& from, FileSystemEntry&)
{
    from.SetError(kFileSystemErrorNotSupported);
    return false;
}

bool FileSystemHandler::Move(FileSystemEntry& from, FileSystemEntry&)
{
    from.SetError(kFileSystemErrorNotSupported);
    return false;
}

FileReservedPair FileSystemHandler::ReservedPairQuery(FileSystemEntry&)
{
    return FileReservedPair();
}

bool FileSystemHandler::ReservedAccessQuery(FileSystemEntry& entry, uint32_t)
{
    entry.SetError(kFileSystemErrorNotSupported);
    return false;
}

bool FileSystemHandler::ReservedEntryOperation(FileSystemEntry& entry)
{
    entry.SetError(kFileSystemErrorNotSupported);
    return false;
}

bool IsFilteredOut(const FileEntryInfo& record, uint32_t filterFlags)
{
    if (filterFlags == 0)
        return false;
    if (record.isDirectory)
    {
        if (record.isHidden ? (filterFlags & kEnumerateDropHiddenDirectories) : (filterFlags & kEnumerateDropDirectories))
            return true;
    }
    else
    {
        if (record.isHidden ? (filterFlags & kEnumerateDropHiddenFiles) : (filterFlags & kEnumerateDropFiles))
            return true;
    }
    if ((filterFlags & (kEnumerateDropDotCvsAndBackup | kEnumerateDropTempFiles)) == 0)
        return false;
    const char* name = FilesInternal::LastPathComponent(record.path);
    if (filterFlags & kEnumerateDropDotCvsAndBackup)
    {
        size_t length = std::strlen(name);
        if (name[0] == '.' || StrICmp(name, "cvs") == 0 || (length > 0 && name[length - 1] == '~'))
            return true;
    }
    if ((filterFlags & kEnumerateDropTempFiles) && !record.isDirectory && EndsWithCaseInsensitive(name, ".tmp"))
        return true;
    return false;
}
