/*
 * Supplies the shared half of every handler: defaults for path queries, forwarding of the optional
 * operations, and the listing filter. Each optional operation asks the handler, through a
 * dynamic_cast on itself, for its writable or device interface and forwards the call there. A
 * handler therefore gains these operations by also deriving from the interface, with nothing to
 * register.
 */
#include "Runtime/Files/FileSystemHandler.h"

#include <cstring>

#include "Runtime/Files/FilesInternal.h"
#include "Runtime/Utilities/StringUtilities.h"

// Default for a handler that cannot name a parent; the output string is left untouched.
bool FileSystemHandler::GetParentDirectory(const char*, core_string&)
{
    return false;
}

const char* FileSystemHandler::GetLastPathComponent(const char*)
{
    return nullptr;
}

bool FileSystemHandler::CreateFile(FileSystemEntry& entry)
{
    WritableFileHandler* writable = GetWritable();
    return writable != nullptr && writable->CreateFile(entry);
}

bool FileSystemHandler::CreateDirectory(FileSystemEntry& entry)
{
    WritableFileHandler* writable = GetWritable();
    return writable != nullptr && writable->CreateDirectory(entry);
}

bool FileSystemHandler::Delete(FileSystemEntry& entry, bool recursive)
{
    WritableFileHandler* writable = GetWritable();
    return writable != nullptr && writable->Delete(entry, recursive);
}

bool FileSystemHandler::Copy(FileSystemEntry& from, FileSystemEntry& to)
{
    WritableFileHandler* writable = GetWritable();
    return writable != nullptr && writable->Copy(from, to);
}

bool FileSystemHandler::Move(FileSystemEntry& from, FileSystemEntry& to)
{
    if (WritableFileHandler* writable = GetWritable())
        return writable->Move(from, to);
    // Callers tell a refused move from a failed one by the error, and fall
    // back to copying.
    from.SetError(kFileSystemErrorNotSupported);
    return false;
}

DateTime FileSystemHandler::LastModified(FileSystemEntry& entry)
{
    // The zero time given without a writable interface equals 1970-01-01, so callers cannot tell
    // the two apart.
    WritableFileHandler* writable = GetWritable();
    return writable != nullptr ? writable->LastModified(entry) : DateTime();
}

bool FileSystemHandler::IsInUse(FileSystemEntry& entry)
{
    WritableFileHandler* writable = GetWritable();
    return writable != nullptr && writable->IsInUse(entry);
}

bool FileSystemHandler::SetFileFlags(FileSystemEntry& entry, uint32_t mask, uint32_t values)
{
    WritableFileHandler* writable = GetWritable();
    return writable != nullptr && writable->SetFileFlags(entry, mask, values);
}

bool FileSystemHandler::IsSymLink(FileSystemEntry& entry)
{
    DeviceFileHandler* device = GetDevice();
    return device != nullptr && device->IsSymLink(entry);
}

bool FileSystemHandler::ResolveLink(FileSystemEntry& entry, FileSystemEntry& outTarget)
{
    DeviceFileHandler* device = GetDevice();
    return device != nullptr && device->ResolveLink(entry, outTarget);
}

bool FileSystemHandler::Lock(FileSystemEntry& entry, int operation)
{
    DeviceFileHandler* device = GetDevice();
    return device != nullptr && device->Lock(entry, operation);
}

// A record is dropped as soon as one selected rule matches: first its kind, then its name. Flags 2
// and 8 together (10) drop every file, while 8 alone still keeps a hidden file such as ".profile".
bool IsFilteredOut(const FileEntryInfo& record, uint32_t filterFlags)
{
    if (filterFlags == 0)
        return false;
    if (record.isDirectory)
    {
        // Hidden and plain directories have separate bits: 16 drops "src" but keeps ".git", and 4
        // does the reverse.
        if (record.isHidden ? (filterFlags & kEnumerateDropHiddenDirectories) : (filterFlags & kEnumerateDropDirectories))
            return true;
    }
    else
    {
        if (record.isHidden ? (filterFlags & kEnumerateDropHiddenFiles) : (filterFlags & kEnumerateDropFiles))
            return true;
    }
    // With no name rule selected, the name need not be looked at.
    if ((filterFlags & (kEnumerateDropDotCvsAndBackup | kEnumerateDropTempFiles)) == 0)
        return false;
    const char* name = FilesInternal::LastPathComponent(record.path);
    if (filterFlags & kEnumerateDropDotCvsAndBackup)
    {
        size_t length = std::strlen(name);
        // The length test guards the last-character access when the path ends in a separator and
        // the name is empty.
        if (name[0] == '.' || StrICmp(name, "cvs") == 0 || (length > 0 && name[length - 1] == '~'))
            return true;
    }
    // A directory called "cache.tmp" is kept; this rule covers files only.
    if ((filterFlags & kEnumerateDropTempFiles) && !record.isDirectory && EndsWithCaseInsensitive(name, ".tmp"))
        return true;
    return false;
}
